#ifndef SCPISIM_CALIBRATIONSET_H
#define SCPISIM_CALIBRATIONSET_H

// The calibration data set a simulated sensor holds from the start.

#include "scpisim/simulatedsensor.h"

#include <tavendra/ctavendra.h>

#include <string>

namespace scpisim {

// One channel with absolute and reflection tables on one axis, and one
// S-parameter profile ("ATT10", a 10 dB attenuator at 1, 2 and 4 GHz).
CTavendra simulatedCalibrationSet(const std::string& sensorName, const std::string& serialNumber);

// That set for the sensor's table type and serial number, as the V3.0 block
// the sensor stores.
std::string defaultCalibrationBlock(const SimSensorIdentity& identity);

} // namespace scpisim

#endif
