/*
 * Runs the WMX driver API against simulated sensors and checks statuses, callback events, timing
 * and clean-up through GoogleTest. Most tests share a fixture that resets the simulator, adds one
 * sensor, opens the driver and installs callbacks. Those callbacks turn what they receive into
 * short strings in a shared, mutex-guarded list, and tests block until an expected string turns up
 * there or look at the list's order. One test stands outside the fixture because it has to open
 * the driver itself in a child process that is short of address space. Further simulator settings
 * slow sensors down, hold measurements or log commands, so that ordering can be checked.
 */
#include "wmxcontrol2/wmxcontrol2.h"
#include "wmxcontrol2/wmxsimcontrol.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the callbacks have reported so far. The mutex guards both the events and the thread id,
// since callbacks write them on a thread other than the one the test reads from. The id is that of
// the latest event only.
struct Seen {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> events;
    std::thread::id thread;
};
// The callbacks are plain functions registered with a null user pointer, so they find the running
// test's list through this global. It must be set before a callback can run, as record() does not
// check it.
Seen* g_seen = nullptr;

// Takes the list's mutex itself, so it must not be called by code that already holds it.
void record(const std::string& s)
{
    std::lock_guard<std::mutex> lock(g_seen->m);
    g_seen->events.push_back(s);
    g_seen->thread = std::this_thread::get_id();
    g_seen->cv.notify_all();
}

void onData(WmxHandle h, int32_t type, void*)
{
    int32_t t, g, p;
    ASSERT_EQ(WmxGetData(h, &t, &g, &p), 0);
    if (t == WMX_DATA_STRING) {
        // A first call with no buffer yields the length without the terminator. The second call
        // gets room for n + 1 characters, and the resize then drops the terminator, so that the
        // recorded string compares equal to a plain literal.
        const int32_t n = WmxGetStringResult(h, nullptr, 0);
        std::string s(size_t(n) + 1, '\0');
        WmxGetStringResult(h, &s[0], n + 1);
        s.resize(size_t(n));
        record("string " + s);
    } else {
        record("data " + std::to_string(type) + " " + std::to_string(g) + "." + std::to_string(p));
    }
}
void onAccepted(WmxHandle, int32_t gp, void*)
{
    // The low byte is the group and the bits above it the parameter: 0x030B, or 779, gives 779 &
    // 0xFF = 11 and 779 >> 8 = 3, recorded as "accepted 11.3".
    record("accepted " + std::to_string(gp & 0xFF) + "." + std::to_string(gp >> 8));
}
void onError(WmxHandle, int32_t code, void*)
{
    char buf[32];
    // Status codes with the top bit set are negative as int32_t; the cast to unsigned prints their
    // bit pattern, eight upper-case digits as in "error D0000081".
    std::snprintf(buf, sizeof buf, "error %08X", unsigned(code));
    record(buf);
}

class DriverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must precede the open and the callback registrations, because record() uses the pointer
        // as soon as an event arrives.
        g_seen = &m_seen;
        WmxSimReset();
        WmxSimSetTiming(5, 1, 50);
        WmxSimAddSensor("WMX-Z11", "101234", 0x0c, 1);
        ASSERT_EQ(WmxOpenDriver(), 0);
        WmxSetNotifyCallbackDataAvailable(onData, nullptr);
        WmxSetNotifyCallbackCommandAccepted(onAccepted, nullptr);
        WmxSetNotifyCallbackErrorOccurred(onError, nullptr);
    }
    void TearDown() override
    {
        // Close the driver before clearing the pointer: a callback still running would otherwise
        // reach record() with a null g_seen.
        WmxCloseDriver();
        g_seen = nullptr;
    }
    // Searches all events recorded so far, not just new ones, and removes none. An event that came
    // before the call therefore satisfies it at once, and a test that waits for the same text
    // twice has to clear the list in between. Returns false after ten seconds without a match.
    bool waitFor(const std::string& event)
    {
        std::unique_lock<std::mutex> lock(m_seen.m);
        return m_seen.cv.wait_for(lock, std::chrono::seconds(10), [&] {
            for (const auto& e : m_seen.events)
                if (e == event)
                    return true;
            return false;
        });
    }
    // GoogleTest builds a new fixture object for each test, so each starts with an empty list.
    Seen m_seen;
};

} // namespace

TEST_F(DriverTest, QueryAnswersOnTheDriverThread)
{
    WmxHandle h = 0;
    ASSERT_EQ(WmxOpenSensor("USB::0x1f2e::0x000c::101234", &h), 0);
    ASSERT_NE(h, 0);
    ASSERT_EQ(WmxSendCommand(h, "*IDN?", 0), 0);
    ASSERT_TRUE(waitFor("accepted 11.3"));
    {
        std::lock_guard<std::mutex> lock(m_seen.m);
        // Being first in the list shows that the answer's data was reported before the command's
        // acceptance, which is what the wait above was for.
        EXPECT_EQ(m_seen.events.front(), "string Velda&Kornish,WMX-Z11,101234,01.20");
        EXPECT_NE(m_seen.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(WmxCloseSensor(h), 0);
    // The close has returned, so no callback may be in progress any more; the second close then
    // finds the handle no longer valid.
    EXPECT_EQ(WmxSimCallbacksRunning(), 0);
    EXPECT_EQ(WmxCloseSensor(h), WMX_ERROR_INVALID_HANDLE);
}

// The address space of a process that cannot map another thread's stack:
// what it uses now and a little more. False where it cannot be read.
bool limitAddressSpaceToCurrentUse()
{
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return false;
    // The first field of statm is the total mapped size in pages. With 5000 pages of 4096 bytes
    // the limit below becomes 20480000 + 1048576 = 21528576 bytes.
    unsigned long pages = 0;
    const bool read = std::fscanf(f, "%lu", &pages) == 1;
    std::fclose(f);
    if (!read)
        return false;
    // Reading the present limits first keeps the hard limit as it is when the structure is written
    // back.
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    // The soft limit only, so that the test can lift it again.
    limit.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (1u << 20);
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

// A process out of threads (or of memory for their stacks) gets an error
// from the open, where the driver thread's start used to end the process
// through std::terminate; a later open works as before.
TEST(DriverResources, AnOpenWithoutAThreadFailsWithAnError)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own threads need the address space the test takes away";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    // Clang announces its sanitizers through __has_feature. The test of its value is nested so
    // that a compiler without that macro never has to parse the call.
    GTEST_SKIP() << "the sanitizers' own threads need the address space the test takes away";
#endif
#endif
    // The child's open must start the thread: no opening is left from before.
    int leftOpen = 0;
    // Opens are counted, so closing repeats until the driver says it is not open; the loop at the
    // end of the test restores the same number.
    while (WmxCloseDriver() == 0)
        ++leftOpen;
    // The block runs in a child process, so the lowered limit and the used-up threads do not touch
    // the other tests. Its exit code names the step that failed: 3 limit not set, 10 threads not
    // exhausted, 9 limit not restored, 4 wrong status, 5 wrong text, 6 the failed open still
    // counted as open, 7 and 8 the later open and close. Only 0 passes.
    EXPECT_EXIT(
        {
            rlimit before{};
            getrlimit(RLIMIT_AS, &before);
            if (!limitAddressSpaceToCurrentUse())
                std::_Exit(3);
            // Stacks the C library keeps from ended threads are used up too.
            std::promise<void> release;
            std::shared_future<void> released = release.get_future().share();
            std::vector<std::thread> holders;
            try {
                // Each holder blocks on the shared future, so its stack stays mapped while the
                // driver tries to start its own thread. A failed start throws and leaves the
                // vector below 64, which is how exhaustion is recognised; the bound ends the loop
                // where threads do not run out.
                while (holders.size() < 64)
                    holders.emplace_back([released] { released.wait(); });
            } catch (const std::system_error&) {
            }
            const bool exhausted = holders.size() < 64;
            const WmxStatus st = WmxOpenDriver();
            release.set_value();
            for (std::thread& t : holders)
                t.join();
            if (!exhausted)
                std::_Exit(10);
            if (setrlimit(RLIMIT_AS, &before) != 0)
                std::_Exit(9);
            if (st != WMX_ERROR_NO_RESOURCES)
                std::_Exit(4);
            char text[64] = {};
            WmxGetErrorText(st, text, int32_t(sizeof text));
            if (std::string(text) != "Out of system resources")
                std::_Exit(5);
            if (WmxCloseDriver() != WMX_ERROR_NOT_OPEN)
                std::_Exit(6);
            if (WmxOpenDriver() != 0)
                std::_Exit(7);
            if (WmxCloseDriver() != 0)
                std::_Exit(8);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    for (int i = 0; i < leftOpen; ++i)
        WmxOpenDriver();
}

TEST_F(DriverTest, OpenFailures)
{
    // Starts non-zero so that the check for 0 below proves the failed open cleared it.
    WmxHandle h = 5;
    EXPECT_EQ(WmxOpenSensor("USB::0x1f2e::0x000c::999", &h), WMX_ERROR_NO_SENSOR);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(WmxOpenSensor("garbage", &h), WMX_ERROR_NO_SENSOR);
    EXPECT_EQ(WmxOpenSensor(nullptr, &h), WMX_ERROR_NO_SENSOR);
    WmxSimSetInUse("101234", 1);
    EXPECT_EQ(WmxOpenSensor("USB::0x1f2e::0x000c::101234", &h), WMX_ERROR_SENSOR_IN_USE);
    // Pins the numeric value of the code, compared as unsigned because the top bit is set.
    EXPECT_EQ(uint32_t(WMX_ERROR_SENSOR_IN_USE), 0xC0000022u);
}

TEST_F(DriverTest, BadValueReportsParameterError)
{
    WmxHandle h = 0;
    ASSERT_EQ(WmxOpenSensor("USB::0x1f2e::0x000c::101234", &h), 0);
    WmxSendCommand(h, "SENS:FREQ 1e20", 0);
    // The rejected value produces both an error and an acceptance. The two waits pass whichever
    // comes first, since waitFor looks through the whole list.
    ASSERT_TRUE(waitFor("error D0000081"));
    ASSERT_TRUE(waitFor("accepted 3.9"));
    int32_t code = 0;
    EXPECT_EQ(WmxGetError(h, &code), 0);
    EXPECT_EQ(uint32_t(code), 0xD0000081u);
    WmxCloseSensor(h);
}

TEST_F(DriverTest, ErrorTextsAndUnknownCodes)
{
    char buf[256];
    ASSERT_EQ(WmxGetErrorText(int32_t(0xD0000084u), buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "Syntax error");
    // An unknown code is not a failure of the call: the status is 0 and the text carries the code
    // padded to eight digits, 0x12345 becoming 00012345.
    ASSERT_EQ(WmxGetErrorText(0x12345, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "Unknown Error Code (0x00012345)");
    EXPECT_EQ(WmxGetErrorText(1, nullptr, 10), WMX_ERROR_INVALID_ARGUMENT);
}

TEST_F(DriverTest, DeviceListUsageMapAndVersion)
{
    WmxSimAddSensor("WMX-Z51", "100001", 0x0d, 0);
    int32_t n = 0;
    ASSERT_EQ(WmxLockDeviceList(), 0);
    ASSERT_EQ(WmxGetDeviceListLength(&n), 0);
    ASSERT_EQ(n, 2);
    char name[WMX_DEVICE_TEXT_SIZE], type[WMX_DEVICE_TEXT_SIZE], serial[WMX_DEVICE_TEXT_SIZE];
    int32_t connected = -1;
    // Index 1 is the sensor added above, after the fixture's own at index 0; its last argument of
    // 0 shows up as not connected. With two entries, index 2 is the first one out of range.
    ASSERT_EQ(WmxGetDeviceInfo(1, name, type, serial, &connected), 0);
    EXPECT_STREQ(name, "USB::0x1f2e::0x000d::100001");
    EXPECT_STREQ(type, "WMX-Z51");
    EXPECT_STREQ(serial, "100001");
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(WmxGetDeviceInfo(2, name, type, serial, &connected), WMX_ERROR_INVALID_ARGUMENT);

    WmxHandle h = 0;
    ASSERT_EQ(WmxOpenSensor("USB::0x1f2e::0x000c::101234", &h), 0);
    char map[256];
    int32_t len = 0;
    ASSERT_EQ(WmxGetUsageMap(map, sizeof map, &len), 0);
    // Compares the type (7 characters), a space, the serial (6) and "<--proc" (7), 21 in all, and
    // leaves the rest of the text open.
    EXPECT_EQ(std::string(map).substr(0, 21), "WMX-Z11 101234<--proc");
    // The reported length leaves out the terminator.
    EXPECT_EQ(len, int32_t(std::string(map).size()));
    int32_t major = 0, minor = 0;
    WmxGetAttribute(0, WMX_ATTR_VERSION_MAJOR, &major);
    WmxGetAttribute(0, WMX_ATTR_VERSION_MINOR, &minor);
    EXPECT_EQ(major, 4);
    EXPECT_EQ(minor, 17);
    WmxCloseSensor(h);
}

TEST_F(DriverTest, FirmwareUpdateRunsToTheEndOrIsCancelled)
{
    char path[] = "/tmp/kvn-fw-XXXXXX.wmx";
    // The 4 is the length of the ".wmx" suffix, which mkstemps keeps while it replaces the six X's
    // before it. The file stays empty.
    int fd = mkstemps(path, 4);
    ASSERT_GE(fd, 0);
    close(fd);
    WmxHandle u = 0;
    EXPECT_EQ(WmxUpdateOpen("USB::0x1f2e::0x000c::101234", "/nonexistent.wmx", &u), WMX_ERROR_FILE);
    ASSERT_EQ(WmxUpdateOpen("USB::0x1f2e::0x000c::101234", path, &u), 0);
    int32_t state = 1;
    // Polls until the state falls to 0, for at least 1000 times 2 ms, so an update that never ends
    // fails the check below instead of hanging the test.
    for (int i = 0; i < 1000 && state; ++i) {
        WmxUpdateGetState(u, &state);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(state, 0);
    EXPECT_EQ(WmxUpdateGetProgress(u), 100);
    EXPECT_EQ(WmxUpdateGetError(u), 0);
    EXPECT_STREQ(WmxUpdateGetInfoText(u), "Update finished");
    EXPECT_EQ(WmxUpdateClose(&u), 0);
    EXPECT_EQ(u, 0);

    EXPECT_EQ(WmxSimCancelledUpdates(), 0) << "a finished update is not cancelled";

    // With 60000 in place of 50 the second update is still running, in state 1, when it is
    // cancelled.
    WmxSimSetTiming(5, 1, 60000);
    ASSERT_EQ(WmxUpdateOpen("USB::0x1f2e::0x000c::101234", path, &u), 0);
    WmxUpdateGetState(u, &state);
    EXPECT_EQ(state, 1);
    WmxUpdateCancel(u);
    // Cancelling again must not count again: the simulator still reports one cancelled update.
    WmxUpdateCancel(u);
    EXPECT_EQ(WmxSimCancelledUpdates(), 1);
    WmxUpdateGetState(u, &state);
    EXPECT_EQ(state, 0);
    EXPECT_NE(WmxUpdateGetError(u), 0);
    WmxUpdateClose(&u);
    std::remove(path);
}

TEST_F(DriverTest, CloseWaitsForRunningCallbacks)
{
    // A slow data callback: closing must not return while it runs.
    static std::atomic<bool> inside{false};
    // Static so that the lambda can use both flags without a capture, which it needs to convert to
    // a plain function pointer. They are reset below because statics keep their values if the test
    // is repeated in one process.
    static std::atomic<bool> finished{false};
    inside = false;
    finished = false;
    WmxSetNotifyCallbackDataAvailable(
        [](WmxHandle, int32_t, void*) {
            inside = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            finished = true;
        },
        nullptr);
    WmxHandle h = 0;
    ASSERT_EQ(WmxOpenSensor("USB::0x1f2e::0x000c::101234", &h), 0);
    WmxSendCommand(h, "*IDN?", 0);
    // The close has to start while the callback is inside its 30 ms sleep. If it returned without
    // waiting, finished would still be false.
    while (!inside)
        std::this_thread::yield();
    WmxCloseSensor(h);
    EXPECT_TRUE(finished);
}

TEST_F(DriverTest, ASensorsOwnZeroingTimeOutlastsTheCommonOne)
{
    WmxSimAddSensor("WMX-Z11", "101235", 0x0c, 1);
    WmxSimSetTiming(5, 1, 50);
    WmxSimSetZeroTime("101234", 400);
    WmxHandle slow = 0;
    WmxHandle fast = 0;
    ASSERT_EQ(WmxOpenSensor("USB::0x1f2e::0x000c::101234", &slow), 0);
    ASSERT_EQ(WmxOpenSensor("USB::0x1f2e::0x000c::101235", &fast), 0);
    WmxSetNotifyCallbackCommandAccepted(
        [](WmxHandle h, int32_t gp, void* user) {
            // The acceptance of the zeroing command is 1.2, that is 0x0201: low byte 1, then 2
            // above it. Other acceptances are ignored.
            if ((gp & 0xFF) == 1 && (gp >> 8) == 2)
                record("zeroed " + std::to_string(h == *static_cast<WmxHandle*>(user) ? 0 : 1));
        },
        &slow);
    ASSERT_EQ(WmxSendCommand(slow, "CAL:ZERO:AUTO ONCE", 0), 0);
    ASSERT_EQ(WmxSendCommand(fast, "CAL:ZERO:AUTO ONCE", 0), 0);
    ASSERT_TRUE(waitFor("zeroed 0"));
    {
        std::lock_guard<std::mutex> lock(m_seen.m);
        // The slow sensor was started first and is waited for, so both events are there by now and
        // their order shows which finished first.
        ASSERT_EQ(m_seen.events.size(), 2u);
        EXPECT_EQ(m_seen.events[0], "zeroed 1") << "the sensor with the common time is done first";
    }
    // A negative time gives the sensor the common one back.
    WmxSimSetZeroTime("101234", -1);
    {
        std::lock_guard<std::mutex> lock(m_seen.m);
        // Without this the waits below would be met by the events of the first round.
        m_seen.events.clear();
    }
    ASSERT_EQ(WmxSendCommand(slow, "CAL:ZERO:AUTO ONCE", 0), 0);
    ASSERT_EQ(WmxSendCommand(fast, "CAL:ZERO:AUTO ONCE", 0), 0);
    ASSERT_TRUE(waitFor("zeroed 1"));
    ASSERT_TRUE(waitFor("zeroed 0"));
    WmxCloseSensor(slow);
    WmxCloseSensor(fast);
}

TEST_F(DriverTest, AnOpenRightAfterTheLastCloseNeitherHangsTheCloseNorLosesTheDriver)
{
    // The last close and a new open from another thread, many times over:
    // each close returns, and the driver stays usable.
    for (int i = 0; i < 100; ++i) {
        // Shared with the closing thread, which may be detached and outlive this round.
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The fixture holds one open and each round adds and removes one, so either order ends at
        // one: 1, 2, 1 or 1, 0, 1. The second order is the last close followed by a new open.
        std::thread opener([] { WmxOpenDriver(); });
        std::thread closer([done] {
            WmxCloseDriver();
            *done = true;
        });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!*done && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        opener.join();
        if (!*done) {
            // Destroying a thread that is still joinable would end the process through
            // std::terminate; detaching it lets the failure be reported.
            closer.detach();
            FAIL() << "a close did not return (round " << i << ")";
        }
        closer.join();
    }
    // Registered anew, so that the check does not depend on callbacks outlasting a full close in
    // one of the rounds.
    WmxSetNotifyCallbackDataAvailable(onData, nullptr);
    WmxHandle h = 0;
    ASSERT_EQ(WmxOpenSensor("USB::0x1f2e::0x000c::101234", &h), 0);
    ASSERT_EQ(WmxSendCommand(h, "*IDN?", 0), 0);
    EXPECT_TRUE(waitFor("string Velda&Kornish,WMX-Z11,101234,01.20"));
    WmxCloseSensor(h);
}

// What is no readable update file is refused at once: a FIFO without a
// writer never blocks the call (nor the driver's other calls).
TEST_F(DriverTest, AnUpdateFileThatIsNoReadableFileIsRefusedAtOnce)
{
    char dir[] = "/tmp/kvn-fwdir-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string root = dir;
    // The last two are both empty regular files and differ only in name: image.bin is refused for
    // its ending, while UPDATE.WMX shows that the ending may be in upper case.
    const std::string fifo = root + "/fifo.wmx", folder = root + "/folder.wmx", other = root + "/image.bin",
                      good = root + "/UPDATE.WMX";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const std::string& file : {other, good}) {
        FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    const struct {
        std::string file;
        WmxStatus expected;
    } cases[] = {{fifo, WMX_ERROR_FILE}, {folder, WMX_ERROR_FILE}, {other, WMX_ERROR_FILE}, {good, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        WmxHandle u = 0;
        EXPECT_EQ(WmxUpdateOpen("USB::0x1f2e::0x000c::101234", c.file.c_str(), &u), c.expected);
        // A handle is given exactly when the call succeeds.
        EXPECT_EQ(u != 0, c.expected == 0);
        if (u)
            WmxUpdateClose(&u);
    }
    std::system(("rm -rf '" + root + "'").c_str());
}

// A sensor that answers late reports after one on time, and what it was
// about to report falls behind with it; on time again, it answers as fast
// as the other.
TEST_F(DriverTest, ALateSensorReportsAfterOneOnTimeWithAllItWasAboutToSay)
{
    WmxSimAddSensor("WMX-Z11", "101235", 0x0c, 1);
    WmxHandle late = 0;
    WmxHandle onTime = 0;
    ASSERT_EQ(WmxOpenSensor("USB::0x1f2e::0x000c::101234", &late), 0);
    ASSERT_EQ(WmxOpenSensor("USB::0x1f2e::0x000c::101235", &onTime), 0);
    WmxSetNotifyCallbackCommandAccepted(
        [](WmxHandle h, int32_t, void* user) { record(h == *static_cast<WmxHandle*>(user) ? "late" : "on time"); },
        &late);
    // A zeroing reports when it is done: the late sensor's falls behind
    // once its delay is set, though it started first.
    WmxSimSetZeroTime("101234", 1000);
    ASSERT_EQ(WmxSendCommand(late, "CAL:ZERO:AUTO ONCE", 0), 0);
    // Set while the zeroing is under way, so it is the pending report that must be put off. The
    // zeroing's 1000 and this delay of 1500 stay well inside waitFor's ten seconds.
    WmxSimSetReplyDelay("101234", 1500);
    ASSERT_EQ(WmxSendCommand(onTime, "*RST", 0), 0);
    ASSERT_TRUE(waitFor("late"));
    {
        std::lock_guard<std::mutex> lock(m_seen.m);
        // Exactly one report from each sensor; clearing the list afterwards makes the next wait
        // depend on a new report.
        ASSERT_EQ(m_seen.events.size(), 2u);
        EXPECT_EQ(m_seen.events[0], "on time");
        m_seen.events.clear();
    }
    WmxSimSetReplyDelay("101234", 0);
    ASSERT_EQ(WmxSendCommand(late, "*RST", 0), 0);
    ASSERT_TRUE(waitFor("late"));
    WmxCloseSensor(late);
    WmxCloseSensor(onTime);
}

namespace {

void onState(WmxHandle, int32_t state, void*)
{
    record("state " + std::to_string(state));
}

// Gives an empty string when the file cannot be opened, so a missing file looks like an empty one
// and fails a comparison with expected text.
std::string fileText(const std::string& path)
{
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buf[256];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

} // namespace

// A run stopped while the sensor measures stops at the same point each
// time: the sensor ends the counted measurements and then holds the next,
// measuring, with no result; the count is each sensor's own and starts anew
// when set.
TEST_F(DriverTest, MeasurementsPastTheCountAreHeld)
{
    WmxSimSetTiming(5, 0, 50);   // a result comes before an answer asked after it
    WmxSimAddSensor("WMX-Z11", "101235", 0x0c, 1);
    WmxSetNotifyCallbackStateChanged(onState, nullptr);
    WmxSimSetMeasurements(1);
    WmxHandle h = 0, other = 0;
    ASSERT_EQ(WmxOpenSensor("USB::0x1f2e::0x000c::101234", &h), 0);
    ASSERT_EQ(WmxOpenSensor("USB::0x1f2e::0x000c::101235", &other), 0);
    // Starts a measurement and returns only its state changes and type 7 data, in order. The
    // identification query sent after it serves as a marker: once its acceptance 11.3 arrives, a
    // result that was due has been reported too, so a held measurement is recognised without
    // waiting for a timeout.
    const auto measure = [this](WmxHandle sensor) {
        {
            std::lock_guard<std::mutex> lock(m_seen.m);
            m_seen.events.clear();
        }
        EXPECT_EQ(WmxSendCommand(sensor, "INIT:IMM", 0), 0);
        EXPECT_EQ(WmxSendCommand(sensor, "*IDN?", 0), 0);
        EXPECT_TRUE(waitFor("accepted 11.3"));
        std::lock_guard<std::mutex> lock(m_seen.m);
        std::vector<std::string> measurement;
        for (const std::string& e : m_seen.events)
            if (e.rfind("data 7", 0) == 0 || e.rfind("state", 0) == 0)
                measurement.push_back(e);
        return measurement;
    };
    // A completed measurement goes to state 3, reports its data and returns to state 0; a held one
    // stops after state 3.
    const std::vector<std::string> ended{"state 3", "data 7 0.0", "state 0"};
    const std::vector<std::string> held{"state 3"};
    EXPECT_EQ(measure(h), ended);
    // The count of 1 was spent by the run above, while the other sensor still has its own.
    EXPECT_EQ(measure(h), held);
    EXPECT_EQ(measure(other), ended);
    // An abort ends the held one; the next is held too.
    EXPECT_EQ(WmxSendCommand(h, "ABOR", 0), 0);
    EXPECT_EQ(measure(h), held);
    WmxSimSetMeasurements(-1);
    // With -1 the same sensor measures to the end again, although its last measurement was held.
    EXPECT_EQ(measure(h), ended);
    WmxSetNotifyCallbackStateChanged(nullptr, nullptr);
    WmxCloseSensor(other);
    WmxCloseSensor(h);
}

// Every command a sensor receives is in the log, one a line as the driver
// lists them, control bytes written out; none before the log is set or
// after it is ended.
TEST_F(DriverTest, TheCommandLogHasEveryCommandReceived)
{
    char folder[] = "/tmp/wmxlogXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/commands.log";
    WmxHandle h = 0;
    ASSERT_EQ(WmxOpenSensor("USB::0x1f2e::0x000c::101234", &h), 0);
    // Sent before the log is set, so it must be missing from the file yet still be counted at the
    // end.
    EXPECT_EQ(WmxSendCommand(h, "*RST", 0), 0);
    WmxSimSetCommandLog(path.c_str());
    EXPECT_EQ(WmxSendCommand(h, "SENS:FREQ 1.000000e+09", 0), 0);
    // The backslash and the newline inside the command are logged as \x5C and \x0A, so one command
    // stays on one line and a written-out byte cannot be mistaken for literal text.
    EXPECT_EQ(WmxSendCommand(h, "SYST:INFO \"a\\b\"\n", 0), 0);
    const char block[3] = {1, 2, 3};
    // Only the command and the size of the block are logged, not its bytes.
    EXPECT_EQ(WmxSendBinaryBlock(h, "CAL:DATA", block, 3, 1000), 0);
    EXPECT_EQ(WmxSendVendorOutRequest(h, 7, 0, 0), 0);
    WmxSimSetCommandLog(nullptr);
    EXPECT_EQ(WmxSendCommand(h, "*IDN?", 0), 0);
    EXPECT_EQ(fileText(path), "SENS:FREQ 1.000000e+09\nSYST:INFO \"a\\x5Cb\"\\x0A\nCAL:DATA <3 bytes>\nVENDOR 7\n");
    // The count covers the commands outside the log as well: reset, frequency, info, block, vendor
    // request and identification make 6, of which the file holds four.
    EXPECT_EQ(WmxSimCommandCount(h), 6);
    WmxCloseSensor(h);
    std::remove(path.c_str());
    rmdir(folder);
}
