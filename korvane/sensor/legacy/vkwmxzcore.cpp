/*
 * Keeps the process-wide table of open sensor sessions, sends SCPI commands to the driver and
 * turns its callbacks into stored values, status bits and wake-ups. A call finds its command row,
 * registers an event for the (handle, group, param), sends the text and waits. Meanwhile the
 * callbacks look the channel up by handle, fill its registers or result fields and signal the
 * matching events. Driver errors go into a per-session queue and a tree of status registers. Locks
 * nest in a fixed order: table before session, and channel before session.
 */
#include "sensor/legacy/vkwmxzcore.h"

#include "foundation/silentcut.h"
#include "foundation/deviceioguard.h"
#include "foundation/tracer.h"
#include "wmxcontrol2/wmxcontrol2.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include <locale.h>

using namespace kvnwin32;

namespace {

// Value registers keep floats as raw 32-bit words. Copying the bytes reads them back without
// breaking the aliasing rules: 0x3F800000 becomes 1.0f.
float asFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

uint32_t floatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Bit [channel] of a 32-bit part; channels beyond bit 31 have no bit.
bool channelBitValid(int channel)
{
    // Shifting a 32-bit one by 32 or more is undefined, so vkwmxz_SetBitInRegisters refuses such
    // bits. Channel 32 therefore works as a channel but has no status bit.
    return channel >= 0 && channel < 32;
}

// Holds a channel of a callback: the session cannot be freed meanwhile.
struct CallbackChannel {
    VkwmxzSession* session = nullptr;
    VkwmxzChannelState* channel = nullptr;
    int32_t number = 0;        // session number
    int32_t channelNumber = 0; // 1..32

    // enterCallback sets session only on the path that raised the count, so leaving early after a
    // failed lookup takes nothing off.
    ~CallbackChannel()
    {
        if (session)
            session->callbacksInFlight.fetch_sub(1);
    }
};

// Finds the channel of a sensor handle for a callback, or false when the
// handle is unknown or its session is closing.
bool enterCallback(int32_t handle, CallbackChannel& out)
{
    // Zero marks an unused slot in handles, so it must not be searched for.
    if (handle == 0)
        return false;
    VkwmxzProcess& p = vkwmxzProcess();
    // The table lock stays held until the count is raised. RemoveSessionNode takes the same lock,
    // so a session cannot drop out of the table between being found and being counted.
    CriticalSectionLocker table(&p.tableLock);
    for (int i = 0; i < kVkwmxzMaxSessions; ++i) {
        VkwmxzSession* s = p.table[i];
        if (!s)
            continue;
        for (int c = 0; c < kVkwmxzMaxChannels; ++c) {
            if (s->handles[c] == handle && s->channels[c]) {
                // The alive event is signalled while the session is open. Once it is not, new
                // callbacks are turned away, although the handle is still in the table.
                if (!IsEventSignalled(s->alive))
                    return false;
                s->callbacksInFlight.fetch_add(1);
                const int64_t now = silentcut::nowMs();
                // The first message of a wait tells the sensor's pace; the
                // rest of a burst follows at once.
                const int64_t since = s->waitSinceMs.load();
                // The start time of a wait also identifies it: exchange returns the previous one,
                // so just the first message of the wait finds a difference. For a wait begun at
                // 1000, a last message at 400 and now 1250, the pace is taught 250 ms.
                if (since != 0 && s->taughtSinceMs.exchange(since) != since)
                    s->pace.note(now - std::max(since, s->lastMessageMs.load()), s->waitLimitMs.load(),
                                 p.timeoutMs.load());
                // Stored after the pace is noted, because the pace needs the time of the message
                // before this one.
                s->lastMessageMs.store(now);
                out.session = s;
                out.channel = s->channels[c];
                out.number = i + 1;
                out.channelNumber = c + 1;
                return true;
            }
        }
    }
    return false;
}

locale_t cLocale()
{
    // Created once and kept for the process, since vkwmxzFormatFloat needs it for each number.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
    return loc;
}

// Signals each entry that matches, as several calls may wait for the same pair. No match still
// returns 0: a message that nobody waits for is normal.
VkwmxzStatus setEventIn(VkwmxzSession* s, int32_t handle, int16_t group, int16_t param)
{
    CriticalSectionLocker lock(&s->lock);
    for (VkwmxzEventEntry& e : s->events)
        if (e.event && e.handle == handle && e.group == group && e.param == param)
            SetEvent(e.event);
    return 0;
}

// Takes the first free slot of the session's event list. The pair may be a command's (group,
// param) or one of the negative pairs that WmxDataAvailableCallback signals for results. The entry
// holds its slot until vkwmxz_DestroyEvents clears it.
VkwmxzStatus createEventIn(VkwmxzSession* s, int32_t handle, int16_t group, int16_t param, HANDLE* event)
{
    CriticalSectionLocker lock(&s->lock);
    *event = nullptr;
    for (VkwmxzEventEntry& e : s->events) {
        if (e.event)
            continue;
        char name[64];
        // Handle 5 with pair (9, 3) gives "event_5_9_3". The longest possible name stays well
        // below 64 characters, and it is plain ASCII, so widening it character by character is
        // correct.
        std::snprintf(name, sizeof name, "event_%" PRId32 "_%d_%d", handle, int(group), int(param));
        HANDLE h = CreateEventW(true, false, std::wstring(name, name + std::strlen(name)));
        if (!h)
            return VKWMXZ_ERROR_REGISTER_EVENT;
        e.handle = handle;
        e.group = group;
        e.param = param;
        e.event = h;
        *event = h;
        return 0;
    }
    return VKWMXZ_ERROR_MAX_REGISTER_EVENTS;
}

std::mutex g_debugMutex;
// Each thread its own: an opening hands out the log as a pointer, and two
// sensors opened at once must not free or overwrite the other's.
thread_local std::vector<char> g_debugLog;   // empty: absent
// Number of lines written, and so also the index of the next free one.
thread_local int g_debugLines = 0;

// For each status register, the parent register and the bit there that takes its summary; -1 ends
// the chain. Register 6 reports to bit 0 of register 5, which reports to bit 7 of register 4, the
// root. UpdateRegisterChain climbs these links recursively, so they must not form a loop.
constexpr int kParent[kVkwmxzRegisterCount][2] = {
    {4, 1}, {4, 1}, {4, 3}, {4, 5}, {-1, 0}, {4, 7}, {5, 0}, {5, 4},
    {5, 5}, {5, 10}, {5, 11}, {5, 12}, {2, 3}, {2, 4}, {2, 8}, {2, 3},
};

} // namespace

VkwmxzProcess& vkwmxzProcess()
{
    // The initialiser of a local static runs once even when several threads arrive together, so
    // both locks are ready before anyone gets the pointer.
    static VkwmxzProcess* p = [] {
        auto* process = new VkwmxzProcess;   // lives for the process: callbacks may outlast statics
        InitializeCriticalSection(&process->driverLock);
        InitializeCriticalSection(&process->tableLock);
        return process;
    }();
    return *p;
}

// Reaching for the process object creates it with its locks; repeated calls change nothing more.
void vkwmxzEnsureInitialised()
{
    vkwmxzProcess().initialised.store(1);
}

// ---- session table ----

VkwmxzSession* V2N(int32_t number)
{
    // Session numbers start at 1 and table slots at 0. Number 0 is what N2V answers for "no
    // session".
    if (number < 1 || number > kVkwmxzMaxSessions)
        return nullptr;
    VkwmxzProcess& p = vkwmxzProcess();
    CriticalSectionLocker table(&p.tableLock);
    VkwmxzSession* s = p.table[number - 1];
    // Entered while the table lock is still held, so the session cannot be removed between lookup
    // and lock. This fixes the order table before session: taking the table lock while holding a
    // session lock could deadlock against this line.
    if (s)
        EnterCriticalSection(&s->lock);   // handed to the caller, who leaves it
    return s;
}

// Ends the current waits of a session from another thread. The flag is not cleared here, so later
// waits fail at once too.
VkwmxzStatus vkwmxzAbortSession(int32_t session)
{
    VkwmxzLockedSession locked(session);
    VkwmxzSession* s = locked.get();
    if (!s)
        return VKWMXZ_ERROR_PARAMETER1;
    // The flag before the events: a waiter that creates its event after
    // this sees the flag, one that waits already is woken.
    s->aborted.store(true);
    for (VkwmxzEventEntry& e : s->events)
        if (e.event)
            SetEvent(e.event);
    return 0;
}

// Gives 0 for an unknown session.
int64_t vkwmxzLastMessageMs(int32_t session)
{
    VkwmxzLockedSession locked(session);
    return locked.get() ? locked.get()->lastMessageMs.load() : 0;
}


int32_t vkwmxzTimeoutMs()
{
    return vkwmxzProcess().timeoutMs.load();
}

// Describes the wait in progress so that another thread can judge how long the sensor has been
// silent. Returns false, with *call untouched, for an unknown session or when nobody waits.
bool vkwmxzCurrentWait(int32_t session, silentcut::Call* call)
{
    VkwmxzLockedSession locked(session);
    VkwmxzSession* s = locked.get();
    const int64_t since = s ? s->waitSinceMs.load() : 0;
    if (since == 0)
        return false;
    // Silence counts from the later of the wait's start and the last message, so each message
    // during a long wait starts it anew.
    call->sinceMs = std::max(since, s->lastMessageMs.load());
    const uint32_t limit = s->waitLimitMs.load();
    // The limit is unsigned and the field an int. An endless wait of 0xFFFFFFFF becomes 2147483647
    // instead of -1.
    call->limitMs = int(std::min<uint32_t>(limit, INT32_MAX));
    // True when this wait was given more time than the common timeout, for example 20000 ms
    // against 5000 ms. Both sides are widened first, so signed and unsigned are not mixed.
    call->ownLimit = int64_t(limit) > int64_t(vkwmxzProcess().timeoutMs.load());
    call->paceMs = s->pace.ms();
    return true;
}

// Waits for the event and publishes the wait for vkwmxzCurrentWait and the pace measurement. False
// means either timeout or abort; the read and write calls report both as VKWMXZ_ERROR_TIMEOUT.
bool vkwmxzWaitForReply(VkwmxzSession* session, HANDLE event, uint32_t milliseconds)
{
    deviceio::checkThread("vkwmxzWaitForReply");
    if (session->aborted.load())
        return false;
    // The limit goes in before the start time, because a non-zero start time is what tells other
    // threads that a wait is on.
    session->waitLimitMs.store(milliseconds);
    session->waitSinceMs.store(silentcut::nowMs());
    const bool replied = WaitForSingleObject(event, milliseconds) == WAIT_OBJECT_0;
    session->waitSinceMs.store(0);
    // An abort also signals the events, so a signalled event alone does not prove a reply. The
    // flag is looked at again.
    return replied && !session->aborted.load();
}

// Reverse of V2N, without taking the session's lock. Null is tested separately because free slots
// are null too and would match it.
int32_t N2V(VkwmxzSession* session)
{
    VkwmxzProcess& p = vkwmxzProcess();
    CriticalSectionLocker lock(&p.tableLock);
    for (int i = 0; i < kVkwmxzMaxSessions; ++i)
        if (session && p.table[i] == session)
            return i + 1;
    return 0;
}

// Finds the channel state by sensor handle, or null. Unlike enterCallback it neither checks that
// the session is open nor counts a callback, so the result does not keep the session from being
// freed.
VkwmxzChannelState* GetSesInfoFromSession(int32_t handle)
{
    VkwmxzProcess& p = vkwmxzProcess();
    CriticalSectionLocker lock(&p.tableLock);
    for (VkwmxzSession* s : p.table) {
        if (!s)
            continue;
        for (int c = 0; c < kVkwmxzMaxChannels; ++c)
            if (handle != 0 && s->handles[c] == handle)
                return s->channels[c];
    }
    return nullptr;
}

// Uses the lowest free slot, so the number of a removed session is given out again. A session
// already listed is not entered twice, which keeps its number unique. With a full table nothing is
// stored and N2V answers 0 for the session.
void AddSessionNode(VkwmxzSession* session)
{
    VkwmxzProcess& p = vkwmxzProcess();
    CriticalSectionLocker lock(&p.tableLock);
    for (VkwmxzSession* s : p.table)
        if (s == session)
            return;
    for (VkwmxzSession*& s : p.table) {
        if (!s) {
            s = session;
            return;
        }
    }
}

// Only empties the slot; the session itself is not freed. New callbacks no longer find it, but
// those that entered earlier are still counted in callbacksInFlight.
void RemoveSessionNode(VkwmxzSession* session)
{
    VkwmxzProcess& p = vkwmxzProcess();
    CriticalSectionLocker lock(&p.tableLock);
    for (VkwmxzSession*& s : p.table)
        if (s == session)
            s = nullptr;
}

int GetSessionCount()
{
    VkwmxzProcess& p = vkwmxzProcess();
    CriticalSectionLocker lock(&p.tableLock);
    int n = 0;
    for (VkwmxzSession* s : p.table)
        n += s ? 1 : 0;
    return n;
}

// Forgets the sessions without freeing them or looking at their callbacks in flight.
void ClearSessionTable()
{
    VkwmxzProcess& p = vkwmxzProcess();
    CriticalSectionLocker lock(&p.tableLock);
    for (VkwmxzSession*& s : p.table)
        s = nullptr;
}

// Checks a session number and a channel counted from 1, and fills those outputs that are not null.
// On failure the outputs stay as they were, and an unknown session gives the same status as a bad
// channel. The session lock is released before returning, so the caller takes the channel's lock
// itself, as IsCommandSupported does.
VkwmxzStatus vkwmxzChannelOf(int32_t session, int32_t channel, VkwmxzSession** s, VkwmxzChannelState** c,
                             int32_t* handle)
{
    // Every call on a sensor's channel starts here.
    deviceio::checkThread("vkwmxz_ call on a sensor channel");
    VkwmxzLockedSession sesLock(session);
    VkwmxzSession* ses = sesLock.get();
    if (!ses)
        return VKWMXZ_ERROR_PARAMETER2;
    VkwmxzStatus st = 0;
    if (channel < 1 || channel > kVkwmxzMaxChannels || ses->handles[channel - 1] == 0 || !ses->channels[channel - 1]) {
        st = VKWMXZ_ERROR_PARAMETER2;
    } else {
        if (s)
            *s = ses;
        if (c)
            *c = ses->channels[channel - 1];
        if (handle)
            *handle = ses->handles[channel - 1];
    }
    sesLock.unlock();
    return st;
}

// ---- events ----

VkwmxzStatus vkwmxz_CreateEvent(int32_t handle, int16_t group, int16_t param, HANDLE* event)
{
    if (event)
        *event = nullptr;
    // The caller has just a sensor handle, so the owning session is searched for across the whole
    // table.
    VkwmxzSession* owner = nullptr;
    VkwmxzScopedLock ownerLock;
    {
        VkwmxzProcess& p = vkwmxzProcess();
        CriticalSectionLocker lock(&p.tableLock);
        for (VkwmxzSession* s : p.table)
            for (int c = 0; s && c < kVkwmxzMaxChannels && !owner; ++c)
                if (handle != 0 && s->handles[c] == handle)
                    owner = s;
        if (!owner)
            return VKWMXZ_ERROR_INVALID_VALUE;
        // The session lock is entered before the table lock is released at the end of this block.
        // Between the two the session could otherwise be removed.
        ownerLock.enter(&owner->lock);
    }
    HANDLE h = nullptr;
    VkwmxzStatus st = createEventIn(owner, handle, group, param, &h);
    ownerLock.unlock();
    if (event)
        *event = h;
    return st;
}

// Registers at most one event, in list[0]. A channel that is out of range or has no handle is not
// an error: the status is 0 and *count stays 0. Callers must therefore look at the count before
// they wait on list[0].
VkwmxzStatus vkwmxz_CreateEvents(int32_t session, int32_t channel, int16_t group, int16_t param, HANDLE* list,
                                 int32_t* count)
{
    if (count)
        *count = 0;
    VkwmxzLockedSession sLock(session);
    VkwmxzSession* s = sLock.get();
    if (!s)
        return VKWMXZ_ERROR_PARAMETER1;
    VkwmxzStatus st = 0;
    if (channel >= 1 && channel <= kVkwmxzMaxChannels && s->handles[channel - 1] != 0) {
        st = createEventIn(s, s->handles[channel - 1], group, param, &list[0]);
        if (st == 0 && count)
            *count = 1;
    }
    sLock.unlock();
    return st;
}

// Closes the listed events and frees their slots for createEventIn. Entries are set to null on the
// way, so destroying the same list twice does no harm.
VkwmxzStatus vkwmxz_DestroyEvents(int32_t session, HANDLE* list, int32_t count)
{
    VkwmxzLockedSession sLock(session);
    VkwmxzSession* s = sLock.get();
    if (!s)
        return VKWMXZ_ERROR_PARAMETER1;
    for (int32_t i = 0; i < count && i < 32; ++i) {
        // Free slots hold a null event. A null entry would match them and pass null to
        // CloseHandle.
        if (!list[i])
            continue;
        for (VkwmxzEventEntry& e : s->events) {
            if (e.event == list[i]) {
                CloseHandle(e.event);
                e = VkwmxzEventEntry();
            }
        }
        list[i] = nullptr;
    }
    sLock.unlock();
    return 0;
}

// Goes through enterCallback and so counts as a message from the sensor: it moves lastMessageMs
// and may teach the pace.
VkwmxzStatus vkwmxz_SetEvent(int32_t handle, int16_t group, int16_t param)
{
    CallbackChannel cc;
    if (!enterCallback(handle, cc))
        return VKWMXZ_ERROR_INVALID_VALUE;
    return setEventIn(cc.session, handle, group, param);
}

// Number of occupied event slots. An unknown session gives -1, which keeps it apart from a session
// with none.
int vkwmxzLiveEventCount(int32_t session)
{
    VkwmxzLockedSession sLock(session);
    VkwmxzSession* s = sLock.get();
    if (!s)
        return -1;
    int n = 0;
    for (const VkwmxzEventEntry& e : s->events)
        n += e.event ? 1 : 0;
    sLock.unlock();
    return n;
}

// ---- error queue and status registers ----

int GetErrorCount(const VkwmxzErrorEntry* queue)
{
    // The queue is packed towards the front and code 0 ends it. An entry stored with code 0 would
    // hide those behind it.
    int n = 0;
    while (n < kVkwmxzErrorQueueSize && queue[n].code != 0)
        ++n;
    return n;
}

// With the session lock held; never looks the session up again, so no table
// lock is taken under a session lock.
void vkwmxzRemoveFirstErrorLocked(VkwmxzSession* s)
{
    // The caller holds this lock already; a critical section may be entered again by the same
    // thread.
    CriticalSectionLocker lock(&s->lock);
    const int n = GetErrorCount(s->errors);
    if (n >= 2) {
        for (int i = 0; i + 1 < kVkwmxzErrorQueueSize; ++i)
            s->errors[i] = s->errors[i + 1];
        // After the shift the last two entries are equal. Clearing the last one keeps the end mark
        // that GetErrorCount relies on.
        s->errors[kVkwmxzErrorQueueSize - 1] = VkwmxzErrorEntry();
    } else if (n == 1) {
        s->errors[0] = VkwmxzErrorEntry();
        // Bit 2 of register 4 stands for "the error queue is not empty", so it falls only with the
        // last entry.
        vkwmxz_SetBitInRegisters(s, 4, kCondition, 2, 0);
    }
}

VkwmxzStatus RemoveFirstError(int32_t session)
{
    VkwmxzLockedSession sLock(session);
    VkwmxzSession* s = sLock.get();
    if (!s)
        return VKWMXZ_ERROR_PARAMETER1;
    vkwmxzRemoveFirstErrorLocked(s);
    sLock.unlock();
    return 0;
}

// Appends an error. A full queue gives up its oldest entry, so the newest errors are the ones
// kept.
VkwmxzStatus vkwmxz_PutError(int32_t session, int32_t code, const char* text)
{
    VkwmxzLockedSession sLock(session);
    VkwmxzSession* s = sLock.get();
    if (!s)
        return VKWMXZ_ERROR_PARAMETER1;
    int n = GetErrorCount(s->errors);
    if (n >= kVkwmxzErrorQueueSize) {
        vkwmxzRemoveFirstErrorLocked(s);
        n = kVkwmxzErrorQueueSize - 1;
    }
    VkwmxzErrorEntry& e = s->errors[n];
    e.code = code;
    // Longer texts are cut to the entry's size and always end in a zero; a null text is stored as
    // empty.
    std::snprintf(e.text, sizeof e.text, "%s", text ? text : "");
    vkwmxz_SetBitInRegisters(s, 4, kCondition, 2, 1);
    sLock.unlock();
    return 0;
}

// Puts the status registers into their start state. With the positive filter full and the negative
// one zero, only rising condition bits are latched as events. Registers other than 2, 4 and 5
// start with an empty enable part: their changes are latched but do not reach the parent until
// something enables them.
void vkwmxz_InitializeRegisters(VkwmxzSession* session)
{
    CriticalSectionLocker lock(&session->lock);
    for (auto& r : session->registers) {
        for (uint32_t& part : r)
            part = 0;
        r[kPositiveFilter] = 0xFFFFFFFFu;
    }
    session->registers[2][kEnable] = 0xFFFFFFFFu;
    session->registers[5][kEnable] = 0xFFFFFFFFu;
    // 0x8A is bits 1, 3 and 7, where the summaries of registers 0 and 1, 2, and 5 arrive according
    // to kParent.
    session->registers[4][kEnable] = 0x8Au;
}

// Writes one part of a register. Parts other than the condition are simply replaced and give
// summary 0. A new condition is compared with the old one, and the changes that the filters let
// through are latched as events.
void UpdateRegister(uint32_t* reg, int part, uint32_t newValue, int* summary)
{
    if (summary)
        *summary = 0;
    if (part != kCondition) {
        reg[part] = newValue;
        return;
    }
    const uint32_t old = reg[kCondition];
    // A falling bit counts if the negative filter has it, a rising bit if the positive filter has
    // it. With the start filters, a change from binary 01 to 10 latches 10: bit 1 rose, and the
    // fall of bit 0 is filtered out.
    const uint32_t latched = (reg[kNegativeFilter] & old & ~newValue) | (reg[kPositiveFilter] & newValue & ~old);
    // Events add up; a later change of the condition does not take them away.
    reg[kEvent] |= latched;
    reg[kCondition] = newValue;
    // The summary looks only at what this change latched, not at older events. The next change
    // that latches nothing gives 0, which lowers the parent's bit so that it can rise again.
    if (summary)
        *summary = (latched & reg[kEnable]) ? 1 : 0;
}

// Applies the change and passes the summary up as a condition bit of the parent, which repeats the
// step up to register 4. If bit 1 of register 7 rises and is enabled there, bit 4 of register 5
// rises, then bit 7 of register 4. Only condition changes climb; writing an enable part does not
// re-evaluate events already latched.
void UpdateRegisterChain(VkwmxzSession* session, int reg, int part, uint32_t newValue)
{
    int summary = 0;
    UpdateRegister(session->registers[reg], part, newValue, &summary);
    if (part == kCondition && kParent[reg][0] >= 0)
        vkwmxz_SetBitInRegisters(session, kParent[reg][0], kCondition, kParent[reg][1], summary);
}

// Changes one bit and leaves the others. The chain comes back here for the parent with the lock
// held, so this depends on the critical section being re-entrant.
VkwmxzStatus vkwmxz_SetBitInRegisters(VkwmxzSession* session, int reg, int part, int bit, int value)
{
    if (!session || reg < 0 || reg >= kVkwmxzRegisterCount || part < 0 || part > 4 || !channelBitValid(bit))
        return VKWMXZ_ERROR_PARAMETER1;
    CriticalSectionLocker lock(&session->lock);
    uint32_t v = session->registers[reg][part];
    if (value)
        v |= 1u << bit;
    else
        v &= ~(1u << bit);
    UpdateRegisterChain(session, reg, part, v);
    return 0;
}

// Reading leaves the part as it is, the event part included.
VkwmxzStatus GetRegisterPart(int32_t session, int reg, int part, uint32_t* value)
{
    if (reg < 0 || reg >= kVkwmxzRegisterCount || part < 0 || part > 4 || !value)
        return VKWMXZ_ERROR_PARAMETER2;
    VkwmxzLockedSession sLock(session);
    VkwmxzSession* s = sLock.get();
    if (!s)
        return VKWMXZ_ERROR_PARAMETER1;
    *value = s->registers[reg][part];
    sLock.unlock();
    return 0;
}

// Called with accepted 0 just before a command is sent and with 1 when the sensor confirms it. In
// between, a channel bit in register 6 or 9 shows that the operation is still running.
VkwmxzStatus vkwmxz_NotifyCommand(int32_t session, int32_t channel, int16_t group, int16_t param, int16_t accepted)
{
    VkwmxzLockedSession sLock(session);
    VkwmxzSession* s = sLock.get();
    if (!s)
        return VKWMXZ_ERROR_PARAMETER1;
    VkwmxzChannelState* c = (channel >= 1 && channel <= kVkwmxzMaxChannels) ? s->channels[channel - 1] : nullptr;
    if (channel >= 1 && channelBitValid(channel)) {
        if (group == 1 && param == 2) {
            vkwmxz_SetBitInRegisters(s, 6, kCondition, channel, !accepted);
            // Acceptance also ends the condition in register 15, which WmxErrorOccurredCallback
            // raises and leaves standing.
            if (accepted)
                vkwmxz_SetBitInRegisters(s, 15, kCondition, channel, 0);
        } else if (group == 8 && param == 2) {
            vkwmxz_SetBitInRegisters(s, 9, kCondition, channel, !accepted);
        }
    }
    sLock.unlock();
    // Channel lock after the session lock is released: channel before session.
    if (group == 9 && param == 3 && accepted && c) {
        CriticalSectionLocker lock(&c->lock);
        // Results from before the accepted command are out of date. Only the flags fall; the
        // stored numbers stay in memory.
        c->scalarValid = 0;
        c->newResult = 0;
        c->allPulseParameters = 0;
        c->newArray = 0;
    }
    return 0;
}

// ---- register helpers ----

bool IsCommandSupported(int32_t session, int32_t channel, int16_t group, int16_t param)
{
    int32_t row = -1;
    // Two conditions must hold: the pair has a row in the command table, and the sensor announced
    // it in a feature bit field, which markSupported recorded.
    if (vkwmxz_GetIndexFromPacket(group, param, &row) != 0)
        return false;
    VkwmxzChannelState* c = nullptr;
    if (vkwmxzChannelOf(session, channel, nullptr, &c, nullptr) != 0)
        return false;
    CriticalSectionLocker lock(&c->lock);
    return c->registers[size_t(row)].supported != 0;
}

// Tests a value against the limits the sensor reported last. For an enum, third is a mask of
// permitted bits; for numbers, second is the lower and third the upper limit, both included. A
// null value means a command without argument and passes once the command is supported. Text has
// no limits to check.
VkwmxzStatus CheckValueRange(const VkwmxzValueRegister* registers, int32_t row, const void* value,
                             const VkwmxzValueListEntry* list)
{
    const VkwmxzValueRegister& r = registers[row];
    if (!r.supported)
        return VKWMXZ_ERROR_COMMAND_NOT_SUPPORTED;
    if (!value)
        return 0;
    switch (r.type) {
    case kTypeEnum: {
        int32_t bit = 0;
        if (GetBitFromValue(list, *static_cast<const int32_t*>(value), &bit) != 0)
            return VKWMXZ_ERROR_INVALID_VALUE;
        // With a permitted mask of 5, a value whose bit is 4 passes and one whose bit is 2 is
        // refused.
        return (uint32_t(bit) & r.third) ? 0 : VKWMXZ_ERROR_INVALID_VALUE;
    }
    case kTypeFloat: {
        const float v = *static_cast<const float*>(value);
        // A NaN fails both comparisons and is refused.
        return (asFloat(r.second) <= v && v <= asFloat(r.third)) ? 0 : VKWMXZ_ERROR_INVALID_VALUE;
    }
    case kTypeLong: {
        const int32_t v = *static_cast<const int32_t*>(value);
        return (int32_t(r.second) <= v && v <= int32_t(r.third)) ? 0 : VKWMXZ_ERROR_INVALID_VALUE;
    }
    default:
        return 0;
    }
}

// Formats in the form 1.500000e+00 whatever the program's locale, because the command text needs a
// decimal point.
std::string vkwmxzFormatFloat(float value)
{
    char buf[64];
    // uselocale switches the calling thread only, so other threads keep their formatting. The old
    // locale must be put back before returning.
    locale_t old = uselocale(cLocale());
    std::snprintf(buf, sizeof buf, "%e", double(value));
    uselocale(old);
    // If creating the C locale failed, uselocale gets null and changes nothing, so a comma from
    // the thread's own locale can still appear here.
    for (char* p = buf; *p; ++p)
        if (*p == ',')
            *p = '.';
    return buf;
}

// Builds the text to send: the short form, then a blank and the value as the register's type
// demands. An enum is written as its word from the list, so it cannot be built without one.
VkwmxzStatus BuildShortCommand(const VkwmxzValueRegister* registers, std::string& text, int32_t row,
                               const void* value, const VkwmxzValueListEntry* list)
{
    const std::string shortForm = vkwmxzShortForm(vkwmxzCommandTable()[size_t(row)].text);
    if (!value) {
        text = shortForm;
        return 0;
    }
    const VkwmxzValueRegister& r = registers[row];
    switch (r.type) {
    case kTypeEnum: {
        if (!list)
            return VKWMXZ_ERROR_COMMAND_NOT_SUPPORTED;
        const char* name = nullptr;
        if (GetTextFromValue(list, *static_cast<const int32_t*>(value), &name) != 0)
            return VKWMXZ_ERROR_INVALID_VALUE;
        text = shortForm + " " + name;
        return 0;
    }
    case kTypeFloat:
        text = shortForm + " " + vkwmxzFormatFloat(*static_cast<const float*>(value));
        return 0;
    case kTypeLong:
        text = shortForm + " " + std::to_string(*static_cast<const int32_t*>(value));
        return 0;
    case kTypeText:
        // At most 1023 characters of a text value are sent; the rest is dropped.
        text = shortForm + " " + std::string(static_cast<const char*>(value)).substr(0, 1023);
        return 0;
    default:
        return 0;   // the command as given, without the value
    }
}

// Copies a stored register value into the caller's buffer. A positive return is not an error code
// but the size needed for the full text.
VkwmxzStatus CopyRegisterValue(const VkwmxzValueRegister& reg, const VkwmxzValueListEntry* list, void* buffer,
                               int32_t size)
{
    if (!buffer)
        return VKWMXZ_ERROR_SMALL_BUFFER;
    switch (reg.type) {
    case kTypeEnum: {
        if (size < 4)
            return VKWMXZ_ERROR_SMALL_BUFFER;
        int32_t v = 0;
        // An enum register holds the bit, as the driver reports it. The caller expects the value
        // that the list pairs with that bit.
        if (GetValueFromBit(list, int32_t(reg.value), &v) != 0)
            return VKWMXZ_ERROR_INVALID_VALUE;
        std::memcpy(buffer, &v, 4);
        return 0;
    }
    case kTypeFloat:
    case kTypeLong:
        if (size < 4)
            return VKWMXZ_ERROR_SMALL_BUFFER;
        // Floats and longs are both kept as 32 raw bits, so one copy serves both types.
        std::memcpy(buffer, &reg.value, 4);
        return 0;
    case kTypeText: {
        if (size < 1)
            return VKWMXZ_ERROR_SMALL_BUFFER;
        const size_t n = std::min(reg.text.size(), size_t(size - 1));
        std::memcpy(buffer, reg.text.data(), n);
        static_cast<char*>(buffer)[n] = '\0';
        // A text of 10 characters and a buffer of 8 gives 7 characters, the ending zero and the
        // return value 11.
        return n < reg.text.size() ? int32_t(reg.text.size() + 1) : 0;
    }
    default:
        return 0;
    }
}

// ---- central operations ----

VkwmxzStatus vkwmxzReadValueWithParameter(int32_t session, int32_t channel, const char* command,
                                          const char* parameter, void* buffer, int32_t size)
{
    VkwmxzLockedSession sLock(session);
    VkwmxzSession* s = sLock.get();
    if (!s)
        return VKWMXZ_ERROR_PARAMETER1;
    sLock.unlock();
    const int32_t row = GetIndexFromCommand(command);
    if (row < 0)
        return VKWMXZ_ERROR_COMMAND_NOT_SUPPORTED;
    // Builds the query. "abc" with parameter "max" becomes "ABC? max": just the command is put in
    // upper case, and the parameter goes out as given.
    std::string text(command);
    for (char& ch : text)
        ch = char(std::toupper(static_cast<unsigned char>(ch)));
    text += "?";
    if (parameter && *parameter)
        text += std::string(" ") + parameter;
    if (channel < 1 || channel > kVkwmxzMaxChannels || s->handles[channel - 1] == 0 || !s->channels[channel - 1])
        return VKWMXZ_ERROR_INCORRECT_CHANNEL;
    VkwmxzChannelState* c = s->channels[channel - 1];
    const int32_t handle = s->handles[channel - 1];
    const VkwmxzCommandRow& def = vkwmxzCommandTable()[size_t(row)];
    bool cached = false;
    {
        CriticalSectionLocker lock(&c->lock);
        if (!c->registers[size_t(row)].supported)
            return VKWMXZ_ERROR_COMMAND_NOT_SUPPORTED;
        // With the pulse cache on, parameters 8 and above of group 16 are answered from the
        // registers without asking the sensor.
        cached = c->pulseCache && def.group == 16 && def.param >= 8;
    }
    if (!cached) {
        int32_t count = 0;
        // The event must exist before the command is sent, or a fast reply would find nothing to
        // signal.
        VkwmxzStatus st = vkwmxz_CreateEvents(session, channel, def.group, def.param, s->queryEvents, &count);
        if (st != 0)
            return st;
        const WmxStatus sent = WmxSendCommand(handle, text.c_str(), 0);
        bool timedOut = false;
        if (sent == 0 && count > 0)
            timedOut = !vkwmxzWaitForReply(s, s->queryEvents[0], uint32_t(vkwmxzProcess().timeoutMs.load()));
        // Released before any status is looked at, so failures and timeouts give their slot back
        // too. Kept slots would add up to VKWMXZ_ERROR_MAX_REGISTER_EVENTS.
        const VkwmxzStatus released = vkwmxz_DestroyEvents(session, s->queryEvents, count);
        if (sent < 0)
            return sent;
        if (timedOut)
            return VKWMXZ_ERROR_TIMEOUT;
        if (released != 0)
            return released;
    }
    // The value does not come with the wake-up: WmxCommandAcceptedCallback signals the pair, while
    // WmxDataAvailableCallback fills the register. The channel lock keeps this copy from meeting a
    // half-stored item.
    CriticalSectionLocker lock(&c->lock);
    return CopyRegisterValue(c->registers[size_t(row)], def.valueList, buffer, size);
}

extern "C" VkwmxzStatus vkwmxz_ReadValue(int32_t session, int32_t channel, const char* command, void* buffer,
                                         int32_t size)
{
    return vkwmxzReadValueWithParameter(session, channel, command, nullptr, buffer, size);
}

// Checks the value, sends the command and waits for its acceptance. A list given here replaces the
// one of the command table, for both the check and the word sent, so a caller can pass a list
// built at run time.
VkwmxzStatus vkwmxzWriteCommandWithList(int32_t session, int32_t channel, const char* command, const void* value,
                                        const VkwmxzValueListEntry* list)
{
    VkwmxzLockedSession sLock(session);
    VkwmxzSession* s = sLock.get();
    if (!s)
        return VKWMXZ_ERROR_PARAMETER1;
    for (HANDLE& h : s->writeEvents)
        h = nullptr;
    sLock.unlock();
    if (!command)
        return VKWMXZ_ERROR_COMMAND_NOT_SUPPORTED;
    std::string text(command);
    for (char& ch : text)
        ch = char(std::toupper(static_cast<unsigned char>(ch)));
    const int32_t row = GetIndexFromCommand(text.c_str());
    if (row < 0)
        return VKWMXZ_ERROR_COMMAND_NOT_SUPPORTED;
    const VkwmxzCommandRow& def = vkwmxzCommandTable()[size_t(row)];
    if (!list)
        list = def.valueList;
    // A zeroing is only started; its end shows in status register 6.
    const bool wait = !(def.group == 1 && def.param == 2 && value && *static_cast<const int32_t*>(value) == 3);
    if (channel < 1 || channel > kVkwmxzMaxChannels || s->handles[channel - 1] == 0 || !s->channels[channel - 1])
        return VKWMXZ_ERROR_INCORRECT_CHANNEL;
    VkwmxzChannelState* c = s->channels[channel - 1];
    const int32_t handle = s->handles[channel - 1];
    {
        // Data callbacks rewrite limits and types under this lock, so check and text are made from
        // the same state of the register.
        CriticalSectionLocker lock(&c->lock);
        VkwmxzStatus st = CheckValueRange(c->registers.data(), row, value, list);
        if (st != 0)
            return st;
        st = BuildShortCommand(c->registers.data(), text, row, value, list);
        if (st != 0)
            return st;
    }
    int32_t count = 0;
    if (wait) {
        VkwmxzStatus st = vkwmxz_CreateEvents(session, channel, def.group, def.param, s->writeEvents, &count);
        if (st != 0)
            return st;
    }
    // Must come before the send. If the acceptance arrived first, this call would raise the
    // running bit again after it had been cleared.
    vkwmxz_NotifyCommand(session, channel, def.group, def.param, 0);
    const WmxStatus sent = WmxSendCommand(handle, text.c_str(), 0);
    if (sent != 0) {
        const VkwmxzStatus released = vkwmxz_DestroyEvents(session, s->writeEvents, count);
        // A positive driver status is not treated as a failure: the call ends without waiting and
        // returns the result of the release.
        return sent < 0 ? sent : released;
    }
    if (!wait)
        return 0;
    const bool timedOut =
        count > 0 && !vkwmxzWaitForReply(s, s->writeEvents[0], uint32_t(vkwmxzProcess().timeoutMs.load()));
    const VkwmxzStatus released = vkwmxz_DestroyEvents(session, s->writeEvents, count);
    // A timeout is reported ahead of a failure to release the event.
    return timedOut ? VKWMXZ_ERROR_TIMEOUT : released;
}

extern "C" VkwmxzStatus vkwmxz_WriteCommand(int32_t session, int32_t channel, const char* command, const void* value)
{
    return vkwmxzWriteCommandWithList(session, channel, command, value, nullptr);
}

// ---- callbacks ----

namespace {

// Reads three words as 96 flags, where flag i stands for parameter i + 1: bit 0 of the second word
// is i = 32, parameter 33. Pairs without a table row are skipped. Support is only ever added here,
// not taken back.
void markSupported(VkwmxzChannelState* c, int32_t group, const uint32_t words[3])
{
    for (int i = 0; i < 96; ++i) {
        if (!(words[i / 32] & (1u << (i % 32))))
            continue;
        int32_t row = -1;
        if (vkwmxz_GetIndexFromPacket(int16_t(group), int16_t(i + 1), &row) == 0)
            c->registers[size_t(row)].supported = 1;
    }
    // Keeps the highest announced parameter of group 16, by which the float case later recognises
    // a complete set. If bit 11 is the highest, that is parameter 12. The test for zero matters:
    // without a set bit the loop would run below bit 0.
    if (group == 16 && words[0] != 0) {
        int highest = 31;
        while (!(words[0] & (1u << highest)))
            --highest;
        c->highestPulseParameter = highest + 1;
    }
}

// All three arrays share one length. When it changes they are all refilled with zeros, so an array
// without new data never keeps a stale length. At an unchanged length, a missing auxiliary array
// keeps its earlier contents.
void storeArrays(VkwmxzChannelState* c, int32_t n, const float* main, const float* aux1, const float* aux2)
{
    if (c->arrayLength != n) {
        for (auto& a : c->arrays)
            a.assign(size_t(n), 0.0);
        c->arrayLength = n;
    }
    for (int32_t i = 0; i < n; ++i) {
        c->arrays[0][size_t(i)] = main[i];
        if (aux1)
            c->arrays[1][size_t(i)] = aux1[i];
        if (aux2)
            c->arrays[2][size_t(i)] = aux2[i];
    }
}

// Longest array or text taken from the driver; bounds what one callback allocates.
constexpr int32_t kMaxItemLength = 1 << 24;

// Returns nothing, so the callback can log and leave in one statement. A negative length reported
// by the driver ends here as well.
void traceIgnoredItem(int32_t handle, int32_t type, int32_t length)
{
    Tracer::traceWarning(QStringLiteral("vkwmxz: data item of type %1 with length %2 from sensor handle %3 ignored")
                             .arg(type)
                             .arg(length)
                             .arg(handle));
}

} // namespace

// Fetches one data item and files it by type. The channel lock is held to the end, so readers see
// an item completely or not at all; signalling then takes the session lock inside it. Limits and
// parameters need a table row and are dropped without one, while scalar, array and binary results
// are stored regardless.
void WmxDataAvailableCallback(int32_t handle, int32_t, void*)
{
    CallbackChannel cc;
    if (!enterCallback(handle, cc))
        return;
    VkwmxzChannelState* c = cc.channel;
    CriticalSectionLocker lock(&c->lock);
    int32_t type = -1, group = 0, param = 0;
    if (WmxGetData(handle, &type, &group, &param) != 0)
        return;
    int32_t row = -1;
    // Narrowing an out-of-range number could hit a wrong row: 65537 would turn into 1. Such items
    // keep row -1.
    if (group >= INT16_MIN && group <= INT16_MAX && param >= INT16_MIN && param <= INT16_MAX)
        vkwmxz_GetIndexFromPacket(int16_t(group), int16_t(param), &row);
    VkwmxzValueRegister* reg = row >= 0 ? &c->registers[size_t(row)] : nullptr;
    switch (type) {
    case WMX_DATA_BINARYBLOCK: {
        int32_t len = 0;
        if (WmxGetBinaryResultLength(handle, &len) != 0)
            return;
        if (len < 0 || len > kMaxItemLength)
            return traceIgnoredItem(handle, type, len);
        std::vector<uint8_t> block(static_cast<size_t>(len));
        int32_t got = 0;
        if (WmxGetBinaryResult(handle, block.data(), len, &got) != 0)
            return;
        // The driver's count is held between 0 and the buffer size before it is used.
        block.resize(size_t(std::max(0, std::min(got, len))));
        c->binaryBlock.swap(block);
        // Results have no command pair of their own. Waiters register negative ones: -1 for a
        // scalar, -2 for an array, -3 for a binary block.
        setEventIn(cc.session, handle, -3, -3);
        break;
    }
    case WMX_DATA_BITFIELDLIMIT:
    case WMX_DATA_BITFIELDPARAM: {
        uint32_t a = 0, b = 0, d = 0;
        if (WmxGetBitfieldResult(handle, &a, &b, &d) != 0 || !reg)
            return;
        reg->value = a;
        reg->type = kTypeEnum;
        // Only the limit form brings limits. A plain parameter updates the value and leaves the
        // known ones in force.
        if (type == WMX_DATA_BITFIELDLIMIT) {
            reg->third = b;
            reg->second = d;
        }
        break;
    }
    case WMX_DATA_BITFIELDFEATURE: {
        uint32_t words[3] = {0, 0, 0};
        if (WmxGetBitfieldResult(handle, &words[0], &words[1], &words[2]) != 0)
            return;
        markSupported(c, group, words);
        break;
    }
    case WMX_DATA_FLOATARRAY: {
        int32_t n = 0;
        if (WmxGetFloatArrayLength(handle, &n) != 0)
            return;
        if (n < 0 || n > kMaxItemLength)
            return traceIgnoredItem(handle, type, n);
        std::vector<float> main(static_cast<size_t>(n));
        int32_t got = 0;
        if (WmxGetFloatArray(handle, main.data(), n, &got) != 0)
            return;
        got = std::max(0, std::min(got, n));
        storeArrays(c, got, main.data(), nullptr, nullptr);
        c->arrayAvailable = 1;
        c->newArray = 1;
        c->newResult = 1;
        setEventIn(cc.session, handle, -2, -2);
        break;
    }
    case WMX_DATA_FLOATLIMIT:
    case WMX_DATA_FLOATPARAM: {
        float a = 0, b = 0, d = 0;
        if (WmxGetFloatResult(handle, &a, &b, &d) != 0 || !reg)
            return;
        reg->value = floatBits(a);
        reg->type = kTypeFloat;
        if (type == WMX_DATA_FLOATLIMIT) {
            // The driver hands out value, upper limit, lower limit, while the register keeps the
            // lower one in second, so the two change places.
            reg->second = floatBits(d);
            reg->third = floatBits(b);
        } else if (c->pulseCache && group == 16 && param == c->highestPulseParameter) {
            c->allPulseParameters = 1;
        }
        break;
    }
    case WMX_DATA_FLOATRESULT: {
        float a = 0, b = 0, d = 0;
        if (WmxGetFloatResult(handle, &a, &b, &d) != 0)
            return;
        c->scalar[0] = a;
        c->scalar[1] = b;
        c->scalar[2] = d;
        c->scalarValid = 1;
        c->newResult = 1;
        setEventIn(cc.session, handle, -1, -1);
        break;
    }
    case WMX_DATA_LONGLIMIT:
    case WMX_DATA_LONGPARAM: {
        int32_t a = 0, b = 0, d = 0;
        if (WmxGetLongResult(handle, &a, &b, &d) != 0 || !reg)
            return;
        reg->value = uint32_t(a);
        if (type == WMX_DATA_LONGLIMIT) {
            reg->type = kTypeLong;
            reg->second = uint32_t(d);
            reg->third = uint32_t(b);
        }
        break;
    }
    case WMX_DATA_STRING: {
        // Called without a buffer, the driver returns the length; one more byte is then reserved
        // for the ending zero.
        const int32_t len = WmxGetStringResult(handle, nullptr, 0);
        if (len < 0 || len > kMaxItemLength)
            return traceIgnoredItem(handle, type, len);
        std::vector<char> text(size_t(len) + 1, '\0');
        if (WmxGetStringResult(handle, text.data(), len + 1) != 0 || !reg)
            return;
        // An enum may be answered in words. The word is turned into its bit, so the register keeps
        // one representation; an unknown word leaves the old value.
        if (reg->type == kTypeEnum) {
            int32_t bit = 0;
            if (GetValueFromText(vkwmxzCommandTable()[size_t(row)].valueList, text.data(), &bit) == 0)
                reg->value = uint32_t(bit);
        } else {
            reg->type = kTypeText;
            reg->text.assign(text.data());
        }
        break;
    }
    case WMX_DATA_AUXFLOATARRAY: {
        int32_t n = 0;
        if (WmxGetAuxFloatArrayLength(handle, &n) != 0)
            return;
        if (n < 0 || n > kMaxItemLength)
            return traceIgnoredItem(handle, type, n);
        std::vector<float> main(static_cast<size_t>(n)), aux1(static_cast<size_t>(n)), aux2(static_cast<size_t>(n));
        int32_t got = 0;
        if (WmxGetAuxFloatArray(handle, main.data(), aux1.data(), aux2.data(), n, &got) != 0)
            return;
        got = std::max(0, std::min(got, n));
        storeArrays(c, got, main.data(), aux1.data(), aux2.data());
        c->arrayAvailable = 1;
        c->auxAvailable = 1;
        c->newArray = 1;
        c->newResult = 1;
        setEventIn(cc.session, handle, -2, -2);
        break;
    }
    default:
        break;
    }
}

// Records the acceptance first and signals second, so a woken thread already finds the status bits
// and result flags up to date.
void WmxCommandAcceptedCallback(int32_t handle, int32_t groupAndParam, void*)
{
    CallbackChannel cc;
    if (!enterCallback(handle, cc))
        return;
    // The low byte is the group and the next one the parameter: 0x0309 is group 9, parameter 3.
    const int16_t group = int16_t(groupAndParam & 0xFF);
    const int16_t param = int16_t((groupAndParam >> 8) & 0xFF);
    vkwmxz_NotifyCommand(cc.number, cc.channelNumber, group, param, 1);
    setEventIn(cc.session, handle, group, param);
}

// Each change writes both bits, register 7 for measuring and register 8 for waiting for a trigger.
// Any other state therefore clears both.
void WmxStateChangedCallback(int32_t handle, int32_t state, void*)
{
    CallbackChannel cc;
    if (!enterCallback(handle, cc) || !channelBitValid(cc.channelNumber))
        return;
    CriticalSectionLocker lock(&cc.channel->lock);
    vkwmxz_SetBitInRegisters(cc.session, 7, kCondition, cc.channelNumber, state == WMX_STATE_MEASURING);
    vkwmxz_SetBitInRegisters(cc.session, 8, kCondition, cc.channelNumber, state == WMX_STATE_WAIT_FOR_TRIGGER);
}

namespace {

// Translates a driver error: the code to queue, the bit to pulse in register 3, and a further
// register to mark for the channel.
struct DriverErrorRow {
    uint32_t driverCode;
    int32_t queued;
    int bitE;
    int flag;   // 0 none, else register 12, 14 or 15
};

const DriverErrorRow kDriverErrors[] = {
    {0xD0000001, -200, 4, 0}, {0xD000000A, -200, 4, 0}, {0xD000000B, -200, 4, 0},
    {0xD0000040, int32_t(0xD0000040u), 4, 0}, {0xD000008B, -200, 4, 0},
    {0xD0000002, 52, 3, 12},  {0xD0000003, -203, 4, 0}, {0xD0000004, -341, 3, 15},
    {0xD0000005, -230, 4, 12}, {0xD0000006, -230, 4, 12}, {0xD000000D, -230, 4, 12},
    {0xD000008A, -230, 4, 0}, {0xD0000008, 51, 3, 12},  {0xD0000009, 55, 3, 12},
    {0xD000000C, 56, 3, 0},   {0xD0000080, -300, 3, 0}, {0xD0000081, -220, 4, 0},
    {0xD0000082, -220, 4, 0}, {0xD0000083, -310, 3, 0}, {0xD0000084, -102, 5, 0},
    {0xD0000085, -311, 3, 0}, {0xD0000086, -100, 5, 0}, {0xD0000089, -100, 5, 0},
    {0xD0000088, 28, 3, 0},   {0xD000008C, -340, 3, 14},
};

} // namespace

void WmxErrorOccurredCallback(int32_t handle, int32_t code, void*)
{
    const DriverErrorRow* row = nullptr;
    // The table holds the codes unsigned and the driver passes them signed, so both are compared
    // as signed. Each code appears once.
    for (const DriverErrorRow& r : kDriverErrors)
        if (int32_t(r.driverCode) == code)
            row = &r;
    // A code outside the table is dropped before enterCallback, so it does not count as a message
    // from the sensor.
    if (!row)
        return;
    CallbackChannel cc;
    if (!enterCallback(handle, cc))
        return;
    char text[kVkwmxzErrorTextSize] = {0};
    if (WmxGetErrorText(code, text, sizeof text) != 0)
        return;
    if (vkwmxz_PutError(cc.number, row->queued, text) != 0)
        return;
    VkwmxzSession* s = cc.session;
    CriticalSectionLocker lock(&s->lock);
    // Raised and lowered at once: with the start filters the rise latches the event, and the fall
    // lets the next error of the same kind latch again.
    vkwmxz_SetBitInRegisters(s, 3, kCondition, row->bitE, 1);
    vkwmxz_SetBitInRegisters(s, 3, kCondition, row->bitE, 0);
    if (!channelBitValid(cc.channelNumber))
        return;
    vkwmxz_SetBitInRegisters(s, 1, kCondition, cc.channelNumber, 1);
    vkwmxz_SetBitInRegisters(s, 1, kCondition, cc.channelNumber, 0);
    if (row->flag == 12 || row->flag == 14) {
        vkwmxz_SetBitInRegisters(s, row->flag, kCondition, cc.channelNumber, 1);
        vkwmxz_SetBitInRegisters(s, row->flag, kCondition, cc.channelNumber, 0);
    } else if (row->flag == 15) {
        // This one is not lowered here. It stays until vkwmxz_NotifyCommand sees group 1,
        // parameter 2 accepted.
        vkwmxz_SetBitInRegisters(s, 15, kCondition, cc.channelNumber, 1);
    }
}

int32_t WmxDeviceChangedCallback(void*)
{
    VkwmxzProcess& p = vkwmxzProcess();
    VkwmxzDeviceChangedCallback cb;
    void* object;
    {
        // The registration is copied under the lock and called outside it, so the callback may
        // take its time or change the registration without blocking on this mutex.
        std::lock_guard<std::mutex> lock(p.deviceMutex);
        cb = p.deviceCallback;
        object = p.deviceObject;
    }
    return cb ? cb(object) : 0;
}

// ---- debug log and state log ----

void InitDebugLog()
{
    std::lock_guard<std::mutex> lock(g_debugMutex);
    // One block of fixed-size lines, filled with zeros so that each unused line reads as empty.
    // Calling it again discards the lines written so far.
    g_debugLog.assign(size_t(VKWMXZ_DEBUG_LOG_LINES) * VKWMXZ_DEBUG_LOG_LINE_SIZE, '\0');
    g_debugLines = 0;
}

void DebugLogPrintf(const char* format, ...)
{
    std::lock_guard<std::mutex> lock(g_debugMutex);
    // Without a log the call does nothing. When the log is full later messages are dropped, so it
    // shows the beginning of an opening rather than its end.
    if (g_debugLog.empty() || g_debugLines >= VKWMXZ_DEBUG_LOG_LINES)
        return;
    char* line = &g_debugLog[size_t(g_debugLines) * VKWMXZ_DEBUG_LOG_LINE_SIZE];
    const int prefix = std::snprintf(line, VKWMXZ_DEBUG_LOG_LINE_SIZE, "%" PRIu32 "\t: ", GetTickCount());
    char message[200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // The message gets what the time stamp left of the line, and longer ones are cut there. The
    // next line's start is therefore never overwritten.
    std::snprintf(line + prefix, size_t(VKWMXZ_DEBUG_LOG_LINE_SIZE - prefix), "%s", message);
    ++g_debugLines;
}

// Returns the calling thread's own log, or null when it has none. Lines lie
// VKWMXZ_DEBUG_LOG_LINE_SIZE bytes apart, each ending in a zero. The pointer is good until the
// same thread calls FreeDebugLog.
const char* GetDebugLog()
{
    std::lock_guard<std::mutex> lock(g_debugMutex);
    return g_debugLog.empty() ? nullptr : g_debugLog.data();
}

void FreeDebugLog()
{
    std::lock_guard<std::mutex> lock(g_debugMutex);
    // Swapping with an empty vector gives the memory back, which clear would not promise, and
    // leaves the log marked as absent.
    std::vector<char>().swap(g_debugLog);
    g_debugLines = 0;
}

std::string FormatStateLogEntry(int number, int32_t time, uint8_t kind, uint8_t e, uint8_t stateOrGroup,
                                uint8_t param)
{
    char line[128];
    if (kind == 'Z') {
        const char* state = stateOrGroup == 0 ? "IDLE" : stateOrGroup == 2 ? "WAIT-FOR-TRG" : stateOrGroup == 3 ? "MEAS" : "????";
        std::snprintf(line, sizeof line, "#%d @ %" PRId32 " ms : E=%d S='%c' Stat=%s", number, time, int(e), 'Z', state);
    } else {
        // The kind is a raw byte; anything outside printable ASCII is shown as a question mark to
        // keep the line readable.
        const char shown = (kind >= 0x20 && kind < 0x7F) ? char(kind) : '?';
        std::snprintf(line, sizeof line, "#%d @ %" PRId32 " ms : E=%d S='%c' GP=[%3d/%3d]", number, time, int(e),
                      shown, int(stateOrGroup), int(param));
    }
    return line;
}
