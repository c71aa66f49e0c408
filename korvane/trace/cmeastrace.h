#ifndef KVN_TRACE_CMEASTRACE_H
#define KVN_TRACE_CMEASTRACE_H

#include "sensor/records/cautopulsesettings.h"
#include "sensor/records/ctracepulsedata.h"
#include "trace/ctracemeasbase.h"

// The worker of the trace (scope) window: owns the window's sensor while a
// run lasts, configures the trace mode, takes one trace after the other and
// keeps the newest untaken one, with its pulse values and frequency-selective
// status, for the window. Between traces it serves the window's requests.
class CMeasTrace : public CTraceMeasBase
{
    Q_OBJECT
public:
    CMeasTrace(QObject* parent, CDeviceVisa* device);
    ~CMeasTrace() override;

    // GUI thread. A null frequency-selective pointer keeps the previous copy;
    // the settings-changed flag is raised either way.
    void setSettings(const CTraceSettings& settings, int pauseMs, const CSQMSettings* sqm);
    // The six fields of the window's pulse record that the sensor's pulse
    // analysis uses; raises the settings-changed flag.
    void setAutoPulseSettings(const CAutoPulseSettings& pulse);
    // The pending trace with its pulse block, status and time (s); false,
    // with nothing written, when there is none. Outputs may be null.
    bool takeResult(CTraceResult* result, CTracePulseData* pulse, CSQMStatus* status, double* measTime);
    CSQMSettings sqmSettingsCopy();

signals:
    // Suggested levels (dBm, without the offset), trigger level (dBm), trace
    // time and dropout time (s); noStableRate when no stable repetition
    // frequency was found (or the signal is CW or noise).
    void autoset_finished(double lowerLevel, double upperLevel, double triggerLevel, double traceTime,
                          bool noStableRate, double dropoutTime);
    void autoset_failed();
    // No trigger within the measurement time-out; the acquisition armed at
    // cLastArmed stays armed.
    void no_trigger(QDateTime cLastArmed);
    // The sensor's trigger level and limits (dBm) after a configuration.
    void trigger_changed(double level, double minimum, double maximum);

protected:
    QString configureTraceText() const override;
    AutoAdjustTexts autoAdjustTexts() const override;
    QString currentTriggerLevelText(double level) const override;
    const CSQMSettings* sqmSettingsForSetup() override { return &m_sqm; }
    bool readsSqmStatus() const override { return true; }
    void keepResultLocked(const CTraceResult& trace, const CSQMStatus& status) override;
    void emitAutosetFinished(double lower, double upper, double trigger, double traceTime, bool noStableRate,
                             double dropout) override;
    void emitAutosetFailed() override;
    void emitNoTrigger(const QDateTime& lastArmed) override;
    void emitTriggerChanged(double level, double minimum, double maximum) override;

private:
    CSQMSettings m_sqm;
    CTracePulseData m_pulse;
    CSQMStatus m_status;
};

#endif
