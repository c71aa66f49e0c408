#ifndef KVN_SCRIPTING_CSCRIPTEXTENSION_H
#define KVN_SCRIPTING_CSCRIPTEXTENSION_H

#include "scripting/cscriptresult.h"

#include "foundation/countingsemaphore.h"
#include "foundation/cprecisiontimer.h"
#include "sensor/device/devicecut.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QScriptable>
#include <QString>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

class CDeviceVisa;
class QEventLoop;
class VisaDevice;

// The object that scripts know as "kvn": devices under small IDs, SCPI
// traffic, time, files, conversions, and the bounded queue through which
// every value and message reaches the script window. Its public slots are
// the script's functions; everything else is for the script thread and the
// window only. Script operations run in the script thread; the queue's
// consumer side, the sensor and instrument setters and the abort request may
// come from the GUI thread.
class CScriptExtension : public QObject, public QScriptable
{
    Q_OBJECT
public:
    static constexpr int kQueueSlots = 2048;
    static constexpr int kMaxBlockBytes = 1048576;

    // The script thread owns both tables and the devices in them.
    CScriptExtension(QObject* parent, QHash<int, CDeviceVisa*>* sensorDevices, QHash<int, VisaDevice*>* visaDevices);
    ~CScriptExtension() override;

    // Producer side of the queue. Blocks while the queue is full; false when
    // an abort ended that wait (the record is dropped).
    bool postResult(const CScriptResult& result);
    // Consumer side; *pending receives the count including the record taken.
    bool takeResult(CScriptResult& result, int* pending);
    bool hasResults() const { return m_freeSlots.available() < kQueueSlots; }
    void clearResults();
    // The receiver of data_available calls this first, in its own thread.
    void announcementReceived();
    void resetTimers();

    void setCurrentSensor(const QString& type, const QString& serial, const QString& host);
    void setAcceptAnyInstrument(bool accept) { m_acceptAnyInstrument = accept; }
    bool acceptsAnyInstrument() const { return m_acceptAnyInstrument; }

    // Script thread, before a run: the sensor for device ID 0 is the one
    // selected at this moment.
    void beginRun();
    // Any thread: while set, sleep, sync and a producer waiting on a full
    // queue return at once.
    void setAbortRequested(bool abort);
    bool isAbortRequested() const { return m_abortRequested; }
    // Script thread: ends a running sleep.
    void interruptWaits();
    // Any thread, while a stop is pending: cuts the I/O of each device the
    // run holds or is opening that is silent by the rule of a stopped run
    // (sensor/device/devicecut.h), so that a script waiting for a sensor
    // that stopped answering leaves by its error path while every device
    // that answers finishes and closes. Called again until the run ends.
    void cutSilentDevices();
    // GUI thread, while a stop is pending: each wait for a sensor of the
    // run that is said (foundation/silentcut.h); waits_changed() tells when
    // it changes.
    QList<silentcut::Wait> sensorWaits() const;
    // Script thread, after a stop, before the devices are closed: a device
    // whose last call went unanswered for its time-out is cut, so that its
    // closing does not wait for it once more.
    void cutTimedOutDevices();
    // Script thread, after its devices are closed: moves them out of the
    // run's tables (and out of reach of cutSilentDevices) for deletion.
    void takeDevices(QHash<int, CDeviceVisa*>* sensors, QHash<int, VisaDevice*>* visas);

    // How often producers found the queue full, and how long they waited
    // for a free slot (counted when each wait ends).
    struct QueueStatistics {
        qint64 blockedPosts = 0;
        qint64 blockedNanoseconds = 0;
    };
    QueueStatistics queueStatistics() const;

    // Like the C format %g in the C locale.
    static QString formatNumber(double value);
    // A block of big-endian IEEE 754 doubles as "%.3e" texts joined by ",";
    // false when the length is not a multiple of 8.
    static bool formatDoubleBlock(const QByteArray& block, QString* text);

public slots:
    bool defineDevice(int iDeviceIndex, const QString& sResource);
    bool setDeviceTimeout(int iDeviceIndex, double dTimeout);
    QString scpi(int iDeviceIndex, const QString& sOutBound);
    QString scpiReadDblBlock(int iDeviceIndex, const QString& sOutBound);
    bool checkError(int iDeviceIndex);
    bool sync(int iDeviceIndex, double dTimeout);
    void setEchoState(bool bState);

    void error(const QString& sMsg);
    void debug(const QString& sMsg);
    void info(const QString& sMsg);
    void print(const QString& sMsg);

    double time();
    double lastExecTime();
    double userTime();
    double timerResolution();
    void sleep(double dMs);

    double toDbm(double dLinear);
    double toDbW(double dLinear);

    bool writeToFile(const QString& sFileName, const QString& sValues);
    bool appendToFile(const QString& sFileName, const QString& sValues);
    bool removeFile(const QString& sFileName);

    bool sendScalarToSink(double dValue, int iChannel);
    bool sendScalarToNumericField(double dValue, const QString& sChannel, const QString& sUnit);
    bool sendScalarToNumericField(double dValue, const QString& sChannel);
    bool sendStringToTextField(const QString& sText, const QString& sChannel);
    bool sendArrayToTrace(const QString& sValueList, const QString& sChannel);
    bool sendArrayToBars(const QString& sValueList, const QString& sChannel);
    bool sendArrayToTimeSeries(const QString& sValueList, const QString& sChannel);
    bool sendArrayToTable(const QString& sValueList, const QString& sChannel);

signals:
    void data_available();
    // Any thread: sensorWaits() changed.
    void waits_changed();

private:
    enum class IdWording { Device, Scpi };
    // Script thread: once an abort is requested, ends the evaluation that
    // made the current call, and answers true. A request posted to the
    // thread as an event is not delivered while a script only calls in here.
    bool deliverAbort();
    // The script line that made the current call; -1 outside a script.
    int callerLine() const;
    // A record with the run's time and the calling script line.
    CScriptResult newRecord() const;
    void postMessage(const QString& text, bool isError);
    bool postPanelRecord(CScriptResult::Kind kind, const QString& values, const QString& target);
    // Refuses negative and unknown IDs with their messages.
    bool checkKnownDevice(int id, IdWording wording);
    bool checkDeviceTimeout(int id, double seconds);
    bool openSensorDevice(int id, const QString& resource);
    bool openVisaDevice(int id, const QString& resource);
    QString sensorQuery(CDeviceVisa* device, const QString& header, const QString& parameters);
    QString legacyReading(CDeviceVisa* device, const QString& header);
    QString sensorCommand(CDeviceVisa* device, const QString& header, const QString& parameters);
    QString visaTraffic(VisaDevice* device, const QString& text, bool query);
    bool writeTextFile(const QString& fileName, const QString& text, bool append);
    void startExecTimer() { execTimer.restart(); }
    void stopExecTimer() { m_lastExecTime = execTimer.elapsedSeconds(); }

    QHash<int, CDeviceVisa*>* sensorDevices;
    QHash<int, VisaDevice*>* visaDevices;
    CPrecisionTimer scriptTimer;
    CPrecisionTimer execTimer;
    CPrecisionTimer userTimer;
    double m_lastExecTime = 0;

    std::deque<CScriptResult> m_results;
    std::mutex m_listMutex;
    std::mutex m_takeMutex;
    std::mutex m_announceMutex;
    CountingSemaphore m_freeSlots{kQueueSlots};
    CountingSemaphore m_usedSlots{0};
    std::atomic<qint64> m_blockedPosts{0};
    std::atomic<qint64> m_blockedNanoseconds{0};

    struct SensorIdentity {
        QString type;
        QString serial;
        QString host;
    };
    mutable std::mutex m_sensorMutex;
    SensorIdentity currentSensor;   // written by the GUI thread
    SensorIdentity m_runSensor;     // the script thread's copy for one run
    std::atomic<bool> m_acceptAnyInstrument{false};
    std::atomic<bool> echo{true};
    std::atomic<bool> m_abortRequested{false};
    // Held by the script thread while it changes the device tables or the
    // device being opened, and by cutSilentDevices() while it reaches them.
    mutable std::mutex m_deviceMutex;
    CDeviceVisa* m_openingSensor = nullptr;
    QString m_openingName;
    VisaDevice* m_openingVisa = nullptr;
    // While a stop is pending: the calls of the devices above.
    mutable std::mutex m_watchMutex;
    std::unique_ptr<silentcut::Watch> m_watch;
    // Script thread: makes the device being opened reachable by a stop
    // (null: none).
    void holdOpening(CDeviceVisa* sensor, VisaDevice* visa, const QString& name);
    QEventLoop* m_sleepLoop = nullptr;   // script thread only
};

#endif
