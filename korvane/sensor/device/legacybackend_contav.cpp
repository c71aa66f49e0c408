// Continuous average on the adapter: start, poll, a checked abort, the
// reading (its overload error stands for one), count and aperture.
#include "sensor/device/legacybackend.h"

#include "sensor/device/cdevicewmxz.h"
#include "sensor/legacy/vkwmxz.h"

PollTiming LegacyBackend::continuousTiming() const
{
    return {m_device.measurementWaitMs(), 1000};
}

bool LegacyBackend::startContinuous(bool)
{
    return startMeasurement();
}

bool LegacyBackend::pollContinuous(bool* complete)
{
    return pollMeasurement(complete);
}

bool LegacyBackend::abortContinuous()
{
    // An abort the driver refuses ends the wait as a time-out does.
    m_device.setFunction(QStringLiteral("vkwmxz_chan_abort()"));
    return vkwmxz_chan_abort(m_device.m_session, 1) == 0;
}

QString LegacyBackend::failureWording(const char* text) const
{
    return QLatin1Char(' ') + QLatin1String(text);
}

bool LegacyBackend::fetchContinuous(double* average, double* peak, bool* overload)
{
    double v[3] = {0, 0, 0}; // the reading and its two auxiliary values
    const bool aux = m_device.isContAvAuxSupported();
    m_device.legacyCall(aux ? KVN_LEGACY_NOW(vkwmxz_meass_fetchMeasurementAux, 1, 0, v, v + 1, v + 2)
                            : KVN_LEGACY_NOW(vkwmxz_meass_fetchMeasurement, 1, v));
    int& result = m_device.m_lastResult;
    if (result != 0 && overload) {
        int32_t queued = 0;
        char text[256] = {0};
        vkwmxz_error_query(m_device.m_session, &queued, text);
        if (queued == 51) {
            *overload = true;
            result = 0;
        }
    }
    if (result != 0)
        return false;
    *average = v[0];
    *peak = v[aux ? 2 : 0];
    return true;
}

bool LegacyBackend::fetchOtaPowers(double*, double*, double*, bool, bool* badReply)
{
    // Never asked: OTA single is refused on the adapter before it starts.
    *badReply = false;
    return false;
}

bool LegacyBackend::readContinuousCount(int* count, double* aperture)
{
    int32_t n = 0;
    if (!m_device.legacyCall(KVN_LEGACY_NOW(vkwmxz_avg_getCount, 1, &n)))
        return false;
    *count = n;
    m_device.setFunction(QStringLiteral("vkwmxz_chan_getContAvAperture()"));
    // What the aperture answers does not matter, but a sensor that gave no
    // answer has fallen silent: the reading is not taken for one.
    const int result = vkwmxz_chan_getContAvAperture(m_device.m_session, 1, aperture);
    if (result == VKWMXZ_ERROR_TIMEOUT) {
        m_device.m_lastResult = result;
        return false;
    }
    return true;
}

bool LegacyBackend::restartContinuous()
{
    return startMeasurement();
}

int LegacyBackend::aclrFailed()
{
    // Never asked: the adapter's sensors have no ACLR measurement.
    return 1;
}

int LegacyBackend::continuousFailed(bool poll)
{
    m_device.driverFailed(m_device.m_lastResult, poll ? QStringLiteral(" Error during measurement.")
                                                      : QStringLiteral(" Error during continuous power measurement."));
    return 1;
}

bool LegacyBackend::initContinuous()
{
    return m_device.legacyCall(KVN_LEGACY(vkwmxz_chan_initiate, 1))
           || m_device.driverFailed(m_device.m_lastResult, QStringLiteral(" Error during power measurement."));
}
