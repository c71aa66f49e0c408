// Precalibration from a frequency-temperature-level response file
// (FerrolynDLL_precalibrate_buf); what its tests reach directly.
#ifndef FERROLYN_PRECALIBRATE_H
#define FERROLYN_PRECALIBRATE_H

#include <cstdint>
#include <vector>

namespace ferrolyn {

// The index of the reference frequency among the calibration frequencies:
// the first whose distance to fref, counted in doubles from it up to fref,
// is at most 10 (so any frequency above fref qualifies). {107, path} when
// there is none, or when fref or a calibration frequency is not finite.
int32_t reference_frequency_index(const std::vector<double>& frequencies, double fref, const char* path);

} // namespace ferrolyn

#endif
