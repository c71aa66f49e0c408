/*
 * Builds the display name by splitting the resource string at "::", checking the interface and
 * vendor sections, and looking up the hexadecimal product id in the property table.
 */
#include "sensor/device/usbsensorname.h"

#include "sensor/records/csensorpropdb.h"

#include <QStringList>

QString usbSensorName(const QString& resource)
{
    // The user knows a sensor by its type and serial number.
    const QStringList sections = resource.split(QLatin1String("::"));
    if (sections.size() < 5 || !sections.value(0).startsWith(QLatin1String("USB"), Qt::CaseInsensitive)
        || sections.value(1).compare(QLatin1String("0x1F2E"), Qt::CaseInsensitive) != 0 || sections.value(3).isEmpty())
        return QString();
    bool ok = false;
    const uint product = sections.value(2).toUInt(&ok, 16);
    // The look-up takes 16 bits, so a larger id is refused first; 0x1000C would otherwise be cut
    // to 0x000C and name a wrong type.
    const QString type =
        ok && product <= 0xFFFF ? CSensorPropDb().sensorTypeFor(QString(), uint16_t(product)) : QString();
    return type.isEmpty() ? QString() : type + QLatin1String(", ") + sections.value(3);
}
