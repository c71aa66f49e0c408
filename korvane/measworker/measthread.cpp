#include "measworker/measthread.h"

#include "foundation/cprecisiontimer.h"
#include "foundation/tracer.h"
#include "foundation/uiprompter.h"
#include "sensor/device/cdevicevisa.h"
#include "sensor/device/devicecut.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>

namespace {

// After an abort the worker needs a moment to leave by its error path.
constexpr int kAfterAbortWaitMs = 2000;

} // namespace

CMeasThread::CMeasThread(QObject* parent, CDeviceVisa* device)
    : QThread(parent)
    , m_device(device)
{
    // Handed from the worker to the window's thread.
    static const int openedType = qRegisterMetaType<OpenedSensors>("OpenedSensors");
    Q_UNUSED(openedType);
    // Emitted on the worker once run() has returned. Its devices serve
    // others again (a window reading a sensor's limits), unstopped; and
    // what the run did is handed over to whoever waited for the thread
    // (see runHasEnded).
    connect(this, &QThread::finished, this, [this] {
        for (CDeviceVisa* d : ioDevices())
            if (d)
                d->endStop();
        m_runEnded.store(true, std::memory_order_release);
    }, Qt::DirectConnection);
    // Nothing is waited for once the run has ended.
    connect(this, &QThread::finished, this, [this] {
        if (!isRunning())
            m_watch.reset();
        emit waits_changed();
    });
}

bool CMeasThread::runHasEnded() const
{
    return m_runEnded.load(std::memory_order_acquire);
}

CMeasThread::~CMeasThread()
{
    stopAndWait();
}

void CMeasThread::startMeasurement()
{
    if (isRunning())
        return;
    // Requests left from an earlier run must not end or zero this one.
    m_runEnded.store(false);
    m_stopRequest.store(false);
    m_zeroRequest.store(false);
    m_stopRequestedAt.store(0);
    m_ending.store(false);
    ++m_runNumber;
    // An abort of the last run must not end this one.
    for (CDeviceVisa* d : ioDevices())
        if (d)
            d->clearIoAbort();
    clearStaleRequests();
    // Results an earlier run left queued must not pass for this run's first
    // ones: the window polls from now on, before the sensor is even open.
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        discardResults();
    }
    watchDevices();
    start(QThread::InheritPriority);
}

void CMeasThread::watchDevices()
{
    // The devices are the window's and outlive the run; the list is taken
    // now, not through a virtual call while the object goes.
    const QVector<CDeviceVisa*> devices = ioDevices();
    m_watch = std::make_unique<silentcut::Watch>(
        [devices] {
            QVector<silentcut::Call> calls;
            for (int i = 0; i < devices.size(); ++i) {
                silentcut::Call c;
                if (!devices.at(i) || !devices.at(i)->currentCall(&c))
                    continue;
                c.device = devices.at(i);
                c.channel = devices.size() > 1 ? i + 1 : 0;
                calls << c;
            }
            return calls;
        },
        [this] { emit waits_changed(); });
}

void CMeasThread::setFastMode(bool on)
{
    m_fastPoll.store(on);
}

void CMeasThread::requestZero()
{
    m_zeroRequest.store(true);
}

void CMeasThread::requestMeasurementStop()
{
    // An atomic, so a stop never waits for a configuration that holds the mutex.
    m_stopRequest.store(true);
    const bool wasEnding = m_ending.exchange(true);
    qint64 none = 0;
    m_stopRequestedAt.compare_exchange_strong(none, silentcut::nowMs());
    // The devices are spoken to only while the worker runs: a window whose
    // run has ended may have let them go before it comes here.
    if (isRunning()) {
        for (CDeviceVisa* d : ioDevices())
            if (d)
                d->setStopPending();
    }
    wakeRun();
    // Told from the event loop: a stop may come from a window's destructor.
    if (!wasEnding && isRunning())
        QMetaObject::invokeMethod(this, [this] { emit waits_changed(); }, Qt::QueuedConnection);
    if (!isRunning() || QThread::currentThread() != thread())
        return;
    cutSilentDevicesOfRun(m_runNumber);
}

void CMeasThread::cutSilentDevices()
{
    if (m_stopRequestedAt.load() == 0)
        return;
    const qint64 now = silentcut::nowMs();
    for (CDeviceVisa* d : ioDevices())
        silentcut::cutIfSilent(d, now);
}

void CMeasThread::cutSilentDevicesOfRun(quint64 run)
{
    cutSilentDevices();
    silentcut::recheckUntilRunEnds(this, [this, run] {
        if (!isRunning() || m_runNumber != run)
            return false;
        cutSilentDevices();
        return true;
    });
}

QList<silentcut::Wait> CMeasThread::sensorWaits() const
{
    QList<silentcut::Wait> waits = m_watch ? m_watch->waits() : QList<silentcut::Wait>();
    for (silentcut::Wait& w : waits)
        w.sensor = silentcut::sensorName(static_cast<const CDeviceVisa*>(w.device));
    return waits;
}

qint64 CMeasThread::endingBoundMs(qint64 now) const
{
    if (m_starting.load())
        return -1;
    const qint64 closing = qint64(kClosingCalls) * CDeviceWmxZ::getSensorTimeout() + kEndingSlackMs;
    qint64 bound = closing;
    for (CDeviceVisa* d : ioDevices()) {
        silentcut::Call call;
        if (d && d->currentCall(&call))
            bound = std::max(bound, std::max<qint64>(call.sinceMs + call.limitMs - now, 0) + closing);
    }
    return bound;
}

void CMeasThread::abortIo()
{
    for (CDeviceVisa* d : ioDevices())
        if (d)
            d->abortIo();
}

QVector<CDeviceVisa*> CMeasThread::ioDevices() const
{
    return {m_device};
}

bool CMeasThread::isCutByStop(CDeviceVisa* device) const
{
    if (!device)
        return false;
    if (m_stopRequestedAt.load() == 0)
        return device->isIoAborted();
    // Cut now: the closing and whatever the run still asks it would wait
    // for it once more.
    const bool cut = silentcut::cutIfTimedOut(device);
    // A set-up the stop left failed at nothing; nor is it a time-out
    // (silentcut::ranPastTimeOut).
    return cut || device->wasSetupCutByStop();
}

bool CMeasThread::isIoAborted() const
{
    const QVector<CDeviceVisa*> devices = ioDevices();
    return std::any_of(devices.begin(), devices.end(), [this](CDeviceVisa* d) { return isCutByStop(d); });
}

void CMeasThread::takeMeasurementError(QString* text)
{
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (text)
        *text = m_errorText;
    m_errorText.clear();
}

void CMeasThread::stopAndWait()
{
    requestMeasurementStop();
    // A healthy sensor ends its run with its own closing commands; one that
    // does not answer within its time-out has its waits cut, after which
    // the worker leaves at once. The devices are asked only while the
    // worker runs: a window that has ended its run may have let its devices
    // go before it comes here.
    while (!wait(silentcut::kRecheckMs))
        cutSilentDevices();
    runHasEnded();
    // Before the window lets its devices go.
    m_watch.reset();
}

void CMeasThread::setErrorText(const QString& text)
{
    std::lock_guard<std::mutex> lock(m_threadMutex);
    m_errorText = text;
}

unsigned long CMeasThread::pauseMs() const
{
    return m_fastPoll.load() ? 1 : 100;
}

QString CMeasThread::sensorText(const CDeviceVisa* device)
{
    // The sensor by type and serial number; a LAN sensor also by its host,
    // which a user may know it by.
    QString text = device->getSensorName();
    if (!device->getSerialNumber().isEmpty())
        text += QLatin1String(", ") + device->getSerialNumber();
    if (!device->getHost().isEmpty())
        text += QLatin1String(" (") + device->getHost() + QLatin1Char(')');
    return text;
}

bool CMeasThread::connectSensor(CDeviceVisa* device, bool* inUse)
{
    // A worker left running past a stop may not have closed its sensor;
    // the session it left would refuse this connect.
    if (device->isConnected())
        device->device_disconnect();
    return device->device_connect(inUse);
}

bool CMeasThread::openSensor(CDeviceVisa* device)
{
    const Starting starting(this);
    bool inUse = false;
    if (!connectSensor(device, &inUse)) {
        // A sensor that another program holds has been reported by the
        // device; a connect cut short by a stop is no failure.
        if (!inUse && !isCutByStop(device)) {
            if (device->hasTimedOut()) {
                setErrorText(tr("Sensor %1 could not be opened: it does not answer.").arg(sensorText(device)));
            } else {
                // A sensor that is gone has said what the user can do; the
                // calls that met its absence are no help to the user.
                if (!device->isSensorAbsent())
                    device->traceErrorContext();
                setErrorText(tr("Sensor %1 could not be opened.").arg(sensorText(device)));
            }
            emit meas_error();
        }
        return false;
    }
    if (!checkConnectedSensor(device))
        return false;
    // Every run of one sensor says so, whatever its own loop.
    emit sensor_opened({OpenedSensor{0, device->limits()}});
    return true;
}

bool CMeasThread::checkConnectedSensor(CDeviceVisa* device)
{
    // Opening and checking take seconds; a stop meanwhile ends the run here.
    if (m_stopRequest.exchange(false)) {
        closeSensor(device);
        return false;
    }
    if (!device->device_firmwarecheck()) {
        if (!isCutByStop(device)) {
            device->traceErrorContext();
            emit meas_error();
        }
        device->device_disconnect();
        return false;
    }
    if (m_stopRequest.exchange(false)) {
        closeSensor(device);
        return false;
    }
    return true;
}

void CMeasThread::closeSensor(CDeviceVisa* device, bool report)
{
    if (!device->device_disconnect() && !isCutByStop(device)) {
        device->traceErrorContext();
        if (report)
            emit meas_error();
    }
}

bool CMeasThread::reportSilentSensor(CDeviceVisa* device)
{
    if (isCutByStop(device) || !device->hasTimedOut())
        return false;
    setErrorText(device->silentSensorText());
    emit meas_error();
    return true;
}

bool CMeasThread::zeroIfRequested(CDeviceVisa* device)
{
    if (!m_zeroRequest.load())
        return false;
    emit zero_begin();
    if (device->device_zero()) {
        emit zero_end();
    } else {
        // A stop that cut the zeroing short: the sensor is not zeroed, but
        // nothing failed.
        if (device->isIoAborted())
            Tracer::traceInfo(tr("Sensor zeroing cancelled."));
        emit zero_error();
    }
    m_zeroRequest.store(false);
    device->setStatusLed(kLedGreen, false);
    return true;
}

bool CMeasThread::configureIfChanged()
{
    std::unique_lock<std::mutex> lock(m_threadMutex);
    if (!m_settingsChanged.load())
        return true;
    Tracer::traceDebug(configureTraceText());
    discardResults();
    if (!configureSensor()) {
        // The flag stays raised, so the next run configures again.
        const bool aborted = isIoAborted();
        const bool silent = !aborted && m_device->hasTimedOut();
        if (!aborted && !silent)
            m_device->traceErrorContext();
        lock.unlock();
        if (silent)
            reportSilentSensor(m_device);
        else if (!aborted)
            emit meas_error();
        m_stopRequest.store(true);
        return false;
    }
    m_settingsChanged.store(false);
    lock.unlock();
    sensorConfigured();
    emit settings_applied();
    return true;
}

void CMeasThread::run()
{
    CPrecisionTimer timer;
    const QString startText = startTraceText();
    if (!startText.isEmpty())
        Tracer::traceDebug(startText);
    if (!openSensor(m_device))
        return;
    // From here a sensor that falls silent is said once, by the run
    // (reportSilentSensor), not by each call that waited for it.
    m_device->setQuietTimeouts(true);
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        discardResults();
    }
    m_device->setStatusLed(kLedGreen, false);
    runBegins();
    timer.restart();

    bool failed = false;
    for (;;) {
        if (!configureIfChanged()) {
            failed = true;
            break;
        }
        // A stop that came during the set-up asks for no reading.
        if (m_stopRequest.exchange(false))
            break;
        if (zeroIfRequested(m_device) && !measureAfterZero())
            continue;
        Outcome outcome = measureOnce(timer);
        // A reading cut short by a stop's abort ends the run like the stop.
        if ((outcome == Outcome::TimedOut || outcome == Outcome::Failed) && isIoAborted())
            outcome = Outcome::Stop;
        switch (outcome) {
        case Outcome::Continue:
            break;
        case Outcome::TimedOut:
            m_stopRequest.store(true);
            if (!reportSilentSensor(m_device)) {
                setErrorText(timeoutText());
                emit meas_error();
            }
            failed = true;
            break;
        case Outcome::Failed: {
            if (!reportSilentSensor(m_device)) {
                std::unique_lock<std::mutex> lock(m_threadMutex);
                m_device->traceErrorContext();
                lock.unlock();
                emit meas_error();
            }
            m_stopRequest.store(true);
            failed = true;
            break;
        }
        case Outcome::Stop:
            m_stopRequest.store(true);
            break;
        case Outcome::Reported:
            m_stopRequest.store(true);
            failed = true;
            break;
        }
        if (m_stopRequest.exchange(false))
            break;
        QThread::msleep(pauseMs());
    }
    beginEnding();
    runEnds();
    closeSensor(m_device, !failed);
    m_device->setQuietTimeouts(false);
}

bool waitForThreadEnd(QThread* thread, int limitMs, QWidget* boxParent, const QString& warningText)
{
    if (!thread || !thread->isRunning())
        return true;
    auto* meas = qobject_cast<CMeasThread*>(thread);
    if (meas)
        meas->requestMeasurementStop();
    // A monotonic clock: a wall-clock time of day would wrap at midnight.
    QElapsedTimer clock;
    clock.start();
    while (thread->isRunning() && clock.elapsed() < qint64(limitMs)) {
        if (meas)
            meas->cutSilentDevices();
        thread->wait(5);
    }
    // With no time at all, a thread that ran did not end within it, even
    // if the stop request has just ended it.
    if (!thread->isRunning() && limitMs > 0) {
        if (meas)
            meas->runHasEnded();
        return true;
    }
    // Not ended in time. Never killed: the stop and the abort end it, or it
    // is left to end on its own (at exit, to the end of the process). The
    // box says that the run did not end in time.
    if (meas) {
        meas->abortIo();
        thread->wait(kAfterAbortWaitMs);
    }
    UiPrompter::current().message(boxParent, QMessageBox::Warning,
                                  QCoreApplication::translate("CMeasThread", "Error"), warningText, QMessageBox::Ok,
                                  QMessageBox::Ok);
    return false;
}
