// The statistics values of an SCPI reply.
#include "sensor/device/cdevicevisa.h"

#include "foundation/cprecisiontimer.h"
#include "foundation/tracer.h"

#include <QStringList>

QList<double> CDeviceVisa::parseStatisticsValues(const QString& reply, int maxCount, int* count)
{
    QList<double> values;
    int n = 0;
    int start = 0;
    // Walk the parts instead of splitting: a reply may be far longer than
    // the values it may deliver.
    while (true) {
        const int end = reply.indexOf(QLatin1Char(';'), start);
        if (n < maxCount)
            values.append(reply.mid(start, end < 0 ? -1 : end - start).trimmed().toDouble());
        ++n;
        if (end < 0)
            break;
        start = end + 1;
    }
    if (count)
        *count = n;
    return values;
}
