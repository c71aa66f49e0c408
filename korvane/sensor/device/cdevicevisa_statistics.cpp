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
    setFunction(QStringLiteral("(Parameter Check)"));
    if (!checkStatisticsSettings(s, true))
        return false;
    if (isSimulation())
        return CDeviceWmxZ::SetupStatistics(s);
    if (!m_visa.isOpen())
        return traceIoError(tr("Sensor is not connected."));
    int averaging = 1;
    double time = 0;
    if (!statisticsAveraging(s.sampleCount, &averaging, &time))
        return traceIoError(tr("Invalid number of statistic points."));
    const int mode = s.function == 3 ? 5 : s.function == 2 ? 4 : 3;
    bool ok = true;
    auto send = [this, &ok](const QString& command) {
        if (ok)
            ok = m_visa.write(command);
    };
    if (m_modeCode != mode) {
        send(s.function == 3   ? QStringLiteral("SENS:FUNC \"XPOW:PDF\"")
             : s.function == 2 ? QStringLiteral("SENS:FUNC \"XPOW:CDF\"")
                               : QStringLiteral("SENS:FUNC \"XPOW:CCDF\""));
        send(QStringLiteral("INIT:CONT OFF"));
        send(QStringLiteral("SENS:POW:AVG:BUFF:STAT OFF"));
        send(QStringLiteral("SENS:TRAC:AVER:TCON MOV"));
    }
    sendCorrections(s, send);
    send(QStringLiteral("SENS:BWID:VID FULL"));
    send(QStringLiteral("SENS:STAT:SCALE:X:RLEV %1").arg(scpiNumber(s.referenceLevel)));
    send(QStringLiteral("SENS:STAT:SCALE:X:RANG %1").arg(scpiNumber(s.range)));
    send(QStringLiteral("SENS:STAT:SCALE:X:POIN %1").arg(500));
    send(QStringLiteral("SENS:STAT:TIME %1").arg(scpiNumber(time)));
    if (averaging > 1) {
        send(QStringLiteral("SENS:TRAC:AVER:COUN %1").arg(averaging));
        send(QStringLiteral("SENS:TRAC:AVER:STAT ON"));
    } else {
        send(QStringLiteral("SENS:TRAC:AVER:STAT OFF"));
    }
    send(QStringLiteral("SENS:AVER:RES"));
    send(QStringLiteral("STAT:OPER:MEAS:NTR 2"));
    send(QStringLiteral("STAT:OPER:MEAS:PTR 0"));
    send(QStringLiteral("STAT:OPER:TRIG:NTR 2"));
    send(QStringLiteral("STAT:OPER:TRIG:PTR 0"));
    if (ok && m_visa.checkErrorQueue()) {
        updateLimits();
        m_modeCode = mode;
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
        CPrecisionTimer watch;
        const int limit = measurementWaitMs();
        bool complete = false;
        while (waitElapsedMs(watch) < limit) {
            pause(50000);
            if (stop && stop->load()) {
                m_visa.write(QStringLiteral("ABOR"), true);
                return false;
            }
            if (!m_visa.query(QStringLiteral("STAT:OPER:COND?"), &reply, true))
                break;
            bool isInt = false;
            if (reply.trimmed().toInt(&isInt) == 0 && isInt) {
                complete = true;
                break;
            }
        }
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
    result->powerLevels.clear();
    result->yValues.clear();
    for (int i = 0; i < points; ++i) {
        result->powerLevels.append(points > 1 ? refLevel + i * range / (points - 1) : refLevel);
        double v = values.value(i);
        if (m_modeCode == 3 || m_modeCode == 4) {
            v = std::max(v, 0.0) * 100.0;
            if (m_modeCode == 4)
                v = 100.0 - v;
        }
        result->yValues.append(v);
    }
    result->timestamp = timer ? timer->elapsedSeconds() : 0;
    return true;
}
