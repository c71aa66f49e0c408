// The capacity census: every document kind, built through each setter that
// sizes it, stores, and loads whole in another process; at the capacity's
// edge one item more is refused by the setter, with its cause. The files
// an earlier version stored load and store back byte for byte.
#include "capacityrows.h"
#include "testdatadir.h"

#include <kvn_common/capacity.h>
#include <kvn_common/xmlcheck.h>
#include <sorrelby/cxmlfreqtemplevelmeasdatafile.h>
#include <sorrelby/cxmlreflectionmeasdatafile.h>
#include <tavendra/ctavendra.h>
#include <tavendra/ctavendrautil.h>

#include <gtest/gtest.h>
#include <lzma.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using capacityrows::Row;
using capacityrows::Sizing;
using Ftl = CXMLFreqTempLevelMeasDataFile;
using Refl = CXMLReflectionMeasDataFile;

// In one read: the files here run to hundreds of megabytes, and the test
// code is built unoptimised, where a byte-wise iterator costs seconds.
std::string readFile(const std::string& path)
{
    // Opened at its end, so tellg gives the size without a second call. A file that cannot be
    // opened reads as an empty string, the same answer as for an empty file.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return std::string();
    const std::streamoff size = in.tellg();
    std::string bytes(size > 0 ? std::size_t(size) : 0, '\0');
    in.seekg(0);
    in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    // Cut to what the read delivered, so a file that got shorter since tellg leaves no tail of
    // zero bytes.
    bytes.resize(std::size_t(in.gcount()));
    return bytes;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The fixture unpacked (xz).
std::string unpack(const std::string& path)
{
    // The decoder keeps a pointer into these bytes, so they have to live until lzma_end.
    const std::string packed = readFile(path);
    lzma_stream stream = LZMA_STREAM_INIT;
    // UINT64_MAX lifts the decoder's memory limit; a lower one would end the decoding of a large
    // fixture with an error.
    if (lzma_stream_decoder(&stream, UINT64_MAX, 0) != LZMA_OK)
        return std::string();
    std::string out;
    char buffer[1 << 16];
    stream.next_in = reinterpret_cast<const uint8_t*>(packed.data());
    stream.avail_in = packed.size();
    lzma_ret ret = LZMA_OK;
    while (ret == LZMA_OK) {
        stream.next_out = reinterpret_cast<uint8_t*>(buffer);
        stream.avail_out = sizeof buffer;
        // LZMA_FINISH from the first call, because the whole input is already in next_in. The loop
        // goes on while the answer is LZMA_OK; the end of the stream, damaged data or input that
        // stops early each give another code and end it.
        ret = lzma_code(&stream, LZMA_FINISH);
        // The last round seldom fills the buffer: avail_out is what stayed unused, so 65536 minus
        // it is what was decoded.
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    lzma_end(&stream);
    // What was decoded before an error is dropped, so a caller has one test to make: an empty
    // answer means a missing or damaged fixture.
    return ret == LZMA_STREAM_END ? out : std::string();
}

// Owns a folder from construction to destruction, when it goes with everything in it. Hand it on
// by reference: a copy would delete the same folder at its own end.
class TempDir
{
public:
    TempDir()
    {
        // An array, not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X's.
        char pattern[] = "/tmp/kvn-capacity-XXXXXX";
        m_path = ::mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Runs the work in a child process: its exit status, or -1. What the child
// says goes to standard error.
int inChild(const std::function<int()>& work)
{
    // Output still buffered at the fork would exist in both processes, and the child's own flush
    // would print it a second time.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // The exit status tells how the child ended: the work's own answer, 8 for a
        // FerrolynDLLError, 7 for another exception. No exception may get past this block, or the
        // child would unwind into the test and go on running it beside the parent.
        int status = 9;
        try {
            status = work();
        } catch (const FerrolynDLLError& e) {
            // Printed here because the refusal texts were set in the child's memory, which the
            // parent does not see.
            std::fprintf(stderr, "child: error %d (%s%s)\n", int(e.code), CXMLFile::LastRefusal(),
                         CTavendra::LastXmlRefusal());
            status = 8;
        } catch (...) {
            status = 7;
        }
        // _exit flushes no stdio buffers, hence the flush by hand. It also runs no destructors,
        // and that is needed: a normal way out could destroy the child's copy of the parent's
        // TempDir and delete the folder while the parent still compares files in it.
        std::fflush(nullptr);
        ::_exit(status);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    // A child ended by a signal has no exit status and answers -1, so a crash cannot pass for the
    // 0 the callers ask for.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Decides which class a row is built and loaded with. It has to agree with the casts in
// buildSkeleton, addItems and itemsOf: a reference cast to the wrong class throws std::bad_cast.
bool isReflection(Sizing s)
{
    return s == Sizing::ReflectionSlices || s == Sizing::ReflectionPoints;
}

// The grid's fixed sides, 21 x 13 = 273 channels for one frequency slice. buildSkeleton, addItems
// and itemsOf share them; changed in one place alone, itemsOf would count a whole grid as 0.
constexpr int kTemps = 21;
constexpr int kLevels = 13;

std::vector<double> repeated(std::size_t n, double value)
{
    return std::vector<double>(n, value);
}

// The skeleton every measurement row starts from, and the row's items.
void buildSkeleton(CXMLMeasDataFile& file, Sizing s)
{
    // Sizings not named here need nothing beyond the fresh document. The two kinds of points need
    // one slice first, since addItems puts them at index 0.
    if (s == Sizing::Grid) {
        auto& f = dynamic_cast<Ftl&>(file);
        f.AppendCalFreqVector(repeated(401, 1e9));
        f.AppendCalTempVector(repeated(kTemps, 25));
        f.AppendCalLevelVector(repeated(kLevels, -10));
    } else if (s == Sizing::ReflectionPoints) {
        dynamic_cast<Refl&>(file).SetFreqSliceCount(1);
    } else if (s == Sizing::LevelPoints) {
        dynamic_cast<Ftl&>(file).SetSliceDimension(1, 1, 1);
    }
}

// Called twice on the same file at the capacity's edge, first with the full count and then with 1,
// so each case has to add to what is there and not replace it.
void addItems(CXMLMeasDataFile& file, Sizing s, std::size_t n)
{
    switch (s) {
    case Sizing::DeviceNamesEmpty:
        file.AppendDeviceVector(std::vector<std::string>(n));
        break;
    case Sizing::FrequenciesOneDigit:
        dynamic_cast<Ftl&>(file).AppendCalFreqVector(repeated(n, 1));
        break;
    case Sizing::FrequenciesTenDigits:
        dynamic_cast<Ftl&>(file).AppendCalFreqVector(repeated(n, 1234567890));
        break;
    case Sizing::Levels:
        dynamic_cast<Ftl&>(file).AppendCalLevelVector(repeated(n, -1.5));
        break;
    case Sizing::Grid: {
        auto& f = dynamic_cast<Ftl&>(file);
        // The setter takes the new total, not an increase: with 30 slices in the file, n = 1 asks
        // for 31. The reflection slices below are counted the same way.
        f.SetSliceDimension(f.GetFreqSliceCount() + static_cast<int32_t>(n), kTemps, kLevels);
        break;
    }
    case Sizing::ReflectionSlices: {
        auto& f = dynamic_cast<Refl&>(file);
        f.SetFreqSliceCount(f.GetFreqSliceCount() + static_cast<int32_t>(n));
        break;
    }
    case Sizing::ReflectionPoints:
        dynamic_cast<Refl&>(file).AppendCalPointVector(0, std::vector<Refl::CalPoint>(n, {0.5, -0.25, 0.01}));
        break;
    case Sizing::LevelPoints:
        dynamic_cast<Ftl&>(file).AppendCalPointVector(0, 0, 0, std::vector<Ftl::CalPoint>(n, {1e-3, -10, 0.02, 25}));
        break;
    // The property sizings have no items in a measurement file; the census sends them to
    // propertiesRow instead.
    default:
        break;
    }
}

// What a row's items amount to in the loaded file.
std::size_t itemsOf(const CXMLMeasDataFile& file, Sizing s)
{
    switch (s) {
    case Sizing::DeviceNamesEmpty:
        return file.GetDeviceList().size();
    case Sizing::FrequenciesOneDigit:
    case Sizing::FrequenciesTenDigits:
        return dynamic_cast<const Ftl&>(file).GetCalFreqs().size();
    case Sizing::Levels:
        return dynamic_cast<const Ftl&>(file).GetCalLevels().size();
    case Sizing::Grid: {
        const auto& f = dynamic_cast<const Ftl&>(file);
        const int32_t n = f.GetFreqSliceCount();
        // The slice count alone would not show a grid cut short, so the last slice's last
        // temperature must hold its 13 levels too; otherwise the answer is 0 and the caller's
        // comparison fails. The test for n > 0 comes first to keep n - 1 from becoming -1.
        return n > 0 && f.GetChannelCount(n - 1, kTemps - 1) == kLevels ? std::size_t(n) : 0;
    }
    case Sizing::ReflectionSlices:
        return std::size_t(dynamic_cast<const Refl&>(file).GetFreqSliceCount());
    case Sizing::ReflectionPoints:
        return dynamic_cast<const Refl&>(file).GetCalPoints(0).size();
    case Sizing::LevelPoints:
        return dynamic_cast<const Ftl&>(file).GetCalPoints(0, 0, 0).size();
    default:
        return 0;
    }
}

std::unique_ptr<CXMLMeasDataFile> newFile(Sizing s)
{
    if (isReflection(s)) {
        auto f = std::make_unique<Refl>();
        f->CreateFromScratch();
        return f;
    }
    auto f = std::make_unique<Ftl>();
    f->CreateFromScratch();
    return f;
}

std::size_t nodesOfFile(const std::string& path)
{
    const std::string text = readFile(path);
    // Used here to count, not to judge: the bounds of 2^30 are 128 times the 8388608 nodes a data
    // file holds, so a file at or slightly past the capacity is still counted to its end.
    return kvn::checkXmlDocument(text.data(), text.size(), kvn::kMaxXmlDepth, std::size_t(1) << 30,
                                 kvn::XmlEncoding::Utf8, kvn::XmlControls::Refused,
                                 kvn::XmlNodeBound{std::size_t(1) << 30, 1, std::size_t(1) << 30})
        .nodes;
}

// Loads in a child, checks the items, stores again there: the parent then
// compares the two files.
void loadElsewhereAndCompare(Sizing s, const std::string& path, const std::string& again, std::size_t items)
{
    const int status = inChild([&] {
        // Both branches are spelled as the base pointer because the conditional needs one common
        // type. CreateFromScratch is not called, as the content comes from the load.
        std::unique_ptr<CXMLMeasDataFile> f = isReflection(s) ? std::unique_ptr<CXMLMeasDataFile>(new Refl)
                                                              : std::unique_ptr<CXMLMeasDataFile>(new Ftl);
        f->LoadFromFile(path.c_str());
        if (itemsOf(*f, s) != items) {
            std::fprintf(stderr, "child: %zu items, not %zu\n", itemsOf(*f, s), items);
            return 2;
        }
        f->StoreToFile(again.c_str());
        return 0;
    });
    // A failed ASSERT leaves this function alone, not the test, so the caller's remaining rows or
    // fixtures still run.
    ASSERT_EQ(status, 0);
    // EXPECT_TRUE on purpose: EXPECT_EQ would print both strings on a difference, and these are
    // whole files.
    EXPECT_TRUE(readFile(path) == readFile(again)) << "stored back differently";
}

void measurementRow(const Row& row, const TempDir& dir)
{
    const std::string path = dir.file("row.xml");
    const std::string again = dir.file("again.xml");
    std::size_t count = row.count;
    std::size_t slack = 0;
    // kAtCapacity is a marker, not a number of items. The real count is worked out by storing the
    // bare skeleton and counting the nodes it already takes.
    if (count == capacityrows::kAtCapacity) {
        std::unique_ptr<CXMLMeasDataFile> skeleton = newFile(row.sizing);
        buildSkeleton(*skeleton, row.sizing);
        skeleton->StoreToFile(path.c_str());
        const std::size_t free = kvn::kMeasurementFileCapacity.nodes.most - nodesOfFile(path);
        // For example, with 8388601 nodes free and 3 nodes an item, count is 2796200 and slack is
        // 1: one item more would need 3 nodes where 1 is left, and the full file ends 1 node below
        // the capacity.
        count = free / row.nodesPerItem;
        slack = free % row.nodesPerItem;
    }
    {
        // The document ends with this block, before the file is read back and the child builds its
        // own, so a tree of millions of nodes is not held through the load.
        std::unique_ptr<CXMLMeasDataFile> f = newFile(row.sizing);
        buildSkeleton(*f, row.sizing);
        ASSERT_NO_THROW(addItems(*f, row.sizing, count));
        if (row.count == capacityrows::kAtCapacity) {
            // One item more than the capacity holds: refused, the cause named.
            try {
                // The refusal must also leave the document as it was: the same object is stored
                // below, and its nodes and items are then compared with count, without this one.
                addItems(*f, row.sizing, 1);
                ADD_FAILURE() << "one item past the capacity was taken";
            } catch (const FerrolynDLLError& e) {
                EXPECT_EQ(e.code, 107);
                EXPECT_NE(std::string(CXMLFile::LastRefusal()).find(" refused: the file would hold "),
                          std::string::npos)
                    << CXMLFile::LastRefusal();
                EXPECT_NE(std::string(CXMLFile::LastRefusal()).find("more than the 8388608 a data file holds"),
                          std::string::npos);
            }
            EXPECT_LT(slack, row.nodesPerItem);
        }
        ASSERT_NO_THROW(f->StoreToFile(path.c_str())) << CXMLFile::LastRefusal();
    }
    if (row.count == capacityrows::kAtCapacity) {
        // An exact count, not a bound: a node left behind by the refused item, or one too few for
        // an item taken, shows here.
        EXPECT_EQ(nodesOfFile(path), kvn::kMeasurementFileCapacity.nodes.most - slack);
    }
    loadElsewhereAndCompare(row.sizing, path, again, count);
}

void fillProperties(CTavendra& set, std::size_t count)
{
    // At the capacity's edge the loop has no end of its own and runs until a setter refuses. The
    // numbered names keep each round adding a property instead of writing over an earlier one.
    for (std::size_t i = 0; count == capacityrows::kAtCapacity || i < count; ++i) {
        try {
            set.SetPropertyValue("k" + std::to_string(i), "");
        } catch (const FerrolynDLLError& e) {
            // A refusal belongs to the edge row alone; a row with a fixed count has to fit whole.
            ASSERT_EQ(count, capacityrows::kAtCapacity) << "refused at " << i;
            EXPECT_EQ(e.code, 213);
            // Short names reach the bytes of text first, as stored they are
            // far from the densest layout.
            const std::string refusal = CTavendra::LastSetterRefusal();
            const std::string field = "Property \"k" + std::to_string(i) + "\" refused: ";
            EXPECT_TRUE(refusal
                            == field + "the set would hold more than "
                                + std::to_string(kvn::kPropertiesTextCapacity.settableNodes)
                                + " property nodes, which no store reads back"
                        || refusal
                            == field + "the properties would take more than "
                                + std::to_string(kvn::kPropertiesTextCapacity.settableBytes)
                                + " bytes of text, which no store holds beside the set's records")
                << refusal;
            // The set keeps k0 up to the name before the refused one, and propertiesRow goes on to
            // store exactly that.
            return;
        }
    }
}

void propertiesRow(const Row& row, const TempDir& dir)
{
    const std::string path = dir.file("row.tvd");
    const std::string again = dir.file("again.tvd");
    // The version is given as characters: PropertiesV31 makes '3' and '1', PropertiesV4 makes '4'
    // and '0', any other sizing '3' and '0'. The calls below take the major one first.
    const char minor = row.sizing == Sizing::PropertiesV31 ? '1' : '0';
    const char major = row.sizing == Sizing::PropertiesV4 ? '4' : '3';
    std::size_t properties = 0;
    {
        CTavendra set;
        fillProperties(set, row.count);
        // Taken from the set and not from row.count, which at the capacity's edge is a marker and
        // says nothing of how many were accepted.
        properties = set.GetPropertiesFlattened().size();
        ASSERT_NO_THROW(CTavendraUtil::StoreTVDToFile2(set, path.c_str(), major, minor));
    }
    if (major == '4')
        return;   // no reader of the archive; its members are checked where it is written
    const int status = inChild([&] {
        CTavendra set;
        const CTavendraUtil::Version v = CTavendraUtil::LoadTVDFromFile2(set, path.c_str());
        // Status 3 tells a wrong version or a load warning from status 2, a wrong number of
        // properties.
        if (v != CTavendraUtil::Version(major, minor) || *CTavendra::LastLoadWarning())
            return 3;
        if (set.GetPropertiesFlattened().size() != properties) {
            std::fprintf(stderr, "child: %zu properties, not %zu\n", set.GetPropertiesFlattened().size(), properties);
            return 2;
        }
        CTavendraUtil::StoreTVDToFile2(set, again.c_str(), major, minor);
        return 0;
    });
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(readFile(path) == readFile(again)) << "stored back differently";
}

// The census rows at the capacity's edge hold millions of nodes: they run
// where KVN_CAPACITY_EDGE is set (their own ctest entry).
bool edgeRows()
{
    // Unset, empty or starting with 0 means no; "1" or "yes" means yes.
    const char* v = std::getenv("KVN_CAPACITY_EDGE");
    return v && *v && *v != '0';
}

TEST(CapacityCensus, EveryKindStoresWhatItsSettersTookAndLoadsItWhole)
{
    // One folder for the whole run: a row writes over the files of the row before it, so the large
    // files do not pile up on the disk.
    TempDir dir;
    for (const Row& row : capacityrows::kRows) {
        // A run takes either the edge rows or the others, never both, so the whole census needs
        // two runs, with the variable and without it.
        if ((row.count == capacityrows::kAtCapacity) != edgeRows())
            continue;
        SCOPED_TRACE(row.name);
        const auto start = std::chrono::steady_clock::now();
        if (capacityrows::isProperties(row.sizing))
            propertiesRow(row, dir);
        else
            measurementRow(row, dir);
        // For the log only: a row that turns slow shows here first.
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("[   row    ] %s: %.1f s\n", row.name, took.count());
    }
}

// A document written as text, not by our setters: its elements, each
// repeated, inside a root, nested below `levels` elements.
std::string repeatedText(const std::string& item, std::size_t count, int levels = 0)
{
    std::string text = "<r>";
    // The root is level 1, so an item lies at levels + 2: 254 gives the 256 of the case that
    // loads, 255 the 257 of the one refused as too deep.
    for (int i = 0; i < levels; ++i)
        text += "<n>";
    // An upper bound, so the appends below do not reallocate: a level takes 7 bytes for its two
    // tags and is given 8, and the root's 7 fit in the 16.
    text.reserve(item.size() * count + 8 * std::size_t(levels) + 16);
    for (std::size_t i = 0; i < count; ++i)
        text += item;
    for (int i = 0; i < levels; ++i)
        text += "</n>";
    return text + "</r>";
}

// An element of 50 one-letter attributes, each after two blanks.
std::string paddedAttributes()
{
    std::string item = "<e";
    // 26 small and 24 capital letters, none twice, since XML refuses a repeated attribute name. An
    // attribute takes 6 bytes, the element 2 + 50 x 6 + 2 = 304, and 20,000 of them about 6.1 MB.
    for (const char* c = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX"; *c; ++c)
        item += std::string("  ") + *c + "=\"\"";
    return item + "/>";
}

// Documents written by hand, as dense or as deep as the load takes: the
// load takes each, and the store writes it back so that it loads again and
// stores the same bytes; or the load refuses it and says why, when its
// store could not write it. The store's densest line is the load's bound.
TEST(CapacityCensus, WhatTheLoadTakesItsStoreWritesBack)
{
    TempDir dir;
    const std::size_t most = kvn::kMeasurementFileCapacity.nodes.most;
    // The cases keep bare pointers into the strings built from this one, so those have to be
    // declared before the table and outlive it.
    const std::string tooLarge = "cannot be stored back: larger than any data file (256 MiB) at element ";
    // The text is 47185920 / 1007 = 46857 elements of 1000 quotes. At 6 bytes a quote the store
    // would write 281,142,000 bytes, past the 268,435,456 of 256 MiB, though the file read is
    // under 45 MiB.
    const std::string quotes = tooLarge + "\"q\"; its markup characters, written as references (such as "
                                          "\"&quot;\"), grow it";
    // These elements lie at level 250. With one byte of indent for each level above, 1,100,000 x
    // 249 = 273,900,000 bytes of indent alone pass 256 MiB, from a file of about 4.4 MB.
    const std::string deep = tooLarge + "\"b\"";
    struct Case {
        const char* name;
        // A function and not a string, so a document of many megabytes is built when its case runs
        // and not for the cases skipped.
        std::function<std::string()> text;
        bool edge;
        // Null: the load takes it.
        const char* refusal;
    };
    // The case at the capacity keeps one node for the root and counts three for a line: (8388608 -
    // 1) / 3 = 2796202 lines, which with the root make 8388607 nodes.
    const Case cases[] = {
        {"20,000 elements of 50 attributes padded with blanks (6.1 MB)",
         [] { return repeatedText(paddedAttributes(), 20000); }, false, nullptr},
        {"the store's densest line, beyond the allowance", [] { return repeatedText("\t<b c=\"\"/>\n", 200000); },
         false, nullptr},
        {"the store's densest line, at the capacity", [&] { return repeatedText("\t<b c=\"\"/>\n", (most - 1) / 3); },
         true, nullptr},
        {"an empty element 256 levels down", [] { return repeatedText("<b/>", 1, 254); }, false, nullptr},
        {"an empty element 257 levels down", [] { return repeatedText("<b/>", 1, 255); }, false,
         kvn::xmlFaultText(kvn::XmlFault::TooDeep)},
        {"45 MiB of quotes, six bytes each as written",
         [] { return repeatedText("<q>" + std::string(1000, '\'') + "</q>", (std::size_t(45) << 20) / 1007); },
         false, quotes.c_str()},
        {"a million elements 250 levels down, each indented as deep",
         [] { return repeatedText("<b/>", 1100000, 248); }, false, deep.c_str()},
    };
    for (const Case& c : cases) {
        if (c.edge != edgeRows())
            continue;
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("hand.xml");
        const std::string stored = dir.file("stored.xml");
        const std::string again = dir.file("again.xml");
        writeFile(path, c.text());
        const int status = inChild([&] {
            CXMLFile file;
            try {
                file.LoadFromFile(path.c_str());
            } catch (const FerrolynDLLError& e) {
                // The whole refusal text has to match, not a part of it, so a refusal for another
                // cause ends in status 2.
                if (!c.refusal || e.code != 107 || std::string(CXMLFile::LastRefusal()) != c.refusal) {
                    std::fprintf(stderr, "child: refused: %s\n", CXMLFile::LastRefusal());
                    return 2;
                }
                return 0;
            }
            if (c.refusal)
                return 3;
            // From here on no refusal is expected. The handler above covers the first load alone,
            // so an error in this store, the second load or the second store reaches inChild and
            // ends in status 8.
            file.StoreToFile(stored.c_str());
            // A new object, so the second store can draw on nothing but what the first one wrote.
            CXMLFile back;
            back.LoadFromFile(stored.c_str());
            back.StoreToFile(again.c_str());
            return 0;
        });
        ASSERT_EQ(status, 0);
        if (!c.refusal) {
            // The two stored files are compared, not the one written by hand: its blanks and line
            // breaks need not be those the store writes.
            EXPECT_TRUE(readFile(stored) == readFile(again)) << "stored back differently";
        }
    }
}

std::string earlier(const std::string& module, const std::string& name)
{
    return std::string(kvntest::testDataDir()) + "/" + module + "/tests/data/earlier/" + name + ".xz";
}

// An earlier version wrote these with the setters' largest documents; each
// loads with every item and stores back byte for byte.
TEST(CapacityCensus, FilesAnEarlierVersionStoredLoadWholeAndStoreBackEqual)
{
    if (edgeRows())
        GTEST_SKIP();
    TempDir dir;
    struct Fixture {
        const char* name;
        Sizing sizing;
        // What itemsOf is to count, which need not be the number in the name: for reflection
        // points it looks at slice 0 alone.
        std::size_t items;
    };
    const Fixture fixtures[] = {
        {"freqs-400000.xml", Sizing::FrequenciesOneDigit, 400000},
        {"empty-slices-100000.xml", Sizing::Grid, 0},
        {"refl-slices-240000.xml", Sizing::ReflectionSlices, 240000},
        {"refl-points-400000.xml", Sizing::ReflectionPoints, 100000},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        const std::string text = unpack(earlier("sorrelby", f.name));
        // unpack answers empty for a fixture that is missing or damaged; stopping here keeps that
        // from looking like a fault of the load.
        ASSERT_FALSE(text.empty());
        const std::string path = dir.file(f.name);
        const std::string again = dir.file(std::string("again-") + f.name);
        writeFile(path, text);
        // 100,000 frequency slices of one temperature and one channel.
        if (f.sizing == Sizing::Grid) {
            // itemsOf judges a grid by its 21 temperatures and 13 levels and cannot count this
            // one, so it is checked here, in the test's own process, and its items value of 0 is
            // not used.
            Ftl file;
            ASSERT_NO_THROW(file.LoadFromFile(path.c_str())) << CXMLFile::LastRefusal();
            EXPECT_EQ(file.GetFreqSliceCount(), 100000);
            // Index 99999 is the last of the 100,000 slices, so a file that lost its end shows
            // here.
            EXPECT_EQ(file.GetChannelCount(99999, 0), 1);
            file.StoreToFile(again.c_str());
            EXPECT_TRUE(readFile(again) == text);
            continue;
        }
        loadElsewhereAndCompare(f.sizing, path, again, f.items);
    }
    for (const char* name : {"props-170000-v30.tvd", "props-170000-v31.tvd"}) {
        SCOPED_TRACE(name);
        const std::string bytes = unpack(earlier("tavendra", name));
        ASSERT_FALSE(bytes.empty());
        CTavendra set;
        // Declared outside the macro, whose statement has a scope of its own, because the store
        // below needs it.
        CTavendraUtil::Version v;
        ASSERT_NO_THROW(v = CTavendraUtil::LoadTVDFromBuffer2(set, bytes)) << CTavendra::LastXmlRefusal();
        EXPECT_STREQ(CTavendra::LastLoadWarning(), "");
        EXPECT_EQ(set.GetPropertiesFlattened().size(), 170000u);
        EXPECT_EQ(set.GetPropertyValue("k169999"), "");
        std::string back;
        // Stored in the version the load reported: the loop covers 3.0 and 3.1 files, and each is
        // to come back in its own form.
        CTavendraUtil::StoreTVDToBuffer2(set, back, v.first, v.second);
        EXPECT_TRUE(back == bytes) << "stored back differently";
    }
}

} // namespace
