// Statistics mode over SCPI.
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

MeasureCalls CDeviceVisa::statisticsCalls(CStatisticsResult* result, const CPrecisionTimer* timer)
{
    if (!onScpi())
        return CDeviceWmxZ::statisticsCalls(result, timer);
    MeasureCalls calls = scpiMeasureCalls();
    calls.read = [this](int which, double* value) {
        static const char* const queries[] = {"SENS:STAT:SCALE:X:POIN?", "SENS:STAT:SCALE:X:RANG?",
                                              "SENS:STAT:SCALE:X:RLEV?"};
        QString reply;
        const bool ok = m_visa.query(QLatin1String(queries[which]), &reply, true);
        *value = which == 0 ? reply.trimmed().toInt() : reply.trimmed().toDouble();
        return ok;
    };
    calls.start = [this] { return m_visa.write(QStringLiteral("INIT:IMM"), true); };
    calls.isComplete = [this](bool* complete) {
        QString reply;
        if (!m_visa.query(QStringLiteral("STAT:OPER:COND?"), &reply, true))
            return false;
        bool isInt = false;
        *complete = reply.trimmed().toInt(&isInt) == 0 && isInt;
        return true;
    };
    calls.abort = [this] { return m_visa.write(QStringLiteral("ABOR"), true); };
    // A time-out ends the measurement once the sensor took the abort.
    calls.timedOut = [this] {
        return m_visa.write(QStringLiteral("ABOR"))
               && !traceIoError(tr("Statistics measurement did not complete in time and was aborted."));
    };
    calls.fetch = [this](int, bool, QList<double>* values, QList<double>*, int* delivered) {
        QString reply;
        if (!m_visa.query(QStringLiteral("FETCH?"), &reply, true))
            return false;
        *values = parseStatisticsValues(reply, kMaxStatisticsPoints, delivered);
        return true;
    };
    return calls;
}
