// The number conversions and the XML writer against the stream and property
// tree code they replace: the same texts, the same values, the same bytes.
#include "testdatadir.h"
#include "sorrelbytestutil.h"

#include <sorrelby/cxmlfile.h>

#include <boost/property_tree/xml_parser.hpp>

#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <locale>
#include <random>
#include <sstream>

using sorrelbytest::TempDir;
using sorrelbytest::readText;

namespace {

// Holds CXMLFile's number conversions and its writer to reference versions: string streams for the
// numbers, Boost's write_xml for the document. NumberProbeFile's using-declarations let the tests
// call the conversions and reach the tree directly. The number tests pass sampled doubles and odd
// texts to both sides and compare texts, acceptance and bits. The writer tests build or load a
// tree, store it through a temporary folder and compare the file's bytes with Boost's text of the
// same tree.
class NumberProbeFile : public CXMLFile
{
public:
    using CXMLFile::Document;
    using CXMLFile::NumberText;
    using CXMLFile::ParseCount;
    using CXMLFile::TryParseNumber;
};

// The conversions as they were written with string streams.
std::string streamNumberText(double value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // Infinity must stay out of this branch: "inf" has no 'e', so find gives npos, e + 1 wraps to
    // 0 and stoi("inf") would throw.
    if (std::isfinite(value) && value != 0.0) {
        out << std::scientific << std::setprecision(8) << value;
        const std::string sci = out.str();
        const std::size_t e = sci.find('e');
        // The exponent is read after rounding to nine digits, not from the value: 999999999.5
        // becomes 1.00000000e+09 and gives "1000000000", while 999999999.4999999 stays at
        // 9.99999999e+08 and takes the general form below.
        if (std::stoi(sci.substr(e + 1)) == 9) {
            std::string digits;
            for (std::size_t i = 0; i < e; ++i)
                if (sci[i] >= '0' && sci[i] <= '9')
                    digits += sci[i];
            // Nine digits and one zero fill the ten places of such a number: 1234567891 gives
            // 1.23456789e+09, then "1234567890". The loop dropped the sign, so it is put back
            // here.
            return (value < 0 ? "-" : "") + digits + "0";
        }
        // The scientific text must be emptied and its format reset, or the final output would
        // follow it and repeat its form.
        out.str(std::string());
        out << std::defaultfloat;
    }
    out << std::setprecision(9) << value;
    return out.str();
}

bool streamParseNumber(const std::string& text, double& value)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double v = 0.0;
    in >> v;
    // A number that ends the text has already set eofbit, and skipping blanks then could set
    // failbit and refuse a good text such as "42".
    if (!in.eof())
        in >> std::ws;
    // get() comes last because reaching the end makes it set failbit itself. In "12abc" it finds
    // the 'a', so the whole text is refused.
    if (in.fail() || in.bad() || in.get() != std::char_traits<char>::eof())
        return false;
    value = v;
    return true;
}

bool streamParseCount(const std::string& text, int32_t& value)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    long long v = 0;
    in >> v;
    if (!in.eof())
        in >> std::ws;
    // Reading into a long long lets 2147483648 arrive intact and be refused by the range test;
    // 9999999999999999999 overflows even that and sets failbit.
    if (in.fail() || in.bad() || in.get() != std::char_traits<char>::eof()
        || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

bool sameBits(double a, double b)
{
    // Comparing bytes tells 0.0 from -0.0, which == calls equal. NaNs may differ in their bits, so
    // the caller accepts them separately.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void expectSameReading(const std::string& text)
{
    double expected = -7.0;
    double got = -7.0;
    const bool expectedOk = streamParseNumber(text, expected);
    const bool gotOk = NumberProbeFile::TryParseNumber(text, got);
    // A failed ASSERT leaves only this helper; the calling test goes on with its next text.
    ASSERT_EQ(gotOk, expectedOk) << '"' << text << '"';
    if (expectedOk) {
        EXPECT_TRUE(sameBits(got, expected) || (std::isnan(got) && std::isnan(expected)))
            << '"' << text << "\" " << got << " vs " << expected;
    }
}

// Doubles of every kind: random bit patterns (subnormals, NaNs and
// infinities among them), values near the 1e9 boundary of the plain form,
// and numbers of the sizes measurement files hold.
std::vector<double> sampleDoubles()
{
    // The fixed seed repeats the engine's sequence on each run, so a failing value comes back.
    std::mt19937_64 random(20240517);
    std::vector<double> values = {
        0.0, -0.0, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
        std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
        999999999.5, 999999999.4999999, 9999999999.5, 9999999994.9999, 8.99999999e8, 2e10, 1.99999999e10,
    };
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        values.push_back(d);
    }
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int i = 0; i < 20000; ++i) {
        // One draw after the other: the same values whatever order a
        // compiler evaluates the operands of a product in.
        const double m = mantissa(random);
        values.push_back(m * std::pow(10.0, exponent(random)));
    }
    // The range spans exponents 8, 9 and 10, so both edges of the ten-digit plain form are
    // crossed, with alternating signs.
    std::uniform_real_distribution<double> nearGiga(8.9e8, 2.1e10);
    for (int i = 0; i < 5000; ++i)
        values.push_back(nearGiga(random) * (i % 2 ? 1 : -1));
    return values;
}

} // namespace

TEST(NumberExactness, TextsAsTheStreamWroteThem)
{
    for (double value : sampleDoubles())
        ASSERT_EQ(NumberProbeFile::NumberText(value), streamNumberText(value)) << std::hexfloat << value;
}

TEST(NumberExactness, WrittenNumbersReadBackAsTheStreamReadThem)
{
    for (double value : sampleDoubles()) {
        const std::string text = NumberProbeFile::NumberText(value);
        expectSameReading(text);
        // Nine digits are not the double itself, but a double's shortest
        // exact text reads back to the very same bits.
        std::ostringstream exact;
        exact.imbue(std::locale::classic());
        // Seventeen significant digits are enough to tell any two doubles apart.
        exact << std::setprecision(17) << value;
        expectSameReading(exact.str());
    }
}

TEST(NumberExactness, OddTextsReadAsTheStreamReadThem)
{
    // The long text starting 1.000 is exactly 1 + 2^-53, halfway between two doubles, so it tests
    // how ties round. 1.7976931348623159e308 lies just past the largest double.
    const char* const texts[] = {
        "", " ", "\t\n\v\f\r", "0", "-0", "+0", "+1.5", "+-1", "-+1", "--1", "++1", ".5", "-.5", "+.5",
        "5.", "-5.", ".", "-.", "+", "-", "e5", ".e5", "1e", "1e+", "1e-", "1E5", "1e+05", "1e-05",
        "1.5e3.2", "1e5e3", "0x10", "0X1p3", "inf", "-inf", "nan", "infinity", "NaN", "1,5", "1 5",
        " 42 ", "\t-3.25e-2\n", "1e400", "-1e400", "1e-400", "-1e-400", "1e-320", "4.9e-324",
        "2.4703282292062327e-324", "1.7976931348623157e308", "1.7976931348623159e308",
        "00000000000000000000000000001", "0.000000000000000000000000000000000001e36",
        "123456789012345678901234567890", "1.00000000000000011102230246251565404236316680908203125",
        "1e0000000000000000000000000000000001", "12abc", "1.5 x", "1.5\x01", "\xA0\x31",
        "1\xA0", "٣",
    };
    for (const char* text : texts)
        expectSameReading(text);
    // Random texts over the characters of numbers.
    std::mt19937 random(7);
    const char alphabet[] = "0123456789.+-eE \t";
    std::uniform_int_distribution<int> length(0, 12);
    // The upper bound is inclusive and sizeof counts the closing null: 18 - 2 = 16 is the index of
    // the tab, the last character.
    std::uniform_int_distribution<int> pick(0, sizeof alphabet - 2);
    for (int i = 0; i < 50000; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n)
            text += alphabet[pick(random)];
        expectSameReading(text);
    }
}

TEST(NumberExactness, CountsReadAsTheStreamReadThem)
{
    const char* const texts[] = {
        "0", "-0", "+0", "7", " 7 ", "+7", "-7", "+-7", "2147483647", "2147483648", "-2147483648",
        "-2147483649", "999999999999999999", "9999999999999999999", "99999999999999999999999",
        "", " ", "1.0", "1e3", "0x10", "007", "12 3", "-", "+",
    };
    for (const char* text : texts) {
        int32_t expected = 0;
        const bool ok = streamParseCount(text, expected);
        if (ok) {
            EXPECT_EQ(NumberProbeFile::ParseCount(text), expected) << text;
        } else {
            // A refused count must throw code 107 with a null file pointer.
            EXPECT_FERROLYN_ERROR(NumberProbeFile::ParseCount(text), 107, nullptr);
        }
    }
}

namespace {

std::string propertyTreeText(const CXMLFile::ptree& document)
{
    std::ostringstream out;
    // The encoding name only goes into the declaration; Boost writes the bytes unconverted.
    boost::property_tree::write_xml(out, sorrelbytest::toBoostTree(document),
                                    boost::property_tree::xml_writer_make_settings<std::string>('\t', 1, "ISO-8859-1"));
    return out.str();
}

std::string storedText(NumberProbeFile& file, const TempDir& dir)
{
    // Calls sharing a TempDir reuse this name, so the comparison also needs StoreToFile to replace
    // the earlier contents.
    const std::string path = dir.file("out.xml");
    file.StoreToFile(path.c_str());
    return readText(path);
}

} // namespace

TEST(XmlWriter, BytesAsThePropertyTreeWroteThem)
{
    TempDir dir;
    NumberProbeFile file;
    CXMLFile::ptree& doc = file.Document();
    CXMLFile::ptree& root = doc.add("root", "");
    root.add("<xmlattr>.a", "x<y & \"z\" 'w'");
    root.add("<xmlattr>.b", "   ");
    root.add("empty", "");
    // Boost writes the first blank of an all-blank text as &#32;, but leaves " a " as it is.
    root.add("blank", " ");
    root.add("blanks", "   ");
    root.add("mixed", " a ");
    root.add("special", "<tag> & \"q\" 'a'");
    root.add("<xmlcomment>", " a comment ");
    CXMLFile::ptree& withText = root.add("withtext", "data before");
    withText.add("child", "1");
    withText.add("<xmltext>", "tail & text");
    CXMLFile::ptree& textOnly = root.add("textonly", "");
    textOnly.add("<xmltext>", "only text");
    CXMLFile::ptree& attrsOnly = root.add("attrsonly", "");
    attrsOnly.add("<xmlattr>.k", "v");
    CXMLFile::ptree& attrsAndData = root.add("attrsdata", "d");
    attrsAndData.add("<xmlattr>.k", "v");
    CXMLFile::ptree& twoAttrNodes = root.add("twoattrnodes", "");
    twoAttrNodes.push_back({"<xmlattr>", CXMLFile::ptree()});
    twoAttrNodes.push_back({"<xmlattr>", CXMLFile::ptree()});
    // back() is the second attribute node only until "c" is added. Filling the second node first
    // shows that output follows node order, not the order of filling.
    twoAttrNodes.back().second.add("late", "1");
    twoAttrNodes.front().second.add("early", "0");
    twoAttrNodes.add("c", "");
    CXMLFile::ptree deep;
    // level moves down to each new node, making a chain twelve deep in which n0, n3, n6 and n9
    // hold text beside a child or at varying depth.
    CXMLFile::ptree* level = &deep;
    for (int i = 0; i < 12; ++i)
        level = &level->add("n" + std::to_string(i), i % 3 ? "" : "v");
    root.add_child("deep", deep);
    root.add("binary", std::string("a\x7f\x80\xe9\xff", 5));
    doc.add("<xmlcomment>", "top comment");
    EXPECT_EQ(storedText(file, dir), propertyTreeText(doc));
}

TEST(XmlWriter, MeasurementFilesAsThePropertyTreeWroteThem)
{
    TempDir dir;
    for (const char* name : {"ftl_filled.xml", "ftl_new.xml", "refl_filled.xml", "refl_new.xml"}) {
        NumberProbeFile file;
        const std::string path = std::string(kvntest::testDataDir()) + "/" + name;
        file.LoadFromFile(path.c_str());
        // Both sides write the loaded tree, so this compares writers and not the stored text with
        // the original file.
        EXPECT_EQ(storedText(file, dir), propertyTreeText(file.Document())) << name;
    }
    // Larger than one piece of the writer.
    NumberProbeFile big;
    CXMLFile::ptree& list = big.Document().add("list", "");
    for (int i = 0; i < 40000; ++i)
        list.add("item", NumberProbeFile::NumberText(i * 0.37)).add("<xmlattr>.idx", std::to_string(i));
    const std::string text = storedText(big, dir);
    // Guards the test's own premise: a list shortened to 1 MiB or less fails here instead of
    // passing as a small document.
    EXPECT_GT(text.size(), std::size_t(1) << 20);
    EXPECT_EQ(text, propertyTreeText(big.Document()));
}
