// Low-level sensitivity of a sensor channel: the detector's output voltage
// per watt at low power, from the data set's diode parameters, linearity and
// absolute factors and the sensor's database record.
#ifndef FERROLYN_LOW_LEVEL_SENSITIVITY_H
#define FERROLYN_LOW_LEVEL_SENSITIVITY_H

#include <marlowan/sensordb_types.h>

#include <cstdint>

class CTavendra;

namespace ferrolyn {

// Boltzmann constant over elementary charge, in V/K.
constexpr double kBoltzmannOverCharge = 8.617332384960955e-5;

// Sensitivity of channel c in V/W by the record's `llsmethod` (0 diode
// model, 1 and 2 from the video gains, 2 also over the linearity slope at 0,
// else 0), divided by the channel's absolute factor at the record's `fref`.
// A channel below 0 or past the set's or the record's channel count gives 0.
// Throws 504 for a record without paths (channels / paths would be 0), 105
// for per-path lists, diode parameters or absolute factors the channel
// needs and the data lack, 106 for a bad linearity polynomial type.
double low_level_sensitivity(const CTavendra& set, const sensor_data_t& s, int32_t c);

} // namespace ferrolyn

#endif
