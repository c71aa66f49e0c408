// Stop while a script waits for a sensor that stopped answering: the stop
// reaches the script's own devices as it reaches a window's, so the call
// that waits ends within moments of the grace time, and the closing of the
// aborted session does not wait for the silent sensor again. The reads
// time out only after two minutes: a script that ends well within them was
// ended by the abort, however loaded the machine.
#include "scriptingtestsupport.h"

#include "sensor/device/cdevicevisa.h"
#include "sensor/visa/visadevice.h"
#include "sensortestsupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <cstdio>
#include <memory>

using scripttest::ScriptRunner;

namespace {

enum class Transport { UsbTmcSensor, Vxi11Instrument, LegacySensor };

constexpr int kDeviceTimeoutMs = 120000;
// What the test waits for the script to end; far below the time-out.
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
                                                                std::make_shared<sensortest::FastSimClock>());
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
    // sensor does not answer, is cut after the grace time.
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
    ASSERT_TRUE(runner->waitFinished(kEndWaitMs)) << "the read was not cut short";
    const qint64 ms = clock.elapsed();
    std::printf("[ stop     ] READ? on a silent sensor, %s: idle after %lld ms\n", transportName(GetParam()),
                static_cast<long long>(ms));
    // The grace time and a moment: the bound only catches a stop that
    // waits out a time-out (two minutes here).
    EXPECT_LT(ms, 10000);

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
