#ifndef KVN_AVERAGE_CHANNELTHREADS_H
#define KVN_AVERAGE_CHANNELTHREADS_H

#include <QString>
#include <QThread>
#include <QVector>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// One thread for each channel of a run of several sensors: every call of a
// channel's sensor runs beside the others', so no sensor waits for another
// one's answer, and sensors that fall silent together (a hub that goes
// away) time out together, each after its own time-out. The caller hands
// work to the channels and waits for it; a channel's calls always run on
// its own thread, one after the other, as a sensor's session asks. What a
// channel has to tell the caller between two pieces of work (a reading, a
// failure) it tells with signal(), which the caller waits for.
class ChannelThreads
{
public:
    // A thread for each channel whose flag is set.
    explicit ChannelThreads(const QVector<bool>& channels);
    // Ends every thread after its current work and joins it.
    ~ChannelThreads();
    ChannelThreads(const ChannelThreads&) = delete;
    ChannelThreads& operator=(const ChannelThreads&) = delete;

    // Starts the threads; false when the system has no more (those that
    // did start end with the object).
    bool start();
    // What a run that could not start them says.
    static QString startFailureText();
    // The channels, in order.
    const QVector<int>& channels() const { return m_numbers; }

    // Every listed channel (all of them when the list is empty) runs
    // job(channel) on its own thread; returns once they all have. A channel
    // that repeats a step finishes that step first.
    void each(const std::function<void(int)>& job, const QVector<int>& only = {});
    // Every listed channel runs step(channel) on its own thread, again and
    // again pauseMs apart, until the step answers false or the channel is
    // given other work. Returns at once.
    void repeat(const std::function<bool(int)>& step, const QVector<int>& only, int pauseMs);
    // Every channel finishes the step it is in and waits.
    void pause() { each([](int) {}); }

    // Any thread: wakes the caller's waitForSignal(), now or at its next call.
    void signal();
    // Returns once signal() was called since the last return, or after the
    // time-out.
    void waitForSignal(std::chrono::milliseconds timeout);

private:
    struct Work {
        enum Kind { Idle, Job, Repeat, Exit } kind = Idle;
        std::function<void(int)> job;
        std::function<bool(int)> step;
        int pauseMs = 0;
    };
    struct Channel {
        int channel = 0;
        std::unique_ptr<QThread> thread;
        bool started = false;
        Work work;
        // Work handed over and work done, counted.
        uint64_t posted = 0;
        uint64_t done = 0;
    };

    void serve(Channel& c);
    // Hands the work to the listed channels; their counts to wait for.
    std::vector<std::pair<Channel*, uint64_t>> post(const Work& work, const QVector<int>& only);
    void waitFor(const std::vector<std::pair<Channel*, uint64_t>>& posted);

    QVector<int> m_numbers;
    std::vector<std::unique_ptr<Channel>> m_channels;
    std::mutex m_mutex;
    std::condition_variable m_workPosted;
    std::condition_variable m_workDone;
    // signal() calls, and those waitForSignal() has seen.
    uint64_t m_signals = 0;
    uint64_t m_signalsSeen = 0;
    std::condition_variable m_signalled;
};

#endif
