/*
 * Carries out the steps of a sensor measurement by sending command text over a session and parsing
 * the replies. In the modes implemented here a start writes INIT:IMM, a poll reads a status
 * register or event, and a FETCH query brings text that CDeviceVisa's parsers turn into numbers.
 * The object keeps no measurement state of its own, only two references, so whatever lasts between
 * calls lives in the device and its session. Callers must therefore keep the order start, poll
 * until complete, fetch.
 */
#ifndef KVN_SENSOR_SCPIBACKEND_H
#define KVN_SENSOR_SCPIBACKEND_H

#include "sensor/device/sensorbackend.h"

class CDeviceVisa;
class VisaDevice;

// The new-generation sensors: each primitive is SCPI over the device's VISA
// session. The command texts of each mode live in scpibackend_<mode>.cpp.
class ScpiBackend final : public SensorBackend
{
public:
    ScpiBackend(CDeviceVisa& device, VisaDevice& visa) : m_device(device), m_visa(visa) {}

    QString wording(const char* text) const override;
    const char* operationClass() const override;
    bool operationFailed(const char* text, const char* legacyText) override;

    bool translatesSetup() const override;
    bool carriesSqm() const override;
    bool namesCalls() const override;
    void notConnected() override;
    bool closeSession() override;
    const char* sessionKind() const override;
    bool runSessionSteps(int legacyTimeoutMs, SetupSteps steps) override;
    bool setStatusLed(int code, bool flag) override;
    bool resetFailed() override;
    bool zeroStartFailed() override;
    bool readZeroComplete(bool* complete) override;
    bool zero() override;
    bool selfTest(QString* report) override;
    bool checkFirmware(double required) override;
    int replyKind() const override;
    bool readCustom(const QString& command, const QString& parameter, QVariant* value, int* kind) override;
    bool sendCommand(const QString& command, const QString& parameter) override;
    bool measurementComplete() override;
    bool takesReadings() const override;
    bool updateEndsOnSensor() const override;

    bool readSensorInfo(QString* info) override;
    double powerFloorWatt() const override;
    void readFrequencyRange(const QString& info, double* min, double* max) override;
    double triggerLevelWatt(double dBm) override;
    bool readValueLimits(const QStringList& queries, const LegacyCall& current, const char* header, double* value,
                         double* min, double* max) override;

    QStringList readSParaDevices() override;
    bool readSParaState(bool* enabled, int* index) override;
    bool probeSParaChangeable(bool* changeable, int device) override;

    bool runStep(const SetupStep& step, bool* ok, int* result) override;
    bool runExtraCommand(const QString& command, int* result) override;
    bool errorQueueEmpty() override;

    // Clears the measurement and trigger events (each checked), then starts.
    bool startMeasurement() override;
    // The measurement event, then the trigger event read (and cleared).
    bool pollMeasurement(bool* complete) override;
    bool abortMeasurement() override;
    bool isSilent() const override;
    // The sensor's static error: overload and status text.
    bool readSensorStatus(bool* overload, QString* status) override;

    PollTiming timeslotTiming() const override;
    bool readTimeslotCount(int* count) override;
    bool fetchTimeslots(int count, bool aux, QList<double>* averages, QList<double>* peaks, int* delivered) override;
    int timeslotFailed(int count, int delivered) override;

    PollTiming statisticsTiming() const override;
    bool readStatisticsPoints(int* points) override;
    bool readStatisticsWindow(double* range, double* referenceLevel) override;
    bool startStatistics() override;
    bool pollStatistics(bool* complete) override;
    void abortStatistics() override;
    bool statisticsTimedOut() override;
    bool fetchStatistics(int points, QList<double>* values, double* meanPower, int* delivered) override;
    StatisticsEnd endStatistics(bool fetched, CStatisticsResult* result, const CPrecisionTimer* timer) override;
    QString statisticsShortText() const override;

    // The limit comes from the device's measurement wait; the pause is 20 ms, against 50 ms for
    // timeslot and statistics.
    PollTiming continuousTiming() const override;
    // Queries the measurement event before INIT:IMM, since reading a SCPI event register clears it
    // and a leftover event could otherwise pass for the new measurement's end. If that query
    // fails, nothing is started.
    bool startContinuous(bool named) override;
    bool pollContinuous(bool* complete) override;
    bool abortContinuous() override;
    bool continuousConnectionLost() override;
    QString failureWording(const char* text) const override;
    // overload only selects the parsing here: its pointer is tested for null and never written
    // through, so the caller's flag keeps its value.
    bool fetchContinuous(double* average, double* peak, bool* overload) override;
    // *badReply is set only once a reply arrived; a failed query leaves it as it was, so
    // initialise it before the call.
    bool fetchOtaPowers(double* p1, double* p2, double* p3, bool poll, bool* badReply) override;
    bool readContinuousCount(int* count, double* aperture) override;
    bool restartContinuous() override;
    bool initContinuous() override;
    // For a poll the code is that of fetchFailed(). Otherwise the general failure text is traced
    // only when no lost connection was reported, so one failure isn't told twice.
    int continuousFailed(bool poll) override;
    int aclrFailed() override;

    unsigned int tracePauseUs() const override;
    bool startTrace(bool named) override;
    // A refused trigger with refusalEndsWait false still pauses 50 ms and answers true; with it
    // true the answer is false at once, without the pause.
    bool triggerTrace(bool refusalEndsWait) override;
    bool abortTrace() override;
    // After a time-out this answers false without sending ABOR.
    bool abortArmedTrace() override;
    int traceFailed(CTraceResult* result, qint64 startMs, const CPrecisionTimer* timer) override;
    int readTrace(CTraceResult& result, qint64 startMs, const CPrecisionTimer& timer, CSQMStatus* sqmStatus) override;

private:
    // Both references must outlive this object.
    CDeviceVisa& m_device;
    VisaDevice& m_visa;
};

#endif
