// A save changes the content of a file and nothing else about it, for root
// and for a user who is not: the ACL, the attributes, set-id bits, hard
// links, another owner and a group the saver is not in stay; a file the
// saver may not write is refused with the cause; what a killed save leaves
// does not block the next one. Each save runs in a child process, as the
// test's own user or as the user nobody (where the test is root).
#include <kvn_common/fileread.h>
#include <kvn_common/filepaths.h>
#include <kvn_common/filestore.h>
#include <kvn_common/savejournal.h>

#include <acl/libacl.h>
#include <sys/acl.h>

#include "hostilefs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr uid_t kOther = 65534;
constexpr gid_t kSharedGroup = 2000;

// Runs body in a child process, as the user nobody with the groups given
// when asOther (the test being root); what it found wrong comes back.
std::string inChild(bool asOther, const std::vector<gid_t>& groups, const std::function<std::string()>& body)
{
    const hostilefs::ChildAnswer answer = hostilefs::inChildProcess([&] {
        if (asOther && (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(kOther) != 0 || ::setuid(kOther) != 0))
            return std::string("the user nobody could not be taken");
        const hostilefs::OwnStateFolder state;
        return body();
    });
    return answer.ended ? answer.text : answer.text + "the child process did not end by itself; ";
}

// A folder of its own under the temporary folder, removed at the end.
struct Folder {
    std::string path;
    Folder()
    {
        char name[] = "/tmp/kvn-filestore-XXXXXX";
        path = ::mkdtemp(name) ? name : "";
        ::chmod(path.c_str(), 0755);
    }
    ~Folder()
    {
        if (!path.empty())
            (void)std::system(("chmod -R u+w '" + path + "' 2>/dev/null; rm -rf '" + path + "'").c_str());
    }
};

std::vector<std::string> entriesOf(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string aclOf(const std::string& path)
{
    acl_t acl = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    if (!acl)
        return "<none>";
    char* text = ::acl_to_any_text(acl, nullptr, ',', 0);
    const std::string out = text ? text : "<none>";
    ::acl_free(text);
    ::acl_free(acl);
    return out;
}

std::string attributeOf(const std::string& path, const char* name)
{
    char value[256];
    const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? "<none>" : std::string(value, std::size_t(n));
}

struct Stat {
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    nlink_t links = 0;
};

Stat statOf(const std::string& path)
{
    struct stat st = {};
    ::stat(path.c_str(), &st);
    return {st.st_ino, mode_t(st.st_mode & 07777), st.st_uid, st.st_gid, st.st_nlink};
}

bool chownTo(const std::string& path, uid_t owner, gid_t group) { return ::chown(path.c_str(), owner, group) == 0; }

// Where a case saves: a folder of its own (the saver's), its file, and who saves.
struct Place {
    std::string folder;
    std::string file;
    uid_t saver;
    gid_t saverGroup;
};

const char kOld[] = "old content\n";
const std::string kNew = "the new content, longer than the old\n";

struct Case {
    const char* name;
    // Whose saves the case holds: the test's own user, nobody (the test
    // being root), or both.
    bool self;
    bool other;
    // The saver's groups beyond its own, as nobody.
    std::vector<gid_t> groups;
    // Changes the file (kOld, the saver's, 0644) or its folder; answers why
    // the case cannot be made here, or empty.
    std::function<std::string(const Place&)> make;
    // kvn::StoreFault::None: saved.
    kvn::StoreFault fault;
    // Written into the file itself (its inode stays), where saved.
    bool inPlace;
};

const Case kCases[] = {
    {"an ACL and an attribute", true, true, {},
     [](const Place& p) {
         acl_t acl = ::acl_from_text("u::rw-,u:1001:rw-,g::r--,m::rw-,o::---");
         const bool set = acl && ::acl_set_file(p.file.c_str(), ACL_TYPE_ACCESS, acl) == 0;
         ::acl_free(acl);
         if (!set || ::setxattr(p.file.c_str(), "user.origin", "lab-share", 9, 0) != 0)
             return std::string("no ACL or attribute here: ") + std::strerror(errno);
         return std::string();
     },
     kvn::StoreFault::None, false},
    {"set-id bits", true, true, {},
     [](const Place& p) { return ::chmod(p.file.c_str(), 06770) == 0 ? std::string() : std::strerror(errno); },
     kvn::StoreFault::None, false},
    {"set-id bits of a hard-linked file", true, true, {},
     [](const Place& p) {
         return ::chmod(p.file.c_str(), 06770) == 0 && ::link(p.file.c_str(), (p.folder + "/second-name").c_str()) == 0
                  ? std::string()
                  : std::strerror(errno);
     },
     kvn::StoreFault::None, true},
    {"a second hard link", true, true, {},
     [](const Place& p) {
         return ::link(p.file.c_str(), (p.folder + "/second-name").c_str()) == 0 ? std::string() : std::strerror(errno);
     },
     kvn::StoreFault::None, true},
    {"a writable file in a folder the saver may not write", false, true, {},
     [](const Place& p) { return chownTo(p.folder, 0, 0) ? std::string() : std::strerror(errno); },
     kvn::StoreFault::None, true},
    {"a group the saver is not in", false, true, {},
     [](const Place& p) {
         return chownTo(p.file, p.saver, kSharedGroup) && ::chmod(p.file.c_str(), 0660) == 0 ? std::string()
                                                                                             : std::strerror(errno);
     },
     kvn::StoreFault::None, true},
    {"another owner's file shared with the saver's group", false, true, {kSharedGroup},
     [](const Place& p) {
         return chownTo(p.file, 1234, kSharedGroup) && ::chmod(p.file.c_str(), 0660) == 0 ? std::string()
                                                                                          : std::strerror(errno);
     },
     kvn::StoreFault::None, true},
    {"another owner's set-group-id file", false, true, {kSharedGroup},
     [](const Place& p) {
         return chownTo(p.file, 1234, kSharedGroup) && ::chmod(p.file.c_str(), 02770) == 0 ? std::string()
                                                                                           : std::strerror(errno);
     },
     kvn::StoreFault::SetIdBits, false},
    {"a file root owns (left by a run with sudo)", false, true, {},
     [](const Place& p) { return chownTo(p.file, 0, 0) ? std::string() : std::strerror(errno); },
     kvn::StoreFault::OthersFile, false},
    {"the saver's own read-only file", true, true, {},
     [](const Place& p) { return ::chmod(p.file.c_str(), 0444) == 0 ? std::string() : std::strerror(errno); },
     kvn::StoreFault::ReadOnlyFile, false},
    {"a new file in a folder the saver may not write", false, true, {},
     [](const Place& p) {
         return ::unlink(p.file.c_str()) == 0 && chownTo(p.folder, 0, 0) ? std::string() : std::strerror(errno);
     },
     kvn::StoreFault::FolderTakesNoFile, false},
};

} // namespace

TEST(FileStore, ASaveChangesTheContentOnly)
{
    Folder top;
    ASSERT_FALSE(top.path.empty());
    for (const bool asOther : {false, true}) {
        for (const Case& c : kCases) {
            if (!(asOther ? c.other : c.self))
                continue;
            SCOPED_TRACE(std::string(c.name) + (asOther ? ", as another user" : ", as the test's user"));
            if (asOther && ::geteuid() != 0) {
                std::printf("skipped (%s as another user): the test runs as a user who is not root\n", c.name);
                continue;
            }
            Place p;
            p.folder = top.path + "/" + std::to_string(&c - kCases) + (asOther ? "-other" : "-self");
            p.file = p.folder + "/kept.ini";
            p.saver = asOther ? kOther : ::geteuid();
            p.saverGroup = asOther ? kOther : ::getegid();
            ASSERT_EQ(::mkdir(p.folder.c_str(), 0755), 0);
            ASSERT_TRUE(hostilefs::writeWhole(p.file, kOld));
            ASSERT_EQ(::chmod(p.file.c_str(), 0644), 0);
            if (asOther) {
                ASSERT_TRUE(chownTo(p.folder, kOther, kOther) && chownTo(p.file, kOther, kOther));
            }
            const std::string cannot = c.make(p);
            if (!cannot.empty()) {
                std::printf("skipped (%s): %s\n", c.name, cannot.c_str());
                continue;
            }
            const bool existed = ::access(p.file.c_str(), F_OK) == 0;
            const Stat before = statOf(p.file);
            const std::string aclBefore = aclOf(p.file);
            const std::string attributeBefore = attributeOf(p.file, "user.origin");
            const std::vector<std::string> entriesBefore = entriesOf(p.folder);

            const std::string wrong = inChild(asOther, c.groups, [&] {
                kvn::StoreFailure failure;
                errno = 0;
                const bool saved = kvn::replaceFileContent(p.file.c_str(), kNew, &failure);
                const int error = errno;
                std::string out;
                if (saved != (c.fault == kvn::StoreFault::None))
                    out += saved ? "saved; " : "refused: " + kvn::storeFailureCause(failure) + "; ";
                if (!saved && failure.fault != c.fault)
                    out += "another fault: " + kvn::storeFailureCause(failure) + "; ";
                if (!saved && error != failure.error)
                    out += "errno is not the failure's error; ";
                return out;
            });
            EXPECT_EQ(wrong, "");

            const bool saved = c.fault == kvn::StoreFault::None;
            EXPECT_EQ(hostilefs::contentOf(p.file), saved ? kNew : existed ? std::string(kOld) : std::string());
            if (!existed)
                continue;
            const Stat after = statOf(p.file);
            EXPECT_EQ(after.mode, before.mode) << std::oct << after.mode << " after " << before.mode;
            EXPECT_EQ(after.owner, before.owner);
            EXPECT_EQ(after.group, before.group);
            EXPECT_EQ(after.links, before.links);
            if (saved) {
                EXPECT_EQ(after.inode == before.inode, c.inPlace) << "written in place or replaced";
            }
            EXPECT_EQ(aclOf(p.file), aclBefore);
            EXPECT_EQ(attributeOf(p.file, "user.origin"), attributeBefore);
            if (before.links > 1) {
                EXPECT_EQ(hostilefs::contentOf(p.folder + "/second-name"), hostilefs::contentOf(p.file));
            }
            EXPECT_EQ(entriesOf(p.folder), entriesBefore) << "nothing is left beside it";
        }
    }
}

TEST(FileStore, TheCauseNamesTheFileOwnerAndFolder)
{
    kvn::StoreFailure others;
    others.fault = kvn::StoreFault::OthersFile;
    others.owner = 0;
    others.file = "/home/u/.config/settings.ini";
    const std::string me = kvn::userName(::geteuid());
    EXPECT_EQ(kvn::storeFailureCause(others), "it belongs to root, not to " + me
                                                  + ", who may not write it; to make it yours: sudo chown " + me
                                                  + " '/home/u/.config/settings.ini'");
    kvn::StoreFailure folder;
    folder.fault = kvn::StoreFault::FolderTakesNoFile;
    folder.folder = "/srv/lab";
    EXPECT_EQ(kvn::storeFailureCause(folder), "its folder /srv/lab takes no new file (permission denied)");
    kvn::StoreFailure full;
    full.fault = kvn::StoreFault::System;
    full.error = ENOSPC;
    EXPECT_EQ(kvn::storeFailureCause(full), "the disk is full");
    full.error = EIO;
    EXPECT_EQ(kvn::storeFailureCause(full), "input/output error");
}

namespace {

// A small file system of its own at folder, in this (child) process's own
// mount namespace; empty, or why it could not be made.
std::string smallDisk(const std::string& folder, const char* size)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("tmpfs", folder.c_str(), "tmpfs", 0, size) != 0)
        return std::string("no mount namespace for a small file system: ") + std::strerror(errno);
    return std::string();
}

// Saves content over file in a child process that a signal kills once it
// has written limit bytes of any file, in the middle of its write.
bool killedWhileSaving(const std::string& file, const std::string& content, std::size_t limit)
{
    return hostilefs::killedWhileWriting(limit, [&] { kvn::replaceFileContent(file.c_str(), content); }) == SIGXFSZ;
}

std::string filled(char c, std::size_t kib) { return std::string(kib << 10, c); }

} // namespace

// A kill during a large save leaves its temporary file; on a disk without
// room for a second one, the next save removes it first and succeeds.
TEST(FileStore, WhatAKilledSaveLeftDoesNotBlockTheNextOne)
{
    Folder top;
    const std::string wrong = inChild(false, {}, [&] {
        // Room for the old file and one new copy, not for a leftover too.
        const std::string cannot = smallDisk(top.path, "size=224k");
        if (!cannot.empty())
            return "S" + cannot;
        const std::string file = top.path + "/a.xml";
        if (!hostilefs::writeWhole(file, filled('o', 96)))
            return std::string("no old file");
        if (!killedWhileSaving(file, filled('n', 96), 64 << 10))
            return std::string("the save was not killed");
        std::string out;
        if (entriesOf(top.path).size() != 2)
            out += "no temporary file was left by the kill; ";
        // A save cannot make a second temporary file beside the leftover.
        if (hostilefs::writeWhole(top.path + "/probe", filled('p', 96)))
            out += "the disk had room for a second copy; ";
        ::unlink((top.path + "/probe").c_str());
        if (!kvn::replaceFileContent(file.c_str(), filled('m', 96)))
            out += std::string("the next save failed: ") + std::strerror(errno) + "; ";
        if (hostilefs::contentOf(file) != filled('m', 96))
            out += "the next save's content is not there; ";
        if (entriesOf(top.path) != std::vector<std::string>{"a.xml"})
            out += "the leftover stays; ";
        return out;
    });
    if (wrong.rfind("S", 0) == 0)
        GTEST_SKIP() << wrong.substr(1);
    EXPECT_EQ(wrong, "");
}

namespace {

// The test's own pwrite, in front of the C library's, for the writes of a
// save in place: armed in a child process, it cuts them after a number of
// bytes, by a kill or by an error, on any file system. Both are exported,
// so that the calls of the door's shared library come here as well.
long pwriteBudget = -1;
int pwriteCut = 0; // 0: SIGKILL, else the error
// Where set, a pread of this file fails (a disk that gives an error).
std::string preadFails;

} // namespace

extern "C" __attribute__((visibility("default"))) ssize_t pread(int fd, void* data, size_t size, off_t offset)
{
    using Real = ssize_t (*)(int, void*, size_t, off_t);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "pread"));
    if (!preadFails.empty()) {
        char named[4096];
        const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), named, sizeof named);
        if (n > 0 && std::string(named, std::size_t(n)) == preadFails) {
            errno = EIO;
            return -1;
        }
    }
    return real(fd, data, size, offset);
}

extern "C" __attribute__((visibility("default"))) ssize_t pwrite(int fd, const void* data, size_t size, off_t offset)
{
    using Real = ssize_t (*)(int, const void*, size_t, off_t);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "pwrite"));
    if (pwriteBudget >= 0 && long(size) > pwriteBudget) {
        // A kill lands between pages: the kernel looks for one as it begins
        // each page of a write.
        const long keep = pwriteCut == 0 ? std::max(0L, long((offset + pwriteBudget) / 4096 * 4096 - offset))
                                         : pwriteBudget;
        if (keep > 0)
            real(fd, data, size_t(keep), offset);
        pwriteBudget = -1;
        if (pwriteCut == 0)
            ::raise(SIGKILL);
        errno = pwriteCut;
        return -1;
    }
    if (pwriteBudget >= 0)
        pwriteBudget -= long(size);
    return real(fd, data, size, offset);
}

namespace {

// A save in place of content killed after 32 KiB of its writes (its copy's
// header, then the file's first half).
bool killedMidWriteInPlace(const std::string& file, const std::string& content)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        pwriteBudget = 32 << 10;
        pwriteCut = 0;
        kvn::replaceFileContent(file.c_str(), content);
        ::_exit(0);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFSIGNALED(status);
}

} // namespace

// Written in place (a second hard link), a save on a disk without room for
// the new content changes nothing; a write that fails midway puts the old
// content back; a kill midway leaves the old content whole in a copy, which
// the next read puts back and removes, saying so.
TEST(FileStore, AWriteInPlaceChangesNothingOrIsUndoneByTheNextRead)
{
    Folder top;
    const std::string wrong = inChild(false, {}, [&] {
        const std::string cannot = smallDisk(top.path, "size=256k");
        if (!cannot.empty())
            return "S" + cannot;
        const std::string file = top.path + "/settings.ini";
        const std::string second = top.path + "/second.ini";
        const std::string old = filled('o', 48);
        std::string out;
        const auto expectOld = [&](const char* when) {
            if (hostilefs::contentOf(file) != old || hostilefs::contentOf(second) != old)
                out += std::string("the old content is not whole ") + when + "; ";
            if (entriesOf(top.path).size() != 2)
                out += std::string("something is left beside it ") + when + "; ";
        };
        if (!hostilefs::writeWhole(file, old) || ::link(file.c_str(), second.c_str()) != 0)
            return std::string("no linked file");
        // The copy of the old content beside the file: the user has no
        // folder of their own for it.
        ::setenv("XDG_STATE_HOME", "/dev/null/state", 1);

        // Room for the copy of the old content, not for the new content.
        if (!hostilefs::writeWhole(top.path + "/filler", filled('f', 128)))
            return std::string("no filler");
        kvn::StoreFailure full;
        if (kvn::replaceFileContent(file.c_str(), filled('n', 160), &full))
            out += "saved on a full disk; ";
        else if (full.error != ENOSPC)
            out += "not refused for the full disk: " + kvn::storeFailureCause(full) + "; ";
        ::unlink((top.path + "/filler").c_str());
        expectOld("after a full disk");

        pwriteBudget = 32 << 10;
        pwriteCut = EIO;
        kvn::StoreFailure failed;
        if (kvn::replaceFileContent(file.c_str(), filled('n', 96), &failed) || failed.error != EIO)
            out += "the failed write was not told as such; ";
        pwriteBudget = -1;
        expectOld("after a failed write");

        if (!killedMidWriteInPlace(file, filled('n', 96)))
            return out + "the save was not killed; ";
        const std::string mixed = hostilefs::contentOf(second);
        if (mixed.find('n') == std::string::npos || mixed.find('o') == std::string::npos)
            out += "the kill did not land in the write; ";
        if (entriesOf(top.path).size() != 3)
            out += "no copy of the old content beside the file; ";
        std::string read;
        kvn::CutSaveReport report;
        if (kvn::readRegularFile(second.c_str(), 1 << 20, read, 0, &report) != kvn::FileReadResult::Ok || read != old)
            out += "the next read did not give the old content; ";
        if (report.message() != "The save of '" + second + "' was cut; its previous content was put back.")
            out += "the read said: " + report.message() + "; ";
        expectOld("after the read that undid the cut save");
        if (!kvn::replaceFileContent(file.c_str(), filled('m', 96)) || hostilefs::contentOf(second) != filled('m', 96))
            out += "the next save failed; ";
        return out;
    });
    if (wrong.rfind("S", 0) == 0)
        GTEST_SKIP() << wrong.substr(1);
    EXPECT_EQ(wrong, "");
}

namespace {

// An ext4 file system of its own at folder (an image on a loop device) in
// this child process's own mount namespace; empty, or why it could not be
// made. ext4 keeps the blocks a failed reservation got past the end of the
// file, which tmpfs gives back by itself.
std::string ext4Disk(const std::string& image, const std::string& folder, const char* size)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("no mount namespace: ") + std::strerror(errno);
    if (std::system(("truncate -s " + std::string(size) + " '" + image + "' && mkfs.ext4 -q -F '" + image
                     + "' >/dev/null 2>&1").c_str())
        != 0)
        return "no ext4 image (mkfs.ext4 of e2fsprogs)";
    if (std::system(("mount -o loop '" + image + "' '" + folder + "' 2>/dev/null").c_str()) != 0)
        return "no loop device to mount an ext4 image on";
    ::chmod(folder.c_str(), 0755);
    return std::string();
}

unsigned long long freeBytes(const std::string& folder)
{
    struct statvfs st;
    return ::statvfs(folder.c_str(), &st) == 0 ? (unsigned long long)st.f_bavail * st.f_frsize : 0;
}

} // namespace

// On a nearly full ext4 disk, a write in place (a second hard link) of
// content larger than the room is refused for the full disk, and the room
// its reservation got is given back: the next save of a small file fits.
TEST(FileStore, ARefusedReservationGivesTheRoomBack)
{
    Folder top;
    const std::string disk = top.path + "/disk";
    ASSERT_EQ(0, ::mkdir(disk.c_str(), 0755));
    const std::string wrong = inChild(false, {}, [&] {
        const std::string cannot = ext4Disk(top.path + "/image", disk, "24M");
        if (!cannot.empty())
            return "S" + cannot;
        // The copy of the old content in the user's folder, off this disk.
        ::setenv("XDG_STATE_HOME", (top.path + "/state").c_str(), 1);
        const std::string file = disk + "/store.xml";
        std::string out;
        if (!hostilefs::writeWhole(file, filled('o', 4 << 10)) || ::link(file.c_str(), (disk + "/second").c_str()) != 0)
            return std::string("no linked file");
        // Leave about 2 MiB.
        hostilefs::writeWhole(disk + "/filler", std::string(std::size_t(freeBytes(disk) - (2ull << 20)), 'f'));
        const unsigned long long before = freeBytes(disk);
        kvn::StoreFailure full;
        if (kvn::replaceFileContent(file.c_str(), filled('n', 12 << 10), &full))
            out += "saved on a full disk; ";
        else if (full.fault != kvn::StoreFault::System || full.error != ENOSPC)
            out += "not refused for the full disk: " + kvn::storeFailureCause(full) + "; ";
        if (hostilefs::contentOf(file) != filled('o', 4 << 10))
            out += "the file changed; ";
        const unsigned long long after = freeBytes(disk);
        if (after + (64 << 10) < before)
            out += "the disk lost " + std::to_string((before - after) >> 10) + " KiB to the refused save; ";
        struct stat st;
        if (::stat(file.c_str(), &st) != 0 || (unsigned long long)st.st_blocks * 512 > (4ull << 20) + (64 << 10))
            out += "the file keeps blocks past its end; ";
        if (!kvn::replaceFileContent((disk + "/colors.ini").c_str(), filled('c', 1 << 10)))
            out += std::string("the next small save failed: ") + std::strerror(errno) + "; ";
        ::umount2(disk.c_str(), MNT_DETACH);
        return out;
    });
    if (wrong.rfind("S", 0) == 0)
        GTEST_SKIP() << wrong.substr(1);
    EXPECT_EQ(wrong, "");
}

// ------------------------------------------------------------ the journal's proof

namespace {

// A copy of old content that a save of new content made, on disk.
struct CopyOnDisk {
    std::string path;
    int fd = -1;
    kvn::journal::CopyHeader header;
    CopyOnDisk(const std::string& folder, const std::string& old, const std::string& fresh)
    {
        header.token = std::string(32, 'c');
        header.inode = 1;
        header.size = old.size();
        header.newSize = fresh.size();
        header.digests = kvn::journal::blockDigests(fresh.data(), fresh.size());
        header.path = folder + "/file";
        const std::string line = kvn::journal::headerLine(header);
        header.bytes = line.size();
        path = folder + "/copy";
        hostilefs::writeWhole(path, line + old);
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    ~CopyOnDisk() { ::close(fd); }
};

kvn::journal::Proof judged(const std::string& folder, const std::string& file, const CopyOnDisk& copy)
{
    const std::string path = folder + "/file";
    hostilefs::writeWhole(path, file);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const kvn::journal::Proof proof = kvn::journal::proveCut(fd, file.size(), copy.fd, copy.header);
    ::close(fd);
    return proof;
}

std::string letters(std::mt19937& random, std::size_t n, char first)
{
    std::string out(n, first);
    for (char& c : out)
        c = char(first + random() % 13);
    return out;
}

// Writes bytes at offset into content, as a write into a file does: past
// its end the file grows, and a hole between reads as zeros.
void writeAt(std::string& content, std::size_t offset, const std::string& bytes)
{
    if (content.size() < offset + bytes.size())
        content.resize(offset + bytes.size(), '\0');
    content.replace(offset, bytes.size(), bytes);
}

} // namespace

// A file is judged from its own bytes against the copy of the save it
// speaks of. Every state a cut of that save can leave (a kill between pages,
// a power loss that wrote whole pages in any order, before or after the
// file was cut to its new length, and an undo of it cut in turn) is a cut,
// or the old or the new content whole; a file that anyone wrote since (a
// byte changed, an end cut off or added) is none of them.
TEST(SaveJournal, AFileIsJudgedByItsOwnBlocks)
{
    using kvn::journal::kBlock;
    using kvn::journal::Proof;
    Folder top;
    std::mt19937 random(20261217);
    const std::pair<std::size_t, std::size_t> sizes[] = {
        {0, 5000},     {5000, 0},    {10000, 10000}, {9000, 20000}, {20000, 9000},
        {4096, 8192},  {12288, 4096}, {1, 1},        {8192, 8193},  {100, 70000}};
    for (const auto& [oldSize, newSize] : sizes) {
        // Old bytes and new bytes never alike, so a block is one or the other.
        const std::string old = letters(random, oldSize, 'a');
        const std::string fresh = letters(random, newSize, 'n');
        const CopyOnDisk copy(top.path, old, fresh);
        const std::size_t newBlocks = (newSize + kBlock - 1) / kBlock;
        const std::size_t oldBlocks = (oldSize + kBlock - 1) / kBlock;
        EXPECT_EQ(Proof::OldWhole, judged(top.path, old, copy)) << oldSize << " -> " << newSize;
        if (oldSize != newSize) {
            EXPECT_EQ(Proof::NewWhole, judged(top.path, fresh, copy)) << oldSize << " -> " << newSize;
        }
        for (int state = 0; state < 40; ++state) {
            std::string file = old;
            std::vector<std::size_t> order(newBlocks);
            for (std::size_t i = 0; i < newBlocks; ++i)
                order[i] = i;
            std::shuffle(order.begin(), order.end(), random);
            const std::size_t written = newBlocks == 0 ? 0 : random() % (newBlocks + 1);
            for (std::size_t k = 0; k < written; ++k)
                writeAt(file, order[k] * kBlock, fresh.substr(order[k] * kBlock, kBlock));
            const bool cutToItsLength = written == newBlocks && random() % 2 == 0;
            if (cutToItsLength)
                file.resize(newSize);
            if (!cutToItsLength && file != fresh && random() % 4 == 0) {
                // The undo of it, cut: some blocks of the old content back,
                // its last, partial one with zeros to the file's end.
                for (std::size_t b = 0; b < oldBlocks; ++b) {
                    if (random() % 2 != 0)
                        continue;
                    std::string block = old.substr(b * kBlock, kBlock);
                    if (block.size() < kBlock && file.size() > oldSize)
                        block.resize(std::min(kBlock, file.size() - b * kBlock), '\0');
                    writeAt(file, b * kBlock, block);
                }
            }
            const Proof proof = judged(top.path, file, copy);
            const char* expected = file == fresh ? "new" : file == old ? "old" : "cut";
            const Proof wanted = file == fresh ? Proof::NewWhole : file == old ? Proof::OldWhole : Proof::Cut;
            EXPECT_EQ(wanted, proof) << oldSize << " -> " << newSize << ", state " << state << ": " << expected;
            if (file.empty())
                continue;

            // Then written by someone: never a cut.
            std::string changed = file;
            changed[random() % changed.size()] = '#';
            EXPECT_EQ(Proof::Changed, judged(top.path, changed, copy)) << oldSize << " -> " << newSize;
            EXPECT_EQ(Proof::Changed, judged(top.path, file + "#", copy)) << oldSize << " -> " << newSize;
            const std::size_t shorter = std::min(oldSize, newSize) / 2;
            if (shorter > 0 && shorter != oldSize && shorter != newSize) {
                EXPECT_EQ(Proof::Changed, judged(top.path, file.substr(0, shorter), copy))
                    << oldSize << " -> " << newSize;
            }
        }
    }
}

// Without a place for the copy of its old content (its folder takes no new
// file, the user has no home), a save in place is refused with both places
// and why each refused, and the file is left as it was.
TEST(SaveJournal, ARefusalForWantOfAPlaceForTheCopyNamesBothPlaces)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a folder the user may not write needs a user who is not root";
    Folder top;
    const std::string folder = top.path + "/root-owned";
    const std::string file = folder + "/notes.ini";
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
    ASSERT_TRUE(hostilefs::writeWhole(file, filled('o', 4)));
    ASSERT_EQ(0, ::chown(file.c_str(), kOther, kOther));
    const std::string wrong = inChild(true, {}, [&] {
        ::unsetenv("XDG_STATE_HOME");
        ::setenv("HOME", "/nonexistent", 1);
        kvn::StoreFailure failure;
        if (kvn::replaceFileContent(file.c_str(), filled('n', 4), &failure))
            return std::string("saved without a copy of its old content; ");
        const std::string cause = kvn::storeFailureCause(failure);
        const std::string expected = "its old content cannot be kept while it is written: its folder '" + folder
                                   + "' takes no new file (permission denied), and the user's folder "
                                     "'/nonexistent/.local/state/kvn/saves' cannot be made (permission denied)";
        return cause == expected ? std::string() : "the cause: " + cause + "; ";
    });
    EXPECT_EQ(wrong, "");
    EXPECT_EQ(hostilefs::contentOf(file), filled('o', 4));
}

// A whole new file renamed over a file whose save in place was cut takes
// neither its mark nor its copy along: the copy goes, and the next read
// finds nothing to say.
TEST(SaveJournal, ARenamedSaveOverACutFileLeavesNoMarkNorCopy)
{
    Folder top;
    const std::string wrong = inChild(false, {}, [&] {
        const std::string file = top.path + "/a.xml";
        const std::string second = top.path + "/b.xml";
        if (!hostilefs::writeWhole(file, filled('o', 48)) || ::link(file.c_str(), second.c_str()) != 0)
            return std::string("no linked file");
        ::setenv("XDG_STATE_HOME", "/dev/null/state", 1);
        if (!killedMidWriteInPlace(file, filled('n', 96)))
            return std::string("the save was not killed; ");
        std::string out;
        char mark[256];
        if (::getxattr(file.c_str(), kvn::journal::kMarkName, mark, sizeof mark) <= 0)
            out += "the cut save left no mark; ";
        ::unlink(second.c_str());
        if (!kvn::replaceFileContent(file.c_str(), filled('m', 8)))
            out += "the save failed; ";
        if (::getxattr(file.c_str(), kvn::journal::kMarkName, mark, sizeof mark) >= 0 || errno != ENODATA)
            out += "the new file carries the mark; ";
        if (entriesOf(top.path) != std::vector<std::string>{"a.xml"})
            out += "the copy stays; ";
        std::string read;
        kvn::CutSaveReport report;
        if (kvn::readRegularFile(file.c_str(), 1 << 20, read, 0, &report) != kvn::FileReadResult::Ok
            || read != filled('m', 8) || report.outcome != kvn::CutSaveReport::Outcome::None)
            out += "the read: " + report.message() + "; ";
        return out;
    });
    EXPECT_EQ(wrong, "");
}

// An entry of the copy's name that cannot be opened, laid where a reader
// looks when the copy is not where the mark says (beside the file, in a
// folder anyone may write), is not the copy and speaks for nothing: the read
// finds the copy in the user's folder and puts it back, or, the copy gone
// from where the mark says, takes nothing and says the copy is not there; a
// save then writes nothing over the cut.
TEST(SaveJournal, AnEntryThatCannotBeOpenedBesideTheFileIsNotItsCopy)
{
    struct Row {
        const char* name;
        // The copy moved to the user's folder (else removed).
        bool copyKept;
    };
    for (const Row& row : {Row{"copy in the user's folder", true}, Row{"copy gone", false}}) {
        SCOPED_TRACE(row.name);
        Folder top;
        const std::string wrong = inChild(false, {}, [&] {
            const std::string first = top.path + "/a", moved = top.path + "/b";
            const std::string file = first + "/f.xml", at = moved + "/f.xml";
            if (::mkdir(first.c_str(), 0755) != 0 || ::mkdir(moved.c_str(), 01777) != 0
                || !hostilefs::writeWhole(file, filled('o', 48)) || ::link(file.c_str(), (first + "/g.xml").c_str()) != 0)
                return std::string("no linked file");
            if (!killedMidWriteInPlace(file, filled('n', 96)))
                return std::string("the save was not killed; ");
            const std::string copy = "f.xml.kvn-old";
            std::string why;
            const std::string user = kvn::paths::makeUserCopyFolderAt(kvn::paths::stateCopyFolder(), &why);
            if (::access((first + "/" + copy).c_str(), F_OK) != 0 || user.empty()
                || ::rename(file.c_str(), at.c_str()) != 0)
                return "no copy beside the file, or no user's folder: " + why;
            const std::string from = first + "/" + copy;
            if (row.copyKept ? ::rename(from.c_str(), (user + "/" + copy).c_str()) : ::unlink(from.c_str()))
                return std::string("the copy was not moved");
            if (::symlink("/nonexistent", (moved + "/" + copy).c_str()) != 0)
                return std::string("nothing planted");
            const std::string cut = hostilefs::contentOf(at);
            std::string out;
            std::string read;
            kvn::CutSaveReport report;
            const kvn::FileReadResult result = kvn::readRegularFile(at.c_str(), 1 << 20, read, 0, &report);
            if (row.copyKept) {
                if (result != kvn::FileReadResult::Ok || read != filled('o', 48)
                    || report.outcome != kvn::CutSaveReport::Outcome::PutBack)
                    out += "the read: " + report.message() + "; ";
                if (!kvn::replaceFileContent(at.c_str(), filled('m', 8)) || hostilefs::contentOf(at) != filled('m', 8))
                    out += "not saved; ";
                return out;
            }
            if (result != kvn::FileReadResult::CutSaveKept || !report.missing
                || report.reason.find("its mark names a copy '" + from + "' that is not there") == std::string::npos)
                out += "the read: " + report.message() + "; ";
            kvn::StoreFailure failure;
            if (kvn::replaceFileContent(at.c_str(), filled('m', 8), &failure)
                || failure.fault != kvn::StoreFault::CutSaveKept)
                out += "the save was not refused: " + kvn::storeFailureCause(failure) + "; ";
            if (hostilefs::contentOf(at) != cut)
                out += "the cut file changed; ";
            return out;
        });
        EXPECT_EQ(wrong, "");
    }
}

// A cut save whose file cannot be read against its copy is not judged:
// the read says so and takes nothing, a save is refused and keeps the mark and the copy, and
// once the file reads again the next read puts the old content back.
TEST(SaveJournal, AFileThatCannotBeJudgedBlocksTheSaveAndIsSaid)
{
    Folder top;
    const std::string wrong = inChild(false, {}, [&] {
        const std::string file = top.path + "/a.xml";
        if (!hostilefs::writeWhole(file, filled('o', 48)) || ::link(file.c_str(), (top.path + "/b.xml").c_str()) != 0)
            return std::string("no linked file");
        if (!killedMidWriteInPlace(file, filled('n', 96)))
            return std::string("the save was not killed; ");
        const std::string cut = hostilefs::contentOf(file);
        const std::vector<std::string> left = entriesOf(top.path);
        std::string out;
        std::string read;
        kvn::CutSaveReport report;
        preadFails = file;
        if (kvn::readRegularFile(file.c_str(), 1 << 20, read, 0, &report) != kvn::FileReadResult::CutSaveKept
            || report.reason.find("' could not be read") == std::string::npos)
            out += "the read: " + report.message() + "; ";
        kvn::StoreFailure failure;
        if (kvn::replaceFileContent(file.c_str(), filled('m', 8), &failure)
            || failure.fault != kvn::StoreFault::CutSaveKept)
            out += "the save was not refused: " + kvn::storeFailureCause(failure) + "; ";
        preadFails.clear();
        if (hostilefs::contentOf(file) != cut || entriesOf(top.path) != left)
            out += "the file or its copy changed; ";
        if (kvn::readRegularFile(file.c_str(), 1 << 20, read, 0, &report) != kvn::FileReadResult::Ok
            || report.outcome != kvn::CutSaveReport::Outcome::PutBack || read != filled('o', 48))
            out += "the later read: " + report.message() + "; ";
        return out;
    });
    EXPECT_EQ(wrong, "");
}

namespace {

// The file marked with mark, its first block written over with cut (a save
// cut there), then read: what went wrong, or empty where the old content
// was put back and only the file is left in its folder.
std::string cutMarkedAndRead(const std::string& file, const std::string& mark, const std::string& cut,
                             const std::string& old)
{
    if (::setxattr(file.c_str(), kvn::journal::kMarkName, mark.data(), mark.size(), 0) != 0)
        return "no mark";
    const int fd = ::open(file.c_str(), O_WRONLY);
    if (fd < 0 || ::pwrite(fd, cut.data(), cut.size(), 0) != ssize_t(cut.size()))
        return "no cut";
    ::close(fd);
    std::string read;
    kvn::CutSaveReport report;
    std::string out;
    if (kvn::readRegularFile(file.c_str(), 1 << 20, read, 0, &report) != kvn::FileReadResult::Ok || read != old
        || report.outcome != kvn::CutSaveReport::Outcome::PutBack)
        out += "the read: " + report.message() + "; ";
    if (entriesOf(kvn::paths::folderOf(file)) != std::vector<std::string>{kvn::paths::nameOf(file)})
        out += "the copy stays; ";
    return out;
}

} // namespace

// A save in place of new content past 4 GiB, cut: its copy's header, which
// lists a digest for every block of the new content, is read whole, and the
// next read puts the old content back.
TEST(SaveJournal, ACutOfMoreThan4GiBIsPutBack)
{
    using kvn::journal::kBlock;
    Folder top;
    const std::string wrong = inChild(false, {}, [&] {
        const std::string file = top.path + "/large.dat";
        const std::string old = filled('o', 8);
        if (!hostilefs::writeWhole(file, old))
            return std::string("no file");
        struct stat st;
        ::stat(file.c_str(), &st);
        // The new content: a first block of its own, zeros to 4 GiB and a block past it.
        const std::string first(kBlock, 'n');
        kvn::journal::CopyHeader h;
        h.token = std::string(32, 'e');
        h.device = st.st_dev;
        h.inode = st.st_ino;
        h.size = old.size();
        h.newSize = (4ull << 30) + kBlock;
        h.apart = false;
        h.digests.assign(std::size_t(h.newSize / kBlock), kvn::journal::blockDigest(std::string(kBlock, '\0').data(), kBlock));
        h.digests[0] = kvn::journal::blockDigest(first.data(), first.size());
        h.path = file;
        const std::string copy = file + ".kvn-old";
        if (!hostilefs::writeWhole(copy, kvn::journal::headerLine(h) + old) || ::chmod(copy.c_str(), 0600) != 0)
            return std::string("no copy");
        // The cut: its first block written, the rest still old.
        return cutMarkedAndRead(file, "3 " + h.token + " " + copy, first, old);
    });
    EXPECT_EQ(wrong, "");
}

// The copy of a sparse file's old content keeps its holes, and a cut save
// of it put back leaves the file's holes holes.
TEST(SaveJournal, ASparseFileKeepsItsHolesThroughACopyAndAPutBack)
{
    Folder top;
    const std::string wrong = inChild(false, {}, [&] {
        const std::string file = top.path + "/sparse.dat";
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0644);
        const std::string data = filled('d', 4);
        if (fd < 0 || ::ftruncate(fd, 16 << 20) != 0 || ::pwrite(fd, data.data(), data.size(), 0) != ssize_t(data.size())
            || ::pwrite(fd, data.data(), data.size(), 8 << 20) != ssize_t(data.size()))
            return std::string("no sparse file");
        ::close(fd);
        if (::link(file.c_str(), (top.path + "/second").c_str()) != 0)
            return std::string("no second name");
        const std::string old = hostilefs::contentOf(file);
        if (!killedMidWriteInPlace(file, filled('n', 96)))
            return std::string("the save was not killed; ");
        std::string out;
        struct stat cs;
        if (::stat((file + ".kvn-old").c_str(), &cs) != 0)
            return out + "no copy beside the file; ";
        if (cs.st_blocks * 512 > (1 << 20))
            out += "the copy takes " + std::to_string(cs.st_blocks / 2) + " KiB on disk; ";
        std::string read;
        kvn::CutSaveReport report;
        if (kvn::readRegularFile(file.c_str(), 32 << 20, read, 0, &report) != kvn::FileReadResult::Ok || read != old
            || report.outcome != kvn::CutSaveReport::Outcome::PutBack)
            out += "the read: " + report.message() + "; ";
        struct stat st;
        if (::stat(file.c_str(), &st) != 0 || st.st_blocks * 512 > (1 << 20))
            out += "the file put back takes " + std::to_string(st.st_blocks / 2) + " KiB on disk; ";
        return out;
    });
    EXPECT_EQ(wrong, "");
}

// A copy is trusted as far as writing the file goes: made by a user whom an
// ACL entry lets write the file, it is put back by the owner's read; made by
// one whom an entry lets only read it, it is not, and the read says so.
TEST(SaveJournal, ACopyIsTrustedAsFarAsItsMakerMayWriteTheFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "two users are made as root";
    for (const bool writes : {true, false}) {
        SCOPED_TRACE(writes ? "may write" : "may only read");
        Folder top;
        const std::string file = top.path + "/shared.dat";
        ASSERT_EQ(0, ::chmod(top.path.c_str(), 01777));
        ASSERT_TRUE(hostilefs::writeWhole(file, filled('o', 48)));
        ASSERT_EQ(0, ::link(file.c_str(), (top.path + "/second").c_str()));
        acl_t acl = ::acl_from_text(("u::rw-,u:" + std::to_string(kOther) + ":rw-,g::r--,m::rw-,o::r--").c_str());
        ASSERT_TRUE(acl && ::acl_set_file(file.c_str(), ACL_TYPE_ACCESS, acl) == 0);
        ::acl_free(acl);
        // nobody saves root's file through the ACL, and is killed.
        const std::string saved = inChild(true, {}, [&] {
            return killedMidWriteInPlace(file, filled('n', 96)) ? std::string() : std::string("not killed");
        });
        ASSERT_EQ(saved, "");
        const std::string cut = hostilefs::contentOf(file);
        ASSERT_NE(cut, filled('o', 48));
        if (!writes) {
            acl = ::acl_from_text(("u::rw-,u:" + std::to_string(kOther) + ":r--,g::r--,m::r--,o::r--").c_str());
            ASSERT_TRUE(acl && ::acl_set_file(file.c_str(), ACL_TYPE_ACCESS, acl) == 0);
            ::acl_free(acl);
        }
        std::string read;
        kvn::CutSaveReport report;
        ASSERT_EQ(kvn::FileReadResult::Ok, kvn::readRegularFile(file.c_str(), 1 << 20, read, 0, &report));
        if (writes) {
            EXPECT_EQ(filled('o', 48), read);
            EXPECT_EQ(kvn::CutSaveReport::Outcome::PutBack, report.outcome) << report.message();
        } else {
            EXPECT_EQ(cut, read);
            EXPECT_NE(report.message().find("claims to be a copy of it; it is not trusted"), std::string::npos)
                << report.message();
        }
    }
}

// A save cut under the form before fixed names (its copy "<name>.old<pid>-<n>"
// with a header of version 2, its mark naming the copy's whole path) is
// still put back.
TEST(SaveJournal, ACutOfTheFormBeforeIsPutBack)
{
    using kvn::journal::kBlock;
    Folder top;
    const std::string wrong = inChild(false, {}, [&] {
        const std::string file = top.path + "/kept.ini";
        const std::string old = filled('o', 8), fresh = filled('n', 8);
        if (!hostilefs::writeWhole(file, old))
            return std::string("no file");
        struct stat st;
        ::stat(file.c_str(), &st);
        const auto digests = kvn::journal::blockDigests(fresh.data(), fresh.size());
        std::string header = "kvn-old-content 2 token=" + std::string(32, 'd') + " dev=" + std::to_string(st.st_dev)
                           + " ino=" + std::to_string(st.st_ino) + " size=" + std::to_string(old.size())
                           + " new=" + std::to_string(fresh.size()) + " digests=";
        for (const std::uint64_t d : digests) {
            char hex[17];
            std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(d));
            header += hex;
        }
        header += " path=" + file + "\n";
        const std::string copy = file + ".old4242-0";
        if (!hostilefs::writeWhole(copy, header + old) || ::chmod(copy.c_str(), 0600) != 0)
            return std::string("no copy");
        return cutMarkedAndRead(file, "2 " + std::string(32, 'd') + " " + copy, fresh.substr(0, kBlock), old);
    });
    EXPECT_EQ(wrong, "");
}

// ------------------------------------------------------------ where a copy lies, and whose it is

namespace {

constexpr uid_t kOwner = 65533;

// Runs body in a child process as uid (with groups), with a state folder
// of its own; where mountAt is named, first a small file system of its own
// there (as root, before the user is taken). What it found wrong comes back.
std::string asUser(uid_t uid, const std::vector<gid_t>& groups, const std::function<std::string()>& body,
                   const std::string& mountAt = std::string())
{
    const hostilefs::ChildAnswer answer = hostilefs::inChildProcess([&] {
        if (!mountAt.empty()) {
            const std::string cannot = smallDisk(mountAt, "size=8m,mode=0777");
            if (!cannot.empty())
                return cannot;
        }
        if (uid != 0 && (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0))
            return std::string("the user could not be taken");
        const hostilefs::OwnStateFolder state;
        return body();
    });
    return answer.ended ? answer.text : answer.text + "the child process did not end by itself; ";
}

// The read of file: what went wrong against the content and the outcome expected.
std::string readAs(const std::string& file, const std::string& content, kvn::CutSaveReport::Outcome outcome,
                   kvn::CutSaveReport* said = nullptr)
{
    std::string read;
    kvn::CutSaveReport report;
    const kvn::FileReadResult result = kvn::readRegularFile(file.c_str(), 1 << 20, read, 0, &report);
    if (said)
        *said = report;
    const bool refused = outcome == kvn::CutSaveReport::Outcome::Kept;
    if (result != (refused ? kvn::FileReadResult::CutSaveKept : kvn::FileReadResult::Ok)
        || (!refused && read != content) || report.outcome != outcome)
        return "the read of " + file + ": " + report.message() + "; ";
    return std::string();
}

std::string markOf(const std::string& path)
{
    char value[8192];
    const ssize_t n = ::getxattr(path.c_str(), kvn::journal::kMarkName, value, sizeof value);
    return n < 0 ? std::string() : std::string(value, std::size_t(n));
}

bool run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

} // namespace

// A copy is judged by its own proof, wherever a reader finds it: after the
// file and its copy got new inodes and paths (a folder copied with cp -a or
// moved to another file system, a home copied and the old one gone, the
// file copied alone), the cut is put back, and a copy that is not the
// read file's own is left for its own file, which is put back in turn.
TEST(SaveJournal, ACopyIsPutBackByItsProofWhereverItLies)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a folder the saver may not write needs a user who is not root";
    enum class After { FolderCopied, FolderMovedToOtherFs, HomeCopiedOldGone, FileCopiedAlone };
    struct Row {
        const char* name;
        // The copy in the saver's folder (the file's folder takes no new file).
        bool inStateFolder;
        After after;
    };
    for (const Row& row : {Row{"beside, folder copied", false, After::FolderCopied},
                           Row{"state folder, folder copied", true, After::FolderCopied},
                           Row{"beside, folder moved to another file system", false, After::FolderMovedToOtherFs},
                           Row{"state folder, folder moved to another file system", true, After::FolderMovedToOtherFs},
                           Row{"state folder, home copied and the old one gone", true, After::HomeCopiedOldGone},
                           Row{"beside, the file copied alone", false, After::FileCopiedAlone}}) {
        SCOPED_TRACE(row.name);
        Folder top;
        ASSERT_EQ(0, ::chmod(top.path.c_str(), 0777));
        const std::string other = top.path + "/other-disk";
        ASSERT_EQ(0, ::mkdir(other.c_str(), 0777));
        const std::string wrong = asUser(
            kOther, {},
            [&] {
                const std::string folder = top.path + "/conf", file = folder + "/settings.ini";
                const std::string old = filled('o', 48);
                // A second name: the save goes in place.
                if (::mkdir(folder.c_str(), 0755) != 0 || !hostilefs::writeWhole(file, old)
                    || ::link(file.c_str(), (folder + "/second").c_str()) != 0
                    || (row.inStateFolder && ::chmod(folder.c_str(), 0555) != 0))
                    return std::string("no file");
                if (!killedMidWriteInPlace(file, filled('n', 96)))
                    return std::string("the save was not killed; ");
                const std::string mark = markOf(file);
                const std::string copy = mark.substr(mark.find(' ', 2) + 1);
                if (mark.empty() || (copy.find("/kvn/saves/") != std::string::npos) != row.inStateFolder)
                    return "the mark: " + mark;
                std::string out, readAt, original;
                switch (row.after) {
                case After::FolderCopied:
                    readAt = top.path + "/copied/settings.ini";
                    original = file;
                    if (!run("cp -a '" + folder + "' '" + top.path + "/copied'"))
                        return std::string("not copied");
                    break;
                case After::FolderMovedToOtherFs:
                    readAt = other + "/conf/settings.ini";
                    if (!run("chmod u+w '" + folder + "' && mv '" + folder + "' '" + other + "/'"))
                        return std::string("not moved");
                    break;
                case After::HomeCopiedOldGone: {
                    const std::string state = std::getenv("XDG_STATE_HOME"), home = top.path + "/new-home";
                    readAt = top.path + "/copied/settings.ini";
                    if (!run("cp -a '" + folder + "' '" + top.path + "/copied' && cp -a '" + state + "' '" + home
                             + "' && rm -rf '" + state + "' && chmod u+w '" + folder + "' && rm -rf '" + folder + "'"))
                        return std::string("not copied");
                    ::setenv("XDG_STATE_HOME", home.c_str(), 1);
                    break;
                }
                case After::FileCopiedAlone:
                    readAt = folder + "/copy-of-settings.ini";
                    original = file;
                    if (!run("cp -a '" + file + "' '" + readAt + "'"))
                        return std::string("not copied");
                    break;
                }
                struct stat was, now;
                if (::stat(readAt.c_str(), &now) != 0 || markOf(readAt) != mark)
                    return "no mark at " + readAt;
                out += readAs(readAt, old, kvn::CutSaveReport::Outcome::PutBack);
                if (!markOf(readAt).empty())
                    out += "the mark stays; ";
                if (!original.empty()) {
                    // The original's copy is its own: left by the other's read, taken by its own.
                    if (::stat(copy.c_str(), &was) != 0)
                        out += "another file's copy went; ";
                    out += readAs(original, old, kvn::CutSaveReport::Outcome::PutBack);
                    if (::stat(copy.c_str(), &was) == 0)
                        out += "the original's copy stays after its read; ";
                }
                if (kvn::replaceFileContent(readAt.c_str(), filled('m', 8)) && hostilefs::contentOf(readAt) != filled('m', 8))
                    out += "the next save did not write; ";
                return out;
            },
            row.after == After::FolderMovedToOtherFs ? other : std::string());
        EXPECT_EQ(wrong, "");
    }
}

// No copy is put back without its proof: a mark naming another file's real
// copy, a copy of the mark's token laid by a user who may not write the
// file, and another file's copy laid under this file's own copy name, all
// leave the file and the copy as they are.
TEST(SaveJournal, NoCopyIsPutBackWithoutItsProof)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "two users are made as root";
    enum class Forge { MarkNamesAnothersCopy, PlantedByAnother, AnothersCopyUnderItsName };
    struct Row {
        const char* name;
        Forge forge;
        // What the read says of it, or empty for nothing.
        const char* said;
    };
    for (const Row& row : {Row{"a mark naming another file's copy", Forge::MarkNamesAnothersCopy, "which holds no copy of this file"},
                           Row{"a copy planted by a user who may not write the file", Forge::PlantedByAnother,
                               "claims to be a copy of it; it is not trusted"},
                           Row{"another file's copy under the file's own name", Forge::AnothersCopyUnderItsName, ""}}) {
        SCOPED_TRACE(row.name);
        Folder top;
        ASSERT_EQ(0, ::chmod(top.path.c_str(), 01777));
        const std::string a = top.path + "/a.ini", b = top.path + "/b.ini";
        ASSERT_TRUE(hostilefs::writeWhole(a, filled('o', 48)));
        ASSERT_TRUE(hostilefs::writeWhole(b, filled('b', 48)));
        ASSERT_EQ(0, ::link(a.c_str(), (top.path + "/a-second").c_str()));
        ASSERT_TRUE(killedMidWriteInPlace(a, filled('n', 96)));
        const std::string copy = a + ".kvn-old", copyBytes = hostilefs::contentOf(copy);
        ASSERT_NE(copyBytes, "");
        const std::string aMark = markOf(a);
        switch (row.forge) {
        case Forge::MarkNamesAnothersCopy:
            ASSERT_EQ(0, ::setxattr(b.c_str(), kvn::journal::kMarkName, aMark.data(), aMark.size(), 0));
            break;
        case Forge::PlantedByAnother: {
            // Root's file b, its mark naming a copy beside it, which nobody lays.
            const std::string mark = "3 " + std::string(32, 'c') + " " + b + ".kvn-old";
            ASSERT_EQ(0, ::setxattr(b.c_str(), kvn::journal::kMarkName, mark.data(), mark.size(), 0));
            const std::string laid = asUser(kOther, {}, [&] {
                kvn::journal::CopyHeader h;
                h.token = std::string(32, 'c');
                struct stat st;
                ::stat(b.c_str(), &st);
                h.device = st.st_dev;
                h.inode = st.st_ino;
                const std::string now = hostilefs::contentOf(b);
                h.size = now.size();
                h.newSize = now.size();
                h.digests = kvn::journal::blockDigests(now.data(), now.size());
                h.path = b;
                return hostilefs::writeWhole(b + ".kvn-old", kvn::journal::headerLine(h) + filled('X', 48))
                         ? std::string()
                         : std::string("not laid");
            });
            ASSERT_EQ(laid, "");
            break;
        }
        case Forge::AnothersCopyUnderItsName:
            ASSERT_EQ(0, ::link(copy.c_str(), (b + ".kvn-old").c_str()));
            break;
        }
        const std::string bBytes = hostilefs::contentOf(b);
        std::string read;
        kvn::CutSaveReport report;
        EXPECT_EQ(kvn::FileReadResult::Ok, kvn::readRegularFile(b.c_str(), 1 << 20, read, 0, &report));
        EXPECT_EQ(bBytes, read);
        EXPECT_EQ(bBytes, hostilefs::contentOf(b));
        EXPECT_NE(report.outcome, kvn::CutSaveReport::Outcome::PutBack) << report.message();
        if (*row.said)
            EXPECT_NE(report.message().find(row.said), std::string::npos) << report.message();
        else
            EXPECT_EQ(report.outcome, kvn::CutSaveReport::Outcome::None) << report.message();
        EXPECT_EQ(copyBytes, hostilefs::contentOf(copy)) << "another file's copy was changed";
        EXPECT_EQ(aMark, markOf(a));
        // The cut file's own read still puts it back.
        EXPECT_EQ("", readAs(a, filled('o', 48), kvn::CutSaveReport::Outcome::PutBack));
    }
}

// A mark whose copy is not there is told from one whose copy is out of
// reach: the place there and empty is a claim the user may drop (taken as
// it is, the mark cleared, only then); a folder not there now, or one the
// reader may not look in, is a refusal naming who can reach it, and the
// file is put back once the copy is in reach.
TEST(SaveJournal, AMissingCopyIsToldFromOneOutOfReach)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "two users are made as root";
    enum class Gone { Deleted, FolderAway, OutOfReach };
    struct Row {
        const char* name;
        Gone gone;
        // Who reads: root may look anywhere, the owner not in the member's folder.
        uid_t reader;
        const char* said;
    };
    for (const Row& row : {Row{"copy deleted", Gone::Deleted, 0, "that is not there; the file may hold a cut save"},
                           Row{"its folder away", Gone::FolderAway, 0, "cannot be found now: its folder is not there"},
                           Row{"in a member's own folder", Gone::OutOfReach, kOwner,
                               "nobody can: a read or a save of the file by nobody puts it back"}}) {
        SCOPED_TRACE(row.name);
        Folder top;
        const std::string file = top.path + "/shared.ini";
        const std::string old = filled('o', 48);
        ASSERT_TRUE(hostilefs::writeWhole(file, old));
        ASSERT_EQ(0, ::chown(file.c_str(), kOwner, kSharedGroup));
        ASSERT_EQ(0, ::chmod(file.c_str(), 0664));
        // nobody, of the group, may write the file but not its folder: the
        // copy goes to nobody's own folder.
        const std::string saver = top.path + "/saver";
        ASSERT_EQ(0, ::mkdir(saver.c_str(), 0700));
        ASSERT_EQ(0, ::chown(saver.c_str(), kOther, kOther));
        std::string copy;
        const std::string cut = asUser(kOther, {kSharedGroup}, [&] {
            ::setenv("XDG_STATE_HOME", saver.c_str(), 1);
            return killedMidWriteInPlace(file, filled('n', 96)) ? std::string() : std::string("not killed");
        });
        ASSERT_EQ(cut, "");
        const std::string mark = markOf(file);
        copy = mark.substr(mark.find(' ', 2) + 1);
        ASSERT_EQ(copy.compare(0, saver.size(), saver), 0) << mark;
        const std::string mixed = hostilefs::contentOf(file);
        switch (row.gone) {
        case Gone::Deleted:
            ASSERT_EQ(0, ::unlink(copy.c_str()));
            break;
        case Gone::FolderAway:
            ASSERT_EQ(0, ::rename(saver.c_str(), (saver + "-away").c_str()));
            break;
        case Gone::OutOfReach:
            break;
        }
        const std::string wrong = asUser(row.reader, {kSharedGroup}, [&] {
            kvn::CutSaveReport report;
            std::string out = readAs(file, mixed, kvn::CutSaveReport::Outcome::Kept, &report);
            if (report.reason.find(row.said) == std::string::npos || report.copy != copy)
                out += "said: " + report.message() + "; ";
            if (report.missing != (row.gone == Gone::Deleted))
                out += "told as missing: " + std::to_string(report.missing) + "; ";
            kvn::StoreFailure failure;
            if (kvn::replaceFileContent(file.c_str(), filled('m', 8), &failure) || failure.fault != kvn::StoreFault::CutSaveKept)
                out += "the save was not refused; ";
            // Taking it as it is clears only a missing copy's mark.
            if (kvn::journal::takeAsItIs(file, report.token.empty() ? mark.substr(2, 32) : report.token) != 0)
                out += "taking it as it is failed; ";
            if (markOf(file).empty() != (row.gone == Gone::Deleted))
                out += "the mark after taking it as it is: " + markOf(file) + "; ";
            if (row.gone == Gone::Deleted)
                out += readAs(file, mixed, kvn::CutSaveReport::Outcome::None);
            if (hostilefs::contentOf(file) != mixed)
                out += "the file changed; ";
            return out;
        });
        EXPECT_EQ(wrong, "");
        if (row.gone == Gone::Deleted)
            continue;
        if (row.gone == Gone::FolderAway) {
            ASSERT_EQ(0, ::rename((saver + "-away").c_str(), saver.c_str()));
        }
        const std::string back = asUser(kOther, {kSharedGroup}, [&] {
            ::setenv("XDG_STATE_HOME", saver.c_str(), 1);
            return readAs(file, old, kvn::CutSaveReport::Outcome::PutBack);
        });
        EXPECT_EQ(back, "");
    }
}

// A copy made with a mark counts only while its file carries that mark: a
// member's cut put back by another user is settled for everyone, and after
// the owner's later save the member's next read says nothing, keeps nothing
// aside and removes the member's copy.
TEST(SaveJournal, ACutPutBackByAnyoneIsSettledForEveryone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "three users are made as root";
    Folder top;
    ASSERT_EQ(0, ::chmod(top.path.c_str(), 01777));
    const std::string file = top.path + "/lab.ini";
    const std::string old = filled('o', 48);
    ASSERT_TRUE(hostilefs::writeWhole(file, old));
    ASSERT_EQ(0, ::link(file.c_str(), (top.path + "/lab-second").c_str()));
    // nobody may write the owner's file by its ACL (as a group member
    // would, without a group of the user table).
    ASSERT_EQ(0, ::chown(file.c_str(), kOwner, kOwner));
    acl_t acl = ::acl_from_text(("u::rw-,u:" + std::to_string(kOther) + ":rw-,g::r--,m::rw-,o::r--").c_str());
    ASSERT_TRUE(acl && ::acl_set_file(file.c_str(), ACL_TYPE_ACCESS, acl) == 0);
    ::acl_free(acl);
    const std::string member = asUser(kOther, {kSharedGroup}, [&] {
        return killedMidWriteInPlace(file, filled('n', 96)) ? std::string() : std::string("not killed");
    });
    ASSERT_EQ(member, "");
    const std::string copy = file + ".kvn-old";
    ASSERT_EQ(0, ::access(copy.c_str(), F_OK));
    // root puts it back, and may not remove the member's copy.
    EXPECT_EQ("", readAs(file, old, kvn::CutSaveReport::Outcome::PutBack));
    EXPECT_EQ(0, ::access(copy.c_str(), F_OK));
    const std::string owner = asUser(kOwner, {kSharedGroup}, [&] {
        return kvn::replaceFileContent(file.c_str(), filled('a', 40)) ? std::string() : std::string("not saved");
    });
    ASSERT_EQ(owner, "");
    const std::string later = asUser(kOther, {kSharedGroup}, [&] {
        std::string out = readAs(file, filled('a', 40), kvn::CutSaveReport::Outcome::None);
        if (::access(copy.c_str(), F_OK) == 0)
            out += "the member's copy stays; ";
        for (const std::string& e : entriesOf(top.path))
            if (e.find(".kvn-") != std::string::npos)
                out += "left: " + e + "; ";
        return out;
    });
    EXPECT_EQ(later, "");
}

// Where the file takes no mark (its room for attributes full) and has a
// name in another folder, its copy lies where a read through that name
// looks: the owner's own folder. A member, who has no such place, is
// refused before anything is written, in words that say what to do.
TEST(SaveJournal, ACopyWithoutAMarkLiesWhereEveryNameFindsIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "two users are made as root";
    for (const bool byOwner : {true, false}) {
        SCOPED_TRACE(byOwner ? "the owner saves" : "a member saves");
        Folder top;
        const std::string first = top.path + "/one", second = top.path + "/two";
        // Folders anyone may write: the copy could lie beside either name.
        for (const std::string& f : {first, second})
            ASSERT_TRUE(::mkdir(f.c_str(), 0777) == 0 && ::chmod(f.c_str(), 0777) == 0);
        const std::string file = first + "/data.ini", other = second + "/data.ini";
        const std::string old = filled('o', 48);
        ASSERT_TRUE(hostilefs::writeWhole(file, old));
        ASSERT_EQ(0, ::link(file.c_str(), other.c_str()));
        int added = 0;
        for (std::size_t size = 1000; size > 0; size /= 2)
            while (::setxattr(file.c_str(), ("user.fill" + std::to_string(added)).c_str(), std::string(size, 'f').data(),
                              size, 0)
                   == 0)
                ++added;
        ASSERT_EQ(ENOSPC, errno);
        ASSERT_EQ(0, ::chown(file.c_str(), byOwner ? kOther : kOwner, kSharedGroup));
        ASSERT_EQ(0, ::chmod(file.c_str(), 0664));
        const std::string wrong = asUser(kOther, {kSharedGroup}, [&] {
            std::string out;
            if (!byOwner) {
                kvn::StoreFailure failure;
                if (kvn::replaceFileContent(file.c_str(), filled('m', 8), &failure)
                    || failure.fault != kvn::StoreFault::OldContentNotKept
                    || kvn::storeFailureCause(failure).find("it has a name in another folder") == std::string::npos)
                    out += "not refused for want of a place: " + kvn::storeFailureCause(failure) + "; ";
                if (hostilefs::contentOf(file) != old || entriesOf(first) != std::vector<std::string>{"data.ini"})
                    out += "written, or a copy left; ";
                return out;
            }
            if (!killedMidWriteInPlace(file, filled('n', 96)))
                return std::string("not killed");
            if (!markOf(file).empty() || entriesOf(first) != std::vector<std::string>{"data.ini"})
                out += "a mark, or a copy beside the first name; ";
            return out + readAs(other, old, kvn::CutSaveReport::Outcome::PutBack);
        });
        EXPECT_EQ(wrong, "");
    }
}

// The words and what is left: a name of up to 255 bytes saves (its
// temporary name fits); kept files of one file stay bounded, each named
// with how to take its content.
TEST(SaveJournal, LongNamesSaveAndKeptFilesStayBounded)
{
    Folder top;
    const std::string wrong = inChild(false, {}, [&] {
        std::string out;
        const std::string longName = top.path + "/" + std::string(250, 'l');
        if (!kvn::replaceFileContent(longName.c_str(), filled('a', 4)) || !kvn::replaceFileContent(longName.c_str(), filled('b', 4))
            || hostilefs::contentOf(longName) != filled('b', 4))
            out += "a name of 250 bytes was not saved; ";
        const std::string file = top.path + "/kept.ini";
        if (!hostilefs::writeWhole(file, filled('o', 48)) || ::link(file.c_str(), (top.path + "/second").c_str()) != 0)
            return out + "no file";
        for (int round = 0; round < 5; ++round) {
            if (!killedMidWriteInPlace(file, filled('n', 96)))
                return out + "not killed";
            // Another tool writes the file over the cut.
            const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC);
            const std::string tool = filled(char('p' + round), 8);
            if (fd < 0 || ::write(fd, tool.data(), tool.size()) != ssize_t(tool.size()))
                return out + "not written";
            ::close(fd);
            kvn::CutSaveReport report;
            out += readAs(file, tool, kvn::CutSaveReport::Outcome::Noted, &report);
            if (report.reason.find("after its first line (tail -n +2 '") == std::string::npos)
                out += "said: " + report.message() + "; ";
            if (!hostilefs::writeWhole(file, filled('o', 48)))
                return out + "not written";
        }
        int kept = 0;
        for (const std::string& e : entriesOf(top.path))
            kept += e.find(".kvn-kept-") != std::string::npos;
        if (kept != 3)
            out += std::to_string(kept) + " kept files; ";
        return out;
    });
    EXPECT_EQ(wrong, "");
}

// The copies a save of the previous version left in the user's folder
// ("<dev>-<ino>.old<pid>-<n>", a header without the marked field), with the
// file's mark and without (a file system that keeps none), are put back
// by the first read of a process: the sweep finds them for the settling.
// (A process of its own: the sweep is once a process, at its first read.)
TEST(SaveJournal, ACopyOfThePreviousVersionInTheUserFolderIsPutBack)
{
    if (!std::getenv("KVN_FILESTORE_FRESH")) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("KVN_FILESTORE_FRESH", "1", 1);
            ::execl("/proc/self/exe", "kvn_filestore_tests",
                    "--gtest_filter=SaveJournal.ACopyOfThePreviousVersionInTheUserFolderIsPutBack", nullptr);
            ::_exit(127);
        }
        int status = 0;
        ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the fresh process failed";
        return;
    }
    Folder top;
    const std::string state = top.path + "/state";
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    std::string why;
    const std::string folder = kvn::paths::makeUserCopyFolderAt(state + "/kvn/saves", &why);
    ASSERT_NE(folder, "") << why;
    for (const bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "with its mark" : "without a mark");
        const std::string file = top.path + (marked ? "/marked.ini" : "/plain.ini");
        const std::string old = filled('o', 8), fresh = filled('n', 8);
        ASSERT_TRUE(hostilefs::writeWhole(file, old));
        struct stat st;
        ASSERT_EQ(0, ::stat(file.c_str(), &st));
        kvn::journal::CopyHeader h;
        h.token = std::string(32, marked ? 'a' : 'b');
        h.device = st.st_dev;
        h.inode = st.st_ino;
        h.size = old.size();
        h.newSize = fresh.size();
        h.apart = false;
        h.digests = kvn::journal::blockDigests(fresh.data(), fresh.size());
        h.path = file;
        std::string header = kvn::journal::headerLine(h);
        header.erase(header.find(" marked=0"), 9);
        const std::string copy = folder + "/" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + ".old4242-"
                               + (marked ? "1" : "0");
        ASSERT_TRUE(hostilefs::writeWhole(copy, header + old));
        ASSERT_EQ(0, ::chmod(copy.c_str(), 0600));
        if (marked) {
            const std::string mark = "3 " + h.token + " " + copy;
            ASSERT_EQ(0, ::setxattr(file.c_str(), kvn::journal::kMarkName, mark.data(), mark.size(), 0));
        }
        // The cut: its first block new.
        const int fd = ::open(file.c_str(), O_WRONLY);
        ASSERT_EQ(ssize_t(kvn::journal::kBlock), ::pwrite(fd, fresh.data(), kvn::journal::kBlock, 0));
        ::close(fd);
    }
    for (const char* name : {"/plain.ini", "/marked.ini"}) {
        EXPECT_EQ("", readAs(top.path + name, filled('o', 8), kvn::CutSaveReport::Outcome::PutBack));
    }
    EXPECT_EQ(entriesOf(folder), std::vector<std::string>{});
}

// A read that put the old content back and cleared the mark, killed before
// it removed the copy: the next read says the put back, which its reader
// never said, and removes the copy.
TEST(SaveJournal, APutBackWhoseCopyWasLeftIsSaidByTheNextRead)
{
    Folder top;
    const std::string wrong = inChild(false, {}, [&] {
        const std::string file = top.path + "/a.ini";
        const std::string old = filled('o', 48);
        if (!hostilefs::writeWhole(file, old) || ::link(file.c_str(), (top.path + "/b.ini").c_str()) != 0)
            return std::string("no file");
        if (!killedMidWriteInPlace(file, filled('n', 96)))
            return std::string("not killed");
        const std::string copy = file + ".kvn-old";
        const int c = ::open(copy.c_str(), O_RDWR);
        kvn::journal::CopyHeader h;
        if (c < 0 || !kvn::journal::readHeader(c, &h) || h.undoAt == 0 || ::pwrite(c, "1", 1, off_t(h.undoAt)) != 1)
            return std::string("no copy");
        ::close(c);
        // What the killed reader did: the old content back, the mark gone.
        const int fd = ::open(file.c_str(), O_RDWR);
        if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, old.data(), old.size(), 0) != ssize_t(old.size())
            || ::fremovexattr(fd, kvn::journal::kMarkName) != 0)
            return std::string("not put back");
        ::close(fd);
        std::string out = readAs(file, old, kvn::CutSaveReport::Outcome::PutBack);
        if (::access(copy.c_str(), F_OK) == 0)
            out += "the copy stays; ";
        return out + readAs(file, old, kvn::CutSaveReport::Outcome::None);
    });
    EXPECT_EQ(wrong, "");
}
