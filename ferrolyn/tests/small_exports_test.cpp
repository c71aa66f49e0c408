// S-parameter values at given frequencies, cutting the frequency axes,
// S-parameter XML export and import, the two text readers and the
// file-level wrappers that keep a data set file's version.
#include "ferrolyn_test_support.h"

#include <tavendra/ctavendra.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace ferrolyn_test;

namespace {

// The index k into this array is the hundreds part of every fixture value, so its order must stay
// the one used by tagOrder and expectedAt.
const SParaType<1>* const kKinds[4] = {&tavendra::kS11, &tavendra::kS12, &tavendra::kS21, &tavendra::kS22};

// Device 0 at 1, 2 and 4 GHz; value v of S-parameter k (tag order S11, S12,
// S21, S22) at row i is 100 k + 10 i + v.
void threePointDevice()
{
    ws().SetSParaDeviceNumber(2);
    ws().SetSParaFreqNumber(0, 3);
    // The spacing is uneven, so a position in frequency differs from a position in rows: 3.5 GHz
    // lies 1.5 / 2 of the way from row 1 to row 2, at row 1.75.
    const double f[3] = {1e9, 2e9, 4e9};
    for (int32_t i = 0; i < 3; ++i) {
        ws().SetSParaFreq(0, i, f[i]);
        // With k = 2 and i = 1, S21 at 2 GHz becomes 211, 212, 213, so a wrong kind, row or
        // component shows in its own digit.
        for (int k = 0; k < 4; ++k)
            ws().SetSParaValue(0, i, kKinds[k], {100.0 * k + 10 * i + 1, 100.0 * k + 10 * i + 2, 100.0 * k + 10 * i + 3});
    }
}

// The record starts zeroed, which lets the failure test tell that a refused call wrote no outputs.
FerrolynDLLSParaInfo query(double f, int32_t interpolate)
{
    FerrolynDLLSParaInfo r{};
    r.frequency = f;
    r.interpolate = interpolate;
    return r;
}

// The twelve outputs in tag order S11, S12, S21, S22.
std::vector<double> tagOrder(const FerrolynDLLSParaInfo& r)
{
    std::vector<double> v;
    // The members are picked by name because the record stores S21 before S12; copying it as one
    // block would exchange the two.
    for (const double* t : {r.s11, r.s12, r.s21, r.s22})
        v.insert(v.end(), t, t + 3);
    return v;
}

// The values at fractional row position x (0 .. 2).
std::vector<double> expectedAt(double x)
{
    std::vector<double> v;
    // The fixture is linear in the row number, so linear interpolation must land on these values.
    // At x = 1.75, the first value of S21 is 200 + 17.5 + 1 = 218.5.
    for (int k = 0; k < 4; ++k)
        for (int j = 1; j <= 3; ++j)
            v.push_back(100.0 * k + 10 * x + j);
    return v;
}

void expectValues(const std::vector<double>& actual, const std::vector<double>& expected, const std::string& label)
{
    // A fatal assertion leaves just this helper, not the calling test, and it keeps the loop below
    // from indexing past the shorter vector.
    ASSERT_EQ(actual.size(), expected.size());
    // The tolerance is relative and would be zero for an expected zero; the smallest value
    // expectedAt yields is 1.
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-12 * std::fabs(expected[i])) << label << " value " << i;
}

using SParaInfo = LibraryTest;

TEST_F(SParaInfo, InterpolatedAndNearestValues)
{
    threePointDevice();
    struct Case {
        double f;
        int32_t interpolate;
        double row;         // fractional row position of the expected values
        double frequency;   // the record's frequency afterwards
    };
    // Interpolation clamps to the end rows outside 1 to 4 GHz and leaves the asked frequency in
    // the record. The nearest mode replaces it with the frequency of the chosen row, and a tie
    // goes to the lower one: 1.5 GHz gives 1 GHz, 3 GHz gives 2 GHz.
    const Case cases[] = {
        {1.5e9, 1, 0.5, 1.5e9},  {3e9, 1, 1.5, 3e9},    {3.5e9, 1, 1.75, 3.5e9}, {1e9, 1, 0, 1e9},
        {2e9, 1, 1, 2e9},        {4e9, 1, 2, 4e9},      {9e9, 1, 2, 9e9},        {-1.0, 1, 0, -1.0},
        {1.5e9, 0, 0, 1e9},      {1.6e9, 0, 1, 2e9},    {3e9, 0, 1, 2e9},        {3.1e9, 0, 2, 4e9},
        {9e12, 0, 2, 4e9},       {-5e9, 0, 0, 1e9},     {2e9, 0, 1, 2e9},
    };
    std::vector<FerrolynDLLSParaInfo> records;
    for (const Case& c : cases)
        records.push_back(query(c.f, c.interpolate));
    // Both modes travel in one call, so the flag has to be honoured per record and not once for
    // the whole array.
    ASSERT_EQ(FerrolynDLL_s_para_info_buf(records.data(), static_cast<int32_t>(records.size())), kOk);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Case& c = cases[i];
        const std::string label = std::to_string(c.f) + (c.interpolate ? " interpolated" : " nearest");
        EXPECT_EQ(records[i].frequency, c.frequency) << label;
        expectValues(tagOrder(records[i]), expectedAt(c.row), label);
        EXPECT_EQ(records[i].interpolate, c.interpolate);
    }
    // The record lists S21 before S12.
    EXPECT_EQ(records[4].s21[0], 211.0);
    EXPECT_EQ(records[4].s12[0], 111.0);
}

TEST_F(SParaInfo, Failures)
{
    FerrolynDLLSParaInfo r = query(1e9, 0);
    EXPECT_EQ(FerrolynDLL_s_para_info_buf(nullptr, 1), err(104));
    EXPECT_EQ(FerrolynDLL_s_para_info_buf(&r, -1), err(104));
    // A count of zero succeeds although the set has no device yet; the same record with a count of
    // one fails on the next line.
    EXPECT_EQ(FerrolynDLL_s_para_info_buf(&r, 0), kOk);
    EXPECT_EQ(FerrolynDLL_s_para_info_buf(&r, 1), err(105));   // no device 0
    ws().SetSParaDeviceNumber(1);
    ws().SetSParaFreqNumber(0, 0);
    EXPECT_EQ(FerrolynDLL_s_para_info_buf(&r, 1), err(105));   // device 0 without frequencies
    // The refused calls must leave the caller's record as it was, both the frequency put in and
    // the zeroed outputs.
    EXPECT_EQ(r.frequency, 1e9);
    EXPECT_EQ(r.s11[0], 0.0);
}

// ------------------------------------------------------------ clip

using ClipCalFreqs = LibraryTest;

// Clipping removes rows for good, so the tests call this anew for each case. The two axes differ
// (1 to 4 GHz in steps of one, and 1, 3, 5 GHz) to show that each is cut by its own frequencies.
void clipFixture()
{
    ws().SetChannelNumber(1);
    ws().SetAbsoCalPointNumber(4, 2);
    for (int32_t i = 0; i < 4; ++i) {
        ws().SetAbsoFreq(i, 1e9 * (i + 1));
        // The factor depends on the row, which lets the test see that a surviving frequency still
        // has its own factor.
        ws().SetAbsoCF(i, 1, 0, {0.5 + i, 0.01});
    }
    ws().SetAbsoLevel(0, 1e-6);
    ws().SetAbsoLevel(1, 1e-3);
    ws().SetReflCalPointNumber(3, 1);
    for (int32_t i = 0; i < 3; ++i)
        ws().SetReflFreq(i, 1e9 * (2 * i + 1));   // 1, 3 and 5 GHz
}

// Steps are neighbouring float values, not hertz. Near 2e9 they are 128 Hz apart, so 10 steps are
// 1280 Hz; near 1e9 they are 64 Hz apart.
float stepsBelow(float v, int steps)
{
    for (int i = 0; i < steps; ++i)
        v = std::nextafter(v, 0.0f);
    return v;
}

TEST_F(ClipCalFreqs, FrequenciesAboveFAreDropped)
{
    struct Case {
        const char* label;
        float f;
        int32_t absolute;
        int32_t reflection;
    };
    // A stored frequency survives when f is at most ten float steps below it, and the eleventh
    // step drops it. The limit 3.5 GHz keeps 1, 2, 3 GHz on the absolute axis and 1, 3 GHz on the
    // reflection axis.
    const Case cases[] = {
        {"at the third absolute frequency", 3e9f, 3, 2},
        {"half-way between the third and the fourth", 3.5e9f, 3, 2},
        {"0 steps: exactly the second", 2e9f, 2, 1},
        {"10 steps below the second", stepsBelow(2e9f, 10), 2, 1},
        {"11 steps below the second", stepsBelow(2e9f, 11), 1, 1},
        {"10 steps below the first", stepsBelow(1e9f, 10), 1, 1},
        {"far below the first", 1e8f, 0, 0},
        {"above the last", 9e9f, 4, 3},
        {"at the last", 4e9f, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clipFixture();
        ASSERT_EQ(FerrolynDLL_clip_calfreqs_buf(c.f), kOk);
        EXPECT_EQ(ws().GetAbsoFreqNumber(), c.absolute);
        EXPECT_EQ(ws().GetReflFreqNumber(), c.reflection);
        // The level counts hold in every case, even for the limit far below the first frequency,
        // where no frequency is left.
        EXPECT_EQ(ws().GetAbsoLevelNumber(), 2);
        EXPECT_EQ(ws().GetReflLevelNumber(), 1);
        for (int32_t i = 0; i < c.absolute; ++i) {
            EXPECT_EQ(ws().GetAbsoFreq(i), 1e9 * (i + 1));
            EXPECT_EQ(ws().GetAbsoCF(i, 1, 0), CTavendra::ValuePair(0.5 + i, 0.01));
        }
    }
}

TEST_F(ClipCalFreqs, NonFiniteFrequenciesAreRefused)
{
    // Positive infinity has no frequency above it, yet it is refused like NaN instead of counting
    // as "keep everything". The counts below show that neither axis was cut before the refusal.
    for (float f : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
        clipFixture();
        EXPECT_EQ(FerrolynDLL_clip_calfreqs_buf(f), err(104)) << f;
        EXPECT_EQ(ws().GetAbsoFreqNumber(), 4);
        EXPECT_EQ(ws().GetReflFreqNumber(), 3);
    }
    // An empty set has nothing to cut.
    ws().Reinitialize();
    EXPECT_EQ(FerrolynDLL_clip_calfreqs_buf(1e9f), kOk);
}

// ------------------------------------------------------------ S-parameter XML

using SParaXml = LibraryTest;

TEST_F(SParaXml, ExportAndImportRoundTrip)
{
    threePointDevice();
    ws().SetSParaFreqNumber(1, 1);
    ws().SetSParaFreq(1, 0, -1.0);
    // The angle brackets, the ampersand and the quotes have a meaning in XML, so the name returns
    // intact only if the export escapes them.
    ws().SetSPDMnemonic(0, "pad <10 dB> & \"adapter\"");
    ws().SetSPDMnemonic(1, "second");
    ws().SetSParaDeviceFlags(1, CTavendra::sParaDev_writeProtected);
    // This number has no exact binary form, so the exact comparison after the import needs enough
    // digits in the XML text.
    ws().SetSParaMinPower(0, 1.25e-9);
    ws().SetSParaMaxPower(0, 0.125);
    ws().SetSParaDefaultDevice(1);
    ws().SetSParaCorrDef(CTavendra::sParaCorr_activeAfterReset | CTavendra::sParaCorr_deviceLocked);
    const std::string path = (dir() / "devices.xml").string();
    // The target exists already, so the export has to replace its content; leftover text would
    // spoil the import below.
    writeFile(path, "an older file, longer than nothing");
    ASSERT_EQ(FerrolynDLL_export_s_para_buf(path.c_str()), kOk);
    const std::string exported = readFile(path);
    const std::string before = ws().Visualize();

    // Devices, correction flags and default device are all changed first. Without this an import
    // that did nothing would pass the comparison with the earlier state.
    ws().SetSParaDeviceNumber(0);
    ws().SetSParaCorrDef(0);
    ws().SetSParaDefaultDevice(-1);
    ASSERT_EQ(FerrolynDLL_import_s_para_buf(path.c_str()), kOk);
    EXPECT_EQ(ws().Visualize(), before);
    EXPECT_EQ(ws().GetSParaMinPower(0), 1.25e-9);
    const std::string again = (dir() / "again.xml").string();
    ASSERT_EQ(FerrolynDLL_export_s_para_buf(again.c_str()), kOk);
    EXPECT_EQ(readFile(again), exported);
}

TEST_F(SParaXml, Failures)
{
    threePointDevice();
    const std::string before = ws().Visualize();
    const std::string unwritable = (dir() / "no" / "folder" / "devices.xml").string();
    const std::string missing = (dir() / "missing.xml").string();
    const std::string broken = (dir() / "broken.xml").string();
    const std::string otherRoot = (dir() / "other.xml").string();
    // This text ends inside the root tag, while the next file is well-formed with a foreign root.
    // Both give error 107, which carries no file name, unlike errors 1 and 2.
    writeFile(broken, "<?xml version=\"1.0\"?>\n<s_parameter_data active_after_reset=\"true\"");
    writeFile(otherRoot, "<?xml version=\"1.0\"?>\n<something/>\n");

    EXPECT_EQ(FerrolynDLL_export_s_para_buf(nullptr), err(104));
    EXPECT_EQ(FerrolynDLL_import_s_para_buf(nullptr), err(104));
    EXPECT_EQ(FerrolynDLL_export_s_para_buf(unwritable.c_str()), err(2, unwritable.c_str()));
    EXPECT_EQ(FerrolynDLL_import_s_para_buf(missing.c_str()), err(1, missing.c_str()));
    // A folder given as input is reported like a missing file, under error 1 with its path.
    EXPECT_EQ(FerrolynDLL_import_s_para_buf(dir().c_str()), err(1, dir().c_str()));
    EXPECT_EQ(FerrolynDLL_import_s_para_buf(broken.c_str()), err(107));
    EXPECT_EQ(FerrolynDLL_import_s_para_buf(otherRoot.c_str()), err(107));
    EXPECT_EQ(ws().Visualize(), before);
}

// ------------------------------------------------------------ text readers

using TextReaders = LibraryTest;

TEST_F(TextReaders, TruncationAndTheSizeProtocol)
{
    using Reader = int32_t (*)(uint32_t, char*);
    struct Stream {
        const char* label;
        Reader read;
        // This refers to the module's own stream, so text written through it below is what the
        // paired reader returns.
        std::ostringstream& text;
    };
    const Stream streams[] = {
        {"warnings", FerrolynDLL_warning_messages, ferrolyn::moduleState().warnings},
        {"user script errors", FerrolynDLL_user_script_errors, ferrolyn::moduleState().userScriptErrors},
    };
    for (const Stream& s : streams) {
        SCOPED_TRACE(s.label);
        // Even an empty text needs one byte for its terminator, so the smallest size reported is
        // 1.
        EXPECT_EQ(s.read(0, nullptr), 1);
        char buffer[16];
        std::fill(std::begin(buffer), std::end(buffer), '#');
        EXPECT_EQ(s.read(sizeof buffer, buffer), 1);
        EXPECT_EQ(buffer[0], '\0');

        s.text << "line one\nline two";   // 17 bytes
        EXPECT_EQ(s.read(0, nullptr), 18);
        // A null buffer makes the call a size query whatever the size argument says, and so does a
        // size of zero with a real buffer on the next line.
        EXPECT_EQ(s.read(100, nullptr), 18);
        EXPECT_EQ(s.read(0, buffer), 18);
        EXPECT_EQ(buffer[0], '\0');   // untouched
        EXPECT_EQ(s.read(1, buffer), 1);
        EXPECT_EQ(buffer[0], '\0');
        std::fill(std::begin(buffer), std::end(buffer), '#');
        // When writing, the return value is the number of bytes written with the terminator: four
        // characters and the zero. The sixth byte must still hold the fill character.
        EXPECT_EQ(s.read(5, buffer), 5);
        EXPECT_STREQ(buffer, "line");
        EXPECT_EQ(buffer[5], '#');
        char whole[32];
        EXPECT_EQ(s.read(sizeof whole, whole), 18);
        EXPECT_STREQ(whole, "line one\nline two");
        EXPECT_EQ(s.read(18, whole), 18);
        EXPECT_STREQ(whole, "line one\nline two");
        // One byte short of the full 18 costs the last character, because the terminator keeps its
        // place.
        EXPECT_EQ(s.read(17, whole), 17);
        EXPECT_STREQ(whole, "line one\nline tw");
        // Reading does not empty the text.
        EXPECT_EQ(s.read(0, nullptr), 18);
    }
}

// ------------------------------------------------------------ file-level wrappers

struct Version {
    char major;
    char minor;
};

class FileWrappers : public LibraryTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first and the fixture database is chosen on top of it; dataSetFile
        // generates its sensors by name from that database.
        LibraryTest::SetUp();
        useFixtureDatabase();
    }

    // A data set file of the fixture database's sensor in that version.
    std::string dataSetFile(const char* sensor, Version v)
    {
        char major = 'x';
        char minor = 'x';
        // The version reported here is ignored, since the store below uses the requested one. The
        // check is not fatal because a fatal assertion cannot be used in a function that returns a
        // value.
        EXPECT_EQ(FerrolynDLL_generate_buf4(sensor, nullptr, nullptr, &major, &minor), kOk);
        ws().SetSerialNumber("100001");
        const std::string path = (dir() / (std::string(sensor) + "-" + v.major + v.minor + ".cal")).string();
        EXPECT_EQ(FerrolynDLL_store_buf3(path.c_str(), v.major, v.minor), kOk);
        // The set is emptied so that later checks see what a wrapper or versionOf loaded, not what
        // was generated here.
        ws().Reinitialize();
        return path;
    }

    static Version versionOf(const std::string& path)
    {
        // Loading also replaces the working set, and the callers rely on it: their checks after
        // this call read the stored file. The question marks show up in a failure if the load
        // delivers no version.
        Version v{'?', '?'};
        EXPECT_EQ(FerrolynDLL_load_buf3(path.c_str(), &v.major, &v.minor), kOk);
        return v;
    }
};

TEST_F(FileWrappers, KeepTheVersionOfTheInput)
{
    const std::string s2p = dataPath("import.s2p");
    const float testPower = 0.002f;
    struct Input {
        const char* sensor;
        Version version;
    };
    // FX-31 appears in both 3.0 and 3.1, so a wrapper that derived the version from the sensor
    // type instead of the input file would fail one of them.
    const Input inputs[] = {{"FX-22", {'2', 'x'}}, {"FX-31", {'3', '0'}}, {"FX-31", {'3', '1'}}};
    for (const Input& in : inputs) {
        SCOPED_TRACE(std::string(in.sensor) + " " + in.version.major + in.version.minor);
        const std::string file = dataSetFile(in.sensor, in.version);
        const std::string out = (dir() / "out.cal").string();

        ASSERT_EQ(FerrolynDLL_patch("patched", nullptr, "P-1", 1, file.c_str(), out.c_str()), kOk);
        Version v = versionOf(out);
        EXPECT_EQ(v.major, in.version.major);
        EXPECT_EQ(v.minor, in.version.minor);
        EXPECT_EQ(ws().GetSensorName(), "patched");
        EXPECT_EQ(ws().GetSerialNumber(), "P-1");

        const std::string imported = (dir() / "imported.cal").string();
        ASSERT_EQ(FerrolynDLL_recal_s_para(s2p.c_str(), nullptr, "lab", nullptr, file.c_str(), imported.c_str()),
                  kOk);
        v = versionOf(imported);
        EXPECT_EQ(v.major, in.version.major);
        EXPECT_EQ(v.minor, in.version.minor);
        ASSERT_EQ(ws().GetSParaFreqNumber(0), 3);
        EXPECT_EQ(ws().GetSParaFreq(0, 2), 3e9);

        ASSERT_EQ(FerrolynDLL_recal_testpower(&testPower, file.c_str(), out.c_str()), kOk);
        EXPECT_EQ(versionOf(out).minor, in.version.minor);
        // A null test power is accepted too, and the file is still written in the version of its
        // input.
        ASSERT_EQ(FerrolynDLL_recal_testpower(nullptr, file.c_str(), out.c_str()), kOk);
        EXPECT_EQ(versionOf(out).major, in.version.major);

        FerrolynDLLSParaInfo r{};
        // The record leaves interpolation off, so 2.5 GHz moves to the nearest point: 3 GHz is 0.5
        // GHz away, 1 GHz is 1.5 GHz away.
        r.frequency = 2.5e9;
        ASSERT_EQ(FerrolynDLL_s_para_info(imported.c_str(), &r, 1), kOk);
        EXPECT_EQ(r.frequency, 3e9);
        EXPECT_NEAR(r.s21[0], 0.3, 1e-6);   // the file keeps single precision
    }
}

TEST_F(FileWrappers, MiscellaneousRecalibrationOfAFile)
{
    const std::string file = dataSetFile("FX-22", {'2', 'x'});
    const std::string misc = (dir() / "misc.mdf").string();
    writeFile(misc, "[SENSOR-MEAS-DATA-FILE]\nCalDataType = misc_data\nFamily = WMX\nSensorType = \"FX-22\"\n"
                    "StockNo = \"1000.0022.02\"\nSerialNo = \"100001\"\nDitherSlopes = 12 DataBlockEnd\n"
                    "ZeroDefaults = 3 4 DataBlockEnd\nDiodeParameters = 1 2 3 4 5 6 7 8 DataBlockEnd\n");
    const std::string out = (dir() / "out.cal").string();
    ASSERT_EQ(FerrolynDLL_recal_misc(misc.c_str(), file.c_str(), out.c_str(), 0), kOk);
    const Version v = versionOf(out);
    EXPECT_EQ(v.major, '2');
    EXPECT_EQ(v.minor, 'x');
    EXPECT_EQ(ws().GetMiscNum().a_dither, 12);
    // The eighth diode parameter of the measurement file ends up in this member, which shows that
    // the stored file holds the whole block.
    EXPECT_EQ(ws().GetDiodeParam(0).c_j, 8.0f);
}

TEST_F(FileWrappers, AV31FileIsNotStoredWithAPropertyNamedLikeARecord)
{
    // Properties come from measurement files; one by a V3.1 record's name
    // would be lost on loading, so the store is refused and the file stays.
    const std::string file = dataSetFile("FX-31", {'3', '1'});
    const std::string misc = (dir() / "misc.mdf").string();
    // FX-31 takes twice the dither slopes and diode parameters of FX-22 and four times the zero
    // defaults.
    writeFile(misc, "[SENSOR-MEAS-DATA-FILE]\nCalDataType = misc_data\nFamily = WMX\nSensorType = \"FX-31\"\n"
                    "StockNo = \"1000.0031.02\"\nSerialNo = \"100001\"\nDitherSlopes = 1 2 DataBlockEnd\n"
                    "ZeroDefaults = 1 2 3 4 5 6 7 8 DataBlockEnd\n"
                    "DiodeParameters = 1 2 3 4 5 6 7 8 1 2 3 4 5 6 7 8 DataBlockEnd\n"
                    "Properties = noise.source \"diode\" DataBlockEnd\n");
    const std::string out = (dir() / "out.cal").string();
    // An older output file is put in place to show that the refusal comes before the target is
    // opened for writing.
    writeFile(out, "the older file");
    const FerrolynDLLError result = FerrolynDLL_recal_misc(misc.c_str(), file.c_str(), out.c_str(), 0);
    // The error names the output file and not the measurement file: the import has passed and the
    // store refuses.
    EXPECT_EQ(result, err(213, out.c_str()));
    EXPECT_EQ(readFile(out), "the older file");
}

TEST_F(FileWrappers, FailuresStopAtTheFirstStep)
{
    const std::string file = dataSetFile("FX-31", {'3', '1'});
    const std::string out = (dir() / "out.cal").string();
    const std::string missing = (dir() / "missing.cal").string();
    const std::string unwritable = (dir() / "no" / "folder" / "out.cal").string();
    const std::string s2p = dataPath("import.s2p");
    FerrolynDLLSParaInfo r{};
    const float power = 1.0f;

    // The name serves as a marker: a successful load would replace it, so it shows that the
    // refused calls left the working set alone.
    ws().SetSensorName("untouched");
    struct Case {
        const char* label;
        FerrolynDLLError result;
        FerrolynDLLError expected;
    };
    // The calls run while this table is being filled, in the order written. By the time the loop
    // starts they have all run, so the marker check covers them together.
    const Case refusedFirst[] = {
        {"patch without input", FerrolynDLL_patch("x", nullptr, nullptr, 0, nullptr, out.c_str()), err(104)},
        {"patch without output", FerrolynDLL_patch("x", nullptr, nullptr, 0, file.c_str(), nullptr), err(104)},
        {"s-para without file", FerrolynDLL_recal_s_para(nullptr, nullptr, nullptr, nullptr, file.c_str(), out.c_str()),
         err(104)},
        {"misc without file", FerrolynDLL_recal_misc(nullptr, file.c_str(), out.c_str(), 0), err(104)},
        {"test power without output", FerrolynDLL_recal_testpower(&power, file.c_str(), nullptr), err(104)},
        {"info without records", FerrolynDLL_s_para_info(file.c_str(), nullptr, 1), err(104)},
        {"info with a negative count", FerrolynDLL_s_para_info(file.c_str(), &r, -1), err(104)},
        {"input missing", FerrolynDLL_patch("x", nullptr, nullptr, 0, missing.c_str(), out.c_str()),
         err(1, missing.c_str())},
    };
    for (const Case& c : refusedFirst) {
        EXPECT_EQ(c.result, c.expected) << c.label;
        EXPECT_EQ(ws().GetSensorName(), "untouched") << c.label;
    }
    EXPECT_FALSE(std::filesystem::exists(out));

    // The operation fails after the load: nothing is stored.
    const std::string badS2p = (dir() / "bad.s2p").string();
    // The option line announces Y parameters, which the import refuses with error 402. By then the
    // input set is loaded, but the output file must not appear.
    writeFile(badS2p, "# MHZ Y\n1 2 3 4 5 6 7 8 9\n");
    {
        CapturedDebugOutput quiet;
        EXPECT_EQ(FerrolynDLL_recal_s_para(badS2p.c_str(), nullptr, nullptr, nullptr, file.c_str(), out.c_str()),
                  err(402));
    }
    EXPECT_FALSE(std::filesystem::exists(out));
    // Load and patch succeed here and the store fails, so the error names the output path.
    EXPECT_EQ(FerrolynDLL_patch("x", nullptr, nullptr, 0, file.c_str(), unwritable.c_str()), err(2, unwritable.c_str()));
    // The device of FX-31 has no frequency below; the query reads its one point.
    EXPECT_EQ(FerrolynDLL_s_para_info(file.c_str(), &r, 1), kOk);
    // The record asks for 0 Hz without interpolation and gets the frequency of the point that was
    // used.
    EXPECT_EQ(r.frequency, 5e7);
}

} // namespace
