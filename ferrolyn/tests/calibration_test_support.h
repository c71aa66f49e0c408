// Helpers of the recalibration, precalibration and combined-operation
// tests: the calibration database fixture, generated working sets with a
// serial number, measurement data file texts, XML measurement files written
// with Sorrelby's own classes, and the working set as a comparable snapshot.
#ifndef FERROLYN_TESTS_CALIBRATION_TEST_SUPPORT_H
#define FERROLYN_TESTS_CALIBRATION_TEST_SUPPORT_H

#include "ferrolyn_test_support.h"

#include "measurement_kinds.h"
#include "sorrelby_library.h"

#include <sorrelby/cxmlfreqtemplevelmeasdatafile.h>
#include <sorrelby/cxmlreflectionmeasdatafile.h>
#include <tavendra/ctavendra.h>
#include <tavendra/ctavendrautil.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace ferrolyn_test {

inline std::string calibrationDatabase()
{
    return dataPath("sensordb_calibration.xml");
}

inline const CMeasurement* tavendraKindOf(const CMeasurement& kind)
{
    return ferrolyn::tavendraKind(&kind);
}

// The calibration date, lab and engineer of one kind, joined by '|'.
inline std::string calibrationInfo(const CMeasurement& kind)
{
    const CMeasurement* k = tavendraKindOf(kind);
    return ws().GetCalDate(k) + "|" + ws().GetCalLab(k) + "|" + ws().GetCalEng(k);
}

// Identity of the generated sets and the files that belong to them.
struct SensorId {
    std::string name;
    std::string stock;
    std::string serial = "S-1";
};

// The text of a measurement data file: header with identity and
// calibration information, then body.
inline std::string mdfText(const char* kind, const SensorId& id, const std::string& body,
                           const std::string& date = "2026-01-02", const std::string& lab = "Lab C",
                           const std::string& engineer = "Eng D")
{
    return std::string("[SENSOR-MEAS-DATA-FILE]\r\nCalDataType = ") + kind + "\r\nFamily = WMX\r\nSensorType = \""
         + id.name + "\"\r\nStockNo = \"" + id.stock + "\"\r\nSerialNo = \"" + id.serial + "\"\r\nDate = \"" + date
         + "\"\r\nCalibrationLab = \"" + lab + "\"\r\nTestEngineer = \"" + engineer
         // Before any keyword it is a prefix of (TemperatureOffset).
         + "\"\r\nTemperature = \"23.5\"\r\n" + body;
}

// Numbers of a value table, one row per line, in round-trip precision.
inline std::string valueTable(const std::vector<std::vector<double>>& rows)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(17);
    out << "DataPoints = " << rows.size() << "\r\nValuesPerPoint = " << (rows.empty() ? 0 : rows.front().size())
        << "\r\nValue =\r\n";
    for (const std::vector<double>& row : rows) {
        for (double v : row)
            out << ' ' << v;
        out << "\r\n";
    }
    out << "DataBlockEnd\r\n";
    return out.str();
}

inline std::string numberText(double v)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(17);
    out << v;
    return out.str();
}

// An absolute file: rows of frequency then (a, b, u) per entry.
inline std::string absoluteFileText(const SensorId& id, double refValue, const std::vector<std::vector<double>>& rows,
                                    const std::string& extra = "")
{
    return mdfText("freq_response", id,
                   "RefUnit = Hz\r\nValueUnit = W\r\nRefValue = " + numberText(refValue)
                       + "\r\nSubstrateTemperature = 24.5\r\nFKF = true\r\n" + extra + valueTable(rows));
}

// A reflection file: rows of 4 or 5 values per point.
inline std::string reflectionFileText(const SensorId& id, const std::vector<std::vector<double>>& rows,
                                      const std::string& extra = "")
{
    return mdfText("reflection_data", id, "ComplexData = true\r\n" + extra + valueTable(rows), "2026-02-03",
                   "Refl Lab", "Refl Eng");
}

struct XmlIdentity {
    XmlIdentity(std::string sensorName, std::string stockNumber)
        : name(std::move(sensorName)), stock(std::move(stockNumber))
    {
    }

    std::string name;
    std::string stock;
    std::string serial = "S-1";
    std::string serialInternal;
    std::string date = "2026-03-04";
    std::string lab = "XML Lab";
    std::string engineer = "XML Eng";
    std::string temperature = "23 C";
    std::string humidity = "40 %";
    std::vector<std::string> devices = {"generator", "power meter"};
};

template <class File>
void setXmlIdentity(File& f, const XmlIdentity& id)
{
    f.SetSensorName(id.name);
    f.SetStockNumber(id.stock);
    f.SetSerialNumber(id.serial);
    f.SetSerialNumberInternal(id.serialInternal);
    f.SetCalDate(id.date);
    f.SetCalLab(id.lab);
    f.SetCalEng(id.engineer);
    f.SetTemperature(id.temperature);
    f.SetHumidity(id.humidity);
    f.AppendDeviceVector(id.devices);
}

// A reflection coefficient file written by Sorrelby: one point list per
// frequency slice.
inline void writeReflectionXml(const std::string& path, const XmlIdentity& id, const std::vector<double>& freqs,
                               const std::vector<double>& powers,
                               const std::vector<std::vector<CXMLReflectionMeasDataFile::CalPoint>>& slices)
{
    CXMLReflectionMeasDataFile f;
    f.CreateFromScratch();
    setXmlIdentity(f, id);
    f.AppendCalFreqVector(freqs);
    f.AppendCalPowerVector(powers);
    f.SetFreqSliceCount(static_cast<int32_t>(slices.size()));
    for (std::size_t s = 0; s < slices.size(); ++s)
        f.AppendCalPointVector(static_cast<int32_t>(s), slices[s]);
    f.StoreToFile(path.c_str());
}

// A frequency-temperature-level response file as Sorrelby writes it: the
// reference values, the three calibration lists and a grid of cells.
struct FreqTempLevelFile {
    using Point = CXMLFreqTempLevelMeasDataFile::CalPoint;

    explicit FreqTempLevelFile(XmlIdentity identity) : id(std::move(identity)) {}

    XmlIdentity id;
    double refFreq = 1e9;
    double refTemp = 293.0;
    std::vector<double> calFreqs;
    std::vector<double> calTemps;
    std::vector<double> calLevels;
    int32_t freqSlices = 0;
    int32_t tempSlices = 0;
    int32_t channels = 0;
    std::function<double(int32_t f, int32_t t, int32_t c)> sliceTemp;
    std::function<std::vector<Point>(int32_t f, int32_t t, int32_t c)> points;

    void write(const std::string& path) const
    {
        CXMLFreqTempLevelMeasDataFile file;
        file.CreateFromScratch();
        setXmlIdentity(file, id);
        file.SetRefFreq(refFreq);
        file.SetRefTemp(refTemp);
        file.AppendCalFreqVector(calFreqs);
        file.AppendCalTempVector(calTemps);
        file.AppendCalLevelVector(calLevels);
        file.SetSliceDimension(freqSlices, tempSlices, channels);
        for (int32_t f = 0; f < freqSlices; ++f) {
            for (int32_t t = 0; t < tempSlices; ++t) {
                for (int32_t c = 0; c < channels; ++c) {
                    file.SetDUTTemp(f, t, c, sliceTemp(f, t, c));
                    file.AppendCalPointVector(f, t, c, points(f, t, c));
                }
            }
        }
        file.StoreToFile(path.c_str());
    }
};

// Sorrelby made unloadable for the life of the object.
class SorrelbyMissing {
public:
    explicit SorrelbyMissing(const std::string& path = "/nonexistent/libSorrelby.so.0")
    {
        ferrolyn::setSorrelbyLibraryForTesting(path);
    }
    ~SorrelbyMissing() { ferrolyn::setSorrelbyLibraryForTesting(std::string()); }
    SorrelbyMissing(const SorrelbyMissing&) = delete;
    SorrelbyMissing& operator=(const SorrelbyMissing&) = delete;
};

// Tests on the calibration database; generate() makes a factory set of a
// record with the serial number the files carry.
class CalibrationTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        configure();
    }

    static void configure(int32_t suppressUnmatched = 0, int32_t suppressFrequency = 0, int32_t logging = 0)
    {
        FerrolynDLL_set_config(calibrationDatabase().c_str(), suppressUnmatched, 0, suppressFrequency, logging, 0);
    }

    static SensorId generate(const char* name)
    {
        char major = 'x';
        char minor = 'x';
        EXPECT_EQ(FerrolynDLL_generate_buf4(name, nullptr, nullptr, &major, &minor), kOk) << name;
        ws().SetSerialNumber("S-1");
        return SensorId{ws().GetSensorName(), ws().GetStockNumber(), "S-1"};
    }
};

} // namespace ferrolyn_test

#endif
