// The census of cut saves, from both sides. For each store road (the
// program's file door, which every road of the program that keeps a user's
// file takes, and each library's store) on a file system that keeps the
// files' marks and on one that keeps none:
// - the kill cells: each way a save writes (a new file renamed over the
//   old one; in place with the copy of the old content beside the file; in
//   place with the copy in the user's own folder) and each step of that
//   save, a save killed at the step (SIGKILL, by the door's fault), then
//   the road's next read: the file is the old or the new content whole,
//   never a mix; a mix is put back and said, and nothing is left behind;
// - the cells where a put back must not come: the file written since by
//   another tool, a new file on the inode, another user's later whole save,
//   a copy planted by another user;
// - the cells where the cut must be found: a relative path read from
//   elsewhere, another XDG_STATE_HOME, another hard name, a rename, a header
//   whose device number differs (a disk mounted again), and a power loss
//   that wrote blocks out of order.
// Saves and reads run as processes of their own (this program started
// again), as the users nobody (and 65533) where the test is root.
#include "cutsaves.h"

namespace cutsaves {
namespace {

// A store or a load as a process of its own: this program started again
// with KVN_CUTSAVE_JOB="<store|prepare|load> <road> <which> <path> <answer file>",
// in the folder KVN_CUTSAVE_CWD where that is set. It does the job before
// the tests start and ends; a load writes what it said to the answer file,
// and its exit code says whether it took the file.
const bool kIsJob = [] {
    const char* job = std::getenv("KVN_CUTSAVE_JOB");
    if (!job)
        return false;
    char what[16], road[64], which[16], path[4096], answer[4096];
    if (std::sscanf(job, "%15s %63s %15s %4095s %4095s", what, road, which, path, answer) != 5)
        std::_Exit(90);
    const StoreRoad* r = roadNamed(road);
    if (!r)
        std::_Exit(91);
    if (const char* cwd = std::getenv("KVN_CUTSAVE_CWD"); cwd && ::chdir(cwd) != 0)
        std::_Exit(94);
    std::string said;
    // A refused store says why in the answer file.
    if (std::strcmp(what, "store") == 0) {
        if (r->store(path, which, &said))
            std::_Exit(0);
        std::ofstream(answer) << said;
        std::_Exit(1);
    }
    // The new document beside the answer (what a whole new file holds),
    // then the old one at path.
    if (std::strcmp(what, "prepare") == 0)
        std::_Exit(r->store(std::string(answer) + ".new", "new", &said) && r->store(path, "old", &said) ? 0 : 1);
    const bool loaded = r->load(path, &said);
    std::ofstream(answer) << said;
    std::_Exit(loaded ? 0 : 1);
}();


// ------------------------------------------------------------ the kill cells

enum class Way { Rename, InPlaceBeside, InPlaceUserFolder };

const char* nameOf(Way way)
{
    switch (way) {
    case Way::Rename:
        return "Rename";
    case Way::InPlaceBeside:
        return "InPlaceBeside";
    case Way::InPlaceUserFolder:
        return "InPlaceUserFolder";
    }
    return "";
}

// What the next read finds after a kill at the step.
enum class After {
    // Before the file or its mark changed: the old file, nothing said.
    NothingKept,
    // The copy and the mark made, the file untouched: the old file, the
    // copy retired without a word.
    OldWhole,
    // Half the new content written: the old content put back, said.
    PutBack,
    // The new content whole (the kill came after its last write): the new
    // file, the copy retired without a word.
    NewWhole,
};

struct Step {
    const char* name;
    After after;
};

const std::vector<Step>& stepsOf(Way way)
{
    static const std::vector<Step> rename = {
        {"create", After::NothingKept}, {"write", After::NothingKept}, {"sync", After::NothingKept},
        {"rename", After::NothingKept}};
    static const std::vector<Step> inPlace = {
        {"copy", After::NothingKept}, {"copied", After::OldWhole}, {"reserve", After::OldWhole},
        {"write", After::PutBack},    {"sync", After::NewWhole},   {"drop", After::NewWhole},
        {"unmarked", After::NewWhole}};
    return way == Way::Rename ? rename : inPlace;
}

struct Cell {
    const StoreRoad* road;
    Fs fs;
    Way way;
    Step step;
};

std::string cellName(const ::testing::TestParamInfo<Cell>& info)
{
    return std::string(info.param.road->name) + "_" + nameOf(info.param.fs) + "_" + nameOf(info.param.way) + "_"
         + info.param.step.name;
}

// Every step on the door (every road of the program); the libraries, which
// share the door's store and read, at the step in the middle of a write in
// place (their renamed saves are the door's). Both file systems.
std::vector<Cell> cells()
{
    std::vector<Cell> out;
    for (const Fs fs : {Fs::Marks, Fs::NoMarks})
        for (const StoreRoad& road : storeRoads())
            for (const Way way : {Way::Rename, Way::InPlaceBeside, Way::InPlaceUserFolder})
                for (const Step& step : stepsOf(way))
                    if (std::string(road.name) == "Door" || (way != Way::Rename && std::string(step.name) == "write"))
                        out.push_back({&road, fs, way, step});
    return out;
}

class CutSaveCensus : public CutSaveWorld, public ::testing::WithParamInterface<Cell>
{
};

TEST_P(CutSaveCensus, TheNextReadFindsTheOldOrTheNewFileWhole)
{
    const Cell& c = GetParam();
    if (!makeWorld(c.fs))
        return;
    const std::string road = c.road->name;
    std::string folder = m_folder;
    std::vector<std::string> env;
    if (c.way == Way::InPlaceUserFolder) {
        if (!m_asOther)
            GTEST_SKIP() << "a folder the user may not write needs a user who is not root";
        // The user's file in a folder of root's.
        folder = m_top + "/shared";
        ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
    }
    if (c.way == Way::InPlaceBeside)
        env = {"XDG_STATE_HOME=/dev/null/none", "HOME=/dev/null/none"};
    const std::string file = folder + "/kept.file";
    const std::string answer = m_state + "/answer";
    const auto job = [&](const char* what, const char* which) {
        return std::string(what) + " " + road + " " + which + " " + file + " " + answer;
    };

    if (c.way == Way::InPlaceUserFolder) {
        // Made where the user may write, then moved into root's folder.
        const std::string made = m_folder + "/kept.file";
        ASSERT_EQ(1000, run("prepare " + road + " old " + made + " " + answer, env));
        ASSERT_EQ(0, ::rename(made.c_str(), file.c_str()));
    } else {
        ASSERT_EQ(1000, run(job("prepare", "old"), env));
        if (c.way == Way::InPlaceBeside) {
            ASSERT_EQ(0, ::link(file.c_str(), (folder + "/second-name").c_str()));
        }
    }
    const std::string oldBytes = bytesOf(file);
    const std::string newBytes = bytesOf(answer + ".new");
    ASSERT_NE(oldBytes, newBytes);

    // The save killed at its step.
    std::vector<std::string> killEnv = env;
    killEnv.push_back("KVN_DOOR_FAULT=" + std::string(c.step.name) + ":KILL:" + file);
    ASSERT_EQ(SIGKILL, run(job("store", "new"), killEnv)) << "the save was not killed at its step";
    if (c.step.after == After::PutBack) {
        EXPECT_NE(copyLeft(folder, file), "") << "no copy of the old content";
        EXPECT_NE(bytesOf(file), oldBytes) << "the kill did not land in the write";
    }

    // The next read: whole, said only where it put the old content back.
    const int loaded = run(job("load", "old"), env);
    const std::string said = bytesOf(answer);
    const std::string bytes = bytesOf(file);
    EXPECT_TRUE(bytes == oldBytes || bytes == newBytes) << "a mix of " << bytes.size() << " bytes";
    EXPECT_EQ(1000, loaded) << said;
    EXPECT_EQ(bytes, c.step.after == After::NewWhole ? newBytes : oldBytes);
    if (c.step.after == After::PutBack) {
        EXPECT_NE(said.find("The save of '" + file + "' was cut; " + kPutBack), std::string::npos) << said;
    } else {
        EXPECT_EQ(said.find("was cut"), std::string::npos) << said;
    }
    if (c.step.after == After::PutBack || c.step.after == After::OldWhole) {
        EXPECT_EQ(copyLeft(folder, file), "") << "the copy stays";
    }
    if (c.way == Way::InPlaceBeside) {
        EXPECT_EQ(bytesOf(folder + "/second-name"), bytes) << "the two names split";
    }

    // The next save is whole and leaves nothing behind.
    ASSERT_EQ(1000, run(job("store", "new"), env));
    EXPECT_EQ(bytesOf(file), newBytes);
    EXPECT_TRUE(leftovers(folder, file).empty()) << joined(leftovers(folder, file));
}

INSTANTIATE_TEST_SUITE_P(Roads, CutSaveCensus, ::testing::ValuesIn(cells()), cellName);

// ------------------------------------------------------------ the cells of the world after a cut

// What is done between the cut and the next read, and what that read must do.
enum class Afterwards {
    // Must NOT put back:
    // another tool writes the file in place (its inode and mark stay);
    ToolWroteInPlace,
    // the file removed, a new one saved at its name (on a file system
    // without marks, on the same inode number, as one that gives a freed
    // number again would);
    NewFileSameInode,
    // the put back by another user of the group, then that user's whole save;
    OtherUsersLaterSave,
    // a copy that another user laid beside the file, made to look like a cut;
    PlantedCopy,
    // one block of the mix written over by another tool (dd): the copy is
    // kept aside and named.
    OneBlockMended,
    // Must find the cut:
    // a user of the file's group cuts the owner's file: the owner's read,
    // then a third member's, put it back;
    GroupMembersCut,
    // the copy's folder away for one read (which takes nothing), then back;
    CopyAwayThenBack,
    // the folder copied with cp -a (the original left as the cut left it),
    // moved to another file system, or archived and restored with tar and
    // its attributes (files and copies with new inodes);
    FolderCopied,
    FolderMovedToOtherFs,
    TarRestored,
    // a snapshot of the folder of hard links (the copy has two names);
    HardLinkSnapshot,
    // saved through a relative path, read by its absolute one from elsewhere;
    RelativePath,
    // read with another XDG_STATE_HOME, and with none;
    OtherStateHome,
    // read through the other hard name, the first removed;
    OtherHardName,
    // read through a hard name in another folder, the first removed;
    HardNameElsewhere,
    // read after a rename;
    AfterRename,
    // the copy's header names another device (the disk mounted again);
    HeaderDeviceDiffers,
    // a power loss that wrote some blocks of the new content, out of order.
    PowerLoss,
};

const char* nameOf(Afterwards a)
{
    switch (a) {
    case Afterwards::ToolWroteInPlace:
        return "ToolWroteInPlace";
    case Afterwards::NewFileSameInode:
        return "NewFileSameInode";
    case Afterwards::OtherUsersLaterSave:
        return "OtherUsersLaterSave";
    case Afterwards::PlantedCopy:
        return "PlantedCopy";
    case Afterwards::OneBlockMended:
        return "OneBlockMended";
    case Afterwards::GroupMembersCut:
        return "GroupMembersCut";
    case Afterwards::CopyAwayThenBack:
        return "CopyAwayThenBack";
    case Afterwards::FolderCopied:
        return "FolderCopied";
    case Afterwards::FolderMovedToOtherFs:
        return "FolderMovedToOtherFs";
    case Afterwards::TarRestored:
        return "TarRestored";
    case Afterwards::HardLinkSnapshot:
        return "HardLinkSnapshot";
    case Afterwards::RelativePath:
        return "RelativePath";
    case Afterwards::OtherStateHome:
        return "OtherStateHome";
    case Afterwards::OtherHardName:
        return "OtherHardName";
    case Afterwards::HardNameElsewhere:
        return "HardNameElsewhere";
    case Afterwards::AfterRename:
        return "AfterRename";
    case Afterwards::HeaderDeviceDiffers:
        return "HeaderDeviceDiffers";
    case Afterwards::PowerLoss:
        return "PowerLoss";
    }
    return "";
}

struct WorldCell {
    const StoreRoad* road;
    Fs fs;
    Afterwards afterwards;
};

std::string worldCellName(const ::testing::TestParamInfo<WorldCell>& info)
{
    return std::string(info.param.road->name) + "_" + nameOf(info.param.fs) + "_" + nameOf(info.param.afterwards);
}

std::vector<WorldCell> worldCells()
{
    std::vector<WorldCell> out;
    for (const Fs fs : {Fs::Marks, Fs::NoMarks})
        for (const StoreRoad& road : storeRoads())
            for (const Afterwards a :
                 {Afterwards::ToolWroteInPlace, Afterwards::NewFileSameInode, Afterwards::OtherUsersLaterSave,
                  Afterwards::PlantedCopy, Afterwards::OneBlockMended, Afterwards::GroupMembersCut,
                  Afterwards::CopyAwayThenBack, Afterwards::FolderCopied, Afterwards::FolderMovedToOtherFs,
                  Afterwards::TarRestored, Afterwards::HardLinkSnapshot, Afterwards::RelativePath,
                  Afterwards::OtherStateHome, Afterwards::OtherHardName, Afterwards::HardNameElsewhere,
                  Afterwards::AfterRename, Afterwards::HeaderDeviceDiffers, Afterwards::PowerLoss}) {
                // Without marks a copy names its file by the inode alone,
                // which a copy of the folder does not keep.
                const bool newInodes = a == Afterwards::FolderCopied || a == Afterwards::FolderMovedToOtherFs
                                    || a == Afterwards::TarRestored;
                if (!(newInodes && fs == Fs::NoMarks))
                    out.push_back({&road, fs, a});
            }
    return out;
}

// The copy's header with one field's value changed ("ino", "dev").
bool changeHeader(const std::string& copy, const std::string& field, unsigned long long value)
{
    const std::string bytes = bytesOf(copy);
    const std::size_t at = bytes.find(" " + field + "=");
    if (at == std::string::npos)
        return false;
    const std::size_t begin = at + field.size() + 2;
    const std::size_t end = bytes.find(' ', begin);
    struct stat st;
    if (::stat(copy.c_str(), &st) != 0)
        return false;
    const std::string changed = bytes.substr(0, begin) + std::to_string(value) + bytes.substr(end);
    std::ofstream(copy, std::ios::binary | std::ios::trunc) << changed;
    return ::chmod(copy.c_str(), st.st_mode & 07777) == 0;
}

class CutSaveWorldCells : public CutSaveWorld, public ::testing::WithParamInterface<WorldCell>
{
};

TEST_P(CutSaveWorldCells, APutBackComesOnlyOverTheSavesOwnCutAndFindsIt)
{
    const WorldCell& c = GetParam();
    if (!makeWorld(c.fs))
        return;
    const std::string road = c.road->name;
    const bool twoUsers = c.afterwards == Afterwards::OtherUsersLaterSave || c.afterwards == Afterwards::PlantedCopy
                       || c.afterwards == Afterwards::GroupMembersCut;
    const bool inRootsFolder = c.afterwards == Afterwards::OtherStateHome || c.afterwards == Afterwards::CopyAwayThenBack;
    if (twoUsers && !m_asOther)
        GTEST_SKIP() << "two users are made as root";
    if (inRootsFolder && !m_asOther)
        GTEST_SKIP() << "a folder the user may not write needs a user who is not root";

    // The documents, each as the road stores it.
    const std::string answer = m_state + "/answer";
    std::string folder = m_folder;
    if (c.afterwards == Afterwards::OtherUsersLaterSave || c.afterwards == Afterwards::GroupMembersCut) {
        // A group's folder, sticky: each may remove only its own files.
        folder = m_top + "/group";
        ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
        ASSERT_EQ(0, ::chown(folder.c_str(), 0, kShared));
        ASSERT_EQ(0, ::chmod(folder.c_str(), 03777));
        ASSERT_EQ(0, ::chmod(m_state.c_str(), 0777));
        // Without marks a linked file's copy lies in its saver's own folder,
        // where the other user never looks: there the saver is out of the
        // file's group instead, which writes it in place too.
        const bool outOfGroup = c.fs == Fs::NoMarks && c.afterwards == Afterwards::OtherUsersLaterSave;
        m_user = userOf(kNobody, "a", outOfGroup ? std::vector<gid_t>{} : std::vector<gid_t>{kShared});
    }
    if (inRootsFolder) {
        // The copy in the user's own folder: a file in a folder of root's.
        folder = m_top + "/shared";
        ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
    }
    const std::string file = folder + "/kept.file";
    const auto job = [&](const char* what, const char* which, const std::string& path) {
        return std::string(what) + " " + road + " " + which + " " + path + " " + answer;
    };
    const auto documentOf = [&](const char* which) {
        const std::string side = m_state + "/doc-" + which;
        EXPECT_EQ(1000, run(job("store", which, side), {}));
        const std::string bytes = bytesOf(side);
        ::unlink(side.c_str());
        return bytes;
    };
    const std::string oldBytes = documentOf("old");
    const std::string newBytes = documentOf("new");
    const std::string mendBytes = documentOf("mend");
    ASSERT_NE(oldBytes, newBytes);

    // The old file, written in place by the next save (a second name).
    if (inRootsFolder) {
        ASSERT_EQ(1000, run(job("store", "old", m_folder + "/kept.file"), {}));
        ASSERT_EQ(0, ::rename((m_folder + "/kept.file").c_str(), file.c_str()));
    } else if (c.afterwards == Afterwards::PlantedCopy) {
        // A group's folder that gives each new file its group, and that
        // anyone may write: a copy made there has the group whoever makes it.
        ASSERT_EQ(0, ::chown(folder.c_str(), 0, kShared));
        ASSERT_EQ(0, ::chmod(folder.c_str(), 03777));
        ASSERT_EQ(1000, run(job("store", "old", file), {}));
        ASSERT_EQ(0, ::chown(file.c_str(), kNobody, kShared));
        ASSERT_EQ(0, ::chmod(file.c_str(), 0664));
    } else {
        ASSERT_EQ(1000, run(job("store", "old", file), {}));
        // A group member's save goes in place for want of the owner's rights.
        if (!(c.afterwards == Afterwards::OtherUsersLaterSave && c.fs == Fs::NoMarks)
            && c.afterwards != Afterwards::GroupMembersCut) {
            ASSERT_EQ(0, ::link(file.c_str(), (folder + "/second-name").c_str()));
        }
        if (c.afterwards == Afterwards::OtherUsersLaterSave || c.afterwards == Afterwards::GroupMembersCut) {
            ASSERT_EQ(0, ::chown(file.c_str(), kNobody, kShared));
            ASSERT_EQ(0, ::chmod(file.c_str(), 0664));
        }
    }

    if (c.afterwards == Afterwards::PlantedCopy) {
        // Another user lays a copy made to look like a cut of the file.
        User mallory = userOf(kOutsider, "m");
        const std::string now = bytesOf(file);
        const std::string content = lookalikeCopy(file);
        if (content.empty())
            GTEST_SKIP() << "a document of one block cannot look like a cut";
        const std::string copy = folder + "/kept.file.kvn-old";
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kOutsider) != 0 || ::setuid(kOutsider) != 0)
                ::_exit(2);
            const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            ::_exit(fd >= 0 && ::write(fd, content.data(), content.size()) == ssize_t(content.size()) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        User root;
        root.uid = 0;
        root.home = m_top;
        root.state = m_top + "/root-state";
        for (const User* reader : {static_cast<const User*>(&m_user), static_cast<const User*>(&root)}) {
            EXPECT_EQ(1000, run(job("load", "old", file), {}, reader)) << bytesOf(answer);
            const std::string said = bytesOf(answer);
            EXPECT_EQ(now, bytesOf(file)) << "the planted copy was put back";
            EXPECT_NE(said.find("a file '" + copy + "' of " + kvn::paths::userName(kOutsider)
                                + " claims to be a copy of it; it is not trusted"),
                      std::string::npos)
                << said;
            EXPECT_EQ(said.find("was cut"), std::string::npos) << said;
        }
        EXPECT_EQ(content, bytesOf(copy)) << "another user's file was changed";
        return;
    }

    if (c.afterwards == Afterwards::GroupMembersCut) {
        // B, of the file's group, saves the owner's file, and is killed: the
        // copy is B's. The owner's read puts the old content back; so does,
        // after a second cut, a third member's. Trusting B's copy gives B
        // nothing B could not write into the file itself.
        const User b = userOf(kOther, "b", {kShared});
        const User third = userOf(kThird, "c", {kShared});
        for (const User* reader : {static_cast<const User*>(&m_user), &third}) {
            ASSERT_EQ(SIGKILL, run(job("store", "new", file), {"KVN_DOOR_FAULT=write:KILL:" + file}, &b));
            const std::string copy = copyLeft(folder, file);
            ASSERT_NE(copy, "") << "no copy of the old content: " << joined(leftovers(folder, file));
            ASSERT_NE(oldBytes, bytesOf(file)) << "the kill did not land in the write";
            struct stat cs;
            ASSERT_EQ(0, ::stat(copy.c_str(), &cs));
            EXPECT_EQ(kOther, cs.st_uid);
            ASSERT_EQ(1000, run(job("load", "old", file), {}, reader)) << bytesOf(answer);
            const std::string said = bytesOf(answer);
            EXPECT_EQ(oldBytes, bytesOf(file)) << "not put back for uid " << reader->uid;
            EXPECT_NE(said.find("The save of '" + file + "' was cut; " + kPutBack), std::string::npos) << said;
            // B's copy is B's to remove: B's next read finds the file whole and does.
            ASSERT_EQ(1000, run(job("load", "old", file), {}, &b)) << bytesOf(answer);
            EXPECT_EQ(bytesOf(answer).find("was cut"), std::string::npos) << bytesOf(answer);
            EXPECT_EQ(copyLeft(folder, file), "") << "B's copy stays after B's read";
        }
        return;
    }

    // The save of the new content, cut: in the middle of its write, or,
    // for the power loss, before it wrote anything.
    std::string path = file;
    std::vector<std::string> saveEnv;
    if (c.afterwards == Afterwards::RelativePath) {
        path = "kept.file";
        saveEnv.push_back("KVN_CUTSAVE_CWD=" + folder);
    }
    const char* step = c.afterwards == Afterwards::PowerLoss ? "copied" : "write";
    saveEnv.push_back("KVN_DOOR_FAULT=" + std::string(step) + ":KILL:" + path);
    ASSERT_EQ(SIGKILL, run(job("store", "new", path), saveEnv));
    std::string copy = copyLeft(folder, file);
    ASSERT_NE(copy, "") << "no copy of the old content: " << joined(leftovers(folder, file));

    std::string readAt = file;
    std::vector<std::string> readEnv;
    const User* reader = nullptr;
    std::string expected = oldBytes;
    bool putBack = true;
    bool changedSince = false;
    // A folder copied from: left as the cut left it, its copy with it.
    std::string original, originalBytes, originalCopy;
    User b;
    // The mark went along with the file to its new place.
    const auto markAt = [](const std::string& path) {
        char value[8192];
        return ::getxattr(path.c_str(), kvn::journal::kMarkName, value, sizeof value) > 0;
    };
    switch (c.afterwards) {
    case Afterwards::ToolWroteInPlace:
        ASSERT_TRUE(writeInPlaceAsATool(file, mendBytes));
        expected = mendBytes;
        putBack = false;
        changedSince = true;
        break;
    case Afterwards::NewFileSameInode: {
        struct stat before;
        ASSERT_EQ(0, ::stat(file.c_str(), &before));
        ASSERT_EQ(0, ::unlink(file.c_str()));
        ASSERT_EQ(0, ::unlink((folder + "/second-name").c_str()));
        ASSERT_EQ(1000, run(job("store", "mend", file), {}));
        expected = mendBytes;
        putBack = false;
        if (c.fs == Fs::Marks) {
            // The cut file went with all its names: its copy beside it is
            // nobody's, and went at this save of its name.
            EXPECT_NE(0, ::access(copy.c_str(), F_OK)) << "the orphan stays: " << copy;
        } else {
            // Without marks the copy of a linked file lies in the user's
            // folder, named by the inode, which the new file now has.
            struct stat now;
            ASSERT_EQ(0, ::stat(file.c_str(), &now));
            ASSERT_TRUE(changeHeader(copy, "ino", now.st_ino));
            ASSERT_EQ(kvn::paths::nameOf(copy), kvn::journal::copyNameInUserFolder(before.st_dev, before.st_ino));
            const std::string renamed =
                kvn::paths::folderOf(copy) + "/" + kvn::journal::copyNameInUserFolder(now.st_dev, now.st_ino);
            ASSERT_EQ(0, ::rename(copy.c_str(), renamed.c_str()));
            copy = renamed;
            changedSince = true;
        }
        break;
    }
    case Afterwards::OtherUsersLaterSave: {
        b = userOf(kOther, "b", {kShared});
        // The other user's read puts the old content back.
        ASSERT_EQ(1000, run(job("load", "old", file), {}, &b)) << bytesOf(answer);
        EXPECT_NE(bytesOf(answer).find(kPutBack), std::string::npos) << bytesOf(answer);
        EXPECT_EQ(oldBytes, bytesOf(file));
        if (c.fs == Fs::NoMarks) {
            // Without marks the owner's copy, settled but left for him, holds
            // the only place every reader looks: B's save in place is
            // refused before it writes, naming whose copy it is and what
            // removes it; the owner's read does, and then B's save goes.
            const std::string owner = kvn::paths::userName(m_user.uid);
            EXPECT_EQ(1001, run(job("store", "b", file), {}, &b));
            const std::string refused = bytesOf(answer);
            EXPECT_EQ(oldBytes, bytesOf(file)) << "a refused save wrote";
            EXPECT_NE(refused.find("a copy of " + owner + "'s holds the name '" + kvn::paths::nameOf(copy) + "', which "
                                   + owner + "'s next read or save of the file removes"),
                      std::string::npos)
                << refused;
            ASSERT_EQ(1000, run(job("load", "old", file), {})) << bytesOf(answer);
            EXPECT_EQ(bytesOf(answer).find("was cut"), std::string::npos) << bytesOf(answer);
            EXPECT_NE(0, ::access(copy.c_str(), F_OK)) << "the owner's read left his settled copy";
        }
        // Then saves it (a whole new file, or in place where the first
        // saver owns it), which no later read undoes.
        ASSERT_EQ(1000, run(job("store", "b", file), {}, &b)) << bytesOf(answer);
        expected = bytesOf(file);
        ASSERT_NE(expected, oldBytes);
        putBack = false;
        reader = &b;
        break;
    }
    case Afterwards::RelativePath:
        readEnv.push_back("KVN_CUTSAVE_CWD=" + m_top);
        break;
    case Afterwards::OtherStateHome:
        readEnv = {"XDG_STATE_HOME=<unset>"};
        break;
    case Afterwards::OtherHardName:
        ASSERT_EQ(0, ::unlink(file.c_str()));
        readAt = folder + "/second-name";
        break;
    case Afterwards::HardNameElsewhere: {
        const std::string elsewhere = m_top + "/elsewhere";
        ASSERT_EQ(0, ::mkdir(elsewhere.c_str(), 0755));
        ASSERT_EQ(0, ::chown(elsewhere.c_str(), m_user.uid, m_user.uid));
        readAt = elsewhere + "/third-name";
        ASSERT_EQ(0, ::link(file.c_str(), readAt.c_str()));
        ASSERT_EQ(0, ::unlink(file.c_str()));
        break;
    }
    case Afterwards::AfterRename: {
        // Without marks, a copy beside the file is found in its folder.
        const std::string elsewhere = c.fs == Fs::Marks ? m_top + "/moved" : folder;
        if (c.fs == Fs::Marks) {
            ASSERT_EQ(0, ::mkdir(elsewhere.c_str(), 0755));
            ASSERT_EQ(0, ::chown(elsewhere.c_str(), m_user.uid, m_user.uid));
        }
        readAt = elsewhere + "/renamed.file";
        ASSERT_EQ(0, ::rename(file.c_str(), readAt.c_str()));
        break;
    }
    case Afterwards::HeaderDeviceDiffers: {
        struct stat st;
        ASSERT_EQ(0, ::stat(file.c_str(), &st));
        ASSERT_TRUE(changeHeader(copy, "dev", static_cast<unsigned long long>(st.st_dev) + 1));
        break;
    }
    case Afterwards::PowerLoss: {
        // Blocks of the new content written in no order: the third, the
        // first, the last.
        const int fd = ::open(file.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::size_t blocks = (newBytes.size() + kvn::journal::kBlock - 1) / kvn::journal::kBlock;
        for (const std::size_t b : {std::size_t(2), std::size_t(0), blocks - 1}) {
            if (b >= blocks)
                continue;
            const std::size_t at = b * kvn::journal::kBlock;
            const std::size_t n = std::min(kvn::journal::kBlock, newBytes.size() - at);
            ASSERT_EQ(ssize_t(n), ::pwrite(fd, newBytes.data() + at, n, off_t(at)));
        }
        ::close(fd);
        // A document of few blocks may be the new one whole now.
        if (bytesOf(file) == newBytes)
            expected = newBytes;
        if (bytesOf(file) == newBytes || bytesOf(file) == oldBytes)
            putBack = false;
        break;
    }
    case Afterwards::OneBlockMended: {
        ASSERT_TRUE(mendOneBlock(file));
        expected = bytesOf(file);
        putBack = false;
        changedSince = true;
        break;
    }
    case Afterwards::CopyAwayThenBack: {
        const std::string at = kvn::paths::folderOf(copy);
        ASSERT_EQ(0, ::rename(at.c_str(), (at + "-away").c_str()));
        const std::string cut = bytesOf(file);
        const int awayLoad = run(job("load", "old", file), {});
        const std::string awaySaid = bytesOf(answer);
        EXPECT_EQ(cut, bytesOf(file)) << "a read changed the file while its copy was away";
        if (c.fs == Fs::Marks) {
            // The mark says a copy is needed: the file is not taken, nor
            // written over by a save, and the mark stays.
            EXPECT_EQ(1001, awayLoad) << awaySaid;
            EXPECT_NE(awaySaid.find("its copy '" + copy + "' cannot be found now"), std::string::npos) << awaySaid;
            EXPECT_NE(1000, run(job("store", "mend", file), {}));
            EXPECT_EQ(cut, bytesOf(file)) << "a save wrote over the cut while its copy was away";
            EXPECT_TRUE(markAt(file)) << "the mark went";
        }
        ASSERT_EQ(0, ::rename((at + "-away").c_str(), at.c_str()));
        break;
    }
    case Afterwards::FolderCopied: {
        const std::string copied = m_top + "/copied";
        ASSERT_EQ(0, std::system(("cp -a '" + folder + "' '" + copied + "'").c_str()));
        original = file;
        originalBytes = bytesOf(file);
        originalCopy = copy;
        readAt = copied + "/kept.file";
        copy = copied + "/" + kvn::paths::nameOf(copy);
        ASSERT_TRUE(markAt(readAt)) << "cp -a did not keep the mark";
        break;
    }
    case Afterwards::FolderMovedToOtherFs: {
        const std::string cannot = ownMountNamespace();
        if (!cannot.empty())
            GTEST_SKIP() << cannot;
        const std::string other = m_top + "/other-disk";
        ASSERT_EQ(0, ::mkdir(other.c_str(), 0755));
        ASSERT_EQ(0, ::mount("none", other.c_str(), "tmpfs", 0, "mode=0755")) << std::strerror(errno);
        m_innerMounts.push_back(other);
        ASSERT_EQ(0, std::system(("mv '" + folder + "' '" + other + "/' 2>/dev/null").c_str()));
        readAt = other + "/documents/kept.file";
        copy = other + "/documents/" + kvn::paths::nameOf(copy);
        if (!markAt(readAt))
            GTEST_SKIP() << "the other file system keeps no user attributes";
        break;
    }
    case Afterwards::TarRestored: {
        const std::string tar = "tar --xattrs --xattrs-include='user.*' ";
        ASSERT_EQ(0, std::system((tar + "-cpf '" + m_top + "/backup.tar' -C '" + m_top + "' documents && rm -rf '"
                                  + folder + "' && " + tar + "-xpf '" + m_top + "/backup.tar' -C '" + m_top + "'")
                                     .c_str()));
        ASSERT_TRUE(markAt(file)) << "tar did not restore the mark";
        break;
    }
    case Afterwards::HardLinkSnapshot:
        ASSERT_EQ(0, std::system(("cp -al '" + folder + "' '" + m_top + "/snapshot'").c_str()));
        break;
    case Afterwards::PlantedCopy:
    case Afterwards::GroupMembersCut:
        break;
    }

    const int loaded = run(job("load", "old", readAt), readEnv, reader);
    const std::string said = bytesOf(answer);
    EXPECT_EQ(expected, bytesOf(readAt)) << (putBack ? "not put back" : "put back over work made since");
    if (putBack) {
        EXPECT_EQ(1000, loaded) << said;
        EXPECT_NE(said.find("The save of '" + readAt + "' was cut; " + kPutBack), std::string::npos) << said;
    } else {
        EXPECT_EQ(said.find(kPutBack), std::string::npos) << said;
    }
    if (changedSince) {
        // The old content is nobody's to drop: kept aside, and named.
        const std::string kept = keptLeft(kvn::paths::folderOf(copy), readAt);
        ASSERT_NE(kept, "") << "the copy was not kept: " << joined(leftovers(kvn::paths::folderOf(copy), readAt));
        EXPECT_NE(said.find("was not put back: the file was changed since; its previous content is kept in '" + kept
                            + "'"),
                  std::string::npos)
            << said;
        const std::string keptBytes = bytesOf(kept);
        EXPECT_EQ(keptBytes.substr(keptBytes.find('\n') + 1), oldBytes) << "the kept copy is not the old content";
    }
    // Gone from its name once the read has settled the cut; a copy in
    // another user's sticky folder is that user's to remove.
    if (c.afterwards != Afterwards::OtherUsersLaterSave) {
        EXPECT_NE(0, ::access(copy.c_str(), F_OK)) << "the copy stays: " << copy;
    }
    if (!original.empty()) {
        EXPECT_EQ(originalBytes, bytesOf(original)) << "the folder copied from changed";
        EXPECT_EQ(0, ::access(originalCopy.c_str(), F_OK)) << "the copy of the folder copied from went";
    }
    // A read again says nothing more and changes nothing.
    ASSERT_EQ(loaded, run(job("load", "old", readAt), readEnv, reader));
    EXPECT_EQ(expected, bytesOf(readAt));
    EXPECT_EQ(bytesOf(answer).find("was cut"), std::string::npos) << bytesOf(answer);
}

INSTANTIATE_TEST_SUITE_P(Roads, CutSaveWorldCells, ::testing::ValuesIn(worldCells()), worldCellName);

// ------------------------------------------------------------ the undo's own cut

// A read cut by a kill while it puts the old content back is undone by the
// next read; a cut save of a file the user may not write now is refused,
// naming the copy and how to put it back, and the file is left as it is.
TEST_F(CutSaveWorld, AnUndoCutByAKillAndAFileThatCannotBeWrittenNow)
{
    if (!makeWorld(Fs::Marks))
        return;
    const std::string file = m_folder + "/kept.file";
    const std::string answer = m_state + "/answer";
    const auto job = [&](const char* what, const char* which) {
        return std::string(what) + " Door " + which + " " + file + " " + answer;
    };
    ASSERT_EQ(1000, run(job("store", "old"), {}));
    ASSERT_EQ(0, ::link(file.c_str(), (m_folder + "/second-name").c_str()));
    const std::string oldBytes = bytesOf(file);
    const std::vector<std::string> kill = {"KVN_DOOR_FAULT=write:KILL:" + file};
    ASSERT_EQ(SIGKILL, run(job("store", "new"), kill));
    const std::string mixed = bytesOf(file);
    ASSERT_NE(mixed, oldBytes);

    // The read that puts it back, killed halfway; the next one finishes
    // the put back, or finds it finished, and says it.
    ASSERT_EQ(SIGKILL, run(job("load", "old"), {"KVN_DOOR_FAULT=undo:KILL:" + file}));
    ASSERT_EQ(1000, run(job("load", "old"), {})) << bytesOf(answer);
    EXPECT_EQ(oldBytes, bytesOf(file));
    EXPECT_NE(bytesOf(answer).find("The save of '" + file + "' was cut; " + kPutBack), std::string::npos)
        << bytesOf(answer);
    EXPECT_TRUE(leftovers(m_folder, file).empty()) << joined(leftovers(m_folder, file));

    // Cut again, then no longer writable by its user.
    if (!m_asOther)
        GTEST_SKIP() << "a file its user may not write needs a user who is not root";
    ASSERT_EQ(SIGKILL, run(job("store", "new"), kill));
    const std::string cut = bytesOf(file);
    ASSERT_EQ(0, ::chmod(file.c_str(), 0444));
    EXPECT_EQ(1001, run(job("load", "old"), {}));
    const std::string said = bytesOf(answer);
    EXPECT_EQ(cut, bytesOf(file)) << "changed";
    const std::string copy = copyLeft(m_folder, file);
    ASSERT_NE(copy, "");
    EXPECT_NE(said.find("the file may not be written"), std::string::npos) << said;
    EXPECT_NE(said.find("tail -n +2 '" + copy + "' > '" + file + "'"), std::string::npos) << said;
    // What it says to do puts the old content back.
    ASSERT_EQ(0, ::chmod(file.c_str(), 0644));
    ASSERT_EQ(0, std::system(("tail -n +2 '" + copy + "' > '" + file + "'").c_str()));
    EXPECT_EQ(oldBytes, bytesOf(file));
    EXPECT_EQ(oldBytes, bytesOf(m_folder + "/second-name"));
}

// A copy cut short, in its header or in its old content, is never put back,
// never removed and never blocks a save: the read says what it found
// without advice, and the next save is whole.
TEST_F(CutSaveWorld, ACopyCutShortIsSaidAndBlocksNothing)
{
    if (!makeWorld(Fs::Marks))
        return;
    struct Row {
        const char* name;
        bool inTheHeader;
        const char* said;
    };
    for (const Row& row : {Row{"in the header", true, "', which holds no copy of this file; both are left as they are"},
                           Row{"in the old content", false, "' is not whole; it is left as it is"}}) {
        SCOPED_TRACE(row.name);
        const std::string file = m_folder + "/kept.file";
        const std::string answer = m_state + "/answer";
        const auto job = [&](const char* what, const char* which) {
            return std::string(what) + " Door " + which + " " + file + " " + answer;
        };
        ASSERT_EQ(1000, run(job("store", "old"), {}));
        ASSERT_EQ(0, ::link(file.c_str(), (m_folder + "/second-name").c_str()));
        ASSERT_EQ(SIGKILL, run(job("store", "new"), {"KVN_DOOR_FAULT=write:KILL:" + file}));
        const std::string cut = bytesOf(file);
        const std::string copy = copyLeft(m_folder, file);
        ASSERT_NE(copy, "");
        const std::string whole = bytesOf(copy);
        ASSERT_EQ(0, ::truncate(copy.c_str(), row.inTheHeader ? 100 : off_t(whole.find('\n') + 10)));
        const std::string damaged = bytesOf(copy);

        ASSERT_EQ(1000, run(job("load", "old"), {})) << bytesOf(answer);
        const std::string said = bytesOf(answer);
        EXPECT_EQ(cut, bytesOf(file));
        EXPECT_NE(said.find(copy + row.said), std::string::npos) << said;
        EXPECT_NE(said.find("setfattr -x user.kvn.old-content '" + file + "'"), std::string::npos) << said;
        EXPECT_EQ(said.find("tail -n +2"), std::string::npos) << said;
        ASSERT_EQ(1000, run(job("store", "new"), {}));
        EXPECT_NE(cut, bytesOf(file));
        EXPECT_EQ(damaged, bytesOf(copy)) << "what the mark named was changed";
        EXPECT_EQ(leftovers(m_folder, file), std::vector<std::string>{copy});
        ::unlink(copy.c_str());
        ::unlink((m_folder + "/second-name").c_str());
        ::unlink(file.c_str());
    }
}

// A load that puts a cut save back and then refuses the file (not of its
// kind) still says what it put back, beside why it refused.
TEST_F(CutSaveWorld, ALoadThatRefusesAfterAPutBackStillSaysIt)
{
    if (!makeWorld(Fs::Marks))
        return;
    const std::string answer = m_state + "/answer";
    for (const StoreRoad& road : storeRoads()) {
        const std::string name = road.name;
        // The door reads any bytes: it refuses nothing of this kind.
        if (name == "Door")
            continue;
        SCOPED_TRACE(name);
        const std::string saver = name.rfind("Sorrelby", 0) == 0 ? "Door" : "Sorrelby";
        const std::string file = m_folder + "/" + name + ".file";
        ASSERT_EQ(1000, run("store " + saver + " old " + file + " " + answer, {}));
        ASSERT_EQ(0, ::link(file.c_str(), (file + ".second").c_str()));
        const std::string oldBytes = bytesOf(file);
        ASSERT_EQ(SIGKILL, run("store " + saver + " new " + file + " " + answer, {"KVN_DOOR_FAULT=write:KILL:" + file}));
        ASSERT_NE(oldBytes, bytesOf(file));
        EXPECT_EQ(1001, run("load " + name + " old " + file + " " + answer, {})) << bytesOf(answer);
        EXPECT_EQ(oldBytes, bytesOf(file));
        EXPECT_NE(bytesOf(answer).find("The save of '" + file + "' was cut; " + kPutBack), std::string::npos)
            << bytesOf(answer);
    }
}


// ------------------------------------------------------------ marks that only claim

// Who acts on a file whose mark another user of its group wrote.
enum class Actor { OwnerReads, OwnerSavesRenamed, OwnerSavesInPlace, RootReads, RootSavesRenamed };

const char* nameOf(Actor a)
{
    switch (a) {
    case Actor::OwnerReads:
        return "OwnerReads";
    case Actor::OwnerSavesRenamed:
        return "OwnerSavesRenamed";
    case Actor::OwnerSavesInPlace:
        return "OwnerSavesInPlace";
    case Actor::RootReads:
        return "RootReads";
    case Actor::RootSavesRenamed:
        return "RootSavesRenamed";
    }
    return "";
}

struct ClaimCell {
    const StoreRoad* road;
    Actor actor;
};

std::vector<ClaimCell> claimCells()
{
    std::vector<ClaimCell> out;
    for (const StoreRoad& road : storeRoads())
        for (const Actor a : {Actor::OwnerReads, Actor::OwnerSavesRenamed, Actor::OwnerSavesInPlace, Actor::RootReads,
                              Actor::RootSavesRenamed})
            out.push_back({&road, a});
    return out;
}

class ForgedMarkCells : public CutSaveWorld, public ::testing::WithParamInterface<ClaimCell>
{
};


// Whoever may write a file may write its mark. A mark that names a file of
// the reader's or the saver's (of any name, named like a copy, lying at the
// file's own copy name, or another file's real copy with that file's
// token) licenses nothing: what it names stays as it is, a read changes
// neither the file nor its mark and says what it found, and a save writes
// the file.
TEST_P(ForgedMarkCells, AMarkOthersCouldWriteLicensesNothing)
{
    const ClaimCell& c = GetParam();
    if (!makeWorld(Fs::Marks))
        return;
    if (!m_asOther)
        GTEST_SKIP() << "the owner and root are two users where the test is root";
    const std::string road = c.road->name;
    const bool asRoot = c.actor == Actor::RootReads || c.actor == Actor::RootSavesRenamed;
    const bool reads = c.actor == Actor::OwnerReads || c.actor == Actor::RootReads;
    User root;
    root.uid = 0;
    root.home = m_top + "/root-home";
    root.state = root.home + "/state";
    ASSERT_EQ(0, ::mkdir(root.home.c_str(), 0700));
    ASSERT_EQ(0, ::mkdir(root.state.c_str(), 0700));
    const User& actor = asRoot ? root : m_user;
    const std::string answer = m_state + "/answer";
    const auto job = [&](const char* what, const char* which, const std::string& path) {
        return std::string(what) + " " + road + " " + which + " " + path + " " + answer;
    };

    // The shared file: the owner's, written by the group.
    const std::string lab = m_top + "/lab";
    ASSERT_EQ(0, ::mkdir(lab.c_str(), 0755));
    ASSERT_EQ(0, ::chmod(lab.c_str(), 01777));
    const std::string file = lab + "/p.file";
    ASSERT_EQ(1000, run(job("store", "old", file), {}));
    ASSERT_EQ(0, ::chown(file.c_str(), kNobody, kShared));
    ASSERT_EQ(0, ::chmod(file.c_str(), 0664));
    if (c.actor == Actor::OwnerSavesInPlace) {
        ASSERT_EQ(0, ::link(file.c_str(), (lab + "/second-name").c_str()));
    }
    const std::string oldBytes = bytesOf(file);

    // The actor's own files that the marks name.
    const std::string own = asRoot ? m_top + "/root-data" : m_user.home + "/data";
    ASSERT_EQ(0, ::mkdir(own.c_str(), 0755));
    ASSERT_EQ(0, ::chown(own.c_str(), actor.uid, actor.uid));
    std::vector<std::string> victims;
    for (const std::string& v : {own + "/thesis.tex", own + "/notes.old2024-01", own + "/notes.kvn-old",
                                 lab + "/p.file.kvn-old"}) {
        std::ofstream(v) << "the actor's own " << v << "\n";
        ASSERT_EQ(0, ::chown(v.c_str(), actor.uid, actor.uid));
        victims.push_back(v);
    }
    // Another file of the actor's with a real cut save, and its copy.
    const std::string real = own + "/real.file";
    ASSERT_EQ(1000, run(job("store", "old", real), {}, &actor));
    ASSERT_EQ(0, ::link(real.c_str(), (own + "/real-second").c_str()));
    ASSERT_EQ(SIGKILL, run(job("store", "new", real), {"KVN_DOOR_FAULT=write:KILL:" + real}, &actor));
    const std::string realMark = markOf(real);
    const std::string realCopy = real + ".kvn-old";
    ASSERT_EQ(0, ::access(realCopy.c_str(), F_OK));
    ASSERT_NE(realMark, "");

    struct Forgery {
        std::string mark;
        std::string victim;
    };
    std::vector<Forgery> forgeries;
    const std::string token(32, 'b');
    for (const std::string& v : victims) {
        forgeries.push_back({"2 " + token + " " + v, v});
        forgeries.push_back({"3 " + token + " " + v, v});
    }
    forgeries.push_back({realMark, realCopy});
    for (const Forgery& f : forgeries) {
        SCOPED_TRACE(f.mark);
        ASSERT_EQ(0, ::setxattr(file.c_str(), kvn::journal::kMarkName, f.mark.data(), f.mark.size(), 0));
        const std::string victimBytes = bytesOf(f.victim);
        const int done = run(reads ? job("load", "old", file) : job("store", "mend", file), {}, &actor);
        const std::string said = bytesOf(answer);
        EXPECT_EQ(victimBytes, bytesOf(f.victim)) << "what the mark names was changed or removed";
        if (reads) {
            EXPECT_EQ(1000, done) << said;
            EXPECT_EQ(oldBytes, bytesOf(file)) << "the read wrote the file";
            EXPECT_EQ(f.mark, markOf(file)) << "the read cleared or changed the mark";
            EXPECT_NE(said.find("'" + file + "' is taken as it is: its mark"), std::string::npos) << said;
            EXPECT_EQ(said.find("was cut"), std::string::npos) << said;
        } else {
            EXPECT_EQ(1000, done);
            EXPECT_NE(oldBytes, bytesOf(file)) << "the save did not write";
            ASSERT_TRUE(writeInPlaceAsATool(file, oldBytes));
        }
    }
    // The actor's own cut save is still put back by its own read.
    ASSERT_EQ(1000, run(job("load", "old", real), {}, &actor)) << bytesOf(answer);
    EXPECT_NE(bytesOf(answer).find(kPutBack), std::string::npos) << bytesOf(answer);
    EXPECT_EQ(oldBytes, bytesOf(real));
}

class SameInodeCells : public CutSaveWorld, public ::testing::WithParamInterface<const StoreRoad*>
{
};

// Inode numbers repeat across disks. A file on another disk whose inode
// number is that of a cut file is judged by its own proof: with the cut
// file's mark (as cp -a carries it) and the cut's bytes it is a copy of
// the cut, and is put back from the cut file's copy too; without that mark,
// with a mark of another save, or with bytes that do not prove the cut,
// it is neither written nor has its mark cleared. Its read never removes
// the cut file's copy, and the cut file's own read still puts it back.
TEST_P(SameInodeCells, AFileOnAnotherDiskWithTheSameInodeNumberIsJudgedByItsOwnProof)
{
    if (!makeWorld(Fs::Marks))
        return;
    if (!m_asOther)
        GTEST_SKIP() << "disks of their own are mounted as root";
    const std::string road = GetParam()->name;
    const std::string answer = m_state + "/answer";
    const auto job = [&](const char* what, const char* which, const std::string& path) {
        return std::string(what) + " " + road + " " + which + " " + path + " " + answer;
    };
    const auto newDisk = [&](const std::string& name) {
        const std::string disk = m_top + "/" + name;
        EXPECT_EQ(0, ::mkdir(disk.c_str(), 0755));
        EXPECT_EQ(0, ::mount("none", disk.c_str(), "tmpfs", 0, "mode=0777")) << std::strerror(errno);
        m_innerMounts.push_back(disk);
        return disk;
    };
    const std::string real = newDisk("disk-a") + "/real.file";
    ASSERT_EQ(1000, run(job("store", "old", real), {}));
    const std::string oldBytes = bytesOf(real);
    ASSERT_EQ(0, ::link(real.c_str(), (kvn::paths::folderOf(real) + "/real-second").c_str()));
    ASSERT_EQ(SIGKILL, run(job("store", "new", real), {"KVN_DOOR_FAULT=write:KILL:" + real}));
    const std::string cutBytes = bytesOf(real);
    const std::string copy = real + ".kvn-old";
    const std::string copyBytes = bytesOf(copy);
    ASSERT_NE(copyBytes, "");
    const std::string mark = markOf(real);
    ASSERT_NE(mark, "");
    struct stat rs;
    ASSERT_EQ(0, ::stat(real.c_str(), &rs));
    std::string unproven = cutBytes;
    unproven[unproven.size() / 2] = unproven[unproven.size() / 2] == 'q' ? 'r' : 'q';

    struct Row {
        const char* name;
        std::string mark;
        std::string bytes;
        bool putBack;
    };
    const std::string otherToken = "3 " + std::string(32, 'e') + mark.substr(mark.find(' ', 2));
    for (const Row& row : {Row{"the cut's mark and bytes", mark, cutBytes, true},
                           Row{"the cut's bytes, no mark", std::string(), cutBytes, false},
                           Row{"the cut's bytes, another save's mark", otherToken, cutBytes, false},
                           Row{"the cut's mark, bytes that do not prove the cut", mark, unproven, false}}) {
        SCOPED_TRACE(row.name);
        const std::string disk = newDisk(std::string("disk-") + std::to_string(m_innerMounts.size()));
        std::string other;
        for (int i = 0; i < 4096 && other.empty(); ++i) {
            const std::string path = disk + "/f" + std::to_string(i);
            std::ofstream{path};
            struct stat st;
            if (::stat(path.c_str(), &st) == 0 && st.st_ino == rs.st_ino)
                other = path;
        }
        if (other.empty())
            GTEST_SKIP() << "no file of inode " << rs.st_ino << " on the other disk";
        {
            std::ofstream(other, std::ios::binary | std::ios::trunc) << row.bytes;
        }
        ASSERT_EQ(0, ::chown(other.c_str(), m_user.uid, m_user.uid));
        if (!row.mark.empty()) {
            ASSERT_EQ(0, ::setxattr(other.c_str(), kvn::journal::kMarkName, row.mark.data(), row.mark.size(), 0));
        }

        const int done = run(job("load", "old", other), {});
        const std::string said = bytesOf(answer);
        EXPECT_EQ(copyBytes, bytesOf(copy)) << "the other disk's read changed or removed the cut file's copy";
        EXPECT_EQ(cutBytes, bytesOf(real)) << "the other disk's read wrote the cut file";
        if (row.putBack) {
            EXPECT_EQ(1000, done) << said;
            EXPECT_EQ(oldBytes, bytesOf(other)) << said;
            EXPECT_NE(said.find("The save of '" + other + "' was cut; " + kPutBack), std::string::npos) << said;
            EXPECT_EQ("", markOf(other)) << "the mark stays on a file put back";
        } else {
            EXPECT_EQ(row.bytes, bytesOf(other)) << "a file the copy does not prove the cut of was written: " << said;
            EXPECT_EQ(row.mark, markOf(other)) << "its mark was cleared or changed: " << said;
            EXPECT_EQ(said.find(kPutBack), std::string::npos) << said;
        }
    }
    ASSERT_EQ(1000, run(job("load", "old", real), {})) << bytesOf(answer);
    EXPECT_NE(bytesOf(answer).find("The save of '" + real + "' was cut; " + kPutBack), std::string::npos)
        << bytesOf(answer);
    EXPECT_EQ(oldBytes, bytesOf(real));
}

INSTANTIATE_TEST_SUITE_P(Roads, SameInodeCells, ::testing::ValuesIn(roadList()),
                         [](const ::testing::TestParamInfo<const StoreRoad*>& info) { return std::string(info.param->name); });

std::string claimCellName(const ::testing::TestParamInfo<ClaimCell>& info)
{
    return std::string(info.param.road->name) + "_" + nameOf(info.param.actor);
}

INSTANTIATE_TEST_SUITE_P(Roads, ForgedMarkCells, ::testing::ValuesIn(claimCells()), claimCellName);

// ------------------------------------------------------------ saves at the edges of a mark

enum class Edge { FullAttributeSpace, LongPath };

struct EdgeCell {
    const StoreRoad* road;
    Fs fs;
    Edge edge;
};

std::vector<EdgeCell> edgeCells()
{
    std::vector<EdgeCell> out;
    for (const Fs fs : {Fs::Marks, Fs::NoMarks})
        for (const StoreRoad& road : storeRoads())
            for (const Edge e : {Edge::FullAttributeSpace, Edge::LongPath})
                if (!(fs == Fs::NoMarks && e == Edge::FullAttributeSpace))
                    out.push_back({&road, fs, e});
    return out;
}

std::string edgeCellName(const ::testing::TestParamInfo<EdgeCell>& info)
{
    return std::string(info.param.road->name) + "_" + nameOf(info.param.fs) + "_"
         + (info.param.edge == Edge::FullAttributeSpace ? "FullAttributeSpace" : "LongPath");
}

class SaveEdgeCells : public CutSaveWorld, public ::testing::WithParamInterface<EdgeCell>
{
};

std::vector<std::string> attributesOf(const std::string& path)
{
    char names[65536];
    const ssize_t n = ::listxattr(path.c_str(), names, sizeof names);
    std::vector<std::string> out;
    for (ssize_t at = 0; at < n; at += ssize_t(std::strlen(names + at)) + 1)
        out.push_back(names + at);
    std::sort(out.begin(), out.end());
    return out;
}

// A file written in place whose attribute space is full, or whose path is
// some 4,000 characters long, is saved: the save goes without a mark, or
// with a short one, its copy under the file's own copy name. A cut of it
// is put back by the next read.
TEST_P(SaveEdgeCells, ASaveIsNeverRefusedForTheMarksRoom)
{
    const EdgeCell& c = GetParam();
    if (!makeWorld(c.fs))
        return;
    const std::string road = c.road->name;
    std::string folder = m_folder;
    if (c.edge == Edge::LongPath) {
        for (int level = 0; folder.size() < 3900; ++level) {
            folder += "/" + std::string(std::min<std::size_t>(250, 3950 - folder.size()), char('a' + level));
            ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755)) << std::strerror(errno);
            ASSERT_EQ(0, ::chown(folder.c_str(), m_user.uid, m_user.uid));
        }
    }
    const std::string file = folder + "/kept.file";
    const std::string answer = m_state + "/answer";
    const auto job = [&](const char* what, const char* which) {
        return std::string(what) + " " + road + " " + which + " " + file + " " + answer;
    };
    ASSERT_EQ(1000, run(job("store", "old"), {}));
    ASSERT_EQ(0, ::link(file.c_str(), (folder + "/second-name").c_str()));
    if (c.edge == Edge::FullAttributeSpace) {
        // The user's attributes fill the file's space to the last byte.
        int added = 0;
        for (std::size_t size = 1000; size > 0; size /= 2)
            while (::setxattr(file.c_str(), ("user.fill" + std::to_string(added)).c_str(), std::string(size, 'f').data(),
                              size, 0)
                   == 0)
                ++added;
        ASSERT_GT(added, 0);
        ASSERT_EQ(ENOSPC, errno);
        ::chown(file.c_str(), m_user.uid, m_user.uid);
    }
    const std::vector<std::string> attributes = attributesOf(file);

    ASSERT_EQ(1000, run(job("store", "new"), {})) << "the save was refused";
    const std::string newBytes = bytesOf(file);
    EXPECT_EQ(newBytes, bytesOf(folder + "/second-name"));
    EXPECT_EQ(attributes, attributesOf(file)) << "the file's attributes changed";
    EXPECT_TRUE(leftovers(folder, file).empty()) << joined(leftovers(folder, file));

    ASSERT_EQ(SIGKILL, run(job("store", "mend"), {"KVN_DOOR_FAULT=write:KILL:" + file}));
    ASSERT_NE(newBytes, bytesOf(file));
    ASSERT_EQ(1000, run(job("load", "old"), {})) << bytesOf(answer);
    EXPECT_NE(bytesOf(answer).find("The save of '" + file + "' was cut; " + kPutBack), std::string::npos)
        << bytesOf(answer);
    EXPECT_EQ(newBytes, bytesOf(file));
    EXPECT_EQ(attributes, attributesOf(file)) << "the file's attributes changed";
    EXPECT_TRUE(leftovers(folder, file).empty()) << joined(leftovers(folder, file));
}

INSTANTIATE_TEST_SUITE_P(Roads, SaveEdgeCells, ::testing::ValuesIn(edgeCells()), edgeCellName);

// ------------------------------------------------------------ a load that waits

class LiveSaveCells : public CutSaveWorld, public ::testing::WithParamInterface<const StoreRoad*>
{
};

// Whether the process has the file open.
bool hasOpen(pid_t pid, const std::string& file)
{
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(fds.c_str());
    if (!dir)
        return false;
    bool open = false;
    while (const dirent* e = ::readdir(dir)) {
        char target[4096];
        const ssize_t n = ::readlink((fds + "/" + e->d_name).c_str(), target, sizeof target);
        open = open || (n > 0 && std::string(target, std::size_t(n)) == file);
    }
    ::closedir(dir);
    return open;
}

// A load that waits for a live save, which makes the file shorter, reads
// what the save left, whole.
TEST_P(LiveSaveCells, ALoadThatWaitedForALiveSaveReadsWhatItLeft)
{
    if (!makeWorld(Fs::Marks))
        return;
    const std::string road = GetParam()->name;
    const std::string file = m_folder + "/kept.file";
    const std::string answer = m_state + "/answer";
    // The file longer than what the live save leaves.
    ASSERT_EQ(1000, run("store " + road + " new " + file + " " + answer, {}));
    const std::string bytes = bytesOf(file);
    {
        std::ofstream longer(file, std::ios::app | std::ios::binary);
        longer << std::string(64 << 10, '#');
    }

    // The live save: the file locked as a save locks it, then written shorter.
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, kvn::journal::tryLock(fd, F_WRLCK));
    const pid_t load = start("load " + road + " old " + file + " " + answer, {});
    for (int i = 0; i < 1000 && !hasOpen(load, file); ++i)
        ::usleep(10000);
    EXPECT_EQ(0, ::ftruncate(fd, 0));
    EXPECT_EQ(ssize_t(bytes.size()), ::pwrite(fd, bytes.data(), bytes.size(), 0));
    EXPECT_EQ(0, ::fsync(fd));
    ::close(fd);
    EXPECT_EQ(1000, finish(load)) << bytesOf(answer);
    EXPECT_EQ(bytes, bytesOf(file));
}

INSTANTIATE_TEST_SUITE_P(Roads, LiveSaveCells, ::testing::ValuesIn(roadList()),
                         [](const ::testing::TestParamInfo<const StoreRoad*>& info) { return std::string(info.param->name); });

} // namespace
} // namespace cutsaves
