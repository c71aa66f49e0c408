// Every USB-TMC sensor type of the property table, served by kvn-sensor-sim
// and reached as its README describes: the resource file named by
// KVN_VISA_RESOURCES, and the sensor chosen by type and serial number.
#include "sensor/device/cdevicevisa.h"
#include "sensor/records/csensorpropdb.h"
#include "sensortestsupport.h"
#include "testsupport.h"

#include <scpisim/simulatedsensor.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

namespace {

QString simulatorPath() { return kvntest::binaryDir() + QStringLiteral("/kvn-sensor-sim"); }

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
        CDeviceWmxZ::resetForTesting();
        ScpiSimFixture::TearDown();
    }

    // Serves one sensor of the type through a resource file that the VISA
    // library is then given; false (and a failure) when it does not start.
    bool serveType(QProcess& sim, const QString& type, const QString& serial)
    {
        const QString file = m_dir.filePath(type + QStringLiteral(".rsrc"));
        const QByteArray out = startSimulator(sim, {QStringLiteral("--resource-file=") + file,
                                                    QStringLiteral("--model=") + type,
                                                    QStringLiteral("--serial=") + serial});
        EXPECT_TRUE(out.contains("ready")) << type.toStdString() << "\n" << out.toStdString();
        qputenv("KVN_VISA_RESOURCES", file.toLocal8Bit());
        m_announced = out;
        return out.contains("ready");
    }
    QByteArray m_announced;

    // Serves one sensor of the type and chooses it in the device.
    bool serveAndChoose(QProcess& sim, CDeviceVisa& device, const QString& type, const QString& serial)
    {
        if (!serveType(sim, type, serial) || !device.SetSensorType(type))
            return false;
        device.SetSerialNumber(serial);
        return true;
    }

    // What a search of the made-up tree below folder finds, as
    // "<resource> <model> <serial>"; each instrument's identification holds
    // idnHolds where that is given.
    QStringList searchUsbTmc(const QString& folder, const QString& idnHolds = QString())
    {
        qputenv("KVN_USBTMC_SYSFS", (folder + QStringLiteral("/sys")).toLocal8Bit());
        qputenv("KVN_USBTMC_DEV", (folder + QStringLiteral("/dev")).toLocal8Bit());
        VisaDevice finder;
        QList<VisaDevice*> found;
        EXPECT_TRUE(finder.findResources(found, 1));
        QStringList seen;
        for (VisaDevice* d : found) {
            seen << d->getResourceName() + QLatin1Char(' ') + d->getModel() + QLatin1Char(' ') + d->getSerialNumber();
            if (idnHolds.isEmpty())
                continue;
            QString idn;
            EXPECT_TRUE(d->open(d->getResourceName(), false) && d->query(QStringLiteral("*IDN?"), &idn));
            EXPECT_TRUE(idn.contains(idnHolds)) << idn.toStdString();
            d->close();
        }
        qDeleteAll(found);
        qunsetenv("KVN_USBTMC_SYSFS");
        qunsetenv("KVN_USBTMC_DEV");
        return seen;
    }

    // Starts the simulator; its output up to "ready", or up to its end.
    QByteArray startSimulator(QProcess& sim, const QStringList& arguments)
    {
        sim.start(simulatorPath(), arguments);
        EXPECT_TRUE(sim.waitForStarted(30000));
        QByteArray out;
        // A sanitizer build of the simulator on a loaded machine took more
        // than 10 s to say it is ready.
        while (!out.contains("ready") && sim.waitForReadyRead(60000))
            out += sim.readAllStandardOutput();
        return out;
    }
};

TEST_F(SimulatedUsbSensorsTest, EveryUsbSensorTypeConnectsThroughTheResourceFile)
{
    const QStringList types = usbSensorTypes();
    EXPECT_EQ(types, (QStringList{QStringLiteral("WMX-Z51"), QStringLiteral("WMX-Z56"), QStringLiteral("WMX-Z58"),
                                  QStringLiteral("WMX-Z90"), QStringLiteral("WMX-Z56N")}));
    int serial = 300100;
    for (const QString& type : types) {
        const QString serialText = QString::number(++serial);
        QProcess sim;
        ASSERT_TRUE(serveType(sim, type, serialText));
        const QByteArray& out = m_announced;

        CDeviceVisa device;
        ASSERT_TRUE(device.SetSensorType(type));
        device.SetSerialNumber(serialText);
        // The resource that the device builds is the one the simulator announces.
        EXPECT_TRUE(out.toUpper().contains(device.buildResourceName().toUpper().toLatin1()))
            << device.buildResourceName().toStdString() << "\n" << out.toStdString();
        traces();
        EXPECT_TRUE(device.device_can_connect()) << type.toStdString();
        bool inUse = false;
        EXPECT_TRUE(device.device_connect(&inUse)) << type.toStdString() << "\n"
                                                   << traces().join(QLatin1Char('\n')).toStdString();
        QString serialRead;
        EXPECT_TRUE(device.device_read_info(QStringLiteral("Serial"), &serialRead));
        EXPECT_EQ(serialRead, serialText);
        // The sensor reports the limits of its own row, as the program expects them.
        EXPECT_DOUBLE_EQ(device.getMinFreq(), device.getTableMinFreq()) << type.toStdString();
        EXPECT_DOUBLE_EQ(device.getMaxFreq(), device.getTableMaxFreq()) << type.toStdString();
        EXPECT_NEAR(device.getMinPower(), device.getTableMinPower(), 1e-6) << type.toStdString();
        EXPECT_NEAR(device.getMaxPower(), device.getTableMaxPower(), 1e-6) << type.toStdString();
        EXPECT_TRUE(device.device_disconnect());
        sim.terminate();
        EXPECT_TRUE(kvntest::waitForExit(sim, 5000));
    }
}

// A user's first script loop: READ? and MEAS? answer, each once its
// measurement is over, on every type, and leave no error behind.
TEST_F(SimulatedUsbSensorsTest, ReadAndMeasureAnswerOnEveryType)
{
    int serial = 300200;
    for (const QString& type : usbSensorTypes()) {
        SCOPED_TRACE(type.toStdString());
        const QString serialText = QString::number(++serial);
        QProcess sim;
        CDeviceVisa sensor;
        ASSERT_TRUE(serveAndChoose(sim, sensor, type, serialText));
        const qint64 measurementMs = qRound64(sensor.getDefaultAperture() * 1000);
        ASSERT_GT(measurementMs, 0);

        VisaDevice visa;
        ASSERT_TRUE(visa.open(sensor.buildResourceName(), false)) << traces().join('\n').toStdString();
        for (const char* query : {"READ?", "MEAS?", "READ?", "MEAS?", "READ?"}) {
            QElapsedTimer clock;
            clock.start();
            QString reply;
            ASSERT_TRUE(visa.query(QLatin1String(query), &reply)) << query;
            // The reply waits for the measurement, never for the time-out.
            EXPECT_GE(clock.elapsed(), measurementMs * 9 / 10) << query;
            bool number = false;
            const double watt = reply.trimmed().toDouble(&number);
            EXPECT_TRUE(number && watt > 0 && watt < 1) << query << " " << reply.toStdString();
        }
        QString error;
        ASSERT_TRUE(visa.query(QStringLiteral("SYST:ERR?"), &error));
        EXPECT_EQ(error.trimmed(), QStringLiteral("0,\"No error\""));
        visa.close();
        sim.terminate();
        EXPECT_TRUE(kvntest::waitForExit(sim, 5000));
    }
}

// A trigger level at either end of a sensor's range, as the window gets it
// from the sensor (in dBm), as the table states it, or clamped there from far
// outside, starts every mode with a trigger: the sensor refuses none.
TEST_F(SimulatedUsbSensorsTest, TriggerLevelsAtTheLimitsStartEveryTriggeredMode)
{
    CSensorPropDb db;
    int serial = 300300;
    for (const QString& type : usbSensorTypes()) {
        SCOPED_TRACE(type.toStdString());
        const QString serialText = QString::number(++serial);
        QProcess sim;
        CDeviceVisa device;
        ASSERT_TRUE(serveAndChoose(sim, device, type, serialText));
        bool inUse = false;
        ASSERT_TRUE(device.device_connect(&inUse));
        double current = 0, minimum = 0, maximum = 0;
        ASSERT_TRUE(device.getTriggerLimit(&current, &minimum, &maximum));
        const int row = db.findRow(QStringLiteral("NAME"), type);
        double tableLow = 0, tableHigh = 0;
        ASSERT_TRUE(db.getDouble(QStringLiteral("TRGLO"), row, &tableLow));
        ASSERT_TRUE(db.getDouble(QStringLiteral("TRGHI"), row, &tableHigh));
        const double frequency = qBound(device.getMinFreq(), 1e9, device.getMaxFreq());

        for (const double level : {minimum, maximum, tableLow, tableHigh, -250.0, 250.0}) {
            SCOPED_TRACE(level);
            traces();
            CTraceSettings trace;
            trace.frequency = frequency;
            trace.triggerLevel = level;
            EXPECT_TRUE(device.SetupSqmTrace(trace, nullptr)) << traces().join('\n').toStdString();
            CTimeslotSettings timeslot;
            timeslot.frequency = frequency;
            timeslot.triggerLevel = level;
            EXPECT_TRUE(device.SetupTimeslot(timeslot)) << traces().join('\n').toStdString();
            if (device.isSQMSensor()) {
                CSQMSignalCheckSettings analyzer;
                analyzer.frequency = frequency;
                analyzer.recordLength = 256;
                analyzer.iqData = true;
                analyzer.triggerSettingsOn = true;
                analyzer.triggerMode = 2;
                analyzer.triggerLevel = level;
                const CSQMSettings sqm;
                EXPECT_TRUE(device.SetupSQMSignalCheck(&analyzer, &sqm)) << traces().join('\n').toStdString();
            }
        }
        EXPECT_TRUE(device.device_disconnect());
        sim.terminate();
        EXPECT_TRUE(kvntest::waitForExit(sim, 5000));
    }
}

// --usbtmc makes the tree the kernel's driver would show; with the two
// variables the program prints, a search finds the sensors as real ones.
// A second run over the same folder works as well.
TEST_F(SimulatedUsbSensorsTest, TheMadeUpUsbTmcTreeIsSearchedLikeTheDriversOwn)
{
    const QString folder = m_dir.filePath(QStringLiteral("usbtmc"));
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        QProcess sim;
        const QByteArray out = startSimulator(sim, {QStringLiteral("--usbtmc=") + folder,
                                                    QStringLiteral("--model=WMX-Z56"), QStringLiteral("--sensors=2")});
        ASSERT_TRUE(out.contains("ready")) << out.toStdString();
        const QByteArray exportLine = "export KVN_USBTMC_SYSFS=" + folder.toLocal8Bit() + "/sys KVN_USBTMC_DEV="
                                      + folder.toLocal8Bit() + "/dev\n";
        EXPECT_TRUE(out.contains(exportLine)) << out.toStdString();
        EXPECT_EQ(searchUsbTmc(folder),
                  (QStringList{QStringLiteral("USB0::0x1F2E::0x0056::101234::INSTR WMX-Z56 101234"),
                               QStringLiteral("USB0::0x1F2E::0x0056::101235::INSTR WMX-Z56 101235")}));
        sim.terminate();
        EXPECT_TRUE(kvntest::waitForExit(sim, 5000));
    }
}

// --vxi11 with a portmapper port of its own prints the variable that tells
// the program that port, as --usbtmc prints its two; with it set, the LAN
// resource opens and answers.
TEST_F(SimulatedUsbSensorsTest, TheLanSimulatorPrintsThePortmapperVariable)
{
    QProcess sim;
    const QByteArray out = startSimulator(sim, {QStringLiteral("--vxi11=127.0.0.7"), QStringLiteral("--portmapper-port=0"),
                                                QStringLiteral("--model=WMX-Z56N"), QStringLiteral("--serial=560077")});
    ASSERT_TRUE(out.contains("ready")) << out.toStdString();
    const QRegularExpressionMatch line =
        QRegularExpression(QStringLiteral("^export KVN_VXI11_PORTMAPPER_PORT=(\\d+)$"), QRegularExpression::MultilineOption)
            .match(QString::fromLocal8Bit(out));
    ASSERT_TRUE(line.hasMatch()) << out.toStdString();
    const QString port = line.captured(1);
    EXPECT_NE(port.toInt(), 0);
    EXPECT_TRUE(out.contains("TCPIP0::127.0.0.7::INSTR  (VXI-11, portmapper port " + port.toLatin1() + ")"))
        << out.toStdString();

    qputenv("KVN_VXI11_PORTMAPPER_PORT", port.toLatin1());
    VisaDevice lan;
    QString idn;
    EXPECT_TRUE(lan.open(QStringLiteral("TCPIP0::127.0.0.7::INSTR"), false) && lan.query(QStringLiteral("*IDN?"), &idn));
    EXPECT_TRUE(idn.contains(QLatin1String("560077"))) << idn.toStdString();
    lan.close();
    qunsetenv("KVN_VXI11_PORTMAPPER_PORT");
    sim.terminate();
    EXPECT_TRUE(kvntest::waitForExit(sim, 5000));
}

// One simulator serves several types at once, in the order named, with
// serial numbers and nodes counting on; too many sensors are refused.
TEST_F(SimulatedUsbSensorsTest, SeveralTypesAreServedAtOnce)
{
    const QString folder = m_dir.filePath(QStringLiteral("usbtmc"));
    QProcess sim;
    const QByteArray out = startSimulator(sim, {QStringLiteral("--usbtmc=") + folder,
                                                QStringLiteral("--model=WMX-Z51,WMX-Z58,WMX-Z90")});
    ASSERT_TRUE(out.contains("ready")) << out.toStdString();
    EXPECT_TRUE(out.contains("WMX-Z58 USB0::0x1F2E::0x0058::101235::INSTR  (USB-TMC, node " + folder.toLocal8Bit()
                             + "/dev/usbtmc1)"))
        << out.toStdString();
    EXPECT_EQ(searchUsbTmc(folder), (QStringList{QStringLiteral("USB0::0x1F2E::0x0051::101234::INSTR WMX-Z51 101234"),
                                                 QStringLiteral("USB0::0x1F2E::0x0058::101235::INSTR WMX-Z58 101235"),
                                                 QStringLiteral("USB0::0x1F2E::0x0090::101236::INSTR SQMS-6 101236")}));
    sim.terminate();
    EXPECT_TRUE(kvntest::waitForExit(sim, 5000));

    QProcess tooMany;
    tooMany.start(simulatorPath(), {QStringLiteral("--model=WMX-Z51,WMX-Z56"), QStringLiteral("--sensors=9")});
    ASSERT_TRUE(kvntest::waitForExit(tooMany, 10000));
    EXPECT_EQ(tooMany.exitCode(), 2);
    EXPECT_EQ(tooMany.readAllStandardError(), QByteArray("kvn-sensor-sim: at most 16 sensors in all\n"));
}

// A second simulator given a folder whose node the first serves is refused
// and leaves the first one's sensor as it was.
TEST_F(SimulatedUsbSensorsTest, AUsbTmcFolderThatAnotherSimulatorServesIsRefused)
{
    const QString folder = m_dir.filePath(QStringLiteral("usbtmc"));
    QProcess first;
    const QByteArray out = startSimulator(first, {QStringLiteral("--usbtmc=") + folder,
                                                  QStringLiteral("--model=WMX-Z56"), QStringLiteral("--serial=560001")});
    ASSERT_TRUE(out.contains("ready")) << out.toStdString();

    QProcess second;
    second.start(simulatorPath(), {QStringLiteral("--usbtmc=") + folder, QStringLiteral("--model=WMX-Z51"),
                                   QStringLiteral("--serial=510001")});
    ASSERT_TRUE(kvntest::waitForExit(second, 10000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.readAllStandardOutput().isEmpty());
    EXPECT_EQ(QString::fromLocal8Bit(second.readAllStandardError()),
              QStringLiteral("kvn-sensor-sim: cannot serve USB-TMC: the node %1/dev/usbtmc0 is served by another "
                             "simulator; give each simulator a --usbtmc folder of its own\n")
                  .arg(folder));

    EXPECT_EQ(searchUsbTmc(folder, QStringLiteral("WMX-Z56")),
              QStringList{QStringLiteral("USB0::0x1F2E::0x0056::560001::INSTR WMX-Z56 560001")});
    first.terminate();
    EXPECT_TRUE(kvntest::waitForExit(first, 5000));
}

TEST_F(SimulatedUsbSensorsTest, TypesThatAreNoUsbSensorsAreRefused)
{
    for (const char* type : {"WMX-Z11", "WMX-Q99"}) {
        QProcess sim;
        sim.start(simulatorPath(), {QStringLiteral("--model=") + QLatin1String(type)});
        ASSERT_TRUE(kvntest::waitForExit(sim, 10000)) << type;
        EXPECT_EQ(sim.exitCode(), 2) << type;
        const QString error = QString::fromLocal8Bit(sim.readAllStandardError());
        EXPECT_TRUE(error.startsWith(QStringLiteral("kvn-sensor-sim: '%1' is not a USB-TMC sensor type of the "
                                                    "sensor property table (WMX-Z51, ")
                                         .arg(QLatin1String(type))))
            << error.toStdString();
    }
}

// A three-antenna type tells its antennas in its information; the command
// line changes or removes each entry.
TEST_F(SimulatedUsbSensorsTest, AntennaEntriesOfTheThreeAntennaTypeAndFromTheCommandLine)
{
    struct Case {
        QStringList arguments;
        QStringList expected; // antenna 1 to 3; empty: no entry
    };
    const Case cases[] = {
        {{}, {QStringLiteral("Patch RX/TX 28G"), QStringLiteral("Patch RX"), QStringLiteral("Patch RX")}},
        {{QStringLiteral("--antenna1=Horn RX"), QStringLiteral("--antenna3=not fitted 28G")},
         {QStringLiteral("Horn RX"), QStringLiteral("Patch RX"), QStringLiteral("not fitted 28G")}},
        {{QStringLiteral("--antenna2=")}, {QStringLiteral("Patch RX/TX 28G"), QString(), QStringLiteral("Patch RX")}},
    };
    for (const Case& c : cases) {
        const QString file = m_dir.filePath(QStringLiteral("z58.rsrc"));
        QProcess sim;
        const QByteArray out = startSimulator(sim, QStringList{QStringLiteral("--resource-file=") + file,
                                                               QStringLiteral("--model=WMX-Z58"),
                                                               QStringLiteral("--serial=580001")}
                                                       + c.arguments);
        ASSERT_TRUE(out.contains("ready")) << out.toStdString();
        qputenv("KVN_VISA_RESOURCES", file.toLocal8Bit());
        CDeviceVisa device;
        ASSERT_TRUE(device.SetSensorType(QStringLiteral("WMX-Z58")));
        device.SetSerialNumber(QStringLiteral("580001"));
        bool inUse = false;
        ASSERT_TRUE(device.device_connect(&inUse));
        for (int n = 0; n < 3; ++n) {
            const QString key = QStringLiteral("Antenna %1 Type").arg(n + 1);
            SCOPED_TRACE(key.toStdString());
            QString value;
            EXPECT_EQ(device.device_read_info(key, &value), !c.expected[n].isEmpty());
            if (!c.expected[n].isEmpty()) {
                EXPECT_EQ(value, c.expected[n]);
            }
        }
        EXPECT_TRUE(device.device_disconnect());
        sim.terminate();
        EXPECT_TRUE(kvntest::waitForExit(sim, 5000));
    }

    // A text that would break the information is refused.
    QProcess sim;
    sim.start(simulatorPath(), {QStringLiteral("--antenna1=a\"b")});
    ASSERT_TRUE(kvntest::waitForExit(sim, 10000));
    EXPECT_EQ(sim.exitCode(), 2);
    EXPECT_TRUE(sim.readAllStandardError().contains("--antenna1= takes printable text without quotes"));
}

TEST(SimulatedSensorIdentity, DefaultUsbIdIsThePropertyTablesForItsModel)
{
    const scpisim::SimSensorIdentity id;
    CSensorPropDb db;
    const int row = db.findRow(QStringLiteral("NAME"), QString::fromStdString(id.model));
    ASSERT_GE(row, 0);
    EXPECT_EQ(db.getString(QStringLiteral("USB_ID"), row).toStdString(), id.usbProductId);
}

} // namespace
