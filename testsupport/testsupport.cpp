#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

namespace kvntest {

QString binaryDir()
{
    return QCoreApplication::applicationDirPath();
}

QProcessEnvironment childTestEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_OUTPUT"})
        env.remove(QLatin1String(name));
    return env;
}

QProcessEnvironment programEnvironment(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("KVN_UI_AUTOANSWER"), QStringLiteral("1"));
    env.insert(QStringLiteral("KVN_VISA_RESOURCES"), home + QStringLiteral("/no-resources.txt"));
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("detect_leaks=0"));
    return env;
}

bool waitForExit(QProcess& process, int ms)
{
    if (process.state() != QProcess::NotRunning)
        process.waitForFinished(ms);
    return process.state() == QProcess::NotRunning;
}

QString runOwnTest(const QString& filter, const QProcessEnvironment& env, int timeoutMs)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + filter});
    if (!waitForExit(p, timeoutMs)) {
        p.kill();
        waitForExit(p, 30000);
        return QStringLiteral(" did not end:\n") + QString::fromLocal8Bit(p.readAll());
    }
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return QString();
    return (p.exitStatus() == QProcess::NormalExit ? QStringLiteral(" failed:\n") : QStringLiteral(" crashed:\n"))
           + QString::fromLocal8Bit(p.readAll());
}

QString censusExpectedFolder(const QString& committed)
{
    const QString dir = qEnvironmentVariable("KVN_CENSUS_EXPECTED");
    return dir.isEmpty() ? committed : dir;
}

QString censusUpdateFolder(const QString& committed)
{
    const QString dir = qEnvironmentVariable("KVN_CENSUS_UPDATE");
    if (dir.isEmpty() || dir == QLatin1String("0"))
        return QString();
    return dir == QLatin1String("1") ? committed : QDir(dir).absolutePath();
}

QString buildDir()
{
    return QDir::cleanPath(binaryDir() + QStringLiteral("/.."));
}

} // namespace kvntest
