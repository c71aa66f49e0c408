// Trace mode of the SCPI path: setup, acquisition with the multi-block data
// answer and the pulse values, and abort.
#include "sensor/device/cdevicevisa.h"

#include "sensor/device/traceextracommands.h"

#include "foundation/tracer.h"

#include <cstring>
#include <vector>

namespace {

constexpr int kMaxTracePoints = 8192;
constexpr int kOneBlockMaxBytes = 97608;
constexpr int kThreeBlockMaxBytes = 98364;

} // namespace

bool CDeviceVisa::SetupTrace(const CTraceSettings& s, const CSQMSettings* sqm)
{
    m_traceOption = false;
    if (!isNewGeneration() && !s.ota)
        return CDeviceWmxZ::SetupTrace(s);
    setMethod("CDeviceVisa::SetupTrace()");
    double accepted = 0;
    bool done = false;
    const bool configure = beginTraceSetup(s, false, &accepted, &done);
    if (configure || done)
        m_traceOption = s.ota;
    if (!configure)
        return done;
    if (!isConnected())
        return traceIoError(tr("Sensor is not connected."));
    std::function<bool()> sqmStep;
    if (sqm && isSQMSensor())
        sqmStep = [this, sqm] { return applySQMSettings(*sqm, true); };
    if (runScpiSteps(traceCorrectionSteps(s, sqmStep))
        && runScpiSteps(traceSetupSteps(s, triggerLevelWatt(s.triggerLevel), accepted, bool(sqmStep)))) {
        updateLimits();
        m_modeCode = ModeTrace;
        return true;
    }
    return traceIoError(tr("Error configuring trace measurement."));
}

int CDeviceVisa::MeasureTrace(CTraceResult& result, const std::atomic<bool>* stop,
                              const std::atomic<bool>* settingsChanged, const CPrecisionTimer& timer,
                              CSQMStatus* sqmStatus)
{
    if (!isNewGeneration() || isSimulation())
        return CDeviceWmxZ::MeasureTrace(result, stop, settingsChanged, timer);
    setMethod("CDeviceVisa::MeasureTrace()");
    if (m_tracePointCount > kMaxTracePoints) {
        traceIoError(tr("Trace length exceeds maximum limit."));
        return 1;
    }
    const qint64 startMs = qint64(timer.elapsedSeconds() * 1000.0);
    result.durationMs = qint32(startMs);
    if (!isConnected())
        return 1;
    QString reply;

    if (!m_measurementArmed) {
        result.startTime = QDateTime::currentDateTime();
        if (!startScpiMeasurement(true))
            return 1;
        m_measurementArmed = true;
        pause(50000);
    }
    const WaitEnd end = waitForTrace(
        20000, stop, settingsChanged,
        [&](bool* complete) {
            if (!m_visa.query(QStringLiteral("STAT:OPER:MEAS:EVEN?"), &reply, true))
                return false;
            bool number = false;
            const int event = reply.trimmed().toInt(&number, 10);
            *complete = !number || (event & 2) != 0;
            return m_visa.query(QStringLiteral("STAT:OPER:TRIG:EVEN?"), &reply, true);
        },
        [this] {
            if (!m_visa.write(QStringLiteral("TRIG:IMM"), true))
                return false;
            pause(50000);
            return true;
        });
    if (end == WaitFailed)
        return 1;
    if (end == WaitTimedOut)
        return 3;
    if (end == WaitStopped) {
        if (!m_visa.write(QStringLiteral("ABOR"), true))
            return 1;
        m_measurementArmed = false;
        return 4;
    }

    const int n = m_tracePointCount;
    double minPower = 0, maxPower = 0;
    QByteArray payload;
    int count = 0;
    result.overload = false;
    if (!m_traceOption && !isTraceAuxSupported()) {
        if (!m_visa.write(QStringLiteral("SENS:TRAC:DATA?"), true)
            || !m_visa.readBinaryBlock(&payload, kOneBlockMaxBytes, true) || payload.isEmpty())
            return 1;
        std::vector<double> average(kMaxTracePoints);
        if (parseTraceBlocks(payload, average.data(), nullptr, nullptr, &count) != 0)
            return 1;
        if (count != n) {
            traceIoError(tr("Returned data length disagrees with expected data length."));
            return 1;
        }
        m_traceHistory.addTrace(CTraceData(count, average.data()));
        m_traceHistory.getRunningMean().toArrays(count, result.values0, nullptr, nullptr);
        std::memcpy(result.values1, result.values0, sizeof(double) * size_t(count));
        std::memcpy(result.values2, result.values0, sizeof(double) * size_t(count));
        getPowerRange(&minPower, &maxPower);
        result.displayFloor = minPower - 10;
    } else {
        if (!m_visa.write(QStringLiteral("SENS:TRAC:DATA?"), true)
            || !m_visa.readBinaryBlock(&payload, kThreeBlockMaxBytes, true) || payload.isEmpty())
            return 1;
        std::vector<double> a(kMaxTracePoints), b(kMaxTracePoints), c(kMaxTracePoints);
        if (parseTraceBlocks(payload, a.data(), b.data(), c.data(), &count) != 0)
            return 1;
        if (count != n) {
            traceIoError(tr("Returned data length disagrees with expected data length."));
            return 1;
        }
        if (m_traceOption) {
            m_traceHistory.addTrace(CTraceData(count, a.data(), b.data(), c.data()));
            m_traceHistory.getRunningMean().toArrays(count, result.values0, result.values1, result.values2);
        } else {
            m_traceHistory.addTrace(CTraceData(count, a.data(), b.data()));
            m_traceHistory.getRunningMean().toArrays(count, result.values0, nullptr, nullptr);
            m_traceHistory.getMaxHold().toArrays(count, nullptr, result.values1, nullptr);
            std::memcpy(result.values2, c.data(), sizeof(double) * size_t(count));
        }
        getPowerRange(&minPower, &maxPower);
        result.displayFloor = minPower - 10;
        if (!m_traceOption && isPulseAnalysisSupported()) {
            result.pulseValid = m_tracePulseActive;
            if (m_tracePulseActive) {
                static const char* const queries[] = {
                    "SENS:TRAC:MEAS:PULS:DCYC?",     "SENS:TRAC:MEAS:PULS:DUR?",      "SENS:TRAC:MEAS:PULS:PER?",
                    "SENS:TRAC:MEAS:TRAN:POS:DUR?",  "SENS:TRAC:MEAS:TRAN:POS:OCC?",  "SENS:TRAC:MEAS:TRAN:POS:OVER?",
                    "SENS:TRAC:MEAS:TRAN:NEG:DUR?",  "SENS:TRAC:MEAS:TRAN:NEG:OCC?",  "SENS:TRAC:MEAS:TRAN:NEG:OVER?",
                    "SENS:TRAC:MEAS:POW:AVG?",       "SENS:TRAC:MEAS:POW:MIN?",       "SENS:TRAC:MEAS:POW:MAX?",
                    "SENS:TRAC:MEAS:POW:PULS:TOP?",  "SENS:TRAC:MEAS:POW:PULS:BASE?", "SENS:TRAC:MEAS:POW:LREF?",
                    "SENS:TRAC:MEAS:POW:HREF?",      "SENS:TRAC:MEAS:POW:REF?"};
                double* const fields[] = {&result.dutyCycle,     &result.pulseDuration,  &result.pulsePeriod,
                                          &result.riseDuration,  &result.riseOccurrence, &result.riseOvershoot,
                                          &result.fallDuration,  &result.fallOccurrence, &result.fallOvershoot,
                                          &result.powerAverage,  &result.powerMin,       &result.powerMax,
                                          &result.pulseTop,      &result.pulseBase,      &result.lowRefPower,
                                          &result.highRefPower,  &result.refPower};
                static_assert(sizeof queries / sizeof queries[0] == sizeof fields / sizeof fields[0],
                              "one field per pulse query");
                for (size_t i = 0; i < sizeof queries / sizeof queries[0]; ++i) {
                    if (!m_visa.query(QLatin1String(queries[i]), &reply, true))
                        return 1;
                    *fields[i] = reply.trimmed().toDouble();
                }
                result.equivalentSamplingAuto = false;
                if (!m_visa.query(QStringLiteral("SENS:TRAC:MEAS:TRANS:ESAM:AUTO?"), &reply, true))
                    return 1;
                result.equivalentSamplingAuto = reply.trimmed().toInt() != 0;
                if (!m_visa.query(QStringLiteral("SENS:TRAC:MEAS:TRANS:SPER?"), &reply, true))
                    return 1;
                result.samplePeriod = reply.trimmed().toDouble();
            }
        }
    }
    if (sqmStatus && isSQMSensor() && !readSQMStatus(sqmStatus))
        return 1;
    if (!m_visa.query(QStringLiteral("SYST:SERR?"), &reply, true))
        return 1;
    result.status = reply.contains(QLatin1String("no error"), Qt::CaseInsensitive) ? QString() : reply;

    m_measurementArmed = false;
    if (!m_visa.query(QStringLiteral("SYST:SERR?"), &reply, true))
        return 1;
    result.overload = reply.contains(QLatin1String("overload"), Qt::CaseInsensitive);
    finishTraceResult(result, startMs, timer);
    return 0;
}

int CDeviceVisa::AbortTrace()
{
    if (!isNewGeneration())
        return CDeviceWmxZ::AbortTrace();
    setMethod("CDeviceVisa::AbortTrace()");
    if (!m_visa.write(QStringLiteral("ABOR")))
        return 1;
    m_measurementArmed = false;
    return 0;
}
