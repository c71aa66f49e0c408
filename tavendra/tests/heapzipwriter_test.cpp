// The archive writer against libzip, which wrote the archives before: the
// same headers, the same compressed bytes, the same directory; only the
// dates may differ by the second between the two runs.
#include "heapzipwriter.h"

#include <kvn_common/ferrolyn_error.h>

#include <gtest/gtest.h>

#include <zip.h>

#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <utility>
#include <vector>

using tavendra::HeapZipWriter;

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

std::string libzipArchive(const Members& members)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
    zip_source_keep(source);
    for (const auto& m : members) {
        zip_source_t* data = zip_source_buffer(archive, m.second.data(), m.second.size(), 0);
        const zip_int64_t index = zip_file_add(archive, m.first.c_str(), data, ZIP_FL_ENC_GUESS);
        const bool tiny = m.second.size() <= 3;
        zip_set_file_compression(archive, zip_uint64_t(index), tiny ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 tiny ? 0 : 6);
        zip_file_set_mtime(archive, zip_uint64_t(index), std::time(nullptr), 0);
    }
    zip_close(archive);
    zip_stat_t st;
    zip_stat_init(&st);
    zip_source_open(source);
    zip_source_stat(source, &st);
    std::string bytes(st.size, '\0');
    zip_source_read(source, &bytes[0], st.size);
    zip_source_close(source);
    zip_source_free(source);
    zip_error_fini(&error);
    return bytes;
}

std::string ourArchive(const Members& members)
{
    HeapZipWriter writer;
    writer.init(1 << 16);
    for (const auto& m : members)
        writer.add(m.first, m.second);
    return writer.finalize();
}

uint32_t read32(const std::string& b, std::size_t at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16
         | uint32_t(uint8_t(b[at + 3])) << 24;
}

uint16_t read16(const std::string& b, std::size_t at)
{
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

// The archive with its date and time fields zeroed.
std::string withoutDates(std::string b)
{
    const std::size_t end = b.size() - 22;
    EXPECT_EQ(read32(b, end), 0x06054b50u);
    const std::size_t entries = read16(b, end + 10);
    std::size_t at = read32(b, end + 16);
    for (std::size_t i = 0; i < entries; ++i) {
        EXPECT_EQ(read32(b, at), 0x02014b50u);
        std::memset(&b[at + 12], 0, 4);
        const std::size_t local = read32(b, at + 42);
        EXPECT_EQ(read32(b, local), 0x04034b50u);
        std::memset(&b[local + 10], 0, 4);
        at += 46 + read16(b, at + 28) + read16(b, at + 30) + read16(b, at + 32);
    }
    return b;
}

Members sampleMembers()
{
    std::mt19937 random(3);
    std::string noise;
    for (int i = 0; i < 70000; ++i)
        noise += char(random());
    std::string floats;
    for (int i = 0; i < 20000; ++i) {
        const float f = 0.5f + float(i) * 1e-4f;
        floats.append(reinterpret_cast<const char*>(&f), sizeof f);
    }
    std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<root>\n";
    for (int i = 0; i < 3000; ++i)
        xml += "\t<freq idx=\"" + std::to_string(i) + "\">" + std::to_string(1e6 * i) + "</freq>\n";
    xml += "</root>\n";
    return {{"misc/misc.xml", xml},        {"misc/misc.md5", "0123456789abcdef *misc.xml\n"},
            {"empty", ""},                 {"one", "1"},
            {"three", "abc"},              {"four", "abcd"},
            {"abs/abs.raw", floats},       {"noise.raw", noise},
            {"long/" + std::string(300, 'n'), std::string(100000, 'z')}};
}

} // namespace

TEST(HeapZipWriter, ArchiveAsLibzipWroteIt)
{
    const Members members = sampleMembers();
    EXPECT_EQ(withoutDates(ourArchive(members)), withoutDates(libzipArchive(members)));
    // (An archive without members, which libzip leaves empty, is never
    // written: every set has its root and s-par members.)
}

TEST(HeapZipWriter, DatesAreTheLocalTime)
{
    const std::time_t before = std::time(nullptr);
    const std::string archive = ourArchive({{"a.xml", "<a/>"}});
    std::tm tm{};
    localtime_r(&before, &tm);
    const uint16_t date = read16(archive, 12);
    EXPECT_EQ(date >> 9, tm.tm_year + 1900 - 1980);
    EXPECT_EQ((date >> 5) & 15, tm.tm_mon + 1);
    EXPECT_EQ(date & 31, tm.tm_mday);
}

TEST(HeapZipWriter, UseOutsideAnArchiveIs101)
{
    HeapZipWriter writer;
    for (int step = 0; step < 2; ++step) {
        try {
            if (step == 0)
                writer.add("a", "b");
            else
                writer.finalize();
            FAIL();
        } catch (const FerrolynDLLError& e) {
            EXPECT_EQ(e.code, 101);
        }
    }
    writer.init();
    writer.add("a", "b");
    writer.finalize();
    try {
        writer.finalize();
        FAIL();
    } catch (const FerrolynDLLError& e) {
        EXPECT_EQ(e.code, 101);
    }
}
