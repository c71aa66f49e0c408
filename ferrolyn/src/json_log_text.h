// Helpers for the JSON texts that file objects write into operation logs:
// CR LF line ends, numbers in the default notation of a classic-locale
// stream, texts between quotes as they are (the logs keep them unescaped).
#ifndef FERROLYN_JSON_LOG_TEXT_H
#define FERROLYN_JSON_LOG_TEXT_H

#include "error_texts.h"

#include <cmath>
#include <cstddef>
#include <locale>
#include <new>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace ferrolyn {
namespace json {

constexpr const char* kEol = "\r\n";

// body(buffer) writes the text into a buffer with the classic locale and
// the default number format, which is then copied to os; 101 without a
// file when memory runs out on the way.
template <typename Body>
std::ostream& writeThroughBuffer(std::ostream& os, Body body)
{
    std::string text;
    try {
        std::ostringstream buffer;
        buffer.imbue(std::locale::classic());
        body(static_cast<std::ostream&>(buffer));
        text = buffer.str();
    } catch (const std::bad_alloc&) {
        fail(errc::memory_error);
    }
    os.write(text.data(), static_cast<std::streamsize>(text.size()));
    return os;
}

inline void quoted(std::ostream& os, const std::string& s)
{
    os << '"' << s << '"';
}

// An absent (NaN) number is written as null.
inline void numberOrNull(std::ostream& os, double v)
{
    if (std::isnan(v))
        os << "null";
    else
        os << v;
}

// "[a,b,c]" without blanks.
template <typename List>
void flatList(std::ostream& os, const List& values)
{
    os << '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            os << ',';
        os << values[i];
    }
    os << ']';
}

// A member line "  "name":" with the given indentation; the value follows.
inline void key(std::ostream& os, int indent, const char* name)
{
    os << std::string(static_cast<std::size_t>(indent), ' ') << '"' << name << "\":";
}

// An array of records: "[" and "]" on lines of their own at the member
// indentation, one record per line indented by two more.
template <typename Records, typename WriteRecord>
void recordArray(std::ostream& os, int indent, const Records& records, WriteRecord write)
{
    const std::string pad(static_cast<std::size_t>(indent), ' ');
    os << kEol << pad << '[' << kEol;
    for (std::size_t i = 0; i < records.size(); ++i) {
        os << pad << "  ";
        write(os, records[i]);
        if (i + 1 < records.size())
            os << ',';
        os << kEol;
    }
    os << pad << ']';
}

} // namespace json
} // namespace ferrolyn

#endif
