/*
 * Sends lines through the static trace functions and checks what an instance hands out: the text,
 * the level, the filtering by mask and the signal. The entries wait in one store shared by all
 * instances, and taking them empties it, so each test starts with an empty store and the same
 * mask.
 */
#include "foundation/tracer.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>

namespace {

class TracerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 0x0F lets levels 1, 2, 4 and 8 pass and holds back debug, level 16. The take below drops
        // entries an earlier test may have left.
        tracer.setTraceMask(0x0F);
        tracer.takeTraceEntries();
    }
    void TearDown() override { tracer.setTraceMask(0x0F); }
    Tracer tracer;
};

TEST_F(TracerTest, LineHasTimePrefixTwoBlanksAndText)
{
    Tracer::traceInfo(QStringLiteral("abc\nsecond line"));
    const QList<TraceEntry> entries = tracer.takeTraceEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].level, 1);
    // The prefix, with milliseconds after the last colon, stands once; the line break inside the
    // text is kept and gets no prefix of its own.
    const QRegularExpression re(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d  abc\nsecond line$"));
    EXPECT_TRUE(re.match(entries[0].text).hasMatch()) << entries[0].text.toStdString();
}

TEST_F(TracerTest, MaskFiltersDebugUntilRaised)
{
    QSignalSpy spy(&tracer, &Tracer::TraceDataAvailable);
    Tracer::traceDebug(QStringLiteral("hidden"));
    EXPECT_TRUE(tracer.takeTraceEntries().isEmpty());
    EXPECT_EQ(spy.count(), 0);

    // Adds the bit for 16. The line hidden before does not come back, because the mask is applied
    // when a line is traced, not when it is taken.
    tracer.setTraceMask(0x1F);
    Tracer::traceDebug(QStringLiteral("shown"));
    const QList<TraceEntry> entries = tracer.takeTraceEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].level, 16);
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(TracerTest, LevelsAndTheirWrappers)
{
    Tracer::traceInfo(QStringLiteral("i"));
    Tracer::traceWarning(QStringLiteral("w"));
    // The result is always false, so a function that returns bool can report and fail in one
    // statement.
    EXPECT_FALSE(Tracer::traceError(QStringLiteral("e")));
    Tracer::trace(8, QStringLiteral("e2"));
    const QList<TraceEntry> entries = tracer.takeTraceEntries();
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0].level, 1);
    EXPECT_EQ(entries[1].level, 2);
    EXPECT_EQ(entries[2].level, 4);
    EXPECT_EQ(entries[3].level, 8);
    EXPECT_TRUE(tracer.takeTraceEntries().isEmpty());
}

TEST_F(TracerTest, TraceErrorIsFalseEvenWhenMasked)
{
    tracer.setTraceMask(0);
    EXPECT_FALSE(Tracer::traceError(QStringLiteral("x")));
    EXPECT_TRUE(tracer.takeTraceEntries().isEmpty());
}

TEST_F(TracerTest, EveryInstanceSignalsOncePerLine)
{
    Tracer second;
    QSignalSpy spy1(&tracer, &Tracer::TraceDataAvailable);
    QSignalSpy spy2(&second, &Tracer::TraceDataAvailable);
    Tracer::traceInfo(QStringLiteral("one"));
    EXPECT_EQ(spy1.count(), 1);
    EXPECT_EQ(spy2.count(), 1);
    // Whoever takes first gets the entries.
    EXPECT_EQ(second.takeTraceEntries().size(), 1);
    EXPECT_TRUE(tracer.takeTraceEntries().isEmpty());
}

TEST_F(TracerTest, ConcurrentWritersLoseNothing)
{
    constexpr int kThreads = 4, kLines = 500;
    QList<QThread*> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, as the loop moves on while the thread runs.
        threads.append(QThread::create([t] {
            for (int i = 0; i < kLines; ++i)
                Tracer::traceInfo(QStringLiteral("t%1 %2").arg(t).arg(i));
        }));
        threads.last()->start();
    }
    int taken = 0;
    for (QThread* th : threads) {
        // A QThread must have finished before it is deleted. Waiting for all of them also means
        // the single take below sees all 4 * 500 = 2000 lines.
        th->wait();
        delete th;
    }
    taken += tracer.takeTraceEntries().size();
    EXPECT_EQ(taken, kThreads * kLines);
}

} // namespace
