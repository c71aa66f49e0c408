#include "read_whole_file.h"

#include "error_texts.h"

#include <kvn_common/hugepages.h>

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace ferrolyn {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

bool read_whole_file(const char* path, std::string& text)
{
    text.clear();
    if (!path)
        return false;
    // Non-blocking open: a FIFO without a writer must not hang the reader
    // before the type check below refuses it.
    FileDescriptor fd(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return false;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0
        || static_cast<unsigned long long>(st.st_size) > kMaxTextFileSize)
        return false;
    try {
        // Read straight into the text. Room for the line end that the
        // readers append saves a copy of the whole text.
        const std::size_t expected = static_cast<std::size_t>(st.st_size);
        text.reserve(expected + 2);
        kvn::adviseHugePages(text.data(), text.capacity());
        text.resize(expected);
        std::size_t got = 0;
        while (got < expected) {
            const ssize_t n = ::read(fd.get(), &text[got], expected - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                text.clear();
                return false;
            }
            if (n == 0) {   // shrunk while being read
                text.resize(got);
                return true;
            }
            got += static_cast<std::size_t>(n);
        }
        // The size was a hint only: the file may have grown meanwhile.
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0)
                return true;
            if (n < 0 || text.size() + static_cast<std::size_t>(n) > kMaxTextFileSize) {
                text.clear();
                return false;
            }
            text.append(chunk, static_cast<std::size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        text.clear();
        text.shrink_to_fit();
        return false;
    } catch (const std::length_error&) {
        text.clear();
        return false;
    }
}

bool has_byte_order_mark(const std::string& text)
{
    auto startsWith = [&text](const char* mark, std::size_t n) {
        return text.size() >= n && text.compare(0, n, mark, n) == 0;
    };
    return startsWith("\xEF\xBB\xBF", 3) || startsWith("\xFE\xFF", 2) || startsWith("\xFF\xFE", 2);
}

void read_text_input(const char* path, std::string& text, const char* memoryErrorFile)
{
    if (!read_whole_file(path, text))
        fail(errc::file_r_error, path);
    if (has_byte_order_mark(text))
        fail(errc::mdf_encoding_error, path);
    try {
        text.append("\r\n");
    } catch (const std::bad_alloc&) {
        fail(errc::memory_error, memoryErrorFile);
    }
}

} // namespace ferrolyn
