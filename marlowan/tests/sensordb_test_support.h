// Helpers of the sensor database tests: database texts in temporary files
// and the captured debug output.
#ifndef MARLOWAN_TESTS_SENSORDB_TEST_SUPPORT_H
#define MARLOWAN_TESTS_SENSORDB_TEST_SUPPORT_H

#include "marlowan/csensordb.h"
#include "marlowan/debug_output.h"

#include <kvn_common/ferrolyn_error.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace marlowan_test {

// A file with the given bytes, removed at the end of the scope.
class TempFile {
public:
    // mkstemp fills in the X's in place, so the name has to be a writable array, and it creates
    // the file, which is then reopened by name. The stream closes at the end of the constructor,
    // so the whole content is on disk before anyone reads path().
    explicit TempFile(const std::string& content)
    {
        char name[] = "/tmp/marlowan-test-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0)
            std::abort();
        ::close(fd);
        m_path = name;
        std::ofstream out(m_path, std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    ~TempFile() { std::remove(m_path.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

using marlowan::CapturedDebugOutput;

// The text in before lands inside sensordb ahead of the sensor list, where a version element goes.
inline std::string document(const std::string& sensors, const std::string& before = std::string())
{
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<sensordb>\n" + before
         + "<sensorlist>\n" + sensors + "</sensorlist>\n</sensordb>\n";
}

inline std::string sensorWith(const std::string& sections)
{
    return "<sensor>" + sections + "</sensor>\n";
}

// With code 0 db is set; after a parse error code holds the error's number and db is null.
struct ParseOutcome {
    int32_t code = 0;
    std::string diagnostics;
    std::unique_ptr<CSensorDB> db;
};

// The diagnostics are fetched while the capture is still active. The temporary file is gone on
// return, so the database can be queried but its file can't be read again. Exceptions other than
// FerrolynDLLError pass through to the test.
inline ParseOutcome parseText(const std::string& text, const char* name = nullptr,
                              const char* stocknumber = nullptr, const char* attribute = nullptr,
                              bool useRegex = false)
{
    ParseOutcome outcome;
    TempFile file(text);
    CapturedDebugOutput captured;
    try {
        outcome.db = std::make_unique<CSensorDB>(file.path().c_str(), name, stocknumber,
                                                 attribute, useRegex);
    } catch (const FerrolynDLLError& e) {
        outcome.code = e.code;
    }
    outcome.diagnostics = captured.text();
    return outcome;
}

} // namespace marlowan_test

#endif
