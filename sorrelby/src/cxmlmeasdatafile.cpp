/*
 * Builds, loads and edits the part of a measurement document that its kinds share: a measdata root
 * with signature and type, text fields in three groups, and a device list. CreateFromScratch lays
 * out the empty elements, or a load supplies them, before the setters and getters address them by
 * path. Loading hands the newly read document to a check of its signature, and in LoadTypedFile of
 * its type too. Setters test the text before they store it, and code for a particular kind adds
 * its own elements under MeasData().
 */
#include "sorrelby/cxmlmeasdatafile.h"

#include "errorguard.h"
#include "measurementkinds.h"

using sorrelby::guarded;

const std::string CXMLMeasDataFile::xmlTagMeasData = "measdata";
const std::string CXMLMeasDataFile::xmlAttrSignature = "signature";
// Written into each new document and compared on load, so changing this text makes files saved
// earlier unreadable.
const std::string CXMLMeasDataFile::xmlValSignature = "SENSOR-MEAS-DATA-FILE";
const std::string CXMLMeasDataFile::xmlAttrType = "type";
// The type values are stored in files as well and compared letter for letter by LoadTypedFile.
const std::string CXMLMeasDataFile::xmlValFreqTempLevel = "FREQ_TEMP_LEVEL_RESPONSE";
const std::string CXMLMeasDataFile::xmlValReflection = "REFLECTION_COEFFICIENT";
const std::string CXMLMeasDataFile::xmlTagSensorId = "sensorid";
const std::string CXMLMeasDataFile::xmlTagSensorName = "sensorname";
const std::string CXMLMeasDataFile::xmlTagStockNumber = "stocknumber";
const std::string CXMLMeasDataFile::xmlTagSerialNumber = "serialnumber";
const std::string CXMLMeasDataFile::xmlTagSerialNumberInternal = "serialnumber_int";
const std::string CXMLMeasDataFile::xmlTagCalInfo = "calinfo";
const std::string CXMLMeasDataFile::xmlTagCalDate = "caldate";
const std::string CXMLMeasDataFile::xmlTagCalLab = "callab";
const std::string CXMLMeasDataFile::xmlTagCalEng = "caleng";
const std::string CXMLMeasDataFile::xmlTagEnvironmental = "environmental";
const std::string CXMLMeasDataFile::xmlTagTemperature = "temperature";
const std::string CXMLMeasDataFile::xmlTagHumidity = "humidity";
const std::string CXMLMeasDataFile::xmlTagDeviceList = "devicelist";
const std::string CXMLMeasDataFile::xmlTagDevice = "device";

CXMLMeasDataFile::CXMLMeasDataFile() = default;

CXMLMeasDataFile::~CXMLMeasDataFile() = default;

void CXMLMeasDataFile::CreateFromScratch(const std::string& type)
{
    guarded([&] {
        // Has to come before Document() is used, since it starts the document that root then
        // refers to.
        CXMLFile::CreateFromScratch();
        ptree& root = Document();
        ptree& measData = root.push_back(ptree::value_type(xmlTagMeasData, ptree()))->second;
        // Attributes live in a holder child of their element, which is where rootAttribute looks
        // for them on load.
        ptree& attrs = PutChild(measData, xmlTagAttributes, empty);
        PutChild(attrs, xmlAttrSignature, xmlValSignature);
        attrs.push_back(ptree::value_type(xmlAttrType, ptree(type)));

        // Adds one group element with its fields as empty elements, in the order listed. The list
        // holds pointers to the tag constants, so no strings are copied.
        auto group = [&](const std::string& name, std::initializer_list<const std::string*> fields) {
            ptree& g = measData.push_back(ptree::value_type(name, ptree()))->second;
            for (const std::string* field : fields)
                g.push_back(ptree::value_type(*field, ptree()));
        };
        group(xmlTagSensorId, {&xmlTagSensorName, &xmlTagStockNumber, &xmlTagSerialNumber,
                               &xmlTagSerialNumberInternal});
        group(xmlTagCalInfo, {&xmlTagCalDate, &xmlTagCalLab, &xmlTagCalEng});
        group(xmlTagEnvironmental, {&xmlTagTemperature, &xmlTagHumidity});
        ptree& devices = measData.push_back(ptree::value_type(xmlTagDeviceList, ptree()))->second;
        // The list starts with a count of zero inside its attribute holder, ready for
        // AppendDeviceVector.
        PutChild(PutChild(devices, xmlTagAttributes, empty), xmlAttrCount, xmlValZeroCount);
    });
}

namespace {

// The root element's attribute of that name; {107, null} when missing.
const std::string& rootAttribute(const CXMLFile::ptree& document, const std::string& root, const std::string& name)
{
    // The result refers to text inside the given document and is valid only as long as that
    // document; the callers use it within their check.
    for (const auto& element : document) {
        if (element.first != root)
            continue;
        for (const auto& attrs : element.second) {
            // Only children of the attribute holder qualify, so an ordinary element that happens
            // to be called "type" is not taken for the attribute.
            if (attrs.first != CXMLFile::xmlTagAttributes)
                continue;
            for (const auto& a : attrs.second)
                if (a.first == name)
                    return a.second.data();
        }
        // Only the first element with the root's name is searched; a second one cannot supply what
        // the first lacks.
        break;
    }
    // The detail is recorded before the throw, which ends the function, so no return follows.
    CXMLFile::SetLastRefusal(("no " + root + " element with a " + name + " attribute").c_str());
    sorrelby::throwXmlError();
}

} // namespace

// A file of another kind is refused before it replaces the document: what
// the object refused is never what it holds.
void CXMLMeasDataFile::LoadFromFile(const char* path)
{
    // The lambda sees the candidate document, not the one held. A missing signature ends in the
    // XML error from rootAttribute and a different one in kErrSignature. The type is not looked
    // at, so any kind of measurement file passes.
    LoadCheckedFile(path, [](const ptree& document) {
        if (rootAttribute(document, xmlTagMeasData, xmlAttrSignature) != xmlValSignature) {
            SetLastRefusal(("signature is not " + xmlValSignature).c_str());
            throw makeFerrolynError(sorrelby::kErrSignature);
        }
    });
}

void CXMLMeasDataFile::LoadTypedFile(const char* path, const std::string& type)
{
    LoadCheckedFile(path, [&](const ptree& document) {
        // The signature is tested before the type, so a foreign file is reported as such even when
        // its type is wrong too.
        if (rootAttribute(document, xmlTagMeasData, xmlAttrSignature) != xmlValSignature) {
            SetLastRefusal(("signature is not " + xmlValSignature).c_str());
            throw makeFerrolynError(sorrelby::kErrSignature);
        }
        const std::string& found = rootAttribute(document, xmlTagMeasData, xmlAttrType);
        if (found != type) {
            // The type text comes from the file and may be of any length, so the message quotes at
            // most 64 characters of it.
            SetLastRefusal(("a file of type \"" + found.substr(0, 64) + "\", not " + type).c_str());
            throw makeFerrolynError(sorrelby::kErrType);
        }
    });
}

const CMeasurement* CXMLMeasDataFile::GetMeasurementType() const
{
    // The answer when no particular kind is known; CXMLFreqTempLevelMeasDataFile returns its own.
    return &sorrelby_kinds::kUnknown;
}

CXMLFile::ptree& CXMLMeasDataFile::MeasData()
{
    // Looked up on each call instead of being kept as a pointer, which would dangle once a load
    // replaced the document.
    return Child(Document(), xmlTagMeasData);
}

const CXMLFile::ptree& CXMLMeasDataFile::MeasData() const
{
    return Child(Document(), xmlTagMeasData);
}

// Defines a setter and a getter for one text element at measdata, group, tag. The setter checks
// the text first, so a refused one leaves the old value in place. The last argument is the wording
// that names the field to RequireStorableText.
#define SORRELBY_TEXT_FIELD(Name, group, tag, field)                       \
    void CXMLMeasDataFile::Set##Name(const std::string& text)             \
    {                                                                      \
        RequireStorableText(text, field);                                  \
        SetValue(xmlTagMeasData, group, tag, text);                        \
    }                                                                      \
    std::string CXMLMeasDataFile::Get##Name() const                       \
    {                                                                      \
        return RetrieveValue(xmlTagMeasData, group, tag);                  \
    }

// Temperature and humidity, at the end of this list, are handled as text like the rest: these
// methods neither parse them nor return numbers.
SORRELBY_TEXT_FIELD(SensorName, xmlTagSensorId, xmlTagSensorName, "Sensor name")
SORRELBY_TEXT_FIELD(StockNumber, xmlTagSensorId, xmlTagStockNumber, "Stock number")
SORRELBY_TEXT_FIELD(SerialNumber, xmlTagSensorId, xmlTagSerialNumber, "Serial number")
SORRELBY_TEXT_FIELD(CalDate, xmlTagCalInfo, xmlTagCalDate, "Calibration date")
SORRELBY_TEXT_FIELD(CalLab, xmlTagCalInfo, xmlTagCalLab, "Calibration laboratory")
SORRELBY_TEXT_FIELD(CalEng, xmlTagCalInfo, xmlTagCalEng, "Calibration engineer")
SORRELBY_TEXT_FIELD(Temperature, xmlTagEnvironmental, xmlTagTemperature, "Temperature")
SORRELBY_TEXT_FIELD(Humidity, xmlTagEnvironmental, xmlTagHumidity, "Humidity")

#undef SORRELBY_TEXT_FIELD

void CXMLMeasDataFile::SetSerialNumberInternal(const std::string& text)
{
    // Written out by hand because its getter differs from the one the macro makes.
    RequireStorableText(text, "Internal serial number");
    SetValue(xmlTagMeasData, xmlTagSensorId, xmlTagSerialNumberInternal, text);
}

std::string CXMLMeasDataFile::GetSerialNumberInternal() const
{
    // Returns an empty string when the element is absent, so a file without serialnumber_int can
    // still be read. A caller cannot tell absent from empty. The sensorid group itself is still
    // looked up through Child.
    return guarded([&] {
        const ptree& sensorId = Child(MeasData(), xmlTagSensorId);
        for (const auto& child : sensorId)
            if (child.first == xmlTagSerialNumberInternal)
                return child.second.data();
        return std::string();
    });
}

void CXMLMeasDataFile::AppendDevice(const std::string& name)
{
    // Shares the checks of the vector form, so a refused single name is reported as number 1 of 1.
    AppendDeviceVector(std::vector<std::string>{name});
}

void CXMLMeasDataFile::AppendDeviceVector(const std::vector<std::string>& names)
{
    // All names are checked before the first is added, so one bad name keeps the whole batch out.
    // Positions count from one: the second of three is reported as "Device name 2 of 3".
    for (std::size_t i = 0; i < names.size(); ++i)
        RequireStorableText(names[i], "Device name " + std::to_string(i + 1) + " of " + std::to_string(names.size()));
    guarded([&] { AppendTextItems(Child(MeasData(), xmlTagDeviceList), xmlTagDevice, names); });
}

std::vector<std::string> CXMLMeasDataFile::GetDeviceList() const
{
    // Has to use the same list and item tags as AppendDeviceVector, or the stored names would not
    // be found.
    return guarded([&] { return GetTextItems(Child(MeasData(), xmlTagDeviceList), xmlTagDevice); });
}
