#include "kvn_common/filestore.h"

#include "kvn_common/doorhooks.h"
#include "kvn_common/filepaths.h"
#include "kvn_common/savejournal.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <sys/acl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvn {

namespace {

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAllAt(int fd, const char* data, std::size_t size, off_t at)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, at + off_t(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

using paths::folderOf;
using paths::folderTakesNewFile;
using paths::nameOf;
using paths::resolveLinks;

bool isRoot() { return ::geteuid() == 0; }

bool fail(StoreFailure& failure, StoreFault fault, int error)
{
    failure.fault = fault;
    failure.error = error;
    return false;
}

bool isMemberOf(gid_t group)
{
    if (group == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

// Why the user may not write into the existing file at target, or None.
// Root passes every check, so it is held to the file's mark alone.
StoreFault writeRefusal(const std::string& target, const struct stat& old, int* error)
{
    *error = EACCES;
    if (isRoot())
        return (old.st_mode & 0222) != 0 ? StoreFault::None : StoreFault::ReadOnlyFile;
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0)
        return StoreFault::None;
    if (errno != EACCES && errno != EPERM) {
        *error = errno;
        return StoreFault::System;
    }
    return old.st_uid == ::geteuid() ? StoreFault::ReadOnlyFile : StoreFault::OthersFile;
}

// Whether a new file renamed over the old one keeps what the old one
// carries: its other names (hard links) would keep the old content, a
// folder that takes no new file takes no rename, and only root gives a new
// file another owner or a group it is not in. The ACL and the attributes
// are carried over when the new file is made (or the save goes in place).
bool renameKeepsTheFile(const std::string& target, const struct stat& old)
{
    int error = 0;
    if (old.st_nlink > 1 || !folderTakesNewFile(folderOf(target), &error))
        return false;
    return isRoot() || (old.st_uid == ::geteuid() && isMemberOf(old.st_gid));
}

// Gives the new file the old one's owner and group: false when that cannot be done.
bool keepOwnership(int fd, const struct stat& old)
{
    struct stat now;
    if (::fstat(fd, &now) != 0)
        return false;
    if (now.st_uid == old.st_uid && now.st_gid == old.st_gid)
        return true;
    const uid_t owner = now.st_uid != old.st_uid ? old.st_uid : uid_t(-1);
    const gid_t group = now.st_gid != old.st_gid ? old.st_gid : gid_t(-1);
    return ::fchown(fd, owner, group) == 0;
}

// Whether the attribute name goes with the content to a new file: not the
// mark of a save in place (a cut save of the old file is not the new
// file's), nor what the system's list (/etc/xattr.conf) keeps back.
int copiedAttribute(const char* name, struct error_context* context)
{
    return std::strcmp(name, journal::kMarkName) != 0 && ::attr_copy_check_permissions(name, context) != 0 ? 1 : 0;
}

// Carries the old file's access ACL and extended attributes to the new
// one; false when something could not be carried.
bool copyAclAndAttributes(const std::string& target, int from, const std::string& temp, int to)
{
    if (acl_t acl = ::acl_get_fd(from)) {
        const int set = ::acl_set_fd(to, acl);
        const int error = errno;
        ::acl_free(acl);
        // A file system without ACLs has nothing more than the mode to carry.
        if (set != 0 && !((error == ENOTSUP || error == ENOSYS) && ::acl_extended_fd(from) != 1))
            return false;
    } else if (errno != ENOTSUP && errno != ENOSYS) {
        return false;
    }
    // Every attribute but the ACLs (above) and those copiedAttribute keeps back.
    if (::attr_copy_fd(target.c_str(), from, temp.c_str(), to, copiedAttribute, nullptr) != 0)
        return errno == ENOTSUP || errno == ENOSYS;
    return true;
}

// A write by a process without the right to keep them clears these bits.
bool hasBitsAWriteClears(mode_t mode)
{
    return (mode & S_ISUID) != 0 || ((mode & S_ISGID) != 0 && (mode & S_IXGRP) != 0);
}

// What a refused reservation got is given back: ext4 keeps the blocks past
// the end of the file otherwise, and the next save on that disk fails too.
// The cut to its own size changes neither content nor, where the saver
// may set them, mode and times.
void giveBackReservation(int fd, const struct stat& st)
{
    if (::ftruncate(fd, st.st_size) != 0)
        return;
    journal::keepMode(fd, st.st_mode);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::futimens(fd, times);
}

// A cut save of the file (open at fd, locked for writing) is settled before
// a save writes it: its old content put back where the file is that save's
// cut; where that cannot be done or judged now, writing over the file would
// lose that content. What the settling said stays in failure.said.
bool settleFirst(int fd, const std::string& target, const struct stat& st, int openError, StoreFailure& failure)
{
    CutSaveReport settled;
    journal::settleLocked(fd, target, st, target, openError, &settled);
    failure.said = settled.message();
    if (settled.outcome != CutSaveReport::Outcome::Kept)
        return true;
    failure.detail = settled.reason;
    failure.copy = settled.copy;
    return fail(failure, StoreFault::CutSaveKept, EAGAIN);
}

// Writes the content into the file itself, where a new file would lose what
// the old one carries, as a transaction: the whole content made first;
// the file locked against other saves and reads; a cut save of it settled
// first; a whole, synced copy of its old content made, with the digests of
// the new content, and the file marked (see savejournal.h); the room for
// the new content reserved (a full disk changes nothing); the content
// written in halves of whole blocks and synced; the mode set after the
// last write (set-id bits); the mark and the copy removed. A failed write
// puts the old content back from the copy; a kill leaves the mark and the
// copy, and the next read or save puts the old content back where the file
// is still what the cut left.
bool writeInPlace(const std::string& target, const struct stat& old, const ContentWriter& writeContent,
                         StoreFailure& failure)
{
    std::string content;
    int error = 0;
    bool made = false;
    try {
        made = writeContent([&content](const char* data, std::size_t size) {
            content.append(data, size);
            return true;
        });
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    if (!made)
        return fail(failure, error != 0 ? StoreFault::System : StoreFault::Content, error);
    if (!isRoot() && old.st_uid != ::geteuid() && hasBitsAWriteClears(old.st_mode))
        return fail(failure, StoreFault::SetIdBits, EPERM);

    // Without reading it, its old content cannot be kept.
    const int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return fail(failure, errno == EACCES ? StoreFault::Unreadable : StoreFault::System, errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_ino != old.st_ino || st.st_dev != old.st_dev)
        return fail(failure, StoreFault::System, EAGAIN);
    error = journal::lock(fd, F_WRLCK);
    if (error != 0)
        return fail(failure, error == EAGAIN ? StoreFault::Busy : StoreFault::System, error);
    failure.writing = true;
    // A cut save of the file is settled first: its old content put back
    // where the file is that save's cut; where that cannot be done, writing
    // over the file would lose that content.
    if (!settleFirst(fd, target, st, 0, failure))
        return false;
    if (::fstat(fd, &st) != 0)
        return fail(failure, StoreFault::System, errno);

    journal::OldContentCopy copy;
    error = copy.make(target, fd, st, content, &failure.detail);
    if (error != 0)
        return fail(failure, StoreFault::OldContentNotKept, error);
    error = injectedFault("copied", target);
    if (error == 0 && !content.empty() && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(content.size())) != 0
        && errno != EOPNOTSUPP && errno != ENOSYS) {
        error = errno;
        giveBackReservation(fd, st);
    }
    if (error == 0)
        error = injectedFault("reserve", target);
    if (error != 0) {
        copy.remove(fd);
        return fail(failure, StoreFault::System, error);
    }

    // In two halves of whole blocks, so that a fault can cut the write in
    // its middle, where a kill would leave whole blocks.
    const std::size_t half = std::size_t(journal::blockHalf(content.size()));
    if (!writeAllAt(fd, content.data(), half, 0))
        error = errno;
    if (error == 0)
        error = injectedFault("write", target);
    if (error == 0 && (!writeAllAt(fd, content.data() + half, content.size() - half, off_t(half))
                       || ::ftruncate(fd, off_t(content.size())) != 0))
        error = errno;
    if (error == 0)
        error = injectedFault("sync", target);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (error == 0)
        error = injectedFault("drop", target);
    if (error != 0) {
        // Put back from the copy; where even that fails, the copy stays
        // for the next read.
        if (copy.putBackInto(fd) == 0)
            copy.remove(fd);
        return fail(failure, StoreFault::System, error);
    }
    // The mode after the last write, which cleared the set-id bits; only the
    // owner may set them again (a user who is not was refused above).
    journal::keepMode(fd, old.st_mode);
    copy.remove(fd);
    return true;
}

} // namespace

bool replaceFileContent(const char* path, const ContentWriter& writeContent, StoreFailure* failure)
{
    const DoorCall door;
    StoreFailure local;
    StoreFailure& f = failure ? *failure : local;
    f = StoreFailure();
    const auto failWith = [&f](StoreFault fault, int error) {
        fail(f, fault, error);
        errno = error;
        return false;
    };
    if (!path || !*path)
        return failWith(StoreFault::System, ENOENT);
    std::string target;
    if (!resolveLinks(path, &target))
        return failWith(StoreFault::System, ELOOP);
    f.file = target;
    struct stat old;
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode))
        return failWith(StoreFault::System, S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
    journal::removeStaleTemporaries(folderOf(target), nameOf(target));
    journal::removeOrphanBeside(target);
    if (exists) {
        int error = 0;
        const StoreFault refusal = writeRefusal(target, old, &error);
        if (refusal == StoreFault::OthersFile)
            f.owner = old.st_uid;
        if (refusal != StoreFault::None)
            return failWith(refusal, error);
        if (!renameKeepsTheFile(target, old))
            return writeInPlace(target, old, writeContent, f) || failWith(f.fault, f.error);
    } else {
        int error = 0;
        if (!folderTakesNewFile(folderOf(target), &error)) {
            if (error != EACCES && error != EPERM)
                return failWith(StoreFault::System, error);
            f.folder = folderOf(target);
            return failWith(StoreFault::FolderTakesNoFile, EACCES);
        }
    }

    // Locked while it lives, so that no sweep takes it for a leftover.
    journal::NewFile made = journal::makeLockedFile(folderOf(target), nameOf(target), 0666);
    if (const int fault = made.fd >= 0 ? injectedFault("create", target) : 0) {
        ::close(made.fd);
        ::unlink(made.path.c_str());
        made.fd = -1;
        made.error = fault;
    }
    if (made.fd < 0)
        return failWith(StoreFault::System, made.error);
    const std::string temp = made.path;
    const int fd = made.fd;
    // The old file, locked for writing until the new one stands: a cut save
    // of it is settled first, and no read takes it while it is replaced.
    struct OldFile {
        int fd = -1;
        ~OldFile()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } from;
    if (exists) {
        from.fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        const int openError = from.fd < 0 ? errno : 0;
        if (from.fd < 0)
            from.fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        struct stat st;
        int locked = 0;
        if (from.fd >= 0 && ::fstat(from.fd, &st) == 0 && st.st_dev == old.st_dev && st.st_ino == old.st_ino
            && (locked = journal::lock(from.fd, F_WRLCK)) == 0 && !settleFirst(from.fd, target, st, openError, f)) {
            ::unlink(temp.c_str());
            ::close(fd);
            errno = f.error;
            return false;
        }
        if (locked != 0) {
            ::unlink(temp.c_str());
            ::close(fd);
            return failWith(locked == EAGAIN ? StoreFault::Busy : StoreFault::System, locked);
        }
        const bool kept = from.fd >= 0 && keepOwnership(fd, old) && copyAclAndAttributes(target, from.fd, temp, fd);
        if (!kept) {
            ::unlink(temp.c_str());
            ::close(fd);
            if (from.fd >= 0)
                ::close(from.fd);
            from.fd = -1;
            return writeInPlace(target, old, writeContent, f) || failWith(f.fault, f.error);
        }
    }
    f.writing = true;
    int error = 0;
    bool ok = false;
    try {
        ok = writeContent([fd, &error, &target](const char* data, std::size_t size) {
            const int fault = injectedFault("write", target);
            if (!fault && writeAll(fd, data, size))
                return true;
            error = fault ? fault : errno;
            return false;
        });
        // The mode after the last write: a write clears set-id bits.
        if (ok && exists)
            (void)::fchmod(fd, old.st_mode & 07777);
        const int syncFault = ok ? injectedFault("sync", target) : 0;
        if (ok && (syncFault || ::fsync(fd) != 0)) {
            error = syncFault ? syncFault : errno;
            ok = false;
        }
    } catch (...) {
        ::unlink(temp.c_str());
        ::close(fd);
        throw;
    }
    // Renamed while still open and locked: closed, it could be swept.
    const int renameFault = ok ? injectedFault("rename", target) : 0;
    if (ok && (renameFault || ::rename(temp.c_str(), target.c_str()) != 0)) {
        error = renameFault ? renameFault : errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        ::close(fd);
        return failWith(error != 0 ? StoreFault::System : StoreFault::Content, error);
    }
    ::close(fd);
    // The rename itself reaches the disk with the folder.
    paths::syncFolder(folderOf(target));
    return true;
}

bool replaceFileContent(const char* path, const char* data, std::size_t size, StoreFailure* failure)
{
    return replaceFileContent(
        path, [data, size](const ContentSink& sink) { return sink(data, size); }, failure);
}

bool replaceFileContent(const char* path, const std::string& bytes, StoreFailure* failure)
{
    return replaceFileContent(path, bytes.data(), bytes.size(), failure);
}

std::string userName(uid_t uid)
{
    return paths::userName(uid);
}

std::string storeFailureCause(const StoreFailure& failure)
{
    switch (failure.fault) {
    case StoreFault::None:
        return std::string();
    case StoreFault::Content:
        return "the content could not be made";
    case StoreFault::ReadOnlyFile:
        return "it is read-only";
    case StoreFault::OthersFile: {
        const std::string me = userName(::geteuid());
        return "it belongs to " + userName(failure.owner) + ", not to " + me
             + ", who may not write it; to make it yours: sudo chown " + me + " '" + failure.file + "'";
    }
    case StoreFault::FolderTakesNoFile:
        return "its folder " + failure.folder + " takes no new file (permission denied)";
    case StoreFault::SetIdBits:
        return "a write by anyone but its owner would clear its set-user-ID or set-group-ID bit";
    case StoreFault::OldContentNotKept:
        if (failure.error == ENOSPC || failure.error == EDQUOT)
            return "there is no room to keep its old content while it is written"
                 + (failure.detail.empty() ? std::string() : " (" + failure.detail + ")");
        return "its old content cannot be kept while it is written: "
             + (failure.detail.empty() ? journal::undoFailureReason(failure.error) : failure.detail);
    case StoreFault::CutSaveKept:
        return "a save of it that was cut could not be undone: " + failure.detail;
    case StoreFault::Unreadable:
        return "it cannot be read, so its old content cannot be kept while it is written in place";
    case StoreFault::Busy:
        return "another program holds it (a save or a read that does not end)";
    case StoreFault::System:
        break;
    }
    switch (failure.error) {
    case ENOSPC:
        return "the disk is full";
    case EDQUOT:
        return "the disk quota is exceeded";
    case EROFS:
        return "the file system is read-only";
    default:
        return paths::errorText(failure.error);
    }
}

} // namespace kvn
