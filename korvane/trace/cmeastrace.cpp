/*
 * Adds pulse values and the frequency-selective settings and status to the common trace worker,
 * CTraceMeasBase. The window's settings are stored under the thread mutex. On the way back,
 * keepResultLocked() stores trace, status and pulse block together and takeResult() copies them
 * out under the same mutex, so the three belong to one measurement. The remaining overrides supply
 * this worker's texts and turn the base's notifications into its signals.
 */
#include "trace/cmeastrace.h"

#include "sensor/device/cdevicevisa.h"

namespace {

// In force until setSettings() is first given a non-null frequency-selective record;
// sqmSettingsForSetup() hands out the member these values start.
CSQMSettings initialSqmSettings()
{
    CSQMSettings s;
    s.referenceClockSource = 0;
    s.referenceFrequency = 1e7;
    s.attenuationMode = 0;
    s.frequencyTracking = false;
    s.filterType = 0;
    s.resolutionBandwidth = 1e7;
    s.averagingType = 0;
    return s;
}

} // namespace

CMeasTrace::CMeasTrace(QObject* parent, CDeviceVisa* device)
    : CTraceMeasBase(parent, device)
    , m_sqm(initialSqmSettings())
{
}

CMeasTrace::~CMeasTrace()
{
    // Stops the thread while the members and overrides it uses still exist; the base destructor
    // would be too late.
    stopAndWait();
}

void CMeasTrace::setSettings(const CTraceSettings& settings, int pauseMs, const CSQMSettings* sqm)
{
    std::lock_guard<std::mutex> lock(threadMutex());
    // Copied in the same locked section as the trace settings, so that nobody holding the mutex
    // sees a new trace record with an old frequency-selective one.
    if (sqm)
        m_sqm = *sqm;
    storeSettingsLocked(settings, pauseMs);
}

void CMeasTrace::setAutoPulseSettings(const CAutoPulseSettings& pulse)
{
    std::lock_guard<std::mutex> lock(threadMutex());
    // Written straight into the trace settings. The levels go over unconverted: a record with 10,
    // 50 and 90 gives a low reference of 10, a duration reference of 50 and a high reference of
    // 90. The record's result enables are not passed on.
    m_settings.lowReference = pulse.lo;
    m_settings.durationReference = pulse.mid;
    m_settings.highReference = pulse.hi;
    m_settings.referencesInVoltage = pulse.volt;
    m_settings.pulseAlgorithm = pulse.algo;
    m_settings.equivalentSampling = pulse.highres;
    m_settingsChanged.store(true);
}

bool CMeasTrace::takeResult(CTraceResult* result, CTracePulseData* pulse, CSQMStatus* status, double* measTime)
{
    std::lock_guard<std::mutex> lock(threadMutex());
    // Checked before any output is written, so a caller without a pending trace keeps its old
    // pulse and status values.
    if (!takeResultLocked(result, measTime))
        return false;
    if (pulse)
        *pulse = m_pulse;
    if (status)
        *status = m_status;
    return true;
}

CSQMSettings CMeasTrace::sqmSettingsCopy()
{
    std::lock_guard<std::mutex> lock(threadMutex());
    return m_sqm;
}

// The caller must already hold the thread mutex; locking it again here would deadlock.
void CMeasTrace::keepResultLocked(const CTraceResult& trace, const CSQMStatus& status)
{
    CTraceMeasBase::keepResultLocked(trace, status);
    m_status = status;
    // Taken in the same locked section, so takeResult never sees half a block.
    // Without the model's pulse analysis the last block stays.
    if (device()->isPulseAnalysisSupported())
        m_pulse = CTracePulseData::fromResult(trace);
}

QString CMeasTrace::configureTraceText() const
{
    return QStringLiteral("Configuring trace measurement...");
}

CTraceMeasBase::AutoAdjustTexts CMeasTrace::autoAdjustTexts() const
{
    // Texts in tr() can be translated; the two level messages are fixed.
    AutoAdjustTexts t;
    t.start = tr("START OF TRACE AUTO ADJUST ------");
    t.levelSetupFailed = QStringLiteral("Trace setup failed.");
    t.levelMeasureFailed = QStringLiteral("Trace measurement failed.");
    t.scanSetupFailed = tr("Failed to setup trace (free running).\n");
    t.finalSetupFailed = tr("Failed to setup trace (free running).\n");
    return t;
}

QString CMeasTrace::currentTriggerLevelText(double level) const
{
    return tr("Current sensor trigger level is %1 dBm").arg(level);
}

// This and the three hooks below let the base report through signals that are declared in this
// class.
void CMeasTrace::emitAutosetFinished(double lower, double upper, double trigger, double traceTime, bool noStableRate,
                                     double dropout)
{
    emit autoset_finished(lower, upper, trigger, traceTime, noStableRate, dropout);
}

void CMeasTrace::emitAutosetFailed()
{
    emit autoset_failed();
}

void CMeasTrace::emitNoTrigger(const QDateTime& lastArmed)
{
    emit no_trigger(lastArmed);
}

void CMeasTrace::emitTriggerChanged(double level, double minimum, double maximum)
{
    emit trigger_changed(level, minimum, maximum);
}
