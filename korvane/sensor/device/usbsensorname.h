#ifndef KVN_SENSOR_DEVICE_USBSENSORNAME_H
#define KVN_SENSOR_DEVICE_USBSENSORNAME_H

#include <QString>

// "type, serial" of one of our USB sensors by its resource string
// ("USB0::0x1F2E::<product id>::<serial>::INSTR"): the type the property
// table gives the product id. Empty for any other resource, or a product id
// the table does not hold.
QString usbSensorName(const QString& resource);

#endif
