// The script window's meas_hasdata over full queues: bursts of 2048 records
// (prints, numeric values, bar lists; or prints only) and traces of 10,000 points, with the
// output log at its cap. Reports records per second and the longest turn of
// the event loop while a burst is taken, which is how long the GUI thread
// was blocked at once.

#include "scripting/cmeasscripting.h"
#include "scripting/cscriptextension.h"
#include "scripting/editwidget.h"
#include "scripting/terminaldlg.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDomDocument>

#include <algorithm>
#include <chrono>

namespace {

constexpr int kBurst = 2048;

// Takes everything queued as the program does, a batch per turn of the
// event loop; the longest turn goes to *longestMs.
void drainAll(TerminalDlg* win, double* longestMs)
{
    win->meas_hasdata();
    while (win->scriptThreadObject()->hasResults()) {
        const auto t0 = std::chrono::steady_clock::now();
        QCoreApplication::processEvents();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        *longestMs = std::max(*longestMs, ms);
    }
}

std::unique_ptr<TerminalDlg> windowWithPanels()
{
    auto win = std::make_unique<TerminalDlg>(nullptr, Qt::WindowFlags());
    win->resize(1000, 700);
    win->ensureForm();
    QDomDocument doc;
    doc.setContent(QStringLiteral("<Panel>"
                                  "<Entry Type=\"Numeric\" Ref=\"n\" Rx=\"0\" Ry=\"20\" Rw=\"200\" Rh=\"80\"/>"
                                  "<Entry Type=\"Bar\" Ref=\"b\" Rx=\"220\" Ry=\"20\" Rw=\"300\" Rh=\"150\"/>"
                                  "<Entry Type=\"Trace\" Ref=\"t\" Rx=\"0\" Ry=\"200\" Rw=\"500\" Rh=\"250\"/>"
                                  "</Panel>"));
    win->w_edit->loadPanel(doc.documentElement());
    win->config_updated();
    win->show();
    return win;
}

void BM_DispatchBurst(benchmark::State& state)
{
    std::unique_ptr<TerminalDlg> win = windowWithPanels();
    CScriptExtension* api = win->scriptThreadObject()->scriptExtension();
    // The log at its cap first, so every burst also removes lines.
    for (int filled = 0; filled < TerminalDlg::kOutputLogLines + kBurst; filled += kBurst) {
        for (int i = 0; i < kBurst; ++i) {
            CScriptResult r(i * 0.001);
            r.text = QStringLiteral("filling line %1").arg(i);
            api->postResult(r);
        }
        double ignored = 0;
        drainAll(win.get(), &ignored);
    }
    double longestMs = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBurst; ++i) {
            CScriptResult r(i * 0.001);
            // Argument 1: prints only, the output log's own cost.
            switch (state.range(0) ? 0 : i % 3) {
            case 0: r.text = QStringLiteral("reading %1 done").arg(i); break;
            case 1:
                r.kind = CScriptResult::ResultNumeric;
                r.target = QStringLiteral("n");
                r.value = i * 1e-3;
                r.unit = QStringLiteral("W");
                break;
            default:
                r.kind = CScriptResult::ResultBars;
                r.target = QStringLiteral("b");
                r.values = QStringLiteral("0.001,0.002,0.0005,0.003,0.001,0.002,0.004,0.001");
                break;
            }
            api->postResult(r);
        }
        const auto t0 = std::chrono::steady_clock::now();
        drainAll(win.get(), &longestMs);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(ms / 1000.0);
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
    state.counters["longest_block_ms"] = longestMs;
    state.counters["log_lines"] = win->te_output->document()->blockCount();
}
BENCHMARK(BM_DispatchBurst)->ArgName("prints_only")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_DispatchTrace(benchmark::State& state)
{
    std::unique_ptr<TerminalDlg> win = windowWithPanels();
    CScriptExtension* api = win->scriptThreadObject()->scriptExtension();
    QStringList parts;
    for (int i = 0; i < 10000; ++i)
        parts << QString::number(1e-3 * (1 + (i % 100) / 100.0));
    CScriptResult r(0.5);
    r.kind = CScriptResult::ResultTrace;
    r.target = QStringLiteral("t");
    r.values = parts.join(QLatin1Char(','));
    double longestMs = 0;
    for (auto _ : state) {
        api->postResult(r);
        const auto t0 = std::chrono::steady_clock::now();
        drainAll(win.get(), &longestMs);
        win->panels()->repaint();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        longestMs = std::max(longestMs, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["longest_block_ms"] = longestMs;
}
BENCHMARK(BM_DispatchTrace)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
