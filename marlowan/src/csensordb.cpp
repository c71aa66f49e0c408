/*
 * Loads a sensor database text, has the grammar parse it through a filter on name, stock number
 * and attribute, and keeps the result for queries and printing. open puts the whole text into a
 * DatabaseText; Parse then hands its bounds, the filter and two rounding factors to
 * runSensordbGrammar, which fills m_data. Parse needs an opened text, and the sensor queries find
 * something only after a parse. When several sensors match, the first one counts: it alone is
 * checked for consistency and returned by GetSensorData. Copies share one text object through
 * m_file.
 */
#include "marlowan/csensordb.h"

#include "sensordb_filter.h"
#include "marlowan/debug_output.h"

#include <kvn_common/ferrolyn_error.h>
#include <kvn_common/fileread.h>

#include <boost/xpressive/xpressive_dynamic.hpp>

#include <cstring>
#include <locale>
#include <new>
#include <sstream>
#include <string>

#include <sys/stat.h>

namespace marlowan {

// The database text, read whole when the object is made. A mapped file that
// is cut short ends the process with SIGBUS when the cut part is touched;
// text held in memory stays what it was, and a file that shrinks while it
// is read is refused.
class DatabaseText {
public:
    DatabaseText() = default;
    DatabaseText(const DatabaseText&) = delete;
    DatabaseText& operator=(const DatabaseText&) = delete;

    // Reads into a local string and takes it over only after the checks, so a failed call leaves
    // the object as it was. An empty file counts as a failure, like an unreadable one.
    bool open(const char* path)
    {
        std::string bytes;
        kvn::CutSaveReport cut;
        const kvn::FileReadResult result = kvn::readRegularFile(path, CSensorDB::maxDatabaseFileSize, bytes, 0, &cut);
        // What a save that a kill cut left was put back first, or (the
        // database refused) could not be: the debug output says which.
        if (cut.outcome != kvn::CutSaveReport::Outcome::None)
            writeDebugOutput(cut.message() + "\n");
        if (result == kvn::FileReadResult::TooLarge)
            reportTooLarge(path);
        if (result != kvn::FileReadResult::Ok || bytes.empty())
            return false;
        m_text.swap(bytes);
        m_open = true;
        return true;
    }

    bool is_open() const { return m_open; }
    const char* data() const { return m_text.data(); }
    std::size_t size() const { return m_text.size(); }

    void close()
    {
        // Swapping with an empty temporary gives the memory back; clear() could keep the capacity.
        std::string().swap(m_text);
        m_open = false;
    }

private:
    // The error record carries only the name: the size goes to the debug output.
    static void reportTooLarge(const char* path)
    {
        const std::size_t limit = CSensorDB::maxDatabaseFileSize;
        struct stat st;
        // The size is asked for again after the refusal. If stat fails or now shows a size within
        // the limit, the message says that the file grew instead of naming a size.
        const bool sized = ::stat(path, &st) == 0 && static_cast<unsigned long long>(st.st_size) > limit;
        const std::string size = sized ? std::to_string(static_cast<unsigned long long>(st.st_size)) + " bytes"
                                       : "it grew while it was read";
        writeDebugOutput("Sensor database \"" + std::string(path) + "\" is too large: " + size + ", the limit is "
                         + std::to_string(limit) + " bytes\n");
    }

    std::string m_text;
    bool m_open = false;
};

namespace {

std::shared_ptr<const boost::xpressive::cregex> compilePattern(const char* pattern)
{
    // A null pattern becomes .* here, so an absent pattern does not restrict its field in regex
    // mode either.
    return std::make_shared<const boost::xpressive::cregex>(
        boost::xpressive::cregex::compile(pattern ? pattern : ".*"));
}

bool fieldMatches(const std::string& field, const char* pattern, bool useRegex,
                  const std::shared_ptr<const boost::xpressive::cregex>& expr)
{
    // regex_match wants the whole field: the pattern AB accepts AB but not AB1. expr must be set
    // when useRegex is, which makeSensordbFilter sees to.
    if (useRegex)
        return boost::xpressive::regex_match(field.data(), field.data() + field.size(), *expr);
    return pattern == nullptr || field == pattern;
}

} // namespace

sensordb_filter makeSensordbFilter(const char* namePattern, const char* stocknumberPattern,
                                   const char* attributePattern, bool useRegex)
{
    // The filter keeps the bare pointers, so the pattern strings must outlive it and its copies.
    sensordb_filter filter;
    filter.namePattern = namePattern;
    filter.stocknumberPattern = stocknumberPattern;
    filter.attributePattern = attributePattern;
    filter.useRegex = useRegex;
    if (useRegex) {
        filter.nameExpr = compilePattern(namePattern);
        filter.stocknumberExpr = compilePattern(stocknumberPattern);
        filter.attributeExpr = compilePattern(attributePattern);
    }
    return filter;
}

bool is_match_impl::operator()(const sensor_data_t& sensor) const
{
    const sensor_data_identity_t& id = sensor.identity;
    return fieldMatches(id.name, filter.namePattern, filter.useRegex, filter.nameExpr)
        && fieldMatches(id.stocknumber, filter.stocknumberPattern, filter.useRegex,
                        filter.stocknumberExpr)
        && fieldMatches(id.attribute, filter.attributePattern, filter.useRegex,
                        filter.attributeExpr);
}

} // namespace marlowan

namespace {

// Consistency of the first selected sensor; false on the first failed check.
bool firstSensorIsConsistent(const sensor_data_t& s)
{
    const int64_t paths = s.hardware.paths;
    const auto perPath = [paths](std::size_t n) { return static_cast<int64_t>(n) == paths; };
    const auto emptyOrPerPath = [&](std::size_t n) { return n == 0 || perPath(n); };
    const sensor_data_hardware_t& hw = s.hardware;
    const sensor_data_calibration_t& cal = s.calibration;
    const sensor_data_perftest_t& pt = s.perftest;

    if (!perPath(hw.fullscale.size()) || !perPath(hw.rfgain.size()) || !perPath(hw.rdiv.size())
        || !perPath(hw.diodes.size()) || !perPath(hw.lfgain.size()) || !perPath(hw.dgain.size()))
        return false;
    // The channels must divide evenly among the paths: 6 channels fit 3 paths, 7 do not. paths is
    // tested first, as a remainder by zero is undefined.
    if (paths > 0 && cal.channels % paths != 0)
        return false;
    if (static_cast<int64_t>(cal.zerodefault.size()) != cal.configurations)
        return false;
    // A degree n asks for at least n + 2 values, so degree 3 needs 5; extra ones are accepted.
    if (cal.intpolytype > 0) {
        // Unsigned 32-bit arithmetic, as the stored degree may carry a wrapped value.
        const uint32_t needed = static_cast<uint32_t>(cal.intpolydegree) + 2u;
        if (cal.intpolydata.size() < needed)
            return false;
    }
    // Both are characters, not numbers. Format '0' goes with whatever revision, '2' with '2' to
    // '4', and '3' with '0' or '1'.
    const char f = cal.format;
    const char r = cal.revision;
    const bool formatOk = f == '0' || (f == '2' && (r == '2' || r == '3' || r == '4'))
                       || (f == '3' && (r == '0' || r == '1'));
    if (!formatOk)
        return false;
    if (!emptyOrPerPath(pt.callevels.size()))
        return false;
    // The limits come in groups of two for a single path and of paths + 2 otherwise: with 3 paths,
    // 5 or 10 values pass and 6 do not. An empty list is accepted.
    if (!pt.calerrlimits.empty()) {
        const int64_t group = paths == 1 ? 2 : paths + 2;
        if (group <= 0 || pt.calerrlimits.size() % static_cast<uint64_t>(group) != 0)
            return false;
    }
    return emptyOrPerPath(pt.calfilt.size()) && emptyOrPerPath(pt.calavgf.size())
        && emptyOrPerPath(pt.wmxcavgf.size());
}

} // namespace

CSensorDB::CSensorDB(const char* dbFile, const char* namePattern, const char* stocknumberPattern,
                     const char* attributePattern, bool useRegex)
{
    open(dbFile);
    Parse(namePattern, stocknumberPattern, attributePattern, useRegex);
}

// Only reads the text: GetSensorData throws 503 until Parse has been called.
CSensorDB::CSensorDB(const char* dbFile)
{
    open(dbFile);
}

CSensorDB::CSensorDB(const CSensorDB& other) = default;

CSensorDB& CSensorDB::operator=(const CSensorDB& other) = default;

CSensorDB::~CSensorDB()
{
    // Closing releases the text for every copy that shares it.
    if (m_file) {
        m_file->close();
    }
}

void CSensorDB::open(const char* dbFile)
{
    if (!dbFile)
        throw makeFerrolynError(501);
    // The new text is built apart and put into m_file only once it has been read, so a failure
    // keeps the former one.
    auto text = std::make_shared<marlowan::DatabaseText>();
    if (!text->open(dbFile))
        throw makeFerrolynError(FERROLYN_ERR_FILE_READ, dbFile);
    m_file = std::move(text);
}

void CSensorDB::Parse(const char* namePattern, const char* stocknumberPattern,
                      const char* attributePattern, bool useRegex)
{
    // Both stay null when no text is open. The grammar then sees an empty range, does not match,
    // and the call ends with 502.
    const char* first = nullptr;
    const char* last = nullptr;
    if (m_file && m_file->is_open()) {
        first = m_file->data();
        last = first + m_file->size();
    }
    // Interval values are rounded to multiples of 1 / factor: those of calfreqs to whole numbers,
    // those of linlevels to tenths.
    const double calfreqsFactor = 1.0;
    const double linlevelsFactor = 10.0;
    bool matched = false;
    // The grammar run is covered as well as the compilation, since the filter applies the
    // expressions while the sensors are read.
    try {
        const marlowan::sensordb_filter filter =
            marlowan::makeSensordbFilter(namePattern, stocknumberPattern, attributePattern, useRegex);
        matched = marlowan::runSensordbGrammar(first, last, m_data, filter, calfreqsFactor,
                                               linlevelsFactor, m_parseTime);
    } catch (const boost::xpressive::regex_error& e) {
        throw makeFerrolynError(e.code() == boost::xpressive::regex_constants::error_stack ? 902
                                                                                           : 901);
    }
    // The order of the checks fixes the error: 502 when the text does not follow the grammar, 503
    // when no sensor passed the filter, 504 when the first selected one is inconsistent.
    if (!matched)
        throw makeFerrolynError(502);
    if (m_data.sensor.empty())
        throw makeFerrolynError(503);
    if (!firstSensorIsConsistent(m_data.sensor.front()))
        throw makeFerrolynError(504);
}

int32_t CSensorDB::GetSensorDBFormat() const
{
    return m_data.version.format;
}

const std::string& CSensorDB::GetSensorDBDate() const
{
    return m_data.version.date;
}

std::map<std::string, ddt_def_t>& CSensorDB::GetDeviceDescriptorTemplateMap()
{
    return m_data.devdesc;
}

const ddt_def_t& CSensorDB::GetDeviceDescriptorTemplate(const std::string& name)
{
    // operator[] adds a default entry for an unknown name, which is why this method is not const.
    // A caller that must tell the two apart has to look in GetDeviceDescriptorTemplateMap first.
    return m_data.devdesc[name];
}

const std::vector<sensor_data_t>& CSensorDB::GetSensorDataVector() const
{
    return m_data.sensor;
}

const sensor_data_t& CSensorDB::GetSensorData() const
{
    if (m_data.sensor.empty())
        throw makeFerrolynError(503);
    return m_data.sensor.front();
}

void CSensorDB::Write(std::ostream& os) const
{
    // Sets the classic locale, so that numbers get a decimal point and no grouping, and gives the
    // stream its own locale back on every way out, exceptions included.
    struct ClassicLocale {
        std::ostream& os;
        std::locale old;
        ~ClassicLocale() { os.imbue(old); }
    } classic{os, os.imbue(std::locale::classic())};
    try {
        os << "Sensor DB parse time:         " << m_parseTime * 1000.0 << " ms\r\n";
        os << "Number of matching sensors:   " << m_data.sensor.size() << "\r\n";
        os << "Number of dev. descr. templ.: " << m_data.devdesc.size() << "\r\n";
        os << "\r\n";
        os << m_data;
        // Tells the reader that GetSensorData picked one of several candidates, as narrower
        // patterns may be needed.
        if (m_data.sensor.size() > 1) {
            const std::string stars(60, '*');
            const std::string empty = "*" + std::string(58, ' ') + "*";
            os << "\r\n"
               << stars << "\r\n"
               << empty << "\r\n"
               << "* CAUTION: Using first matching sensor for disambiguation! *\r\n"
               << empty << "\r\n"
               << stars << "\r\n";
        }
    } catch (const std::bad_alloc&) {
        throw makeFerrolynError(FERROLYN_ERR_OUT_OF_MEMORY);
    }
}

std::string CSensorDB::Visualize() const
{
    // Write translates its own allocation failures; this handler is for the stream's construction
    // and the copy made by str().
    try {
        std::ostringstream text;
        Write(text);
        return text.str();
    } catch (const std::bad_alloc&) {
        throw makeFerrolynError(FERROLYN_ERR_OUT_OF_MEMORY);
    }
}

std::ostream& operator<<(std::ostream& os, const CSensorDB& db)
{
    db.Write(os);
    return os;
}
