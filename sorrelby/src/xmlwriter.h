// The XML text of a document tree, byte for byte what the property tree's
// writer makes with a tab indent of one and the given encoding, built in a
// plain string rather than through a stream token by token.
#ifndef SORRELBY_XMLWRITER_H
#define SORRELBY_XMLWRITER_H

#include <kvn_common/xmlcheck.h>

#include <kvn_common/propertytree.h>

#include <cstddef>
#include <functional>
#include <string>

namespace sorrelby {

using kvn::XmlEncoding;
using kvn::isXmlName;
using kvn::firstInvalidCharacter;

enum class WriteResult { Written, SinkFailed, NotXml };

// Hands the text, declared in the encoding, to sink in pieces of about a
// megabyte. NotXml (and no more pieces) when the tree holds what the
// declaration does not describe or no reader could take back: a character
// the encoding lacks or XML forbids (NUL, most control characters, invalid
// UTF-8), a name that is not an XML name, a repeated attribute, "--" in a
// comment, text or a second element beside the root element, or more than
// the loader takes; then *cause, when given, says which.
WriteResult writeXmlDocument(const kvn::PropertyTree& document, XmlEncoding encoding,
                             const std::function<bool(const char* data, std::size_t size)>& sink,
                             const char** cause = nullptr);

} // namespace sorrelby

#endif
