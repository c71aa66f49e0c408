/*
 * Runs a worker loop in which each pass serves at most one of an auto-adjust and a new
 * configuration, then a zero, then takes a trace unless something holds it back. The window stores
 * settings under the thread mutex and raises atomic flags; the worker consumes them between
 * acquisitions. A good trace is copied into m_result and counted in m_pending, and the loop
 * measures nothing new until the window has taken it. Signals emitted here go out with the mutex
 * released, so a slot may call back into the locking methods.
 */
#include "trace/ctracemeasbase.h"

#include "foundation/cprecisiontimer.h"
#include "foundation/tracer.h"
#include "sensor/device/cdevicevisa.h"

#include <QThread>

#include <algorithm>
#include <cmath>

namespace {

// Ends every pass that is followed by another, so a loop waiting for the window to take its result
// does not spin.
constexpr unsigned long kPassPauseMs = 25;
constexpr unsigned long kPauseStepMs = 10;

// What the threads hand on for a CW or noise signal.
constexpr double kFixedLowerLevel = -80;
// These values go to the window without the offset correction that measured levels get.
constexpr double kFixedUpperLevel = 20;
constexpr double kFixedTriggerLevel = -10;
constexpr double kFixedTraceTime = 0.001;

// An absolute comparison: a move from 1 to 1.0005 does not count, one from 1 to 1.002 does.
bool movedBeyondThousandth(double before, double after)
{
    return std::fabs(after - before) > 0.001;
}

} // namespace

CTraceMeasBase::CTraceMeasBase(QObject* parent, CDeviceVisa* device)
    : CMeasThread(parent, device)
{
}

CTraceMeasBase::~CTraceMeasBase()
{
    // The atomics and m_result are destroyed right after this body, so the thread using them has
    // to be finished by then.
    stopAndWait();
}

CTraceSettings CTraceMeasBase::settingsCopy()
{
    std::lock_guard<std::mutex> lock(threadMutex());
    return m_settings;
}

int CTraceMeasBase::pendingResults()
{
    std::lock_guard<std::mutex> lock(threadMutex());
    return m_pending;
}

void CTraceMeasBase::storeSettingsLocked(const CTraceSettings& settings, int pauseMs)
{
    m_settings = settings;
    m_pauseMs = pauseMs;
    // The worker reads the flag under the same mutex, so it finds the settings and the pause that
    // belong together. The flag is also handed to a running acquisition.
    m_settingsChanged.store(true);
}

bool CTraceMeasBase::takeResultLocked(CTraceResult* result, double* measTime)
{
    // A count above zero implies that m_result exists, because keepResultLocked() fills it before
    // counting.
    if (m_pending <= 0)
        return false;
    if (result)
        *result = *m_result;
    if (measTime)
        *measTime = m_result->timestamp;
    // Taking the result is what lets the loop measure again; the buffer itself stays allocated for
    // the next trace.
    --m_pending;
    return true;
}

void CTraceMeasBase::keepResultLocked(const CTraceResult& trace, const CSQMStatus&)
{
    if (!m_result)
        m_result = std::make_unique<CTraceResult>(trace);
    else
        *m_result = trace;
    // Only run() gets here, and only after seeing nothing pending, so the count goes from 0 to 1.
    ++m_pending;
}

// m_settingsChanged is left alone on purpose: settings stored before a start still have to reach
// the sensor.
void CTraceMeasBase::clearStaleRequests()
{
    m_triggerRequest.store(false);
    m_autoAdjustRequest.store(false);
}

bool CTraceMeasBase::configureSensor()
{
    return device()->SetupSqmTrace(m_settings, sqmSettingsForSetup());
}

// Entered with the lock held and left with it released, on success and on failure alike.
bool CTraceMeasBase::serveAutoAdjust(std::unique_lock<std::mutex>& lock)
{
    CAutoAdjustResult out;
    const int code = autoAdjust(&out);
    // Copied while the mutex is held, since the window may replace m_settings once it is released.
    const double offset = m_settings.offset;
    // Relies on the four good outcomes being contiguous in autoadjust::Code; a value outside that
    // range counts as a failure.
    const bool failed = code < autoadjust::StableRepetition || code > autoadjust::Noise;
    // A sensor that stopped answering is named, as at the end of a run.
    if (failed && !isIoAborted() && device()->hasTimedOut())
        setErrorTextLocked(device()->silentSensorText());
    else if (failed)
        device()->traceErrorContext();
    // Settings and re-arm requests from before this point are dropped, and run() then holds until
    // new settings arrive. The auto-adjust flag falls only now, so isAutoAdjustRequested() stays
    // true throughout the procedure.
    m_settingsChanged.store(false);
    m_triggerRequest.store(false);
    m_autoAdjustRequest.store(false);
    lock.unlock();
    switch (code) {
    case autoadjust::StableRepetition:
    case autoadjust::NoStableRepetition:
        // The two levels contain the offset and are sent without it: 25 dBm with an offset of 20
        // goes out as 5. The trigger level is passed on unchanged.
        emitAutosetFinished(out.lowerLevel - offset, out.upperLevel - offset, out.triggerLevel, out.traceTime,
                            code == autoadjust::NoStableRepetition, out.dropoutTime);
        break;
    case autoadjust::Cw:
    case autoadjust::Noise:
        emitAutosetFinished(kFixedLowerLevel, kFixedUpperLevel, kFixedTriggerLevel, kFixedTraceTime, true,
                            out.dropoutTime);
        break;
    default:
        emitAutosetFailed();
        break;
    }
    return !failed;
}

// Like serveAutoAdjust(), takes over a held lock and returns with it released on both paths.
bool CTraceMeasBase::configure(std::unique_lock<std::mutex>& lock)
{
    Tracer::traceDebug(configureTraceText());
    Tracer::traceDebug(QStringLiteral("  Trigger Mode = %1, Trigger Source = %2, Level = %3 dBm ")
                           .arg(m_settings.triggerMode)
                           .arg(m_settings.triggerSource)
                           .arg(m_settings.triggerLevel));
    double levelBefore = 0, minBefore = 0, maxBefore = 0;
    // Read before the set-up, which may shift the limits. Only the limits are compared later; the
    // level is checked against the requested one.
    device()->getTriggerLimit(&levelBefore, &minBefore, &maxBefore);
    if (!configureSensor()) {
        // The flag stays raised, so the next run configures again.
        // A set-up the stop left or cut says nothing.
        const bool aborted = isIoAborted();
        const bool silent = !aborted && device()->hasTimedOut();
        if (!aborted && !silent)
            device()->traceErrorContext();
        lock.unlock();
        if (!silent || !reportSilentSensor(device()))
            reportError();
        return false;
    }
    m_settingsChanged.store(false);
    // run() re-arms a single acquisition after a configuration anyway; a request left raised would
    // allow a second one.
    m_triggerRequest.store(false);
    const double requestedLevel = m_settings.triggerLevel;
    lock.unlock();

    double level = 0, minimum = 0, maximum = 0;
    if (device()->getTriggerLimit(&level, &minimum, &maximum)) {
        Tracer::traceDebug(currentTriggerLevelText(level));
        if (movedBeyondThousandth(minBefore, minimum) || movedBeyondThousandth(maxBefore, maximum)
            || movedBeyondThousandth(requestedLevel, level))
            emitTriggerChanged(level, minimum, maximum);
    }
    emit settings_applied();
    return true;
}

// A pause of 25 ms becomes sleeps of 10, 10 and 5 ms, so a stop is noticed within about one step.
void CTraceMeasBase::pauseBeforeAcquisition(int ms)
{
    for (int left = ms; left > 0 && !m_stopRequest.load(); left -= int(kPauseStepMs))
        QThread::msleep(std::min<unsigned long>(kPauseStepMs, unsigned(left)));
}

void CTraceMeasBase::run()
{
    CPrecisionTimer timer;
    // A working buffer apart from m_result, so the sensor can fill it without the mutex being
    // held.
    const std::unique_ptr<CTraceResult> trace(new CTraceResult);
    CSQMStatus status;
    bool singleDone = false;
    bool holdAfterAutoAdjust = false;
    QDateTime lastArmed = QDateTime::currentDateTime();

    if (!openSensor(device()))
        return;
    // A sensor that falls silent is said once, by the run.
    device()->setQuietTimeouts(true);
    {
        std::lock_guard<std::mutex> lock(threadMutex());
        // A result never taken no longer counts after a restart.
        m_pending = 0;
    }
    device()->setStatusLed(kLedGreen, false);
    timer.restart();

    bool failed = false;
    for (;;) {
        std::unique_lock<std::mutex> lock(threadMutex());
        // Reading and clearing in one step keeps a request that arrives just afterwards for the
        // next pass.
        if (m_triggerRequest.exchange(false))
            singleDone = false;
        // The auto-adjust goes before new settings. It stops normal acquisition until the next
        // successful configuration clears the hold.
        if (m_autoAdjustRequest.load()) {
            holdAfterAutoAdjust = true;
            singleDone = false;
            if (!serveAutoAdjust(lock))
                m_stopRequest.store(true);
        } else if (m_settingsChanged.load()) {
            if (!configure(lock)) {
                failed = true;
                break;
            }
            singleDone = false;
            holdAfterAutoAdjust = false;
        }
        // Still owned only when neither branch ran, as both release it themselves.
        if (lock.owns_lock())
            lock.unlock();

        zeroIfRequested(device());

        // What this pass measures against, read together with the settings.
        lock.lock();
        const int triggerMode = m_settings.triggerMode;
        const int points = m_settings.points;
        const int pauseMs = m_pauseMs;
        const bool pending = m_pending > 0;
        lock.unlock();

        // Trigger mode 3 is the single mode: after one good trace it waits for requestTrigger() or
        // new settings. In the other modes an untaken result is what paces the loop.
        if (!pending && !holdAfterAutoAdjust && !(triggerMode == 3 && singleDone) && !m_stopRequest.load()) {
            if (pauseMs > 0)
                pauseBeforeAcquisition(pauseMs);
            // Goes in as the room available and comes back as the number received, which is
            // compared with the requested count below.
            trace->points = CTraceResult::maxPoints;
            const int code = device()->MeasureSqmTrace(*trace, &m_stopRequest, &m_settingsChanged, timer,
                                                    readsSqmStatus() ? &status : nullptr);
            lastArmed = trace->startTime;
            // A sensor that stopped answering ends the run, named.
            const bool silent = code != 0 && code != 3 && code != 4 && code != 6 && reportSilentSensor(device());
            if (silent) {
                m_stopRequest.store(true);
                failed = true;
            }
            // The substitute -1 skips the other cases, so a silent sensor is not reported a second
            // time.
            switch (silent ? -1 : code) {
            case -1:
                break;
            case 0:
                lock.lock();
                // With 500 points requested and 400 received, the trace is discarded and
                // singleDone stays false, so a later pass tries again.
                if (trace->points == points) {
                    keepResultLocked(*trace, status);
                    lock.unlock();
                    emit data_available();
                    singleDone = true;
                } else {
                    setErrorTextLocked(tr("Invalid number of data points received from sensor.\n")
                                       + tr("Requested %1, Received %2").arg(points).arg(trace->points));
                    lock.unlock();
                    reportError();
                }
                break;
            // These codes are reported but leave the run going, whereas codes without a case of
            // their own end it.
            case 2:
            case 5:
                lock.lock();
                device()->traceErrorContext();
                lock.unlock();
                reportError();
                break;
            // singleDone is not set here, so a single acquisition goes on waiting for its trigger.
            case 3:
                Tracer::traceDebug(QStringLiteral("No trigger occured."));
                setErrorText(QString());
                emitNoTrigger(lastArmed);
                break;
            case 4:
            case 6:
                break;
            default:
                lock.lock();
                device()->traceErrorContext();
                lock.unlock();
                reportError();
                m_stopRequest.store(true);
                failed = true;
                break;
            }
        }
        // Consumes the request, so that it does not end the next run at once.
        if (m_stopRequest.exchange(false))
            break;
        QThread::msleep(kPassPauseMs);
    }
    // A sensor that went away cannot be aborted or closed either; the log
    // has both, the window has had its one error.
    device()->AbortTrace();
    closeSensor(device(), !failed);
    // Restored only after the abort and the close, which may time out as well.
    device()->setQuietTimeouts(false);
}
