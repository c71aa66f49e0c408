/*
 * Stores and loads the library's working set through buffers and files, and reads and writes the
 * text fields that identify a set. The LoadStore fixture generates sets, stores them as V2, V3.0
 * and V3.1, and keeps the bytes in memory and on disk. Its tests load these or store the set the
 * fixture leaves behind, and tell a successful load by the serial number it brings in. Out
 * parameters start at marker values such as -5 or '?', so an unwanted write shows. A generate or a
 * load replaces the working set for the calls after it, so their order matters.
 */
#include "ferrolyn_test_support.h"

#include "hostilefs.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <string>
#include <vector>

using namespace ferrolyn_test;

namespace {

// Stored forms of generated sets: V2 of a format-2 record, V3.0 and V3.1
// of a format-3 record, each with a serial number of its own.
struct StoredSets {
    // An empty text stands for a store that failed.
    std::string v2, v30, v31;
};

// Stores the working set under the given version pair and returns just the bytes written. A failed
// store returns an empty string, because the length then still holds the capacity and is no byte
// count.
std::string storeWorkingSet(char major, char minor)
{
    std::vector<char> buffer(1 << 22);
    // Goes in as the capacity, 1 << 22 = 4194304 bytes, and comes back as the number of bytes
    // stored.
    int32_t length = static_cast<int32_t>(buffer.size());
    const FerrolynDLLError e = FerrolynDLL_store_buf4(buffer.data(), &length, major, minor);
    EXPECT_EQ(e, kOk);
    return e.code == 0 ? std::string(buffer.data(), static_cast<size_t>(length)) : std::string();
}

// The FX-31 set is generated after the V2 store because it takes the place of the FX-22 set. It is
// stored twice, as 3.0 and 3.1, and is still the working set on return.
StoredSets makeStoredSets()
{
    StoredSets s;
    int32_t v3 = -1;
    EXPECT_EQ(FerrolynDLL_generate_buf("FX-22", &v3), kOk);
    EXPECT_EQ(FerrolynDLL_set_serialnumber_buf("v2"), kOk);
    s.v2 = storeWorkingSet('2', 'x');
    EXPECT_EQ(FerrolynDLL_generate_buf("FX-31", &v3), kOk);
    EXPECT_EQ(FerrolynDLL_set_serialnumber_buf("v30"), kOk);
    s.v30 = storeWorkingSet('3', '0');
    EXPECT_EQ(FerrolynDLL_set_serialnumber_buf("v31"), kOk);
    s.v31 = storeWorkingSet('3', '1');
    return s;
}

std::string serialNumber()
{
    char text[64];
    EXPECT_EQ(FerrolynDLL_get_serialnumber_buf(text, sizeof text), kOk);
    return text;
}

// A test starts with the FX-31 set as working set, under the serial number "before".
class LoadStore : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        useFixtureDatabase();
        m_sets = makeStoredSets();
        // Stopping here keeps the test bodies from running on an empty set.
        ASSERT_FALSE(m_sets.v2.empty() || m_sets.v30.empty() || m_sets.v31.empty());
        writeFile("v2.cal", m_sets.v2);
        writeFile("v30.cal", m_sets.v30);
        writeFile("v31.cal", m_sets.v31);
        // No stored form carries this text, so it shows whether a load took place: loading v30
        // turns it into "v30".
        ASSERT_EQ(FerrolynDLL_set_serialnumber_buf("before"), kOk);
    }

    // Names other than v2 and v30 yield the V3.1 bytes, so a further stored form needs a branch of
    // its own.
    const std::string& bytes(const char* name) const
    {
        return name == std::string("v2") ? m_sets.v2 : name == std::string("v30") ? m_sets.v30 : m_sets.v31;
    }

    StoredSets m_sets;
};

TEST_F(LoadStore, DetectionReportsTheVersionPair)
{
    struct Case {
        const char* name;
        char major, minor;
    };
    // The name serves as file name stem and as expected serial number too. V2 has no minor number
    // and reports 'x' for it.
    for (const Case& c : {Case{"v2", '2', 'x'}, Case{"v30", '3', '0'}, Case{"v31", '3', '1'}}) {
        SCOPED_TRACE(c.name);
        const std::string& b = bytes(c.name);
        char major = '?', minor = '?';
        EXPECT_EQ(FerrolynDLL_load_buf4(b.data(), static_cast<int32_t>(b.size()), &major, &minor), kOk);
        EXPECT_EQ(std::string({major, minor}), std::string({c.major, c.minor}));
        EXPECT_EQ(serialNumber(), c.name);

        // The buffer load has already brought in the expected serial number, so it is reset to
        // make the file load prove itself.
        ASSERT_EQ(FerrolynDLL_set_serialnumber_buf("before"), kOk);
        major = minor = '?';
        const std::string path = std::string(c.name) + ".cal";
        EXPECT_EQ(FerrolynDLL_load_buf3(path.c_str(), &major, &minor), kOk);
        EXPECT_EQ(std::string({major, minor}), std::string({c.major, c.minor}));
        EXPECT_EQ(serialNumber(), c.name);
    }
}

TEST_F(LoadStore, RetryReportsWhetherV3WasRead)
{
    struct Case {
        const char* name;
        FerrolynDLLError result;
        // 1 after a V3.0 reading and 0 after V2. When the load fails, the marker -5 has to
        // survive.
        int32_t usedV3;
    };
    // V3.1 is not one of the two readings the retry knows.
    for (const Case& c : {Case{"v2", kOk, 0}, Case{"v30", kOk, 1}, Case{"v31", err(206), -5}}) {
        SCOPED_TRACE(c.name);
        const std::string& b = bytes(c.name);
        int32_t usedV3 = -5;
        EXPECT_EQ(FerrolynDLL_load_buf2(b.data(), static_cast<int32_t>(b.size()), &usedV3), c.result);
        EXPECT_EQ(usedV3, c.usedV3);

        const std::string path = std::string(c.name) + ".cal";
        usedV3 = -5;
        const FerrolynDLLError fileResult = FerrolynDLL_load_buf(path.c_str(), &usedV3);
        // The file call also puts the path into its error, so code and path are compared
        // separately.
        EXPECT_EQ(fileResult.code, c.result.code);
        if (c.result.code != 0) {
            EXPECT_EQ(fileResult.file, path.c_str());
        }
        EXPECT_EQ(usedV3, c.usedV3);
    }
}

TEST_F(LoadStore, RefusedArgumentsChangeNothing)
{
    const std::string& b = m_sets.v30;
    const int32_t n = static_cast<int32_t>(b.size());
    int32_t flag = -5;
    char major = '?', minor = '?';
    // Each call has one bad argument, a null pointer or a negative size, and is otherwise fit to
    // load v30. They all run before the first check, so a write to an out parameter by any of them
    // shows below.
    const FerrolynDLLError results[] = {
        FerrolynDLL_load_buf(nullptr, &flag),
        FerrolynDLL_load_buf("v30.cal", nullptr),
        FerrolynDLL_load_buf2(nullptr, n, &flag),
        FerrolynDLL_load_buf2(b.data(), n, nullptr),
        FerrolynDLL_load_buf2(b.data(), -1, &flag),
        FerrolynDLL_load_buf3(nullptr, &major, &minor),
        FerrolynDLL_load_buf3("v30.cal", nullptr, &minor),
        FerrolynDLL_load_buf3("v30.cal", &major, nullptr),
        FerrolynDLL_load_buf4(nullptr, n, &major, &minor),
        FerrolynDLL_load_buf4(b.data(), n, nullptr, &minor),
        FerrolynDLL_load_buf4(b.data(), n, &major, nullptr),
        FerrolynDLL_load_buf4(b.data(), INT32_MIN, &major, &minor),
    };
    for (const FerrolynDLLError& e : results)
        EXPECT_EQ(e, err(104));
    EXPECT_EQ(flag, -5);
    EXPECT_EQ(major, '?');
    EXPECT_EQ(minor, '?');
    EXPECT_EQ(serialNumber(), "before");
}

TEST_F(LoadStore, FailedLoadsKeepTheOuts)
{
    char major = '?', minor = '?';
    int32_t flag = -5;
    EXPECT_EQ(FerrolynDLL_load_buf3("missing.cal", &major, &minor), err(1, "missing.cal"));
    EXPECT_EQ(FerrolynDLL_load_buf("missing.cal", &flag), err(1, "missing.cal"));
    const std::string junk = "no calibration data set";
    // The arguments are valid here and the content is refused, first as junk and then as an empty
    // buffer. Which code comes back is left open.
    EXPECT_NE(FerrolynDLL_load_buf4(junk.data(), static_cast<int32_t>(junk.size()), &major, &minor).code, 0);
    EXPECT_NE(FerrolynDLL_load_buf2(junk.data(), 0, &flag).code, 0);
    EXPECT_EQ(major, '?');
    EXPECT_EQ(minor, '?');
    EXPECT_EQ(flag, -5);
}

TEST_F(LoadStore, StoreChecksVersionAndCapacity)
{
    std::vector<char> buffer(1 << 22, '#');
    struct Case {
        int32_t capacity;
        char major, minor;
        FerrolynDLLError result;
    };
    // An unknown major number gives 205, an unknown minor number under major 3 gives 206. With a
    // known pair the capacity decides: 10 or 0 bytes are too few and give 202, while -1 is no
    // capacity at all and gives 104.
    const Case cases[] = {
        {1 << 22, '5', '0', err(205)}, {1 << 22, '1', '0', err(205)}, {1 << 22, '3', '2', err(206)},
        {1 << 22, '3', 'x', err(206)}, {10, '3', '0', err(202)},      {10, '4', 'x', err(202)},
        {0, '3', '1', err(202)},       {-1, '3', '0', err(104)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string({c.major, c.minor}) + " capacity " + std::to_string(c.capacity));
        int32_t length = c.capacity;
        EXPECT_EQ(FerrolynDLL_store_buf4(buffer.data(), &length, c.major, c.minor), c.result);
        // A refused store does not report the size it needs; the caller's value stays.
        EXPECT_EQ(length, c.capacity);
    }
    int32_t length = 10;
    EXPECT_EQ(FerrolynDLL_store_buf2(buffer.data(), &length, 1), err(202));
    EXPECT_EQ(length, 10);
    length = -3;
    EXPECT_EQ(FerrolynDLL_store_buf2(buffer.data(), &length, 1), err(104));
    EXPECT_EQ(length, -3);
    EXPECT_EQ(FerrolynDLL_store_buf2(nullptr, &length, 1), err(104));
    EXPECT_EQ(FerrolynDLL_store_buf2(buffer.data(), nullptr, 1), err(104));
    EXPECT_EQ(FerrolynDLL_store_buf4(nullptr, &length, '3', '0'), err(104));
    EXPECT_EQ(FerrolynDLL_store_buf4(buffer.data(), nullptr, '3', '0'), err(104));
    EXPECT_EQ(FerrolynDLL_store_buf(nullptr, 1), err(104));

    // The format-2 set, whose V2 form only fails on the size.
    char major = '?', minor = '?';
    ASSERT_EQ(FerrolynDLL_load_buf4(m_sets.v2.data(), static_cast<int32_t>(m_sets.v2.size()), &major, &minor), kOk);
    length = 10;
    EXPECT_EQ(FerrolynDLL_store_buf2(buffer.data(), &length, 0), err(202));
    EXPECT_EQ(length, 10);
    length = 10;
    // Under major 2 the minor character has no bearing: '7' yields the same bytes below as 'x' did
    // in makeStoredSets.
    EXPECT_EQ(FerrolynDLL_store_buf4(buffer.data(), &length, '2', '7'), err(202));
    EXPECT_EQ(length, 10);
    // The capacity equals the stored size to the byte, so no spare room is needed, not even for a
    // NUL.
    length = static_cast<int32_t>(m_sets.v2.size());
    EXPECT_EQ(FerrolynDLL_store_buf4(buffer.data(), &length, '2', '7'), kOk);
    EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(length)), m_sets.v2);
    EXPECT_EQ(FerrolynDLL_store_buf3(nullptr, '3', '0'), err(104));
}

TEST_F(LoadStore, StoresRoundTripInEveryVersion)
{
    // The working set is the set generated for the format-3 sensor.
    struct Case {
        // -1 marks V3.1, for which the older calls have no flag; 1 asks them for V3.0 and 0 for
        // V2.
        int32_t flag;   // the older calls' V3 flag
        char major, minor;
    };
    // V2 comes last because its case replaces the FX-31 set that the two V3 cases store.
    for (const Case& c : {Case{-1, '3', '1'}, Case{1, '3', '0'}, Case{0, '2', 'x'}}) {
        SCOPED_TRACE(std::string({c.major, c.minor}));
        if (c.major == '2') {
            // A set generated for a format-2 sensor.
            char major = '?', minor = '?';
            ASSERT_EQ(FerrolynDLL_load_buf4(m_sets.v2.data(), static_cast<int32_t>(m_sets.v2.size()), &major, &minor),
                      kOk);
        }
        // Has to follow the load above, which brings in the serial number "v2".
        ASSERT_EQ(FerrolynDLL_set_serialnumber_buf("round"), kOk);
        std::vector<char> buffer(1 << 22);
        int32_t length = static_cast<int32_t>(buffer.size());
        ASSERT_EQ(FerrolynDLL_store_buf4(buffer.data(), &length, c.major, c.minor), kOk);
        ASSERT_EQ(FerrolynDLL_store_buf3("out.cal", c.major, c.minor), kOk);
        EXPECT_EQ(readFile("out.cal"), std::string(buffer.data(), static_cast<size_t>(length)));
        if (c.flag >= 0) {
            int32_t length2 = static_cast<int32_t>(buffer.size());
            std::vector<char> buffer2(buffer.size());
            ASSERT_EQ(FerrolynDLL_store_buf2(buffer2.data(), &length2, c.flag), kOk);
            EXPECT_EQ(std::string(buffer2.data(), static_cast<size_t>(length2)),
                      std::string(buffer.data(), static_cast<size_t>(length)));
            ASSERT_EQ(FerrolynDLL_store_buf("out2.cal", c.flag), kOk);
            EXPECT_EQ(readFile("out2.cal"), readFile("out.cal"));
        }
        // The stored bytes say "round" and the working set now says "changed", so the last check
        // passes only if the load replaced it.
        ASSERT_EQ(FerrolynDLL_set_serialnumber_buf("changed"), kOk);
        char major = '?', minor = '?';
        ASSERT_EQ(FerrolynDLL_load_buf4(buffer.data(), length, &major, &minor), kOk);
        EXPECT_EQ(std::string({major, minor}), std::string({c.major, c.minor}));
        EXPECT_EQ(serialNumber(), "round");
    }
}

TEST_F(LoadStore, TheArchiveIsStoredButNotRead)
{
    std::vector<char> buffer(1 << 22);
    int32_t length = static_cast<int32_t>(buffer.size());
    ASSERT_EQ(FerrolynDLL_store_buf4(buffer.data(), &length, '4', 'x'), kOk);
    // ZIP files start with these two letters; nothing else in the archive is checked.
    EXPECT_EQ(std::string(buffer.data(), 2), "PK");
    ASSERT_EQ(FerrolynDLL_store_buf3("set.zip", '4', '0'), kOk);
    EXPECT_EQ(readFile("set.zip").substr(0, 2), "PK");
}

TEST_F(LoadStore, FilesThatCannotBeWritten)
{
    // The parent folder is not created, so the stores fail with code 2, where loading an absent
    // file gives 1.
    const std::string path = (dir() / "no-such-dir" / "out.cal").string();
    EXPECT_EQ(FerrolynDLL_store_buf(path.c_str(), 1), err(2, path.c_str()));
    EXPECT_EQ(FerrolynDLL_store_buf3(path.c_str(), '3', '1'), err(2, path.c_str()));
    // The warning text names the file and the cause, as a refused store of
    // a measurement data file does.
    char text[1024] = {};
    FerrolynDLL_warning_messages(sizeof text, text);
    EXPECT_NE(std::string(text).find(path + " cannot be written: no such file or directory.\n"), std::string::npos)
        << text;
    // The version is refused before the file is looked at.
    EXPECT_EQ(FerrolynDLL_store_buf3(path.c_str(), '9', '0').code, 205);
}

// A full disk and a read-only folder fail every store of a file with the
// path and the system's cause in errno; the old file stays byte for byte.
TEST_F(LoadStore, HostileDisksKeepTheOldFile)
{
    // One way of writing a file, wrapped so that the version or flag is fixed and just the path is
    // left to pass.
    struct Road {
        const char* name;
        FerrolynDLLError (*store)(const char* path);
    };
    const Road roads[] = {
        {"store_buf3", [](const char* p) { return FerrolynDLL_store_buf3(p, '3', '1'); }},
        {"store_buf", [](const char* p) { return FerrolynDLL_store_buf(p, 1); }},
        {"export_s_para_buf", [](const char* p) { return FerrolynDLL_export_s_para_buf(p); }},
    };
    // Larger than what is free on the full disk.
    const std::string old(20000, 'o');
    const std::string disk = (dir() / "disk").string();
    ASSERT_TRUE(std::filesystem::create_directory(disk));
    for (const hostilefs::Disk kind : {hostilefs::Disk::Full, hostilefs::Disk::ReadOnly}) {
        const int cause = kind == hostilefs::Disk::Full ? ENOSPC : EROFS;
        for (const Road& road : roads) {
            SCOPED_TRACE(std::string(hostilefs::nameOf(kind)) + ", " + road.name);
            // The callback returns its complaints as text, empty when the store failed with error
            // 2, the path and the expected errno.
            const hostilefs::Outcome outcome = hostilefs::onHostileDisk(disk, kind, old, [&](const std::string& oldFile) {
                // Cleared so that a value left by an earlier call cannot pass for the cause.
                errno = 0;
                const FerrolynDLLError e = road.store(oldFile.c_str());
                // Saved at once, since building the texts below may change errno.
                const int error = errno;
                std::string wrong;
                if (e.code != 2 || e.file != oldFile.c_str())
                    wrong += "error " + std::to_string(e.code) + "; ";
                if (error != cause)
                    wrong += std::string("errno says '") + std::strerror(error) + "'; ";
                return wrong;
            });
            // Skipping leaves the whole test, not just this combination of disk and road.
            if (!outcome.skipped.empty())
                GTEST_SKIP() << "no mount namespace for a small file system: " << outcome.skipped;
            EXPECT_EQ(outcome.failures, "");
        }
    }
}

// A store killed in the middle of its write leaves the old file whole.
TEST_F(LoadStore, AKillInTheMiddleOfAStoreKeepsTheOldFile)
{
    const std::string path = (dir() / "kept.cal").string();
    writeFile(path, m_sets.v2);
    // The kill comes at 500 bytes, so a set of more than 1000 makes sure that it falls inside the
    // write.
    ASSERT_GT(m_sets.v30.size(), 1000u);
    // POSIX systems send SIGXFSZ to a process whose write passes its file size limit.
    EXPECT_EQ(hostilefs::killedWhileWriting(500, [&] { FerrolynDLL_store_buf3(path.c_str(), '3', '0'); }), SIGXFSZ);
    EXPECT_TRUE(readFile(path) == m_sets.v2);
}

class Identity : public LibraryTest {};

struct Field {
    const char* name;
    FerrolynDLLError (*get)(char*, uint32_t);
    FerrolynDLLError (*set)(const char*);
};

// A line added here brings a further field into both Identity tests. The names must differ, as
// they are also written as field values to tell the fields apart.
const Field kFields[] = {
    {"sensorname", FerrolynDLL_get_sensorname_buf, FerrolynDLL_set_sensorname_buf},
    {"stocknumber", FerrolynDLL_get_stocknumber_buf, FerrolynDLL_set_stocknumber_buf},
    {"serialnumber", FerrolynDLL_get_serialnumber_buf, FerrolynDLL_set_serialnumber_buf},
    {"serialnumber_int", FerrolynDLL_get_serialnumber_int_buf, FerrolynDLL_set_serialnumber_int_buf},
    {"attribute", FerrolynDLL_get_attribute_buf, FerrolynDLL_set_attribute_buf},
    {"expiry_date", FerrolynDLL_get_expiry_date_buf, FerrolynDLL_set_expiry_date_buf},
    {"certificate_no", FerrolynDLL_get_certificate_no_buf, FerrolynDLL_set_certificate_no_buf},
};

// The 80 bytes exceed the 63 characters a field keeps, so if all 70 of the long text were kept,
// they would be returned and seen.
std::string get(const Field& f)
{
    char text[80];
    EXPECT_EQ(f.get(text, sizeof text), kOk);
    return text;
}

TEST_F(Identity, GettersNeedRoomForTheNul)
{
    for (const Field& f : kFields) {
        SCOPED_TRACE(f.name);
        ASSERT_EQ(f.set("ABCDE"), kOk);
        char buffer[8] = "#######";
        // "ABCDE" and its NUL need 6 bytes: 5 are refused and leave the buffer alone, 6 are just
        // enough.
        EXPECT_EQ(f.get(buffer, 5), err(104));
        EXPECT_STREQ(buffer, "#######");
        EXPECT_EQ(f.get(buffer, 0), err(104));
        EXPECT_STREQ(buffer, "#######");
        EXPECT_EQ(f.get(nullptr, 6), err(104));
        EXPECT_EQ(f.get(buffer, 6), kOk);
        // Text and NUL fill bytes 0 to 5, the '#' at 6 must be untouched, and 7 is the
        // initialiser's own NUL.
        EXPECT_EQ(std::string(buffer, 8), std::string("ABCDE\0#", 7) + '\0');

        ASSERT_EQ(f.set(""), kOk);
        char one[1] = {'#'};
        EXPECT_EQ(f.get(one, 1), kOk);
        EXPECT_EQ(one[0], '\0');
    }
}

TEST_F(Identity, SettersTakeNullEmptyAndLongTexts)
{
    const std::string seventy(70, 'x');
    for (const Field& f : kFields) {
        SCOPED_TRACE(f.name);
        ASSERT_EQ(f.set("kept"), kOk);
        // Null means no change, whereas the empty text further down clears the field.
        EXPECT_EQ(f.set(nullptr), kOk);
        EXPECT_EQ(get(f), "kept");
        EXPECT_EQ(f.set(""), kOk);
        EXPECT_EQ(get(f), "");
        EXPECT_EQ(f.set(seventy.c_str()), kOk);
        // Of 70 characters the first 63 stay, and the setter still answers kOk.
        EXPECT_EQ(get(f), seventy.substr(0, 63));
    }
    // Each setter reaches its own field only.
    for (const Field& f : kFields)
        ASSERT_EQ(f.set(f.name), kOk);
    // Reading waits until all seven fields are written; otherwise a setter that also hits another
    // field could go unnoticed.
    for (const Field& f : kFields)
        EXPECT_EQ(get(f), f.name);
}

} // namespace
