#ifndef KVN_TRACE_CTRACEMEASBASE_H
#define KVN_TRACE_CTRACEMEASBASE_H

#include "measworker/measthread.h"
#include "sensor/records/csqmsettings.h"
#include "sensor/records/ctraceresult.h"
#include "sensor/records/ctracesettings.h"
#include "trace/traceautoadjust.h"

#include <QDateTime>

#include <atomic>
#include <memory>

// What the trace thread and the OTA trace thread share: the loop that
// configures the sensor, takes one trace after the other and keeps at most
// one of them for the window, the requests served between two acquisitions
// (new settings, re-arming a single acquisition, zeroing, auto-adjust) and
// the auto-adjust procedure. The two threads differ in their texts, in the
// frequency-selective settings and the pulse and status blocks the trace
// thread adds, and in the order of their signals.
//
// Flags the GUI thread sets and the worker reads (stop, settings changed and
// the three requests) are atomics; everything else that both sides touch is
// guarded by the thread mutex. The configuration and the auto-adjust run
// with the mutex held, so a window call that takes it (setSettings,
// takeResult, takeMeasurementError) waits for them; a stop request does not.
class CTraceMeasBase : public CMeasThread
{
    Q_OBJECT
public:
    ~CTraceMeasBase() override;

    // GUI thread.
    // Allows one more acquisition in single trigger mode.
    void requestTrigger() { m_triggerRequest.store(true); }
    // Runs the auto-adjust between the next two acquisitions.
    void requestAutoAdjust() { m_autoAdjustRequest.store(true); }
    bool isAutoAdjustRequested() const { return m_autoAdjustRequest.load(); }
    CTraceSettings settingsCopy();
    // The results the window has not taken yet (0 or 1).
    int pendingResults();

protected:
    CTraceMeasBase(QObject* parent, CDeviceVisa* device);

    // The auto-adjust's messages that differ between the threads.
    struct AutoAdjustTexts {
        QString start;               // debug line at the start (translated)
        QString levelSetupFailed;    // error line, phase 1
        QString levelMeasureFailed;  // error line, phase 1
        QString scanSetupFailed;     // error text with meas_error, phase 2
        QString finalSetupFailed;    // error text with meas_error, phase 3
    };
    virtual AutoAdjustTexts autoAdjustTexts() const = 0;
    // "Current sensor trigger level is %1 dBm" in the thread's own context.
    virtual QString currentTriggerLevelText(double level) const = 0;
    // The frequency-selective settings for SetupTrace; null for none.
    virtual const CSQMSettings* sqmSettingsForSetup() { return nullptr; }
    // Whether MeasureTrace reads the frequency-selective status.
    virtual bool readsSqmStatus() const { return false; }
    // With the mutex held: the working trace becomes the pending result.
    // The trace thread adds its pulse and status blocks.
    virtual void keepResultLocked(const CTraceResult& trace, const CSQMStatus& status);

    // The signals of the derived classes (each declares its own, in its own
    // order).
    virtual void emitAutosetFinished(double lower, double upper, double trigger, double traceTime, bool noStableRate,
                                     double dropout) = 0;
    virtual void emitAutosetFailed() = 0;
    virtual void emitNoTrigger(const QDateTime& lastArmed) = 0;
    virtual void emitTriggerChanged(double level, double minimum, double maximum) = 0;

    // Worker, with the thread mutex held: finds settings for the signal at
    // the sensor input in three phases of free-running acquisitions (level
    // search, FFT scan for the repetition frequency, final analysis over two
    // periods). Returns the result code (autoadjust::Code); with codes 1 and
    // 2 every field of *out is set, with 3 and 4 only the dropout time (0).
    int autoAdjust(CAutoAdjustResult* out);

    // GUI thread, under the mutex: the settings copy for the next pass.
    void storeSettingsLocked(const CTraceSettings& settings, int pauseMs);
    // GUI thread, under the mutex: the pending result out; false without one.
    bool takeResultLocked(CTraceResult* result, double* measTime);

    void run() override;
    void clearStaleRequests() override;

    // CMeasThread hooks. This loop calls configureSensor() and none of the others.
    QString startTraceText() const override { return QString(); }
    QString timeoutText() const override { return QString(); }
    void discardResults() override {}
    bool configureSensor() override;
    Outcome measureOnce(CPrecisionTimer&) override { return Outcome::Continue; }

    CTraceSettings m_settings;
    int m_pauseMs = 0;
    int m_pending = 0;
    // Three arrays of 8192 values each: kept on the heap, and only from the
    // first result on (the worker comes with its window, which most
    // sessions never start).
    std::unique_ptr<CTraceResult> m_result;
    std::atomic<bool> m_triggerRequest{false};
    std::atomic<bool> m_autoAdjustRequest{false};

private:
    // One pass's auto-adjust with its signals; false when the run must end.
    bool serveAutoAdjust(std::unique_lock<std::mutex>& lock);
    // One pass's configuration; false when the run must end (after meas_error).
    bool configure(std::unique_lock<std::mutex>& lock);
    // Sleeps the window's pause in short steps, so that a stop still ends it.
    void pauseBeforeAcquisition(int ms);
};

#endif
