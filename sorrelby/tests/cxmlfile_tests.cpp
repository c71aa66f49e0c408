/*
 * Exercises the XML file class on trees built in memory and on files in temporary folders, using a
 * probe class that opens the protected tree operations. The cases run from number text through
 * loading, list edits and repeated load and store to stores that fail or are killed. Failure cases
 * put a loaded document or known old bytes in place first and compare them afterwards, so they
 * check what survives as well as the error. Process-wide state such as the locale, the umask, the
 * user or the file size limit is put back afterwards or changed only in a forked child.
 */
#include "sorrelbytestutil.h"

#include <sorrelby/cxmlfile.h>
#include <sorrelby/cxmlfreqtemplevelmeasdatafile.h>

#include "hostilefs.h"
#include "testdatadir.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <cmath>
#include <limits>
#include <locale>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>

using sorrelbytest::TempDir;
using sorrelbytest::readText;
using sorrelbytest::writeText;

namespace {

// Opens the protected tree operations to the tests.
class ProbeFile : public CXMLFile
{
public:
    using CXMLFile::CountSubtrees;
    using CXMLFile::Document;
    using CXMLFile::GetSubtree;
    using CXMLFile::NondestructiveResize;
    using CXMLFile::NumberText;
    using CXMLFile::ParseNumber;
    using CXMLFile::RemoveChildren;
    using CXMLFile::RetrieveValue;
    using CXMLFile::SetValue;
    using CXMLFile::WrittenTextBytes;
};

// Compared byte for byte with stored files, the final line feed included.
const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";

// A list node with three K children around other children, as a reader
// might find it.
ProbeFile::ptree listWithThreeItems()
{
    ProbeFile::ptree node;
    node.add("<xmlattr>.count", "3");
    node.add("note", "before");
    for (int i = 0; i < 3; ++i) {
        // add appends a new child even when the key exists, where put would reuse the first "k"
        // and leave a single item.
        ProbeFile::ptree& k = node.add("k", "v" + std::to_string(i));
        k.add("<xmlattr>.idx", std::to_string(i));
    }
    node.add("tail", "after");
    return node;
}

// get throws when the attribute is missing, so a lost attribute fails the test instead of passing
// as an empty text.
std::string attr(const ProbeFile::ptree& node, const std::string& name)
{
    return node.get<std::string>("<xmlattr>." + name);
}

} // namespace

TEST(CXMLFile, NumberTextTable)
{
    struct Case {
        double value;
        const char* text;
    };
    // The values are rounded to nine significant digits, and the rounded value picks the form:
    // 1234567891 becomes 1234567890 and 999999999.5 becomes 1000000000, both plain, while
    // 9999999999.5 rounds up to 1e+10 and takes an exponent. At the small end 0.0001 is still
    // plain and 0.00001 is not.
    const Case cases[] = {
        {1e9, "1000000000"},     {3e10, "3e+10"},       {1.0 / 3.0, "0.333333333"},
        {2.5e-7, "2.5e-07"},     {123.456789012, "123.456789"}, {0.1, "0.1"},
        {-30.0, "-30"},          {0.0, "0"},            {1e-4, "0.0001"},
        {1e-5, "1e-05"},         {123456789.0, "123456789"}, {-1.5e300, "-1.5e+300"},
        {1234567891.0, "1234567890"}, {-2e9, "-2000000000"}, {9999999999.5, "1e+10"},
        {999999999.5, "1000000000"}, {9.87654321e8, "987654321"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProbeFile::NumberText(c.value), c.text) << c.value;
}

TEST(CXMLFile, NumberReadingFollowsTheTranslatorRules)
{
    EXPECT_DOUBLE_EQ(ProbeFile::ParseNumber("0.1"), 0.1);
    // Blanks, tabs and line feeds around a number are accepted, though a text of blanks alone is
    // refused below.
    EXPECT_DOUBLE_EQ(ProbeFile::ParseNumber("  2.5e-07 \n\t"), 2.5e-7);
    EXPECT_DOUBLE_EQ(ProbeFile::ParseNumber("3e+10"), 3e10);
    // An exact comparison: the text keeps nine digits, and reading it must give the very double
    // that the literal 123.456789 stands for.
    EXPECT_EQ(ProbeFile::ParseNumber(ProbeFile::NumberText(123.456789012)), 123.456789);
    // The whole text must be one finite number, so trailing characters, a second number, "nan",
    // "inf" and a value beyond the range of double are refused.
    for (const char* bad : {"", " ", "abc", "1.5x", "1,5", "1 2", "nan", "inf", "1e999", "--1"}) {
        SCOPED_TRACE(bad);
        EXPECT_FERROLYN_ERROR(ProbeFile::ParseNumber(bad), 107, nullptr);
    }
}

namespace {

// Decimal comma, as many process locales have.
struct CommaPunct : std::numpunct<char> {
    // A stream that followed this locale would print 1234567.5 as "1.234.567,5", so a formatter
    // that depends on the global locale shows at once.
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

class GlobalLocaleGuard
{
public:
    // std::locale::global installs the new locale and returns the previous one, so this one call
    // both sets and saves. The destructor restores it even when an assertion leaves the test
    // early.
    explicit GlobalLocaleGuard(const std::locale& l) : m_old(std::locale::global(l)) {}
    ~GlobalLocaleGuard() { std::locale::global(m_old); }

private:
    std::locale m_old;
};

} // namespace

TEST(CXMLFile, NumbersIgnoreTheProcessLocale)
{
    // The locale takes ownership of the facet, which therefore needs no delete.
    GlobalLocaleGuard guard(std::locale(std::locale::classic(), new CommaPunct));
    EXPECT_EQ(ProbeFile::NumberText(1234567.5), "1234567.5");
    EXPECT_EQ(ProbeFile::NumberText(0.25), "0.25");
    EXPECT_DOUBLE_EQ(ProbeFile::ParseNumber("0.25"), 0.25);
    // A comma stays an error even while the process locale calls it the decimal point.
    EXPECT_FERROLYN_ERROR(ProbeFile::ParseNumber("0,25"), 107, nullptr);
}

TEST(CXMLFile, NewDocumentStoresTheDeclarationOnly)
{
    TempDir dir;
    const std::string path = dir.file("empty.xml");
    CXMLFile file;
    EXPECT_EQ(file.GetFileName(), nullptr);
    file.StoreToFile(path.c_str());
    EXPECT_EQ(readText(path), kDeclaration);
    // Both sides are character pointers, so EXPECT_EQ compares addresses, not text.
    EXPECT_EQ(file.GetFileName(), path.c_str());
}

TEST(CXMLFile, FileNameIsTheCallersPointer)
{
    TempDir dir;
    // The class hands back the caller's own pointer, so these strings are declared before the file
    // object and outlive it.
    const std::string a = dir.file("a.xml");
    const std::string b = dir.file("b.xml");
    writeText(a, "<x>1</x>");
    CXMLFile file;
    file.LoadFromFile(a.c_str());
    EXPECT_EQ(file.GetFileName(), a.c_str());
    file.StoreToFile(b.c_str());
    EXPECT_EQ(file.GetFileName(), b.c_str());
    file.CreateFromScratch();
    EXPECT_EQ(file.GetFileName(), nullptr);
}

TEST(CXMLFile, FailedLoadsKeepDocumentAndName)
{
    TempDir dir;
    const std::string good = dir.file("good.xml");
    writeText(good, "<a><b><c>kept</c></b></a>");
    ProbeFile file;
    file.LoadFromFile(good.c_str());

    const std::string missing = dir.file("missing.xml");
    EXPECT_FERROLYN_ERROR(file.LoadFromFile(missing.c_str()), 1, missing.c_str());
    // A folder given as the path is reported like a missing file, with code 1 and the caller's
    // pointer.
    EXPECT_FERROLYN_ERROR(file.LoadFromFile(dir.path().c_str()), 1, dir.path().c_str());

    struct Case {
        const char* name;
        std::string text;
    };
    // These files can be opened but their content is refused, so the error is 107 and carries no
    // file name.
    const Case bad[] = {
        {"text", "this is not XML"},
        {"empty", ""},
        {"unclosed", "<a><b>"},
        {"garbage-after-root", "<a/>\x01<"},
        {"unterminated-attribute", "<a x=\"1/>"},
        {"deep", std::string(100000, '<') + ""},
        {"deep-elements", [] {
             // 5000 start tags without an end tag: a reader that recurses per element must be
             // stopped before its stack grows with the file.
             std::string s;
             for (int i = 0; i < 5000; ++i)
                 s += "<e>";
             return s;
         }()},
    };
    for (const Case& c : bad) {
        const std::string path = dir.file(c.name);
        writeText(path, c.text);
        SCOPED_TRACE(c.name);
        EXPECT_FERROLYN_ERROR(file.LoadFromFile(path.c_str()), 107, nullptr);
    }
    // After nine failed loads the name and the value are still those of the one load that
    // succeeded.
    EXPECT_EQ(file.GetFileName(), good.c_str());
    EXPECT_EQ(file.RetrieveValue("a", "b", "c"), "kept");
}

TEST(CXMLFile, TextsThatWouldMakeHugeTreesAreRefused)
{
    TempDir dir;
    const std::string path = dir.file("wide.xml");
    std::string s = "<r>";
    s.reserve(40u << 20);
    // 9437184 elements of four bytes make about 36 MiB, well under the 256 MiB a file may have,
    // yet more than the 8388608 nodes a document may hold. The refusal therefore comes from the
    // node count and not from the size.
    for (int i = 0; i < 9 * 1024 * 1024; ++i)
        s += "<a/>";
    s += "</r>";
    writeText(path, s);
    CXMLFile file;
    EXPECT_FERROLYN_ERROR(file.LoadFromFile(path.c_str()), 107, nullptr);
}

TEST(CXMLFile, WellFormedDeepNestingWithinTheLimitLoads)
{
    TempDir dir;
    std::string s;
    // The attribute value holds a '>' and the comment below an element tag, so a depth count that
    // merely looked for brackets would go wrong. The entity is declared but not referenced, which
    // keeps the document loadable.
    for (int i = 0; i < 200; ++i)
        s += "<e a='>'>";
    for (int i = 0; i < 200; ++i)
        s += "</e>";
    writeText(dir.file("deep.xml"), "<?xml version='1.0'?><!-- <e> --><!DOCTYPE e [<!ENTITY x 'y'>]>" + s);
    CXMLFile file;
    const std::string path = dir.file("deep.xml");
    EXPECT_NO_THROW(file.LoadFromFile(path.c_str()));
}

TEST(CXMLFile, ReaderKeepsValuesCommentsAndAttributes)
{
    TempDir dir;
    const std::string path = dir.file("in.xml");
    writeText(path, "<r><!-- note --><g x=\"1\"><v> 2.5 </v><v>a&lt;b</v></g></r>");
    ProbeFile file;
    file.LoadFromFile(path.c_str());
    const auto& r = file.Document().get_child("r");
    // A comment is kept as a child under its own key, in its place among the elements.
    EXPECT_EQ(r.begin()->first, "<xmlcomment>");
    EXPECT_EQ(file.RetrieveValue("r", "g", "v"), " 2.5 ");
    // The attribute holder is a node without text of its own; the attributes are its children.
    EXPECT_EQ(file.RetrieveValue("r", "g", "<xmlattr>"), "");
    EXPECT_EQ(file.GetSubtree(r.get_child("g"), "v", 1).data(), "a<b");
    EXPECT_EQ(file.CountSubtrees(r.get_child("g"), "v"), 2);
}

TEST(CXMLFile, LoadAndStoreCyclesKeepTheFileAsTheFirstStoreWroteIt)
{
    // Layout between elements is the writer's; only text of its own kind
    // (a leaf's value, text beside elements) is the document's.
    TempDir dir;
    const std::string path = dir.file("cycle.xml");
    // The input mixes blanks, tabs and a carriage return between elements with text that must
    // survive: the leaf " 2.5 " and the "a" and "z" on either side of an element.
    writeText(path, std::string(kDeclaration)
                        + "<r>\n  <g x=\"1\">\n\t<v> 2.5 </v>\n\t<w>   </w>\n  </g>\r\n<m>a<b/>z</m>\n</r>\n");
    ProbeFile file;
    file.LoadFromFile(path.c_str());
    // Blank text between elements is dropped on loading; otherwise each store would add its own
    // layout to it and the file would grow with every cycle.
    EXPECT_EQ(file.Document().get_child("r").data(), "");
    EXPECT_EQ(file.Document().get_child("r.g").data(), "");
    EXPECT_EQ(file.RetrieveValue("r", "g", "v"), " 2.5 ");
    file.StoreToFile(path.c_str());
    const std::string first = readText(path);
    for (int cycle = 0; cycle < 3; ++cycle) {
        ProbeFile again;
        again.LoadFromFile(path.c_str());
        EXPECT_EQ(again.RetrieveValue("r", "g", "v"), " 2.5 ");
        // The text on both sides of the inner element is joined to "az". The first store thus
        // differs from the input, which is why the cycles are compared with that first store.
        EXPECT_EQ(again.Document().get_child("r.m").data(), "az");
        again.StoreToFile(path.c_str());
        EXPECT_EQ(readText(path), first) << "cycle " << cycle;
    }
}

TEST(CXMLFile, GetSubtreeCountsInDocumentOrder)
{
    ProbeFile file;
    const auto node = listWithThreeItems();
    // Positions count only the children with the key, so "note" in front of them does not shift
    // the numbers.
    EXPECT_EQ(file.GetSubtree(node, "k", 0).data(), "v0");
    EXPECT_EQ(file.GetSubtree(node, "k", 2).data(), "v2");
    EXPECT_FERROLYN_ERROR(file.GetSubtree(node, "k", 3), 107, nullptr);
    EXPECT_FERROLYN_ERROR(file.GetSubtree(node, "k", -1), 107, nullptr);
    EXPECT_FERROLYN_ERROR(file.GetSubtree(node, "none", 0), 107, nullptr);
    EXPECT_EQ(file.CountSubtrees(node, "k"), 3);
    // Keys are case-sensitive, and counting an absent key gives 0 where fetching one is an error.
    EXPECT_EQ(file.CountSubtrees(node, "K"), 0);
}

TEST(CXMLFile, ResizeGrowsAndShrinksWithoutTouchingSurvivors)
{
    ProbeFile file;
    auto node = listWithThreeItems();
    file.NondestructiveResize(node, "k", 5);
    ASSERT_EQ(file.CountSubtrees(node, "k"), 5);
    EXPECT_EQ(attr(node, "count"), "5");
    EXPECT_EQ(file.GetSubtree(node, "k", 1).data(), "v1");
    // Each added item starts with empty text, its position as idx and a count of 0, which lets it
    // be resized as a list in turn.
    for (int i = 3; i < 5; ++i) {
        const auto& k = file.GetSubtree(node, "k", i);
        EXPECT_EQ(k.data(), "");
        EXPECT_EQ(attr(k, "idx"), std::to_string(i));
        EXPECT_EQ(attr(k, "count"), "0");
    }

    file.NondestructiveResize(node, "k", 3);
    EXPECT_EQ(file.CountSubtrees(node, "k"), 3);
    EXPECT_EQ(attr(node, "count"), "3");
    // The cut starts at the fourth item, which was appended after "tail".
    EXPECT_EQ(file.CountSubtrees(node, "tail"), 1);
    EXPECT_EQ(file.GetSubtree(node, "k", 2).data(), "v2");

    // Shrinking the original list cuts from its third item to the end.
    auto cut = listWithThreeItems();
    file.NondestructiveResize(cut, "k", 2);
    EXPECT_EQ(file.CountSubtrees(cut, "k"), 2);
    EXPECT_EQ(file.CountSubtrees(cut, "tail"), 0);
    EXPECT_EQ(file.CountSubtrees(cut, "note"), 1);
    EXPECT_EQ(attr(cut, "count"), "2");

    // Resizing to the current size only rewrites count.
    cut.put("<xmlattr>.count", "7");
    file.NondestructiveResize(cut, "k", 2);
    EXPECT_EQ(attr(cut, "count"), "2");
    EXPECT_EQ(file.GetSubtree(cut, "k", 1).data(), "v1");

    // A negative size acts as 0. The cut starts at the first "k", so "note" before it stays while
    // "tail" behind it goes.
    for (int target : {0, -4}) {
        auto n = listWithThreeItems();
        file.NondestructiveResize(n, "k", target);
        EXPECT_EQ(file.CountSubtrees(n, "k"), 0);
        EXPECT_EQ(file.CountSubtrees(n, "note"), 1);
        EXPECT_EQ(file.CountSubtrees(n, "tail"), 0);
        EXPECT_EQ(attr(n, "count"), "0");
    }
}

// Long lists are found by position through an index kept beside the
// document: after every kind of change, each position holds what a walk
// finds there, in the file and in its copies.
TEST(CXMLFile, LongListsAreFoundByPositionThroughEveryChange)
{
    // Gathers the children by a plain walk and compares addresses, not values: a position that led
    // to another item with equal content, or to a node of another copy, would still fail. One
    // position past the end must be refused.
    const auto expectWalk = [](const ProbeFile& file, const ProbeFile::ptree& node, const char* step) {
        SCOPED_TRACE(step);
        std::vector<const ProbeFile::ptree*> walked;
        for (const auto& child : node)
            if (child.first == "k")
                walked.push_back(&child.second);
        ASSERT_EQ(file.CountSubtrees(node, "k"), int32_t(walked.size()));
        for (std::size_t i = 0; i < walked.size(); ++i)
            ASSERT_EQ(&file.GetSubtree(node, "k", int32_t(i)), walked[i]) << i;
        EXPECT_FERROLYN_ERROR(file.GetSubtree(node, "k", int32_t(walked.size())), 107, nullptr);
    };
    ProbeFile file;
    ProbeFile::ptree& list = file.Document().add("r", "");
    list.add("<xmlattr>.count", "0");
    file.NondestructiveResize(list, "k", 100);
    // Fifteen children of another key, so that what is appended next does not directly follow the
    // list.
    for (int i = 0; i < 100; i += 7)
        list.add("x", "between");
    expectWalk(file, list, "made");
    expectWalk(file, list, "read again");

    // Added straight to the tree and not through NondestructiveResize, so the count attribute
    // stays at 100 while the lookup has to find 101 items.
    list.add("k", "appended");
    expectWalk(file, list, "one appended");
    file.NondestructiveResize(list, "k", 40);
    expectWalk(file, list, "cut to 40");
    file.NondestructiveResize(list, "k", 300);
    expectWalk(file, list, "grown to 300");
    file.RemoveChildren(list, "x");
    expectWalk(file, list, "others removed");

    ProbeFile copy = file;
    const ProbeFile::ptree& copied = copy.Document().get_child("r");
    expectWalk(copy, copied, "copy");
    file.NondestructiveResize(list, "k", 20);
    // The copy still has its 300 items after the original shrank to 20, so a lookup that shared
    // its positions between the two would fail here.
    expectWalk(copy, copied, "copy after the original changed");
    copy = file;
    // Fetched anew, because the assignment replaced the tree that the earlier reference pointed
    // into.
    expectWalk(copy, copy.Document().get_child("r"), "assigned");
    file.RemoveChildren(list, "k");
    expectWalk(file, list, "all removed");
}

// What the store makes of a text, which the text setters bound.
TEST(CXMLFile, WrittenTextBytesAreWhatTheStoreWrites)
{
    TempDir dir;
    const std::string path = dir.file("text.xml");
    const auto storedSize = [&](const std::string& text) {
        ProbeFile file;
        file.Document().add("r.t", text);
        file.StoreToFile(path.c_str());
        return readText(path).size();
    };
    // A document with a one-letter text serves as the base, so that the declaration and tags
    // cancel out. The text "<&>\"'" takes 4 + 5 + 4 + 6 + 6 = 25 bytes, thus 24 more than the
    // base. An empty text is left out, since its element would take the short form.
    const std::size_t withLetter = storedSize("z");
    for (const std::string text : {"plain", "<&>\"'", "a\rb\nc\td", " ", "   ", " a ", "\xe9\xe8"}) {
        SCOPED_TRACE(::testing::PrintToString(text));
        EXPECT_EQ(storedSize(text) - withLetter, ProbeFile::WrittenTextBytes(text) - 1);
    }
}

TEST(CXMLFile, ResizeNeedsAttributes)
{
    ProbeFile file;
    ProbeFile::ptree node;
    node.add("k", "x");
    // The new size goes into an attribute, so a node without attributes is refused, and before any
    // item is added.
    EXPECT_FERROLYN_ERROR(file.NondestructiveResize(node, "k", 2), 107, nullptr);
    EXPECT_EQ(file.CountSubtrees(node, "k"), 1);
}

TEST(CXMLFile, SetValueCreatesOnlyTheLeaf)
{
    ProbeFile file;
    file.Document().add("a.b", "");
    file.SetValue("a", "b", "c", "1");
    // The second call replaces the value; the count of 1 below shows that no sibling was added.
    file.SetValue("a", "b", "c", "2");
    EXPECT_EQ(file.RetrieveValue("a", "b", "c"), "2");
    EXPECT_EQ(file.CountSubtrees(file.Document().get_child("a.b"), "c"), 1);
    // Only the last level may be created. A missing parent is an error, so a mistyped path does
    // not grow a new branch.
    EXPECT_FERROLYN_ERROR(file.SetValue("a", "x", "c", "1"), 107, nullptr);
    EXPECT_FERROLYN_ERROR(file.RetrieveValue("a", "b", "d"), 107, nullptr);
    EXPECT_FERROLYN_ERROR(file.RetrieveValue("z", "b", "c"), 107, nullptr);
}

TEST(CXMLFile, NullPathsAreRefused)
{
    CXMLFile file;
    EXPECT_FERROLYN_ERROR(file.LoadFromFile(nullptr), 104, nullptr);
    EXPECT_FERROLYN_ERROR(file.StoreToFile(nullptr), 104, nullptr);
}

TEST(CXMLFile, StoreReplacesAtomically)
{
    TempDir dir;
    const std::string path = dir.file("data.xml");
    writeText(path, "old contents that are longer than the new ones, by far, really");
    // A mode that differs from the usual default, so that a replacement which did not carry the
    // old mode over would show.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    CXMLFile file;
    file.StoreToFile(path.c_str());
    EXPECT_EQ(readText(path), kDeclaration);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Through a symbolic link the link stays and its file is replaced.
    const std::string link = dir.file("link.xml");
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    writeText(path, "old");
    file.StoreToFile(link.c_str());
    // lstat looks at the link itself; stat would follow it and report a regular file even with the
    // link intact.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readText(path), kDeclaration);
}

TEST(CXMLFile, StoreFollowsTheUmaskAndWritesInPlaceWhereTheFolderTakesNoFile)
{
    TempDir dir;
    CXMLFile file;
    struct stat st;
    const std::string fresh = dir.file("fresh.xml");
    // With this umask a new file's usual 0666 becomes 0600. The old mask returns right after the
    // store, before an assertion can leave the test.
    const mode_t before = ::umask(077);
    file.StoreToFile(fresh.c_str());
    ::umask(before);
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // The folder takes no new file, the file itself is writable (a lab's
    // shared folder): the store writes into the file, as an editor does,
    // and leaves nothing beside it. Root may write any folder, so the store
    // runs as nobody in a child process.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string folder = dir.file("ro");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string path = folder + "/data.xml";
    // Longer than the new content, so that an in-place write which did not shorten the file would
    // leave some of it behind.
    const std::string old(5000, 'o');
    writeText(path, old);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group goes first, because after setuid the process may no longer change it. Exit
        // code 2 sets a failed switch of user apart from a failed store.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        // Written in place, the old content is kept in the user's own folder.
        bool stored = false;
        {
            const hostilefs::OwnStateFolder state;
            // -1: nothing was thrown.
            stored = sorrelbytest::caught([&] { file.StoreToFile(path.c_str()); }).code == -1;
        }
        ::_exit(stored ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readText(path), kDeclaration);
    EXPECT_EQ(sorrelbytest::listFolder(folder), "data.xml ");
    // Writable again, so that the file in it can be removed by a user other than root.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
}

namespace {

// A filled document larger than what is free on a full 64 KiB disk.
void loadLargeDocument(CXMLFreqTempLevelMeasDataFile& file)
{
    file.LoadFromFile((std::string(kvntest::testDataDir()) + "/ftl_filled.xml").c_str());
    // This field alone exceeds the 65536 bytes of the disk, whatever else the loaded file holds.
    file.SetCalLab(std::string(70000, 'l'));
}

} // namespace

// A full disk and a read-only folder fail the store with the system's cause
// in errno, and the old file stays byte for byte.
TEST(CXMLFile, HostileDisksFailTheStoreAndKeepTheOldFile)
{
    CXMLFreqTempLevelMeasDataFile file;
    loadLargeDocument(file);
    const std::string old(20000, 'o');
    TempDir dir;
    const std::string disk = dir.file("disk");
    ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
    for (const hostilefs::Disk kind : {hostilefs::Disk::Full, hostilefs::Disk::ReadOnly}) {
        SCOPED_TRACE(hostilefs::nameOf(kind));
        const int cause = kind == hostilefs::Disk::Full ? ENOSPC : EROFS;
        const hostilefs::Outcome outcome = hostilefs::onHostileDisk(disk, kind, old, [&](const std::string& oldFile) {
            // Cleared first, so that an older error cannot pass for the cause of this store.
            errno = 0;
            const FerrolynDLLError e = sorrelbytest::caught([&] { file.StoreToFile(oldFile.c_str()); });
            // Saved at once, since the string work below may change errno.
            const int error = errno;
            // Findings are collected as text and returned, and the comparison after the run
            // expects none.
            std::string wrong;
            if (e.code != 2 || e.file != oldFile.c_str())
                wrong += "error " + std::to_string(e.code) + "; ";
            if (error != cause)
                wrong += std::string("errno says '") + std::strerror(error) + "'; ";
            const std::string left = sorrelbytest::listFolder(disk);
            if (left != "filler old.dat " && left != "old.dat ")
                wrong += "left: " + left;
            return wrong;
        });
        if (!outcome.skipped.empty())
            GTEST_SKIP() << "no mount namespace for a small file system: " << outcome.skipped;
        EXPECT_EQ(outcome.failures, "");
    }
}

// A store killed in the middle of its write leaves the old file whole.
TEST(CXMLFile, AKillInTheMiddleOfAStoreKeepsTheOldFile)
{
    CXMLFreqTempLevelMeasDataFile file;
    loadLargeDocument(file);
    TempDir dir;
    const std::string path = dir.file("kept.xml");
    const std::string old(20000, 'o');
    writeText(path, old);
    // The document is over 70000 bytes, so a limit of 35000 stops the write part way. SIGXFSZ is
    // the signal a process gets for exceeding its file size limit, which shows that the store
    // really died there.
    EXPECT_EQ(hostilefs::killedWhileWriting(35000, [&] { file.StoreToFile(path.c_str()); }), SIGXFSZ);
    EXPECT_EQ(readText(path), old);
}

TEST(CXMLFile, FailedStoresLeaveTheOldFileAndNoLitter)
{
    TempDir dir;
    const std::string loaded = dir.file("loaded.xml");
    writeText(loaded, "<x/>");
    CXMLFile file;
    file.LoadFromFile(loaded.c_str());

    const std::string noDir = dir.file("missing/out.xml");
    EXPECT_FERROLYN_ERROR(file.StoreToFile(noDir.c_str()), 2, noDir.c_str());
    EXPECT_EQ(std::string(CXMLFile::LastRefusal()), noDir + " cannot be written: no such file or directory");
    const std::string readOnly = dir.file("read-only.xml");
    writeText(readOnly, "<old/>");
    // Replacing a file by renaming needs write permission on the folder only, so a read-only file
    // has to be refused by an explicit check.
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    EXPECT_FERROLYN_ERROR(file.StoreToFile(readOnly.c_str()), 2, readOnly.c_str());
    EXPECT_EQ(std::string(CXMLFile::LastRefusal()), readOnly + " cannot be written: it is read-only");
    EXPECT_EQ(readText(readOnly), "<old/>");
    ::unlink(readOnly.c_str());
    const std::string sub = dir.file("sub");
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    EXPECT_FERROLYN_ERROR(file.StoreToFile(sub.c_str()), 2, sub.c_str());
    // The failed stores do not change the name, which still points to the file loaded at the
    // start.
    EXPECT_EQ(file.GetFileName(), loaded.c_str());

    // Only the two entries made above remain in the folder.
    EXPECT_EQ(sorrelbytest::listFolder(dir.path()), "loaded.xml sub ");
}

// A store cut by a kill leaves its temporary file; the next store removes
// it first, so that on a small disk it cannot block every later store.
TEST(CXMLFile, TheNextStoreRemovesWhatAKilledOneLeft)
{
    TempDir dir;
    const std::string path = dir.file("a.xml");
    writeText(path, "<x/>");
    CXMLFile file;
    file.LoadFromFile(path.c_str());
    // Leaves the remains of a killed save of 65536 bytes beside the document; the listing below
    // must show the document alone.
    const std::string leftover = hostilefs::leftoverOfKilledSave(path, std::string(1 << 16, 'x'));
    ASSERT_FALSE(leftover.empty());
    EXPECT_NO_THROW(file.StoreToFile(path.c_str()));
    EXPECT_EQ(sorrelbytest::listFolder(dir.path()), "a.xml ");
}

TEST(CXMLFile, WriteFailureMidwayKeepsTheOldFile)
{
    TempDir dir;
    const std::string path = dir.file("kept.xml");
    const std::string old = "<old>content</old>\n";
    writeText(path, old);
    // A file size limit makes the write fail part way; the limit is set in
    // a child process so it cannot affect other tests.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // With the signal ignored, a write past 64 bytes returns an error instead of ending the
        // process, so the store's own error path runs. The hundred items of forty letters go far
        // beyond that.
        struct rlimit limit = {64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ProbeFile file;
        for (int i = 0; i < 100; ++i)
            file.Document().add("root.item", std::string(40, 'x'));
        FerrolynDLLError e = sorrelbytest::caught([&] { file.StoreToFile(path.c_str()); });
        ::_exit(e.code == 2 && e.file == path.c_str() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // The child exits with 0 only when the error had code 2 and the caller's own path pointer.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Read by the parent, which has no such limit.
    EXPECT_EQ(readText(path), old);
}
