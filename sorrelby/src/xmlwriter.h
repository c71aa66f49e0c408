// The XML text of a document tree, byte for byte what the property tree's
// writer makes with a tab indent of one and the given encoding, built in a
// plain string rather than through a stream token by token.
#ifndef SORRELBY_XMLWRITER_H
#define SORRELBY_XMLWRITER_H

#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <functional>
#include <string>

namespace sorrelby {

// Hands the text to sink in pieces of about a megabyte; false when the sink
// refused a piece.
bool writeXmlDocument(const boost::property_tree::ptree& document, const std::string& encoding,
                      const std::function<bool(const char* data, std::size_t size)>& sink);

} // namespace sorrelby

#endif
