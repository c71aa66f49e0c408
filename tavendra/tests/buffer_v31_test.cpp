/*
 * Stores calibration sets as V3.1 buffers, loads them back and compares parameters, properties and
 * reports. Bad or unusual input is made from a formatted buffer by moving sections or replacing
 * the property text and then resealing it, so that the checksum matches and the parser has to
 * judge the change itself. Where a set must be refused, the output string, the report and a file
 * stored earlier are compared with their state before the call. Error codes go through
 * EXPECT_FERROLYN, where 0 stands for success. The two tests that write a file put the process id
 * in its name and remove it at the end.
 */
#include "buffer_test_support.h"
#include "fixtures.h"
#include "test_helpers.h"

#include "tavendra/ctavendrautil.h"

#include <cstdio>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

using namespace tavendra;

namespace {

std::string formatV31(const CTavendra& s)
{
    // The size of the string going in is the room the formatter has to write in, so it starts as 4
    // MiB of zeros and not empty.
    std::string b(0x400000, '\0');
    s.FormatBuffer_3_1(b);
    return b;
}

// Replaces the text of the last section (the properties) and reseals.
std::string withPropertyText(std::string b, const std::string& text)
{
    // The last section in link order must also be the last in the bytes, as in a freshly formatted
    // buffer, because everything behind its tag and next offset is cut away below.
    const Section props = sectionsOf(b).back();
    // Adds one to four zeros, never none, so the text is always terminated and fills whole 32-bit
    // words: 10 characters get 2 zeros and 8 characters get 4, both ending at 12 bytes.
    std::string padded = text + std::string(4 - text.size() % 4, '\0');
    // Replacing up to npos drops the old checksum along with the old text; the resize that follows
    // makes room for the new one.
    b.replace(props.offset + 8, std::string::npos, padded);
    b.resize(b.size() + 4);
    // The total length has to be in the header before resealing, since resealV3 reads it from
    // offset 16 to find where the checksum goes.
    putLE(b, 16, static_cast<uint32_t>(b.size()));
    resealV3(b);
    return b;
}

} // namespace

TEST(BufferV31, RoundTripKeepsIdentityParametersAndProperties)
{
    const CTavendra original = makeSmallSet();
    const std::string b = formatV31(original);
    EXPECT_EQ(0, b.compare(0, 16, "V&K_CALIB_DATA31"));
    std::vector<uint32_t> tags;
    for (const Section& sec : sectionsOf(b))
        tags.push_back(sec.tag);
    EXPECT_EQ((std::vector<uint32_t>{51, 60, 71, 81, 90, 130}), tags);
    CTavendra parsed;
    parsed.ParseBuffer_3_1(b);
    EXPECT_EQ(0u, parsed.Visualize().find("Source Calibration Data Set Version: 3.1\r\n\r\n"));
    EXPECT_EQ(reportBody(original), reportBody(parsed));
    EXPECT_EQ(original.GetPropertiesFlattened(), parsed.GetPropertiesFlattened());
    EXPECT_EQ(original.GetDiodeParam(1).c_j, parsed.GetDiodeParam(1).c_j);
    EXPECT_EQ(original.GetMiscNum().t_ref, parsed.GetMiscNum().t_ref);
    EXPECT_EQ(original.GetZeroDefault(0, 0), parsed.GetZeroDefault(0, 0));
    // Formatting the parsed set must give the same bytes again, which also catches differences
    // that the single getters above don't look at.
    EXPECT_EQ(formatV31(parsed), b);
    // Formatting leaves the set's own properties alone.
    EXPECT_EQ(2u, original.GetPropertiesFlattened().size());
}

TEST(BufferV31, SectionsAreFoundInAnyOrder)
{
    const CTavendra original = makeSmallSet();
    const std::string ordered = formatV31(original);
    // With six sections the placement is 0, 5, 4, 3, 2, 1, so after the first jump each link leads
    // to a lower offset. A reader that expects rising offsets would fail here.
    const std::string reordered = withSectionsPlaced(ordered, backwardPlacement(sectionsOf(ordered).size()));
    ASSERT_NE(ordered, reordered);
    CTavendra fromOrdered;
    fromOrdered.ParseBuffer_3_1(ordered);
    CTavendra fromReordered;
    fromReordered.ParseBuffer_3_1(reordered);
    EXPECT_EQ(reportBody(fromOrdered), reportBody(fromReordered));

    std::string looping = reordered;
    const std::vector<Section> secs = sectionsOf(reordered);
    // The last section's next offset was 0 and ended the walk. Pointing it at the second section
    // makes a cycle that never reaches an end, and the parser must answer with 201 instead of
    // walking on.
    putLE(looping, secs.back().offset + 4, secs[1].offset);
    resealV3(looping);
    CTavendra set;
    EXPECT_FERROLYN(201, set.ParseBuffer_3_1(looping));
}

TEST(BufferV31, UnsetMiscNumbersComeBackAsZero)
{
    CTavendra s = makeSmallSet();
    // NaN and the -1 for a_dither mark values that aren't set. The format accepts them, unlike an
    // infinity in the same struct, but the mark is lost: they load as 0.
    s.SetMiscNum(MiscNum{-1, NAN, NAN, NAN, NAN});
    CTavendra parsed;
    parsed.ParseBuffer_3_1(formatV31(s));
    EXPECT_EQ(0, parsed.GetMiscNum().a_dither);
    EXPECT_EQ(0.0f, parsed.GetMiscNum().t_ref);
    EXPECT_EQ(0.0f, parsed.GetMiscNum().p_max);
}

TEST(BufferV31, NodeReadingRules)
{
    CTavendra s;
    s.SetChannelNumber(2);
    s.SetAbsoCalPointNumber(1, 0);
    s.SetAbsoFreq(0, 1e9);
    s.SetReflCalPointNumber(1, 0);
    s.SetSParaDeviceNumber(1);
    const std::string base = formatV31(s);
    const std::string decl = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
    // A null check goes with the cases that must fail. In the first case cm 0.5 and dm 0.25 give
    // the pair 0.5 - 0.25 and 0.5 + 0.25; cfg2 stands where cfg1 would be expected, so one
    // configuration is counted. Out of order channels differ by node: for the diodes ch0 is still
    // found behind ch1, and only ch1 reads as 0, while for the model ch0 stays 0 too, though a_lin
    // after it is read. Text that is no number gives 0 in c_j but error 113 in dgain.
    struct Case { const char* what; std::string props; void (*check)(const CTavendra&); int32_t code; } cases[] = {
        {"cfg2 at position 1 does not count",
         "<properties><zero_offset><cfg0><ch0><cm>0.5</cm><dm>0.25</dm></ch0></cfg0><cfg2/></zero_offset></properties>",
         [](const CTavendra& p) {
             EXPECT_EQ(1, p.GetZeroDefaultConfigNumber());
             EXPECT_EQ(CTavendra::ValuePair(0.25, 0.75), p.GetZeroDefault(0, 0));
             EXPECT_EQ(CTavendra::ValuePair(0, 0), p.GetZeroDefault(0, 1));
         }, 0},
        {"diode ch1 then ch0",
         "<properties><diode_par><ch1><n_ref>2</n_ref></ch1><ch0><n_ref>1</n_ref><c_j>x</c_j></ch0></diode_par></properties>",
         [](const CTavendra& p) {
             EXPECT_EQ(1.0f, p.GetDiodeParam(0).n_ref);
             EXPECT_EQ(0.0f, p.GetDiodeParam(0).c_j);
             EXPECT_EQ(0.0f, p.GetDiodeParam(1).n_ref);
         }, 0},
        {"model ch1 then ch0 fills nothing",
         "<properties><model_par><ch1><c_a>2</c_a></ch1><ch0><c_a>1</c_a></ch0><a_lin>3</a_lin></model_par></properties>",
         [](const CTavendra& p) {
             EXPECT_EQ(0.0f, p.GetPerChannelModelParam(0).c_a);
             EXPECT_EQ(3.0f, p.GetGlobalModelParam().a_lin);
         }, 0},
        {"dither that is not a number", "<properties><dgain><ch0>abc</ch0></dgain></properties>", nullptr, 113},
        {"no properties element", "<other/>", nullptr, 113},
        {"user property survives, nodes are removed",
         "<properties><user>1</user><noise><voltage>2</voltage></noise><f_ref>5</f_ref></properties>",
         [](const CTavendra& p) {
             EXPECT_EQ((CTavendra::PropertyList{{"user", "1"}}), p.GetPropertiesFlattened());
             EXPECT_EQ(2.0f, p.GetNoise().voltage);
             EXPECT_EQ(5.0f, p.GetMiscNum().f_ref);
         }, 0},
    };
    for (const Case& c : cases) {
        // A new set for each case, so that a value left by one case can't satisfy the checks of
        // the next.
        CTavendra parsed;
        EXPECT_FERROLYN(c.code, parsed.ParseBuffer_3_1(withPropertyText(base, decl + c.props))) << c.what;
        if (c.check)
            c.check(parsed);
    }
}

TEST(BufferV31, HeaderAndVersionErrors)
{
    const std::string b = formatV31(makeSmallSet());
    CTavendra s;
    s.SetSensorName("keep");
    // The 236 bytes put in front move the V3.1 signature away from offset 0, and the parser
    // doesn't search for it.
    EXPECT_FERROLYN(204, s.ParseBuffer_3_1(std::string("fuhdr_01") + std::string(228, 'z') + b));
    EXPECT_FERROLYN(206, s.ParseBuffer_3_0(b));
    std::string v30(0x400000, '\0');
    makeSmallSet().FormatBuffer_3_0(v30);
    EXPECT_FERROLYN(206, s.ParseBuffer_3_1(v30));
    // The same set went through all the refused parses above, so the name shows that a failed
    // parse leaves its target as it was.
    EXPECT_EQ("keep", s.GetSensorName());
    std::string onlySPara(0x400000, '\0');
    CTavendra().FormatBuffer_3_1(onlySPara);
    s.ParseBuffer_3_1(onlySPara);
    EXPECT_EQ(0, s.GetChannelNumber());
}

TEST(BufferV31, KeysThatAreNoXmlNamesAreRefused)
{
    // The setter refuses what the stores would, so no such key reaches a
    // buffer and the set still stores as it did.
    for (const char* key : {"a..b", "a b", "1abc"}) {
        CTavendra s = makeSmallSet();
        // Taken before the refused call as the reference: a key that had slipped into the set
        // would change the property section and with it these bytes.
        std::string before(0x400000, '\0');
        s.FormatBuffer_3_1(before);
        EXPECT_FERROLYN(213, s.SetPropertyValue(key, "v")) << key;
        std::string b(0x400000, '\0');
        EXPECT_NO_THROW(s.FormatBuffer_3_1(b)) << key;
        EXPECT_EQ(before, b) << key;
        EXPECT_NO_THROW(s.FormatBuffer_3_0(b)) << key;
    }
}

TEST(BufferV31, PropertiesMustReadBackUnchanged)
{
    CTavendra s = makeSmallSet();
    s.SetPropertyValue("cal", "B");   // a value beside children
    // Blanks at both ends and the tab must survive, so a reader that trims or collapses white
    // space in the property text would fail here.
    s.SetPropertyValue("text", " spaced \t value ");
    CTavendra parsed;
    parsed.ParseBuffer_3_1([&] {
        std::string b(0x400000, '\0');
        s.FormatBuffer_3_1(b);
        return b;
    }());
    EXPECT_EQ(s.GetPropertiesFlattened(), parsed.GetPropertiesFlattened());

    CTavendra withNul = makeSmallSet();
    // The explicit length 3 keeps the NUL inside the string; built from the literal alone it would
    // end after "a".
    EXPECT_FERROLYN(213, withNul.SetPropertyValue("x", std::string("a\0b", 3)));
    EXPECT_FERROLYN(113, withNul.GetPropertyValue("x"));
    std::string b(0x400000, '\0');
    EXPECT_NO_THROW(withNul.FormatBuffer_3_1(b));
    EXPECT_NO_THROW(withNul.FormatBuffer_3_0(b));
}

namespace {

// The names under "properties" that V3.1 keeps its own records in.
const char* const kRecordNames[] = {"sensor_id", "cal_info", "zero_offset", "diode_par", "model_par", "a_dither",
                                    "f_ref",     "t_ref",    "p_min",       "p_max",     "noise",     "dgain"};

// Compares the whole name, so callers pass just the part before the first dot: "noise" matches,
// "site.noise" doesn't.
bool isRecordName(const std::string& name)
{
    for (const char* record : kRecordNames)
        if (name == record)
            return true;
    return false;
}

} // namespace

TEST(BufferV31, PropertyNamedLikeARecordIsRefusedBeforeAnyByte)
{
    // Each would be merged with its record and lost on loading, or make the
    // buffer unreadable ("dgain.ch0"); the name below the top level is free.
    std::vector<std::string> names;
    for (const char* record : kRecordNames) {
        names.push_back(record);
        names.push_back(std::string(record) + ".source");
    }
    names.insert(names.end(), {"sensor_id.batch", "dgain.ch0", "noise.voltage", "cal_info.abs.lab"});
    const std::string file =
        (std::filesystem::temp_directory_path() / ("tavendra_v31_" + std::to_string(::getpid()) + ".tvd")).string();
    CTavendra stored = makeSmallSet();
    // A valid file is stored first, so that the refused stores below have contents they could
    // damage.
    CTavendraUtil::StoreTVDToFile2(stored, file.c_str(), '3', '1');
    const std::string fileBefore = readTextFile(file);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        CTavendra s = makeSmallSet();
        // The setter takes these names, because V3.0 and V4.0 can store them; the refusal comes
        // only when the set is formatted as V3.1.
        s.SetPropertyValue(name, "v");
        const std::string report = s.Visualize();
        const CTavendra::PropertyList properties = s.GetPropertiesFlattened();
        // Filled with 0x5A and not with zeros, so that even a written zero byte would show.
        std::string b(0x1000, '\x5A');
        EXPECT_FERROLYN(213, s.FormatBuffer_3_1(b));
        EXPECT_TRUE(b == std::string(0x1000, '\x5A')) << "bytes were written";
        EXPECT_EQ(report, s.Visualize());
        EXPECT_EQ(properties, s.GetPropertiesFlattened());
        EXPECT_FERROLYN(213, CTavendraUtil::StoreTVDToFile2(s, file.c_str(), '3', '1'));
        EXPECT_EQ(fileBefore, readTextFile(file));
        // V3.0 keeps the properties apart from its records; V4 as well.
        std::string v30(0x10000, '\0');
        EXPECT_FERROLYN(0, s.FormatBuffer_3_0(v30));
        CTavendra parsed;
        parsed.ParseBuffer_3_0(v30);
        EXPECT_EQ(properties, parsed.GetPropertiesFlattened());
        std::string v4(0x10000, '\0');
        EXPECT_FERROLYN(0, s.FormatBuffer_4_0(v4));
    }
    std::remove(file.c_str());
    // Below the top level the names are the user's.
    CTavendra s = makeSmallSet();
    s.SetPropertyValue("site.noise", "low");
    s.SetPropertyValue("site.t_ref.unit", "K");
    CTavendra parsed;
    parsed.ParseBuffer_3_1(formatV31(s));
    EXPECT_EQ(s.GetPropertiesFlattened(), parsed.GetPropertiesFlattened());
}

TEST(BufferV31, EveryStoredBufferLoadsBackWithItsPropertiesAndRecords)
{
    // Random property names, some built from record and node names, on sets
    // with each kind of record present or absent: a buffer that is stored at
    // all must load back to the same set.
    std::mt19937 random(20261213);
    // The first twelve of these, up to "dgain", are record names that collide at the top level;
    // the other eight are names from inside the records or plain words, which are allowed there.
    const std::vector<std::string> pieces = {"sensor_id", "cal_info", "zero_offset", "diode_par", "model_par",
                                             "a_dither",  "f_ref",    "t_ref",       "p_min",     "p_max",
                                             "noise",     "dgain",    "name",        "abs",       "ch0",
                                             "cfg0",      "voltage",  "properties",  "lab",       "date"};
    // Gives 0 to n - 1, so n must be above 0. The generator has a fixed seed, so a failing round
    // comes back on the next run.
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const auto word = [&] {
        if (pick(2) == 0)
            return pieces[static_cast<std::size_t>(pick(static_cast<int>(pieces.size())))];
        // Starts with a letter from a to w, as a digit would be refused by the setter and names
        // beginning with "xml" are reserved in XML. Up to six more characters follow.
        std::string w(1, static_cast<char>('a' + pick(23)));
        for (int i = pick(7); i > 0; --i)
            w += "abcdefghijklmnopqrstuvwxyz_0123456789"[pick(37)];
        return w;
    };
    // A property collides with a chance of about 0.3: half the words come from the list, and 12 of
    // its 20 are record names. With zero to three properties a round, roughly 73 of 200 rounds
    // should be refused and 127 stored, well above the floor of 40 checked at the end.
    int stored = 0;
    int refused = 0;
    for (int round = 0; round < 200; ++round) {
        CTavendra s = makeSmallSet();
        if (pick(2))
            s.SetZeroDefaultConfigNumber(pick(3));
        if (pick(2))
            s.SetNoise(Noise{NAN, NAN});
        if (pick(2))
            s.SetChannelDependentDitherImplemented(false);
        if (pick(2))
            s.SetSerialNumber("");
        if (pick(2))
            s.SetCalLab(&kAbs, "");
        if (pick(2))
            s.DeleteProperties();
        bool collides = false;
        for (int p = pick(4); p > 0; --p) {
            std::string name = word();
            // Checked before the deeper parts are appended, since only the top-level name matters:
            // "noise.lab" collides and "lab.noise" doesn't. One such property is enough to have
            // the whole set refused.
            collides = collides || isRecordName(name);
            for (int depth = pick(3); depth > 0; --depth)
                name += "." + word();
            s.SetPropertyValue(name, "v" + std::to_string(pick(1000)));
        }
        SCOPED_TRACE(::testing::PrintToString(s.GetPropertiesFlattened()));
        // Room enough for these small sets; the 4 MiB of a sensor buffer
        // would only slow the rounds down.
        std::string b(0x10000, '\0');
        if (collides) {
            EXPECT_FERROLYN(213, s.FormatBuffer_3_1(b));
            EXPECT_TRUE(b == std::string(0x10000, '\0')) << "bytes were written";
            ++refused;
            continue;
        }
        // ASSERT rather than EXPECT, because parsing and comparing a buffer that was never written
        // would only add misleading failures.
        ASSERT_EQ(0, errorCode([&] { s.FormatBuffer_3_1(b); }));
        CTavendra parsed;
        ASSERT_EQ(0, errorCode([&] { parsed.ParseBuffer_3_1(b); }));
        EXPECT_EQ(s.GetPropertiesFlattened(), parsed.GetPropertiesFlattened());
        EXPECT_EQ(reportBody(s), reportBody(parsed));
        std::string again(b.size(), '\0');
        parsed.FormatBuffer_3_1(again);
        EXPECT_EQ(again, b);
        ++stored;
    }
    // Both ways were taken often.
    EXPECT_GT(stored, 40);
    EXPECT_GT(refused, 40);
}

// The reader takes only finite number texts: a value it would refuse or
// read as 0 is refused at the store, before the buffer or a file changes.
TEST(BufferV31, NumbersThatAreNotFiniteAreRefused)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Holds std::function and not a plain function pointer, since several of the lambdas capture
    // inf or nan.
    struct Case {
        const char* what;
        std::function<void(CTavendra&)> edit;
    };
    // The setters accept all these values, and the check comes at formatting. Misc and noise are
    // tried with infinities only, because NaN there means unset and is stored. In the last case
    // both values are finite, but their sum 2e308 is beyond the largest double, about 1.8e308, so
    // the mean to be written becomes infinite.
    const std::vector<Case> cases = {
        {"NaN dither slope", [](CTavendra& s) { s.SetDitherParam(0, NAN); }},
        {"infinite dither slope", [](CTavendra& s) { s.SetDitherParam(1, -INFINITY); }},
        {"infinite diode r_null", [&](CTavendra& s) { s.SetDiodeParam(0, DiodeParam{inf, 5, 1, 1, 1, 1, 1, 1}); }},
        {"infinite model c_a", [&](CTavendra& s) { s.SetPerChannelModelParam(1, PerChannelModelParam{inf, 1, 1, 1, 1}); }},
        {"NaN model c_c", [&](CTavendra& s) { s.SetPerChannelModelParam(0, PerChannelModelParam{1, 1, nan, 1, 1}); }},
        {"infinite global model", [&](CTavendra& s) { s.SetGlobalModelParam(GlobalModelParam{1, -inf, 1}); }},
        {"infinite misc t_ref", [&](CTavendra& s) { s.SetMiscNum(MiscNum{1, inf, 1e9f, 1e-10f, 0.1f}); }},
        {"infinite misc p_max", [&](CTavendra& s) { s.SetMiscNum(MiscNum{1, 296, 1e9f, 1e-10f, -inf}); }},
        {"infinite noise voltage", [&](CTavendra& s) { s.SetNoise(Noise{inf, 1000}); }},
        {"infinite zero default", [](CTavendra& s) { s.SetZeroDefault(0, 1, {0.0, INFINITY}); }},
        {"NaN zero default", [](CTavendra& s) { s.SetZeroDefault(0, 0, {NAN, 0.0}); }},
        {"zero default whose mean overflows", [](CTavendra& s) { s.SetZeroDefault(0, 0, {1e308, 1e308}); }},
    };
    const std::string file =
        (std::filesystem::temp_directory_path() / ("tavendra_v31_finite_" + std::to_string(::getpid()) + ".tvd"))
            .string();
    CTavendra stored = makeSmallSet();
    CTavendraUtil::StoreTVDToFile2(stored, file.c_str(), '3', '1');
    const std::string fileBefore = readTextFile(file);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTavendra s = makeSmallSet();
        c.edit(s);
        const std::string report = s.Visualize();
        std::string b(0x1000, '\x5A');
        EXPECT_FERROLYN(212, s.FormatBuffer_3_1(b));
        EXPECT_TRUE(b == std::string(0x1000, '\x5A')) << "bytes were written";
        EXPECT_EQ(report, s.Visualize());
        EXPECT_FERROLYN(212, CTavendraUtil::StoreTVDToFile2(s, file.c_str(), '3', '1'));
        EXPECT_EQ(fileBefore, readTextFile(file));
    }
    std::remove(file.c_str());
    // Finite extremes and a negative zero read back as they were.
    CTavendra s = makeSmallSet();
    s.SetDitherParam(0, -0.0);
    // The largest float and the smallest positive one need enough digits and exponent range in the
    // text, or they would come back as infinity, as 0 or as a neighbouring value.
    s.SetMiscNum(MiscNum{1, std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(), -0.0f, 1});
    CTavendra parsed;
    parsed.ParseBuffer_3_1(formatV31(s));
    EXPECT_EQ(reportBody(s), reportBody(parsed));
    // The sign bit is tested directly because -0.0 == 0.0 holds, so an ordinary comparison would
    // miss a lost sign.
    EXPECT_TRUE(std::signbit(parsed.GetDitherParam(0)));
    EXPECT_TRUE(std::signbit(parsed.GetMiscNum().p_min));
}
