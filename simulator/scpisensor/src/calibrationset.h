#ifndef SCPISIM_CALIBRATIONSET_H
#define SCPISIM_CALIBRATIONSET_H

#include "scpisim/simulatedsensor.h"

#include <string>

namespace scpisim {

// The sensor's calibration data block (V3.0) for its identity.
std::string defaultCalibrationBlock(const SimSensorIdentity& identity);

} // namespace scpisim

#endif
