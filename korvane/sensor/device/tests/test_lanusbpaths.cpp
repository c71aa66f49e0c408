// The ways real sensors are reached, end to end through CDeviceVisa and the
// stand-in VISA library: VXI-11 at a LAN address (portmapper on port 111,
// as on an instrument), the raw SCPI socket, and USB-TMC through the kernel
// driver's nodes (a made-up sysfs tree, the simulated sensor standing in
// for the driver).
#include "sensor/device/cdevicevisa.h"
#include "sensortestsupport.h"

#include <scpisim/usbtmcstandin.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

using scpisim::SimulatedScpiSensor;

namespace {

using sensortest::identity;
using sensortest::setArguments;

// Reaches the session of the device for a resource it cannot build itself.
class SocketDevice : public CDeviceVisa
{
public:
    bool openResource(const QString& resource) { return m_visa.open(resource, false); }
};

class LanUsbPathTest : public sensortest::ScpiSimFixture
{
protected:
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        setArguments({});   // with the port check
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        sensor = std::make_shared<SimulatedScpiSensor>(identity("WMX-Z51", "0x0051", "101234"),
                                                       std::make_shared<sensortest::FastSimClock>());
    }
    void TearDown() override
    {
        CDeviceWmxZ::resetForTesting();
        qunsetenv("KVN_USBTMC_SYSFS");
        qunsetenv("KVN_USBTMC_DEV");
        ScpiSimFixture::TearDown();
    }

    // The simulated sensor as a VXI-11 instrument with its portmapper on
    // port 111, which needs root; 127.0.0.2 unless another run holds it.
    QString serveVxi11(std::string* error)
    {
        for (const char* address : {"127.0.0.2", "127.0.0.12", "127.0.0.22", "127.0.0.32"}) {
            if (server.addVxi11Service(address, {sensor}, 111, error).portmapper)
                return QLatin1String(address);
        }
        return QString();
    }

    void select(CDeviceVisa& d)
    {
        ASSERT_TRUE(d.SetSensorType(QStringLiteral("WMX-Z51")));
        d.SetSerialNumber(QStringLiteral("101234"));
    }

    // Connect sequence of the device, as the sensor received it.
    void expectConnectSequence()
    {
        const std::vector<std::string> sent = sensor->receivedCommands();
        const std::vector<std::string> head = {"*CLS", "*IDN?", "*OPT?", "*RST", "*CLS", "FORM ASC", "INIT:CONT OFF",
                                               "SYST:LED:MODE USER"};
        ASSERT_GE(sent.size(), head.size());
        EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + long(head.size())), head);
    }

    void measure(CDeviceVisa& d)
    {
        ASSERT_TRUE(d.SetupContav(CContAvSettings()));
        CContAvResult r;
        std::atomic<bool> stop{false}, changed{false};
        CPrecisionTimer timer;
        ASSERT_EQ(d.MeasureContav(&r, &stop, &changed, &timer), 0) << traces().join(QLatin1Char('\n')).toStdString();
        EXPECT_NEAR(r.average, 1e-5, 1e-7);
        EXPECT_EQ(r.averageCount, 1024);
    }

    std::shared_ptr<SimulatedScpiSensor> sensor;
};

} // namespace

TEST_F(LanUsbPathTest, LanSensorOverVxi11)
{
    std::string error;
    const QString address = serveVxi11(&error);
    if (address.isEmpty())
        GTEST_SKIP() << "no loopback address takes a portmapper on port 111 here: " << error;
    startServer();
    traces();

    CDeviceVisa d;
    select(d);
    d.SetSensorHost(address);
    EXPECT_EQ(d.buildResourceName(), QStringLiteral("TCPIP0::%1::INSTR").arg(address));
    bool inUse = true;
    ASSERT_TRUE(d.device_connect(&inUse)) << traces().join(QLatin1Char('\n')).toStdString();
    const QStringList t = traces();
    EXPECT_TRUE(t.contains(QStringLiteral("Port 111 is accessible.")));
    expectConnectSequence();
    for (const scpisim::FrameRecord& f : sensor->receivedFrames())
        EXPECT_TRUE(f.end) << "each command is one message";
    measure(d);
    EXPECT_TRUE(d.device_disconnect());
}

TEST_F(LanUsbPathTest, LanSensorOverTheRawSocket)
{
    // A raw socket has no END: a reply ends at its first line feed, so the
    // sensor information comes on one line here.
    sensor->setFixedReply("SYST:INFO?", "\"Type:WMX-Z51\"\n");
    const quint16 port = server.addEndpoint(sensor, scpisim::SimTransport::RawSocket);
    ASSERT_NE(port, 0);
    startServer();
    SocketDevice d;
    select(d);
    ASSERT_TRUE(d.openResource(QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(port)));
    EXPECT_TRUE(d.isConnected());
    measure(d);
}

TEST_F(LanUsbPathTest, PortCheckNamesTheMissingService)
{
    startServer();
    CPrecisionTimer::setCounterSource(&sensortest::fastCounterSource());
    CDeviceVisa d;
    select(d);
    d.SetSensorHost(QStringLiteral("127.0.0.9"));
    traces();
    bool inUse = false;
    EXPECT_FALSE(d.device_connect(&inUse));
    const QStringList t = traces();
    EXPECT_TRUE(t.contains(QStringLiteral("Port 111 is not accessible. Check your firewall settings.")));
    EXPECT_TRUE(t.contains(QStringLiteral("no VXI-11 service at 127.0.0.9")));
    EXPECT_TRUE(t.contains(QStringLiteral("Device could not be opened.")));
}

TEST_F(LanUsbPathTest, UsbSensorThroughTheDriverNode)
{
    std::string error;
    ASSERT_TRUE(scpisim::addUsbTmcSensor(server, sensor, (m_dir.path() + "/sys").toStdString(),
                                         (m_dir.path() + "/dev").toStdString(), 0, 0, &error))
        << error;
    qputenv("KVN_USBTMC_SYSFS", QFile::encodeName(m_dir.path() + "/sys"));
    qputenv("KVN_USBTMC_DEV", QFile::encodeName(m_dir.path() + "/dev"));
    startServer();   // no mapped resources

    VisaDevice scan;
    QList<VisaDevice*> found;
    ASSERT_TRUE(scan.findResources(found, 1));
    ASSERT_EQ(found.size(), 1) << traces().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(found.first()->getResourceName(), QStringLiteral("USB0::0x1F2E::0x0051::101234::INSTR"));
    EXPECT_EQ(found.first()->getSerialNumber(), QStringLiteral("101234"));
    qDeleteAll(found);

    CDeviceVisa d;
    select(d);
    sensor->clearRecord();
    EXPECT_TRUE(d.device_can_connect());
    bool inUse = true;
    ASSERT_TRUE(d.device_connect(&inUse)) << traces().join(QLatin1Char('\n')).toStdString();
    expectConnectSequence();
    measure(d);
    EXPECT_TRUE(d.device_disconnect());
}

// The program's sensor time-out is every USB sensor's: a USB session opened
// after it is set starts with it, as the legacy driver's wait does; a LAN
// session keeps its own. A value the settings cannot hold changes nothing.
TEST_F(LanUsbPathTest, TheSensorTimeOutIsEveryUsbSensorsAndNoLanSensors)
{
    serveUsb(sensor);
    const quint16 port = server.addEndpoint(sensor, scpisim::SimTransport::RawSocket);
    ASSERT_NE(port, 0);
    startServer();
    const QString usbResource = QString::fromStdString(scpisim::usbResourceName(sensor->identity()));
    const QString lanResource = QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(port);
    struct Case {
        int set;
        int expected;
    };
    for (const Case& c : {Case{7000, 7000}, Case{999, 7000}, Case{30001, 7000}, Case{30000, 30000}, Case{1000, 1000}}) {
        SCOPED_TRACE(c.set);
        CDeviceWmxZ::setUsbSensorTimeout(c.set);
        VisaDevice usb;
        VisaDevice lan;
        ASSERT_TRUE(usb.open(usbResource, false)) << traces().join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(lan.open(lanResource, false)) << traces().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(usb.getTimeout(), c.expected);
        EXPECT_EQ(usb.timeoutMs(), c.expected);
        EXPECT_EQ(lan.getTimeout(), VisaDevice::kSessionTimeoutMs);
        EXPECT_EQ(CDeviceWmxZ::getSensorTimeout(), c.expected);
        EXPECT_TRUE(usb.close());
        EXPECT_TRUE(lan.close());
    }
}
