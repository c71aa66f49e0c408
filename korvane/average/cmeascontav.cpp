/*
 * Fills in the steps of a continuous-average run for CMeasThread and passes the readings to the
 * window through a bounded queue. The window writes settings under the thread mutex and raises a
 * flag; the device gets that flag and the stop request with each measurement. configureSensor()
 * notes the power limits before the set-up and sensorConfigured() compares them afterwards, so the
 * two belong together in that order.
 */
#include "average/cmeascontav.h"

#include "foundation/sensorlimit.h"
#include "sensor/device/cdevicevisa.h"

#include <algorithm>
#include <cmath>

bool powerRangeMoved(double oldMin, double oldMax, double newMin, double newMax)
{
    // Differences up to 0.001 count as no move: -60 to -60.0005 is false, -60 to -59.9 is true. A
    // NaN limit compares as not moved.
    return std::fabs(newMin - oldMin) > 0.001 || std::fabs(newMax - oldMax) > 0.001;
}

CMeasContAv::CMeasContAv(QObject* parent, CDeviceVisa* device, int queueCapacity)
    : CMeasThread(parent, device)
    , m_queue(queueCapacity)
{
}

CMeasContAv::~CMeasContAv()
{
    // Has to happen here, while the queue and this class's overrides still exist; in the base
    // destructor the worker could no longer use them.
    stopAndWait();
}

void CMeasContAv::setSettings(const CContAvSettings& settings, const CSQMSettings* sqmSettings)
{
    std::lock_guard<std::mutex> lock(threadMutex());
    m_settings = settings;
    if (sqmSettings)
        m_sqmSettings = *sqmSettings;
    // Raised with the mutex still held, so a reader holding it never finds new settings without
    // the flag.
    m_settingsChanged.store(true);
}

CContAvSettings CMeasContAv::settingsCopy()
{
    std::lock_guard<std::mutex> lock(threadMutex());
    return m_settings;
}

CSQMSettings CMeasContAv::sqmSettingsCopy()
{
    std::lock_guard<std::mutex> lock(threadMutex());
    return m_sqmSettings;
}

bool CMeasContAv::takeResult(CContAvResult* result, CSQMStatus* status, double* time, int* pending)
{
    CContAvQueueEntry entry;
    int count = 0;
    if (!m_queue.take(&entry, &count))
        return false;
    // The entry has already left the queue, so a null result pointer discards the reading for
    // good.
    if (result)
        *result = entry.result;
    if (status)
        *status = entry.status;
    if (time)
        *time = entry.result.timestamp;
    if (pending)
        *pending = count;
    return true;
}

void CMeasContAv::clearResults()
{
    m_queue.clear();
}

bool CMeasContAv::putResult(const CContAvResult& result, const CSQMStatus& status)
{
    return m_queue.put(CContAvQueueEntry{result, status}, m_stopRequest);
}

QString CMeasContAv::startTraceText() const
{
    return tr("Starting continuous measurement...");
}

QString CMeasContAv::configureTraceText() const
{
    return tr("Configuring continuous measurement...");
}

QString CMeasContAv::timeoutText() const
{
    return tr("Timeout in continuous average measurement.");
}

void CMeasContAv::discardResults()
{
    clearResults();
}

void CMeasContAv::runBegins()
{
    m_result = CContAvResult();
    m_status = CSQMStatus();
    // Makes the first configuration of this run send the frequency range even if it equals that of
    // the run before.
    m_frequencyRangeSent = false;
    const SensorLimits range = device()->limits();
    emit range_changed(range.minPower, range.maxPower);
}

bool CMeasContAv::configureSensor()
{
    const SensorLimits range = device()->limits();
    // The set-up below may move the power limits, so the old ones are noted first.
    m_notedMinPower = range.minPower;
    m_notedMaxPower = range.maxPower;
    // A frequency the window's field took but the open sensor cannot
    // measure is measured at the nearest one it can; the window's field
    // learns these very limits and shows the same.
    if (range.minFreq <= range.maxFreq && !std::isnan(m_settings.frequency))
        m_settings.frequency = clampToLimits(m_settings.frequency, range.minFreq, range.maxFreq);
    // The limits are compared exactly, without the tolerance used for power, so the smallest
    // change is sent.
    if (!m_frequencyRangeSent || range.minFreq != m_sentMinFreq || range.maxFreq != m_sentMaxFreq) {
        m_frequencyRangeSent = true;
        m_sentMinFreq = range.minFreq;
        m_sentMaxFreq = range.maxFreq;
        emit frequency_range_changed(range.minFreq, range.maxFreq);
    }
    return device()->SetupSqmContav(m_settings, &m_sqmSettings);
}

void CMeasContAv::sensorConfigured()
{
    const SensorLimits range = device()->limits();
    if (powerRangeMoved(m_notedMinPower, m_notedMaxPower, range.minPower, range.maxPower))
        emit range_changed(range.minPower, range.maxPower);
}

CMeasThread::Outcome CMeasContAv::measureOnce(CPrecisionTimer& timer)
{
    switch (device()->MeasureSqmContav(&m_result, &m_stopRequest, &m_settingsChanged, &timer, &m_status)) {
    case 0:
        // putResult() is false only when a stop came in while the reading was waiting for room,
        // which ends the run without an error.
        return putResult(m_result, m_status) ? Outcome::Continue : Outcome::Stop;
    case 2:
        return Outcome::TimedOut;
    case 4:
        // Nothing is queued for this code, but the run goes on.
        return Outcome::Continue;
    default:
        return Outcome::Failed;
    }
}
