// The door's fault hook: a fault named for one step fails that step of a
// save, with the error named, and leaves the old file; a fault named for
// another file fails nothing. Each case is a child of this test: the hook
// reads its setting once per process.
#include "testsupport.h"

#include "foundation/filedoor.h"

#include <kvn_common/filestore.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cerrno>

namespace {

QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

} // namespace

// Run by DoorFault.EachStepFailsAsNamed: KVN_FAULT_FILE is saved over, and
// KVN_FAULT_ERRNO says which error the save ends with (0: it succeeds);
// KVN_FAULT_WHILE_WRITING whether the door calls it a failed write (else a
// file that could not be begun).
TEST(DoorFaultChild, DISABLED_Save)
{
    const QString path = qEnvironmentVariable("KVN_FAULT_FILE");
    const int expected = qEnvironmentVariableIntValue("KVN_FAULT_ERRNO");
    errno = 0;
    const bool saved = kvn::replaceFileContent(QFile::encodeName(path).constData(), std::string("new\n"));
    const int error = errno;
    EXPECT_EQ(saved, expected == 0);
    EXPECT_EQ(expected == 0 ? 0 : error, expected);
    EXPECT_EQ(contentOf(path), QByteArray(expected == 0 ? "new\n" : "old\n"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files).size(), 1);
    // The door's save of the same file.
    filedoor::Failure written;
    EXPECT_EQ(filedoor::writeFile(path, "door\n", &written), expected == 0);
    EXPECT_EQ(written.reason, expected == 0 ? QString() : filedoor::reasonForError(expected));
    EXPECT_EQ(written.whileWriting, qEnvironmentVariableIntValue("KVN_FAULT_WHILE_WRITING") != 0);
    EXPECT_EQ(contentOf(path), QByteArray(expected == 0 ? "door\n" : "old\n"));
    // The read step of the door, for the same file.
    QByteArray bytes;
    filedoor::Failure failure;
    const bool read = filedoor::readFile(path, 1024, &bytes, &failure);
    const int readError = qEnvironmentVariableIntValue("KVN_FAULT_READ_ERRNO");
    EXPECT_EQ(read, readError == 0);
    if (readError) {
        EXPECT_EQ(failure.reason, filedoor::reasonForError(readError));
    }
}

TEST(DoorFault, EachStepFailsAsNamed)
{
    const struct {
        const char* fault; // "%1" is the file
        int saveError;
        int readError;
        // No file could be begun (create), or the new content failed.
        bool whileWriting;
    } cases[] = {
        {"create:EACCES:%1", EACCES, 0, false},
        {"write:ENOSPC:%1", ENOSPC, 0, true},
        {"sync:EIO:%1", EIO, 0, true},
        {"rename:EBUSY:%1", EBUSY, 0, true},
        {"rename:28:%1", 28, 0, true},
        {"read:EIO:%1", 0, EIO, false},
        // Another file's fault, or none that is well named.
        {"write:ENOSPC:%1.other", 0, 0, false},
        {"", 0, 0, false},
        {"write", 0, 0, false},
        // Every file's.
        {"write:EDQUOT", EDQUOT, 0, true},
        // One per line: another file's, then this one's.
        {"write:ENOSPC:%1.other\nsync:EIO:%1", EIO, 0, true},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("kept.ini"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("old\n") == 4);
        f.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* shard : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_OUTPUT"})
            env.remove(QLatin1String(shard));
        env.insert(QStringLiteral("KVN_TEST"), QStringLiteral("1"));
        env.insert(QStringLiteral("KVN_DOOR_FAULT"), QString::fromLatin1(c.fault).replace(QStringLiteral("%1"), file));
        env.insert(QStringLiteral("KVN_FAULT_FILE"), file);
        env.insert(QStringLiteral("KVN_FAULT_ERRNO"), QString::number(c.saveError));
        env.insert(QStringLiteral("KVN_FAULT_READ_ERRNO"), QString::number(c.readError));
        env.insert(QStringLiteral("KVN_FAULT_WHILE_WRITING"), QString::number(c.whileWriting));
        const QString failed = kvntest::runOwnTest(QStringLiteral("DoorFaultChild.DISABLED_Save"), env);
        EXPECT_TRUE(failed.isEmpty()) << c.fault << failed.toStdString();
    }
}

// Without KVN_TEST a fault named is no fault: the program users run ignores it.
TEST(DoorFault, NoFaultOutsideTests)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("kept.ini"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("old\n") == 4);
    f.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* shard : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_OUTPUT"})
        env.remove(QLatin1String(shard));
    env.remove(QStringLiteral("KVN_TEST"));
    env.insert(QStringLiteral("KVN_DOOR_FAULT"), QStringLiteral("write:ENOSPC"));
    env.insert(QStringLiteral("KVN_FAULT_FILE"), file);
    env.insert(QStringLiteral("KVN_FAULT_ERRNO"), QStringLiteral("0"));
    env.insert(QStringLiteral("KVN_FAULT_READ_ERRNO"), QStringLiteral("0"));
    const QString failed = kvntest::runOwnTest(QStringLiteral("DoorFaultChild.DISABLED_Save"), env);
    EXPECT_TRUE(failed.isEmpty()) << failed.toStdString();
}
