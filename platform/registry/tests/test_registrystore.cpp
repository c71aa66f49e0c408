/*
 * Checks a registry kept as an ini-like text file, working in a temporary folder made fresh for
 * each fixture test. Most tests put text on disk with writeFile, go through a RegistryStore on
 * m_path, then look at the returned values, lastError() and the bytes left in the file. The parser
 * is also called directly on strings, where the numbered error messages matter. The write refusal
 * switch and the system path are static, so a test that changes them has to set them back before
 * it ends.
 */
#include "kvnregistry/registrystore.h"

#include "hostilefs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace kvnreg;

namespace {

// The key without its root: the root is a separate argument and stands in the file as the first
// part of the header.
const char* kKey = "Software\\Velda&Kornish\\WmxDll";

class RegistryStoreTest : public ::testing::Test
{
protected:
    // m_path lies in "sub", which is not made here, so a store begins with neither file nor folder
    // unless the test creates them.
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // chose.
        char tmpl[] = "/tmp/kvn-registry-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        m_path = m_dir + "/sub/registry.ini";
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    // Makes the folder first, since ofstream creates no directories. The temporary stream is
    // closed at the end of its statement, so the text is on disk before the caller goes on. Binary
    // mode keeps "\r\n" as given.
    void writeFile(const std::string& text)
    {
        std::system(("mkdir -p '" + m_dir + "/sub'").c_str());
        std::ofstream(m_path, std::ios::binary) << text;
    }
    std::string readFile()
    {
        std::ifstream f(m_path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

    std::string m_dir, m_path;
};

} // namespace

TEST_F(RegistryStoreTest, AbsentFileKeyOrValueReadsNothing)
{
    RegistryStore store(m_path);
    // A nonzero start value shows that a failed read leaves the caller's variable alone.
    uint32_t v = 7;
    EXPECT_FALSE(store.readDword(Root::LocalMachine, kKey, "LongDistanceConnection", v));
    EXPECT_EQ(v, 7u);
    // Now the file exists but holds another key, and the same store object is asked again.
    writeFile("[HKEY_LOCAL_MACHINE\\Software\\Other]\nX=dword:1\n");
    EXPECT_FALSE(store.readDword(Root::LocalMachine, kKey, "LongDistanceConnection", v));
}

TEST_F(RegistryStoreTest, ReadsDwordIgnoringLetterCase)
{
    // Mixes what the parser has to accept: a comment line, "\n" and "\r\n" endings, and spaces
    // around the equals sign.
    writeFile("; comment\n[HKEY_LOCAL_MACHINE\\Software\\Velda&Kornish\\WmxDll]\r\n"
              "LongDistanceConnection = dword:00000001\r\n");
    RegistryStore store(m_path);
    uint32_t v = 0;
    ASSERT_TRUE(store.readDword(Root::LocalMachine, "software\\VELDA&KORNISH\\wmxdll", "longdistanceconnection", v));
    EXPECT_EQ(v, 1u);
    // The same path under the other root is a different key.
    EXPECT_FALSE(store.readDword(Root::CurrentUser, kKey, "LongDistanceConnection", v));
    std::string s;
    EXPECT_FALSE(store.readString(Root::LocalMachine, kKey, "LongDistanceConnection", s)) << "type differs";
}

TEST_F(RegistryStoreTest, WriteCreatesFolderAndRoundTrips)
{
    RegistryStore store(m_path);
    // The "sub" folder does not exist yet, so this write has to create it. 0xdeadbeef has its top
    // bit set and so covers the full unsigned 32-bit range.
    ASSERT_TRUE(store.writeDword(Root::LocalMachine, kKey, "LongDistanceConnection", 0xdeadbeef)) << store.lastError();
    // Quotes and a backslash inside the text would end or alter a quoted value if they were not
    // escaped on writing and restored on reading.
    ASSERT_TRUE(store.writeString(Root::CurrentUser, "Software\\X", "Name", "a \"quoted\" \\ text"));
    uint32_t v = 0;
    std::string s;
    EXPECT_TRUE(store.readDword(Root::LocalMachine, kKey, "LongDistanceConnection", v));
    EXPECT_EQ(v, 0xdeadbeefu);
    EXPECT_TRUE(store.readString(Root::CurrentUser, "Software\\X", "Name", s));
    EXPECT_EQ(s, "a \"quoted\" \\ text");
    // Pins the form on disk: the key spelled as the caller gave it, no spaces around the equals
    // sign, and eight lowercase hex digits.
    EXPECT_NE(readFile().find("[HKEY_LOCAL_MACHINE\\Software\\Velda&Kornish\\WmxDll]\nLongDistanceConnection=dword:deadbeef\n"),
              std::string::npos);
    ASSERT_TRUE(store.deleteValue(Root::LocalMachine, kKey, "LongDistanceConnection"));
    EXPECT_FALSE(store.readDword(Root::LocalMachine, kKey, "LongDistanceConnection", v));
    // Deleting one value must not disturb a value under the other root.
    EXPECT_TRUE(store.readString(Root::CurrentUser, "Software\\X", "Name", s));
}

TEST_F(RegistryStoreTest, MalformedLinesAreReportedAndTheFileKeptOnWrite)
{
    const std::string text = "[HKEY_LOCAL_MACHINE\\Software\\Velda&Kornish\\WmxDll]\n"
                             "LongDistanceConnection=dword:1\n"
                             "Broken line\n"
                             "Other=dword:123456789\n";
    writeFile(text);
    RegistryData data;
    std::vector<std::string> errors;
    EXPECT_FALSE(RegistryStore::parse(text, data, &errors));
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "line 3: expected name=value");
    EXPECT_EQ(errors[1], "line 4: value is neither dword:XXXXXXXX nor a quoted string");

    RegistryStore store(m_path);
    uint32_t v = 0;
    EXPECT_TRUE(store.readDword(Root::LocalMachine, kKey, "LongDistanceConnection", v)) << "good lines still answer";
    EXPECT_EQ(v, 1u);
    // The bad lines are not in the parsed data, so writing that data out would lose them. The
    // write fails instead, and the byte comparison below shows the file unchanged.
    EXPECT_FALSE(store.writeDword(Root::LocalMachine, kKey, "New", 2));
    EXPECT_NE(store.lastError().find("line 3"), std::string::npos);
    EXPECT_EQ(readFile(), text);
}

TEST(RegistryStoreParse, TableOfBadInput)
{
    struct Case { const char* text; const char* error; } cases[] = {
        {"X=dword:1\n", "line 1: value before any key header"},
        {"[HKEY_CLASSES_ROOT\\A]\n", "line 1: key outside HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER"},
        {"[HKEY_CURRENT_USER\\A\n", "line 1: malformed key header"},
        {"[HKEY_CURRENT_USER\\A]\n=dword:1\n", "line 2: expected name=value"},
        {"[HKEY_CURRENT_USER\\A]\nX=\"unterminated\n", "line 2: value is neither dword:XXXXXXXX nor a quoted string"},
        {"[HKEY_CURRENT_USER\\A]\nX=dword:xyz\n", "line 2: value is neither dword:XXXXXXXX nor a quoted string"},
    };
    for (const auto& c : cases) {
        RegistryData data;
        std::vector<std::string> errors;
        EXPECT_FALSE(RegistryStore::parse(c.text, data, &errors)) << c.text;
        ASSERT_FALSE(errors.empty()) << c.text;
        // Just the first error is compared, so a case may yield further ones. Where the header is
        // good, the bad line is the second.
        EXPECT_EQ(errors[0], c.error) << c.text;
    }
}

TEST(RegistryStoreSystem, PathCanBeRedirected)
{
    // The path is static and outlives this test, which is why the test ends with the default in
    // force again.
    RegistryStore::setSystemPath("/tmp/kvn-elsewhere.ini");
    EXPECT_EQ(RegistryStore::system().path(), "/tmp/kvn-elsewhere.ini");
    RegistryStore::setSystemPath("");
    EXPECT_EQ(RegistryStore::system().path(), RegistryStore::defaultPath());
}

TEST_F(RegistryStoreTest, SubKeysAndKeyExistence)
{
    const char* cls = "SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";
    // The headers are out of order on purpose: 0001, then 0000\Deeper, then 0000. The list must
    // come back sorted, with 0000 once and Deeper not at all. Class-Other begins with the same
    // letters as Class but is its sibling.
    writeFile("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}\\0001]\n"
              "DriverDesc=\"USB Root Hub\"\n"
              "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}\\0000\\Deeper]\n"
              "X=dword:1\n"
              "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}\\0000]\n"
              "DriverDesc=\"Generic Hub\"\n"
              "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Class-Other\\Ab]\n"
              "X=dword:1\n");
    RegistryStore store(m_path);
    EXPECT_TRUE(store.keyExists(Root::LocalMachine, cls));
    EXPECT_TRUE(store.keyExists(Root::LocalMachine, "system\\currentcontrolset\\control")) << "only keys below it";
    // "Clas" is a prefix of the text but no whole path component, so it must not match.
    EXPECT_FALSE(store.keyExists(Root::LocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Clas"));
    EXPECT_FALSE(store.keyExists(Root::CurrentUser, cls));
    EXPECT_EQ(store.subKeys(Root::LocalMachine, cls), (std::vector<std::string>{"0000", "0001"}));
    // No header names Class itself; it is derived from the three headers below it and still listed
    // once.
    EXPECT_EQ(store.subKeys(Root::LocalMachine, "SYSTEM\\CurrentControlSet\\Control"),
              (std::vector<std::string>{"Class", "Class-Other"}));
    EXPECT_TRUE(store.subKeys(Root::LocalMachine, "SYSTEM\\Nothing").empty());
}

TEST_F(RegistryStoreTest, RefusedWritesFailAndLeaveTheFile)
{
    writeFile("[HKEY_LOCAL_MACHINE\\Software\\Velda&Kornish\\WmxDll]\nLongDistanceConnection=dword:00000002\n");
    const std::string before = readFile();
    RegistryStore store(m_path);
    // The switch acts on every store in the process. Between here and the reset there are just
    // EXPECT checks: a failing ASSERT would return early and leave later tests with refused
    // writes.
    RegistryStore::setWritesRefused(true);
    EXPECT_FALSE(store.writeDword(Root::LocalMachine, kKey, "LongDistanceConnection", 1));
    EXPECT_FALSE(store.lastError().empty());
    EXPECT_FALSE(store.deleteValue(Root::LocalMachine, kKey, "LongDistanceConnection"));
    RegistryStore::setWritesRefused(false);
    EXPECT_EQ(readFile(), before);
    uint32_t v = 0;
    EXPECT_TRUE(store.readDword(Root::LocalMachine, kKey, "LongDistanceConnection", v));
    EXPECT_EQ(v, 2u);
    // The same store must write again once the switch is off, so a refusal leaves no lasting
    // state.
    EXPECT_TRUE(store.writeDword(Root::LocalMachine, kKey, "LongDistanceConnection", 1));
}

// A store names the file and the true cause of a refusal, and what a killed
// store left beside the file is removed before a new one is made.
TEST_F(RegistryStoreTest, AStoreNamesTheCauseAndClearsALeftover)
{
    writeFile("[HKEY_LOCAL_MACHINE\\Software\\Velda&Kornish\\WmxDll]\nX=dword:5\n");
    const std::string leftover = hostilefs::leftoverOfKilledSave(m_path, std::string(4096, 'x'));
    ASSERT_FALSE(leftover.empty());
    // Renaming over a 0444 file succeeds when its folder is writable, so a store that saves that
    // way must look at the file's own mode to refuse.
    ASSERT_EQ(::chmod(m_path.c_str(), 0444), 0);
    RegistryStore store(m_path);
    EXPECT_FALSE(store.writeDword(Root::LocalMachine, kKey, "X", 1));
    EXPECT_EQ(store.lastError(), "cannot write " + m_path + ": it is read-only");
    ASSERT_EQ(::chmod(m_path.c_str(), 0644), 0);
    ASSERT_TRUE(store.writeDword(Root::LocalMachine, kKey, "X", 1)) << store.lastError();
    // access() returns nonzero once the name is gone, so the message appears when the file is
    // still there.
    EXPECT_NE(::access(leftover.c_str(), F_OK), 0) << "the leftover stays";
}

// Something that is no regular file, or a file larger than any registry, is
// refused at once: a FIFO never waits for a writer, and nothing is written
// over it.
TEST_F(RegistryStoreTest, NoRegularFileOrTooLargeIsRefusedAtOnce)
{
    std::system(("mkdir -p '" + m_dir + "/sub'").c_str());
    ASSERT_EQ(::mkfifo(m_path.c_str(), 0600), 0);
    RegistryStore fifo(m_path);
    uint32_t v = 7;
    EXPECT_FALSE(fifo.readDword(Root::LocalMachine, kKey, "X", v));
    EXPECT_FALSE(fifo.writeDword(Root::LocalMachine, kKey, "X", 1));
    EXPECT_NE(fifo.lastError().find("not a regular file"), std::string::npos) << fifo.lastError();
    ::unlink(m_path.c_str());

    // The same path serves as FIFO, folder and oversized file in turn, so each object is removed
    // before the next is made.
    ASSERT_EQ(::mkdir(m_path.c_str(), 0700), 0);
    RegistryStore folder(m_path);
    EXPECT_FALSE(folder.writeDword(Root::LocalMachine, kKey, "X", 1));
    EXPECT_NE(folder.lastError().find("not a regular file"), std::string::npos) << folder.lastError();
    ::rmdir(m_path.c_str());

    writeFile("[HKEY_LOCAL_MACHINE\\Software\\Velda&Kornish\\WmxDll]\nX=dword:5\n");
    // Extends the file to 3 * 2^30 = 3221225472 bytes without writing them. The off_t cast comes
    // before the shift because the result does not fit a 32-bit int.
    ASSERT_EQ(::truncate(m_path.c_str(), off_t(3) << 30), 0);
    RegistryStore huge(m_path);
    EXPECT_FALSE(huge.writeDword(Root::LocalMachine, kKey, "X", 1));
    EXPECT_EQ(huge.lastError(), m_path + " is larger than 1 MiB");
    struct stat st;
    ASSERT_EQ(::stat(m_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, off_t(3) << 30);
}

// A registry kept elsewhere and linked in (a dotfile repository) stays a
// link: its target gets the new content and keeps its mode and group.
TEST_F(RegistryStoreTest, AStoreThroughALinkKeepsTheLinkModeAndGroup)
{
    const std::string elsewhere = m_dir + "/elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
    const std::string target = elsewhere + "/registry.ini";
    std::ofstream(target, std::ios::binary) << "[HKEY_LOCAL_MACHINE\\Software\\Velda&Kornish\\WmxDll]\nOld=dword:1\n";
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    // Giving a file to an arbitrary group needs privileges, so the group is set and checked just
    // when running as root.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(target.c_str(), 0, 2000), 0);
    }
    ASSERT_EQ(::mkdir((m_dir + "/sub").c_str(), 0755), 0);
    // A relative link resolves from the folder that holds it, here "sub", so "../elsewhere"
    // reaches the sibling folder whatever the working directory is.
    ASSERT_EQ(::symlink("../elsewhere/registry.ini", m_path.c_str()), 0);

    RegistryStore store(m_path);
    ASSERT_TRUE(store.writeDword(Root::LocalMachine, kKey, "New", 2)) << store.lastError();
    struct stat link = {}, st = {};
    // lstat describes the link itself, while stat would follow it and hide that the link had been
    // replaced by a file.
    ASSERT_EQ(::lstat(m_path.c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_gid, 2000u);
    }
    uint32_t v = 0;
    // Reading through a second store on the target path proves that the content landed there.
    EXPECT_TRUE(RegistryStore(target).readDword(Root::LocalMachine, kKey, "New", v));
    EXPECT_EQ(v, 2u);
    EXPECT_TRUE(store.readDword(Root::LocalMachine, kKey, "Old", v));
    EXPECT_EQ(v, 1u);
    // Nothing but the link and the target: no temporary file stays.
    EXPECT_EQ(std::system(("test \"$(ls -A '" + elsewhere + "')\" = registry.ini").c_str()), 0);
}
