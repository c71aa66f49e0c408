// Every buffer format, stored from sets that hold values no format may
// lose: special numbers in numeric fields and awkward bytes in texts. Each
// store either refuses the set (leaving it as it was) or writes what reads
// back to the same set.
#include "elementtreetexts.h"
#include "fixtures.h"
#include "test_helpers.h"
#include "testdatadir.h"

#include "tavendra/ctavendrautil.h"

#include <kvn_common/xmlcheck.h>

#include <cstring>

#include <boost/property_tree/xml_parser.hpp>
#include <zip.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace tavendra;

namespace store_roundtrip {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// 1e39 is beyond the float maximum of about 3.4e38 but an ordinary double, so it reaches float
// fields as infinity and double fields as a finite number. NaN, infinity and zero come with a
// negative sign as well.
const double kNumbers[] = {kNaN, -kNaN, kInf, -kInf, -0.0, 1e39, -1e39};

// Control characters, every kind of line end, bytes above 0x7f, markup characters and outer
// spaces. Texts with an embedded NUL are built with an explicit length, as a plain literal would
// end at the NUL.
const std::vector<std::string> kTexts = {
    "WMX-Z51\x01", "a\rb", "a\r\nb\r", std::string("x\0y", 3), "M\xfcller", "\xc3\x28 invalid", "\x7f\x80\xff",
    "tab\there", "line\nfeed", "  spaced  ", "&<>\"' ]]>", "\x1b[0m", std::string(1, '\0'), "\r"};

// A float field takes what a float holds: beyond its range is infinity.
float asFloat(double v)
{
    // NaN is dealt with first because every comparison with it is false, so the range test below
    // would let it through.
    if (std::isnan(v))
        return std::signbit(v) ? -std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::quiet_NaN();
    // Converting a double outside the float range is undefined in C++, so infinity is chosen by
    // hand. 1e39 becomes +infinity and -1e39 becomes -infinity.
    if (std::fabs(v) > double(std::numeric_limits<float>::max()))
        return std::signbit(v) ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

using NumberEdit = std::function<void(CTavendra&, double)>;
using TextEdit = std::function<void(CTavendra&, const std::string&)>;

// One setter per numeric field of the small sets (channel 0 or 1, the first
// table entries).
std::vector<NumberEdit> numberEdits()
{
    // Each entry puts the value into one field and fixed numbers into the rest of its record.
    // Float fields go through asFloat, double fields take the value directly. The index in this
    // list is the field number printed in a failure's trace.
    return {
        [](CTavendra& s, double v) { s.SetZeroDefault(0, 0, {v, 0.25}); },
        [](CTavendra& s, double v) { s.SetZeroDefault(0, 1, {0.125, v}); },
        [](CTavendra& s, double v) { s.SetDiodeParam(0, DiodeParam{asFloat(v), 5, 1, 0.5f, 0.25f, 0.125f, 2, 1}); },
        [](CTavendra& s, double v) { s.SetDiodeParam(1, DiodeParam{2000, 6, 1, 0.5f, 0.25f, 0.125f, 3, asFloat(v)}); },
        [](CTavendra& s, double v) { s.SetPerChannelModelParam(0, PerChannelModelParam{asFloat(v), 2, 3, 50, 60}); },
        [](CTavendra& s, double v) { s.SetPerChannelModelParam(1, PerChannelModelParam{4, 5, 6, 70, asFloat(v)}); },
        [](CTavendra& s, double v) { s.SetGlobalModelParam(GlobalModelParam{asFloat(v), 0.5f, 0.75f}); },
        [](CTavendra& s, double v) { s.SetMiscNum(MiscNum{7, asFloat(v), 1e9f, 1e-10f, 0.1f}); },
        [](CTavendra& s, double v) { s.SetMiscNum(MiscNum{7, 296, asFloat(v), 1e-10f, 0.1f}); },
        [](CTavendra& s, double v) { s.SetMiscNum(MiscNum{7, 296, 1e9f, asFloat(v), 0.1f}); },
        [](CTavendra& s, double v) { s.SetMiscNum(MiscNum{7, 296, 1e9f, 1e-10f, asFloat(v)}); },
        [](CTavendra& s, double v) { s.SetNoise(Noise{asFloat(v), 1000}); },
        [](CTavendra& s, double v) { s.SetNoise(Noise{1e-9f, asFloat(v)}); },
        [](CTavendra& s, double v) { s.SetTempOffset(asFloat(v)); },
        [](CTavendra& s, double v) { s.SetDitherParam(0, v); },
        [](CTavendra& s, double v) { s.SetAbsoFreq(1, v); },
        [](CTavendra& s, double v) { s.SetAbsoCF(0, 0, 1, {v, 0.01}); },
        [](CTavendra& s, double v) { s.SetAbsoCF(1, 0, 0, {0.75, v}); },
        [](CTavendra& s, double v) { s.SetReflFreq(0, v); },
        [](CTavendra& s, double v) { s.SetReflCoeff(1, 0, CTavendra::ValueTriple(v, 0.5, 0.02)); },
        [](CTavendra& s, double v) { s.SetReflCoeff(0, 0, CTavendra::ValueTriple(0.125, -0.0625, v)); },
        [](CTavendra& s, double v) { s.SetTempFreq(0, v); },
        [](CTavendra& s, double v) { s.SetTempTemp(1, v); },
        [](CTavendra& s, double v) { s.SetTempLevel(0, v); },
        [](CTavendra& s, double v) { s.SetTempCF(0, 1, 1, 1, {v, 0.002}); },
        [](CTavendra& s, double v) { s.SetTempCF(0, 0, 0, 0, {1.0, v}); },
        [](CTavendra& s, double v) { s.SetLinLevel(1, 1, v); },
        [](CTavendra& s, double v) { s.SetLinSigma(0, 1, v); },
        [](CTavendra& s, double v) { s.SetLinCoeff(0, 1, 2, v); },
        [](CTavendra& s, double v) { s.SetSParaMinPower(0, v); },
        [](CTavendra& s, double v) { s.SetSParaMaxPower(0, v); },
        [](CTavendra& s, double v) { s.SetSParaFreq(0, 1, v); },
        [](CTavendra& s, double v) { s.SetSParaValue(0, 0, &kS11, CTavendra::ValueTriple(v, -0.03125, 0.01)); },
        [](CTavendra& s, double v) { s.SetSParaValue(0, 1, &kS21, CTavendra::ValueTriple(0.3125, v, 0.02)); },
        [](CTavendra& s, double v) { s.SetSParaValue(0, 1, &kS22, CTavendra::ValueTriple(0.5, 0.25, v)); },
    };
}

std::vector<TextEdit> textEdits()
{
    // The entries cover the names, the calibration texts, one device mnemonic and one property. As
    // with the numbers, the index identifies the field in the trace.
    return {
        [](CTavendra& s, const std::string& t) { s.SetSensorName(t); },
        [](CTavendra& s, const std::string& t) { s.SetStockNumber(t); },
        [](CTavendra& s, const std::string& t) { s.SetAttribute(t); },
        [](CTavendra& s, const std::string& t) { s.SetSerialNumber(t); },
        [](CTavendra& s, const std::string& t) { s.SetSerialNumberInternal(t); },
        [](CTavendra& s, const std::string& t) { s.SetCalDate(&kAbs, t); },
        [](CTavendra& s, const std::string& t) { s.SetCalLab(&kRefl, t); },
        [](CTavendra& s, const std::string& t) { s.SetCalEng(&kSPar, t); },
        [](CTavendra& s, const std::string& t) { s.SetExpiryDate(t); },
        [](CTavendra& s, const std::string& t) { s.SetCertificateNo(t); },
        [](CTavendra& s, const std::string& t) { s.SetSPDMnemonic(0, t); },
        [](CTavendra& s, const std::string& t) { s.SetPropertyValue("cal.site", t); },
    };
}

// Negative zero prints as "-0" or "-0.000"; the fixed-point fields keep no
// sign of zero.
std::string withoutSignOfZero(std::string report)
{
    for (std::size_t at = report.find("-0"); at != std::string::npos; at = report.find("-0", at + 1)) {
        // After a digit or an e the minus is no sign of zero but part of a date or an exponent,
        // such as the -0 in 1.5e-01, and has to stay.
        if (at > 0 && (report[at - 1] == 'e' || report[at - 1] == 'E' || (report[at - 1] >= '0' && report[at - 1] <= '9')))
            continue;
        std::size_t end = at + 2;
        // Moves past the point and the zeros after it. -0.000 is used up completely, while -0.25
        // stops at the 2 and keeps its sign below.
        if (end < report.size() && report[end] == '.')
            while (++end < report.size() && report[end] == '0') {
            }
        // A zero written with an exponent keeps its sign, so a lost sign still shows in fields
        // printed that way.
        if (end < report.size() && report[end] == 'e')
            continue;
        if (end >= report.size() || report[end] < '0' || report[end] > '9')
            report.erase(at, 1);
    }
    // The report pads numbers to a width: the sign's column goes as well.
    std::string collapsed;
    // Runs of spaces shrink to one. Otherwise a number that lost its minus and one padded with a
    // space in that column would still differ.
    for (const char c : report)
        if (!(c == ' ' && !collapsed.empty() && collapsed.back() == ' '))
            collapsed += c;
    return collapsed;
}

// The first line where two reports differ, both versions.
std::string firstDifference(const std::string& a, const std::string& b)
{
    // Returns an empty string when the reports agree, which callers take as success.
    std::istringstream ia(a), ib(b);
    std::string la, lb;
    while (true) {
        // Both streams advance before either result is looked at, so a report that ends early
        // counts as a difference at its first absent line.
        const bool ga = static_cast<bool>(std::getline(ia, la));
        const bool gb = static_cast<bool>(std::getline(ib, lb));
        if (!ga && !gb)
            return std::string();
        if (!ga || !gb || la != lb)
            return ::testing::PrintToString(la) + " became " + ::testing::PrintToString(lb);
    }
}

// Every XML member of a V4 archive, as read by libzip.
std::vector<std::pair<std::string, std::string>> xmlMembers(const std::string& archive)
{
    // An archive that does not open gives an empty list, so a caller that relies on the members
    // has to check for that.
    std::vector<std::pair<std::string, std::string>> members;
    zip_error_t error;
    zip_error_init(&error);
    // The zero tells libzip not to free the data: the source only refers to the caller's string,
    // which must outlive the open archive.
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!zip) {
        // libzip takes over the source only when the open succeeds. After a failed open it still
        // belongs to this function; after a successful one, closing the archive releases it.
        if (source)
            zip_source_free(source);
        zip_error_fini(&error);
        return members;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        const std::string name = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".xml") != 0)
            continue;
        zip_stat_t st;
        zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st);
        // Sized from the uncompressed length and filled with NULs. A member that can't be opened
        // keeps them, and expectPortableArchive then fails on byte 0.
        std::string content(static_cast<std::size_t>(st.size), '\0');
        zip_file_t* f = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        if (f) {
            zip_fread(f, &content[0], st.size);
            zip_fclose(f);
        }
        members.emplace_back(name, content);
    }
    zip_close(zip);
    zip_error_fini(&error);
    return members;
}

// Walks the tree depth first and gathers the text of every node below the root. Boost's XML reader
// stores attributes as child nodes, so their values are gathered too.
void collectTexts(const boost::property_tree::ptree& tree, std::vector<std::string>& out)
{
    for (const auto& child : tree) {
        out.push_back(child.second.data());
        collectTexts(child.second, out);
    }
}

// A V4 archive is read by other programs: each XML member must hold only
// characters XML allows and no raw CR (readers turn it into LF); read back,
// the text must be among the member's texts unchanged.
void expectPortableArchive(const std::string& archive, const std::string& text)
{
    const auto members = xmlMembers(archive);
    ASSERT_FALSE(members.empty());
    // An empty text means there is nothing to look for, and only the character check and the parse
    // apply.
    bool found = text.empty();
    for (const auto& member : members) {
        for (const char c : member.second) {
            // Plain char may be signed, and then bytes from 0x80 up would be negative and count as
            // below 0x20.
            const unsigned char u = static_cast<unsigned char>(c);
            ASSERT_FALSE(u < 0x20 && c != '\t' && c != '\n') << member.first << ": byte " << int(u);
        }
        std::istringstream in(member.second);
        // Read without the trimming flag, so texts that begin or end with blanks or line ends can
        // match exactly.
        boost::property_tree::ptree tree;
        ASSERT_NO_THROW(boost::property_tree::read_xml(in, tree)) << member.first;
        std::vector<std::string> texts;
        collectTexts(tree, texts);
        for (const std::string& t : texts)
            found = found || t == text;
    }
    EXPECT_TRUE(found) << "text not read back";
}

enum class Format { V2, V30, V31, V4 };

const char* nameOf(Format f)
{
    switch (f) {
    case Format::V2: return "V2";
    case Format::V30: return "V3.0";
    case Format::V31: return "V3.1";
    case Format::V4: return "V4";
    }
    return "";
}

// Calls the formatter for one format on a buffer of 0x40000, that is 262144 bytes. A refusal
// leaves as an exception and is left to the caller.
std::string store(const CTavendra& s, Format f)
{
    std::string b(0x40000, '\0');
    switch (f) {
    case Format::V2: s.FormatBuffer_2_x(b); break;
    case Format::V30: s.FormatBuffer_3_0(b); break;
    case Format::V31: s.FormatBuffer_3_1(b); break;
    case Format::V4: s.FormatBuffer_4_0(b); break;
    }
    return b;
}

void parse(CTavendra& s, const std::string& b, Format f)
{
    switch (f) {
    case Format::V2: s.ParseBuffer_2_x(b); break;
    case Format::V30: s.ParseBuffer_3_0(b); break;
    case Format::V31: s.ParseBuffer_3_1(b); break;
    // V4 has no reader here and leaves the set untouched; callers check an archive with
    // expectPortableArchive instead.
    case Format::V4: break;
    }
}

} // namespace store_roundtrip

using namespace store_roundtrip;

// Each round makes one or two random edits to a small set and then tries all four formats. A store
// may throw, but the set must then be unchanged; otherwise the buffer is read into a new set and
// the two reports are compared.
TEST(StoreRoundTrip, EveryFormatGivesBackWhatItStoresOrRefusesIt)
{
    // The seed is fixed and the standard defines the generator's sequence, so every run makes the
    // same edits and a failure can be repeated.
    std::mt19937 random(78);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const std::vector<NumberEdit> numbers = numberEdits();
    const std::vector<TextEdit> texts = textEdits();
    int stored = 0;
    int refused = 0;
    for (int round = 0; round < 400; ++round) {
        // A V2 buffer carries less; its own small set reaches the reader.
        const bool v2Base = pick(3) == 0;
        CTavendra s = v2Base ? makeV2Set() : makeSmallSet();
        // Holds the text of the latest text edit, if its setter took it. An earlier one is not
        // searched for, since a second edit may have overwritten it.
        std::string lastText;
        std::ostringstream trace;
        for (std::size_t edits = 1 + pick(2); edits > 0; --edits) {
            if (pick(2) == 0) {
                const std::size_t field = pick(numbers.size());
                const double v = kNumbers[pick(std::size(kNumbers))];
                trace << "number field " << field << " = " << v << "; ";
                numbers[field](s, v);
            } else {
                const std::size_t field = pick(texts.size());
                lastText = kTexts[pick(kTexts.size())];
                trace << "text field " << field << " = " << ::testing::PrintToString(lastText) << "; ";
                // A text a store would refuse is refused by its setter.
                const std::string unedited = s.Visualize();
                const int32_t code = errorCode([&] { texts[field](s, lastText); });
                // A refusal by the setter must carry code 213 and leave the report unchanged. The
                // text is then forgotten, because the archive can't be expected to hold it.
                if (code != 0) {
                    EXPECT_EQ(213, code) << trace.str();
                    EXPECT_EQ(unedited, s.Visualize()) << trace.str();
                    lastText.clear();
                }
            }
        }
        const std::string before = s.Visualize();
        for (const Format f : {Format::V2, Format::V30, Format::V31, Format::V4}) {
            SCOPED_TRACE(std::string(nameOf(f)) + ", " + trace.str());
            std::string b;
            try {
                b = store(s, f);
            } catch (const FerrolynDLLError&) {
                ++refused;
                EXPECT_EQ(before, s.Visualize()) << "a refused store changed the set";
                continue;
            }
            ++stored;
            if (f == Format::V4) {
                // For V4 only the texts are checked, through independent XML and ZIP readers; the
                // numbers are not compared.
                expectPortableArchive(b, lastText);
                continue;
            }
            CTavendra back;
            ASSERT_NO_THROW(parse(back, b, f));
            // What a format does not carry comes back as its reader's
            // default (the Parts' rules): V2 has no noise, dither slopes or
            // internal serial number; V3.1 reads miscellaneous numbers that
            // were not written (one of them NaN, not set) as zeros.
            CTavendra expected = s;
            if (f == Format::V2) {
                // NaN stands for a value that is not set, which is how a set read from V2 reports
                // its noise.
                expected.SetNoise(Noise{NAN, NAN});
                expected.SetChannelDependentDitherImplemented(false);
                expected.SetSerialNumberInternal("");
            }
            const MiscNum& m = s.GetMiscNum();
            // One NaN among the four floats is enough to lose the whole record: with t_ref NaN and
            // a_dither 7, the set read back has a_dither 0 as well.
            if (f == Format::V31 && (std::isnan(m.t_ref) || std::isnan(m.f_ref) || std::isnan(m.p_min) || std::isnan(m.p_max)))
                expected.SetMiscNum(MiscNum{0, 0, 0, 0, 0});
            // Both sides go through the same normalisation, so only differences other than the
            // sign of a zero and the padding remain.
            const std::string difference =
                firstDifference(withoutSignOfZero(reportBody(expected)), withoutSignOfZero(reportBody(back)));
            EXPECT_TRUE(difference.empty()) << nameOf(f) << ", " << trace.str() << difference;
        }
    }
    // Both outcomes are met, in every run.
    EXPECT_GT(stored, 200);
    // 400 rounds of four formats make 1600 attempts. The two lower bounds keep the test from
    // passing with nearly everything refused or nearly nothing refused.
    EXPECT_GT(refused, 200);
}

// A text XML cannot hold is refused by V4 (213); CR, TAB and LF come back
// from the archive as they were, also through a reader that normalises line
// ends.
TEST(StoreRoundTrip, V4RefusesControlCharactersAndKeepsCarriageReturns)
{
    const std::vector<std::string> refusedTexts = {"WMX-Z51\x01", "a\x1f", "\x0b", "esc\x1b"};
    const std::vector<TextEdit> edits = textEdits();
    for (const std::string& t : refusedTexts) {
        // Every text is tried in every text field, 4 by 12 or 48 cases, each on a fresh set so
        // that no edit carries over.
        for (std::size_t i = 0; i < edits.size(); ++i) {
            SCOPED_TRACE(::testing::PrintToString(t) + " in text field " + std::to_string(i));
            CTavendra s = makeSmallSet();
            const std::string before = s.Visualize();
            // The refusal comes from the setter, before any store is attempted.
            EXPECT_FERROLYN(213, edits[i](s, t));
            EXPECT_EQ(before, s.Visualize());
        }
    }
    // Sets that earlier versions stored with such texts still load; the
    // archive refuses them and leaves the destination as it was.
    for (const char* file : {"earlier_v30_controls.bin", "earlier_v31_controls.bin"}) {
        SCOPED_TRACE(file);
        CTavendra old;
        // Loading accepts control characters that the setters refuse, so this is the way to get a
        // set that the V4 store itself must turn down.
        CTavendraUtil::LoadTVDFromFile2(old, (std::string(kvntest::testDataDir()) + "/" + file).c_str());
        const std::string before = old.Visualize();
        // The buffer is filled with a known letter so that a partial write before the refusal
        // would show.
        std::string b(0x40000, 'u');
        EXPECT_FERROLYN(213, old.FormatBuffer_4_0(b));
        EXPECT_TRUE(b == std::string(0x40000, 'u'));
        EXPECT_EQ(before, old.Visualize());
    }
    CTavendra s = makeSmallSet();
    s.SetSensorName("WMX\r\nZ51");
    s.SetPropertyValue("cal.site", "a\rb\tc\nd\r");
    s.SetCalLab(&kAbs, "\r");
    // These texts hold CR alone, CR before LF, and CR at the end. No raw CR may appear in the
    // members, yet each text must read back unchanged.
    const std::string archive = store(s, Format::V4);
    for (const auto& member : xmlMembers(archive))
        EXPECT_EQ(std::string::npos, member.second.find('\r')) << member.first;
    expectPortableArchive(archive, "a\rb\tc\nd\r");
    expectPortableArchive(archive, "WMX\r\nZ51");
    expectPortableArchive(archive, "\r");

    // Python's reader, which normalises line ends, gives the texts back too.
    char pattern[] = "/tmp/tavendra_v4_cr_XXXXXX";
    const int fd = ::mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(archive.size()), ::write(fd, archive.data(), archive.size()));
    ::close(fd);
    // mkstemp has put the real path into the pattern, and the file must exist until the reader has
    // returned.
    const std::string texts = kvntest::elementTreeTexts(pattern);
    EXPECT_FALSE(texts.empty());
    ::unlink(pattern);
    // The expected strings are in Python's quoted form, so \\r here is a backslash and an r in the
    // output, not a carriage return.
    for (const char* expected : {"'a\\rb\\tc\\nd\\r'", "'WMX\\r\\nZ51'", "'\\r'"})
        EXPECT_NE(std::string::npos, texts.find(expected)) << expected << " in\n" << texts;
}

// The densest properties text the setters admit: empty properties with
// one-letter names, three levels deep, four bytes a node, up to the nodes a
// set may hold; the setters refuse more. Every store takes the set, and
// what it wrote reads back to the same properties.
TEST(StoreRoundTrip, DensestPropertiesEveryStoreTakesReadBack)
{
    std::vector<std::string> letters;
    // Tries every byte except NUL as a one-letter name and keeps those that XML allows in Latin-1.
    for (int c = 1; c < 256; ++c) {
        const std::string name(1, static_cast<char>(c));
        if (kvn::isXmlName(name, kvn::XmlEncoding::Latin1))
            letters.push_back(name);
    }
    // More than 100 letters give more than 1,000,000 three-letter paths, the supply from which the
    // limit has to be reached.
    ASSERT_GT(letters.size(), 100u);
    CTavendra s = makeSmallSet();
    // Filled until the setter refuses a new node.
    const auto fill = [&] {
        // The last letter changes fastest, which keeps the tree dense: the first path creates
        // three nodes, and the next ones under the same parent create one each.
        for (std::size_t first = 0; first < letters.size(); ++first)
            for (const std::string& second : letters)
                for (const std::string& third : letters) {
                    try {
                        s.SetPropertyValue(letters[first] + "." + second + "." + third, "");
                    } catch (const FerrolynDLLError& e) {
                        // Only code 213 counts as reaching the limit. The result is true at the
                        // first refusal and false when every path was taken.
                        EXPECT_EQ(213, e.code);
                        return true;
                    }
                }
        return false;
    };
    ASSERT_TRUE(fill()) << "the setters took more nodes than a set may hold";
    EXPECT_NE(std::string::npos, std::string(CTavendra::LastSetterRefusal()).find("property nodes"))
        << CTavendra::LastSetterRefusal();
    const CTavendra::PropertyList properties = s.GetPropertiesFlattened();
    // A refused node changes nothing; a value where the path exists needs none.
    EXPECT_THROW(s.SetPropertyValue("zz.new", ""), FerrolynDLLError);
    // This was the first path filled in, so it exists. Giving it a value and emptying it again
    // must work at the limit and bring back the same list.
    const std::string existing = letters[0] + "." + letters[0] + "." + letters[0];
    EXPECT_NO_THROW(s.SetPropertyValue(existing, "v"));
    EXPECT_EQ("v", s.GetPropertyValue(existing));
    EXPECT_NO_THROW(s.SetPropertyValue(existing, ""));
    EXPECT_TRUE(properties == s.GetPropertiesFlattened());

    for (const Format f : {Format::V30, Format::V31}) {
        SCOPED_TRACE(nameOf(f));
        // 4 << 20 is 4194304 bytes, 16 times what store() provides, so the formatters are called
        // directly here.
        std::string b(std::size_t(4) << 20, '\0');
        ASSERT_NO_THROW(f == Format::V30 ? s.FormatBuffer_3_0(b) : s.FormatBuffer_3_1(b));
        // Cuts the properties element out of the raw buffer. The search is unambiguous because the
        // set's own property names have one letter and the values are empty.
        const std::size_t open = b.find("<properties>");
        const std::size_t close = b.find("</properties>");
        ASSERT_NE(std::string::npos, open);
        ASSERT_NE(std::string::npos, close);
        const std::size_t end = close + std::strlen("</properties>");
        // Checks the text against the depth and node limits the library defines, in Latin-1 and
        // with the rules for reading.
        const kvn::XmlCheck check = kvn::checkXmlDocument(b.data() + open, end - open, kvn::kMaxXmlDepth,
                                                          kvn::kMaxXmlNodes, kvn::XmlEncoding::Latin1,
                                                          kvn::XmlControls::Read, kvn::kXmlPropertiesNodes);
        EXPECT_TRUE(check.wellFormed);
        // At least as many nodes as the setters admit proves that the text is as dense as intended
        // and was not cut short.
        EXPECT_GE(check.nodes, kvn::kPropertiesTextCapacity.settableNodes);
        CTavendra back;
        ASSERT_NO_THROW(parse(back, b, f));
        // A V3.0 load can succeed without its properties and only leave a warning, so the absence
        // of an exception is not enough.
        EXPECT_STREQ("", CTavendra::LastLoadWarning());
        EXPECT_TRUE(properties == back.GetPropertiesFlattened());
    }

    std::string archive(std::size_t(4) << 20, '\0');
    ASSERT_NO_THROW(s.FormatBuffer_4_0(archive));
    bool misc = false;
    for (const auto& member : xmlMembers(archive)) {
        // Only the member with the miscellaneous data holds the properties. The flag makes the
        // test fail if no member has it.
        if (member.second.find("<misc_data>") == std::string::npos)
            continue;
        misc = true;
        const kvn::XmlCheck check = kvn::checkXmlDocument(member.second.data(), member.second.size());
        ASSERT_TRUE(check.wellFormed) << kvn::xmlFaultText(check.fault);
        std::istringstream in(member.second);
        boost::property_tree::ptree tree;
        // Whitespace between elements is trimmed, or line breaks and indentation would count as
        // values of the inner nodes.
        boost::property_tree::read_xml(in, tree, boost::property_tree::xml_parser::trim_whitespace);
        // Flattened as the set flattens its properties.
        CTavendra::PropertyList back;
        // A std::function gives the lambda a name by which it can call itself for the children.
        const std::function<void(const boost::property_tree::ptree&, const std::string&)> flatten =
            [&](const boost::property_tree::ptree& node, const std::string& prefix) {
                for (const auto& child : node) {
                    // A leaf is listed even when empty, an inner node only when it has a value.
                    // The empty path a.b.c gives the single entry a.b.c and none for a or a.b.
                    if (!child.second.data().empty() || child.second.empty())
                        back.emplace_back(prefix + child.first, child.second.data());
                    flatten(child.second, prefix + child.first + ".");
                }
            };
        flatten(tree.get_child("misc_data.properties"), "");
        EXPECT_TRUE(properties == back);
    }
    EXPECT_TRUE(misc);
}
