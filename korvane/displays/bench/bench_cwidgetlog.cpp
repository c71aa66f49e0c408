// Values per second through the data-log view's addValue: eight traces,
// the view shown at 1920 display columns, against the same binning with no
// columns to keep up to date. The time step sets how many values share a
// bin (15 ms wide): 1 ms gives about 15, 20 ms closes a bin with every value.

#include "benchsupport.h"
#include "displays/cwidgetlog.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <cmath>
#include <vector>

namespace {

void addValues(benchmark::State& state, bool shown)
{
    benchApplication();
    const qint64 stepMs = state.range(0);
    CWidgetLog log;
    log.setTraceEnabled(true, 8);
    if (shown) {
        // 1990 px wide: 1920 columns.
        log.resize(1990, 1200);
        QImage image(log.size(), QImage::Format_ARGB32_Premultiplied);
        log.render(&image);
        if (log.columns(0).size() != 0 || log.paneRect(0).width() != 1920)
            state.SkipWithError("the view did not take 1920 columns");
    }
    // Values from a table, so the loop measures the view alone.
    std::vector<double> values(4096);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = -30 + 10 * std::sin(0.01 * double(i));
    size_t next = 0;
    qint64 ms = 0;
    int trace = 0;
    for (auto _ : state) {
        const double value = values[next++ & 4095];
        if (!log.addValue(value, ms, trace)) {
            state.PauseTiming();
            log.Clear();
            ms = 0;
            state.ResumeTiming();
            continue;
        }
        if (++trace == 8) {
            trace = 0;
            ms += stepMs;
        }
    }
    state.SetItemsProcessed(state.iterations());
    if (shown)
        state.counters["columns"] = log.columns(0).size();
}

void BM_AddValueShown(benchmark::State& state) { addValues(state, true); }
void BM_AddValueHidden(benchmark::State& state) { addValues(state, false); }

} // namespace

BENCHMARK(BM_AddValueShown)->Arg(1)->Arg(5)->Arg(20);
BENCHMARK(BM_AddValueHidden)->Arg(1)->Arg(5)->Arg(20);
