// Absolute and reflection recalibration: folding a re-measurement of the
// absolute factors and the reflection coefficients into the working set.
//
// FerrolynDLL_recal_abso_refl_buf (the C interface) takes both files; the
// Lua module's recal_abso and recal_refl below take one each and accept
// sensors whose data set format is '3' only. All three build the result in
// a copy of the working set and assign it at the very end: a failure before
// that leaves the working set exactly as it was.
#ifndef FERROLYN_ABSO_REFL_RECAL_H
#define FERROLYN_ABSO_REFL_RECAL_H

#include <kvn_common/ferrolyn_error.h>
#include <marlowan/sensordb_types.h>
#include <tavendra/ctavendra.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CAbsoMeasDataFile;
class CReflMeasDataFile;

namespace ferrolyn {

// ---- Operations for the Lua module: they never throw. ----

// The absolute recalibration alone from a text measurement data file of
// kind absolute (log "logfile_recal_abso.txt"). {104, null} for a null
// name, 205 when the sensor's data set format is not '3'; otherwise the
// errors of FerrolynDLL_recal_abso_refl_buf.
FerrolynDLLError recal_abso(const char* absoFile);

// The reflection recalibration alone (log "logfile_recal_refl.txt"): a text
// measurement data file of kind reflection or, when that does not parse
// (301), an XML reflection coefficient file read through Sorrelby (108 when
// Sorrelby cannot be loaded). {104, null} for a null name, 205 when the
// format is not '3'.
FerrolynDLLError recal_refl(const char* reflFile);

// ---- Steps shared with the combined calibration. They throw. ----

// Row `row` of the absolute file into frequency index `row` of target: the
// frequency, and for every channel the factor A·a/b with uncertainty u of
// the channel's entry (a, b, u) of the row. Entries are per channel, or per
// path with pseudochannels; A is source's factor at that frequency of the
// entry's channel (with pseudochannels the first channel of the path).
// Returns the row's frequency. 504 for a pseudochannel record without
// channels per path, 105 for cells or set entries out of range.
double recal_abso_point(const CTavendra& source, CTavendra& target, const CAbsoMeasDataFile& file, int32_t row,
                        const sensor_data_t& s);

// Reflection frequency `index` of target becomes f, and its coefficient
// (level 0) the one of the file row at `row` when that row's frequency
// matches f. Otherwise 103, unless the configuration suppresses frequency
// errors: then the rows are searched from the first for a match (stored),
// a greater frequency or the end (nothing stored); `row` is left where the
// search stopped.
void recal_refl_point(CTavendra& target, const CReflMeasDataFile& file, double f, int32_t index, int32_t& row);

// The same over source's reflection frequencies: a match copies source's
// coefficient (row, 0) to (index, 0) of target.
void keep_refl_point(const CTavendra& source, CTavendra& target, double f, int32_t index, int32_t& row);

// The file row's coefficient into (index, 0) of target: with 4 values per
// point columns (1, 2, 3), with 5 values (3, 4, 2) as (re, im, unc); other
// widths store nothing.
void set_refl_coeff_from_row(CTavendra& target, const CReflMeasDataFile& file, int32_t index, int32_t row);

// The reflection axes of target: as many frequencies and levels as given,
// with these values.
void set_refl_axes(const std::vector<double>& frequencies, const std::vector<double>& levels, CTavendra& target);

// a + (b - a) * t, element by element.
CTavendra::ValueTriple lerp_refl_coeff(const CTavendra::ValueTriple& a, const CTavendra::ValueTriple& b, double t);

// The "%.*g" text of a value with precision 17 in the classic form; none
// when it cannot be formatted.
std::optional<std::string> delta_t_text(double value);

// The absolute file's temperature offset (when it is a number) into
// target: as the temperature offset for data set format '2' revision '3'
// or '4', as the property "delta_t" for format '3', else nowhere.
void take_temperature_offset(CTavendra& target, double offset, const sensor_data_calibration_t& cal);

} // namespace ferrolyn

#endif
