// The linearity function of a calibration data set (its segment polynomials
// scaled by the polynomial type), its slope and inverse, and the absolute
// calibration factor of a channel at any frequency.
#ifndef FERROLYN_NUMERICS_LIN_H
#define FERROLYN_NUMERICS_LIN_H

#include <cstdint>

class CTavendra;

namespace ferrolyn {

// Segment s of channel ch at x; 106 for a polynomial type outside 1..12,
// 105 from the data set.
double lin_value(const CTavendra& set, int32_t ch, double x, int32_t s);
double lin_slope(const CTavendra& set, int32_t ch, double x, int32_t s);
// As above with the segment of x; x itself (slope 0) without linearity points.
double lin_value_at(const CTavendra& set, int32_t ch, double x);
double lin_slope_at(const CTavendra& set, int32_t ch, double x);
// Newton from x = y; 211 after 100 corrections.
double lin_inverse(const CTavendra& set, int32_t ch, double y);

// Factor of channel ch (level index 0) linearly interpolated over the
// absolute calibration frequencies; the end factors hold outside them.
double abso_cf_at_frequency(const CTavendra& set, int32_t ch, double f);

} // namespace ferrolyn

#endif
