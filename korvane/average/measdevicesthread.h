#ifndef KVN_AVERAGE_MEASDEVICESTHREAD_H
#define KVN_AVERAGE_MEASDEVICESTHREAD_H

#include "measworker/measthread.h"

#include <QVector>

// A worker over the devices of a multi-channel window, one per channel. It
// writes its own run() on the framework's building blocks (openSensor(),
// closeSensor(), the stop request, the error text); the single-device hooks
// of the skeleton are never called, but for discardResults() before each
// start. The devices belong to the window.
class CMeasDevicesThread : public CMeasThread
{
    Q_OBJECT
public:
    int channelCount() const { return m_devices.size(); }
    CDeviceVisa* channelDevice(int channel) const { return m_devices.value(channel); }

protected:
    CMeasDevicesThread(QObject* parent, const QVector<CDeviceVisa*>& devices);

    const QVector<CDeviceVisa*>& devices() const { return m_devices; }
    QVector<CDeviceVisa*> ioDevices() const override { return m_devices; }

    QString startTraceText() const final;
    QString configureTraceText() const final;
    QString timeoutText() const final;
    void discardResults() override;
    bool configureSensor() final;
    Outcome measureOnce(CPrecisionTimer& timer) final;

private:
    const QVector<CDeviceVisa*> m_devices;
};

#endif
