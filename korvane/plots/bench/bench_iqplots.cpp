// The I/Q plots with large blocks: taking a block, reducing it to bins,
// one paint that draws the curves afresh, the constellation's density grid,
// and a repaint after a cursor move that reuses the cached curve images.
// Each is also printed as a ratio to a reference in the same run: one plain
// pass over the same samples that only finds the smallest and largest
// magnitude; the repaint also against the fresh paint.

#include "plots/cwidgetconstellation.h"
#include "plots/cwidgetiqtrace.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>

namespace {

const QSize kViewSize(1280, 800);

// A tone at an eighth of the rate with a little noise, as a sensor block.
const QVector<complex>& block(int n)
{
    static std::map<int, QVector<complex>> blocks;
    QVector<complex>& b = blocks[n];
    if (b.isEmpty()) {
        std::mt19937 random(7);
        std::normal_distribution<double> noise(0, 0.02);
        b.resize(n);
        for (int i = 0; i < n; ++i)
            b[i] = std::polar(0.8, i * M_PI / 4) + complex(noise(random), noise(random));
    }
    return b;
}

void BM_Reference_MinMaxMagnitude(benchmark::State& state)
{
    const QVector<complex>& data = block(int(state.range(0)));
    for (auto _ : state) {
        double lo = HUGE_VAL, hi = 0;
        for (const complex& s : data) {
            const double m = std::sqrt(s.real() * s.real() + s.imag() * s.imag());
            lo = std::min(lo, m);
            hi = std::max(hi, m);
        }
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
}

void configure(CWidgetIQTrace& w, int n)
{
    w.setFirstSampleNumber(1);
    w.setSampleRate(12.288e6);
    w.setTimeStart(0);
    w.setTimeStop(n / 12.288e6);
    w.setFrequencyRange(6.144e6);
    w.setCursorVisible(true);
    w.resize(kViewSize);
}

void BM_SetIQData(benchmark::State& state)
{
    const int n = int(state.range(0));
    const QVector<char> markers(n, 0);
    CWidgetIQTrace w;
    configure(w, n);
    const QVector<complex>& data = block(n);
    for (auto _ : state)
        w.setIQData(data, markers);
}

void BM_RebuildBins(benchmark::State& state)
{
    const int n = int(state.range(0));
    const QVector<char> markers(n, 0);
    CWidgetIQTrace w;
    configure(w, n);
    const QVector<complex>& data = block(n);
    for (auto _ : state) {
        w.setIQData(data, markers);
        w.rebuildBins();
    }
}

// New data, then the paint event on the screen path: bins, grids and every
// curve image drawn afresh.
void BM_UncachedPaint(benchmark::State& state)
{
    const int n = int(state.range(0));
    const QVector<char> markers(n, 0);
    CWidgetIQTrace w;
    configure(w, n);
    w.setViewMode(int(state.range(1)));
    w.setMarkerPaneVisible(state.range(1) == 5);
    QImage image(kViewSize, QImage::Format_ARGB32_Premultiplied);
    const QVector<complex>& data = block(n);
    for (auto _ : state) {
        w.setIQData(data, markers);
        w.render(&image);
    }
    state.counters["curve_images"] = benchmark::Counter(w.curveRenderCount(), benchmark::Counter::kAvgIterations);
}

// The I/Q analyzer's default record of 1024 samples, a tone at an eighth of
// the rate: every bin holds one sample and the curves zigzag across the
// pane; the marker lanes alternate at every sample. Absolute times only.
void BM_UncachedPaintShortRecord(benchmark::State& state)
{
    const int n = 1024;
    QVector<complex> record(n);
    QVector<char> markers(n);
    for (int i = 0; i < n; ++i) {
        record[i] = std::polar(0.01, i * M_PI / 4);
        markers[i] = char(i % 2 ? 0x05 : 0x0A);
    }
    CWidgetIQTrace w;
    configure(w, n);
    w.setFullScale(0.0125);
    w.setViewMode(int(state.range(0)));
    w.setMarkerPaneVisible(true);
    QImage image(kViewSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        w.setIQData(record, markers);
        w.render(&image);
    }
}

// A cursor move on unchanged data: the cached images are drawn again.
void BM_CachedRepaint(benchmark::State& state)
{
    const int n = int(state.range(0));
    CWidgetIQTrace w;
    configure(w, n);
    w.setViewMode(int(state.range(1)));
    w.setMarkerPaneVisible(state.range(1) == 5);
    w.setIQData(block(n), QVector<char>(n, 0));
    QImage image(kViewSize, QImage::Format_ARGB32_Premultiplied);
    w.render(&image);
    const int renders = w.curveRenderCount();
    double x = 0;
    for (auto _ : state) {
        x += 1e-6;
        w.setCursorPosition(x);
        w.render(&image);
    }
    if (w.curveRenderCount() != renders)
        state.SkipWithError("curve images drawn again");
}

void BM_ConstellationGrid(benchmark::State& state)
{
    const int n = int(state.range(0));
    CWidgetConstellation w;
    const QVector<complex>& data = block(n);
    for (auto _ : state) {
        w.setData(data);
        w.buildGrid();
    }
}

const int kSizes[] = {1 << 20, 4 << 20};

void sizes(benchmark::internal::Benchmark* b)
{
    for (int n : kSizes)
        b->Arg(n);
}

void sizesAndViews(benchmark::internal::Benchmark* b)
{
    for (int n : kSizes)
        for (int view : {0, 5})
            b->Args({n, view});
}

BENCHMARK(BM_Reference_MinMaxMagnitude)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetIQData)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildBins)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UncachedPaint)->Apply(sizesAndViews)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UncachedPaintShortRecord)->DenseRange(0, 10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CachedRepaint)->Apply(sizesAndViews)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConstellationGrid)->Apply(sizes)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        std::printf("\nRatios (time per iteration / reference of the same block size):\n");
        for (int n : kSizes) {
            const std::string size = std::to_string(n);
            const auto reference = times.find("BM_Reference_MinMaxMagnitude/" + size);
            if (reference == times.end())
                continue;
            for (const auto& [name, time] : times) {
                const std::string suffix = "/" + size;
                const bool sameSize = name.find(suffix + "/") != std::string::npos
                                      || name.compare(name.size() - std::min(name.size(), suffix.size()),
                                                      suffix.size(), suffix) == 0;
                if (!sameSize || name == reference->first)
                    continue;
                std::printf("  %-40s %10.3g x reference\n", name.c_str(), time / reference->second);
            }
            for (int view : {0, 5}) {
                const std::string args = size + "/" + std::to_string(view);
                const auto cached = times.find("BM_CachedRepaint/" + args);
                const auto fresh = times.find("BM_UncachedPaint/" + args);
                if (cached != times.end() && fresh != times.end())
                    std::printf("  %-40s %10.3g x uncached paint\n", cached->first.c_str(),
                                cached->second / fresh->second);
            }
        }
    }

    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
