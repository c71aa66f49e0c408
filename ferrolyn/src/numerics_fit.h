// Dense and tridiagonal solvers, segment tables with evaluation, slope and
// Newton inversion, and the fits that turn measured points into segment
// tables. The fits never throw; they return false for too few points.
#ifndef FERROLYN_NUMERICS_FIT_H
#define FERROLYN_NUMERICS_FIT_H

#include <cstddef>
#include <string>
#include <vector>

namespace ferrolyn {

// A measured point: abscissa, value, uncertainty.
struct fit_point {
    double x;
    double y;
    double u;
};

// y = c0 + c1·x + c2·x² + c3·x³ (global powers of x) from level up to the
// next row's level; sigma is the segment's uncertainty.
struct segment_row {
    double level;
    double c0;
    double c1;
    double c2;
    double c3;
    double sigma;
};

using segment_table = std::vector<segment_row>;

// Solves A·x = b for a dense n×n row-major A (n = b.size()) by LU
// decomposition with partial pivoting; b becomes x. False, with b
// unchanged, when a pivot is exactly zero or the sizes do not match.
bool lu_solve(std::vector<double> a, std::vector<double>& b);

// Solves a tridiagonal system in O(n): sub[i]·x[i-1] + diag[i]·x[i] +
// super[i]·x[i+1] = rhs[i] (sub[0] and super[n-1] unused); rhs becomes x.
// Without pivoting: the spline systems are diagonally dominant.
void tridiagonal_solve(std::vector<double> sub, std::vector<double> diag,
                       std::vector<double> super, std::vector<double>& rhs);

// The last row whose level is not above x; the first row for x below it.
// 105 on an empty table.
const segment_row& find_segment(const segment_table& table, double x);

struct segment_value {
    double y;
    double sigma;
};

segment_value eval_segments(const segment_table& table, double x);
double eval_segments_slope(const segment_table& table, double x);
// Newton from startX to the x with y(x) = y; 702 after 100 corrections.
double invert_segments(const segment_table& table, double y, double startX);

// Piecewise polynomials of degree 1 or 2 through groups of degree + 1
// consecutive points; false for too few points or a singular group.
bool fit_piecewise_polynomial(const std::vector<fit_point>& points, int degree,
                              segment_table& table);
// Cubic spline whose end segments are parabolas; false below 4 points.
bool fit_cubic_parabolic(const std::vector<fit_point>& points, segment_table& table);
// Cubic spline with not-a-knot ends; false below 4 points.
bool fit_cubic_not_a_knot(const std::vector<fit_point>& points, segment_table& table);
// Akima spline; false below 3 points.
bool fit_akima(const std::vector<fit_point>& points, segment_table& table);

enum class cubic_kind { parabolic, not_a_knot, akima };

// The cubic kind a sensor database names: "cubic_nak" not-a-knot, "akima"
// Akima where the caller offers it, anything else parabolic ends.
cubic_kind cubic_kind_from_name(const std::string& name, bool akimaOffered);
bool fit_cubic(cubic_kind kind, const std::vector<fit_point>& points, segment_table& table);

} // namespace ferrolyn

#endif
