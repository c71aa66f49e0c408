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

bool CDeviceVisa::SetupTimeslot(CTimeslotSettings s)
{
    if (!isNewGeneration())
        return CDeviceWmxZ::SetupTimeslot(s);
    setMethod("CDeviceVisa::SetupTimeslot()");
    bool done = false;
    if (!beginTimeslotSetup(&s, false, &done))
        return done;
    if (!m_visa.isOpen())
        return false;
    bool ok = runScpiSteps(timeslotCorrectionSteps(s));
    const double levelWatt = ok ? triggerLevelWatt(s.triggerLevel) : dbmToWatt(s.triggerLevel);
    if (ok && runScpiSteps(timeslotSetupSteps(s, levelWatt))) {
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
    auto stamp = [&] { stampTimeslot(result, timer, startMs); };
    auto failed = [&] {
        stamp();
        traceIoError(tr("Timeslot measurement failed."));
        return 1;
    };
    QString reply;
    if (!m_visa.query(QStringLiteral("SENS:POW:TSL:AVG:COUN?"), &reply, true))
        return failed();
    const int count = int(reply.trimmed().toDouble());
    if (count > kMaxTimeslots || count < 0) {
        traceIoError(tr("Invalid number of time slots."));
        return 1;
    }
    clearTimeslots(result, count);
    if (!startScpiMeasurement(true))
        return failed();
    const WaitEnd end = waitPolling(measurementWaitMs(), 50000, stop, [this](bool* complete) {
        QString trigger;
        return isMeasEventSet(complete) && m_visa.query(QStringLiteral("STAT:OPER:TRIG:EVEN?"), &trigger, true);
    });
    if (end != WaitComplete) {
        if (!m_visa.write(QStringLiteral("ABOR")))
            return failed();
        stamp();
        return end == WaitStopped ? 4 : 3;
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
