// Timeslot mode over SCPI.
#include "sensor/device/cdevicevisa.h"

#include "foundation/cprecisiontimer.h"
#include "foundation/tracer.h"

#include <QStringList>

namespace {


constexpr int kMaxSlots = 16;

int elapsedMsOf(const CPrecisionTimer* timer)
{
    return timer ? int(timer->elapsedSeconds() * 1000.0) : 0;
}

} // namespace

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

bool CDeviceVisa::SetupTimeslot(CTimeslotSettings s)
{
    if (!isNewGeneration())
        return CDeviceWmxZ::SetupTimeslot(s);
    setMethod("CDeviceVisa::SetupTimeslot()");
    if (!checkTimeslotSettings(s, true, true))
        return false;
    if (s.averageCount == 0)
        s.averageCount = 1;
    m_workingFrequency = s.frequency;
    m_workingOffset = s.offset;
    m_timeslotWorkingValue = s.averageCount;
    if (isSimulation()) {
        m_modeCode = ModeTimeslot;
        pause(200000);
        return true;
    }
    if (!m_visa.isOpen())
        return false;
    bool ok = true;
    auto send = [this, &ok](const QString& command) {
        if (ok)
            ok = m_visa.write(command);
    };
    if (m_modeCode != ModeTimeslot) {
        send(QStringLiteral("SENS:FUNC \"POW:TSL:AVG\""));
        send(QStringLiteral("SENS:POW:AVG:BUFF:STAT OFF"));
        send(QStringLiteral("INIT:CONT OFF"));
        send(QStringLiteral("SENS:AVER:TCON MOV"));
    }
    sendCorrections(s, send);
    const double levelWatt = ok ? triggerLevelWatt(s.triggerLevel) : dbmToWatt(s.triggerLevel);
    send(QStringLiteral("SENS:POW:TSL:AVG:COUN %1").arg(s.slotCount));
    send(QStringLiteral("SENS:POW:TSL:AVG:WIDT %1").arg(scpiNumber(s.slotWidth)));
    send(QStringLiteral("SENS:TIM:EXCL:STAR %1").arg(scpiNumber(s.excludeStart)));
    send(QStringLiteral("SENS:TIM:EXCL:STOP %1").arg(scpiNumber(s.excludeStop)));
    send(QStringLiteral("SENS:AVER:COUN %1").arg(s.averageCount));
    send(QStringLiteral("SENS:AVER:COUN:AUTO OFF"));
    const int code = s.triggerSource;
    send(QStringLiteral("TRIG:SOUR %1")
             .arg(code == 1 ? QStringLiteral("EXT")
                  : (code == 5 || code == 6) ? QStringLiteral("EXT2")
                                             : QStringLiteral("INT")));
    if (code == 5)
        send(QStringLiteral("TRIG:EXT2:IMP LOW"));
    else if (code == 6)
        send(QStringLiteral("TRIG:EXT2:IMP HIGH"));
    send(QStringLiteral("TRIG:SLOP %1").arg(s.triggerSlope == 0 ? QStringLiteral("NEG") : QStringLiteral("POS")));
    send(QStringLiteral("TRIG:COUN %1").arg(1));
    send(QStringLiteral("TRIG:DEL %1").arg(0));
    send(QStringLiteral("TRIG:DTIME %1").arg(scpiNumber(s.triggerDropout)));
    send(QStringLiteral("TRIG:HOLD %1").arg(scpiNumber(s.triggerHoldoff)));
    send(QStringLiteral("TRIG:HYST %1").arg(scpiNumber(s.triggerHysteresis)));
    send(QStringLiteral("TRIG:LEV %1").arg(scpiNumber(levelWatt)));
    send(QStringLiteral("TRIG:ATR:STAT OFF"));
    send(QStringLiteral("SENS:AVER:RES"));
    if (isTraceAuxSupported())
        send(QStringLiteral("SENS:AUX RNDMAX"));
    send(QStringLiteral("STAT:OPER:MEAS:NTR 2"));
    send(QStringLiteral("STAT:OPER:MEAS:PTR 0"));
    send(QStringLiteral("STAT:OPER:TRIG:NTR 2"));
    send(QStringLiteral("STAT:OPER:TRIG:PTR 0"));
    if (ok && m_visa.checkErrorQueue()) {
        updateLimits();
        m_modeCode = ModeTimeslot;
        return true;
    }
    return traceIoError(QStringLiteral("Error configuring timeslot measurement."));
}

int CDeviceVisa::MeasureTimeslot(CTimeslotResult* result, CPrecisionTimer* timer, const std::atomic<bool>* stop)
{
    const int startMs = elapsedMsOf(timer);
    if (!isNewGeneration() || isSimulation())
        return CDeviceWmxZ::MeasureTimeslot(result, timer, stop);
    setMethod("CDeviceVisa::MeasureTimeslot()");
    if (!result || !m_visa.isOpen())
        return 1;
    auto stamp = [&] {
        result->timestamp = timer ? timer->elapsedSeconds() : 0;
        result->elapsedMs = elapsedMsOf(timer) - startMs;
    };
    auto failed = [&] {
        stamp();
        traceIoError(tr("Timeslot measurement failed."));
        return 1;
    };
    QString reply;
    if (!m_visa.query(QStringLiteral("SENS:POW:TSL:AVG:COUN?"), &reply, true))
        return failed();
    const int count = int(reply.trimmed().toDouble());
    if (count > kMaxSlots || count < 0) {
        traceIoError(tr("Invalid number of time slots."));
        return 1;
    }
    result->slotCount = count;
    result->averages.clear();
    result->peaks.clear();
    for (int i = 0; i < count; ++i) {
        result->averages.append(0.0);
        result->peaks.append(0.0);
    }
    if (!m_visa.query(QStringLiteral("STAT:OPER:MEAS:EVEN?"), &reply, true)
        || !m_visa.query(QStringLiteral("STAT:OPER:TRIG:EVEN?"), &reply, true)
        || !m_visa.write(QStringLiteral("INIT:IMM"), true))
        return failed();
    CPrecisionTimer watch;
    const int limit = measurementWaitMs();
    bool complete = false;
    bool stopped = false;
    while (waitElapsedMs(watch) < limit) {
        pause(50000);
        // A stop must not wait out a time-out of up to two minutes.
        if (stop && stop->load()) {
            stopped = true;
            break;
        }
        QString trigger;
        if (!isMeasEventSet(&complete) || !m_visa.query(QStringLiteral("STAT:OPER:TRIG:EVEN?"), &trigger, true)) {
            complete = false;
            break;
        }
        if (complete)
            break;
    }
    if (!complete) {
        if (!m_visa.write(QStringLiteral("ABOR")))
            return failed();
        stamp();
        return stopped ? 4 : 3;
    }
    const bool aux = isTraceAuxSupported();
    if (!m_visa.query(QStringLiteral("FETCH?"), &reply, true))
        return failed();
    int received = 0;
    QList<double> averages;
    QList<double> peaks;
    if (!parseTimeslotValues(reply, count, aux, &averages, &peaks, &received)) {
        traceIoError(tr("Invalid return data length. Expected %1 values. Received %2 values.")
                               .arg(count)
                               .arg(received));
        return failed();
    }
    result->averages = averages;
    result->peaks = peaks;
    if (!readStaticError(&result->overload, &result->status))
        return failed();
    stamp();
    return 0;
}
