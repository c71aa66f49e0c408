/*
 * Passes captures one at a time from the worker thread to the window through a single slot.
 * measureOnce measures into m_result and m_status without holding the mutex, then copies both into
 * the slot under it, raises m_waiting and emits data_available. takeResult copies the slot out and
 * lowers m_waiting, which lets a later pass capture again. Result codes that are neither a record
 * nor an abort go to the subclass through handleCode, unless the device has timed out.
 */
#include "sqm/csqmcapturemeas.h"

#include "foundation/cprecisiontimer.h"
#include "sensor/device/cdevicevisa.h"

#include <algorithm>

CSQMCaptureMeas::CSQMCaptureMeas(QObject* parent, CDeviceVisa* device)
    : CMeasThread(parent, device)
{
    // A fresh capture record, used until the window hands over its own.
    m_settings.frequency = 1e9;
    m_settings.offset = 0;
    m_settings.recordLength = 0;
    m_settings.iqData = false;
    m_settings.triggerSettingsOn = false;
    m_settings.triggerMode = 4;
    m_settings.triggerSource = 0;
    m_settings.slope = 1;
    m_settings.hysteresis = 1.0;
    m_sqmSettings.resolutionBandwidth = 10e6;
}

CSQMCaptureMeas::~CSQMCaptureMeas()
{
    stopAndWait();
}

void CSQMCaptureMeas::setSettings(const CSQMSignalCheckSettings& settings, int captureDelayMs,
                                  const CSQMSettings* sqmSettings)
{
    std::lock_guard<std::mutex> lock(threadMutex());
    m_settings = settings;
    m_captureDelayMs = std::max(0, captureDelayMs);
    if (sqmSettings)
        m_sqmSettings = *sqmSettings;
    m_settingsChanged.store(true);
}

bool CSQMCaptureMeas::takeResult(CSQMSignalCheckResult* result, CSQMStatus* status, double* time)
{
    std::lock_guard<std::mutex> lock(threadMutex());
    if (m_waiting <= 0)
        return false;
    if (result)
        *result = m_slotResult;
    if (status)
        *status = m_slotStatus;
    if (time)
        *time = m_slotResult.timeStamp;
    // Frees the slot even when the caller passed null pointers and copied nothing.
    --m_waiting;
    return true;
}

int CSQMCaptureMeas::waitingResults()
{
    std::lock_guard<std::mutex> lock(threadMutex());
    return m_waiting;
}

CSQMSignalCheckSettings CSQMCaptureMeas::settingsCopy()
{
    std::lock_guard<std::mutex> lock(threadMutex());
    return m_settings;
}

CSQMSettings CSQMCaptureMeas::sqmSettingsCopy()
{
    std::lock_guard<std::mutex> lock(threadMutex());
    return m_sqmSettings;
}

int CSQMCaptureMeas::captureDelay()
{
    std::lock_guard<std::mutex> lock(threadMutex());
    return m_captureDelayMs;
}

void CSQMCaptureMeas::runBegins()
{
    m_result = CSQMSignalCheckResult();
    m_status = CSQMStatus();
    m_lastArmed = QDateTime::currentDateTime();
    std::lock_guard<std::mutex> lock(threadMutex());
    // A result left from an earlier run would otherwise keep measureOnce from capturing until
    // someone took it.
    m_waiting = 0;
}

bool CSQMCaptureMeas::configureSensor()
{
    // Runs before the set-up because a subclass may still change m_settings here, as
    // CSQMAnalyzerMeas does with the trigger level. The thread mutex is already held and is not
    // recursive, so neither function may lock it.
    beforeSetup();
    return device()->SetupSQMSignalCheck(&m_settings, &m_sqmSettings);
}

bool CSQMCaptureMeas::waitCaptureDelay(int ms)
{
    // In short steps, so that a stop or a settings change is not held up.
    constexpr int kStepMs = 5;
    // A delay of 12 ms sleeps 5, 5 and 2 ms, checking both flags before each step.
    for (int left = ms; left > 0; left -= kStepMs) {
        if (m_stopRequest.load() || m_settingsChanged.load())
            return false;
        QThread::msleep(unsigned(std::min(left, kStepMs)));
    }
    return true;
}

CMeasThread::Outcome CSQMCaptureMeas::measureOnce(CPrecisionTimer& timer)
{
    int delay = 0;
    {
        std::lock_guard<std::mutex> lock(threadMutex());
        if (m_waiting > 0 || !capturesInMode(m_settings))
            return Outcome::Continue;
        delay = m_captureDelayMs;
    }
    // A delay cut short skips the capture and returns to the loop, which can then serve the
    // request.
    if (delay > 0 && !waitCaptureDelay(delay))
        return Outcome::Continue;
    const int code = device()->MeasureSQMSignalCheck(&m_result, &m_stopRequest, &m_settingsChanged, &timer, &m_status);
    // A pass without a valid start time keeps the previous one, which CSQMAnalyzerMeas sends with
    // no_trigger.
    if (m_result.acquisitionStart.isValid())
        m_lastArmed = m_result.acquisitionStart;
    switch (code) {
    case 0:
        {
            std::lock_guard<std::mutex> lock(threadMutex());
            m_slotResult = m_result;
            m_slotStatus = m_status;
            ++m_waiting;
        }
        // Emitted after the lock is released: a directly connected slot that calls takeResult
        // would otherwise block on the mutex this thread holds.
        emit data_available();
        return Outcome::Continue;
    case 4:
        return Outcome::Continue;
    default:
        // A sensor that stopped answering ends the run: it is named once.
        if (device()->hasTimedOut())
            return Outcome::Failed;
        return handleCode(code);
    }
}

void CSQMCaptureMeas::reportAndContinue()
{
    {
        std::lock_guard<std::mutex> lock(threadMutex());
        device()->traceErrorContext();
    }
    reportError();
}

void CSQMCaptureMeas::runEnds()
{
    // A capture can still be armed when the run ends, since a pass without a trigger leaves the
    // sensor waiting.
    device()->AbortSQMSignalCheck();
}
