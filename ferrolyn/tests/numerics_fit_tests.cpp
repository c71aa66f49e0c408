// Solvers, segment tables and fits: against the independent reference
// table that numerics_reference.py writes with numpy and scipy, and against
// hand-computed cases.
#include "ferrolyn_test_support.h"

#include "numerics_fit.h"
#include "numerics_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

using namespace ferrolyn;
using namespace ferrolyn_test;

namespace {

std::vector<fit_point> pointsOf(const ReferenceCase& c)
{
    // The loop runs over x alone, so the y and u columns must be at least as long as x. Any
    // surplus values in them are ignored.
    std::vector<fit_point> p;
    for (std::size_t i = 0; i < c["x"].size(); ++i)
        p.push_back({c["x"][i], c["y"][i], c["u"][i]});
    return p;
}

// Values at the reference's evaluation points agree within a tolerance
// relative to the largest value.
void expectCurve(const segment_table& table, const ReferenceCase& c, double relative)
{
    const std::vector<double>& xe = c["xe"];
    const std::vector<double>& ye = c["ye"];
    // One absolute tolerance serves the whole curve: with a largest value of 50 and relative 1e-10
    // it is 5e-9. A point where the curve crosses zero is therefore not held to a relative error
    // of its own tiny value.
    const double tolerance = relative * maxAbs(ye);
    for (std::size_t i = 0; i < xe.size(); ++i)
        EXPECT_NEAR(eval_segments(table, xe[i]).y, ye[i], tolerance) << "x = " << xe[i];
}

class LuSolveReference : public ::testing::TestWithParam<ReferenceCase> {};
TEST_P(LuSolveReference, AgreesWithNumpy)
{
    const ReferenceCase& c = GetParam();
    // lu_solve overwrites its right-hand side with the solution, so it gets a copy and the
    // reference case stays intact.
    std::vector<double> b = c["b"];
    ASSERT_TRUE(lu_solve(c["A"], b));
    const double tolerance = 1e-12 * maxAbs(c["x"]);
    for (std::size_t i = 0; i < b.size(); ++i)
        EXPECT_NEAR(b[i], c["x"][i], tolerance) << i;
}
INSTANTIATE_TEST_SUITE_P(Numpy, LuSolveReference, ::testing::ValuesIn(referenceOf("lu_solve")));

// Splines: 1e-10 of the largest value. The systems are well conditioned;
// the rounding that remains comes from storing each cubic in global powers
// of x, which amplifies it by about |x|³ at the larger abscissas.
class NotAKnotReference : public ::testing::TestWithParam<ReferenceCase> {};
TEST_P(NotAKnotReference, AgreesWithScipyCubicSpline)
{
    segment_table table;
    ASSERT_TRUE(fit_cubic_not_a_knot(pointsOf(GetParam()), table));
    expectCurve(table, GetParam(), 1e-10);
}
INSTANTIATE_TEST_SUITE_P(Scipy, NotAKnotReference, ::testing::ValuesIn(referenceOf("not_a_knot")));

class AkimaReference : public ::testing::TestWithParam<ReferenceCase> {};
TEST_P(AkimaReference, AgreesWithScipyAkima1DInterpolator)
{
    segment_table table;
    ASSERT_TRUE(fit_akima(pointsOf(GetParam()), table));
    expectCurve(table, GetParam(), 1e-10);
}
INSTANTIATE_TEST_SUITE_P(Scipy, AkimaReference, ::testing::ValuesIn(referenceOf("akima")));

class ParabolicReference : public ::testing::TestWithParam<ReferenceCase> {};
TEST_P(ParabolicReference, AgreesWithADenseSolveOfItsSystem)
{
    segment_table table;
    ASSERT_TRUE(fit_cubic_parabolic(pointsOf(GetParam()), table));
    expectCurve(table, GetParam(), 1e-10);
}
INSTANTIATE_TEST_SUITE_P(Numpy, ParabolicReference, ::testing::ValuesIn(referenceOf("parabolic")));

struct PiecewiseCase {
    int degree;
    ReferenceCase reference;
};
// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// PiecewiseCase. It forwards to the printer of the inner case, so a failure message shows that
// case and not the raw bytes of the struct.
void PrintTo(const PiecewiseCase& c, std::ostream* os)
{
    PrintTo(c.reference, os);
}
std::vector<PiecewiseCase> piecewiseCases()
{
    std::vector<PiecewiseCase> cases;
    // The table files these cases by kind with the degree in the name, "piecewise1" and
    // "piecewise2". The degree is stored beside each case because the fit needs it as a number.
    for (int k : {1, 2})
        for (const ReferenceCase& c : referenceOf("piecewise" + std::to_string(k)))
            cases.push_back({k, c});
    return cases;
}

class PiecewiseReference : public ::testing::TestWithParam<PiecewiseCase> {};
TEST_P(PiecewiseReference, AgreesWithPerGroupPolyfit)
{
    const PiecewiseCase& c = GetParam();
    segment_table table;
    ASSERT_TRUE(fit_piecewise_polynomial(pointsOf(c.reference), c.degree, table));
    const std::vector<double>& rows = c.reference["rows"];
    // The reference is one flat array with six numbers per row: level, c0, c1, c2, c3, sigma. The
    // sizes must match before the loop takes pointers into it; row 2, for example, starts at
    // rows[12].
    ASSERT_EQ(table.size() * 6, rows.size());
    for (std::size_t r = 0; r < table.size(); ++r) {
        const double* e = &rows[r * 6];
        // The tolerance is set per row from its largest coefficient, since coefficients in global
        // powers of x can differ widely in size between rows. Level and sigma are compared
        // exactly.
        const double tolerance = 1e-10 * std::max({std::fabs(e[1]), std::fabs(e[2]), std::fabs(e[3])});
        EXPECT_EQ(table[r].level, e[0]) << r;
        EXPECT_NEAR(table[r].c0, e[1], tolerance) << r;
        EXPECT_NEAR(table[r].c1, e[2], tolerance) << r;
        EXPECT_NEAR(table[r].c2, e[3], tolerance) << r;
        EXPECT_EQ(table[r].c3, 0.0) << r;
        EXPECT_EQ(table[r].sigma, e[5]) << r;
    }
}
INSTANTIATE_TEST_SUITE_P(Numpy, PiecewiseReference, ::testing::ValuesIn(piecewiseCases()));

TEST(NumericsReference, TableHoldsEveryKind)
{
    // A kind without cases would leave its parameterized suite with nothing to run. Indexing the
    // map with an absent kind yields 0, so such a kind fails the check below.
    std::map<std::string, int> kinds;
    for (const ReferenceCase& c : readReference())
        ++kinds[c.kind];
    for (const char* kind :
         {"lu_solve", "not_a_knot", "akima", "parabolic", "piecewise1", "piecewise2", "quadratic"})
        EXPECT_GE(kinds[kind], 2) << kind;
}

// ------------------------------------------------------------ hand-computed

std::vector<fit_point> sampled(const std::vector<double>& xs, double (*f)(double))
{
    std::vector<fit_point> p;
    // The uncertainties rise with the index, 0.01, 0.02, 0.03 and so on, so the sigma of a row
    // tells which of its points supplied it.
    for (std::size_t i = 0; i < xs.size(); ++i)
        p.push_back({xs[i], f(xs[i]), 0.01 * double(i + 1)});
    return p;
}

double cubic(double x)
{
    return 1.5 - 2.0 * x + 0.25 * x * x + 0.125 * x * x * x;
}
double parabola(double x)
{
    return -3.0 + 0.5 * x - 1.25 * x * x;
}
double line(double x)
{
    return 4.0 - 0.75 * x;
}

// The steps are 0.75, 1.25, 0.5, 1.25, 0.25 and 1.5, so a fit that assumed equal spacing would
// miss the expected coefficients. Several tests below rely on there being seven points.
const std::vector<double> kUneven = {-2.0, -1.25, 0.0, 0.5, 1.75, 2.0, 3.5};

// Only the four coefficients are compared; callers check level and sigma themselves. A tolerance
// of 0.0 demands exact equality.
void expectRow(const segment_row& r, double c0, double c1, double c2, double c3, double tolerance)
{
    EXPECT_NEAR(r.c0, c0, tolerance);
    EXPECT_NEAR(r.c1, c1, tolerance);
    EXPECT_NEAR(r.c2, c2, tolerance);
    EXPECT_NEAR(r.c3, c3, tolerance);
}

TEST(Fits, NotAKnotReproducesACubic)
{
    segment_table table;
    ASSERT_TRUE(fit_cubic_not_a_knot(sampled(kUneven, cubic), table));
    // The not-a-knot condition makes the first two intervals share one cubic, and likewise the
    // last two. Seven points have six intervals and so give four rows, starting at -2, 0, 0.5 and
    // 1.75; -1.25 and 2 start no row.
    ASSERT_EQ(table.size(), kUneven.size() - 3);
    for (const segment_row& r : table)
        expectRow(r, 1.5, -2.0, 0.25, 0.125, 1e-12);
    EXPECT_EQ(table.front().level, -2.0);
    EXPECT_EQ(table[1].level, 0.0);
    // First row: u0, u1, u2; last row: u(n−3), u(n−2), u(n−1).
    EXPECT_DOUBLE_EQ(table.front().sigma, 0.03);
    // Sigma is the largest uncertainty among the points a row spans. The last row covers 1.75, 2
    // and 3.5, with 0.05, 0.06 and 0.07.
    EXPECT_DOUBLE_EQ(table.back().sigma, 0.07);
}

TEST(Fits, NotAKnotOnFourPointsIsOneCubic)
{
    const std::vector<fit_point> p = {{0, 1, 0.4}, {1, 0, 0.1}, {3, 2, 0.2}, {4, -1, 0.3}};
    segment_table table;
    ASSERT_TRUE(fit_cubic_not_a_knot(p, table));
    // With four points the merged first and last intervals meet in a single cubic, the smallest
    // case this fit accepts. The largest uncertainty, 0.4, sits on the first point, so taking the
    // last point's 0.3 would be noticed.
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].level, 0.0);
    EXPECT_EQ(table[0].sigma, 0.4);
    for (const fit_point& q : p)
        EXPECT_NEAR(eval_segments(table, q.x).y, q.y, 1e-12) << q.x;
}

TEST(Fits, ParabolicEndsReproduceAParabola)
{
    segment_table table;
    ASSERT_TRUE(fit_cubic_parabolic(sampled(kUneven, parabola), table));
    ASSERT_EQ(table.size(), kUneven.size() - 1);
    for (std::size_t i = 0; i < table.size(); ++i) {
        expectRow(table[i], -3.0, 0.5, -1.25, 0.0, 1e-12);
        EXPECT_EQ(table[i].level, kUneven[i]);
        // Here every interval has its own row, and sigma is the larger uncertainty of its two end
        // points. Row 0 spans 0.01 and 0.02 and so gets 0.02.
        EXPECT_DOUBLE_EQ(table[i].sigma, 0.01 * double(i + 2));
    }
}

TEST(Fits, ParabolicEndSegmentsHaveNoCubicTerm)
{
    segment_table table;
    ASSERT_TRUE(fit_cubic_parabolic(sampled(kUneven, cubic), table));
    // The data come from a true cubic, yet the end condition forces the first and last segments to
    // be parabolas. This fit therefore does not reproduce a cubic, unlike not-a-knot; only
    // interior rows may keep a cubic term.
    EXPECT_NEAR(table.front().c3, 0.0, 1e-15);
    EXPECT_NEAR(table.back().c3, 0.0, 1e-15);
    EXPECT_GT(std::fabs(table[2].c3), 1e-3);
}

TEST(Fits, AkimaReproducesALine)
{
    segment_table table;
    // On a line all neighbouring slopes are equal, so the usual Akima weights, which are slope
    // differences, are all zero. Their weighted mean would be 0/0 without a separate case for it.
    ASSERT_TRUE(fit_akima(sampled(kUneven, line), table));
    ASSERT_EQ(table.size(), kUneven.size() - 1);
    for (const segment_row& r : table)
        expectRow(r, 4.0, -0.75, 0.0, 0.0, 1e-12);
}

TEST(Fits, AkimaOnThreeCollinearPoints)
{
    segment_table table;
    // Three points are the fewest this fit takes. They lie on y = 1 + 2x, and because rows use
    // global powers, the second row also has c0 = 1 although its value at its own level is 3.
    ASSERT_TRUE(fit_akima({{0, 1, 0.1}, {1, 3, 0.2}, {3, 7, 0.1}}, table));
    ASSERT_EQ(table.size(), 2u);
    for (const segment_row& r : table)
        expectRow(r, 1.0, 2.0, 0.0, 0.0, 1e-14);
    EXPECT_EQ(table[1].level, 1.0);
    EXPECT_EQ(table[1].sigma, 0.2);
}

TEST(Fits, PiecewiseGroups)
{
    auto levels = [](const segment_table& t) {
        std::vector<double> l;
        for (const segment_row& r : t)
            l.push_back(r.level);
        return l;
    };
    segment_table table;
    ASSERT_TRUE(fit_piecewise_polynomial(sampled({0, 1, 2, 3, 4}, parabola), 2, table));
    // A group of degree 2 takes three points and shares its last point with the next group: 0, 1,
    // 2 and then 2, 3, 4.
    EXPECT_EQ(levels(table), (std::vector<double>{0, 2}));
    ASSERT_TRUE(fit_piecewise_polynomial(sampled({0, 1, 2, 3, 4, 5}, parabola), 2, table));
    // The sixth point does not fill a group, so the last group is moved back to end on it: 3, 4,
    // 5. Row 2 then applies only up to 3, although it was fitted through 4.
    EXPECT_EQ(levels(table), (std::vector<double>{0, 2, 3}));
    ASSERT_TRUE(fit_piecewise_polynomial(sampled({0, 1, 2, 3}, parabola), 2, table));
    // Four points use the same rule: after 0, 1, 2 the last group is 1, 2, 3, which starts a row
    // at 1.
    EXPECT_EQ(levels(table), (std::vector<double>{0, 1}));
    for (const segment_row& r : table)
        expectRow(r, -3.0, 0.5, -1.25, 0.0, 1e-12);
    ASSERT_TRUE(fit_piecewise_polynomial({{0, 0, 0.1}, {1, 2, 0.3}}, 1, table));
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].level, 0.0);
    expectRow(table[0], 0.0, 2.0, 0.0, 0.0, 0.0);
    EXPECT_EQ(table[0].sigma, 0.3);
}

TEST(Fits, TooFewPointsOrASingularGroup)
{
    // A row of nines marks the table, so a fit that cleared or partly filled it before failing
    // would show up at the end.
    segment_table table = {{9, 9, 9, 9, 9, 9}};
    const std::vector<fit_point> two = {{0, 0, 0}, {1, 1, 0}};
    const std::vector<fit_point> three = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}};
    EXPECT_FALSE(fit_piecewise_polynomial(two, 2, table));
    EXPECT_FALSE(fit_piecewise_polynomial({{0, 0, 0}}, 1, table));
    EXPECT_FALSE(fit_piecewise_polynomial(three, 3, table));
    EXPECT_FALSE(fit_piecewise_polynomial(three, 0, table));
    // The repeated x gives two equal rows in the system of the group, which makes it singular. The
    // piecewise fit reports this as failure, whereas the cubic fits in the next test return true.
    EXPECT_FALSE(fit_piecewise_polynomial({{0, 0, 0}, {0, 1, 0}, {2, 0, 0}}, 2, table));
    EXPECT_FALSE(fit_piecewise_polynomial({{1, 0, 0}, {1, 1, 0}}, 1, table));
    EXPECT_FALSE(fit_cubic_parabolic(three, table));
    EXPECT_FALSE(fit_cubic_not_a_knot(three, table));
    EXPECT_FALSE(fit_akima(two, table));
    // A failed fit leaves the table as it was.
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].level, 9.0);
}

TEST(Fits, EqualAbscissasGiveNonFiniteRowsNotATrap)
{
    const std::vector<fit_point> p = {{0, 0, 0}, {1, 1, 0}, {1, 2, 0}, {2, 0, 0}, {3, 1, 0}};
    // The braced list only compiles while the three fits have exactly the same signature.
    for (auto fit : {&fit_cubic_parabolic, &fit_cubic_not_a_knot, &fit_akima}) {
        segment_table table;
        // The interval from 1 to 1 has zero width, so dividing by it gives infinities or NaN. The
        // fits still return true, so a true result does not promise finite coefficients and a
        // caller must check them if that matters.
        EXPECT_TRUE(fit(p, table));
        bool nonFinite = false;
        for (const segment_row& r : table)
            nonFinite = nonFinite || !std::isfinite(r.c0) || !std::isfinite(r.c1)
                        || !std::isfinite(r.c2) || !std::isfinite(r.c3);
        EXPECT_TRUE(nonFinite);
    }
}

TEST(Fits, CubicKindByName)
{
    EXPECT_EQ(cubic_kind_from_name("cubic_nak", false), cubic_kind::not_a_knot);
    EXPECT_EQ(cubic_kind_from_name("akima", true), cubic_kind::akima);
    // The name "akima" selects that fit only when the second argument is true. Otherwise it falls
    // back to parabolic, as the name "cubic" does.
    EXPECT_EQ(cubic_kind_from_name("akima", false), cubic_kind::parabolic);
    EXPECT_EQ(cubic_kind_from_name("cubic", true), cubic_kind::parabolic);
    EXPECT_EQ(cubic_kind_from_name("", true), cubic_kind::parabolic);
    const std::vector<fit_point> p = sampled(kUneven, cubic);
    for (cubic_kind kind : {cubic_kind::parabolic, cubic_kind::not_a_knot, cubic_kind::akima}) {
        segment_table viaKind, direct;
        ASSERT_TRUE(fit_cubic(kind, p, viaKind));
        if (kind == cubic_kind::parabolic)
            fit_cubic_parabolic(p, direct);
        else if (kind == cubic_kind::not_a_knot)
            fit_cubic_not_a_knot(p, direct);
        else
            fit_akima(p, direct);
        // The size separates the four-row not-a-knot table from the other two, which both have six
        // rows. The last c3 is compared as well to tell those two apart.
        ASSERT_EQ(viaKind.size(), direct.size());
        EXPECT_EQ(viaKind.back().c3, direct.back().c3);
    }
}

// ------------------------------------------------------------ solvers

TEST(Solvers, SingularMatrixLeavesTheVector)
{
    std::vector<double> b = {1, 2, 3};
    // The second matrix row is twice the first. A failed solve must not leave a half-eliminated
    // right-hand side behind.
    EXPECT_FALSE(lu_solve({1, 2, 3, 2, 4, 6, 0, 1, 1}, b));
    EXPECT_EQ(b, (std::vector<double>{1, 2, 3}));
    EXPECT_FALSE(lu_solve({1, 2, 3}, b));   // not 3 × 3
    std::vector<double> none;
    // A system of size zero counts as solved.
    EXPECT_TRUE(lu_solve({}, none));
}

TEST(Solvers, TridiagonalAgreesWithTheDenseSolution)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> h(0.1, 2.0);
    for (int n : {1, 2, 5, 40}) {
        std::vector<double> sub(n), diag(n), super(n), rhs(n);
        std::vector<double> dense(std::size_t(n) * n, 0.0);
        for (int i = 0; i < n; ++i) {
            // sub[0] and super[n - 1] lie outside the matrix and are set to zero. For n = 1 both
            // are zero and only the diagonal is left.
            sub[i] = i ? h(random) : 0.0;
            super[i] = i + 1 < n ? h(random) : 0.0;
            // The diagonal exceeds the sum of its neighbours, so elimination without row exchanges
            // stays stable. With sub 1, super 0.5 and a draw of 0.1 it is 3.1.
            diag[i] = 2.0 * (sub[i] + super[i]) + h(random);
            rhs[i] = h(random) - 1.0;
            dense[i * n + i] = diag[i];
            if (i)
                dense[i * n + i - 1] = sub[i];
            if (i + 1 < n)
                dense[i * n + i + 1] = super[i];
        }
        // Both solvers overwrite their right-hand side, so the dense one works on a copy taken
        // before tridiagonal_solve replaces rhs.
        std::vector<double> expected = rhs;
        ASSERT_TRUE(lu_solve(dense, expected));
        tridiagonal_solve(sub, diag, super, rhs);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(rhs[i], expected[i], 1e-13 * maxAbs(expected)) << n << ' ' << i;
    }
}

TEST(Solvers, LargeSplineNeedsNoSquareMemory)
{
    // 200000 points would need 320 GB as a dense matrix.
    std::vector<fit_point> p;
    for (int i = 0; i < 200000; ++i)
        p.push_back({double(i), std::sin(i * 0.001), 0.0});
    segment_table table;
    ASSERT_TRUE(fit_cubic_not_a_knot(p, table));
    EXPECT_EQ(table.size(), p.size() - 3);
    // x = 1000.5 lies halfway between two data points, so this checks interpolation and not a
    // stored value.
    EXPECT_NEAR(eval_segments(table, 1000.5).y, std::sin(1.0005), 1e-9);
}

// ------------------------------------------------------------ segment tables

const segment_table kThreeRows = {
    {0.0, 1.0, 0.0, 0.0, 0.0, 0.1},
    {1.0, 0.0, 2.0, 0.0, 0.0, 0.2},
    {2.0, -1.0, 0.0, 1.0, 0.5, 0.3},
};

TEST(Segments, FindTheRowOfX)
{
    // Comparing addresses shows that the result refers into the table itself. A row applies from
    // its level up to the next one; x below the first level uses the first row, and x = 1.0
    // already belongs to the row starting there.
    EXPECT_EQ(&find_segment(kThreeRows, -5.0), &kThreeRows[0]);
    EXPECT_EQ(&find_segment(kThreeRows, 0.5), &kThreeRows[0]);
    EXPECT_EQ(&find_segment(kThreeRows, 1.0), &kThreeRows[1]);
    EXPECT_EQ(&find_segment(kThreeRows, 9.0), &kThreeRows[2]);
    // Any ordered comparison with NaN is false, so NaN lies below no level and ends up in the last
    // row instead of failing.
    EXPECT_EQ(&find_segment(kThreeRows, NAN), &kThreeRows[2]);
    EXPECT_EQ(thrownError([] { find_segment({}, 1.0); }), "105");
}

TEST(Segments, ValueSigmaAndSlope)
{
    // Row 1 is y = 2x, so 1.5 gives 3. The numbers in this test are exactly representable, which
    // is why equality is used.
    EXPECT_EQ(eval_segments(kThreeRows, 1.5).y, 3.0);
    EXPECT_EQ(eval_segments(kThreeRows, 1.5).sigma, 0.2);
    // Row 2 in global powers: −1 + x² + 0.5·x³ at 3.
    EXPECT_EQ(eval_segments(kThreeRows, 3.0).y, 21.5);
    // The derivative of row 2 is 2x + 1.5·x², which at 3 is 6 + 13.5.
    EXPECT_EQ(eval_segments_slope(kThreeRows, 3.0), 19.5);
    EXPECT_EQ(eval_segments_slope(kThreeRows, -1.0), 0.0);
}

TEST(Segments, NewtonInversion)
{
    const double x = invert_segments(kThreeRows, 21.5, 2.5);
    EXPECT_NEAR(x, 3.0, 3.0 * 1e-6);
    // From 1.2, row 1 gives 2.4 with slope 2, so one step of 0.7 lands on 0.5. That point lies in
    // row 0, where the value is also 1 but the slope is 0, so a further step there would be 0/0.
    EXPECT_NEAR(invert_segments(kThreeRows, 1.0, 1.2), 0.5, 1e-6);
    // Flat rows: the step is infinite and the inversion fails.
    EXPECT_EQ(thrownError([] { invert_segments({{0, 1, 0, 0, 0, 0}}, 2.0, 0.0); }), "702");
    // No root at all.
    EXPECT_EQ(thrownError([] { invert_segments({{0, 1, 0, 1, 0, 0}}, 0.5, 0.3); }), "702");
}

} // namespace
