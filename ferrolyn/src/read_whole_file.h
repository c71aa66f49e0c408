// Whole-file input of the text readers (measurement data files, S2P files).
#ifndef FERROLYN_READ_WHOLE_FILE_H
#define FERROLYN_READ_WHOLE_FILE_H

#include <cstddef>
#include <string>

#include <sys/stat.h>

namespace ferrolyn {

// Files larger than this are refused before anything is allocated.
constexpr std::size_t kMaxTextFileSize = std::size_t(1) << 30;

// Replaces text with the bytes of the regular file at path. Returns false,
// never throws, when the file cannot be opened or read, is not a regular
// file (a FIFO or device would block or never end), is larger than
// kMaxTextFileSize, or memory runs out.
bool read_whole_file(const char* path, std::string& text);

// Before a read of the file at path, open at fd (st its stat, taken afresh
// when it changed): a live save of it ends first, and one that a kill cut
// is undone, which the warning text (FerrolynDLL_warning_messages) and the
// debugger output say. False when the file must not be read: a cut save
// that could not be undone (the warning names the copy of the previous
// content), or a save that does not end.
bool ready_to_read(int fd, const char* path, struct stat& st);

// True when text starts with a UTF-8 or UTF-16 byte-order mark.
bool has_byte_order_mark(const std::string& text);

// The common preparation of a text input file: read it (1 with the path),
// refuse a byte-order mark (315 with the path) and append CR LF so that a
// line comment on the last line is always ended. Exhausted memory while
// appending throws 101 with memoryErrorFile.
void read_text_input(const char* path, std::string& text, const char* memoryErrorFile);

} // namespace ferrolyn

#endif
