#ifndef KVN_MANAGEMENT_DLGLANSENSCFG_H
#define KVN_MANAGEMENT_DLGLANSENSCFG_H

// Network settings of the current LAN sensor: shown from the sensor window's
// information messages, written back with one SCPI line while no
// measurement or other tool run is active.

#include "windowbase/toolwindow.h"

#include "ui_win_lansenscfg.h"

#include <QMap>
#include <QStringList>

class CDeviceVisa;
class LanSettingsRun;

class DlgLanSensCfg : public ToolWindow, public Ui_DlgLanSensCfg
{
    Q_OBJECT
public:
    DlgLanSensCfg(QWidget* parent, Qt::WindowFlags f);
    ~DlgLanSensCfg() override;

    void meas_ack_start(long lVal) override;

    CDeviceVisa& device() { return *m_device; }

public slots:
    void start_req() override;
    void all_stopped() override;
    void stop() override;
    bool setSensor(QString sType, QString sSerial, QString sHost) override;
    void sensor_info_receive(QString sKey, QString sValue) override;
    void slotApplySettings();
    void slotModeChanged();

protected:
    // Closed without Apply Settings: the form goes back to the sensor's
    // values, and no later write sends what was typed.
    void dropUnappliedEdits() override;

private:
    void buildForm() override;
    void enableApply(bool on);
    void showStatus(const QString& text);
    void reportNotWritten(const QString& text);
    void showOutcome(int outcome);
    void runEnded();

    // Holds the sensor chosen; each write runs on a device of its own.
    CDeviceVisa* m_device;
    LanSettingsRun* m_run = nullptr;
    // Type, serial number and host of the last sensor the device took.
    QStringList sensorChosen;
    // The network values by key since the sensor's last "_INIT_", which
    // clears them; what the form made before that shows is taken in when it
    // is made.
    struct Network {
        QMap<QString, QString> info;
        // DHCP (0) or static (1); the address fields are for static only.
        int mode = 0;
        bool addressOn = true;
    };
    // What reached the window and what the user typed: the form shows it.
    struct State {
        QString sensorShown;
        bool applyOn = true;
        // What the form shows, the user's edits included: a write sends it.
        Network form;
        // What the sensor said last (or was last sent to it): the form
        // shows it again when the window is closed without a write.
        Network sensor;
        bool infoCleared = false;
        // The outcome of the last write.
        QString status;
    } m_state;
    // What the running write sends.
    Network m_sending;
};

#endif
