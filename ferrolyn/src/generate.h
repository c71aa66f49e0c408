// Building a new working set from a sensor record of the database.
#ifndef FERROLYN_GENERATE_H
#define FERROLYN_GENERATE_H

#include <kvn_common/measurement.h>

#include <string>

class CTavendra;

namespace ferrolyn {

// One text as the calibration date, lab and engineer of one kind.
void setCalibrationInfo(CTavendra& set, const CMeasurement* kind, const std::string& text);

} // namespace ferrolyn

#endif
