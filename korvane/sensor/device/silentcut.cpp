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
    return nowMs >= std::max(sinceMs, lastAnswerMs) + qint64(limitMs);
}

void cutIfSilent(CDeviceVisa* device, qint64 now)
{
    if (!device || device->isIoAborted())
        return;
    qint64 since = 0;
    int limit = 0;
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

void recheckUntilRunEnds(QObject* context, std::function<bool()> recheck)
{
    QTimer::singleShot(kRecheckMs, context, [context, recheck = std::move(recheck)]() mutable {
        if (recheck())
            recheckUntilRunEnds(context, std::move(recheck));
    });
}

} // namespace silentcut
