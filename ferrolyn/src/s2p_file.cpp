#include "s2p_file.h"

#include "error_texts.h"
#include "json_log_text.h"
#include "read_whole_file.h"

#include <cmath>
#include <complex>
#include <limits>
#include <new>
#include <string>
#include <tuple>

using namespace ferrolyn;

namespace {

// The reference impedance of a sensor and of its calibration data.
constexpr double kSystemImpedance = 50.0;

const CParamType* expectedTypeOf(char kind)
{
    switch (kind) {
    case 'S':
    case 's':
        return &kParamSParameter;
    case 'U':
    case 'u':
        return &kParamUncertainty;
    default:
        return &kParamOther;
    }
}

// First column of the pair of each S-parameter; files list S11, S21, S12, S22.
int32_t firstColumnOf(const SParaType<1>* kind)
{
    if (kind == &tavendra::kS11)
        return 1;
    if (kind == &tavendra::kS21)
        return 3;
    if (kind == &tavendra::kS12)
        return 5;
    if (kind == &tavendra::kS22)
        return 7;
    fail(errc::table_error);
}

} // namespace

CS2PDataFile::CS2PDataFile(char kind, const char* path) : m_expectedType(expectedTypeOf(kind))
{
    bool parsed = false;
    try {
        parsed = read_s2p_file_in_one_pass(path, m_data);
    } catch (const std::bad_alloc&) {
        fail(errc::memory_error);
    }
    if (!parsed) {
        // Whatever the one pass did not take: the whole text through the
        // grammar, which reads it or says why not.
        m_data = s2p_data_t();
        std::string text;
        read_text_input(path, text, nullptr);
        try {
            parsed = parse_s2p_text(text.data(), text.data() + text.size(), m_data);
        } catch (const std::bad_alloc&) {
            fail(errc::memory_error);
        }
    }
    if (!parsed)
        fail(m_data.s2p_option_line.option_line_missing ? errc::s2p_option_line_error
                                                        : errc::mdf_parse_error,
             path);
    checkRows(path);
    if (m_data.s2p_option_line.s2p_parameter_type != m_expectedType)
        fail(errc::s2p_parameter_error);
    if (m_expectedType == &kParamSParameter && m_data.s2p_option_line.impedance != kSystemImpedance)
        renormalise(path);
}

void CS2PDataFile::renormalise(const char* path)
{
    using Complex = std::complex<double>;
    const double z = m_data.s2p_option_line.impedance;
    if (!std::isfinite(z) || !(z > 0.0))
        fail(errc::s2p_option_line_error, path);
    // Both ports in the same real impedance: S' = (S - g)(1 - gS)^-1 with
    // the reflection g of the old impedance in the new one.
    const double g = (kSystemImpedance - z) / (kSystemImpedance + z);
    const Transform2RI* const transform = m_data.s2p_option_line.s2p_data_format->transform;
    const auto value = [transform](const s2p_rows_t::row_ref& row, std::size_t column) {
        const Transform2RI::Triple t = transform->Transform(row[column], row[column + 1]);
        return Complex(std::get<0>(t), std::get<1>(t));
    };
    const auto storable = [](double v) {
        return std::isfinite(v) && std::fabs(v) <= double(std::numeric_limits<float>::max());
    };
    std::vector<std::array<double, 8>> rows;
    rows.reserve(m_data.s2p_data_vector.size());
    for (std::size_t r = 0; r < m_data.s2p_data_vector.size(); ++r) {
        const s2p_rows_t::row_ref row = m_data.s2p_data_vector[r];
        const Complex s11 = value(row, 1);
        const Complex s21 = value(row, 3);
        const Complex s12 = value(row, 5);
        const Complex s22 = value(row, 7);
        const Complex cross = g * s12 * s21;
        const Complex d = (1.0 - g * s11) * (1.0 - g * s22) - g * cross;
        const double through = 1.0 - g * g;
        const Complex out[4] = {((s11 - g) * (1.0 - g * s22) + cross) / d, s21 * through / d, s12 * through / d,
                                ((s22 - g) * (1.0 - g * s11) + cross) / d};
        std::array<double, 8> parts;
        for (std::size_t k = 0; k < 4; ++k) {
            parts[2 * k] = out[k].real();
            parts[2 * k + 1] = out[k].imag();
            if (!storable(parts[2 * k]) || !storable(parts[2 * k + 1]))
                fail(errc::tvd_double2float_error, path);
        }
        rows.push_back(parts);
    }
    m_renormalised.swap(rows);
}

void CS2PDataFile::checkRows(const char* path) const
{
    // What a calibration data set cannot store is refused here, before any
    // set is touched: afterwards the set could no longer be written.
    const s2p_option_line_t& option = m_data.s2p_option_line;
    const double unit = option.frequency_unit->multiplier;
    const bool sParameters = option.s2p_parameter_type == &kParamSParameter;
    const bool uncertainties = option.s2p_parameter_type == &kParamUncertainty;
    const auto storable = [](double v) { return std::fabs(v) <= double(std::numeric_limits<float>::max()); };
    // Below this many dB the magnitude is far inside the single-precision
    // range (20 log10 of its largest value is 770.6).
    constexpr double kStorableDb = 770.0;
    const CDataFormat* const format = option.s2p_data_format;
    const auto magnitudeStorable = [&](double a, double b) {
        if (format == &kFormatRI)
            return storable(a) && storable(b);
        if (format == &kFormatDB)
            return a < kStorableDb;
        return storable(a);
    };
    double previous = 0.0;
    for (std::size_t r = 0; r < m_data.s2p_data_vector.size(); ++r) {
        const s2p_rows_t::row_ref row = m_data.s2p_data_vector[r];
        // The number reader takes "nan" and "inf", which are no data.
        for (double v : row)
            if (!std::isfinite(v))
                fail(errc::mdf_parse_error, path);
        const double f = row[0] * unit;
        if (!std::isfinite(f) || f < 0.0)
            fail(errc::mdf_parse_error, path);
        // The uncertainty look-up walks the rows in order, and a set keeps
        // its frequencies ascending.
        if (f < previous)
            fail(errc::mdf_monotonicity_error, path);
        previous = f;
        if (!storable(f))
            fail(errc::tvd_double2float_error, path);
        if (uncertainties) {
            for (std::size_t c = 1; c < row.size(); ++c)
                if (!storable(row[c]))
                    fail(errc::tvd_double2float_error, path);
        } else if (sParameters) {
            for (std::size_t c = 1; c + 1 < row.size(); c += 2) {
                // Both parts are at most the magnitude, so a storable
                // magnitude needs no transform; only the rare pair beyond
                // it is transformed to see whether its parts still fit.
                if (magnitudeStorable(row[c], row[c + 1]))
                    continue;
                const Transform2RI::Triple t = option.s2p_data_format->transform->Transform(row[c], row[c + 1]);
                if (!std::isfinite(std::get<0>(t)) || !std::isfinite(std::get<1>(t)) || !storable(std::get<0>(t))
                    || !storable(std::get<1>(t)))
                    fail(errc::tvd_double2float_error, path);
            }
        }
    }
}

CS2PDataFile::~CS2PDataFile() = default;

int32_t CS2PDataFile::GetRowCount() const
{
    // Rows need at least 5 numbers of a few bytes each, so a file within the
    // size limit never holds more rows than an int32 counts.
    return static_cast<int32_t>(m_data.s2p_data_vector.size());
}

s2p_rows_t::row_ref CS2PDataFile::Row(int32_t row) const
{
    if (row < 0 || static_cast<uint64_t>(row) >= m_data.s2p_data_vector.size())
        fail(errc::table_error);
    return m_data.s2p_data_vector[static_cast<std::size_t>(row)];
}

double CS2PDataFile::GetValue(int32_t row, int32_t column) const
{
    const s2p_rows_t::row_ref values = Row(row);
    if (column < 0 || static_cast<uint64_t>(column) >= values.size())
        fail(errc::table_error);
    return values[static_cast<std::size_t>(column)];
}

double CS2PDataFile::GetFrequency(int32_t row) const
{
    return Row(row)[0] * m_data.s2p_option_line.frequency_unit->multiplier;
}

Transform2RI::Triple CS2PDataFile::GetSParameter(int32_t row, const SParaType<1>* kind) const
{
    const int32_t column = firstColumnOf(kind);
    const s2p_rows_t::row_ref values = Row(row);
    if (static_cast<uint64_t>(column) + 1 >= values.size())
        fail(errc::table_error);
    if (!m_renormalised.empty()) {
        const std::array<double, 8>& parts = m_renormalised[static_cast<std::size_t>(row)];
        return Transform2RI::Triple(parts[column - 1], parts[column], 0.0);
    }
    return m_data.s2p_option_line.s2p_data_format->transform->Transform(
        values[static_cast<std::size_t>(column)], values[static_cast<std::size_t>(column) + 1]);
}

void CS2PDataFile::GetUncertainties(double f, double& u11, double& u12, double& u21,
                                    double& u22) const
{
    u11 = u12 = u21 = u22 = 0.0;
    const auto& rows = m_data.s2p_data_vector;
    if (m_data.s2p_option_line.s2p_parameter_type != &kParamUncertainty || rows.empty())
        return;
    auto take = [&](std::size_t r) {
        u11 = rows[r][1];
        u12 = rows[r][3];
        u21 = rows[r][2];
        u22 = rows[r][4];
    };
    const std::size_t n = rows.size();
    const double scale = m_data.s2p_option_line.frequency_unit->multiplier;
    auto freq = [&](std::size_t r) { return rows[r][0] * scale; };
    // A single row serves every frequency; the end tests below miss it for
    // a NaN or negative f, and the search would read a second row.
    if (n == 1 || freq(0) >= f * 0.999999) {
        take(0);
        return;
    }
    if (freq(n - 1) <= f * 1.000001) {
        take(n - 1);
        return;
    }
    std::size_t r = 0;
    while (r + 2 < n && freq(r + 1) <= f * 1.000001)
        ++r;
    if (std::fabs(f / freq(r) - 1.0) <= 0.000001) {
        take(r);
        return;
    }
    u11 = std::fmax(rows[r][1], rows[r + 1][1]);
    u12 = std::fmax(rows[r][3], rows[r + 1][3]);
    u21 = std::fmax(rows[r][2], rows[r + 1][2]);
    u22 = std::fmax(rows[r][4], rows[r + 1][4]);
}

std::ostream& CS2PDataFile::WriteJson(std::ostream& os) const
{
    return json::writeThroughBuffer(os, [this](std::ostream& o) {
        const s2p_option_line_t& option = m_data.s2p_option_line;
        o << '{' << json::kEol;
        json::key(o, 2, "s2p_option_line");
        o << json::kEol << "  {" << json::kEol;
        json::key(o, 4, "frequency_unit");
        json::quoted(o, option.frequency_unit->name);
        o << ',' << json::kEol;
        json::key(o, 4, "s2p_parameter_type");
        json::quoted(o, option.s2p_parameter_type->name);
        o << ',' << json::kEol;
        json::key(o, 4, "s2p_data_format");
        json::quoted(o, option.s2p_data_format->description);
        o << ',' << json::kEol;
        json::key(o, 4, "impedance");
        o << option.impedance << json::kEol << "  }," << json::kEol;
        json::key(o, 2, "s2p_data_vector");
        json::recordArray(o, 2, m_data.s2p_data_vector,
                          [](std::ostream& out, const s2p_rows_t::row_ref& row) {
                              json::flatList(out, row);
                          });
        o << json::kEol << '}' << json::kEol;
    });
}

std::ostream& operator<<(std::ostream& os, const CS2PDataFile& file)
{
    return file.WriteJson(os);
}
