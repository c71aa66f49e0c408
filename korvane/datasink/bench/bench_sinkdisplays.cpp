// The analysis panels, the gauges and the bar chart under a fast publisher:
// 100,000 values per second of simulated time, spread over 4 or 8 channels
// of one measurement, each window's slots on the first channels (the 4-slot
// windows take half the values of 8 channels). The windows are shown and the
// event loop turns every 20 ms of simulated time, so the paints they ask for
// happen as in the program. Reports the cost per value on the GUI thread and
// the window's full repaints per simulated second (at most 5 wanted).

#include "datasink/analysisdlg.h"
#include "datasink/barchartdlg.h"
#include "datasink/gaugedlg.h"

#include <benchmark/benchmark.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>

namespace {

constexpr qint64 kValuesPerSecond = 100000;
constexpr qint64 kMicrosPerValue = 1000000 / kValuesPerSecond;
constexpr qint64 kValuesPerLoopTurn = kValuesPerSecond / 50; // every 20 ms

template <typename W>
void BM_SinkDisplayReceive(benchmark::State& state)
{
    const int channels = int(state.range(0));
    QTemporaryDir dir;
    W dlg(nullptr, Qt::WindowFlags());
    QStringList names;
    for (int c = 0; c < channels; ++c) {
        names << QStringLiteral("Sim:Ch%1:W").arg(c + 1);
        dlg.slot_datasink_configure(names.last());
    }
    QSettings empty(dir.filePath(QStringLiteral("none.ini")), QSettings::IniFormat);
    dlg.readSettings(&empty);
    dlg.ensureForm();
    const QList<QComboBox*>& boxes = dlg.channels().channelBoxes();
    for (int k = 0; k < boxes.size(); ++k)
        boxes.at(k)->setCurrentIndex(k < channels ? k + 1 : 0);
    qint64 micros = 0;
    dlg.setRepaintClockForTesting([&micros] { return micros / 1000; });
    dlg.resize(800, 600);
    dlg.show();
    QCoreApplication::processEvents();

    double seconds = 0;
    qint64 values = 0;
    qint64 simulatedSeconds = 0;
    const int repaintsBefore = dlg.fullRepaints();
    for (auto _ : state) {
        dlg.gui_start();
        QElapsedTimer clock;
        clock.start();
        for (qint64 i = 0; i < kValuesPerSecond; ++i) {
            micros += kMicrosPerValue;
            dlg.slot_datasink_receive_data(names.at(int(i % channels)), 1e-3 * (1.0 + 0.001 * double(i % 97)),
                                           double(micros) * 1e-6);
            if ((i + 1) % kValuesPerLoopTurn == 0)
                QCoreApplication::processEvents();
        }
        seconds += double(clock.nsecsElapsed()) * 1e-9;
        values += kValuesPerSecond;
        ++simulatedSeconds;
        dlg.gui_stop();
    }
    const double repaintsPerSecond = double(dlg.fullRepaints() - repaintsBefore) / double(simulatedSeconds);
    if (repaintsPerSecond > 5.0)
        state.SkipWithError("more than 5 full repaints per second");
    state.counters["ns_per_value"] = values > 0 ? seconds * 1e9 / double(values) : 0.0;
    state.counters["values_per_s"] = seconds > 0 ? double(values) / seconds : 0.0;
    state.counters["full_repaints_per_s"] = repaintsPerSecond;
    state.counters["x_realtime"] = seconds > 0 ? double(simulatedSeconds) / seconds : 0.0;
}

BENCHMARK_TEMPLATE(BM_SinkDisplayReceive, AnalysisDlg)->Arg(4)->Arg(8)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_SinkDisplayReceive, GaugeDlg)->Arg(4)->Arg(8)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_SinkDisplayReceive, BarChartDlg)->Arg(4)->Arg(8)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
