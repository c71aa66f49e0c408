// A well-formedness check of XML 1.0 documents, run before the property
// tree's reader, which takes much that is not XML (mismatched end tags,
// several root elements, raw '&' and '<', control characters) and would
// hand it on as data. One pass over the bytes, no recursion, no allocation
// beyond the open elements and the references it reports.
#ifndef SORRELBY_XMLCHECK_H
#define SORRELBY_XMLCHECK_H

#include <cstddef>
#include <string>
#include <vector>

namespace sorrelby {

// The encodings a document may be in: ISO-8859-1 (and US-ASCII, its
// subset) keeps one byte per character, UTF-8 is checked to be valid.
enum class XmlEncoding { Latin1, Utf8 };

struct XmlCheck {
    bool wellFormed = false;
    XmlEncoding encoding = XmlEncoding::Utf8;
    // Character references above 127 in an ISO-8859-1 document: where they
    // stand (offset and length) and the byte they mean there. The reader
    // would make UTF-8 of them.
    struct Reference {
        std::size_t offset;
        std::size_t length;
        unsigned char byte;
    };
    std::vector<Reference> latin1References;
};

// Checks the text against the XML 1.0 grammar as a processor that reads no
// external entity: only the five predefined entities may be referenced,
// every character reference must be a character the document's encoding
// holds. The recursive reader and the tree it builds are guarded as well:
// elements may nest maxDepth levels, and the elements, attributes (with the
// node that holds them) and comments make at most maxNodes tree nodes.
XmlCheck checkXmlDocument(const char* data, std::size_t size, int maxDepth, std::size_t maxNodes);

// Replaces the references the check reported by their bytes.
void replaceLatin1References(std::string& bytes, const std::vector<XmlCheck::Reference>& references);

// Whether the text is an XML name in that encoding (for the writer).
bool isXmlName(const std::string& name, XmlEncoding encoding);

// The first character of the text that the encoding cannot hold or that
// XML does not allow (a NUL, most control characters, invalid UTF-8), or
// npos when there is none.
std::size_t firstInvalidCharacter(const std::string& text, XmlEncoding encoding);

} // namespace sorrelby

#endif
