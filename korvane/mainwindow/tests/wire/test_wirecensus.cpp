// The wire census: the program (kvn_wire_probe, the program's own main with
// a probe that does what a user does) runs one measuring window against a
// simulated sensor over one road: the simulator program kvn-sensor-sim over
// an SCPI transport, or an older sensor through the legacy driver stand-in.
// It chooses the sensor, starts the window, lets it take a fixed number of
// measurements and stops it while it waits for the next, which the sensor
// holds. What the sensor received (runs of the same lines written once) and
// what the window showed are compared with the record kept in data/.
// Each window runs once more with its numbers set (numbers.ini), over USB-TMC
// and, where it measures an older sensor, through the legacy driver: every
// number a sensor receives must show a value of its own there, and every
// number the SCPI sensor receives the legacy driver must receive alike.
//
//   KVN_CENSUS_UPDATE=1       rewrites data/ with the census of this build
//   KVN_CENSUS_UPDATE=<dir>   writes the census of this build into <dir>
//   KVN_CENSUS_EXPECTED=<dir> compares with <dir> instead of data/
// (scripts/kvn wire-census wraps these.)
#include "simulatorprocess.h"
#include "testsupport.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

namespace {

// Measurements the sensor ends before it holds the next one.
constexpr int kCycles = 3;

struct Window {
    const char* className;
    const char* model;
    // The older sensor it measures through the legacy driver; none: it
    // measures none.
    const char* legacyModel;
    // The mode of the device census whose set-up sends its numbers.
    const char* deviceMode;
};

// Every measuring window, with the model it measures (a window of several
// channels on its first) and the older one, where it has one: the WMX-Z11
// where the window measures average power alone, else the WMX-Z81.
const Window kWindows[] = {
    {"ContAvDlg", "WMX-Z51", "WMX-Z11", "contav"},
    {"TraceDlg", "WMX-Z51", "WMX-Z81", "trace"},
    {"StatisticsDlg", "WMX-Z51", "WMX-Z81", "statistics"},
    {"TimeslotDlg", "WMX-Z51", "WMX-Z81", "timeslot"},
    {"OTASingleDlg", "WMX-Z58", nullptr, "contav"},
    {"CDlgOTATrace", "WMX-Z58", nullptr, "trace"},
    {"CDlgSQMAclr", "WMX-Z90", nullptr, "sqm"},
    {"CDlgSQMAnalyzer", "WMX-Z90", nullptr, "sqm"},
    {"MultiDlg", "WMX-Z51", "WMX-Z11", "contav"},
    {"OTAMultiDlg", "WMX-Z58", nullptr, "contav"},
};

// USB-TMC through the kernel driver's nodes (a made-up tree), VXI-11 at a
// loopback address, and a USB resource that the stand-in VISA library maps
// to the simulator's port by its resource file.
const char* const kTransports[] = {"usbtmc", "vxi11", "resources"};
const QLatin1String kLegacy("legacy");
// The transport of the runs with the numbers set: which one carries the
// commands is no part of them.
const QLatin1String kNumbersTransport("usbtmc");

// One run of the program: a window over a road (a transport, or the legacy
// driver), with the numbers set or not.
struct WireRun {
    QString window;
    QString model;
    QString road;
    bool numbersSet = false;
    QString name() const
    {
        return window + QLatin1Char('-') + road + (numbersSet ? QStringLiteral("-numbers") : QString());
    }
};

// A case: one run, or the runs of a window with its numbers set (over
// USB-TMC, and through the legacy driver where it has that road).
struct Case {
    QString window;
    std::vector<WireRun> runs;
    bool numbersSet = false;
    QString name() const { return numbersSet ? window + QStringLiteral("-numbers") : runs.front().name(); }
};

// A failed case names itself.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name().toStdString();
}

std::vector<Case> cases()
{
    std::vector<Case> out;
    for (const Window& w : kWindows) {
        const QString window = QLatin1String(w.className);
        for (const char* t : kTransports)
            out.push_back({window, {{window, QLatin1String(w.model), QLatin1String(t)}}});
        if (w.legacyModel)
            out.push_back({window, {{window, QLatin1String(w.legacyModel), kLegacy}}});
    }
    for (const Window& w : kWindows) {
        const QString window = QLatin1String(w.className);
        Case c{window, {{window, QLatin1String(w.model), kNumbersTransport, true}}, true};
        if (w.legacyModel)
            c.runs.push_back({window, QLatin1String(w.legacyModel), kLegacy, true});
        out.push_back(c);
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

// The VXI-11 services of runs that go side by side each take an address
// of their own.
QString loopbackAddress(const WireRun& r)
{
    int index = 0;
    for (const Case& c : cases()) {
        for (const WireRun& other : c.runs) {
            if (other.name() == r.name())
                return QStringLiteral("127.0.%1.%2").arg(40 + index / 200).arg(2 + index % 200);
            ++index;
        }
    }
    return QStringLiteral("127.0.%1.%2").arg(40 + index / 200).arg(2 + index % 200);
}

// The numbers of the runs with the numbers set, as a user leaves them in the
// settings: each group of numbers.ini into the program's settings.
void setNumbers(QSettings& s)
{
    QSettings numbers(QString::fromUtf8(kvntest::testDataDir()) + QStringLiteral("/numbers.ini"), QSettings::IniFormat);
    for (const QString& key : numbers.allKeys())
        s.setValue(key, numbers.value(key));
}

// Runs one run: the record, or a null string with the reason in *error.
QString takeRun(const WireRun& c, QString* error)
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
    const QString serial = QStringLiteral("101234");
    const bool legacy = c.road == kLegacy;
    QString host;
    if (legacy) {
        // The older sensor is found by the legacy driver's scan at start.
        env.insert(QStringLiteral("KVN_WMX_SENSORS"), c.model + QLatin1Char(':') + serial);
        env.insert(QStringLiteral("KVN_WMX_LOG"), simLog);
        env.insert(QStringLiteral("KVN_WMX_MEASUREMENTS"), QString::number(kCycles));
        env.insert(QStringLiteral("KVN_WMX_NOISE"), QStringLiteral("0"));
    } else if (c.road == QLatin1String("usbtmc")) {
        const QString tree = home.filePath(QStringLiteral("usbtmc"));
        simArgs << QStringLiteral("--usbtmc=") + tree;
        env.insert(QStringLiteral("KVN_USBTMC_SYSFS"), tree + QStringLiteral("/sys"));
        env.insert(QStringLiteral("KVN_USBTMC_DEV"), tree + QStringLiteral("/dev"));
    } else if (c.road == QLatin1String("vxi11")) {
        host = loopbackAddress(c);
        simArgs << QStringLiteral("--vxi11=") + host << QStringLiteral("--portmapper-port=0");
    } else {
        const QString resources = home.filePath(QStringLiteral("resources.txt"));
        simArgs << QStringLiteral("--resource-file=") + resources;
        env.insert(QStringLiteral("KVN_VISA_RESOURCES"), resources);
    }
    std::unique_ptr<kvntest::SimulatorProcess> sim;
    if (!legacy) {
        sim = std::make_unique<kvntest::SimulatorProcess>(simArgs);
        if (!sim->isReady())
            return *error = QStringLiteral("the simulator did not start: ") + QString::fromLocal8Bit(sim->output()),
                   QString();
        if (!host.isEmpty())
            env.insert(QStringLiteral("KVN_VXI11_PORTMAPPER_PORT"), QString::number(sim->portmapperPort()));
    }
    {
        QSettings s(home.filePath(QStringLiteral(".config/Velda-Kornish/Korvane/settings.ini")), QSettings::IniFormat);
        if (c.numbersSet)
            setNumbers(s);
        if (!legacy) {
            // The sensor in the connection list, as a user adds it: by its
            // address on LAN, by its USB ids otherwise.
            const int usbId = c.model.right(2).toInt(nullptr, 16);
            s.setValue(QStringLiteral("SensorManagement/smgm.val.count"), 1);
            const QString usbName =
                QStringLiteral("0X%1::%2").arg(usbId, 4, 16, QLatin1Char('0')).arg(serial).toUpper();
            s.setValue(QStringLiteral("SensorManagement/smgm.val.name0"), host.isEmpty() ? usbName : host);
            s.setValue(QStringLiteral("SensorManagement/smgm.stat.en0"), 1);
            s.setValue(QStringLiteral("SensorManagement/smgm.val.intf0"), host.isEmpty() ? 1 : 0);
            s.setValue(QStringLiteral("SensorManagement/smgm.val.usbid0"), host.isEmpty() ? usbId : 0);
            s.setValue(QStringLiteral("SensorManagement/smgm.val.type0"), c.model);
            s.setValue(QStringLiteral("SensorManagement/smgm.val.serial0"), serial);
        }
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
    QStringList record{
        QStringLiteral("# wire census: %1 over %2, a %3; %4 measurements, then one held%5")
            .arg(c.window, legacy ? QStringLiteral("the legacy driver") : c.road, c.model)
            .arg(kCycles)
            .arg(c.numbersSet ? QStringLiteral("; the numbers of numbers.ini set") : QString())};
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

// A header in short form: each part of it cut to its first four letters,
// or three where the fourth is a vowel, as SCPI shortens a word ("DTIME"
// and "DTIM", "LEVEL" and "LEV" are one header).
QString shortHeader(const QString& header)
{
    QStringList parts = header.toUpper().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (QString& part : parts) {
        if (part.size() > 4)
            part.truncate(4);
        if (part.size() == 4 && QStringLiteral("AEIOU").contains(part.at(3)))
            part.truncate(3);
    }
    return parts.join(QLatin1Char(':'));
}

// A command with one number: its header in short form and the number;
// false for any other line. With `switches` a switch is a number too (ON
// 1, OFF 0), as the legacy driver is told what an SCPI sensor may be told
// as 1 or 0.
bool numericCommand(const QString& line, QString* header, double* value, bool switches = false)
{
    static const QRegularExpression command(
        QStringLiteral("^sensor :?([A-Za-z*][A-Za-z0-9:*]*) ([-+0-9.eE]+|ON|OFF)(;\\s*\\*OPC\\?)?$"));
    const QRegularExpressionMatch m = command.match(line);
    if (!m.hasMatch())
        return false;
    *header = shortHeader(m.captured(1));
    const QString argument = m.captured(2);
    if (argument == QLatin1String("ON") || argument == QLatin1String("OFF")) {
        *value = argument == QLatin1String("ON") ? 1 : 0;
        return switches;
    }
    bool ok = false;
    *value = argument.toDouble(&ok);
    return ok;
}

// A number on two roads: the legacy sensor holds single precision and the
// driver is told six digits.
bool sameNumber(double a, double b)
{
    return std::fabs(a - b) <= 2e-6 * std::max(std::fabs(a), std::fabs(b)) + 1e-15;
}

// A number a window shows, from its record: "number <name> shows
// <text> = <value>, default <value>".
struct ShownNumber {
    QString name;
    QString text;
    double value = 0;
    double def = 0;
};

std::vector<ShownNumber> shownNumbers(const QString& record)
{
    static const QRegularExpression number(
        QStringLiteral("^window number (.*) shows (.*) = ([^,]+), default (.+)$"));
    std::vector<ShownNumber> out;
    for (const QString& line : record.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = number.match(line);
        if (m.hasMatch())
            out.push_back({m.captured(1), m.captured(2), m.captured(3).toDouble(), m.captured(4).toDouble()});
    }
    return out;
}

// What the SCPI sensor is told that the legacy driver is not, or not
// alike, each with why; a window of none: every window.
struct ScpiOnly {
    const char* window;
    const char* header;
    const char* why;
};
const ScpiOnly kScpiOnly[] = {
    {nullptr, "STAT:OPER:MEAS:NTR", "the status registers the program polls: the driver reports states itself"},
    {nullptr, "STAT:OPER:MEAS:PTR", "the same"},
    {nullptr, "STAT:OPER:TRIG:NTR", "the same"},
    {nullptr, "STAT:OPER:TRIG:PTR", "the same"},
    {nullptr, "SENS:CORR:SPD:SEL",
     "the sensor panel, reading the sensor, chooses an S-parameter set by its number on an SCPI sensor only"},
    {"TraceDlg", "SENS:TRAC:AVER:COUN", "an older sensor averages at most 32 traces, the program the rest"},
};

// Numbers a sensor is told as something else than the field shows, on
// every road or on the SCPI roads only, each with why.
struct SentAsOther {
    const char* window;
    const char* name;
    bool scpiRoadsOnly;
    const char* why;
};
const SentAsOther kSentAsOther[] = {
    {"StatisticsDlg", "Samples", false, "the sensor is told the time the samples take"},
};

bool sentAsOther(const WireRun& r, const QString& name)
{
    for (const SentAsOther& o : kSentAsOther) {
        if (r.window == QLatin1String(o.window) && name == QLatin1String(o.name)
            && (!o.scpiRoadsOnly || r.road != kLegacy))
            return true;
    }
    return false;
}

// The headers of the commands that carry the number as a command carries
// it: a level in watts, else as it stands.
QStringList carriedBy(const QString& record, const ShownNumber& n)
{
    const double sent = n.text.endsWith(QLatin1String(" dBm")) ? std::pow(10.0, n.value / 10) / 1000 : n.value;
    QStringList headers;
    for (const QString& line : record.split(QLatin1Char('\n'))) {
        QString header;
        double value = 0;
        if (numericCommand(line, &header, &value) && sameNumber(value, sent) && !headers.contains(header))
            headers << header;
    }
    return headers;
}

bool carries(const QString& record, const ShownNumber& n)
{
    return !carriedBy(record, n).isEmpty();
}

// The numbers of a device census record (the commands after "  -> "), by
// header.
std::map<QString, std::vector<double>> deviceCensusNumbers(const QString& record)
{
    std::map<QString, std::vector<double>> out;
    for (const QString& line : record.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("  -> ")))
            continue;
        QString header;
        double value = 0;
        if (numericCommand(QStringLiteral("sensor ") + line.mid(5), &header, &value))
            out[header].push_back(value);
    }
    return out;
}

QString deviceCensusRecord(const QString& mode, const char* variant)
{
    QFile f(QString::fromUtf8(kvntest::testDataDir())
            + QStringLiteral("/../../../sensor/device/tests/census/data/%1-scpi-%2.txt").arg(mode, QLatin1String(variant)));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool scpiOnly(const QString& window, const QString& header)
{
    for (const ScpiOnly& o : kScpiOnly) {
        if ((!o.window || window == QLatin1String(o.window)) && header == shortHeader(QLatin1String(o.header)))
            return true;
    }
    return false;
}

// The checks of a window's runs with the numbers set: every number a sensor
// receives shows a value other than its default (numbers.ini sets it) and
// reaches the sensor on each road as the field shows it, and each number
// the SCPI sensor received, the legacy driver received alike
// (switches are no numbers here: the two roads switch by commands of their
// own).
void checkNumbers(const Case& c, const std::vector<QString>& records)
{
    for (size_t i = 0; i < c.runs.size(); ++i) {
        const std::vector<ShownNumber> numbers = shownNumbers(records[i]);
        EXPECT_FALSE(numbers.empty()) << c.runs[i].name().toStdString() << " shows no number a sensor receives";
        for (const ShownNumber& n : numbers) {
            EXPECT_TRUE(sentAsOther(c.runs[i], n.name) || carries(records[i], n))
                << c.runs[i].name().toStdString() << ": " << n.name.toStdString() << " shows "
                << n.text.toStdString() << ", the sensor received no command with that number. A number a window "
                << "sends reaches each road by a set-up step (\"Adding a set-up step to a mode\" in the README).";
            EXPECT_FALSE(std::fabs(n.value - n.def) <= 1e-9 * std::max({1.0, std::fabs(n.value), std::fabs(n.def)}))
                << c.runs[i].name().toStdString() << ": " << n.name.toStdString() << " shows its default "
                << n.def << ". Give it a value of its own in korvane/mainwindow/tests/wire/numbers.ini, inside "
                << "the limits of every sensor the window measures, so that each road shows it.";
        }
    }
    if (c.runs.size() < 2)
        return;
    struct Sent {
        QString header;
        double value;
    };
    std::vector<Sent> legacy;
    for (const QString& line : records[1].split(QLatin1Char('\n'))) {
        Sent s;
        if (numericCommand(line, &s.header, &s.value, true))
            legacy.push_back(s);
    }
    for (const QString& line : records[0].split(QLatin1Char('\n'))) {
        Sent s;
        if (!numericCommand(line, &s.header, &s.value) || scpiOnly(c.window, s.header))
            continue;
        const bool received = std::any_of(legacy.begin(), legacy.end(), [&s](const Sent& l) {
            return l.header == s.header && sameNumber(l.value, s.value);
        });
        EXPECT_TRUE(received) << c.name().toStdString() << ": the SCPI sensor received \""
                              << line.mid(int(qstrlen("sensor "))).toStdString() << "\", the legacy driver did not ("
                              << c.runs[1].name().toStdString()
                              << "). A number that reaches one road must reach the other: the set-up step's "
                              << "legacy column (\"Adding a set-up step to a mode\" in the README).";
    }
}

// Every number a window sends (from its run with the numbers set over
// USB-TMC) reaches the sensor through a set-up step of the window's mode,
// which the device census records: its `options` case must send the step's
// command at a value the `defaults` case never sends, or the step has no
// case that shows what the number does to it. The numbers the record shows.
int checkOptionsCase(const QString& window, const QString& mode, const QString& numbersRecord,
                      const QString& options, const QString& defaults)
{
    const std::map<QString, std::vector<double>> inOptions = deviceCensusNumbers(options);
    const std::map<QString, std::vector<double>> inDefaults = deviceCensusNumbers(defaults);
    const WireRun run{window, QString(), kNumbersTransport, true};
    int shown = 0;
    for (const ShownNumber& n : shownNumbers(numbersRecord)) {
        ++shown;
        if (sentAsOther(run, n.name))
            continue;
        const QStringList headers = carriedBy(numbersRecord, n);
        const bool ownValue = std::any_of(headers.begin(), headers.end(), [&](const QString& h) {
            const auto sent = inOptions.find(h);
            if (sent == inOptions.end())
                return false;
            const auto byDefault = inDefaults.find(h);
            return std::any_of(sent->second.begin(), sent->second.end(), [&](double v) {
                return byDefault == inDefaults.end()
                       || std::none_of(byDefault->second.begin(), byDefault->second.end(),
                                       [v](double d) { return sameNumber(v, d); });
            });
        });
        EXPECT_TRUE(ownValue) << window.toStdString() << ": " << n.name.toStdString() << " reaches the sensor as "
                              << headers.join(QStringLiteral(" or ")).toStdString() << ", which the device census's "
                              << mode.toStdString() << " options case never sends at a value of its own. Set the "
                              << "record's member in that case (korvane/sensor/device/tests/census/devicecensus.cpp) "
                              << "and record it: scripts/kvn device-census --update.";
    }
    return shown;
}

class WireCensusTest : public ::testing::TestWithParam<Case>
{
};

} // namespace

TEST_P(WireCensusTest, IsAsRecorded)
{
    const Case c = GetParam();
    std::vector<QString> records;
    for (const WireRun& r : c.runs) {
        QString error;
        records.push_back(takeRun(r, &error));
        ASSERT_FALSE(records.back().isNull()) << r.name().toStdString() << ": " << error.toStdString();
    }

    const QString update = kvntest::censusUpdateFolder(committedFolder());
    const QString folder = update.isEmpty() ? kvntest::censusExpectedFolder(committedFolder()) : update;
    for (size_t i = 0; i < c.runs.size(); ++i) {
        const QString& actual = records[i];
        const QString path = folder + QLatin1Char('/') + c.runs[i].name() + QStringLiteral(".txt");
        QFile expectedFile(path);
        const QString expected =
            expectedFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(expectedFile.readAll()) : QString();
        if (update.isEmpty()) {
            EXPECT_EQ(expected.toStdString(), actual.toStdString())
                << "The wire census of " << c.runs[i].name().toStdString() << " differs from " << path.toStdString()
                << "\nIf the change is meant, record it: scripts/kvn wire-census --update";
            continue;
        }
        if (expected == actual)
            continue;
        ASSERT_TRUE(QDir().mkpath(folder));
        QSaveFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(actual.toUtf8());
        ASSERT_TRUE(f.commit()) << path.toStdString();
        std::printf("updated the wire census of %s in %s\n", qPrintable(c.runs[i].name()), qPrintable(folder));
    }
    // Checked in an update too: a road left out is not recorded away.
    if (c.numbersSet)
        checkNumbers(c, records);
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

// SCPI's long and short forms of a header are one header.
TEST(WireCensus, HeadersCompareInShortForm)
{
    const struct {
        const char* a;
        const char* b;
    } same[] = {{"TRIG:DTIME", "TRIG:DTIM"}, {"TRIG:LEVEL", "TRIG:LEV"}, {"SENS:POW:TSL:AVG:WIDTH", "SENS:POW:TSL:AVG:WIDT"},
                {"trig:delay", "TRIG:DEL"}};
    for (const auto& s : same)
        EXPECT_EQ(shortHeader(QLatin1String(s.a)), shortHeader(QLatin1String(s.b))) << s.a;
    EXPECT_NE(shortHeader(QStringLiteral("TRIG:HOLD")), shortHeader(QStringLiteral("TRIG:HYST")));
}

// The failures the checks of the runs with the numbers set report.
std::vector<std::string> failuresOf(const Case& c, const std::vector<QString>& records)
{
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        checkNumbers(c, records);
    }
    std::vector<std::string> out;
    for (int i = 0; i < results.size(); ++i)
        out.push_back(results.GetTestPartResult(i).message());
    return out;
}

bool anyContains(const std::vector<std::string>& failures, const char* text)
{
    return std::any_of(failures.begin(), failures.end(),
                       [text](const std::string& f) { return f.find(text) != std::string::npos; });
}

// The checks of the runs with the numbers set, from both sides: a number
// each road received as the field shows it passes; one the legacy driver
// missed or received otherwise fails, and so do a number no road received
// and one that shows its default.
TEST(WireCensus, ANumberMissingOnARoadFails)
{
    Case c;
    c.window = QStringLiteral("StatisticsDlg");
    c.numbersSet = true;
    c.runs = {{c.window, QStringLiteral("WMX-Z51"), kNumbersTransport, true},
              {c.window, QStringLiteral("WMX-Z81"), kLegacy, true}};
    const QString shown = QStringLiteral("window number Delay shows 1.3 ms = 0.0013, default 0\n"
                                         "window number Level shows -12.5 dBm = -12.5, default -10\n");
    const QString scpi = QStringLiteral("sensor SENS:STAT:TIME 0.025\nsensor TRIG:DEL 0.0013\n"
                                        "sensor TRIG:LEV 5.6234132519034914e-05\nsensor SENS:CORR:SPD:STAT 0\n"
                                        "sensor STAT:OPER:MEAS:NTR 2\n")
                         + shown;
    const QString legacy = QStringLiteral("sensor SENS:STAT:TIME 2.500000e-02\nsensor TRIG:LEV 5.623413e-05\n"
                                          "sensor SENS:CORR:SPD:STAT OFF\n");
    EXPECT_EQ(failuresOf(c, {scpi, legacy + QStringLiteral("sensor TRIG:DELay 1.300000e-03\n") + shown}),
              std::vector<std::string>());

    const std::vector<std::string> missed = failuresOf(c, {scpi, legacy + shown});
    EXPECT_TRUE(anyContains(missed, "the SCPI sensor received \"TRIG:DEL 0.0013\", the legacy driver did not"));
    EXPECT_TRUE(anyContains(missed, "StatisticsDlg-legacy-numbers: Delay shows 1.3 ms, the sensor received no"));
    EXPECT_EQ(missed.size(), 2u);

    const std::vector<std::string> other =
        failuresOf(c, {scpi, legacy + QStringLiteral("sensor TRIG:DEL 1.200000e-03\n") + shown});
    EXPECT_TRUE(anyContains(other, "the SCPI sensor received \"TRIG:DEL 0.0013\", the legacy driver did not"));

    const QString nowhere = QStringLiteral("window number Width shows 2 ms = 0.002, default 0.001\n");
    const std::vector<std::string> neither =
        failuresOf(c, {scpi + nowhere, legacy + QStringLiteral("sensor TRIG:DEL 1.300000e-03\n") + shown + nowhere});
    EXPECT_TRUE(anyContains(neither, "StatisticsDlg-usbtmc-numbers: Width shows 2 ms, the sensor received no"));
    EXPECT_TRUE(anyContains(neither, "StatisticsDlg-legacy-numbers: Width shows 2 ms, the sensor received no"));

    const QString atDefault = QStringLiteral("window number Hysteresis shows 0.1 dB = 0.1, default 0.1\n");
    EXPECT_TRUE(anyContains(failuresOf(c, {scpi + atDefault + QStringLiteral("sensor TRIG:HYST 0.1\n"),
                                           legacy + QStringLiteral("sensor TRIG:DEL 1.300000e-03\n") + shown}),
                            "Hysteresis shows its default"));
}

// Every number each window sends has its case in the device census: the
// recorded runs with the numbers set against the recorded options cases.
TEST(WireCensus, EverySentNumberHasItsDeviceCensusOptionsCase)
{
    for (const Window& w : kWindows) {
        SCOPED_TRACE(w.className);
        ASSERT_NE(w.deviceMode, nullptr) << "name the device census mode that sends the window's numbers";
        const QString mode = QLatin1String(w.deviceMode);
        QFile numbers(committedFolder() + QLatin1Char('/') + QLatin1String(w.className)
                      + QStringLiteral("-usbtmc-numbers.txt"));
        ASSERT_TRUE(numbers.open(QIODevice::ReadOnly)) << numbers.fileName().toStdString();
        const QString options = deviceCensusRecord(mode, "options");
        const QString defaults = deviceCensusRecord(mode, "defaults");
        ASSERT_FALSE(options.isEmpty()) << mode.toStdString();
        ASSERT_FALSE(defaults.isEmpty()) << mode.toStdString();
        EXPECT_GT(checkOptionsCase(QLatin1String(w.className), mode, QString::fromUtf8(numbers.readAll()), options,
                                   defaults),
                  0);
    }
}

// The options check from both sides: a number the options case sends at a
// value of its own passes; one it sends only as the defaults case does, or
// not at all, fails.
TEST(WireCensus, ANumberWithoutItsOptionsCaseFails)
{
    const QString numbers = QStringLiteral("sensor TRIG:HOLD 0.0015\nsensor TRIG:HYST 0.5\nsensor TRIG:DEL 3.5e-06\n"
                                           "window number Holdoff shows 1.5 ms = 0.0015, default 0\n"
                                           "window number Hysteresis shows 0.5 dB = 0.5, default 0.1\n"
                                           "window number Delay shows 3.5 us = 3.5e-06, default 0\n");
    const QString defaults = QStringLiteral("> SetupTrace(...)\n  -> TRIG:HOLD 0\n  -> TRIG:HYST 0.1\n");
    const auto failures = [&](const QString& options) {
        ::testing::TestPartResultArray results;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            checkOptionsCase(QStringLiteral("TraceDlg"), QStringLiteral("trace"), numbers, options, defaults);
        }
        std::vector<std::string> out;
        for (int i = 0; i < results.size(); ++i)
            out.push_back(results.GetTestPartResult(i).message());
        return out;
    };
    EXPECT_EQ(failures(QStringLiteral("  -> TRIG:HOLD 0.0001\n  -> TRIG:HYSTeresis 1\n  -> TRIG:DELay 1e-05\n")),
              std::vector<std::string>());
    // The hysteresis at the defaults' value, the delay not sent.
    const std::vector<std::string> missing = failures(QStringLiteral("  -> TRIG:HOLD 0.0001\n  -> TRIG:HYST 0.1\n"));
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_NE(missing[0].find("Hysteresis reaches the sensor as TRIG:HYST"), std::string::npos) << missing[0];
    EXPECT_NE(missing[1].find("Delay reaches the sensor as TRIG:DEL"), std::string::npos) << missing[1];
}
