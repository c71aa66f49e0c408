// Reading a whole regular file with a size limit known before anything is
// allocated. Header only, so that the libraries share it without linking
// each other.
#ifndef KVN_COMMON_FILEREAD_H
#define KVN_COMMON_FILEREAD_H

#include <cerrno>
#include <cstddef>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include <kvn_common/hugepages.h>
#include <kvn_common/savejournal.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvn {

enum class FileReadResult {
    Ok,
    // Missing, not permitted, or no regular file (a FIFO or a device would
    // block or never end).
    CannotOpen,
    // Larger than the limit: found by the size the file system gives, or
    // because it grew past the limit while it was read.
    TooLarge,
    // A failed read, or a file that shrank while it was read (its content
    // would be neither the old nor the new one).
    ReadFailed,
    OutOfMemory,
    // A save of the file that a kill cut could not be undone (report says
    // why and where its old content is): the file holds a mix, not read.
    CutSaveKept,
    // A save of the file went on past the lock wait (another program holds
    // it and does not let go).
    Busy,
};

// Replaces content with the bytes of the regular file at path, at most
// maxBytes of them. content is left empty unless the result is Ok. A file
// that grows while it is read is read to its end within the limit; one that
// shrinks is a failed read. spareCapacity bytes of room are kept behind the
// content for what a caller appends (a line end), so that appending copies
// nothing.
//
// The read is a save's reader (see savejournal.h): it waits while a save
// of the file is under way, and a save that a kill cut is undone first,
// its old content put back, which report tells (report->message()).
inline FileReadResult readRegularFile(const char* path, std::size_t maxBytes, std::string& content,
                                      std::size_t spareCapacity = 0, CutSaveReport* report = nullptr)
{
    content.clear();
    if (report)
        *report = CutSaveReport();
    if (!path)
        return FileReadResult::CannotOpen;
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
        kvn::adviseHugePages(bytes.data(), bytes.capacity());
        bytes.resize(static_cast<std::size_t>(expected));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, &bytes[got], bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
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
            if (static_cast<std::size_t>(n) > maxBytes - bytes.size())
                return FileReadResult::TooLarge;
            bytes.append(chunk, static_cast<std::size_t>(n));
        }
        content.swap(bytes);
        return FileReadResult::Ok;
    } catch (const std::bad_alloc&) {
        return FileReadResult::OutOfMemory;
    } catch (const std::length_error&) {
        return FileReadResult::OutOfMemory;
    }
}

} // namespace kvn

#endif
