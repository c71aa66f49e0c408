/*
 * Looks up a sensor type's row in the property table and turns it into frequency limits in hertz
 * and power limits in watts. Each pair is taken only when both ends can be read and are in order;
 * otherwise its defaults stay, independently of the other pair.
 */
#include "legacytyperanges.h"

#include "sensor/records/csensorpropdb.h"

#include <QFileInfo>
#include <QString>

#include <cmath>
#include <mutex>

namespace wmxsim {

namespace {

// This library's own copy of the table, read beside the program that runs
// it, as the program reads its own.
const CSensorPropDb& propertyTable()
{
    static std::once_flag once;
    static CSensorPropDb db;
    std::call_once(once, [] {
        // Resolves the link to the running program's own directory; the unresolved path would name
        // /proc/self.
        CSensorPropDb::setProgramDir(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath());
    });
    return db;
}

double dbmToWatt(double dBm)
{
    return std::pow(10.0, dBm / 10.0) / 1000.0;
}

} // namespace

LegacyTypeRanges rangesOfType(const std::string& type)
{
    LegacyTypeRanges ranges;
    const CSensorPropDb& db = propertyTable();
    const int row = db.findRow(QStringLiteral("NAME"), QString::fromStdString(type));
    if (row <= 0)
        return ranges;
    double lo = 0;
    double hi = 0;
    if (db.getDouble(QStringLiteral("FRQLO"), row, &lo) && db.getDouble(QStringLiteral("FRQHI"), row, &hi) && lo < hi) {
        ranges.minFrequencyHz = lo;
        ranges.maxFrequencyHz = hi;
    }
    if (db.getDouble(QStringLiteral("CAVLO"), row, &lo) && db.getDouble(QStringLiteral("CAVHI"), row, &hi) && lo < hi) {
        // The table states these in dBm: -70 becomes 1e-10 W.
        ranges.minPowerW = dbmToWatt(lo);
        ranges.maxPowerW = dbmToWatt(hi);
    }
    return ranges;
}

} // namespace wmxsim
