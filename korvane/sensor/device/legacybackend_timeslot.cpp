// Timeslot mode on the adapter: the slot count, the slots' buffer and the
// failure as the driver reports it.
#include "sensor/device/legacybackend.h"

#include "sensor/device/cdevicewmxz.h"
#include "sensor/legacy/vkwmxz.h"

#include <algorithm>

PollTiming LegacyBackend::timeslotTiming() const
{
    return {int(m_device.getMeasTimeout() * 1000), 1000};
}

bool LegacyBackend::readTimeslotCount(int* count)
{
    int32_t n = 0;
    const bool ok = m_device.legacyCall(KVN_LEGACY_NOW(vkwmxz_tslot_getTimeSlotCount, 1, &n));
    *count = n;
    return ok;
}

bool LegacyBackend::fetchTimeslots(int count, bool aux, QList<double>* averages, QList<double>* peaks,
                                   int* delivered)
{
    // The arrays have a fixed size and the driver may fill count entries of each, so count must
    // not exceed kMaxTimeslots.
    double main[kMaxTimeslots] = {0}, aux1[kMaxTimeslots] = {0}, aux2[kMaxTimeslots] = {0};
    int32_t n = 0;
    const bool ok = m_device.legacyCall(
        aux ? KVN_LEGACY_NOW(vkwmxz_meass_fetchBufferMeasurementAux, 1, 0, count, main, aux1, aux2, &n)
            : KVN_LEGACY_NOW(vkwmxz_meass_fetchBufferMeasurement, 1, count, main, &n));
    // Entries are assigned by index, so both lists must already hold count elements. Without
    // auxiliary values the average also serves as the peak.
    for (int i = 0; i < std::min<int>(n, count); ++i) {
        (*averages)[i] = main[i];
        (*peaks)[i] = aux ? aux2[i] : main[i];
    }
    *delivered = n;
    // Zero slots requested and zero delivered is a failure too, hence the test for n > 0.
    return ok && n == count && n > 0;
}

int LegacyBackend::timeslotFailed(int count, int delivered)
{
    // With the full number delivered the cause must lie in the driver's code. Otherwise the
    // shortfall is named, for example 8 requested and 5 received.
    if (delivered == count && delivered > 0)
        m_device.driverFailed(m_device.m_lastResult, QStringLiteral(" Error during timeslot average measurement."));
    else
        m_device.traceIoError(QString::asprintf(" Requested %d points but received %d.", count, delivered));
    return 1;
}
