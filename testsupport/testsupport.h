#ifndef KVN_TESTSUPPORT_H
#define KVN_TESTSUPPORT_H

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include "testdatadir.h"

namespace kvntest {

// Whether this build runs under the address or thread sanitizer. Such a
// build is several times slower and its timings say nothing of the
// program's: a limit that is an acceptance figure is judged in the
// optimised build, while the sanitized one still checks the behaviour.
constexpr bool sanitizedBuild()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// Directory of the running test binary (where the program's data files are
// built, e.g. "sensordb.bin").
QString binaryDir();

// The folder from which the user uid runs the build's program named
// program: binaryDir() where that user reaches it, else a copy of that
// program with the build's libraries and data files beside it (linked where
// the file system allows; start it with the copy in LD_LIBRARY_PATH),
// made once a program for the test process's life. A clone in a private
// folder (a CI workspace under /root) is such a case.
QString programFolderFor(unsigned uid, const QString& program);

// The build folder: binaryDir()'s parent.
QString buildDir();

// The environment for a test that runs its own binary again for one case:
// this process's, without the shard and result-file settings, so that the
// child runs the case it names and leaves this process's results alone.
QProcessEnvironment childTestEnvironment();

// The environment of the program started as a user starts it, in a private
// home: headless, its boxes answered, no VISA resources but the ones a test
// names, and no leak report from a child the test ends.
QProcessEnvironment programEnvironment(const QString& home);

// Waits up to `ms` for a started process to end and says whether it has.
// Judged by the process's state: QProcess::waitForFinished answers false for
// a process whose end was already seen (say by a read of its output), so a
// fast exit would read as a hang.
bool waitForExit(QProcess& process, int ms);

// Runs this test binary again for the one test `filter` names (disabled
// tests included) with the environment given. Empty when it passed;
// otherwise how it ended and all it printed.
QString runOwnTest(const QString& filter, const QProcessEnvironment& env, int timeoutMs = 600000);

// The folders of a census kept in `committed`: KVN_CENSUS_EXPECTED=<dir>
// compares with <dir> instead; KVN_CENSUS_UPDATE=1 rewrites `committed`,
// KVN_CENSUS_UPDATE=<dir> writes into <dir>. An empty update folder: compare.
QString censusExpectedFolder(const QString& committed);
QString censusUpdateFolder(const QString& committed);

// Reads a file under the module's tests/data folder.
inline QByteArray readTestData(const QString& relativePath)
{
    QFile f(QString::fromUtf8(testDataDir()) + QLatin1Char('/') + relativePath);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

} // namespace kvntest

#endif
