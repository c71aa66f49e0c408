#include "windowbase/sensorwindow.h"

#include "foundation/sensorlimit.h"
#include "foundation/tracer.h"
#include "measworker/measthread.h"
#include "sensor/device/devicecut.h"
#include "windowbase/sensorselection.h"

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
    , zeroing(this->profile())
{
    // The simulated sensor's, until one is selected.
    const SensorLimits range = device.limits();
    rangeMinFreq = range.minFreq;
    rangeMaxFreq = range.maxFreq;
}

SensorWindow::~SensorWindow()
{
    zeroing.lamp().blinkTimer().stop();
    // The worker uses the device, which goes with this layer.
    endWorker();
}

void SensorWindow::setWorker(CMeasThread* worker)
{
    MeasWindow::setWorker(worker);
    zeroing.follow(worker, this);
    connect(worker, &CMeasThread::sensor_opened, this, &SensorWindow::sensorOpened);
}

void SensorWindow::sensorOpened()
{
    if (rangeMinFreq > rangeMaxFreq)
        return;
    const SensorLimits range = device.limits();
    const double before = heldFrequency();
    rangeMinFreq = range.minFreq;
    rangeMaxFreq = range.maxFreq;
    // Sent again only where it holds the frequency otherwise.
    if (heldFrequency() != before)
        gui_settings_changed();
}

double SensorWindow::sensorFrequency()
{
    return frequencyForSensor(rangeMinFreq, rangeMaxFreq);
}

double SensorWindow::heldFrequency() const
{
    return clampToLimits(dFreq, rangeMinFreq, rangeMaxFreq);
}

void SensorWindow::useZeroControls(QLabel* lamp, QAbstractButton* button)
{
    zeroing.attach(lamp, button);
    connect(button, &QAbstractButton::clicked, this, &SensorWindow::requestZero);
}

bool SensorWindow::setSensor(QString sType, QString sSerial, QString sHost)
{
    // The new limits are all taken before anything is checked against them.
    const NoteHold hold(this);
    const bool running = isRunning();
    // The "using" line comes between the running check and the others.
    if (!running && profile().traceSensorUse)
        Tracer::traceDebug(getName() + QLatin1String(" using ") + silentcut::sensorName(sType, sSerial, sHost));
    if (!selectWindowSensor(&device, running, sType, sSerial, sHost, profile().sensorContext))
        return false;
    selectedType = sType;
    selectedSerial = sSerial;
    zeroing.sensorSelected(sensorKey(sType, sSerial, sHost));
    if (measuresSensorType()) {
        const SensorLimits range = device.limits();
        rangeMinFreq = range.minFreq;
        rangeMaxFreq = range.maxFreq;
        sensorSelected();
    } else {
        rangeMinFreq = 1;
        rangeMaxFreq = 0;
        sensorNotMeasured();
    }
    // What the form shows of the sensor waits for the form; of many picks
    // before it is made, only the last counts.
    whenFormBuilt(QStringLiteral("sensor"), [this] { sensorChanged(); });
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
    zeroing.runStarted();
}

void SensorWindow::stopRequested()
{
    zeroing.stopRequested();
}

void SensorWindow::requestZero()
{
    // Only a run zeroes.
    if (isRunning())
        worker()->requestZero();
}

void SensorWindow::zeroBegun()
{
    zeroing.begun();
}

void SensorWindow::zeroDone()
{
    zeroing.done();
}

void SensorWindow::zeroFailed()
{
    zeroing.failed();
}

QString SensorWindow::startRefusal()
{
    if (canStart())
        return QString();
    return tr("The %1 window cannot measure with the sensor %2.").arg(getName(), device.getSensorName());
}
