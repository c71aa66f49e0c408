// The exported quadratic table and its evaluation against numpy and hand
// values, and the pulse parameters of hand-built waveforms.
#include "ferrolyn_test_support.h"
#include "numerics_reference.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace ferrolyn_test;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The loop runs over the length of x alone, so the y and u columns of a reference case must be at
// least as long.
std::vector<FerrolynDLLPoint> pointsOf(const ReferenceCase& c)
{
    std::vector<FerrolynDLLPoint> p;
    for (std::size_t i = 0; i < c["x"].size(); ++i)
        p.push_back({c["x"][i], c["y"][i], c["u"][i]});
    return p;
}

// The order here is the column order of the reference rows, so index k in the tests means the same
// field on both sides: 0 is level, 1 to 4 are c0 to c3, 5 is sigma.
std::vector<double> rowValues(const FerrolynDLLSegment& s)
{
    return {s.level, s.c0, s.c1, s.c2, s.c3, s.sigma};
}

class QuadraticReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(QuadraticReference, TableAndValuesAgreeWithNumpy)
{
    const ReferenceCase& c = GetParam();
    const std::vector<FerrolynDLLPoint> points = pointsOf(c);
    // Integer division: three points give one row and four give two, as HandValues spells out.
    const std::size_t rows = points.size() / 2;
    // The reference rows lie flat, six numbers per row. Stopping on a wrong size keeps the index r
    // * 6 + k below inside the column.
    ASSERT_EQ(c["rows"].size(), rows * 6);
    // One sentinel row after the table must stay as it is.
    std::vector<FerrolynDLLSegment> table(rows + 1, FerrolynDLLSegment{-1, -1, -1, -1, -1, -1});
    ASSERT_EQ(FerrolynDLL_init_quadratic_polynomial_table(table.data(), points.data(),
                                                          static_cast<uint32_t>(points.size())),
              kOk);
    for (std::size_t r = 0; r < rows; ++r) {
        const std::vector<double> actual = rowValues(table[r]);
        for (std::size_t k = 0; k < 6; ++k) {
            const double expected = c["rows"][r * 6 + k];
            // The tolerance is absolute up to a magnitude of 1 and relative above it, so an
            // expected 2000 may be off by 2e-6 while an expected 0 still gets 1e-9.
            EXPECT_NEAR(actual[k], expected, 1e-9 * std::max(1.0, std::fabs(expected))) << "row " << r << " " << k;
        }
    }
    EXPECT_EQ(rowValues(table[rows]), std::vector<double>(6, -1.0));

    // The interpolation replaces each x by its y in the same array, so it works on a copy and
    // c["xe"] stays available for the failure message.
    std::vector<double> values = c["xe"];
    ASSERT_EQ(FerrolynDLL_quadratic_interpolation(values.data(), static_cast<int32_t>(values.size()), table.data(),
                                                  static_cast<int32_t>(rows)),
              kOk);
    // One tolerance serves the whole case, scaled by the reference values, so a result near a zero
    // crossing is not held to a tiny relative error.
    const double tolerance = 1e-9 * maxAbs(c["ye"]);
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR(values[i], c["ye"][i], tolerance) << "x = " << c["xe"][i];
}

INSTANTIATE_TEST_SUITE_P(Numpy, QuadraticReference, ::testing::ValuesIn(referenceOf("quadratic")));

TEST(QuadraticTable, HandValues)
{
    // The points lie on y = x², so c2 is 1 and the other coefficients vanish. The expected sigma
    // 0.2 is the largest of the three uncertainties, not their sum 0.4.
    const FerrolynDLLPoint three[] = {{0, 0, 0.1}, {1, 1, 0.2}, {2, 4, 0.1}};
    FerrolynDLLSegment table[2] = {};
    ASSERT_EQ(FerrolynDLL_init_quadratic_polynomial_table(table, three, 3), kOk);
    const std::vector<double> row = rowValues(table[0]);
    const double expected[6] = {0, 0, 0, 1, 0, 0.2};
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(row[static_cast<std::size_t>(k)], expected[k], 1e-15) << k;

    // Four points: rows at x0 (points 0-2) and x1 (points 1-3) of y = 2x + 1.
    const FerrolynDLLPoint four[] = {{-1, -1, 0.5}, {0, 1, 0}, {2, 5, 0}, {3, 7, 0.25}};
    ASSERT_EQ(FerrolynDLL_init_quadratic_polynomial_table(table, four, 4), kOk);
    EXPECT_EQ(table[0].level, -1.0);
    // The second row starts at x1 = 0 and shares two points with the first, because four points do
    // not split into separate groups of three.
    EXPECT_EQ(table[1].level, 0.0);
    EXPECT_EQ(table[0].sigma, 0.5);
    EXPECT_EQ(table[1].sigma, 0.25);
    for (const FerrolynDLLSegment& s : table) {
        // Both rows must give the same c0 although their levels differ: the coefficients apply to
        // x itself, not to x minus level. Measured from level -1, the first row would have c0 =
        // -1.
        EXPECT_NEAR(s.c0, 1.0, 1e-14);
        EXPECT_NEAR(s.c1, 2.0, 1e-14);
        EXPECT_NEAR(s.c2, 0.0, 1e-14);
        EXPECT_EQ(s.c3, 0.0);
    }
}

TEST(QuadraticTable, Refusals)
{
    const FerrolynDLLPoint points[] = {{0, 0, 0}, {1, 1, 0}, {1, 2, 0}, {3, 3, 0}};
    FerrolynDLLSegment table[2] = {};
    // The first three points also contain the equal x that yields 702 below, so the null checks
    // have to win over the check of the points.
    EXPECT_EQ(FerrolynDLL_init_quadratic_polynomial_table(nullptr, points, 3), err(104));
    EXPECT_EQ(FerrolynDLL_init_quadratic_polynomial_table(table, nullptr, 3), err(104));
    EXPECT_EQ(FerrolynDLL_init_quadratic_polynomial_table(table, points, 2), err(701));
    EXPECT_EQ(FerrolynDLL_init_quadratic_polynomial_table(table, points, 0), err(701));
    // Two equal x in one group determine no parabola.
    EXPECT_EQ(FerrolynDLL_init_quadratic_polynomial_table(table, points, 3), err(702));
}

TEST(QuadraticInterpolation, RowsAndEnds)
{
    // y = x² from 0, y = 10 + x from 2; c3 is never used.
    const FerrolynDLLSegment table[] = {{0, 0, 0, 1, 1000, 0}, {2, 10, 1, 0, 1000, 0}};
    // Below the first level the first row is extended, so -3 gives 9. A value equal to a level
    // belongs to the row starting there: 2 gives 10 + 2 = 12, not 4. The last row has no upper
    // end.
    std::vector<double> values = {-3, 0, 1.5, 2, 5, 1e6};
    ASSERT_EQ(FerrolynDLL_quadratic_interpolation(values.data(), static_cast<int32_t>(values.size()), table, 2), kOk);
    EXPECT_EQ(values, std::vector<double>({9, 0, 2.25, 12, 15, 1000010}));

    double x = 4;
    EXPECT_EQ(FerrolynDLL_quadratic_interpolation(nullptr, 1, table, 2), err(104));
    EXPECT_EQ(FerrolynDLL_quadratic_interpolation(&x, 1, nullptr, 2), err(104));
    EXPECT_EQ(FerrolynDLL_quadratic_interpolation(&x, 1, table, 0), err(104));
    EXPECT_EQ(FerrolynDLL_quadratic_interpolation(&x, 1, table, -1), err(104));
    // Zero values is a valid request that does nothing, whereas zero rows or a negative count is
    // refused.
    EXPECT_EQ(FerrolynDLL_quadratic_interpolation(&x, 0, table, 2), kOk);
    EXPECT_EQ(FerrolynDLL_quadratic_interpolation(&x, -5, table, 2), err(104));
    EXPECT_EQ(x, 4.0);
}

// ------------------------------------------------------------ pulses

struct PulseResult {
    FerrolynDLLError error;
    // No case expects -99, so a result the call failed to write shows up as a mismatch.
    double overshoot = -99;
    double undershoot = -99;
    double riseStart = -7;   // the caller's start values
    double fallStart = -8;
    double riseTime = -99;
    double fallTime = -99;
};

PulseResult pulse(const std::vector<double>& s, double low, double high)
{
    PulseResult r;
    // The call takes both starts before both times, unlike the Case table below, which lists each
    // start next to its time.
    r.error = FerrolynDLL_pulse_parameters(&r.overshoot, &r.undershoot, &r.riseStart, &r.fallStart, &r.riseTime,
                                           &r.fallTime, s.data(), static_cast<uint32_t>(s.size()), low, high);
    return r;
}

// NaN equals nothing, itself included, and infinity minus infinity is NaN, so such expectations
// need their own test instead of a tolerance. An infinity must match in sign too.
void expectNear(double actual, double expected, const char* what)
{
    if (std::isinf(expected) || std::isnan(expected)) {
        EXPECT_TRUE(std::isinf(expected) ? actual == expected : std::isnan(actual)) << what << ": " << actual;
    } else {
        EXPECT_NEAR(actual, expected, 1e-12) << what;
    }
}

TEST(PulseParameters, HandBuiltWaveforms)
{
    struct Case {
        const char* label;
        std::vector<double> samples;
        double low;
        double high;
        double overshoot, undershoot, riseStart, riseTime, fallStart, fallTime;
    };
    // Positions count in samples, interpolated linearly between neighbours. In the rectangular
    // case the rise from index 1 to 2 crosses 0.1 at 1.1 and 0.9 at 1.9, a time of 0.8. With the
    // overshoot, the step from 0 to 1.2 crosses 0.1 at 2 + 0.1 / 1.2 and 0.9 at 2.75. Without an
    // edge the start keeps the caller's value and the time is infinite.
    const Case cases[] = {
        {"rectangular", {0, 0, 1, 1, 1, 0, 0}, 0.1, 0.9, 0, 0, 1.1, 0.8, 4.1, 0.8},
        {"sloped edges", {0, 0, 0, 0.5, 1, 1, 1, 1, 0.5, 0, 0, 0}, 0.1, 0.9, 0, 0, 2.2, 1.6, 7.2, 1.6},
        {"overshoot and undershoot", {0, 0, 0, 1.2, 1, 1, 1, 0, -0.1, 0}, 0.1, 0.9, 0.2, -0.1, 2 + 1.0 / 12,
         0.75 - 1.0 / 12, 6.1, 0.8},
        // The falling edge is the first after the high level, even before a rise.
        {"falling first", {1, 1, 0, 0, 1, 1}, 0.1, 0.9, 0, 0, 3.1, 0.8, 1.1, 0.8},
        {"never above the high level", {0, 0, 1, 1, 1}, 0.1, 1.0, 0, 0, -7, kInf, -8, kInf},
        {"constant", {0.5, 0.5, 0.5, 0.5, 0.5}, 0.1, 0.9, kNaN, kNaN, -7, kInf, -8, kInf},
        // Their mean rounds above the samples: no upper part to take a median of.
        {"equal samples above their mean", {0.1, 0.1, 0.1}, 0.1, 0.9, kNaN, kNaN, -7, kInf, -8, kInf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const PulseResult r = pulse(c.samples, c.low, c.high);
        // A failed assertion leaves the whole test, so the later cases do not run either.
        ASSERT_EQ(r.error, kOk);
        expectNear(r.overshoot, c.overshoot, "overshoot");
        expectNear(r.undershoot, c.undershoot, "undershoot");
        expectNear(r.riseStart, c.riseStart, "rise start");
        expectNear(r.riseTime, c.riseTime, "rise time");
        expectNear(r.fallStart, c.fallStart, "fall start");
        expectNear(r.fallTime, c.fallTime, "fall time");
    }
}

TEST(PulseParameters, Refusals)
{
    const std::vector<double> s = {0, 0, 1, 1, 0};
    double v[6] = {1, 2, 3, 4, 5, 6};
    // A nullAt from 0 to 5 nulls that one output argument, and -1 passes them all. The pointer
    // array is rebuilt on each call, while v is shared by all calls so that the last check covers
    // every refusal.
    const auto call = [&](int nullAt, const double* samples, uint32_t count, double low, double high) {
        double* p[6] = {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]};
        if (nullAt >= 0)
            p[nullAt] = nullptr;
        return FerrolynDLL_pulse_parameters(p[0], p[1], p[2], p[3], p[4], p[5], samples, count, low, high);
    };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(call(i, s.data(), 5, 0.1, 0.9), err(104)) << i;
    EXPECT_EQ(call(-1, nullptr, 5, 0.1, 0.9), err(104));
    struct Case {
        const char* label;
        std::vector<double> samples;
        double low;
        double high;
    };
    // Comparisons with NaN are false, so a plain range test would let a NaN level through. The
    // three-sample cases fail for their values, not their count, since three equal samples are
    // accepted above.
    const Case cases[] = {
        {"low below 0", s, -0.1, 0.9},     {"high above 1", s, 0.1, 1.1},
        {"equal levels", s, 0.5, 0.5},     {"low above high", s, 0.9, 0.1},
        {"one sample", {1}, 0.1, 0.9},     {"no sample", {}, 0.1, 0.9},
        {"NaN low", s, kNaN, 0.9},         {"NaN high", s, 0.1, kNaN},
        {"NaN sample", {0, kNaN, 1}, 0.1, 0.9}, {"infinite sample", {0, kInf, 1}, 0.1, 0.9},
        {"negative infinite sample", {0, -kInf, 1}, 0.1, 0.9},
    };
    for (const Case& c : cases) {
        // An empty vector may return a null data pointer, which is refused with the same 104.
        // Passing a valid pointer with count 0 makes the count the only reason for the refusal.
        const double* data = c.samples.empty() ? s.data() : c.samples.data();
        EXPECT_EQ(call(-1, data, static_cast<uint32_t>(c.samples.size()), c.low, c.high), err(104)) << c.label;
    }
    // A refused call must leave all six outputs as they were.
    EXPECT_EQ(std::vector<double>(v, v + 6), std::vector<double>({1, 2, 3, 4, 5, 6}));
}

} // namespace
