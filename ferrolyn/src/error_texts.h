// The error codes of the calculation libraries with their Lua constant
// names and the texts shown to users (wording is part of the interface).
#ifndef FERROLYN_ERROR_TEXTS_H
#define FERROLYN_ERROR_TEXTS_H

#include <kvn_common/ferrolyn_error.h>

#include <cstddef>
#include <cstdint>

// X(code, Lua constant name, text), in table order.
#define FERROLYN_ERROR_ROWS(X)                                                                         \
    X(0, no_error, "No error occurred.")                                                               \
    X(1, file_r_error, "File read access failed!")                                                     \
    X(2, file_w_error, "File write access failed!")                                                    \
    X(101, memory_error, "Memory allocation failed!")                                                  \
    X(102, unmatched_error, "You can't mix measurement data files for different sensors!")             \
    X(103, frequency_error, "Measurement frequencies for absolute calibration and reflection don't match!") \
    X(104, argument_error, "Missing or wrong argument(s)!")                                            \
    X(105, table_error, "Invalid access on table entry!")                                              \
    X(106, int_poly_error, "Unsupported type or degree of interpolation polynomial for linearization!") \
    X(107, xml_error, "Generic XML error!")                                                            \
    X(108, dll_error, "DLL not found or wrong DLL version!")                                           \
    X(109, f_monotonicity_error, "Calibration frequencies must be sorted in ascending order!")          \
    X(110, t_monotonicity_error, "Calibration temperatures must be sorted in ascending order!")        \
    X(111, l_monotonicity_error, "Calibration levels must be sorted in ascending order!")              \
    X(112, unsupported_feature_error, "Feature is not supported by this type of sensor!")              \
    X(113, property_not_found_error, "Property not found!")                                            \
    X(114, property_not_set_error, "Property could not be set!")                                       \
    X(115, property_name_error, "Illegal property name!")                                              \
    X(201, tvd_parse_error, "Calibration data set could not be parsed!")                               \
    X(202, tvd_size_error, "Generated calibration data set is too large!")                             \
    X(203, tvd_invalid_error, "Calibration data set is invalid!")                                      \
    X(204, tvd_signature_error, "Calibration data set has wrong signature!")                           \
    X(205, tvd_version_error, "Calibration data set has unsupported version!")                         \
    X(206, tvd_revision_error, "Calibration data set has unsupported revision!")                       \
    X(207, tvd_checksum_error, "Calibration data set checksum test failed!")                           \
    X(208, tvd_abso_uncal_error,                                                                       \
      "You must add at least one absolute calibration point! Storing was cancelled!")                  \
    X(209, tvd_refl_uncal_error,                                                                       \
      "You must add at least one reflection calibration point! Storing was cancelled!")                \
    X(210, tvd_s_para_uncal_error,                                                                     \
      "You must add at least one s-parameter device and one calibration point per device! "            \
      "Storing was cancelled!")                                                                        \
    X(211, tvd_convergence_error, "Delinearization failed because algorithm did not converge!")        \
    X(212, tvd_fixed_point_error, "Conversion to fixed-point format failed!")                          \
    X(213, tvd_incompatible_error, "Feature is incompatible with this version of calibration data set!") \
    X(214, tvd_double2float_error,                                                                     \
      "Conversion from double-precision to single-precision floating-point format failed.")           \
    X(215, tvd_sanitized_error,                                                                        \
      "Sensor has been sanitized, missing indispensable data. Contact backup service!")                \
    X(301, mdf_parse_error, "Measurement data file could not be parsed!")                              \
    X(302, mdf_signature_error, "Measurement data file has wrong signature!")                          \
    X(303, mdf_type_error, "Measurement data file contains wrong type of data!")                       \
    X(304, mdf_assignment_error, "Missing variable(s)!")                                               \
    X(305, mdf_table_size_error,                                                                       \
      "Number of elements in value table does not match (DataPoints * ValuesPerPoint)!")               \
    X(306, mdf_monotonicity_error, "First column of value table must be sorted in ascending order!")   \
    X(307, mdf_fkf_error, "Calibration with inactive frequency correction is not supported!")          \
    X(308, mdf_unit_error, "Wrong unit!")                                                              \
    X(309, mdf_complex_error, "Reflection coefficient must be complex!")                               \
    X(310, mdf_family_error, "Unsupported power meter family!")                                        \
    X(311, mdf_lin_level_error, "Linearization levels must be positive!")                              \
    X(312, mdf_lin_unc_error,                                                                          \
      "Uncertainties associated with linearization levels must be non-negative!")                      \
    X(313, mdf_linpoint_nr_error,                                                                      \
      "The number of linearization value pairs must not be smaller than the polynomial degree!")       \
    X(314, mdf_polyfit_error, "Polynomial fit failed because matrix is singular!")                     \
    X(315, mdf_encoding_error, "Wrong encoding, UTF-8 or UTF-16 format is not supported.")             \
    X(401, s2p_option_line_error, "S2P file option line corrupt or not found!")                        \
    X(402, s2p_parameter_error, "S2P file contains wrong parameter type!")                             \
    X(501, sensordb_argument_error, "Missing sensor database name!")                                   \
    X(502, sensordb_parse_error, "Parser error in sensor database!")                                   \
    X(503, sensordb_match_error, "Sensor not found in sensor database!")                               \
    X(504, sensordb_incon_error, "Sensor database contains inconsistent data!")                        \
    X(601, ftl_cal_error_level_0,                                                                      \
      "Frequency/temperature/level calibration factor for level = 0 is undefined!")                    \
    X(602, ftl_cal_error_level_undef,                                                                  \
      "Frequency/temperature/level calibration factor undefined because of unrecoverable "             \
      "interpolation error!")                                                                          \
    X(603, ftl_cal_error_no_caldata,                                                                   \
      "No calibration data is available for a particular frequency/temperature/channel combination!")  \
    X(701, interpolator_input_error, "Too few points for interpolation with given degree!")            \
    X(702, interpolator_error, "Interpolation failed!")                                                \
    X(801, user_script_error_syntax, "Syntax error in user script!")                                   \
    X(802, user_script_error_runtime, "Runtime error in user script!")                                 \
    X(803, user_script_error_trace, "Error in user script error handler!")                             \
    X(901, regex_error_invalid_regex, "Invalid regular expression!")                                   \
    X(902, regex_error_stack, "Regular expression matching caused stack exhaustion!")

namespace ferrolyn {

// The codes by their Lua constant names: errc::argument_error is 104.
namespace errc {
// Turns a row into a typed constant, so X(503, sensordb_match_error, ...) becomes
// errc::sensordb_match_error with the value 503. The name must be a valid identifier and unique in
// the list, or the header no longer compiles. The text is ignored here.
#define FERROLYN_ERROR_CODE_CONSTANT(code, name, text) constexpr int32_t name = code;
// The compiler rejects a repeated name but not a repeated code: two rows with one code would give
// two constants of equal value, and errorText would only ever find the text of the earlier row. A
// new row therefore needs a code that is not yet in the list.
FERROLYN_ERROR_ROWS(FERROLYN_ERROR_CODE_CONSTANT)
#undef FERROLYN_ERROR_CODE_CONSTANT
} // namespace errc

// One row of the table that errorText searches. Both pointers refer to string literals, which live
// as long as the program, so rows can be copied freely and nothing has to be released. The order
// of the members matters, because the row macro in error_texts.cpp fills them by position.
struct ErrorTextRow {
    // The search key, compared for equality only. The codes may have gaps and need not ascend for
    // the search to work; a number in a gap, such as 3 or 116, has no row and gets
    // kUnknownErrorText.
    int32_t code;
    // Made from the row's name by the preprocessor, so it is spelled exactly like the constant in
    // errc but without the namespace: "table_error" for 105. Renaming a row changes this string
    // together with the C++ constant, and with it the name shown to Lua.
    const char* luaName;
    // The bare message, with neither file name nor line end. FerrolynDLL_error_text puts the
    // quoted file name, a colon and a blank before it when it is given a file, so a text has to
    // read well both alone and after such a prefix.
    const char* text;
};

// Each row contributes one "+1" and its three arguments are dropped, which lets the preprocessor
// count the rows without a number kept by hand in this header.
#define FERROLYN_ERROR_COUNT_ONE(code, name, text) +1
// The leading 0 gives the sum a first term, so the line expands to 0 +1 +1 and so on, 64 in all.
// Being a compile-time constant it can serve as the array bound below. The static_assert in
// error_texts.cpp states the same 64, so adding or removing a row also means changing the number
// there.
constexpr std::size_t kErrorTextRowCount = 0 FERROLYN_ERROR_ROWS(FERROLYN_ERROR_COUNT_ONE);
#undef FERROLYN_ERROR_COUNT_ONE

// The rows in table order (searched front to back).
extern const ErrorTextRow kErrorTextRows[kErrorTextRowCount];

// The fallback for a code without a row. It has to stay a real string, never null:
// FerrolynDLL_error_text takes the length of whatever errorText returns without testing it first.
extern const char* const kUnknownErrorText;

// The text of the first row with that code, else kUnknownErrorText.
const char* errorText(int32_t code);

// Throws the record {code, file}: how this library reports a failure.
[[noreturn]] inline void fail(int32_t code, const char* file = nullptr)
{
    // The record is thrown by value and guardedExport catches exactly this type, handing it back
    // to the caller unchanged. Code that calls fail must therefore run under such a guard, or the
    // exception would cross the C interface. The code should not be 0, since the guard would
    // return that record as it is and the caller would read it as success. As the function never
    // returns, callers need no return statement after it.
    throw makeFerrolynError(code, file);
}

} // namespace ferrolyn

#endif
