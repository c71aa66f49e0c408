#ifndef KVN_TRACE_COTATRACEMEAS_H
#define KVN_TRACE_COTATRACEMEAS_H

#include "trace/ctracemeasbase.h"

// The worker of the OTA trace window: the trace loop and auto-adjust for a
// three-antenna sensor that delivers one trace per antenna at once (the
// window's settings have the three-antenna mode on and the enabled antennas
// in their mask). Only the traces are handed out: no frequency-selective
// settings, pulse block or status. The auto-adjust reads antenna 2's trace
// for levels and repetition frequency and antenna 1's for the minima.
class COTATraceMeas : public CTraceMeasBase
{
    Q_OBJECT
public:
    COTATraceMeas(QObject* parent, CDeviceVisa* device);
    ~COTATraceMeas() override;

    // GUI thread.
    void setSettings(const CTraceSettings& settings, int pauseMs);
    // The pending traces and their time (s); false, with nothing written,
    // when there are none. Outputs may be null.
    bool takeResult(CTraceResult* result, double* measTime);

signals:
    void no_trigger(QDateTime cLastArmed);
    void autoset_finished(double lowerLevel, double upperLevel, double triggerLevel, double traceTime,
                          bool noStableRate, double dropoutTime);
    void autoset_failed();
    void trigger_changed(double level, double minimum, double maximum);

protected:
    QString configureTraceText() const override;
    AutoAdjustTexts autoAdjustTexts() const override;
    QString currentTriggerLevelText(double level) const override;
    void emitAutosetFinished(double lower, double upper, double trigger, double traceTime, bool noStableRate,
                             double dropout) override;
    void emitAutosetFailed() override;
    void emitNoTrigger(const QDateTime& lastArmed) override;
    void emitTriggerChanged(double level, double minimum, double maximum) override;
};

#endif
