// Statistics mode (CCDF, CDF, PDF): checks, the legacy path and the simulation.
#include "sensor/device/cdevicewmxz.h"

#include "sensor/device/statisticssimulation.h"
#include "sensor/legacy/vkwmxz.h"

#include "foundation/cprecisiontimer.h"
#include "foundation/sensorlimit.h"
#include "foundation/tracer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kStatisticsPoints = 500;
constexpr qint64 kMaxUnaveragedSamples = 24000000;
constexpr qint64 kMaxStatisticsSamples = 768000000;
constexpr int kMaxSimulatedSamples = 100000;
constexpr double kSamplePeriod = 1.25e-8;

int statisticsMode(int function)
{
    return function == 3 ? 5 : function == 2 ? 4 : 3;
}

} // namespace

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
    auto fail = [translate](const char* text) {
        return Tracer::traceError(translate ? tr(text) : QString::fromLatin1(text));
    };
    const SensorLimits range = limits();
    if (!isWithinLimits(s.frequency, range.minFreq, range.maxFreq))
        return fail("Frequency out of range.");
    if (!isWithinLimits(s.offset, -200, 200))
        return fail("Offset out of range.");
    const double level = s.referenceLevel - s.offset;
    if (!isWithinLimits(level, -50, 20))
        return fail("Reference level out of range.");
    if (!isWithinLimits(s.range, 0.01, HUGE_VAL) || !isWithinLimits(s.referenceLevel, -HUGE_VAL, 100))
        return fail("Rf range out of range.");
    if (qint64(s.sampleCount) > kMaxStatisticsSamples)
        return fail("Number of points out of range.");
    return true;
}

// Builds the distribution from noise over the window of the last setup.
bool CDeviceWmxZ::simulateStatistics(CStatisticsResult* result, CPrecisionTimer* timer)
{
    setFunction(QStringLiteral("simulation()"));
    if (m_statPoints <= 0)
        return false;
    m_statSampleCount = std::min(std::max(m_statSampleCount, 1), kMaxSimulatedSamples);
    const std::vector<double> samples =
        statisticssim::noiseSamples(m_statSampleCount, std::pow(10.0, m_workingOffset / 10.0));
    statisticssim::observeSamples(samples);
    const int function = m_modeCode == 4 ? statisticssim::Cdf : m_modeCode == 3 ? statisticssim::Ccdf : statisticssim::Pdf;
    const statisticssim::Curve curve =
        statisticssim::curveOfSamples(samples, m_statRefLevel, m_statRange, m_statPoints, function);
    result->yValues.clear();
    result->powerLevels.clear();
    for (size_t i = 0; i < curve.values.size(); ++i) {
        result->yValues.append(curve.values[i]);
        result->powerLevels.append(curve.levels[i]);
    }
    result->meanPower = curve.meanPowerW;
    pause(200000);
    result->overload = false;
    result->timestamp = timer ? timer->elapsedSeconds() : 0;
    return true;
}

bool CDeviceWmxZ::SetupStatistics(CStatisticsSettings s)
{
    setMethod("CDeviceWmxZ::SetupStatistics()");
    setFunction(QStringLiteral("(Parameter Check)"));
    if (!checkStatisticsSettings(s, false))
        return false;
    const int mode = statisticsMode(s.function);
    if (isSimulation()) {
        m_modeCode = mode;
        setFunction(QStringLiteral("simulation()"));
        m_workingFrequency = s.frequency;
        m_workingOffset = s.offset;
        m_statSampleCount = int(std::min<qint64>(s.sampleCount, kMaxUnaveragedSamples));
        m_statRefLevel = s.referenceLevel;
        m_statRange = s.range;
        m_statPoints = kStatisticsPoints;
        pause(200000);
        return true;
    }
    if (!isConnected())
        return false;
    int averaging = 1;
    double time = 0;
    if (!statisticsAveraging(s.sampleCount, &averaging, &time))
        return traceIoError(QStringLiteral("Invalid number of statistic points."));

    const int32_t session = m_session;
    int result = 0;
    auto call = [this, &result](const char* name, auto&& fn) {
        if (result != 0)
            return;
        setFunction(QLatin1String(name) + QLatin1String("()"));
        result = fn();
    };
    if (m_modeCode != mode)
        call("vkwmxz_chan_mode", [&] { return vkwmxz_chan_mode(session, 1, s.function == 3 ? 7 : 6); });
    call("vkwmxz_chan_setCorrectionFrequency",
         [&] { return vkwmxz_chan_setCorrectionFrequency(session, 1, s.frequency); });
    call("vkwmxz_corr_setOffset", [&] { return vkwmxz_corr_setOffset(session, 1, s.offset); });
    if (result == 0) {
        setFunction(QStringLiteral("vkwmxz_corr_setOffsetEnabled()"));
        vkwmxz_corr_setOffsetEnabled(session, 1, !isNearZero(s.offset));
    }
    call("vkwmxz_chan_configureSourceGammaCorr", [&] {
        return vkwmxz_chan_configureSourceGammaCorr(session, 1, s.gammaEnabled, s.gammaMagnitude, s.gammaPhase);
    });
    call("vkwmxz_corr_setSParamDeviceEnabled",
         [&] { return vkwmxz_corr_setSParamDeviceEnabled(session, 1, s.sParaEnabled); });
    if (result == 0 && s.sParaEnabled) {
        setFunction(QStringLiteral("vkwmxz_corr_setSParamDevice()"));
        vkwmxz_corr_setSParamDevice(session, 1, s.sParaDevice);
    }
    call("vkwmxz_bandwidth_setBw", [&] { return vkwmxz_bandwidth_setBw(session, 1, 0); });
    call("vkwmxz_stat_confScale",
         [&] { return vkwmxz_stat_confScale(session, 1, s.referenceLevel, s.range, kStatisticsPoints); });
    call("vkwmxz_stat_setTime", [&] { return vkwmxz_stat_setTime(session, 1, time); });
    if (averaging > 1) {
        call("vkwmxz_scope_setAverageCount", [&] { return vkwmxz_scope_setAverageCount(session, 1, averaging); });
        call("vkwmxz_scope_setAverageEnabled", [&] { return vkwmxz_scope_setAverageEnabled(session, 1, 1); });
        call("vkwmxz_scope_setAverageTerminalControl",
             [&] { return vkwmxz_scope_setAverageTerminalControl(session, 1, 0); });
    } else {
        call("vkwmxz_scope_setAverageEnabled", [&] { return vkwmxz_scope_setAverageEnabled(session, 1, 0); });
    }
    call("vkwmxz_avg_reset", [&] { return vkwmxz_avg_reset(session, 1); });
    updateLimits();
    if (result != 0) {
        return driverFailed(result, QStringLiteral(" Error configuring statistics measurement."));
    }
    m_modeCode = mode;
    return true;
}

bool CDeviceWmxZ::MeasureStatistics(CStatisticsResult* result, CPrecisionTimer* timer,
                                    const std::atomic<bool>* stop)
{
    setMethod("CDeviceWmxZ::MeasureStatistics()");
    setFunction(QStringLiteral("---"));
    if (!result)
        return false;
    if (isSimulation())
        return simulateStatistics(result, timer);
    if (!isConnected())
        return false;
    const int32_t s = m_session;
    int32_t points = 0;
    double range = 0;
    double refLevel = 0;
    setFunction(QStringLiteral("vkwmxz_stat_getScalePoints()"));
    int code = vkwmxz_stat_getScalePoints(s, 1, &points);
    if (code == 0 && points > kMaxStatisticsPoints)
        return traceIoError(QStringLiteral("Buffer not large enough for statistics data."));
    if (code == 0) {
        setFunction(QStringLiteral("vkwmxz_stat_getScaleRange()"));
        code = vkwmxz_stat_getScaleRange(s, 1, &range);
    }
    if (code == 0) {
        setFunction(QStringLiteral("vkwmxz_stat_getScaleRefLevel()"));
        code = vkwmxz_stat_getScaleRefLevel(s, 1, &refLevel);
    }
    if (code == 0) {
        setFunction(QStringLiteral("vkwmxz_chan_initiate()"));
        code = vkwmxz_chan_initiate(s, 1);
    }
    std::vector<double> buffer(kMaxStatisticsPoints, 0.0);
    int32_t delivered = 0;
    double mean = 0;
    if (code == 0) {
        CPrecisionTimer watch;
        const int limit = int(m_measTimeout * 1000);
        bool complete = false;
        int waitCode = 0;
        while (waitElapsedMs(watch) < limit) {
            pause(100000);
            if (stop && stop->load()) {
                setFunction(QStringLiteral("vkwmxz_chan_abort()"));
                vkwmxz_chan_abort(s, 1);
                return false;
            }
            setFunction(QStringLiteral("vkwmxz_chan_isMeasurementComplete()"));
            VkwmxzBool flag = 0;
            waitCode = vkwmxz_chan_isMeasurementComplete(s, 1, &flag);
            if (waitCode != 0)
                break;
            if (flag) {
                complete = true;
                break;
            }
        }
        if (!complete) {
            setFunction(QStringLiteral("vkwmxz_chan_abort()"));
            vkwmxz_chan_abort(s, 1);
            return driverFailed(waitCode,
                                QStringLiteral(" statistics measurement did not complete in time and was aborted."));
        }
        result->overload = false;
        setFunction(QStringLiteral("vkwmxz_meass_fetchMeasurement()"));
        code = vkwmxz_meass_fetchMeasurement(s, 1, &mean);
        if (code == 0) {
            setFunction(QStringLiteral("vkwmxz_meass_fetchBufferMeasurement()"));
            code = vkwmxz_meass_fetchBufferMeasurement(s, 1, points, buffer.data(), &delivered);
        }
    }
    if (code != 0) {
        int32_t queued = 0;
        char text[256] = {0};
        vkwmxz_error_query(s, &queued, text);
        text[sizeof text - 1] = 0;
        if (queued == 52) {
            result->overload = true;
            result->yValues.clear();
            result->powerLevels.clear();
            result->meanPower = 0;
            result->timestamp = timer ? timer->elapsedSeconds() : 0;
            return true;
        }
        char message[256] = {0};
        vkwmxz_error_message(s, code, message);
        message[sizeof message - 1] = 0;
        traceIoError(QStringLiteral(" Instrument error detected."));
        traceIoError(tr("vkwmxz return code: '%1'").arg(QString::fromLatin1(message)));
        traceIoError(tr("vkwmxz error queue: '%1'").arg(QString::fromLatin1(text)));
        setFunction(QStringLiteral("vkwmxz_chan_abort()"));
        vkwmxz_chan_abort(s, 1);
        return false;
    }
    if (delivered != points || points <= 0)
        return traceIoError(QString::asprintf(" Requested %d points but received %d.", int(points),
                                                    int(delivered)));
    result->meanPower = mean;
    result->powerLevels.clear();
    result->yValues.clear();
    for (int i = 0; i < points; ++i) {
        result->powerLevels.append(points > 1 ? refLevel + i * range / (points - 1) : refLevel);
        double v = buffer[size_t(i)];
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
