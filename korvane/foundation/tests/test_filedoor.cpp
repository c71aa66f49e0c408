#include "foundation/filedoor.h"
#include "foundation/uiprompter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

struct Door : ::testing::Test {
    QTemporaryDir dir;
    QString at(const char* name) const { return dir.filePath(QLatin1String(name)); }
    QString fifo()
    {
        const QString path = at("pipe");
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return path;
    }
};

// Each hostile target is refused at once (a FIFO never blocks) with the
// file named and a reason.
TEST_F(Door, ReadRefusesWhatIsNoWholeRegularFile)
{
    put(at("empty"), QByteArray());
    put(at("big"), QByteArray(2048, 'x'));
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    const struct {
        QString path;
        const char* reason;
    } cases[] = {
        {at("missing"), "it does not exist"},
        {at("empty"), "it is empty"},
        {at("big"), "it is larger than 0.0009766 MB"},
        {at("folder"), "it is a folder"},
        {fifo(), "it is no regular file"},
        {QStringLiteral("/dev/zero"), "it is no regular file"},
        {QString(), "no file is named"},
    };
    for (const auto& c : cases) {
        QByteArray bytes("kept?");
        filedoor::Failure failure;
        EXPECT_FALSE(filedoor::readFile(c.path, 1024, &bytes, &failure)) << c.reason;
        EXPECT_EQ(failure.reason, QLatin1String(c.reason));
        EXPECT_EQ(failure.path, c.path);
        EXPECT_TRUE(bytes.isEmpty());
        // The look-only check says what the reader would say.
        filedoor::Failure looked;
        EXPECT_FALSE(filedoor::canRead(c.path, 1024, &looked)) << c.reason;
        EXPECT_EQ(looked.reason, QLatin1String(c.reason));
        EXPECT_EQ(looked.path, c.path);
    }
    filedoor::Failure failure;
    failure.path = at("big");
    failure.reason = QStringLiteral("it is empty");
    EXPECT_EQ(failure.message(QStringLiteral("The file")),
              QStringLiteral("The file '%1': it is empty.").arg(QDir::toNativeSeparators(at("big"))));
    EXPECT_EQ(failure.message(QStringLiteral("The project"), QStringLiteral("was not loaded")),
              QStringLiteral("The project '%1' was not loaded: it is empty.").arg(QDir::toNativeSeparators(at("big"))));
    EXPECT_EQ(filedoor::keptAsideSentence(at("big.unreadable-1")),
              QStringLiteral("It was kept as '%1'.").arg(QDir::toNativeSeparators(at("big.unreadable-1"))));
    EXPECT_EQ(filedoor::keptAsideSentence(QString()), QStringLiteral("It is left as it is and not overwritten at exit."));
}

// The look-only check takes what the reader takes, and asks for reading
// permission: a file its user may not read is refused (root reads any,
// so that user is nobody, in a child process).
TEST_F(Door, TheLookOnlyCheckTakesWhatTheReaderTakesAndAsksForReading)
{
    put(at("a"), "abc");
    put(at("empty"), QByteArray());
    EXPECT_TRUE(filedoor::canRead(at("a"), 3, nullptr));
    EXPECT_TRUE(filedoor::canRead(at("empty"), 3, nullptr, true));
    put(at("secret"), "abc");
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    // Closed to its own owner too, so that a test that is not root meets it.
    ASSERT_EQ(::chmod(QFile::encodeName(at("secret")).constData(), 0000), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(at("a")).constData(), 0644), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        filedoor::Failure failure;
        const bool refused = !filedoor::canRead(at("secret"), 3, &failure) && failure.reason == QStringLiteral("permission denied");
        ::_exit(refused && filedoor::canRead(at("a"), 3, nullptr) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit " << WEXITSTATUS(status);
}

TEST_F(Door, ReadTakesAWholeFileAndAnEmptyOneWhenAsked)
{
    put(at("a"), "abc");
    put(at("empty"), QByteArray());
    QByteArray bytes;
    EXPECT_TRUE(filedoor::readFile(at("a"), 3, &bytes, nullptr));
    EXPECT_EQ(bytes, QByteArray("abc"));
    EXPECT_TRUE(filedoor::readFile(at("empty"), 3, &bytes, nullptr, true));
    EXPECT_TRUE(bytes.isEmpty());
}

TEST_F(Door, WriteRefusesFifoAndFolderAndLeavesThem)
{
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    const QString pipe = fifo();
    for (const QString& path : {pipe, at("folder"), at("nofolder/x.ini")}) {
        filedoor::Failure failure;
        EXPECT_FALSE(filedoor::writeFile(path, "new", &failure)) << path.toStdString();
        EXPECT_FALSE(failure.reason.isEmpty());
    }
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(pipe).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System).size(), 1);
}

TEST_F(Door, WriteReplacesTheWholeFile)
{
    put(at("a"), QByteArray(5000, 'o'));
    filedoor::Failure failure;
    ASSERT_TRUE(filedoor::writeFile(at("a"), "new", &failure)) << failure.reason.toStdString();
    EXPECT_EQ(contentOf(at("a")), QByteArray("new"));
}

TEST_F(Door, StreamOpensRegularFilesOnlyAndNeverBlocks)
{
    put(at("log"), "old\n");
    QFile file;
    filedoor::Failure failure;
    ASSERT_TRUE(filedoor::openStream(&file, at("log"), QIODevice::WriteOnly | QIODevice::Append, &failure));
    file.write("more\n");
    file.close();
    EXPECT_EQ(contentOf(at("log")), QByteArray("old\nmore\n"));
    ASSERT_TRUE(filedoor::openStream(&file, at("log"), QIODevice::WriteOnly | QIODevice::Truncate, &failure));
    file.close();
    EXPECT_EQ(contentOf(at("log")), QByteArray());

    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    for (const QString& path : {fifo(), at("folder")}) {
        QFile refused;
        EXPECT_FALSE(filedoor::openStream(&refused, path, QIODevice::WriteOnly | QIODevice::Append, &failure));
        EXPECT_FALSE(refused.isOpen());
        EXPECT_FALSE(failure.reason.isEmpty());
    }
}

} // namespace

// What a read finds of a cut save is said once, however often the file is
// read before the lines are taken (a file read twice at start): a mark that
// names no copy of it, which the reads leave as it is.
TEST_F(Door, WhatAReadFindsOfACutSaveIsSaidOnce)
{
    (void)filedoor::takePutBacks();
    put(at("settings.ini"), "[General]\nkey=1\n");
    const QByteArray mark = "3 " + QByteArray(32, 'c') + " " + QFile::encodeName(at("thesis.tex"));
    put(at("thesis.tex"), "the user's own\n");
    if (::setxattr(QFile::encodeName(at("settings.ini")).constData(), "user.kvn.old-content", mark.constData(),
                   std::size_t(mark.size()), 0)
        != 0)
        GTEST_SKIP() << "the file system keeps no user attributes";
    for (int read = 0; read < 2; ++read) {
        QByteArray bytes;
        QString note;
        ASSERT_TRUE(filedoor::readFile(at("settings.ini"), 1 << 20, &bytes, nullptr, false, &note));
        EXPECT_NE(note.indexOf(QStringLiteral("is taken as it is: its mark")), -1) << note.toStdString();
    }
    EXPECT_EQ(filedoor::takePutBacks().size(), 1);
    EXPECT_EQ(contentOf(at("thesis.tex")), QByteArray("the user's own\n"));
}

// A file whose mark names a copy that is not there (its place there and
// empty) is offered in one box to be taken as it is: no refuses it and the
// mark stays, and it is not asked again this run; yes clears the mark and
// the file is read as it is. A mark whose copy's folder is not there now
// asks nothing.
TEST_F(Door, AFileWhoseCopyIsNotThereIsTakenAsItIsOnlyOnYes)
{
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        const QString file = at(yes ? "taken.ini" : "refused.ini");
        put(file, "[General]\nkey=mixed\n");
        const QByteArray mark = "3 " + QByteArray(32, yes ? 'e' : 'd') + " " + QFile::encodeName(file) + ".kvn-old";
        const QByteArray away = "3 " + QByteArray(32, 'f') + " " + QFile::encodeName(at("gone")) + "/x.kvn-old";
        const QByteArray name = QFile::encodeName(file);
        if (::setxattr(name.constData(), "user.kvn.old-content", mark.constData(), std::size_t(mark.size()), 0) != 0)
            GTEST_SKIP() << "the file system keeps no user attributes";
        ScriptedUiPrompter prompter;
        prompter.buttonAnswers << (yes ? QMessageBox::Yes : QMessageBox::No);
        for (int read = 0; read < 2; ++read) {
            QByteArray bytes;
            filedoor::Failure failure;
            const bool taken = filedoor::readFile(file, 1 << 20, &bytes, &failure);
            EXPECT_EQ(yes, taken) << failure.reason.toStdString();
            // No shell step: the next start asks again.
            if (!yes) {
                EXPECT_NE(failure.reason.indexOf(QStringLiteral("that is not there")), -1)
                    << failure.reason.toStdString();
                EXPECT_NE(failure.reason.indexOf(QStringLiteral("which the next start offers again")), -1);
                EXPECT_EQ(failure.reason.indexOf(QStringLiteral("setfattr")), -1) << failure.reason.toStdString();
            }
        }
        ASSERT_EQ(prompter.asked.size(), 1);
        EXPECT_NE(prompter.asked[0].text.indexOf(QStringLiteral("Take the file as it is?")), -1)
            << prompter.asked[0].text.toStdString();
        char value[512];
        EXPECT_EQ(yes, ::getxattr(name.constData(), "user.kvn.old-content", value, sizeof value) < 0);
        EXPECT_EQ(contentOf(file), QByteArray("[General]\nkey=mixed\n"));
        // Its folder not there: no box, refused.
        ASSERT_EQ(0, ::setxattr(name.constData(), "user.kvn.old-content", away.constData(), std::size_t(away.size()), 0));
        filedoor::Failure failure;
        EXPECT_FALSE(filedoor::readFile(file, 1 << 20, nullptr, &failure));
        EXPECT_NE(failure.reason.indexOf(QStringLiteral("its folder is not there")), -1) << failure.reason.toStdString();
        EXPECT_EQ(prompter.asked.size(), 1);
    }
}
