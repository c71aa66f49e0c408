// The file readers and setters fed the hostile corpus that every reader of
// outside XML gets: each gives its error, and the document is as it was.
#include "hostilexml.h"
#include "sorrelbytestutil.h"
#include "testdatadir.h"

#include <sorrelby/cxmlfreqtemplevelmeasdatafile.h>
#include <sorrelby/cxmlreflectionmeasdatafile.h>

#include <kvn_common/xmlcheck.h>

#include <functional>

using sorrelbytest::TempDir;
using sorrelbytest::readText;
using sorrelbytest::writeText;

namespace {

std::string hostileFrameFile(const char* name)
{
    return readText(std::string(kvntest::testDataDir()) + "/" + name);
}

// The filled reflection file, without its declaration, open before the
// root's end tag.
hostile::Frame reflectionFrame()
{
    std::string text = hostileFrameFile("refl_filled.xml");
    text.erase(0, text.find("?>") + 2);
    // The last end tag is the root's, so text put between head and tail becomes the root's last
    // content. For <r><x/></r> the head is <r><x/> and the tail </r>.
    const std::size_t close = text.rfind("</");
    return {text.substr(0, close), text.substr(close)};
}

} // namespace

TEST(HostileInput, TheLoaderRefusesTheCorpusAndKeepsTheDocument)
{
    TempDir dir;
    const std::string good = std::string(kvntest::testDataDir()) + "/refl_filled.xml";
    const std::string path = dir.file("hostile.xml");
    const std::string before = dir.file("before.xml");
    const std::string after = dir.file("after.xml");
    const hostile::Frame frame = reflectionFrame();
    // The bare frame has to load first. Only then can a refusal in the loop be put down to what a
    // case adds and not to the frame.
    writeText(path, frame.head + frame.tail);
    CXMLReflectionMeasDataFile check;
    ASSERT_NO_THROW(check.LoadFromFile(path.c_str()));

    for (const hostile::XmlCase& c : hostile::xmlCorpus(frame)) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so no case starts from what an earlier one left behind.
        CXMLReflectionMeasDataFile file;
        file.LoadFromFile(good.c_str());
        // The reference is the document as the writer stores it, not the source file, whose layout
        // may differ from the writer's. Equal texts before and after then mean the failed load
        // changed nothing that gets stored.
        file.StoreToFile(before.c_str());
        writeText(path, c.text);
        EXPECT_FERROLYN_ERROR(file.LoadFromFile(path.c_str()), 107, nullptr);
        file.StoreToFile(after.c_str());
        EXPECT_EQ(readText(before), readText(after));
    }
}

TEST(HostileInput, SettersRefuseWhatTheLoaderWouldRefuseBeforeAnythingGrows)
{
    struct Case {
        const char* name;
        std::function<void(CXMLFreqTempLevelMeasDataFile&)> set;
    };
    // The first case has modest factors, but their product is 3,000,000 channels; the second has
    // one factor at the largest 32-bit int. The text case is one character longer than 256 x 2^20,
    // that is 268,435,457.
    const Case cases[] = {
        {"slices of 2000 x 1500 x 1", [](CXMLFreqTempLevelMeasDataFile& f) { f.SetSliceDimension(2000, 1500, 1); }},
        {"slices of 2^31 - 1", [](CXMLFreqTempLevelMeasDataFile& f) { f.SetSliceDimension(2147483647, 1, 1); }},
        {"reflection slices", [](CXMLFreqTempLevelMeasDataFile&) {
             // The refusal comes from a reflection file made here and passes out through c.set.
             // The file handed in is not touched.
             CXMLReflectionMeasDataFile r;
             r.CreateFromScratch();
             r.SetFreqSliceCount(2147483647);
         }},
        {"cal lab text beyond the file bound",
         [](CXMLFreqTempLevelMeasDataFile& f) { f.SetCalLab(std::string((std::size_t(256) << 20) + 1, 'x')); }},
    };
    TempDir dir;
    const std::string before = dir.file("before.xml");
    const std::string after = dir.file("after.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CXMLFreqTempLevelMeasDataFile file;
        file.LoadFromFile((std::string(kvntest::testDataDir()) + "/ftl_filled.xml").c_str());
        file.StoreToFile(before.c_str());
        EXPECT_FERROLYN_ERROR(c.set(file), 107, nullptr);
        file.StoreToFile(after.c_str());
        EXPECT_EQ(readText(before), readText(after));
    }
}

TEST(HostileInput, TheDensestFilesTheWritersProduceLoadUnderTheSizeBound)
{
    // Skeletons (slices and channels without points) and lists of short
    // numbers spend the fewest bytes on a node; beyond the fixed allowance
    // they still read back, and a hostile file of the same size with more
    // nodes does not.
    TempDir dir;
    // Both cases write to this one path, which is why a failed store ends the test: the load would
    // otherwise read the file of the case before.
    const std::string path = dir.file("dense.xml");
    struct Case {
        const char* name;
        std::function<void(const std::string&)> store;
        std::function<void(const std::string&)> load;
    };
    const Case cases[] = {
        {"skeleton of 150 x 40 x 8 slices",
         [](const std::string& p) {
             CXMLFreqTempLevelMeasDataFile f;
             f.CreateFromScratch();
             f.SetSliceDimension(150, 40, 8);
             for (int i = 0; i < 150; ++i)
                 f.AppendCalFreq(0);
             f.StoreToFile(p.c_str());
         },
         [](const std::string& p) {
             CXMLFreqTempLevelMeasDataFile f;
             f.LoadFromFile(p.c_str());
             EXPECT_EQ(f.GetFreqSliceCount(), 150);
         }},
        {"reflection skeleton of 25,000 slices",
         [](const std::string& p) {
             CXMLReflectionMeasDataFile f;
             f.CreateFromScratch();
             f.SetFreqSliceCount(25000);
             // The remainder keeps each frequency to a single digit, so the 25,000 list entries
             // stay as short as numbers can be.
             for (int i = 0; i < 25000; ++i)
                 f.AppendCalFreq(i % 10);
             f.StoreToFile(p.c_str());
         },
         [](const std::string& p) {
             CXMLReflectionMeasDataFile f;
             f.LoadFromFile(p.c_str());
             EXPECT_EQ(f.GetFreqSliceCount(), 25000);
             EXPECT_EQ(f.GetCalFreqs().size(), 25000u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_THROW(c.store(path));
        const std::string text = readText(path);
        const kvn::XmlCheck check = kvn::checkXmlDocument(text.data(), text.size());
        ASSERT_TRUE(check.wellFormed);
        // A quarter above the fixed allowance, so the load below can succeed only if the limit
        // also grows with the size of the text.
        EXPECT_GT(check.nodes, kvn::kXmlNodeAllowance + kvn::kXmlNodeAllowance / 4);
        EXPECT_NO_THROW(c.load(path));
        // Attributes are the only denser text than the writers make.
        std::string hostile = "<a>";
        // Each repeated piece is nine bytes and holds an element and an attribute. Stopping nine
        // short keeps the total within a few bytes of the real file: for a text of 100, ten pieces
        // bring 3 up to 93, and the end tag makes 97.
        while (hostile.size() < text.size() - 9)
            hostile += "<b c=''/>";
        hostile += "</a>";
        EXPECT_EQ(kvn::checkXmlDocument(hostile.data(), hostile.size()).fault, kvn::XmlFault::TooManyNodes);
    }
    // A skeleton past the capacity is refused by its setter, which says why;
    // what the setter took, the store writes.
    CXMLFreqTempLevelMeasDataFile f;
    f.CreateFromScratch();
    f.SetSliceDimension(300, 40, 8);
    // The figures fit four nodes for each frequency slice, temperature slice and channel. Now: 4 x
    // (300 + 12,000 + 96,000) + 34 = 433,234. Added: 4 x (1,748 + 55,936 + 2,020,352) = 8,312,144,
    // where the 300 old slices keep 32 temperatures of 8 channels. What the smaller temperature
    // count would drop is not deducted. The sum, 8,745,378, is over the limit.
    EXPECT_FERROLYN_ERROR(f.SetSliceDimension(2048, 32, 32), 107, nullptr);
    // Read straight after the refused call, and from the class, not from f, since it tells of the
    // latest refusal.
    EXPECT_STREQ(CXMLFile::LastRefusal(),
                 "Slice dimension 2048 x 32 x 32 refused: the file would hold 433234 + 8312144 elements and "
                 "attributes, more than the 8388608 a data file holds");
    // The refused call left the earlier dimensions in place, so the store below writes the 300 x
    // 40 x 8 skeleton.
    EXPECT_EQ(f.GetFreqSliceCount(), 300);
    EXPECT_NO_THROW(f.StoreToFile(path.c_str()));
    CXMLFreqTempLevelMeasDataFile back;
    back.LoadFromFile(path.c_str());
    // 299 and 39 are the highest indices of that skeleton, so its far corner has come back with
    // all 8 channels.
    EXPECT_EQ(back.GetChannelCount(299, 39), 8);
}
