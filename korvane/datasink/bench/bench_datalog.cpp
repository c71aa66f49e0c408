// The data logger's receive path under a fast publisher: 8 channels, each
// at 10,000 readings per second of simulated time, into the view and the
// log file with a 0.1 s step. Reports values per second handled on the GUI
// thread and how many times faster than the simulated time that is, then
// reads the file back: one line per closed step, and every step's minimum,
// maximum and average equal to those of the values fed (nothing lost).

#include "datasink/datalogdlg.h"
#include "displays/cwidgetlog.h"
#include "foundation/cprecisiontimer.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kChannels = 8;
constexpr int kRate = 10000;   // readings per channel and simulated second
constexpr double kStep = 0.1;  // seconds per file line

// The stopwatch stands still: the first value fixes the time offset at its
// own time stamp, so elapsed times are the time stamps' differences.
const CounterSource kFrozen = {[]() -> qint64 { return 1000; }, []() -> qint64 { return 0; }};

struct StepStat {
    double sum = 0;
    double minimum = 0;
    double maximum = 0;
    qint64 count = 0;
};

double valueOf(int channel, qint64 reading)
{
    return 1.0 + channel + 0.001 * double(reading % 97);
}

// Where the log file puts a value: step ends accumulate by repeated
// addition of the step, and a value belongs to the first end it does not pass.
class StepGrid
{
public:
    int stepOf(double t)
    {
        while (m_ends.empty() || t > m_ends.back())
            m_ends.push_back(m_ends.empty() ? kStep : m_ends.back() + kStep);
        return int(std::lower_bound(m_ends.begin(), m_ends.end(), t) - m_ends.begin());
    }
    double end(int step) const { return m_ends.at(size_t(step)); }

private:
    std::vector<double> m_ends;
};

bool near(double written, double expected)
{
    return std::fabs(written - expected) <= 1e-5 * std::max(1.0, std::fabs(expected));
}

// Compares the file with what was fed; an empty text when they agree.
QString checkFile(const QString& path, const std::vector<std::vector<StepStat>>& fed, int closedSteps)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("cannot read the log file");
    const QStringList lines = QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() != closedSteps)
        return QStringLiteral("%1 lines for %2 closed steps").arg(lines.size()).arg(closedSteps);
    for (int s = 0; s < closedSteps; ++s) {
        const QStringList fields = lines.at(s).split(QStringLiteral(" ; "));
        if (fields.size() != 2 + 3 * kChannels + 2)
            return QStringLiteral("line %1 has %2 fields").arg(s + 1).arg(fields.size());
        for (int c = 0; c < kChannels; ++c) {
            const StepStat& e = fed.at(size_t(s)).at(size_t(c));
            if (e.count == 0)
                return QStringLiteral("step %1 of channel %2 got no value").arg(s + 1).arg(c + 1);
            const double mn = fields.at(2 + 3 * c).toDouble();
            const double mx = fields.at(3 + 3 * c).toDouble();
            const double av = fields.at(4 + 3 * c).toDouble();
            if (!near(mn, e.minimum) || !near(mx, e.maximum) || !near(av, e.sum / double(e.count)))
                return QStringLiteral("step %1 channel %2: %3 %4 %5, fed %6 %7 %8")
                    .arg(s + 1).arg(c + 1).arg(mn).arg(mx).arg(av)
                    .arg(e.minimum).arg(e.maximum).arg(e.sum / double(e.count));
        }
        if (!fields.at(2 + 3 * kChannels).isEmpty())
            return QStringLiteral("line %1 lists old data").arg(s + 1);
    }
    return QString();
}

void BM_DataLogReceive(benchmark::State& state)
{
    CPrecisionTimer::setCounterSource(&kFrozen);
    QTemporaryDir dir;
    DataLogDlg dlg(nullptr, Qt::WindowFlags());
    QStringList names;
    for (int c = 0; c < kChannels; ++c) {
        names << QStringLiteral("Sim:Ch%1:W").arg(c + 1);
        dlg.slot_datasink_configure(names.last());
    }
    QSettings empty(dir.filePath(QStringLiteral("none.ini")), QSettings::IniFormat);
    dlg.readSettings(&empty);
    dlg.ensureForm();
    for (int c = 0; c < kChannels; ++c)
        dlg.channels().channelBoxes().at(c)->setCurrentIndex(c + 1);
    dlg.cb_logpower->setChecked(false);
    dlg.cb_logfile->setChecked(true);
    const QString path = dir.filePath(QStringLiteral("bench.csv"));
    dlg.le_filename->setPlainText(path);
    dlg.le_timestep->setVal(kStep);

    const qint64 readings = state.range(0) * kRate;
    double seconds = 0;
    qint64 values = 0;
    std::vector<std::vector<StepStat>> fed;
    int closedSteps = 0;
    for (auto _ : state) {
        dlg.gui_start();
        if (!dlg.isCapturing()) {
            state.SkipWithError("the recording did not start");
            break;
        }
        QElapsedTimer clock;
        clock.start();
        for (qint64 i = 0; i < readings; ++i) {
            const double t = double(i) / kRate;
            for (int c = 0; c < kChannels; ++c)
                dlg.slot_datasink_receive_data(names.at(c), valueOf(c, i), t);
        }
        seconds += double(clock.nsecsElapsed()) * 1e-9;
        values += readings * kChannels;
        const bool stillRecording = dlg.isCapturing();
        dlg.gui_stop();
        if (!stillRecording) {
            state.SkipWithError("the recording stopped early");
            break;
        }
    }
    // What the last recording should have written.
    StepGrid grid;
    for (qint64 i = 0; i < readings; ++i) {
        const qint64 ms = qint64(std::trunc(double(i) / kRate * 1000.0));
        const int s = grid.stepOf(double(ms) / 1000.0);
        if (size_t(s) >= fed.size())
            fed.resize(size_t(s) + 1, std::vector<StepStat>(kChannels));
        for (int c = 0; c < kChannels; ++c) {
            StepStat& e = fed[size_t(s)][size_t(c)];
            const double v = valueOf(c, i);
            e.minimum = e.count == 0 ? v : std::min(e.minimum, v);
            e.maximum = e.count == 0 ? v : std::max(e.maximum, v);
            e.sum += v;
            ++e.count;
        }
        closedSteps = s; // every step before the last value's is closed
    }
    const QString problem = checkFile(path, fed, closedSteps);
    if (!problem.isEmpty())
        state.SkipWithError(problem.toLocal8Bit().constData());
    CPrecisionTimer::setCounterSource(nullptr);

    state.counters["values_per_s"] = seconds > 0 ? double(values) / seconds : 0.0;
    state.counters["readings_per_s"] = seconds > 0 ? double(values) / kChannels / seconds : 0.0;
    state.counters["x_realtime"] = seconds > 0 ? double(values) / (double(kChannels) * kRate) / seconds : 0.0;
    state.counters["file_lines"] = closedSteps;
}
BENCHMARK(BM_DataLogReceive)->Arg(20)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
