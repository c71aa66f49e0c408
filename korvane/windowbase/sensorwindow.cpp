#include "windowbase/sensorwindow.h"

#include "foundation/tracer.h"
#include "measworker/measthread.h"
#include "windowbase/sensorselection.h"
#include "windowbase/zerocontrols.h"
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
    if (zeroing)
        zeroing->lamp()->blinkTimer().stop();
    // The worker uses the device, which goes with this layer.
    endWorker();
}

QTimer& SensorWindow::zeroBlinkTimer()
{
    return zeroing->lamp()->blinkTimer();
}

void SensorWindow::useZeroControls(QLabel* lamp, QAbstractButton* button)
{
    zeroing = std::make_unique<ZeroControls>(lamp, button, profile(), this);
    zeroing->follow(worker(), this);
    connect(button, &QAbstractButton::clicked, this, &SensorWindow::requestZero);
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
    sensorSelected();
    // What the form shows of the sensor waits for the form; of many picks
    // before it is made, only the last counts.
    whenFormBuilt(QStringLiteral("sensor"), [this, key = sensorKey(sType, sSerial, sHost)] {
        if (zeroing)
            zeroing->sensorSelected(key);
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
    if (zeroing)
        zeroing->runStarted();
}

void SensorWindow::stopRequested()
{
    if (zeroing)
        zeroing->stopRequested();
}

void SensorWindow::requestZero()
{
    // Only a run zeroes.
    if (isRunning())
        worker()->requestZero();
}

// The lamp comes with the form, and some windows have none.
void SensorWindow::zeroBegun()
{
    if (zeroing)
        zeroing->begun();
}

void SensorWindow::zeroDone()
{
    if (zeroing)
        zeroing->done();
}

void SensorWindow::zeroFailed()
{
    if (zeroing)
        zeroing->failed();
}

QString SensorWindow::startRefusal()
{
    if (canStart())
        return QString();
    return tr("The %1 window cannot measure with the sensor %2.").arg(getName(), device.getSensorName());
}
