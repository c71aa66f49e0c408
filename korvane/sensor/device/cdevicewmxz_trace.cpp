// Trace mode: the checks and set-up steps both paths share, and the
// acquisition through the vkwmxz adapter.
#include "sensor/device/cdevicewmxz.h"
#include "sensor/device/sensorbackend.h"

#include "sensor/device/traceextracommands.h"
#include "sensor/legacy/vkwmxz.h"
#include "sensor/visa/visadevice.h"

#include "foundation/sensorlimit.h"
#include "foundation/tracer.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The longest filter length given to the sensor on the legacy path; storeTraceState leaves
// averaging beyond it to the trace history.
constexpr int kLegacyFilterLimit = 32;
constexpr int32_t kQueueOverload = 51;
// 0xD0000040 is above the largest int32_t, so the cast turns it into the negative number that the
// signed queue code is compared with.
constexpr int32_t kQueueDataLength = int32_t(0xD0000040u);

// Power goes with the square of the voltage, so 50 % of the voltage is 25 % of the power.
double voltageToPowerPercent(double p)
{
    // Squared first: whole percentages stay whole (20 % of the voltage is
    // 4 % of the power, not 4.000000000000001), and go out as they are.
    return p * p / 100.0;
}

// The pulse analysis switch; a sensor without it refuses, which is no failure.
LegacyCall pulseSwitch(bool on, const std::shared_ptr<bool>& refused)
{
    // The call is built now but runs later with the other steps, after this function has returned.
    // The shared pointer keeps the flag alive until then and lets a following action read whether
    // the sensor refused. Turning kCommandNotSupported into 0 makes the step count as done.
    return {QStringLiteral("vkwmxz_scope_meas_setMeasEnabled()"), [on, refused](int32_t session) {
                const int r = vkwmxz_scope_meas_setMeasEnabled(session, 1, VkwmxzBool(on));
                *refused = r == kCommandNotSupported;
                return *refused ? 0 : r;
            }};
}

} // namespace

// Stops at the first value out of range. The scpi flag changes only the wording of one message.
// acceptedOffset is the offset to use from here on: the requested one, or the earliest possible
// one after a rounding correction. It is not written when the frequency, offset or trace time is
// refused.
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
    // NaN is asked for by name and is always refused: its relative deviation is NaN too, and the
    // negated comparison below then returns false.
    if (std::isnan(s.traceOffset) || isBelowLimit(s.traceOffset, earliest)) {
        Tracer::traceError((scpi ? tr("Trace delay is out of range (MIN=%1,SET=%2).")
                                 : tr("Trace delay out of range (MIN=%1,SET=%2)."))
                               .arg(earliest)
                               .arg(s.traceOffset));
        // Only a relative deviation below 1e-4 is corrected. With an earliest offset of -0.01, a
        // request of -0.0100005 deviates by about 0.00005 and becomes -0.01, while -0.01001
        // deviates by about 0.001 and is refused. The first message is traced in both cases.
        if (!(std::fabs(s.traceOffset - earliest) / std::fabs(s.traceOffset) < 1e-4))
            return false;
        Tracer::traceError(tr("...Correcting to minimum value because this seems to be a rounding problem."));
        *acceptedOffset = earliest;
    }
    if (!isWithinLimits(s.triggerDelay, -0.005, 1))
        return Tracer::traceError(tr("Trigger Offset (MIN=%1,SET=%2).").arg(-0.005).arg(s.triggerDelay));
    if (!isWithinLimits(s.triggerHoldoff, 0, 1))
        return Tracer::traceError(tr("Holdoff time out of range (MAX=%1, SET=%2).").arg(1).arg(s.triggerHoldoff));
    // Sensors without a dropout setting skip this test, so whatever value the settings carry does
    // not block the set-up.
    if (dropout && !isWithinLimits(s.triggerDropout, 0, 1))
        return Tracer::traceError(tr("Dropout time out of range (MAX=%1, SET=%2).").arg(1).arg(s.triggerDropout));
    if (s.averageCount > 65536)
        return Tracer::traceError(
            tr("Average filter count out of range (MAX=%1, SET=%2).").arg(65536).arg(s.averageCount));
    // The upper limit also protects the reads: readLegacyTrace allocates its buffers with
    // CTraceResult::maxPoints entries.
    if (s.points < 1 || s.points > CTraceResult::maxPoints)
        return Tracer::traceError(
            tr("Video trace length out of range (MAX=%1, SET=%2).").arg(CTraceResult::maxPoints).arg(s.points));
    return true;
}

// Keeps what the later steps and the measurement need after the settings object is gone. It must
// run before traceSetupSteps, which takes the sensor average and the pulse references from these
// members. References given in voltage are stored as power.
void CDeviceWmxZ::storeTraceState(const CTraceSettings& s, double acceptedOffset, bool legacy)
{
    const int average = s.averageCount == 0 ? 1 : s.averageCount;
    m_workingOffset = s.offset;
    m_tracePulseRequested = s.pulseAnalysis;
    m_traceTime = s.traceTime;
    m_traceOffsetAccepted = acceptedOffset;
    m_traceAverageCount = average;
    m_traceDurationRef = s.referencesInVoltage ? voltageToPowerPercent(s.durationReference) : s.durationReference;
    m_traceLowRef = s.referencesInVoltage ? voltageToPowerPercent(s.lowReference) : s.lowReference;
    m_traceHighRef = s.referencesInVoltage ? voltageToPowerPercent(s.highReference) : s.highReference;
    m_tracePointCount = s.points;
    m_autoTrigger = s.triggerMode == 1;
    // The legacy path splits the average count by whole-number division: 100 gives a sensor filter
    // of 32 and a history of 100 / 32 = 3 traces, while 8 gives a filter of 8 and a history of 1.
    // The SCPI path leaves all averaging to the sensor.
    if (legacy) {
        // Averaging above the sensor's filter continues in the history.
        m_traceSensorAverage = s.averageCount == 0 ? 1 : qMin(s.averageCount, kLegacyFilterLimit);
        m_traceHistory.setCapacity(qMax(1, average / m_traceSensorAverage));
        Tracer::traceDebug(tr("Configuring sensor filter length to %1.").arg(m_traceSensorAverage));
        Tracer::traceDebug(tr("Configuring software trace buffer length to %1.").arg(m_traceHistory.getCapacity()));
    } else {
        m_traceSensorAverage = average;
        m_traceHistory.setCapacity(1);
    }
    // Traces taken under the old settings must not enter the new running mean or maximum.
    m_traceHistory.clear();
}

// The first group of steps, run before the trigger level is converted. An empty sqmStep means an
// ordinary set-up. The lambdas change members when their step runs, not while the list is built,
// so this object must outlive the list.
SetupSteps CDeviceWmxZ::traceCorrectionSteps(const CTraceSettings& s, const std::function<bool()>& sqmStep)
{
    const bool sqm = bool(sqmStep);
    const bool modeChange = m_modeCode != ModeTrace;
    const bool pulseSupported = isPulseAnalysisSupported();
    const int bandwidth = getVideoBandwidth();
    const QString none;
    // Both ways of switching the pulse analysis off end here. The legacy step needs no look at its
    // refused flag, as the analysis is off whether the sensor obeyed or lacks the switch.
    const auto pulseOff = [this] { m_tracePulseActive = false; };
    SetupSteps steps = {
        SetupStep{m_measurementArmed, QStringLiteral("ABOR"), KVN_LEGACY(vkwmxz_chan_abort, 1)}.then(
            [this] { m_measurementArmed = false; }),
        {modeChange, QStringLiteral("SENS:FUNC \"XTIM:POW\""),
         KVN_LEGACY(vkwmxz_chan_mode, 1, VKWMXZ_SENSOR_MODE_SCOPE)},
        {modeChange, QStringLiteral("INIT:CONT OFF"), {}},
        {modeChange, QStringLiteral("SENS:POW:AVG:BUFF:STAT OFF"), {}},
        {modeChange, QStringLiteral("SENS:TRAC:AVER:TCON MOV"), {}},
        SetupStep{pulseSupported && s.pulseAnalysis, QStringLiteral("SENS:TRAC:MEAS:STAT OFF"), {}}.then(pulseOff),
        SetupStep{pulseSupported, none, pulseSwitch(false, std::make_shared<bool>())}.then(pulseOff),
    };
    const CorrectionValues corrections = CorrectionValues::of(s);
    setupblocks::frequencyOffset(steps, corrections, true, false);
    setupblocks::gammaSPara(steps, corrections, !sqm && !s.ota);
    // Each bit of otaChannels stands for one channel, with the lowest for channel 1: the value 5
    // turns channels 1 and 3 on and channel 2 off. The OFF is sent as well, so no channel stays
    // enabled from an earlier set-up.
    for (int channel = 1; channel <= 3; ++channel)
        steps.push_back({s.ota,
                         QStringLiteral("SENS:CHAN%1:ENAB %2")
                             .arg(channel)
                             .arg(scpiOnOff(s.otaChannels & (1 << (channel - 1)))),
                         {}});
    // The caller's function runs as a checked step after the corrections, and only if one was
    // given. A bandwidth of -1 means there is none to set, so that call is left out.
    steps.insert(steps.end(), {
        {sqm, none, {}, SetupStep::Checked, sqmStep},
        {bandwidth != -1, none, KVN_LEGACY(vkwmxz_bandwidth_setBw, 1, bandwidth)},
    });
    return steps;
}

// The second group of steps. levelWatt is the trigger level already converted to watts, and
// accepted is the offset that checkTraceSettings approved, not the one in the settings.
SetupSteps CDeviceWmxZ::traceSetupSteps(const CTraceSettings& s, double levelWatt, double accepted, bool sqm)
{
    const bool aux = isTraceAuxSupported();
    const int average = m_traceSensorAverage;
    const QString none;
    // The earliest possible offset depends on the trace time, so the offset goes to 0 before the
    // new time is set and gets its real value afterwards. Without the detour an old offset could
    // meet a trace time it does not fit.
    SetupSteps steps = {
        {true, QStringLiteral("SENS:TRAC:POIN %1").arg(s.points), KVN_LEGACY(vkwmxz_scope_setPoints, 1, s.points)},
        {true, QStringLiteral("SENS:TRAC:OFFS:TIME %1").arg(0), KVN_LEGACY(vkwmxz_scope_setOffsetTime, 1, 0.0)},
        {true, QStringLiteral("SENS:TRAC:TIME %1").arg(scpiNumber(s.traceTime)),
         KVN_LEGACY(vkwmxz_scope_setTime, 1, s.traceTime)},
        {true, QStringLiteral("SENS:TRAC:OFFS:TIME %1").arg(scpiNumber(accepted)),
         KVN_LEGACY(vkwmxz_scope_setOffsetTime, 1, accepted)},
        {!s.ota && aux, QStringLiteral("SENS:AUX RNDMAX"), {}},
        {aux, none, KVN_LEGACY(vkwmxz_chan_setAuxiliary, 1, VKWMXZ_AUX_RNDMAX)},
        {true, QStringLiteral("TRIG:ATR:STAT OFF"), {}},
    };
    TriggerValues trigger;
    trigger.source = scpiTriggerSource(s.triggerMode, s.triggerSource);
    trigger.impedance = scpiExt2Impedance(s.triggerSource);
    // Source 4 holds unless one of the two cases below applies. Mode 4 with sources 0 to 3 gives
    // 3, and modes 1 to 3 with sources 1 to 3 give 1. Mode 2 with source 2 is therefore 1, but
    // mode 2 with source 0 stays 4.
    trigger.legacySource = 4;
    if (s.triggerMode == 4 && s.triggerSource >= 0 && s.triggerSource <= 3)
        trigger.legacySource = 3;
    else if (s.triggerMode >= 1 && s.triggerMode <= 3 && s.triggerSource >= 1 && s.triggerSource <= 3)
        trigger.legacySource = 1;
    trigger.positiveSlope = s.triggerSlope != 0;
    trigger.scpiDelay = trigger.delay = s.triggerDelay;
    trigger.dropout = s.triggerDropout;
    trigger.holdoff = s.triggerHoldoff;
    trigger.hysteresis = s.triggerHysteresis;
    trigger.levelWatt = levelWatt;
    trigger.autoTrigger = s.triggerMode == 1;
    setupblocks::trigger(steps, trigger);
    // Port 0 turns the trigger master off. Ports 1 and 2 name the port first and then switch it
    // on. Any other value sends nothing and leaves the sensor's master setting as it is.
    const int master = s.triggerMasterPort;
    // With no averaging, or in trigger mode 4, the trace is taken in real time. Equivalent
    // sampling gets the opposite value, so exactly one of the two is requested. An average of 8 in
    // mode 1 gives realtime off and equivalent sampling on; the same average in mode 4 gives the
    // reverse.
    const bool realtime = average <= 1 || s.triggerMode == 4;
    steps.insert(steps.end(), {
        {master == 0, QStringLiteral("TRIG:MAST:STAT OFF"), {}},
        {master == 1 || master == 2, QStringLiteral("TRIG:MAST:PORT EXT%1").arg(master), {}},
        {master == 1 || master == 2, QStringLiteral("TRIG:MAST:STAT ON"), {}},
        {true, QStringLiteral("SENS:TRAC:AVER:COUN %1").arg(average),
         KVN_LEGACY(vkwmxz_scope_setAverageCount, 1, average)},
        {true, QStringLiteral("SENS:TRAC:AVER:STAT %1").arg(scpiOnOff(average >= 2)),
         KVN_LEGACY(vkwmxz_scope_setAverageEnabled, 1, VkwmxzBool(average > 1))},
        {true, none, KVN_LEGACY(vkwmxz_scope_setAverageTerminalControl, 1, VKWMXZ_TERMINAL_CONTROL_MOVING)},
        {true, QStringLiteral("SENS:AVER:RES"), KVN_LEGACY(vkwmxz_avg_reset, 1)},
        {!sqm, QStringLiteral("SENS:TRAC:REAL %1").arg(scpiOnOff(average < 2 || s.triggerMode == 4)), {}},
        {true, none, KVN_LEGACY(vkwmxz_scope_setRealtimeEnabled, 1, VkwmxzBool(realtime)), SetupStep::Ignored},
        {true, none, KVN_LEGACY(vkwmxz_scope_setEquivalentSampling, 1, VkwmxzBool(!realtime)), SetupStep::Ignored},
    });
    appendTracePulseSteps(steps, s, accepted);
    setupblocks::statusRegisterEnd(steps, false);
    // The extra commands follow the regular settings and can therefore override them. The error
    // check stays behind them so that it covers them as well.
    for (const auto& command : splitTraceExtraCommands(s.extraCommands))
        steps.push_back({true, command.first + QLatin1Char(' ') + command.second,
                         customCommand(command.first, command.second)});
    setupblocks::errorCheck(steps);
    return steps;
}

// Pulse analysis: the SCPI settings when asked for; the legacy ones while
// the sensor took the switch (a sensor without it refuses).
void CDeviceWmxZ::appendTracePulseSteps(SetupSteps& steps, const CTraceSettings& s, double accepted)
{
    const bool pulseSupported = isPulseAnalysisSupported();
    const bool pulse = s.pulseAnalysis;
    const bool scpiPulse = !s.ota && pulseSupported && pulse;
    // Shared by the call that may be refused and the action after it, which then leaves
    // m_tracePulseActive false even though the analysis was asked for.
    const auto refused = std::make_shared<bool>(false);
    const QString none;
    const QString algorithm = s.pulseAlgorithm == 1   ? QStringLiteral("INT")
                              : s.pulseAlgorithm == 2 ? QStringLiteral("PEAK")
                                                      : QStringLiteral("HIST");
    // The legacy codes are not consecutive: algorithm 2, PEAK in SCPI, is 3 here. The range is
    // tested before the table is read; a number outside 0 to 2 means HIST in SCPI and no algorithm
    // call at all on the legacy path.
    static const int algorithms[] = {0, 1, 3};
    const bool legacyAlgorithm = s.pulseAlgorithm >= 0 && s.pulseAlgorithm <= 2;
    const int algorithmCode = legacyAlgorithm ? algorithms[s.pulseAlgorithm] : 0;
    // Selects one of two ways to place the legacy measuring window. With the flag set only an
    // offset of 0 is sent; otherwise the accepted offset and the trace time both go out.
    const bool shortDelay = m_z81AtMost132;
    // The steps get the address because the flag changes while they run: the switch steps set it,
    // and the later ones look at it when their turn comes. A copy made here would hold the state
    // from before the switch.
    const bool* active = &m_tracePulseActive;
    steps.insert(steps.end(), {
        SetupStep{!s.ota && pulseSupported, QStringLiteral("SENS:TRAC:MEAS:STAT %1").arg(scpiOnOff(pulse)), {}}.then(
            [this, pulse] { m_tracePulseActive = pulse; }),
        SetupStep{pulseSupported, none, pulseSwitch(pulse, refused)}.then(
            [this, pulse, refused] { m_tracePulseActive = pulse && !*refused; }),
        {scpiPulse, QStringLiteral("SENS:TRAC:MEAS:ALG %1").arg(algorithm), {}},
        {scpiPulse, QStringLiteral("SENS:TRAC:MEAS:DEF:DUR:REF %1").arg(scpiNumber(m_traceDurationRef)), {}},
        {scpiPulse, QStringLiteral("SENS:TRAC:MEAS:DEF:TRAN:LREF %1").arg(scpiNumber(m_traceLowRef)), {}},
        {scpiPulse, QStringLiteral("SENS:TRAC:MEAS:DEF:TRAN:HREF %1").arg(scpiNumber(m_traceHighRef)), {}},
        {scpiPulse, QStringLiteral("SENSe:TRAC:MEAS:OFFS:TIME %1").arg(scpiNumber(accepted)), {}},
        {scpiPulse, QStringLiteral("SENSe:TRAC:MEAS:TIME %1").arg(scpiNumber(s.traceTime)), {}},
        {scpiPulse, QStringLiteral("SENS:TRAC:MEAS:TRANS:ESAM:AUTO %1").arg(scpiOnOff(s.equivalentSampling)), {}},
        SetupStep{legacyAlgorithm, none, KVN_LEGACY(vkwmxz_scope_meas_setMeasAlgorithm, 1, algorithmCode)}
            .onlyWhile(active),
        SetupStep{true, none,
                  KVN_LEGACY(vkwmxz_scope_meas_setLevelThresholds, 1, m_traceDurationRef, m_traceLowRef,
                             m_traceHighRef)}
            .onlyWhile(active),
        SetupStep{!shortDelay, none, KVN_LEGACY(vkwmxz_scope_meas_setOffsetTime, 1, accepted)}.onlyWhile(active),
        SetupStep{!shortDelay, none, KVN_LEGACY(vkwmxz_scope_meas_setTime, 1, s.traceTime)}.onlyWhile(active),
        SetupStep{shortDelay, none, KVN_LEGACY(vkwmxz_scope_meas_setOffsetTime, 1, 0.0)}.onlyWhile(active),
        SetupStep{true, none,
                  KVN_LEGACY(vkwmxz_scope_meas_setEquivalentSampling, 1, VkwmxzBool(s.equivalentSampling)),
                  SetupStep::Ignored}
            .onlyWhile(active),
    });
}

bool CDeviceWmxZ::SetupTrace(const CTraceSettings& s)
{
    enterOperation("SetupTrace");
    return setupTrace(s, {}, backend());
}

// Checks, stores the state, then runs both groups of steps on the given backend. SetupTrace passes
// no sqmStep; a caller that does gets its function run inside the first group. The state is stored
// before the simulation and connection tests, so it changes even if no sensor is connected.
bool CDeviceWmxZ::setupTrace(const CTraceSettings& s, const std::function<bool()>& sqmStep, SensorBackend& backend)
{
    const bool scpi = backend.translatesSetup();
    const auto run = [&](const SetupSteps& steps) { return walkSteps(steps, backend, true); };
    // Cleared before anything can return, so a refused set-up does not keep the option from the
    // one before.
    m_traceOption = false;
    if (!measuresMode(ModeTrace))
        return refuseUnsupportedMode();
    if (!scpi) {
        // Each legacy set-up allows the data length report again, which finishLegacyTrace silences
        // after its first use.
        m_reportDataLengthErrors = true;
        setFunction(QStringLiteral("(Parameter Check)"));
    }
    double accepted = 0;
    if (!checkTraceSettings(s, scpi, &accepted))
        return false;
    storeTraceState(s, accepted, !scpi);
    m_traceOption = scpi && s.ota;
    if (isSimulation())
        return simulateSetup(ModeTrace, 200000, !scpi);
    if (!isConnected())
        return scpi ? traceIoError(tr("Sensor is not connected.")) : false;
    bool configured = run(traceCorrectionSteps(s, sqmStep));
    // The level is converted only after the corrections went through, and a failure there skips
    // the second group. finishSetup is called in either case.
    if (configured) {
        const double levelWatt = backend.triggerLevelWatt(s.triggerLevel);
        // The limits query names its own method.
        enterOperation("SetupTrace");
        configured = run(traceSetupSteps(s, levelWatt, accepted, bool(sqmStep)));
    }
    return finishSetup(configured, !scpi, "Error configuring trace measurement.", ModeTrace);
}

// The duration is the difference of two readings of the same timer in whole milliseconds: a
// timestamp of 2.5 s with startMs 2100 gives 400. The points are those set up, not a delivered
// count, so callers must have checked the delivery.
void CDeviceWmxZ::finishTraceResult(CTraceResult& result, qint64 startMs, const CPrecisionTimer& timer) const
{
    result.points = m_tracePointCount;
    result.timestamp = timer.elapsedSeconds();
    result.durationMs = qint32(qint64(result.timestamp * 1000.0) - startMs);
}

// Starts a measurement if none is armed, waits for it and reads it. A null trace means a signal
// check: it waits but reads nothing, and only then may the timer be null. Returns 0 when complete,
// 3 on time-out and 4 after a stop; failures and reads return the backend's code.
int CDeviceWmxZ::walkTrace(SensorBackend& backend, CTraceResult* trace, QDateTime* startTime,
                           const std::atomic<bool>* stop, const std::atomic<bool>* settingsChanged, qint64 startMs,
                           const CPrecisionTimer* timer, CSQMStatus* sqmStatus)
{
    const bool signalCheck = !trace;
    // A measurement still armed from an earlier call is waited for again and not started anew, and
    // startTime keeps its value. This happens after a time-out and after a completed signal check,
    // since both return with the flag set.
    if (!m_measurementArmed) {
        *startTime = QDateTime::currentDateTime();
        if (!backend.startTrace(signalCheck))
            return backend.traceFailed(trace, startMs, timer);
        m_measurementArmed = true;
    }
    const WaitEnd end = waitForTrace(backend, signalCheck, stop, settingsChanged);
    if (end == WaitFailed)
        return backend.traceFailed(trace, startMs, timer);
    if (end == WaitTimedOut)
        return 3;
    if (end == WaitStopped) {
        // The flag falls only after the abort succeeded.
        if (!backend.abortTrace())
            return backend.traceFailed(trace, startMs, timer);
        m_measurementArmed = false;
        return 4;
    }
    // A trace that completed as the stop came is not read: nobody takes it.
    if (leftAtStop()) {
        m_measurementArmed = false;
        return 4;
    }
    return signalCheck ? 0 : backend.readTrace(*trace, startMs, *timer, sqmStatus);
}

// Adds the trace to the history and fills the result from it. With a third array all three outputs
// are running means. With only a maximum, values0 is the mean, values1 the maximum held over the
// history, and values2 is left to the caller. With the average alone, all three outputs are equal.
void CDeviceWmxZ::keepTrace(CTraceResult& result, int count, const double* average, const double* maximum,
                            const double* third, double below)
{
    if (third) {
        m_traceHistory.addTrace(CTraceData(count, average, maximum, third));
        m_traceHistory.getRunningMean().toArrays(count, result.values0, result.values1, result.values2);
    } else if (maximum) {
        m_traceHistory.addTrace(CTraceData(count, average, maximum));
        m_traceHistory.getRunningMean().toArrays(count, result.values0, nullptr, nullptr);
        m_traceHistory.getMaxHold().toArrays(count, nullptr, result.values1, nullptr);
    } else {
        // The average may lie in result.values2 itself, as it does for readLegacyTrace without
        // auxiliary values. It must enter the history before the copies below overwrite that
        // array.
        m_traceHistory.addTrace(CTraceData(count, average));
        m_traceHistory.getRunningMean().toArrays(count, result.values0, nullptr, nullptr);
        std::memcpy(result.values1, result.values0, sizeof(double) * size_t(count));
        std::memcpy(result.values2, result.values0, sizeof(double) * size_t(count));
    }
    double minPower = 0;
    double maxPower = 0;
    getPowerRange(&minPower, &maxPower);
    // The floor lies the given amount under the sensor's lowest power; readLegacyTrace passes 0
    // and gets the lowest power itself.
    result.displayFloor = minPower - below;
}

int CDeviceWmxZ::MeasureTrace(CTraceResult& result, const std::atomic<bool>* stop,
                              const std::atomic<bool>* settingsChanged, const CPrecisionTimer& timer)
{
    setMethod("CDeviceWmxZ::MeasureTrace()");
    setFunction(QStringLiteral("---"));
    // The stored point count is tested again before any array is filled, because the result has
    // room for maxPoints values only.
    if (m_tracePointCount > CTraceResult::maxPoints) {
        traceIoError(tr("Trace length exceeds max. limit."));
        return 1;
    }
    const qint64 startMs = qint64(timer.elapsedSeconds() * 1000.0);
    // Holds the start time for now; finishTraceResult replaces it with the real duration, so paths
    // that never get there leave the start time in it.
    result.durationMs = qint32(startMs);
    if (isSimulation())
        return simulateTrace(result, startMs, timer);
    if (!isConnected())
        return 1;
    return walkTrace(backend(), &result, &result.startTime, stop, settingsChanged, startMs, &timer);
}

// Fetches the trace, passes it through the history and, where supported, adds the pulse values.
// Apart from n, which must not exceed CTraceResult::maxPoints, the caller needs to prepare
// nothing. All exits go through finishLegacyTrace, which turns the driver code and the delivered
// count into the return code.
int CDeviceWmxZ::readLegacyTrace(CTraceResult& result, int n, qint64 startMs, const CPrecisionTimer& timer)
{
    int32_t delivered = 0;
    result.overload = false;
    // Captures by reference, so it sees the count that the fetch wrote and not the 0 from above.
    const auto end = [&](int code) { return finishLegacyTrace(result, code, delivered, startMs, timer); };
    const bool aux = isTraceAuxSupported();
    std::vector<double> average(CTraceResult::maxPoints), maximum(CTraceResult::maxPoints);
    double* const a = average.data();
    double* const m = maximum.data();
    // The pulse reads below copy their arguments: they fill the result through r.
    CTraceResult* const r = &result;
    // With auxiliary support the sensor fills three arrays, one of them straight into values2,
    // which keepTrace then leaves alone. Without it values2 receives the only array and serves as
    // the average.
    if (!legacyCall(aux ? KVN_LEGACY_NOW(vkwmxz_meass_fetchBufferMeasurementAux, 1, 0, n, a, r->values2, m, &delivered)
                        : KVN_LEGACY_NOW(vkwmxz_meass_fetchBufferMeasurement, 1, n, r->values2, &delivered)))
        return end(m_lastResult);
    // Without the auxiliary values a short trace is kept; the end reports its length.
    if (aux ? delivered != n : delivered <= 0 || delivered > n)
        return end(0);
    keepTrace(result, delivered, aux ? a : result.values2, aux ? m : nullptr, nullptr, 0);
    // The trace is already in the history here, so a pulse read that fails ends with an error but
    // does not take the trace back out.
    if (aux && isPulseAnalysisSupported()) {
        result.pulseValid = m_tracePulseActive;
        if (m_tracePulseActive) {
            double delay = 0;
            // The chain stops at the first call that fails, and end() then gets that call's code.
            // The delay is read first because the correction further down needs it.
            if (!legacyCall(KVN_LEGACY_NOW(vkwmxz_trigger_getDelay, 1, &delay))
                || !legacyCall(KVN_LEGACY(vkwmxz_scope_meas_getPulseTimes, 1, &r->dutyCycle, &r->pulseDuration,
                                          &r->pulsePeriod))
                || !legacyCall(KVN_LEGACY(vkwmxz_scope_meas_getPulseTransition, 1, 0, &r->riseDuration,
                                          &r->riseOccurrence, &r->riseOvershoot))
                || !legacyCall(KVN_LEGACY(vkwmxz_scope_meas_getPulseTransition, 1, 1, &r->fallDuration,
                                          &r->fallOccurrence, &r->fallOvershoot))
                || !legacyCall(KVN_LEGACY(vkwmxz_scope_meas_getPulsePower, 1, &r->powerAverage, &r->powerMin,
                                          &r->powerMax))
                || !legacyCall(KVN_LEGACY(vkwmxz_scope_meas_getPulseLevels, 1, &r->pulseTop, &r->pulseBase))
                || !legacyCall(KVN_LEGACY(vkwmxz_scope_meas_getPulseReferenceLevels, 1, &r->lowRefPower,
                                          &r->highRefPower, &r->refPower)))
                return end(m_lastResult);
            // These two may fail: the values then read as off and 0.
            VkwmxzBool automatic = 0;
            result.equivalentSamplingAuto =
                legacyCall(KVN_LEGACY_NOW(vkwmxz_scope_meas_getEquivalentSampling, 1, &automatic)) && automatic != 0;
            if (!legacyCall(KVN_LEGACY(vkwmxz_scope_meas_getSamplePeriod, 1, &r->samplePeriod)))
                result.samplePeriod = 0;
            // With this flag the trigger delay is taken off both edge times: 0.0012 with a delay
            // of 0.0002 becomes 0.001. A time of about 0 is left alone, as it would otherwise turn
            // into a negative delay.
            if (m_z81Below121) {
                if (!isNearZero(result.fallOccurrence))
                    result.fallOccurrence -= delay;
                if (!isNearZero(result.riseOccurrence))
                    result.riseOccurrence -= delay;
            }
        }
    }
    return end(0);
}

// Returns 0 for a complete trace or an overload, 1 for a driver error, and 5 or 6 when the amount
// of data was wrong. The armed flag falls in every case, so the next call to walkTrace starts a
// new measurement.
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
        // Both start out empty because the outcome of the query is not looked at: if it writes
        // nothing, the code stays 0 and the failure is handled as an ordinary driver error.
        int32_t queueCode = 0;
        char text[256] = {};
        vkwmxz_error_query(m_session, &queueCode, text);
        // An overload counts as a finished measurement: the result is stamped and flagged, and the
        // return code is 0 although the read itself failed.
        if (queueCode == kQueueOverload) {
            result.overload = true;
            finishTraceResult(result, startMs, timer);
            return 0;
        }
        if (queueCode != kQueueDataLength) {
            reportInstrumentError(code, text);
            vkwmxz_chan_abort(m_session, 1);
            return 1;
        }
    }
    // The first wrong amount of data is explained and gives 5; later ones give 6 without a message
    // until the next legacy set-up raises the flag again.
    if (!m_reportDataLengthErrors)
        return 6;
    traceIoError(QStringLiteral(" Questionable USB data transfer."));
    traceIoError(QStringLiteral(" This problem is caused by incorrectly working hardware. Use different USB port."));
    traceIoError(QStringLiteral(" Further output of this error is suppressed."));
    m_reportDataLengthErrors = false;
    return 5;
}

int CDeviceWmxZ::AbortTrace()
{
    enterOperation("AbortTrace");
    // The simulation opened no session: there is nothing to abort.
    if (isSimulation()) {
        m_measurementArmed = false;
        return 0;
    }
    // A sensor that did not answer is not asked to abort either.
    if (!backend().abortArmedTrace())
        return 1;
    m_measurementArmed = false;
    return 0;
}

// Polls until the trace is complete, a stop or new settings arrive, a call fails or the time is
// up. Both flags may be null. It only waits: aborting and clearing the armed flag are left to
// walkTrace.
CDeviceWmxZ::WaitEnd CDeviceWmxZ::waitForTrace(SensorBackend& backend, bool signalCheck,
                                               const std::atomic<bool>* stop,
                                               const std::atomic<bool>* settingsChanged)
{
    auto stopRequested = [stop] { return stop && stop->load(); };
    CPrecisionTimer wait;
    wait.restart();
    while (!stopRequested()) {
        // New settings end the wait as a stop does; the next set-up sends them.
        if (settingsChanged && settingsChanged->load())
            return WaitStopped;
        // The pause comes before the poll, so even a trace that is ready at once costs one pause.
        pause(backend.tracePauseUs());
        bool complete = false;
        if (!backend.pollMeasurement(&complete))
            return WaitFailed;
        if (complete)
            return WaitComplete;
        // A signal check is held to the real time, a trace to the scaled one. m_measTimeout is in
        // seconds, so 10 allows 10000 ms, and the cast to qint64 keeps the product from
        // overflowing.
        const qint64 waited = signalCheck ? qint64(waitElapsedMs(wait)) : scaledElapsedMs(wait);
        if (waited >= qint64(m_measTimeout) * 1000)
            return WaitTimedOut;
        // After one second without a trace the auto trigger mode fires the trigger itself, and
        // does so again on each later pass until the trace completes. The time-out is tested
        // first, so no trigger is sent once the time is up.
        if (waited >= 1000 && m_autoTrigger && !backend.triggerTrace(!signalCheck))
            return WaitFailed;
    }
    return WaitStopped;
}
