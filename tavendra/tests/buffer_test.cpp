/*
 * Tests the V3.0 and V2 binary formats by formatting a set, changing bytes of the result and
 * parsing it again. A V3.0 buffer is a chain of sections, each with a tag and the offset of the
 * next; a V2 buffer has a fixed header up to byte 184. Tests that aim past the checksum reseal the
 * buffer after the change, otherwise the parser would stop at 207 first. Many cases also check
 * that a refused parse leaves the old set in place. The last test hands the bytes to a Python
 * script.
 */
#include "buffer_test_support.h"
#include "fixtures.h"
#include "test_helpers.h"
#include "testdatadir.h"

#include "tavendra/ctavendrautil.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>

using namespace tavendra;

namespace {

// The string is cut to the bytes written; RoundTripIsExact compares its size with the length word
// at offset 16.
std::string formatV30(const CTavendra& s)
{
    std::string b(0x400000, '\0');
    s.FormatBuffer_3_0(b);
    return b;
}

std::string formatV2(const CTavendra& s)
{
    std::string b(0x20000, '\0');
    s.FormatBuffer_2_x(b);
    return b;
}

std::string tempDir()
{
    char pattern[] = "/tmp/tavendra_test_XXXXXX";
    const char* d = mkdtemp(pattern);
    return d ? d : "";
}

void writeFile(const std::string& path, const std::string& data)
{
    std::ofstream(path, std::ios::binary) << data;
}

} // namespace

// ------------------------------------------------------------------ V3.0

TEST(BufferV30, RoundTripIsExact)
{
    const CTavendra original = makeSmallSet();
    const std::string b = formatV30(original);
    EXPECT_EQ(0, b.compare(0, 16, "V&K_CALIB_DATA30"));
    EXPECT_EQ(b.size(), getLE(b, 16));
    CTavendra parsed;
    parsed.ParseBuffer_3_0(b);
    EXPECT_EQ(0u, parsed.Visualize().find("Source Calibration Data Set Version: 3.0\r\n\r\n"));
    EXPECT_EQ(reportBody(original), reportBody(parsed));
    EXPECT_EQ("A1", parsed.GetAttribute());
    EXPECT_EQ("I-7", parsed.GetSerialNumberInternal());
    EXPECT_EQ("Munich & co", parsed.GetPropertyValue("cal.site"));
    EXPECT_EQ(formatV30(parsed), b);
}

// Sections without content are left out: a fresh set writes tags 0, 10 and 90, a certificate
// number adds 11 and a property 130. The target has three channels before the parse and none
// after, as a parse replaces the set's content instead of merging into it.
TEST(BufferV30, EmptySetWritesIdentityCalInfoAndSParaOnly)
{
    CTavendra s;
    std::vector<uint32_t> tags;
    for (const Section& sec : sectionsOf(formatV30(s)))
        tags.push_back(sec.tag);
    EXPECT_EQ((std::vector<uint32_t>{0, 10, 90}), tags);
    s.SetCertificateNo("C");
    s.SetPropertyValue("p", "1");
    tags.clear();
    const std::string b = formatV30(s);
    for (const Section& sec : sectionsOf(b))
        tags.push_back(sec.tag);
    EXPECT_EQ((std::vector<uint32_t>{0, 10, 11, 90, 130}), tags);
    CTavendra parsed;
    parsed.SetChannelNumber(3);
    parsed.ParseBuffer_3_0(b);
    EXPECT_EQ(0, parsed.GetChannelNumber());
    EXPECT_EQ(0, parsed.GetAbsoFreqNumber());
    EXPECT_EQ("C", parsed.GetCertificateNo());
    EXPECT_EQ("1", parsed.GetPropertyValue("p"));
}

// Setting the temperature offset at all is refused, even to 0, since unset means NaN. In the pair
// 2.5 and 1e40 both numbers are out of range, and 214 for the second wins over 212 for the first.
TEST(BufferV30, FormatterErrors)
{
    struct Case { const char* what; void (*edit)(CTavendra&); int32_t code; } cases[] = {
        {"temperature offset set", [](CTavendra& s) { s.SetTempOffset(0.0f); }, 213},
        {"absolute level axis", [](CTavendra& s) { s.SetAbsoCalPointNumber(2, 1); }, 213},
        {"no absolute frequencies", [](CTavendra& s) { s.SetAbsoCalPointNumber(0, 0); }, 208},
        {"no reflection frequencies", [](CTavendra& s) { s.SetReflCalPointNumber(0, 0); }, 209},
        {"device without frequencies", [](CTavendra& s) { s.SetSParaFreqNumber(1, 0); }, 210},
        {"unsorted device", [](CTavendra& s) { s.SetSParaFreq(0, 0, 3e9); }, 109},
        {"fixed out of range", [](CTavendra& s) { s.SetAbsoCF(0, 0, 0, {2.5, 0.0}); }, 212},
        {"float out of range", [](CTavendra& s) { s.SetSParaMaxPower(0, 1e40); }, 214},
        {"both out of range: element 1 first", [](CTavendra& s) { s.SetAbsoCF(0, 0, 0, {2.5, 1e40}); }, 214},
    };
    for (const Case& c : cases) {
        CTavendra s = makeSmallSet();
        c.edit(s);
        std::string b(0x400000, 'x');
        EXPECT_FERROLYN(c.code, s.FormatBuffer_3_0(b)) << c.what;
        EXPECT_EQ(0x400000u, b.size()) << c.what;
    }
    // With both clip switches on, the same pair is stored as the largest fixed-point and the
    // largest float value instead of being refused.
    CTavendra clipped = makeSmallSet();
    clipped.SetAbsoCF(0, 0, 0, {2.5, 1e40});
    clipped.SetClipInsteadOfFailForFixedPointConversions(true);
    clipped.SetClipInsteadOfFailForFloatingPointConversions(true);
    CTavendra back;
    back.ParseBuffer_3_0(formatV30(clipped));
    EXPECT_EQ(CTavendra::ConvertFromFixedPoint(INT32_MAX), back.GetAbsoCF(0, 0, 0).first);
    EXPECT_EQ(double(std::numeric_limits<float>::max()), back.GetAbsoCF(0, 0, 0).second);
}

// The limit is exact: one byte less than the full size gives 202, the full size passes. Ten bytes
// do not even hold the 16-byte magic.
TEST(BufferV30, CapacityLimits)
{
    const CTavendra s = makeSmallSet();
    const std::string full = formatV30(s);
    std::vector<char> out(full.size());
    EXPECT_FERROLYN(202, s.FormatBuffer_3_0(out.data(), static_cast<unsigned>(full.size() - 1)));
    EXPECT_FERROLYN(202, s.FormatBuffer_3_0(out.data(), 10));
    EXPECT_EQ(full.size(), s.FormatBuffer_3_0(out.data(), static_cast<unsigned>(full.size())));
    EXPECT_EQ(full, std::string(out.begin(), out.end()));
    std::string empty;
    EXPECT_FERROLYN(202, s.FormatBuffer_3_0(empty));
}

TEST(BufferV30, FieldsSplitAndDefaults)
{
    CTavendra s;
    std::string b = formatV30(s);
    // Rewrite the identity section by hand: stock "123 >>A1<<X", serial "9 <<x>>".
    CTavendra marked;
    // On parsing, the stock number splits at the marks into 123 and the attribute A1, and the X
    // behind them is dropped. The serial number has the marks the other way round, so it stays
    // whole and gives no internal number.
    marked.SetStockNumber("123 >>A1<<X");
    marked.SetSerialNumber("9 <<x>>");
    CTavendra parsed;
    parsed.ParseBuffer_3_0(formatV30(marked));
    EXPECT_EQ("123", parsed.GetStockNumber());
    EXPECT_EQ("A1", parsed.GetAttribute());
    EXPECT_EQ("9 <<x>>", parsed.GetSerialNumber());
    EXPECT_EQ("", parsed.GetSerialNumberInternal());
    // Without misc and noise sections the records keep their defaults.
    EXPECT_EQ(-1, parsed.GetMiscNum().a_dither);
    EXPECT_TRUE(std::isnan(parsed.GetMiscNum().t_ref));
    EXPECT_TRUE(std::isnan(parsed.GetNoise().f_c));
}

TEST(BufferV30, ShortDitherSectionFillsMinusOne)
{
    CTavendra s = makeSmallSet();
    std::string b = formatV30(s);
    // Shrink the dither section's count from 2 to 1 (the chain keeps its offsets).
    for (const Section& sec : sectionsOf(b))
        if (sec.tag == 110)
            putLE(b, sec.offset + 8, 1);
    // Without a new checksum the changed count would be refused with 207 before the section is
    // read.
    resealV3(b);
    CTavendra parsed;
    parsed.ParseBuffer_3_0(b);
    EXPECT_EQ(0.25, parsed.GetDitherParam(0));
    // The missing entry is filled with the raw value -1, which is -1 / 2^30 =
    // -9.313225746154785e-10 in fixed point.
    EXPECT_EQ(-9.313225746154785e-10, parsed.GetDitherParam(1));
}

// The walk must cope with three things: an unknown tag is passed over while the other sections
// still load, a next word of 0 ends the chain after the first section, and a prefix of 8 + 228 =
// 236 bytes before the magic is skipped.
TEST(BufferV30, WalkSkipsUnknownAndHandlesPrefix)
{
    const CTavendra s = makeSmallSet();
    std::string b = formatV30(s);
    std::vector<Section> secs = sectionsOf(b);
    putLE(b, secs[1].offset, 5);   // calibration info becomes an unknown section
    resealV3(b);
    CTavendra parsed;
    parsed.ParseBuffer_3_0(b);
    EXPECT_EQ("", parsed.GetCalLab(&kAbs));
    EXPECT_EQ("NRP-T1", parsed.GetSensorName());

    std::string early = formatV30(s);
    putLE(early, secs[0].offset + 4, 0);   // chain ends after the first section
    putLE(early, secs[0].offset, 7);
    resealV3(early);
    CTavendra empty;
    empty.ParseBuffer_3_0(early);
    EXPECT_EQ(0, empty.GetChannelNumber());
    EXPECT_EQ(0u, empty.Visualize().find("Source Calibration Data Set Version: 3.0"));

    std::string prefixed = std::string("fuhdr_01") + std::string(228, 'z') + formatV30(s);
    CTavendra p;
    p.ParseBuffer_3_0(prefixed);
    EXPECT_EQ(reportBody(s), reportBody(p));
}

TEST(BufferV30, PropertyTextThatIsNotXmlIsIgnored)
{
    CTavendra s;
    s.SetPropertyValue("a", "b");
    std::string b = formatV30(s);
    const Section props = sectionsOf(b).back();
    ASSERT_EQ(130u, props.tag);
    // Replace the text by "x" and move the trailer up.
    b.replace(props.offset + 8, std::string::npos, std::string("x\0\0\0", 4));
    // Room for the four-byte trailer, which resealV3 fills in once the length word at 16 is
    // brought up to date.
    b.resize(b.size() + 4);
    putLE(b, 16, static_cast<uint32_t>(b.size()));
    resealV3(b);
    CTavendra parsed;
    // The old property must go although the new text cannot be read: the parse succeeds and leaves
    // no properties.
    parsed.SetPropertyValue("old", "1");
    parsed.ParseBuffer_3_0(b);
    EXPECT_TRUE(parsed.GetPropertiesFlattened().empty());
    EXPECT_EQ("", parsed.GetPropertyValue(""));
}

// The cases pin the order of the checks. The buffer with a length beyond its size is not resealed,
// yet gives 203 and not 207, so the length is tested before the checksum. The prefixed case has
// 236 + 31 = 267 bytes, but what counts is the 31 left after the prefix. Code 0 marks a buffer
// that must load: bytes after the stated length are ignored.
TEST(BufferV30, HeaderErrorsLeaveSetUntouched)
{
    const std::string good = formatV30(makeSmallSet());
    std::string v31 = good;
    v31[15] = '1';
    std::string v2 = formatV2(makeV2Set());
    std::string flipped = good;
    flipped[good.size() / 2] ^= 0x10;
    std::string longer = good;
    putLE(longer, 16, static_cast<uint32_t>(good.size() + 4));
    std::string extra = good + std::string(8, 'q');
    std::string prefixedShort = std::string("fuhdr_01") + std::string(228, 'z') + good.substr(0, 31);
    struct Case { const char* what; std::string buffer; int32_t code; } cases[] = {
        {"31 bytes", good.substr(0, 31), 203},
        {"bad magic", "X" + good.substr(1), 204},
        {"V2 buffer", v2, 205},
        {"V3.1 buffer", v31, 206},
        {"flipped data byte", flipped, 207},
        {"length beyond size", longer, 203},
        {"prefix then too short", prefixedShort, 203},
        {"bytes beyond the length", extra, 0},
    };
    for (const Case& c : cases) {
        CTavendra s;
        s.SetSensorName("keep");
        EXPECT_FERROLYN(c.code, s.ParseBuffer_3_0(c.buffer)) << c.what;
        if (c.code) {
            EXPECT_EQ("keep", s.GetSensorName()) << c.what;
        }
    }
    CTavendra s;
    EXPECT_FERROLYN(203, s.ParseBuffer_3_0(nullptr, 0));
}

TEST(BufferV30, EveryByteIsCoveredByTheChecksum)
{
    const std::string good = formatV30(CTavendra());
    // Starts after the 16 magic bytes, which have codes of their own. The length word comes first:
    // the fresh set has 144 bytes, and flipping the lowest bit says 145, more than there is, hence
    // 203 beside 207.
    for (size_t i = 16; i < good.size(); ++i) {
        std::string b = good;
        b[i] ^= 0x01;
        CTavendra s;
        const int32_t code = errorCode([&] { s.ParseBuffer_3_0(b); });
        EXPECT_TRUE(code == 207 || code == 203) << i << " " << code;
    }
}

// Counts and next words set to hostile values, the checksum made right
// again: every parse must end in an error, never read outside the buffer nor
// allocate without bound.
TEST(BufferV30, MutatedCountsAndChainsFailCleanly)
{
    const std::string good = formatV30(makeSmallSet());
    // Payload word positions that hold counts, per section tag.
    const std::map<uint32_t, std::vector<uint32_t>> countWords = {
        {20, {0, 1}}, {30, {0}}, {120, {0}}, {110, {0}}, {50, {0, 1}}, {60, {0, 1}},
        {70, {0, 1, 2, 3}}, {80, {1, 2, 3}}, {90, {1}}};
    // Chosen to upset sign and multiplication: 0xFFFFFFFF is -1 as a signed count, and 0x40000000
    // elements of 4 bytes come to 2^32, which wraps to 0 in 32 bits.
    const uint32_t extremes[] = {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x40000000u, 0x10000000u};
    int cases = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const Section& sec : sectionsOf(good)) {
        std::vector<std::pair<size_t, uint32_t>> edits;
        for (uint32_t v : extremes)
            edits.emplace_back(sec.offset + 4, v);
        // Two loops: a section that names itself as next, and one that goes back to the first
        // section at offset 20. For the first section both would be the same edit.
        edits.emplace_back(sec.offset + 4, sec.offset);
        if (sec.offset > 20)
            edits.emplace_back(sec.offset + 4, 20);
        auto it = countWords.find(sec.tag);
        if (it != countWords.end())
            for (uint32_t w : it->second)
                for (uint32_t v : extremes)
                    edits.emplace_back(sec.offset + 8 + 4 * w, v);
        for (const auto& e : edits) {
            if (getLE(good, sec.offset + 4) == 0 && e.first == sec.offset + 4)
                continue;   // the last section's next word ends the chain
            std::string b = good;
            putLE(b, e.first, e.second);
            resealV3(b);
            CTavendra s;
            s.SetSensorName("keep");
            ++cases;
            const int32_t code = errorCode([&] { s.ParseBuffer_3_0(b); });
            EXPECT_TRUE(code == 201 || code == 105 || code == 101)
                << "tag " << sec.tag << " offset " << e.first << " value " << e.second << " code " << code;
            // With 105 the test makes no statement about what the set holds afterwards.
            if (code == 201 || code == 101) {
                EXPECT_EQ("keep", s.GetSensorName());
            }
        }
    }
    // Guards against a test that passes because it found no sections; the time limit catches a
    // count that is worked through before it is bounded.
    EXPECT_GT(cases, 100);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// Going backwards is legal in itself, as SectionsAreFoundInAnyOrder shows; here it is refused
// because section 1 has been read. At size - 4 there is no room for an 8-byte header. 0xFFFFFFF8
// plus those 8 bytes wraps to 0 in 32 bits, so a bound test in that width would let it through.
TEST(BufferV30, ChainErrors)
{
    const std::string good = formatV30(makeSmallSet());
    const std::vector<Section> secs = sectionsOf(good);
    struct Case { const char* what; size_t section; uint32_t next; } cases[] = {
        {"points to itself", 2, secs[2].offset},
        {"points backwards", 3, secs[1].offset},
        {"points to the last bytes", 1, static_cast<uint32_t>(good.size() - 4)},
        {"points beyond the buffer", 1, 0xFFFFFFF8u},
    };
    for (const Case& c : cases) {
        std::string b = good;
        putLE(b, secs[c.section].offset + 4, c.next);
        resealV3(b);
        CTavendra s;
        EXPECT_FERROLYN(201, s.ParseBuffer_3_0(b)) << c.what;
    }
    // A zero-default section for 3 channels beside an absolute table of 2.
    std::string b = good;
    for (const Section& sec : secs)
        if (sec.tag == 20)
            putLE(b, sec.offset + 12, 3);
    resealV3(b);
    CTavendra s;
    EXPECT_FERROLYN(201, s.ParseBuffer_3_0(b));
}

// A section may lie anywhere as long as the chain reaches it. The asserts make sure the helper did
// reorder something, with a next word that points to a lower offset, before the loaded sets are
// compared.
TEST(BufferV30, SectionsAreFoundInAnyOrder)
{
    const CTavendra s = makeSmallSet();
    const std::string ordered = formatV30(s);
    const size_t n = sectionsOf(ordered).size();
    ASSERT_GT(n, 10u);
    const std::string reordered = withSectionsPlaced(ordered, backwardPlacement(n));
    ASSERT_EQ(ordered.size(), reordered.size());
    ASSERT_NE(ordered, reordered);
    ASSERT_LT(getLE(reordered, sectionsOf(reordered)[2].offset + 4), sectionsOf(reordered)[2].offset);
    CTavendra fromOrdered;
    fromOrdered.ParseBuffer_3_0(ordered);
    CTavendra fromReordered;
    fromReordered.ParseBuffer_3_0(reordered);
    EXPECT_EQ(reportBody(s), reportBody(fromReordered));
    EXPECT_EQ(reportBody(fromOrdered), reportBody(fromReordered));
    EXPECT_EQ(CTavendraUtil::Version('3', '0'), CTavendraUtil::LoadTVDFromBuffer2(fromReordered, reordered));
}

// Starts from the reordered buffer, where backward links are valid, so the refusal must come from
// reading the same bytes twice. The offsets with + 4 start inside an 8-byte header, so comparing
// section starts alone would miss them.
TEST(BufferV30, ChainsThatLoopOrOverlapAreRefused)
{
    const std::string ordered = formatV30(makeSmallSet());
    const size_t n = sectionsOf(ordered).size();
    const std::string reordered = withSectionsPlaced(ordered, backwardPlacement(n));
    const std::vector<Section> secs = sectionsOf(reordered);
    struct Case { const char* what; size_t section; uint32_t next; } cases[] = {
        {"last section back to the second", n - 1, secs[1].offset},
        {"last section back to the first", n - 1, secs[0].offset},
        {"last section to itself", n - 1, secs[n - 1].offset},
        {"into the header of a section read before", n - 1, secs[3].offset + 4},
        {"into its own header", 1, secs[1].offset + 4},
    };
    for (const Case& c : cases) {
        std::string b = reordered;
        putLE(b, secs[c.section].offset + 4, c.next);
        resealV3(b);
        CTavendra set;
        set.SetSensorName("keep");
        EXPECT_FERROLYN(201, set.ParseBuffer_3_0(b)) << c.what;
        EXPECT_EQ("keep", set.GetSensorName()) << c.what;
    }
}

// For the device case, 0x01000000 frequencies of 52 bytes would claim 872415232 bytes; for the
// grid, 0x4000 * 0x4000 is 2^28 points although no values follow. Tag 5 is unknown, and its buffer
// loads as an empty chain.
TEST(BufferV30, CountsWithoutChannelsAreStillBounded)
{
    // Sections that describe no pairs because the channel count is 0 must
    // not size huge lists either.
    struct Case { const char* what; std::vector<std::pair<uint32_t, std::vector<uint32_t>>> sections; int32_t code; } cases[] = {
        {"many zero-default configurations", {{20, {0x7FFFFFFF, 0}}}, 201},
        {"large temperature grid", {{70, {0x4000, 0x4000, 0, 0}}}, 201},
        {"many devices", {{90, {0, 0x10000000, 0}}}, 201},
        {"device with many frequencies", {{90, {0, 1, 0, 0, 0, 0, 0x01000000}}}, 201},
        {"negative frequency count", {{50, {0xFFFFFFFF, 1}}}, 201},
        {"negative channel count", {{50, {0, 0xFFFFFFFF}}}, 105},
        {"huge polynomial degree", {{80, {1, 0x7FFFFFF0, 0, 0}}}, 201},
        {"empty chain", {{5, {}}}, 0},
    };
    for (const auto& c : cases) {
        CTavendra s;
        EXPECT_FERROLYN(c.code, s.ParseBuffer_3_0(makeV3('0', c.sections))) << c.what;
    }
    CTavendra s;
    EXPECT_FERROLYN(201, s.ParseBuffer_3_1(makeV3('1', {{71, {0x4000, 0x4000, 0, 0}}})));
}

// ------------------------------------------------------------------ V2

TEST(BufferV2, RoundTripIsExact)
{
    // The set uses the latest parts, so the magic ends in 24: version 2, revision 4.
    const CTavendra original = makeV2Set();
    const std::string b = formatV2(original);
    EXPECT_EQ(0, b.compare(0, 16, "V&K_CALIB_DATA24"));
    CTavendra parsed;
    parsed.ParseBuffer_2_x(b);
    EXPECT_EQ(0u, parsed.Visualize().find("Source Calibration Data Set Version: 2.4\r\n\r\n"));
    EXPECT_EQ(reportBody(original), reportBody(parsed));
    EXPECT_EQ(0.5f, parsed.GetTempOffset());
    EXPECT_EQ(formatV2(parsed), b);
    EXPECT_NO_THROW(CTavendra::ValidateBuffer(b));
}

// Clearing means NaN for numbers and an empty string for texts. With the late fields cleared the
// formatter writes revision 2, and an expiry date alone raises it to 3; the temperature offset
// stays NaN through the round trip.
TEST(BufferV2, RevisionFollowsContent)
{
    CTavendra s = makeV2Set();
    s.SetGlobalModelParam(GlobalModelParam{NAN, 0, 0});
    s.SetTempOffset(NAN);
    s.SetExpiryDate("");
    s.SetCertificateNo("");
    std::string b = formatV2(s);
    EXPECT_EQ('2', b[15]);
    const size_t rev2 = b.size();
    s.SetExpiryDate("2030");
    b = formatV2(s);
    EXPECT_EQ('3', b[15]);
    CTavendra parsed;
    parsed.ParseBuffer_2_x(b);
    EXPECT_EQ("2030", parsed.GetExpiryDate());
    EXPECT_TRUE(std::isnan(parsed.GetTempOffset()));
    EXPECT_EQ(rev2 + 8 + 4, b.size());   // the expiry string and part h
}

// The absolute and reflection frequency axes must match. With NaN at the same place in both they
// still differ, since NaN is unequal to itself. The polynomial degree goes into one byte: 256 is
// refused, and 255 must survive the round trip below.
TEST(BufferV2, ContentErrors)
{
    struct Case { const char* what; void (*edit)(CTavendra&); int32_t code; } cases[] = {
        {"no absolute frequencies", [](CTavendra& s) { s.SetAbsoCalPointNumber(0, 0); }, 208},
        {"no reflection frequencies", [](CTavendra& s) { s.SetReflCalPointNumber(0, 0); }, 209},
        {"no device", [](CTavendra& s) { s.SetSParaDeviceNumber(0); }, 210},
        {"device without frequency", [](CTavendra& s) { s.SetSParaFreqNumber(0, 0); }, 210},
        {"reflection axis differs", [](CTavendra& s) { s.SetReflFreq(1, 2.5e9); }, 213},
        {"reflection axis NaN", [](CTavendra& s) { s.SetReflFreq(1, NAN); s.SetAbsoFreq(1, NAN); }, 213},
        {"two devices", [](CTavendra& s) { s.SetSParaDeviceNumber(2); }, 213},
        {"a property", [](CTavendra& s) { s.SetPropertyValue("a", "b"); }, 213},
        {"two zero-default configurations", [](CTavendra& s) { s.SetZeroDefaultConfigNumber(2); }, 213},
        {"diode parameters unset", [](CTavendra& s) { s.SetDiodeParam(0, DiodeParam{NAN, 0, 0, 0, 0, 0, 0, 0}); }, 213},
        {"degree beyond one byte", [](CTavendra& s) { s.SetIntPolyDegree(256); }, 213},
        {"unsorted temperatures", [](CTavendra& s) { s.SetTempTemp(0, 400); }, 110},
    };
    for (const Case& c : cases) {
        CTavendra s = makeV2Set();
        c.edit(s);
        std::string b(0x20000, '\0');
        EXPECT_FERROLYN(c.code, s.FormatBuffer_2_x(b)) << c.what;
    }
    CTavendra s = makeV2Set();
    s.SetIntPolyDegree(255);
    std::string b = formatV2(s);
    CTavendra parsed;
    parsed.ParseBuffer_2_x(b);
    EXPECT_EQ(255, parsed.GetIntPolyDegree());
}

TEST(BufferV2, TableSizeOfAMinimalSet)
{
    CTavendra s;
    s.SetChannelNumber(1);
    s.SetAbsoCalPointNumber(2, 0);
    s.SetAbsoFreq(0, 1e9);
    s.SetAbsoFreq(1, 2e9);
    s.SetReflCalPointNumber(2, 0);
    s.SetReflFreq(0, 1e9);
    s.SetReflFreq(1, 2e9);
    s.SetSParaDeviceNumber(1);
    s.SetDiodeParam(0, DiodeParam{1, 2, 3, 4, 5, 6, 7, 8});
    s.SetZeroDefaultConfigNumber(1);
    const std::string b = formatV2(s);
    // Two frequencies with 8 bytes for the one channel's absolute pair and 12 for the reflection
    // entry: 40 bytes. The whole buffer then adds up to 184 + 88 + 76 + 8 + 40 + 52 + 8 = 456.
    EXPECT_EQ(2u * (8 + 12), getLE(b, 136) - getLE(b, 116));
    // Header, 22 empty strings (4 bytes each), misc block 8+20+8+20+4+4+12, 2 freqs,
    // table, one device point (52), trailer.
    EXPECT_EQ(184u + 22 * 4 + 76 + 8 + 40 + 52 + 8, b.size());
    CTavendra parsed;
    parsed.ParseBuffer_2_x(b);
    EXPECT_EQ(1, parsed.GetZeroDefaultConfigNumber());
    EXPECT_EQ(1, parsed.GetSParaDeviceNumber());
    EXPECT_EQ(0, parsed.GetSParaDeviceFlags(0));
    EXPECT_TRUE(std::isnan(parsed.GetNoise().voltage));
}

TEST(BufferV2, CapacityAndPrefix)
{
    const CTavendra s = makeV2Set();
    const std::string full = formatV2(s);
    std::vector<char> out(full.size());
    EXPECT_FERROLYN(202, s.FormatBuffer_2_x(out.data(), static_cast<unsigned>(full.size() - 1)));
    EXPECT_EQ(full.size(), s.FormatBuffer_2_x(out.data(), static_cast<unsigned>(full.size())));
    std::string empty;
    EXPECT_FERROLYN(202, s.FormatBuffer_2_x(empty));
    std::string large(128 * 1024, '\0');
    s.FormatBuffer_2_x(large);
    EXPECT_EQ(full, large);

    const std::string prefixed = std::string("fuhdr_01") + std::string(228, '\0') + full;
    EXPECT_TRUE(CTavendra::HasFuHeader(prefixed));
    // The prefix needs its full 236 bytes, so 235 are not recognised, and two digits after fuhdr_:
    // with 0x there, 300 bytes do not help.
    EXPECT_FALSE(CTavendra::HasFuHeader(prefixed.substr(0, 235)));
    EXPECT_FALSE(CTavendra::HasFuHeader(std::string("fuhdr_0x") + std::string(292, 'a')));
    CTavendra parsed;
    parsed.ParseBuffer_2_x(prefixed);
    EXPECT_EQ(reportBody(s), reportBody(parsed));
}

// Every buffer goes through ValidateBuffer and the parser, which must agree on the code. Revision
// byte 0x80 gets past the revision test, and the changed byte then fails the checksum. The data
// length at 140 gives the checksum's position, so a negative one must end in 203 before it is
// used.
TEST(BufferV2, HeaderErrors)
{
    const std::string good = formatV2(makeV2Set());
    auto with = [&](size_t off, char c) {
        std::string b = good;
        b[off] = c;
        return b;
    };
    std::string negative = good;
    putLE(negative, 140, 0x80000000u);
    std::string total = good;
    putLE(total, 16, static_cast<uint32_t>(good.size() + 1));
    struct Case { const char* what; std::string buffer; int32_t code; } cases[] = {
        {"183 bytes", good.substr(0, 183), 203},
        {"magic", with(3, 'x'), 204},
        {"version 3", with(14, '3'), 205},
        {"revision 5", with(15, '5'), 206},
        {"revision byte 0x80 passes the check", with(15, '\x80'), 207},
        {"flipped data byte", with(300, good[300] ^ 4), 207},
        {"total length beyond size", total, 203},
        {"negative data length", negative, 203},
        {"cut before the trailer", good.substr(0, good.size() - 1), 203},
    };
    for (const Case& c : cases) {
        EXPECT_FERROLYN(c.code, CTavendra::ValidateBuffer(c.buffer)) << c.what;
        CTavendra s;
        s.SetSensorName("keep");
        EXPECT_FERROLYN(c.code, s.ParseBuffer_2_x(c.buffer)) << c.what;
        EXPECT_EQ("keep", s.GetSensorName()) << c.what;
    }
}

// The later parts are still in the buffer, but revision 0 tells the parser to leave them unread,
// so the fields keep their defaults: empty, 0 or NaN. The reseal is needed because the checksum
// covers the revision byte.
TEST(BufferV2, RevisionZeroSkipsLaterParts)
{
    std::string b = formatV2(makeV2Set());
    b[15] = '0';
    resealV2(b);
    CTavendra s;
    s.ParseBuffer_2_x(b);
    EXPECT_EQ("", s.GetSPDMnemonic(0));
    EXPECT_EQ(0.0f, s.GetDiodeParam(0).c_j);
    EXPECT_EQ("", s.GetExpiryDate());
    EXPECT_EQ("", s.GetCertificateNo());
    EXPECT_TRUE(std::isnan(s.GetTempOffset()));
    EXPECT_TRUE(std::isnan(s.GetGlobalModelParam().a_lin));
}

// Walks the 41 words from 20 to 180, skips one and tries 7 values in each of the others: 280
// parses. Unlike in the V3.0 test a parse may succeed; what fails must fail with one of three
// codes. The values size - 8 and size - 10 aim at the trailer's start and just before it.
TEST(BufferV2, MutatedCountBlockFailsCleanly)
{
    const std::string good = formatV2(makeV2Set());
    const uint32_t extremes[] = {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x40000000u, 0x0001FFFFu,
                                 static_cast<uint32_t>(good.size() - 8), static_cast<uint32_t>(good.size() - 10)};
    for (size_t off = 20; off < 184; off += 4) {
        if (off == 140)
            continue;   // the data length is the checksum position
        for (uint32_t v : extremes) {
            std::string b = good;
            putLE(b, off, v);
            resealV2(b);
            CTavendra s;
            try {
                s.ParseBuffer_2_x(b);
            } catch (const FerrolynDLLError& e) {
                EXPECT_TRUE(e.code == 201 || e.code == 105 || e.code == 101) << off << " " << e.code;
            }
        }
    }
    // The channel count word at 168: negative gives 105, huge 201.
    std::string b = good;
    putLE(b, 168, 0xFFFFFFFFu);
    resealV2(b);
    CTavendra s;
    EXPECT_FERROLYN(105, s.ParseBuffer_2_x(b));
    putLE(b, 168, 0x7FFFFFFFu);
    resealV2(b);
    EXPECT_FERROLYN(201, s.ParseBuffer_2_x(b));
}

// ------------------------------------------------------------ byte checks

TEST(BufferBytes, IndependentChecksWithPython)
{
    const std::string dir = tempDir();
    // Without this assert an empty name would put the files into the root directory.
    ASSERT_FALSE(dir.empty());
    writeFile(dir + "/v2_rich.bin", formatV2(makeV2Set()));
    writeFile(dir + "/v30_rich.bin", formatV30(makeSmallSet()));
    writeFile(dir + "/v30_fresh.bin", formatV30(CTavendra()));
    // A fresh set: header 20, identity 3 strings and calibration info 18
    // strings of 4 bytes, S-parameter section 8 + 12, trailer 4.
    const std::string script = std::string(kvntest::testDataDir()) + "/../check_buffers.py";
    // The argument for the fresh set carries its computed size, 20 + 20 + 80 + 20 + 4 = 144, for
    // the script to compare.
    const std::string cmd = "python3 " + script + " " + dir + "/v2_rich.bin " + dir + "/v30_rich.bin v30_fresh.bin=" +
                            std::to_string(20 + 8 + 12 + 8 + 72 + 8 + 12 + 4) + " " + dir + "/v30_fresh.bin > " + dir +
                            "/out.txt 2>&1";
    const int rc = std::system(cmd.c_str());
    EXPECT_EQ(0, rc) << readTextFile(dir + "/out.txt");
    std::system(("rm -rf " + dir).c_str());
}
