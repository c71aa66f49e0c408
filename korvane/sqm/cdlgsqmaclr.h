#ifndef KVN_SQM_CDLGSQMACLR_H
#define KVN_SQM_CDLGSQMACLR_H

#include "sensor/cdevicevisa.h"
#include "sensor/csqmsettings.h"
#include "windowbase/basedlg.h"
#include "windowbase/zeroled.h"
#include "ui_win_dlgsqmaclr.h"
#include "ui_win_sqmaclrsettings.h"

#include <QString>
#include <QStringList>
#include <QTimer>

class CSQMAclrMeas;
class CWidgetTimeslot;

// The ACLR window of the frequency-selective sensor: five bars (alternate
// and adjacent channels below, the channel, adjacent and alternate above)
// with the sensor's status lines, published on five data-sink channels,
// and a settings panel of zeroing, bar scale and ACLR bandwidth. It owns
// its sensor device and its worker, drains the worker's queue every 20 ms,
// draws at most every 200 ms of measurement time and publishes every
// complete result.
class CDlgSQMAclr : public BaseDlg, public Ui_win_dlgsqmaclr
{
    Q_OBJECT
public:
    CDlgSQMAclr(QWidget* parent, Qt::WindowFlags flags);
    ~CDlgSQMAclr() override;

    bool isRunning() override;
    bool canStart() override;
    QString getName() override;
    QWidget* getSettingsWidget() override;
    QPixmap getIcon() override;
    bool hasSettingsPanel() override { return true; }

    static const char* const kIcon;
    // The data-sink channels, in the order they are announced and sent.
    static const QStringList& channelNames();
    // Level per division of a cb_ydiv index; 10 dB for any other index.
    static double yDivStep(int index);
    // The status lines of the bar display for one status record.
    static QStringList statusLines(const CSQMStatus& status);

    // The parts, for the main window's tests and the screenshots.
    Ui_win_sqmaclrsettings& settingsForm() { return settingsUi; }
    CSQMAclrMeas* measurementThread() const { return measThread; }
    CDeviceVisa& sensorDevice() { return device; }
    CWidgetTimeslot* barDisplay() const { return bars; }
    QTimer& pollTimer() { return timer; }
    QTimer& zeroBlinkTimer() { return zeroLed->blinkTimer(); }
    QString extraCommandText() const { return extraCommands; }
    double offset() const { return dOffset; }
    double frequency() const { return dFreq; }
    bool isOverloadShown() const { return overloadShown; }

signals:
    void send_message(QString sTxt);
    void datasink_init();
    void datasink_configure(const QString& sName);
    void datasink_send_data(const QString& sName, double dValue, double dTime);

public slots:
    void req_datasink_channels() override;
    void start() override;
    void stop() override;
    void wait_for_stop_and_terminate(int iMSec) override;
    bool setSensor(QString sType, QString sSerial, QString sHost) override;
    void setDisableTransparency(bool bDisable) override;
    void setDisableAntiAliasing(bool bDisable) override;
    void setMTimo(int iMs) override;
    void setDebugOptions(QStringList& options) override;
    void writeSettings(QSettings* s) override;
    void readSettings(QSettings* s) override;
    void setOffset(double dOfs) override;
    void setFreqGHz(double dFrequency) override;

    void meas_started();
    void meas_finished();
    void meas_hasdata();
    void meas_error();
    void meas_erase_data_widget();
    void gui_ref_changed_up();
    void gui_ref_changed_down();
    void gui_yscale_changed();
    void gui_settings_changed() override;
    void gui_zero();
    void zero_begin();
    void zero_complete();
    void zero_error();
    void gui_show_vertical();
    void gui_show_filter();

private:
    // One result at a due display tick; false when it showed the overload
    // banner and the tick must end.
    bool drawResult(const CSQMAclrResult& result, const CSQMStatus& status);

    Ui_win_sqmaclrsettings settingsUi;
    // The sensor of the window. It must outlive the worker, which the
    // destructor stops first.
    CDeviceVisa device;
    QTimer timer;
    QWidget* settingsPanel = nullptr;
    CWidgetTimeslot* bars = nullptr;
    CSQMAclrMeas* measThread = nullptr;
    ZeroLed* zeroLed = nullptr;

    double latestTime = 0;
    double lastDisplayTime = 0;
    bool settingsValid = false;
    bool disableTransparency = false;
    bool disableAntiAliasing = false;
    bool overloadShown = false;
    QString extraCommands;
    // A time-out for the next start: the worker reads it while it runs.
    double pendingMeasTimeout = 0;
};

#endif
