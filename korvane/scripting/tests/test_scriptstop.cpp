// Stop while a script waits for a sensor: the stop reaches the script's own
// devices as it reaches a window's, and says which sensor it waits for. A sensor that answers, however late
// within its time-out, finishes the call and closes with its own commands;
// one that stays silent for its time-out is cut, and the closing of the cut
// session does not wait for it again. Each sensor has a few seconds to
// answer: a stop ends within about one of them, one that waited a second
// time-out for a silent sensor's closing would take two.
#include "scriptingtestsupport.h"

#include "sensor/device/cdevicevisa.h"
#include "sensor/visa/visadevice.h"
#include "sensortestsupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

using scripttest::ScriptRunner;

namespace {

enum class Transport { UsbTmcSensor, Vxi11Instrument, LegacySensor };

constexpr int kDeviceTimeoutMs = 4000;
// What the test waits for the script to end.
constexpr int kEndWaitMs = 30000;

class ScriptStopTest : public sensortest::ScpiSimFixture, public ::testing::WithParamInterface<Transport>
{
protected:
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        sensortest::startLegacyDriver(m_dir);
        WmxSimAddSensor("WMX-Z81", "810001", 0x81, 1);
        WmxSimSetPower(-20);
        VisaDevice::setSessionTimeoutForTesting(kDeviceTimeoutMs);
        CDeviceWmxZ::setSensorTimeoutForTesting(kDeviceTimeoutMs);
        sensor = std::make_shared<scpisim::SimulatedScpiSensor>(sensortest::identity("WMX-Z51", "0x0051", "101234"),
                                                                sensorClock());
        if (GetParam() == Transport::Vxi11Instrument) {
            std::string error;
            const scpisim::Vxi11Ports ports = server.addVxi11Service("127.0.0.1", {sensor}, 0, &error);
            ASSERT_NE(ports.portmapper, 0) << error;
            qputenv("KVN_VXI11_PORTMAPPER_PORT", QByteArray::number(ports.portmapper));
        } else {
            serveUsb(sensor);
        }
        startServer();
        runner = std::make_unique<ScriptRunner>();
    }
    void TearDown() override
    {
        // A script the abort missed would hold its thread's end for the
        // whole time-out: its sensor answers first.
        WmxSimWithholdReplies(0);
        if (sensor)
            sensor->setHung(false);
        runner.reset();
        sensortest::stopLegacyDriver();
        CDeviceWmxZ::resetForTesting();
        qunsetenv("KVN_VXI11_PORTMAPPER_PORT");
        ScpiSimFixture::TearDown();
    }

    QString resource() const
    {
        switch (GetParam()) {
        case Transport::UsbTmcSensor: return QStringLiteral("WMX-Z51,101234");
        case Transport::Vxi11Instrument: return QStringLiteral("TCPIP0::127.0.0.1::inst0::INSTR");
        case Transport::LegacySensor: return QStringLiteral("WMX-Z81,810001");
        }
        return QString();
    }
    virtual std::shared_ptr<scpisim::SimClock> sensorClock() const
    {
        return std::make_shared<sensortest::FastSimClock>();
    }
    void silence(bool silent)
    {
        if (GetParam() == Transport::LegacySensor)
            WmxSimWithholdReplies(silent ? 1 : 0);
        else
            sensor->setHung(silent);
    }

    std::shared_ptr<scpisim::SimulatedScpiSensor> sensor;
    std::unique_ptr<ScriptRunner> runner;
};

const char* transportName(Transport t)
{
    switch (t) {
    case Transport::UsbTmcSensor: return "UsbTmcSensor";
    case Transport::Vxi11Instrument: return "Vxi11Instrument";
    case Transport::LegacySensor: return "LegacySensor";
    }
    return "";
}

} // namespace

TEST_P(ScriptStopTest, StopEndsAReadOnASilentSensor)
{
    runner->start(QStringLiteral("kvn.defineDevice(1, '%1');\n"
                                 "kvn.print('open');\n"
                                 "kvn.sleep(100000);\n"
                                 "kvn.print('read ' + kvn.scpi(1, 'READ?'));\n")
                      .arg(resource()));
    ASSERT_TRUE(runner->waitForText(QStringLiteral("open"), kEndWaitMs))
        << runner->lines().join('\n').toStdString() << "\n" << traces().join('\n').toStdString();
    silence(true);
    // The sleep ends at once; the closing of the device, which the silent
    // sensor does not answer, is cut after its time-out.
    runner->thread->abortScript();
    ASSERT_TRUE(runner->waitFinished(kEndWaitMs)) << "a stop during the sleep ends the script";

    // Again, now with the script reading: once the sensor is silent, the
    // next read waits. It answers before the script starts: a question of
    // the opening asked while it is silent is lost, as a real sensor's is,
    // and the opening would wait out its time-out.
    silence(false);
    runner->start(QStringLiteral("kvn.defineDevice(1, '%1');\n"
                                 "kvn.setEchoState(false); kvn.print('reading');\n"
                                 "while (true) kvn.scpi(1, 'READ?');\n")
                      .arg(resource()));
    ASSERT_TRUE(runner->waitForText(QStringLiteral("reading"), kEndWaitMs))
        << runner->lines().join('\n').toStdString() << "\n" << traces().join('\n').toStdString();
    silence(true);
    // Long enough for the script to be inside the read that gets no answer.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(runner->thread->isRunning());

    QElapsedTimer clock;
    clock.start();
    runner->thread->abortScript();
    // While it waits, the stopped script says for which sensor, and for how
    // long at most.
    const QString serial = GetParam() == Transport::LegacySensor ? QStringLiteral("810001") : QStringLiteral("101234");
    QStringList waitedFor;
    while (!runner->thread->isFinished() && clock.elapsed() < kEndWaitMs) {
        for (const silentcut::Wait& w : runner->thread->scriptExtension()->sensorWaits()) {
            waitedFor << w.sensor;
            EXPECT_LE(w.remainingMs(silentcut::nowMs()), kDeviceTimeoutMs);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        runner->thread->wait(20);
    }
    ASSERT_TRUE(runner->waitFinished(kEndWaitMs)) << "the read was not cut short";
    const qint64 ms = clock.elapsed();
    ASSERT_FALSE(waitedFor.isEmpty());
    waitedFor.removeDuplicates();
    EXPECT_EQ(waitedFor.size(), 1) << waitedFor.join(", ").toStdString();
    EXPECT_TRUE(waitedFor.first().endsWith(serial)) << waitedFor.first().toStdString();
    std::printf("[ stop     ] READ? on a silent sensor, %s: idle after %lld ms\n", transportName(GetParam()),
                static_cast<long long>(ms));
    // What is left of the read's time-out and a moment; the bound catches a
    // stop that waits out a second one for the closing.
    EXPECT_LT(ms, 2 * kDeviceTimeoutMs);

    // The sensor answers again: the next run reads.
    silence(false);
    const QStringList lines = runner->run(QStringLiteral("kvn.defineDevice(1, '%1');\n"
                                                         "kvn.print('read ' + kvn.scpi(1, 'READ?'));\n")
                                              .arg(resource()));
    bool read = false;
    for (const QString& line : lines)
        read = read || (line.startsWith(QLatin1String("message: read ")) && line.size() > 14);
    EXPECT_TRUE(read) << lines.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Transports, ScriptStopTest,
                         ::testing::Values(Transport::UsbTmcSensor, Transport::Vxi11Instrument,
                                           Transport::LegacySensor),
                         [](const ::testing::TestParamInfo<Transport>& info) { return transportName(info.param); });

namespace {

// Answers late by the wall clock: the delay is what the program waits.
class ScriptStopLateTest : public ScriptStopTest
{
protected:
    std::shared_ptr<scpisim::SimClock> sensorClock() const override { return std::make_shared<scpisim::SimClock>(); }
    void answerLate(int ms)
    {
        if (GetParam() == Transport::LegacySensor)
            WmxSimSetReplyDelay("810001", ms);
        else
            sensor->setAnswerDelayMs(ms);
    }
    int count(const std::string& command) const
    {
        int n = 0;
        for (const std::string& c : sensor->receivedCommands())
            n += c == command;
        return n;
    }
};

} // namespace

// A sensor that answers late but within its time-out is no silent one: a
// stop lets the read in progress finish (a cut read would say so in an
// error line) and the sensor close with its own commands, and ends within
// about one time-out. A raw instrument's close and the legacy driver's say
// nothing to the device; a sensor's session sets its LED back.
TEST_P(ScriptStopLateTest, StopLetsASensorThatAnswersLateFinishAndClose)
{
    constexpr int kLateMs = 1500;
    static_assert(kLateMs < kDeviceTimeoutMs, "late, not silent");
    // Each read is followed by a mark the test can see.
    runner->start(QStringLiteral("kvn.defineDevice(1, '%1');\n"
                                 "kvn.setEchoState(false); kvn.print('reading');\n"
                                 "while (true) { kvn.scpi(1, 'READ?'); kvn.print('r'); }\n")
                      .arg(resource()));
    ASSERT_TRUE(runner->waitForText(QStringLiteral("reading"), kEndWaitMs))
        << runner->lines().join('\n').toStdString() << "\n" << traces().join('\n').toStdString();
    const auto reads = [&] {
        return int(std::count_if(runner->records.begin(), runner->records.end(),
                                 [](const CScriptResult& r) { return r.text == QLatin1String("r"); }));
    };
    const int before = reads();
    answerLate(kLateMs);
    // A third of the way into a late read: one answered late already, the
    // next one asked.
    QElapsedTimer settle;
    settle.start();
    while (reads() < before + 2 && settle.elapsed() < kEndWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_GE(reads(), before + 2);
    for (settle.restart(); settle.elapsed() < kLateMs / 3;)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(runner->thread->isRunning());
    const bool closesWithLed = GetParam() == Transport::UsbTmcSensor;
    if (closesWithLed) {
        ASSERT_EQ(count("SYST:LED:MODE SENS"), 0);
    }

    QElapsedTimer clock;
    clock.start();
    runner->thread->abortScript();
    ASSERT_TRUE(runner->waitFinished(kEndWaitMs));
    const qint64 ms = clock.elapsed();
    answerLate(0);
    std::printf("[ stop     ] READ? on a sensor %d ms late, %s: idle after %lld ms\n", kLateMs,
                transportName(GetParam()), static_cast<long long>(ms));
    const QStringList lines = runner->lines();
    for (const QString& line : lines)
        EXPECT_FALSE(line.startsWith(QLatin1String("error:"))) << "the read was cut\n"
                                                               << lines.join('\n').toStdString();
    if (closesWithLed) {
        EXPECT_EQ(count("SYST:LED:MODE SENS"), 1) << "closed with its own commands\n"
                                                  << traces().join('\n').toStdString();
    }
    EXPECT_LT(ms, 2 * kDeviceTimeoutMs);
}

INSTANTIATE_TEST_SUITE_P(Transports, ScriptStopLateTest,
                         ::testing::Values(Transport::UsbTmcSensor, Transport::Vxi11Instrument,
                                           Transport::LegacySensor),
                         [](const ::testing::TestParamInfo<Transport>& info) { return transportName(info.param); });
