#ifndef KVN_SENSOR_DEVICE_DEVICECUT_H
#define KVN_SENSOR_DEVICE_DEVICECUT_H

#include "foundation/silentcut.h"

#include <QString>

class CDeviceVisa;
class VisaDevice;

// What a stopped run does with its devices, for every worker that drives
// sensors (the measuring windows, the script engine), by the rule of
// foundation/silentcut.h. A device that answers, however late, finishes
// what it does and closes with its own commands. A device is cut (its I/O
// aborted) when its call in progress has had no answer within the sensor's
// own time-out, counted from the call's start or its last answer, whichever
// is later, and when it waits for the sensor's work (a zeroing), which the
// sensor finishes alone. A stop thus ends within about one time-out,
// however many sensors are silent.
//
// The invariant of a stop, in every window, on either road, whenever it
// comes: a sensor is sent only the call in flight and its closing calls
// (CDeviceWmxZ::leftAtStop()); it is marked or named silent only for a
// call that ran past its own time-out (ranPastTimeOut()); and the end is
// said with a bound that holds (CMeasThread::endingBoundMs()), or with none.
namespace silentcut {

// Any thread: cuts the device when the rule above says so.
void cutIfSilent(CDeviceVisa* device, qint64 nowMs);
void cutIfSilent(VisaDevice* device, qint64 nowMs);

// The worker of a stopped run, before it speaks to a device again: a
// device whose last call already went unanswered for its time-out is cut,
// so that its closing does not wait for it once more. True when the device
// is cut.
bool cutIfTimedOut(CDeviceVisa* device);
bool cutIfTimedOut(VisaDevice* device);

// The device's last call went unanswered for its whole time-out (cut for
// that, or ended by it): a silence. A call a stop cut for another reason,
// or a set-up a stop left, is none.
bool ranPastTimeOut(const CDeviceVisa* device);

// How a wait names the device's sensor.
QString sensorName(const CDeviceVisa* device);
QString sensorName(const VisaDevice* device);

} // namespace silentcut

#endif
