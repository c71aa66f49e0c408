#ifndef SCPISIM_SIMULATEDSENSOR_H
#define SCPISIM_SIMULATEDSENSOR_H

// A simulated new-generation power sensor that answers SCPI. It holds no I/O:
// ScpiSimServer feeds it program messages from its connections. Commands
// live in a table of header patterns, so each measurement mode adds its own.

#include "scpisim/scpiparser.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace scpisim {

// The simulator's only source of time (reply delays, and the busy times of
// reset and zeroing to come), so tests can run it at their own pace.
class SimClock
{
public:
    virtual ~SimClock() = default;
    virtual int64_t nowMs() const;
};

// A clock that moves only when told to.
class ManualSimClock : public SimClock
{
public:
    int64_t nowMs() const override;
    void advanceMs(int64_t ms);

private:
    mutable std::mutex m_mutex;
    int64_t m_now = 0;
};

struct SimSensorIdentity {
    std::string maker = "Velda&Kornish";
    std::string model = "WMX-Z51";
    std::string usbProductId = "0x0051";   // the property table's id of the model
    std::string serialNumber = "101234";
    // The third and fourth "*IDN?" fields as the sensor writes them.
    std::string serialField = "1234.5678k02/101234";
    std::string firmwareField = "01.20-21.07.0102 rel";
    std::string options = "WMX-K1, WMX-K7";
    std::string swBuild = "3.20.21070102";
    // The sensor's row of the property table when it is not the model (a
    // frequency-selective sensor names its instrument); its calibration data
    // carries this name.
    std::string tableType;
    // The "Antenna n Type" entries of the sensor's information, for antennas
    // 1, 2, 3 in order; an empty text leaves that entry out. The program
    // counts an antenna whose text lacks "not" as present and one whose text
    // ends with "G" as having a transmit path.
    std::vector<std::string> antennaTypes;
    // What the sensor reports of itself ("SENS:FREQ? MIN", "TRIG:LEV? MAX",
    // "SYST:INFO?"); a sensor of a table row takes them from that row.
    double minFrequencyHz = 8e6;
    double maxFrequencyHz = 1.8e10;
    double minPowerW = 1e-10;
    double maxPowerW = 0.2;
    double minTriggerLevelW = 1e-7;
    double maxTriggerLevelW = 0.1;
    // Time a started measurement takes on the sensor's clock.
    int64_t measurementMs = 0;
};

// The antenna entries of a three-antenna (OTA) sensor: three receive
// antennas, the first with a transmit path.
std::vector<std::string> defaultOtaAntennaTypes();
// A text that can stand in the sensor's information (printable ASCII without
// the quote, at most 64 characters).
bool isValidAntennaType(const std::string& text);

// What one program message produced.
struct SimResponse {
    std::string bytes;   // complete response message, terminator included
    bool hasOutput = false;
    int64_t delayMs = 0;
    bool closeAfter = false;
};

struct FrameRecord {
    size_t size = 0;
    bool end = false;
};

// One point of a simulated trace at the sensor input: the average and the
// largest power (W) within the point's share of the trace time.
struct SimTracePoint {
    double average = 0;
    double maximum = 0;
};

// A trace shape: point index -> its powers, given the number of points and
// the trace time (s). The trace starts at time 0 of the signal.
using SimTraceShape = std::function<SimTracePoint(long index, long points, double traceTime)>;

// A constant level.
SimTraceShape cwTraceShape(double dBm);
// Noise of the given mean level: each point's average scatters by 10 % and
// its maximum lies 0 to about 10 dB above it; seeded, so a run repeats.
SimTraceShape noiseTraceShape(double meanDbm, uint32_t seed = 1);
// Pulses of topDbm on baseDbm, one every periodS for dutyCycle of it; a
// pulse starts at time 0.
SimTraceShape pulseTrainTraceShape(double periodS, double dutyCycle, double topDbm, double baseDbm);

class SimulatedScpiSensor;

// What a command handler sees and answers through.
class CommandContext
{
public:
    const ScpiCommand& command;
    std::vector<int> suffixes;   // numeric header suffixes, in order
    SimulatedScpiSensor& sensor;

    void reply(const std::string& text);
    void replyBlock(const std::string& data);
    void error(int code, const std::string& text);
    // The first parameter, or an error -109 "Missing parameter" and false.
    bool requireParam(std::string* value);
    // The answer leaves only after this time on the sensor's clock.
    void delayReplyMs(int64_t ms);

private:
    friend class SimulatedScpiSensor;
    CommandContext(const ScpiCommand& c, SimulatedScpiSensor& s) : command(c), sensor(s) {}
    std::vector<std::string> m_replies;
    int64_t m_delayMs = 0;
};

class SimulatedScpiSensor
{
public:
    using Handler = std::function<void(CommandContext&)>;

    explicit SimulatedScpiSensor(SimSensorIdentity identity = SimSensorIdentity(),
                                 std::shared_ptr<SimClock> clock = nullptr);

    const SimSensorIdentity& identity() const { return m_identity; }
    SimClock& clock() const { return *m_clock; }

    // Runs one program message; thread safe.
    SimResponse execute(const std::string& message);

    // The command table: the first matching pattern wins. Handlers run under
    // the sensor's lock and may use the unlocked helpers below.
    void addCommand(const std::string& pattern, Handler handler);
    // A value that a command sets and its query reads back; "*RST" restores it.
    void addSetting(const std::string& pattern, const std::string& initial);
    std::string setting(const std::string& pattern) const;

    // Work that takes the sensor's time (zeroing): "*OPC?" answers once it is over.
    static constexpr int64_t kZeroingMs = 4000;
    void setBusyMs(int64_t ms);
    int64_t busyRemainingMs() const;

    // Error queue (SCPI: oldest first, overflow replaces the newest entry).
    void pushError(int code, const std::string& text);
    size_t errorCount() const;

    // Per-test behaviour, by header as sent (letter case ignored, "?" kept).
    // The fixed reply answers the next `times` messages of that header (all
    // of them when negative); the sensor's own answers follow.
    void setFixedReply(const std::string& header, const std::string& bytes, int times = -1);
    void setNoReply(const std::string& header, bool on = true);
    void setReplyDelayMs(const std::string& header, int64_t ms);
    void setCloseAfterReply(const std::string& header, bool on = true);
    void clearOverrides();
    // A sensor that answers late: every reply leaves this much later than
    // it would (0: on time). Messages without a reply take no longer.
    void setAnswerDelayMs(int64_t ms);
    // A sensor whose firmware stopped: it takes every message and answers
    // none, until released.
    void setHung(bool hung);
    bool isHung() const;

    // Presence: an absent sensor takes no connections (the server closes its
    // port) and drops the ones it had.
    void setPresent(bool present);
    bool isPresent() const;
    // Between the end of flashing and the end of the reboot.
    bool isRebooting() const;
    // True while a reboot is due or running: the presence then changes with
    // the clock, without a call that could tell anyone.
    bool presenceChangesWithTime() const;
    // Called (under the sensor's lock, so it must not call back) whenever
    // setPresent runs; one listener per owner, removed before the owner goes.
    void addPresenceListener(const void* owner, std::function<void()> listener);
    void removePresenceListener(const void* owner);

    // Record of everything received.
    std::vector<std::string> receivedCommands() const;
    // Called with every program message as it arrives, before it runs (the
    // simulator's log); under the sensor's lock, so it must not call back.
    using MessageObserver = std::function<void(const std::string&)>;
    void setMessageObserver(MessageObserver observer);
    // One log line of a program message: the terminator dropped, control and
    // non-ASCII bytes and the backslash escaped as \xHH, and a message longer
    // than kLogLineLimit bytes cut with the note " ... (<n> bytes)".
    static constexpr size_t kLogLineLimit = 4096;
    static std::string logLine(const std::string& message);
    std::vector<FrameRecord> receivedFrames() const;
    void noteFrame(size_t size, bool end);
    void noteDeviceClear();
    int deviceClearCount() const;
    void clearRecord();

    std::string calibrationData() const;
    void setCalibrationData(const std::string& data);

    // Messages that outgrew the input limit.
    void noteOverflow();

    static std::string formatBlock(const std::string& data);

    // Trace, firmware update and network configuration
    // While held, an armed trace acquisition waits for its trigger.
    void setTraceTriggerHeld(bool held);
    // The trace of antenna 1 to 3 (antenna 1: the only one of a
    // single-channel sensor, whose AVG and RND blocks carry the averages and
    // MAX the maxima; a three-antenna trace carries each antenna's averages).
    // The level offset applies as to every reading. An empty shape restores
    // the built-in pulse.
    void setTraceShape(int antenna, SimTraceShape shape);
    // The image of the last "SYST:FWUP" block.
    std::string firmwareImage() const;
    // After a firmware block the sensor flashes for flashMs, then leaves the
    // bus for rebootMs (sensor clock); 0 for both keeps it present.
    void setFirmwareTiming(int64_t flashMs, int64_t rebootMs);
    // A rejected image leaves an error in the queue and is not installed.
    void setFirmwareRejected(bool rejected);
    // An image whose first line is "SWBUILD=<text>" installs that build: the
    // sensor reports it as "SW Build" once it is back from the reboot.
    std::string softwareBuild() const;
    // Measurement modes (measurecommands.cpp): continuous average, OTA
    // single, statistics and timeslot.
public:
    // Power at the sensor input and its relative noise (standard deviation).
    void setMeasuredPowerDbm(double dBm);
    void setMeasurementNoise(double relative);
    // Time a started measurement takes on the sensor's clock.
    void setMeasurementMs(int64_t ms);
    // Off: a started measurement never ends (no trigger, no completion).
    void setMeasurementCompletes(bool on);
    // Reply of "SYST:SERR?" while the power is in range.
    void setStaticErrorText(const std::string& text);
    bool isMeasuring() const;
    int initiateCount() const;

private:
    void installMeasureCommands();
    void updateMeasurementLocked();
    double noisyWattLocked(double watt);
    std::string fetchLocked();
    std::string fetchAllLocked();
    void initiateLocked();
    // Runs a query of the command table as if it had been sent; its replies.
    std::vector<std::string> runQueryLocked(const std::string& header, const std::vector<std::string>& params = {});

    double m_powerDbm = -20;
    double m_noise = 0.001;
    int64_t m_measureMs = 0;
    bool m_completes = true;
    bool m_measuring = false;
    int64_t m_measureEnd = 0;
    int m_measEvent = 0;
    int m_trigEvent = 0;
    int m_initiates = 0;
    std::string m_staticError = "0,\"No error\"";
    std::mt19937 m_rng{0x5eed};

private:
    struct Entry {
        HeaderPattern pattern;
        Handler handler;
    };
    struct Override {
        bool fixed = false;
        int fixedTimes = -1;
        std::string bytes;
        bool noReply = false;
        int64_t delayMs = 0;
        bool closeAfter = false;
    };

    void installCommonCommands();
    // Limits, S-parameter devices, self test, status (devicecommands.cpp).
    void installDeviceCommands();
    // Frequency-selective sensors ("SQM..." models): settings, status, ACLR,
    // spectrum and I/Q records (sqmcommands.cpp).
    void installSqmCommands();
    // A number with MIN/MAX limits: set, query, query with MIN or MAX. The
    // limits move by what `shift` answers at the time, when given.
    void addLimitedNumber(const std::string& pattern, double initial, double min, double max,
                          double (*shift)(SimulatedScpiSensor&) = nullptr);
    void pushErrorLocked(int code, const std::string& text);
    void resetLocked();
    std::string systemInfoLocked() const;

    SimSensorIdentity m_identity;
    std::shared_ptr<SimClock> m_clock;
    mutable std::recursive_mutex m_mutex;
    std::vector<Entry> m_commands;
    std::map<std::string, std::string> m_settings;         // by pattern text
    std::map<std::string, std::string> m_settingDefaults;
    std::deque<std::pair<int, std::string>> m_errors;
    std::map<std::string, Override> m_overrides;            // by upper-case header
    bool m_present = true;
    std::atomic<bool> m_hung{false};
    std::atomic<int64_t> m_answerDelayMs{0};
    std::vector<std::pair<const void*, std::function<void()>>> m_presenceListeners;
    std::vector<std::string> m_received;
    MessageObserver m_observer;
    std::vector<FrameRecord> m_frames;
    int m_clears = 0;
    int64_t m_busyUntil = 0;
    std::string m_calibrationData;

    // Trace, firmware update and network configuration
    void installTraceCommands();        // tracecommands.cpp
    void installMaintenanceCommands();  // maintenancecommands.cpp
    std::string traceDataLocked() const;
    void triggerArmedTraceLocked();
    bool rebootingLocked() const;
    bool m_traceArmed = false;
    bool m_traceTriggerHeld = false;
    SimTraceShape m_traceShapes[3];
    std::string m_firmwareImage;
    int64_t m_flashMs = 15000;
    int64_t m_rebootMs = 20000;
    int64_t m_rebootFrom = -1;
    int64_t m_rebootUntil = -1;
    bool m_firmwareRejected = false;
    std::string m_installedBuild;
    std::string softwareBuildLocked() const;
};

} // namespace scpisim

#endif
