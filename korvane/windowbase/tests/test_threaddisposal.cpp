// A worker thread let go is deleted once it has ended, however close its end
// comes to the moment it is let go.
#include "windowbase/threaddisposal.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>

#include <atomic>

namespace {

// Ends as soon as it is let run; counts the objects of its case not yet
// deleted (a case's own count: one left over fails only that case).
class ShortWorker : public QThread
{
public:
    ShortWorker(QSemaphore* go, std::atomic<int>* live) : m_go(go), m_live(live) { ++*m_live; }
    ~ShortWorker() override
    {
        wait();
        --*m_live;
    }

protected:
    void run() override { m_go->acquire(); }

private:
    QSemaphore* m_go;
    std::atomic<int>* m_live;
};

bool allDeleted(const std::atomic<int>& live, int ms)
{
    QElapsedTimer t;
    t.start();
    while (live.load() != 0) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

} // namespace

// The threads end while they are let go: each lands before, during or after
// the look at its state. A thread whose finished() came between that look
// and the connection to it was never deleted.
TEST(ThreadDisposalTest, AThreadEndingWhileLetGoIsDeleted)
{
    // Static: a thread deleted after its case gave up still finds them.
    static QSemaphore go;
    static std::atomic<int> live{0};
    constexpr int kThreads = 1000;
    for (int i = 0; i < kThreads; ++i) {
        auto* worker = new ShortWorker(&go, &live);
        worker->start();
        go.release();
        // Spread the ends over the moment of letting go.
        for (volatile int spin = 0; spin < (i % 50) * 20; spin = spin + 1) {
        }
        deleteWhenFinished(worker);
    }
    EXPECT_TRUE(allDeleted(live, 20000)) << live.load() << " of " << kThreads << " threads were never deleted";
}

// Let go while it runs, and after it has ended.
TEST(ThreadDisposalTest, AThreadLetGoWhileRunningOrEndedIsDeletedOnceEnded)
{
    // Static: a thread deleted after its case gave up still finds them.
    static QSemaphore go;
    static std::atomic<int> live{0};
    auto* running = new ShortWorker(&go, &live);
    running->start();
    deleteWhenFinished(running);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(live.load(), 1) << "not before it has ended";
    go.release();

    auto* ended = new ShortWorker(&go, &live);
    ended->start();
    go.release();
    ended->wait();
    deleteWhenFinished(ended);
    EXPECT_TRUE(allDeleted(live, 20000));
}
