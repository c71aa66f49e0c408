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

// A window's readout takes its rows at the next refresh, not as they come:
// waits for a refresh after this moment.
template <class Window>
bool waitForNextRefresh(const Window& window, int ms = 20000)
{
    const int seen = window.readoutRefreshes();
    return waitUntil([&] { return window.readoutRefreshes() > seen; }, ms);
}

} // namespace averagetest

#endif
