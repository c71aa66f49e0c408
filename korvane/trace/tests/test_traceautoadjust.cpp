// The steps of the trace auto-adjust over plain arrays, without a sensor.
#include "trace/traceautoadjust.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

using namespace autoadjust;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

double watt(double dBm)
{
    return std::pow(10.0, (dBm - 30) / 10);
}

// X_k = sum_m x_m e^(-i 6.28318 mk/n), the phase taken over whole turns as
// the transform takes it.
std::vector<std::complex<double>> directDft(const std::vector<std::complex<double>>& x)
{
    const size_t n = x.size();
    std::vector<std::complex<double>> X(n);
    for (size_t k = 0; k < n; ++k)
        for (size_t m = 0; m < n; ++m)
            X[k] += x[m] * std::polar(1.0, -6.28318 * double((m * k) % n) / double(n));
    return X;
}

TEST(FftRadix2, MatchesADirectDftWithItsValueOfTwoPi)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> value(-1, 1);
    for (unsigned n : {8u, 512u}) {
        std::vector<std::complex<double>> x(n);
        std::vector<double> data(2 * n);
        double scale = 0;
        for (unsigned i = 0; i < n; ++i) {
            x[i] = {value(rng), value(rng)};
            data[2 * i] = x[i].real();
            data[2 * i + 1] = x[i].imag();
            scale += std::abs(x[i]);
        }
        fft_radix2(data.data(), n, 1);
        const std::vector<std::complex<double>> X = directDft(x);
        double worst = 0;
        for (unsigned k = 0; k < n; ++k)
            worst = std::max(worst, std::abs(std::complex<double>(data[2 * k], data[2 * k + 1]) - X[k]));
        // Both use 6.28318; what is left differs by whole turns of its error
        // (5.3e-6 rad each, at most log2 n of them) and by rounding.
        EXPECT_LT(worst, 6e-5 * scale) << "n = " << n;

        // The other direction undoes it, but for the factor n.
        fft_radix2(data.data(), n, -1);
        for (unsigned i = 0; i < n; ++i) {
            EXPECT_NEAR(data[2 * i] / n, x[i].real(), 1e-4) << "n = " << n << ", i = " << i;
            EXPECT_NEAR(data[2 * i + 1] / n, x[i].imag(), 1e-4) << "n = " << n << ", i = " << i;
        }
    }
}

TEST(FftRadix2, ACosineLandsInItsBinsAndBadSizesAreLeftAlone)
{
    const unsigned n = 64;
    std::vector<double> data(2 * n, 0.0);
    for (unsigned i = 0; i < n; ++i)
        data[2 * i] = std::cos(6.28318 * 5 * i / n);
    fft_radix2(data.data(), n, 1);
    for (unsigned k = 0; k < n; ++k) {
        const double magnitude = std::hypot(data[2 * k], data[2 * k + 1]);
        if (k == 5 || k == n - 5)
            EXPECT_NEAR(magnitude, n / 2.0, 1e-2) << k;
        else
            EXPECT_LT(magnitude, 1e-2) << k;
    }

    std::vector<double> odd = {1, 2, 3, 4, 5, 6};
    fft_radix2(odd.data(), 3, 1);
    EXPECT_EQ(odd, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    fft_radix2(nullptr, 8, 1);
}

TEST(LevelStats, FiniteMagnitudesOnlyInDbm)
{
    struct Case {
        std::vector<double> values;
        bool valid;
        double max, min, mean;
    };
    const Case cases[] = {
        {{1e-3, 1e-5, -1e-3}, true, 0, -20, 10 * std::log10((2e-3 + 1e-5) / 3) + 30},
        {{1e-3, kNaN, kInf, -kInf, 1e-4}, true, 0, -10, 10 * std::log10(5.5e-4) + 30},
        {{kNaN, kInf}, false, 0, 0, 0},
        {{}, false, 0, 0, 0},
        // No level at all: the floor of the conversion.
        {{0, 0}, true, -290, -290, -290},
    };
    for (const Case& c : cases) {
        const LevelStats s = levelStats(c.values.data(), int(c.values.size()));
        ASSERT_EQ(s.valid, c.valid);
        if (!c.valid)
            continue;
        EXPECT_NEAR(s.maxDbm, c.max, 1e-9);
        EXPECT_NEAR(s.minDbm, c.min, 1e-9);
        EXPECT_NEAR(s.meanDbm, c.mean, 1e-9);
    }
    const double huge[] = {1e308, 1e308};
    EXPECT_TRUE(std::isfinite(levelStats(huge, 2).meanDbm)) << "an overflowing sum";
    EXPECT_FALSE(levelStats(nullptr, 3).valid);
}

TEST(LevelSearch, ClassificationAndTheEndOfTheSearch)
{
    auto stats = [](double max, double min, double mean) {
        LevelStats s;
        s.valid = true;
        s.maxDbm = max;
        s.minDbm = min;
        s.meanDbm = mean;
        return s;
    };
    struct Case {
        LevelStats s;
        double offset;
        SignalKind kind;
        bool ends;
    };
    const Case cases[] = {
        // A CW signal of constant level.
        {stats(-10, -12, -11), 0, SignalKind::Cw, false},
        {stats(-10, -13, -11), 0, SignalKind::Cw, false},
        {stats(-10, -13.01, -11), 0, SignalKind::Pulsed, true},
        // Peak at offset - 20 or below, or mean at offset - 30 or below: noise.
        {stats(-20, -60, -25), 0, SignalKind::Noise, false},
        {stats(-19.9, -60, -30), 0, SignalKind::Noise, true},
        {stats(-19.9, -60, -29.9), 0, SignalKind::Pulsed, true},
        // The offset moves the thresholds.
        {stats(-10, -12, -11), 15, SignalKind::Noise, false},
        {stats(0, -30, -10), 15, SignalKind::Pulsed, true},
        {stats(0, -1, -0.5), 15, SignalKind::Cw, false},
        {LevelStats(), 0, SignalKind::Noise, false},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(classifySignal(c.s, c.offset), c.kind) << i;
        EXPECT_EQ(levelSearchEnds(c.s, c.offset), c.ends) << i;
    }
}

TEST(RepetitionPeak, PeakFirstMaximumAndItsMiddle)
{
    std::vector<double> m(512, 1.0);
    m[0] = m[1] = m[2] = 1000; // never looked at
    // The example: T = 200 ms, bins 5 Hz apart; 199 and 200 above 95 % of
    // the peak, 201 not: bin 200, 1 kHz.
    m[199] = 96;
    m[200] = 100;
    m[201] = 95;
    RepetitionPeak p = findRepetitionPeak(m);
    EXPECT_EQ(p.peakBin, 200);
    EXPECT_DOUBLE_EQ(p.peak, 100);
    EXPECT_EQ(p.firstStart, 199);
    EXPECT_EQ(p.firstEnd, 201);
    EXPECT_EQ(p.bin, 200);
    EXPECT_DOUBLE_EQ(p.bin / 0.2, 1000);

    // A first maximum below the peak's bin wins; its middle is truncated.
    m[40] = 97;
    m[41] = 97;
    p = findRepetitionPeak(m);
    EXPECT_EQ(p.peakBin, 200);
    EXPECT_EQ(p.firstStart, 40);
    EXPECT_EQ(p.firstEnd, 42);
    EXPECT_EQ(p.bin, 41);

    // Equal peaks: the first. A run up to the last bin ends where it starts.
    std::vector<double> flat(512, 1.0);
    for (int k = 250; k < 256; ++k)
        flat[size_t(k)] = 10;
    p = findRepetitionPeak(flat);
    EXPECT_EQ(p.peakBin, 250);
    EXPECT_EQ(p.firstStart, 250);
    EXPECT_EQ(p.firstEnd, 250);
    EXPECT_EQ(p.bin, 250);

    // Only bin 3 stands out: no first maximum, the peak's bin.
    std::vector<double> low(512, 1.0);
    low[3] = 50;
    p = findRepetitionPeak(low);
    EXPECT_EQ(p.peakBin, 3);
    EXPECT_EQ(p.firstStart, -1);
    EXPECT_EQ(p.bin, 3);

    // Magnitudes that are not numbers pick nothing.
    std::vector<double> bad(512, kNaN);
    p = findRepetitionPeak(bad);
    EXPECT_EQ(p.bin, 3);
    EXPECT_EQ(findRepetitionPeak({}).bin, 3);
}

TEST(RepetitionPeak, APulseTrainsSpectrumPeaksAtItsRate)
{
    // 20 periods in 512 points: bin 20.
    std::vector<double> trace(512);
    for (int i = 0; i < 512; ++i)
        trace[size_t(i)] = (i % 512) * 20 % 512 < 128 ? 1e-3 : 1e-7;
    const std::vector<double> m = windowedSpectrum(trace.data(), 512);
    ASSERT_EQ(m.size(), 512u);
    const RepetitionPeak p = findRepetitionPeak(m);
    EXPECT_EQ(p.peakBin, 20);
    EXPECT_EQ(p.bin, 20);
    EXPECT_TRUE(windowedSpectrum(trace.data(), 500).empty());
    std::vector<double> withNaN = trace;
    withNaN[7] = kNaN;
    withNaN[8] = kInf;
    EXPECT_EQ(findRepetitionPeak(windowedSpectrum(withNaN.data(), 512)).bin, 20);
}

TEST(RepetitionRate, StabilityAndTheNoiseLikeFrequency)
{
    struct Case {
        double reference, f;
        bool stable;
    };
    const Case cases[] = {
        {1000, 1000, true},  {1049, 1000, true},  {951, 1000, true},  {1050, 1000, false},
        {950, 1000, false},  {2000, 1000, false}, {1000, 2000, false}, {-1, 1000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isRepetitionStable(c.reference, c.f), c.stable) << c.reference << " " << c.f;

    EXPECT_DOUBLE_EQ(noiseLikeFrequency(15), 1000);
    EXPECT_DOUBLE_EQ(noiseLikeFrequency(3e4), 3e4);
    EXPECT_DOUBLE_EQ(noiseLikeFrequency(5e6), 1e5);
}

TEST(Dropout, LongestRunBelowTheThreshold)
{
    struct Case {
        std::vector<double> values;
        int run;
    };
    const Case cases[] = {
        {{5, 1, 1, 5, 1, 5}, 2},
        // The open run at the end counts only without a closed one.
        {{5, 1, 5, 1, 1, 1, 1}, 1},
        {{1, 1, 1}, 3},
        {{5, 5}, 0},
        // Equal to the threshold is not below it; a number that is not one
        // ends a run.
        {{1, 2, 1, 1, kNaN, 1}, 2},
        {{}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(longestRunBelow(c.values.data(), int(c.values.size()), 2), c.run);
}

TEST(FinalSuggestion, TriggerLevelLevelsTraceTimeAndDropout)
{
    struct Case {
        double max, min, offset, lowestTrigger, trigger;
    };
    const Case cases[] = {
        // The example: a = -20, trunc(-11.6 + 0.5) = -11.
        {-3.2, -45, 0, -40, -11},
        {-3.2, -45, 0, -5, -5},
        // The floor of the midpoint is the signal's minimum when higher.
        {10, -10, 0, -40, 0},
        // With an offset the floor is offset - 20: the suggestion stays
        // between the minimum and the peak (0 .. 15 dBm here, 13).
        {15, 0, 30, -40, 13},
        {10, -30, 10, -40, 0},
    };
    for (const Case& c : cases) {
        const double t = triggerSuggestion(c.max, c.min, c.offset, c.lowestTrigger);
        EXPECT_DOUBLE_EQ(t, c.trigger) << c.max << " " << c.min << " " << c.offset;
        if (c.lowestTrigger + c.offset < c.trigger) {
            EXPECT_GE(t, c.min);
            EXPECT_LE(t, c.max);
        }
    }

    // Two periods of a 1 kHz signal: 3.2 dB below 1 mW peak, 100 points under
    // the trigger threshold between two pulses, the minima at -45 dBm.
    const int n = 512;
    std::vector<double> maxima(n, watt(-3.2));
    std::vector<double> minima(n, watt(-20));
    for (int i = 200; i < 300; ++i)
        maxima[size_t(i)] = watt(-30);
    for (int i = 500; i < n; ++i)
        maxima[size_t(i)] = watt(-30); // open at the end: not counted
    minima[7] = watt(-45);
    const double f = 1000;
    FinalAnalysis a = finalAnalysis(maxima.data(), minima.data(), n, 0, f, 2 / f, -40, 2e-6);
    ASSERT_TRUE(a.valid);
    EXPECT_NEAR(a.maxDbm, -3.2, 1e-9);
    EXPECT_NEAR(a.minDbm, -45, 1e-9);
    EXPECT_DOUBLE_EQ(a.result.triggerLevel, -11);
    EXPECT_DOUBLE_EQ(a.result.upperLevel, 0);
    EXPECT_DOUBLE_EQ(a.result.lowerLevel, -70);
    EXPECT_DOUBLE_EQ(a.result.traceTime, 2e-3);
    EXPECT_EQ(a.longestRun, 100);
    EXPECT_DOUBLE_EQ(a.result.dropoutTime, 100.0 / 512 * 2e-3 * 0.8);

    // The model's shortest trace time is the floor of the suggestion.
    a = finalAnalysis(maxima.data(), minima.data(), n, 0, 1e6, 2e-6, -40, 1e-5);
    EXPECT_DOUBLE_EQ(a.result.traceTime, 1e-5);

    // Nothing finite in either array: no analysis.
    std::vector<double> none(n, kNaN);
    EXPECT_FALSE(finalAnalysis(none.data(), minima.data(), n, 0, f, 2 / f, -40, 2e-6).valid);
    EXPECT_FALSE(finalAnalysis(maxima.data(), none.data(), n, 0, f, 2 / f, -40, 2e-6).valid);
}

} // namespace
