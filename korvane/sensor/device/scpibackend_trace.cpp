// Trace mode and the signal check's acquisition over SCPI: a start and an
// auto-trigger, each given a moment when the sensor took it, a quiet
// abort, and the read of the trace.
#include "sensor/device/scpibackend.h"

#include "sensor/device/cdevicevisa.h"

unsigned int ScpiBackend::tracePauseUs() const
{
    return 20000;
}

bool ScpiBackend::startTrace(bool named)
{
    if (!m_device.startScpiMeasurement(true))
        return false;
    CDeviceVisa::pause(50000);
    if (named)
        m_device.setFunction(QStringLiteral("---"));
    return true;
}

bool ScpiBackend::triggerTrace(bool refusalEndsWait)
{
    const bool took = m_visa.write(QStringLiteral("TRIG:IMM"), true);
    if (took || !refusalEndsWait)
        CDeviceVisa::pause(50000);
    return took || !refusalEndsWait;
}

bool ScpiBackend::abortTrace()
{
    return m_visa.write(QStringLiteral("ABOR"), true);
}

int ScpiBackend::traceFailed(CTraceResult*, qint64, const CPrecisionTimer*)
{
    return 1;
}

int ScpiBackend::readTrace(CTraceResult& result, qint64 startMs, const CPrecisionTimer& timer, CSQMStatus* sqmStatus)
{
    return m_device.readScpiTrace(result, startMs, timer, sqmStatus);
}

bool ScpiBackend::abortArmedTrace()
{
    // Each call would wait for a silent sensor again; the close lets it go.
    return !m_visa.hasTimedOut() && m_visa.write(QStringLiteral("ABOR"));
}
