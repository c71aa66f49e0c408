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

// Skips to just past the terminator; returns the end of the text when it
// is missing.
std::size_t skipPast(const std::string& s, std::size_t pos, const char* terminator)
{
    std::size_t found = s.find(terminator, pos);
    return found == std::string::npos ? s.size() : found + std::strlen(terminator);
}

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

bool withinXmlLimits(const std::string& xml, int maxDepth, std::size_t maxNodes)
{
    int depth = 0;
    std::size_t nodes = 0;
    std::size_t i = 0;
    const std::size_t n = xml.size();
    while (i < n) {
        if (xml[i] != '<') {
            ++i;
            continue;
        }
        if (xml.compare(i, 4, "<!--") == 0) {
            i = skipPast(xml, i + 4, "-->");
            if (++nodes > maxNodes)
                return false;
        } else if (xml.compare(i, 9, "<![CDATA[") == 0) {
            i = skipPast(xml, i + 9, "]]>");
        } else if (xml.compare(i, 2, "<?") == 0) {
            i = skipPast(xml, i + 2, "?>");
        } else if (xml.compare(i, 2, "<!") == 0) {
            // Declarations with an internal subset in brackets.
            int brackets = 0;
            for (i += 2; i < n; ++i) {
                if (xml[i] == '[')
                    ++brackets;
                else if (xml[i] == ']' && brackets > 0)
                    --brackets;
                else if (xml[i] == '>' && brackets == 0)
                    break;
            }
            ++i;
        } else if (xml.compare(i, 2, "</") == 0) {
            if (depth > 0)
                --depth;
            i = skipPast(xml, i + 2, ">");
        } else {
            // A start tag; quoted attribute values may hold '>' and '/'.
            char quote = 0;
            char last = 0;
            std::size_t attributes = 0;
            for (++i; i < n; ++i) {
                char c = xml[i];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '=') {
                    ++attributes;
                } else if (c == '>') {
                    break;
                }
                last = c;
            }
            ++i;
            // The element, its attributes and the node that holds them.
            nodes += 1 + attributes + (attributes > 0 ? 1 : 0);
            if (nodes > maxNodes)
                return false;
            if (last != '/' && ++depth > maxDepth)
                return false;
        }
    }
    return true;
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
