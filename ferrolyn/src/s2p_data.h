// The parse record of a two-port Touchstone file and its tag objects
// (compared by identity).
#ifndef FERROLYN_S2P_DATA_H
#define FERROLYN_S2P_DATA_H

#include "sparam_transform.h"

#include <cstddef>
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

// The data lines of a file: rows of equal length (9 numbers, or 5 in an
// uncertainty file) kept in one block, so that a million rows are one
// allocation rather than a million.
class s2p_rows_t {
public:
    // One row's numbers.
    class row_ref {
    public:
        row_ref(const double* values, std::size_t count) : m_values(values), m_count(count) {}
        std::size_t size() const { return m_count; }
        double operator[](std::size_t column) const { return m_values[column]; }
        const double* begin() const { return m_values; }
        const double* end() const { return m_values + m_count; }

    private:
        const double* m_values;
        std::size_t m_count;
    };

    s2p_rows_t() = default;
    s2p_rows_t(const s2p_rows_t& other);
    s2p_rows_t(s2p_rows_t&& other) noexcept { swap(other); }
    s2p_rows_t& operator=(s2p_rows_t other) noexcept
    {
        swap(other);
        return *this;
    }
    ~s2p_rows_t();
    void swap(s2p_rows_t& other) noexcept;

    std::size_t size() const { return m_width ? m_size / m_width : 0; }
    bool empty() const { return m_size == 0; }
    std::size_t width() const { return m_width; }
    row_ref operator[](std::size_t row) const { return row_ref(m_values + row * m_width, m_width); }

    // Empties the table for rows of the given length.
    void reset(std::size_t width)
    {
        m_size = 0;
        m_width = width;
    }
    // Room for that many rows in all; only a hint. Throws std::bad_alloc.
    void reserve(std::size_t rows);
    // Adds a row of width() numbers. Throws std::bad_alloc.
    void append(const double* row)
    {
        if (m_capacity - m_size < m_width)
            grow(m_size + m_width);
        double* out = m_values + m_size;
        for (std::size_t i = 0; i < m_width; ++i)
            out[i] = row[i];
        m_size += m_width;
    }

private:
    // Grown with realloc: the kernel moves a large block by its pages
    // instead of copying it.
    void grow(std::size_t atLeast);

    double* m_values = nullptr;
    std::size_t m_size = 0;       // numbers
    std::size_t m_capacity = 0;   // numbers
    std::size_t m_width = 0;
};

struct s2p_data_t {
    s2p_option_line_t s2p_option_line;
    s2p_rows_t s2p_data_vector;
};

namespace ferrolyn {

// Parses a prepared text (see read_text_input) with a fresh grammar and
// skipper into data. Returns false when the text does not match; an
// expectation failure is written to the debug output first. Throws
// std::bad_alloc when memory runs out.
bool parse_s2p_text(const char* first, const char* last, s2p_data_t& data);

// The option line and any ignored option lines at the start of text, with
// the grammar's own rules. Returns the end of what they took and sets
// numbersPerLine, or null when the text does not start that way (nothing
// is reported: the whole text is then parsed again to say why).
const char* parse_s2p_head(const char* first, const char* last, s2p_option_line_t& option,
                           int& numbersPerLine);

// Reads the file at path in one pass of bounded pieces into data, for the
// files that match the format without doubt: the same record as
// parse_s2p_text. False, with nothing said and the option line untouched,
// when the file cannot be read so or holds anything else (a byte-order
// mark, a line that fails, an option line beyond the first piece):
// read_text_input and parse_s2p_text then give the outcome and the reason.
// Throws std::bad_alloc when memory runs out.
bool read_s2p_file_in_one_pass(const char* path, s2p_data_t& data);

} // namespace ferrolyn

#endif
