// The built program as a user starts it: a private home, headless, boxes
// answered automatically.
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

QProcessEnvironment programEnvironment(const QTemporaryDir& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("KVN_UI_AUTOANSWER"), QStringLiteral("1"));
    env.insert(QStringLiteral("KVN_VISA_RESOURCES"), home.filePath(QStringLiteral("no-resources.txt")));
    // A child ended by the test leaves no leak report behind.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    return env;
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
    ASSERT_TRUE(waitForLine(first, "Korvane: ready", firstOut, 60000)) << firstOut.constData();
    const QStringList before = QDir(home.filePath(QStringLiteral(".config/Velda-Kornish/Korvane")))
                                   .entryList(QDir::Files);

    QProcess second;
    second.setProcessEnvironment(programEnvironment(home));
    second.start(program, {QStringLiteral("--NO-SPLASH")});
    ASSERT_TRUE(second.waitForFinished(60000));
    const QByteArray out = second.readAllStandardError();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << out.constData();
    EXPECT_TRUE(out.contains("V&K Korvane: The application is already running on this PC.")) << out.constData();
    EXPECT_FALSE(out.contains("Korvane: ready"));
    EXPECT_EQ(QDir(home.filePath(QStringLiteral(".config/Velda-Kornish/Korvane"))).entryList(QDir::Files), before);

    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished(10000);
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
    const bool ended = early.waitForFinished(60000);
    const QByteArray out = early.readAllStandardError();
    if (!ended) {
        early.kill();
        early.waitForFinished(10000);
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
    EXPECT_TRUE(waitForLine(next, "Korvane: ready", nextOut, 60000)) << nextOut.constData();
    EXPECT_FALSE(nextOut.contains("The application is already running on this PC.")) << nextOut.constData();
    next.kill();
    next.waitForFinished(10000);
}
