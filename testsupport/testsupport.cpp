/*
 * Helps tests run programs, their own binary included, as child processes, and tells them which
 * folders to use. The folder functions start from the directory of the running binary, so a
 * QCoreApplication must exist before they are called. A test takes an environment from one of the
 * two builders, which edit a copy of this process's own, and hands it to the process it starts.
 * Waiting is judged by process state, and runOwnTest builds its verdict on that. The census
 * functions read their environment variables afresh at each call.
 */
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <map>
#include <memory>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvntest {

QString binaryDir()
{
    return QCoreApplication::applicationDirPath();
}

namespace {

// Whether the user uid can run program from folder.
bool userReaches(unsigned uid, const QString& folder, const QString& program)
{
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + program);
    // The identity is changed in a forked child because setuid cannot be undone there; the test
    // process keeps its own user.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Groups go before the user: once setuid has given up root, setgroups and setgid would be
        // refused.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid_t(uid)) != 0 || ::setuid(uid_t(uid)) != 0)
            ::_exit(2);
        ::_exit(::access(path.constData(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    // A failed fork, a child ended by a signal and exit code 2 (identity not changed) all count as
    // not reached.
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

QString programFolderFor(unsigned uid, const QString& program)
{
    // Keyed by program alone, so different users share one copy. The static map owns the folders,
    // which are removed when it is destroyed at exit.
    static std::map<QString, std::unique_ptr<QTemporaryDir>> copies;
    const QString bin = binaryDir();
    if (userReaches(uid, bin, program))
        return bin;
    std::unique_ptr<QTemporaryDir>& copy = copies[program];
    if (copy)
        return copy->path();
    // QTemporaryDir creates its folder for the owner only; mode 0755 lets the other user in.
    copy = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kvn-program-XXXXXX"));
    ::chmod(QFile::encodeName(copy->path()).constData(), 0755);
    const QFileInfoList entries =
        QDir(bin).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries) {
        const QString name = e.fileName();
        // The program, its libraries and data files; not the other programs.
        if (name != program && !name.startsWith(QLatin1String("lib")) && e.isExecutable() && !e.isSymLink())
            continue;
        const QByteArray from = QFile::encodeName(e.filePath());
        const QByteArray to = QFile::encodeName(copy->filePath(name));
        // A link is made again with its target text unchanged, so a relative one such as libx.so
        // -> libx.so.1 resolves inside the copy.
        if (e.isSymLink()) {
            char target[4096];
            // readlink adds no terminator, hence the byte held back for it.
            const ssize_t n = ::readlink(from.constData(), target, sizeof target - 1);
            if (n > 0) {
                target[n] = '\0';
                (void)::symlink(target, to.constData());
            }
        } else if (::link(from.constData(), to.constData()) != 0) {
            // Hard links cannot cross file systems, so the contents are copied then.
            QFile::copy(e.filePath(), copy->filePath(name));
        }
    }
    return copy->path();
}

QProcessEnvironment childTestEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With sharding left on, the single named case could fall to another shard, and the child
    // would exit with 0 having run nothing.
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
    // Appended last, so it overrides an earlier detect_leaks: "a=1" becomes "a=1:detect_leaks=0".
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
        // kill() only sends the signal; this second wait lets the process end and its remaining
        // output arrive before it is read.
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
    // "0" counts as unset. "1" gives the committed folder, and a relative path is resolved against
    // the current directory.
    if (dir.isEmpty() || dir == QLatin1String("0"))
        return QString();
    return dir == QLatin1String("1") ? committed : QDir(dir).absolutePath();
}

QString buildDir()
{
    return QDir::cleanPath(binaryDir() + QStringLiteral("/.."));
}

} // namespace kvntest
