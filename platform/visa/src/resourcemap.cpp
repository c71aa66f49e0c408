/*
 * Turns resource text into loopback endpoints and compares resource names. loadResourceFile
 * fetches the text and hands it to parseResourceFile, which drops a faulty line and goes on with
 * the next, so one mistake does not cost the other entries. The name functions work on plain
 * strings and carry nothing from one call to the next. Search expressions are translated to an
 * ECMAScript regular expression and matched against the whole name.
 */
#include "resourcemap.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
// GCC 12 warns about its own std::function inside <regex> at -O2 with
// sanitizers; the warning is about the library, not this file.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#include <sstream>

#include <kvn_common/asciitext.h>
#include <kvn_common/fileread.h>

namespace kvnvisa {

namespace {

using kvn::asciiTrimmed;
using kvn::asciiUpper;

bool isLoopbackHost(const std::string& host)
{
    return host == "127.0.0.1" || host == "localhost";
}

constexpr size_t kMaxLine = 1024;
constexpr size_t kMaxEntries = 1024;
constexpr size_t kMaxFileSize = 1u << 20;
constexpr size_t kMaxExpression = 512;

} // namespace

std::vector<MappedResource> parseResourceFile(const std::string& text)
{
    std::vector<MappedResource> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line) && out.size() < kMaxEntries) {
        // An overlong line is dropped whole, comment included, because the length is tested before
        // the '#' is cut off.
        if (line.size() > kMaxLine)
            continue;
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        line = asciiTrimmed(line);
        if (line.empty())
            continue;
        std::istringstream fields(line);
        std::string name, endpoint, extra;
        if (!(fields >> name >> endpoint) || (fields >> extra))
            continue;
        const size_t colon = endpoint.rfind(':');
        if (colon == std::string::npos || colon == 0)
            continue;
        const std::string host = endpoint.substr(0, colon);
        const std::string portText = endpoint.substr(colon + 1);
        // Five digits at most keep strtol far from overflow; 99999 still gets past this test and
        // falls to the range test below.
        if (portText.empty() || portText.size() > 5
            || !std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const long port = std::strtol(portText.c_str(), nullptr, 10);
        if (port < 1 || port > 65535 || !isLoopbackHost(host))
            continue;
        out.push_back({name, host, uint16_t(port)});
    }
    return out;
}

std::vector<MappedResource> loadResourceFile()
{
    const char* path = std::getenv(kResourceFileVariable);
    if (!path || !*path)
        return {};
    // A FIFO is refused at once instead of waiting for a writer; a larger
    // file is not cut to a prefix that may end inside a line.
    std::string text;
    if (kvn::readRegularFile(path, kMaxFileSize, text) != kvn::FileReadResult::Ok)
        return {};
    return parseResourceFile(text);
}

std::string canonicalResourceName(const std::string& name)
{
    std::string u = asciiUpper(asciiTrimmed(name));
    static const std::string withIntf = "::0::INSTR";
    // Removing three characters at the start of the suffix takes out "::0" and leaves "::INSTR":
    // "usb0::1::2::AB::0::INSTR" becomes "USB0::1::2::AB::INSTR".
    if (u.compare(0, 3, "USB") == 0 && u.size() > withIntf.size()
        && u.compare(u.size() - withIntf.size(), withIntf.size(), withIntf) == 0)
        u.erase(u.size() - withIntf.size(), 3);
    return u;
}

bool matchResourceExpression(const std::string& expression, const std::string& name, bool* valid)
{
    if (valid)
        *valid = false;
    if (expression.empty() || expression.size() > kMaxExpression)
        return false;
    std::string pattern;
    bool inClass = false;
    for (size_t i = 0; i < expression.size(); ++i) {
        const char c = expression[i];
        // An escaped character is copied with its backslash, inside or outside a class, so it
        // cannot open or close one. A backslash at the end has nothing to escape and makes the
        // expression invalid.
        if (c == '\\') {
            if (++i == expression.size())
                return false;
            pattern += '\\';
            pattern += expression[i];
            continue;
        }
        if (inClass) {
            if (c == ']')
                inClass = false;
            pattern += c;
            continue;
        }
        switch (c) {
        case '?': pattern += '.'; break;
        case '[': inClass = true; pattern += c; break;
        case '*': case '+': case '|': case '(': case ')': pattern += c; break;
        case '{': case '}':
            return false;   // attribute expressions are not supported
        default:
            // Letters and digits must stay without a backslash, since "\d" would mean a digit
            // class in the regular expression. Other characters such as '.' are escaped to match
            // themselves.
            if (std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '_' || c == '-' || c == ',')
                pattern += c;
            else {
                pattern += '\\';
                pattern += c;
            }
        }
    }
    if (inClass)
        return false;
    // A malformed pattern such as a lone "(" throws in the constructor, before *valid is set. An
    // exception from the match itself also ends as false, but with *valid already true.
    try {
        const std::regex re(pattern, std::regex::ECMAScript | std::regex::icase);
        if (valid)
            *valid = true;
        return std::regex_match(name, re);
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<std::string> splitResource(const std::string& name)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        // Empty sections are kept: "A::::B" gives "A", "" and "B", and an empty name gives one
        // empty part.
        const size_t pos = name.find("::", start);
        if (pos == std::string::npos) {
            parts.push_back(name.substr(start));
            return parts;
        }
        parts.push_back(name.substr(start, pos - start));
        start = pos + 2;
    }
}

} // namespace kvnvisa
