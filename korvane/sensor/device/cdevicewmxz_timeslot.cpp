// Timeslot mode: checks and set-up steps of both paths, the legacy path.
#include "sensor/device/cdevicewmxz.h"

#include "sensor/legacy/vkwmxz.h"

#include "foundation/cprecisiontimer.h"
#include "foundation/sensorlimit.h"
#include "foundation/tracer.h"

#include <algorithm>
#include <cmath>

bool CDeviceWmxZ::failedCheck(const char* text, bool translate)
{
    return Tracer::traceError(translate ? tr(text) : QString::fromLatin1(text));
}

bool CDeviceWmxZ::checkFrequencyOffset(double frequency, double offset, bool translate)
{
    const SensorLimits range = limits();
    if (!isWithinLimits(frequency, range.minFreq, range.maxFreq))
        return failedCheck("Frequency out of range.", translate);
    if (!isWithinLimits(offset, -200, 200))
        return failedCheck("Offset out of range.", translate);
    return true;
}

bool CDeviceWmxZ::checkTimeslotSettings(const CTimeslotSettings& s, bool translate, bool unsignedCount)
{
    auto fail = [translate](const char* text) { return failedCheck(text, translate); };
    if (!checkFrequencyOffset(s.frequency, s.offset, translate))
        return false;
    if (s.slotCount < 1 || s.slotCount > kMaxTimeslots)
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

void CDeviceWmxZ::clearTimeslots(CTimeslotResult* result, int count)
{
    result->slotCount = count;
    result->averages = QList<double>();
    result->peaks = QList<double>();
    for (int i = 0; i < count; ++i) {
        result->averages.append(0.0);
        result->peaks.append(0.0);
    }
}

int CDeviceWmxZ::elapsedMsOf(const CPrecisionTimer* timer)
{
    return timer ? int(timer->elapsedSeconds() * 1000.0) : 0;
}

void CDeviceWmxZ::stampTimeslot(CTimeslotResult* result, const CPrecisionTimer* timer, int startMs)
{
    result->timestamp = timer ? timer->elapsedSeconds() : 0;
    result->elapsedMs = elapsedMsOf(timer) - startMs;
}

bool CDeviceWmxZ::beginTimeslotSetup(CTimeslotSettings* s, bool legacy, bool* done)
{
    *done = false;
    if (!checkTimeslotSettings(*s, !legacy, !legacy))
        return false;
    if (s->averageCount == 0)
        s->averageCount = 1;
    m_workingFrequency = s->frequency;
    m_workingOffset = s->offset;
    m_timeslotWorkingValue = std::max(s->averageCount, 1);
    if (isSimulation()) {
        if (legacy)
            setFunction(QStringLiteral("simulation()"));
        *done = simulateSetup(ModeTimeslot, 200000);
        return false;
    }
    return true;
}

SetupSteps CDeviceWmxZ::timeslotCorrectionSteps(const CTimeslotSettings& s) const
{
    const bool modeChange = m_modeCode != ModeTimeslot;
    SetupSteps steps = {
        {modeChange, QStringLiteral("SENS:FUNC \"POW:TSL:AVG\""), KVN_LEGACY(vkwmxz_chan_mode, 1, 2)},
        {modeChange, QStringLiteral("SENS:POW:AVG:BUFF:STAT OFF"), {}},
        {modeChange, QStringLiteral("INIT:CONT OFF"), {}},
        {modeChange, QStringLiteral("SENS:AVER:TCON MOV"), {}},
    };
    const CorrectionValues corrections = CorrectionValues::of(s);
    setupblocks::frequencyOffset(steps, corrections, false, false);
    setupblocks::gammaSPara(steps, corrections);
    return steps;
}

SetupSteps CDeviceWmxZ::timeslotSetupSteps(const CTimeslotSettings& s, double levelWatt) const
{
    const QString none;
    SetupSteps steps = {
        {true, QStringLiteral("SENS:POW:TSL:AVG:COUN %1").arg(s.slotCount),
         KVN_LEGACY(vkwmxz_tslot_configureTimeSlot, 1, s.slotCount, s.slotWidth)},
        {true, QStringLiteral("SENS:POW:TSL:AVG:WIDT %1").arg(scpiNumber(s.slotWidth)), {}},
        {true, QStringLiteral("SENS:TIM:EXCL:STAR %1").arg(scpiNumber(s.excludeStart)),
         KVN_LEGACY(vkwmxz_timing_configureExclude, 1, s.excludeStart, s.excludeStop)},
        {true, QStringLiteral("SENS:TIM:EXCL:STOP %1").arg(scpiNumber(s.excludeStop)), {}},
        {true, QStringLiteral("SENS:AVER:COUN %1").arg(s.averageCount),
         KVN_LEGACY(vkwmxz_avg_configureAvgManual, 1, s.averageCount)},
        {true, none, KVN_LEGACY(vkwmxz_scope_setAverageTerminalControl, 1, 0)},
        {true, QStringLiteral("SENS:AVER:COUN:AUTO OFF"), {}},
    };
    const int code = s.triggerSource;
    TriggerValues trigger;
    trigger.source = code == 1 ? QStringLiteral("EXT") : (code == 5 || code == 6) ? QStringLiteral("EXT2")
                                                                                   : QStringLiteral("INT");
    trigger.impedance = code == 5 ? QStringLiteral("LOW") : code == 6 ? QStringLiteral("HIGH") : QString();
    trigger.legacySource = code >= 5 ? 1 : code;
    trigger.positiveSlope = s.triggerSlope != 0;
    trigger.delay = s.triggerDelay;
    trigger.dropout = s.triggerDropout;
    trigger.holdoff = s.triggerHoldoff;
    trigger.hysteresis = s.triggerHysteresis;
    trigger.levelWatt = levelWatt;
    trigger.valuesInNames = true;
    setupblocks::trigger(steps, trigger);
    const bool aux = isTraceAuxSupported();
    steps.insert(steps.end(), {
        {true, none, KVN_LEGACY(vkwmxz_chan_setInitContinuousEnabled, 1, 0)},
        {true, QStringLiteral("SENS:AVER:RES"), KVN_LEGACY(vkwmxz_avg_reset, 1)},
        {aux, QStringLiteral("SENS:AUX RNDMAX"),
         KVN_LEGACY_AS(QStringLiteral("vkwmxz_chan_setAuxiliary(VKWMXZ_AUX_RNDMAX)"), vkwmxz_chan_setAuxiliary, 1,
                       VKWMXZ_AUX_RNDMAX)},
    });
    setupblocks::statusRegisterEnd(steps);
    return steps;
}

bool CDeviceWmxZ::SetupTimeslot(CTimeslotSettings s)
{
    setMethod("CDeviceWmxZ::SetupTimeslot()");
    setFunction(QStringLiteral("(Parameter Check)"));
    bool done = false;
    if (!beginTimeslotSetup(&s, true, &done))
        return done;
    if (!isConnected())
        return false;
    int result = runLegacySteps(timeslotCorrectionSteps(s));
    if (result == 0) {
        // The limits query names its own method.
        s.triggerLevel = clampTriggerLevel(s.triggerLevel);
        setMethod("CDeviceWmxZ::SetupTimeslot()");
        result = runLegacySteps(timeslotSetupSteps(s, dbmToWatt(s.triggerLevel)));
    }
    updateLimits();
    if (result != 0)
        return driverFailed(result, QStringLiteral(" Error configuring timeslot measurement."));
    m_modeCode = ModeTimeslot;
    return true;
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
    auto stamp = [&] { stampTimeslot(result, timer, startMs); };
    const int32_t s = m_session;
    int32_t count = 0;
    setFunction(QStringLiteral("vkwmxz_tslot_getTimeSlotCount()"));
    int code = vkwmxz_tslot_getTimeSlotCount(s, 1, &count);
    if (code == 0 && quint32(count) > quint32(kMaxTimeslots)) {
        traceIoError(QStringLiteral("Invalid number of time slots."));
        return 1;
    }
    int32_t delivered = 0;
    if (code == 0) {
        clearTimeslots(result, count);
        setFunction(QStringLiteral("vkwmxz_chan_initiate()"));
        code = vkwmxz_chan_initiate(s, 1);
    }
    if (code == 0) {
        const WaitEnd end = waitPolling(int(m_measTimeout * 1000), 1000, stop,
                                        [this](bool* complete) { return pollLegacyComplete(complete) == 0; });
        if (end != WaitComplete) {
            setFunction(QStringLiteral("vkwmxz_chan_abort()"));
            vkwmxz_chan_abort(s, 1);
            stamp();
            return end == WaitStopped ? 4 : 3;
        }
        double main[kMaxTimeslots] = {0};
        double aux1[kMaxTimeslots] = {0};
        double aux2[kMaxTimeslots] = {0};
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
