/*
 * Gives the single-device steps of the measuring skeleton inert answers, so that a subclass can
 * work through a list of devices in its own run().
 */
#include "average/measdevicesthread.h"

// The base gets no device; the list stays fixed for the object's life.
CMeasDevicesThread::CMeasDevicesThread(QObject* parent, const QVector<CDeviceVisa*>& devices)
    : CMeasThread(parent, nullptr)
    , m_devices(devices)
{
}

// The skeleton's steps, unused: run() is the subclass's own.

QString CMeasDevicesThread::startTraceText() const
{
    return QString();
}

QString CMeasDevicesThread::configureTraceText() const
{
    return QString();
}

QString CMeasDevicesThread::timeoutText() const
{
    return QString();
}

void CMeasDevicesThread::discardResults() {}

bool CMeasDevicesThread::configureSensor()
{
    return false;
}

CMeasThread::Outcome CMeasDevicesThread::measureOnce(CPrecisionTimer&)
{
    return Outcome::Stop;
}
