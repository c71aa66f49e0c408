#include "sensor/device/devicecut.h"

#include "sensor/device/cdevicevisa.h"
#include "sensor/visa/visadevice.h"

namespace silentcut {

void cutIfSilent(CDeviceVisa* device, qint64 now)
{
    if (!device || device->isIoAborted())
        return;
    Call call;
    if (device->currentCall(&call) && isSilent(call, now))
        device->cutAsSilent();
    else if (device->isAwaitingWork())
        device->abortIo();
}

void cutIfSilent(VisaDevice* device, qint64 now)
{
    // An instrument says its own time-out as a sensor's session does; a
    // longer wait of one query counts while it lasts.
    Call call;
    if (device && device->currentCall(&call) && isSilent(call, now))
        device->abortIo();
}

bool cutIfTimedOut(CDeviceVisa* device)
{
    if (!device)
        return false;
    if (!device->isIoAborted() && device->hasTimedOut())
        device->cutAsSilent();
    return device->isIoAborted();
}

bool ranPastTimeOut(const CDeviceVisa* device)
{
    // A legacy call that an abort ended reads as timed out; only a cut for
    // silence was one.
    return device && (device->wasCutAsSilent() || (device->hasTimedOut() && !device->isIoAborted()));
}

bool cutIfTimedOut(VisaDevice* device)
{
    if (!device)
        return false;
    if (!device->isAborted() && device->hasTimedOut())
        device->abortIo();
    return device->isAborted();
}

QString sensorName(const CDeviceVisa* device)
{
    return sensorName(device->getSensorName(), device->getSerialNumber(), device->getHost());
}

QString sensorName(const VisaDevice* device)
{
    return device->getModel().isEmpty() ? device->getResourceName()
                                        : device->getModel() + QLatin1Char(' ') + device->getSerialNumber();
}

} // namespace silentcut
