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
    held = HeldSensorLimits::ofType(device);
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

void SensorWindow::sensorOpened(const OpenedSensors& opened)
{
    if (!held.holdsAnything() || opened.isEmpty())
        return;
    // What the sensor reported on the worker; the device is the worker's.
    held = held.reported(opened.first().limits);
    noteOpenedSensorLimits(selectedType, selectedSerial, selectedHost, held.range);
    // The general strip names the frequency this sensor receives.
    emit sensorFrequencyRange(held.range.minFreq, held.range.maxFreq);
    if (sendsOtherwiseWithHeldLimits())
        gui_settings_changed();
}

bool SensorWindow::sendsOtherwiseWithHeldLimits() const
{
    return sentFrequency && heldFrequency() != *sentFrequency;
}

double SensorWindow::sensorFrequency()
{
    sentFrequency = heldFrequency();
    return *sentFrequency;
}

double SensorWindow::heldFrequency() const
{
    return clampToLimits(dFreq, held.range.minFreq, held.range.maxFreq);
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
    selectedHost = sHost;
    zeroing.sensorSelected(sensorKey(sType, sSerial, sHost));
    if (measuresSensorType()) {
        held = HeldSensorLimits::ofType(device);
        sensorSelected();
    } else {
        held = HeldSensorLimits::none();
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
