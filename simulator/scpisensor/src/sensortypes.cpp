/*
 * Fills the identity of a simulated sensor from the sensor property table, so that the simulator
 * and the program share one set of type data. The table is opened on first use and kept for the
 * life of the process. identityForSensorType finds the row of a type by its name and copies
 * limits, names and capabilities from it. usbSensorTypes lists the types that can be simulated,
 * and its list also serves the error message for an unknown type.
 */
#include "scpisim/sensortypes.h"

#include "sensor/records/csensorpropdb.h"

#include <QDir>
#include <QLatin1String>
#include <QFileInfo>

#include <cmath>

namespace scpisim {

namespace {

const QString kName = QStringLiteral("NAME");

// Read beside this program, as the program reads it beside itself.
CSensorPropDb& propertyTable()
{
    // The program directory is set before the table object is created, and both happen once, on
    // the first call.
    static CSensorPropDb* db = [] {
        CSensorPropDb::setProgramDir(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath());
        return new CSensorPropDb;
    }();
    return *db;
}

double tableNumber(const CSensorPropDb& db, const char* key, int row, double fallback)
{
    double v = 0;
    return db.getDouble(QLatin1String(key), row, &v) ? v : fallback;
}

// 20 dBm gives 0.1 W and -70 dBm gives 1e-10 W.
double dbmToWatt(double dBm)
{
    return std::pow(10.0, dBm / 10.0) / 1000.0;
}

// A row counts as USB-TMC when NEWGEN can be read and is true; a missing value means no.
bool isUsbTmc(const CSensorPropDb& db, int row)
{
    bool newGeneration = false;
    return db.getBool(QStringLiteral("NEWGEN"), row, &newGeneration) && newGeneration;
}

} // namespace

// Returns false with a message in error, which must not be null, if the type is unknown or no
// USB-TMC type; identity is then unchanged.
bool identityForSensorType(const std::string& type, SimSensorIdentity* identity, std::string* error)
{
    const CSensorPropDb& db = propertyTable();
    const int row = db.findRow(kName, QString::fromStdString(type));
    if (row < 0 || !isUsbTmc(db, row)) {
        std::string known;
        // An empty list is taken to mean that the table could not be read, since a readable one
        // would name at least one type.
        for (const std::string& t : usbSensorTypes())
            known += (known.empty() ? "" : ", ") + t;
        *error = known.empty() ? std::string("the sensor property table (sensordb.bin) cannot be read")
                               : "'" + type + "' is not a USB-TMC sensor type of the sensor property table (" + known + ")";
        return false;
    }
    identity->usbProductId = db.getString(QStringLiteral("USB_ID"), row).toStdString();
    // A sensor names the model of its table row in its identification.
    const QString idn = db.getString(QStringLiteral("IDN"), row);
    identity->model = idn.isEmpty() ? type : idn.toStdString();
    identity->tableType = type;
    // If the table has no frequency limit, the value already in identity stays.
    identity->minFrequencyHz = tableNumber(db, "FRQLO", row, identity->minFrequencyHz);
    identity->maxFrequencyHz = tableNumber(db, "FRQHI", row, identity->maxFrequencyHz);
    identity->minPowerW = dbmToWatt(tableNumber(db, "CAVLO", row, -70));
    identity->maxPowerW = dbmToWatt(tableNumber(db, "CAVHI", row, 23));
    identity->minTriggerLevelW = dbmToWatt(tableNumber(db, "TRGLO", row, -40));
    identity->maxTriggerLevelW = dbmToWatt(tableNumber(db, "TRGHI", row, 20));
    // A reading takes the type's default aperture.
    identity->measurementMs = int64_t(std::lround(tableNumber(db, "APER", row, 0.02) * 1000));
    bool ota = false;
    identity->antennaTypes.clear();
    if (db.getBool(QStringLiteral("OTASNG"), row, &ota) && ota)
        identity->antennaTypes = defaultOtaAntennaTypes();
    bool frequencySelective = false;
    if (db.getBool(QStringLiteral("SQM"), row, &frequencySelective) && frequencySelective) {
        identity->options = "SQM-K1, SQM-K7";
    }
    return true;
}

std::vector<std::string> usbSensorTypes()
{
    const CSensorPropDb& db = propertyTable();
    std::vector<std::string> types;
    for (const CSensorPropColumn& column : CSensorPropDb::table()) {
        if (column.key != kName)
            continue;
        // A row number means the same sensor in every column, so it can be used to look up NEWGEN.
        for (int row = 0; row < column.values.size(); ++row)
            if (isUsbTmc(db, row))
                types.push_back(column.values[row].toString().toStdString());
    }
    return types;
}

} // namespace scpisim
