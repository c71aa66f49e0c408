/*
 * Runs the driver's C interface against simulated sensors and checks the returned status, the
 * command texts the sensor received and the registers the driver keeps. The fixture starts the
 * driver and adds the sensors before a test and stops the driver after it. Replies and pushed data
 * arrive independently of the calling thread, so tests poll for a state, or send a query whose
 * answer shows that everything before it has arrived. Time-outs and withheld replies are set
 * without naming a session, so they apply to the whole driver or simulator and have to be set
 * before the call they should affect.
 */
#include "sensor/legacy/vkwmxz.h"
#include "sensor/legacy/vkwmxzcore.h"
#include "sensortestsupport.h"
#include "foundation/deviceioguard.h"

#include "kvnregistry/registrystore.h"
#include "wmxcontrol2/wmxcontrol2.h"
#include "wmxcontrol2/wmxsimcontrol.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// The device layer's own tests have no window: the program's main thread is
// the sensor's worker here, and may do device I/O for the whole run.
static const deviceio::AllowOnThisThread g_deviceLayerTestsOnTheMainThread;

namespace {

// The product ids and serial numbers must match the sensors that SetUp adds, or opening fails with
// no sensor found.
const char* kZ81 = "USB::0x1f2e::0x000c::101234";
const char* kZ11 = "USB::0x1f2e::0x000b::100011";

// Gives a test two connected sensors of different ability and one disconnected. The Z81 has traces
// and time slots, which the Z11 refuses, so the pair covers both supported and unsupported
// commands.
class VkwmxzAdapter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        sensortest::startLegacyDriver(m_dir);
        WmxSimAddSensor("WMX-Z81", "101234", 0x0c, 1);
        WmxSimAddSensor("WMX-Z11", "100011", 0x0b, 1);
        // The last argument 0 adds this sensor as disconnected. It must be missing from the sensor
        // list until a test connects it.
        WmxSimAddSensor("WMX-Z21", "100021", 0x0e, 0);
    }
    void TearDown() override { sensortest::stopLegacyDriver(); }

    // Opens without identification query or reset and returns the session number. The state log
    // goes to m_stateLog for the tests that look at it. A failure is recorded but does not end the
    // test, as a fatal assertion cannot be used in a function that returns a value.
    int32_t open(const char* resource = kZ81)
    {
        int32_t session = 0;
        std::vector<char> stateLog(VKWMXZ_STATE_LOG_SIZE);
        EXPECT_EQ(vkwmxz_kvn_init(resource, 0, 0, &session, stateLog.data()), 0);
        m_stateLog.assign(stateLog.data());
        return session;
    }

    // The simulator's functions take the control library's handle, not the session number. The
    // handle reads as 0 once the session is gone, so it must be fetched before a call that ends
    // the session.
    static int32_t handleOf(int32_t session) { return sensortest::driverHandle(session); }

    static std::vector<std::string> commands(int32_t session)
    {
        return sensortest::driverCommands(handleOf(session));
    }

    // Forgets the commands sent so far, so that a later comparison sees just those of the step
    // under test.
    static void clearCommands(int32_t session) { WmxSimClearCommands(handleOf(session)); }

    // Reads one part of a status register as a bit mask: kCondition is the present state, while
    // kEvent still shows a condition that has come and gone.
    static uint32_t registerPart(int32_t session, int reg, int part)
    {
        uint32_t v = 0;
        EXPECT_EQ(GetRegisterPart(session, reg, part, &v), 0);
        return v;
    }

    // Tries up to 2000 times with 2 ms between, so it gives up after four seconds at the least. It
    // stops at the first true, which lets a condition use a flag that is reported just once.
    template <typename F>
    static bool eventually(F condition)
    {
        for (int i = 0; i < 2000; ++i) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // Destroyed after TearDown has run, so the driver is stopped before its directory is deleted.
    QTemporaryDir m_dir;
    std::string m_stateLog;
};

} // namespace

TEST_F(VkwmxzAdapter, OpenIdentifiesAndConfiguresTheSensor)
{
    // The log must be started before the session is opened, since the lines checked below are
    // written while opening.
    InitDebugLog();
    const int32_t s = open();
    ASSERT_EQ(s, 1);
    const std::vector<std::string> sent = commands(s);
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], "*IDN?");
    EXPECT_EQ(sent[1], "*IDN?");   // read again by the default set-up
    EXPECT_EQ(sent[2], "SYST:FEAT?");
    EXPECT_EQ(sent[3], "SYST:LIM?");
    EXPECT_EQ(sent.size(), 4u);

    VkwmxzBool open = 0;
    vkwmxz_IsDriverOpen(&open);
    EXPECT_EQ(open, 1);
    EXPECT_EQ(registerPart(s, 0, kCondition), 2u) << "session-open bit";
    EXPECT_EQ(m_stateLog.substr(0, 5), "#1 @ ");

    std::vector<std::string> lines;
    const char* log = GetDebugLog();
    // The log is one block of lines of fixed size, ended by an empty line or by the maximum number
    // of lines. The lines are copied because FreeDebugLog follows.
    for (int i = 0; log && i < VKWMXZ_DEBUG_LOG_LINES && log[i * VKWMXZ_DEBUG_LOG_LINE_SIZE]; ++i)
        lines.push_back(log + i * VKWMXZ_DEBUG_LOG_LINE_SIZE);
    FreeDebugLog();
    // Looks for the text anywhere in a line, as a line may hold more than the part checked here.
    auto has = [&](const std::string& text) {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(has("\t: (Rsc=USB::0x1f2e::0x000c::101234, ID=0, Reset=0, LongDist=0 )"));
    EXPECT_TRUE(has("WmxOpenSensor( USB::0x1f2e::0x000c::101234 ) returns 0x00000000, session = 0x"));
    EXPECT_TRUE(has("vkwmxz_ReadValue( *IDN ) returns 0x00000000, buffer = 'Velda&Kornish,WMX-Z81,101234,01.20'"));
    EXPECT_TRUE(has("sscanf() returns SensorType = WMX-Z81"));
    EXPECT_TRUE(has("Now leaving vkwmxz_defaultInstrSetup() returning 0x00000000"));
    EXPECT_TRUE(has("OK: returning status 0x00000000"));

    EXPECT_EQ(vkwmxz_close(s), 0);
    vkwmxz_IsDriverOpen(&open);
    EXPECT_EQ(open, 0);
    EXPECT_EQ(GetSessionCount(), 0);
    // The session number is no longer valid after the close, so a second close is refused and does
    // no harm to the counts.
    EXPECT_EQ(vkwmxz_close(s), VKWMXZ_ERROR_PARAMETER1);
}

TEST_F(VkwmxzAdapter, OpenFailuresCreateNothing)
{
    // Starts at a number no session has here, so the later checks for 0 show that a failed open
    // overwrites it.
    int32_t session = 9;
    // The two flags take 0 or 1, and the status names the parameter that was wrong. A missing
    // state log is accepted; a missing session pointer is not.
    EXPECT_EQ(vkwmxz_kvn_init(kZ81, 2, 0, &session, nullptr), VKWMXZ_ERROR_PARAMETER2);
    EXPECT_EQ(vkwmxz_kvn_init(kZ81, 0, 2, &session, nullptr), VKWMXZ_ERROR_PARAMETER3);
    EXPECT_EQ(vkwmxz_kvn_init(kZ81, 0, 0, nullptr, nullptr), VKWMXZ_ERROR_PARAMETER4);

    WmxSimSetInUse("101234", 1);
    // The top bit of 0xC0000022 is set, so the status is a negative int32_t and the cast is needed
    // for the comparison.
    EXPECT_EQ(vkwmxz_kvn_init(kZ81, 0, 0, &session, nullptr), int32_t(0xC0000022u));
    EXPECT_EQ(session, 0);
    EXPECT_EQ(GetSessionCount(), 0);

    EXPECT_EQ(vkwmxz_kvn_init("USB::0x1f2e::0x000c::999999", 0, 0, &session, nullptr), WMX_ERROR_NO_SENSOR);
    EXPECT_EQ(session, 0);
    EXPECT_EQ(GetSessionCount(), 0);

    // A sensor that never answers: the identification times out and the
    // half-made session is released.
    vkwmxz_setTimeout(50);
    // The time-out was shortened first, as the opening now runs into it. The Z11 is used because
    // the other sensor is still marked as in use and would fail earlier for that reason.
    WmxSimWithholdReplies(1);
    EXPECT_EQ(vkwmxz_kvn_init(kZ11, 0, 0, &session, nullptr), VKWMXZ_ERROR_TIMEOUT);
    EXPECT_EQ(session, 0);
    EXPECT_EQ(GetSessionCount(), 0);
    WmxSimReleaseReplies();
}

TEST_F(VkwmxzAdapter, LongDistanceFlagComesFromTheRegistryStore)
{
    // Opens the store at the system path, where the driver looks for the value. It must be written
    // before the session is opened, since that is when the driver reads it.
    kvnreg::RegistryStore store(kvnreg::RegistryStore::system().path());
    ASSERT_TRUE(store.writeDword(kvnreg::Root::LocalMachine, "Software\\Velda&Kornish\\WmxDll", "LongDistanceConnection", 1));
    const int32_t s = open();
    int32_t longDistance = 0;
    EXPECT_EQ(WmxGetAttribute(0, WMX_ATTR_LONG_DISTANCE, &longDistance), 0);
    EXPECT_EQ(longDistance, 1);
    vkwmxz_close(s);
    ASSERT_TRUE(store.writeDword(kvnreg::Root::LocalMachine, "Software\\Velda&Kornish\\WmxDll", "LongDistanceConnection", 0));
    // The second opening must see the changed value, which shows that the flag is read again and
    // not kept from the first session.
    const int32_t s2 = open();
    WmxGetAttribute(0, WMX_ATTR_LONG_DISTANCE, &longDistance);
    EXPECT_EQ(longDistance, 0);
    vkwmxz_close(s2);
}

TEST_F(VkwmxzAdapter, SettingsAreSentInShortFormWithTheirValues)
{
    const int32_t s = open();
    // Removes the commands of the opening, because the whole list is compared below.
    clearCommands(s);
    EXPECT_EQ(vkwmxz_chan_setCorrectionFrequency(s, 1, 1e9), 0);
    EXPECT_EQ(vkwmxz_chan_mode(s, 1, 1), 0);
    EXPECT_EQ(vkwmxz_chan_mode(s, 1, VKWMXZ_SENSOR_MODE_SCOPE), 0);
    EXPECT_EQ(vkwmxz_avg_setCount(s, 1, 16), 0);
    EXPECT_EQ(vkwmxz_trigger_setSource(s, 1, 1), 0);
    EXPECT_EQ(vkwmxz_tslot_configureTimeSlot(s, 1, 4, 0.001), 0);
    EXPECT_EQ(vkwmxz_avg_reset(s, 1), 0);
    // Seven calls give twelve commands. Average mode 1 switches buffering on after choosing the
    // function, while scope mode switches it off before. Configuring time slots sends the count,
    // the width and two exclusion times.
    const std::vector<std::string> expected = {
        "SENS:FREQ 1.000000e+09",
        "SENS:FUNC \"POWer:AVG\"",
        "SENS:POW:AVG:BUFF:STAT ON",
        "SENS:POW:AVG:BUFF:STAT OFF",
        "SENS:FUNC \"XTIMe:POWer\"",
        "SENS:AVER:COUN 16",
        "TRIG:SOUR EXT",
        "SENS:POW:TSL:AVG:COUN 4",
        "SENS:POW:TSL:AVG:WIDT 1.000000e-03",
        "SENS:TIM:EXCL:STAR 1.000000e-04",
        "SENS:TIM:EXCL:STOP 1.000000e-09",
        "SENS:AVER:RES",
    };
    EXPECT_EQ(commands(s), expected);
    // A setting waits for its acknowledgement on an event; none may remain once the calls have
    // returned.
    EXPECT_EQ(vkwmxzLiveEventCount(s), 0);
}

TEST_F(VkwmxzAdapter, RangeAndSupportChecksSendNothing)
{
    const int32_t z81 = open();
    const int32_t z11 = open(kZ11);
    clearCommands(z81);
    clearCommands(z11);
    // The calls run in order while the array is filled, so all of them are done before the first
    // status is compared. Sessions 5 and 9 do not exist, as just two are open. The
    // vkwmxz_avg_setCount call reports a missing session as parameter 2, the core
    // vkwmxz_WriteCommand as parameter 1.
    struct Case { VkwmxzStatus got; VkwmxzStatus want; const char* what; } cases[] = {
        {vkwmxz_chan_setCorrectionFrequency(z81, 1, 1e11), VKWMXZ_ERROR_INVALID_VALUE, "frequency above the limit"},
        {vkwmxz_avg_setCount(z81, 1, 0), VKWMXZ_ERROR_INVALID_VALUE, "count below the limit"},
        {vkwmxz_trigger_setSource(z81, 1, 7), VKWMXZ_ERROR_INVALID_VALUE, "value not in the list"},
        {vkwmxz_chan_mode(z11, 1, 4), VKWMXZ_ERROR_INVALID_VALUE, "mode the sensor does not allow"},
        {vkwmxz_scope_setPoints(z11, 1, 100), VKWMXZ_ERROR_COMMAND_NOT_SUPPORTED, "no trace on this sensor"},
        {vkwmxz_tslot_setTimeSlotCount(z11, 1, 4), VKWMXZ_ERROR_COMMAND_NOT_SUPPORTED, "no time slots"},
        {vkwmxz_scope_meas_getPulseTransition(z81, 1, 2, nullptr, nullptr, nullptr), VKWMXZ_ERROR_INVALID_VALUE, "slope"},
        {vkwmxz_avg_setCount(5, 1, 16), VKWMXZ_ERROR_PARAMETER2, "no such session"},
        {vkwmxz_avg_setCount(z81, 2, 16), VKWMXZ_ERROR_PARAMETER2, "no sensor on channel 2"},
        {vkwmxz_WriteCommand(z81, 2, "SENS:AVER:COUN", nullptr), VKWMXZ_ERROR_INCORRECT_CHANNEL, "core channel check"},
        {vkwmxz_WriteCommand(z81, 1, "SENS:NOTHING", nullptr), VKWMXZ_ERROR_COMMAND_NOT_SUPPORTED, "unknown command"},
        {vkwmxz_WriteCommand(9, 1, "SENS:AVER:COUN", nullptr), VKWMXZ_ERROR_PARAMETER1, "core session check"},
    };
    // Goes on after a mismatch, so one run shows every wrong status with its description.
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_EQ(commands(z81), std::vector<std::string>());
    // The mode change turns buffering off before the refused function.
    EXPECT_EQ(commands(z11), std::vector<std::string>{"SENS:POW:AVG:BUFF:STAT OFF"});
}

// Another thread aborts the session while a call waits for a reply that
// does not come: the wait ends at once, every later wait of the session
// fails without waiting, and the session still closes.
TEST_F(VkwmxzAdapter, AnAbortEndsTheWaitsOfTheSession)
{
    const int32_t s = open();
    // So long a time-out that a wait which ends soon can have ended only through the abort.
    vkwmxz_setTimeout(60000);
    WmxSimWithholdReplies(1);
    std::atomic<bool> waiting{false};
    VkwmxzStatus waited = 0;
    std::thread worker([&] {
        int32_t count = 0;
        // Set just before the call, since the thread cannot signal from inside the wait. The pause
        // of 100 ms below gives it time to get there.
        waiting = true;
        waited = vkwmxz_avg_getCount(s, 1, &count);
    });
    while (!waiting)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(vkwmxzAbortSession(s), 0);
    worker.join();   // long before the 60 s time-out
    // Read after the join, which makes the plain variable's value visible to this thread. An
    // aborted wait reports the same status as one that ran out.
    EXPECT_EQ(waited, VKWMXZ_ERROR_TIMEOUT);
    EXPECT_EQ(vkwmxzLiveEventCount(s), 0) << "no event left behind";
    const auto start = std::chrono::steady_clock::now();
    // The abort lasts for the session: this later call fails as well, and the 30 s bound below is
    // half the time-out it would otherwise sit through.
    EXPECT_EQ(vkwmxz_avg_setCount(s, 1, 32), VKWMXZ_ERROR_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "no wait after the abort";
    EXPECT_EQ(vkwmxz_close(s), 0);
    EXPECT_EQ(vkwmxzAbortSession(s), VKWMXZ_ERROR_PARAMETER1) << "closed: nothing to abort";
    WmxSimReleaseReplies();
    WmxSimWithholdReplies(0);
    // The time-out belongs to the driver and not to the closed session, so it is put back here.
    vkwmxz_setTimeout(5000);
}

TEST_F(VkwmxzAdapter, WithheldAcknowledgementTimesOutAndTheLateValueStillArrives)
{
    const int32_t s = open();
    ASSERT_EQ(vkwmxz_avg_setCount(s, 1, 16), 0);
    double value = 0, lower = 0, upper = 0;
    // Reads the driver's own register without asking the sensor. The accepted setting of 16 is not
    // in it yet; it still holds 1024.
    ASSERT_EQ(vkwmxz_ReadValueLimits(s, 1, "SENS:AVER:COUN", &value, &lower, &upper), 0);
    EXPECT_EQ(value, 1024) << "a setting does not change the register";
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(upper, 1048576);

    vkwmxz_setTimeout(100);
    WmxSimWithholdReplies(1);
    const auto start = std::chrono::steady_clock::now();
    int32_t count = 0;
    EXPECT_EQ(vkwmxz_avg_getCount(s, 1, &count), VKWMXZ_ERROR_TIMEOUT);
    // Allows 10 ms below the time-out for coarse timers, and still shows that the call really
    // waited.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    EXPECT_EQ(vkwmxzLiveEventCount(s), 0) << "no event left behind";
    // The caller sees a time-out, but the sensor has received the 32, as the last query of this
    // test confirms.
    EXPECT_EQ(vkwmxz_avg_setCount(s, 1, 32), VKWMXZ_ERROR_TIMEOUT);
    EXPECT_EQ(vkwmxzLiveEventCount(s), 0);

    WmxSimReleaseReplies();
    // The late reply belongs to the query made while the count was 16. It must reach the register
    // although the call that asked has given up, and it carries 16, not the 32 set afterwards.
    EXPECT_TRUE(eventually([&] {
        vkwmxz_ReadValueLimits(s, 1, "SENS:AVER:COUN", &value, &lower, &upper);
        return value == 16;
    }));
    vkwmxz_setTimeout(5000);
    // A new query replaces the late value with the sensor's present one.
    EXPECT_EQ(vkwmxz_avg_getCount(s, 1, &count), 0);
    EXPECT_EQ(count, 32);
}

TEST_F(VkwmxzAdapter, EventTableFullRefusesTheCommand)
{
    const int32_t s = open();
    std::vector<kvnwin32::HANDLE> events(kVkwmxzMaxEvents);
    // Fills the table with one event per call, each under a different number.
    for (int i = 0; i < kVkwmxzMaxEvents; ++i) {
        int32_t n = 0;
        ASSERT_EQ(vkwmxz_CreateEvents(s, 1, 50, int16_t(i), &events[size_t(i)], &n), 0);
        ASSERT_EQ(n, 1);
    }
    // Starts as a non-null value, so the check shows that a refused creation sets the handle to
    // null.
    kvnwin32::HANDLE extra = reinterpret_cast<kvnwin32::HANDLE>(1);
    EXPECT_EQ(vkwmxz_CreateEvent(handleOf(s), 50, 200, &extra), VKWMXZ_ERROR_MAX_REGISTER_EVENTS);
    EXPECT_EQ(extra, nullptr);
    clearCommands(s);
    // The setting needs an event for its acknowledgement. It must fail before anything is sent, or
    // the sensor would change while the caller is told that the command was refused.
    EXPECT_EQ(vkwmxz_avg_setCount(s, 1, 16), VKWMXZ_ERROR_MAX_REGISTER_EVENTS);
    EXPECT_TRUE(commands(s).empty());
    // The events are given back in a group, and the live count falls by exactly that number.
    EXPECT_EQ(vkwmxz_DestroyEvents(s, events.data(), 32), 0);
    EXPECT_EQ(vkwmxzLiveEventCount(s), kVkwmxzMaxEvents - 32);
    EXPECT_EQ(vkwmxz_CreateEvent(0x7FFF, 1, 1, &extra), VKWMXZ_ERROR_INVALID_VALUE) << "handle of no session";
}

TEST_F(VkwmxzAdapter, DriverErrorsAreQueuedAsMapped)
{
    const int32_t s = open();
    const int32_t h = handleOf(s);
    int32_t code = 1;
    char text[256];
    // An empty queue is no failure: the call succeeds and gives code 0 with "No Error".
    EXPECT_EQ(vkwmxz_error_query(s, &code, text), 0);
    EXPECT_EQ(code, 0);
    EXPECT_STREQ(text, "No Error");

    // The first of these codes has an entry in the driver's mapping and is read back as -203. The
    // second is queued with its own number.
    WmxSimInjectError(h, int32_t(0xD0000003u));
    WmxSimInjectError(h, int32_t(0xD0000040u));
    WmxSimInjectError(h, 0x12345);   // unknown codes are ignored
    int32_t count = 0;
    // The reply comes after the errors: the driver keeps its order.
    EXPECT_EQ(vkwmxz_avg_getCount(s, 1, &count), VKWMXZ_ERROR_INSTRUMENT_ERROR);
    EXPECT_EQ(vkwmxz_checkStatus(s), 0) << "the check clears register 3";
    EXPECT_NE(registerPart(s, 4, kCondition) & 4u, 0u) << "queue not empty";
    // Errors are read oldest first, one at a time. The bit 4 of register 4 stays set until the
    // last one has been taken.
    EXPECT_EQ(vkwmxz_error_query(s, &code, text), 0);
    EXPECT_EQ(code, -203);
    EXPECT_STREQ(text, "Trigger ignored");
    EXPECT_EQ(vkwmxz_error_query(s, &code, text), 0);
    EXPECT_EQ(uint32_t(code), 0xD0000040u);
    EXPECT_EQ(vkwmxz_error_query(s, &code, text), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(registerPart(s, 4, kCondition) & 4u, 0u);
    EXPECT_EQ(vkwmxz_error_query(7, &code, text), VKWMXZ_ERROR_PARAMETER1);
    EXPECT_EQ(vkwmxz_checkStatus(7), VKWMXZ_ERROR_PARAMETER1);
}

TEST_F(VkwmxzAdapter, ErrorQueueKeepsSixteenAndDropsTheOldest)
{
    const int32_t s = open();
    // The codes run from 1000 to 1016. The seventeenth finds sixteen in the queue and pushes out
    // 1000, so the first one read is 1001.
    for (int i = 0; i < 17; ++i)
        ASSERT_EQ(vkwmxz_PutError(s, 1000 + i, ("error " + std::to_string(i)).c_str()), 0);
    // V2N returns the session with its lock held, so the lock must be left after the look at the
    // queue, or other threads that need the session would block.
    VkwmxzSession* ses = V2N(s);
    EXPECT_EQ(GetErrorCount(ses->errors), 16);
    kvnwin32::LeaveCriticalSection(&ses->lock);
    int32_t code = 0;
    char text[256];
    EXPECT_EQ(vkwmxz_error_query(s, &code, text), 0);
    EXPECT_EQ(code, 1001);
    EXPECT_STREQ(text, "error 1");
    const std::string longText(400, 'e');
    // One error has been read, so this makes sixteen again and the sixteenth read below reaches
    // it. Its 400 characters are cut to 255, which with the terminator fill the caller's 256.
    vkwmxz_PutError(s, 5, longText.c_str());
    for (int i = 0; i < 16; ++i)
        vkwmxz_error_query(s, &code, text);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(std::strlen(text), 255u);
}

TEST_F(VkwmxzAdapter, FlaggedDriverErrorsSetTheirStatusRegisters)
{
    const int32_t s = open();
    const int32_t h = handleOf(s);
    WmxSimInjectError(h, int32_t(0xD0000004u));   // flag 15: stays set
    WmxSimInjectError(h, int32_t(0xD000008Cu));   // flag 14: pulsed
    int32_t count = 0;
    // The query makes sure that both errors have been handled before the registers are read. Its
    // own status is not looked at here.
    vkwmxz_avg_getCount(s, 1, &count);
    EXPECT_EQ(registerPart(s, 15, kCondition), 2u);
    EXPECT_EQ(registerPart(s, 14, kCondition), 0u);
    // The pulsed flag has left the condition part again, so the event part is where it can still
    // be seen.
    EXPECT_EQ(registerPart(s, 14, kEvent), 2u);
    EXPECT_EQ(registerPart(s, 1, kEvent), 2u);
    EXPECT_EQ(registerPart(s, 3, kEvent) & 0x3Cu, 0u) << "cleared by the check of the read";
    // An accepted zeroing clears register 15.
    ASSERT_EQ(vkwmxz_chan_zero(s, 1), 0);
    // The acceptance arrives after the call has returned, so the register is polled.
    EXPECT_TRUE(eventually([&] { return registerPart(s, 15, kCondition) == 0; }));
}

TEST_F(VkwmxzAdapter, ZeroingReturnsAtOnceAndEndsLater)
{
    const int32_t s = open();
    // Set before the zeroing starts, so that it is still running when the first look must find it
    // incomplete.
    WmxSimSetTiming(200, 2, 50);
    ASSERT_EQ(vkwmxz_chan_zero(s, 1), 0);
    // Starts as 1, so the 0 expected below must have been written by the call.
    VkwmxzBool complete = 1;
    EXPECT_EQ(vkwmxz_chan_isZeroComplete(s, 1, &complete), 0);
    EXPECT_EQ(complete, 0);
    EXPECT_EQ(registerPart(s, 6, kCondition), 2u);
    EXPECT_TRUE(eventually([&] {
        vkwmxz_chan_isZeroComplete(s, 1, &complete);
        return complete == 1;
    }));
    // Still the last command after all the polling: asking whether zeroing is complete reads the
    // driver's state and sends nothing.
    EXPECT_EQ(commands(s).back(), "CAL:ZERO:AUTO ONCE");
}

TEST_F(VkwmxzAdapter, CustomCommandsAndStrings)
{
    const int32_t s = open();
    vkwmxz_setTimeout(60);
    WmxSimWithholdReplies(1);
    // A zeroing with ONCE returns without its acknowledgement, so it succeeds even while replies
    // are held back. The same command with OFF is an ordinary setting and runs into the time-out.
    EXPECT_EQ(vkwmxz_WriteCustomCommand(s, 1, "CAL:ZERO:AUTO", "ONCE"), 0) << "no wait for a zeroing";
    EXPECT_EQ(vkwmxz_WriteCustomCommand(s, 1, "CAL:ZERO:AUTO", "OFF"), VKWMXZ_ERROR_TIMEOUT) << "waits";
    WmxSimReleaseReplies();
    vkwmxz_setTimeout(5000);
    EXPECT_EQ(vkwmxz_WriteCustomCommand(s, 1, "SENSe:AVERage:COUNt", "8"), 0);
    // A custom command goes out as the caller wrote it and is not brought to the short form,
    // though it is still looked up and refused when unknown.
    EXPECT_EQ(commands(s).back(), "SENSe:AVERage:COUNt 8");
    EXPECT_EQ(vkwmxz_WriteCustomCommand(s, 1, "SENS:NOPE", "1"), VKWMXZ_ERROR_COMMAND_NOT_SUPPORTED);

    char buf[8];
    int32_t type = -1;
    // The return value is the size the whole text needs, 34 characters and the terminator, so 35.
    // The buffer of 8 gets the first seven characters and a terminator.
    EXPECT_EQ(vkwmxz_ReadCustomString(s, 1, "*IDN", "", buf, sizeof buf, &type),
              int32_t(std::strlen("Velda&Kornish,WMX-Z81,101234,01.20") + 1));
    EXPECT_STREQ(buf, "Velda&K");
    EXPECT_EQ(type, kTypeText);
    char big[64];
    // A number is delivered as its raw four bytes and the call returns 0, so the caller must go by
    // the type to tell it from a text.
    EXPECT_EQ(vkwmxz_ReadCustomString(s, 1, "SENS:AVER:COUN", "", big, sizeof big, &type), 0);
    EXPECT_EQ(type, kTypeLong);
    int32_t v;
    std::memcpy(&v, big, 4);
    EXPECT_EQ(v, 8);
    EXPECT_EQ(vkwmxz_ReadCustomString(s, 1, "*IDN", "", nullptr, 8, &type), VKWMXZ_ERROR_PARAMETER1);
    // A number is not cut like a text: two bytes are too few for an int32_t and the call is
    // refused.
    EXPECT_EQ(vkwmxz_ReadValue(s, 1, "SENS:AVER:COUN", big, 2), VKWMXZ_ERROR_SMALL_BUFFER);
}

TEST_F(VkwmxzAdapter, ValueLimitsAndInformation)
{
    const int32_t s = open();
    double value = 0, lower = 0, upper = 0;
    ASSERT_EQ(vkwmxz_ReadValueLimits(s, 1, "SENS:FREQ", &value, &lower, &upper), 0);
    // The WMX-Z81's range, as the property table states it.
    EXPECT_EQ(value, 1e9);
    EXPECT_EQ(lower, 50e6);
    // Compared with float tolerance, as the upper limit need not be exact in double precision.
    EXPECT_FLOAT_EQ(float(upper), 6e9f);
    // The function is chosen from a list and has no range to state. This gives a different status
    // from an unknown command.
    EXPECT_EQ(vkwmxz_ReadValueLimits(s, 1, "SENS:FUNC", &value, &lower, &upper), VkwmxzStatus(0x80000000u));
    EXPECT_EQ(vkwmxz_ReadValueLimits(s, 1, "SENS:NOPE", &value, &lower, &upper), VKWMXZ_ERROR_COMMAND_NOT_FOUND);
    EXPECT_EQ(vkwmxz_ReadValueLimits(s, 1, nullptr, &value, &lower, &upper), VKWMXZ_ERROR_PARAMETER3);

    char text[64];
    // The item name is found without regard to case: "type" is accepted here although the driver
    // lists its items with capitals.
    ASSERT_EQ(vkwmxz_chan_getInfoItem(s, 1, "type", sizeof text, text), 0);
    EXPECT_STREQ(text, "WMX-Z81");
    ASSERT_EQ(vkwmxz_chan_getInfoItem(s, 1, "Cal. Abs.", sizeof text, text), 0);
    EXPECT_STREQ(text, "2025-03-01");
    char small[4];
    // The manufacturer has 13 characters, so 14 bytes are needed and returned. The buffer of 4
    // gets three characters and the terminator.
    EXPECT_EQ(vkwmxz_chan_getInfoItem(s, 1, "Manufacturer", sizeof small, small), 14);
    EXPECT_STREQ(small, "Vel");
    EXPECT_EQ(vkwmxz_chan_getInfoItem(s, 1, "Colour", sizeof text, text), VKWMXZ_ERROR_PARAMETER2);
    EXPECT_EQ(vkwmxz_chan_getInfoItem(s, 1, nullptr, sizeof text, text), VKWMXZ_ERROR_PARAMETER2);
    clearCommands(s);
    ASSERT_EQ(vkwmxz_chan_getInfoItem(s, 1, "UPTIME", sizeof text, text), 0);
    // This item is asked of the sensor at the time of the call, with its name in quotes.
    EXPECT_EQ(commands(s).back(), "SYST:INFO? \"UPTIME\"");
    char all[2048];
    ASSERT_EQ(vkwmxz_chan_getInfoItem(s, 1, "", sizeof all, all), 0);
    // Compares the first entry: 13 characters for "Manufacturer:" and 13 for the name.
    EXPECT_EQ(std::string(all).substr(0, 26), "Manufacturer:Velda&Kornish");

    // Without a buffer the call returns the size the report needs; with one large enough it
    // returns 0.
    EXPECT_GT(vkwmxz_chan_selfTest(s, 1, nullptr, 0), 10);
    char report[256];
    EXPECT_EQ(vkwmxz_chan_selfTest(s, 1, report, sizeof report), 0);
    EXPECT_NE(std::strstr(report, "PASSED"), nullptr);

    // The instrument text starts filled, so the check below shows that the call writes it even
    // though it returns a warning.
    char driver[256], instrument[256] = "x";
    EXPECT_EQ(vkwmxz_revision_query(0, driver, instrument), VKWMXZ_WARN_NSUP_REV_QUERY);
    EXPECT_STREQ(driver, "Rev 3.6.0.0, 09/2018");
    EXPECT_STREQ(instrument, "");
}

// The statistics' reference level lies in the range the sensor states,
// which the level offset moves: set and stated alike.
TEST_F(VkwmxzAdapter, StatisticsReferenceLevelFollowsTheOffset)
{
    const int32_t s = open();
    double value = 0, lower = 0, upper = 0;
    ASSERT_EQ(vkwmxz_ReadValueLimits(s, 1, "SENS:STAT:SCALE:X:RLEV", &value, &lower, &upper), 0);
    EXPECT_EQ(lower, -80);
    EXPECT_EQ(upper, 20);
    // Outside the range of -80 to 20 that holds without an offset.
    EXPECT_NE(vkwmxz_stat_setScaleRefLevel(s, 1, -150), 0);
    // Setting the offset does not move the range by itself. Once it is enabled, -120 shifts both
    // ends, from -80 to -200 and from 20 to -100.
    ASSERT_EQ(vkwmxz_corr_setOffset(s, 1, -120), 0);
    EXPECT_NE(vkwmxz_stat_setScaleRefLevel(s, 1, -150), 0) << "the offset switched off";
    ASSERT_EQ(vkwmxz_corr_setOffsetEnabled(s, 1, 1), 0);
    EXPECT_EQ(vkwmxz_stat_setScaleRefLevel(s, 1, -150), 0);
    EXPECT_EQ(vkwmxz_stat_setScaleRefLevel(s, 1, -200), 0) << "the lowest the sensor states";
    // One below the new lower end: the limit itself is accepted, the next value is not.
    EXPECT_NE(vkwmxz_stat_setScaleRefLevel(s, 1, -201), 0);
    ASSERT_EQ(vkwmxz_ReadValueLimits(s, 1, "SENS:STAT:SCALE:X:RLEV", &value, &lower, &upper), 0);
    EXPECT_EQ(lower, -200);
    EXPECT_EQ(upper, -100);
}

TEST_F(VkwmxzAdapter, VideoBandwidthListIsLocalToTheCall)
{
    const int32_t s = open();
    char list[64];
    ASSERT_EQ(vkwmxz_bandwidth_readList(s, 1, sizeof list, list), 0);
    EXPECT_STREQ(list, "Full,300kHz,1.5MHz");
    char cut[5];
    // A list that does not fit is cut to four characters and a terminator, and the call still
    // returns 0. The information items differ: they return the size needed.
    ASSERT_EQ(vkwmxz_bandwidth_readList(s, 1, sizeof cut, cut), 0);
    EXPECT_STREQ(cut, "Full");
    clearCommands(s);
    // The value is an index into the sensor's list, counted from 0, and the text found there is
    // sent. Index 1 gives "300kHz"; index 5 is beyond the three entries.
    ASSERT_EQ(vkwmxz_bandwidth_setBw(s, 1, 1), 0);
    EXPECT_EQ(commands(s).back(), "SENS:BWID:VID \"300kHz\"");
    EXPECT_EQ(vkwmxz_bandwidth_setBw(s, 1, 5), VKWMXZ_ERROR_INVALID_VALUE);
    // The command table is shared by all sessions. A list read from one sensor must not stay in
    // its row, or it would be applied to other sensors.
    EXPECT_EQ(vkwmxzCommandTable()[size_t(GetIndexFromCommand("SENS:BWID:VID"))].valueList, nullptr);
    const int32_t z11 = open(kZ11);
    EXPECT_EQ(vkwmxz_bandwidth_setBw(z11, 1, 0), VKWMXZ_ERROR_COMMAND_NOT_SUPPORTED);
    ASSERT_EQ(vkwmxz_corr_getSParamDevList(z11, 1, sizeof list, list), 0);
    EXPECT_STREQ(list, "Attenuator 10 dB,Coupler 20 dB");
}

TEST_F(VkwmxzAdapter, MeasurementsInEveryMode)
{
    // -20 dBm is 0.01 mW, which is the 1e-5 W expected in the average modes below.
    WmxSimSetPower(-20.0);
    const int32_t s = open();
    double value = 0, aux1 = 0, aux2 = 0;
    // Nothing has been measured yet. A fetch does not start a measurement, so it reports that none
    // is available.
    EXPECT_EQ(vkwmxz_meass_fetchMeasurement(s, 1, &value), VKWMXZ_ERROR_MEAS_NOT_AVAILABLE);
    int32_t count = -1;
    EXPECT_EQ(vkwmxz_meass_fetchBufferMeasurement(s, 1, 10, nullptr, &count), VKWMXZ_ERROR_MEAS_NOT_AVAILABLE);

    // Continuous average: one value.
    ASSERT_EQ(vkwmxz_chan_mode(s, 1, 0), 0);
    ASSERT_EQ(vkwmxz_meass_readMeasurement(s, 1, 2000, &value), 0);
    EXPECT_NEAR(value, 1e-5, 1e-7);
    double again = 0;
    EXPECT_EQ(vkwmxz_meass_fetchMeasurement(s, 1, &again), 0);
    // Exactly equal, because the fetch returns the stored result and does not measure again.
    EXPECT_EQ(again, value);
    ASSERT_EQ(vkwmxz_chan_setAuxiliary(s, 1, VKWMXZ_AUX_RNDMAX), 0);
    ASSERT_EQ(vkwmxz_meass_readMeasurementAux(s, 1, 2000, &value, &aux1, &aux2), 0);
    // The simulated sensor sends its auxiliary values at 0.9 and 1.1 times the main one, which
    // shows that the two are not exchanged.
    EXPECT_NEAR(aux1, value * 0.9, 1e-9);
    EXPECT_NEAR(aux2, value * 1.1, 1e-9);
    // The auxiliary setting outlasts a change of mode, so it is switched off before the modes that
    // should deliver plain results.
    ASSERT_EQ(vkwmxz_chan_setAuxiliary(s, 1, 0), 0);

    // Burst average: one value too.
    ASSERT_EQ(vkwmxz_chan_mode(s, 1, 3), 0);
    ASSERT_EQ(vkwmxz_meass_readMeasurement(s, 1, 2000, &value), 0);
    EXPECT_NEAR(value, 1e-5, 1e-7);

    // Buffered average.
    std::vector<double> values(1000);
    ASSERT_EQ(vkwmxz_chan_mode(s, 1, 1), 0);
    // The 1000 is the room in the array and not a request; the simulated buffer delivers 8 values.
    ASSERT_EQ(vkwmxz_meass_readBufferMeasurement(s, 1, 2000, 1000, values.data(), &count), 0);
    EXPECT_EQ(count, 8);
    EXPECT_NEAR(values[7], 1e-5, 1e-7);

    // Time slots.
    ASSERT_EQ(vkwmxz_tslot_configureTimeSlot(s, 1, 4, 0.001), 0);
    ASSERT_EQ(vkwmxz_chan_mode(s, 1, 2), 0);
    ASSERT_EQ(vkwmxz_meass_readBufferMeasurement(s, 1, 2000, 1000, values.data(), &count), 0);
    EXPECT_EQ(count, 4);
    ASSERT_EQ(vkwmxz_meass_readBufferMeasurement(s, 1, 2000, 2, values.data(), &count), 0);
    EXPECT_EQ(count, 2) << "never more than the caller's maximum";

    // Trace with auxiliary traces.
    ASSERT_EQ(vkwmxz_scope_setPoints(s, 1, 100), 0);
    ASSERT_EQ(vkwmxz_chan_setAuxiliary(s, 1, VKWMXZ_AUX_RNDMAX), 0);
    ASSERT_EQ(vkwmxz_chan_mode(s, 1, VKWMXZ_SENSOR_MODE_SCOPE), 0);
    std::vector<double> a1(1000), a2(1000);
    ASSERT_EQ(vkwmxz_meass_readBufferMeasurementAux(s, 1, 2000, 1000, values.data(), a1.data(), a2.data(), &count), 0);
    EXPECT_EQ(count, 100);
    EXPECT_NEAR(a2[0], values[0] * 1.1, 1e-9);
    EXPECT_EQ(vkwmxz_meass_fetchBufferMeasurement(s, 1, 0, nullptr, &count), 0);
    EXPECT_EQ(count, 100) << "maximum 0 and no array: the stored length";
    ASSERT_EQ(vkwmxz_chan_setAuxiliary(s, 1, 0), 0);

    // Statistics.
    ASSERT_EQ(vkwmxz_stat_confScale(s, 1, -30, 50, 50), 0);
    ASSERT_EQ(vkwmxz_chan_mode(s, 1, 6), 0);
    ASSERT_EQ(vkwmxz_meass_readBufferMeasurement(s, 1, 2000, 1000, values.data(), &count), 0);
    EXPECT_EQ(count, 50);
    int32_t points = 0;
    EXPECT_EQ(vkwmxz_stat_getScalePoints(s, 1, &points), 0);
    EXPECT_EQ(points, 50);
    ASSERT_EQ(vkwmxz_chan_mode(s, 1, 7), 0);
    // Starts the measurement without waiting, unlike the read calls, so its end has to be polled.
    ASSERT_EQ(vkwmxz_chan_initiate(s, 1), 0);
    VkwmxzBool complete = 0;
    EXPECT_TRUE(eventually([&] {
        vkwmxz_chan_isMeasurementComplete(s, 1, &complete);
        return complete == 1;
    }));
    vkwmxz_chan_isMeasurementComplete(s, 1, &complete);
    EXPECT_EQ(complete, 0) << "completion is reported once";

    // A result that does not come in time.
    // On a loaded machine the last notice of the measurement before can still
    // be on its way and end one wait early; it cannot end a second one.
    WmxSimSetTiming(20, 500, 50);
    VkwmxzStatus late = 0;
    for (int attempt = 0; attempt < 3 && late != VKWMXZ_ERROR_MAX_TIME_EXCEEDED; ++attempt)
        late = vkwmxz_meass_readBufferMeasurement(s, 1, 30, 1000, values.data(), &count);
    EXPECT_EQ(late, VKWMXZ_ERROR_MAX_TIME_EXCEEDED);
    EXPECT_EQ(vkwmxzLiveEventCount(s), 0);
}

TEST_F(VkwmxzAdapter, PulseAnalysisIsReadFromTheCache)
{
    const int32_t s = open();
    ASSERT_EQ(vkwmxz_chan_mode(s, 1, VKWMXZ_SENSOR_MODE_SCOPE), 0);
    // Must come before the start, as the pulse values are pushed along with the trace of a
    // measurement that was made with the analysis on.
    ASSERT_EQ(vkwmxz_scope_meas_setMeasEnabled(s, 1, 1), 0);
    ASSERT_EQ(vkwmxz_chan_initiate(s, 1), 0);
    VkwmxzBool complete = 0;
    ASSERT_TRUE(eventually([&] {
        vkwmxz_chan_isMeasurementComplete(s, 1, &complete);
        return complete == 1;
    }));
    // Cleared after the measurement, so that any query made by the read-outs below would show up.
    clearCommands(s);
    double duty = 0, duration = 0, period = 0;
    ASSERT_EQ(vkwmxz_scope_meas_getPulseTimes(s, 1, &duty, &duration, &period), 0);
    EXPECT_FLOAT_EQ(float(duty), 25.0f);
    EXPECT_FLOAT_EQ(float(period), 0.001f);
    double d = 0, o = 0, over = 0;
    ASSERT_EQ(vkwmxz_scope_meas_getPulseTransition(s, 1, 1, &d, &o, &over), 0);
    EXPECT_FLOAT_EQ(float(over), 1.5f);
    EXPECT_TRUE(commands(s).empty()) << "pushed values need no query";
    double sp = 0;
    // Stands after the look at the command list, which therefore says nothing about whether this
    // call asks the sensor.
    ASSERT_EQ(vkwmxz_scope_meas_getSamplePeriod(s, 1, &sp), 0);
    EXPECT_FLOAT_EQ(float(sp), 5e-8f);
}

TEST_F(VkwmxzAdapter, CalibrationDataAndReboot)
{
    const int32_t s = open();
    const uint8_t* data = nullptr;
    int32_t length = 0;
    // Hands out a pointer to the data together with its length; the caller brings no buffer and
    // frees nothing.
    ASSERT_EQ(vkwmxz_calib_readData(s, 1, &data, &length), 0);
    ASSERT_EQ(length, 64);
    EXPECT_EQ(data[1], 10);
    EXPECT_EQ(vkwmxz_calib_readData(s, 1, nullptr, &length), VKWMXZ_ERROR_PARAMETER3);
    const std::vector<uint8_t> block(100, 0x5A);
    clearCommands(s);
    ASSERT_EQ(vkwmxz_calib_writeData(s, 1, block.data(), int32_t(block.size())), 0);
    // Writing the data is followed by a reboot command, since this sensor has one.
    const std::vector<std::string> expected = {"CAL:DATA <100 bytes>", "SYST:REB"};
    EXPECT_EQ(commands(s), expected);
    // The pointer is fetched again after the write, because the block it led to has been replaced
    // by one of 100 bytes.
    ASSERT_EQ(vkwmxz_calib_readData(s, 1, &data, &length), 0);
    EXPECT_EQ(length, 100);

    // Without a reboot command the sensor is restarted by a vendor request
    // and the session ends.
    const int32_t z11 = open(kZ11);
    // Kept from before the write, because the session is gone afterwards and its handle then reads
    // as 0.
    const int32_t h = handleOf(z11);
    ASSERT_EQ(vkwmxz_calib_writeData(z11, 1, block.data(), 10), 0);
    EXPECT_EQ(handleOf(z11), 0);
    EXPECT_EQ(WmxSimCommandCount(h), 0) << "sensor closed";
    EXPECT_EQ(vkwmxz_checkStatus(z11), VKWMXZ_ERROR_PARAMETER1);
}

TEST_F(VkwmxzAdapter, SensorListUsageMapAndDeviceChanges)
{
    int32_t count = 0;
    ASSERT_EQ(vkwmxz_GetSensorCount(0, &count), 0);
    EXPECT_EQ(count, 2) << "the disconnected sensor is left out";
    char name[128], type[128], serial[128];
    // Entries are counted from 1, so 2 is the last of the two connected sensors and 3 is refused.
    ASSERT_EQ(vkwmxz_GetSensorListEntry(0, 2, name, type, serial), 0);
    EXPECT_STREQ(name, "USB::0x1f2e::0x000b::100011");
    EXPECT_STREQ(type, "WMX-Z11");
    EXPECT_STREQ(serial, "100011");
    EXPECT_EQ(vkwmxz_GetSensorListEntry(0, 3, name, type, serial), VKWMXZ_ERROR_PARAMETER2);
    EXPECT_EQ(vkwmxz_GetSensorListEntry(0, 0, nullptr, nullptr, nullptr), VKWMXZ_ERROR_PARAMETER2);
    VkwmxzBool open = 1;
    vkwmxz_IsDriverOpen(&open);
    EXPECT_EQ(open, 0) << "a look-up does not keep the driver open";

    // A local variable named open hides the fixture's method here, so the method is reached
    // through this.
    const int32_t s = this->open();
    char map[1024];
    int32_t length = 0;
    ASSERT_EQ(vkwmxz_getUsageMap(0, map, sizeof map, &length), 0);
    EXPECT_NE(std::string(map).find("WMX-Z81 101234<--"), std::string::npos);
    vkwmxz_close(s);

    // Static, because a lambda passed as a plain C function pointer cannot capture a local
    // variable. It is set to 0 separately since a static keeps its value if the test is repeated.
    static std::atomic<int> calls{0};
    calls = 0;
    int object = 0;
    ASSERT_EQ(vkwmxz_SetDeviceChangedCallback(
                  [](void* o) -> int32_t {
                      EXPECT_NE(o, nullptr);
                      calls.fetch_add(1);
                      return 0;
                  },
                  &object),
              0);
    vkwmxz_IsDriverOpen(&open);
    // No session is open at this point: a registered callback alone keeps the driver open, and
    // removing it closes the driver again.
    EXPECT_EQ(open, 1);
    WmxSimSetConnected("100021", 1);
    EXPECT_TRUE(eventually([] { return calls.load() > 0; }));
    // Removed before the test ends, as the driver holds the address of the local object.
    ASSERT_EQ(vkwmxz_SetDeviceChangedCallback(nullptr, nullptr), 0);
    vkwmxz_IsDriverOpen(&open);
    EXPECT_EQ(open, 0);
}

TEST_F(VkwmxzAdapter, ClosingWhileTheSensorPushesData)
{
    // Run under the address sanitizer: no callback may touch a freed session.
    for (int round = 0; round < 5; ++round) {
        const int32_t s = open();
        ASSERT_NE(s, 0);
        WmxSimSetAutoPush(handleOf(s), 1);
        const int32_t other = open(kZ11);
        WmxSimSetAutoPush(handleOf(other), 1);
        // Lets the pushing get under way, so that the close falls among arriving callbacks.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        EXPECT_EQ(vkwmxz_close(s), 0);
        double value = 0;
        // Closing one session must not stop the delivery to the other one.
        EXPECT_TRUE(eventually([&] { return vkwmxz_meass_fetchMeasurement(other, 1, &value) == 0; }));
        EXPECT_EQ(vkwmxz_close(other), 0);
        // Once both sessions are closed, no callback may still be running, as it could use a
        // session that has been freed.
        EXPECT_EQ(WmxSimCallbacksRunning(), 0);
    }
}

// Statistics sends the mean power beside the distribution: a measurement is
// complete once its own distribution came, not when its mean arrived and the
// array of the measurement before is still there.
TEST_F(VkwmxzAdapter, StatisticsCompletesWithItsOwnDistribution)
{
    const int32_t s = open();
    const int32_t h = handleOf(s);
    // The driver delivers in order: an answered query means all before it arrived.
    const auto settle = [&] {
        int32_t count = 0;
        ASSERT_EQ(vkwmxz_avg_getCount(s, 1, &count), 0);
    };
    const auto complete = [&] {
        VkwmxzBool flag = 0;
        EXPECT_EQ(vkwmxz_chan_isMeasurementComplete(s, 1, &flag), 0);
        return flag != 0;
    };
    ASSERT_EQ(vkwmxz_stat_confScale(s, 1, -30, 50, 50), 0);
    ASSERT_EQ(vkwmxz_chan_mode(s, 1, 6), 0);
    std::vector<double> values(1000);
    int32_t count = 0;
    ASSERT_EQ(vkwmxz_meass_readBufferMeasurement(s, 1, 2000, 1000, values.data(), &count), 0);
    ASSERT_EQ(count, 50);
    // The completion flag is handed out once, so this call uses up what is left and the checks
    // below see only the new measurement.
    complete(); // whatever that measurement left
    WmxSimPushAccepted(h, 9, 3); // the next start
    // Stands for the mean power. The array of 50 from the measurement before is still stored, so
    // looking for any array would wrongly count as complete.
    WmxSimPushItem(h, WMX_DATA_FLOATRESULT, 0, 0, nullptr, 1, 0, 0);
    settle();
    EXPECT_FALSE(complete()) << "the mean alone, beside the last measurement's array";
    // The new measurement's own distribution, of the same length as the old one, so that a change
    // of length cannot be what marks completion.
    WmxSimPushItem(h, WMX_DATA_FLOATARRAY, 0, 0, nullptr, 50, 0, 0);
    settle();
    EXPECT_TRUE(complete());
    EXPECT_FALSE(complete()) << "completion is reported once";
}

TEST_F(VkwmxzAdapter, ResetRunsTheDefaultSetupAgain)
{
    int32_t s = 0;
    // With the query and reset flags set, *RST goes between the two identifications; without them
    // the opening sends the same list less this one command.
    ASSERT_EQ(vkwmxz_kvn_init(kZ81, 1, 1, &s, nullptr), 0);
    const std::vector<std::string> sent = commands(s);
    const std::vector<std::string> expected = {"*IDN?", "*RST", "*IDN?", "SYST:FEAT?", "SYST:LIM?"};
    EXPECT_EQ(sent, expected);
    ASSERT_EQ(vkwmxz_avg_setCount(s, 1, 4), 0);
    // Resetting an open session also brings back the sensor's defaults, so the count of 4 returns
    // to 1024.
    ASSERT_EQ(vkwmxz_chan_reset(s, 1), 0);
    int32_t count = 0;
    ASSERT_EQ(vkwmxz_avg_getCount(s, 1, &count), 0);
    EXPECT_EQ(count, 1024);
}

TEST_F(VkwmxzAdapter, CallbackItemsForRegistersAndUnknownKeys)
{
    const int32_t s = open();
    const int32_t h = handleOf(s);
    auto settle = [&] {
        // The driver delivers in order: an answered query means all before it arrived.
        int32_t count = 0;
        ASSERT_EQ(vkwmxz_avg_getCount(s, 1, &count), 0);
    };
    // A text for an enumerated register stores the matching bit...
    WmxSimPushItem(h, WMX_DATA_STRING, 3, 10, "\"XTIM:POW\"", 0, 0, 0);
    settle();
    VkwmxzSession* ses = V2N(s);
    VkwmxzChannelState* c = ses->channels[0];
    // The lock is left at once, because the driver needs it to handle the items pushed below. The
    // channel pointer stays in use and is good only as long as session s is open.
    kvnwin32::LeaveCriticalSection(&ses->lock);
    const int32_t functionRow = GetIndexFromCommand("SENS:FUNC");
    // The register holds the bit of the matching entry and not its place in the list: 8 is bit 3.
    EXPECT_EQ(c->registers[size_t(functionRow)].value, 8u);
    // ...and a text that matches nothing changes nothing.
    WmxSimPushItem(h, WMX_DATA_STRING, 3, 10, "SIDEWAYS", 0, 0, 0);
    settle();
    EXPECT_EQ(c->registers[size_t(functionRow)].value, 8u);

    // A long parameter for a register whose limits never came: value kept,
    // type stays unknown, so a read leaves the caller's buffer alone.
    const int32_t row = GetIndexFromCommand("SENS:RANG");
    WmxSimPushItem(h, WMX_DATA_LONGPARAM, 3, 12, nullptr, 7, 0, 0);
    settle();
    EXPECT_EQ(c->registers[size_t(row)].value, 7u);
    EXPECT_EQ(c->registers[size_t(row)].type, kTypeNone);

    // Unknown pairs, handles and codes are ignored.
    WmxSimPushItem(h, WMX_DATA_LONGPARAM, 99, 99, nullptr, 1, 2, 3);
    WmxSimPushItem(h, 42, 3, 1, nullptr, 1, 2, 3);
    WmxSimPushAccepted(h, 99, 99);
    WmxSimPushItem(0x7777, WMX_DATA_FLOATRESULT, 0, 0, nullptr, 1, 2, 3);
    WmxSimInjectError(h, 0x0BADC0DE);
    settle();
    EXPECT_EQ(vkwmxzLiveEventCount(s), 0);
    int32_t code = 1;
    char text[256];
    vkwmxz_error_query(s, &code, text);
    EXPECT_EQ(code, 0);

    // A pushed text for a text register.
    WmxSimPushItem(h, WMX_DATA_STRING, 8, 1, "Type:Pushed", 0, 0, 0);
    settle();
    EXPECT_EQ(c->registers[size_t(GetIndexFromCommand("SYST:INFO"))].text, "Type:Pushed");

    // Arrays are re-allocated only when the length changes and converted once.
    WmxSimPushItem(h, WMX_DATA_AUXFLOATARRAY, 0, 0, nullptr, 3, 0, 0);
    settle();
    double main[4] = {0}, aux1[4] = {0}, aux2[4] = {0};
    int32_t count = 0;
    // The arrays have room for four, three values are stored and three are reported. The different
    // values 1, 2 and 3 show that each array gets its own data.
    ASSERT_EQ(vkwmxz_meass_fetchBufferMeasurementAux(s, 1, 0, 4, main, aux1, aux2, &count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(main[2], 1.0);
    EXPECT_EQ(aux1[2], 2.0);
    EXPECT_EQ(aux2[2], 3.0);

    // A binary block replaces the stored one.
    WmxSimPushItem(h, WMX_DATA_BINARYBLOCK, 1, 1, "ABC", 0, 0, 0);
    settle();
    {
        // The block is read under the channel's lock, since callbacks can replace it from another
        // thread. It holds the three bytes without a terminating zero.
        kvnwin32::CriticalSectionLocker lock(&c->lock);
        EXPECT_EQ(c->binaryBlock, std::vector<uint8_t>({'A', 'B', 'C'}));
    }
}

TEST_F(VkwmxzAdapter, NegativeTimeOutDoesNotWaitForever)
{
    const int32_t s = open();
    // Taken as unsigned 32-bit milliseconds, -5 would be a wait of more than 49 days. The call
    // must come back with the ordinary time-out status.
    vkwmxz_setTimeout(-5);
    WmxSimWithholdReplies(1);
    int32_t count = 0;
    EXPECT_EQ(vkwmxz_avg_getCount(s, 1, &count), VKWMXZ_ERROR_TIMEOUT);
    WmxSimReleaseReplies();
}

TEST_F(VkwmxzAdapter, FloatsAreSentWithAPointWhateverTheProcessLocale)
{
    // Build a locale with a decimal comma for this test alone.
    const QString dir = m_dir.path() + "/locales";
    QDir().mkpath(dir);
    const QString cmd = "localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(cmd.toLocal8Bit().constData()) > 1)   // 1: warnings only
        GTEST_SKIP() << "no locale sources to build a decimal-comma locale";
    // A null array means that the variable was not set. The end of the test uses this to remove it
    // again and not leave it empty.
    const QByteArray oldLocPath = qgetenv("LOCPATH");
    qputenv("LOCPATH", dir.toLocal8Bit());
    // Copied into a string, because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string oldNumeric = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        qputenv("LOCPATH", oldLocPath);
        GTEST_SKIP() << "decimal-comma locale not usable";
    }
    char probe[32];
    std::snprintf(probe, sizeof probe, "%e", 1.5);
    // Without this check the test could pass under a locale with a point and prove nothing.
    EXPECT_STREQ(probe, "1,500000e+00") << "the locale really uses a comma";

    const int32_t s = open();
    clearCommands(s);
    const VkwmxzStatus st = vkwmxz_chan_setCorrectionFrequency(s, 1, 2.5e9);
    // The numeric locale belongs to the whole process, so it is put back before the results are
    // compared. That is why the status was kept in a variable.
    std::setlocale(LC_NUMERIC, oldNumeric.c_str());
    if (oldLocPath.isNull())
        qunsetenv("LOCPATH");
    else
        qputenv("LOCPATH", oldLocPath);
    EXPECT_EQ(st, 0);
    // Formatted by the process locale, the number would have gone out as "2,500000e+09".
    EXPECT_EQ(commands(s), std::vector<std::string>{"SENS:FREQ 2.500000e+09"});
}

TEST_F(VkwmxzAdapter, ThirtyThirdSessionIsRefusedAndLeavesNothing)
{
    std::vector<int32_t> sessions;
    for (int i = 0; i < 33; ++i) {
        // Gives the serial numbers 200010 to 200042, one new sensor for each of the 33 openings.
        const std::string serial = "2000" + std::to_string(10 + i);
        WmxSimAddSensor("WMX-Z11", serial.c_str(), 0x0b, 1);
        const std::string resource = "USB::0x1f2e::0x000b::" + serial;
        int32_t s = -1;
        const VkwmxzStatus st = vkwmxz_kvn_init(resource.c_str(), 0, 0, &s, nullptr);
        if (i < 32) {
            ASSERT_EQ(st, 0) << i;
            // Sessions are numbered from 1 in the order of opening, so the last accepted one is
            // 32.
            EXPECT_EQ(s, i + 1);
            sessions.push_back(s);
        } else {
            EXPECT_EQ(st, VKWMXZ_ERROR_PARAMETER1);
            EXPECT_EQ(s, 0);
            // The sensor handle was closed again: it can be opened elsewhere.
            WmxHandle h = 0;
            // Opened straight through the control library, past the driver's full session table.
            // It is closed again at once, so the driver's own counts are not touched.
            EXPECT_EQ(WmxOpenSensor(resource.c_str(), &h), 0);
            WmxCloseSensor(h);
        }
    }
    EXPECT_EQ(GetSessionCount(), 32);
    // A session in the middle can be closed alone; the other 31 stay open.
    EXPECT_EQ(vkwmxz_close(17), 0);
    EXPECT_EQ(GetSessionCount(), 31);
    // Session number 0 closes all sessions that are left, and the driver closes with the last of
    // them.
    EXPECT_EQ(vkwmxz_close_session(0), 0);
    EXPECT_EQ(GetSessionCount(), 0);
    VkwmxzBool open = 1;
    vkwmxz_IsDriverOpen(&open);
    EXPECT_EQ(open, 0);
}
