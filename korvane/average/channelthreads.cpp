/*
 * Runs work on one thread per channel and tracks it by counts instead of flags. Posting copies the
 * work into a channel's slot and raises its posted count; the channel's thread copies it out, runs
 * it with the mutex released and then sets done to the count it had taken. A wait ends once done
 * has reached the count that post() handed back. One mutex guards the slots, these counts and the
 * separate signal counters.
 */
#include "average/channelthreads.h"

#include <QCoreApplication>

#include <chrono>

ChannelThreads::ChannelThreads(const QVector<bool>& channels)
{
    for (int channel = 0; channel < channels.size(); ++channel) {
        if (!channels.at(channel))
            continue;
        // The channel keeps its place in the flags as its number: true, false, true gives two
        // threads, for channels 0 and 2.
        m_numbers << channel;
        m_channels.push_back(std::make_unique<Channel>());
        m_channels.back()->channel = channel;
    }
}

ChannelThreads::~ChannelThreads()
{
    Work exit;
    exit.kind = Work::Exit;
    // Seen to end under the mutex: Qt's hand-over at a thread's end is out
    // of the thread sanitizer's sight.
    waitFor(post(exit, {}));
    for (const auto& c : m_channels) {
        // After a failed start() the channels behind the failing one have no thread object at all,
        // so only started ones may be joined.
        if (c->started)
            c->thread->wait();
    }
}

bool ChannelThreads::start()
{
    for (const auto& c : m_channels) {
        // A thread of Qt's: a sensor's session may need an event loop to
        // wait in (a LAN sensor's port check).
        c->thread.reset(QThread::create([this, channel = c.get()] { serve(*channel); }));
        c->thread->start();
        c->started = c->thread->isRunning() || c->thread->isFinished();
        if (!c->started)
            return false;
    }
    return true;
}

QString ChannelThreads::startFailureText()
{
    return QCoreApplication::translate("ChannelThreads",
                                       "The channels cannot be measured: the system has no threads left.");
}

void ChannelThreads::serve(Channel& c)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    uint64_t seen = 0;
    for (;;) {
        m_workPosted.wait(lock, [&] { return c.posted != seen; });
        // Work is not queued. If posted goes from 3 to 5 before this thread gets the mutex, the
        // slot holds only the fifth work; it is run, done becomes 5, and whoever waits for 4 is
        // released as well.
        seen = c.posted;
        // Copied under the mutex, since post() may overwrite the slot as soon as the mutex is
        // free.
        const Work work = c.work;
        if (work.kind == Work::Exit) {
            c.done = seen;
            m_workDone.notify_all();
            return;
        }
        lock.unlock();
        if (work.kind == Work::Job) {
            work.job(c.channel);
        } else if (work.kind == Work::Repeat) {
            while (work.step(c.channel)) {
                lock.lock();
                // The pause waits on the same condition as idle threads, so new work cuts it
                // short. done then gets the old count, and the wait at the top of the loop returns
                // at once with the new work.
                const bool other = m_workPosted.wait_for(lock, std::chrono::milliseconds(work.pauseMs),
                                                         [&] { return c.posted != seen; });
                lock.unlock();
                if (other)
                    break;
            }
        }
        lock.lock();
        c.done = seen;
        m_workDone.notify_all();
    }
}

std::vector<std::pair<ChannelThreads::Channel*, uint64_t>> ChannelThreads::post(const Work& work,
                                                                                 const QVector<int>& only)
{
    std::vector<std::pair<Channel*, uint64_t>> posted;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& c : m_channels) {
            if (!only.isEmpty() && !only.contains(c->channel))
                continue;
            c->work = work;
            posted.emplace_back(c.get(), ++c->posted);
        }
    }
    m_workPosted.notify_all();
    return posted;
}

void ChannelThreads::waitFor(const std::vector<std::pair<Channel*, uint64_t>>& posted)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (const auto& p : posted) {
        // A thread that never started does no work.
        if (!p.first->started)
            continue;
        m_workDone.wait(lock, [&] { return p.first->done >= p.second; });
    }
}

// Must not be called from the thread of a channel it addresses: it would wait for a done count
// that only that thread can raise.
void ChannelThreads::each(const std::function<void(int)>& job, const QVector<int>& only)
{
    Work work;
    work.kind = Work::Job;
    work.job = job;
    waitFor(post(work, only));
}

// The step goes on running after this returns, so whatever it refers to must live until later
// work, such as pause(), has ended it.
void ChannelThreads::repeat(const std::function<bool(int)>& step, const QVector<int>& only, int pauseMs)
{
    Work work;
    work.kind = Work::Repeat;
    work.step = step;
    work.pauseMs = pauseMs;
    post(work, only);
}

void ChannelThreads::signal()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_signals;
    }
    m_signalled.notify_all();
}

void ChannelThreads::waitForSignal(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_signalled.wait_for(lock, timeout, [this] { return m_signals != m_signalsSeen; });
    // Signals are not added up: three calls of signal() before this point end one wait, and the
    // next wait needs a fourth.
    m_signalsSeen = m_signals;
}
