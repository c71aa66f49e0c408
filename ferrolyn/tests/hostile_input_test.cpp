// The C interface's readers of outside data fed the hostile corpus that
// every reader gets: set buffers whose properties text is hostile under a
// valid checksum, S-parameter XML files, and deep property paths. Each
// gives its error, and the working set stays as it was.
#include "ferrolyn_test_support.h"
#include "hostilexml.h"

#include <algorithm>
#include <cstdint>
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

std::string warningMessages()
{
    std::string text(static_cast<std::size_t>(FerrolynDLL_warning_messages(0, nullptr)), '\0');
    FerrolynDLL_warning_messages(static_cast<uint32_t>(text.size()), &text[0]);
    text.pop_back();
    return text;
}

// The stored set's own properties text, split before its end tag: in V3.1
// it carries the identity and every parameter record.
hostile::Frame storedFrame(const std::string& stored)
{
    std::size_t last = 20;
    const auto word = [&](std::size_t at) {
        return uint32_t(uint8_t(stored[at])) | uint32_t(uint8_t(stored[at + 1])) << 8
            | uint32_t(uint8_t(stored[at + 2])) << 16 | uint32_t(uint8_t(stored[at + 3])) << 24;
    };
    while (word(last + 4) != 0)
        last = word(last + 4);
    const std::string text(stored.c_str() + last + 8);
    const std::size_t end = text.rfind("</properties>");
    return {text.substr(0, end), text.substr(end)};
}

TEST_F(HostileInput, SetBuffersWithHostilePropertiesAreRefusedOrLoadWithAWarning)
{
    for (const char minor : {'0', '1'}) {
        SCOPED_TRACE(minor);
        const std::string stored = storedWorkingSet('3', minor);
        ASSERT_FALSE(stored.empty());
        const hostile::Frame frame = storedFrame(stored);
        const std::string name = ws().GetSensorName();
        ASSERT_FALSE(name.empty());
        char major = 'x', readMinor = 'x';
        for (const hostile::XmlCase& c : hostile::xmlCorpus(frame)) {
            SCOPED_TRACE(c.name);
            const std::string b = hostile::withV3PropertiesText(stored, c.text);
            ASSERT_EQ(FerrolynDLL_load_buf4(stored.data(), static_cast<int32_t>(stored.size()), &major, &readMinor), kOk);
            const std::string before = workingSetSnapshot();
            const FerrolynDLLError e = FerrolynDLL_load_buf4(b.data(), static_cast<int32_t>(b.size()), &major, &readMinor);
            if (c.name == "control character") {
                // Sets stored by earlier versions hold such texts.
                EXPECT_EQ(e, kOk);
                const auto properties = ws().GetPropertiesFlattened();
                EXPECT_NE(std::find(properties.begin(), properties.end(), std::make_pair(std::string("a"), std::string("\x01"))),
                          properties.end());
                EXPECT_EQ(ws().GetSensorName(), name);
                EXPECT_EQ(warningMessages(), "");
            } else if (minor == '1') {
                // The text carries the set's records: no empty set.
                EXPECT_EQ(e, err(107));
                EXPECT_EQ(workingSetSnapshot(), before);
            } else {
                // A V3.0 set loads its binary records and says what it left.
                EXPECT_EQ(e, kOk);
                EXPECT_EQ(major, '3');
                EXPECT_EQ(readMinor, '0');
                EXPECT_EQ(ws().GetSensorName(), name);
                EXPECT_TRUE(ws().GetPropertiesFlattened().empty());
                const std::string warning = warningMessages();
                EXPECT_NE(warning.find("properties"), std::string::npos) << warning;
                EXPECT_NE(warning.find(CTavendra::LastXmlRefusal()), std::string::npos) << warning;
            }
        }
        // A clean load empties the warnings of the one before.
        ASSERT_EQ(FerrolynDLL_load_buf4(stored.data(), static_cast<int32_t>(stored.size()), &major, &readMinor), kOk);
        EXPECT_EQ(warningMessages(), "");
        EXPECT_EQ(ws().GetPropertyValue("kept"), "yes");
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
