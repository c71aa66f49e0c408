// Timeslot mode: the checks, the set-up steps of both backends and the walk
// of a measurement; each backend's part is beside it (<backend>_timeslot.cpp).
#include "sensor/device/cdevicewmxz.h"
#include "sensor/device/sensorbackend.h"

#include "sensor/legacy/vkwmxz.h"

#include "foundation/cprecisiontimer.h"
#include "foundation/sensorlimit.h"
#include "foundation/tracer.h"

#include <QVector>

#include <algorithm>

// Reports the first failed check and stops there, so the order of the list decides which message
// appears. The caller has already evaluated all conditions when the list is built: a later
// condition must not count on an earlier one having passed. The refusal itself is the return value
// of Tracer::traceError.
bool CDeviceWmxZ::passesChecks(std::initializer_list<SettingsCheck> checks, bool translate)
{
    for (const SettingsCheck& check : checks) {
        if (!check.failed)
            continue;
        const QString message = translate ? tr(check.text) : QString::fromLatin1(check.text);
        // A check without a value goes out as it stands; otherwise the value fills the place
        // marker in the text.
        return Tracer::traceError(check.value.isNull() ? message : message.arg(check.value));
    }
    return true;
}

bool CDeviceWmxZ::checkFrequencyOffset(double frequency, double offset, bool translate)
{
    // The frequency limits come from limits(), while the offset range is fixed. The statistics and
    // timeslot checks both run this before their own lists.
    const SensorLimits range = limits();
    return passesChecks({{!isWithinLimits(frequency, range.minFreq, range.maxFreq), "Frequency out of range."},
                         {!isWithinLimits(offset, -200, 200), "Offset out of range."}},
                        translate);
}

bool CDeviceWmxZ::checkTimeslotSettings(const CTimeslotSettings& s, bool translate, bool unsignedCount)
{
    if (!checkFrequencyOffset(s.frequency, s.offset, translate))
        return false;
    // A count of 0 is checked as 1, the value SetupTimeslot later puts in its place.
    const qint32 count = s.averageCount == 0 ? 1 : s.averageCount;
    // The exclude times together must be strictly shorter than the slot: 0.0002 + 0.0003 in a slot
    // of 0.0005 is refused. With unsignedCount a negative average count wraps to a huge number, so
    // -1 reads as 4294967295 and is out of range; the signed comparison tests the upper limit
    // only.
    return passesChecks({{s.slotCount < 1 || s.slotCount > kMaxTimeslots, "Number of slots out of range."},
                         {!isWithinLimits(s.slotWidth, getMinTimeslotWidth(), 0.1), "Slot width out of range."},
                         {!isWithinLimits(s.excludeStart, 0, 0.1), "Exclude time (start) out of range."},
                         {!isWithinLimits(s.excludeStop, 0, getMaxExcludeTime()), "Exclude time (end) out of range."},
                         {!(s.excludeStart + s.excludeStop < s.slotWidth), "Exclude times are larger than slot width."},
                         {unsignedCount ? quint32(count) > 65536u : count > 65536,
                          "Average filter count out of range."},
                         {!isWithinLimits(s.triggerHoldoff, 0, 1), "Holdoff time out of range."},
                         {!isWithinLimits(s.triggerDropout, 0, 1), "Dropout time out of range."},
                         {!isWithinLimits(s.triggerDelay, 0, 1), "Trigger delay out of range."}},
                        translate);
}

// Gives both lists count zeros, so a measurement that fails later leaves zeros and no values from
// the previous one. The count must not be negative; walkTimeslot checks that first.
void CDeviceWmxZ::clearTimeslots(CTimeslotResult* result, int count)
{
    result->slotCount = count;
    result->averages = result->peaks = QVector<double>(count, 0.0).toList();
}

// Cuts off parts of a millisecond: 1.2349 s gives 1234. Without a timer the result is 0, so
// differences of two such times are 0 as well.
int CDeviceWmxZ::elapsedMsOf(const CPrecisionTimer* timer)
{
    return timer ? int(timer->elapsedSeconds() * 1000.0) : 0;
}

// startMs has to come from elapsedMsOf with the same timer, or the difference means nothing.
void CDeviceWmxZ::stampTimeslot(CTimeslotResult* result, const CPrecisionTimer* timer, int startMs)
{
    result->timestamp = timer ? timer->elapsedSeconds() : 0;
    result->elapsedMs = elapsedMsOf(timer) - startMs;
}

// The first of two groups of steps. SetupTimeslot runs it before it converts the trigger level,
// and the second group takes the converted level. The mode steps are left out when the sensor
// already measures timeslots.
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
    // Codes 5 and 6 both mean EXT2 and differ in the impedance, LOW or HIGH; the legacy call knows
    // them only as source 1. Code 6 thus gives EXT2, HIGH and 1, while code 0 gives INT, no
    // impedance and 0.
    const int code = s.triggerSource;
    TriggerValues trigger;
    trigger.source = code == 1 ? QStringLiteral("EXT") : (code == 5 || code == 6) ? QStringLiteral("EXT2")
                                                                                   : QStringLiteral("INT");
    trigger.impedance = code == 5 ? QStringLiteral("LOW") : code == 6 ? QStringLiteral("HIGH") : QString();
    trigger.legacySource = code >= 5 ? 1 : code;
    trigger.positiveSlope = s.triggerSlope != 0;
    trigger.scpiDelay = trigger.delay = s.triggerDelay;
    trigger.dropout = s.triggerDropout;
    trigger.holdoff = s.triggerHoldoff;
    trigger.hysteresis = s.triggerHysteresis;
    trigger.levelWatt = levelWatt;
    trigger.valuesInNames = true;
    setupblocks::trigger(steps, trigger);
    const bool aux = isTraceAuxSupported();
    // The filter reset comes after the average count and the trigger settings, so averaging starts
    // afresh under the new values. The auxiliary step is only for sensors with trace auxiliary
    // support; walkTimeslot passes the same answer to fetchTimeslots.
    steps.insert(steps.end(), {
        {true, none, KVN_LEGACY(vkwmxz_chan_setInitContinuousEnabled, 1, 0)},
        {true, QStringLiteral("SENS:AVER:RES"), KVN_LEGACY(vkwmxz_avg_reset, 1)},
        {aux, QStringLiteral("SENS:AUX RNDMAX"),
         KVN_LEGACY(vkwmxz_chan_setAuxiliary, 1,
                       VKWMXZ_AUX_RNDMAX).named(QStringLiteral("vkwmxz_chan_setAuxiliary(VKWMXZ_AUX_RNDMAX)"))},
    });
    setupblocks::statusRegisterEnd(steps);
    return steps;
}

double CDeviceWmxZ::triggerLevelWatt(double dBm)
{
    return backend().triggerLevelWatt(dBm);
}

// The settings come by value because an average count of 0 is replaced here without touching the
// caller's copy. The offset and the average count are stored before the simulation branch, which
// therefore finds them too.
bool CDeviceWmxZ::SetupTimeslot(CTimeslotSettings s)
{
    enterOperation("SetupTimeslot");
    const bool legacy = !backend().translatesSetup();
    if (legacy)
        setFunction(QStringLiteral("(Parameter Check)"));
    if (!checkTimeslotSettings(s, !legacy, !legacy))
        return false;
    if (s.averageCount == 0)
        s.averageCount = 1;
    m_workingOffset = s.offset;
    m_timeslotWorkingValue = std::max(s.averageCount, 1);
    if (isSimulation())
        return simulateSetup(ModeTimeslot, 200000, legacy);
    if (!isConnected())
        return false;
    // The second group runs only if the first went through, and finishSetup is reached either way,
    // so success and failure end in the same place.
    bool configured = runSteps(timeslotCorrectionSteps(s));
    if (configured) {
        // The limits query may name its own method.
        const double levelWatt = triggerLevelWatt(s.triggerLevel);
        enterOperation("SetupTimeslot");
        configured = runSteps(timeslotSetupSteps(s, levelWatt));
    }
    return finishSetup(configured, legacy, "Error configuring timeslot measurement.", ModeTimeslot);
}

// Returns 0 for a complete result, 1 for an impossible slot count, 3 when the wait ended without
// completion and 4 after a stop; other failures get their code from timeslotFailed.
int CDeviceWmxZ::walkTimeslot(SensorBackend& backend, CTimeslotResult* result, const CPrecisionTimer* timer,
                              const std::atomic<bool>* stop, int startMs)
{
    int count = 0;
    int delivered = 0;
    // Both lambdas work on references, so failed() hands over the count and delivered number as
    // they stand when it is called, for example 0 and 0 if the first read fails.
    auto stamp = [&] { stampTimeslot(result, timer, startMs); };
    auto failed = [&] {
        stamp();
        return backend.timeslotFailed(count, delivered);
    };
    if (!backend.readTimeslotCount(&count))
        return failed();
    // This has to come before clearTimeslots, which allocates by the count.
    if (count > kMaxTimeslots || count < 0) {
        traceIoError(backend.wording("Invalid number of time slots."));
        return 1;
    }
    clearTimeslots(result, count);
    if (!backend.startMeasurement())
        return failed();
    const PollTiming timing = backend.timeslotTiming();
    const WaitEnd end = waitPolling(timing.limitMs, timing.pauseUs, stop,
                                    [&backend](bool* complete) { return backend.pollMeasurement(complete); });
    if (end != WaitComplete) {
        // A sensor that did not answer the poll would not answer the abort.
        if (backend.isSilent() || !backend.abortMeasurement())
            return failed();
        stamp();
        return end == WaitStopped ? 4 : 3;
    }
    // The status is read only after the values arrived, since || stops at the first failure.
    // Either failure still stamps the result.
    if (!backend.fetchTimeslots(count, isTraceAuxSupported(), &result->averages, &result->peaks, &delivered)
        || !backend.readSensorStatus(&result->overload, &result->status))
        return failed();
    stamp();
    return 0;
}

int CDeviceWmxZ::MeasureTimeslot(CTimeslotResult* result, CPrecisionTimer* timer, const std::atomic<bool>* stop)
{
    enterMeasurement("MeasureTimeslot", true);
    if (!result)
        return 1;
    if (isSimulation())
        return simulateTimeslot(result, timer);
    // Taken before the walk, so elapsedMs covers reading the count, starting and polling as well
    // as the fetch.
    const int startMs = elapsedMsOf(timer);
    if (!isConnected())
        return 1;
    return walkTimeslot(backend(), result, timer, stop, startMs);
}
