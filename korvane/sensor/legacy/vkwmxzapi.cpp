// Public operations of the vkwmxz adapter, built on its core.

#include "sensor/legacy/vkwmxz.h"
#include "sensor/legacy/vkwmxzcore.h"

#include "foundation/deviceioguard.h"
#include "foundation/tracer.h"
#include "kvnregistry/registrystore.h"
#include "wmxcontrol2/wmxcontrol2.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

using namespace kvnwin32;

namespace {

// Both calibration transfers wait up to 60 s on this fixed limit, so vkwmxz_setTimeout neither
// shortens nor lengthens them.
constexpr int32_t kCalDataTimeoutMs = 60000;
// Texts returned without a size parameter are written on the assumption that the caller's buffer
// has this many bytes, terminator included.
constexpr int kTextSize = 256;

// Known identities of the maker's sensors (start of the "*IDN?" reply).
const char* const kKnownIdentities[] = {"Velda&Kornish,WMX-Z", "VELDA&KORNISH,WMX-Z"};

// One connected sensor as WmxGetDeviceInfo describes it. The field size equals the size
// vkwmxz_GetSensorListEntry copies out, so what fits here also fits there.
struct DeviceEntry {
    char name[128];
    char type[128];
    char serial[128];
};
// Guards the two cache variables below. It's a plain std::mutex, so a function that holds it must
// not call another one that locks it.
std::mutex g_cacheMutex;
std::vector<DeviceEntry> g_deviceCache;
// Kept apart from the length of the list, so that a search that found no sensor still counts as
// done and isn't repeated for each look-up.
bool g_cacheFilled = false;

// Cuts the text to size - 1 characters to leave room for the terminator: "hello" into 4 bytes
// gives "hel". A null buffer or a size of 0 is skipped, which lets callers pass on optional output
// pointers untested.
void copyOut(char* dst, size_t size, const std::string& src)
{
    if (!dst || size == 0)
        return;
    const size_t n = std::min(src.size(), size - 1);
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

// Validates the pair through the look-up that also fetches the channel's objects, here with no
// outputs requested. The helpers below run it first, so a bad session or channel is reported
// before anything is sent.
VkwmxzStatus checkChannel(int32_t session, int32_t channel)
{
    return vkwmxzChannelOf(session, channel, nullptr, nullptr, nullptr);
}

// Asks whether the connected sensor supports the command with these group and parameter numbers.
// The channel test comes first, so a bad session gives the look-up's own error, and the
// unsupported status is left for valid channels whose sensor lacks the command.
VkwmxzStatus needs(int32_t session, int32_t channel, int16_t group, int16_t param)
{
    VkwmxzStatus st = checkChannel(session, channel);
    if (st != 0)
        return st;
    return IsCommandSupported(session, channel, group, param) ? 0 : VKWMXZ_ERROR_COMMAND_NOT_SUPPORTED;
}

// Common path of the set helpers: validate, write, then collect the session's error event. A write
// that returns anything but 0, a warning included, ends the call early and leaves the event for
// the next status check.
VkwmxzStatus setRaw(int32_t s, int32_t c, const char* cmd, const void* value)
{
    VkwmxzStatus st = checkChannel(s, c);
    if (st != 0)
        return st;
    st = vkwmxz_WriteCommand(s, c, cmd, value);
    return st != 0 ? st : vkwmxz_checkStatus(s);
}

// Passes the address of its own copy, which lives until the write has returned. setRaw takes an
// untyped pointer, so the helper has to fit the type of the command's value; nothing tests that
// here.
VkwmxzStatus setInt(int32_t s, int32_t c, const char* cmd, int32_t v)
{
    return setRaw(s, c, cmd, &v);
}

// Narrows the value to a 32-bit float, so about seven significant digits survive: 1e9 passes
// exactly, while 0.1 becomes 0.10000000149.
VkwmxzStatus setFloat(int32_t s, int32_t c, const char* cmd, double v)
{
    const float f = float(v);
    return setRaw(s, c, cmd, &f);
}

// Widens the flag without reducing it to 0 or 1, so a caller's 5 goes out as 5 and -1 stays -1.
VkwmxzStatus setBool(int32_t s, int32_t c, const char* cmd, VkwmxzBool v)
{
    return setInt(s, c, cmd, int32_t(v));
}

VkwmxzStatus setNone(int32_t s, int32_t c, const char* cmd)
{
    return setRaw(s, c, cmd, nullptr);
}

// Reads into a 32-bit local; `done` tells whether the status check follows.
VkwmxzStatus readRaw(int32_t s, int32_t c, const char* cmd, uint32_t* out)
{
    VkwmxzStatus st = checkChannel(s, c);
    if (st != 0)
        return st;
    // Hands back the raw 4 bytes whatever the register holds; readInt and readFloat give them
    // their meaning.
    return vkwmxz_ReadValue(s, c, cmd, out, 4);
}

// Takes the 32 bits as a signed number, so 0xFFFFFFFF becomes -1. The output is stored before the
// status check: if that check fails the caller gets an error together with a new value, while a
// failed read leaves the output untouched. With check false the error event stays pending for the
// caller to collect.
VkwmxzStatus readInt(int32_t s, int32_t c, const char* cmd, int32_t* out, bool check = true)
{
    uint32_t v = 0;
    VkwmxzStatus st = readRaw(s, c, cmd, &v);
    if (st != 0)
        return st;
    if (out)
        *out = int32_t(v);
    return check ? vkwmxz_checkStatus(s) : 0;
}

VkwmxzStatus readFloat(int32_t s, int32_t c, const char* cmd, double* out, bool check = true)
{
    uint32_t v = 0;
    VkwmxzStatus st = readRaw(s, c, cmd, &v);
    if (st != 0)
        return st;
    float f;
    // Copying the bytes reads the bit pattern as a float without breaking the aliasing rules:
    // 0x3F800000 gives 1.0. A cast of the number itself would give 1065353216.
    std::memcpy(&f, &v, 4);
    if (out)
        *out = f;
    return check ? vkwmxz_checkStatus(s) : 0;
}

VkwmxzStatus readBool(int32_t s, int32_t c, const char* cmd, VkwmxzBool* out)
{
    int32_t v = 0;
    VkwmxzStatus st = readInt(s, c, cmd, &v);
    // Unlike readInt this stores its result only after the status check has passed too, so an
    // error leaves the caller's flag unchanged.
    if (st == 0 && out)
        *out = VkwmxzBool(v);
    return st;
}

// Reads a text register, growing the buffer once when the reply is longer.
VkwmxzStatus readText(int32_t s, int32_t c, const char* cmd, const char* parameter, size_t initial, std::string& out)
{
    // Zero-filled, so a read that writes nothing still yields an empty string.
    std::vector<char> buf(initial, '\0');
    VkwmxzStatus st = vkwmxzReadValueWithParameter(s, c, cmd, parameter, buf.data(), int32_t(buf.size()));
    // A small positive status is the size the reply needs: 3000 after a first try with 2048 bytes
    // leads to a second read into 3000 bytes. The bound of 2^24 keeps real warnings such as
    // 0x3FFC0101 from being taken for a size. There is no third try, so the second status goes to
    // the caller as it is.
    if (st > 0 && st < (1 << 24)) {
        buf.assign(size_t(st), '\0');
        st = vkwmxzReadValueWithParameter(s, c, cmd, parameter, buf.data(), int32_t(buf.size()));
    }
    // The text ends at its first zero byte. It's handed over after an error too, so callers have
    // to look at the status before using it.
    out.assign(buf.data());
    return st;
}

// Turns the lines of a sensor's list into comma-separated entries: "50 MHz\r\n5 MHz" becomes "50
// MHz,5 MHz". Only the pair counts; a lone CR or LF is kept, and a pair at the very end leaves a
// trailing comma.
std::string replaceCrLf(std::string text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out.push_back(',');
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Drops the look-up's status and signals a bad session or channel by a null pointer, for which the
// callers choose their own error code. The state belongs to the session and is deleted in
// vkwmxzDestroySession.
VkwmxzChannelState* channelState(int32_t session, int32_t channel)
{
    VkwmxzChannelState* c = nullptr;
    vkwmxzChannelOf(session, channel, nullptr, &c, nullptr);
    return c;
}

bool readLongDistance()
{
    // A missing entry or a failed read counts as off, just like a stored 0.
    uint32_t v = 0;
    return kvnreg::RegistryStore::system().readDword(kvnreg::Root::LocalMachine, "Software\\Velda&Kornish\\WmxDll",
                                                     "LongDistanceConnection", v)
           && v != 0;
}

// Removes the four callbacks that vkwmxzOpenSession installs. The device-changed callback isn't
// among them, because it may outlive the last session.
void removeNotifyCallbacks()
{
    WmxSetNotifyCallbackDataAvailable(nullptr, nullptr);
    WmxSetNotifyCallbackErrorOccurred(nullptr, nullptr);
    WmxSetNotifyCallbackStateChanged(nullptr, nullptr);
    WmxSetNotifyCallbackCommandAccepted(nullptr, nullptr);
}

// Closes the driver only when nothing relies on it any more: no session in the table and no
// device-changed callback. The test is made here under driverLock, since a session may have been
// opened after the caller decided to clean up.
void closeDriverIfUnused()
{
    VkwmxzProcess& p = vkwmxzProcess();
    CriticalSectionLocker lock(&p.driverLock);
    bool deviceCallback;
    {
        // deviceMutex is taken inside driverLock, the same order as in
        // vkwmxz_SetDeviceChangedCallback. Reversing it in one place could deadlock the two.
        std::lock_guard<std::mutex> l(p.deviceMutex);
        deviceCallback = p.deviceCallback != nullptr;
    }
    if (p.driverOpen && !deviceCallback && GetSessionCount() == 0) {
        WmxCloseDriver();
        p.driverOpen = 0;
    }
}

} // namespace

// ---- session teardown ----

void vkwmxzFreeDeviceCache()
{
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    // Resetting the flag together with the list makes the next vkwmxz_GetSensorListEntry search
    // again and not answer from an empty cache.
    g_deviceCache.clear();
    g_cacheFilled = false;
}

// Takes a session apart in steps: mark it as ending, take it out of the table, wait for callbacks
// still using it, then close its sensors and free the memory. alreadyRemoved is true when the
// caller has emptied the table slot itself. It must not run inside a callback that is counted in
// callbacksInFlight, because the wait would never end.
void vkwmxzDestroySession(VkwmxzSession* s, bool alreadyRemoved)
{
    VkwmxzProcess& p = vkwmxzProcess();
    {
        CriticalSectionLocker table(&p.tableLock);
        // The event is created signalled and with manual reset, so from here on it stays
        // non-signalled and marks the session as ending.
        ResetEvent(s->alive);
    }
    if (!alreadyRemoved)
        RemoveSessionNode(s);
    // Callbacks that found the session before it left the table finish first;
    // new ones no longer find it.
    while (s->callbacksInFlight.load() != 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    {
        CriticalSectionLocker lock(&p.driverLock);
        // The session has left the table by now, so a count of 0 means that it was the last one.
        // The callbacks serve the whole process and have to stay while another session exists.
        if (GetSessionCount() == 0 && p.driverOpen)
            removeNotifyCallbacks();
    }
    for (int c = 0; c < kVkwmxzMaxChannels; ++c) {
        if (s->handles[c]) {
            // The sensor is closed before the channel state below is deleted, so the driver is
            // finished with the channel when its memory goes.
            WmxEmptyAllBuffers(s->handles[c]);
            WmxCloseSensor(s->handles[c]);
            s->handles[c] = 0;
        }
        if (VkwmxzChannelState* ch = s->channels[c]) {
            DeleteCriticalSection(&ch->lock);
            delete ch;
            s->channels[c] = nullptr;
        }
    }
    for (VkwmxzEventEntry& e : s->events)
        if (e.event)
            CloseHandle(e.event);
    CloseHandle(s->alive);
    DeleteCriticalSection(&s->lock);
    delete s;
}

extern "C" {

// Session numbers start at 1, and 0 stands for all sessions. Either way the table slot is emptied
// under tableLock and the teardown follows after its release, so the wait for running callbacks
// doesn't hold up the table. When the last session goes, the sensor list is dropped, the driver is
// closed unless a device callback needs it, and initialised returns to 0.
VkwmxzStatus vkwmxz_close_session(int32_t session)
{
    deviceio::checkThread("vkwmxz_close_session");
    VkwmxzProcess& p = vkwmxzProcess();
    if (session == 0) {
        // Take every session out of the table and free it.
        std::vector<VkwmxzSession*> all;
        {
            CriticalSectionLocker lock(&p.tableLock);
            for (VkwmxzSession*& s : p.table)
                if (s) {
                    all.push_back(s);
                    s = nullptr;
                }
        }
        for (VkwmxzSession* s : all)
            vkwmxzDestroySession(s, true);
        vkwmxzFreeDeviceCache();
        closeDriverIfUnused();
        p.initialised.store(0);
        return 0;
    }
    VkwmxzSession* s = nullptr;
    {
        CriticalSectionLocker lock(&p.tableLock);
        // Number 3 lives in table[2]. Testing and clearing the slot under one lock means that of
        // two callers closing the same number only one gets the session; the other finds the slot
        // empty and gets the parameter error.
        if (session < 1 || session > kVkwmxzMaxSessions || !p.table[session - 1])
            return VKWMXZ_ERROR_PARAMETER1;
        s = p.table[session - 1];
        p.table[session - 1] = nullptr;
    }
    vkwmxzDestroySession(s, true);
    if (GetSessionCount() > 0)
        return 0;
    vkwmxzFreeDeviceCache();
    closeDriverIfUnused();
    p.initialised.store(0);
    return 0;
}

VkwmxzStatus vkwmxz_close(int32_t session)
{
    return vkwmxz_close_session(session);
}

VkwmxzStatus vkwmxz_checkStatus(int32_t session)
{
    VkwmxzLockedSession sLock(session);
    VkwmxzSession* s = sLock.get();
    if (!s)
        return VKWMXZ_ERROR_PARAMETER1;
    VkwmxzStatus st = 0;
    // With the check switched off for a session the event is neither read nor cleared, and the
    // result is 0.
    if (s->statusCheck) {
        // Reading uses the event up, so an error is reported once, to the first caller that looks.
        // The mask 0x3C selects bits 2 to 5: an event of 0x04 gives the instrument error, while
        // 0x41 is cleared and gives 0.
        const uint32_t event = s->registers[3][kEvent];
        s->registers[3][kEvent] = 0;
        if (event & 0x3Cu)
            st = VKWMXZ_ERROR_INSTRUMENT_ERROR;
    }
    sLock.unlock();
    return st;
}

VkwmxzStatus vkwmxz_error_query(int32_t session, int32_t* code, char* text)
{
    VkwmxzLockedSession sLock(session);
    VkwmxzSession* s = sLock.get();
    if (!s)
        return VKWMXZ_ERROR_PARAMETER1;
    VkwmxzStatus st = 0;
    // Serves the list from its front, one entry per call, so a caller drains it by repeating the
    // call. An entry is removed even if both output pointers are null.
    if (GetErrorCount(s->errors) == 0) {
        if (code)
            *code = 0;
        copyOut(text, kTextSize, "No Error");
    } else {
        if (code)
            *code = s->errors[0].code;
        copyOut(text, kTextSize, s->errors[0].text);
        vkwmxzRemoveFirstErrorLocked(s);
    }
    sLock.unlock();
    return st;
}

// Needs no session, so the status of a failed open can be translated as well. The adapter's own
// table is asked before the driver, and code 0 gives an empty text.
VkwmxzStatus vkwmxz_error_message(int32_t, int32_t code, char* text)
{
    if (!text)
        return VKWMXZ_ERROR_PARAMETER3;
    if (code == 0) {
        text[0] = '\0';
        return 0;
    }
    if (const char* known = vkwmxzErrorTableText(code)) {
        copyOut(text, kTextSize, known);
        return 0;
    }
    // Leaves a valid empty string in the buffer should the driver fail without writing one.
    text[0] = '\0';
    const WmxStatus st = WmxGetErrorText(code, text, kTextSize);
    if (st != 0)
        return st;
    // An unknown code shows only in the wording of the driver's text and not in its status, so the
    // text has to be searched.
    return std::strstr(text, "Unknown Error Code (0x") ? VKWMXZ_WARN_UNKNOWN_ERROR_CODE : 0;
}

// Answers from fixed values without asking a sensor. The instrument revision is set to an empty
// text, and the positive status says that it can't be queried.
VkwmxzStatus vkwmxz_revision_query(int32_t, char* driverRevision, char* instrumentRevision)
{
    char text[64];
    std::snprintf(text, sizeof text, "Rev %d.%d.%d.%d, %02d/%04d", 3, 6, 0, 0, 9, 2018);
    copyOut(driverRevision, kTextSize, text);
    copyOut(instrumentRevision, kTextSize, "");
    return VKWMXZ_WARN_NSUP_REV_QUERY;
}

// A command loads the value when it begins to wait, so a new limit also reaches sessions that are
// already open, but a wait in progress keeps its old one.
VkwmxzStatus vkwmxz_setTimeout(int32_t milliseconds)
{
    // A negative time would become an endless wait.
    vkwmxzProcess().timeoutMs.store(std::max(0, milliseconds));
    return 0;
}

VkwmxzStatus vkwmxz_IsDriverOpen(VkwmxzBool* open)
{
    VkwmxzProcess& p = vkwmxzProcess();
    CriticalSectionLocker lock(&p.driverLock);
    // The driver can be open without any session, while a device-changed callback is registered or
    // a look-up is running.
    if (open)
        *open = p.driverOpen;
    return 0;
}

// Device notices need an open driver, so registering a callback opens it if no session has, and
// removing the callback closes it once no session is left. Removing one while the driver is closed
// is a plain success.
VkwmxzStatus vkwmxz_SetDeviceChangedCallback(VkwmxzDeviceChangedCallback callback, void* object)
{
    VkwmxzProcess& p = vkwmxzProcess();
    vkwmxzEnsureInitialised();
    CriticalSectionLocker lock(&p.driverLock);
    if (!p.driverOpen && callback) {
        const WmxStatus st = WmxOpenDriver();
        if (st != 0)
            return st;
        p.driverOpen = 1;
    }
    if (!p.driverOpen)
        return 0;
    // The driver is given the adapter's own handler; the caller's function and object are kept in
    // the process state and change together under deviceMutex. A failure here returns before they
    // are stored, so the earlier pair stays in place.
    const WmxStatus st = WmxSetNotifyCallbackDeviceChanged(callback ? WmxDeviceChangedCallback : nullptr, nullptr);
    if (st != 0)
        return st;
    {
        std::lock_guard<std::mutex> l(p.deviceMutex);
        p.deviceCallback = callback;
        p.deviceObject = object;
    }
    // The same rule as in closeDriverIfUnused, applied while driverLock is already held.
    if (!callback && GetSessionCount() == 0) {
        WmxCloseDriver();
        p.driverOpen = 0;
    }
    return 0;
}

// Opens the driver for a look-up when no session holds it; true when opened here.
static WmxStatus openDriverForLookup(bool& openedHere)
{
    VkwmxzProcess& p = vkwmxzProcess();
    CriticalSectionLocker lock(&p.driverLock);
    // A caller that gets true has to follow up with closeDriverIfUnused. That function tests the
    // use of the driver again, so a session opened in the meantime keeps it.
    openedHere = false;
    if (p.driverOpen)
        return 0;
    const WmxStatus st = WmxOpenDriver();
    if (st == 0) {
        p.driverOpen = 1;
        openedHere = true;
    }
    return st;
}

// Collects connected devices until capacity is reached. Devices the driver lists as not connected
// are passed over and don't use up the limit. The first failing query ends the loop, and its
// status is returned with the entries gathered so far.
static VkwmxzStatus ReadDeviceList(std::vector<DeviceEntry>& entries, int32_t capacity)
{
    bool openedHere = false;
    WmxStatus st = openDriverForLookup(openedHere);
    if (st != 0)
        return st;
    int32_t n = 0;
    st = WmxLockDeviceList();
    if (st == 0)
        st = WmxGetDeviceListLength(&n);
    for (int32_t i = 0; st == 0 && i < n && int32_t(entries.size()) < capacity; ++i) {
        DeviceEntry e;
        std::memset(&e, 0, sizeof e);
        int32_t connected = 0;
        st = WmxGetDeviceInfo(i, e.name, e.type, e.serial, &connected);
        // Forces a terminator into the last byte of each field, so a text that fills all 128 bytes
        // is cut to 127 and still ends inside its array.
        e.name[127] = e.type[127] = e.serial[127] = '\0';
        if (st == 0 && connected)
            entries.push_back(e);
    }
    // If the driver was open before, whoever opened it decides when it closes.
    if (openedHere)
        closeDriverIfUnused();
    return st;
}

// Replaces the shared list on each call, which settles what an index in vkwmxz_GetSensorListEntry
// means from then on. An index noted before a new count may therefore point to another sensor.
VkwmxzStatus vkwmxz_GetSensorCount(int32_t, int32_t* count)
{
    vkwmxzEnsureInitialised();
    std::vector<DeviceEntry> entries;
    const VkwmxzStatus st = ReadDeviceList(entries, 32);
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    g_deviceCache = entries;
    g_cacheFilled = true;
    if (count)
        *count = int32_t(g_deviceCache.size());
    return st;
}

VkwmxzStatus vkwmxz_GetSensorListEntry(int32_t reserved, int32_t index, char* name, char* type, char* serial)
{
    bool filled;
    {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        filled = g_cacheFilled;
    }
    // The mutex has been released before this call because vkwmxz_GetSensorCount locks it too, and
    // one thread can't lock a std::mutex twice. The status is ignored: the index test below works
    // on whatever the cache then holds.
    if (!filled) {
        int32_t n = 0;
        vkwmxz_GetSensorCount(reserved, &n);
    }
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    // Indices count from 1: with two sensors 1 and 2 are valid, and 2 reads element 1. An empty
    // list refuses every index.
    if (index < 1 || index > int32_t(g_deviceCache.size()))
        return VKWMXZ_ERROR_PARAMETER2;
    const DeviceEntry& e = g_deviceCache[size_t(index - 1)];
    copyOut(name, 128, e.name);
    copyOut(type, 128, e.type);
    copyOut(serial, 128, e.serial);
    return 0;
}

// Works without a session by opening the driver for the length of the query. Buffer, size and
// length go to the driver unchanged.
VkwmxzStatus vkwmxz_getUsageMap(int32_t, char* buffer, int32_t size, int32_t* length)
{
    bool openedHere = false;
    WmxStatus st = openDriverForLookup(openedHere);
    if (st != 0)
        return st;
    st = WmxGetUsageMap(buffer, size, length);
    if (openedHere)
        closeDriverIfUnused();
    return st;
}

// ---- open ----

VkwmxzStatus vkwmxz_kvn_init(const char* resource, int32_t idQuery, int32_t reset, int32_t* session, char* stateLog)
{
    // The empty function means that nobody learns the session number before the open has finished.
    return vkwmxzOpenSession(resource, idQuery, reset, session, stateLog, {});
}

} // extern "C"

// Opens one sensor as channel 1 of a new session, in two phases. Under driverLock the driver, the
// sensor, the session object and the callbacks are put in place; then, with the lock released, the
// sensor is identified and set up. reachable, if given, receives the session number between the
// phases, so that another thread can end a wait, and receives 0 if the open then fails. After a
// failure the sensor is released and *session is 0.
VkwmxzStatus vkwmxzOpenSession(const char* resource, int32_t idQuery, int32_t reset, int32_t* session,
                               char* stateLog, const std::function<void(int32_t)>& reachable)
{
    deviceio::checkThread("vkwmxz_kvn_init");
    VkwmxzProcess& p = vkwmxzProcess();
    vkwmxzEnsureInitialised();
    const bool longDistance = readLongDistance();
    DebugLogPrintf("(Rsc=%s, ID=%d, Reset=%d, LongDist=%d )", resource ? resource : "", int(idQuery), int(reset),
                   longDistance ? 1 : 0);
    // Cleared ahead of the argument tests, so a caller finds empty records whenever no log gets
    // read, even after a refused argument.
    if (stateLog)
        std::memset(stateLog, 0, VKWMXZ_STATE_LOG_SIZE);
    // Arguments are judged before the driver is touched. resource comes last, after *session has
    // been set to 0, so a null resource still leaves a defined session number.
    if (idQuery != 0 && idQuery != 1)
        return VKWMXZ_ERROR_PARAMETER2;
    if (reset != 0 && reset != 1)
        return VKWMXZ_ERROR_PARAMETER3;
    if (!session)
        return VKWMXZ_ERROR_PARAMETER4;
    *session = 0;
    if (!resource)
        return VKWMXZ_ERROR_PARAMETER1;

    VkwmxzStatus st = 0;
    VkwmxzSession* s = nullptr;
    int32_t handle = 0;
    bool stateLogActive = false;
    bool published = false;
    // Held until the callbacks are registered, because closing the driver and removing the
    // callbacks happen under the same lock; another thread's teardown can't fall between these
    // steps.
    VkwmxzScopedLock driverLock(&p.driverLock);

    // Runs once. A break leads to the shared clean-up below, with st telling what failed.
    do {
        if (!p.driverOpen) {
            st = WmxOpenDriver();
            DebugLogPrintf("WmxOpenDriver() returns 0x%08x", unsigned(st));
            if (st != 0)
                break;
            p.driverOpen = 1;
        }
        // The status is logged and then overwritten by WmxOpenSensor, so a driver that refuses the
        // attribute doesn't stop the open.
        st = WmxSetAttribute(0, longDistance ? WMX_ATTR_LONG_DISTANCE : WMX_ATTR_SHORT_DISTANCE, 0);
        DebugLogPrintf("WmxSetAttribute() returns 0x%08x", unsigned(st));
        st = WmxOpenSensor(resource, &handle);
        DebugLogPrintf("WmxOpenSensor( %s ) returns 0x%08x, session = 0x%08x", resource, unsigned(st), unsigned(handle));
        if (st == WMX_ERROR_SENSOR_IN_USE)
            return st;
        // Only negative values end the open, so a sensor that opens with a warning is kept.
        if (st < 0)
            break;
        // The state log is optional: the clean-up code reads it only if the driver has accepted
        // the start of the recording.
        if (WmxSetAttribute(handle, WMX_ATTR_STATE_LOG_START, 0) == 0) {
            stateLogActive = true;
            WmxSetAttribute(handle, WMX_ATTR_STATE_LOG_CLEAR, 0);
        }
        s = new VkwmxzSession;
        s->statusCheck = 1;
        InitializeCriticalSection(&s->lock);
        char aliveName[64];
        // The object's address keeps the event names of sessions that are alive at the same time
        // in this process apart.
        std::snprintf(aliveName, sizeof aliveName, "WmxDriverSession_%p", static_cast<void*>(s));
        // Manual reset and signalled from the start, so the event stays signalled while the
        // session lives and any number of waits can test it.
        s->alive = CreateEventW(true, true, std::wstring(aliveName, aliveName + std::strlen(aliveName)));
        s->handles[0] = handle;
        auto* c = new VkwmxzChannelState;
        c->session = s;
        InitializeCriticalSection(&c->lock);
        // One register per row of the command table, so a row number found there indexes this
        // vector directly.
        c->registers.resize(size_t(kVkwmxzCommandCount));
        // These commands are marked as supported without asking the sensor. A pair that the
        // command table doesn't contain is skipped.
        const int16_t flagged[][2] = {{8, 2}, {8, 10}, {8, 11}, {11, 3}, {11, 1}};
        for (const auto& f : flagged) {
            int32_t row = -1;
            if (vkwmxz_GetIndexFromPacket(f[0], f[1], &row) == 0)
                c->registers[size_t(row)].supported = 1;
        }
        vkwmxz_InitializeRegisters(s);
        s->channels[0] = c;
        // The session enters the table before the callbacks are registered, so that an early event
        // can already find it by its number.
        AddSessionNode(s);
        *session = N2V(s);
        if (*session == 0) {
            st = VKWMXZ_ERROR_PARAMETER1;   // no free session slot
            break;
        }
        st = WmxSetNotifyCallbackDataAvailable(WmxDataAvailableCallback, nullptr);
        if (st == 0)
            st = WmxSetNotifyCallbackErrorOccurred(WmxErrorOccurredCallback, nullptr);
        if (st == 0)
            st = WmxSetNotifyCallbackStateChanged(WmxStateChangedCallback, nullptr);
        if (st == 0)
            st = WmxSetNotifyCallbackCommandAccepted(WmxCommandAcceptedCallback, nullptr);
        if (st != 0)
            break;
        // Released before any sensor traffic, which may take as long as the timeout, so that other
        // sessions can be opened and closed meanwhile.
        driverLock.unlock();
        // From here on the sensor is asked, and may not answer: the caller
        // can end the waits of the session being opened.
        if (reachable) {
            reachable(*session);
            published = true;
        }

        char idn[2048] = {0};
        st = vkwmxz_ReadValue(*session, 1, "*IDN", idn, sizeof idn);
        DebugLogPrintf("vkwmxz_ReadValue( *IDN ) returns 0x%08x, buffer = '%s'", unsigned(st), idn);
        if (st != 0)
            break;
        // Ten question marks aren't accepted as an identity at first and the query is repeated
        // once. The second reply is used whatever it says.
        if (std::strcmp(idn, "??????????") == 0) {
            st = vkwmxz_ReadValue(*session, 1, "*IDN", idn, sizeof idn);
            if (st != 0)
                break;
        }
        // Compares only the start of the reply with the known identities. A miss is written to the
        // debug log and leaves the status alone, so the open goes on.
        if (idQuery == 1) {
            bool known = false;
            for (const char* prefix : kKnownIdentities)
                known = known || std::strncmp(idn, prefix, std::strlen(prefix)) == 0;
            if (!known)
                DebugLogPrintf("VI_WARN_UNKNOWN_SENSOR");
        }
        char type[10] = {0};
        // Skips the first field and takes up to 9 characters of the second, which with the
        // terminator fills type exactly: "Maker,WMX-Z81,1234" gives "WMX-Z81". A reply without a
        // comma leaves sensorType as it was.
        if (std::sscanf(idn, "%*[^,],%9[^,]", type) == 1) {
            CriticalSectionLocker lock(&c->lock);
            std::memcpy(c->sensorType, type, sizeof type);
        }
        DebugLogPrintf("sscanf() returns SensorType = %s", type);
        // Both branches end in vkwmxz_defaultInstrSetup, since vkwmxz_chan_reset calls it after
        // its own command.
        if (reset == 1) {
            st = vkwmxz_chan_reset(*session, 1);
            DebugLogPrintf("vkwmxz_chan_reset() returns 0x%08x", unsigned(st));
        } else {
            st = vkwmxz_defaultInstrSetup(*session, 1);
            DebugLogPrintf("vkwmxz_defaultInstrSetup() returns 0x%08x", unsigned(st));
        }
        if (st != 0)
            break;
        st = vkwmxz_checkStatus(*session);
        DebugLogPrintf("vkwmxz_checkStatus() returns 0x%08x", unsigned(st));
        if (st != 0)
            break;
        // Comes last, so the bit is set only after the sensor has answered and finished its setup
        // without an error.
        st = vkwmxz_SetBitInRegisters(s, 0, kCondition, 1, 1);
        DebugLogPrintf("vkwmxz_SetBitInRegisters() returns 0x%08x", unsigned(st));
    } while (false);

    DebugLogPrintf("Error handling");
    // Reached after success as well as failure. The log is frozen first, so that it doesn't change
    // between reading its length and reading its words.
    if (stateLogActive && handle) {
        WmxSetAttribute(handle, WMX_ATTR_STATE_LOG_FREEZE, 0);
        int32_t words = 0;
        // The length is tested before it sizes the vector; 0 words or more than 4095 are treated
        // as no log.
        if (WmxGetAttribute(handle, WMX_ATTR_STATE_LOG_COUNT, &words) == 0 && words >= 1 && words <= 4095) {
            std::vector<int32_t> log(size_t(words), 0);
            if (WmxGetAttribute(handle, WMX_ATTR_STATE_LOG_WORDS, log.data()) == 0 && stateLog) {
                // Five words make a record and leftover words are dropped, so 23 words give 4
                // records. 4095 words would give 819; the limit of 256 records of 128 bytes fills
                // exactly the 32768 bytes of the caller's area.
                const int records = std::min(words / 5, 256);
                for (int n = 0; n < records; ++n) {
                    const int32_t* r = &log[size_t(n) * 5];
                    const std::string line =
                        FormatStateLogEntry(n + 1, r[0], uint8_t(r[1]), uint8_t(r[2]), uint8_t(r[3]), uint8_t(r[4]));
                    // Each record has its own terminated slot, so a reader finds record n, counted
                    // from 0, at offset n * 128 and not in one continuous text.
                    copyOut(stateLog + n * 128, 128, line);
                }
            }
        }
        WmxSetAttribute(handle, WMX_ATTR_STATE_LOG_CLEAR, 0);
    }
    // A break before the callbacks were in place arrives here with the lock still held. It has to
    // be free now, because the teardown below waits for callbacks of other threads.
    driverLock.unlock();

    if (st == 0) {
        AddSessionNode(s);
        DebugLogPrintf("OK: returning status 0x%08x", unsigned(st));
        return st;
    }
    // Withdraws the number before the session behind it is destroyed, so that the receiver doesn't
    // go on using it.
    if (published)
        reachable(0);
    // Once a session exists it owns the handle and its teardown closes it. The handle is closed
    // directly only if the failure came earlier; doing both would close it twice.
    if (s) {
        vkwmxzDestroySession(s, false);
    } else if (handle) {
        WmxCloseSensor(handle);
    }
    *session = 0;
    DebugLogPrintf("ERR: returning status 0x%08x", unsigned(st));
    Tracer::traceDebug(QStringLiteral("vkwmxz_kvn_init(%1) failed: 0x%2")
                           .arg(QString::fromLatin1(resource))
                           .arg(uint32_t(st), 8, 16, QLatin1Char('0')));
    return st;
}

extern "C" {

// Sends the opening queries to a newly opened or reset sensor: identity, features, then limits. A
// sensor that refuses the feature query gets "SYST:INIT" in place of the limits query. The status
// returned is that of the last command sent.
VkwmxzStatus vkwmxz_defaultInstrSetup(int32_t session, int32_t channel)
{
    DebugLogPrintf("Now in vkwmxz_defaultInstrSetup()");
    char idn[2048] = {0};
    VkwmxzStatus st = vkwmxz_ReadValue(session, channel, "*IDN", idn, sizeof idn);
    DebugLogPrintf("vkwmxz_ReadValue( *IDN ) returns 0x%08x", unsigned(st));
    if (st != 0)
        return st;
    st = vkwmxz_WriteCommand(session, channel, "SYST:FEAT?", nullptr);
    if (st != 0) {
        DebugLogPrintf("Try to clear instrument error by vkwmxz_checkStatus()");
        // The failed query may have left an error event. Collecting it here, with the result
        // ignored, keeps it from being blamed on the next command.
        vkwmxz_checkStatus(session);
        st = vkwmxz_WriteCommand(session, channel, "SYST:INIT", nullptr);
    } else {
        st = vkwmxz_WriteCommand(session, channel, "SYST:LIM?", nullptr);
    }
    DebugLogPrintf("Now leaving vkwmxz_defaultInstrSetup() returning 0x%08x", unsigned(st));
    return st;
}

// ---- custom commands and limits ----

VkwmxzStatus vkwmxz_ReadCustomString(int32_t session, int32_t channel, const char* command, const char* parameter,
                                     char* buffer, int32_t size, int32_t* valueType)
{
    // All unusable arguments share one code, so the status doesn't tell which of them was wrong.
    if (size <= 0 || !buffer || !valueType || !command)
        return VKWMXZ_ERROR_PARAMETER1;
    VkwmxzStatus st = vkwmxzReadValueWithParameter(session, channel, command, parameter, buffer, size);
    if (st < 0)
        return st;
    const int32_t row = GetIndexFromCommand(command);
    VkwmxzChannelState* c = channelState(session, channel);
    // Filled in ahead of the test for a positive status, so a caller whose buffer was too small
    // learns the type along with the needed size. For a command that isn't in the table *valueType
    // keeps its old value.
    if (c && row >= 0) {
        CriticalSectionLocker lock(&c->lock);
        *valueType = c->registers[size_t(row)].type;
    }
    if (st > 0)
        return st;
    return vkwmxz_checkStatus(session);
}

VkwmxzStatus vkwmxz_WriteCustomCommand(int32_t session, int32_t channel, const char* command, const char* value)
{
    VkwmxzLockedSession sLock(session);
    VkwmxzSession* s = sLock.get();
    if (!s)
        return VKWMXZ_ERROR_PARAMETER1;
    // Empties the list of events left from an earlier write, so that the wait below can only see
    // events created for this command.
    for (HANDLE& h : s->writeEvents)
        h = nullptr;
    sLock.unlock();
    if (!command)
        return VKWMXZ_ERROR_COMMAND_NOT_SUPPORTED;
    const int32_t row = GetIndexFromCommand(command);
    if (row < 0)
        return VKWMXZ_ERROR_COMMAND_NOT_SUPPORTED;
    const VkwmxzCommandRow& def = vkwmxzCommandTable()[size_t(row)];
    const std::string text = std::string(command) + " " + (value ? value : "");
    // A longer text is refused and not shortened, since a value that lost its end would be a
    // different setting.
    if (text.size() > 1023)
        return VKWMXZ_ERROR_INVALID_VALUE;
    int32_t bit = 0;
    // For group 1, parameter 2, a value that translates to 4 is sent without creating events.
    // count then stays 0, the wait is skipped and the call returns soon after sending; other
    // values wait for their reply.
    const bool zeroOnce = def.group == 1 && def.param == 2 && value
                          && GetValueFromText(def.valueList, value, &bit) == 0 && bit == 4;
    if (channel < 1 || channel > kVkwmxzMaxChannels || s->handles[channel - 1] == 0)
        return VKWMXZ_ERROR_INCORRECT_CHANNEL;
    const int32_t handle = s->handles[channel - 1];
    int32_t count = 0;
    if (!zeroOnce) {
        // The events have to exist before the command goes out. Created afterwards, they could
        // miss a quick reply, and the wait would run to its limit.
        VkwmxzStatus st = vkwmxz_CreateEvents(session, channel, def.group, def.param, s->writeEvents, &count);
        if (st != 0)
            return st;
    }
    vkwmxz_NotifyCommand(session, channel, def.group, def.param, 0);
    const WmxStatus sent = WmxSendCommand(handle, text.c_str(), 0);
    bool timedOut = false;
    if (sent == 0 && count > 0)
        timedOut = !vkwmxzWaitForReply(s, s->writeEvents[0], uint32_t(vkwmxzProcess().timeoutMs.load()));
    // Released before any result is judged, so no outcome of the send or the wait leaves events
    // behind. After that a send error outranks a timeout, and a timeout outranks a failed release.
    const VkwmxzStatus released = vkwmxz_DestroyEvents(session, s->writeEvents, count);
    if (sent < 0)
        return sent;
    if (timedOut)
        return VKWMXZ_ERROR_TIMEOUT;
    if (released != 0)
        return released;
    return vkwmxz_checkStatus(session);
}

VkwmxzStatus vkwmxz_ReadValueLimits(int32_t session, int32_t channel, const char* command, double* value,
                                    double* lower, double* upper)
{
    VkwmxzLockedSession sLock(session);
    VkwmxzSession* s = sLock.get();
    if (!s)
        return VKWMXZ_ERROR_PARAMETER1;
    sLock.unlock();
    if (!command || !value || !lower || !upper)
        return VKWMXZ_ERROR_PARAMETER3;
    VkwmxzChannelState* c = channelState(session, channel);
    if (!c)
        return VkwmxzStatus(0x80000000u);
    VkwmxzStatus st = 0;
    const int32_t row = GetIndexFromCommand(command, &st);
    if (row < 0)
        return st;
    // The answer comes from the channel's stored register: nothing is sent, and the numbers are as
    // old as its last update. One lock around all three reads keeps the value together with its
    // own limits.
    CriticalSectionLocker lock(&c->lock);
    const VkwmxzValueRegister& r = c->registers[size_t(row)];
    // Limits are offered only for supported float and long registers. The others get the bare
    // error value 0x80000000, the same as for a bad channel.
    if (!r.supported || (r.type != kTypeFloat && r.type != kTypeLong))
        return VkwmxzStatus(0x80000000u);
    // The three fields hold raw 32-bit patterns. For a float register the bytes are copied over,
    // for a long one they are read as signed numbers, and both then widen to double without loss.
    if (r.type == kTypeFloat) {
        float v, lo, hi;
        std::memcpy(&v, &r.value, 4);
        std::memcpy(&lo, &r.second, 4);
        std::memcpy(&hi, &r.third, 4);
        *value = v;
        *lower = lo;
        *upper = hi;
    } else {
        *value = int32_t(r.value);
        *lower = int32_t(r.second);
        *upper = int32_t(r.third);
    }
    return 0;
}

VkwmxzStatus vkwmxz_RebootSensor(int32_t session, int32_t channel)
{
    VkwmxzLockedSession sLock(session);
    VkwmxzSession* s = sLock.get();
    if (!s)
        return VKWMXZ_ERROR_PARAMETER1;
    sLock.unlock();
    int32_t handle = 0;
    if (vkwmxzChannelOf(session, channel, nullptr, nullptr, &handle) != 0)
        return VKWMXZ_ERROR_PARAMETER2;
    // A sensor that supports the command is restarted through it, and this path leaves the session
    // open.
    if (IsCommandSupported(session, channel, 20, 4))
        return setNone(session, channel, "SYST:REB");
    // Without that command the restart goes out as a vendor request. The session is closed
    // whatever the request returned, so the caller has to open the sensor again.
    const WmxStatus st = WmxSendVendorOutRequest(handle, 1, 1, 0);
    vkwmxz_close_session(session);
    return st;
}

// ---- averaging ----

VkwmxzStatus vkwmxz_avg_configureAvgManual(int32_t s, int32_t c, int32_t count)
{
    // Turns the automatic off first, then sets the count and the terminal control 1. The first
    // failing step ends the sequence, with the earlier ones already in effect.
    VkwmxzStatus st = vkwmxz_avg_setAutoEnabled(s, c, 0);
    if (st == 0)
        st = vkwmxz_avg_setCount(s, c, count);
    if (st == 0)
        st = vkwmxz_avg_setTerminalControl(s, c, 1);
    return st;
}

VkwmxzStatus vkwmxz_avg_getCount(int32_t s, int32_t c, int32_t* count)
{
    return readInt(s, c, "SENS:AVER:COUN", count);
}

VkwmxzStatus vkwmxz_avg_reset(int32_t s, int32_t c)
{
    return setNone(s, c, "SENS:AVER:RES");
}

VkwmxzStatus vkwmxz_avg_setAutoEnabled(int32_t s, int32_t c, VkwmxzBool state)
{
    return setBool(s, c, "SENS:AVER:COUN:AUTO", state);
}

VkwmxzStatus vkwmxz_avg_setAutoResolution(int32_t s, int32_t c, int32_t resolution)
{
    return setInt(s, c, "SENS:AVER:COUN:AUTO:RES", resolution);
}

VkwmxzStatus vkwmxz_avg_setAutoType(int32_t s, int32_t c, int32_t type)
{
    return setInt(s, c, "SENS:AVER:COUN:AUTO:TYPE", type);
}

VkwmxzStatus vkwmxz_avg_setCount(int32_t s, int32_t c, int32_t count)
{
    return setInt(s, c, "SENS:AVER:COUN", count);
}

VkwmxzStatus vkwmxz_avg_setTerminalControl(int32_t s, int32_t c, int32_t mode)
{
    return setInt(s, c, "SENS:AVER:TCON", mode);
}

// ---- video bandwidth ----

VkwmxzStatus vkwmxz_bandwidth_readList(int32_t s, int32_t c, int32_t size, char* text)
{
    VkwmxzStatus st = checkChannel(s, c);
    if (st != 0)
        return st;
    std::string reply;
    st = readText(s, c, "SENS:BWID:VID:LIST", nullptr, 2048, reply);
    // Positive statuses pass, so the text is used even if the read came back with a warning.
    if (st < 0)
        return st;
    // The text is cut without notice when the buffer is short. With a null buffer the query and
    // the status check still run.
    if (text && size > 0)
        copyOut(text, size_t(size), replaceCrLf(reply));
    return vkwmxz_checkStatus(s);
}

// The available bandwidths come from the sensor itself, so the list is read anew and turned into a
// value list for this one write. The list belongs to this call and is freed when it returns.
VkwmxzStatus vkwmxz_bandwidth_setBw(int32_t s, int32_t c, int32_t index)
{
    VkwmxzStatus st = needs(s, c, 2, 1);
    if (st != 0)
        return st;
    char list[2048] = {0};
    st = vkwmxz_bandwidth_readList(s, c, sizeof list, list);
    if (st != 0)
        return st;
    // With no entries there is nothing an index could refer to, so nothing is sent.
    if (!list[0])
        return VKWMXZ_ERROR_INTERPRETING_RESPONSE;
    // Built for this call only: another session may configure at the same time.
    VkwmxzOwnedValueList values;
    std::string all(list);
    size_t start = 0;
    // Entry i gets the quoted name and the bit 1 << i. With "50 MHz,5 MHz" the first pass finds
    // the comma at 6 and stores "50 MHz" with bit 1; the second runs to the end and stores "5 MHz"
    // with bit 2; start is then 13, past the length of 12, and the loop ends. The limit of 31
    // entries keeps the highest bit at 1 << 30, still positive in an int32_t.
    for (int32_t i = 0; i < 31 && start <= all.size(); ++i) {
        size_t comma = all.find(',', start);
        if (comma == std::string::npos)
            comma = all.size();
        values.add("\"" + all.substr(start, comma - start) + "\"", int32_t(1u << i), i);
        start = comma + 1;
    }
    st = vkwmxzWriteCommandWithList(s, c, "SENS:BWID:VID", &index, values.entries());
    return st != 0 ? st : vkwmxz_checkStatus(s);
}

// ---- calibration data ----

VkwmxzStatus vkwmxz_calib_readData(int32_t session, int32_t channel, const uint8_t** data, int32_t* length)
{
    VkwmxzStatus st = needs(session, channel, 1, 1);
    if (st != 0)
        return st;
    if (!data)
        return VKWMXZ_ERROR_PARAMETER3;
    *data = nullptr;
    // The outputs are reset before the query, so each later error leaves a null pointer and a
    // length of 0.
    if (length)
        *length = 0;
    VkwmxzSession* s = nullptr;
    VkwmxzChannelState* c = nullptr;
    int32_t handle = 0;
    if (vkwmxzChannelOf(session, channel, &s, &c, &handle) != 0)
        return VKWMXZ_ERROR_PARAMETER2;
    int32_t count = 0;
    // -3 stands in for a group and parameter number and selects the binary reply, in the way
    // initiateAndWait uses -1 and -2 for measured results.
    st = vkwmxz_CreateEvents(session, channel, -3, -3, s->queryEvents, &count);
    if (st != 0)
        return st;
    const WmxStatus sent = WmxSendCommand(handle, "CAL:DATA?", 0);
    bool timedOut = false;
    if (sent == 0 && count > 0)
        timedOut = !vkwmxzWaitForReply(s, s->queryEvents[0], kCalDataTimeoutMs);
    vkwmxz_DestroyEvents(session, s->queryEvents, count);
    if (sent < 0)
        return sent;
    if (timedOut)
        return VKWMXZ_ERROR_MAX_TIME_EXCEEDED;
    {
        CriticalSectionLocker lock(&c->lock);
        // The caller gets a pointer into the channel's own block and not a copy. It must not be
        // freed, and it's good only until the block changes or the session closes. If no data
        // came, the null pointer and the length 0 remain and the status check alone decides the
        // result.
        if (!c->binaryBlock.empty()) {
            *data = c->binaryBlock.data();
            if (length)
                *length = int32_t(c->binaryBlock.size());
        }
    }
    return vkwmxz_checkStatus(session);
}

VkwmxzStatus vkwmxz_calib_writeData(int32_t session, int32_t channel, const uint8_t* data, int32_t length)
{
    VkwmxzStatus st = needs(session, channel, 1, 1);
    if (st != 0)
        return st;
    // Null data is accepted only together with a length of 0.
    if ((!data && length) || length < 0)
        return VKWMXZ_ERROR_PARAMETER4;
    VkwmxzSession* s = nullptr;
    int32_t handle = 0;
    if (vkwmxzChannelOf(session, channel, &s, nullptr, &handle) != 0)
        return VKWMXZ_ERROR_PARAMETER2;
    {
        // The lock covers only the clearing of the list; it's released before the long transfer so
        // that other work on the session can go on.
        CriticalSectionLocker lock(&s->lock);
        for (HANDLE& h : s->writeEvents)
            h = nullptr;
    }
    const int32_t row = GetIndexFromCommand("CAL:DATA");
    const VkwmxzCommandRow& def = vkwmxzCommandTable()[size_t(row)];
    int32_t count = 0;
    st = vkwmxz_CreateEvents(session, channel, def.group, def.param, s->writeEvents, &count);
    if (st != 0)
        return st;
    vkwmxz_NotifyCommand(session, channel, def.group, def.param, 0);
    const WmxStatus sent = WmxSendBinaryBlock(handle, "CAL:DATA", data, length, kCalDataTimeoutMs);
    bool timedOut = false;
    if (sent == 0 && count > 0)
        timedOut = !vkwmxzWaitForReply(s, s->writeEvents[0], kCalDataTimeoutMs);
    vkwmxz_DestroyEvents(session, s->writeEvents, count);
    if (timedOut)
        return VKWMXZ_ERROR_TIMEOUT;
    if (sent != 0)
        return sent;
    // On one of its paths the restart closes the session, so after a successful write a caller
    // can't count on the session number.
    return vkwmxz_RebootSensor(session, channel);
}

// ---- channel ----

VkwmxzStatus vkwmxz_chan_abort(int32_t s, int32_t c)
{
    return setNone(s, c, "ABOR");
}

VkwmxzStatus vkwmxz_chan_configureSourceGammaCorr(int32_t s, int32_t c, VkwmxzBool state, double magnitude,
                                                  double phase)
{
    // Magnitude and phase go out before the switch, so that a correction turned on here starts
    // with the new values. They are written even if state is 0.
    VkwmxzStatus st = vkwmxz_chan_setSourceGammaMagnitude(s, c, magnitude);
    if (st == 0)
        st = vkwmxz_chan_setSourceGammaPhase(s, c, phase);
    if (st == 0)
        st = vkwmxz_chan_setSourceGammaState(s, c, state);
    return st;
}

VkwmxzStatus vkwmxz_chan_getContAvAperture(int32_t s, int32_t c, double* aperture)
{
    return readFloat(s, c, "SENS:POW:AVG:APER", aperture);
}

VkwmxzStatus vkwmxz_chan_getInfoItem(int32_t s, int32_t c, const char* key, int32_t size, char* text)
{
    // Keys outside this list are refused before the sensor is asked. The empty name at the end
    // lets an empty key through, which requests the whole text.
    static const char* const keys[] = {
        "Manufacturer", "Type", "Stock Number", "Serial", "HWVersion", "HWVariant", "SW Build", "FPGA Build",
        "Technology", "Function", "MinPower", "MaxPower", "MinFreq", "MaxFreq", "Resolution", "Impedance",
        "Coupling", "Cal. Abs.", "Cal. Refl.", "Cal. S-Para.", "Cal. Misc.", "Cal. Temp.", "Cal. Lin.",
        "SPD Mnemonic", "Uptime", ""};
    VkwmxzStatus st = checkChannel(s, c);
    if (st != 0)
        return st;
    if (!key || !text || size <= 0)
        return VKWMXZ_ERROR_PARAMETER2;
    bool known = false;
    for (const char* k : keys)
        known = known || strcasecmp(k, key) == 0;
    if (!known)
        return VKWMXZ_ERROR_PARAMETER2;
    std::string reply;
    // Uptime has a query parameter of its own and its reply is the value itself. The other keys
    // are cut out of the full information text below.
    if (strcasecmp(key, "Uptime") == 0) {
        st = readText(s, c, "SYST:INFO", "\"UPTIME\"", 2048, reply);
        if (st == 0)
            copyOut(text, size_t(size), reply);
        return st;
    }
    st = readText(s, c, "SYST:INFO", nullptr, 2048, reply);
    if (st < 0)
        return st;
    if (!*key) {
        copyOut(text, size_t(size), reply);
        return vkwmxz_checkStatus(s);
    }
    // The search runs on lower-case copies, while the value is taken from the original and keeps
    // its case. Both have the same length, so an offset found in one fits the other. The cast to
    // unsigned char is needed because std::tolower isn't defined for negative character values.
    std::string lowerReply = reply, lowerKey = key;
    for (char& ch : lowerReply)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    for (char& ch : lowerKey)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    const size_t at = lowerReply.find(lowerKey);
    if (at == std::string::npos)
        return VKWMXZ_ERROR_PARAMETER2;
    // Skips the key and one separator. For the reply "Type:WMX-Z81\r\nSerial:1234\r\n" and the key
    // "serial", at is 14, begin is 21 and end is 26, the newline; the piece "1234\r" loses its CR
    // below and gives "1234".
    size_t begin = at + lowerKey.size() + 1;
    // If the reply ends right after the key there is no separator to skip, and begin would lie one
    // past the end, where substr throws. The clamp gives an empty value instead.
    if (begin > reply.size())
        begin = reply.size();
    size_t end = reply.find('\n', begin);
    if (end == std::string::npos)
        end = reply.size();
    std::string value = reply.substr(begin, end - begin);
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
        value.pop_back();
    copyOut(text, size_t(size), value);
    // A cut value returns the size it needs with its terminator: "1234" into 3 bytes stores "12"
    // and returns 5. The status check isn't made in that case.
    if (value.size() > size_t(size - 1))
        return int32_t(value.size() + 1);
    return vkwmxz_checkStatus(s);
}

VkwmxzStatus vkwmxz_chan_initiate(int32_t s, int32_t c)
{
    return setNone(s, c, "INIT:IMM");
}

VkwmxzStatus vkwmxz_chan_isMeasurementComplete(int32_t s, int32_t c, VkwmxzBool* complete)
{
    VkwmxzChannelState* ch = nullptr;
    int32_t handle = 0;
    VkwmxzStatus st = vkwmxzChannelOf(s, c, nullptr, &ch, &handle);
    if (st != 0)
        return st;
    int32_t code = 0;
    // A failing driver query returns before the flags are touched, so a finished result is still
    // there for the next poll.
    st = WmxGetError(handle, &code);
    if (st != 0)
        return st;
    CriticalSectionLocker lock(&ch->lock);
    bool done;
    // What counts as finished depends on the mode. Array mode needs both a result and an array,
    // the pulse cache needs a result and all pulse parameters, and otherwise the result alone is
    // enough. Array mode wins if both are on.
    if (ch->arrayMode)
        done = ch->newResult && ch->newArray;
    else if (ch->pulseCache)
        done = ch->newResult && ch->allPulseParameters;
    else
        done = ch->newResult != 0;
    if (done) {
        // Reporting completion uses the flags up, even if complete is null. An unfinished
        // measurement leaves them alone, so parts that arrive one after the other add up over
        // several polls.
        ch->newResult = 0;
        ch->allPulseParameters = 0;
        ch->newArray = 0;
    }
    if (complete)
        *complete = done ? 1 : 0;
    return 0;
}

VkwmxzStatus vkwmxz_chan_isZeroComplete(int32_t s, int32_t c, VkwmxzBool* complete)
{
    VkwmxzStatus st = checkChannel(s, c);
    if (st != 0)
        return st;
    uint32_t cond = 0;
    st = GetRegisterPart(s, 6, kCondition, &cond);
    if (st != 0)
        return st;
    // Bit c is set while channel c is still busy zeroing: for channel 1 a condition of 0x2 gives
    // 0, and 0x0 gives 1. The c < 32 test keeps the shift inside the 32-bit word.
    if (complete)
        *complete = (c < 32 && (cond & (1u << c))) ? 0 : 1;
    return vkwmxz_checkStatus(s);
}

VkwmxzStatus vkwmxz_chan_mode(int32_t s, int32_t c, int32_t mode)
{
    VkwmxzChannelState* ch = channelState(s, c);
    if (!ch)
        return VKWMXZ_ERROR_PARAMETER2;
    {
        CriticalSectionLocker lock(&ch->lock);
        // vkwmxz_chan_isMeasurementComplete reads this flag to decide whether it needs an array.
        // It changes before the sensor is told, so results in the new mode are already judged by
        // the new rule.
        ch->arrayMode = (mode == 6 || mode == 7) ? 1 : 0;
    }
    VkwmxzStatus st;
    // Mode 1 is no function number of its own here: it's function 0 with buffering switched on
    // afterwards. The other modes switch buffering off first and then select the function under
    // their own number.
    if (mode == 1) {
        st = setInt(s, c, "SENS:FUNC", 0);
        if (st == 0)
            st = setInt(s, c, "SENS:POW:AVG:BUFF:STAT", 1);
    } else {
        st = setInt(s, c, "SENS:POW:AVG:BUFF:STAT", 0);
        if (st == 0)
            st = setInt(s, c, "SENS:FUNC", mode);
    }
    return st;
}

VkwmxzStatus vkwmxz_chan_reset(int32_t s, int32_t c)
{
    VkwmxzStatus st = checkChannel(s, c);
    if (st != 0)
        return st;
    st = vkwmxz_WriteCommand(s, c, "*RST", nullptr);
    if (st != 0)
        return st;
    // The same setup as after opening, so a reset channel goes through the same steps as a new
    // one.
    return vkwmxz_defaultInstrSetup(s, c);
}

VkwmxzStatus vkwmxz_chan_selfTest(int32_t s, int32_t c, char* text, int32_t size)
{
    VkwmxzStatus st = checkChannel(s, c);
    if (st != 0)
        return st;
    std::string reply;
    st = readText(s, c, "TEST:SENS", nullptr, 2048, reply);
    if (st < 0)
        return st;
    // The test has already run at this point, so asking for the size with a null text and then
    // calling again with a buffer performs it twice.
    if (!text)
        return int32_t(reply.size() + 1);
    if (size <= 0)
        return VKWMXZ_ERROR_SMALL_BUFFER;
    copyOut(text, size_t(size), reply);
    // A cut text is still delivered, and the status gives the size it needs: a reply of 300
    // characters into 100 bytes stores 99 and returns 301.
    return reply.size() + 1 > size_t(size) ? int32_t(reply.size() + 1) : 0;
}

VkwmxzStatus vkwmxz_chan_setAuxiliary(int32_t s, int32_t c, int32_t mode)
{
    return setInt(s, c, "SENS:AUX", mode);
}

VkwmxzStatus vkwmxz_chan_setContAvAperture(int32_t s, int32_t c, double aperture)
{
    return setFloat(s, c, "SENS:POW:AVG:APER", aperture);
}

VkwmxzStatus vkwmxz_chan_setContAvSmoothingEnabled(int32_t s, int32_t c, VkwmxzBool state)
{
    return setBool(s, c, "SENS:POW:AVG:SMO:STAT", state);
}

VkwmxzStatus vkwmxz_chan_setCorrectionFrequency(int32_t s, int32_t c, double frequency)
{
    return setFloat(s, c, "SENS:FREQ", frequency);
}

VkwmxzStatus vkwmxz_chan_setInitContinuousEnabled(int32_t s, int32_t c, VkwmxzBool state)
{
    return setBool(s, c, "INIT:CONT", state);
}

VkwmxzStatus vkwmxz_chan_setSourceGammaMagnitude(int32_t s, int32_t c, double magnitude)
{
    return setFloat(s, c, "SENS:SGAM:MAGN", magnitude);
}

VkwmxzStatus vkwmxz_chan_setSourceGammaPhase(int32_t s, int32_t c, double phase)
{
    return setFloat(s, c, "SENS:SGAM:PHAS", phase);
}

VkwmxzStatus vkwmxz_chan_setSourceGammaState(int32_t s, int32_t c, VkwmxzBool state)
{
    return setBool(s, c, "SENS:SGAM:CORR:STAT", state);
}

VkwmxzStatus vkwmxz_chan_zero(int32_t s, int32_t c)
{
    return setInt(s, c, "CAL:ZERO:AUTO", 3);
}

// ---- corrections ----

VkwmxzStatus vkwmxz_corr_configureDutyCycle(int32_t s, int32_t c, VkwmxzBool state, double dutyCycle)
{
    // The value is written only when the correction is being turned on, and ahead of the switch,
    // so that it starts with the new value. Turning it off ignores dutyCycle and leaves the
    // sensor's stored one alone.
    if (state) {
        VkwmxzStatus st = vkwmxz_corr_setDutyCycle(s, c, dutyCycle);
        if (st != 0)
            return st;
    }
    return vkwmxz_corr_setDutyCycleEnabled(s, c, state);
}

VkwmxzStatus vkwmxz_corr_getSParamDevList(int32_t s, int32_t c, int32_t size, char* text)
{
    VkwmxzStatus st = checkChannel(s, c);
    if (st != 0)
        return st;
    std::string reply;
    // 4095 bytes are only the first try; readText repeats the query with a larger buffer if the
    // list needs one.
    st = readText(s, c, "SENS:CORR:SPD:LIST", nullptr, 4095, reply);
    if (st < 0)
        return st;
    if (text && size > 0)
        copyOut(text, size_t(size), replaceCrLf(reply));
    return vkwmxz_checkStatus(s);
}

VkwmxzStatus vkwmxz_corr_getSParamDevice(int32_t s, int32_t c, int32_t* device)
{
    return readInt(s, c, "SENS:CORR:SPD:SEL", device);
}

VkwmxzStatus vkwmxz_corr_getSParamDeviceEnabled(int32_t s, int32_t c, VkwmxzBool* state)
{
    return readBool(s, c, "SENS:CORR:SPD:STAT", state);
}

VkwmxzStatus vkwmxz_corr_readOffset(int32_t s, int32_t c, double* offset)
{
    return readFloat(s, c, "SENS:CORR:OFFS", offset);
}

VkwmxzStatus vkwmxz_corr_setDutyCycle(int32_t s, int32_t c, double dutyCycle)
{
    return setFloat(s, c, "SENS:CORR:DCYC", dutyCycle);
}

VkwmxzStatus vkwmxz_corr_setDutyCycleEnabled(int32_t s, int32_t c, VkwmxzBool state)
{
    return setBool(s, c, "SENS:CORR:DCYC:STAT", state);
}

VkwmxzStatus vkwmxz_corr_setOffset(int32_t s, int32_t c, double offset)
{
    return setFloat(s, c, "SENS:CORR:OFFS", offset);
}

VkwmxzStatus vkwmxz_corr_setOffsetEnabled(int32_t s, int32_t c, VkwmxzBool state)
{
    return setBool(s, c, "SENS:CORR:OFFS:STAT", state);
}

VkwmxzStatus vkwmxz_corr_setSParamDevice(int32_t s, int32_t c, int32_t device)
{
    return setInt(s, c, "SENS:CORR:SPD:SEL", device);
}

VkwmxzStatus vkwmxz_corr_setSParamDeviceEnabled(int32_t s, int32_t c, VkwmxzBool state)
{
    return setBool(s, c, "SENS:CORR:SPD:STAT", state);
}

// ---- measurements ----

namespace {

// Copies the stored scalar result to the outputs that aren't null, under one lock so that the
// three numbers belong together. The fetch functions set requireValid because they can't know
// whether a result exists; the read functions clear it because they have just waited for one.
VkwmxzStatus deliverScalar(int32_t s, VkwmxzChannelState* ch, bool requireValid, double* value, double* aux1,
                           double* aux2)
{
    CriticalSectionLocker lock(&ch->lock);
    if (requireValid && !ch->scalarValid)
        return VKWMXZ_ERROR_MEAS_NOT_AVAILABLE;
    if (value)
        *value = ch->scalar[0];
    if (aux1)
        *aux1 = ch->scalar[1];
    if (aux2)
        *aux2 = ch->scalar[2];
    return vkwmxz_checkStatus(s);
}

// Serves two kinds of request. With a maximum above 0 and a main array it copies values and sets
// count to the number copied; with maximum 0, a null main and a count it only reports the stored
// length, so that the caller can size its arrays. Other combinations copy nothing and leave the
// count at 0.
VkwmxzStatus deliverArrays(int32_t s, VkwmxzChannelState* ch, bool requireAvailable, bool aux, int32_t maximum,
                           double* main, double* aux1, double* aux2, int32_t* count)
{
    CriticalSectionLocker lock(&ch->lock);
    if (count)
        *count = 0;
    // Auxiliary data has a flag of its own, so a fetch that wants it fails while only the main
    // array has arrived.
    if (requireAvailable && (!ch->arrayAvailable || (aux && !ch->auxAvailable)))
        return VKWMXZ_ERROR_MEAS_NOT_AVAILABLE;
    if (maximum > 0 && main) {
        // With 500 values stored and a maximum of 200, 200 are copied and count becomes 200. The
        // auxiliary arrays are copied to the same length, so n applies to them as well.
        const int32_t n = std::min(maximum, ch->arrayLength);
        std::copy(ch->arrays[0].begin(), ch->arrays[0].begin() + n, main);
        if (aux && aux1)
            std::copy(ch->arrays[1].begin(), ch->arrays[1].begin() + n, aux1);
        if (aux && aux2)
            std::copy(ch->arrays[2].begin(), ch->arrays[2].begin() + n, aux2);
        if (count)
            *count = n;
    } else if (maximum == 0 && !main && count) {
        *count = ch->arrayLength;
    }
    return vkwmxz_checkStatus(s);
}

// Starts a measurement and waits up to the caller's time for its result.
VkwmxzStatus initiateAndWait(int32_t session, int32_t channel, int16_t key, int32_t timeoutMs,
                             VkwmxzChannelState** state)
{
    VkwmxzSession* s = nullptr;
    if (vkwmxzChannelOf(session, channel, &s, state, nullptr) != 0)
        return VKWMXZ_ERROR_PARAMETER2;
    int32_t count = 0;
    // key selects the kind of result to wait for: callers pass -1 for scalar and -2 for array
    // results. The events are created before the start, since a fast result could otherwise go
    // unnoticed.
    VkwmxzStatus st = vkwmxz_CreateEvents(session, channel, key, key, s->queryEvents, &count);
    if (st != 0)
        return st;
    st = vkwmxz_chan_initiate(session, channel);
    if (st != 0) {
        vkwmxz_DestroyEvents(session, s->queryEvents, count);
        return st;
    }
    // A negative time counts as 0 and doesn't turn into a huge unsigned wait. If no event was
    // created there is nothing to wait for, and the call goes straight on.
    const bool timedOut =
        count > 0 && !vkwmxzWaitForReply(s, s->queryEvents[0], uint32_t(std::max(0, timeoutMs)));
    vkwmxz_DestroyEvents(session, s->queryEvents, count);
    return timedOut ? VKWMXZ_ERROR_MAX_TIME_EXCEEDED : 0;
}

} // namespace

VkwmxzStatus vkwmxz_meass_fetchMeasurement(int32_t s, int32_t c, double* value)
{
    VkwmxzChannelState* ch = channelState(s, c);
    // Delivers what is stored without starting a measurement or waiting for one.
    return ch ? deliverScalar(s, ch, true, value, nullptr, nullptr) : VKWMXZ_ERROR_PARAMETER2;
}

VkwmxzStatus vkwmxz_meass_fetchMeasurementAux(int32_t s, int32_t c, int32_t, double* value, double* aux1,
                                              double* aux2)
{
    VkwmxzChannelState* ch = channelState(s, c);
    return ch ? deliverScalar(s, ch, true, value, aux1, aux2) : VKWMXZ_ERROR_PARAMETER2;
}

VkwmxzStatus vkwmxz_meass_fetchBufferMeasurement(int32_t s, int32_t c, int32_t maximum, double* values,
                                                 int32_t* count)
{
    VkwmxzChannelState* ch = channelState(s, c);
    return ch ? deliverArrays(s, ch, true, false, maximum, values, nullptr, nullptr, count) : VKWMXZ_ERROR_PARAMETER2;
}

VkwmxzStatus vkwmxz_meass_fetchBufferMeasurementAux(int32_t s, int32_t c, int32_t, int32_t maximum, double* main,
                                                    double* aux1, double* aux2, int32_t* count)
{
    // Tested ahead of the stored data, so a sensor without auxiliary arrays reports an unsupported
    // command and not a missing measurement.
    VkwmxzStatus st = needs(s, c, 4, 2);
    if (st != 0)
        return st;
    VkwmxzChannelState* ch = channelState(s, c);
    return ch ? deliverArrays(s, ch, true, true, maximum, main, aux1, aux2, count) : VKWMXZ_ERROR_PARAMETER2;
}

VkwmxzStatus vkwmxz_meass_readMeasurement(int32_t s, int32_t c, int32_t timeoutMs, double* value)
{
    VkwmxzChannelState* ch = nullptr;
    VkwmxzStatus st = initiateAndWait(s, c, -1, timeoutMs, &ch);
    // ch is used only after a status of 0, which means that the look-up in initiateAndWait has
    // filled it.
    return st != 0 ? st : deliverScalar(s, ch, false, value, nullptr, nullptr);
}

VkwmxzStatus vkwmxz_meass_readMeasurementAux(int32_t s, int32_t c, int32_t timeoutMs, double* value, double* aux1,
                                             double* aux2)
{
    VkwmxzChannelState* ch = nullptr;
    VkwmxzStatus st = initiateAndWait(s, c, -1, timeoutMs, &ch);
    return st != 0 ? st : deliverScalar(s, ch, false, value, aux1, aux2);
}

VkwmxzStatus vkwmxz_meass_readBufferMeasurement(int32_t s, int32_t c, int32_t timeoutMs, int32_t maximum,
                                                double* values, int32_t* count)
{
    // Set before anything can fail, so a caller that reads count after an error sees no values.
    if (count)
        *count = 0;
    VkwmxzChannelState* ch = nullptr;
    VkwmxzStatus st = initiateAndWait(s, c, -2, timeoutMs, &ch);
    return st != 0 ? st : deliverArrays(s, ch, false, false, maximum, values, nullptr, nullptr, count);
}

VkwmxzStatus vkwmxz_meass_readBufferMeasurementAux(int32_t s, int32_t c, int32_t timeoutMs, int32_t maximum,
                                                   double* main, double* aux1, double* aux2, int32_t* count)
{
    if (count)
        *count = 0;
    // Tested before the start, so a sensor that can't deliver the auxiliary arrays isn't made to
    // measure for them.
    VkwmxzStatus st = needs(s, c, 4, 2);
    if (st != 0)
        return st;
    VkwmxzChannelState* ch = nullptr;
    st = initiateAndWait(s, c, -2, timeoutMs, &ch);
    return st != 0 ? st : deliverArrays(s, ch, false, true, maximum, main, aux1, aux2, count);
}

// ---- trace mode and pulse analysis ----

VkwmxzStatus vkwmxz_scope_meas_getEquivalentSampling(int32_t s, int32_t c, VkwmxzBool* state)
{
    return readBool(s, c, "SENS:TRAC:MEAS:TRAN:ESAM:AUTO", state);
}

namespace {

// Reads several float registers in order; the status check follows the last.
VkwmxzStatus readFloats(int32_t s, int32_t c, std::initializer_list<std::pair<const char*, double*>> items)
{
    // The false argument keeps readFloat from collecting the error event halfway; one check at the
    // end speaks for the whole group. If a read fails, the outputs before it have already been
    // written and the later ones keep their old values.
    for (const auto& item : items) {
        VkwmxzStatus st = readFloat(s, c, item.first, item.second, false);
        if (st != 0)
            return st;
    }
    return vkwmxz_checkStatus(s);
}

} // namespace

VkwmxzStatus vkwmxz_scope_meas_getPulseLevels(int32_t s, int32_t c, double* top, double* base)
{
    // Only one parameter of group 16 is tested, and its support is taken to cover both levels.
    VkwmxzStatus st = needs(s, c, 16, 21);
    if (st != 0)
        return st;
    return readFloats(s, c, {{"SENS:TRAC:MEAS:POW:PULS:TOP", top}, {"SENS:TRAC:MEAS:POW:PULS:BASE", base}});
}

VkwmxzStatus vkwmxz_scope_meas_getPulsePower(int32_t s, int32_t c, double* average, double* minimum,
                                             double* maximum)
{
    VkwmxzStatus st = needs(s, c, 16, 20);
    if (st != 0)
        return st;
    return readFloats(s, c, {{"SENS:TRAC:MEAS:POW:AVG", average},
                             {"SENS:TRAC:MEAS:POW:MIN", minimum},
                             {"SENS:TRAC:MEAS:POW:MAX", maximum}});
}

VkwmxzStatus vkwmxz_scope_meas_getPulseReferenceLevels(int32_t s, int32_t c, double* low, double* high,
                                                       double* reference)
{
    VkwmxzStatus st = needs(s, c, 16, 23);
    if (st != 0)
        return st;
    return readFloats(s, c, {{"SENS:TRAC:MEAS:POW:LREF", low},
                             {"SENS:TRAC:MEAS:POW:HREF", high},
                             {"SENS:TRAC:MEAS:POW:REF", reference}});
}

VkwmxzStatus vkwmxz_scope_meas_getPulseTimes(int32_t s, int32_t c, double* dutyCycle, double* duration,
                                             double* period)
{
    // Parameter 8 stands for all three times; the other two aren't tested on their own.
    VkwmxzStatus st = needs(s, c, 16, 8);
    if (st != 0)
        return st;
    return readFloats(s, c, {{"SENS:TRAC:MEAS:PULS:DCYC", dutyCycle},
                             {"SENS:TRAC:MEAS:PULS:DUR", duration},
                             {"SENS:TRAC:MEAS:PULS:PER", period}});
}

VkwmxzStatus vkwmxz_scope_meas_getPulseTransition(int32_t s, int32_t c, int32_t slope, double* duration,
                                                  double* occurrence, double* overshoot)
{
    VkwmxzStatus st = needs(s, c, 16, 12);
    if (st != 0)
        return st;
    // Refused before any command name is built, since only two directions exist in the names.
    if (slope < 0 || slope > 1)
        return VKWMXZ_ERROR_INVALID_VALUE;
    const char* dir = slope == 0 ? "POS" : "NEG";
    // readFloats gets only pointers to these names, so the arrays have to live until it returns,
    // which they do as locals of this function. The longest, "SENS:TRAC:MEAS:TRAN:POS:OVER", has
    // 28 characters and leaves room to spare.
    char dur[64], occ[64], over[64];
    std::snprintf(dur, sizeof dur, "SENS:TRAC:MEAS:TRAN:%s:DUR", dir);
    std::snprintf(occ, sizeof occ, "SENS:TRAC:MEAS:TRAN:%s:OCC", dir);
    std::snprintf(over, sizeof over, "SENS:TRAC:MEAS:TRAN:%s:OVER", dir);
    return readFloats(s, c, {{dur, duration}, {occ, occurrence}, {over, overshoot}});
}

VkwmxzStatus vkwmxz_scope_meas_getSamplePeriod(int32_t s, int32_t c, double* period)
{
    VkwmxzStatus st = needs(s, c, 16, 26);
    return st != 0 ? st : readFloat(s, c, "SENS:TRAC:MEAS:TRAN:SPER", period);
}

VkwmxzStatus vkwmxz_scope_meas_setEquivalentSampling(int32_t s, int32_t c, VkwmxzBool state)
{
    return setBool(s, c, "SENS:TRAC:MEAS:TRAN:ESAM:AUTO", state);
}

VkwmxzStatus vkwmxz_scope_meas_setLevelThresholds(int32_t s, int32_t c, double durationReference,
                                                  double lowReference, double highReference)
{
    // One support test covers the three thresholds. They are separate commands, so a failure
    // halfway leaves the earlier ones changed in the sensor.
    VkwmxzStatus st = needs(s, c, 16, 4);
    if (st == 0)
        st = setFloat(s, c, "SENS:TRAC:MEAS:DEF:DUR:REF", durationReference);
    if (st == 0)
        st = setFloat(s, c, "SENS:TRAC:MEAS:DEF:TRAN:LREF", lowReference);
    if (st == 0)
        st = setFloat(s, c, "SENS:TRAC:MEAS:DEF:TRAN:HREF", highReference);
    return st;
}

VkwmxzStatus vkwmxz_scope_meas_setMeasAlgorithm(int32_t s, int32_t c, int32_t algorithm)
{
    VkwmxzStatus st = needs(s, c, 16, 2);
    return st != 0 ? st : setInt(s, c, "SENS:TRAC:MEAS:ALG", algorithm);
}

VkwmxzStatus vkwmxz_scope_meas_setMeasEnabled(int32_t s, int32_t c, VkwmxzBool state)
{
    VkwmxzStatus st = needs(s, c, 16, 1);
    if (st != 0)
        return st;
    VkwmxzChannelState* ch = channelState(s, c);
    if (!ch)
        return VKWMXZ_ERROR_PARAMETER2;
    {
        CriticalSectionLocker lock(&ch->lock);
        // With the cache on, vkwmxz_chan_isMeasurementComplete accepts a result only together with
        // all pulse parameters. The flag is set before the sensor is told, so that the first
        // analysed result already falls under the new rule.
        ch->pulseCache = state ? 1 : 0;
        ch->highestPulseParameter = 0;
        if (state) {
            const auto& table = vkwmxzCommandTable();
            // Finds the largest supported parameter number in group 16: with 8, 12 and 23
            // supported it gives 23, and with none it stays 0. Table rows and channel registers
            // share one index, which makes the direct access possible.
            for (size_t row = 0; row < table.size(); ++row)
                if (table[row].group == 16 && ch->registers[row].supported)
                    ch->highestPulseParameter = std::max<int32_t>(ch->highestPulseParameter, table[row].param);
        }
    }
    // Both switches get the same value, reduced to 0 or 1. If the first is refused the second
    // isn't sent.
    st = setInt(s, c, "SENS:TRAC:MEAS:STAT", state ? 1 : 0);
    if (st == 0)
        st = setInt(s, c, "SENS:TRAC:MEAS:AUTO", state ? 1 : 0);
    return st;
}

VkwmxzStatus vkwmxz_scope_meas_setOffsetTime(int32_t s, int32_t c, double time)
{
    VkwmxzStatus st = needs(s, c, 16, 7);
    return st != 0 ? st : setFloat(s, c, "SENS:TRAC:MEAS:OFFS:TIME", time);
}

VkwmxzStatus vkwmxz_scope_meas_setTime(int32_t s, int32_t c, double time)
{
    // This time belongs to group 17, unlike the other pulse analysis settings around it in group
    // 16.
    VkwmxzStatus st = needs(s, c, 17, 2);
    return st != 0 ? st : setFloat(s, c, "SENS:TRAC:MEAS:TIME", time);
}

VkwmxzStatus vkwmxz_scope_setAverageCount(int32_t s, int32_t c, int32_t count)
{
    VkwmxzStatus st = needs(s, c, 7, 6);
    return st != 0 ? st : setInt(s, c, "SENS:TRAC:AVER:COUN", count);
}

VkwmxzStatus vkwmxz_scope_setAverageEnabled(int32_t s, int32_t c, VkwmxzBool state)
{
    VkwmxzStatus st = needs(s, c, 7, 1);
    // Reduces the flag itself and uses setInt, so a caller's -1 or 5 goes out as 1; setBool would
    // pass it on unchanged.
    return st != 0 ? st : setInt(s, c, "SENS:TRAC:AVER:STAT", state ? 1 : 0);
}

VkwmxzStatus vkwmxz_scope_setAverageTerminalControl(int32_t s, int32_t c, int32_t mode)
{
    // The support test comes first here: callers see 0xBFFC09F8 for a bad session too.
    if (!IsCommandSupported(s, c, 7, 13))
        return VKWMXZ_ERROR_COMMAND_NOT_SUPPORTED;
    return setInt(s, c, "SENS:TRAC:AVER:TCON", mode);
}

VkwmxzStatus vkwmxz_scope_setEquivalentSampling(int32_t s, int32_t c, VkwmxzBool state)
{
    VkwmxzStatus st = needs(s, c, 7, 18);
    return st != 0 ? st : setBool(s, c, "SENS:TRAC:ESAM:AUTO", state);
}

VkwmxzStatus vkwmxz_scope_setOffsetTime(int32_t s, int32_t c, double time)
{
    VkwmxzStatus st = needs(s, c, 7, 2);
    return st != 0 ? st : setFloat(s, c, "SENS:TRAC:OFFS:TIME", time);
}

VkwmxzStatus vkwmxz_scope_setPoints(int32_t s, int32_t c, int32_t points)
{
    VkwmxzStatus st = needs(s, c, 7, 3);
    return st != 0 ? st : setInt(s, c, "SENS:TRAC:POIN", points);
}

VkwmxzStatus vkwmxz_scope_setRealtimeEnabled(int32_t s, int32_t c, VkwmxzBool state)
{
    VkwmxzStatus st = needs(s, c, 7, 4);
    return st != 0 ? st : setBool(s, c, "SENS:TRAC:REAL", state);
}

VkwmxzStatus vkwmxz_scope_setTime(int32_t s, int32_t c, double time)
{
    VkwmxzStatus st = needs(s, c, 7, 5);
    return st != 0 ? st : setFloat(s, c, "SENS:TRAC:TIME", time);
}

// ---- statistics ----

VkwmxzStatus vkwmxz_stat_confScale(int32_t s, int32_t c, double referenceLevel, double range, int32_t points)
{
    // Each step tests support for its own parameter, and the first failure ends the sequence.
    // Reference level and range may then be set already while the number of points is still the
    // old one.
    VkwmxzStatus st = vkwmxz_stat_setScaleRefLevel(s, c, referenceLevel);
    if (st == 0)
        st = vkwmxz_stat_setScaleRange(s, c, range);
    if (st == 0)
        st = vkwmxz_stat_setScalePoints(s, c, points);
    return st;
}

VkwmxzStatus vkwmxz_stat_getScalePoints(int32_t s, int32_t c, int32_t* points)
{
    // Tests the same parameter as the setter, so points can be read on exactly those sensors where
    // they can be set.
    VkwmxzStatus st = needs(s, c, 14, 7);
    return st != 0 ? st : readInt(s, c, "SENS:STAT:SCALE:X:POIN", points);
}

VkwmxzStatus vkwmxz_stat_getScaleRange(int32_t s, int32_t c, double* range)
{
    VkwmxzStatus st = needs(s, c, 14, 6);
    return st != 0 ? st : readFloat(s, c, "SENS:STAT:SCALE:X:RANG", range);
}

VkwmxzStatus vkwmxz_stat_getScaleRefLevel(int32_t s, int32_t c, double* level)
{
    VkwmxzStatus st = needs(s, c, 14, 5);
    return st != 0 ? st : readFloat(s, c, "SENS:STAT:SCALE:X:RLEV", level);
}

VkwmxzStatus vkwmxz_stat_setScalePoints(int32_t s, int32_t c, int32_t points)
{
    VkwmxzStatus st = needs(s, c, 14, 7);
    return st != 0 ? st : setInt(s, c, "SENS:STAT:SCALE:X:POIN", points);
}

VkwmxzStatus vkwmxz_stat_setScaleRange(int32_t s, int32_t c, double range)
{
    VkwmxzStatus st = needs(s, c, 14, 6);
    return st != 0 ? st : setFloat(s, c, "SENS:STAT:SCALE:X:RANG", range);
}

VkwmxzStatus vkwmxz_stat_setScaleRefLevel(int32_t s, int32_t c, double level)
{
    VkwmxzStatus st = needs(s, c, 14, 5);
    return st != 0 ? st : setFloat(s, c, "SENS:STAT:SCALE:X:RLEV", level);
}

VkwmxzStatus vkwmxz_stat_setTime(int32_t s, int32_t c, double time)
{
    VkwmxzStatus st = needs(s, c, 14, 2);
    return st != 0 ? st : setFloat(s, c, "SENS:STAT:TIME", time);
}

// ---- timing, trigger, time slots ----

VkwmxzStatus vkwmxz_timing_configureExclude(int32_t s, int32_t c, double start, double stop)
{
    // If the second write fails, the new start time stays in effect together with the old stop
    // time.
    VkwmxzStatus st = vkwmxz_timing_setExcludeStart(s, c, start);
    return st != 0 ? st : vkwmxz_timing_setExcludeStop(s, c, stop);
}

VkwmxzStatus vkwmxz_timing_setExcludeStart(int32_t s, int32_t c, double time)
{
    VkwmxzStatus st = needs(s, c, 3, 15);
    return st != 0 ? st : setFloat(s, c, "SENS:TIM:EXCL:STAR", time);
}

VkwmxzStatus vkwmxz_timing_setExcludeStop(int32_t s, int32_t c, double time)
{
    VkwmxzStatus st = needs(s, c, 3, 16);
    return st != 0 ? st : setFloat(s, c, "SENS:TIM:EXCL:STOP", time);
}

VkwmxzStatus vkwmxz_trigger_getDelay(int32_t s, int32_t c, double* delay)
{
    // Makes no support test of its own: readRaw validates the channel, and a sensor without this
    // register is left to vkwmxz_ReadValue to report.
    return readFloat(s, c, "TRIG:DEL", delay);
}

VkwmxzStatus vkwmxz_trigger_getLevel(int32_t s, int32_t c, double* level)
{
    return readFloat(s, c, "TRIG:LEV", level);
}

VkwmxzStatus vkwmxz_trigger_immediate(int32_t s, int32_t c)
{
    return setNone(s, c, "TRIG:IMM");
}

VkwmxzStatus vkwmxz_trigger_setAutoTriggerEnabled(int32_t s, int32_t c, VkwmxzBool state)
{
    // The one trigger function here that tests for support first, so a sensor without automatic
    // triggering gets no command at all.
    VkwmxzStatus st = needs(s, c, 9, 6);
    return st != 0 ? st : setBool(s, c, "TRIG:ATR:STAT", state);
}

VkwmxzStatus vkwmxz_trigger_setCount(int32_t s, int32_t c, int32_t count)
{
    return setInt(s, c, "TRIG:COUN", count);
}

VkwmxzStatus vkwmxz_trigger_setDelay(int32_t s, int32_t c, double delay)
{
    // The delay goes out as given, a negative one included. This layer makes no range test, so a
    // refusal can only show in the status of the write or in the check after it.
    return setFloat(s, c, "TRIG:DEL", delay);
}

VkwmxzStatus vkwmxz_trigger_setDropoutTime(int32_t s, int32_t c, double time)
{
    return setFloat(s, c, "TRIG:DTIM", time);
}

VkwmxzStatus vkwmxz_trigger_setHoldoff(int32_t s, int32_t c, double time)
{
    return setFloat(s, c, "TRIG:HOLD", time);
}

VkwmxzStatus vkwmxz_trigger_setHysteresis(int32_t s, int32_t c, double hysteresis)
{
    return setFloat(s, c, "TRIG:HYST", hysteresis);
}

VkwmxzStatus vkwmxz_trigger_setLevel(int32_t s, int32_t c, double level)
{
    return setFloat(s, c, "TRIG:LEV", level);
}

VkwmxzStatus vkwmxz_trigger_setSlope(int32_t s, int32_t c, int32_t slope)
{
    return setInt(s, c, "TRIG:SLOP", slope);
}

VkwmxzStatus vkwmxz_trigger_setSource(int32_t s, int32_t c, int32_t source)
{
    return setInt(s, c, "TRIG:SOUR", source);
}

VkwmxzStatus vkwmxz_tslot_configureTimeSlot(int32_t s, int32_t c, int32_t count, double width)
{
    VkwmxzStatus st = vkwmxz_tslot_setTimeSlotCount(s, c, count);
    if (st == 0)
        st = vkwmxz_tslot_setTimeSlotWidth(s, c, width);
    if (st == 0)
        st = vkwmxz_timing_setExcludeStart(s, c, width * 0.1);
    if (st == 0)
        st = vkwmxz_timing_setExcludeStop(s, c, width * 0.000001);
    return st;
}

VkwmxzStatus vkwmxz_tslot_getTimeSlotCount(int32_t s, int32_t c, int32_t* count)
{
    // Getter and setter test the same parameter, so the count is readable wherever it can be set.
    VkwmxzStatus st = needs(s, c, 5, 1);
    return st != 0 ? st : readInt(s, c, "SENS:POW:TSL:AVG:COUN", count);
}

VkwmxzStatus vkwmxz_tslot_setTimeSlotCount(int32_t s, int32_t c, int32_t count)
{
    VkwmxzStatus st = needs(s, c, 5, 1);
    return st != 0 ? st : setInt(s, c, "SENS:POW:TSL:AVG:COUN", count);
}

VkwmxzStatus vkwmxz_tslot_setTimeSlotWidth(int32_t s, int32_t c, double width)
{
    // The width has a parameter number of its own, 2, so it's tested apart from the slot count,
    // which uses 1.
    VkwmxzStatus st = needs(s, c, 5, 2);
    return st != 0 ? st : setFloat(s, c, "SENS:POW:TSL:AVG:WIDT", width);
}

} // extern "C"
