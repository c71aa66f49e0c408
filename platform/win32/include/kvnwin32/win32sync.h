#ifndef KVNWIN32_WIN32SYNC_H
#define KVNWIN32_WIN32SYNC_H

#include <cstdint>
#include <string>

// Our own small versions of the Win32 synchronisation calls that the legacy
// driver adapter was written against. Names follow the calls they replace so
// the adapter reads like its callers expect; nothing here comes from a
// system header.
namespace kvnwin32 {

struct EventObject;
using HANDLE = EventObject*;

constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;
constexpr uint32_t INFINITE = 0xFFFFFFFFu;

// An event object. The name is kept for diagnostics only: unlike the system
// call, two events with the same name are two separate objects, so that two
// waiters never share an event by accident.
HANDLE CreateEventW(bool manualReset, bool initialState, const std::wstring& name);
bool SetEvent(HANDLE event);
bool ResetEvent(HANDLE event);
// WAIT_OBJECT_0 when signalled within the time, WAIT_TIMEOUT, or WAIT_FAILED
// for a null handle. An auto-reset event is reset by the successful wait.
uint32_t WaitForSingleObject(HANDLE event, uint32_t milliseconds);
bool CloseHandle(HANDLE event);
// True when signalled now; does not consume an auto-reset signal.
bool IsEventSignalled(HANDLE event);
std::wstring EventName(HANDLE event);

// Re-entrant lock: the owning thread may enter again and must leave as often.
struct CRITICAL_SECTION {
    void* impl = nullptr;
};
void InitializeCriticalSection(CRITICAL_SECTION* cs);
void EnterCriticalSection(CRITICAL_SECTION* cs);
bool TryEnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);

// Scoped Enter/Leave.
class CriticalSectionLocker
{
public:
    explicit CriticalSectionLocker(CRITICAL_SECTION* cs) : m_cs(cs) { EnterCriticalSection(m_cs); }
    ~CriticalSectionLocker() { LeaveCriticalSection(m_cs); }
    CriticalSectionLocker(const CriticalSectionLocker&) = delete;
    CriticalSectionLocker& operator=(const CriticalSectionLocker&) = delete;

private:
    CRITICAL_SECTION* m_cs;
};

// Milliseconds since an arbitrary start, wrapping at 2^32 like the system's.
uint32_t GetTickCount();

void Sleep(uint32_t milliseconds);

} // namespace kvnwin32

#endif
