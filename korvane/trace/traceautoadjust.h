#ifndef KVN_TRACE_TRACEAUTOADJUST_H
#define KVN_TRACE_TRACEAUTOADJUST_H

#include <vector>

// What the trace auto-adjust suggests for a signal. The two display levels
// include the level offset (the sensor applies it to every reading); the
// threads take it off before they hand them on.
struct CAutoAdjustResult {
    double lowerLevel = 0;   // dBm
    double upperLevel = 0;   // dBm
    double triggerLevel = 0; // dBm
    double traceTime = 0;    // s
    double dropoutTime = 0;  // s
};

// In-place complex FFT of n points (n a power of two, at least 1) stored as
// interleaved (real, imaginary) pairs. Direction +1 is the forward transform
// X_k = sum_m x_m e^(-2 pi i mk/n) with 2 pi taken as 6.28318; -1 is the
// inverse direction, without scaling. No other scaling is applied.
void fft_radix2(double* data, unsigned n, int direction);

// The steps of the trace auto-adjust as functions over plain arrays; the
// trace threads run them on the traces they acquire.
namespace autoadjust {

// Result codes of the procedure.
enum Code {
    Failed = 0,
    StableRepetition = 1,   // pulsed, stable repetition frequency
    NoStableRepetition = 2, // levels found, no stable repetition frequency
    Cw = 3,
    Noise = 4,
};

constexpr double kFirstTraceTime = 0.2;   // s, phase 1 and the longest phase-2 trace
constexpr int kLevelPoints = 100;         // phase 1
constexpr int kFftPoints = 512;           // phases 2 and 3
constexpr int kMaxFftTries = 10;          // tries after the reference try
constexpr double kCwRangeDb = 3;          // at most this range: CW
constexpr double kPeakAboveOffsetDb = -20; // a signal peaks above offset - 20
constexpr double kMeanAboveOffsetDb = -30; // and averages above offset - 30
constexpr double kLowestNoiseLikeHz = 1000;
constexpr double kHighestNoiseLikeHz = 100000;

// A power (W) in dBm, with 1e-32 W as the floor: 10 log10(p + 1e-32) + 30.
double wattToDbm(double watt);

// The largest, smallest and mean magnitude of a trace's values, in dBm.
// Values that are not finite are left out; without a finite value the
// statistics are not valid.
struct LevelStats {
    bool valid = false;
    double maxDbm = 0;
    double minDbm = 0;
    double meanDbm = 0;
    double range() const { return maxDbm - minDbm; }
};
LevelStats levelStats(const double* values, int count);

// Phase 1: this trace ends the level search (a range above 3 dB with a peak
// above offset - 20).
bool levelSearchEnds(const LevelStats& stats, double offset);

enum class SignalKind { Noise, Cw, Pulsed };
// Classification from the last level-search trace; invalid statistics are
// no signal.
SignalKind classifySignal(const LevelStats& stats, double offset);

// Hann-windowed (2 pi as 6.28318) magnitudes of the n-point spectrum of the
// values, n a power of two; values that are not finite count as 0.
std::vector<double> windowedSpectrum(const double* values, int n);

// The bin of the repetition frequency in a spectrum of n magnitudes: the
// peak over bins 3 .. n/2 - 1 (the first of equal ones), then the middle
// (truncated) of the first run of bins from 4 on above 95 % of it; the peak's
// bin when no bin from 4 on lies above that.
struct RepetitionPeak {
    double peak = 0;
    int peakBin = 3;
    int firstStart = -1; // -1: no first maximum
    int firstEnd = -1;
    int bin = 3;
};
RepetitionPeak findRepetitionPeak(const std::vector<double>& magnitudes);

// Two tries agree within 5 % of the later frequency.
bool isRepetitionStable(double referenceHz, double hz);

// The frequency assumed for a signal without a stable repetition: the lowest
// seen, within 1 kHz to 100 kHz.
double noiseLikeFrequency(double lowestSeenHz);

// The longest run of values below the threshold (threshold > value; a value
// that is not a number ends a run). The run still open at the end counts
// only when no run of at least one point ended before it.
int longestRunBelow(const double* values, int count, double threshold);

// Trigger level suggestion: the midpoint of the peak and
// max(minimum, offset - 20), rounded to whole dB (+0.5, truncated toward 0),
// not below the model's lowest trigger level plus the offset.
double triggerSuggestion(double maxDbm, double minDbm, double offset, double minTriggerLevel);

// Phase 3 over the final trace of two periods: the maxima give the peak
// and the dropout time, the minima the floor.
struct FinalAnalysis {
    bool valid = false; // both arrays held a finite value
    double maxDbm = 0;
    double minDbm = 0;
    int longestRun = 0;
    CAutoAdjustResult result;
};
FinalAnalysis finalAnalysis(const double* maxima, const double* minima, int count, double offset, double frequency,
                            double acquiredTraceTime, double minTriggerLevel, double shortestTraceTime);

} // namespace autoadjust

#endif
