/*
 * Runs the statistics measurement on a worker thread and passes its results to the window one at a
 * time. Settings go in and results come out under the thread mutex, with a changed flag announcing
 * new settings. A result is measured into m_working without the lock, then copied to m_result and
 * counted in m_pending. No new measurement starts until that result is taken, so the count stays
 * at 0 or 1.
 */
#include "trace/cmeasccdf.h"

#include "sensor/device/cdevicevisa.h"

#include <cmath>

CMeasCcdf::CMeasCcdf(QObject* parent, CDeviceVisa* device)
    : CMeasThread(parent, device)
{
}

CMeasCcdf::~CMeasCcdf()
{
    // The thread must end here, while this class's members and overrides still exist; in the base
    // destructor they would already be gone.
    stopAndWait();
}

void CMeasCcdf::setSettings(CStatisticsSettings settings)
{
    std::lock_guard<std::mutex> lock(threadMutex());
    m_settings = settings;
    m_settingsChanged.store(true);
}

bool CMeasCcdf::takeResult(CStatisticsResult* result, double* measTime)
{
    std::lock_guard<std::mutex> lock(threadMutex());
    if (m_pending <= 0)
        return false;
    if (result)
        *result = m_result;
    if (measTime)
        *measTime = m_result.timestamp;
    // Counted as taken even when both outputs were null, which lets measureOnce() measure again.
    --m_pending;
    return true;
}

CStatisticsSettings CMeasCcdf::settingsCopy()
{
    std::lock_guard<std::mutex> lock(threadMutex());
    return m_settings;
}

int CMeasCcdf::pendingResults()
{
    std::lock_guard<std::mutex> lock(threadMutex());
    return m_pending;
}

QString CMeasCcdf::configureTraceText() const
{
    return QStringLiteral("Configuring statistics measurement...");
}

void CMeasCcdf::runBegins()
{
    // A leftover count would also make measureOnce() skip measuring until somebody took the old
    // result.
    std::lock_guard<std::mutex> lock(threadMutex());
    // A result never taken no longer counts after a restart.
    m_pending = 0;
}

bool CMeasCcdf::configureSensor()
{
    // Read before the setup, as the setup may move the levels; sensorConfigured() compares against
    // these.
    device()->getStatRefLimit(&m_referenceBefore[0], &m_referenceBefore[1], &m_referenceBefore[2]);
    return device()->SetupStatistics(m_settings);
}

void CMeasCcdf::sensorConfigured()
{
    double now[3] = {0, 0, 0};
    if (!device()->getStatRefLimit(&now[0], &now[1], &now[2]))
        return;
    for (int i = 0; i < 3; ++i) {
        // A move from -20 to -20.0005 stays silent, one to -19.5 is announced. The first
        // difference found sends all three values and ends the loop, so one configuration gives at
        // most one signal.
        if (std::fabs(now[i] - m_referenceBefore[i]) > 0.001) {
            emit reference_changed(now[0], now[1], now[2]);
            return;
        }
    }
}

CMeasThread::Outcome CMeasCcdf::measureOnce(CPrecisionTimer& timer)
{
    {
        std::lock_guard<std::mutex> lock(threadMutex());
        if (m_pending > 0)
            return Outcome::Continue;
    }
    if (device()->MeasureStatistics(&m_working, &timer, &m_stopRequest)) {
        {
            std::lock_guard<std::mutex> lock(threadMutex());
            m_result = m_working;
            ++m_pending;
        }
        // Sent after the lock is released: a directly connected slot may call takeResult(), which
        // locks the same non-recursive mutex.
        emit data_available();
        return Outcome::Continue;
    }
    // A stop ended the wait; the loop leaves on it.
    if (m_stopRequest.load())
        return Outcome::Continue;
    // Nothing more reaches a sensor that went away or stopped answering:
    // one error, end of run.
    if (device()->isSensorLost() || device()->hasTimedOut())
        return Outcome::Failed;
    {
        std::lock_guard<std::mutex> lock(threadMutex());
        device()->traceErrorContext();
    }
    reportError();
    return Outcome::Continue;
}
