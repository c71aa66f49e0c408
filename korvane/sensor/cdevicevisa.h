#ifndef KVN_SENSOR_CDEVICEVISA_H
#define KVN_SENSOR_CDEVICEVISA_H

#include "sensor/cdevicewmxz.h"
#include "sensor/visadevice.h"

#include <QByteArray>
#include <QTime>

struct CSQMSettings;
struct CSQMStatus;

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

    // Continuous average, OTA single, statistics and timeslot
public:
    // The frequency-selective settings and status may be null.
    bool SetupContav(const CContAvSettings& settings, const CSQMSettings* sqmSettings = nullptr);
    int MeasureContav(CContAvResult* result, const std::atomic<bool>* stopRequest,
                      const std::atomic<bool>* settingsChanged, CPrecisionTimer* timer,
                      CSQMStatus* sqmStatus = nullptr);
    bool InitContav() override;
    int FetchContavIfReady(double* average, double* peak, int* averageCount, double* aperture) override;
    bool SetupOTASingle(const CContAvSettings& settings) override;
    int MeasureOTASingle(COTASingleResult* result, const std::atomic<bool>* stopRequest,
                         const std::atomic<bool>* settingsChanged, CPrecisionTimer* timer) override;
    bool InitOTASingle() override;
    int FetchOTASingleIfReady(double* power1, double* power2, double* power3, int* averageCount,
                              double* aperture) override;
    bool SetupStatistics(CStatisticsSettings settings) override;
    bool MeasureStatistics(CStatisticsResult* result, CPrecisionTimer* timer) override;
    bool SetupTimeslot(CTimeslotSettings settings) override;
    int MeasureTimeslot(CTimeslotResult* result, CPrecisionTimer* timer) override;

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
    bool setupContavScpi(const CContAvSettings& settings, const CSQMSettings* sqmSettings, int mode);
    int measureScpiWait(const std::atomic<bool>* stopRequest, const std::atomic<bool>* settingsChanged);
    bool readStaticError(bool* overload, QString* status);
    bool isMeasEventSet(bool* complete);

private:
    bool queryNumber(const QString& command, double* value);
};

#endif
