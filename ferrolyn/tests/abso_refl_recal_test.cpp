// Absolute and reflection recalibration against hand-computed tables: the
// factor arithmetic, f_ref and "delta_t", the format-2 frequency match with
// and without suppression, the format-3 bilinear re-referencing with its
// clamping, the XML road with and without Sorrelby, and the failures that
// leave the working set byte for byte as it was.
#include "calibration_test_support.h"

#include "abso_refl_recal.h"
#include "elementtreetexts.h"
#include "float_steps.h"
#include "hostilexml.h"

#include <tavendra/ctavendra.h>

#include <clocale>
#include <cmath>
#include <locale>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

using namespace ferrolyn_test;

namespace {

using Triple = CTavendra::ValueTriple;
using Pair = CTavendra::ValuePair;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Takes the factors by channel first and frequency second, so factorsPerChannel[c][i] lands in
// cell (i, 0, c). The level count is 0, yet the factors still live at level index 0. The
// uncertainty 0.5 differs from the ones the tests put into their files, so an old value left
// behind shows up in the comparison.
void setAbsoTable(const std::vector<double>& freqs, const std::vector<std::vector<double>>& factorsPerChannel)
{
    ws().SetAbsoCalPointNumber(static_cast<int32_t>(freqs.size()), 0);
    for (std::size_t i = 0; i < freqs.size(); ++i) {
        ws().SetAbsoFreq(static_cast<int32_t>(i), freqs[i]);
        for (std::size_t c = 0; c < factorsPerChannel.size(); ++c)
            ws().SetAbsoCF(static_cast<int32_t>(i), 0, static_cast<int32_t>(c), {factorsPerChannel[c][i], 0.5});
    }
}

// Reflection table of the working set: coefficients by frequency, then level.
void setReflTable(const std::vector<double>& freqs, const std::vector<double>& levels,
                  const std::vector<std::vector<Triple>>& coefficients)
{
    // The table is sized before the frequencies, levels and coefficients are written by index.
    // With no levels (the format-2 tables) the level count is 0 and the coefficients go to level
    // index 0, so the inner vectors then hold one triple.
    ws().SetReflCalPointNumber(static_cast<int32_t>(freqs.size()), static_cast<int32_t>(levels.size()));
    for (std::size_t i = 0; i < freqs.size(); ++i)
        ws().SetReflFreq(static_cast<int32_t>(i), freqs[i]);
    for (std::size_t j = 0; j < levels.size(); ++j)
        ws().SetReflLevel(static_cast<int32_t>(j), levels[j]);
    for (std::size_t i = 0; i < coefficients.size(); ++i)
        for (std::size_t j = 0; j < coefficients[i].size(); ++j)
            ws().SetReflCoeff(static_cast<int32_t>(i), static_cast<int32_t>(j), coefficients[i][j]);
}

void expectTriple(const Triple& actual, const Triple& expected, const std::string& where)
{
    EXPECT_NEAR(std::get<0>(actual), std::get<0>(expected), 1e-14) << where;
    EXPECT_NEAR(std::get<1>(actual), std::get<1>(expected), 1e-14) << where;
    EXPECT_NEAR(std::get<2>(actual), std::get<2>(expected), 1e-14) << where;
}

// Compares as many levels as the expectation lists and does not look at the table's own level
// count; a test that cares about it checks GetReflLevelNumber itself. The ASSERT on the frequency
// count guards the indexing below, but it leaves just this helper, and the calling test goes on.
void expectReflTable(const std::vector<double>& freqs, const std::vector<std::vector<Triple>>& coefficients)
{
    ASSERT_EQ(ws().GetReflFreqNumber(), static_cast<int32_t>(freqs.size()));
    for (std::size_t i = 0; i < freqs.size(); ++i) {
        EXPECT_EQ(ws().GetReflFreq(static_cast<int32_t>(i)), freqs[i]) << i;
        for (std::size_t j = 0; j < coefficients[i].size(); ++j)
            expectTriple(ws().GetReflCoeff(static_cast<int32_t>(i), static_cast<int32_t>(j)), coefficients[i][j],
                         "(" + std::to_string(i) + ", " + std::to_string(j) + ")");
    }
}

// Turns a missing property into text, so that a table of cases can hold a value such as "0.5" and
// a failure such as "error 113" in the same column.
std::string propertyOrNone(const char* name)
{
    try {
        return ws().GetPropertyValue(name);
    } catch (const FerrolynDLLError& e) {
        return "error " + std::to_string(e.code);
    }
}

class AbsoReflRecal : public CalibrationTest {
protected:
    std::string write(const std::string& name, const std::string& text) { return writeTestFile(name, text); }
};

// ------------------------------------------------------------ factors

TEST_F(AbsoReflRecal, FactorsAreTheOldFactorTimesTheMeasuredRatio)
{
    // The returned identity goes into the file text below; a file made for another serial number
    // would be refused with error 102.
    const SensorId id = generate("CX-C3");
    // Channel 0: 2 at 1 GHz, 4 at 2 GHz; channel 1: 3 and 1.
    setAbsoTable({1e9, 2e9}, {{2.0, 4.0}, {3.0, 1.0}});
    // The five values are distinct so that a mix-up of fields is visible. Of these the
    // recalibration may replace f_ref, here 5e7; the checks after the call expect the other four
    // back unchanged.
    ws().SetMiscNum(MiscNum{7, 290.0f, 5e7f, 1e-9f, 0.2f});
    const std::string file = write("abs.mdf", absoluteFileText(id, 1.23456789e9,
                                                               {{0.5e9, 1.5, 3.0, 0.01, 2.0, 4.0, 0.02},
                                                                {1.5e9, 3.0, 2.0, 0.03, 1.0, 2.0, 0.04},
                                                                {3e9, 1.0, 8.0, 0.05, 6.0, 3.0, 0.06}},
                                                               "TemperatureOffset = 0.1\r\n"));
    // Read before the call, because the generated set's own count is what must survive a
    // recalibration without a reflection file.
    const int32_t reflFrequencies = ws().GetReflFreqNumber();

    ASSERT_EQ(FerrolynDLL_recal_abso_refl_buf(file.c_str(), nullptr, nullptr), kOk);

    // A below the first frequency is the first factor, between two the
    // line between them, above the last the last factor.
    ASSERT_EQ(ws().GetAbsoFreqNumber(), 3);
    EXPECT_EQ(ws().GetAbsoLevelNumber(), 0);
    const double freqs[3] = {0.5e9, 1.5e9, 3e9};
    // Each file row gives a numerator, a denominator and an uncertainty per channel. At 1.5 GHz
    // channel 0 has the old factor (2 + 4) / 2 = 3, the new one is 3 * 3 / 2 = 4.5; channel 1 has
    // (3 + 1) / 2 = 2 and gets 2 * 1 / 2 = 1. The six results are exact in binary, which permits
    // EXPECT_EQ. The uncertainty comes from the file and replaces the old 0.5.
    const Pair expected[3][2] = {{{2.0 * 1.5 / 3.0, 0.01}, {3.0 * 2.0 / 4.0, 0.02}},
                                 {{3.0 * 3.0 / 2.0, 0.03}, {2.0 * 1.0 / 2.0, 0.04}},
                                 {{4.0 * 1.0 / 8.0, 0.05}, {1.0 * 6.0 / 3.0, 0.06}}};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ws().GetAbsoFreq(i), freqs[i]);
        for (int32_t c = 0; c < 2; ++c)
            EXPECT_EQ(ws().GetAbsoCF(i, 0, c), expected[i][c]) << i << "/" << c;
    }
    const MiscNum m = ws().GetMiscNum();
    EXPECT_EQ(m.a_dither, 7);
    EXPECT_EQ(m.t_ref, 290.0f);
    // f_ref is stored as a float. Near 1.23e9 floats lie 128 apart, so 1234567890 is kept as
    // 1234567936, and the expected value has to go through the same conversion.
    EXPECT_EQ(m.f_ref, static_cast<float>(1.23456789e9));
    EXPECT_EQ(m.p_min, 1e-9f);
    EXPECT_EQ(m.p_max, 0.2f);
    // "%.17g" of 0.1.
    EXPECT_EQ(propertyOrNone("delta_t"), "0.10000000000000001");
    EXPECT_EQ(calibrationInfo(ferrolyn_kinds::kAbs), "2026-01-02|Lab C|Eng D");
    // Format 3 without a reflection file: the reflection table stays.
    EXPECT_EQ(ws().GetReflFreqNumber(), reflFrequencies);
}

TEST_F(AbsoReflRecal, PseudochannelsShareTheEntryOfTheirPath)
{
    const SensorId id = generate("CX-P3");
    // Two paths of two channels. Each path's entry is scaled from the
    // factor of the path's first channel (0 and 2).
    setAbsoTable({1e9}, {{2.0}, {5.0}, {3.0}, {7.0}});
    // The row holds two triples for four channels: one per path, not one per channel.
    const std::string file = write("abs.mdf", absoluteFileText(id, 1e9, {{1e9, 1.0, 2.0, 0.1, 3.0, 1.0, 0.2}}));

    ASSERT_EQ(ferrolyn::recal_abso(file.c_str()), kOk);

    // Path 0 gives 2 * 1 / 2 = 1 for channels 0 and 1, path 1 gives 3 * 3 / 1 = 9 for channels 2
    // and 3. The old factors 5 and 7 of the second channels drop out; had they been used, channels
    // 1 and 3 would read 2.5 and 21.
    const Pair expected[4] = {{1.0, 0.1}, {1.0, 0.1}, {9.0, 0.2}, {9.0, 0.2}};
    for (int32_t c = 0; c < 4; ++c)
        EXPECT_EQ(ws().GetAbsoCF(0, 0, c), expected[c]) << c;
}

// Where the file's offset ends up depends on the sensor's data set. For CX-C3 it becomes the text
// property "delta_t" and the numeric offset stays NaN; for CX-F2R4 it becomes the numeric offset,
// with 0 when the line is absent; for CX-F2R2 it reaches neither place. Error 113 is the answer
// for a property that is not set.
TEST_F(AbsoReflRecal, TemperatureOffsetByFormat)
{
    struct Case {
        const char* sensor;
        const char* offset;   // line of the file, empty for none
        float tempOffset;     // NaN: as generated (not set)
        const char* deltaT;
    };
    // NaN marks the cases in which the offset must stay unset. It compares unequal even to itself,
    // so the check below has to branch on isnan instead of using EXPECT_EQ.
    const float nanf = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"CX-C3", "TemperatureOffset = 0.5\r\n", nanf, "0.5"},
        {"CX-C3", "TemperatureOffset = -1.25e-3\r\n", nanf, "-0.00125"},
        {"CX-C3", "TemperatureOffset = 0.1\r\n", nanf, "0.10000000000000001"},
        {"CX-C3", "TemperatureOffset = inf\r\n", nanf, "inf"},
        {"CX-C3", "", nanf, "error 113"},
        {"CX-F2R4", "TemperatureOffset = 0.5\r\n", 0.5f, "error 113"},
        {"CX-F2R4", "", 0.0f, "error 113"},
        {"CX-F2R2", "TemperatureOffset = 0.5\r\n", nanf, "error 113"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sensor) + " " + c.offset);
        const SensorId id = generate(c.sensor);
        const int32_t channels = ws().GetChannelNumber();
        // The row is built to the sensor's channel count, because a row with too few columns is
        // refused with error 105. The ratio 1 / 1 leaves the factors alone, so the offset is what
        // the case is about.
        std::vector<double> row = {1e9};
        for (int32_t k = 0; k < channels; ++k)
            row.insert(row.end(), {1.0, 1.0, 0.0});
        const std::string file = write("abs.mdf", absoluteFileText(id, 1e9, {row}, c.offset));
        ASSERT_EQ(FerrolynDLL_recal_abso_refl_buf(file.c_str(), nullptr, nullptr), kOk);
        if (std::isnan(c.tempOffset))
            EXPECT_TRUE(std::isnan(ws().GetTempOffset()));
        else
            EXPECT_EQ(ws().GetTempOffset(), c.tempOffset);
        EXPECT_EQ(propertyOrNone("delta_t"), c.deltaT);
    }
}

// Both the reading of "-1.25" from the file and the writing of the property must use a decimal
// point, whatever the process locale says, and the call must leave the global locale as it found
// it.
TEST_F(AbsoReflRecal, DeltaTUnderADecimalCommaLocale)
{
    const std::string name = decimalCommaLocale();
    ASSERT_FALSE(name.empty()) << "no decimal-comma locale installed (Debian package locales-all)";
    const SensorId id = generate("CX-C3");
    const std::string file =
        write("abs.mdf", absoluteFileText(id, 1e9, {{1e9, 1, 2, 0, 1, 2, 0}}, "TemperatureOffset = -1.25\r\n"));
    // Setting a named global C++ locale also switches the C library's locale, so strtod and printf
    // style code is affected too. The results are only collected until the old locale is back: an
    // ASSERT that fails in between would leave the comma locale to the tests that follow.
    const std::locale previous = std::locale::global(std::locale(name.c_str()));
    const FerrolynDLLError e = FerrolynDLL_recal_abso_refl_buf(file.c_str(), nullptr, nullptr);
    const std::string after = std::locale().name();
    std::locale::global(previous);
    // Restoring the C++ locale resets the C library's locale only if the restored one has a name,
    // so the C side is set back explicitly.
    std::setlocale(LC_ALL, "C");
    ASSERT_EQ(e, kOk);
    EXPECT_EQ(after, name);
    EXPECT_EQ(propertyOrNone("delta_t"), "-1.25");
}

TEST_F(AbsoReflRecal, DeltaTTextIsPrintfG17)
{
    for (double v : {0.5, 0.1, -1.0 / 3.0, 1e300, 5e-324, 123456789.0}) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.*g", 17, v);
        // The text is optional; an empty result becomes "none", which no number prints as, so the
        // comparison fails with a readable message.
        EXPECT_EQ(ferrolyn::delta_t_text(v).value_or("none"), expected) << v;
    }
}

// ------------------------------------------------------------ format 2

TEST(FrequencyMatch, TenFloatStepsEitherWay)
{
    // Floats are 64 apart just below 2^30, 128 above.
    struct Case {
        double a;
        double b;
        bool match;
    };
    // At 1e9 the step is 64, so 640 is ten steps and matches while 704 is eleven and does not; at
    // 2e9 the step is 128, giving 1280 and 1408. The two zeros match despite their different bit
    // patterns. Infinities and NaN match nothing, not even themselves, and neither does 1e39,
    // which lies beyond the float range of about 3.4e38.
    const Case cases[] = {
        {1e9, 1e9, true},          {1e9, 1e9 + 640, true},      {1e9 + 640, 1e9, true},
        {1e9, 1e9 + 704, false},   {1e9, 1e9 - 704, false},     {2e9, 2e9 + 1280, true},
        {2e9, 2e9 + 1408, false},  {0.0, -0.0, true},           {-5.0, -5.0, true},
        {kInf, kInf, false},       {-kInf, -kInf, false},       {kNaN, kNaN, false},
        {1e39, 1e39, false},       {1e9, kInf, false},          {-1.0, 1e9, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ferrolyn::frequencies_match(c.a, c.b), c.match) << c.a << " " << c.b;
}

class Format2 : public AbsoReflRecal {
protected:
    void SetUp() override
    {
        AbsoReflRecal::SetUp();
        id = generate("CX-F2R2");
        // One channel with factor 1 at three frequencies. The reflection table gets the same
        // frequencies and no levels, and its three triples are all different, so a test can tell
        // which old row an index has kept.
        setAbsoTable({1e9, 2e9, 3e9}, {{1.0, 1.0, 1.0}});
        setReflTable({1e9, 2e9, 3e9}, {}, {{{0.1, 0.2, 0.01}}, {{0.3, 0.4, 0.02}}, {{0.5, 0.6, 0.03}}});
    }

    // Ratio 1 and uncertainty 0 keep the factors out of the picture: these files serve to set the
    // absolute frequencies, which the reflection rows are then matched against. The name is the
    // same for each call, so use one file before asking for the next.
    std::string absFile(const std::vector<double>& freqs)
    {
        std::vector<std::vector<double>> rows;
        for (double f : freqs)
            rows.push_back({f, 1.0, 1.0, 0.0});
        return write("abs.mdf", absoluteFileText(id, 1e9, rows));
    }

    SensorId id;
};

TEST_F(Format2, MatchingRowsWithinTenFloatSteps)
{
    const std::string abs = absFile({1e9, 2e9, 3e9});
    const std::string refl = write("refl.mdf", reflectionFileText(id, {{1e9 + 640, 0.11, 0.21, 0.001},
                                                                      {2e9 - 1280, 0.31, 0.41, 0.002},
                                                                      {3e9, 0.51, 0.61, 0.003}}));
    ASSERT_EQ(FerrolynDLL_recal_abso_refl_buf(abs.c_str(), refl.c_str(), nullptr), kOk);
    // The table takes the absolute file's frequencies, not those of the reflection file: the row
    // measured at 1e9 + 640 is stored under 1e9. Both shifted rows sit exactly ten float steps
    // away, the last distance that still matches, one above and one below.
    expectReflTable({1e9, 2e9, 3e9}, {{{0.11, 0.21, 0.001}}, {{0.31, 0.41, 0.002}}, {{0.51, 0.61, 0.003}}});
    EXPECT_EQ(calibrationInfo(ferrolyn_kinds::kRefl), "2026-02-03|Refl Lab|Refl Eng");
}

TEST_F(Format2, MismatchFailsUnlessSuppressed)
{
    const std::string abs = absFile({1e9, 2e9, 3e9});
    // Five values per point: frequency, two others, then re and im; the
    // third is the uncertainty.
    const std::string mismatch =
        write("mismatch.mdf", reflectionFileText(id, {{1e9 + 704, 9, 0.001, 0.11, 0.21}, {2e9, 9, 0.002, 0.31, 0.41},
                                                      {3e9, 9, 0.003, 0.51, 0.61}}));
    // Taken after the files are written and just before the call, so the comparison covers what
    // the call does. The absolute file alone would be acceptable; the failed match must keep its
    // factors out of the set as well.
    const std::string before = workingSetSnapshot();
    EXPECT_EQ(FerrolynDLL_recal_abso_refl_buf(abs.c_str(), mismatch.c_str(), nullptr), err(103));
    EXPECT_EQ(workingSetSnapshot(), before);

    // Suppressed: a row is searched from the first; a greater frequency
    // ends the search without a value, the index keeps the old one.
    configure(0, 1);
    // With the second switch of configure on, a frequency without a partner is no error. For 2e9
    // the search passes the row at 1e9, meets 3e9 and stops, so index 1 keeps (0.3, 0.4, 0.02).
    // For 3e9 it starts over from the first row and finds the second one.
    const std::string sparse =
        write("sparse.mdf", reflectionFileText(id, {{1e9, 9, 0.001, 0.11, 0.21}, {3e9, 9, 0.003, 0.51, 0.61}}));
    ASSERT_EQ(FerrolynDLL_recal_abso_refl_buf(abs.c_str(), sparse.c_str(), nullptr), kOk);
    expectReflTable({1e9, 2e9, 3e9}, {{{0.11, 0.21, 0.001}}, {{0.3, 0.4, 0.02}}, {{0.51, 0.61, 0.003}}});
}

TEST_F(Format2, NonFiniteFrequenciesNeverMatch)
{
    // An infinite frequency is readable in a file and may stand in the absolute table; it just
    // cannot be matched. Even though both files carry infinity in the third row, the strict call
    // reports 103.
    const std::string abs = absFile({1e9, 2e9, kInf});
    const std::string refl = write("refl.mdf", reflectionFileText(id, {{1e9, 0.11, 0.21, 0.001},
                                                                      {2e9, 0.31, 0.41, 0.002},
                                                                      {kInf, 0.51, 0.61, 0.003}}));
    EXPECT_EQ(FerrolynDLL_recal_abso_refl_buf(abs.c_str(), refl.c_str(), nullptr), err(103));
    configure(0, 1);
    ASSERT_EQ(FerrolynDLL_recal_abso_refl_buf(abs.c_str(), refl.c_str(), nullptr), kOk);
    // The row at infinity matched nothing: index 2 keeps its old value.
    expectReflTable({1e9, 2e9, kInf}, {{{0.11, 0.21, 0.001}}, {{0.31, 0.41, 0.002}}, {{0.5, 0.6, 0.03}}});
}

TEST_F(Format2, WithoutReflectionFileTheOldCoefficientsAreKept)
{
    // Without a reflection file the new absolute frequencies are matched against the old
    // reflection table's own. 2e9 + 1280 is ten steps from the old 2e9, so the coefficients stay
    // at their index while the stored frequency moves to the new value.
    ASSERT_EQ(FerrolynDLL_recal_abso_refl_buf(absFile({1e9, 2e9 + 1280, 3e9}).c_str(), nullptr, nullptr), kOk);
    expectReflTable({1e9, 2e9 + 1280, 3e9}, {{{0.1, 0.2, 0.01}}, {{0.3, 0.4, 0.02}}, {{0.5, 0.6, 0.03}}});

    // The table now holds 2e9 + 1280, and going back to 2e9 is again exactly ten steps, so the
    // first three rows match. The row at 4e9 has no old counterpart and is the cause of error 103.
    const std::string extra = absFile({1e9, 2e9, 3e9, 4e9});
    const std::string before = workingSetSnapshot();
    EXPECT_EQ(FerrolynDLL_recal_abso_refl_buf(extra.c_str(), nullptr, nullptr), err(103));
    EXPECT_EQ(workingSetSnapshot(), before);
    // Suppressed: the new index keeps what the resize left there, zeros.
    configure(0, 1);
    ASSERT_EQ(FerrolynDLL_recal_abso_refl_buf(extra.c_str(), nullptr, nullptr), kOk);
    expectReflTable({1e9, 2e9, 3e9, 4e9},
                    {{{0.1, 0.2, 0.01}}, {{0.3, 0.4, 0.02}}, {{0.5, 0.6, 0.03}}, {{0.0, 0.0, 0.0}}});
}

// With no absolute file the reference is the absolute table already in the set, here the three
// frequencies from SetUp. That table keeps its size.
TEST_F(Format2, ReflectionFileAloneFollowsTheAbsoluteFrequencies)
{
    const std::string refl = write("refl.mdf", reflectionFileText(id, {{1e9, 0.11, 0.21, 0.001},
                                                                      {2e9, 0.31, 0.41, 0.002},
                                                                      {3e9, 0.51, 0.61, 0.003}}));
    ASSERT_EQ(FerrolynDLL_recal_abso_refl_buf(nullptr, refl.c_str(), nullptr), kOk);
    expectReflTable({1e9, 2e9, 3e9}, {{{0.11, 0.21, 0.001}}, {{0.31, 0.41, 0.002}}, {{0.51, 0.61, 0.003}}});
    EXPECT_EQ(ws().GetAbsoFreqNumber(), 3);
    EXPECT_EQ(ws().GetMiscNum().f_ref, 1e9f);   // f_ref changes only with an absolute file
}

// ------------------------------------------------------------ format 3

class Format3 : public AbsoReflRecal {
protected:
    // Three frequencies by two levels. The real and imaginary parts differ in every cell, so a
    // swapped index or a wrong neighbour in the interpolation gives a wrong number. The old
    // uncertainties 0.001 to 0.006 should not survive, since each recalibrated row takes its
    // uncertainty from the file.
    void SetUp() override
    {
        AbsoReflRecal::SetUp();
        id = generate("CX-C3");
        setReflTable({1e9, 2e9, 3e9}, {1e-3, 1e-2},
                     {{{0.10, -0.20, 0.001}, {0.14, -0.16, 0.002}},
                      {{0.30, -0.40, 0.003}, {0.38, -0.32, 0.004}},
                      {{0.50, -0.60, 0.005}, {0.62, -0.48, 0.006}}});
    }

    SensorId id;
};

TEST_F(Format3, BilinearShiftAtTheTestLevel)
{
    // Test level 5.5e-3: halfway between the two levels.
    const std::string refl = write("refl.mdf", reflectionFileText(id,
                                                                  {{0.5e9, 0.15, -0.15, 0.0007},
                                                                   {1.5e9, 0.25, -0.25, 0.0008},
                                                                   {3e9, 0.50, -0.50, 0.0009},
                                                                   {4e9, 0.60, -0.60, 0.0010}},
                                                                  "TestLevel = 5.5e-3\r\n"));
    // For each file row the old table is interpolated at the row's frequency and the test level,
    // and the difference to the measured value is added to both level columns. The spacing between
    // levels is thus kept, and the new table gives the measured value at the test level: in row 0,
    // halfway between 0.13 and 0.17 is the measured 0.15.
    ASSERT_EQ(ferrolyn::recal_refl(refl.c_str()), kOk);

    // Row 0 lies below the first frequency: base (0.12, -0.18) from
    // frequency 0, shift (0.03, 0.03). Row 1 halfway between frequencies 0
    // and 1: columns (0.20, -0.30) and (0.26, -0.24), base (0.23, -0.27),
    // shift (0.02, 0.02). Rows 2 and 3 at and above the last frequency:
    // base (0.56, -0.54), shifts (-0.06, 0.04) and (0.04, -0.06).
    expectReflTable({0.5e9, 1.5e9, 3e9, 4e9},
                    {{{0.13, -0.17, 0.0007}, {0.17, -0.13, 0.0007}},
                     {{0.22, -0.28, 0.0008}, {0.28, -0.22, 0.0008}},
                     {{0.44, -0.56, 0.0009}, {0.56, -0.44, 0.0009}},
                     {{0.54, -0.66, 0.0010}, {0.66, -0.54, 0.0010}}});
    // The file's rows replace the frequency axis, from three entries to four, but the level axis
    // stays that of the old table.
    EXPECT_EQ(ws().GetReflLevelNumber(), 2);
    EXPECT_EQ(ws().GetReflLevel(1), 1e-2);
    EXPECT_EQ(calibrationInfo(ferrolyn_kinds::kRefl), "2026-02-03|Refl Lab|Refl Eng");
}

TEST_F(Format3, LevelClampedAtBothEnds)
{
    // Clamping means the column at the nearest level takes the measured value itself and the other
    // column is moved by the same shift. With level 1 as base, 0.30 - 0.26 = 0.04 turns 0.20 into
    // 0.24; with level 0 as base, 0.30 - 0.20 = 0.10 turns 0.26 into 0.36.
    struct Case {
        const char* level;
        Triple j0;
        Triple j1;
    };
    // Row at 1.5 GHz measuring (0.3, -0.2, 0.001); the level columns there
    // are (0.20, -0.30) and (0.26, -0.24).
    const Case cases[] = {
        // At or above the last level: base is level 1, shift (0.04, 0.04).
        {"TestLevel = 1e-2\r\n", {0.24, -0.26, 0.001}, {0.30, -0.20, 0.001}},
        {"TestLevel = 0.5\r\n", {0.24, -0.26, 0.001}, {0.30, -0.20, 0.001}},
        // Below the first level or no level (0): base is level 0, shift (0.1, 0.1).
        {"TestLevel = 1e-4\r\n", {0.30, -0.20, 0.001}, {0.36, -0.14, 0.001}},
        {"", {0.30, -0.20, 0.001}, {0.36, -0.14, 0.001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // The previous case has replaced the table by a single row at 1.5 GHz, so set and table
        // are built anew. The identity from SetUp still fits, because the same sensor is
        // generated.
        generate("CX-C3");
        setReflTable({1e9, 2e9, 3e9}, {1e-3, 1e-2},
                     {{{0.10, -0.20, 0.001}, {0.14, -0.16, 0.002}},
                      {{0.30, -0.40, 0.003}, {0.38, -0.32, 0.004}},
                      {{0.50, -0.60, 0.005}, {0.62, -0.48, 0.006}}});
        const std::string refl = write("refl.mdf", reflectionFileText(id, {{1.5e9, 0.3, -0.2, 0.001}}, c.level));
        ASSERT_EQ(ferrolyn::recal_refl(refl.c_str()), kOk);
        expectReflTable({1.5e9}, {{c.j0, c.j1}});
    }
}

TEST_F(Format3, ValueColumnsByWidth)
{
    // Five values: frequency, other, uncertainty, re, im. Three: no
    // measured value, the interpolated coefficients with uncertainty 0.
    const std::string five =
        write("five.mdf", reflectionFileText(id, {{1.5e9, 7.0, 0.002, 0.3, -0.2}}, "TestLevel = 1e-2\r\n"));
    ASSERT_EQ(ferrolyn::recal_refl(five.c_str()), kOk);
    expectReflTable({1.5e9}, {{{0.24, -0.26, 0.002}, {0.30, -0.20, 0.002}}});

    // The first call left a one-row table already shifted by the file, which would spoil the
    // second expectation.
    generate("CX-C3");
    setReflTable({1e9, 2e9}, {1e-3, 1e-2}, {{{0.10, -0.20, 0.001}, {0.14, -0.16, 0.002}},
                                            {{0.30, -0.40, 0.003}, {0.38, -0.32, 0.004}}});
    // The columns 5.0 and 6.0 must have no effect. The result is the old table read at 1.5 GHz,
    // for example (0.10 + 0.30) / 2 = 0.20 for the real part at level 0, and without a measurement
    // there is no shift.
    const std::string three = write("three.mdf", reflectionFileText(id, {{1.5e9, 5.0, 6.0}}));
    ASSERT_EQ(ferrolyn::recal_refl(three.c_str()), kOk);
    expectReflTable({1.5e9}, {{{0.20, -0.30, 0.0}, {0.26, -0.24, 0.0}}});
}

// Interpolation needs at least one old frequency, since even a row outside the range is based on
// the nearest end of the table. An empty table therefore ends in error 105 with the set untouched.
TEST_F(Format3, WorkingSetWithoutReflectionFrequencies)
{
    ws().SetReflCalPointNumber(0, 0);
    const std::string refl = write("refl.mdf", reflectionFileText(id, {{1e9, 0.3, -0.2, 0.001}}));
    const std::string before = workingSetSnapshot();
    EXPECT_EQ(ferrolyn::recal_refl(refl.c_str()), err(105));
    EXPECT_EQ(workingSetSnapshot(), before);
}

// ------------------------------------------------------------ XML road

class XmlRoad : public Format3 {
protected:
    // Name and stock number come from the generated sensor; the other identity fields keep the
    // defaults of XmlIdentity, which pass the identity check against that set.
    XmlIdentity xmlId() const { return XmlIdentity{id.name, id.stock}; }

    // The counts of frequencies, powers, slices and points are not compared here, so a test can
    // write a file that contradicts itself. The name parameter lets two such files exist side by
    // side.
    std::string xmlFile(const std::vector<double>& freqs, const std::vector<double>& powers,
                        const std::vector<std::vector<CXMLReflectionMeasDataFile::CalPoint>>& slices,
                        const char* name = "refl.xml")
    {
        const std::string path = dir() / name;
        writeReflectionXml(path, xmlId(), freqs, powers, slices);
        return path;
    }

    // Two frequencies by three powers, while the set from Format3 has three by two: a table that
    // kept either old dimension would be noticed.
    std::string goodFile()
    {
        return xmlFile({1e9, 2e9}, {1e-3, 1e-2, 1e-1},
                       {{{0.01, 0.02, 0.001}, {0.03, 0.04, 0.002}, {0.05, 0.06, 0.003}},
                        {{0.11, 0.12, 0.004}, {0.13, 0.14, 0.005}, {0.15, 0.16, 0.006}}});
    }
};

TEST_F(XmlRoad, SorrelbyFileFillsTheTable)
{
    // The third switch of configure turns on the log files read further down.
    configure(0, 0, 1);
    const std::string path = goodFile();
    ASSERT_EQ(ferrolyn::recal_refl(path.c_str()), kOk);

    // Unlike the text files, an XML file brings its own level axis: its powers become the levels,
    // and its points are stored as they are, without interpolation or shift against the old table.
    ASSERT_EQ(ws().GetReflLevelNumber(), 3);
    const double levels[3] = {1e-3, 1e-2, 1e-1};
    for (int32_t j = 0; j < 3; ++j)
        EXPECT_EQ(ws().GetReflLevel(j), levels[j]);
    expectReflTable({1e9, 2e9}, {{{0.01, 0.02, 0.001}, {0.03, 0.04, 0.002}, {0.05, 0.06, 0.003}},
                                 {{0.11, 0.12, 0.004}, {0.13, 0.14, 0.005}, {0.15, 0.16, 0.006}}});
    EXPECT_EQ(calibrationInfo(ferrolyn_kinds::kRefl), "2026-03-04|XML Lab|XML Eng");

    const std::string log = readFile("logfile_recal_refl.txt");
    // rfind with position 0 can match at the start of the text and nowhere else, so a result of 0
    // means the log begins with exactly this heading.
    EXPECT_EQ(log.rfind("Reflection Measurement Data File\r\n================================\r\n\r\n"
                        "Sensor Name:   CX-C3\r\nStock Number:  1100.0004.02\r\nSerial Number: S-1\r\n\r\n"
                        "Frequency Slice Count:   2\r\nCalibration Frequencies: 2\r\nCalibration Powers:      3\r\n"
                        "\r\nSensor Database\r\n",
                        0),
              0u)
        << log.substr(0, 400);
    EXPECT_NE(log.find("Calibration Data Set After Reflection Recalibration\r\n"), std::string::npos);
}

TEST_F(XmlRoad, HostileCorpusIsRefusedWithItsCauseAndTheSetKept)
{
    // The XML declaration is cut off so that a case can supply its own, and the rest is split
    // before the last end tag, that of the root element. The corpus can thus put its content
    // inside an otherwise valid file.
    std::string text = readFile(goodFile());
    text.erase(0, text.find("?>") + 2);
    const std::size_t close = text.rfind("</");
    const hostile::Frame frame{text.substr(0, close), text.substr(close)};
    const std::string path = dir() / "hostile.xml";
    // The unchanged frame has to load first. This shows that the refusals below are due to what a
    // case adds and not to the way the file was split.
    writeFile(path, frame.head + frame.tail);
    ASSERT_EQ(ferrolyn::recal_refl(path.c_str()), kOk);
    // The keys must equal the corpus's case names. A case without an entry here is checked for its
    // error code and the untouched set, but not for its debug message.
    const std::map<std::string, std::string> causes = {
        {"nested 30,000", "elements nested deeper than 256 levels"},
        {"entity of the document type", "a reference to an entity of the document type declaration, which is not read"},
        {"unsupported encoding", "an unsupported encoding (UTF-8, ISO-8859-1, US-ASCII and windows-1252 are read)"},
        {"invalid UTF-8", "a character that the declared encoding does not hold"},
        {"mismatched end tag", "not well-formed XML"},
    };
    for (const hostile::XmlCase& c : hostile::xmlCorpus(frame)) {
        SCOPED_TRACE(c.name);
        writeFile(path, c.text);
        // Snapshot and captured output are made anew for each case, so one case's message cannot
        // be mistaken for that of the next.
        const std::string before = workingSetSnapshot();
        CapturedDebugOutput debug;
        // A UTF-16 file is told by its mark before it is tried as XML.
        EXPECT_EQ(ferrolyn::recal_refl(path.c_str()), c.name == "UTF-16" ? err(315, path.c_str()) : err(107));
        EXPECT_EQ(workingSetSnapshot(), before);
        const auto cause = causes.find(c.name);
        if (cause != causes.end()) {
            EXPECT_EQ(debug.text(), path + ": " + cause->second + ".\n");
        }
    }
}

TEST_F(XmlRoad, TextsReachTheSetInItsEncodingAndTheArchiveAsTheSameText)
{
    const std::string good = readFile(goodFile());
    const std::string body = good.substr(good.find("?>") + 2);
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    struct Case {
        std::string declaration;
        std::string lab;
        std::string inSet;   // empty: refused
    };
    // The set holds its texts in ISO-8859-1, whatever the file declares: the UTF-8 bytes C3 A9,
    // the byte E9 and the reference &#233; all end up as the single byte E9. A reference does not
    // get round the limit either: &#937; is refused just like the encoded Omega.
    const Case cases[] = {
        {utf8, "Caf\xc3\xa9", "Caf\xe9"},
        {latin1, "Caf\xe9", "Caf\xe9"},
        {latin1, "Caf&#233;", "Caf\xe9"},
        {utf8, "M\xc3\xbcller", "M\xfcller"},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>", "M\xfcller", "M\xfcller"},
        // Omega has no ISO-8859-1 form: the set cannot hold it.
        {utf8, "M\xc3\xbcller \xce\xa9", ""},
        {latin1, "M\xfcller &#937;", ""},
    };
    const std::string path = dir() / "lab.xml";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declaration + c.lab);
        std::string text = c.declaration + body;
        const std::string old = "<callab>XML Lab</callab>";
        // Guards the replacement below: with npos as its position, replace would throw instead of
        // reporting a changed test file.
        ASSERT_NE(text.find(old), std::string::npos);
        text.replace(text.find(old), old.size(), "<callab>" + c.lab + "</callab>");
        writeFile(path, text);
        const std::string before = workingSetSnapshot();
        CapturedDebugOutput debug;
        if (c.inSet.empty()) {
            EXPECT_EQ(ferrolyn::recal_refl(path.c_str()), err(107, path.c_str()));
            EXPECT_EQ(workingSetSnapshot(), before);
            EXPECT_EQ(debug.text(), path + ": a character without an ISO-8859-1 form.\n");
            continue;
        }
        ASSERT_EQ(ferrolyn::recal_refl(path.c_str()), kOk);
        EXPECT_EQ(ws().GetCalLab(tavendraKindOf(ferrolyn_kinds::kRefl)), c.inSet);

        // The V4 archive declares ISO-8859-1: ElementTree reads the lab as
        // the file's own text.
        std::vector<char> archive(1 << 22);
        // Goes in as the capacity of the buffer and comes back as the number of bytes stored,
        // which is why the archive is cut to this length before it is written out.
        int32_t length = static_cast<int32_t>(archive.size());
        ASSERT_EQ(FerrolynDLL_store_buf4(archive.data(), &length, '4', '0'), kOk);
        const std::string zip = dir() / "set.zip";
        writeFile(zip, std::string(archive.data(), static_cast<std::size_t>(length)));
        const std::string labs = kvntest::elementTreeTexts(zip, "lab");
        EXPECT_FALSE(labs.empty());
        // Converts the expected ISO-8859-1 text to UTF-8 for the comparison. Its byte values equal
        // the code points, so two bytes are enough from 0x80 on: E9 gives C0 | 3 = C3 and 80 | 29
        // = A9. The loop variable must be unsigned, because as a negative char E9 would count as
        // less than 0x80.
        std::string asUtf8;
        for (unsigned char ch : c.inSet) {
            if (ch < 0x80) {
                asUtf8 += static_cast<char>(ch);
            } else {
                asUtf8 += static_cast<char>(0xC0 | (ch >> 6));
                asUtf8 += static_cast<char>(0x80 | (ch & 0x3F));
            }
        }
        // The quotes and the line end are part of the search, so the whole text of an element has
        // to match and not just a piece of it.
        EXPECT_NE(labs.find("'" + asUtf8 + "'\n"), std::string::npos) << labs;
    }
}

TEST_F(XmlRoad, CountMismatchesNameTheFile)
{
    // This file lists two frequencies but has one slice. The second file has both slices, but the
    // second slice holds one point for two powers. Both contradictions give error 107 with the
    // path, one through each entry point.
    const std::string slices = xmlFile({1e9, 2e9}, {1e-3}, {{{0.01, 0.02, 0.001}}}, "slices.xml");
    const std::string points =
        xmlFile({1e9, 2e9}, {1e-3, 1e-2}, {{{0.01, 0.02, 0.001}, {0.03, 0.04, 0.002}}, {{0.1, 0.2, 0.003}}},
                "points.xml");
    const std::string before = workingSetSnapshot();
    EXPECT_EQ(ferrolyn::recal_refl(slices.c_str()), err(107, slices.c_str()));
    EXPECT_EQ(FerrolynDLL_recal_abso_refl_buf(nullptr, points.c_str(), nullptr), err(107, points.c_str()));
    EXPECT_EQ(workingSetSnapshot(), before);
}

TEST_F(XmlRoad, WithoutSorrelbyTheResultIs108AndTheSetStays)
{
    configure(0, 0, 1);
    const std::string path = goodFile();
    // One triple for each of the sensor's two channels, so the absolute file is acceptable on its
    // own and the failure below can come from the XML file alone.
    std::vector<double> row = {1e9};
    for (int k = 0; k < 2; ++k)
        row.insert(row.end(), {1.0, 2.0, 0.0});
    const std::string abs = write("abs.mdf", absoluteFileText(id, 1e9, {row}));
    const std::string before = workingSetSnapshot();
    {
        // The library is gone for as long as this object lives. The block ends its life, and the
        // last call of the test depends on that.
        SorrelbyMissing missing;
        CapturedDebugOutput debug;
        EXPECT_EQ(ferrolyn::recal_refl(path.c_str()), err(108));
        EXPECT_EQ(debug.text(), "Sorrelby.dll not available.\n");
        EXPECT_EQ(readFile("logfile_recal_refl.txt"), "Sorrelby.dll not found\r\n");
        EXPECT_EQ(workingSetSnapshot(), before);
    }
    {
        SorrelbyMissing missing;
        CapturedDebugOutput debug;
        // The absolute file is read and logged before the XML file is reached, so its section
        // stands complete in the log, followed by the message. Its factors must still not be in
        // the set: nothing is assigned until both files have been read.
        EXPECT_EQ(FerrolynDLL_recal_abso_refl_buf(abs.c_str(), path.c_str(), nullptr), err(108));
        EXPECT_EQ(debug.text(), "Sorrelby.dll not available.\n");
        const std::string log = readFile("logfile_recal_abso_refl.txt");
        const std::string head = "Operation: Absolute/Reflection Recalibration\r\n"
                                 "********************************************\r\n\r\n"
                                 "Absolute Measurement Data File\r\n==============================\r\n\r\n{";
        EXPECT_EQ(log.rfind(head, 0), 0u) << log.substr(0, 300);
        const std::string tail = "\r\n}\r\n\r\nSorrelby.dll not found\r\n";
        // Without this check a short log would make the unsigned subtraction below wrap around,
        // and substr would throw.
        ASSERT_GE(log.size(), tail.size());
        EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
        EXPECT_EQ(log.find("Sensor Database"), std::string::npos);
        EXPECT_EQ(workingSetSnapshot(), before);
    }
    // A failure is not kept: with the library back the same call works.
    EXPECT_EQ(ferrolyn::recal_refl(path.c_str()), kOk);
}

TEST_F(XmlRoad, LibraryOfAnotherVersionOrWithoutTheTableIs108)
{
    const std::string path = goodFile();
    const std::string before = workingSetSnapshot();
    // Finding a library is not enough. One with another version and one without the entry point
    // table both count as no library, with the same error and message as a missing one.
    for (const char* library : {FERROLYN_TEST_SORRELBY_OTHER_VERSION, FERROLYN_TEST_LIBRARY_WITHOUT_TABLE}) {
        SCOPED_TRACE(library);
        SorrelbyMissing other(library);
        CapturedDebugOutput debug;
        EXPECT_EQ(ferrolyn::recal_refl(path.c_str()), err(108));
        EXPECT_EQ(debug.text(), "Sorrelby.dll not available.\n");
        EXPECT_EQ(workingSetSnapshot(), before);
    }
}

TEST_F(XmlRoad, Format2SetWithXmlFileIs213)
{
    const SensorId f2 = generate("CX-F2R2");
    const std::string path = dir() / "f2.xml";
    // The file carries the name and stock number of the format-2 sensor, so the identity fits and
    // error 213 is about the combination of set and file type.
    writeReflectionXml(path, XmlIdentity{f2.name, f2.stock}, {1e9}, {}, {{}});
    const std::string before = workingSetSnapshot();
    EXPECT_EQ(FerrolynDLL_recal_abso_refl_buf(nullptr, path.c_str(), nullptr), err(213));
    EXPECT_EQ(workingSetSnapshot(), before);
}

TEST_F(XmlRoad, ByteOrderMarkIsNotRetriedAsXml)
{
    const std::string text = "\xEF\xBB\xBF" + reflectionFileText(id, {{1e9, 0.3, -0.2, 0.001}});
    const std::string bom = write("bom.mdf", text);
    // Sorrelby is taken away as a probe: had the file been tried as XML, its "not available"
    // message would be in the debug output and the result would be 108. The empty output and error
    // 315 show that the three-byte mark ended the reading earlier.
    SorrelbyMissing missing;
    CapturedDebugOutput debug;
    EXPECT_EQ(ferrolyn::recal_refl(bom.c_str()), err(315, bom.c_str()));
    EXPECT_EQ(debug.text(), "");
}

TEST_F(XmlRoad, XmlIdentityIsChecked)
{
    const std::string path = dir() / "other.xml";
    XmlIdentity other = xmlId();
    // One differing field is enough for a refusal, even when the set's side is empty. With the
    // first switch of configure on, the identity check is skipped and the same file is accepted.
    other.serialInternal = "I-9";   // the set has none
    writeReflectionXml(path, other, {1e9}, {1e-3}, {{{0.1, 0.2, 0.3}}});
    EXPECT_EQ(ferrolyn::recal_refl(path.c_str()), err(102, path.c_str()));
    configure(1);
    EXPECT_EQ(ferrolyn::recal_refl(path.c_str()), kOk);
}

// ------------------------------------------------------------ failures

TEST_F(AbsoReflRecal, FailuresBeforeTheAssignmentLeaveTheSetByteIdentical)
{
    const SensorId c3 = generate("CX-C3");
    const std::string good = write("abs.mdf", absoluteFileText(c3, 1e9, {{1e9, 1, 2, 0, 1, 2, 0}}));
    // Holds the columns of one channel for a sensor with two, so reading the second channel runs
    // past the end of the row.
    const std::string narrow = write("narrow.mdf", absoluteFileText(c3, 1e9, {{1e9, 1, 2, 0}}));
    SensorId wrongSerial = c3;
    // Differs from the set's serial number in case alone, so the comparison must be
    // case-sensitive.
    wrongSerial.serial = "s-1";
    const std::string foreign = write("foreign.mdf", absoluteFileText(wrongSerial, 1e9, {{1e9, 1, 2, 0, 1, 2, 0}}));
    const std::string missing = (dir() / "missing.mdf").string();
    const std::string unparsable = write("bad.mdf", "[SENSOR-MEAS-DATA-FILE]\r\nCalDataType = ");

    // The call is stored as a function so that it runs after the set has been generated and
    // prepared. An empty prepare means the set is used as generated.
    struct Case {
        const char* name;
        std::function<FerrolynDLLError()> call;
        FerrolynDLLError expected;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"null absolute file", [] { return ferrolyn::recal_abso(nullptr); }, err(104), {}},
        {"null reflection file", [] { return ferrolyn::recal_refl(nullptr); }, err(104), {}},
        {"identity", [&] { return FerrolynDLL_recal_abso_refl_buf(foreign.c_str(), nullptr, nullptr); },
         err(102, foreign.c_str()), {}},
        {"sanitized", [&] { return FerrolynDLL_recal_abso_refl_buf(good.c_str(), nullptr, nullptr); }, err(215),
         [] { ws().SetPropertyValue("sanitized", "true"); }},
        {"cell outside the row", [&] { return FerrolynDLL_recal_abso_refl_buf(narrow.c_str(), nullptr, nullptr); },
         err(105), {}},
        {"missing file", [&] { return ferrolyn::recal_abso(missing.c_str()); }, err(1, missing.c_str()), {}},
        {"unparsable", [&] { return ferrolyn::recal_abso(unparsable.c_str()); }, err(301, unparsable.c_str()), {}},
        {"sensor not in the database", [&] { return ferrolyn::recal_abso(good.c_str()); }, err(503),
         [] { ws().SetSensorName("CX-UNKNOWN"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        generate("CX-C3");
        if (c.prepare)
            c.prepare();
        // Taken after prepare, so that the property or sensor name changed there belongs to the
        // state that must be kept.
        const std::string before = workingSetSnapshot();
        EXPECT_EQ(c.call(), c.expected);
        EXPECT_EQ(workingSetSnapshot(), before);
    }
}

TEST_F(AbsoReflRecal, FormatAndLayoutRefusals)
{
    // The Lua forms take format-3 data sets only.
    const SensorId f2 = generate("CX-F2R2");
    const std::string abs2 = write("abs2.mdf", absoluteFileText(f2, 1e9, {{1e9, 1, 2, 0}}));
    std::string before = workingSetSnapshot();
    EXPECT_EQ(ferrolyn::recal_abso(abs2.c_str()), err(205));
    // The file is an absolute one handed to the reflection form; the result is 303 with the file's
    // path, not the 205 that the absolute form gives for the same set.
    EXPECT_EQ(ferrolyn::recal_refl(abs2.c_str()), err(303, abs2.c_str()));
    EXPECT_EQ(workingSetSnapshot(), before);

    // Pseudochannels without paths: nothing to divide the channels by.
    const SensorId nopath = generate("CX-NOPATH");
    // The row has a frequency and no value columns, since a sensor without paths offers nothing to
    // write them for.
    const std::string abs = write("abs.mdf", absoluteFileText(nopath, 1e9, {{1e9}}));
    before = workingSetSnapshot();
    EXPECT_EQ(FerrolynDLL_recal_abso_refl_buf(abs.c_str(), nullptr, nullptr), err(504));
    EXPECT_EQ(workingSetSnapshot(), before);
}

// The property is compared with case: "true" gives error 215 in the failure table above, while
// "TRUE" does not stop the call.
TEST_F(AbsoReflRecal, SanitizedOnlyWhenExactlyTrue)
{
    const SensorId id = generate("CX-C3");
    ws().SetPropertyValue("sanitized", "TRUE");
    const std::string abs = write("abs.mdf", absoluteFileText(id, 1e9, {{1e9, 1, 2, 0, 1, 2, 0}}));
    EXPECT_EQ(FerrolynDLL_recal_abso_refl_buf(abs.c_str(), nullptr, nullptr), kOk);
}

// Without files there is nothing to recalibrate, and this counts as success. The call can so be
// used to write a report of the set as it stands.
TEST_F(AbsoReflRecal, BothFilesNullStillWritesTheReport)
{
    generate("CX-C3");
    const std::string before = workingSetSnapshot();
    const std::string report = (dir() / "report.txt").string();
    ASSERT_EQ(FerrolynDLL_recal_abso_refl_buf(nullptr, nullptr, report.c_str()), kOk);
    EXPECT_EQ(workingSetSnapshot(), before);
    EXPECT_EQ(readFile(report).rfind("CalibrationFactors =\r\n", 0), 0u);
}

TEST_F(AbsoReflRecal, ReportFailureComesAfterTheAssignment)
{
    const SensorId id = generate("CX-C3");
    const std::string abs = write("abs.mdf", absoluteFileText(id, 2e9, {{1e9, 1, 2, 0, 1, 2, 0}}));
    // The directory "no" does not exist, so the report cannot be opened.
    const std::string report = (dir() / "no" / "report.txt").string();
    EXPECT_EQ(FerrolynDLL_recal_abso_refl_buf(abs.c_str(), nullptr, report.c_str()), err(2, report.c_str()));
    // The set already carries the new factor, 1 * 1 / 2 = 0.5, and the new f_ref. Callers must not
    // take error 2 for the report to mean that the set is unchanged.
    EXPECT_EQ(ws().GetAbsoCF(0, 0, 0).first, 0.5);
    EXPECT_EQ(ws().GetMiscNum().f_ref, 2e9f);
}

// Each Lua form writes a log of its own, and the absolute one opens with an "Operation" line that
// the reflection one does not have. The log name of the combined call must not appear, even though
// both kinds have been recalibrated.
TEST_F(AbsoReflRecal, LogsOfTheLuaForms)
{
    configure(0, 0, 1);
    const SensorId id = generate("CX-C3");
    const std::string abs = write("abs.mdf", absoluteFileText(id, 1e9, {{1e9, 1, 2, 0, 1, 2, 0}}));
    const std::string refl = write("refl.mdf", reflectionFileText(id, {{1e9, 0.3, -0.2, 0.001}}));
    ASSERT_EQ(ferrolyn::recal_abso(abs.c_str()), kOk);
    ASSERT_EQ(ferrolyn::recal_refl(refl.c_str()), kOk);

    const std::string absLog = readFile("logfile_recal_abso.txt");
    EXPECT_EQ(absLog.rfind("Operation: Absolute Recalibration\r\n*********************************\r\n\r\n"
                           "Absolute Measurement Data File\r\n==============================\r\n\r\n{\r\n",
                           0),
              0u);
    EXPECT_NE(absLog.find("\r\nCalibration Data Set After Absolute Recalibration\r\n"
                          "=================================================\r\n\r\n"),
              std::string::npos);
    const std::string reflLog = readFile("logfile_recal_refl.txt");
    EXPECT_EQ(reflLog.rfind("Reflection Measurement Data File\r\n================================\r\n\r\n{\r\n", 0),
              0u);
    EXPECT_NE(reflLog.find("Calibration Data Set After Reflection Recalibration\r\n"
                           "===================================================\r\n\r\n"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("logfile_recal_abso_refl.txt"));
}

} // namespace
