#ifndef KVN_SQM_CSQMACLRMEAS_H
#define KVN_SQM_CSQMACLRMEAS_H

#include "measworker/measresultqueue.h"
#include "measworker/measthread.h"
#include "sensor/records/csqmsettings.h"

// One queued ACLR result with the sensor status read with it.
struct CSQMAclrQueueEntry {
    CSQMAclrResult result;
    CSQMStatus status;
};

// The worker of the ACLR window: opens the window's frequency-selective
// sensor, configures ACLR and queues one result after the other, 1 ms
// apart, until it is told to stop. A settings change aborts the running
// acquisition, drops the queued results and configures again before the
// next one; a zero request is served between two acquisitions. The window
// polls the queue; data_available is never emitted.
class CSQMAclrMeas : public CMeasThread
{
    Q_OBJECT
public:
    static constexpr int kQueueCapacity = 10000;

    // The capacity is the class's unless a test asks for another.
    CSQMAclrMeas(QObject* parent, CDeviceVisa* device, int queueCapacity = kQueueCapacity);
    ~CSQMAclrMeas() override;

    // GUI thread. Copies the record, and the sensor settings when given;
    // the copy of the sensor settings then takes the record's filter type
    // and bandwidth. Raises the settings-changed flag.
    void setSettings(const CSQMAclrSettings& settings, const CSQMSettings* sqmSettings);
    void requestStop() { requestMeasurementStop(); }
    // Takes the oldest result and its status; *pending gets the results
    // that were queued, this one included. False, with nothing written,
    // when the queue is empty.
    bool takeResult(CSQMAclrResult* result, CSQMStatus* status, int* pending);
    // Copies the error text out and clears it.
    void takeError(QString* text) { takeMeasurementError(text); }
    void clearResults() { m_queue.clear(); }
    int queueCapacity() const { return m_queue.capacity(); }
    int queuedResults() const { return m_queue.size(); }

    // Worker side: queues a result; waits while the queue is full. False,
    // with the result dropped, when a stop arrived meanwhile.
    bool putResult(const CSQMAclrResult& result, const CSQMStatus& status);

    CSQMAclrSettings settingsCopy();
    CSQMSettings sqmSettingsCopy();

protected:
    QString startTraceText() const override;
    QString configureTraceText() const override;
    QString timeoutText() const override;
    void discardResults() override;
    void runBegins() override;
    bool configureSensor() override;
    Outcome measureOnce(CPrecisionTimer& timer) override;
    // The sensor's own acquisition time paces the loop.
    unsigned long pauseMs() const override { return 1; }

private:
    CMeasResultQueue<CSQMAclrQueueEntry> m_queue;
    CSQMAclrSettings m_settings;
    CSQMSettings m_sqmSettings;
    CSQMAclrResult m_result;
    CSQMStatus m_status;
};

#endif
