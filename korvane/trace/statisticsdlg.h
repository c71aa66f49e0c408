#ifndef KVN_TRACE_STATISTICSDLG_H
#define KVN_TRACE_STATISTICSDLG_H

#include "sensor/device/cdevicevisa.h"
#include "sensor/records/cstatisticssettings.h"
#include "windowbase/basedlg.h"
#include "ui_win_statistics.h"
#include "ui_win_statistics_settings.h"

#include <QPixmap>
#include <QString>

class CMeasCcdf;
class CWidgetCcdf;
class PrintoutPage;
class QSettings;
class QSignalMapper;
class ZeroLed;

// The statistics window: the distribution of the sensor's power samples as
// CCDF (absolute or relative to the average), CDF or PDF, with up to four
// stored reference curves and the AWGN curve. It owns its sensor device,
// its worker thread and the plot, and publishes the average power and the
// six CCDF readings.
class StatisticsDlg : public BaseDlg, public Ui_win_statistics, public Ui_win_statistics_settings
{
    Q_OBJECT
public:
    StatisticsDlg(QWidget* parent, Qt::WindowFlags flags);
    ~StatisticsDlg() override;

    bool isRunning() override;
    bool canStart() override;
    QString getName() override;
    QWidget* getSettingsWidget() override;
    QPixmap getIcon() override;
    bool hasSettingsPanel() override { return true; }
    bool canSaveData() override { return true; }
    bool canPrint() override { return true; }
    bool canCopyToClipboard() override { return true; }
    bool canSaveImage() override { return true; }

    static const char* const kIcon;

    // The parts, for tests and screenshots.
    CWidgetCcdf* statisticsPlot() const { return plot; }
    CMeasCcdf* measurementThread() const { return thread; }
    CDeviceVisa& sensorDevice() { return device; }
    ZeroLed* zeroLamp() const { return zeroLed; }
    bool overrangeVisible() const { return overrangeShown; }
    // The printout's texts and the plot's picture on the page.
    void paintPrintout(PrintoutPage& page, const QPixmap& view);

public slots:
    void req_datasink_channels() override;
    void start() override;
    void stop() override;
    void wait_for_stop_and_terminate(int iMSec) override;
    bool setSensor(QString sType, QString sSerial, QString sHost) override;
    void writeSettings(QSettings* settings) override;
    void readSettings(QSettings* settings) override;
    void hardcopy(bool bCustomSize, int iWidth, int iHeight) override;
    void savedata(QString sListSep) override;
    void copytoclipboard(bool bNoInvert, bool bCustomSize, int iWidth, int iHeight) override;
    void savetofile(bool bNoInvert, bool bCustomSize, int iWidth, int iHeight) override;
    void setMTimo(int iTimo) override;

    void meas_started();
    void meas_finished();
    void meas_hasdata();
    void meas_error();
    void meas_reference_changed(double dFirst, double dMin, double dMax);
    void gui_capture_ref(int i);
    void gui_remove_ref(int i);
    void gui_view_changed(int iVal);
    void gui_zero();
    void zero_begin();
    void zero_complete();
    void zero_error();
    void gui_show_function();
    void gui_show_reference();
    void gui_settings_changed() override;

private:

    CDeviceVisa device;
    QWidget* settingsPanel = nullptr;
    CWidgetCcdf* plot = nullptr;
    CMeasCcdf* thread = nullptr;
    QSignalMapper* captureMapper = nullptr;
    QSignalMapper* removeMapper = nullptr;
    ZeroLed* zeroLed = nullptr;
    bool overrangeShown = false;
    // A measurement time-out set while the worker ran, for the next start.
    double pendingMeasTimeout = 0;
};

#endif
