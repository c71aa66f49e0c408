// The timeslot values of an SCPI reply.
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
