// The windows' stop protocol of the measurement thread framework.
#include "average/measthread.h"
#include "averagetestsupport.h"

#include "foundation/uiprompter.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include <atomic>

namespace {

// Sleeps in short steps until told to quit; never by itself.
class SleepyThread : public QThread
{
public:
    std::atomic<bool> quit{false};
    std::atomic<int> stepsLeft{-1}; // below 0: no limit

protected:
    void run() override
    {
        while (!quit.load() && stepsLeft.load() != 0) {
            QThread::msleep(2);
            if (stepsLeft.load() > 0)
                --stepsLeft;
        }
    }
};

const QString kText = QStringLiteral("Continuous measurement was forced to terminate.");

TEST(WaitForThreadEnd, ALimitOfZeroTerminatesARunningThreadWithTheWarningBox)
{
    ScriptedUiPrompter prompter;
    QWidget parent;
    SleepyThread t;
    t.start();
    ASSERT_TRUE(averagetest::waitUntil([&] { return t.isRunning(); }));
    EXPECT_FALSE(waitForThreadEnd(&t, 0, &parent, kText));
    EXPECT_TRUE(t.isFinished());
    ASSERT_EQ(prompter.asked.size(), 1);
    EXPECT_EQ(prompter.asked[0].kind, QStringLiteral("message"));
    EXPECT_EQ(prompter.asked[0].title, QStringLiteral("Error"));
    EXPECT_EQ(prompter.asked[0].text, kText);
    EXPECT_EQ(prompter.asked[0].icon, int(QMessageBox::Warning));
}

TEST(WaitForThreadEnd, AThreadThatEndsInTimeShowsNoBox)
{
    ScriptedUiPrompter prompter;
    SleepyThread t;
    t.stepsLeft = 15; // about 30 ms
    QElapsedTimer clock;
    clock.start();
    t.start();
    EXPECT_TRUE(waitForThreadEnd(&t, 10000, nullptr, kText));
    EXPECT_LT(clock.elapsed(), 5000) << "returns when the thread ends, not at the limit";
    EXPECT_TRUE(prompter.asked.isEmpty());

    // Already ended, or no thread at all: nothing to wait for.
    EXPECT_TRUE(waitForThreadEnd(&t, 0, nullptr, kText));
    EXPECT_TRUE(waitForThreadEnd(nullptr, 0, nullptr, kText));
    EXPECT_TRUE(prompter.asked.isEmpty());
}

TEST(WaitForThreadEnd, ALimitThatRunsOutTerminatesAfterWaitingForIt)
{
    ScriptedUiPrompter prompter;
    SleepyThread t;
    t.start();
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(waitForThreadEnd(&t, 60, nullptr, kText));
    EXPECT_GE(clock.elapsed(), 60);
    EXPECT_TRUE(t.isFinished());
    EXPECT_EQ(prompter.asked.size(), 1);
}

} // namespace
