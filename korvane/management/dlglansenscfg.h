#ifndef KVN_MANAGEMENT_DLGLANSENSCFG_H
#define KVN_MANAGEMENT_DLGLANSENSCFG_H

// Network settings of the current LAN sensor: shown from the sensor window's
// information messages, written back with one SCPI line while no
// measurement or other tool run is active.

#include "windowbase/basedlg.h"

#include "ui_win_lansenscfg.h"

class CDeviceVisa;

class DlgLanSensCfg : public BaseDlg, public Ui_DlgLanSensCfg
{
    Q_OBJECT
public:
    DlgLanSensCfg(QWidget* parent, Qt::WindowFlags f);
    ~DlgLanSensCfg() override;

    bool isRunning() override { return m_running; }
    bool canStart() override { return false; }
    QString getName() override { return tr("LAN Configuration"); }
    bool hasToolbarEntry() override { return false; }
    bool isMeasurement() override { return false; }
    void meas_ack_start(long lVal) override;

    CDeviceVisa& device() { return *m_device; }

public slots:
    void start_req() override;
    void all_stopped() override;
    void wait_for_stop_and_terminate(int) override {}
    bool setSensor(QString sType, QString sSerial, QString sHost) override;
    void sensor_info_receive(QString sKey, QString sValue) override;
    void writeSettings(QSettings* settings) override;
    void readSettings(QSettings* settings) override;
    void slotApplySettings();
    void slotModeChanged();

private:
    void setAddressFieldsEnabled(bool on);
    void reportNotWritten(const QString& text);

    CDeviceVisa* m_device;
    bool m_running = false;
};

#endif
