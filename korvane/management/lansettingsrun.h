#ifndef KVN_MANAGEMENT_LANSETTINGSRUN_H
#define KVN_MANAGEMENT_LANSETTINGSRUN_H

#include "sensor/device/cdevicevisa.h"

#include <QThread>

#include <atomic>
#include <functional>

// One write of a LAN sensor's network settings on a thread and a device
// object of its own: connect, the settings line, disconnect and the pause
// the sensor needs after it. A sensor that does not answer holds this
// thread, never the window, which hears the outcome through a queued signal.
class LanSettingsRun : public QThread
{
    Q_OBJECT
public:
    enum Outcome { Written, NotConnected, NotWritten };
    // Where a write stands: about to open the session, the session open,
    // the line written, the pause after it.
    enum Phase { Opening, Opened, LineWritten, Settling };

    struct Settings {
        QString name, host, domain, ip, mask, gateway;
        int mode = 0;
    };

    LanSettingsRun(const QString& type, const QString& serial, const QString& sensorHost, const Settings& settings);
    ~LanSettingsRun() override;

    // Any thread: cuts the call under way through the device's abort.
    void requestAbort();
    // For the GUI thread: aborts and deletes the run once it has ended,
    // without waiting; nothing more is reported.
    static void letGo(LanSettingsRun* run);
    // Runs not yet deleted, for tests that must see every one gone.
    static int liveCount() { return s_live.load(); }
    // Tests only: called on the run's thread as it reaches each phase, so a
    // test can hold it there while the window closes.
    static void setPhaseHookForTesting(std::function<void(Phase)> hook);

signals:
    // Sent before the pause after the write; finished() follows it.
    void done(int outcome);

protected:
    void run() override;

private:
    void reach(Phase phase);
    // The pause the sensor needs after the write; an abort cuts it.
    void settle();

    CDeviceVisa m_device;
    const Settings m_settings;
    std::atomic<bool> m_abort{false};
    static std::atomic<int> s_live;
};

#endif
