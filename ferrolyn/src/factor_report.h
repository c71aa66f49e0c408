// The calibration factor report: per absolute-calibration frequency the
// factor of each channel relative to the reference frequency (in %), then
// the low-level sensitivity of each channel.
#ifndef FERROLYN_FACTOR_REPORT_H
#define FERROLYN_FACTOR_REPORT_H

#include <marlowan/sensordb_types.h>

#include <string>

class CTavendra;

namespace ferrolyn {

// The report's text (CR LF line ends, classic number format). The channel
// count is the record's `paths` with `pseudochannels`, each path shown at
// its first channel, else its `channels`; the headers always name three
// columns. Throws the errors of low_level_sensitivity, 105 for factors the
// set does not hold and 504 for a pseudochannel record with fewer channels
// than paths.
std::string factor_report_text(const CTavendra& set, const sensor_data_t& s);

// Writes factor_report_text to path, replacing the file only once the
// whole text is made ({2, path} when it cannot be written).
void write_factor_report(const char* path, const CTavendra& set, const sensor_data_t& s);

} // namespace ferrolyn

#endif
