// Parse diagnostics go to the debugger output; here that is one replaceable
// sink, the standard error stream by default.
#ifndef MARLOWAN_DEBUG_OUTPUT_H
#define MARLOWAN_DEBUG_OUTPUT_H

#include "marlowan/marlowan_export.h"

#include <functional>
#include <string>

namespace marlowan {

using DebugOutputSink = std::function<void(const std::string&)>;

// Replaces the sink; an empty function restores the standard error stream.
// Returns the sink that was installed before.
MARLOWAN_API DebugOutputSink setDebugOutputSink(DebugOutputSink sink);

// Writes one text to the current sink.
MARLOWAN_API void writeDebugOutput(const std::string& text);

// Drops the debug output from now on (fuzz targets).
inline void discardDebugOutput()
{
    setDebugOutputSink([](const std::string&) {});
}

// Collects the debug output while it lives (tests, tools), then restores
// the sink that was installed before.
class CapturedDebugOutput {
public:
    CapturedDebugOutput()
        : m_previous(setDebugOutputSink([this](const std::string& t) { m_text += t; }))
    {
    }
    ~CapturedDebugOutput() { setDebugOutputSink(m_previous); }
    CapturedDebugOutput(const CapturedDebugOutput&) = delete;
    CapturedDebugOutput& operator=(const CapturedDebugOutput&) = delete;
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
    DebugOutputSink m_previous;
};

} // namespace marlowan

#endif
