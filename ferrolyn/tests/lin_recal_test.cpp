// Linearity recalibration: the stored rows against numpy and scipy
// (data/linearity_reference.py), the row counts of each degree and method,
// raw mode, negative levels, pseudochannel sharing, sensors that are not
// linearized, and the failures with the working set left as it was.
#include "calibration_test_support.h"

#include "numerics_reference.h"

#include <tavendra/ctavendra.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace ferrolyn_test;

namespace {

// Builds a measurement file around the given rows. The RawMode line is left out entirely when raw
// is false, so those cases rely on the reader's default. Date, lab and engineer are fixed, because
// tests compare them with the stored calibration information.
std::string linFileText(const SensorId& id, double testFrequency, double refValue, bool raw,
                        const std::vector<std::vector<double>>& rows)
{
    return mdfText("lin_response", id,
                   "RefUnit = -1\r\nValueUnit = W\r\nRefValue = " + numberText(refValue) + "\r\nTestFrequency = "
                       + numberText(testFrequency) + "\r\n" + (raw ? "RawMode = TRUE\r\n" : "") + valueTable(rows),
                   "2026-04-05", "Lin Lab", "Lin Eng");
}

// Rows of count readings with their responses and uncertainties, per curve.
std::vector<std::vector<double>> linRows(std::size_t count, std::size_t curves)
{
    std::vector<std::vector<double>> rows;
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<double> row;
        // The readings rise evenly from 0.05 and the response bends slightly upwards: the first
        // row is 0.05, 0.0505, 0.001 for each curve. All curves get identical numbers.
        const double r = 0.05 * static_cast<double>(i + 1);
        for (std::size_t k = 0; k < curves; ++k)
            row.insert(row.end(), {r, r * (1.0 + 0.2 * r), 0.001 * static_cast<double>(i + 1)});
        rows.push_back(row);
    }
    return rows;
}

// The stored rows of a channel as (level, c0..c3, sigma); the coefficients
// beyond the degree read as 0.
std::vector<double> storedRows(int32_t channel)
{
    std::vector<double> rows;
    const int32_t degree = ws().GetIntPolyDegree();
    for (int32_t r = 0; r < ws().GetLinCalPointNumber(); ++r) {
        rows.push_back(ws().GetLinLevel(channel, r));
        // Pads to four coefficients, so that a row is six values long whatever the degree, and
        // never asks for a coefficient above the degree.
        for (int32_t k = 0; k < 4; ++k)
            rows.push_back(k <= degree ? ws().GetLinCoeff(channel, r, k) : 0.0);
        rows.push_back(ws().GetLinSigma(channel, r));
    }
    return rows;
}

class LinRecal : public CalibrationTest {};

class LinearityReference : public CalibrationTest, public ::testing::WithParamInterface<ReferenceCase> {};

// Rebuilds the inputs of a reference case, first the factors and earlier linearity in the working
// set and then the measurement file, runs the recalibration and compares each channel's stored
// rows with the reference numbers.
TEST_P(LinearityReference, RowsAsNumpyFitsThem)
{
    const ReferenceCase& c = GetParam();
    // The sensor is the part of the case name before the first dot, which lets several cases share
    // a sensor; a name without a dot is used whole.
    const std::string sensor = c.name.substr(0, c.name.find('.'));
    const SensorId id = generate(sensor.c_str());
    const int32_t channels = ws().GetChannelNumber();

    // The working set: the case's absolute factors, its linearity or none.
    const std::vector<double>& freqs = c["freqs"];
    const int32_t nf = static_cast<int32_t>(freqs.size());
    // The level count is 0, yet factors are still set at level index 0, one for each frequency and
    // channel.
    ws().SetAbsoCalPointNumber(nf, 0);
    for (int32_t i = 0; i < nf; ++i) {
        ws().SetAbsoFreq(i, freqs[static_cast<std::size_t>(i)]);
        // The factors lie channel after channel: with 3 frequencies, channel 1 at frequency 2 is
        // element 1 * 3 + 2 = 5.
        for (int32_t ch = 0; ch < channels; ++ch)
            ws().SetAbsoCF(i, 0, ch, {c["cf"][static_cast<std::size_t>(ch * nf + i)], 0.0});
    }
    const std::vector<double>& lin = c["lin"];
    if (lin.empty()) {
        ws().SetLinCalPointNumber(0);
    } else {
        ws().SetIntPolyType(1);
        ws().SetIntPolyDegree(1);
        ws().SetLinCalPointNumber(1);
        // Three values describe a channel, its level, c0 and c1, so channel 1 begins at element 3.
        for (int32_t ch = 0; ch < channels; ++ch) {
            ws().SetLinLevel(ch, 0, lin[static_cast<std::size_t>(3 * ch)]);
            ws().SetLinCoeff(ch, 0, 0, lin[static_cast<std::size_t>(3 * ch + 1)]);
            ws().SetLinCoeff(ch, 0, 1, lin[static_cast<std::size_t>(3 * ch + 2)]);
        }
    }

    const std::vector<double>& flat = c["table"];
    const std::size_t count = static_cast<std::size_t>(c["rows"][0]);
    // The table comes flat, and its width follows from the row count: 24 values in 4 rows make 6
    // columns, which is two curves of three. The count must not be 0 and must divide the size.
    const std::size_t width = flat.size() / count;
    std::vector<std::vector<double>> rows;
    for (std::size_t i = 0; i < count; ++i)
        rows.emplace_back(flat.begin() + static_cast<std::ptrdiff_t>(i * width),
                          flat.begin() + static_cast<std::ptrdiff_t>((i + 1) * width));
    const std::string file = writeTestFile(
        "lin.mdf", linFileText(id, c["test_frequency"][0], c["ref_value"][0], c["raw"][0] != 0.0, rows));

    ASSERT_EQ(FerrolynDLL_recal_lin_buf(file.c_str(), nullptr), kOk);

    for (int32_t ch = 0; ch < channels; ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch));
        const std::vector<double>& expected = c["ch" + std::to_string(ch)];
        const std::vector<double> actual = storedRows(ch);
        // The loop below indexes the expected values by the actual size, so the sizes have to
        // agree first.
        ASSERT_EQ(actual.size(), expected.size());
        // The tolerance is relative above 1 and absolute below it: an expected 200 allows 2e-7, an
        // expected 0.001 allows 1e-9.
        for (std::size_t k = 0; k < actual.size(); ++k)
            EXPECT_NEAR(actual[k], expected[k], 1e-9 * std::max(1.0, std::fabs(expected[k])))
                << "row " << k / 6 << " value " << k % 6;
    }
    EXPECT_EQ(calibrationInfo(ferrolyn_kinds::kLin), "2026-04-05|Lin Lab|Lin Eng");
}

INSTANTIATE_TEST_SUITE_P(Numpy, LinearityReference,
                         ::testing::ValuesIn(referenceOf("linearity", "linearity_reference.txt")));

TEST_F(LinRecal, RowCountsPerDegreeAndMethod)
{
    struct Case {
        const char* sensor;
        int32_t type;
        int32_t degree;
        int32_t rows;
    };
    // Six data points and the origin: degree 1 one row per point, degree 2
    // one per two, the not-a-knot spline two fewer, the parabolic-end one
    // one per point.
    const Case cases[] = {
        {"CX-LIN1", 1, 1, 6}, {"CX-LIN2", 3, 2, 3}, {"CX-LIN3N", 2, 3, 4}, {"CX-LIN3P", 5, 3, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sensor);
        const SensorId id = generate(c.sensor);
        // Removes any linearity that generation brought, so that no earlier rows influence the new
        // fit.
        ws().SetLinCalPointNumber(0);
        const std::size_t curves = static_cast<std::size_t>(ws().GetChannelNumber());
        const std::string file = writeTestFile("lin.mdf", linFileText(id, 1e9, 1.0, false, linRows(6, curves)));
        ASSERT_EQ(FerrolynDLL_recal_lin_buf(file.c_str(), nullptr), kOk);
        EXPECT_EQ(ws().GetIntPolyType(), c.type);
        EXPECT_EQ(ws().GetIntPolyDegree(), c.degree);
        EXPECT_EQ(ws().GetLinCalPointNumber(), c.rows);
        // The first row begins at the added origin and not at the lowest reading, which is 0.05.
        EXPECT_EQ(ws().GetLinLevel(0, 0), 0.0);
    }
}

// Four channels are fed from a file with only two curves, so channels 0 and 1 take their rows from
// one curve and channels 2 and 3 from the other.
TEST_F(LinRecal, PseudochannelsShareTheRowsOfTheirPath)
{
    const SensorId id = generate("CX-LINPS");
    ws().SetLinCalPointNumber(0);
    const std::string file = writeTestFile("lin.mdf", linFileText(id, 1e9, 1.0, false, linRows(4, 2)));
    ASSERT_EQ(FerrolynDLL_recal_lin_buf(file.c_str(), nullptr), kOk);
    EXPECT_EQ(storedRows(0), storedRows(1));
    EXPECT_EQ(storedRows(2), storedRows(3));
    // Both curves in the file hold the same numbers, so this difference has to come from the
    // working set.
    EXPECT_NE(storedRows(0), storedRows(2));
}

TEST_F(LinRecal, NotLinearizedGivesAnEmptyTable)
{
    const SensorId id = generate("CX-NOLIN");
    ws().SetIntPolyType(1);
    ws().SetIntPolyDegree(1);
    // Three points are set beforehand, so the 0 below shows that the call emptied the table.
    ws().SetLinCalPointNumber(3);
    const std::string file = writeTestFile("lin.mdf", linFileText(id, 1e9, 1.0, false, linRows(4, 1)));
    ASSERT_EQ(FerrolynDLL_recal_lin_buf(file.c_str(), nullptr), kOk);
    EXPECT_EQ(ws().GetLinCalPointNumber(), 0);
    // The file's date, lab and engineer are not taken over when the sensor is not linearized.
    EXPECT_EQ(calibrationInfo(ferrolyn_kinds::kLin), "not applicable|not applicable|not applicable");

    // The file is still read and its identity compared.
    SensorId other = id;
    // Only the serial number differs, and that is enough for a refusal that names the file.
    other.serial = "S-2";
    const std::string foreign = writeTestFile("foreign.mdf", linFileText(other, 1e9, 1.0, false, linRows(4, 1)));
    EXPECT_EQ(FerrolynDLL_recal_lin_buf(foreign.c_str(), nullptr), err(102, foreign.c_str()));
}

TEST_F(LinRecal, FailuresLeaveTheSetByteIdentical)
{
    struct Case {
        const char* name;
        const char* sensor;
        // Counts the rows of the file without the origin: 2 gives the cubic three points, and 0
        // leaves the fit with the origin alone.
        std::size_t points;
        // Puts the working set in a special state before the call. When it is empty, the linearity
        // table is cleared instead.
        std::function<void()> prepare;
        int32_t code;
    };
    const Case cases[] = {
        {"type 13", "CX-POLY13", 4, {}, 106},
        {"degree 4", "CX-DEG4", 4, {}, 106},
        {"degree 2 without points", "CX-LIN2", 0, {}, 313},
        {"degree 1 without points", "CX-LIN1", 0, {}, 314},
        {"cubic through three points", "CX-LIN3N", 2, {}, 314},
        {"flat linearity", "CX-LIN2", 3,
         [] {
             // A linearity without slope: the inverse cannot converge.
             ws().SetIntPolyType(1);
             ws().SetIntPolyDegree(1);
             ws().SetLinCalPointNumber(1);
             ws().SetLinLevel(0, 0, 0.0);
             ws().SetLinCoeff(0, 0, 0, 0.0);
             ws().SetLinCoeff(0, 0, 1, 0.0);
         },
         211},
        {"paths without channels", "CX-NOCHANNEL", 2, {}, 504},
        {"sanitized", "CX-LIN1", 4, [] { ws().SetPropertyValue("sanitized", "true"); }, 215},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Generation refuses a type outside 1..12, after the identity is set.
        char major = 'x';
        char minor = 'x';
        // The result is ignored on purpose, because a refused record has still left its name and
        // stock number, which is all the file's identity needs.
        FerrolynDLL_generate_buf4(c.sensor, nullptr, nullptr, &major, &minor);
        ws().SetSerialNumber("S-1");
        const SensorId id{ws().GetSensorName(), ws().GetStockNumber(), "S-1"};
        if (c.prepare)
            c.prepare();
        else
            ws().SetLinCalPointNumber(0);
        // Keeps the file at two curves or more even if the record reports fewer channels.
        const std::size_t curves = static_cast<std::size_t>(std::max(ws().GetChannelNumber(), 2));
        const std::string file =
            writeTestFile("lin.mdf", linFileText(id, 1e9, 1.0, false, linRows(c.points, curves)));
        // Taken after the preparation, so that only changes made by the recalibration itself can
        // show.
        const std::string before = workingSetSnapshot();
        EXPECT_EQ(FerrolynDLL_recal_lin_buf(file.c_str(), nullptr), err(c.code));
        EXPECT_EQ(workingSetSnapshot(), before);
    }
}

TEST_F(LinRecal, ArgumentsLoaderAndReport)
{
    const SensorId id = generate("CX-LIN1");
    ws().SetLinCalPointNumber(0);
    configure(0, 0, 1);
    EXPECT_EQ(FerrolynDLL_recal_lin_buf(nullptr, nullptr), err(104));
    // The null file name is refused before the log is opened.
    EXPECT_FALSE(std::filesystem::exists("logfile_recal_lin.txt"));

    const std::string missing = (dir() / "missing.mdf").string();
    EXPECT_EQ(FerrolynDLL_recal_lin_buf(missing.c_str(), nullptr), err(1, missing.c_str()));
    // A row for two curves in which only the first response is negative; one such value is enough
    // to refuse the whole file.
    const std::string negative =
        writeTestFile("negative.mdf", linFileText(id, 1e9, 1.0, false, {{0.1, -0.1, 0.0, 0.1, 0.1, 0.0}}));
    EXPECT_EQ(FerrolynDLL_recal_lin_buf(negative.c_str(), nullptr), err(311, negative.c_str()));

    const std::string file = writeTestFile("lin.mdf", linFileText(id, 1e9, 1.0, false, linRows(3, 2)));
    const std::string report = (dir() / "report.txt").string();
    ASSERT_EQ(FerrolynDLL_recal_lin_buf(file.c_str(), report.c_str()), kOk);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the text begins with this line.
    EXPECT_EQ(readFile(report).rfind("CalibrationFactors =\r\n", 0), 0u);
    const std::string log = readFile("logfile_recal_lin.txt");
    EXPECT_EQ(log.rfind("Operation: Linearity Recalibration\r\n**********************************\r\n\r\n"
                        "Linearity Measurement Data File\r\n===============================\r\n\r\n{\r\n",
                        0),
              0u);
    EXPECT_NE(log.find("\r\nCalibration Data Set After Linearity Recalibration\r\n"
                       "==================================================\r\n\r\n"),
              std::string::npos);

    // A report that cannot be written comes after the assignment.
    ws().SetLinCalPointNumber(0);
    // The directory "no" was not created, so the report cannot be opened.
    const std::string badReport = (dir() / "no" / "report.txt").string();
    EXPECT_EQ(FerrolynDLL_recal_lin_buf(file.c_str(), badReport.c_str()), err(2, badReport.c_str()));
    // Three points at degree 1 give three rows, stored although the call returned an error. A
    // caller must not read error 2 for the report as a sign that the set is unchanged.
    EXPECT_EQ(ws().GetLinCalPointNumber(), 3);
}

} // namespace
