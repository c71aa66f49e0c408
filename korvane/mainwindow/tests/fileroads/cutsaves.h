// The worlds of the cut-save cells: the store roads, the users, the file
// systems and the jobs that save and read as processes of their own.
#ifndef KVN_FILEROADS_CUTSAVES_H
#define KVN_FILEROADS_CUTSAVES_H

#include <foundation/filedoor.h>
#include <kvn_common/filepaths.h>
#include <kvn_common/savejournal.h>
#include <kvnregistry/registrystore.h>
#include <sorrelby/cxmlfreqtemplevelmeasdatafile.h>
#include <sorrelbywrapper/sorrelbywrapper.h>
#include <tavendra/ctavendra.h>
#include <tavendra/ctavendrautil.h>
#include <ferrolyn/ferrolyn.h>

#include "testsupport.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace cutsaves {

inline constexpr uid_t kNobody = 65534;
// The second and third users of the cells of several users, the group they
// share with nobody, and a user outside it.
inline constexpr uid_t kOther = 65533;
inline constexpr uid_t kThird = 65532;
inline constexpr uid_t kOutsider = 65531;
inline constexpr gid_t kShared = 2000;
// The longest a save or a read of a cell may take (a loaded machine, the
// sanitizers, a lock waited for): far beyond any that works.
inline constexpr unsigned kJobSeconds = 180;

inline std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A road: a store of one of the documents ("old", "new", "mend", "b") and
// a load, with what the load said (its note or refusal) in said; false
// when the load refused the file.
struct StoreRoad {
    const char* name;
    // said: why it was refused (where it was).
    std::function<bool(const std::string& path, const std::string& which, std::string* said)> store;
    std::function<bool(const std::string& path, std::string* said)> load;
};

inline std::string padded(const std::string& which)
{
    // Long enough that half a write is a mix a reader could take.
    return which + "-" + std::string(40, which[0]);
}

// A settings file of a few blocks, as the door's road writes it.
inline QByteArray doorText(const std::string& which)
{
    QByteArray text = "[General]\n";
    for (int i = 0; i < 200; ++i)
        text += "key" + QByteArray::number(i) + "=" + QByteArray::fromStdString(padded(which)) + "\n";
    return text;
}

// Frequencies enough for a measurement file of a few blocks.
inline std::vector<double> frequencies(const std::string& which)
{
    std::vector<double> out;
    for (int i = 0; i < 600; ++i)
        out.push_back(1e6 * (i + 1) + which[0]);
    return out;
}

// A set of a few blocks: its identity and free properties.
inline CTavendra setOf(const std::string& which)
{
    CTavendra set;
    set.SetSensorName(padded(which).substr(0, 30));
    set.SetStockNumber(padded(which).substr(0, 30));
    for (int i = 0; i < 150; ++i)
        set.SetPropertyValue("lab.note" + std::to_string(i), padded(which));
    return set;
}

// A library store that throws its refusal: whether it stored, else why.
inline bool storedOrSaid(const std::function<void()>& store, const char* (*refusal)(), std::string* said)
{
    try {
        store();
    } catch (const FerrolynDLLError&) {
        *said = refusal();
        return false;
    }
    return true;
}

inline const std::vector<StoreRoad>& storeRoads()
{
    static const std::vector<StoreRoad> roads = {
        {"Door",
         [](const std::string& path, const std::string& which, std::string* said) {
             filedoor::Failure failure;
             const bool written = filedoor::writeFile(QFile::decodeName(path.c_str()), doorText(which), &failure);
             *said = failure.reason.toStdString();
             return written;
         },
         [](const std::string& path, std::string* said) {
             QByteArray bytes;
             filedoor::Failure failure;
             QString note;
             const bool read = filedoor::readFile(QFile::decodeName(path.c_str()), filedoor::kSettingsMax, &bytes,
                                                  &failure, false, &note);
             *said = (read ? note : failure.reason).toStdString();
             return read;
         }},
        {"Sorrelby",
         [](const std::string& path, const std::string& which, std::string* said) {
             CXMLFreqTempLevelMeasDataFile file;
             file.CreateFromScratch();
             file.SetSensorName(padded(which).substr(0, 40));
             file.SetStockNumber(padded(which).substr(0, 40));
             file.AppendCalFreqVector(frequencies(which));
             return storedOrSaid([&] { file.StoreToFile(path.c_str()); }, &CXMLFile::LastRefusal, said);
         },
         [](const std::string& path, std::string* said) {
             CXMLFreqTempLevelMeasDataFile file;
             bool loaded = true;
             try {
                 file.LoadFromFile(path.c_str());
             } catch (...) {
                 loaded = false;
             }
             *said = CXMLFile::LastRefusal();
             return loaded;
         }},
        {"SorrelbyWrapper",
         [](const std::string& path, const std::string& which, std::string* said) {
             XMLMeasDataFileHandle h = XMLFreqTempLevelMeasDataFile_New();
             XMLFreqTempLevelMeasDataFile_CreateFromScratch(h);
             XMLFreqTempLevelMeasDataFile_SetSensorName(h, padded(which).substr(0, 40).c_str());
             const std::vector<double> f = frequencies(which);
             XMLFreqTempLevelMeasDataFile_AppendCalFreqVector(h, f.data(), int32_t(f.size()));
             const bool stored = XMLFreqTempLevelMeasDataFile_StoreToFile(h, path.c_str()).code == 0;
             *said = XMLMeasDataFile_LastRefusal();
             XMLFreqTempLevelMeasDataFile_Delete(h);
             return stored;
         },
         [](const std::string& path, std::string* said) {
             XMLMeasDataFileHandle h = XMLFreqTempLevelMeasDataFile_New();
             const bool loaded = XMLFreqTempLevelMeasDataFile_LoadFromFile(h, path.c_str()).code == 0;
             *said = XMLMeasDataFile_LastRefusal();
             XMLFreqTempLevelMeasDataFile_Delete(h);
             return loaded;
         }},
        {"Tavendra",
         [](const std::string& path, const std::string& which, std::string* said) {
             CTavendra set = setOf(which);
             return storedOrSaid([&] { CTavendraUtil::StoreTVDToFile(set, path.c_str(), true); },
                                 &CTavendra::LastStoreRefusal, said);
         },
         [](const std::string& path, std::string* said) {
             CTavendra set;
             bool loaded = true;
             try {
                 CTavendraUtil::LoadTVDFromFile(set, path.c_str(), false, true);
             } catch (...) {
                 loaded = false;
             }
             *said = CTavendra::LastLoadWarning();
             return loaded;
         }},
        {"Ferrolyn",
         [](const std::string& path, const std::string& which, std::string* said) {
             std::string buffer;
             CTavendraUtil::StoreTVDToBuffer(setOf(which), buffer, true);
             int32_t usedV3 = 0;
             const bool stored = FerrolynDLL_load_buf2(buffer.data(), int32_t(buffer.size()), &usedV3).code == 0
                              && FerrolynDLL_set_sensorname_buf(padded(which).substr(0, 30).c_str()).code == 0
                              && FerrolynDLL_store_buf(path.c_str(), 1).code == 0;
             char text[4096] = {};
             FerrolynDLL_warning_messages(sizeof text, text);
             *said = text;
             return stored;
         },
         [](const std::string& path, std::string* said) {
             char major = 0, minor = 0;
             const int code = FerrolynDLL_load_buf3(path.c_str(), &major, &minor).code;
             char text[4096] = {};
             FerrolynDLL_warning_messages(sizeof text, text);
             *said = text;
             if (code != 0)
                 *said += " (" + std::to_string(code) + ")";
             const bool loaded = code == 0;
             while (!said->empty() && said->back() == '\n')
                 said->pop_back();
             return loaded;
         }},
        {"Registry",
         [](const std::string& path, const std::string& which, std::string* said) {
             // One value that spans blocks and tells the documents apart,
             // written first: its save makes the whole document.
             kvnreg::RegistryStore store(path);
             bool ok = store.writeString(kvnreg::Root::CurrentUser, "Software\\Lab", "v0",
                                         std::string(9000, which[0]));
             for (int i = 1; i < 100 && ok; ++i)
                 ok = store.writeString(kvnreg::Root::CurrentUser, "Software\\Lab", "v" + std::to_string(i),
                                        padded("base"));
             *said = store.lastError();
             return ok;
         },
         [](const std::string& path, std::string* said) {
             kvnreg::RegistryStore store(path);
             std::string value;
             const bool read = store.readString(kvnreg::Root::CurrentUser, "Software\\Lab", "v0", value);
             *said = store.lastError();
             return read;
         }},
    };
    return roads;
}

inline std::vector<const StoreRoad*> roadList()
{
    std::vector<const StoreRoad*> out;
    for (const StoreRoad& r : storeRoads())
        out.push_back(&r);
    return out;
}

inline const StoreRoad* roadNamed(const std::string& name)
{
    for (const StoreRoad& r : storeRoads())
        if (name == r.name)
            return &r;
    return nullptr;
}


// The file systems: one that keeps the files' marks (the test's own), and
// one that keeps none (ramfs, mounted in this thread's own mount namespace,
// which the jobs it starts share).
enum class Fs { Marks, NoMarks };

inline const char* nameOf(Fs fs)
{
    return fs == Fs::Marks ? "Marks" : "NoMarks";
}

// Why this process cannot mount a file system of its own, or empty.
inline std::string ownMountNamespace()
{
    static const std::string why = [] {
        if (::geteuid() != 0)
            return std::string("a file system without marks is mounted as root");
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("no mount namespace: ") + std::strerror(errno);
        return std::string();
    }();
    return why;
}

// The test's users, and the names the system's user database gives them:
// no entry of the machine's own table may stand for one of them (a machine
// whose table holds uid 65533 would otherwise name its own user, and put
// that user in or out of the test's group).
struct TestUser {
    const char* name;
    uid_t uid;
    gid_t group;
};
inline const std::vector<TestUser>& testUsers()
{
    static const std::vector<TestUser> users = {
        {"root", 0, 0},
        {"nobody", kNobody, kNobody},
        {"kvn-member", kOther, kOther},
        {"kvn-third", kThird, kThird},
        {"kvn-outsider", kOutsider, kOutsider},
    };
    return users;
}

// Mounts over /etc/passwd, /etc/group and /etc/nsswitch.conf, in the mount
// namespace of the calling thread, a table that holds the test's users
// alone and a switch that asks these files alone (no other source of
// users, such as systemd's, answers first or after); a user-table cache
// daemon's socket is hidden. The files lie in folder. Why it cannot be,
// or empty.
// The test's users as /etc/passwd lists them, with the homes given (the
// rest at their defaults).
inline std::string testPasswd(const std::map<uid_t, std::string>& homes = {})
{
    std::string passwd;
    for (const TestUser& u : testUsers()) {
        const auto home = homes.find(u.uid);
        passwd += std::string(u.name) + ":x:" + std::to_string(u.uid) + ":" + std::to_string(u.group) + "::"
                + (home != homes.end() ? home->second : u.uid == 0 ? "/root" : "/nonexistent")
                + (u.uid == 0 ? ":/bin/sh" : ":/usr/sbin/nologin") + "\n";
    }
    return passwd;
}

inline std::string& userTableFolder()
{
    static std::string folder;
    return folder;
}

inline std::string mountTestUserTable(const std::string& folder)
{
    const std::string passwd = testPasswd();
    std::string group;
    for (const TestUser& u : testUsers())
        group += std::string(u.uid == kNobody ? "nogroup" : u.name) + ":x:" + std::to_string(u.group) + ":\n";
    group += "kvn-lab:x:" + std::to_string(kShared) + ":nobody,kvn-member,kvn-third\n";
    // The machine's switch, but users and groups from the files alone.
    std::string nsswitch;
    std::istringstream machine(bytesOf("/etc/nsswitch.conf"));
    for (std::string line; std::getline(machine, line);) {
        const std::string key = line.substr(0, line.find(':'));
        if (key != "passwd" && key != "group" && key != "shadow" && key != "gshadow" && key != "initgroups")
            nsswitch += line + "\n";
    }
    nsswitch += "passwd: files\ngroup: files\nshadow: files\ngshadow: files\n";
    for (const auto& [file, text] : {std::pair<const char*, std::string>{"passwd", passwd},
                                     {"group", group},
                                     {"nsswitch.conf", nsswitch}}) {
        const std::string made = folder + "/" + file;
        struct stat machine;
        // Without a switch file the system asks the files alone.
        if (std::strcmp(file, "nsswitch.conf") == 0 && ::stat("/etc/nsswitch.conf", &machine) != 0)
            continue;
        {
            std::ofstream out(made, std::ios::trunc);
            out << text;
            if (!out.flush())
                return "the user table cannot be written: " + made;
        }
        if (::chmod(made.c_str(), 0644) != 0
            || ::mount(made.c_str(), ("/etc/" + std::string(file)).c_str(), nullptr, MS_BIND, nullptr) != 0)
            return "the user table cannot be mounted over /etc/" + std::string(file) + ": " + std::strerror(errno);
    }
    for (const char* cache : {"/run/nscd", "/var/run/nscd"}) {
        struct stat st;
        if (::stat(cache, &st) == 0 && S_ISDIR(st.st_mode)
            && ::mount("none", cache, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0755") != 0)
            return std::string("the user-table cache cannot be hidden: ") + std::strerror(errno);
    }
    return std::string();
}

// The test's user table in this process's own mount namespace (the jobs
// it starts share it). Why it cannot be, or empty.
inline std::string ownUserTable()
{
    static const std::string why = [] {
        const std::string cannot = ownMountNamespace();
        if (!cannot.empty())
            return cannot;
        char name[] = "/tmp/kvn-users-XXXXXX";
        if (!::mkdtemp(name) || ::chmod(name, 0755) != 0)
            return std::string("no folder for the user table");
        userTableFolder() = name;
        return mountTestUserTable(name);
    }();
    return why;
}

// Gives the test's users the homes given in the user table of this
// process (ownUserTable), written in place so that the mount stays: where
// a user's home is looked up rather than taken from HOME, it is the one
// the cell made (and moved). False where it cannot be.
inline bool setTestHomes(const std::map<uid_t, std::string>& homes)
{
    if (userTableFolder().empty())
        return false;
    std::ofstream out(userTableFolder() + "/passwd", std::ios::trunc);
    out << testPasswd(homes);
    return bool(out.flush());
}

// Who runs a job: the uid (the test's own where it is not root), its
// groups, its home and state folder.
struct User {
    uid_t uid = uid_t(-1);
    std::vector<gid_t> groups;
    std::string home;
    std::string state;
};

class CutSaveWorld : public ::testing::Test
{
protected:
    // Made on fs (a file system without marks at the top, where asked);
    // false when the case cannot go on (skipped, or the world not made).
    bool makeWorld(Fs fs)
    {
        makeWorldOn(fs);
        return !IsSkipped() && !HasFatalFailure();
    }

    void makeWorldOn(Fs fs)
    {
        char name[] = "/tmp/kvn-cutsave-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        m_top = name;
        if (fs == Fs::NoMarks) {
            const std::string cannot = ownMountNamespace();
            if (!cannot.empty())
                GTEST_SKIP() << cannot;
            ASSERT_EQ(0, ::mount("none", m_top.c_str(), "ramfs", 0, "mode=0755")) << std::strerror(errno);
            m_mounted = true;
        }
        ::chmod(m_top.c_str(), 0755);
        m_asOther = ::geteuid() == 0;
        if (m_asOther) {
            const std::string cannot = ownUserTable();
            if (!cannot.empty())
                GTEST_SKIP() << cannot;
        }
        m_user.uid = m_asOther ? kNobody : ::geteuid();
        m_user.home = m_top + "/home";
        m_state = m_user.state = m_top + "/state";
        m_folder = m_top + "/documents";
        for (const std::string& f : {m_user.home, m_state, m_folder}) {
            ASSERT_EQ(0, ::mkdir(f.c_str(), f == m_state ? 0700 : 0755));
            if (m_asOther) {
                ASSERT_EQ(0, ::chown(f.c_str(), kNobody, kNobody));
            }
        }
    }
    void TearDown() override
    {
        if (m_top.empty())
            return;
        for (const std::string& inner : m_innerMounts)
            ::umount2(inner.c_str(), MNT_DETACH);
        (void)!std::system(("rm -rf '" + m_top + "'/* '" + m_top + "'/.[!.]* 2>/dev/null").c_str());
        if (m_mounted)
            ::umount2(m_top.c_str(), MNT_DETACH);
        ::rmdir(m_top.c_str());
    }

    // A user of its own, home and state folder made (under the folder
    // given, else the world's top).
    User userOf(uid_t uid, const std::string& name, std::vector<gid_t> groups = {}, const std::string& under = {})
    {
        User u;
        u.uid = uid;
        u.groups = std::move(groups);
        u.home = (under.empty() ? m_top : under) + "/home-" + name;
        u.state = u.home + "/state";
        EXPECT_EQ(0, ::mkdir(u.home.c_str(), 0755));
        EXPECT_EQ(0, ::mkdir(u.state.c_str(), 0700));
        EXPECT_EQ(0, ::chown(u.home.c_str(), uid, uid));
        EXPECT_EQ(0, ::chown(u.state.c_str(), uid, uid));
        return u;
    }

    // Runs a job as user (the cell's own by default), with env on top of
    // its home and state folder; the signal that ended it, or its exit
    // code + 1000.
    int run(const std::string& job, const std::vector<std::string>& env, const User* as = nullptr)
    {
        return finish(start(job, env, as));
    }

    // The job started, its process id (< 0 where it could not be).
    pid_t start(const std::string& job, const std::vector<std::string>& env, const User* as = nullptr)
    {
        const User& user = as ? *as : m_user;
        const bool other = user.uid != ::geteuid();
        const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        const QString folder = other ? kvntest::programFolderFor(user.uid, self) : kvntest::binaryDir();
        const std::string program = QFile::encodeName(folder + QLatin1Char('/') + self).toStdString();
        const std::string libraries = QFile::encodeName(folder).toStdString();
        // The answer is the job's, whoever wrote the last one.
        ::unlink(job.substr(job.rfind(' ') + 1).c_str());
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (other
                && (::setgroups(user.groups.size(), user.groups.data()) != 0 || ::setgid(gid_t(user.uid)) != 0
                    || ::setuid(user.uid) != 0))
                ::_exit(92);
            ::setenv("KVN_CUTSAVE_JOB", job.c_str(), 1);
            ::setenv("KVN_TEST", "1", 1);
            ::setenv("HOME", user.home.c_str(), 1);
            ::setenv("XDG_STATE_HOME", user.state.c_str(), 1);
            ::unsetenv("KVN_DOOR_FAULT");
            ::unsetenv("KVN_CUTSAVE_CWD");
            if (other) {
                const char* paths = std::getenv("LD_LIBRARY_PATH");
                ::setenv("LD_LIBRARY_PATH", (libraries + (paths ? std::string(":") + paths : "")).c_str(), 1);
            }
            ::umask(022);
            for (const std::string& e : env) {
                const std::size_t equals = e.find('=');
                if (e.compare(equals + 1, std::string::npos, "<unset>") == 0)
                    ::unsetenv(e.substr(0, equals).c_str());
                else
                    ::setenv(e.substr(0, equals).c_str(), e.substr(equals + 1).c_str(), 1);
            }
            // Every job bounded in time: one that hangs ends, and its cell says so.
            ::alarm(kJobSeconds);
            ::execl(program.c_str(), "kvn_cutsave_job", static_cast<char*>(nullptr));
            ::_exit(93);
        }
        return pid;
    }

    // The signal that ended the job, or its exit code + 1000.
    static int finish(pid_t pid)
    {
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
            return -1;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 1000 + WEXITSTATUS(status);
    }

    // The entries of the file's folder and the users' folders for copies
    // (but the file and its second name).
    std::vector<std::string> leftovers(const std::string& folder, const std::string& file)
    {
        std::vector<std::string> out;
        for (const std::string& f : {folder, m_state + "/kvn/saves", m_top + "/home/.local/state/kvn/saves"}) {
            if (DIR* d = ::opendir(f.c_str())) {
                while (const dirent* e = ::readdir(d)) {
                    const std::string n = e->d_name;
                    if (n != "." && n != ".." && f + "/" + n != file && n != "second-name")
                        out.push_back(f + "/" + n);
                }
                ::closedir(d);
            }
        }
        return out;
    }

    // The one copy of old content that a cut save left.
    std::string copyLeft(const std::string& folder, const std::string& file)
    {
        std::string copy;
        for (const std::string& left : leftovers(folder, file))
            if (left.size() > 8 && left.compare(left.size() - 8, 8, ".kvn-old") == 0)
                copy = left;
        return copy;
    }

    // A copy set aside for a file changed since.
    std::string keptLeft(const std::string& folder, const std::string& file)
    {
        std::string kept;
        for (const std::string& left : leftovers(folder, file))
            if (left.find(".kvn-kept-") != std::string::npos)
                kept = left;
        return kept;
    }

    std::string m_top, m_state, m_folder;
    // File systems mounted inside the world's own.
    std::vector<std::string> m_innerMounts;
    bool m_asOther = false;
    bool m_mounted = false;
    User m_user;
};

inline std::string joined(const std::vector<std::string>& items)
{
    std::string out;
    for (const std::string& i : items)
        out += i + " ";
    return out;
}

inline const std::string kPutBack = "its previous content was put back.";

inline std::string markOf(const std::string& path)
{
    char value[8192];
    const ssize_t n = ::getxattr(path.c_str(), kvn::journal::kMarkName, value, sizeof value);
    return n > 0 ? std::string(value, std::size_t(n)) : std::string();
}

// Writes bytes into the file at path in place (its inode stays), as a
// tool that truncates and writes does.
inline bool writeInPlaceAsATool(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    ::close(fd);
    return ok;
}

// Writes 16 bytes into the file at offset 100, as another tool mends a
// block in place.
inline bool mendOneBlock(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0)
        return false;
    const std::string mend(16, '#');
    const bool ok = ::pwrite(fd, mend.data(), mend.size(), 100) == ssize_t(mend.size());
    ::close(fd);
    return ok;
}

// A copy another user could lay for the file, which would, put back, give
// it a block of that user's choice: its "old content" the file's first
// block and foreign bytes after, its "new content" the file's own after
// the first block, so the file reads as a cut. Empty for a file of one
// block, which cannot look like a cut.
inline std::string lookalikeCopy(const std::string& file)
{
    struct stat st;
    const std::string now = bytesOf(file);
    if (::stat(file.c_str(), &st) != 0 || now.size() <= kvn::journal::kBlock)
        return std::string();
    kvn::journal::CopyHeader h;
    h.token = std::string(32, 'a');
    h.device = st.st_dev;
    h.inode = st.st_ino;
    h.size = now.size();
    const std::string foreign =
        now.substr(0, kvn::journal::kBlock) + std::string(now.size() - kvn::journal::kBlock, 'X');
    const std::string planted = std::string(kvn::journal::kBlock, 'Y') + now.substr(kvn::journal::kBlock);
    h.newSize = planted.size();
    h.digests = kvn::journal::blockDigests(planted.data(), planted.size());
    h.path = file;
    return kvn::journal::headerLine(h) + foreign;
}

} // namespace cutsaves

#endif
