// Numeric services of the C interface that keep no state: a table of
// quadratic segments through points, its evaluation, and the shape of one
// pulse in a sampled waveform.
#include "ferrolyn/ferrolyn.h"

#include "error_texts.h"
#include "export_guard.h"
#include "numerics_fit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <vector>

// The caller's arrays are read as consecutive doubles.
static_assert(sizeof(FerrolynDLLPoint) == 3 * sizeof(double), "a point is three doubles");
static_assert(sizeof(FerrolynDLLSegment) == 6 * sizeof(double), "a segment is six doubles");

namespace {

using namespace ferrolyn;

// The rising or falling edge found in the samples: where it starts and how
// long it takes, in sample steps.
struct Edge {
    double start;
    double time;
};

// First index from `from` on whose sample satisfies pred; count when none.
template <class Pred>
std::size_t firstFrom(const double* s, std::size_t count, std::size_t from, Pred pred)
{
    while (from < count && !pred(s[from]))
        ++from;
    return from;
}

// The first crossing of `first` and then of `second` after the signal has
// been on the near side of `first`; `beyond(a, b)` tells that a lies past b
// in the edge's direction. False when the edge does not occur.
template <class Beyond>
bool findEdge(const double* s, std::size_t count, double first, double second, Beyond beyond, Edge& edge)
{
    const std::size_t before = firstFrom(s, count, 0, [&](double v) { return !beyond(v, first); });
    const std::size_t crossed = firstFrom(s, count, before, [&](double v) { return beyond(v, first); });
    const std::size_t p = firstFrom(s, count, crossed, [&](double v) { return beyond(v, second); });
    if (p >= count)
        return false;
    std::size_t q = p - 1;
    while (q > 0 && beyond(s[q], first))
        --q;
    const double u = (first - s[q]) / (s[q + 1] - s[q]);
    const double v = (second - s[p - 1]) / (s[p] - s[p - 1]);
    edge.start = static_cast<double>(q) + u;
    edge.time = static_cast<double>(p - 1 - q) + v - u;
    return true;
}

} // namespace

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_init_quadratic_polynomial_table(FerrolynDLLSegment* table,
                                                                                     const FerrolynDLLPoint* points,
                                                                                     uint32_t n)
{
    if (!table || !points)
        return kMissingArgument;
    if (n < 3)
        return makeFerrolynError(errc::interpolator_input_error);
    // The fit takes ascending, finite abscissas: NaN passes every
    // comparison and would fill the table with NaN, and descending x give
    // segments that find_segment never reaches. Equal x are the fit's to
    // refuse (no parabola).
    for (uint32_t i = 0; i < n; ++i) {
        const FerrolynDLLPoint& p = points[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.u) || (i > 0 && p.x < points[i - 1].x))
            return kMissingArgument;
    }
    return guardedExport([&] {
        std::vector<fit_point> copied(n);
        for (uint32_t i = 0; i < n; ++i)
            copied[i] = fit_point{points[i].x, points[i].y, points[i].u};
        segment_table rows;
        if (!fit_piecewise_polynomial(copied, 2, rows))
            fail(errc::interpolator_error);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const segment_row& r = rows[i];
            table[i] = FerrolynDLLSegment{r.level, r.c0, r.c1, r.c2, r.c3, r.sigma};
        }
        return kSuccess;
    });
}

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_quadratic_interpolation(double* values, int32_t count,
                                                                             const FerrolynDLLSegment* table,
                                                                             int32_t rows)
{
    if (!values || !table || rows <= 0 || count < 0)
        return kMissingArgument;
    if (count == 0)
        return kSuccess;
    return guardedExport([&] {
        segment_table segments(static_cast<std::size_t>(rows));
        for (int32_t i = 0; i < rows; ++i) {
            const FerrolynDLLSegment& r = table[i];
            segments[static_cast<std::size_t>(i)] = segment_row{r.level, r.c0, r.c1, r.c2, r.c3, r.sigma};
        }
        for (int32_t i = 0; i < count; ++i) {
            const double x = values[i];
            const segment_row& r = find_segment(segments, x);
            values[i] = r.c0 + (r.c1 + r.c2 * x) * x;
        }
        return kSuccess;
    });
}

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_pulse_parameters(double* overshoot, double* undershoot,
                                                                      double* riseStart, double* fallStart,
                                                                      double* riseTime, double* fallTime,
                                                                      const double* samples, uint32_t count,
                                                                      double low, double high)
{
    if (!overshoot || !undershoot || !riseStart || !fallStart || !riseTime || !fallTime || !samples)
        return kMissingArgument;
    // NaN passes the range checks, and sorting it is undefined.
    if (!std::isfinite(low) || !std::isfinite(high) || low < 0.0 || high > 1.0 || low >= high || count < 2)
        return kMissingArgument;
    if (!std::all_of(samples, samples + count, [](double v) { return std::isfinite(v); }))
        return kMissingArgument;
    return guardedExport([&] {
        std::vector<double> sorted(samples, samples + count);
        std::stable_sort(sorted.begin(), sorted.end());
        const double mean = std::accumulate(samples, samples + count, 0.0) / static_cast<double>(count);
        const std::size_t k =
            static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), mean) - sorted.begin());
        const double base = sorted[k / 2];
        // The mean of equal samples can round above all of them, which leaves
        // the upper part empty; its median is then the largest sample.
        const double top = sorted[std::min<std::size_t>(k + (count - k) / 2, count - 1)];
        const double amplitude = top - base;
        *overshoot = (sorted.back() - top) / amplitude;
        *undershoot = (sorted.front() - base) / amplitude;
        const double lowLevel = base + low * amplitude;
        const double highLevel = base + high * amplitude;
        *riseTime = std::numeric_limits<double>::infinity();
        *fallTime = std::numeric_limits<double>::infinity();

        Edge edge{};
        if (findEdge(samples, count, lowLevel, highLevel, [](double a, double b) { return a > b; }, edge)) {
            *riseStart = edge.start;
            *riseTime = edge.time;
        }
        if (findEdge(samples, count, highLevel, lowLevel, [](double a, double b) { return a < b; }, edge)) {
            *fallStart = edge.start;
            *fallTime = edge.time;
        }
        return kSuccess;
    });
}
