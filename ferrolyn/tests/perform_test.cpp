// The combined operations on data set files: the format choice of a new
// factory set, recalibration with the report of the last step and the
// loaded version kept, and the full calibration with its identity rules,
// power pointers, S-parameter file, linearity defaults and the new file
// written only on success.
#include "calibration_test_support.h"

#include "factor_report.h"
#include "sensor_record.h"

#include <tavendra/ctavendra.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

using namespace ferrolyn_test;

namespace {

// Both parts are characters because the minor one need not be a digit, as in 2x.
struct Version {
    char major;
    char minor;
};

class Perform : public CalibrationTest {
protected:
    std::string path(const char* name) const { return (dir() / name).string(); }

    // The version a data set file loads as; the file is loaded into the
    // working set.
    static std::string versionOf(const std::string& file)
    {
        // The load replaces the working set, so a test that checks the set left by an operation
        // must do so before calling this, and one that checks the stored file can read ws() right
        // after it.
        char major = 'x';
        char minor = 'x';
        const FerrolynDLLError e = FerrolynDLL_load_buf3(file.c_str(), &major, &minor);
        if (e.code != 0)
            return "error " + std::to_string(e.code);
        // The braces build the string from the two characters, so '3' and '0' give "30".
        // Parentheses would select the constructor that takes a count and a character.
        return std::string{major, minor};
    }

    // A factory set of the record with the files' serial number, stored.
    std::string oldSet(const char* sensor, Version v, const char* name = "old.tvd")
    {
        // The generated set also stays in the working set after it has been stored.
        generate(sensor);
        const std::string file = path(name);
        EXPECT_EQ(FerrolynDLL_store_buf3(file.c_str(), v.major, v.minor), kOk);
        return file;
    }
};

// ------------------------------------------------------------ generate new

TEST_F(Perform, GenerateNewChoosesTheFormatOfTheRecord)
{
    const std::string v3 = path("v3.tvd");
    const std::string v2 = path("v2.tvd");
    ASSERT_EQ(perform_generate_new("CX-C3", v3.c_str()), kOk);
    EXPECT_EQ(ws().GetSensorName(), "CX-C3");   // the result stays the working set
    ASSERT_EQ(perform_generate_new("CX-F2R4", v2.c_str()), kOk);
    // The versions are read only after both sets are written and the working set has been checked,
    // since each versionOf call loads a file over it.
    EXPECT_EQ(versionOf(v3), "30");
    EXPECT_EQ(versionOf(v2), "2x");

    // A missing output path is refused with 104 even though the record itself exists.
    EXPECT_EQ(perform_generate_new("CX-C3", nullptr), err(104));
    // The path is fresh, so its absence afterwards shows that an unknown sensor creates no file.
    const std::string none = path("none.tvd");
    EXPECT_EQ(perform_generate_new("CX-UNKNOWN", none.c_str()), err(503));
    EXPECT_FALSE(std::filesystem::exists(none));
}

// ------------------------------------------------------------ recalibration

TEST_F(Perform, RecalibrationKeepsTheLoadedVersion)
{
    for (const Version v : {Version{'2', 'x'}, Version{'3', '0'}, Version{'3', '1'}}) {
        SCOPED_TRACE(std::string(1, v.major) + v.minor);
        // Format 2.2 holds nothing that V2 cannot store.
        const std::string old = oldSet("CX-F2R2", v);
        const SensorId id{"CX-F2R2", "1100.0006.02"};
        // The row holds a frequency, the values 3 and 4, and an uncertainty of 0. The quotient 3/4
        // is the factor expected below.
        const std::string abs = writeTestFile("abs.mdf", absoluteFileText(id, 1e9, {{1e9, 3, 4, 0}}));
        const std::string out = path("new.tvd");
        ASSERT_EQ(perform_recalibration(abs.c_str(), nullptr, nullptr, old.c_str(), out.c_str(), nullptr), kOk);
        EXPECT_EQ(versionOf(out), std::string(1, v.major) + v.minor);
        // versionOf has just loaded the new file, so this reads the stored factor and not one left
        // over from the calculation. The cast allows for the single precision of the file: 3/4
        // comes back as 0.75.
        EXPECT_FLOAT_EQ(static_cast<float>(ws().GetAbsoCF(0, 0, 0).first), 0.75f);
    }
    // After the loop this path holds the set stored last, in version 3.1. The two calls below each
    // omit one of the data set paths, and both are required.
    const std::string old = path("old.tvd");
    EXPECT_EQ(perform_recalibration(nullptr, nullptr, nullptr, nullptr, old.c_str(), nullptr), err(104));
    EXPECT_EQ(perform_recalibration(nullptr, nullptr, nullptr, old.c_str(), nullptr, nullptr), err(104));
    // Nothing to recalibrate: the set is stored as it was loaded.
    const std::string copy = path("copy.tvd");
    ASSERT_EQ(perform_recalibration(nullptr, nullptr, nullptr, old.c_str(), copy.c_str(), nullptr), kOk);
    // The comparison is byte for byte, so neither loading nor storing may alter anything when no
    // measurement file is given.
    EXPECT_EQ(readFile(copy), readFile(old));
}

TEST_F(Perform, RecalibrationReportComesFromTheLastStep)
{
    const std::string old = oldSet("CX-LIN1", {'3', '0'});
    const SensorId id{"CX-LIN1", "1100.0011.02"};
    // Four rows from 0.1 to 0.4 with two triples each. The first triple has equal values, the
    // second reads 10 % more than its counterpart, so the two do not describe the same response.
    std::vector<std::vector<double>> linRows;
    for (int i = 1; i <= 4; ++i)
        linRows.push_back({0.1 * i, 0.1 * i, 0.001, 0.1 * i, 0.11 * i, 0.001});
    const std::string lin = writeTestFile(
        "lin.mdf", mdfText("lin_response", id,
                           "RefUnit = -1\r\nValueUnit = W\r\nRefValue = 1\r\nTestFrequency = 1e9\r\n"
                           "RawMode = TRUE\r\n" + valueTable(linRows)));
    SensorId foreign = id;
    // Only the serial number differs from the old set, which is enough for error 102 with the path
    // of the absolute file.
    foreign.serial = "S-2";
    const std::string badAbs = writeTestFile("bad.mdf", absoluteFileText(foreign, 1e9, {{1e9, 1, 2, 0, 1, 2, 0}}));
    const std::string report = path("report.txt");
    const std::string out = path("new.tvd");

    // Linearity alone writes the report.
    ASSERT_EQ(perform_recalibration(nullptr, nullptr, lin.c_str(), old.c_str(), out.c_str(), report.c_str()), kOk);
    // The expected report is built from the working set that the recalibration left behind and
    // from the database record belonging to it, so nothing may change the set between the call and
    // this comparison.
    const CSensorDB db = ferrolyn::working_set_sensor_db(ws());
    EXPECT_EQ(readFile(report), ferrolyn::factor_report_text(ws(), db.GetSensorData()));

    // With an absolute file the linearity step writes none: the absolute
    // step fails here, so no report and no new file appear.
    std::filesystem::remove(report);
    // Both files exist from the successful run above. Without removing them the checks for absence
    // would fail whatever the second run did.
    std::filesystem::remove(out);
    EXPECT_EQ(perform_recalibration(badAbs.c_str(), nullptr, lin.c_str(), old.c_str(), out.c_str(), report.c_str()),
              err(102, badAbs.c_str()));
    EXPECT_FALSE(std::filesystem::exists(report));
    EXPECT_FALSE(std::filesystem::exists(out));
}

// ------------------------------------------------------------ calibration

// The files of a full calibration of one sensor, all of them valid.
struct CalibrationFiles {
    // The members hold paths. The linearity and S-parameter files are written each time, but
    // calibrate() passes them on only when asked to.
    std::string abs;
    std::string refl;
    std::string misc;
    std::string lin;
    std::string spar;
};

class PerformCalibration : public Perform {
protected:
    // Data set format 3 with two paths of two pseudochannels.
    const SensorId p3{"CX-P3", "1100.0003.02"};
    // Data set format 2.4, two channels.
    const SensorId f2{"CX-F2R4", "1100.0005.02"};

    // The number of entries sets both the pairs under ZeroDefaults and the rows under
    // DiodeParameters, so the two lists agree in length. The Properties block can be left out for
    // sets in a format without properties.
    static std::string miscBody(int32_t entries, bool properties)
    {
        std::string zero;
        std::string diode;
        for (int32_t i = 0; i < entries; ++i) {
            zero += " 1073741824 0";
            diode += "  1000 12.5 1.05 0.001 -2e-6 3e-9 0.25 1.5e-13\r\n";
        }
        return "DitherSlopes = 1073741824 536870912 DataBlockEnd\r\nNoiseVoltage = 2.5e-9\r\nZeroDefaults ="
             + zero + " DataBlockEnd\r\nDiodeParameters =\r\n" + diode
             + "DataBlockEnd\r\n"
             + (properties ? "Properties = cal.bench \"bench 4\" p_test 0.002 DataBlockEnd\r\n" : "");
    }

    CalibrationFiles files(const SensorId& abs, const SensorId& refl, const SensorId& misc, int32_t entries,
                           const char* offset = "", bool properties = true)
    {
        // The file names are fixed, so a test should finish with the files of one call before it
        // makes others. The absolute identity also serves for the linearity and S-parameter files,
        // while reflection and miscellaneous files can be given identities of their own.
        CalibrationFiles f;
        // One row at 1 GHz with a triple for each entry. Two entries give 1e9, 1, 2, 0.01, 1, 2,
        // 0.01, and the quotient 1/2 is the factor that the tests look for.
        std::vector<double> row = {1e9};
        for (int32_t k = 0; k < entries; ++k)
            row.insert(row.end(), {1.0, 2.0, 0.01});
        f.abs = writeTestFile("abs.mdf", absoluteFileText(abs, 5e7, {row}, offset));
        // The reflection row has the same 1 GHz as the absolute row. The two must agree, as the
        // mismatch at the end of FailuresKeepAnOlderNewFile shows.
        f.refl = writeTestFile("refl.mdf", reflectionFileText(refl, {{1e9, 0.1, 0.2, 0.01}}));
        f.misc = writeTestFile("misc.mdf", mdfText("misc_data", misc, miscBody(entries, properties), "2026-05-06", "Misc Lab",
                                                   "Misc Eng"));
        // Both values of a triple are equal, from 0.01 to 0.04, so the file describes a sensor
        // that responds linearly.
        std::vector<std::vector<double>> lin;
        for (int i = 1; i <= 4; ++i) {
            std::vector<double> r;
            for (int32_t k = 0; k < entries; ++k)
                r.insert(r.end(), {0.01 * i, 0.01 * i, 0.001});
            lin.push_back(r);
        }
        f.lin = writeTestFile("lin.mdf", mdfText("lin_response", abs,
                                                 "RefUnit = -1\r\nValueUnit = W\r\nRefValue = 1\r\n"
                                                 "TestFrequency = 1e9\r\n" + valueTable(lin),
                                                 "2026-07-08", "Lin Lab", "Lin Eng"));
        // Each row has 13 values: the frequency and four triples for the S-parameters. The last
        // triple belongs to S22, so 0.07, 0.08, 0.006 is what the second frequency returns for it.
        f.spar = writeTestFile("spar.mdf", mdfText("s_para_data", abs,
                                                   valueTable({{1e8, 0.01, 0.02, 0.001, 0.9, 0.1, 0.002, 0.9, 0.1,
                                                                0.002, 0.03, 0.04, 0.003},
                                                               {2e9, 0.05, 0.06, 0.004, 0.8, 0.2, 0.005, 0.8, 0.2,
                                                                0.005, 0.07, 0.08, 0.006}}),
                                                   "2026-09-10", "SPar Lab", "SPar Eng"));
        return f;
    }

    FerrolynDLLError calibrate(const CalibrationFiles& f, const std::string& old, const std::string& out,
                               bool withLin = false, bool withSpar = false, const char* report = nullptr,
                               const float* pMin = nullptr, const float* pMax = nullptr,
                               const int32_t* corrDef = nullptr)
    {
        // The third argument is a text that names no file of the test. A call that tried to open
        // it would fail, which shows that the argument is ignored. The optional files become null
        // pointers when they are not wanted.
        return perform_calibration(f.abs.c_str(), f.refl.c_str(), "not read", withLin ? f.lin.c_str() : nullptr,
                                   withSpar ? f.spar.c_str() : nullptr, f.misc.c_str(), old.c_str(), out.c_str(),
                                   report, pMin, pMax, corrDef);
    }
};

TEST_F(PerformCalibration, NewSetFromOldSetAndFiles)
{
    configure(0, 0, 1);
    const std::string old = oldSet("CX-P3", {'3', '0'});
    // The old set carries a property, a reference temperature and model
    // parameters of its own.
    generate("CX-P3");
    // The set is generated again, changed and stored over the file that oldSet wrote, so the
    // values below reach the calibration through the file alone.
    ws().SetPropertyValue("old.only", "kept");
    ws().SetMiscNum(MiscNum{1, 301.5f, 2e9f, 1e-3f, 1e-2f});
    ASSERT_EQ(FerrolynDLL_store_buf3(old.c_str(), '3', '0'), kOk);
    // Another sensor is put into the working set on purpose: the calibration has to work from the
    // old file and leave this set in place, which the check of the name after the call confirms.
    generate("CX-C3");   // the working set is not used

    const CalibrationFiles f = files(p3, p3, p3, 2, "TemperatureOffset = 0.5\r\n");
    const std::string out = path("new.tvd");
    const std::string report = path("report.txt");
    ASSERT_EQ(calibrate(f, old, out, false, false, report.c_str()), kOk);
    EXPECT_EQ(ws().GetSensorName(), "CX-C3");
    EXPECT_TRUE(std::filesystem::exists(report));

    // From here on the working set is the new file as loaded, so the checks below cover what was
    // stored.
    EXPECT_EQ(versionOf(out), "30");
    EXPECT_EQ(ws().GetSensorName(), "CX-P3");
    EXPECT_EQ(ws().GetSerialNumber(), "S-1");
    // Two paths of two pseudochannels make 4 channels, although the files carry only 2 entries,
    // one for each path.
    EXPECT_EQ(ws().GetChannelNumber(), 4);
    const MiscNum m = ws().GetMiscNum();
    // The two dither slopes of the miscellaneous file are averaged: (1073741824 + 536870912) / 2 =
    // 805306368. The sum still fits a 32 bit int.
    EXPECT_EQ(m.a_dither, (1073741824 + 536870912) / 2);
    // The reference temperature is carried over from the old set.
    EXPECT_EQ(m.t_ref, 301.5f);
    // The reference frequency is that of the absolute file. The 2e9 of the old set must not
    // survive.
    EXPECT_EQ(m.f_ref, 5e7f);
    // The power limits must not be those of the old set, which holds 1e-3 and 1e-2.
    EXPECT_EQ(m.p_min, 1e-9f);
    EXPECT_EQ(m.p_max, 0.1f);
    // Absolute factors: the old set's 1.0 times 1/2, per path.
    // (Read back from the stored file: single precision.)
    for (int32_t c = 0; c < 4; ++c) {
        // The entry of a path applies to both of its pseudochannels, so channels 0 to 3 share one
        // result: 1.0 * 1 / 2 = 0.5 with the uncertainty 0.01 of the row.
        EXPECT_FLOAT_EQ(static_cast<float>(ws().GetAbsoCF(0, 0, c).first), 0.5f) << c;
        EXPECT_FLOAT_EQ(static_cast<float>(ws().GetAbsoCF(0, 0, c).second), 0.01f) << c;
    }
    EXPECT_FLOAT_EQ(static_cast<float>(std::get<0>(ws().GetReflCoeff(0, 0))), 0.1f);
    EXPECT_FLOAT_EQ(static_cast<float>(std::get<1>(ws().GetReflCoeff(0, 0))), 0.2f);
    EXPECT_EQ(ws().GetPropertyValue("old.only"), "kept");
    EXPECT_EQ(ws().GetPropertyValue("cal.bench"), "bench 4");
    EXPECT_EQ(ws().GetPropertyValue("p_test"), "0.002");   // the file's value after the old one
    // In format 3 the TemperatureOffset line of the absolute file ends up as a property. A format
    // 2 set returns it from GetTempOffset instead.
    EXPECT_EQ(ws().GetPropertyValue("delta_t"), "0.5");
    // Channel 3 is the last one, and it too has parameters although the file lists only two rows
    // of them.
    EXPECT_EQ(ws().GetDiodeParam(3).r_null, 1000.0f);
    EXPECT_EQ(calibrationInfo(ferrolyn_kinds::kMisc), "2026-05-06|Misc Lab|Misc Eng");
    EXPECT_EQ(calibrationInfo(ferrolyn_kinds::kAbs), "2026-01-02|Lab C|Eng D");
    EXPECT_EQ(calibrationInfo(ferrolyn_kinds::kRefl), "2026-02-03|Refl Lab|Refl Eng");
    EXPECT_EQ(calibrationInfo(ferrolyn_kinds::kTemp), "not applicable|not applicable|not applicable");
    // Linearized without a linearity file: the database's rows.
    EXPECT_EQ(calibrationInfo(ferrolyn_kinds::kLin), "not applicable|not applicable|not applicable");
    EXPECT_EQ(ws().GetIntPolyType(), 1);
    // This has to be fatal, because the next line indexes point 0.
    ASSERT_EQ(ws().GetLinCalPointNumber(), 1);
    EXPECT_EQ(ws().GetLinCoeff(3, 0, 1), 1.0);
    // No S-parameter file: the database's defaults.
    EXPECT_EQ(calibrationInfo(ferrolyn_kinds::kSPar), "not applicable|not applicable|not applicable");
    ASSERT_EQ(ws().GetSParaDeviceNumber(), 1);
    EXPECT_EQ(ws().GetSParaCorrDef(), 1);
    EXPECT_EQ(ws().GetSPDMnemonic(0), "not available");
    EXPECT_EQ(ws().GetSParaMaxPower(0), 2.0);

    const std::string log = readFile("logfile_calibrate.txt");
    // Each search starts where the previous title was found, so the sections must appear in this
    // order and not merely somewhere in the log. The brace that ends the first three titles also
    // requires the text of the measurement file to follow directly.
    std::size_t at = 0;
    for (const char* title :
         {"Processing Absolute Measurement Data File\r\n=========================================\r\n\r\n{",
          "Processing Reflection Measurement Data File\r\n===========================================\r\n\r\n{",
          "Processing Miscellaneous Measurement Data File\r\n==============================================\r\n\r\n{",
          "Processing Old Calibration Data Set\r\n===================================\r\n\r\n",
          "Processing Sensor Database\r\n==========================\r\n\r\n",
          "Processing New Calibration Data Set\r\n===================================\r\n\r\n"}) {
        const std::size_t found = log.find(title, at);
        ASSERT_NE(found, std::string::npos) << title;
        at = found;
    }
    // rfind with position 0 can match only at the very start, so nothing may precede the first
    // section.
    EXPECT_EQ(log.rfind("Processing Absolute", 0), 0u);
}

TEST_F(PerformCalibration, InfiniteLimitsAreRefusedBeforeAnythingIsWritten)
{
    const std::string old = oldSet("CX-P3", {'3', '0'});
    const CalibrationFiles f = files(p3, p3, p3, 2);
    const std::string out = path("new.tvd");
    // The limits are tried one at a time, each beside a finite partner, so both are shown to be
    // checked by themselves.
    const float inf = std::numeric_limits<float>::infinity();
    const float pMax = 5.0f;
    EXPECT_EQ(calibrate(f, old, out, true, true, nullptr, &inf, &pMax), err(214));
    EXPECT_EQ(calibrate(f, old, out, true, true, nullptr, &pMax, &inf), err(214));
    // The new file did not exist before, so being unable to open it shows that the refusal came
    // before the write.
    EXPECT_FALSE(std::ifstream(out).good());
}

TEST_F(PerformCalibration, LinearityAndSParameterFiles)
{
    const std::string old = oldSet("CX-P3", {'3', '0'});
    const CalibrationFiles f = files(p3, p3, p3, 2);
    const std::string out = path("new.tvd");
    const float pMin = 1e-6f;
    const float pMax = 5.0f;
    const int32_t corrDef = 6;
    ASSERT_EQ(calibrate(f, old, out, true, true, nullptr, &pMin, &pMax, &corrDef), kOk);

    EXPECT_EQ(versionOf(out), "30");
    EXPECT_EQ(calibrationInfo(ferrolyn_kinds::kLin), "2026-07-08|Lin Lab|Lin Eng");
    // Four points come from the rows of the linearity file. Without that file NewSetFromOldSet
    // finds a single point.
    EXPECT_EQ(ws().GetLinCalPointNumber(), 4);
    EXPECT_EQ(calibrationInfo(ferrolyn_kinds::kSPar), "2026-09-10|SPar Lab|SPar Eng");
    EXPECT_EQ(ws().GetSParaCorrDef(), 6);
    ASSERT_EQ(ws().GetSParaFreqNumber(0), 2);
    EXPECT_EQ(ws().GetSParaFreq(0, 1), 2e9);
    // S22 at the second frequency, 2 GHz, has to return the last triple of the second file row.
    const CTavendra::ValueTriple& s22 = ws().GetSParaValue(0, 1, &tavendra::kS22);
    EXPECT_FLOAT_EQ(static_cast<float>(std::get<0>(s22)), 0.07f);
    EXPECT_FLOAT_EQ(static_cast<float>(std::get<2>(s22)), 0.006f);
    // With a file the device carries the sensor's name, where the database defaults give "not
    // available".
    EXPECT_EQ(ws().GetSPDMnemonic(0), "CX-P3");
    EXPECT_FLOAT_EQ(static_cast<float>(ws().GetSParaMinPower(0)), pMin);
    EXPECT_FLOAT_EQ(static_cast<float>(ws().GetSParaMaxPower(0)), pMax);

    // Without the pointers: the record's power_with_att and its defaults.
    ASSERT_EQ(calibrate(f, old, out, true, true), kOk);
    // The second calibration wrote to the same path, so the set has to be loaded again. Otherwise
    // the checks would still see the limits 1e-6 and 5 and the number 6 of the first run.
    EXPECT_EQ(versionOf(out), "30");
    EXPECT_EQ(ws().GetSParaCorrDef(), 1);
    EXPECT_FLOAT_EQ(static_cast<float>(ws().GetSParaMinPower(0)), 1e-7f);
    EXPECT_FLOAT_EQ(static_cast<float>(ws().GetSParaMaxPower(0)), 2.0f);
}

TEST_F(PerformCalibration, FormatTwoSetsStayV2AndTakeTheOffset)
{
    const std::string old = oldSet("CX-F2R4", {'2', 'x'});
    // V2 holds no properties.
    const CalibrationFiles f = files(f2, f2, f2, 2, "TemperatureOffset = 0.5\r\n", false);
    const std::string out = path("new.tvd");
    ASSERT_EQ(calibrate(f, old, out), kOk);
    EXPECT_EQ(versionOf(out), "2x");
    // The offset of the absolute file arrives in a field of its own here, because the format has
    // no properties to hold delta_t.
    EXPECT_EQ(ws().GetTempOffset(), 0.5f);
    EXPECT_EQ(ws().GetPerChannelModelParam(1).c_a, 1.0f);   // from the old set
    EXPECT_EQ(ws().GetSParaDeviceNumber(), 1);
    EXPECT_EQ(ws().GetSParaCorrDef(), 2);
}

TEST_F(PerformCalibration, IdentityRules)
{
    // Each identity differs from p3 in exactly one text, so a failing row shows which comparison
    // caught it.
    SensorId otherSerial = p3;
    otherSerial.serial = "S-2";
    SensorId otherName = p3;
    otherName.name = "CX-P3X";
    SensorId otherStock = p3;
    otherStock.stock = "1100.0003.99";
    struct Case {
        const char* name;
        SensorId abs;
        SensorId refl;
        SensorId misc;
        const char* oldSerial;
        bool passes;
    };
    // In rows two to four one measurement file disagrees with the others. In the last two the
    // files agree on S-2 and only the old set decides: S-1 is a conflict, while an empty serial
    // number is not compared and passes.
    const Case cases[] = {
        {"all agree", p3, p3, p3, "S-1", true},
        {"reflection serial", p3, otherSerial, p3, "S-1", false},
        {"miscellaneous name", p3, p3, otherName, "S-1", false},
        {"absolute stock", otherStock, p3, p3, "S-1", false},
        {"old serial differs", otherSerial, otherSerial, otherSerial, "S-1", false},
        {"old serial empty", otherSerial, otherSerial, otherSerial, "", true},
    };
    // The second pass suppresses the identity checks, and then the rows that failed before have to
    // succeed as well.
    for (int suppress = 0; suppress < 2; ++suppress) {
        configure(suppress);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (suppress ? " suppressed" : ""));
            generate("CX-P3");
            // The old set is generated and stored anew for each row, because versionOf has loaded
            // the previous result into the working set by then.
            ws().SetSerialNumber(c.oldSerial);
            const std::string old = path("old.tvd");
            ASSERT_EQ(FerrolynDLL_store_buf3(old.c_str(), '3', '0'), kOk);
            const CalibrationFiles f = files(c.abs, c.refl, c.misc, 2);
            const std::string out = path("new.tvd");
            // A known text stands in for an earlier result. Failing rows must leave it as it is,
            // and passing rows must replace it with a set that loads as 3.0.
            writeFile(out, "older");
            if (c.passes || suppress) {
                EXPECT_EQ(calibrate(f, old, out), kOk);
                EXPECT_EQ(versionOf(out), "30");
                // The new set takes the serial number of the absolute file. In the suppressed pass
                // this holds even where the other files or the old set name another one.
                EXPECT_EQ(ws().GetSerialNumber(), c.abs.serial);
            } else {
                EXPECT_EQ(calibrate(f, old, out), err(102));
                EXPECT_EQ(readFile(out), "older");
            }
        }
    }
}

TEST_F(PerformCalibration, FailuresKeepAnOlderNewFile)
{
    const std::string old = oldSet("CX-P3", {'3', '0'});
    const CalibrationFiles good = files(p3, p3, p3, 2);
    const std::string out = path("new.tvd");
    const std::string missing = path("missing.mdf");
    // The calls are stored as functions and run later, so the loop can put the old text back into
    // the output file before each one. The lambdas refer to locals of the test and must not
    // outlive it.
    struct Case {
        const char* name;
        std::function<FerrolynDLLError()> call;
        FerrolynDLLError expected;
    };
    // These pointers stay valid because neither string is changed after this point.
    const char* const o = old.c_str();
    const char* const n = out.c_str();
    // A missing argument gives 104 without a path. A file that cannot be used gives an error with
    // its own path: 1 when it does not exist, 303 when the miscellaneous file is passed as the
    // reflection file.
    const Case cases[] = {
        {"no absolute file",
         [&] {
             return perform_calibration(nullptr, good.refl.c_str(), nullptr, nullptr, nullptr, good.misc.c_str(), o,
                                        n, nullptr, nullptr, nullptr, nullptr);
         },
         err(104)},
        {"no old set",
         [&] {
             return perform_calibration(good.abs.c_str(), good.refl.c_str(), nullptr, nullptr, nullptr,
                                        good.misc.c_str(), nullptr, n, nullptr, nullptr, nullptr, nullptr);
         },
         err(104)},
        {"missing miscellaneous file",
         [&] {
             return perform_calibration(good.abs.c_str(), good.refl.c_str(), nullptr, nullptr, nullptr,
                                        missing.c_str(), o, n, nullptr, nullptr, nullptr, nullptr);
         },
         err(1, missing.c_str())},
        {"wrong kind of reflection file",
         [&] {
             return perform_calibration(good.abs.c_str(), good.misc.c_str(), nullptr, nullptr, nullptr,
                                        good.misc.c_str(), o, n, nullptr, nullptr, nullptr, nullptr);
         },
         err(303, good.misc.c_str())},
        {"old set missing",
         [&] {
             return perform_calibration(good.abs.c_str(), good.refl.c_str(), nullptr, nullptr, nullptr,
                                        good.misc.c_str(), missing.c_str(), n, nullptr, nullptr, nullptr, nullptr);
         },
         err(1, missing.c_str())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(out, "older");
        EXPECT_EQ(c.call(), c.expected);
        EXPECT_EQ(readFile(out), "older");
    }
    // A frequency mismatch between the absolute and reflection rows.
    const std::string refl = writeTestFile("refl2.mdf", reflectionFileText(p3, {{2e9, 0.1, 0.2, 0.01}}));
    writeFile(out, "older");
    // The reflection row lies at 2 GHz and the absolute row at 1 GHz. Neither file is wrong by
    // itself, so the expected error 103 carries no path.
    EXPECT_EQ(perform_calibration(good.abs.c_str(), refl.c_str(), nullptr, nullptr, nullptr, good.misc.c_str(), o, n,
                                  nullptr, nullptr, nullptr, nullptr),
              err(103));
    EXPECT_EQ(readFile(out), "older");
}

} // namespace
