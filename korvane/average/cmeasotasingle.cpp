/*
 * Runs OTA single readings of one sensor as steps of CMeasThread and queues them for the window.
 * Settings cross over under the thread mutex with a changed flag, readings through the bounded
 * queue. Zeroing feeds back into the same flag, so it leads to a new configuration before
 * measuring goes on.
 */
#include "average/cmeasotasingle.h"

#include "average/cmeascontav.h"
#include "sensor/device/cdevicevisa.h"

CMeasOTASingle::CMeasOTASingle(QObject* parent, CDeviceVisa* device, int queueCapacity)
    : CMeasThread(parent, device)
    , m_queue(queueCapacity)
{
}

CMeasOTASingle::~CMeasOTASingle()
{
    // The worker uses the queue and this class's overrides, so it must have ended before either
    // goes away.
    stopAndWait();
}

void CMeasOTASingle::setSettings(const CContAvSettings& settings)
{
    std::lock_guard<std::mutex> lock(threadMutex());
    m_settings = settings;
    m_settingsChanged.store(true);
}

CContAvSettings CMeasOTASingle::settingsCopy()
{
    std::lock_guard<std::mutex> lock(threadMutex());
    return m_settings;
}

bool CMeasOTASingle::takeResult(COTASingleResult* result, double* time, int* pending)
{
    COTASingleResult entry;
    int count = 0;
    if (!m_queue.take(&entry, &count))
        return false;
    // Each output may be null, but the reading is removed from the queue in any case.
    if (result)
        *result = entry;
    if (time)
        *time = entry.timestamp;
    if (pending)
        *pending = count;
    return true;
}

void CMeasOTASingle::clearResults()
{
    m_queue.clear();
}

bool CMeasOTASingle::putResult(const COTASingleResult& result)
{
    return m_queue.put(result, m_stopRequest);
}

QString CMeasOTASingle::startTraceText() const
{
    return tr("Starting continuous measurement...");
}

QString CMeasOTASingle::configureTraceText() const
{
    return tr("Configuring 3-channel continuous measurement...");
}

QString CMeasOTASingle::timeoutText() const
{
    return tr("Timeout in Cont Av measurement.");
}

void CMeasOTASingle::discardResults()
{
    clearResults();
}

void CMeasOTASingle::runBegins()
{
    m_result = COTASingleResult();
    // Sent before the first configuration; sensorConfigured() sends the limits again only if the
    // set-up moved them.
    emit range_changed(device()->getMinPower(), device()->getMaxPower());
}

bool CMeasOTASingle::configureSensor()
{
    // Read before the set-up, because sensorConfigured() needs the old limits to tell whether they
    // moved.
    m_notedMinPower = device()->getMinPower();
    m_notedMaxPower = device()->getMaxPower();
    return device()->SetupOTASingle(m_settings);
}

void CMeasOTASingle::sensorConfigured()
{
    const double minPower = device()->getMinPower();
    const double maxPower = device()->getMaxPower();
    if (powerRangeMoved(m_notedMinPower, m_notedMaxPower, minPower, maxPower))
        emit range_changed(minPower, maxPower);
}

bool CMeasOTASingle::measureAfterZero()
{
    // Zeroing leaves the sensor's set-up behind: configure again (which
    // also drops the readings taken before) before the next reading.
    m_settingsChanged.store(true);
    return false;
}

CMeasThread::Outcome CMeasOTASingle::measureOnce(CPrecisionTimer& timer)
{
    switch (device()->MeasureOTASingle(&m_result, &m_stopRequest, &m_settingsChanged, &timer)) {
    case 0:
        // A reading that cannot be queued because a stop arrived is dropped and ends the run
        // normally.
        return putResult(m_result) ? Outcome::Continue : Outcome::Stop;
    case 2:
        return Outcome::TimedOut;
    case 4:
        // No reading is queued for this code and the run continues; codes not listed here count as
        // failure.
        return Outcome::Continue;
    default:
        return Outcome::Failed;
    }
}
