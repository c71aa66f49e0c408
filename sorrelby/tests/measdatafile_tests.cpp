/*
 * Exercises the two calibration data documents, frequency/temperature/level and reflection,
 * through their public setters, getters and file calls. A test usually builds a document with
 * CreateFromScratch or from XML text written by hand, edits it, then compares either the stored
 * bytes or the values a second object loads. Setters and getters need a measdata element first, so
 * one of CreateFromScratch and LoadFromFile has to come before them. Failures are checked by code:
 * 1 for a file that cannot be opened, 302 for a wrong signature, 303 for a wrong type, and 107 for
 * missing, unreadable or refused content. Many tests also check that a refused call leaves the
 * document as it was.
 */
#include "sorrelbytestutil.h"
#include "testdatadir.h"

#include <sorrelby/cxmlfreqtemplevelmeasdatafile.h>
#include <sorrelby/cxmlreflectionmeasdatafile.h>

#include <cmath>
#include <functional>
#include <locale>

#include <dlfcn.h>

using sorrelbytest::TempDir;
using sorrelbytest::readText;
using sorrelbytest::writeText;

using Ftl = CXMLFreqTempLevelMeasDataFile;
using Refl = CXMLReflectionMeasDataFile;

namespace {

// Returns the whole text of a reference file from the test data directory. Callers compare it with
// what a store wrote, so a change in indentation, attribute order or number format fails the test
// as surely as a wrong value does.
std::string dataFileText(const char* name)
{
    return readText(std::string(kvntest::testDataDir()) + "/" + name);
}

// Fills the fields both document types share, through the base class, so one helper serves either.
// The document must already hold its skeleton, because the setters fail with 107 without one. The
// laboratory text contains markup characters, so the reference file also pins how they are
// escaped. The devices arrive by one single and one vector append and read back as Generator,
// Reference, Switch.
void fillCommon(CXMLMeasDataFile& f)
{
    f.SetSensorName("WMX-Z51");
    f.SetStockNumber("1138.0005.02");
    f.SetSerialNumber("100123");
    f.SetCalDate("2026-12-12");
    f.SetCalLab("Lab <A> & B");
    f.SetCalEng("J. Doe");
    f.SetTemperature("23.5");
    f.SetHumidity("45 %");
    f.AppendDevice("Generator");
    f.AppendDeviceVector({"Reference", "Switch"});
}

// A file of the given type around the given body inside measdata.
std::string measFile(const std::string& type, const std::string& body)
{
    // The signature is fixed and correct here, so tests built on this helper get past the
    // signature check and vary just the type and the body. The body is pasted in unescaped and
    // must be XML already.
    return "<?xml version=\"1.0\"?>\n<measdata signature=\"SENSOR-MEAS-DATA-FILE\" type=\"" + type
           + "\">" + body + "</measdata>\n";
}

// Children of measdata that hold the identity, calibration and environment groups, with a
// different short value in each field. The sensor name S is what the refused-load test looks for
// afterwards.
const std::string kIdentity =
    "<sensorid><sensorname>S</sensorname><stocknumber>1</stocknumber><serialnumber>2</serialnumber>"
    "</sensorid><calinfo><caldate>d</caldate><callab>l</callab><caleng>e</caleng></calinfo>"
    "<environmental><temperature>t</temperature><humidity>h</humidity></environmental>";

} // namespace

// Pins what CreateFromScratch builds, before any setter has run. The other exact-text tests start
// from this skeleton, so when they fail together with this one, look here first.
TEST(MeasDataFile, NewDocumentsStoreTheSkeleton)
{
    TempDir dir;
    const std::string ftlPath = dir.file("ftl.xml");
    const std::string reflPath = dir.file("refl.xml");
    Ftl ftl;
    ftl.CreateFromScratch();
    ftl.StoreToFile(ftlPath.c_str());
    EXPECT_EQ(readText(ftlPath), dataFileText("ftl_new.xml"));
    Refl refl;
    refl.CreateFromScratch();
    refl.StoreToFile(reflPath.c_str());
    EXPECT_EQ(readText(reflPath), dataFileText("refl_new.xml"));
}

TEST(MeasDataFile, FilledDocumentsStoreExactly)
{
    TempDir dir;
    const std::string ftlPath = dir.file("ftl.xml");
    Ftl ftl;
    ftl.CreateFromScratch();
    fillCommon(ftl);
    ftl.SetRefFreq(5e7);
    ftl.SetRefTemp(296.15);
    ftl.AppendCalFreqVector({1e9, 3e10});
    ftl.AppendCalTemp(273.15);
    ftl.AppendCalLevelVector({-30, 0.001});
    // The grid must exist before a cell is addressed, since setting a DUT temperature or appending
    // to a missing cell is an error. Two channels are made and just channel 1 is filled, which
    // leaves channel 0 as the empty cell the read-back test needs.
    ftl.SetSliceDimension(1, 1, 2);
    ftl.SetDUTTemp(0, 0, 1, 296.15);
    ftl.AppendCalPoint(0, 0, 1, {1e-3, -30, 0.05, 296.15});
    // NaN as the temperature of a point means that it has none. The read-back test gets NaN again
    // for this second point.
    ftl.AppendCalPoint(0, 0, 1, {2e-3, -27, 0.05, NAN});
    ftl.StoreToFile(ftlPath.c_str());
    EXPECT_EQ(readText(ftlPath), dataFileText("ftl_filled.xml"));

    const std::string reflPath = dir.file("refl.xml");
    Refl refl;
    refl.CreateFromScratch();
    refl.SetSensorName("WMX-Z51");
    refl.AppendDevice("VNA");
    refl.AppendCalFreq(1e9);
    refl.AppendCalPowerVector({-20, 0});
    refl.SetFreqSliceCount(1);
    // A reflection cell is a frequency slice alone, so one index addresses it, and the slice count
    // set on the line before must already cover that index. The three values of a point are real,
    // imag and unc.
    refl.AppendCalPointVector(0, {{0.0125, -0.003, 0.002}, {0.01, 0, 0.002}});
    refl.StoreToFile(reflPath.c_str());
    EXPECT_EQ(readText(reflPath), dataFileText("refl_filled.xml"));
}

TEST(MeasDataFile, FilledDocumentsReadBack)
{
    Ftl ftl;
    // Loads the reference file rather than the output of the previous test, so this test stands by
    // itself and checks the reader apart from the writer.
    const std::string ftlPath = std::string(kvntest::testDataDir()) + "/ftl_filled.xml";
    ftl.LoadFromFile(ftlPath.c_str());
    EXPECT_EQ(ftl.GetSensorName(), "WMX-Z51");
    EXPECT_EQ(ftl.GetStockNumber(), "1138.0005.02");
    EXPECT_EQ(ftl.GetSerialNumber(), "100123");
    // The internal serial number was not set when this document was filled, and its getter answers
    // with an empty text instead of an error.
    EXPECT_EQ(ftl.GetSerialNumberInternal(), "");
    EXPECT_EQ(ftl.GetCalDate(), "2026-12-12");
    EXPECT_EQ(ftl.GetCalLab(), "Lab <A> & B");
    EXPECT_EQ(ftl.GetCalEng(), "J. Doe");
    EXPECT_EQ(ftl.GetTemperature(), "23.5");
    EXPECT_EQ(ftl.GetHumidity(), "45 %");
    EXPECT_EQ(ftl.GetDeviceList(), (std::vector<std::string>{"Generator", "Reference", "Switch"}));
    EXPECT_EQ(ftl.GetRefFreq(), 5e7);
    EXPECT_EQ(ftl.GetRefTemp(), 296.15);
    EXPECT_EQ(ftl.GetCalFreqs(), (std::vector<double>{1e9, 3e10}));
    EXPECT_EQ(ftl.GetCalTemps(), (std::vector<double>{273.15}));
    EXPECT_EQ(ftl.GetCalLevels(), (std::vector<double>{-30, 0.001}));
    EXPECT_EQ(ftl.GetFreqSliceCount(), 1);
    EXPECT_EQ(ftl.GetTempSliceCount(0), 1);
    EXPECT_EQ(ftl.GetChannelCount(0, 0), 2);
    EXPECT_EQ(ftl.GetDUTTemp(0, 0, 1), 296.15);
    // Channel 0 exists but never got a DUT temperature. A number has no empty value to return, so
    // the getter fails, while the point list of the same channel further down is simply empty.
    EXPECT_FERROLYN_ERROR(ftl.GetDUTTemp(0, 0, 0), 107, nullptr);
    const auto points = ftl.GetCalPoints(0, 0, 1);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].power, 1e-3);
    EXPECT_EQ(points[0].level, -30);
    EXPECT_EQ(points[0].unc, 0.05);
    EXPECT_EQ(points[0].temp, 296.15);
    // NaN compares unequal to itself, so EXPECT_EQ could never pass here and isnan has to be used.
    EXPECT_TRUE(std::isnan(points[1].temp));
    EXPECT_TRUE(ftl.GetCalPoints(0, 0, 0).empty());

    Refl refl;
    const std::string reflPath = std::string(kvntest::testDataDir()) + "/refl_filled.xml";
    refl.LoadFromFile(reflPath.c_str());
    EXPECT_EQ(refl.GetCalPowers(), (std::vector<double>{-20, 0}));
    const auto rp = refl.GetCalPoints(0);
    ASSERT_EQ(rp.size(), 2u);
    EXPECT_EQ(rp[0].real, 0.0125);
    EXPECT_EQ(rp[0].imag, -0.003);
    EXPECT_EQ(rp[0].unc, 0.002);
}

// Separates empty from missing: text fields of a new document read as empty strings and lists as
// empty vectors, but the reference values have no number to give and fail with 107. A reflection
// slice that was not created fails too, because a count of 0 leaves even index 0 out of range.
TEST(MeasDataFile, NewDocumentGettersAreEmpty)
{
    Ftl ftl;
    ftl.CreateFromScratch();
    EXPECT_EQ(ftl.GetSensorName(), "");
    EXPECT_EQ(ftl.GetHumidity(), "");
    EXPECT_TRUE(ftl.GetDeviceList().empty());
    EXPECT_TRUE(ftl.GetCalFreqs().empty());
    EXPECT_EQ(ftl.GetFreqSliceCount(), 0);
    EXPECT_FERROLYN_ERROR(ftl.GetRefFreq(), 107, nullptr);
    EXPECT_FERROLYN_ERROR(ftl.GetRefTemp(), 107, nullptr);

    Refl refl;
    refl.CreateFromScratch();
    EXPECT_EQ(refl.GetFreqSliceCount(), 0);
    EXPECT_FERROLYN_ERROR(refl.GetCalPoints(0), 107, nullptr);
}

// The descriptors belong to the class, not to the content: none of the three objects has loaded or
// created a document, and each still answers. The base class answers with the unknown descriptor.
TEST(MeasDataFile, MeasurementKindsArePrivateDescriptors)
{
    Ftl ftl;
    Refl refl;
    CXMLMeasDataFile base;
    EXPECT_STREQ(ftl.GetMeasurementType()->name, "temp");
    EXPECT_EQ(ftl.GetMeasurementType()->index, 3);
    EXPECT_STREQ(refl.GetMeasurementType()->name, "refl");
    EXPECT_EQ(refl.GetMeasurementType()->index, 2);
    const CMeasurement* unknown = base.GetMeasurementType();
    EXPECT_STREQ(unknown->name, "unknown measurement");
    EXPECT_EQ(unknown->index, -1);
    // The sentinel points to itself, so following next never reaches a null pointer. A walk along
    // the chain has to stop by recognising this descriptor, not by testing for null.
    EXPECT_EQ(unknown->next, unknown);
    // The chain runs temp, lin, s-par to the sentinel.
    EXPECT_EQ(ftl.GetMeasurementType()->next->next->next, unknown);

    // The descriptors stay inside the library; the error's type information
    // is visible so that other libraries can catch it.
    void* lib = ::dlopen("libSorrelby.so.0", RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD hands out a handle just when the library is already in the process, so a null
    // here means that the tests run without the shared library of that name, and the symbol checks
    // would mean nothing. A successful dlopen also adds a reference, which the dlclose at the end
    // gives back.
    ASSERT_NE(lib, nullptr);
    // dlsym finds exported symbols only, so null shows that the descriptor is not visible from
    // outside. The names are the mangled forms of sorrelby_kinds::kTemp and kUnknown; renaming
    // either variable would let these two checks pass without testing anything.
    EXPECT_EQ(::dlsym(lib, "_ZN14sorrelby_kinds5kTempE"), nullptr);
    EXPECT_EQ(::dlsym(lib, "_ZN14sorrelby_kinds8kUnknownE"), nullptr);
    EXPECT_NE(::dlsym(lib, "_ZTI16FerrolynDLLError"), nullptr);
    ::dlclose(lib);
}

// Loads each text into both document types, since the same file may be right for one and wrong for
// the other. New objects are made for each row, so no earlier load can influence the result.
TEST(MeasDataFile, LoadErrorTable)
{
    TempDir dir;
    const std::string ftlType = "FREQ_TEMP_LEVEL_RESPONSE";
    struct Case {
        const char* name;
        std::string text;
        int32_t ftlCode;
        int32_t reflCode;
    };
    // The rows pin the order of the checks. A missing root or attribute gives 107. A signature
    // that differs, even by case or one trailing blank, gives 302 in both types, although its type
    // would suit one of them, so the signature is judged before the type. Only then does a type
    // that does not match exactly give 303.
    const Case cases[] = {
        {"not-xml", "measdata", 107, 107},
        {"other-root", "<other signature=\"SENSOR-MEAS-DATA-FILE\"/>", 107, 107},
        {"no-signature", "<measdata type=\"REFLECTION_COEFFICIENT\"/>", 107, 107},
        {"no-attributes", "<measdata/>", 107, 107},
        {"signature-case", "<measdata signature=\"sensor-meas-data-file\" type=\"" + ftlType + "\"/>", 302, 302},
        {"signature-blank", "<measdata signature=\"SENSOR-MEAS-DATA-FILE \" type=\"" + ftlType + "\"/>", 302, 302},
        {"no-type", "<measdata signature=\"SENSOR-MEAS-DATA-FILE\"/>", 107, 107},
        {"ftl-type", measFile(ftlType, ""), 0, 303},
        {"refl-type", measFile("REFLECTION_COEFFICIENT", ""), 303, 0},
        {"type-case", measFile("reflection_coefficient", ""), 303, 303},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        writeText(path, c.text);
        Ftl ftl;
        // A 0 in the table stands for a load that succeeds, and it is turned into -1 for the
        // macro. The row ftl-type, for example, passes -1 here and 303 for the reflection object
        // below.
        EXPECT_FERROLYN_ERROR(ftl.LoadFromFile(path.c_str()), c.ftlCode == 0 ? -1 : c.ftlCode, nullptr);
        Refl refl;
        EXPECT_FERROLYN_ERROR(refl.LoadFromFile(path.c_str()), c.reflCode == 0 ? -1 : c.reflCode, nullptr);
    }
    const std::string missing = dir.file("missing.xml");
    Ftl ftl;
    // A file that cannot be opened is the one failure in this test that carries a detail text, the
    // path that was asked for. The content errors above expect none.
    EXPECT_FERROLYN_ERROR(ftl.LoadFromFile(missing.c_str()), 1, missing.c_str());
}

TEST(MeasDataFile, RefusedLoadKeepsTheDocument)
{
    TempDir dir;
    const std::string good = dir.file("good.xml");
    writeText(good, measFile("REFLECTION_COEFFICIENT", kIdentity));
    Refl refl;
    // This load gives the object a known file name and sensor name. Both must survive each refused
    // load that follows, so a load may replace the document only after the new file has passed its
    // checks.
    refl.LoadFromFile(good.c_str());

    const std::string missing = dir.file("missing.xml");
    EXPECT_FERROLYN_ERROR(refl.LoadFromFile(missing.c_str()), 1, missing.c_str());
    const std::string broken = dir.file("broken.xml");
    writeText(broken, "<measdata");
    EXPECT_FERROLYN_ERROR(refl.LoadFromFile(broken.c_str()), 107, nullptr);
    EXPECT_EQ(refl.GetFileName(), good.c_str());
    EXPECT_EQ(refl.GetSensorName(), "S");

    // A well-formed file of another kind is refused before it replaces the
    // document, and the refusal says why.
    struct Case {
        const char* name;
        std::string text;
        int32_t code;
        const char* refusal;
    };
    // The first row carries a sensor name of its own, F. If the loader took the content before
    // judging the type, the name check in the loop would find F in place of S.
    const Case cases[] = {
        {"other type", measFile("FREQ_TEMP_LEVEL_RESPONSE", "<sensorid><sensorname>F</sensorname></sensorid>"), 303,
         "a file of type \"FREQ_TEMP_LEVEL_RESPONSE\", not REFLECTION_COEFFICIENT"},
        {"other signature", "<measdata signature=\"OTHER\" type=\"REFLECTION_COEFFICIENT\"/>", 302,
         "signature is not SENSOR-MEAS-DATA-FILE"},
        {"no type", "<measdata signature=\"SENSOR-MEAS-DATA-FILE\"/>", 107, "no measdata element with a type attribute"},
        {"other root", "<other/>", 107, "no measdata element with a signature attribute"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string other = dir.file("other.xml");
        writeText(other, c.text);
        // LastRefusal is read right after the failing load, because it describes the latest one.
        // The error code alone cannot tell the last two rows apart, as both are 107; the text can.
        EXPECT_FERROLYN_ERROR(refl.LoadFromFile(other.c_str()), c.code, nullptr);
        EXPECT_STREQ(CXMLFile::LastRefusal(), c.refusal);
        EXPECT_EQ(refl.GetFileName(), good.c_str());
        EXPECT_EQ(refl.GetSensorName(), "S");
    }
    EXPECT_FERROLYN_ERROR(refl.LoadFromFile(missing.c_str()), 1, missing.c_str());
    EXPECT_STREQ(CXMLFile::LastRefusal(), "cannot be opened for reading");
    // A load that succeeds empties the refusal text, so the message about the missing file cannot
    // linger and be taken for the state of this load.
    refl.LoadFromFile(good.c_str());
    EXPECT_STREQ(CXMLFile::LastRefusal(), "");
}

// Points written by hand: fields in any order, among other children and
// comments; the first field of a name counts, a later one of the same name
// is ignored (also when it is unreadable).
TEST(MeasDataFile, HandWrittenPointsReadByTheirFirstFields)
{
    TempDir dir;
    const std::string ftlPath = dir.file("ftl.xml");
    // The temp directly under channel is the DUT temperature and must not be mixed up with the
    // temp inside a point. The power inside the other element lies outside any calpoint and must
    // not become a point, so three points are expected and not four.
    writeText(ftlPath, measFile("FREQ_TEMP_LEVEL_RESPONSE",
                                "<freqslices><freqslice><tempslice><channel>"
                                "<temp>300</temp>"
                                "<calpoint idx=\"0\"><temp>1</temp><unc>2</unc><!-- x --><level>3</level>"
                                "<power>4</power><power>oops</power><extra>e</extra></calpoint>"
                                "<calpoint><power> 5 </power><unc>6</unc><level>7</level><temp>warm</temp>"
                                "<temp>8</temp></calpoint>"
                                "<other><power>9</power></other>"
                                "<calpoint><power>10</power><level>11</level><unc>12</unc><unc>x</unc></calpoint>"
                                "</channel></tempslice></freqslice></freqslices>"));
    Ftl ftl;
    ftl.LoadFromFile(ftlPath.c_str());
    const auto points = ftl.GetCalPoints(0, 0, 0);
    ASSERT_EQ(points.size(), 3u);
    // The values follow the element names, not their order: the file lists temp 1, unc 2, level 3,
    // power 4. The second power, oops, comes after a usable one and does no harm.
    EXPECT_EQ(points[0].power, 4);
    EXPECT_EQ(points[0].level, 3);
    EXPECT_EQ(points[0].unc, 2);
    EXPECT_EQ(points[0].temp, 1);
    // White space around a number is accepted, so " 5 " reads as 5.
    EXPECT_EQ(points[1].power, 5);
    EXPECT_EQ(points[1].unc, 6);
    // The first temp decides even when it is no number: warm gives NaN, and the 8 that follows is
    // not used as a substitute. Temperature is the one field where this is tolerated; an
    // unreadable power or level would fail the read.
    EXPECT_TRUE(std::isnan(points[1].temp));   // the first temp is unreadable
    EXPECT_EQ(points[2].unc, 12);
    EXPECT_TRUE(std::isnan(points[2].temp));

    const std::string reflPath = dir.file("refl.xml");
    writeText(reflPath, measFile("REFLECTION_COEFFICIENT",
                                 "<freqslices><freqslice>"
                                 "<calpoint><unc>3</unc><imag>2</imag><real>1</real><real>x</real></calpoint>"
                                 "<calpoint><real>4</real><imag>5</imag><unc>6</unc></calpoint>"
                                 "</freqslice><freqslice><calpoint><real>1</real><unc>3</unc></calpoint>"
                                 "</freqslice></freqslices>"));
    Refl refl;
    refl.LoadFromFile(reflPath.c_str());
    const auto rp = refl.GetCalPoints(0);
    ASSERT_EQ(rp.size(), 2u);
    EXPECT_EQ(rp[0].real, 1);
    EXPECT_EQ(rp[0].imag, 2);
    EXPECT_EQ(rp[0].unc, 3);
    EXPECT_EQ(rp[1].real, 4);
    // The point in slice 1 has no imag, so reading that slice fails as a whole. Slice 0 read
    // without trouble just above, which shows that one bad slice does not spoil the others.
    EXPECT_FERROLYN_ERROR(refl.GetCalPoints(1), 107, nullptr);   // no imag
}

TEST(MeasDataFile, OperationErrorsOnLoadedFiles)
{
    TempDir dir;
    const std::string path = dir.file("odd.xml");
    // One file that gathers many oddities: counts that are wrong, missing or not integers, idx
    // values out of order, numbers with extra text, and a channel with no attributes. It loads
    // without error, because the loader checks signature and type and leaves the rest to the call
    // that needs it.
    writeText(path, measFile("FREQ_TEMP_LEVEL_RESPONSE",
                             "<sensorid><sensorname>S</sensorname></sensorid>"
                             "<devicelist count=\"x\"><device idx=\"1\">b</device><device idx=\"0\">a</device>"
                             "</devicelist>"
                             "<refvalues><freq>1 GHz</freq><temp> 296 </temp></refvalues>"
                             "<calfreqs count=\"2\"><freq idx=\"1\">2</freq><!-- c --><freq idx=\"0\">1</freq></calfreqs>"
                             "<caltemps><temp>1</temp></caltemps>"
                             "<callevels count=\"1\"><level>oops</level></callevels>"
                             "<freqslices count=\"9\"><freqslice idx=\"0\" count=\"1\">"
                             "<tempslice idx=\"0\" count=\"1\"><channel idx=\"0\" count=\"2.5\">"
                             "<calpoint><power>1</power><level>2</level><unc>3</unc></calpoint>"
                             "<calpoint><power>1</power><level>2</level></calpoint>"
                             "</channel><channel/></tempslice></freqslice></freqslices>"));
    Ftl ftl;
    ftl.LoadFromFile(path.c_str());
    // Items come back in document order whatever their idx says.
    EXPECT_EQ(ftl.GetDeviceList(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(ftl.GetCalFreqs(), (std::vector<double>{2, 1}));
    EXPECT_EQ(ftl.GetSerialNumberInternal(), "");
    // The sensorid group is there but has no serialnumber, which is an error for this getter. The
    // internal serial number is missing just the same, yet it reads as empty, so it is treated as
    // an optional field.
    EXPECT_FERROLYN_ERROR(ftl.GetSerialNumber(), 107, nullptr);
    EXPECT_FERROLYN_ERROR(ftl.GetCalDate(), 107, nullptr);
    // The file has no calinfo group at all, and a setter does not create one. It adds a missing
    // field only inside a group that exists.
    EXPECT_FERROLYN_ERROR(ftl.SetCalDate("x"), 107, nullptr);
    // An append takes the next idx from the count attribute, so it needs a readable integer there
    // and does not fall back on counting the elements.
    EXPECT_FERROLYN_ERROR(ftl.AppendDevice("c"), 107, nullptr);        // count not an integer
    EXPECT_FERROLYN_ERROR(ftl.AppendCalTemp(1), 107, nullptr);         // no count at all
    EXPECT_FERROLYN_ERROR(ftl.ReplaceCalTempVector({1}), 107, nullptr);
    // The refused replace must check for the count attribute before it removes the old items.
    // Otherwise the list would be empty here instead of still holding 1.
    EXPECT_EQ(ftl.GetCalTemps(), (std::vector<double>{1}));           // nothing removed
    EXPECT_FERROLYN_ERROR(ftl.GetCalLevels(), 107, nullptr);           // unreadable number
    // The whole text must be a number: "1 GHz" is refused and not read as 1, while the blanks
    // around 296 in the next check are harmless.
    EXPECT_FERROLYN_ERROR(ftl.GetRefFreq(), 107, nullptr);
    EXPECT_EQ(ftl.GetRefTemp(), 296);
    // Elements are counted, not the count attributes.
    EXPECT_EQ(ftl.GetFreqSliceCount(), 1);
    // Elements are what counts here as well: the second channel has no attributes, yet it is
    // included.
    EXPECT_EQ(ftl.GetChannelCount(0, 0), 2);
    EXPECT_FERROLYN_ERROR(ftl.GetCalPoints(0, 0, 0), 107, nullptr);    // second point without unc
    // The count of this channel is 2.5, which is no integer, so there is no next idx for the new
    // point and the append is refused.
    EXPECT_FERROLYN_ERROR(ftl.AppendCalPoint(0, 0, 0, {1, 2, 3, 4}), 107, nullptr);
    // The replace needs no readable count, only the attributes.
    ftl.ReplaceCalPointVector(0, 0, 0, {{1, 2, 3, 4}});
    ASSERT_EQ(ftl.GetCalPoints(0, 0, 0).size(), 1u);
    // Channel 1 exists but has no attributes, so even a replace by an empty list is refused.
    EXPECT_FERROLYN_ERROR(ftl.ReplaceCalPointVector(0, 0, 1, {}), 107, nullptr);

    // Below, just past and far past the range: the grid has one frequency slice and one
    // temperature slice, so index 1 is already outside. Out-of-range indexes give the same 107 as
    // missing elements.
    for (int32_t bad : {-1, 1, 1000}) {
        SCOPED_TRACE(bad);
        EXPECT_FERROLYN_ERROR(ftl.GetTempSliceCount(bad), 107, nullptr);
        EXPECT_FERROLYN_ERROR(ftl.GetChannelCount(0, bad), 107, nullptr);
        EXPECT_FERROLYN_ERROR(ftl.GetCalPoints(bad, 0, 0), 107, nullptr);
        EXPECT_FERROLYN_ERROR(ftl.GetCalPoints(0, bad, 0), 107, nullptr);
        // This temperature slice has two channels, so index 1 is valid here and 2 is the first one
        // outside. That is why 1 is swapped for 2.
        EXPECT_FERROLYN_ERROR(ftl.SetDUTTemp(0, 0, bad == 1 ? 2 : bad, 1), 107, nullptr);
        // The list is empty and the call still fails, so the cell is looked up before the points
        // are considered.
        EXPECT_FERROLYN_ERROR(ftl.AppendCalPointVector(bad, 0, 0, {}), 107, nullptr);
    }
}

TEST(FreqTempLevelFile, ResizingASliceWithoutAttributesFails)
{
    TempDir dir;
    const std::string path = dir.file("noattr.xml");
    writeText(path, measFile("FREQ_TEMP_LEVEL_RESPONSE",
                             "<freqslices count=\"1\"><freqslice><tempslice/></freqslice></freqslices>"));
    Ftl ftl;
    ftl.LoadFromFile(path.c_str());
    // The slices in this file have no idx or count attributes. The size asked for would need one
    // channel more, and the resize has to fail because it cannot record that in a slice without
    // attributes.
    EXPECT_FERROLYN_ERROR(ftl.SetSliceDimension(1, 1, 1), 107, nullptr);
    EXPECT_EQ(ftl.GetTempSliceCount(0), 1);
    // The tempslice came without a channel and the failed resize supplied none that could be used,
    // so the append has nowhere to go.
    EXPECT_FERROLYN_ERROR(ftl.AppendCalPoint(0, 0, 0, {1, 2, 3, 4}), 107, nullptr);
}

// Objects that have neither loaded nor created a document. Even GetSerialNumberInternal, which
// answers with an empty text when its own element is missing, fails here, because there is no
// measdata element to search in.
TEST(MeasDataFile, MissingMeasDataIs107Everywhere)
{
    CXMLMeasDataFile base;
    EXPECT_FERROLYN_ERROR(base.GetSensorName(), 107, nullptr);
    EXPECT_FERROLYN_ERROR(base.GetSerialNumberInternal(), 107, nullptr);
    EXPECT_FERROLYN_ERROR(base.AppendDevice("x"), 107, nullptr);
    Ftl ftl;
    EXPECT_FERROLYN_ERROR(ftl.GetFreqSliceCount(), 107, nullptr);
    EXPECT_FERROLYN_ERROR(ftl.SetSliceDimension(1, 1, 1), 107, nullptr);
    EXPECT_FERROLYN_ERROR(ftl.SetRefFreq(1), 107, nullptr);
    Refl refl;
    EXPECT_FERROLYN_ERROR(refl.SetFreqSliceCount(1), 107, nullptr);
    EXPECT_FERROLYN_ERROR(refl.GetCalFreqs(), 107, nullptr);
}

// The count attribute doubles as the next free idx, so single and vector appends can be mixed: 1 +
// 1 + 3 devices end with idx 4 and count 5. Likewise 2 + 3 + 0 frequencies give count 5, the empty
// append changing nothing.
TEST(MeasDataFile, AppendedItemsAreNumberedOnAndReplaceRestarts)
{
    TempDir dir;
    const std::string path = dir.file("list.xml");
    Refl refl;
    refl.CreateFromScratch();
    refl.AppendDevice("a");
    refl.AppendDevice("b");
    refl.AppendDeviceVector({"c", "d", "e"});
    refl.AppendCalFreqVector({1, 2});
    refl.AppendCalFreqVector({3, 4, 5});
    refl.AppendCalFreqVector({});
    refl.StoreToFile(path.c_str());
    const std::string text = readText(path);
    EXPECT_NE(text.find("<devicelist count=\"5\">\n"
                        "\t\t<device idx=\"0\">a</device>\n\t\t<device idx=\"1\">b</device>\n"
                        "\t\t<device idx=\"2\">c</device>\n\t\t<device idx=\"3\">d</device>\n"
                        "\t\t<device idx=\"4\">e</device>\n\t</devicelist>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<calfreqs count=\"5\">\n\t\t<freq idx=\"0\">1</freq>"), std::string::npos);
    EXPECT_NE(text.find("<freq idx=\"4\">5</freq>\n\t</calfreqs>"), std::string::npos);

    // A replace numbers from 0 again, so the one new item gets idx 0 and count 1 instead of
    // continuing at idx 5. Replacing by an empty list keeps the element itself with count 0, ready
    // for later appends.
    refl.ReplaceCalFreqVector({7});
    refl.ReplaceCalPowerVector({});
    refl.StoreToFile(path.c_str());
    const std::string replaced = readText(path);
    EXPECT_NE(replaced.find("<calfreqs count=\"1\">\n\t\t<freq idx=\"0\">7</freq>\n\t</calfreqs>"),
              std::string::npos)
        << replaced;
    EXPECT_NE(replaced.find("<calpowers count=\"0\"/>"), std::string::npos);
    EXPECT_EQ(refl.GetCalFreqs(), (std::vector<double>{7}));
}

namespace {

// Number punctuation with a decimal comma and a point between groups of three digits. Under it a
// stream would write 1234567.5 as 1.234.567,5, so a writer or reader that follows the global
// locale is found out.
struct MeasCommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

} // namespace

TEST(MeasDataFile, FilesUseTheClassicLocaleWhateverTheProcessLocale)
{
    TempDir dir;
    const std::string path = dir.file("locale.xml");
    // The new locale owns the facet and deletes it when its last copy goes, so there is no delete
    // here. global returns the previous locale, which has to be kept in order to restore it.
    const std::locale old = std::locale::global(std::locale(std::locale::classic(), new MeasCommaPunct));
    Refl refl;
    refl.CreateFromScratch();
    refl.AppendCalFreqVector({1234567.5, 0.001});
    refl.StoreToFile(path.c_str());
    Refl back;
    back.LoadFromFile(path.c_str());
    const std::vector<double> freqs = back.GetCalFreqs();
    // The old locale is put back before the checks, so their messages and the tests that run later
    // are not formatted with the comma. Storing and loading both happened before this point, under
    // the changed locale.
    std::locale::global(old);
    EXPECT_EQ(freqs, (std::vector<double>{1234567.5, 0.001}));
    const std::string text = readText(path);
    EXPECT_NE(text.find(">1234567.5</freq>"), std::string::npos) << text;
    EXPECT_NE(text.find(">0.001</freq>"), std::string::npos) << text;
}

TEST(MeasDataFile, SpecialCharactersRoundTrip)
{
    TempDir dir;
    const std::string path = dir.file("chars.xml");
    const std::string tricky = "a<b & c>\"d\" 'e'";
    Ftl ftl;
    ftl.CreateFromScratch();
    ftl.SetCalEng(tricky);
    // Blanks alone are a value, not layout between elements, and must come back unchanged. A
    // parser set to drop white space would return an empty text.
    ftl.SetHumidity("   ");
    ftl.AppendDevice(tricky);
    ftl.StoreToFile(path.c_str());
    Ftl back;
    back.LoadFromFile(path.c_str());
    EXPECT_EQ(back.GetCalEng(), tricky);
    EXPECT_EQ(back.GetHumidity(), "   ");
    EXPECT_EQ(back.GetDeviceList(), std::vector<std::string>{tricky});
}

TEST(MeasDataFile, SetterAddsMissingFieldAtTheEndOfItsGroup)
{
    TempDir dir;
    const std::string path = dir.file("nofield.xml");
    writeText(path, measFile("REFLECTION_COEFFICIENT", "<sensorid><sensorname>S</sensorname></sensorid>"));
    Refl refl;
    refl.LoadFromFile(path.c_str());
    // The file has the sensorid group with just a sensor name. Each setter appends its missing
    // element after the last one, so the order in the stored file is the order of these two calls.
    refl.SetSerialNumberInternal("int-7");
    refl.SetSerialNumber("7");
    EXPECT_EQ(refl.GetSerialNumberInternal(), "int-7");
    refl.StoreToFile(path.c_str());
    EXPECT_NE(readText(path).find("<sensorname>S</sensorname>\n\t\t<serialnumber_int>int-7</serialnumber_int>\n"
                                  "\t\t<serialnumber>7</serialnumber>"),
              std::string::npos);
}

// Shrinks, grows and empties the grid. Cells inside the new bounds must keep their points and DUT
// temperature, and cells outside must be gone for good.
TEST(FreqTempLevelFile, GridResizeKeepsCellsInsideTheNewBounds)
{
    Ftl ftl;
    ftl.CreateFromScratch();
    ftl.SetSliceDimension(2, 3, 4);
    EXPECT_EQ(ftl.GetFreqSliceCount(), 2);
    for (int32_t f = 0; f < 2; ++f) {
        EXPECT_EQ(ftl.GetTempSliceCount(f), 3);
        for (int32_t t = 0; t < 3; ++t)
            EXPECT_EQ(ftl.GetChannelCount(f, t), 4);
    }
    ftl.AppendCalPointVector(0, 0, 0, {{1, 2, 3, 4}, {5, 6, 7, 8}});
    ftl.SetDUTTemp(0, 0, 0, 300);
    // This is the last cell of the 2 by 3 by 4 grid, outside the new bounds in all three
    // dimensions. After the grid has shrunk and grown again, it must not bring its old point back.
    ftl.AppendCalPoint(1, 2, 3, {9, 9, 9, 9});

    ftl.SetSliceDimension(1, 1, 1);
    EXPECT_EQ(ftl.GetFreqSliceCount(), 1);
    EXPECT_EQ(ftl.GetTempSliceCount(0), 1);
    EXPECT_EQ(ftl.GetChannelCount(0, 0), 1);
    ASSERT_EQ(ftl.GetCalPoints(0, 0, 0).size(), 2u);
    // The values of a point are given in the order power, level, unc, temp, so the second point
    // {5, 6, 7, 8} has power 5.
    EXPECT_EQ(ftl.GetCalPoints(0, 0, 0)[1].power, 5);
    EXPECT_EQ(ftl.GetDUTTemp(0, 0, 0), 300);

    ftl.SetSliceDimension(2, 3, 4);
    EXPECT_TRUE(ftl.GetCalPoints(1, 2, 3).empty());   // the removed cell comes back empty
    EXPECT_EQ(ftl.GetCalPoints(0, 0, 0).size(), 2u);

    // With no frequency slices the other two sizes have nothing to act on.
    ftl.SetSliceDimension(0, 5, 5);
    EXPECT_EQ(ftl.GetFreqSliceCount(), 0);
    // A negative size counts as 0 and raises no error.
    ftl.SetSliceDimension(-3, 1, 1);
    EXPECT_EQ(ftl.GetFreqSliceCount(), 0);
}

TEST(FreqTempLevelFile, PointsAppendReplaceAndKeepTheDutTemperature)
{
    TempDir dir;
    const std::string path = dir.file("cell.xml");
    Ftl ftl;
    ftl.CreateFromScratch();
    ftl.SetSliceDimension(1, 1, 1);
    ftl.SetDUTTemp(0, 0, 0, 296.15);
    ftl.AppendCalPointVector(0, 0, 0, {{1, 0, 0, 0}, {2, 0, 0, 0}});
    // The second append must carry on from the stored count: after two points these become idx 2,
    // 3 and 4, and the count rises to 5. Power is always idx + 1 here, so the loop below can check
    // both together.
    ftl.AppendCalPointVector(0, 0, 0, {{3, 0, 0, 0}, {4, 0, 0, 0}, {5, 0, 0, 0}});
    ftl.AppendCalPointVector(0, 0, 0, {});
    ftl.StoreToFile(path.c_str());
    std::string text = readText(path);
    EXPECT_NE(text.find("<channel idx=\"0\" count=\"5\">"), std::string::npos);
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(text.find("<calpoint idx=\"" + std::to_string(i) + "\">\n\t\t\t\t\t\t<power>"
                            + std::to_string(i + 1) + "</power>"),
                  std::string::npos)
            << i;

    // Replacing removes the points but not the temp element beside them. The stored text must show
    // the DUT temperature still ahead of the new point, whose idx starts at 0 again.
    ftl.ReplaceCalPointVector(0, 0, 0, {{6, 0, 0, 0}});
    ftl.StoreToFile(path.c_str());
    text = readText(path);
    EXPECT_NE(text.find("<channel idx=\"0\" count=\"1\">\n\t\t\t\t\t<temp>296.15</temp>\n"
                        "\t\t\t\t\t<calpoint idx=\"0\">\n\t\t\t\t\t\t<power>6</power>"),
              std::string::npos)
        << text;
    EXPECT_EQ(ftl.GetDUTTemp(0, 0, 0), 296.15);
    ftl.SetDUTTemp(0, 0, 0, 300);
    EXPECT_EQ(ftl.GetDUTTemp(0, 0, 0), 300);
}

// Each append misses in another way: a channel past the end, a temperature slice past the end with
// an empty list, and a negative index. The append must not create the cell, so the channel count
// stays 1 and the existing cell stays empty.
TEST(FreqTempLevelFile, AppendIntoMissingCellChangesNothing)
{
    Ftl ftl;
    ftl.CreateFromScratch();
    ftl.SetSliceDimension(1, 1, 1);
    EXPECT_FERROLYN_ERROR(ftl.AppendCalPoint(0, 0, 1, {1, 2, 3, 4}), 107, nullptr);
    EXPECT_FERROLYN_ERROR(ftl.AppendCalPointVector(0, 1, 0, {}), 107, nullptr);
    EXPECT_FERROLYN_ERROR(ftl.AppendCalPoint(-1, 0, 0, {1, 2, 3, 4}), 107, nullptr);
    EXPECT_EQ(ftl.GetChannelCount(0, 0), 1);
    EXPECT_TRUE(ftl.GetCalPoints(0, 0, 0).empty());
}

TEST(FreqTempLevelFile, PointValuesRoundTrip)
{
    TempDir dir;
    const std::string path = dir.file("pt.xml");
    Ftl ftl;
    ftl.CreateFromScratch();
    ftl.SetSliceDimension(1, 1, 1);
    ftl.AppendCalPoint(0, 0, 0, {1e-3, -30, 0.05, 296.15});
    ftl.StoreToFile(path.c_str());
    Ftl back;
    back.LoadFromFile(path.c_str());
    const auto p = back.GetCalPoints(0, 0, 0);
    ASSERT_EQ(p.size(), 1u);
    // Exact comparison of doubles is intended: the text form must hold enough digits to give back
    // the same value.
    EXPECT_EQ(p[0].power, 1e-3);
    EXPECT_EQ(p[0].level, -30);
    EXPECT_EQ(p[0].unc, 0.05);
    EXPECT_EQ(p[0].temp, 296.15);
}

TEST(MeasDataFile, NonFiniteNumbersAreRefusedAndChangeNothing)
{
    // A number the reader cannot take back would make its list or cell
    // unreadable; NaN as a point's temperature is the one exception, the
    // reader's own "no temperature".
    TempDir dir;
    const std::string path = dir.file("doc.xml");
    Ftl ftl;
    ftl.CreateFromScratch();
    ftl.SetRefFreq(5e7);
    ftl.AppendCalFreq(1e9);
    ftl.SetSliceDimension(1, 1, 1);
    ftl.SetDUTTemp(0, 0, 0, 296.15);
    ftl.AppendCalPoint(0, 0, 0, {1e-3, -30, 0.05, 296.15});
    Refl refl;
    refl.CreateFromScratch();
    refl.AppendCalPower(-20);
    refl.SetFreqSliceCount(1);
    refl.AppendCalPoint(0, {0.0125, -0.003, 0.002});
    // Stores a document and returns the text, which serves as a snapshot of all it holds. Both
    // documents can use the same path because the text is read back at once. Comparing whole texts
    // catches a partial change anywhere, including a count that was raised too early.
    const auto stored = [&](const CXMLFile& file) {
        file.StoreToFile(path.c_str());
        return readText(path);
    };
    const std::string ftlBefore = stored(ftl);
    const std::string reflBefore = stored(refl);

    for (const double bad : {NAN, INFINITY, -INFINITY}) {
        // Each row names a write that has to fail and the document it aims at. The lambdas hold
        // references to bad and to the documents, which is fine because they run within this pass
        // of the outer loop. Several rows put a good item before the bad one, so a list that is
        // written item by item, and not checked first, leaves a trace.
        const struct {
            const char* label;
            const CXMLFile& file;
            std::function<void()> write;
        } cases[] = {
            {"reference frequency", ftl, [&] { ftl.SetRefFreq(bad); }},
            {"reference temperature", ftl, [&] { ftl.SetRefTemp(bad); }},
            {"frequency list, second item", ftl, [&] { ftl.AppendCalFreqVector({2e9, bad}); }},
            {"level list replaced", ftl, [&] { ftl.ReplaceCalLevelVector({-30, bad}); }},
            {"DUT temperature", ftl, [&] { ftl.SetDUTTemp(0, 0, 0, bad); }},
            {"power of the second point", ftl,
             [&] { ftl.AppendCalPointVector(0, 0, 0, {{2e-3, -27, 0.05, 296.15}, {bad, -24, 0.05, 296.15}}); }},
            {"level of a replacing point", ftl, [&] { ftl.ReplaceCalPointVector(0, 0, 0, {{1e-3, bad, 0.05, 296}}); }},
            {"uncertainty of a point", ftl, [&] { ftl.AppendCalPoint(0, 0, 0, {1e-3, -30, bad, 296}); }},
            {"reflection power list", refl, [&] { refl.AppendCalPowerVector({0, bad}); }},
            {"reflection frequencies replaced", refl, [&] { refl.ReplaceCalFreqVector({bad}); }},
            {"real part", refl, [&] { refl.AppendCalPoint(0, {bad, 0, 0.002}); }},
            {"imaginary part of a replacing point", refl,
             [&] { refl.ReplaceCalPointVector(0, {{0.01, 0, 0.002}, {0.01, bad, 0.002}}); }},
            {"reflection uncertainty", refl, [&] { refl.AppendCalPointVector(0, {{0.01, 0, bad}}); }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.label) + " " + std::to_string(bad));
            EXPECT_FERROLYN_ERROR(c.write(), 107, nullptr);
            // The address tells which of the two documents the row wrote to, and so which snapshot
            // applies.
            EXPECT_EQ(stored(c.file), &c.file == &ftl ? ftlBefore : reflBefore);
        }
    }
    // The temperature of a point has its own loop because just the infinities are refused there;
    // NaN would be taken and would change the document.
    for (const double bad : {INFINITY, -INFINITY})
        EXPECT_FERROLYN_ERROR(ftl.AppendCalPoint(0, 0, 0, {1e-3, -30, 0.05, bad}), 107, nullptr);
    EXPECT_EQ(stored(ftl), ftlBefore);

    // What was stored reads back whole.
    ftl.AppendCalPoint(0, 0, 0, {2e-3, -27, 0.05, NAN});
    Ftl back;
    ftl.StoreToFile(path.c_str());
    back.LoadFromFile(path.c_str());
    const auto points = back.GetCalPoints(0, 0, 0);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1].power, 2e-3);
    EXPECT_TRUE(std::isnan(points[1].temp));
}

TEST(ReflectionFile, SliceCountKeepsTheFirstSlices)
{
    TempDir dir;
    const std::string path = dir.file("slices.xml");
    Refl refl;
    refl.CreateFromScratch();
    // New slices arrive with their idx and a count of 0, which the stored text shows. The appends
    // that follow depend on that count.
    refl.SetFreqSliceCount(3);
    refl.StoreToFile(path.c_str());
    EXPECT_NE(readText(path).find("<freqslices count=\"3\">\n\t\t<freqslice idx=\"0\" count=\"0\"/>\n"
                                  "\t\t<freqslice idx=\"1\" count=\"0\"/>\n"
                                  "\t\t<freqslice idx=\"2\" count=\"0\"/>\n\t</freqslices>"),
              std::string::npos);
    refl.AppendCalPoint(0, {0.0125, -0.003, 0.002});
    refl.AppendCalPoint(2, {1, 1, 1});
    // Cuts from the end: slice 0 keeps its point, while slices 1 and 2 go, together with the point
    // that slice 2 held. Index 1 is then out of range.
    refl.SetFreqSliceCount(1);
    EXPECT_EQ(refl.GetFreqSliceCount(), 1);
    ASSERT_EQ(refl.GetCalPoints(0).size(), 1u);
    EXPECT_EQ(refl.GetCalPoints(0)[0].imag, -0.003);
    EXPECT_FERROLYN_ERROR(refl.GetCalPoints(1), 107, nullptr);
    EXPECT_FERROLYN_ERROR(refl.AppendCalPoint(-1, {1, 1, 1}), 107, nullptr);

    refl.ReplaceCalPointVector(0, {{1, 2, 3}, {4, 5, 6}});
    const auto p = refl.GetCalPoints(0);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1].real, 4);
    EXPECT_EQ(p[1].unc, 6);
}

namespace {

// Every cell's points as text ("%a", so every bit counts), or the error code
// of a cell that cannot be read.
std::string allPoints(const Ftl& file)
{
    std::string text;
    char number[64];
    try {
        for (int32_t f = 0; f < file.GetFreqSliceCount(); ++f)
            for (int32_t t = 0; t < file.GetTempSliceCount(f); ++t)
                for (int32_t c = 0; c < file.GetChannelCount(f, t); ++c) {
                    text += "[" + std::to_string(f) + std::to_string(t) + std::to_string(c) + "]";
                    for (const Ftl::CalPoint& p : file.GetCalPoints(f, t, c)) {
                        std::snprintf(number, sizeof number, " %a %a %a %a;", p.power, p.level, p.unc, p.temp);
                        text += number;
                    }
                }
    } catch (const FerrolynDLLError& e) {
        text += " error " + std::to_string(e.code);
    }
    return text;
}

// More frequency slices than a short walk passes: their positions come
// from the index kept beside the document.
constexpr int32_t kGridFreqs = 20;

// Fills each cell with two points, the first of which tells where it belongs. With first = 1, cell
// (19, 1, 0) gets power 20, level 1.5 and unc 0, so a read that lands in the wrong cell shows up.
// The second point has no temperature, which covers that case as well. A different first gives a
// grid that differs in every cell.
void fillGrid(Ftl& file, double first)
{
    file.CreateFromScratch();
    fillCommon(file);
    file.SetSliceDimension(kGridFreqs, 2, 2);
    for (int32_t f = 0; f < kGridFreqs; ++f)
        for (int32_t t = 0; t < 2; ++t)
            for (int32_t c = 0; c < 2; ++c)
                file.AppendCalPointVector(f, t, c, {{first + f, 0.5 + t, 0.01 * c, 296.15}, {first + 1, -3, 0.2, NAN}});
}

} // namespace

// The points read are kept beside the tree: after an edit through any
// setter, a failed one, a load or an assignment, the next read must give
// what the document holds, as a fresh load of the stored document reads it.
TEST(FreqTempLevelFile, EveryEditIsSeenByTheNextRead)
{
    TempDir dir;
    const std::string other = dir.file("other.xml");
    {
        // The file to load later starts at 7, while the grids under test start at 1. If a load or
        // an assignment left old points in place, the text would still show the values that start
        // at 1.
        Ftl file;
        fillGrid(file, 7.0);
        file.StoreToFile(other.c_str());
    }
    const std::vector<Ftl::CalPoint> newPoints = {{42.0, 1.0, 0.5, 300.0}};
    // One edit and whether the points, or the grid they sit in, should look different afterwards.
    // The flag guards both ways: a true row fails if the old reads are still served, a false row
    // if an unrelated edit disturbs the points.
    struct Edit {
        const char* label;
        std::function<void(Ftl&)> apply;
        bool changesPoints;
    };
    const Edit edits[] = {
        {"AppendCalPoint", [&](Ftl& f) { f.AppendCalPoint(1, 0, 1, newPoints[0]); }, true},
        {"AppendCalPointVector", [&](Ftl& f) { f.AppendCalPointVector(0, 1, 0, newPoints); }, true},
        {"ReplaceCalPointVector", [&](Ftl& f) { f.ReplaceCalPointVector(1, 1, 1, newPoints); }, true},
        {"ReplaceCalPointVector, empty", [&](Ftl& f) { f.ReplaceCalPointVector(0, 0, 0, {}); }, true},
        {"AppendCalPoint, the last slice", [&](Ftl& f) { f.AppendCalPoint(kGridFreqs - 1, 1, 0, newPoints[0]); },
         true},
        {"ReplaceCalPointVector, the last slice",
         [&](Ftl& f) { f.ReplaceCalPointVector(kGridFreqs - 1, 0, 1, newPoints); }, true},
        {"SetSliceDimension, fewer", [](Ftl& f) { f.SetSliceDimension(1, 2, 1); }, true},
        {"SetSliceDimension, more", [](Ftl& f) { f.SetSliceDimension(kGridFreqs + 2, 2, 3); }, true},
        {"CreateFromScratch", [](Ftl& f) { f.CreateFromScratch(); }, true},
        {"LoadFromFile", [&](Ftl& f) { f.LoadFromFile(other.c_str()); }, true},
        {"assignment", [&](Ftl& f) {
             // The source has points read before it is assigned, so it carries kept reads of its
             // own. The target has kept reads too, from the two passes before the edit, and must
             // give up its old ones.
             Ftl loaded;
             loaded.LoadFromFile(other.c_str());
             (void)loaded.GetCalPoints(0, 0, 0);
             f = loaded;
         }, true},
        {"refused point", [&](Ftl& f) {
             // The exception is caught inside the edit, so the loop goes on to check that the
             // refused point left nothing behind, neither in the document nor in the kept reads.
             EXPECT_THROW(f.AppendCalPoint(0, 0, 0, {NAN, 0, 0, 0}), FerrolynDLLError);
         }, false},
        {"SetDUTTemp", [](Ftl& f) { f.SetDUTTemp(0, 0, 0, 310.0); }, false},
        {"SetRefFreq", [](Ftl& f) { f.SetRefFreq(1e9); }, false},
        {"SetRefTemp", [](Ftl& f) { f.SetRefTemp(296.0); }, false},
        {"AppendCalFreq", [](Ftl& f) { f.AppendCalFreq(2e9); }, false},
        {"AppendCalFreqVector", [](Ftl& f) { f.AppendCalFreqVector({3e9, 4e9}); }, false},
        {"ReplaceCalFreqVector", [](Ftl& f) { f.ReplaceCalFreqVector({5e9}); }, false},
        {"AppendCalTemp", [](Ftl& f) { f.AppendCalTemp(290.0); }, false},
        {"AppendCalTempVector", [](Ftl& f) { f.AppendCalTempVector({291.0}); }, false},
        {"ReplaceCalTempVector", [](Ftl& f) { f.ReplaceCalTempVector({292.0}); }, false},
        {"AppendCalLevel", [](Ftl& f) { f.AppendCalLevel(-10.0); }, false},
        {"AppendCalLevelVector", [](Ftl& f) { f.AppendCalLevelVector({-20.0}); }, false},
        {"ReplaceCalLevelVector", [](Ftl& f) { f.ReplaceCalLevelVector({-30.0}); }, false},
        {"SetSensorName", [](Ftl& f) { f.SetSensorName("other"); }, false},
        {"SetStockNumber", [](Ftl& f) { f.SetStockNumber("2"); }, false},
        {"SetSerialNumber", [](Ftl& f) { f.SetSerialNumber("3"); }, false},
        {"SetSerialNumberInternal", [](Ftl& f) { f.SetSerialNumberInternal("4"); }, false},
        {"SetCalDate", [](Ftl& f) { f.SetCalDate("2027-01-01"); }, false},
        {"SetCalLab", [](Ftl& f) { f.SetCalLab("lab"); }, false},
        {"SetCalEng", [](Ftl& f) { f.SetCalEng("eng"); }, false},
        {"SetTemperature", [](Ftl& f) { f.SetTemperature("20"); }, false},
        {"SetHumidity", [](Ftl& f) { f.SetHumidity("30 %"); }, false},
        {"AppendDevice", [](Ftl& f) { f.AppendDevice("Meter"); }, false},
        {"AppendDeviceVector", [](Ftl& f) { f.AppendDeviceVector({"A", "B"}); }, false},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.label);
        // Each edit starts from a newly filled grid, so the rows do not depend on their order.
        Ftl file;
        fillGrid(file, 1.0);
        const std::string before = allPoints(file);
        // Without this check an error text in both before and after would compare equal and hide
        // that nothing was read.
        ASSERT_EQ(before.find("error"), std::string::npos) << before;
        // Read twice: the second read comes from what the first kept.
        ASSERT_EQ(allPoints(file), before);
        // A copy reads the same and keeps its own reads from then on.
        const Ftl copy = file;
        // By now both the file and its copy have something to lose: the file has been read twice
        // and the copy was taken after those reads. The edit goes to the file alone.
        edit.apply(file);
        const std::string after = allPoints(file);
        if (edit.changesPoints) {
            // Adding slices counts as a change although the new cells are empty, because allPoints
            // prints their indexes. CreateFromScratch leaves no cells, so its text is empty.
            EXPECT_NE(after, before);
        } else {
            EXPECT_EQ(after, before);
        }
        // The copy must neither follow the edit of the original nor lose its own points to it.
        EXPECT_EQ(allPoints(copy), before);
        // What the document holds, read without anything kept.
        if (after.find("error") == std::string::npos) {
            const std::string path = dir.file("edited.xml");
            file.StoreToFile(path.c_str());
            // A new object has no kept reads, so what it returns comes from the stored document.
            // If it differs from after, the edited object answered with something that its own
            // document does not hold.
            Ftl fresh;
            fresh.LoadFromFile(path.c_str());
            EXPECT_EQ(allPoints(fresh), after);
        }
    }
}

// The C++ text setters refuse what StoreToFile would refuse, in the
// document's encoding: the text stays as it was, the field and the cause
// are named, and the store then writes what the setters took.
TEST(MeasDataFile, TextSettersRefuseWhatTheStoreWould)
{
    TempDir dir;
    const std::string path = dir.file("texts.xml");
    using Setter = void (CXMLMeasDataFile::*)(const std::string&);
    using Getter = std::string (CXMLMeasDataFile::*)() const;
    // Four text fields, each with the label the refusal must begin with and its setter and getter
    // as member pointers, so the same checks run on each of them.
    const struct {
        const char* name;
        Setter set;
        Getter get;
    } fields[] = {
        {"Sensor name", &CXMLMeasDataFile::SetSensorName, &CXMLMeasDataFile::GetSensorName},
        {"Internal serial number", &CXMLMeasDataFile::SetSerialNumberInternal,
         &CXMLMeasDataFile::GetSerialNumberInternal},
        {"Calibration laboratory", &CXMLMeasDataFile::SetCalLab, &CXMLMeasDataFile::GetCalLab},
        {"Humidity", &CXMLMeasDataFile::SetHumidity, &CXMLMeasDataFile::GetHumidity},
    };
    // Each text with the expected cause per encoding, where null means it must be accepted.
    // Positions count from 1, so the control character after A is at byte 2. The byte 0xFC is a
    // whole character in ISO-8859-1 but cannot begin one in UTF-8, so that row is accepted in one
    // document and refused in the other.
    const struct {
        // The literal "A\x01" "B" is split because a hex escape takes all the hex digits that
        // follow, and B is one. The text with a zero byte passes its length of 3, as the string
        // would otherwise end at the zero.
        std::string text;
        const char* latin1;   // cause in an ISO-8859-1 document, null: taken
        const char* utf8;     // in a UTF-8 document
    } texts[] = {
        {"A\x01" "B", "control character 0x01 at byte 2, which XML does not hold",
         "control character 0x01 at byte 2, which XML does not hold"},
        {std::string("A\0B", 3), "control character 0x00 at byte 2, which XML does not hold",
         "control character 0x00 at byte 2, which XML does not hold"},
        {"M\xfcller", nullptr, "byte 0xFC at byte 2 begins no character of this UTF-8 file"},
        {"M\xc3\xbcller \xce\xa9", nullptr, nullptr},
        {"a\rb\tc\n", nullptr, nullptr},
    };
    for (const bool utf8 : {false, true}) {
        CXMLReflectionMeasDataFile file;
        file.CreateFromScratch();
        // CreateFromScratch makes an ISO-8859-1 document. To get a UTF-8 one, the stored
        // declaration is edited, the 10 characters of the old name giving way to the new, and the
        // file is loaded again.
        if (utf8) {
            file.StoreToFile(path.c_str());
            std::string text = readText(path);
            text.replace(text.find("ISO-8859-1"), 10, "UTF-8");
            sorrelbytest::writeText(path, text);
            file.LoadFromFile(path.c_str());
            ASSERT_TRUE(file.HoldsUtf8Texts());
        }
        for (const auto& f : fields) {
            for (const auto& t : texts) {
                SCOPED_TRACE(std::string(f.name) + " = " + ::testing::PrintToString(t.text) + (utf8 ? ", UTF-8" : ""));
                (file.*f.set)("old");
                // The same text may be fine in one document and refused in the other, so the
                // expected cause depends on the encoding of this pass.
                const char* cause = utf8 ? t.utf8 : t.latin1;
                try {
                    (file.*f.set)(t.text);
                    // Reached just when the setter did not throw, so no cause may be expected for
                    // this text. The catch branch checks the opposite case.
                    EXPECT_EQ(cause, nullptr);
                    EXPECT_EQ((file.*f.get)(), t.text);
                } catch (const FerrolynDLLError& e) {
                    EXPECT_EQ(e.code, 107);
                    // This has to stop the test on failure, because the next line appends cause to
                    // a string, and a null pointer is not allowed there.
                    ASSERT_NE(cause, nullptr);
                    EXPECT_EQ(std::string(f.name) + " refused: " + cause, CXMLFile::LastRefusal());
                    // The field was set to a known text right before, so finding old again proves
                    // that the refused text did not get in, not even in part.
                    EXPECT_EQ((file.*f.get)(), "old");
                }
                // Runs after accepted and refused texts alike. It ties the setters to the writer:
                // whatever a setter lets through must not make the store fail.
                EXPECT_NO_THROW(file.StoreToFile(path.c_str()));
            }
        }
        // A list of names is taken whole or not at all.
        EXPECT_THROW(file.AppendDeviceVector({"VNA", "Att\x1b"}), FerrolynDLLError);
        // The message names the item by its place in the list and the byte within it: Att fills
        // bytes 1 to 3, so the escape character is byte 4. VNA was acceptable, but the list must
        // stay empty all the same.
        EXPECT_STREQ("Device name 2 of 2 refused: control character 0x1B at byte 4, which XML does not hold",
                     CXMLFile::LastRefusal());
        EXPECT_TRUE(file.GetDeviceList().empty());
        EXPECT_NO_THROW(file.StoreToFile(path.c_str()));
    }
}

// A text that no data file could hold once written (a quote becomes six
// bytes) is refused by its setter, which names the field; one quote less
// is taken.
TEST(MeasDataFile, TextSettersRefuseWhatNoFileCanHold)
{
    // The shortest declaration and an element around the text: 47 bytes.
    const std::size_t quotes = ((std::size_t(256) << 20) - 47) / 6;
    // The count worked out above is 44739234. Written out, that many quotes take 268435404 bytes,
    // and with the 47 around them 268435451, just within the 268435456 of 256 MiB. One more quote
    // makes 268435457, one byte too many.
    Refl file;
    file.CreateFromScratch();
    file.SetSensorName("old");
    EXPECT_NO_THROW(file.SetCalLab(std::string(quotes, '"')));
    // The apostrophe also becomes six bytes when written, so the same limit holds for it. The
    // setter has to measure the text as it will be written, since its plain length is far below
    // the limit.
    EXPECT_FERROLYN_ERROR(file.SetSensorName(std::string(quotes + 1, '\'')), 107, nullptr);
    // The number in the message covers the escaped text alone, 268435410 bytes, without the 47
    // around it. It is therefore slightly below 256 MiB even though the text is refused.
    EXPECT_EQ(std::string("Sensor name refused: ") + std::to_string(6 * (quotes + 1))
                  + " bytes as written, more than a data file holds (256 MiB)",
              CXMLFile::LastRefusal());
    EXPECT_EQ(file.GetSensorName(), "old");
    // The length limit follows the same rule for lists as the character check: the second name is
    // too long, so the first is not added either.
    EXPECT_FERROLYN_ERROR(file.AppendDeviceVector({"VNA", std::string(quotes + 1, '"')}), 107, nullptr);
    EXPECT_EQ(std::string("Device name 2 of 2 refused: ") + std::to_string(6 * (quotes + 1))
                  + " bytes as written, more than a data file holds (256 MiB)",
              CXMLFile::LastRefusal());
    EXPECT_TRUE(file.GetDeviceList().empty());
}
