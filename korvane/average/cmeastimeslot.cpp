#include "average/cmeastimeslot.h"

#include "foundation/tracer.h"
#include "sensor/device/cdevicevisa.h"

#include <cmath>

namespace {

bool movedMore(double a, double b)
{
    return std::fabs(a - b) > 0.001;
}

} // namespace

CMeasTimeslot::CMeasTimeslot(QObject* parent, CDeviceVisa* device)
    : CMeasThread(parent, device)
{
    // The window hands over complete settings before every start.
    m_settings.slotCount = 0;
}

CMeasTimeslot::~CMeasTimeslot()
{
    stopAndWait();
}

void CMeasTimeslot::setSettings(const CTimeslotSettings& settings)
{
    std::lock_guard<std::mutex> lock(threadMutex());
    m_settings = settings;
    m_settingsChanged.store(true);
}

CTimeslotSettings CMeasTimeslot::settingsCopy()
{
    std::lock_guard<std::mutex> lock(threadMutex());
    return m_settings;
}

bool CMeasTimeslot::takeResult(CTimeslotResult* result)
{
    std::lock_guard<std::mutex> lock(threadMutex());
    if (m_pending <= 0)
        return false;
    if (result)
        *result = m_held;
    --m_pending;
    return true;
}

int CMeasTimeslot::pendingResults()
{
    std::lock_guard<std::mutex> lock(threadMutex());
    return m_pending;
}

QString CMeasTimeslot::startTraceText() const
{
    return QString();
}

QString CMeasTimeslot::configureTraceText() const
{
    return tr("Configuring timeslot measurement...");
}

QString CMeasTimeslot::timeoutText() const
{
    // A reading without trigger is no failure here.
    return QString();
}

void CMeasTimeslot::runBegins()
{
    {
        std::lock_guard<std::mutex> lock(threadMutex());
        m_pending = 0;
    }
    m_result = CTimeslotResult();
    m_failuresInARow = 0;
}

bool CMeasTimeslot::configureSensor()
{
    m_requestedLevel = m_settings.triggerLevel;
    double level = 0;
    m_notedMin = 0;
    m_notedMax = 0;
    // Only the limits before count; on failure they read 0.
    device()->getTriggerLimit(&level, &m_notedMin, &m_notedMax);
    return device()->SetupTimeslot(m_settings);
}

void CMeasTimeslot::sensorConfigured()
{
    double level = 0;
    double min = 0;
    double max = 0;
    if (!device()->getTriggerLimit(&level, &min, &max))
        return;
    if (movedMore(min, m_notedMin) || movedMore(max, m_notedMax) || movedMore(level, m_requestedLevel))
        emit trigger_changed(level, min, max);
}

CMeasThread::Outcome CMeasTimeslot::measureOnce(CPrecisionTimer& timer)
{
    {
        std::lock_guard<std::mutex> lock(threadMutex());
        // The held reading waits for the window; no new one meanwhile.
        if (m_pending > 0)
            return Outcome::Continue;
    }
    switch (device()->MeasureTimeslot(&m_result, &timer, &m_stopRequest)) {
    case 0: {
        m_failuresInARow = 0;
        {
            std::lock_guard<std::mutex> lock(threadMutex());
            m_held = m_result;
            ++m_pending;
        }
        emit data_available();
        return Outcome::Continue;
    }
    case 1: {
        // A sensor that stopped answering would wait out a time-out for
        // every failure in the row: one error, end of run.
        if (device()->hasTimedOut())
            return Outcome::Failed;
        ++m_failuresInARow;
        {
            std::lock_guard<std::mutex> lock(threadMutex());
            device()->traceErrorContext();
        }
        // One error for a run of failures: a sensor that has gone would
        // otherwise report every 10 ms.
        if (m_failuresInARow == 1)
            reportError();
        if (m_failuresInARow < kFailureLimit)
            return Outcome::Continue;
        Tracer::traceError(tr("Timeslot measurement stopped after %1 failed readings in a row.").arg(kFailureLimit));
        return Outcome::Reported;
    }
    case 3:
        m_failuresInARow = 0;
        emit no_trigger();
        return Outcome::Continue;
    default:
        // Stopped while it waited for the trigger.
        return Outcome::Continue;
    }
}
