// The census of cut saves: for each store road (the program's file door,
// which every road of the program that keeps a user's file takes, and each
// library's store), each way a save writes (a new file renamed over the
// old one; in place with the copy of the old content beside the file; in
// place with the copy in the user's own folder) and each step of that
// save, a save killed at the step (SIGKILL, by the door's fault), then the
// road's next read: the file is the old or the new content whole, never a
// mix; a copy that was whole is put back and removed, and the read says
// so. Saves and reads run as processes of their own (this program started
// again), as the user nobody where the test is root.
#include <foundation/filedoor.h>
#include <kvn_common/savejournal.h>
#include <kvnregistry/registrystore.h>
#include <sorrelby/cxmlfreqtemplevelmeasdatafile.h>
#include <sorrelbywrapper/sorrelbywrapper.h>
#include <tavendra/ctavendra.h>
#include <tavendra/ctavendrautil.h>
#include <ferrolyn/ferrolyn.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cutsaves {
namespace {

constexpr uid_t kNobody = 65534;

std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A road: a store of one of two documents ("old" or "new") and a load,
// with what the load said (its note or refusal) in said; false when the
// load refused the file.
struct StoreRoad {
    const char* name;
    std::function<bool(const std::string& path, const std::string& which)> store;
    std::function<bool(const std::string& path, std::string* said)> load;
    // Whether the road's load says what it put back.
    bool says = true;
};

std::string padded(const std::string& which)
{
    // Long enough that half a write is a mix a reader could take.
    return which + "-" + std::string(40, which[0]);
}

const std::vector<StoreRoad>& storeRoads()
{
    static const std::vector<StoreRoad> roads = {
        {"Door",
         [](const std::string& path, const std::string& which) {
             QByteArray text = "[General]\n";
             for (int i = 0; i < 200; ++i)
                 text += "key" + QByteArray::number(i) + "=" + QByteArray::fromStdString(padded(which)) + "\n";
             filedoor::Failure failure;
             return filedoor::writeFile(QFile::decodeName(path.c_str()), text, &failure);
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
         [](const std::string& path, const std::string& which) {
             CXMLFreqTempLevelMeasDataFile file;
             file.CreateFromScratch();
             file.SetSensorName(padded(which).substr(0, 40));
             file.SetStockNumber(padded(which).substr(0, 40));
             file.StoreToFile(path.c_str());
             return true;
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
         [](const std::string& path, const std::string& which) {
             XMLMeasDataFileHandle h = XMLFreqTempLevelMeasDataFile_New();
             XMLFreqTempLevelMeasDataFile_CreateFromScratch(h);
             XMLFreqTempLevelMeasDataFile_SetSensorName(h, padded(which).substr(0, 40).c_str());
             const bool stored = XMLFreqTempLevelMeasDataFile_StoreToFile(h, path.c_str()).code == 0;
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
         [](const std::string& path, const std::string& which) {
             CTavendra set;
             set.SetSensorName(padded(which).substr(0, 30));
             set.SetStockNumber(padded(which).substr(0, 30));
             CTavendraUtil::StoreTVDToFile(set, path.c_str(), true);
             return true;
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
         [](const std::string& path, const std::string& which) {
             return FerrolynDLL_set_sensorname_buf(padded(which).substr(0, 30).c_str()).code == 0
                 && FerrolynDLL_store_buf(path.c_str(), 1).code == 0;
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
         [](const std::string& path, const std::string& which) {
             kvnreg::RegistryStore store(path);
             bool ok = true;
             for (int i = 0; i < 50 && ok; ++i)
                 ok = store.writeString(kvnreg::Root::CurrentUser, "Software\\Lab", "v" + std::to_string(i),
                                        padded(which));
             return ok;
         },
         [](const std::string& path, std::string* said) {
             kvnreg::RegistryStore store(path);
             std::string value;
             const bool read = store.readString(kvnreg::Root::CurrentUser, "Software\\Lab", "v0", value);
             *said = read ? std::string() : store.lastError();
             return read;
         },
         false},
    };
    return roads;
}

const StoreRoad* roadNamed(const std::string& name)
{
    for (const StoreRoad& r : storeRoads())
        if (name == r.name)
            return &r;
    return nullptr;
}

// A store or a load as a process of its own: this program started again
// with KVN_CUTSAVE_JOB="<store|prepare|load> <road> <which> <path> <answer file>".
// It does the job before the tests start and ends; a load writes what it
// said to the answer file, and its exit code says whether it took the file.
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
    if (std::strcmp(what, "store") == 0)
        std::_Exit(r->store(path, which) ? 0 : 1);
    // The new document beside the answer (what a whole new file holds),
    // then the old one at path.
    if (std::strcmp(what, "prepare") == 0)
        std::_Exit(r->store(std::string(answer) + ".new", "new") && r->store(path, "old") ? 0 : 1);
    std::string said;
    const bool loaded = r->load(path, &said);
    std::ofstream(answer) << said;
    std::_Exit(loaded ? 0 : 1);
}();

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

// Where the step lies in the save, and so what the read finds.
enum class After {
    // Before the file changed, nothing kept: the old file, nothing said.
    NothingKept,
    // The copy whole: put back, said.
    PutBack,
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
    static const std::vector<Step> inPlace = {{"copy", After::NothingKept}, {"copied", After::PutBack},
                                              {"reserve", After::PutBack},  {"write", After::PutBack},
                                              {"sync", After::PutBack},     {"drop", After::PutBack}};
    return way == Way::Rename ? rename : inPlace;
}

struct Cell {
    const StoreRoad* road;
    Way way;
    Step step;
};

std::string cellName(const ::testing::TestParamInfo<Cell>& info)
{
    return std::string(info.param.road->name) + "_" + nameOf(info.param.way) + "_" + info.param.step.name;
}

// Every step on the door (every road of the program); the libraries, which
// share the door's store and read, at the step in the middle of a write in
// place (their renamed saves are the door's).
std::vector<Cell> cells()
{
    std::vector<Cell> out;
    for (const StoreRoad& road : storeRoads())
        for (const Way way : {Way::Rename, Way::InPlaceBeside, Way::InPlaceUserFolder})
            for (const Step& step : stepsOf(way))
                if (std::string(road.name) == "Door" || (way != Way::Rename && std::string(step.name) == "write"))
                    out.push_back({&road, way, step});
    return out;
}

class CutSaveWorld : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char name[] = "/tmp/kvn-cutsave-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        m_top = name;
        ::chmod(m_top.c_str(), 0755);
        m_asOther = ::geteuid() == 0;
        m_state = m_top + "/state";
        m_folder = m_top + "/documents";
        ASSERT_EQ(0, ::mkdir(m_state.c_str(), 0700));
        ASSERT_EQ(0, ::mkdir(m_folder.c_str(), 0755));
        if (m_asOther) {
            ASSERT_EQ(0, ::chown(m_state.c_str(), kNobody, kNobody));
            ASSERT_EQ(0, ::chown(m_folder.c_str(), kNobody, kNobody));
        }
    }
    void TearDown() override
    {
        if (!m_top.empty())
            (void)!std::system(("rm -rf '" + m_top + "'").c_str());
    }

    // Runs a job as the cell's user; the signal that ended it, or its exit
    // code + 1000.
    int run(const std::string& job, const std::vector<std::string>& env)
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (m_asOther && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
                ::_exit(92);
            ::setenv("KVN_CUTSAVE_JOB", job.c_str(), 1);
            ::setenv("KVN_TEST", "1", 1);
            ::setenv("HOME", m_top.c_str(), 1);
            ::unsetenv("KVN_DOOR_FAULT");
            for (const std::string& e : env)
                ::putenv(const_cast<char*>(e.c_str()));
            ::execl("/proc/self/exe", "kvn_cutsave_job", static_cast<char*>(nullptr));
            ::_exit(93);
        }
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
            return -1;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 1000 + WEXITSTATUS(status);
    }

    // The entries of the file's folder and the user's folder for copies.
    std::vector<std::string> leftovers(const std::string& folder, const std::string& file)
    {
        std::vector<std::string> out;
        for (const std::string& f : {folder, m_state + "/kvn/saves"}) {
            if (DIR* d = ::opendir(f.c_str())) {
                while (const dirent* e = ::readdir(d)) {
                    const std::string n = e->d_name;
                    if (n != "." && n != ".." && f + "/" + n != file && n != "second-name")
                        out.push_back(n);
                }
                ::closedir(d);
            }
        }
        return out;
    }

    std::string m_top, m_state, m_folder;
    bool m_asOther = false;
};

class CutSaveCensus : public CutSaveWorld, public ::testing::WithParamInterface<Cell>
{
};

TEST_P(CutSaveCensus, TheNextReadFindsTheOldOrTheNewFileWhole)
{
    const Cell& c = GetParam();
    const std::string road = c.road->name;
    std::string folder = m_folder;
    std::vector<std::string> env = {"XDG_STATE_HOME=" + m_state};
    if (c.way == Way::InPlaceUserFolder) {
        if (!m_asOther)
            GTEST_SKIP() << "a folder the user may not write needs a user who is not root";
        // The user's file in a folder of root's.
        folder = m_top + "/shared";
        ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
    }
    if (c.way == Way::InPlaceBeside)
        env = {"XDG_STATE_HOME=/dev/null/none"};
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
    const bool kept = !leftovers(folder, file).empty();
    if (c.step.after == After::PutBack) {
        EXPECT_TRUE(kept) << "no copy of the old content";
    }

    // The next read: whole, the copy put back and gone, said.
    const int loaded = run(job("load", "old"), env);
    const std::string said = bytesOf(answer);
    const std::string bytes = bytesOf(file);
    EXPECT_TRUE(bytes == oldBytes || bytes == newBytes) << "a mix of " << bytes.size() << " bytes";
    EXPECT_EQ(1000, loaded) << said;
    if (c.step.after == After::PutBack) {
        EXPECT_EQ(bytes, oldBytes);
        if (c.road->says) {
            EXPECT_NE(said.find("The save of '" + file + "' was cut; its previous content was put back."),
                      std::string::npos)
                << said;
        }
        for (const std::string& left : leftovers(folder, file))
            EXPECT_EQ(left.find(".old"), std::string::npos) << left;
    } else {
        EXPECT_EQ(said.find("was cut"), std::string::npos) << said;
    }
    if (c.way == Way::InPlaceBeside) {
        EXPECT_EQ(bytesOf(folder + "/second-name"), bytes) << "the two names split";
    }

    // The next save is whole and leaves nothing beside.
    ASSERT_EQ(1000, run(job("store", "new"), env));
    EXPECT_EQ(bytesOf(file), newBytes);
    EXPECT_TRUE(leftovers(folder, file).empty()) << leftovers(folder, file).front();
}

INSTANTIATE_TEST_SUITE_P(Roads, CutSaveCensus, ::testing::ValuesIn(cells()), cellName);

// A read cut by a kill while it puts the old content back is undone by the
// next read; a cut save of a file the user may not write now is refused,
// naming the copy and how to put it back, and the file is left as it is.
TEST_F(CutSaveWorld, AnUndoCutByAKillAndAFileThatCannotBeWrittenNow)
{
    const std::string file = m_folder + "/kept.file";
    const std::string answer = m_state + "/answer";
    const std::vector<std::string> env = {"XDG_STATE_HOME=" + m_state};
    const auto job = [&](const char* what, const char* which) {
        return std::string(what) + " Door " + which + " " + file + " " + answer;
    };
    ASSERT_EQ(1000, run(job("store", "old"), env));
    ASSERT_EQ(0, ::link(file.c_str(), (m_folder + "/second-name").c_str()));
    const std::string oldBytes = bytesOf(file);
    std::vector<std::string> kill = env;
    kill.push_back("KVN_DOOR_FAULT=write:KILL:" + file);
    ASSERT_EQ(SIGKILL, run(job("store", "new"), kill));
    const std::string mixed = bytesOf(file);
    ASSERT_NE(mixed, oldBytes);

    // The read that puts it back, killed halfway; the next one.
    std::vector<std::string> killRead = env;
    killRead.push_back("KVN_DOOR_FAULT=undo:KILL:" + file);
    ASSERT_EQ(SIGKILL, run(job("load", "old"), killRead));
    ASSERT_EQ(1000, run(job("load", "old"), env)) << bytesOf(answer);
    EXPECT_EQ(oldBytes, bytesOf(file));
    EXPECT_NE(bytesOf(answer).find("was put back"), std::string::npos) << bytesOf(answer);
    EXPECT_TRUE(leftovers(m_folder, file).empty()) << leftovers(m_folder, file).front();

    // Cut again, then no longer writable by its user.
    if (!m_asOther)
        GTEST_SKIP() << "a file its user may not write needs a user who is not root";
    ASSERT_EQ(SIGKILL, run(job("store", "new"), kill));
    const std::string cut = bytesOf(file);
    ASSERT_EQ(0, ::chmod(file.c_str(), 0444));
    EXPECT_EQ(1001, run(job("load", "old"), env));
    const std::string said = bytesOf(answer);
    EXPECT_EQ(cut, bytesOf(file)) << "changed";
    const std::vector<std::string> copies = leftovers(m_folder, file);
    ASSERT_EQ(1u, copies.size());
    const std::string copy = m_state + "/kvn/saves/" + copies.front();
    EXPECT_NE(said.find("the file may not be written"), std::string::npos) << said;
    EXPECT_NE(said.find("tail -n +2 '" + copy + "' > '" + file + "'"), std::string::npos) << said;
    // What it says to do puts the old content back.
    ASSERT_EQ(0, ::chmod(file.c_str(), 0644));
    ASSERT_EQ(0, std::system(("tail -n +2 '" + copy + "' > '" + file + "'").c_str()));
    EXPECT_EQ(oldBytes, bytesOf(file));
    EXPECT_EQ(oldBytes, bytesOf(m_folder + "/second-name"));
}

} // namespace
} // namespace cutsaves
