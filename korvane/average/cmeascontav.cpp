#include "average/cmeascontav.h"

#include "sensor/device/cdevicevisa.h"

#include <algorithm>
#include <cmath>

bool powerRangeMoved(double oldMin, double oldMax, double newMin, double newMax)
{
    return std::fabs(newMin - oldMin) > 0.001 || std::fabs(newMax - oldMax) > 0.001;
}

CMeasContAv::CMeasContAv(QObject* parent, CDeviceVisa* device, int queueCapacity)
    : CMeasThread(parent, device)
    , m_queue(queueCapacity)
{
}

CMeasContAv::~CMeasContAv()
{
    stopAndWait();
}

void CMeasContAv::setSettings(const CContAvSettings& settings, const CSQMSettings* sqmSettings)
{
    std::lock_guard<std::mutex> lock(threadMutex());
    m_settings = settings;
    if (sqmSettings)
        m_sqmSettings = *sqmSettings;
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
    emit range_changed(device()->getMinPower(), device()->getMaxPower());
}

bool CMeasContAv::configureSensor()
{
    m_notedMinPower = device()->getMinPower();
    m_notedMaxPower = device()->getMaxPower();
    // A frequency the window's field took but the open sensor cannot
    // measure is measured at the nearest one it can; the window's field
    // learns the sensor's limits and shows the same.
    const double lowest = device()->getMinFreq();
    const double highest = device()->getMaxFreq();
    if (lowest <= highest && !std::isnan(m_settings.frequency))
        m_settings.frequency = std::max(lowest, std::min(highest, m_settings.frequency));
    return device()->SetupContav(m_settings, &m_sqmSettings);
}

void CMeasContAv::sensorConfigured()
{
    const double minPower = device()->getMinPower();
    const double maxPower = device()->getMaxPower();
    if (powerRangeMoved(m_notedMinPower, m_notedMaxPower, minPower, maxPower))
        emit range_changed(minPower, maxPower);
}

CMeasThread::Outcome CMeasContAv::measureOnce(CPrecisionTimer& timer)
{
    switch (device()->MeasureContav(&m_result, &m_stopRequest, &m_settingsChanged, &timer, &m_status)) {
    case 0:
        return putResult(m_result, m_status) ? Outcome::Continue : Outcome::Stop;
    case 2:
        return Outcome::TimedOut;
    case 4:
        return Outcome::Continue;
    default:
        return Outcome::Failed;
    }
}
