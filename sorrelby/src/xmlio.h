// File access of the XML documents: bounded whole-file reads and atomic
// replacement on store.
#ifndef SORRELBY_XMLIO_H
#define SORRELBY_XMLIO_H

#include <kvn_common/capacity.h>
#include <kvn_common/filestore.h>
#include <kvn_common/savejournal.h>

#include <cstddef>
#include <string>

namespace sorrelby {

// Larger files cannot be measurement data; refusing them keeps a stray
// path from exhausting memory.
constexpr std::size_t kMaxXmlFileSize = kvn::kMeasurementFileCapacity.maxBytes;

enum class ReadResult { Ok, CannotOpen, TooLarge, Busy, CutSaveKept };

// The file's bytes; a save of it that a kill cut is undone first, which
// report tells (kvn::readRegularFile).
ReadResult readWholeFile(const char* path, std::string& bytes, kvn::CutSaveReport* report = nullptr);

// Replaces the file's content as kvn::replaceFileContent does (through a
// symbolic link, keeping what the file carries; a failure keeps the old
// file). False on failure, with the cause in failure where it is asked for;
// no temporary file is left.
bool writeFileAtomically(const char* path, const std::string& bytes);

// The same with content handed over piece by piece (kvn::ContentWriter).
using ContentSink = kvn::ContentSink;
using ContentWriter = kvn::ContentWriter;
bool writeFileAtomically(const char* path, const ContentWriter& writeContent, kvn::StoreFailure* failure = nullptr);

} // namespace sorrelby

#endif
