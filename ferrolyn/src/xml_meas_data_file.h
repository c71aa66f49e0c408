// The XML measurement data files as this library reads them: objects over
// Sorrelby's table of entry points (check_xml_library must have bound it).
// Each object loads its file when constructed and closes it when destroyed;
// Sorrelby's failures are thrown as FerrolynDLLError.
#ifndef FERROLYN_XML_MEAS_DATA_FILE_H
#define FERROLYN_XML_MEAS_DATA_FILE_H

#include <kvn_common/measurement.h>

#include <cstdint>
#include <string>
#include <vector>

struct SorrelbyEntryPoints;
struct SorrelbyFile;

namespace ferrolyn {

class xml_meas_data_file {
public:
    virtual ~xml_meas_data_file();
    xml_meas_data_file(const xml_meas_data_file&) = delete;
    xml_meas_data_file& operator=(const xml_meas_data_file&) = delete;

    // The path given to the constructor.
    const char* GetFileName() const;
    // This library's kind of the file's measurement kind.
    const CMeasurement* GetMeasurementType() const;

    std::string GetSensorName() const;
    std::string GetStockNumber() const;
    std::string GetSerialNumber() const;
    std::string GetSerialNumberInternal() const;
    std::string GetCalDate() const;
    std::string GetCalLab() const;
    std::string GetCalEng() const;
    std::string GetTemperature() const;
    std::string GetHumidity() const;
    std::vector<std::string> GetDeviceList() const;

    std::vector<double> GetCalFreqs() const;
    int32_t GetFreqSliceCount() const;

protected:
    xml_meas_data_file(int32_t kind, const char* path);

    std::string text(int32_t which) const;
    std::vector<double> numbers(int32_t which) const;

    const SorrelbyEntryPoints& m_api;
    SorrelbyFile* m_file = nullptr;
};

struct xml_reflection_point {
    double real;
    double imag;
    double unc;
};

// A reflection coefficient file: one list of points per frequency slice.
class xml_reflection_file : public xml_meas_data_file {
public:
    explicit xml_reflection_file(const char* path);

    std::vector<double> GetCalPowers() const;
    std::vector<xml_reflection_point> GetCalPoints(int32_t slice) const;
};

struct xml_level_point {
    double power;
    double level;
    double unc;
    double temp;   // NaN when the file holds none
};

// A frequency-temperature-level response file: cells (frequency slice,
// temperature slice, channel) of points.
class xml_freq_temp_level_file : public xml_meas_data_file {
public:
    explicit xml_freq_temp_level_file(const char* path);

    double GetRefFreq() const;
    double GetRefTemp() const;
    std::vector<double> GetCalTemps() const;
    std::vector<double> GetCalLevels() const;
    int32_t GetTempSliceCount(int32_t f) const;
    int32_t GetChannelCount(int32_t f, int32_t t) const;
    double GetDUTTemp(int32_t f, int32_t t, int32_t c) const;
    std::vector<xml_level_point> GetCalPoints(int32_t f, int32_t t, int32_t c) const;
};

} // namespace ferrolyn

#endif
