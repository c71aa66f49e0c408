/*
 * Measures ACLR on the worker thread and hands the results to the window through a bounded queue.
 * Each pass fills m_result and m_status, and putResult copies the pair into the queue, where
 * takeResult later removes the oldest entry. Settings travel the other way: setSettings copies
 * them under the thread mutex and raises m_settingsChanged, and configureSensor passes the copies
 * to the device. The measuring call gets pointers to the stop and settings flags, so both requests
 * can reach it while it runs.
 */
#include "sqm/csqmaclrmeas.h"

#include "sensor/device/cdevicevisa.h"

CSQMAclrMeas::CSQMAclrMeas(QObject* parent, CDeviceVisa* device, int queueCapacity)
    : CMeasThread(parent, device)
    , m_queue(queueCapacity)
{
    m_sqmSettings.referenceClockSource = CSQMSettings::ClockInternal;
    m_sqmSettings.referenceFrequency = 10e6;
    m_sqmSettings.attenuationMode = CSQMSettings::AttenuationAuto;
    m_sqmSettings.frequencyTracking = false;
    m_sqmSettings.filterType = CSQMSettings::FilterAuto;
    m_sqmSettings.resolutionBandwidth = 10e6;
    m_sqmSettings.averagingType = CSQMSettings::AveragingPower;
}

CSQMAclrMeas::~CSQMAclrMeas()
{
    // The thread must have ended before the queue and the records it works on are destroyed, and
    // while this class's overrides can still be called.
    stopAndWait();
}

void CSQMAclrMeas::setSettings(const CSQMAclrSettings& settings, const CSQMSettings* sqmSettings)
{
    std::lock_guard<std::mutex> lock(threadMutex());
    m_settings = settings;
    // This copy has to come before the filter type and bandwidth are set, or it would overwrite
    // them. With a null pointer the earlier sensor settings stay and just those two fields change.
    if (sqmSettings)
        m_sqmSettings = *sqmSettings;
    // Automatic filter type, so the set-up sends none, and the window's bandwidth.
    m_sqmSettings.filterType = m_settings.filterType;
    m_sqmSettings.resolutionBandwidth = m_settings.bandwidth;
    // Raised after the copies and still under the mutex, so a worker that sees the flag and then
    // locks finds the complete new record.
    m_settingsChanged.store(true);
}

CSQMAclrSettings CSQMAclrMeas::settingsCopy()
{
    std::lock_guard<std::mutex> lock(threadMutex());
    return m_settings;
}

CSQMSettings CSQMAclrMeas::sqmSettingsCopy()
{
    std::lock_guard<std::mutex> lock(threadMutex());
    return m_sqmSettings;
}

bool CSQMAclrMeas::takeResult(CSQMAclrResult* result, CSQMStatus* status, int* pending)
{
    CSQMAclrQueueEntry entry;
    int count = 0;
    if (!m_queue.take(&entry, &count))
        return false;
    // The entry has already left the queue, so a caller that passes null for a part gives that
    // part up.
    if (result)
        *result = std::move(entry.result);
    if (status)
        *status = entry.status;
    if (pending)
        *pending = count;
    return true;
}

bool CSQMAclrMeas::putResult(const CSQMAclrResult& result, const CSQMStatus& status)
{
    return m_queue.put(CSQMAclrQueueEntry{result, status}, m_stopRequest);
}

QString CSQMAclrMeas::startTraceText() const
{
    return QString();
}

QString CSQMAclrMeas::configureTraceText() const
{
    return tr("Configuring SQM ACLR...");
}

QString CSQMAclrMeas::timeoutText() const
{
    // A time-out does not end this mode's run (see measureOnce).
    return QString();
}

void CSQMAclrMeas::discardResults()
{
    clearResults();
}

void CSQMAclrMeas::runBegins()
{
    m_result = CSQMAclrResult();
    m_status = CSQMStatus();
}

bool CSQMAclrMeas::configureSensor()
{
    return device()->SetupSQMAclr(&m_settings, &m_sqmSettings);
}

CMeasThread::Outcome CSQMAclrMeas::measureOnce(CPrecisionTimer& timer)
{
    const int code = device()->MeasureSQMAclr(&m_result, &m_stopRequest, &m_settingsChanged, &timer, &m_status);
    switch (code) {
    case 0:
        // putResult fails only when a stop arrived while the queue was full, so the run ends
        // without an error.
        return putResult(m_result, m_status) ? Outcome::Continue : Outcome::Stop;
    case 2:
    case 5: {
        // A sensor that stopped answering ends the run: it is named once.
        if (device()->hasTimedOut())
            return Outcome::Failed;
        // An acquisition that did not complete is reported; the run measures again.
        {
            std::lock_guard<std::mutex> lock(threadMutex());
            device()->traceErrorContext();
        }
        reportError();
        return Outcome::Continue;
    }
    // No result is queued for this code and nothing is reported; the loop simply goes on to its
    // next pass.
    case 4:
        return Outcome::Continue;
    default:
        return Outcome::Failed;
    }
}
