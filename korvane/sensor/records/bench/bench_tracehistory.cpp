// Cost of one new trace in a full history (the averages follow
// incrementally, so it must not grow with the capacity) and of parsing a
// property text of 31 columns.

#include "sensor/records/csensorpropdb.h"
#include "sensor/records/ctracehistory.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Builds a rising ramp, point i being level + 0.001 * i: 10000 points from level 1.0 end at
// 10.999.
CTraceData makeTrace(int points, double level)
{
    std::vector<double> v(static_cast<size_t>(points));
    for (int i = 0; i < points; ++i)
        v[static_cast<size_t>(i)] = level + 0.001 * i;
    return CTraceData(points, v.data());
}

void BM_AddTraceToFullHistory(benchmark::State& state)
{
    const int capacity = int(state.range(0));
    CTraceHistory history;
    history.setCapacity(capacity);
    const CTraceData a = makeTrace(10000, 1.0);
    const CTraceData b = makeTrace(10000, 2.0);
    // Filling up to capacity happens before timing, so the measured adds meet a full history. Both
    // registered capacities are even, so the last fill is a and the timed loop carries on the
    // alternation with b.
    for (int i = 0; i < capacity; ++i)
        history.addTrace(i % 2 ? a : b);
    bool odd = false;
    for (auto _ : state) {
        history.addTrace(odd ? a : b);
        odd = !odd;
        // Reading the mean inside the loop puts its cost into the measurement, and DoNotOptimize
        // keeps the compiler from dropping the read.
        benchmark::DoNotOptimize(history.getRunningMean().at(0));
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_AddTraceToFullHistory)->Arg(16)->Arg(256);

void BM_ParsePropertyText(benchmark::State& state)
{
    QString text = QStringLiteral(".PRODUCT Korvane\n.FILE Sensor DB\n.LIST\nNAME");
    QString types = QStringLiteral("STR");
    // Column 0 is NAME with type STR, so counting starts at 1: odd columns become DBL,-3 and even
    // ones INT, 15 of each.
    for (int c = 1; c < 31; ++c) {
        text += QStringLiteral(" K%1").arg(c);
        types += c % 2 ? QStringLiteral(" DBL,-3") : QStringLiteral(" INT");
    }
    text += QLatin1Char('\n') + types + QLatin1Char('\n');
    for (int row = 0; row < state.range(0); ++row) {
        text += QStringLiteral("WMX-Z%1").arg(row);
        for (int c = 1; c < 31; ++c)
            text += QStringLiteral(", %1").arg(c * 10);
        text += QLatin1Char('\n');
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(CSensorPropDb::parseText(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
// The argument is the number of data rows.
BENCHMARK(BM_ParsePropertyText)->Arg(8)->Arg(256);

} // namespace
