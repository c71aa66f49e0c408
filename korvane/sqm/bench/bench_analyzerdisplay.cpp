// One display pass of the I/Q analyzer: a captured record converted once
// and shown as time-domain trace, FFT spectrum and constellation, with and
// without painting the window. The capture pace is 25 ms plus the capture,
// so a pass must stay well below that.
#include "sqm/cdlgsqmanalyzer.h"

#include <benchmark/benchmark.h>

#include "benchapplication.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace {

CSQMSignalCheckResult noisyTone(int n)
{
    CSQMSignalCheckResult r;
    r.sampleRate = 12288000;
    uint32_t seed = 1;
    const auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (double(seed >> 8) / double(1u << 24) - 0.5) * 1e-3;
    };
    for (int i = 0; i < n; ++i)
        r.iqSamples.append(qMakePair(float(0.01 * std::cos(i * 0.3) + noise()), float(0.01 * std::sin(i * 0.3) + noise())));
    return r;
}

CSQMStatus status()
{
    CSQMStatus s;
    s.valid = true;
    s.filterCode = 2;
    s.resolutionBandwidth = 5e6;
    return s;
}

void BM_AnalyzerShowResult(benchmark::State& state)
{
    app();
    CDlgSQMAnalyzer dlg(nullptr, Qt::WindowFlags());
    // Its form as when the window is shown; made on first show otherwise.
    dlg.ensureForm();
    const CSQMSignalCheckResult record = noisyTone(int(state.range(0)));
    const CSQMStatus st = status();
    for (auto _ : state)
        dlg.showResult(record, st);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AnalyzerShowResult)->Arg(1024)->Arg(8192)->Unit(benchmark::kMillisecond);

// The record shown and the window (814 x 631, its form's size) painted.
void BM_AnalyzerDisplayPassWithPaint(benchmark::State& state)
{
    app();
    CDlgSQMAnalyzer dlg(nullptr, Qt::WindowFlags());
    // Its form as when the window is shown; made on first show otherwise.
    dlg.ensureForm();
    dlg.resize(814, 631);
    dlg.setAttribute(Qt::WA_DontShowOnScreen);
    dlg.show();
    const CSQMSignalCheckResult record = noisyTone(int(state.range(0)));
    const CSQMStatus st = status();
    QImage image(dlg.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        dlg.showResult(record, st);
        QPainter painter(&image);
        dlg.render(&painter);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AnalyzerDisplayPassWithPaint)->Arg(1024)->Arg(8192)->Unit(benchmark::kMillisecond);

} // namespace
