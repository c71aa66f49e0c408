// The wire census: the program (kvn_wire_probe, the program's own main with
// a probe that does what a user does) runs one measuring window against the
// simulator program kvn-sensor-sim over one transport: it chooses the
// sensor, starts the window, lets it take a fixed number of measurements
// and stops it while it waits for the next, which the simulator holds. What
// the sensor received (runs of the same lines written once) and what the
// window showed are compared with the record kept in data/.
//
//   KVN_CENSUS_UPDATE=1       rewrites data/ with the census of this build
//   KVN_CENSUS_UPDATE=<dir>   writes the census of this build into <dir>
//   KVN_CENSUS_EXPECTED=<dir> compares with <dir> instead of data/
// (scripts/kvn wire-census wraps these.)
#include "simulatorprocess.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Measurements the sensor ends before it holds the next one.
constexpr int kCycles = 3;

struct Window {
    const char* className;
    const char* model;
};

// Every measuring window, with the model it measures (a window of several
// channels on its first).
const Window kWindows[] = {
    {"ContAvDlg", "WMX-Z51"},       {"TraceDlg", "WMX-Z51"},          {"StatisticsDlg", "WMX-Z51"},
    {"TimeslotDlg", "WMX-Z51"},     {"OTASingleDlg", "WMX-Z58"},      {"CDlgOTATrace", "WMX-Z58"},
    {"CDlgSQMAclr", "WMX-Z90"},     {"CDlgSQMAnalyzer", "WMX-Z90"},   {"MultiDlg", "WMX-Z51"},
    {"OTAMultiDlg", "WMX-Z58"},
};

// USB-TMC through the kernel driver's nodes (a made-up tree), VXI-11 at a
// loopback address, and a USB resource that the stand-in VISA library maps
// to the simulator's port by its resource file.
const char* const kTransports[] = {"usbtmc", "vxi11", "resources"};

struct Case {
    QString window;
    QString model;
    QString transport;
    QString name() const { return window + QLatin1Char('-') + transport; }
};

std::vector<Case> cases()
{
    std::vector<Case> out;
    for (const Window& w : kWindows) {
        for (const char* t : kTransports)
            out.push_back({QLatin1String(w.className), QLatin1String(w.model), QLatin1String(t)});
    }
    return out;
}

QString committedFolder()
{
    return QString::fromUtf8(kvntest::testDataDir()) + QStringLiteral("/data");
}

QStringList linesOf(const QByteArray& text)
{
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Runs of the same block of lines, up to a measuring cycle long, are
// written once: how often a sensor was polled, or how many cycles ran
// before the stop, is no part of the record.
QStringList folded(QStringList lines)
{
    constexpr int kLongestBlock = 24;
    for (bool changed = true; changed;) {
        changed = false;
        QStringList out;
        int i = 0;
        while (i < lines.size()) {
            int block = 0;
            int runs = 1;
            for (int k = 1; k <= kLongestBlock && !block && i + 2 * k <= lines.size(); ++k) {
                int r = 1;
                while (i + (r + 1) * k <= lines.size() && lines.mid(i + r * k, k) == lines.mid(i, k))
                    ++r;
                if (r > 1) {
                    block = k;
                    runs = r;
                }
            }
            if (block) {
                out << lines.mid(i, block);
                i += runs * block;
                changed = true;
            } else {
                out << lines[i++];
            }
        }
        lines = out;
    }
    return lines;
}

// What differs from run to run is named instead: ports and folders.
QString masked(QString text)
{
    static const QRegularExpression port(QStringLiteral("127\\.0\\.0\\.1:\\d+"));
    static const QRegularExpression tmp(QStringLiteral("/tmp/[^\\s\"']+"));
    text.replace(port, QStringLiteral("127.0.0.1:<port>"));
    text.replace(tmp, QStringLiteral("<tmp>"));
    return text;
}

// The VXI-11 services of cases that run side by side each take an address
// of their own.
QString loopbackAddress(const Case& c)
{
    int index = 0;
    for (const Case& other : cases()) {
        if (other.name() == c.name())
            break;
        ++index;
    }
    return QStringLiteral("127.0.%1.%2").arg(40 + index / 200).arg(2 + index % 200);
}

// Runs one case: the record, or a null string with the reason in *error.
QString takeCase(const Case& c, QString* error)
{
    QTemporaryDir home;
    if (!home.isValid())
        return *error = QStringLiteral("no temporary folder"), QString();
    const QString simLog = home.filePath(QStringLiteral("sensor.log"));
    QStringList simArgs{QStringLiteral("--model=") + c.model, QStringLiteral("--log=") + simLog,
                        QStringLiteral("--noise=0"), QStringLiteral("--measurements=%1").arg(kCycles)};
    QProcessEnvironment env = kvntest::programEnvironment(home.path());
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    QString host;
    if (c.transport == QLatin1String("usbtmc")) {
        const QString tree = home.filePath(QStringLiteral("usbtmc"));
        simArgs << QStringLiteral("--usbtmc=") + tree;
        env.insert(QStringLiteral("KVN_USBTMC_SYSFS"), tree + QStringLiteral("/sys"));
        env.insert(QStringLiteral("KVN_USBTMC_DEV"), tree + QStringLiteral("/dev"));
    } else if (c.transport == QLatin1String("vxi11")) {
        host = loopbackAddress(c);
        simArgs << QStringLiteral("--vxi11=") + host << QStringLiteral("--portmapper-port=0");
    } else {
        const QString resources = home.filePath(QStringLiteral("resources.txt"));
        simArgs << QStringLiteral("--resource-file=") + resources;
        env.insert(QStringLiteral("KVN_VISA_RESOURCES"), resources);
    }
    kvntest::SimulatorProcess sim(simArgs);
    if (!sim.isReady())
        return *error = QStringLiteral("the simulator did not start: ") + QString::fromLocal8Bit(sim.output()),
               QString();
    const QString serial = QStringLiteral("101234");
    if (!host.isEmpty())
        env.insert(QStringLiteral("KVN_VXI11_PORTMAPPER_PORT"), QString::number(sim.portmapperPort()));
    {
        // The sensor in the connection list, as a user adds it: by its
        // address on LAN, by its USB ids otherwise.
        const int usbId = c.model.right(2).toInt(nullptr, 16);
        QSettings s(home.filePath(QStringLiteral(".config/Velda-Kornish/Korvane/settings.ini")), QSettings::IniFormat);
        s.setValue(QStringLiteral("SensorManagement/smgm.val.count"), 1);
        const QString usbName = QStringLiteral("0X%1::%2").arg(usbId, 4, 16, QLatin1Char('0')).arg(serial).toUpper();
        s.setValue(QStringLiteral("SensorManagement/smgm.val.name0"), host.isEmpty() ? usbName : host);
        s.setValue(QStringLiteral("SensorManagement/smgm.stat.en0"), 1);
        s.setValue(QStringLiteral("SensorManagement/smgm.val.intf0"), host.isEmpty() ? 1 : 0);
        s.setValue(QStringLiteral("SensorManagement/smgm.val.usbid0"), host.isEmpty() ? usbId : 0);
        s.setValue(QStringLiteral("SensorManagement/smgm.val.type0"), c.model);
        s.setValue(QStringLiteral("SensorManagement/smgm.val.serial0"), serial);
    }
    const QString out = home.filePath(QStringLiteral("window.txt"));
    env.insert(QStringLiteral("KVN_WIRE_WINDOW"), c.window);
    env.insert(QStringLiteral("KVN_WIRE_SENSOR"), QStringList{c.model, serial, host}.join(QLatin1Char(',')));
    env.insert(QStringLiteral("KVN_WIRE_SIM_LOG"), simLog);
    env.insert(QStringLiteral("KVN_WIRE_CYCLES"), QString::number(kCycles));
    env.insert(QStringLiteral("KVN_WIRE_OUT"), out);
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(kvntest::binaryDir() + QStringLiteral("/kvn_wire_probe"), {QStringLiteral("--NO-SPLASH")});
    if (!kvntest::waitForExit(program, 300000)) {
        program.kill();
        kvntest::waitForExit(program, 10000);
        return *error = QStringLiteral("the program did not end:\n") + QString::fromLocal8Bit(program.readAll()),
               QString();
    }
    QFile shown(out);
    if (!shown.open(QIODevice::ReadOnly))
        return *error = QStringLiteral("the program wrote nothing:\n") + QString::fromLocal8Bit(program.readAll()),
               QString();
    QFile received(simLog);
    received.open(QIODevice::ReadOnly);
    QStringList record{QStringLiteral("# wire census: %1 over %2, a %3; %4 measurements, then one held")
                           .arg(c.window, c.transport, c.model)
                           .arg(kCycles)};
    for (const QString& line : folded(linesOf(received.readAll())))
        record << QStringLiteral("sensor ") + line;
    // The readings come from the worker's queue, the messages by signal:
    // each kept in its own order.
    QStringList messages, readings;
    for (const QString& line : linesOf(shown.readAll()))
        (line.startsWith(QLatin1String("reading ")) ? readings : messages) << line;
    for (const QString& line : folded(messages) + folded(readings))
        record << QStringLiteral("window ") + line;
    return masked(record.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

class WireCensusTest : public ::testing::TestWithParam<Case>
{
};

} // namespace

TEST_P(WireCensusTest, IsAsRecorded)
{
    const Case c = GetParam();
    QString error;
    const QString actual = takeCase(c, &error);
    ASSERT_FALSE(actual.isNull()) << c.name().toStdString() << ": " << error.toStdString();

    const QString update = kvntest::censusUpdateFolder(committedFolder());
    const QString folder = update.isEmpty() ? kvntest::censusExpectedFolder(committedFolder()) : update;
    const QString path = folder + QLatin1Char('/') + c.name() + QStringLiteral(".txt");
    QFile expectedFile(path);
    const QString expected =
        expectedFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(expectedFile.readAll()) : QString();
    if (update.isEmpty()) {
        EXPECT_EQ(expected.toStdString(), actual.toStdString())
            << "The wire census of " << c.name().toStdString() << " differs from " << path.toStdString()
            << "\nIf the change is meant, record it: scripts/kvn wire-census --update";
        return;
    }
    if (expected == actual)
        return;
    ASSERT_TRUE(QDir().mkpath(folder));
    QSaveFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(actual.toUtf8());
    ASSERT_TRUE(f.commit()) << path.toStdString();
    std::printf("updated the wire census of %s in %s\n", qPrintable(c.name()), qPrintable(folder));
}

INSTANTIATE_TEST_SUITE_P(Cases, WireCensusTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return info.param.name().replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
                         });

// Runs of polls and of whole cycles are written once, however many ran.
TEST(WireCensus, RepeatsFold)
{
    const QStringList cycle{QStringLiteral("INIT:IMM"), QStringLiteral("STAT?"), QStringLiteral("STAT?"),
                            QStringLiteral("FETCH?")};
    QStringList three = QStringList{QStringLiteral("*RST")} + cycle + cycle + cycle;
    three << QStringLiteral("INIT:IMM") << QStringLiteral("STAT?") << QStringLiteral("ABORT");
    EXPECT_EQ(folded(three), (QStringList{QStringLiteral("*RST"), QStringLiteral("INIT:IMM"), QStringLiteral("STAT?"),
                                          QStringLiteral("FETCH?"), QStringLiteral("INIT:IMM"), QStringLiteral("STAT?"),
                                          QStringLiteral("ABORT")}));
}
