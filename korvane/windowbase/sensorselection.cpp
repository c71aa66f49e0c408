/*
 * Takes a sensor change through its checks in a fixed order: running measurement, empty texts,
 * type, and only then serial number and host.
 */
#include "windowbase/sensorselection.h"

#include "foundation/tracer.h"
#include "sensor/device/cdevicevisa.h"
#include "sensor/records/csensorpropdb.h"

#include <QCoreApplication>

bool selectWindowSensor(CDeviceVisa* device, bool measuring, const QString& type, const QString& serial,
                        const QString& host, const char* context)
{
    const auto text = [context](const char* source) { return QCoreApplication::translate(context, source); };
    if (measuring)
        return Tracer::traceError(text("Sensor change not allowed because measurement is running."));
    if (serial.isEmpty() || type.isEmpty())
        return Tracer::traceError(text("Sensor change not possible. Invalid sensor settings."));
    // Checked before the device is touched, so a refusal keeps the previous sensor.
    if (CSensorPropDb().findRow(QStringLiteral("NAME"), type) < 0 || !device->SetSensorType(type))
        return Tracer::traceError(text("Sensor change not possible. Invalid sensor type."));
    // Reached only once the device has taken the type; an unlisted type stops at the || above and
    // never gets to SetSensorType.
    device->SetSerialNumber(serial);
    device->SetSensorHost(host);
    return true;
}
