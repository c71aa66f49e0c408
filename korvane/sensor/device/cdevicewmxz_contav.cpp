// Continuous average and OTA single: the checks, the set-up steps of both
// backends and the walks of a measurement and of a fetch when ready; each
// backend's part is beside it (<backend>_contav.cpp).
#include "sensor/device/cdevicewmxz.h"
#include "sensor/device/sensorbackend.h"

#include "sensor/legacy/vkwmxz.h"

#include "foundation/cprecisiontimer.h"
#include "foundation/sensorlimit.h"
#include "foundation/tracer.h"

#include <algorithm>
#include <cmath>

namespace {

// Six significant digits are enough for a message but can hide a near miss: 200.0001 is printed as
// 200, and 1234567890 as 1.23457e+09.
QString g(double v)
{
    return QString::number(v, 'g', 6);
}

} // namespace

double CDeviceWmxZ::waitElapsedMs(const CPrecisionTimer& watch)
{
    return watch.elapsedSeconds() * 1000.0;
}

// With rowZeroOnBase in simulation the method name is written straight into m_currentMethod and
// enterOperation is bypassed; any other combination goes through enterOperation. The function name
// is reset to "---" afterwards, so an error raised before the first call does not carry the name
// of an older one.
void CDeviceWmxZ::enterMeasurement(const char* name, bool rowZeroOnBase)
{
    if (rowZeroOnBase && isSimulation())
        m_currentMethod = QLatin1String("CDeviceWmxZ::") + QLatin1String(name) + QLatin1String("()");
    else
        enterOperation(name);
    if (backend().namesCalls() || (rowZeroOnBase && isSimulation()))
        setFunction(QStringLiteral("---"));
}

// The constant false lets a bool method report and leave in one return statement. MeasureContav
// and FetchContavIfReady return code 1 instead and do not come through here.
bool CDeviceWmxZ::notConnected() const
{
    backend().notConnected();
    return false;
}

// Each row holds a condition that is true when the value is bad, the message and, where there is
// one, the value for its %1. Duty cycle and gamma count only while enabled, but the average count
// is checked even with automatic averaging on.
bool CDeviceWmxZ::checkContavSettings(const CContAvSettings& s, bool translate)
{
    // The clamp to 0..31 keeps the shift of the 32-bit 1 defined whatever the sensor reports. An
    // exponent of 20 allows counts up to 1048576.
    const int exponent = std::max(0, std::min(getMaxAverageExponent(), 31));
    const SensorLimits range = limits();
    return passesChecks(
        {{s.averageCount > (quint32(1) << exponent), "Average count out of range (%1).",
          QString::number(s.averageCount)},
         {!isWithinLimits(s.frequency, range.minFreq, range.maxFreq), "Frequency out of range (%1 Hz).",
          g(s.frequency)},
         {!isWithinLimits(s.offset, -200, 200), "Offset out of range (%1 dB).", g(s.offset)},
         {!isWithinLimits(s.aperture, getMinAperture(), getMaxAperture()), "Aperture time out of range (%1 s).",
          g(s.aperture)},
         {s.dutyCycleEnabled && !isWithinLimits(s.dutyCycle, 0.001, 99.999), "Duty cycle correction out of range (%1).",
          g(s.dutyCycle)},
         {s.gammaEnabled && !isWithinLimits(s.gammaMagnitude, 0, 1), "Gamma Value (Magnitude) out of range."},
         {s.gammaEnabled && !isWithinLimits(s.gammaPhase, -360, 360), "Gamma Value (Phase) out of range."}},
        translate);
}

void CDeviceWmxZ::storeContavWorkingValues(const CContAvSettings& s)
{
    m_workingOffset = s.offset;
    m_workingSPara = s.sParaEnabled;
    // With automatic averaging the caller's count is not taken over; 16 is kept, whatever
    // averageCount holds.
    m_workingAverageCount = s.autoAveraging ? 16 : s.averageCount;
    m_workingAperture = s.aperture;
    m_workingOtaFlags = s.otaFlags;
}

// Only builds the list; setupContinuous runs it. A row pairs its condition with the SCPI text and
// the legacy call, and either may be empty where one path needs nothing. The result depends on
// m_contAvInitiated, m_modeCode and m_lastContAvSettings, so it has to be built before a set-up
// changes them.
SetupSteps CDeviceWmxZ::contavSetupSteps(const CContAvSettings& s, int mode,
                                         const std::function<bool()>& sqmStep) const
{
    // A callable sqmStep does more than add its own row: it also drops the smoothing row and
    // changes the last argument of gammaSPara.
    const bool sqm = bool(sqmStep);
    const bool modeChange = m_modeCode != mode;
    // A new mode, frequency or aperture starts the average anew.
    const bool reset = modeChange || std::fabs(s.frequency - m_lastContAvSettings.frequency) > 1.0
                       || std::fabs(s.aperture - m_lastContAvSettings.aperture) > 1e-9;
    const bool autoCount = s.autoAveraging;
    const QString none;
    SetupSteps steps = {
        {true, QStringLiteral("ABORT"), {}},
        {m_contAvInitiated, none, KVN_LEGACY(vkwmxz_chan_abort, 1)},
        {modeChange, QStringLiteral("SENS:FUNC \"POW:AVG\""), KVN_LEGACY(vkwmxz_chan_mode, 1, 0)},
        {modeChange, QStringLiteral("INIT:CONT OFF"), {}},
        {modeChange, QStringLiteral("SENS:POW:AVG:BUFF:STAT OFF"), {}},
        {modeChange, QStringLiteral("SENS:AVER:TCON MOV"), KVN_LEGACY(vkwmxz_avg_setTerminalControl, 1, 0)},
    };
    const CorrectionValues corrections = CorrectionValues::of(s);
    setupblocks::frequencyOffset(steps, corrections, true, true);
    // SCPI needs two commands, while the legacy call takes state and value together. It is
    // therefore attached to the second row only; on both rows it would run twice.
    steps.insert(steps.end(), {
        {true, QStringLiteral("SENS:CORR:DCYC %1").arg(scpiNumber(s.dutyCycle)), {}},
        {true, QStringLiteral("SENS:CORR:DCYC:STAT %1").arg(scpiOnOff(s.dutyCycleEnabled)),
         KVN_LEGACY(vkwmxz_corr_configureDutyCycle, 1, s.dutyCycleEnabled, s.dutyCycle)},
    });
    setupblocks::gammaSPara(steps, corrections, !sqm);
    steps.insert(steps.end(), {
        {sqm, none, {}, SetupStep::Checked, sqmStep},
        {true, QStringLiteral("SENS:POW:AVG:APER %1").arg(scpiNumber(s.aperture)),
         KVN_LEGACY(vkwmxz_chan_setContAvAperture, 1, s.aperture)},
        {!sqm, QStringLiteral("SENS:POW:AVG:SMO:STAT %1").arg(scpiOnOff(s.smoothing)),
         KVN_LEGACY(vkwmxz_chan_setContAvSmoothingEnabled, 1, s.smoothing)},
        {true, QStringLiteral("SENS:AVER:STAT ON"), {}},
        {autoCount, QStringLiteral("SENS:AVER:COUN:AUTO ON"), KVN_LEGACY(vkwmxz_avg_setAutoEnabled, 1, 1)},
        {autoCount, QStringLiteral("SENS:AVER:COUN:AUTO:TYPE RES"), KVN_LEGACY(vkwmxz_avg_setAutoType, 1, 0)},
        {autoCount, QStringLiteral("SENS:AVER:COUN:AUTO:RES 3"), KVN_LEGACY(vkwmxz_avg_setAutoResolution, 1, 3)},
        {!autoCount, QStringLiteral("SENS:AVER:COUN:AUTO OFF"), KVN_LEGACY(vkwmxz_avg_setAutoEnabled, 1, 0)},
        {!autoCount, QStringLiteral("SENS:AVER:COUN %1").arg(s.averageCount),
         KVN_LEGACY(vkwmxz_avg_setCount, 1, int32_t(s.averageCount))},
        {true, QStringLiteral("TRIG:SOUR IMM"), {}},
        {isContAvAuxSupported(), none, KVN_LEGACY(vkwmxz_chan_setAuxiliary, 1, 1)},
    });
    // In otaFlags, bits 0 to 2 enable channels 1 to 3, bits 4 to 6 mark those whose output is to
    // be switched, and bits 8 to 10 give the output state. With 0x111 channel 1 is enabled and its
    // CONTROL1 and OUTPUT1 rows send ON, while channels 2 and 3 are disabled and get no output
    // command.
    if (mode == ModeOTASingle) {
        const auto bit = [&s](int n) { return (s.otaFlags >> n) & 1; };
        for (int k = 0; k < 3; ++k)
            steps.push_back({true, QStringLiteral("SENS:CHAN%1:ENAB %2").arg(k + 1).arg(bit(k)), {}});
        // The cast writes all digits of the frequency and drops the fraction: 2450000000.7 is sent
        // as 2450000000. One of bits 4 to 6 is enough for this row, even if its channel is not
        // enabled.
        steps.push_back({(s.otaFlags & 0x70) != 0, QStringLiteral("SOUR:FREQ %1").arg(qint64(s.frequency)), {}});
        for (int k = 0; k < 3; ++k) {
            const bool driven = bit(k) && bit(4 + k);
            const QString state = scpiOnOff(bit(8 + k));
            steps.push_back({driven, QStringLiteral("CONTROL%1:APOW:STAT %2").arg(k + 1).arg(state), {},
                             SetupStep::Ignored});
            // *OPC? makes the sensor reply, so this row is turned into a query, unlike the plain
            // command before it.
            steps.push_back(SetupStep{driven, QStringLiteral("OUTPUT%1:STATE %2; *OPC?").arg(k + 1).arg(state), {},
                                      SetupStep::Ignored}
                                .asQuery());
        }
    }
    // The extra commands come after the regular settings, so they can override them. The average
    // is reset after both, so that it starts under the final values. A frequency moved by only 0.5
    // Hz in the same mode and aperture causes no reset.
    steps.insert(steps.end(), {
        {true, s.extraCommands, {}, SetupStep::ExtraCommands},
        {reset, QStringLiteral("SENS:AVER:RES"), KVN_LEGACY(vkwmxz_avg_reset, 1)},
    });
    setupblocks::statusRegisterEnd(steps);
    return steps;
}

bool CDeviceWmxZ::SetupContav(const CContAvSettings& settings)
{
    enterOperation("SetupContav");
    return setupContinuous(settings, ModeContAv, {}, backend());
}

// The working values are stored as soon as the checks pass, so they change even in simulation,
// without a connection or when a step fails later. The wording backend decides how errors are
// reported.
bool CDeviceWmxZ::setupContinuous(const CContAvSettings& s, int mode, const std::function<bool()>& sqmStep,
                                  const SensorBackend& wording)
{
    const bool scpi = wording.translatesSetup();
    if (!scpi)
        setFunction(QStringLiteral("(Parameter Check)"));
    if (!checkContavSettings(s, scpi))
        return false;
    storeContavWorkingValues(s);
    if (isSimulation())
        return simulateSetup(mode, 20000, false);
    if (!isConnected())
        return notConnected();
    // Must come before the flag is cleared: the legacy abort row applies only while
    // m_contAvInitiated is still true.
    const SetupSteps steps = contavSetupSteps(s, mode, sqmStep);
    m_contAvInitiated = false;
    // Unlike the other modes' set-ups, a failed one reads no limits.
    if (!runSteps(steps))
        return operationFailed("Cannot configure continuous power measurement.",
                               " Error configuring power measurement.");
    // Stored only after success, because the next set-up decides on the reset against it. If a
    // change from 1 GHz to 2 GHz fails, the retry still sees the difference and resets the
    // average.
    m_lastContAvSettings = s;
    return finishSetup(true, !scpi, nullptr, mode);
}

bool CDeviceWmxZ::InitContav()
{
    enterMeasurement("InitContav");
    if (isSimulation())
        return simulateContavStart();
    if (!isConnected())
        return notConnected();
    return backend().initContinuous();
}

namespace {

// A reading into the result of its mode.
bool fetchReading(SensorBackend& backend, CContAvResult* result, bool* badReply)
{
    *badReply = false;
    return backend.fetchContinuous(&result->average, &result->peak, &result->overload);
}

// Only this overload can report a bad reply, which walkContinuous turns into code 2.
bool fetchReading(SensorBackend& backend, COTASingleResult* result, bool* badReply)
{
    return backend.fetchOtaPowers(&result->power1, &result->power2, &result->power3, false, badReply);
}

} // namespace

// Waits for the running average, reads it and starts the next one, so that a following call finds
// a measurement already under way. Returns 0 for a reading, 4 when stopped, 2 for a time-out or
// bad reply, and otherwise the backend's failure code.
template <class Result>
int CDeviceWmxZ::walkContinuous(SensorBackend& backend, Result* result, const std::atomic<bool>* stopRequest,
                                const std::atomic<bool>* settingsChanged, const CPrecisionTimer* timer,
                                const std::function<bool()>& more)
{
    result->overload = false;
    if (const int code = awaitContinuous(backend, stopRequest, settingsChanged,
                                         "Power measurement did not complete in time and was aborted."))
        return code;
    // A reading that completed as the stop came is not fetched, nor the
    // rest of one the stop overtook: nobody takes it.
    bool left = false;
    // Keeps the answer in left, so that the return below can tell a stop from a failed call once
    // the chain has ended.
    const auto goOn = [&] { return !(left = leftAtStop()); };
    // A reply that is no reading ends the measurement with code 2.
    bool badReply = false;
    const bool fetched = goOn() && fetchReading(backend, result, &badReply);
    // Taken right after the fetch, so the status and count queries do not delay it. Without a
    // timer it is 0.
    result->timestamp = timer ? timer->elapsedSeconds() : 0;
    // The order matters, since the first false skips the rest, including the restart. A stop is
    // looked for between the steps and takes precedence over a bad reply in the returned code.
    if (!fetched || !goOn() || !backend.readSensorStatus(&result->overload, &result->status) || !goOn()
        || !backend.readContinuousCount(&result->averageCount, &result->aperture) || (more && !more()) || !goOn()
        || !backend.restartContinuous())
        return left ? 4 : badReply ? 2 : backend.continuousFailed(false);
    // awaitContinuous cleared the flag when the average completed. It is set again only once the
    // restart has worked, so after a failure or stop in between the next call starts a new
    // average.
    m_contAvInitiated = true;
    return 0;
}

// The template body is in this source file, so callers elsewhere can link only against the types
// instantiated here. Another result type needs its own fetchReading overload and instantiation.
template int CDeviceWmxZ::walkContinuous(SensorBackend&, CContAvResult*, const std::atomic<bool>*,
                                         const std::atomic<bool>*, const CPrecisionTimer*,
                                         const std::function<bool()>&);
template int CDeviceWmxZ::walkContinuous(SensorBackend&, COTASingleResult*, const std::atomic<bool>*,
                                         const std::atomic<bool>*, const CPrecisionTimer*,
                                         const std::function<bool()>&);

// Returns 0 when complete, 2 on a time-out, 4 when stopped or when settings changed; a failed
// start returns the backend's code. The aclr flag selects which backend failure report is used.
int CDeviceWmxZ::awaitContinuous(SensorBackend& backend, const std::atomic<bool>* stop,
                                 const std::atomic<bool>* settingsChanged, const char* lateText, bool aclr)
{
    if (!m_contAvInitiated) {
        if (!backend.startContinuous(aclr))
            return aclr ? backend.aclrFailed() : backend.continuousFailed(false);
        m_contAvInitiated = true;
    }
    const PollTiming timing = backend.continuousTiming();
    CPrecisionTimer watch;
    bool complete = false;
    bool silent = false; // a poll or abort failed
    // The limit is tested only before a poll, so the wait can overrun it. With a limit of 1000 ms
    // and a pause of 50000 us, a pause begun at 990 ms ends the wait near 1040 ms.
    while (!complete && waitElapsedMs(watch) < timing.limitMs) {
        if (!backend.pollContinuous(&complete)) {
            silent = true;
            break;
        }
        // Completion is tested before the stop flags, so a finished average is not aborted;
        // walkContinuous then checks for the stop itself.
        if (complete)
            break;
        if ((stop && stop->load()) || (settingsChanged && settingsChanged->load())) {
            if (!backend.abortContinuous()) {
                silent = true;
                break;
            }
            m_contAvInitiated = false;
            return 4;
        }
        pause(timing.pauseUs);
    }
    if (!complete) {
        // An unplugged sensor ends the wait too; a time-out would name the wrong cause.
        if (aclr ? silent && backend.aclrFailed() : backend.continuousConnectionLost())
            return 1;
        traceIoError(backend.failureWording(lateText));
        return 2;
    }
    m_contAvInitiated = false;
    return 0;
}

// Polls once without waiting: 5 means not ready yet, 0 means a reading can be fetched.
int CDeviceWmxZ::continuousReadingDue(SensorBackend& backend)
{
    bool complete = false;
    const bool polled = backend.pollContinuous(&complete);
    if (polled && !complete)
        return 5;
    return polled ? 0 : backend.continuousFailed(true);
}

int CDeviceWmxZ::FetchContavIfReady(double* average, double* peak, int* averageCount, double* aperture)
{
    // The adapter path names it with a capital A, as it always did.
    enterMeasurement(backend().namesCalls() || isSimulation() ? "FetchContAvIfReady" : "FetchContavIfReady", true);
    if (!average || !peak || !averageCount || !aperture)
        return 1;
    if (isSimulation())
        return simulateFetchContav(average, peak, averageCount, aperture);
    if (!isConnected())
        return 1;
    SensorBackend& b = backend();
    if (leftAtStop())
        return 4;
    if (const int code = continuousReadingDue(b))
        return code;
    if (leftAtStop())
        return 4;
    // Read into locals first, so that the caller's four values stay untouched unless both reads
    // succeed.
    double avg = 0;
    double pk = 0;
    int count = 0;
    double averaged = 0;
    if (!b.fetchContinuous(&avg, &pk, nullptr) || !b.readContinuousCount(&count, &averaged))
        return b.continuousFailed(true);
    *averageCount = count;
    *aperture = averaged;
    *average = avg;
    *peak = pk;
    return 0;
}

// Both flags are required here, although awaitContinuous accepts null ones; timer and more may be
// empty. The simulated path uses neither the flags nor more.
int CDeviceWmxZ::MeasureContav(CContAvResult* result, const std::atomic<bool>* stopRequest,
                               const std::atomic<bool>* settingsChanged, CPrecisionTimer* timer,
                               const std::function<bool()>& more)
{
    enterMeasurement("MeasureContav", true);
    if (!stopRequest || !settingsChanged || !result)
        return 1;
    if (isSimulation())
        return simulateContav(result, timer);
    if (!isConnected())
        return 1;
    return walkContinuous(backend(), result, stopRequest, settingsChanged, timer, more);
}
