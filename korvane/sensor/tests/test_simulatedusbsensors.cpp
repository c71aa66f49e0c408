// Every USB-TMC sensor type of the property table, served by kvn-sensor-sim
// and reached as its README describes: the resource file named by
// KVN_VISA_RESOURCES, and the sensor chosen by type and serial number.
#include "sensor/cdevicevisa.h"
#include "sensor/csensorpropdb.h"
#include "sensortestsupport.h"
#include "testsupport.h"

#include <scpisim/simulatedsensor.h>

#include <gtest/gtest.h>

#include <QProcess>

namespace {

QString simulatorPath() { return kvntest::binaryDir() + QStringLiteral("/kvn-sensor-sim"); }

// Picks the types by the NEWGEN flag of their row. A row counts when the flag can be read and is
// true, so a row without a readable value is left out. The names come in row order, and the test
// below compares them in that order.
QStringList usbSensorTypes()
{
    CSensorPropDb db;
    QStringList types;
    for (const CSensorPropColumn& column : CSensorPropDb::table()) {
        if (column.key != QLatin1String("NAME"))
            continue;
        for (int row = 0; row < column.values.size(); ++row) {
            bool newGeneration = false;
            if (db.getBool(QStringLiteral("NEWGEN"), row, &newGeneration) && newGeneration)
                types << column.values[row].toString();
        }
    }
    return types;
}

class SimulatedUsbSensorsTest : public sensortest::ScpiSimFixture
{
protected:
    void TearDown() override
    {
        // The reset is a static call, so it clears what outlives the single device object. Without
        // it, one test could leave state behind for the next.
        CDeviceWmxZ::resetForTesting();
        ScpiSimFixture::TearDown();
    }

    // Starts the simulator; its output up to "ready", or up to its end.
    QByteArray startSimulator(QProcess& sim, const QStringList& arguments)
    {
        sim.start(simulatorPath(), arguments);
        EXPECT_TRUE(sim.waitForStarted(5000));
        QByteArray out;
        // The output may come in pieces, so it is collected until the word is in it. The 10 s
        // bound one wait for new output, not the whole loop. When the simulator ends or stays
        // quiet, the text so far is returned, and the caller has to check for "ready".
        while (!out.contains("ready") && sim.waitForReadyRead(10000))
            out += sim.readAllStandardOutput();
        return out;
    }
};

TEST_F(SimulatedUsbSensorsTest, EveryUsbSensorTypeConnectsThroughTheResourceFile)
{
    const QStringList types = usbSensorTypes();
    EXPECT_EQ(types, (QStringList{QStringLiteral("WMX-Z51"), QStringLiteral("WMX-Z56"), QStringLiteral("WMX-Z58"),
                                  QStringLiteral("WMX-Z90"), QStringLiteral("WMX-Z56N")}));
    // Raised before use, so the first type gets 300101 and the next 300102. With a number of its
    // own for each type, a reply from an earlier simulator could not pass for this one's.
    int serial = 300100;
    for (const QString& type : types) {
        const QString file = m_dir.filePath(type + QStringLiteral(".rsrc"));
        const QString serialText = QString::number(++serial);
        QProcess sim;
        const QByteArray out = startSimulator(
            sim, {QStringLiteral("--resource-file=") + file, QStringLiteral("--model=") + type,
                  QStringLiteral("--serial=") + serialText});
        ASSERT_TRUE(out.contains("ready")) << type.toStdString() << "\n" << out.toStdString();
        // The variable is set after "ready" and before the device looks for its sensor. It names a
        // new file in each round, because the simulator of the round before is gone.
        qputenv("KVN_VISA_RESOURCES", file.toLocal8Bit());

        CDeviceVisa device;
        ASSERT_TRUE(device.SetSensorType(type));
        device.SetSerialNumber(serialText);
        // The resource that the device builds is the one the simulator announces.
        EXPECT_TRUE(out.toUpper().contains(device.buildResourceName().toUpper().toLatin1()))
            << device.buildResourceName().toStdString() << "\n" << out.toStdString();
        // Drops the lines so far, so that a failed connect prints its own trace and nothing older.
        traces();
        EXPECT_TRUE(device.device_can_connect()) << type.toStdString();
        bool inUse = false;
        EXPECT_TRUE(device.device_connect(&inUse)) << type.toStdString() << "\n"
                                                   << traces().join(QLatin1Char('\n')).toStdString();
        QString serialRead;
        EXPECT_TRUE(device.device_read_info(QStringLiteral("Serial"), &serialRead));
        EXPECT_EQ(serialRead, serialText);
        EXPECT_TRUE(device.device_disconnect());
        sim.terminate();
        EXPECT_TRUE(sim.waitForFinished(5000));
    }
}

TEST_F(SimulatedUsbSensorsTest, TypesThatAreNoUsbSensorsAreRefused)
{
    for (const char* type : {"WMX-Z11", "WMX-Q99"}) {
        QProcess sim;
        sim.start(simulatorPath(), {QStringLiteral("--model=") + QLatin1String(type)});
        ASSERT_TRUE(sim.waitForFinished(10000)) << type;
        EXPECT_EQ(sim.exitCode(), 2) << type;
        const QString error = QString::fromLocal8Bit(sim.readAllStandardError());
        // The expected text stops after the first listed type, so the test holds the wording and
        // the start of the list but not its length.
        EXPECT_TRUE(error.startsWith(QStringLiteral("kvn-sensor-sim: '%1' is not a USB-TMC sensor type of the "
                                                    "sensor property table (WMX-Z51, ")
                                         .arg(QLatin1String(type))))
            << error.toStdString();
    }
}

// Looks up the default model in the property table and compares that row's USB_ID with the default
// product id, so the two sources cannot drift apart unnoticed.
TEST(SimulatedSensorIdentity, DefaultUsbIdIsThePropertyTablesForItsModel)
{
    const scpisim::SimSensorIdentity id;
    CSensorPropDb db;
    const int row = db.findRow(QStringLiteral("NAME"), QString::fromStdString(id.model));
    ASSERT_GE(row, 0);
    EXPECT_EQ(db.getString(QStringLiteral("USB_ID"), row).toStdString(), id.usbProductId);
}

} // namespace
