// The adapter's side of one measurement: start, poll and abort of channel 1.
#include "sensor/device/legacybackend.h"

#include "sensor/device/cdevicewmxz.h"
#include "sensor/legacy/vkwmxz.h"

QString LegacyBackend::wording(const char* text) const
{
    return QString::fromLatin1(text);
}

bool LegacyBackend::startMeasurement()
{
    return m_device.legacyCall(KVN_LEGACY(vkwmxz_chan_initiate, 1));
}

bool LegacyBackend::pollMeasurement(bool* complete)
{
    return (m_device.m_lastResult = m_device.pollLegacyComplete(complete)) == 0;
}

bool LegacyBackend::abortMeasurement()
{
    // What the abort answers does not change how the measurement ended.
    m_device.setFunction(QStringLiteral("vkwmxz_chan_abort()"));
    vkwmxz_chan_abort(m_device.m_session, 1);
    return true;
}
