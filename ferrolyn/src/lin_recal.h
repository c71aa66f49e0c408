// Linearity recalibration: the linearity table re-derived from a
// linearity measurement data file.
#ifndef FERROLYN_LIN_RECAL_H
#define FERROLYN_LIN_RECAL_H

#include "numerics_fit.h"

#include <marlowan/sensordb_types.h>

#include <cstdint>
#include <vector>

class CLinMeasDataFile;
class CTavendra;

namespace ferrolyn {

// The points of curve `curve` (a path with pseudochannels, else a channel):
// the origin, then per file row the reading normalized by source's factor
// at the test frequency times the path's full scale and scaled by the
// polynomial type, the response through source's inverse linearity (as it
// stands with raw mode), and the uncertainty. Throws 211, 105, 504.
std::vector<fit_point> linearity_points(const CTavendra& source, const CLinMeasDataFile& file, const sensor_data_t& s,
                                        int32_t curve);

// Fits every curve and writes type, degree and segments into target, each
// channel from the curve of its path (pseudochannels) or its own; negative
// segment levels are stored as 0. Throws 106 (type or degree), 313 (too few
// data points), 314 (a fit failed), 504 (a record without channels per
// path), and those of linearity_points.
void linearize(const CTavendra& source, CTavendra& target, const CLinMeasDataFile& file, const sensor_data_t& s);

} // namespace ferrolyn

#endif
