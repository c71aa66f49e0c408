/*
 * Judges from a device's own call times whether it has gone silent, aborts its I/O if so, and
 * describes a wait that is still running. Silence is counted from the later of the call's start
 * and the last answer, in milliseconds of the steady clock that nowMs() reads. The CDeviceVisa and
 * VisaDevice overloads apply the same time rule to the two device classes. unansweredCall() fills
 * a Wait, and overdueCall() builds on it with the overdue limit and the sensor's name.
 */
#include "sensor/device/silentcut.h"

#include "sensor/device/cdevicevisa.h"
#include "sensor/visa/visadevice.h"

#include <QTimer>

#include <algorithm>
#include <chrono>

namespace silentcut {

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
               .count()
           + 1;
}

bool isSilent(qint64 sinceMs, int limitMs, qint64 lastAnswerMs, qint64 nowMs)
{
    // A call begun at 1000 with an answer at 1500 and a limit of 5000 is silent from 6500 on, not
    // from 6000.
    return nowMs >= std::max(sinceMs, lastAnswerMs) + qint64(limitMs);
}

void cutIfSilent(CDeviceVisa* device, qint64 now)
{
    if (!device || device->isIoAborted())
        return;
    qint64 since = 0;
    int limit = 0;
    // callInProgress() fills since and limit, so it has to stay the left operand: isSilent() reads
    // both. A device waiting for the sensor's work is cut below without any time limit.
    const bool silent = device->callInProgress(&since, &limit) && isSilent(since, limit, device->lastAnswerMs(), now);
    if (silent || device->isAwaitingWork())
        device->abortIo();
}

void cutIfSilent(VisaDevice* device, qint64 now)
{
    if (!device || device->isAborted())
        return;
    // An instrument says its own time-out as a sensor's session does; a
    // longer wait of one query counts while it lasts.
    const qint64 since = device->callSinceMs();
    if (since != 0 && isSilent(since, device->timeoutMs(), device->lastAnswerMs(), now))
        device->abortIo();
}

bool cutIfTimedOut(CDeviceVisa* device)
{
    if (!device)
        return false;
    if (!device->isIoAborted() && device->hasTimedOut())
        device->abortIo();
    return device->isIoAborted();
}

bool cutIfTimedOut(VisaDevice* device)
{
    if (!device)
        return false;
    if (!device->isAborted() && device->hasTimedOut())
        device->abortIo();
    return device->isAborted();
}

namespace {

// Answers true so that callers can return it directly. Both times are held at 0 or above, as an
// answer may arrive after now was read. A call begun at 1000 with limit 5000 and no answer has, at
// 3000, 2000 ms unanswered and 3000 ms remaining.
bool unanswered(qint64 since, int limit, qint64 lastAnswer, qint64 now, Wait* wait)
{
    const qint64 from = std::max(since, lastAnswer);
    wait->unansweredMs = std::max<qint64>(now - from, 0);
    wait->remainingMs = std::max<qint64>(from + limit - now, 0);
    wait->limitMs = limit;
    return true;
}

} // namespace

bool unansweredCall(const CDeviceVisa* device, qint64 now, Wait* wait)
{
    qint64 since = 0;
    int limit = 0;
    if (!device || device->isIoAborted() || !device->callInProgress(&since, &limit))
        return false;
    return unanswered(since, limit, device->lastAnswerMs(), now, wait);
}

bool unansweredCall(const VisaDevice* device, qint64 now, Wait* wait)
{
    if (!device || device->isAborted())
        return false;
    const qint64 since = device->callSinceMs();
    return since != 0 && unanswered(since, device->timeoutMs(), device->lastAnswerMs(), now, wait);
}

qint64 overdueAfterMs(qint64 slowestAnswerMs, int limitMs)
{
    // Nothing answered yet: a sensor that takes long from its first answer
    // on is not said sooner than the status bar says any wait.
    if (slowestAnswerMs <= 0)
        return kSayAfterMs;
    // Clearly longer: half as long again, and a second more, which a busy
    // machine can add to an answer; a fast sensor's short time-out is said
    // before it ends the wait.
    const qint64 floor = limitMs > 0 ? std::min<qint64>(kSayAfterMs, limitMs / 2) : kSayAfterMs;
    // With a limit of 10000, a slowest answer of 400 gives max(1400, 2000) = 2000 and one of 6000
    // gives 9000. With a limit of 3000 the floor drops to 1500.
    return std::max(slowestAnswerMs + std::max<qint64>(slowestAnswerMs / 2, 1000), floor);
}

bool overdueCall(const CDeviceVisa* device, qint64 now, Wait* wait)
{
    // The wait may already be filled when this answers false, so callers should read it only after
    // true.
    if (!unansweredCall(device, now, wait) || !isOverdue(wait->unansweredMs, device->slowestAnswerMs(), wait->limitMs))
        return false;
    wait->sensor = sensorName(device);
    return true;
}

bool overdueCall(const VisaDevice* device, qint64 now, Wait* wait)
{
    if (!unansweredCall(device, now, wait) || !isOverdue(wait->unansweredMs, device->slowestAnswerMs(), wait->limitMs))
        return false;
    wait->sensor = device->getModel().isEmpty() ? device->getResourceName()
                                                : device->getModel() + QLatin1Char(' ') + device->getSerialNumber();
    return true;
}

QString sensorName(const QString& type, const QString& serial, const QString& host)
{
    return host.isEmpty() ? type + QLatin1Char(' ') + serial : host;
}

QString sensorName(const CDeviceVisa* device)
{
    return sensorName(device->getSensorName(), device->getSerialNumber(), device->getHost());
}

void recheckUntilRunEnds(QObject* context, std::function<bool()> recheck)
{
    // The next shot is armed only after recheck has returned, so slow checks do not pile up. The
    // lambda is mutable because it moves recheck on into that shot.
    QTimer::singleShot(kRecheckMs, context, [context, recheck = std::move(recheck)]() mutable {
        if (recheck())
            recheckUntilRunEnds(context, std::move(recheck));
    });
}

} // namespace silentcut
