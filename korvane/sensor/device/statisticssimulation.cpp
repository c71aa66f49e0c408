/*
 * Produces the simulated noise powers and turns a set of powers into a level distribution.
 * noiseSamples() draws from two generators shared by the whole process, under a lock, and
 * curveOfSamples() works on its arguments alone: it bins the powers in dBm, then forms a density
 * or a running share from the bins. A testing hook under a second lock lets an observer see the
 * samples that are passed to observeSamples().
 */
#include "sensor/device/statisticssimulation.h"

#include "foundation/cnoisegenerator.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace statisticssim {

namespace {

// The noise source all simulated results share, and the tests' observer,
// each under a lock of its own.
struct StatisticsSimState {
    std::mutex noiseMutex;
    CNoiseGenerator a;
    CNoiseGenerator b;
    std::mutex observerMutex;
    std::function<void(const std::vector<double>&)> observer;
};

StatisticsSimState& statisticsSimState()
{
    static StatisticsSimState s;
    return s;
}

} // namespace

std::vector<double> noiseSamples(int count, double offsetFactor)
{
    std::vector<double> powers(size_t(std::max(count, 0)));
    StatisticsSimState& noise = statisticsSimState();
    std::lock_guard<std::mutex> lock(noise.noiseMutex);
    for (double& p : powers) {
        const double a = noise.a.nextSample() / 3.0;
        const double b = noise.b.nextSample() / 3.0;
        // Two values of 1 with an offset factor of 1 give 0.001 W, which is 0 dBm. The floor keeps
        // the logarithm in curveOfSamples() finite.
        p = std::max((a * a + b * b) * 0.5 * 0.001 * offsetFactor, 1e-12);
    }
    return powers;
}

Curve curveOfSamples(const std::vector<double>& powersW, double refLevel, double range, int points, int function)
{
    Curve c;
    if (points < 2 || powersW.empty())
        return c;
    const int L = points;
    const double R = refLevel;
    const double W = range;
    // Bin i holds the samples from level i up to level i + 1.
    std::vector<double> counts(size_t(L), 0.0);
    double below = 0;
    double sum = 0;
    for (double p : powersW) {
        sum += p;
        const double h = 10.0 * std::log10(p) + 30.0;
        // Written as a negation so that a NaN counts as below. A sample above R + W enters neither
        // below nor a bin and shows only through total. With 5 points from -40 over 40 dB, -25 dBm
        // falls into bin int(4 * 15 / 40) = 1.
        if (!(h >= R))
            below += 1;
        else if (h <= R + W)
            counts[size_t(std::min(L - 1, int((L - 1) * (h - R) / W)))] += 1;
    }
    const double total = double(powersW.size());
    c.meanPowerW = sum / total;
    c.levels.resize(size_t(L));
    for (int i = 0; i < L; ++i)
        c.levels[size_t(i)] = i * W / (L - 1) + R;
    c.values.assign(size_t(L), 0.0);
    if (function == Pdf) {
        for (int i = 0; i < L; ++i) {
            // The last level has no upper neighbour, so its bin takes the width of the step before
            // it.
            const int upper = std::min(i + 1, L - 1);
            const int lower = upper - 1;
            const double width =
                std::pow(10.0, c.levels[size_t(upper)] / 10.0) - std::pow(10.0, c.levels[size_t(lower)] / 10.0);
            c.values[size_t(i)] = counts[size_t(i)] / (width * total);
        }
        return c;
    }
    // The share at or above level i: all but those below it.
    double under = below;
    // Bin i is added after level i is written, so a CDF value leaves out the samples of its own
    // bin. With 2 of 10 below the grid and 3 in bin 0, the CDF starts 20, 50.
    for (int i = 0; i < L; ++i) {
        const double share = under / total;
        c.values[size_t(i)] = 100.0 * (function == Cdf ? share : 1.0 - share);
        under += counts[size_t(i)];
    }
    return c;
}

void setSampleObserverForTesting(std::function<void(const std::vector<double>&)> function)
{
    StatisticsSimState& s = statisticsSimState();
    std::lock_guard<std::mutex> lock(s.observerMutex);
    s.observer = std::move(function);
}

void observeSamples(const std::vector<double>& powersW)
{
    StatisticsSimState& s = statisticsSimState();
    std::lock_guard<std::mutex> lock(s.observerMutex);
    // The observer runs with the lock held, so it must not call back into either of these two
    // functions.
    if (s.observer)
        s.observer(powersW);
}

} // namespace statisticssim
