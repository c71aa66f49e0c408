/*
 * Puts C++ classes over the table of C entry points with which Sorrelby reads XML measurement
 * files. The base class opens a file of a given kind in its constructor, holds the handle and
 * closes it in its destructor; the derived classes choose the kind and add the queries that fit
 * it. Queries that return an error record pass it through check(), which throws on failure, and
 * lists and texts are copied into standard containers. The library must be bound before an object
 * is made, because the constructor takes the table as it is.
 */
#include "xml_meas_data_file.h"

#include "measurement_kinds.h"
#include "module_state.h"
#include "sorrelby_library.h"

#include <marlowan/debug_output.h>
#include <sorrelby/sorrelby_entry_points.h>

#include <string>

namespace ferrolyn {

namespace {

// A refused file is named with its cause in the warning text and on the
// debugger output: the error record carries only the code.
void check(const SorrelbyEntryPoints& api, const FerrolynDLLError& e, const char* path)
{
    if (e.code == FERROLYN_OK)
        return;
    // Asked before anything else is done with the failure, since the text belongs to the library.
    // Only code 107 has its cause reported, as in "cal.xml: cause." on a line of its own.
    const char* cause = api.refusal();
    if (e.code == 107 && cause && *cause) {
        try {
            const std::string line = std::string(path ? path : "XML file") + ": " + cause + ".\n";
            // Building or storing the line can itself throw; that is swallowed so that the caller
            // still gets the original error.
            moduleState().warnings << line;
            marlowan::writeDebugOutput(line);
        } catch (...) {
        }
    }
    throw e;
}

} // namespace

xml_meas_data_file::xml_meas_data_file(int32_t kind, const char* path)
    : m_api(sorrelby_api())
{
    // The path is passed because there is no open file to ask for its name yet. If this throws,
    // the destructor does not run, so close() is called only for files that opened.
    check(m_api, m_api.open(kind, path, &m_file), path);
}

xml_meas_data_file::~xml_meas_data_file()
{
    m_api.close(m_file);
}

const char* xml_meas_data_file::GetFileName() const
{
    return m_api.file_name(m_file);
}

const CMeasurement* xml_meas_data_file::GetMeasurementType() const
{
    // The library knows kinds by index; this maps the index to this program's own measurement kind
    // object.
    return measurementKindOfIndex(m_api.measurement_kind(m_file));
}

// Shared by the text getters, which differ only in the selector they pass. The result is a copy,
// so it does not depend on the library's memory. A successful call must have set t, as a string
// cannot be built from null.
std::string xml_meas_data_file::text(int32_t which) const
{
    const char* t = nullptr;
    check(m_api, m_api.text(m_file, which, &t), GetFileName());
    return t;
}

std::vector<double> xml_meas_data_file::numbers(int32_t which) const
{
    const double* values = nullptr;
    int32_t count = 0;
    check(m_api, m_api.number_list(m_file, which, &values, &count), GetFileName());
    // Returns before the pointer is used, so an empty list may come with a null one.
    if (count <= 0)
        return {};
    return std::vector<double>(values, values + count);
}

// Like the text getters after it, this asks the library again on every call and throws if the
// library reports an error.
std::string xml_meas_data_file::GetSensorName() const
{
    return text(SORRELBY_TEXT_SENSOR_NAME);
}

std::string xml_meas_data_file::GetStockNumber() const
{
    return text(SORRELBY_TEXT_STOCK_NUMBER);
}

std::string xml_meas_data_file::GetSerialNumber() const
{
    return text(SORRELBY_TEXT_SERIAL_NUMBER);
}

std::string xml_meas_data_file::GetSerialNumberInternal() const
{
    return text(SORRELBY_TEXT_SERIAL_NUMBER_INTERNAL);
}

std::string xml_meas_data_file::GetCalDate() const
{
    return text(SORRELBY_TEXT_CAL_DATE);
}

std::string xml_meas_data_file::GetCalLab() const
{
    return text(SORRELBY_TEXT_CAL_LAB);
}

std::string xml_meas_data_file::GetCalEng() const
{
    return text(SORRELBY_TEXT_CAL_ENG);
}

std::string xml_meas_data_file::GetTemperature() const
{
    return text(SORRELBY_TEXT_TEMPERATURE);
}

std::string xml_meas_data_file::GetHumidity() const
{
    return text(SORRELBY_TEXT_HUMIDITY);
}

std::vector<std::string> xml_meas_data_file::GetDeviceList() const
{
    const char* const* names = nullptr;
    int32_t count = 0;
    check(m_api, m_api.device_list(m_file, &names, &count), GetFileName());
    if (count <= 0)
        return {};
    // Builds one string from each C string in the array, so none of the count entries may be null.
    return std::vector<std::string>(names, names + count);
}

std::vector<double> xml_meas_data_file::GetCalFreqs() const
{
    return numbers(SORRELBY_LIST_CAL_FREQS);
}

int32_t xml_meas_data_file::GetFreqSliceCount() const
{
    int32_t count = 0;
    check(m_api, m_api.freq_slice_count(m_file, &count), GetFileName());
    return count;
}

// The kind is fixed here, so the library is told which sort of file to expect when it opens it.
xml_reflection_file::xml_reflection_file(const char* path)
    : xml_meas_data_file(SORRELBY_FILE_REFLECTION, path)
{
}

std::vector<double> xml_reflection_file::GetCalPowers() const
{
    return numbers(SORRELBY_LIST_CAL_POWERS);
}

// slice goes to the library unchecked; an error it returns for it is thrown by check().
std::vector<xml_reflection_point> xml_reflection_file::GetCalPoints(int32_t slice) const
{
    const SorrelbyReflectionPoint* points = nullptr;
    int32_t count = 0;
    check(m_api, m_api.reflection_points(m_file, slice, &points, &count), GetFileName());
    std::vector<xml_reflection_point> out;
    // A negative count cast to size_t would become a huge number (-1 becomes the largest value)
    // and make reserve() throw. The loop below runs zero times for such a count.
    out.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
    for (int32_t i = 0; i < count; ++i)
        out.push_back(xml_reflection_point{points[i].real, points[i].imag, points[i].unc});
    return out;
}

xml_freq_temp_level_file::xml_freq_temp_level_file(const char* path)
    : xml_meas_data_file(SORRELBY_FILE_FREQ_TEMP_LEVEL, path)
{
}

// One entry point delivers frequency and temperature together, so this and GetRefTemp each fetch
// the pair and drop the half they do not need.
double xml_freq_temp_level_file::GetRefFreq() const
{
    double f = 0.0;
    double t = 0.0;
    check(m_api, m_api.reference_values(m_file, &f, &t), GetFileName());
    return f;
}

double xml_freq_temp_level_file::GetRefTemp() const
{
    double f = 0.0;
    double t = 0.0;
    check(m_api, m_api.reference_values(m_file, &f, &t), GetFileName());
    return t;
}

std::vector<double> xml_freq_temp_level_file::GetCalTemps() const
{
    return numbers(SORRELBY_LIST_CAL_TEMPS);
}

std::vector<double> xml_freq_temp_level_file::GetCalLevels() const
{
    return numbers(SORRELBY_LIST_CAL_LEVELS);
}

// The indices nest: f selects a frequency slice, t a temperature slice within it and, in the
// methods below, c a channel within that. Each count bounds the next index, and none is checked
// here.
int32_t xml_freq_temp_level_file::GetTempSliceCount(int32_t f) const
{
    int32_t count = 0;
    check(m_api, m_api.temp_slice_count(m_file, f, &count), GetFileName());
    return count;
}

int32_t xml_freq_temp_level_file::GetChannelCount(int32_t f, int32_t t) const
{
    int32_t count = 0;
    check(m_api, m_api.channel_count(m_file, f, t, &count), GetFileName());
    return count;
}

double xml_freq_temp_level_file::GetDUTTemp(int32_t f, int32_t t, int32_t c) const
{
    double value = 0.0;
    check(m_api, m_api.dut_temp(m_file, f, t, c, &value), GetFileName());
    return value;
}

// Copies field by field into this program's own type, so the points stay valid after the file is
// closed. A count of zero or less gives an empty vector.
std::vector<xml_level_point> xml_freq_temp_level_file::GetCalPoints(int32_t f, int32_t t, int32_t c) const
{
    const SorrelbyLevelPoint* points = nullptr;
    int32_t count = 0;
    check(m_api, m_api.level_points(m_file, f, t, c, &points, &count), GetFileName());
    std::vector<xml_level_point> out;
    out.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
    for (int32_t i = 0; i < count; ++i)
        out.push_back(xml_level_point{points[i].power, points[i].level, points[i].unc, points[i].temp});
    return out;
}

} // namespace ferrolyn
