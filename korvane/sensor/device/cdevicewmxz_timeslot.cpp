// Timeslot mode: checks, the legacy path and the simulation.
#include "sensor/device/cdevicewmxz.h"

#include "sensor/legacy/vkwmxz.h"

#include "foundation/cnoisegenerator.h"
#include "foundation/cprecisiontimer.h"
#include "foundation/sensorlimit.h"
#include "foundation/tracer.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace {

constexpr int kMaxSlots = 16;
constexpr int32_t kDropoutNotSupported = int32_t(0xBFFC09F8u);

struct TimeslotNoise {
    std::mutex mutex;
    CNoiseGenerator a, b, c, d;
};

TimeslotNoise& timeslotNoise()
{
    static TimeslotNoise noise;
    return noise;
}

int elapsedMsOf(const CPrecisionTimer* timer)
{
    return timer ? int(timer->elapsedSeconds() * 1000.0) : 0;
}

} // namespace

bool CDeviceWmxZ::checkTimeslotSettings(const CTimeslotSettings& s, bool translate, bool unsignedCount)
{
    auto fail = [translate](const char* text) {
        return Tracer::traceError(translate ? tr(text) : QString::fromLatin1(text));
    };
    const SensorLimits range = limits();
    if (!isWithinLimits(s.frequency, range.minFreq, range.maxFreq))
        return fail("Frequency out of range.");
    if (!isWithinLimits(s.offset, -200, 200))
        return fail("Offset out of range.");
    if (s.slotCount < 1 || s.slotCount > kMaxSlots)
        return fail("Number of slots out of range.");
    if (!isWithinLimits(s.slotWidth, getMinTimeslotWidth(), 0.1))
        return fail("Slot width out of range.");
    if (!isWithinLimits(s.excludeStart, 0, 0.1))
        return fail("Exclude time (start) out of range.");
    if (!isWithinLimits(s.excludeStop, 0, getMaxExcludeTime()))
        return fail("Exclude time (end) out of range.");
    if (!(s.excludeStart + s.excludeStop < s.slotWidth))
        return fail("Exclude times are larger than slot width.");
    const qint32 count = s.averageCount == 0 ? 1 : s.averageCount;
    if (unsignedCount ? quint32(count) > 65536u : count > 65536)
        return fail("Average filter count out of range.");
    if (!isWithinLimits(s.triggerHoldoff, 0, 1))
        return fail("Holdoff time out of range.");
    if (!isWithinLimits(s.triggerDropout, 0, 1))
        return fail("Dropout time out of range.");
    if (!isWithinLimits(s.triggerDelay, 0, 1))
        return fail("Trigger delay out of range.");
    return true;
}

double CDeviceWmxZ::clampTriggerLevel(double level)
{
    double value = 0;
    double min = 0;
    double max = 0;
    if (getTriggerLimit(&value, &min, &max))
        level = clampToLimits(level, min, max);
    return level;
}

bool CDeviceWmxZ::SetupTimeslot(CTimeslotSettings s)
{
    setMethod("CDeviceWmxZ::SetupTimeslot()");
    setFunction(QStringLiteral("(Parameter Check)"));
    if (!checkTimeslotSettings(s, false, false))
        return false;
    if (s.averageCount == 0)
        s.averageCount = 1;
    m_workingFrequency = s.frequency;
    m_workingOffset = s.offset;
    m_timeslotWorkingValue = std::max(s.averageCount, 1);
    if (isSimulation()) {
        setFunction(QStringLiteral("simulation()"));
        m_modeCode = ModeTimeslot;
        pause(200000);
        return true;
    }
    if (!isConnected())
        return false;
    const int32_t session = m_session;
    int result = 0;
    auto call = [this, &result](const QString& text, auto&& fn) {
        if (result != 0)
            return;
        setFunction(text);
        result = fn();
    };
    auto named = [](const char* name) { return QLatin1String(name) + QLatin1String("()"); };
    if (m_modeCode != ModeTimeslot)
        call(named("vkwmxz_chan_mode"), [&] { return vkwmxz_chan_mode(session, 1, 2); });
    call(named("vkwmxz_chan_setCorrectionFrequency"),
         [&] { return vkwmxz_chan_setCorrectionFrequency(session, 1, s.frequency); });
    call(named("vkwmxz_corr_setOffset"), [&] { return vkwmxz_corr_setOffset(session, 1, s.offset); });
    if (result == 0) {
        setFunction(named("vkwmxz_corr_setOffsetEnabled"));
        vkwmxz_corr_setOffsetEnabled(session, 1, !isNearZero(s.offset));
    }
    call(named("vkwmxz_chan_configureSourceGammaCorr"), [&] {
        return vkwmxz_chan_configureSourceGammaCorr(session, 1, s.gammaEnabled, s.gammaMagnitude, s.gammaPhase);
    });
    call(named("vkwmxz_corr_setSParamDeviceEnabled"),
         [&] { return vkwmxz_corr_setSParamDeviceEnabled(session, 1, s.sParaEnabled); });
    if (result == 0 && s.sParaEnabled) {
        setFunction(named("vkwmxz_corr_setSParamDevice"));
        vkwmxz_corr_setSParamDevice(session, 1, s.sParaDevice);
    }
    if (result == 0) {
        s.triggerLevel = clampTriggerLevel(s.triggerLevel);
        setMethod("CDeviceWmxZ::SetupTimeslot()");
    }
    call(named("vkwmxz_tslot_configureTimeSlot"),
         [&] { return vkwmxz_tslot_configureTimeSlot(session, 1, s.slotCount, s.slotWidth); });
    call(named("vkwmxz_timing_configureExclude"),
         [&] { return vkwmxz_timing_configureExclude(session, 1, s.excludeStart, s.excludeStop); });
    call(named("vkwmxz_avg_configureAvgManual"),
         [&] { return vkwmxz_avg_configureAvgManual(session, 1, s.averageCount); });
    call(named("vkwmxz_scope_setAverageTerminalControl"),
         [&] { return vkwmxz_scope_setAverageTerminalControl(session, 1, 0); });
    const int source = s.triggerSource >= 5 ? 1 : s.triggerSource;
    call(QStringLiteral("vkwmxz_trigger_setSource(%1)").arg(source),
         [&] { return vkwmxz_trigger_setSource(session, 1, source); });
    call(named("vkwmxz_trigger_setSlope"),
         [&] { return vkwmxz_trigger_setSlope(session, 1, s.triggerSlope == 0 ? 1 : 0); });
    call(QStringLiteral("vkwmxz_trigger_setCount(1)"), [&] { return vkwmxz_trigger_setCount(session, 1, 1); });
    call(QStringLiteral("vkwmxz_trigger_setDelay(%1)").arg(s.triggerDelay),
         [&] { return vkwmxz_trigger_setDelay(session, 1, s.triggerDelay); });
    call(QStringLiteral("vkwmxz_trigger_setDropoutTime(%1)").arg(s.triggerDropout), [&] {
        const int r = vkwmxz_trigger_setDropoutTime(session, 1, s.triggerDropout);
        return r == kDropoutNotSupported ? 0 : r;
    });
    call(QStringLiteral("vkwmxz_trigger_setHoldoff(%1)").arg(s.triggerHoldoff),
         [&] { return vkwmxz_trigger_setHoldoff(session, 1, s.triggerHoldoff); });
    call(QStringLiteral("vkwmxz_trigger_setHysteresis(%1)").arg(s.triggerHysteresis),
         [&] { return vkwmxz_trigger_setHysteresis(session, 1, s.triggerHysteresis); });
    const double levelWatt = dbmToWatt(s.triggerLevel);
    call(QStringLiteral("vkwmxz_trigger_setLevel(%1)").arg(levelWatt),
         [&] { return vkwmxz_trigger_setLevel(session, 1, levelWatt); });
    call(QStringLiteral("vkwmxz_trigger_setAutoTriggerEnabled(%1)").arg(0),
         [&] { return vkwmxz_trigger_setAutoTriggerEnabled(session, 1, 0); });
    call(named("vkwmxz_chan_setInitContinuousEnabled"),
         [&] { return vkwmxz_chan_setInitContinuousEnabled(session, 1, 0); });
    call(named("vkwmxz_avg_reset"), [&] { return vkwmxz_avg_reset(session, 1); });
    if (isTraceAuxSupported())
        call(QStringLiteral("vkwmxz_chan_setAuxiliary(VKWMXZ_AUX_RNDMAX)"),
             [&] { return vkwmxz_chan_setAuxiliary(session, 1, VKWMXZ_AUX_RNDMAX); });
    updateLimits();
    if (result != 0) {
        return driverFailed(result, QStringLiteral(" Error configuring timeslot measurement."));
    }
    m_modeCode = ModeTimeslot;
    return true;
}

int CDeviceWmxZ::simulateTimeslot(CTimeslotResult* result, CPrecisionTimer* timer, int startMs)
{
    setFunction(QStringLiteral("simulation()"));
    result->slotCount = kMaxSlots;
    std::vector<double> averages(kMaxSlots, 0.0);
    std::vector<double> peaks(kMaxSlots, 0.0);
    const double f = std::pow(10.0, m_workingOffset / 10.0);
    const qint64 n = qint64(std::max(m_timeslotWorkingValue, 0)) * 64;
    {
        TimeslotNoise& noise = timeslotNoise();
        std::lock_guard<std::mutex> lock(noise.mutex);
        for (qint64 k = 0; k < n; ++k) {
            const double sign = (k % 2) ? -1.0 : 1.0;
            for (int i = 0; i < kMaxSlots; ++i) {
                double v = noise.a.nextSample() * sign * 1e-9;
                if (i == 2)
                    v += (noise.b.gaussianSample() + 1) * f * 0.01;
                else if (i == 3)
                    v += (noise.c.gaussianSample() + 1) * f * 0.001;
                else if (i == 4)
                    v += (noise.d.gaussianSample() + 1) * f * 1e-5;
                averages[size_t(i)] += v;
                if (k == 0 || v > peaks[size_t(i)])
                    peaks[size_t(i)] = v;
            }
        }
    }
    if (m_timeslotWorkingValue > 0)
        for (double& a : averages)
            a /= double(n);
    result->averages = QList<double>(averages.begin(), averages.end());
    result->peaks = QList<double>(peaks.begin(), peaks.end());
    pause(100000);
    result->timestamp = timer ? timer->elapsedSeconds() : 0;
    result->elapsedMs = elapsedMsOf(timer) - startMs;
    return 0;
}

int CDeviceWmxZ::MeasureTimeslot(CTimeslotResult* result, CPrecisionTimer* timer, const std::atomic<bool>* stop)
{
    setMethod("CDeviceWmxZ::MeasureTimeslot()");
    setFunction(QStringLiteral("---"));
    if (!result)
        return 1;
    const int startMs = elapsedMsOf(timer);
    if (isSimulation())
        return simulateTimeslot(result, timer, startMs);
    if (!isConnected())
        return 1;
    auto stamp = [&] {
        result->timestamp = timer ? timer->elapsedSeconds() : 0;
        result->elapsedMs = elapsedMsOf(timer) - startMs;
    };
    const int32_t s = m_session;
    int32_t count = 0;
    setFunction(QStringLiteral("vkwmxz_tslot_getTimeSlotCount()"));
    int code = vkwmxz_tslot_getTimeSlotCount(s, 1, &count);
    if (code == 0 && quint32(count) > quint32(kMaxSlots)) {
        traceIoError(QStringLiteral("Invalid number of time slots."));
        return 1;
    }
    int32_t delivered = 0;
    if (code == 0) {
        result->slotCount = count;
        result->averages = QList<double>();
        result->peaks = QList<double>();
        for (int i = 0; i < count; ++i) {
            result->averages.append(0.0);
            result->peaks.append(0.0);
        }
        setFunction(QStringLiteral("vkwmxz_chan_initiate()"));
        code = vkwmxz_chan_initiate(s, 1);
    }
    if (code == 0) {
        CPrecisionTimer watch;
        const int limit = int(m_measTimeout * 1000);
        bool complete = false;
        bool stopped = false;
        while (waitElapsedMs(watch) < limit) {
            pause(1000);
            if (stop && stop->load()) {
                stopped = true;
                break;
            }
            setFunction(QStringLiteral("vkwmxz_chan_isMeasurementComplete()"));
            VkwmxzBool flag = 0;
            if (vkwmxz_chan_isMeasurementComplete(s, 1, &flag) != 0)
                break;
            if (flag) {
                complete = true;
                break;
            }
        }
        if (!complete) {
            setFunction(QStringLiteral("vkwmxz_chan_abort()"));
            vkwmxz_chan_abort(s, 1);
            stamp();
            return stopped ? 4 : 3;
        }
        double main[kMaxSlots] = {0};
        double aux1[kMaxSlots] = {0};
        double aux2[kMaxSlots] = {0};
        if (isTraceAuxSupported()) {
            setFunction(QStringLiteral("vkwmxz_meass_fetchBufferMeasurementAux()"));
            code = vkwmxz_meass_fetchBufferMeasurementAux(s, 1, 0, count, main, aux1, aux2, &delivered);
            for (int i = 0; i < std::min<int>(delivered, count); ++i) {
                result->averages[i] = main[i];
                result->peaks[i] = aux2[i];
            }
        } else {
            setFunction(QStringLiteral("vkwmxz_meass_fetchBufferMeasurement()"));
            code = vkwmxz_meass_fetchBufferMeasurement(s, 1, count, main, &delivered);
            for (int i = 0; i < std::min<int>(delivered, count); ++i)
                result->averages[i] = result->peaks[i] = main[i];
        }
    }
    stamp();
    if (delivered == count && delivered > 0) {
        if (code == 0)
            return 0;
        driverFailed(code, QStringLiteral(" Error during timeslot average measurement."));
        return 1;
    }
    traceIoError(QString::asprintf(" Requested %d points but received %d.", int(count), int(delivered)));
    return 1;
}
