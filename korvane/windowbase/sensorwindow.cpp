#include "windowbase/sensorwindow.h"

#include "foundation/tracer.h"
#include "measworker/measthread.h"
#include "windowbase/sensorselection.h"
#include "windowbase/zeroled.h"

#include <QAbstractButton>
#include <QLabel>

void CMeasTimeoutSetting::set(CDeviceVisa& device, bool running, int ms)
{
    m_seconds = ms / 1000.0;
    if (!running)
        device.SetDefaultMeasTimeout(m_seconds);
}

void CMeasTimeoutSetting::apply(CDeviceVisa& device) const
{
    if (m_seconds > 0)
        device.SetDefaultMeasTimeout(m_seconds);
}

QString sensorKey(const QString& type, const QString& serial, const QString& host)
{
    return type + QLatin1Char('\n') + serial + QLatin1Char('\n') + host;
}

SensorWindow::SensorWindow(QWidget* parent, Qt::WindowFlags flags, const MeasWindowProfile& profile)
    : MeasWindow(parent, flags, profile)
{
}

SensorWindow::~SensorWindow()
{
    if (zeroLed)
        zeroLed->blinkTimer().stop();
    // The worker uses the device, which goes with this layer.
    endWorker();
}

QTimer& SensorWindow::zeroBlinkTimer()
{
    ensureForm();
    return zeroLed->blinkTimer();
}

void SensorWindow::useZeroControls(QLabel* lamp, QAbstractButton* button)
{
    lamp->setEnabled(false);
    button->setEnabled(false);
    zeroLabel = lamp;
    zeroButton = button;
    zeroLed = new ZeroLed(lamp, this);
    connect(button, &QAbstractButton::clicked, this, &SensorWindow::requestZero);
}

void SensorWindow::setWorker(CMeasThread* worker)
{
    MeasWindow::setWorker(worker);
    if (!zeroLed)
        return;
    connect(worker, &CMeasThread::zero_begin, this, &SensorWindow::zeroBegun);
    connect(worker, &CMeasThread::zero_end, this, &SensorWindow::zeroDone);
    connect(worker, &CMeasThread::zero_error, this, &SensorWindow::zeroFailed);
    // Any failure of the run also ends a zeroing: after meas_error itself.
    connect(worker, &CMeasThread::meas_error, this, [this] {
        if (profile().zeroGreenOnError)
            zeroDone();
        else
            zeroLed->endZeroing();
    });
    if (profile().zeroButtonOffAtEnd)
        connect(worker, &QThread::finished, this, [this] { zeroButton->setEnabled(false); });
}

bool SensorWindow::setSensor(QString sType, QString sSerial, QString sHost)
{
    const bool running = isRunning();
    // The "using" line comes between the running check and the others.
    if (!running && profile().traceSensorUse)
        Tracer::traceDebug(getName() + QLatin1String(" using ")
                           + (sHost.isEmpty() ? sType + QLatin1Char(' ') + sSerial : sHost));
    if (!selectWindowSensor(&device, running, sType, sSerial, sHost, profile().sensorContext))
        return false;
    selectedType = sType;
    selectedSerial = sSerial;
    // What the form shows of the sensor waits for the form.
    whenFormBuilt([this, key = sensorKey(sType, sSerial, sHost)] {
        if (zeroLed) {
            if (profile().zeroLampPerSensor) {
                zeroLed->selectSensor(key);
            } else {
                // Blue and dimmed until the new sensor is zeroed.
                zeroLed->show(ZeroLed::kBlue);
                zeroLabel->setEnabled(false);
            }
        }
        sensorChanged();
    });
    return true;
}

void SensorWindow::setMTimo(int iMs)
{
    measTimeout.set(device, isRunning(), iMs);
}

void SensorWindow::startWorker()
{
    measTimeout.apply(device);
    MeasWindow::startWorker();
    if (zeroButton)
        zeroButton->setEnabled(true);
}

void SensorWindow::stopRequested()
{
    if (zeroButton)
        zeroButton->setEnabled(false);
}

void SensorWindow::requestZero()
{
    if (isRunning())
        worker()->requestZero();
}

void SensorWindow::zeroBegun()
{
    zeroLed->show(ZeroLed::kBlue);
    if (profile().zeroBeginLightsLamp)
        zeroLabel->setEnabled(true);
}

void SensorWindow::zeroDone()
{
    zeroLed->show(ZeroLed::kGreen);
}

void SensorWindow::zeroFailed()
{
    zeroLed->showError();
}

KVN_SENSOR_ZERO_SLOTS(SingleSensorWindow)
