// Speed of the spectrum path, each against a reference measured in the same
// run: the in-house FFT against FFTW on the same input, a 4 Mi-sample I/Q
// block against the bare window and transform work on its blocks, and a
// full-HD waterfall rebuild against a plain fill of the same picture.
#include "plots/cfft.h"
#include "plots/qtwidgetspectrumex.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Seconds per call, from enough calls to fill about a fifth of a second.
template <typename F>
double secondsPerCall(F&& call)
{
    using Clock = std::chrono::steady_clock;
    // One call runs before the clock starts, so first-call costs such as cold caches and memory
    // touched for the first time stay out of the mean.
    call();
    long calls = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    // The time is checked after a call, so slow ones overshoot: calls of 0.15 s run twice and give
    // 0.30 / 2. At least one call is made, so the division below has no zero.
    while (elapsed < 0.2) {
        call();
        ++calls;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    return elapsed / double(calls);
}

std::vector<complex> randomSamples(size_t n)
{
    // The fixed seed repeats the same noise from run to run, so timings compare like with like.
    std::mt19937 rng(11);
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<complex> v(n);
    for (complex& c : v)
        c = complex(g(rng), g(rng));
    return v;
}

// FFTW with a measured plan (its best case), out of place like CFFT.
class FftwPlan
{
public:
    // m_plan is declared last because the planner needs both arrays allocated. FFTW_MEASURE runs
    // trial transforms in them and overwrites their contents, so load() has to follow
    // construction.
    explicit FftwPlan(int n)
        : m_n(n),
          m_in(fftw_alloc_complex(size_t(n))),
          m_out(fftw_alloc_complex(size_t(n))),
          m_plan(fftw_plan_dft_1d(n, m_in, m_out, FFTW_FORWARD, FFTW_MEASURE))
    {
    }
    ~FftwPlan()
    {
        // The plan refers to both arrays, so it goes first; memory from fftw_alloc_complex has to
        // be returned with fftw_free.
        fftw_destroy_plan(m_plan);
        fftw_free(m_in);
        fftw_free(m_out);
    }
    // A copy would destroy the same plan and free the same arrays a second time.
    FftwPlan(const FftwPlan&) = delete;
    FftwPlan& operator=(const FftwPlan&) = delete;

    // Needs at least m_n samples. One load serves many run() calls, since this out-of-place
    // forward plan leaves its input intact.
    void load(const std::vector<complex>& samples)
    {
        for (int i = 0; i < m_n; ++i) {
            m_in[i][0] = samples[size_t(i)].real();
            m_in[i][1] = samples[size_t(i)].imag();
        }
    }
    void run() { fftw_execute(m_plan); }
    double out0() const { return m_out[0][0]; }

private:
    int m_n;
    fftw_complex* m_in;
    fftw_complex* m_out;
    fftw_plan m_plan;
};

void BM_CfftForward(benchmark::State& state)
{
    const unsigned n = unsigned(state.range(0));
    const std::vector<complex> in = randomSamples(n);
    std::vector<complex> out(n);
    FftwPlan fftw(static_cast<int>(n));
    fftw.load(in);
    const double fftwSeconds = secondsPerCall([&] {
        fftw.run();
        benchmark::DoNotOptimize(fftw.out0());
    });
    // Timed with the same helper as FFTW, so the ratio compares two like means; the loop below
    // gives the benchmark's own figure.
    const double cfftSeconds = secondsPerCall([&] {
        CFFT::Forward(in.data(), out.data(), n);
        benchmark::DoNotOptimize(out.data());
    });
    for (auto _ : state) {
        CFFT::Forward(in.data(), out.data(), n);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["fftw_us"] = fftwSeconds * 1e6;
    // Above 1 means CFFT is slower: 30 us against 20 us gives 1.5.
    state.counters["cfft_over_fftw"] = cfftSeconds / fftwSeconds;
}
// Forward() takes powers of two: these are 1024, 8192, 65536 and 1048576 samples.
BENCHMARK(BM_CfftForward)->Arg(1 << 10)->Arg(1 << 13)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

void BM_SetIQData4Mi(benchmark::State& state)
{
    const int N = 8192;
    const int L = QtWidgetSpectrumEx::MaxIQSamples;
    const std::vector<complex> samples = randomSamples(size_t(L));
    const QVector<complex> block = QVector<complex>(samples.begin(), samples.end());
    QtWidgetSpectrumEx plot;
    plot.setFftLength(N);
    plot.setWaterfallDepth(50);

    // The transforms alone: copy, window and shifted FFT of every block.
    std::vector<double> window(static_cast<size_t>(N));
    CFFT::WindowCoefficients(window.data(), N, CFFT::BlackmanHarris4);
    std::vector<complex> work(static_cast<size_t>(N));
    std::vector<complex> spectrum(static_cast<size_t>(N));
    const double bareSeconds = secondsPerCall([&] {
        // Steps of N / 2 = 4096 overlap neighbouring blocks by half; for 4194304 samples that
        // makes 1023 transforms. Window() works in place, so a block is copied out first.
        for (int s = 0; s + N <= L; s += N / 2) {
            std::copy(samples.begin() + s, samples.begin() + s + N, work.begin());
            CFFT::Window(work.data(), N, window.data());
            CFFT::ForwardShifted(work.data(), spectrum.data(), unsigned(N));
        }
        benchmark::DoNotOptimize(spectrum.data());
    });
    const double widgetSeconds = secondsPerCall([&] { plot.setIQData(block); });
    for (auto _ : state)
        plot.setIQData(block);
    state.counters["bare_ms"] = bareSeconds * 1e3;
    state.counters["widget_over_bare"] = widgetSeconds / bareSeconds;
}
BENCHMARK(BM_SetIQData4Mi)->Unit(benchmark::kMillisecond);

void BM_WaterfallRebuildFullHd(benchmark::State& state)
{
    const int N = 1024;
    QtWidgetSpectrumEx plot;
    plot.setFftLength(N);
    plot.setWaterfallDepth(2000);
    plot.setLevelRange(120);
    std::mt19937 rng(3);
    std::normal_distribution<double> g(0.0, 1e-3);
    // The tone moves from 0.1 to 0.3 cycles per sample over the 2001 blocks, so successive spectra
    // differ.
    for (int i = 0; i < 2001; ++i) {
        QVector<complex> block(N);
        for (int k = 0; k < N; ++k)
            block[k] = std::polar(0.01, 2 * M_PI * (0.1 + 0.0001 * i) * k) + complex(g(rng), g(rng));
        plot.setIQData(block);
    }
    const QRgb fill = plot.colourTable()[100];
    // The reference includes creating the image as well as filling its 1920 x 1080 pixels.
    const double fillSeconds = secondsPerCall([&] {
        QImage image(1920, 1080, QImage::Format_RGB32);
        image.fill(fill);
        benchmark::DoNotOptimize(image.constBits());
    });
    const double rebuildSeconds = secondsPerCall([&] { plot.rebuildWaterfallImage(1920, 1080); });
    for (auto _ : state) {
        plot.rebuildWaterfallImage(1920, 1080);
        benchmark::DoNotOptimize(plot.waterfallImage().constBits());
    }
    state.counters["spectra"] = plot.spectrumHistory().size();
    state.counters["fill_ms"] = fillSeconds * 1e3;
    state.counters["rebuild_over_fill"] = rebuildSeconds / fillSeconds;
}
BENCHMARK(BM_WaterfallRebuildFullHd)->Unit(benchmark::kMillisecond);

} // namespace

// main() with the Qt application object is in bench_iqplots.cpp.
