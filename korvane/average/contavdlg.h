#ifndef KVN_AVERAGE_CONTAVDLG_H
#define KVN_AVERAGE_CONTAVDLG_H

#include "average/averagewindow.h"
#include "sensor/records/ccontavsettings.h"
#include "sensor/device/cdevicevisa.h"
#include "sensor/records/csqmsettings.h"
#include "windowbase/sensorwindow.h"
#include "windowbase/zeroled.h"
#include "ui_win_contav.h"
#include "ui_win_contav_settings.h"

#include <QList>
#include <QString>

#include <limits>
#include <optional>

class CMeasContAv;
class SplitterSizes;
class CWidgetBar;
class CWidgetNumeric;
class CWidgetTrend;

// The continuous-average window's stored settings: the averaging controls,
// the unit, the panes shown and their heights (a hidden pane is stored as
// 0). It starts as the window's settings table resets it.
struct ContAvState : AverageWindowState {
    ContAvState();
    bool trendShown = false;
    bool barShown = false;
    QList<int> paneHeights{120, 120, 120};
};

// The continuous-average window: numeric readout, bar and trend panel on a
// vertical splitter, with a settings panel of zeroing, averaging and other
// settings. It turns the controls into the worker's settings, drains the
// worker's queue every 20 ms, shows the latest reading (readouts at most
// every 200 ms of measurement time) and publishes every reading on its
// data-sink channels. Its settings live in a ContAvState, to which the
// form, made on first show, is bound.
class ContAvDlg : public AverageWindow, public Ui_win_contav
{
    Q_OBJECT
public:
    ContAvDlg(QWidget* parent, Qt::WindowFlags flags);
    ~ContAvDlg() override;

    bool canStart() override;
    QString startRefusal() override;

    // Resource names of the window's images and warning tone.
    static const char* const kIcon;
    static const char* const kWarningSound;
    static const char* const kLedGray;
    static const char* const kLedGreen;
    static const char* const kLedBlue;
    static const char* const kLedRed;

    // The parts, for the main window's tests and the screenshots.
    Ui_win_contav_settings& settingsForm() { return settingsUi; }
    CMeasContAv* measurementThread() const { return measThread; }
    CWidgetNumeric* numericReadout() const { return numeric; }
    CWidgetBar* barReadout() const { return bar; }
    CWidgetTrend* trendReadout() const { return trend; }
    bool isRelativeMode() const { return relativeMode; }
    double referenceAverage() const { return refAverage; }
    double referencePeak() const { return refPeak; }
    const ContAvState& state() const { return m_state; }
    double relativeAverage() const { return relAverage; }
    double relativePeak() const { return relPeak; }
    bool isReferenceSaved() const { return referenceSaved; }

public slots:
    void setDisableLCD(bool bFlat) override;
    void readSettings(QSettings* s) override;
    void writeSettings(QSettings* s) override;

    void meas_range_changed(double rangeMin, double rangeMax);
    void gui_save_refpos();
    void gui_set_rel_abs();
    void gui_trendSetVisible(bool on);
    void gui_barSetVisible(bool on);

    // Shows the latest reading in the present unit and mode.
    void updateDisplay() override;

protected:
    void buildForm() override;
    bool sendSettings() override;
    void showSentSettings() override;
    void prepareStart() override;
    void runStarted() override;
    void runFinished() override;
    bool measurementFailed() override;
    void drain() override;
    void sensorChanged() override;
    bool averagesByCountOnly() const override { return device.isSQMSensor(); }

private:
    // The pane buttons and the splitter's heights bound to the state.
    void bindPanes();
    // The pane heights as the splitter has them, into the state.
    void followPaneHeights();
    QList<int> shownPaneHeights() const;
    void resetReadings();
    // The bar without pointers: no reading to show.
    void showNoBarValue();
    // The latest reading to the readout, the trend and the bar.
    void showLatestReading();
    void connectSignals();
    // Shows or hides a pane of the splitter; a pane shown lower than its
    // minimum grows the MDI sub-window by the difference.
    void setPaneVisible(QWidget* pane, int index, bool on);
    // A ratio, or the placeholder 9999.99 for a divisor of 0.
    static double ratioOf(double value, double divisor);

    Ui_win_contav_settings settingsUi;
    CWidgetTrend* trend = nullptr;
    CWidgetBar* bar = nullptr;
    CWidgetNumeric* numeric = nullptr;
    CMeasContAv* const measThread;

    double average = 0.001;
    double peak = 0.001;
    CSQMStatus sqmStatus;
    double relAverage = 1.0;
    double relPeak = 1.0;
    bool referenceSaved = false;
    double refAverage = 0.001;
    double refPeak = 0.001;
    bool relativeMode = false;
    // A reading was taken since the display last showed one.
    bool readingUnshown = false;
    // The sensor's limits as the worker last reported them (the device is the
    // worker's while it runs).
    double runningRangeMin = 0;
    double runningRangeMax = 0;
    // The range the scales were last set from, and the offset added to it.
    double sensorRangeMin = std::numeric_limits<double>::quiet_NaN();
    double sensorRangeMax = std::numeric_limits<double>::quiet_NaN();
    double rangeOffset = 0;
    ContAvState m_state;
    // The look of the readout panels, once the main window has said it.
    std::optional<bool> flatLcd;
    // A pass over the pane heights is due once the splitter settled.
    bool paneHeightsDue = false;
    // The pane heights of sp_main for the settings, and what follows them.
    SplitterSizes* paneHeights = nullptr;
    QObject* paneWatch = nullptr;
};

#endif
