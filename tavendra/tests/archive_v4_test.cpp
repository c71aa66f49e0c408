/*
 * Formats calibration sets as V4 archives and lets tools outside the library judge the result. The
 * first two tests write theirs to a temporary directory, where unzip, Python's zipfile and md5sum
 * read them, so those commands must be on the path. Beyond validity the tests pin the member
 * order, the raw file sizes and pieces of the XML, and that a refused set or too small a
 * destination leaves the destination as it was.
 */
#include "fixtures.h"
#include "test_helpers.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace tavendra;

namespace {

// The 4 MiB are only room: the string comes back cut to the archive's length, which the size
// comparisons further down rely on.
std::string formatV4(const CTavendra& s)
{
    std::string b(0x400000, '\0');
    s.FormatBuffer_4_0(b);
    return b;
}

// Owns a fresh directory under /tmp from construction to destruction, so an early return from a
// failed ASSERT still removes it with its contents.
class ArchiveDir {
public:
    ArchiveDir()
    {
        char pattern[] = "/tmp/tavendra_v4_XXXXXX";
        const char* d = mkdtemp(pattern);
        m_dir = d ? d : "";
    }
    ~ArchiveDir() { std::system(("rm -rf '" + m_dir + "'").c_str()); }
    const std::string& dir() const { return m_dir; }

    // Runs a shell command in the directory; returns its output, rc in `rc`.
    std::string run(const std::string& cmd, int& rc) const
    {
        const std::string out = m_dir + "/.out";
        // The parentheses make the redirection cover a whole chain such as a cd followed by
        // md5sum, and the cd lasts for this one command. rc is the raw status of system, 0 on
        // success.
        rc = std::system(("cd '" + m_dir + "' && (" + cmd + ") > '" + out + "' 2>&1").c_str());
        return readTextFile(out);
    }

private:
    std::string m_dir;
};

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

} // namespace

TEST(ArchiveV4, RichSetIsAValidZipWithCheckedMembers)
{
    CTavendra s = makeSmallSet();
    s.SetSParaDeviceNumber(3);
    s.SetSParaFreqNumber(2, 10);
    for (int i = 0; i < 10; ++i)
        s.SetSParaFreq(2, i, 1e9 * (i + 1));
    const std::string archive = formatV4(s);
    ArchiveDir d;
    ASSERT_FALSE(d.dir().empty());
    std::ofstream(d.dir() + "/set.zip", std::ios::binary) << archive;
    int rc = 0;
    const std::string test = d.run("unzip -t set.zip", rc);
    EXPECT_EQ(0, rc) << test;
    // Python's zipfile reads every member, checks its CRC and finds the
    // digest its section's MD5 list gives.
    const std::string python = d.run("python3 -c \"\n"
                                     "import hashlib, zipfile\n"
                                     "z = zipfile.ZipFile('set.zip')\n"
                                     "assert z.testzip() is None\n"
                                     "listed = 0\n"
                                     "for name in z.namelist():\n"
                                     "    if name.endswith('.md5'):\n"
                                     "        folder = name[:name.rfind('/') + 1]\n"
                                     "        for line in z.read(name).decode().splitlines():\n"
                                     "            digest, file = line.split(' *')\n"
                                     "            assert hashlib.md5(z.read(folder + file)).hexdigest() == digest, file\n"
                                     "            listed += 1\n"
                                     "print(listed)\"",
                                     rc);
    EXPECT_EQ(0, rc) << python;
    // Of the 21 members named below, 7 are .md5 files, and those lists together name the other 14.
    EXPECT_EQ("14\n", python);
    const std::vector<std::string> expected = {
        "misc/misc.xml", "misc/misc.md5", "abs/abs.raw", "abs/abs.xml", "abs/abs.md5",
        "refl/refl.raw", "refl/refl.xml", "refl/refl.md5", "temp/temp.raw", "temp/temp.xml", "temp/temp.md5",
        "lin/lin.raw", "lin/lin.xml", "lin/lin.md5", "s-par/s-par000.raw", "s-par/s-par001.raw",
        "s-par/s-par002.raw", "s-par/s-par.xml", "s-par/s-par.md5", "root.xml", "root.md5"};
    // unzip -Z1 prints names in archive order, so this also fixes that a folder's list follows the
    // files it covers and that the root comes last.
    EXPECT_EQ(expected, lines(d.run("unzip -Z1 set.zip", rc)));
    d.run("unzip -q set.zip", rc);
    ASSERT_EQ(0, rc);
    // md5sum must run inside the folder, since the lists hold bare file names; the dot stands for
    // the root folder with root.md5.
    for (const char* dir : {"misc", "abs", "refl", "temp", "lin", "s-par", "."}) {
        const std::string list = std::string(dir) == "." ? "root.md5" : std::string(dir) + ".md5";
        const std::string out = d.run(std::string("cd ") + dir + " && md5sum -c " + list, rc);
        EXPECT_EQ(0, rc) << dir << ": " << out;
    }
    EXPECT_EQ(4u, lines(readTextFile(d.dir() + "/s-par/s-par.md5")).size());
    // Raw sizes: abs 4F + 8FC, refl 4F + 4L + 12F max(L,1), temp 4(F+T+L) + 8FTCL,
    // lin 4CP(D+3), device 52F.
    struct { const char* file; size_t size; } sizes[] = {
        {"abs/abs.raw", 4 * 2 + 8 * 2 * 2}, {"refl/refl.raw", 4 * 2 + 12 * 2},
        {"temp/temp.raw", 4 * (1 + 2 + 2) + 8 * 1 * 2 * 2 * 2}, {"lin/lin.raw", 4 * 2 * 2 * (2 + 3)},
        {"s-par/s-par000.raw", 52 * 2}, {"s-par/s-par001.raw", 52}, {"s-par/s-par002.raw", 520}};
    // With the small set's counts this gives 40 bytes for abs, 32 for refl (no levels count as
    // one), 84 for temp and 80 for lin; the devices have 2, 1 and 10 frequencies, hence 104, 52
    // and 520.
    for (const auto& sz : sizes)
        EXPECT_EQ(sz.size, readTextFile(d.dir() + "/" + sz.file).size()) << sz.file;
    const std::string root = readTextFile(d.dir() + "/root.xml");
    EXPECT_EQ(0u, root.find("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<root_data signature=\"V&amp;K_CALIBRATION_DATA\" version=\"4\" revision=\"0\">\n"));
    EXPECT_NE(std::string::npos, root.find("<include meas=\"misc\" category=\"factory\" subdir=\"misc\" file=\"misc.xml\" present=\"true\"/>"));
    const std::string misc = readTextFile(d.dir() + "/misc/misc.xml");
    EXPECT_NE(std::string::npos, misc.find("<cm>0.125</cm>"));
    EXPECT_NE(std::string::npos, misc.find("<a_dither>-536870912</a_dither>"));
    EXPECT_NE(std::string::npos, misc.find("<site>Munich &amp; co</site>"));
    const std::string spar = readTextFile(d.dir() + "/s-par/s-par.xml");
    EXPECT_NE(std::string::npos, spar.find("<device idx=\"2\" freq_count=\"10\" file=\"s-par002.raw\">"));
}

// A fresh set still writes the S-parameter section and the root; one property adds misc, whose
// empty cal_info element is written although no calibration text is set.
TEST(ArchiveV4, SmallestArchiveAndProperties)
{
    CTavendra s;
    ArchiveDir d;
    std::ofstream(d.dir() + "/a.zip", std::ios::binary) << formatV4(s);
    int rc = 0;
    EXPECT_EQ((std::vector<std::string>{"s-par/s-par.xml", "s-par/s-par.md5", "root.xml", "root.md5"}),
              lines(d.run("unzip -Z1 a.zip", rc)));
    s.SetPropertyValue("p", "1");
    std::ofstream(d.dir() + "/b.zip", std::ios::binary) << formatV4(s);
    EXPECT_EQ((std::vector<std::string>{"misc/misc.xml", "misc/misc.md5", "s-par/s-par.xml", "s-par/s-par.md5",
                                        "root.xml", "root.md5"}),
              lines(d.run("unzip -Z1 b.zip", rc)));
    const std::string misc = d.run("unzip -p b.zip misc/misc.xml", rc);
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<misc_data>\n\t<cal_info/>\n\t<properties>\n\t\t<p>1</p>\n\t</properties>\n</misc_data>\n", misc);
}

TEST(ArchiveV4, ErrorsLeaveTheDestinationUntouched)
{
    // The NUL text is built with an explicit length of 3, as a plain literal would end at the NUL.
    struct Case { const char* what; void (*edit)(CTavendra&); int32_t code; } cases[] = {
        {"temperature offset", [](CTavendra& s) { s.SetTempOffset(1.0f); }, 213},
        {"no absolute frequencies", [](CTavendra& s) { s.SetAbsoCalPointNumber(0, 0); }, 208},
        {"no reflection frequencies", [](CTavendra& s) { s.SetReflCalPointNumber(0, 0); }, 209},
        {"second device without frequencies", [](CTavendra& s) { s.SetSParaFreqNumber(1, 0); }, 210},
        {"float overflow", [](CTavendra& s) { s.SetTempCF(0, 0, 0, 0, {1e39, 0}); }, 214},
        {"bad property key", [](CTavendra& s) { s.SetPropertyValue("a b", "1"); }, 213},
        {"NUL in a property", [](CTavendra& s) { s.SetPropertyValue("a", std::string("x\0y", 3)); }, 213},
        {"control character in a property", [](CTavendra& s) { s.SetPropertyValue("a", "x\x01y"); }, 213},
    };
    for (const Case& c : cases) {
        CTavendra s = makeSmallSet();
        // What the archive cannot hold as text its setter refuses already.
        const int32_t setterCode = errorCode([&] { c.edit(s); });
        // The setter may refuse the edit itself, with the expected code; there is then no changed
        // set to format.
        if (setterCode != 0) {
            EXPECT_EQ(c.code, setterCode) << c.what;
            continue;
        }
        // Filled with u so that a partial write before the error would show.
        std::string b(0x400000, 'u');
        EXPECT_FERROLYN(c.code, s.FormatBuffer_4_0(b)) << c.what;
        EXPECT_EQ(std::string(0x400000, 'u'), b) << c.what;
    }
    const CTavendra s = makeSmallSet();
    const std::string archive = formatV4(s);
    // One byte too few gives 202 with nothing written, and the exact size succeeds, so the
    // capacity test has no slack either way.
    std::vector<char> out(archive.size(), 'u');
    EXPECT_FERROLYN(202, s.FormatBuffer_4_0(out.data(), static_cast<unsigned>(archive.size() - 1)));
    EXPECT_EQ(std::vector<char>(archive.size(), 'u'), out);
    EXPECT_EQ(archive.size(), s.FormatBuffer_4_0(out.data(), static_cast<unsigned>(out.size())));
    std::string empty;
    EXPECT_FERROLYN(202, s.FormatBuffer_4_0(empty));
    // 1e39 exceeds the largest float, about 3.4e38; with clipping on, the edit that gave 214 above
    // formats.
    CTavendra clipped = makeSmallSet();
    clipped.SetTempCF(0, 0, 0, 0, {1e39, 0});
    clipped.SetClipInsteadOfFailForFloatingPointConversions(true);
    EXPECT_NO_THROW(formatV4(clipped));
}
