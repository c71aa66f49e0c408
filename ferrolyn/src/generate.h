// Building a new working set from a sensor record of the database.
#ifndef FERROLYN_GENERATE_H
#define FERROLYN_GENERATE_H

#include <kvn_common/measurement.h>
#include <marlowan/sensordb_types.h>

#include <string>

class CTavendra;

namespace ferrolyn {

// One text as the calibration date, lab and engineer of one kind.
void setCalibrationInfo(CTavendra& set, const CMeasurement* kind, const std::string& text);

// The calibration date, lab and engineer of one kind.
void setCalibrationInfo(CTavendra& set, const CMeasurement* kind, const std::string& date, const std::string& lab,
                        const std::string& engineer);

// The linearity of a new set from the record: none without linearize,
// else type, degree and the rows of intpolydata for every channel. 106 for
// a type outside 1..12.
void fill_linearity_defaults(CTavendra& set, const sensor_data_calibration_t& cal);

// The S-parameter correction word from spcdefault and spclock, and one
// device at fref with the power_with_att limits, unless the USB descriptor
// template is empty or "SAM3U" (then no device).
void fill_s_parameter_defaults(CTavendra& set, const sensor_data_t& s);

} // namespace ferrolyn

#endif
