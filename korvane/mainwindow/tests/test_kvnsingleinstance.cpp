// The single-instance guard: a second guard of the same id sees the first,
// ids and users do not mix, and leftovers of a crashed program do not block
// the next start.
#include "mainwindow/kvnsingleinstance.h"

#include <gtest/gtest.h>

#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

// gtest builds a new fixture for each test, so each one starts in an empty folder of its own. The
// guards inside a test body are destroyed before the folder is.
class SingleInstanceTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString path() const { return dir.path(); }
};

} // namespace

TEST_F(SingleInstanceTest, SecondGuardSeesTheFirstUntilItIsGone)
{
    // Held by pointer so that the test can end this guard midway with reset().
    auto first = std::make_unique<KvnSingleInstance>(QStringLiteral("Korvane"), path());
    EXPECT_FALSE(first->isRunning());
    EXPECT_TRUE(QFileInfo::exists(first->lockFilePath()));
    EXPECT_TRUE(first->lockFilePath().startsWith(path()));
    EXPECT_TRUE(first->lockFilePath().contains(KvnSingleInstance::userKey()));

    {
        // Both guards live in one process, so being refused must not depend on the holder being
        // another process.
        KvnSingleInstance second(QStringLiteral("Korvane"), path());
        EXPECT_TRUE(second.isRunning());
        EXPECT_EQ(second.lockFilePath(), first->lockFilePath());
    }
    // The refused guard took nothing away from the first.
    EXPECT_TRUE(KvnSingleInstance(QStringLiteral("Korvane"), path()).isRunning());
    // The temporary guard above is destroyed at the end of its own statement, and that must not
    // delete the holder's file.
    EXPECT_TRUE(QFileInfo::exists(first->lockFilePath()));

    KvnSingleInstance otherId(QStringLiteral("Korvane-2"), path());
    EXPECT_FALSE(otherId.isRunning()) << "ids do not mix";

    // Copied now, because after reset() there is no guard left to ask.
    const QString lock = first->lockFilePath();
    first.reset();
    EXPECT_FALSE(QFileInfo::exists(lock));
    KvnSingleInstance next(QStringLiteral("Korvane"), path());
    EXPECT_FALSE(next.isRunning());
}

TEST_F(SingleInstanceTest, RunningInstanceAnswersOnItsSocket)
{
    KvnSingleInstance first(QStringLiteral("Korvane"), path());
    ASSERT_FALSE(first.isRunning());
    // No event loop runs here: on Unix a listening socket accepts the connection into its queue,
    // so connecting needs no answer from the server's code.
    QLocalSocket socket;
    socket.connectToServer(first.serverName());
    EXPECT_TRUE(socket.waitForConnected(1000));
}

TEST_F(SingleInstanceTest, IdsWithPathCharactersStayInTheFolder)
{
    // Were the slashes kept, the lock would lie in a folder named x and the comparison of parent
    // folders would fail.
    KvnSingleInstance guard(QStringLiteral("../x/Korvane Ü"), path());
    EXPECT_FALSE(guard.isRunning());
    EXPECT_EQ(QFileInfo(guard.lockFilePath()).absolutePath(), QFileInfo(path()).absoluteFilePath());
}

TEST_F(SingleInstanceTest, MissingFolderIsCreated)
{
    // Two missing levels, so creating only the last folder would not be enough.
    const QString sub = path() + QStringLiteral("/a/b");
    KvnSingleInstance guard(QStringLiteral("Korvane"), sub);
    EXPECT_FALSE(guard.isRunning());
    EXPECT_TRUE(QFileInfo::exists(guard.lockFilePath()));
}

TEST_F(SingleInstanceTest, UnreadableLockNobodyHoldsIsTakenOver)
{
    // This guard lives only for the one statement; it tells the path and has let go before the
    // leftovers are laid out.
    const QString probe = KvnSingleInstance(QStringLiteral("Korvane"), path()).lockFilePath();
    // Cut short while being written, and a socket file of a dead server.
    QFile lock(probe);
    // Opening for writing creates an empty file, which names no owner process.
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.close();
    // replace() edits in place, hence the copy: Korvane-<key>.lock becomes Korvane-<key>.socket
    // beside it.
    QFile socketFile(QString(probe).replace(QStringLiteral(".lock"), QStringLiteral(".socket")));
    ASSERT_TRUE(socketFile.open(QIODevice::WriteOnly));
    socketFile.close();

    KvnSingleInstance guard(QStringLiteral("Korvane"), path());
    EXPECT_FALSE(guard.isRunning());
    // Taking over must be a real hold that refuses the next guard, not just a stale file being
    // ignored.
    EXPECT_TRUE(KvnSingleInstance(QStringLiteral("Korvane"), path()).isRunning());
    QLocalSocket socket;
    socket.connectToServer(guard.serverName());
    EXPECT_TRUE(socket.waitForConnected(1000)) << "listens despite the leftover socket file";
}

TEST_F(SingleInstanceTest, LockThatCannotBeTakenDoesNotBlockTheStart)
{
    const QString probe = KvnSingleInstance(QStringLiteral("Korvane"), path()).lockFilePath();
    // The inner folder matters: an empty directory at the lock's path could be removed with a
    // plain rmdir.
    ASSERT_TRUE(QDir().mkpath(probe + QStringLiteral("/inside")));   // in the way, not removable
    KvnSingleInstance first(QStringLiteral("Korvane"), path());
    EXPECT_FALSE(first.isRunning());
    EXPECT_TRUE(KvnSingleInstance(QStringLiteral("Korvane"), path()).isRunning()) << "the socket still guards";
}

TEST_F(SingleInstanceTest, HeldLockCountsEvenBeforeTheOwnerListens)
{
    // Another start in its first moments: the lock is taken, the socket not yet open.
    const QString probe = KvnSingleInstance(QStringLiteral("Korvane"), path()).lockFilePath();
    // The reverse of the blocked lock above: here no server listens, so only the lock can make the
    // guard report a running instance.
    QLockFile owner(probe);
    ASSERT_TRUE(owner.tryLock(0));
    EXPECT_TRUE(KvnSingleInstance(QStringLiteral("Korvane"), path()).isRunning());
    owner.unlock();
    // The same call now succeeds, so the refused attempt left nothing behind that blocks.
    EXPECT_FALSE(KvnSingleInstance(QStringLiteral("Korvane"), path()).isRunning());
}

// Helper run in a child process: takes the guard and dies without cleaning up.
TEST(SingleInstanceChild, DISABLED_TakeAndCrash)
{
    // Without the variable the test skips, so a run that includes disabled tests by hand does not
    // end in _exit.
    const QString dir = qEnvironmentVariable("KVN_SINGLE_INSTANCE_DIR");
    if (dir.isEmpty())
        GTEST_SKIP();
    // Never deleted, and _exit runs no destructors, so the lock file stays on disk. Exit code 3
    // means the guard was refused, 0 that it was taken.
    auto* guard = new KvnSingleInstance(QStringLiteral("Korvane"), dir);
    ::_exit(guard->isRunning() ? 3 : 0);
}

TEST_F(SingleInstanceTest, LockOfACrashedProgramIsTakenOver)
{
    QProcess child;
    QProcessEnvironment env = kvntest::childTestEnvironment();
    env.insert(QStringLiteral("KVN_SINGLE_INSTANCE_DIR"), path());
    child.setProcessEnvironment(env);
    // The test program starts itself again, with the filter narrowed to the crashing helper.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=SingleInstanceChild.DISABLED_TakeAndCrash")});
    // The child must be gone before the takeover, since a living owner would rightly be respected.
    ASSERT_TRUE(kvntest::waitForExit(child, 60000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();

    // Put together by hand: a probe guard, as used in the tests above, would take over the
    // leftover and remove it on destruction. The check also catches a child that merely skipped,
    // which would exit with 0 too.
    const QString left = path() + QStringLiteral("/Korvane-") + KvnSingleInstance::userKey() + QStringLiteral(".lock");
    ASSERT_TRUE(QFileInfo::exists(left)) << "the child died holding the lock";

    KvnSingleInstance guard(QStringLiteral("Korvane"), path());
    EXPECT_EQ(guard.lockFilePath(), left);
    EXPECT_FALSE(guard.isRunning()) << "the lock's owner is gone";
    EXPECT_TRUE(KvnSingleInstance(QStringLiteral("Korvane"), path()).isRunning());
}
