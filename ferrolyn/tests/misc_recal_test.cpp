// Miscellaneous and test-power recalibration over the recalibration
// database fixture: the pseudochannel mapping, the numbers-only flag, the
// format gating of expiry date and certificate, "p_test" texts, the
// hardware variant rule and the failures that leave the set alone.
#include "testdatadir.h"
#include "ferrolyn_test_support.h"

#include "measurement_kinds.h"
#include "misc_recal.h"

#include <tavendra/ctavendra.h>

#include <cmath>
#include <limits>
#include <string>

using namespace ferrolyn_test;

namespace {

// The fixture database whose MX- records the tests below name. Their expected values depend on its
// contents, such as path and channel counts, format revision and the 3e-9 noise voltage of
// MX-PLAIN.
std::string recalDatabase()
{
    return std::string(kvntest::testDataDir()) + "/sensordb_recal.xml";
}

// Raw integers in the files are divided by this: 1073741824 reads as 1.0, 536870912 as 0.5 and
// 268435456 as 0.25.
constexpr int32_t kOne = 1 << 30;   // 1.0 in the data set's fixed point

// The name serves twice: generate() looks up the database record by it, and miscHeader() writes it
// as the file's SensorType, so that file and data set belong together.
struct SensorIdentity {
    const char* name;
    const char* stock;
};

constexpr SensorIdentity kPseudo = {"MX-PSEUDO", "1000.0001.02"};
constexpr SensorIdentity kPlain = {"MX-PLAIN", "1000.0002.02"};

// The default serial number is the one generate() puts into the data set. A file with another one
// is refused with 102 unless the identity check is switched off.
std::string miscHeader(const SensorIdentity& id, const char* serial = "100001")
{
    return std::string("[SENSOR-MEAS-DATA-FILE]\nCalDataType = misc_data\nFamily = WMX\n") + "SensorType = \""
         + id.name + "\"\nStockNo = \"" + id.stock + "\"\nSerialNo = \"" + serial
         + "\"\nDate = \"2025-05-01\"\nCalibrationLab = \"Lab A\"\nTestEngineer = \"Eng B\"\n";
}

// The pseudochannel sensor: 2 paths of 2 channels, 2 configurations.
const char* const kPseudoBody = "DitherSlopes = 1073741824 536870912 DataBlockEnd\n"
                                "NoiseVoltage = 2.5e-9\n"
                                "ZeroDefaults = 1073741824 -1073741824 268435456 0 0 536870912 1 2 DataBlockEnd\n"
                                "DiodeParameters =\n"
                                "  1000 12.5 1.05 0.001 -2e-6 3e-9 0.25 1.5e-13\n"
                                "  2000 22.5 2.05 0.002 -3e-6 4e-9 0.5 2.5e-13\n"
                                "DataBlockEnd\n"
                                "PerChannelModelParameters = 1 2 3 4 5 6 7 8 9 10 DataBlockEnd\n"
                                "CouplingCapacitance = 1e-12\n"
                                "ALin = 0.5\n"
                                "BLin = -0.25\n"
                                "ExpiryDate = \"2027-01-31\"\n"
                                "CertificateNo = \"C-77\"\n"
                                "Properties = cal.bench \"bench 4\" DataBlockEnd\n";

// The plain sensor: 3 channels on one path, 1 configuration, format 2.2.
const char* const kPlainBody = "DitherSlopes = 1 2 4 DataBlockEnd\n"
                               "NoiseCornerFreq = 1500\n"
                               "ZeroDefaults = 1 2 3 4 5 6 DataBlockEnd\n"
                               "DiodeParameters =\n"
                               "  1 2 3 4 5 6 7 8\n  11 12 13 14 15 16 17 18\n  21 22 23 24 25 26 27 28\n"
                               "DataBlockEnd\n"
                               "ExpiryDate = \"2027-01-31\"\n"
                               "CertificateNo = \"C-77\"\n";

// The text form serves as a snapshot: taken before and after a refused call, equal texts show that
// nothing the report contains was changed.
std::string report()
{
    return ws().Visualize();
}

class RecalDatabaseTest : public LibraryTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, so that the configuration set next is the one in force when
        // the test body starts.
        LibraryTest::SetUp();
        // The tests also use two of the numeric arguments: a 1 in the first of them suppresses the
        // identity check, and a 1 in the fourth turns on the log file.
        FerrolynDLL_set_config(recalDatabase().c_str(), 0, 0, 0, 0, 0);
    }

    // A factory set of the record, with the serial number the files carry.
    static void generate(const char* name)
    {
        char major = 'x';
        char minor = 'x';
        // A fatal assertion leaves just this helper, not the calling test, so after a failed
        // generation the test body still runs on. Look at the first reported failure.
        ASSERT_EQ(FerrolynDLL_generate_buf4(name, nullptr, nullptr, &major, &minor), kOk) << name;
        // A generated set does not have the files' serial number yet; without this line the
        // recalibrations would stop at the identity check with 102.
        ws().SetSerialNumber("100001");
    }
};

using MiscRecal = RecalDatabaseTest;

TEST_F(MiscRecal, PseudochannelsServeAllChannelsOfAPath)
{
    generate(kPseudo.name);
    // Distinct values in every member, so that the checks below show a_dither replaced and the
    // other four left as they were.
    ws().SetMiscNum(MiscNum{7, 290.0f, 5e7f, 1e-9f, 0.2f});
    ws().SetNoise(Noise{1e-9f, 200.0f});
    const std::string file = writeTestFile("pseudo.mdf", miscHeader(kPseudo) + kPseudoBody);

    ASSERT_EQ(FerrolynDLL_recal_misc_buf(file.c_str(), 0), kOk);

    const MiscNum m = ws().GetMiscNum();
    // The integer mean of the two slopes: (1073741824 + 536870912) / 2 = 805306368, kept as a raw
    // number, while the dither parameters per channel are read back scaled.
    EXPECT_EQ(m.a_dither, (kOne + kOne / 2) / 2);
    EXPECT_EQ(m.t_ref, 290.0f);
    EXPECT_EQ(m.f_ref, 5e7f);
    EXPECT_EQ(m.p_min, 1e-9f);
    EXPECT_EQ(m.p_max, 0.2f);
    EXPECT_TRUE(ws().IsChannelDependentDitherImplemented());
    // Channels 0 and 1 share the first path and its slope, channels 2 and 3 the second: 1.0 and
    // 0.5 after scaling.
    const double dither[4] = {1.0, 1.0, 0.5, 0.5};
    for (int32_t ch = 0; ch < 4; ++ch)
        EXPECT_EQ(ws().GetDitherParam(ch), dither[ch]) << ch;
    // Noise voltage given, corner frequency absent: only the first changes.
    EXPECT_EQ(ws().GetNoise().voltage, 2.5e-9f);
    // The file gives no NoiseCornerFreq, so the value set above must survive even though the
    // voltage next to it is replaced.
    EXPECT_EQ(ws().GetNoise().f_c, 200.0f);

    // Each configuration consumes one entry per path.
    const CTavendra::ValuePair zero[2][4] = {{{1.0, -1.0}, {1.0, -1.0}, {0.25, 0.0}, {0.25, 0.0}},
                                             {{0.0, 0.5}, {0.0, 0.5}, {1.0 / kOne, 2.0 / kOne}, {1.0 / kOne, 2.0 / kOne}}};
    // The eight numbers are four pairs, used in the order configuration, then path, so channel ch
    // of configuration c reads pair c * 2 + ch / 2. For c = 1 and ch = 3 that is pair 3, the raw
    // numbers 1 and 2.
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t ch = 0; ch < 4; ++ch)
            EXPECT_EQ(ws().GetZeroDefault(c, ch), zero[c][ch]) << c << "/" << ch;

    for (int32_t ch = 0; ch < 4; ++ch) {
        const DiodeParam d = ws().GetDiodeParam(ch);
        // Two diode records and two groups of five model numbers serve four channels: the first of
        // each goes to channels 0 and 1, the second to 2 and 3. Sampled are the first, third,
        // seventh and eighth diode numbers and the first and last model numbers.
        const bool second = ch >= 2;
        EXPECT_EQ(d.r_null, second ? 2000.0f : 1000.0f) << ch;
        EXPECT_EQ(d.n_ref, second ? 2.05f : 1.05f) << ch;
        EXPECT_EQ(d.d_therm, second ? 0.5f : 0.25f) << ch;
        EXPECT_EQ(d.c_j, second ? 2.5e-13f : 1.5e-13f) << ch;
        const PerChannelModelParam p = ws().GetPerChannelModelParam(ch);
        EXPECT_EQ(p.c_a, second ? 6.0f : 1.0f) << ch;
        EXPECT_EQ(p.r_b, second ? 10.0f : 5.0f) << ch;
    }
    // These three numbers exist once for the whole set and come from the single entries
    // CouplingCapacitance, ALin and BLin.
    const GlobalModelParam g = ws().GetGlobalModelParam();
    EXPECT_EQ(g.c_k, 1e-12f);
    EXPECT_EQ(g.a_lin, 0.5f);
    EXPECT_EQ(g.b_lin, -0.25f);

    // This record's format keeps expiry date and certificate number; the plain record below does
    // not.
    EXPECT_EQ(ws().GetExpiryDate(), "2027-01-31");
    EXPECT_EQ(ws().GetCertificateNo(), "C-77");
    EXPECT_EQ(ws().GetPropertyValue("cal.bench"), "bench 4");
    // Date, laboratory and engineer are stored per measurement kind, so they have to be read back
    // under the kind that a misc recalibration writes.
    const CMeasurement* misc = ferrolyn::tavendraKind(&ferrolyn_kinds::kMisc);
    EXPECT_EQ(ws().GetCalDate(misc), "2025-05-01");
    EXPECT_EQ(ws().GetCalLab(misc), "Lab A");
    EXPECT_EQ(ws().GetCalEng(misc), "Eng B");
}

TEST_F(MiscRecal, ChannelsWithoutPseudochannelsAndTheFormatGate)
{
    generate(kPlain.name);
    // The values set from here on are markers: the file offers a new date, certificate and slopes,
    // and the old ones must still be there afterwards. The model markers stay because the file has
    // no model entry.
    ws().SetExpiryDate("keep");
    ws().SetCertificateNo("keep too");
    ws().SetDitherParam(0, 0.75);
    const PerChannelModelParam model{9, 9, 9, 9, 9};
    ws().SetPerChannelModelParam(0, model);
    ws().SetGlobalModelParam(GlobalModelParam{1, 2, 3});
    const std::string file = writeTestFile("plain.mdf", miscHeader(kPlain) + kPlainBody);

    ASSERT_EQ(FerrolynDLL_recal_misc_buf(file.c_str(), 0), kOk);

    EXPECT_EQ(ws().GetMiscNum().a_dither, 2);   // 7 / 3, truncated
    // Neither setting a dither parameter by hand nor the three slopes in the file switch this on;
    // the slopes go into the mean alone.
    EXPECT_FALSE(ws().IsChannelDependentDitherImplemented());
    EXPECT_EQ(ws().GetDitherParam(0), 0.75);    // the record has no cddg
    // Not set by this test: it comes from the generated set, since the file gives just the corner
    // frequency.
    EXPECT_EQ(ws().GetNoise().voltage, 3e-9f);
    EXPECT_EQ(ws().GetNoise().f_c, 1500.0f);
    // Without pseudochannels each channel has its own entry. Channel 2 takes the third pair, 5 and
    // 6, and the third diode record, 21 to 28.
    for (int32_t ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(ws().GetZeroDefault(0, ch), CTavendra::ValuePair((2 * ch + 1.0) / kOne, (2 * ch + 2.0) / kOne));
        EXPECT_EQ(ws().GetDiodeParam(ch).r_null, 10.0f * ch + 1.0f);
        EXPECT_EQ(ws().GetDiodeParam(ch).c_j, 10.0f * ch + 8.0f);
    }
    // No model block in the file: the model parameters stay.
    EXPECT_EQ(ws().GetPerChannelModelParam(0).c_a, 9.0f);
    // Format 2 revision 2 keeps no expiry date or certificate.
    EXPECT_EQ(ws().GetExpiryDate(), "keep");
    EXPECT_EQ(ws().GetCertificateNo(), "keep too");
}

// Runs the recalibration with odd slope and noise entries, starting each case from a newly
// generated set so that a kept noise voltage can be recognised as 3e-9.
TEST_F(MiscRecal, DitherMeanAndNoiseEdges)
{
    struct Case {
        // Complete lines including the line break, or empty to leave the entry out; they are
        // pasted into the file as they are.
        const char* slopes;
        int32_t mean;
        const char* noise;
        float voltage;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Truncation goes toward zero on both sides: 7 / 3 gives 2 and -7 / 3 gives -2. For the noise
    // voltage nan counts as absent and keeps 3e-9, while both infinities are taken as values.
    const Case cases[] = {
        {"", 0, "", 3e-9f},                                   // no slopes; noise absent keeps
        {"DitherSlopes = -5 DataBlockEnd\n", -5, "NoiseVoltage = 1e-8\n", 1e-8f},
        {"DitherSlopes = 1 2 4 DataBlockEnd\n", 2, "NoiseVoltage = inf\n", inf},
        {"DitherSlopes = -1 -2 -4 DataBlockEnd\n", -2, "NoiseVoltage = -inf\n", -inf},
        {"DitherPara = 2147483647\n", 2147483647, "NoiseVoltage = nan\n", 3e-9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slopes);
        generate(kPlain.name);
        // The 99 shows that the mean is written even without slopes, as 0. The 4.0 in p_max shows
        // that the rest of the group is carried over.
        ws().SetMiscNum(MiscNum{99, 1.0f, 2.0f, 3.0f, 4.0f});
        const std::string file = writeTestFile("edges.mdf", miscHeader(kPlain) + c.slopes + c.noise
                                                        + "ZeroDefaults = 1 2 3 4 5 6 DataBlockEnd\n");
        // The file has no DiodeParameters, and the nonzero flag leaves that step out. The zero
        // defaults are still applied, so the file has to bring three pairs for the three channels.
        ASSERT_EQ(FerrolynDLL_recal_misc_buf(file.c_str(), 1), kOk);
        EXPECT_EQ(ws().GetMiscNum().a_dither, c.mean);
        EXPECT_EQ(ws().GetMiscNum().p_max, 4.0f);
        EXPECT_EQ(ws().GetNoise().voltage, c.voltage);
    }
}

TEST_F(MiscRecal, NumbersOnlyLeavesDiodeAndModelParameters)
{
    generate(kPseudo.name);
    // The last channel, which a full recalibration would fill from the second diode record with
    // 2000 and 0.5.
    const DiodeParam before = ws().GetDiodeParam(3);
    const GlobalModelParam globalBefore = ws().GetGlobalModelParam();
    const std::string file = writeTestFile("pseudo.mdf", miscHeader(kPseudo) + kPseudoBody);

    // The flag is 5 here and 1 in the test above: a nonzero value other than 1 has the same
    // effect.
    ASSERT_EQ(FerrolynDLL_recal_misc_buf(file.c_str(), 5), kOk);

    EXPECT_EQ(ws().GetDiodeParam(3).r_null, before.r_null);
    EXPECT_EQ(ws().GetDiodeParam(3).d_therm, before.d_therm);
    const GlobalModelParam g = ws().GetGlobalModelParam();
    // A NaN is unequal to itself, so an unset number cannot be compared with EXPECT_EQ. If c_k
    // starts as NaN, taking 1e-12 from the file would show here.
    EXPECT_EQ(std::isnan(g.c_k), std::isnan(globalBefore.c_k));
    // The numbers, dither, zero defaults, texts and properties are taken.
    EXPECT_EQ(ws().GetDitherParam(2), 0.5);
    EXPECT_EQ(ws().GetZeroDefault(1, 3), CTavendra::ValuePair(1.0 / kOne, 2.0 / kOne));
    EXPECT_EQ(ws().GetExpiryDate(), "2027-01-31");
    EXPECT_EQ(ws().GetPropertyValue("cal.bench"), "bench 4");
}

TEST_F(MiscRecal, ExpiryAndCertificateByFormat)
{
    struct Case {
        const char* record;
        bool taken;
    };
    // Two records whose format keeps the texts and one whose format does not. The file contents
    // are the same apart from the identity and the number of zero defaults.
    const Case cases[] = {{"MX-PSEUDO", true}, {"MX-REV3", true}, {"MX-PLAIN", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        generate(c.record);
        const SensorIdentity id{c.record, ws().GetStockNumber().c_str()};
        ws().SetExpiryDate("old date");
        ws().SetCertificateNo("old cert");
        // MX-PLAIN takes three pairs, one per channel. The others get four, which for MX-PSEUDO is
        // 2 configurations times 2 paths.
        const std::string zero = std::string(c.record) == "MX-PLAIN" ? "1 2 3 4 5 6" : "1 2 3 4 5 6 7 8";
        // Three diode records, the number MX-PLAIN takes. MX-PSEUDO uses two of them, and the
        // surplus is no error.
        const std::string diode = "DiodeParameters = 1 2 3 4 5 6 7 8 1 2 3 4 5 6 7 8 1 2 3 4 5 6 7 8 DataBlockEnd\n";
        std::string body = "ZeroDefaults = " + zero + " DataBlockEnd\n" + diode
                         + "DitherSlopes = 1 2 DataBlockEnd\nExpiryDate = \"new date\"\nCertificateNo = \"\"\n";
        const std::string file = writeTestFile("gate.mdf", miscHeader(id) + body);
        ASSERT_EQ(FerrolynDLL_recal_misc_buf(file.c_str(), 0), kOk);
        // The call returns kOk in either case: a format that cannot keep the texts skips them
        // without reporting anything.
        EXPECT_EQ(ws().GetExpiryDate(), c.taken ? "new date" : "old date");
        // An empty text never replaces.
        EXPECT_EQ(ws().GetCertificateNo(), "old cert");
    }
}

TEST_F(MiscRecal, FailuresAndWhatTheyLeave)
{
    generate(kPlain.name);
    const std::string good = writeTestFile("good.mdf", miscHeader(kPlain) + kPlainBody);
    const std::string otherSerial = writeTestFile("serial.mdf", miscHeader(kPlain, "100002") + kPlainBody);
    // Two pairs where three channels need three, with a slope list that can be applied, so that
    // the call fails in the middle of its work.
    const std::string shortZero =
        writeTestFile("short.mdf", miscHeader(kPlain) + "ZeroDefaults = 1 2 3 4 DataBlockEnd\nDitherSlopes = 8 DataBlockEnd\n");
    const std::string wrongKind = writeTestFile("kind.mdf", "[SENSOR-MEAS-DATA-FILE]\nCalDataType = s_para_data\nFamily = WMX\n");
    const std::string noFamily = writeTestFile("family.mdf", "[SENSOR-MEAS-DATA-FILE]\nCalDataType = misc_data\n");
    const std::string garbage = writeTestFile("garbage.mdf", "not a measurement data file\n");
    // A path that is never written to, for the open failure.
    const std::string missing = (dir() / "missing.mdf").string();
    const std::string before = report();

    struct Case {
        const char* label;
        const char* file;
        FerrolynDLLError expected;
    };
    // One row for each point at which the call can stop before it changes the set. Except for the
    // null pointer, the error names the data file.
    const Case unchanged[] = {
        {"null path", nullptr, err(104)},
        {"missing file", missing.c_str(), err(1, missing.c_str())},
        {"unparseable", garbage.c_str(), err(301, garbage.c_str())},
        {"wrong kind", wrongKind.c_str(), err(303, wrongKind.c_str())},
        {"missing family", noFamily.c_str(), err(304, noFamily.c_str())},
        {"identity", otherSerial.c_str(), err(102, otherSerial.c_str())},
    };
    // All cases run on the same generated set. That works because each refused call leaves it as
    // it was, which the second check confirms before the next case starts.
    for (const Case& c : unchanged) {
        EXPECT_EQ(FerrolynDLL_recal_misc_buf(c.file, 0), c.expected) << c.label;
        EXPECT_EQ(report(), before) << c.label;
    }

    // A list shorter than the layout fails part way: the steps before stay.
    EXPECT_EQ(FerrolynDLL_recal_misc_buf(shortZero.c_str(), 0), err(105));
    EXPECT_EQ(ws().GetMiscNum().a_dither, 8);
    EXPECT_EQ(ws().GetZeroDefault(0, 1), CTavendra::ValuePair(3.0 / kOne, 4.0 / kOne));

    // Matching identity is not checked when suppressed.
    FerrolynDLL_set_config(nullptr, 1, 0, 0, 0, 0);
    // The file with the other serial number, refused above with 102, now goes through. The null
    // database path in the configuration call leaves the fixture database in use.
    EXPECT_EQ(FerrolynDLL_recal_misc_buf(otherSerial.c_str(), 0), kOk);
    // A full file also succeeds on the set that the failed call left half changed.
    EXPECT_EQ(FerrolynDLL_recal_misc_buf(good.c_str(), 0), kOk);
}

TEST_F(MiscRecal, DatabaseFailuresLeaveTheSetAlone)
{
    generate(kPlain.name);
    const std::string file = writeTestFile("plain.mdf", miscHeader(kPlain) + kPlainBody);
    // The elements are not closed, so the file opens but cannot be parsed. That gives 502, as
    // opposed to code 1 with the path for a database that cannot be opened.
    const std::string badDb = writeTestFile("bad.xml", "<sensordb><sensorlist>");
    const std::string missingDb = (dir() / "none.xml").string();
    // One snapshot for all three failures, compared at the end once the sensor name is back.
    const std::string before = report();

    FerrolynDLL_set_config(missingDb.c_str(), 0, 0, 0, 0, 0);
    EXPECT_EQ(FerrolynDLL_recal_misc_buf(file.c_str(), 0), err(1, missingDb.c_str()));
    FerrolynDLL_set_config(badDb.c_str(), 0, 0, 0, 0, 0);
    EXPECT_EQ(FerrolynDLL_recal_misc_buf(file.c_str(), 0), err(502));
    FerrolynDLL_set_config(recalDatabase().c_str(), 0, 0, 0, 0, 0);
    // The record is looked up by the name in the data set. The file's SensorType no longer agrees
    // with that name either, yet the expected answer is 503 for the missing record and not 102.
    ws().SetSensorName("MX-UNKNOWN");
    EXPECT_EQ(FerrolynDLL_recal_misc_buf(file.c_str(), 0), err(503));
    // The name is part of the data set, so it is put back before the reports are compared.
    ws().SetSensorName(kPlain.name);
    EXPECT_EQ(report(), before);
}

TEST_F(MiscRecal, ARecordWithoutPathsIsRefusedBeforeAnyChange)
{
    generate("MX-NOPATH");
    // The stock number is empty in the file header too, so that this identity agrees with the
    // generated set and the call gets as far as the path check.
    const SensorIdentity id{"MX-NOPATH", ""};
    // The slope could be applied on its own and would change a_dither to 5. The unchanged report
    // shows that the check for paths comes before that step.
    const std::string file = writeTestFile("nopath.mdf", miscHeader(id) + "DitherSlopes = 5 DataBlockEnd\n");
    const std::string before = report();
    EXPECT_EQ(FerrolynDLL_recal_misc_buf(file.c_str(), 0), err(504));
    EXPECT_EQ(report(), before);
}

TEST_F(MiscRecal, LogShowsFileDatabaseAndBothSets)
{
    generate(kPlain.name);
    // The null path keeps the database of the fixture; the 1 turns on the log.
    FerrolynDLL_set_config(nullptr, 0, 0, 0, 1, 0);
    const std::string file = writeTestFile("plain.mdf", miscHeader(kPlain) + kPlainBody);
    ASSERT_EQ(FerrolynDLL_recal_misc_buf(file.c_str(), 0), kOk);
    const std::string log = readFile((dir() / "logfile_recal_misc.txt").string());
    const char* const blocks[] = {
        "Operation: Miscellaneous Recalibration\r\n**************************************\r\n\r\n"
        "Miscellaneous Measurement Data File\r\n===================================\r\n\r\n{",
        "\r\nSensor Database\r\n===============\r\n\r\n",
        "\r\nOriginal Calibration Data Set\r\n=============================\r\n\r\n",
        "Calibration Data Set After Miscellaneous Recalibration\r\n"
        "======================================================\r\n\r\n",
    };
    // Each search starts where the previous block was found, so the blocks have to appear in this
    // order and not merely somewhere in the log.
    std::size_t at = 0;
    for (const char* b : blocks) {
        const std::size_t found = log.find(b, at);
        ASSERT_NE(found, std::string::npos) << b;
        at = found;
    }
    // The log ends with the report of the set as it is now plus one CR LF, hence the 2. Together
    // with the last heading this shows that the final report was made after the changes.
    EXPECT_EQ(log.substr(log.size() - ws().Visualize().size() - 2), ws().Visualize() + "\r\n");
}

// ------------------------------------------------------------ test power

TEST(TestPowerText, NineDigitsAndTheWordsForNonNumbers)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float watts;
        const char* text;
    };
    // Nine significant digits are enough to tell any two floats apart, so the rounding of the
    // input shows: 0.001f prints as 0.00100000005 and 123456789, which a float cannot hold, as
    // 123456792. The sign is kept for zero and for nan as well.
    const Case cases[] = {
        {0.001f, "0.00100000005"}, {1.0f, "1"},          {0.5f, "0.5"},       {123456789.0f, "123456792"},
        {1e-20f, "9.99999968e-21"}, {-0.25f, "-0.25"},   {0.0f, "0"},         {-0.0f, "-0"},
        {inf, "infinity"},         {-inf, "-infinity"}, {nan, "nan"},        {-nan, "-nan"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ferrolyn::test_power_text(c.watts), c.text) << c.text;
}

using TestPowerRecal = RecalDatabaseTest;

TEST_F(TestPowerRecal, GivenOrDatabasePowerAndTheVariantRule)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The case table stores pointers, since null has its own meaning there, so the powers need
    // names and have to live as long as the loop.
    const float milli = 0.001f;
    const float minusInf = -inf;
    struct Case {
        const char* record;
        // Null asks for the power from the database record.
        const float* power;
        const char* pTest;      // null: no such property
        bool diodeChanged;
        float dTherm;           // when changed
    };
    // With a null power the text and the diode value come from different places in the record:
    // MX-PSEUDO gives "0.0005" for p_test but 0.0007 for the diode. MX-PLAIN gets the new text
    // while its diode record stays, and MX-NODIODE works as long as a power is given.
    const Case cases[] = {
        {"MX-PSEUDO", &milli, "0.00100000005", true, 0.001f},
        {"MX-PSEUDO", nullptr, "0.0005", true, 0.0007f},   // the first diode record's seventh value
        {"MX-PSEUDO", &inf, "infinity", true, inf},
        {"MX-PSEUDO", &minusInf, "-infinity", true, -inf},
        {"MX-PSEUDO", &nan, "nan", true, nan},
        {"MX-PLAIN", &milli, "0.00100000005", false, 0},    // variant ...01
        {"MX-PLAIN", nullptr, "0.002", false, 0},
        {"MX-NODIODE", &milli, "0.00100000005", true, 0.001f},
        {"MX-REV3", nullptr, nullptr, false, 0},             // no "p_test" in the record
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.record) + (c.power ? " given" : " null"));
        generate(c.record);
        // Neither text nor diode value may come from the generation; a
        // record with a NaN reads as not set, so every channel gets one.
        if (c.pTest)
            ws().SetPropertyValue("p_test", "stale");
        // 42 is the seventh number, d_therm, the one a test power recalibration replaces. The
        // other seven are there to show that they are left alone.
        const DiodeParam before{1, 2, 3, 4, 5, 6, 42, 8};
        for (int32_t ch = 0; ch < ws().GetChannelNumber(); ++ch)
            ws().SetDiodeParam(ch, before);
        ASSERT_EQ(FerrolynDLL_recal_testpower_buf(c.power), kOk);
        if (c.pTest) {
            EXPECT_EQ(ws().GetPropertyValue("p_test"), c.pTest);
        } else {
            // Reading a property that is not there throws 113. The call itself still returned kOk,
            // so a record without p_test is no failure.
            EXPECT_EQ(thrownError([] { ws().GetPropertyValue("p_test"); }), "113");
        }
        const DiodeParam after = ws().GetDiodeParam(0);
        // After a NaN power the whole diode record reads as unset, so r_null and c_j come back as
        // NaN although they were not written. The comparisons below would fail on that, hence the
        // continue.
        if (c.diodeChanged && std::isnan(c.dTherm)) {
            EXPECT_TRUE(std::isnan(after.r_null) && std::isnan(after.d_therm) && std::isnan(after.c_j));
            continue;
        }
        EXPECT_EQ(after.d_therm, c.diodeChanged ? c.dTherm : before.d_therm);
        EXPECT_EQ(after.r_null, before.r_null);
        EXPECT_EQ(after.c_therm, before.c_therm);
        EXPECT_EQ(after.c_j, before.c_j);
        // The power goes into channel 0 alone. Channel 1 keeps its 42 even in MX-PSEUDO, where
        // both channels belong to the same path.
        if (ws().GetChannelNumber() > 1) {
            EXPECT_EQ(ws().GetDiodeParam(1).d_therm, before.d_therm);
        }
    }
}

TEST_F(TestPowerRecal, NoPowerAnywhereIsRefusedBeforeAnyChange)
{
    generate("MX-NODIODE");
    const std::string before = report();
    // The same record accepts a given power in the test above. With null there is nothing to take
    // from the database, and the call stops with 105 before it touches the set.
    EXPECT_EQ(FerrolynDLL_recal_testpower_buf(nullptr), err(105));
    EXPECT_EQ(report(), before);
}

TEST_F(TestPowerRecal, LogAndDatabaseFailures)
{
    generate(kPseudo.name);
    FerrolynDLL_set_config(nullptr, 0, 0, 0, 1, 0);
    const float power = 0.002f;
    ASSERT_EQ(FerrolynDLL_recal_testpower_buf(&power), kOk);
    const std::string log = readFile((dir() / "logfile_recal_testpower.txt").string());
    // Position 0: with no measurement data file involved, the log starts directly with the
    // database block.
    EXPECT_EQ(log.find("Sensor Database\r\n===============\r\n\r\n"), 0u);
    // 0.002f printed with nine digits. The shorter text searched for next cannot match inside this
    // one, so both have to be in the log.
    EXPECT_NE(log.find("Test Power = 0.00200000009 W\r\n\r\n"), std::string::npos);
    EXPECT_NE(log.find("Test Power = 0.002 W\r\n\r\n"), std::string::npos);
    EXPECT_NE(log.find("Calibration Data Set After Test Power Recalibration\r\n"
                       "===================================================\r\n\r\n"),
              std::string::npos);

    ws().SetSensorName("MX-UNKNOWN");
    // Taken after the rename, so that the snapshot already contains the unknown name.
    const std::string before = report();
    // Even with a power given the record is looked up, so an unknown sensor name is refused.
    EXPECT_EQ(FerrolynDLL_recal_testpower_buf(&power), err(503));
    EXPECT_EQ(report(), before);
}

} // namespace
