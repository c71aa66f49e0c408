#ifndef KVN_SENSOR_STATISTICSSIMULATION_H
#define KVN_SENSOR_STATISTICSSIMULATION_H

// The statistics of the built-in simulation: envelope powers of noise, and
// the CCDF, CDF or PDF that a sensor makes of such samples on its level grid.

#include <functional>
#include <vector>

namespace statisticssim {

enum Function { Ccdf = 3, Cdf = 4, Pdf = 5 };

struct Curve {
    std::vector<double> levels; // dBm, evenly from the reference level over the range
    std::vector<double> values; // % for CCDF and CDF, a density per mW for PDF
    double meanPowerW = 0;
};

// count envelope powers (W) of the shared noise source, scaled by the
// offset factor; none below 1e-12 W.
std::vector<double> noiseSamples(int count, double offsetFactor);

// The distribution of the samples on points levels from refLevel over
// range (dB). The CCDF at a level is the share of samples at or above it,
// the CDF the share below it; both count every sample, also those outside
// the grid. points below 2 give an empty curve.
Curve curveOfSamples(const std::vector<double>& powersW, double refLevel, double range, int points, int function);

// Tests see the samples of every simulated result; an empty function ends that.
void setSampleObserverForTesting(std::function<void(const std::vector<double>&)> observer);
void observeSamples(const std::vector<double>& powersW);

} // namespace statisticssim

#endif
