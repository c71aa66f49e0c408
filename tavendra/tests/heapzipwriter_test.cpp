// The archive writer against libzip, which wrote the archives before: the
// same members in the same order with the same headers and directory. The
// deflate streams differ (another compressor), so every member is inflated
// and compared; the dates may differ by the second between the two runs.
#include "heapzipwriter.h"

#include <kvn_common/ferrolyn_error.h>

#include <gtest/gtest.h>

#include <zip.h>
#include <zlib.h>

#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <utility>
#include <vector>

using tavendra::HeapZipWriter;

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// Builds the reference archive in memory. Members of up to 3 bytes are stored and longer ones
// deflated at level 6, the choice that HeapZipWriter is compared against through the method field
// of the headers.
std::string libzipArchive(const Members& members)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
    // zip_close gives up the archive's reference to the source. This extra one keeps the written
    // bytes alive until they are read below, and the zip_source_free at the end releases it.
    zip_source_keep(source);
    for (const auto& m : members) {
        // The last argument 0 leaves the bytes with the caller. libzip reads them when the archive
        // is closed, so the members must stay unchanged until then.
        zip_source_t* data = zip_source_buffer(archive, m.second.data(), m.second.size(), 0);
        const zip_int64_t index = zip_file_add(archive, m.first.c_str(), data, ZIP_FL_ENC_GUESS);
        const bool tiny = m.second.size() <= 3;
        zip_set_file_compression(archive, zip_uint64_t(index), tiny ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 tiny ? 0 : 6);
        zip_file_set_mtime(archive, zip_uint64_t(index), std::time(nullptr), 0);
    }
    // The archive is written into the source here; before this call there is nothing to read back.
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

// Runs the writer through its required order: init, one add per member, then finalize, which
// returns the bytes. An add or finalize without init throws code 101.
std::string ourArchive(const Members& members)
{
    HeapZipWriter writer;
    writer.init(1 << 16);
    for (const auto& m : members)
        writer.add(m.first, m.second);
    return writer.finalize();
}

// Zip numbers are little-endian: the bytes 50 4b 05 06 give 0x06054b50. Each char passes through
// uint8_t first, because a signed char of 0x80 or more would otherwise extend its sign over the
// higher bytes.
uint32_t read32(const std::string& b, std::size_t at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16
         | uint32_t(uint8_t(b[at + 3])) << 24;
}

// As read32, for two bytes: 34 12 gives 0x1234.
uint16_t read16(const std::string& b, std::size_t at)
{
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

// One member as an archive describes it, with its data inflated: every
// header field but the dates, the compressed size and the offsets, which
// follow from the deflate stream.
struct Entry {
    // Holds versions, flags, method, CRC, plain size, name, extra and comment lengths, disk number
    // and attributes.
    std::string central;   // central header fields
    // Holds the version needed, flags, method, CRC, plain size and the name and extra lengths.
    std::string local;     // local header fields
    std::string name;
    std::string data;
};

bool operator==(const Entry& a, const Entry& b)
{
    return a.central == b.central && a.local == b.local && a.name == b.name && a.data == b.data;
}

// Lets a failed comparison print a name and a size in place of the member's raw bytes.
std::ostream& operator<<(std::ostream& os, const Entry& e)
{
    return os << e.name << " (" << e.data.size() << " bytes)";
}

// Returns a member's plain bytes. Method 0 is stored data and is copied out; anything else is
// inflated as one deflate stream that must fill exactly the sizes given in the headers.
std::string inflated(const std::string& b, std::size_t at, uint32_t compressed, uint32_t size, uint16_t method)
{
    if (method == 0)
        return b.substr(at, compressed);
    std::string out(size, '\0');
    z_stream z{};
    // Negative window bits select a raw deflate stream, since zip members carry no zlib header or
    // checksum.
    EXPECT_EQ(Z_OK, inflateInit2(&z, -MAX_WBITS));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(&b[at]));
    z.avail_in = compressed;
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = size;
    // The output buffer has the full plain size, so one call with Z_FINISH must reach the end of
    // the stream. The two counts checked next show that neither input nor output is left over.
    EXPECT_EQ(Z_STREAM_END, inflate(&z, Z_FINISH));
    EXPECT_EQ(0u, z.avail_in);
    EXPECT_EQ(0u, z.avail_out);
    inflateEnd(&z);
    return out;
}

// The entries of an archive in directory order, and its end record without
// the directory's offset. Each member's data must fill the archive up to the
// next member, and the directory must follow the last one.
std::vector<Entry> entries(const std::string& b, std::string& endRecord)
{
    std::vector<Entry> out;
    // The end record is 22 bytes when the archive has no comment. With a comment the signature
    // check below would fail.
    const std::size_t end = b.size() - 22;
    EXPECT_EQ(read32(b, end), 0x06054b50u);
    const std::size_t count = read16(b, end + 10);
    const std::size_t directory = read32(b, end + 16);
    // Leaves out bytes 16 to 19, the directory's offset, which moves with the compressed sizes.
    // The directory's own size stays in, because it depends on the names and not on the data.
    endRecord = b.substr(end, 16) + b.substr(end + 20);
    std::size_t at = directory;
    std::size_t expectedLocal = 0;
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(read32(b, at), 0x02014b50u);
        Entry e;
        // Skips time and date (12 to 15), compressed size (20 to 23) and local header offset (42
        // to 45), the fields that may differ between the two writers.
        e.central = b.substr(at + 4, 8) + b.substr(at + 16, 4) + b.substr(at + 24, 18);
        e.name = b.substr(at + 46, read16(b, at + 28));
        const std::size_t local = read32(b, at + 42);
        EXPECT_EQ(expectedLocal, local) << e.name;
        EXPECT_EQ(read32(b, local), 0x04034b50u);
        e.local = b.substr(local + 4, 6) + b.substr(local + 14, 4) + b.substr(local + 22, 8);
        EXPECT_EQ(read32(b, local + 18), read32(b, at + 20)) << e.name;   // compressed sizes agree
        EXPECT_EQ(e.name, b.substr(local + 30, read16(b, local + 26)));
        // The local header has its own extra length, which need not match the directory's, so the
        // data offset uses the local one. For "a.xml" without extra data it is local + 30 + 5.
        const std::size_t data = local + 30 + read16(b, local + 26) + read16(b, local + 28);
        const uint32_t compressed = read32(b, at + 20);
        e.data = inflated(b, data, compressed, read32(b, at + 24), read16(b, at + 10));
        // Recomputes the CRC from the inflated bytes, so a wrong checksum shows up even if both
        // headers agree on it.
        EXPECT_EQ(read32(b, at + 16), crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), uInt(e.data.size())))
            << e.name;
        expectedLocal = data + compressed;
        out.push_back(e);
        at += 46 + read16(b, at + 28) + read16(b, at + 30) + read16(b, at + 32);
    }
    EXPECT_EQ(expectedLocal, directory);
    EXPECT_EQ(at, end);
    return out;
}

// The members as libzip reads them back from an archive.
Members readWithLibzip(const std::string& archive)
{
    Members out;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    // On success the archive owns the source and zip_close releases it; on failure it stays with
    // the caller, hence the zip_source_free below. ZIP_CHECKCONS adds libzip's stricter
    // consistency checks on opening.
    zip_t* zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    EXPECT_NE(nullptr, zip) << zip_error_strerror(&error);
    if (!zip) {
        zip_source_free(source);
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(zip, zip_uint64_t(i), 0, &st);
        std::string bytes(st.size, '\0');
        zip_file_t* file = zip_fopen_index(zip, zip_uint64_t(i), 0);
        EXPECT_EQ(zip_int64_t(st.size), zip_fread(file, &bytes[0], st.size)) << st.name;
        zip_fclose(file);
        // The name in st belongs to the open archive, so it is copied into the result before
        // zip_close.
        out.emplace_back(st.name, bytes);
    }
    zip_close(zip);
    zip_error_fini(&error);
    return out;
}

Members sampleMembers()
{
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(3);
    std::string noise;
    // Random bytes hardly compress, and 70000 of them are more than the 65535 that one stored
    // deflate block can hold.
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
    // Covers the edges of the writer's choices: lengths 0, 1 and 3 are stored and 4 is the first
    // to be deflated. The last member pairs a 305 character name with a long run of one byte.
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
    const std::string ours = ourArchive(members);
    std::string ourEnd, theirEnd;
    const std::vector<Entry> got = entries(ours, ourEnd);
    const std::vector<Entry> expected = entries(libzipArchive(members), theirEnd);
    EXPECT_EQ(expected, got);
    EXPECT_EQ(theirEnd, ourEnd);
    // Stops here if the counts differ, because the loop below indexes got by the position in
    // members.
    ASSERT_EQ(members.size(), got.size());
    for (std::size_t i = 0; i < members.size(); ++i)
        EXPECT_EQ(members[i].second, got[i].data) << members[i].first;
    // The entries above were split by this test's own parser; reading the same bytes with libzip
    // checks that an independent reader accepts them too.
    EXPECT_EQ(members, readWithLibzip(ours));
    // (An archive without members, which libzip leaves empty, is never
    // written: every set has its root and s-par members.)
}

TEST(HeapZipWriter, DatesAreTheLocalTime)
{
    const std::time_t before = std::time(nullptr);
    const std::string archive = ourArchive({{"a.xml", "<a/>"}});
    std::tm tm{};
    localtime_r(&before, &tm);
    // Bytes 12 and 13 of the first local header hold the date: years since 1980 from bit 9 up, the
    // month in bits 5 to 8, the day in bits 0 to 4. 2026-03-01 is 46 * 512 + 3 * 32 + 1 = 23649.
    // The time word before it is not checked.
    const uint16_t date = read16(archive, 12);
    EXPECT_EQ(date >> 9, tm.tm_year + 1900 - 1980);
    EXPECT_EQ((date >> 5) & 15, tm.tm_mon + 1);
    EXPECT_EQ(date & 31, tm.tm_mday);
}

TEST(HeapZipWriter, UseOutsideAnArchiveIs101)
{
    HeapZipWriter writer;
    // Both steps use the same writer, so the second also shows that a refused add does not open an
    // archive.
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
    // After a complete run the writer is closed again: a second finalize gives the same 101 as one
    // without init.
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
