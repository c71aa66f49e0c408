#ifndef KVN_AVERAGE_CMEASCONTAV_H
#define KVN_AVERAGE_CMEASCONTAV_H

#include "measworker/measresultqueue.h"
#include "measworker/measthread.h"
#include "sensor/records/ccontavsettings.h"
#include "sensor/records/csqmsettings.h"

// One queued continuous-average reading with the frequency-selective status
// read with it.
struct CContAvQueueEntry {
    CContAvResult result;
    CSQMStatus status;
};

// The worker of the continuous-average window: opens the window's sensor,
// configures continuous average and queues one averaged reading after the
// other until it is told to stop. The window polls the queue; data_available
// is never emitted.
class CMeasContAv : public CMeasThread
{
    Q_OBJECT
public:
    static constexpr int kQueueCapacity = 10000;

    // The capacity is the class's unless a test asks for another.
    CMeasContAv(QObject* parent, CDeviceVisa* device, int queueCapacity = kQueueCapacity);
    ~CMeasContAv() override;

    // GUI thread. A null frequency-selective pointer keeps the previous copy;
    // the settings-changed flag is raised either way.
    void setSettings(const CContAvSettings& settings, const CSQMSettings* sqmSettings);
    // Takes the oldest reading: *time its measurement time (s), *pending the
    // readings that were queued, this one included. False, with nothing
    // written, when the queue is empty.
    bool takeResult(CContAvResult* result, CSQMStatus* status, double* time, int* pending);
    void clearResults();
    int queueCapacity() const { return m_queue.capacity(); }
    int queuedResults() const { return m_queue.size(); }

    // Worker side: queues a reading; waits while the queue is full. False,
    // with the reading dropped, when a stop arrived meanwhile.
    bool putResult(const CContAvResult& result, const CSQMStatus& status);

    CContAvSettings settingsCopy();
    CSQMSettings sqmSettingsCopy();

signals:
    // Lower and upper power limit of the sensor in dBm.
    void range_changed(double minPower, double maxPower);
    // The frequency range in Hz that the run holds its frequency in: with
    // the first configuration of a run, and again whenever it moves.
    void frequency_range_changed(double minHz, double maxHz);

protected:
    QString startTraceText() const override;
    QString configureTraceText() const override;
    QString timeoutText() const override;
    void discardResults() override;
    void runBegins() override;
    bool configureSensor() override;
    void sensorConfigured() override;
    Outcome measureOnce(CPrecisionTimer& timer) override;

private:
    CMeasResultQueue<CContAvQueueEntry> m_queue;
    CContAvSettings m_settings;
    CSQMSettings m_sqmSettings;
    // One record of each serves a whole run.
    CContAvResult m_result;
    CSQMStatus m_status;
    double m_notedMinPower = 0;
    double m_notedMaxPower = 0;
    // The range last sent with frequency_range_changed in this run.
    double m_sentMinFreq = 0;
    double m_sentMaxFreq = 0;
    bool m_frequencyRangeSent = false;
};

// True when either power limit moved by more than 0.001 dB.
bool powerRangeMoved(double oldMin, double oldMax, double newMin, double newMax);

#endif
