// Firmware update of the legacy path through the driver library's update
// object, and the simulated update both paths share.
#include "sensor/device/cdevicewmxz.h"
#include "sensor/device/sensorbackend.h"

#include "sensor/legacy/vkwmxz.h"

#include "foundation/filedoor.h"
#include "foundation/tracer.h"
#include "wmxcontrol2/wmxcontrol2.h"

#include <QDir>
#include <QFileInfo>

namespace {
// Length of the simulated update in milliseconds of scaled time, not wall-clock time: with
// s_timeDivisor at 10, one real second already covers it.
constexpr qint64 kSimulatedUpdateMs = 10000;
}

// The factor multiplies the measured time, so a larger s_timeDivisor makes simulated work finish
// sooner.
qint64 CDeviceWmxZ::scaledElapsedMs(const CPrecisionTimer& watch)
{
    return qint64(watch.elapsedSeconds() * 1000.0 * s_timeDivisor.load());
}

// Only sets the flag and restarts the watch; progress is worked out later from the elapsed time,
// each time simulatedFirmwareState() is asked.
bool CDeviceWmxZ::simulatedFirmwareStart()
{
    if (m_simFirmwareRunning)
        return Tracer::traceError(tr("Firmware update already in progress."));
    m_simFirmwareRunning = 1;
    m_simFirmwareWatch.restart();
    return true;
}

// Fills whichever outputs the caller passed; null ones are skipped. It returns true in every case,
// so a caller can end with it, or negate it to report failure with the outputs still filled.
bool CDeviceWmxZ::firmwareState(bool* running, int* progress, QString* text, bool run, int percent,
                                const QString& phase)
{
    if (running)
        *running = run;
    if (progress)
        *progress = percent;
    if (text)
        *text = phase;
    return true;
}

// Returns false when no simulated update is running. The end is noticed by polling: the first call
// past the limit clears the flag and reports "Done.", and a further call returns false until a new
// start.
bool CDeviceWmxZ::simulatedFirmwareState(bool* running, int* progress, QString* text)
{
    if (!m_simFirmwareRunning)
        return false;
    const qint64 elapsed = scaledElapsedMs(m_simFirmwareWatch);
    // The product is taken before the division to keep whole percents: 2500 ms gives 2500 * 100 /
    // 10000 = 25. At exactly 10000 ms it still says running, at 100.
    if (elapsed <= kSimulatedUpdateMs)
        return firmwareState(running, progress, text, true, int(elapsed * 100 / kSimulatedUpdateMs),
                             tr("Simulation..."));
    m_simFirmwareRunning = 0;
    return firmwareState(running, progress, text, false, 100, tr("Done."));
}

// Returns an empty string when the file is acceptable, otherwise the text to show. The tests go
// from existence to size to readability, so the first reason found is the one reported.
QString CDeviceWmxZ::firmwareFileRefusal(const QString& path, qint64 maxBytes)
{
    // Every refusal names the file: the list of recent files may hold several.
    const QString named = QLatin1Char(' ') + tr("The file is '%1'.").arg(QDir::toNativeSeparators(path));
    // Links followed; looked at without reading it.
    const QFileInfo info(path);
    if (!info.exists())
        return tr("Firmware file does not exist.") + named;
    // The shift turns bytes into whole MB for the message: 5242880 >> 20 is 5.
    if (info.isFile() && info.size() > maxBytes)
        return tr("Firmware file appears to be too large. Limit is %1 MB.").arg(maxBytes >> 20) + named;
    filedoor::Failure failure;
    if (!filedoor::canRead(path, maxBytes, &failure, true))
        return firmwareOpenRefusal(failure);
    if (info.size() == 0)
        return tr("Firmware file seems to be empty.") + named;
    return QString();
}

QString CDeviceWmxZ::firmwareOpenRefusal(const filedoor::Failure& failure)
{
    return tr("Cannot open firmware file.") + QLatin1Char(' ') + failure.message(tr("The file"), tr("cannot be read"));
}

// Starts the update and returns at once; GetFirmwareUpdState() then follows it, and
// CleanupFirmwareUpdate() releases the handle and, if needed, the driver.
bool CDeviceWmxZ::StartFirmwareUpdate(const QString& file, bool anyDevice)
{
    setMethod("CDeviceWmxZ::StartFirmwareUpdate()");
    const QString target = anyDevice ? QStringLiteral("*")
                                     : QStringLiteral("USB::0x1f2e::") + getUsbProductId() + QStringLiteral("::")
                                           + m_serialNumber;
    // Stored before the first return, because the state, abort and cleanup calls use it to take
    // the same branch as this start. An any-device update goes to the driver even in simulation.
    m_fwAnyDevice = anyDevice;
    if (isSimulation() && !anyDevice)
        return simulatedFirmwareStart();
    if (m_fwUpdateHandle != 0)
        return Tracer::traceError(tr("Firmware update already in progress."));
    // The driver opens the file itself: it is looked at for reading first.
    const QString refusal = firmwareFileRefusal(file, filedoor::kFirmwareMax);
    if (!refusal.isEmpty())
        return Tracer::traceError(refusal);
    VkwmxzBool open = 0;
    vkwmxz_IsDriverOpen(&open);
    // Remembers who opened the driver: cleanup closes it only when it was opened here, so a driver
    // already in use stays open.
    m_fwDriverOpenedHere = open == 0;
    if (!open) {
        setFunction(QStringLiteral("WmxOpenDriver()"));
        if (WmxOpenDriver() != 0)
            return false;
    }
    setFunction(QStringLiteral("WmxUpdateOpen()"));
    WmxHandle handle = 0;
    if (WmxUpdateOpen(target.toLatin1().constData(), file.toLatin1().constData(), &handle) != 0) {
        m_fwUpdateHandle = 0;
        return false;
    }
    m_fwUpdateHandle = handle;
    return true;
}

// The outputs are filled even when the result is false: with zeros and an empty text if nothing
// was started, with the driver's last values if it reports an error.
bool CDeviceWmxZ::GetFirmwareUpdState(bool* running, int* progress, QString* text)
{
    setMethod("CDeviceWmxZ::GetFirmwareUpdState()");
    if (isSimulation() && !m_fwAnyDevice)
        return simulatedFirmwareState(running, progress, text);
    if (m_fwUpdateHandle == 0) {
        Tracer::traceError(tr("Firmware update not started."));
        return !firmwareState(running, progress, text, false, 0, QString());
    }
    int32_t state = 0;
    setFunction(QStringLiteral("WmxUpdateGetState()"));
    WmxUpdateGetState(m_fwUpdateHandle, &state);
    const WmxStatus error = WmxUpdateGetError(m_fwUpdateHandle);
    setFunction(QStringLiteral("WmxUpdateGetProgress()"));
    const int percent = WmxUpdateGetProgress(m_fwUpdateHandle);
    setFunction(QStringLiteral("WmxUpdateGetInfoText()"));
    const char* info = WmxUpdateGetInfoText(m_fwUpdateHandle);
    // A null info text becomes an empty string.
    firmwareState(running, progress, text, state != 0, percent, info ? QString::fromLatin1(info) : QString());
    return error == 0;
}

// A new-generation sensor's update needs neither: it ends on the sensor.
bool CDeviceWmxZ::AbortFirmwareUpdate()
{
    enterOperation("AbortFirmwareUpdate");
    if (backend().updateEndsOnSensor() || (isSimulation() && !m_fwAnyDevice))
        return true;
    if (m_fwUpdateHandle == 0)
        return Tracer::traceError(tr("Firmware update not started."));
    setFunction(QStringLiteral("WmxUpdateCancel()"));
    WmxUpdateCancel(m_fwUpdateHandle);
    // The handle stays set after a cancel, so CleanupFirmwareUpdate() still has to be called to
    // close it.
    pause(1000000);
    return true;
}

bool CDeviceWmxZ::CleanupFirmwareUpdate()
{
    enterOperation("CleanupFirmwareUpdate");
    if (backend().updateEndsOnSensor() || (isSimulation() && !m_fwAnyDevice))
        return true;
    if (m_fwUpdateHandle == 0)
        return Tracer::traceError(tr("Firmware update not started."));
    setFunction(QStringLiteral("WmxUpdateClose()"));
    // The close call takes a pointer to the handle, so it gets a copy; the member is set to 0
    // whatever the driver does, which lets a new update start.
    WmxHandle handle = m_fwUpdateHandle;
    WmxUpdateClose(&handle);
    m_fwUpdateHandle = 0;
    if (m_fwDriverOpenedHere) {
        setFunction(QStringLiteral("WmxCloseDriver()"));
        WmxCloseDriver();
        m_fwDriverOpenedHere = false;
    }
    pause(100000);
    return true;
}
