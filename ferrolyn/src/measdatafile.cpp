/*
 * Loads a measurement data file, checks it against the demands of its kind, and then serves its
 * values and writes it as JSON. Each derived constructor passes its expected kind to the base and
 * then calls Load, which reads and parses the text, moves the record into m_data and runs
 * CheckCommon before CheckData. The getters and writers only read m_data. Within a CheckData the
 * order matters: presence comes first because later checks dereference the optional fields, and
 * the table size comes before the tests that walk the table.
 */
#include "measdatafile.h"

#include "error_texts.h"
#include "json_log_text.h"
#include "read_whole_file.h"

#include <cmath>
#include <limits>
#include <new>
#include <string>

namespace {

using namespace ferrolyn;

// Bounds-checked access for the list getters. It relies on fail not returning, since the index is
// used right after it. The reference points into the list and lives no longer than that.
template <typename List>
const typename List::value_type& element(const List& list, int32_t i)
{
    if (i < 0 || static_cast<uint64_t>(i) >= list.size())
        fail(errc::table_error);
    return list[static_cast<std::size_t>(i)];
}

// A NaN compares unequal even to itself, so == against kAbsent would never find an absent number.
bool present(double v)
{
    return !std::isnan(v);
}

// An absent table reads as one of size 0. The empty vector is static so that the returned
// reference stays valid after the call.
const std::vector<double>& tableOf(const mdf_data_t& data)
{
    static const std::vector<double> none;
    return data.value_table ? *data.value_table : none;
}

void writeDiode(std::ostream& os, const mdf_diode_parameters_t& d)
{
    os << '[' << d.r_null << ',' << d.r_ser << ',' << d.n_ref << ',' << d.a_therm << ','
       << d.b_therm << ',' << d.c_therm << ',' << d.d_therm << ',' << d.c_j << ']';
}

void writeModel(std::ostream& os, const mdf_model_parameters_t& m)
{
    os << '[' << m.c_a << ',' << m.c_b << ',' << m.c_c << ',' << m.r_a << ',' << m.r_b << ']';
}

void writeZeroDefault(std::ostream& os, const mdf_zero_default_t& z)
{
    os << '[' << z.first << ',' << z.second << ']';
}

// An unquoted property value may itself contain quote marks or backslashes, so both texts go
// through json::quoted.
void writeProperty(std::ostream& os, const mdf_property_t& p)
{
    os << '[';
    json::quoted(os, p.first);
    os << ',';
    json::quoted(os, p.second);
    os << ']';
}

// One member line: key, value, and the separator that the next member needs.
template <typename Value>
void member(std::ostream& os, const char* name, const Value& value)
{
    json::key(os, 2, name);
    os << value << ',' << json::kEol;
}

void textMember(std::ostream& os, const char* name, const std::string& value)
{
    json::key(os, 2, name);
    json::quoted(os, value);
    os << ',' << json::kEol;
}

void numberMember(std::ostream& os, const char* name, double value)
{
    json::key(os, 2, name);
    json::numberOrNull(os, value);
    os << ',' << json::kEol;
}

template <typename T>
void listMember(std::ostream& os, const char* name, const std::vector<T>& values)
{
    json::key(os, 2, name);
    json::flatList(os, values);
    os << ',' << json::kEol;
}

const char* unitName(const boost::optional<const CMdfUnit*>& unit)
{
    return unit ? (*unit)->name : kUnitUnknown.name;
}

} // namespace

// ------------------------------------------------------------ base

CMeasDataFile::CMeasDataFile(const CMeasurement* expectedKind) : m_expectedKind(expectedKind) {}

CMeasDataFile::~CMeasDataFile() = default;

void CMeasDataFile::Load(const char* path)
{
    std::string text;
    read_text_input(path, text, path);
    // Parsing fills a local record, so a partly filled one from a failed parse never reaches
    // m_data.
    mdf_data_t data;
    bool parsed = false;
    try {
        parsed = parse_mdf_text(text.data(), text.data() + text.size(), data);
    } catch (const std::bad_alloc&) {
        fail(errc::memory_error, path);
    }
    if (!parsed)
        fail(errc::mdf_parse_error, path);
    // The checks read m_data, so the record is stored before it is accepted. If a check throws,
    // the constructor that called Load throws too, and no object with a refused record remains.
    m_data = std::move(data);
    try {
        CheckCommon();
        CheckData();
    } catch (const MdfValueError& e) {
        // The checks do not know the path, so it is added here. The type is kept, so a caller can
        // still tell this error from those raised through fail.
        throw MdfValueError{{e.code, path}};
    } catch (const FerrolynDLLError& e) {
        fail(e.code, path);
    }
    m_path = path;
}

void CMeasDataFile::CheckCommon() const
{
    // Has to come first: the next two tests dereference these optionals, which is undefined when
    // they are empty.
    CheckPresent(m_data.cal_data_type && m_data.family);
    // An unknown type word was parsed to kUnknown, which differs from the kinds the constructors
    // here expect, so it ends in this error as well.
    if (*m_data.cal_data_type != m_expectedKind)
        fail(errc::mdf_type_error);
    if (*m_data.family == &kFamilyUnknown)
        fail(errc::mdf_family_error);
}

// Adds no demands; a kind without its own version needs to pass only CheckCommon.
void CMeasDataFile::CheckData() const {}

void CMeasDataFile::CheckPresent(bool present) const
{
    if (!present)
        fail(errc::mdf_assignment_error);
}

// Dereferences both units, so the caller must have checked that they are present. kUnitNone,
// written "-1", is accepted.
void CMeasDataFile::CheckUnits() const
{
    if (*m_data.ref_unit == &kUnitUnknown || *m_data.value_unit == &kUnitUnknown)
        fail(errc::mdf_unit_error);
}

void CMeasDataFile::CheckTableSize() const
{
    // In 64 bits: two 32-bit counts whose product wraps must not match a
    // short table.
    const uint64_t expected =
        uint64_t(m_data.data_points.value_or(0)) * uint64_t(m_data.values_per_point.value_or(0));
    // With 65536 points of 65536 values the product is 4294967296; in 32 bits it would be 0 and
    // match an empty table. Zero points with an empty table pass.
    if (expected != tableOf(m_data).size())
        fail(errc::mdf_table_size_error);
}

// Visits the first value of each point: with 3 values per point and 9 numbers, the indexes 0, 3
// and 6. The values must rise strictly, so 1, 2, 2 is refused.
void CMeasDataFile::CheckFirstColumnAscending() const
{
    const std::vector<double>& table = tableOf(m_data);
    const uint64_t step = m_data.values_per_point.value_or(0);
    // A step of 0 would keep the loop below at the same index for ever.
    if (step == 0)
        return;
    for (uint64_t i = 0; i < table.size(); i += step) {
        // Tested before the comparison, which a NaN would also fail, so that it is reported as a
        // parse error and not as a wrong order. Load supplies the path.
        if (std::isnan(table[i]))
            throw MdfValueError{{errc::mdf_parse_error, nullptr}};
        if (i > 0 && !(table[i] > table[i - step]))
            fail(errc::mdf_monotonicity_error);
    }
}

double CMeasDataFile::GetValue(int32_t row, int32_t column) const
{
    if (row < 0 || column < 0)
        fail(errc::table_error);
    // With 3 values per point, row 2 and column 1 give index 7. The largest 32-bit operands still
    // fit into 64 bits, so the index cannot wrap past the size check.
    const uint64_t index =
        uint64_t(row) * uint64_t(m_data.values_per_point.value_or(0)) + uint64_t(column);
    const std::vector<double>& table = tableOf(m_data);
    if (index >= table.size())
        fail(errc::table_error);
    return table[index];
}

int32_t CMeasDataFile::GetRowCount() const
{
    const uint32_t rows = m_data.data_points.value_or(0);
    // The count is unsigned in the file; above 2147483647 it would not fit the signed result, so
    // it is an error.
    if (rows > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        fail(errc::table_error);
    return static_cast<int32_t>(rows);
}

int32_t CMeasDataFile::GetDitherSlope(int32_t i) const
{
    return element(m_data.dither_slopes, i);
}

const mdf_diode_parameters_t& CMeasDataFile::GetDiodeParameters(int32_t i) const
{
    return element(m_data.diode_parameters, i);
}

const mdf_model_parameters_t& CMeasDataFile::GetModelParameters(int32_t i) const
{
    return element(m_data.model_parameters, i);
}

const mdf_zero_default_t& CMeasDataFile::GetZeroDefault(int32_t i) const
{
    return element(m_data.zero_defaults, i);
}

int32_t CMeasDataFile::GetMeanDitherSlope() const
{
    const std::vector<int32_t>& slopes = m_data.dither_slopes;
    if (slopes.empty())
        return 0;
    // Summed in 64 bits because two large slopes already overflow 32. The size is cast to a signed
    // type, as an unsigned divisor would turn a negative sum into a huge number. Division
    // truncates toward zero: -3 and -4 give -3.
    int64_t sum = 0;
    for (int32_t s : slopes)
        sum += s;
    return static_cast<int32_t>(sum / static_cast<int64_t>(slopes.size()));
}

bool CMeasDataFile::HasModelParameters() const
{
    // One of the four is enough. A file with only a_lin gets the whole group in the JSON, with an
    // empty model_parameters array.
    return !m_data.model_parameters.empty() || present(m_data.coupling_capacitance)
           || present(m_data.a_lin) || present(m_data.b_lin);
}

// Opens the JSON object and ends after the family value without a comma or line end. The caller
// must add either a separator and more members or the closing brace.
void CMeasDataFile::WriteCommonJson(std::ostream& os) const
{
    os << '{' << json::kEol;
    json::key(os, 2, "device_list");
    json::recordArray(os, 2, m_data.device_list,
                      [](std::ostream& o, const std::string& s) { json::quoted(o, s); });
    os << ',' << json::kEol;
    textMember(os, "name", m_data.name);
    textMember(os, "stock_number", m_data.stock_number);
    textMember(os, "serial_number", m_data.serial_number);
    textMember(os, "serial_number_internal", m_data.serial_number_internal);
    textMember(os, "calibration_date", m_data.calibration_date);
    textMember(os, "calibration_lab", m_data.calibration_lab);
    textMember(os, "calibration_engineer", m_data.calibration_engineer);
    textMember(os, "version_info", m_data.version_info);
    textMember(os, "humidity", m_data.humidity);
    textMember(os, "temperature", m_data.temperature);
    json::key(os, 2, "family");
    json::quoted(os, m_data.family ? (*m_data.family)->name : kFamilyUnknown.name);
}

// Has to be the last call of a writer, since it closes the array and the whole object.
void CMeasDataFile::WriteValueTableJson(std::ostream& os) const
{
    member(os, "data_points", m_data.data_points.value_or(0));
    member(os, "values_per_point", m_data.values_per_point.value_or(0));
    json::key(os, 2, "value_table");
    os << json::kEol << "  [" << json::kEol;
    const std::vector<double>& table = tableOf(m_data);
    const std::size_t perRow = m_data.values_per_point.value_or(0);
    for (std::size_t i = 0; i < table.size(); ++i) {
        // With 3 values per row and 6 values, rows start at i = 0 and 3 and end at 2 and 5. The
        // tests for perRow == 0 avoid a modulo by zero and put everything on one line.
        const bool rowStart = perRow == 0 ? i == 0 : i % perRow == 0;
        const bool rowEnd = i + 1 == table.size() || (perRow != 0 && i % perRow == perRow - 1);
        if (rowStart)
            os << "    ";
        os << table[i];
        if (i + 1 < table.size())
            os << ',';
        if (rowEnd)
            os << json::kEol;
    }
    os << "  ]" << json::kEol << '}' << json::kEol;
}

std::ostream& CMeasDataFile::WriteJson(std::ostream& os) const
{
    return json::writeThroughBuffer(os, [this](std::ostream& o) {
        WriteCommonJson(o);
        o << json::kEol << '}' << json::kEol;
    });
}

std::ostream& operator<<(std::ostream& os, const CMeasDataFile& file)
{
    return file.WriteJson(os);
}

// ------------------------------------------------------------ absolute

CAbsoMeasDataFile::CAbsoMeasDataFile(const char* path) : CMeasDataFile(&ferrolyn_kinds::kAbs)
{
    Load(path);
}

void CAbsoMeasDataFile::CheckData() const
{
    // The temperature offset is not demanded, which is why WriteJson tests it before writing it.
    // fkf must be present here and true below.
    CheckPresent(m_data.ref_unit && m_data.data_points && m_data.values_per_point
                 && m_data.value_table && m_data.value_unit && present(m_data.ref_value)
                 && present(m_data.substrate_temperature) && m_data.fkf);
    CheckUnits();
    if (!*m_data.fkf)
        fail(errc::mdf_fkf_error);
    CheckTableSize();
    CheckFirstColumnAscending();
}

std::ostream& CAbsoMeasDataFile::WriteJson(std::ostream& os) const
{
    return json::writeThroughBuffer(os, [this](std::ostream& o) {
        WriteCommonJson(o);
        o << ',' << json::kEol;
        textMember(o, "value_unit", unitName(m_data.value_unit));
        numberMember(o, "substrate_temperature", m_data.substrate_temperature);
        if (present(m_data.temperature_offset))
            numberMember(o, "temperature_offset", m_data.temperature_offset);
        numberMember(o, "ref_value", m_data.ref_value);
        listMember(o, "test_levels", m_data.test_levels);
        WriteValueTableJson(o);
    });
}

// ------------------------------------------------------------ reflection

CReflMeasDataFile::CReflMeasDataFile(const char* path) : CMeasDataFile(&ferrolyn_kinds::kRefl)
{
    Load(path);
}

void CReflMeasDataFile::CheckData() const
{
    // Units are not demanded for this kind, so CheckUnits, which dereferences them, must not be
    // called, and WriteJson writes no unit.
    CheckPresent(m_data.data_points && m_data.values_per_point && m_data.value_table
                 && m_data.complex_data);
    if (!*m_data.complex_data)
        fail(errc::mdf_complex_error);
    CheckTableSize();
    CheckFirstColumnAscending();
}

std::ostream& CReflMeasDataFile::WriteJson(std::ostream& os) const
{
    return json::writeThroughBuffer(os, [this](std::ostream& o) {
        WriteCommonJson(o);
        o << ',' << json::kEol;
        listMember(o, "test_levels", m_data.test_levels);
        WriteValueTableJson(o);
    });
}

// ------------------------------------------------------------ linearity

CLinMeasDataFile::CLinMeasDataFile(const char* path) : CMeasDataFile(&ferrolyn_kinds::kLin)
{
    Load(path);
}

void CLinMeasDataFile::CheckData() const
{
    CheckPresent(m_data.ref_unit && m_data.data_points && m_data.values_per_point
                 && m_data.value_table && m_data.value_unit && present(m_data.ref_value)
                 && present(m_data.test_frequency));
    CheckUnits();
    CheckTableSize();
    CheckFirstColumnAscending();
    CheckLinValues();
}

void CLinMeasDataFile::CheckLinValues() const
{
    // Groups of (level, value, uncertainty) from the start, whatever the
    // number of values per point.
    const std::vector<double>& table = tableOf(m_data);
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Indexes 0 and 1 of each group must be above zero, while index 2 may be zero: 0.001, 1.0,
        // 0.0 passes. The negated comparisons also refuse a NaN.
        if (i % 3 < 2) {
            if (!(table[i] > 0.0))
                fail(errc::mdf_lin_level_error);
        } else if (!(table[i] >= 0.0)) {
            fail(errc::mdf_lin_unc_error);
        }
    }
}

std::ostream& CLinMeasDataFile::WriteJson(std::ostream& os) const
{
    return json::writeThroughBuffer(os, [this](std::ostream& o) {
        WriteCommonJson(o);
        o << ',' << json::kEol;
        textMember(o, "value_unit", unitName(m_data.value_unit));
        numberMember(o, "test_frequency", m_data.test_frequency);
        numberMember(o, "ref_value", m_data.ref_value);
        WriteValueTableJson(o);
    });
}

// ------------------------------------------------------------ S-parameters

CSParaMeasDataFile::CSParaMeasDataFile(const char* path) : CMeasDataFile(&ferrolyn_kinds::kSPar)
{
    Load(path);
}

void CSParaMeasDataFile::CheckData() const
{
    CheckPresent(m_data.data_points && m_data.values_per_point && m_data.value_table);
    CheckTableSize();
    CheckFirstColumnAscending();
}

std::ostream& CSParaMeasDataFile::WriteJson(std::ostream& os) const
{
    return json::writeThroughBuffer(os, [this](std::ostream& o) {
        WriteCommonJson(o);
        o << ',' << json::kEol;
        WriteValueTableJson(o);
    });
}

// ------------------------------------------------------------ miscellaneous

CMiscMeasDataFile::CMiscMeasDataFile(const char* path) : CMeasDataFile(&ferrolyn_kinds::kMisc)
{
    Load(path);
}

std::ostream& CMiscMeasDataFile::WriteJson(std::ostream& os) const
{
    return json::writeThroughBuffer(os, [this](std::ostream& o) {
        WriteCommonJson(o);
        o << ',' << json::kEol;
        listMember(o, "dither_slopes", m_data.dither_slopes);
        numberMember(o, "noise_voltage", m_data.noise_voltage);
        numberMember(o, "noise_corner_freq", m_data.noise_corner_freq);
        textMember(o, "expiry_date", m_data.expiry_date);
        textMember(o, "certificate_no", m_data.certificate_no);
        json::key(o, 2, "diode_parameters");
        json::recordArray(o, 2, m_data.diode_parameters, writeDiode);
        o << ',' << json::kEol;
        json::key(o, 2, "zero_defaults");
        json::recordArray(o, 2, m_data.zero_defaults, writeZeroDefault);
        o << ',' << json::kEol;
        // Without model data the four members are left out altogether, not written as empty.
        if (HasModelParameters()) {
            json::key(o, 2, "model_parameters");
            json::recordArray(o, 2, m_data.model_parameters, writeModel);
            o << ',' << json::kEol;
            numberMember(o, "coupling_capacitance", m_data.coupling_capacitance);
            numberMember(o, "a_lin", m_data.a_lin);
            numberMember(o, "b_lin", m_data.b_lin);
        }
        // Properties are written even when the list is empty, so the members before them can all
        // end with a comma.
        json::key(o, 2, "properties");
        json::recordArray(o, 2, m_data.properties, writeProperty);
        o << json::kEol << '}' << json::kEol;
    });
}
