/*
 * Carries one firmware update from start to end on its own thread and reports each stage by
 * signal. run() starts the update, then alternates between reading the state and a wait that an
 * abort cuts short, until the device reports the end or its state cannot be read. Other threads
 * reach the run through the abort flag, the device's abortIo() and the wake condition.
 */
#include "management/firmwareupdaterun.h"

#include "windowbase/threaddisposal.h"

#include <QMutexLocker>

std::atomic<int> FirmwareUpdateRun::s_live{0};

FirmwareUpdateRun::FirmwareUpdateRun(const QString& type, const QString& serial, const QString& host,
                                     const QString& file, int pollIntervalMs)
    : m_file(file)
    , m_pollIntervalMs(pollIntervalMs)
{
    m_device.SetSensorType(type);
    m_device.SetSerialNumber(serial);
    m_device.SetSensorHost(host);
    ++s_live;
}

FirmwareUpdateRun::~FirmwareUpdateRun()
{
    // Deleted only once ended (letGo); the last guard of the device it uses.
    requestAbort();
    wait();
    --s_live;
}

void FirmwareUpdateRun::requestAbort()
{
    // The flag goes first, so that the call cut by abortIo() returns to a loop that already sees
    // it. Taking the mutex before waking means the wake cannot fall between the check and the wait
    // in waitForAbort() and be lost.
    m_abort.store(true);
    m_device.abortIo();
    QMutexLocker lock(&m_mutex);
    m_wake.wakeAll();
}

void FirmwareUpdateRun::letGo(FirmwareUpdateRun* run)
{
    if (!run)
        return;
    run->requestAbort();
    deleteWhenFinished(run);
}

bool FirmwareUpdateRun::waitForAbort()
{
    QMutexLocker lock(&m_mutex);
    if (!m_abort.load())
        m_wake.wait(&m_mutex, static_cast<unsigned long>(m_pollIntervalMs));
    return m_abort.load();
}

void FirmwareUpdateRun::run()
{
    const bool started = !m_abort.load() && m_device.StartFirmwareUpdate(m_file, false);
    if (!started && !m_abort.load())
        m_device.traceErrorContext();
    emit initialised(started);
    if (!started)
        return;
    while (!m_abort.load()) {
        bool updating = false;
        int progress = 0;
        QString text;
        const bool ok = m_device.GetFirmwareUpdState(&updating, &progress, &text);
        if (m_abort.load())
            break;
        const bool over = !ok || !updating;
        if (over) {
            m_device.AbortFirmwareUpdate();
            m_device.CleanupFirmwareUpdate();
        }
        emit polled(ok, updating, progress, text, m_device.firmwareUpdateTimedOut());
        if (over)
            return;
        if (waitForAbort())
            break;
    }
    // The sensor is not waited for: a new-generation one is told nothing
    // (it flashes on its own), the legacy driver drops its update at once.
    m_device.clearIoAbort();
    const bool ok = m_device.AbortFirmwareUpdate();
    m_device.CleanupFirmwareUpdate();
    emit aborted(ok);
}
