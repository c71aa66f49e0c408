#ifndef KVN_AVERAGE_MEASMULTICHANNEL_H
#define KVN_AVERAGE_MEASMULTICHANNEL_H

#include "average/measdevicesthread.h"
#include "measworker/measresultqueue.h"
#include "sensor/records/ccontavsettings.h"

#include <QVector>

#include <atomic>
#include <mutex>

class ChannelThreads;

// The run that the two multi-channel workers share. Each enabled channel is
// an object of its own (Channel) on a thread of its own (ChannelThreads):
// its copy of the channel's settings, the opening of its sensor, its
// set-up, its steps (a reading initiated whenever none runs, fetched once
// it is ready) and what it delivered are its members, so that slow and fast
// sensors run side by side and no sensor ever waits for another's answer.
// The channels open their sensors side by side too; a stop during the
// opening lets no channel go on to its next step, and one that could not
// be opened ends the run once every other one has ended its opening. A run
// ends on a stop, on any failure, or before measuring on a short
// configuration; the channels opened are closed again, each on its own
// thread.
//
// The run's own thread is a short loop that waits for the channels' signal
// (a reading, a failure), a stop or new settings, and otherwise sleeps.
// When the configuration changed or an identification was asked for, it
// takes the copy (the copy and the clearing of both requests happen in one
// lock section, so nothing handed over meanwhile is lost): every channel
// finishes the step it is in, then each takes its settings and identifies
// and configures side by side, settings_applied follows, and the channels
// measure again. It announces data_available once every enabled channel
// has delivered and a reading came since the last announcement.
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
//
// A channel is shown waiting while a call of its sensor is overdue: it has
// gone unanswered for clearly longer than that sensor has taken to answer
// lately (foundation/silentcut.h, the rule every wait that is said shares),
// so a sensor that is slow but answers as it always did is never marked,
// however long its readings take, and neither is one that has not answered
// yet. The run's watch tells the window when such a wait begins and ends.
class CMeasMultiChannel : public CMeasDevicesThread
{
    Q_OBJECT
public:
    static constexpr int kQueueCapacity = 1000;

    ~CMeasMultiChannel() override;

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

    // The channel measures in the run that runs (it neither pauses nor
    // closes). Any thread.
    bool isMeasuring(int channel) const;
    // GUI thread: when a call of the channel's sensor became overdue, the
    // wait its row shows (0: none); as the run last told it (waits_changed).
    qint64 overdueSinceMs(int channel) const;
    // A call of the channel's sensor went unanswered for its whole
    // time-out in the last run, whether that ended the run or was cut by a
    // stop. Any thread.
    bool hasTimedOut(int channel) const;

    // A legacy channel whose reading is not ready and whose sensor has said
    // nothing for this long is asked whether it still answers.
    static constexpr int kLegacyQuietMs = 500;
    // The run's loop wakes at least this often, signal or not.
    static constexpr int kPassMs = 20;

protected:
    CMeasMultiChannel(QObject* parent, const QVector<CDeviceVisa*>& devices);

    enum class Fetch { Delivered, NotReady, Failed, Stopped };

    void run() override;
    void wakeRun() override;

    // Before each start, on the GUI thread.
    void discardResults() override { discardQueued(); }

    // The hooks, called on the channels' threads (discardQueued() and
    // takeExtraSettings() on the run's).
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
    class Channel;
    struct RunState;
    // What a channel's thread keeps for any other to read.
    struct ChannelFlags {
        std::atomic<bool> measuring{false};
        std::atomic<bool> timedOut{false};
    };

    void traceContext(CDeviceVisa* device);
    // A failed call of channel i: a silent or lost sensor is said in one
    // line naming it; any other failure by the device's error context. A
    // call cut by a stop says nothing. Any thread; returns the fault.
    ChannelFault reportChannelFailure(int i, CDeviceVisa* device);
    // Channel i's call ended: notes when its sensor left it unanswered for
    // the whole time-out (a stop's cut of that silence included).
    void noteTimeOut(int i, CDeviceVisa* device);
    // meas_error, unless the device's failure is the stop's.
    void reportErrorOf(CDeviceVisa* device);
    // A set-up of channel i that failed: named as a reading would name it
    // when the sensor fell silent or went away, else the configuration
    // error text before the text the window has not taken yet.
    void reportSetupFailure(int i, CDeviceVisa* device);
    // Channel i could not be opened: said as the run's opening says it.
    void reportOpeningFailure(int i, CDeviceVisa* device, bool checked);
    // A legacy channel whose reading is not ready: false when its sensor
    // has been quiet for kLegacyQuietMs and does not answer a question.
    static bool legacyChannelAnswers(CDeviceVisa* device);
    // The run's loop from the opened channels on; false when a channel failed.
    bool measure(RunState& state, std::vector<std::unique_ptr<Channel>>& channels, const QVector<int>& opened);

    std::atomic<double> m_lastDataTime{0.0};
    std::atomic<ChannelFault> m_fault{ChannelFault::None};
    std::atomic<int> m_faultChannel{-1};
    mutable std::mutex m_faultMutex;
    QVector<ChannelFault> m_faults;
    // Keeps the configuration error texts of channels that fail side by
    // side whole, one before the other.
    std::mutex m_setupTextMutex;
    // One per channel, for the thread object's whole life.
    const std::unique_ptr<ChannelFlags[]> m_flags;
    // The threads of the run that runs, woken by wakeRun().
    std::mutex m_wakeMutex;
    ChannelThreads* m_threads = nullptr;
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
    // limit and the stopwatch time as it is queued.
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
        // Stamped as it joins the queue: channels that finish together
        // queue their readings in the order of their times, which every
        // sink takes them in.
        return m_queue.put(r, m_stopRequest, [&timer](Result& queued) { queued.time = elapsedSeconds(timer); })
                   ? Fetch::Delivered
                   : Fetch::Stopped;
    }

private:
    CMeasResultQueue<Result> m_queue;
};

#endif
