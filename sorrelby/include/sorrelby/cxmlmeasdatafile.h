// Common part of every XML measurement data file: root "measdata" with its
// signature and type, sensor identity, calibration information,
// environmental conditions and the list of measuring devices.
#ifndef SORRELBY_CXMLMEASDATAFILE_H
#define SORRELBY_CXMLMEASDATAFILE_H

#include "sorrelby/cxmlfile.h"

class SORRELBY_API CXMLMeasDataFile : public CXMLFile
{
public:
    CXMLMeasDataFile();
    ~CXMLMeasDataFile() override;

    // Hides the base's argument-less form on purpose: a measurement file
    // always has a type.
    void CreateFromScratch(const std::string& type);
    // Throws {302, null} for a foreign signature; the held document stays.
    void LoadFromFile(const char* path);

    virtual const CMeasurement* GetMeasurementType() const;

    void SetSensorName(const std::string& text);
    std::string GetSensorName() const;
    void SetStockNumber(const std::string& text);
    std::string GetStockNumber() const;
    void SetSerialNumber(const std::string& text);
    std::string GetSerialNumber() const;
    void SetSerialNumberInternal(const std::string& text);
    std::string GetSerialNumberInternal() const;   // empty when the element is missing
    void SetCalDate(const std::string& text);
    std::string GetCalDate() const;
    void SetCalLab(const std::string& text);
    std::string GetCalLab() const;
    void SetCalEng(const std::string& text);
    std::string GetCalEng() const;
    void SetTemperature(const std::string& text);
    std::string GetTemperature() const;
    void SetHumidity(const std::string& text);
    std::string GetHumidity() const;

    void AppendDevice(const std::string& name);
    void AppendDeviceVector(const std::vector<std::string>& names);
    std::vector<std::string> GetDeviceList() const;

protected:
    static const std::string xmlTagMeasData;
    static const std::string xmlAttrSignature;
    static const std::string xmlValSignature;
    static const std::string xmlAttrType;
    static const std::string xmlValFreqTempLevel;
    static const std::string xmlValReflection;
    static const std::string xmlTagSensorId;
    static const std::string xmlTagSensorName;
    static const std::string xmlTagStockNumber;
    static const std::string xmlTagSerialNumber;
    static const std::string xmlTagSerialNumberInternal;
    static const std::string xmlTagCalInfo;
    static const std::string xmlTagCalDate;
    static const std::string xmlTagCalLab;
    static const std::string xmlTagCalEng;
    static const std::string xmlTagEnvironmental;
    static const std::string xmlTagTemperature;
    static const std::string xmlTagHumidity;
    static const std::string xmlTagDeviceList;
    static const std::string xmlTagDevice;

    // The root element; {107, null} when the document has none.
    ptree& MeasData();
    const ptree& MeasData() const;
    // Loads and checks that the file's type attribute is exactly `type`
    // ({303, null} otherwise, the held document stays).
    void LoadTypedFile(const char* path, const std::string& type);
};

#endif
