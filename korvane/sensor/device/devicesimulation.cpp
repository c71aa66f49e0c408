// The built-in simulated sensor: what every measuring operation answers
// when no known sensor model is selected (model row 0), on either path.
#include "sensor/device/cdevicevisa.h"

#include "foundation/cnoisegenerator.h"
#include "foundation/cprecisiontimer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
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
    static SharedNoise<N> noise;
    return noise;
}
// The sum of count samples made from the generator's noise; *max is raised
// to the largest.
template <class Sample>
double sumOfSamples(SharedNoise<1>& noise, int count, double* max, Sample sample)
{
    std::lock_guard<std::mutex> lock(noise.mutex);
    double sum = 0;
    for (int i = 0; i < count; ++i) {
        const double v = sample(noise.generator[0].nextSample(), i);
        sum += v;
        *max = std::max(*max, v);
    }
    return sum;
}

enum { ContavMeasureNoise, ContavFetchNoise, OtaMeasureNoise, OtaFetchNoise, TimeslotNoise };


} // namespace

bool CDeviceWmxZ::simulateContavStart()
{
    m_contAvWatch.restart();
    m_contAvWatchStarted = true;
    pause(1000);
    return true;
}

bool CDeviceVisa::simulateSQMSetup(int mode)
{
    setFunction(QStringLiteral("simulation()"));
    return simulateSetup(mode, 200000);
}

// The frequency-selective measurements have no simulation yet.
int CDeviceVisa::simulateSQMMeasurement(int mode)
{
    traceIoError(mode == ModeSQMAclr ? tr("Simulation not yet available for SQM ACLR measurement.")
                                     : tr("Simulation is not yet available for this measurement."));
    return 1;
}

// ---- session operations ----

bool CDeviceWmxZ::simulateReset()
{
    pause(1000000);
    return true;
}

bool CDeviceWmxZ::simulateZeroStart()
{
    pause(100000);
    return true;
}

bool CDeviceWmxZ::simulateZeroComplete(bool* complete)
{
    pause(50000);
    if (complete)
        *complete = true;
    return true;
}

bool CDeviceWmxZ::simulateZero(bool stoppable)
{
    if (!stoppable) {
        pause(4000000);
        return true;
    }
    for (int step = 0; step < 40; ++step) {
        if (isIoAborted())
            return false;
        pause(100000);
    }
    return true;
}

bool CDeviceWmxZ::simulateSelfTest(QString* report, unsigned int microseconds)
{
    if (report)
        *report = QLatin1String(kSimulationText);
    pause(microseconds);
    return true;
}

QString CDeviceWmxZ::simulatedInfo(const QString& key) const
{
    const SensorLimits range = limits();
    if (key == QLatin1String("Type"))
        return tr("SIMULATION");
    if (key == QLatin1String("Serial"))
        return QStringLiteral("000000");
    if (key == QLatin1String("MinPower"))
        return QString::asprintf("%f dBm", range.minPower);
    if (key == QLatin1String("MaxPower"))
        return QString::asprintf("%f dBm", range.maxPower);
    if (key == QLatin1String("MinFreq"))
        return QString::asprintf("%f", range.minFreq);
    if (key == QLatin1String("MaxFreq"))
        return QString::asprintf("%f", range.maxFreq);
    if (key == QLatin1String("SPD Mnemonic"))
        return QString();
    return tr("N/A");
}

int CDeviceWmxZ::simulateFetchContav(double* average, double* peak, int* averageCount, double* aperture)
{
    const int count = int(std::min<quint32>(std::max<quint32>(m_workingAverageCount, 1), 256));
    const double f = std::pow(10.0, m_workingOffset / 10.0);
    double max = 0;
    const double sum = sumOfSamples(noiseOf<1, ContavFetchNoise>(), 10 * count, &max,
                                    [](double n, int) { return n * 0.3 * 2e-5 + 5e-4 + 1e-5; });
    *average = f * sum / (10 * count);
    *peak = f * max;
    *averageCount = count;
    *aperture = m_workingAperture;
    const double elapsed = m_contAvWatchStarted ? waitElapsedMs(m_contAvWatch) : 0.0;
    if (elapsed < 100)
        return 5;
    return 0;
}

int CDeviceWmxZ::simulateContav(CContAvResult* result, CPrecisionTimer* timer)
{
    const int count = int(std::min<quint32>(std::max<quint32>(m_workingAverageCount, 1), 65536));
    const double f = std::pow(10.0, m_workingOffset / 10.0);
    double max = -HUGE_VAL;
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
    pause(static_cast<unsigned int>((5 + int(m_workingAperture * 1000)) * 1000));
    result->timestamp = timer ? timer->elapsedSeconds() : 0;
    return 0;
}

bool CDeviceWmxZ::simulateReading(double* value, double* minimum, double* maximum)
{
    // Without a set-up the reading averages as the automatic averaging does.
    const quint32 count = m_workingAverageCount;
    if (count == 0)
        m_workingAverageCount = 16;
    CContAvResult r;
    simulateContav(&r, nullptr);
    m_workingAverageCount = count;
    *value = r.average;
    // The simulation's samples lie symmetrically around their average.
    if (minimum)
        *minimum = std::max(0.0, 2 * r.average - r.peak);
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
    for (int k = 0; k < 3; ++k) {
        double sum = 0;
        for (int i = 0; i < n; ++i)
            sum += base[k] + noise.generator[k].nextSample() * (i % 2 ? -1.0 : 1.0) * 2e-5;
        out[k] = (m_workingOtaFlags & (1u << k)) ? f * sum / n : std::numeric_limits<double>::quiet_NaN();
    }
    *count = n;
}

int CDeviceWmxZ::simulateTimeslot(CTimeslotResult* result, CPrecisionTimer* timer, int startMs)
{
    setFunction(QStringLiteral("simulation()"));
    result->slotCount = kMaxTimeslots;
    std::vector<double> averages(kMaxTimeslots, 0.0);
    std::vector<double> peaks(kMaxTimeslots, 0.0);
    const double f = std::pow(10.0, m_workingOffset / 10.0);
    const qint64 n = qint64(std::max(m_timeslotWorkingValue, 0)) * 64;
    {
        SharedNoise<4>& noise = noiseOf<4, TimeslotNoise>();
        std::lock_guard<std::mutex> lock(noise.mutex);
        for (qint64 k = 0; k < n; ++k) {
            const double sign = (k % 2) ? -1.0 : 1.0;
            for (int i = 0; i < kMaxTimeslots; ++i) {
                double v = noise.generator[0].nextSample() * sign * 1e-9;
                if (i == 2)
                    v += (noise.generator[1].gaussianSample() + 1) * f * 0.01;
                else if (i == 3)
                    v += (noise.generator[2].gaussianSample() + 1) * f * 0.001;
                else if (i == 4)
                    v += (noise.generator[3].gaussianSample() + 1) * f * 1e-5;
                averages[size_t(i)] += v;
                if (k == 0 || v > peaks[size_t(i)])
                    peaks[size_t(i)] = v;
            }
        }
    }
    if (m_timeslotWorkingValue > 0)
        for (double& a : averages)
            a /= double(n);
    result->averages = QList<double>(averages.begin(), averages.end());
    result->peaks = QList<double>(peaks.begin(), peaks.end());
    pause(100000);
    stampTimeslot(result, timer, startMs);
    return 0;
}
