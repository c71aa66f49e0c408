// Replacing the content of a file that users keep. Header only, so that the
// libraries share it without linking each other.
#ifndef KVN_COMMON_FILESTORE_H
#define KVN_COMMON_FILESTORE_H

#include "kvn_common/doorhooks.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvn {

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

// Answers false with the cause in errno.
inline bool failWith(int error)
{
    errno = error;
    return false;
}

// The process id in a temporary name made for target ("<name>.tmp<pid>-<n>",
// digits only), else 0.
inline pid_t temporaryOwner(const std::string& entry, const std::string& name)
{
    const std::string prefix = name + ".tmp";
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
// ended left behind (a save cut by a kill). Only regular files named by the
// exact pattern of a temporary file of this target, whose process is gone.
inline void removeStaleTemporaries(const std::string& target)
{
    const std::size_t slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string folder = folderOf(target);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const pid_t self = ::getpid();
    while (const struct dirent* entry = ::readdir(dir)) {
        const pid_t owner = temporaryOwner(entry->d_name, name);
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

// Why the existing file at target is not replaced by a new one, as an errno
// value, or 0. A file with other names (hard links) would keep the old
// content under them: EMLINK. A rename needs only the folder's permission,
// so a file its owner marked read-only would be replaced behind that mark:
// EACCES; root, who passes every check, is held to the mark alone.
inline int replacementRefusal(const std::string& target, const struct stat& old)
{
    if (old.st_nlink > 1)
        return EMLINK;
    if (::geteuid() == 0)
        return (old.st_mode & 0222) != 0 ? 0 : EACCES;
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return errno != 0 ? errno : EACCES;
    return 0;
}

// Gives the new file the old one's group, and its owner where the caller
// may (root). An errno value when the group cannot be kept although it
// holds rights that others lack (a shared file would be taken from the
// group), else 0; a file system without owners (FAT) has nothing to keep.
inline int keepOwnership(int fd, const struct stat& old)
{
    struct stat now;
    if (::fstat(fd, &now) != 0)
        return errno;
    const uid_t owner = ::geteuid() == 0 && now.st_uid != old.st_uid ? old.st_uid : static_cast<uid_t>(-1);
    const gid_t group = now.st_gid != old.st_gid ? old.st_gid : static_cast<gid_t>(-1);
    if (owner == static_cast<uid_t>(-1) && group == static_cast<gid_t>(-1))
        return 0;
    if (::fchown(fd, owner, group) == 0)
        return 0;
    if (group == static_cast<gid_t>(-1))
        return 0;
    if (owner != static_cast<uid_t>(-1) && ::fchown(fd, static_cast<uid_t>(-1), group) == 0)
        return 0;
    const int error = errno;
    const mode_t groupRights = (old.st_mode >> 3) & 07;
    const mode_t otherRights = old.st_mode & 07;
    return (groupRights & ~otherRights) != 0 ? error : 0;
}

} // namespace filestore_detail

// Hands the new content to the file piece by piece; false stops the writer.
using ContentSink = std::function<bool(const char* data, std::size_t size)>;
// Makes the content through the sink; false when a piece was refused or the
// content could not be made.
using ContentWriter = std::function<bool(const ContentSink& sink)>;

// Writes the content to a temporary file beside the file the path names,
// flushes it and renames it over that file, so that a failure (or an
// exception of the writer, which passes on) leaves the old content. A
// symbolic link stays and its target is replaced; an existing file keeps its
// mode and group (and its owner when root saves it), a new one gets 0666
// under the umask. The file itself is never written into: where its folder
// takes no new file (no permission, a read-only file system, a full disk)
// the save fails and the old file stays as it was. What a rename would
// change beyond the content is refused before anything is written: a file
// with several hard links (EMLINK: the other names would keep the old
// content), a file without write permission (EACCES), a shared file whose
// group cannot be kept (EPERM). False on failure, with the system's cause
// in errno (0 when the writer refused to make the content); no temporary
// file is left behind, and a successful save removes those that saves of
// the same file by ended processes left (a save cut by a kill).
inline bool replaceFileContent(const char* path, const ContentWriter& writeContent)
{
    using namespace filestore_detail;
    const DoorCall door;
    if (!path || !*path)
        return failWith(ENOENT);
    std::string target;
    if (!resolveLinks(path, &target))
        return failWith(ELOOP);
    struct stat old;
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode))
        return failWith(S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
    if (exists) {
        const int refusal = replacementRefusal(target, old);
        if (refusal != 0)
            return failWith(refusal);
    }

    static std::atomic<unsigned> sequence{0};
    std::string temp;
    int fd = -1;
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(sequence++);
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
        return failWith(error);
    if (exists) {
        // The mode after the owner: a change of owner clears set-id bits.
        error = keepOwnership(fd, old);
        if (error != 0) {
            ::close(fd);
            ::unlink(temp.c_str());
            return failWith(error);
        }
        (void)::fchmod(fd, old.st_mode & 07777);
    }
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
        return failWith(error);
    }
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
    removeStaleTemporaries(target);
    return true;
}

inline bool replaceFileContent(const char* path, const char* data, std::size_t size)
{
    return replaceFileContent(path, [data, size](const ContentSink& sink) { return sink(data, size); });
}

inline bool replaceFileContent(const char* path, const std::string& bytes)
{
    return replaceFileContent(path, bytes.data(), bytes.size());
}

} // namespace kvn

#endif
