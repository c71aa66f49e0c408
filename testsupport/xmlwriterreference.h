// What Boost's property tree writer makes of a tree, as the reference the
// XML writer (kvn_common/xmlwriter.h) is held to, in its tests and its fuzz
// target: the same layout, declaration and entities. With the normalised
// characters referenced (or kept), the reference is Boost's text of the
// tree with those characters marked, each mark then replaced by its
// reference.
#ifndef KVN_TESTSUPPORT_XMLWRITERREFERENCE_H
#define KVN_TESTSUPPORT_XMLWRITERREFERENCE_H

#include <kvn_common/propertytree.h>
#include <kvn_common/xmlwriter.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <sstream>
#include <string>

namespace xmlreference {

// Marks no tree of the tests holds: a byte XML refuses and a letter.
constexpr char kMark = '\x02';

inline bool holdsMark(const kvn::PropertyTree& tree)
{
    if (tree.data().find(kMark) != std::string::npos)
        return true;
    for (const auto& child : tree)
        if (child.first.find(kMark) != std::string::npos || holdsMark(child.second))
            return true;
    return false;
}

inline std::string marked(const std::string& value, bool attribute)
{
    std::string out;
    for (const char c : value) {
        if (c == '\r' || (attribute && (c == '\t' || c == '\n'))) {
            out += kMark;
            out += c == '\r' ? 'r' : c == '\t' ? 't' : 'n';
        } else {
            out += c;
        }
    }
    return out;
}

// Boost's tree of ours; with marks, the values a reader would normalise
// marked where the writer reads them (texts, and the attribute values of
// an element's first attribute holder).
inline boost::property_tree::ptree toBoost(const kvn::PropertyTree& tree, bool marks, bool isText = true)
{
    boost::property_tree::ptree out(marks && isText ? marked(tree.data(), false) : tree.data());
    bool attributesSeen = false;
    for (const auto& child : tree) {
        if (marks && child.first == "<xmlattr>" && !attributesSeen) {
            attributesSeen = true;
            boost::property_tree::ptree holder(child.second.data());
            for (const auto& attribute : child.second)
                holder.push_back({attribute.first, boost::property_tree::ptree(marked(attribute.second.data(), true))});
            out.push_back({child.first, holder});
            continue;
        }
        out.push_back({child.first, toBoost(child.second, marks, child.first != "<xmlcomment>")});
    }
    return out;
}

inline std::string unmarked(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == kMark && i + 1 < text.size()) {
            const char c = text[++i];
            out += c == 'r' ? "&#13;" : c == 't' ? "&#9;" : "&#10;";
        } else {
            out += text[i];
        }
    }
    return out;
}

// Boost's text of the tree written with these options' encoding, indent
// and references. Empty when the tree holds a mark.
inline std::string boostText(const kvn::PropertyTree& tree, const kvn::XmlWriteOptions& options)
{
    if (holdsMark(tree))
        return std::string();
    const bool marks = options.normalised != kvn::XmlNormalised::Raw;
    std::ostringstream out;
    boost::property_tree::write_xml(
        out, toBoost(tree, marks),
        boost::property_tree::xml_writer_make_settings<std::string>(
            '\t', options.indent, options.encoding == kvn::XmlEncoding::Utf8 ? "UTF-8" : "ISO-8859-1"));
    return marks ? unmarked(out.str()) : out.str();
}

} // namespace xmlreference

#endif
