// A sensor that falls silent as a user meets it: its simulator program is
// stopped (SIGSTOP), its connections stay open and nothing answers. In each
// mode and over each transport, the window names the sensor within one
// time-out and a second, its thread never waits for the sensor, and Stop
// ends a run that waits for it at once.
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
constexpr int kStopWithinMs = 600;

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

TEST_P(SilentSensorProcessTest, ASilentSensorIsNamedWithinATimeOutAndStopEndsTheWaitAtOnce)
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

    // Silent again while a run waits for it: Stop ends the run at once.
    sim->resume();
    const int before = fetched();
    window->start();
    ASSERT_TRUE(waitUntil([&] { return events.started == 2 && fetched() >= before + 2; }, 30000))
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
// along: one time-out ends the run whatever their number, each of them is
// named, a healthy sensor beside them is not, and no silent channel's row
// shows a ready lamp over its last reading while the run ends.
class SilentTogetherTest : public multitest::MultiSensorFixture
{
protected:
    // Long enough that a second time-out waited cannot pass for the
    // judging of the others.
    static constexpr int kTogetherTimeoutMs = 3000;

    void SetUp() override
    {
        MultiSensorFixture::SetUp();
        VisaDevice::setSessionTimeoutForTesting(kTogetherTimeoutMs);
    }
    void TearDown() override
    {
        VisaDevice::setSessionTimeoutForTesting(0);
        qunsetenv("KVN_VISA_RESOURCES");
        MultiSensorFixture::TearDown();
    }

    // The silent sensors in one simulator process (on channels 1, 3, 4, ...)
    // and a healthy one in another (on channel 2), all reached through one
    // resource file.
    // published: the name of a channel's readings for the data sinks.
    // withLegacy: an older sensor of the legacy driver (a WMX-Z81) on the
    // channel after them falls silent with them.
    template <class Dlg>
    void fallSilentTogether(const QString& type, const QString& published, int silentCount, bool withLegacy = false)
    {
        const QString silentFile = m_dir.filePath(QStringLiteral("silent.rsrc"));
        const QString healthyFile = m_dir.filePath(QStringLiteral("healthy.rsrc"));
        kvntest::SimulatorProcess silent({QStringLiteral("--model=") + type,
                                          QStringLiteral("--sensors=%1").arg(silentCount),
                                          QStringLiteral("--serial=101234"),
                                          QStringLiteral("--resource-file=") + silentFile});
        kvntest::SimulatorProcess healthy({QStringLiteral("--model=") + type, QStringLiteral("--serial=101300"),
                                           QStringLiteral("--resource-file=") + healthyFile});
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

        auto w = std::make_unique<Dlg>(nullptr, Qt::WindowFlags());
        w->ensureForm();
        kvntest::WindowEvents events(w.get());
        // Channel index -> serial number; channel 2 is the healthy one.
        std::vector<std::pair<int, QString>> channels{{1, QStringLiteral("101300")}};
        std::vector<int> silentChannels;
        for (int k = 0; k < silentCount; ++k) {
            const int channel = k == 0 ? 0 : k + 1;
            silentChannels.push_back(channel);
            channels.emplace_back(channel, QString::number(101234 + k));
        }
        const QString legacyType = QStringLiteral("WMX-Z81");
        const QString legacySerial = QStringLiteral("810001");
        const int legacyChannel = withLegacy ? silentCount + 1 : -1;
        if (withLegacy) {
            WmxSimAddSensor("WMX-Z81", "810001", 0x0081, 1);
            silentChannels.push_back(legacyChannel);
            channels.emplace_back(legacyChannel, legacySerial);
        }
        const auto typeOf = [&](int channel) { return channel == legacyChannel ? legacyType : type; };
        for (const auto& c : channels) {
            w->slot_addSensor(typeOf(c.first), c.second, QString(), QString(), true);
            while (w->currentChannelIndex() != c.first)
                w->gui_next_sensor();
            const int i = w->sensorList().find(typeOf(c.first), c.second, QString());
            ASSERT_GE(i, 0);
            w->cb_sensor->setCurrentIndex(i);
        }
        ASSERT_TRUE(waitUntil([&] { return !w->isReadingSensors(); }, 30000));

        w->start();
        ASSERT_TRUE(waitUntil(
            [&] {
                for (const auto& c : channels)
                    if (events.channel(published.arg(c.first + 1)).size() < 2)
                        return false;
                return events.started == 1;
            },
            30000))
            << traces().join('\n').toStdString();
        traces();
        ASSERT_TRUE(silent.silence());
        if (withLegacy)
            WmxSimWithholdReplies(1);
        QElapsedTimer clock;
        clock.start();
        QStringList shown;
        qint64 lastNamedAt = -1;
        int lampsOverSilence = 0;
        bool endingShot = false;
        const auto namedLine = [&](int channel, const QString& serial) {
            return QStringLiteral("Channel %1: The sensor %2, %3 does not answer. Check that it is connected and "
                                  "switched on.")
                .arg(channel + 1)
                .arg(typeOf(channel), serial);
        };
        ASSERT_TRUE(waitUntil(
            [&] {
                for (const TraceEntry& e : m_tracer.takeTraceEntries()) {
                    if (e.level == Tracer::Debug)
                        continue;
                    shown << e.text.mid(14);
                    if (shown.last().contains(QLatin1String("does not answer")))
                        lastNamedAt = clock.elapsed();
                }
                // Once the window shows a failure, the run ends: a silent
                // channel's last reading is no longer ready.
                bool failureShown = false;
                for (int ch : silentChannels)
                    failureShown = failureShown || !w->rows().at(ch).sStatus.isEmpty();
                if (failureShown && events.stopped == 0) {
                    for (int ch : silentChannels)
                        lampsOverSilence += w->rows().at(ch).bReady ? 1 : 0;
                    if (!endingShot) {
                        saveScreenshot(w->grab().toImage(),
                                       QStringLiteral("silent-together-%1%2-ending.png").arg(silentCount).arg(withLegacy ? "-legacy" : ""));
                        endingShot = true;
                    }
                }
                return events.stopped == 1;
            },
            60000))
            << shown.join('\n').toStdString();
        const qint64 endedMs = clock.elapsed();
        saveScreenshot(w->grab().toImage(), QStringLiteral("silent-together-%1%2-ended.png").arg(silentCount).arg(withLegacy ? "-legacy" : ""));
        RecordProperty("ended_ms", int(endedMs));
        RecordProperty("last_named_ms", int(lastNamedAt));
        EXPECT_FALSE(w->isRunning());
        for (const TraceEntry& e : m_tracer.takeTraceEntries())
            if (e.level != Tracer::Debug)
                shown << e.text.mid(14);

        // Each silent sensor once, the healthy one never: it answers well
        // within the short judging wait, though a sanitized build on a
        // loaded machine may not.
        for (int k = 0; k < silentCount; ++k)
            EXPECT_EQ(shown.count(namedLine(silentChannels[size_t(k)], QString::number(101234 + k))), 1)
                << shown.join('\n').toStdString();
        if (withLegacy) {
            EXPECT_EQ(shown.count(namedLine(legacyChannel, legacySerial)), 1) << shown.join('\n').toStdString();
            // Its driver's time-out is said by that line alone.
            for (const char* raw : {"Driver error", "vkwmxz", "Error during"})
                EXPECT_TRUE(shown.filter(QLatin1String(raw)).isEmpty()) << shown.join('\n').toStdString();
        }
        if (!kvntest::sanitizedBuild()) {
            EXPECT_EQ(shown.filter(QStringLiteral("does not answer")).size(), int(silentChannels.size()))
                << shown.join('\n').toStdString();
            EXPECT_TRUE(shown.filter(QStringLiteral("Channel 2:")).isEmpty()) << shown.join('\n').toStdString();
            EXPECT_TRUE(w->rows().at(1).sStatus.isEmpty());
        }
        EXPECT_EQ(lampsOverSilence, 0);
        for (int ch : silentChannels) {
            EXPECT_EQ(w->rows().at(ch).sStatus, QStringLiteral("No answer")) << "channel " << ch + 1;
            EXPECT_TRUE(w->rows().at(ch).bError);
        }
        for (const auto& c : channels)
            EXPECT_FALSE(w->rows().at(c.first).bReady) << "channel " << c.first + 1;
        // One time-out and the judging of the others, with a second to
        // spare for a loaded machine: a second time-out waited would take
        // the run past it. Figures of the optimised build.
        if (!kvntest::sanitizedBuild()) {
            EXPECT_LT(endedMs, kTogetherTimeoutMs + 2500) << shown.join('\n').toStdString();
            EXPECT_LT(lastNamedAt, kTogetherTimeoutMs + 2500);
        }
        silent.resume();
        if (withLegacy)
            WmxSimWithholdReplies(0);
    }
};

TEST_F(SilentTogetherTest, MultiChannelTwoAndThreeSilentSensorsCostOneTimeOutEachNamed)
{
    for (int count : {2, 3}) {
        SCOPED_TRACE(count);
        fallSilentTogether<MultiDlg>(QStringLiteral("WMX-Z51"), QStringLiteral("Multi:Ch %1:W"), count);
        if (HasFatalFailure())
            return;
    }
}

// The legacy driver's time-out is its own: the same as the SCPI sensors'
// here, so that one waited after theirs would show.
TEST_F(SilentTogetherTest, MultiChannelALegacySensorSilentWithTwoScpiOnesIsNamedWithThem)
{
    CDeviceWmxZ::setSensorTimeoutForTesting(kTogetherTimeoutMs);
    fallSilentTogether<MultiDlg>(QStringLiteral("WMX-Z51"), QStringLiteral("Multi:Ch %1:W"), 2, true);
}

TEST_F(SilentTogetherTest, OtaMultiTwoSilentSensorsCostOneTimeOutEachNamed)
{
    fallSilentTogether<OTAMultiDlg>(QStringLiteral("WMX-Z58"), QStringLiteral("OTA Multi:Ch %1 Ant 1:W"), 2);
}

INSTANTIATE_TEST_SUITE_P(EveryModeOnEveryBackend, SilentSensorProcessTest,
                         ::testing::ValuesIn(everyModeOnEveryBackend()), caseName);

} // namespace
