#include "xmlwriter.h"

#include <boost/property_tree/detail/xml_parser_utils.hpp>

namespace sorrelby {

namespace {

using ptree = boost::property_tree::ptree;
namespace xp = boost::property_tree::xml_parser;

void appendIndent(std::string& out, int indent)
{
    out.append(static_cast<std::size_t>(indent), '\t');
}

// The writer's character entities; a text of blanks only keeps its first
// blank as a character reference.
void appendEncoded(std::string& out, const std::string& text)
{
    if (text.empty())
        return;
    if (text.find_first_not_of(' ') == std::string::npos) {
        out += "&#32;";
        out.append(text.size() - 1, ' ');
        return;
    }
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* entity;
        switch (text[i]) {
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '&': entity = "&amp;"; break;
        case '"': entity = "&quot;"; break;
        case '\'': entity = "&apos;"; break;
        default: continue;
        }
        out.append(text, plain, i - plain);
        out += entity;
        plain = i + 1;
    }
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
    bool failed = false;

    void flushIfFull()
    {
        if (sink && text.size() >= kPiece) {
            failed = failed || !(*sink)(text.data(), text.size());
            text.clear();
        }
    }
    static constexpr std::size_t kPiece = std::size_t(1) << 20;
};

void appendElement(Output& output, const std::string& key, const ptree& pt, int indent)
{
    if (output.failed)
        return;
    output.flushIfFull();
    std::string& out = output.text;
    const std::string& attrKey = xp::xmlattr<std::string>();
    const std::string& textKey = xp::xmltext<std::string>();
    const std::string& commentKey = xp::xmlcomment<std::string>();

    bool hasElements = false;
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
            for (const auto& attr : attrs->second) {
                out += ' ';
                out += attr.first;
                out += "=\"";
                appendEncoded(out, attr.second.data());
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

    if (!pt.data().empty())
        appendText(out, pt.data(), indent + 1, hasElements);

    for (const auto& child : pt) {
        if (child.first == attrKey)
            continue;
        if (child.first == commentKey) {
            appendIndent(out, indent + 1);
            out += "<!--";
            out += child.second.data();
            out += "-->\n";
        } else if (child.first == textKey) {
            appendText(out, child.second.data(), indent + 1, hasElements);
        } else {
            appendElement(output, child.first, child.second, indent + 1);
        }
    }

    if (indent >= 0 && !hasAttrsOnly) {
        if (hasElements)
            appendIndent(out, indent);
        out += "</";
        out += key;
        out += ">\n";
    }
}

} // namespace

bool writeXmlDocument(const ptree& document, const std::string& encoding,
                      const std::function<bool(const char*, std::size_t)>& sink)
{
    Output output;
    output.sink = &sink;
    output.text.reserve(Output::kPiece + (Output::kPiece >> 2));
    output.text += "<?xml version=\"1.0\" encoding=\"";
    output.text += encoding;
    output.text += "\"?>\n";
    appendElement(output, std::string(), document, -1);
    return !output.failed && sink(output.text.data(), output.text.size());
}

} // namespace sorrelby
