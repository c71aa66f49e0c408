// Precalibration on frequency-temperature-level files written with
// Sorrelby from a synthetic sensor response whose temperature factors are
// known: the factors, drift correction and NaN point temperatures, the
// reference frequency, extrapolation, the full-scale repeat, monotonicity
// warnings, the generated LIN_RESPONSE file, and the failures.
#include "calibration_test_support.h"

#include "lin_file.h"
#include "precalibrate.h"
#include "measdatafile.h"

#include <tavendra/ctavendra.h>

#include <clocale>
#include <cmath>
#include <locale>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

using namespace ferrolyn_test;

namespace {

using Point = FreqTempLevelFile::Point;

constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A sensor whose level at power P and temperature T is
//   s_f * s_c * (P + gamma * P^2) * (1 + alpha * (T - tref)),
// measured at the step temperatures (plus an offset of the point
// temperature, which the drift correction must take back out).
struct Response {
    // freqScale runs parallel to freqs and channelScale has one entry for each channel. A test
    // that replaces one list must keep its partner the same length, since level() indexes them
    // without a check.
    std::vector<double> freqs = {1e9, 2e9, 3e9};
    std::vector<double> freqScale = {1.0, 1.1, 0.9};
    std::vector<double> channelScale = {1.0};
    std::vector<double> stepTemps = {263, 278, 293, 308, 323, 338};
    std::vector<double> powers = {1e-5, 1e-4, 1e-3, 1e-2, 0.05, 0.1};
    double alpha = -2e-3;
    double gamma = 0.05;
    double tref = 293.0;
    double pointTempOffset = 0.0;   // NaN: the points carry no temperature
    double unc = 1e-3;

    // With the default values, P = 0.1 at 1 GHz and 293 K gives 0.1 + 0.05 * 0.01 = 0.1005. At 263
    // K the last bracket is 1.06, so the level is 0.10653.
    double level(int32_t f, int32_t c, double p, double temp) const
    {
        return freqScale[static_cast<std::size_t>(f)] * channelScale[static_cast<std::size_t>(c)]
             * (p + gamma * p * p) * (1.0 + alpha * (temp - tref));
    }

    FreqTempLevelFile file(const SensorId& id, std::vector<double> calTemps, std::vector<double> calLevels,
                           double refFreq) const
    {
        // The slice and channel counts are taken from the response, the calibration grid from the
        // arguments. A test can change single members of the result afterwards to make the file
        // inconsistent.
        FreqTempLevelFile f(XmlIdentity{id.name, id.stock});
        f.refFreq = refFreq;
        f.refTemp = tref;
        f.calFreqs = freqs;
        f.calTemps = std::move(calTemps);
        f.calLevels = std::move(calLevels);
        f.freqSlices = static_cast<int32_t>(freqs.size());
        f.tempSlices = static_cast<int32_t>(stepTemps.size());
        // The copies also let the result outlive a temporary response, as in Response().file(...).
        f.channels = static_cast<int32_t>(channelScale.size());
        // The file keeps its own copy of the response.
        f.sliceTemp = [r = *this](int32_t, int32_t t, int32_t) { return r.stepTemps[static_cast<std::size_t>(t)]; };
        f.points = [r = *this](int32_t j, int32_t t, int32_t c) {
            const double sliceTemp = r.stepTemps[static_cast<std::size_t>(t)];
            const double pointTemp = sliceTemp + r.pointTempOffset;
            // With an offset of 1.5 the points of the 263 K step say 264.5 K and their levels
            // belong to 264.5 K. With NaN the sum is NaN too, so the level is calculated at the
            // step itself and only the written temperature is missing.
            const double measuredAt = std::isnan(r.pointTempOffset) ? sliceTemp : pointTemp;
            std::vector<Point> points;
            for (double p : r.powers)
                points.push_back(Point{p, r.level(j, c, p, measuredAt), r.unc, pointTemp});
            return points;
        };
        return f;
    }
};

class Precalibrate : public CalibrationTest {
protected:
    // The default name is shared, so a later write replaces the earlier file. A test that needs a
    // file again later has to give it a name of its own.
    std::string write(const FreqTempLevelFile& f, const char* name = "ftl.xml")
    {
        const std::string path = (dir() / name).string();
        f.write(path);
        return path;
    }

    static std::string warnings()
    {
        // The first call asks only for the size, which includes the closing zero. The second fills
        // the buffer, and the zero is then cut off. An empty text therefore needs a size of 1, and
        // a size of 0 would make the resize below overflow.
        const int32_t n = FerrolynDLL_warning_messages(0, nullptr);
        std::string text(static_cast<std::size_t>(n), '\0');
        FerrolynDLL_warning_messages(static_cast<uint32_t>(n), &text[0]);
        text.resize(static_cast<std::size_t>(n - 1));
        return text;
    }

    // Factor (j, k, c, v) against the one the response defines.
    static void expectFactors(const Response& r, int32_t reference, const std::vector<double>& temps, int32_t levels,
                              double tolerance)
    {
        // Only channel 0 is compared. The expected factor divides the reference response by the
        // response at j and k. For reference 1, frequency 0 and 268 K that is 1.1 / 1.0 / 1.05 =
        // 1.0476. The level v does not enter, because the gamma term is the same in both responses
        // and cancels.
        for (int32_t j = 0; j < static_cast<int32_t>(r.freqs.size()); ++j)
            for (int32_t k = 0; k < static_cast<int32_t>(temps.size()); ++k)
                for (int32_t v = 0; v < levels; ++v) {
                    const double expected = r.freqScale[static_cast<std::size_t>(reference)]
                                          / r.freqScale[static_cast<std::size_t>(j)]
                                          / (1.0 + r.alpha * (temps[static_cast<std::size_t>(k)] - r.tref));
                    const CTavendra::ValuePair& factor = ws().GetTempCF(j, k, 0, v);
                    // The tolerance is relative to the expected factor, while the uncertainty
                    // below is compared with a fixed bound.
                    EXPECT_NEAR(factor.first, expected, tolerance * expected) << j << "/" << k << "/" << v;
                    EXPECT_NEAR(factor.second, r.unc, 1e-15) << j << "/" << k << "/" << v;
                }
    }
};

// The temperatures lie inside the steps of 263 to 338 K, and only 293 K is itself a step. The
// factors at the others therefore have to be interpolated.
const std::vector<double> kCalTemps = {268.0, 293.0, 318.0, 333.0};
// The levels lie inside the range that the default response reaches at each step, so no
// extrapolation is involved.
const std::vector<double> kCalLevels = {2e-5, 3e-3, 0.04};

TEST_F(Precalibrate, FactorsOfASyntheticResponse)
{
    const SensorId id = generate("CX-PRE");
    // The four numbers after the 7 are placeholders that differ from the file's values. Afterwards
    // the reference temperature and frequency must come from the file, while the dither value and
    // the upper power limit must still be these.
    ws().SetMiscNum(MiscNum{7, 1.0f, 2.0f, 1e-9f, 0.2f});
    Response r;
    const std::string path = write(r.file(id, kCalTemps, kCalLevels, 2e9));

    ASSERT_EQ(FerrolynDLL_precalibrate_buf(path.c_str(), nullptr), kOk);

    // The three counts are fatal checks because the loops below index the set by them.
    ASSERT_EQ(ws().GetTempFreqNumber(), 3);
    ASSERT_EQ(ws().GetTempTempNumber(), 4);
    ASSERT_EQ(ws().GetTempLevelNumber(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ws().GetTempFreq(i), r.freqs[static_cast<std::size_t>(i)]);
        EXPECT_EQ(ws().GetTempLevel(i), kCalLevels[static_cast<std::size_t>(i)]);
    }
    for (int32_t k = 0; k < 4; ++k)
        EXPECT_EQ(ws().GetTempTemp(k), kCalTemps[static_cast<std::size_t>(k)]);
    // The reference frequency 2 GHz is calibration frequency 1.
    expectFactors(r, 1, kCalTemps, 3, 1e-6);
    const MiscNum m = ws().GetMiscNum();
    EXPECT_EQ(m.t_ref, 293.0f);
    EXPECT_EQ(m.f_ref, 2e9f);
    EXPECT_EQ(m.a_dither, 7);
    EXPECT_EQ(m.p_max, 0.2f);
    EXPECT_EQ(calibrationInfo(ferrolyn_kinds::kTemp), "2026-03-04|XML Lab|XML Eng");
    EXPECT_EQ(warnings(), "");
}

TEST_F(Precalibrate, DriftCorrectionAndNaNPointTemperatures)
{
    const SensorId id = generate("CX-PRE");
    // Points measured 1.5 K above their step: corrected back. Points
    // without a temperature are taken as they stand.
    for (double offset : {1.5, -0.75, kNotANumber}) {
        // The same factors are expected for an offset in either direction and for points without a
        // temperature, so expectFactors needs no knowledge of the offset.
        SCOPED_TRACE(offset);
        Response r;
        r.pointTempOffset = offset;
        const std::string path = write(r.file(id, kCalTemps, kCalLevels, 1e9));
        ASSERT_EQ(FerrolynDLL_precalibrate_buf(path.c_str(), nullptr), kOk);
        expectFactors(r, 0, kCalTemps, 3, 1e-6);
    }
    // Without the correction the offset shows in the factors.
    Response r;
    r.pointTempOffset = 1.5;
    FreqTempLevelFile f = r.file(id, kCalTemps, kCalLevels, 1e9);
    // The copy keeps the generator that measures 1.5 K too warm. The wrapper then erases the point
    // temperatures, so the levels stay shifted and nothing tells the precalibration about it.
    const auto measured = f.points;
    f.points = [measured](int32_t j, int32_t t, int32_t c) {
        std::vector<Point> points = measured(j, t, c);
        for (Point& p : points)
            p.temp = kNotANumber;
        return points;
    };
    ASSERT_EQ(FerrolynDLL_precalibrate_buf(write(f).c_str(), nullptr), kOk);
    const double uncorrected = ws().GetTempCF(0, 0, 0, 0).first;
    // Undisturbed, the factor at 268 K is 1 / 1.05 = 0.9524. A shift of 1.5 K moves the bracket to
    // about 1.047 and the factor to about 0.9551, so the difference of nearly 0.003 is far above
    // the bound.
    EXPECT_GT(std::fabs(uncorrected - 1.0 / (1.0 + r.alpha * (268.0 - 293.0))), 1e-4);
}

TEST(ReferenceFrequency, FirstWithinTenDoublesBelowOrAnyAbove)
{
    const std::vector<double> freqs = {1e9, 2e9, 3e9};
    double fiveAbove = 1e9;
    double elevenAbove = 1e9;
    // nextafter moves to the next representable double. After five steps the value is saved in
    // fiveAbove, and after eleven the other one is just past the permitted distance of ten.
    for (int i = 0; i < 11; ++i) {
        elevenAbove = std::nextafter(elevenAbove, kInfinity);
        if (i < 5)
            fiveAbove = elevenAbove;
    }
    const double tenBelow2 = [] {
        double f = 2e9;
        for (int i = 0; i < 10; ++i)
            f = std::nextafter(f, 0.0);
        return f;
    }();
    struct Case {
        double fref;
        int32_t index;
    };
    // The first frequency wins that is above the wanted one or no more than ten doubles below it.
    // Five steps above 1 GHz still select index 0, eleven steps move on to index 1, and a value
    // below the whole list selects index 0.
    const Case cases[] = {{1e9, 0},   {fiveAbove, 0}, {elevenAbove, 1}, {1.5e9, 1},
                          {0.5e9, 0}, {3e9, 2},       {tenBelow2, 1},   {-1e300, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ferrolyn::reference_frequency_index(freqs, c.fref, "f.xml"), c.index) << c.fref;
    // 3e9 + 1e3 lies too far above the last frequency. Minus infinity is refused although each
    // frequency is above it, so a wanted value that is not finite is an error in itself.
    for (double fref : {3e9 + 1e3, kInfinity, -kInfinity, kNotANumber})
        EXPECT_EQ(thrownError([&] { ferrolyn::reference_frequency_index(freqs, fref, "f.xml"); }), "107:f.xml")
            << fref;
    // The first entry matches exactly, and the call still fails. The list is therefore checked as
    // a whole before a match is accepted.
    for (double bad : {kInfinity, kNotANumber})
        EXPECT_EQ(thrownError([&] { ferrolyn::reference_frequency_index({1e9, bad}, 1e9, "f.xml"); }), "107:f.xml");
    EXPECT_EQ(thrownError([&] { ferrolyn::reference_frequency_index({}, 1e9, "f.xml"); }), "107:f.xml");
}

TEST_F(Precalibrate, ReferenceFrequencyChoice)
{
    const SensorId id = generate("CX-PRE");
    const Response r;
    struct Case {
        double fref;
        int32_t reference;
    };
    // Between two calibration frequencies the higher one serves.
    const Case cases[] = {{1e9, 0}, {1.5e9, 1}, {0.5e9, 0}, {3e9, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fref);
        // At 293 K, the reference temperature, the temperature term is 1. What remains is the
        // ratio of the two frequency scales: for 1.5e9 the reference is index 1, and frequency 0
        // gives 1.1 / 1.0.
        const std::string path = write(r.file(id, {293.0}, {3e-3}, c.fref));
        ASSERT_EQ(FerrolynDLL_precalibrate_buf(path.c_str(), nullptr), kOk);
        for (int32_t j = 0; j < 3; ++j)
            EXPECT_NEAR(ws().GetTempCF(j, 0, 0, 0).first,
                        r.freqScale[static_cast<std::size_t>(c.reference)] / r.freqScale[static_cast<std::size_t>(j)],
                        1e-6);
    }
    // None above or near: 107 with the file, before anything changes.
    const std::string before = workingSetSnapshot();
    // 3.5 GHz lies above the last calibration frequency and not within rounding of it.
    const std::string path = write(r.file(id, {293.0}, {3e-3}, 3.5e9));
    EXPECT_EQ(FerrolynDLL_precalibrate_buf(path.c_str(), nullptr), err(107, path.c_str()));
    EXPECT_EQ(workingSetSnapshot(), before);
}

TEST_F(Precalibrate, LevelsAboveAStepAreExtrapolatedAlongItsLastPoints)
{
    const SensorId id = generate("CX-PRE");
    Response r;
    r.freqs = {1e9};
    r.freqScale = {1.0};
    // Without the quadratic term, with a scale of 1 and at the reference temperature, the level
    // equals the power. The expected result can then be worked out by hand.
    r.gamma = 0.0;
    r.powers = {0.01, 0.02, 0.04, 0.08};
    // Points without a temperature keep the drift correction from altering the levels that the
    // calculation below starts from.
    r.pointTempOffset = kNotANumber;
    FreqTempLevelFile f = r.file(id, {338.0}, {0.0738}, 1e9);
    // The hottest step's last level is 1 % high: a spline through the step
    // would bend there, the line through the last two points does not.
    const auto straight = f.points;
    f.points = [straight](int32_t j, int32_t t, int32_t c) {
        std::vector<Point> points = straight(j, t, c);
        // Step 5 is the last of the six, 338 K, which is also the only calibration temperature.
        if (t == 5)
            points.back().level *= 1.01;
        return points;
    };
    ASSERT_EQ(FerrolynDLL_precalibrate_buf(write(f).c_str(), nullptr), kOk);

    // At 338 K the levels are 0.91 P. Reference curve: level = power.
    const double uLast = 0.91 * 0.08 * 1.01;
    const double uPrev = 0.91 * 0.04;
    // The last two levels are 0.0364 and 0.073528, and the calibration level 0.0738 lies just
    // above them. The line gives p of about 0.080293, and divided by the level the factor is about
    // 1.0880. The narrow tolerance excludes a curve that bends.
    const double p = 0.08 + (0.08 - 0.04) / (uLast - uPrev) * (0.0738 - uLast);
    EXPECT_NEAR(ws().GetTempCF(0, 0, 0, 0).first, p / 0.0738, 1e-12);
    EXPECT_EQ(ws().GetTempCF(0, 0, 0, 0).second, r.unc);
}

TEST_F(Precalibrate, FullScaleRepeatsTheLowerLevelAndFailsAtTheFirst)
{
    const SensorId id = generate("CX-PRE");   // full scale 1 W
    Response r;
    r.freqs = {1e9};
    r.freqScale = {1.0};
    r.gamma = 0.0;
    r.powers = {0.25, 0.5, 1.0, 2.0, 4.0};
    // A level of 3.0 needs about 3 W, above the full scale, so it takes over the pair of the 0.5
    // level below it. The points themselves reach 4 W, which means that the limit and not a lack
    // of data causes the repeat.
    ASSERT_EQ(FerrolynDLL_precalibrate_buf(write(r.file(id, {293.0, 318.0}, {0.5, 3.0}, 1e9)).c_str(), nullptr),
              kOk);
    for (int32_t k = 0; k < 2; ++k)
        EXPECT_EQ(ws().GetTempCF(0, k, 0, 1), ws().GetTempCF(0, k, 0, 0)) << k;
    // 318 K is 25 K above the reference, so the factor is 1 / 0.95 = 1.0526.
    EXPECT_NEAR(ws().GetTempCF(0, 1, 0, 0).first, 1.0 / (1.0 + r.alpha * 25.0), 1e-6);

    // With the order reversed the level beyond full scale comes first. There is no earlier factor
    // to repeat, and the result is 602.
    EXPECT_EQ(FerrolynDLL_precalibrate_buf(write(r.file(id, {293.0}, {3.0, 0.5}, 1e9)).c_str(), nullptr), err(602));
}

TEST_F(Precalibrate, MonotonicityWarnings)
{
    const SensorId id = generate("CX-PRE");
    Response r;
    r.freqs = {1.5e9};
    r.freqScale = {1.0};
    r.alpha = 2e-3;   // the power at a level falls as it warms
    // The second level lies above every measured level: its powers lie
    // above the median of the last powers and are not checked.
    const std::string path = write(r.file(id, {283.0, 293.0, 303.0}, {1e-3, 0.2}, 1.5e9));
    ASSERT_EQ(FerrolynDLL_precalibrate_buf(path.c_str(), nullptr), kOk);
    // Each temperature is compared with the one before it. 283 K has no predecessor, so three
    // temperatures with falling powers give two lines, for 293 K and 303 K.
    EXPECT_EQ(warnings(), "Monotonicity Violation: f = 1.5 GHz, channel = 0, U = 0.001 V, T = 293 K\n"
                          "Monotonicity Violation: f = 1.5 GHz, channel = 0, U = 0.001 V, T = 303 K\n");
    // Each precalibration starts with an empty warning text.
    r.alpha = -2e-3;
    // With the sign turned round the powers rise with the temperature, so any text found now could
    // only be left over from the run before.
    ASSERT_EQ(FerrolynDLL_precalibrate_buf(write(r.file(id, {283.0, 293.0}, {1e-3}, 1.5e9)).c_str(), nullptr), kOk);
    EXPECT_EQ(warnings(), "");
}

TEST_F(Precalibrate, WithoutTemperatureCalibration)
{
    const SensorId id = generate("CX-NOTEMP");
    // One point in each dimension makes it visible that the call empties the calibration. With
    // nothing there beforehand, the zero counts below would prove little.
    ws().SetTempCalPointNumber(1, 1, 1);
    const MiscNum before = ws().GetMiscNum();
    const std::string lin = (dir() / "lin.mdf").string();
    ASSERT_EQ(FerrolynDLL_precalibrate_buf(write(Response().file(id, kCalTemps, kCalLevels, 1e9)).c_str(), lin.c_str()),
              kOk);
    EXPECT_EQ(ws().GetTempFreqNumber(), 0);
    EXPECT_EQ(ws().GetTempTempNumber(), 0);
    EXPECT_EQ(ws().GetTempLevelNumber(), 0);
    EXPECT_EQ(calibrationInfo(ferrolyn_kinds::kTemp), "not applicable|not applicable|not applicable");
    EXPECT_EQ(ws().GetMiscNum().f_ref, before.f_ref);
    // The LIN path is accepted, but no file is written when the sensor has no temperature
    // calibration.
    EXPECT_FALSE(std::filesystem::exists(lin));
}

TEST_F(Precalibrate, FailuresOfTheFileAndTheLayout)
{
    const SensorId id = generate("CX-PRE");
    // The snapshot covers the failures down to its comparison below. The cases after that
    // comparison are checked for their error codes only.
    const std::string before = workingSetSnapshot();
    Response three;
    // Three steps are one too few. Three points in a cell, further down, lead to the same error
    // 701.
    three.stepTemps = {283.0, 293.0, 303.0};
    const std::string threeSteps = write(three.file(id, kCalTemps, kCalLevels, 1e9), "three.xml");
    EXPECT_EQ(FerrolynDLL_precalibrate_buf(threeSteps.c_str(), nullptr), err(701, threeSteps.c_str()));

    FreqTempLevelFile counts = Response().file(id, kCalTemps, kCalLevels, 1e9);
    // The file now claims 2 frequency slices but lists 3 calibration frequencies, a contradiction
    // reported as 107.
    counts.freqSlices = 2;
    const std::string slices = write(counts, "slices.xml");
    EXPECT_EQ(FerrolynDLL_precalibrate_buf(slices.c_str(), nullptr), err(107, slices.c_str()));

    XmlIdentity foreign(id.name, id.stock);
    foreign.serial = "S-9";
    FreqTempLevelFile other = Response().file(id, kCalTemps, kCalLevels, 1e9);
    other.id = foreign;
    // This file has its own name because the last check of the test uses it again, after ftl.xml
    // has been overwritten several times.
    const std::string otherPath = write(other, "other.xml");
    EXPECT_EQ(FerrolynDLL_precalibrate_buf(otherPath.c_str(), nullptr), err(102, otherPath.c_str()));

    const std::string missing = (dir() / "missing.xml").string();
    EXPECT_EQ(FerrolynDLL_precalibrate_buf(missing.c_str(), nullptr), err(1, missing.c_str()));
    const std::string text = writeTestFile("text.xml", "no XML");
    EXPECT_EQ(FerrolynDLL_precalibrate_buf(text.c_str(), nullptr), err(107));
    EXPECT_EQ(FerrolynDLL_precalibrate_buf(nullptr, nullptr), err(104));
    EXPECT_EQ(workingSetSnapshot(), before);

    // An empty cell, and a cell with three points.
    FreqTempLevelFile empty = Response().file(id, kCalTemps, kCalLevels, 1e9);
    // The copy is taken before the member is replaced, since the lambda would otherwise have
    // nothing to call. The later files reuse it because they come from the same default response.
    const auto full = empty.points;
    empty.points = [full](int32_t j, int32_t t, int32_t c) {
        // A single empty cell, at the third frequency and the second step, is enough for the
        // failure.
        return j == 2 && t == 1 ? std::vector<Point>() : full(j, t, c);
    };
    EXPECT_EQ(FerrolynDLL_precalibrate_buf(write(empty).c_str(), nullptr), err(603));
    FreqTempLevelFile few = Response().file(id, kCalTemps, kCalLevels, 1e9);
    few.points = [full](int32_t j, int32_t t, int32_t c) {
        std::vector<Point> points = full(j, t, c);
        // Each cell keeps its first three points, so no cell has enough.
        points.resize(3);
        return points;
    };
    const std::string fewPath = write(few, "few.xml");
    EXPECT_EQ(FerrolynDLL_precalibrate_buf(fewPath.c_str(), nullptr), err(701, fewPath.c_str()));

    // Two points of one step at the same level: that step's power over
    // level has no value, and the inversion of the reference curve cannot
    // converge on it.
    FreqTempLevelFile flat = Response().file(id, kCalTemps, kCalLevels, 1e9);
    flat.points = [full](int32_t j, int32_t t, int32_t c) {
        std::vector<Point> points = full(j, t, c);
        if (t == 4)
            points[3].level = points[2].level;
        return points;
    };
    EXPECT_EQ(FerrolynDLL_precalibrate_buf(write(flat).c_str(), nullptr), err(702));

    // A calibration level of 0 has no factor.
    EXPECT_EQ(FerrolynDLL_precalibrate_buf(write(Response().file(id, kCalTemps, {0.0}, 1e9)).c_str(), nullptr),
              err(601));

    configure(1);
    // The file with the foreign serial number failed with 102 above and is accepted once the
    // identity check is suppressed.
    EXPECT_EQ(FerrolynDLL_precalibrate_buf(otherPath.c_str(), nullptr), kOk);
}

TEST_F(Precalibrate, RecordWithoutPathsIs504BeforeAnyChange)
{
    const SensorId id = generate("CX-NOPATH");
    Response r;
    // Two channels are given so that the file has more than one channel to assign to a path. The
    // record has none, and the set must stay as it was.
    r.channelScale = {1.0, 1.0};
    const std::string before = workingSetSnapshot();
    EXPECT_EQ(FerrolynDLL_precalibrate_buf(write(r.file(id, kCalTemps, kCalLevels, 1e9)).c_str(), nullptr), err(504));
    EXPECT_EQ(workingSetSnapshot(), before);
}

TEST_F(Precalibrate, WithoutSorrelby)
{
    configure(0, 0, 1);
    const SensorId id = generate("CX-PRE");
    const std::string path = write(Response().file(id, kCalTemps, kCalLevels, 1e9));
    const std::string before = workingSetSnapshot();
    // The library is hidden only after the measurement file has been written, because writing
    // needs it too. The debug output is captured from here to the end of the test.
    SorrelbyMissing missing;
    CapturedDebugOutput debug;
    EXPECT_EQ(FerrolynDLL_precalibrate_buf(path.c_str(), nullptr), err(108));
    EXPECT_EQ(debug.text(), "Sorrelby.dll not available.\n");
    EXPECT_EQ(readFile("logfile_precalibrate.txt"), "Sorrelby.dll not found\r\n");
    EXPECT_EQ(workingSetSnapshot(), before);
}

TEST_F(Precalibrate, LogOfTheFileSummary)
{
    configure(0, 0, 1);
    const SensorId id = generate("CX-PRE");
    ASSERT_EQ(FerrolynDLL_precalibrate_buf(write(Response().file(id, kCalTemps, kCalLevels, 2e9)).c_str(), nullptr),
              kOk);
    const std::string log = readFile("logfile_precalibrate.txt");
    // The summary has to match from the first character of the log up to the heading of the sensor
    // database. What follows the heading is not compared, apart from the title of the section that
    // shows the set afterwards.
    const std::string summary = "Operation: Frequency-Temperature-Level Precalibration\r\n"
                                "*****************************************************\r\n\r\n"
                                "Frequency-Temperature-Level Measurement Data File\r\n"
                                "=================================================\r\n\r\n"
                                "Sensor Name:          CX-PRE\r\n"
                                "Stock Number:         1100.0021.02\r\n"
                                "Serial Number:        S-1\r\n"
                                "Serial Number (Int.): \r\n\r\n"
                                "Calibration Date:     2026-03-04\r\n"
                                "Calibration Lab:      XML Lab\r\n"
                                "Calibration Engineer: XML Eng\r\n\r\n"
                                "Temperature: 23 C\r\n"
                                "Humidity:    40 %\r\n\r\n"
                                "Frequency Slice Count:    3\r\n"
                                "Temperature Slice Count:  6\r\n"
                                "Channel Count:            1\r\n"
                                "Reference Temperature:    293 K\r\n"
                                "Reference Frequency:      2e+09 Hz\r\n"
                                "Calibration Frequencies:  3\r\n"
                                "Calibration Temperatures: 4\r\n"
                                "Calibration Levels:       3\r\n\r\n"
                                "Sensor Database\r\n===============\r\n\r\n";
    EXPECT_EQ(log.substr(0, summary.size()), summary);
    EXPECT_NE(log.find("\r\nCalibration Data Set After Precalibration\r\n"
                       "=========================================\r\n\r\n"),
              std::string::npos);
}

// ------------------------------------------------------------ LIN file

class LinResponseFile : public Precalibrate {
protected:
    // Two paths of two pseudochannels; the channels of path 1 respond 1.2
    // times as strongly, every channel a little differently.
    FreqTempLevelFile twoPathFile(const SensorId& id) const
    {
        Response r;
        r.freqs = {1e9, 2e9};
        r.freqScale = {1.0, 1.05};
        r.channelScale = {1.0, 1.01, 1.2, 1.21};
        r.powers = {1e-4, 1e-3, 1e-2, 0.1, 0.5};
        r.stepTemps = {273.0, 283.0, 293.0, 303.0, 313.0};
        // The response is also kept in the fixture, so a test can calculate its expected values
        // from the same numbers that made the file.
        response = r;
        return response.file(id, {283.0, 303.0}, {1e-3, 0.1}, 1e9);
    }

    // It is mutable because twoPathFile is const. Until that has been called it holds the default
    // response, so its powers must be read only afterwards.
    mutable Response response;
};

TEST_F(LinResponseFile, GoldenFileOfATwoPathPseudochannelSensor)
{
    const SensorId id = generate("CX-PREPS");
    const std::string lin = (dir() / "lin.mdf").string();
    ASSERT_EQ(FerrolynDLL_precalibrate_buf(write(twoPathFile(id)).c_str(), lin.c_str()), kOk);
    EXPECT_EQ(readFile(lin), readFile(dataPath("precal_lin_golden.mdf")));

    // It is a linearity measurement data file: the reference curves of path
    // 0 (channel 0) and path 1 (channel 2), the first point left out.
    const CLinMeasDataFile file(lin.c_str());
    const mdf_data_t& d = file.GetData();
    // Five powers without the first leave 4 points. Each point has one triple for each of the two
    // paths, which makes 6 values.
    EXPECT_EQ(d.data_points.value_or(0), 4u);
    EXPECT_EQ(d.values_per_point.value_or(0), 6u);
    EXPECT_TRUE(d.raw_mode.value_or(false));
    EXPECT_EQ(d.device_list, (std::vector<std::string>{"generator", "power meter"}));
    EXPECT_EQ(d.calibration_lab, "XML Lab");
    for (int32_t q = 0; q < 4; ++q) {
        // The index is shifted by one because of the omitted first point: row 0 belongs to 1e-3
        // and row 3 to 0.5.
        const double p = response.powers[static_cast<std::size_t>(q + 1)];
        const double q0 = p + response.gamma * p * p;
        EXPECT_NEAR(file.GetValue(q, 0), p, 1e-5 * p) << q;
        EXPECT_NEAR(file.GetValue(q, 1), q0, 1e-5 * q0) << q;
        EXPECT_NEAR(file.GetValue(q, 3), p, 1e-5 * p) << q;
        // Column 4 is the level of path 1. For 0.5 W the level of path 0 is 0.5 + 0.05 * 0.25 =
        // 0.5125, and 1.2 times that is 0.615. The frequency scale and the temperature term are
        // both 1 on the reference curve.
        EXPECT_NEAR(file.GetValue(q, 4), 1.2 * q0, 1.2e-5 * q0) << q;
    }
}

TEST_F(LinResponseFile, DecimalPointsUnderADecimalCommaLocale)
{
    const std::string name = decimalCommaLocale();
    ASSERT_FALSE(name.empty()) << "no decimal-comma locale installed (Debian package locales-all)";
    // Setting a named global locale changes the C locale as well, so both the stream and the
    // printf families would write decimal commas. The measurement file is also written under this
    // locale.
    const std::locale previous = std::locale::global(std::locale(name.c_str()));
    const SensorId id = generate("CX-PREPS");
    const std::string lin = (dir() / "lin.mdf").string();
    const std::string ftl = write(twoPathFile(id));
    const FerrolynDLLError e = FerrolynDLL_precalibrate_buf(ftl.c_str(), lin.c_str());
    // The name is read after the call to show that the library leaves the global locale as it
    // found it.
    const std::string during = std::locale().name();
    // The locale is restored before the first fatal check. A failed ASSERT returns at once and
    // would otherwise leave the decimal comma to the tests that follow.
    std::locale::global(previous);
    std::setlocale(LC_ALL, "C");
    ASSERT_EQ(e, kOk);
    EXPECT_EQ(during, name);
    // The same golden file as under the usual locale, so the output may not depend on the locale
    // at all.
    EXPECT_EQ(readFile(lin), readFile(dataPath("precal_lin_golden.mdf")));
}

TEST_F(LinResponseFile, TextsWithQuotesAndMissingUnitsAreRefusedBeforeAnyChange)
{
    const SensorId id = generate("CX-PREPS");
    const std::string lin = (dir() / "lin.mdf").string();
    // An existing file makes it visible that the refusal comes before the output is opened, since
    // opening it for writing would already empty it.
    writeFile(lin, "old");
    const std::string before = workingSetSnapshot();
    for (const char* where : {"lab", "device"}) {
        FreqTempLevelFile f = twoPathFile(id);
        if (std::string(where) == "lab")
            f.id.lab = "Lab \"North\"";
        else
            f.id.devices.push_back("probe \"7\"");
        const std::string path = write(f);
        EXPECT_EQ(FerrolynDLL_precalibrate_buf(path.c_str(), lin.c_str()), err(107, lin.c_str())) << where;
        EXPECT_EQ(workingSetSnapshot(), before);
        EXPECT_EQ(readFile(lin), "old");
        // Without a LIN file the same file is fine.
        EXPECT_EQ(FerrolynDLL_precalibrate_buf(path.c_str(), nullptr), kOk) << where;
        // The successful call has changed the working set. It is generated again so that the next
        // round can be compared with the same snapshot.
        generate("CX-PREPS");
    }

    // Pseudochannels without paths and a file without channels: no
    // reference unit, no row count.
    const SensorId nopath = generate("CX-NOPATH");
    FreqTempLevelFile none = Response().file(nopath, kCalTemps, kCalLevels, 1e9);
    // The count is set to 0 by hand after the file has been built from a response with one
    // channel.
    none.channels = 0;
    const std::string nonePath = write(none, "none.xml");
    const std::string noneBefore = workingSetSnapshot();
    EXPECT_EQ(FerrolynDLL_precalibrate_buf(nonePath.c_str(), lin.c_str()), err(107, lin.c_str()));
    EXPECT_EQ(workingSetSnapshot(), noneBefore);
}

TEST_F(LinResponseFile, FileLevelFormKeepsTheVersion)
{
    const SensorId id = generate("CX-PREPS");
    const std::string in = (dir() / "in.tvd").string();
    const std::string out = (dir() / "out.tvd").string();
    ASSERT_EQ(FerrolynDLL_store_buf3(in.c_str(), '3', '0'), kOk);
    const std::string ftl = write(twoPathFile(id));
    // The three calls leave out the input set, the output set and the measurement file in turn,
    // and each is required. The LIN path is null throughout and is optional.
    EXPECT_EQ(FerrolynDLL_precalibrate(ftl.c_str(), nullptr, nullptr, out.c_str()), err(104));
    EXPECT_EQ(FerrolynDLL_precalibrate(ftl.c_str(), nullptr, in.c_str(), nullptr), err(104));
    EXPECT_EQ(FerrolynDLL_precalibrate(nullptr, nullptr, in.c_str(), out.c_str()), err(104));
    ASSERT_EQ(FerrolynDLL_precalibrate(ftl.c_str(), nullptr, in.c_str(), out.c_str()), kOk);
    char major = 'x';
    char minor = 'x';
    // The output is loaded into the working set, so the counts below come from the stored file:
    // two frequencies and two levels, as twoPathFile defines them.
    ASSERT_EQ(FerrolynDLL_load_buf3(out.c_str(), &major, &minor), kOk);
    EXPECT_EQ(major, '3');
    EXPECT_EQ(minor, '0');
    EXPECT_EQ(ws().GetTempFreqNumber(), 2);
    EXPECT_EQ(ws().GetTempLevelNumber(), 2);
}

TEST(LinResponseText, LatinOneTextsReadBack)
{
    ferrolyn::lin_response_content c;
    // The empty second entry has to come back too, so the list must keep its length of 2.
    c.devices = {"probe \xE4", ""};
    // The literal is split because C is a hexadecimal digit. In one piece the escape would be read
    // as \xB0C, which does not fit a char.
    c.temperature = "23 \xB0" "C";
    // One unit with two points. The writer leaves out the first, so only 3, 4 and 0.2 are expected
    // after reading back.
    c.units = {{{1.0, 2.0, 0.1}, {3.0, 4.0, 0.2}}};
    const std::string text = ferrolyn::lin_response_text(c, "lin");
    mdf_data_t d;
    ASSERT_TRUE(ferrolyn::parse_mdf_text(text.data(), text.data() + text.size(), d));
    EXPECT_EQ(d.device_list, c.devices);
    EXPECT_EQ(d.temperature, c.temperature);
    EXPECT_EQ(d.value_table.value_or(std::vector<double>()), (std::vector<double>{3.0, 4.0, 0.2}));
}

TEST(LinResponseText, RefusalsOfTheWriter)
{
    ferrolyn::lin_response_content c;
    // Two units with two points each are accepted. The steps below change this one object in turn,
    // so each refusal depends on what the steps before it left.
    c.units = {{{1.0, 2.0, 0.1}, {3.0, 4.0, 0.2}}, {{1.5, 2.5, 0.1}, {3.5, 4.5, 0.2}}};
    EXPECT_EQ(thrownError([&] { ferrolyn::lin_response_text(c, "lin"); }), "none");
    c.humidity = "50\"";
    EXPECT_EQ(thrownError([&] { ferrolyn::lin_response_text(c, "lin"); }), "107:lin");
    c.humidity.clear();
    // The second unit now has one point and the first still has two. Rows cannot be formed from
    // lists of unequal length, and the expected 105 names no file.
    c.units.back().pop_back();
    EXPECT_EQ(thrownError([&] { ferrolyn::lin_response_text(c, "lin"); }), "105");
    c.units.clear();
    EXPECT_EQ(thrownError([&] { ferrolyn::lin_response_text(c, "lin"); }), "107:lin");
    // One unit without points is refused in the same way as no unit at all.
    c.units = {{}};
    EXPECT_EQ(thrownError([&] { ferrolyn::lin_response_text(c, "lin"); }), "107:lin");
}

} // namespace
