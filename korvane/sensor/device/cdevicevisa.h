#ifndef KVN_SENSOR_CDEVICEVISA_H
#define KVN_SENSOR_CDEVICEVISA_H

#include "sensor/device/cdevicewmxz.h"
#include "sensor/device/setupsteps.h"
#include "sensor/records/csqmsettings.h"
#include "sensor/visa/visadevice.h"

#include <QByteArray>

#include <atomic>

// The sensor device that every owner creates: new-generation sensors are
// driven with SCPI over VISA, every other model through the base class. An
// operation both paths have is written once in the base and asks the
// backend of the model for its part (the SCPI one this class offers); the
// rest asks isNewGeneration() first and otherwise runs the base operation. The SCPI side of the measurement
// modes lives in cdevicevisa_<mode>.cpp.
class CDeviceVisa : public CDeviceWmxZ
{
    Q_OBJECT
    friend class ScpiBackend;

public:
    CDeviceVisa();
    ~CDeviceVisa() override;

    bool isConnected() const override;
    bool isSensorLost() const override;
    void abortIo() override;
    void clearIoAbort() override;
    // The sensor did not answer the last SCPI call that waited for it.
    // For a legacy sensor: it did not answer its opening or the last
    // driver call.
    bool hasTimedOut() const { return isNewGeneration() ? m_visa.hasTimedOut() : hasLegacyTimedOut(); }
    // Any thread: steady-clock milliseconds of the sensor's last answer, on
    // either path (0: none).
    qint64 lastAnswerMs() const { return isNewGeneration() ? m_visa.lastAnswerMs() : legacyLastAnswerMs(); }
    // Any thread: the call to the sensor in progress, as the waits judge it
    // (foundation/silentcut.h); false while nothing waits for the sensor, or
    // its I/O is cut.
    bool currentCall(silentcut::Call* call) const;
    // Any thread: a stop was asked for the run the device serves: a call
    // that times out from now on is the stop's (see VisaDevice). Until
    // clearIoAbort().
    void setStopPending()
    {
        CDeviceWmxZ::setStopPending();
        m_visa.setStopPending();
    }
    void endStop()
    {
        CDeviceWmxZ::endStop();
        m_visa.endStop();
    }
    // An opening that only reads the sensor's details: a sensor that does not
    // answer is said by who asked, in one plain line; its time-outs are
    // logged at the debug level, never in red.
    bool isQuietSilence() const override
    {
        return isNewGeneration() ? m_visa.hasQuietTimeouts() && m_visa.hasTimedOut() : CDeviceWmxZ::isQuietSilence();
    }
    QString silentSensorText() const override;
    // The last opening found no such sensor (unplugged): it said so.
    bool isSensorAbsent() const { return isNewGeneration() && m_visa.isResourceMissing(); }
    void setQuietTimeouts(bool on)
    {
        m_visa.setQuietTimeouts(on);
        setQuietOpeningTimeouts(on);
    }
    // Time-out of every later SCPI call of a new-generation sensor (scripts).
    void setScpiTimeout(int milliseconds) { m_visa.setTimeout(milliseconds); }
    // The window whose run the sensor serves, as its failed readings name
    // it ("Multi Channel measurement failed."); empty: the mode's own text.
    void setRunName(const QString& name) { m_runName = name; }

    void SetSensorHost(const QString& host);
    QString getHost() const { return m_host; }
    bool isLanConnection() const { return m_lan; }

    bool device_can_connect();
    QString buildResourceName() const;
    bool device_read_dblbin(const QString& command, QByteArray* data);
    bool hasIQAnalysisOption() const { return m_iqOption; }

    // Frequency-selective sensor (cdevicevisa_sqm.cpp). Measurements answer
    // 0 result, 1 error, 2 ACLR time-out, 3 signal check not yet complete,
    // 4 stopped by one of the caller's flags.
    static QString getFilterName(int code);
    bool readSQMStatus(CSQMStatus* status);
    bool applySQMSettings(const CSQMSettings& settings, bool withFilterType);
    bool SetupSQMAclr(const CSQMAclrSettings* settings, const CSQMSettings* sqm);
    int MeasureSQMAclr(CSQMAclrResult* result, const std::atomic<bool>* stop, const std::atomic<bool>* changed,
                       CPrecisionTimer* timer, CSQMStatus* status);
    bool SetupSQMSignalCheck(const CSQMSignalCheckSettings* settings, const CSQMSettings* sqm);
    int MeasureSQMSignalCheck(CSQMSignalCheckResult* result, const std::atomic<bool>* stop,
                              const std::atomic<bool>* changed, CPrecisionTimer* timer, CSQMStatus* status);
    int AbortSQMSignalCheck();

    // Extra commands text -> one normalised command per ";" part.
    static QStringList splitExtraCommands(const QString& text);
    // Sensor "SYST:SERR?" reply -> overload flag and status text.
    static void parseSensorStatus(const QString& reply, bool* overload, QString* statusText);
    // ACLR "FETCH?" reply -> exactly five numbers.
    static bool parseAclrValues(const QString& reply, QVector<double>* values, QString* error);
    // The five status replies, in the order readSQMStatus asks them.
    static bool parseSQMStatusReplies(const QStringList& replies, CSQMStatus* status);
    // Signal check capture: the record length reply (1 to kMaxCaptureSamples),
    // then the block of that many samples, I/Q pairs or spectrum powers as
    // little-endian floats; false, with the reason in *error, when the
    // block does not fit.
    static constexpr int kMaxCaptureSamples = 100000;
    static bool parseCaptureLength(const QString& reply, int* samples);
    static bool parseCaptureBlock(const QByteArray& block, int samples, bool iq,
                                  QVector<QPair<float, float>>* iqSamples, CTraceData* spectrum, QString* error);
    // A network setting as the sensor answers it: one enclosing pair of
    // quotes goes, quotes inside stay.
    static QString networkTextFromReply(const QString& reply);
    // Trace, firmware update, calibration data and network configuration.
    // The trace over SCPI for a new-generation sensor or OTA, with the
    // frequency-selective settings and status (both may be null); else the
    // legacy trace. Own names: they take more than the base's and must not hide them.
    bool SetupSqmTrace(const CTraceSettings& settings, const CSQMSettings* sqm);
    int MeasureSqmTrace(CTraceResult& result, const std::atomic<bool>* stop, const std::atomic<bool>* settingsChanged,
                        const CPrecisionTimer& timer, CSQMStatus* sqmStatus);
    // The sensor's trace after its end: data blocks, pulse parameters, status.
    int readScpiTrace(CTraceResult& result, qint64 startMs, const CPrecisionTimer& timer, CSQMStatus* sqmStatus);
    // The sensor's inner blocks of a "SENS:TRAC:DATA?" answer into up to three
    // arrays of 8192 values (null: that result type is refused); 0 accepted,
    // 1 after a message in the trace log. Consumes the payload from the front.
    static int parseTraceBlocks(QByteArray& payload, double* first, double* second, double* third, int* count);
    // An IEEE single-precision value as the sensor's blocks carry it.
    static float littleEndianFloat(const char* p);
    bool StartFirmwareUpdate(const QString& file, bool anyDevice) override;
    bool GetFirmwareUpdState(bool* running, int* progress, QString* text) override;
    bool readCalData(char** data, int* length) override;
    bool writeCalData(const char* data, int length) override;
    bool isLanCapable() const;
    bool getNetworkConfig(QString* name, QString* host, QString* domain, QString* ip, QString* mask,
                          QString* gateway, int* staticMode);
    bool setNetworkConfig(const QString& name, const QString& host, const QString& domain, const QString& ip,
                          const QString& mask, const QString& gateway, int staticMode);
    int getFirmwareUpdatePhase() const { return m_fwState; }
    // The update ended in a time-out: the sensor did not restart after
    // flashing, or did not come back from its reboot.
    bool firmwareUpdateTimedOut() const { return m_fwTimedOut; }
    static constexpr qint64 kMaxFirmwareFileSize = 67108864;
    // The command, then the data as a definite-length block: "#", the count
    // of the length's digits, the length, the bytes.
    static QByteArray definiteLengthBlock(const char* command, const QByteArray& data);

protected:
    // The connected SCPI session, or false (simulation or closed) without a message.
    bool scpiReady() const { return !isSimulation() && m_visa.isOpen(); }

    VisaDevice m_visa;
    bool m_lan = false;
    QString m_host;
    int m_fwState = 0;
    bool m_fwTimedOut = false;
    bool m_iqOption = false;
    QString m_runName;

    // Firmware update
    CPrecisionTimer m_fwProgressWatch;
    CPrecisionTimer m_fwWaitWatch;
    // Continuous average, OTA single, statistics and timeslot
public:
    // Continuous average with the frequency-selective settings and status
    // (both may be null); without them this is the base's operation.
    bool SetupSqmContav(const CContAvSettings& settings, const CSQMSettings* sqmSettings);
    int MeasureSqmContav(CContAvResult* result, const std::atomic<bool>* stopRequest,
                         const std::atomic<bool>* settingsChanged, CPrecisionTimer* timer,
                         CSQMStatus* sqmStatus);
    // OTA single runs over SCPI, or simulated.
    bool SetupOTASingle(const CContAvSettings& settings);
    int MeasureOTASingle(COTASingleResult* result, const std::atomic<bool>* stopRequest,
                         const std::atomic<bool>* settingsChanged, CPrecisionTimer* timer);
    bool InitOTASingle();
    int FetchOTASingleIfReady(double* power1, double* power2, double* power3, int* averageCount, double* aperture);

    // Reply parsers. "FETCH:ALL?": three powers, NaN for a part that is not a
    // number or lies outside +-1e15; false unless there are three parts.
    static bool parseOtaPowers(const QString& reply, double* p1, double* p2, double* p3);
    // ";"-separated statistics values, empty parts read as 0; at most maxCount
    // values are kept, *count tells how many the reply held.
    static QList<double> parseStatisticsValues(const QString& reply, int maxCount, int* count);
    // Timeslot "FETCH?" reply: slotCount values, or triples with auxiliary
    // values. False with the number received when the length differs.
    static bool parseTimeslotValues(const QString& reply, int slotCount, bool aux, QList<double>* averages,
                                    QList<double>* peaks, int* received);

protected:
    // The SCPI column of a set-up's steps, in order; false at the first
    // checked step that fails.
    bool runScpiSteps(const SetupSteps& steps) { return walkSteps(steps, scpiBackend()); }
    // An SCPI query's number (0 for a reply that is none, *parsed false);
    // false without an answer.
    bool queryNumber(const QString& command, double* value, bool* parsed = nullptr);
    bool openScpiSession() override;
    // Clears the event registers and starts one measurement (quiet); a
    // failing clear ends it only when clearChecked.
    bool startScpiMeasurement(bool clearChecked = false) override;
    // The failure of an ACLR measurement, said; 1.
    int aclrFailed();
    // An OTA operation on a legacy sensor: named for it, refused; false.
    bool refuseLegacyOta(const char* operation, const char* what);
    // Count and aperture of the last measurement, each kept as it is read.
    bool readCountAndAperture(int* count, double* aperture);
    // Average and peak: the peak selected first where the model has one;
    // without, a reply of more than one value is refused when onePart.
    bool fetchContavValues(double* average, double* peak, bool onePart);
    // The error queue, then the failure of a continuous-average read; 1.
    int fetchFailed();
    // True, with the message, when the sensor went away during the last I/O.
    bool reportLostConnection();
    bool readStaticError(bool* overload, QString* status);
    // The SQM status, where asked for, then the sensor's static error.
    bool readSensorStatus(CSQMStatus* sqmStatus, bool* overload, QString* statusText);
    bool isMeasEventSet(bool* complete);

private:
    // An open of the session failed: a silent sensor is named in one line
    // (by who asked, when it asked quietly), anything else is an error. False.
    bool openFailed();

    // The frequency-selective set-ups (cdevicevisa_sqm.cpp) as step lists.
    // The sensor's own settings, as applySQMSettings sends them.
    void sqmSettingsSteps(SetupSteps& steps, const CSQMSettings& s, bool withFilterType);
    // A frequency-selective mode's whole set-up: the checks, the working
    // values (keep stores the mode's own), the simulated set-up or the
    // connection; the abort of what runs (the flag is cleared once it went
    // through), the mode's function, frequency, offset and the sensor's own
    // settings; then the mode's steps, made once those went through, and
    // the end. A failure is traced as the failure text given.
    bool setupSQMMode(int mode, const char* function, bool* running, double frequency, double offset,
                      const CSQMSettings& sqm, const QString& extraCommands, const char* failure,
                      const std::function<void()>& keep, const std::function<SetupSteps()>& modeSteps);
    // The signal check's trigger; the level clamped to the sensor's limits.
    TriggerValues signalCheckTrigger(const CSQMSignalCheckSettings& s);
    // The frequency-selective measurements in simulation (devicesimulation.cpp).
    int simulateSQMMeasurement(int mode);
};

#endif
