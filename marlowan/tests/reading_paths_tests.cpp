// The fast paths of the reader give the records of the plain reading: white
// space and comments wherever the skipper runs, members of a group in any
// order, sensors read straight into the list, and the list left as it was
// before a failed sensor.
#include "sensordb_test_support.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace marlowan_test;

namespace {

// The reference order of the members. Each row of the table below must hold the same values as
// this text, since the two records are compared as a whole.
const std::string kHardwareForward =
    "<hardware><connector>N</connector><imp>50</imp><paths>1</paths><fullscale>2.5</fullscale>"
    "<rfgain>1</rfgain><lfgain>1</lfgain><dgain>-1</dgain><rdiv>10</rdiv><diodes>1</diodes><hwfbits>0x1F</hwfbits><version>012345678</version>"
    "<attenuator>1234.5678.02</attenuator></hardware>";

// Comparing the JSON texts covers a whole record in one step, but a difference that the JSON
// doesn't show, such as digits beyond the printed precision, goes unnoticed. The list must not be
// empty, so callers first assert that the parse succeeded.
std::string jsonOf(const CSensorDB& db)
{
    std::ostringstream text;
    text << db.GetSensorDataVector().front();
    return text.str();
}

// The label names the row in failure messages through PrintTo; hardware is the complete element,
// tags included.
struct SpacingCase {
    const char* label;
    std::string hardware;
};

void PrintTo(const SpacingCase& c, std::ostream* os)
{
    *os << c.label;
}

class SameRecord : public ::testing::TestWithParam<SpacingCase> {};

// The unspaced text is parsed first as the reference, then the row's text with the same identity.
// Both checks of the code are ASSERTs because db is null after a failed parse and would be
// dereferenced in the last line.
TEST_P(SameRecord, AsWithoutSpacing)
{
    const ParseOutcome plain =
        parseText(document(sensorWith("<identity><name>A</name></identity>" + kHardwareForward)));
    ASSERT_EQ(plain.code, 0) << plain.diagnostics;
    const ParseOutcome other =
        parseText(document(sensorWith("<identity><name>A</name></identity>" + GetParam().hardware)));
    ASSERT_EQ(other.code, 0) << other.diagnostics;
    EXPECT_EQ(jsonOf(*other.db), jsonOf(*plain.db));
}

// The comment row holds the awkward forms: an empty comment, one holding just ">", one with "--"
// inside and one ending in an extra dash. Its commented-out imp of 1 must not replace the real 50.
// In the white-space row the literal is split after \xA0 because the hex escape would otherwise
// take in the digit 2 that follows.
INSTANTIATE_TEST_SUITE_P(
    Table, SameRecord,
    ::testing::Values(
        SpacingCase{"members reversed",
                    "<hardware><attenuator>1234.5678.02</attenuator><version>012345678</version>"
                    "<hwfbits>0x1F</hwfbits><diodes>1</diodes><rfgain>1</rfgain><lfgain>1</lfgain><dgain>-1</dgain><rdiv>10</rdiv>"
                    "<fullscale>2.5</fullscale><paths>1</paths><imp>50</imp>"
                    "<connector>N</connector></hardware>"},
        SpacingCase{"members shuffled with comments between",
                    "<hardware><!-- a --><paths>1</paths><!----><connector>N</connector>"
                    "<!-- <imp>1</imp> --><version>012345678</version><imp>50</imp>"
                    "<!-- -- --><attenuator>1234.5678.02</attenuator><diodes>1</diodes>"
                    "<!-->--><fullscale>2.5</fullscale><rfgain>1</rfgain><lfgain>1</lfgain><dgain>-1</dgain><rdiv>10</rdiv><hwfbits>0x1F</hwfbits>"
                    "<!-- x ---></hardware>"},
        SpacingCase{"every white-space byte, NBSP included",
                    "<hardware>\t<connector>\nN</connector>\v<imp>\f50</imp>\r<paths> 1</paths>"
                    "\xA0<fullscale>\xA0" "2.5</fullscale><rfgain>1</rfgain><lfgain>1</lfgain><dgain>-1</dgain><rdiv>10\xA0</rdiv> \t <diodes>1</diodes>"
                    "<hwfbits>0x1F</hwfbits><version>012345678</version>"
                    "<attenuator>1234.5678.02</attenuator>\xA0</hardware>"},
        SpacingCase{"comments with 8-bit bytes before values",
                    "<hardware><connector><!-- \xE9\xFF -->N</connector><imp><!--\x80-->50</imp>"
                    "<paths>1</paths><fullscale>2.5</fullscale><rfgain>1</rfgain><lfgain>1</lfgain><dgain>-1</dgain><rdiv>10</rdiv><diodes>1</diodes>"
                    "<hwfbits>0x1F</hwfbits><version>012345678</version>"
                    "<attenuator>1234.5678.02</attenuator></hardware>"}));

TEST(ReadingPaths, SectionsInAnyOrder)
{
    const std::string usb = "<usb><ddt>tmc</ddt><pid>7</pid></usb>";
    const std::string limits = "<limits><power>1 2</power><freq>3 4</freq></limits>";
    const std::string identity = "<identity><attribute>s</attribute><name>A</name></identity>";
    const ParseOutcome forward = parseText(document(sensorWith(identity + usb + limits)));
    // The same three sections in reverse order; the members inside each section keep their places.
    const ParseOutcome backward = parseText(document(sensorWith(limits + usb + identity)));
    ASSERT_EQ(forward.code, 0) << forward.diagnostics;
    ASSERT_EQ(backward.code, 0) << backward.diagnostics;
    EXPECT_EQ(jsonOf(*backward.db), jsonOf(*forward.db));
    // Equal JSON alone would also result if both parses lost the section, so one value is checked
    // directly.
    EXPECT_EQ(backward.db->GetSensorData().usb.pid, 7u);
}

TEST(ReadingPaths, TagsInCommentsAndTextsAreNoSensors)
{
    // A plain search for "<sensor>" finds 163 hits in this text: 3 in the leading comment and 4
    // for each of the 40 sensors, namely its own tag, two in the quoted property and one in the
    // trailing comment. Just 40 of them are records.
    std::string sensors = "<!-- <sensor><sensor><sensor> <sensorlist> -->\n";
    for (int i = 0; i < 40; ++i)
        sensors += sensorWith("<identity><name>S" + std::to_string(i) + "</name></identity>"
                              "<calibration><properties>p \"<sensor> <sensor>\"</properties>"
                              "</calibration><!--<sensor>-->");
    // Without a name all 40 sensors are kept; with "S39" only the last one is. The last list
    // element is S39 either way, so the checks below serve both runs.
    for (const char* name : {static_cast<const char*>(nullptr), "S39"}) {
        const ParseOutcome outcome = parseText(document(sensors), name);
        ASSERT_EQ(outcome.code, 0) << outcome.diagnostics;
        const std::vector<sensor_data_t>& list = outcome.db->GetSensorDataVector();
        ASSERT_EQ(list.size(), name ? 1u : 40u);
        EXPECT_EQ(list.back().identity.name, "S39");
        EXPECT_EQ(list.back().calibration.properties.size(), 1u);
    }
}

// A sensor that fails part-way leaves no half-read record behind, also when
// every sensor is kept and the list was reserved.
TEST(ReadingPaths, FailedSensorLeavesTheSensorsBefore)
{
    const std::string good = sensorWith("<identity><name>A</name></identity>")
                           + sensorWith("<identity><name>B</name></identity>");
    // The imp of C is no number, so the parse fails after the identity of C has already been read.
    // Two good sensors follow it in the file and must not appear in the list either.
    const std::string bad = sensorWith("<identity><name>C</name></identity><hardware><imp>x</imp></hardware>");
    TempFile file(document(good + bad + good));
    for (const char* name : {static_cast<const char*>(nullptr), "B"}) {
        // The constructor with a file name alone doesn't parse, so the object outlives the
        // exception from Parse and its list can be examined. A constructor that parses would leave
        // no object to look at.
        CSensorDB db(file.path().c_str());
        CapturedDebugOutput captured;
        try {
            db.Parse(name, nullptr, nullptr, false);
            FAIL();
        } catch (const FerrolynDLLError& e) {
            EXPECT_EQ(e.code, 502);
        }
        const std::vector<sensor_data_t>& list = db.GetSensorDataVector();
        // Without a filter A and B remain. With the name "B" only B does, and the broken sensor C
        // still fails the parse although the filter would not select it.
        ASSERT_EQ(list.size(), name ? 1u : 2u);
        EXPECT_EQ(list.back().identity.name, "B");
        // B has no hardware section, so imp must still be the default 50, untouched by the failed
        // section of C.
        EXPECT_EQ(list.back().hardware.imp, 50.0);
    }
}

// All sensors kept: the list is reserved once for every sensor tag, so it
// never grows to twice the room (and moves every record) at its end.
TEST(ReadingPaths, ReservedListHoldsEverySensorWithoutGrowing)
{
    for (int count : {1, 2, 3, 64}) {
        std::string sensors;
        for (int i = 0; i < count; ++i)
            sensors += sensorWith("<identity><name>S" + std::to_string(i) + "</name></identity>");
        const ParseOutcome outcome = parseText(document(sensors));
        ASSERT_EQ(outcome.code, 0) << outcome.diagnostics;
        const std::vector<sensor_data_t>& list = outcome.db->GetSensorDataVector();
        ASSERT_EQ(list.size(), static_cast<std::size_t>(count));
        // One spare record is tolerated: 64 sensors may have room for 65 at most.
        EXPECT_LE(list.capacity(), list.size() + 1) << count << " sensors";
    }
}

} // namespace
