// Every road of the device layer that opens a sensor, against a sensor whose
// simulator program is stopped (SIGSTOP): one warning names the sensor and
// what to check, nothing is logged as an error, and the caller is left with
// no session.
#include "sensor/device/cdevicevisa.h"
#include "sensor/device/usbsensorname.h"
#include "sensor/visa/visadevice.h"
#include "sensortestsupport.h"
#include "simulatorprocess.h"
#include "tracelines.h"

#include "foundation/deviceioguard.h"

#include <gtest/gtest.h>

#include <QFile>

#include <functional>

// The device layer's own tests have no window: the program's main thread is
// the sensor's worker here.
static const deviceio::AllowOnThisThread g_deviceLayerTestsOnTheMainThread;

namespace {

class SilentOpeningTest : public sensortest::ScpiSimFixture
{
protected:
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        VisaDevice::setSessionTimeoutForTesting(1000);
    }
    void TearDown() override
    {
        qunsetenv("KVN_USBTMC_SYSFS");
        qunsetenv("KVN_USBTMC_DEV");
        VisaDevice::setSessionTimeoutForTesting(0);
        ScpiSimFixture::TearDown();
    }
};

TEST_F(SilentOpeningTest, EachRoadNamesTheSilentSensorInOneWarning)
{
    const QString tree = m_dir.filePath(QStringLiteral("usbtmc"));
    kvntest::SimulatorProcess sim(
        {QStringLiteral("--model=WMX-Z51"), QStringLiteral("--serial=109898"), QStringLiteral("--usbtmc=") + tree});
    ASSERT_TRUE(sim.isReady()) << sim.output().constData();
    qputenv("KVN_USBTMC_SYSFS", (tree + QStringLiteral("/sys")).toLocal8Bit());
    qputenv("KVN_USBTMC_DEV", (tree + QStringLiteral("/dev")).toLocal8Bit());
    const QString firmware = m_dir.filePath(QStringLiteral("update.vku"));
    {
        QFile f(firmware);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("image");
    }
    const QString sensorLine =
        QStringLiteral("The sensor WMX-Z51, 109898 does not answer. Check that it is connected and switched on.");
    // The search knows the sensor by its resource's product id and serial,
    // named from the property table, and says how long it waited.
    const QString searchLine =
        QStringLiteral("The sensor WMX-Z51, 109898 did not answer within 1 s. Check that it is connected and switched on.");
    CDeviceVisa device;
    device.SetSensorType(QStringLiteral("WMX-Z51"));
    device.SetSerialNumber(QStringLiteral("109898"));
    QList<VisaDevice*> found;
    const struct {
        const char* road;
        std::function<bool()> open;
        QString warning;
    } roads[] = {
        {"connect", [&] { return device.device_connect(nullptr); }, sensorLine},
        {"calibration data", [&] { return device.writeCalData("x", 1); }, sensorLine},
        {"firmware update", [&] { return device.StartFirmwareUpdate(firmware, false); }, sensorLine},
        {"USB-TMC search", [&] { return VisaDevice().findResources(found, 1, usbSensorName) && !found.isEmpty(); },
         searchLine},
    };
    ASSERT_TRUE(sim.silence());
    for (const auto& r : roads) {
        SCOPED_TRACE(r.road);
        m_tracer.takeTraceEntries();
        EXPECT_FALSE(r.open());
        const QList<TraceEntry> entries = m_tracer.takeTraceEntries();
        for (const QString& l : kvntest::errorLines(entries))
            ADD_FAILURE() << "a silent sensor is no error: " << l.toStdString();
        QStringList warnings;
        for (const TraceEntry& e : entries)
            if (e.level == Tracer::Warning)
                warnings << e.text.mid(14);
        EXPECT_EQ(warnings, QStringList{r.warning});
        EXPECT_FALSE(device.isConnected());
        EXPECT_TRUE(found.isEmpty());
    }
    qDeleteAll(found);

    // Going on, the sensor opens again on the same device.
    sim.resume();
    EXPECT_TRUE(device.device_connect(nullptr)) << traces().join('\n').toStdString();
    EXPECT_TRUE(device.device_disconnect());
}

} // namespace
