// Low-level sensitivity against hand-computed values for each method, the
// calibration factor report against golden files, and the two report
// exports with their failures.
#include "ferrolyn_test_support.h"

#include "factor_report.h"
#include "low_level_sensitivity.h"

#include <tavendra/ctavendra.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

using namespace ferrolyn_test;

namespace {

void expectRelative(double actual, double expected, const std::string& label)
{
    EXPECT_LE(std::fabs(actual - expected), 1e-12 * std::fabs(expected)) << label << ": " << actual << " vs "
                                                                          << expected;
}

void generate(const char* name)
{
    char major = 'x';
    char minor = 'x';
    ASSERT_EQ(FerrolynDLL_generate_buf4(name, nullptr, nullptr, &major, &minor), kOk) << name;
}

// Absolute factors of channel c: 0.9 + 0.01c at 10 MHz, 1.1 + 0.02c at
// 100 MHz (at the pseudochannel sensor's 50 MHz reference: 4/9 between).
void pseudoSensorSet()
{
    generate("MX-PSEUDO");
    ws().SetAbsoCalPointNumber(2, 0);
    ws().SetAbsoFreq(0, 1e7);
    ws().SetAbsoFreq(1, 1e8);
    for (int32_t c = 0; c < 4; ++c) {
        ws().SetAbsoCF(0, 0, c, {0.9 + 0.01 * c, 0.001});
        ws().SetAbsoCF(1, 0, c, {1.1 + 0.02 * c, 0.001});
    }
}

// Three channels, factors 0.8, 1.0 and 1.25 at the 1 GHz reference, 10 %
// lower at 500 MHz and 10 % higher at 2 GHz.
void plainSensorSet()
{
    generate("MX-PLAIN");
    ws().SetAbsoCalPointNumber(3, 0);
    const double f[3] = {5e8, 1e9, 2e9};
    const double at1GHz[3] = {0.8, 1.0, 1.25};
    for (int32_t b = 0; b < 3; ++b) {
        ws().SetAbsoFreq(b, f[b]);
        for (int32_t c = 0; c < 3; ++c)
            ws().SetAbsoCF(b, 0, c, {at1GHz[c] * (1.0 + 0.1 * (b - 1)), 0.0});
    }
}

// The pseudochannel sensor's set without absolute frequencies or channels.
void emptySet()
{
    generate("MX-PSEUDO");
    ws().SetAbsoCalPointNumber(0, 0);
    ws().SetChannelNumber(0);
}

std::vector<double> sensitivities(int32_t n)
{
    std::vector<double> out(static_cast<std::size_t>(n), -1.0);
    EXPECT_EQ(FerrolynDLL_low_level_sens_buf(out.data(), n), kOk);
    return out;
}

class Reports : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        FerrolynDLL_set_config(dataPath("sensordb_recal.xml").c_str(), 0, 0, 0, 0, 0);
    }
};

TEST_F(Reports, SensitivityOfTheDiodeModel)
{
    pseudoSensorSet();
    // (R0 Z) / (n_c k N_p T (2 Z + R0)) G_p over the factor at 50 MHz,
    // with R0 and n_c the single-precision diode values (numpy, float32).
    const double expected[4] = {2578.703868209719, 2517.602525638177, 626.3773042321643, 611.7855437705258};
    const std::vector<double> s = sensitivities(6);
    for (int c = 0; c < 4; ++c)
        expectRelative(s[static_cast<std::size_t>(c)], expected[c], "channel " + std::to_string(c));
    EXPECT_EQ(s[4], 0.0);
    EXPECT_EQ(s[5], 0.0);
}

TEST_F(Reports, SensitivityOfTheVideoGainMethods)
{
    plainSensorSet();
    // vref / (fullscale lfgain) = 2 / (0.5 * 4) over the factor at 1 GHz.
    std::vector<double> s = sensitivities(3);
    expectRelative(s[0], 1.25, "method 1, channel 0");
    expectRelative(s[1], 1.0, "method 1, channel 1");
    expectRelative(s[2], 0.8, "method 1, channel 2");

    // A set channel the sensor does not have reads 0.
    ws().SetChannelNumber(4);
    ws().SetAbsoCF(1, 0, 3, {1.0, 0.0});
    EXPECT_EQ(sensitivities(4)[3], 0.0);

    generate("MX-LLS2");
    // Without linearity points the slope is 0.
    EXPECT_EQ(sensitivities(1)[0], std::numeric_limits<double>::infinity());
    ws().SetIntPolyType(1);
    ws().SetIntPolyDegree(2);
    ws().SetLinCalPointNumber(1);
    ws().SetLinLevel(0, 0, 0.0);
    ws().SetLinCoeff(0, 0, 0, 0.0);
    ws().SetLinCoeff(0, 0, 1, 0.8);
    ws().SetLinCoeff(0, 0, 2, 0.1);
    ws().SetAbsoCF(0, 0, 0, {0.5, 0.0});
    expectRelative(sensitivities(1)[0], 2.0 / (0.5 * 4.0 * 0.8) / 0.5, "method 2");

    generate("MX-LLS7");
    EXPECT_EQ(sensitivities(2), std::vector<double>({0.0, 0.0}));
}

TEST_F(Reports, SensitivityFailures)
{
    double out[3] = {-1, -1, -1};
    EXPECT_EQ(FerrolynDLL_low_level_sens_buf(nullptr, 1), err(104));
    EXPECT_EQ(FerrolynDLL_low_level_sens_buf(out, -1), err(104));

    ws().SetSensorName("MX-UNKNOWN");
    EXPECT_EQ(FerrolynDLL_low_level_sens_buf(out, 1), err(503));
    const std::string missingDb = (dir() / "none.xml").string();
    FerrolynDLL_set_config(missingDb.c_str(), 0, 0, 0, 0, 0);
    EXPECT_EQ(FerrolynDLL_low_level_sens_buf(out, 1), err(1, missingDb.c_str()));
    FerrolynDLL_set_config(dataPath("sensordb_recal.xml").c_str(), 0, 0, 0, 0, 0);

    // A sensor without paths is refused before a value is written.
    generate("MX-NOPATH");
    ws().SetChannelNumber(2);
    EXPECT_EQ(FerrolynDLL_low_level_sens_buf(out, 3), err(504));
    EXPECT_EQ(out[0], -1.0);
    // With nothing that would need the division it answers zeros.
    EXPECT_EQ(FerrolynDLL_low_level_sens_buf(out, 0), kOk);

    // Absolute factors missing for a channel.
    plainSensorSet();
    ws().SetAbsoCalPointNumber(0, 0);
    EXPECT_EQ(FerrolynDLL_low_level_sens_buf(out, 1), err(105));
}

TEST_F(Reports, SensitivityOfADataSetFile)
{
    plainSensorSet();
    ws().SetSParaDeviceNumber(1);   // a stored set needs one
    const std::string file = (dir() / "plain.cal").string();
    ASSERT_EQ(FerrolynDLL_store_buf(file.c_str(), 1), kOk);
    ws().SetSensorName("changed");
    double out[2] = {0, 0};
    ASSERT_EQ(get_low_level_sens(file.c_str(), out, 2), kOk);
    // The file keeps the factors in fixed point.
    EXPECT_NEAR(out[0], 1.25, 1e-8);
    EXPECT_NEAR(out[1], 1.0, 1e-8);
    EXPECT_EQ(ws().GetSensorName(), "MX-PLAIN");
    EXPECT_EQ(sensitivities(2), std::vector<double>(out, out + 2));

    const std::string missing = (dir() / "missing.cal").string();
    EXPECT_EQ(get_low_level_sens(missing.c_str(), out, 1), err(1, missing.c_str()));
    EXPECT_EQ(get_low_level_sens(nullptr, out, 1), err(104));
    EXPECT_EQ(get_low_level_sens(file.c_str(), nullptr, 1), err(104));
    EXPECT_EQ(get_low_level_sens(file.c_str(), out, -2), err(104));
}

// ------------------------------------------------------------ factor report

struct GoldenReport {
    const char* name;   // data/<name>.txt
    void (*prepare)();
};

void PrintTo(const GoldenReport& g, std::ostream* os)
{
    *os << g.name;
}

class FactorReportGolden : public Reports, public ::testing::WithParamInterface<GoldenReport> {};

TEST_P(FactorReportGolden, MatchesTheGoldenText)
{
    GetParam().prepare();
    const std::string path = (dir() / "factors.txt").string();
    ASSERT_EQ(FerrolynDLL_visualize_buf(nullptr, path.c_str()), kOk);
    const std::string golden = dataPath(std::string(GetParam().name) + ".txt");
    const std::string text = readFile(path);
    if (std::getenv("FERROLYN_UPDATE_GOLDEN"))
        writeFile(golden, text);
    EXPECT_EQ(text, readFile(golden));
}

INSTANTIATE_TEST_SUITE_P(
    Sensors, FactorReportGolden,
    ::testing::Values(
        // Two pseudochannel columns under a header of three, each path at
        // its first channel: channel 0 (109.88, 89.90) and channel 2
        // (101.78 / 0.92 = 110.63, 101.78 / 1.14 = 89.28, sensitivity 626.4).
        GoldenReport{"factor_report_pseudo", pseudoSensorSet},
        GoldenReport{"factor_report_plain", plainSensorSet},
        // No absolute frequencies and no channels: only the headers and zeros.
        GoldenReport{"factor_report_empty", emptySet}));

TEST_F(Reports, BothPathsNullWriteNothingAndReadNoDatabase)
{
    FerrolynDLL_set_config((dir() / "none.xml").c_str(), 0, 0, 0, 0, 0);
    EXPECT_EQ(FerrolynDLL_visualize_buf(nullptr, nullptr), kOk);
    EXPECT_TRUE(std::filesystem::is_empty(dir()));
}

TEST_F(Reports, ThePlainReportIsTheSetsOwn)
{
    plainSensorSet();
    const std::string path = (dir() / "report.txt").string();
    writeFile(path, "older and longer content that must go entirely");
    ASSERT_EQ(FerrolynDLL_visualize_buf(path.c_str(), nullptr), kOk);
    EXPECT_EQ(readFile(path), ws().Visualize());
}

TEST_F(Reports, VisualizeFailures)
{
    plainSensorSet();
    const std::string report = (dir() / "report.txt").string();
    const std::string factors = (dir() / "factors.txt").string();
    const std::string unwritable = (dir() / "no" / "such" / "folder.txt").string();

    EXPECT_EQ(FerrolynDLL_visualize_buf(unwritable.c_str(), factors.c_str()), err(2, unwritable.c_str()));
    EXPECT_FALSE(std::filesystem::exists(factors));
    EXPECT_EQ(FerrolynDLL_visualize_buf(nullptr, unwritable.c_str()), err(2, unwritable.c_str()));

    // The plain report is written before the database is read.
    ws().SetSensorName("MX-UNKNOWN");
    EXPECT_EQ(FerrolynDLL_visualize_buf(report.c_str(), factors.c_str()), err(503));
    EXPECT_TRUE(std::filesystem::exists(report));
    EXPECT_FALSE(std::filesystem::exists(factors));

    // Fewer channels in the set than the report's columns.
    ws().SetSensorName("MX-PLAIN");
    ws().SetChannelNumber(2);
    EXPECT_EQ(FerrolynDLL_visualize_buf(nullptr, factors.c_str()), err(105));
    EXPECT_FALSE(std::filesystem::exists(factors));

    // A sensor without paths gives no sensitivity column to divide by.
    generate("MX-NOPATH");
    ws().SetAbsoCF(0, 0, 1, {1.0, 0.0});
    EXPECT_EQ(FerrolynDLL_visualize_buf(nullptr, factors.c_str()), err(504));
    EXPECT_FALSE(std::filesystem::exists(factors));
}

TEST_F(Reports, VisualizeADataSetFile)
{
    plainSensorSet();
    ws().SetSParaDeviceNumber(1);   // a stored set needs one
    const std::string file = (dir() / "plain.cal").string();
    ASSERT_EQ(FerrolynDLL_store_buf(file.c_str(), 1), kOk);
    int32_t usedV3 = 0;
    ASSERT_EQ(FerrolynDLL_load_buf(file.c_str(), &usedV3), kOk);
    const std::string expectedReport = ws().Visualize();
    const CSensorDB db(dataPath("sensordb_recal.xml").c_str(), "MX-PLAIN", nullptr, nullptr, false);
    const std::string expectedFactors = ferrolyn::factor_report_text(ws(), db.GetSensorData());
    generate("MX-PSEUDO");

    const std::string report = (dir() / "report.txt").string();
    const std::string factors = (dir() / "factors.txt").string();
    ASSERT_EQ(FerrolynDLL_visualize(file.c_str(), report.c_str(), factors.c_str()), kOk);
    EXPECT_EQ(readFile(report), expectedReport);
    EXPECT_EQ(readFile(factors), expectedFactors);

    const std::string missing = (dir() / "missing.cal").string();
    EXPECT_EQ(FerrolynDLL_visualize(missing.c_str(), report.c_str(), nullptr), err(1, missing.c_str()));
    EXPECT_EQ(FerrolynDLL_visualize(nullptr, report.c_str(), nullptr), err(104));
}

} // namespace
