#include "fixtures.h"
#include "test_helpers.h"

#include "tavendra/ctavendrautil.h"

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace {

struct Failure {
    int32_t code = 0;
    const char* file = nullptr;
};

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
        char pattern[] = "/tmp/tavendra_util_XXXXXX";
        const char* d = mkdtemp(pattern);
        m_dir = d ? d : "";
    }
    ~TempDir() { std::system(("rm -rf '" + m_dir + "'").c_str()); }
    std::string path(const std::string& name) const { return m_dir + "/" + name; }

private:
    std::string m_dir;
};

} // namespace

TEST(TavendraUtil, LoadDispatchTable)
{
    const std::string v2 = buffer(makeV2Set(), '2', 'x');
    const std::string v30 = buffer(makeSmallSet(), '3', '0');
    const std::string v31 = buffer(makeSmallSet(), '3', '1');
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
        set.SetSensorName("untouched");
        bool result = false;
        const Failure f = failureOf([&] { result = CTavendraUtil::LoadTVDFromBuffer(set, *c.bytes, c.fallback, c.useV3); });
        EXPECT_EQ(c.code, f.code) << c.what;
        EXPECT_EQ(nullptr, f.file) << c.what;
        if (!c.code) {
            EXPECT_EQ(c.result, result) << c.what;
            EXPECT_EQ(0u, set.Visualize().find(std::string("Source Calibration Data Set Version: ") + c.version)) << c.what;
        } else {
            EXPECT_EQ("untouched", set.GetSensorName()) << c.what;
        }
    }
    struct { const std::string* bytes; CTavendraUtil::Version version; } detect[] = {
        {&v2, {'2', 'x'}}, {&v30, {'3', '0'}}, {&v31, {'3', '1'}}};
    for (const auto& d : detect) {
        CTavendra set;
        EXPECT_EQ(d.version, CTavendraUtil::LoadTVDFromBuffer2(set, *d.bytes));
    }
    CTavendra set;
    EXPECT_EQ(204, failureOf([&] { CTavendraUtil::LoadTVDFromBuffer2(set, std::string(40, 'x')); }).code);
}

TEST(TavendraUtil, StoreDispatchTable)
{
    const CTavendra s = makeSmallSet();
    const CTavendra v2set = makeV2Set();
    std::string b = "keep";
    EXPECT_EQ(205, failureOf([&] { CTavendraUtil::StoreTVDToBuffer2(s, b, '5', '0'); }).code);
    EXPECT_EQ("keep", b);
    EXPECT_EQ(206, failureOf([&] { CTavendraUtil::StoreTVDToBuffer2(s, b, '3', '2'); }).code);
    EXPECT_EQ(0x400000u, b.size());
    CTavendraUtil::StoreTVDToBuffer2(v2set, b, '2', 'q');
    EXPECT_EQ(0, b.compare(0, 15, "V&K_CALIB_DATA2"));
    CTavendraUtil::StoreTVDToBuffer2(s, b, '4', '7');
    EXPECT_EQ(0, b.compare(0, 2, "PK"));
    CTavendraUtil::StoreTVDToBuffer(s, b, true);
    EXPECT_EQ(0, b.compare(0, 16, "V&K_CALIB_DATA30"));

    std::vector<char> raw(0x30000);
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
    bad.SetTempOffset(1.0f);
    f = failureOf([&] { CTavendraUtil::StoreTVDToFile2(bad, good.c_str(), '3', '0'); });
    EXPECT_EQ(213, f.code);
    EXPECT_EQ(good.c_str(), f.file);
    f = failureOf([&] { CTavendraUtil::StoreTVDToFile2(bad, good.c_str(), '9', '0'); });
    EXPECT_EQ(205, f.code);
    std::string after;
    CTavendraUtil::ReadFile(good.c_str(), after);
    EXPECT_EQ(buffer(s, '3', '0'), after);

    const std::string v2file = dir.path("v2.tvd");
    CTavendra v2set = makeV2Set();
    CTavendraUtil::StoreTVDToFile2(v2set, v2file.c_str(), '2', 'q');
    EXPECT_EQ(CTavendraUtil::Version('2', 'x'), CTavendraUtil::LoadTVDFromFile2(loaded, v2file.c_str()));

    const std::string unwritable = dir.path("no/such/dir/x.tvd");
    f = failureOf([&] { CTavendraUtil::WriteFile(unwritable.c_str(), "x"); });
    EXPECT_EQ(2, f.code);
    EXPECT_EQ(unwritable.c_str(), f.file);
    f = failureOf([&] { CTavendraUtil::ReadFile(dir.path("").c_str(), content); });
    EXPECT_EQ(1, f.code);
}
