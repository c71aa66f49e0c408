#ifndef KVN_AVERAGE_TESTS_AVERAGETESTSUPPORT_H
#define KVN_AVERAGE_TESTS_AVERAGETESTSUPPORT_H

// Helpers of the average-power tests: the signals of a measurement thread
// as its window receives them, and waits that keep the event loop turning.

#include "average/cmeascontav.h"
#include "workertestsupport.h"

namespace averagetest {

using workertest::ThreadEvents;
using workertest::TraceLines;
using workertest::waitUntil;

} // namespace averagetest

#endif
