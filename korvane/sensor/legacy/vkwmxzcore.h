#ifndef KVN_SENSOR_VKWMXZCORE_H
#define KVN_SENSOR_VKWMXZCORE_H

// Inner workings of the vkwmxz adapter shared by its source files and tests:
// sessions, value registers, wait events, the error queue and the status
// registers.

#include "foundation/silentcut.h"
#include "sensor/legacy/vkwmxz.h"
#include "sensor/legacy/vkwmxzcommandtable.h"

#include "kvnwin32/win32sync.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

constexpr int kVkwmxzMaxSessions = 32;
constexpr int kVkwmxzMaxChannels = 32;
constexpr int kVkwmxzMaxEvents = 128;
constexpr int kVkwmxzErrorQueueSize = 16;
constexpr int kVkwmxzErrorTextSize = 256;
constexpr int kVkwmxzRegisterCount = 16;

enum VkwmxzRegisterPart { kCondition = 0, kPositiveFilter = 1, kNegativeFilter = 2, kEvent = 3, kEnable = 4 };
enum VkwmxzRegisterType : int16_t { kTypeNone = 0, kTypeEnum = 2, kTypeFloat = 6, kTypeLong = 9, kTypeText = 10 };

// One value register: 32-bit parts; floats are kept as their bit patterns.
// Text values live in their own storage, not in the 32-bit value.
struct VkwmxzValueRegister {
    uint32_t value = 0;
    uint32_t second = 0;
    uint32_t third = 0;
    int16_t type = kTypeNone;
    int16_t supported = 0;
    std::string text;
};

struct VkwmxzSession;

struct VkwmxzChannelState {
    VkwmxzSession* session = nullptr;
    kvnwin32::CRITICAL_SECTION lock;
    std::vector<VkwmxzValueRegister> registers;
    int16_t scalarValid = 0, arrayAvailable = 0, auxAvailable = 0, newResult = 0;
    double scalar[3] = {0, 0, 0};
    std::vector<double> arrays[3];
    int32_t arrayLength = 0;
    std::vector<uint8_t> binaryBlock;
    char sensorType[10] = {0};
    int16_t arrayMode = 0;
    int16_t pulseCache = 0;
    int16_t allPulseParameters = 0;
    // An array came since the last start or reported completion: statistics
    // ends with its distribution, not with the mean power sent beside it,
    // and the array of the measurement before must not stand for it.
    int16_t newArray = 0;
    int32_t highestPulseParameter = 0;
};

struct VkwmxzEventEntry {
    int32_t handle = 0;
    int16_t group = 0;
    int16_t param = 0;
    kvnwin32::HANDLE event = nullptr;
};

struct VkwmxzErrorEntry {
    int32_t code = 0;
    char text[kVkwmxzErrorTextSize] = {0};
};

struct VkwmxzSession {
    kvnwin32::CRITICAL_SECTION lock;
    kvnwin32::HANDLE alive = nullptr;
    int32_t handles[kVkwmxzMaxChannels] = {0};
    VkwmxzChannelState* channels[kVkwmxzMaxChannels] = {nullptr};
    uint32_t registers[kVkwmxzRegisterCount][5] = {{0}};
    VkwmxzEventEntry events[kVkwmxzMaxEvents];
    int16_t statusCheck = 0;
    VkwmxzErrorEntry errors[kVkwmxzErrorQueueSize];
    kvnwin32::HANDLE queryEvents[32] = {nullptr};
    kvnwin32::HANDLE writeEvents[32] = {nullptr};
    // Callbacks working on this session right now; closing waits for 0.
    std::atomic<int> callbacksInFlight{0};
    // Set by vkwmxzAbortSession: no wait of this session lasts any more.
    std::atomic<bool> aborted{false};
    // Steady-clock milliseconds of the last message of the session's sensor
    // (any callback; 0: none yet): its sign of life while it measures.
    std::atomic<int64_t> lastMessageMs{0};
    // What its sensor taught of how long it takes to reply to a wait, and
    // the wait whose first message taught it.
    silentcut::Pace pace;
    std::atomic<int64_t> taughtSinceMs{0};
    // The wait for a reply in progress: when it began (steady-clock
    // milliseconds, 0: none) and how long it may last.
    std::atomic<int64_t> waitSinceMs{0};
    std::atomic<uint32_t> waitLimitMs{0};
};

// A critical section held for a scope, or left earlier with unlock(): no
// path out of a function, early returns included, keeps it.
class VkwmxzScopedLock
{
public:
    VkwmxzScopedLock() = default;
    explicit VkwmxzScopedLock(kvnwin32::CRITICAL_SECTION* cs) { enter(cs); }
    ~VkwmxzScopedLock() { unlock(); }
    VkwmxzScopedLock(const VkwmxzScopedLock&) = delete;
    VkwmxzScopedLock& operator=(const VkwmxzScopedLock&) = delete;

    void enter(kvnwin32::CRITICAL_SECTION* cs)
    {
        unlock();
        kvnwin32::EnterCriticalSection(cs);
        m_cs = cs;
    }
    // Takes over a section the caller has entered already.
    void adopt(kvnwin32::CRITICAL_SECTION* cs)
    {
        unlock();
        m_cs = cs;
    }
    void unlock()
    {
        if (m_cs)
            kvnwin32::LeaveCriticalSection(m_cs);
        m_cs = nullptr;
    }

private:
    kvnwin32::CRITICAL_SECTION* m_cs = nullptr;
};

// Session look-ups. V2N returns the session with its lock taken.
VkwmxzSession* V2N(int32_t number);

// V2N with the session lock in a guard; the pointer stays usable after
// unlock() (only closing the session frees it).
class VkwmxzLockedSession
{
public:
    explicit VkwmxzLockedSession(int32_t number) : m_session(V2N(number))
    {
        if (m_session)
            m_lock.adopt(&m_session->lock);
    }
    VkwmxzSession* get() const { return m_session; }
    void unlock() { m_lock.unlock(); }

private:
    VkwmxzSession* m_session;
    VkwmxzScopedLock m_lock;
};

// Ends every wait on the session at once, and every later one, until the
// session is closed: a worker waiting for a sensor that stopped answering
// leaves by its time-out path. Any thread; the caller keeps the session
// from being closed meanwhile.
VkwmxzStatus vkwmxzAbortSession(int32_t session);
// vkwmxz_kvn_init, which tells the caller the session number as soon as
// the sensor is first asked (reachable(n)), so that vkwmxzAbortSession can
// end an open that waits for a silent sensor; reachable(0) before a failed
// open closes the session again. Called outside the driver's locks.
VkwmxzStatus vkwmxzOpenSession(const char* resource, int32_t idQuery, int32_t reset, int32_t* session,
                               char* stateLog, const std::function<void(int32_t)>& reachable);
// Any thread: steady-clock milliseconds of the session's last message from
// its sensor (0: none, or no such session).
int64_t vkwmxzLastMessageMs(int32_t session);
// Any thread: the process-wide wait time-out now.
int32_t vkwmxzTimeoutMs();
// Any thread: the session's wait for a reply in progress, as the waits
// judge it (silentcut.h); false when there is none.
bool vkwmxzCurrentWait(int32_t session, silentcut::Call* call);
// Waits for a reply event of the session; false on a time-out or an abort.
bool vkwmxzWaitForReply(VkwmxzSession* session, kvnwin32::HANDLE event, uint32_t milliseconds);
int32_t N2V(VkwmxzSession* session);
VkwmxzChannelState* GetSesInfoFromSession(int32_t handle);
void AddSessionNode(VkwmxzSession* session);
void RemoveSessionNode(VkwmxzSession* session);
int GetSessionCount();
void ClearSessionTable();
// Session and channel of a public channel operation (0xBFFC0002 when invalid);
// no lock is kept.
VkwmxzStatus vkwmxzChannelOf(int32_t session, int32_t channel, VkwmxzSession** s, VkwmxzChannelState** c,
                             int32_t* handle);

// Wait events.
VkwmxzStatus vkwmxz_CreateEvent(int32_t handle, int16_t group, int16_t param, kvnwin32::HANDLE* event);
VkwmxzStatus vkwmxz_CreateEvents(int32_t session, int32_t channel, int16_t group, int16_t param,
                                 kvnwin32::HANDLE* list, int32_t* count);
VkwmxzStatus vkwmxz_DestroyEvents(int32_t session, kvnwin32::HANDLE* list, int32_t count);
VkwmxzStatus vkwmxz_SetEvent(int32_t handle, int16_t group, int16_t param);
// Events of the session's table still alive (tests).
int vkwmxzLiveEventCount(int32_t session);

// Errors and status.
VkwmxzStatus vkwmxz_PutError(int32_t session, int32_t code, const char* text);
VkwmxzStatus RemoveFirstError(int32_t session);
void vkwmxzRemoveFirstErrorLocked(VkwmxzSession* session);
int GetErrorCount(const VkwmxzErrorEntry* queue);
VkwmxzStatus vkwmxz_NotifyCommand(int32_t session, int32_t channel, int16_t group, int16_t param, int16_t accepted);
void vkwmxz_InitializeRegisters(VkwmxzSession* session);
VkwmxzStatus vkwmxz_SetBitInRegisters(VkwmxzSession* session, int reg, int part, int bit, int value);
void UpdateRegister(uint32_t* reg, int part, uint32_t newValue, int* summary);
void UpdateRegisterChain(VkwmxzSession* session, int reg, int part, uint32_t newValue);
VkwmxzStatus GetRegisterPart(int32_t session, int reg, int part, uint32_t* value);

// Register helpers.
bool IsCommandSupported(int32_t session, int32_t channel, int16_t group, int16_t param);
VkwmxzStatus CheckValueRange(const VkwmxzValueRegister* registers, int32_t row, const void* value,
                             const VkwmxzValueListEntry* list);
VkwmxzStatus BuildShortCommand(const VkwmxzValueRegister* registers, std::string& text, int32_t row,
                               const void* value, const VkwmxzValueListEntry* list);
VkwmxzStatus CopyRegisterValue(const VkwmxzValueRegister& reg, const VkwmxzValueListEntry* list, void* buffer,
                               int32_t size);
// "%e" in the C locale, whatever the process locale is.
std::string vkwmxzFormatFloat(float value);

// Central operations with the extras the public forms leave out: an explicit
// query parameter, a value list for this call only.
VkwmxzStatus vkwmxzReadValueWithParameter(int32_t session, int32_t channel, const char* command,
                                          const char* parameter, void* buffer, int32_t size);
VkwmxzStatus vkwmxzWriteCommandWithList(int32_t session, int32_t channel, const char* command, const void* value,
                                        const VkwmxzValueListEntry* list);

// Callbacks given to the driver.
void WmxDataAvailableCallback(int32_t handle, int32_t type, void* user);
void WmxErrorOccurredCallback(int32_t handle, int32_t code, void* user);
void WmxStateChangedCallback(int32_t handle, int32_t state, void* user);
void WmxCommandAcceptedCallback(int32_t handle, int32_t groupAndParam, void* user);
int32_t WmxDeviceChangedCallback(void* user);

// The process-wide state.
struct VkwmxzProcess {
    std::atomic<int16_t> initialised{0};
    kvnwin32::CRITICAL_SECTION driverLock;
    kvnwin32::CRITICAL_SECTION tableLock;
    int16_t driverOpen = 0;
    VkwmxzSession* table[kVkwmxzMaxSessions] = {nullptr};
    std::atomic<int32_t> timeoutMs{VKWMXZ_DEFAULT_TIMEOUT_MS};
    // Own lock: the driver waits for a running device callback while the
    // driver lock is held to unregister it.
    std::mutex deviceMutex;
    VkwmxzDeviceChangedCallback deviceCallback = nullptr;
    void* deviceObject = nullptr;
};
VkwmxzProcess& vkwmxzProcess();
// Marks the process initialised (the locks themselves live for the process).
void vkwmxzEnsureInitialised();

// Debug log.
void InitDebugLog();
void DebugLogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// 200 lines of 256 bytes, or null.
const char* GetDebugLog();
void FreeDebugLog();

std::string FormatStateLogEntry(int number, int32_t time, uint8_t kind, uint8_t e, uint8_t stateOrGroup,
                                uint8_t param);

// Internal parts of open and close shared by the API file.
void vkwmxzDestroySession(VkwmxzSession* session, bool alreadyRemoved);
void vkwmxzFreeDeviceCache();

#endif
