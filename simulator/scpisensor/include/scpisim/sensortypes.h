#ifndef SCPISIM_SENSORTYPES_H
#define SCPISIM_SENSORTYPES_H

// The sensor types kvn-sensor-sim serves come from the sensor property table
// that the program reads ("sensordb.bin" beside the programs), so that a
// simulated sensor is reached the way a real one of that type is, and
// reports the limits that the program expects of that type.

#include "scpisim/simulatedsensor.h"

#include <string>
#include <vector>

namespace scpisim {

// Model, USB product id, limits and measurement time of a USB-TMC sensor
// type of the table. False, with the reason, for a type that the table does
// not list as one.
bool identityForSensorType(const std::string& type, SimSensorIdentity* identity, std::string* error);

// The USB-TMC sensor types of the table, in its order.
std::vector<std::string> usbSensorTypes();

} // namespace scpisim

#endif
