// File systems that refuse a save, for the tests of the roads that replace
// a user's file: a full disk and a read-only folder (a small tmpfs in a
// mount namespace of a child process, so that nothing outside the test
// sees it; root ignores permission bits, so only a mount stops it), and a
// process killed in the middle of its write.
#ifndef KVN_TESTSUPPORT_HOSTILEFS_H
#define KVN_TESTSUPPORT_HOSTILEFS_H

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hostilefs {

enum class Disk { Full, ReadOnly };

inline const char* nameOf(Disk disk)
{
    return disk == Disk::Full ? "full disk" : "read-only folder";
}

inline std::string contentOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool writeWhole(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    return bool(out);
}

// Fills the file system of folder to its last byte.
inline void fill(const std::string& folder)
{
    const int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string block(4096, 'f');
    for (std::size_t size = block.size(); size > 0;) {
        if (::write(fd, block.data(), size) < 0)
            size /= 2;
    }
    ::close(fd);
}

struct Outcome {
    // Why the hostile file system could not be made (the caller skips), or
    // empty.
    std::string skipped;
    // What body found wrong, or empty.
    std::string failures;
};

// Runs body in a child process and hands back what it answered, and
// whether the child ended by itself with it.
struct ChildAnswer {
    bool ended = false;
    std::string text;
};

inline ChildAnswer inChildProcess(const std::function<std::string()>& body)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {};
    }
    if (pid == 0) {
        ::close(fds[0]);
        const std::string answer = body();
        const bool sent = answer.empty() || ::write(fds[1], answer.data(), answer.size()) == ssize_t(answer.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    ChildAnswer answer;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        answer.text.append(buffer, std::size_t(n));
    }
    ::close(fds[0]);
    int status = 0;
    answer.ended = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return answer;
}

// Runs body in a child process whose folder is a tmpfs of 64 KiB, in a
// mount namespace of its own. The folder holds old.dat with `old` when
// body runs, and the disk is then full or read-only. body answers what it
// found wrong, or an empty text.
inline Outcome onHostileDisk(const std::string& folder, Disk disk, const std::string& old,
                             const std::function<std::string(const std::string& oldFile)>& body)
{
    const ChildAnswer answer = inChildProcess([&] {
        std::string report;
        const auto mountError = [&](const char* what) {
            report = std::string("S") + what + ": " + std::strerror(errno);
        };
        const std::string oldFile = folder + "/old.dat";
        if (::unshare(CLONE_NEWNS) != 0)
            mountError("unshare(CLONE_NEWNS)");
        else if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            mountError("private mounts");
        else if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
            mountError("mount tmpfs");
        else if (!writeWhole(oldFile, old))
            report = "Fthe old file could not be made";
        else if (disk == Disk::ReadOnly
                 && ::mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") != 0)
            mountError("remount read-only");
        if (report.empty()) {
            if (disk == Disk::Full)
                fill(folder);
            report = "F" + body(oldFile);
            if (contentOf(oldFile) != old)
                report += "the old file changed; ";
        }
        return report;
    });
    if (!answer.ended || answer.text.empty())
        return {"", "the child process ended without its report"};
    if (answer.text[0] == 'S')
        return {answer.text.substr(1), ""};
    return {"", answer.text.substr(1)};
}

// Runs save in a child process that a signal kills once a file it writes
// grows past limit bytes (RLIMIT_FSIZE, SIGXFSZ): in the middle of its
// write, at the same byte every run. The signal that ended the child, or 0
// when it ended by itself.
inline int killedWhileWriting(std::size_t limit, const std::function<void()>& save)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        const rlimit size{rlim_t(limit), rlim_t(limit)};
        ::signal(SIGXFSZ, SIG_DFL);
        if (::setrlimit(RLIMIT_FSIZE, &size) == 0) {
            try {
                save();
            } catch (...) {
            }
        }
        ::_exit(0);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return 0;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// What a save of target cut by a kill leaves: its temporary file beside
// it, named for a process that has ended. The file's path, or empty.
inline std::string leftoverOfKilledSave(const std::string& target, const std::string& bytes)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return std::string();
    const std::string path = target + ".tmp" + std::to_string(pid) + "-0";
    return writeWhole(path, bytes) ? path : std::string();
}

// In a child process that took another user's id: a state folder of that
// user's own (XDG_STATE_HOME), where a save in place keeps the file's old
// content while it writes, as the user's home would give it; removed with
// what is in it when the object goes.
class OwnStateFolder
{
public:
    OwnStateFolder()
    {
        char name[] = "/tmp/kvn-state-XXXXXX";
        if (::mkdtemp(name)) {
            m_path = name;
            ::setenv("XDG_STATE_HOME", name, 1);
        }
    }
    ~OwnStateFolder()
    {
        if (!m_path.empty())
            (void)!std::system(("rm -rf '" + m_path + "'").c_str());
    }
    OwnStateFolder(const OwnStateFolder&) = delete;
    OwnStateFolder& operator=(const OwnStateFolder&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace hostilefs

#endif
