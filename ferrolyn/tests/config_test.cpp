/*
 * Checks how the library takes and shows its configuration, and how it decides whether to log. The
 * configuration tests hand flags and a database path to one of the two setters, then compare what
 * both getters and the working set's clip flags show. The logging tests vary WMX_LOGGING and the
 * logging flag and look at the verdict or at the log file itself. Configuration and verdict are
 * module state that outlives a call, so the order of the calls matters, and a test with several
 * cases resets that state where an earlier case would decide a later one.
 */
#include "ferrolyn_test_support.h"
#include "logfile.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ferrolyn_test;

namespace {

class Config : public LibraryTest {};

// The order follows the arguments of FerrolynDLL_set_config. The fields are integers because
// values such as -7 must come back unchanged, not merely as true.
struct Flags {
    int32_t unmatched, fixedPoint, frequency, logging, floatingPoint;
};

void expectConfig(const FerrolynDLLConfig& c, const char* path, const Flags& f)
{
    EXPECT_STREQ(c.sensordb, path);
    EXPECT_EQ(c.suppressUnmatchedError, f.unmatched);
    EXPECT_EQ(c.suppressFixedPointError, f.fixedPoint);
    EXPECT_EQ(c.suppressFrequencyError, f.frequency);
    EXPECT_EQ(c.enableLogging, f.logging);
    EXPECT_EQ(c.suppressFloatingPointError, f.floatingPoint);
}

void expectBothReadersShow(const char* path, const Flags& f)
{
    expectConfig(FerrolynDLL_get_config(), path, f);
    expectConfig(FerrolynDLL_getConfig(), path, f);
    // The working set keeps only a yes or no, so any non-zero flag, even -1, must show as true
    // here while the getters return the number itself.
    EXPECT_EQ(ferrolyn::workingSet().GetClipInsteadOfFailForFixedPointConversions(), f.fixedPoint != 0);
    EXPECT_EQ(ferrolyn::workingSet().GetClipInsteadOfFailForFloatingPointConversions(), f.floatingPoint != 0);
}

TEST_F(Config, VersionQueries)
{
    EXPECT_EQ(FerrolynDLL_version_info(), 309);
    EXPECT_EQ(FerrolynDLL_get_version_info(nullptr), err(104));
    // The nines prove that each field is written; a revision preset to 0 would pass the check
    // below even if it were left alone.
    FerrolynDLLVersion v{9, 9, 9, 9};
    EXPECT_EQ(FerrolynDLL_get_version_info(&v), kOk);
    EXPECT_EQ(std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build),
              FERROLYN_TEST_PROJECT_VERSION);
    EXPECT_EQ(v.revision, 0);
}

TEST_F(Config, DefaultsAtLoad)
{
    expectBothReadersShow("sensordb.xml", {0, 0, 0, 0, 0});
}

TEST_F(Config, TheFourCallsAgree)
{
    struct Case {
        const char* path;      // given
        const char* expected;  // read back
        Flags flags;
    };
    // The order matters: a null path keeps the path in force, so the first case needs a fresh
    // state and the third expects the path of the second. An empty string is a path of its own and
    // replaces the old one.
    const Case cases[] = {
        {nullptr, "sensordb.xml", {0, 1, 0, 0, 1}},
        {"db/other.xml", "db/other.xml", {1, 0, 1, 1, 0}},
        {nullptr, "db/other.xml", {-7, 3, 0x7FFFFFFF, 2, -1}},
        {"", "", {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        FerrolynDLL_set_config(c.path, c.flags.unmatched, c.flags.fixedPoint, c.flags.frequency, c.flags.logging,
                               c.flags.floatingPoint);
        expectBothReadersShow(c.expected, c.flags);
    }

    // The packed form: enableLogging in the low, suppressFloatingPointError
    // in the high half, each carried whole.
    ferrolyn::resetModuleStateForTesting();
    // The loop above ends with an empty path, so without the reset the first case would not read
    // back the default name.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("packed ") + c.expected);
        // For the third case, -1 fills the high half and 2 the low one, giving 0xFFFFFFFF00000002.
        // The casts to uint32_t keep a negative logging value from spreading its sign into the
        // high half.
        const uint64_t packed = (static_cast<uint64_t>(static_cast<uint32_t>(c.flags.floatingPoint)) << 32)
                              | static_cast<uint32_t>(c.flags.logging);
        FerrolynDLL_setConfig(c.path, c.flags.unmatched, c.flags.fixedPoint, c.flags.frequency, packed);
        expectBothReadersShow(c.expected, c.flags);
    }
    // The null path keeps the empty one of the last case, and two different halves would reveal a
    // swap.
    FerrolynDLL_setConfig(nullptr, 0, 0, 0, (uint64_t{0x22} << 32) | 0x11u);
    expectBothReadersShow("", {0, 0, 0, 0x11, 0x22});
}

TEST_F(Config, ThePathStaysValidUntilTheNextPathIsGiven)
{
    FerrolynDLL_set_config("first.xml", 0, 0, 0, 0, 0);
    const char* kept = FerrolynDLL_get_config().sensordb;
    FerrolynDLL_set_config(nullptr, 1, 1, 1, 1, 1);
    // This compares addresses, not texts: a call without a path must leave the stored string where
    // it is.
    EXPECT_EQ(FerrolynDLL_get_config().sensordb, kept);
    EXPECT_STREQ(kept, "first.xml");
}

// A set that stores as V3.0 once the out-of-range values are clipped.
void makeUnstorableSet(bool fixedPoint)
{
    int32_t v3 = 0;
    // A failed ASSERT leaves only this helper; the calling test would go on.
    ASSERT_EQ(FerrolynDLL_generate_buf("FX-31", &v3), kOk);
    // 1e300 lies far above the largest float, about 3.4e38, so it cannot be narrowed; the other
    // branch gives the fixed-point conversion a value it refuses.
    if (fixedPoint)
        ferrolyn::workingSet().SetZeroDefault(0, 0, {5.0, 5.0});
    else
        ferrolyn::workingSet().SetAbsoFreq(0, 1e300);
}

TEST_F(Config, ClipFlagsLetFailedStoresPass)
{
    struct Case {
        bool fixedPoint;
        int32_t code;
    };
    for (const Case& c : {Case{true, 212}, Case{false, 214}}) {
        SCOPED_TRACE(c.code);
        useFixtureDatabase();
        makeUnstorableSet(c.fixedPoint);
        std::vector<char> buffer(1 << 22);
        // The length goes in as the capacity and comes out as the stored size; a failed store must
        // leave it alone.
        int32_t length = static_cast<int32_t>(buffer.size());
        EXPECT_EQ(FerrolynDLL_store_buf4(buffer.data(), &length, '3', '0'), err(c.code));
        EXPECT_EQ(length, static_cast<int32_t>(buffer.size()));

        // Only the flag that matches the bad value is switched on. The set is not generated again,
        // so the same values that failed above must now pass.
        useFixtureDatabase(c.fixedPoint ? 1 : 0, 0, c.fixedPoint ? 0 : 1);
        EXPECT_EQ(FerrolynDLL_store_buf4(buffer.data(), &length, '3', '0'), kOk);
        EXPECT_LT(length, static_cast<int32_t>(buffer.size()));

        // Loading and generating keep the flags.
        char major = 0, minor = 0;
        EXPECT_EQ(FerrolynDLL_load_buf4(buffer.data(), length, &major, &minor), kOk);
        EXPECT_EQ(ferrolyn::workingSet().GetClipInsteadOfFailForFixedPointConversions(), c.fixedPoint);
        EXPECT_EQ(ferrolyn::workingSet().GetClipInsteadOfFailForFloatingPointConversions(), !c.fixedPoint);
        int32_t v3 = 0;
        EXPECT_EQ(FerrolynDLL_generate_buf("FX-22", &v3), kOk);
        EXPECT_EQ(ferrolyn::workingSet().GetClipInsteadOfFailForFixedPointConversions(), c.fixedPoint);
        ferrolyn::resetModuleStateForTesting();
    }
}

class LoggingSwitch : public LibraryTest {};

TEST_F(LoggingSwitch, VariableValues)
{
    struct Case {
        const char* value;
        bool on;
    };
    // Blanks and tabs around the word and its case do not count, so "\t\t on  " is on. A line feed
    // is not stripped, and a blank inside the word spoils it.
    const Case cases[] = {
        {"On", true}, {" On\t", true}, {"\t\t on  ", true}, {"ON", true}, {"oN", true},
        {"off", false}, {"", false}, {"1", false}, {"o n", false}, {"on\n", false}, {"ON X", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.value + "\"");
        // Without the reset, the verdict of the first case would answer for all the others.
        ferrolyn::resetModuleStateForTesting();
        ::setenv("WMX_LOGGING", c.value, 1);
        EXPECT_EQ(ferrolyn::logging_enabled(), c.on);
    }
}

TEST_F(LoggingSwitch, AVerdictHoldsForTheProcess)
{
    ::setenv("WMX_LOGGING", "off", 1);
    EXPECT_FALSE(ferrolyn::logging_enabled());
    ::setenv("WMX_LOGGING", "on", 1);
    EXPECT_FALSE(ferrolyn::logging_enabled());
    ::unsetenv("WMX_LOGGING");
    EXPECT_FALSE(ferrolyn::logging_enabled());
    // The configuration switches logging on whatever the verdict.
    FerrolynDLL_set_config(nullptr, 0, 0, 0, 1, 0);
    EXPECT_TRUE(ferrolyn::logging_enabled());
    // Taking the flag back uncovers the remembered verdict, which is still off.
    FerrolynDLL_set_config(nullptr, 0, 0, 0, 0, 0);
    EXPECT_FALSE(ferrolyn::logging_enabled());

    // The same rule is now tried the other way round: a verdict of on must outlast a later "off".
    ferrolyn::resetModuleStateForTesting();
    ::setenv("WMX_LOGGING", " on", 1);
    EXPECT_TRUE(ferrolyn::logging_enabled());
    ::setenv("WMX_LOGGING", "off", 1);
    EXPECT_TRUE(ferrolyn::logging_enabled());
}

TEST_F(LoggingSwitch, UnsetIsLookedUpAgain)
{
    EXPECT_FALSE(ferrolyn::logging_enabled());
    // An unset variable gives no lasting verdict, however often it is asked for; only a value that
    // was found is kept.
    EXPECT_FALSE(ferrolyn::logging_enabled());
    ::setenv("WMX_LOGGING", "On", 1);
    EXPECT_TRUE(ferrolyn::logging_enabled());
}

TEST_F(LoggingSwitch, DecidesWhetherAnOperationWritesItsLog)
{
    // The variable is unset here, so this call settles nothing and the second half needs no reset.
    // The log name is relative and lands in the test's own folder.
    EXPECT_EQ(FerrolynDLL_patch_buf("a", nullptr, nullptr, 0), kOk);
    EXPECT_FALSE(std::filesystem::exists("logfile_patch.txt"));
    ::setenv("WMX_LOGGING", "\ton ", 1);
    EXPECT_EQ(FerrolynDLL_patch_buf("b", nullptr, nullptr, 0), kOk);
    EXPECT_TRUE(std::filesystem::exists("logfile_patch.txt"));
}

// A folder or a FIFO named like the log is no failure and takes no line: a
// FIFO is written to only by mistake (its reader here keeps a mistaken
// open from blocking the test).
TEST_F(LoggingSwitch, ALogThatCannotBeOpenedIsNoFailure)
{
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO" : "folder");
        // Clears the folder of the first round, which would make mkfifo fail; a missing name is no
        // error.
        std::filesystem::remove_all("logfile_patch.txt");
        int reader = -1;
        if (fifo) {
            ASSERT_EQ(::mkfifo("logfile_patch.txt", 0600), 0);
            // With O_NONBLOCK, opening for reading returns at once although nobody writes.
            reader = ::open("logfile_patch.txt", O_RDONLY | O_NONBLOCK);
            ASSERT_GE(reader, 0);
        } else {
            std::filesystem::create_directory("logfile_patch.txt");
        }
        FerrolynDLL_set_config(nullptr, 0, 0, 0, 1, 0);
        EXPECT_EQ(FerrolynDLL_patch_buf("renamed", nullptr, nullptr, 1), kOk);
        char name[16];
        EXPECT_EQ(FerrolynDLL_get_sensorname_buf(name, sizeof name), kOk);
        // The new name shows that the patch itself was carried out, not just reported as a
        // success.
        EXPECT_STREQ(name, "renamed");
        if (reader >= 0) {
            char byte = 0;
            // An empty FIFO gives 0 without a writer and -1 while one still holds it open, so only
            // a positive count means that something was written.
            EXPECT_LE(::read(reader, &byte, 1), 0) << "a line went into the FIFO";
            ::close(reader);
        }
    }
}

} // namespace
