// Firmware update of new-generation sensors: the image goes over as one
// definite-length block, then the sensor flashes, reboots (it leaves the bus
// and comes back) and starts up. Only the polling of the state moves the
// phases on.
#include "sensor/device/cdevicevisa.h"

#include "foundation/filedoor.h"
#include "foundation/tracer.h"

#include <QCoreApplication>
#include <QDir>

namespace {

// Sends a firmware image to a new-generation sensor and follows the update to its end.
// StartFirmwareUpdate() checks the file, transfers it, closes the session and sets the flashing
// phase. Repeated GetFirmwareUpdState() calls then watch the sensor's resource: gone means it
// reboots, back means it starts up, and a fixed wait completes the update. The phase and both
// watches carry over from call to call, so without polling no time-out is noticed.
enum Phase { PhaseNone = 0, PhaseFlashing = 1, PhaseReboot = 2, PhaseStartup = 3, PhaseComplete = 4 };
// A sensor that neither restarts after flashing nor comes back from its
// reboot within these times is given up.
constexpr qint64 kFlashTimeoutMs = 60000;
constexpr qint64 kRebootTimeoutMs = 60000;
constexpr qint64 kStartupMs = 15000;

} // namespace

QByteArray CDeviceVisa::definiteLengthBlock(const char* command, const QByteArray& data)
{
    const QByteArray length = QByteArray::number(data.size());
    // The parentheses matter: command + '#' alone would add 35 to the pointer. For 1234 bytes the
    // header is "#41234", the digit count 4 and then the length.
    return command + ('#' + QByteArray::number(length.size()) + length) + data;
}

bool CDeviceVisa::StartFirmwareUpdate(const QString& file, bool anyDevice)
{
    if (!isNewGeneration())
        return CDeviceWmxZ::StartFirmwareUpdate(file, anyDevice);
    setMethod("CDeviceVisa::StartFirmwareUpdate()");
    if (isSimulation())
        return simulatedFirmwareStart();
    if (!file.endsWith(QLatin1String(".vku"), Qt::CaseInsensitive))
        return Tracer::traceError(tr("Invalid firmware file. Use only .vku files."));
    const QString refusal = firmwareFileRefusal(file, kMaxFirmwareFileSize);
    if (!refusal.isEmpty())
        return Tracer::traceError(refusal);
    // Through the door, bounded: a file that changed after the look is
    // still refused.
    QByteArray image;
    filedoor::Failure failure;
    if (!filedoor::readFile(file, kMaxFirmwareFileSize, &image, &failure, true))
        return Tracer::traceError(firmwareOpenRefusal(failure));
    if (image.isEmpty())
        return Tracer::traceError(tr("Firmware file seems to be empty.") + QLatin1Char(' ')
                                  + tr("The file is '%1'.").arg(QDir::toNativeSeparators(file)));
    const QByteArray block = definiteLengthBlock("SYST:FWUP ", image);

    m_visa.setTimeout(1000);
    if (!m_visa.isOpen() && !m_visa.open(buildResourceName(), false))
        return openFailed();
    // Empties the error queue first, so that an error read after the transfer belongs to the
    // transfer.
    if (!m_visa.write(QStringLiteral("*CLS")) || !m_visa.checkErrorQueue()) {
        m_visa.close();
        return false;
    }
    Tracer::traceInfo(tr("Sending %1 bytes from '%2'' to sensor...").arg(image.size()).arg(file));
    QCoreApplication::processEvents();
    if (!m_visa.sendBinaryData(block)) {
        m_visa.close();
        return Tracer::traceError(tr("Firmware binary transfer to sensor failed."));
    }
    m_visa.setTimeout(250);
    QString reply;
    bool ok = true;
    // The number before the first comma decides: 0,"No error" passes, -200,"Execution error" does
    // not. Without an answer ok stays true.
    if (m_visa.query(QStringLiteral("SYST:ERR?"), &reply, true))
        ok = reply.section(QLatin1Char(','), 0, 0).trimmed().toInt() == 0;
    if (ok)
        Tracer::traceInfo(tr("Firmware file successfully transferred to sensor."));
    else
        Tracer::traceError(tr("Firmware file was NOT transferred by sensor."));
    QCoreApplication::processEvents();
    m_visa.close();
    m_fwState = PhaseFlashing;
    m_fwTimedOut = false;
    m_fwProgressWatch.restart();
    m_fwWaitWatch.restart();
    return ok;
}

bool CDeviceVisa::GetFirmwareUpdState(bool* running, int* progress, QString* text)
{
    if (!isNewGeneration() || isSimulation())
        return CDeviceWmxZ::GetFirmwareUpdState(running, progress, text);
    setMethod("CDeviceVisa::GetFirmwareUpdState()");
    const double t = double(scaledElapsedMs(m_fwProgressWatch)) / 1000.0;
    switch (m_fwState) {
    case PhaseFlashing:
    case PhaseReboot: {
        // The sensor leaves the bus to flash and comes back after its reboot.
        const bool flashing = m_fwState == PhaseFlashing;
        // One test serves both phases: flashing ends when the resource is absent, reboot when it
        // is present again.
        if (m_visa.isResourcePresent(buildResourceName()) != flashing) {
            m_fwState = flashing ? PhaseReboot : PhaseStartup;
            m_fwTimedOut = false;
            m_fwProgressWatch.restart();
            m_fwWaitWatch.restart();
        } else if (scaledElapsedMs(m_fwWaitWatch) > (flashing ? kFlashTimeoutMs : kRebootTimeoutMs)) {
            // The phase stays as it is, so a later poll that does find the change goes on from
            // here and clears the time-out.
            m_fwTimedOut = true;
            return firmwareState(running, progress, text, false, 100, tr("FAILED (Timeout)"));
        }
        // Flashing runs from 5 to 25 percent and reboot from 25 to 50, each held at its end after
        // 30 s: flashing shows 15 at 15 s. The poll that sees a change still reports the old
        // phase, since flashing and t were taken before it.
        const int percent = flashing ? int(qMin(25.0, 5 + 20 * t / 30)) : int(qMin(50.0, 25 + 25 * t / 30));
        return firmwareState(running, progress, text, true, percent, flashing ? tr("Flashing") : tr("Reboot"));
    }
    case PhaseStartup:
        // Nothing is asked of the sensor here; the wait alone counts. Progress climbs from 50 to
        // just under 70 in these 15 s, then goes to 100.
        if (scaledElapsedMs(m_fwWaitWatch) < kStartupMs)
            return firmwareState(running, progress, text, true, int(qMin(90.0, 50 + 40 * t / 30)), tr("Startup"));
        m_fwState = PhaseComplete;
        break;
    default:
        break;
    }
    return firmwareState(running, progress, text, false, 100, tr("Complete"));
}
