// Statistics mode (CCDF, CDF, PDF): the checks, the set-up steps of both
// backends and the walk of a measurement; each backend's part is beside it
// (<backend>_statistics.cpp).
#include "sensor/device/cdevicewmxz.h"
#include "sensor/device/sensorbackend.h"

#include "sensor/legacy/vkwmxz.h"

#include "foundation/cprecisiontimer.h"
#include "foundation/sensorlimit.h"
#include "foundation/tracer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kStatisticsPoints = 500;
// At kSamplePeriod, 24,000,000 samples last 0.3 s, the longest run measured without averaging. The
// limit below is 32 times as large and matches the cap of 32 averages in statisticsAveraging, so
// these values have to change together.
constexpr qint64 kMaxUnaveragedSamples = 24000000;
constexpr qint64 kMaxStatisticsSamples = 768000000;
constexpr double kSamplePeriod = 1.25e-8;

} // namespace

// Function 3 (PDF) gives mode 5, function 2 (CDF) gives 4, and every other value counts as CCDF
// and gives 3. walkStatistics compares m_modeCode with the plain numbers 3 and 4 to scale its
// values, so both places must agree.
int CDeviceWmxZ::statisticsMode(int function)
{
    return function == 3 ? 5 : function == 2 ? 4 : 3;
}

// Doubles the number of averages until one run holds at most 24,000,000 samples. For 100,000,000
// samples, 2 and 4 averages still leave 50,000,000 and 25,000,000 per run, so averaging becomes 8
// and time 12,500,000 * 1.25e-8 = 0.15625 s. On failure neither output is written.
bool CDeviceWmxZ::statisticsAveraging(qint64 sampleCount, int* averaging, double* time)
{
    if (sampleCount <= kMaxUnaveragedSamples) {
        *averaging = 1;
        *time = double(sampleCount) * kSamplePeriod;
        return true;
    }
    int n = 2;
    while (sampleCount / n > kMaxUnaveragedSamples) {
        if (n * 2 > 32)
            return false;
        n *= 2;
    }
    *averaging = n;
    *time = double(sampleCount / n) * kSamplePeriod;
    return true;
}

bool CDeviceWmxZ::checkStatisticsSettings(const CStatisticsSettings& s, bool translate)
{
    if (!checkFrequencyOffset(s.frequency, s.offset, translate))
        return false;
    // The first limit applies to the level with the offset taken off: a reference level of 10 with
    // an offset of 30 is checked as -20 and passes. HUGE_VAL leaves that side of a limit open.
    return passesChecks({{!isWithinLimits(s.referenceLevel - s.offset, -50, 20), "Reference level out of range."},
                         {!isWithinLimits(s.range, 0.01, HUGE_VAL) || !isWithinLimits(s.referenceLevel, -HUGE_VAL, 100),
                          "Rf range out of range."},
                         {qint64(s.sampleCount) > kMaxStatisticsSamples, "Number of points out of range."}},
                        translate);
}

bool CDeviceWmxZ::statisticsSetupSteps(const CStatisticsSettings& s, SetupSteps* steps) const
{
    int averaging = 1;
    double time = 0;
    if (!statisticsAveraging(s.sampleCount, &averaging, &time))
        return traceIoError(backendText("Invalid number of statistic points."));
    // The four mode steps go out only when the sensor is not in this mode yet; the settings after
    // them are sent on each set-up. CCDF and CDF share the legacy mode 6.
    const bool modeChange = m_modeCode != statisticsMode(s.function);
    const QString function = s.function == 3   ? QStringLiteral("PDF")
                             : s.function == 2 ? QStringLiteral("CDF")
                                               : QStringLiteral("CCDF");
    *steps = {
        {modeChange, QStringLiteral("SENS:FUNC \"XPOW:%1\"").arg(function),
         KVN_LEGACY(vkwmxz_chan_mode, 1, s.function == 3 ? 7 : 6)},
        {modeChange, QStringLiteral("INIT:CONT OFF"), {}},
        {modeChange, QStringLiteral("SENS:POW:AVG:BUFF:STAT OFF"), {}},
        {modeChange, QStringLiteral("SENS:TRAC:AVER:TCON MOV"), {}},
    };
    const CorrectionValues corrections = CorrectionValues::of(s);
    setupblocks::frequencyOffset(*steps, corrections, false, false);
    setupblocks::gammaSPara(*steps, corrections);
    const bool averaged = averaging > 1;
    const QString none;
    // An empty command or an empty call marks a step that has no counterpart on that path: one
    // vkwmxz_stat_confScale covers the level, range and points that SCPI sets one by one. The
    // averaging state is sent even when it is off, so a state from an earlier set-up cannot
    // remain. The reset follows once the new averaging is in place.
    steps->insert(steps->end(), {
        {true, QStringLiteral("SENS:BWID:VID FULL"), KVN_LEGACY(vkwmxz_bandwidth_setBw, 1, 0)},
        {true, QStringLiteral("SENS:STAT:SCALE:X:RLEV %1").arg(scpiNumber(s.referenceLevel)),
         KVN_LEGACY(vkwmxz_stat_confScale, 1, s.referenceLevel, s.range, kStatisticsPoints)},
        {true, QStringLiteral("SENS:STAT:SCALE:X:RANG %1").arg(scpiNumber(s.range)), {}},
        {true, QStringLiteral("SENS:STAT:SCALE:X:POIN %1").arg(kStatisticsPoints), {}},
        {true, QStringLiteral("SENS:STAT:TIME %1").arg(scpiNumber(time)), KVN_LEGACY(vkwmxz_stat_setTime, 1, time)},
        {averaged, QStringLiteral("SENS:TRAC:AVER:COUN %1").arg(averaging),
         KVN_LEGACY(vkwmxz_scope_setAverageCount, 1, averaging)},
        {true, QStringLiteral("SENS:TRAC:AVER:STAT %1").arg(scpiOnOff(averaged)),
         KVN_LEGACY(vkwmxz_scope_setAverageEnabled, 1, averaged ? 1 : 0)},
        {averaged, none, KVN_LEGACY(vkwmxz_scope_setAverageTerminalControl, 1, 0)},
        {true, QStringLiteral("SENS:AVER:RES"), KVN_LEGACY(vkwmxz_avg_reset, 1)},
    });
    setupblocks::statusRegisterEnd(*steps);
    return true;
}

bool CDeviceWmxZ::SetupStatistics(CStatisticsSettings s)
{
    enterOperation("SetupStatistics");
    const bool legacy = !backend().translatesSetup();
    setFunction(QStringLiteral("(Parameter Check)"));
    if (!checkStatisticsSettings(s, !legacy))
        return false;
    // The simulation keeps the window itself, since no sensor can be asked for it later. It
    // returns before the connection test and so works without a sensor.
    if (isSimulation()) {
        m_workingOffset = s.offset;
        m_statSampleCount = int(std::min<qint64>(s.sampleCount, kMaxUnaveragedSamples));
        m_statRefLevel = s.referenceLevel;
        m_statRange = s.range;
        m_statPoints = kStatisticsPoints;
        return simulateSetup(statisticsMode(s.function), 200000);
    }
    if (!isConnected())
        return notConnected();
    SetupSteps steps;
    // After the check above this finds a valid averaging: 768,000,000 samples over 32 averages are
    // exactly the 24,000,000 allowed per run.
    if (!statisticsSetupSteps(s, &steps))
        return false;
    const bool configured = runSteps(steps);
    return finishSetup(configured, legacy, "Error configuring statistics measurement.", statisticsMode(s.function));
}

// Reads the point count and window back from the backend, starts, polls, fetches and lets
// endStatistics judge the outcome. A failed step clears ok and skips the later ones, but the walk
// still reaches endStatistics unless the sensor is silent. The timer may be null.
bool CDeviceWmxZ::walkStatistics(SensorBackend& backend, CStatisticsResult* result, const CPrecisionTimer* timer,
                                 const std::atomic<bool>* stop)
{
    int points = 0;
    bool ok = backend.readStatisticsPoints(&points);
    if (!ok)
        points = 0;
    if (ok && points > kMaxStatisticsPoints)
        return traceIoError(backend.wording("Buffer not large enough for statistics data."));
    double range = 0;
    double refLevel = 0;
    ok = ok && backend.readStatisticsWindow(&range, &refLevel) && backend.startStatistics();
    QList<double> values;
    double mean = 0;
    int delivered = 0;
    if (ok) {
        const PollTiming timing = backend.statisticsTiming();
        const WaitEnd end = waitPolling(timing.limitMs, timing.pauseUs, stop,
                                        [&backend](bool* complete) { return backend.pollStatistics(complete); });
        // The order matters: a stop aborts and leaves first, then a silent sensor is reported. If
        // the wait ended otherwise and statisticsTimedOut is false, the walk goes on with nothing
        // delivered and leaves the verdict to endStatistics.
        if (end == WaitStopped) {
            backend.abortStatistics();
            return false;
        }
        if (end != WaitComplete && backend.isSilent())
            return traceIoError(backend.wording("Statistics measurement did not complete in time."));
        if (end != WaitComplete && backend.statisticsTimedOut())
            return false;
        if (end == WaitComplete) {
            result->overload = false;
            ok = backend.fetchStatistics(points, &values, &mean, &delivered);
        }
    }
    if (!ok && backend.isSilent())
        return false;
    const SensorBackend::StatisticsEnd verdict = backend.endStatistics(ok, result, timer);
    if (verdict != SensorBackend::StatisticsGoOn)
        return verdict == SensorBackend::StatisticsResult;
    // The lists in the result are touched only after this test, so a short delivery leaves the
    // earlier values in place.
    if (delivered != points || points <= 0) {
        // The message keeps its printf markers; fill them in order.
        QString message = backend.statisticsShortText();
        for (int n : {points, delivered}) {
            const int at = message.indexOf(QLatin1String("%d"));
            if (at >= 0)
                message.replace(at, 2, QString::number(n));
        }
        return traceIoError(message);
    }
    result->meanPower = mean;
    // The power levels over the window; CCDF and CDF in percent.
    result->powerLevels.clear();
    result->yValues.clear();
    for (int i = 0; i < points; ++i) {
        // The levels run from refLevel to refLevel + range, both ends included. With -30, a range
        // of 50 and 500 points the step is 50 / 499, the first level -30 and the last 20. A single
        // point would divide by zero, so it gets refLevel.
        result->powerLevels.append(points > 1 ? refLevel + i * range / (points - 1) : refLevel);
        double v = values.value(i);
        // A fraction of 0.25 becomes 25 in mode 3 and 75 in mode 4, where the curve is turned
        // round. Negative values are raised to 0 first, so mode 4 cannot exceed 100. PDF values
        // pass unchanged.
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

bool CDeviceWmxZ::MeasureStatistics(CStatisticsResult* result, CPrecisionTimer* timer,
                                    const std::atomic<bool>* stop)
{
    enterMeasurement("MeasureStatistics");
    if (!result)
        return false;
    if (isSimulation())
        return simulateStatistics(result, timer);
    if (!isConnected())
        return notConnected();
    return walkStatistics(backend(), result, timer, stop);
}
