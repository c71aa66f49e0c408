// Continuous average and OTA single over SCPI: a start after a clear of the
// measurement event, its poll, a quiet abort, the readings, count and
// aperture, and a lost connection said as such.
#include "sensor/device/scpibackend.h"

#include "sensor/device/cdevicevisa.h"

PollTiming ScpiBackend::continuousTiming() const
{
    return {m_device.measurementWaitMs(), 20000};
}

bool ScpiBackend::startContinuous(bool named)
{
    QString reply;
    if (!m_visa.query(QStringLiteral("STAT:OPER:MEAS:EVEN?"), &reply, true)
        || !m_visa.write(QStringLiteral("INIT:IMM"), true))
        return false;
    if (named)
        m_device.setFunction(QStringLiteral("---"));
    return true;
}

bool ScpiBackend::pollContinuous(bool* complete)
{
    return m_device.isMeasEventSet(complete);
}

bool ScpiBackend::abortContinuous()
{
    return m_visa.write(QStringLiteral("ABOR"), true);
}

bool ScpiBackend::continuousConnectionLost()
{
    return m_device.reportLostConnection();
}

QString ScpiBackend::failureWording(const char* text) const
{
    return CDeviceWmxZ::tr(text);
}

bool ScpiBackend::fetchContinuous(double* average, double* peak, bool* overload)
{
    // A poll (no overload asked) takes only a reply of one value.
    return m_device.fetchContavValues(average, peak, !overload);
}

bool ScpiBackend::fetchOtaPowers(double* p1, double* p2, double* p3, bool poll, bool* badReply)
{
    QString reply;
    if (!m_visa.query(QStringLiteral("FETCH:ALL?"), &reply, true))
        return false;
    *badReply = !CDeviceVisa::parseOtaPowers(reply, p1, p2, p3);
    if (!*badReply)
        return true;
    return m_device.traceIoError(
        poll ? CDeviceVisa::tr("Invalid sensor result from FETCH:ALL? query. Expecting 3 values.")
             : CDeviceVisa::tr("Invalid sensor result. Expecting 3 values from FETCH:ALL?."));
}

bool ScpiBackend::readContinuousCount(int* count, double* aperture)
{
    return m_device.readCountAndAperture(count, aperture);
}

bool ScpiBackend::restartContinuous()
{
    return m_visa.write(QStringLiteral("INIT:IMM"), true);
}

int ScpiBackend::aclrFailed()
{
    return m_device.aclrFailed();
}

int ScpiBackend::continuousFailed(bool poll)
{
    if (poll)
        return m_device.fetchFailed();
    if (!m_device.reportLostConnection())
        m_device.traceIoError(CDeviceVisa::tr("Continuous average measurement failed."));
    return 1;
}

bool ScpiBackend::initContinuous()
{
    return m_device.startScpiMeasurement(false);
}
