// Replacing the content of a file that users keep, as a careful editor does:
// the content changes and nothing else. Header only, so that the libraries
// share it without linking each other; what includes it links the target
// kvn_filestore (libacl and libattr, which carry ACLs and attributes over).
#ifndef KVN_COMMON_FILESTORE_H
#define KVN_COMMON_FILESTORE_H

#include "kvn_common/doorhooks.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <sys/acl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvn {

// Why a save left a file as it was.
enum class StoreFault {
    None,
    // The system refused, for the error given: a full disk, a read-only
    // file system, an input/output error.
    System,
    // The writer refused to make the content.
    Content,
    // The user's own file without write permission (for root: a file
    // without any write permission).
    ReadOnlyFile,
    // Another user's file that this one may not write.
    OthersFile,
    // Nothing is there yet, and the folder takes no new file.
    FolderTakesNoFile,
    // Written in place by a user who is not its owner, the file would lose
    // its set-user-ID or set-group-ID bit, which only the owner may set.
    SetIdBits,
};

struct StoreFailure {
    StoreFault fault = StoreFault::None;
    // The system's error that goes with it (EACCES for the read-only and the
    // other user's file and the folder, EPERM for the set-id bits), 0 for
    // Content.
    int error = 0;
    // The file the path finally names, its links followed.
    std::string file;
    // The file's owner, for OthersFile.
    uid_t owner = uid_t(-1);
    // The folder, for FolderTakesNoFile.
    std::string folder;
    // A file for the new content was open (the temporary file beside the
    // target, or the target itself) when the save failed: the failure came
    // while writing, not from a refusal or a file that could not be begun.
    bool writing = false;
};

// Hands the new content to the file piece by piece; false stops the writer.
using ContentSink = std::function<bool(const char* data, std::size_t size)>;
// Makes the content through the sink; false when a piece was refused or the
// content could not be made.
using ContentWriter = std::function<bool(const ContentSink& sink)>;

namespace filestore_detail {

inline bool writeAll(int fd, const char* data, std::size_t size)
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

inline bool writeAllAt(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

inline bool readAllAt(int fd, std::size_t size, std::string* bytes)
{
    bytes->resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, &(*bytes)[done], size - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The file a path finally names, its symbolic links followed; a dangling
// link names the file it would create. False for a loop.
inline bool resolveLinks(const std::string& path, std::string* target)
{
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *target = current;
            return true;
        }
        char link[4096];
        const ssize_t n = ::readlink(current.c_str(), link, sizeof link);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link)
            return false;
        const std::string next(link, static_cast<std::size_t>(n));
        const std::size_t slash = current.rfind('/');
        if (next[0] == '/' || slash == std::string::npos)
            current = next;
        else
            current = current.substr(0, slash + 1) + next;
    }
    return false;
}

inline std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

inline std::string nameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

inline bool isRoot() { return ::geteuid() == 0; }

inline bool fail(StoreFailure& failure, StoreFault fault, int error)
{
    failure.fault = fault;
    failure.error = error;
    return false;
}

// Files a save makes beside its target: "<name>.tmp<pid>-<n>", the new
// content until it is renamed over the target, and "<name>.old<pid>-<n>",
// the old content while the target is written in place.
inline std::string besideName(const std::string& target, const char* kind, unsigned sequence)
{
    return target + "." + kind + std::to_string(::getpid()) + "-" + std::to_string(sequence);
}

inline unsigned nextSequence()
{
    static std::atomic<unsigned> sequence{0};
    return sequence++;
}

// The process id in the name of a file a save of target made beside it
// ("<name>.<kind><pid>-<n>", digits only), else 0.
inline pid_t besideOwner(const std::string& entry, const std::string& name, const char* kind)
{
    const std::string prefix = name + "." + kind;
    if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0)
        return 0;
    std::size_t i = prefix.size();
    unsigned long long pid = 0;
    const std::size_t pidStart = i;
    while (i < entry.size() && entry[i] >= '0' && entry[i] <= '9' && i - pidStart < 10)
        pid = pid * 10 + static_cast<unsigned>(entry[i++] - '0');
    if (i == pidStart || entry[pidStart] == '0' || i >= entry.size() || entry[i] != '-')
        return 0;
    const std::size_t sequenceStart = ++i;
    while (i < entry.size() && entry[i] >= '0' && entry[i] <= '9')
        ++i;
    if (i == sequenceStart || i != entry.size() || i - sequenceStart > 10 || pid > 0x7FFFFFFFull)
        return 0;
    return static_cast<pid_t>(pid);
}

// Removes the temporary files that saves of target by processes that have
// ended left behind (a save cut by a kill), so that they cannot fill a
// small disk against the next save. Only regular files named by the exact
// pattern of a temporary file of this target, whose process is gone. The
// copies of old content that a cut write in place left are the user's and
// stay.
inline void removeStaleTemporaries(const std::string& target)
{
    const std::string name = nameOf(target);
    const std::string folder = folderOf(target);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const pid_t self = ::getpid();
    while (const struct dirent* entry = ::readdir(dir)) {
        const pid_t owner = besideOwner(entry->d_name, name, "tmp");
        if (owner <= 0 || owner == self)
            continue;
        // A process that lives (or that another user owns) may still write it.
        if (::kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        const std::string path = (folder == "/" ? "" : folder) + "/" + entry->d_name;
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            (void)::unlink(path.c_str());
    }
    ::closedir(dir);
}

inline bool isMemberOf(gid_t group)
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

inline bool folderTakesNewFile(const std::string& folder, int* error)
{
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
        return true;
    *error = errno;
    return false;
}

// Why the user may not write into the existing file at target, or None.
// Root passes every check, so it is held to the file's mark alone.
inline StoreFault writeRefusal(const std::string& target, const struct stat& old, int* error)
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
inline bool renameKeepsTheFile(const std::string& target, const struct stat& old)
{
    int error = 0;
    if (old.st_nlink > 1 || !folderTakesNewFile(folderOf(target), &error))
        return false;
    return isRoot() || (old.st_uid == ::geteuid() && isMemberOf(old.st_gid));
}

// Gives the new file the old one's owner and group: false when that cannot be done.
inline bool keepOwnership(int fd, const struct stat& old)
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

// Carries the old file's access ACL and extended attributes to the new
// one; false when something could not be carried.
inline bool copyAclAndAttributes(const std::string& target, int from, const std::string& temp, int to)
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
    // Every attribute but the ACLs (above) and those the system's list
    // (/etc/xattr.conf) says are not to be copied.
    if (::attr_copy_fd(target.c_str(), from, temp.c_str(), to, nullptr, nullptr) != 0)
        return errno == ENOTSUP || errno == ENOSYS;
    return true;
}

// A write by a process without the right to keep them clears these bits.
inline bool hasBitsAWriteClears(mode_t mode)
{
    return (mode & S_ISUID) != 0 || ((mode & S_ISGID) != 0 && (mode & S_IXGRP) != 0);
}

// A copy of the old content beside target, on disk before the target is
// written into: its name, or empty where the folder takes no copy (no
// permission, no room).
inline std::string copyBeside(const std::string& target, const std::string& old)
{
    std::string name;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        name = besideName(target, "old", nextSequence());
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return std::string();
    }
    if (fd < 0)
        return std::string();
    const int reserved = old.empty() ? 0 : ::fallocate(fd, 0, 0, off_t(old.size()));
    const bool whole = (reserved == 0 || errno == EOPNOTSUPP) && writeAll(fd, old.data(), old.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (whole)
        return name;
    ::unlink(name.c_str());
    return std::string();
}

// Writes the content into the file itself, where a new file would lose what
// the old one carries. The whole content is made first, the room for it is
// reserved (a full disk changes nothing), and the old content is kept (in
// memory, and on disk beside the file where the folder takes a copy) until
// the new one is synced; a failed write puts the old content back.
inline bool writeInPlace(const std::string& target, const struct stat& old, const ContentWriter& writeContent,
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

    bool readable = true;
    int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 && errno == EACCES) {
        readable = false;
        fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    }
    if (fd < 0)
        return fail(failure, StoreFault::System, errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_ino != old.st_ino || st.st_dev != old.st_dev) {
        ::close(fd);
        return fail(failure, StoreFault::System, EAGAIN);
    }
    failure.writing = true;
    std::string previous;
    const bool havePrevious = readable && readAllAt(fd, std::size_t(st.st_size), &previous);
    if (!content.empty() && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(content.size())) != 0
        && errno != EOPNOTSUPP && errno != ENOSYS) {
        error = errno;
        ::close(fd);
        return fail(failure, StoreFault::System, error);
    }
    int folderError = 0;
    const std::string copy =
        havePrevious && folderTakesNewFile(folderOf(target), &folderError) ? copyBeside(target, previous) : std::string();

    error = injectedFault("write", target);
    if (error == 0 && (!writeAllAt(fd, content) || ::ftruncate(fd, off_t(content.size())) != 0))
        error = errno;
    if (error == 0)
        error = injectedFault("sync", target);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (error != 0) {
        const bool restored = havePrevious && writeAllAt(fd, previous)
                           && ::ftruncate(fd, off_t(previous.size())) == 0 && ::fsync(fd) == 0;
        ::close(fd);
        if (restored && !copy.empty())
            ::unlink(copy.c_str());
        return fail(failure, StoreFault::System, error);
    }
    // The mode after the last write, which cleared the set-id bits; only the
    // owner may set them again (a user who is not was refused above).
    if ((st.st_mode & 07777) != (old.st_mode & 07777) && (isRoot() || st.st_uid == ::geteuid())) {
        (void)::fchmod(fd, old.st_mode & 07777);
        (void)::fsync(fd);
    }
    ::close(fd);
    if (!copy.empty())
        ::unlink(copy.c_str());
    return true;
}

} // namespace filestore_detail

// Replaces the content of the file the path names, and nothing else about
// it. A symbolic link stays and its target is written; a new file gets 0666
// under the umask.
//
// The content goes to a temporary file beside the file, which gets the old
// one's owner and group, ACL, extended attributes and (after its last
// write, so that set-id bits stay) mode, is flushed and renamed over it:
// a failure, a kill or an exception of the writer (which passes on) leaves
// the old content. Where a new file cannot keep what the old one carries
// (other hard links, a folder that takes no new file, an owner or group
// that only root could give, an ACL or attribute that cannot be copied)
// the content is written into the file itself, as editors do: made whole
// first, its room reserved so that a full disk changes nothing, the old
// content kept until the new one is synced and put back if the write
// fails. A kill during that write leaves the file cut or mixed, with the
// old content beside it as "<name>.old<pid>-<n>" where the folder takes
// a copy (no save removes that copy).
//
// A file the user may not write is refused (as is, for root, one without
// any write permission), and so is a write in place by a user who is not
// the owner of a file whose set-id bits it would clear. Temporary files
// that saves of the same file by ended processes left are removed first.
// False on failure, with the cause in failure and its system error in
// errno (0 when the writer refused to make the content).
inline bool replaceFileContent(const char* path, const ContentWriter& writeContent, StoreFailure* failure = nullptr)
{
    using namespace filestore_detail;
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
    removeStaleTemporaries(target);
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

    std::string temp;
    int fd = -1;
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = besideName(target, "tmp", nextSequence());
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (const int fault = fd >= 0 ? injectedFault("create", target) : 0) {
            ::close(fd);
            ::unlink(temp.c_str());
            fd = -1;
            errno = fault;
        }
        if (fd < 0 && errno != EEXIST) {
            error = errno;
            break;
        }
    }
    if (fd < 0)
        return failWith(StoreFault::System, error);
    if (exists) {
        const int from = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        const bool kept = from >= 0 && keepOwnership(fd, old) && copyAclAndAttributes(target, from, temp, fd);
        if (from >= 0)
            ::close(from);
        if (!kept) {
            ::close(fd);
            ::unlink(temp.c_str());
            return writeInPlace(target, old, writeContent, f) || failWith(f.fault, f.error);
        }
    }
    f.writing = true;
    error = 0;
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
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    const int renameFault = ok ? injectedFault("rename", target) : 0;
    if (ok && (renameFault || ::rename(temp.c_str(), target.c_str()) != 0)) {
        error = renameFault ? renameFault : errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return failWith(error != 0 ? StoreFault::System : StoreFault::Content, error);
    }
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
    return true;
}

inline bool replaceFileContent(const char* path, const char* data, std::size_t size, StoreFailure* failure = nullptr)
{
    return replaceFileContent(
        path, [data, size](const ContentSink& sink) { return sink(data, size); }, failure);
}

inline bool replaceFileContent(const char* path, const std::string& bytes, StoreFailure* failure = nullptr)
{
    return replaceFileContent(path, bytes.data(), bytes.size(), failure);
}

// The name of a user, or its number.
inline std::string userName(uid_t uid)
{
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return std::to_string(uid);
}

// The cause of a failed save in words, lower case and without a full stop,
// for the libraries' messages ("the disk is full").
inline std::string storeFailureCause(const StoreFailure& failure)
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
    default: {
        std::string text = std::strerror(failure.error);
        if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || text[1] < 'A' || text[1] > 'Z'))
            text[0] = char(text[0] - 'A' + 'a');
        return text;
    }
    }
}

} // namespace kvn

#endif
