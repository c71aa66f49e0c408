// The XML writer against Boost's property tree writer on trees made from the
// bytes: every tree it writes, it writes as Boost does (with the normalised
// characters as references where asked), and what it writes of a tree with
// a root element passes the well-formedness check; every tree it refuses,
// Boost writes as text the check refuses too (blank text beside the root
// element and names with blanks aside, which Boost's text hides).
#include <kvn_common/xmlcheck.h>
#include <kvn_common/xmlwriter.h>

#include "xmlwriterreference.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using kvn::PropertyTree;

class Bytes
{
public:
    Bytes(const uint8_t* data, size_t size) : m_p(data), m_end(data + size) {}
    bool more() const { return m_p != m_end; }
    uint8_t next() { return m_p != m_end ? *m_p++ : 0; }

    std::string key()
    {
        static const char* const keys[] = {"a", "b", "c.d", "x:y", "<xmlattr>", "<xmlcomment>", "<xmltext>",
                                           "", "1", "a b", "\xe9", "\xc3\xa9", "<xmlother>"};
        return keys[next() % (sizeof keys / sizeof *keys)];
    }

    std::string attributeName()
    {
        static const char* const names[] = {"k", "m", "n", "k", "", "1", "\xe9", "<xmlcomment>"};
        return names[next() % (sizeof names / sizeof *names)];
    }

    std::string value()
    {
        static const char* const values[] = {"", " ", "   ", "x", " x ", "<&>\"'", "\t", "\n", "\r", "\r\n",
                                             "a--b", "a-", "\x01", "\xe9", "\xc3\xa9", "]]>", "&#32;"};
        const uint8_t b = next();
        if (b < 0xC0)
            return values[b % (sizeof values / sizeof *values)];
        std::string raw;
        for (int n = b & 7; n > 0 && more(); --n)
            raw += static_cast<char>(next());
        return raw;
    }

private:
    const uint8_t* m_p;
    const uint8_t* const m_end;
};

PropertyTree& add(PropertyTree& parent, const std::string& key, const std::string& value)
{
    return parent.push_back({key, PropertyTree(value)})->second;
}

PropertyTree treeOf(Bytes& in)
{
    PropertyTree document;
    std::vector<PropertyTree*> open{&document};
    while (in.more()) {
        PropertyTree& top = *open.back();
        switch (in.next() % 7) {
        case 0:
            open.push_back(&add(top, in.key(), std::string()));
            break;
        case 1:
            if (open.size() > 1)
                open.pop_back();
            break;
        case 2:
            top.data() = in.value();
            break;
        case 3: {
            const std::string key = in.key();
            add(top, key, in.value());
            break;
        }
        case 4: {
            // Mostly into the first holder, sometimes a holder of its own.
            auto holder = top.find("<xmlattr>");
            PropertyTree& attributes =
                holder != top.end() && in.next() % 4 ? holder->second : add(top, "<xmlattr>", std::string());
            const std::string name = in.attributeName();
            add(attributes, name, in.value());
            break;
        }
        case 5:
            add(top, "<xmlcomment>", in.value());
            break;
        case 6:
            add(top, "<xmltext>", in.value());
            break;
        }
    }
    return document;
}

bool hasRootElement(const PropertyTree& document)
{
    for (const auto& child : document)
        if (kvn::xmlwriter_detail::childKind(child.first) == kvn::xmlwriter_detail::Child::Element)
            return true;
    return false;
}

// Text beside the root element is refused whatever it is; Boost writes an
// empty or blank one as nothing or as layout, which a reader skips.
bool hasBlankTextBesideRoot(const PropertyTree& document)
{
    const auto blank = [](const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; };
    if (!document.data().empty() && blank(document.data()))
        return true;
    for (const auto& child : document)
        if (child.first == "<xmltext>" && blank(child.second.data()))
            return true;
    return false;
}

// An empty name or one with a blank is refused; Boost's text of it can
// still read, as other names ("<a b =\"1\"/>" is an element "a").
bool hasNameOfBlanks(const PropertyTree& tree)
{
    for (const auto& child : tree)
        if (child.first.empty() || child.first.find(' ') != std::string::npos || hasNameOfBlanks(child.second))
            return true;
    return false;
}

const kvn::DocumentCapacity kSmall{"small file", 4096, {16, 8, 200}, 0, 0};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes in(data, size);
    const uint8_t settings = in.next();
    kvn::XmlWriteOptions options;
    options.indent = settings % 3;
    options.normalised = settings & 4 ? (settings & 128 ? kvn::XmlNormalised::Kept : kvn::XmlNormalised::Referenced)
                                      : kvn::XmlNormalised::Raw;
    options.encoding = settings & 8 ? kvn::XmlEncoding::Utf8 : kvn::XmlEncoding::Latin1;
    options.controls = settings & 16 ? kvn::XmlControls::Read : kvn::XmlControls::Refused;
    options.maxDepth = settings & 32 ? 6 : kvn::kMaxXmlDepth;
    options.capacity = settings & 64 ? &kSmall : nullptr;
    const PropertyTree document = treeOf(in);

    std::string ours;
    std::string cause;
    const bool written = kvn::xmlText(document, options, ours, &cause);
    const std::string reference = xmlreference::boostText(document, options);
    const bool compared = !reference.empty();
    const kvn::XmlNodeBound bound = options.capacity ? options.capacity->nodes
                                                     : kvn::XmlNodeBound{kvn::kMaxXmlNodes, 1, kvn::kMaxXmlNodes};
    const std::size_t maxNodes = options.capacity ? options.capacity->nodes.most : kvn::kMaxXmlNodes;
    const auto wellFormed = [&](const std::string& text) {
        return kvn::checkXmlDocument(text.data(), text.size(), options.maxDepth, maxNodes, kvn::XmlEncoding::Utf8,
                                     options.controls, bound)
            .wellFormed;
    };
    if (written) {
        if (compared && ours != reference)
            __builtin_trap();
        if (hasRootElement(document) && !wellFormed(ours))
            __builtin_trap();
        return 0;
    }
    // What the check cannot see: the whole size, and a CR that a reader
    // turns into a line feed.
    if (cause.rfind("larger than any", 0) == 0 || cause.rfind("a CR in a comment", 0) == 0)
        return 0;
    if (cause == "text beside the root element" && hasBlankTextBesideRoot(document))
        return 0;
    if (cause == "a name that is no XML name" && hasNameOfBlanks(document))
        return 0;
    if (compared && wellFormed(reference))
        __builtin_trap();
    return 0;
}
