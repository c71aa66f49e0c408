#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>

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

bool waitForExit(QProcess& process, int ms)
{
    if (process.state() != QProcess::NotRunning)
        process.waitForFinished(ms);
    return process.state() == QProcess::NotRunning;
}

QString buildDir()
{
    return QDir::cleanPath(binaryDir() + QStringLiteral("/.."));
}

} // namespace kvntest
