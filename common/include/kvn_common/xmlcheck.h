// One well-formedness and depth check of XML 1.0 documents, run before any
// recursive reader (the property tree's), which takes much that is not XML
// (mismatched end tags, several roots, raw '&' and '<', control characters)
// and recurses once per element level: a small file nested deep enough
// overflows the stack. One pass over the bytes, no recursion, no allocation
// beyond the open elements and the references it reports. Header only, so
// that every library compiles it without linking another.
//
// Every reader and setter that takes outside data, with its bounds and the
// error it gives (depth: XML element levels; nodes: elements, attributes
// and comments; all XML roads run this check before the property tree):
//
// | road                                   | size           | depth | count                  | error                         |
// |----------------------------------------|----------------|-------|------------------------|-------------------------------|
// | Sorrelby CXMLFile::LoadFromFile (and   | 256 MiB, and   | 256   | nodes (below)          | {107, null}, document kept;   |
// |   Ferrolyn's reflection/level files)   |   as stored    |       |                        |   cause in LastRefusal,       |
// |                                        |                |       |                        |   Ferrolyn warnings           |
// | Sorrelby texts to the calculation lib. | -              | -     | ISO-8859-1 only        | {107, path}, set kept         |
// |   and through SorrelbyWrapper          |                |       |                        |                               |
// | Sorrelby StoreToFile                   | 256 MiB        | 256   | nodes (below)          | 107, old file kept            |
// | Sorrelby text setters (and through     | 256 MiB as     | -     | characters XML holds   | 107, document unchanged;      |
// |   SorrelbyWrapper)                     |   written      |       |   in the encoding      |   field and cause in          |
// |                                        |                |       |                        |   LastRefusal                 |
// | SorrelbyWrapper GetDeviceList (UTF-8)  | -              | -     | ISO-8859-1 only        | {107, path}, each name        |
// |                                        |                |       |                        |   without a form empty        |
// | Sorrelby setters that grow a document  | -              | -     | the file's nodes (the  | 107 before anything grows;    |
// |   (lists, device names, slices, points)|                |       |   capacity below)      |   field and count in          |
// |                                        |                |       |                        |   LastRefusal                 |
// | Tavendra ImportSPara (Ferrolyn         | 256 MiB stream | 256   | nodes, 999 devices     | 107, set unchanged; cause via |
// |   import_s_para_buf, Lua)              |                |       |                        |   CTavendra::LastXmlRefusal   |
// | Tavendra V3.0 properties text          | in the 4 MiB   | 255   | nodes; raw control     | not an error: the set loads   |
// |   (LoadTVDFromBuffer*, load_buf*,      |   set buffer   |       |   characters are read  |   without properties, cause   |
// |   Korvane "Load Backup", sensor data)  |                |       |                        |   in LastLoadWarning, Ferrolyn|
// |                                        |                |       |                        |   warnings, Korvane trace     |
// | Tavendra V3.1 properties text (same    | in the 4 MiB   | 255   | as V3.0                | 107, set unchanged (the text  |
// |   roads)                               |   set buffer   |       |                        |   carries the V3.1 records);  |
// |                                        |                |       |                        |   113 when it reads without   |
// |                                        |                |       |                        |   them; cause in LastXml-     |
// |                                        |                |       |                        |   Refusal, Ferrolyn warnings  |
// | Tavendra V3/V4 store of properties     | 4 MiB          | 255   | read back equal        | 213                           |
// | Tavendra text setters and              | -              | 254   | what every store holds | 213 (115 for an empty step or |
// |   SetPropertyValue (Lua                |                | levels| (XML names, no control |   "<...>"), set unchanged;    |
// |   set_property_value, generate_buf4,   |                |       |   characters or NUL)   |                               |
// |   recal_misc_buf)                      |                |       | nodes and text bytes   |   field and cause in Last-    |
// |                                        |                |       |                        |   SetterRefusal, Ferrolyn     |
// |                                        |                |       |                        |   warnings                    |
// | Tavendra sizing setters (SetChannel-   | -              | -     | values <= 1 Mi (4 MiB  | 101 before anything grows     |
// |   Number, Set*CalPointNumber, ...)     |                |       |   of words)            |                               |
// | Tavendra set files / buffers           | 4 MiB (+header)| -     | counts within buffer   | 201-207, set unchanged        |
// | Korvane "Load Backup"                  | 16 MiB         | -     | as the set buffers     | traced error                  |
// | Ferrolyn text files (MDF, S2P)         | 1 GiB          | -     | -                      | 1; S2P numbers run together   |
// |                                        |                |       |                        |   301 (diagnostic)            |
// | Ferrolyn user scripts                  | 64 MiB         | -     | -                      | {1, path}                     |
//
// Nodes: the capacity of each document kind (kvn_common/capacity.h), one
// table that the setters, the stores and the loads read alike.
//
// A property path is bounded so that every store reads back: the V3
// properties text nests the path one level deeper ("properties"), the V4
// archive two ("misc_data").
#ifndef KVN_COMMON_XMLCHECK_H
#define KVN_COMMON_XMLCHECK_H

#include "capacity.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kvn {

// Far beyond any document of the system (measurement files nest eight
// levels), far below what the recursive readers take on a thread's stack.
constexpr int kMaxXmlDepth = 256;
// Far beyond the nodes of any document kind's capacity.
constexpr std::size_t kMaxXmlNodes = std::size_t(8) << 20;

// Measurement files and the documents read beside them: their capacity.
inline constexpr const XmlNodeBound& kXmlDocumentNodes = kMeasurementFileCapacity.nodes;
// The properties text of a calibration data set (V3.0, V3.1).
inline constexpr const XmlNodeBound& kXmlPropertiesNodes = kPropertiesTextCapacity.nodes;
// S-parameter documents (ImportSPara).
inline constexpr const XmlNodeBound& kXmlSParameterNodes = kSParameterDocumentCapacity.nodes;

// Kept for the tests of the document bound.
constexpr std::size_t kXmlNodeAllowance = kXmlDocumentNodes.allowance;

// The node bound of a document of that many bytes.
constexpr std::size_t maxXmlNodesFor(std::size_t bytes, const XmlNodeBound& bound = kXmlDocumentNodes)
{
    return maxNodesFor(bytes, bound);
}

// Whether raw control characters (U+0001-U+001F) may stand in text and
// attribute values. XML forbids them, but sets that earlier versions of
// the library stored hold them as written, and its own reader takes them.
enum class XmlControls { Refused, Read };

// The encodings a document may be in: ISO-8859-1 (with US-ASCII and the
// windows-1252 documents that use no byte 0x80-0x9F) keeps one byte per
// character, UTF-8 is checked to be valid.
enum class XmlEncoding { Latin1, Utf8 };

// Why a document was refused.
enum class XmlFault {
    None,
    Malformed,
    TooDeep,
    TooManyNodes,
    UnsupportedEncoding,
    NotInEncoding,
    DtdEntity,
    NoLatin1Form,
    MarkAgainstDeclaration
};

inline const char* xmlFaultText(XmlFault fault)
{
    switch (fault) {
    case XmlFault::None:
        return "well-formed";
    case XmlFault::Malformed:
        return "not well-formed XML";
    case XmlFault::TooDeep:
        return "elements nested deeper than 256 levels";
    case XmlFault::TooManyNodes:
        return "more elements and attributes than a document of its kind and size holds";
    case XmlFault::UnsupportedEncoding:
        return "an unsupported encoding (UTF-8, ISO-8859-1, US-ASCII and windows-1252 are read)";
    case XmlFault::NotInEncoding:
        return "a character that the declared encoding does not hold";
    case XmlFault::DtdEntity:
        return "a reference to an entity of the document type declaration, which is not read";
    case XmlFault::NoLatin1Form:
        return "a character without an ISO-8859-1 form";
    case XmlFault::MarkAgainstDeclaration:
        return "a UTF-8 byte-order mark before a declaration of another encoding";
    }
    return "not well-formed XML";
}

struct XmlCheck {
    bool wellFormed = false;
    XmlFault fault = XmlFault::Malformed;
    std::size_t faultOffset = 0;
    XmlEncoding encoding = XmlEncoding::Utf8;
    // The tree nodes the document makes (counted up to the bound).
    std::size_t nodes = 0;
    // The level of the deepest element (the root element's is 1).
    std::size_t depth = 0;
    // Character references above 127 in content and attribute values: where
    // they stand (offset and length) and the character they mean. The
    // reader would make UTF-8 of them.
    struct Reference {
        std::size_t offset;
        std::size_t length;
        long value;
    };
    std::vector<Reference> references;
};

namespace xmlcheck_detail {

using Byte = unsigned char;

constexpr long kInvalid = -1;

inline bool isXmlChar(long c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

inline bool isSpace(Byte c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

inline bool isNameStart(long c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF)
        || (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D)
        || (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF)
        || (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

inline bool isNameChar(long c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7
        || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

inline bool isContinuation(Byte c)
{
    return (c & 0xC0) == 0x80;
}

// One UTF-8 sequence at p (p < end, *p >= 0x80): the code point and its
// length, or kInvalid for overlong forms, surrogates and cut sequences.
inline long decodeUtf8(const Byte* p, const Byte* end, std::size_t& length)
{
    const Byte c = *p;
    const std::size_t left = static_cast<std::size_t>(end - p);
    if (c >= 0xC2 && c <= 0xDF) {
        if (left < 2 || !isContinuation(p[1]))
            return kInvalid;
        length = 2;
        return (long(c & 0x1F) << 6) | (p[1] & 0x3F);
    }
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3 || !isContinuation(p[1]) || !isContinuation(p[2]))
            return kInvalid;
        if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F))
            return kInvalid;
        length = 3;
        return (long(c & 0x0F) << 12) | (long(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || !isContinuation(p[1]) || !isContinuation(p[2]) || !isContinuation(p[3]))
            return kInvalid;
        if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] > 0x8F))
            return kInvalid;
        length = 4;
        return (long(c & 0x07) << 18) | (long(p[1] & 0x3F) << 12) | (long(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    }
    return kInvalid;
}

inline bool equalsIgnoringCase(std::string_view a, const char* b)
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

class Checker
{
public:
    Checker(const char* data, std::size_t size, int maxDepth, std::size_t maxNodes, XmlEncoding undeclared,
            XmlControls controls, XmlCheck& result)
        : m_begin(reinterpret_cast<const Byte*>(data)), m_p(m_begin), m_end(m_begin + size),
          m_maxDepth(maxDepth), m_maxNodes(maxNodes), m_result(result), m_encoding(undeclared),
          m_controls(controls == XmlControls::Read)
    {
    }

    bool document()
    {
        static const Byte kBom[] = {0xEF, 0xBB, 0xBF};
        bool bom = false;
        if (m_end - m_p >= 3 && std::equal(kBom, kBom + 3, m_p)) {
            m_p += 3;
            bom = true;
            m_encoding = XmlEncoding::Utf8;
        }
        if (!bom && m_end - m_p >= 2
            && ((m_p[0] == 0xFE && m_p[1] == 0xFF) || (m_p[0] == 0xFF && m_p[1] == 0xFE)
                || (m_p[0] == 0 && m_p[1] == '<') || (m_p[0] == '<' && m_p[1] == 0)))
            return fail(XmlFault::UnsupportedEncoding);   // UTF-16 or UTF-32
        if (startsWith("<?xml") && m_end - m_p > 5 && isSpace(m_p[5])) {
            if (!declaration())
                return false;
            // A mark says UTF-8, whatever the declaration claims.
            if (bom && m_encoding != XmlEncoding::Utf8)
                return fail(XmlFault::MarkAgainstDeclaration);
        }
        m_result.encoding = m_encoding;
        if (!misc())
            return false;
        if (startsWith("<!DOCTYPE")) {
            m_doctype = true;
            if (!doctype() || !misc())
                return false;
        }
        if (m_p == m_end || *m_p != '<')
            return false;
        if (!elements())
            return false;
        return misc() && m_p == m_end;
    }

    XmlFault fault() const { return m_fault; }
    std::size_t faultOffset() const { return m_faultOffset; }
    std::size_t nodes() const { return m_nodes; }

private:
    // The first cause found is the one reported.
    bool fail(XmlFault fault)
    {
        if (m_fault == XmlFault::None) {
            m_fault = fault;
            m_faultOffset = static_cast<std::size_t>(m_p - m_begin);
        }
        return false;
    }

    bool startsWith(const char* s) const
    {
        const std::size_t n = std::strlen(s);
        return static_cast<std::size_t>(m_end - m_p) >= n && std::memcmp(m_p, s, n) == 0;
    }

    // The character at m_p, moved past; kInvalid when it is no character of
    // the encoding or not one XML allows.
    long nextChar()
    {
        const Byte c = *m_p;
        if (c < 0x80) {
            ++m_p;
            return c >= 0x20 || c == 0x9 || c == 0xA || c == 0xD || (m_controls && c != 0) ? c : kInvalid;
        }
        if (m_encoding == XmlEncoding::Latin1) {
            if (m_ascii) {
                fail(XmlFault::NotInEncoding);
                return kInvalid;
            }
            // windows-1252 has other characters there than ISO-8859-1.
            if (m_cp1252 && c < 0xA0) {
                fail(XmlFault::NoLatin1Form);
                return kInvalid;
            }
            ++m_p;
            return c;
        }
        std::size_t length = 0;
        const long v = decodeUtf8(m_p, m_end, length);
        if (v == kInvalid) {
            fail(XmlFault::NotInEncoding);
            return kInvalid;
        }
        if (!isXmlChar(v))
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
        if (version.size() < 3 || version.substr(0, 2) != "1."
            || !std::all_of(version.begin() + 2, version.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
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
        static const char* const kCp1252[] = {"WINDOWS-1252", "CP1252", "X-CP1252"};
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
        } else if (named(kCp1252)) {
            m_encoding = XmlEncoding::Latin1;
            m_cp1252 = true;
        } else {
            // An encoding this reader cannot turn into characters.
            return fail(XmlFault::UnsupportedEncoding);
        }
        return true;
    }

    bool addNodes(std::size_t n)
    {
        m_nodes += n;
        return m_nodes <= m_maxNodes || fail(XmlFault::TooManyNodes);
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
        if (!name(&target) || equalsIgnoringCase(target, "XML"))
            return false;
        if (startsWith("?>")) {
            m_p += 2;
            return true;
        }
        return skipSpace() && charsUntil("?>");
    }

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
        int brackets = 0;
        while (m_p != m_end) {
            const Byte c = *m_p;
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
            if (m_p == m_end || m_p == digits || !isXmlChar(value))
                return false;
            ++m_p;
            if (value >= 0x80)
                m_result.references.push_back({static_cast<std::size_t>(start - m_begin),
                                               static_cast<std::size_t>(m_p - start), value});
            return true;
        }
        std::string_view entity;
        if (!name(&entity) || m_p == m_end || *m_p != ';')
            return false;
        ++m_p;
        if (entity == "lt" || entity == "gt" || entity == "amp" || entity == "apos" || entity == "quot")
            return true;
        m_p = start;
        return fail(m_doctype ? XmlFault::DtdEntity : XmlFault::Malformed);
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
            if (!space || !name(&attribute) || !equalsSign() || !attributeValue())
                return false;
            m_attributes.push_back(attribute);
        }
        if (!addNodes(1 + m_attributes.size() + (m_attributes.empty() ? 0 : 1)))
            return false;
        if (m_attributes.size() > 1) {
            std::sort(m_attributes.begin(), m_attributes.end());
            if (std::adjacent_find(m_attributes.begin(), m_attributes.end()) != m_attributes.end())
                return false;
        }
        // An empty element is a level as well: the writers indent it as
        // one and refuse what lies deeper than the readers take.
        if (m_open.size() >= static_cast<std::size_t>(m_maxDepth))
            return fail(XmlFault::TooDeep);
        m_result.depth = std::max(m_result.depth, m_open.size() + 1);
        if (!empty)
            m_open.push_back(element);
        return true;
    }

    bool endTag()
    {
        m_p += 2;
        std::string_view element;
        if (!name(&element) || element != m_open.back())
            return false;
        skipSpace();
        if (m_p == m_end || *m_p != '>')
            return false;
        ++m_p;
        m_open.pop_back();
        return true;
    }

    bool characterData()
    {
        while (m_p != m_end) {
            const Byte c = *m_p;
            if (c == '<' || c == '&')
                return true;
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
    XmlEncoding m_encoding;
    const bool m_controls;
    bool m_ascii = false;
    bool m_cp1252 = false;
    bool m_doctype = false;
    XmlFault m_fault = XmlFault::None;
    std::size_t m_faultOffset = 0;
    std::vector<std::string_view> m_open;
    std::vector<std::string_view> m_attributes;
};

} // namespace xmlcheck_detail

// Checks the text against the XML 1.0 grammar as a processor that reads no
// external entity: only the five predefined entities may be referenced,
// every character must be one of the document's encoding. Elements may
// nest maxDepth levels, and the elements, attributes (with the node that
// holds them) and comments make at most maxNodes tree nodes, and no more
// than the reader's bound gives a document of its size. A document
// without declaration or mark is in the undeclared encoding (XML says
// UTF-8; a text inside a format may be defined otherwise).
inline XmlCheck checkXmlDocument(const char* data, std::size_t size, int maxDepth = kMaxXmlDepth,
                                 std::size_t maxNodes = kMaxXmlNodes, XmlEncoding undeclared = XmlEncoding::Utf8,
                                 XmlControls controls = XmlControls::Refused,
                                 const XmlNodeBound& bound = kXmlDocumentNodes)
{
    XmlCheck result;
    xmlcheck_detail::Checker checker(data, size, maxDepth, std::min(maxNodes, maxXmlNodesFor(size, bound)),
                                     undeclared, controls, result);
    result.wellFormed = checker.document();
    result.nodes = checker.nodes();
    result.fault = XmlFault::None;
    if (!result.wellFormed) {
        result.references.clear();
        result.fault = checker.fault() == XmlFault::None ? XmlFault::Malformed : checker.fault();
        result.faultOffset = checker.faultOffset();
    }
    return result;
}

// The checked document in ISO-8859-1, the encoding of a calibration data
// set's texts: a UTF-8 document is transcoded (without its mark) and the
// references above 127 become their byte, so the reader hands on the
// set's bytes. NoLatin1Form, and the offset, when a character has none.
inline XmlFault documentAsLatin1(std::string& bytes, const XmlCheck& check, std::size_t* faultOffset = nullptr)
{
    using xmlcheck_detail::Byte;
    const bool utf8 = check.encoding == XmlEncoding::Utf8;
    if (!utf8 && check.references.empty())
        return XmlFault::None;   // already the set's bytes
    std::string out;
    out.reserve(bytes.size());
    const Byte* const begin = reinterpret_cast<const Byte*>(bytes.data());
    const Byte* const end = begin + bytes.size();
    const Byte* p = begin;
    if (utf8 && bytes.size() >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        p += 3;
    auto next = check.references.begin();
    const auto refuse = [&](const Byte* at) {
        if (faultOffset)
            *faultOffset = static_cast<std::size_t>(at - begin);
        return XmlFault::NoLatin1Form;
    };
    while (p != end) {
        const std::size_t offset = static_cast<std::size_t>(p - begin);
        if (next != check.references.end() && next->offset == offset) {
            if (next->value > 0xFF)
                return refuse(p);
            out += static_cast<char>(next->value);
            p += next->length;
            ++next;
            continue;
        }
        if (*p < 0x80 || !utf8) {
            out += static_cast<char>(*p++);
            continue;
        }
        std::size_t length = 0;
        const long c = xmlcheck_detail::decodeUtf8(p, end, length);
        if (c == xmlcheck_detail::kInvalid || c > 0xFF)
            return refuse(p);
        out += static_cast<char>(c);
        p += length;
    }
    bytes.swap(out);
    return XmlFault::None;
}

// The checked document in UTF-8, for a reader that keeps a document's
// characters whatever they are: ISO-8859-1 bytes are transcoded, the
// references are left to the reader, which writes them as UTF-8.
inline void documentAsUtf8(std::string& bytes, const XmlCheck& check)
{
    if (check.encoding == XmlEncoding::Utf8)
        return;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    bytes.swap(out);
}

// A UTF-8 text in ISO-8859-1; false, and the text unchanged, when it has a
// character without such a byte (or is no UTF-8).
inline bool utf8ToLatin1(std::string& text)
{
    using xmlcheck_detail::Byte;
    std::string out;
    out.reserve(text.size());
    const Byte* p = reinterpret_cast<const Byte*>(text.data());
    const Byte* const end = p + text.size();
    while (p != end) {
        if (*p < 0x80) {
            out += static_cast<char>(*p++);
            continue;
        }
        std::size_t length = 0;
        const long c = xmlcheck_detail::decodeUtf8(p, end, length);
        if (c == xmlcheck_detail::kInvalid || c > 0xFF)
            return false;
        out += static_cast<char>(c);
        p += length;
    }
    text.swap(out);
    return true;
}

// Whether a reference of the document stands for a character above 0xFF.
inline bool hasWideReference(const XmlCheck& check)
{
    return std::any_of(check.references.begin(), check.references.end(),
                       [](const XmlCheck::Reference& r) { return r.value > 0xFF; });
}

// Whether the text is an XML name in that encoding (for the writers).
inline bool isXmlName(const std::string& name, XmlEncoding encoding)
{
    if (name.empty())
        return false;
    const xmlcheck_detail::Byte* p = reinterpret_cast<const xmlcheck_detail::Byte*>(name.data());
    const xmlcheck_detail::Byte* const end = p + name.size();
    bool first = true;
    while (p != end) {
        long c = *p;
        std::size_t length = 1;
        if (c >= 0x80 && encoding == XmlEncoding::Utf8)
            c = xmlcheck_detail::decodeUtf8(p, end, length);
        if (c == xmlcheck_detail::kInvalid || !(first ? xmlcheck_detail::isNameStart(c) : xmlcheck_detail::isNameChar(c)))
            return false;
        p += length;
        first = false;
    }
    return true;
}

inline std::size_t firstInvalidCharacter(const std::string& text, XmlEncoding encoding)
{
    const xmlcheck_detail::Byte* const begin = reinterpret_cast<const xmlcheck_detail::Byte*>(text.data());
    const xmlcheck_detail::Byte* const end = begin + text.size();
    for (const xmlcheck_detail::Byte* p = begin; p != end;) {
        const xmlcheck_detail::Byte c = *p;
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
        const long v = xmlcheck_detail::decodeUtf8(p, end, length);
        if (v == xmlcheck_detail::kInvalid || !xmlcheck_detail::isXmlChar(v))
            return static_cast<std::size_t>(p - begin);
        p += length;
    }
    return std::string::npos;
}

} // namespace kvn

#endif
