// The built-in simulated sensor: what every measuring operation answers
// when no known sensor model is selected (model row 0), on either path.
#include "sensor/device/cdevicevisa.h"
#include "sensor/device/statisticssimulation.h"

#include "foundation/cnoisegenerator.h"
#include "foundation/cprecisiontimer.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Process-wide simulation noise sources; the lock keeps concurrent
// simulations from corrupting their state.
template <int N>
struct SharedNoise {
    std::mutex mutex;
    CNoiseGenerator generator[N];
};

// One noise source per simulated operation, made on its first use: the
// order of first uses sets the noise a run sees.
template <int N, int Operation>
SharedNoise<N>& noiseOf()
{
    // Each pair of N and Operation gets its own static, built once even when threads race for the
    // first use. It lives as long as the process, so a second run continues the noise sequence and
    // does not repeat it.
    static SharedNoise<N> noise;
    return noise;
}
// The sum of count samples made from the generator's noise; *max is raised
// to the largest.
template <class Sample>
double sumOfSamples(SharedNoise<1>& noise, int count, double* max, Sample sample)
{
    // Held for the whole sum, so the samples of one reading are consecutive in the generator's
    // sequence.
    std::lock_guard<std::mutex> lock(noise.mutex);
    double sum = 0;
    // *max is only ever raised, so the caller must set it before the call. The index goes to
    // sample() so that it can alternate the sign of the noise.
    for (int i = 0; i < count; ++i) {
        const double v = sample(noise.generator[0].nextSample(), i);
        sum += v;
        *max = std::max(*max, v);
    }
    return sum;
}

constexpr int kMaxSimulatedStatisticsSamples = 100000;

// Used only as template arguments of noiseOf(), to keep the sources apart; the trace has its own
// generator below.
enum { ContavMeasureNoise, ContavFetchNoise, OtaMeasureNoise, OtaFetchNoise, TimeslotNoise };


// Indexes of the simulated trace; offsets far outside the trace must not
// overflow the conversion.
int toIndex(double v)
{
    // Written as a negation so that NaN, for which every comparison is false, also ends here and
    // never reaches the int conversion.
    if (!(v > -1e9))
        return -1000000000;
    if (v > 1e9)
        return 1000000000;
    return int(v);
}

// The trace's generator can start again (restartSimulatedNoise), so it is
// made on demand and kept apart from the others.
std::mutex g_traceNoiseMutex;
// Null means that the next sample starts a new generator. Read and changed only under
// g_traceNoiseMutex.
CNoiseGenerator* g_traceNoise = nullptr;

double nextTraceNoiseSample()
{
    // Taken anew for each sample. The mutex is not recursive, so a caller must not hold it
    // already.
    std::lock_guard<std::mutex> lock(g_traceNoiseMutex);
    if (!g_traceNoise)
        g_traceNoise = new CNoiseGenerator;
    return g_traceNoise->nextSample();
}

} // namespace

bool CDeviceWmxZ::simulateContavStart()
{
    // simulateFetchContav() measures its waiting time from this restart.
    m_contAvWatch.restart();
    m_contAvWatchStarted = true;
    return simulatePause(1000);
}

// The frequency-selective measurements have no simulation yet.
int CDeviceVisa::simulateSQMMeasurement(int mode)
{
    traceIoError(mode == ModeSQMAclr ? tr("Simulation not yet available for SQM ACLR measurement.")
                                     : tr("Simulation is not yet available for this measurement."));
    return 1;
}

// ---- session operations ----

bool CDeviceWmxZ::simulatePause(unsigned int microseconds)
{
    pause(microseconds);
    return true;
}

bool CDeviceWmxZ::simulateZero()
{
    // Forty steps of 100000 microseconds make about 4 s. The wait is split so that an abort is
    // noticed before the next step and does not have to sit out the whole zeroing.
    for (int step = 0; step < 40; ++step) {
        if (isIoAborted())
            return false;
        pause(100000);
    }
    return true;
}

QString CDeviceWmxZ::simulatedInfo(const QString& key) const
{
    // The table is built anew on each call, so the ranges follow the current limits(). Keys must
    // match exactly, including case; an unknown one gives the "N/A" text.
    const SensorLimits range = limits();
    const std::pair<const char*, QString> items[] = {
        {"Type", tr("SIMULATION")},
        {"Serial", QStringLiteral("000000")},
        {"MinPower", QString::asprintf("%f dBm", range.minPower)},
        {"MaxPower", QString::asprintf("%f dBm", range.maxPower)},
        {"MinFreq", QString::asprintf("%f", range.minFreq)},
        {"MaxFreq", QString::asprintf("%f", range.maxFreq)},
        {"SPD Mnemonic", QString()},
    };
    for (const auto& item : items)
        if (key == QLatin1String(item.first))
            return item.second;
    return tr("N/A");
}

int CDeviceWmxZ::simulateFetchContav(double* average, double* peak, int* averageCount, double* aperture)
{
    // Clamped while still unsigned, so a huge count cannot turn negative in the conversion to int.
    // A count of 0 works as 1, and 1000 works as 256, which gives 2560 samples.
    const int count = int(std::min<quint32>(std::max<quint32>(m_workingAverageCount, 1), 256));
    // The offset is in dB and becomes a linear factor: 0 gives 1, 20 gives 100.
    const double f = std::pow(10.0, m_workingOffset / 10.0);
    double max = 0;
    const double sum = sumOfSamples(noiseOf<1, ContavFetchNoise>(), 10 * count, &max,
                                    [](double n, int) { return n * 0.3 * 2e-5 + 5e-4 + 1e-5; });
    *average = f * sum / (10 * count);
    *peak = f * max;
    *averageCount = count;
    *aperture = m_workingAperture;
    // The outputs are already filled here, but the call returns 5 until 100 ms have passed since
    // simulateContavStart(). Without a start the elapsed time counts as 0, so the answer stays 5.
    const double elapsed = m_contAvWatchStarted ? waitElapsedMs(m_contAvWatch) : 0.0;
    if (elapsed < 100)
        return 5;
    return 0;
}

int CDeviceWmxZ::simulateContav(CContAvResult* result, CPrecisionTimer* timer)
{
    const int count = int(std::min<quint32>(std::max<quint32>(m_workingAverageCount, 1), 65536));
    const double f = std::pow(10.0, m_workingOffset / 10.0);
    // Starts below any sample, so the first one always sets the peak.
    double max = -HUGE_VAL;
    // Every second noise value is negated, so a constant part of the noise cancels in pairs and
    // the average stays near 0.001 before the factors are applied.
    const double sum = sumOfSamples(noiseOf<1, ContavMeasureNoise>(), count, &max,
                                    [](double n, int i) { return n * (i % 2 ? -1.0 : 1.0) * 2e-5 + 0.001; });
    const double sPara = m_workingSPara ? 10.0 : 1.0;
    result->average = f * sum / count * sPara;
    result->peak = f * max * sPara;
    result->averageCount = count;
    return finishSimulatedContav(result, timer);
}

int CDeviceWmxZ::simulateOtaSingle(COTASingleResult* result, CPrecisionTimer* timer)
{
    double p[3];
    // Powers whose flag is not set come back as NaN and are passed on like that.
    simulateOtaPowers(false, p, &result->averageCount);
    result->power1 = p[0];
    result->power2 = p[1];
    result->power3 = p[2];
    return finishSimulatedContav(result, timer);
}

// A simulated reading takes as long as its aperture.
template <class Result>
int CDeviceWmxZ::finishSimulatedContav(Result* result, CPrecisionTimer* timer)
{
    result->aperture = m_workingAperture;
    result->overload = false;
    result->status.clear();
    // The aperture is in seconds and the pause in microseconds, with 5 ms added: 0.5 gives (5 +
    // 500) * 1000 = 505000. The timestamp is taken afterwards, so it marks the end of the reading.
    pause(static_cast<unsigned int>((5 + int(m_workingAperture * 1000)) * 1000));
    result->timestamp = timer ? timer->elapsedSeconds() : 0;
    return 0;
}

bool CDeviceWmxZ::simulateReading(double* value, double* minimum, double* maximum)
{
    // Without a set-up the reading averages as the automatic averaging does.
    const quint32 count = m_workingAverageCount;
    // simulateContav() takes its count from the member and would treat 0 as 1, so 16 is put in for
    // this one call and the old value is restored right after it.
    if (count == 0)
        m_workingAverageCount = 16;
    CContAvResult r;
    simulateContav(&r, nullptr);
    m_workingAverageCount = count;
    *value = r.average;
    // The simulation's samples lie symmetrically around their average.
    if (minimum)
        *minimum = std::max(0.0, 2 * r.average - r.peak);
    // Both minimum and maximum may be null; value may not. The minimum mirrors the peak about the
    // average: 0.001 with a peak of 0.00102 gives 0.00098, and it never goes below 0.
    if (maximum)
        *maximum = r.peak;
    return true;
}

void CDeviceWmxZ::simulateOtaPowers(bool fetch, double out[3], int* count)
{
    static const double measureBase[3] = {2e-5, 1e-4, 5e-5};
    static const double fetchBase[3] = {1e-5, 1e-4, 1e-6};
    const double* base = fetch ? fetchBase : measureBase;
    const int n = int(std::min<quint32>(std::max<quint32>(m_workingAverageCount, 1), 65536));
    const double f = std::pow(10.0, m_workingOffset / 10.0) * (m_workingSPara ? 10.0 : 1.0);
    SharedNoise<3>& noise = fetch ? noiseOf<3, OtaFetchNoise>() : noiseOf<3, OtaMeasureNoise>();
    std::lock_guard<std::mutex> lock(noise.mutex);
    // Each output has its own generator, and noise is drawn even for an output that is not
    // selected, so the flags do not shift the sequences of later readings. Bit k selects output k:
    // flags of 5 fill out[0] and out[2] and leave NaN in out[1].
    for (int k = 0; k < 3; ++k) {
        double sum = 0;
        for (int i = 0; i < n; ++i)
            sum += base[k] + noise.generator[k].nextSample() * (i % 2 ? -1.0 : 1.0) * 2e-5;
        out[k] = (m_workingOtaFlags & (1u << k)) ? f * sum / n : std::numeric_limits<double>::quiet_NaN();
    }
    *count = n;
}

int CDeviceWmxZ::simulateTimeslot(CTimeslotResult* result, CPrecisionTimer* timer)
{
    // The simulated measurement reads the clock twice before its start: on
    // the tests' clock, which moves as it is read, the simulated noise of
    // what follows depends on it.
    elapsedMsOf(timer);
    const int startMs = elapsedMsOf(timer);
    setFunction(QStringLiteral("simulation()"));
    result->slotCount = kMaxTimeslots;
    std::vector<double> averages(kMaxTimeslots, 0.0);
    std::vector<double> peaks(kMaxTimeslots, 0.0);
    const double f = std::pow(10.0, m_workingOffset / 10.0);
    // Widened before the multiplication so that it cannot overflow. A setting of 2 gives 128
    // passes; zero or less gives none, and averages and peaks then stay 0.
    const qint64 n = qint64(std::max(m_timeslotWorkingValue, 0)) * 64;
    // Slots 2 to 4 carry a signal, each at its own level.
    static const double levels[] = {0.01, 0.001, 1e-5};
    {
        SharedNoise<4>& noise = noiseOf<4, TimeslotNoise>();
        std::lock_guard<std::mutex> lock(noise.mutex);
        for (qint64 k = 0; k < n; ++k) {
            const double sign = (k % 2) ? -1.0 : 1.0;
            for (int i = 0; i < kMaxTimeslots; ++i) {
                double v = noise.generator[0].nextSample() * sign * 1e-9;
                // Slot i takes generator i - 1 and level i - 2, so generators 1 to 3 serve slots 2
                // to 4, while generator 0 supplies the small noise of all slots.
                if (i >= 2 && i <= 4)
                    v += (noise.generator[i - 1].gaussianSample() + 1) * f * levels[i - 2];
                averages[size_t(i)] += v;
                // The first pass must overwrite the initial 0, or a slot with only negative values
                // would report a peak of 0.
                if (k == 0 || v > peaks[size_t(i)])
                    peaks[size_t(i)] = v;
            }
        }
    }
    // Also keeps the division away from n = 0.
    if (m_timeslotWorkingValue > 0)
        for (double& a : averages)
            a /= double(n);
    result->averages = QList<double>(averages.begin(), averages.end());
    result->peaks = QList<double>(peaks.begin(), peaks.end());
    pause(100000);
    stampTimeslot(result, timer, startMs);
    return 0;
}

// Builds the distribution from noise over the window of the last setup.
bool CDeviceWmxZ::simulateStatistics(CStatisticsResult* result, CPrecisionTimer* timer)
{
    setFunction(QStringLiteral("simulation()"));
    if (m_statPoints <= 0)
        return false;
    // The clamped count is stored back in the member, so it stays in force after this call: 250000
    // becomes 100000.
    m_statSampleCount = std::min(std::max(m_statSampleCount, 1), kMaxSimulatedStatisticsSamples);
    const std::vector<double> samples =
        statisticssim::noiseSamples(m_statSampleCount, std::pow(10.0, m_workingOffset / 10.0));
    statisticssim::observeSamples(samples);
    // Mode 4 gives the Cdf and 3 the Ccdf; any other mode falls through to the Pdf.
    const int function = m_modeCode == 4 ? statisticssim::Cdf : m_modeCode == 3 ? statisticssim::Ccdf : statisticssim::Pdf;
    const statisticssim::Curve curve =
        statisticssim::curveOfSamples(samples, m_statRefLevel, m_statRange, m_statPoints, function);
    result->yValues = QList<double>(curve.values.begin(), curve.values.end());
    result->powerLevels = QList<double>(curve.levels.begin(), curve.levels.end());
    result->meanPower = curve.meanPowerW;
    pause(200000);
    result->overload = false;
    result->timestamp = timer ? timer->elapsedSeconds() : 0;
    return true;
}

void CDeviceWmxZ::restartSimulatedNoise()
{
    // Shared with nextTraceNoiseSample(), so no thread can draw from the generator while it is
    // deleted. Only the trace noise restarts; the sources of noiseOf() run on.
    std::lock_guard<std::mutex> lock(g_traceNoiseMutex);
    delete g_traceNoise;
    g_traceNoise = nullptr;
}

int CDeviceWmxZ::simulateTrace(CTraceResult& result, qint64 startMs, const CPrecisionTimer& timer)
{
    setFunction(QStringLiteral("[Trace Simulation]"));
    result.startTime = QDateTime::currentDateTime();
    result.displayFloor = -60;
    const double T = m_traceTime;
    const int N = m_tracePointCount;
    // The negated test also rejects a NaN time. It has to come before the divisions by T and the
    // allocation for N points.
    if (N < 1 || !(T > 0)) {
        // Without a setup there is no trace geometry to simulate.
        traceIoError(tr("Trace is not set up."));
        return 1;
    }
    const int A = qBound(1, m_traceAverageCount, 4096);
    const double o = m_traceOffsetAccepted;
    const double g = std::pow(10.0, m_workingOffset / 10.0);
    const double pi = 3.14159265358979323846;

    // Durations become numbers of points. With T = 1e-4 and N = 1000, the rise takes about 10
    // points, the top 200, the fall 30 and the ripple 40. An offset of -2e-5 puts the pulse start
    // t0 near point 200.
    const int nr = toIndex((1e-6 / T) * N);
    const int nt = toIndex((2e-5 / T) * N);
    const int nf = toIndex((3e-6 / T) * N);
    const int no = toIndex((4e-6 / T) * N);
    const int t0 = toIndex(-(o / T) * N);
    // The sums are 64-bit because each term may reach 1e9 and together they would overflow an int.
    // The rise ends at r, the top at e and the fall at f.
    const qint64 r = qint64(t0) + nr;
    const qint64 e = r + nt;
    const qint64 f = e + nf;

    std::vector<double> shape(size_t(N), 0.0);
    for (int i = 0; i < N; ++i) {
        double v = 0;
        // A raised cosine climbs from 0 to 1, the top sags from 1 to 0.991, and a second cosine
        // falls to 0. A section shorter than one point has length 0 and is skipped, which also
        // avoids dividing by it.
        if (nr > 0 && t0 < i && i <= r)
            v = 0.5 - 0.5 * std::cos(pi * (i - t0) / nr);
        else if (nt > 0 && r < i && i <= e)
            v = 1 + 0.01 * (std::pow(10.0, -double(i - r) / nt) - 1);
        else if (nf > 0 && e < i && i <= f)
            v = 0.99 * (0.5 + 0.5 * std::cos(pi * double(i - e) / nf));
        // Adds a damped ripple of two sine periods to the start of the pulse, at most 10 percent
        // and fading by exp(-5).
        if (no > 0 && t0 < i && qint64(i) <= qint64(t0) + no)
            v *= 1 + 0.1 * std::sin(4 * pi * (i - t0) / no + pi) * std::exp(-5.0 * (i - t0) / no);
        shape[size_t(i)] = v;
    }
    for (int k = 0; k < A; ++k) {
        const double sign = (k % 2) == 0 ? 1.0 : -1.0;
        for (int i = 0; i < N; ++i) {
            const double z = nextTraceNoiseSample();
            const double v = shape[size_t(i)] * 0.01 * g + (z * 5e-9 + 2e-9) * sign + 3e-9;
            // values2 keeps the last pass, values0 the sum that is divided by A below, and values1
            // the largest value of each point. The first pass assigns, so old contents of result
            // do not leak in.
            result.values2[i] = v;
            result.values0[i] = k == 0 ? v : result.values0[i] + v;
            if (k == 0 || v > result.values1[i])
                result.values1[i] = v;
        }
    }
    for (int i = 0; i < N; ++i)
        result.values0[i] /= A;
    result.points = N;

    if (m_tracePulseRequested) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // The references are percentages of the pulse top 0.01: 50 gives 0.005.
        const double mid = m_traceDurationRef / 100 * 0.01;
        const double low = m_traceLowRef / 100 * 0.01;
        const double high = m_traceHighRef / 100 * 0.01;
        const double* v = result.values0;
        // Where the trace crosses x between from and to: the first rise, or
        // the last fall; -1 where it does not.
        auto crossing = [&](qint64 from, qint64 to, double x, bool rise) {
            qint64 found = -1;
            // Stops at N - 2 because the test reads v[i + 1]. Both comparisons are strict, so a
            // point exactly at x does not count as crossed.
            for (qint64 i = qMax<qint64>(from, 0); i <= to && i <= N - 2; ++i)
                if (rise ? v[i] < x && x < v[i + 1] && found < 0 : v[i] > x && x > v[i + 1])
                    found = i;
            return found;
        };
        auto rising = [&](double x) { return crossing(qint64(t0) + 1, r - 1, x, true); };
        auto falling = [&](double x) { return crossing(e + 1, f - 1, x, false); };
        // A missing crossing becomes NaN and carries through the sums and differences below, so
        // one lost edge invalidates only the values that depend on it.
        auto time = [&](qint64 i) { return i < 0 ? nan : double(i) / N * T; };
        const qint64 riseMid = rising(mid), riseLow = rising(low), riseHigh = rising(high);
        const qint64 fallMid = falling(mid), fallLow = falling(low), fallHigh = falling(high);
        result.dutyCycle = result.pulsePeriod = result.riseOvershoot = result.fallOvershoot = nan;
        result.powerAverage = result.powerMin = nan;
        result.pulseDuration = time(fallMid) - time(riseMid);
        result.riseDuration = time(riseHigh) - time(riseLow);
        // On the falling edge the high reference is crossed first, hence low minus high for a
        // positive duration.
        result.fallDuration = time(fallLow) - time(fallHigh);
        result.riseOccurrence = o + time(riseMid);
        result.fallOccurrence = o + time(fallMid);
        result.powerMax = *std::max_element(v, v + N);
        result.pulseTop = 0.01;
        double sum = 0;
        int count = 0;
        // The base is the mean of the points outside the pulse, or NaN when the pulse covers the
        // whole trace.
        for (int i = 0; i < N; ++i) {
            if (i < t0 || i >= f) {
                sum += v[i];
                ++count;
            }
        }
        result.pulseBase = count ? sum / count : nan;
        result.lowRefPower = low;
        result.highRefPower = high;
        result.refPower = mid;
        result.equivalentSamplingAuto = false;
        result.pulseValid = true;
    } else {
        result.pulseValid = false;
    }
    // Waits 90 to 109 ms. The random part comes from Qt's global generator, so it does not advance
    // the trace noise.
    pause(90000 + 1000 * QRandomGenerator::global()->bounded(20u));
    result.overload = false;
    finishTraceResult(result, startMs, timer);
    return 0;
}
