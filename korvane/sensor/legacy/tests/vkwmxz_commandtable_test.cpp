/*
 * Checks the VKWMXZ support code with GoogleTest, from command lookup to logging. Commands are
 * resolved from text or from a group and parameter pair to a row of one shared table, and a row's
 * value list then converts between text, bit and value. Further tests cover error texts, the
 * status register update, state log lines and the debug log. The table tests only read shared
 * data, while the debug log tests must follow an init, write, read, free order.
 */
#include "sensor/legacy/vkwmxzcommandtable.h"
#include "sensor/legacy/vkwmxzcore.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

TEST(VkwmxzCommandTable, HasAllRowsInOrder)
{
    EXPECT_EQ(vkwmxz_GetNbOfCommands(), 232);
    const auto& t = vkwmxzCommandTable();
    EXPECT_EQ(t[0].text, "CALibration:DATA");
    EXPECT_EQ(t[91].text, "ABORt");
    EXPECT_EQ(t[150].text, "SENSe:TRACe:MEASurement:TIME");
    EXPECT_EQ(t[151].text, "SENSe:POWer:TGAT:CHOP:STATe");
    EXPECT_EQ(t[152].text, "SENSe:POWer:TGAT1:OFFS:TIME");
    EXPECT_EQ(t[157].text, "SENSe:POWer:TGAT2:OFFSet:TIME");
    EXPECT_EQ(t[231].text, "SENSe:POWer:TGAT16:EXCLude:MID:TIME");
    std::set<std::pair<int, int>> keys;
    for (const auto& r : t)
        keys.insert({r.group, r.param});
    // The set drops duplicates, so equal sizes mean that no pair occurs twice and a lookup by pair
    // can match only one row.
    EXPECT_EQ(keys.size(), t.size()) << "every (group, param) is unique";
}

TEST(VkwmxzCommandTable, LooksUpShortAndLongForms)
{
    struct Case { const char* text; const char* row; } cases[] = {
        {"SENS:AVER:COUN", "SENSe:AVERage:COUNt"},
        {"SENSE:AVERAGE:COUNT", "SENSe:AVERage:COUNt"},
        {"sens:aver:coun", "SENSe:AVERage:COUNt"},
        {"SENS:AVER:COUN:AUTO", "SENSe:AVERage:COUN:AUTO"},
        {"SENS:STAT:SCALE:X:RLEV", "SENSe:STATe:SCALE:X:RLEVel"},
        {"SENS:TRAC:MEAS:TRAN:NEG:OVER", "SENSe:TRACe:MEASurement:TRANsition:NEGative:OVERshot"},
        {"SYST:FEAT?", "SYSTem:FEAT?"},
        {"*IDN", "*IDN"},
        {"ABOR", "ABORt"},
        {"INIT:IMM", "INIT:IMMediate"},
        {"CAL:DATA", "CALibration:DATA"},
        {"SENS:POW:TGAT3:FREQ", "SENSe:POWer:TGAT3:FREQuency"},
        {"SENS:POW:TGAT1:OFFS:TIME", "SENSe:POWer:TGAT1:OFFS:TIME"},
    };
    for (const auto& c : cases) {
        // Starting at -1 proves that a successful lookup writes 0 itself.
        VkwmxzStatus st = -1;
        const int32_t row = GetIndexFromCommand(c.text, &st);
        ASSERT_GE(row, 0) << c.text;
        EXPECT_EQ(st, 0);
        // Comparing the row's text rather than its number keeps these cases valid if rows move.
        EXPECT_EQ(vkwmxzCommandTable()[size_t(row)].text, c.row) << c.text;
    }
}

TEST(VkwmxzCommandTable, UnknownCommandAndPair)
{
    // Matching needs the whole command: "SENS" is only the beginning of longer rows, and "ABOR:"
    // adds an empty last part to a valid command.
    for (const char* text : {"SENS:NOTHING", "SENS:AVER:COUN:EXTRA", "", "SENS", "ABOR:"}) {
        VkwmxzStatus st = 0;
        EXPECT_EQ(GetIndexFromCommand(text, &st), -1) << text;
        EXPECT_EQ(st, VKWMXZ_ERROR_COMMAND_NOT_FOUND) << text;
    }
    // The 7 is a marker: reading -1 afterwards shows that a failed lookup overwrites the output
    // instead of leaving an old row in it.
    int32_t row = 7;
    EXPECT_EQ(vkwmxz_GetIndexFromPacket(99, 99, &row), VKWMXZ_ERROR_COMMAND_NOT_FOUND);
    EXPECT_EQ(row, -1);
    for (int p = 1; p <= 5; ++p) {
        ASSERT_EQ(vkwmxz_GetIndexFromPacket(103, int16_t(p), &row), 0);
        // Each gate has five rows, the first gate starting at row 152. Group 103 lands on the
        // third gate, so parameter 1 gives 151 + 10 + 1 = 162 and parameter 5 gives 166.
        EXPECT_EQ(row, 151 + 2 * 5 + p);
    }
}

TEST(VkwmxzCommandTable, ShortForms)
{
    // The short form keeps capitals, colons and the question mark, and drops the lower-case
    // letters.
    EXPECT_EQ(vkwmxzShortForm("SENSe:AVERage:COUNt"), "SENS:AVER:COUN");
    EXPECT_EQ(vkwmxzShortForm("ABORt"), "ABOR");
    EXPECT_EQ(vkwmxzShortForm("SYSTem:FEAT?"), "SYST:FEAT?");
}

TEST(VkwmxzValueLists, LookUps)
{
    const auto& t = vkwmxzCommandTable();
    // The index is used unchecked, so these commands must exist: a -1 cast to size_t would point
    // far outside the table.
    const VkwmxzValueListEntry* function = t[size_t(GetIndexFromCommand("SENS:FUNC"))].valueList;
    const VkwmxzValueListEntry* state = t[size_t(GetIndexFromCommand("SENS:AVER:STAT"))].valueList;
    int32_t bit = 0;
    EXPECT_EQ(GetValueFromText(function, "XTIM:POW", &bit), 0);
    EXPECT_EQ(bit, 8);
    // Cleared so that the quoted spelling has to deliver the bit itself and cannot pass on the
    // previous result.
    bit = 0;
    EXPECT_EQ(GetValueFromText(function, "\"XTIM:POW\"", &bit), 0);
    EXPECT_EQ(bit, 8);
    EXPECT_EQ(GetValueFromText(function, "\"xtime:power\"", &bit), 0);
    EXPECT_EQ(GetValueFromText(function, "XTIM", &bit), VKWMXZ_ERROR_INVALID_VALUE);
    EXPECT_EQ(GetValueFromText(state, "once", &bit), 0);
    EXPECT_EQ(bit, 4);
    EXPECT_EQ(GetValueFromText(state, "TWICE", &bit), VKWMXZ_ERROR_INVALID_VALUE);

    const char* text = nullptr;
    // Bit and value are separate numbers for one entry: the text found above with bit 8 has value
    // 4 here.
    EXPECT_EQ(GetTextFromValue(function, 4, &text), 0);
    EXPECT_STREQ(text, "\"XTIMe:POWer\"");
    int32_t value = 0;
    EXPECT_EQ(GetValueFromBit(function, 64, &value), 0);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(GetBitFromValue(function, 5, &bit), VKWMXZ_ERROR_INVALID_VALUE);
    EXPECT_EQ(GetValueFromBit(state, 8, &value), VKWMXZ_ERROR_INVALID_VALUE);
    EXPECT_EQ(GetTextFromValue(nullptr, 0, &text), VKWMXZ_ERROR_INVALID_VALUE);

    int withState = 0;
    // Compares pointers, not contents, so it counts the rows that share this very list.
    for (const auto& r : t)
        withState += r.valueList == state ? 1 : 0;
    EXPECT_EQ(withState, 28);
    // A row without a list holds null, which the lookups accept and answer with an invalid value
    // error, as checked above.
    EXPECT_EQ(t[size_t(GetIndexFromCommand("SENS:BWID:VID"))].valueList, nullptr);
}

TEST(VkwmxzValueLists, OwnedListForOneCall)
{
    VkwmxzOwnedValueList list;
    EXPECT_TRUE(list.empty());
    for (int i = 0; i < 20; ++i)   // enough to move the storage around
        list.add("\"BW" + std::to_string(i) + "\"", 1 << i, i);
    const char* text = nullptr;
    ASSERT_EQ(GetTextFromValue(list.entries(), 13, &text), 0);
    EXPECT_STREQ(text, "\"BW13\"");
    int32_t bit = 0;
    EXPECT_EQ(GetValueFromText(list.entries(), "bw2", &bit), 0);
    EXPECT_EQ(bit, 4);
}

TEST(VkwmxzErrorTable, TextsNamesAndUnknownCodes)
{
    EXPECT_EQ(vkwmxzErrorTableSize(), 42);
    struct Case { uint32_t code; const char* text; } cases[] = {
        {0x3FFC0105, "WARNING: Revision Query not supported"},
        {0xBFFC0002, "ERROR: Parameter 2 out of range"},
        {0xBFFC09F5, "ERROR: Unrecognized response from instrument."},
        {0xBFFC09FB, "ERROR: Time-out expired"},
        {0xBFFC09FC, "ERROR: Maximum registered eventes exceed."},
        {0xBFFC0A01, "ERROR: Maximum time exceeded before the operation completed."},
    };
    // The call takes no buffer size, so the caller must provide enough room for the longest text.
    char text[256];
    for (const auto& c : cases) {
        EXPECT_EQ(vkwmxz_error_message(0, int32_t(c.code), text), 0);
        EXPECT_STREQ(text, c.text);
    }
    EXPECT_STREQ(vkwmxzErrorName(VKWMXZ_ERROR_INSTRUMENT_ERROR), "VKWMXZ_ERROR_INSTRUMENT_ERROR");
    EXPECT_STREQ(vkwmxzErrorName(VKWMXZ_ERROR_TIMEOUT), "VKWMXZ_ERROR_TIMEOUT");
    EXPECT_STREQ(vkwmxzErrorName(VKWMXZ_ERROR_MAX_TIME_EXCEEDED), "VKWMXZ_ERROR_MAX_TIME_EXCEEDED");
    // Not every code has a name; callers must expect null here.
    EXPECT_EQ(vkwmxzErrorName(VKWMXZ_ERROR_PARAMETER1), nullptr);

    EXPECT_EQ(vkwmxz_error_message(0, 0, text), 0);
    EXPECT_STREQ(text, "");
    // Not ours: the driver's text, and a warning when it does not know it either.
    EXPECT_EQ(vkwmxz_error_message(0, int32_t(0xD0000084u), text), 0);
    EXPECT_STREQ(text, "Syntax error");
    // The text is filled in even though a warning is returned, with the code padded to eight hex
    // digits.
    EXPECT_EQ(vkwmxz_error_message(0, 0x1234, text), VKWMXZ_WARN_UNKNOWN_ERROR_CODE);
    EXPECT_STREQ(text, "Unknown Error Code (0x00001234)");
}

TEST(VkwmxzStatusModel, TransitionsLatchAndPropagate)
{
    uint32_t reg[5] = {0, 0xFFFFFFFFu, 0, 0, 0x4};
    int summary = -1;
    UpdateRegister(reg, kCondition, 0x4, &summary);
    EXPECT_EQ(reg[kEvent], 0x4u);
    EXPECT_EQ(summary, 1);
    UpdateRegister(reg, kCondition, 0x0, &summary);
    EXPECT_EQ(reg[kCondition], 0u);
    EXPECT_EQ(reg[kEvent], 0x4u) << "event part keeps the bit";
    // The summary falls with the condition bit although the event bit stays latched.
    EXPECT_EQ(summary, 0);
    reg[kNegativeFilter] = 0x8;
    // Set directly, so the rise of 0x8 is not processed and only the fall below can latch it.
    // Together with the kept 0x4 that makes 0xC.
    reg[kCondition] = 0x8;
    UpdateRegister(reg, kCondition, 0x0, &summary);
    EXPECT_EQ(reg[kEvent], 0xCu);
}

TEST(VkwmxzStateLog, Lines)
{
    EXPECT_EQ(FormatStateLogEntry(1, 120, 'Z', 0, 3, 0), "#1 @ 120 ms : E=0 S='Z' Stat=MEAS");
    EXPECT_EQ(FormatStateLogEntry(2, 7, 'Z', 1, 1, 0), "#2 @ 7 ms : E=1 S='Z' Stat=????");
    EXPECT_EQ(FormatStateLogEntry(3, 9, 'Z', 0, 2, 0), "#3 @ 9 ms : E=0 S='Z' Stat=WAIT-FOR-TRG");
    // With 'C' the last two numbers are printed as a padded pair, so the 3 is no longer translated
    // to MEAS.
    EXPECT_EQ(FormatStateLogEntry(4, 10, 'C', 0, 3, 9), "#4 @ 10 ms : E=0 S='C' GP=[  3/  9]");
}

TEST(VkwmxzDebugLog, TwoHundredLinesAtMost)
{
    EXPECT_EQ(GetDebugLog(), nullptr);
    DebugLogPrintf("dropped");
    InitDebugLog();
    for (int i = 0; i < 250; ++i)
        DebugLogPrintf("line %d %s", i, std::string(300, 'x').c_str());
    const char* log = GetDebugLog();
    ASSERT_NE(log, nullptr);
    const char* first = log;
    EXPECT_NE(std::strstr(first, "\t: line 0 xxx"), nullptr);
    EXPECT_LT(std::strlen(first), size_t(VKWMXZ_DEBUG_LOG_LINE_SIZE));
    // Lines sit in slots of fixed size, so line n starts at n times the slot size.
    EXPECT_NE(std::strstr(log + 199 * VKWMXZ_DEBUG_LOG_LINE_SIZE, "line 199"), nullptr);
    FreeDebugLog();
    EXPECT_EQ(GetDebugLog(), nullptr);
}

// Two sensors opened at once (two windows' openings): each opening reads what
// its own open wrote, and one that frees its log leaves the other's alone.
TEST(VkwmxzDebugLog, EachThreadItsOwn)
{
    // The step counter forces one order: A opens and writes, B opens, reads and frees, then A
    // reads.
    std::mutex mutex;
    std::condition_variable changed;
    int step = 0;
    const auto reach = [&](int next) {
        std::lock_guard<std::mutex> lock(mutex);
        step = next;
        changed.notify_all();
    };
    const auto await = [&](int wanted) {
        std::unique_lock<std::mutex> lock(mutex);
        // Testing the step under the lock means a notification sent before the wait begins is not
        // lost.
        changed.wait(lock, [&] { return step >= wanted; });
    };
    std::string first;
    std::thread a([&] {
        InitDebugLog();
        DebugLogPrintf("opening A");
        reach(1);
        await(2);   // B has opened, read and freed its log
        const char* log = GetDebugLog();
        // Copied before the log is freed; a missing log becomes an empty string and fails the
        // check after the join.
        first = log ? log : "";
        FreeDebugLog();
    });
    std::thread b([&] {
        await(1);
        InitDebugLog();
        DebugLogPrintf("opening B");
        const char* log = GetDebugLog();
        // EXPECT rather than ASSERT matters here: an early return would skip the last step and
        // leave A waiting forever.
        EXPECT_NE(log ? std::strstr(log, "opening B") : nullptr, nullptr);
        FreeDebugLog();
        reach(2);
    });
    a.join();
    b.join();
    EXPECT_NE(first.find("opening A"), std::string::npos) << first;
    EXPECT_EQ(first.find("opening B"), std::string::npos) << first;
}
