/*
 * Runs the sensor self test on a thread of its own: connect, test, disconnect, then one closing
 * signal. Texts for the window are put into errorText under the mutex before that signal goes out,
 * and takeErrorText empties it as it hands the text over.
 */
#include "mainwindow/cmeasselftest.h"

#include "foundation/tracer.h"
#include "sensor/device/cdevicevisa.h"

CMeasSelfTest::CMeasSelfTest(QObject* parent, CDeviceVisa* dev)
    : QThread(parent)
    , device(dev)
{
}

CMeasSelfTest::~CMeasSelfTest()
{
    // run works on members of this object, so destruction blocks until it has returned.
    wait();
}

void CMeasSelfTest::takeErrorText(QString& text)
{
    QMutexLocker lock(&errorMutex);
    text = errorText;
    errorText.clear();
}

void CMeasSelfTest::setErrorText(const QString& text)
{
    QMutexLocker lock(&errorMutex);
    errorText = text;
}

void CMeasSelfTest::run()
{
    setErrorText(QString());
    silent.store(false);
    if (!device) {
        setErrorText(tr("No sensor device."));
        emit meas_error();
        return;
    }
    bool inUse = false;
    if (!device->device_connect(&inUse)) {
        if (inUse) {
            // The device has logged its warning; the window still has to end its busy state.
            setErrorText(tr("The sensor is in use by another application."));
        } else if (device->hasTimedOut() && !device->isIoAborted()) {
            // Set before meas_error, so that wasSilent already holds when the slot runs. A timeout
            // with aborted I/O takes the branch below instead.
            silent.store(true);
            setErrorText(device->silentSensorText());
        } else {
            QMutexLocker lock(&errorMutex);
            device->traceErrorContext();
        }
        emit meas_error();
        return;
    }

    QString report;
    const bool tested = device->device_selftest(&report);
    if (!tested) {
        QMutexLocker lock(&errorMutex);
        device->traceErrorContext();
    }
    // Tried after a failed test too. A failure here does not discard a finished report: meas_ok
    // still goes out, with the text set beside it.
    if (!device->device_disconnect()) {
        {
            QMutexLocker lock(&errorMutex);
            device->traceErrorContext();
        }
        if (tested)
            setErrorText(tr("The sensor could not be disconnected after the self test."));
    }
    if (tested)
        emit meas_ok(report);
    else
        emit meas_error();
}
