#ifndef KVN_MEASWORKER_MEASRESULTQUEUE_H
#define KVN_MEASWORKER_MEASRESULTQUEUE_H

#include "foundation/countingsemaphore.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>

// The bounded queue between one measurement worker and its window: the
// worker puts, the window's poll timer takes, oldest first. A pair of
// counting semaphores holds the free and the used slots, so a full queue
// turns into back-pressure on the worker instead of growth or loss.
//
// put() waits for a free slot in steps of kPutStepMs and gives up (dropping
// the entry) once the abandon flag is raised, so a stop request always
// reaches a worker that waits on a full queue. take() never waits.
//
// Locks: the take mutex admits one consumer at a time, the queue mutex
// guards the list; no semaphore is waited on while the queue mutex is held.
// A worker that discards results under its own thread mutex takes them in
// the order thread mutex, take mutex, queue mutex. All of them are standard
// primitives, which the thread sanitizer can follow.
template <class Entry>
class CMeasResultQueue
{
public:
    static constexpr int kPutStepMs = 20;

    explicit CMeasResultQueue(int capacity)
        : m_capacity(capacity > 0 ? capacity : 1)
        , m_free(m_capacity)
    {
    }
    CMeasResultQueue(const CMeasResultQueue&) = delete;
    CMeasResultQueue& operator=(const CMeasResultQueue&) = delete;

    int capacity() const { return m_capacity; }

    // Worker: appends the entry; blocks while the queue is full. False, with
    // the entry dropped, when abandon became true while it waited.
    bool put(const Entry& entry, const std::atomic<bool>& abandon)
    {
        return put(entry, abandon, [](Entry&) {});
    }
    // The same, with stamp(entry) called as the entry joins the queue,
    // under its lock: producers that stamp their entries with a time this
    // way queue them in the order of their stamps.
    template <class Stamp>
    bool put(Entry entry, const std::atomic<bool>& abandon, Stamp&& stamp)
    {
        while (!m_free.tryAcquireFor(std::chrono::milliseconds(kPutStepMs))) {
            if (abandon.load())
                return false;
        }
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            stamp(entry);
            m_entries.push_back(std::move(entry));
        }
        m_used.release();
        return true;
    }

    // Consumer: moves the oldest entry out. *pending gets the number of
    // entries that were queued, this one included. False, with nothing
    // written, when the queue is empty (or its only entry is still being
    // added).
    bool take(Entry* entry, int* pending)
    {
        std::lock_guard<std::mutex> takeLock(m_takeMutex);
        if (!m_used.tryAcquire())
            return false;
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            if (pending)
                *pending = int(m_entries.size());
            if (entry)
                *entry = std::move(m_entries.front());
            m_entries.pop_front();
        }
        m_free.release();
        return true;
    }

    // Discards every queued entry, one at a time as take() does.
    void clear()
    {
        while (take(nullptr, nullptr)) {
        }
    }

    int size() const
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        return int(m_entries.size());
    }

private:
    const int m_capacity;
    CountingSemaphore m_free;
    CountingSemaphore m_used{0};
    std::mutex m_takeMutex;
    mutable std::mutex m_queueMutex;
    std::deque<Entry> m_entries;
};

#endif
