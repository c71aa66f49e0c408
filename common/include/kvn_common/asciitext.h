// Small ASCII text helpers for protocol and configuration lines.
#ifndef KVN_COMMON_ASCIITEXT_H
#define KVN_COMMON_ASCIITEXT_H

#include <cctype>
#include <string>

namespace kvn {

// Upper-cases or trims a copy of a string byte by byte, each cast to unsigned char because the C
// character functions are undefined for other negative values.
inline std::string asciiUpper(std::string s)
{
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

inline std::string asciiTrimmed(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    // In all-blank text b has already reached e, so nothing is read here and the result is empty.
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

} // namespace kvn

#endif
