#include "xmlio.h"

#include <kvn_common/fileread.h>
#include <kvn_common/filestore.h>

#include <new>

namespace sorrelby {

ReadResult readWholeFile(const char* path, std::string& bytes, kvn::CutSaveReport* report)
{
    // The one whole-file reader: a named pipe does not stall the caller,
    // and a file that shrinks while it is read is not taken in part.
    std::string data;
    switch (kvn::readRegularFile(path, kMaxXmlFileSize, data, 0, report)) {
    case kvn::FileReadResult::Ok:
        bytes.swap(data);
        return ReadResult::Ok;
    case kvn::FileReadResult::Busy:
        return ReadResult::Busy;
    case kvn::FileReadResult::CutSaveKept:
        return ReadResult::CutSaveKept;
    case kvn::FileReadResult::TooLarge:
        return ReadResult::TooLarge;
    case kvn::FileReadResult::OutOfMemory:
        // As the allocation itself would have said it.
        throw std::bad_alloc();
    case kvn::FileReadResult::CannotOpen:
    case kvn::FileReadResult::ReadFailed:
        break;
    }
    return ReadResult::CannotOpen;
}

bool writeFileAtomically(const char* path, const std::string& bytes)
{
    return kvn::replaceFileContent(path, bytes);
}

bool writeFileAtomically(const char* path, const ContentWriter& writeContent, kvn::StoreFailure* failure)
{
    return kvn::replaceFileContent(path, writeContent, failure);
}

} // namespace sorrelby
