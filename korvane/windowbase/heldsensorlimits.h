#ifndef KVN_WINDOWBASE_HELDSENSORLIMITS_H
#define KVN_WINDOWBASE_HELDSENSORLIMITS_H

#include "sensor/device/cdevicewmxz.h"

#include <QString>

// What a window holds of its sensor's limits, the one shape every window
// keeps: the range (its type's when the sensor is assigned, what it
// reported when a run opened it) and what its type fixes beside it.
// A range of none (minFreq > maxFreq) holds nothing: a sensor the window
// does not measure.
struct HeldSensorLimits {
    SensorLimits range;
    double minAperture = 0;
    double maxAperture = 0;
    double defaultAperture = 0;
    int maxAverageExponent = 0;

    bool holdsAnything() const { return range.minFreq <= range.maxFreq; }
    // The type's, from the property table the device was given; no I/O.
    static HeldSensorLimits ofType(const CDeviceWmxZ& device);
    // Nothing held, for a sensor the window does not measure.
    static HeldSensorLimits none();
    // The same with the range the opened sensor reported.
    HeldSensorLimits reported(const SensorLimits& opened) const;
};

bool operator==(const SensorLimits& a, const SensorLimits& b);
inline bool operator!=(const SensorLimits& a, const SensorLimits& b) { return !(a == b); }
bool operator==(const HeldSensorLimits& a, const HeldSensorLimits& b);
inline bool operator!=(const HeldSensorLimits& a, const HeldSensorLimits& b) { return !(a == b); }

// GUI thread. The limits of that sensor as the windows hold them: what it
// reported when a window's run last opened it in this program, else its
// type's (none for a type the property table does not hold). Reads no
// device.
HeldSensorLimits heldSensorLimits(const QString& type, const QString& serial, const QString& host);
// The same from a device already given that sensor's type (and the
// property table it was given).
HeldSensorLimits heldSensorLimits(const CDeviceWmxZ& typed, const QString& type, const QString& serial,
                                  const QString& host);
// GUI thread: a window's run opened that sensor, which reported `range`.
void noteOpenedSensorLimits(const QString& type, const QString& serial, const QString& host,
                            const SensorLimits& range);
// For tests: as at the program's start.
void forgetOpenedSensorLimits();

#endif
