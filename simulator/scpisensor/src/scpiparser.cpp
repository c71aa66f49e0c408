/*
 * Turns a byte stream into SCPI commands and decides which command pattern each of them fits.
 * ScpiStreamSplitter cuts the stream into messages at line feeds outside binary blocks and keeps
 * its state between calls, as a message may arrive in pieces. parseProgramMessage splits one such
 * message at ';' into ScpiCommand objects with header, parameters and block. HeaderPattern breaks
 * a pattern into nodes once and then compares command headers with them, in short or long form.
 * The splitter and the parser each read block lengths for themselves, so a change to the block
 * syntax must be made in both.
 */
#include "scpisim/scpiparser.h"

#include <kvn_common/asciitext.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <locale>
#include <sstream>
#include <utility>

namespace scpisim {

std::string toUpper(std::string s)
{
    return kvn::asciiUpper(std::move(s));
}

std::string trimmed(const std::string& s)
{
    return kvn::asciiTrimmed(s);
}

// Accepts "ON" in any case and "1". Everything else counts as off, other numbers such as "2" and
// text with blanks around it included.
bool isOn(const std::string& v)
{
    const std::string u = toUpper(v);
    return u == "ON" || u == "1";
}

// Nine significant digits with a decimal point in any program locale. 0.001 stays "0.001", while
// 1000000000 becomes "1e+09".
std::string formatNumber(double v)
{
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s.precision(9);
    s << v;
    return s.str();
}

// Writes the least significant byte first on every host, because the shifts work on the value and
// not on its memory layout. 1.0f has the bits 0x3F800000 and is appended as 00 00 80 3F.
void appendFloat(std::string& out, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 4; ++i)
        out.push_back(char((bits >> (8 * i)) & 0xFF));
}

static bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Scanning goes on at m_scan, so bytes seen in an earlier call are not looked at again, and
// m_state tells whether that position lies in text, a string or a block. Complete messages go to
// m_ready and the unfinished rest stays in m_buffer.
void ScpiStreamSplitter::feed(const char* data, size_t size)
{
    m_buffer.append(data, size);
    size_t i = m_scan;
    while (i < m_buffer.size()) {
        const char c = m_buffer[i];
        switch (m_state) {
        case Normal:
            if (c == '\n') {
                // The line feed is not part of the message, but a carriage return before it is;
                // the parser treats that as white space. After the erase the next message starts
                // at index 0.
                m_ready.push_back(m_buffer.substr(0, i));
                m_buffer.erase(0, i + 1);
                i = 0;
                continue;
            }
            if (c == '"')
                m_state = DoubleQuote;
            else if (c == '\'')
                m_state = SingleQuote;
            else if (c == '#')
                m_state = BlockDigitCount;
            ++i;
            break;
        case SingleQuote:
        case DoubleQuote:
            // An unclosed string still ends at the line feed; the parser
            // then reports it.
            if (c == '\n') {
                // The line feed is not consumed: the next round sees it in the Normal state and
                // ends the message there.
                m_state = Normal;
                continue;
            }
            if (c == (m_state == SingleQuote ? '\'' : '"'))
                m_state = Normal;
            ++i;
            break;
        case BlockDigitCount:
            // The digit tells how many length digits follow: "#3120" announces three digits and a
            // block of 120 bytes.
            if (c >= '1' && c <= '9') {
                m_lengthDigits = c - '0';
                m_lengthText.clear();
                m_state = BlockLength;
                ++i;
            } else {
                // The character is not consumed, so a line feed or a quote right after '#' still
                // has its usual effect.
                m_state = Normal;   // "#H.." literals, indefinite blocks: plain text
            }
            break;
        case BlockLength:
            if (!isDigit(c)) {
                m_state = Normal;
                break;
            }
            m_lengthText += c;
            ++i;
            if (int(m_lengthText.size()) == m_lengthDigits) {
                size_t length = 0;
                bool tooLong = false;
                // The limit is checked after each digit, so the length cannot overflow however
                // many nines are sent.
                for (char d : m_lengthText) {
                    length = length * 10 + size_t(d - '0');
                    if (length > kMaxMessageSize) {
                        tooLong = true;
                        break;
                    }
                }
                // A length of zero leaves nothing to skip, so scanning goes on as text at once.
                m_blockRemaining = tooLong ? 0 : length;
                m_state = m_blockRemaining ? BlockData : Normal;
            }
            break;
        case BlockData: {
            // Skips as much of the block as has arrived without looking at it, so a line feed in
            // the data does not end the message. The remainder is counted down over later calls.
            const size_t take = std::min(m_blockRemaining, m_buffer.size() - i);
            i += take;
            m_blockRemaining -= take;
            if (m_blockRemaining == 0)
                m_state = Normal;
            break;
        }
        }
        if (i > kMaxMessageSize) {
            // Too long to be a message of ours: drop it and start afresh.
            m_buffer.erase(0, i);
            i = 0;
            m_state = Normal;
            m_overflow = true;
        }
    }
    m_scan = i;
}

// Hands out the messages in the order of their arrival, one for each call. When it returns false,
// message is left unchanged.
bool ScpiStreamSplitter::next(std::string& message)
{
    if (m_ready.empty())
        return false;
    message = std::move(m_ready.front());
    m_ready.erase(m_ready.begin());
    return true;
}

// Reading the flag resets it, so several overflows between two calls are reported as one.
bool ScpiStreamSplitter::takeOverflow()
{
    const bool o = m_overflow;
    m_overflow = false;
    return o;
}

// Shows the block by its size instead of its bytes, which may be binary. A header ABC with a block
// of 1024 bytes reads "ABC #<1024 bytes>".
std::string ScpiCommand::text() const
{
    std::string t = header;
    for (size_t i = 0; i < params.size(); ++i)
        t += (i ? "," : " ") + params[i];
    if (hasBlock)
        t += (params.empty() ? " " : ",") + std::string("#<") + std::to_string(block.size()) + " bytes>";
    return t;
}

// Removes one pair of equal quotes at the ends. A lone quote or a mixed pair is returned as it is,
// and doubled quotes inside are not reduced.
std::string unquote(const std::string& param)
{
    if (param.size() >= 2 && (param.front() == '"' || param.front() == '\'') && param.back() == param.front())
        return param.substr(1, param.size() - 2);
    return param;
}

namespace {

bool isHeaderChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '*' || c == '?' || c == '_';
}

// Parses one command starting at pos; stops behind its ';' or at the end.
bool parseCommand(const std::string& m, size_t& pos, ScpiCommand& cmd, ParseError* error)
{
    while (pos < m.size() && std::isspace(static_cast<unsigned char>(m[pos])))
        ++pos;
    const size_t start = pos;
    while (pos < m.size() && isHeaderChar(m[pos]))
        ++pos;
    std::string header = m.substr(start, pos - start);
    // One leading ':' is allowed and dropped, so ":SYST:ERR?" and "SYST:ERR?" give the same
    // header. An empty node or a ':' at the end is a syntax error, and so is an empty command, as
    // between the semicolons of "*RST;;*CLS".
    if (!header.empty() && header[0] == ':')
        header.erase(0, 1);
    if (header.empty() || header.find("::") != std::string::npos || header.back() == ':') {
        *error = ParseError::Syntax;
        return false;
    }
    // A '?' may stand at the end of the header and nowhere else. It stays in cmd.header, where
    // HeaderPattern::matches expects it.
    const size_t q = header.find('?');
    if (q != std::string::npos && q != header.size() - 1) {
        *error = ParseError::Syntax;
        return false;
    }
    cmd.query = q != std::string::npos;
    cmd.header = header;
    if (pos < m.size() && m[pos] != ';' && !std::isspace(static_cast<unsigned char>(m[pos]))) {
        *error = ParseError::Syntax;
        return false;
    }
    // Parameters up to the next ';' outside strings and blocks.
    std::string current;
    bool any = false;
    // Empty parameters are dropped, so "1,,2" gives two parameters and their positions move up.
    auto finishParam = [&]() {
        const std::string p = trimmed(current);
        if (!p.empty())
            cmd.params.push_back(p);
        current.clear();
    };
    while (pos < m.size()) {
        const char c = m[pos];
        if (c == ';') {
            ++pos;
            break;
        }
        if (c == ',') {
            finishParam();
            ++pos;
            continue;
        }
        if (c == '"' || c == '\'') {
            // A string is copied whole with its quotes, which keeps ',' and ';' inside it from
            // splitting. A doubled quote is read as two adjacent strings, and both end up in the
            // same parameter.
            const size_t close = m.find(c, pos + 1);
            if (close == std::string::npos) {
                *error = ParseError::Syntax;
                return false;
            }
            current += m.substr(pos, close - pos + 1);
            pos = close + 1;
            any = true;
            continue;
        }
        if (c == '#' && pos + 1 < m.size() && m[pos + 1] >= '1' && m[pos + 1] <= '9') {
            const int digits = m[pos + 1] - '0';
            // All length digits must be there before they are read. This also keeps dataStart
            // within the message, so the subtraction below cannot wrap around.
            if (pos + 2 + size_t(digits) > m.size()) {
                *error = ParseError::Block;
                return false;
            }
            size_t length = 0;
            for (int i = 0; i < digits; ++i) {
                const char d = m[pos + 2 + size_t(i)];
                if (!isDigit(d) || length > kMaxMessageSize) {
                    *error = ParseError::Block;
                    return false;
                }
                length = length * 10 + size_t(d - '0');
            }
            const size_t dataStart = pos + 2 + size_t(digits);
            // A command takes one block at most. For "#15hello" the length is 5, the data start
            // three characters behind '#', and parsing goes on behind the 'o'. The data go to
            // cmd.block and not to the parameters.
            if (cmd.hasBlock || length > m.size() - dataStart) {
                *error = ParseError::Block;
                return false;
            }
            cmd.hasBlock = true;
            cmd.block = m.substr(dataStart, length);
            pos = dataStart + length;
            any = true;
            continue;
        }
        current += c;
        any = true;
        ++pos;
    }
    (void)any;
    finishParam();
    return true;
}

} // namespace

// Returns the commands in the order of the message. At the first fault it stops, sets the error
// and returns what came before it. The error pointer may be null.
std::vector<ScpiCommand> parseProgramMessage(const std::string& message, ParseError* error)
{
    ParseError dummy;
    if (!error)
        error = &dummy;
    *error = ParseError::None;
    std::vector<ScpiCommand> out;
    // A terminator that framed messages may carry is white space to the
    // parser; stripping it up front would cut block data ending in 0x0A.
    const std::string& m = message;
    size_t pos = 0;
    while (pos < m.size()) {
        // Looks ahead without moving pos: white space at the end, such as a carriage return, is no
        // command, while parseCommand would report an empty header there.
        size_t probe = pos;
        while (probe < m.size() && std::isspace(static_cast<unsigned char>(m[probe])))
            ++probe;
        if (probe == m.size())
            break;
        ScpiCommand cmd;
        if (!parseCommand(m, pos, cmd, error))
            return out;   // the commands before the fault still run
        out.push_back(std::move(cmd));
    }
    return out;
}

// "[SENSe:]POWer:TSLot[:AVG]:COUNt" becomes the nodes SENSE, POWER, TSLOT, AVG and COUNT, the
// first and the fourth optional. A '?' at the end makes the pattern a query and is not part of a
// node.
HeaderPattern::HeaderPattern(const std::string& pattern)
    : m_text(pattern)
{
    std::string p = pattern;
    if (!p.empty() && p.back() == '?') {
        m_query = true;
        p.pop_back();
    }
    // Common commands such as "*IDN?" have no short form and no tree, so the whole text is one
    // node.
    if (!p.empty() && p[0] == '*') {
        m_common = true;
        m_nodes.push_back({toUpper(p), toUpper(p), false, false});
        return;
    }
    // Split at ':' that stand outside brackets; "[:NEXT]" is one optional node.
    size_t i = 0;
    while (i < p.size()) {
        Node node;
        if (p[i] == '[') {
            // The pattern must close every bracket it opens; the code relies on finding the ']'.
            const size_t close = p.find(']', i);
            std::string inner = p.substr(i + 1, close - i - 1);
            if (!inner.empty() && inner[0] == ':')
                inner.erase(0, 1);
            if (!inner.empty() && inner.back() == ':')   // "[SENSe:]"
                inner.pop_back();
            node.optional = true;
            node.longForm = inner;
            i = close + 1;
            if (i < p.size() && p[i] == ':')
                ++i;
        } else {
            const size_t end = p.find_first_of(":[", i);
            node.longForm = p.substr(i, end == std::string::npos ? std::string::npos : end - i);
            // A ':' is skipped, but a '[' is left in place, because it opens the next node.
            i = end == std::string::npos ? p.size() : (p[end] == ':' ? end + 1 : end);
        }
        // A '#' at the end marks a node that takes a numeric suffix, which matches() hands out
        // through suffixes.
        if (!node.longForm.empty() && node.longForm.back() == '#') {
            node.numeric = true;
            node.longForm.pop_back();
        }
        // The short form is made of the capitals and digits of the pattern: "AVERage" gives "AVER"
        // and "CHANnel1" gives "CHAN1". This must happen before the long form is turned to upper
        // case.
        for (char c : node.longForm)
            if (std::isupper(static_cast<unsigned char>(c)) || isDigit(c) || c == '*')
                node.shortForm += c;
        node.longForm = toUpper(node.longForm);
        m_nodes.push_back(node);
    }
}

bool HeaderPattern::matches(const ScpiCommand& command, std::vector<int>* suffixes) const
{
    if (command.query != m_query)
        return false;
    std::string h = toUpper(command.header);
    if (command.query)
        h.pop_back();
    if (m_common)
        return h == m_nodes.front().longForm;
    std::vector<std::string> tokens;
    size_t start = 0;
    for (;;) {
        const size_t c = h.find(':', start);
        tokens.push_back(h.substr(start, c == std::string::npos ? std::string::npos : c - start));
        if (c == std::string::npos)
            break;
        start = c + 1;
    }
    // Collected in a local vector, so the caller's suffixes change on a match alone.
    std::vector<int> found;
    if (!matchFrom(tokens, 0, 0, &found))
        return false;
    if (suffixes)
        *suffixes = found;
    return true;
}

// Tries to match the tokens from t with the nodes from n. An optional node is first taken and, if
// the rest then fails, skipped. So "POW:TSL:COUN" fits the pattern with [SENSe:] and [:AVG] by
// leaving out both. It succeeds when tokens and nodes run out together.
bool HeaderPattern::matchFrom(const std::vector<std::string>& tokens, size_t t, size_t n, std::vector<int>* suffixes) const
{
    if (n == m_nodes.size())
        return t == tokens.size();
    const Node& node = m_nodes[n];
    if (t < tokens.size()) {
        std::string word = tokens[t];
        // A numeric node without digits means 1, so a missing suffix and an explicit 1 are the
        // same.
        int suffix = 1;
        if (node.numeric) {
            size_t d = word.size();
            while (d > 0 && isDigit(word[d - 1]))
                --d;
            if (d < word.size()) {
                // At most four digits are accepted, which keeps std::stoi within the range of int.
                if (word.size() - d > 4)
                    return false;
                suffix = std::stoi(word.substr(d));
                word.erase(d);
            }
        }
        if (word == node.shortForm || word == node.longForm) {
            const size_t before = suffixes->size();
            if (node.numeric)
                suffixes->push_back(suffix);
            if (matchFrom(tokens, t + 1, n + 1, suffixes))
                return true;
            // Removes what the failed attempt added, so that the next attempt starts from a clean
            // list.
            suffixes->resize(before);
        }
    }
    if (node.optional) {
        // A skipped numeric node still adds its default of 1. This way the n-th suffix belongs to
        // the same node whichever optional parts were sent.
        const size_t before = suffixes->size();
        if (node.numeric)
            suffixes->push_back(1);
        if (matchFrom(tokens, t, n + 1, suffixes))
            return true;
        suffixes->resize(before);
    }
    return false;
}

} // namespace scpisim
