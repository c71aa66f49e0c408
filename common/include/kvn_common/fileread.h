// Reading a whole regular file with a size limit known before anything is
// allocated.
#ifndef KVN_COMMON_FILEREAD_H
#define KVN_COMMON_FILEREAD_H

#include "kvn_common/filestore_export.h"

#include <cstddef>
#include <string>

#include <kvn_common/savejournal.h>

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
KVN_FILESTORE_API FileReadResult readRegularFile(const char* path, std::size_t maxBytes, std::string& content,
                                                 std::size_t spareCapacity = 0, CutSaveReport* report = nullptr);

} // namespace kvn

#endif
