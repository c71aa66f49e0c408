// The in-house FFT against a direct DFT, its refusals, the shifted order and
// the window tables.
#include "plots/cfft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using Block = std::vector<complex>;

// Seeding the generator inside the call makes a block depend on n and seed alone, so a failing
// size can be repeated by itself. The order of the two draws in one complex value is left open by
// the language; no test here relies on it.
Block randomBlock(unsigned n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Block b(n);
    for (complex& c : b)
        c = complex(u(rng), u(rng));
    return b;
}

// e^(-j 2 pi m / n) for m = 0..n-1, in long double.
std::vector<std::complex<long double>> unitRoots(unsigned n)
{
    const long double pi = 3.141592653589793238462643383279502884L;
    std::vector<std::complex<long double>> roots(n);
    for (unsigned m = 0; m < n; ++m) {
        // Each angle comes straight from its index, not from multiplying the previous root, so
        // rounding errors do not pile up over the 2^20 entries of the largest table.
        const long double a = -2 * pi * m / n;
        roots[m] = std::complex<long double>(std::cos(a), std::sin(a));
    }
    return roots;
}

// One bin of the DFT as a direct sum, in long double.
std::complex<long double> directBin(const Block& in, const std::vector<std::complex<long double>>& roots,
                                    unsigned k)
{
    const unsigned n = unsigned(in.size());
    std::complex<long double> sum = 0;
    // km is k * m mod n, kept by adding k and reducing. For n = 8 and k = 3 it runs 0, 3, 6, 1, 4,
    // 7, 2, 5. It stays below n, so it indexes the root table directly and the product is never
    // formed.
    unsigned long long km = 0;
    for (unsigned m = 0; m < n; ++m, km = (km + k) % n)
        sum += std::complex<long double>(in[m].real(), in[m].imag()) * roots[km];
    return sum;
}

// Largest error over the given bins relative to the root sum of squares of
// the input, the size of a typical output bin.
double relativeError(const Block& in, const Block& out, const std::vector<unsigned>& bins)
{
    // The root table is built once and shared by all bins, since each direct bin already costs n
    // products.
    const std::vector<std::complex<long double>> roots = unitRoots(unsigned(in.size()));
    long double power = 0;
    for (const complex& c : in)
        power += std::norm(std::complex<long double>(c.real(), c.imag()));
    // By Parseval the output energy is n times the input energy, so this is the root mean square
    // of an output bin. The block must not be all zero, or the division at the end has no meaning.
    const long double scale = std::sqrt(power);
    long double worst = 0;
    for (unsigned k : bins) {
        const std::complex<long double> ref = directBin(in, roots, k);
        const std::complex<long double> got(out[k].real(), out[k].imag());
        worst = std::max(worst, std::abs(got - ref));
    }
    return double(worst / scale);
}

// Stated bound for the transform's relative error up to 2^20 points (seen:
// 4e-15 at 4096 points, 3e-14 at 2^20).
constexpr double kRelativeBound = 1e-13;

} // namespace

TEST(CFFTTest, ForwardMatchesTheDirectSumForEveryPowerOfTwoUpTo4096)
{
    // The loop starts at 1, so the one-point transform takes the same check as the 12 larger
    // sizes.
    for (unsigned n = 1; n <= 4096; n *= 2) {
        SCOPED_TRACE(n);
        const Block in = randomBlock(n, n);
        const Block kept = in;
        Block out(n);
        ASSERT_TRUE(CFFT::Forward(in.data(), out.data(), n));
        EXPECT_EQ(in, kept) << "input untouched";
        std::vector<unsigned> all(n);
        // Every bin is compared here; at 4096 points that is about 17 million products, still
        // cheap enough.
        for (unsigned k = 0; k < n; ++k)
            all[k] = k;
        EXPECT_LT(relativeError(in, out, all), kRelativeBound);
    }
}

TEST(CFFTTest, LargeTransformsAgreeWithTheDirectSumOnRandomBins)
{
    for (unsigned n : {1u << 16, 1u << 20}) {
        SCOPED_TRACE(n);
        const Block in = randomBlock(n, 7 + n);
        Block out(n);
        ASSERT_TRUE(CFFT::Forward(in.data(), out.data(), n));
        std::mt19937 rng(n);
        // A full comparison at 2^20 points would need 2^40 products, so 16 bins stand for the
        // rest: the first, the middle, the last and 13 drawn at random. A bin drawn twice does no
        // harm.
        std::vector<unsigned> bins{0, n / 2, n - 1};
        while (bins.size() < 16)
            bins.push_back(unsigned(rng() % n));
        EXPECT_LT(relativeError(in, out, bins), kRelativeBound);
    }
}

TEST(CFFTTest, RefusalsLeaveTheOutputUntouched)
{
    const Block in = randomBlock(16, 1);
    const complex sentinel(123.0, -456.0);
    struct Case {
        const complex* in;
        bool nullOut;
        unsigned n;
    };
    // A null input, a null output, zero points, and sizes that are not powers of two. The last
    // size has its top bit set and is far larger than the 16 values behind the pointers, so it
    // must be refused before any access.
    const Case cases[] = {{nullptr, false, 16}, {in.data(), true, 16}, {in.data(), false, 0},
                          {in.data(), false, 12}, {in.data(), false, 3}, {in.data(), false, 0x80000001u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        // A new block per case keeps one case from hiding a write made by another.
        Block out(16, sentinel);
        complex* target = c.nullOut ? nullptr : out.data();
        EXPECT_FALSE(CFFT::Forward(c.in, target, c.n));
        EXPECT_FALSE(CFFT::ForwardShifted(c.in, target, c.n));
        EXPECT_EQ(out, Block(16, sentinel));
    }
}

TEST(CFFTTest, ShiftedOrderPutsTheZeroFrequencyInTheMiddle)
{
    const unsigned n = 64;
    const Block in = randomBlock(n, 3);
    Block plain(n);
    Block shifted(n);
    ASSERT_TRUE(CFFT::Forward(in.data(), plain.data(), n));
    ASSERT_TRUE(CFFT::ForwardShifted(in.data(), shifted.data(), n));
    // With n = 64, shifted[0] is plain[32] and shifted[32] is plain[0]. The comparison is exact:
    // shifting may move values but not change them.
    for (unsigned k = 0; k < n; ++k)
        EXPECT_EQ(shifted[k], plain[(k + n / 2) % n]) << k;

    // A block of ones: n in the zero bin.
    const Block ones(n, complex(1, 0));
    ASSERT_TRUE(CFFT::ForwardShifted(ones.data(), shifted.data(), n));
    for (unsigned k = 0; k < n; ++k) {
        const double expected = k == n / 2 ? double(n) : 0.0;
        EXPECT_NEAR(shifted[k].real(), expected, 1e-12) << k;
        EXPECT_NEAR(shifted[k].imag(), 0.0, 1e-12) << k;
    }
    ASSERT_TRUE(CFFT::Forward(ones.data(), plain.data(), n));
    EXPECT_NEAR(plain[0].real(), n, 1e-12);

    // One sample: copied, nothing to swap.
    const complex one(0.25, -2);
    complex out1;
    ASSERT_TRUE(CFFT::Forward(&one, &out1, 1));
    EXPECT_EQ(out1, one);
    ASSERT_TRUE(CFFT::ForwardShifted(&one, &out1, 1));
    EXPECT_EQ(out1, one);
}

TEST(CFFTTest, WindowTablesHaveTheirCoefficients)
{
    // a0..a4 per type: the ends of a periodic table are the sum, its middle
    // the alternating sum.
    const double terms[9][5] = {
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
    const int n = 256;
    std::vector<double> w(n);
    for (int type = 0; type < 9; ++type) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(CFFT::WindowCoefficients(w.data(), n, type));
        const double* a = terms[type];
        EXPECT_NEAR(w[0], a[0] + a[1] + a[2] + a[3] + a[4], 1e-15);
        EXPECT_NEAR(w[n / 2], a[0] - a[1] + a[2] - a[3] + a[4], 1e-15);
        // At 0 and n/2 all cosines are 1 or -1. Index 37 lies off these points, so a wrong
        // harmonic or a table divided by n - 1 shows up here.
        const double x = 2 * M_PI * 37 / n;
        EXPECT_NEAR(w[37],
                    a[0] + a[1] * std::cos(x) + a[2] * std::cos(2 * x) + a[3] * std::cos(3 * x)
                        + a[4] * std::cos(4 * x),
                    1e-14);
        // Periodic: symmetric about n/2, with w[n - i] == w[i].
        EXPECT_NEAR(w[n - 37], w[37], 1e-14);
    }

    // These checks tie the enumerator names to their tables. For BlackmanHarris4 the end is
    // 0.35875 - 0.48829 + 0.14128 - 0.01168 = 0.00006 and the middle is the sum of the magnitudes,
    // 1.
    ASSERT_TRUE(CFFT::WindowCoefficients(w.data(), n, CFFT::BlackmanHarris4));
    EXPECT_NEAR(w[0], 0.00006, 1e-15);
    EXPECT_NEAR(w[128], 1.0, 1e-15);
    ASSERT_TRUE(CFFT::WindowCoefficients(w.data(), n, CFFT::Hann));
    EXPECT_NEAR(w[0], 0.0, 1e-15);
    EXPECT_NEAR(w[128], 1.0, 1e-15);
    ASSERT_TRUE(CFFT::WindowCoefficients(w.data(), n, CFFT::HannInverted));
    EXPECT_NEAR(w[0], 1.0, 1e-15);
    EXPECT_NEAR(w[128], 0.0, 1e-15);
    // Types outside 0..8 succeed and give a table of ones, the same as type 0.
    for (int type : {-1, 9, 1000}) {
        ASSERT_TRUE(CFFT::WindowCoefficients(w.data(), n, type));
        EXPECT_EQ(w, std::vector<double>(n, 1.0)) << type;
    }

    // n <= 0 writes nothing; a null table with something to write is refused.
    std::vector<double> kept(4, 7.0);
    EXPECT_TRUE(CFFT::WindowCoefficients(kept.data(), 0, 2));
    EXPECT_TRUE(CFFT::WindowCoefficients(kept.data(), -3, 2));
    EXPECT_EQ(kept, std::vector<double>(4, 7.0));
    EXPECT_FALSE(CFFT::WindowCoefficients(nullptr, 4, 2));
}

TEST(CFFTTest, WindowMultipliesBothParts)
{
    Block data{{1, 2}, {-3, 4}, {5, -6}};
    const double w[3] = {0.5, 2, 0};
    ASSERT_TRUE(CFFT::Window(data.data(), 3, w));
    // -6 times 0 is a negative zero, which compares equal to 0, so the sign of the last part does
    // not matter.
    EXPECT_EQ(data, (Block{{0.5, 1}, {-6, 8}, {0, -0}}));

    const Block kept = data;
    EXPECT_FALSE(CFFT::Window(nullptr, 3, w));
    // The count is judged before the pointers: with nothing to do even a null window succeeds,
    // while three values need both pointers.
    EXPECT_TRUE(CFFT::Window(data.data(), 0, w));
    EXPECT_TRUE(CFFT::Window(data.data(), -1, nullptr));
    EXPECT_FALSE(CFFT::Window(data.data(), 3, nullptr));
    EXPECT_EQ(data, kept);
}
