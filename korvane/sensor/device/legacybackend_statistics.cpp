// Statistics mode on the adapter: the scale, the distribution with its mean
// power, and the end of a failed measurement (the driver's overload error
// stands for a result).
#include "sensor/device/legacybackend.h"

#include "sensor/device/cdevicewmxz.h"
#include "sensor/legacy/vkwmxz.h"

#include "sensor/records/cstatisticssettings.h"

#include "foundation/cprecisiontimer.h"

#include <algorithm>
#include <vector>

PollTiming LegacyBackend::statisticsTiming() const
{
    // The wait is given in milliseconds, so a time-out of 2.5 becomes 2500.
    return {int(m_device.getMeasTimeout() * 1000), 100000};
}

bool LegacyBackend::readStatisticsPoints(int* points)
{
    int32_t n = 0;
    // *points is written on failure too; it is then 0 unless the driver had already stored a
    // number.
    const bool ok = m_device.legacyCall(KVN_LEGACY_NOW(vkwmxz_stat_getScalePoints, 1, &n));
    *points = n;
    return ok;
}

bool LegacyBackend::readStatisticsWindow(double* range, double* referenceLevel)
{
    // The reference level is asked for only after the range was read, so on false *range may
    // already be new.
    return m_device.legacyCall(KVN_LEGACY_NOW(vkwmxz_stat_getScaleRange, 1, range))
           && m_device.legacyCall(KVN_LEGACY_NOW(vkwmxz_stat_getScaleRefLevel, 1, referenceLevel));
}

bool LegacyBackend::startStatistics()
{
    return startMeasurement();
}

bool LegacyBackend::pollStatistics(bool* complete)
{
    return pollMeasurement(complete);
}

void LegacyBackend::abortStatistics()
{
    abortMeasurement();
}

bool LegacyBackend::statisticsTimedOut()
{
    // The sensor is stopped before the failure is reported, so it is not left measuring.
    abortMeasurement();
    return !m_device.driverFailed(m_device.m_lastResult,
                                  QStringLiteral(" statistics measurement did not complete in time and was aborted."));
}

bool LegacyBackend::fetchStatistics(int points, QList<double>* values, double* meanPower, int* delivered)
{
    // The driver is told it may fill as many entries as points says, so points must not exceed
    // kMaxStatisticsPoints.
    std::vector<double> buffer(kMaxStatisticsPoints, 0.0);
    int32_t n = 0;
    double* const b = buffer.data();
    const bool ok = m_device.legacyCall(KVN_LEGACY_NOW(vkwmxz_meass_fetchMeasurement, 1, meanPower))
                    && m_device.legacyCall(KVN_LEGACY_NOW(vkwmxz_meass_fetchBufferMeasurement, 1, points, b, &n));
    *delivered = n;
    // *delivered keeps the driver's own number, while at most points values are copied. With 500
    // requested and 480 received, 480 are appended and the caller can see the shortfall. Values
    // are added to the list without clearing it first.
    for (int i = 0; i < std::min(n, points); ++i)
        values->append(buffer[size_t(i)]);
    return ok;
}

SensorBackend::StatisticsEnd LegacyBackend::endStatistics(bool fetched, CStatisticsResult* result,
                                                          const CPrecisionTimer* timer)
{
    if (fetched)
        return StatisticsGoOn;
    int32_t queued = 0;
    char text[256] = {0};
    vkwmxz_error_query(m_device.m_session, &queued, text);
    // An overload is a result and not a failure: the curves are emptied and the mean set to 0 so
    // that nothing half-read is shown, and no abort is sent. Other codes are reported with the
    // driver's text before the abort.
    if (queued == 52) {
        result->overload = true;
        result->yValues.clear();
        result->powerLevels.clear();
        result->meanPower = 0;
        result->timestamp = timer ? timer->elapsedSeconds() : 0;
        return StatisticsResult;
    }
    m_device.reportInstrumentError(m_device.m_lastResult, text);
    abortMeasurement();
    return StatisticsFailed;
}

QString LegacyBackend::statisticsShortText() const
{
    return QStringLiteral(" Requested %d points but received %d.");
}
