/*
 * Runs the generate calls of the C interface, which fill the shared working set behind ws() from a
 * sensor record in an XML database. The tests choose a record by name, stock number or attribute
 * and judge the outcome by the returned error, the version characters or V3 flag, and the getters
 * of ws(). Each test starts on the fixture database, and some then switch to another file or turn
 * on logging. Where a call must change nothing, a snapshot of the working set is taken before it
 * and compared afterwards.
 */
#include "ferrolyn_test_support.h"
#include "measurement_kinds.h"

#include <marlowan/csensordb.h>
#include <tavendra/ctavendrautil.h>

#include <climits>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace ferrolyn_test;

namespace {

// Date, lab and engineer of every kind.
void expectCalibrationInfo(const std::string& text)
{
    // Counts the visits, because the checks inside the callback would pass unnoticed if the
    // enumeration handed out no kinds at all.
    int kinds = 0;
    ferrolyn::forEachMeasurementKind([&](const CMeasurement* kind) {
        const CMeasurement* k = ferrolyn::tavendraKind(kind);
        EXPECT_EQ(ws().GetCalDate(k), text) << kind->name;
        EXPECT_EQ(ws().GetCalLab(k), text) << kind->name;
        EXPECT_EQ(ws().GetCalEng(k), text) << kind->name;
        ++kinds;
    });
    EXPECT_EQ(kinds, 6);
}

class Generate : public LibraryTest {
protected:
    void SetUp() override
    {
        // The override replaces the base set-up, so it has to be called explicitly or its
        // preparation would be skipped.
        LibraryTest::SetUp();
        useFixtureDatabase();
    }

    // Selects by name alone. Both characters start as 'x' and are handed back on failure too, so a
    // caller can tell "31" from a run that never wrote them, which reads "xx".
    static FerrolynDLLError generate4(const char* name, std::string* version = nullptr)
    {
        char major = 'x', minor = 'x';
        const FerrolynDLLError e = FerrolynDLL_generate_buf4(name, nullptr, nullptr, &major, &minor);
        if (version)
            *version = std::string({major, minor});
        return e;
    }
};

// Sends each record through all four entry points, which must agree: the characters "31" and "30"
// go with a V3 flag of 1, and "22" to "24" with 0.
TEST_F(Generate, FormatCharactersAndTheV3Flag)
{
    struct Case {
        const char* name;
        const char* stocknumber;
        const char* version;
        int32_t v3;
    };
    const Case cases[] = {
        {"FX-31", "1000.0031.02", "31", 1}, {"FX-30", "1000.0030.02", "30", 1},
        {"FX-22", "1000.0022.02", "22", 0}, {"FX-23", "1000.0023.02", "23", 0},
        {"FX-24", "1000.0024.02", "24", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string version;
        EXPECT_EQ(generate4(c.name, &version), kOk);
        EXPECT_EQ(version, c.version);
        // The flag is reset to -1, which is neither valid answer, before every call, so a value
        // left by the previous call cannot pass.
        int32_t v3 = -1;
        EXPECT_EQ(FerrolynDLL_generate_buf(c.name, &v3), kOk);
        EXPECT_EQ(v3, c.v3);
        v3 = -1;
        EXPECT_EQ(FerrolynDLL_generate_buf2(c.name, c.stocknumber, &v3), kOk);
        EXPECT_EQ(v3, c.v3);
        v3 = -1;
        EXPECT_EQ(FerrolynDLL_generate_buf3(c.name, c.stocknumber, nullptr, &v3), kOk);
        EXPECT_EQ(v3, c.v3);
        EXPECT_EQ(ws().GetSensorName(), c.name);
        EXPECT_EQ(ws().GetStockNumber(), c.stocknumber);
    }
    // The three filters select together; null selects the first record.
    char major = 0, minor = 0;
    // With name and stock number null, only the attribute narrows the search.
    EXPECT_EQ(FerrolynDLL_generate_buf4(nullptr, nullptr, "std", &major, &minor), kOk);
    EXPECT_EQ(ws().GetSensorName(), "FX-31");
    EXPECT_EQ(ws().GetAttribute(), "std");
}

TEST_F(Generate, EveryTableOfAFormat3Record)
{
    // A serial number is planted first, so the empty one below proves that generation clears it
    // and not merely that it was never set.
    ws().SetSerialNumber("kept?");
    ASSERT_EQ(generate4("FX-31"), kOk);
    const CTavendra& s = ws();
    EXPECT_EQ(s.GetSerialNumber(), "");
    EXPECT_EQ(s.GetChannelNumber(), 4);

    // Table sizes are asserted, not just expected, where the reads that follow index into the
    // table.
    ASSERT_EQ(s.GetZeroDefaultConfigNumber(), 2);
    for (int32_t ch = 0; ch < 4; ++ch) {
        EXPECT_EQ(s.GetZeroDefault(0, ch), CTavendra::ValuePair(1e-3, 1e-3));
        EXPECT_EQ(s.GetZeroDefault(1, ch), CTavendra::ValuePair(-2e-3, -2e-3));
    }

    // Records are handed out round robin over the channels.
    for (int32_t ch = 0; ch < 4; ++ch) {
        // Two records serve four channels: channels 0 and 2 get the one with base 10, so r_null is
        // 11, and channels 1 and 3 the one with base 20, so r_null is 21.
        const float base = ch % 2 == 0 ? 10.0f : 20.0f;
        const DiodeParam& d = s.GetDiodeParam(ch);
        EXPECT_EQ(d.r_null, base + 1);
        EXPECT_EQ(d.c_j, base + 8);
        const PerChannelModelParam& m = s.GetPerChannelModelParam(ch);
        EXPECT_EQ(m.c_a, ch % 2 == 0 ? 1.5f : 6.5f);
        EXPECT_EQ(m.r_b, ch % 2 == 0 ? 5.5f : 10.5f);
    }
    const GlobalModelParam& g = s.GetGlobalModelParam();
    EXPECT_EQ(g.c_k, 0.5f);
    EXPECT_EQ(g.a_lin, 0.75f);
    EXPECT_EQ(g.b_lin, -1.25f);

    // dshift 2: gains times 4; the mean gain of the two paths is 0.1875.
    const MiscNum& m = s.GetMiscNum();
    // 0.1875 times 4 is 0.75. The false asks for the conversion without clipping, which 0.75 does
    // not need.
    EXPECT_EQ(m.a_dither, CTavendra::ConvertToFixedPoint(0.75, false));
    EXPECT_EQ(m.t_ref, 295.5f);
    EXPECT_EQ(m.f_ref, 5e7f);
    EXPECT_EQ(m.p_min, 1e-10f);
    EXPECT_EQ(m.p_max, 0.1f);
    EXPECT_EQ(s.GetNoise().voltage, 1e-9f);
    EXPECT_EQ(s.GetNoise().f_c, 200.0f);
    EXPECT_TRUE(s.IsChannelDependentDitherImplemented());
    // Channels 0 and 1 carry the scaled gain of one path and channels 2 and 3 that of the other;
    // the mean of 1.0 and 0.5 is the 0.75 behind a_dither.
    EXPECT_EQ(s.GetDitherParam(0), 1.0);
    EXPECT_EQ(s.GetDitherParam(1), 1.0);
    EXPECT_EQ(s.GetDitherParam(2), 0.5);
    EXPECT_EQ(s.GetDitherParam(3), 0.5);

    EXPECT_EQ(s.GetPropertyValue("a.b"), "x y");
    EXPECT_EQ(s.GetPropertyValue("c"), "5");

    // A level count of 0 does not mean an empty table: there is still one factor for each
    // frequency and channel, read with level index 0.
    EXPECT_EQ(s.GetAbsoFreqNumber(), 1);
    EXPECT_EQ(s.GetAbsoLevelNumber(), 0);
    EXPECT_EQ(s.GetAbsoFreq(0), 5e7);
    for (int32_t ch = 0; ch < 4; ++ch)
        EXPECT_EQ(s.GetAbsoCF(0, 0, ch), CTavendra::ValuePair(1.0, 0.0));
    // ldrc on a format-3 record: one reflection level.
    EXPECT_EQ(s.GetReflFreqNumber(), 1);
    EXPECT_EQ(s.GetReflLevelNumber(), 1);
    EXPECT_EQ(s.GetReflFreq(0), 5e7);

    // The single temperature point lies at the reference values checked above, 5e7 for f_ref and
    // 295.5 for t_ref, with a neutral factor of 1.0.
    EXPECT_EQ(s.GetTempFreqNumber(), 1);
    EXPECT_EQ(s.GetTempTempNumber(), 1);
    EXPECT_EQ(s.GetTempLevelNumber(), 1);
    EXPECT_EQ(s.GetTempFreq(0), 5e7);
    EXPECT_EQ(s.GetTempTemp(0), 295.5);
    EXPECT_EQ(s.GetTempLevel(0), 0.0);
    for (int32_t ch = 0; ch < 4; ++ch)
        EXPECT_EQ(s.GetTempCF(0, 0, ch, 0), CTavendra::ValuePair(1.0, 0.0));

    // Degree 2 and 9 values: two rows of four, the ninth value unused.
    EXPECT_EQ(s.GetIntPolyType(), 3);
    EXPECT_EQ(s.GetIntPolyDegree(), 2);
    // A row holds degree + 2 values, the level and degree + 1 coefficients, so 9 values at 4 to a
    // row give 2 rows. Every channel receives the same rows.
    ASSERT_EQ(s.GetLinCalPointNumber(), 2);
    for (int32_t ch = 0; ch < 4; ++ch) {
        EXPECT_EQ(s.GetLinLevel(ch, 0), 1e-6);
        EXPECT_EQ(s.GetLinCoeff(ch, 0, 0), 0.5);
        EXPECT_EQ(s.GetLinCoeff(ch, 0, 2), 0.125);
        EXPECT_EQ(s.GetLinLevel(ch, 1), 2e-3);
        EXPECT_EQ(s.GetLinCoeff(ch, 1, 1), 1.25);
        EXPECT_EQ(s.GetLinCoeff(ch, 1, 2), 1.125);
    }

    EXPECT_EQ(s.GetSParaCorrDef(), CTavendra::sParaCorr_activeAfterReset | CTavendra::sParaCorr_stateLocked);
    ASSERT_EQ(s.GetSParaDeviceNumber(), 1);
    EXPECT_EQ(s.GetSParaDefaultDevice(), 0);
    EXPECT_EQ(s.GetSParaMinPower(0), 1e-8);
    EXPECT_EQ(s.GetSParaMaxPower(0), 2.0);
    ASSERT_EQ(s.GetSParaFreqNumber(0), 1);
    EXPECT_EQ(s.GetSParaFreq(0, 0), 5e7);
    EXPECT_EQ(s.GetSPDMnemonic(0), "not available");

    // An offset that was not set is NaN, which compares unequal even to itself, so it has to be
    // tested with isnan.
    EXPECT_TRUE(std::isnan(s.GetTempOffset()));
    EXPECT_EQ(s.GetExpiryDate(), "");
    EXPECT_EQ(s.GetCertificateNo(), "");
    expectCalibrationInfo("not applicable");
}

// Each row of the table names a record and the parts of the set that depend on its format,
// revision or ddt entry; one loop then checks all of them against the columns.
TEST_F(Generate, RecordVariants)
{
    struct Case {
        const char* name;
        int32_t devices;      // S-parameter devices
        const char* info;     // calibration information texts
        bool tempOffsetSet;   // 0.0 and "not set" texts, else NaN and empty
        bool globalModel;     // global model parameters set
        double dither0;       // dither parameter of channel 0
        int32_t reflLevels;
        int32_t tempFreqs;
    };
    const Case cases[] = {
        // ddt "legacy", dshift 3: the gain 0.125 times 8.
        {"FX-22", 1, "not applicable", false, false, 1.0, 0, 0},
        // No ddt: no device and "n/a"; revision 3 sets the offset.
        {"FX-23", 0, "n/a", true, false, 0.0, 0, 0},
        // ddt "SAM3U": no device but "not applicable"; revision 4 takes models.
        {"FX-24", 0, "not applicable", true, true, 0.0, 0, 0},
        // Format 3 with one global model value absent.
        {"FX-30", 1, "not applicable", false, false, 0.0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(generate4(c.name), kOk);
        const CTavendra& s = ws();
        EXPECT_EQ(s.GetSParaDeviceNumber(), c.devices);
        expectCalibrationInfo(c.info);
        EXPECT_EQ(std::isnan(s.GetTempOffset()), !c.tempOffsetSet);
        // The value is compared only when one is expected, since an equality check against NaN
        // would fail.
        if (c.tempOffsetSet) {
            EXPECT_EQ(s.GetTempOffset(), 0.0f);
        }
        EXPECT_EQ(s.GetExpiryDate(), c.tempOffsetSet ? "not set" : "");
        EXPECT_EQ(s.GetCertificateNo(), c.tempOffsetSet ? "not set" : "");
        EXPECT_EQ(std::isnan(s.GetGlobalModelParam().c_k), !c.globalModel);
        EXPECT_EQ(s.GetDitherParam(0), c.dither0);
        // No column of its own is needed: in these records the channel dependent dither is
        // reported exactly when channel 0 has a parameter other than 0.
        EXPECT_EQ(s.IsChannelDependentDitherImplemented(), c.dither0 != 0.0);
        EXPECT_EQ(s.GetReflLevelNumber(), c.reflLevels);
        EXPECT_EQ(s.GetTempFreqNumber(), c.tempFreqs);
        EXPECT_EQ(s.GetTempTempNumber(), c.tempFreqs);
        // None of these records brings a linearity, which shows as type 0 together with no points.
        EXPECT_EQ(s.GetIntPolyType(), 0);
        EXPECT_EQ(s.GetLinCalPointNumber(), 0);
    }

    // The loop left FX-30 in the working set, so the records are generated again before their
    // single values are read.
    ASSERT_EQ(generate4("FX-24"), kOk);
    EXPECT_EQ(ws().GetPerChannelModelParam(0).c_a, 1.0f);
    EXPECT_EQ(ws().GetPerChannelModelParam(1).r_b, 5.0f);
    EXPECT_EQ(ws().GetGlobalModelParam().b_lin, 8.0f);
    // The per-channel parameters as a reinitialised set has them.
    ASSERT_EQ(generate4("FX-30"), kOk);
    EXPECT_TRUE(std::isnan(ws().GetPerChannelModelParam(0).c_a));
    ASSERT_EQ(generate4("FX-22"), kOk);
    // The gain 0.125 times 8 is 1.0, which is stored as 1 << 30; a 32-bit signed value therefore
    // ends just below 2.0.
    EXPECT_EQ(ws().GetMiscNum().a_dither, 1 << 30);
    EXPECT_EQ(ws().GetSParaMinPower(0), 1e-7);
    EXPECT_EQ(ws().GetSParaMaxPower(0), 4.0);
    EXPECT_EQ(ws().GetSParaCorrDef(), 0);
}

// Generation writes straight into the working set and does not roll back, so after an error from
// within the record the set is a mixture that a caller must not use as a finished one.
TEST_F(Generate, FailuresPartWayLeaveWhatWasFilled)
{
    ws().SetSensorName("before");
    std::string version = "??";
    // Linearity with polynomial type 13: the tables before it are written.
    EXPECT_EQ(generate4("FX-POLY13", &version), err(106));
    // The version characters are written only by a successful run, unlike the V3 flag further
    // down, which a failed run sets to 0.
    EXPECT_EQ(version, "xx");
    EXPECT_EQ(ws().GetSensorName(), "FX-POLY13");
    // The temperature and absolute factor tables are filled ahead of the linearity and survive its
    // failure.
    EXPECT_EQ(ws().GetTempFreqNumber(), 1);
    EXPECT_EQ(ws().GetAbsoFreqNumber(), 1);
    EXPECT_EQ(ws().GetSParaDeviceNumber(), 0);

    // Model parameters required but none listed for two channels.
    EXPECT_EQ(generate4("FX-NOMODEL"), err(105));
    EXPECT_EQ(ws().GetSensorName(), "FX-NOMODEL");
    EXPECT_EQ(ws().GetExpiryDate(), "not set");

    // 1.5 times 2 does not fit the fixed-point form unless it is clipped.
    int32_t v3 = 5;
    // 1.5 times 2 is 3.0, or 3221225472 with 1.0 at 1 << 30, which is above INT32_MAX.
    EXPECT_EQ(FerrolynDLL_generate_buf("FX-HIGAIN", &v3), err(212));
    EXPECT_EQ(v3, 0);
    // Now clipping is allowed, and the same record succeeds with the value held at INT32_MAX.
    useFixtureDatabase(1);
    EXPECT_EQ(generate4("FX-HIGAIN"), kOk);
    EXPECT_EQ(ws().GetMiscNum().a_dither, INT32_MAX);
}

// With a row length of degree + 2, a degree of -2 gives 0, and dividing the two listed values into
// rows of that length has no result. The degree must be checked before the division.
TEST_F(Generate, AWrappedPolynomialDegreeIsRefused)
{
    // The database reads the degree unsigned; 4294967294 arrives as -2,
    // which would make the row length zero.
    writeFile("wrapped.xml", "<?xml version=\"1.0\"?>\n<sensordb><sensorlist><sensor>"
                             "<identity><name>W</name></identity><calibration><channels>0</channels>"
                             "<linearize>true</linearize><intpolytype>1</intpolytype>"
                             "<intpolydegree>4294967294</intpolydegree><intpolydata>1 2</intpolydata>"
                             "</calibration></sensor></sensorlist></sensordb>\n");
    FerrolynDLL_set_config("wrapped.xml", 0, 0, 0, 0, 0);
    EXPECT_EQ(generate4("W"), err(105));
    // The identity is written before the linearity is examined, so the name is there despite the
    // error.
    EXPECT_EQ(ws().GetSensorName(), "W");
}

// A record that is not found, or a database that cannot be opened, ends the call before anything
// is written, in contrast to a failure within a record.
TEST_F(Generate, DatabaseFailuresLeaveTheSetAlone)
{
    ASSERT_EQ(generate4("FX-31"), kOk);
    const std::string before = workingSetSnapshot();
    int32_t v3 = 7;
    EXPECT_EQ(FerrolynDLL_generate_buf("nobody", &v3), err(503));
    EXPECT_EQ(v3, 0);
    // Name and stock number do match a record here; the attribute alone rules it out, so a partial
    // match is not enough.
    EXPECT_EQ(FerrolynDLL_generate_buf3("FX-31", "1000.0031.02", "alt", &v3), err(503));
    FerrolynDLL_set_config("absent.xml", 0, 0, 0, 0, 0);
    const FerrolynDLLError e = generate4("FX-31");
    EXPECT_EQ(e, err(1, "absent.xml"));
    // One comparison covers all the failed calls above, since any change made by one of them would
    // still show.
    EXPECT_EQ(workingSetSnapshot(), before);
}

TEST_F(Generate, NullOutsAreRefusedFirst)
{
    ASSERT_EQ(generate4("FX-22"), kOk);
    const std::string before = workingSetSnapshot();
    FerrolynDLL_set_config(nullptr, 0, 0, 0, 1, 0);
    char c = 'x';
    // Each of the two outs is null in turn, and the other must not be written either, which the
    // check of c below confirms.
    EXPECT_EQ(FerrolynDLL_generate_buf4("FX-31", nullptr, nullptr, nullptr, &c), err(104));
    EXPECT_EQ(FerrolynDLL_generate_buf4("FX-31", nullptr, nullptr, &c, nullptr), err(104));
    EXPECT_EQ(FerrolynDLL_generate_user_buf2("FX-31", nullptr, nullptr, nullptr, &c), err(104));
    EXPECT_EQ(FerrolynDLL_generate_user_buf2("FX-31", nullptr, nullptr, &c, nullptr), err(104));
    EXPECT_EQ(FerrolynDLL_generate_buf("FX-31", nullptr), err(104));
    EXPECT_EQ(FerrolynDLL_generate_buf2("FX-31", nullptr, nullptr), err(104));
    EXPECT_EQ(FerrolynDLL_generate_buf3("FX-31", nullptr, nullptr, nullptr), err(104));
    EXPECT_EQ(FerrolynDLL_generate_user_buf("FX-31", nullptr, nullptr, nullptr), err(104));
    EXPECT_EQ(c, 'x');
    EXPECT_EQ(workingSetSnapshot(), before);
    // The arguments are tested before a log is opened, so a refused call leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists("logfile_generate_new.txt"));
    EXPECT_FALSE(std::filesystem::exists("logfile_generate_user.txt"));
}

TEST_F(Generate, UserGeneration)
{
    ASSERT_EQ(generate4("FX-22"), kOk);
    const std::string before = workingSetSnapshot();
    // Refused records leave the working set as it was, byte for byte.
    struct Refusal {
        const char* name;
        int32_t code;
    };
    // The format 2 records are refused with 213 and FX-30 with 112; of the records tried here only
    // FX-31 is accepted.
    for (const Refusal& r : {Refusal{"FX-22", 213}, Refusal{"FX-24", 213}, Refusal{"FX-30", 112}}) {
        SCOPED_TRACE(r.name);
        char major = 'x', minor = 'x';
        EXPECT_EQ(FerrolynDLL_generate_user_buf2(r.name, nullptr, nullptr, &major, &minor), err(r.code));
        EXPECT_EQ(std::string({major, minor}), "xx");
        // On a refusal this call sets its flag to 0, while the variant with two characters leaves
        // them as they were.
        int32_t v3 = 9;
        EXPECT_EQ(FerrolynDLL_generate_user_buf(r.name, nullptr, nullptr, &v3), err(r.code));
        EXPECT_EQ(v3, 0);
        EXPECT_EQ(workingSetSnapshot(), before);
    }

    char major = 'x', minor = 'x';
    ASSERT_EQ(FerrolynDLL_generate_user_buf2("FX-31", "1000.0031.02", "std", &major, &minor), kOk);
    EXPECT_EQ(std::string({major, minor}), "31");
    const CTavendra& s = ws();
    EXPECT_EQ(s.GetSensorName(), "FX-31");
    EXPECT_EQ(s.GetStockNumber(), "1000.0031.02");
    // The attribute helped to select the record but is not taken over, whereas a factory set from
    // the same record holds "std".
    EXPECT_EQ(s.GetAttribute(), "");
    EXPECT_EQ(s.GetChannelNumber(), 0);
    EXPECT_EQ(s.GetSParaCorrDef(), CTavendra::sParaCorr_useFactoryFlags);
    // Pins the number behind the constant as well: the check above would still pass if the
    // constant itself changed.
    EXPECT_EQ(s.GetSParaCorrDef(), INT32_MIN);
    // With no devices there is no valid index, so the default is -1 and not the 0 of a factory
    // set.
    EXPECT_EQ(s.GetSParaDefaultDevice(), -1);
    EXPECT_EQ(s.GetSParaDeviceNumber(), 0);
    EXPECT_EQ(s.GetAbsoFreqNumber(), 0);
    expectCalibrationInfo("not applicable");
    int32_t v3 = 0;
    EXPECT_EQ(FerrolynDLL_generate_user_buf("FX-31", nullptr, nullptr, &v3), kOk);
    EXPECT_EQ(v3, 1);
}

// The database's text output with its first line, the parse time, cut.
std::string withoutParseTime(const std::string& text)
{
    // Skips two characters, the CR and the LF; a text without a line end comes back whole.
    const size_t eol = text.find("\r\n");
    return eol == std::string::npos ? text : text.substr(eol + 2);
}

std::string databaseText(const char* name)
{
    // Reads the database independently of the library call, so the file and the name must be those
    // of the run whose log is compared.
    CSensorDB db(fixtureDatabase().c_str(), name, nullptr, nullptr, false);
    std::ostringstream os;
    os << db;
    return withoutParseTime(os.str());
}

std::string setText()
{
    // Prints the working set as it is now, so it has to be called before another generate call
    // replaces the logged set.
    std::ostringstream os;
    os << ws();
    return os.str();
}

TEST_F(Generate, Logs)
{
    useFixtureDatabase(0, 1);
    ASSERT_EQ(generate4("FX-31"), kOk);
    const std::string header = "Operation: Generate New Factory Calibration Data Set\r\n"
                               "****************************************************\r\n\r\n"
                               "Sensor Database\r\n===============\r\n\r\n";
    std::string log = readFile("logfile_generate_new.txt");
    // Must be an assertion: on a log shorter than the header, the substr below would throw.
    ASSERT_EQ(log.compare(0, header.size(), header), 0) << log;
    EXPECT_EQ(withoutParseTime(log.substr(header.size())),
              databaseText("FX-31") + "\r\nGenerated Calibration Data Set\r\n==============================\r\n\r\n"
                  + setText() + "\r\n");

    char major = 0, minor = 0;
    ASSERT_EQ(FerrolynDLL_generate_user_buf2("FX-31", nullptr, nullptr, &major, &minor), kOk);
    const std::string userHeader = "Operation: Generate New User Calibration Data Set\r\n"
                                   "*************************************************\r\n\r\n"
                                   "Sensor Database\r\n===============\r\n\r\n";
    log = readFile("logfile_generate_user.txt");
    ASSERT_EQ(log.compare(0, userHeader.size(), userHeader), 0) << log;
    EXPECT_EQ(withoutParseTime(log.substr(userHeader.size())),
              databaseText("FX-31")
                  + "\r\nGenerated User Calibration Data Set\r\n===================================\r\n\r\n"
                  + setText() + "\r\n");

    // A log of a failed run ends where the failure came.
    EXPECT_EQ(generate4("FX-POLY13"), err(106));
    // The successful run above wrote the heading of the generated set to this same file, so its
    // absence now also shows that each run starts the log afresh.
    log = readFile("logfile_generate_new.txt");
    EXPECT_EQ(log.find("Generated Calibration Data Set"), std::string::npos);
    EXPECT_NE(log.find("FX-POLY13"), std::string::npos);
    // Every line ends in CR LF.
    for (size_t i = log.find('\n'); i != std::string::npos; i = log.find('\n', i + 1))
        ASSERT_EQ(log[i - 1], '\r') << i;
}

} // namespace
