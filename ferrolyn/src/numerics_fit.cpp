/*
 * Turns measured points into tables of polynomial segments and evaluates, differentiates and
 * inverts such tables. The polynomial fit solves a small dense system per group of points; the two
 * cubic splines share one tridiagonal system and differ in its end rows, while the Akima fit
 * computes its slopes locally. Every fit stores coefficients in global powers of x, so evaluation
 * needs no segment origin. The spline and Akima fits divide by the interval widths and
 * find_segment searches by level, so points must come in strictly ascending x. A fit assigns the
 * caller's table only when it succeeds.
 */
#include "numerics_fit.h"

#include "error_texts.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ferrolyn {

namespace {

// A cubic about s, a0 + a1·(x−s) + a2·(x−s)² + a3·(x−s)³, in global powers.
segment_row globalRow(double level, double s, double a0, double a1, double a2, double a3,
                      double sigma)
{
    // Multiplying out the powers of (x - s) gives these sums. For example, s = 2 with a0 = 1, a1 =
    // 3, a2 = 1, a3 = 0 gives c0 = 1 - 6 + 4 = -1, c1 = 3 - 4 = -1 and c2 = 1; at x = 2 that is -1
    // - 2 + 4 = 1, which is a0 again.
    return segment_row{level,
                       a0 - a1 * s + a2 * s * s - a3 * s * s * s,
                       a1 - 2.0 * a2 * s + 3.0 * a3 * s * s,
                       a2 - 3.0 * a3 * s,
                       a3,
                       sigma};
}

// h_i and m_i of the splines.
struct Intervals {
    // Interval i runs from point i to point i + 1; h is its width and m the slope of its chord.
    std::vector<double> h;
    std::vector<double> m;
};

// Needs at least two points, since n - 1 is unsigned, and distinct neighbouring x, since h is a
// divisor. The fits check their minimum count before calling.
Intervals intervalsOf(const std::vector<fit_point>& p)
{
    Intervals iv;
    const std::size_t n = p.size();
    iv.h.resize(n - 1);
    iv.m.resize(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        iv.h[i] = p[i + 1].x - p[i].x;
        iv.m[i] = (p[i + 1].y - p[i].y) / iv.h[i];
    }
    return iv;
}

// The cubic of interval i from the half second derivatives C_i, C_(i+1).
segment_row splineRow(const std::vector<fit_point>& p, const Intervals& iv, std::size_t i,
                      double ci, double cNext, double level, double sigma)
{
    const double h = iv.h[i];
    // The linear coefficient is chosen so that the cubic meets the next point, the cubic one so
    // that the half second derivative runs linearly from ci to cNext across the interval.
    return globalRow(level, p[i].x, p[i].y, iv.m[i] - (2.0 * ci + cNext) * h / 3.0, ci,
                     (cNext - ci) / (3.0 * h), sigma);
}

// The inner rows of both cubic splines: unknowns C_1 .. C_(n−2) as rows
// 0 .. n−3 of a tridiagonal system; the end rows are the caller's.
struct SplineSystem {
    std::vector<double> sub, diag, super, rhs;
};

// Each row demands an equal first derivative on both sides of an inner point. The rows still refer
// to the end unknowns C_0 and C_(n-1) through sub[0] and the last super entry, which the solver
// ignores, so a caller must first work its end condition into the first and last rows.
SplineSystem innerSplineSystem(const Intervals& iv)
{
    const std::size_t unknowns = iv.h.size() - 1;
    SplineSystem s{std::vector<double>(unknowns), std::vector<double>(unknowns),
                   std::vector<double>(unknowns), std::vector<double>(unknowns)};
    for (std::size_t k = 0; k < unknowns; ++k) {
        const std::size_t i = k + 1;
        s.sub[k] = iv.h[i - 1];
        s.diag[k] = 2.0 * (iv.h[i - 1] + iv.h[i]);
        s.super[k] = iv.h[i];
        s.rhs[k] = 3.0 * (iv.m[i] - iv.m[i - 1]);
    }
    return s;
}

} // namespace

// The matrix is taken by value because the elimination overwrites it: the upper triangle becomes
// U, and the multipliers of L fill the space below the diagonal.
bool lu_solve(std::vector<double> a, std::vector<double>& b)
{
    const std::size_t n = b.size();
    if (a.size() != n * n)
        return false;
    // Records which original row stands in each place, so that b can be read in pivot order
    // without being moved.
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i)
        order[i] = i;
    auto at = [&a, n](std::size_t r, std::size_t c) -> double& { return a[r * n + c]; };
    for (std::size_t col = 0; col < n; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < n; ++r) {
            // The largest remaining entry of the column becomes the pivot, which keeps every
            // multiplier at magnitude 1 or below and limits rounding errors.
            if (std::fabs(at(r, col)) > std::fabs(at(pivot, col)))
                pivot = r;
        }
        if (at(pivot, col) == 0.0)
            return false;
        if (pivot != col) {
            // Whole rows are swapped, including the multipliers already stored on the left, so
            // that L stays matched to the new order.
            std::swap_ranges(a.begin() + static_cast<std::ptrdiff_t>(pivot * n),
                             a.begin() + static_cast<std::ptrdiff_t>(pivot * n + n),
                             a.begin() + static_cast<std::ptrdiff_t>(col * n));
            std::swap(order[pivot], order[col]);
        }
        for (std::size_t r = col + 1; r < n; ++r) {
            const double factor = at(r, col) / at(col, col);
            at(r, col) = factor;
            for (std::size_t c = col + 1; c < n; ++c)
                at(r, c) -= factor * at(col, c);
        }
    }
    // Forward substitution with L, whose diagonal is an implied 1 and therefore needs no division.
    std::vector<double> x(n);
    for (std::size_t r = 0; r < n; ++r) {
        double v = b[order[r]];
        for (std::size_t c = 0; c < r; ++c)
            v -= at(r, c) * x[c];
        x[r] = v;
    }
    // Back substitution with U from the last row up. The test decrements r before the body runs,
    // so the unsigned index visits n - 1 down to 0 without wrapping.
    for (std::size_t r = n; r-- > 0;) {
        double v = x[r];
        for (std::size_t c = r + 1; c < n; ++c)
            v -= at(r, c) * x[c];
        x[r] = v / at(r, r);
    }
    b = std::move(x);
    return true;
}

void tridiagonal_solve(std::vector<double> sub, std::vector<double> diag,
                       std::vector<double> super, std::vector<double>& rhs)
{
    const std::size_t n = rhs.size();
    // Empty or mismatched input returns with rhs unchanged; the caller gets no signal.
    if (n == 0 || sub.size() != n || diag.size() != n || super.size() != n)
        return;
    // Elimination downwards leaves only diag and super; the last unknown then follows directly,
    // and each earlier one from its successor.
    for (std::size_t i = 1; i < n; ++i) {
        const double w = sub[i] / diag[i - 1];
        diag[i] -= w * super[i - 1];
        rhs[i] -= w * rhs[i - 1];
    }
    rhs[n - 1] /= diag[n - 1];
    for (std::size_t i = n - 1; i-- > 0;)
        rhs[i] = (rhs[i] - super[i] * rhs[i + 1]) / diag[i];
}

const segment_row& find_segment(const segment_table& table, double x)
{
    if (table.empty())
        fail(errc::table_error);
    // Finds the first row whose level exceeds x and steps back one. With levels 1, 2, 3, x = 2
    // gives the second row, x = 9 the last, and x = 0.5 the first because nothing lies before it.
    // Levels must ascend for the binary search. The reference points into the table and lasts only
    // as long as its rows.
    const auto above = std::upper_bound(
        table.begin(), table.end(), x,
        [](double value, const segment_row& row) { return value < row.level; });
    return above == table.begin() ? table.front() : *(above - 1);
}

segment_value eval_segments(const segment_table& table, double x)
{
    const segment_row& r = find_segment(table, x);
    // Outside the fitted range the first or last polynomial is simply continued; sigma does not
    // grow with the distance.
    return segment_value{r.c0 + ((r.c3 * x + r.c2) * x + r.c1) * x, r.sigma};
}

double eval_segments_slope(const segment_table& table, double x)
{
    const segment_row& r = find_segment(table, x);
    return r.c1 + (3.0 * r.c3 * x + 2.0 * r.c2) * x;
}

double invert_segments(const segment_table& table, double y, double startX)
{
    // The tolerance is relative, with an absolute floor for y near zero: y = 5 allows an error of
    // 0.000005, y = 0 one of 1e-12.
    const double tolerance = std::max(std::fabs(y) * 0.000001, 1e-12);
    double x = startX;
    for (int corrections = 0;; ++corrections) {
        const double e = eval_segments(table, x).y - y;
        if (std::fabs(e) < tolerance)
            return x;
        // Tested after the convergence check, so the result of the hundredth correction is still
        // accepted. An error that has become NaN never passes the comparison and ends here too.
        if (corrections == 100)
            fail(errc::interpolator_error);
        x -= e / eval_segments_slope(table, x);
    }
}

bool fit_piecewise_polynomial(const std::vector<fit_point>& points, int degree,
                              segment_table& table)
{
    const std::size_t n = points.size();
    if ((degree != 1 && degree != 2) || static_cast<std::size_t>(degree) >= n)
        return false;
    const std::size_t k = static_cast<std::size_t>(degree);
    segment_table rows;
    // One row per group is (n - 1) / k rounded up: six points of degree 2 give (6 + 2 - 2) / 2 =
    // 3.
    rows.reserve((n + k - 2) / k);
    std::size_t start = 0;
    for (;;) {
        // Neighbouring groups share one point. When too few points remain, the last group moves
        // back to end at the last point: with six points and degree 2 the groups start at 0, 2 and
        // 3, not 4, so the second polynomial applies only from point 2 to point 3.
        start = std::min(start, n - 1 - k);
        std::vector<double> vandermonde((k + 1) * (k + 1));
        std::vector<double> coefficients(k + 1);
        double sigma = points[start].u;
        for (std::size_t r = 0; r <= k; ++r) {
            const fit_point& p = points[start + r];
            double power = 1.0;
            for (std::size_t c = 0; c <= k; ++c) {
                vandermonde[r * (k + 1) + c] = power;
                power *= p.x;
            }
            coefficients[r] = p.y;
            sigma = std::max(sigma, p.u);
        }
        // Two points with equal x in a group give equal matrix rows, hence a zero pivot and a
        // false result.
        if (!lu_solve(std::move(vandermonde), coefficients))
            return false;
        rows.push_back(segment_row{points[start].x, coefficients[0], coefficients[1],
                                   k == 2 ? coefficients[2] : 0.0, 0.0, sigma});
        start += k;
        if (start >= n - 1)
            break;
    }
    table = std::move(rows);
    return true;
}

bool fit_cubic_parabolic(const std::vector<fit_point>& points, segment_table& table)
{
    const std::size_t n = points.size();
    if (n < 4)
        return false;
    const Intervals iv = intervalsOf(points);
    SplineSystem s = innerSplineSystem(iv);
    // C_0 = C_1 and C_(n−1) = C_(n−2): the end segments are parabolas.
    s.diag.front() += iv.h[0];
    s.diag.back() += iv.h[n - 2];
    tridiagonal_solve(s.sub, s.diag, s.super, s.rhs);
    std::vector<double> c(n);
    // Row i - 1 of the solution holds C_i; the two end values follow from the parabola condition.
    for (std::size_t i = 1; i + 1 < n; ++i)
        c[i] = s.rhs[i - 1];
    c[0] = c[1];
    c[n - 1] = c[n - 2];
    segment_table rows;
    rows.reserve(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i)
        rows.push_back(splineRow(points, iv, i, c[i], c[i + 1], points[i].x,
                                 std::max(points[i].u, points[i + 1].u)));
    table = std::move(rows);
    return true;
}

bool fit_cubic_not_a_knot(const std::vector<fit_point>& points, segment_table& table)
{
    const std::size_t n = points.size();
    if (n < 4)
        return false;
    const Intervals iv = intervalsOf(points);
    const std::vector<double>& h = iv.h;
    const std::vector<double>& m = iv.m;
    SplineSystem s = innerSplineSystem(iv);
    // Third derivative continuous at x_1 and at x_(n−2).
    s.diag.front() = h[0] + 2.0 * h[1];
    s.super.front() = h[1] - h[0];
    s.rhs.front() = 3.0 * (m[1] - m[0]) * h[1] / (h[0] + h[1]);
    s.sub.back() = h[n - 3] - h[n - 2];
    s.diag.back() = 2.0 * h[n - 3] + h[n - 2];
    s.rhs.back() = 3.0 * (m[n - 2] - m[n - 3]) * h[n - 3] / (h[n - 3] + h[n - 2]);
    tridiagonal_solve(s.sub, s.diag, s.super, s.rhs);
    std::vector<double> c(n);
    for (std::size_t i = 1; i + 1 < n; ++i)
        c[i] = s.rhs[i - 1];
    // The first two and the last two intervals are each one cubic.
    segment_table rows;
    rows.reserve(n - 3);
    // Row j is built from interval j + 1, and the first row's level is lowered to x_0 to take in
    // interval 0. Five points give two rows, for x_0 to x_2 and x_2 to x_4. With four points a
    // single row is both first and last, so its sigma covers all four uncertainties.
    for (std::size_t j = 0; j + 3 < n; ++j) {
        const std::size_t i = j + 1;
        double sigma = std::max(points[i].u, points[i + 1].u);
        if (j == 0)
            sigma = std::max(sigma, points[0].u);
        if (j + 4 == n)
            sigma = std::max(sigma, points[n - 1].u);
        rows.push_back(splineRow(points, iv, i, c[i], c[i + 1], j == 0 ? points[0].x : points[i].x,
                                 sigma));
    }
    table = std::move(rows);
    return true;
}

bool fit_akima(const std::vector<fit_point>& points, segment_table& table)
{
    const std::size_t n = points.size();
    if (n < 3)
        return false;
    const Intervals iv = intervalsOf(points);
    // slope[k + 2] = m_k for k = −2 .. n.
    std::vector<double> slope(n + 3);
    for (std::size_t i = 0; i + 1 < n; ++i)
        slope[i + 2] = iv.m[i];
    // Two slopes are extrapolated linearly beyond each end, so that the end points can use the
    // same formula as inner ones. This reads two real slopes, hence the minimum of three points.
    slope[1] = 2.0 * slope[2] - slope[3];
    slope[0] = 2.0 * slope[1] - slope[2];
    slope[n + 1] = 2.0 * slope[n] - slope[n - 1];
    slope[n + 2] = 2.0 * slope[n + 1] - slope[n];
    std::vector<double> t(n);
    for (std::size_t j = 0; j < n; ++j) {
        const double w1 = std::fabs(slope[j + 3] - slope[j + 2]);
        const double w2 = std::fabs(slope[j + 1] - slope[j]);
        // Each side's slope is weighted by the slope change on the opposite side, so the calmer
        // side prevails: neighbouring slopes 1, 1, 3, 4 give w1 = 1, w2 = 0 and t = 1. When both
        // weights vanish, the plain mean avoids 0 / 0.
        t[j] = (w1 == 0.0 && w2 == 0.0) ? (slope[j + 1] + slope[j + 2]) / 2.0
                                        : (w1 * slope[j + 1] + w2 * slope[j + 2]) / (w1 + w2);
    }
    segment_table rows;
    rows.reserve(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double h = iv.h[i];
        const double mi = iv.m[i];
        // This cubic meets both end points with slopes t[i] and t[i + 1], so value and first
        // derivative continue into the next segment.
        rows.push_back(globalRow(points[i].x, points[i].x, points[i].y, t[i],
                                 (3.0 * mi - 2.0 * t[i] - t[i + 1]) / h,
                                 (t[i] + t[i + 1] - 2.0 * mi) / (h * h),
                                 std::max(points[i].u, points[i + 1].u)));
    }
    table = std::move(rows);
    return true;
}

cubic_kind cubic_kind_from_name(const std::string& name, bool akimaOffered)
{
    if (name == "cubic_nak")
        return cubic_kind::not_a_knot;
    if (akimaOffered && name == "akima")
        return cubic_kind::akima;
    return cubic_kind::parabolic;
}

bool fit_cubic(cubic_kind kind, const std::vector<fit_point>& points, segment_table& table)
{
    // The minimum point count depends on the kind: three for akima, four for the other two.
    switch (kind) {
    case cubic_kind::not_a_knot:
        return fit_cubic_not_a_knot(points, table);
    case cubic_kind::akima:
        return fit_akima(points, table);
    case cubic_kind::parabolic:
        break;
    }
    return fit_cubic_parabolic(points, table);
}

} // namespace ferrolyn
