// Helpers of the library's tests: a fresh module state and a current
// directory of its own for every test, files in private temporary folders,
// the fixture database, captured debug output, and error records as
// (code, file) for comparisons.
#ifndef FERROLYN_TESTS_FERROLYN_TEST_SUPPORT_H
#define FERROLYN_TESTS_FERROLYN_TEST_SUPPORT_H

#include "testdatadir.h"
#include "ferrolyn/ferrolyn.h"
#include "marlowan/debug_output.h"
#include "module_state.h"

#include <kvn_common/ferrolyn_error.h>
#include <tavendra/ctavendrautil.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>

inline bool operator==(const FerrolynDLLError& a, const FerrolynDLLError& b)
{
    if (a.code != b.code)
        return false;
    if (!a.file || !b.file)
        return a.file == b.file;
    return std::string(a.file) == b.file;
}

inline std::ostream& operator<<(std::ostream& os, const FerrolynDLLError& e)
{
    return os << "{" << e.code << ", " << (e.file ? std::string("\"") + e.file + "\"" : std::string("null")) << "}";
}

namespace ferrolyn_test {

inline FerrolynDLLError err(int32_t code, const char* file = nullptr)
{
    return FerrolynDLLError{code, file};
}

inline const FerrolynDLLError kOk = {0, nullptr};

// The error that action throws as "code" or "code:file"; "none" when it
// returns normally.
inline std::string thrownError(const std::function<void()>& action)
{
    try {
        action();
    } catch (const FerrolynDLLError& e) {
        return std::to_string(e.code) + (e.file ? std::string(":") + e.file : std::string());
    }
    return "none";
}

// What the grammars' error reporter writes to the debug output.
inline std::string expectationFailure(const std::string& what, const std::string& here)
{
    return "boost::spirit::qi::expectation_failure:\nExpecting " + what + " here:\n\"" + here + "\"";
}

using marlowan::CapturedDebugOutput;

// A file of the tests' data folder.
inline std::string dataPath(const std::string& name)
{
    return std::string(kvntest::testDataDir()) + "/" + name;
}

inline std::string fixtureDatabase()
{
    return dataPath("sensordb_fixture.xml");
}

inline CTavendra& ws()
{
    return ferrolyn::workingSet();
}

// The working set as stored bytes, its report and what neither shows:
// equal means unchanged. (The V4 archive would carry the time of storing.)
inline std::string workingSetSnapshot()
{
    std::string bytes;
    try {
        CTavendraUtil::StoreTVDToBuffer2(ws(), bytes, '3', '1');
    } catch (const FerrolynDLLError& e) {
        bytes = "store failed " + std::to_string(e.code);
    }
    bytes += ws().Visualize();
    for (const auto& p : ws().GetPropertiesFlattened())
        bytes += "\n" + p.first + "=" + p.second;
    const float offset = ws().GetTempOffset();
    bytes.append(reinterpret_cast<const char*>(&offset), sizeof offset);
    bytes += ws().GetClipInsteadOfFailForFixedPointConversions() ? "F1" : "F0";
    bytes += ws().GetClipInsteadOfFailForFloatingPointConversions() ? "S1" : "S0";
    return bytes;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The first decimal-comma locale the system has (the build's packages
// install "locales-all"); empty when there is none.
inline std::string decimalCommaLocale()
{
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (std::setlocale(LC_ALL, name)) {
            std::setlocale(LC_ALL, "C");
            return name;
        }
    }
    return std::string();
}

// A folder removed with everything in it at the end of the scope.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ferrolyn-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Writes the bytes to a file of that name and returns its path.
    std::string write(const std::string& name, const std::string& content) const
    {
        const std::string file = path(name);
        writeFile(file, content);
        return file;
    }
    std::string path(const std::string& name) const { return (m_path / name).string(); }
    const std::filesystem::path& root() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Every test starts with the state of a freshly loaded library, without
// "WMX_LOGGING", in an empty current directory of its own.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::unsetenv("WMX_LOGGING");
        ferrolyn::resetModuleStateForTesting();
        m_previousDir = std::filesystem::current_path();
        m_dir.emplace();
        std::filesystem::current_path(m_dir->root());
    }

    void TearDown() override
    {
        std::filesystem::current_path(m_previousDir);
        m_dir.reset();
        ::unsetenv("WMX_LOGGING");
        ferrolyn::resetModuleStateForTesting();
    }

    // The fixture database as the configured one, the flags as given.
    static void useFixtureDatabase(int32_t suppressFixedPoint = 0, int32_t enableLogging = 0,
                                   int32_t suppressFloatingPoint = 0)
    {
        FerrolynDLL_set_config(fixtureDatabase().c_str(), 0, suppressFixedPoint, 0, enableLogging,
                               suppressFloatingPoint);
    }

    const std::filesystem::path& dir() const { return m_dir->root(); }

    // Writes the bytes to a file of that name in the test's folder.
    std::string writeTestFile(const std::string& name, const std::string& content) const
    {
        return m_dir->write(name, content);
    }

private:
    std::filesystem::path m_previousDir;
    std::optional<TempDir> m_dir;
};

} // namespace ferrolyn_test

#endif
