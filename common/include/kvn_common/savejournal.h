// The rollback journal of a save written into the file itself. Before the
// first byte of the file changes, a whole copy of its old content is on
// disk (savecopy.h) and the file carries a mark that names the copy; while
// the save lives it holds a lock on the file and on the copy. Whoever
// reads or saves the file next and finds the mark knows the save was cut,
// and settles it before anything else:
// - the copy is trusted only if it belongs to the reader or to the file's
//   owner and nobody else may write it;
// - the old content is put back only if the file is, from its own bytes,
//   what a cut of that very save left (every block the old content's or
//   the new content's); a file that is the old or the new content whole
//   needs nothing, and one that anyone wrote since is never written over;
// - then the mark and the copy go.
// Header only, shared by the program's file door and the libraries' loads
// (kvn::readRegularFile) and saves (kvn::replaceFileContent).
//
// The mark is the extended attribute "user.kvn.old-content" of the file
// ("2 <token> <copy's absolute path>"): it goes with the file through any
// of its names, a rename and a remount, so a reader finds the copy without
// listing a folder, and a file without it has no cut save. The copy lies
// beside the file as "<name>.old<pid>-<n>", or, where the folder takes no
// new file, in the user's own folder ${XDG_STATE_HOME:-~/.local/state}/kvn/saves
// as "<dev>-<ino>.old<pid>-<n>".
//
// A file system that takes no such attribute (the save finds out before it
// begins) has no marks: there a copy of a file with other names goes to the
// user's folder, and readers look for copies by listing the file's folder
// (matched by inode) and the user's folders (matched by inode and path).
//
// Locks are open file description locks (F_OFD_SETLK): they belong to the
// open file, not the process, so a save in another pid namespace or
// another thread is seen as well, and they go with the process however it
// ends. A file system without them is taken as if every lock were free.
#ifndef KVN_COMMON_SAVEJOURNAL_H
#define KVN_COMMON_SAVEJOURNAL_H

#include "kvn_common/doorhooks.h"
#include "kvn_common/savecopy.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kvn {

// What a read found of a save that was cut.
struct CutSaveReport {
    enum class Outcome {
        None,
        // The old content was put back; the file read is whole.
        PutBack,
        // A cut save was found and its old content not put back, for the
        // reason given; the file is read as it is.
        Noted,
        // The old content could not be put back where it had to be: the
        // file was not read.
        Kept,
    };
    Outcome outcome = Outcome::None;
    // The file as the reader named it.
    std::string file;
    // The copy of the old content, where one is named.
    std::string copy;
    // For Noted and Kept: why (lower case, no full stop).
    std::string reason;
    // For Kept: the copy is whole, and putting it back by hand is advised.
    bool advice = false;

    // "The save of '<file>' was cut; its previous content was put back.",
    // or what was not done and why; empty for None.
    std::string message() const
    {
        switch (outcome) {
        case Outcome::None:
            break;
        case Outcome::PutBack:
            return "The save of '" + file + "' was cut; its previous content was put back.";
        case Outcome::Noted:
            return "The save of '" + file + "' was cut; its previous content was not put back: " + reason + ".";
        case Outcome::Kept:
            return "The save of '" + file + "' was cut and its previous content could not be put back (" + reason
                 + "); it is kept in '" + copy + "'"
                 + (advice ? ", and put back with: tail -n +2 '" + copy + "' > '" + file + "'" : std::string());
        }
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

// The path of target from the root, whatever folder the caller works in.
inline std::string absoluteOf(const std::string& target)
{
    if (char* folder = ::realpath(folderOf(target).c_str(), nullptr)) {
        const std::string out = inFolder(folder, nameOf(target));
        std::free(folder);
        return out;
    }
    if (!target.empty() && target[0] == '/')
        return target;
    char here[4096];
    return ::getcwd(here, sizeof here) ? inFolder(here, target) : target;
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

// Whether this user may make a new file in folder; else why.
inline bool folderTakesNewFile(const std::string& folder, int* error)
{
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
        return true;
    *error = errno;
    return false;
}

// A system error in words, lower case.
inline std::string errorText(int error)
{
    std::string text = std::strerror(error);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || text[1] < 'A' || text[1] > 'Z'))
        text[0] = char(text[0] - 'A' + 'a');
    return text;
}

// ------------------------------------------------------------ the user's folders

inline std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    std::string h = home && *home == '/' ? home : std::string();
    if (h.empty()) {
        struct passwd entry;
        struct passwd* found = nullptr;
        char buffer[1024];
        if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
            h = found->pw_dir;
    }
    return h == "/" ? std::string() : h;
}

// The user's folder for copies of old content as the environment names it
// (XDG_STATE_HOME, else the home's), and the home's own: a reader looks in
// both, as another shell, a desktop session or cron may set it otherwise.
inline std::string defaultCopyFolder()
{
    const std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.local/state/kvn/saves";
}

inline std::string stateCopyFolder()
{
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg && *xdg == '/')
        return std::string(xdg) + "/kvn/saves";
    return defaultCopyFolder();
}

inline std::vector<std::string> userCopyFolders()
{
    std::vector<std::string> out;
    for (const std::string& f : {stateCopyFolder(), defaultCopyFolder()})
        if (!f.empty() && std::find(out.begin(), out.end(), f) == out.end())
            out.push_back(f);
    return out;
}

// The user's folder for copies, made (0700) when missing; empty, with why,
// where the user has none. Where the file system keeps no marks, the
// home's own comes first: every reader looks there, whatever its
// XDG_STATE_HOME says.
inline std::string makeUserCopyFolderAt(const std::string& folder, std::string* why);

inline std::string makeUserCopyFolder(std::string* why, bool homesFirst)
{
    if (homesFirst && !defaultCopyFolder().empty()) {
        std::string ignored;
        const std::string folder = makeUserCopyFolderAt(defaultCopyFolder(), &ignored);
        if (!folder.empty())
            return folder;
    }
    return makeUserCopyFolderAt(stateCopyFolder(), why);
}

inline std::string makeUserCopyFolderAt(const std::string& folder, std::string* why)
{
    if (folder.empty()) {
        *why = "the user has no home folder to keep it in";
        return std::string();
    }
    const std::size_t stateEnd = folder.size() - std::strlen("/kvn/saves");
    int madeError = 0;
    for (std::size_t p = 1; p <= folder.size(); ++p)
        if ((p == folder.size() || folder[p] == '/') && ::mkdir(folder.substr(0, p).c_str(), p <= stateEnd ? 0755 : 0700) != 0
            && errno != EEXIST && madeError == 0)
            madeError = errno;
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0) {
        *why = "the user's folder '" + folder + "' cannot be made (" + errorText(madeError ? madeError : errno) + ")";
        return std::string();
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        *why = "'" + folder + "' is not a folder of the user's own";
        return std::string();
    }
    int error = 0;
    if (!folderTakesNewFile(folder, &error)) {
        *why = "the user's folder '" + folder + "' takes no new file (" + errorText(error) + ")";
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

// Whether entry is "<digits>-<inode>.old<pid>-<n>": a copy in the user's
// folder of a file with that inode, on whichever device it was then.
inline bool isUserCopyOf(const std::string& entry, unsigned long long inode)
{
    const std::string tail = "-" + std::to_string(inode);
    const std::size_t dot = entry.find('.');
    if (dot == std::string::npos || dot <= tail.size() || entry.compare(dot - tail.size(), tail.size(), tail) != 0)
        return false;
    for (std::size_t i = 0; i < dot - tail.size(); ++i)
        if (entry[i] < '0' || entry[i] > '9')
            return false;
    return isSavedName(entry, entry.substr(0, dot), "old");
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

// ------------------------------------------------------------ copying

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

// ------------------------------------------------------------ marks

constexpr char kMarkName[] = "user.kvn.old-content";

struct Mark {
    std::string token;
    // The copy's absolute path when the save made it.
    std::string copy;
};

enum class MarkState {
    // The file system keeps marks, and the file has none.
    None,
    Present,
    // The file system keeps no marks: copies are found by listing.
    Unsupported,
};

// The mark of the file open at fd. A mark that does not read as one is
// taken as none (it names no copy a reader could trust).
inline MarkState readMark(int fd, Mark* mark)
{
    char value[8192];
    const ssize_t n = ::fgetxattr(fd, kMarkName, value, sizeof value);
    if (n < 0)
        return errno == ENOTSUP || errno == ENOSYS ? MarkState::Unsupported : MarkState::None;
    const std::string text(value, std::size_t(n));
    if (text.size() < 36 || text.compare(0, 2, "2 ") != 0 || text[34] != ' ' || text[35] != '/')
        return MarkState::None;
    for (std::size_t i = 2; i < 34; ++i)
        if (!isLowerHex(text[i]))
            return MarkState::None;
    mark->token = text.substr(2, 32);
    mark->copy = text.substr(35);
    return MarkState::Present;
}

// Whether the file system of the file open at fd keeps marks.
inline bool keepsMarks(int fd)
{
    Mark ignored;
    return readMark(fd, &ignored) != MarkState::Unsupported;
}

inline int setMark(int fd, const Mark& mark)
{
    const std::string value = "2 " + mark.token + " " + mark.copy;
    return ::fsetxattr(fd, kMarkName, value.data(), value.size(), 0) == 0 ? 0 : errno;
}

// Removes the file's mark if it still names the save of token.
inline void clearMark(int fd, const std::string& token)
{
    Mark now;
    if (readMark(fd, &now) == MarkState::Present && now.token == token)
        (void)::fremovexattr(fd, kMarkName);
}

// 32 hex digits that name one save.
inline std::string newToken()
{
    unsigned char bytes[16] = {};
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
        // No entropy yet (early boot): the time, the process and the count.
        struct timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        const std::uint64_t a = std::uint64_t(now.tv_sec) * 1000000007ull ^ std::uint64_t(now.tv_nsec);
        const std::uint64_t b = (std::uint64_t(::getpid()) << 32) ^ nextSequence() ^ std::uint64_t(std::uintptr_t(&now));
        std::memcpy(bytes, &a, 8);
        std::memcpy(bytes + 8, &b, 8);
    }
    static const char hex[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char b : bytes) {
        token += hex[b >> 4];
        token += hex[b & 0xf];
    }
    return token;
}

// ------------------------------------------------------------ temporaries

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

// Removes path if it still names the file open at fd.
inline bool removeIfSame(const std::string& path, int fd)
{
    struct stat open_, named;
    if (::fstat(fd, &open_) != 0 || ::lstat(path.c_str(), &named) != 0 || open_.st_dev != named.st_dev
        || open_.st_ino != named.st_ino || ::unlink(path.c_str()) != 0)
        return false;
    syncFolder(folderOf(path));
    return true;
}

// Removes "<base>.tmp<pid>-<n>" files in folder that no live save holds
// (a save cut by a kill left them): only those it can lock, and only when
// the name still names the file it locked. Judged by the lock, not by a
// process id, so a live save in another pid namespace is never taken.
inline void removeStaleTemporaries(const std::string& folder, const std::string& base)
{
    forEachSaved(folder, base, "tmp", [](const std::string& path, int fd) {
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && tryLock(fd, F_RDLCK) == 0)
            (void)removeIfSame(path, fd);
        return false;
    });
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

// ------------------------------------------------------------ finding copies

// A copy of a file's old content, as a reader found it.
struct FoundCopy {
    // Where it lies (or, for a missing one, where the mark says it lay).
    std::string path;
    int fd = -1;
    CopyHeader header;
    struct stat st = {};
    // Named by the file's mark: the mark's token (empty where found by listing).
    std::string markToken;
    // Its header read as a copy's.
    bool headerRead = false;
    // For a copy that could not be opened: why (ENOENT: it is gone).
    int openError = 0;
    // What the mark names is there but no regular file (not opened).
    bool notAFile = false;
};

inline void closeAll(std::vector<FoundCopy>& copies)
{
    for (FoundCopy& c : copies)
        if (c.fd >= 0)
            ::close(c.fd);
    copies.clear();
}

inline bool headerOf(FoundCopy* copy)
{
    copy->headerRead = ::fstat(copy->fd, &copy->st) == 0 && S_ISREG(copy->st.st_mode)
                    && readHeader(copy->fd, &copy->header);
    return copy->headerRead;
}

// The copy the mark names, for the file target (st): where the mark says,
// else under its name beside the file and in the user's folders (the disk
// mounted elsewhere, the file moved, another XDG_STATE_HOME). Only a copy
// of this save (its token) of this file (its inode) is it.
inline FoundCopy markedCopy(const Mark& mark, const std::string& target, const struct stat& st)
{
    FoundCopy found;
    found.markToken = mark.token;
    found.path = mark.copy;
    found.openError = ENOENT;
    std::vector<std::string> places = {mark.copy, inFolder(folderOf(target), nameOf(mark.copy))};
    for (const std::string& folder : userCopyFolders())
        places.push_back(inFolder(folder, nameOf(mark.copy)));
    std::set<std::string> tried;
    for (const std::string& place : places) {
        if (!tried.insert(place).second)
            continue;
        FoundCopy c;
        c.markToken = mark.token;
        c.path = place;
        // Whoever may write the file sets its mark: what it names is opened
        // only where it is a regular file (a device is not, to have no effect).
        struct stat named;
        if (place == mark.copy && ::lstat(place.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
            found.path = place;
            found.openError = 0;
            found.notAFile = true;
            continue;
        }
        c.fd = ::open(place.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (c.fd < 0) {
            // Where the mark says, a copy this user may not read beats one
            // that is gone. Elsewhere (a shared folder anyone may write) an
            // entry that cannot be opened is simply not the copy.
            if (place == mark.copy && errno != ENOENT && errno != ENOTDIR) {
                found.openError = errno;
                found.path = place;
            }
            continue;
        }
        if (headerOf(&c) && c.header.token == mark.token
            && c.header.inode == static_cast<unsigned long long>(st.st_ino)) {
            if (found.fd >= 0)
                ::close(found.fd);
            return c;
        }
        // Where the mark says, something that reads as no copy at all: a
        // copy cut short (or not one), unless a whole one lies elsewhere.
        if (place == mark.copy && !c.headerRead) {
            if (found.fd >= 0)
                ::close(found.fd);
            found = std::move(c);
            found.openError = 0;
            continue;
        }
        ::close(c.fd);
    }
    return found;
}

// Without marks: the copies beside the file of its inode, and those in the
// user's folders of its inode and device (or whose path names it still).
inline std::vector<FoundCopy> listedCopies(const std::string& target, const struct stat& st)
{
    std::vector<FoundCopy> found;
    const unsigned long long inode = static_cast<unsigned long long>(st.st_ino);
    const auto take = [&](const std::string& path, int fd, bool beside) {
        FoundCopy c;
        c.path = path;
        c.fd = fd;
        if (!headerOf(&c) || c.header.inode != inode)
            return false;
        // In the user's folder, a copy of a file on another disk may have the
        // same inode number: its device, or else its path, must name this file.
        struct stat named;
        if (!beside && c.header.device != static_cast<unsigned long long>(st.st_dev)
            && (::stat(c.header.path.c_str(), &named) != 0 || named.st_dev != st.st_dev
                || named.st_ino != st.st_ino))
            return false;
        found.push_back(std::move(c));
        return true;
    };
    // Named from the root, as the read says where a copy lies.
    const std::string beside = folderOf(absoluteOf(target));
    forEachSaved(beside, std::string(), "old",
                 [&](const std::string& path, int fd) { return take(path, fd, true); });
    for (const std::string& folder : userCopyFolders()) {
        if (folder == beside)
            continue;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            continue;
        while (const struct dirent* entry = ::readdir(dir)) {
            if (!isUserCopyOf(entry->d_name, inode))
                continue;
            const std::string path = inFolder(folder, entry->d_name);
            const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            if (fd >= 0 && !take(path, fd, false))
                ::close(fd);
        }
        ::closedir(dir);
    }
    // The oldest first: the content before the first cut save.
    std::sort(found.begin(), found.end(), [](const FoundCopy& a, const FoundCopy& b) {
        return a.st.st_ctim.tv_sec != b.st.st_ctim.tv_sec ? a.st.st_ctim.tv_sec < b.st.st_ctim.tv_sec
                                                          : a.st.st_ctim.tv_nsec < b.st.st_ctim.tv_nsec;
    });
    return found;
}

// What a reader finds of cut saves of the file open at fd (target its
// path, links followed; st its stat): nothing, at the cost of one look at
// the file's mark, where the file system keeps marks.
inline std::vector<FoundCopy> findCopies(int fd, const std::string& target, const struct stat& st)
{
    Mark mark;
    switch (readMark(fd, &mark)) {
    case MarkState::None:
        return {};
    case MarkState::Present: {
        std::vector<FoundCopy> one;
        one.push_back(markedCopy(mark, target, st));
        return one;
    }
    case MarkState::Unsupported:
        break;
    }
    return listedCopies(target, st);
}

// ------------------------------------------------------------ judging

enum class Verdict {
    // A live save (of another file on the same inode number) holds it.
    Live,
    // The mark names a copy that is not there.
    Missing,
    // It lies where this user may not read it.
    Unreachable,
    // Someone who may not write the file could have made or changed it.
    Untrusted,
    // Not as long as its header says, or its header cut short.
    Damaged,
    // What the mark names is no copy, and not one a save of this user's
    // would make.
    NotACopy,
    OldWhole,
    NewWhole,
    Cut,
    Changed,
    Unreadable,
};

inline std::string userName(uid_t uid)
{
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return std::to_string(uid);
}

// Why the copy cannot be trusted to hold what the file's owner had, or
// empty: it must belong to the reader or to the file's owner (who may write
// the file), have no other name, and nobody else may write it.
inline std::string distrust(const FoundCopy& copy, const struct stat& file)
{
    const struct stat& cs = copy.st;
    if (cs.st_uid != ::geteuid() && cs.st_uid != file.st_uid)
        return "its copy '" + copy.path + "' belongs to " + userName(cs.st_uid) + ", not to "
             + userName(file.st_uid) + (file.st_uid == ::geteuid() ? std::string() : " or " + userName(::geteuid()));
    if (cs.st_nlink != 1)
        return "its copy '" + copy.path + "' has other names";
    // With an ACL, the group bits are its mask: no write there, no write
    // for any named user or group.
    if ((cs.st_mode & 022) != 0)
        return "its copy '" + copy.path + "' may be written by others than " + userName(cs.st_uid);
    return std::string();
}

// The copy against the file open at fd (st its stat, taken under a lock
// that no live save of it holds). why says what makes it Untrusted.
inline Verdict judge(int fd, const struct stat& st, const FoundCopy& copy, std::string* why)
{
    if (copy.notAFile)
        return Verdict::NotACopy;
    if (copy.fd < 0)
        return copy.openError == ENOENT || copy.openError == ENOTDIR ? Verdict::Missing : Verdict::Unreachable;
    *why = distrust(copy, st);
    if (!copy.headerRead)
        return why->empty() && isSavedName(nameOf(copy.path), std::string(), "old") ? Verdict::Damaged
                                                                                     : Verdict::NotACopy;
    if (!why->empty())
        return Verdict::Untrusted;
    if (tryLock(copy.fd, F_RDLCK) != 0)
        return Verdict::Live;
    struct stat now;
    if (::fstat(copy.fd, &now) != 0
        || static_cast<unsigned long long>(now.st_size) != copy.header.bytes + copy.header.size)
        return Verdict::Damaged;
    struct stat file;
    if (::fstat(fd, &file) != 0)
        return Verdict::Unreadable;
    switch (proveCut(fd, static_cast<unsigned long long>(file.st_size), copy.fd, copy.header)) {
    case Proof::OldWhole:
        return Verdict::OldWhole;
    case Proof::NewWhole:
        return Verdict::NewWhole;
    case Proof::Cut:
        return Verdict::Cut;
    case Proof::Changed:
        return Verdict::Changed;
    case Proof::Unreadable:
        break;
    }
    return Verdict::Unreadable;
}

// ------------------------------------------------------------ acting

// Writes the old content a whole copy holds back into the file open at fd;
// 0 or the error. Whole blocks first, in halves; then the old content's
// last, partial block in one write, filled with zeros to the block's end
// where the file reaches past it: a cut at any point leaves blocks a later
// reader still tells as the old content's, the new content's or room.
inline int putBack(int fd, int copyFd, const CopyHeader& h)
{
    struct stat cs, before;
    if (::fstat(copyFd, &cs) != 0 || ::fstat(fd, &before) != 0)
        return errno;
    if (static_cast<unsigned long long>(cs.st_size) != h.bytes + h.size)
        return EBADMSG;
    const unsigned long long half = blockHalf(h.size);
    const unsigned long long whole = h.size / kBlock * kBlock;
    int error = copyRange(copyFd, off_t(h.bytes), fd, 0, half);
    if (error == 0) {
        const int fault = injectedFault("undo", h.path);
        error = fault ? fault : copyRange(copyFd, off_t(h.bytes + half), fd, off_t(half), whole - half);
    }
    if (error == 0 && whole < h.size) {
        const unsigned long long fileSize = static_cast<unsigned long long>(before.st_size);
        const std::size_t tail = std::size_t(h.size - whole);
        std::string block(std::size_t(std::min<unsigned long long>(std::max(fileSize, h.size), whole + kBlock) - whole),
                          '\0');
        if (!readAt(copyFd, &block[0], tail, h.bytes + whole))
            error = EIO;
        else if (::pwrite(fd, block.data(), block.size(), off_t(whole)) != ssize_t(block.size()))
            error = errno != 0 ? errno : EIO;
    }
    // Cut to the old size, which gives back what a reservation kept past it.
    if (error == 0 && ::ftruncate(fd, off_t(h.size)) != 0)
        error = errno;
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (error == 0)
        keepMode(fd, before.st_mode);
    return error;
}

// The save is over: its mark goes first (so a cut between leaves a copy
// nobody looks for, never a mark without its copy), then the copy if its
// name still names it (a folder whose sticky bit keeps another's file
// keeps it).
inline void retire(int fd, const FoundCopy& copy)
{
    if (!copy.markToken.empty())
        clearMark(fd, copy.markToken);
    if (copy.fd >= 0)
        (void)removeIfSame(copy.path, copy.fd);
}

inline std::string undoFailureReason(int error)
{
    if (error == EAGAIN)
        return "another program holds the file";
    if (error == EBADMSG)
        return "the copy is not whole";
    if (error == EACCES || error == EPERM)
        return "the file may not be written";
    return errorText(error);
}

// Settles the cut saves of the file open at fd (target its path, links
// followed; st its stat; named as the caller names it, for the report),
// under a lock that no live save of it holds: a write lock where fd is
// open to write (openError 0), else a read lock, and then nothing changes
// (openError says why the file could not be opened to write); saving
// when a save is to write the file next.
// report says what was found and done; Kept when the file holds what a cut
// left and could not be given its old content back.
inline void settleLocked(int fd, const std::string& target, const struct stat& st, const std::string& named,
                         int openError, bool saving, CutSaveReport* report)
{
    const bool mayWrite = openError == 0;
    *report = CutSaveReport();
    report->file = named;
    std::vector<FoundCopy> copies = findCopies(fd, target, st);
    const auto note = [&](const std::string& reason) {
        if (report->outcome == CutSaveReport::Outcome::None) {
            report->outcome = CutSaveReport::Outcome::Noted;
            report->reason = reason;
        }
    };
    for (const FoundCopy& copy : copies) {
        std::string why;
        const Verdict verdict = judge(fd, st, copy, &why);
        // Said (where there is a reason); then, where the file may be
        // written, its mark goes, and the copy with it where it is one.
        const auto drop = [&](const std::string& reason, bool copyToo) {
            if (!reason.empty())
                note(reason);
            if (mayWrite && copyToo)
                retire(fd, copy);
            else if (mayWrite)
                clearMark(fd, copy.markToken);
        };
        switch (verdict) {
        case Verdict::Live:
            break;
        case Verdict::Unreadable:
            // Unjudged, the cut may still be there: a save must not write
            // over it (nor replace its mark), a read says so.
            if (saving) {
                report->outcome = CutSaveReport::Outcome::Kept;
                report->copy = copy.path;
                report->reason = "its copy '" + copy.path + "' could not be read";
                closeAll(copies);
                return;
            }
            note("its copy '" + copy.path + "' could not be read");
            break;
        case Verdict::Missing:
            drop("its copy '" + copy.path + "' is gone", false);
            break;
        case Verdict::Unreachable:
            report->outcome = CutSaveReport::Outcome::Kept;
            report->copy = copy.path;
            report->reason = "its copy cannot be read by " + userName(::geteuid()) + " ("
                           + errorText(copy.openError) + "); its owner's next read of the file puts it back";
            closeAll(copies);
            return;
        case Verdict::Untrusted:
            // Never put back, never removed: the read says where it lies.
            note(why + ", so it is not trusted");
            break;
        case Verdict::Damaged:
            drop("its copy '" + copy.path + "' is not whole", true);
            break;
        case Verdict::NotACopy:
            // The mark alone: what it names may be anyone's file.
            drop("its mark names '" + copy.path + "', which holds no copy of it", false);
            break;
        case Verdict::OldWhole:
        case Verdict::NewWhole:
            drop(std::string(), true);
            break;
        case Verdict::Changed:
            drop("the file was changed since", true);
            break;
        case Verdict::Cut: {
            const int error = mayWrite ? putBack(fd, copy.fd, copy.header) : openError;
            if (error != 0) {
                report->outcome = CutSaveReport::Outcome::Kept;
                report->copy = copy.path;
                report->reason = undoFailureReason(error);
                report->advice = true;
                closeAll(copies);
                return;
            }
            retire(fd, copy);
            report->outcome = CutSaveReport::Outcome::PutBack;
            report->reason.clear();
            break;
        }
        }
    }
    closeAll(copies);
}

// ------------------------------------------------------------ sweeping

// What saves cut by a kill left in the user's folders that nobody will
// look for: temporaries no live save holds, and copies of a file whose mark
// (its inode where the copy's header names it) no longer names them. Once
// a process, by its first read.
inline void sweepUserFolders()
{
    for (const std::string& folder : userCopyFolders()) {
        removeStaleTemporaries(folder, std::string());
        forEachSaved(folder, std::string(), "old", [](const std::string& path, int fd) {
            FoundCopy c;
            c.path = path;
            c.fd = fd;
            struct stat named;
            if (!headerOf(&c) || c.st.st_uid != ::geteuid() || tryLock(fd, F_RDLCK) != 0
                || ::stat(c.header.path.c_str(), &named) != 0
                || static_cast<unsigned long long>(named.st_ino) != c.header.inode
                || static_cast<unsigned long long>(named.st_dev) != c.header.device)
                return false;
            const int file = ::open(c.header.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            if (file < 0)
                return false;
            Mark mark;
            struct stat fs;
            const MarkState state = readMark(file, &mark);
            const bool orphan = ::fstat(file, &fs) == 0 && fs.st_ino == named.st_ino && fs.st_dev == named.st_dev
                             && (state == MarkState::None
                                 || (state == MarkState::Present && mark.token != c.header.token));
            ::close(file);
            if (orphan)
                (void)removeIfSame(path, fd);
            return false;
        });
    }
}

inline void sweepUserFoldersOnce()
{
    static std::once_flag once;
    std::call_once(once, sweepUserFolders);
}

// Beside a file, this user's copies of it (its inode) that its mark does
// not name: a save cut after its mark went, or a cut save of a file whose
// inode this one now has, left them, and nobody will look for them. With
// spareMarked false, the one its mark names goes too (the file is being
// replaced whole). A saver's look, which lists the folder anyway.
inline void sweepOrphansBeside(int fd, const std::string& target, const struct stat& st, bool spareMarked)
{
    Mark mark;
    const MarkState state = readMark(fd, &mark);
    if (state == MarkState::Unsupported && spareMarked)
        return;
    forEachSaved(folderOf(target), nameOf(target), "old", [&](const std::string& path, int copyFd) {
        FoundCopy c;
        c.path = path;
        c.fd = copyFd;
        if (!headerOf(&c) || c.header.inode != static_cast<unsigned long long>(st.st_ino)
            || c.st.st_uid != ::geteuid())
            return false;
        const bool named = state == MarkState::Present && mark.token == c.header.token;
        if (!(spareMarked && named) && tryLock(copyFd, F_RDLCK) == 0)
            (void)removeIfSame(path, copyFd);
        return false;
    });
}

// After a whole new file was renamed over the file open at oldFd (its stat
// old, at target): the copies of the old file's cut saves are no longer
// anyone's old content, and go where this user may remove them.
inline void retireCopiesOfReplaced(int oldFd, const std::string& target, const struct stat& old)
{
    std::vector<FoundCopy> copies = findCopies(oldFd, target, old);
    for (const FoundCopy& c : copies) {
        if (c.fd >= 0 && distrust(c, old).empty() && tryLock(c.fd, F_RDLCK) == 0)
            (void)removeIfSame(c.path, c.fd);
    }
    closeAll(copies);
    sweepOrphansBeside(oldFd, target, old, false);
}

// ------------------------------------------------------------ the reader

enum class Readiness { Ready, Busy, CutSaveKept, Failed };

// The reader's side, for the file at path open at fd (st its stat, taken
// afresh when the file changed): a read lock held (a live save ends
// first), and a save that was cut settled, which report tells. The read
// lock stays until fd is closed.
inline Readiness readyToRead(int fd, const char* path, struct stat* st, CutSaveReport* report)
{
    CutSaveReport local;
    CutSaveReport& r = report ? *report : local;
    r = CutSaveReport();
    if (lock(fd, F_RDLCK) != 0)
        return Readiness::Busy;
    sweepUserFoldersOnce();
    std::string target;
    if (!resolveLinks(path, &target))
        return Readiness::Ready;
    // One look at the mark; only where there are no marks, a listing.
    Mark mark;
    const MarkState state = readMark(fd, &mark);
    if (state == MarkState::None)
        return Readiness::Ready;
    if (state == MarkState::Unsupported) {
        std::vector<FoundCopy> copies = listedCopies(target, *st);
        const bool none = copies.empty();
        closeAll(copies);
        if (none)
            return Readiness::Ready;
    }
    // Settled under a write lock of its own where the file may be written,
    // then read under this one.
    const int rw = ::open(target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    const int openError = rw < 0 ? errno : 0;
    struct stat now;
    if (rw >= 0 && (::fstat(rw, &now) != 0 || now.st_dev != st->st_dev || now.st_ino != st->st_ino)) {
        // Another file now has the name: this one is read as it is.
        ::close(rw);
        return Readiness::Ready;
    }
    if (rw >= 0) {
        (void)tryLock(fd, F_UNLCK);
        const int locked = lock(rw, F_WRLCK);
        if (locked == 0)
            settleLocked(rw, target, *st, path, 0, false, &r);
        ::close(rw);
        if (locked != 0 || lock(fd, F_RDLCK) != 0)
            return Readiness::Busy;
    } else {
        settleLocked(fd, target, *st, path, openError, false, &r);
    }
    if (r.outcome == CutSaveReport::Outcome::Kept)
        return Readiness::CutSaveKept;
    return ::fstat(fd, st) == 0 ? Readiness::Ready : Readiness::Failed;
}

// ------------------------------------------------------------ the saver's copy

// The copy a save in place keeps while it writes: open, with a write lock
// held until it is removed or the process ends, and named by the file's
// mark where the file system keeps marks.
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

    // Makes a whole, synced copy of the content of the file open at fd
    // (target its path, st its stat) before the save of content changes
    // it, and marks the file: beside the file where its folder takes a new
    // file (where every user who may list the folder finds it), else in the
    // user's folder. 0, or the error, with every place's reason in why.
    int make(const std::string& target, int fd, const struct stat& st, const std::string& content, std::string* why)
    {
        const bool marks = keepsMarks(fd);
        const std::string beside = folderOf(target);
        std::vector<std::pair<std::string, std::string>> places; // folder, base
        std::vector<std::string> reasons;
        const auto userPlace = [&] {
            std::string cannot;
            const std::string user = makeUserCopyFolder(&cannot, !marks);
            if (!user.empty())
                places.emplace_back(user, userCopyBase(st.st_dev, st.st_ino));
            else
                reasons.push_back(cannot);
        };
        // Without marks, a read through another name in another folder
        // lists only that folder and the user's: a linked file's copy goes
        // to the user's folder first.
        const bool userFirst = !marks && st.st_nlink > 1;
        if (userFirst)
            userPlace();
        int besideError = 0;
        if (folderTakesNewFile(beside, &besideError))
            places.emplace_back(beside, nameOf(target));
        else
            reasons.push_back("its folder '" + beside + "' takes no new file (" + errorText(besideError) + ")");
        if (!userFirst)
            userPlace();
        m_header = CopyHeader();
        m_header.token = newToken();
        m_header.device = static_cast<unsigned long long>(st.st_dev);
        m_header.inode = static_cast<unsigned long long>(st.st_ino);
        m_header.size = static_cast<unsigned long long>(st.st_size);
        m_header.newSize = content.size();
        m_header.digests = blockDigests(content.data(), content.size());
        m_header.path = absoluteOf(target);
        m_target = target;
        int error = places.empty() ? EACCES : 0;
        for (const auto& place : places) {
            error = makeIn(place.first, place.second, target, fd, st);
            if (error == 0)
                break;
            reasons.push_back("'" + place.first + "': " + errorText(error));
        }
        if (error == 0 && marks) {
            error = setMark(fd, Mark{m_header.token, m_path});
            // The mark is on disk before the first byte is written over: a
            // power loss never leaves the new bytes without it (a later
            // sweep would take the copy for an orphan).
            if (error == 0 && ::fsync(fd) != 0) {
                error = errno;
                clearMark(fd, m_header.token);
            }
            if (error != 0) {
                reasons = {"the file takes no mark that names its copy (" + errorText(error) + ")"};
                discard();
            }
        }
        if (error != 0 && why) {
            why->clear();
            for (const std::string& r : reasons)
                *why += (why->empty() ? "" : ", and ") + r;
        }
        return error;
    }

    // The new content is synced: the mark goes, then the copy, then the lock.
    void remove(int fd)
    {
        if (m_fd < 0)
            return;
        clearMark(fd, m_header.token);
        // The mark is gone on disk before its copy is: never a mark without its copy.
        (void)::fsync(fd);
        (void)injectedFault("unmarked", m_target);
        discard();
    }

    // Puts the old content back into the file open at fd (a failed write);
    // 0 or the error.
    int putBackInto(int fd) const { return putBack(fd, m_fd, m_header); }

private:
    void discard()
    {
        (void)::unlink(m_path.c_str());
        syncFolder(folderOf(m_path));
        ::close(m_fd);
        m_fd = -1;
    }

    int makeIn(const std::string& folder, const std::string& base, const std::string& target, int fd,
               const struct stat& st)
    {
        removeStaleTemporaries(folder, base);
        NewFile temp = makeLockedFile(folder, base, 0600);
        if (temp.fd < 0)
            return temp.error;
        // Readable to whoever may read the file (its group if the saver can
        // give it), written by nobody but its owner.
        const mode_t mode = (st.st_mode & 0444) | 0600;
        const bool grouped = ::fchown(temp.fd, uid_t(-1), st.st_gid) == 0;
        (void)::fchmod(temp.fd, grouped ? mode : (mode & ~mode_t(070)));
        const std::string header = headerLine(m_header);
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
        const std::string name = absoluteOf(inFolder(folder, savedName(base, "old")));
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
        m_header.bytes = header.size();
        return 0;
    }

    std::string m_path;
    std::string m_target;
    int m_fd = -1;
    CopyHeader m_header;
};

} // namespace journal
} // namespace kvn

#endif
