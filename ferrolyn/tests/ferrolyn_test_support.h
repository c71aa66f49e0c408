// Helpers of the core tests: files in a private temporary folder, captured
// debug output, and error records as (code, file) for comparisons.
#ifndef FERROLYN_TESTS_TEST_SUPPORT_H
#define FERROLYN_TESTS_TEST_SUPPORT_H

#include "marlowan/debug_output.h"

#include <kvn_common/ferrolyn_error.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace ferrolyn_test {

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
        const std::string path = (m_path / name).string();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        return path;
    }
    std::string path(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

using marlowan::CapturedDebugOutput;

inline std::string expectationFailure(const std::string& what, const std::string& here)
{
    return "boost::spirit::qi::expectation_failure:\nExpecting " + what + " here:\n\"" + here + "\"";
}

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

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace ferrolyn_test

#endif
