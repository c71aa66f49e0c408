#ifndef KVN_SENSOR_SENSORBACKEND_H
#define KVN_SENSOR_SENSORBACKEND_H

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

struct LegacyCall;
struct SetupStep;
using SetupSteps = std::vector<SetupStep>;

class CPrecisionTimer;
class CSQMStatus;
class CTraceResult;
struct CStatisticsResult;

// How long a measurement is waited for, and the pause before each poll.
struct PollTiming {
    int limitMs = 0;
    unsigned int pauseUs = 0;
};

// What a mode's walk asks of the sensor, each answered in the backend's own
// terms: SCPI commands over the VISA session (ScpiBackend), or calls into
// the vkwmxz adapter (LegacyBackend). The device holds one of each it can
// drive and uses the one its model takes (CDeviceWmxZ::backend()); the
// walks (cdevicewmxz_<mode>.cpp) call it in the order their operation
// fixes and never ask which one it is. A call answers false when the
// backend's call failed; the mode's failure report says it as the backend
// words it.
class SensorBackend
{
public:
    virtual ~SensorBackend() = default;

    // A text of the operation's messages as the backend words it:
    // translated over SCPI, as written on the adapter.
    virtual QString wording(const char* text) const = 0;
    // The class an operation's current-method text names.
    virtual const char* operationClass() const = 0;
    // A failed operation, said once (CDeviceWmxZ::operationFailed); false.
    virtual bool operationFailed(const char* text, const char* legacyText) = 0;

    // ---- a set-up's conventions ----
    // The SCPI way of a set-up: its checks and failures translated, no
    // "(Parameter Check)" function, the trigger level as given; the
    // adapter's set-ups word them as written and read the limits whatever
    // their steps answered.
    virtual bool translatesSetup() const = 0;
    // The frequency-selective settings and status travel over this backend;
    // the adapter has none, so an SQM set-up there is the plain one.
    virtual bool carriesSqm() const = 0;

    // The adapter names each call as the current function (a measurement
    // starts with none, "---") and spells "FetchContAvIfReady" as it always
    // did; over SCPI the operation's name stands.
    virtual bool namesCalls() const = 0;
    // An operation on a sensor not connected: said where the backend says it.
    virtual void notConnected() = 0;

    // ---- session operations (cdevicewmxz_session.cpp; connected, not simulated) ----
    // The session let go (after its closing was traced); false when the
    // sensor could not be told or the close failed.
    virtual bool closeSession() = 0;
    // How the opening names the session: "VISA" or "legacy".
    virtual const char* sessionKind() const = 0;
    // A session's steps; on the adapter under a longer time-out unless 0.
    virtual bool runSessionSteps(int legacyTimeoutMs, SetupSteps steps) = 0;
    // The status LED's colour (connected or not); the adapter has none.
    virtual bool setStatusLed(int code, bool flag) = 0;
    // A reset whose steps failed, said as the backend says it; false.
    virtual bool resetFailed() = 0;
    // A zeroing whose start failed; false.
    virtual bool zeroStartFailed() = 0;
    virtual bool readZeroComplete(bool* complete) = 0;
    // A zeroing started and waited for.
    virtual bool zero() = 0;
    // The self test's report (after its header) into *report when given.
    virtual bool selfTest(QString* report) = 0;

    // The sensor's firmware is at least the required version (none is
    // required at zero); the reason said when not.
    virtual bool checkFirmware(double required) = 0;
    // The kind every reply to a user's query has (2: text), or -1 when
    // each reply states its own.
    virtual int replyKind() const = 0;
    // A user's query: its reply into *value (and its kind, when stated).
    virtual bool readCustom(const QString& command, const QString& parameter, QVariant* value, int* kind) = 0;
    // A user's command with its parameter, its errors checked where the
    // sensor queues them.
    virtual bool sendCommand(const QString& command, const QString& parameter) = 0;
    // Whether the measurement is over; a closed SCPI session ends the wait
    // of who asks.
    virtual bool measurementComplete() = 0;
    // The single and buffered readings (and their simulation) are the
    // adapter's; over SCPI each says it has none.
    virtual bool takesReadings() const = 0;
    // A firmware update that ends on the sensor, needing no abort or clean-up.
    virtual bool updateEndsOnSensor() const = 0;

    // ---- the sensor's limits (CDeviceWmxZ::updateLimits) ----
    // The sensor's info text into *info when connected; false: the limits
    // stay as they were.
    virtual bool readSensorInfo(QString* info) = 0;
    // A power of the info text at or below this many watts reads as 1e-12 W.
    virtual double powerFloorWatt() const = 0;
    // The frequency range the connected sensor states (min, max kept else).
    virtual void readFrequencyRange(const QString& info, double* min, double* max) = 0;
    // A setting's value and range: queries (value, min, max; an empty one
    // is not asked) over SCPI, current then the limits on the adapter.
    virtual bool readValueLimits(const QStringList& queries, const LegacyCall& current, const char* header,
                                 double* value, double* min, double* max) = 0;
    // A set-up's trigger level, given in dBm, in W within the limits the
    // sensor states (as given when it states none). A level that is no
    // number never reaches the sensor: a limit stands for it, or without
    // limits kNoLevelDbm.
    virtual double triggerLevelWatt(double dBm) = 0;
    static constexpr double kNoLevelDbm = -20;

    // ---- S-parameters (the sensor connected) ----
    virtual QStringList readSParaDevices() = 0;
    virtual bool readSParaState(bool* enabled, int* index) = 0;
    // Whether the set and the state can change, each changed and set back.
    virtual bool probeSParaChangeable(bool* changeable, int device) = 0;

    // ---- set-up steps (a mode's step list, walked by CDeviceWmxZ::walkSteps) ----
    // One step in the backend's column; false when the backend passes over
    // it (no such step, or an adapter result that is not looked at), else
    // whether it went through in *ok. *result: the adapter's result that
    // stands (0 over SCPI).
    virtual bool runStep(const SetupStep& step, bool* ok, int* result) = 0;
    // One of the user's extra commands as written; false ends them.
    virtual bool runExtraCommand(const QString& command, int* result) = 0;
    // The sensor's error queue is empty (the adapter has none).
    virtual bool errorQueueEmpty() = 0;

    // ---- one measurement ----
    virtual bool startMeasurement() = 0;
    virtual bool pollMeasurement(bool* complete) = 0;
    // False: the abort failed, and the measurement with it.
    virtual bool abortMeasurement() = 0;
    // The sensor did not answer the last call: it is asked nothing more
    // (no abort, no error queue), each would wait out a time-out.
    virtual bool isSilent() const = 0;
    // The sensor's overload flag and status text, where it states them.
    virtual bool readSensorStatus(bool* overload, QString* status) = 0;

    // ---- timeslot (scpibackend_timeslot.cpp, legacybackend_timeslot.cpp) ----
    virtual PollTiming timeslotTiming() const = 0;
    virtual bool readTimeslotCount(int* count) = 0;
    // Up to count slot averages and peaks (the auxiliary values when aux)
    // into lists the walk made count long; *delivered tells how many came.
    virtual bool fetchTimeslots(int count, bool aux, QList<double>* averages, QList<double>* peaks,
                                int* delivered) = 0;
    // The report of a failed timeslot measurement; its result code.
    virtual int timeslotFailed(int count, int delivered) = 0;

    // ---- statistics (<backend>_statistics.cpp) ----
    virtual PollTiming statisticsTiming() const = 0;
    // The number of points, then the window's range and reference level.
    virtual bool readStatisticsPoints(int* points) = 0;
    virtual bool readStatisticsWindow(double* range, double* referenceLevel) = 0;
    virtual bool startStatistics() = 0;
    virtual bool pollStatistics(bool* complete) = 0;
    virtual void abortStatistics() = 0;
    // After a wait that ran out or whose poll failed: true when the
    // measurement ends there (said as the backend says it).
    virtual bool statisticsTimedOut() = 0;
    // Up to points values appended to *values, and the mean power where the
    // backend reads one; *delivered tells how many came.
    virtual bool fetchStatistics(int points, QList<double>* values, double* meanPower, int* delivered) = 0;
    // After the fetch (or a failed read): whether the walk goes on to check
    // what came, or ends with a failure, or with the result as it stands.
    enum StatisticsEnd { StatisticsGoOn, StatisticsFailed, StatisticsResult };
    virtual StatisticsEnd endStatistics(bool fetched, CStatisticsResult* result, const CPrecisionTimer* timer) = 0;
    // "Requested %d points but received %d." as the backend words it.
    virtual QString statisticsShortText() const = 0;

    // ---- continuous average and OTA single (<backend>_contav.cpp) ----
    virtual PollTiming continuousTiming() const = 0;
    // named: a start that went through leaves no command named.
    virtual bool startContinuous(bool named) = 0;
    virtual bool pollContinuous(bool* complete) = 0;
    // False: the abort failed; the wait ends as one that ran out.
    virtual bool abortContinuous() = 0;
    // The sensor went away (said so): a wait that ended is no time-out.
    virtual bool continuousConnectionLost() = 0;
    // A failure's text as the backend words it: translated over SCPI, after
    // a blank on the adapter.
    virtual QString failureWording(const char* text) const = 0;
    // One reading into *average and *peak when it came whole; on the adapter
    // the driver's overload error stands for one when overload is asked.
    // Without overload it is a poll's, which takes one value only.
    virtual bool fetchContinuous(double* average, double* peak, bool* overload) = 0;
    // The three antennas' powers (OTA single); *badReply for a reply
    // without three. A poll's words its refusal as a poll's.
    virtual bool fetchOtaPowers(double* p1, double* p2, double* p3, bool poll, bool* badReply) = 0;
    virtual bool readContinuousCount(int* count, double* aperture) = 0;
    // The next start, right after a reading.
    virtual bool restartContinuous() = 0;
    // The failure of a measurement (poll: of a fetch when ready); 1.
    virtual int continuousFailed(bool poll) = 0;
    // The failure of an ACLR measurement (frequency-selective sensors); 1.
    virtual int aclrFailed() = 0;

    // InitContav's start; false when it failed (said).
    virtual bool initContinuous() = 0;

    // ---- trace and the signal check's acquisition (<backend>_trace.cpp) ----
    // AbortTrace's abort; a sensor that did not answer is not asked.
    virtual bool abortArmedTrace() = 0;
    // The pause before each poll (pollMeasurement) of the wait.
    virtual unsigned int tracePauseUs() const = 0;
    // named: a start that went through leaves no command named.
    virtual bool startTrace(bool named) = 0;
    // The auto-trigger; a refusal ends the wait only when it says so.
    virtual bool triggerTrace(bool refusalEndsWait) = 0;
    virtual bool abortTrace() = 0;
    // The end of a trace whose start, wait or abort failed (result null:
    // the signal check's); its code.
    virtual int traceFailed(CTraceResult* result, qint64 startMs, const CPrecisionTimer* timer) = 0;
    // The trace after its end into the result; its code.
    virtual int readTrace(CTraceResult& result, qint64 startMs, const CPrecisionTimer& timer,
                          CSQMStatus* sqmStatus) = 0;
};

#endif
