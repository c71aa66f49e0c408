#include "plots/cfft.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double kPi = 3.141592653589793;

// a0..a4 of each window type; the flat top keeps its own digits.
constexpr double kWindowTerms[9][5] = {
    {1, 0, 0, 0, 0},
    {0.375, -0.5, 0.125, 0, 0},
    {0.5, -0.5, 0, 0, 0},
    {0.53836, -0.46164, 0, 0, 0},
    {0.42, -0.5, 0.08, 0, 0},
    {0.35875, -0.48829, 0.14128, -0.01168, 0},
    {0.215508, -0.41593, 0.278, -0.083617, 0.0069394},
    {1, -1, 0, 0, 0},
    {0.5, 0.5, 0, 0, 0},
};

bool validLength(unsigned n) { return n != 0 && (n & (n - 1)) == 0; }

// Twiddles of one stage are made by the recurrence a chunk at a time, so the
// butterflies can walk the groups with the chunk's twiddles at hand: the
// same operations as the plain loop order, but memory is read in runs
// instead of with a stride of 2c, which matters once a block outgrows the
// cache.
constexpr unsigned kTwiddleChunk = 64;

} // namespace

bool CFFT::WindowCoefficients(double* w, int n, int type)
{
    if (n <= 0)
        return true;
    if (!w)
        return false;
    if (type < 0 || type > 8)
        type = 0;
    const double* a = kWindowTerms[type];
    const double length = double(unsigned(n));
    for (int i = 0; i < n; ++i) {
        double sum = 0;
        for (int j = 0; j < 5; ++j)
            sum = std::cos(((2.0 * j) * kPi) * i / length) * a[j] + sum;
        w[i] = sum;
    }
    return true;
}

bool CFFT::Window(complex* data, int n, const double* w)
{
    if (!data)
        return false;
    if (n <= 0)
        return true;
    if (!w)
        return false;
    double* d = reinterpret_cast<double*>(data);
    for (int i = 0; i < n; ++i) {
        d[2 * i] *= w[i];
        d[2 * i + 1] *= w[i];
    }
    return true;
}

bool CFFT::Forward(const complex* in, complex* out, unsigned n)
{
    if (!in || !out || !validLength(n))
        return false;
    // std::complex<double> is laid out as double[2]; plain arithmetic keeps
    // the butterflies free of the library's NaN handling.
    const double* src = reinterpret_cast<const double*>(in);
    double* x = reinterpret_cast<double*>(out);

    unsigned r = 0;
    for (unsigned i = 0; i < n; ++i) {
        x[2 * r] = src[2 * i];
        x[2 * r + 1] = src[2 * i + 1];
        unsigned mask = n >> 1;
        while (r & mask) {
            r &= ~mask;
            mask >>= 1;
        }
        r |= mask;
    }

    // Stage c = 1 has the single twiddle 1: plain sums and differences.
    for (unsigned k = 0; k + 1 < n; k += 2) {
        const double tr = x[2 * k + 2];
        const double ti = x[2 * k + 3];
        x[2 * k + 2] = x[2 * k] - tr;
        x[2 * k + 3] = x[2 * k + 1] - ti;
        x[2 * k] += tr;
        x[2 * k + 1] += ti;
    }

    double twr[kTwiddleChunk];
    double twi[kTwiddleChunk];
    for (unsigned c = 2; c < n; c <<= 1) {
        const double theta = -kPi / c;
        const double alpha = std::sin(theta * 0.5) * (-2.0) * std::sin(theta * 0.5);
        const double beta = std::sin(theta);
        double wr = 1.0;
        double wi = 0.0;
        for (unsigned m0 = 0; m0 < c; m0 += kTwiddleChunk) {
            const unsigned len = std::min(kTwiddleChunk, c - m0);
            for (unsigned j = 0; j < len; ++j) {
                twr[j] = wr;
                twi[j] = wi;
                const double t = wr;
                wr = wr + (alpha * wr - beta * wi);
                wi = wi + (alpha * wi + beta * t);
            }
            for (unsigned k0 = m0; k0 < n; k0 += 2 * c) {
                // The two halves of a group never overlap.
                double* __restrict a = x + 2 * k0;
                double* __restrict b = x + 2 * (k0 + c);
                for (unsigned j = 0; j < len; ++j) {
                    const double xr = b[2 * j];
                    const double xi = b[2 * j + 1];
                    const double tr = twr[j] * xr - twi[j] * xi;
                    const double ti = twi[j] * xr + twr[j] * xi;
                    b[2 * j] = a[2 * j] - tr;
                    b[2 * j + 1] = a[2 * j + 1] - ti;
                    a[2 * j] += tr;
                    a[2 * j + 1] += ti;
                }
            }
        }
    }
    return true;
}

bool CFFT::ForwardShifted(const complex* in, complex* out, unsigned n)
{
    if (!Forward(in, out, n))
        return false;
    const unsigned half = n / 2;
    for (unsigned k = 0; k < half; ++k)
        std::swap(out[k], out[k + half]);
    return true;
}
