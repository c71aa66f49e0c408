/*
 * Works out the limits held for a sensor from two sources: what its type fixes, and the range
 * noted when a run opened that very sensor. A lookup starts from the type's limits and, where the
 * shared table has an entry under the sensor's key, swaps in the noted range alone. A noted range
 * stays in the table until it is replaced or the table is cleared.
 */
#include "windowbase/heldsensorlimits.h"

#include "sensor/device/cdevicevisa.h"
#include "windowbase/sensorwindow.h"

#include <QHash>

HeldSensorLimits HeldSensorLimits::ofType(const CDeviceWmxZ& device)
{
    HeldSensorLimits held;
    // After SetSensorType the device holds its type's range; the session,
    // which would give the sensor's own, is the worker's.
    held.range = device.limits();
    held.minAperture = device.getMinAperture();
    held.maxAperture = device.getMaxAperture();
    held.defaultAperture = device.getDefaultAperture();
    held.maxAverageExponent = device.getMaxAverageExponent();
    return held;
}

HeldSensorLimits HeldSensorLimits::none()
{
    // A minimum of 1 above a maximum of 0 is what makes holdsAnything() answer false.
    HeldSensorLimits held;
    held.range.minFreq = 1;
    held.range.maxFreq = 0;
    return held;
}

HeldSensorLimits HeldSensorLimits::reported(const SensorLimits& opened) const
{
    HeldSensorLimits held = *this;
    held.range = opened;
    return held;
}

bool operator==(const SensorLimits& a, const SensorLimits& b)
{
    // The comparison is exact, with no tolerance: a NaN in any bound makes even a range and its
    // copy differ.
    return a.minPower == b.minPower && a.maxPower == b.maxPower && a.minFreq == b.minFreq && a.maxFreq == b.maxFreq;
}

bool operator==(const HeldSensorLimits& a, const HeldSensorLimits& b)
{
    return a.range == b.range && a.minAperture == b.minAperture && a.maxAperture == b.maxAperture
           && a.defaultAperture == b.defaultAperture && a.maxAverageExponent == b.maxAverageExponent;
}

namespace {

QHash<QString, SensorLimits>& openedRanges()
{
    // Made at the first call and shared by all callers without a lock, hence the GUI thread rule.
    static QHash<QString, SensorLimits> ranges;
    return ranges;
}

} // namespace

HeldSensorLimits heldSensorLimits(const QString& type, const QString& serial, const QString& host)
{
    CDeviceVisa probe;
    // An unknown type ends here, before the table of opened ranges is asked.
    if (!probe.SetSensorType(type))
        return HeldSensorLimits::none();
    return heldSensorLimits(probe, type, serial, host);
}

HeldSensorLimits heldSensorLimits(const CDeviceWmxZ& typed, const QString& type, const QString& serial,
                                  const QString& host)
{
    const HeldSensorLimits typeLimits = HeldSensorLimits::ofType(typed);
    const auto opened = openedRanges().constFind(sensorKey(type, serial, host));
    return opened == openedRanges().constEnd() ? typeLimits : typeLimits.reported(*opened);
}

void noteOpenedSensorLimits(const QString& type, const QString& serial, const QString& host,
                            const SensorLimits& range)
{
    openedRanges().insert(sensorKey(type, serial, host), range);
}

void forgetOpenedSensorLimits()
{
    openedRanges().clear();
}
