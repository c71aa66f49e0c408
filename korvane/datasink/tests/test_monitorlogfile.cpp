// The limit monitor's incident file keeps whole lines: a line cut short by
// a full disk goes, the failure names the file and why once, and the next
// run's first line stands on a line of its own.
#include "datasink/monitorlogfile.h"
#include "foundation/tracer.h"

#include "tracelines.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// An incident line of six fields, as the monitor writes them.
QString incident(int n)
{
    return QStringLiteral("16.12.2026;10:00:%1;Channel 1;Pav;-10.000 dBm;LOW").arg(n % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// A log that an earlier run or a crash left without its last line end gets
// one before the first line of this run; a whole one is only appended to.
TEST(MonitorLogFile, AnAppendedRunStartsOnALineOfItsOwn)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("monitor.txt"));
    const struct {
        const char* name;
        QByteArray before;
        QByteArray after;
    } cases[] = {
        {"missing", QByteArray(), QByteArray("x\n")},
        {"empty", QByteArray(""), QByteArray("x\n")},
        {"whole", QByteArray("a;b;c;d;e;f\n"), QByteArray("a;b;c;d;e;f\nx\n")},
        {"cut", QByteArray("a;b;c;d"), QByteArray("a;b;c;d\nx\n")},
        {"crlf", QByteArray("a;b\r\n"), QByteArray("a;b\r\nx\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        if (!c.before.isNull()) {
            ASSERT_TRUE(writeBytes(path, c.before));
        }
        MonitorLogFile log;
        ASSERT_TRUE(log.open(path));
        log.writeLine(QStringLiteral("x"));
        log.close();
        EXPECT_EQ(contentOf(path), c.after);
        EXPECT_FALSE(log.hasFailed());
    }
}

// A log its user may write but not read is still appended to; only its
// last byte goes unchecked. Root reads any file, so that user is nobody.
TEST(MonitorLogFile, ALogThatMayOnlyBeWrittenIsAppendedTo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving the log to another user needs root";
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString path = dir.filePath(QStringLiteral("monitor.txt"));
    ASSERT_TRUE(writeBytes(path, "old\n"));
    const QByteArray name = QFile::encodeName(path);
    ASSERT_EQ(::chown(name.constData(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(name.constData(), 0200), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        MonitorLogFile log;
        const bool opened = log.open(path);
        log.writeLine(QStringLiteral("x"));
        ::_exit(opened && !log.hasFailed() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(contentOf(path), QByteArray("old\nx\n"));
}

// A full disk, made as a small file system in a mount namespace of a child
// process: the line that reaches the last free byte is cut by the system,
// and the log takes it back, says so once, and writes nothing more in that
// run. With room again, the next run appends after the last whole line.
TEST(MonitorLogFile, AShortWriteIsCutBackToTheLastWholeLine)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkdir(folder));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        std::string report;
        const QByteArray where = QFile::encodeName(folder);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", where.constData(), "tmpfs", 0, "size=64k") != 0) {
            report = std::string("Sno small file system: ") + std::strerror(errno);
        } else {
            const QString path = folder + QStringLiteral("/monitor.txt");
            const QString filler = folder + QStringLiteral("/filler");
            std::string wrong;
            MonitorLogFile log;
            kvntest::TraceLines trace;
            if (!log.open(path))
                wrong += "not opened; ";
            for (int i = 0; i < 5; ++i)
                log.writeLine(incident(i));
            // The disk fills up; the log's last page still has room for
            // some lines, then one is cut.
            {
                QFile fill(filler);
                fill.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
                const QByteArray block(4096, 'f');
                for (qint64 size = block.size(); size > 0;)
                    if (fill.write(block.constData(), size) < 0)
                        size /= 2;
            }
            int written = 5;
            for (; written < 200 && !log.hasFailed(); ++written)
                log.writeLine(incident(written));
            for (int i = 0; i < 3; ++i)
                log.writeLine(incident(999));
            const QByteArray cut = contentOf(path);
            if (!log.hasFailed())
                wrong += "no write failed; ";
            if (!cut.endsWith('\n'))
                wrong += "the log ends in a cut line; ";
            for (const QByteArray& line : cut.split('\n'))
                if (!line.isEmpty() && line.count(';') != 5)
                    wrong += "a line of " + std::to_string(line.count(';') + 1) + " fields; ";
            const QStringList errors = trace.take(Tracer::Error);
            const QString said = QStringLiteral("Cannot write monitor log file. The monitor log '%1' could not be "
                                                "written: the disk is full.")
                                     .arg(path);
            if (errors != QStringList{said})
                wrong += "said: " + errors.join('|').toStdString() + "; ";
            // The next run, with room again.
            QFile::remove(filler);
            MonitorLogFile next;
            if (!next.open(path))
                wrong += "not opened again; ";
            next.writeLine(QStringLiteral("next run"));
            next.close();
            if (contentOf(path) != cut + "next run\n")
                wrong += "the next run does not follow the last whole line; ";
            report = "F" + wrong;
        }
        const bool sent = ::write(fds[1], report.data(), report.size()) == ssize_t(report.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 && !report.empty()) << "the child ended without a report";
    if (report[0] == 'S')
        GTEST_SKIP() << report.substr(1);
    EXPECT_EQ(report.substr(1), "");
}
