/*
 * Builds the error table from the row macro and turns a code into text. The exported function
 * looks the text up, optionally puts the quoted file name before it, and either copies the whole
 * message or returns a size. Nothing is ever cut short.
 */
#include "error_texts.h"

#include "ferrolyn/ferrolyn.h"

#include <cstring>
#include <string>

namespace ferrolyn {

static_assert(kErrorTextRowCount == 64, "one row per error code");

const ErrorTextRow kErrorTextRows[kErrorTextRowCount] = {
#define FERROLYN_ERROR_ROW(code, name, text) {code, #name, text},
    FERROLYN_ERROR_ROWS(FERROLYN_ERROR_ROW)
#undef FERROLYN_ERROR_ROW
};

// The misspelling is what callers have always been shown.
const char* const kUnknownErrorText = "An unknown error occured!";

const char* errorText(int32_t code)
{
    for (const ErrorTextRow& row : kErrorTextRows) {
        if (row.code == code)
            return row.text;
    }
    return kUnknownErrorText;
}

} // namespace ferrolyn

extern "C" FERROLYN_API uint32_t FerrolynDLL_error_text(int32_t code, const char* file, uint32_t dstLen,
                                                        char* dst)
{
    const char* text = ferrolyn::errorText(code);
    const std::size_t textLen = std::strlen(text);
    const std::size_t prefixLen = file ? std::strlen(file) + 4 : 0;   // "file": and a blank
    // Counts the closing NUL too: for code 0 and file "a.txt" it is 9 + 18 + 1 = 28. A missing
    // buffer or zero length returns this size, a buffer too short returns 0.
    const std::size_t needed = prefixLen + textLen + 1;
    // A message that would not fit the return value is reported as not fitting.
    if (needed > UINT32_MAX)
        return 0;
    if (!dst || dstLen == 0)
        return static_cast<uint32_t>(needed);
    if (dstLen < needed)
        return 0;
    char* p = dst;
    if (file) {
        *p++ = '"';
        std::memcpy(p, file, prefixLen - 4);
        p += prefixLen - 4;
        std::memcpy(p, "\": ", 3);
        p += 3;
    }
    std::memcpy(p, text, textLen + 1);
    return static_cast<uint32_t>(needed);
}
