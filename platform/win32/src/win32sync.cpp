/*
 * Provides Win32-style events, critical sections, a tick count and a sleep on top of the C++
 * standard library. An event is a heap object whose flag is guarded by its mutex: setting it wakes
 * waiters, and a wait on an auto-reset event takes the signal away again. Critical sections wrap a
 * recursive mutex that must be created before the first enter and deleted last.
 */
#include "kvnwin32/win32sync.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kvnwin32 {

struct EventObject {
    std::mutex mutex;
    std::condition_variable cv;
    bool manualReset = true;
    bool signalled = false;
    std::wstring name;
};

HANDLE CreateEventW(bool manualReset, bool initialState, const std::wstring& name)
{
    auto* e = new EventObject;
    e->manualReset = manualReset;
    e->signalled = initialState;
    e->name = name;
    return e;
}

bool SetEvent(HANDLE event)
{
    if (!event)
        return false;
    {
        std::lock_guard<std::mutex> lock(event->mutex);
        // Changed under the mutex, so a waiter between its check and its sleep cannot miss the
        // signal.
        event->signalled = true;
    }
    if (event->manualReset)
        event->cv.notify_all();
    else
        event->cv.notify_one();
    return true;
}

bool ResetEvent(HANDLE event)
{
    if (!event)
        return false;
    std::lock_guard<std::mutex> lock(event->mutex);
    event->signalled = false;
    return true;
}

uint32_t WaitForSingleObject(HANDLE event, uint32_t milliseconds)
{
    if (!event)
        return WAIT_FAILED;
    std::unique_lock<std::mutex> lock(event->mutex);
    auto ready = [event] { return event->signalled; };
    if (milliseconds == INFINITE) {
        event->cv.wait(lock, ready);
    } else if (!event->cv.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
        return WAIT_TIMEOUT;
    }
    // Still under the mutex, so one signal of an auto-reset event lets one waiter through.
    if (!event->manualReset)
        event->signalled = false;
    return WAIT_OBJECT_0;
}

bool CloseHandle(HANDLE event)
{
    if (!event)
        return false;
    // No thread may still be waiting on the event or use it later.
    delete event;
    return true;
}

bool IsEventSignalled(HANDLE event)
{
    if (!event)
        return false;
    std::lock_guard<std::mutex> lock(event->mutex);
    return event->signalled;
}

std::wstring EventName(HANDLE event)
{
    return event ? event->name : std::wstring();
}

namespace {
std::recursive_mutex* impl(CRITICAL_SECTION* cs)
{
    return static_cast<std::recursive_mutex*>(cs->impl);
}
} // namespace

void InitializeCriticalSection(CRITICAL_SECTION* cs)
{
    cs->impl = new std::recursive_mutex;
}

void EnterCriticalSection(CRITICAL_SECTION* cs)
{
    impl(cs)->lock();
}

bool TryEnterCriticalSection(CRITICAL_SECTION* cs)
{
    return impl(cs)->try_lock();
}

void LeaveCriticalSection(CRITICAL_SECTION* cs)
{
    impl(cs)->unlock();
}

void DeleteCriticalSection(CRITICAL_SECTION* cs)
{
    delete impl(cs);
    cs->impl = nullptr;
}

uint32_t GetTickCount()
{
    using namespace std::chrono;
    // Cut to 32 bits, so it wraps to 0 after about 49.7 days.
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Sleep(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace kvnwin32
