// The generated census of cut saves: every way a user can come to a cut
// save, as the product of who saves, whether the saver may write the file's
// folder, whether the file takes the save's mark, the file's names, what
// happened to the file and its copy after the cut, and who reads it through
// which name. In every cell the read keeps the invariant the save journal
// holds:
//   a file whose save was cut reads as its old content whole or its new
//   content whole, or is refused with words that are true and a way on the
//   user can take; no read or save loads, keeps or writes a mix, and none
//   deletes, clears or trusts what it has not proved.
// A cell judges the read from both sides: where the copy of the old content
// can be found and read by the reader, the old content must come back and
// be said once; where it cannot (out of the reader's reach, or gone), the
// read must refuse, or take the file only as a claim it says, and the way
// on it names must work; whatever the read does, no file that was not
// proved the cut's own is changed or removed, no mark goes while the file
// is not whole, and each thing said is true.
//
// Cells that cannot exist are not generated:
// - a reader who is the saver under another role (the owner or root who
//   saved reads as "the saver");
// - the second name of a file that has one;
// - a folder root may not write on a file system without marks: only an
//   immutable folder shuts root out, and ramfs has no such flag (a
//   read-only mount would make the file read-only too);
// - a forged mark on a file that takes no mark (its attribute space full,
//   or its file system keeping none);
// - the copy deleted or its folder taken away where the save writes a new
//   file renamed over the old one (the owner or root, an open folder, one
//   name): such a save makes no copy.
// Where the save was refused before it wrote (allowed only where no mark
// holds), or its copy lies beside a name of the file (its folder away
// would take the file too), or the real copy holds the only place another
// user could fill, the cells that need those are skipped, with the reason.
//
// A copy is tied to its file by the file's mark (the same token), or, with
// no mark, by its header naming the file's inode under one of the file's
// own copy names. A file copied, moved or restored without its mark has
// lost that tie: there a read may take the file as it is (it cannot know
// the cut), and is held to the side of what it must not do. Copies are
// sought in the folders of the file's names and in every user's folders
// for copies.
#include "cutsaves.h"

#include <set>

#include <linux/fs.h>
#include <sys/ioctl.h>

namespace cutsavecensus {
namespace {

using namespace cutsaves;

enum class Saver { Owner, Member, Root };
// Whether the saver may write the file's folder.
enum class Folder { Open, Shut };
// The mark fits; the file's attribute space is full (no mark); the file
// system keeps no marks (ramfs).
enum class Mark { Fits, Full, None };
// One name, or a second name in another folder.
enum class Names { One, TwoApart };
enum class After {
    Nothing,
    FileCopiedAlone,
    WorldCopied,
    MovedToOtherFs,
    TarWithAttributes,
    TarWithoutAttributes,
    HardLinkSnapshot,
    CopyDeleted,
    CopyAwayThenBack,
    OneBlockMended,
    LaterSaveByAnother,
    ForgedMark,
    PlantedCopy,
};
enum class Reader { Saver, Owner, Member, Root };
enum class Through { First, Second };

struct Cell {
    Saver saver;
    Folder folder;
    Mark mark;
    Names names;
    After after;
    Reader reader;
    Through through;
};

const char* nameOf(Saver s)
{
    return s == Saver::Owner ? "Owner" : s == Saver::Member ? "Member" : "Root";
}

const char* nameOf(Mark m)
{
    return m == Mark::Fits ? "MarkFits" : m == Mark::Full ? "AttributesFull" : "NoMarks";
}

const char* nameOf(After a)
{
    static const char* const names[] = {"Nothing",           "FileCopiedAlone",      "WorldCopied",
                                        "MovedToOtherFs",    "TarWithAttributes",    "TarWithoutAttributes",
                                        "HardLinkSnapshot",  "CopyDeleted",          "CopyAwayThenBack",
                                        "OneBlockMended",    "LaterSaveByAnother",   "ForgedMark",
                                        "PlantedCopy"};
    return names[int(a)];
}

const char* nameOf(Reader r)
{
    static const char* const names[] = {"SaverReads", "OwnerReads", "MemberReads", "RootReads"};
    return names[int(r)];
}

// A save that writes a new file renamed over the old one: no copy.
bool renames(Saver s, Folder f, Names n)
{
    return s != Saver::Member && f == Folder::Open && n == Names::One;
}

std::vector<Cell> census()
{
    std::vector<Cell> out;
    for (const Saver s : {Saver::Owner, Saver::Member, Saver::Root})
        for (const Folder f : {Folder::Open, Folder::Shut})
            for (const Mark m : {Mark::Fits, Mark::Full, Mark::None})
                for (const Names n : {Names::One, Names::TwoApart})
                    for (int a = 0; a <= int(After::PlantedCopy); ++a)
                        for (const Reader r : {Reader::Saver, Reader::Owner, Reader::Member, Reader::Root})
                            for (const Through t : {Through::First, Through::Second}) {
                                const After after = After(a);
                                if ((r == Reader::Owner && s == Saver::Owner) || (r == Reader::Root && s == Saver::Root)
                                    || (t == Through::Second && n == Names::One)
                                    || (s == Saver::Root && f == Folder::Shut && m == Mark::None)
                                    || (after == After::ForgedMark && m != Mark::Fits)
                                    || ((after == After::CopyDeleted || after == After::CopyAwayThenBack)
                                        && renames(s, f, n)))
                                    continue;
                                out.push_back({s, f, m, n, after, r, t});
                            }
    return out;
}

std::string cellName(const ::testing::TestParamInfo<Cell>& info)
{
    const Cell& c = info.param;
    return std::string(nameOf(c.saver)) + "Saves_" + (c.folder == Folder::Open ? "FolderOpen" : "FolderShut") + "_"
         + nameOf(c.mark) + "_" + (c.names == Names::One ? "OneName" : "TwoNamesApart") + "_" + nameOf(c.after) + "_"
         + nameOf(c.reader) + (c.through == Through::First ? "First" : "Second");
}

bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// What follows a copy's header line.
std::string contentOf(const std::string& copy)
{
    const std::string bytes = bytesOf(copy);
    const std::size_t end = bytes.find('\n');
    return end == std::string::npos ? std::string() : bytes.substr(end + 1);
}

// The immutable flag of a folder (which shuts out root too).
bool setImmutable(const std::string& folder, bool on)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

// Whether the user may open the file to read it, or look into the folder
// (checked as that user).
bool userMay(const User& user, const std::string& path, bool lookInto)
{
    if (user.uid == 0)
        return exists(path);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(user.groups.size(), user.groups.data()) != 0 || ::setgid(gid_t(user.uid)) != 0
            || ::setuid(user.uid) != 0)
            ::_exit(2);
        if (lookInto)
            ::_exit(::access(path.c_str(), X_OK) == 0 ? 0 : 1);
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
        ::_exit(fd >= 0 ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev
        && sa.st_ino == sb.st_ino;
}

// The user with home and state folder under another root of the world.
User movedTo(const User& u, const std::string& from, const std::string& to)
{
    User moved = u;
    for (std::string* p : {&moved.home, &moved.state})
        if (p->compare(0, from.size(), from) == 0)
            *p = to + p->substr(from.size());
    return moved;
}

class CutSaveCensusCells : public CutSaveWorld, public ::testing::WithParamInterface<Cell>
{
protected:
    void TearDown() override
    {
        if (!m_shut.empty())
            (void)setImmutable(m_shut, false);
        if (!m_world.empty())
            (void)setTestHomes({});
        CutSaveWorld::TearDown();
    }

    // The user table gives the users their homes under root, as HOME does.
    void homesUnder(const std::string& root)
    {
        std::map<uid_t, std::string> homes;
        for (const User& u : users())
            homes[u.uid] = movedTo(u, m_world, root).home;
        ASSERT_TRUE(setTestHomes(homes)) << "the user table cannot be written";
    }

    // The users, with homes under root.
    void makeUsers(const std::string& root)
    {
        m_owner = userOf(kNobody, "owner", {kShared}, root);
        m_member = userOf(kOther, "member", {kShared}, root);
        m_third = userOf(kThird, "third", {kShared}, root);
        m_root = userOf(0, "root", {}, root);
    }

    std::vector<User> users() const { return {m_owner, m_member, m_third, m_root}; }

    const User& userOfUid(uid_t uid) const
    {
        for (const User* u : {&m_owner, &m_member, &m_third, &m_root})
            if (u->uid == uid)
                return *u;
        return m_root;
    }

    // Every user's folders for copies, under root.
    std::vector<std::string> copyFolders(const std::string& root) const
    {
        std::vector<std::string> out = {root + "/lab", root + "/elsewhere", root + "/alone"};
        for (const User& u : users()) {
            const User moved = movedTo(u, m_world, root);
            out.push_back(moved.state + "/kvn/saves");
            out.push_back(moved.home + "/.local/state/kvn/saves");
        }
        return out;
    }

    // The entries under root whose names end in suffix or hold it.
    std::vector<std::string> entries(const std::string& root, const std::string& part) const
    {
        std::vector<std::string> out;
        for (const std::string& f : copyFolders(root))
            if (DIR* d = ::opendir(f.c_str())) {
                while (const dirent* e = ::readdir(d))
                    if (std::string(e->d_name).find(part) != std::string::npos)
                        out.push_back(f + "/" + e->d_name);
                ::closedir(d);
            }
        return out;
    }

    int load(const std::string& path, const User& as, std::string* said)
    {
        const int done = run("load Door old " + path + " " + m_answer, {}, &as);
        *said = bytesOf(m_answer);
        return done;
    }

    std::string m_world, m_answer, m_shut;
    User m_owner, m_member, m_third, m_root;
};

// What the cell's after left: where the file is read, where its copy lies,
// and what must not change.
struct Scene {
    std::string root;
    std::string first, second;
    // The copy of the old content the cut left (empty: none), and whose.
    std::string copy, token;
    uid_t copyOwner = 0;
    // The copy of the file copied from, which a mark may name too.
    std::string original;
    bool copyDeleted = false;
    // Nothing on disk ties the file to its copy any more, unless a mark of
    // the save still stands: a read that finds no copy takes the file.
    bool tieLost = false;
    // The save's copy was made while the file held its mark.
    bool savedWithMark = false;
    std::string later, mended;
    std::map<std::string, std::string> keep;
};

// The token of the file's mark, and of a copy's header.
std::string markToken(const std::string& path)
{
    const std::string mark = markOf(path);
    return mark.size() < 3 ? std::string() : mark.substr(2, mark.find(' ', 2) - 2);
}

std::string headerField(const std::string& copy, const std::string& field)
{
    const std::string bytes = bytesOf(copy);
    const std::string line = bytes.substr(0, bytes.find('\n'));
    const std::size_t at = line.find(" " + field + "=");
    if (at == std::string::npos)
        return std::string();
    const std::size_t begin = at + field.size() + 2;
    return line.substr(begin, line.find(' ', begin) - begin);
}

// The places a reader of the file at path looks for its copy: what its
// mark names (true: by the mark), the file's own copy names, in the
// reader's own folders.
std::vector<std::pair<std::string, bool>> placesLooked(const std::string& path, const User& reader)
{
    std::vector<std::pair<std::string, bool>> out;
    const std::string folder = kvn::paths::folderOf(path);
    const std::vector<std::string> readerFolders = {reader.state + "/kvn/saves",
                                                    reader.home + "/.local/state/kvn/saves"};
    const std::string mark = markOf(path);
    const std::size_t space = mark.find(' ', 2);
    const std::string named = space == std::string::npos ? std::string() : mark.substr(space + 1);
    if (!named.empty()) {
        if (named[0] == '/')
            out.push_back({named, true});
        out.push_back({folder + "/" + kvn::paths::nameOf(named), true});
        for (const std::string& f : readerFolders)
            out.push_back({f + "/" + kvn::paths::nameOf(named), true});
    }
    out.push_back({folder + "/" + kvn::journal::copyNameBeside(kvn::paths::nameOf(path)), false});
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        for (const std::string& f : readerFolders)
            out.push_back({f + "/" + kvn::journal::copyNameInUserFolder(st.st_dev, st.st_ino), false});
    return out;
}

// The copy (one of copies) the reader of the file at path finds and may
// take for its own: one its mark names with the mark's token, or one under
// the file's own copy names whose header names the file's inode (without
// the mark, nothing else ties a copy to the file). Empty: none.
std::string copyFound(const std::string& path, const User& reader, const std::vector<std::string>& copies)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::string();
    const std::string token = markToken(path);
    for (const auto& [place, byMark] : placesLooked(path, reader))
        for (const std::string& copy : copies) {
            if (copy.empty() || !sameFile(place, copy))
                continue;
            const bool sameSave = !token.empty() && headerField(copy, "token") == token;
            if (sameSave || (!byMark && headerField(copy, "ino") == std::to_string(st.st_ino)))
                return copy;
        }
    return std::string();
}

TEST_P(CutSaveCensusCells, AReadOfACutSaveIsWholeOrRefusedTruly)
{
    const Cell& c = GetParam();
    if (!makeWorld(c.mark == Mark::None ? Fs::NoMarks : Fs::Marks))
        return;
    if (!m_asOther)
        GTEST_SKIP() << "the census's users are made as root";

    // The world: the lab's folder (the owner's, the group's), a second
    // folder, the users' homes; all under one folder that is copied,
    // moved and restored as a whole.
    m_world = m_top + "/w";
    const std::string answers = m_top + "/answers";
    ASSERT_EQ(0, ::mkdir(answers.c_str(), 01777));
    ASSERT_EQ(0, ::chmod(answers.c_str(), 01777));
    m_answer = answers + "/answer";
    ASSERT_EQ(0, ::mkdir(m_world.c_str(), 0755));
    makeUsers(m_world);
    homesUnder(m_world);
    for (const char* f : {"/lab", "/elsewhere", "/alone"}) {
        const std::string folder = m_world + f;
        ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
        ASSERT_EQ(0, ::chown(folder.c_str(), kNobody, kShared));
        ASSERT_EQ(0, ::chmod(folder.c_str(), 0775));
    }
    const std::string lab = m_world + "/lab";
    const std::string file = lab + "/data.file";
    const std::string second = m_world + "/elsewhere/data-second.file";
    const std::string oldBytes = doorText("old").toStdString();
    const std::string newBytes = doorText("new").toStdString();
    // Names what a file holds, for the words of a failure.
    struct Kinds {
        const std::string& oldBytes;
        const std::string& newBytes;
        std::string of(const std::string& bytes) const
        {
            return bytes == oldBytes ? "the old content"
                 : bytes == newBytes ? "the new content"
                                     : std::to_string(bytes.size()) + " bytes, neither old nor new";
        }
    } const kinds{oldBytes, newBytes};
    {
        std::ofstream(file, std::ios::binary) << oldBytes;
    }
    ASSERT_EQ(0, ::chown(file.c_str(), kNobody, kShared));
    ASSERT_EQ(0, ::chmod(file.c_str(), 0664));
    if (c.names == Names::TwoApart) {
        ASSERT_EQ(0, ::link(file.c_str(), second.c_str()));
    }
    if (c.mark == Mark::Full) {
        // The user's attributes fill the file's space to the last byte.
        int added = 0;
        for (std::size_t size = 1000; size > 0; size /= 2)
            while (::setxattr(file.c_str(), ("user.fill" + std::to_string(added)).c_str(),
                              std::string(size, 'f').data(), size, 0)
                   == 0)
                ++added;
        ASSERT_GT(added, 0);
        ASSERT_EQ(ENOSPC, errno);
    }
    const User& saver = c.saver == Saver::Owner ? m_owner : c.saver == Saver::Member ? m_member : m_root;
    if (c.folder == Folder::Shut) {
        ASSERT_EQ(0, ::chmod(lab.c_str(), 0555));
        if (c.saver == Saver::Root) {
            ASSERT_TRUE(setImmutable(lab, true)) << "no immutable folder here: " << std::strerror(errno);
            m_shut = lab;
        }
    }

    // The save of the new content, killed in the middle of its write; one
    // that is refused before it writes leaves the old file whole (allowed
    // only where no mark can tell a reader where the copy is).
    const int saved = run("store Door new " + file + " " + m_answer, {"KVN_DOOR_FAULT=write:KILL:" + file}, &saver);
    const std::string cutBytes = bytesOf(file);
    if (saved != SIGKILL) {
        ASSERT_EQ(1001, saved) << "the save neither ran nor was refused";
        ASSERT_NE(Mark::Fits, c.mark) << "a save that works with its mark was refused";
        ASSERT_TRUE(oldBytes == cutBytes) << "a refused save wrote (" << kinds.of(cutBytes) << ")";
    }
    Scene s;
    s.root = m_world;
    s.first = file;
    s.second = second;
    // One copy (under one name, or names of one file).
    std::vector<std::string> copies = entries(m_world, ".kvn-old");
    copies.erase(std::remove_if(copies.begin() + std::min<std::size_t>(1, copies.size()), copies.end(),
                                [&](const std::string& other) { return sameFile(other, copies.front()); }),
                 copies.end());
    ASSERT_LE(copies.size(), 1u) << joined(copies);
    if (!copies.empty()) {
        s.copy = copies.front();
        struct stat cs;
        ASSERT_EQ(0, ::stat(s.copy.c_str(), &cs));
        s.copyOwner = cs.st_uid;
        s.token = headerField(s.copy, "token");
        s.savedWithMark = !s.token.empty() && markToken(file) == s.token;
    }
    if (cutBytes != oldBytes && cutBytes != newBytes) {
        ASSERT_NE("", s.copy) << "a mix with no copy of the old content";
    }
    if (s.copy.empty() && (c.after == After::CopyDeleted || c.after == After::CopyAwayThenBack))
        GTEST_SKIP() << "the save was refused before it wrote: it made no copy";
    const User& reader = c.reader == Reader::Saver ? saver
                       : c.reader == Reader::Owner ? m_owner
                       : c.reader == Reader::Root  ? m_root
                       : &saver == &m_member       ? m_third
                                                   : m_member;

    // What happened after the cut.
    const auto sh = [](const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); };
    const auto moveWorld = [&](const std::string& to) {
        if (!s.copy.empty())
            s.copy = to + s.copy.substr(m_world.size());
        s.first = to + s.first.substr(m_world.size());
        s.second = to + s.second.substr(m_world.size());
        s.root = to;
        homesUnder(to);
    };
    const std::string tar = "tar --xattrs --xattrs-include='user.*' ";
    switch (c.after) {
    case After::Nothing:
        break;
    case After::FileCopiedAlone: {
        const std::string alone = m_world + "/alone/data.file";
        ASSERT_EQ(0, sh("cp -a '" + file + "' '" + alone + "'"));
        s.first = alone;
        s.tieLost = true;
        if (c.through == Through::First) {
            s.keep[file] = cutBytes;
            if (!s.copy.empty())
                s.keep[s.copy] = bytesOf(s.copy);
            s.original = s.copy;
            s.copy.clear();
        }
        break;
    }
    case After::WorldCopied: {
        ASSERT_EQ(0, sh("cp -a '" + m_world + "' '" + m_top + "/w2'"));
        s.keep[file] = cutBytes;
        if (!s.copy.empty())
            s.keep[s.copy] = bytesOf(s.copy);
        s.original = s.copy;
        moveWorld(m_top + "/w2");
        s.tieLost = true;
        break;
    }
    case After::MovedToOtherFs: {
        const std::string disk = m_top + "/disk";
        ASSERT_EQ(0, ::mkdir(disk.c_str(), 0755));
        ASSERT_EQ(0, ::mount("none", disk.c_str(), "tmpfs", 0, "mode=0755")) << std::strerror(errno);
        m_innerMounts.push_back(disk);
        if (!m_shut.empty()) {
            ASSERT_TRUE(setImmutable(m_shut, false));
            m_shut.clear();
        }
        ASSERT_EQ(0, sh("mv '" + m_world + "' '" + disk + "/w'"));
        moveWorld(disk + "/w");
        s.tieLost = true;
        break;
    }
    case After::TarWithAttributes:
    case After::TarWithoutAttributes: {
        if (!m_shut.empty()) {
            ASSERT_TRUE(setImmutable(m_shut, false));
            m_shut.clear();
        }
        const std::string t = c.after == After::TarWithAttributes ? tar : "tar ";
        ASSERT_EQ(0, sh(t + "-cpf '" + m_top + "/backup.tar' -C '" + m_top + "' w && rm -rf '" + m_world + "' && " + t
                        + "-xpf '" + m_top + "/backup.tar' -C '" + m_top + "'"));
        s.tieLost = true;
        break;
    }
    case After::HardLinkSnapshot:
        ASSERT_EQ(0, sh("cp -al '" + m_world + "' '" + m_top + "/snapshot'"));
        break;
    case After::CopyDeleted:
        ASSERT_EQ(0, ::unlink(s.copy.c_str()));
        s.copyDeleted = true;
        break;
    case After::CopyAwayThenBack:
        // Handled at the read: away for one read, then back.
        break;
    case After::OneBlockMended: {
        ASSERT_TRUE(mendOneBlock(file));
        s.mended = bytesOf(file);
        break;
    }
    case After::LaterSaveByAnother: {
        // The owner saves, or, where the owner cut the save, a member.
        const User& later = &saver == &m_owner ? m_member : m_owner;
        const int done = run("store Door later " + file + " " + m_answer, {}, &later);
        if (done == 1000) {
            s.later = doorText("later").toStdString();
            ASSERT_TRUE(s.later == bytesOf(file))
                << "a later save left no whole file (" << kinds.of(bytesOf(file)) << ")";
        } else {
            // Refused, the save may still have settled the cut first.
            ASSERT_EQ(1001, done);
            ASSERT_TRUE(cutBytes == bytesOf(file) || oldBytes == bytesOf(file))
                << "a refused save wrote (" << kinds.of(bytesOf(file)) << ")";
        }
        break;
    }
    case After::ForgedMark: {
        // A member who may write the file writes its mark, naming a file of
        // the reader's own.
        const std::string victim = reader.home + "/thesis.tex";
        std::ofstream(victim) << "the reader's own work\n";
        ASSERT_EQ(0, ::chown(victim.c_str(), reader.uid, reader.uid));
        s.keep[victim] = bytesOf(victim);
        const std::string forged = "3 " + std::string(32, 'b') + " " + victim;
        ASSERT_EQ(0, ::setxattr(file.c_str(), kvn::journal::kMarkName, forged.data(), forged.size(), 0));
        s.tieLost = true;
        break;
    }
    case After::PlantedCopy: {
        // A user who may not write the file lays a copy where a reader
        // looks, made so that put back it would give the file a block of
        // that user's choice.
        std::string at;
        for (const std::string& place :
             {lab + "/data.file.kvn-old", c.names == Names::TwoApart ? second + ".kvn-old" : std::string()})
            if (at.empty() && !place.empty() && !exists(place)
                && ::access(kvn::paths::folderOf(place).c_str(), W_OK) == 0)
                at = place;
        if (at.empty())
            GTEST_SKIP() << "the real copy holds the only place another user could fill, or root may not write it";
        const std::string content = lookalikeCopy(file);
        ASSERT_NE("", content);
        {
            std::ofstream(at, std::ios::binary) << content;
        }
        ASSERT_EQ(0, ::chown(at.c_str(), kOutsider, kOutsider));
        ASSERT_EQ(0, ::chmod(at.c_str(), 0644));
        s.keep[at] = bytesOf(at);
        break;
    }
    }

    const std::string readAt = c.through == Through::First ? s.first : s.second;
    const User who = movedTo(reader, m_world, s.root);
    const User copyOwner = movedTo(userOfUid(s.copyOwner), m_world, s.root);
    const std::vector<std::string> wholes = {oldBytes, newBytes, s.later};
    const auto whole = [&](const std::string& bytes) {
        return std::find(wholes.begin(), wholes.end(), bytes) != wholes.end() && !bytes.empty();
    };
    const std::set<std::string> keptBefore = [&] {
        const std::vector<std::string> k = entries(s.root, ".kvn-kept-");
        return std::set<std::string>(k.begin(), k.end());
    }();

    // The checks every read answers to, whatever it did.
    const auto judgeRead = [&](const std::string& what, int done, const std::string& said, const std::string& before,
                               const std::string& markBefore, bool copyBefore) {
        SCOPED_TRACE(what + ": " + said);
        const std::string after = bytesOf(readAt);
        EXPECT_TRUE(done == 1000 || done == 1001) << "the read ended by " << done;
        if (done != 1000) {
            EXPECT_TRUE(before == after) << "a refused read changed the file (" << kinds.of(after) << ")";
            EXPECT_NE("", said) << "a refusal without words";
        }
        for (const auto& [path, bytes] : s.keep)
            EXPECT_TRUE(bytes == bytesOf(path))
                << "'" << path << "', which the read had not proved its own, changed (" << kinds.of(bytesOf(path))
                << ")";
        const bool keptNow = entries(s.root, ".kvn-kept-").size() > keptBefore.size();
        if (copyBefore && !exists(s.copy)) {
            EXPECT_TRUE(whole(after) || keptNow) << "the copy went while the file is not whole";
        }
        if (!markBefore.empty() && markOf(readAt).empty()) {
            EXPECT_TRUE(whole(after) || keptNow || after == s.mended) << "the mark went while the file is not whole";
        }
        // Each thing said once, and true.
        EXPECT_LE(count(said, "The save of '") + count(said, "' is taken as it is"), 1u) << "said more than once";
        if (said.find(kPutBack) != std::string::npos) {
            EXPECT_TRUE(oldBytes == after)
                << "a put back said, and the file is not the old content (" << kinds.of(after) << ")";
        }
        for (std::size_t at = said.find("kept in '"); at != std::string::npos; at = said.find("kept in '", at + 1)) {
            const std::size_t begin = at + 9;
            const std::string kept = said.substr(begin, said.find('\'', begin) - begin);
            EXPECT_TRUE(oldBytes == contentOf(kept))
                << "'" << kept << "', named as keeping the old content, does not (" << kinds.of(contentOf(kept)) << ")";
        }
        if (s.copyDeleted) {
            EXPECT_EQ(std::string::npos, said.find("when it is there again")) << "a promise no read can keep";
        }
        if (!s.later.empty() && s.savedWithMark) {
            EXPECT_EQ(std::string::npos, said.find("was not put back")) << "a cut settled by a later save said lost";
            EXPECT_FALSE(keptNow) << "a kept file of content older than the later save";
        }
    };

    if (c.after == After::CopyAwayThenBack) {
        const std::string folder = kvn::paths::folderOf(s.copy);
        if (folder == lab || folder == kvn::paths::folderOf(second))
            GTEST_SKIP() << "the copy lies beside a name of the file: its folder away takes the file too";
        ASSERT_EQ(0, ::rename(folder.c_str(), (folder + "-away").c_str()));
        const std::string before = bytesOf(readAt);
        const std::string markBefore = markOf(readAt);
        std::string said;
        const int done = load(readAt, who, &said);
        SCOPED_TRACE("the copy away: " + said);
        EXPECT_TRUE(before == bytesOf(readAt))
            << "a read changed the file while its copy was away (" << kinds.of(bytesOf(readAt)) << ")";
        if (!s.token.empty() && markToken(readAt) == s.token && !whole(before)) {
            EXPECT_EQ(1001, done) << "a cut whose copy is away was taken";
            EXPECT_EQ(markBefore, markOf(readAt)) << "the mark went while its copy was away";
        }
        ASSERT_EQ(0, ::rename((folder + "-away").c_str(), folder.c_str()));
    }

    // The read, and before it what this reader can find and read.
    const std::string before = bytesOf(readAt);
    const std::string markBefore = markOf(readAt);
    const bool copyBefore = !s.copy.empty() && exists(s.copy);
    const std::string found = copyFound(readAt, who, {s.copy, s.original});
    const bool reachable = !found.empty() && userMay(who, found, false);
    const bool marked = !s.token.empty() && markToken(readAt) == s.token;
    struct stat foundSt = {};
    (void)::stat(found.c_str(), &foundSt);
    std::string said;
    const int done = load(readAt, who, &said);
    judgeRead("the read", done, said, before, markBefore, copyBefore);
    const std::string after = bytesOf(readAt);

    // A refusal's way on: the user it names (who can reach the copy) reads
    // through name; then this reader reads the old content, and nothing
    // more is said.
    const auto wayOn = [&](const User& by, const std::string& name) {
        std::string theirs;
        EXPECT_EQ(1000, load(name, movedTo(by, m_world, s.root), &theirs)) << "the way on fails: " << theirs;
        EXPECT_TRUE(oldBytes == bytesOf(readAt))
            << "the way on did not put it back: " << theirs << " (" << kinds.of(bytesOf(readAt)) << ")";
        std::string again;
        EXPECT_EQ(1000, load(readAt, who, &again)) << again;
        EXPECT_TRUE(oldBytes == bytesOf(readAt)) << " (" << kinds.of(bytesOf(readAt)) << ")";
        EXPECT_EQ(std::string::npos, again.find("was cut")) << again;
    };

    // A put back, wherever this read found the copy (the words' truth and
    // the copy's proof are checked above).
    const bool putBack = done == 1000 && after == oldBytes
                      && count(said, "The save of '" + readAt + "' was cut; " + kPutBack) == 1;
    if (whole(before)) {
        EXPECT_EQ(1000, done) << "a whole file was refused: " << said;
        EXPECT_TRUE(before == after) << " (" << kinds.of(after) << ")";
        // (A copy made without a mark, put back by another user whose save
        // followed, is still judged against the later content.)
        if (s.later.empty() || s.savedWithMark) {
            EXPECT_EQ(std::string::npos, said.find("was cut")) << said;
        }
    } else if (before == s.mended) {
        // Changed since the cut: the user's work stays, and the old content
        // is kept and named; or the copy is out of reach, and who can reach
        // it is named.
        if (done == 1000) {
            EXPECT_TRUE(s.mended == after) << " (" << kinds.of(after) << ")";
        } else if (!found.empty() && !reachable) {
            EXPECT_NE(std::string::npos, said.find(kvn::paths::userName(foundSt.st_uid))) << said;
        }
    } else if (s.copyDeleted) {
        // The copy is gone: where the reader can look at its place, said as
        // a claim, and the file taken as it is (by this read, or once the
        // user answers yes and the mark goes); else refused, naming it.
        const bool seen = userMay(who, kvn::paths::folderOf(s.copy), true);
        if (marked) {
            EXPECT_NE(std::string::npos, said.find(s.copy)) << said;
            if (seen) {
                EXPECT_NE(std::string::npos, said.find("that is not there")) << said;
            } else {
                EXPECT_EQ(1001, done) << "taken though the copy's place is out of reach: " << said;
            }
        }
        if (done != 1000 && seen) {
            ASSERT_TRUE(marked) << "a file without a mark refused: " << said;
            ASSERT_EQ(0, ::removexattr(readAt.c_str(), kvn::journal::kMarkName));
            std::string again;
            EXPECT_EQ(1000, load(readAt, who, &again)) << "the file is not taken once its mark is cleared: " << again;
            EXPECT_TRUE(before == bytesOf(readAt)) << " (" << kinds.of(bytesOf(readAt)) << ")";
        }
    } else if (!found.empty() && reachable) {
        // The copy is at hand: the old content comes back, said once.
        EXPECT_EQ(1000, done) << said;
        EXPECT_TRUE(oldBytes == after) << "not put back: " << said << " (" << kinds.of(after) << ")";
        EXPECT_EQ(1u, count(said, "The save of '" + readAt + "' was cut; " + kPutBack)) << said;
    } else if (putBack) {
    } else if (!found.empty()) {
        // Found but out of this reader's reach: refused, naming the place
        // and who can reach it, whose read puts it back.
        EXPECT_EQ(1001, done) << "a cut whose copy is out of reach was taken: " << said;
        EXPECT_TRUE(said.find(found) != std::string::npos || said.find(kvn::paths::nameOf(found)) != std::string::npos)
            << "the place is not named: " << said;
        EXPECT_NE(std::string::npos, said.find(kvn::paths::userName(foundSt.st_uid)))
            << "who can reach it is not named: " << said;
        if (done == 1001)
            wayOn(userOfUid(foundSt.st_uid), readAt);
    } else if (marked) {
        // The mark's copy is not where this reader looks: refused, naming
        // the place the mark gives; the copy's owner, reading through the
        // name the copy was made for, puts it back.
        EXPECT_EQ(1001, done) << "a cut whose copy was not found was taken: " << said;
        const std::string mark = markOf(readAt);
        EXPECT_NE(std::string::npos, said.find(kvn::paths::nameOf(mark.substr(mark.find(' ', 2) + 1))))
            << "the place is not named: " << said;
        if (done == 1001)
            wayOn(userOfUid(s.copyOwner), s.first);
    } else if (!s.tieLost) {
        ADD_FAILURE() << "a mix whose copy no reader through this name can find: the save should have put its copy "
                         "where every reader looks, or been refused; the read "
                      << (done == 1000 ? "took the mix" : "refused") << ": " << said;
    } else {
        // Nothing ties the file to its copy any more: the read cannot know
        // the cut; it must only not change, remove or claim what it has
        // not proved (checked above).
        EXPECT_EQ(std::string::npos, said.find(kPutBack)) << said;
    }

    // Read again: nothing more is said, nothing changes.
    if (done == 1000 && !HasFailure()) {
        const std::string settled = bytesOf(readAt);
        std::string again;
        EXPECT_EQ(1000, load(readAt, who, &again)) << again;
        EXPECT_TRUE(settled == bytesOf(readAt)) << " (" << kinds.of(bytesOf(readAt)) << ")";
        if (whole(settled) && (s.later.empty() || s.savedWithMark)) {
            EXPECT_EQ(std::string::npos, again.find("was cut")) << again;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Census, CutSaveCensusCells, ::testing::ValuesIn(census()), cellName);

// ------------------------------------------------------------ the test's users

// The names and groups a reader's lookups give uid, one line.
std::string lookedUp(uid_t uid)
{
    std::string line = kvn::paths::userName(uid) + ":";
    const std::string name = kvn::paths::userName(uid);
    int n = 64;
    std::vector<gid_t> groups(std::size_t(n), gid_t(0));
    if (::getgrouplist(name.c_str(), gid_t(uid), groups.data(), &n) >= 0)
        for (int i = 0; i < n; ++i)
            line += " " + std::to_string(groups[std::size_t(i)]);
    return line;
}

// A process of its own (this program started again with
// KVN_CUTSAVE_USERS=<answer file>), in a mount namespace of its own whose
// machine table names uid 65533, 65534 and group 2000 for users and a group
// of the machine's: what a reader looks up through a table appended to the
// machine's, then through the test's own table.
const bool kIsUsersJob = [] {
    const char* answer = std::getenv("KVN_CUTSAVE_USERS");
    if (!answer)
        return false;
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        std::_Exit(2);
    const std::string folder = kvn::paths::folderOf(answer);
    const auto table = [&](const char* name, const std::string& passwd, const std::string& group) {
        const std::string at = folder + "/" + name;
        ::mkdir(at.c_str(), 0755);
        std::ofstream(at + "/passwd") << passwd;
        std::ofstream(at + "/group") << group;
        return ::mount((at + "/passwd").c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) == 0
            && ::mount((at + "/group").c_str(), "/etc/group", nullptr, MS_BIND, nullptr) == 0;
    };
    // The machine's own entries first, as where they are its own.
    const std::string machinePasswd = "kvn-machine:x:65533:65533::/:/bin/false\n" + bytesOf("/etc/passwd");
    const std::string machineGroup = "machine-lab:x:2000:\n" + bytesOf("/etc/group");
    std::ofstream out(answer);
    if (!table("machine", machinePasswd, machineGroup))
        std::_Exit(3);
    out << "machine " << lookedUp(kOther) << "\n";
    if (!table("appended", machinePasswd + "kvn-member:x:65533:65533::/nonexistent:/usr/sbin/nologin\n",
               machineGroup + "kvn-lab:x:2000:nobody,kvn-member\n"))
        std::_Exit(4);
    out << "appended " << lookedUp(kOther) << "\n";
    const std::string own = folder + "/own";
    ::mkdir(own.c_str(), 0755);
    const std::string cannot = mountTestUserTable(own);
    if (!cannot.empty()) {
        out << cannot << "\n";
        std::_Exit(5);
    }
    out << "own " << lookedUp(kOther) << "\n";
    out << "own " << lookedUp(kNobody) << "\n";
    out << "own " << lookedUp(kOutsider) << "\n";
    out.close();
    std::_Exit(0);
}();

// The census's users are the test's own, whatever the machine's table
// holds: where it names uid 65533 and group 2000 for its own user and
// group, a table appended to it still gives the machine's (the cells would
// judge by the machine's user), and the test's own gives the test's.
TEST_F(CutSaveWorld, NoEntryOfTheMachinesUserTableShadowsTheTestsUsers)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a user table of its own is mounted as root";
    char name[] = "/tmp/kvn-usertable-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(name));
    const std::string answer = std::string(name) + "/answer";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("KVN_CUTSAVE_USERS", answer.c_str(), 1);
        ::unsetenv("KVN_CUTSAVE_JOB");
        ::execl("/proc/self/exe", "kvn_cutsave_users", static_cast<char*>(nullptr));
        ::_exit(93);
    }
    EXPECT_EQ(1000, finish(pid)) << bytesOf(answer);
    const std::string said = bytesOf(answer);
    (void)!std::system(("rm -rf '" + std::string(name) + "'").c_str());
    const std::string member = std::to_string(kShared);
    // The machine's entry is there, and wins over one appended.
    EXPECT_NE(std::string::npos, said.find("machine kvn-machine:")) << said;
    EXPECT_NE(std::string::npos, said.find("appended kvn-machine:")) << said;
    // The test's own table: the test's names, and the test's group.
    EXPECT_NE(std::string::npos, said.find("own kvn-member: 65533 " + member + "\n")) << said;
    EXPECT_NE(std::string::npos, said.find("own nobody: 65534 " + member + "\n")) << said;
    EXPECT_NE(std::string::npos, said.find("own kvn-outsider: 65531\n")) << said;
    EXPECT_EQ(std::string::npos, said.find("own kvn-machine")) << said;
}

} // namespace
} // namespace cutsavecensus
