/*
 * Builds a ZIP archive in a single string. The calls go init, add for each member, then finalize:
 * add appends a local header, the name and the data and keeps a record of the member, and finalize
 * writes the central directory from these records and hands out the bytes. Outside an open
 * archive, add and finalize fail with 101. An error while adding discards the whole archive, so
 * init has to be called again, while the compressor is kept for later archives.
 */
#include "heapzipwriter.h"

#include "tavendra_internal.h"

#include <libdeflate.h>

#include <ctime>
#include <limits>
#include <new>

namespace tavendra {

namespace {

// The layout libzip wrote before: made by Unix with version 6.3, no flags,
// no extra fields or comments, a regular file of mode 0666.
constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
// The high byte 3 stands for Unix and the low byte 0x3F is 63, read as version 6.3.
constexpr uint16_t kVersionMadeBy = 0x033F;
constexpr uint16_t kVersionStored = 10;
constexpr uint16_t kVersionDeflated = 20;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
// The Unix file mode belongs in the upper 16 bits of this field, hence the shift.
constexpr uint32_t kExternalAttributes = 0100666u << 16;
constexpr int kLevel = 6;

// ZIP fields are little-endian whatever the host is: 0x033F is written as 3F 03.
void put16(std::string& out, uint16_t v)
{
    const char b[2] = {char(v & 0xFF), char(v >> 8)};
    out.append(b, 2);
}

void put32(std::string& out, uint32_t v)
{
    const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
    out.append(b, 4);
}

// Overwrites four bytes that must already exist; it does not grow the string.
void set32(std::string& out, std::size_t at, uint32_t v)
{
    out[at] = char(v & 0xFF);
    out[at + 1] = char((v >> 8) & 0xFF);
    out[at + 2] = char((v >> 16) & 0xFF);
    out[at + 3] = char(v >> 24);
}

// DOS date and time fields of the local time, years before 1980 as 1980;
// 1980-01-01 00:00 when the local time is unknown.
void dosTimeNow(uint16_t& dosTime, uint16_t& dosDate)
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (!localtime_r(&now, &tm)) {
        // Month 1 in the bits from 5 up plus day 1, with the year bits 0 for 1980.
        dosDate = (1 << 5) + 1;
        dosTime = 0;
        return;
    }
    // The year field counts from 1980 and has no sign, so an earlier year would spill into wrong
    // bits.
    if (tm.tm_year < 80)
        tm.tm_year = 80;
    // For 2024-03-15 this is (44 << 9) + (3 << 5) + 15 = 22639.
    dosDate = uint16_t(((tm.tm_year + 1900 - 1980) << 9) + ((tm.tm_mon + 1) << 5) + tm.tm_mday);
    // Seconds are kept in steps of two: 13:45:30 gives 26624 + 1440 + 15 = 28079.
    dosTime = uint16_t((tm.tm_hour << 11) + (tm.tm_min << 5) + (tm.tm_sec >> 1));
}

bool fits32(std::size_t n)
{
    return n <= std::numeric_limits<uint32_t>::max();
}

} // namespace

HeapZipWriter::HeapZipWriter() = default;

HeapZipWriter::~HeapZipWriter() = default;

void HeapZipWriter::end()
{
    m_open = false;
    m_archive.clear();
    m_members.clear();
}

void HeapZipWriter::init(std::size_t initialSize)
{
    // Drops an archive still in progress, and leaves the writer closed if the reservation fails.
    end();
    try {
        m_archive.reserve(initialSize);
    } catch (const std::bad_alloc&) {
        fail(101);
    }
    m_open = true;
}

void HeapZipWriter::CompressorFree::operator()(libdeflate_compressor* c) const
{
    libdeflate_free_compressor(c);
}

void HeapZipWriter::deflateInto(const std::string& data)
{
    // Made when the first member needs deflating and reused afterwards; end() does not free it.
    if (!m_compressor) {
        m_compressor.reset(libdeflate_alloc_compressor(kLevel));
        if (!m_compressor)
            fail(101);
    }
    const std::size_t start = m_archive.size();
    // Room for the worst case, so that one call compresses the member.
    const std::size_t bound = libdeflate_deflate_compress_bound(m_compressor.get(), data.size());
    m_archive.resize(start + bound);
    const std::size_t written =
        libdeflate_deflate_compress(m_compressor.get(), data.data(), data.size(), &m_archive[start], bound);
    // The compressor returns 0 when the output does not fit, which would leave no usable data for
    // the member.
    if (written == 0)
        fail(101);
    // Gives back the unused part of the worst-case room, so the next header follows the data
    // directly.
    m_archive.resize(start + written);
}

void HeapZipWriter::add(const std::string& name, const std::string& data)
{
    if (!m_open)
        fail(101);
    try {
        // The formats without ZIP64 records; a set never comes near them.
        if (!fits32(data.size()) || !fits32(m_archive.size()) || name.size() > 0xFFFF
            || m_members.size() >= 0xFFFF)
            fail(101);
        Member m;
        m.name = name;
        // Deflating so few bytes saves nothing; the method and the needed version both follow from
        // this choice.
        const bool tiny = data.size() <= 3;
        m.versionNeeded = tiny ? kVersionStored : kVersionDeflated;
        m.method = tiny ? kMethodStored : kMethodDeflated;
        dosTimeNow(m.dosTime, m.dosDate);
        // The checksum covers the uncompressed data, for stored and deflated members alike.
        m.crc = libdeflate_crc32(0, data.data(), data.size());
        m.size = static_cast<uint32_t>(data.size());
        // Taken before the header is written: the directory has to point at the header's first
        // byte.
        m.offset = static_cast<uint32_t>(m_archive.size());

        put32(m_archive, kLocalHeaderSignature);
        put16(m_archive, m.versionNeeded);
        put16(m_archive, 0);
        put16(m_archive, m.method);
        put16(m_archive, m.dosTime);
        put16(m_archive, m.dosDate);
        put32(m_archive, m.crc);
        put32(m_archive, 0);   // compressed size, set below
        put32(m_archive, m.size);
        put16(m_archive, static_cast<uint16_t>(name.size()));
        put16(m_archive, 0);
        m_archive += name;
        const std::size_t dataStart = m_archive.size();
        if (tiny)
            m_archive += data;
        else
            deflateInto(data);
        const std::size_t compressed = m_archive.size() - dataStart;
        // Checked again because the member has grown the archive since the first check.
        if (!fits32(compressed) || !fits32(m_archive.size()))
            fail(101);
        m.compressedSize = static_cast<uint32_t>(compressed);
        // The compressed size sits 18 bytes into the local header: signature 4, version, flags,
        // method, time and date 2 each, checksum 4.
        set32(m_archive, m.offset + 18, m.compressedSize);
        // Recorded last, so the directory lists just members whose header and data are complete.
        m_members.push_back(std::move(m));
    } catch (const std::bad_alloc&) {
        end();
        fail(101);
    } catch (...) {
        // The buffer may end in half a member, so it is dropped instead of being left open for
        // more calls.
        end();
        throw;
    }
}

std::string HeapZipWriter::finalize()
{
    if (!m_open)
        fail(101);
    try {
        // The directory begins right after the last member's data; the end record needs this
        // offset.
        const std::size_t directoryStart = m_archive.size();
        for (const Member& m : m_members) {
            put32(m_archive, kCentralHeaderSignature);
            put16(m_archive, kVersionMadeBy);
            put16(m_archive, m.versionNeeded);
            put16(m_archive, 0);
            put16(m_archive, m.method);
            put16(m_archive, m.dosTime);
            put16(m_archive, m.dosDate);
            put32(m_archive, m.crc);
            put32(m_archive, m.compressedSize);
            put32(m_archive, m.size);
            put16(m_archive, static_cast<uint16_t>(m.name.size()));
            put16(m_archive, 0);   // extra field
            put16(m_archive, 0);   // comment
            put16(m_archive, 0);   // disk
            put16(m_archive, 0);   // internal attributes
            put32(m_archive, kExternalAttributes);
            put32(m_archive, m.offset);
            m_archive += m.name;
        }
        const std::size_t directorySize = m_archive.size() - directoryStart;
        if (!fits32(directoryStart) || !fits32(directorySize))
            fail(101);
        put32(m_archive, kEndSignature);
        put16(m_archive, 0);
        put16(m_archive, 0);
        // The count is written twice, for this disk and for the whole archive, which are the same
        // here.
        put16(m_archive, static_cast<uint16_t>(m_members.size()));
        put16(m_archive, static_cast<uint16_t>(m_members.size()));
        put32(m_archive, static_cast<uint32_t>(directorySize));
        put32(m_archive, static_cast<uint32_t>(directoryStart));
        put16(m_archive, 0);
    } catch (const std::bad_alloc&) {
        end();
        fail(101);
    }
    // A moved-from string has no specified content, so end() clears it and closes the writer
    // before the bytes are returned.
    std::string bytes = std::move(m_archive);
    end();
    return bytes;
}

} // namespace tavendra
