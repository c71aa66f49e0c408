// The common S2P file read in one pass over pieces of the file: no copy of
// the whole text and no allocation per line. A network analyzer's file of
// a million points is 170 MB of text; copied whole into fresh memory, the
// copy and the kernel's zeroing of that memory cost more than the parse.
// Anything the pass does not take is left to the grammar.
#include "s2p_data.h"

#include "read_whole_file.h"
#include "spirit_fast_real.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace ferrolyn {

namespace {

// Large enough that the reads cost little, small enough to stay in cache.
constexpr std::size_t kPieceSize = std::size_t(1) << 20;
constexpr int kNoiseNumbersPerLine = 5;

class OnePassFile {
public:
    explicit OnePassFile(int fd) : m_fd(fd) {}
    ~OnePassFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OnePassFile(const OnePassFile&) = delete;
    OnePassFile& operator=(const OnePassFile&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The bytes of the file a piece at a time: [begin, end) of the buffer are
// not yet taken.
struct Pieces {
    // A small file takes a buffer of its size.
    explicit Pieces(std::size_t fileSize)
        : capacity(std::min(kPieceSize, fileSize + 64)), buffer(new char[capacity])
    {
    }
    const std::size_t capacity;
    std::unique_ptr<char[]> buffer;
    std::size_t end = 0;
    std::size_t total = 0;
    bool atEof = false;

    // Keeps the bytes from `from` on, moved to the front, and reads until
    // the buffer is full or the file ends. False when reading fails or the
    // file grows beyond what the text readers take.
    bool refill(int fd, const char* from)
    {
        const std::size_t kept = end - static_cast<std::size_t>(from - buffer.get());
        std::memmove(buffer.get(), from, kept);
        end = kept;
        while (end < capacity && !atEof) {
            const ssize_t n = ::read(fd, buffer.get() + end, capacity - end);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                atEof = true;
            end += static_cast<std::size_t>(n);
            total += static_cast<std::size_t>(n);
            if (total > kMaxTextFileSize)
                return false;
        }
        return true;
    }

    // The end of the complete lines in the buffer: just after the last line
    // end, or the end of the data when the file has ended; null when the
    // buffer holds part of one line only.
    const char* linesEnd() const
    {
        const char* first = buffer.get();
        const char* last = first + end;
        if (atEof)
            return last;
        for (const char* p = last; p != first; --p)
            if (p[-1] == '\n' || p[-1] == '\r')
                return p;
        return nullptr;
    }
};

// The skipper's work: blanks, and a comment up to its line end.
inline const char* skipBlanks(const char* p, const char* last)
{
    while (p != last && (*p == ' ' || *p == '\t'))
        ++p;
    if (p != last && *p == '!')
        while (p != last && *p != '\r' && *p != '\n')
            ++p;
    return p;
}

bool startsWithByteOrderMark(const char* text, std::size_t size)
{
    const auto startsWith = [&](const char* mark, std::size_t n) {
        return size >= n && std::memcmp(text, mark, n) == 0;
    };
    return startsWith("\xEF\xBB\xBF", 3) || startsWith("\xFE\xFF", 2) || startsWith("\xFF\xFE", 2);
}

} // namespace

bool read_s2p_file_in_one_pass(const char* path, s2p_data_t& data)
{
    if (!path)
        return false;
    // Opened as read_whole_file opens: a FIFO must not block.
    const OnePassFile fd(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !ready_to_read(fd.get(), path, st)
        || st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > kMaxTextFileSize)
        return false;
    Pieces pieces(static_cast<std::size_t>(st.st_size));
    if (!pieces.refill(fd.get(), pieces.buffer.get()) || startsWithByteOrderMark(pieces.buffer.get(), pieces.end))
        return false;
    const char* lines = pieces.linesEnd();
    if (!lines)
        return false;

    s2p_option_line_t option = data.s2p_option_line;
    int perLine = 9;
    const char* p = parse_s2p_head(pieces.buffer.get(), lines, option, perLine);
    if (!p || perLine > 9)
        return false;

    s2p_rows_t& rows = data.s2p_data_vector;
    rows.reset(static_cast<std::size_t>(perLine));
    double values[9];
    // Data lines, then lines of noise parameters, which are not kept.
    bool noise = false;
    for (;;) {
        p = skipBlanks(p, lines);
        if (p == lines) {
            if (pieces.atEof && p == pieces.buffer.get() + pieces.end)
                break;
            if (!pieces.refill(fd.get(), p) || !(lines = pieces.linesEnd()))
                return false;
            p = pieces.buffer.get();
            continue;
        }
        if (*p == '\r' || *p == '\n') {
            p += *p == '\r' && p + 1 != lines && p[1] == '\n' ? 2 : 1;
            continue;
        }
        const int wanted = noise ? kNoiseNumbersPerLine : perLine;
        const char* q = p;
        int n = 0;
        for (; n < wanted; ++n) {
            q = skipBlanks(q, lines);
            const char* numberEnd = q != lines ? parse_real_number_inline(q, lines, values[n]) : nullptr;
            if (!numberEnd)
                break;
            // Numbers run together; the grammar says where.
            if (!endsSeparatedNumber(numberEnd, lines))
                return false;
            q = numberEnd;
        }
        if (n < wanted) {
            // Fewer numbers end the data lines; a line neither holds fails.
            if (noise || rows.empty())
                return false;
            noise = true;
            continue;
        }
        q = skipBlanks(q, lines);
        // More on the line than it may hold; the grammar says what.
        if (q != lines && *q != '\r' && *q != '\n')
            return false;
        if (!noise) {
            if (rows.empty()) {
                // Room for as many rows as lines of the first one's length fit
                // in the file: one block instead of a regrowing one.
                const std::size_t lineBytes = static_cast<std::size_t>(q - p) + 1;
                const std::size_t expected = static_cast<std::size_t>(st.st_size) / lineBytes;
                try {
                    rows.reserve(expected + expected / 16 + 16);
                } catch (const std::bad_alloc&) {
                }
            }
            rows.append(values);
        }
        p = q;
    }
    if (rows.empty())
        return false;
    data.s2p_option_line = option;
    return true;
}

} // namespace ferrolyn
