// The bounded result queue between a measurement worker and its window.
#include "measworker/measresultqueue.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The defaults are sentinels: an entry still holding -1 and "untouched" after a take shows that
// the take wrote nothing to it.
struct Entry {
    int value = -1;
    QString text = QStringLiteral("untouched");
};

// Polls about once a millisecond on the calling thread. The condition is tested once more after
// the loop, so one that comes true just as the time runs out still counts.
bool eventually(const std::function<bool()>& done, int ms = 2000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QThread::msleep(1);
    return done();
}

TEST(MeasResultQueue, OldestFirstWithThePendingCountBeforeTheTake)
{
    CMeasResultQueue<Entry> q(10);
    std::atomic<bool> stop{false};
    Entry e;
    int pending = -1;
    EXPECT_FALSE(q.take(&e, &pending)) << "empty";
    EXPECT_EQ(e.value, -1);
    EXPECT_EQ(e.text, QStringLiteral("untouched"));
    EXPECT_EQ(pending, -1);

    ASSERT_TRUE(q.put(Entry{1, QStringLiteral("a")}, stop));
    ASSERT_TRUE(q.take(&e, &pending));
    EXPECT_EQ(e.value, 1);
    EXPECT_EQ(pending, 1) << "a queue of one result reports one";

    for (int i = 2; i <= 4; ++i)
        ASSERT_TRUE(q.put(Entry{i, QString::number(i)}, stop));
    // Values 2, 3 and 4 are queued, so the first pass sees 3 pending and value 5 - 3 = 2, the last
    // 1 pending and value 4.
    for (int expectedPending = 3; expectedPending >= 1; --expectedPending) {
        ASSERT_TRUE(q.take(&e, &pending));
        EXPECT_EQ(pending, expectedPending);
        EXPECT_EQ(e.value, 5 - expectedPending);
    }
    EXPECT_FALSE(q.take(&e, &pending));
    EXPECT_EQ(e.value, 4) << "an empty take writes nothing";

    q.put(Entry{7, {}}, stop);
    q.put(Entry{8, {}}, stop);
    q.clear();
    EXPECT_EQ(q.size(), 0);
    // Both outputs may be null, here on the queue that clear() has just emptied of 7 and 8.
    EXPECT_FALSE(q.take(nullptr, nullptr));
    EXPECT_EQ(CMeasResultQueue<Entry>(0).capacity(), 1) << "at least one slot";
}

TEST(MeasResultQueue, AFullQueueHoldsTheProducerAndOneTakeAdmitsExactlyOneMore)
{
    CMeasResultQueue<Entry> q(3);
    std::atomic<bool> stop{false};
    std::atomic<int> put{0};
    std::thread producer([&] {
        for (int i = 0; i < 6; ++i) {
            // A put that gives up ends the producer before the counter moves, so the counter holds
            // accepted entries only.
            if (!q.put(Entry{i, {}}, stop))
                return;
            ++put;
        }
    });
    ASSERT_TRUE(eventually([&] { return put.load() == 3; }));
    // Reaching 3 does not show that the producer stops there; the pause gives it time to overshoot
    // before the count is read again.
    QThread::msleep(60);
    EXPECT_EQ(put.load(), 3) << "the producer waits at capacity";
    EXPECT_EQ(q.size(), 3);

    Entry e;
    int pending = 0;
    ASSERT_TRUE(q.take(&e, &pending));
    EXPECT_EQ(pending, 3);
    ASSERT_TRUE(eventually([&] { return put.load() == 4; }));
    QThread::msleep(60);
    EXPECT_EQ(put.load(), 4) << "exactly one more";
    EXPECT_EQ(q.size(), 3);

    // A stop reaches the waiting producer, which drops its entry.
    QElapsedTimer t;
    t.start();
    // The producer is now held with value 4, the fifth entry. The stop must come before the join,
    // since nothing takes from the queue any more and the put would go on waiting.
    stop = true;
    producer.join();
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_EQ(put.load(), 4);
    EXPECT_EQ(q.size(), 3);
    // 0 was taken above and 4 was dropped on the stop, which leaves 1, 2 and 3 in order.
    for (int expected = 1; expected <= 3; ++expected) {
        ASSERT_TRUE(q.take(&e, nullptr));
        EXPECT_EQ(e.value, expected);
    }
}

TEST(MeasResultQueue, OneProducerAndOneConsumerLoseNothing)
{
    CMeasResultQueue<Entry> q(16);
    std::atomic<bool> stop{false};
    // Far more entries than the 16 slots, so the run depends on slots being reused while both
    // threads work.
    constexpr int kCount = 20000;
    std::thread producer([&] {
        for (int i = 0; i < kCount; ++i)
            q.put(Entry{i, {}}, stop);
    });
    int next = 0;
    Entry e;
    QElapsedTimer t;
    t.start();
    while (next < kCount && t.elapsed() < 20000) {
        if (q.take(&e, nullptr)) {
            // The values are consecutive from 0, so one comparison catches a lost, repeated or
            // reordered entry.
            ASSERT_EQ(e.value, next);
            ++next;
        }
    }
    producer.join();
    EXPECT_EQ(next, kCount);
}

// Producers that stamp their entries as they join the queue (a clock read
// under its lock) queue them in stamp order, however many put at once: a
// stamp taken before the put could be overtaken by another producer's.
TEST(MeasResultQueue, EntriesStampedAsTheyJoinComeOutInStampOrder)
{
    CMeasResultQueue<Entry> q(64);
    std::atomic<bool> stop{false};
    // A shared counter stands in for a clock: each fetch_add gives a unique stamp, from 0 to 31999
    // over the 16 producers.
    std::atomic<int> clock{0};
    constexpr int kProducers = 16;
    constexpr int kEach = 2000;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&] {
            for (int i = 0; i < kEach; ++i)
                q.put(Entry{}, stop, [&clock](Entry& e) { e.value = clock.fetch_add(1); });
        });
    }
    int taken = 0;
    // Below the first stamp, 0, so the first entry taken never counts as a step backwards.
    int last = -1;
    int backwards = 0;
    Entry e;
    QElapsedTimer t;
    t.start();
    while (taken < kProducers * kEach && t.elapsed() < 60000) {
        if (!q.take(&e, nullptr))
            continue;
        // Counted rather than asserted here, so the loop goes on draining and the producers can
        // finish and be joined.
        backwards += e.value < last ? 1 : 0;
        last = e.value;
        ++taken;
    }
    for (std::thread& p : producers)
        p.join();
    EXPECT_EQ(taken, kProducers * kEach);
    EXPECT_EQ(backwards, 0);
}

} // namespace
