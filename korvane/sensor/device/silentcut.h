#ifndef KVN_SENSOR_DEVICE_SILENTCUT_H
#define KVN_SENSOR_DEVICE_SILENTCUT_H

#include <QString>
#include <QtGlobal>

#include <functional>

class CDeviceVisa;
class QObject;
class VisaDevice;

// What a stopped run does with its devices, for every worker that drives
// sensors (the measuring windows, the script engine). A device that
// answers, however late, finishes what it does and closes with its own
// commands. A device is cut (its I/O aborted) when its call in progress has
// had no answer within the sensor's own time-out, counted from the call's
// start or its last answer, whichever is later, and when it waits for the
// sensor's work (a zeroing), which the sensor finishes alone. A stop thus
// ends within about one time-out, however many sensors are silent.
namespace silentcut {

// How often a pending stop looks at its devices again.
constexpr int kRecheckMs = 100;

// Steady-clock milliseconds on the devices' clock; never 0, which callers
// keep for "no stop pending".
qint64 nowMs();

// The judgement alone: a call that began at sinceMs, whose sensor last
// answered at lastAnswerMs, has gone unanswered for its limit at nowMs.
bool isSilent(qint64 sinceMs, int limitMs, qint64 lastAnswerMs, qint64 nowMs);

// Any thread: cuts the device when the rule above says so.
void cutIfSilent(CDeviceVisa* device, qint64 nowMs);
void cutIfSilent(VisaDevice* device, qint64 nowMs);

// The worker of a stopped run, before it speaks to a device again: a
// device whose last call already went unanswered for its time-out is cut,
// so that its closing does not wait for it once more. True when the device
// is cut.
bool cutIfTimedOut(CDeviceVisa* device);
bool cutIfTimedOut(VisaDevice* device);

// What a run that ends waits for, said while it lasts: a sensor whose call
// in progress has gone unanswered, and the longest it may still take before
// its own time-out ends the wait.
struct Wait {
    // "type serial", or the host of a LAN sensor.
    QString sensor;
    // Its channel, from 1; 0 where the run has one sensor.
    int channel = 0;
    qint64 unansweredMs = 0;
    qint64 remainingMs = 0;
    // The call's time-out.
    int limitMs = 0;
};

// A call of a sensor that has not answered anything yet is said once it
// has gone unanswered this long: sooner, a healthy sensor's answer on its
// way would be named.
constexpr int kSayAfterMs = 2000;

// The one judgement of every wait that is shown or said (a row that waits,
// the status bar, the Message Log): a call is overdue once it has gone
// unanswered for clearly longer than its sensor has taken to answer before
// (slowestAnswerMs), and at least kSayAfterMs, or half its time-out limitMs
// where that is shorter, so that a short time-out is said before it ends
// the wait; before its sensor has answered anything, at kSayAfterMs. A sensor that answers as late as it
// always did is never overdue, however late that is within its time-out.
qint64 overdueAfterMs(qint64 slowestAnswerMs, int limitMs);
inline bool isOverdue(qint64 unansweredMs, qint64 slowestAnswerMs, int limitMs)
{
    return unansweredMs >= overdueAfterMs(slowestAnswerMs, limitMs);
}

// Any thread: the device's call in progress as a wait (its sensor and
// channel left to the caller); false when none runs.
bool unansweredCall(const CDeviceVisa* device, qint64 nowMs, Wait* wait);
bool unansweredCall(const VisaDevice* device, qint64 nowMs, Wait* wait);
// The same, for a call that is overdue (isOverdue()), with the sensor named.
bool overdueCall(const CDeviceVisa* device, qint64 nowMs, Wait* wait);
bool overdueCall(const VisaDevice* device, qint64 nowMs, Wait* wait);
// How a wait names its sensor: a LAN sensor by its host, else "type serial".
QString sensorName(const QString& type, const QString& serial, const QString& host);
QString sensorName(const CDeviceVisa* device);

// Calls recheck every kRecheckMs on the context's thread until it answers
// false (the run it cuts devices of has ended) or the context is gone.
void recheckUntilRunEnds(QObject* context, std::function<bool()> recheck);

} // namespace silentcut

#endif
