/*
 * Exercises the check that reports device I/O made on the GUI thread. The fixture swaps in a
 * handler that records caller names in one shared list, so its cases compare that list with the
 * calls they made. The last case uses no fixture and therefore meets the handler that was already
 * installed.
 */
#include "foundation/deviceioguard.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>

#include <thread>

namespace {

QList<QByteArray> g_reported;

void recordCaller(const char* caller)
{
    g_reported.append(caller);
}

// Counts what reaches the handler instead of failing the case.
class DeviceIoGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_reported.clear();
        // The earlier handler is kept for TearDown; without putting it back, the recorder would
        // swallow violations in later cases.
        m_previous = deviceio::setViolationHandler(recordCaller);
    }
    void TearDown() override { deviceio::setViolationHandler(m_previous); }

    deviceio::ViolationHandler m_previous = nullptr;
};

} // namespace

TEST_F(DeviceIoGuardTest, TheTestMainThreadIsTheGuiThread)
{
    EXPECT_TRUE(deviceio::isGuiThread());
    deviceio::checkThread("SensorSession::read");
    EXPECT_EQ(g_reported, QList<QByteArray>{"SensorSession::read"});
}

TEST_F(DeviceIoGuardTest, AWorkerThreadMayDoDeviceIo)
{
    bool gui = true;
    std::thread worker([&] {
        gui = deviceio::isGuiThread();
        deviceio::checkThread("SensorSession::read");
    });
    // Joining first makes it sound to read gui and g_reported, which the worker may write without
    // a lock.
    worker.join();
    EXPECT_FALSE(gui);
    EXPECT_TRUE(g_reported.isEmpty());
}

TEST_F(DeviceIoGuardTest, AnAllowanceHoldsForItsThreadAndItsLifetimeOnly)
{
    {
        deviceio::AllowOnThisThread outer;
        {
            deviceio::AllowOnThisThread inner;
            deviceio::checkThread("inner");
        }
        deviceio::checkThread("outer");
    }
    deviceio::checkThread("after");
    EXPECT_EQ(g_reported, QList<QByteArray>{"after"});
}

// What every case of the suite gets from the test main: a failure that
// names the entry.
TEST(DeviceIoGuard, ACallOnTheGuiThreadFailsTheCase)
{
    EXPECT_NONFATAL_FAILURE(deviceio::checkThread("VisaDevice::query"),
                            "Device I/O on the GUI thread: VisaDevice::query");
}
