#ifndef KVN_TRACE_STATISTICSDLG_H
#define KVN_TRACE_STATISTICSDLG_H

#include "plots/ccdfviewsettings.h"
#include "sensor/records/cstatisticssettings.h"
#include "trace/plotwindow.h"
#include "ui_win_statistics.h"
#include "ui_win_statistics_settings.h"

#include <QPixmap>
#include <QString>

class CMeasCcdf;
class CWidgetCcdf;
class PrintoutPage;
class QSettings;
class QSignalMapper;

// The statistics window's choices and the sections it shows.
struct StatisticsState {
    // As an empty store gives it: the settings table says the defaults.
    StatisticsState();
    int mode{}; // the distribution box's entry
    int points{};
    bool awgnReference{};
    bool functionShown{};
    bool referenceShown{};
};

// The statistics window: the distribution of the sensor's power samples as
// CCDF (absolute or relative to the average), CDF or PDF, with up to four
// stored reference curves and the AWGN curve. It owns the plot and
// publishes the average power and the six CCDF readings.
class StatisticsDlg : public PlotWindow, public Ui_win_statistics, public Ui_win_statistics_settings
{
    Q_OBJECT
public:
    StatisticsDlg(QWidget* parent, Qt::WindowFlags flags);
    ~StatisticsDlg() override;

    bool canStart() override;

    static const char* const kIcon;

    // The parts, for tests and screenshots.
    CWidgetCcdf* statisticsPlot() const { return plot; }
    CMeasCcdf* measurementThread() const { return thread; }
    bool overrangeVisible() const { return overrangeShown; }
    const StatisticsState& state() const { return m_state; }
    void paintPrintout(PrintoutPage& page, const QPixmap& view) override;

public slots:
    void req_datasink_channels() override;
    void writeSettings(QSettings* settings) override;
    void readSettings(QSettings* settings) override;

    void meas_reference_changed(double dFirst, double dMin, double dMax);
    void gui_capture_ref(int i);
    void gui_remove_ref(int i);
    void gui_view_changed(int iVal);
    void gui_show_function();
    void gui_show_reference();

protected:
    void buildForm() override;
    bool sendSettings() override;
    void showSentSettings() override;
    void prepareStart() override;
    void drain() override;
    void sensorChanged() override;

private:
    // The form's controls and sections bound to the state.
    void bindState();

    StatisticsState m_state;
    CcdfViewSettings viewState;
    // Whether viewState was read (else the plot keeps its own).
    bool viewStateRead = false;

    CWidgetCcdf* plot = nullptr;
    CMeasCcdf* const thread;
    QSignalMapper* captureMapper = nullptr;
    QSignalMapper* removeMapper = nullptr;
    bool overrangeShown = false;
};

#endif
