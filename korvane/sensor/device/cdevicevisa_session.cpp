// The opening of the SCPI session, its abort and binary block reads.
#include "sensor/device/cdevicevisa.h"

#include "foundation/tracer.h"

namespace {

// Limit that device_read_dblbin() hands to the block read: 0x100000 is 1,048,576 bytes.
constexpr int kMaxScriptBlock = 0x100000;

} // namespace

// The abort goes to the base class and to the VISA session alike, so it does not matter which of
// the two is carrying I/O at that moment. clearIoAbort() has to undo both halves as well, or one
// of them would stay aborted.
void CDeviceVisa::abortIo()
{
    CDeviceWmxZ::abortIo();
    m_visa.abortIo();
}

void CDeviceVisa::clearIoAbort()
{
    CDeviceWmxZ::clearIoAbort();
    m_visa.clearAbort();
}

// An aborted device reports no current call at all; otherwise the sensor's generation decides
// whether the VISA session or the legacy path is asked.
bool CDeviceVisa::currentCall(silentcut::Call* call) const
{
    if (isIoAborted())
        return false;
    return isNewGeneration() ? m_visa.currentCall(call) : legacyCurrentCall(call);
}

bool CDeviceVisa::openScpiSession()
{
    // Cleared before anything can fail, so that a failed open, a sensor other than SQM or an
    // unanswered *OPT? does not keep the option of an earlier session.
    m_iqOption = false;
    m_visa.setTimeout(1000);
    if (!m_visa.open(buildResourceName(), false))
        return openFailed();
    SetupSteps steps;
    setupblocks::scpiCommands(steps, {QStringLiteral("*RST"), QStringLiteral("*CLS"), QStringLiteral("FORM ASC"),
                                      QStringLiteral("INIT:CONT OFF"), QStringLiteral("SYST:LED:MODE USER")});
    steps.push_back(statusLedStep(1));
    if (!runScpiSteps(steps)) {
        // A half-configured session would block every later connect.
        m_visa.close();
        return false;
    }
    updateLimits();
    if (isSQMSensor()) {
        QString options;
        // A failed query only leaves the option off; the session still counts as open.
        m_iqOption = m_visa.query(QStringLiteral("*OPT?"), &options)
                     && options.contains(QLatin1String("-K1"), Qt::CaseInsensitive);
        Tracer::traceInfo(tr("SQM sensor has I/Q analysis %1.").arg(m_iqOption ? tr("enabled") : tr("disabled")));
    }
    return true;
}

// Chooses the one message for a failed open. An abort comes first and stays silent, then a
// timeout, then a missing resource, and the general text is left for the rest.
bool CDeviceVisa::openFailed()
{
    if (isIoAborted())
        return false;
    if (m_visa.hasTimedOut()) {
        // Who asked quietly names the sensor on its own.
        if (m_visa.hasQuietTimeouts())
            Tracer::traceDebug(QStringLiteral("Device could not be opened: it does not answer."));
        else
            Tracer::traceWarning(silentSensorText());
        return false;
    }
    if (m_visa.isResourceMissing())
        return Tracer::traceError(tr("The sensor %1, %2 is not connected. Connect it, or choose another sensor.")
                                      .arg(getSensorName(), m_serialNumber));
    return Tracer::traceError(tr("Device could not be opened."));
}

QString CDeviceVisa::silentSensorText() const
{
    if (!m_lan)
        return CDeviceWmxZ::silentSensorText();
    return tr("The sensor %1, %2 at %3 does not answer. Check its network connection and that it is switched on.")
        .arg(getSensorName(), m_serialNumber, m_host);
}

// Only new-generation sensors are looked up by their resource name; for the others the answer is
// true without a check here.
bool CDeviceVisa::device_can_connect()
{
    if (!isNewGeneration())
        return true;
    setMethod("CDeviceVisa::device_can_connect()");
    const QString resource = buildResourceName();
    Tracer::traceDebug(QStringLiteral("CDeviceVisa::device_can_connect() - %1").arg(resource));
    return m_visa.isResourcePresent(resource);
}

bool CDeviceVisa::device_read_dblbin(const QString& command, QByteArray* data)
{
    if (!isNewGeneration())
        return Tracer::traceError(tr("Binary block read is not supported by WMX-Z sensors."));
    setMethod("CDeviceVisa::device_read_dblbin()");
    if (!scpiReady() || !data)
        return false;
    // Both results are kept apart, so a failed write fails the call whatever the read returns.
    const bool written = m_visa.write(command);
    const bool read = m_visa.readBinaryBlock(data, kMaxScriptBlock);
    return written && read;
}
