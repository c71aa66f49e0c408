#ifndef KVN_FOUNDATION_ANSWERTIME_H
#define KVN_FOUNDATION_ANSWERTIME_H

#include <algorithm>
#include <atomic>
#include <cstdint>

// How long a sensor takes to answer, as its session has seen it: each
// answer took from the later of its call's start and the answer before it.
// The slowest of them is what a call in progress is judged against: a
// sensor that always answers late is not waited for when it is late again.
// Only calls under the session's own time-out count: one given a longer
// time-out of its own (a self test) is expected to take long, and would
// otherwise let every later call of a silent sensor go unsaid.
namespace answertime {

// At an answer at nowMs of a call that began at callSinceMs (0: none in
// progress) with a time-out of callLimitMs, whose sensor last answered at
// lastAnswerMs, in a session whose own time-out is sessionLimitMs.
inline void note(std::atomic<int64_t>& slowestMs, int64_t callSinceMs, int64_t lastAnswerMs, int64_t nowMs,
                 int64_t callLimitMs, int64_t sessionLimitMs)
{
    if (callSinceMs == 0 || callLimitMs > sessionLimitMs)
        return;
    const int64_t took = nowMs - std::max(callSinceMs, lastAnswerMs);
    int64_t seen = slowestMs.load();
    while (took > seen && !slowestMs.compare_exchange_weak(seen, took)) {
    }
}

} // namespace answertime

#endif
