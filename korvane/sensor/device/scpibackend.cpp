// The SCPI side of one measurement: the event registers, its start and abort.
#include "sensor/device/scpibackend.h"

#include "sensor/device/cdevicevisa.h"

QString ScpiBackend::wording(const char* text) const
{
    return CDeviceWmxZ::tr(text);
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
