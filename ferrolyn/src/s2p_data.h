// The parse record of a two-port Touchstone file and its tag objects
// (compared by identity).
#ifndef FERROLYN_S2P_DATA_H
#define FERROLYN_S2P_DATA_H

#include "sparam_transform.h"

#include <cstdint>
#include <vector>

struct CFreqUnit {
    const char* name;
    uint32_t multiplier;
};

struct CParamType {
    const char* name;
};

struct CDataFormat {
    const char* description;
    const Transform2RI* transform;
};

namespace ferrolyn {

extern const CFreqUnit kFreqHz;
extern const CFreqUnit kFreqKHz;
extern const CFreqUnit kFreqMHz;
extern const CFreqUnit kFreqGHz;
extern const CFreqUnit kFreqUnknown;   // never produced by parsing

extern const CParamType kParamSParameter;
extern const CParamType kParamOther;
extern const CParamType kParamUncertainty;

extern const CDataFormat kFormatMA;
extern const CDataFormat kFormatDB;
extern const CDataFormat kFormatRI;

} // namespace ferrolyn

struct s2p_option_line_t {
    bool option_line_missing = true;
    const CFreqUnit* frequency_unit = &ferrolyn::kFreqGHz;
    const CParamType* s2p_parameter_type = &ferrolyn::kParamSParameter;
    const CDataFormat* s2p_data_format = &ferrolyn::kFormatMA;
    double impedance = 50.0;
};

struct s2p_data_t {
    s2p_option_line_t s2p_option_line;
    std::vector<std::vector<double>> s2p_data_vector;
};

namespace ferrolyn {

// Parses a prepared text (see read_text_input) with a fresh grammar and
// skipper into data. Returns false when the text does not match; an
// expectation failure is written to the debug output first. Throws
// std::bad_alloc when memory runs out.
bool parse_s2p_text(const char* first, const char* last, s2p_data_t& data);

} // namespace ferrolyn

#endif
