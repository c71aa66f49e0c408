#ifndef KVN_AVERAGE_CMEASOTASINGLE_H
#define KVN_AVERAGE_CMEASOTASINGLE_H

#include "measworker/measresultqueue.h"
#include "measworker/measthread.h"
#include "sensor/records/ccontavsettings.h"

// The worker of the OTA single window: opens the window's three-antenna
// sensor, configures it with the window's settings (whose antenna mask picks
// the antennas and their transmit paths) and queues one three-antenna
// reading after the other until it is told to stop. After every zeroing the
// sensor is configured again before the next reading. The window polls the
// queue; data_available is never emitted.
class CMeasOTASingle : public CMeasThread
{
    Q_OBJECT
public:
    static constexpr int kQueueCapacity = 10000;

    // The capacity is the class's unless a test asks for another.
    CMeasOTASingle(QObject* parent, CDeviceVisa* device, int queueCapacity = kQueueCapacity);
    ~CMeasOTASingle() override;

    // GUI thread.
    void setSettings(const CContAvSettings& settings);
    // Takes the oldest reading: *time its time stamp (s), *pending the
    // readings that were queued, this one included. False, with nothing
    // written, when the queue is empty.
    bool takeResult(COTASingleResult* result, double* time, int* pending);
    void clearResults();
    int queueCapacity() const { return m_queue.capacity(); }
    int queuedResults() const { return m_queue.size(); }
    CContAvSettings settingsCopy();

    // Worker side: queues a reading; waits while the queue is full. False,
    // with the reading dropped, when a stop arrived meanwhile.
    bool putResult(const COTASingleResult& result);

signals:
    // Lower and upper power limit of the sensor in dBm.
    void range_changed(double minPower, double maxPower);

protected:
    QString startTraceText() const override;
    QString configureTraceText() const override;
    QString timeoutText() const override;
    void discardResults() override;
    void runBegins() override;
    bool configureSensor() override;
    void sensorConfigured() override;
    bool measureAfterZero() override;
    Outcome measureOnce(CPrecisionTimer& timer) override;

private:
    CMeasResultQueue<COTASingleResult> m_queue;
    CContAvSettings m_settings;
    // One record serves a whole run.
    COTASingleResult m_result;
    double m_notedMinPower = 0;
    double m_notedMaxPower = 0;
};

#endif
