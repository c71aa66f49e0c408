#ifndef KVN_TRACE_TRACEWINDOWSPECS_H
#define KVN_TRACE_TRACEWINDOWSPECS_H

#include "trace/tracewindowbase.h"

// The data of the trace window and of the OTA trace window, around the
// window's data-sink channels (count of them, and the reference marker's
// channel, which eight more follow).
TraceWindowBase::Spec traceWindowSpec(const char* const* channels, int channelCount, int markerChannel);
TraceWindowBase::Spec otaTraceWindowSpec(const char* const* channels, int channelCount, int markerChannel);

#endif
