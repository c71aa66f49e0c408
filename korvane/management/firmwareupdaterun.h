#ifndef KVN_MANAGEMENT_FIRMWAREUPDATERUN_H
#define KVN_MANAGEMENT_FIRMWAREUPDATERUN_H

#include "sensor/device/cdevicevisa.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

// One firmware update on a thread and a device object of its own: the image
// goes over and the state is polled here, so that a sensor away for its
// reboot (each poll may wait for a connect) holds this thread, never the
// window. The window shows what is reported through queued signals.
class FirmwareUpdateRun : public QThread
{
    Q_OBJECT
public:
    FirmwareUpdateRun(const QString& type, const QString& serial, const QString& host, const QString& file,
                      int pollIntervalMs);
    ~FirmwareUpdateRun() override;

    // Any thread: the run tells the device to abort the update, cuts the
    // call under way and ends. aborted() follows unless the window let go.
    void requestAbort();
    // For the GUI thread: aborts and deletes the run once it has ended,
    // without waiting; nothing more is reported.
    static void letGo(FirmwareUpdateRun* run);
    // Runs not yet deleted, for tests that must see every one gone.
    static int liveCount() { return s_live.load(); }

signals:
    // The start of the update: false when nothing was started.
    void initialised(bool ok);
    // One poll. ok false: the state could not be read; the update is over
    // when ok is false or updating is; timedOut: the sensor did not come
    // back as it should.
    void polled(bool ok, bool updating, int progress, const QString& text, bool timedOut);
    // The end of an update asked to abort; ok false when the device
    // refused the abort.
    void aborted(bool ok);

protected:
    void run() override;

private:
    // Waits one poll interval, or less when an abort comes; true then.
    bool waitForAbort();

    CDeviceVisa m_device;
    const QString m_file;
    const int m_pollIntervalMs;
    std::atomic<bool> m_abort{false};
    QMutex m_mutex;
    QWaitCondition m_wake;
    static std::atomic<int> s_live;
};

#endif
