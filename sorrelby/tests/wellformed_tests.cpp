// Only well-formed XML is read, and only what a reader takes back is
// stored. The refused documents below are the ones Python's ElementTree
// (expat) refuses too; the accepted ones it reads to the same values.
#include "sorrelbytestutil.h"
#include "testdatadir.h"

#include <sorrelby/cxmlfreqtemplevelmeasdatafile.h>
#include <sorrelby/cxmlreflectionmeasdatafile.h>

#include <kvn_common/xmlcheck.h>
#include <kvn_common/xmltree.h>

#include <boost/property_tree/xml_parser.hpp>

#include <functional>
#include <sstream>

using sorrelbytest::TempDir;
using sorrelbytest::listFolder;
using sorrelbytest::readText;
using sorrelbytest::writeText;

namespace {

// Tests how CXMLFile loads and stores XML, using files written into a temporary folder. Most tests
// load bytes through a TreeFile and read the result back through Document, which the class makes
// public here; the store tests go the other way and compare the bytes on disk. A refused load or
// store has to give code 107 and leave the earlier state alone. Later tests hold the tree against
// the one Boost's read_xml makes, and the last one calls kvn::checkXmlDocument directly for its
// faults and limits.
class TreeFile : public CXMLFile
{
public:
    using CXMLFile::Document;
};

// These also begin the expected files, line feed included, because stored files are compared byte
// for byte. A document made from scratch is stored with the ISO-8859-1 one, a document held as
// UTF-8 with the other.
const char* const kLatin1Declaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
const char* const kUtf8Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The path runs from the root element down with dots between the names. Attributes sit below a
// node named <xmlattr>, so a.<xmlattr>.x is attribute x of element a.
std::string treeValue(const TreeFile& file, const std::string& path)
{
    return file.Document().get<std::string>(path);
}

} // namespace

// One object loads a good file and then meets the bad documents in turn, so a refusal that damaged
// its state shows in that case or in those after it.
TEST(WellFormed, DocumentsThatAreNotXmlAreRefusedAndChangeNothing)
{
    struct Case {
        const char* name;
        std::string text;
    };
    // Some byte cases need decoding: C0 BC is a two-byte spelling of '<' (3C), ED A0 80 encodes
    // the surrogate D800, and C3 opens a two-byte sequence that the following '<' cuts off. The
    // text with FC has no declaration, so it is read as UTF-8, where that byte cannot stand.
    const Case cases[] = {
        {"mismatched end tag", "<a><b>x</c></a>"},
        {"end tag in other case", "<a>x</A>"},
        {"two root elements", "<a/><b/>"},
        {"text after the root", "<a/>tail"},
        {"duplicate attribute", "<a x=\"1\" x=\"2\"/>"},
        {"attributes without a blank", "<a x=\"1\"y=\"2\"/>"},
        {"unquoted attribute", "<a x=1/>"},
        {"raw ampersand", "<a>x & y</a>"},
        {"raw less-than", "<a>x < y</a>"},
        {"less-than in an attribute", "<a x=\"<\"/>"},
        {"undefined entity", "<a>&nbsp;</a>"},
        {"reference without semicolon", "<a>&amp</a>"},
        {"double dash in a comment", "<a><!-- x -- y --></a>"},
        {"comment ending in three dashes", "<a><!-- x ---></a>"},
        {"control character", "<a>x\x01y</a>"},
        {"NUL byte", std::string("<a>x\0y</a>", 9)},
        {"reference to NUL", "<a>&#0;</a>"},
        {"reference to a control character", "<a>&#x1B;</a>"},
        {"reference to a surrogate", "<a>&#xD800;</a>"},
        {"reference beyond Unicode", "<a>&#x110000;</a>"},
        {"cdata end in text", "<a>]]></a>"},
        {"unclosed cdata", "<a><![CDATA[x]]</a>"},
        {"name starting with a digit", "<1a/>"},
        {"declaration not at the start", " <?xml version=\"1.0\"?><a/>"},
        {"declaration inside", "<a><?xml version=\"1.0\"?></a>"},
        {"two doctypes", "<!DOCTYPE a><!DOCTYPE a><a/>"},
        {"invalid UTF-8", "<a>M\xfcller</a>"},
        {"cut UTF-8", std::string(kUtf8Declaration) + "<a>\xc3</a>"},
        {"encoded surrogate", "<a>\xed\xa0\x80</a>"},
        {"overlong UTF-8", "<a>\xc0\xbc</a>"},
        {"byte above 127 in ASCII", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><a>\xe9</a>"},
        {"unterminated comment after the root", "<a/><!-- c --"},
        {"unclosed root", "<a><b/>"},
    };
    TempDir dir;
    const std::string good = dir.file("good.xml");
    writeText(good, "<r><s><t>kept</t></s></r>");
    TreeFile file;
    file.LoadFromFile(good.c_str());
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new name for each document keeps the failed path distinct from good.xml, so the name
        // check below can tell which load the object remembers.
        const std::string path = dir.file("bad" + std::to_string(n++) + ".xml");
        writeText(path, c.text);
        EXPECT_FERROLYN_ERROR(file.LoadFromFile(path.c_str()), 107, nullptr);
        EXPECT_EQ(file.GetFileName(), good.c_str());
        EXPECT_EQ(treeValue(file, "r.s.t"), "kept");
    }
}

TEST(WellFormed, EveryFormOfWellFormedDocumentIsRead)
{
    struct Case {
        const char* name;
        std::string text;
        const char* path;
        std::string value;
    };
    // Values are the bytes as held. In the ISO-8859-1 rows &#252; gives the single byte FC, while
    // in a UTF-8 document it gives C3 BC and &#x20AC; gives E2 82 AC. Inside a comment a reference
    // is plain text and stays as six characters. One literal is split before "A" because A is a
    // hex digit and would otherwise join the escape \xff.
    const Case cases[] = {
        {"predefined entities and references", "<a>&lt;&amp;&gt;&quot;&apos;&#60;&#x41;</a>", "a", "<&>\"'<A"},
        {"cdata", "<a><![CDATA[<&>]]></a>", "a", "<&>"},
        {"comment and processing instruction", "<a><!-- c --><?pi data?>v</a>", "a", "v"},
        {"single quotes and blanks around =", "<a x = 'q\"'/>", "a.<xmlattr>.x", "q\""},
        {"doctype with a subset", "<!DOCTYPE a [<!ELEMENT a (#PCDATA)><!-- c -->]><a>v</a>", "a", "v"},
        {"declaration with standalone", "<?xml version='1.0' encoding='utf-8' standalone='yes'?><a>v</a>", "a", "v"},
        {"UTF-8 text", "<a>M\xc3\xbcller \xe2\x82\xac</a>", "a", "M\xc3\xbcller \xe2\x82\xac"},
        {"UTF-8 with byte-order mark", "\xef\xbb\xbf<a>\xc3\xbc</a>", "a", "\xc3\xbc"},
        {"UTF-8 reference", "<a>&#252;&#x20AC;</a>", "a", "\xc3\xbc\xe2\x82\xac"},
        {"ISO-8859-1 text", std::string(kLatin1Declaration) + "<a x='\xe9'>M\xfcller</a>", "a", "M\xfcller"},
        {"ISO-8859-1 references", std::string(kLatin1Declaration) + "<a x='&#233;'>&#252;&#xFF;&#65;</a>", "a",
         "\xfc\xff" "A"},
        {"ISO-8859-1 reference in an attribute", std::string(kLatin1Declaration) + "<a x='&#233;'/>", "a.<xmlattr>.x", "\xe9"},
        {"references kept in a comment", std::string(kLatin1Declaration) + "<a><!--&#252;-->&#252;</a>", "a.<xmlcomment>",
         "&#252;"},
        {"ASCII document with references", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><a>&#233;</a>", "a", "\xe9"},
        {"Latin-1 control range is allowed", std::string(kLatin1Declaration) + "<a>\x85\x9f</a>", "a", "\x85\x9f"},
    };
    TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("good" + std::to_string(n++) + ".xml");
        writeText(path, c.text);
        // A new object per case, so a tree or encoding left by the document before cannot make
        // this one pass.
        TreeFile file;
        // A throw ends the whole test here, since there would be no tree to take the value from.
        ASSERT_NO_THROW(file.LoadFromFile(path.c_str()));
        EXPECT_EQ(treeValue(file, c.path), c.value);
    }
}

TEST(WellFormed, EncodingsAreReadAsElementTreeReadsThemOrRefused)
{
    TempDir dir;
    const std::string path = dir.file("euro.xml");
    const std::string out = dir.file("out.xml");
    // A reference to a character ISO-8859-1 lacks is read as ElementTree
    // reads it: the document is held, and stored, as UTF-8.
    writeText(path, std::string(kLatin1Declaration) + "<a x=\"&#937;\">M\xfcller &#x20AC;</a>");
    TreeFile file;
    ASSERT_NO_THROW(file.LoadFromFile(path.c_str()));
    // The euro sign (U+20AC) forces the change of encoding, and the raw text moves with it: the
    // ISO-8859-1 byte FC becomes C3 BC, so one tree does not mix two encodings.
    EXPECT_EQ(treeValue(file, "a"), "M\xc3\xbcller \xe2\x82\xac");
    // Attributes are converted as well: &#937; is U+03A9, which is CE A9 in UTF-8.
    EXPECT_EQ(treeValue(file, "a.<xmlattr>.x"), "\xce\xa9");
    file.StoreToFile(out.c_str());
    // The declaration follows the encoding the document is held in, not the one it came with, and
    // the characters go out as raw UTF-8 instead of references.
    EXPECT_EQ(readText(out), std::string(kUtf8Declaration) + "<a x=\"\xce\xa9\">M\xc3\xbcller \xe2\x82\xac</a>\n");
    // windows-1252 is ISO-8859-1 but for 0x80-0x9F.
    writeText(path, "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>Caf\xe9</a>");
    // The same object now goes from a UTF-8 document to a single-byte one, so the load has to set
    // the encoding anew. E9 lies outside the range where the two tables differ and is kept as one
    // byte.
    ASSERT_NO_THROW(file.LoadFromFile(path.c_str()));
    EXPECT_EQ(treeValue(file, "a"), "Caf\xe9");
    // Refused: a UTF-8 byte-order mark before another declared encoding
    // (which one holds is not known), a windows-1252 character ISO-8859-1
    // lacks, a byte US-ASCII lacks, UTF-16, an encoding this reader cannot
    // turn into characters, an entity of the document type.
    for (const std::string& text :
         {"\xef\xbb\xbf" + std::string(kLatin1Declaration) + "<a/>",
          std::string("<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x80</a>"),
          std::string("<?xml version=\"1.0\" encoding=\"US-ASCII\"?><a>\xe9</a>"),
          std::string("\xff\xfe<\0a\0/\0>\0", 10),
          std::string("<?xml version=\"1.0\" encoding=\"KOI8-R\"?><a/>"),
          std::string("<!DOCTYPE a [<!ENTITY x 'y'>]><a>&x;</a>")}) {
        SCOPED_TRACE(text);
        // The UTF-16 text has zero bytes inside, which is why it is built with its length, 10: two
        // bytes of mark and four characters of two bytes each.
        writeText(path, text);
        EXPECT_FERROLYN_ERROR(file.LoadFromFile(path.c_str()), 107, nullptr);
    }
}

TEST(WellFormed, ReferencesBecomeBytesOfTheDocumentsEncodingAndStayThere)
{
    TempDir dir;
    const std::string in = dir.file("in.xml");
    const std::string out = dir.file("out.xml");
    writeText(in, std::string(kLatin1Declaration) + "<a>M&#252;ller</a>\n");
    TreeFile latin1;
    latin1.LoadFromFile(in.c_str());
    // The referenced character exists in ISO-8859-1 as the one byte FC, so the document can stay
    // in its own encoding and is stored below under its own declaration.
    EXPECT_EQ(treeValue(latin1, "a"), "M\xfcller");
    latin1.StoreToFile(out.c_str());
    EXPECT_EQ(readText(out), std::string(kLatin1Declaration) + "<a>M\xfcller</a>\n");

    // A UTF-8 document keeps its texts and says so when stored.
    writeText(in, "<a>M&#252;ller \xe2\x82\xac</a>");
    // Without a declaration the input is read as UTF-8, so the same reference now gives two bytes,
    // next to a raw euro sign.
    TreeFile utf8;
    utf8.LoadFromFile(in.c_str());
    utf8.StoreToFile(out.c_str());
    EXPECT_EQ(readText(out), std::string(kUtf8Declaration) + "<a>M\xc3\xbcller \xe2\x82\xac</a>\n");
    TreeFile back;
    back.LoadFromFile(out.c_str());
    EXPECT_EQ(treeValue(back, "a"), "M\xc3\xbcller \xe2\x82\xac");
    // Starting over also drops the encoding taken from the loaded file: the same object stores
    // with the ISO-8859-1 declaration again. If UTF-8 were left in place, it would carry over into
    // the new document.
    back.CreateFromScratch();
    back.Document().add("a", "x");
    back.StoreToFile(out.c_str());
    EXPECT_EQ(readText(out), std::string(kLatin1Declaration) + "<a>x</a>\n");
}

TEST(WellFormed, WhatNoReaderTakesBackIsNotStoredAndTheOldFileStays)
{
    struct Case {
        const char* name;
        // Chooses the state in which the tree is built: loaded from the UTF-8 file, or made from
        // scratch and so held as ISO-8859-1. This matters because FC is a letter in ISO-8859-1 but
        // cannot occur in UTF-8.
        bool utf8;
        // Edits the tree directly, past the setters of the measurement classes, so that contents a
        // load would refuse can reach the store.
        std::function<void(CXMLFile::ptree&)> build;
    };
    // The two UTF-8 cases put their text under r, the root the loaded file already has; a new root
    // beside it would be refused for that reason instead. E2 82 is the first two bytes of the
    // three-byte euro sign.
    const Case cases[] = {
        {"NUL", false, [](CXMLFile::ptree& d) { d.add("a", std::string("x\0y", 3)); }},
        {"control character", false, [](CXMLFile::ptree& d) { d.add("a", "x\x01y"); }},
        {"control character in an attribute", false, [](CXMLFile::ptree& d) { d.add("a.<xmlattr>.k", "\x1f"); }},
        {"control character in a comment", false, [](CXMLFile::ptree& d) { d.add("a.<xmlcomment>", "\x0b"); }},
        {"double dash in a comment", false, [](CXMLFile::ptree& d) { d.add("a.<xmlcomment>", "a--b"); }},
        {"comment ending in a dash", false, [](CXMLFile::ptree& d) { d.add("a.<xmlcomment>", "a-"); }},
        {"element name with a blank", false, [](CXMLFile::ptree& d) { d.add("a.b c", "1"); }},
        {"empty attribute name", false, [](CXMLFile::ptree& d) { d.add_child("a.<xmlattr>", CXMLFile::ptree()).push_back({"", CXMLFile::ptree("1")}); }},
        {"duplicate attribute", false,
         [](CXMLFile::ptree& d) {
             // Adding the same key twice gives two entries, where put would replace the first.
             CXMLFile::ptree& attrs = d.add_child("a.<xmlattr>", CXMLFile::ptree());
             attrs.add("k", "1");
             attrs.add("k", "2");
         }},
        {"two root elements", false, [](CXMLFile::ptree& d) { d.add("a", "1"); d.add("b", "2"); }},
        {"text beside the root element", false, [](CXMLFile::ptree& d) { d.data() = "t"; d.add("a", "1"); }},
        {"ISO-8859-1 byte in a UTF-8 document", true, [](CXMLFile::ptree& d) { d.put("r.a", "M\xfcller"); }},
        {"cut UTF-8 in a UTF-8 document", true, [](CXMLFile::ptree& d) { d.put("r.a", "\xe2\x82"); }},
    };
    TempDir dir;
    const std::string path = dir.file("kept.xml");
    const std::string old = std::string(kUtf8Declaration) + "<r>old</r>\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written again for each case, so a store that did damage the file fails its own case and
        // not the ones after it.
        writeText(path, old);
        TreeFile file;
        if (c.utf8)
            file.LoadFromFile(path.c_str());
        else
            file.CreateFromScratch();
        c.build(file.Document());
        EXPECT_FERROLYN_ERROR(file.StoreToFile(path.c_str()), 107, nullptr);
        EXPECT_EQ(readText(path), old);
        // Nothing but the old file may be in the folder: a refused store must not leave a
        // temporary or partly written file beside it.
        EXPECT_EQ(listFolder(dir.path()), "kept.xml ");
        // A refused store does not take on the path: the object made from scratch still has no
        // name, and the loaded one has the name from its load.
        EXPECT_EQ(file.GetFileName(), c.utf8 ? path.c_str() : nullptr);
    }
}

TEST(WellFormed, CarriageReturnsAndAttributeBlanksComeBackUnchanged)
{
    // Written as references: a reader turns raw ones into line feeds and
    // blanks.
    TempDir dir;
    const std::string path = dir.file("cr.xml");
    TreeFile file;
    // The object is filled without a call to CreateFromScratch; as the expected text shows, it is
    // then stored as ISO-8859-1 too.
    file.Document().add("r.a", "line 1\r\nline 2\r");
    file.Document().add("r.<xmlattr>.k", "tab\tlf\ncr\r");
    file.StoreToFile(path.c_str());
    // In element text the carriage return is written as a reference while the line feed stays raw,
    // since a raw line feed survives reading. In an attribute the tab and the line feed need
    // references too. The attribute stands in the start tag although it was added after the child.
    EXPECT_EQ(readText(path), std::string(kLatin1Declaration)
                                  + "<r k=\"tab&#9;lf&#10;cr&#13;\">\n\t<a>line 1&#13;\nline 2&#13;</a>\n</r>\n");
    TreeFile back;
    back.LoadFromFile(path.c_str());
    // Had the bytes been written raw, a conforming reader would return the text with plain line
    // feeds as line ends, and the attribute as "tab lf cr " with blanks.
    EXPECT_EQ(treeValue(back, "r.a"), "line 1\r\nline 2\r");
    EXPECT_EQ(treeValue(back, "r.<xmlattr>.k"), "tab\tlf\ncr\r");
}

namespace {

// The tree the property tree's own reader makes of a file, as this library
// read files before it checked them.
CXMLFile::ptree readerTree(const std::string& path)
{
    // The text goes into a Boost tree first and is then converted to the library's own tree type,
    // so that both sides of a comparison have the same type.
    boost::property_tree::ptree tree;
    std::istringstream in(readText(path));
    // Flags of 0 ask for no trimming and keep comments as nodes, so blanks between elements may
    // turn up as text. The comparison below allows for that.
    boost::property_tree::read_xml(in, tree, 0);
    return sorrelbytest::fromBoostTree(tree);
}

// The same elements in the same order with the same leaf texts; the
// layout around children is not kept as text.
bool sameLeaves(const CXMLFile::ptree& ours, const CXMLFile::ptree& reader)
{
    // Has to come before the loop, which moves r along with o but tests o alone against its end.
    if (ours.size() != reader.size())
        return false;
    bool hasChildren = false;
    auto r = reader.begin();
    for (auto o = ours.begin(); o != ours.end(); ++o, ++r) {
        if (o->first != r->first || !sameLeaves(o->second, r->second))
            return false;
        // The attribute node is not counted as a child: <a x="1">v</a> has one subnode but is
        // still a leaf, so its text must match exactly. A comment node does count.
        hasChildren = hasChildren || o->first != CXMLFile::xmlTagAttributes;
    }
    if (!hasChildren)
        return ours.data() == reader.data();
    // An element with children must have no text on our side and at most blanks on the reader's.
    // Real text beside children therefore fails the match even when both trees hold it.
    return ours.data().empty() && reader.data().find_first_not_of(" \t\r\n") == std::string::npos;
}

} // namespace

TEST(WellFormed, FilesOurWritersMakeAreReadAsBefore)
{
    // The stored measurement files of the tests: the same tree as the
    // property tree's reader makes, without the layout between elements.
    TempDir dir;
    for (const char* name : {"ftl_filled.xml", "ftl_new.xml", "refl_filled.xml", "refl_new.xml"}) {
        SCOPED_TRACE(name);
        const std::string in = std::string(kvntest::testDataDir()) + "/" + name;
        TreeFile file;
        file.LoadFromFile(in.c_str());
        EXPECT_TRUE(sameLeaves(file.Document(), readerTree(in)));
    }

    // A file with every kind of text our classes write: ISO-8859-1 letters,
    // the characters the writer escapes, blanks, line ends and tabs.
    const std::string path = dir.file("texts.xml");
    CXMLFreqTempLevelMeasDataFile ftl;
    ftl.CreateFromScratch();
    // The setters are given ISO-8859-1 bytes, as a document made from scratch holds them; B5 is
    // the micro sign.
    ftl.SetSensorName("WMX-Z51 \xb5W");
    ftl.SetCalLab("M\xfcller & S\xf6hne <Lab> \"1\" '2'");
    // Blanks alone must survive, since they are the text of a leaf and not layout between
    // elements.
    ftl.SetCalEng("   ");
    // The carriage return is the critical part: it comes back because the store writes it as a
    // reference.
    ftl.SetHumidity("45 %\r\n");
    ftl.AppendDevice("Gen\xe9rateur\t1");
    ftl.AppendCalFreq(1e9);
    ftl.StoreToFile(path.c_str());
    // A second object reads the file, so the values checked come from the bytes on disk and not
    // from the object that was filled.
    CXMLFreqTempLevelMeasDataFile back;
    back.LoadFromFile(path.c_str());
    EXPECT_EQ(back.GetSensorName(), "WMX-Z51 \xb5W");
    EXPECT_EQ(back.GetCalLab(), "M\xfcller & S\xf6hne <Lab> \"1\" '2'");
    EXPECT_EQ(back.GetCalEng(), "   ");
    EXPECT_EQ(back.GetHumidity(), "45 %\r\n");
    EXPECT_EQ(back.GetDeviceList(), std::vector<std::string>{"Gen\xe9rateur\t1"});
    EXPECT_EQ(back.GetCalFreqs(), std::vector<double>{1e9});
}

namespace {

// What the load did before it built its tree in one pass: the reader's
// tree, then the layout around children dropped.
void dropLayoutAsBefore(CXMLFile::ptree& node)
{
    bool hasChildren = false;
    for (auto& child : node) {
        // The attribute node neither counts as a child nor is descended into, so attribute values
        // keep their blanks.
        if (child.first == CXMLFile::xmlTagAttributes)
            continue;
        hasChildren = true;
        dropLayoutAsBefore(child.second);
    }
    // A leaf keeps its text as it is: an element holding just blanks is not taken for one with
    // layout.
    if (!hasChildren)
        return;
    std::string& text = node.data();
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    // Just the ends are trimmed: a line feed, a tab, "raw text" and a line feed become "raw text",
    // with the blank inside kept. Cutting the end first leaves the index in first valid for the
    // second cut.
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    text.erase(0, first);
}

} // namespace

TEST(WellFormed, OnePassTreeIsTheReadersTreeAndStoresTheSameBytes)
{
    // Puts together forms that are easy to get wrong: text around children and around a comment,
    // CDATA beside elements, a leaf of blanks, both spellings of an empty element, and &amp;amp;,
    // which must be decoded once to &amp; and not again to &.
    const std::string mixed = "<r a='1' b=\"&lt;&#x41;&#66;\">\n\t<x>lead <y/> mid <!--c--> tail</x>\r\n"
                              "\t<![CDATA[ raw <&> ]]>\n\t<z> \t </z><e></e><w>&amp;amp; &#233;&#x20AC;</w>\n</r>";
    const std::string cases[] = {
        "<a/>",
        "<a>v</a>",
        "<!-- top --><?pi x?>\n<a>\n</a>\n<!-- after -->\n",
        "<?xml version='1.0'?>\n<!DOCTYPE a [<!ELEMENT a (#PCDATA)>]>\n<a k = 'v' >t</a >",
        "\xef\xbb\xbf<a>\xc3\xbc</a>",
        "<a><b><c><d>deep</d></c></b>  <b x='2'/></a>",
        "<a>  only blanks  </a>",
        "<a>one<![CDATA[two]]>three<!--c-->four</a>",
        mixed,
    };
    TempDir dir;
    int n = 0;
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        // The builder is given text that has passed the check; a case that fails it ends the test
        // here.
        ASSERT_TRUE(kvn::checkXmlDocument(text.data(), text.size()).wellFormed);
        boost::property_tree::ptree boostReader;
        std::istringstream in(text);
        boost::property_tree::read_xml(in, boostReader, 0);
        CXMLFile::ptree reader = sorrelbytest::fromBoostTree(boostReader);
        CXMLFile::ptree ours;
        // With the layout kept, the result has to equal the reader's tree node for node, text
        // between elements included.
        kvn::buildXmlTree(text.data(), text.size(), ours, kvn::XmlLayout::Kept);
        EXPECT_TRUE(ours == reader);
        // The builder fills a Boost tree as well. Comparing that one directly leaves out the
        // conversion by fromBoostTree, so a slip in the helper cannot hide a difference.
        boost::property_tree::ptree boostOurs;
        kvn::buildXmlTree(text.data(), text.size(), boostOurs, kvn::XmlLayout::Kept);
        EXPECT_TRUE(boostOurs == boostReader);

        const std::string path = dir.file("in" + std::to_string(n++) + ".xml");
        writeText(path, text);
        TreeFile loaded;
        loaded.LoadFromFile(path.c_str());
        TreeFile before;   // loaded too, for the document's encoding
        before.LoadFromFile(path.c_str());
        // Changes reader in place, so it must come after the comparison with the tree that keeps
        // the layout.
        dropLayoutAsBefore(reader);
        // The tree alone is replaced. The encoding from the load stays in the object, and the
        // store below needs it for the declaration.
        before.Document() = reader;
        EXPECT_TRUE(loaded.Document() == before.Document());
        const std::string ourPath = path + ".ours", beforePath = path + ".before";
        loaded.StoreToFile(ourPath.c_str());
        before.StoreToFile(beforePath.c_str());
        // Comparing the files also covers what the trees do not show, such as the declaration that
        // was written.
        EXPECT_EQ(readText(ourPath), readText(beforePath));
    }
    // Every stored fixture comes back byte for byte through a load.
    for (const char* name : {"ftl_filled.xml", "ftl_new.xml", "refl_filled.xml", "refl_new.xml"}) {
        SCOPED_TRACE(name);
        const std::string in = std::string(kvntest::testDataDir()) + "/" + name;
        TreeFile file;
        file.LoadFromFile(in.c_str());
        const std::string out = dir.file(name);
        file.StoreToFile(out.c_str());
        // This works because the fixtures already have the writer's own layout; one with other
        // indentation would load but differ here.
        EXPECT_EQ(readText(out), readText(in));
    }
}

TEST(WellFormed, TheSharedCheckSaysWhyItRefuses)
{
    struct Case {
        // A std::string and not a C string, because the UTF-16 document contains zero bytes.
        std::string text;
        kvn::XmlFault fault;
    };
    // 257 start tags, one more than the 256 levels allowed, and no end tags. The expected fault is
    // the depth, so the limit has to act before the missing end tags are noticed.
    const std::string deep = [] {
        std::string s;
        for (int i = 0; i < 257; ++i)
            s += "<a>";
        return s;
    }();
    // An empty element is a level too: the writer indents it as one.
    const auto emptyBelow = [](int levels) {
        // With 255 the elements a and the b inside them make 256 levels, which is accepted; with
        // 256 they make 257, which is refused.
        std::string s;
        for (int i = 0; i < levels; ++i)
            s += "<a>";
        s += "<b/>";
        for (int i = 0; i < levels; ++i)
            s += "</a>";
        return s;
    };
    // Some neighbours separate faults that look alike. &nbsp; is malformed when undeclared but
    // DtdEntity when the document type declares it. In windows-1252 the byte 80 is the euro sign,
    // a real character without an ISO-8859-1 form, whereas E9 is the same letter in both.
    const Case cases[] = {
        {"<a/>", kvn::XmlFault::None},
        {"<a>x</b>", kvn::XmlFault::Malformed},
        {"<a>&nbsp;</a>", kvn::XmlFault::Malformed},
        {"<!DOCTYPE a [<!ENTITY nbsp ' '>]><a>&nbsp;</a>", kvn::XmlFault::DtdEntity},
        {deep, kvn::XmlFault::TooDeep},
        {emptyBelow(255), kvn::XmlFault::None},
        {emptyBelow(256), kvn::XmlFault::TooDeep},
        {"<?xml version='1.0' encoding='EBCDIC-US'?><a/>", kvn::XmlFault::UnsupportedEncoding},
        {std::string("\xfe\xff\0<\0a\0/\0>", 10), kvn::XmlFault::UnsupportedEncoding},
        {"<a>\xe9</a>", kvn::XmlFault::NotInEncoding},
        {"<?xml version='1.0' encoding='windows-1252'?><a>\x80</a>", kvn::XmlFault::NoLatin1Form},
        {"<?xml version='1.0' encoding='windows-1252'?><a>\xe9</a>", kvn::XmlFault::None},
        {"\xef\xbb\xbf<?xml version='1.0' encoding='ISO-8859-1'?><a/>", kvn::XmlFault::MarkAgainstDeclaration},
        {"\xef\xbb\xbf<?xml version='1.0' encoding='UTF-8'?><a/>", kvn::XmlFault::None},
        {"<a>\x01</a>", kvn::XmlFault::Malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const kvn::XmlCheck check = kvn::checkXmlDocument(c.text.data(), c.text.size());
        EXPECT_EQ(check.fault, c.fault);
        EXPECT_EQ(check.wellFormed, c.fault == kvn::XmlFault::None);
    }
    std::string few = "<a><b/><b/><b/></a>";
    // Four elements, a and three b, against a bound of three nodes.
    EXPECT_EQ(kvn::checkXmlDocument(few.data(), few.size(), 256, 3).fault, kvn::XmlFault::TooManyNodes);
    EXPECT_STREQ(kvn::xmlFaultText(kvn::XmlFault::MarkAgainstDeclaration),
                 "a UTF-8 byte-order mark before a declaration of another encoding");

    // Each reader's node bound follows the size. A data file passes the
    // densest attributes ("<b c=''/>", three nodes in nine bytes) within the
    // allowance, and beyond it at three nodes in eleven bytes, the densest
    // line its store writes ("\t<b c=\"\"/>\n"), whatever the document; one
    // byte less an item is refused. The properties text passes "<b/>", what
    // its writer makes of empty one-letter properties, up to the nodes a set
    // may hold.
    const auto dense = [](std::size_t count, const char* item) {
        std::string text = "<a>";
        for (std::size_t i = 0; i < count; ++i)
            text += item;
        return text + "</a>";
    };
    struct Dense {
        const char* item;
        // In a property tree <b c=''/> makes three nodes: b, its <xmlattr> node and c.
        std::size_t nodesPerItem, items;
        const kvn::XmlNodeBound* bound;
        kvn::XmlFault fault;
    };
    const kvn::XmlNodeBound* const document = &kvn::kXmlDocumentNodes;
    const kvn::XmlNodeBound* const properties = &kvn::kXmlPropertiesNodes;
    const std::size_t allowance = kvn::kXmlNodeAllowance;
    const std::size_t most = kvn::kXmlPropertiesNodes.most;
    // The counts are large enough to bring out the rate. Four allowances of the ten-byte item make
    // 12 allowances of nodes, while three in eleven of their 40 allowances of bytes is about 10.9,
    // so one allowance on top would still not cover them. One node in four bytes, as in "<b/>",
    // stays below the rate. For properties the root counts too: most - 1 items and a make exactly
    // most, and one more item is refused.
    const Dense denseCases[] = {
        {"<b/>", 1, 4 * allowance, document, kvn::XmlFault::None},
        {"<b c=''/>", 3, allowance / 3 - 1, document, kvn::XmlFault::None},
        {"<b c=''/>", 3, 2 * allowance, document, kvn::XmlFault::TooManyNodes},
        {"\t<b c=\"\"/>\n", 3, 4 * allowance, document, kvn::XmlFault::None},
        {"<b c=\"\"/>\n", 3, 4 * allowance, document, kvn::XmlFault::TooManyNodes},
        {"<b/>", 1, most - 1, properties, kvn::XmlFault::None},
        {"<b/>", 1, most, properties, kvn::XmlFault::TooManyNodes},
    };
    for (const Dense& c : denseCases) {
        const std::string text = dense(c.items, c.item);
        const kvn::XmlCheck check = kvn::checkXmlDocument(text.data(), text.size(), kvn::kMaxXmlDepth,
                                                          kvn::kMaxXmlNodes, kvn::XmlEncoding::Utf8,
                                                          kvn::XmlControls::Refused, *c.bound);
        EXPECT_EQ(check.fault, c.fault) << c.item << " x " << c.items;
        if (c.fault == kvn::XmlFault::None) {
            // The one added is the root element a around the items.
            EXPECT_EQ(check.nodes, c.items * c.nodesPerItem + 1);
        }
        // A refused document has passed the bound by no more than one item, so the count must stop
        // there and not run through the rest of the text.
        EXPECT_LE(check.nodes, kvn::maxXmlNodesFor(text.size(), *c.bound) + c.nodesPerItem);
    }
    // For a gibibyte of text the bound no longer follows the size but ends at the fixed maximum.
    EXPECT_EQ(kvn::maxXmlNodesFor(std::size_t(1) << 30), kvn::kMaxXmlNodes);

    // Raw control characters only where the caller reads them.
    const std::string controls = "<a x='\x02'>\x01\x1f</a>";
    EXPECT_EQ(kvn::checkXmlDocument(controls.data(), controls.size()).fault, kvn::XmlFault::Malformed);
    EXPECT_TRUE(kvn::checkXmlDocument(controls.data(), controls.size(), 256, kvn::kMaxXmlNodes, kvn::XmlEncoding::Utf8,
                                      kvn::XmlControls::Read)
                    .wellFormed);
    // The length, 8, is given because the zero byte would end a C string. NUL stays refused even
    // where other control characters are read.
    const std::string nul = std::string("<a>\0</a>", 8);
    EXPECT_FALSE(kvn::checkXmlDocument(nul.data(), nul.size(), 256, kvn::kMaxXmlNodes, kvn::XmlEncoding::Utf8,
                                       kvn::XmlControls::Read)
                     .wellFormed);
}
