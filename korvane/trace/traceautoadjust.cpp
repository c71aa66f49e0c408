/*
 * Turns acquired power traces into suggested trace settings, using plain functions that keep no
 * state between calls. Level statistics in dBm feed the test that ends the level search and the
 * choice between noise, CW and pulsed. For a pulsed signal, the windowed spectrum goes to the peak
 * search, which returns a bin rather than a frequency. The final analysis then combines statistics
 * of the maxima and minima with the repetition frequency it is given to suggest levels, trace time
 * and dropout time. Input that cannot be used gives invalid or empty results, so callers test
 * these first.
 */
#include "trace/traceautoadjust.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The auto-adjust's own value of 2 pi, kept so its results stay as they were.
constexpr double kTwoPi = 6.28318;

} // namespace

void fft_radix2(double* data, unsigned n, int direction)
{
    // A power of two shares no bit with its predecessor: 8 & 7 is 0, while 6 & 5 is 4 and is
    // refused. One point is its own transform, so returning early is correct for it.
    if (!data || n < 2 || (n & (n - 1)) != 0)
        return;
    // Bit-reversed order.
    for (unsigned i = 1, j = 0; i < n; ++i) {
        // Adds one to j from its top bit downwards, so j stays the bit reversal of i. With n = 8,
        // i = 1 gives j = 4 and i = 2 gives j = 2.
        unsigned bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j |= bit;
        // Swaps each pair once; without the test the second visit would undo the first.
        if (i < j) {
            std::swap(data[2 * i], data[2 * j]);
            std::swap(data[2 * i + 1], data[2 * j + 1]);
        }
    }
    const double sign = direction < 0 ? -1.0 : 1.0;
    // Each pass joins transforms of span points into ones of twice that length, so it relies on
    // the reordering above and on the shorter passes being done.
    for (unsigned span = 1; span < n; span <<= 1) {
        const double theta = kTwoPi / double(2 * span) * sign;
        const double stepRe = std::cos(theta);
        const double stepIm = std::sin(theta);
        double wRe = 1;
        double wIm = 0;
        for (unsigned k = 0; k < span; ++k) {
            for (unsigned g = 0; g < n; g += 2 * span) {
                double* a = data + 2 * (g + k);
                double* b = data + 2 * (g + k + span);
                // t = b * conj(w)
                const double tRe = b[0] * wRe + b[1] * wIm;
                const double tIm = b[1] * wRe - b[0] * wIm;
                // b is written first because both results need the old a.
                b[0] = a[0] - tRe;
                b[1] = a[1] - tIm;
                a[0] += tRe;
                a[1] += tIm;
            }
            // The next factor comes from rotating the last one, which saves a sine and cosine per
            // k; wRe must keep its old value until wIm is computed.
            const double nextRe = wRe * stepRe - wIm * stepIm;
            wIm = wRe * stepIm + wIm * stepRe;
            wRe = nextRe;
        }
    }
}

namespace autoadjust {

double wattToDbm(double watt)
{
    // Zero watts gives -320 + 30 = -290 dBm instead of minus infinity.
    return 10.0 * std::log10(watt + 1e-32) + 30.0;
}

LevelStats levelStats(const double* values, int count)
{
    LevelStats s;
    if (!values)
        return s;
    double largest = 0;
    double smallest = 0;
    double sum = 0;
    int used = 0;
    for (int i = 0; i < count; ++i) {
        const double v = std::fabs(values[i]);
        if (!std::isfinite(v))
            continue;
        // The first finite value sets both extremes, so the initial zeros never count as a
        // reading.
        if (used == 0 || v > largest)
            largest = v;
        if (used == 0 || v < smallest)
            smallest = v;
        sum += v;
        ++used;
    }
    if (used == 0)
        return s;
    s.valid = true;
    s.maxDbm = wattToDbm(largest);
    s.minDbm = wattToDbm(smallest);
    // A sum of finite values can still overflow; the mean is then the largest.
    const double mean = std::isfinite(sum) ? sum / used : largest;
    s.meanDbm = wattToDbm(mean);
    return s;
}

bool levelSearchEnds(const LevelStats& stats, double offset)
{
    return stats.valid && stats.range() > kCwRangeDb && stats.maxDbm > offset + kPeakAboveOffsetDb;
}

SignalKind classifySignal(const LevelStats& stats, double offset)
{
    // Noise is ruled out first, because a flat noise floor also has a small range and would
    // otherwise pass as CW.
    if (!stats.valid || stats.maxDbm <= offset + kPeakAboveOffsetDb || stats.meanDbm <= offset + kMeanAboveOffsetDb)
        return SignalKind::Noise;
    if (stats.range() <= kCwRangeDb)
        return SignalKind::Cw;
    return SignalKind::Pulsed;
}

std::vector<double> windowedSpectrum(const double* values, int n)
{
    if (!values || n < 2 || (n & (n - 1)) != 0)
        return {};
    std::vector<double> data(size_t(2 * n), 0.0);
    for (int i = 0; i < n; ++i) {
        const double v = std::isfinite(values[i]) ? values[i] : 0.0;
        // The Hann weight falls to about zero at both ends, which limits leakage from a trace that
        // does not hold whole periods. n is at least 2 here, so the divisor is not zero.
        data[size_t(2 * i)] = v * 0.5 * (1.0 - std::cos(double(i) * kTwoPi / double(n - 1)));
    }
    fft_radix2(data.data(), unsigned(n), 1);
    std::vector<double> magnitudes(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        magnitudes[size_t(k)] = std::hypot(data[size_t(2 * k)], data[size_t(2 * k + 1)]);
    return magnitudes;
}

RepetitionPeak findRepetitionPeak(const std::vector<double>& m)
{
    RepetitionPeak p;
    // The input is real, so the upper half of the spectrum mirrors the lower and is not searched.
    // Fewer than 8 magnitudes return the defaults.
    const int half = int(m.size() / 2);
    if (half <= 3)
        return p;
    p.peak = m[3];
    for (int k = 4; k < half; ++k) {
        if (m[size_t(k)] > p.peak) {
            p.peak = m[size_t(k)];
            p.peakBin = k;
        }
    }
    p.bin = p.peakBin;
    // An earlier run nearly as high as the peak wins over it. With a peak of 100 at bin 20 and
    // bins 10 and 11 at 97, the run starts at 10, ends at 12 (exclusive) and gives bin 11.
    const double threshold = 0.95 * p.peak;
    for (int k = 4; k < half; ++k) {
        if (!(m[size_t(k)] > threshold))
            continue;
        p.firstStart = k;
        p.firstEnd = k;
        for (int j = k; j < half; ++j) {
            if (!(m[size_t(j)] > threshold)) {
                p.firstEnd = j;
                break;
            }
        }
        p.bin = (p.firstStart + p.firstEnd) / 2;
        break;
    }
    return p;
}

bool isRepetitionStable(double referenceHz, double hz)
{
    // A reference of 1000 Hz and a new 1040 Hz agree, as 52 > 40; two zero frequencies do not,
    // because the comparison is strict.
    return hz * 5.0 / 100.0 > std::fabs(referenceHz - hz);
}

double noiseLikeFrequency(double lowestSeenHz)
{
    return std::min(kHighestNoiseLikeHz, std::max(kLowestNoiseLikeHz, lowestSeenHz));
}

int longestRunBelow(const double* values, int count, double threshold)
{
    int longest = 0;
    int run = 0;
    for (int i = 0; values && i < count; ++i) {
        if (threshold > values[i]) {
            ++run;
        } else {
            longest = std::max(longest, run);
            run = 0;
        }
    }
    // For 1, 1, 5, 1, 1, 1 and a threshold of 3 the result is 2: the last run is cut off by the
    // end of the trace, so its length is not known.
    return longest > 0 ? longest : run;
}

double triggerSuggestion(double maxDbm, double minDbm, double offset, double minTriggerLevel)
{
    // The floor of the midpoint: the signal's minimum, but no lower than
    // offset - 20 (the minimum includes the offset already).
    const double floorDbm = std::max(minDbm, offset + kPeakAboveOffsetDb);
    // With a maximum of 30, a minimum of -60 and no offset, the floor is -20 and the midpoint 5;
    // adding 0.5 and truncating gives 5.
    const double level = std::trunc(maxDbm - (maxDbm - floorDbm) / 2.0 + 0.5);
    return std::max(level, minTriggerLevel + offset);
}

FinalAnalysis finalAnalysis(const double* maxima, const double* minima, int count, double offset, double frequency,
                            double acquiredTraceTime, double minTriggerLevel, double shortestTraceTime)
{
    FinalAnalysis a;
    const LevelStats top = levelStats(maxima, count);
    const LevelStats bottom = levelStats(minima, count);
    if (!top.valid || !bottom.valid || count <= 0 || !(frequency > 0))
        return a;
    a.valid = true;
    a.maxDbm = top.maxDbm;
    a.minDbm = bottom.minDbm;
    CAutoAdjustResult& r = a.result;
    r.triggerLevel = triggerSuggestion(a.maxDbm, a.minDbm, offset, minTriggerLevel);
    r.traceTime = std::max(2.0 / frequency, shortestTraceTime);
    // The maxima are in watts, so the trigger level goes back from dBm: -10 dBm becomes 1e-4 W.
    const double threshold = std::pow(10.0, (r.triggerLevel - 30.0) / 10.0);
    a.longestRun = longestRunBelow(maxima, count, threshold);
    // Whole multiples of 10 dB.
    r.upperLevel = 10.0 * std::ceil((a.maxDbm + 3.0) / 10.0);
    // A minimum of -45 dBm gives -65, hence -70; above, a maximum of 8 dBm gives 11, hence 20.
    r.lowerLevel = 10.0 * std::floor((a.minDbm - 20.0) / 10.0);
    // The run's share of the trace becomes time, less a fifth so that it stays shorter than the
    // gap measured: 128 of 512 points in 2 ms give 0.4 ms.
    r.dropoutTime = double(a.longestRun) / double(count) * acquiredTraceTime * 0.8;
    return a;
}

} // namespace autoadjust
