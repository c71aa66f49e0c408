// Helpers of the library's tests: a fresh module state and a current
// directory of its own for every test, files and the fixture database.
#ifndef FERROLYN_TESTS_FERROLYN_TEST_SUPPORT_H
#define FERROLYN_TESTS_FERROLYN_TEST_SUPPORT_H

#include "ferrolyn/ferrolyn.h"
#include "module_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

inline std::string fixtureDatabase()
{
    return std::string(KVN_TEST_DATA_DIR) + "/sensordb_fixture.xml";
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

// Every test starts with the state of a freshly loaded library, without
// "WMX_LOGGING", in an empty current directory of its own.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::unsetenv("WMX_LOGGING");
        ferrolyn::resetModuleStateForTesting();
        m_previousDir = std::filesystem::current_path();
        char pattern[] = "/tmp/ferrolyn-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        std::filesystem::current_path(m_dir);
    }

    void TearDown() override
    {
        std::filesystem::current_path(m_previousDir);
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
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

    const std::filesystem::path& dir() const { return m_dir; }

private:
    std::filesystem::path m_previousDir;
    std::filesystem::path m_dir;
};

} // namespace ferrolyn_test

#endif
