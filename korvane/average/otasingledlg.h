#ifndef KVN_AVERAGE_OTASINGLEDLG_H
#define KVN_AVERAGE_OTASINGLEDLG_H

#include "average/measwindowsupport.h"
#include "sensor/records/ccontavsettings.h"
#include "sensor/device/cdevicevisa.h"
#include "windowbase/basedlg.h"
#include "ui_win_contav_3ch.h"
#include "ui_win_contav_settings_3ch.h"

#include <QString>
#include <QTimer>

class CMeasOTASingle;
class CWidgetNumeric3Ch;

// The OTA single window: the continuous average of one sensor that receives
// on up to three antennas, shown on a three-antenna readout, with a settings
// panel of zeroing, antennas (and their transmit paths, on sensors that have
// them), averaging and other settings. It owns its sensor device and its
// worker, turns the controls into the worker's settings, drains the worker's
// queue every 20 ms, redraws at most every 200 ms of measurement time and
// publishes every reading on its data-sink channels.
class OTASingleDlg : public BaseDlg, public Ui_win_contav_3ch
{
    Q_OBJECT
public:
    OTASingleDlg(QWidget* parent, Qt::WindowFlags flags);
    ~OTASingleDlg() override;

    bool isRunning() override;
    bool canStart() override;
    QString getName() override;
    QWidget* getSettingsWidget() override;
    QPixmap getIcon() override;
    bool hasSettingsPanel() override { return true; }

    static const char* const kIcon;

    // The parts, for tests and the screenshots.
    Ui_win_contav_settings_3ch& settingsForm() { return settingsUi; }
    CMeasOTASingle* measurementThread() const { return measThread; }
    CDeviceVisa& sensorDevice() { return device; }
    CWidgetNumeric3Ch* numericReadout() const { return numeric; }
    QTimer& zeroBlinkTimer() { return zeroLed->blinkTimer(); }
    int unitCode() const { return unitMode; }
    bool isFastMode() const { return fastMode; }
    QString extraCommandText() const { return extraCommands; }
    CContAvSettings settingsRecord() const { return settings; }
    int readoutRefreshes() const { return refreshCount; }

public slots:
    void req_datasink_channels() override;
    void start() override;
    void stop() override;
    void wait_for_stop_and_terminate(int iMSec) override;
    bool setSensor(QString sType, QString sSerial, QString sHost) override;
    void sensor_info_receive(QString sKey, QString sValue) override;
    void writeSettings(QSettings* s) override;
    void readSettings(QSettings* s) override;
    void setDebugOptions(QStringList& options) override;
    void setMTimo(int iMs) override;
    void setDisableLCD(bool bFlat) override;
    void gui_settings_changed() override;

    void meas_started();
    void meas_finished();
    void meas_hasdata();
    void meas_error();
    void meas_range_changed(double rangeMin, double rangeMax);
    void gui_set_unit(int index);
    void gui_zero();
    void zero_begin();
    void zero_complete();
    void zero_error();
    void gui_show_averaging();
    void gui_show_other();
    void gui_show_channels();

private:
    void resetReadings();
    void updateDisplay();
    void connectSignals();
    // Unit code of the current entry of cb_unit, 0 without one.
    int currentUnitCode() const;
    // Bits 0-2 antennas, 4-6 transmit paths offered, 8-10 transmit paths on.
    quint16 antennaMask();

    Ui_win_contav_settings_3ch settingsUi;
    ContAvControls controls;
    // Runs meas_hasdata every 20 ms while measuring.
    QTimer pollTimer;
    ZeroLed* zeroLed = nullptr;
    // The sensor of the window. It must outlive the worker, which the
    // destructor stops first.
    CDeviceVisa device;
    QWidget* settingsPanel = nullptr;
    CWidgetNumeric3Ch* numeric = nullptr;
    CMeasOTASingle* measThread = nullptr;

    double lastRefreshTime = 0;
    double antennaPower[3] = {0.001, 0.001, 0.001};
    int averageCount = 1;
    double aperture = 0.01;
    double measTime = 0;
    bool overload = false;
    bool fastMode = true;
    int unitMode = 1;
    bool soundLatched = false;
    // The running measurement reported an error: its end shows no value.
    bool runFailed = false;
    // "started" was said for this run, so its end is said too.
    bool runAnnounced = false;
    QString extraCommands;
    CContAvSettings settings;
    CMeasTimeoutSetting measTimeout;
    int refreshCount = 0;
};

#endif
