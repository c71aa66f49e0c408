/*
 * Splits and joins paths, follows links, and finds or makes the folders under a user's state
 * folder where copies are kept. The string helpers never touch the disk; the others ask the system
 * and report failure by a false, an empty string or a fallback value. The copy folder comes from
 * XDG_STATE_HOME, then HOME, then the user table, and an empty string stands for no usable home
 * throughout. The only state shared between calls is the locked table of folders by user.
 */
#include "kvn_common/filepaths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvn {
namespace paths {

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".", so the result can always be opened
// as a folder.
std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The root is dropped before joining, so "/" and "x" give "/x" and not "//x".
std::string inFolder(const std::string& folder, const std::string& name)
{
    return (folder == "/" ? std::string() : folder) + "/" + name;
}

// Follows links at the last name only, by hand, because the end of the chain may not exist yet: a
// failed lstat also ends the walk with true. After 40 links, as in a loop, it returns false and
// leaves target unset.
bool resolveLinks(const std::string& path, std::string* target)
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
        // A result that fills the buffer may have been cut short, so it is refused.
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link)
            return false;
        const std::string next(link, static_cast<std::size_t>(n));
        const std::size_t slash = current.rfind('/');
        // A relative link counts from the folder holding it: "/a/b" pointing to "c" becomes
        // "/a/c".
        if (next[0] == '/' || slash == std::string::npos)
            current = next;
        else
            current = current.substr(0, slash + 1) + next;
    }
    return false;
}

// Only the folder goes through realpath, so the file itself need not exist and a link in its last
// name stays as it is. If the folder cannot be resolved, a relative target is joined to the
// working directory.
std::string absoluteOf(const std::string& target)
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

void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

bool folderTakesNewFile(const std::string& folder, int* error)
{
    // AT_EACCESS checks the effective user, as a real create would; a new entry needs both write
    // and search permission.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
        return true;
    *error = errno;
    return false;
}

std::string errorText(int error)
{
    std::string text = std::strerror(error);
    // Lowers the first letter to fit mid-sentence, but not where a second capital suggests an
    // acronym: "No space" becomes "no space".
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || text[1] < 'A' || text[1] > 'Z'))
        text[0] = char(text[0] - 'A' + 'a');
    return text;
}

std::string userName(uid_t uid)
{
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return found->pw_name;
    // Also reached when the entry does not fit the buffer, so the caller still gets a usable name.
    return std::to_string(uid);
}

namespace {

std::string homeFolder()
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
    // A home of "/" counts as none, which keeps copies out of the root folder.
    return h == "/" ? std::string() : h;
}

} // namespace

std::string defaultCopyFolder()
{
    const std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.local/state/kvn/saves";
}

std::string stateCopyFolder()
{
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg && *xdg == '/')
        return std::string(xdg) + "/kvn/saves";
    return defaultCopyFolder();
}

std::vector<std::string> userCopyFolders()
{
    std::vector<std::string> out;
    // Without a usable XDG_STATE_HOME both calls give the same folder, which is then listed once.
    for (const std::string& f : {stateCopyFolder(), defaultCopyFolder()})
        if (!f.empty() && std::find(out.begin(), out.end(), f) == out.end())
            out.push_back(f);
    return out;
}

std::string homeCopyFolderOf(uid_t uid)
{
    // Asked at each read of a file that may hold a cut save: the table is
    // asked once per user a process meets.
    static std::mutex lock;
    static std::map<uid_t, std::string> known;
    const std::lock_guard<std::mutex> hold(lock);
    const auto at = known.find(uid);
    if (at != known.end())
        return at->second;
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[1024];
    std::string folder;
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir
        && found->pw_dir[0] == '/' && std::strcmp(found->pw_dir, "/") != 0)
        folder = std::string(found->pw_dir) + "/.local/state/kvn/saves";
    // An empty result is remembered too, so a user without a home is not looked up again.
    known.emplace(uid, folder);
    return folder;
}

std::string makeUserCopyFolderAt(const std::string& folder, std::string* why)
{
    if (folder.empty()) {
        *why = "the user has no home folder to keep it in";
        return std::string();
    }
    // The folder must end in "/kvn/saves". For "/h/s/kvn/saves" stateEnd is 4, so "/h" and "/h/s"
    // are made with 0755, and "/h/s/kvn" and the last folder with 0700.
    const std::size_t stateEnd = folder.size() - std::strlen("/kvn/saves");
    int madeError = 0;
    // A failed mkdir does not stop the walk, since a parent may refuse it and yet exist; the first
    // error is kept for the message.
    for (std::size_t p = 1; p <= folder.size(); ++p)
        if ((p == folder.size() || folder[p] == '/')
            && ::mkdir(folder.substr(0, p).c_str(), p <= stateEnd ? 0755 : 0700) != 0 && errno != EEXIST
            && madeError == 0)
            madeError = errno;
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0) {
        *why = "the user's folder '" + folder + "' cannot be made (" + errorText(madeError ? madeError : errno) + ")";
        return std::string();
    }
    // As lstat does not follow the last name, a link to a folder is refused here too.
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

} // namespace paths
} // namespace kvn
