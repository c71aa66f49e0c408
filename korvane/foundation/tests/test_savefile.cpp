// A save that the file system refuses reaches the caller with its cause and
// leaves the old file whole: on a full disk, in a read-only folder and in a
// folder that takes no new file although the file itself is writable.
#include "foundation/filedoor.h"
#include "foundation/savefile.h"

#include "hostilefs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the door and the save say about a save of 40,000 bytes over
// oldFile, or an empty text when both give the expected reason and errno.
std::string refusalsOf(const std::string& oldFile, const QString& reason, int cause)
{
    const QString path = QFile::decodeName(oldFile.c_str());
    const QByteArray content(40000, 'n');
    std::string wrong;
    filedoor::Failure failure;
    if (filedoor::writeFile(path, content, &failure))
        wrong += "the door says it saved; ";
    else if (failure.reason != reason || failure.path != path)
        wrong += "the door says '" + failure.message(QStringLiteral("Not saved")).toStdString() + "'; ";
    errno = 0;
    SaveFileFailure saveFailure;
    if (saveFileContent(path, content, &saveFailure))
        wrong += "saveFileContent says it saved; ";
    else if (errno != cause || saveFailure.reason.isEmpty())
        wrong += "saveFileContent leaves errno " + std::to_string(errno) + "; ";
    return wrong;
}

} // namespace

TEST(SaveFile, AFullOrReadOnlyDiskIsNamedAndTheOldFileKept)
{
    QTemporaryDir dir;
    const std::string disk = QFile::encodeName(dir.filePath(QStringLiteral("disk"))).toStdString();
    ASSERT_TRUE(QDir().mkdir(QFile::decodeName(disk.c_str())));
    struct Case {
        hostilefs::Disk disk;
        const char* reason;
        int cause;
    } cases[] = {
        {hostilefs::Disk::Full, "the disk is full", ENOSPC},
        {hostilefs::Disk::ReadOnly, "the file system is read-only", EROFS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hostilefs::nameOf(c.disk));
        const hostilefs::Outcome outcome =
            hostilefs::onHostileDisk(disk, c.disk, std::string(20000, 'o'), [&](const std::string& oldFile) {
                return refusalsOf(oldFile, QString::fromLatin1(c.reason), c.cause);
            });
        if (!outcome.skipped.empty())
            GTEST_SKIP() << "no mount namespace for a small file system: " << outcome.skipped;
        EXPECT_EQ(outcome.failures, "");
    }
}

// Root writes any folder, so the save runs as nobody in a child process.
TEST(SaveFile, AFolderThatTakesNoNewFileIsNamedAndTheFileNotWrittenInto)
{
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString folder = dir.filePath(QStringLiteral("ro"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const std::string oldFile = QFile::encodeName(folder + QStringLiteral("/kept.ini")).toStdString();
    const std::string old(20000, 'o');
    ASSERT_TRUE(hostilefs::writeWhole(oldFile, old));
    ASSERT_EQ(::chmod(oldFile.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        ::_exit(refusalsOf(oldFile, QStringLiteral("permission denied"), EACCES).empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(hostilefs::contentOf(oldFile) == old) << "the old file was written into";
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
}
