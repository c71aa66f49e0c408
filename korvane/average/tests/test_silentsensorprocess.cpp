// A sensor that falls silent as a user meets it: its simulator program is
// stopped (SIGSTOP), its connections stay open and nothing answers. In each
// mode and over each transport, the window names the sensor within one
// time-out and a second, its thread never waits for the sensor, and Stop
// ends a run that waits for it once the sensor has not answered within its
// time-out, quietly.
#include "average/contavdlg.h"
#include "average/multidlg.h"
#include "average/multisensorlist.h"
#include "average/otamultidlg.h"
#include "average/otasingledlg.h"
#include "average/timeslotdlg.h"
#include "multitestsupport.h"
#include "testsupport.h"
#include "sensor/records/csqmsettings.h"
#include "sqm/cdlgsqmaclr.h"
#include "sqm/cdlgsqmanalyzer.h"
#include "sqm/cdlgsqmspectrum.h"
#include "trace/cdlgotatrace.h"
#include "trace/statisticsdlg.h"
#include "trace/tracedlg.h"

#include "eventgapprobe.h"
#include "gallerysupport.h"
#include "simulatorprocess.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using averagetest::waitUntil;

namespace {

// The sensors' session time-out here: short, so a test that waits for it
// stays short, and long against the machine's own pauses.
constexpr int kTimeoutMs = 2000;
// The bounds are the acceptance's own; they are judged loosely enough for
// a loaded machine, not as a benchmark.
constexpr int kNamedWithinMs = kTimeoutMs + 1000;
constexpr int kGuiGapMs = 150;
// A stop waits for the call in progress until the sensor's time-out, then
// cuts it.
constexpr int kStopWithinMs = kTimeoutMs + 1000;

enum class Backend { UsbTmc, Vxi11 };

struct Sensor {
    QString type;
    QString serial = QStringLiteral("101234");
    QString host;
};

// A measuring mode: its window on the sensor, the types that offer it (by
// USB-TMC and by LAN) and whether it measures channels.
struct Mode {
    const char* name;
    const char* usbType;
    const char* lanType;
    std::function<std::unique_ptr<BaseDlg>(const Sensor&, CSQMSettings*)> make;
    bool channels = false;
};

// The line that ends the run: the sensor named as its opening names it, a
// channel's with the channel before it.
QString namedLine(const Mode& mode, const Sensor& s)
{
    const QString sensor =
        s.host.isEmpty()
            ? QStringLiteral("The sensor %1, %2 does not answer. Check that it is connected and switched on.")
                  .arg(s.type, s.serial)
            : QStringLiteral("The sensor %1, %2 at %3 does not answer. Check its network connection and that it is "
                             "switched on.")
                  .arg(s.type, s.serial, s.host);
    return mode.channels ? QStringLiteral("Channel 1: ") + sensor : sensor;
}

// The readings the sensor was asked for, from the simulator's message log.
class FetchCount
{
public:
    explicit FetchCount(const QString& path) : m_file(path) {}
    int operator()()
    {
        if (!m_file.isOpen() && !m_file.open(QIODevice::ReadOnly))
            return 0;
        m_pending += m_file.readAll();
        int end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QByteArray line = m_pending.left(end);
            m_pending.remove(0, end + 1);
            if (line.startsWith("FETCH") || line.contains(":DATA?"))
                ++m_count;
        }
        return m_count;
    }

private:
    QFile m_file;
    QByteArray m_pending;
    int m_count = 0;
};

template <class Dlg>
std::unique_ptr<BaseDlg> single(const Sensor& s, CSQMSettings* sqm)
{
    auto w = std::make_unique<Dlg>(nullptr, Qt::WindowFlags());
    w->ensureForm();
    w->setSQMSettings(sqm);
    w->setFreqGHz(1e9);
    EXPECT_TRUE(w->setSensor(s.type, s.serial, s.host));
    return w;
}

std::unique_ptr<BaseDlg> statistics(const Sensor& s, CSQMSettings* sqm)
{
    std::unique_ptr<BaseDlg> w = single<StatisticsDlg>(s, sqm);
    // Small results keep a reading short.
    static_cast<StatisticsDlg*>(w.get())->le_points->setVal(10000);
    return w;
}

// Picked for the first channel in the sensor list, as a user does.
template <class Dlg>
std::unique_ptr<BaseDlg> multi(const Sensor& s, CSQMSettings*)
{
    auto w = std::make_unique<Dlg>(nullptr, Qt::WindowFlags());
    w->ensureForm();
    w->slot_addSensor(s.type, s.serial, s.host, QString(), true);
    const int i = w->sensorList().find(s.type, s.serial, s.host);
    EXPECT_GE(i, 0);
    w->cb_sensor->setCurrentIndex(i);
    return w;
}

// Every measuring mode a simulated sensor offers.
const Mode kModes[] = {
    {"Continuous", "WMX-Z51", "WMX-Z56N", single<ContAvDlg>},
    {"Timeslot", "WMX-Z51", "WMX-Z56N", single<TimeslotDlg>},
    {"Statistics", "WMX-Z51", "WMX-Z56N", statistics},
    {"Trace", "WMX-Z51", "WMX-Z56N", single<TraceDlg>},
    {"Multi Channel", "WMX-Z51", "WMX-Z56N", multi<MultiDlg>, true},
    {"OTA Single", "WMX-Z58", "WMX-Z58", single<OTASingleDlg>},
    {"OTA Trace", "WMX-Z58", "WMX-Z58", single<CDlgOTATrace>},
    {"OTA Multi", "WMX-Z58", "WMX-Z58", multi<OTAMultiDlg>, true},
    {"ACLR", "WMX-Z90", "WMX-Z90", single<CDlgSQMAclr>},
    {"Spectrum", "WMX-Z90", "WMX-Z90", single<CDlgSQMSpectrum>},
    {"I/Q Analyzer", "WMX-Z90", "WMX-Z90", single<CDlgSQMAnalyzer>},
};

struct Case {
    const Mode* mode;
    Backend backend;
};

// Rows that fail today, each for a fault of the program still open: they
// run again as soon as their line goes.
struct OpenFault {
    const char* mode;
    Backend backend;
    const char* fault;
};
const std::vector<OpenFault> kOpenFaults = {};

const char* openFault(const Case& c)
{
    for (const auto& f : kOpenFaults)
        if (f.backend == c.backend && qstrcmp(f.mode, c.mode->name) == 0)
            return f.fault;
    return nullptr;
}

std::vector<Case> everyModeOnEveryBackend()
{
    std::vector<Case> cases;
    for (const Mode& m : kModes)
        for (Backend b : {Backend::UsbTmc, Backend::Vxi11})
            cases.push_back({&m, b});
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string name = info.param.mode->name;
    name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return !std::isalnum(uchar(c)); }), name.end());
    return name + (info.param.backend == Backend::UsbTmc ? "_UsbTmc" : "_Vxi11");
}

class SilentSensorProcessTest : public multitest::MultiSensorFixture, public ::testing::WithParamInterface<Case>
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

    // The simulator of one sensor on the backend, its messages logged, and
    // the program pointed at it.
    std::unique_ptr<kvntest::SimulatorProcess> serve(const Case& c, Sensor* sensor, const QString& log)
    {
        std::unique_ptr<kvntest::SimulatorProcess> sim;
        if (c.backend == Backend::UsbTmc) {
            sensor->type = QLatin1String(c.mode->usbType);
            const QString tree = m_dir.filePath(QStringLiteral("usbtmc"));
            sim = std::make_unique<kvntest::SimulatorProcess>(
                QStringList{QStringLiteral("--model=") + sensor->type, QStringLiteral("--usbtmc=") + tree,
                            QStringLiteral("--log=") + log});
            qputenv("KVN_USBTMC_SYSFS", (tree + QStringLiteral("/sys")).toLocal8Bit());
            qputenv("KVN_USBTMC_DEV", (tree + QStringLiteral("/dev")).toLocal8Bit());
        } else {
            sensor->type = QLatin1String(c.mode->lanType);
            sensor->host = QStringLiteral("127.0.0.1");
            sim = std::make_unique<kvntest::SimulatorProcess>(
                QStringList{QStringLiteral("--model=") + sensor->type, QStringLiteral("--vxi11=127.0.0.1"),
                            QStringLiteral("--portmapper-port=0"), QStringLiteral("--log=") + log});
            qputenv("KVN_VXI11_PORTMAPPER_PORT", QByteArray::number(sim->portmapperPort()));
        }
        return sim;
    }
};

TEST_P(SilentSensorProcessTest, ASilentSensorIsNamedWithinATimeOutAndStopEndsTheWaitWithinOne)
{
    const Mode& mode = *GetParam().mode;
    if (const char* fault = openFault(GetParam()))
        GTEST_SKIP() << "open fault: " << fault;
    const QString log = m_dir.filePath(QStringLiteral("messages.log"));
    Sensor sensor;
    const auto sim = serve(GetParam(), &sensor, log);
    ASSERT_TRUE(sim->isReady()) << sim->output().constData();
    CSQMSettings sqm;
    const std::unique_ptr<BaseDlg> window = mode.make(sensor, &sqm);
    kvntest::WindowEvents events(window.get());
    kvntest::EventGapProbe gaps;
    FetchCount fetched(log);

    // Silent during the run: named within one time-out and a second.
    window->start();
    ASSERT_TRUE(waitUntil([&] { return events.started == 1 && fetched() >= 2; }, 30000))
        << traces().join('\n').toStdString() << sim->output().constData();
    traces();
    gaps.start();
    ASSERT_TRUE(sim->silence());
    QElapsedTimer silent;
    silent.start();
    qint64 namedAt = -1;
    QStringList lines;
    // What the user reads: every line above the debug level.
    QStringList shown;
    const QString line = namedLine(mode, sensor);
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const TraceEntry& e : m_tracer.takeTraceEntries()) {
                lines << e.text.mid(14);
                if (e.level != Tracer::Debug)
                    shown << e.text.mid(14);
            }
            if (namedAt < 0 && shown.contains(line))
                namedAt = silent.elapsed();
            return namedAt >= 0 && events.stopped == 1;
        },
        60000))
        << lines.join('\n').toStdString();
    RecordProperty("named_ms", int(namedAt));
    if (!kvntest::sanitizedBuild()) {
        EXPECT_LT(namedAt, kNamedWithinMs) << lines.join('\n').toStdString();
    }
    // Only while the sensor is silent: a start of its own may be slower.
    qint64 worst = gaps.stop();
    qint64 worstOwn = gaps.ownGap();
    EXPECT_FALSE(window->isRunning());
    // The run ends with the one line that names the sensor: no time-out
    // line of its own, nothing empty, no second naming.
    EXPECT_EQ(shown.filter(QStringLiteral("does not answer")), QStringList{line}) << shown.join('\n').toStdString();
    EXPECT_FALSE(shown.contains(QString())) << shown.join('\n').toStdString();
    for (const char* late : {"did not complete in time", "Timeout in"})
        EXPECT_TRUE(shown.filter(QLatin1String(late)).isEmpty()) << shown.join('\n').toStdString();

    // Silent again while a run waits for it: Stop ends the run within the
    // sensor's time-out.
    sim->resume();
    const int before = fetched();
    window->start();
    ASSERT_TRUE(waitUntil([&] { return events.started == 2 && fetched() >= before + 2; }, 30000))
        << traces().join('\n').toStdString();
    gaps.start();
    ASSERT_TRUE(sim->silence());
    // The run is inside a call that gets no answer.
    waitUntil([] { return false; }, 700);
    QElapsedTimer stopping;
    stopping.start();
    window->stop();
    ASSERT_TRUE(waitUntil([&] { return events.stopped == 2; }, 30000)) << traces().join('\n').toStdString();
    const qint64 stopMs = stopping.elapsed();
    RecordProperty("stop_ms", int(stopMs));
    if (!kvntest::sanitizedBuild()) {
        EXPECT_LT(stopMs, kStopWithinMs) << traces().join('\n').toStdString();
    }
    worst = std::max(worst, gaps.stop());
    worstOwn = std::max(worstOwn, gaps.ownGap());
    RecordProperty("worst_gap_ms", int(worst));
    RecordProperty("worst_own_gap_ms", int(worstOwn));
    // A loaded machine may keep the thread from a processor; waiting for
    // the sensor or working for it is the window's own.
    // The limits are figures of the optimised build (see sanitizedBuild).
    if (!kvntest::sanitizedBuild()) {
        EXPECT_LT(worstOwn, kGuiGapMs) << "the window waited for the silent sensor (" << worst << " ms in all)";
    }

    // Killed, the sensor holds nothing either.
    sim->kill();
}

// A USB sensor that is gone (its simulator ended) when a run starts: the
// lines say which sensor and what the user can do; the VISA layer's own
// lines of the failed opening are for a developer.
TEST_F(SilentSensorProcessTest, AGoneUsbSensorAtStartIsOneLineThatSaysWhatToDo)
{
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        const QString log = m_dir.filePath(QStringLiteral("gone.log"));
        Sensor sensor;
        const Case c{&mode, Backend::UsbTmc};
        auto sim = serve(c, &sensor, log);
        ASSERT_TRUE(sim->isReady()) << sim->output().constData();
        CSQMSettings sqm;
        const std::unique_ptr<BaseDlg> window = mode.make(sensor, &sqm);
        kvntest::WindowEvents events(window.get());
        // A channel's sensor is read when it is chosen; that reading is not
        // the start's.
        if (auto* channels = dynamic_cast<MultiChannelDlg*>(window.get())) {
            ASSERT_TRUE(waitUntil([&] { return !channels->isReadingSensors(); }, 30000));
        }
        sim->kill();
        m_tracer.takeTraceEntries();
        window->start();
        ASSERT_TRUE(waitUntil([&] { return events.stopped == 1 || !window->isRunning(); }, 30000));
        waitUntil([] { return false; }, 200);
        QStringList shown;
        for (const TraceEntry& e : m_tracer.takeTraceEntries())
            if (e.level != Tracer::Debug && e.level != Tracer::Info)
                shown << e.text.mid(14);
        const QString line = QStringLiteral("The sensor %1, %2 is not connected. Connect it, or choose another sensor.")
                                 .arg(sensor.type, sensor.serial);
        EXPECT_EQ(shown.filter(QStringLiteral("is not connected")).size(), 1) << shown.join('\n').toStdString();
        EXPECT_TRUE(shown.filter(QStringLiteral("is not connected")).value(0).endsWith(line))
            << shown.join('\n').toStdString();
        EXPECT_LE(shown.size(), 3) << shown.join('\n').toStdString();
        for (const char* internal : {"viOpen", "VI_ERROR", "resource string", "Method:", "Function:"})
            EXPECT_TRUE(shown.filter(QLatin1String(internal)).isEmpty()) << shown.join('\n').toStdString();
        EXPECT_FALSE(shown.contains(QString())) << shown.join('\n').toStdString();
    }
}

// Sensors that fall silent together, as a hub that goes away takes them
// along, beside healthy ones, some of which answer late: one time-out ends
// the run whatever the number of silent ones, each of them is named, a
// healthy sensor is not, however late it answers within its own time-out,
// and one that answers later than its time-out is silent. No silent
// channel's row shows a ready lamp over its last reading while the run ends.
// The SCPI sensors that fall silent share one simulator process (stopped);
// a healthy one has a process of its own; the older sensors of the legacy
// driver answer late, or too late, from the moment the others fall silent.
class SilentTogetherTest : public multitest::MultiSensorFixture
{
public:
    // What a channel's sensor does once the others fall silent.
    enum class Role {
        SilentScpi,    // its simulator is stopped
        HealthyScpi,   // answers on time
        SilentLegacy,  // answers nothing any more
        LateLegacy,    // answers 1.5 s late, within its time-out
        TooLateLegacy, // answers later than its time-out
    };
    struct TogetherCase {
        const char* name;
        std::vector<Role> channels;
    };

protected:
    // Long enough that a second time-out waited cannot pass for the
    // judging of the others.
    static constexpr int kTogetherTimeoutMs = 3000;

    void SetUp() override
    {
        MultiSensorFixture::SetUp();
        VisaDevice::setSessionTimeoutForTesting(kTogetherTimeoutMs);
        // The legacy driver's time-out is the same as the SCPI sensors', so
        // that one waited after theirs would show.
        CDeviceWmxZ::setSensorTimeoutForTesting(kTogetherTimeoutMs);
    }
    void TearDown() override
    {
        VisaDevice::setSessionTimeoutForTesting(0);
        qunsetenv("KVN_VISA_RESOURCES");
        MultiSensorFixture::TearDown();
    }

    static bool isSilent(Role r)
    {
        return r == Role::SilentScpi || r == Role::SilentLegacy || r == Role::TooLateLegacy;
    }

    // published: the name of a channel's readings for the data sinks.
    template <class Dlg>
    void runTogether(const TogetherCase& c, const QString& type, const QString& published)
    {
        const int n = int(c.channels.size());
        const int silentScpi = int(std::count(c.channels.begin(), c.channels.end(), Role::SilentScpi));
        const QString silentFile = m_dir.filePath(QStringLiteral("silent.rsrc"));
        const QString healthyFile = m_dir.filePath(QStringLiteral("healthy.rsrc"));
        const QString healthyLog = m_dir.filePath(QStringLiteral("healthy.log"));
        kvntest::SimulatorProcess silent({QStringLiteral("--model=") + type,
                                          QStringLiteral("--sensors=%1").arg(std::max(silentScpi, 1)),
                                          QStringLiteral("--serial=101234"),
                                          QStringLiteral("--resource-file=") + silentFile});
        kvntest::SimulatorProcess healthy({QStringLiteral("--model=") + type, QStringLiteral("--serial=101300"),
                                           QStringLiteral("--resource-file=") + healthyFile,
                                           QStringLiteral("--log=") + healthyLog});
        ASSERT_TRUE(silent.isReady()) << silent.output().constData();
        ASSERT_TRUE(healthy.isReady()) << healthy.output().constData();
        QByteArray resources;
        for (const QString& path : {silentFile, healthyFile}) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            resources += f.readAll();
        }
        const QString all = m_dir.filePath(QStringLiteral("all.rsrc"));
        QFile out(all);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(resources);
        out.close();
        qputenv("KVN_VISA_RESOURCES", all.toLocal8Bit());

        // Each channel's sensor, by role.
        std::vector<std::pair<QString, QString>> sensors;
        int scpiSilentSeen = 0;
        int legacySeen = 0;
        for (Role r : c.channels) {
            if (r == Role::SilentScpi) {
                sensors.emplace_back(type, QString::number(101234 + scpiSilentSeen++));
            } else if (r == Role::HealthyScpi) {
                sensors.emplace_back(type, QStringLiteral("101300"));
            } else {
                const QString serial = QString::number(810001 + legacySeen++);
                WmxSimAddSensor("WMX-Z81", serial.toLatin1().constData(), 0x0081, 1);
                sensors.emplace_back(QStringLiteral("WMX-Z81"), serial);
            }
        }

        auto w = std::make_unique<Dlg>(nullptr, Qt::WindowFlags());
        w->ensureForm();
        kvntest::WindowEvents events(w.get());
        for (int ch = 0; ch < n; ++ch) {
            const auto& s = sensors[size_t(ch)];
            w->slot_addSensor(s.first, s.second, QString(), QString(), true);
            while (w->currentChannelIndex() != ch)
                w->gui_next_sensor();
            const int i = w->sensorList().find(s.first, s.second, QString());
            ASSERT_GE(i, 0);
            w->cb_sensor->setCurrentIndex(i);
        }
        ASSERT_TRUE(waitUntil([&] { return !w->isReadingSensors(); }, 30000));

        w->start();
        const auto readingsOf = [&](int ch) { return int(events.channel(published.arg(ch + 1)).size()); };
        ASSERT_TRUE(waitUntil(
            [&] {
                for (int ch = 0; ch < n; ++ch)
                    if (readingsOf(ch) < 2)
                        return false;
                return events.started == 1;
            },
            30000))
            << traces().join('\n').toStdString();
        traces();
        std::vector<int> before;
        for (int ch = 0; ch < n; ++ch)
            before.push_back(readingsOf(ch));
        if (silentScpi > 0) {
            ASSERT_TRUE(silent.silence());
        }
        for (int ch = 0; ch < n; ++ch) {
            const QByteArray serial = sensors[size_t(ch)].second.toLatin1();
            switch (c.channels[size_t(ch)]) {
            case Role::SilentLegacy: WmxSimSetReplyDelay(serial.constData(), 600000); break;
            case Role::LateLegacy: WmxSimSetReplyDelay(serial.constData(), 1500); break;
            case Role::TooLateLegacy: WmxSimSetReplyDelay(serial.constData(), 2 * kTogetherTimeoutMs); break;
            default: break;
            }
        }
        QElapsedTimer clock;
        clock.start();
        const auto namedLine = [&](int ch) {
            return QStringLiteral("Channel %1: The sensor %2, %3 does not answer. Check that it is connected and "
                                  "switched on.")
                .arg(ch + 1)
                .arg(sensors[size_t(ch)].first, sensors[size_t(ch)].second);
        };
        const bool anySilent = std::any_of(c.channels.begin(), c.channels.end(), isSilent);
        QStringList shown;
        qint64 lastNamedAt = -1;
        int lampsOverSilence = 0;
        bool endingShot = false;
        const auto takeLines = [&] {
            for (const TraceEntry& e : m_tracer.takeTraceEntries()) {
                if (e.level == Tracer::Debug)
                    continue;
                shown << e.text.mid(14);
                if (shown.last().contains(QLatin1String("does not answer")))
                    lastNamedAt = clock.elapsed();
            }
        };
        if (anySilent) {
            ASSERT_TRUE(waitUntil(
                [&] {
                    takeLines();
                    // Once the window shows a failure, the run ends: a
                    // silent channel's last reading is no longer ready.
                    bool failureShown = false;
                    for (int ch = 0; ch < n; ++ch)
                        failureShown = failureShown
                                       || (isSilent(c.channels[size_t(ch)]) && !w->rows().at(ch).sStatus.isEmpty());
                    if (failureShown && events.stopped == 0) {
                        for (int ch = 0; ch < n; ++ch)
                            lampsOverSilence += isSilent(c.channels[size_t(ch)]) && w->rows().at(ch).bReady ? 1 : 0;
                        if (!endingShot) {
                            saveScreenshot(w->grab().toImage(), QStringLiteral("silent-together-%1-ending.png")
                                                                    .arg(QLatin1String(c.name)));
                            endingShot = true;
                        }
                    }
                    return events.stopped == 1;
                },
                60000))
                << shown.join('\n').toStdString();
        } else {
            // Healthy, however late: every channel reads on for longer than a
            // time-out, and nothing is said.
            ASSERT_TRUE(waitUntil(
                [&] {
                    takeLines();
                    for (int ch = 0; ch < n; ++ch)
                        if (readingsOf(ch) < before[size_t(ch)] + 2)
                            return false;
                    return clock.elapsed() > kTogetherTimeoutMs;
                },
                60000))
                << shown.join('\n').toStdString();
            EXPECT_TRUE(w->isRunning());
            w->stop();
            ASSERT_TRUE(waitUntil([&] { return events.stopped == 1; }, 30000)) << traces().join('\n').toStdString();
        }
        const qint64 endedMs = clock.elapsed();
        saveScreenshot(w->grab().toImage(), QStringLiteral("silent-together-%1-ended.png").arg(QLatin1String(c.name)));
        RecordProperty(std::string(c.name) + "_ended_ms", int(endedMs));
        RecordProperty(std::string(c.name) + "_last_named_ms", int(lastNamedAt));
        EXPECT_FALSE(w->isRunning());
        takeLines();

        // Each silent sensor once, in the SCPI sensors' words; a healthy one
        // never, however late it answers within its time-out.
        int silentCount = 0;
        for (int ch = 0; ch < n; ++ch) {
            SCOPED_TRACE(ch + 1);
            const bool silentOne = isSilent(c.channels[size_t(ch)]);
            silentCount += silentOne ? 1 : 0;
            EXPECT_EQ(shown.count(namedLine(ch)), silentOne ? 1 : 0) << shown.join('\n').toStdString();
            EXPECT_EQ(w->rows().at(ch).sStatus, silentOne ? QStringLiteral("No answer") : QString());
            EXPECT_EQ(w->rows().at(ch).bError, silentOne);
            if (anySilent) {
                EXPECT_FALSE(w->rows().at(ch).bReady);
            }
        }
        EXPECT_EQ(shown.filter(QStringLiteral("does not answer")).size(), silentCount)
            << shown.join('\n').toStdString();
        // A legacy driver's time-out is said by that line alone.
        for (const char* raw : {"Driver error", "vkwmxz", "Error during"})
            EXPECT_TRUE(shown.filter(QLatin1String(raw)).isEmpty()) << shown.join('\n').toStdString();
        EXPECT_EQ(lampsOverSilence, 0);
        if (!anySilent) {
            EXPECT_TRUE(kvntest::errorLines(m_tracer.takeTraceEntries()).isEmpty());
            // The healthy SCPI sensor closed with its own commands.
            if (std::count(c.channels.begin(), c.channels.end(), Role::HealthyScpi) > 0) {
                const auto closed = [&] {
                    QFile log(healthyLog);
                    return log.open(QIODevice::ReadOnly) && log.readAll().trimmed().endsWith("SYST:LED:MODE SENS");
                };
                EXPECT_TRUE(waitUntil(closed, 10000));
            }
        }
        // One time-out and the judging of the others, with a second to
        // spare for a loaded machine: a second time-out waited would take
        // the last naming past it. A late sensor may finish its call after
        // that. Figures of the optimised build.
        if (anySilent && !kvntest::sanitizedBuild()) {
            EXPECT_LT(lastNamedAt, kTogetherTimeoutMs + 2500) << shown.join('\n').toStdString();
        }
        silent.resume();
    }
};

// The rows name the channels' roles in channel order.
using Role = SilentTogetherTest::Role;

TEST_F(SilentTogetherTest, MultiChannelSilentAndLateSensorsSideBySide)
{
    const std::vector<SilentTogetherTest::TogetherCase> cases = {
        {"two-silent", {Role::SilentScpi, Role::HealthyScpi, Role::SilentScpi}},
        {"three-silent", {Role::SilentScpi, Role::HealthyScpi, Role::SilentScpi, Role::SilentScpi}},
        {"legacy-silent-with-two", {Role::SilentScpi, Role::HealthyScpi, Role::SilentScpi, Role::SilentLegacy}},
        // Late within its time-out: it reads on and is never named, alone
        // or beside sensors that fall silent.
        {"legacy-late", {Role::HealthyScpi, Role::LateLegacy}},
        {"legacy-late-beside-silent",
         {Role::SilentScpi, Role::HealthyScpi, Role::LateLegacy, Role::SilentScpi, Role::SilentLegacy}},
        // Later than its time-out: it is silent.
        {"legacy-too-late", {Role::HealthyScpi, Role::LateLegacy, Role::TooLateLegacy}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runTogether<MultiDlg>(c, QStringLiteral("WMX-Z51"), QStringLiteral("Multi:Ch %1:W"));
        if (HasFatalFailure())
            return;
        sensortest::startLegacyDriver(m_dir);
        CDeviceWmxZ::setSensorTimeoutForTesting(kTogetherTimeoutMs);
    }
}

TEST_F(SilentTogetherTest, OtaMultiTwoSilentSensorsCostOneTimeOutEachNamed)
{
    runTogether<OTAMultiDlg>({"ota-two-silent", {Role::SilentScpi, Role::HealthyScpi, Role::SilentScpi}},
                             QStringLiteral("WMX-Z58"), QStringLiteral("OTA Multi:Ch %1 Ant 1:W"));
}

INSTANTIATE_TEST_SUITE_P(EveryModeOnEveryBackend, SilentSensorProcessTest,
                         ::testing::ValuesIn(everyModeOnEveryBackend()), caseName);

} // namespace
