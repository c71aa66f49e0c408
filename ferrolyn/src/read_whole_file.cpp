#include "read_whole_file.h"

#include "error_texts.h"
#include "module_state.h"

#include <marlowan/debug_output.h>

#include <kvn_common/fileread.h>

#include <new>

namespace ferrolyn {

namespace {

void tellCutSave(const kvn::CutSaveReport& cut)
{
    if (cut.outcome == kvn::CutSaveReport::Outcome::None)
        return;
    try {
        const std::string line = cut.message() + "\n";
        moduleState().warnings << line;
        marlowan::writeDebugOutput(line);
    } catch (...) {
    }
}

} // namespace

bool ready_to_read(int fd, const char* path, struct stat& st)
{
    kvn::CutSaveReport cut;
    const kvn::journal::Readiness ready = kvn::journal::readyToRead(fd, path, &st, &cut);
    tellCutSave(cut);
    return ready == kvn::journal::Readiness::Ready;
}

bool read_whole_file(const char* path, std::string& text)
{
    // The one whole-file reader: no FIFO blocks it, the size is bounded
    // before anything is allocated, and a file that shrinks while it is
    // read is refused rather than taken in part. Room for the line end that
    // the readers append saves a copy of the whole text.
    kvn::CutSaveReport cut;
    const kvn::FileReadResult result = kvn::readRegularFile(path, kMaxTextFileSize, text, 2, &cut);
    tellCutSave(cut);
    if (result == kvn::FileReadResult::Ok)
        return true;
    text.clear();
    text.shrink_to_fit();
    return false;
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
