// What a caller holds after a load: every road into the library, fed a
// buffer that a set with every record kind was stored in and then spoilt.
// Either the load fails and the set is as it was, or the set holds what the
// buffer holds; never success with less. Sets that earlier versions stored
// read back with their texts.
#include "buffer_test_support.h"
#include "fixtures.h"
#include "hostilexml.h"
#include "test_helpers.h"
#include "testdatadir.h"

#include "tavendra/ctavendra.h"
#include "tavendra/ctavendrautil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace {

// Stores a set through the library in the format named by the two version characters. The set
// defaults to the small fixture, so a V2 buffer needs its own set passed in, as V2 carries less.
std::string storedAs(char major, char minor, const CTavendra& s = makeSmallSet())
{
    std::string b;
    CTavendraUtil::StoreTVDToBuffer2(s, b, major, minor);
    return b;
}

// Takes the last section of the buffer, skips 8 bytes from its offset and reads up to the first
// NUL, so nothing stored behind the terminator gets into the text. The buffer must have at least
// one section.
std::string storedPropertiesText(const std::string& b)
{
    return std::string(b.c_str() + sectionsOf(b).back().offset + 8);
}

// Replaces the first occurrence of a piece of the properties text and has the buffer rebuilt
// around the result. When the piece is absent the test is marked as failed and the text goes back
// in unedited, so a case can't pass by spoiling nothing.
std::string withPropertiesEdit(const std::string& b, const std::string& from, const std::string& to)
{
    std::string text = storedPropertiesText(b);
    const std::size_t at = text.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return hostile::withV3PropertiesText(b, text);
}

// Writes the bytes to a new temporary file and returns its path; the caller has to delete it. The
// pattern is an array and not a pointer to a literal because mkstemp overwrites the X characters
// in place.
std::string fileHolding(const std::string& bytes)
{
    char pattern[] = "/tmp/tavendra_load_XXXXXX";
    const int fd = ::mkstemp(pattern);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(static_cast<ssize_t>(bytes.size()), ::write(fd, bytes.data(), bytes.size()));
    ::close(fd);
    return pattern;
}

// Reads a stored set from the test data directory in binary mode, so no byte is translated. A file
// that can't be opened gives an empty string, which the caller has to check.
std::string earlierStore(const char* name)
{
    std::ifstream in(std::string(kvntest::testDataDir()) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Refused means the load throws and the set stays as it was. WithoutProperties means the load
// succeeds, the properties are empty and the load warning mentions them.
enum class LoadOutcome { Refused, Whole, WithoutProperties };

} // namespace

// Runs each road against each kind, 8 by 15 or 120 loads, every one into a freshly marked set.
// What is checked afterwards depends on whether the load threw.
TEST(LoadRefusal, EveryRoadFailsWithTheSetKeptOrLoadsWhatTheBufferHolds)
{
    const std::string v30 = storedAs('3', '0');
    const std::string v31 = storedAs('3', '1');
    const std::string v2 = storedAs('2', 'x', makeV2Set());
    // The dither slope case below inserts an x behind exactly this markup, so the stored text has
    // to contain it.
    ASSERT_NE(std::string::npos, storedPropertiesText(v31).find("<dgain><ch0>"));
    struct Kind {
        const char* name;
        std::string buffer;
        LoadOutcome outcome;
        int32_t detectedCode;   // of the detecting loads, when refused
    };
    std::string wrongMagic = v30;
    // One flipped bit in the first byte is enough to spoil the magic.
    wrongMagic[0] ^= 0x20;
    std::string wrongChecksum = v31;
    wrongChecksum[40] ^= 0x01;
    std::string v2Checksum = v2;
    v2Checksum[v2Checksum.size() / 2] ^= 0x01;
    // The same damage has different outcomes by version: the text "x" makes a V3.1 load fail with
    // 107, while a V3.0 load succeeds without properties and leaves a warning.
    const Kind kinds[] = {
        {"V3.0 whole", v30, LoadOutcome::Whole, 0},
        {"V3.1 whole", v31, LoadOutcome::Whole, 0},
        {"V3.1 text not XML", hostile::withV3PropertiesText(v31, "x"), LoadOutcome::Refused, 107},
        {"V3.1 text with a NUL reference", withPropertiesEdit(v31, "</properties>", "<a>&#0;</a></properties>"), LoadOutcome::Refused, 107},
        {"V3.1 text nested too deep", withPropertiesEdit(v31, "</properties>", hostile::nested(30000) + "</properties>"),
         LoadOutcome::Refused, 107},
        {"V3.1 text in UTF-16", hostile::withV3PropertiesText(v31, hostile::utf16("<properties/>")), LoadOutcome::Refused, 107},
        {"V3.1 text with a stray byte", withPropertiesEdit(v31, "<sensor_id>", "<sensor_id>&"), LoadOutcome::Refused, 107},
        {"V3.1 text without properties", hostile::withV3PropertiesText(v31, "<other/>"), LoadOutcome::Refused, 113},
        {"V3.1 dither slope not a number", withPropertiesEdit(v31, "<dgain><ch0>", "<dgain><ch0>x"), LoadOutcome::Refused, 113},
        {"V3.1 checksum", wrongChecksum, LoadOutcome::Refused, 207},
        {"V3.1 cut", v31.substr(0, v31.size() / 2), LoadOutcome::Refused, 203},
        {"V3.0 magic", wrongMagic, LoadOutcome::Refused, 204},
        {"V3.0 text not XML", hostile::withV3PropertiesText(v30, "x"), LoadOutcome::WithoutProperties, 0},
        {"V3.0 text nested too deep", withPropertiesEdit(v30, "</properties>", hostile::nested(30000) + "</properties>"),
         LoadOutcome::WithoutProperties, 0},
        {"V2 checksum", v2Checksum, LoadOutcome::Refused, 207},
    };
    struct Road {
        const char* name;
        std::function<void(CTavendra&, const std::string&)> load;
        // True for the roads that work out the version themselves. Only their error code is
        // compared with the table; a parser for one fixed format may refuse another format's
        // buffer with a different code.
        bool detecting;
    };
    const Road roads[] = {
        {"LoadTVDFromBuffer2", [](CTavendra& s, const std::string& b) { CTavendraUtil::LoadTVDFromBuffer2(s, b); }, true},
        {"LoadTVDFromBuffer2 (pointer)",
         [](CTavendra& s, const std::string& b) {
             CTavendraUtil::LoadTVDFromBuffer2(s, b.data(), static_cast<unsigned>(b.size()));
         },
         true},
        {"LoadTVDFromFile2",
         [](CTavendra& s, const std::string& b) {
             const std::string path = fileHolding(b);
             // A refused load leaves the lambda by exception, so the file is deleted in a
             // destructor and not by a statement after the load.
             struct Remove {
                 std::string p;
                 ~Remove() { std::remove(p.c_str()); }
             } remove{path};
             CTavendraUtil::LoadTVDFromFile2(s, path.c_str());
         },
         true},
        {"LoadTVDFromBuffer", [](CTavendra& s, const std::string& b) { CTavendraUtil::LoadTVDFromBuffer(s, b, true, true); },
         false},
        {"LoadTVDFromFile",
         [](CTavendra& s, const std::string& b) {
             const std::string path = fileHolding(b);
             struct Remove {
                 std::string p;
                 ~Remove() { std::remove(p.c_str()); }
             } remove{path};
             CTavendraUtil::LoadTVDFromFile(s, path.c_str(), true, true);
         },
         false},
        {"ParseBuffer_3_1", [](CTavendra& s, const std::string& b) { s.ParseBuffer_3_1(b); }, false},
        {"ParseBuffer_3_0", [](CTavendra& s, const std::string& b) { s.ParseBuffer_3_0(b); }, false},
        {"ParseBuffer_2_x", [](CTavendra& s, const std::string& b) { s.ParseBuffer_2_x(b); }, false},
    };
    for (const Road& road : roads) {
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(road.name) + ", " + kind.name);
            // The name and the property are values no buffer holds. They show afterwards whether
            // the old set survived whole or was replaced whole.
            CTavendra s = makeSmallSet();
            s.SetSensorName("before");
            s.SetPropertyValue("kept", "yes");
            const std::string before = s.Visualize();
            const int32_t code = errorCode([&] { road.load(s, kind.buffer); });
            if (road.detecting) {
                EXPECT_EQ(kind.detectedCode, code);
            }
            // A properties text that does not read, or reads without the
            // set's records, is refused with its cause named.
            if (code == 107 || code == 113) {
                EXPECT_STRNE("", CTavendra::LastXmlRefusal());
            }
            // The kind's outcome is not consulted here, since a fixed-format parser may refuse
            // even a whole buffer of another version. What counts is that report, property and
            // warning show no trace of the attempt.
            if (code != 0) {
                EXPECT_EQ(before, s.Visualize());
                EXPECT_EQ("yes", s.GetPropertyValue("kept"));
                EXPECT_STREQ("", CTavendra::LastLoadWarning());
                continue;
            }
            // This holds for the roads that don't detect a version as well: success on a kind
            // marked Refused is an error whichever way the buffer came in.
            EXPECT_NE(LoadOutcome::Refused, kind.outcome);
            const bool fromV2 = std::string(kind.name).rfind("V2", 0) == 0;
            EXPECT_EQ(fromV2 ? makeV2Set().GetSensorName() : std::string("NRP-T1"), s.GetSensorName());
            // A load replaces the properties and does not merge them, so the earlier property must
            // now be reported as missing, with code 113.
            EXPECT_EQ(113, errorCode([&] { s.GetPropertyValue("kept"); }));
            if (kind.outcome == LoadOutcome::Whole) {
                if (!fromV2) {
                    EXPECT_EQ("Munich & co", s.GetPropertyValue("cal.site"));
                }
                EXPECT_STREQ("", CTavendra::LastLoadWarning());
            } else {
                EXPECT_TRUE(s.GetPropertiesFlattened().empty());
                EXPECT_NE(std::string::npos, std::string(CTavendra::LastLoadWarning()).find("properties"));
            }
        }
    }
}

// Loads stored files whose texts contain control characters, checks single fields against known
// values, then stores the set in the version the load reported and compares the second reading
// with the first.
TEST(LoadRefusal, SetsEarlierVersionsStoredWithControlCharactersReadBack)
{
    for (const char* file : {"earlier_v30_controls.bin", "earlier_v31_controls.bin"}) {
        SCOPED_TRACE(file);
        const std::string bytes = earlierStore(file);
        ASSERT_FALSE(bytes.empty());
        CTavendra s;
        const CTavendraUtil::Version v = CTavendraUtil::LoadTVDFromBuffer2(s, bytes);
        EXPECT_STREQ("", CTavendra::LastLoadWarning());
        EXPECT_EQ("NRP\x01T1", s.GetSensorName());
        // The literal is split because a hex escape takes every hex digit that follows: D would
        // become part of \x1f. The T in the name above is no hex digit, so that literal needs no
        // split.
        EXPECT_EQ("J.\x1f" "Doe", s.GetCalEng(&tavendra::kAbs));
        EXPECT_EQ("ATT\x02" "10", s.GetSPDMnemonic(0));
        EXPECT_EQ("bay\x01" "3", s.GetPropertyValue("cal.note"));
        EXPECT_EQ("Munich & co", s.GetPropertyValue("cal.site"));
        EXPECT_EQ(-536870912, s.GetMiscNum().a_dither);
        EXPECT_EQ(0.25, s.GetDitherParam(0));
        // Stored again in its own format it is the same set.
        std::string again;
        // The load returned the version it found as a pair of characters, and passing them on
        // keeps each file in its own format.
        CTavendraUtil::StoreTVDToBuffer2(s, again, v.first, v.second);
        CTavendra back;
        CTavendraUtil::LoadTVDFromBuffer2(back, again);
        EXPECT_EQ(s.Visualize(), back.Visualize());
        EXPECT_EQ(s.GetPropertiesFlattened(), back.GetPropertiesFlattened());
    }
}
