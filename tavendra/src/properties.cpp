#include "tavendra/ctavendra.h"

#include "tavendra_internal.h"
#include "xmltext.h"

#include <boost/algorithm/string/trim.hpp>

#include <algorithm>
#include <new>

using namespace tavendra;
using kvn::PropertyTree;

namespace {

void flatten(const PropertyTree& node, const std::string& prefix, CTavendra::PropertyList& out)
{
    for (const auto& child : node) {
        const std::string path = prefix + child.first;
        const std::string& value = child.second.data();
        if (!value.empty() || child.second.empty())
            out.emplace_back(path, value);
        flatten(child.second, path + '.', out);
    }
}

// The bytes of a value as the stores write it: each special character as
// an entity, a value of blanks beginning with a reference.
std::size_t encodedBytes(const std::string& value)
{
    const std::size_t special = static_cast<std::size_t>(std::count_if(value.begin(), value.end(), [](char c) {
        return c == '<' || c == '>' || c == '&' || c == '"' || c == '\'';
    }));
    const bool blanks = !value.empty() && value.find_first_not_of(' ') == std::string::npos;
    return value.size() + 5 * special + (blanks ? 4 : 0);
}

// The bytes the V3 store writes of a node without its children: "<name/>"
// for an empty leaf, otherwise "<name>value</name>".
std::size_t textBytesOf(const std::string& name, const std::string& value, bool leaf)
{
    return leaf && value.empty() ? name.size() + 3 : 2 * name.size() + 5 + encodedBytes(value);
}

std::size_t textBytesOfTree(const PropertyTree& node)
{
    std::size_t bytes = 0;
    for (const auto& child : node)
        bytes += textBytesOf(child.first, child.second.data(), child.second.empty()) + textBytesOfTree(child.second);
    return bytes;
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
    const PropertyTree* const props = nodeAt(m_properties->tree, "properties");
    const PropertyTree* const node = props ? nodeAt(*props, path) : nullptr;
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
    const auto found = m_properties->tree.find("properties");
    if (found == m_properties->tree.end())
        fail(kErrPropertyTree);
    PropertyTree& props = found->second;
    // Every store reads its properties back within a node bound that
    // keeps the reader's memory near the size of the set.
    // Bytes counted at most: the node the new ones hang from may turn
    // from "<a/>" into "<a>...</a>", a shorter value gives nothing back.
    std::size_t added = 0;
    std::size_t addedBytes = 0;
    const PropertyTree* node = &props;
    std::string step;
    for (std::size_t at = 0; at != std::string::npos;) {
        const std::size_t end = trimmed.find('.', at);
        const std::string previous = step;
        step = trimmed.substr(at, end == std::string::npos ? end : end - at);
        const bool last = end == std::string::npos;
        if (node) {
            const auto it = node->find(step);
            if (it == node->not_found())
                addedBytes += previous.size() + 2;
            node = it == node->not_found() ? nullptr : &it->second;
        }
        if (!node) {
            ++added;
            addedBytes += textBytesOf(step, last ? value : std::string(), last);
        } else if (last) {
            const bool leaf = node->empty();
            const std::size_t was = textBytesOf(step, node->data(), leaf);
            const std::size_t will = textBytesOf(step, value, leaf);
            addedBytes += will > was ? will - was : 0;
        }
        at = end == std::string::npos ? end : end + 1;
    }
    std::size_t& nodes = m_properties->nodes;
    if (nodes == PropertyStore::kUncounted)
        nodes = countXmlNodes(m_properties->tree);
    if (nodes + added > kMaxPropertyNodes)
        refuseSetter(kErrContent, field,
                     "the set would hold more than " + std::to_string(kMaxPropertyNodes)
                         + " property nodes, which no store reads back");
    // The text bytes are kept as a bound; taken afresh before a refusal.
    std::size_t& textBytes = m_properties->textBytes;
    const std::size_t mostBytes = kvn::kPropertiesTextCapacity.settableBytes;
    if (textBytes == PropertyStore::kUncounted || textBytes + addedBytes > mostBytes)
        textBytes = textBytesOfTree(m_properties->tree);
    if (textBytes + addedBytes > mostBytes)
        refuseSetter(kErrContent, field,
                     "the properties would take more than " + std::to_string(mostBytes)
                         + " bytes of text, which no store holds beside the set's records");
    props.put(trimmed, value);
    nodes += added;
    textBytes += addedBytes;
}

void CTavendra::DeleteProperties()
{
    auto props = m_properties->tree.find("properties");
    if (props != m_properties->tree.end()) {
        props->second.clear();
        props->second.data().clear();
    }
    m_properties->forget();
}
