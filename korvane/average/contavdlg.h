#ifndef KVN_AVERAGE_CONTAVDLG_H
#define KVN_AVERAGE_CONTAVDLG_H

#include "average/measwindowsupport.h"
#include "sensor/records/ccontavsettings.h"
#include "sensor/device/cdevicevisa.h"
#include "sensor/records/csqmsettings.h"
#include "windowbase/basedlg.h"
#include "windowbase/zeroled.h"
#include "ui_win_contav.h"
#include "ui_win_contav_settings.h"

#include <QString>
#include <QTimer>

#include <limits>

class CMeasContAv;
class SplitterSizes;
class CWidgetBar;
class CWidgetNumeric;
class CWidgetTrend;

// The continuous-average window: numeric readout, bar and trend panel on a
// vertical splitter, with a settings panel of zeroing, averaging and other
// settings. It owns its sensor device and its worker, turns the controls
// into the worker's settings, drains the worker's queue every 20 ms, shows
// the latest reading (readouts at most every 200 ms of measurement time)
// and publishes every reading on its data-sink channels.
class ContAvDlg : public BaseDlg, public Ui_win_contav
{
    Q_OBJECT
public:
    ContAvDlg(QWidget* parent, Qt::WindowFlags flags);
    ~ContAvDlg() override;

    bool isRunning() override;
    bool canStart() override;
    QString startRefusal() override;
    QString getName() override;
    QWidget* getSettingsWidget() override;
    QPixmap getIcon() override;
    bool hasSettingsPanel() override { return true; }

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
    CDeviceVisa& sensorDevice() { return device; }
    CWidgetNumeric* numericReadout() const { return numeric; }
    CWidgetBar* barReadout() const { return bar; }
    CWidgetTrend* trendReadout() const { return trend; }
    QTimer& zeroBlinkTimer() { return zeroLed->blinkTimer(); }
    int unitCode() const { return unitMode; }
    bool isRelativeMode() const { return relativeMode; }
    bool isFastMode() const { return fastMode; }
    QString extraCommandText() const { return extraCommands; }
    CContAvSettings settingsRecord() const { return settings; }
    double referenceAverage() const { return refAverage; }
    double referencePeak() const { return refPeak; }
    double relativeAverage() const { return relAverage; }
    double relativePeak() const { return relPeak; }
    bool isReferenceSaved() const { return referenceSaved; }
    int readoutRefreshes() const { return refreshCount; }

public slots:
    void req_datasink_channels() override;
    void start() override;
    void stop() override;
    void wait_for_stop_and_terminate(int iMSec) override;
    bool setSensor(QString sType, QString sSerial, QString sHost) override;
    void setDisableLCD(bool bFlat) override;
    void setMTimo(int iMs) override;
    void setDebugOptions(QStringList& options) override;
    void writeSettings(QSettings* s) override;
    void readSettings(QSettings* s) override;
    void gui_settings_changed() override;

    void meas_started();
    void meas_finished();
    void meas_hasdata();
    void meas_error();
    void meas_range_changed(double rangeMin, double rangeMax);
    void gui_save_refpos();
    void gui_set_rel_abs();
    void gui_set_unit(int index);
    void gui_trendSetVisible(bool on);
    void gui_barSetVisible(bool on);
    void gui_zero();
    void zero_begin();
    void zero_complete();
    void zero_error();
    void gui_show_averaging();
    void gui_show_other();

    // Shows the latest reading in the present unit and mode.
    void updateDisplay();

private:
    void resetReadings();
    // The bar without pointers: no reading to show.
    void showNoBarValue();
    void connectSignals();
    // Shows or hides a pane of the splitter; a pane shown lower than its
    // minimum grows the MDI sub-window by the difference.
    void setPaneVisible(QWidget* pane, int index, bool on);
    // Unit code of the current entry of cb_unit, 0 without one.
    int currentUnitCode() const;
    // A ratio, or the placeholder 9999.99 for a divisor of 0.
    static double ratioOf(double value, double divisor);

    Ui_win_contav_settings settingsUi;
    ContAvControls controls;
    // Runs meas_hasdata every 20 ms while measuring.
    QTimer pollTimer;
    ZeroLed* zeroLed = nullptr;
    // The sensor of the window. It must outlive the worker, which the
    // destructor stops first.
    CDeviceVisa device;
    QWidget* settingsPanel = nullptr;
    CWidgetTrend* trend = nullptr;
    CWidgetBar* bar = nullptr;
    CWidgetNumeric* numeric = nullptr;
    CMeasContAv* measThread = nullptr;

    double lastRefreshTime = 0;
    double average = 0.001;
    double peak = 0.001;
    int averageCount = 1;
    double aperture = 0.01;
    double measTime = 0;
    bool overload = false;
    CSQMStatus sqmStatus;
    double relAverage = 1.0;
    double relPeak = 1.0;
    bool referenceSaved = false;
    double refAverage = 0.001;
    double refPeak = 0.001;
    bool fastMode = true;
    bool relativeMode = false;
    int unitMode = 1;
    bool soundLatched = false;
    // The running measurement reported an error: its end shows no value.
    bool runFailed = false;
    // "started" was said for this run, so its end is said too.
    bool runAnnounced = false;
    QString extraCommands;
    CContAvSettings settings;
    // The sensor's limits as the worker last reported them (the device is the
    // worker's while it runs).
    double runningRangeMin = 0;
    double runningRangeMax = 0;
    // The range the scales were last set from, and the offset added to it.
    double sensorRangeMin = std::numeric_limits<double>::quiet_NaN();
    double sensorRangeMax = std::numeric_limits<double>::quiet_NaN();
    double rangeOffset = 0;
    // What the user chose for averaging, kept while a sensor that cannot do
    // it is selected: Auto or Manual, and the index of the count.
    int chosenFilter = 0;
    int chosenCount = 8;
    CMeasTimeoutSetting measTimeout;
    // While the window sets its own controls, their change signals do not
    // reach the worker; the settings go once afterwards.
    bool settingsGuard = false;
    int refreshCount = 0;
    // The pane heights of sp_main for the settings.
    SplitterSizes* paneHeights = nullptr;
};

#endif
