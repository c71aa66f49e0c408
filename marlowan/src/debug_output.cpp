/*
 * Passes debug text to a replaceable sink, or to stderr while none is set.
 */
#include "marlowan/debug_output.h"

#include <cstdio>
#include <utility>

namespace marlowan {

namespace {
DebugOutputSink& currentSink()
{
    // Made on first use, so output also works while other static objects are being constructed.
    static DebugOutputSink sink;
    return sink;
}
} // namespace

DebugOutputSink setDebugOutputSink(DebugOutputSink sink)
{
    DebugOutputSink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

void writeDebugOutput(const std::string& text)
{
    const DebugOutputSink& sink = currentSink();
    if (sink) {
        sink(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace marlowan
