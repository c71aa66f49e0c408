// The well-formedness check against the reader it guards: every document
// the check passes must be read (a document type declaration aside, whose
// quoted texts the reader does not know), and the check itself must end
// without fault on any bytes. The one-pass tree builder must make exactly
// the property tree reader's tree of every such document.
#include <kvn_common/xmlcheck.h>
#include <kvn_common/xmltree.h>

#include <boost/property_tree/xml_parser.hpp>

#include <cstdint>
#include <cstring>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    const kvn::XmlCheck check = kvn::checkXmlDocument(text, size, 64, std::size_t(1) << 20);
    if (!check.wellFormed)
        return 0;
    std::string bytes(text, size);
    if (bytes.find("<!DOCTYPE") != std::string::npos) {
        boost::property_tree::ptree ours;
        try {
            kvn::buildXmlTree(bytes.data(), bytes.size(), ours, kvn::XmlLayout::Kept);
        } catch (const kvn::XmlTreeError&) {
        }
        return 0;
    }
    if (kvn::hasWideReference(check))
        kvn::documentAsUtf8(bytes, check);
    else
        kvn::documentAsLatin1(bytes, check);
    std::istringstream in(bytes);
    boost::property_tree::ptree tree;
    try {
        boost::property_tree::read_xml(in, tree, 0);
    } catch (const boost::property_tree::xml_parser_error&) {
        __builtin_trap();
    }
    boost::property_tree::ptree ours;
    try {
        kvn::buildXmlTree(bytes.data(), bytes.size(), ours, kvn::XmlLayout::Kept);
    } catch (const kvn::XmlTreeError&) {
        __builtin_trap();
    }
    if (!(ours == tree))
        __builtin_trap();
    return 0;
}
