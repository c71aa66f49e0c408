/*
 * Adapts the common trace worker to the OTA trace window, which gets a trace and its time but no
 * pulse block or status. Settings and results cross between the threads under the thread mutex,
 * with the storing and taking left to the base. The other overrides supply the OTA texts and
 * forward the base's notifications as signals.
 */
#include "trace/cotatracemeas.h"

COTATraceMeas::COTATraceMeas(QObject* parent, CDeviceVisa* device)
    : CTraceMeasBase(parent, device)
{
}

COTATraceMeas::~COTATraceMeas()
{
    // Ends the thread before this class's overrides disappear with the object.
    stopAndWait();
}

void COTATraceMeas::setSettings(const CTraceSettings& settings, int pauseMs)
{
    // Held around the base call, because storeSettingsLocked() relies on its caller for the lock.
    std::lock_guard<std::mutex> lock(threadMutex());
    storeSettingsLocked(settings, pauseMs);
}

bool COTATraceMeas::takeResult(CTraceResult* result, double* measTime)
{
    std::lock_guard<std::mutex> lock(threadMutex());
    // The return value is built before the lock is released, so the copying is covered as well.
    return takeResultLocked(result, measTime);
}

QString COTATraceMeas::configureTraceText() const
{
    return QStringLiteral("Configuring OTA trace measurement...");
}

CTraceMeasBase::AutoAdjustTexts COTATraceMeas::autoAdjustTexts() const
{
    AutoAdjustTexts t;
    t.start = tr("START OF OTA TRACE AUTO ADJUST ------");
    t.levelSetupFailed = QStringLiteral("OTA trace setup failed.");
    t.levelMeasureFailed = QStringLiteral("OTA trace measurement failed.");
    t.scanSetupFailed = tr("Failed to setup OTA trace (free running).\n");
    t.finalSetupFailed = tr("Failed to setup trace (free running).\n");
    return t;
}

QString COTATraceMeas::currentTriggerLevelText(double level) const
{
    return tr("Current sensor trigger level is %1 dBm").arg(level);
}

void COTATraceMeas::emitAutosetFinished(double lower, double upper, double trigger, double traceTime,
                                        bool noStableRate, double dropout)
{
    emit autoset_finished(lower, upper, trigger, traceTime, noStableRate, dropout);
}

void COTATraceMeas::emitAutosetFailed()
{
    emit autoset_failed();
}

void COTATraceMeas::emitNoTrigger(const QDateTime& lastArmed)
{
    emit no_trigger(lastArmed);
}

void COTATraceMeas::emitTriggerChanged(double level, double minimum, double maximum)
{
    emit trigger_changed(level, minimum, maximum);
}
