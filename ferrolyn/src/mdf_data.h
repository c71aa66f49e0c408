// The parse record of a measurement data file and the tag objects that its
// keyword values map to (compared by identity).
#ifndef FERROLYN_MDF_DATA_H
#define FERROLYN_MDF_DATA_H

#include "measurement_kinds.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

struct CFamily {
    const char* name;
};

struct CMdfUnit {
    const char* name;
};

namespace ferrolyn {

extern const CFamily kFamilyAll;
extern const CFamily kFamilyWmx;
extern const CFamily kFamilyUnknown;

// kUnitNone is the unit written "-1"; parsing never produces dBm, V or dB.
extern const CMdfUnit kUnitNone;
extern const CMdfUnit kUnitDbm;
extern const CMdfUnit kUnitV;
extern const CMdfUnit kUnitW;
extern const CMdfUnit kUnitDb;
extern const CMdfUnit kUnitHz;
extern const CMdfUnit kUnitUnknown;

// The quiet NaN 0x7FF8000000000000 marks an absent number.
constexpr double kAbsent = std::numeric_limits<double>::quiet_NaN();

} // namespace ferrolyn

struct mdf_diode_parameters_t {
    double r_null = 0.0;
    double r_ser = 0.0;
    double n_ref = 0.0;
    double a_therm = 0.0;
    double b_therm = 0.0;
    double c_therm = 0.0;
    double d_therm = 0.0;
    double c_j = 0.0;
};

struct mdf_model_parameters_t {
    double c_a = 0.0;
    double c_b = 0.0;
    double c_c = 0.0;
    double r_a = 0.0;
    double r_b = 0.0;
};

using mdf_zero_default_t = std::pair<int32_t, int32_t>;
using mdf_property_t = std::pair<std::string, std::string>;

// Fields in the order of the keyword table that fills them.
struct mdf_data_t {
    boost::optional<const CMeasurement*> cal_data_type;
    boost::optional<const CFamily*> family;
    boost::optional<const CMdfUnit*> ref_unit;
    boost::optional<const CMdfUnit*> value_unit;
    std::string name;
    std::string stock_number;
    std::string serial_number;
    std::string serial_number_internal;
    std::string calibration_date;
    std::string calibration_lab;
    std::string calibration_engineer;
    std::string version_info;
    std::string temperature;
    std::string humidity;
    std::string expiry_date;
    std::string certificate_no;
    std::vector<std::string> device_list;
    std::vector<double> test_levels;
    std::vector<mdf_diode_parameters_t> diode_parameters;
    std::vector<mdf_zero_default_t> zero_defaults;
    std::vector<int32_t> dither_slopes;
    std::vector<mdf_model_parameters_t> model_parameters;
    boost::optional<std::vector<double>> value_table;   // absent differs from empty
    std::vector<mdf_property_t> properties;
    // Read as unsigned 32-bit numbers; their product is formed in 64 bits.
    boost::optional<uint32_t> data_points;
    boost::optional<uint32_t> values_per_point;
    double noise_voltage = ferrolyn::kAbsent;
    double noise_corner_freq = ferrolyn::kAbsent;
    double ref_value = ferrolyn::kAbsent;
    double substrate_temperature = ferrolyn::kAbsent;
    double temperature_offset = ferrolyn::kAbsent;
    double test_frequency = ferrolyn::kAbsent;
    double coupling_capacitance = ferrolyn::kAbsent;
    double a_lin = ferrolyn::kAbsent;
    double b_lin = ferrolyn::kAbsent;
    boost::optional<bool> fkf;
    boost::optional<bool> gamma_correction;
    boost::optional<bool> complex_data;
    boost::optional<bool> raw_mode;
};

namespace ferrolyn {

// Parses a prepared text (see read_text_input) with a fresh grammar and
// skipper into data. Returns false when the text does not match; an
// expectation failure is written to the debug output first. Throws
// std::bad_alloc when memory runs out.
bool parse_mdf_text(const char* first, const char* last, mdf_data_t& data);

} // namespace ferrolyn

#endif
