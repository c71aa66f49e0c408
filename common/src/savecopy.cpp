/*
 * Writes and reads the one-line header of a copy of a file's old content, and uses such a copy to
 * judge or undo a write that was cut. The copy is that header followed directly by the old bytes,
 * so content offset x lies at h.bytes + x. The new content is known only by one digest for each
 * block, which proveCut compares with the file while it compares the old bytes directly; putBack
 * then copies the old bytes over the file. Descriptors belong to the caller and are neither closed
 * nor locked here.
 */
#include "kvn_common/savecopy.h"

#include "kvn_common/doorhooks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvn {
namespace journal {

namespace {

// The trailing space is part of the match, and the version character follows it directly.
// readHeader still takes '2', whose header lacks the undo, apart and marked fields.
constexpr char kMagic[] = "kvn-old-content ";
constexpr char kVersion = '3';

// Goes through memcpy because the data need not be aligned. The word has the machine's byte order,
// so digests compare only between machines of the same order.
std::uint64_t loadWord(const char* p)
{
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

bool isLowerHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Expects a character that isLowerHex has accepted; any other gives a meaningless number.
unsigned hexValue(char c)
{
    return c <= '9' ? unsigned(c - '0') : unsigned(c - 'a' + 10);
}

// The header ends at its first newline, so a newline in the path is written as backslash and n.
// Doubling each backslash keeps a path that really holds those two characters distinct when
// readHeader reverses this.
std::string escapedPath(const std::string& path)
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

bool readAt(int fd, char* data, std::size_t size, unsigned long long at)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, data + got, size - got, off_t(at + got));
        if (n < 0 && errno == EINTR)
            continue;
        // An end of file before size bytes counts as a failure too, so true means the whole buffer
        // was filled.
        if (n <= 0)
            return false;
        got += std::size_t(n);
    }
    return true;
}

bool allZero(const char* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        if (data[i] != 0)
            return false;
    return true;
}

// Copies size bytes in pieces (the kernel's copy where it can); 0 or the error.
int copyRange(int from, off_t fromAt, int to, off_t toAt, unsigned long long size)
{
    bool kernelCopy = true;
    std::vector<char> buffer;
    while (size > 0) {
        const std::size_t piece = static_cast<std::size_t>(std::min<unsigned long long>(size, 8u << 20));
        ssize_t n = -1;
        if (kernelCopy) {
            // Passing copies of the offsets leaves fromAt and toAt unmoved by the call, so a
            // switch to the buffered way goes on from the same place.
            loff_t in = fromAt, out = toAt;
            n = ::copy_file_range(from, &in, to, &out, piece, 0);
            // These errors would meet a plain write as well and are returned below. Any other,
            // such as EXDEV between file systems, turns the kernel's copy off for the rest of the
            // range and tries the same piece through the buffer.
            if (n < 0 && errno != EINTR && errno != ENOSPC && errno != EDQUOT && errno != EIO && errno != EFBIG) {
                kernelCopy = false;
                continue;
            }
        } else {
            if (buffer.empty())
                buffer.resize(std::size_t(1) << 20);
            n = ::pread(from, buffer.data(), std::min(piece, buffer.size()), fromAt);
            if (n > 0) {
                std::size_t done = 0;
                while (done < static_cast<std::size_t>(n)) {
                    const ssize_t w = ::pwrite(to, buffer.data() + done, static_cast<std::size_t>(n) - done,
                                               toAt + off_t(done));
                    if (w < 0 && errno == EINTR)
                        continue;
                    if (w <= 0)
                        return w < 0 ? errno : EIO;
                    done += static_cast<std::size_t>(w);
                }
            }
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // A file that ended before its size: not whole.
        if (n == 0)
            return EIO;
        // Either way may copy less than was asked for, so the loop advances by what was really
        // copied.
        fromAt += n;
        toAt += n;
        size -= static_cast<unsigned long long>(n);
    }
    return 0;
}

// Zeros over a range of a file written over: a hole where the file system
// makes one, else written zeros.
int zeroRange(int fd, unsigned long long at, unsigned long long size)
{
    // fallocate refuses a length of zero, so an empty range must end here.
    if (size == 0)
        return 0;
    // KEEP_SIZE means a hole past the end does not lengthen the file, while written zeros do.
    // putBack therefore sets the final length itself.
    if (::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(at), off_t(size)) == 0)
        return 0;
    if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL)
        return errno;
    const std::vector<char> zeros(std::size_t(std::min<unsigned long long>(size, 1u << 20)), '\0');
    for (unsigned long long done = 0; done < size;) {
        const std::size_t n = std::size_t(std::min<unsigned long long>(zeros.size(), size - done));
        const ssize_t w = ::pwrite(fd, zeros.data(), n, off_t(at + done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return w < 0 ? errno : EIO;
        done += static_cast<unsigned long long>(w);
    }
    return 0;
}

} // namespace

// Digests are stored in copies on disk: changing a constant or a step here makes proveCut fail to
// recognise new content described by an existing header. The size goes into the start value, so a
// block and the same block with zeros appended start differently.
std::uint64_t blockDigest(const char* data, std::size_t size)
{
    std::uint64_t h = 0x6a09e667f3bcc909ull ^ (std::uint64_t(size) * 0x9e3779b97f4a7c15ull);
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        h = (h ^ loadWord(data + i)) * 0xd6e8feb86659fd93ull;
        h ^= h >> 32;
    }
    // The last 1 to 7 bytes are padded with zeros to a word, with their count put in its top bits.
    // A block of 13 bytes is thus one full word, then 5 bytes with the count 5.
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

// A last block shorter than kBlock is digested at its own length, and empty content gives no
// digests. readHeader derives the same count from the new size.
std::vector<std::uint64_t> blockDigests(const char* data, std::size_t size)
{
    std::vector<std::uint64_t> out;
    out.reserve((size + kBlock - 1) / kBlock);
    for (std::size_t at = 0; at < size; at += kBlock)
        out.push_back(blockDigest(data + at, std::min(kBlock, size - at)));
    return out;
}

// The order and spelling of the fields must match readHeader, which parses them strictly in turn.
// Each flag is a single character, so it can later be overwritten in place without moving the
// content behind the line. Any marked value but 1 is written as 0.
std::string headerLine(const CopyHeader& h)
{
    static const char hex[] = "0123456789abcdef";
    std::string line = std::string(kMagic) + kVersion + " token=" + h.token + " dev=" + std::to_string(h.device)
                     + " ino=" + std::to_string(h.inode) + " size=" + std::to_string(h.size)
                     + " new=" + std::to_string(h.newSize) + " undo=" + (h.undone ? "1" : "0")
                     + " apart=" + (h.apart ? "1" : "0") + " marked=" + (h.marked == 1 ? "1" : "0") + " digests=";
    line.reserve(line.size() + h.digests.size() * 16 + h.path.size() + 8);
    for (const std::uint64_t d : h.digests)
        for (int shift = 60; shift >= 0; shift -= 4)
            line += hex[(d >> shift) & 0xf];
    line += " path=" + escapedPath(h.path) + "\n";
    return line;
}

// Parses into a local header and assigns it only at the end, so on false the caller's header is
// unchanged. Only the header is judged: whether the content behind it is complete is checked by
// comparing the file's size with bytes + size.
bool readHeader(int fd, CopyHeader* header)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return false;
    const unsigned long long total = static_cast<unsigned long long>(st.st_size);
    // The fields before the digests fit in this; the digests are as long
    // as the new size says, and the path is bounded.
    constexpr std::size_t kFields = 512;
    // Escaping can double each byte, so a path of 4096 bytes may take 8192 here.
    constexpr std::size_t kMaxPath = 2 * 4096 + 16;
    std::string text(std::size_t(std::min<unsigned long long>(kFields, total)), '\0');
    ssize_t n;
    do
        n = ::pread(fd, &text[0], text.size(), 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    text.resize(std::size_t(n));
    std::size_t at = 0;
    // Moves on only when the word matches, which lets an optional field be tried and skipped.
    const auto word = [&](const char* w) {
        const std::size_t length = std::strlen(w);
        if (text.compare(at, length, w) != 0)
            return false;
        at += length;
        return true;
    };
    // Stops after 19 digits: the largest such number, 9999999999999999999, still fits in 64 bits,
    // so the sum cannot overflow.
    const auto number = [&](unsigned long long* value) {
        const std::size_t start = at;
        *value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 19)
            *value = *value * 10 + static_cast<unsigned>(text[at++] - '0');
        return at > start;
    };
    CopyHeader h;
    if (!word(kMagic) || at >= text.size() || (text[at] != '2' && text[at] != '3'))
        return false;
    const bool hasUndo = text[at++] == '3';
    if (!word(" token="))
        return false;
    for (int i = 0; i < 32; ++i, ++at)
        if (at >= text.size() || !isLowerHex(text[at]))
            return false;
    h.token = text.substr(at - 32, 32);
    if (!word(" dev=") || !number(&h.device) || !word(" ino=") || !number(&h.inode) || !word(" size=")
        || !number(&h.size) || !word(" new=") || !number(&h.newSize))
        return false;
    if (hasUndo) {
        if (!word(" undo=") || at >= text.size() || (text[at] != '0' && text[at] != '1'))
            return false;
        // The text was read from offset 0, so this index is also the flag's offset in the file,
        // where putBackFrom later writes a "1".
        h.undoAt = at;
        h.undone = text[at++] == '1';
        if (!word(" apart=") || at >= text.size() || (text[at] != '0' && text[at] != '1'))
            return false;
        h.apart = text[at++] == '1';
        // Optional even in version 3: without it, marked and markedAt keep their defaults.
        if (word(" marked=")) {
            if (at >= text.size() || (text[at] != '0' && text[at] != '1'))
                return false;
            h.markedAt = at;
            h.marked = text[at++] == '1' ? 1 : 0;
        }
    }
    if (!word(" digests="))
        return false;
    // As many digests as the new content has blocks, and no more than the
    // copy holds bytes for.
    const unsigned long long count = h.newSize / kBlock + (h.newSize % kBlock != 0 ? 1 : 0);
    // Also keeps count * 16 within the file's size, so the sums below cannot overflow and a forged
    // size cannot ask for a huge vector.
    if (count > total / 16)
        return false;
    // The rest of the line, read as far as it goes, now that its length is bounded.
    const unsigned long long longest = at + count * 16 + 6 + kMaxPath + 1;
    const std::size_t most = std::size_t(std::min(longest, total));
    for (std::size_t scanned = at; text.size() < most && text.find('\n', scanned) == std::string::npos;) {
        const std::size_t had = text.size();
        // Only the newly read part is searched for the newline on the next round.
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
    h.digests.resize(std::size_t(count));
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
    // A line without its newline is incomplete, so its path may be cut short and is refused.
    if (end == std::string::npos || end - at > kMaxPath)
        return false;
    for (; at < end; ++at) {
        if (text[at] != '\\') {
            h.path += text[at];
            continue;
        }
        // A backslash at the very end, or before any character but n or a backslash, is nothing
        // escapedPath writes.
        if (++at >= end || (text[at] != 'n' && text[at] != '\\'))
            return false;
        h.path += text[at] == 'n' ? '\n' : '\\';
    }
    if (h.path.empty() || h.path[0] != '/')
        return false;
    // Counts the newline, so it is the offset of the first byte of old content.
    h.bytes = end + 1;
    *header = std::move(h);
    return true;
}

// Every block must be explained by the save: wholly old, wholly new, new up to the end of the new
// content and old after it, or old followed by zeros where the file was lengthened but not yet
// written. One block that fits none of these means Changed. The file must not be written
// meanwhile, or the blocks read would not belong to one state.
Proof proveCut(int fd, unsigned long long size, int copyFd, const CopyHeader& h)
{
    const unsigned long long oldSize = h.size;
    const unsigned long long newSize = h.newSize;
    // A size between the two is possible only while a file grows. From 100 to 300 bytes, any size
    // from 100 to 300 may be a cut; from 300 to 100, only 300 or 100.
    if (size != newSize && (size < oldSize || size > std::max(oldSize, newSize)))
        return Proof::Changed;
    // A whole number of blocks, so each span starts on a block boundary and a / kBlock is the
    // right digest.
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
            // In a later span the buffer may still hold earlier bytes past oldN, and o may be
            // null. Checking end against oldSize first keeps both out of the comparison.
            const bool isOld = end <= oldSize && std::memcmp(f, o, length) == 0;
            // A digest covers its whole block of new content, so a file that ends before that
            // block does cannot match it.
            const bool isNew = a < newSize && end == std::min(a + kBlock, newSize)
                            && blockDigest(f, length) == h.digests[index];
            allOld = allOld && isOld;
            allNew = allNew && isNew;
            if (isOld || isNew)
                continue;
            // The new content ends inside this block and the old file went on. With a = 0, newSize
            // = 10 and end = oldSize = 100, the first 10 bytes must match the digest and the other
            // 90 the old bytes.
            const std::size_t newPart = a < newSize && newSize < end ? std::size_t(newSize - a) : 0;
            const bool newThenOld = newPart > 0 && end <= oldSize
                                 && blockDigest(f, newPart) == h.digests[index]
                                 && std::memcmp(f + newPart, o + newPart, length - newPart) == 0;
            // The opposite case: with a = 0, oldSize = 10 and end = newSize = 100, the first 10
            // bytes must be old and the other 90 zero. Where the old content does not reach the
            // block, all of it must be zero.
            const std::size_t oldPart = a < oldSize ? std::size_t(std::min<unsigned long long>(end, oldSize) - a) : 0;
            const bool reserved = end <= newSize && oldPart < length
                               && (oldPart == 0 || std::memcmp(f, o, oldPart) == 0)
                               && allZero(f + oldPart, length - oldPart);
            if (!newThenOld && !reserved)
                return Proof::Changed;
        }
    }
    // Asked first, so a file whose old and new content are equal counts as NewWhole.
    if (allNew)
        return Proof::NewWhole;
    if (allOld)
        return Proof::OldWhole;
    return Proof::Cut;
}

// Walks the source by its holes and data, so a sparse file stays sparse where the target allows
// it. Set holesAreZero only for a target that already reads as zeros, like the fresh copy; over
// existing content the holes must be cleared. It moves the source's file offset through lseek.
int copyData(int from, unsigned long long fromAt, int to, unsigned long long toAt, unsigned long long size,
             bool holesAreZero)
{
    struct stat st;
    if (::fstat(from, &st) != 0)
        return errno;
    // A source shorter than the range is not whole: its end is no hole.
    if (static_cast<unsigned long long>(st.st_size) < fromAt + size)
        return EIO;
    unsigned long long at = 0;
    while (at < size) {
        const off_t data = ::lseek(from, off_t(fromAt + at), SEEK_DATA);
        unsigned long long dataAt = at;
        // Offsets here count from the start of the range: with fromAt = 100 and data found at 120,
        // dataAt is 20 and the first 20 bytes are a hole. ENXIO means no data follows, so the rest
        // is a hole. Where the file system cannot tell, dataAt stays at and everything is copied.
        if (data >= 0)
            dataAt = std::min(size, static_cast<unsigned long long>(data) - fromAt);
        else if (errno == ENXIO)
            dataAt = size;
        else if (errno != EINVAL && errno != EOPNOTSUPP)
            return errno;
        if (dataAt > at) {
            const int error = holesAreZero ? 0 : zeroRange(to, toAt + at, dataAt - at);
            if (error != 0)
                return error;
            at = dataAt;
            continue;
        }
        const off_t hole = ::lseek(from, off_t(fromAt + at), SEEK_HOLE);
        unsigned long long holeAt = size;
        // Taking only a hole beyond the current position ensures that each round advances;
        // otherwise the rest is copied as data.
        if (hole >= 0 && static_cast<unsigned long long>(hole) > fromAt + at)
            holeAt = std::min(size, static_cast<unsigned long long>(hole) - fromAt);
        const int error = copyRange(from, off_t(fromAt + at), to, off_t(toAt + at), holeAt - at);
        if (error != 0)
            return error;
        at = holeAt;
    }
    return 0;
}

// Writing to or truncating a file can clear its set-user-ID and set-group-ID bits, so the earlier
// mode is set again where this user may do so. Failures are ignored, since the content is already
// back.
void keepMode(int fd, mode_t mode)
{
    struct stat now;
    if (::fstat(fd, &now) == 0 && (now.st_mode & 07777) != (mode & 07777)
        && (::geteuid() == 0 || now.st_uid == ::geteuid())) {
        (void)::fchmod(fd, mode & 07777);
        (void)::fsync(fd);
    }
}

// On 0 the old content is synced to disk, and only then may the caller drop the mark and the copy.
// After an error the file may be partly put back, so the copy must stay for another try.
int putBack(int fd, int copyFd, const CopyHeader& h)
{
    struct stat cs, before;
    if (::fstat(copyFd, &cs) != 0 || ::fstat(fd, &before) != 0)
        return errno;
    // Checked before the first write, so a copy of the wrong length never touches the file.
    if (static_cast<unsigned long long>(cs.st_size) != h.bytes + h.size)
        return EBADMSG;
    const unsigned long long half = blockHalf(h.size);
    const unsigned long long whole = h.size / kBlock * kBlock;
    // Holes must be cleared here, because the file may hold new bytes where the old content had
    // none.
    int error = copyData(copyFd, h.bytes, fd, 0, half, false);
    if (error == 0) {
        const int fault = injectedFault("undo", h.path);
        error = fault ? fault : copyData(copyFd, h.bytes + half, fd, half, whole - half, false);
    }
    if (error == 0 && whole < h.size) {
        const unsigned long long fileSize = static_cast<unsigned long long>(before.st_size);
        // The last partial block is written in one go with zeros after the old bytes, up to the
        // block's end or the file's. If old content ends 10 bytes into a block and the file goes
        // on, a cut before the truncation leaves 10 old bytes and zeros, which proveCut accepts as
        // a cut; leftover new bytes there would read as Changed.
        const std::size_t tail = std::size_t(h.size - whole);
        std::string block(std::size_t(std::min<unsigned long long>(std::max(fileSize, h.size), whole + kBlock) - whole),
                          '\0');
        if (!readAt(copyFd, &block[0], tail, h.bytes + whole))
            error = EIO;
        else if (::pwrite(fd, block.data(), block.size(), off_t(whole)) != ssize_t(block.size()))
            error = errno != 0 ? errno : EIO;
    }
    // Cut to the old size, which gives back what a reservation kept past it.
    if (error == 0 && ::ftruncate(fd, off_t(h.size)) != 0)
        error = errno;
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    // Uses the mode taken before the first write, since the writes above may have changed it.
    if (error == 0)
        keepMode(fd, before.st_mode);
    return error;
}

} // namespace journal
} // namespace kvn
