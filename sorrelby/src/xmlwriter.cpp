/*
 * Turns a document tree into XML text by a recursive walk that appends to one shared buffer, which
 * goes to the caller's sink when an element begins and a mebibyte or more is waiting. The walk
 * checks as it writes: names, values, comments and running totals are tested before their text is
 * appended, and the first refusal is kept as the cause and ends the walk. The sink may already
 * hold earlier pieces by then, so its owner must be ready to discard them. The last piece is
 * handed over only after the totals have been checked once more.
 */
#include "xmlwriter.h"

#include "xmlio.h"

#include <boost/property_tree/detail/xml_parser_utils.hpp>

#include <algorithm>
#include <vector>

namespace sorrelby {

namespace {

using ptree = kvn::PropertyTree;
namespace xp = boost::property_tree::xml_parser;

void appendIndent(std::string& out, int indent)
{
    // The cast needs an indent that is not negative. Callers pass an element's level or indent +
    // 1, so the document's own -1 arrives here as 0.
    out.append(static_cast<std::size_t>(indent), '\t');
}

// The writer's character entities; a text of blanks only keeps its first
// blank as a character reference. A carriage return, and in an attribute a
// tab or line feed, is written as a reference: a reader would otherwise
// turn it into a line feed or a blank.
void appendEncoded(std::string& out, const std::string& text, bool attribute = false)
{
    if (text.empty())
        return;
    // Three blanks become the reference and two plain blanks, seven bytes in all.
    if (text.find_first_not_of(' ') == std::string::npos) {
        out += "&#32;";
        out.append(text.size() - 1, ' ');
        return;
    }
    // Start of the run not yet copied. Runs go over whole: for "a<bc" the hit at 1 copies "a" and
    // the entity and sets plain to 2, and the last append brings "bc".
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* entity;
        switch (text[i]) {
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '&': entity = "&amp;"; break;
        case '"': entity = "&quot;"; break;
        case '\'': entity = "&apos;"; break;
        case '\r': entity = "&#13;"; break;
        case '\n':
            // This continue belongs to the for loop, so the character stays in the plain run.
            if (!attribute)
                continue;
            entity = "&#10;";
            break;
        case '\t':
            if (!attribute)
                continue;
            entity = "&#9;";
            break;
        default: continue;
        }
        out.append(text, plain, i - plain);
        out += entity;
        plain = i + 1;
    }
    // When the text ends with a replaced character, plain equals its size, which append accepts as
    // an empty run.
    out.append(text, plain, std::string::npos);
}

void appendText(std::string& out, const std::string& text, int indent, bool separateLine)
{
    if (separateLine)
        appendIndent(out, indent);
    appendEncoded(out, text);
    if (separateLine)
        out += '\n';
}

// The text so far, handed on whenever a piece is complete.
struct Output {
    std::string text;
    const std::function<bool(const char*, std::size_t)>* sink = nullptr;
    XmlEncoding encoding = XmlEncoding::Latin1;
    // Set once the sink returns false; after that no further piece is offered to it.
    bool failed = false;
    bool notXml = false;
    // What the loader counts: a document beyond its bounds is not stored.
    std::size_t written = 0;
    std::size_t nodes = 0;

    // Why the document is not written: the first cause found.
    const char* cause = nullptr;

    // Returns false so that a check can return it directly. Later refusals leave the first cause
    // in place.
    bool refuse(const char* why)
    {
        if (!notXml)
            cause = why;
        notXml = true;
        return false;
    }

    // Adds the nodes first and then tests the totals, so a call with 0 nodes tests only the bytes
    // and the depth. An earlier refusal makes it false as well.
    bool withinLoaderBounds(std::size_t moreNodes, int depth)
    {
        nodes += moreNodes;
        if (nodes > kvn::kMeasurementFileCapacity.nodes.most)
            return refuse("more than the 8388608 elements and attributes a data file holds");
        if (depth >= kvn::kMaxXmlDepth)
            return refuse(kvn::xmlFaultText(kvn::XmlFault::TooDeep));
        if (written + text.size() > kvn::kMeasurementFileCapacity.maxBytes)
            return refuse("larger than any data file (256 MiB)");
        return !notXml;
    }

    // Marks the document unwritable unless the text is characters of the
    // encoding that XML allows.
    bool storable(const std::string& text)
    {
        if (firstInvalidCharacter(text, encoding) != std::string::npos)
            return refuse("a character that XML or the file's encoding does not hold");
        return !notXml;
    }
    bool storableName(const std::string& name)
    {
        if (!isXmlName(name, encoding))
            return refuse("a name that is no XML name");
        return !notXml;
    }

    // Tested only where an element begins, so a piece can exceed kPiece by what was appended since
    // the last test. The size must go into written before the clear, or the byte total would lose
    // it.
    void flushIfFull()
    {
        if (sink && text.size() >= kPiece) {
            written += text.size();
            failed = failed || !(*sink)(text.data(), text.size());
            text.clear();
        }
    }
    static constexpr std::size_t kPiece = std::size_t(1) << 20;
};

// Sorts pointers, so no name is copied and the attributes keep their order in the tree; equal
// names then stand side by side.
bool uniqueNames(const ptree& attributes)
{
    std::vector<const std::string*> names;
    for (const auto& attr : attributes)
        names.push_back(&attr.first);
    if (names.size() < 2)
        return true;
    std::sort(names.begin(), names.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    return std::adjacent_find(names.begin(), names.end(),
                              [](const std::string* a, const std::string* b) { return *a == *b; })
        == names.end();
}

// The indent is also the depth: -1 is the document itself, which has no tags, and 0 its root
// element. Success and failure travel through output, not through a return value.
void appendElement(Output& output, const std::string& key, const ptree& pt, int indent)
{
    if (output.failed || output.notXml)
        return;
    if (indent >= 0 && !output.storableName(key))
        return;
    // Counted as the loader counts: a holder only when it holds attributes.
    const auto attributes = pt.find(xp::xmlattr<std::string>());
    // An element with two attributes counts 1 + 1 + 2 = 4 nodes, one without attributes counts 1.
    const std::size_t attributeCount = attributes == pt.not_found() ? 0 : attributes->second.size();
    // The document's root is no element of the text.
    const std::size_t element = indent >= 0 ? 1 : 0;
    if (!output.withinLoaderBounds(element + (attributeCount ? 1 + attributeCount : 0), indent))
        return;
    output.flushIfFull();
    std::string& out = output.text;
    const std::string& attrKey = xp::xmlattr<std::string>();
    const std::string& textKey = xp::xmltext<std::string>();
    const std::string& commentKey = xp::xmlcomment<std::string>();

    bool hasElements = false;
    // Stays true only when the node has no text and no child but attribute holders, which selects
    // the short "/>" form. A comment counts as an element here, since it too takes a line of its
    // own; the first such child settles both flags.
    bool hasAttrsOnly = pt.data().empty();
    for (const auto& child : pt) {
        if (child.first != attrKey) {
            hasAttrsOnly = false;
            if (child.first != textKey) {
                hasElements = true;
                break;
            }
        }
    }

    if (pt.data().empty() && pt.empty()) {
        if (indent >= 0) {
            appendIndent(out, indent);
            out += '<';
            out += key;
            out += "/>\n";
        }
        return;
    }

    if (indent >= 0) {
        appendIndent(out, indent);
        out += '<';
        out += key;
        // The attributes of the first "<xmlattr>" child found by key, as the
        // writer looks them up.
        const auto attrs = pt.find(attrKey);
        if (attrs != pt.not_found()) {
            if (!uniqueNames(attrs->second)) {
                output.refuse("an attribute given twice");
                return;
            }
            for (const auto& attr : attrs->second) {
                if (!output.storableName(attr.first) || !output.storable(attr.second.data()))
                    return;
                out += ' ';
                out += attr.first;
                out += "=\"";
                appendEncoded(out, attr.second.data(), true);
                out += '"';
            }
        }
        if (hasAttrsOnly) {
            out += "/>\n";
        } else {
            out += '>';
            if (hasElements)
                out += '\n';
        }
    }

    // refuse returns false, so its negation makes the document level leave at once with the cause
    // set.
    if (!pt.data().empty()) {
        // Text beside the root element is no XML.
        if (indent < 0 ? !output.refuse("text beside the root element") : !output.storable(pt.data()))
            return;
        appendText(out, pt.data(), indent + 1, hasElements);
    }

    int rootElements = 0;

    for (const auto& child : pt) {
        // The start tag has dealt with the attributes.
        if (child.first == attrKey)
            continue;
        if (child.first == commentKey) {
            const std::string& c = child.second.data();
            if (!output.storable(c))
                return;
            // A final "-" would join the closing mark to "--->", which the grammar forbids.
            if (c.find("--") != std::string::npos || (!c.empty() && c.back() == '-')) {
                output.refuse("a comment that holds \"--\" or ends with \"-\"");
                return;
            }
            if (!output.withinLoaderBounds(1, indent))
                return;
            appendIndent(out, indent + 1);
            out += "<!--";
            out += child.second.data();
            out += "-->\n";
        } else if (child.first == textKey) {
            if (indent < 0 ? !output.refuse("text beside the root element")
                           : !output.storable(child.second.data()))
                return;
            appendText(out, child.second.data(), indent + 1, hasElements);
        } else {
            if (indent < 0 && ++rootElements > 1) {
                output.refuse("a second root element");
                return;
            }
            // The depth test at the start of each call bounds this recursion as well as the text.
            appendElement(output, child.first, child.second, indent + 1);
            if (output.notXml || output.failed)
                return;
        }
    }

    // Without child elements the end tag follows the text directly, so that no layout becomes part
    // of the value.
    if (indent >= 0 && !hasAttrsOnly) {
        if (hasElements)
            appendIndent(out, indent);
        out += "</";
        out += key;
        out += ">\n";
    }
}

} // namespace

WriteResult writeXmlDocument(const ptree& document, XmlEncoding encoding,
                             const std::function<bool(const char*, std::size_t)>& sink, const char** cause)
{
    Output output;
    output.sink = &sink;
    output.encoding = encoding;
    // A quarter more than a piece leaves room for what is appended between two flush tests without
    // growing the buffer.
    output.text.reserve(Output::kPiece + (Output::kPiece >> 2));
    output.text += "<?xml version=\"1.0\" encoding=\"";
    output.text += encoding == XmlEncoding::Utf8 ? "UTF-8" : "ISO-8859-1";
    output.text += "\"?>\n";
    appendElement(output, std::string(), document, -1);
    // Adds no node; it tests the text and end tags appended since the last element or comment was
    // counted.
    output.withinLoaderBounds(0, 0);
    // The loader bounds the nodes by the bytes as well; what the setters
    // build is never as dense as that bound, only a loaded text can be.
    if (output.nodes > kvn::maxNodesFor(output.written + output.text.size(), kvn::kMeasurementFileCapacity.nodes))
        output.refuse(kvn::xmlFaultText(kvn::XmlFault::TooManyNodes));
    // A refusal outranks a sink failure when both occurred.
    if (output.notXml) {
        if (cause)
            *cause = output.cause;
        return WriteResult::NotXml;
    }
    // Even an empty document reaches the sink here, with its declaration alone.
    return !output.failed && sink(output.text.data(), output.text.size()) ? WriteResult::Written
                                                                           : WriteResult::SinkFailed;
}

} // namespace sorrelby
