#ifndef KVN_SENSOR_CDEVICEVISA_H
#define KVN_SENSOR_CDEVICEVISA_H

#include "sensor/cdevicewmxz.h"
#include "sensor/csqmsettings.h"
#include "sensor/visadevice.h"

#include <QByteArray>
#include <QTime>

#include <atomic>

class CPrecisionTimer;

// The sensor device that every owner creates: new-generation sensors are
// driven with SCPI over VISA, every other model through the base class. Each
// operation asks isNewGeneration() first and otherwise runs the base
// operation. The measurement modes live in cdevicevisa_<mode>.cpp.
class CDeviceVisa : public CDeviceWmxZ
{
    Q_OBJECT
public:
    CDeviceVisa();
    ~CDeviceVisa() override;

    bool getTriggerLimit(double* value, double* min, double* max) override;
    bool getStatRefLimit(double* value, double* min, double* max) override;
    bool isSParaEnabled(bool* enabled, int* index) override;
    bool isSParaChangeable(bool* changeable, int device) override;
    QStringList getSParaDevices() override;

    bool device_connect(bool* inUse) override;
    bool device_disconnect() override;
    bool device_firmwarecheck() override;
    bool device_reset() override;
    bool device_initzero() override;
    bool device_iszerocomplete(bool* complete) override;
    bool device_zero() override;
    bool device_selftest(QString* report) override;

    bool device_send_command(const QString& command, const QString& parameter) override;
    bool device_read(const QString& command, const QString& parameter, QVariant* value, int* kind) override;
    bool device_meas(double* value, double* aux1, double* aux2) override;
    bool device_fetch(double* value, double* aux1, double* aux2) override;
    bool device_buf_fetch(QList<double>* values, QList<double>* aux1, QList<double>* aux2) override;
    bool device_buf_read(QList<double>* values, QList<double>* aux1, QList<double>* aux2) override;
    bool isMeasurementComplete() override;
    bool isConnected() const override;

    void getPowerRange(double* min, double* max) override;
    void getFrequencyRange(double* min, double* max) override;
    void updateLimits() override;

    void SetSensorHost(const QString& host);
    QString getHost() const { return m_host; }
    bool isLanConnection() const { return m_lan; }

    bool device_can_connect();
    // Status LED colour codes: 0 grey, 1 white, 2 blue, 3 green, 4 red, 5 yellow.
    bool setStatusLed(int code, bool flag);
    QString buildResourceName() const;
    bool device_read_dblbin(const QString& command, QByteArray* data);
    bool hasIQAnalysisOption() const { return m_iqOption; }

    // The "SW Build" text as a number: "1.21.5" -> 1.2105, "3.20.21070102" -> 21.07.
    // False with the reason in *error when the text cannot be read.
    static bool parseFirmwareVersion(const QString& text, double* version, QString* error);
    // "SENS:CORR:SPD:LIST?" reply -> "0002:name" entries.
    static QStringList parseSParaDeviceList(const QString& reply);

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
    bool isMeasurementArmed() const { return m_measurementArmed; }
    bool isContAvInitiated() const { return m_contAvInitiated; }

    // Extra commands text -> one normalised command per ";" part.
    static QStringList splitExtraCommands(const QString& text);
    // Sensor "SYST:SERR?" reply -> overload flag and status text.
    static void parseSensorStatus(const QString& reply, bool* overload, QString* statusText);
    // ACLR "FETCH?" reply -> exactly five numbers.
    static bool parseAclrValues(const QString& reply, QVector<double>* values, QString* error);

protected:
    // The connected SCPI session, or false (simulation or closed) without a message.
    bool scpiReady() const { return !isSimulation() && m_visa.isOpen(); }

    VisaDevice m_visa;
    bool m_lan = false;
    QString m_host;
    QTime m_fwTimer1;
    QTime m_fwTimer2;
    int m_fwState = 0;
    bool m_traceOption = false;
    bool m_iqOption = false;

private:
    bool queryNumber(const QString& command, double* value);
    bool checkSQMSetupArguments(double frequency, double offset);
    bool writeAll(const QStringList& commands);
};

#endif
