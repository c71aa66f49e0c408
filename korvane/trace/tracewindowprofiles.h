#ifndef KVN_TRACE_TRACEWINDOWPROFILES_H
#define KVN_TRACE_TRACEWINDOWPROFILES_H

#include "trace/tracewindowbase.h"

// The data of the trace window and of the OTA trace window, around the
// window's data-sink channels (count of them, and the reference marker's
// channel, which eight more follow).
TraceWindowBase::Profile traceWindowProfile(const char* const* channels, int channelCount, int markerChannel);
TraceWindowBase::Profile otaTraceWindowProfile(const char* const* channels, int channelCount, int markerChannel);

#endif
