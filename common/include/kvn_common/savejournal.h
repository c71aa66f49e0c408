// The rollback journal of a save written into the file itself: before the
// first byte of the file changes, a whole copy of its old content is on
// disk; while the save lives it holds a lock on the file and on the copy;
// whoever reads the file next and finds a copy whose save has ended (its
// lock is free) knows the save was cut, and puts the old content back
// before it reads. Header only, shared by the program's file door and the
// libraries' loads (kvn::readRegularFile) and saves (kvn::replaceFileContent).
//
// The copy is one header line and then the old bytes:
//   kvn-old-content 1 dev=<device> ino=<inode> size=<bytes> path=<file>
// (the path with "\" as "\\" and a line end as "\n"), so that by hand
//   tail -n +2 '<copy>' > '<file>'
// puts the content back into the same file (its links stay). It is written
// under a temporary name and renamed once whole, so a copy that carries its
// final name is always whole. It lies beside the file as
// "<name>.old<pid>-<n>", or, where the folder takes no new file or has no
// room, or the file has other names (read through any of them, it is found
// by its inode), in the user's own folder
// ${XDG_STATE_HOME:-~/.local/state}/kvn/saves as "<dev>-<ino>.old<pid>-<n>".
//
// Locks are open file description locks (F_OFD_SETLK): they belong to the
// open file, not the process, so a save in another pid namespace or
// another thread is seen as well, and they go with the process however it
// ends. A file system without them is taken as if every lock were free.
#ifndef KVN_COMMON_SAVEJOURNAL_H
#define KVN_COMMON_SAVEJOURNAL_H

#include "kvn_common/doorhooks.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvn {

// What a read found of a save that a kill cut.
struct CutSaveReport {
    enum class Outcome {
        None,
        // The old content was put back; the file read is whole.
        PutBack,
        // It could not be put back: the file was not read.
        Kept,
    };
    Outcome outcome = Outcome::None;
    // The file as the reader named it.
    std::string file;
    // For Kept: the copy that holds the old content, and why it could not
    // be put back (lower case, no full stop).
    std::string copy;
    std::string reason;

    // "The save of '<file>' was cut; its previous content was put back.", or
    // for Kept what to do; empty for None.
    std::string message() const
    {
        if (outcome == Outcome::PutBack)
            return "The save of '" + file + "' was cut; its previous content was put back.";
        if (outcome == Outcome::Kept)
            return "The save of '" + file + "' was cut and its previous content could not be put back (" + reason
                 + "); it is kept in '" + copy + "', and put back with: tail -n +2 '" + copy + "' > '" + file + "'";
        return std::string();
    }
};

namespace journal {

// ------------------------------------------------------------ paths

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

inline std::string inFolder(const std::string& folder, const std::string& name)
{
    return (folder == "/" ? std::string() : folder) + "/" + name;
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

inline unsigned nextSequence()
{
    static std::atomic<unsigned> sequence{0};
    return sequence++;
}

// "<base>.<kind><pid>-<n>": what a save makes beside its file ("tmp" while
// a file is written, "old" for a whole copy of the old content).
inline std::string savedName(const std::string& base, const char* kind)
{
    return base + "." + kind + std::to_string(::getpid()) + "-" + std::to_string(nextSequence());
}

// Whether entry is "<base>.<kind><pid>-<n>", digits only; with base empty,
// for any base.
inline bool isSavedName(const std::string& entry, const std::string& base, const char* kind)
{
    const std::string tag = std::string(".") + kind;
    std::size_t start;
    if (!base.empty()) {
        if (entry.size() <= base.size() + tag.size() || entry.compare(0, base.size(), base) != 0
            || entry.compare(base.size(), tag.size(), tag) != 0)
            return false;
        start = base.size() + tag.size();
    } else {
        const std::size_t at = entry.rfind(tag);
        if (at == std::string::npos || at == 0)
            return false;
        start = at + tag.size();
    }
    std::size_t i = start;
    while (i < entry.size() && entry[i] >= '0' && entry[i] <= '9' && i - start < 10)
        ++i;
    if (i == start || entry[start] == '0' || i >= entry.size() || entry[i] != '-')
        return false;
    const std::size_t sequence = ++i;
    while (i < entry.size() && entry[i] >= '0' && entry[i] <= '9')
        ++i;
    return i > sequence && i == entry.size() && i - sequence <= 10;
}

inline void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

// The user's own folder for copies of old content, made (0700) when asked;
// empty where the user has none.
inline std::string userCopyFolder(bool make)
{
    std::string state;
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg && *xdg == '/') {
        state = xdg;
    } else {
        const char* home = std::getenv("HOME");
        std::string h = home && *home == '/' ? home : std::string();
        if (h.empty()) {
            struct passwd entry;
            struct passwd* found = nullptr;
            char buffer[1024];
            if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
                h = found->pw_dir;
        }
        if (h.empty() || h == "/")
            return std::string();
        state = h + "/.local/state";
    }
    const std::string folder = state + "/kvn/saves";
    if (make) {
        for (std::size_t p = 1; p <= folder.size(); ++p)
            if (p == folder.size() || folder[p] == '/')
                (void)::mkdir(folder.substr(0, p).c_str(), p < state.size() ? 0755 : 0700);
        struct stat st;
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            return std::string();
    }
    return folder;
}

// The start of the names of a file's copies in the user's folder.
inline std::string userCopyBase(dev_t device, ino_t inode)
{
    return std::to_string(static_cast<unsigned long long>(device)) + "-"
         + std::to_string(static_cast<unsigned long long>(inode));
}

// ------------------------------------------------------------ locks

// How long a save or a read waits for a lock that another holds: a live
// save of a large file takes seconds; one that never lets go (a stopped
// process) is told. Tests set it with KVN_LOCK_WAIT_MS.
inline int lockWaitMilliseconds()
{
    static const int wait = [] {
        const char* test = std::getenv("KVN_TEST");
        const char* asked = std::getenv("KVN_LOCK_WAIT_MS");
        const int ms = test && *test && asked ? std::atoi(asked) : 0;
        return ms > 0 ? ms : 20000;
    }();
    return wait;
}

// 0 when the lock (F_RDLCK, F_WRLCK, F_UNLCK) is taken on the whole file
// (or the file system has none), EAGAIN when another holds it, else the error.
inline int tryLock(int fd, short type)
{
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EACCES)
            return EAGAIN;
        // No such locks here (an old kernel, a network file system).
        if (errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS)
            return 0;
        return errno;
    }
}

// tryLock, waiting for a holder to let go for at most the lock wait.
inline int lock(int fd, short type)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(lockWaitMilliseconds());
    int pause = 1;
    for (;;) {
        const int error = tryLock(fd, type);
        if (error != EAGAIN || std::chrono::steady_clock::now() >= until)
            return error;
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        pause = std::min(pause * 2, 20);
    }
}

// ------------------------------------------------------------ copies

constexpr char kMagic[] = "kvn-old-content 1";

inline std::string escapedPath(const std::string& path)
{
    std::string out;
    for (const char c : path) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

inline std::string headerLine(const struct stat& st, const std::string& path)
{
    return std::string(kMagic) + " dev=" + std::to_string(static_cast<unsigned long long>(st.st_dev))
         + " ino=" + std::to_string(static_cast<unsigned long long>(st.st_ino))
         + " size=" + std::to_string(static_cast<unsigned long long>(st.st_size)) + " path=" + escapedPath(path)
         + "\n";
}

struct CopyHeader {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    unsigned long long size = 0;
    std::string path;
    // The header line's bytes, its line end included: where the old content starts.
    std::size_t bytes = 0;
};

// The header of the copy open at fd; false for anything that is not one.
inline bool readHeader(int fd, CopyHeader* header)
{
    char buffer[8192];
    ssize_t n;
    do
        n = ::pread(fd, buffer, sizeof buffer, 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    const std::string text(buffer, static_cast<std::size_t>(n));
    const std::size_t end = text.find('\n');
    const std::string prefix = std::string(kMagic) + " dev=";
    if (end == std::string::npos || text.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::size_t at = prefix.size();
    const auto number = [&](const char* next, unsigned long long* value) {
        const std::size_t start = at;
        *value = 0;
        while (at < end && text[at] >= '0' && text[at] <= '9' && at - start < 20)
            *value = *value * 10 + static_cast<unsigned>(text[at++] - '0');
        const std::size_t length = std::strlen(next);
        if (at == start || text.compare(at, length, next) != 0)
            return false;
        at += length;
        return true;
    };
    if (!number(" ino=", &header->device) || !number(" size=", &header->inode) || !number(" path=", &header->size))
        return false;
    header->path.clear();
    for (; at < end; ++at) {
        if (text[at] != '\\') {
            header->path += text[at];
            continue;
        }
        if (++at >= end)
            return false;
        header->path += text[at] == 'n' ? '\n' : text[at];
    }
    header->bytes = end + 1;
    return true;
}

// Copies size bytes from one file at an offset to another at another, in
// pieces (the kernel's copy where it can); 0 or the error.
inline int copyRange(int from, off_t fromAt, int to, off_t toAt, unsigned long long size)
{
    bool kernelCopy = true;
    std::vector<char> buffer;
    while (size > 0) {
        const std::size_t piece = static_cast<std::size_t>(std::min<unsigned long long>(size, 8u << 20));
        ssize_t n = -1;
        if (kernelCopy) {
            loff_t in = fromAt, out = toAt;
            n = ::copy_file_range(from, &in, to, &out, piece, 0);
            if (n < 0 && errno != EINTR && errno != ENOSPC && errno != EDQUOT && errno != EIO && errno != EFBIG) {
                kernelCopy = false;
                continue;
            }
        } else {
            if (buffer.empty())
                buffer.resize(std::size_t(1) << 20);
            n = ::pread(from, buffer.data(), std::min(piece, buffer.size()), fromAt);
            if (n > 0) {
                std::size_t done = 0;
                while (done < static_cast<std::size_t>(n)) {
                    const ssize_t w = ::pwrite(to, buffer.data() + done, static_cast<std::size_t>(n) - done,
                                               toAt + off_t(done));
                    if (w < 0 && errno == EINTR)
                        continue;
                    if (w <= 0)
                        return w < 0 ? errno : EIO;
                    done += static_cast<std::size_t>(w);
                }
            }
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // A file that ended before its size: not whole.
        if (n == 0)
            return EIO;
        fromAt += n;
        toAt += n;
        size -= static_cast<unsigned long long>(n);
    }
    return 0;
}

// Opens (to read, without following a link or blocking) each entry of
// folder named "<base>.<kind><pid>-<n>" and hands it to visit(path, fd),
// which keeps the descriptor (true) or leaves it to be closed.
template <typename Visit>
void forEachSaved(const std::string& folder, const std::string& base, const char* kind, const Visit& visit)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const struct dirent* entry = ::readdir(dir)) {
        if (!isSavedName(entry->d_name, base, kind))
            continue;
        const std::string path = inFolder(folder, entry->d_name);
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0 && !visit(path, fd))
            ::close(fd);
    }
    ::closedir(dir);
}

// A copy of a file's old content that a save made, open and locked (read)
// by whoever found it.
struct FoundCopy {
    std::string path;
    int fd = -1;
    CopyHeader header;
    struct timespec made = {};
};

inline void closeAll(std::vector<FoundCopy>& copies)
{
    for (FoundCopy& c : copies)
        if (c.fd >= 0)
            ::close(c.fd);
    copies.clear();
}

// The copies in folder of the file st (its device and inode in their
// header) whose saves have ended: each open, with a read lock that no live
// save would let it take. With named, only copies whose header's path
// still names that file (an inode used again by another file is not it).
// base limits the names looked at (a copy's name starts "<base>.old").
inline void findCopiesIn(const std::string& folder, const std::string& base, const struct stat& st, bool named,
                         std::vector<FoundCopy>* found)
{
    forEachSaved(folder, base, "old", [&](const std::string& path, int fd) {
        FoundCopy copy;
        copy.path = path;
        copy.fd = fd;
        struct stat cs;
        struct stat named_;
        const bool mine = ::fstat(copy.fd, &cs) == 0 && S_ISREG(cs.st_mode) && cs.st_nlink > 0
                       && readHeader(copy.fd, &copy.header)
                       && copy.header.device == static_cast<unsigned long long>(st.st_dev)
                       && copy.header.inode == static_cast<unsigned long long>(st.st_ino)
                       && (!named
                           || (::stat(copy.header.path.c_str(), &named_) == 0 && named_.st_dev == st.st_dev
                               && named_.st_ino == st.st_ino))
                       && tryLock(copy.fd, F_RDLCK) == 0;
        if (!mine)
            return false;
        copy.made = cs.st_ctim;
        found->push_back(std::move(copy));
        return true;
    });
}

// The copies of the file at target (links followed), st its stat, whose
// saves have ended: beside it and in the user's folder.
inline std::vector<FoundCopy> findCopies(const std::string& target, const struct stat& st, bool named)
{
    std::vector<FoundCopy> found;
    findCopiesIn(folderOf(target), std::string(), st, named, &found);
    const std::string user = userCopyFolder(false);
    if (!user.empty() && user != folderOf(target))
        findCopiesIn(user, userCopyBase(st.st_dev, st.st_ino), st, named, &found);
    // The oldest first: the content before the first cut save.
    std::sort(found.begin(), found.end(), [](const FoundCopy& a, const FoundCopy& b) {
        return a.made.tv_sec != b.made.tv_sec ? a.made.tv_sec < b.made.tv_sec : a.made.tv_nsec < b.made.tv_nsec;
    });
    return found;
}

// Removes a found copy if its name still names it.
inline void removeCopy(const FoundCopy& copy)
{
    struct stat open_, named;
    if (::fstat(copy.fd, &open_) == 0 && ::lstat(copy.path.c_str(), &named) == 0 && open_.st_dev == named.st_dev
        && open_.st_ino == named.st_ino && ::unlink(copy.path.c_str()) == 0)
        syncFolder(folderOf(copy.path));
}

// Puts a file's mode back after a write that cleared its set-id bits,
// where the writer may (root, the owner).
inline void keepMode(int fd, mode_t mode)
{
    struct stat now;
    if (::fstat(fd, &now) == 0 && (now.st_mode & 07777) != (mode & 07777)
        && (::geteuid() == 0 || now.st_uid == ::geteuid())) {
        (void)::fchmod(fd, mode & 07777);
        (void)::fsync(fd);
    }
}

// Writes the old content a copy holds back into the file open at fd; 0 or
// the error. A copy that is not whole is not used.
inline int putBack(int fd, const FoundCopy& copy)
{
    struct stat cs, before;
    if (::fstat(copy.fd, &cs) != 0 || ::fstat(fd, &before) != 0)
        return errno;
    if (static_cast<unsigned long long>(cs.st_size) != copy.header.bytes + copy.header.size)
        return EBADMSG;
    int error = copyRange(copy.fd, off_t(copy.header.bytes), fd, 0, copy.header.size / 2);
    if (error == 0) {
        const int fault = injectedFault("undo", copy.header.path);
        error = fault ? fault : copyRange(copy.fd, off_t(copy.header.bytes + copy.header.size / 2), fd,
                                          off_t(copy.header.size / 2), copy.header.size - copy.header.size / 2);
    }
    // Cut to the old size, which gives back what a reservation kept past it.
    if (error == 0 && ::ftruncate(fd, off_t(copy.header.size)) != 0)
        error = errno;
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (error == 0)
        keepMode(fd, before.st_mode);
    return error;
}

// Undoes the cut saves of the file at target (st its stat), open at fd
// with a write lock: the oldest copy's content put back, every copy
// removed. 0, or the error with the copy that could not be put back.
inline int undoLocked(int fd, const std::string& target, const struct stat& st, std::string* copy)
{
    std::vector<FoundCopy> copies = findCopies(target, st, true);
    if (copies.empty())
        return 0;
    const int error = putBack(fd, copies.front());
    if (error == 0) {
        for (const FoundCopy& c : copies)
            removeCopy(c);
    } else {
        *copy = copies.front().path;
    }
    closeAll(copies);
    return error == 0 ? -1 : error;
}

inline std::string undoFailureReason(int error)
{
    if (error == EAGAIN)
        return "another program holds the file";
    if (error == EBADMSG)
        return "the copy is not whole";
    if (error == EACCES || error == EPERM)
        return "the file may not be written";
    std::string text = std::strerror(error);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || text[1] < 'A' || text[1] > 'Z'))
        text[0] = char(text[0] - 'A' + 'a');
    return text;
}

// Undoes the cut saves of the file at target (links followed, st its
// stat): opened to write, locked, its copies found again under the lock.
// named is the file as the caller names it, for the report. False when one
// was found and could not be put back, with the report saying why.
inline bool undoCutSaves(const std::string& target, const struct stat& st, const std::string& named,
                         CutSaveReport* report)
{
    CutSaveReport local;
    CutSaveReport& r = report ? *report : local;
    r = CutSaveReport();
    r.file = named;
    const auto kept = [&r](const std::string& copy, int error) {
        r.outcome = CutSaveReport::Outcome::Kept;
        r.copy = copy;
        r.reason = undoFailureReason(error);
        return false;
    };
    const int fd = ::open(target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        std::vector<FoundCopy> copies = findCopies(target, st, true);
        const std::string copy = copies.empty() ? std::string() : copies.front().path;
        closeAll(copies);
        return copy.empty() || kept(copy, error);
    }
    struct stat now;
    if (::fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
        ::close(fd);
        return true;
    }
    std::string copy;
    int error = lock(fd, F_WRLCK);
    if (error == 0)
        error = undoLocked(fd, target, st, &copy);
    else if (std::vector<FoundCopy> copies = findCopies(target, st, true); !copies.empty()) {
        copy = copies.front().path;
        closeAll(copies);
    }
    ::close(fd);
    if (error == -1)
        r.outcome = CutSaveReport::Outcome::PutBack;
    else if (error != 0 && !copy.empty())
        return kept(copy, error);
    return true;
}

// Whether any copy of the file lies where its copies lie (a look by name
// and header, before anything is locked for writing).
inline bool hasCopies(const std::string& target, const struct stat& st)
{
    std::vector<FoundCopy> copies = findCopies(target, st, true);
    const bool any = !copies.empty();
    closeAll(copies);
    return any;
}

enum class Readiness { Ready, Busy, CutSaveKept, Failed };

// The reader's side, for the file at path open at fd (st its stat, taken
// afresh when the file changed): a read lock held (a live save ends
// first), and a save that a kill cut undone, which report tells. The read
// lock stays until fd is closed.
inline Readiness readyToRead(int fd, const char* path, struct stat* st, CutSaveReport* report)
{
    if (report)
        *report = CutSaveReport();
    if (lock(fd, F_RDLCK) != 0)
        return Readiness::Busy;
    std::string target;
    if (!resolveLinks(path, &target) || !hasCopies(target, *st))
        return Readiness::Ready;
    // Put back under a write lock of its own, then read under this one.
    (void)tryLock(fd, F_UNLCK);
    CutSaveReport local;
    if (!undoCutSaves(target, *st, path, report ? report : &local))
        return Readiness::CutSaveKept;
    if (lock(fd, F_RDLCK) != 0)
        return Readiness::Busy;
    return ::fstat(fd, st) == 0 ? Readiness::Ready : Readiness::Failed;
}

// Removes the copies of the file st that ended saves left (whatever names
// it now: a whole save made them obsolete).
inline void removeStaleCopies(const std::string& target, const struct stat& st)
{
    std::vector<FoundCopy> copies = findCopies(target, st, false);
    for (const FoundCopy& c : copies)
        removeCopy(c);
    closeAll(copies);
}

// A file a save writes: made new under "<base>.tmp<pid>-<n>" in folder and
// locked for writing at once; a sweep that took it before the lock (it has
// no name then) means another is made. fd < 0 with the error.
struct NewFile {
    std::string path;
    int fd = -1;
    int error = 0;
};

inline NewFile makeLockedFile(const std::string& folder, const std::string& base, mode_t mode)
{
    NewFile f;
    f.error = EEXIST;
    for (int attempt = 0; attempt < 100; ++attempt) {
        f.path = inFolder(folder, savedName(base, "tmp"));
        f.fd = ::open(f.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (f.fd < 0) {
            f.error = errno;
            if (f.error != EEXIST)
                return f;
            continue;
        }
        struct stat st;
        const int locked = tryLock(f.fd, F_WRLCK);
        if (locked == 0 && ::fstat(f.fd, &st) == 0 && st.st_nlink > 0) {
            f.error = 0;
            return f;
        }
        ::close(f.fd);
        f.fd = -1;
        f.error = locked != 0 && locked != EAGAIN ? locked : EEXIST;
        if (f.error != EEXIST)
            return f;
    }
    return f;
}

// Removes "<base>.tmp<pid>-<n>" files in folder that no live save holds
// (a save cut by a kill left them): only those it can lock, and only when
// the name still names the file it locked. Judged by the lock, not by a
// process id, so a live save in another pid namespace is never taken.
inline void removeStaleTemporaries(const std::string& folder, const std::string& base)
{
    forEachSaved(folder, base, "tmp", [](const std::string& path, int fd) {
        struct stat open_, named;
        if (::fstat(fd, &open_) == 0 && S_ISREG(open_.st_mode) && tryLock(fd, F_RDLCK) == 0
            && ::lstat(path.c_str(), &named) == 0 && named.st_dev == open_.st_dev && named.st_ino == open_.st_ino)
            (void)::unlink(path.c_str());
        return false;
    });
}

// The copy a save in place keeps while it writes: open, with a write lock
// held until it is removed or the process ends.
class OldContentCopy
{
public:
    OldContentCopy() = default;
    OldContentCopy(const OldContentCopy&) = delete;
    OldContentCopy& operator=(const OldContentCopy&) = delete;
    ~OldContentCopy()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    const std::string& path() const { return m_path; }
    int fd() const { return m_fd; }
    const CopyHeader& header() const { return m_header; }

    // Makes a whole, synced copy of the content of the file open at fd
    // (target its path, st its stat): beside it or in the user's folder, in
    // the order that finds it from every name (see above). 0, or the error
    // of the last place tried.
    int make(const std::string& target, int fd, const struct stat& st)
    {
        const std::string beside = folderOf(target);
        std::vector<std::pair<std::string, std::string>> places; // folder, base
        const auto userPlace = [&] {
            const std::string user = userCopyFolder(true);
            if (!user.empty())
                places.emplace_back(user, userCopyBase(st.st_dev, st.st_ino));
        };
        if (st.st_nlink > 1)
            userPlace();
        if (::faccessat(AT_FDCWD, beside.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
            places.emplace_back(beside, nameOf(target));
        if (st.st_nlink <= 1)
            userPlace();
        int error = EACCES;
        for (const auto& place : places) {
            error = makeIn(place.first, place.second, target, fd, st);
            if (error == 0)
                return 0;
        }
        return error;
    }

    // Removes the copy once the new content is synced; then the lock goes.
    void remove()
    {
        if (m_fd < 0)
            return;
        (void)::unlink(m_path.c_str());
        syncFolder(folderOf(m_path));
        ::close(m_fd);
        m_fd = -1;
    }

    // Puts the old content back into the file open at fd (a failed write);
    // 0 or the error.
    int putBackInto(int fd) const
    {
        FoundCopy found;
        found.path = m_path;
        found.fd = m_fd;
        found.header = m_header;
        return putBack(fd, found);
    }

private:
    int makeIn(const std::string& folder, const std::string& base, const std::string& target, int fd,
               const struct stat& st)
    {
        removeStaleTemporaries(folder, base);
        NewFile temp = makeLockedFile(folder, base, 0600);
        if (temp.fd < 0)
            return temp.error;
        // Readable to whoever may read the file: its group if the saver can
        // give it, its others.
        const mode_t mode = (st.st_mode & 0666) | 0600;
        const bool grouped = ::fchown(temp.fd, uid_t(-1), st.st_gid) == 0;
        (void)::fchmod(temp.fd, grouped ? mode : (mode & ~mode_t(070)));
        const std::string header = headerLine(st, target);
        m_header = CopyHeader();
        int error = 0;
        if (::fallocate(temp.fd, 0, 0, off_t(header.size() + std::size_t(st.st_size))) != 0 && errno != EOPNOTSUPP
            && errno != ENOSYS)
            error = errno;
        if (error == 0 && ::pwrite(temp.fd, header.data(), header.size(), 0) != ssize_t(header.size()))
            error = errno != 0 ? errno : EIO;
        if (error == 0)
            error = injectedFault("copy", target);
        if (error == 0)
            error = copyRange(fd, 0, temp.fd, off_t(header.size()), static_cast<unsigned long long>(st.st_size));
        if (error == 0 && ::fsync(temp.fd) != 0)
            error = errno;
        const std::string name = inFolder(folder, savedName(base, "old"));
        if (error == 0 && ::rename(temp.path.c_str(), name.c_str()) != 0)
            error = errno;
        if (error != 0) {
            (void)::unlink(temp.path.c_str());
            ::close(temp.fd);
            return error;
        }
        syncFolder(folder);
        m_path = name;
        m_fd = temp.fd;
        m_header.device = static_cast<unsigned long long>(st.st_dev);
        m_header.inode = static_cast<unsigned long long>(st.st_ino);
        m_header.size = static_cast<unsigned long long>(st.st_size);
        m_header.path = target;
        m_header.bytes = header.size();
        return 0;
    }

    std::string m_path;
    int m_fd = -1;
    CopyHeader m_header;
};

} // namespace journal
} // namespace kvn

#endif
