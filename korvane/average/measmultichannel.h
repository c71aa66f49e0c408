#ifndef KVN_AVERAGE_MEASMULTICHANNEL_H
#define KVN_AVERAGE_MEASMULTICHANNEL_H

#include "average/measdevicesthread.h"
#include "measworker/measresultqueue.h"
#include "sensor/records/ccontavsettings.h"

#include <QVector>

#include <atomic>
#include <mutex>

// The loop that the two multi-channel workers share: connect every enabled
// channel, then pass after pass initiate a reading on each enabled channel
// that has none running and fetch each one that is ready, never waiting for
// a sensor, so that slow and fast sensors run side by side. A run ends on a
// stop, on any failure, or before the loop on a short configuration or a
// channel that cannot be opened; the channels opened are closed again.
//
// Each pass, in this order: take the configuration copy when it changed or
// an identification was asked for (the copy and the clearing of both
// requests happen in one lock section, so nothing handed over meanwhile is
// lost), identify, configure, initiate, fetch, announce data_available once
// every enabled channel has delivered, pause 1 ms, test the stop request.
// Each sensor's answer, each sensor's call and each closing count as
// progress, so that a stop cuts the I/O only of a sensor that does not
// answer, however many sensors the run still has to serve and close.
//
// Sensors that fall silent together (a hub that goes away) cost one
// time-out, not one each: once a channel's sensor did not answer or was
// lost, every other open channel is judged side by side, each SCPI one on
// a thread of its own and the legacy ones in turn on one more, all within
// kJudgeMs: fetched once more (the rest of the pass still delivers) and
// closed. Each one that stays silent is named, a legacy one too.
class CMeasMultiChannel : public CMeasDevicesThread
{
    Q_OBJECT
public:
    static constexpr int kQueueCapacity = 1000;

    // Seconds on the run's stopwatch of the last data_available.
    double lastDataAvailableTime() const { return m_lastDataTime.load(); }
    bool isIdentifyPending() const { return m_identifyRequest.load(); }
    QVector<CContAvSettings> configurationCopy();

    // How the sensor of a channel failed in the last run: it did not answer
    // within its time-out, or it went away. Any thread.
    enum class ChannelFault { None, Silent, Lost };
    ChannelFault lastFault() const { return m_fault.load(); }
    // The channel of lastFault(), the first that failed; -1 when the run
    // did not end on one.
    int lastFaultChannel() const { return m_faultChannel.load(); }
    // The fault of each channel, the first included.
    ChannelFault channelFault(int channel) const;

    // What a healthy sensor gets to answer once another channel's sensor
    // fell silent: its replies take milliseconds, and every silent sensor
    // beside the first costs the run this much, once.
    static constexpr int kJudgeMs = 750;

protected:
    CMeasMultiChannel(QObject* parent, const QVector<CDeviceVisa*>& devices);

    enum class Fetch { Delivered, NotReady, Failed, Stopped };

    void run() override;

    // Before each start, on the GUI thread.
    void discardResults() override { discardQueued(); }

    // The hooks, called on the worker.
    // Drops every queued result.
    virtual void discardQueued() = 0;
    // Copies what the subclass keeps beside the configuration; under the
    // thread mutex.
    virtual void takeExtraSettings() {}
    // Whether identification requests are served (the identify step).
    virtual bool servesIdentify() const { return false; }
    // The window's name, as a sensor's failed reading names the run.
    virtual QString runName() const = 0;
    virtual bool setupChannel(CDeviceVisa* device, const CContAvSettings& config) = 0;
    virtual bool initiateChannel(CDeviceVisa* device) = 0;
    // Fetches a ready reading and queues it with the stopwatch time.
    virtual Fetch fetchChannel(int channel, CDeviceVisa* device, const CContAvSettings& config,
                               const CPrecisionTimer& timer) = 0;

    // A device fetch's result code: 0 a reading, 4 and 5 none yet, any
    // other a failure.
    static Fetch fetchOutcome(int code);
    // Lower power limit of the device's sensor in W.
    static double minPowerWatt(CDeviceVisa* device);
    static double elapsedSeconds(const CPrecisionTimer& timer);

    qint64 lastProgressMs() const override;

    // Guarded by the thread mutex.
    QVector<CContAvSettings> m_configs;
    std::atomic<bool> m_identifyRequest{false};

private:
    void closeChannels(const QVector<bool>& open, bool report);
    void traceContext(CDeviceVisa* device);
    // A failed call of channel i: a silent or lost sensor is said in one
    // line naming it; any other failure by the device's error context. A
    // call cut by a stop says nothing. Any thread; returns the fault.
    ChannelFault reportChannelFailure(int i, CDeviceVisa* device);
    // The end of a run on a silent or lost sensor: every awaited channel
    // (open, still enabled, not failed) is fetched once within
    // kJudgeMs, and every open channel is closed; SCPI sensors side by
    // side, legacy ones in turn on one thread beside them.
    void judgeAndClose(const QVector<bool>& open, const QVector<bool>& awaited, const QVector<CContAvSettings>& local,
                       const CPrecisionTimer& timer);

    std::atomic<double> m_lastDataTime{0.0};
    std::atomic<ChannelFault> m_fault{ChannelFault::None};
    std::atomic<int> m_faultChannel{-1};
    mutable std::mutex m_faultMutex;
    QVector<ChannelFault> m_faults;
};

// A multi-channel worker with its bounded queue of readings, one record per
// channel reading; Result has the fields channel, offset, averageCount,
// minPower and time.
template <class Result>
class CMeasChannelQueue : public CMeasMultiChannel
{
public:
    using ResultType = Result;

    ~CMeasChannelQueue() override { stopAndWait(); }

    // GUI thread. Takes the oldest reading: *time its time (s), *pending the
    // readings that were queued, this one included. False, with nothing
    // written, when the queue is empty.
    bool takeResult(Result* result, double* time, int* pending)
    {
        Result r;
        int count = 0;
        if (!m_queue.take(&r, &count))
            return false;
        if (result)
            *result = r;
        if (time)
            *time = r.time;
        if (pending)
            *pending = count;
        return true;
    }
    void clearResults() { m_queue.clear(); }
    int queueCapacity() const { return m_queue.capacity(); }
    int queuedResults() const { return m_queue.size(); }

    // Worker side, also for tests and benchmarks: queues a reading; waits
    // while the queue is full. False, with the reading dropped, on a stop.
    bool putResult(const Result& result) { return m_queue.put(result, m_stopRequest); }

protected:
    CMeasChannelQueue(QObject* parent, const QVector<CDeviceVisa*>& devices, int queueCapacity)
        : CMeasMultiChannel(parent, devices)
        , m_queue(queueCapacity)
    {
    }

    void discardQueued() override { clearResults(); }

    // After a device's fetch call with result code: a reading gets the
    // channel, its averaging count, the channel's offset, the sensor's lower
    // limit and the stopwatch time, and is queued.
    Fetch queueReading(int code, Result& r, int channel, int averageCount, const CContAvSettings& config,
                       CDeviceVisa* device, const CPrecisionTimer& timer)
    {
        const Fetch outcome = fetchOutcome(code);
        if (outcome != Fetch::Delivered)
            return outcome;
        r.channel = channel;
        r.averageCount = averageCount;
        r.offset = config.offset;
        r.minPower = minPowerWatt(device);
        r.time = elapsedSeconds(timer);
        return putResult(r) ? Fetch::Delivered : Fetch::Stopped;
    }

private:
    CMeasResultQueue<Result> m_queue;
};

#endif
