// The built program as a user starts it: a private home, headless, boxes
// answered automatically.
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QBrush>
#include <QDateTime>
#include <QEasingCurve>
#include <QFont>
#include <QJsonObject>
#include <QPen>
#include <QPolygon>
#include <QRegularExpression>
#include <QTransform>
#include <QUuid>
#include <QVector3D>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/types.h>

namespace {

// A wait for the program's start or end, not a bound on its speed: with the
// sanitizers on a loaded machine either took over a minute.
constexpr int kProgramWaitMs = 300000;

QProcessEnvironment programEnvironment(const QTemporaryDir& home)
{
    return kvntest::programEnvironment(home.path());
}

bool waitForLine(QProcess& p, const QByteArray& line, QByteArray& seen, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms && p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(100);
        seen += p.readAllStandardError();
        if (seen.contains(line))
            return true;
    }
    seen += p.readAllStandardError();
    return seen.contains(line);
}

} // namespace

// A process that printed its line and ended before the test waits for it
// has ended: the wait must not read the fast exit as a hang.
TEST(ProcessWait, AProcessThatEndedWhileItsOutputWasReadHasEnded)
{
    QProcess p;
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo bye >&2")});
    ASSERT_TRUE(p.waitForStarted(10000));
    QByteArray seen;
    ASSERT_TRUE(waitForLine(p, "bye", seen, kProgramWaitMs)) << seen.constData();
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < kProgramWaitMs)
        p.waitForReadyRead(100);
    ASSERT_EQ(p.state(), QProcess::NotRunning);
    EXPECT_FALSE(p.waitForFinished(1000)) << "Qt's own wait reads an ended process as not ended";
    EXPECT_TRUE(kvntest::waitForExit(p, 1000));
    EXPECT_EQ(p.exitCode(), 0);
}

TEST(KorvaneProgram, SecondInstanceWarnsExitsZeroAndTouchesNoSettings)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString program = kvntest::binaryDir() + QStringLiteral("/Korvane");
    ASSERT_TRUE(QFile::exists(program));

    QProcess first;
    first.setProcessEnvironment(programEnvironment(home));
    first.start(program, {QStringLiteral("--NO-SPLASH")});
    QByteArray firstOut;
    ASSERT_TRUE(waitForLine(first, "Korvane: ready", firstOut, kProgramWaitMs)) << firstOut.constData();
    const QStringList before = QDir(home.filePath(QStringLiteral(".config/Velda-Kornish/Korvane")))
                                   .entryList(QDir::Files);

    QProcess second;
    second.setProcessEnvironment(programEnvironment(home));
    second.start(program, {QStringLiteral("--NO-SPLASH")});
    ASSERT_TRUE(kvntest::waitForExit(second, kProgramWaitMs));
    const QByteArray out = second.readAllStandardError();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << out.constData();
    EXPECT_TRUE(out.contains("V&K Korvane: The application is already running on this PC.")) << out.constData();
    EXPECT_FALSE(out.contains("Korvane: ready"));
    EXPECT_EQ(QDir(home.filePath(QStringLiteral(".config/Velda-Kornish/Korvane"))).entryList(QDir::Files), before);

    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    kvntest::waitForExit(first, 10000);
}

// An exit that comes in the first moments, while the start-up still runs
// events before the event loop (here queued on the main window's first
// show): the program ends, having written its settings and colours, and
// the next start is not refused.
TEST(KorvaneProgram, AnExitOnTheFirstShowEndsTheProgramAndFreesTheNextStart)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString probe = kvntest::binaryDir() + QStringLiteral("/kvn_exit_probe");
    const QString program = kvntest::binaryDir() + QStringLiteral("/Korvane");
    ASSERT_TRUE(QFile::exists(probe));

    QProcess early;
    early.setProcessEnvironment(programEnvironment(home));
    early.start(probe, {QStringLiteral("--NO-SPLASH")});
    const bool ended = kvntest::waitForExit(early, kProgramWaitMs);
    const QByteArray out = early.readAllStandardError();
    if (!ended) {
        early.kill();
        kvntest::waitForExit(early, 10000);
    }
    ASSERT_TRUE(ended) << "the program kept running\n" << out.constData();
    EXPECT_EQ(early.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(early.exitCode(), 0) << out.constData();
    const QDir config(home.filePath(QStringLiteral(".config/Velda-Kornish/Korvane")));
    EXPECT_TRUE(config.exists(QStringLiteral("settings.ini")))
        << config.entryList().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(config.exists(QStringLiteral("colors.ini")));

    QProcess next;
    next.setProcessEnvironment(programEnvironment(home));
    next.start(program, {QStringLiteral("--NO-SPLASH")});
    QByteArray nextOut;
    EXPECT_TRUE(waitForLine(next, "Korvane: ready", nextOut, kProgramWaitMs)) << nextOut.constData();
    EXPECT_FALSE(nextOut.contains("The application is already running on this PC.")) << nextOut.constData();
    next.kill();
    kvntest::waitForExit(next, 10000);
}

namespace {

constexpr int kSilentSensorTimeoutMs = 300000;

// The main window's close and the whole end of the process: about a second
// here, but the close makes and writes every window's settings, and with
// the sanitizers on a machine loaded eight times over that took 40 s, the
// process end 15 s more. Half the silent sensor's time-out, all of which a
// wait for the sensor would take.
constexpr int kExitLimitMs = kSilentSensorTimeoutMs / 2;

// The probe's line on the window's close: its time, or -1 when missing.
qint64 closeMs(const QByteArray& out, bool* threadLeft)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Korvane: exit closed the window in (\\d+) ms, (.*)\n"))
            .match(QString::fromLocal8Bit(out));
    if (!m.hasMatch())
        return -1;
    *threadLeft = m.captured(2) != QStringLiteral("no thread left");
    return m.captured(1).toLongLong();
}

} // namespace

// The program started with a USB-TMC sensor chosen whose simulator is
// stopped (SIGSTOP): the sensor never answers its opening, and an exit
// asked for meanwhile ends the program at once, its settings written. Once
// the simulator goes on (SIGCONT), the next start opens the sensor.
TEST(KorvaneProgram, ASilentSensorHoldsNeitherTheStartNorTheExit)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString probe = kvntest::binaryDir() + QStringLiteral("/kvn_exit_probe");
    const QString simulator = kvntest::binaryDir() + QStringLiteral("/kvn-sensor-sim");
    ASSERT_TRUE(QFile::exists(probe));
    ASSERT_TRUE(QFile::exists(simulator));

    const QString tree = home.filePath(QStringLiteral("usbtmc"));
    QProcess sim;
    sim.start(simulator, {QStringLiteral("--usbtmc=") + tree, QStringLiteral("--model=WMX-Z51"),
                          QStringLiteral("--serial=101234")});
    ASSERT_TRUE(sim.waitForStarted(10000));
    QByteArray simOut;
    while (!simOut.contains("ready") && sim.waitForReadyRead(20000))
        simOut += sim.readAllStandardOutput();
    ASSERT_TRUE(simOut.contains("ready")) << simOut.constData();

    // The sensor in the connection list and chosen, as a user leaves it.
    const QString settingsPath = home.filePath(QStringLiteral(".config/Velda-Kornish/Korvane/settings.ini"));
    {
        QSettings s(settingsPath, QSettings::IniFormat);
        s.setValue(QStringLiteral("SensorManagement/smgm.val.count"), 1);
        s.setValue(QStringLiteral("SensorManagement/smgm.val.name0"), QStringLiteral("0X0051::101234"));
        s.setValue(QStringLiteral("SensorManagement/smgm.stat.en0"), 1);
        s.setValue(QStringLiteral("SensorManagement/smgm.val.intf0"), 1);
        s.setValue(QStringLiteral("SensorManagement/smgm.val.usbid0"), 0x51);
        s.setValue(QStringLiteral("SensorManagement/smgm.val.type0"), QStringLiteral("WMX-Z51"));
        s.setValue(QStringLiteral("SensorManagement/smgm.val.serial0"), QStringLiteral("101234"));
        s.setValue(QStringLiteral("Global/misc.sens.type"), QStringLiteral("WMX-Z51"));
        s.setValue(QStringLiteral("Global/misc.sens.serial"), QStringLiteral("101234"));
        s.setValue(QStringLiteral("Global/misc.rf.freq"), 2.5e9);
    }
    const QDateTime written = QFileInfo(settingsPath).lastModified();
    QProcessEnvironment env = programEnvironment(home);
    env.insert(QStringLiteral("KVN_USBTMC_SYSFS"), tree + QStringLiteral("/sys"));
    env.insert(QStringLiteral("KVN_USBTMC_DEV"), tree + QStringLiteral("/dev"));
    // Long enough that the opening is still waiting when the exit comes.
    env.insert(QStringLiteral("KVN_EXIT_PROBE_DELAY_MS"), QStringLiteral("1500"));
    // A sensor's time-out far beyond the exit's: an exit that waited for the
    // silent sensor cannot pass for one that did not, however busy the machine.
    env.insert(QStringLiteral("KVN_EXIT_PROBE_SESSION_TIMEOUT_MS"), QString::number(kSilentSensorTimeoutMs));

    ASSERT_EQ(::kill(pid_t(sim.processId()), SIGSTOP), 0);
    QThread::msleep(1100); // the settings file's time changes visibly
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(probe, {QStringLiteral("--NO-SPLASH")});
    QByteArray out;
    const bool asked = waitForLine(program, "Korvane: exit asked", out, kProgramWaitMs);
    QElapsedTimer sinceAsked;
    sinceAsked.start();
    const bool ended = asked && kvntest::waitForExit(program, kSilentSensorTimeoutMs + 60000);
    const qint64 took = sinceAsked.elapsed();
    out += program.readAllStandardError();
    if (!ended) {
        program.kill();
        kvntest::waitForExit(program, 10000);
    }
    ::kill(pid_t(sim.processId()), SIGCONT);
    ASSERT_TRUE(asked) << out.constData();
    ASSERT_TRUE(ended) << out.constData();
    RecordProperty("exit_ms", int(took));
    bool threadLeft = true;
    const qint64 closing = closeMs(out, &threadLeft);
    RecordProperty("close_ms", int(closing));
    ASSERT_GE(closing, 0) << out.constData();
    // An opening that its abort did not end would have held the close for
    // the exit's whole wait (10 s) and then been left running.
    EXPECT_FALSE(threadLeft) << "the sensor's opening went on past the close\n" << out.constData();
    EXPECT_LT(closing, kExitLimitMs) << "the close waited for the silent sensor\n" << out.constData();
    EXPECT_LT(took, kExitLimitMs) << "the exit waited for the silent sensor\n" << out.constData();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << out.constData();
    EXPECT_GT(QFileInfo(settingsPath).lastModified(), written) << "written by this exit";
    QSettings after(settingsPath, QSettings::IniFormat);
    EXPECT_EQ(after.value(QStringLiteral("Global/misc.sens.serial")).toString(), QStringLiteral("101234"));
    EXPECT_DOUBLE_EQ(after.value(QStringLiteral("Global/misc.rf.freq")).toDouble(), 2.5e9);

    sim.terminate();
    kvntest::waitForExit(sim, 10000);
}

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool putBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// One start that ends on the first show, its settings and colours written.
QString startAndExit(const QTemporaryDir& home, const QString& tmpDir = QString())
{
    QProcess p;
    QProcessEnvironment env = programEnvironment(home);
    if (!tmpDir.isEmpty())
        env.insert(QStringLiteral("TMPDIR"), tmpDir);
    p.setProcessEnvironment(env);
    p.start(kvntest::binaryDir() + QStringLiteral("/kvn_exit_probe"), {QStringLiteral("--NO-SPLASH")});
    const bool ended = kvntest::waitForExit(p, kProgramWaitMs);
    const QString out = QString::fromLocal8Bit(p.readAllStandardError());
    if (!ended) {
        p.kill();
        kvntest::waitForExit(p, 10000);
        return QStringLiteral("the program kept running\n") + out;
    }
    return p.exitCode() == 0 ? QString() : QStringLiteral("exit code %1\n").arg(p.exitCode()) + out;
}

} // namespace

// settings.ini and colors.ini as other editors save them, and a start whose
// temporary folder cannot be used: every key is read, a changed Signal
// Frequency survives the start and the exit (with a byte-order mark and
// text beyond ASCII too: the mark and the text kept), and nothing is kept
// aside.
TEST(KorvaneProgram, SettingsAsOtherEditorsSaveThemKeepEveryKey)
{
    const struct {
        const char* name;
        QByteArray head;   // put before the text
        QByteArray tail;   // put after it
        bool crlf;
        const char* tmpDir;   // relative to the home; empty: as the test runs
    } cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF", "", false, ""},
        {"byte-order mark and UTF-8", "\xEF\xBB\xBF", "[Owner]\nowner=Zo\xC3\xAB\n", false, ""},
        {"# comment line", "# saved by hand\n", "#the end\n", false, ""},
        {"line without =", "just a line\n", "[Global]\nanother line\n", false, ""},
        {"trailing NUL", "", QByteArray("\0", 1), false, ""},
        {"CRLF and BOM", "\xEF\xBB\xBF", "", true, ""},
        {"missing temporary folder", "", "", false, "no-such-folder"},
        {"temporary folder is a file", "", "", false, "a-file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(putBytes(home.filePath(QStringLiteral("a-file")), "x"));
        ASSERT_EQ(startAndExit(home), QString());
        const QDir config(home.filePath(QStringLiteral(".config/Velda-Kornish/Korvane")));
        const QString settings = config.filePath(QStringLiteral("settings.ini"));
        const QString colors = config.filePath(QStringLiteral("colors.ini"));
        QByteArray text = fileBytes(settings);
        ASSERT_TRUE(text.contains("\nmisc.rf.freq=1e+09\n"));
        text.replace("\nmisc.rf.freq=1e+09\n", "\nmisc.rf.freq=4e+09\n");
        const QByteArray colorText = fileBytes(colors);
        QByteArray editedColors = colorText;
        editedColors.replace("\nText=#000000\n", "\nText=#102030\n");
        for (QByteArray* t : {&text, &editedColors}) {
            if (c.crlf)
                t->replace("\n", "\r\n");
            *t = c.head + *t + c.tail;
        }
        ASSERT_TRUE(putBytes(settings, text));
        ASSERT_TRUE(putBytes(colors, editedColors));

        ASSERT_EQ(startAndExit(home, *c.tmpDir ? home.filePath(QLatin1String(c.tmpDir)) : QString()), QString());
        EXPECT_TRUE(fileBytes(settings).contains("\nmisc.rf.freq=4e+09\n"));
        EXPECT_TRUE(fileBytes(colors).contains("\nText=#102030\n"));
        if (c.tail.contains("owner=")) {
            EXPECT_TRUE(fileBytes(settings).startsWith("\xEF\xBB\xBF"));
            EXPECT_TRUE(fileBytes(settings).contains("\nowner=Zo\xC3\xAB\n"));
        }
        EXPECT_EQ(config.entryList({QStringLiteral("*unreadable*")}, QDir::AllEntries | QDir::System), QStringList());
    }
}

namespace {

// A group of keys QSettings writes for types this program never stores (a
// later release's, a user's own tool's), in Latin-1 or in UTF-8.
QByteArray laterGroupAsQSettingsWritesIt(const QTemporaryDir& home, bool utf8)
{
    const QString path = home.filePath(QStringLiteral("later-group.ini"));
    QFile::remove(path);
    {
        QSettings s(path, QSettings::IniFormat);
        if (utf8)
            s.setIniCodec("UTF-8");
        s.beginGroup(QStringLiteral("Later"));
        s.setValue(QStringLiteral("font"), QFont(QStringLiteral("DejaVu Sans"), 11));
        s.setValue(QStringLiteral("pen"), QPen(Qt::red, 2));
        s.setValue(QStringLiteral("brush"), QBrush(Qt::blue));
        s.setValue(QStringLiteral("polygon"), QPolygon(QVector<QPoint>{QPoint(1, 2), QPoint(3, 4)}));
        s.setValue(QStringLiteral("transform"), QTransform(1, 2, 3, 4, 5, 6));
        s.setValue(QStringLiteral("vector"), QVector3D(1, 2, 3));
        s.setValue(QStringLiteral("easing"), QEasingCurve(QEasingCurve::InOutQuad));
        s.setValue(QStringLiteral("regexp"), QRegularExpression(QStringLiteral("Zo\u00eb+")));
        s.setValue(QStringLiteral("json"), QJsonObject{{QStringLiteral("a"), 1}});
        s.setValue(QStringLiteral("uuid"), QUuid(QStringLiteral("{67c8770b-44f1-410a-ab9a-f9b5446f13ee}")));
        s.setValue(QStringLiteral("small"), QVariant::fromValue<qint8>(-5));
        s.setValue(QStringLiteral("owner"), QStringLiteral("Zo\u00eb"));
    }
    const QByteArray text = fileBytes(path);
    QFile::remove(path);
    return text;
}

} // namespace

// settings.ini and colors.ini holding keys of types the program does not
// read, written by QSettings: a start, a changed Signal Frequency and an
// exit keep that group byte for byte, in a file with a byte-order mark too.
TEST(KorvaneProgram, KeysOfTypesTheProgramDoesNotReadSurviveAStartAndExit)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_EQ(startAndExit(home), QString());
    const QDir config(home.filePath(QStringLiteral(".config/Velda-Kornish/Korvane")));
    const QString settings = config.filePath(QStringLiteral("settings.ini"));
    const QString colors = config.filePath(QStringLiteral("colors.ini"));
    const QByteArray plainSettings = fileBytes(settings);
    const QByteArray plainColors = fileBytes(colors);
    ASSERT_TRUE(plainSettings.contains("\nmisc.rf.freq=1e+09\n"));
    for (const bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "byte-order mark, UTF-8" : "Latin-1");
        const QByteArray group = laterGroupAsQSettingsWritesIt(home, utf8);
        ASSERT_TRUE(group.startsWith("[Later]\n"));
        ASSERT_EQ(group.count('\n'), 13);
        const QByteArray head = utf8 ? QByteArray("\xEF\xBB\xBF") : QByteArray();
        QByteArray text = plainSettings;
        text.replace("\nmisc.rf.freq=1e+09\n", "\nmisc.rf.freq=4e+09\n");
        ASSERT_TRUE(putBytes(settings, head + text + "\n" + group));
        ASSERT_TRUE(putBytes(colors, head + plainColors + "\n" + group));

        ASSERT_EQ(startAndExit(home), QString());
        const QByteArray savedSettings = fileBytes(settings);
        const QByteArray savedColors = fileBytes(colors);
        EXPECT_TRUE(savedSettings.contains("\nmisc.rf.freq=4e+09\n"));
        for (const QByteArray* saved : {&savedSettings, &savedColors}) {
            EXPECT_TRUE(saved->contains(group)) << saved->toStdString();
            EXPECT_FALSE(saved->contains("@Invalid()")) << saved->toStdString();
            EXPECT_EQ(saved->startsWith("\xEF\xBB\xBF"), utf8);
        }
    }
}

// settings.ini as a link to a file not there yet (a dotfile repository
// before its first commit): it stays a link, and the exit makes its target.
TEST(KorvaneProgram, ADanglingSettingsLinkStaysALinkAndItsTargetIsMade)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QDir config(home.filePath(QStringLiteral(".config/Velda-Kornish/Korvane")));
    ASSERT_TRUE(QDir().mkpath(config.path()));
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("dotfiles"))));
    const QString target = home.filePath(QStringLiteral("dotfiles/settings.ini"));
    const QString settings = config.filePath(QStringLiteral("settings.ini"));
    ASSERT_TRUE(QFile::link(target, settings));

    ASSERT_EQ(startAndExit(home), QString());
    EXPECT_TRUE(QFileInfo(settings).isSymLink());
    EXPECT_TRUE(fileBytes(target).contains("\nmisc.rf.freq=1e+09\n"));
    EXPECT_EQ(config.entryList({QStringLiteral("*unreadable*")}, QDir::AllEntries | QDir::System), QStringList());
}

// settings.ini that cannot be read for a cause that is not its bytes (here
// its links form a loop): the start says so, and the file stays where it is,
// neither kept aside nor overwritten at exit.
TEST(KorvaneProgram, ASettingsFileUnreadableForAnotherCauseStaysAsItIs)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QDir config(home.filePath(QStringLiteral(".config/Velda-Kornish/Korvane")));
    ASSERT_TRUE(QDir().mkpath(config.path()));
    const QString settings = config.filePath(QStringLiteral("settings.ini"));
    const QString other = config.filePath(QStringLiteral("other.ini"));
    ASSERT_TRUE(QFile::link(other, settings));
    ASSERT_TRUE(QFile::link(settings, other));

    QProcess p;
    p.setProcessEnvironment(programEnvironment(home));
    p.start(kvntest::binaryDir() + QStringLiteral("/kvn_exit_probe"), {QStringLiteral("--NO-SPLASH")});
    ASSERT_TRUE(kvntest::waitForExit(p, kProgramWaitMs));
    const QString out = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_TRUE(out.contains(QStringLiteral("could not be loaded: its links form a loop.")) && out.contains(settings))
        << out.toStdString();
    EXPECT_TRUE(QFileInfo(settings).isSymLink());
    EXPECT_EQ(QFileInfo(settings).symLinkTarget(), other);
    EXPECT_EQ(config.entryList({QStringLiteral("*unreadable*")}, QDir::AllEntries | QDir::System), QStringList());
}
