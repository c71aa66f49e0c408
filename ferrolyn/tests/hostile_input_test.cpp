// The C interface's readers of outside data fed the hostile corpus that
// every reader gets: set buffers whose properties text is hostile under a
// valid checksum, S-parameter XML files, and deep property paths. Each
// gives its error, and the working set stays as it was.
#include "ferrolyn_test_support.h"
#include "hostilexml.h"

#include <string>
#include <vector>

using namespace ferrolyn_test;

namespace {

std::string storedWorkingSet(char major, char minor)
{
    std::vector<char> buffer(1 << 22);
    int32_t length = static_cast<int32_t>(buffer.size());
    EXPECT_EQ(FerrolynDLL_store_buf4(buffer.data(), &length, major, minor), kOk);
    return std::string(buffer.data(), static_cast<std::size_t>(std::max(length, 0)));
}


class HostileInput : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        useFixtureDatabase();
        int32_t v3 = -1;
        ASSERT_EQ(FerrolynDLL_generate_buf("FX-31", &v3), kOk);
        ws().SetPropertyValue("kept", "yes");
    }
};

} // namespace

TEST_F(HostileInput, SetBuffersWithHostilePropertiesLoadWithoutThem)
{
    const hostile::Frame frame{"<properties><q>2</q>", "</properties>"};
    for (const char minor : {'0', '1'}) {
        SCOPED_TRACE(minor);
        const std::string stored = storedWorkingSet('3', minor);
        ASSERT_FALSE(stored.empty());
        const std::string good = hostile::withV3PropertiesText(stored, frame.head + frame.tail);
        char major = 'x', readMinor = 'x';
        ASSERT_EQ(FerrolynDLL_load_buf4(good.data(), static_cast<int32_t>(good.size()), &major, &readMinor), kOk);
        EXPECT_EQ(ws().GetPropertyValue("q"), "2");
        for (const hostile::XmlCase& c : hostile::xmlCorpus(frame)) {
            SCOPED_TRACE(c.name);
            const std::string b = hostile::withV3PropertiesText(stored, c.text);
            // A properties text that is not XML is no error: the set loads
            // without properties.
            ASSERT_EQ(FerrolynDLL_load_buf4(b.data(), static_cast<int32_t>(b.size()), &major, &readMinor), kOk);
            EXPECT_EQ(major, '3');
            EXPECT_EQ(readMinor, minor);
            EXPECT_TRUE(ws().GetPropertiesFlattened().empty());
        }
    }
}

TEST_F(HostileInput, SParameterFilesAreRefusedAndTheSetKept)
{
    const hostile::Frame frame{hostile::kSParameterHead, "</s_parameter_data>"};
    const std::string path = (dir() / "devices.xml").string();
    writeFile(path, frame.head + frame.tail);
    const std::string before = workingSetSnapshot();
    ASSERT_EQ(FerrolynDLL_import_s_para_buf(path.c_str()), kOk);
    ASSERT_NE(workingSetSnapshot(), before);
    for (const hostile::XmlCase& c : hostile::xmlCorpus(frame)) {
        SCOPED_TRACE(c.name);
        writeFile(path, c.text);
        const std::string kept = workingSetSnapshot();
        CapturedDebugOutput debug;
        EXPECT_EQ(FerrolynDLL_import_s_para_buf(path.c_str()), err(107));
        EXPECT_EQ(workingSetSnapshot(), kept);
        if (c.name == "nested 30,000") {
            EXPECT_EQ(debug.text(), path + ": elements nested deeper than 256 levels.\n");
        }
        if (c.name == "entity of the document type") {
            EXPECT_EQ(debug.text(),
                      path + ": a reference to an entity of the document type declaration, which is not read.\n");
        }
    }
}
