// The XML writer against Boost's property tree writer, which wrote the
// files earlier versions stored: the same bytes for every tree it takes,
// in each layout the libraries use, and a refusal, with its cause, for
// every tree no reader could take back.
#include <kvn_common/xmlcheck.h>
#include <kvn_common/xmlwriter.h>

#include "xmlwriterreference.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using kvn::PropertyTree;

// Appends even when the parent already has a child of that name; the cases with two roots, two
// attribute holders or several comments depend on this. The reference is to the node inside the
// tree, so calls can be nested to build downwards.
PropertyTree& child(PropertyTree& parent, const std::string& name, const std::string& value = std::string())
{
    return parent.push_back({name, PropertyTree(value)})->second;
}

// Reuses the element's attribute holder or appends one at the first attribute. The attribute
// itself is appended without a look at those already there, so giving k twice leaves two k nodes,
// which the refusal test needs.
PropertyTree& attribute(PropertyTree& element, const std::string& name, const std::string& value)
{
    auto holder = element.find("<xmlattr>");
    PropertyTree& attributes = holder != element.end() ? holder->second : child(element, "<xmlattr>");
    return child(attributes, name, value);
}

// The name is shown when a comparison fails, and one shape is also picked out by it. The builder
// gets an empty document node, whose children stand at the top level of the file.
struct Shape {
    const char* name;
    std::function<void(PropertyTree&)> build;
};

// Every layout decision of the writer, and every text rule.
const Shape kShapes[] = {
    {"empty element", [](PropertyTree& d) { child(d, "a"); }},
    {"text", [](PropertyTree& d) { child(d, "a", "x"); }},
    {"markup characters", [](PropertyTree& d) { child(d, "a", "<b> & \"c\" 'd' ]]>"); }},
    {"blanks only", [](PropertyTree& d) { child(child(d, "r"), "a", "   "); }},
    {"one blank", [](PropertyTree& d) { child(child(d, "r"), "a", " "); }},
    {"blanks around text", [](PropertyTree& d) { child(d, "a", "  x  "); }},
    {"tab only", [](PropertyTree& d) { child(d, "a", "\t"); }},
    {"line ends", [](PropertyTree& d) { child(d, "a", "1\r\n2\r3\n"); }},
    {"bytes beyond ASCII", [](PropertyTree& d) { child(d, "a", std::string("\x7f\x80\xe9\xff", 4)); }},
    {"nested", [](PropertyTree& d) {
         // Closes two levels before the sibling d opens, so an indented layout has to step back
         // out by the right amount.
         PropertyTree& a = child(d, "a");
         child(child(a, "b"), "c", "v");
         child(a, "d");
     }},
    {"value beside elements", [](PropertyTree& d) { child(child(d, "a", "text"), "b"); }},
    {"blank value beside elements", [](PropertyTree& d) { child(child(d, "a", " "), "b"); }},
    {"line end as value beside elements", [](PropertyTree& d) { child(child(d, "a", "\n"), "b"); }},
    {"attributes", [](PropertyTree& d) {
         // Three attribute values: one with markup characters, one empty and one of blanks alone.
         PropertyTree& a = child(d, "a");
         attribute(a, "k", "a<b & \"c\"");
         attribute(a, "m", "");
         attribute(a, "n", "  ");
     }},
    {"attributes, tab, line feed and CR", [](PropertyTree& d) { attribute(child(d, "a"), "k", "1\t2\n3\r"); }},
    {"attributes and text", [](PropertyTree& d) { attribute(child(d, "a", "t"), "k", "v"); }},
    {"attributes and elements", [](PropertyTree& d) {
         // The holder is added after the element b, but attributes belong in the start tag, before
         // any content. A writer that simply took the children in order would be too late for it.
         PropertyTree& a = child(d, "a", "t");
         child(a, "b", "x");
         attribute(a, "k", "v");
     }},
    {"only the first attribute holder", [](PropertyTree& d) {
         // Both holders are made with child(), since attribute() would find the first one and put
         // "late" into it.
         PropertyTree& a = child(d, "a");
         child(child(a, "<xmlattr>"), "early", "0");
         child(child(a, "<xmlattr>"), "late", "1");
     }},
    {"an empty first holder", [](PropertyTree& d) {
         // The first holder exists but is empty. This tells a writer that takes the first holder
         // from one that takes the first holder with something in it.
         PropertyTree& a = child(d, "a");
         child(a, "<xmlattr>");
         child(child(a, "<xmlattr>"), "late", "1");
     }},
    {"holder value and attribute children unwritten", [](PropertyTree& d) {
         // Puts data where XML has no place for it: a value on the holder itself, and a child
         // below an attribute.
         PropertyTree& holder = child(child(d, "a"), "<xmlattr>", "hv");
         child(child(holder, "k", "1"), "deeper", "2");
     }},
    {"comments", [](PropertyTree& d) {
         // Comments above the root and inside it, with markup characters, a line end, no text, and
         // a child of their own. The CR LF one is accepted here, under Raw and Referenced; the
         // refusal test shows that Kept turns such a comment down.
         child(d, "<xmlcomment>", " top <&> ");
         PropertyTree& a = child(d, "a", "v");
         child(a, "<xmlcomment>", "inside\r\n");
         child(a, "<xmlcomment>", "");
         child(child(a, "<xmlcomment>", "c"), "unwritten", "1");
     }},
    {"comment after the root", [](PropertyTree& d) {
         child(d, "a");
         child(d, "<xmlcomment>", "after");
     }},
    {"text pieces only", [](PropertyTree& d) {
         // An element with a value and text pieces but no child elements, one of the pieces empty
         // and one with a character to escape.
         PropertyTree& a = child(d, "a", "v");
         child(a, "<xmltext>", "x<");
         child(a, "<xmltext>", "");
         child(a, "<xmltext>", "y");
     }},
    {"empty text piece only", [](PropertyTree& d) { child(child(d, "a"), "<xmltext>"); }},
    {"text pieces beside elements", [](PropertyTree& d) {
         // Here the text pieces stand among elements, where line breaks and indentation come into
         // play; the last two are empty and blanks alone.
         PropertyTree& a = child(d, "a");
         child(a, "<xmltext>", "t1");
         child(a, "b");
         child(a, "<xmltext>", "");
         child(a, "<xmltext>", "  ");
     }},
    {"text piece with children", [](PropertyTree& d) { child(child(child(d, "a"), "<xmltext>", "t"), "x", "1"); }},
    {"attribute holder beside the root", [](PropertyTree& d) {
         // A holder at the top level has no start tag to go into. It is no cause for refusal,
         // unlike text in the same place.
         child(child(d, "<xmlattr>"), "k", "v");
         child(d, "a");
     }},
    {"deep", [](PropertyTree& d) {
         // Twelve levels, n0 to n11, with the value "v" on n0, n3, n6 and n9 and none on the
         // others, so elements with and without text beside their child alternate at many depths.
         PropertyTree* level = &d;
         for (int i = 0; i < 12; ++i)
             level = &child(*level, "n" + std::to_string(i), i % 3 ? "" : "v");
         child(*level, "<xmlcomment>", "bottom");
     }},
};

// Sets the three choices the comparison varies and leaves the other options at their defaults.
kvn::XmlWriteOptions options(int indent, kvn::XmlNormalised normalised, kvn::XmlEncoding encoding)
{
    kvn::XmlWriteOptions o;
    o.indent = indent;
    o.normalised = normalised;
    o.encoding = encoding;
    return o;
}

TEST(XmlWriter, EveryLayoutAsBoostsWriterWritesIt)
{
    // Three indents, two treatments of line ends and two encodings make twelve texts for a shape.
    // A refusal ends the whole test, while a difference in bytes is recorded and the loop goes on.
    for (const Shape& shape : kShapes) {
        PropertyTree document;
        shape.build(document);
        for (const int indent : {0, 1, 2}) {
            for (const auto normalised : {kvn::XmlNormalised::Raw, kvn::XmlNormalised::Referenced}) {
                for (const auto encoding : {kvn::XmlEncoding::Latin1, kvn::XmlEncoding::Utf8}) {
                    // The bytes of this shape are not valid UTF-8, so the writer would refuse them
                    // there. The shape is found by its name: renaming it in the table means
                    // renaming it here.
                    if (encoding == kvn::XmlEncoding::Utf8 && std::string(shape.name) == "bytes beyond ASCII")
                        continue;
                    const kvn::XmlWriteOptions o = options(indent, normalised, encoding);
                    SCOPED_TRACE(std::string(shape.name) + ", indent " + std::to_string(indent)
                                 + (normalised == kvn::XmlNormalised::Raw ? ", raw" : ", referenced")
                                 + (encoding == kvn::XmlEncoding::Utf8 ? ", UTF-8" : ", ISO-8859-1"));
                    std::string ours;
                    std::string cause;
                    ASSERT_TRUE(kvn::xmlText(document, o, ours, &cause)) << cause;
                    EXPECT_EQ(ours, xmlreference::boostText(document, o));
                }
            }
        }
    }
}

TEST(XmlWriter, ReferencedTextsAreWellFormedAndReadBackUnnormalised)
{
    // A reader turns a literal CR or CR LF into a line feed, and a literal tab or line end in an
    // attribute into a blank. In the text the CRs therefore become "&#13;" and the line feed stays
    // as it is; in the attribute the tab, line feed and CR all become references.
    PropertyTree document;
    PropertyTree& a = child(document, "a", "1\r\n2\r");
    attribute(a, "k", "tab\tlf\ncr\r");
    std::string text;
    ASSERT_TRUE(kvn::xmlText(document, kvn::XmlWriteOptions(), text));
    EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                    "<a k=\"tab&#9;lf&#10;cr&#13;\">1&#13;\n2&#13;</a>\n");
    EXPECT_TRUE(kvn::checkXmlDocument(text.data(), text.size()).wellFormed);
}

TEST(XmlWriter, WhatNoReaderTakesBackIsRefusedWithItsCause)
{
    // The encoding belongs to the case because it can decide the outcome: the lone byte 0xe9 is
    // written as ISO-8859-1 in the comparison test, but a name holding it is refused in UTF-8.
    struct Case {
        const char* name;
        std::function<void(PropertyTree&)> build;
        const char* cause;
        kvn::XmlEncoding encoding;
    };
    const char* const character = "a character that XML or the file's encoding does not hold";
    const char* const name = "a name that is no XML name";
    // The NUL case gives its length, 3, as the literal would otherwise end after "x". The cut
    // UTF-8 case holds the first two bytes of a three-byte character.
    const Case cases[] = {
        {"NUL", [](PropertyTree& d) { child(d, "a", std::string("x\0y", 3)); }, character, kvn::XmlEncoding::Latin1},
        {"control character", [](PropertyTree& d) { child(d, "a", "\x01"); }, character, kvn::XmlEncoding::Latin1},
        {"control character in an attribute", [](PropertyTree& d) { attribute(child(d, "a"), "k", "\x1f"); },
         character, kvn::XmlEncoding::Latin1},
        {"control character in a comment", [](PropertyTree& d) { child(child(d, "a"), "<xmlcomment>", "\x0b"); },
         character, kvn::XmlEncoding::Latin1},
        {"control character in a text piece", [](PropertyTree& d) { child(child(d, "a"), "<xmltext>", "\x0b"); },
         character, kvn::XmlEncoding::Latin1},
        {"ISO-8859-1 byte in UTF-8", [](PropertyTree& d) { child(d, "a", "M\xfcller"); }, character,
         kvn::XmlEncoding::Utf8},
        {"cut UTF-8", [](PropertyTree& d) { child(d, "a", "\xe2\x82"); }, character, kvn::XmlEncoding::Utf8},
        {"name with a blank", [](PropertyTree& d) { child(d, "a b"); }, name, kvn::XmlEncoding::Latin1},
        {"empty name", [](PropertyTree& d) { child(child(d, "a"), ""); }, name, kvn::XmlEncoding::Latin1},
        {"name of a mark", [](PropertyTree& d) { child(child(d, "a"), "<xmlother>"); }, name,
         kvn::XmlEncoding::Latin1},
        {"attribute name of a mark", [](PropertyTree& d) { attribute(child(d, "a"), "<xmlcomment>", "1"); }, name,
         kvn::XmlEncoding::Latin1},
        {"name in ISO-8859-1 in UTF-8", [](PropertyTree& d) { child(d, "\xe9t"); }, name, kvn::XmlEncoding::Utf8},
        {"attribute given twice", [](PropertyTree& d) {
             // Another attribute stands between the two k's, so comparing neighbours alone would
             // not find the repeat.
             PropertyTree& a = child(d, "a");
             attribute(a, "k", "1");
             attribute(a, "m", "2");
             attribute(a, "k", "3");
         }, "an attribute given twice", kvn::XmlEncoding::Latin1},
        {"CR in a comment, every character kept", [](PropertyTree& d) { child(child(d, "a"), "<xmlcomment>", "1\r\n"); },
         "a CR in a comment, which a reader gives back as a line feed", kvn::XmlEncoding::Latin1},
        {"double dash in a comment", [](PropertyTree& d) { child(d, "<xmlcomment>", "a--b"); },
         "a comment that holds \"--\" or ends with \"-\"", kvn::XmlEncoding::Latin1},
        {"comment ending in a dash", [](PropertyTree& d) { child(child(d, "a"), "<xmlcomment>", "a-"); },
         "a comment that holds \"--\" or ends with \"-\"", kvn::XmlEncoding::Latin1},
        {"two root elements", [](PropertyTree& d) { child(d, "a"); child(d, "b"); }, "a second root element",
         kvn::XmlEncoding::Latin1},

        {"text beside the root element", [](PropertyTree& d) { d.data() = "t"; child(d, "a"); },
         "text beside the root element", kvn::XmlEncoding::Latin1},
        {"text piece beside the root element", [](PropertyTree& d) { child(d, "<xmltext>"); },
         "text beside the root element", kvn::XmlEncoding::Latin1},
        {"too deep", [](PropertyTree& d) {
             // One level more than the limit; the tree of 256 levels further down is accepted.
             PropertyTree* level = &d;
             for (int i = 0; i < 257; ++i)
                 level = &child(*level, "n");
         }, "elements nested deeper than 256 levels", kvn::XmlEncoding::Latin1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertyTree document;
        c.build(document);
        kvn::XmlWriteOptions o;
        o.encoding = c.encoding;
        // Needed for the case of the CR in a comment, which the other two settings let through.
        o.normalised = kvn::XmlNormalised::Kept;
        std::size_t pieces = 0;
        std::string cause;
        // The sink counts its calls and always asks for more. A count of zero at the end shows
        // that the tree is refused before a single byte goes out, so a bad tree cannot leave half
        // a file behind.
        EXPECT_EQ(kvn::writeXml(document, o, [&](const char*, std::size_t) { return ++pieces, true; }, &cause),
                  kvn::XmlWriteResult::NotXml);
        EXPECT_EQ(cause, c.cause);
        EXPECT_EQ(pieces, 0u);
        // Filled beforehand to show that a refusal leaves the caller's string as it was.
        std::string text = "kept";
        EXPECT_FALSE(kvn::xmlText(document, o, text));
        EXPECT_EQ(text, "kept");
    }
    // A tree without a root element: no text of it is a document. The
    // store's road writes an empty one as the declaration alone.
    for (const bool comment : {false, true}) {
        // The first round has an empty tree, the second a comment and an attribute holder at the
        // top level; neither of these counts as a root element.
        PropertyTree none;
        if (comment) {
            child(none, "<xmlcomment>", "c");
            attribute(none, "k", "1");
        }
        std::string text = "kept";
        std::string cause;
        EXPECT_FALSE(kvn::xmlText(none, kvn::XmlWriteOptions(), text, &cause));
        EXPECT_EQ(cause, "no root element");
        EXPECT_EQ(text, "kept");
    }
    std::string declaration;
    // The same empty tree that xmlText refuses is written by writeXml, so a caller that needs a
    // root element has to check for it or use xmlText.
    EXPECT_EQ(kvn::writeXml(PropertyTree(), kvn::XmlWriteOptions(),
                            [&](const char* data, std::size_t size) { return declaration.append(data, size), true; }),
              kvn::XmlWriteResult::Written);
    EXPECT_EQ(declaration, xmlreference::boostText(PropertyTree(), kvn::XmlWriteOptions()));
    // As deep as the reader takes.
    PropertyTree deep;
    // Exactly 256 levels, the most that is accepted. The checker must take the text as well, so
    // that the writer's limit does not exceed the reader's.
    PropertyTree* level = &deep;
    for (int i = 0; i < 256; ++i)
        level = &child(*level, "n");
    std::string deepText;
    EXPECT_TRUE(kvn::xmlText(deep, kvn::XmlWriteOptions(), deepText));
    EXPECT_TRUE(kvn::checkXmlDocument(deepText.data(), deepText.size()).wellFormed);
    // Raw control characters where earlier versions wrote them; never NUL.
    PropertyTree controls;
    // With the default setting such characters are refused, as the control character cases show;
    // Read lets them through.
    child(controls, "a", "\x01\x1f");
    kvn::XmlWriteOptions o;
    o.controls = kvn::XmlControls::Read;
    std::string text;
    EXPECT_TRUE(kvn::xmlText(controls, o, text));
    child(controls, "a").data() = std::string(1, '\0');
    EXPECT_FALSE(kvn::xmlText(controls, o, text));
}

// A document kind's bytes and nodes, as its reader bounds them.
TEST(XmlWriter, TheKindsCapacityBoundsWhatIsWritten)
{
    const kvn::DocumentCapacity small{"small file", std::size_t(1) << 20, {100, 10, 1000}, 0, 0};
    kvn::XmlWriteOptions o;
    // The options hold a pointer to the capacity, which must therefore outlive the calls that use
    // them.
    o.capacity = &small;
    // Builds a root r with the given number of items, each with one empty attribute, so that node
    // count and byte count can be varied separately.
    const auto list = [](std::size_t items, std::size_t valueBytes) {
        PropertyTree document;
        PropertyTree& r = child(document, "r");
        for (std::size_t i = 0; i < items; ++i)
            attribute(child(r, "i", std::string(valueBytes, 'v')), "k", "");
        return document;
    };
    struct Case {
        const char* name;
        PropertyTree document;
        const char* cause;   // null: written
    };
    // An item "\t<i k=\"\"/>\n" is 11 bytes and 3 nodes, with a value of
    // n bytes 14 + n.
    const Case cases[] = {
        {"within the bound", list(30, 0), nullptr},
        {"denser than the bound", list(60, 0), "more elements and attributes than a document of its kind and size holds"},
        {"as many nodes, in more bytes", list(60, 40), nullptr},
        {"more nodes than any such file", list(400, 40), "more than the 1000 elements and attributes a small file holds"},
        {"more bytes than any such file", list(2, 600000), "larger than any small file (1 MiB) at element \"i\""},
        {"more bytes than any such file, of references",
         [] {
             // 300000 quotes would fit within 1 MiB as they are, but at six bytes for each
             // "&quot;" they take 1800000. The cause then adds that the references made the text
             // grow.
             PropertyTree document;
             child(document, "r", std::string(300000, '"'));
             return document;
         }(),
         "larger than any small file (1 MiB) at element \"r\"; its markup characters, written as references "
         "(such as \"&quot;\"), grow it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        std::string cause;
        EXPECT_EQ(kvn::xmlText(c.document, o, text, &cause), c.cause == nullptr);
        EXPECT_EQ(cause, c.cause ? c.cause : "");
        if (!c.cause) {
            // What was written within the bounds is checked against the same node bounds, so the
            // writer cannot accept a document that the check would turn down for its density.
            const kvn::XmlCheck check = kvn::checkXmlDocument(text.data(), text.size(), kvn::kMaxXmlDepth,
                                                              kvn::kMaxXmlNodes, kvn::XmlEncoding::Utf8,
                                                              kvn::XmlControls::Refused, small.nodes);
            EXPECT_TRUE(check.wellFormed);
        }
    }
}

TEST(XmlWriter, LargeTextsGoOutInPiecesAndASinkFailureStops)
{
    PropertyTree document;
    PropertyTree& list = child(document, "list");
    // An item takes about 30 bytes, so 40000 of them come to some 1.2 million, enough to pass the
    // 1 MiB asked for below.
    for (int i = 0; i < 40000; ++i)
        attribute(child(list, "item", std::to_string(i * 7)), "idx", std::to_string(i));
    std::string whole;
    ASSERT_TRUE(kvn::xmlText(document, kvn::XmlWriteOptions(), whole));
    EXPECT_GT(whole.size(), std::size_t(1) << 20);
    EXPECT_EQ(whole, xmlreference::boostText(document, kvn::XmlWriteOptions()));
    std::vector<std::size_t> pieces;
    std::string joined;
    EXPECT_EQ(kvn::writeXml(document, kvn::XmlWriteOptions(),
                            [&](const char* data, std::size_t size) {
                                pieces.push_back(size);
                                joined.append(data, size);
                                return true;
                            }),
              kvn::XmlWriteResult::Written);
    // Asks for at least two pieces without fixing their size, so the writer's buffer can change.
    // Joined in order, they must equal the text made in one go.
    EXPECT_GE(pieces.size(), 2u);
    EXPECT_EQ(joined, whole);
    std::size_t calls = 0;
    // The sink counts the call and then reports failure. A count of one shows that nothing more is
    // offered to it afterwards, not even a remaining piece or the end of the document.
    EXPECT_EQ(kvn::writeXml(document, kvn::XmlWriteOptions(), [&](const char*, std::size_t) { return ++calls, false; }),
              kvn::XmlWriteResult::SinkFailed);
    EXPECT_EQ(calls, 1u);
}

} // namespace
