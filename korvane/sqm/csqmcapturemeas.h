#ifndef KVN_SQM_CSQMCAPTUREMEAS_H
#define KVN_SQM_CSQMCAPTUREMEAS_H

#include "measworker/measthread.h"
#include "sensor/records/csqmsettings.h"

#include <QDateTime>

// The capture worker that the signal check and the I/Q analyzer share: it
// configures the sensor's I/Q capture and captures one record after the
// other into a single hand-off slot. A new capture starts only after the
// window has taken the previous result, so a slow window slows the sensor
// down instead of piling results up. Stop and settings requests are still
// served every 25 ms while a result waits. The subclasses decide what the
// device's result codes mean for the run.
class CSQMCaptureMeas : public CMeasThread
{
    Q_OBJECT
public:
    static constexpr unsigned long kPassPauseMs = 25;

    CSQMCaptureMeas(QObject* parent, CDeviceVisa* device);
    ~CSQMCaptureMeas() override;

    // GUI thread. Copies the record and the capture delay, and the sensor
    // settings when given; raises the settings-changed flag.
    void setSettings(const CSQMSignalCheckSettings& settings, int captureDelayMs, const CSQMSettings* sqmSettings);
    // Takes the waiting result, its status and its time (s since the loop
    // started). False, with nothing written, when none waits.
    bool takeResult(CSQMSignalCheckResult* result, CSQMStatus* status, double* time);
    void requestStop() { requestMeasurementStop(); }
    void takeError(QString* text) { takeMeasurementError(text); }
    // Results waiting in the slot: 0 or 1.
    int waitingResults();

    CSQMSignalCheckSettings settingsCopy();
    CSQMSettings sqmSettingsCopy();
    int captureDelay();

protected:
    QString startTraceText() const override { return QString(); }
    // A time-out is handled by the subclasses' result codes.
    QString timeoutText() const override { return QString(); }
    // The waiting result stays: the window has been told about it.
    void discardResults() override {}
    void runBegins() override;
    bool configureSensor() override;
    Outcome measureOnce(CPrecisionTimer& timer) override;
    unsigned long pauseMs() const override { return kPassPauseMs; }
    void runEnds() override;

    // Whether this pass captures at all (the slot is checked besides).
    virtual bool capturesInMode(const CSQMSignalCheckSettings&) const { return true; }
    // Called before the set-up with the thread mutex held.
    virtual void beforeSetup() {}
    // A code other than 0 (a record) and 4 (aborted on a request).
    virtual Outcome handleCode(int code) = 0;
    // The device's failure context to the log, then meas_error; the run goes on.
    void reportAndContinue();

    // Copied under the thread mutex.
    CSQMSignalCheckSettings m_settings;
    CSQMSettings m_sqmSettings;
    int m_captureDelayMs = 0;
    // Worker only.
    QDateTime m_lastArmed;

private:
    // Sleeps the capture delay; false when a request cut it short.
    bool waitCaptureDelay(int ms);

    CSQMSignalCheckResult m_result;
    CSQMStatus m_status;
    CSQMSignalCheckResult m_slotResult;
    CSQMStatus m_slotStatus;
    int m_waiting = 0;
};

#endif
