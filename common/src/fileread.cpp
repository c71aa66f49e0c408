/*
 * Reads a whole regular file into a string, up to a size limit. The file is opened and checked
 * first, then the journal says whether it may be read, and only then is its size trusted and its
 * content taken. The bytes gather in a local string that is swapped into the caller's at the very
 * end, so every failure leaves the caller with an empty one.
 */
#include "kvn_common/fileread.h"

#include "kvn_common/hugepages.h"

#include <cerrno>
#include <new>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvn {

FileReadResult readRegularFile(const char* path, std::size_t maxBytes, std::string& content,
                                      std::size_t spareCapacity, CutSaveReport* report)
{
    content.clear();
    if (report)
        *report = CutSaveReport();
    if (!path)
        return FileReadResult::CannotOpen;
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, since the type is checked
    // only afterwards.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return FileReadResult::CannotOpen;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
        return FileReadResult::CannotOpen;
    // This comes before the size is used, because the call gets st by pointer and may change it.
    switch (journal::readyToRead(fd, path, &st, report)) {
    case journal::Readiness::Ready:
        break;
    case journal::Readiness::Busy:
        return FileReadResult::Busy;
    case journal::Readiness::CutSaveKept:
        return FileReadResult::CutSaveKept;
    case journal::Readiness::Failed:
        return FileReadResult::ReadFailed;
    }
    const unsigned long long expected = static_cast<unsigned long long>(st.st_size);
    if (expected > maxBytes)
        return FileReadResult::TooLarge;
    try {
        std::string bytes;
        bytes.reserve(static_cast<std::size_t>(expected) + spareCapacity);
        // The advice is given between reserve and resize: the buffer has its final place, but
        // resize has not yet filled its pages.
        kvn::adviseHugePages(bytes.data(), bytes.capacity());
        bytes.resize(static_cast<std::size_t>(expected));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, &bytes[got], bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            // An end before the expected size means the file shrank, and is reported as a failure
            // rather than as short content.
            if (n <= 0)
                return FileReadResult::ReadFailed;
            got += static_cast<std::size_t>(n);
        }
        // The size was a snapshot: a file that grew is read to its end, as
        // long as it stays within the limit.
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return FileReadResult::ReadFailed;
            if (n == 0)
                break;
            // bytes never exceeds maxBytes, so the subtraction cannot wrap: with a limit of 100
            // and 90 bytes held, a chunk of 20 is over the 10 left.
            if (static_cast<std::size_t>(n) > maxBytes - bytes.size())
                return FileReadResult::TooLarge;
            bytes.append(chunk, static_cast<std::size_t>(n));
        }
        content.swap(bytes);
        return FileReadResult::Ok;
    } catch (const std::bad_alloc&) {
        return FileReadResult::OutOfMemory;
    } catch (const std::length_error&) {
        // reserve throws this when the wanted capacity is beyond what a string can hold.
        return FileReadResult::OutOfMemory;
    }
}

} // namespace kvn
