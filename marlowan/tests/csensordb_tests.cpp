// CSensorDB: opening, the error codes with their diagnostics, sensor
// selection, the first-sensor checks and the getters.
#include "sensordb_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

#include <sys/stat.h>
#include <unistd.h>

using namespace marlowan_test;

namespace {

// Runs CSensorDB on small XML documents built in memory and checks what comes out: an error code
// with its diagnostics, or the parsed records. Text from sensorWith and document goes through
// parseText, or through a TempFile when a test needs the path or the object itself. Three tables
// of cases drive the parameterized suites, and the plain tests cover construction, repeated
// parsing, copying and default values. The tests follow the stages a database passes through: the
// constructor takes the file, Parse reads the text, the name filters select sensors, and the first
// sensor is checked for consistency. kSensorA, a sensor with nothing but a name, is the shared
// valid input, so tests that use it must not depend on other fields being set.
const std::string kSensorA = sensorWith("<identity><name>A</name></identity>");

// One row of the error table. The member order matters because the rows are brace-initialized by
// position, and rows that end after the diagnostics rely on the two defaults below.
struct ErrorCase {
    const char* label;
    std::string text;
    int32_t code;
    // Compared as a whole string, so an empty value requires that nothing was reported, not that
    // the text is ignored.
    std::string diagnostics;
    // Null means no filter on the name, which differs from an empty string: that one selects only
    // sensors whose name is empty.
    const char* namePattern = nullptr;
    bool useRegex = false;
};

// GoogleTest finds this overload through the argument's namespace and uses it to show the
// parameter, so a failing row appears by its label instead of a dump of the struct.
void PrintTo(const ErrorCase& c, std::ostream* os)
{
    *os << c.label;
}

// Builds the exact message for a failed expectation. The callers pass the input from the point of
// failure, cut to at most 32 characters: for the repeated member, "<imp>2</imp>" (12),
// "</hardware>" (11) and "</sensor>" (9) fill it exactly. Near the end of the text the quote is
// shorter, down to empty.
std::string expecting(const std::string& what, const std::string& here)
{
    return "boost::spirit::qi::expectation_failure:\nExpecting " + what + " here:\n\"" + here + "\"";
}

std::vector<ErrorCase> errorCases()
{
    // When no member of a section matches, the message lists the whole group of alternatives in
    // grammar order, not a single tag. These strings therefore have to change together with the
    // order or the rules of the members in the grammar.
    const std::string limitsGroup =
        "<permutation>"
        "<expect_operator>\"<freq>\"<ureal_p><ureal_p>\"</freq>\""
        "<expect_operator>\"<power>\"<ureal_p><ureal_p>\"</power>\""
        "<expect_operator>\"<power_with_att>\"<ureal_p><ureal_p>\"</power_with_att>\"";
    const std::string identityGroup =
        "<permutation>"
        "<expect_operator>\"<name>\"<string_p>\"</name>\""
        "<expect_operator>\"<stocknumber>\"<stocknumber_p>\"</stocknumber>\""
        "<expect_operator>\"<attribute>\"<string_p>\"</attribute>\"";
    // The quoted position shows how far the parser got. In "A B" the name ends at the blank and
    // the quote starts at B, while a failed group quotes from before the white space, so its text
    // starts with the newline. 4294967296 is 2^32, one more than 32 unsigned bits hold, and is
    // quoted from its first digit. The version 01234567 has eight digits, and a further digit is
    // demanded where the closing tag stands. Documents that fail at the prolog give 502 without
    // diagnostics.
    return {
        {"repeated member", document(sensorWith("<hardware><imp>1</imp><imp>2</imp></hardware>")),
         502, expecting("\"</hardware>\"", "<imp>2</imp></hardware></sensor>")},
        {"blank inside a name", document(sensorWith("<identity><name>A B</name></identity>")), 502,
         expecting("\"</name>\"", "B</name></identity></sensor>\n</s")},
        {"single number in a pair",
         document(kSensorA, "<ddtmap><ddtdef><key>T</key><val><cfg0>1</cfg0></val></ddtdef></ddtmap>\n"),
         502, expecting("<unsigned-integer>", "</cfg0></val></ddtdef></ddtmap>\n")},
        {"number beyond 32 bits", document(sensorWith("<hardware><paths>4294967296</paths></hardware>")),
         502, expecting("<unsigned-integer>", "4294967296</paths></hardware></s")},
        {"service without exchange kit", document(sensorWith("<service></service>")), 502,
         expecting("\"<exchangekit>\"", "</service></sensor>\n</sensorlist")},
        {"text after the root", document(kSensorA) + "x", 502, expecting("<eoi>", "x")},
        {"empty section", document(sensorWith("<limits></limits>")), 502,
         expecting(limitsGroup, "</limits></sensor>\n</sensorlist>")},
        {"unknown tag after white space", document(sensorWith("<identity>\n<nam>A</nam></identity>")),
         502, expecting(identityGroup, "\n<nam>A</nam></identity></sensor")},
        {"unterminated comment", document(sensorWith("<identity><!-- x <name>A</name></identity>")),
         502, expecting(identityGroup, "<!-- x <name>A</name></identity>")},
        {"interval with step zero",
         document(sensorWith("<perftest><calfreqs>[0:0:5]</calfreqs></perftest>")), 502,
         expecting("\"</calfreqs>\"", "[0:0:5]</calfreqs></perftest></s")},
        {"failed value rule", document(sensorWith("<hardware><imp>x</imp></hardware>")), 502,
         expecting("<ureal_p>", "x</imp></hardware></sensor>\n</se")},
        {"short digit group", document(sensorWith("<hardware><version>01234567</version></hardware>")),
         502, expecting("<digit>", "</version></hardware></sensor>\n<")},
        {"wrong stock number separator",
         document(sensorWith("<identity><stocknumber>1234.5678-02</stocknumber></identity>")), 502,
         expecting("<alternative>\".\"\"K\"", "-02</stocknumber></identity></se")},
        {"text ends inside a value", "<?xml?><sensordb><sensorlist><sensor><calibration><revision>",
         502, expecting("<char>", "")},
        {"hex digits missing", document(sensorWith("<usb><pid>0x</pid></usb>")), 502,
         expecting("<unsigned-integer>", "</pid></usb></sensor>\n</sensorli")},
        {"missing prolog", "<sensordb><sensorlist></sensorlist></sensordb>", 502, ""},
        {"byte order mark", "\xEF\xBB\xBF" + document(kSensorA), 502, ""},
        {"prolog never closed", "<?xml <sensordb><sensorlist></sensorlist></sensordb>", 502, ""},
        {"empty sensor list", document(""), 503, ""},
        {"no sensor selected", document(kSensorA), 503, "", "B"},
        {"first sensor inconsistent",
         document(sensorWith("<hardware><paths>2</paths></hardware>")), 504, ""},
        {"pattern that does not compile", document(kSensorA), 901, "", "(", true},
    };
}

class ParseErrors : public ::testing::TestWithParam<ErrorCase> {};

// Only the name filter varies here; stock number and attribute stay null so that they cannot cause
// a 503 of their own.
TEST_P(ParseErrors, CodeAndDiagnostics)
{
    const ErrorCase& c = GetParam();
    ParseOutcome outcome = parseText(c.text, c.namePattern, nullptr, nullptr, c.useRegex);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.diagnostics, c.diagnostics);
}

// The suite runs as Table/ParseErrors with one test per row, numbered by position, so inserting a
// row in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Table, ParseErrors, ::testing::ValuesIn(errorCases()));

// A null name has its own code, 501, distinct from the code 1 of a file that cannot be used, and
// there is no name to report. Both constructors have to refuse it.
TEST(CSensorDBOpen, NullFileName)
{
    try {
        CSensorDB db(nullptr, nullptr, nullptr, nullptr, false);
        FAIL();
    } catch (const FerrolynDLLError& e) {
        EXPECT_EQ(e.code, 501);
        EXPECT_EQ(e.file, nullptr);
    }
    EXPECT_THROW(CSensorDB db(nullptr), FerrolynDLLError);
}

// Covers a missing path, a file of zero bytes, a FIFO and a directory. The one-argument
// constructor is used, so the refusal has to come from construction and not from a later Parse.
TEST(CSensorDBOpen, AnythingButAFileWithTextIsError1WithTheName)
{
    const std::string missing = "/tmp/marlowan-test-does-not-exist/sensordb.xml";
    // Serves as the empty file and also lends its path to the FIFO and the folder, whose names are
    // derived from it.
    TempFile empty("");
    // A FIFO is refused at once, never waiting for a writer.
    const std::string fifo = empty.path() + ".fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = empty.path() + ".d";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    for (const std::string& path : {missing, empty.path(), fifo, folder}) {
        try {
            CSensorDB db(path.c_str());
            FAIL() << path;
        } catch (const FerrolynDLLError& e) {
            EXPECT_EQ(e.code, 1);
            // Both sides are C string pointers, so this compares addresses, not characters. The
            // exception has to hand back the pointer the caller passed, which means that it is
            // usable only as long as the caller's string lives.
            EXPECT_EQ(e.file, path.c_str());
        }
    }
    ::unlink(fifo.c_str());
    ::rmdir(folder.c_str());
}

// A file larger than any database is refused by its size before anything
// is read (a 3 GB sparse file once took 46 s and 3 GB of memory before the
// parser refused its first byte); the debug output names file and size.
TEST(CSensorDBOpen, AFileLargerThanAnyDatabaseIsError1BeforeItIsRead)
{
    const std::string valid = document(kSensorA);
    const unsigned long long limit = CSensorDB::maxDatabaseFileSize;
    // limit + 1 is the smallest size that must be refused, and 3ull << 30 is 3221225472 bytes, a
    // size that does not fit in 32 signed bits.
    for (const unsigned long long size : {limit + 1, 3ull << 30}) {
        // A valid document at the front, then zeros up to the size (sparse).
        TempFile file(valid);
        // truncate also extends a file. The added part reads as zeros and normally takes no disk
        // space, which keeps the 3 GB case cheap.
        ASSERT_EQ(::truncate(file.path().c_str(), static_cast<off_t>(size)), 0);
        // Has to exist before the constructor runs, as the message is written during construction.
        // It is made anew for each size, so each comparison sees one message only.
        CapturedDebugOutput output;
        try {
            CSensorDB db(file.path().c_str(), nullptr, nullptr, nullptr, false);
            FAIL() << size;
        } catch (const FerrolynDLLError& e) {
            EXPECT_EQ(e.code, 1);
            EXPECT_EQ(e.file, file.path().c_str());
        }
        EXPECT_EQ(output.text(), "Sensor database \"" + file.path() + "\" is too large: " + std::to_string(size)
                                     + " bytes, the limit is " + std::to_string(limit) + " bytes\n");
    }
}

// Shows what the grammar tolerates: a comment before the prolog, a second processing instruction,
// attributes on sensordb and sensor, no template map, and a comment with a newline after the root.
// Other text after the root is an error, as the "text after the root" row shows.
TEST(CSensorDBOpen, SmallestDocumentsAndComments)
{
    const std::string text = "<!-- first --> <?xml?><?second?>\n<sensordb a=\"1\" b=\"x\">"
                             "<sensorlist><sensor id=\"7\"><identity><name>A</name></identity>"
                             "</sensor></sensorlist></sensordb><!-- end -->\n";
    ParseOutcome outcome = parseText(text);
    ASSERT_EQ(outcome.code, 0) << outcome.diagnostics;
    EXPECT_EQ(outcome.db->GetSensorData().identity.name, "A");
}

// Walks through the two-step use: the one-argument constructor takes the file without parsing it,
// and Parse may then be called repeatedly with different filters.
TEST(CSensorDBOpen, OneArgumentConstructorThenParse)
{
    TempFile file(document(kSensorA + sensorWith("<identity><name>B</name></identity>")));
    CSensorDB db(file.path().c_str());
    // Before the first Parse the getters return defaults, except GetSensorData, which has no first
    // sensor to return and throws the same 503 as a selection that matched nothing.
    EXPECT_TRUE(db.GetSensorDataVector().empty());
    EXPECT_EQ(db.GetSensorDBDate(), "xxxx-xx-xx");
    EXPECT_EQ(db.GetSensorDBFormat(), 0);
    try {
        db.GetSensorData();
        FAIL();
    } catch (const FerrolynDLLError& e) {
        EXPECT_EQ(e.code, 503);
    }
    // Visualize has to work on an unparsed object. Its lines end in "\r\n", so cutting at the
    // first one leaves the parse time, and the second call checks that printing changes nothing.
    const std::string before = db.Visualize();
    EXPECT_EQ(before.substr(0, before.find("\r\n")), "Sensor DB parse time:         0 ms");
    EXPECT_EQ(before, db.Visualize());

    db.Parse("B", nullptr, nullptr, false);
    EXPECT_EQ(db.GetSensorData().identity.name, "B");
    // Parse adds to what the object holds.
    db.Parse(nullptr, nullptr, nullptr, false);
    // The first call left B and the second appended A and B, giving B, A, B. Index 1 is therefore
    // A, and a Parse that replaced the old content would leave only two records.
    ASSERT_EQ(db.GetSensorDataVector().size(), 3u);
    EXPECT_EQ(db.GetSensorDataVector()[1].identity.name, "A");
}

// The text is the file as it was when the object was made: a file cut short
// (or emptied) before Parse once ended the process with SIGBUS.
TEST(CSensorDBOpen, AFileCutShortBeforeParseIsParsedAsItWas)
{
    TempFile file(document(kSensorA + sensorWith("<identity><name>B</name></identity>")));
    // Length 0 empties the file and length 40 cuts it in the middle of the document; the parse has
    // to succeed in both cases.
    for (const off_t length : {off_t(0), off_t(40)}) {
        SCOPED_TRACE(length);
        // Restores the full text, since the previous round cut the file. The stream is a
        // temporary, so it is flushed and closed at the end of this statement, before the
        // constructor below opens the file.
        std::ofstream(file.path(), std::ios::binary)
            << document(kSensorA + sensorWith("<identity><name>B</name></identity>"));
        CSensorDB db(file.path().c_str());
        // The order is the point of the test: the cut comes after construction and before Parse.
        ASSERT_EQ(::truncate(file.path().c_str(), length), 0);
        db.Parse(nullptr, nullptr, nullptr, false);
        ASSERT_EQ(db.GetSensorDataVector().size(), 2u);
        EXPECT_EQ(db.GetSensorDataVector()[1].identity.name, "B");
    }
}

// One row of the selection table. The names in selected are in document order, and an empty list
// means that the parse has to end with 503.
struct SelectionCase {
    const char* label;
    const char* name;
    bool useRegex;
    std::vector<std::string> selected;
};

void PrintTo(const SelectionCase& c, std::ostream* os)
{
    *os << c.label;
}

class Selection : public ::testing::TestWithParam<SelectionCase> {};

// Each row runs against the same six sensors. Two of them have an empty name, one through an empty
// element and one through a missing identity, and both must be treated alike.
TEST_P(Selection, SelectsByName)
{
    const SelectionCase& c = GetParam();
    std::string sensors;
    for (const char* name : {"ALPHA-1", "ALPHA-10", "xALPHA-1", "alpha-1", ""})
        sensors += sensorWith(std::string("<identity><name>") + name + "</name></identity>");
    sensors += sensorWith("<hardware><imp>1</imp></hardware>");   // no identity at all
    ParseOutcome outcome = parseText(document(sensors), c.name, nullptr, nullptr, c.useRegex);
    if (c.selected.empty()) {
        EXPECT_EQ(outcome.code, 503);
        return;
    }
    ASSERT_EQ(outcome.code, 0);
    std::vector<std::string> names;
    for (const sensor_data_t& s : outcome.db->GetSensorDataVector())
        names.push_back(s.identity.name);
    EXPECT_EQ(names, c.selected);
    // GetSensorData returns the first selected sensor, not the first one in the document.
    EXPECT_EQ(outcome.db->GetSensorData().identity.name, c.selected.front());
}

// Plain filters compare the whole name and respect case, so "ALPHA" matches nothing. Regular
// expressions also have to cover the whole name: "ALPHA-1" leaves out "ALPHA-10" and "xALPHA-1",
// while "ALPHA-1.*" adds "ALPHA-10" only. An empty plain filter selects the two nameless sensors,
// whereas null selects all six. The "(" is harmless as plain text and merely matches nothing, but
// as a regular expression it gives 901 in the error table.
INSTANTIATE_TEST_SUITE_P(
    Table, Selection,
    ::testing::Values(
        SelectionCase{"plain exact", "ALPHA-1", false, {"ALPHA-1"}},
        SelectionCase{"plain prefix does not match", "ALPHA", false, {}},
        SelectionCase{"plain empty", "", false, {"", ""}},
        SelectionCase{"plain parenthesis is plain text", "(", false, {}},
        SelectionCase{"plain null", nullptr, false, {"ALPHA-1", "ALPHA-10", "xALPHA-1", "alpha-1", "", ""}},
        SelectionCase{"regex whole field", "ALPHA-1", true, {"ALPHA-1"}},
        SelectionCase{"regex wildcard", "ALPHA-1.*", true, {"ALPHA-1", "ALPHA-10"}},
        SelectionCase{"regex everything", ".*", true, {"ALPHA-1", "ALPHA-10", "xALPHA-1", "alpha-1", "", ""}},
        SelectionCase{"regex null", nullptr, true, {"ALPHA-1", "ALPHA-10", "xALPHA-1", "alpha-1", "", ""}}));

// The filters are combined with and: the two sensors differ only in the last digit of the stock
// number, which must be enough to drop the second.
TEST(Selection, AllThreeFieldsAndIdentityLast)
{
    const std::string sensors =
        sensorWith("<hardware><imp>1</imp></hardware><identity><name>N</name>"
                   "<stocknumber>1234.5678.02</stocknumber><attribute>X</attribute></identity>")
        + sensorWith("<identity><name>N</name><stocknumber>1234.5678.03</stocknumber>"
                     "<attribute>X</attribute></identity>");
    ParseOutcome outcome = parseText(document(sensors), "N", "1234.5678.02", "X");
    ASSERT_EQ(outcome.code, 0);
    ASSERT_EQ(outcome.db->GetSensorDataVector().size(), 1u);
    // The hardware section comes before the identity that decides the selection, so its values
    // have to be kept until then. The value 1 differs from the default of 50, which proves that it
    // was read.
    EXPECT_EQ(outcome.db->GetSensorData().hardware.imp, 1);
    // The dots are escaped because an unescaped dot matches any character. "0[23]" accepts both
    // stock numbers and "X|Y" accepts the attribute X.
    outcome = parseText(document(sensors), nullptr, "1234\\.5678\\.0[23]", "X|Y", true);
    ASSERT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.db->GetSensorDataVector().size(), 2u);
}

// Selection does not shield a sensor from the grammar: B is filtered out by "A", yet its
// unreadable imp value still fails the whole document with 502.
TEST(Selection, DroppedSensorWithBadValueStillFails)
{
    ParseOutcome outcome = parseText(
        document(kSensorA + sensorWith("<identity><name>B</name></identity><hardware><imp>x</imp></hardware>")),
        "A");
    EXPECT_EQ(outcome.code, 502);
}

// One row of the consistency table: the sections become the content of the first sensor, and
// passes chooses between code 0 and 504.
struct CheckCase {
    const char* label;
    std::string sections;
    bool passes;
};

void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.label;
}

class FirstSensorChecks : public ::testing::TestWithParam<CheckCase> {};

// The second sensor declares 5 paths without any per-path values. The same kind of mismatch gives
// 504 in a first sensor, so a passing row also proves that the check stops after the first.
TEST_P(FirstSensorChecks, Consistency)
{
    const CheckCase& c = GetParam();
    // The second sensor is never checked.
    ParseOutcome outcome = parseText(
        document(sensorWith(c.sections) + sensorWith("<hardware><paths>5</paths></hardware>")));
    EXPECT_EQ(outcome.code, c.passes ? 0 : 504) << outcome.diagnostics;
}

// Builds a hardware section in which the path count agrees with all six per-path lists; n = 2
// gives " 1 1" in each. Rows that test another section start from this, so that only the list
// under test can cause a 504. A new per-path list in hardware has to be added here as well.
std::string paths(int n)
{
    std::string values;
    for (int i = 0; i < n; ++i)
        values += " 1";
    return "<hardware><paths>" + std::to_string(n) + "</paths><fullscale>" + values
         + "</fullscale><rfgain>" + values + "</rfgain><rdiv>" + values + "</rdiv><diodes>"
         + values + "</diodes><lfgain>" + values + "</lfgain><dgain>" + values + "</dgain></hardware>";
}

// Gives n values with a blank before each; the leading blank is skipped by the parser.
std::string values(int n)
{
    std::string text;
    for (int i = 0; i < n; ++i)
        text += " 1";
    return text;
}

// Most rows come in pairs around a rule. calerrlimits needs four values per path: 4 for one path,
// 8 for two, and 3 fails. Six channels fit 3 paths but not 4, as 6 % 4 is 2. An intpolydegree of 3
// needs five values in intpolydata, and type 0 switches that check off. The degree 2147483647 is
// the largest signed 32-bit number, so adding to it must not turn the required length into one
// that passes. The path count 4294967294 still fits 32 unsigned bits but becomes -2 when signed,
// and has to be refused.
INSTANTIATE_TEST_SUITE_P(
    Table, FirstSensorChecks,
    ::testing::Values(
        CheckCase{"defaults", "<identity><name>A</name></identity>", true},
        CheckCase{"per-path count wrong", "<hardware><paths>2</paths><fullscale>1 2 3</fullscale></hardware>", false},
        CheckCase{"per-path value with no paths", "<hardware><rdiv>1</rdiv></hardware>", false},
        CheckCase{"two paths complete", paths(2), true},
        CheckCase{"calerrlimits one path four", paths(1) + "<perftest><calerrlimits>" + values(4) + "</calerrlimits></perftest>", true},
        CheckCase{"calerrlimits one path three", paths(1) + "<perftest><calerrlimits>" + values(3) + "</calerrlimits></perftest>", false},
        CheckCase{"calerrlimits two paths eight", paths(2) + "<perftest><calerrlimits>" + values(8) + "</calerrlimits></perftest>", true},
        CheckCase{"channels not a multiple", paths(4) + "<calibration><channels>6</channels></calibration>", false},
        CheckCase{"channels a multiple", paths(3) + "<calibration><channels>6</channels></calibration>", true},
        CheckCase{"zerodefault missing", "<calibration><configurations>2</configurations><zerodefault>1</zerodefault></calibration>", false},
        CheckCase{"no configurations", "<calibration><configurations>0</configurations></calibration>", true},
        CheckCase{"intpoly too short", "<calibration><intpolytype>1</intpolytype><intpolydegree>3</intpolydegree><intpolydata>1 2 3 4</intpolydata></calibration>", false},
        CheckCase{"intpoly long enough", "<calibration><intpolytype>1</intpolytype><intpolydegree>3</intpolydegree><intpolydata>1 2 3 4 5</intpolydata></calibration>", true},
        CheckCase{"intpoly unused", "<calibration><intpolytype>0</intpolytype><intpolydegree>3</intpolydegree><intpolydata>1</intpolydata></calibration>", true},
        CheckCase{"intpoly degree wraps", "<calibration><intpolytype>1</intpolytype><intpolydegree>2147483647</intpolydegree><intpolydata>1</intpolydata></calibration>", false},
        CheckCase{"format 2 revision 1", "<calibration><format>2</format><revision>1</revision></calibration>", false},
        CheckCase{"format 2 revision 4", "<calibration><format>2</format><revision>4</revision></calibration>", true},
        CheckCase{"format 3 revision 2", "<calibration><format>3</format><revision>2</revision></calibration>", false},
        CheckCase{"format 3 revision 1", "<calibration><format>3</format><revision>1</revision></calibration>", true},
        CheckCase{"format 1", "<calibration><format>1</format></calibration>", false},
        CheckCase{"format 0 any revision", "<calibration><format>0</format><revision>Z</revision></calibration>", true},
        CheckCase{"callevels per path", paths(2) + "<perftest><callevels>1 2</callevels><calfilt>1 2</calfilt><calavgf>1 1</calavgf><wmxcavgf>3 3</wmxcavgf></perftest>", true},
        CheckCase{"callevels wrong", paths(2) + "<perftest><callevels>1</callevels></perftest>", false},
        CheckCase{"wmxcavgf wrong", paths(2) + "<perftest><wmxcavgf>1 2 3</wmxcavgf></perftest>", false},
        CheckCase{"paths wrapped negative", "<hardware><paths>4294967294</paths></hardware><perftest><calerrlimits>1</calerrlimits></perftest>", false}));

// The key b is defined twice, with different members in each definition, so a merge of the two
// would show as clearly as an overwrite.
TEST(CSensorDBGetters, TemplatesAndFirstEntryWins)
{
    const std::string ddt =
        "<ddtmap>"
        "<ddtdef name=\"x\"><key>b</key><val><usbtmc>true</usbtmc><cfg0>1 <!-- c --> 2</cfg0></val></ddtdef>\n"
        "<ddtdef><key>a</key><val><ep0ps>16</ep0ps></val></ddtdef>"
        "<ddtdef><key>b</key><val><ep0ps>32</ep0ps></val></ddtdef>"
        "</ddtmap>\n";
    ParseOutcome outcome = parseText(document(kSensorA, ddt));
    ASSERT_EQ(outcome.code, 0) << outcome.diagnostics;
    CSensorDB& db = *outcome.db;
    ASSERT_EQ(db.GetDeviceDescriptorTemplateMap().size(), 2u);
    // The map is ordered by key, so a comes first although b was defined before it.
    EXPECT_EQ(db.GetDeviceDescriptorTemplateMap().begin()->first, "a");
    const ddt_def_t& b = db.GetDeviceDescriptorTemplate("b");
    EXPECT_TRUE(b.usbtmc);
    // The default of 8 remains because the first b does not set ep0ps; 32 here would mean that the
    // second definition had leaked in.
    EXPECT_EQ(b.ep0ps, 8);
    // The second number of the pair was read across the comment between 1 and 2, so comments are
    // skipped inside values too.
    EXPECT_EQ(boost::get<1>(b.cfg0), 2);
    // An unknown key is no error: the caller gets a template holding the defaults, so it cannot
    // tell from the result alone that the key was absent.
    const ddt_def_t& missing = db.GetDeviceDescriptorTemplate("c");
    EXPECT_FALSE(missing.usbtmc);
    EXPECT_EQ(missing.ep0ps, 8);
    EXPECT_EQ(missing.ep0pshs, 64);
    EXPECT_NE(db.Visualize().find("Number of dev. descr. templ.: 3\r\n"), std::string::npos);
}

TEST(CSensorDBGetters, CopyOutlivesOriginal)
{
    TempFile file(document(kSensorA));
    std::unique_ptr<CSensorDB> original =
        std::make_unique<CSensorDB>(file.path().c_str(), nullptr, nullptr, nullptr, false);
    CSensorDB copy(*original);
    // Starts as an unparsed object of its own, so the single record found later can only have come
    // from the assignment.
    CSensorDB assigned(file.path().c_str());
    assigned = *original;
    // Destroys the original before the checks, so a copy that merely pointed into its records
    // would be caught here.
    original.reset();
    EXPECT_EQ(copy.GetSensorData().identity.name, "A");
    EXPECT_EQ(assigned.GetSensorDataVector().size(), 1u);
    // The shared mapping went with the original: a new parse sees no text.
    try {
        copy.Parse(nullptr, nullptr, nullptr, false);
        FAIL();
    } catch (const FerrolynDLLError& e) {
        // Empty text fails at the prolog like any text without one, hence 502 and not the 503 of
        // an empty sensor list.
        EXPECT_EQ(e.code, 502);
    }
}

// Pins the values of freshly made records. NaN never equals itself, so those fields are tested
// with isnan, and isinf accepts either sign, so the sign of rload is tested separately.
TEST(Records, Defaults)
{
    const sensor_data_t s;
    EXPECT_EQ(s.hardware.imp, 50.0);
    EXPECT_TRUE(std::isinf(s.hardware.rload) && s.hardware.rload > 0);
    EXPECT_EQ(s.hardware.vref, 1.0);
    EXPECT_EQ(s.hardware.vdtest, 1.0);
    EXPECT_EQ(s.hardware.version, "000000000");
    EXPECT_EQ(s.hardware.subvariant, "000000000");
    EXPECT_EQ(s.calibration.llsmethod, 1);
    EXPECT_EQ(s.calibration.tref, 300.0);
    EXPECT_EQ(s.calibration.fref, 5e7);
    EXPECT_TRUE(std::isnan(boost::get<2>(s.calibration.gmodelpar)));
    EXPECT_TRUE(std::isnan(boost::get<1>(s.calibration.noise)));
    // The calibration format is a character, so its default is the digit '0' and not the number 0,
    // unlike the database format checked below.
    EXPECT_EQ(s.calibration.format, '0');
    EXPECT_TRUE(s.perftest.calrepl && s.perftest.reflrepl);
    EXPECT_EQ(boost::get<0>(s.perftest.calfreqsclip), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(s.perftest.calaper, 0.02);
    EXPECT_EQ(s.perftest.calerrlimitsf, 0.01);
    EXPECT_EQ(s.perftest.linavgf, 1);
    EXPECT_EQ(s.perftest.calavgf_with_att, 1);
    EXPECT_TRUE(std::isnan(s.perftest.wmxcaper));
    EXPECT_EQ(boost::get<1>(s.limits.power_with_att), 0.0);
    EXPECT_TRUE(std::isnan(boost::get<0>(s.selftest_limits.u_n)));
    const sensordb_data_t db;
    EXPECT_EQ(db.version.format, 0);
    EXPECT_EQ(db.version.date, "xxxx-xx-xx");
}

// Copies have to carry set fields, untouched NaN defaults and vectors alike.
TEST(Records, CopyAndMove)
{
    sensor_data_t s;
    s.identity.name = "N";
    s.perftest.maxzero = 0.5;
    s.perftest.calfreqs = {1, 2};
    sensor_data_t copy(s);
    EXPECT_EQ(copy.perftest.maxzero, 0.5);
    EXPECT_TRUE(std::isnan(copy.perftest.wmxcaper));
    EXPECT_EQ(copy.perftest.calfreqs, s.perftest.calfreqs);
    sensor_data_t moved(std::move(s));
    EXPECT_EQ(moved.identity.name, "N");
    // A move empties the vector but only copies plain numbers, so maxzero keeps its 0.5 in the
    // source.
    EXPECT_TRUE(s.perftest.calfreqs.empty());   // NOLINT: moved-from state is part of the contract
    EXPECT_EQ(s.perftest.maxzero, 0.5);
    // The reference names the same object, which makes the next line a self-assignment; the record
    // has to survive it unchanged.
    const sensor_data_t& self = copy;
    copy = self;
    EXPECT_EQ(copy.identity.name, "N");
}

} // namespace
