// The copy of a file's old content that a save written into the file
// itself keeps while it writes, and the proof, from the file's own bytes,
// that the file is what a cut of that very save left. Header only, shared
// by the save journal (savejournal.h) and its fuzz target.
//
// A copy is one header line and then the old bytes:
//   kvn-old-content 2 token=<32 hex> dev=<device> ino=<inode> size=<old bytes>
//   new=<new bytes> digests=<16 hex per 4 KiB block of the new content>
//   path=<the file's absolute path>
// (one line; the path with "\" as "\\" and a line end as "\n"), so that by
// hand
//   tail -n +2 '<copy>' > '<file>'
// puts the old content back into the same file (its links stay).
//
// The digests let a reader tell the new content's blocks from anything
// else without the new content itself: a save cut by a kill, or by a power
// loss that wrote pages out of order, leaves every block of the file the
// old content's or the new content's; a file that anyone wrote since does
// not, whatever its inode or length.
#ifndef KVN_COMMON_SAVECOPY_H
#define KVN_COMMON_SAVECOPY_H

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace kvn {
namespace journal {

// The unit of the proof: the page a write reaches the disk in.
constexpr std::size_t kBlock = 4096;

// The largest new content a copy speaks of (its digests are read whole).
constexpr unsigned long long kMaxNewBytes = 1ull << 32;

constexpr char kMagic[] = "kvn-old-content 2";

inline std::uint64_t loadWord(const char* p)
{
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// A 64-bit digest of one block, to tell the new content's blocks from any
// other bytes a file may hold (not against someone who crafts collisions:
// whoever could write such a file may write the file itself).
inline std::uint64_t blockDigest(const char* data, std::size_t size)
{
    std::uint64_t h = 0x6a09e667f3bcc909ull ^ (std::uint64_t(size) * 0x9e3779b97f4a7c15ull);
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        h = (h ^ loadWord(data + i)) * 0xd6e8feb86659fd93ull;
        h ^= h >> 32;
    }
    if (i < size) {
        std::uint64_t tail = 0;
        std::memcpy(&tail, data + i, size - i);
        h = (h ^ tail ^ (std::uint64_t(size - i) << 59)) * 0xd6e8feb86659fd93ull;
        h ^= h >> 32;
    }
    h *= 0xa0761d6478bd642full;
    h ^= h >> 29;
    h *= 0xe7037ed1a0b428dbull;
    h ^= h >> 32;
    return h;
}

inline std::vector<std::uint64_t> blockDigests(const char* data, std::size_t size)
{
    std::vector<std::uint64_t> out;
    out.reserve((size + kBlock - 1) / kBlock);
    for (std::size_t at = 0; at < size; at += kBlock)
        out.push_back(blockDigest(data + at, std::min(kBlock, size - at)));
    return out;
}

// Half of a write, rounded down to whole blocks, so that a write cut
// between its halves leaves whole blocks.
inline unsigned long long blockHalf(unsigned long long size)
{
    return (size / 2) / kBlock * kBlock;
}

struct CopyHeader {
    // Names the save: the same token stands in the file's mark.
    std::string token;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    // The old content's bytes, which follow the header.
    unsigned long long size = 0;
    // What the save writes: its length and a digest of each block.
    unsigned long long newSize = 0;
    std::vector<std::uint64_t> digests;
    // The file's absolute path when the save began.
    std::string path;
    // The header line's bytes, its line end included: where the old content starts.
    std::size_t bytes = 0;
};

inline std::string escapedPath(const std::string& path)
{
    std::string out;
    for (const char c : path) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

inline std::string headerLine(const CopyHeader& h)
{
    static const char hex[] = "0123456789abcdef";
    std::string line = std::string(kMagic) + " token=" + h.token
                     + " dev=" + std::to_string(h.device) + " ino=" + std::to_string(h.inode)
                     + " size=" + std::to_string(h.size) + " new=" + std::to_string(h.newSize) + " digests=";
    line.reserve(line.size() + h.digests.size() * 16 + h.path.size() + 8);
    for (const std::uint64_t d : h.digests)
        for (int shift = 60; shift >= 0; shift -= 4)
            line += hex[(d >> shift) & 0xf];
    line += " path=" + escapedPath(h.path) + "\n";
    return line;
}

inline bool isLowerHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

inline unsigned hexValue(char c)
{
    return c <= '9' ? unsigned(c - '0') : unsigned(c - 'a' + 10);
}

// The header of the copy open at fd; false for anything that is not one
// (an older form of copy included).
inline bool readHeader(int fd, CopyHeader* header)
{
    // The fields before the digests fit in this; the digests are as long
    // as the new size says, and the path is bounded.
    constexpr std::size_t kFields = 512;
    constexpr std::size_t kMaxPath = 2 * 4096 + 16;
    std::string text(kFields, '\0');
    ssize_t n;
    do
        n = ::pread(fd, &text[0], text.size(), 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    text.resize(std::size_t(n));
    std::size_t at = 0;
    const auto word = [&](const char* w) {
        const std::size_t length = std::strlen(w);
        if (text.compare(at, length, w) != 0)
            return false;
        at += length;
        return true;
    };
    const auto number = [&](unsigned long long* value) {
        const std::size_t start = at;
        *value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 19)
            *value = *value * 10 + static_cast<unsigned>(text[at++] - '0');
        return at > start;
    };
    CopyHeader h;
    if (!word(kMagic) || !word(" token="))
        return false;
    for (int i = 0; i < 32; ++i, ++at)
        if (at >= text.size() || !isLowerHex(text[at]))
            return false;
    h.token = text.substr(at - 32, 32);
    if (!word(" dev=") || !number(&h.device) || !word(" ino=") || !number(&h.inode) || !word(" size=")
        || !number(&h.size) || !word(" new=") || !number(&h.newSize) || !word(" digests="))
        return false;
    if (h.newSize > kMaxNewBytes)
        return false;
    const std::size_t count = std::size_t((h.newSize + kBlock - 1) / kBlock);
    // The rest of the line, read as far as it goes, now that its length is bounded.
    const std::size_t most = at + count * 16 + 6 + kMaxPath + 1;
    for (std::size_t scanned = at; text.size() < most && text.find('\n', scanned) == std::string::npos;) {
        const std::size_t had = text.size();
        scanned = had;
        text.resize(std::min(most, had + (std::size_t(64) << 10)));
        do
            n = ::pread(fd, &text[had], text.size() - had, off_t(had));
        while (n < 0 && errno == EINTR);
        text.resize(had + std::size_t(n > 0 ? n : 0));
        if (n <= 0)
            break;
    }
    if (text.size() < at + count * 16)
        return false;
    h.digests.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t d = 0;
        for (int k = 0; k < 16; ++k, ++at) {
            if (!isLowerHex(text[at]))
                return false;
            d = d << 4 | hexValue(text[at]);
        }
        h.digests[i] = d;
    }
    if (!word(" path="))
        return false;
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos || end - at > kMaxPath)
        return false;
    for (; at < end; ++at) {
        if (text[at] != '\\') {
            h.path += text[at];
            continue;
        }
        if (++at >= end || (text[at] != 'n' && text[at] != '\\'))
            return false;
        h.path += text[at] == 'n' ? '\n' : '\\';
    }
    if (h.path.empty() || h.path[0] != '/')
        return false;
    h.bytes = end + 1;
    *header = std::move(h);
    return true;
}

inline bool readAt(int fd, char* data, std::size_t size, unsigned long long at)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, data + got, size - got, off_t(at + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += std::size_t(n);
    }
    return true;
}

inline bool allZero(const char* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        if (data[i] != 0)
            return false;
    return true;
}

// What the file is, against the save its copy speaks of.
enum class Proof {
    // The old content whole: the save never changed it, or was undone.
    OldWhole,
    // The new content whole: the save ended.
    NewWhole,
    // A cut of that save: every block the old content's or the new's.
    Cut,
    // Anything else: someone wrote the file since.
    Changed,
    // The file or the copy could not be read.
    Unreadable,
};

// The file open at fd (size its length) against the copy open at copyFd
// (h its header, whose old content is whole). A cut leaves a length the
// save passes through: the old one until the file is cut to the new one,
// in between while the new content grows past the old, the new one once
// cut. Each block then holds the new content's block (its digest), the
// old content's bytes, where the new content ends before the file is cut
// to it the new content's end and the old bytes after it, or, past the
// old end, room reserved that a power loss left unwritten (zeros).
inline Proof proveCut(int fd, unsigned long long size, int copyFd, const CopyHeader& h)
{
    const unsigned long long oldSize = h.size;
    const unsigned long long newSize = h.newSize;
    if (size != newSize && (size < oldSize || size > std::max(oldSize, newSize)))
        return Proof::Changed;
    constexpr std::size_t kSpan = 256 * kBlock;
    std::vector<char> file(std::size_t(std::min<unsigned long long>(size, kSpan)));
    std::vector<char> old(std::size_t(std::min<unsigned long long>(std::min(size, oldSize), kSpan)));
    bool allOld = size == oldSize;
    bool allNew = size == newSize;
    for (unsigned long long at = 0; at < size; at += kSpan) {
        const std::size_t n = std::size_t(std::min<unsigned long long>(kSpan, size - at));
        const std::size_t oldN = at < oldSize ? std::size_t(std::min<unsigned long long>(n, oldSize - at)) : 0;
        if (!readAt(fd, file.data(), n, at) || (oldN > 0 && !readAt(copyFd, old.data(), oldN, h.bytes + at)))
            return Proof::Unreadable;
        for (std::size_t b = 0; b < n; b += kBlock) {
            const unsigned long long a = at + b;
            const std::size_t length = std::min(kBlock, n - b);
            const unsigned long long end = a + length;
            const char* f = file.data() + b;
            // The old bytes of this block, where the old content reaches it.
            const char* o = b < old.size() ? old.data() + b : nullptr;
            const std::size_t index = std::size_t(a / kBlock);
            const bool isOld = end <= oldSize && std::memcmp(f, o, length) == 0;
            const bool isNew = a < newSize && end == std::min(a + kBlock, newSize)
                            && blockDigest(f, length) == h.digests[index];
            allOld = allOld && isOld;
            allNew = allNew && isNew;
            if (isOld || isNew)
                continue;
            const std::size_t newPart = a < newSize && newSize < end ? std::size_t(newSize - a) : 0;
            const bool newThenOld = newPart > 0 && end <= oldSize
                                 && blockDigest(f, newPart) == h.digests[index]
                                 && std::memcmp(f + newPart, o + newPart, length - newPart) == 0;
            const std::size_t oldPart = a < oldSize ? std::size_t(std::min<unsigned long long>(end, oldSize) - a) : 0;
            const bool reserved = end <= newSize && oldPart < length
                               && (oldPart == 0 || std::memcmp(f, o, oldPart) == 0)
                               && allZero(f + oldPart, length - oldPart);
            if (!newThenOld && !reserved)
                return Proof::Changed;
        }
    }
    if (allNew)
        return Proof::NewWhole;
    if (allOld)
        return Proof::OldWhole;
    return Proof::Cut;
}

} // namespace journal
} // namespace kvn

#endif
