// The value notations of the database text, one table of texts and the
// values they give (or the parse failure they cause).
#include "sensordb_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace marlowan_test;

namespace {

const double kInf = std::numeric_limits<double>::infinity();

// One row of the table: a sensor's sections, the error code they must give and a check of the
// resulting record. The check runs only for code 0, so rows that expect 502 pass the empty check
// none.
struct NotationCase {
    const char* label;
    std::string sections;   // the sections of one sensor
    int32_t code;           // 0: parses
    std::function<void(const sensor_data_t&)> check;
};

void PrintTo(const NotationCase& c, std::ostream* os)
{
    *os << c.label;
}

using V = std::vector<double>;
using I = std::vector<int32_t>;

// This helper and the next two wrap members in their section, so that a row shows little more than
// the notation it is about.
std::string calib(const std::string& inner)
{
    return "<calibration>" + inner + "</calibration>";
}
std::string perf(const std::string& inner)
{
    return "<perftest>" + inner + "</perftest>";
}
std::string hw(const std::string& inner)
{
    return "<hardware>" + inner + "</hardware>";
}

// The lambdas at the top make checks for the fields that many rows share; rows with a field of
// their own bring their check along. The rows are built when the suite is set up, before any test
// body runs, so nothing here may depend on a running test.
std::vector<NotationCase> notationCases()
{
    // The outer call takes the expected value and returns the check. The value is captured by
    // copy, because the check runs long after this function has returned and a reference would
    // dangle by then.
    auto pid = [](uint32_t expected) {
        return [expected](const sensor_data_t& s) { EXPECT_EQ(s.usb.pid, expected); };
    };
    // NaN never equals itself, so an expected NaN needs isnan instead of EXPECT_EQ. The rows that
    // use this check cover the unsigned reals: "5.", ".5" and "5e3" are numbers, while a leading
    // sign, a lone dot or an exponent without digits fails the parse.
    auto imp = [](double expected) {
        return [expected](const sensor_data_t& s) {
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(s.hardware.imp));
            else
                EXPECT_EQ(s.hardware.imp, expected);
        };
    };
    // The same check for a real that may carry a sign. Its rows pin some odd spellings: "1nan",
    // "1.nan" and "01INF" are read as the special value, yet "2nan" and "1.0nan" fail, because the
    // number ends before the letters and the closing tag is expected there.
    auto spnomatt = [](double expected) {
        return [expected](const sensor_data_t& s) {
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(s.perftest.spnomatt));
            else
                EXPECT_EQ(s.perftest.spnomatt, expected);
        };
    };
    // An interval is [start:step:stop] with both ends included: [50e6:50e6:200e6] gives 5e7, 1e8,
    // 1.5e8 and 2e8. Its values are brought to whole numbers, and [1.4:1:3] gives 1, 2 and 3
    // although 1.4 + 2 is 3.4, so the stop isn't compared with the unrounded sum. A start above
    // the stop gives no values and no error. A value outside an interval is not rounded, so 1.4
    // stays 1.4.
    auto calfreqs = [](V expected) {
        return [expected](const sensor_data_t& s) { EXPECT_EQ(s.perftest.calfreqs, expected); };
    };
    // Interval values of this list go to tenths instead of whole numbers. The vectors are compared
    // exactly, so [-20:0.1:-19.8] must give the very doubles nearest to -19.9 and -19.8, without
    // the error that repeated steps of 0.1 would add. The single value -3.25 shows that rounding
    // is confined to intervals.
    auto linlevels = [](V expected) {
        return [expected](const sensor_data_t& s) { EXPECT_EQ(s.perftest.linlevels, expected); };
    };
    auto none = [](const sensor_data_t&) {};
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // Many rows come in pairs around a limit. 4294967295 is the largest unsigned value and
    // 4294967296 fails; nine hex digits pass in 0x000000001 thanks to the leading zeros but not in
    // 0x123456789. The Latin-1 byte for a letter is accepted and its two-byte UTF-8 form is not.
    // The step row at 1e17 fails because neighbouring doubles lie 16 apart there, so adding 1
    // would never move the value towards the stop.
    return {
        {"empty string_p", "<identity><name></name></identity>", 0,
         [](const sensor_data_t& s) { EXPECT_EQ(s.identity.name, ""); }},
        {"empty non_empty_string_p", "<usb><ddt></ddt></usb>", 502, none},
        {"string with spaces keeps trailing blank",
         calib("<spdev>   Model 7 </spdev>"), 0,
         [](const sensor_data_t& s) { EXPECT_EQ(s.calibration.spdev, "Model 7 "); }},
        {"line break in string with spaces", calib("<spdev>Model\n7</spdev>"), 502, none},
        {"latin-1 letter", "<identity><name>M\xC4X</name></identity>", 0,
         [](const sensor_data_t& s) { EXPECT_EQ(s.identity.name, "M\xC4X"); }},
        {"utf-8 letter", "<identity><name>M\xC3\x84X</name></identity>", 502, none},
        {"hex", "<usb><pid>0x00A3</pid></usb>", 0, pid(163)},
        {"hex upper prefix", "<usb><pid>0X00a3</pid></usb>", 0, pid(163)},
        {"decimal", "<usb><pid>163</pid></usb>", 0, pid(163)},
        {"zero", "<usb><pid>0</pid></usb>", 0, pid(0)},
        {"unsigned max decimal", "<usb><pid>4294967295</pid></usb>", 0, pid(4294967295u)},
        {"unsigned max hex", "<usb><pid>0xFFFFFFFF</pid></usb>", 0, pid(4294967295u)},
        {"hex leading zeros", "<usb><pid>0x000000001</pid></usb>", 0, pid(1)},
        {"hex prefix alone", "<usb><pid>0x</pid></usb>", 502, none},
        {"hex bad digit", "<usb><pid>0xG1</pid></usb>", 502, none},
        {"hex nine digits", "<usb><pid>0x123456789</pid></usb>", 502, none},
        {"decimal overflow", "<usb><pid>4294967296</pid></usb>", 502, none},
        {"negative", "<usb><pid>-5</pid></usb>", 502, none},
        {"bcd9 leading zero", hw("<version>012345678</version>"), 0,
         [](const sensor_data_t& s) { EXPECT_EQ(s.hardware.version, "012345678"); }},
        {"bcd9 eight digits", hw("<version>01234567</version>"), 502, none},
        {"bcd9 ten digits", hw("<version>0123456789</version>"), 502, none},
        {"stock number dot", "<identity><stocknumber>1234.5678.02</stocknumber></identity>", 0,
         [](const sensor_data_t& s) { EXPECT_EQ(s.identity.stocknumber, "1234.5678.02"); }},
        {"stock number K", "<identity><stocknumber>1234.5678K02</stocknumber></identity>", 0,
         [](const sensor_data_t& s) { EXPECT_EQ(s.identity.stocknumber, "1234.5678K02"); }},
        {"stock number dash", "<identity><stocknumber>1234.5678-02</stocknumber></identity>", 502,
         none},
        {"stock number first dash", "<identity><stocknumber>1234-5678.02</stocknumber></identity>",
         502, none},
        {"ureal integer", hw("<imp>5</imp>"), 0, imp(5)},
        {"ureal trailing dot", hw("<imp>5.</imp>"), 0, imp(5)},
        {"ureal leading dot", hw("<imp>.5</imp>"), 0, imp(0.5)},
        {"ureal exponent", hw("<imp>5e3</imp>"), 0, imp(5000)},
        {"ureal negative exponent", hw("<imp>5E-3</imp>"), 0, imp(0.005)},
        {"ureal nan", hw("<imp>nan</imp>"), 0, imp(nan)},
        {"ureal INF", hw("<imp>INF</imp>"), 0, imp(kInf)},
        {"ureal Infinity", hw("<imp>Infinity</imp>"), 0, imp(kInf)},
        {"ureal plus sign", hw("<imp>+5</imp>"), 502, none},
        {"ureal minus sign", hw("<imp>-5</imp>"), 502, none},
        {"ureal lone dot", hw("<imp>.</imp>"), 502, none},
        {"ureal dangling exponent", hw("<imp>5e</imp>"), 502, none},
        {"ureal unit after number", hw("<imp>50 Ohm</imp>"), 502, none},
        {"ureal 1nan", hw("<imp>1nan</imp>"), 0, imp(nan)},
        {"ureal 1inf", hw("<imp>1inf</imp>"), 0, imp(kInf)},
        {"real signed exponent", perf("<spnomatt>-1.5e-3</spnomatt>"), 0, spnomatt(-1.5e-3)},
        {"real plus", perf("<spnomatt>+2</spnomatt>"), 0, spnomatt(2)},
        {"real 1nan", perf("<spnomatt>1nan</spnomatt>"), 0, spnomatt(nan)},
        {"real 1.nan", perf("<spnomatt>1.nan</spnomatt>"), 0, spnomatt(nan)},
        {"real -1infinity", perf("<spnomatt>-1infinity</spnomatt>"), 0, spnomatt(-kInf)},
        {"real 01INF", perf("<spnomatt>01INF</spnomatt>"), 0, spnomatt(kInf)},
        {"real 1.0nan stays a number", perf("<spnomatt>1.0nan</spnomatt>"), 502, none},
        {"real 2nan stays a number", perf("<spnomatt>2nan</spnomatt>"), 502, none},
        {"real nan(abc)", perf("<spnomatt>nan(abc)</spnomatt>"), 0, spnomatt(nan)},
        {"uint array commas", hw("<paths>3</paths><diodes>1,2,3</diodes>"), 502, none},
        {"intpoly", calib("<intpolydata>0.5 -1 2e-3</intpolydata>"), 0,
         [](const sensor_data_t& s) { EXPECT_EQ(s.calibration.intpolydata, (V{0.5, -1, 0.002})); }},
        {"intpoly empty", calib("<intpolydata></intpolydata>"), 502, none},
        {"intpoly negative first", calib("<intpolydata>-1 2</intpolydata>"), 502, none},
        {"calfreqs with interval", perf("<calfreqs>10e6 [50e6:50e6:200e6] 1e9</calfreqs>"), 0,
         calfreqs({1e7, 5e7, 1e8, 1.5e8, 2e8, 1e9})},
        {"calfreqs half step", perf("<calfreqs>[1e9:0.5e9:3e9]</calfreqs>"), 0,
         calfreqs({1e9, 1.5e9, 2e9, 2.5e9, 3e9})},
        {"calfreqs empty interval", perf("<calfreqs>[5:1:4]</calfreqs>"), 0, calfreqs({})},
        {"calfreqs rounded", perf("<calfreqs>[1.4:1:3]</calfreqs>"), 0, calfreqs({1, 2, 3})},
        {"calfreqs single value unrounded", perf("<calfreqs>1.4</calfreqs>"), 0, calfreqs({1.4})},
        {"calfreqs negative", perf("<calfreqs>-5</calfreqs>"), 502, none},
        {"calfreqs comments in interval",
         perf("<calfreqs>[ 1 <!-- a -->: 1 :\n2 ]</calfreqs>"), 0, calfreqs({1, 2})},
        {"calfreqs unterminated interval", perf("<calfreqs>[1:1</calfreqs>"), 502, none},
        {"linlevels tenths", perf("<linlevels>[-20:0.1:-19.8]</linlevels>"), 0,
         linlevels({-20, -19.9, -19.8})},
        {"linlevels quarter steps", perf("<linlevels>[-10:2.5:0]</linlevels>"), 0,
         linlevels({-10, -7.5, -5, -2.5, 0})},
        {"linlevels single value", perf("<linlevels>-3.25</linlevels>"), 0, linlevels({-3.25})},
        {"interval step zero", perf("<calfreqs>[0:0:5]</calfreqs>"), 502, none},
        {"interval infinite stop", perf("<calfreqs>[0:1:inf]</calfreqs>"), 502, none},
        {"interval infinite start", perf("<linlevels>[-inf:1:0]</linlevels>"), 502, none},
        {"interval nan bound", perf("<linlevels>[nan:1:0]</linlevels>"), 502, none},
        {"interval infinite step", perf("<calfreqs>[0:inf:5]</calfreqs>"), 502, none},
        {"interval value overflows its rounding", perf("<linlevels>[1.7e308:1e308:1.7e308]</linlevels>"),
         502, none},
        {"interval too many values", perf("<calfreqs>[0:1e-6:2]</calfreqs>"), 502, none},
        {"interval step below resolution", perf("<calfreqs>[1e17:1:1.00000000000001e17]</calfreqs>"),
         502, none},
        {"interval at the value limit", perf("<calfreqs>[1:1:1e6]</calfreqs>"), 0,
         [](const sensor_data_t& s) {
             // One million values is the largest interval allowed, and this one hits it exactly.
             // The row above with [0:1e-6:2] would need about two million and fails. The size is
             // asserted first because back() on an empty vector is undefined.
             ASSERT_EQ(s.perftest.calfreqs.size(), 1000000u);
             EXPECT_EQ(s.perftest.calfreqs.back(), 1e6);
         }},
        {"pairs", perf("<rederrlimits>1 2 3 4</rederrlimits>"), 0,
         [](const sensor_data_t& s) {
             // Four numbers make the pairs (1, 2) and (3, 4), so the second half of the last pair
             // is 4. An odd count, as in the next row, fails the parse instead of dropping the
             // rest.
             ASSERT_EQ(s.perftest.rederrlimits.size(), 2u);
             EXPECT_EQ(boost::get<1>(s.perftest.rederrlimits[1]), 4);
         }},
        {"pairs incomplete", perf("<rederrlimits>1 2 3</rederrlimits>"), 502, none},
        {"properties", calib("<properties>a.b \"x y\" c_d 5</properties>"), 0,
         [](const sensor_data_t& s) {
             // Names and values alternate. The quotes let a value contain a blank and are not
             // stored; the unquoted 5 is kept as text.
             ASSERT_EQ(s.calibration.properties.size(), 2u);
             EXPECT_EQ(boost::get<0>(s.calibration.properties[0]), "a.b");
             EXPECT_EQ(boost::get<1>(s.calibration.properties[0]), "x y");
             EXPECT_EQ(boost::get<0>(s.calibration.properties[1]), "c_d");
             EXPECT_EQ(boost::get<1>(s.calibration.properties[1]), "5");
         }},
        {"property name ends before dash", calib("<properties>a-b</properties>"), 0,
         [](const sensor_data_t& s) {
             // A dash can't be part of a property name, so the name ends at "a" and the remainder
             // becomes the value, although no white space separates the two.
             ASSERT_EQ(s.calibration.properties.size(), 1u);
             EXPECT_EQ(boost::get<0>(s.calibration.properties[0]), "a");
             EXPECT_EQ(boost::get<1>(s.calibration.properties[0]), "-b");
         }},
        {"property value never closed", calib("<properties>a \"bc</properties>"), 0,
         [](const sensor_data_t& s) {
             // Without a closing quote the text is taken as an unquoted value, so the opening
             // quote stays in it.
             ASSERT_EQ(s.calibration.properties.size(), 1u);
             EXPECT_EQ(boost::get<1>(s.calibration.properties[0]), "\"bc");
         }},
        {"property without value", calib("<properties>name</properties>"), 502, none},
        {"bool capital", perf("<calrepl>True</calrepl>"), 502, none},
        {"bool digit", perf("<calrepl>1</calrepl>"), 502, none},
        {"bool false", perf("<calrepl>false</calrepl>"), 0,
         [](const sensor_data_t& s) { EXPECT_FALSE(s.perftest.calrepl); }},
        {"char", calib("<revision>A</revision>"), 0,
         [](const sensor_data_t& s) { EXPECT_EQ(s.calibration.revision, 'A'); }},
        {"char empty", calib("<revision></revision>"), 502, none},
        {"int negative", hw("<dshift>-7</dshift>"), 0,
         [](const sensor_data_t& s) { EXPECT_EQ(s.hardware.dshift, -7); }},
        {"int overflow", hw("<dshift>2147483648</dshift>"), 502, none},
        {"uint into signed field keeps bits", calib("<channels>4294967295</channels>"), 0,
         [](const sensor_data_t& s) { EXPECT_EQ(s.calibration.channels, -1); }},
        {"fixed group", calib("<gmodelpar>1 -2 <!-- c -->3</gmodelpar>"), 0,
         [](const sensor_data_t& s) {
             // The comment between the second and third number is skipped like white space, so the
             // group still gets its three values.
             EXPECT_EQ(boost::get<1>(s.calibration.gmodelpar), -2);
             EXPECT_EQ(boost::get<2>(s.calibration.gmodelpar), 3);
         }},
        {"diode parameters", calib("<diodepar>1 2 3 -4 -5 -6 -7 8 1 1 1 1 1 1 1 1</diodepar>"), 0,
         [](const sensor_data_t& s) {
             // Sixteen numbers make two records of eight. In the first one index 6 is the seventh
             // number, -7, and index 7 is the eighth, 8.
             ASSERT_EQ(s.calibration.diodepar.size(), 2u);
             EXPECT_EQ(boost::get<7>(s.calibration.diodepar[0]), 8);
             EXPECT_EQ(boost::get<6>(s.calibration.diodepar[0]), -7);
         }},
        {"features", "<firmware><features>a b-c d.e</features></firmware>", 0,
         [](const sensor_data_t& s) {
             // White space separates the features, and a dash or dot belongs to the word here,
             // unlike the dash after a property name.
             EXPECT_EQ(s.firmware.features, (std::vector<std::string>{"a", "b-c", "d.e"}));
         }},
        {"limits interval", "<limits><freq>1e6 18e9</freq></limits>", 0,
         [](const sensor_data_t& s) { EXPECT_EQ(boost::get<1>(s.limits.freq), 18e9); }},
        {"members in any order",
         hw("<rload>1e3</rload><imp>75</imp>") + "<identity><name>N</name></identity>", 0,
         [](const sensor_data_t& s) {
             // Here rload comes before imp, and the hardware section before the identity; the
             // order must not matter at either level.
             EXPECT_EQ(s.hardware.imp, 75);
             EXPECT_EQ(s.hardware.rload, 1e3);
             EXPECT_EQ(s.identity.name, "N");
         }},
    };
}

class ValueNotation : public ::testing::TestWithParam<NotationCase> {};

// The row's sections are wrapped into a complete document with one sensor. The code is asserted
// before the check because db is null after a failure. A row that expects a failure must also
// leave some diagnostic text, whatever its wording.
TEST_P(ValueNotation, ParsesAsDocumented)
{
    const NotationCase& c = GetParam();
    ParseOutcome outcome = parseText(document(sensorWith(c.sections)));
    ASSERT_EQ(outcome.code, c.code) << outcome.diagnostics;
    if (c.code == 0)
        c.check(outcome.db->GetSensorData());
    else
        EXPECT_NE(outcome.diagnostics, "");
}

INSTANTIATE_TEST_SUITE_P(Table, ValueNotation, ::testing::ValuesIn(notationCases()));

TEST(ValueNotation, UnsignedArrayKeepsBitPattern)
{
    // With paths at 3, the other lists are given three values each as well, so that diodes can
    // hold three.
    ParseOutcome outcome = parseText(document(sensorWith(
        hw("<paths>3</paths><diodes>1 2 4294967295</diodes><fullscale>1 1 1</fullscale>"
           "<rfgain>1 1 1</rfgain><rdiv>1 1 1</rdiv><lfgain>1 1 1</lfgain><dgain>1 1 1</dgain>"))));
    ASSERT_EQ(outcome.code, 0) << outcome.diagnostics;
    // 4294967295 has all 32 bits set, which reads as -1 in the signed field. The value is neither
    // refused nor clamped.
    EXPECT_EQ(outcome.db->GetSensorData().hardware.diodes, (I{1, 2, -1}));
}

TEST(ValueNotation, VersionDate)
{
    // The date is kept as text and not checked against the calendar: month 13 and day 45 come back
    // unchanged.
    const char* version = "<version><date>2017-13-45</date><format>7</format></version>\n";
    ParseOutcome outcome = parseText(document(sensorWith("<identity><name>A</name></identity>"), version));
    ASSERT_EQ(outcome.code, 0) << outcome.diagnostics;
    EXPECT_EQ(outcome.db->GetSensorDBDate(), "2017-13-45");
    EXPECT_EQ(outcome.db->GetSensorDBFormat(), 7);

    // The second text, with a one-digit month, must be refused. The assignment replaces the whole
    // outcome, so the first database is gone from here on.
    outcome = parseText(document(sensorWith("<identity><name>A</name></identity>"),
                                 "<version><date>2017-1-05</date></version>"));
    EXPECT_EQ(outcome.code, 502);
}

TEST(ValueNotation, IntervalsOfOneParseShareABound)
{
    // Each interval alone is allowed; together they would ask for 17 million values.
    std::string intervals;
    // Each interval gives exactly the one million values that a single interval may have, so the
    // failure can only come from their sum.
    for (int i = 0; i < 17; ++i)
        intervals += "[1:1:1e6] ";
    ParseOutcome outcome =
        parseText(document(sensorWith(perf("<calfreqs>" + intervals + "</calfreqs>"))));
    EXPECT_EQ(outcome.code, 502);
    // The message shows how the bound acts: the interval that would exceed it is not accepted as
    // another list item, so the reader expects the closing tag and reports the interval's own text
    // at that place.
    EXPECT_NE(outcome.diagnostics.find("Expecting \"</calfreqs>\" here:\n\"[1:1:1e6]"),
              std::string::npos)
        << outcome.diagnostics;
}

TEST(ValueNotation, RounderHalvesAwayFromZero)
{
    // Interval values are brought to the grid of their list.
    ParseOutcome outcome = parseText(document(sensorWith(
        perf("<linlevels>[-0.25:1:0]</linlevels><calfreqs>[2.5:1:3] [1.4999999:1:1.5]</calfreqs>"))));
    ASSERT_EQ(outcome.code, 0) << outcome.diagnostics;
    EXPECT_EQ(outcome.db->GetSensorData().perftest.linlevels, (V{-0.3}));
    EXPECT_EQ(outcome.db->GetSensorData().perftest.calfreqs, (V{3, 1}));
}

} // namespace
