#include "kvn_common/savejournal.h"

#include "kvn_common/doorhooks.h"
#include "kvn_common/filepaths.h"

#include <acl/libacl.h>
#include <sys/acl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kvn {

std::string CutSaveReport::message() const
{
    switch (outcome) {
    case Outcome::None:
        break;
    case Outcome::PutBack:
        return "The save of '" + file + "' was cut; its previous content was put back.";
    case Outcome::Noted:
        if (claim)
            return "'" + file + "' is taken as it is: " + reason + ".";
        return "The save of '" + file + "' was cut; its previous content was not put back: " + reason + ".";
    case Outcome::Kept:
        if (claim)
            return "'" + file + "' is not taken: " + reason + ".";
        return "The save of '" + file + "' was cut and its previous content could not be put back: " + reason + ".";
    }
    return std::string();
}

namespace journal {

using paths::absoluteOf;
using paths::errorText;
using paths::folderOf;
using paths::inFolder;
using paths::nameOf;
using paths::syncFolder;
using paths::userName;

namespace {

constexpr char kCopySuffix[] = ".kvn-old";
constexpr char kKeptTag[] = ".kvn-kept-";
// A mark names its copy's folder too where the whole mark stays this short.
constexpr std::size_t kMarkWithFolderMost = 512;

// ------------------------------------------------------------ names

unsigned nextSequence()
{
    static std::atomic<unsigned> sequence{0};
    return sequence++;
}

// The base of such a name, cut where the whole would pass the 255 bytes a
// name may have: "." and the kind, and at most 10 digits for each number.
std::string savedBase(const std::string& base)
{
    constexpr std::size_t kMost = 255 - 4 - 10 - 1 - 10;
    return base.size() > kMost ? base.substr(0, kMost) : base;
}

// "<base>.<kind><pid>-<n>": a file a save makes beside its target while it
// writes ("tmp"), and the copies of old content of the form before fixed
// names ("old").
std::string savedName(const std::string& base, const char* kind)
{
    return savedBase(base) + "." + kind + std::to_string(::getpid()) + "-" + std::to_string(nextSequence());
}

// Whether entry is "<base>.<kind><pid>-<n>", digits only; with base empty,
// for any base.
bool isSavedName(const std::string& entry, const std::string& fullBase, const char* kind)
{
    const std::string base = savedBase(fullBase);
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

bool isCopyName(const std::string& name)
{
    const std::size_t n = std::strlen(kCopySuffix);
    if (name.size() > n && name.compare(name.size() - n, n, kCopySuffix) == 0)
        return true;
    return isSavedName(name, std::string(), "old");
}

// Moves from to a name that nothing holds yet: never over another file.
int placeNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without it: a second name made only where none is.
    if (::link(from.c_str(), to.c_str()) == 0)
        return ::unlink(from.c_str()) == 0 ? 0 : errno;
    if (errno != EPERM && errno != EOPNOTSUPP)
        return errno;
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0)
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// ------------------------------------------------------------ marks

struct Mark {
    std::string token;
    // The copy's name, and its folder where the mark names one.
    std::string name;
    std::string folder;
};

enum class MarkState {
    None,
    Present,
    // A mark that is not one of ours, or names no copy's name.
    Foreign,
    // The file system keeps no marks.
    Unsupported,
};

MarkState readMark(int fd, Mark* mark)
{
    char value[8192];
    const ssize_t n = ::fgetxattr(fd, kMarkName, value, sizeof value);
    if (n < 0) {
        if (errno == ENOTSUP || errno == ENOSYS)
            return MarkState::Unsupported;
        return errno == ERANGE ? MarkState::Foreign : MarkState::None;
    }
    const std::string text(value, std::size_t(n));
    if (text.size() < 36 || (text[0] != '2' && text[0] != '3') || text[1] != ' ' || text[34] != ' ')
        return MarkState::Foreign;
    for (std::size_t i = 2; i < 34; ++i)
        if (!((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f')))
            return MarkState::Foreign;
    const std::string where = text.substr(35);
    const std::size_t slash = where.rfind('/');
    if ((text[0] == '2' || slash != std::string::npos) && where[0] != '/')
        return MarkState::Foreign;
    mark->token = text.substr(2, 32);
    mark->name = slash == std::string::npos ? where : where.substr(slash + 1);
    mark->folder = slash == std::string::npos ? std::string() : slash == 0 ? "/" : where.substr(0, slash);
    return isCopyName(mark->name) ? MarkState::Present : MarkState::Foreign;
}

bool keepsMarks(int fd)
{
    Mark ignored;
    return readMark(fd, &ignored) != MarkState::Unsupported;
}

// The mark, its copy's folder in it where the mark stays short; where the
// file takes no mark that long (a full attribute space, a long path), the
// name alone where that finds the copy (nameOnly: beside the file's only
// name), or none (*marked false). 0 or the error.
int markFile(int fd, const std::string& token, const std::string& copyPath, bool nameOnly, bool* marked)
{
    *marked = false;
    std::vector<std::string> values;
    const std::string full = "3 " + token + " " + copyPath;
    if (full.size() <= kMarkWithFolderMost)
        values.push_back(full);
    if (nameOnly)
        values.push_back("3 " + token + " " + nameOf(copyPath));
    for (const std::string& v : values) {
        if (::fsetxattr(fd, kMarkName, v.data(), v.size(), 0) == 0) {
            *marked = true;
            return 0;
        }
        if (errno != ENOSPC && errno != E2BIG && errno != ERANGE)
            return errno;
    }
    return 0;
}

// Removes the file's mark where it names the save of token, and sees it on
// disk; whether the file carries no mark of that save now.
bool clearMark(int fd, const std::string& token)
{
    Mark now;
    if (readMark(fd, &now) != MarkState::Present || now.token != token)
        return true;
    if (::fremovexattr(fd, kMarkName) != 0 && errno != ENODATA)
        return false;
    (void)::fsync(fd);
    return true;
}

// 32 hex digits that name one save.
std::string newToken()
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

// ------------------------------------------------------------ files a save left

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
bool removeIfSame(const std::string& path, int fd)
{
    struct stat open_, named;
    if (::fstat(fd, &open_) != 0 || ::lstat(path.c_str(), &named) != 0 || open_.st_dev != named.st_dev
        || open_.st_ino != named.st_ino || ::unlink(path.c_str()) != 0)
        return false;
    syncFolder(folderOf(path));
    return true;
}

// Whether folder holds a name of the file (device, inode) other than except.
bool folderHoldsName(const std::string& folder, dev_t device, unsigned long long inode, const std::string& except)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return true;
    bool found = false;
    while (const struct dirent* entry = ::readdir(dir)) {
        if (static_cast<unsigned long long>(entry->d_ino) != inode || except == entry->d_name)
            continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == device
            && static_cast<unsigned long long>(st.st_ino) == inode) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// ------------------------------------------------------------ trust

std::vector<gid_t> groupsOf(uid_t uid)
{
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || !found)
        return {};
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count), gid_t(0));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(std::size_t(count));
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0)
            return {found->pw_gid};
    }
    groups.resize(std::size_t(count));
    return groups;
}

// Whether uid may write the file open at fd (st its stat), by its mode or
// ACL, with the groups the system's user database gives uid. (A copy's own
// group proves nothing: a setgid folder gives it to whoever makes a file.)
bool mayWrite(uid_t uid, int fd, const struct stat& st)
{
    if (uid == 0 || uid == st.st_uid)
        return true;
    const std::vector<gid_t> groups = groupsOf(uid);
    const auto inGroup = [&](gid_t g) { return std::find(groups.begin(), groups.end(), g) != groups.end(); };
    acl_t acl = ::acl_extended_fd(fd) == 1 ? ::acl_get_fd(fd) : nullptr;
    if (!acl)
        return inGroup(st.st_gid) ? (st.st_mode & 020) != 0 : (st.st_mode & 002) != 0;
    bool named = false, namedWrites = false, grouped = false, groupWrites = false, mask = true, other = false;
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        acl_permset_t permissions;
        if (::acl_get_tag_type(entry, &tag) != 0 || ::acl_get_permset(entry, &permissions) != 0)
            continue;
        const bool writes = ::acl_get_perm(permissions, ACL_WRITE) == 1;
        void* qualifier = tag == ACL_USER || tag == ACL_GROUP ? ::acl_get_qualifier(entry) : nullptr;
        if (tag == ACL_USER && qualifier && *static_cast<uid_t*>(qualifier) == uid) {
            named = true;
            namedWrites = writes;
        } else if ((tag == ACL_GROUP_OBJ && inGroup(st.st_gid))
                   || (tag == ACL_GROUP && qualifier && inGroup(*static_cast<gid_t*>(qualifier)))) {
            grouped = true;
            groupWrites = groupWrites || writes;
        } else if (tag == ACL_MASK) {
            mask = writes;
        } else if (tag == ACL_OTHER) {
            other = writes;
        }
        if (qualifier)
            ::acl_free(qualifier);
    }
    ::acl_free(acl);
    if (named)
        return namedWrites && mask;
    if (grouped)
        return groupWrites && mask;
    return other;
}

// ------------------------------------------------------------ what lies where a copy may

struct Candidate {
    std::string path;
    // At a place the file's mark names; at the very place (its folder, else
    // beside the file).
    bool byMark = false;
    bool exact = false;
    // At the file's own copy name (beside it, or in the user's folder).
    bool ownName = false;
    bool beside = false;
    // Named by the sweep: its header names the file's path, or it has the
    // file's inode in a name of the form before fixed names.
    bool byPath = false;
    // 0: something is there; ENOENT or ENOTDIR: nothing; else why it cannot be looked at.
    int lookError = ENOENT;
    bool regular = false;
    int fd = -1;
    struct stat st = {};
    CopyHeader header;
    bool headerRead = false;
};

struct Candidates {
    std::vector<Candidate> list;
    ~Candidates()
    {
        for (Candidate& c : list)
            if (c.fd >= 0)
                ::close(c.fd);
    }
    void add(const std::string& path, bool byMark, bool ownName, bool beside, bool byPath = false)
    {
        for (Candidate& c : list)
            if (c.path == path) {
                c.byMark = c.byMark || byMark;
                c.ownName = c.ownName || ownName;
                c.beside = c.beside || beside;
                c.byPath = c.byPath || byPath;
                return;
            }
        Candidate c;
        c.path = path;
        c.byMark = byMark;
        c.ownName = ownName;
        c.beside = beside;
        c.byPath = byPath;
        list.push_back(std::move(c));
    }
};

// What is at the candidate's place: opened only where it is a regular file
// (whoever may write the file sets its mark: a device it names is not
// opened, to have no effect), never through a link.
void look(Candidate& c)
{
    struct stat named;
    if (::lstat(c.path.c_str(), &named) != 0) {
        c.lookError = errno;
        return;
    }
    c.lookError = 0;
    c.st = named;
    if (!S_ISREG(named.st_mode))
        return;
    c.fd = ::open(c.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (c.fd < 0) {
        c.lookError = errno;
        return;
    }
    if (::fstat(c.fd, &c.st) != 0 || !S_ISREG(c.st.st_mode)) {
        ::close(c.fd);
        c.fd = -1;
        return;
    }
    c.regular = true;
    c.headerRead = readHeader(c.fd, &c.header);
}

// The folders a reader looks in for copies: the user's own, and the
// owner's of the file as the user table names it (where a save without a
// mark keeps its copy when the folder takes none).
std::vector<std::string> readersCopyFolders(const struct stat& st)
{
    std::vector<std::string> users = paths::userCopyFolders();
    const std::string owners = paths::homeCopyFolderOf(st.st_uid);
    if (!owners.empty() && std::find(users.begin(), users.end(), owners) == users.end())
        users.push_back(owners);
    return users;
}

std::vector<std::string> sweptCopiesOf(const struct stat& st, std::string target);

// The file's other names in its folder, where it has more than one: on a
// file system without marks a save keeps its copy beside the name it was
// saved through. (Where marks are kept, no read lists a folder.)
std::vector<std::string> otherNamesInFolder(const std::string& target, const struct stat& st)
{
    std::vector<std::string> out;
    if (st.st_nlink <= 1)
        return out;
    const std::string own = nameOf(target);
    DIR* dir = ::opendir(folderOf(target).c_str());
    if (!dir)
        return out;
    while (const struct dirent* entry = ::readdir(dir)) {
        struct stat named;
        if (entry->d_ino == st.st_ino && own != entry->d_name
            && ::fstatat(::dirfd(dir), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == st.st_dev
            && named.st_ino == st.st_ino)
            out.push_back(entry->d_name);
    }
    ::closedir(dir);
    return out;
}

// The places of a file's copies: its own copy names, the name its mark
// gives (beside the file, in the folder the mark names, in the readers'
// folders), and what the sweep found of it, each looked at once.
void lookAround(Candidates& out, const Mark* mark, bool marks, const std::string& target, const struct stat& st)
{
    const std::string folder = folderOf(target);
    const std::string besideName = copyNameBeside(nameOf(target));
    const std::string userName = copyNameInUserFolder(st.st_dev, st.st_ino);
    const std::vector<std::string> users = readersCopyFolders(st);
    if (mark) {
        out.add(inFolder(folder, mark->name), true, mark->name == besideName, true);
        if (!mark->folder.empty())
            out.add(inFolder(mark->folder, mark->name), true, false, false);
        for (const std::string& f : users)
            out.add(inFolder(f, mark->name), true, mark->name == userName, false);
        const std::string exact = inFolder(mark->folder.empty() ? folder : mark->folder, mark->name);
        for (Candidate& c : out.list)
            c.exact = c.path == exact;
    }
    out.add(inFolder(folder, besideName), false, true, true);
    if (!marks)
        for (const std::string& name : otherNamesInFolder(target, st))
            out.add(inFolder(folder, copyNameBeside(name)), false, true, true);
    for (const std::string& f : users)
        out.add(inFolder(f, userName), false, true, false);
    for (const std::string& p : sweptCopiesOf(st, target))
        out.add(p, false, false, false, true);
    for (std::size_t i = 0; i < out.list.size(); ++i) {
        Candidate& c = out.list[i];
        look(c);
        // The same file under two of the paths: one candidate.
        for (std::size_t k = 0; k < i && c.regular; ++k) {
            Candidate& first = out.list[k];
            if (first.regular && first.st.st_dev == c.st.st_dev && first.st.st_ino == c.st.st_ino) {
                first.byMark = first.byMark || c.byMark;
                first.exact = first.exact || c.exact;
                first.ownName = first.ownName || c.ownName;
                first.beside = first.beside || c.beside;
                first.byPath = first.byPath || c.byPath;
                ::close(c.fd);
                c.fd = -1;
                c.regular = false;
                c.lookError = ENOENT;
                break;
            }
        }
    }
}

// Whether the candidate's header names this file (st): its device and
// inode (inode numbers repeat across disks), or its inode and a path that
// is the file now (a disk mounted again gives it another device number).
bool namesFile(const Candidate& c, const struct stat& st)
{
    if (!c.headerRead || c.header.inode != static_cast<unsigned long long>(st.st_ino))
        return false;
    if (c.header.device == static_cast<unsigned long long>(st.st_dev))
        return true;
    struct stat named;
    return ::stat(c.header.path.c_str(), &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino;
}

// Whether the candidate speaks of a save of this file. With the mark: its
// token, wherever it lies (a folder copied, moved or restored gives the
// file and its copy new inodes and paths; the proof decides). Without one:
// under the file's own copy name, beside it or naming its inode.
bool isCopyOf(const Candidate& c, const Mark* mark, const struct stat& st)
{
    if (!c.regular || !c.headerRead)
        return false;
    if (mark)
        return c.header.token == mark->token;
    return c.byPath || (c.ownName && (c.beside || namesFile(c, st)));
}

// Whether the copy is this file's own, which only its owner may remove: it
// lies under the file's own copy name or names the file. Another file's
// copy is left for that file.
bool isOwnCopy(const Candidate& c, const struct stat& st)
{
    return c.regular && (c.ownName || c.byPath || namesFile(c, st));
}

// This user's copies in the user's folders, as the sweep's listing (the
// only one) found them: a read of the file a copy's header names looks at
// it too, and so does one of its inode at the name of the form before fixed
// names ("<dev>-<ino>.old<pid>-<n>"). A file restored or copied without its
// mark is found so.
struct SweptCopy {
    std::string path;
    std::string file;
};

struct SweptCopies {
    std::mutex lock;
    std::vector<SweptCopy> copies;
};

SweptCopies& sweptCopies()
{
    static SweptCopies swept;
    return swept;
}

// The swept copies of the file (st) at target (absolute, or empty to be
// made so only where any copy was swept).
std::vector<std::string> sweptCopiesOf(const struct stat& st, std::string target)
{
    std::vector<std::string> out;
    SweptCopies& swept = sweptCopies();
    const std::lock_guard<std::mutex> hold(swept.lock);
    if (swept.copies.empty())
        return out;
    std::string stem = copyNameInUserFolder(st.st_dev, st.st_ino);
    stem.resize(stem.size() - std::strlen(kCopySuffix));
    stem += ".old";
    if (!target.empty() && target[0] != '/')
        target = absoluteOf(target);
    for (const SweptCopy& c : swept.copies)
        if (c.file == target || nameOf(c.path).compare(0, stem.size(), stem) == 0)
            out.push_back(c.path);
    return out;
}

// ------------------------------------------------------------ the policy

enum class Verdict {
    // The mark's copy is not where it says: the place is there and holds
    // nothing; its folder is not there now; the mark gives only a name that
    // is found nowhere a reader looks; the place cannot be looked at.
    Missing,
    Away,
    Unplaced,
    OutOfReach,
    // The file or the copy could not be read to judge it.
    Unreadable,
    // A cut whose old content could not be put back (the file may not be
    // written).
    CannotPutBack,
    // What the mark names is no copy of this file's save; a mark not ours.
    NotACopy,
    ForeignMark,
    // Not as long as its header says.
    Damaged,
    // Made by someone who may not write the file.
    Untrusted,
    // A live save holds it.
    Live,
    OldWhole,
    NewWhole,
    Cut,
    Changed,
    // A copy made with a mark its file no longer carries, the file whole or
    // written since: whoever cleared the mark settled it.
    Settled,
    // A copy beside a name whose file is gone (removeOrphanBeside).
    Orphan,
    // Another file's copy, no mark of this file names: left for that file.
    Elsewhere,
};

// How the line begins: the cut said, or only a claim of one.
enum class Lead { Silent, Cut, Claim };
enum class CopyAct { Keep, Remove, SetAside };

// Verdict → words, mark, copy, stop. {copy}, {file}, {user} (the reader),
// {owner} (the copy's), {reach} (who can reach the copy's place), {error},
// {mark}, {kept}; {clear} and {take} tell how to clear a mark by hand. The
// mark goes only on a verdict about what it names, a copy only once no mark
// names it, only by its owner and only where it is the file's own; a stop
// keeps the file from being read or written over, and is said so.
struct Rule {
    Verdict verdict;
    Lead lead;
    const char* words;
    bool clearMark;
    CopyAct copy;
    bool stop;
};

// Kept files of one file beyond this many go, the oldest first.
constexpr int kKeptMost = 3;

constexpr Rule kPolicy[] = {
    {Verdict::Missing, Lead::Claim, "its mark names a copy '{copy}' that is not there; the file may hold a cut save{take}",
     false, CopyAct::Keep, true},
    {Verdict::Away, Lead::Cut,
     "its copy '{copy}' cannot be found now: its folder is not there; once it is there again, the next read puts it "
     "back{take}",
     false, CopyAct::Keep, true},
    {Verdict::Unplaced, Lead::Cut,
     "its copy '{copy}' cannot be found now: its mark gives only its name, which is neither beside the file nor in "
     "the folders of {user}; a read by the user who saved it looks in that user's folder{take}",
     false, CopyAct::Keep, true},
    {Verdict::OutOfReach, Lead::Cut,
     "its copy '{copy}' cannot be read by {user} ({error}); {reach} can: a read or a save of the file by {reach} puts "
     "it back{take}",
     false, CopyAct::Keep, true},
    {Verdict::Unreadable, Lead::Cut, "the file or its copy '{copy}' could not be read to judge it", false,
     CopyAct::Keep, true},
    {Verdict::CannotPutBack, Lead::Cut,
     "{error}; it is kept in '{copy}', and put back with: tail -n +2 '{copy}' > '{file}'", false, CopyAct::Keep, true},
    {Verdict::NotACopy, Lead::Claim, "its mark names '{copy}', which holds no copy of this file; both are left as they are{clear}",
     false, CopyAct::Keep, false},
    {Verdict::ForeignMark, Lead::Claim, "its mark '{mark}' is not one a save made; it is left as it is{clear}", false,
     CopyAct::Keep, false},
    {Verdict::Damaged, Lead::Cut, "its copy '{copy}' is not whole; it is left as it is{clear}", false, CopyAct::Keep,
     false},
    {Verdict::Untrusted, Lead::Claim, "a file '{copy}' of {owner} claims to be a copy of it; it is not trusted", false,
     CopyAct::Keep, false},
    {Verdict::Live, Lead::Silent, nullptr, false, CopyAct::Keep, false},
    {Verdict::OldWhole, Lead::Silent, nullptr, true, CopyAct::Remove, false},
    {Verdict::NewWhole, Lead::Silent, nullptr, true, CopyAct::Remove, false},
    // Put back first, and said as a put back.
    {Verdict::Cut, Lead::Silent, nullptr, true, CopyAct::Remove, false},
    {Verdict::Changed, Lead::Cut,
     "the file was changed since; its previous content is kept in '{copy}', after its first line (tail -n +2 "
     "'{copy}' gives it; the latest {kept} kept files of it stay)",
     true, CopyAct::SetAside, false},
    {Verdict::Settled, Lead::Silent, nullptr, false, CopyAct::Remove, false},
    {Verdict::Orphan, Lead::Silent, nullptr, false, CopyAct::Remove, false},
    {Verdict::Elsewhere, Lead::Silent, nullptr, false, CopyAct::Keep, false},
};

const Rule& ruleOf(Verdict verdict)
{
    for (const Rule& r : kPolicy)
        if (r.verdict == verdict)
            return r;
    return kPolicy[0];
}

std::string filled(const char* words, const std::vector<std::pair<const char*, std::string>>& values)
{
    std::string out = words;
    for (const auto& [key, value] : values)
        for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + value.size()))
            out.replace(at, std::strlen(key), value);
    return out;
}

// Who may reach path: the owner of the copy there, else of the deepest of
// its folders this user may look at.
uid_t reacherOf(const std::string& path)
{
    struct stat st;
    for (std::string at = path;; at = folderOf(at)) {
        if (::lstat(at.c_str(), &st) == 0)
            return st.st_uid;
        if (at == "/" || at == ".")
            return 0;
    }
}

// One settling of one file: what its mark says, and what is done and said.
class Settling
{
public:
    Settling(int fd, const struct stat& st, const std::string& named, int openError, CutSaveReport* report)
        : m_fd(fd)
        , m_st(st)
        , m_named(named)
        , m_openError(openError)
        , m_report(*report)
    {
        m_report = CutSaveReport();
        m_report.file = named;
    }

    // false: stop (the file is not to be read or written over).
    bool settle(const std::string& target)
    {
        m_markState = readMark(m_fd, &m_mark);
        const Mark* marked = m_markState == MarkState::Present ? &m_mark : nullptr;
        const std::string absolute = absoluteOf(target);
        Candidates found;
        lookAround(found, marked, m_markState != MarkState::Unsupported, absolute, m_st);
        if (m_markState == MarkState::Foreign && !act(Verdict::ForeignMark, nullptr, true))
            return false;
        const Candidate* copy = nullptr;
        if (marked) {
            copy = marksCopy(found);
            if (copy) {
                // Another file's copy speaks only of a cut of this one: a
                // file whole or changed beside it is no proof the mark is
                // this file's, which keeps it and is taken as it is.
                Verdict verdict = judge(*copy);
                if ((verdict == Verdict::OldWhole || verdict == Verdict::NewWhole || verdict == Verdict::Changed)
                    && !isOwnCopy(*copy, m_st))
                    verdict = Verdict::NotACopy;
                if (!act(verdict, copy, true))
                    return false;
            } else {
                const Verdict why = whyNotFound(found, absolute);
                if (!act(why, m_missing, true))
                    return false;
            }
        }
        // Copies under the file's own names that its mark does not name: a
        // save that set no mark, or one settled or cut after its mark went.
        for (const Candidate& c : found.list) {
            if (&c == copy || !isCopyOf(c, nullptr, m_st) || (marked && c.header.token == m_mark.token))
                continue;
            if (!act(unmarkedVerdict(c), &c, false))
                return false;
        }
        return true;
    }

    // What the sweep found of this file: acted on only where the verdict
    // is silent, the rest is left to the file's own read, which says it.
    void settleSwept(const Candidate& c)
    {
        m_markState = readMark(m_fd, &m_mark);
        if (m_markState == MarkState::Present && m_mark.token == c.header.token)
            return;
        const Verdict verdict = unmarkedVerdict(c);
        const Rule& rule = ruleOf(verdict);
        if (rule.lead == Lead::Silent && !rule.stop && verdict != Verdict::Cut && !(c.header.undone && verdict == Verdict::OldWhole))
            act(verdict, &c, false);
    }

private:
    // Among the copies with the mark's token, the first trusted one: its
    // own name or inode first, then where the mark says, then elsewhere.
    const Candidate* marksCopy(const Candidates& found) const
    {
        const Candidate* first = nullptr;
        for (int pass = 0; pass < 3; ++pass)
            for (const Candidate& c : found.list) {
                if (!isCopyOf(c, &m_mark, m_st))
                    continue;
                const bool own = isOwnCopy(c, m_st);
                if ((pass == 0 && !own) || (pass == 1 && (own || !c.exact)) || (pass == 2 && (own || c.exact)))
                    continue;
                if (!first)
                    first = &c;
                if (trusted(c))
                    return &c;
            }
        return first;
    }

    bool trusted(const Candidate& c) const
    {
        // With an ACL, the group bits are its mask: no write there, no write
        // for any named user or group.
        return (c.st.st_uid == ::geteuid() || mayWrite(c.st.st_uid, m_fd, m_st)) && (c.st.st_mode & 022) == 0;
    }

    // Why the mark's copy is not among what lies where the mark says. Only
    // its very place speaks: something there that is no copy of it (said),
    // nothing in a folder that is there, a folder that is not there now, or
    // a place this user may not look at. Other places are anyone's to fill.
    Verdict whyNotFound(const Candidates& found, const std::string& target)
    {
        for (const Candidate& c : found.list) {
            if (!c.exact)
                continue;
            m_missing = &c;
            if (c.lookError == 0)
                return Verdict::NotACopy;
            if (c.lookError != ENOENT && c.lookError != ENOTDIR) {
                m_reach = reacherOf(c.path);
                return Verdict::OutOfReach;
            }
            // A name alone, not the file's own copy name: the copy lay in
            // some user's folder, which this read cannot know.
            if (m_mark.folder.empty() && m_mark.name != copyNameBeside(nameOf(target)))
                return Verdict::Unplaced;
            struct stat folder;
            if (::stat(folderOf(c.path).c_str(), &folder) == 0)
                return S_ISDIR(folder.st_mode) ? Verdict::Missing : Verdict::Away;
            if (errno == ENOENT || errno == ENOTDIR)
                return Verdict::Away;
            m_error = errno;
            m_reach = reacherOf(folderOf(c.path));
            return Verdict::OutOfReach;
        }
        return Verdict::Away;
    }

    Verdict judge(const Candidate& c)
    {
        if (!trusted(c))
            return Verdict::Untrusted;
        if (tryLock(c.fd, F_RDLCK) != 0)
            return Verdict::Live;
        struct stat now, file;
        if (::fstat(c.fd, &now) != 0
            || static_cast<unsigned long long>(now.st_size) != c.header.bytes + c.header.size)
            return Verdict::Damaged;
        if (::fstat(m_fd, &file) != 0)
            return Verdict::Unreadable;
        switch (proveCut(m_fd, static_cast<unsigned long long>(file.st_size), c.fd, c.header)) {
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

    // A copy no mark of this file names. One made with a mark counts only
    // while a file carries it: where the file it names has lost it and is
    // whole or written since, it is settled; a file that is still its cut
    // (a copy that dropped its attributes) is put back; another file's is
    // left to that file.
    Verdict unmarkedVerdict(const Candidate& c)
    {
        const Verdict verdict = judge(c);
        const bool whole = verdict == Verdict::OldWhole || verdict == Verdict::NewWhole;
        // Found by the path its header names alone: only a cut speaks.
        if (!c.ownName && !namesFile(c, m_st))
            return verdict == Verdict::Cut ? verdict : Verdict::Elsewhere;
        if (c.header.marked != 1 || m_markState == MarkState::Unsupported || (!whole && verdict != Verdict::Changed))
            return verdict;
        if (!namesFile(c, m_st))
            return Verdict::Elsewhere;
        return verdict == Verdict::OldWhole ? verdict : Verdict::Settled;
    }

    // One line a settling says: a stop first, then a put back, then the
    // first note.
    void say(Lead lead, bool stop, const std::string& reason, const std::string& copy)
    {
        using Outcome = CutSaveReport::Outcome;
        const Outcome outcome = stop ? Outcome::Kept : lead == Lead::Silent ? Outcome::PutBack : Outcome::Noted;
        const auto rank = [](Outcome o) { return o == Outcome::Kept ? 3 : o == Outcome::PutBack ? 2 : o == Outcome::Noted ? 1 : 0; };
        if (rank(outcome) <= rank(m_report.outcome))
            return;
        m_report.outcome = outcome;
        m_report.claim = lead == Lead::Claim;
        m_report.reason = reason;
        m_report.copy = copy;
    }

    // Acts on the verdict as the policy says; false where it stops.
    // aboutTheMark: the verdict is on what the file's mark names.
    bool act(Verdict verdict, const Candidate* c, bool aboutTheMark, const std::string& error = std::string())
    {
        const Rule& rule = ruleOf(verdict);
        const bool mayWriteFile = m_openError == 0;
        const bool mine = c && c->regular && c->st.st_uid == ::geteuid();
        const bool own = c && isOwnCopy(*c, m_st);
        std::string copyPath = c ? c->path : std::string();

        if (verdict == Verdict::Cut) {
            const int failed = mayWriteFile ? putBackFrom(*c) : m_openError;
            if (failed != 0)
                return act(Verdict::CannotPutBack, c, aboutTheMark, undoFailureReason(failed));
            say(Lead::Silent, false, std::string(), copyPath);
        }
        // A put back that a kill cut after its last write, before the mark
        // or the copy went: the file is the old content whole, and the put
        // back is said by the read that ends it, clearing the mark or
        // removing the copy; a copy only its owner may remove says nothing
        // to others, so the put back is said once. (Without marks the flag
        // alone tells it.)
        if (verdict == Verdict::OldWhole && c && c->header.undone && (aboutTheMark || (mine && own))
            && (aboutTheMark || m_markState == MarkState::Unsupported || c->header.marked >= 0))
            say(Lead::Silent, false, std::string(), copyPath);

        // The mark goes where the policy says and the file may be written; a
        // copy goes or is set aside only once no mark names it.
        bool unmarked = !aboutTheMark;
        if (rule.clearMark && aboutTheMark && mayWriteFile)
            unmarked = clearMark(m_fd, m_mark.token);
        if (unmarked && mine && own && rule.copy == CopyAct::Remove)
            (void)removeIfSame(c->path, c->fd);
        if (unmarked && mine && own && rule.copy == CopyAct::SetAside) {
            const std::string aside = setAside(*c);
            if (!aside.empty())
                copyPath = aside;
        }

        // A copy of another user's that no mark names, of a file changed
        // since, is that user's to judge: no claim speaks of it here.
        if (verdict == Verdict::Changed && !aboutTheMark && !mine)
            return true;
        if (rule.words) {
            const bool withMark = m_markState == MarkState::Present || m_markState == MarkState::Foreign;
            const std::string command = "setfattr -x " + std::string(kMarkName) + " '" + m_named + "'";
            const std::string clear = withMark ? "; to clear the mark: " + command : std::string();
            const std::string take = withMark ? "; to take the file as it is, clear its mark: " + command : std::string();
            const int lookError = m_error != 0 ? m_error : c ? c->lookError : 0;
            say(rule.lead, rule.stop,
                filled(rule.words, {{"{copy}", copyPath},
                                    {"{file}", m_named},
                                    {"{user}", userName(::geteuid())},
                                    {"{owner}", c && c->regular ? userName(c->st.st_uid) : std::string()},
                                    {"{reach}", userName(m_reach)},
                                    {"{error}", !error.empty() ? error : errorText(lookError)},
                                    {"{mark}", std::string(kMarkName)},
                                    {"{kept}", std::to_string(kKeptMost)},
                                    {"{clear}", clear},
                                    {"{take}", take}}),
                copyPath);
            if (verdict == Verdict::Missing && m_report.outcome == CutSaveReport::Outcome::Kept) {
                m_report.missing = true;
                m_report.token = m_mark.token;
            }
        }
        return !rule.stop;
    }

    // Says in the copy that its old content is being put back, where this
    // user may write it and it is the file's own, then puts it back.
    int putBackFrom(const Candidate& c)
    {
        // Only in the file's own copy: another file's tells that file nothing.
        if (c.header.undoAt > 0 && !c.header.undone && isOwnCopy(c, m_st)) {
            const int w = ::open(c.path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            struct stat ws;
            if (w >= 0 && ::fstat(w, &ws) == 0 && ws.st_dev == c.st.st_dev && ws.st_ino == c.st.st_ino
                && ::pwrite(w, "1", 1, off_t(c.header.undoAt)) == 1)
                (void)::fdatasync(w);
            if (w >= 0)
                ::close(w);
        }
        return putBack(m_fd, c.fd, c.header);
    }

    // Moves this user's copy out of the way of the next save, beside
    // itself: "<name>.kvn-kept-<save>"; its path, or empty where it stays.
    // Of one name's kept files the latest kKeptMost stay.
    std::string setAside(const Candidate& c)
    {
        std::string base = nameOf(c.path);
        const std::size_t n = std::strlen(kCopySuffix);
        if (base.size() > n && base.compare(base.size() - n, n, kCopySuffix) == 0)
            base.resize(base.size() - n);
        const std::string folder = folderOf(c.path);
        const std::string stem = inFolder(folder, base + kKeptTag + c.header.token.substr(0, 8));
        for (int k = 1; k < 100; ++k) {
            const std::string to = k == 1 ? stem : stem + "-" + std::to_string(k);
            const int error = placeNoReplace(c.path, to);
            if (error == 0) {
                syncFolder(folder);
                keepLatest(folder, base + kKeptTag);
                return to;
            }
            if (error != EEXIST)
                break;
        }
        return std::string();
    }

    // Removes this user's kept files named prefix... in folder but the
    // latest kKeptMost: old content that was said, of a file long written since.
    static void keepLatest(const std::string& folder, const std::string& prefix)
    {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            return;
        std::vector<std::pair<struct timespec, std::string>> kept;
        while (const struct dirent* entry = ::readdir(dir)) {
            struct stat st;
            if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0
                && ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
                && st.st_uid == ::geteuid())
                kept.emplace_back(st.st_mtim, entry->d_name);
        }
        ::closedir(dir);
        if (kept.size() <= std::size_t(kKeptMost))
            return;
        std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
            return a.first.tv_sec != b.first.tv_sec ? a.first.tv_sec > b.first.tv_sec : a.first.tv_nsec > b.first.tv_nsec;
        });
        for (std::size_t i = std::size_t(kKeptMost); i < kept.size(); ++i)
            (void)::unlink(inFolder(folder, kept[i].second).c_str());
        syncFolder(folder);
    }

    int m_fd;
    const struct stat& m_st;
    std::string m_named;
    int m_openError;
    CutSaveReport& m_report;
    MarkState m_markState = MarkState::None;
    Mark m_mark;
    const Candidate* m_missing = nullptr;
    uid_t m_reach = 0;
    int m_error = 0;
};

// ------------------------------------------------------------ sweeping

// What saves cut by a kill left in the user's folders: temporaries no live
// save holds; this user's copies that no mark names, handed to the one
// settling of their file, which removes those its file proves to be
// nobody's old content; and the copies of the form before fixed names,
// remembered for their file's read. Nothing else: a read changes no other
// file. Once a process, by its first read.
void sweepUserFolders()
{
    for (const std::string& folder : paths::userCopyFolders()) {
        removeStaleTemporaries(folder, std::string());
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            continue;
        while (const struct dirent* entry = ::readdir(dir)) {
            if (!isCopyName(entry->d_name))
                continue;
            Candidate c;
            c.path = inFolder(folder, entry->d_name);
            look(c);
            if (!c.headerRead || c.st.st_uid != ::geteuid())
                continue;
            c.ownName = true;
            {
                SweptCopies& swept = sweptCopies();
                const std::lock_guard<std::mutex> hold(swept.lock);
                swept.copies.push_back({c.path, c.header.path});
            }
            const int file = ::open(c.header.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            struct stat fs;
            if (file >= 0 && ::fstat(file, &fs) == 0 && S_ISREG(fs.st_mode) && namesFile(c, fs)
                && tryLock(file, F_RDLCK) == 0) {
                // Read-only: nothing but this user's copy can change.
                CutSaveReport unsaid;
                Settling(file, fs, c.header.path, EACCES, &unsaid).settleSwept(c);
            }
            if (file >= 0)
                ::close(file);
        }
        ::closedir(dir);
    }
}

// Whether a read must settle anything: a mark, or something under one of
// the file's own copy names. One look at the mark and one at each name.
bool anythingToSettle(int fd, const std::string& target, const struct stat& st)
{
    Mark mark;
    const MarkState state = readMark(fd, &mark);
    if (state == MarkState::Present || state == MarkState::Foreign)
        return true;
    struct stat named;
    if (::lstat(inFolder(folderOf(target), copyNameBeside(nameOf(target))).c_str(), &named) == 0)
        return true;
    if (state == MarkState::Unsupported)
        for (const std::string& name : otherNamesInFolder(target, st))
            if (::lstat(inFolder(folderOf(target), copyNameBeside(name)).c_str(), &named) == 0)
                return true;
    const std::string userName = copyNameInUserFolder(st.st_dev, st.st_ino);
    for (const std::string& f : readersCopyFolders(st))
        if (::lstat(inFolder(f, userName).c_str(), &named) == 0)
            return true;
    return !sweptCopiesOf(st, target).empty();
}

// Whether a name of the file may lie outside its folder.
bool namesApart(const std::string& target, const struct stat& st)
{
    if (st.st_nlink <= 1)
        return false;
    DIR* dir = ::opendir(folderOf(target).c_str());
    if (!dir)
        return true;
    nlink_t here = 0;
    while (const struct dirent* entry = ::readdir(dir)) {
        struct stat named;
        if (entry->d_ino == st.st_ino && ::fstatat(::dirfd(dir), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0
            && named.st_dev == st.st_dev && named.st_ino == st.st_ino)
            ++here;
    }
    ::closedir(dir);
    return here < st.st_nlink;
}

// The user's folder for copies, made where missing. Where no mark leads a
// reader to it, the home's own comes first, as the user table names it:
// every reader looks there (readersCopyFolders), whatever its environment
// says; and it is opened to a search by others where others may read the
// file (searching finds only names asked for, and each copy keeps the
// file's own read permissions).
std::string makeUserCopyFolder(std::string* why, bool homesFirst, bool othersRead)
{
    std::vector<std::string> tried;
    if (homesFirst) {
        tried.push_back(paths::homeCopyFolderOf(::geteuid()));
        tried.push_back(paths::defaultCopyFolder());
    }
    for (const std::string& at : tried) {
        if (at.empty())
            continue;
        std::string ignored;
        const std::string folder = paths::makeUserCopyFolderAt(at, &ignored);
        if (folder.empty())
            continue;
        if (othersRead) {
            (void)::chmod(folderOf(folder).c_str(), 0711);
            (void)::chmod(folder.c_str(), 0711);
        }
        return folder;
    }
    return paths::makeUserCopyFolderAt(paths::stateCopyFolder(), why);
}

} // namespace

std::string copyNameBeside(const std::string& fileName)
{
    return fileName + kCopySuffix;
}

std::string copyNameInUserFolder(dev_t device, ino_t inode)
{
    return std::to_string(static_cast<unsigned long long>(device)) + "-"
         + std::to_string(static_cast<unsigned long long>(inode)) + kCopySuffix;
}

// ------------------------------------------------------------ locks

int lockWaitMilliseconds()
{
    static const int wait = [] {
        const char* test = std::getenv("KVN_TEST");
        const char* asked = std::getenv("KVN_LOCK_WAIT_MS");
        const int ms = test && *test && asked ? std::atoi(asked) : 0;
        return ms > 0 ? ms : 20000;
    }();
    return wait;
}

int tryLock(int fd, short type)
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

int lock(int fd, short type)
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

// ------------------------------------------------------------ settling

std::string undoFailureReason(int error)
{
    if (error == EAGAIN)
        return "another program holds the file";
    if (error == EBADMSG)
        return "the copy is not whole";
    if (error == EACCES || error == EPERM)
        return "the file may not be written";
    return errorText(error);
}

void settleLocked(int fd, const std::string& target, const struct stat& st, const std::string& named, int openError,
                  CutSaveReport* report)
{
    Settling(fd, st, named, openError, report).settle(target);
}

Readiness readyToRead(int fd, const char* path, struct stat* st, CutSaveReport* report)
{
    CutSaveReport local;
    CutSaveReport& r = report ? *report : local;
    r = CutSaveReport();
    if (lock(fd, F_RDLCK) != 0)
        return Readiness::Busy;
    // Taken afresh: a live save that the lock waited for may have changed it.
    if (::fstat(fd, st) != 0)
        return Readiness::Failed;
    static std::once_flag swept;
    std::call_once(swept, sweepUserFolders);
    std::string target;
    if (!paths::resolveLinks(path, &target) || !anythingToSettle(fd, target, *st))
        return Readiness::Ready;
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
            settleLocked(rw, target, *st, path, 0, &r);
        ::close(rw);
        if (locked != 0 || lock(fd, F_RDLCK) != 0)
            return Readiness::Busy;
    } else {
        settleLocked(fd, target, *st, path, openError, &r);
    }
    if (r.outcome == CutSaveReport::Outcome::Kept)
        return Readiness::CutSaveKept;
    return ::fstat(fd, st) == 0 ? Readiness::Ready : Readiness::Failed;
}

void removeOrphanBeside(const std::string& target)
{
    Candidate c;
    c.path = inFolder(folderOf(target), copyNameBeside(nameOf(target)));
    look(c);
    struct Closer {
        int fd;
        ~Closer()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } closer{c.fd};
    if (!c.headerRead || c.header.apart || c.st.st_uid != ::geteuid() || tryLock(c.fd, F_RDLCK) != 0)
        return;
    const int file = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file >= 0) {
        struct stat st;
        Mark mark;
        const bool itsFile = ::fstat(file, &st) == 0 && static_cast<unsigned long long>(st.st_ino) == c.header.inode;
        const bool named = readMark(file, &mark) == MarkState::Present && mark.token == c.header.token;
        ::close(file);
        if (itsFile || named)
            return;
    }
    struct stat named;
    if (::stat(c.header.path.c_str(), &named) == 0 && static_cast<unsigned long long>(named.st_ino) == c.header.inode
        && named.st_dev == c.st.st_dev)
        return;
    if (folderHoldsName(folderOf(c.path), c.st.st_dev, c.header.inode, std::string()))
        return;
    if (ruleOf(Verdict::Orphan).copy == CopyAct::Remove)
        (void)removeIfSame(c.path, c.fd);
}

int takeAsItIs(const std::string& path, const std::string& token)
{
    std::string target;
    if (!paths::resolveLinks(path, &target))
        return ELOOP;
    const int fd = ::open(target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno;
    struct stat st;
    int error = lock(fd, F_WRLCK);
    if (error == 0 && ::fstat(fd, &st) != 0)
        error = errno;
    // Only while its copy is still missing: one that came back is put back
    // by the read that follows.
    CutSaveReport now;
    if (error == 0)
        settleLocked(fd, target, st, path, 0, &now);
    if (error == 0 && now.missing && now.token == token && !clearMark(fd, token))
        error = errno != 0 ? errno : EIO;
    ::close(fd);
    return error;
}

// ------------------------------------------------------------ temporaries

void removeStaleTemporaries(const std::string& folder, const std::string& base)
{
    forEachSaved(folder, base, "tmp", [](const std::string& path, int fd) {
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && tryLock(fd, F_RDLCK) == 0)
            (void)removeIfSame(path, fd);
        return false;
    });
}

NewFile makeLockedFile(const std::string& folder, const std::string& base, mode_t mode)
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
        // A sweep that took it before the lock (it has no name then) means
        // another is made.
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

// ------------------------------------------------------------ the saver's copy

OldContentCopy::~OldContentCopy()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int OldContentCopy::make(const std::string& target, int fd, const struct stat& st, const std::string& content,
                         std::string* why)
{
    const bool marks = keepsMarks(fd);
    struct Place {
        std::string folder, base, name;
    };
    std::vector<std::string> reasons;
    const std::string beside = folderOf(target);
    int besideError = 0;
    const bool besideTakes = paths::folderTakesNewFile(beside, &besideError);
    const Place besidePlace{beside, nameOf(target), copyNameBeside(nameOf(target))};
    const auto userPlace = [&](std::vector<Place>& places, bool homesFirst) {
        std::string cannot;
        const std::string user = makeUserCopyFolder(&cannot, homesFirst, (st.st_mode & 044) != 0);
        if (!user.empty())
            places.push_back({user, std::to_string(static_cast<unsigned long long>(st.st_dev)) + "-"
                                        + std::to_string(static_cast<unsigned long long>(st.st_ino)),
                              copyNameInUserFolder(st.st_dev, st.st_ino)});
        else
            reasons.push_back(cannot);
    };
    const auto madeAt = [&](const std::vector<Place>& places) {
        int error = places.empty() ? EACCES : 0;
        for (const Place& place : places) {
            error = makeIn(place.folder, place.base, place.name, fd, st);
            if (error == 0)
                break;
            struct stat held;
            const bool anothers = error == EEXIST && ::lstat(inFolder(place.folder, place.name).c_str(), &held) == 0
                               && S_ISREG(held.st_mode) && held.st_uid != ::geteuid();
            reasons.push_back("'" + place.folder + "': "
                              + (anothers ? "a copy of " + userName(held.st_uid) + "'s holds the name '" + place.name
                                                + "', which " + userName(held.st_uid)
                                                + "'s next read or save of the file removes once it is settled"
                                 : error == EEXIST ? "something else holds the name '" + place.name + "'"
                                                   : errorText(error)));
        }
        return error;
    };
    const auto said = [&](int error) {
        if (error != 0 && why) {
            why->clear();
            for (const std::string& r : reasons)
                *why += (why->empty() ? "" : ", and ") + r;
        }
        return error;
    };
    m_header = CopyHeader();
    m_header.token = newToken();
    m_header.device = static_cast<unsigned long long>(st.st_dev);
    m_header.inode = static_cast<unsigned long long>(st.st_ino);
    m_header.size = static_cast<unsigned long long>(st.st_size);
    m_header.newSize = content.size();
    m_header.digests = blockDigests(content.data(), content.size());
    m_header.apart = namesApart(target, st);
    m_header.path = absoluteOf(target);
    m_target = target;

    // With a mark, every reader finds the copy where the mark says: beside
    // the file, else in the saver's folder (a reader who may not look there
    // is told who may).
    if (marks) {
        std::vector<Place> places;
        if (besideTakes)
            places.push_back(besidePlace);
        else
            reasons.push_back("its folder '" + beside + "' takes no new file (" + errorText(besideError) + ")");
        userPlace(places, false);
        m_header.marked = 1;
        int error = madeAt(places);
        if (error != 0)
            return said(error);
        // The name alone finds it only beside the file's only name.
        const bool nameOnly = st.st_nlink == 1 && m_path == absoluteOf(inFolder(beside, besidePlace.name));
        error = markFile(fd, m_header.token, m_path, nameOnly, &m_marked);
        // The mark is on disk before the first byte is written over: a
        // power loss never leaves the new bytes without it.
        if (error == 0 && m_marked && ::fsync(fd) != 0) {
            error = errno;
            clearMark(fd, m_header.token);
        }
        if (error != 0) {
            reasons = {"the file takes no mark that names its copy (" + errorText(error) + ")"};
            discard();
            return said(error);
        }
        if (m_marked)
            return 0;
        // No mark fits: the place is chosen again, as where no marks are kept.
        discard();
        reasons.clear();
    }

    // Without a mark, a reader finds the copy only where it looks through
    // any name of the file: beside it where every name lies in its folder
    // (a read through another looks beside that one too), or, for a save
    // by the owner, in the owner's own folder, where every reader looks.
    m_header.marked = 0;
    std::vector<Place> places;
    const std::string noMark = marks ? "the file takes no mark (its room for attributes is full)"
                                     : "its file system keeps no marks";
    // A linked file's copy goes to the owner's folder first: it stays found
    // through the names that remain when one goes, or when one is renamed.
    const bool ownersFirst = st.st_nlink > 1;
    if (ownersFirst && st.st_uid == ::geteuid())
        userPlace(places, true);
    // (A read lists the folder for the other names only where no marks are kept.)
    if (besideTakes && !m_header.apart && (st.st_nlink == 1 || !marks))
        places.push_back(besidePlace);
    if (!ownersFirst && st.st_uid == ::geteuid())
        userPlace(places, true);
    if (places.empty()) {
        const std::string way = marks ? "free room in its attributes" : "keep it on a file system that keeps extended attributes";
        if (m_header.apart || besideTakes)
            reasons = {std::string(m_header.apart ? "it has a name in another folder" : "it has another name")
                       + ", and " + noMark
                       + " that would lead a read through that name to the copy; to save it, save it as its owner "
                       + userName(st.st_uid) + ", give it one name only, or " + way};
        else
            reasons = {"its folder '" + beside + "' takes no new file (" + errorText(besideError) + "), and " + noMark
                       + " that would lead other readers to a copy kept elsewhere than its owner's folder; to save "
                         "it, let "
                       + userName(::geteuid()) + " make files in '" + beside + "', save it as its owner "
                       + userName(st.st_uid) + ", or " + way};
        return said(EACCES);
    }
    return said(madeAt(places));
}

void OldContentCopy::remove(int fd)
{
    if (m_fd < 0)
        return;
    // The mark is gone on disk before its copy is: never a mark without its copy.
    if (m_marked)
        clearMark(fd, m_header.token);
    (void)injectedFault("unmarked", m_target);
    discard();
}

int OldContentCopy::putBackInto(int fd) const
{
    return putBack(fd, m_fd, m_header);
}

void OldContentCopy::discard()
{
    (void)::unlink(m_path.c_str());
    syncFolder(folderOf(m_path));
    ::close(m_fd);
    m_fd = -1;
}

int OldContentCopy::makeIn(const std::string& folder, const std::string& base, const std::string& name, int fd,
                           const struct stat& st)
{
    removeStaleTemporaries(folder, base);
    NewFile temp = makeLockedFile(folder, base, 0600);
    if (temp.fd < 0)
        return temp.error;
    // Readable to whoever may read the file (its group if the saver can
    // give it, which proves the saver a member), written by nobody but its owner.
    const mode_t mode = (st.st_mode & 0444) | 0600;
    const bool grouped = ::fchown(temp.fd, uid_t(-1), st.st_gid) == 0;
    (void)::fchmod(temp.fd, grouped ? mode : (mode & ~mode_t(070)));
    const std::string header = headerLine(m_header);
    const unsigned long long total = header.size() + static_cast<unsigned long long>(st.st_size);
    // A sparse file's copy keeps its holes: no room reserved for them.
    const bool sparse = static_cast<unsigned long long>(st.st_blocks) * 512 < static_cast<unsigned long long>(st.st_size);
    int error = 0;
    if (!sparse && ::fallocate(temp.fd, 0, 0, off_t(total)) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
        error = errno;
    if (error == 0 && ::pwrite(temp.fd, header.data(), header.size(), 0) != ssize_t(header.size()))
        error = errno != 0 ? errno : EIO;
    if (error == 0 && ::ftruncate(temp.fd, off_t(total)) != 0)
        error = errno;
    if (error == 0)
        error = injectedFault("copy", m_target);
    if (error == 0)
        error = copyData(fd, 0, temp.fd, header.size(), static_cast<unsigned long long>(st.st_size), true);
    if (error == 0 && ::fsync(temp.fd) != 0)
        error = errno;
    const std::string path = absoluteOf(inFolder(folder, name));
    // Never over another file: the name may hold anything of anyone's.
    if (error == 0)
        error = placeNoReplace(temp.path, path);
    if (error != 0) {
        (void)::unlink(temp.path.c_str());
        ::close(temp.fd);
        return error;
    }
    syncFolder(folder);
    m_path = path;
    m_fd = temp.fd;
    m_header.bytes = header.size();
    return 0;
}

} // namespace journal
} // namespace kvn
