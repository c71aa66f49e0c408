// Timeslot mode over SCPI: the slot count, the slots' values and the failure.
#include "sensor/device/scpibackend.h"

#include "sensor/device/cdevicevisa.h"

PollTiming ScpiBackend::timeslotTiming() const
{
    return {m_device.measurementWaitMs(), 50000};
}

bool ScpiBackend::readTimeslotCount(int* count)
{
    QString reply;
    // The count is parsed as a double and then truncated, so "8.0E+00" gives 8 where toInt would
    // give 0.
    const bool ok = m_visa.query(QStringLiteral("SENS:POW:TSL:AVG:COUN?"), &reply, true);
    *count = int(reply.trimmed().toDouble());
    return ok;
}

bool ScpiBackend::fetchTimeslots(int count, bool aux, QList<double>* averages, QList<double>* peaks, int* delivered)
{
    QString reply;
    if (!m_visa.query(QStringLiteral("FETCH?"), &reply, true))
        return false;
    // The parser must run before the message is built, since it supplies the *delivered quoted
    // there. A failed query returns earlier and leaves *delivered unchanged.
    if (!CDeviceVisa::parseTimeslotValues(reply, count, aux, averages, peaks, delivered))
        return m_device.traceIoError(
            CDeviceVisa::tr("Invalid return data length. Expected %1 values. Received %2 values.")
                .arg(count)
                .arg(*delivered));
    return true;
}

// Both counts are ignored, as fetchTimeslots has already reported a wrong length with its numbers.
int ScpiBackend::timeslotFailed(int, int)
{
    m_device.traceIoError(CDeviceVisa::tr("Timeslot measurement failed."));
    return 1;
}
