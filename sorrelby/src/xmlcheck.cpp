/*
 * Decides in one forward pass, without building a tree, whether a buffer is well-formed XML within
 * limits on depth and node count. A Checker moves a single cursor over the declaration, an
 * optional document type and the elements. The declaration comes first because it settles how all
 * later bytes are read. In a Latin-1 document, numeric references to 0x80 through 0xFF are noted
 * by offset, and replaceLatin1References can then put the bytes themselves into the same buffer.
 * isXmlName and firstInvalidCharacter apply the same character rules to single strings.
 */
#include "xmlcheck.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace sorrelby {

namespace {

using Byte = unsigned char;

// Negative, so it can never be a code point, and the name tests below turn it down without a
// special case.
constexpr long kInvalid = -1;

bool isXmlChar(long c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

bool isSpace(Byte c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Tells whether a code point may begin a name. The gaps are deliberate parts of the XML rule: 0xD7
// and 0xF7, the multiplication and division signs, lie between the accepted ranges.
bool isNameStart(long c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF)
        || (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D)
        || (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF)
        || (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(long c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7
        || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool isContinuation(Byte c)
{
    return (c & 0xC0) == 0x80;
}

// One UTF-8 sequence at p (p < end, *p >= 0x80): the code point and its
// length, or kInvalid for overlong forms, surrogates and cut sequences.
long decodeUtf8(const Byte* p, const Byte* end, std::size_t& length)
{
    const Byte c = *p;
    const std::size_t left = static_cast<std::size_t>(end - p);
    // Lead bytes start at 0xC2, since 0xC0 and 0xC1 could begin nothing but overlong forms. For
    // example C3 A9 gives (3 << 6) | 0x29 = 0xE9.
    if (c >= 0xC2 && c <= 0xDF) {
        if (left < 2 || !isContinuation(p[1]))
            return kInvalid;
        length = 2;
        return (long(c & 0x1F) << 6) | (p[1] & 0x3F);
    }
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3 || !isContinuation(p[1]) || !isContinuation(p[2]))
            return kInvalid;
        // After E0 a second byte below A0 would be an overlong form, and after ED one above 9F
        // would be a surrogate, 0xD800 and up.
        if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F))
            return kInvalid;
        length = 3;
        return (long(c & 0x0F) << 12) | (long(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || !isContinuation(p[1]) || !isContinuation(p[2]) || !isContinuation(p[3]))
            return kInvalid;
        // The same for four bytes: F0 with less than 90 is overlong, and F4 with more than 8F lies
        // beyond 0x10FFFF.
        if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] > 0x8F))
            return kInvalid;
        length = 4;
        return (long(c & 0x07) << 18) | (long(p[1] & 0x3F) << 12) | (long(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    }
    return kInvalid;
}

// Folds a but not b, so b has to be given in capitals: "utf-8" matches "UTF-8", while a lower-case
// b would match nothing.
bool equalsIgnoringCase(std::string_view a, const char* b)
{
    const std::size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        char x = a[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (x != b[i])
            return false;
    }
    return true;
}

// Holds the cursor and the state of one check. Names are kept as views into the caller's buffer,
// which must stay alive and unchanged until the check is done. A Checker serves a single document,
// as nothing resets its cursor or counters.
class Checker
{
public:
    Checker(const char* data, std::size_t size, int maxDepth, std::size_t maxNodes, XmlCheck& result)
        : m_begin(reinterpret_cast<const Byte*>(data)), m_p(m_begin), m_end(m_begin + size),
          m_maxDepth(maxDepth), m_maxNodes(maxNodes), m_result(result)
    {
    }

    bool document()
    {
        static const Byte kBom[] = {0xEF, 0xBB, 0xBF};
        bool bom = false;
        if (m_end - m_p >= 3 && std::equal(kBom, kBom + 3, m_p)) {
            m_p += 3;
            bom = true;
        }
        // The space test keeps a processing instruction such as <?xml-stylesheet from being taken
        // for the declaration. A declaration that does not stand at the very start reaches misc
        // instead and is refused there by its target name.
        if (startsWith("<?xml") && m_end - m_p > 5 && isSpace(m_p[5])) {
            if (!declaration())
                return false;
            // A mark says UTF-8, whatever the declaration claims.
            if (bom && m_encoding != XmlEncoding::Utf8)
                return false;
        }
        // Stored before the body is read, so a document that fails further on still reports the
        // encoding it declared.
        m_result.encoding = m_encoding;
        if (!misc())
            return false;
        if (startsWith("<!DOCTYPE")) {
            if (!doctype() || !misc())
                return false;
        }
        if (m_p == m_end || *m_p != '<')
            return false;
        if (!elements())
            return false;
        // After the root element only comments, processing instructions and space may follow; the
        // end test refuses anything else, such as a second root.
        return misc() && m_p == m_end;
    }

private:
    bool startsWith(const char* s) const
    {
        const std::size_t n = std::strlen(s);
        return static_cast<std::size_t>(m_end - m_p) >= n && std::memcmp(m_p, s, n) == 0;
    }

    // The character at m_p, moved past; kInvalid when it is no character of
    // the encoding or not one XML allows.
    long nextChar()
    {
        // Reads without an end test, so callers must make sure that m_p is not m_end.
        const Byte c = *m_p;
        if (c < 0x80) {
            ++m_p;
            return c >= 0x20 || c == 0x9 || c == 0xA || c == 0xD ? c : kInvalid;
        }
        // One byte is one character here, and its value is its code point. With m_ascii set, bytes
        // from 0x80 up are refused.
        if (m_encoding == XmlEncoding::Latin1) {
            if (m_ascii)
                return kInvalid;
            ++m_p;
            return c;
        }
        std::size_t length = 0;
        const long v = decodeUtf8(m_p, m_end, length);
        if (v == kInvalid || !isXmlChar(v))
            return kInvalid;
        m_p += length;
        return v;
    }

    bool skipSpace()
    {
        const Byte* start = m_p;
        while (m_p != m_end && isSpace(*m_p))
            ++m_p;
        return m_p != start;
    }

    // Reads the longest name at the cursor and stops at the first character that cannot belong to
    // it. At least one character is needed. The view covers the raw bytes, so names are compared
    // byte by byte later on.
    bool name(std::string_view* out = nullptr)
    {
        const Byte* start = m_p;
        if (m_p == m_end)
            return false;
        long c = nextChar();
        if (!isNameStart(c))
            return false;
        while (m_p != m_end) {
            const Byte b = *m_p;
            if (b < 0x80) {
                // Most names are plain ASCII: no decoding.
                if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_'
                    || b == ':' || b == '-' || b == '.') {
                    ++m_p;
                    continue;
                }
                break;
            }
            const Byte* before = m_p;
            c = nextChar();
            if (!isNameChar(c)) {
                // nextChar may have moved past a valid character that is no name character; the
                // caller must still find it.
                m_p = before;
                break;
            }
        }
        if (out)
            *out = std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(m_p - start));
        return true;
    }

    // Characters up to the terminator, which is passed; false at the end of
    // the text or at a character XML does not allow.
    bool charsUntil(const char* terminator)
    {
        const Byte first = static_cast<Byte>(terminator[0]);
        const std::size_t n = std::strlen(terminator);
        while (m_p != m_end) {
            const Byte c = *m_p;
            // Tested before the plain ASCII shortcut, which would otherwise run over the
            // terminator. All three terminators in use begin with an ASCII character.
            if (c == first && startsWith(terminator)) {
                m_p += n;
                return true;
            }
            if (c >= 0x20 && c < 0x80) {
                ++m_p;
                continue;
            }
            if (nextChar() == kInvalid)
                return false;
        }
        return false;
    }

    // The view leaves out the quotes. It is set after the closing quote has been found, so on
    // failure the caller's value stays as it was.
    bool quoted(std::string_view* out)
    {
        if (m_p == m_end || (*m_p != '"' && *m_p != '\''))
            return false;
        const Byte quote = *m_p++;
        const Byte* start = m_p;
        while (m_p != m_end && *m_p != quote) {
            if (nextChar() == kInvalid)
                return false;
        }
        if (m_p == m_end)
            return false;
        *out = std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(m_p - start));
        ++m_p;
        return true;
    }

    bool equalsSign()
    {
        skipSpace();
        if (m_p == m_end || *m_p != '=')
            return false;
        ++m_p;
        skipSpace();
        return true;
    }

    // Reads one key and value of the declaration, with the space before it. On false the cursor is
    // back where it began, so an optional key can be tried and the next one read from the same
    // place.
    bool pseudoAttribute(const char* key, std::string_view& value)
    {
        const Byte* save = m_p;
        if (!skipSpace() || !startsWith(key)) {
            m_p = save;
            return false;
        }
        m_p += std::strlen(key);
        if (!equalsSign() || !quoted(&value)) {
            m_p = save;
            return false;
        }
        return true;
    }

    bool declaration()
    {
        // Read in ASCII: the declaration decides the encoding of the rest.
        m_encoding = XmlEncoding::Latin1;
        m_ascii = true;
        m_p += 5;
        std::string_view version;
        if (!pseudoAttribute("version", version))
            return false;
        // Accepts "1." followed by at least one digit: "1.0" and "1.1" pass, "1." and "2.0" do
        // not.
        if (version.size() < 3 || version.substr(0, 2) != "1."
            || !std::all_of(version.begin() + 2, version.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        // The default holds when no encoding is given. A malformed one also returns false, but
        // then the cursor stands before it and the test for "?>" fails.
        std::string_view encoding = "UTF-8";
        if (pseudoAttribute("encoding", encoding)) {
            if (encoding.empty() || !std::all_of(encoding.begin(), encoding.end(), [](char c) {
                    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
                        || c == '_' || c == '-';
                }))
                return false;
        }
        std::string_view standalone;
        if (pseudoAttribute("standalone", standalone) && standalone != "yes" && standalone != "no")
            return false;
        skipSpace();
        if (!startsWith("?>"))
            return false;
        m_p += 2;

        static const char* const kUtf8[] = {"UTF-8", "UTF8"};
        static const char* const kLatin1[] = {"ISO-8859-1", "ISO8859-1", "ISO_8859-1", "ISO_8859-1:1987", "LATIN1",
                                              "LATIN-1", "L1", "CP819", "IBM819", "ISO-IR-100", "CSISOLATIN1"};
        static const char* const kAscii[] = {"US-ASCII", "ASCII", "ANSI_X3.4-1968", "ISO646-US", "US"};
        const auto named = [&](const auto& names) {
            return std::any_of(std::begin(names), std::end(names),
                               [&](const char* n) { return equalsIgnoringCase(encoding, n); });
        };
        m_ascii = false;
        if (named(kUtf8)) {
            m_encoding = XmlEncoding::Utf8;
        } else if (named(kLatin1)) {
            m_encoding = XmlEncoding::Latin1;
        } else if (named(kAscii)) {
            m_encoding = XmlEncoding::Latin1;
            m_ascii = true;
        } else {
            // An encoding this reader cannot turn into characters.
            return false;
        }
        return true;
    }

    // Adds to the running total and fails once it passes the limit; exactly m_maxNodes nodes are
    // still allowed. Comments, elements and attributes are charged, while text, CDATA and
    // processing instructions are not.
    bool addNodes(std::size_t n)
    {
        m_nodes += n;
        return m_nodes <= m_maxNodes;
    }

    bool comment()
    {
        if (!addNodes(1))
            return false;
        m_p += 4;
        // "--" may only stand right before the closing '>'.
        return charsUntil("--") && m_p != m_end && *m_p++ == '>';
    }

    bool processingInstruction()
    {
        m_p += 2;
        std::string_view target;
        // The target "xml" in any case is reserved for the declaration, which document has already
        // consumed if there was one.
        if (!name(&target) || equalsIgnoringCase(target, "XML"))
            return false;
        if (startsWith("?>")) {
            m_p += 2;
            return true;
        }
        return skipSpace() && charsUntil("?>");
    }

    // Consumes space, comments and processing instructions in any number and order. Meeting
    // something else is success, and the caller judges what stands at the cursor.
    bool misc()
    {
        for (;;) {
            skipSpace();
            if (startsWith("<!--")) {
                if (!comment())
                    return false;
            } else if (startsWith("<?")) {
                if (!processingInstruction())
                    return false;
            } else {
                return true;
            }
        }
    }

    // The document type declaration is read over: its quoted literals,
    // comments and processing instructions, and the brackets of the
    // internal subset. Entities it declares are not expanded, so a
    // reference to one is refused later.
    bool doctype()
    {
        m_p += 9;
        if (!skipSpace() || !name())
            return false;
        // Counts open square brackets so that a '>' inside the internal subset does not end the
        // declaration. In <!DOCTYPE a [<!ELEMENT a (b)>]> the first '>' comes at depth 1 and is
        // passed; the last comes at 0 and ends it.
        int brackets = 0;
        while (m_p != m_end) {
            const Byte c = *m_p;
            // Literals, comments and instructions are taken whole, so brackets and '>' inside them
            // do not count.
            if (c == '"' || c == '\'') {
                std::string_view ignored;
                if (!quoted(&ignored))
                    return false;
            } else if (startsWith("<!--")) {
                if (!comment())
                    return false;
            } else if (startsWith("<?")) {
                if (!processingInstruction())
                    return false;
            } else if (c == '[') {
                ++brackets;
                ++m_p;
            } else if (c == ']') {
                if (--brackets < 0)
                    return false;
                ++m_p;
            } else if (c == '>' && brackets == 0) {
                ++m_p;
                return true;
            } else if (nextChar() == kInvalid) {
                return false;
            }
        }
        return false;
    }

    // Checks the reference at the cursor, which must be '&', and moves past its ';'. start keeps
    // the position of the '&' for the noted offset.
    bool reference()
    {
        const Byte* start = m_p;
        ++m_p;
        if (m_p != m_end && *m_p == '#') {
            ++m_p;
            const bool hex = m_p != m_end && *m_p == 'x';
            if (hex)
                ++m_p;
            long value = 0;
            const Byte* digits = m_p;
            while (m_p != m_end && *m_p != ';') {
                const Byte c = *m_p;
                int d;
                if (c >= '0' && c <= '9')
                    d = c - '0';
                else if (hex && c >= 'a' && c <= 'f')
                    d = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F')
                    d = c - 'A' + 10;
                else
                    return false;
                // Beyond the last character, more digits change nothing.
                value = std::min(value * (hex ? 16 : 10) + d, 0x110000L);
                ++m_p;
            }
            // Refuses a missing ';', a reference without digits such as &#; and a number that is
            // not an XML character, such as &#0;.
            if (m_p == m_end || m_p == digits || !isXmlChar(value))
                return false;
            ++m_p;
            if (m_encoding == XmlEncoding::Latin1 && value >= 0x80) {
                // The tree holds the document's bytes; a character the
                // encoding has no byte for cannot be held.
                if (value > 0xFF)
                    return false;
                // The length takes in both '&' and ';': &#233; is noted with 6 bytes and the value
                // 0xE9. Entries come in rising offset order, as the cursor moves forward, and
                // replaceLatin1References depends on that.
                m_result.latin1References.push_back({static_cast<std::size_t>(start - m_begin),
                                                     static_cast<std::size_t>(m_p - start), static_cast<Byte>(value)});
            }
            return true;
        }
        std::string_view entity;
        if (!name(&entity) || m_p == m_end || *m_p != ';')
            return false;
        ++m_p;
        // These five names need no declaration in XML.
        return entity == "lt" || entity == "gt" || entity == "amp" || entity == "apos" || entity == "quot";
    }

    bool attributeValue()
    {
        if (m_p == m_end || (*m_p != '"' && *m_p != '\''))
            return false;
        const Byte quote = *m_p++;
        while (m_p != m_end) {
            const Byte c = *m_p;
            if (c == quote) {
                ++m_p;
                return true;
            }
            if (c == '<')
                return false;
            // '&' must be tested before the plain ASCII branch, which would take it as an ordinary
            // character.
            if (c == '&') {
                if (!reference())
                    return false;
            } else if (c >= 0x20 && c < 0x80) {
                ++m_p;
            } else if (nextChar() == kInvalid) {
                return false;
            }
        }
        return false;
    }

    // A start tag at m_p; empty tells an empty-element tag.
    bool startTag(bool& empty)
    {
        ++m_p;
        std::string_view element;
        if (!name(&element))
            return false;
        // Cleared, not rebuilt, so the list keeps its memory from one tag to the next.
        m_attributes.clear();
        for (;;) {
            const bool space = skipSpace();
            if (m_p == m_end)
                return false;
            if (*m_p == '>') {
                ++m_p;
                empty = false;
                break;
            }
            if (*m_p == '/') {
                if (m_end - m_p < 2 || m_p[1] != '>')
                    return false;
                m_p += 2;
                empty = true;
                break;
            }
            std::string_view attribute;
            // Space is demanded before each attribute, so a="1"b="2" is refused, while space
            // before the closing '>' stays optional.
            if (!space || !name(&attribute) || !equalsSign() || !attributeValue())
                return false;
            m_attributes.push_back(attribute);
        }
        // Charges one node for the element, one per attribute and one for the holder of the
        // attributes if there are some: two attributes make 1 + 2 + 1 = 4.
        if (!addNodes(1 + m_attributes.size() + (m_attributes.empty() ? 0 : 1)))
            return false;
        if (m_attributes.size() > 1) {
            // Sorting brings equal names together, so a single pass over neighbours finds a
            // duplicate without comparing all pairs. The order is not needed afterwards.
            std::sort(m_attributes.begin(), m_attributes.end());
            if (std::adjacent_find(m_attributes.begin(), m_attributes.end()) != m_attributes.end())
                return false;
        }
        // An empty-element tag is not put on the stack. With a depth limit of 3, three elements
        // may be open at once, and the innermost may still hold empty ones.
        if (!empty) {
            if (m_open.size() >= static_cast<std::size_t>(m_maxDepth))
                return false;
            m_open.push_back(element);
        }
        return true;
    }

    bool endTag()
    {
        m_p += 2;
        std::string_view element;
        // back() needs an open element; elements calls this method while the stack is not empty.
        if (!name(&element) || element != m_open.back())
            return false;
        skipSpace();
        if (m_p == m_end || *m_p != '>')
            return false;
        ++m_p;
        m_open.pop_back();
        return true;
    }

    // Passes text up to the next markup or reference. Reaching the end of the buffer counts as
    // success here, and elements then fails because an element is still open.
    bool characterData()
    {
        while (m_p != m_end) {
            const Byte c = *m_p;
            if (c == '<' || c == '&')
                return true;
            // XML forbids "]]>" in plain text. ']' is printable ASCII, so this test has to precede
            // the shortcut.
            if (c == ']' && m_end - m_p >= 3 && m_p[1] == ']' && m_p[2] == '>')
                return false;
            if (c >= 0x20 && c < 0x80) {
                ++m_p;
                continue;
            }
            if (nextChar() == kInvalid)
                return false;
        }
        return true;
    }

    // The root element and everything in it, without recursion.
    bool elements()
    {
        bool empty = false;
        if (!startTag(empty))
            return false;
        while (!m_open.empty()) {
            if (m_p == m_end)
                return false;
            if (*m_p == '&') {
                if (!reference())
                    return false;
            } else if (*m_p != '<') {
                if (!characterData())
                    return false;
            } else if (startsWith("</")) {
                if (!endTag())
                    return false;
            } else if (startsWith("<!--")) {
                if (!comment())
                    return false;
            } else if (startsWith("<![CDATA[")) {
                m_p += 9;
                if (!charsUntil("]]>"))
                    return false;
            } else if (startsWith("<?")) {
                if (!processingInstruction())
                    return false;
            } else if (!startTag(empty)) {
                return false;
            }
        }
        return true;
    }

    const Byte* const m_begin;
    const Byte* m_p;
    const Byte* const m_end;
    const int m_maxDepth;
    const std::size_t m_maxNodes;
    std::size_t m_nodes = 0;
    XmlCheck& m_result;
    XmlEncoding m_encoding = XmlEncoding::Utf8;
    bool m_ascii = false;
    // The names of the open elements, outermost first; its size is the current depth.
    std::vector<std::string_view> m_open;
    std::vector<std::string_view> m_attributes;
};

} // namespace

XmlCheck checkXmlDocument(const char* data, std::size_t size, int maxDepth, std::size_t maxNodes)
{
    XmlCheck result;
    Checker checker(data, size, maxDepth, maxNodes, result);
    result.wellFormed = checker.document();
    // References noted before the failure are dropped, so a caller cannot replace bytes in a
    // refused document.
    if (!result.wellFormed)
        result.latin1References.clear();
    return result;
}

// Needs the very bytes that were checked, as the offsets are absolute, and references in rising
// order that do not overlap. An empty list leaves the string alone.
void replaceLatin1References(std::string& bytes, const std::vector<XmlCheck::Reference>& references)
{
    if (references.empty())
        return;
    // In place, front to back: each reference is longer than its byte.
    const std::size_t size = bytes.size();
    // to is the end of the finished text and from the next byte not yet dealt with. For
    // a&#233;b&#xE9; the references lie at 1 and 8, 6 bytes each: the first byte goes to 1, b
    // moves from 7 to 2, the second byte goes to 3, and 14 bytes shrink to 4.
    std::size_t to = references.front().offset;
    std::size_t from = to;
    for (const XmlCheck::Reference& r : references) {
        // Source and target may overlap, which memmove allows and memcpy does not.
        std::memmove(&bytes[to], &bytes[from], r.offset - from);
        to += r.offset - from;
        bytes[to++] = static_cast<char>(r.byte);
        from = r.offset + r.length;
    }
    std::memmove(&bytes[to], &bytes[from], size - from);
    bytes.resize(to + size - from);
}

// Checks that the whole string is one XML name in the given encoding. The first character has
// stricter rules: "a1" passes, "1a" and the empty string do not.
bool isXmlName(const std::string& name, XmlEncoding encoding)
{
    if (name.empty())
        return false;
    const Byte* p = reinterpret_cast<const Byte*>(name.data());
    const Byte* const end = p + name.size();
    bool first = true;
    while (p != end) {
        long c = *p;
        // Stays 1 for ASCII and Latin-1; decodeUtf8 sets it for longer sequences.
        std::size_t length = 1;
        if (c >= 0x80 && encoding == XmlEncoding::Utf8)
            c = decodeUtf8(p, end, length);
        if (c == kInvalid || !(first ? isNameStart(c) : isNameChar(c)))
            return false;
        p += length;
        first = false;
    }
    return true;
}

// Returns a byte offset, not a count of characters, or npos if all of the text is allowed. In
// UTF-8, an e with acute accent followed by a 0x01 byte gives 2, as the accented letter takes two
// bytes.
std::size_t firstInvalidCharacter(const std::string& text, XmlEncoding encoding)
{
    const Byte* const begin = reinterpret_cast<const Byte*>(text.data());
    const Byte* const end = begin + text.size();
    for (const Byte* p = begin; p != end;) {
        const Byte c = *p;
        if (c >= 0x20 && c < 0x80) {
            ++p;
            continue;
        }
        if (c < 0x20) {
            if (c != 0x9 && c != 0xA && c != 0xD)
                return static_cast<std::size_t>(p - begin);
            ++p;
            continue;
        }
        if (encoding == XmlEncoding::Latin1) {
            ++p;
            continue;
        }
        std::size_t length = 0;
        const long v = decodeUtf8(p, end, length);
        if (v == kInvalid || !isXmlChar(v))
            return static_cast<std::size_t>(p - begin);
        p += length;
    }
    return std::string::npos;
}

} // namespace sorrelby
