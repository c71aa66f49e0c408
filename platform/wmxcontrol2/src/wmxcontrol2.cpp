/*
 * Answers the driver's C interface with simulated sensors. Calls take one mutex, change the single
 * Driver object and queue jobs by due time; a worker thread, running while the driver is open,
 * takes the jobs in order. A command goes to the sensor's model, whose emissions become new jobs,
 * and these update the sensor's record and call the program's callbacks with the mutex released.
 * The driver must be opened before sensors are opened or callbacks set. The WmxSim calls change
 * devices, timing and faults in the same object.
 */
#include "wmxcontrol2/wmxcontrol2.h"
#include "wmxcontrol2/wmxsimcontrol.h"

#include "legacysensormodel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;
using wmxsim::DataItem;
using wmxsim::Emission;
using wmxsim::LegacySensorModel;

namespace {

constexpr int32_t kVersionMajor = 4;
constexpr int32_t kVersionMinor = 17;
constexpr size_t kStateLogMaxRecords = 800;
constexpr int32_t kUpdateCancelled = int32_t(0xC0000008u);

// A sensor that can be attached, open or not. OpenSensor refers to it by its position in
// Driver::devices, which stays the same until a reset because the list otherwise only grows.
struct Device {
    std::string type, serial;
    int32_t productId = 0;
    bool connected = true;
    bool inUse = false;   // by another program
    int32_t zeroMs = -1;  // this sensor's zeroing time; -1: the common one
    int32_t replyDelayMs = 0;  // added to everything it reports
    // Counts for the device and not for one opening, so closing and reopening the sensor does not
    // start it again.
    int32_t measurementsStarted = 0;
    // Shared with the OpenSensor: the next opening gets the same model object, and an open sensor
    // keeps it alive when a reset clears the device list.
    std::shared_ptr<LegacySensorModel> model;
};

// What exists only while the sensor is open. Erasing it from Driver::sensors is what closes the
// sensor, since queued jobs look it up by handle when they run.
struct OpenSensor {
    size_t device = 0;
    std::shared_ptr<LegacySensorModel> model;
    // The item reported last, copied here before the data callback runs so that the WmxGet calls
    // can read it; the next data item replaces it.
    DataItem current;
    bool hasCurrent = false;
    int32_t lastError = 0;
    std::vector<std::string> commands;
    bool stateLogOn = false;
    bool stateLogFrozen = false;
    // Flat records of five words: milliseconds since opening, kind letter, error flag, state or
    // group, parameter.
    std::vector<int32_t> stateLog;
    int32_t pushInterval = 0;
    Clock::time_point nextPush;
    Clock::time_point opened;
};

// Work for the driver thread, in due order.
struct Job {
    // Execute and Block carry input to the model, Emit carries one thing a sensor reports, and
    // DeviceChanged belongs to no sensor and leaves the handle 0.
    enum Kind { Execute, Block, Emit, DeviceChanged } kind = Execute;
    WmxHandle handle = 0;
    std::string text;
    std::vector<uint8_t> block;
    Emission emission;
};

// A firmware update is only a start time and a length: no job runs for it, and its progress is
// worked out from the clock when asked.
struct Update {
    Clock::time_point start;
    int32_t durationMs = 0;
    bool cancelled = false;
    std::string info;
};

// The mutex m guards all of this. The condition variable serves both the worker waiting for jobs
// and callers waiting for a callback to end, so it is signalled with notify_all; notify_one could
// wake the wrong one.
struct Driver {
    std::mutex m;
    std::condition_variable cv;
    int openCount = 0;
    std::thread worker;
    // Tells a call that it comes from inside a callback, where waiting for callbacks or joining
    // the worker would never end.
    std::thread::id workerId;
    // Each worker runs while this is its own number: an open that follows
    // a close at once starts a new worker without keeping the old one from
    // seeing its stop (the close waits for it).
    uint64_t workerRun = 0;

    std::vector<Device> devices;
    std::map<WmxHandle, OpenSensor> sensors;
    // Counts up and is not set back, so a job left for a closed handle cannot reach a sensor
    // opened later.
    WmxHandle nextHandle = 0x100;
    // Keyed by due time and then by seq, so jobs due at the same instant run in the order they
    // were queued and no two keys are equal.
    std::map<std::pair<Clock::time_point, uint64_t>, Job> jobs;
    uint64_t seq = 0;
    std::vector<Job> withheld;
    bool withhold = false;
    WmxStatus failNextSend = 0;
    wmxsim::Timing timing;
    int32_t updateMs = 30000;
    int32_t listDelayMs = 0;  // how long listing the sensors takes
    double powerDbm = -20.0;
    double relativeNoise = 0.001;
    bool longDistance = false;
    // Measurements each sensor ends before it holds every later one; -1: all.
    int32_t measurementsEnded = -1;
    std::FILE* commandLog = nullptr;

    WmxNotifyCallback dataCb = nullptr, errorCb = nullptr, stateCb = nullptr, acceptCb = nullptr;
    void *dataUser = nullptr, *errorUser = nullptr, *stateUser = nullptr, *acceptUser = nullptr;
    WmxDeviceCallback deviceCb = nullptr;
    void* deviceUser = nullptr;
    int running = 0;   // callbacks running now
    // The sensor whose callback runs, 0 for none or for the device-changed callback. It lets the
    // closing of one sensor go ahead while another one's callback runs.
    WmxHandle runningHandle = 0;

    // Not tied to the worker or to an open sensor: an update stays here until WmxUpdateClose or a
    // reset removes it.
    std::map<WmxHandle, Update> updates;
    WmxHandle nextUpdate = 0x7000;
    int32_t cancelledUpdates = 0;
};

// The sensors a user attaches for running the program without hardware:
// KVN_WMX_SENSORS="WMX-Z81:810001[:LATE_MS] ...", separated by blanks or
// commas. The product id is the type's number ("WMX-Z81" 0x0081); LATE_MS
// makes that sensor answer late (WmxSimSetReplyDelay).
void addSensorsOfEnvironment(Driver& d)
{
    const char* text = std::getenv("KVN_WMX_SENSORS");
    if (!text)
        return;
    std::string all(text);
    for (char& c : all)
        c = c == ',' ? ' ' : c;
    size_t at = 0;
    while (at < all.size()) {
        // After the last blank find answers npos, which min turns into the end of the text. Two
        // blanks in a row give an empty entry, which has no colon and is skipped.
        const size_t end = std::min(all.find(' ', at), all.size());
        const std::string entry = all.substr(at, end - at);
        at = end + 1;
        const size_t first = entry.find(':');
        if (first == std::string::npos)
            continue;
        // For "WMX-Z81:810001:250" first is 7 and second is 14, which gives type WMX-Z81, serial
        // 810001 and 250 ms of delay. Without a second colon the serial runs to the end and the
        // delay is 0.
        const size_t second = entry.find(':', first + 1);
        const std::string type = entry.substr(0, first);
        const std::string serial = entry.substr(first + 1, second == std::string::npos ? second : second - first - 1);
        const long late = second == std::string::npos ? 0 : std::strtol(entry.c_str() + second + 1, nullptr, 10);
        const size_t digits = type.find_last_of('Z');
        if (serial.empty() || !LegacySensorModel::knownType(type) || digits == std::string::npos)
            continue;
        Device dev;
        dev.type = type;
        dev.serial = serial;
        // The digits after the Z are read as hexadecimal: WMX-Z81 gives 0x81, which is 129.
        dev.productId = int32_t(std::strtol(type.c_str() + digits + 1, nullptr, 16));
        dev.replyDelayMs = int32_t(std::min(std::max(late, 0L), 600000L));
        dev.model = std::make_shared<LegacySensorModel>(type, serial);
        d.devices.push_back(dev);
    }
}

void setCommandLog(Driver& d, const char* path)
{
    if (d.commandLog)
        std::fclose(d.commandLog);
    // Mode w empties an existing file and e closes it on exec. If the file cannot be opened the
    // pointer is null and logging is off.
    d.commandLog = path && *path ? std::fopen(path, "we") : nullptr;
}

// What a run of the program without hardware asks of the sensors besides
// their list: KVN_WMX_LOG, KVN_WMX_MEASUREMENTS and KVN_WMX_NOISE, as
// WmxSimSetCommandLog, WmxSimSetMeasurements and WmxSimSetNoise take them.
void takeRunOfEnvironment(Driver& d)
{
    setCommandLog(d, std::getenv("KVN_WMX_LOG"));
    // Text that is no number reads as 0, which holds even the first measurement. An unset or empty
    // variable leaves the default of -1, no limit.
    if (const char* n = std::getenv("KVN_WMX_MEASUREMENTS"); n && *n)
        d.measurementsEnded = int32_t(std::min(std::max(std::strtol(n, nullptr, 10), -1L), 1000000L));
    if (const char* noise = std::getenv("KVN_WMX_NOISE"); noise && *noise)
        d.relativeNoise = std::min(std::max(std::strtod(noise, nullptr), 0.0), 1.0);
}

Driver& drv()
{
    // Lives for the process: callbacks may run at exit.
    static Driver* d = [] {
        // C++ runs this once even when several threads arrive together. The helpers take the
        // object as a parameter, because calling drv() from here would enter the unfinished
        // initialization again.
        Driver* made = new Driver;
        addSensorsOfEnvironment(*made);
        takeRunOfEnvironment(*made);
        return made;
    }();
    return *d;
}

// One line a command, control bytes and backslashes as \xHH, flushed at
// once: a run may end any moment.
void logCommand(Driver& d, const std::string& text)
{
    if (!d.commandLog)
        return;
    std::string line;
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        // The backslash is escaped too, so that \x0A in the log can only mean the byte. A newline
        // inside a command thus does not split its line.
        if (u >= 0x20 && u < 0x7f && c != '\\') {
            line += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(u));
            line += hex;
        }
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), d.commandLog);
    std::fflush(d.commandLog);
}

// The sensor's received commands, also in the log.
void noteCommand(Driver& d, OpenSensor& s, std::string text)
{
    logCommand(d, text);
    s.commands.push_back(std::move(text));
}

// Compares the first 8 characters without regard to ASCII case: "init:imm" matches, "INIT:IM" is
// too short and does not.
bool startsMeasurement(const std::string& text)
{
    std::string head;
    for (const char c : text.substr(0, 8))
        head.push_back(char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    return head == "INIT:IMM";
}

// Queues a job to run delayMs from now; the caller holds the mutex. The notify makes the worker
// work out its sleep again, as the new job may be due before the one it waits for.
void schedule(Driver& d, Job job, int32_t delayMs)
{
    d.jobs.emplace(std::make_pair(Clock::now() + std::chrono::milliseconds(delayMs), d.seq++), std::move(job));
    d.cv.notify_all();
}

// An abort reaches the sensor before what a measurement under way would
// still send: that is dropped, as a sensor drops the measurement.
void dropMeasurementUnderWay(Driver& d, WmxHandle h)
{
    const auto underWay = [h](const Job& j) { return j.kind == Job::Emit && j.handle == h && j.emission.measurement; };
    for (auto it = d.jobs.begin(); it != d.jobs.end();)
        it = underWay(it->second) ? d.jobs.erase(it) : std::next(it);
    // Held reports go as well, or a later release would deliver results of the aborted
    // measurement.
    d.withheld.erase(std::remove_if(d.withheld.begin(), d.withheld.end(), underWay), d.withheld.end());
}

// Turns what the model answered into jobs. With 20 ms from the model and 300 ms of lateness a
// report is due in 320 ms; while replies are withheld it goes to the list instead and no time
// runs.
void emitAll(Driver& d, WmxHandle h, std::vector<Emission> emissions, int32_t lateMs)
{
    for (Emission& e : emissions) {
        // Done before this emission is queued, so the drop hits what was there earlier and not the
        // abort's own report or those after it.
        if (e.abortsMeasurement)
            dropMeasurementUnderWay(d, h);
        Job j;
        j.kind = Job::Emit;
        j.handle = h;
        const int32_t delay = e.delayMs + lateMs;
        j.emission = std::move(e);
        if (d.withhold)
            d.withheld.push_back(std::move(j));
        else
            schedule(d, std::move(j), delay);
    }
}

// Adds one record if the log is on, not frozen and not full. A full log keeps its oldest records:
// at 4000 words 4000 / 5 reaches 800 and later records are discarded.
void logState(OpenSensor& s, char kind, int e, int stateOrGroup, int param)
{
    if (!s.stateLogOn || s.stateLogFrozen || s.stateLog.size() / 5 >= kStateLogMaxRecords)
        return;
    s.stateLog.push_back(int32_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - s.opened).count()));
    s.stateLog.push_back(kind);
    s.stateLog.push_back(e);
    s.stateLog.push_back(stateOrGroup);
    s.stateLog.push_back(param);
}

// Calls a callback without the lock; close and unregister wait for it.
template <typename F>
void runCallback(Driver& d, std::unique_lock<std::mutex>& lock, WmxHandle h, F call)
{
    // Marked before the unlock, so a thread that closes the sensor right after it sees the
    // callback as running and waits. The mutex must be free during the call because the callback
    // may call the driver itself.
    ++d.running;
    d.runningHandle = h;
    lock.unlock();
    call();
    lock.lock();
    --d.running;
    d.runningHandle = 0;
    d.cv.notify_all();
}

// Runs one job on the worker thread with the mutex held, except around a callback. The callback
// may close the sensor, so nothing here touches the sensor again once runCallback has returned;
// logging and storing come before it.
void runJob(Driver& d, std::unique_lock<std::mutex>& lock, Job& job)
{
    if (job.kind == Job::DeviceChanged) {
        // Callback and user pointer are copied while the mutex is held, since another thread may
        // change both during the call.
        if (WmxDeviceCallback cb = d.deviceCb) {
            void* user = d.deviceUser;
            runCallback(d, lock, 0, [&] { cb(user); });
        }
        return;
    }
    auto it = d.sensors.find(job.handle);
    if (it == d.sensors.end())
        return;   // closed meanwhile
    OpenSensor& s = it->second;
    if (job.kind == Job::Execute || job.kind == Job::Block) {
        wmxsim::Timing timing = d.timing;
        int32_t lateMs = 0;
        // A reset can empty the device list while the sensor is open. The index is then past the
        // end, and the common timing applies.
        if (s.device < d.devices.size()) {
            if (d.devices[s.device].zeroMs >= 0)
                timing.zeroMs = d.devices[s.device].zeroMs;
            lateMs = d.devices[s.device].replyDelayMs;
        }
        std::vector<Emission> out = job.kind == Job::Execute
                                        ? s.model->command(job.text, timing)
                                        : s.model->binaryBlock(job.text, job.block.data(), job.block.size());
        // A measurement past the count is held: it begins and never ends.
        if (job.kind == Job::Execute && d.measurementsEnded >= 0 && s.device < d.devices.size()
            && startsMeasurement(job.text) && ++d.devices[s.device].measurementsStarted > d.measurementsEnded) {
            // With a count of 2 the third start brings measurementsStarted to 3 and is held. Its
            // state reports other than idle stay, so the program sees it measuring, while its
            // results and the return to idle are removed. With -1 starts are not counted at all.
            out.erase(std::remove_if(out.begin(), out.end(),
                                     [](const Emission& e) {
                                         return e.measurement
                                                && !(e.kind == Emission::State && e.value != WMX_STATE_IDLE);
                                     }),
                      out.end());
        }
        emitAll(d, job.handle, std::move(out), lateMs);
        return;
    }
    // The worker has moved the job out of the queue into its own variable, so this reference
    // outlives a callback that closes the sensor or empties the queue.
    const Emission& e = job.emission;
    const WmxHandle h = job.handle;
    switch (e.kind) {
    case Emission::Data:
        // Stored before the call, since the callback gets only the type and fetches the rest with
        // WmxGetData and the result calls.
        s.current = e.item;
        s.hasCurrent = true;
        if (WmxNotifyCallback cb = d.dataCb) {
            void* user = d.dataUser;
            const int32_t type = e.item.type;
            runCallback(d, lock, h, [&] { cb(h, type, user); });
        }
        break;
    case Emission::Accepted:
        // The value holds group + 256 * param: 1283 splits into group 3 and parameter 5.
        logState(s, 'C', 0, e.value & 0xFF, (e.value >> 8) & 0xFF);
        if (WmxNotifyCallback cb = d.acceptCb) {
            void* user = d.acceptUser;
            runCallback(d, lock, h, [&] { cb(h, e.value, user); });
        }
        break;
    case Emission::State:
        logState(s, 'Z', 0, e.value, 0);
        if (WmxNotifyCallback cb = d.stateCb) {
            void* user = d.stateUser;
            runCallback(d, lock, h, [&] { cb(h, e.value, user); });
        }
        break;
    case Emission::Error:
        // Kept until the next error replaces it; WmxGetError reads it without clearing it.
        s.lastError = e.value;
        logState(s, 'E', 1, 0, 0);
        if (WmxNotifyCallback cb = d.errorCb) {
            void* user = d.errorUser;
            runCallback(d, lock, h, [&] { cb(h, e.value, user); });
        }
        break;
    }
}

// Runs until workerRun differs from run. Each pass queues the pushes that are due, then runs one
// job or sleeps until the next due time, at most about a second.
void workerLoop(uint64_t run)
{
    Driver& d = drv();
    std::unique_lock<std::mutex> lock(d.m);
    while (d.workerRun == run) {
        const Clock::time_point now = Clock::now();
        Clock::time_point wake = now + std::chrono::seconds(1);
        for (auto& s : d.sensors) {
            if (s.second.pushInterval <= 0)
                continue;
            if (s.second.nextPush <= now) {
                // Counted from now and not from the missed time, so a worker held up by a long
                // callback sends one result afterwards and not a burst.
                s.second.nextPush = now + std::chrono::milliseconds(s.second.pushInterval);
                Job j;
                j.kind = Job::Emit;
                j.handle = s.first;
                j.emission = s.second.model->pushedResult();
                schedule(d, std::move(j), 0);
            }
            wake = std::min(wake, s.second.nextPush);
        }
        if (!d.jobs.empty() && d.jobs.begin()->first.first <= now) {
            Job job = std::move(d.jobs.begin()->second);
            d.jobs.erase(d.jobs.begin());
            runJob(d, lock, job);
            // runJob may have released the mutex, so the stop number, the pushes and the queue are
            // looked at afresh before sleeping.
            continue;
        }
        if (!d.jobs.empty())
            wake = std::min(wake, d.jobs.begin()->first.first);
        d.cv.wait_until(lock, wake);
    }
}

bool onWorker(const Driver& d)
{
    return std::this_thread::get_id() == d.workerId;
}

// Waits until no callback for the handle (0: any) runs, unless called from one.
void waitForCallbacks(Driver& d, std::unique_lock<std::mutex>& lock, WmxHandle h)
{
    if (onWorker(d))
        return;
    // Handle 0 waits until nothing runs. Another handle waits just for its own callback, so a slow
    // callback of sensor 0x100 does not hold up the closing of 0x101.
    d.cv.wait(lock, [&] { return d.running == 0 || (h != 0 && d.runningHandle != h); });
}

// The pointer holds only while the caller keeps the mutex; after that another thread can close the
// sensor.
OpenSensor* sensor(Driver& d, WmxHandle h)
{
    auto it = d.sensors.find(h);
    return it == d.sensors.end() ? nullptr : &it->second;
}

// Splits "USB::0x1f2e::0x0081::810001" into product id 0x81 and serial 810001. The prefix is
// compared without regard to case, while the serial keeps its case. On failure the outputs may
// already be partly written.
bool parseResource(const char* resource, int32_t& productId, std::string& serial)
{
    if (!resource)
        return false;
    const std::string r(resource);
    if (r.size() > 256)
        return false;
    std::string lower;
    for (char c : r)
        lower.push_back(char((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c));
    const std::string prefix = "usb::0x1f2e::";
    if (lower.compare(0, prefix.size(), prefix) != 0)
        return false;
    const size_t sep = r.find("::", prefix.size());
    if (sep == std::string::npos)
        return false;
    const std::string pid = r.substr(prefix.size(), sep - prefix.size());
    char* end = nullptr;
    // Base 0 takes 0x0081 and 129 as the same number. The end pointer must reach the NUL, so 0x81x
    // is refused, as is a value over 0xFFFF.
    const long v = std::strtol(pid.c_str(), &end, 0);
    if (pid.empty() || !end || *end || v < 0 || v > 0xFFFF)
        return false;
    productId = int32_t(v);
    serial = r.substr(sep + 2);
    return !serial.empty() && serial.find(':') == std::string::npos;
}

int findDevice(Driver& d, const char* resource)
{
    int32_t pid;
    std::string serial;
    if (!parseResource(resource, pid, serial))
        return -1;
    for (size_t i = 0; i < d.devices.size(); ++i)
        if (d.devices[i].serial == serial && d.devices[i].productId == pid && d.devices[i].connected)
            return int(i);
    return -1;
}

// Cuts the text to size - 1 bytes and adds a NUL: "WMX-Z81" with size 5 gives "WMX-". A null
// target is ignored, which lets callers of WmxGetDeviceInfo leave out texts they do not want.
void copyText(char* dst, int32_t size, const std::string& src)
{
    if (!dst || size <= 0)
        return;
    const size_t n = std::min(src.size(), size_t(size - 1));
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

} // namespace

extern "C" {

WmxStatus WmxOpenDriver(void)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    if (d.openCount == 0) {
        // A process out of threads gets an error to report, not an end by
        // std::terminate (callers are worker threads and C code).
        const uint64_t run = d.workerRun + 1;
        try {
            // The new thread first waits for the mutex held here, so workerRun is already its own
            // number when it looks. If the start fails, nothing has been changed and the driver
            // stays closed.
            d.worker = std::thread(workerLoop, run);
        } catch (const std::system_error&) {
            return WMX_ERROR_NO_RESOURCES;
        }
        d.workerRun = run;
        d.workerId = d.worker.get_id();
    }
    ++d.openCount;
    return 0;
}

WmxStatus WmxCloseDriver(void)
{
    Driver& d = drv();
    std::thread worker;
    uint64_t closedRun = 0;
    {
        std::unique_lock<std::mutex> lock(d.m);
        if (d.openCount == 0)
            return WMX_ERROR_NOT_OPEN;
        if (--d.openCount > 0)
            return 0;
        if (onWorker(d)) {   // from inside a callback: cannot join ourselves
            ++d.openCount;
            return WMX_ERROR_INVALID_ARGUMENT;
        }
        closedRun = ++d.workerRun;
        d.cv.notify_all();
        // Moved out so that WmxOpenDriver can store a new thread while this one is still being
        // joined; assigning over a joinable std::thread ends the process.
        worker = std::move(d.worker);
    }
    // Joined without the mutex, since the worker needs it to finish its callback and to see that
    // its number is no longer current.
    worker.join();
    std::lock_guard<std::mutex> lock(d.m);
    // Opened again meanwhile: what there is belongs to the new opening.
    if (d.workerRun != closedRun)
        return 0;
    // The worker has ended, so no callback of it can still use the sensors or user pointers.
    // Devices, updates and simulation settings stay for the next opening.
    d.sensors.clear();
    d.jobs.clear();
    d.withheld.clear();
    d.dataCb = d.errorCb = d.stateCb = d.acceptCb = nullptr;
    d.deviceCb = nullptr;
    d.workerId = std::thread::id();
    return 0;
}

WmxStatus WmxOpenSensor(const char* resource, WmxHandle* handle)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    if (!handle)
        return WMX_ERROR_INVALID_ARGUMENT;
    *handle = 0;
    if (d.openCount == 0)
        return WMX_ERROR_NOT_OPEN;
    const int index = findDevice(d, resource);
    if (index < 0)
        return WMX_ERROR_NO_SENSOR;
    if (d.devices[size_t(index)].inUse)
        return WMX_ERROR_SENSOR_IN_USE;
    for (const auto& s : d.sensors)
        if (s.second.device == size_t(index))
            return WMX_ERROR_SENSOR_IN_USE;
    OpenSensor s;
    s.device = size_t(index);
    s.model = d.devices[size_t(index)].model;
    // WmxSimSetPower and WmxSimSetNoise reach only the models of open sensors, so a model catches
    // up with the current values here.
    s.model->setPowerDbm(d.powerDbm);
    s.model->setRelativeNoise(d.relativeNoise);
    s.opened = Clock::now();
    const WmxHandle h = d.nextHandle++;
    d.sensors.emplace(h, std::move(s));
    *handle = h;
    return 0;
}

WmxStatus WmxCloseSensor(WmxHandle h)
{
    Driver& d = drv();
    std::unique_lock<std::mutex> lock(d.m);
    // Erased first: jobs still queued then find no sensor, and no new callback for it starts. What
    // is left to wait for is a callback already running; when called from a callback the function
    // returns without that wait.
    if (!d.sensors.erase(h))
        return WMX_ERROR_INVALID_HANDLE;
    waitForCallbacks(d, lock, h);
    return 0;
}

WmxStatus WmxEmptyAllBuffers(WmxHandle h)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    OpenSensor* s = sensor(d, h);
    if (!s)
        return WMX_ERROR_INVALID_HANDLE;
    s->hasCurrent = false;
    // Just reports go. Commands already taken stay queued and still run, so their answers can
    // arrive after this call.
    for (auto it = d.jobs.begin(); it != d.jobs.end();)
        it = (it->second.handle == h && it->second.kind == Job::Emit) ? d.jobs.erase(it) : std::next(it);
    return 0;
}

WmxStatus WmxSetAttribute(WmxHandle h, uint32_t id, int32_t value)
{
    (void)value;
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    if (h == 0) {
        if (id == WMX_ATTR_SHORT_DISTANCE || id == WMX_ATTR_LONG_DISTANCE) {
            d.longDistance = id == WMX_ATTR_LONG_DISTANCE;
            return 0;
        }
        return WMX_ERROR_INVALID_ARGUMENT;
    }
    OpenSensor* s = sensor(d, h);
    if (!s)
        return WMX_ERROR_INVALID_HANDLE;
    switch (id) {
    case WMX_ATTR_STATE_LOG_START:
        // Recording goes on after the records already there; WMX_ATTR_STATE_LOG_CLEAR is what
        // empties the log.
        s->stateLogOn = true;
        s->stateLogFrozen = false;
        return 0;
    case WMX_ATTR_STATE_LOG_CLEAR:
        s->stateLog.clear();
        s->stateLogFrozen = false;
        return 0;
    case WMX_ATTR_STATE_LOG_FREEZE:
        // No record is added while frozen, so a count read after this still holds when the words
        // are fetched.
        s->stateLogFrozen = true;
        return 0;
    default:
        return WMX_ERROR_INVALID_ARGUMENT;
    }
}

WmxStatus WmxGetAttribute(WmxHandle h, uint32_t id, int32_t* value)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    if (!value)
        return WMX_ERROR_INVALID_ARGUMENT;
    // Handled before the handle is looked up, so the version can be read without an open sensor or
    // driver.
    if (id == WMX_ATTR_VERSION_MAJOR) {
        *value = kVersionMajor;
        return 0;
    }
    if (id == WMX_ATTR_VERSION_MINOR) {
        *value = kVersionMinor;
        return 0;
    }
    if (id == WMX_ATTR_LONG_DISTANCE && h == 0) {
        *value = d.longDistance ? 1 : 0;
        return 0;
    }
    OpenSensor* s = sensor(d, h);
    if (!s)
        return WMX_ERROR_INVALID_HANDLE;
    if (id == WMX_ATTR_STATE_LOG_COUNT) {
        *value = int32_t(s->stateLog.size());
        return 0;
    }
    if (id == WMX_ATTR_STATE_LOG_WORDS) {
        std::copy(s->stateLog.begin(), s->stateLog.end(), value);
        return 0;
    }
    return WMX_ERROR_INVALID_ARGUMENT;
}

WmxStatus WmxSendCommand(WmxHandle h, const char* text, int32_t flags)
{
    (void)flags;
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    OpenSensor* s = sensor(d, h);
    if (!s)
        return WMX_ERROR_INVALID_HANDLE;
    if (!text || std::strlen(text) > 4096)
        return WMX_ERROR_INVALID_ARGUMENT;
    // An unplugged sensor takes no more commands.
    if (s->device < d.devices.size() && !d.devices[s->device].connected)
        return WMX_ERROR_NO_SENSOR;
    // Used up by one send: the status is cleared, and the command is neither recorded nor queued.
    if (d.failNextSend) {
        const WmxStatus st = d.failNextSend;
        d.failNextSend = 0;
        return st;
    }
    noteCommand(d, *s, text);
    Job j;
    j.kind = Job::Execute;
    j.handle = h;
    j.text = text;
    // Success means queued. The model gets the command on the worker thread, so its answers come
    // through callbacks and not as this call's result. The job has its own copy of the text.
    schedule(d, std::move(j), 0);
    return 0;
}

WmxStatus WmxSendBinaryBlock(WmxHandle h, const char* command, const void* data, int32_t length, int32_t timeoutMs)
{
    (void)timeoutMs;
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    OpenSensor* s = sensor(d, h);
    if (!s)
        return WMX_ERROR_INVALID_HANDLE;
    // Null data is accepted with length 0. The largest length, 1 << 24 or 16777216 bytes, is
    // itself allowed.
    if (!command || (!data && length) || length < 0 || length > (1 << 24))
        return WMX_ERROR_INVALID_ARGUMENT;
    noteCommand(d, *s, std::string(command) + " <" + std::to_string(length) + " bytes>");
    Job j;
    j.kind = Job::Block;
    j.handle = h;
    j.text = command;
    j.block.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
    schedule(d, std::move(j), 0);
    return 0;
}

WmxStatus WmxSendVendorOutRequest(WmxHandle h, int32_t request, int32_t value, int32_t index)
{
    (void)value;
    (void)index;
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    OpenSensor* s = sensor(d, h);
    if (!s)
        return WMX_ERROR_INVALID_HANDLE;
    // Recorded and nothing more: the model is not told and no report follows.
    noteCommand(d, *s, "VENDOR " + std::to_string(request));
    return 0;
}

WmxStatus WmxGetData(WmxHandle h, int32_t* type, int32_t* group, int32_t* param)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    OpenSensor* s = sensor(d, h);
    if (!s)
        return WMX_ERROR_INVALID_HANDLE;
    if (!s->hasCurrent)
        return WMX_ERROR_NO_DATA;
    if (type)
        *type = s->current.type;
    if (group)
        *group = s->current.group;
    if (param)
        *param = s->current.param;
    return 0;
}

// Opens the result getters below. It declares d, lock and s in the calling function, so the mutex
// stays held until that function returns, and it uses the parameter h by name. Because it also
// returns early, it has to stand as a statement of its own at the start of the body.
#define WMX_CURRENT(s)                                  \
    Driver& d = drv();                                  \
    std::lock_guard<std::mutex> lock(d.m);              \
    OpenSensor* s = sensor(d, h);                       \
    if (!s)                                             \
        return WMX_ERROR_INVALID_HANDLE;                \
    if (!s->hasCurrent)                                 \
        return WMX_ERROR_NO_DATA

WmxStatus WmxGetBinaryResultLength(WmxHandle h, int32_t* length)
{
    WMX_CURRENT(s);
    if (!length)
        return WMX_ERROR_INVALID_ARGUMENT;
    *length = int32_t(s->current.block.size());
    return 0;
}

WmxStatus WmxGetBinaryResult(WmxHandle h, void* buffer, int32_t size, int32_t* count)
{
    WMX_CURRENT(s);
    if ((!buffer && size) || size < 0)
        return WMX_ERROR_INVALID_ARGUMENT;
    // A short buffer gets the first bytes: a block of 10 and a size of 4 copy 4. Asking again
    // starts from the beginning, as nothing is consumed.
    const size_t n = std::min(s->current.block.size(), size_t(size));
    if (n)
        std::memcpy(buffer, s->current.block.data(), n);
    if (count)
        *count = int32_t(n);
    return 0;
}

WmxStatus WmxGetBitfieldResult(WmxHandle h, uint32_t* first, uint32_t* second, uint32_t* third)
{
    WMX_CURRENT(s);
    // The item's type is not checked in these getters; the caller goes by the type from the
    // callback or from WmxGetData.
    if (first)
        *first = s->current.bits[0];
    if (second)
        *second = s->current.bits[1];
    if (third)
        *third = s->current.bits[2];
    return 0;
}

WmxStatus WmxGetFloatResult(WmxHandle h, float* first, float* second, float* third)
{
    WMX_CURRENT(s);
    if (first)
        *first = s->current.floats[0];
    if (second)
        *second = s->current.floats[1];
    if (third)
        *third = s->current.floats[2];
    return 0;
}

WmxStatus WmxGetLongResult(WmxHandle h, int32_t* first, int32_t* second, int32_t* third)
{
    WMX_CURRENT(s);
    if (first)
        *first = s->current.longs[0];
    if (second)
        *second = s->current.longs[1];
    if (third)
        *third = s->current.longs[2];
    return 0;
}

WmxStatus WmxGetFloatArrayLength(WmxHandle h, int32_t* length)
{
    WMX_CURRENT(s);
    if (!length)
        return WMX_ERROR_INVALID_ARGUMENT;
    *length = int32_t(s->current.main.size());
    return 0;
}

WmxStatus WmxGetFloatArray(WmxHandle h, float* values, int32_t n, int32_t* count)
{
    WMX_CURRENT(s);
    if ((!values && n) || n < 0)
        return WMX_ERROR_INVALID_ARGUMENT;
    const size_t k = std::min(s->current.main.size(), size_t(n));
    std::copy(s->current.main.begin(), s->current.main.begin() + long(k), values);
    if (count)
        *count = int32_t(k);
    return 0;
}

WmxStatus WmxGetAuxFloatArrayLength(WmxHandle h, int32_t* length)
{
    // The main array's length stands for the other two as well; WmxGetAuxFloatArray copies fewer
    // if one of them is shorter.
    return WmxGetFloatArrayLength(h, length);
}

WmxStatus WmxGetAuxFloatArray(WmxHandle h, float* main, float* aux1, float* aux2, int32_t n, int32_t* count)
{
    WMX_CURRENT(s);
    if ((!main || !aux1 || !aux2) && n)
        return WMX_ERROR_INVALID_ARGUMENT;
    if (n < 0)
        return WMX_ERROR_INVALID_ARGUMENT;
    size_t k = std::min(s->current.main.size(), size_t(n));
    // With n 4 and arrays of 5, 5 and 3 values k becomes 3, so one count holds for all three
    // outputs.
    k = std::min(k, std::min(s->current.aux1.size(), s->current.aux2.size()));
    std::copy(s->current.main.begin(), s->current.main.begin() + long(k), main);
    std::copy(s->current.aux1.begin(), s->current.aux1.begin() + long(k), aux1);
    std::copy(s->current.aux2.begin(), s->current.aux2.begin() + long(k), aux2);
    if (count)
        *count = int32_t(k);
    return 0;
}

int32_t WmxGetStringResult(WmxHandle h, char* buffer, int32_t size)
{
    WMX_CURRENT(s);
    // The length leaves out the NUL, so the buffer needs one byte more. A negative answer is a
    // status and not a length.
    if (!buffer)
        return int32_t(s->current.text.size());
    if (size <= 0)
        return WMX_ERROR_INVALID_ARGUMENT;
    copyText(buffer, size, s->current.text);
    return 0;
}

WmxStatus WmxGetError(WmxHandle h, int32_t* code)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    OpenSensor* s = sensor(d, h);
    if (!s)
        return WMX_ERROR_INVALID_HANDLE;
    if (code)
        *code = s->lastError;
    return 0;
}

WmxStatus WmxGetErrorText(int32_t code, char* buffer, int32_t size)
{
    static const struct {
        uint32_t code;
        const char* text;
    } texts[] = {
        {0xC0000001, "Driver not open"},
        {0xC0000002, "Invalid sensor handle"},
        {0xC0000003, "Invalid argument"},
        {0xC0000004, "Sensor not found"},
        {0xC0000005, "No data available"},
        {0xC0000006, "Buffer too small"},
        {0xC0000007, "File cannot be read"},
        {0xC0000008, "Firmware update cancelled"},
        {0xC0000009, "Out of system resources"},
        {0xC0000022, "Sensor is in use by another application"},
        {0xD0000001, "Sensor error"},
        {0xD0000002, "Zeroing failed: signal at input"},
        {0xD0000003, "Trigger ignored"},
        {0xD0000004, "Sensor overheated"},
        {0xD0000005, "Settings conflict"},
        {0xD0000006, "Settings conflict in trace mode"},
        {0xD0000008, "Zeroing failed"},
        {0xD0000009, "Calibration data invalid"},
        {0xD000000A, "Internal sensor error"},
        {0xD000000B, "Sensor error"},
        {0xD000000C, "Sensor temperature out of range"},
        {0xD000000D, "Settings conflict in statistics mode"},
        {0xD0000040, "USB transfer failed"},
        {0xD0000080, "Device-specific error"},
        {0xD0000081, "Parameter error: illegal parameter value"},
        {0xD0000082, "Parameter error: data out of range"},
        {0xD0000083, "Hardware error"},
        {0xD0000084, "Syntax error"},
        {0xD0000085, "Self test failed"},
        {0xD0000086, "Command error: undefined header"},
        {0xD0000088, "Calibration error"},
        {0xD0000089, "Command error"},
        {0xD000008A, "Settings conflict in time slot mode"},
        {0xD000008B, "Execution error"},
        {0xD000008C, "Sensor memory error"},
    };
    if (!buffer || size <= 0)
        return WMX_ERROR_INVALID_ARGUMENT;
    for (const auto& t : texts) {
        if (int32_t(t.code) == code) {
            copyText(buffer, size, t.text);
            return 0;
        }
    }
    char text[64];
    // An unknown code still succeeds: 5 gives "Unknown Error Code (0x00000005)".
    std::snprintf(text, sizeof text, "Unknown Error Code (0x%08X)", unsigned(code));
    copyText(buffer, size, text);
    return 0;
}

WmxStatus WmxLockDeviceList(void)
{
    Driver& d = drv();
    int32_t delayMs = 0;
    {
        std::lock_guard<std::mutex> lock(d.m);
        if (!d.openCount)
            return WMX_ERROR_NOT_OPEN;
        // Read out under the mutex and used after its release; sleeping with it held would stop
        // the worker and the other calls.
        delayMs = d.listDelayMs;
    }
    // A bus with many devices: the list takes a while, sensors answer meanwhile.
    if (delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    return 0;
}

WmxStatus WmxGetDeviceListLength(int32_t* length)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    if (!d.openCount)
        return WMX_ERROR_NOT_OPEN;
    if (!length)
        return WMX_ERROR_INVALID_ARGUMENT;
    *length = int32_t(d.devices.size());
    return 0;
}

WmxStatus WmxGetDeviceInfo(int32_t index, char* name, char* type, char* serial, int32_t* connected)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    if (!d.openCount)
        return WMX_ERROR_NOT_OPEN;
    if (index < 0 || size_t(index) >= d.devices.size())
        return WMX_ERROR_INVALID_ARGUMENT;
    const Device& dev = d.devices[size_t(index)];
    char n[64];
    // Written in the form parseResource reads, so the name can be handed back to WmxOpenSensor:
    // product id 129 and serial 810001 give "USB::0x1f2e::0x0081::810001".
    std::snprintf(n, sizeof n, "USB::0x1f2e::0x%04x::%s", unsigned(dev.productId), dev.serial.c_str());
    copyText(name, WMX_DEVICE_TEXT_SIZE, n);
    copyText(type, WMX_DEVICE_TEXT_SIZE, dev.type);
    copyText(serial, WMX_DEVICE_TEXT_SIZE, dev.serial);
    if (connected)
        *connected = dev.connected ? 1 : 0;
    return 0;
}

WmxStatus WmxGetUsageMap(char* buffer, int32_t size, int32_t* length)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    if (!d.openCount)
        return WMX_ERROR_NOT_OPEN;
    if (!buffer || size <= 0 || !length)
        return WMX_ERROR_INVALID_ARGUMENT;
    std::string map;
    // Gives one line for each device in use, such as "WMX-Z81 810001<--process 1234"; devices that
    // nobody holds are left out.
    for (size_t i = 0; i < d.devices.size(); ++i) {
        const Device& dev = d.devices[i];
        bool ours = false;
        for (const auto& s : d.sensors)
            ours = ours || s.second.device == i;
        if (!ours && !dev.inUse)
            continue;
        if (!map.empty())
            map += "\n";
        map += dev.type + " " + dev.serial + "<--"
               + (ours ? "process " + std::to_string(::getpid()) : std::string("another application"));
    }
    // The length answered is that of the full text even when the buffer took less, so a caller can
    // notice the cut.
    copyText(buffer, size, map);
    *length = int32_t(map.size());
    return 0;
}

// Shared by the four callbacks that report on a sensor; the member pointers choose which pair of
// fields to set. Both change under one lock, so the worker cannot pick up a new callback with the
// old user pointer.
static WmxStatus setNotify(WmxNotifyCallback Driver::*cb, void* Driver::*user, WmxNotifyCallback callback,
                           void* userValue)
{
    Driver& d = drv();
    std::unique_lock<std::mutex> lock(d.m);
    if (!d.openCount)
        return WMX_ERROR_NOT_OPEN;
    d.*cb = callback;
    d.*user = userValue;
    // Once this wait is over, the caller may free what the old user pointer refers to. It covers
    // callbacks of every kind, and is skipped when called from inside a callback.
    if (!callback)
        waitForCallbacks(d, lock, 0);
    return 0;
}

WmxStatus WmxSetNotifyCallbackDataAvailable(WmxNotifyCallback callback, void* user)
{
    return setNotify(&Driver::dataCb, &Driver::dataUser, callback, user);
}

WmxStatus WmxSetNotifyCallbackErrorOccurred(WmxNotifyCallback callback, void* user)
{
    return setNotify(&Driver::errorCb, &Driver::errorUser, callback, user);
}

WmxStatus WmxSetNotifyCallbackStateChanged(WmxNotifyCallback callback, void* user)
{
    return setNotify(&Driver::stateCb, &Driver::stateUser, callback, user);
}

WmxStatus WmxSetNotifyCallbackCommandAccepted(WmxNotifyCallback callback, void* user)
{
    return setNotify(&Driver::acceptCb, &Driver::acceptUser, callback, user);
}

WmxStatus WmxSetNotifyCallbackDeviceChanged(WmxDeviceCallback callback, void* user)
{
    Driver& d = drv();
    std::unique_lock<std::mutex> lock(d.m);
    if (!d.openCount)
        return WMX_ERROR_NOT_OPEN;
    d.deviceCb = callback;
    d.deviceUser = user;
    if (!callback)
        waitForCallbacks(d, lock, 0);
    return 0;
}

// A readable regular file named "*.wmx". Opened without blocking (a FIFO
// would wait for a writer) and closed at once: the update reads it later.
static bool isUpdateFile(const char* file)
{
    const size_t len = file ? std::strlen(file) : 0;
    // The four characters of the extension alone are not enough. It is compared without regard to
    // case, so "a.WMX" passes.
    if (len <= 4)
        return false;
    std::string ext(file + len - 4);
    for (char& c : ext)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ext != ".wmx")
        return false;
    const int fd = ::open(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

WmxStatus WmxUpdateOpen(const char* resource, const char* file, WmxHandle* update)
{
    if (!update)
        return WMX_ERROR_INVALID_ARGUMENT;
    *update = 0;
    // Looked at before the lock: a slow file system must not hold every
    // other call of the driver.
    const bool fileUsable = isUpdateFile(file);
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    if (!d.openCount)
        return WMX_ERROR_NOT_OPEN;
    if (findDevice(d, resource) < 0)
        return WMX_ERROR_NO_SENSOR;
    if (!fileUsable)
        return WMX_ERROR_FILE;
    Update u;
    u.start = Clock::now();
    u.durationMs = d.updateMs;
    const WmxHandle h = d.nextUpdate++;
    d.updates[h] = u;
    *update = h;
    return 0;
}

// Percent of the time gone by, at most 100: 12000 ms of 30000 give 40. A length of 0 counts as
// finished and must not reach the division.
static int32_t updateProgress(const Update& u)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - u.start).count();
    if (u.durationMs <= 0)
        return 100;
    return int32_t(std::min<long long>(100, ms * 100 / u.durationMs));
}

WmxStatus WmxUpdateGetState(WmxHandle h, int32_t* state)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    auto it = d.updates.find(h);
    // A null state pointer is answered like an unknown handle. Otherwise the state is 1 while the
    // update runs and 0 once it is finished or cancelled.
    if (it == d.updates.end() || !state)
        return WMX_ERROR_INVALID_HANDLE;
    *state = (!it->second.cancelled && updateProgress(it->second) < 100) ? 1 : 0;
    return 0;
}

WmxStatus WmxUpdateGetError(WmxHandle h)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    auto it = d.updates.find(h);
    if (it == d.updates.end())
        return WMX_ERROR_INVALID_HANDLE;
    return it->second.cancelled ? kUpdateCancelled : 0;
}

int32_t WmxUpdateGetProgress(WmxHandle h)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    auto it = d.updates.find(h);
    return it == d.updates.end() ? 0 : updateProgress(it->second);
}

const char* WmxUpdateGetInfoText(WmxHandle h)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    auto it = d.updates.find(h);
    if (it == d.updates.end())
        return nullptr;
    Update& u = it->second;
    const int32_t p = updateProgress(u);
    // Kept in the Update because the caller gets a bare pointer, which must last after the mutex
    // is released; it holds until the next call for this update or its close. With 30000 ms,
    // programming begins at 3000 ms and verifying at 27000 ms.
    u.info = u.cancelled ? "Update cancelled" : p < 10 ? "Erasing flash" : p < 90 ? "Programming" : p < 100 ? "Verifying" : "Update finished";
    return u.info.c_str();
}

WmxStatus WmxUpdateCancel(WmxHandle h)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    auto it = d.updates.find(h);
    if (it == d.updates.end())
        return WMX_ERROR_INVALID_HANDLE;
    // A finished or already cancelled update is left as it is and not counted, yet the call
    // succeeds.
    if (updateProgress(it->second) < 100 && !it->second.cancelled) {
        it->second.cancelled = true;
        ++d.cancelledUpdates;
    }
    return 0;
}

WmxStatus WmxUpdateClose(WmxHandle* h)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    if (!h || !d.updates.erase(*h))
        return WMX_ERROR_INVALID_HANDLE;
    *h = 0;
    return 0;
}

// Test control.

void WmxSimReset(void)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    // Open sensors stay in d.sensors with their models, but their device index may now point past
    // this list; runJob and WmxSendCommand compare it with the size for that reason.
    d.devices.clear();
    d.withheld.clear();
    d.withhold = false;
    d.failNextSend = 0;
    d.timing = wmxsim::Timing();
    d.updateMs = 30000;
    d.listDelayMs = 0;
    d.powerDbm = -20.0;
    d.relativeNoise = 0.001;
    d.updates.clear();
    d.cancelledUpdates = 0;
    d.measurementsEnded = -1;
    setCommandLog(d, nullptr);
}

int32_t WmxSimCancelledUpdates(void)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    return d.cancelledUpdates;
}

int32_t WmxSimAddSensor(const char* type, const char* serial, int32_t productId, int32_t connected)
{
    if (!type || !serial || !LegacySensorModel::knownType(type))
        return -1;
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    Device dev;
    dev.type = type;
    dev.serial = serial;
    dev.productId = productId;
    dev.connected = connected != 0;
    dev.model = std::make_shared<LegacySensorModel>(type, serial);
    d.devices.push_back(dev);
    return int32_t(d.devices.size() - 1);
}

void WmxSimSetConnected(const char* serial, int32_t connected)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    for (Device& dev : d.devices)
        if (serial && dev.serial == serial)
            dev.connected = connected != 0;
    // Without an open driver there is no worker to run the job. The callback is queued even when
    // no serial matched.
    if (d.openCount) {
        Job j;
        j.kind = Job::DeviceChanged;
        schedule(d, std::move(j), 0);
    }
}

void WmxSimSetInUse(const char* serial, int32_t inUse)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    for (Device& dev : d.devices)
        if (serial && dev.serial == serial)
            dev.inUse = inUse != 0;
}

void WmxSimSetZeroTime(const char* serial, int32_t zeroMs)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    for (Device& dev : d.devices)
        if (serial && dev.serial == serial)
            dev.zeroMs = zeroMs < 0 ? -1 : zeroMs;
}

void WmxSimSetReplyDelay(const char* serial, int32_t delayMs)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    for (size_t i = 0; i < d.devices.size(); ++i) {
        Device& dev = d.devices[i];
        if (!serial || dev.serial != serial)
            continue;
        // Going from 500 to 200 ms makes change -300: a report due in 400 ms is then due in 100,
        // and one due in 100 ms would lie in the past and is set to now.
        const int32_t change = std::max(0, delayMs) - dev.replyDelayMs;
        dev.replyDelayMs = std::max(0, delayMs);
        // What it was about to report moves too: a sensor that falls behind
        // falls behind with all it says.
        const Clock::time_point now = Clock::now();
        // Collected first and put back after the loop, because entries inserted during the walk
        // could be met and moved a second time.
        std::vector<std::pair<Clock::time_point, Job>> moved;
        for (auto it = d.jobs.begin(); it != d.jobs.end();) {
            const auto open = d.sensors.find(it->second.handle);
            if (it->second.kind == Job::Emit && open != d.sensors.end() && open->second.device == i) {
                moved.emplace_back(std::max(now, it->first.first + std::chrono::milliseconds(change)),
                                   std::move(it->second));
                it = d.jobs.erase(it);
            } else {
                ++it;
            }
        }
        // New seq numbers are given in the old order, so reports that land on the same instant
        // keep their sequence.
        for (auto& m : moved)
            d.jobs.emplace(std::make_pair(m.first, d.seq++), std::move(m.second));
        d.cv.notify_all();
    }
}

void WmxSimSetListDelay(int32_t delayMs)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    d.listDelayMs = std::min(std::max(delayMs, 0), 600000);
}

void WmxSimSetTiming(int32_t zeroMs, int32_t measureMs, int32_t updateMs)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    d.timing.zeroMs = std::max(0, zeroMs);
    d.timing.measureMs = std::max(0, measureMs);
    // Updates already running keep the length they started with, since WmxUpdateOpen copied it.
    d.updateMs = std::max(0, updateMs);
}

void WmxSimWithholdReplies(int32_t on)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    // Turning it off lets new replies through but leaves the held ones waiting for
    // WmxSimReleaseReplies.
    d.withhold = on != 0;
}

void WmxSimReleaseReplies(void)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    d.withhold = false;
    std::vector<Job> jobs;
    // The model's delays count from the release and not from the time the command was sent.
    jobs.swap(d.withheld);
    for (Job& j : jobs)
        schedule(d, std::move(j), j.emission.delayMs);
}

void WmxSimInjectError(WmxHandle h, int32_t code)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    Job j;
    j.kind = Job::Emit;
    j.handle = h;
    j.emission.kind = Emission::Error;
    j.emission.value = code;
    // Goes through the queue so that the error callback runs on the worker thread like the others.
    // An unknown handle is noticed there and the job dropped.
    schedule(d, std::move(j), 0);
}

void WmxSimFailNextSend(WmxStatus status)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    d.failNextSend = status;
}

void WmxSimSetAutoPush(WmxHandle h, int32_t intervalMs)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    if (OpenSensor* s = sensor(d, h)) {
        s->pushInterval = std::max(0, intervalMs);
        // The first result is due at once and the following ones at the interval; with an interval
        // of 0 the worker skips this sensor.
        s->nextPush = Clock::now();
        d.cv.notify_all();
    }
}

int32_t WmxSimCommandCount(WmxHandle h)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    OpenSensor* s = sensor(d, h);
    return s ? int32_t(s->commands.size()) : 0;
}

int32_t WmxSimCommand(WmxHandle h, int32_t index, char* buffer, int32_t size)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    OpenSensor* s = sensor(d, h);
    if (!s || index < 0 || size_t(index) >= s->commands.size())
        return WMX_ERROR_INVALID_ARGUMENT;
    copyText(buffer, size, s->commands[size_t(index)]);
    return 0;
}

void WmxSimClearCommands(WmxHandle h)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    if (OpenSensor* s = sensor(d, h))
        s->commands.clear();
}

void WmxSimSetCommandLog(const char* path)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    setCommandLog(d, path);
}

void WmxSimSetMeasurements(int32_t count)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    // The counters start again below, so the new count holds from this call on, for sensors that
    // are closed as well.
    d.measurementsEnded = std::max(count, -1);
    for (Device& dev : d.devices)
        dev.measurementsStarted = 0;
}

void WmxSimSetPower(double dBm)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    d.powerDbm = dBm;
    for (auto& s : d.sensors)
        s.second.model->setPowerDbm(dBm);
}

void WmxSimSetNoise(double relative)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    d.relativeNoise = relative;
    for (auto& s : d.sensors)
        s.second.model->setRelativeNoise(relative);
}

void WmxSimPushItem(WmxHandle h, int32_t type, int32_t group, int32_t param, const char* text, int32_t first,
                    int32_t second, int32_t third)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    Job j;
    j.kind = Job::Emit;
    j.handle = h;
    DataItem& it = j.emission.item;
    it.type = type;
    it.group = group;
    it.param = param;
    it.text = text ? text : "";
    // The same three numbers fill all three forms and the getter called picks one: -1 is read as
    // -1, 0xFFFFFFFF or -1.0.
    const int32_t v[3] = {first, second, third};
    for (int i = 0; i < 3; ++i) {
        it.longs[i] = v[i];
        it.bits[i] = uint32_t(v[i]);
        it.floats[i] = float(v[i]);
    }
    if (type == WMX_DATA_FLOATARRAY || type == WMX_DATA_AUXFLOATARRAY) {
        const size_t n = size_t(std::min(std::max(first, 0), 1 << 20));
        // A different constant in each array lets a test see whether the three were mixed up. A
        // negative length gives empty arrays.
        it.main.assign(n, 1.0f);
        it.aux1.assign(n, 2.0f);
        it.aux2.assign(n, 3.0f);
    }
    if (type == WMX_DATA_BINARYBLOCK)
        it.block.assign(it.text.begin(), it.text.end());
    schedule(d, std::move(j), 0);
}

void WmxSimPushAccepted(WmxHandle h, int32_t group, int32_t param)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    Job j;
    j.kind = Job::Emit;
    j.handle = h;
    j.emission.kind = Emission::Accepted;
    // Packed the way runJob takes it apart. Group and parameter are cut to one byte each, so 300
    // becomes 44.
    j.emission.value = (group & 0xFF) + 256 * (param & 0xFF);
    schedule(d, std::move(j), 0);
}

int32_t WmxSimCallbacksRunning(void)
{
    Driver& d = drv();
    std::lock_guard<std::mutex> lock(d.m);
    return d.running;
}

} // extern "C"
