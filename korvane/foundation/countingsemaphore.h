#ifndef KVN_FOUNDATION_COUNTINGSEMAPHORE_H
#define KVN_FOUNDATION_COUNTINGSEMAPHORE_H

#include <chrono>
#include <condition_variable>
#include <mutex>

// A counting semaphore on the standard primitives, so the thread sanitizer
// sees every hand-over between a worker thread and the GUI thread (Qt's
// own primitives wait on futexes inside an uninstrumented library).
class CountingSemaphore
{
public:
    explicit CountingSemaphore(int initial) : m_count(initial) {}
    CountingSemaphore(const CountingSemaphore&) = delete;
    CountingSemaphore& operator=(const CountingSemaphore&) = delete;

    void acquire()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_released.wait(lock, [this] { return m_count > 0; });
        --m_count;
    }

    bool tryAcquire()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_count <= 0)
            return false;
        --m_count;
        return true;
    }

    bool tryAcquireFor(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_released.wait_for(lock, timeout, [this] { return m_count > 0; }))
            return false;
        --m_count;
        return true;
    }

    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_count;
        }
        m_released.notify_one();
    }

    int available() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    int m_count;
};

#endif
