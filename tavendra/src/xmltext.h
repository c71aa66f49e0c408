// Number texts and key checks for the XML that the library writes.
#ifndef TAVENDRA_XMLTEXT_H
#define TAVENDRA_XMLTEXT_H

#include <kvn_common/propertytree.h>
#include <kvn_common/xmlcheck.h>
#include <kvn_common/xmlwriter.h>

#include <cstdint>
#include <string>

namespace tavendra {

// "%g" when that reads back to the same value, otherwise the shortest
// precision that does: always in the classic locale.
std::string formatReal(double v);
std::string formatFloat(float v);
std::string formatInteger(int64_t v);

// Whole-text parses in the classic locale; false when the text is not a number.
bool parseDouble(const std::string& text, double& out);
bool parseInt32(const std::string& text, int32_t& out);

// The number at key `key` of `node` (0 when missing or not a number).
double childDouble(const kvn::PropertyTree& node, const std::string& key);
float childFloat(const kvn::PropertyTree& node, const std::string& key);

// The node at a path of names between dots, as properties are addressed
// (the node itself for an empty path); null when a step is missing.
const kvn::PropertyTree* nodeAt(const kvn::PropertyTree& node, const std::string& path);
// The first child of that name (a name, not a path: it may hold dots), made
// when there is none.
kvn::PropertyTree& childMade(kvn::PropertyTree& node, const std::string& name);

// A property path may have this many levels: the V3 properties text nests
// them one level deeper ("properties"), the V4 archive two ("misc_data"),
// and every store must stay within what the XML readers take.
constexpr int kMaxPropertyPathDepth = kvn::kMaxXmlDepth - 2;
constexpr int kMaxPropertyTextDepth = kMaxPropertyPathDepth + 1;
// The property nodes the setters let a set hold.
constexpr std::size_t kMaxPropertyNodes = kvn::kPropertiesTextCapacity.settableNodes;

// Reads an XML document into the tree after the shared well-formedness,
// depth and node check, with every text in ISO-8859-1, the set's encoding.
// The fault when the document is refused; the tree is then untouched.
kvn::XmlFault readXmlDocument(std::string bytes, kvn::PropertyTree& tree, int maxDepth,
                              kvn::XmlEncoding undeclared = kvn::XmlEncoding::Utf8,
                              kvn::XmlControls controls = kvn::XmlControls::Refused,
                              const kvn::XmlNodeBound& bound = kvn::kXmlDocumentNodes);
// Why a text of the set was refused although it reads (CTavendra::LastXmlRefusal).
void setXmlRefusal(const char* cause);

// The nodes of a tree (below its root), as the XML check counts them in
// the text written of it.
std::size_t countXmlNodes(const kvn::PropertyTree& tree);

// The XML writer's layout of the set's documents: a tab a level, ISO-8859-1,
// the characters a reader normalises as they are (the bytes earlier
// versions wrote), raw control characters where the set's texts hold them.
kvn::XmlWriteOptions setXmlOptions(int indent, kvn::XmlControls controls = kvn::XmlControls::Read);

// The XML text of a property tree as the V3 store writes it, refused (213)
// unless it reads back to the same tree: every store holds what this holds.
// The V3 texts hold control characters (the reader takes them, as sets
// stored by earlier versions have them); other XML does not.
std::string propertiesText(const kvn::PropertyTree& tree, kvn::XmlControls controls = kvn::XmlControls::Refused);

// The refusal of a setter: its field and the cause, kept for
// CTavendra::LastSetterRefusal, then the error code.
[[noreturn]] void refuseSetter(int32_t code, const std::string& field, const std::string& cause);
void clearSetterRefusal();

// 213 unless every store can hold the text as a value (an identity or
// calibration text, a mnemonic, a property value): the setters refuse what
// a store would, before anything changes, and say which field and why.
void checkStorableText(const std::string& text, const std::string& field);
// 213 unless the property path step can be written as an XML name.
void checkStorableKey(const std::string& key, const std::string& field);

// Why the last load on this thread dropped part of a set (a V3.0
// properties text that does not read), empty when nothing was dropped.
void clearLoadWarning();
void setLoadWarning(std::string text);
// Puts text before what the parse said (a file load's own note).
void addLoadWarning(const std::string& text);
// Why the last store to a file on this thread was refused, empty when it
// stored (CTavendra::LastStoreRefusal).
void setStoreRefusal(std::string text);

bool isXmlName(const std::string& key);
// 213 unless every key of the tree can be written as an XML name, so that
// the text written reads back to the same tree.
void checkXmlKeys(const kvn::PropertyTree& tree);

} // namespace tavendra

#endif
