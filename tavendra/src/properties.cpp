#include "tavendra/ctavendra.h"

#include "tavendra_internal.h"
#include "xmltext.h"

#include <boost/algorithm/string/trim.hpp>

#include <algorithm>
#include <new>

using namespace tavendra;
using boost::property_tree::ptree;

namespace {

void flatten(const ptree& node, const std::string& prefix, CTavendra::PropertyList& out)
{
    for (const auto& child : node) {
        const std::string path = prefix + child.first;
        const std::string& value = child.second.data();
        if (!value.empty() || child.second.empty())
            out.emplace_back(path, value);
        flatten(child.second, path + '.', out);
    }
}

} // namespace

CTavendra::PropertyList CTavendra::GetPropertiesFlattened() const
{
    PropertyList out;
    auto it = m_properties->tree.find("properties");
    if (it == m_properties->tree.not_found())
        return out;
    flatten(it->second, std::string(), out);
    return out;
}

std::string CTavendra::GetPropertyValue(const std::string& path) const
{
    auto props = m_properties->tree.get_child_optional(ptree::path_type("properties", '.'));
    if (!props)
        fail(kErrNoProperty);
    auto node = props->get_child_optional(ptree::path_type(path, '.'));
    if (!node)
        fail(kErrNoProperty);
    return node->data();
}

void CTavendra::SetPropertyValue(const std::string& path, const std::string& value)
{
    clearSetterRefusal();
    const std::string trimmed = boost::algorithm::trim_copy(path);
    const std::string field = "Property \"" + trimmed + "\"";
    if (trimmed.empty())
        refuseSetter(kErrPropertyPath, "Property", "empty path");
    if (trimmed.front() == '.' || trimmed.back() == '.')
        refuseSetter(kErrPropertyPath, field, "the path begins or ends with a dot");
    // The tree's walk recurses once per level, and no store holds a path
    // deeper than its XML reader reads back. A level in angle brackets is
    // the tree's mark of an attribute, a comment or a text, not a property.
    if (std::count(trimmed.begin(), trimmed.end(), '.') >= kMaxPropertyPathDepth)
        refuseSetter(kErrPropertyPath, "Property", "the path has more than " + std::to_string(kMaxPropertyPathDepth)
                                                       + " levels, which no store reads back");
    for (std::size_t at = 0; at != std::string::npos;) {
        const std::size_t end = trimmed.find('.', at);
        if (trimmed[at] == '<')
            refuseSetter(kErrPropertyPath, field, "a path step begins with '<', the tree's mark of no property");
        at = end == std::string::npos ? end : end + 1;
    }
    // Every store writes a step as an XML element name and the value as its
    // text: what they would refuse is refused here, the tree unchanged.
    for (std::size_t at = 0; at != std::string::npos;) {
        const std::size_t end = trimmed.find('.', at);
        checkStorableKey(trimmed.substr(at, end == std::string::npos ? end : end - at), field);
        at = end == std::string::npos ? end : end + 1;
    }
    checkStorableText(value, field);
    try {
        ptree& props = m_properties->tree.get_child(ptree::path_type("properties", '.'));
        // Every store reads its properties back within a node bound that
        // keeps the reader's memory near the size of the set.
        std::size_t added = 0;
        const ptree* node = &props;
        for (std::size_t at = 0; at != std::string::npos;) {
            const std::size_t end = trimmed.find('.', at);
            if (node) {
                const auto it = node->find(trimmed.substr(at, end == std::string::npos ? end : end - at));
                node = it == node->not_found() ? nullptr : &it->second;
            }
            added += node ? 0 : 1;
            at = end == std::string::npos ? end : end + 1;
        }
        std::size_t& nodes = m_properties->nodes;
        if (nodes == PropertyStore::kUncounted)
            nodes = countXmlNodes(m_properties->tree);
        if (nodes + added > kMaxPropertyNodes)
            refuseSetter(kErrContent, field,
                         "the set would hold more than " + std::to_string(kMaxPropertyNodes)
                             + " property nodes, which no store reads back");
        props.put(ptree::path_type(trimmed, '.'), value);
        nodes += added;
    } catch (const boost::property_tree::ptree_error&) {
        fail(kErrPropertyTree);
    }
}

void CTavendra::DeleteProperties()
{
    auto props = m_properties->tree.get_child_optional(ptree::path_type("properties", '.'));
    if (props) {
        props->clear();
        props->data().clear();
    }
    m_properties->nodes = PropertyStore::kUncounted;
}
