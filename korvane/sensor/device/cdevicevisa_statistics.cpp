// Statistics mode over SCPI.
#include "sensor/device/cdevicevisa.h"

#include "foundation/cprecisiontimer.h"
#include "foundation/tracer.h"

#include <QStringList>

#include <algorithm>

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

bool CDeviceVisa::SetupStatistics(CStatisticsSettings s)
{
    if (!isNewGeneration())
        return CDeviceWmxZ::SetupStatistics(s);
    setMethod("CDeviceVisa::SetupStatistics()");
    bool done = false;
    if (!beginStatisticsSetup(s, false, &done))
        return done;
    if (!m_visa.isOpen())
        return traceIoError(tr("Sensor is not connected."));
    SetupSteps steps;
    if (!statisticsSetupSteps(s, false, &steps))
        return false;
    if (runScpiSteps(steps)) {
        updateLimits();
        m_modeCode = statisticsMode(s.function);
        return true;
    }
    return traceIoError(tr("Error configuring statistics measurement."));
}

bool CDeviceVisa::MeasureStatistics(CStatisticsResult* result, CPrecisionTimer* timer,
                                    const std::atomic<bool>* stop)
{
    if (!isNewGeneration() || isSimulation())
        return CDeviceWmxZ::MeasureStatistics(result, timer, stop);
    setMethod("CDeviceVisa::MeasureStatistics()");
    if (!result)
        return false;
    if (!m_visa.isOpen())
        return traceIoError(tr("Sensor is not connected."));
    QString reply;
    bool ok = m_visa.query(QStringLiteral("SENS:STAT:SCALE:X:POIN?"), &reply, true);
    const int points = ok ? reply.trimmed().toInt() : 0;
    if (points > kMaxStatisticsPoints)
        return traceIoError(tr("Buffer not large enough for statistics data."));
    double range = 0;
    double refLevel = 0;
    ok = ok && m_visa.query(QStringLiteral("SENS:STAT:SCALE:X:RANG?"), &reply, true);
    range = reply.trimmed().toDouble();
    ok = ok && m_visa.query(QStringLiteral("SENS:STAT:SCALE:X:RLEV?"), &reply, true);
    refLevel = reply.trimmed().toDouble();
    ok = ok && m_visa.write(QStringLiteral("INIT:IMM"), true);
    int received = 0;
    QList<double> values;
    if (ok) {
        const WaitEnd end = waitPolling(measurementWaitMs(), 50000, stop, [&](bool* complete) {
            if (!m_visa.query(QStringLiteral("STAT:OPER:COND?"), &reply, true))
                return false;
            bool isInt = false;
            *complete = reply.trimmed().toInt(&isInt) == 0 && isInt;
            return true;
        });
        if (end == WaitStopped) {
            m_visa.write(QStringLiteral("ABOR"), true);
            return false;
        }
        const bool complete = end == WaitComplete;
        if (!complete && m_visa.write(QStringLiteral("ABOR"))) {
            return traceIoError(tr("Statistics measurement did not complete in time and was aborted."));
        }
        if (complete) {
            result->overload = false;
            ok = m_visa.query(QStringLiteral("FETCH?"), &reply, true);
            if (ok)
                values = parseStatisticsValues(reply, kMaxStatisticsPoints, &received);
        }
    }
    bool overload = false;
    QString status;
    if (!readStaticError(&overload, &status))
        return traceIoError(tr("Cannot read static instrument errors."));
    result->overload = overload;
    result->status = status;
    if (received != points || points <= 0) {
        // The message keeps its printf markers; fill them in order.
        QString message = tr("Requested %d points but received %d.");
        for (int n : {points, received}) {
            const int at = message.indexOf(QLatin1String("%d"));
            if (at >= 0)
                message.replace(at, 2, QString::number(n));
        }
        return traceIoError(message);
    }
    result->meanPower = 0;
    fillStatisticsResult(result, points, refLevel, range, [&values](int i) { return values.value(i); });
    result->timestamp = timer ? timer->elapsedSeconds() : 0;
    return true;
}
