// The multi-channel workers end to end: simulated SCPI sensors of different
// speeds through the stand-in VISA library, an older sensor on the stand-in
// legacy driver and the built-in simulation side by side; the queue, the
// hand-over of settings and identification, and the failure rules.
#include "average/cmeasmulti.h"
#include "average/cmeasotamulti.h"
#include "multitestsupport.h"
#include "testsupport.h"
#include "tracelines.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

using averagetest::ThreadEvents;
using averagetest::TraceLines;
using averagetest::waitUntil;
using multitest::channelConfigs;

namespace {

class CMeasMultiTest : public multitest::MultiSensorFixture
{
protected:
    // Takes every queued reading into the per-channel lists.
    void drain(CMeasMulti& thread)
    {
        CMultiMeasResult r;
        double t = 0;
        int pending = 0;
        while (thread.takeResult(&r, &t, &pending)) {
            EXPECT_EQ(t, r.time);
            EXPECT_GE(pending, 1);
            readings[r.channel].push_back(r);
        }
    }
    bool drainUntil(CMeasMulti& thread, const std::function<bool()>& done, int ms = 10000)
    {
        return waitUntil(
            [&] {
                drain(thread);
                return done();
            },
            ms);
    }
    int count(int channel) { return int(readings[channel].size()); }

    std::map<int, std::vector<CMultiMeasResult>> readings;
};

TEST_F(CMeasMultiTest, WithoutDevicesOneSettingsAppliedThenDataAvailableEveryPass)
{
    CMeasMulti thread(nullptr, {});
    ThreadEvents events(&thread);
    thread.startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return events.dataAvailable >= 20; }));
    thread.requestMeasurementStop();
    ASSERT_TRUE(waitUntil([&] { return events.finished(); }));
    EXPECT_EQ(events.events.mid(0, 3),
              (QStringList{"started", "settings_applied", "data_available"}));
    EXPECT_EQ(events.count("settings_applied"), 1);
    EXPECT_EQ(events.count("meas_error"), 0);
    EXPECT_GT(thread.lastDataAvailableTime(), 0.0);
}

TEST_F(CMeasMultiTest, ChannelsOfDifferentSpeedsQueueSideBySideAndADisabledOneIsNeverOpened)
{
    auto fast = addScpiSensor("101001", 2);
    auto middle = addScpiSensor("101002", 20);
    auto slow = addScpiSensor("101003", 80);
    auto off = addScpiSensor("101004", 2);
    startServer();
    const QString z51 = QStringLiteral("WMX-Z51");
    CMeasMulti thread(nullptr, {device(z51, "101001"), device(z51, "101002"), device(z51, "101003"),
                                device(z51, "101004")});
    ThreadEvents events(&thread);
    QVector<CContAvSettings> configs = channelConfigs({true, true, true, false});
    configs[0].offset = 1;
    configs[1].offset = 2;
    configs[2].offset = 3;
    thread.setSettings(configs, CSQMSettings(), false);
    // The slow sensor's first reading is held until the others have
    // delivered several: however slow the machine's passes, the fast
    // channels must not wait for it.
    slow->setMeasurementCompletes(false);
    thread.startMeasurement();
    ASSERT_TRUE(drainUntil(thread, [&] { return count(0) >= 5 && count(1) >= 3; }))
        << traces().join('\n').toStdString();
    EXPECT_EQ(count(2), 0);
    EXPECT_TRUE(slow->isMeasuring()) << "the slow sensor is inside its reading";
    slow->setMeasurementCompletes(true);
    ASSERT_TRUE(drainUntil(thread, [&] { return count(2) >= 3; })) << traces().join('\n').toStdString();
    thread.requestMeasurementStop();
    ASSERT_TRUE(waitUntil([&] { return events.finished(); }));
    drain(thread);

    EXPECT_EQ(events.count("meas_error"), 0) << traces().join('\n').toStdString();
    EXPECT_EQ(count(3), 0);
    EXPECT_TRUE(off->receivedCommands().empty()) << "a disabled channel is never opened";
    EXPECT_GT(count(0), count(2)) << "the fast sensor does not wait for the slow one";
    for (int ch = 0; ch < 3; ++ch) {
        double last = 0;
        for (const CMultiMeasResult& r : readings[ch]) {
            EXPECT_EQ(r.channel, ch);
            EXPECT_DOUBLE_EQ(r.offset, ch + 1.0);
            EXPECT_NEAR(r.minPower, 1e-10, 1e-22) << "-70 dBm";
            EXPECT_GE(r.time, last);
            last = r.time;
        }
    }
    for (const auto& s : {fast, middle, slow}) {
        EXPECT_TRUE(received(*s, "SYST:LED:COL #H0000FF00")) << "green while measuring";
        // The simulator records on its own thread.
        EXPECT_TRUE(waitUntil([&] { return received(*s, "SYST:LED:MODE SENS"); }, 10000)) << "closed at the end";
    }
    EXPECT_GT(events.dataAvailable, 0);
}

// Each sensor's closing pauses 100 ms: eight of them outlast a stop's grace
// time, which must cut only a sensor that does not answer.
TEST_F(CMeasMultiTest, AStopClosesEverySensorHoweverLongTheirClosingTakesTogether)
{
    constexpr int kSensors = 8;
    std::vector<std::shared_ptr<multitest::SimulatedScpiSensor>> sensors;
    std::vector<std::string> serials;
    for (int i = 0; i < kSensors; ++i) {
        serials.push_back(std::to_string(101010 + i));
        sensors.push_back(addScpiSensor(serials.back().c_str(), 2));
    }
    startServer();
    QVector<CDeviceVisa*> devices;
    for (const std::string& serial : serials)
        devices << device(QStringLiteral("WMX-Z51"), QString::fromStdString(serial));
    CMeasMulti thread(nullptr, devices);
    ThreadEvents events(&thread);
    thread.setSettings(channelConfigs(QVector<bool>(kSensors, true)), CSQMSettings(), false);
    thread.startMeasurement();
    ASSERT_TRUE(drainUntil(thread, [&] { return count(kSensors - 1) >= 2; })) << traces().join('\n').toStdString();
    // The closing at the program's own pace.
    CDeviceWmxZ::setTimeScaleForTesting(1);
    thread.requestMeasurementStop();
    ASSERT_TRUE(waitUntil([&] { return events.finished(); }));
    EXPECT_EQ(events.count("meas_error"), 0) << traces().join('\n').toStdString();
    for (int i = 0; i < kSensors; ++i) {
        EXPECT_TRUE(waitUntil([&] { return received(*sensors[size_t(i)], "SYST:LED:MODE SENS"); }, 10000))
            << "sensor " << i + 1 << " is closed";
    }
}

// A stop lets every sensor that answers finish and close with its own
// commands, one that answers late but within its time-out too; only the
// one that stays silent for its time-out is cut, and that is no error.
TEST_F(CMeasMultiTest, AStopClosesEverySensorThatAnswersAndCutsOnlyASilentOne)
{
    // Five times the late sensor's delay: a sanitized build on a loaded
    // machine must not turn late into silent.
    constexpr int kTimeoutMs = 6000;
    VisaDevice::setSessionTimeoutForTesting(kTimeoutMs);
    auto healthy = addScpiSensor("101001", 2);
    auto late = addScpiSensor("101002", 2);
    auto silent = addScpiSensor("101003", 2);
    startServer();
    const QString z51 = QStringLiteral("WMX-Z51");
    CMeasMulti thread(nullptr, {device(z51, "101001"), device(z51, "101002"), device(z51, "101003")});
    ThreadEvents events(&thread);
    thread.setSettings(channelConfigs({true, true, true}), CSQMSettings(), false);
    thread.startMeasurement();
    ASSERT_TRUE(drainUntil(thread, [&] { return count(0) >= 2 && count(1) >= 2 && count(2) >= 2; }));
    late->setAnswerDelayMs(1200);
    const int lateBefore = count(1);
    ASSERT_TRUE(drainUntil(thread, [&] { return count(1) > lateBefore; }, 60000))
        << "the late sensor reads on\n" << traces().join('\n').toStdString();
    std::atomic<int> unanswered{0};
    std::atomic<int> closingsWhileSilent{0};
    multitest::SimulatedScpiSensor* const s = silent.get();
    silent->setMessageObserver([&unanswered, &closingsWhileSilent, s](const std::string& message) {
        if (!s->isHung())
            return;
        ++unanswered;
        if (message.find("SYST:LED:MODE SENS") != std::string::npos)
            ++closingsWhileSilent;
    });
    silent->setHung(true);
    ASSERT_TRUE(drainUntil(thread, [&] { return unanswered.load() > 0; })) << "the worker waits for an answer";
    thread.requestMeasurementStop();
    ASSERT_TRUE(drainUntil(thread, [&] { return events.finished(); }, 30000));
    EXPECT_EQ(events.count("meas_error"), 0) << "a cut is no error\n" << traces().join('\n').toStdString();
    for (const auto& answering : {healthy, late}) {
        EXPECT_TRUE(waitUntil([&] { return received(*answering, "SYST:LED:MODE SENS"); }, 10000))
            << answering->identity().serialNumber << " is closed with its own commands";
    }
    silent->setMessageObserver(nullptr);
    silent->setHung(false);
    EXPECT_EQ(closingsWhileSilent.load(), 0) << "the silent one is not spoken to again";
    EXPECT_TRUE(thread.channelDevice(2)->isIoAborted()) << "the silent one is cut";
    EXPECT_FALSE(thread.channelDevice(1)->isIoAborted()) << "the late one is not";
    VisaDevice::setSessionTimeoutForTesting(0);
}

TEST_F(CMeasMultiTest, AChannelThatNeverDeliversHoldsBackDataAvailableButNotTheOthers)
{
    addScpiSensor("101001", 1);
    auto stuck = addScpiSensor("101002", 1);
    addScpiSensor("101003", 1);
    stuck->setMeasurementCompletes(false);
    startServer();
    const QString z51 = QStringLiteral("WMX-Z51");
    CMeasMulti thread(nullptr, {device(z51, "101001"), device(z51, "101002"), device(z51, "101003")});
    ThreadEvents events(&thread);
    thread.setSettings(channelConfigs({true, true, true}), CSQMSettings(), false);
    thread.startMeasurement();
    ASSERT_TRUE(drainUntil(thread, [&] { return count(0) >= 5 && count(2) >= 5; }));
    thread.requestMeasurementStop();
    ASSERT_TRUE(waitUntil([&] { return events.finished(); }));
    EXPECT_EQ(count(1), 0);
    EXPECT_EQ(events.dataAvailable, 0);
    EXPECT_EQ(events.count("meas_error"), 0);
}

TEST_F(CMeasMultiTest, AFullQueueHoldsTheWorkerUntilATakeAndAStopStillEndsIt)
{
    addScpiSensor("101001", 0);
    addScpiSensor("101002", 0);
    startServer();
    const QString z51 = QStringLiteral("WMX-Z51");
    CMeasMulti thread(nullptr, {device(z51, "101001"), device(z51, "101002")}, 6);
    ThreadEvents events(&thread);
    thread.setSettings(channelConfigs({true, true}), CSQMSettings(), false);
    thread.startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return thread.queuedResults() == 6; }));
    QThread::msleep(100);
    EXPECT_EQ(thread.queuedResults(), 6);
    CMultiMeasResult r;
    int pending = 0;
    ASSERT_TRUE(thread.takeResult(&r, nullptr, &pending));
    EXPECT_EQ(pending, 6);
    ASSERT_TRUE(waitUntil([&] { return thread.queuedResults() == 6; }));
    QElapsedTimer clock;
    clock.start();
    thread.requestMeasurementStop();
    ASSERT_TRUE(waitUntil([&] { return events.finished(); }, 2000));
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(events.count("meas_error"), 0);
}

TEST_F(CMeasMultiTest, SettingsOfTheWrongSizeChangeNothing)
{
    CMeasMulti thread(nullptr, {device("WMX-Z00", "000000"), device("WMX-Z00", "000000")});
    QVector<CContAvSettings> configs = channelConfigs({true, false});
    configs[0].offset = 7;
    thread.setSettings(configs, CSQMSettings(), false);
    for (int size : {1, 3}) {
        QVector<CContAvSettings> other = channelConfigs(QVector<bool>(size, false));
        thread.setSettings(other, CSQMSettings(), false);
        ASSERT_EQ(thread.configurationCopy().size(), 2) << size;
        EXPECT_DOUBLE_EQ(thread.configurationCopy()[0].offset, 7) << size;
    }
}

TEST_F(CMeasMultiTest, AShortConfigurationEndsTheRunBeforeAnySensorIsTouched)
{
    auto sensor = addScpiSensor("101001");
    startServer();
    CMeasMulti thread(nullptr, {device("WMX-Z51", "101001")});
    ThreadEvents events(&thread);
    thread.startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return events.finished(); }));
    EXPECT_EQ(events.count("meas_error"), 1);
    QString text;
    thread.takeMeasurementError(&text);
    EXPECT_EQ(text, QStringLiteral("Invalid length of measurement config data."));
    EXPECT_TRUE(sensor->receivedCommands().empty());
}

// The sensors open side by side: one that cannot be opened ends the run
// once the others have opened, and every one opened is closed again.
TEST_F(CMeasMultiTest, AChannelThatCannotBeOpenedClosesTheOthersAgain)
{
    auto first = addScpiSensor("101001");
    auto third = addScpiSensor("101003");
    startServer();
    const QString z51 = QStringLiteral("WMX-Z51");
    // The second sensor is not there.
    CMeasMulti thread(nullptr, {device(z51, "101001"), device(z51, "101002"), device(z51, "101003")});
    ThreadEvents events(&thread);
    thread.setSettings(channelConfigs({true, true, true}), CSQMSettings(), false);
    thread.startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return events.finished(); }));
    EXPECT_EQ(events.count("meas_error"), 2) << "before and after the device's own lines";
    QString text;
    thread.takeMeasurementError(&text);
    EXPECT_EQ(text, QStringLiteral("Error during initialization: Ch 2"));
    EXPECT_EQ(events.count("settings_applied"), 0);
    for (const auto& s : {first, third}) {
        EXPECT_TRUE(waitUntil([&] { return received(*s, "SYST:LED:MODE SENS"); }, 10000))
            << s->identity().serialNumber << " is closed again";
    }
    EXPECT_FALSE(thread.channelDevice(0)->isConnected());
    EXPECT_FALSE(thread.channelDevice(2)->isConnected());
}

TEST_F(CMeasMultiTest, ASetUpFailureNamesTheChannelAsTheWindowNumbersItBeforeTheUntakenText)
{
    auto first = addScpiSensor("101001");
    auto second = addScpiSensor("101002");
    startServer();
    const QString z51 = QStringLiteral("WMX-Z51");
    CMeasMulti thread(nullptr, {device(z51, "101001"), device(z51, "101002")});
    ThreadEvents events(&thread);
    // A first run leaves a text that nobody takes.
    thread.startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return events.finished(); }));
    events.events.clear();

    QVector<CContAvSettings> configs = channelConfigs({true, true});
    configs[1].offset = 250;
    thread.setSettings(configs, CSQMSettings(), false);
    thread.startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return events.finished(); }));
    EXPECT_EQ(events.count("meas_error"), 1);
    QString text;
    thread.takeMeasurementError(&text);
    EXPECT_EQ(text, QStringLiteral("Channel #2 Configuration Error\nInvalid length of measurement config data."));
    EXPECT_TRUE(received(*first, "SYST:LED:MODE SENS"));
    EXPECT_TRUE(received(*second, "SYST:LED:MODE SENS"));
    EXPECT_TRUE(traces().contains(QStringLiteral("Offset out of range (250 dB).")));

    // With nothing left untaken the text ends with the channel, not with an empty line.
    events.events.clear();
    thread.setSettings(configs, CSQMSettings(), false);
    thread.startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return events.finished(); }));
    EXPECT_EQ(events.count("meas_error"), 1);
    thread.takeMeasurementError(&text);
    EXPECT_EQ(text, QStringLiteral("Channel #2 Configuration Error"));
}

TEST_F(CMeasMultiTest, SensorsLostMidRunGiveOneErrorEachAndEndTheRun)
{
    const char* const serials[] = {"101100", "101101", "101102", "101103"};
    std::vector<std::shared_ptr<multitest::SimulatedScpiSensor>> sensors;
    for (const char* serial : serials)
        sensors.push_back(addScpiSensor(serial, 5));
    startServer();
    for (int lost = 1; lost <= 2; ++lost) {
        const auto& first = sensors[size_t(2 * lost - 2)];
        const auto& second = sensors[size_t(2 * lost - 1)];
        const QString z51 = QStringLiteral("WMX-Z51");
        CMeasMulti thread(nullptr, {device(z51, QLatin1String(serials[2 * lost - 2])),
                                    device(z51, QLatin1String(serials[2 * lost - 1]))});
        ThreadEvents events(&thread);
        thread.setSettings(channelConfigs({true, true}), CSQMSettings(), false);
        readings.clear();
        thread.startMeasurement();
        ASSERT_TRUE(drainUntil(thread, [&] { return count(0) >= 2 && count(1) >= 2; }));
        if (lost == 2) {
            // The first sensor goes right after answering a reading; while
            // the worker waits for that answer the second one goes, so both
            // fail in the same fetch step.
            first->setCloseAfterReply("FETCH?");
            first->setReplyDelayMs("FETCH?", 300);
            QThread::msleep(100);
        }
        second->setPresent(false);
        ASSERT_TRUE(drainUntil(thread, [&] { return events.finished(); }));
        EXPECT_EQ(events.count("meas_error"), lost) << traces().join('\n').toStdString();
        if (lost == 1) {
            EXPECT_TRUE(received(*first, "SYST:LED:MODE SENS")) << "the channel still there is closed";
        }
        EXPECT_FALSE(thread.channelDevice(0)->isConnected());
        EXPECT_FALSE(thread.channelDevice(1)->isConnected());
    }
}

TEST_F(CMeasMultiTest, IdentifyBlinksOneSensorAndNeverCancelsASettingsChange)
{
    auto first = addScpiSensor("101001", 2);
    auto second = addScpiSensor("101002", 2);
    startServer();
    const QString z51 = QStringLiteral("WMX-Z51");
    CMeasMulti thread(nullptr, {device(z51, "101001"), device(z51, "101002")});
    ThreadEvents events(&thread);
    QVector<CContAvSettings> configs = channelConfigs({true, true});
    thread.setSettings(configs, CSQMSettings(), false);
    thread.startMeasurement();
    ASSERT_TRUE(drainUntil(thread, [&] { return count(0) >= 2 && count(1) >= 2; }));
    ASSERT_EQ(events.count("settings_applied"), 1);

    // An offset change and, right after it, the identification of channel 2.
    configs[0].offset = 3.5;
    thread.setSettings(configs, CSQMSettings(), false);
    configs[1].identify = true;
    thread.setSettings(configs, CSQMSettings(), true);
    ASSERT_TRUE(drainUntil(thread, [&] {
        return received(*second, "SYST:LED:COL #H0200FF00") && events.count("settings_applied") == 2;
    }));
    EXPECT_TRUE(received(*first, "SENS:CORR:OFFS 3.5")) << "the change made before still reaches the sensor";
    readings.clear();
    ASSERT_TRUE(drainUntil(thread, [&] { return count(0) >= 2; }));
    EXPECT_DOUBLE_EQ(readings[0].back().offset, 3.5);

    // The end of the identification sets the lights only.
    const int before = int(second->receivedCommands().size());
    configs[1].identify = false;
    thread.setSettings(configs, CSQMSettings(), true);
    ASSERT_TRUE(drainUntil(thread, [&] { return indexOf(*second, "SYST:LED:COL #H0000FF00", before) >= 0; }));
    EXPECT_GE(indexOf(*second, "ABORT", before), 0);
    readings.clear();
    ASSERT_TRUE(drainUntil(thread, [&] { return count(1) >= 2; })) << "measuring goes on";
    EXPECT_EQ(events.count("settings_applied"), 2);
    EXPECT_FALSE(thread.isIdentifyPending());
    thread.requestMeasurementStop();
    ASSERT_TRUE(waitUntil([&] { return events.finished(); }));
    EXPECT_EQ(events.count("meas_error"), 0);
}

// Readings a window left untaken must not pass for the new run's first.
TEST_F(CMeasMultiTest, AStartDropsWhatAnEarlierRunLeftQueued)
{
    CMeasMulti thread(nullptr, {});
    ThreadEvents events(&thread);
    CMultiMeasResult r;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(thread.putResult(r));
    thread.startMeasurement();
    EXPECT_EQ(thread.queuedResults(), 0);
    thread.requestMeasurementStop();
    ASSERT_TRUE(waitUntil([&] { return events.finished(); }));
}

TEST_F(CMeasMultiTest, AStopRightAfterTheStartIsKept)
{
    addScpiSensor("101001");
    startServer();
    CMeasMulti thread(nullptr, {device("WMX-Z51", "101001")});
    ThreadEvents events(&thread);
    thread.setSettings(channelConfigs({true}), CSQMSettings(), false);
    thread.startMeasurement();
    thread.requestMeasurementStop();
    ASSERT_TRUE(waitUntil([&] { return events.finished(); }, 3000));
    EXPECT_EQ(events.count("meas_error"), 0);
    EXPECT_FALSE(thread.channelDevice(0)->isConnected());
}

// Each sensor applies its channel's level offset to what it reports, the
// older one of the legacy driver as a SCPI one does.
TEST_F(CMeasMultiTest, AnOlderSensorAndTheSimulationMeasureBesideAScpiSensor)
{
    addScpiSensor("101001", 5);
    addScpiSensor("101002", 5);
    startServer();
    WmxSimAddSensor("WMX-Z81", "810001", 0x0081, 1);
    WmxSimAddSensor("WMX-Z81", "810002", 0x0081, 1);
    CMeasMulti thread(nullptr, {device("WMX-Z51", "101001"), device("WMX-Z81", "810001"),
                                device("WMX-Z00", "000000"), device("WMX-Z00", "000000"),
                                device("WMX-Z51", "101002"), device("WMX-Z81", "810002")});
    ThreadEvents events(&thread);
    QVector<CContAvSettings> configs = channelConfigs({true, true, true, true, true, true});
    configs[4].offset = 4;
    configs[5].offset = 4;
    thread.setSettings(configs, CSQMSettings(), false);
    thread.startMeasurement();
    ASSERT_TRUE(drainUntil(thread, [&] {
        for (int ch = 0; ch < 6; ++ch)
            if (count(ch) < 2)
                return false;
        return true;
    })) << traces().join('\n').toStdString();
    thread.requestMeasurementStop();
    ASSERT_TRUE(waitUntil([&] { return events.finished(); }));
    EXPECT_EQ(events.count("meas_error"), 0) << traces().join('\n').toStdString();
    EXPECT_NEAR(readings[0].front().average, 1e-5, 1e-6) << "-20 dBm";
    EXPECT_NEAR(readings[1].front().average, 1e-5, 1e-6) << "-20 dBm";
    EXPECT_NEAR(readings[2].front().average, 5e-4, 1e-4) << "the simulation's level";
    for (int ch : {4, 5}) {
        EXPECT_NEAR(readings[ch].back().average, std::pow(10.0, -1.6) / 1000, 2e-6) << ch << ": -20 dBm + 4 dB";
        EXPECT_DOUBLE_EQ(readings[ch].back().offset, 4.0);
    }
    for (int ch = 0; ch < 6; ++ch)
        EXPECT_DOUBLE_EQ(readings[ch].front().minPower, dbmToWatt(thread.channelDevice(ch)->getMinPower())) << ch;
    EXPECT_GT(events.dataAvailable, 0);
    EXPECT_FALSE(thread.channelDevice(1)->isConnected());
}

// Two SCPI sensors and an older one of the legacy driver fall silent
// together beside a healthy one that answers late from then on, 1.2 s,
// within its time-out: each silent one is named in the SCPI sensors'
// words, the late one is not, the legacy one's time-out is no raw driver
// line, and the last is named within about one time-out. The legacy sensor
// on the first channel, and after the first silent SCPI one.
TEST_F(CMeasMultiTest, ALegacySensorSilentWithScpiOnesIsNamedWithinTheSameJudging)
{
    // Long enough that a second time-out waited cannot pass for the judging.
    // Five times the late sensor's delay: a sanitized build on a loaded
    // machine must not turn late into silent.
    constexpr int kTimeoutMs = 6000;
    VisaDevice::setSessionTimeoutForTesting(kTimeoutMs);
    CDeviceWmxZ::setSensorTimeoutForTesting(kTimeoutMs);
    auto first = addScpiSensor("101001", 2);
    auto late = addScpiSensor("101002", 2);
    auto last = addScpiSensor("101004", 2);
    startServer();
    WmxSimAddSensor("WMX-Z81", "810001", 0x0081, 1);
    const QString z51 = QStringLiteral("WMX-Z51");
    for (const int legacyChannel : {0, 2}) {
        SCOPED_TRACE(legacyChannel + 1);
        // Channel -> type and serial; channel 2 is the healthy one.
        std::vector<std::pair<const char*, const char*>> sensors{
            {"WMX-Z51", "101001"}, {"WMX-Z51", "101002"}, {"WMX-Z51", "101004"}};
        sensors.insert(sensors.begin() + legacyChannel, {"WMX-Z81", "810001"});
        QVector<CDeviceVisa*> devices;
        for (const auto& s : sensors)
            devices << device(QLatin1String(s.first), QLatin1String(s.second));
        CMeasMulti thread(nullptr, devices);
        ThreadEvents events(&thread);
        thread.setSettings(channelConfigs({true, true, true, true}), CSQMSettings(), false);
        readings.clear();
        thread.startMeasurement();
        ASSERT_TRUE(
            drainUntil(thread, [&] { return count(0) >= 2 && count(1) >= 2 && count(2) >= 2 && count(3) >= 2; }))
            << traces().join('\n').toStdString();
        m_tracer.takeTraceEntries();
        QElapsedTimer clock;
        clock.start();
        late->setAnswerDelayMs(1200);
        first->setHung(true);
        WmxSimWithholdReplies(1);
        last->setHung(true);
        qint64 lastNamedMs = -1;
        QStringList shown;
        ASSERT_TRUE(drainUntil(
            thread,
            [&] {
                const QStringList lines = kvntest::errorLines(m_tracer.takeTraceEntries());
                if (!lines.filter(QStringLiteral("does not answer")).isEmpty())
                    lastNamedMs = clock.elapsed();
                shown << lines;
                return events.finished();
            },
            60000));
        const qint64 endedMs = clock.elapsed();
        RecordProperty(legacyChannel == 0 ? "ended_ms_legacy_first" : "ended_ms_legacy_third", int(endedMs));
        shown << kvntest::errorLines(m_tracer.takeTraceEntries());
        for (int ch = 0; ch < 4; ++ch) {
            const bool silent = QLatin1String(sensors[size_t(ch)].second) != QLatin1String("101002");
            const QString line = QStringLiteral("Channel %1: The sensor %2, %3 does not answer. Check that it is "
                                                "connected and switched on.")
                                     .arg(ch + 1)
                                     .arg(QLatin1String(sensors[size_t(ch)].first),
                                          QLatin1String(sensors[size_t(ch)].second));
            if (silent) {
                EXPECT_EQ(shown.count(line), 1) << line.toStdString() << "\n" << shown.join('\n').toStdString();
                EXPECT_EQ(thread.channelFault(ch), CMeasMultiChannel::ChannelFault::Silent) << "channel " << ch + 1;
            } else {
                EXPECT_EQ(shown.count(line), 0) << shown.join('\n').toStdString();
                EXPECT_EQ(thread.channelFault(ch), CMeasMultiChannel::ChannelFault::None);
            }
        }
        for (const char* raw : {"Driver error", "vkwmxz", "Error during", "Method:", "Function:"})
            EXPECT_TRUE(shown.filter(QLatin1String(raw)).isEmpty()) << shown.join('\n').toStdString();
        EXPECT_EQ(shown.filter(QStringLiteral("does not answer")).size(), 3) << shown.join('\n').toStdString();
        // One time-out, side by side: a second one waited in turn would take
        // the last naming past two time-outs; what lies below leaves a loaded
        // machine five seconds. The late sensor may finish its call after that.
        if (!kvntest::sanitizedBuild()) {
            EXPECT_LT(lastNamedMs, 2 * kTimeoutMs - 1000) << shown.join('\n').toStdString();
        }
        WmxSimWithholdReplies(0);
        late->setAnswerDelayMs(0);
        first->setHung(false);
        last->setHung(false);
    }
    VisaDevice::setSessionTimeoutForTesting(0);
}

// Silence is measured by a sensor's own time-out: one that answers later
// than it is named, one that answers late within it reads on.
TEST_F(CMeasMultiTest, ASensorAnsweringLaterThanItsTimeOutIsNamedOneWithinItIsNot)
{
    constexpr int kTimeoutMs = 2000;
    VisaDevice::setSessionTimeoutForTesting(kTimeoutMs);
    auto within = addScpiSensor("101001", 2);
    auto beyond = addScpiSensor("101002", 2);
    startServer();
    const QString z51 = QStringLiteral("WMX-Z51");
    CMeasMulti thread(nullptr, {device(z51, "101001"), device(z51, "101002")});
    ThreadEvents events(&thread);
    thread.setSettings(channelConfigs({true, true}), CSQMSettings(), false);
    thread.startMeasurement();
    ASSERT_TRUE(drainUntil(thread, [&] { return count(0) >= 2 && count(1) >= 2; }));
    m_tracer.takeTraceEntries();
    within->setAnswerDelayMs(kTimeoutMs / 2);
    const int withinBefore = count(0);
    // A reading is about eight exchanges, each a second late here: the one
    // in flight and one whole reading take 13 to 16 s on an idle machine,
    // so the bounds leave room for a loaded one.
    ASSERT_TRUE(drainUntil(thread, [&] { return count(0) > withinBefore + 1; }, 120000))
        << "the one within its time-out reads on";
    beyond->setAnswerDelayMs(kTimeoutMs * 2);
    ASSERT_TRUE(drainUntil(thread, [&] { return events.finished(); }, 60000));
    const QStringList shown = kvntest::errorLines(m_tracer.takeTraceEntries());
    EXPECT_EQ(shown.filter(QStringLiteral("does not answer")),
              QStringList{QStringLiteral("Channel 2: The sensor WMX-Z51, 101002 does not answer. Check that it is "
                                         "connected and switched on.")});
    EXPECT_EQ(thread.channelFault(0), CMeasMultiChannel::ChannelFault::None);
    EXPECT_EQ(thread.channelFault(1), CMeasMultiChannel::ChannelFault::Silent);
    within->setAnswerDelayMs(0);
    beyond->setAnswerDelayMs(0);
    VisaDevice::setSessionTimeoutForTesting(0);
}

// Beside a fast sensor and one that answers late from the start, one falls
// silent: only it is marked as waiting, by what its sensor took before,
// long before its time-out; the late one, which answers as late as it
// always did, never is. Once the run ends after a stop, only the silent one
// is named as waited for, with no more than its time-out left, and only it
// is told as having run past its time-out.
TEST_F(CMeasMultiTest, OnlyTheSilentChannelWaitsAndOnlyItIsWaitedForWhileTheRunEnds)
{
    constexpr int kTimeoutMs = 6000;
    VisaDevice::setSessionTimeoutForTesting(kTimeoutMs);
    auto fast = addScpiSensor("101001", 2);
    auto late = addScpiSensor("101002", 2);
    auto silent = addScpiSensor("101003", 2);
    late->setAnswerDelayMs(150);
    startServer();
    const QString z51 = QStringLiteral("WMX-Z51");
    CMeasMulti thread(nullptr, {device(z51, "101001"), device(z51, "101002"), device(z51, "101003")});
    ThreadEvents events(&thread);
    thread.setSettings(channelConfigs({true, true, true}), CSQMSettings(), false);
    thread.startMeasurement();
    // The late one's pace known from several readings.
    ASSERT_TRUE(drainUntil(thread, [&] { return count(0) >= 3 && count(1) >= 4 && count(2) >= 3; }, 60000))
        << traces().join('\n').toStdString();
    silent->setHung(true);
    int othersWaiting = 0;
    const auto othersRead = [&] {
        for (int ch : {0, 1})
            othersWaiting += thread.overdueSinceMs(ch) != 0 ? 1 : 0;
    };
    ASSERT_TRUE(drainUntil(thread, [&] {
        othersRead();
        return thread.overdueSinceMs(2) != 0;
    }));
    const int lateBefore = count(1);
    ASSERT_TRUE(drainUntil(thread, [&] {
        othersRead();
        return count(1) >= lateBefore + 2;
    }, 60000)) << "the late one reads on";
    EXPECT_EQ(othersWaiting, 0);
    EXPECT_LT(silentcut::nowMs() - thread.overdueSinceMs(2), kTimeoutMs) << "said before its time-out";

    EXPECT_FALSE(thread.isEnding());
    thread.requestMeasurementStop();
    EXPECT_TRUE(thread.isEnding());
    int named = 0;
    QStringList others;
    ASSERT_TRUE(drainUntil(thread, [&] {
        for (const silentcut::Wait& w : thread.sensorWaits()) {
            if (w.channel == 3 && w.sensor == QStringLiteral("WMX-Z51 101003") && w.remainingMs(silentcut::nowMs()) <= kTimeoutMs)
                ++named;
            else
                others << QStringLiteral("%1 %2").arg(w.channel).arg(w.sensor);
        }
        return events.finished();
    }, 30000));
    EXPECT_GT(named, 0) << "the silent one is waited for";
    EXPECT_TRUE(others.isEmpty()) << others.join(", ").toStdString();
    EXPECT_FALSE(thread.isEnding());
    EXPECT_TRUE(thread.sensorWaits().isEmpty());
    EXPECT_EQ(events.count("meas_error"), 0) << traces().join('\n').toStdString();
    EXPECT_FALSE(thread.hasTimedOut(0));
    EXPECT_FALSE(thread.hasTimedOut(1));
    EXPECT_TRUE(thread.hasTimedOut(2));
    silent->setHung(false);
    late->setAnswerDelayMs(0);
    VisaDevice::setSessionTimeoutForTesting(0);
}

// The sensors open side by side: one whose opening gets no answer holds
// back no other. A stop meanwhile lets none go further than its opening:
// the one opened closes without a set-up, and the run ends once the silent
// one's time-out has cut it.
TEST_F(CMeasMultiTest, ChannelsOpenSideBySideAndAStopDuringTheOpeningSetsNoneUp)
{
    constexpr int kTimeoutMs = 6000;
    VisaDevice::setSessionTimeoutForTesting(kTimeoutMs);
    auto silent = addScpiSensor("101001", 2);
    auto healthy = addScpiSensor("101002", 2);
    startServer();
    silent->setHung(true);
    const QString z51 = QStringLiteral("WMX-Z51");
    CMeasMulti thread(nullptr, {device(z51, "101001"), device(z51, "101002")});
    ThreadEvents events(&thread);
    QVector<CContAvSettings> configs = channelConfigs({true, true});
    configs[1].offset = 2;
    thread.setSettings(configs, CSQMSettings(), false);
    thread.startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return received(*healthy, "SYST:LED:COL #H0000FF00"); }, 30000))
        << "the healthy one opened while the first waits\n" << traces().join('\n').toStdString();
    silentcut::Call opening;
    EXPECT_TRUE(thread.channelDevice(0)->currentCall(&opening)) << "the first is being opened";
    thread.requestMeasurementStop();
    ASSERT_TRUE(waitUntil([&] { return events.finished(); }, 30000));
    EXPECT_TRUE(waitUntil([&] { return received(*healthy, "SYST:LED:MODE SENS"); }, 10000)) << "closed";
    EXPECT_FALSE(received(*healthy, "SENS:CORR:OFFS 2")) << "no set-up after the stop";
    EXPECT_TRUE(thread.channelDevice(0)->isIoAborted()) << "the silent one was cut";
    EXPECT_EQ(events.count("meas_error"), 0) << traces().join('\n').toStdString();
    EXPECT_EQ(events.count("settings_applied"), 0);
    silent->setHung(false);
    VisaDevice::setSessionTimeoutForTesting(0);
}

// A LAN sensor's opening checks its port in the event loop of the thread
// that opens it: its channel's thread has one, as the run's had.
TEST_F(CMeasMultiTest, ALanSensorOpensOnItsChannelsThreadWithItsPortCheck)
{
    sensortest::setArguments({});
    auto sensor = std::make_shared<multitest::SimulatedScpiSensor>(sensortest::identity("WMX-Z51", "0x0051", "101234"));
    std::string error;
    const scpisim::Vxi11Ports ports = server.addVxi11Service("127.0.0.1", {sensor}, 0, &error);
    ASSERT_NE(ports.portmapper, 0) << error;
    qputenv("KVN_VXI11_PORTMAPPER_PORT", QByteArray::number(ports.portmapper));
    startServer();
    CDeviceVisa* lan = device(QStringLiteral("WMX-Z51"), QStringLiteral("101234"));
    lan->SetSensorHost(QStringLiteral("127.0.0.1"));
    CMeasMulti thread(nullptr, {lan});
    ThreadEvents events(&thread);
    thread.setSettings(channelConfigs({true}), CSQMSettings(), false);
    thread.startMeasurement();
    EXPECT_TRUE(drainUntil(thread, [&] { return count(0) >= 2 || events.finished(); })) << traces().join('\n').toStdString();
    thread.requestMeasurementStop();
    ASSERT_TRUE(waitUntil([&] { return events.finished(); }));
    EXPECT_GE(count(0), 2);
    EXPECT_EQ(events.count("meas_error"), 0) << traces().join('\n').toStdString();
    qunsetenv("KVN_VXI11_PORTMAPPER_PORT");
    sensortest::setArguments({QStringLiteral("--no-portcheck")});
}

TEST_F(CMeasMultiTest, ExtraCommandsReachOnlyTheirChannelAfterItsSetUp)
{
    auto first = addScpiSensor("101001", 2);
    auto second = addScpiSensor("101002", 2);
    startServer();
    CMeasMulti thread(nullptr, {device("WMX-Z51", "101001"), device("WMX-Z51", "101002")});
    ThreadEvents events(&thread);
    QVector<CContAvSettings> configs = channelConfigs({true, true});
    configs[1].extraCommands = QStringLiteral("SENS:AVER:TCON REP");
    thread.setSettings(configs, CSQMSettings(), false);
    thread.startMeasurement();
    ASSERT_TRUE(drainUntil(thread, [&] { return count(1) >= 1; }));
    thread.requestMeasurementStop();
    ASSERT_TRUE(waitUntil([&] { return events.finished(); }));
    const int trigger = indexOf(*second, "TRIG:SOUR IMM");
    ASSERT_GE(trigger, 0);
    EXPECT_EQ(indexOf(*second, "SENS:AVER:TCON REP", trigger), trigger + 1);
    EXPECT_FALSE(received(*first, "SENS:AVER:TCON REP"));
}

TEST_F(CMeasMultiTest, TheOtaWorkerQueuesThreeAntennaPathsPerChannel)
{
    addScpiSensor("580001", 2, "WMX-Z58", "0x0058");
    startServer();
    CMeasOTAMulti thread(nullptr, {device("WMX-Z58", "580001"), device("WMX-Z58", "580002")});
    ThreadEvents events(&thread);
    QVector<CContAvSettings> configs = channelConfigs({true, false});
    configs[0].offset = 1.5;
    thread.setSettings(channelConfigs({true}));
    EXPECT_TRUE(thread.configurationCopy().isEmpty()) << "one record per channel or nothing";
    thread.setSettings(configs);
    thread.startMeasurement();
    std::vector<COTAMultiMeasResult> got;
    ASSERT_TRUE(waitUntil([&] {
        COTAMultiMeasResult r;
        while (thread.takeResult(&r, nullptr, nullptr))
            got.push_back(r);
        return got.size() >= 3;
    })) << traces().join('\n').toStdString();
    thread.requestMeasurementStop();
    ASSERT_TRUE(waitUntil([&] { return events.finished(); }));
    EXPECT_EQ(events.count("meas_error"), 0) << traces().join('\n').toStdString();
    for (const COTAMultiMeasResult& r : got) {
        EXPECT_EQ(r.channel, 0);
        EXPECT_DOUBLE_EQ(r.offset, 1.5);
        EXPECT_TRUE(std::isfinite(r.antenna1) && std::isfinite(r.antenna2) && std::isfinite(r.antenna3));
        EXPECT_DOUBLE_EQ(r.minPower, dbmToWatt(thread.channelDevice(0)->getMinPower()));
    }
    EXPECT_GT(events.dataAvailable, 0);
}

// A worker destroyed while it measures ends its run first: its own
// channel calls are still there for the run's last pass.
TEST_F(CMeasMultiTest, AnOtaWorkerDestroyedWhileMeasuringEndsItsRunFirst)
{
    addScpiSensor("580001", 2, "WMX-Z58", "0x0058");
    startServer();
    auto thread = std::make_unique<CMeasOTAMulti>(nullptr, QVector<CDeviceVisa*>{device("WMX-Z58", "580001")});
    thread->setSettings(channelConfigs({true}));
    thread->startMeasurement();
    bool measured = false;
    ASSERT_TRUE(waitUntil([&] {
        COTAMultiMeasResult r;
        measured = measured || thread->takeResult(&r, nullptr, nullptr);
        return measured;
    })) << traces().join('\n').toStdString();
    thread.reset();
}

} // namespace
