#ifndef SCPISIM_USBTMCSTANDIN_H
#define SCPISIM_USBTMCSTANDIN_H

// Simulated sensors as the kernel's usbtmc driver shows USB-TMC sensors, so
// the way to real ones can be tested without one: a made-up sysfs tree (the
// USB device with vendor id, product id and serial number, its interface
// bound to usbtmc with a usbtmcN class device) and, in the device folder, a
// usbtmcN node that is a Unix socket standing in for the driver. The server
// serves the sensor there with framed messages, which carry the END of
// each message as the driver does; an absent sensor takes its node away.

#include "scpisim/simserver.h"

#include <memory>
#include <string>

namespace scpisim {

bool addUsbTmcSensor(ScpiSimServer& server, std::shared_ptr<SimulatedScpiSensor> sensor,
                     const std::string& sysfsRoot, const std::string& deviceFolder, int node,
                     int interfaceNumber = 0, std::string* error = nullptr);

} // namespace scpisim

#endif
