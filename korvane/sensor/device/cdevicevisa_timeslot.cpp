// Timeslot mode over SCPI.
#include "sensor/device/cdevicevisa.h"

#include "foundation/cprecisiontimer.h"
#include "foundation/tracer.h"

#include <QStringList>

bool CDeviceVisa::parseTimeslotValues(const QString& reply, int slotCount, bool aux, QList<double>* averages,
                                      QList<double>* peaks, int* received)
{
    // Count the parts first: a long reply is refused before anything is kept.
    const int parts = reply.count(QLatin1Char(',')) + 1;
    const int counted = aux ? parts / 3 : parts;
    *received = counted;
    if (counted != slotCount)
        return false;
    const QStringList values = reply.split(QLatin1Char(','), Qt::KeepEmptyParts);
    averages->clear();
    peaks->clear();
    for (int i = 0; i < slotCount; ++i) {
        const double average = values[aux ? 3 * i : i].trimmed().toDouble();
        const double peak = aux ? values[3 * i + 1].trimmed().toDouble() : average;
        averages->append(average);
        peaks->append(peak);
    }
    return true;
}

MeasureCalls CDeviceVisa::timeslotCalls()
{
    if (!onScpi())
        return CDeviceWmxZ::timeslotCalls();
    MeasureCalls calls = scpiMeasureCalls();
    calls.read = [this](int, double* value) {
        QString reply;
        const bool ok = m_visa.query(QStringLiteral("SENS:POW:TSL:AVG:COUN?"), &reply, true);
        *value = reply.trimmed().toDouble();
        return ok;
    };
    calls.fetch = [this](int count, bool aux, QList<double>* averages, QList<double>* peaks, int* delivered) {
        QString reply;
        if (!m_visa.query(QStringLiteral("FETCH?"), &reply, true))
            return false;
        if (!parseTimeslotValues(reply, count, aux, averages, peaks, delivered))
            return traceIoError(tr("Invalid return data length. Expected %1 values. Received %2 values.")
                                    .arg(count)
                                    .arg(*delivered));
        return true;
    };
    calls.failed = [this](int, int) {
        traceIoError(tr("Timeslot measurement failed."));
        return 1;
    };
    return calls;
}
