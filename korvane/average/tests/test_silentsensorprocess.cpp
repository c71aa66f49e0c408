// A sensor that falls silent as a user meets it: its simulator program is
// stopped (SIGSTOP), its connections stay open and nothing answers. In each
// mode and over each transport, the window names the sensor within one
// time-out and a second, its thread never waits for the sensor, and Stop
// ends a run that waits for it at once.
#include "average/contavdlg.h"
#include "average/multidlg.h"
#include "average/multisensorlist.h"
#include "multitestsupport.h"

#include "eventgapprobe.h"
#include "simulatorprocess.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <memory>

using averagetest::waitUntil;

namespace {

// The sensors' session time-out here: short, so a test that waits for it
// stays short, and long against the machine's own pauses.
constexpr int kTimeoutMs = 2000;
// The bounds are the acceptance's own; they are judged loosely enough for
// a loaded machine, not as a benchmark.
constexpr int kNamedWithinMs = kTimeoutMs + 1000;
constexpr int kGuiGapMs = 150;
constexpr int kStopWithinMs = 600;

enum class Backend { UsbTmc, Vxi11 };

struct Sensor {
    QString type;
    QString serial = QStringLiteral("101234");
    QString host;
};

struct Mode {
    const char* name;
    std::function<std::unique_ptr<MeasWindow>(const Sensor&)> make;
    // The line that names the silent sensor (empty: the run's end names it).
    std::function<QString(const Sensor&)> namedLine;
};

class SilentSensorProcessTest : public multitest::MultiSensorFixture
{
protected:
    void SetUp() override
    {
        MultiSensorFixture::SetUp();
        VisaDevice::setSessionTimeoutForTesting(kTimeoutMs);
    }
    void TearDown() override
    {
        VisaDevice::setSessionTimeoutForTesting(0);
        for (const char* name : {"KVN_USBTMC_SYSFS", "KVN_USBTMC_DEV", "KVN_VXI11_PORTMAPPER_PORT"})
            qunsetenv(name);
        MultiSensorFixture::TearDown();
    }

    // The simulator of one sensor on the backend, and the program pointed at it.
    std::unique_ptr<kvntest::SimulatorProcess> serve(Backend backend, Sensor* sensor, int number)
    {
        std::unique_ptr<kvntest::SimulatorProcess> sim;
        if (backend == Backend::UsbTmc) {
            sensor->type = QStringLiteral("WMX-Z51");
            const QString tree = m_dir.filePath(QStringLiteral("usbtmc%1").arg(number));
            sim = std::make_unique<kvntest::SimulatorProcess>(
                QStringList{QStringLiteral("--model=WMX-Z51"), QStringLiteral("--usbtmc=") + tree});
            qputenv("KVN_USBTMC_SYSFS", (tree + QStringLiteral("/sys")).toLocal8Bit());
            qputenv("KVN_USBTMC_DEV", (tree + QStringLiteral("/dev")).toLocal8Bit());
        } else {
            sensor->type = QStringLiteral("WMX-Z56N");
            sensor->host = QStringLiteral("127.0.0.1");
            sim = std::make_unique<kvntest::SimulatorProcess>(
                QStringList{QStringLiteral("--model=WMX-Z56N"), QStringLiteral("--vxi11=127.0.0.1"),
                            QStringLiteral("--portmapper-port=0")});
            qputenv("KVN_VXI11_PORTMAPPER_PORT", QByteArray::number(sim->portmapperPort()));
        }
        return sim;
    }

    static std::unique_ptr<MeasWindow> continuous(const Sensor& s)
    {
        auto w = std::make_unique<ContAvDlg>(nullptr, Qt::WindowFlags());
        w->ensureForm();
        w->setFreqGHz(1e9);
        EXPECT_TRUE(w->setSensor(s.type, s.serial, s.host));
        return w;
    }
    static std::unique_ptr<MeasWindow> multiChannel(const Sensor& s)
    {
        auto w = std::make_unique<MultiDlg>(nullptr, Qt::WindowFlags());
        w->ensureForm();
        // Picked for the first channel in the sensor list, as a user does.
        w->slot_addSensor(s.type, s.serial, s.host, QString(), true);
        const int i = w->sensorList().find(s.type, s.serial, s.host);
        EXPECT_GE(i, 0);
        w->cb_sensor->setCurrentIndex(i);
        return w;
    }
};

TEST_F(SilentSensorProcessTest, ASilentSensorIsNamedWithinATimeOutAndStopEndsTheWaitAtOnce)
{
    const Mode modes[] = {
        {"Continuous", continuous, nullptr},
        {"Multi Channel", multiChannel,
         [](const Sensor& s) {
             return QStringLiteral("Channel 1: the sensor %1, %2 does not answer.").arg(s.type, s.serial);
         }},
    };
    const struct {
        Backend backend;
        const char* name;
    } backends[] = {{Backend::UsbTmc, "USB-TMC"}, {Backend::Vxi11, "VXI-11"}};

    int number = 0;
    for (const Mode& mode : modes) {
        for (const auto& b : backends) {
            const std::string what = std::string(mode.name) + " over " + b.name;
            SCOPED_TRACE(what);
            Sensor sensor;
            const auto sim = serve(b.backend, &sensor, ++number);
            ASSERT_TRUE(sim->isReady()) << sim->output().constData();
            const std::unique_ptr<MeasWindow> window = mode.make(sensor);
            kvntest::WindowEvents events(window.get());
            kvntest::EventGapProbe gaps;

            // Silent during the run: named within one time-out and a second.
            window->start();
            ASSERT_TRUE(waitUntil([&] { return events.data.size() >= 2; }, 30000))
                << traces().join('\n').toStdString() << sim->output().constData();
            traces();
            gaps.start();
            ASSERT_TRUE(sim->silence());
            QElapsedTimer silent;
            silent.start();
            qint64 namedAt = -1;
            QStringList lines;
            const QString line = mode.namedLine ? mode.namedLine(sensor) : QString();
            ASSERT_TRUE(waitUntil(
                [&] {
                    lines += traces();
                    if (namedAt < 0 && (line.isEmpty() ? events.stopped == 1 : lines.contains(line)))
                        namedAt = silent.elapsed();
                    return namedAt >= 0 && events.stopped == 1;
                },
                60000))
                << lines.join('\n').toStdString();
            RecordProperty(what + " named_ms", int(namedAt));
            EXPECT_LT(namedAt, kNamedWithinMs) << lines.join('\n').toStdString();
            // Only while the sensor is silent: a start of its own may be slower.
            qint64 worst = gaps.stop();
            EXPECT_FALSE(window->isRunning());
            EXPECT_EQ(lines.filter(QStringLiteral("does not answer")).size(), line.isEmpty() ? 0 : 1)
                << lines.join('\n').toStdString();

            // Silent again while a run waits for it: Stop ends the run at once.
            sim->resume();
            window->start();
            ASSERT_TRUE(waitUntil([&] { return events.data.size() >= 4 && events.started == 2; }, 30000))
                << traces().join('\n').toStdString();
            gaps.start();
            ASSERT_TRUE(sim->silence());
            // Past the stop's grace for a sensor that still talks.
            waitUntil([] { return false; }, 700);
            QElapsedTimer stopping;
            stopping.start();
            window->stop();
            ASSERT_TRUE(waitUntil([&] { return events.stopped == 2; }, 30000)) << traces().join('\n').toStdString();
            const qint64 stopMs = stopping.elapsed();
            RecordProperty(what + " stop_ms", int(stopMs));
            EXPECT_LT(stopMs, kStopWithinMs) << traces().join('\n').toStdString();
            worst = std::max(worst, gaps.stop());
            RecordProperty(what + " worst_gap_ms", int(worst));
            EXPECT_LT(worst, kGuiGapMs) << "the window waited for the silent sensor";

            // Killed, the sensor holds nothing either.
            sim->kill();
        }
    }
}

} // namespace
