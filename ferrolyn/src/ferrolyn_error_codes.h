// Error codes of the calculation library, named as its Lua module names them.
#ifndef FERROLYN_ERROR_CODES_H
#define FERROLYN_ERROR_CODES_H

#include "kvn_common/ferrolyn_error.h"

#include <cstdint>

namespace ferrolyn {
namespace err {

// The underlying type is fixed to int32_t and the enum is unscoped, so a name converts by itself
// to the code parameter of fail and compares directly with a stored int32_t code. The hundreds
// group the codes by prefix, for example 2xx for tvd_ and 3xx for mdf_. Callers receive the bare
// numbers, so a new code takes a free number in its group and existing values stay as they are.
enum : int32_t {
    no_error = 0,
    file_r_error = 1,
    file_w_error = 2,
    memory_error = 101,
    unmatched_error = 102,
    frequency_error = 103,
    argument_error = 104,
    table_error = 105,
    int_poly_error = 106,
    xml_error = 107,
    dll_error = 108,
    f_monotonicity_error = 109,
    t_monotonicity_error = 110,
    l_monotonicity_error = 111,
    unsupported_feature_error = 112,
    property_not_found_error = 113,
    property_not_set_error = 114,
    property_name_error = 115,
    tvd_parse_error = 201,
    tvd_size_error = 202,
    tvd_invalid_error = 203,
    tvd_signature_error = 204,
    tvd_version_error = 205,
    tvd_revision_error = 206,
    tvd_checksum_error = 207,
    tvd_abso_uncal_error = 208,
    tvd_refl_uncal_error = 209,
    tvd_s_para_uncal_error = 210,
    tvd_convergence_error = 211,
    tvd_fixed_point_error = 212,
    tvd_incompatible_error = 213,
    tvd_double2float_error = 214,
    tvd_sanitized_error = 215,
    mdf_parse_error = 301,
    mdf_signature_error = 302,
    mdf_type_error = 303,
    mdf_assignment_error = 304,
    mdf_table_size_error = 305,
    mdf_monotonicity_error = 306,
    mdf_fkf_error = 307,
    mdf_unit_error = 308,
    mdf_complex_error = 309,
    mdf_family_error = 310,
    mdf_lin_level_error = 311,
    mdf_lin_unc_error = 312,
    mdf_linpoint_nr_error = 313,
    mdf_polyfit_error = 314,
    mdf_encoding_error = 315,
    s2p_option_line_error = 401,
    s2p_parameter_error = 402,
    sensordb_argument_error = 501,
    sensordb_parse_error = 502,
    sensordb_match_error = 503,
    sensordb_incon_error = 504,
    ftl_cal_error_level_0 = 601,
    ftl_cal_error_level_undef = 602,
    ftl_cal_error_no_caldata = 603,
    interpolator_input_error = 701,
    interpolator_error = 702,
    user_script_error_syntax = 801,
    user_script_error_runtime = 802,
    user_script_error_trace = 803,
    regex_error_invalid_regex = 901,
    regex_error_stack = 902,
};

} // namespace err

// Being noreturn, it can end a branch of a function with a result without a return after it.
// Without a file argument the error carries a null file pointer.
[[noreturn]] inline void fail(int32_t code, const char* file = nullptr)
{
    // Throws the error object itself, so a handler has to catch the type that makeFerrolynError
    // returns.
    throw makeFerrolynError(code, file);
}

} // namespace ferrolyn

#endif
