#ifndef KVN_SENSOR_CDEVICEWMXZ_H
#define KVN_SENSOR_CDEVICEWMXZ_H

#include "sensor/device/setupsteps.h"
#include "sensor/records/ccontavsettings.h"
#include "sensor/records/csensorpropdb.h"
#include "sensor/records/cstatisticssettings.h"
#include "sensor/records/ctimeslotsettings.h"
#include "sensor/records/ctracehistory.h"
#include "sensor/records/ctraceresult.h"
#include "sensor/records/ctracesettings.h"
#include "foundation/cprecisiontimer.h"
#include "foundation/silentcut.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <memory>
#include <mutex>

class CSQMStatus;
namespace filedoor {
struct Failure;
}
class SensorBackend;
class VisaDevice;

// Level in dBm -> power in W.
double dbmToWatt(double dBm);

// A sensor's measuring range: power in dBm, frequency in Hz.
struct SensorLimits {
    double minPower = 0;
    double maxPower = 0;
    double minFreq = 0;
    double maxFreq = 0;
};

// The most points a statistics measurement returns, on either path.
inline constexpr int kMaxStatisticsPoints = 4096;
// The most slots a timeslot measurement has.
inline constexpr int kMaxTimeslots = 16;
// The first lines of a self-test report, on either path.
inline constexpr char kSelfTestHeader[] = "\nSensor Self Test Result\n-----------------------\n";

// The sensor device: every window, measurement thread and tool drives a
// sensor through one of these. This class drives the older USB sensors
// through the vkwmxz adapter and simulates a sensor when no known model is
// selected; CDeviceVisa adds the SCPI session, over which the operations
// both paths have run here too. The measurement modes live in source files
// of their own (cdevicewmxz_<mode>.cpp).
class CDeviceWmxZ : public QObject
{
    Q_OBJECT
    friend class LegacyBackend;

public:
    // Measurement mode codes.
    enum Mode {
        ModeNone = 0,
        ModeContAv = 1,
        ModeTimeslot = 2,
        ModeStatistics = 3, // 3 to 5 by statistics kind
        ModeTrace = 6,
        ModeOTASingle = 7,
        ModeSQMSignalCheck = 8,
        ModeSQMAclr = 9,
    };

    static constexpr int kDefaultSensorTimeoutMs = 5000;
    static const char* const kSimulationText; // "[No data available in simulation mode]"

    CDeviceWmxZ();
    ~CDeviceWmxZ() override;

    // Limits, ranges and S-parameter devices.
    bool getTriggerLimit(double* value, double* min, double* max);
    bool getStatRefLimit(double* value, double* min, double* max);
    bool isSParaEnabled(bool* enabled, int* index);
    bool isSParaChangeable(bool* changeable, int device);
    QStringList getSParaDevices();
    void traceErrorContext();
    bool GetAvailableSensors(const QString& typeFilter, QStringList* names, QStringList* types, QStringList* serials);
    QString getUsageMap();

    // Session operations.
    virtual bool device_connect(bool* inUse);
    virtual bool device_disconnect();
    virtual bool device_firmwarecheck();
    bool device_reset();
    bool device_initzero();
    bool device_iszerocomplete(bool* complete);
    bool device_zero();
    bool device_selftest(QString* report);
    bool device_read_info(const QString& key, QString* value);
    bool device_read_info(QString* text);

    // Command traffic and readings.
    bool device_send_command(const QString& command, const QString& parameter);
    bool device_read(const QString& command, const QString& parameter, QVariant* value, int* kind);
    bool device_meas(double* value, double* aux1, double* aux2);
    bool device_fetch(double* value, double* aux1, double* aux2);
    bool device_buf_fetch(QList<double>* values, QList<double>* aux1, QList<double>* aux2);
    bool device_buf_read(QList<double>* values, QList<double>* aux1, QList<double>* aux2);
    bool isMeasurementComplete();
    virtual bool isConnected() const;
    // The connection to the open sensor broke (it was unplugged or switched
    // off): nothing more will reach it until it is connected again.
    virtual bool isSensorLost() const { return false; }
    // Any thread (a window that stops its worker): ends the device wait in
    // progress at once, and every later one on this connection, so that a
    // worker waiting for a sensor that stopped answering leaves by its error
    // path within moments. A connect meanwhile fails. Holds until
    // clearIoAbort(), which the owner calls before a worker starts again.
    virtual void abortIo();
    virtual void clearIoAbort();
    bool isIoAborted() const { return m_ioAbort.load(); }
    // Any thread: abortIo() for a call that went unanswered for its whole
    // time-out (foundation/silentcut.h): a silence, which a stop's other
    // cuts are not. Until clearIoAbort().
    void cutAsSilent()
    {
        m_cutAsSilent.store(true);
        abortIo();
    }
    bool wasCutAsSilent() const { return m_cutAsSilent.load(); }
    // Any thread: a stop was asked for the run this device serves. A set-up
    // under way sends no further step: the stop does not wait for settings
    // that no reading will use; the closing still reaches the sensor. Until
    // clearIoAbort().
    void setStopPending() { m_stopPending.store(true); }
    // The stopped run has ended: the device serves whoever uses it next.
    void endStop() { m_stopPending.store(false); }
    // The last set-up was left before its end because of a pending stop,
    // or a call of the run after it was not sent (leftAtStop()).
    bool wasSetupCutByStop() const { return m_setupCutByStop.load(); }
    // The device's thread, before a call that a stopped run has no use for
    // (a set-up's next step, the limits it reads, the trigger-level
    // queries, the fetch of a reading nobody takes): true, and nothing is
    // sent, once a stop is pending. So a stop waits for the call in flight
    // and the closing only. The failure that follows is the stop's.
    bool leftAtStop()
    {
        if (!m_stopPending.load())
            return false;
        m_setupCutByStop.store(true);
        return true;
    }
    // The legacy sensor did not answer its opening (a connect clears it).
    bool hasOpeningTimedOut() const { return m_openingTimedOut; }
    // It did not answer its opening or the last driver call: the driver's
    // time-out is the sensor's silence, as a SCPI sensor's is.
    bool hasLegacyTimedOut() const;
    // The driver tells from its own memory whether a legacy reading is
    // ready; this asks the sensor a question that needs its answer (the
    // averaging count), within the driver's wait. True for any other sensor.
    bool legacySensorAnswers();
    // Any thread: the device waits for work of the sensor that takes it
    // longer than an answer (a zeroing): a stop gives that up at once, the
    // sensor finishes it alone.
    bool isAwaitingWork() const { return m_awaitingWork.load(); }
    // Any thread: steady-clock milliseconds of the open legacy sensor's
    // last message through the driver (0: none).
    qint64 legacyLastAnswerMs() const;
    // Any thread: the driver's wait for the legacy sensor's reply in
    // progress (silentcut.h); false when there is none.
    bool legacyCurrentCall(silentcut::Call* call) const;
    // Who only reads the sensor's details says on its own that a silent
    // sensor does not answer: the driver's trace of that opening goes to the
    // debug level, never in red.
    void setQuietOpeningTimeouts(bool on) { m_quietOpeningTimeouts = on; }
    // The sensor fell silent and who asked says so on its own (quiet
    // time-outs): the failures that follow are for a developer.
    virtual bool isQuietSilence() const { return m_quietOpeningTimeouts && hasLegacyTimedOut(); }
    // An error of I/O that a stop cut short is the stop's, not the sensor's:
    // it goes to the debug level, never in red. Always false.
    bool traceIoError(const QString& text) const;
    // The line of a connection that is being closed.
    void traceClosing() const;
    // The one line that names a sensor that does not answer, with what a
    // user can do about it.
    virtual QString silentSensorText() const;

    // The table's range, or the sensor's own where it reported one.
    void getPowerRange(double* min, double* max);
    void getFrequencyRange(double* min, double* max);
    void updateLimits();

    // Identity.
    bool SetSensorType(const QString& type);
    void SetSerialNumber(const QString& serial);
    QString getSerialNumber() const { return m_serialNumber; }
    bool isKnownSensorType() const { return m_modelRow != 0; }
    bool isUnknownSensorType() const { return m_modelRow == 0; }
    int getModelRow() const { return m_modelRow; }
    int getModeCode() const { return m_modeCode; }

    // Model properties of the selected row (row 0 for an unknown sensor).
    bool isNewGeneration() const { return propBool("NEWGEN"); }
    bool isSQMSensor() const { return propBool("SQM"); }
    QString getSensorName() const { return m_propDb.getString(QStringLiteral("NAME"), m_modelRow); }
    QString getUsbProductId() const { return m_propDb.getString(QStringLiteral("USB_ID"), m_modelRow); }
    double getRequiredFirmware() const { return propDouble("FW"); }
    bool isContAvAuxSupported() const { return propBool("CAVAUX"); }
    double getMaxAperture() const { return propDouble("APERHI"); }
    double getMinAperture() const { return propDouble("APERLO"); }
    double getDefaultAperture() const { return propDouble("APER"); }
    int getMaxAverageExponent() const { return propInt("MAXAVN"); }
    bool isOTASingleSupported() const { return propBool("OTASNG"); }
    double getMaxTriggerLevel() const { return propDouble("TRGHI"); }
    double getMinTriggerLevel() const { return propDouble("TRGLO"); }
    double getSamplePeriod() const { return propDouble("SAMPLO"); }
    bool isStatisticsSupported() const { return propBool("STAT"); }
    bool isTimeslotSupported() const { return propBool("TSL"); }
    double getMaxExcludeTime() const { return propDouble("EXCLHI"); }
    double getMinTimeslotWidth() const { return propDouble("WIDTHLO"); }
    bool isTraceSupported() const { return propBool("TRC"); }
    bool isPulseAnalysisSupported() const { return propBool("TRCPULS"); }
    bool isTraceAuxSupported() const { return propBool("TRCAUX"); }
    bool isTraceDropoutSupported() const { return propBool("TRCDRP"); }
    // Whether the model measures in the mode at all, as its row says (the
    // simulated sensor's row too, which every window may start): the one
    // answer every set-up of such a mode asks.
    bool measuresMode(Mode mode) const;
    // A set-up of a mode the model does not measure: the line that says so. False.
    bool refuseUnsupportedMode() const;
    bool hasHighResolution() const;
    // The longest trace time the model offers, never beyond the longest
    // trace time a set-up accepts.
    double getMaxTraceTime() const;
    static constexpr double kLongestTraceTime = 1.0;
    double getMinTraceTime() const { return propDouble("TIMELO"); }
    double getMinTraceOffset(int points, double traceTime) const;
    int getVideoBandwidth() const { return propInt("VIDBW"); }
    double getTableMinFreq() const { return propDouble("FRQLO"); }
    double getTableMaxFreq() const { return propDouble("FRQHI"); }
    double getTableMinPower() const { return propDouble("CAVLO"); }
    double getTableMaxPower() const { return propDouble("CAVHI"); }

    // Any thread: the range of the last refresh, whole. Two getters in a
    // row may straddle a refresh of the worker; limits() is one set.
    SensorLimits limits() const;
    double getMinFreq() const { return limits().minFreq; }
    double getMaxFreq() const { return limits().maxFreq; }
    double getMinPower() const { return limits().minPower; }
    double getMaxPower() const { return limits().maxPower; }
    double getMeasTimeout() const { return m_measTimeout; }

    static bool isNearZero(double value) { return value >= -1e-12 && value <= 1e-12; }

    // Time-outs.
    void SetDefaultMeasTimeout(double seconds);
    static void SetSensorTimeout(int milliseconds);
    // The same without the user's bounds: a test that must see a blocked
    // driver wait end by its abort makes it long.
    static void setSensorTimeoutForTesting(int milliseconds);
    static int getSensorTimeout();
    // The sensor time-out of the program's settings, which every USB sensor
    // is given to answer: the legacy driver's wait (SetSensorTimeout) and
    // the session of a USB-TMC sensor opened from now on. Ignored outside
    // 1000 to 30000 ms, as SetSensorTimeout ignores it.
    static void setUsbSensorTimeout(int milliseconds);
    // No time-out of the program's settings: each of those sensors gets
    // its default again (the legacy driver's 5000 ms, a USB-TMC session the
    // common session time-out).
    static void clearUsbSensorTimeout();

    static void getDriverVersion(QString* version, QString* revision);

    // Device-change notification through the adapter.
    int enableDeviceChangeNotification();
    int disableDeviceChangeNotification();
    static int32_t deviceChangedCallback(void* target);

    // Logs a driver failure and the driver's error queue; a failure after
    // abortIo() only as a debug line.
    void reportDriverError(int code);
    // The same, then what failed as an error line unless a stop cut the
    // call short; always false.
    bool driverFailed(int code, const QString& what);
    // A failed adapter call whose error the driver queued (its 256-byte
    // text): the call's message and the queue's, at error level.
    void reportInstrumentError(int code, const char* queueText);
    // A text the driver wrote: at most size characters, up to the first NUL.
    static QString driverText(const char* text, size_t size);

    // ---- One failure report for both backends ----
    // The session is SCPI's: the backend chosen for the model is the one a
    // subclass offered (a new-generation sensor of CDeviceVisa).
    bool onScpi() const { return m_backend == m_scpiBackend.get(); }
    // The operation's current-method text: "CDeviceVisa::<name>()" over
    // SCPI, "CDeviceWmxZ::<name>()" otherwise.
    void enterOperation(const char* name);
    // A text as the backend words it: translated over SCPI, as written on
    // the adapter.
    QString backendText(const char* text) const;
    // A failed operation, said once: on the adapter the driver's report of
    // the last result, then legacyText (when given, else a blank and the
    // text); over SCPI the text translated; either as an I/O error. False.
    bool operationFailed(const char* text, const char* legacyText = nullptr);
    // "SENS:CORR:SPD:LIST?" reply -> "0002:name" entries.
    static QStringList parseSParaDeviceList(const QString& reply);
    // Status LED colour codes: 0 grey, 1 white, 2 blue, 3 green, 4 red, 5
    // yellow. Nothing to do but over SCPI.
    bool setStatusLed(int code, bool flag);
    // The "SW Build" text as a number: "1.21.5" -> 1.2105, "3.20.21070102" -> 21.07.
    // False with the reason in *error when the text cannot be read.
    static bool parseFirmwareVersion(const QString& text, double* version, QString* error);

protected:
    // The backend of the selected model: the SCPI one a subclass offers for
    // a new-generation model, else the adapter's. The walks run on it.
    SensorBackend& backend() const { return *m_backend; }
    // CDeviceVisa offers its SCPI backend once, when it is made.
    void offerScpiBackend(std::unique_ptr<SensorBackend> scpi);
    // The SCPI backend offered, whatever the model (the SQM and OTA set-ups).
    SensorBackend& scpiBackend() const { return *m_scpiBackend; }
    // Opens the SCPI session of a connect and readies the sensor (CDeviceVisa).
    virtual bool openScpiSession() { return false; }
    // Starts one measurement over SCPI (CDeviceVisa).
    virtual bool startScpiMeasurement(bool /*clearChecked*/) { return false; }
    static QString withoutOuterQuotes(QString text);
    // A setting's value and limits: over SCPI by the queries given (value,
    // minimum, maximum; an empty one is not asked), on the adapter by the
    // setting's own getter and the driver's limits of its header.
    bool readValueLimits(const char* operation, const QStringList& queries, const LegacyCall& current,
                         const char* header, double* value, double* min, double* max);

public:
    bool check_z81DelayBug();

    // Error context of the last operation.
    QString currentMethod() const { return m_currentMethod; }
    QString currentFunction() const { return m_currentFunction; }
    bool delayBelow121() const { return m_z81Below121; }
    bool delayAtMost132() const { return m_z81AtMost132; }

    // Pauses of the simulation and of waits for the sensor run this many
    // times faster (tests); 1 restores real time.
    static void setTimeScaleForTesting(double divisor);
    // Restores the process-wide values (sensor and VISA session time-outs, time scale).
    static void resetForTesting();
    // The simulated traces' noise from its first sample again: a test sees
    // the same noise whatever ran before it in the process.
    static void restartSimulatedNoise();

    // Trace, firmware update and calibration data
    bool SetupTrace(const CTraceSettings& settings);
    // Codes: 0 result, 1 error, 3 no end of acquisition, 4 stopped, 5/6
    // questionable data length (reported / suppressed).
    int MeasureTrace(CTraceResult& result, const std::atomic<bool>* stop, const std::atomic<bool>* settingsChanged,
                     const CPrecisionTimer& timer);
    int AbortTrace();
    virtual bool StartFirmwareUpdate(const QString& file, bool anyDevice);
    // Why the firmware file at path cannot be sent, looked at without
    // reading it (a FIFO would block), in the order and the words of the
    // update's own checks, the file named beside them: missing, larger than
    // maxBytes, not readable (no regular file, not permitted), empty. Empty
    // when it can.
    static QString firmwareFileRefusal(const QString& path, qint64 maxBytes);
    // "Cannot open firmware file." with the file and why.
    static QString firmwareOpenRefusal(const filedoor::Failure& failure);
    virtual bool GetFirmwareUpdState(bool* running, int* progress, QString* text);
    bool AbortFirmwareUpdate();
    bool CleanupFirmwareUpdate();
    // *data is a copy allocated with malloc that the caller releases with free.
    virtual bool readCalData(char** data, int* length);
    virtual bool writeCalData(const char* data, int length);
    static constexpr int kMaxCalDataLength = 16777216;
    bool isMeasurementArmed() const { return m_measurementArmed; }
    int getTracePointCount() const { return m_tracePointCount; }
    double getAcceptedTraceOffset() const { return m_traceOffsetAccepted; }
    int getTraceSensorAverage() const { return m_traceSensorAverage; }
    bool isTracePulseAnalysisActive() const { return m_tracePulseActive; }
    const CTraceHistory& traceHistory() const { return m_traceHistory; }

signals:
    void DeviceChanged(const QString& text);

protected:
    // Every pause of the device operations goes through here.
    static void pause(unsigned int microseconds);
    bool isSimulation() const { return m_modelRow == 0; }
    // Before a new identity: refused (an error) while a sensor is connected,
    // else nothing of the last sensor's session is kept.
    bool forgetSensor();
    void setMethod(const char* name) { m_currentMethod = QLatin1String(name); }
    void setFunction(const QString& text) { m_currentFunction = text; }
    // Number of the last information line whose key contains the given text.
    static bool infoNumber(const QString& infoText, const QString& key, double* value);
    static bool parseInfoItem(const QString& infoText, const QString& key, QString* value);

    // Session operations (cdevicewmxz_session.cpp). The steps on the
    // operation's backend, the legacy ones (unless 0) under a longer adapter
    // time-out, which is set back to the sensor time-out after them,
    // whatever they answered; true when all went through.
    bool runSessionSteps(int legacyTimeoutMs, SetupSteps steps);
    // The status LED (white, blue, ...) as a step.
    SetupStep statusLedStep(int code);
    // A failed session step: its message (error level, or through
    // traceIoError when ioError), then the driver's report; false.
    bool sessionStepFailed(int code, const QString& message, bool ioError);
    // The simulated sensor's session answers, the same on both paths
    // (devicesimulation.cpp): a step that takes the pause given (reset,
    // zeroing, self test), the whole zeroing in steps that a stop ends, and
    // the identity.
    bool simulatePause(unsigned int microseconds);
    bool simulateZero();
    QString simulatedInfo(const QString& key) const;

    // Working values of the last setups; the simulated measurements read them.
    double m_workingOffset = 0;
    // Signal check: I/Q samples instead of a spectrum, record length.
    bool m_workingIQ = false;
    int m_workingRecordLength = 0;
    CPrecisionTimer m_contAvWatch;   // started by each simulated continuous-average start
    bool m_contAvWatchStarted = false;
    int m_modeCode = ModeNone;
    CTraceHistory m_traceHistory;
    int m_tracePointCount = 0;
    bool m_measurementArmed = false;
    bool m_autoTrigger = false;
    bool m_contAvInitiated = false;
    int m_modelRow = 0;
    QString m_serialNumber = QStringLiteral("000000");
    // The range as updateLimits() worked it out, published whole: a reader
    // never sees the table's range that the sensor's own replaces a moment later.
    void publishLimits(const SensorLimits& limits);
    QString m_sensorInfo;
    double m_measTimeout = 2.0;
    QString m_currentMethod = QStringLiteral("CDeviceWmxZ()");
    QString m_infoText;
    QString m_currentFunction;
    CSensorPropDb m_propDb;
    bool m_z81Below121 = false;
    bool m_z81AtMost132 = false;
    int32_t m_session = 0;
    bool m_reportDataLengthErrors = true;
    // The driver session as abortIo() sees it; the mutex keeps it from
    // being closed while another thread aborts its waits.
    void publishSession(int32_t session);
    std::atomic<bool> m_ioAbort{false};
    std::atomic<bool> m_stopPending{false};
    std::atomic<bool> m_setupCutByStop{false};
    std::atomic<bool> m_cutAsSilent{false};
    std::atomic<bool> m_awaitingWork{false};
    bool m_openingTimedOut = false;
    // The simulated sensor was connected and not yet let go: only a
    // connection that was made is closed with a line.
    bool m_simulationConnected = false;
    bool m_quietOpeningTimeouts = false;
    mutable std::mutex m_abortMutex;
    int32_t m_liveSession = 0;

    // Trace, firmware update and calibration data
    // Milliseconds of a stopwatch on the device's time scale.
    static qint64 scaledElapsedMs(const CPrecisionTimer& watch);
    bool simulatedFirmwareStart();
    // Calibration data into a copy of the caller's own, on either path.
    static bool ownedCalData(const void* block, int size, char** data, int* length);
    bool simulatedFirmwareState(bool* running, int* progress, QString* text);
    // An update's state into those of the caller's places that are given; true.
    static bool firmwareState(bool* running, int* progress, QString* text, bool run, int percent,
                              const QString& phase);
    int finishLegacyTrace(CTraceResult& result, int code, int delivered, qint64 startMs, const CPrecisionTimer& timer);
    // The driver's trace of n points, its pulse parameters and the end.
    int readLegacyTrace(CTraceResult& result, int n, qint64 startMs, const CPrecisionTimer& timer);
    bool checkTraceSettings(const CTraceSettings& settings, bool scpi, double* acceptedOffset);
    void storeTraceState(const CTraceSettings& settings, double acceptedOffset, bool legacy);
    void finishTraceResult(CTraceResult& result, qint64 startMs, const CPrecisionTimer& timer) const;
    int simulateTrace(CTraceResult& result, qint64 startMs, const CPrecisionTimer& timer);
    bool m_tracePulseRequested = false;
    double m_traceTime = 0;
    double m_traceOffsetAccepted = 0;
    int m_traceAverageCount = 0;
    double m_traceDurationRef = 0;
    double m_traceLowRef = 0;
    double m_traceHighRef = 0;
    bool m_tracePulseActive = false;
    int m_traceSensorAverage = 0;
    int m_simFirmwareRunning = 0;
    CPrecisionTimer m_simFirmwareWatch;
    int32_t m_fwUpdateHandle = 0;
    bool m_fwDriverOpenedHere = false;
    bool m_fwAnyDevice = false;
    // Continuous average, OTA single, statistics and timeslot
public:
    bool SetupContav(const CContAvSettings& settings);
    // more: what the caller reads after each reading.
    int MeasureContav(CContAvResult* result, const std::atomic<bool>* stopRequest,
                      const std::atomic<bool>* settingsChanged, CPrecisionTimer* timer,
                      const std::function<bool()>& more = {});
    bool InitContav();
    int FetchContavIfReady(double* average, double* peak, int* averageCount, double* aperture);
    bool SetupStatistics(CStatisticsSettings settings);
    // A stop flag that becomes true ends the wait for the result within one
    // poll: the measurement is aborted and false returned without a message.
    bool MeasureStatistics(CStatisticsResult* result, CPrecisionTimer* timer, const std::atomic<bool>* stop = nullptr);
    bool SetupTimeslot(CTimeslotSettings settings);
    // Codes: 0 result, 1 error, 3 no trigger within the measurement time-out,
    // 4 the stop flag (when given) became true while it waited for the trigger.
    int MeasureTimeslot(CTimeslotResult* result, CPrecisionTimer* timer, const std::atomic<bool>* stop = nullptr);

    CContAvSettings lastContAvSettings() const { return m_lastContAvSettings; }
    bool isContAvInitiated() const { return m_contAvInitiated; }
    // Averaging of a statistics sample count (80 MHz sampling): averaging
    // count (1 = off) and statistics time; false when more than 32 would be needed.
    static bool statisticsAveraging(qint64 sampleCount, int* averaging, double* time);

protected:
    // Range checks shared by both paths; the first failure is traced.
    bool checkContavSettings(const CContAvSettings& s, bool translate);
    bool checkStatisticsSettings(const CStatisticsSettings& s, bool translate);
    bool checkTimeslotSettings(const CTimeslotSettings& s, bool translate, bool unsignedCount);
    // The frequency within the sensor's range and the offset within
    // +-200 dB, as the timeslot and statistics checks word it.
    bool checkFrequencyOffset(double frequency, double offset, bool translate);
    // One check of a mode's settings: whether it fails, its message and the
    // value the message names (none: null).
    struct SettingsCheck {
        bool failed;
        const char* text;
        QString value = {};
    };
    // The checks in order: the first that fails has its message at error
    // level, translated on the SCPI path, and answers false.
    static bool passesChecks(std::initializer_list<SettingsCheck> checks, bool translate);
    // A measuring operation begins: the adapter path names no call yet.
    // rowZeroOnBase: the simulated sensor's measurement is the base
    // class's whatever row 0's generation, and named so.
    void enterMeasurement(const char* name, bool rowZeroOnBase = false);
    // A mode operation found no open session: said over SCPI only; false.
    bool notConnected() const;
    void storeContavWorkingValues(const CContAvSettings& s);
    // The set-up steps of continuous average (OTA single on the SCPI path);
    // sqmStep, when given, sends the frequency-selective settings.
    SetupSteps contavSetupSteps(const CContAvSettings& s, int mode, const std::function<bool()>& sqmStep) const;
    // The whole set-up of continuous average or OTA single (over SCPI only,
    // or simulated), its texts as the backend given words them.
    bool setupContinuous(const CContAvSettings& s, int mode, const std::function<bool()>& sqmStep,
                         const SensorBackend& wording);
    // The timeslot set-up's steps; the sensor's trigger limits are read
    // between the corrections and the rest.
    SetupSteps timeslotCorrectionSteps(const CTimeslotSettings& s) const;
    SetupSteps timeslotSetupSteps(const CTimeslotSettings& s, double levelWatt) const;
    // Milliseconds of the caller's timer (0 without one); a timeslot
    // result's time stamp and the time since startMs.
    static int elapsedMsOf(const CPrecisionTimer* timer);
    static void stampTimeslot(CTimeslotResult* result, const CPrecisionTimer* timer, int startMs);
    // The statistics set-up's steps; they fail when the sample count needs
    // more averaging than the sensor has.
    bool statisticsSetupSteps(const CStatisticsSettings& s, SetupSteps* steps) const;
    // Mode code of a statistics function: 5 PDF, 4 CDF, 3 CCDF.
    static int statisticsMode(int function);
    // The whole trace set-up, its steps and texts on the backend given (the
    // SCPI one for OTA too, or simulated), its OTA traces as three there.
    // The adapter's trigger level is clamped to the sensor's limits
    // between the corrections and the rest.
    bool setupTrace(const CTraceSettings& s, const std::function<bool()>& sqmStep, SensorBackend& backend);
    bool m_traceOption = false;
    SetupSteps traceCorrectionSteps(const CTraceSettings& s, const std::function<bool()>& sqmStep);
    SetupSteps traceSetupSteps(const CTraceSettings& s, double levelWatt, double accepted, bool sqm);
    void appendTracePulseSteps(SetupSteps& steps, const CTraceSettings& s, double accepted);
    // A set-up's steps in order, each in the backend's column: false at the
    // first checked step that fails. The adapter's result that ends them is
    // kept as the last result.
    // A measurement's set-up sends no further step once a stop is pending
    // (leftAtStop()); a session's steps (reset, zeroing, self test) run whole.
    bool walkSteps(const SetupSteps& steps, SensorBackend& backend, bool measurement = false);
    // The steps on the operation's backend: true when all went through.
    bool runSteps(const SetupSteps& steps) { return walkSteps(steps, backend(), true); }
    // The end of a mode's set-up: the limits read, then the failure as the
    // path words it (legacy: the adapter's), or the mode the sensor is in.
    bool finishSetup(bool configured, bool legacy, const char* failure, int mode);
    // A user's command to the sensor through the adapter.
    LegacyCall customCommand(const QString& command, const QString& parameter);
    // One adapter call under its current-function text, its result kept as
    // the last result; true when it went through.
    bool legacyCall(const LegacyCall& call);
    int m_lastResult = 0;
    // Polls with the pause before each poll until the poll reports the end,
    // fails, the stop flag (when given) is set or the limit passes.
    enum WaitEnd { WaitComplete, WaitStopped, WaitTimedOut, WaitFailed };
    WaitEnd waitPolling(int limitMs, unsigned int pauseUs, const std::atomic<bool>* stop,
                        const std::function<bool(bool* complete)>& poll);
    // The wait for an armed trace: polls with the pause before each poll
    // until the poll reports the end, fails, a stop or settings change is
    // asked or the measurement time-out passes; after a second without a
    // result an auto-trigger fires one trigger per poll.
    // The signal check's wait counts real time, not the time that tests
    // speed up (its window ends at a time-out), and a trigger the sensor
    // refuses does not end it.
    WaitEnd waitForTrace(SensorBackend& backend, bool signalCheck, const std::atomic<bool>* stop,
                         const std::atomic<bool>* settingsChanged);
    // One completeness poll of channel 1; the adapter result.
    int pollLegacyComplete(bool* complete);
    // A continuous measurement (continuous average, OTA single) on the
    // backend: start unless started, wait (a stop or settings change
    // aborts), a reading, what more the caller reads, the next start.
    template <class Result>
    int walkContinuous(SensorBackend& backend, Result* result, const std::atomic<bool>* stopRequest,
                       const std::atomic<bool>* settingsChanged, const CPrecisionTimer* timer,
                       const std::function<bool()>& more = {});
    // Its start unless started and the wait: 0 once the reading is due, else
    // the measurement's code (lateText: a wait that ran out). The ACLR
    // measurement names its start, and a start, poll or abort of it that
    // fails is its own failure, not a time-out.
    int awaitContinuous(SensorBackend& backend, const std::atomic<bool>* stop,
                        const std::atomic<bool>* settingsChanged, const char* lateText, bool aclr = false);
    // The poll of a started one: 5 while it runs, 0 once its reading is
    // due; a poll that failed is the measurement's failure.
    int continuousReadingDue(SensorBackend& backend);
    // The trace measurement on the backend: armed unless it is, with its
    // start time, the wait (a stop or settings change aborts), then the
    // backend's reading of the trace into *trace. Without a trace it is the
    // signal check's acquisition, which its caller reads (0 once it ended).
    int walkTrace(SensorBackend& backend, CTraceResult* trace, QDateTime* startTime, const std::atomic<bool>* stop,
                  const std::atomic<bool>* settingsChanged, qint64 startMs = 0,
                  const CPrecisionTimer* timer = nullptr, CSQMStatus* sqmStatus = nullptr);
    // A fetched trace into the history and the result: average (with its
    // maximum) into the running mean (and max hold), or three averaged
    // traces; the display floor `below` dB under the sensor's range.
    void keepTrace(CTraceResult& result, int count, const double* average, const double* maximum,
                   const double* third, double below);
    // The statistics measurement on the backend.
    bool walkStatistics(SensorBackend& backend, CStatisticsResult* result, const CPrecisionTimer* timer,
                        const std::atomic<bool>* stop);
    // The timeslot measurement on the backend.
    int walkTimeslot(SensorBackend& backend, CTimeslotResult* result, const CPrecisionTimer* timer,
                     const std::atomic<bool>* stop, int startMs);
    // A timeslot result of count zero slots.
    static void clearTimeslots(CTimeslotResult* result, int count);
    // The simulated sensor takes a set-up after the given pause; named: as
    // the current function "simulation()".
    bool simulateSetup(int mode, unsigned int microseconds, bool named = true);
    // The simulated start of a continuous-average measurement.
    bool simulateContavStart();
    // The three simulated antenna powers (NaN where the antenna is off) and
    // the count they average.
    void simulateOtaPowers(bool fetch, double out[3], int* count);
    int simulateOtaSingle(COTASingleResult* result, CPrecisionTimer* timer);
    template <class Result>
    int finishSimulatedContav(Result* result, CPrecisionTimer* timer);
    // Whole seconds of the measurement time-out, in ms.
    int measurementWaitMs() const { return int(m_measTimeout) * 1000; }
    // Milliseconds of a wait on the timer seam; tests speed them up.
    static double waitElapsedMs(const CPrecisionTimer& watch);
    int simulateContav(CContAvResult* result, CPrecisionTimer* timer);
    int simulateFetchContav(double* average, double* peak, int* averageCount, double* aperture);
    // A READ or FETCH of the simulated sensor: average, minimum and maximum
    // of one continuous-average reading.
    bool simulateReading(double* value, double* minimum, double* maximum);
    bool simulateStatistics(CStatisticsResult* result, CPrecisionTimer* timer);
    int simulateTimeslot(CTimeslotResult* result, CPrecisionTimer* timer);
    // The trigger level of a set-up in W, within the sensor's limits when it
    // reports them.
    double triggerLevelWatt(double dBm);

    quint32 m_workingAverageCount = 0;
    double m_workingAperture = 0;
    bool m_workingSPara = false;
    quint16 m_workingOtaFlags = 0;
    CContAvSettings m_lastContAvSettings;
    qint32 m_statSampleCount = 0;
    double m_statRefLevel = 0;
    double m_statRange = 0;
    qint32 m_statPoints = 0;
    qint32 m_timeslotWorkingValue = 0;

private:
    mutable std::mutex m_limitsMutex;
    SensorLimits m_limits;

    // The backend follows the model: chosen whenever the model is.
    void chooseBackend();
    std::unique_ptr<SensorBackend> m_legacyBackend;
    std::unique_ptr<SensorBackend> m_scpiBackend;
    SensorBackend* m_backend = nullptr;

    // A property of the selected row; zero (false) where the row has none.
    template <class T>
    T prop(const char* key, bool (CSensorPropDb::*get)(const QString&, int, T*) const) const
    {
        T v{};
        return (m_propDb.*get)(QLatin1String(key), m_modelRow, &v) ? v : T{};
    }
    bool propBool(const char* key) const { return prop(key, &CSensorPropDb::getBool); }
    double propDouble(const char* key) const { return prop(key, &CSensorPropDb::getDouble); }
    int propInt(const char* key) const { return prop(key, &CSensorPropDb::getInt); }
    // The readings of the continuous-average result under the operation's
    // name: the latest (fetch) or a new one (read), with the auxiliary
    // values when both are asked for.
    bool singleReading(const char* name, bool read, double* value, double* aux1, double* aux2);
    bool bufferedReading(const char* name, bool read, QList<double>* values, QList<double>* aux1,
                         QList<double>* aux2);
    // An adapter call whose failure the driver's report says; true when it went through.
    bool callOrReport(const LegacyCall& call);

    static std::atomic<int> s_sensorTimeoutMs;
    static std::atomic<double> s_timeDivisor;
    static std::atomic<QObject*> s_notificationTarget;
};

#endif
