// Trace mode of the legacy path: the checks both paths share, the setup and
// acquisition through the vkwmxz adapter, and the simulated pulse trace.
#include "sensor/device/cdevicewmxz.h"

#include "sensor/device/traceextracommands.h"
#include "sensor/legacy/vkwmxz.h"

#include "foundation/cnoisegenerator.h"
#include "foundation/sensorlimit.h"
#include "foundation/tracer.h"

#include <QRandomGenerator>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace {

constexpr int kMaxTracePoints = 8192;
constexpr int kLegacyFilterLimit = 32;
constexpr int32_t kNotSupported = int32_t(0xBFFC09F8u);
constexpr int32_t kQueueOverload = 51;
constexpr int32_t kQueueDataLength = int32_t(0xD0000040u);

double voltageToPowerPercent(double p)
{
    // Squared first: whole percentages stay whole (20 % of the voltage is
    // 4 % of the power, not 4.000000000000001), and go out as they are.
    return p * p / 100.0;
}

// Indexes of the simulated trace; offsets far outside the trace must not
// overflow the conversion.
int toIndex(double v)
{
    if (!(v > -1e9))
        return -1000000000;
    if (v > 1e9)
        return 1000000000;
    return int(v);
}

// One generator for every simulating device; the lock keeps concurrent
// simulations from tearing its state.
std::mutex g_noiseMutex;
CNoiseGenerator* g_noise = nullptr;

double nextNoiseSample()
{
    std::lock_guard<std::mutex> lock(g_noiseMutex);
    if (!g_noise)
        g_noise = new CNoiseGenerator;
    return g_noise->nextSample();
}

QString latin1(const char* text, size_t size)
{
    return QString::fromLatin1(text, int(strnlen(text, size)));
}

} // namespace

void CDeviceWmxZ::restartSimulatedNoise()
{
    std::lock_guard<std::mutex> lock(g_noiseMutex);
    delete g_noise;
    g_noise = nullptr;
}

bool CDeviceWmxZ::checkTraceSettings(const CTraceSettings& s, bool scpi, double* acceptedOffset)
{
    const double shortest = getMinTraceTime();
    const double earliest = getMinTraceOffset(s.points, s.traceTime);
    const bool dropout = isTraceDropoutSupported();
    const SensorLimits range = limits();
    if (!isWithinLimits(s.frequency, range.minFreq, range.maxFreq))
        return Tracer::traceError(
            tr("Frequency out of range (MIN=%1 Hz, MAX=%2 Hz).").arg(range.minFreq).arg(range.maxFreq));
    if (!isWithinLimits(s.offset, -200, 200))
        return Tracer::traceError(tr("Offset out of range (RANGE=-200...+200, SET=%1).").arg(s.offset));
    if (!isWithinLimits(s.traceTime, shortest, kLongestTraceTime))
        return Tracer::traceError(tr("Trace time out of range (MIN=%1, MAX=%2, SET=%3).")
                                      .arg(shortest)
                                      .arg(kLongestTraceTime)
                                      .arg(s.traceTime));
    *acceptedOffset = s.traceOffset;
    if (std::isnan(s.traceOffset) || isBelowLimit(s.traceOffset, earliest)) {
        Tracer::traceError((scpi ? tr("Trace delay is out of range (MIN=%1,SET=%2).")
                                 : tr("Trace delay out of range (MIN=%1,SET=%2)."))
                               .arg(earliest)
                               .arg(s.traceOffset));
        if (!(std::fabs(s.traceOffset - earliest) / std::fabs(s.traceOffset) < 1e-4))
            return false;
        Tracer::traceError(tr("...Correcting to minimum value because this seems to be a rounding problem."));
        *acceptedOffset = earliest;
    }
    if (!isWithinLimits(s.triggerDelay, -0.005, 1))
        return Tracer::traceError(tr("Trigger Offset (MIN=%1,SET=%2).").arg(-0.005).arg(s.triggerDelay));
    if (!isWithinLimits(s.triggerHoldoff, 0, 1))
        return Tracer::traceError(tr("Holdoff time out of range (MAX=%1, SET=%2).").arg(1).arg(s.triggerHoldoff));
    if (dropout && !isWithinLimits(s.triggerDropout, 0, 1))
        return Tracer::traceError(tr("Dropout time out of range (MAX=%1, SET=%2).").arg(1).arg(s.triggerDropout));
    if (s.averageCount > 65536)
        return Tracer::traceError(
            tr("Average filter count out of range (MAX=%1, SET=%2).").arg(65536).arg(s.averageCount));
    if (s.points < 1 || s.points > kMaxTracePoints)
        return Tracer::traceError(
            tr("Video trace length out of range (MAX=%1, SET=%2).").arg(kMaxTracePoints).arg(s.points));
    return true;
}

void CDeviceWmxZ::storeTraceState(const CTraceSettings& s, double acceptedOffset, bool legacy)
{
    const int average = s.averageCount == 0 ? 1 : s.averageCount;
    m_workingFrequency = s.frequency;
    m_workingOffset = s.offset;
    m_tracePulseRequested = s.pulseAnalysis;
    m_traceTime = s.traceTime;
    m_traceOffsetAccepted = acceptedOffset;
    m_traceTriggerLevel = s.triggerLevel;
    m_traceTriggerDelay = s.triggerDelay;
    m_traceAverageCount = average;
    m_traceDurationRef = s.referencesInVoltage ? voltageToPowerPercent(s.durationReference) : s.durationReference;
    m_traceLowRef = s.referencesInVoltage ? voltageToPowerPercent(s.lowReference) : s.lowReference;
    m_traceHighRef = s.referencesInVoltage ? voltageToPowerPercent(s.highReference) : s.highReference;
    m_tracePointCount = s.points;
    m_autoTrigger = s.triggerMode == 1;
    if (legacy) {
        // Averaging above the sensor's filter continues in the history.
        m_traceSensorAverage = s.averageCount == 0 ? 1 : qMin(s.averageCount, kLegacyFilterLimit);
        m_traceHistory.setCapacity(qMax(1, average / m_traceSensorAverage));
    } else {
        m_traceSensorAverage = average;
        m_traceHistory.setCapacity(1);
    }
    m_traceHistory.clear();
}

bool CDeviceWmxZ::SetupTrace(const CTraceSettings& s)
{
    setMethod("CDeviceWmxZ::SetupTrace()");
    m_reportDataLengthErrors = true;
    setFunction(QStringLiteral("(Parameter Check)"));
    double accepted = 0;
    if (!checkTraceSettings(s, false, &accepted))
        return false;
    storeTraceState(s, accepted, true);
    Tracer::traceDebug(tr("Configuring sensor filter length to %1.").arg(m_traceSensorAverage));
    Tracer::traceDebug(tr("Configuring software trace buffer length to %1.").arg(m_traceHistory.getCapacity()));

    if (isSimulation()) {
        m_modeCode = ModeTrace;
        setFunction(QStringLiteral("simulation()"));
        pause(200000);
        return true;
    }
    if (!isConnected())
        return false;

    const int32_t ses = m_session;
    int r = 0;
    auto call = [&r](int result) {
        r = result;
        return r == 0;
    };
    // Each call's name goes to the function text before the call runs.
#define KVN_CALL(fn, ...) (setFunction(QStringLiteral(#fn "()")), call(fn(__VA_ARGS__)))
    const bool pulseSupported = isPulseAnalysisSupported();
    do {
        if (m_measurementArmed) {
            if (!KVN_CALL(vkwmxz_chan_abort, ses, 1))
                break;
            m_measurementArmed = false;
        }
        if (m_modeCode != ModeTrace && !KVN_CALL(vkwmxz_chan_mode, ses, 1, VKWMXZ_SENSOR_MODE_SCOPE))
            break;
        if (pulseSupported) {
            KVN_CALL(vkwmxz_scope_meas_setMeasEnabled, ses, 1, VkwmxzBool(0));
            if (r == kNotSupported)
                r = 0;
            if (r != 0)
                break;
            m_tracePulseActive = false;
        }
        if (!KVN_CALL(vkwmxz_chan_setCorrectionFrequency, ses, 1, s.frequency)
            || !KVN_CALL(vkwmxz_corr_setOffset, ses, 1, s.offset))
            break;
        KVN_CALL(vkwmxz_corr_setOffsetEnabled, ses, 1, VkwmxzBool(std::fabs(s.offset) > 1e-12));
        r = 0;
        if (!KVN_CALL(vkwmxz_chan_configureSourceGammaCorr, ses, 1, VkwmxzBool(s.gammaEnabled), s.gammaMagnitude,
                      s.gammaPhase)
            || !KVN_CALL(vkwmxz_corr_setSParamDeviceEnabled, ses, 1, VkwmxzBool(s.sParaEnabled)))
            break;
        if (s.sParaEnabled) {
            KVN_CALL(vkwmxz_corr_setSParamDevice, ses, 1, s.sParaDevice);
            r = 0;
        }
        const int bandwidth = getVideoBandwidth();
        if (bandwidth != -1 && !KVN_CALL(vkwmxz_bandwidth_setBw, ses, 1, bandwidth))
            break;
        double level = s.triggerLevel, current = 0, lower = 0, upper = 0;
        if (getTriggerLimit(&current, &lower, &upper))
            level = qMax(lower, qMin(s.triggerLevel, upper));
        setMethod("CDeviceWmxZ::SetupTrace()");
        if (!KVN_CALL(vkwmxz_scope_setPoints, ses, 1, s.points) || !KVN_CALL(vkwmxz_scope_setOffsetTime, ses, 1, 0.0)
            || !KVN_CALL(vkwmxz_scope_setTime, ses, 1, s.traceTime)
            || !KVN_CALL(vkwmxz_scope_setOffsetTime, ses, 1, accepted))
            break;
        if (isTraceAuxSupported() && !KVN_CALL(vkwmxz_chan_setAuxiliary, ses, 1, VKWMXZ_AUX_RNDMAX))
            break;
        int source = 4;
        if (s.triggerMode == 4 && s.triggerSource >= 0 && s.triggerSource <= 3)
            source = 3;
        else if (s.triggerMode >= 1 && s.triggerMode <= 3 && s.triggerSource >= 1 && s.triggerSource <= 3)
            source = 1;
        if (!KVN_CALL(vkwmxz_trigger_setSource, ses, 1, source)
            || !KVN_CALL(vkwmxz_trigger_setSlope, ses, 1, s.triggerSlope != 0 ? 0 : 1)
            || !KVN_CALL(vkwmxz_trigger_setCount, ses, 1, 1) || !KVN_CALL(vkwmxz_trigger_setDelay, ses, 1, s.triggerDelay))
            break;
        KVN_CALL(vkwmxz_trigger_setDropoutTime, ses, 1, s.triggerDropout);
        if (r == kNotSupported)
            r = 0;
        if (r != 0)
            break;
        if (!KVN_CALL(vkwmxz_trigger_setHoldoff, ses, 1, s.triggerHoldoff)
            || !KVN_CALL(vkwmxz_trigger_setHysteresis, ses, 1, s.triggerHysteresis)
            || !KVN_CALL(vkwmxz_trigger_setLevel, ses, 1, dbmToWatt(level))
            || !KVN_CALL(vkwmxz_trigger_setAutoTriggerEnabled, ses, 1, VkwmxzBool(0)))
            break;
        const int filter = m_traceSensorAverage;
        if (!KVN_CALL(vkwmxz_scope_setAverageCount, ses, 1, filter)
            || !KVN_CALL(vkwmxz_scope_setAverageEnabled, ses, 1, VkwmxzBool(filter > 1))
            || !KVN_CALL(vkwmxz_scope_setAverageTerminalControl, ses, 1, VKWMXZ_TERMINAL_CONTROL_MOVING)
            || !KVN_CALL(vkwmxz_avg_reset, ses, 1))
            break;
        const bool realtime = filter <= 1 || s.triggerMode == 4;
        KVN_CALL(vkwmxz_scope_setRealtimeEnabled, ses, 1, VkwmxzBool(realtime));
        KVN_CALL(vkwmxz_scope_setEquivalentSampling, ses, 1, VkwmxzBool(!realtime));
        r = 0;
        if (pulseSupported) {
            KVN_CALL(vkwmxz_scope_meas_setMeasEnabled, ses, 1, VkwmxzBool(s.pulseAnalysis));
            const bool refused = r == kNotSupported;
            if (refused)
                r = 0;
            if (r != 0)
                break;
            m_tracePulseActive = s.pulseAnalysis && !refused;
        }
        if (m_tracePulseActive) {
            static const int algorithms[] = {0, 1, 3};
            if (s.pulseAlgorithm >= 0 && s.pulseAlgorithm <= 2
                && !KVN_CALL(vkwmxz_scope_meas_setMeasAlgorithm, ses, 1, algorithms[s.pulseAlgorithm]))
                break;
            if (!KVN_CALL(vkwmxz_scope_meas_setLevelThresholds, ses, 1, m_traceDurationRef, m_traceLowRef,
                          m_traceHighRef))
                break;
            if (!m_z81AtMost132) {
                if (!KVN_CALL(vkwmxz_scope_meas_setOffsetTime, ses, 1, accepted)
                    || !KVN_CALL(vkwmxz_scope_meas_setTime, ses, 1, s.traceTime))
                    break;
            } else if (!KVN_CALL(vkwmxz_scope_meas_setOffsetTime, ses, 1, 0.0)) {
                break;
            }
            KVN_CALL(vkwmxz_scope_meas_setEquivalentSampling, ses, 1, VkwmxzBool(s.equivalentSampling));
            r = 0;
        }
        for (const auto& command : splitTraceExtraCommands(s.extraCommands)) {
            const QByteArray header = command.first.toLatin1();
            const QByteArray argument = command.second.toLatin1();
            setFunction(QStringLiteral("vkwmxz_WriteCustomCommand( '%1 <%2>' )").arg(command.first, command.second));
            r = vkwmxz_WriteCustomCommand(ses, 1, header.constData(), argument.constData());
            if (r != 0)
                break;
        }
    } while (false);
#undef KVN_CALL
    updateLimits();
    if (r == 0) {
        m_modeCode = ModeTrace;
        return true;
    }
    return driverFailed(r, tr(" Error configuring trace measurement."));
}

void CDeviceWmxZ::finishTraceResult(CTraceResult& result, qint64 startMs, const CPrecisionTimer& timer) const
{
    result.points = m_tracePointCount;
    result.timestamp = timer.elapsedSeconds();
    result.durationMs = qint32(qint64(result.timestamp * 1000.0) - startMs);
}

int CDeviceWmxZ::MeasureTrace(CTraceResult& result, const std::atomic<bool>* stop,
                              const std::atomic<bool>* settingsChanged, const CPrecisionTimer& timer)
{
    setMethod("CDeviceWmxZ::MeasureTrace()");
    setFunction(QStringLiteral("---"));
    if (m_tracePointCount > kMaxTracePoints) {
        traceIoError(tr("Trace length exceeds max. limit."));
        return 1;
    }
    const qint64 startMs = qint64(timer.elapsedSeconds() * 1000.0);
    result.durationMs = qint32(startMs);
    if (isSimulation())
        return simulateTrace(result, startMs, timer);
    if (!isConnected())
        return 1;

    const int32_t ses = m_session;
    const int n = m_tracePointCount;
    auto stopRequested = [stop] { return stop && stop->load(); };
    auto changed = [settingsChanged] { return settingsChanged && settingsChanged->load(); };
    int r = 0;
    if (!m_measurementArmed) {
        result.startTime = QDateTime::currentDateTime();
        setFunction(QStringLiteral("vkwmxz_chan_initiate()"));
        if ((r = vkwmxz_chan_initiate(ses, 1)) != 0)
            return finishLegacyTrace(result, r, 0, startMs, timer);
        m_measurementArmed = true;
    }
    CPrecisionTimer wait;
    wait.restart();
    bool stopNow = stopRequested();
    while (!stopNow) {
        if (changed()) {
            stopNow = true;
            break;
        }
        pause(100000);
        VkwmxzBool complete = 0;
        setFunction(QStringLiteral("vkwmxz_chan_isMeasurementComplete()"));
        if ((r = vkwmxz_chan_isMeasurementComplete(ses, 1, &complete)) != 0)
            return finishLegacyTrace(result, r, 0, startMs, timer);
        if (complete)
            break;
        const qint64 waited = scaledElapsedMs(wait);
        if (waited >= qint64(m_measTimeout) * 1000)
            return 3;
        if (waited >= 1000 && m_autoTrigger) {
            setFunction(QStringLiteral("vkwmxz_trigger_immediate()"));
            if ((r = vkwmxz_trigger_immediate(ses, 1)) != 0)
                return finishLegacyTrace(result, r, 0, startMs, timer);
        }
        stopNow = stopRequested();
    }
    if (stopNow) {
        setFunction(QStringLiteral("vkwmxz_chan_abort()"));
        if ((r = vkwmxz_chan_abort(ses, 1)) != 0)
            return finishLegacyTrace(result, r, 0, startMs, timer);
        m_measurementArmed = false;
        return 4;
    }

    result.overload = false;
    int32_t delivered = 0;
    double minPower = 0, maxPower = 0;
    if (!isTraceAuxSupported()) {
        setFunction(QStringLiteral("vkwmxz_meass_fetchBufferMeasurement()"));
        if ((r = vkwmxz_meass_fetchBufferMeasurement(ses, 1, n, result.values2, &delivered)) != 0)
            return finishLegacyTrace(result, r, delivered, startMs, timer);
        if (delivered <= 0 || delivered > n)
            return finishLegacyTrace(result, 0, delivered, startMs, timer);
        m_traceHistory.addTrace(CTraceData(delivered, result.values2));
        m_traceHistory.getRunningMean().toArrays(delivered, result.values0, nullptr, nullptr);
        std::memcpy(result.values1, result.values0, sizeof(double) * size_t(delivered));
        std::memcpy(result.values2, result.values0, sizeof(double) * size_t(delivered));
        getPowerRange(&minPower, &maxPower);
        result.displayFloor = minPower;
        return finishLegacyTrace(result, 0, delivered, startMs, timer);
    }

    std::vector<double> average(kMaxTracePoints), maximum(kMaxTracePoints);
    setFunction(QStringLiteral("vkwmxz_meass_fetchBufferMeasurementAux()"));
    if ((r = vkwmxz_meass_fetchBufferMeasurementAux(ses, 1, 0, n, average.data(), result.values2, maximum.data(),
                                                    &delivered)) != 0)
        return finishLegacyTrace(result, r, delivered, startMs, timer);
    if (delivered != n)
        return finishLegacyTrace(result, 0, delivered, startMs, timer);
    m_traceHistory.addTrace(CTraceData(delivered, average.data(), maximum.data()));
    m_traceHistory.getRunningMean().toArrays(delivered, result.values0, nullptr, nullptr);
    m_traceHistory.getMaxHold().toArrays(delivered, nullptr, result.values1, nullptr);
    getPowerRange(&minPower, &maxPower);
    result.displayFloor = minPower;

    if (isPulseAnalysisSupported()) {
        result.pulseValid = m_tracePulseActive;
        if (m_tracePulseActive) {
            double delay = 0;
            auto step = [&](const char* name, int code) {
                setFunction(QLatin1String(name));
                r = code;
                return r == 0;
            };
            if (!step("vkwmxz_trigger_getDelay()", vkwmxz_trigger_getDelay(ses, 1, &delay))
                || !step("vkwmxz_scope_meas_getPulseTimes()",
                         vkwmxz_scope_meas_getPulseTimes(ses, 1, &result.dutyCycle, &result.pulseDuration,
                                                         &result.pulsePeriod))
                || !step("vkwmxz_scope_meas_getPulseTransition()",
                         vkwmxz_scope_meas_getPulseTransition(ses, 1, 0, &result.riseDuration,
                                                              &result.riseOccurrence, &result.riseOvershoot))
                || !step("vkwmxz_scope_meas_getPulseTransition()",
                         vkwmxz_scope_meas_getPulseTransition(ses, 1, 1, &result.fallDuration,
                                                              &result.fallOccurrence, &result.fallOvershoot))
                || !step("vkwmxz_scope_meas_getPulsePower()",
                         vkwmxz_scope_meas_getPulsePower(ses, 1, &result.powerAverage, &result.powerMin,
                                                         &result.powerMax))
                || !step("vkwmxz_scope_meas_getPulseLevels()",
                         vkwmxz_scope_meas_getPulseLevels(ses, 1, &result.pulseTop, &result.pulseBase))
                || !step("vkwmxz_scope_meas_getPulseReferenceLevels()",
                         vkwmxz_scope_meas_getPulseReferenceLevels(ses, 1, &result.lowRefPower,
                                                                   &result.highRefPower, &result.refPower)))
                return finishLegacyTrace(result, r, delivered, startMs, timer);
            result.equivalentSamplingAuto = false;
            VkwmxzBool automatic = 0;
            setFunction(QStringLiteral("vkwmxz_scope_meas_getEquivalentSampling()"));
            if (vkwmxz_scope_meas_getEquivalentSampling(ses, 1, &automatic) == 0)
                result.equivalentSamplingAuto = automatic != 0;
            result.samplePeriod = 0;
            double period = 0;
            setFunction(QStringLiteral("vkwmxz_scope_meas_getSamplePeriod()"));
            if (vkwmxz_scope_meas_getSamplePeriod(ses, 1, &period) == 0)
                result.samplePeriod = period;
            if (m_z81Below121) {
                if (!isNearZero(result.fallOccurrence))
                    result.fallOccurrence -= delay;
                if (!isNearZero(result.riseOccurrence))
                    result.riseOccurrence -= delay;
            }
        }
    }
    return finishLegacyTrace(result, 0, delivered, startMs, timer);
}

int CDeviceWmxZ::finishLegacyTrace(CTraceResult& result, int code, int delivered, qint64 startMs,
                                   const CPrecisionTimer& timer)
{
    m_measurementArmed = false;
    if (code == 0) {
        if (delivered == m_tracePointCount && delivered > 0) {
            finishTraceResult(result, startMs, timer);
            return 0;
        }
    } else {
        int32_t queueCode = 0;
        char text[256] = {};
        vkwmxz_error_query(m_session, &queueCode, text);
        if (queueCode == kQueueOverload) {
            result.overload = true;
            finishTraceResult(result, startMs, timer);
            return 0;
        }
        if (queueCode != kQueueDataLength) {
            char message[256] = {};
            vkwmxz_error_message(m_session, code, message);
            traceIoError(QStringLiteral(" Instrument error detected."));
            traceIoError(tr("vkwmxz return code: '%1'").arg(latin1(message, sizeof message)));
            traceIoError(tr("vkwmxz error queue: '%1'").arg(latin1(text, sizeof text)));
            vkwmxz_chan_abort(m_session, 1);
            return 1;
        }
    }
    if (!m_reportDataLengthErrors)
        return 6;
    traceIoError(QStringLiteral(" Questionable USB data transfer."));
    traceIoError(QStringLiteral(" This problem is caused by incorrectly working hardware. Use different USB port."));
    traceIoError(QStringLiteral(" Further output of this error is suppressed."));
    m_reportDataLengthErrors = false;
    return 5;
}

int CDeviceWmxZ::simulateTrace(CTraceResult& result, qint64 startMs, const CPrecisionTimer& timer)
{
    setFunction(QStringLiteral("[Trace Simulation]"));
    result.startTime = QDateTime::currentDateTime();
    result.displayFloor = -60;
    const double T = m_traceTime;
    const int N = m_tracePointCount;
    if (N < 1 || !(T > 0)) {
        // Without a setup there is no trace geometry to simulate.
        traceIoError(tr("Trace is not set up."));
        return 1;
    }
    const int A = qBound(1, m_traceAverageCount, 4096);
    const double o = m_traceOffsetAccepted;
    const double g = std::pow(10.0, m_workingOffset / 10.0);
    const double pi = 3.14159265358979323846;

    const int nr = toIndex((1e-6 / T) * N);
    const int nt = toIndex((2e-5 / T) * N);
    const int nf = toIndex((3e-6 / T) * N);
    const int no = toIndex((4e-6 / T) * N);
    const int t0 = toIndex(-(o / T) * N);
    const qint64 r = qint64(t0) + nr;
    const qint64 e = r + nt;
    const qint64 f = e + nf;

    std::vector<double> shape(size_t(N), 0.0);
    for (int i = 0; i < N; ++i) {
        double v = 0;
        if (nr > 0 && t0 < i && i <= r)
            v = 0.5 - 0.5 * std::cos(pi * (i - t0) / nr);
        else if (nt > 0 && r < i && i <= e)
            v = 1 + 0.01 * (std::pow(10.0, -double(i - r) / nt) - 1);
        else if (nf > 0 && e < i && i <= f)
            v = 0.99 * (0.5 + 0.5 * std::cos(pi * double(i - e) / nf));
        if (no > 0 && t0 < i && qint64(i) <= qint64(t0) + no)
            v *= 1 + 0.1 * std::sin(4 * pi * (i - t0) / no + pi) * std::exp(-5.0 * (i - t0) / no);
        shape[size_t(i)] = v;
    }
    for (int k = 0; k < A; ++k) {
        const double sign = (k % 2) == 0 ? 1.0 : -1.0;
        for (int i = 0; i < N; ++i) {
            const double z = nextNoiseSample();
            const double v = shape[size_t(i)] * 0.01 * g + (z * 5e-9 + 2e-9) * sign + 3e-9;
            result.values2[i] = v;
            result.values0[i] = k == 0 ? v : result.values0[i] + v;
            if (k == 0 || v > result.values1[i])
                result.values1[i] = v;
        }
    }
    for (int i = 0; i < N; ++i)
        result.values0[i] /= A;
    result.points = N;

    if (m_tracePulseRequested) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double mid = m_traceDurationRef / 100 * 0.01;
        const double low = m_traceLowRef / 100 * 0.01;
        const double high = m_traceHighRef / 100 * 0.01;
        const double* v = result.values0;
        auto rising = [&](double x) {
            qint64 found = -1;
            for (qint64 i = qMin<qint64>(r - 1, N - 2); i >= qint64(t0) + 1 && i >= 0; --i)
                if (v[i] < x && x < v[i + 1])
                    found = i;
            return found;
        };
        auto falling = [&](double x) {
            qint64 found = -1;
            for (qint64 i = qMax<qint64>(e + 1, 0); i <= f - 1 && i <= N - 2; ++i)
                if (v[i] > x && x > v[i + 1])
                    found = i;
            return found;
        };
        auto time = [&](qint64 i) { return i < 0 ? nan : double(i) / N * T; };
        const qint64 riseMid = rising(mid), riseLow = rising(low), riseHigh = rising(high);
        const qint64 fallMid = falling(mid), fallLow = falling(low), fallHigh = falling(high);
        result.dutyCycle = result.pulsePeriod = result.riseOvershoot = result.fallOvershoot = nan;
        result.powerAverage = result.powerMin = nan;
        result.pulseDuration = time(fallMid) - time(riseMid);
        result.riseDuration = time(riseHigh) - time(riseLow);
        result.fallDuration = time(fallLow) - time(fallHigh);
        result.riseOccurrence = o + time(riseMid);
        result.fallOccurrence = o + time(fallMid);
        result.powerMax = *std::max_element(v, v + N);
        result.pulseTop = 0.01;
        double sum = 0;
        int count = 0;
        for (int i = 0; i < N; ++i) {
            if (i < t0 || i >= f) {
                sum += v[i];
                ++count;
            }
        }
        result.pulseBase = count ? sum / count : nan;
        result.lowRefPower = low;
        result.highRefPower = high;
        result.refPower = mid;
        result.equivalentSamplingAuto = false;
        result.pulseValid = true;
    } else {
        result.pulseValid = false;
    }
    pause(90000 + 1000 * QRandomGenerator::global()->bounded(20u));
    result.overload = false;
    finishTraceResult(result, startMs, timer);
    return 0;
}

int CDeviceWmxZ::AbortTrace()
{
    setMethod("CDeviceWmxZ::AbortTrace()");
    setFunction(QStringLiteral("vkwmxz_chan_abort()"));
    if (vkwmxz_chan_abort(m_session, 1) != 0)
        return 1;
    m_measurementArmed = false;
    return 0;
}
