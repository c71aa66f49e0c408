// S-parameter recalibration: the desktop program's S2P import, the
// uncertainty file, leading negative frequencies, the text source, the
// arguments that act without a file and the failures with their names.
#include "ferrolyn_test_support.h"

#include "measurement_kinds.h"
#include "module_state.h"
#include "sparam_recal.h"

#include <tavendra/ctavendra.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

using namespace ferrolyn_test;

namespace {

// Kind k fills the entries 3k to 3k + 2 of a DeviceRow, so this order and the layout of the rows
// must change together.
const SParaType<1>* const kRecalKinds[4] = {&tavendra::kS11, &tavendra::kS12, &tavendra::kS21, &tavendra::kS22};

// Frequency, then (re, im, unc) of S11, S12, S21, S22.
struct DeviceRow {
    double f;
    // As an example, v[7] is the imaginary part of S21: kind 2 starts at entry 6.
    double v[12];
};

std::vector<DeviceRow> deviceRows(int32_t d)
{
    std::vector<DeviceRow> rows;
    for (int32_t i = 0; i < ws().GetSParaFreqNumber(d); ++i) {
        DeviceRow r{ws().GetSParaFreq(d, i), {}};
        for (int k = 0; k < 4; ++k) {
            const CTavendra::ValueTriple& t = ws().GetSParaValue(d, i, kRecalKinds[k]);
            r.v[3 * k] = std::get<0>(t);
            r.v[3 * k + 1] = std::get<1>(t);
            r.v[3 * k + 2] = std::get<2>(t);
        }
        rows.push_back(r);
    }
    return rows;
}

// The comparison is exact on purpose: the set must hold the doubles that the decimal texts parse
// to, and a detour through single precision would already fail for 0.01. The sizes are compared
// first so that the loop stays within both vectors.
void expectRows(const std::vector<DeviceRow>& actual, const std::vector<DeviceRow>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].f, expected[i].f) << "row " << i;
        for (int j = 0; j < 12; ++j)
            EXPECT_EQ(actual[i].v[j], expected[i].v[j]) << "row " << i << " value " << j;
    }
}

// The row must exist already; callers set the number of frequencies of the device before they fill
// it.
void setRow(int32_t d, int32_t i, const DeviceRow& r)
{
    ws().SetSParaFreq(d, i, r.f);
    for (int k = 0; k < 4; ++k)
        ws().SetSParaValue(d, i, kRecalKinds[k], {r.v[3 * k], r.v[3 * k + 1], r.v[3 * k + 2]});
}

// import.s2p with uncertainties u11, u12, u21, u22 per row.
std::vector<DeviceRow> importRows(const double (*u)[4] = nullptr)
{
    // S12 and S21 differ slightly in each row (0.317 against 0.316 in the first), so an import
    // that exchanged the two would be noticed.
    std::vector<DeviceRow> rows = {
        {1e8, {0.01, -0.02, 0, 0.317, -0.011, 0, 0.316, -0.01, 0, 0.02, 0.01, 0}},
        {1e9, {0.03, -0.04, 0, 0.311, -0.051, 0, 0.31, -0.05, 0, 0.04, 0.02, 0}},
        {3e9, {0.05, -0.06, 0, 0.301, -0.091, 0, 0.3, -0.09, 0, 0.06, 0.03, 0}},
    };
    // Without u the uncertainties stay zero, as after an import without an uncertainty file. With
    // it, u[i][2] goes to entry 8, the uncertainty of S21.
    if (u) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            for (int k = 0; k < 4; ++k)
                rows[i].v[3 * k + 2] = u[i][k];
    }
    return rows;
}

// Date, laboratory and engineer are kept per kind of measurement; this is the key under which the
// tests read those of the S-parameters.
const CMeasurement* sPar()
{
    return ferrolyn::tavendraKind(&ferrolyn_kinds::kSPar);
}

constexpr std::time_t kLeapDayNoonUtc = 1709208000;   // 2024-02-29 12:00:00 UTC

// The import stamps today's date, so the fixture pins both the clock and the time zone. Both
// belong to the whole process and have to be put back after each test, or later tests would run
// with a false date.
class SParaRecal : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // The text is copied at once, because the pointer from getenv may no longer be valid after
        // the setenv below.
        if (const char* tz = std::getenv("TZ"))
            m_tz = tz;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        m_previousClock = ferrolyn::setSParaDateClockForTesting([] { return kLeapDayNoonUtc; });
    }
    void TearDown() override
    {
        // Clock and time zone are restored before the base class cleans up. The tzset call at the
        // end is needed for the C library to take over the changed variable.
        ferrolyn::setSParaDateClockForTesting(m_previousClock);
        if (m_tz)
            ::setenv("TZ", m_tz->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
        LibraryTest::TearDown();
    }

    // The defaults are null, which the library reads as "not given"; an empty string is a given
    // value and is stored as such.
    static FerrolynDLLError recal(const char* spar, const char* unc = nullptr, const char* lab = nullptr,
                                  const char* eng = nullptr, const float* pMin = nullptr, const float* pMax = nullptr,
                                  const int32_t* corrDef = nullptr, const char* mnemonic = nullptr)
    {
        return FerrolynDLL_recal_s_para_buf(spar, unc, lab, eng, pMin, pMax, corrDef, mnemonic);
    }

private:
    // Empty means that TZ was not set at all. TearDown then removes the variable, since setting it
    // to an empty text would not be the same state.
    std::optional<std::string> m_tz;
    ferrolyn::DateClock m_previousClock;
};

TEST_F(SParaRecal, DesktopImportOfAnS2PFile)
{
    const std::string s2p = dataPath("import.s2p");
    ASSERT_EQ(recal(s2p.c_str()), kOk);

    // The import creates the device it fills and makes it the default one.
    EXPECT_EQ(ws().GetSParaDeviceNumber(), 1);
    EXPECT_EQ(ws().GetSParaDefaultDevice(), 0);
    EXPECT_EQ(ws().GetSParaDeviceFlags(0), 0);
    expectRows(deviceRows(0), importRows());
    // This name and the laboratory and engineer below are what the import enters when the caller
    // gives none; the date comes from the pinned clock.
    EXPECT_EQ(ws().GetSPDMnemonic(0), "not available");
    EXPECT_EQ(ws().GetCalDate(sPar()), "2024-02-29");
    EXPECT_EQ(ws().GetCalLab(sPar()), "user lab");
    EXPECT_EQ(ws().GetCalEng(sPar()), "user");
    EXPECT_EQ(ws().GetSParaCorrDef(), 0);
}

std::string libraryNotes()
{
    // The first call asks for the size, which includes the terminator. The second fills a string
    // of that size, and its last character, the terminator, is then removed. Without notes the
    // size is 1 and the result is empty.
    const int32_t n = FerrolynDLL_warning_messages(0, nullptr);
    std::string text(static_cast<std::size_t>(n), '\0');
    FerrolynDLL_warning_messages(static_cast<uint32_t>(n), &text[0]);
    text.pop_back();
    return text;
}

TEST_F(SParaRecal, AnS2PImportIn75OhmIsRenormalisedAndNoted)
{
    // A matched 6 dB attenuator measured in 75 ohm: in the sensor's 50 ohm
    // S11 = 0.15 / 0.99 and S21 = 0.48 / 0.99.
    TempDir dir;
    const std::string s2p = dir.write("att75.s2p", "# GHz S RI R 75\n1 0 0 0.5 0 0.5 0 0 0\n");
    // This older note must be gone afterwards: the comparison below expects the note of the import
    // and nothing else.
    ferrolyn::moduleState().warnings << "an earlier note\n";
    ASSERT_EQ(recal(s2p.c_str()), kOk);
    const std::vector<DeviceRow> rows = deviceRows(0);
    ASSERT_EQ(rows.size(), 1u);
    // The step from 50 to 75 ohm has the reflection 25 / 125 = 0.2. With the transmission 0.5 this
    // gives S11 = 0.2 (1 - 0.25) / (1 - 0.04 * 0.25) = 0.15 / 0.99 and S21 = 0.5 (1 - 0.04) / 0.99
    // = 0.48 / 0.99.
    const double expected[12] = {0.15 / 0.99, 0, 0, 0.48 / 0.99, 0, 0, 0.48 / 0.99, 0, 0, 0.15 / 0.99, 0, 0};
    for (int j = 0; j < 12; ++j)
        EXPECT_NEAR(rows[0].v[j], expected[j], 1e-7) << j;
    EXPECT_EQ(libraryNotes(), "S-parameters of " + s2p
                                  + " renormalised from the reference impedance of 75 Ohm to 50 Ohm.\n");

    // A file in 50 ohm leaves no note behind.
    ASSERT_EQ(recal(dataPath("import.s2p").c_str()), kOk);
    EXPECT_EQ(libraryNotes(), "");
}

TEST_F(SParaRecal, AnS2PImportKeepsOtherDevicesAndTakesGivenTexts)
{
    // Device 0 gets five points and a write-protect flag, and device 1 is the default. The import
    // has to replace the points, clear the flag and move the default to device 0, all without
    // touching device 1.
    ws().SetSParaDeviceNumber(2);
    ws().SetSParaDefaultDevice(1);
    ws().SetSParaDeviceFlags(0, CTavendra::sParaDev_writeProtected);
    ws().SetSParaFreqNumber(0, 5);
    ws().SetSParaFreqNumber(1, 1);
    setRow(1, 0, {7e9, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}});
    ws().SetSPDMnemonic(1, "second");

    const std::string s2p = dataPath("import.s2p");
    // The laboratory is given as an empty string, not as null, so the standard text "user lab"
    // must not take its place.
    ASSERT_EQ(recal(s2p.c_str(), nullptr, "", "Engineer E", nullptr, nullptr, nullptr, "10 dB pad"), kOk);

    EXPECT_EQ(ws().GetSParaDeviceNumber(), 2);
    EXPECT_EQ(ws().GetSParaDefaultDevice(), 0);
    EXPECT_EQ(ws().GetSParaDeviceFlags(0), 0);
    expectRows(deviceRows(0), importRows());
    expectRows(deviceRows(1), {{7e9, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}});
    EXPECT_EQ(ws().GetSPDMnemonic(0), "10 dB pad");
    EXPECT_EQ(ws().GetSPDMnemonic(1), "second");
    EXPECT_EQ(ws().GetCalLab(sPar()), "");   // given empty, stored empty
    EXPECT_EQ(ws().GetCalEng(sPar()), "Engineer E");
}

TEST_F(SParaRecal, UncertaintiesAreLookedUpAtEachFrequency)
{
    const std::string s2p = dataPath("import.s2p");
    const std::string unc = dataPath("import_unc.s2p");
    ASSERT_EQ(recal(s2p.c_str(), unc.c_str()), kOk);
    // File columns U11, U21, U12, U22; between its rows the larger values.
    const double u[3][4] = {{0.001, 0.003, 0.002, 0.004}, {0.005, 0.007, 0.006, 0.008}, {0.005, 0.007, 0.006, 0.008}};
    // The table is in tag order, so its second and third columns are exchanged against the file.
    // The rows for 1 and 3 GHz expect the same uncertainties.
    expectRows(deviceRows(0), importRows(u));
}

TEST_F(SParaRecal, LeadingNegativeFrequenciesStayInFront)
{
    // The values of the two kept rows are all non-zero and differ per kind, so a row that kept its
    // frequency but lost its values would be found.
    const DeviceRow first = {-2.0, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}};
    const DeviceRow second = {-1.0, {5, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8}};
    ws().SetSParaDeviceNumber(1);
    ws().SetSParaFreqNumber(0, 4);
    setRow(0, 0, first);
    setRow(0, 1, second);
    // This positive frequency ends the leading run. The row of -3.0 after it is therefore replaced
    // together with it.
    setRow(0, 2, {5.0, {}});
    setRow(0, 3, {-3.0, {}});   // only leading entries count

    // A file with negative frequencies of its own is refused (they are no
    // measured data) and leaves the device as it was.
    const std::string negative = writeTestFile("negative.s2p", "# HZ S RI\n-5 1 0 1 0 1 0 1 0\n10 1 0 1 0 1 0 1 0\n");
    const std::string before = ws().Visualize();
    // The refusal is for the whole file, although its second row at 10 Hz would be valid.
    EXPECT_EQ(recal(negative.c_str()), err(301, negative.c_str()));
    EXPECT_EQ(ws().Visualize(), before);

    ASSERT_EQ(recal(dataPath("import.s2p").c_str()), kOk);
    const std::vector<DeviceRow> rows = deviceRows(0);
    // Two kept rows and the three of the file make five; the old rows at 5.0 and -3.0 are gone.
    ASSERT_EQ(rows.size(), 5u);
    expectRows({rows[0], rows[1]}, {first, second});
    expectRows({rows.begin() + 2, rows.end()}, importRows());
}

TEST_F(SParaRecal, AOneRowUncertaintyFileServesEveryRow)
{
    // Rows below and above the one uncertainty row both take it.
    const std::string s2p = writeTestFile("two.s2p", "# HZ S RI\n3 1 0 1 0 1 0 1 0\n5 1 0 1 0 1 0 1 0\n");
    // The row at 4 Hz lies between the data rows at 3 and 5 Hz, so neither matches it. The third
    // column, 0.3, belongs to S12 and appears in the second triple of the expected rows.
    const std::string unc = writeTestFile("one_unc.s2p", "# HZ U\n4 0.1 0.2 0.3 0.4\n");
    ASSERT_EQ(recal(s2p.c_str(), unc.c_str()), kOk);
    // File columns U11, U21, U12, U22.
    expectRows(deviceRows(0), {{3.0, {1, 0, 0.1, 1, 0, 0.3, 1, 0, 0.2, 1, 0, 0.4}},
                               {5.0, {1, 0, 0.1, 1, 0, 0.3, 1, 0, 0.2, 1, 0, 0.4}}});
}

TEST_F(SParaRecal, TextSourceTakesEverythingFromTheFile)
{
    // A point has 13 values, the frequency and then twelve in tag order. Unlike in the S2P columns
    // S12 comes before S21, so the second triple, 0.3 0.4 0.02, belongs to S12.
    const std::string mdf = writeTestFile("device.mdf",
                                  "[SENSOR-MEAS-DATA-FILE]\nCalDataType = s_para_data\nFamily = WMX\n"
                                  "ComponentType = \"attenuator 20 dB\"\nDate = \"2025-04-01\"\n"
                                  "CalibrationLab = \"file lab\"\nTestEngineer = \"file engineer\"\n"
                                  "DataPoints = 2\nValuesPerPoint = 13\n"
                                  "Value = 1e9 0.1 0.2 0.01 0.3 0.4 0.02 0.5 0.6 0.03 0.7 0.8 0.04\n"
                                  "        2e9 1.1 1.2 1.01 1.3 1.4 1.02 1.5 1.6 1.03 1.7 1.8 1.04 DataBlockEnd\n");
    ws().SetSParaDeviceNumber(1);
    // Flags and default device are set to other values first, so that the checks below show the
    // import resetting both to 0.
    ws().SetSParaDeviceFlags(0, 1);
    ws().SetSParaDefaultDevice(-1);
    ws().SetSParaFreqNumber(0, 1);
    setRow(0, 0, {-1.0, {}});   // a text source replaces the whole list

    // The uncertainty file does not exist: the text road never opens it.
    const std::string noUnc = (dir() / "none.s2p").string();
    // Laboratory, engineer and name are given here but lose against those in the file. On the S2P
    // road the missing uncertainty file would give error 1.
    ASSERT_EQ(recal(mdf.c_str(), noUnc.c_str(), "lab", "eng", nullptr, nullptr, nullptr, "mnemonic"), kOk);

    expectRows(deviceRows(0), {{1e9, {0.1, 0.2, 0.01, 0.3, 0.4, 0.02, 0.5, 0.6, 0.03, 0.7, 0.8, 0.04}},
                               {2e9, {1.1, 1.2, 1.01, 1.3, 1.4, 1.02, 1.5, 1.6, 1.03, 1.7, 1.8, 1.04}}});
    EXPECT_EQ(ws().GetSParaDefaultDevice(), 0);
    EXPECT_EQ(ws().GetSParaDeviceFlags(0), 0);
    EXPECT_EQ(ws().GetSPDMnemonic(0), "attenuator 20 dB");
    // The date is the one written in the file, not that of the pinned clock.
    EXPECT_EQ(ws().GetCalDate(sPar()), "2025-04-01");
    EXPECT_EQ(ws().GetCalLab(sPar()), "file lab");
    EXPECT_EQ(ws().GetCalEng(sPar()), "file engineer");
}

TEST_F(SParaRecal, ArgumentsWithoutAFile)
{
    const float pMin = 1e-9f;
    const float pMax = 0.25f;
    const int32_t corrDef = CTavendra::sParaCorr_stateLocked | CTavendra::sParaCorr_useFactoryFlags;
    const std::string long200(200, 'm');

    // Without devices: pMin alone fails and changes nothing, a mnemonic alone
    // is ignored, nothing at all does nothing.
    const std::string empty = ws().Visualize();
    // The limits belong to device 0, and without that device the call fails with error 105.
    EXPECT_EQ(recal(nullptr, nullptr, nullptr, nullptr, &pMin), err(105));
    EXPECT_EQ(ws().Visualize(), empty);
    EXPECT_EQ(recal(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "pad"), kOk);
    EXPECT_EQ(ws().Visualize(), empty);
    EXPECT_EQ(recal(nullptr), kOk);
    EXPECT_EQ(ws().Visualize(), empty);

    ws().SetSParaDeviceNumber(2);
    // Each limit starts with its own value, so the next call can show that a given minimum changes
    // the minimum of device 0 and nothing else.
    ws().SetSParaMinPower(0, 1.0);
    ws().SetSParaMaxPower(0, 2.0);
    ws().SetSParaMinPower(1, 3.0);
    EXPECT_EQ(recal(nullptr, nullptr, "lab", "eng", &pMin), kOk);
    // The expected value is the float widened to double. The literal 1e-9 as a double is a
    // slightly different number and would not compare equal.
    EXPECT_EQ(ws().GetSParaMinPower(0), static_cast<double>(pMin));
    EXPECT_EQ(ws().GetSParaMaxPower(0), 2.0);
    EXPECT_EQ(ws().GetSParaMinPower(1), 3.0);
    EXPECT_EQ(ws().GetCalLab(sPar()), "");   // lab and engineer need a file

    EXPECT_EQ(recal(nullptr, nullptr, nullptr, nullptr, nullptr, &pMax, &corrDef, long200.c_str()), kOk);
    EXPECT_EQ(ws().GetSParaMaxPower(0), static_cast<double>(pMax));
    EXPECT_EQ(ws().GetSParaCorrDef(), corrDef);
    // A name longer than 127 characters is cut without an error.
    EXPECT_EQ(ws().GetSPDMnemonic(0), long200.substr(0, 127));
    EXPECT_EQ(ws().GetSPDMnemonic(1), "");
}

// A limit that no stored set holds is refused before anything is read or
// changed; a file given with it is not imported either.
TEST_F(SParaRecal, InfiniteLimitsAreRefusedAtTheCall)
{
    const std::string s2p = dataPath("import.s2p");
    ASSERT_EQ(recal(s2p.c_str()), kOk);
    // The set holds an imported device at this point, so a refused call that had imported the file
    // or entered one limit would change this text.
    const std::string before = ws().Visualize();
    const float inf = std::numeric_limits<float>::infinity();
    const float ok = 0.25f;
    const float minusInf = -inf;
    // The infinity appears in either argument and with either sign. The last two rows pair it with
    // a valid limit, which must not be stored on its own.
    const struct {
        const float* pMin;
        const float* pMax;
    } cases[] = {{&inf, nullptr}, {nullptr, &inf}, {&minusInf, &ok}, {&ok, &minusInf}};
    for (const auto& c : cases) {
        // The same limits are tried with and without a file, since a call without one takes
        // another way through the function.
        EXPECT_EQ(recal(s2p.c_str(), nullptr, nullptr, nullptr, c.pMin, c.pMax), err(214));
        EXPECT_EQ(recal(nullptr, nullptr, nullptr, nullptr, c.pMin, c.pMax), err(214));
        EXPECT_EQ(ws().Visualize(), before);
    }
    // The largest finite float is still accepted, and so are two equal limits; the refusal is for
    // infinity, not for size.
    const float largest = std::numeric_limits<float>::max();
    EXPECT_EQ(recal(nullptr, nullptr, nullptr, nullptr, &largest, &largest), kOk);
    EXPECT_EQ(ws().GetSParaMaxPower(0), static_cast<double>(largest));
}

TEST_F(SParaRecal, FailuresNameTheirFile)
{
    const std::string s2p = dataPath("import.s2p");
    const std::string missing = (dir() / "missing.s2p").string();
    // Behind the three bytes of the mark the file is a valid one, so the mark alone causes the
    // refusal.
    const std::string bom = writeTestFile("bom.s2p", "\xEF\xBB\xBF# MHZ S RI\n100 1 0 1 0 1 0 1 0\n");
    const std::string noOption = writeTestFile("nooption.s2p", "! no option line\n100 1 0 1 0 1 0 1 0\n");
    const std::string badData = writeTestFile("baddata.s2p", "# MHZ S RI\n100 1 0 1 zero\n");
    const std::string yPara = writeTestFile("y.s2p", "# MHZ Y RI\n100 1 0 1 0 1 0 1 0\n");
    const std::string nanData = writeTestFile("nan.s2p", "# MHZ S RI\nnan 1 0 1 0 1 0 1 0\n");
    // A single uncertainty row serves every frequency, so the lookup need not compare its own
    // frequency; a NaN there has to be found by a separate check.
    const std::string nanUnc = writeTestFile("nan_unc.s2p", "# MHZ U\nnan 0.1 0.2 0.3 0.4\n");
    const std::string nanValue = writeTestFile("nan_value.s2p", "# MHZ S RI\n100 1 0 nan 0 1 0 1 0\n");
    const std::string infValue = writeTestFile("inf_value.s2p", "# MHZ S RI\n100 1 0 1 0 1 inf 1 0\n");
    const std::string nanUncValue = writeTestFile("nan_unc_value.s2p", "# MHZ U\n100 0.1 nan 0.3 0.4\n");
    const std::string negative = writeTestFile("negative.s2p", "# MHZ S RI\n-100 1 0 1 0 1 0 1 0\n");
    const std::string falling = writeTestFile("falling.s2p", "# MHZ S RI\n200 1 0 1 0 1 0 1 0\n100 1 0 1 0 1 0 1 0\n");
    // The first two rows already span the 0.1 to 3 GHz of the data file. The falling row comes
    // last, so the order has to be checked over the whole file.
    const std::string fallingUnc =
        writeTestFile("falling_unc.s2p", "# GHZ U\n0.1 0 0 0 0\n3 0 0 0 0\n1 0.1 0.1 0.1 0.1\n");
    // 1e300 is a finite double but far above the largest float, about 3.4e38. It therefore gives
    // error 214 and not error 301, which is for values that are no finite number.
    const std::string huge = writeTestFile("huge.s2p", "# MHZ S MA\n100 1e300 0 1 0 1 0 1 0\n");
    // The given text becomes the real part of S11 in an otherwise complete one-point file, so it
    // is the only reason for a refusal.
    const auto textFile = [this](const char* name, const char* firstValue) {
        return writeTestFile(name, std::string("[SENSOR-MEAS-DATA-FILE]\nCalDataType = s_para_data\nFamily = WMX\n"
                                               "DataPoints = 1\nValuesPerPoint = 13\nValue = 1e9 ") +
                                       firstValue + " 0.2 0.01 0.3 0.4 0.02 0.5 0.6 0.03 0.7 0.8 0.04 DataBlockEnd\n");
    };
    const std::string nanText = textFile("nan.mdf", "nan");
    const std::string hugeText = textFile("huge.mdf", "-1e39");
    // Refused as a text file that holds no number, not tried as S2P.
    const std::string nanFreqText = writeTestFile(
        "nan_freq.mdf", "[SENSOR-MEAS-DATA-FILE]\nCalDataType = s_para_data\nFamily = WMX\nDataPoints = 2\n"
                        "ValuesPerPoint = 13\nValue = 1e9 0.1 0.2 0.01 0.3 0.4 0.02 0.5 0.6 0.03 0.7 0.8 0.04\n"
                        "nan 0.1 0.2 0.01 0.3 0.4 0.02 0.5 0.6 0.03 0.7 0.8 0.04 DataBlockEnd\n");
    const std::string wrongKind = writeTestFile("kind.mdf", "[SENSOR-MEAS-DATA-FILE]\nCalDataType = misc_data\nFamily = WMX\n");
    // Two points of three values agree with the six numbers in the block, so the file is
    // consistent in itself; the import refuses it because a point needs 13 values.
    const std::string shortRows = writeTestFile("short.mdf",
                                        "[SENSOR-MEAS-DATA-FILE]\nCalDataType = s_para_data\nFamily = WMX\n"
                                        "DataPoints = 2\nValuesPerPoint = 3\nValue = 1 2 3 4 5 6 DataBlockEnd\n");

    struct Case {
        const char* label;
        // These are plain pointers into the strings above, which must therefore outlive the table.
        const char* spar;
        const char* unc;
        FerrolynDLLError expected;
    };
    // An error that names a file names the one at fault, so problems with the uncertainties carry
    // the second path and not the first. Error 402 comes without a name.
    const Case cases[] = {
        {"missing data file", missing.c_str(), nullptr, err(1, missing.c_str())},
        {"byte-order mark", bom.c_str(), nullptr, err(315, bom.c_str())},
        {"no option line", noOption.c_str(), nullptr, err(401, noOption.c_str())},
        {"S2P data cannot be parsed", badData.c_str(), nullptr, err(301, badData.c_str())},
        {"another parameter type", yPara.c_str(), nullptr, err(402)},
        {"S-parameters as uncertainties", s2p.c_str(), s2p.c_str(), err(402)},
        {"missing uncertainty file", s2p.c_str(), missing.c_str(), err(1, missing.c_str())},
        {"unparseable uncertainty file", s2p.c_str(), badData.c_str(), err(301, badData.c_str())},
        {"NaN frequency in the data file", nanData.c_str(), nullptr, err(301, nanData.c_str())},
        {"NaN frequency in a one-row uncertainty file", s2p.c_str(), nanUnc.c_str(), err(301, nanUnc.c_str())},
        {"NaN S-parameter", nanValue.c_str(), nullptr, err(301, nanValue.c_str())},
        {"infinite S-parameter", infValue.c_str(), nullptr, err(301, infValue.c_str())},
        {"NaN uncertainty", s2p.c_str(), nanUncValue.c_str(), err(301, nanUncValue.c_str())},
        {"negative frequency", negative.c_str(), nullptr, err(301, negative.c_str())},
        {"falling frequencies", falling.c_str(), nullptr, err(306, falling.c_str())},
        {"uncertainties out of order", s2p.c_str(), fallingUnc.c_str(), err(306, fallingUnc.c_str())},
        {"value beyond single precision", huge.c_str(), nullptr, err(214, huge.c_str())},
        {"NaN in a text file", nanText.c_str(), nullptr, err(301, nanText.c_str())},
        {"NaN frequency in a text file", nanFreqText.c_str(), nullptr, err(301, nanFreqText.c_str())},
        {"text file value beyond single precision", hugeText.c_str(), nullptr, err(214, hugeText.c_str())},
        {"text file of another kind", wrongKind.c_str(), nullptr, err(303, wrongKind.c_str())},
    };
    // A device in the set that every refusal leaves as it is.
    ASSERT_EQ(recal(s2p.c_str()), kOk);
    const std::string before = ws().Visualize();
    for (const Case& c : cases) {
        CapturedDebugOutput quiet;
        EXPECT_EQ(recal(c.spar, c.unc), c.expected) << c.label;
        // This is checked in every pass, so a refusal found late, such as one in the uncertainty
        // file after the data file was read, must not leave a half-done import behind.
        EXPECT_EQ(ws().Visualize(), before) << c.label;
    }
    // Rows of fewer than 13 values would be read across rows.
    EXPECT_EQ(recal(shortRows.c_str()), err(105));
}

TEST_F(SParaRecal, LogOfTheS2PRoad)
{
    FerrolynDLL_set_config(nullptr, 0, 0, 0, 1, 0);
    const std::string s2p = dataPath("import.s2p");
    const std::string unc = dataPath("import_unc.s2p");
    // The state is taken before the import because the log must show the set as it was, next to
    // the set after the recalibration.
    const std::string before = ws().Visualize();
    ASSERT_EQ(recal(s2p.c_str(), unc.c_str()), kOk);
    const std::string log = readFile((dir() / "logfile_recal_s_para.txt").string());
    const std::string expectedStart = "Network Analyzer Data File\r\n==========================\r\n\r\n{";
    EXPECT_EQ(log.compare(0, expectedStart.size(), expectedStart), 0);
    // The blocks are listed in the order in which the log must contain them. The two dumps of the
    // set are compared in full; of the uncertainty data just the heading and the opening brace
    // are.
    const std::string blocks[] = {
        "\r\nNetwork Analyzer Uncertainty Data File\r\n======================================\r\n\r\n{",
        "\r\nOriginal Calibration Data Set\r\n=============================\r\n\r\n" + before + "\r\n",
        "Calibration Data Set After S-Parameter Recalibration\r\n"
        "====================================================\r\n\r\n"
            + ws().Visualize() + "\r\n",
    };
    std::size_t at = 0;
    for (const std::string& b : blocks) {
        // The search starts at the previous find, so a block that stands too early in the log is
        // not accepted.
        const std::size_t found = log.find(b, at);
        ASSERT_NE(found, std::string::npos) << b.substr(0, 60);
        at = found;
    }
    // The last block has to end exactly where the log ends; nothing may follow it.
    EXPECT_EQ(at + blocks[2].size(), log.size());
}

TEST_F(SParaRecal, DateFollowsTheClock)
{
    // Second 0 falls on this date because the fixture sets the zone to UTC; in a zone west of it
    // the local date would still be 1969-12-31.
    ferrolyn::setSParaDateClockForTesting([] { return std::time_t(0); });
    EXPECT_EQ(ferrolyn::s_para_calibration_date(), "1970-01-01");
    ferrolyn::setSParaDateClockForTesting([] { return std::time_t(4102444799); });   // 2099-12-31 23:59:59
    EXPECT_EQ(ferrolyn::s_para_calibration_date(), "2099-12-31");
    // An empty clock function brings back the system time, and TearDown later restores the clock
    // that was set before the fixture.
    ferrolyn::setSParaDateClockForTesting({});
    const auto today = [] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char text[16];
        std::strftime(text, sizeof text, "%Y-%m-%d", &local);
        return std::string(text);
    };
    // The day is read before and, if needed, again after the call. If midnight passes in between,
    // the result may match either of the two.
    const std::string before = today();
    const std::string date = ferrolyn::s_para_calibration_date();
    EXPECT_TRUE(date == before || date == today()) << date;
}

} // namespace
