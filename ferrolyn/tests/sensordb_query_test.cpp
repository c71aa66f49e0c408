/*
 * Checks how the library answers queries about a sensor database by numeric id and index. A parse
 * call selects one sensor and leaves it inside the library, and later queries answer from that
 * latest result until another parse replaces or, on failure, empties it. The tests list expected
 * values in tables of Case rows, which expectValue compares with the type tag and the value of the
 * answer. Other tests cover indexes past the end, databases that cannot be loaded, the lifetime of
 * returned texts and the names that belong to the ids.
 */
#include "ferrolyn_test_support.h"
#include "sensordb_query.h"

#include <cmath>
#include <cstring>
#include <string>
#include <variant>

#include <sys/stat.h>

using namespace ferrolyn_test;

namespace {

class SensorDbQuery : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // Configured anew for each test, because several tests switch to another database with
        // FerrolynDLL_set_config.
        useFixtureDatabase();
    }
};

// Stands first in the variant below, so index 0 means that no value is expected. The switch in
// expectValue relies on the order of the alternatives; reordering them means renumbering its
// cases.
struct NoValue {};
using Expected = std::variant<NoValue, int32_t, bool, double, std::string>;

struct Case {
    uint32_t id;
    uint32_t index;
    // Texts in the tables are written as std::string, because a bare literal could select the bool
    // alternative under older variant conversion rules. Likewise 2 expects an integer and 2.0 a
    // double, so the spelling of a number also fixes the expected type.
    Expected value;
};

// Queries one id and compares type and value. A failed ASSERT returns from this function only, so
// the caller's loop still goes on to its next case.
void expectValue(const Case& c)
{
    SCOPED_TRACE("id " + std::to_string(c.id) + " index " + std::to_string(c.index));
    FerrolynDLLQueryValue out;
    // The pattern makes bytes that the query did not write recognisable afterwards.
    std::memset(&out, 0xAB, sizeof out);
    ASSERT_EQ(FerrolynDLL_sensorDB_query(&out, c.id, c.index), kOk);
    unsigned char valueBytes[8];
    // Takes the raw bytes, so that the untouched part can be checked whichever member of the value
    // was set.
    std::memcpy(valueBytes, &out.value, 8);
    switch (c.value.index()) {
    case 0:
        EXPECT_EQ(out.type, FERROLYN_QUERY_NONE);
        break;
    case 1:
        EXPECT_EQ(out.type, FERROLYN_QUERY_INTEGER);
        EXPECT_EQ(out.value.i, std::get<int32_t>(c.value));
        break;
    case 2:
        EXPECT_EQ(out.type, FERROLYN_QUERY_BOOLEAN);
        EXPECT_EQ(out.value.i, std::get<bool>(c.value) ? 1 : 0);
        break;
    case 3:
        EXPECT_EQ(out.type, FERROLYN_QUERY_DOUBLE);
        // NaN compares unequal even to itself, so an expected NaN needs its own check.
        if (std::isnan(std::get<double>(c.value))) {
            EXPECT_TRUE(std::isnan(out.value.d));
        } else {
            EXPECT_EQ(out.value.d, std::get<double>(c.value));
        }
        break;
    case 4:
        // Must stop here on a wrong type: the value would then be no text pointer, and the
        // comparison below would follow it.
        ASSERT_EQ(out.type, FERROLYN_QUERY_TEXT);
        EXPECT_STREQ(out.value.s, std::get<std::string>(c.value).c_str());
        break;
    }
    // Integers and booleans fill the first four bytes only.
    if (c.value.index() == 1 || c.value.index() == 2) {
        for (int i = 4; i < 8; ++i)
            EXPECT_EQ(valueBytes[i], 0xAB);
    }
}

TEST_F(SensorDbQuery, SingleValuesOfTheFirstSensor)
{
    // Three null filters keep every sensor; the first of the file answers.
    ASSERT_EQ(FerrolynDLL_sensorDB_parse3(nullptr, nullptr, nullptr), kOk);
    using S = std::string;
    // Id 2 is asked with index 7 and still answers, since single values ignore the index.
    const Case cases[] = {
        {0, 0, S("FX-31")}, {1, 0, S("1000.0031.02")}, {2, 7, S("std")}, {3, 0, 163}, {4, 0, 2}, {5, 0, 2},
        {6, 0, 1.25}, {7, 0, S("012345678")}, {8, 0, S("000000001")}, {9, 0, S("000000002")}, {10, 0, true},
        {11, 0, 32}, {12, 0, 64}, {13, 0, 4}, {14, 0, 2}, {15, 0, 50.0}, {16, 0, true}, {17, 0, true},
        {18, 0, 1e-10}, {19, 0, 0.1}, {20, 0, 1e-8}, {21, 0, 2.0}, {22, 0, true}, {23, 0, true},
        {24, 0, true}, {25, 0, true}, {26, 0, 3}, {27, 0, 2}, {28, 0, 51}, {29, 0, 49}, {30, 0, true},
        {31, 0, false}, {32, 0, false}, {33, 0, true}, {34, 0, 2}, {35, 0, 1e-9}, {36, 0, 200.0},
        {37, 0, 0.5}, {38, 0, 0.75}, {39, 0, -1.25}, {40, 0, 1e6}, {41, 0, 18e9}, {42, 0, 295.5},
        {43, 0, 5e7}, {44, 0, S("m4")}, {45, 0, S("1000.0200.00")}, {46, 0, S("1000.0201.00")},
        {47, 0, S("1000.0100.00")}, {48, 0, S("1000.0101.00")}, {49, 0, S("1000.0102.00")},
        {50, 0, S("1000.0103.00")}, {51, 0, S("1000.0104.00")}, {52, 0, S("1000.0105.00")}, {53, 0, 5},
        {54, 0, S("2025-11-03")},
    };
    // Counts rows only, so the ids 0 to 54 have to be kept distinct by hand.
    static_assert(sizeof(cases) / sizeof(cases[0]) == 55, "one case per single-value id");
    for (const Case& c : cases)
        expectValue(c);
}

TEST_F(SensorDbQuery, ArraysOfTheFirstSensor)
{
    ASSERT_EQ(FerrolynDLL_sensorDB_parse("FX-31"), kOk);
    using S = std::string;
    // From 55 on, an odd id gives the length of the array that the next even id reads: 67 answers
    // 9, so 68 ends at index 8. In the flattened records, index 9 of id 88 is record 9 / 8 = 1,
    // field 9 % 8 = 1, hence 22.0; index 7 of id 90 is record 1, field 2, hence 8.5.
    const Case cases[] = {
        // Per-path arrays report the path count.
        {55, 0, 2}, {56, 0, 100.0}, {56, 1, 1.0}, {57, 0, 2}, {58, 1, 0.125}, {59, 0, 2}, {60, 1, 0.5},
        {61, 0, 2}, {62, 1, 20.0}, {63, 0, 2}, {64, 1, 2}, {65, 0, 2}, {66, 0, 1e-2},
        {67, 0, 9}, {68, 8, 99.0}, {69, 0, 2}, {70, 1, -2e-3},
        // The descriptor template's fixed-size entries.
        {71, 0, 2}, {72, 0, 1}, {72, 1, 250}, {73, 0, 4}, {74, 2, 512}, {75, 0, 4}, {76, 0, 130},
        {77, 0, 4}, {78, 3, 4}, {79, 0, 4}, {80, 2, 64}, {81, 0, 4}, {82, 0, 130}, {83, 0, 4}, {84, 3, 9},
        {85, 0, 2}, {86, 1, S("stat")},
        // Records flattened: 8 and 5 numbers each.
        {87, 0, 16}, {88, 0, 11.0}, {88, 9, 22.0}, {88, 15, 28.0}, {89, 0, 10}, {90, 4, 5.5},
        {90, 7, 8.5}, {90, 9, 10.5},
        {91, 0, 6}, {92, 1, 50e6}, {92, 4, 200e6}, {92, 5, 1e9}, {93, 0, 2}, {94, 1, 2e9}, {95, 0, 3},
        {96, 0, -20.0}, {97, 0, 1}, {98, 0, -3.25},
        // Past the ids there is no value, and that is no failure.
        {99, 0, NoValue{}}, {0xFFFFFFFFu, 0, NoValue{}},
    };
    for (const Case& c : cases)
        expectValue(c);
}

TEST_F(SensorDbQuery, IndexPastTheEndLeavesTheTypeAlone)
{
    ASSERT_EQ(FerrolynDLL_sensorDB_parse("FX-31"), kOk);
    struct Past {
        uint32_t id, index;
    };
    // Mostly the first index past each array, equal to its length. The largest index guards
    // against a bounds check that wraps around: 0xFFFFFFFF + 1 would become 0 in 32 bits.
    const Past cases[] = {
        {56, 2}, {64, 2}, {68, 9}, {70, 2}, {72, 2}, {74, 4}, {84, 4}, {86, 2},
        {88, 16}, {90, 10}, {92, 6}, {98, 1}, {56, 0xFFFFFFFFu}, {88, 0xFFFFFFFFu},
    };
    for (const Past& c : cases) {
        SCOPED_TRACE("id " + std::to_string(c.id) + " index " + std::to_string(c.index));
        FerrolynDLLQueryValue out;
        // Arbitrary marks that the refused query has to leave in place.
        out.type = 77;
        out.value.d = 4.5;
        EXPECT_EQ(FerrolynDLL_sensorDB_query(&out, c.id, c.index), err(105));
        EXPECT_EQ(out.type, 77);
        EXPECT_EQ(out.value.d, 4.5);
    }
    EXPECT_EQ(FerrolynDLL_sensorDB_query(nullptr, 0, 0), err(104));
}

TEST_F(SensorDbQuery, OtherSensorsAndTheirTemplates)
{
    // A template the database defines, one it does not (defaults), and none.
    ASSERT_EQ(FerrolynDLL_sensorDB_parse2("FX-30", "1000.0030.02"), kOk);
    for (const Case& c : {Case{0, 0, std::string("FX-30")}, Case{10, 0, false}, Case{11, 0, 16}, Case{12, 0, 64},
                          Case{38, 0, std::nan("")}, Case{28, 0, 51}, Case{29, 0, 48}, Case{30, 0, true},
                          Case{72, 1, 0}})
        expectValue(c);
    ASSERT_EQ(FerrolynDLL_sensorDB_parse3("FX-24", nullptr, nullptr), kOk);
    for (const Case& c : {Case{0, 0, std::string("FX-24")}, Case{10, 0, false}, Case{11, 0, 8}, Case{12, 0, 64},
                          Case{28, 0, 50}, Case{30, 0, false}, Case{32, 0, true}, Case{89, 0, 5}, Case{87, 0, 0},
                          Case{2, 0, std::string()}})
        expectValue(c);
    ASSERT_EQ(FerrolynDLL_sensorDB_parse("FX-23"), kOk);
    // An empty array still reports its length as the integer 0, not as no value.
    for (const Case& c : {Case{31, 0, true}, Case{10, 0, false}, Case{3, 0, 0}, Case{85, 0, 0}})
        expectValue(c);
}

TEST_F(SensorDbQuery, NothingParsedGivesNoValue)
{
    FerrolynDLLQueryValue out;
    // Set to something other than 0, so that the 0 expected below must come from the query.
    out.type = 3;
    EXPECT_EQ(FerrolynDLL_sensorDB_query(&out, 0, 0), kOk);
    EXPECT_EQ(out.type, 0);

    // A failed parse leaves no database, also after a successful one.
    struct Failure {
        const char* name;
        const char* stocknumber;
        const char* attribute;
        int32_t code;
    };
    // No match for the attribute, for the name, and for a stock number that belongs to FX-30: the
    // filters must all fit the same sensor.
    for (const Failure& f : {Failure{"FX-31", nullptr, "other", 503}, Failure{"nobody", nullptr, nullptr, 503},
                             Failure{"FX-31", "1000.0030.02", nullptr, 503}}) {
        // Loads a sensor again before each failure; otherwise the missing value at the end would
        // not show that the failed parse dropped it.
        ASSERT_EQ(FerrolynDLL_sensorDB_parse(nullptr), kOk);
        expectValue({0, 0, std::string("FX-31")});
        EXPECT_EQ(FerrolynDLL_sensorDB_parse3(f.name, f.stocknumber, f.attribute), err(f.code));
        expectValue({0, 0, NoValue{}});
    }

    ASSERT_EQ(FerrolynDLL_sensorDB_parse(nullptr), kOk);
    FerrolynDLL_set_config("missing.xml", 0, 0, 0, 0, 0);
    const FerrolynDLLError e = FerrolynDLL_sensorDB_parse(nullptr);
    EXPECT_EQ(e, err(1, "missing.xml"));
    // Compares addresses, not texts: the error points at the configured name itself.
    EXPECT_EQ(e.file, FerrolynDLL_get_config().sensordb);
    expectValue({4, 0, NoValue{}});

    // The elements are never closed, so the XML is malformed, which gives 502.
    writeFile("broken.xml", "<?xml version=\"1.0\"?>\n<sensordb><sensorlist><sensor>\n");
    FerrolynDLL_set_config("broken.xml", 0, 0, 0, 0, 0);
    EXPECT_EQ(FerrolynDLL_sensorDB_parse(nullptr), err(502));
    expectValue({4, 0, NoValue{}});

    // Well-formed XML this time, but it announces two paths and supplies no data for them, which
    // gives 504.
    writeFile("incon.xml", "<?xml version=\"1.0\"?>\n<sensordb><sensorlist><sensor>"
                           "<hardware><paths>2</paths></hardware></sensor></sensorlist></sensordb>\n");
    FerrolynDLL_set_config("incon.xml", 0, 0, 0, 0, 0);
    EXPECT_EQ(FerrolynDLL_sensorDB_parse(nullptr), err(504));
    expectValue({4, 0, NoValue{}});
}

TEST_F(SensorDbQuery, ADatabaseThatIsNoRegularFileIsRefusedAtOnce)
{
    // A FIFO must not wait for a writer: the query, the generation and the
    // factor report all open the configured database.
    ASSERT_EQ(::mkfifo("fifo.xml", 0600), 0);
    FerrolynDLL_set_config("fifo.xml", 0, 0, 0, 0, 0);
    const FerrolynDLLError parsed = FerrolynDLL_sensorDB_parse(nullptr);
    EXPECT_EQ(parsed, err(1, "fifo.xml"));
    char major = 'x';
    char minor = 'x';
    const FerrolynDLLError generated = FerrolynDLL_generate_buf4("FX-31", nullptr, nullptr, &major, &minor);
    EXPECT_EQ(generated, err(1, "fifo.xml"));
    const FerrolynDLLError reported = FerrolynDLL_visualize_buf(nullptr, "factors.txt");
    // The error names the database that could not be read, not the report file passed in the call.
    EXPECT_EQ(reported, err(1, "fifo.xml"));
}

TEST_F(SensorDbQuery, TextsStayValidUntilTheNextParse)
{
    ASSERT_EQ(FerrolynDLL_sensorDB_parse("FX-31"), kOk);
    FerrolynDLLQueryValue name;
    // Keeps the returned pointer, not a copy of the text, across the queries that follow.
    ASSERT_EQ(FerrolynDLL_sensorDB_query(&name, 0, 0), kOk);
    // Every query looks the template up, which may add to the database.
    FerrolynDLLQueryValue other;
    for (uint32_t id = 0; id < 55; ++id)
        ASSERT_EQ(FerrolynDLL_sensorDB_query(&other, id, 0), kOk);
    EXPECT_STREQ(name.value.s, "FX-31");
}

// Needs no fixture, since the names are available without a parsed database. The ids around 54 and
// 55 check the seam between single values and arrays, and 99 is the first id without a name.
TEST(SensorParamNames, ByIdInBothRanges)
{
    EXPECT_STREQ(ferrolyn::sensorParamName(0), "name");
    EXPECT_STREQ(ferrolyn::sensorParamName(12), "ep0packetsize_hs");
    EXPECT_STREQ(ferrolyn::sensorParamName(54), "sensordbdate");
    EXPECT_STREQ(ferrolyn::sensorParamName(55), "lfgain_length");
    EXPECT_STREQ(ferrolyn::sensorParamName(56), "lfgain");
    EXPECT_STREQ(ferrolyn::sensorParamName(80), "cfg0if0ep1_hs");
    EXPECT_STREQ(ferrolyn::sensorParamName(92), "calfreqs");
    EXPECT_STREQ(ferrolyn::sensorParamName(97), "linlevels4test_length");
    EXPECT_STREQ(ferrolyn::sensorParamName(98), "linlevels4test");
    EXPECT_EQ(ferrolyn::sensorParamName(99), nullptr);
    EXPECT_EQ(ferrolyn::kSensorParamIdCount, 99u);
    EXPECT_EQ(ferrolyn::kUnindexedSensorParamIdCount, 55u);
}

} // namespace
