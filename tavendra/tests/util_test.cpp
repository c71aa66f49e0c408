/*
 * Exercises the set loader and the file-saving code through their results: bytes, error codes,
 * file modes, and what is left in a folder. Fixture sets are turned into reference bytes by
 * buffer(), then stored or loaded through CTavendraUtil and compared by content or by report text.
 * Thrown errors become plain values in failureOf(), so a test can check the code and the path
 * together. Tests that touch files work in a TempDir of their own. The later ones run the same
 * checks over the table from saveRoads(), and use child processes where a save must lose its
 * privileges or be killed.
 */
#include "fixtures.h"
#include "test_helpers.h"

#include "tavendra/ctavendrautil.h"

#include <kvn_common/filestore.h>

#include "hostilefs.h"

#include <kvn_common/savejournal.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What a call threw, as plain values. Code 0 means that nothing was thrown; a null file goes with
// success and also with errors from buffer calls, which have no path to report.
struct Failure {
    int32_t code = 0;
    const char* file = nullptr;
};

// Only FerrolynDLLError is turned into a value; another exception goes on to the test framework
// and fails the test. The file pointer is copied, not its text, so the path string given to f must
// still exist when the result is compared.
template <typename F>
Failure failureOf(F&& f)
{
    try {
        f();
    } catch (const FerrolynDLLError& e) {
        return {e.code, e.file};
    }
    return {};
}

// Gives the reference bytes for file comparisons. A refused store throws out of here, so a test
// cannot go on with half-made bytes.
std::string buffer(const CTavendra& s, char major, char minor)
{
    std::string b;
    CTavendraUtil::StoreTVDToBuffer2(s, b, major, minor);
    return b;
}

class TempDir {
public:
    TempDir()
    {
        // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
        // array, not a pointer to a literal.
        char pattern[] = "/tmp/tavendra_util_XXXXXX";
        const char* d = mkdtemp(pattern);
        m_dir = d ? d : "";
    }
    // Write permission comes back first, because deleting an entry needs it on the folder that
    // holds the entry. Without it, a user other than root could not clear away a test's 0555
    // folder.
    ~TempDir() { std::system(("chmod -R u+w '" + m_dir + "'; rm -rf '" + m_dir + "'").c_str()); }
    std::string path(const std::string& name) const { return m_dir + "/" + name; }
    const std::string& root() const { return m_dir; }

private:
    std::string m_dir;
};

// A failed read throws instead of giving an empty string, so a missing file is not mistaken for an
// empty one.
std::string contentOf(const std::string& path)
{
    std::string content;
    CTavendraUtil::ReadFile(path.c_str(), content);
    return content;
}

// The mask drops the file type bits and keeps the permission, set-id and sticky bits: a regular
// file with st_mode 0100640 gives 0640. A failing stat gives 0. Links are followed, so the mode is
// that of the target.
mode_t modeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Runs f in a child process that, like any user, cannot write into a
// read-only folder (root can); true when f returned true there.
bool inUnprivilegedChild(const std::function<bool()>& f)
{
    // The child gets a copy of the test's memory, so variables that f changes there stay unchanged
    // here. Only the exit status and changes on disk come back.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group has to change first: after setuid the process has no right left to change it.
        // If either call fails, exit status 2 makes the parent return false, so f is not run as
        // root.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        bool ok = false;
        {
            // The inner block ends this object's life before _exit, which runs no destructors. For
            // the same reason the child's copy of a TempDir does not delete the folder that the
            // parent still uses.
            const hostilefs::OwnStateFolder state;
            ok = f();
        }
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    // A failed fork gives -1 and so false, without a wait. A child ended by a signal also counts
    // as false, since WIFEXITED does not hold for it.
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST(TavendraUtil, LoadDispatchTable)
{
    const std::string v2 = buffer(makeV2Set(), '2', 'x');
    const std::string v30 = buffer(makeSmallSet(), '3', '0');
    const std::string v31 = buffer(makeSmallSet(), '3', '1');
    // useV3 picks the format tried first, and fallback allows the other one after it. The result
    // tells whether a V3 set was loaded, not whether the load succeeded: V2 bytes load with code 0
    // and result false.
    struct Case {
        const char* what;
        const std::string* bytes;
        bool fallback, useV3;
        int32_t code;
        bool result;
        const char* version;   // source version afterwards ("" = untouched)
    } cases[] = {
        {"V2 with fallback, V3 first", &v2, true, true, 0, false, "2.4"},
        {"V2 without fallback, V3 first", &v2, false, true, 205, false, ""},
        {"V3.0 with fallback, V2 first", &v30, true, false, 0, true, "3.0"},
        {"V3.0 without fallback, V2 first", &v30, false, false, 205, false, ""},
        {"V3.0 directly", &v30, false, true, 0, true, "3.0"},
        {"V2 directly", &v2, false, false, 0, false, "2.4"},
        {"V3.1 is not reached by the flag forms", &v31, true, true, 206, false, ""},
        {"V3.1 with V2 first falls back to V3.0 and stops", &v31, true, false, 206, false, ""},
    };
    for (const Case& c : cases) {
        CTavendra set;
        // A marker for the refused loads: the name must still be there afterwards, which shows
        // that a failing load did not change the set.
        set.SetSensorName("untouched");
        bool result = false;
        const Failure f = failureOf([&] { result = CTavendraUtil::LoadTVDFromBuffer(set, *c.bytes, c.fallback, c.useV3); });
        EXPECT_EQ(c.code, f.code) << c.what;
        EXPECT_EQ(nullptr, f.file) << c.what;
        // The result means something only if nothing was thrown; after an error the variable still
        // holds its initial false.
        if (!c.code) {
            EXPECT_EQ(c.result, result) << c.what;
            // Position 0 requires the report to begin with this line, so the version is that of
            // the source just loaded.
            EXPECT_EQ(0u, set.Visualize().find(std::string("Source Calibration Data Set Version: ") + c.version)) << c.what;
        } else {
            EXPECT_EQ("untouched", set.GetSensorName()) << c.what;
        }
    }
    // The second form takes no flags and finds the version from the bytes. It reaches V3.1, which
    // the flag forms refuse with 206, and reports V2 with the minor 'x'.
    struct { const std::string* bytes; CTavendraUtil::Version version; } detect[] = {
        {&v2, {'2', 'x'}}, {&v30, {'3', '0'}}, {&v31, {'3', '1'}}};
    for (const auto& d : detect) {
        CTavendra set;
        EXPECT_EQ(d.version, CTavendraUtil::LoadTVDFromBuffer2(set, *d.bytes));
    }
    CTavendra set;
    // Forty bytes that match none of the known headers give 204, apart from the 205 that a known
    // format gets when the flags exclude it.
    EXPECT_EQ(204, failureOf([&] { CTavendraUtil::LoadTVDFromBuffer2(set, std::string(40, 'x')); }).code);
}

TEST(TavendraUtil, StoreDispatchTable)
{
    const CTavendra s = makeSmallSet();
    const CTavendra v2set = makeV2Set();
    std::string b = "keep";
    // An unknown major version is refused before the buffer is touched, so "keep" survives.
    EXPECT_EQ(205, failureOf([&] { CTavendraUtil::StoreTVDToBuffer2(s, b, '5', '0'); }).code);
    EXPECT_EQ("keep", b);
    EXPECT_EQ(206, failureOf([&] { CTavendraUtil::StoreTVDToBuffer2(s, b, '3', '2'); }).code);
    // A known major with an unknown minor fails later: by then the buffer has been resized to the
    // V3 maximum of 0x400000 (4,194,304) bytes. A caller cannot count on its old content after
    // code 206.
    EXPECT_EQ(0x400000u, b.size());
    // The minor is not checked for major '2', nor for '4' below: 'q' and '7' are both accepted.
    CTavendraUtil::StoreTVDToBuffer2(v2set, b, '2', 'q');
    EXPECT_EQ(0, b.compare(0, 15, "V&K_CALIB_DATA2"));
    CTavendraUtil::StoreTVDToBuffer2(s, b, '4', '7');
    EXPECT_EQ(0, b.compare(0, 2, "PK"));
    CTavendraUtil::StoreTVDToBuffer(s, b, true);
    EXPECT_EQ(0, b.compare(0, 16, "V&K_CALIB_DATA30"));

    std::vector<char> raw(0x30000);
    // The raw-buffer form returns the number of bytes written, which must equal the size of the
    // string form. The room of 0x30000 bytes is more than the V2 maximum of 0x20000, while the 100
    // bytes in the next call are too few and give 202.
    const unsigned int n = CTavendraUtil::StoreTVDToBuffer(v2set, raw.data(), 0x30000, false);
    EXPECT_EQ(buffer(v2set, '2', 'x').size(), n);
    EXPECT_EQ(202, failureOf([&] { CTavendraUtil::StoreTVDToBuffer(v2set, raw.data(), 100, false); }).code);
    EXPECT_EQ(206, failureOf([&] { CTavendraUtil::StoreTVDToBuffer2(s, raw.data(), 0x30000, '3', 'z'); }).code);
    EXPECT_EQ(205, failureOf([&] { CTavendraUtil::StoreTVDToBuffer2(s, raw.data(), 0x30000, '1', '0'); }).code);
    EXPECT_GT(CTavendraUtil::StoreTVDToBuffer2(s, raw.data(), 0x30000, '3', '1'), 0u);
    EXPECT_EQ(0x20000, CTavendraUtil::maxTVDFileSize);
    EXPECT_EQ(0x400000, CTavendraUtil::maxTVDFileSizeV3);
    EXPECT_EQ(0x400000, CTavendraUtil::maxTVDFileSizeV4);
}

TEST(TavendraUtil, FilesCarryTheirPath)
{
    TempDir dir;
    const std::string missing = dir.path("missing.tvd");
    CTavendra set;
    Failure f = failureOf([&] { CTavendraUtil::LoadTVDFromFile(set, missing.c_str(), true, true); });
    EXPECT_EQ(1, f.code);
    // Two char pointers are compared by address here, so the error must carry the very pointer
    // that the caller passed in, not a copy of the text.
    EXPECT_EQ(missing.c_str(), f.file);

    const std::string good = dir.path("set.tvd");
    CTavendra s = makeSmallSet();
    CTavendraUtil::StoreTVDToFile(s, good.c_str(), true);
    std::string content;
    CTavendraUtil::ReadFile(good.c_str(), content);
    EXPECT_EQ(buffer(s, '3', '0'), content);
    CTavendra loaded;
    EXPECT_TRUE(CTavendraUtil::LoadTVDFromFile(loaded, good.c_str(), false, true));
    EXPECT_EQ(reportBody(s), reportBody(loaded));
    EXPECT_EQ(CTavendraUtil::Version('3', '0'), CTavendraUtil::LoadTVDFromFile2(loaded, good.c_str()));

    // A damaged checksum: the parser's code with the path.
    content[content.size() - 1] ^= 1;
    const std::string damaged = dir.path("damaged.tvd");
    CTavendraUtil::WriteFile(damaged.c_str(), content);
    f = failureOf([&] { CTavendraUtil::LoadTVDFromFile(loaded, damaged.c_str(), true, true); });
    EXPECT_EQ(207, f.code);
    EXPECT_EQ(damaged.c_str(), f.file);

    // A failed store leaves the old file as it was.
    CTavendra bad = makeSmallSet();
    // This offset makes the set one that V3.0 refuses to store, with code 213. The '9' below is
    // refused for its version instead, so the old file is tested against two different causes of
    // failure.
    bad.SetTempOffset(1.0f);
    f = failureOf([&] { CTavendraUtil::StoreTVDToFile2(bad, good.c_str(), '3', '0'); });
    EXPECT_EQ(213, f.code);
    EXPECT_EQ(good.c_str(), f.file);
    f = failureOf([&] { CTavendraUtil::StoreTVDToFile2(bad, good.c_str(), '9', '0'); });
    EXPECT_EQ(205, f.code);
    std::string after;
    CTavendraUtil::ReadFile(good.c_str(), after);
    // One comparison covers both failed stores: the file must still equal the bytes of the first,
    // successful one.
    EXPECT_EQ(buffer(s, '3', '0'), after);

    const std::string v2file = dir.path("v2.tvd");
    CTavendra v2set = makeV2Set();
    CTavendraUtil::StoreTVDToFile2(v2set, v2file.c_str(), '2', 'q');
    // Stored with minor 'q' but reported as 'x': the requested V2 minor does not come back on
    // loading.
    EXPECT_EQ(CTavendraUtil::Version('2', 'x'), CTavendraUtil::LoadTVDFromFile2(loaded, v2file.c_str()));

    const std::string unwritable = dir.path("no/such/dir/x.tvd");
    // The parent folders do not exist, so the file cannot be created. Failing writes give code 2,
    // failing reads code 1.
    f = failureOf([&] { CTavendraUtil::WriteFile(unwritable.c_str(), "x"); });
    EXPECT_EQ(2, f.code);
    EXPECT_EQ(unwritable.c_str(), f.file);
    // The path is that of the folder itself. Only the code is checked, because this path string is
    // a temporary that is gone once the exception has left the lambda, and f.file must not be used
    // after that.
    f = failureOf([&] { CTavendraUtil::ReadFile(dir.path("").c_str(), content); });
    EXPECT_EQ(1, f.code);
    // A FIFO is refused at once, never waiting for a writer.
    const std::string fifo = dir.path("fifo.tvd");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    f = failureOf([&] { CTavendraUtil::LoadTVDFromFile(loaded, fifo.c_str(), true, true); });
    EXPECT_EQ(1, f.code);
    EXPECT_EQ(fifo.c_str(), f.file);
}

// The largest set file is a V3 buffer behind the firmware-update header;
// a larger file is refused by its size, before it is read (a 3 GB file once
// took 3 GB of memory before its header was found wrong).
TEST(TavendraUtil, AFileLargerThanAnySetIsRefusedBeforeItIsRead)
{
    TempDir dir;
    const CTavendra s = makeSmallSet();
    // 4,194,304 + 236 = 4,194,540 bytes, the last size that is accepted.
    const std::size_t largest = std::size_t(CTavendraUtil::maxTVDFileSizeV3) + 236;
    std::string padded = buffer(s, '3', '0');
    // Zeros after the set bring the file exactly to the limit. The load below must ignore them and
    // give the same report as the unpadded set.
    padded.resize(largest, '\0');
    const std::string atLimit = dir.path("at_limit.tvd");
    CTavendraUtil::WriteFile(atLimit.c_str(), padded);
    CTavendra loaded;
    EXPECT_TRUE(CTavendraUtil::LoadTVDFromFile(loaded, atLimit.c_str(), false, true));
    EXPECT_EQ(reportBody(s), reportBody(loaded));

    padded.push_back('\0');
    const std::string overLimit = dir.path("over_limit.tvd");
    CTavendraUtil::WriteFile(overLimit.c_str(), padded);
    // Sparse: 3 GB that take no room on the disk.
    const std::string huge = dir.path("huge.tvd");
    {
        // The temporary stream is closed at the end of this statement, so its byte is in the file
        // before truncate extends it.
        std::ofstream(huge.c_str()).put('V');
    }
    // The cast comes before the shift because 3 << 30, which is 3,221,225,472, does not fit a
    // 32-bit int.
    ASSERT_EQ(::truncate(huge.c_str(), off_t(3) << 30), 0);

    const CTavendra other = makeV2Set();
    // The braces hold copies of both strings that live until the loop ends, so the pointer
    // comparisons with path.c_str() stay valid.
    for (const std::string& path : {overLimit, huge}) {
        SCOPED_TRACE(path);
        CTavendra target = makeV2Set();
        Failure f = failureOf([&] { CTavendraUtil::LoadTVDFromFile(target, path.c_str(), true, true); });
        EXPECT_EQ(203, f.code);
        EXPECT_EQ(path.c_str(), f.file);
        f = failureOf([&] { CTavendraUtil::LoadTVDFromFile2(target, path.c_str()); });
        EXPECT_EQ(203, f.code);
        EXPECT_EQ(path.c_str(), f.file);
        // target was built from the same fixture as other, so equal reports show that neither
        // refused load changed it.
        EXPECT_EQ(reportBody(other), reportBody(target));
        // The plain file read has the same bound and leaves the buffer as it was.
        std::string content = "kept";
        f = failureOf([&] { CTavendraUtil::ReadFile(path.c_str(), content); });
        EXPECT_EQ(203, f.code);
        EXPECT_EQ(path.c_str(), f.file);
        EXPECT_EQ("kept", content);
    }
    std::string content;
    CTavendraUtil::ReadFile(atLimit.c_str(), content);
    // padded was made one byte longer after the file at the limit was written, so that byte is cut
    // off for the comparison.
    EXPECT_EQ(padded.substr(0, largest), content);
}

TEST(TavendraUtil, StoreReplacesTheFileWhereItLives)
{
    TempDir dir;
    const CTavendra s = makeSmallSet();
    const std::string expected = buffer(s, '3', '0');
    CTavendra set = makeSmallSet();

    // Through a symbolic link: the target gets the content, the link stays.
    const std::string target = dir.path("target.tvd");
    const std::string link = dir.path("link.tvd");
    CTavendraUtil::WriteFile(target.c_str(), "old");
    // A new file under the usual umask 022 would be 0644, so finding 0640 later shows that the
    // mode was carried over.
    ASSERT_EQ(0, ::chmod(target.c_str(), 0640));
    // A relative link target is resolved from the link's own folder, not from the working
    // directory, and the store has to do the same.
    ASSERT_EQ(0, ::symlink("target.tvd", link.c_str()));
    CTavendraUtil::StoreTVDToFile(set, link.c_str(), true);
    struct stat st;
    // lstat looks at the link itself; stat would follow it and could not show whether the link had
    // been replaced by a file.
    ASSERT_EQ(0, ::lstat(link.c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(expected, contentOf(target));
    EXPECT_EQ(0640u, modeOf(target));

    // A dangling link creates its target; a loop of links is refused.
    const std::string dangling = dir.path("dangling.tvd");
    ASSERT_EQ(0, ::symlink(dir.path("created.tvd").c_str(), dangling.c_str()));
    CTavendraUtil::StoreTVDToFile(set, dangling.c_str(), true);
    ASSERT_EQ(0, ::lstat(dangling.c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(expected, contentOf(dir.path("created.tvd")));
    const std::string loop = dir.path("loop.tvd");
    // The link names itself, so following it would never end; the store must give up with code 2
    // and name the cause.
    ASSERT_EQ(0, ::symlink("loop.tvd", loop.c_str()));
    const Failure f = failureOf([&] { CTavendraUtil::StoreTVDToFile(set, loop.c_str(), true); });
    EXPECT_EQ(2, f.code);
    EXPECT_EQ(loop.c_str(), f.file);
    EXPECT_EQ(loop + " cannot be written: too many levels of symbolic links", CTavendra::LastStoreRefusal());

    // A new file gets 0666 under the umask.
    struct Case { mode_t umask; mode_t mode; } cases[] = {{077, 0600}, {022, 0644}, {002, 0664}};
    for (const Case& c : cases) {
        // The umask is written in decimal, so 077 gives new63.tvd and 022 gives new18.tvd. The
        // names must differ, since an existing file would keep its mode.
        const std::string path = dir.path("new" + std::to_string(c.umask) + ".tvd");
        // The umask belongs to the whole process, so it is changed just for the store and put back
        // before the mode is checked.
        const mode_t before = ::umask(c.umask);
        CTavendraUtil::StoreTVDToFile(set, path.c_str(), true);
        ::umask(before);
        EXPECT_EQ(c.mode, modeOf(path)) << std::oct << c.umask;
    }
}

// A folder that takes no new file (a lab's shared folder): a writable file
// there is written in place, as an editor does, its mode kept and nothing
// left beside it; a new file there is refused with the cause.
TEST(TavendraUtil, StoreWritesInPlaceWhereTheFolderTakesNoNewFile)
{
    TempDir dir;
    // mkdtemp creates the folder with mode 0700, which would keep the unprivileged child from
    // reaching anything inside it.
    ASSERT_EQ(0, ::chmod(dir.root().c_str(), 0755));
    const std::string folder = dir.path("ro");
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
    const std::string path = folder + "/set.tvd";
    // Old bytes left behind the new content by a write in place would show up in the comparison
    // with buffer() below.
    const std::string old(100000, 'o');
    CTavendraUtil::WriteFile(path.c_str(), old);
    ASSERT_EQ(0, ::chmod(path.c_str(), 0666));
    // This has to come last: once the folder is 0555, a user other than root can no longer create
    // the file in it.
    ASSERT_EQ(0, ::chmod(folder.c_str(), 0555));

    CTavendra set = makeSmallSet();
    // Returns 0 for a save, errno for a refusal with code 2 and the caller's own path pointer, and
    // -1 for a refusal of another shape, which matches neither expectation below.
    const auto stores = [&](const std::string& target) {
        try {
            CTavendraUtil::StoreTVDToFile(set, target.c_str(), true);
            return 0;
        } catch (const FerrolynDLLError& e) {
            return e.code == 2 && e.file == target.c_str() ? errno : -1;
        }
    };
    EXPECT_TRUE(inUnprivilegedChild([&] { return stores(path) == 0; }));
    EXPECT_TRUE(inUnprivilegedChild([&] { return stores(folder + "/new.tvd") == EACCES; }));
    EXPECT_EQ(buffer(set, '3', '0'), contentOf(path));
    EXPECT_EQ(0666u, modeOf(path));
    // ls -A also lists hidden names, so a leftover under such a name would be found too; set.tvd
    // must be the sole entry.
    EXPECT_EQ(0, std::system(("test \"$(ls -A '" + folder + "')\" = set.tvd").c_str()));
}

namespace {

// A way of replacing a file's content, with 40,000 new bytes where it can
// choose them; true when it says it saved.
struct SaveRoad {
    const char* name;
    std::function<bool(const std::string& path)> save;
};

std::vector<SaveRoad> saveRoads()
{
    // The lambdas copy this string, because they are called after saveRoads() has returned and a
    // reference would then dangle.
    const std::string content(40000, 'n');
    return {
        {"replaceFileContent", [content](const std::string& p) { return kvn::replaceFileContent(p.c_str(), content); }},
        {"replaceFileContent, piece by piece",
         [content](const std::string& p) {
             // Here the caller produces the content and hands it to the sink in 40 pieces of 1,000
             // bytes. A false from the sink means that a piece was not taken, and is passed on so
             // that the save fails.
             return kvn::replaceFileContent(p.c_str(), [&](const kvn::ContentSink& sink) {
                 for (std::size_t at = 0; at < content.size(); at += 1000)
                     if (!sink(content.data() + at, 1000))
                         return false;
                 return true;
             });
         }},
        {"CTavendraUtil::WriteFile",
         [content](const std::string& p) {
             try {
                 CTavendraUtil::WriteFile(p.c_str(), content);
                 return true;
             } catch (const FerrolynDLLError& e) {
                 // errno is kept across the check so that the test sees the cause left by the
                 // save.
                 const int error = errno;
                 const bool named = e.code == 2 && e.file == p.c_str();
                 errno = error;
                 // An error without code 2 or the caller's path is reported as a save. The tests
                 // expect false from a failing road, so this makes them fail instead of hiding the
                 // wrong error.
                 return !named;
             }
         }},
        {"CTavendraUtil::StoreTVDToFile2 V3.0",
         [](const std::string& p) {
             // This road cannot choose its bytes, so its size is that of the stored set, not
             // 40,000.
             CTavendra set = makeSmallSet();
             try {
                 CTavendraUtil::StoreTVDToFile2(set, p.c_str(), '3', '0');
                 return true;
             } catch (const FerrolynDLLError& e) {
                 const int error = errno;
                 const bool named = e.code == 2 && e.file == p.c_str();
                 errno = error;
                 return !named;
             }
         }},
    };
}

} // namespace

// On a full disk and in a read-only folder every road fails with the
// system's cause in errno, and the old file stays byte for byte.
TEST(TavendraUtil, AFullOrReadOnlyDiskFailsTheSaveAndKeepsTheOldFile)
{
    TempDir dir;
    const std::string disk = dir.path("disk");
    ASSERT_EQ(0, ::mkdir(disk.c_str(), 0755));
    const std::string old(20000, 'o');
    for (const hostilefs::Disk kind : {hostilefs::Disk::Full, hostilefs::Disk::ReadOnly}) {
        const int cause = kind == hostilefs::Disk::Full ? ENOSPC : EROFS;
        for (const SaveRoad& road : saveRoads()) {
            SCOPED_TRACE(std::string(hostilefs::nameOf(kind)) + ", " + road.name);
            const hostilefs::Outcome outcome =
                hostilefs::onHostileDisk(disk, kind, old, [&](const std::string& oldFile) {
                    std::string wrong;
                    // Cleared first, so that a value left from an earlier call cannot pass for the
                    // cause of this failure.
                    errno = 0;
                    if (road.save(oldFile))
                        wrong += "the save says it saved; ";
                    else if (errno != cause)
                        wrong += std::string("errno says '") + std::strerror(errno) + "'; ";
                    // Names containing "filler" are left out of the listing; of the rest, old.dat
                    // must be the only one.
                    if (std::system(("test \"$(ls -A '" + disk + "' | grep -v filler)\" = old.dat").c_str()) != 0)
                        wrong += "a temporary file was left; ";
                    return wrong;
                });
            if (!outcome.skipped.empty())
                GTEST_SKIP() << "no mount namespace for a small file system: " << outcome.skipped;
            // The lambda collects its complaints as text, so an empty string means that all its
            // checks held.
            EXPECT_EQ("", outcome.failures);
        }
    }
}

// Every road keeps what a save must not change: a shared file keeps its
// group and mode; a file with other hard links is written through them; one
// marked read-only is refused with the cause in errno and left as it was.
TEST(TavendraUtil, EveryRoadChangesTheContentOnly)
{
    // Only root can give the file to the foreign group 2000. For other users the first case checks
    // the mode alone.
    const bool root = ::geteuid() == 0;
    const struct {
        const char* name;
        std::function<bool(const std::string& path)> make;
        // EACCES is expected for the 0444 file even as root, whom the system would let write to
        // it, so the mode itself has to be respected by the save.
        int cause;   // 0: saved
    } cases[] = {
        {"group-shared",
         [root](const std::string& p) { return ::chmod(p.c_str(), 0660) == 0 && (!root || ::chown(p.c_str(), 0, 2000) == 0); },
         0},
        {"hard-linked", [](const std::string& p) { return ::link(p.c_str(), (p + ".other").c_str()) == 0; }, 0},
        {"read-only", [](const std::string& p) { return ::chmod(p.c_str(), 0444) == 0; }, EACCES},
    };
    for (const SaveRoad& road : saveRoads()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(road.name) + ", " + c.name);
            TempDir dir;
            const std::string path = dir.path("kept.dat");
            ASSERT_TRUE(hostilefs::writeWhole(path, "old"));
            ASSERT_TRUE(c.make(path));
            struct stat before = {}, after = {};
            ASSERT_EQ(0, ::stat(path.c_str(), &before));
            errno = 0;
            EXPECT_EQ(c.cause == 0, road.save(path));
            EXPECT_EQ(c.cause, c.cause == 0 ? 0 : errno);
            ASSERT_EQ(0, ::stat(path.c_str(), &after));
            EXPECT_EQ(before.st_mode, after.st_mode);
            EXPECT_EQ(before.st_gid, after.st_gid);
            // Putting a new file in place of a hard-linked one would lower this count from 2 to 1
            // and leave the old content under the other name.
            EXPECT_EQ(before.st_nlink, after.st_nlink);
            if (c.cause != 0) {
                EXPECT_EQ("old", contentOf(path));
                // The same inode shows that the refused file was not exchanged for a copy with
                // equal content.
                EXPECT_EQ(before.st_ino, after.st_ino);
            } else {
                EXPECT_NE("old", contentOf(path));
                if (after.st_nlink > 1) {
                    EXPECT_EQ(contentOf(path), contentOf(path + ".other"));
                }
            }
        }
    }
}

// A save killed in the middle of its write leaves the old file whole.
TEST(TavendraUtil, AKillInTheMiddleOfASaveKeepsTheOldFile)
{
    // Half of this size is the point at which the saves are cut below, so it must fall inside the
    // set's own write; the next check keeps it from being too small to mean anything.
    const std::size_t storedSet = buffer(makeSmallSet(), '3', '0').size();
    ASSERT_GT(storedSet, 1000u);
    for (const SaveRoad& road : saveRoads()) {
        SCOPED_TRACE(road.name);
        TempDir dir;
        const std::string path = dir.path("kept.dat");
        const std::string old(20000, 'o');
        ASSERT_TRUE(hostilefs::writeWhole(path, old));
        // SIGXFSZ is the signal for writing past the file size limit. Getting it back shows that
        // the save really died while writing, and did not finish or fail in the ordinary way.
        EXPECT_EQ(SIGXFSZ, hostilefs::killedWhileWriting(storedSet / 2, [&] { road.save(path); }));
        EXPECT_EQ(old, contentOf(path));
    }
}

namespace {

// A process id that is certainly not alive: a child that has ended and was
// reaped.
pid_t endedProcess()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    // Without the wait the ended child would remain as a zombie, and its id would still count as
    // existing.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

} // namespace

// A save cut by a kill leaves its temporary file; the next successful save
// of the same file removes it, and nothing else: not another file's, one
// that a live save holds (its lock, whatever its process id says), a name
// that only looks alike, nor what is no regular file.
TEST(TavendraUtil, ASaveRemovesWhatKilledSavesOfTheSameFileLeft)
{
    TempDir dir;
    const std::string target = dir.path("set.tvd");
    CTavendraUtil::WriteFile(target.c_str(), "old");

    // A real save, killed while it writes.
    int ready[2];
    // Created before the fork so that both processes share it: the child reports through it that
    // its temporary file has content.
    ASSERT_EQ(0, ::pipe(ready));
    const pid_t saver = ::fork();
    if (saver == 0) {
        // The callback hands over three bytes, signals the parent and then never returns, so the
        // save stays open at a known point until the kill.
        kvn::replaceFileContent(target.c_str(), [&](const kvn::ContentSink& sink) {
            sink("new", 3);
            (void)!::write(ready[1], "x", 1);
            for (;;)
                ::pause();
            return true;
        });
        ::_exit(1);
    }
    char byte = 0;
    // Blocks until the child has passed its bytes to the sink, so the kill cannot come before the
    // temporary file is filled.
    ASSERT_EQ(1, ::read(ready[0], &byte, 1));
    ::kill(saver, SIGKILL);
    int status = 0;
    ::waitpid(saver, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    std::string killed;
    // The temporary name is the target's name, ".tmp", the saver's process id, a dash and a
    // number. For process 4242 the search is for names that start with "set.tvd.tmp4242-".
    const std::string prefix = "set.tvd.tmp" + std::to_string(saver) + "-";
    if (DIR* d = ::opendir(dir.root().c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name).rfind(prefix, 0) == 0)
                killed = e->d_name;
        ::closedir(d);
    }
    ASSERT_FALSE(killed.empty());
    // Confirms that the kill left a real, partly written file, so its removal later proves
    // something.
    ASSERT_EQ("new", contentOf(dir.path(killed)));

    const std::string dead = std::to_string(endedProcess());
    const std::string held = "set.tvd.tmp" + dead + "-5";
    const std::vector<std::string> stale = {"set.tvd.tmp" + dead + "-7", "set.tvd.tmp" + dead + "-123456"};
    // After the held file, each name misses the pattern in one way: another target, no dash, no
    // number, something after the number, a dash or a zero before the process id, a letter in
    // front, or a second number.
    const std::vector<std::string> kept = {
        held, "other.tvd.tmp" + dead + "-0", "set.tvd.tmp" + dead,
        "set.tvd.tmp" + dead + "-", "set.tvd.tmp" + dead + "-0.bak", "set.tvd.tmp" + dead + "-0x",
        "set.tvd.tmp-" + dead + "-0", "set.tvd.tmp0" + dead + "-0", "xset.tvd.tmp" + dead + "-0",
        "set.tvd.tmp" + dead + "-1-2"};
    // These are saves of other targets, so they do not clear away the leftovers of set.tvd that
    // are being set up here.
    for (const std::string& name : stale)
        CTavendraUtil::WriteFile(dir.path(name).c_str(), "stale");
    for (const std::string& name : kept)
        CTavendraUtil::WriteFile(dir.path(name).c_str(), "kept");
    // A live save elsewhere (another pid namespace: its pid names nothing
    // here) holds its temporary file locked.
    const int holder = ::open(dir.path(held).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // The lock has to last through the save below, so the descriptor is closed only after the last
    // check.
    ASSERT_EQ(0, kvn::journal::tryLock(holder, F_WRLCK));
    const std::string folder = "set.tvd.tmp" + dead + "-8";
    ASSERT_EQ(0, ::mkdir(dir.path(folder).c_str(), 0700));
    const std::string link = "set.tvd.tmp" + dead + "-9";
    // The link's name fits the pattern but its target does not exist, so only lstat can tell
    // whether the link is still there.
    ASSERT_EQ(0, ::symlink("other.tvd.tmpx", dir.path(link).c_str()));

    EXPECT_EQ("old", contentOf(target));
    // The save under test: it replaces the content and then clears the leftovers of this one
    // target.
    CTavendraUtil::WriteFile(target.c_str(), "saved");
    EXPECT_EQ("saved", contentOf(target));
    struct stat st;
    EXPECT_NE(0, ::lstat(dir.path(killed).c_str(), &st));
    for (const std::string& name : stale)
        EXPECT_NE(0, ::lstat(dir.path(name).c_str(), &st)) << name;
    // (Read past the lock: a reader would wait for the live save.)
    for (const std::string& name : kept)
        EXPECT_EQ("kept", hostilefs::contentOf(dir.path(name))) << name;
    EXPECT_EQ(0, ::lstat(dir.path(folder).c_str(), &st));
    EXPECT_EQ(0, ::lstat(dir.path(link).c_str(), &st));
    ::close(holder);
}
