// The property tree of a checked XML document, built in one pass over its
// text: no parser tree of the whole document is held beside the property
// tree while it grows, so a load holds the text and one tree at its peak.
//
// The tree is the one the property tree's own XML reader makes (comment
// nodes kept): an element is a child named like it, its attributes the
// children of a first child "<xmlattr>", its text pieces and CDATA
// sections joined into its value, comments children "<xmlcomment>". The
// declaration, processing instructions and the document type are skipped.
// References are expanded as that reader does (character references
// written as UTF-8).
//
// Run it only on text that checkXmlDocument accepted: it relies on the
// check for nesting depth and well-formedness, and throws XmlTreeError on
// what it cannot read instead of guessing. Header only, like xmlcheck.h.
#ifndef KVN_COMMON_XMLTREE_H
#define KVN_COMMON_XMLTREE_H

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace kvn {

struct XmlTreeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Layout::Kept keeps every text piece as the reader does; Layout::Dropped
// trims the blanks and line ends around the children of an element (a
// writer lays them out anew, so kept as text they would grow the file at
// each load and store). Leaves keep their text as it is either way.
enum class XmlLayout { Kept, Dropped };

namespace xmltree_detail {

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

inline void appendUtf8(std::string& out, unsigned long code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x110000) {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        throw XmlTreeError("a character reference beyond Unicode");
    }
}

template <typename Tree>
class Builder
{
public:
    Builder(const char* text, std::size_t size, XmlLayout layout)
        : m_p(text), m_end(text + size), m_layout(layout)
    {
    }

    void build(Tree& root)
    {
        if (m_end - m_p >= 3 && static_cast<unsigned char>(m_p[0]) == 0xEF
            && static_cast<unsigned char>(m_p[1]) == 0xBB && static_cast<unsigned char>(m_p[2]) == 0xBF)
            m_p += 3;
        std::vector<Open> open;
        for (;;) {
            if (open.empty()) {
                skipBlanks();
                if (m_p == m_end)
                    return;
                if (*m_p != '<')
                    throw XmlTreeError("text outside the root element");
                ++m_p;
                markup(root, open);
                continue;
            }
            Open& current = open.back();
            if (m_p == m_end)
                throw XmlTreeError("an element without its end tag");
            if (*m_p != '<') {
                appendText(current.node->data(), '<');
                continue;
            }
            if (m_p + 1 != m_end && m_p[1] == '/') {
                m_p += 2;
                while (m_p != m_end && !isBlank(*m_p) && *m_p != '>')
                    ++m_p;
                skipBlanks();
                expect('>');
                if (m_layout == XmlLayout::Dropped && current.hasChildren)
                    dropLayout(current.node->data());
                open.pop_back();
                continue;
            }
            ++m_p;
            markup(*current.node, open);
        }
    }

private:
    struct Open {
        Tree* node;
        bool hasChildren;   // other than its attributes
    };

    void skipBlanks()
    {
        while (m_p != m_end && isBlank(*m_p))
            ++m_p;
    }

    void expect(char c)
    {
        if (m_p == m_end || *m_p != c)
            throw XmlTreeError("not the markup the check let in");
        ++m_p;
    }

    bool startsWith(const char* s) const
    {
        const std::size_t n = std::strlen(s);
        return static_cast<std::size_t>(m_end - m_p) >= n && std::memcmp(m_p, s, n) == 0;
    }

    // The text up to the terminator, after it.
    const char* skipPast(const char* terminator)
    {
        const std::size_t n = std::strlen(terminator);
        for (const char* q = m_p; static_cast<std::size_t>(m_end - q) >= n; ++q) {
            if (std::memcmp(q, terminator, n) == 0) {
                const char* start = m_p;
                m_p = q + n;
                return start;
            }
        }
        throw XmlTreeError("markup without its end");
    }

    // After "<": an element, a comment, CDATA, or what is skipped.
    void markup(Tree& parent, std::vector<Open>& open)
    {
        if (m_p == m_end)
            throw XmlTreeError("a cut tag");
        if (*m_p == '?') {
            skipPast("?>");
            return;
        }
        if (*m_p == '!') {
            if (startsWith("!--")) {
                m_p += 3;
                const char* start = skipPast("-->");
                markChild(open);
                append(parent, "<xmlcomment>", 12).data().assign(start, static_cast<std::size_t>(m_p - 3 - start));
            } else if (startsWith("![CDATA[")) {
                m_p += 8;
                const char* start = skipPast("]]>");
                parent.data().append(start, static_cast<std::size_t>(m_p - 3 - start));
            } else if (startsWith("!DOCTYPE")) {
                skipDoctype();
            } else {
                skipPast(">");
            }
            return;
        }
        const char* name = m_p;
        while (m_p != m_end && !isBlank(*m_p) && *m_p != '/' && *m_p != '>')
            ++m_p;
        if (m_p == name)
            throw XmlTreeError("an element without a name");
        markChild(open);
        Tree& element = append(parent, name, static_cast<std::size_t>(m_p - name));
        skipBlanks();
        Tree* attributes = nullptr;
        while (m_p != m_end && *m_p != '/' && *m_p != '>') {
            const char* attribute = m_p;
            while (m_p != m_end && !isBlank(*m_p) && *m_p != '=')
                ++m_p;
            const std::size_t nameSize = static_cast<std::size_t>(m_p - attribute);
            skipBlanks();
            expect('=');
            skipBlanks();
            if (m_p == m_end || (*m_p != '"' && *m_p != '\''))
                throw XmlTreeError("an attribute value without quotes");
            const char quote = *m_p++;
            if (!attributes)
                attributes = &append(element, "<xmlattr>", 9);
            appendText(append(*attributes, attribute, nameSize).data(), quote);
            expect(quote);
            skipBlanks();
        }
        if (m_p != m_end && *m_p == '/') {
            ++m_p;
            expect('>');
            return;
        }
        expect('>');
        open.push_back(Open{&element, false});
    }

    static void markChild(std::vector<Open>& open)
    {
        if (!open.empty())
            open.back().hasChildren = true;
    }

    void skipDoctype()
    {
        while (m_p != m_end && *m_p != '>') {
            if (*m_p++ != '[')
                continue;
            for (int depth = 1; depth > 0; ++m_p) {
                if (m_p == m_end)
                    throw XmlTreeError("a cut document type");
                depth += *m_p == '[' ? 1 : *m_p == ']' ? -1 : 0;
            }
        }
        expect('>');
    }

    // Text up to the stop character, references expanded.
    void appendText(std::string& out, char stop)
    {
        const char* run = m_p;
        while (m_p != m_end && *m_p != stop) {
            if (*m_p != '&') {
                ++m_p;
                continue;
            }
            out.append(run, static_cast<std::size_t>(m_p - run));
            expandReference(out);
            run = m_p;
        }
        out.append(run, static_cast<std::size_t>(m_p - run));
    }

    void expandReference(std::string& out)
    {
        static const struct {
            const char* name;
            char character;
        } named[] = {{"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}, {"&gt;", '>'}, {"&lt;", '<'}};
        for (const auto& entity : named) {
            if (startsWith(entity.name)) {
                out += entity.character;
                m_p += std::strlen(entity.name);
                return;
            }
        }
        if (!startsWith("&#")) {
            out += *m_p++;   // kept as written, as the reader does
            return;
        }
        m_p += 2;
        const bool hex = m_p != m_end && *m_p == 'x';
        if (hex)
            ++m_p;
        unsigned long code = 0;
        for (; m_p != m_end && *m_p != ';'; ++m_p) {
            const char c = *m_p;
            unsigned digit = 0;
            if (c >= '0' && c <= '9')
                digit = static_cast<unsigned>(c - '0');
            else if (hex && c >= 'a' && c <= 'f')
                digit = static_cast<unsigned>(c - 'a' + 10);
            else if (hex && c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else
                throw XmlTreeError("a character reference that is not a number");
            code = code * (hex ? 16 : 10) + digit;
            if (code >= 0x110000)
                throw XmlTreeError("a character reference beyond Unicode");
        }
        expect(';');
        appendUtf8(out, code);
    }

    static void dropLayout(std::string& text)
    {
        std::size_t first = 0;
        while (first != text.size() && isBlank(text[first]))
            ++first;
        std::size_t last = text.size();
        while (last != first && isBlank(text[last - 1]))
            --last;
        text.erase(last);
        text.erase(0, first);
        // The layout of a long list would otherwise keep its bytes.
        if (text.capacity() > 2 * text.size() + 32)
            text.shrink_to_fit();
    }

    // A new node is copied from a kept empty node of its name, not from two
    // temporaries: half the allocations. A document has millions of nodes
    // and a handful of names.
    Tree& append(Tree& parent, const char* name, std::size_t size)
    {
        using Value = typename Tree::value_type;
        for (const Value& empty : m_emptyNodes)
            if (empty.first.size() == size && std::memcmp(empty.first.data(), name, size) == 0)
                return parent.push_back(empty)->second;
        // A document of many names keeps its first ones only: the search stays short.
        if (m_emptyNodes.size() >= 64)
            return parent.push_back(Value(std::string(name, size), Tree()))->second;
        m_emptyNodes.emplace_back(std::string(name, size), Tree());
        return parent.push_back(m_emptyNodes.back())->second;
    }

    const char* m_p;
    const char* const m_end;
    const XmlLayout m_layout;
    std::vector<typename Tree::value_type> m_emptyNodes;
};

} // namespace xmltree_detail

// Appends the document's nodes to tree (an empty tree for the document).
template <typename Tree>
void buildXmlTree(const char* text, std::size_t size, Tree& tree, XmlLayout layout)
{
    xmltree_detail::Builder<Tree>(text, size, layout).build(tree);
}

} // namespace kvn

#endif
