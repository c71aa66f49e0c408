// The SCPI column of a set-up's steps, and the SCPI side of one
// measurement: the event registers, its start and abort.
#include "sensor/device/scpibackend.h"

#include "sensor/device/cdevicevisa.h"

QString ScpiBackend::wording(const char* text) const
{
    return CDeviceWmxZ::tr(text);
}

bool ScpiBackend::runStep(const SetupStep& step, bool* ok, int*)
{
    if (step.scpiRun) {
        *ok = step.scpiRun();
        return true;
    }
    if (step.scpi.isEmpty())
        return false;
    QString reply;
    *ok = step.query ? m_visa.query(step.scpi, &reply) : m_visa.write(step.scpi);
    return true;
}

bool ScpiBackend::runExtraCommand(const QString& command, int*)
{
    return m_visa.write(command);
}

bool ScpiBackend::errorQueueEmpty()
{
    return m_visa.checkErrorQueue();
}

bool ScpiBackend::startMeasurement()
{
    return m_device.startScpiMeasurement(true);
}

bool ScpiBackend::pollMeasurement(bool* complete)
{
    QString trigger;
    return m_device.isMeasEventSet(complete) && m_visa.query(QStringLiteral("STAT:OPER:TRIG:EVEN?"), &trigger, true);
}

bool ScpiBackend::abortMeasurement()
{
    return m_visa.write(QStringLiteral("ABOR"));
}

bool ScpiBackend::isSilent() const
{
    return m_visa.hasTimedOut();
}

bool ScpiBackend::readSensorStatus(bool* overload, QString* status)
{
    return m_device.readStaticError(overload, status);
}
