#ifndef KVN_AVERAGE_CMEASTIMESLOT_H
#define KVN_AVERAGE_CMEASTIMESLOT_H

#include "measworker/measthread.h"
#include "sensor/records/ctimeslotsettings.h"

// The worker of the timeslot window: configures the sensor's timeslot mode
// and takes one triggered reading after the other. It holds at most one
// reading, announces it with data_available and takes the next only after
// the window has taken it. A configuration that leaves the sensor's trigger
// level or its limits other than before is told with trigger_changed; a
// reading without trigger with no_trigger.
//
// A failed reading is reported and the loop goes on; a run of
// kFailureLimit failed readings in a row (a sensor that has gone) ends the
// run, with the one meas_error of the first.
class CMeasTimeslot : public CMeasThread
{
    Q_OBJECT
public:
    static constexpr int kFailureLimit = 5;
    static constexpr unsigned long kPauseMs = 10;

    CMeasTimeslot(QObject* parent, CDeviceVisa* device);
    ~CMeasTimeslot() override;

    // GUI thread.
    void setSettings(const CTimeslotSettings& settings);
    // Copies the held reading out. False, with nothing written, when none is held.
    bool takeResult(CTimeslotResult* result);
    int pendingResults();
    CTimeslotSettings settingsCopy();

signals:
    void no_trigger();
    // Level and limits in dBm as the sensor reports them.
    void trigger_changed(double level, double min, double max);

protected:
    QString startTraceText() const override;
    QString configureTraceText() const override;
    QString timeoutText() const override;
    void discardResults() override {}
    void runBegins() override;
    bool configureSensor() override;
    void sensorConfigured() override;
    Outcome measureOnce(CPrecisionTimer& timer) override;
    unsigned long pauseMs() const override { return kPauseMs; }

private:
    CTimeslotSettings m_settings;
    // Guarded by the thread mutex.
    int m_pending = 0;
    CTimeslotResult m_held;
    // Worker only.
    CTimeslotResult m_result;
    double m_requestedLevel = 0;
    double m_notedMin = 0;
    double m_notedMax = 0;
    int m_failuresInARow = 0;
};

#endif
