// The measurement data file grammar: small texts and the record fields or
// the failure they give, the text preparation of the loader, and the parse
// diagnostic.
#include "ferrolyn_test_support.h"

#include "measdatafile.h"
#include "read_whole_file.h"

#include <gtest/gtest.h>

#include <boost/optional/optional_io.hpp>

#include <cmath>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace ferrolyn;
using namespace ferrolyn_test;

namespace {

// Ends its line, so a body put after it starts on the second line of the text.
const std::string kHeader = "[SENSOR-MEAS-DATA-FILE]\r\n";

// Outcome of one parse: the result, the record it filled and what was written to the debug output
// meanwhile.
struct Parsed {
    bool ok = false;
    mdf_data_t data;
    std::string diagnostic;
};

// The text as the loader prepares it: CR LF appended.
Parsed parseText(const std::string& text)
{
    // Has to exist before the parse starts, or the diagnostic would escape it.
    CapturedDebugOutput captured;
    Parsed p;
    // The added line end also closes a "//" comment on the last line, as in "fkf true // end".
    const std::string prepared = text + "\r\n";
    p.ok = parse_mdf_text(prepared.data(), prepared.data() + prepared.size(), p.data);
    p.diagnostic = captured.text();
    return p;
}

// For texts that are about the entries alone. Tests of the header itself call parseText.
Parsed parseBody(const std::string& body)
{
    return parseText(kHeader + body);
}

// One row of the table: a text to parse and what must come of it. The check runs on the filled
// record and makes its own expectations.
struct GrammarCase {
    const char* label;
    std::string text;   // after the header
    std::function<void(const mdf_data_t&)> check;   // null: the parse fails
};

// GoogleTest finds this function by the argument type and prints the label in its messages instead
// of the raw bytes of the object.
void PrintTo(const GrammarCase& c, std::ostream* os)
{
    *os << c.label;
}

// An absent table becomes the single value -999, so it cannot be mistaken for a table that is
// present and empty.
std::vector<double> values(const mdf_data_t& d)
{
    return d.value_table ? *d.value_table : std::vector<double>{-999.0};
}

// Kinds, families and units are recorded as pointers to constants, so their checks compare
// addresses. An unfamiliar word there is no error but gives the unknown constant, and so does a
// known word with more letters, such as lin_responsex. A value of the wrong form, such as a quoted
// kind, fails the parse. Lists run up to DataBlockEnd and fail without it, while testlevel and
// ditherpara take a single number and no end word.
std::vector<GrammarCase> grammarCases()
{
    using V = std::vector<double>;
    return {
        // Keywords and their separators.
        {"kind lin, blanks", "caldatatype lin_response",
         [](const mdf_data_t& d) { EXPECT_EQ(*d.cal_data_type, &ferrolyn_kinds::kLin); }},
        {"kind lin, mixed case and =", "CalDataType = LIN_Response",
         [](const mdf_data_t& d) { EXPECT_EQ(*d.cal_data_type, &ferrolyn_kinds::kLin); }},
        {"kind lin, colon without blanks", "caldatatype:lin_response",
         [](const mdf_data_t& d) { EXPECT_EQ(*d.cal_data_type, &ferrolyn_kinds::kLin); }},
        {"kind lin, only a line end between", "caldatatype\nlin_response",
         [](const mdf_data_t& d) { EXPECT_EQ(*d.cal_data_type, &ferrolyn_kinds::kLin); }},
        {"kind word with letters after it", "caldatatype lin_responsex",
         [](const mdf_data_t& d) { EXPECT_EQ(*d.cal_data_type, &ferrolyn_kinds::kUnknown); }},
        {"kind word with a digit after it", "caldatatype = misc_data2",
         [](const mdf_data_t& d) { EXPECT_EQ(*d.cal_data_type, &ferrolyn_kinds::kUnknown); }},
        {"absolute", "caldatatype freq_response",
         [](const mdf_data_t& d) { EXPECT_EQ(*d.cal_data_type, &ferrolyn_kinds::kAbs); }},
        {"reflection", "caldatatype REFLECTION_DATA",
         [](const mdf_data_t& d) { EXPECT_EQ(*d.cal_data_type, &ferrolyn_kinds::kRefl); }},
        {"s-parameters", "caldatatype s_para_data",
         [](const mdf_data_t& d) { EXPECT_EQ(*d.cal_data_type, &ferrolyn_kinds::kSPar); }},
        {"misc", "caldatatype Misc_Data",
         [](const mdf_data_t& d) { EXPECT_EQ(*d.cal_data_type, &ferrolyn_kinds::kMisc); }},
        {"kind value in quotes is no word", "caldatatype \"misc_data\"", nullptr},
        {"family wmx lower case", "family wmx",
         [](const mdf_data_t& d) { EXPECT_EQ(*d.family, &kFamilyWmx); }},
        {"family WMX upper case", "Family = WMX",
         [](const mdf_data_t& d) { EXPECT_EQ(*d.family, &kFamilyWmx); }},
        {"family all", "family = all",
         [](const mdf_data_t& d) { EXPECT_EQ(*d.family, &kFamilyAll); }},
        {"family other word", "family = nrp",
         [](const mdf_data_t& d) { EXPECT_EQ(*d.family, &kFamilyUnknown); }},
        {"family all as a prefix", "family = allx",
         [](const mdf_data_t& d) { EXPECT_EQ(*d.family, &kFamilyUnknown); }},
        {"refunit -1", "refunit = -1",
         [](const mdf_data_t& d) { EXPECT_EQ(*d.ref_unit, &kUnitNone); }},
        {"refunit Hz", "RefUnit = Hz",
         [](const mdf_data_t& d) { EXPECT_EQ(*d.ref_unit, &kUnitHz); }},
        {"refunit other word", "refunit = MHz",
         [](const mdf_data_t& d) { EXPECT_EQ(*d.ref_unit, &kUnitUnknown); }},
        {"refunit W is unknown", "refunit = W",
         [](const mdf_data_t& d) { EXPECT_EQ(*d.ref_unit, &kUnitUnknown); }},
        {"valueunit W", "valueunit = w",
         [](const mdf_data_t& d) { EXPECT_EQ(*d.value_unit, &kUnitW); }},
        {"valueunit -1", "ValueUnit = -1",
         [](const mdf_data_t& d) { EXPECT_EQ(*d.value_unit, &kUnitNone); }},
        {"valueunit dBm is unknown", "valueunit = dBm",
         [](const mdf_data_t& d) { EXPECT_EQ(*d.value_unit, &kUnitUnknown); }},
        {"valueunit -1 followed by a digit", "valueunit = -12", nullptr},

        // Quoted texts.
        {"sensortype", "SensorType = \"WMX-18\"",
         [](const mdf_data_t& d) { EXPECT_EQ(d.name, "WMX-18"); }},
        {"componenttype", "componenttype \"attenuator\"",
         [](const mdf_data_t& d) { EXPECT_EQ(d.name, "attenuator"); }},
        {"sensortype without quotes", "sensortype = WMX", nullptr},
        {"empty quoted text", "sensortype = \"\"",
         [](const mdf_data_t& d) { EXPECT_EQ(d.name, ""); }},
        {"quoted text keeps separators, comment marks and line ends",
         "sensortype = \"a,b;c=d // e\r\nf /* g */\"",
         [](const mdf_data_t& d) { EXPECT_EQ(d.name, "a,b;c=d // e\r\nf /* g */"); }},
        {"quoted text without its closing quote", "sensortype = \"abc", nullptr},
        {"every text keyword",
         "stockno \"1\" serialno \"2\" serialnoint \"3\" date \"4\" calibrationlab \"5\" "
         "testengineer \"6\" versioninfo \"7\" temperature \"8\" humidity \"9\" expirydate \"10\" "
         "certificateno \"11\"",
         [](const mdf_data_t& d) {
             // Every field gets a different text, so two keywords swapped in the grammar would
             // show.
             EXPECT_EQ(d.stock_number, "1");
             EXPECT_EQ(d.serial_number, "2");
             EXPECT_EQ(d.serial_number_internal, "3");
             EXPECT_EQ(d.calibration_date, "4");
             EXPECT_EQ(d.calibration_lab, "5");
             EXPECT_EQ(d.calibration_engineer, "6");
             EXPECT_EQ(d.version_info, "7");
             EXPECT_EQ(d.temperature, "8");
             EXPECT_EQ(d.humidity, "9");
             EXPECT_EQ(d.expiry_date, "10");
             EXPECT_EQ(d.certificate_no, "11");
         }},
        {"device list", "DeviceList \"a\", \"b c\" DataBlockEnd",
         [](const mdf_data_t& d) { EXPECT_EQ(d.device_list, (std::vector<std::string>{"a", "b c"})); }},
        {"device list with a bare word", "devicelist \"a\" b DataBlockEnd", nullptr},

        // Number lists and the value table.
        {"value list with mixed separators", "value 1, 2; 3 4 DataBlockEnd",
         [](const mdf_data_t& d) { EXPECT_EQ(values(d), (V{1, 2, 3, 4})); }},
        {"value list directly closed", "value DataBlockEnd",
         [](const mdf_data_t& d) {
             // The table exists and is empty. The next case has no value entry at all, and there
             // the table itself is absent.
             ASSERT_TRUE(d.value_table);
             EXPECT_TRUE(d.value_table->empty());
         }},
        {"value table absent", "datapoints 0",
         [](const mdf_data_t& d) { EXPECT_FALSE(d.value_table); }},
        {"value list without DataBlockEnd", "value 1 2 3", nullptr},
        {"value glued to letters is no keyword", "values 1 DataBlockEnd", nullptr},
        {"value, valueunit and valuesperpoint told apart",
         "valuesperpoint 2 value 1 2 datablockend valueunit W",
         [](const mdf_data_t& d) {
             // All three keywords begin with "value", so the grammar must not stop at the shorter
             // one. The count 2 and the list 1 2 end up in separate fields.
             EXPECT_EQ(d.values_per_point, 2u);
             EXPECT_EQ(values(d), (V{1, 2}));
             EXPECT_EQ(*d.value_unit, &kUnitW);
         }},
        {"number notations",
         "value .5 5. -1e3 +2.5E-2 nan -Infinity INF DataBlockEnd",
         [](const mdf_data_t& d) {
             // Checked one by one, because NaN compares unequal even to itself and a comparison of
             // whole vectors would fail.
             const V v = values(d);
             ASSERT_EQ(v.size(), 7u);
             EXPECT_EQ(v[0], 0.5);
             EXPECT_EQ(v[1], 5.0);
             EXPECT_EQ(v[2], -1000.0);
             EXPECT_EQ(v[3], 0.025);
             EXPECT_TRUE(std::isnan(v[4]));
             EXPECT_EQ(v[5], -INFINITY);
             EXPECT_EQ(v[6], INFINITY);
         }},
        {"testlevel takes one number", "testlevel 5",
         [](const mdf_data_t& d) { EXPECT_EQ(d.test_levels, (V{5})); }},
        {"testlevels takes a list", "TestLevels 1 2 DataBlockEnd",
         [](const mdf_data_t& d) { EXPECT_EQ(d.test_levels, (V{1, 2})); }},
        {"testlevel followed by a list", "testlevel 1 2 DataBlockEnd", nullptr},
        {"testlevels without DataBlockEnd", "testlevels 1 2", nullptr},
        {"two diode groups",
         "diodeparameters 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 DataBlockEnd",
         [](const mdf_data_t& d) {
             // Sixteen numbers make two groups of eight: r_null takes the first of a group and c_j
             // the last, so the second group runs from 9 to 16. A list of ten leaves two over and
             // fails.
             ASSERT_EQ(d.diode_parameters.size(), 2u);
             EXPECT_EQ(d.diode_parameters[0].r_null, 1.0);
             EXPECT_EQ(d.diode_parameters[0].c_j, 8.0);
             EXPECT_EQ(d.diode_parameters[1].r_null, 9.0);
             EXPECT_EQ(d.diode_parameters[1].c_j, 16.0);
         }},
        {"incomplete diode group", "diodeparameters 1 2 3 4 5 6 7 8 9 10 DataBlockEnd", nullptr},
        {"model groups", "perchannelmodelparameters 1 2 3 4 5 DataBlockEnd",
         [](const mdf_data_t& d) {
             // Five numbers make one group, with c_a first and r_b last. Four numbers fail rather
             // than leave a field unset.
             ASSERT_EQ(d.model_parameters.size(), 1u);
             EXPECT_EQ(d.model_parameters[0].c_a, 1.0);
             EXPECT_EQ(d.model_parameters[0].r_b, 5.0);
         }},
        {"incomplete model group", "perchannelmodelparameters 1 2 3 4 DataBlockEnd", nullptr},
        {"zero default pairs", "zerodefaults 1 -2 3 4 DataBlockEnd",
         [](const mdf_data_t& d) {
             // The integers are taken in twos, so 1 -2 3 4 gives the pairs (1, -2) and (3, 4).
             EXPECT_EQ(d.zero_defaults,
                       (std::vector<mdf_zero_default_t>{{1, -2}, {3, 4}}));
         }},
        {"zero default half pair", "zerodefaults 1 DataBlockEnd", nullptr},
        {"zero default not an integer", "zerodefaults 1.5 2 DataBlockEnd", nullptr},
        {"ditherpara takes one integer", "ditherpara -7",
         [](const mdf_data_t& d) { EXPECT_EQ(d.dither_slopes, (std::vector<int32_t>{-7})); }},
        {"ditherslopes takes a list", "ditherslopes 1 2 -3 DataBlockEnd",
         [](const mdf_data_t& d) { EXPECT_EQ(d.dither_slopes, (std::vector<int32_t>{1, 2, -3})); }},
        {"dither slope beyond 32 bits", "ditherslopes 2147483648 DataBlockEnd", nullptr},
        {"properties",
         "Properties a.b = \"x y\"; c_1 v;w=1 DataBlockEnd",
         [](const mdf_data_t& d) {
             // A quoted value loses its quotes and keeps its blank. A bare value runs on to the
             // next blank, so the semicolon and the equals sign, separators elsewhere, stay part
             // of "v;w=1".
             EXPECT_EQ(d.properties,
                       (std::vector<mdf_property_t>{{"a.b", "x y"}, {"c_1", "v;w=1"}}));
         }},
        {"property without a value", "properties a DataBlockEnd", nullptr},

        // Single values.
        {"unsigned counts", "datapoints 4294967295 valuesperpoint 0",
         [](const mdf_data_t& d) {
             // 4294967295 is 2^32 - 1, the largest 32-bit count. A minus sign fails the parse and
             // does not wrap around to a large count.
             EXPECT_EQ(d.data_points, 4294967295u);
             EXPECT_EQ(d.values_per_point, 0u);
         }},
        {"negative count", "datapoints -1", nullptr},
        {"numbers",
         "noisevoltage 1e-9 noisecornerfreq 2 refvalue 3 substratetemperature 4 "
         "temperatureoffset 5 testfrequency 6 couplingcapacitance 7 alin 8 blin 9",
         [](const mdf_data_t& d) {
             // The nine values all differ, so a number stored in the wrong field shows. The
             // comparison is exact: 1e-9 must be read as the same double that the compiler makes
             // of it.
             EXPECT_EQ(d.noise_voltage, 1e-9);
             EXPECT_EQ(d.noise_corner_freq, 2.0);
             EXPECT_EQ(d.ref_value, 3.0);
             EXPECT_EQ(d.substrate_temperature, 4.0);
             EXPECT_EQ(d.temperature_offset, 5.0);
             EXPECT_EQ(d.test_frequency, 6.0);
             EXPECT_EQ(d.coupling_capacitance, 7.0);
             EXPECT_EQ(d.a_lin, 8.0);
             EXPECT_EQ(d.b_lin, 9.0);
         }},
        {"absent numbers are NaN", "fkf true",
         [](const mdf_data_t& d) {
             // A number that was not given is NaN and not 0, because 0 could be a real entry. Code
             // that reads these fields has to ask isnan and cannot compare with ==.
             EXPECT_TRUE(std::isnan(d.ref_value));
             EXPECT_TRUE(std::isnan(d.b_lin));
         }},
        {"booleans in any case; rlimits read and dropped",
         "fkf TRUE gammacorrection False complexdata true rawmode FALSE rlimits true",
         [](const mdf_data_t& d) {
             // True and false alternate, so a value that landed in the neighbouring field would
             // show.
             EXPECT_EQ(d.fkf, true);
             EXPECT_EQ(d.gamma_correction, false);
             EXPECT_EQ(d.complex_data, true);
             EXPECT_EQ(d.raw_mode, false);
         }},
        {"boolean of another word", "fkf yes", nullptr},
        {"absent booleans", "rawmode true",
         [](const mdf_data_t& d) { EXPECT_FALSE(d.fkf); }},

        // Comments and structure.
        {"line comment on the last line without a line end", "fkf true // end",
         [](const mdf_data_t& d) { EXPECT_EQ(d.fkf, true); }},
        {"block comment inside a list", "value 1 /* two\r\nlines */ 2 DataBlockEnd",
         [](const mdf_data_t& d) { EXPECT_EQ(values(d), (V{1, 2})); }},
        {"block comment between keyword and value", "refvalue/**/3",
         [](const mdf_data_t& d) { EXPECT_EQ(d.ref_value, 3.0); }},
        {"unclosed block comment", "refvalue 3 /* open", nullptr},
        {"keyword used twice", "refvalue 1 refvalue 2", nullptr},
        {"unknown keyword", "refvalue 1 colour 2", nullptr},
        {"stray text", "refvalue 1 \"x\"", nullptr},
        {"serialno before serialnoint", "serialno \"a\" serialnoint \"b\"",
         [](const mdf_data_t& d) {
             // The order of the two entries matters. Once serialno is used up, serialnoint is
             // recognised; written first, it is taken for serialno, and "int" stands where the
             // quoted text should be. The pair temperature and temperatureoffset behaves alike.
             EXPECT_EQ(d.serial_number, "a");
             EXPECT_EQ(d.serial_number_internal, "b");
         }},
        {"serialnoint before serialno is read as serialno", "serialnoint \"b\" serialno \"a\"", nullptr},
        {"temperature before temperatureoffset", "temperature \"20\" temperatureoffset 1",
         [](const mdf_data_t& d) { EXPECT_EQ(d.temperature_offset, 1.0); }},
        {"temperatureoffset before temperature is read as temperature",
         "temperatureoffset 1 temperature \"20\"", nullptr},
        {"entries in any order", "fkf true caldatatype misc_data family all",
         [](const mdf_data_t& d) {
             // Neither the kind nor the family has to come first; unrelated keywords may stand in
             // any order.
             EXPECT_EQ(*d.cal_data_type, &ferrolyn_kinds::kMisc);
             EXPECT_EQ(*d.family, &kFamilyAll);
             EXPECT_EQ(d.fkf, true);
         }},
    };
}

class MdfGrammar : public ::testing::TestWithParam<GrammarCase> {};

// Parses one row of the table behind the standard header. A row with a check must parse and fill
// the record, a row without one must fail with a diagnostic.
TEST_P(MdfGrammar, FillsTheRecordOrFails)
{
    const GrammarCase& c = GetParam();
    const Parsed p = parseBody(c.text);
    // A std::function made from nullptr is empty and tests as false, which marks the rows that
    // must fail.
    if (c.check) {
        // Ends the test on a failed parse, so the check does not dereference fields that were not
        // filled.
        ASSERT_TRUE(p.ok) << p.diagnostic;
        // A successful parse must be silent as well.
        EXPECT_EQ(p.diagnostic, "");
        c.check(p.data);
    } else {
        EXPECT_FALSE(p.ok);
        // Every failure after the header is an expectation failure.
        EXPECT_NE(p.diagnostic.find("boost::spirit::qi::expectation_failure:\nExpecting "),
                  std::string::npos);
    }
}

// Each row becomes a test numbered by its position, so a row put in the middle shifts the numbers
// of those after it. The label in the failure message is the steadier guide.
INSTANTIATE_TEST_SUITE_P(Texts, MdfGrammar, ::testing::ValuesIn(grammarCases()));

// The header matches, so the parser is committed to the entries after it, and their absence is
// reported.
TEST(MdfGrammarHeader, HeaderAloneFailsWithADiagnostic)
{
    const Parsed p = parseText("[sensor-meas-data-file]");
    EXPECT_FALSE(p.ok);
    EXPECT_FALSE(p.diagnostic.empty());
}

// Without the header the parse fails as a plain mismatch, before the point from which failures are
// reported. Whoever looks for the cause finds nothing in the debug output.
TEST(MdfGrammarHeader, MissingHeaderFailsWithoutADiagnostic)
{
    const Parsed p = parseText("caldatatype misc_data");
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.diagnostic, "");
}

TEST(MdfGrammarHeader, HeaderInAnyCaseAfterComments)
{
    // Both comment forms are skipped ahead of the header as well, so it need not be at the start
    // of the text.
    const Parsed p = parseText("// written by a bench\r\n/* x */ [Sensor-Meas-Data-File] fkf true");
    EXPECT_TRUE(p.ok) << p.diagnostic;
}

TEST(MdfGrammarDiagnostic, NamesTheExpectedElementAndQuotesTheText)
{
    // The parser stops at the W, where it needs an opening quote, and that is where the quoted
    // text starts.
    const Parsed p = parseBody("sensortype = WMX-18 // a name without quotes\r\n");
    EXPECT_FALSE(p.ok);
    // From the W on, 35 characters are left, counting the line end of the body and the one
    // parseText adds. The diagnostic quotes the first 32 and so ends on the first CR.
    EXPECT_EQ(p.diagnostic,
              expectationFailure("<string_p>", "WMX-18 // a name without quotes\r"));
}

TEST(MdfGrammarDiagnostic, QuotesFewerCharactersAtTheEnd)
{
    // The x begins no keyword, so the list of entries ends there and the parser expects the end of
    // the input.
    const Parsed p = parseBody("refvalue 1 x");
    EXPECT_FALSE(p.ok);
    // Just three characters are left, the x and the added CR LF, and the quote stops with them.
    EXPECT_EQ(p.diagnostic, expectationFailure("<eoi>", "x\r\n"));
}

// ------------------------------------------------------------ text preparation

TEST(MdfTextInput, FailuresBeforeParsing)
{
    TempDir dir;
    // The same entries follow each of the byte order marks below, so those three files differ in
    // the mark alone.
    const std::string body = kHeader + "caldatatype misc_data family all\r\n";
    const std::string utf8 = dir.write("utf8.mdf", "\xEF\xBB\xBF" + body);
    // Just the mark is UTF-16 here and the rest is plain text: the first two bytes are enough for
    // the refusal with 315.
    const std::string utf16be = dir.write("utf16be.mdf", std::string("\xFE\xFF", 2) + body);
    const std::string utf16le = dir.write("utf16le.mdf", std::string("\xFF\xFE", 2) + body);
    const std::string missing = dir.path("missing.mdf");
    const std::string folder = dir.path("");
    const std::string fifo = dir.path("fifo.mdf");
    // Nobody opens the other end, so a loader that did a blocking open for reading would hang the
    // test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string headerOnly = dir.write("header.mdf", kHeader);

    // The expected text is the error code, a colon and the path. Failures to read give 1, a byte
    // order mark gives 315 and the header without entries 301.
    struct Case {
        std::string path;
        std::string expected;
    } cases[] = {
        {utf8, "315:" + utf8},
        {utf16be, "315:" + utf16be},
        {utf16le, "315:" + utf16le},
        {missing, "1:" + missing},
        {folder, "1:" + folder},
        {fifo, "1:" + fifo},   // refused at once, never waiting for a writer
        {headerOnly, "301:" + headerOnly},
    };
    // Catches the diagnostic that parsing the header-only file writes, to keep it out of the test
    // output.
    CapturedDebugOutput quiet;
    for (const Case& c : cases)
        EXPECT_EQ(thrownError([&] { CMiscMeasDataFile file(c.path.c_str()); }), c.expected);
}

TEST(MdfTextInput, OversizedFileIsRefusedBeforeReading)
{
    TempDir dir;
    const std::string path = dir.write("big.mdf", kHeader);
    // Sparse: no disk space is used.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kMaxTextFileSize) + 1), 0);
    // Filled beforehand to show that a refused read empties the text and leaves no old content
    // behind.
    std::string text = "old";
    EXPECT_FALSE(read_whole_file(path.c_str(), text));
    EXPECT_EQ(text, "");
    // To the caller an oversized file looks like an absent one: both give error 1 with the path.
    EXPECT_EQ(thrownError([&] { CMiscMeasDataFile file(path.c_str()); }), "1:" + path);
}

TEST(MdfTextInput, ReadsEveryByteOfAFile)
{
    TempDir dir;
    std::string bytes;
    // As 7 and 256 have no common factor, i * 7 runs through all 256 byte values before it
    // repeats, so NUL, CR and LF are included. The 200000 bytes hold 781 full rounds.
    for (int i = 0; i < 200000; ++i)
        bytes.push_back(static_cast<char>(i * 7));
    const std::string path = dir.write("bytes.bin", bytes);
    std::string text;
    EXPECT_TRUE(read_whole_file(path.c_str(), text));
    EXPECT_EQ(text, bytes);
    const std::string empty = dir.write("empty.bin", "");
    // An empty file is a success, unlike an unreadable one. The text still holds the bytes of the
    // first file here and must be emptied.
    EXPECT_TRUE(read_whole_file(empty.c_str(), text));
    EXPECT_EQ(text, "");
}

// The UTF-8 mark counts only when it is whole: two of its three bytes are not enough, and neither
// an empty text nor a normal header is taken for one.
TEST(MdfTextInput, ByteOrderMarkAloneIsRefused)
{
    EXPECT_TRUE(has_byte_order_mark("\xEF\xBB\xBF"));
    EXPECT_FALSE(has_byte_order_mark("\xEF\xBB"));
    EXPECT_FALSE(has_byte_order_mark(""));
    EXPECT_FALSE(has_byte_order_mark("[SENSOR"));
}

} // namespace
