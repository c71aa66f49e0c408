/*
 * Runs SCPI program messages against a simulated instrument: execute() parses the text, hands each
 * command to the first registered pattern that matches, and returns the reply bytes with a delay
 * and a close flag for the caller to apply. Handlers work through a CommandContext, which gathers
 * replies and a delay and puts errors in the sensor's queue. One recursive mutex guards the
 * sensor's state, so a handler running inside execute() may call the public locking methods.
 * Nothing here sleeps: busy periods are times compared with the sensor's clock, which may be a
 * manual one.
 */
#include "scpisim/simulatedsensor.h"

#include "scpisim/calibrationset.h"

#include <algorithm>
#include <chrono>

namespace scpisim {

namespace {

constexpr size_t kErrorQueueSize = 32;
// Applies to commands and frames separately. Once a record is full, new entries are dropped and
// the oldest stay, until clearRecord().
constexpr size_t kRecordLimit = 100000;

} // namespace

int64_t SimClock::nowMs() const
{
    using namespace std::chrono;
    // The steady clock has an arbitrary start, but changes to the wall time cannot shorten or
    // stretch a busy period.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t ManualSimClock::nowMs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_now;
}

void ManualSimClock::advanceMs(int64_t ms)
{
    // The clock has its own mutex, so it can be advanced without taking a sensor's lock.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_now += ms;
}

// The text needs no terminator, since execute() joins replies with semicolons and adds the
// newline.
void CommandContext::reply(const std::string& text)
{
    m_replies.push_back(text);
}

void CommandContext::replyBlock(const std::string& data)
{
    m_replies.push_back(SimulatedScpiSensor::formatBlock(data));
}

// Queues the error but does not end the handler or withdraw replies already given, so the handler
// must return by itself.
void CommandContext::error(int code, const std::string& text)
{
    sensor.pushError(code, text);
}

// Takes the first parameter and ignores further ones. When it returns false the error is already
// queued, so the handler only has to return.
bool CommandContext::requireParam(std::string* value)
{
    if (command.params.empty()) {
        error(-109, "Missing parameter");
        return false;
    }
    *value = command.params.front();
    return true;
}

// The longest request wins, they do not add up: 100 followed by 50 leaves 100.
void CommandContext::delayReplyMs(int64_t ms)
{
    m_delayMs = std::max(m_delayMs, ms);
}

// Builds a definite-length block: a hash sign, the number of length digits, the length, then the
// raw data. 300 bytes start with "#3300", and empty data gives "#10". The digit count is a single
// character, so data must stay below 1,000,000,000 bytes.
std::string SimulatedScpiSensor::formatBlock(const std::string& data)
{
    const std::string length = std::to_string(data.size());
    return "#" + std::to_string(length.size()) + length + data;
}

SimulatedScpiSensor::SimulatedScpiSensor(SimSensorIdentity identity, std::shared_ptr<SimClock> clock)
    : m_identity(std::move(identity))
    , m_clock(clock ? std::move(clock) : std::make_shared<SimClock>())
{
    // Reads the member because the parameter has been moved from. The identity must be in place
    // before the commands are installed, as the model decides which ones are added.
    m_calibrationData = defaultCalibrationBlock(m_identity);
    m_measureMs = m_identity.measurementMs;
    installCommonCommands();
}

void SimulatedScpiSensor::addCommand(const std::string& pattern, Handler handler)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_commands.push_back({HeaderPattern(pattern), std::move(handler)});
}

// The pattern text itself is the key, brackets and letter case included, so setting() must be
// given "FORMat[:DATA]" and not a short form. The initial value is also what *RST restores. The
// mutex is taken again inside addCommand(), which works because it is recursive.
void SimulatedScpiSensor::addSetting(const std::string& pattern, const std::string& initial)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_settings[pattern] = initial;
    m_settingDefaults[pattern] = initial;
    addCommand(pattern, [pattern](CommandContext& c) {
        std::string v;
        if (!c.requireParam(&v))
            return;
        // Stored as received, with no check of range or spelling.
        c.sensor.m_settings[pattern] = v;
    });
    addCommand(pattern + "?", [pattern](CommandContext& c) { c.reply(c.sensor.m_settings[pattern]); });
}

std::string SimulatedScpiSensor::setting(const std::string& pattern) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const auto it = m_settings.find(pattern);
    // An unknown pattern and a setting that holds an empty text look the same to the caller.
    return it == m_settings.end() ? std::string() : it->second;
}

void SimulatedScpiSensor::installCommonCommands()
{
    addCommand("*IDN?", [](CommandContext& c) {
        const SimSensorIdentity& id = c.sensor.m_identity;
        c.reply(id.maker + "," + id.model + "," + id.serialField + "," + id.firmwareField);
    });
    addCommand("*OPT?", [](CommandContext& c) { c.reply(c.sensor.m_identity.options); });
    addCommand("*CLS", [](CommandContext& c) { c.sensor.m_errors.clear(); });
    addCommand("*RST", [](CommandContext& c) { c.sensor.resetLocked(); });
    // Does not wait: the answer is made at once and marked to leave when the busy period ends.
    // With 400 ms left, the reply is delayed by 400 ms.
    addCommand("*OPC?", [](CommandContext& c) {
        c.delayReplyMs(c.sensor.busyRemainingMs());
        c.reply("1");
    });
    // Accepted without effect, so that clients sending *OPC or *WAI do not find an undefined
    // header error in the queue.
    addCommand("*OPC", [](CommandContext&) {});
    addCommand("*WAI", [](CommandContext&) {});
    addCommand("*ESR?", [](CommandContext& c) { c.reply("0"); });
    // 4 is bit 2 of the status byte, which SCPI uses for a non-empty error queue.
    addCommand("*STB?", [](CommandContext& c) { c.reply(c.sensor.m_errors.empty() ? "0" : "4"); });
    addCommand("SYSTem:ERRor[:NEXT]?", [](CommandContext& c) {
        auto& q = c.sensor.m_errors;
        if (q.empty()) {
            c.reply("0,\"No error\"");
            return;
        }
        // Oldest error first. Reading removes it, so a client empties the queue by asking until it
        // gets 0.
        c.reply(std::to_string(q.front().first) + ",\"" + q.front().second + "\"");
        q.pop_front();
    });
    addCommand("SYSTem:ERRor:COUNt?", [](CommandContext& c) { c.reply(std::to_string(c.sensor.m_errors.size())); });
    addCommand("SYSTem:INFO?", [](CommandContext& c) {
        if (!c.command.params.empty()) {
            if (toUpper(unquote(c.command.params.front())) != "UPTIME") {
                c.error(-224, "Illegal parameter value");
                return;
            }
            // Whole seconds, rounded down: 12345 ms answers "12".
            c.reply("\"" + std::to_string(c.sensor.m_clock->nowMs() / 1000) + "\"");
            return;
        }
        c.reply(c.sensor.systemInfoLocked());
    });
    addCommand("CALibration:USER:DATA", [](CommandContext& c) {
        if (!c.command.hasBlock) {
            c.error(-161, "Invalid block data");
            return;
        }
        c.sensor.m_calibrationData = c.command.block;
    });
    addCommand("CALibration:USER:DATA?", [](CommandContext& c) { c.replyBlock(c.sensor.m_calibrationData); });
    addCommand("CALibration:USER:DATA:LENGth?", [](CommandContext& c) {
        c.reply(std::to_string(c.sensor.m_calibrationData.size()));
    });
    // ONCE, ON and 1 start a busy period and return at once; a following *OPC? is what makes the
    // client wait for its end. OFF and 0 are accepted and change nothing.
    addCommand("CALibration:ZERO:AUTO", [](CommandContext& c) {
        std::string v;
        if (!c.requireParam(&v))
            return;
        v = toUpper(v);
        if (v == "ONCE" || v == "ON" || v == "1")
            c.sensor.setBusyMs(kZeroingMs);
        else if (v != "OFF" && v != "0")
            c.error(-224, "Illegal parameter value");
    });
    addSetting("SYSTem:LED:MODE", "SENS");
    addSetting("SYSTem:LED:COLor", "#H00FFFFFF");
    addSetting("FORMat[:DATA]", "ASC");
    addSetting("INITiate:CONTinuous", "OFF");
    addSetting("STATus:OPERation:MEASuring:NTRansition", "0");
    addSetting("STATus:OPERation:MEASuring:PTRansition", "0");
    addSetting("SYSTem:COMMunicate:GPIB:LTERminator", "STAN");
    // The first registration of a header wins: a frequency-selective sensor
    // measures with its own acquisition commands.
    if (m_identity.model.compare(0, 3, "SQM") == 0)
        installSqmCommands();
    installMeasureCommands();
    installDeviceCommands();
    installTraceCommands();
    installMaintenanceCommands();
}

// The caller must hold m_mutex. The result is one quoted string with a "name:value" line for each
// item, so no value may contain a double quote or a newline.
std::string SimulatedScpiSensor::systemInfoLocked() const
{
    const SimSensorIdentity& id = m_identity;
    const std::pair<const char*, std::string> items[] = {
        {"Manufacturer", id.maker},
        {"Type", id.model},
        {"Stock Number", "1424.6721.02"},
        {"Serial", id.serialNumber},
        {"HWVersion", "1.00"},
        {"HWVariant", "0"},
        {"SW Build", softwareBuildLocked()},
        {"FPGA Build", "1.04"},
        {"Technology", "3 Path Diode"},
        {"Function", "Power Terminating"},
        {"MinPower", formatNumber(id.minPowerW)},
        {"MaxPower", formatNumber(id.maxPowerW)},
        {"MinFreq", formatNumber(id.minFrequencyHz)},
        {"MaxFreq", formatNumber(id.maxFrequencyHz)},
        {"Resolution", "1e-12"},
        {"Impedance", "50"},
        {"Coupling", "DC"},
        {"Cal. Abs.", "2026-03-02"},
        {"Cal. Refl.", "2026-03-02"},
        {"Cal. S-Para.", "2026-03-02"},
        {"Cal. Misc.", "2026-03-02"},
        {"Cal. Temp.", "2026-03-02"},
        {"Cal. Lin.", "2026-03-02"},
        {"SPD Mnemonic", ""},
        {"Uptime", std::to_string(m_clock->nowMs() / 1000)},
    };
    std::string text = "\"";
    for (const auto& item : items)
        text += std::string(item.first) + ":" + item.second + "\n";
    // At most three antennas are listed. An empty type is skipped but keeps its number: "A", "",
    // "C" gives Antenna 1 and Antenna 3.
    for (size_t n = 0; n < id.antennaTypes.size() && n < 3; ++n) {
        if (!id.antennaTypes[n].empty())
            text += "Antenna " + std::to_string(n + 1) + " Type:" + id.antennaTypes[n] + "\n";
    }
    return text + "\"";
}

std::vector<std::string> defaultOtaAntennaTypes()
{
    return {"Patch RX/TX 28G", "Patch RX", "Patch RX"};
}

// Keeps out what would break the system information: a quote would end its string and a newline
// would split the line. Empty text passes, as do 64 characters, but not 65.
bool isValidAntennaType(const std::string& text)
{
    if (text.size() > 64)
        return false;
    for (const char c : text) {
        // Bytes from 0x80 up fail on either kind of char: where it is signed they are negative and
        // below 0x20, otherwise they are above 0x7e.
        if (c < 0x20 || c > 0x7e || c == '"')
            return false;
    }
    return true;
}

// Restores the settings only; the error queue, calibration data and busy period are left as they
// are. The caller must hold m_mutex.
void SimulatedScpiSensor::resetLocked()
{
    m_settings = m_settingDefaults;
}

void SimulatedScpiSensor::setBusyMs(int64_t ms)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Replaces the previous end instead of extending it, so a shorter period set later ends the
    // wait sooner.
    m_busyUntil = m_clock->nowMs() + ms;
}

int64_t SimulatedScpiSensor::busyRemainingMs() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return std::max<int64_t>(0, m_busyUntil - m_clock->nowMs());
}

void SimulatedScpiSensor::pushError(int code, const std::string& text)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    pushErrorLocked(code, text);
}

void SimulatedScpiSensor::pushErrorLocked(int code, const std::string& text)
{
    // The queue holds 32 errors. The 33rd is not added but turns the last entry into -350, so the
    // earliest errors survive and the client learns that some were lost.
    if (m_errors.size() >= kErrorQueueSize) {
        m_errors.back() = {-350, "Queue overflow"};
        return;
    }
    m_errors.emplace_back(code, text);
}

size_t SimulatedScpiSensor::errorCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_errors.size();
}

SimResponse SimulatedScpiSensor::execute(const std::string& message)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The observer runs with the mutex held and before the hung check, so it also sees messages
    // that a hung sensor ignores.
    if (m_observer)
        m_observer(message);
    // A hung sensor drops the message before parsing: nothing is recorded, run or queued as an
    // error.
    if (m_hung.load())
        return SimResponse();
    ParseError parseError = ParseError::None;
    const std::vector<ScpiCommand> commands = parseProgramMessage(message, &parseError);

    SimResponse response;
    std::vector<std::string> replies;
    std::string fixed;
    bool hasFixed = false;
    // Commands the parser returned are run even if it also reported an error; that error is queued
    // after theirs.
    for (const ScpiCommand& cmd : commands) {
        if (m_received.size() < kRecordLimit)
            m_received.push_back(cmd.text());
        // Overrides are found by the header's text, with only the letter case folded, not by
        // pattern as handlers are.
        const auto ov = m_overrides.find(toUpper(cmd.header));
        Override* o = ov == m_overrides.end() ? nullptr : &ov->second;
        if (o) {
            response.delayMs = std::max(response.delayMs, o->delayMs);
            response.closeAfter = response.closeAfter || o->closeAfter;
            // A positive count is used up, zero is spent and a negative one lasts. With 2, the
            // first two uses get the fixed bytes and the third reaches the handler. The handler is
            // bypassed, but the delay and close flag above still apply, even after the count is
            // spent.
            if (o->fixed && o->fixedTimes != 0) {
                if (o->fixedTimes > 0)
                    --o->fixedTimes;
                fixed += o->bytes;
                hasFixed = true;
                continue;
            }
        }
        const Entry* entry = nullptr;
        std::vector<int> suffixes;
        for (const Entry& e : m_commands) {
            if (e.pattern.matches(cmd, &suffixes)) {
                entry = &e;
                break;
            }
        }
        if (!entry) {
            // An unknown header does not stop the commands after it.
            pushErrorLocked(-113, "Undefined header");
            continue;
        }
        CommandContext ctx(cmd, *this);
        ctx.suffixes = suffixes;
        entry->handler(ctx);
        response.delayMs = std::max(response.delayMs, ctx.m_delayMs);
        // Checked after the handler has run, so its state changes, errors and delay remain and
        // just the replies are dropped.
        if (o && o->noReply)
            continue;
        for (std::string& r : ctx.m_replies)
            replies.push_back(std::move(r));
    }
    if (parseError == ParseError::Syntax)
        pushErrorLocked(-102, "Syntax error");
    else if (parseError == ParseError::Block)
        pushErrorLocked(-160, "Block data error");

    // Fixed bytes go out exactly as given, without an added newline, and displace the normal
    // replies of other commands in the same message.
    if (hasFixed) {
        response.bytes = fixed;
        response.hasOutput = true;
    } else if (!replies.empty()) {
        // Replies "0" and "1" leave as "0;1" and a newline.
        for (size_t i = 0; i < replies.size(); ++i)
            response.bytes += (i ? ";" : "") + replies[i];
        response.bytes += '\n';
        response.hasOutput = true;
    }
    // Added on top of the longest delay, so 50 ms and an answer delay of 20 ms give 70. A message
    // without output does not get it.
    if (response.hasOutput)
        response.delayMs += m_answerDelayMs.load();
    return response;
}

void SimulatedScpiSensor::setAnswerDelayMs(int64_t ms)
{
    m_answerDelayMs.store(std::max<int64_t>(ms, 0));
}

// Takes no lock, so it does not wait for a running execute(); a message already past the check
// still gets its answer.
void SimulatedScpiSensor::setHung(bool hung)
{
    m_hung.store(hung);
}

bool SimulatedScpiSensor::isHung() const
{
    return m_hung.load();
}

// Other overrides of the same header, such as its delay, are kept. The bytes must bring their own
// terminator.
void SimulatedScpiSensor::setFixedReply(const std::string& header, const std::string& bytes, int times)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Override& o = m_overrides[toUpper(header)];
    o.fixed = true;
    o.bytes = bytes;
    o.fixedTimes = times;
}

void SimulatedScpiSensor::setNoReply(const std::string& header, bool on)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_overrides[toUpper(header)].noReply = on;
}

void SimulatedScpiSensor::setReplyDelayMs(const std::string& header, int64_t ms)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_overrides[toUpper(header)].delayMs = ms;
}

void SimulatedScpiSensor::setCloseAfterReply(const std::string& header, bool on)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_overrides[toUpper(header)].closeAfter = on;
}

void SimulatedScpiSensor::clearOverrides()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_overrides.clear();
}

// Listeners are called even if the value did not change, and with the mutex held. They may query
// this sensor from the same thread, but must not add or remove listeners while the loop runs, nor
// wait for another thread that needs this sensor.
void SimulatedScpiSensor::setPresent(bool present)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_present = present;
    for (const auto& l : m_presenceListeners)
        l.second();
}

// True from the moment a reboot is scheduled until it ends, also before it begins. For a reboot
// from 1000 to 5000 it holds at 500 and 4999 but not at 5000. Time passing calls no listener here,
// so isPresent() has to be asked again meanwhile.
bool SimulatedScpiSensor::presenceChangesWithTime() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_rebootFrom >= 0 && m_clock->nowMs() < m_rebootUntil;
}

// One listener for each owner: adding again replaces the earlier one. The owner pointer is only
// compared, never dereferenced.
void SimulatedScpiSensor::addPresenceListener(const void* owner, std::function<void()> listener)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (auto& l : m_presenceListeners) {
        if (l.first == owner) {
            l.second = std::move(listener);
            return;
        }
    }
    m_presenceListeners.emplace_back(owner, std::move(listener));
}

// Takes the mutex that setPresent() holds during its calls, so after this returns no other thread
// is still inside the removed listener.
void SimulatedScpiSensor::removePresenceListener(const void* owner)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_presenceListeners.erase(std::remove_if(m_presenceListeners.begin(), m_presenceListeners.end(),
                                             [owner](const auto& l) { return l.first == owner; }),
                              m_presenceListeners.end());
}

bool SimulatedScpiSensor::isPresent() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_present && !rebootingLocked();
}

std::vector<std::string> SimulatedScpiSensor::receivedCommands() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_received;
}

void SimulatedScpiSensor::setMessageObserver(MessageObserver observer)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_observer = std::move(observer);
}

// Makes a message printable on one line. Trailing line ends are dropped, and other unprintable
// bytes become hex escapes, a tab for instance \x09. The backslash is escaped too, so an escape
// cannot be confused with message text.
std::string SimulatedScpiSensor::logLine(const std::string& message)
{
    size_t end = message.size();
    while (end > 0 && (message[end - 1] == '\n' || message[end - 1] == '\r'))
        --end;
    const size_t shown = std::min(end, kLogLineLimit);
    std::string line;
    line.reserve(shown + 32);
    static const char hex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(message[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            line += char(c);
        } else {
            line += "\\x";
            line += hex[c >> 4];
            line += hex[c & 15];
        }
    }
    // The count is of message bytes without the trailing line ends, not of the escaped characters.
    if (shown < end)
        line += " ... (" + std::to_string(end) + " bytes)";
    return line;
}

std::vector<FrameRecord> SimulatedScpiSensor::receivedFrames() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_frames;
}

void SimulatedScpiSensor::noteFrame(size_t size, bool end)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_frames.size() < kRecordLimit)
        m_frames.push_back({size, end});
}

void SimulatedScpiSensor::noteDeviceClear()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++m_clears;
}

int SimulatedScpiSensor::deviceClearCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_clears;
}

// Also makes room again once a record has reached its limit. Settings, errors and overrides are
// not touched.
void SimulatedScpiSensor::clearRecord()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_received.clear();
    m_frames.clear();
    m_clears = 0;
}

std::string SimulatedScpiSensor::calibrationData() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_calibrationData;
}

void SimulatedScpiSensor::setCalibrationData(const std::string& data)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_calibrationData = data;
}

void SimulatedScpiSensor::noteOverflow()
{
    // Takes the lock itself, and on a full queue ends up as -350 like other errors.
    pushError(-223, "Too much data");
}

} // namespace scpisim
