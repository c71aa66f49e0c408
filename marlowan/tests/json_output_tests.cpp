// The JSON text: golden texts of a small database and the special values.
#include "sensordb_test_support.h"
#include "testdatadir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <locale>
#include <sstream>

using namespace marlowan_test;

namespace {

// Both the XML inputs and the golden texts are read from this folder, and an update run writes the
// golden texts back into it.
const std::string kDataDir = kvntest::testDataDir();

// Binary mode keeps the "\r\n" line ends that the comparisons rely on. A file that can't be opened
// gives an empty string, so a missing golden text shows up as a mismatch.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text after the parse-time line, which varies from run to run.
std::string withoutTimingLine(const std::string& text)
{
    // The 30 compared characters are the label with its padding, and " ms" must stand right before
    // the first line end. Only the number between them is left unchecked, and the rest of the text
    // is returned from the second line on.
    const std::size_t end = text.find("\r\n");
    EXPECT_EQ(text.compare(0, 30, "Sensor DB parse time:         "), 0);
    EXPECT_EQ(text.compare(end - 3, 3, " ms"), 0);
    return text.substr(end + 2);
}

void expectGolden(const std::string& actual, const std::string& goldenName)
{
    const std::string goldenPath = kDataDir + "/" + goldenName;
    // Setting the variable, even to an empty value, rewrites the golden file with the actual text,
    // so the comparison below then passes for whatever was produced. The stream is a temporary
    // that is closed at the end of its statement, so readFile sees the complete file.
    if (std::getenv("MARLOWAN_UPDATE_GOLDEN")) {
        std::ofstream(goldenPath, std::ios::binary) << actual;
    }
    EXPECT_EQ(actual, readFile(goldenPath)) << "golden " << goldenPath;
}

TEST(JsonOutput, GoldenOneSelectedSensor)
{
    const std::string file = kDataDir + "/sensordb_small.xml";
    CSensorDB db(file.c_str(), "WMX-18", "1424.6015.02", "std", false);
    expectGolden(withoutTimingLine(db.Visualize()), "visualize_one.txt");
}

TEST(JsonOutput, GoldenAllSensorsWithBanner)
{
    const std::string file = kDataDir + "/sensordb_small.xml";
    // With the last argument true the name is a regular expression, so "WMX-.*" selects by prefix.
    // The two null filters leave stock number and attribute open.
    CSensorDB db(file.c_str(), "WMX-.*", nullptr, nullptr, true);
    const std::string text = db.Visualize();
    expectGolden(withoutTimingLine(text), "visualize_all.txt");
    std::ostringstream streamed;
    streamed << db;
    // The streamed text must match Visualize() in everything but the timing line, which is cut
    // from both sides.
    EXPECT_EQ(withoutTimingLine(streamed.str()), withoutTimingLine(text));
}

TEST(JsonOutput, OneArgumentConstructorIsDeterministic)
{
    const std::string file = kDataDir + "/sensordb_small.xml";
    // Given a file name alone, the constructor reads no sensors: the counts and the parse time
    // stay 0 and the date keeps its placeholder. That is why the timing line can be part of the
    // expected text here.
    const CSensorDB db(file.c_str());
    const std::string expected =
        "Sensor DB parse time:         0 ms\r\n"
        "Number of matching sensors:   0\r\n"
        "Number of dev. descr. templ.: 0\r\n"
        "\r\n"
        "{\r\n"
        "  \"version\":\r\n"
        "  {\r\n"
        "    \"format\":0,\r\n"
        "    \"date\":\"xxxx-xx-xx\"\r\n"
        "  },\r\n"
        "  \"devdesc\":\r\n"
        "  [\r\n"
        "\r\n"
        "  ],\r\n"
        "  \"sensor\":\r\n"
        "  [\r\n"
        "\r\n"
        "  ]\r\n"
        "}\r\n";
    EXPECT_EQ(db.Visualize(), expected);
}

TEST(JsonOutput, SpecialValuesOfADefaultSensor)
{
    std::ostringstream out;
    sensor_data_t s;
    // The infinite lower bound must come out as -99, as JSON has no notation for infinity.
    s.perftest.linerrlimits.push_back(interval_t(-std::numeric_limits<double>::infinity(), 0.5));
    out << s;
    const std::string text = out.str();
    // The comma at the end of a pattern pins the whole value: "\"imp\":50," would not match 500.
    // "u_n" is followed by a line end instead, as the last member of its object.
    for (const char* line : {"\"rload\":1e9,", "\"td_trig\":0,", "\"calfreqsclip\":[-1e30,1e30],",
                             "\"linerrlimits\":[[-99,0.5]],", "\"wmxcaper\":null,",
                             "\"gmodelpar\":[null,null,null],", "\"noise\":[null,null],",
                             "\"r_term\":[null,null],", "\"u_n\":[null,null]\r\n",
                             "\"format\":0,", "\"calrepl\":true,", "\"imp\":50,", "\"fref\":5e+07,"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // The record ends at its brace, with no comma or line end after it.
    EXPECT_EQ(text.substr(text.size() - 5), "    }");
    // Booleans stay words on the caller's stream.
    out.str("");
    out << true;
    EXPECT_EQ(out.str(), "true");
}

TEST(JsonOutput, PrecisionReachesPlainDoublesOnly)
{
    sensor_data_hardware_t hw;
    hw.imp = 1.0 / 3.0;
    hw.rload = 2.0 / 3.0;
    std::ostringstream out;
    // The caller's precision of 10 reaches imp, which gets ten digits, while rload keeps six.
    out.precision(10);
    out << hw;
    EXPECT_NE(out.str().find("\"imp\":0.3333333333,"), std::string::npos);
    EXPECT_NE(out.str().find("\"rload\":0.666667,"), std::string::npos);
}

// A locale whose numbers use a decimal comma and digit grouping.
struct CommaNumbers : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(JsonOutput, NumbersIgnoreTheStreamLocale)
{
    std::ostringstream out;
    // The locale takes ownership of the facet and deletes it with its last copy, so the bare new
    // needs no delete.
    out.imbue(std::locale(std::locale::classic(), new CommaNumbers));
    sensor_data_calibration_t cal;
    cal.tref = 1234.5;
    // Under this locale a plain 12345 would be written as 12.345, which changes the value for a
    // JSON reader.
    cal.channels = 12345;
    out << cal;
    EXPECT_NE(out.str().find("\"tref\":1234.5,"), std::string::npos);
    EXPECT_NE(out.str().find("\"channels\":12345,"), std::string::npos);
    // The caller's locale is back afterwards.
    out.str("");
    out << 1234.5;
    EXPECT_EQ(out.str(), "1.234,5");
}

TEST(JsonOutput, WriteIgnoresTheStreamLocale)
{
    const std::string file = kDataDir + "/sensordb_small.xml";
    CSensorDB db(file.c_str(), "WMX-18", nullptr, nullptr, false);
    std::ostringstream out;
    out.imbue(std::locale(std::locale::classic(), new CommaNumbers));
    db.Write(out);
    const std::string text = out.str();
    // The timing line is cut from the comparison below, so its number is checked for a decimal
    // comma on its own.
    EXPECT_EQ(text.substr(0, text.find("\r\n")).find(','), std::string::npos);
    EXPECT_EQ(withoutTimingLine(text), withoutTimingLine(db.Visualize()));
    out.str("");
    out << 0.5;
    EXPECT_EQ(out.str(), "0,5");
}

TEST(JsonOutput, StringsAreEscaped)
{
    sensor_data_identity_t id;
    id.name = "a\"b\\c";
    id.stocknumber = std::string("t\tn\n\x01", 5);
    // A Latin-1 byte goes out unchanged, neither escaped nor turned into UTF-8.
    id.attribute = "\xC4";
    std::ostringstream out;
    out << id;
    EXPECT_EQ(out.str(), "      \"identity\":\r\n"
                         "      {\r\n"
                         "        \"name\":\"a\\\"b\\\\c\",\r\n"
                         "        \"stocknumber\":\"t\\tn\\n\\u0001\",\r\n"
                         "        \"attribute\":\"\xC4\"\r\n"
                         "      }");
}

} // namespace
