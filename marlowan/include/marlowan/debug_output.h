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

} // namespace marlowan

#endif
