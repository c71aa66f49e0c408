#ifndef KVN_AVERAGE_MEASMULTICHANNEL_H
#define KVN_AVERAGE_MEASMULTICHANNEL_H

#include "average/measdevicesthread.h"
#include "measworker/measresultqueue.h"
#include "sensor/records/ccontavsettings.h"

#include <QVector>

#include <atomic>
#include <mutex>

// The run that the two multi-channel workers share: connect every enabled
// channel, then let each enabled channel, on a thread of its own
// (ChannelThreads), initiate a reading whenever it has none running and
// fetch it once it is ready, so that slow and fast sensors run side by
// side and no sensor ever waits for another's answer. A run ends on a stop,
// on any failure, or before measuring on a short configuration or a
// channel that cannot be opened; the channels opened are closed again,
// each on its own thread.
//
// The run's own thread takes the configuration copy when it changed or an
// identification was asked for (the copy and the clearing of both requests
// happen in one lock section, so nothing handed over meanwhile is lost):
// every channel finishes the step it is in, then each identifies and
// configures side by side, settings_applied follows, and the channels
// measure again. Between those it announces data_available once every
// enabled channel has delivered, and tests the stop request every 1 ms.
//
// Silence is a sensor that does not answer within its own time-out (its
// SCPI session's, or the legacy driver's wait): nothing is shortened, so a
// sensor that answers late but within it is healthy. Sensors that fall
// silent together cost one time-out, not one each: every channel is asked
// all the time, so their questions time out side by side; once a channel
// failed, every other one finishes the question it is in and each one that
// stays silent is named. A legacy sensor's driver tells from its own memory
// that a reading is not ready yet: one whose sensor has said nothing for
// kLegacyQuietMs is asked a question that needs its answer.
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

    // A legacy channel whose reading is not ready and whose sensor has said
    // nothing for this long is asked whether it still answers.
    static constexpr int kLegacyQuietMs = 500;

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
    // meas_error, unless the device's failure is the stop's.
    void reportErrorOf(CDeviceVisa* device);
    // A set-up of channel i that failed: named as a reading would name it
    // when the sensor fell silent or went away, else the configuration
    // error text before the text the window has not taken yet.
    void reportSetupFailure(int i, CDeviceVisa* device);
    // A legacy channel whose reading is not ready: false when its sensor
    // has been quiet for kLegacyQuietMs and does not answer a question.
    static bool legacyChannelAnswers(CDeviceVisa* device);

    std::atomic<double> m_lastDataTime{0.0};
    std::atomic<ChannelFault> m_fault{ChannelFault::None};
    std::atomic<int> m_faultChannel{-1};
    mutable std::mutex m_faultMutex;
    QVector<ChannelFault> m_faults;
    // Keeps the configuration error texts of channels that fail side by
    // side whole, one before the other.
    std::mutex m_setupTextMutex;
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
