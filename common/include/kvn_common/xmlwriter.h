// The XML text of a property tree: the one writer of the libraries' XML
// documents (measurement files, the properties text of a calibration data
// set, the archive members, the S-parameter export, the report).
//
// The layout is the one the files earlier versions stored were written in,
// byte for byte, so that loading and storing a file gives it back as it was:
// - the declaration and a line feed, whatever the indent;
// - an element without text or markup inside is written "<a/>", one with
//   text only on one line, "<a>text</a>", one with elements or comments
//   inside as its start tag, then its value (when it has one), its text
//   pieces ("<xmltext>"), comments and elements each on a line of its own,
//   one indent deeper, then its end tag;
// - attributes come from the element's first "<xmlattr>" child (the others
//   are not written), comments from "<xmlcomment>" children;
// - with an indent of 0 nothing but the declaration ends a line.
// Markup characters in texts and attribute values are written as the five
// predefined entities; a value of nothing but blanks begins with "&#32;".
//
// Nothing is written that a reader could not take back as it stands: the
// tree is refused (and no more text handed on) for a name that is no XML
// name, a character XML or the encoding does not hold, a repeated
// attribute, a comment XML does not allow, text or a second element beside
// the root element, more levels than the options allow, or more than the
// document kind's capacity. Header only, like the reader (xmltree.h).
#ifndef KVN_COMMON_XMLWRITER_H
#define KVN_COMMON_XMLWRITER_H

#include "capacity.h"
#include "propertytree.h"
#include "xmlcheck.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kvn {

// A conforming reader gives back a CR in text as LF, and a TAB, LF or CR in
// an attribute value as a blank. Referenced, they are written as character
// references and read back as they were (a comment, which has none, keeps
// its CR as it is); Kept refuses a CR in a comment too, so that every
// reader gets every character back; Raw keeps the bytes of the documents
// that were written with them as they are.
enum class XmlNormalised { Raw, Referenced, Kept };

struct XmlWriteOptions {
    // Declared in the text, and what its characters are checked against.
    XmlEncoding encoding = XmlEncoding::Latin1;
    // Tabs per level.
    int indent = 1;
    XmlNormalised normalised = XmlNormalised::Referenced;
    // Raw control characters in texts (never NUL): kept where earlier
    // versions wrote them and their readers take them.
    XmlControls controls = XmlControls::Refused;
    // Element levels.
    int maxDepth = kMaxXmlDepth;
    // The bytes and nodes the kind's reader takes; none when null.
    const DocumentCapacity* capacity = nullptr;
};

enum class XmlWriteResult { Written, SinkFailed, NotXml };

// Hands the text to sink in pieces of about a megabyte. NotXml when the
// tree is refused, then *cause (when given) says why.
XmlWriteResult writeXml(const PropertyTree& document, const XmlWriteOptions& options,
                        const std::function<bool(const char* data, std::size_t size)>& sink,
                        std::string* cause = nullptr);

// The whole text; false, and text untouched, when the tree is refused, a
// tree without a root element too: its text is no XML document. (A store
// writes an empty document as the declaration alone, through writeXml.)
bool xmlText(const PropertyTree& document, const XmlWriteOptions& options, std::string& text,
             std::string* cause = nullptr);

namespace xmlwriter_detail {

enum class Child { Element, Attributes, Comment, Text };

inline Child childKind(const std::string& key)
{
    // Keys of elements never begin with '<': one byte tells most of them.
    if (key.empty() || key[0] != '<')
        return Child::Element;
    if (key == "<xmlattr>")
        return Child::Attributes;
    if (key == "<xmlcomment>")
        return Child::Comment;
    if (key == "<xmltext>")
        return Child::Text;
    return Child::Element;
}

// What an element holds, found before its start tag is written.
struct Content {
    const PropertyTree* attributes = nullptr;
    bool markup = false;   // elements or comments: one to a line
    bool pieces = false;   // text pieces beside the value
};

inline Content contentOf(const PropertyTree& node)
{
    Content c;
    for (const auto& child : node) {
        switch (childKind(child.first)) {
        case Child::Attributes:
            if (!c.attributes)
                c.attributes = &child.second;
            break;
        case Child::Text:
            c.pieces = true;
            break;
        case Child::Element:
        case Child::Comment:
            c.markup = true;
            break;
        }
    }
    return c;
}

class Writer
{
public:
    using Sink = std::function<bool(const char* data, std::size_t size)>;

    Writer(const XmlWriteOptions& options, const Sink& sink) : m_options(options), m_sink(sink)
    {
        const bool referenced = options.normalised != XmlNormalised::Raw;
        for (int c = 0; c < 0x20; ++c)
            m_bytes[c].invalid = !(c == '\t' || c == '\n' || c == '\r')
                                 && !(c != 0 && options.controls == XmlControls::Read);
        const auto refer = [this](unsigned char c, const char* reference, bool inContent) {
            m_bytes[c].attribute = reference;
            if (inContent)
                m_bytes[c].content = reference;
        };
        refer('<', "&lt;", true);
        refer('>', "&gt;", true);
        refer('&', "&amp;", true);
        refer('"', "&quot;", true);
        refer('\'', "&apos;", true);
        if (referenced) {
            refer('\r', "&#13;", true);
            refer('\t', "&#9;", false);
            refer('\n', "&#10;", false);
        }
    }

    XmlWriteResult write(const PropertyTree& document, std::string* cause)
    {
        m_piece = "<?xml version=\"1.0\" encoding=\"";
        m_piece += m_options.encoding == XmlEncoding::Utf8 ? "UTF-8" : "ISO-8859-1";
        m_piece += "\"?>\n";
        if (writeDocument(document) && flush(true))
            return XmlWriteResult::Written;
        if (m_refusal.empty())
            return XmlWriteResult::SinkFailed;
        if (cause)
            *cause = m_refusal;
        return XmlWriteResult::NotXml;
    }

private:
    static constexpr std::size_t kPiece = std::size_t(1) << 20;

    // What a byte below 0x80 becomes: its reference in content and in an
    // attribute value (none: the byte itself), or refused.
    struct Byte {
        const char* content = nullptr;
        const char* attribute = nullptr;
        bool invalid = false;
    };

    // An element whose children are being written, one to a line.
    struct Open {
        const std::string* name;   // null for the document
        PropertyTree::const_iterator next;
        PropertyTree::const_iterator end;
        int level;                 // the element's; -1 for the document
    };

    bool refuse(std::string cause)
    {
        m_refusal = std::move(cause);
        return false;
    }

    bool writeDocument(const PropertyTree& document)
    {
        for (const auto& child : document)
            if (childKind(child.first) == Child::Text)
                return refuse("text beside the root element");
        if (!document.data().empty())
            return refuse("text beside the root element");
        std::vector<Open> open;
        open.push_back(Open{nullptr, document.begin(), document.end(), -1});
        bool rootWritten = false;
        while (!open.empty()) {
            Open& top = open.back();
            if (top.next == top.end) {
                if (top.name)
                    endTag(*top.name, top.level);
                open.pop_back();
                if (!flush(false))
                    return false;
                continue;
            }
            const PropertyTree::value_type& child = *top.next++;
            const int level = top.level + 1;
            switch (childKind(child.first)) {
            case Child::Attributes:
                break;
            case Child::Text:
                indentLine(level);
                if (!text(child.second.data(), false))
                    return false;
                lineEnd();
                break;
            case Child::Comment:
                if (!comment(child.second.data(), level))
                    return false;
                break;
            case Child::Element:
                if (level == 0 && rootWritten)
                    return refuse("a second root element");
                rootWritten = true;
                if (!element(child.first, child.second, level, open))
                    return false;
                break;
            }
            if (m_piece.size() >= kPiece && !flush(false))
                return false;
        }
        return checkCapacity(true);
    }

    // The start tag, and the whole element unless its children go one to
    // a line: then it is left open.
    bool element(const std::string& name, const PropertyTree& node, int level, std::vector<Open>& open)
    {
        if (!isXmlName(name, m_options.encoding))
            return refuse("a name that is no XML name");
        if (!count(1))
            return false;
        const Content content = contentOf(node);
        const std::string& value = node.data();
        const bool empty = !content.markup && !content.pieces && value.empty();
        if (level >= m_options.maxDepth)
            return refuse("elements nested deeper than " + std::to_string(m_options.maxDepth) + " levels");
        m_element = &name;
        indentLine(level);
        m_piece += '<';
        m_piece += name;
        if (content.attributes && !attributes(*content.attributes))
            return false;
        if (!content.markup) {
            if (empty) {
                m_piece += "/>";
                lineEnd();
                return true;
            }
            m_piece += '>';
            if (!text(value, false))
                return false;
            for (const auto& child : node)
                if (childKind(child.first) == Child::Text && !text(child.second.data(), false))
                    return false;
            m_piece += "</";
            m_piece += name;
            m_piece += '>';
            lineEnd();
            return true;
        }
        m_piece += '>';
        lineEnd();
        if (!value.empty()) {
            indentLine(level + 1);
            if (!text(value, false))
                return false;
            lineEnd();
        }
        open.push_back(Open{&name, node.begin(), node.end(), level});
        return true;
    }

    void endTag(const std::string& name, int level)
    {
        indentLine(level);
        m_piece += "</";
        m_piece += name;
        m_piece += '>';
        lineEnd();
    }

    bool attributes(const PropertyTree& holder)
    {
        if (holder.empty())
            return true;
        m_names.clear();
        for (const auto& attribute : holder) {
            if (!isXmlName(attribute.first, m_options.encoding))
                return refuse("a name that is no XML name");
            m_names.push_back(&attribute.first);
            m_piece += ' ';
            m_piece += attribute.first;
            m_piece += "=\"";
            if (!text(attribute.second.data(), true))
                return false;
            m_piece += '"';
        }
        if (repeated(m_names))
            return refuse("an attribute given twice");
        return count(1 + m_names.size());
    }

    static bool repeated(std::vector<const std::string*>& names)
    {
        const auto less = [](const std::string* a, const std::string* b) { return *a < *b; };
        const auto same = [](const std::string* a, const std::string* b) { return *a == *b; };
        std::sort(names.begin(), names.end(), less);
        return std::adjacent_find(names.begin(), names.end(), same) != names.end();
    }

    bool comment(const std::string& value, int level)
    {
        if (!holds(value))
            return false;
        // The text "--" would end a comment, a last '-' run into its end.
        if (value.find("--") != std::string::npos || (!value.empty() && value.back() == '-'))
            return refuse("a comment that holds \"--\" or ends with \"-\"");
        if (m_options.normalised == XmlNormalised::Kept && value.find('\r') != std::string::npos)
            return refuse("a CR in a comment, which a reader gives back as a line feed");
        if (!count(1))
            return false;
        indentLine(level);
        m_piece += "<!--";
        m_piece += value;
        m_piece += "-->";
        lineEnd();
        return true;
    }

    // A value with its markup characters (and, referenced, the characters
    // a reader normalises) written as references.
    bool text(const std::string& value, bool attribute)
    {
        if (!value.empty() && value.find_first_not_of(' ') == std::string::npos) {
            // Readers may drop text of blanks only; a reference keeps it.
            m_piece += "&#32;";
            m_piece.append(value.size() - 1, ' ');
            return true;
        }
        const char* const begin = value.data();
        const char* const end = begin + value.size();
        const char* run = begin;
        for (const char* p = begin; p != end;) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c >= 0x80) {
                if (!wideCharacter(p, end))
                    return refuseCharacter();
                continue;
            }
            const Byte& b = m_bytes[c];
            if (b.invalid)
                return refuseCharacter();
            const char* const reference = attribute ? b.attribute : b.content;
            if (reference) {
                m_piece.append(run, static_cast<std::size_t>(p - run));
                m_piece += reference;
                m_referenced = true;
                run = p + 1;
            }
            ++p;
        }
        m_piece.append(run, static_cast<std::size_t>(end - run));
        return true;
    }

    // Whether every character of a text written as it is may stand there.
    bool holds(const std::string& value)
    {
        const char* const end = value.data() + value.size();
        for (const char* p = value.data(); p != end;) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c >= 0x80) {
                if (!wideCharacter(p, end))
                    return refuseCharacter();
                continue;
            }
            if (m_bytes[c].invalid)
                return refuseCharacter();
            ++p;
        }
        return true;
    }

    // A character of a byte from 0x80 up, stepped over when the encoding
    // holds it.
    bool wideCharacter(const char*& p, const char* end) const
    {
        if (m_options.encoding == XmlEncoding::Latin1) {
            ++p;
            return true;
        }
        std::size_t length = 0;
        const auto* const u = reinterpret_cast<const unsigned char*>(p);
        const long c = xmlcheck_detail::decodeUtf8(u, reinterpret_cast<const unsigned char*>(end), length);
        if (c == xmlcheck_detail::kInvalid || !xmlcheck_detail::isXmlChar(c))
            return false;
        p += length;
        return true;
    }

    bool refuseCharacter()
    {
        return refuse("a character that XML or the file's encoding does not hold");
    }

    void indentLine(int level)
    {
        if (m_options.indent > 0 && level > 0)
            m_piece.append(static_cast<std::size_t>(level) * static_cast<std::size_t>(m_options.indent), '\t');
    }

    void lineEnd()
    {
        if (m_options.indent > 0)
            m_piece += '\n';
    }

    bool count(std::size_t nodes)
    {
        m_nodes += nodes;
        const DocumentCapacity* const capacity = m_options.capacity;
        if (capacity && m_nodes > capacity->nodes.most)
            return refuse("more than the " + std::to_string(capacity->nodes.most) + " elements and attributes a "
                          + capacity->kind + " holds");
        return true;
    }

    bool checkCapacity(bool whole)
    {
        const DocumentCapacity* const capacity = m_options.capacity;
        if (!capacity)
            return true;
        const std::size_t bytes = m_written + m_piece.size();
        if (bytes > capacity->maxBytes) {
            // Where, and why a file the load took grows: its references.
            std::string why = "larger than any " + std::string(capacity->kind) + " ("
                              + std::to_string(capacity->maxBytes >> 20) + " MiB)";
            if (m_element)
                why += " at element \"" + *m_element + "\"";
            if (m_referenced)
                why += "; its markup characters, written as references (such as \"&quot;\"), grow it";
            return refuse(why);
        }
        // The reader's node bound grows with the text: judged on the whole.
        if (whole && m_nodes > maxNodesFor(bytes, capacity->nodes))
            return refuse(xmlFaultText(XmlFault::TooManyNodes));
        return true;
    }

    // Hands the pieces written so far on; the last one only when the whole
    // text is known to be good.
    bool flush(bool last)
    {
        if (!last && m_piece.size() < kPiece)
            return true;
        if (!checkCapacity(false))
            return false;
        if (!m_piece.empty() && !m_sink(m_piece.data(), m_piece.size()))
            return false;
        m_written += m_piece.size();
        m_piece.clear();
        return true;
    }

    const XmlWriteOptions& m_options;
    const Sink& m_sink;
    Byte m_bytes[0x80];
    std::string m_piece;
    std::size_t m_written = 0;
    std::size_t m_nodes = 0;
    // The element whose start tag was written last, and whether a
    // character was written as a reference: what a refusal names.
    const std::string* m_element = nullptr;
    bool m_referenced = false;
    std::vector<const std::string*> m_names;
    std::string m_refusal;
};

} // namespace xmlwriter_detail

inline XmlWriteResult writeXml(const PropertyTree& document, const XmlWriteOptions& options,
                               const std::function<bool(const char* data, std::size_t size)>& sink,
                               std::string* cause)
{
    return xmlwriter_detail::Writer(options, sink).write(document, cause);
}

inline bool xmlText(const PropertyTree& document, const XmlWriteOptions& options, std::string& text,
                    std::string* cause)
{
    using xmlwriter_detail::Child;
    if (std::none_of(document.begin(), document.end(), [](const PropertyTree::value_type& c) {
            return xmlwriter_detail::childKind(c.first) == Child::Element;
        })) {
        if (cause)
            *cause = "no root element";
        return false;
    }
    std::string written;
    const auto append = [&written](const char* data, std::size_t size) {
        written.append(data, size);
        return true;
    };
    if (writeXml(document, options, append, cause) != XmlWriteResult::Written)
        return false;
    text.swap(written);
    return true;
}

} // namespace kvn

#endif
