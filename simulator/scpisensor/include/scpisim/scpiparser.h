#ifndef SCPISIM_SCPIPARSER_H
#define SCPISIM_SCPIPARSER_H

// The simulated instrument's side of SCPI: cutting a byte stream into program
// messages, a message into commands, and matching headers against patterns
// written with long and short forms ("SYSTem:ERRor[:NEXT]?").

#include <cstddef>
#include <string>
#include <vector>

namespace scpisim {

// Longest program message accepted; firmware images travel in one message.
constexpr size_t kMaxMessageSize = 80u << 20;

// Splits a raw socket stream at line feeds that stand outside quoted strings
// and definite-length blocks, so blocks may hold any byte.
class ScpiStreamSplitter
{
public:
    void feed(const char* data, size_t size);
    // Takes the next complete message (without its line feed).
    bool next(std::string& message);
    // True once a message outgrew kMaxMessageSize; it was dropped.
    bool takeOverflow();
    size_t buffered() const { return m_buffer.size(); }

private:
    enum State { Normal, SingleQuote, DoubleQuote, BlockDigitCount, BlockLength, BlockData };
    std::string m_buffer;
    size_t m_scan = 0;
    State m_state = Normal;
    int m_lengthDigits = 0;
    std::string m_lengthText;
    size_t m_blockRemaining = 0;
    bool m_overflow = false;
    std::vector<std::string> m_ready;
};

struct ScpiCommand {
    std::string header;             // as sent, without a leading ':'
    bool query = false;
    std::vector<std::string> params; // trimmed; strings keep their quotes
    bool hasBlock = false;
    std::string block;               // data of a definite-length block parameter
    std::string text() const;        // for the record of received commands
};

enum class ParseError { None, Syntax, Block };

// Splits one program message at ';' into commands.
std::vector<ScpiCommand> parseProgramMessage(const std::string& message, ParseError* error);

// Removes the quotes of a string parameter ("abc" or 'abc').
std::string unquote(const std::string& param);

// A header pattern: nodes joined by ':', upper case letters the short form,
// the whole word the long form, [..] marks an optional node, a trailing '#'
// a numeric suffix (default 1), a final '?' a query. "*IDN?" matches itself.
class HeaderPattern
{
public:
    explicit HeaderPattern(const std::string& pattern);
    bool matches(const ScpiCommand& command, std::vector<int>* suffixes = nullptr) const;
    const std::string& text() const { return m_text; }

private:
    struct Node {
        std::string shortForm, longForm;
        bool optional = false;
        bool numeric = false;
    };
    bool matchFrom(const std::vector<std::string>& tokens, size_t t, size_t n, std::vector<int>* suffixes) const;
    std::string m_text;
    std::vector<Node> m_nodes;
    bool m_query = false;
    bool m_common = false;
};

std::string toUpper(std::string s);
std::string trimmed(const std::string& s);
// A boolean setting's text: "ON" or "1", in any case.
bool isOn(const std::string& v);
// A number as replies carry it: nine digits, C locale.
std::string formatNumber(double v);
// A float of a binary block, little-endian.
void appendFloat(std::string& out, float v);

} // namespace scpisim

#endif
