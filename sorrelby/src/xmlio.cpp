#include "xmlio.h"

#include <kvn_common/filestore.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorrelby {

namespace {

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    bool close()
    {
        if (m_fd < 0)
            return true;
        int rc = ::close(m_fd);
        m_fd = -1;
        return rc == 0;
    }

private:
    int m_fd;
};

} // namespace

ReadResult readWholeFile(const char* path, std::string& bytes)
{
    // Non-blocking open: a named pipe must not stall the caller.
    FileDescriptor fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return ReadResult::CannotOpen;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return ReadResult::CannotOpen;
    if (static_cast<std::size_t>(st.st_size) > kMaxXmlFileSize)
        return ReadResult::TooLarge;

    std::string data;
    data.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == data.size()) {
            // The file grew while being read.
            if (data.size() > kMaxXmlFileSize)
                return ReadResult::TooLarge;
            data.resize(data.size() * 2);
        }
        ssize_t n = ::read(fd.get(), &data[used], data.size() - used);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ReadResult::CannotOpen;
        }
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    data.resize(used);
    bytes.swap(data);
    return ReadResult::Ok;
}

bool writeFileAtomically(const char* path, const std::string& bytes)
{
    return kvn::replaceFileContent(path, bytes);
}

bool writeFileAtomically(const char* path, const ContentWriter& writeContent)
{
    return kvn::replaceFileContent(path, writeContent);
}

} // namespace sorrelby
