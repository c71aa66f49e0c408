// The one rule of sensor waits: when a call is said, in which words, and
// what a sensor's answers teach; and the watch that tells a waiting party
// when a wait begins and ends.
#include "foundation/silentcut.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <limits>
#include <mutex>

namespace {

// Overdue once it has gone unanswered for the pace and half of it again (at
// least a second more), at most three quarters of the time-out unless the
// pace is that close to it (then a second more than the pace), and at least
// 2 s or half a short time-out. No pace: nothing to judge by.
TEST(SilentCutRule, ACallIsOverdueByItsSensorsPaceWellBeforeItsTimeOut)
{
    const struct {
        qint64 paceMs;
        int limitMs;
        qint64 overdueAfterMs;
    } cases[] = {
        {0, 30000, -1},        // nothing answered yet
        {20, 30000, 2000},     // a fast sensor: the status bar's 2 s
        {20, 5000, 2000},
        {20, 2000, 1020},      // a short time-out: half of it, a second more than the pace
        {1000, 2000, 2000},    // half of 2 s: never within it
        {1500, 5000, 2500},    // a second more than the pace
        {2500, 5000, 3750},    // a first answer 2.5 s late: its next ones are not overdue
        {3750, 5000, 4750},    // that close to it: a second more than the pace
        {4500, 5000, 5500},    // nine tenths: never within it
        {4000, 30000, 6000},   // half as long again
        {15000, 30000, 22500}, // half of 30 s: three quarters
        {20000, 30000, 22500}, // a stall of 20 s that taught: still said before the time-out
        {27000, 30000, 28000}, // nine tenths of 30 s: a second more
    };
    for (const auto& c : cases)
        EXPECT_EQ(silentcut::overdueAfterMs(c.paceMs, c.limitMs), c.overdueAfterMs) << c.paceMs << " " << c.limitMs;
}

// A call is said as overdue only with a pace to judge it by; otherwise,
// after 2 s (half a short time-out), as the first answer or a long task,
// never as one that does not answer.
TEST(SilentCutRule, ACallThePaceCannotJudgeIsSaidAsWhatItIs)
{
    using Kind = silentcut::Wait::Kind;
    const struct {
        qint64 paceMs;
        int limitMs;
        bool ownLimit;
        Kind kind;
        qint64 sayAtMs;
    } cases[] = {
        {200, 5000, false, Kind::Overdue, 12000},
        {4500, 5000, false, Kind::Overdue, std::numeric_limits<qint64>::max()}, // its time-out names it
        {0, 5000, false, Kind::FirstAnswer, 12000},
        {0, 2000, false, Kind::FirstAnswer, 11000},
        {200, 25000, true, Kind::LongTask, 12000},   // a self test under its own time-out
        {0, 25000, true, Kind::LongTask, 12000},
    };
    for (const auto& c : cases) {
        silentcut::Call call;
        call.sinceMs = 10000;
        call.paceMs = c.paceMs;
        call.limitMs = c.limitMs;
        call.ownLimit = c.ownLimit;
        Kind kind = Kind::Overdue;
        EXPECT_EQ(silentcut::sayAtMs(call, &kind), c.sayAtMs) << c.paceMs << " " << c.limitMs;
        EXPECT_EQ(kind, c.kind) << c.paceMs << " " << c.limitMs;
    }
}

constexpr qint64 kSession = 30000;

// The pace a session's answers taught, each under the session's time-out.
qint64 taught(std::initializer_list<qint64> answers)
{
    silentcut::Pace pace;
    for (qint64 took : answers)
        pace.note(took, kSession, kSession);
    return pace.ms();
}

// What a sensor teaches comes from its healthy answers: the answer that
// ends a stall, and one under a longer time-out of its own, teach nothing;
// a slow healthy answer does, and is forgotten once enough others came; a
// sensor late twice in a row answers that way now.
TEST(SilentCutRule, ThePaceIsLearnedFromRecentHealthyAnswers)
{
    // Must: healthy answers, slow ones too.
    EXPECT_EQ(taught({200, 150}), 200);
    EXPECT_EQ(taught({0, 0}), 1) << "answers within the millisecond are a pace too";
    EXPECT_EQ(taught({2500, 2500, 2400}), 2500);
    // Must not: the end of a stall (overdue at 2 s for a 200 ms sensor),
    // nor a 12 s self test under its own 25 s limit.
    EXPECT_EQ(taught({200, 20000}), 200);
    EXPECT_EQ(taught({200, 2000}), 200);
    EXPECT_EQ(taught({200, 1999}), 1999);
    EXPECT_EQ(taught({200, 20000, 150}), 200) << "a stall, then answers in time";
    // Must: late twice in a row is its pace now (a setting, a link), not a stall.
    EXPECT_EQ(taught({200, 3000, 3000}), 3000);
    silentcut::Pace pace;
    pace.note(200, kSession, kSession);
    pace.note(200, kSession, kSession);
    EXPECT_FALSE(pace.note(12000, 25000 + kSession, kSession));
    EXPECT_EQ(pace.ms(), 200);

    // Recent answers, not the slowest ever: a slow pace is forgotten after
    // kAnswers healthy ones.
    silentcut::Pace recent;
    recent.note(2500, kSession, kSession);
    recent.note(2500, kSession, kSession);
    for (int i = 0; i < silentcut::Pace::kAnswers - 1; ++i)
        recent.note(100, kSession, kSession);
    EXPECT_EQ(recent.ms(), 2500);
    recent.note(100, kSession, kSession);
    EXPECT_EQ(recent.ms(), 100);
    recent.reset();
    EXPECT_EQ(recent.ms(), 0) << "a new session knows nothing yet";
    // After a stall that ended, the next silence is said as soon as the first was.
    EXPECT_EQ(silentcut::overdueAfterMs(taught({200, 200, 20000}), int(kSession)),
              silentcut::overdueAfterMs(taught({200, 200}), int(kSession)));
}

// The first answer of a session has nothing to be judged by: it teaches
// only when the next one confirms it. Every first answer (fast, slow within
// the time-out, the end of a stall) beside every next one (fast, as slow,
// none yet).
TEST(SilentCutRule, TheFirstAnswerTeachesOnlyWhenTheNextConfirmsIt)
{
    const struct {
        qint64 first;
        qint64 next; // -1: none yet
        qint64 pace;
    } cases[] = {
        // Must not: one answer alone teaches nothing, whatever it took.
        {200, -1, 0},
        {2500, -1, 0},
        {25000, -1, 0},
        // Must: confirmed by the next one.
        {200, 200, 200},
        {2500, 2500, 2500},
        {20000, 21000, 21000},
        // Must not: the quicker one teaches, not what ended a stall or
        // what the other one does not confirm.
        {25000, 200, 200},
        {200, 25000, 200},
        {2500, 200, 200},
        {200, 2500, 200},
    };
    for (const auto& c : cases) {
        const qint64 pace = c.next < 0 ? taught({c.first}) : taught({c.first, c.next});
        EXPECT_EQ(pace, c.pace) << c.first << " then " << c.next;
    }
    // After a first answer that ended a stall, a silence is said as soon as
    // after a healthy one, not after the stall's length.
    EXPECT_EQ(silentcut::overdueAfterMs(taught({25000, 200, 200}), int(kSession)),
              silentcut::overdueAfterMs(taught({200, 200, 200}), int(kSession)));
}

bool waitFor(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 20000)
        QThread::msleep(5);
    return done();
}

// The watch tells its party when a call becomes due to be said and when it
// is answered; a call answered before its time is never said.
TEST(SilentCutWatch, TellsWhenAWaitBeginsAndEnds)
{
    std::mutex mutex;
    QVector<silentcut::Call> calls;
    std::atomic<int> told{0};
    std::atomic<qint64> saidAt{0};
    const int device = 0;
    silentcut::Watch watch(
        [&] {
            // A copy of its own, as a party lists its calls afresh.
            std::lock_guard<std::mutex> lock(mutex);
            return QVector<silentcut::Call>(calls.cbegin(), calls.cend());
        },
        [&] {
            ++told;
            saidAt.store(silentcut::nowMs());
        });
    silentcut::Call c;
    c.device = &device;
    c.channel = 2;
    c.paceMs = 50;
    c.limitMs = 30000;

    // Answered well before its 2 s: never said.
    c.sinceMs = silentcut::nowMs();
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls = {c};
    }
    watch.lookNow();
    QThread::msleep(300);
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.clear();
    }
    watch.lookNow();
    QThread::msleep(100);
    EXPECT_EQ(told.load(), 0);
    EXPECT_TRUE(watch.waits().isEmpty());

    // Unanswered since 1.8 s ago: said once its 2 s are reached, not before.
    c.sinceMs = silentcut::nowMs() - 1800;
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls = {c};
    }
    ASSERT_TRUE(waitFor([&] { return told.load() == 1; }));
    EXPECT_GE(saidAt.load(), c.sinceMs + 2000);
    const QList<silentcut::Wait> waits = watch.waits();
    ASSERT_EQ(waits.size(), 1);
    EXPECT_EQ(waits.first().channel, 2);
    EXPECT_EQ(waits.first().sinceMs, c.sinceMs);
    EXPECT_EQ(waits.first().kind, silentcut::Wait::Kind::Overdue);
    EXPECT_EQ(waits.first().device, &device);

    // Answered: the wait ends, told once.
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.clear();
    }
    ASSERT_TRUE(waitFor([&] { return told.load() == 2; }));
    EXPECT_TRUE(watch.waits().isEmpty());
    QThread::msleep(200);
    EXPECT_EQ(told.load(), 2) << "told once per change";
}

} // namespace
