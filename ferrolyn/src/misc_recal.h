// The miscellaneous and test-power recalibrations of the working set.
#ifndef FERROLYN_MISC_RECAL_H
#define FERROLYN_MISC_RECAL_H

#include <marlowan/sensordb_types.h>

#include <string>

class CMiscMeasDataFile;
class CTavendra;

namespace ferrolyn {

// What a MISC measurement data file changes in a data set, in this order:
// the dither gain of the miscellaneous numbers (the mean dither slope),
// the per-channel dither (records with cddg), the noise values the file
// gives, the zero defaults, expiry date and certificate number (data set
// formats that hold them) and, unless numbersOnly, the diode and model
// parameters. Properties and calibration information are the caller's.
// Throws 504 for a record without channels per path, 105 for lists shorter
// than the sensor's layout.
void take_misc_file(CTavendra& set, const CMiscMeasDataFile& file, const sensor_data_t& s, bool numbersOnly);

// The "p_test" text of a given test power: nine significant digits as
// "%.*g" writes them in the classic locale; "nan" and "infinity" (with a
// leading '-' when negative) for values that have no digits.
std::string test_power_text(float watts);

} // namespace ferrolyn

#endif
