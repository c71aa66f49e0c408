/*
 * Makes the text of a linearization data file from measured points. The content is checked first,
 * then the header, the device list, the quoted texts and the table follow in file order. Texts go
 * between quotes without escaping, which is why a quote inside one is refused beforehand.
 */
#include "lin_file.h"

#include "error_texts.h"

#include <locale>
#include <sstream>

namespace ferrolyn {

namespace {

bool quoteFree(const std::string& text)
{
    // An empty text passes.
    return text.find('"') == std::string::npos;
}

} // namespace

bool lin_response_texts_writable(const lin_response_content& c)
{
    for (const std::string& d : c.devices) {
        if (!quoteFree(d))
            return false;
    }
    // Pointers are listed so that the eight strings are not copied.
    for (const std::string* t : {&c.sensorName, &c.stockNumber, &c.serialNumber, &c.date, &c.lab, &c.engineer,
                                 &c.temperature, &c.humidity}) {
        if (!quoteFree(*t))
            return false;
    }
    return true;
}

std::string lin_response_text(const lin_response_content& c, const char* path)
{
    // The order matters: front() may be called only once units is known not to be empty.
    if (!lin_response_texts_writable(c) || c.units.empty() || c.units.front().empty())
        fail(errc::xml_error, path);
    // A table line holds the same point of each unit, so all units need as many points as the
    // first one.
    const std::size_t points = c.units.front().size();
    for (const std::vector<reference_point>& unit : c.units) {
        if (unit.size() != points)
            fail(errc::table_error);
    }

    std::ostringstream out;
    // Numbers get a decimal point and no digit grouping, whatever the global locale is.
    out.imbue(std::locale::classic());
    const char* const eol = "\r\n";
    out << "[SENSOR-MEAS-DATA-FILE]" << eol << "CalDataType = LIN_RESPONSE" << eol
        << "// Note: This linearization data file was generated" << eol
        << "//       automatically during the precalibration process." << eol << "DeviceList =" << eol;
    for (const std::string& d : c.devices)
        out << '"' << d << '"' << eol;
    out << "DataBlockEnd" << eol << "Family = WMX" << eol;
    const std::pair<const char*, const std::string*> texts[] = {
        {"SensorType = ", &c.sensorName}, {"StockNo = ", &c.stockNumber},   {"SerialNo = ", &c.serialNumber},
        {"Date = ", &c.date},             {"CalibrationLab = ", &c.lab},    {"TestEngineer = ", &c.engineer},
        {"Temperature = ", &c.temperature}, {"Humidity = ", &c.humidity},
    };
    for (const auto& t : texts)
        out << t.first << '"' << *t.second << '"' << eol;
    // Two units with 11 points each give DataPoints = 10 and ValuesPerPoint = 6, three numbers per
    // unit.
    out << "TestFrequency = " << c.testFrequency << eol << "RefValue = 1" << eol << "RefUnit = -1" << eol
        << "DataPoints = " << points - 1 << eol << "ValuesPerPoint = " << 3 * c.units.size() << eol
        << "ValueUnit = W" << eol << "RawMode = TRUE" << eol << "Value =" << eol;
    // Point 0 is left out of the table, matching the points - 1 announced above. Units with a
    // single point give DataPoints = 0 and no table lines.
    for (std::size_t q = 1; q < points; ++q) {
        for (std::size_t i = 0; i < c.units.size(); ++i) {
            const reference_point& p = c.units[i][q];
            if (i > 0)
                out << ' ';
            out << p.power << ' ' << p.level << ' ' << p.unc;
        }
        out << eol;
    }
    out << "DataBlockEnd" << eol;
    return out.str();
}

} // namespace ferrolyn
