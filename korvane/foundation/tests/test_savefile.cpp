// A save that the file system or the file's owner refuses reaches the
// caller with its cause and leaves the old file whole: on a full disk, in a
// read-only folder, in a folder that takes no new file, a file of root's.
// A refusal is told apart from a write that failed (a script's output says
// "Cannot open" or "Cannot write" by it).
#include "foundation/filedoor.h"

#include "hostilefs.h"

#include <memory>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <functional>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the door says about a save of 40,000 bytes over oldFile, or an
// empty text when it gives the expected reason and says whether the new
// content was being written.
std::string refusalsOf(const std::string& oldFile, const QString& reason, bool whileWriting)
{
    const QString path = QFile::decodeName(oldFile.c_str());
    const QByteArray content(40000, 'n');
    std::string wrong;
    filedoor::Failure failure;
    if (filedoor::writeFile(path, content, &failure))
        wrong += "the door says it saved; ";
    else if (failure.reason != reason || failure.path != path)
        wrong += "the door says '" + failure.message(QStringLiteral("Not saved")).toStdString() + "'; ";
    else if (failure.whileWriting != whileWriting)
        wrong += std::string("the door says the write ") + (failure.whileWriting ? "had" : "had not") + " begun; ";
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
        bool whileWriting;
    } cases[] = {
        {hostilefs::Disk::Full, "the disk is full", true},
        {hostilefs::Disk::ReadOnly, "the file system is read-only", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hostilefs::nameOf(c.disk));
        const hostilefs::Outcome outcome =
            hostilefs::onHostileDisk(disk, c.disk, std::string(20000, 'o'), [&](const std::string& oldFile) {
                return refusalsOf(oldFile, QString::fromLatin1(c.reason), c.whileWriting);
            });
        if (!outcome.skipped.empty())
            GTEST_SKIP() << "no mount namespace for a small file system: " << outcome.skipped;
        EXPECT_EQ(outcome.failures, "");
    }
}

// Root writes any folder, so the saves run as nobody in a child process: a
// writable file in a folder that takes no new file is written in place; a
// new file there, and a file root left behind (after a run with sudo), are
// refused with the cause and what to do.
TEST(SaveFile, AFolderThatTakesNoNewFileAndAFileOfRootAreNamed)
{
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString folder = dir.filePath(QStringLiteral("ro"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const std::string writable = QFile::encodeName(folder + QStringLiteral("/kept.ini")).toStdString();
    const std::string ofRoot = QFile::encodeName(folder + QStringLiteral("/root.ini")).toStdString();
    const std::string old(20000, 'o');
    for (const std::string& f : {writable, ofRoot})
        ASSERT_TRUE(hostilefs::writeWhole(f, old));
    ASSERT_EQ(::chmod(writable.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(ofRoot.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const QByteArray content(40000, 'n');
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::geteuid() != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        // Written in place, the old content is kept in the user's own folder.
        auto state = std::make_unique<hostilefs::OwnStateFolder>();
        filedoor::Failure saved, newFile, rootFile;
        const bool ok = filedoor::writeFile(QFile::decodeName(writable.c_str()), content, &saved)
            && !filedoor::writeFile(folder + QStringLiteral("/new.ini"), content, &newFile)
            && newFile.reason == QStringLiteral("its folder '%1' takes no new file (permission denied)").arg(folder)
            && !newFile.whileWriting
            && !filedoor::writeFile(QFile::decodeName(ofRoot.c_str()), content, &rootFile) && !rootFile.whileWriting
            && rootFile.reason
                   == QStringLiteral("it belongs to root, not to nobody, who may not write it; to make it yours: "
                                     "sudo chown nobody '%1'")
                          .arg(QFile::decodeName(ofRoot.c_str()));
        state.reset();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "taking another user needs root";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(hostilefs::contentOf(writable) == content.toStdString()) << "written in place";
    EXPECT_TRUE(hostilefs::contentOf(ofRoot) == old);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

namespace {

struct Attributes {
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    nlink_t links = 0;
};

Attributes attributesOf(const std::string& path)
{
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return {mode_t(st.st_mode & 07777), st.st_uid, st.st_gid, st.st_nlink};
}

// Runs body as another user (nobody, in group 2000 besides its own) in a
// child process; its exit code, or -1 when the user could not be taken.
int asGroupMember(const std::function<bool()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const gid_t groups[] = {2000};
        if (::setgroups(1, groups) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status) == 3 ? -1 : WEXITSTATUS(status);
}

} // namespace

// A save changes the content only: the mode, the group and (for root) the
// owner stay, a link stays a link, a file with other names is written
// through them, and a file marked read-only is refused with the reason, the
// old file as it was.
TEST(SaveFile, ASaveChangesTheContentOnly)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving files to other users and groups needs root";
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const std::string root = QFile::encodeName(dir.path()).toStdString();
    const std::string old(300, 'o');
    const QByteArray content(500, 'n');
    struct Case {
        const char* name;
        // Makes the file (at root + "/" + name) and answers the path to save.
        std::function<std::string(const std::string& file)> make;
        const char* reason;   // null: saved
        Attributes expected;  // of the file, after the save
    } cases[] = {
        {"shared.ini",
         [](const std::string& f) {
             return ::chown(f.c_str(), 1234, 2000) == 0 && ::chmod(f.c_str(), 0660) == 0 ? f : std::string();
         },
         nullptr, {0660, 1234, 2000, 1}},
        {"setgid.ini",
         [](const std::string& f) {
             return ::chown(f.c_str(), 1234, 2000) == 0 && ::chmod(f.c_str(), 02664) == 0 ? f : std::string();
         },
         nullptr, {02664, 1234, 2000, 1}},
        {"linked.ini",
         [&](const std::string& f) { return ::link(f.c_str(), (root + "/other-name.ini").c_str()) == 0 ? f : std::string(); },
         nullptr, {0644, 0, 0, 2}},
        {"readonly.ini", [](const std::string& f) { return ::chmod(f.c_str(), 0444) == 0 ? f : std::string(); },
         "it is read-only", {0444, 0, 0, 1}},
        {"elsewhere.ini",
         [&](const std::string& f) {
             const std::string folder = root + "/link-folder";
             return ::mkdir(folder.c_str(), 0755) == 0 && ::chmod(f.c_str(), 0600) == 0
                         && ::symlink("../elsewhere.ini", (folder + "/via-link.ini").c_str()) == 0
                      ? folder + "/via-link.ini"
                      : std::string();
         },
         nullptr, {0600, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = root + "/" + c.name;
        ASSERT_TRUE(hostilefs::writeWhole(file, old));
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        const std::string saved = c.make(file);
        ASSERT_FALSE(saved.empty()) << std::strerror(errno);
        const QString path = QFile::decodeName(saved.c_str());
        filedoor::Failure failure;
        const bool ok = filedoor::writeFile(path, content, &failure);
        EXPECT_EQ(ok, c.reason == nullptr);
        EXPECT_EQ(failure.reason.toStdString(), c.reason ? c.reason : "");
        if (c.reason) {
            EXPECT_EQ(failure.message(QStringLiteral("Not saved")), QStringLiteral("Not saved '%1': %2.").arg(path, c.reason));
        }
        EXPECT_EQ(hostilefs::contentOf(file), c.reason ? old : content.toStdString());
        const Attributes a = attributesOf(file);
        EXPECT_EQ(a.mode, c.expected.mode);
        EXPECT_EQ(a.owner, c.expected.owner);
        EXPECT_EQ(a.group, c.expected.group);
        EXPECT_EQ(a.links, c.expected.links);
        struct stat st = {};
        ASSERT_EQ(::lstat(saved.c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), saved != file) << "a link stays a link";
    }
    EXPECT_EQ(hostilefs::contentOf(root + "/other-name.ini"), content.toStdString()) << "the other name of the linked file";
    // Nothing but what the cases made: no temporary file stays.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 6);
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("link-folder"))).entryList(QDir::Files | QDir::Hidden | QDir::System).size(),
              1);
}

// A member of the file's group saves a shared file (0660, group 2000) that
// another user owns: written in place, its owner, group and mode stay, so
// the others can still write it; a file of that owner that the group may
// only read is refused, naming the owner, and so is one whose set-group-ID
// bit a write of the member would clear: refusals, not failed writes.
TEST(SaveFile, AGroupMemberSavesASharedFileAndTheGroupKeepsIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "taking another user and group needs root";
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const std::string shared = QFile::encodeName(dir.filePath(QStringLiteral("shared.ini"))).toStdString();
    const std::string readOnly = QFile::encodeName(dir.filePath(QStringLiteral("readonly.ini"))).toStdString();
    const std::string setGroupId = QFile::encodeName(dir.filePath(QStringLiteral("setgid.ini"))).toStdString();
    for (const std::string& f : {shared, readOnly, setGroupId}) {
        ASSERT_TRUE(hostilefs::writeWhole(f, "old"));
        ASSERT_EQ(::chown(f.c_str(), 1234, 2000), 0);
    }
    ASSERT_EQ(::chmod(shared.c_str(), 0660), 0);
    ASSERT_EQ(::chmod(readOnly.c_str(), 0440), 0);
    ASSERT_EQ(::chmod(setGroupId.c_str(), 02770), 0);
    const int outcome = asGroupMember([&] {
        filedoor::Failure saved, refused, setId;
        return filedoor::writeFile(QFile::decodeName(shared.c_str()), "new", &saved)
            && !filedoor::writeFile(QFile::decodeName(readOnly.c_str()), "new", &refused)
            && refused.reason.startsWith(QStringLiteral("it belongs to 1234, not to nobody, who may not write it"))
            && !refused.whileWriting && !filedoor::writeFile(QFile::decodeName(setGroupId.c_str()), "new", &setId)
            && setId.reason
                   == QStringLiteral("a write by anyone but its owner would clear its set-user-ID or set-group-ID bit")
            && !setId.whileWriting;
    });
    if (outcome < 0)
        GTEST_SKIP() << "no other user could be taken";
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(hostilefs::contentOf(shared), "new");
    EXPECT_EQ(hostilefs::contentOf(readOnly), "old");
    EXPECT_EQ(hostilefs::contentOf(setGroupId), "old");
    EXPECT_EQ(attributesOf(setGroupId).mode, 02770u);
    const Attributes a = attributesOf(shared);
    EXPECT_EQ(a.mode, 0660u);
    EXPECT_EQ(a.group, 2000u);
    EXPECT_EQ(a.owner, 1234u) << "the owner stays";
}
