#ifndef KVN_WINDOWBASE_SENSORSELECTION_H
#define KVN_WINDOWBASE_SENSORSELECTION_H

#include <QString>

class CDeviceVisa;

// What every measurement window's setSensor does first: refuses a change
// while the window measures, an empty type or serial number and a type the
// sensor property table does not list (each with its error line, the texts
// translated in the window's context), and otherwise selects the sensor on
// the window's device. A refusal leaves the device as it was.
bool selectWindowSensor(CDeviceVisa* device, bool measuring, const QString& type, const QString& serial,
                        const QString& host, const char* context);

#endif
