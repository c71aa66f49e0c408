// The Touchstone two-port reader: option lines, data, noise and comment
// lines, the failures with and without a file name, unit multipliers, the
// S-parameter transforms and the uncertainty look-up.
#include "ferrolyn_test_support.h"

#include "read_whole_file.h"
#include "s2p_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>

using namespace ferrolyn;
using namespace ferrolyn_test;

namespace {

// Writes S2P texts to temporary files and checks what two readers make of them: the one-pass
// reader, which may decline a text, and the grammar, which settles what is valid. The table from
// cases() is used twice, first through the CS2PDataFile constructor and then in a comparison of
// the two readers, where largeText() adds files of megabytes. Failures are compared as strings,
// the code alone or the code, a colon and the path. The later tests take values back out: units,
// S-parameters, renormalisation, uncertainties and the JSON text. kRow is one valid nine-number
// line with its own line end, so it can be appended anywhere.
const std::string kRow = "1 0.1 0 0.9 -10 0.9 -10 0.2 45\n";

// One text with its expected outcome. The kind goes to the CS2PDataFile constructor as it stands,
// in either letter case. With code 0 the check runs on the object read, and a null check means
// that reading without an error is enough; with another code the check is not used and withFile
// decides whether the path follows the code.
struct S2PCase {
    const char* label;
    char kind;
    std::string text;
    int32_t code;   // 0: reads
    bool withFile;  // the error names the file
    std::function<void(const CS2PDataFile&)> check;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label as the
// parameter's value; without it a failure would show the raw bytes of the struct.
void PrintTo(const S2PCase& c, std::ostream* os)
{
    *os << c.label;
}

// Unit, type and format are compared by address, so the reader must store pointers to the shared
// constants themselves; an equal copy of kFreqGHz would fail here.
void expectOptions(const CS2PDataFile& f, const CFreqUnit* unit, const CParamType* type,
                   const CDataFormat* format, double impedance)
{
    const s2p_option_line_t& o = f.GetData().s2p_option_line;
    // Holds for a bare "#" too: such a line counts as present and merely leaves the defaults GHz,
    // S, MA and 50 ohm in force.
    EXPECT_FALSE(o.option_line_missing);
    EXPECT_EQ(o.frequency_unit, unit);
    EXPECT_EQ(o.s2p_parameter_type, type);
    EXPECT_EQ(o.s2p_data_format, format);
    EXPECT_EQ(o.impedance, impedance);
}

// The layout the S-parameter editor writes: option line, four comment lines
// and a line of blanks, fixed-width numbers, an empty last line.
std::string editorFile(const char* eol)
{
    const std::string blanks30(30, ' ');
    std::string text = std::string("#  HZ   S   RI   R     50.0000") + eol + "! S-parameter profile         "
                     + eol;
    // Three empty comments, which with the profile line above make the four comment lines.
    for (int i = 0; i < 3; ++i)
        text += "!" + std::string(29, ' ') + eol;
    // Thirty blanks and no "!", so the reader has to skip this as a blank line between the
    // comments and the first data row.
    text += blanks30 + eol;
    const char* rows[] = {
        "        1.000000000000000E+09       1.000000000000000E-02      -2.000000000000000E-03"
        "       9.900000000000000E-01      -1.000000000000000E-01       9.900000000000000E-01"
        "      -1.000000000000000E-01       3.000000000000000E-02       4.000000000000000E-03",
        "        2.000000000000000E+09       1.100000000000000E-02      -2.100000000000000E-03"
        "       9.800000000000000E-01      -2.000000000000000E-01       9.800000000000000E-01"
        "      -2.000000000000000E-01       3.100000000000000E-02       4.100000000000000E-03",
    };
    for (const char* row : rows)
        text += std::string(row) + eol;
    // The added line end is the empty last line; it must not count as a row, so the text still has
    // two.
    return text + eol;
}

// A case added here is run twice: by S2PRead against its code, and by
// OnePassReadsWhatTheGrammarReads, which ignores the code and only compares the two readers. Cases
// with numbers run together matter most where the count would still fit: "1 2 3 4.5.5" would pass
// as a noise line of five numbers if 4.5 and .5 did not have to stand apart.
std::vector<S2PCase> cases()
{
    // The checks below capture this lambda by value because they are stored in the returned vector
    // and run after cases() has ended; a reference would dangle by then.
    const auto rows = [](const CS2PDataFile& f) { return f.GetRowCount(); };
    return {
        {"option line alone gives the defaults", 'S', "#\n" + kRow, 0, false,
         [](const CS2PDataFile& f) {
             expectOptions(f, &kFreqGHz, &kParamSParameter, &kFormatMA, 50.0);
         }},
        {"editor option line", 'S', "#  HZ   S   RI   R     50.0000\n" + kRow, 0, false,
         [](const CS2PDataFile& f) { expectOptions(f, &kFreqHz, &kParamSParameter, &kFormatRI, 50.0); }},
        {"options in any order and case", 's', "# r 75 Ri MHZ S\n" + kRow, 0, false,
         [](const CS2PDataFile& f) { expectOptions(f, &kFreqMHz, &kParamSParameter, &kFormatRI, 75.0); }},
        {"options without blanks after #", 'S', "#db\tkhz\n" + kRow, 0, false,
         [](const CS2PDataFile& f) { expectOptions(f, &kFreqKHz, &kParamSParameter, &kFormatDB, 50.0); }},
        {"editor file with LF", 'S', editorFile("\n"), 0, false,
         [rows](const CS2PDataFile& f) {
             EXPECT_EQ(rows(f), 2);
             // Column 0 is the frequency and columns 1 to 8 are the four number pairs, so (1, 8)
             // is the last number of the second row, 4.100000000000000E-03. The exact comparison
             // needs a correctly rounded read.
             EXPECT_EQ(f.GetValue(1, 8), 4.1e-3);
         }},
        {"editor file with CR LF", 'S', editorFile("\r\n"), 0, false,
         [rows](const CS2PDataFile& f) { EXPECT_EQ(rows(f), 2); }},
        {"CR line ends", 'S', "# hz s ri\r1 2 3 4 5 6 7 8 9\r2 2 3 4 5 6 7 8 9\r", 0, false,
         [rows](const CS2PDataFile& f) { EXPECT_EQ(rows(f), 2); }},
        {"leading empty and comment lines", 'S', "\n  \n! made by hand\n\t! more\n# hz\n" + kRow, 0,
         false, [rows](const CS2PDataFile& f) { EXPECT_EQ(rows(f), 1); }},
        {"comments behind data and blank lines after", 'S',
         "# hz ! unit\n1 2 3 4 5 6 7 8 9 ! first\n\n! between\n2 2 3 4 5 6 7 8 9\n \n! end", 0,
         false, [rows](const CS2PDataFile& f) { EXPECT_EQ(rows(f), 2); }},
        {"last line without a line end", 'S', "# hz\n1 2 3 4 5 6 7 8 9", 0, false,
         [rows](const CS2PDataFile& f) { EXPECT_EQ(rows(f), 1); }},
        {"noise lines are dropped", 'S',
         "# hz\n" + kRow + "2 2 3 4 5 6 7 8 9\n1 2 3 4 5\n2 2 3 4 5\n", 0, false,
         [rows](const CS2PDataFile& f) { EXPECT_EQ(rows(f), 2); }},
        {"second option line ignored", 'S', "# MHZ S RI\n# HZ Y DB R 10\n" + kRow, 0, false,
         [](const CS2PDataFile& f) { expectOptions(f, &kFreqMHz, &kParamSParameter, &kFormatRI, 50.0); }},
        {"Y parameters read as other", 'x', "# hz y\n" + kRow, 0, false,
         [](const CS2PDataFile& f) { expectOptions(f, &kFreqHz, &kParamOther, &kFormatMA, 50.0); }},
        {"Z, H and G are other", 'Y', "# z\n# h\n" + kRow, 0, false, nullptr},
        {"uncertainties", 'U', "# hz u\n1e9 0.1 0.2 0.3 0.4\n2e9 0.1 0.2 0.3 0.4\n", 0, false,
         [rows](const CS2PDataFile& f) { EXPECT_EQ(rows(f), 2); }},
        {"uncertainties, lower case kind", 'u', "# u\n1 0.1 0.2 0.3 0.4\n", 0, false, nullptr},

        {"Y parameters read as S", 'S', "# hz y\n" + kRow, 402, false, nullptr},
        {"S parameters read as uncertainties", 'U', "# hz s\n" + kRow, 402, false, nullptr},
        {"uncertainties read as S", 's', "# u\n1 0.1 0.2 0.3 0.4\n", 402, false, nullptr},

        {"first line is data", 'S', kRow, 401, true, nullptr},
        {"empty file", 'S', "", 401, true, nullptr},
        {"only comments", 'S', "! nothing\n\n", 401, true, nullptr},
        {"option line after data", 'S', kRow + "# hz\n", 401, true, nullptr},

        {"impedance without a blank", 'S', "# hz R50\n" + kRow, 301, true, nullptr},
        {"unit glued to a letter", 'S', "# GHzS RI\n" + kRow, 301, true, nullptr},
        {"format glued to a letter", 'S', "# hz rix\n" + kRow, 301, true, nullptr},
        {"repeated option", 'S', "# hz hz\n" + kRow, 301, true, nullptr},
        {"unknown option", 'S', "# hz q\n" + kRow, 301, true, nullptr},
        {"no data line", 'S', "# hz\n", 301, true, nullptr},
        {"no data line, only noise", 'S', "# hz\n1 2 3 4 5\n", 301, true, nullptr},
        {"10 numbers on a line", 'S', "# hz\n1 2 3 4 5 6 7 8 9 10\n", 301, true, nullptr},
        {"8 numbers on a line", 'S', "# hz\n" + kRow + "1 2 3 4 5 6 7 8\n", 301, true, nullptr},
        {"data after noise", 'S', "# hz\n" + kRow + "1 2 3 4 5\n" + kRow, 301, true, nullptr},
        {"stray word", 'S', "# hz\n" + kRow + "end\n", 301, true, nullptr},
        {"two rows on a line", 'S', "# hz\n1 2 3 4 5 6 7 8 9 2 2 3 4 5 6 7 8 9\n", 301, true, nullptr},
        {"uncertainty line with 9 numbers", 'U', "# u\n1 2 3 4 5 6 7 8 9\n", 301, true, nullptr},

        // Numbers stand apart: blanks or tabs between them, a comment or a
        // line end after the last.
        {"tabs between numbers", 'S', "# hz\n1\t2\t3\t4\t5\t6\t7\t8\t9\n", 0, false, nullptr},
        {"comment right after the last number", 'S', "# hz\n1 2 3 4 5 6 7 8 9! note\n", 0, false, nullptr},
        {"numbers run together, first line", 'S',
         "# hz s ri\n1 -3.438434578501e-014.331 0.5 0.1 0.2 0.3 0.4 0.5 0.6\n", 301, true, nullptr},
        {"numbers run together, later line", 'S', "# hz\n" + kRow + "2 -3.4e-014.331 0.5 0.1 0.2 0.3 0.4 0.5 0.6\n",
         301, true, nullptr},
        {"exponent run into a sign", 'S', "# hz\n" + kRow + "2 1e5-2 3 4 5 6 7 8 9\n", 301, true, nullptr},
        {"number run into a plus sign", 'S', "# hz\n2 1 2+3 4 5 6 7 8 9\n", 301, true, nullptr},
        {"last number run into the next", 'S', "# hz\n1 2 3 4 5 6 7 8 9.5.5\n", 301, true, nullptr},
        {"noise numbers run together", 'S', "# hz\n" + kRow + "1 2 3 4.5.5\n", 301, true, nullptr},
        {"uncertainties run together", 'U', "# u\n1 0.1 0.2 0.3-0.4\n", 301, true, nullptr},
    };
}

class S2PRead : public ::testing::TestWithParam<S2PCase> {};

// A text that reads must leave the debug output empty. Of the failures only 301 has its diagnostic
// checked; for 401 and 402 the thrown code is compared and the output is left open.
TEST_P(S2PRead, OptionsRowsOrCode)
{
    const S2PCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.write("file.s2p", c.text);
    // Has to exist before the constructor runs, or the diagnostic written during parsing would not
    // be caught.
    CapturedDebugOutput diagnostics;
    if (c.code == 0) {
        // Held by pointer so that the object built inside the lambda outlives it. If the
        // constructor throws, the pointer stays null, the comparison with "none" reports the error
        // and the check is skipped.
        std::unique_ptr<CS2PDataFile> file;
        EXPECT_EQ(thrownError([&] { file = std::make_unique<CS2PDataFile>(c.kind, path.c_str()); }),
                  "none");
        if (file && c.check)
            c.check(*file);
        EXPECT_EQ(diagnostics.text(), "");
        return;
    }
    // Code 401 with a file gives "401:" and the path; code 402 without one gives just "402", so a
    // path added to or lost from an error fails as well.
    const std::string expected = std::to_string(c.code) + (c.withFile ? ":" + path : "");
    EXPECT_EQ(thrownError([&] { CS2PDataFile file(c.kind, path.c_str()); }), expected);
    // A failure after the option line's "#" is an expectation failure.
    if (c.code == 301) {
        EXPECT_NE(diagnostics.text().find("expectation_failure"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, S2PRead, ::testing::ValuesIn(cases()));

// A text of data lines past the size of the pieces the one pass reads in,
// so that lines, line ends and comments fall across their borders.
std::string largeText(const char* eol, const char* options, int numbersPerLine, bool noise)
{
    // A fixed seed repeats the same text on each run: 9 numbers and "\n" give 9 * 131 + 1 = 1180,
    // and "\r\n" gives 1181. The values drawn through the distribution may still differ between
    // standard libraries.
    std::mt19937_64 random(static_cast<uint64_t>(numbersPerLine) * 131 + std::strlen(eol));
    // Mixes exponent, fixed and integer forms of different lengths. A small negative value such as
    // -0.3 becomes "-0" through "%.0f", so the sign of a zero is put to the readers too.
    const char* const forms[] = {"%.12E", "%.6f", "%g", "%.17g", "%.3e", "%.0f"};
    std::string text = std::string("! made for the test") + eol + options + eol;
    char number[64];
    // 5 << 19 is 2,621,440 bytes. The size ends the loop, not a row count, so the number of rows
    // depends on how long the lines turn out.
    for (int row = 0; text.size() < (std::size_t(5) << 19); ++row) {
        // Frequencies rise by 1e3 from 1e6, and twelve decimals keep the step visible (row 1 is
        // 1.001000000000E+06). They stay far below 1e12, so callers can append a row at 1e12 or
        // 2e12 without breaking the rising order.
        std::snprintf(number, sizeof number, "%.12E", 1e6 + row * 1e3);
        text += number;
        // Starts at 1 because the frequency is already the first number on the line.
        for (int k = 1; k < numbersPerLine; ++k) {
            const double v = std::uniform_real_distribution<double>(-200.0, 200.0)(random);
            std::snprintf(number, sizeof number, forms[random() % 6], v);
            text += (random() % 5 == 0) ? "\t " : " ";
            text += number;
        }
        if (row % 97 == 0)
            text += " ! behind the data";
        text += eol;
        // Row 0 meets both this condition and the one above, so even the first data line has a
        // comment behind it and is followed by a comment line and a line of blanks.
        if (row % 211 == 0)
            text += std::string("! a comment line") + eol + "   " + eol;
    }
    // Five numbers on a line after nine-number rows are noise, which both readers must drop; the
    // frequencies may start again at 1 there.
    if (noise)
        text += std::string("1 2 3 4 5") + eol + "2 2 3 4 5 ! last" + eol;
    return text;
}

// The one pass over pieces of the file takes the common files without
// a copy of the whole text; the grammar reads all. Where the one pass
// takes a file, both must give the same options and the same bits of every
// number; where the grammar refuses a file, the one pass must not take it.
TEST(S2PFile, OnePassReadsWhatTheGrammarReads)
{
    // onePassTakes set to true demands that the one pass accepts the text. False demands nothing:
    // the one pass may decline, but what it does accept is still compared.
    struct Text {
        std::string label;
        std::string text;
        bool onePassTakes;   // the texts it is there for
    };
    std::vector<Text> texts;
    for (const S2PCase& c : cases())
        texts.push_back({c.label, c.text, false});
    texts.push_back({"large, LF", largeText("\n", "# MHZ S DB R 50", 9, false), true});
    texts.push_back({"large, CR LF, noise", largeText("\r\n", "# GHz S MA", 9, true), true});
    texts.push_back({"large, CR", largeText("\r", "#hz ri", 9, false), true});
    texts.push_back({"large uncertainties", largeText("\n", "# U HZ", 5, false), true});
    // The appended row has nine numbers and no line end, so the last number is ended by the end of
    // the file alone.
    texts.push_back({"large, last line without a line end",
                     largeText("\n", "# hz s ri", 9, false) + "1e12 1 2 3 4 5 6 7 8", true});
    // Here the last line has one number too many, seen only after megabytes of good rows. If the
    // one pass accepted the file, the assertion that the grammar reads it would fail.
    texts.push_back({"large, 10 numbers on the last line",
                     largeText("\n", "# hz s ri", 9, false) + "1e12 1 2 3 4 5 6 7 8 9\n", false});
    texts.push_back({"large, a word after the data", largeText("\r\n", "# hz", 9, false) + "end\r\n", false});
    TempDir dir;
    for (const Text& t : texts) {
        SCOPED_TRACE(t.label);
        const std::string path = dir.write("file.s2p", t.text);
        s2p_data_t grammar;
        std::string text;
        read_text_input(path.c_str(), text, nullptr);
        // Takes the text as a range from first to one past the last character, and reports a
        // refusal by returning false instead of throwing.
        const bool grammarReads = parse_s2p_text(text.data(), text.data() + text.size(), grammar);
        s2p_data_t onePass;
        const bool onePassReads = read_s2p_file_in_one_pass(path.c_str(), onePass);
        // Must come before the early continue below; otherwise a one pass that declined all large
        // files would go unnoticed.
        if (t.onePassTakes) {
            EXPECT_TRUE(onePassReads);
        }
        if (!onePassReads)
            continue;
        ASSERT_TRUE(grammarReads);
        const s2p_option_line_t& a = onePass.s2p_option_line;
        const s2p_option_line_t& b = grammar.s2p_option_line;
        EXPECT_EQ(a.option_line_missing, b.option_line_missing);
        EXPECT_EQ(a.frequency_unit, b.frequency_unit);
        EXPECT_EQ(a.s2p_parameter_type, b.s2p_parameter_type);
        EXPECT_EQ(a.s2p_data_format, b.s2p_data_format);
        EXPECT_EQ(a.impedance, b.impedance);
        ASSERT_EQ(onePass.s2p_data_vector.size(), grammar.s2p_data_vector.size());
        // Equal widths are needed before the rows are compared, since the byte count below comes
        // from the one-pass row and is applied to the grammar's row as well.
        ASSERT_EQ(onePass.s2p_data_vector.width(), grammar.s2p_data_vector.width());
        for (std::size_t r = 0; r < grammar.s2p_data_vector.size(); ++r) {
            const auto x = onePass.s2p_data_vector[r];
            const auto y = grammar.s2p_data_vector[r];
            // Compares bytes, not values: == would take -0.0 and 0.0 as the same number.
            ASSERT_EQ(std::memcmp(x.begin(), y.begin(), x.size() * sizeof(double)), 0) << "row " << r;
        }
    }
}

// Behind the byte order mark both texts are ordinary valid files, so code 315 comes from the
// leading bytes alone. The missing file is never written and must give code 1 with its path.
TEST(S2PFile, FailuresBeforeParsing)
{
    TempDir dir;
    const std::string missing = dir.path("missing.s2p");
    const std::string bom = dir.write("bom.s2p", "\xEF\xBB\xBF# hz\n" + kRow);
    const std::string bom16 = dir.write("bom16.s2p", std::string("\xFF\xFE", 2) + "#\n" + kRow);
    EXPECT_EQ(thrownError([&] { CS2PDataFile f('S', missing.c_str()); }), "1:" + missing);
    EXPECT_EQ(thrownError([&] { CS2PDataFile f('S', bom.c_str()); }), "315:" + bom);
    EXPECT_EQ(thrownError([&] { CS2PDataFile f('S', bom16.c_str()); }), "315:" + bom16);
}

// Three codes share the work: 301 for values that are not finite and for negative frequencies, 306
// for falling frequencies, 214 for finite input too large for single precision. A NaN needs its
// own test because an ordered comparison with it is false, so a check for falling order alone
// would let it through.
TEST(S2PFile, ValuesASetCannotTakeAreRefusedWithThePath)
{
    // The number reader takes "nan" and "inf"; such rows, negative or falling
    // frequencies and values beyond single precision would be accepted into
    // a set that then could not be stored (or would look up the wrong rows).
    const struct {
        const char* label;
        char kind;
        const char* text;
        // The unit counts before the limit is tested: 1e300 GHz is 1e309 Hz, which overflows
        // double and gives 301, while 1e39 Hz is finite but above the single-precision limit of
        // about 3.4e38 and gives 214. For dB, 800 is 10^(800/20) = 1e40 and 7000 would be 1e350;
        // both give 214, although the second overflows double too.
        int code;
    } cases[] = {
        {"NaN frequency in a data file", 'S', "# hz\n1 2 3 4 5 6 7 8 9\nnan 2 3 4 5 6 7 8 9\n", 301},
        {"infinite frequency in a data file", 'S', "# hz\ninf 2 3 4 5 6 7 8 9\n", 301},
        {"minus infinity in a data file", 'S', "# hz\n-inf 2 3 4 5 6 7 8 9\n", 301},
        {"NaN frequency in a one-row uncertainty file", 'U', "# hz u\nnan 0.1 0.2 0.3 0.4\n", 301},
        {"frequency overflowing by the unit", 'U', "# ghz u\n1e300 0.1 0.2 0.3 0.4\n", 301},
        {"NaN S-parameter", 'S', "# hz s ri\n1 0.1 nan 0 0 0 0 0 0\n", 301},
        {"infinite S-parameter", 'S', "# hz s ri\n1 0.1 0 0 0 0 0 0 -inf\n", 301},
        {"NaN uncertainty", 'U', "# hz u\n1 0.1 0.2 nan 0.4\n", 301},
        {"negative frequency in a data file", 'S', "# hz\n-5 1 0 1 0 1 0 1 0\n10 1 0 1 0 1 0 1 0\n", 301},
        {"negative frequency in an uncertainty file", 'U', "# hz u\n-1 0.1 0.2 0.3 0.4\n", 301},
        {"falling frequencies in a data file", 'S', "# mhz\n2 1 0 1 0 1 0 1 0\n1 1 0 1 0 1 0 1 0\n", 306},
        {"falling frequencies in an uncertainty file", 'U', "# hz u\n1 0 0 0 0\n3 0 0 0 0\n2 0 0 0 0\n", 306},
        {"magnitude beyond single precision", 'S', "# hz s ma\n1 1e39 0 1 0 1 0 1 0\n", 214},
        {"dB value beyond single precision", 'S', "# hz s db\n1 0 0 800 0 0 0 0 0\n", 214},
        {"dB value beyond double precision", 'S', "# hz s db\n1 0 0 0 0 0 0 7000 0\n", 214},
        {"uncertainty beyond single precision", 'U', "# hz u\n1 0 0 0 1e40\n", 214},
        {"frequency beyond single precision", 'S', "# hz\n1e39 1 0 1 0 1 0 1 0\n", 214},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.write("f.s2p", c.text);
        EXPECT_EQ(thrownError([&] { CS2PDataFile f(c.kind, path.c_str()); }), std::to_string(c.code) + ":" + path)
            << c.label;
    }
    // Repeated frequencies are no fault: a set keeps them, and the look-up
    // serves them in order.
    const std::string repeated = dir.write("r.s2p", "# hz u\n1 0.1 0 0 0\n2 0.2 0 0 0\n2 0.3 0 0 0\n3 0.4 0 0 0\n");
    const CS2PDataFile file('U', repeated.c_str());
    double u[4] = {};
    file.GetUncertainties(2.5, u[0], u[1], u[2], u[3]);
    // 2.5 Hz lies between the second row at 2 Hz and the row at 3 Hz, so the larger of 0.3 and 0.4
    // is expected. A look-up that paired the wrong rows around the repeated frequency would return
    // 0.3 or less.
    EXPECT_EQ(u[0], 0.4);
}

TEST(S2PFile, OneUncertaintyRowServesEveryFrequency)
{
    TempDir dir;
    // The file order is S11, S21, S12, S22, but GetUncertainties fills S11, S12, S21, S22, hence
    // 0.11 0.21 0.12 0.22 comes back as 0.11 0.12 0.21 0.22.
    const std::string path = dir.write("one.s2p", "# hz u\n5 0.11 0.21 0.12 0.22\n");
    const CS2PDataFile file('U', path.c_str());
    // Negative and NaN frequencies pass neither end test of the look-up.
    for (double f : {-5.0, -7.0, 3.0, std::nan("")}) {
        double u[4] = {};
        file.GetUncertainties(f, u[0], u[1], u[2], u[3]);
        EXPECT_EQ(std::vector<double>(u, u + 4), (std::vector<double>{0.11, 0.12, 0.21, 0.22})) << f;
    }
}

TEST(S2PFile, DiagnosticQuotesTheLine)
{
    TempDir dir;
    const std::string path = dir.write("ten.s2p", "# hz\n1 2 3 4 5 6 7 8 9 10\n");
    CapturedDebugOutput diagnostics;
    EXPECT_EQ(thrownError([&] { CS2PDataFile f('S', path.c_str()); }), "301:" + path);
    // Nine numbers are consumed, then a line end is expected; the quotation starts where that
    // failed, at the blank before the tenth number, and includes the line's own "\n".
    EXPECT_EQ(diagnostics.text(), expectationFailure("<eol>", " 10\n\r\n"));
}

// Numbers run together fail in both readers, small files and large ones
// that the one pass would take, wherever the line lies; the diagnostic
// quotes the line from the number that runs into the next.
TEST(S2PFile, NumbersRunTogetherFailWithTheLineQuoted)
{
    // Read greedily, the second field would split into -3.438434578501e-014 and .331, making ten
    // numbers out of nine fields. The frequency 2e12 lies above the rows of largeText(), so the
    // order of frequencies is not what fails.
    const std::string bad = "2e12 -3.438434578501e-014.331 0.5 0.1 0.2 0.3 0.4 0.5 0.6";
    const struct {
        const char* label;
        std::string text;
        // What the grammar expected at the point of failure. With no good row before it the list
        // of data lines itself is missing; once one row has been read the list is satisfied and
        // the end of input is expected instead.
        std::string what;
        // The quotation is cut after 32 characters, counted from the start of the bad line: "2e12
        // -3.438434578501e-014.331 0.".
        std::string quoted;
    } cases[] = {
        {"only data line", "# hz ri\n" + bad + "\n", "<data_line_list>", bad.substr(0, 32)},
        {"after a data line", "# hz ri\n" + kRow + bad + "\n", "<eoi>", bad.substr(0, 32)},
        {"last line of a large file, no line end", largeText("\n", "# hz s ri", 9, false) + bad, "<eoi>",
         bad.substr(0, 32)},
        {"large file, CR LF", largeText("\r\n", "# hz s ri", 9, false) + bad + "\r\n" + kRow, "<eoi>",
         bad.substr(0, 32)},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.write("file.s2p", c.text);
        s2p_data_t onePass;
        EXPECT_FALSE(read_s2p_file_in_one_pass(path.c_str(), onePass));
        std::string text;
        read_text_input(path.c_str(), text, nullptr);
        s2p_data_t grammar;
        CapturedDebugOutput diagnostics;
        EXPECT_FALSE(parse_s2p_text(text.data(), text.data() + text.size(), grammar));
        EXPECT_EQ(diagnostics.text(), expectationFailure(c.what, c.quoted));
        // A second capture for the route through the class. Its text must equal a single
        // expectation failure, so a diagnostic printed twice on the way would fail here.
        CapturedDebugOutput fileDiagnostics;
        EXPECT_EQ(thrownError([&] { CS2PDataFile f('S', path.c_str()); }), "301:" + path);
        EXPECT_EQ(fileDiagnostics.text(), expectationFailure(c.what, c.quoted));
    }
}

TEST(S2PFile, FrequencyInHzByUnit)
{
    const struct {
        const char* unit;
        double hz;
    } cases[] = {{"hz", 1.5}, {"KHZ", 1.5e3}, {"MHz", 1.5e6}, {"ghz", 1.5e9}, {"", 1.5e9}};
    TempDir dir;
    for (const auto& c : cases) {
        const std::string path =
            dir.write("f.s2p", std::string("# ") + c.unit + "\n1.5 2 3 4 5 6 7 8 9\n");
        const CS2PDataFile file('S', path.c_str());
        // Only GetFrequency applies the unit; GetValue(0, 0) returns 1.5 as written in the file.
        // The empty unit leaves "# " as the option line and falls back to GHz.
        EXPECT_EQ(file.GetFrequency(0), c.hz) << c.unit;
        EXPECT_EQ(file.GetValue(0, 0), 1.5);
    }
}

TEST(S2PFile, ValuesAndTheirBounds)
{
    TempDir dir;
    // The numbers name their place: 11 and 12 are the first pair, 41 and 42 the fourth, so a
    // mix-up of columns shows directly in the failing value.
    const std::string path = dir.write("ri.s2p", "# hz ri\n1 11 12 21 22 31 32 41 42\n2 0 0 0 0 0 0 0 0\n");
    const CS2PDataFile file('S', path.c_str());
    EXPECT_EQ(file.GetRowCount(), 2);
    EXPECT_EQ(file.GetValue(0, 8), 42.0);
    // Files list S11, S21, S12, S22.
    EXPECT_EQ(file.GetSParameter(0, &tavendra::kS11), std::make_tuple(11.0, 12.0, 0.0));
    EXPECT_EQ(file.GetSParameter(0, &tavendra::kS21), std::make_tuple(21.0, 22.0, 0.0));
    EXPECT_EQ(file.GetSParameter(0, &tavendra::kS12), std::make_tuple(31.0, 32.0, 0.0));
    EXPECT_EQ(file.GetSParameter(0, &tavendra::kS22), std::make_tuple(41.0, 42.0, 0.0));
    // Two rows and nine columns allow indices 0 to 1 and 0 to 8; the cases sit just outside these
    // ranges, together with an unknown and a null S-parameter. These errors come from access, not
    // from reading, and give 105 without a path.
    const std::function<void()> outside[] = {
        [&] { file.GetValue(2, 0); },
        [&] { file.GetValue(-1, 0); },
        [&] { file.GetValue(0, 9); },
        [&] { file.GetValue(0, -1); },
        [&] { file.GetFrequency(2); },
        [&] { file.GetSParameter(2, &tavendra::kS11); },
        [&] { file.GetSParameter(0, &tavendra::kSParaUnknown); },
        [&] { file.GetSParameter(0, nullptr); },
    };
    for (const auto& access : outside)
        EXPECT_EQ(thrownError(access), "105");
}

TEST(S2PFile, MagnitudesBeyondSinglePrecisionWhosePartsFitAreTaken)
{
    // Only the real and imaginary parts go into a set.
    TempDir dir;
    // 4e38 exceeds the single-precision limit of about 3.403e38, but at 45 degrees each part is
    // 4e38 * 0.7071 = 2.828e38 and fits. Likewise 771 dB is 10^38.55 = 3.548e38, with parts of
    // 2.509e38 at -45 degrees; at 0 degrees the real part keeps the full 3.548e38 and is refused.
    const std::string ma = dir.write("ma.s2p", "# hz s ma\n1 4e38 45 1 0 1 0 1 0\n");
    const std::string db = dir.write("db.s2p", "# hz s db\n1 0 0 771 -45 0 0 0 0\n");
    const std::string dbFlat = dir.write("flat.s2p", "# hz s db\n1 0 0 771 0 0 0 0 0\n");
    EXPECT_NEAR(std::get<0>(CS2PDataFile('S', ma.c_str()).GetSParameter(0, &tavendra::kS11)), 2.828e38, 1e35);
    EXPECT_NEAR(std::get<1>(CS2PDataFile('S', db.c_str()).GetSParameter(0, &tavendra::kS21)), -2.509e38, 1e35);
    EXPECT_EQ(thrownError([&] { CS2PDataFile f('S', dbFlat.c_str()); }), "214:" + dbFlat);
}

TEST(S2PFile, OtherReferenceImpedancesAreRenormalisedTo50Ohm)
{
    // Expected values: scikit-rf 0.15.4, Network(file).renormalize(50).
    const double kAttenuator75[8] = {0.15151515151515133, 0.0, 0.48484848484848486, 0.0,
                                     0.48484848484848503, 0.0, 0.15151515151515138, 0.0};
    const double kRow75[8] = {0.2558978872498478, 0.20841535564972377, 0.4988912007854473, -0.1284175423700319,
                              0.4988912007854473, -0.1284175423700318, -0.15588245704961906, 0.07912596045022163};
    const double kAttenuator25[8] = {-0.25714285714285723, 0.0, 0.4571428571428572, 0.0,
                                     0.45714285714285724, 0.0, -0.2571428571428573, 0.0};
    const double kRow25[8] = {-0.1802699021885732, 0.1703765792872377, 0.43319882199316206, -0.053068114859959284,
                              0.4331988219931622, -0.05306811485995927, -0.5119799609486898, 0.016529412825233215};
    const double kDb75[8] = {0.2831242441692806, 0.09059762670451518, 0.3263705393570885, -0.3458707138457963,
                             0.3137653424445556, -0.3210959533815876, 0.1742837446157689, 0.09252100704758967};
    const double kRaw[8] = {0, 0, 0.5, 0, 0.5, 0, 0, 0};
    // The first row can be checked by hand. In 75 ohm, S11 + S21 = 0.5 and S11 - S21 = -0.5 stand
    // for 225 and 25 ohm; seen from 50 ohm they become 175/275 = 0.63636 and -25/75 = -0.33333.
    // Half their sum is the new S11, 0.151515, and half their difference the new S21, 0.484848.
    const std::string rows = "1 0 0 0.5 0 0.5 0 0 0\n2 0.1 0.2 0.5 -0.1 0.5 -0.1 -0.3 0.05\n";
    const struct {
        const char* label;
        std::string text;
        // One array of eight numbers per expected row; the size of this list is also the row count
        // the file must have.
        std::vector<const double*> expected;
        bool renormalised;
    } cases[] = {
        {"75 ohm", "# GHz S RI R 75\n" + rows, {kAttenuator75, kRow75}, true},
        {"25 ohm", "# GHz S RI R 25\n" + rows, {kAttenuator25, kRow25}, true},
        {"50 ohm", "# GHz S RI R 50\n" + rows.substr(0, rows.find('\n') + 1), {kRaw}, false},
        {"second option line ignored", "# GHz S RI R 25\n# MHz S MA R 75\n" + rows, {kAttenuator25, kRow25}, true},
        {"second option line does not renormalise", "# GHz S RI\n# R 75\n" + rows.substr(0, rows.find('\n') + 1),
         {kRaw}, false},
        {"dB in 75 ohm", "# MHz S DB R 75\n100 -20 30 -6 -45 -6.5 -44 -25 120\n", {kDb75}, true},
    };
    // The expected arrays follow the file's order, real part at 2k and imaginary part at 2k + 1: k
    // = 1 is S21 at indices 2 and 3.
    const SParaType<1>* const order[] = {&tavendra::kS11, &tavendra::kS21, &tavendra::kS12, &tavendra::kS22};
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.write("z.s2p", c.text);
        const CS2PDataFile file('S', path.c_str());
        EXPECT_EQ(file.Renormalised(), c.renormalised);
        ASSERT_EQ(file.GetRowCount(), static_cast<int32_t>(c.expected.size()));
        for (std::size_t r = 0; r < c.expected.size(); ++r) {
            for (int k = 0; k < 4; ++k) {
                const auto [re, im, u] = file.GetSParameter(static_cast<int32_t>(r), order[k]);
                EXPECT_NEAR(re, c.expected[r][2 * k], 1e-12) << "row " << r << " S-parameter " << k;
                EXPECT_NEAR(im, c.expected[r][2 * k + 1], 1e-12) << "row " << r << " S-parameter " << k;
                EXPECT_EQ(u, 0.0);
            }
        }
        // The file's own numbers stay as they were.
        EXPECT_EQ(file.GetValue(0, 3), c.text.find("DB") != std::string::npos ? -6.0 : 0.5);
    }
}

TEST(S2PFile, ImpedancesThatCannotBeRenormalisedAreRefused)
{
    TempDir dir;
    // "nan" and "inf" pass the number syntax, so the value itself has to be refused, as do zero
    // and a negative impedance. The rest of the file is valid, which ties code 401 to the
    // impedance.
    for (const char* impedance : {"0", "-50", "nan", "inf"}) {
        const std::string path = dir.write("z.s2p", std::string("# hz s ri r ") + impedance + "\n" + kRow);
        EXPECT_EQ(thrownError([&] { CS2PDataFile f('S', path.c_str()); }), "401:" + path) << impedance;
    }
    // S11 = 1 in 25 ohm meets the pole of the conversion; values beyond
    // single precision near it.
    const std::string pole = dir.write("pole.s2p", "# hz s ri r 25\n1 3 0 0 0 0 0 3 0\n");
    // The file's S11 of 3 in 25 ohm stands for 25 * (1 + 3) / (1 - 3) = -50 ohm, and converting
    // that to 50 ohm divides by -50 + 50 = 0.
    EXPECT_EQ(thrownError([&] { CS2PDataFile f('S', pole.c_str()); }), "214:" + pole);
    // Uncertainties keep their numbers: they have no impedance to convert.
    const std::string unc = dir.write("u.s2p", "# hz u r 75\n1 0.1 0.2 0.3 0.4\n");
    const CS2PDataFile u('U', unc.c_str());
    EXPECT_FALSE(u.Renormalised());
    EXPECT_EQ(u.GetValue(0, 1), 0.1);
}

TEST(S2PFile, FormatsThroughTheirTransforms)
{
    TempDir dir;
    const std::string ma = dir.write("ma.s2p", "# ma\n1 2 90 1 0 1 0 1 0\n");
    const std::string db = dir.write("db.s2p", "# db\n1 -20 180 0 0 0 0 0 0\n");
    const auto [re, im, u] = CS2PDataFile('S', ma.c_str()).GetSParameter(0, &tavendra::kS11);
    // The cosine of 90 degrees in radians comes out near 6e-17, not 0, so the part that should
    // vanish gets a tolerance. For the dB case, -20 dB at 180 degrees is 0.1 * -1 = -0.1, with an
    // imaginary rest of about 1e-17.
    EXPECT_NEAR(re, 0.0, 1e-15);
    EXPECT_EQ(im, 2.0);
    EXPECT_EQ(u, 0.0);
    const auto dbValue = CS2PDataFile('S', db.c_str()).GetSParameter(0, &tavendra::kS11);
    EXPECT_DOUBLE_EQ(std::get<0>(dbValue), -0.1);
    EXPECT_NEAR(std::get<1>(dbValue), 0.0, 1e-16);
}

TEST(S2PFile, UncertaintiesByFrequency)
{
    TempDir dir;
    // Rows at 1, 2 and 3 GHz; columns u(S11), u(S21), u(S12), u(S22).
    const std::string path = dir.write("u.s2p",
                                       "# ghz u\n"
                                       "1 0.11 0.21 0.12 0.22\n"
                                       "2 0.13 0.20 0.15 0.21\n"
                                       "3 0.31 0.32 0.33 0.34\n");
    const CS2PDataFile file('U', path.c_str());
    struct Expect {
        double u11, u12, u21, u22;
    };
    // Members are in the order S11, S12, S21, S22, so the middle two columns of each file row are
    // swapped here. Row 1 has the larger S11 and S12 values and row 0 the larger S21 and S22
    // values, which shows that the maximum is taken per column and not per row.
    const Expect row0{0.11, 0.12, 0.21, 0.22}, row1{0.13, 0.15, 0.20, 0.21},
        row2{0.31, 0.33, 0.32, 0.34};
    const struct {
        const char* label;
        // In Hz, though the file is in GHz. The near cases are 0.75 to 0.9 ppm away from a row and
        // must return that row alone; 2.000003e9 is 1.5 ppm above row 1, so row 2 joins in and
        // supplies all four maxima.
        double f;
        Expect e;
    } cases[] = {
        {"below the data", 0.5e9, row0},
        {"at the first row", 1e9, row0},
        {"within 1 ppm above the first row", 1.0000009e9, row0},
        {"between rows 0 and 1: the larger values", 1.5e9, {0.13, 0.15, 0.21, 0.22}},
        {"within 1 ppm below row 1", 1.9999985e9, row1},
        {"within 1 ppm above row 1", 2.0000015e9, row1},
        {"just outside 1 ppm above row 1", 2.000003e9, {0.31, 0.33, 0.32, 0.34}},
        {"between rows 1 and 2", 2.5e9, {0.31, 0.33, 0.32, 0.34}},
        {"within 1 ppm below the last row", 2.9999975e9, row2},
        {"above the data", 5e9, row2},
    };
    for (const auto& c : cases) {
        Expect got{};
        file.GetUncertainties(c.f, got.u11, got.u12, got.u21, got.u22);
        EXPECT_EQ(got.u11, c.e.u11) << c.label;
        EXPECT_EQ(got.u12, c.e.u12) << c.label;
        EXPECT_EQ(got.u21, c.e.u21) << c.label;
        EXPECT_EQ(got.u22, c.e.u22) << c.label;
    }
}

TEST(S2PFile, NoUncertaintiesInAnSParameterFile)
{
    TempDir dir;
    const std::string path = dir.write("s.s2p", "# hz\n" + kRow);
    // Starting from ones proves that the zeros are written by the call and not left over.
    double u[4] = {1, 1, 1, 1};
    CS2PDataFile('S', path.c_str()).GetUncertainties(1.0, u[0], u[1], u[2], u[3]);
    EXPECT_EQ(std::vector<double>(u, u + 4), std::vector<double>(4, 0.0));
}

TEST(S2PFile, JsonForm)
{
    TempDir dir;
    const std::string path = dir.write("j.s2p", "# mhz ri r 75\n1.5 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8\n"
                                                 "2 1 2 3 4 5 6 7 123456789\n");
    std::ostringstream os;
    os << CS2PDataFile('S', path.c_str());
    // Numbers appear as the file gave them: the frequency in MHz, not Hz, and the values not
    // renormalised despite 75 ohm. The stream's default six digits turn 123456789 into
    // 1.23457e+08, so this text does not carry full precision. Line ends are "\r\n" although the
    // input used "\n".
    EXPECT_EQ(os.str(),
              "{\r\n"
              "  \"s2p_option_line\":\r\n"
              "  {\r\n"
              "    \"frequency_unit\":\"MHz\",\r\n"
              "    \"s2p_parameter_type\":\"S-Parameter\",\r\n"
              "    \"s2p_data_format\":\"RI (linear real/imaginary part)\",\r\n"
              "    \"impedance\":75\r\n"
              "  },\r\n"
              "  \"s2p_data_vector\":\r\n"
              "  [\r\n"
              "    [1.5,0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8],\r\n"
              "    [2,1,2,3,4,5,6,7,1.23457e+08]\r\n"
              "  ]\r\n"
              "}\r\n");
}

} // namespace
