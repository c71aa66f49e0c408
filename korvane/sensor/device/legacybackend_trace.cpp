// Trace mode on the adapter: its start, trigger, checked abort, the
// driver's end of a failed trace, and the fetch of the trace.
#include "sensor/device/legacybackend.h"

#include "sensor/device/cdevicewmxz.h"
#include "sensor/legacy/vkwmxz.h"

unsigned int LegacyBackend::tracePauseUs() const
{
    return 100000;
}

bool LegacyBackend::startTrace(bool)
{
    return startMeasurement();
}

bool LegacyBackend::triggerTrace(bool)
{
    return m_device.legacyCall(KVN_LEGACY(vkwmxz_trigger_immediate, 1));
}

bool LegacyBackend::abortTrace()
{
    return m_device.legacyCall(KVN_LEGACY(vkwmxz_chan_abort, 1));
}

int LegacyBackend::traceFailed(CTraceResult* result, qint64 startMs, const CPrecisionTimer* timer)
{
    return m_device.finishLegacyTrace(*result, m_device.m_lastResult, 0, startMs, *timer);
}

int LegacyBackend::readTrace(CTraceResult& result, qint64 startMs, const CPrecisionTimer& timer, CSQMStatus*)
{
    return m_device.readLegacyTrace(result, m_device.getTracePointCount(), startMs, timer);
}

bool LegacyBackend::abortArmedTrace()
{
    return m_device.legacyCall(KVN_LEGACY(vkwmxz_chan_abort, 1));
}
