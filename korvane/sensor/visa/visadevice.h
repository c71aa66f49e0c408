#ifndef KVN_SENSOR_VISADEVICE_H
#define KVN_SENSOR_VISADEVICE_H

#include "foundation/qtfiletool.h"
#include "foundation/silentcut.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

// One connection to one instrument through a VISA library that is loaded at
// run time. The library, the default resource manager and the list of living
// objects are process-wide; an object is used by one thread at a time.
class VisaDevice : public QObject
{
    Q_OBJECT
public:
    VisaDevice();
    ~VisaDevice() override;

    bool open(const QString& resource, bool acceptAnyInstrument);
    bool close();
    // Any thread: ends the call in progress on the session at once, and
    // every later one until the session is closed, so that a worker waiting
    // for a sensor that stopped answering leaves by its error path. An open
    // meanwhile fails. Holds until clearAbort().
    void abortIo();
    void clearAbort()
    {
        m_abortRequest.store(false);
        m_stopPending.store(false);
    }
    // Any thread: a stop was asked for the run this session serves. A call
    // that times out from now on is cut as the stop would cut it at that
    // moment (abortIo()), so its failure says nothing in red. Until
    // clearAbort().
    void setStopPending() { m_stopPending.store(true); }
    // The thread of the call: it timed out (the stop's cut when one is pending).
    void noteTimeOut();
    // The thread of the call: a piece of a block arrived.
    void noteBlockPiece() { noteAnswer(true); }
    bool isAborted() const { return m_abortRequest.load(); }
    bool isOpen() const { return m_open; }
    // The session's connection broke (the instrument went away); an open
    // clears it.
    bool isConnectionLost() const { return m_connectionLost; }
    // The instrument did not answer the last call that waited for it (an
    // answer clears it; an open starts afresh).
    bool hasTimedOut() const { return m_timedOut; }
    // The last open found no USB instrument of the resource string (a
    // sensor that was unplugged): who opened it says what the user can do.
    bool isResourceMissing() const { return m_resourceMissing; }
    // Any thread: steady-clock milliseconds of the last read or write that
    // the instrument completed (0: none yet). A stop tells a worker that
    // still talks to its sensors from one waiting for a silent sensor.
    qint64 lastAnswerMs() const { return m_lastAnswerMs.load(); }
    // Any thread: steady-clock milliseconds at which the call to the
    // instrument in progress began (0: none in progress).
    qint64 callSinceMs() const { return m_callSinceMs.load(); }
    // Any thread: the instrument's pace as this session taught it
    // (silentcut::Pace); 0 before its first answer.
    qint64 paceMs() const { return m_pace.ms(); }
    // Any thread: the call in progress (false: none, or the session is cut).
    bool currentCall(silentcut::Call* call) const;
    // For who only reads what a sensor tells of itself and says on its own
    // that the sensor does not answer: a time-out is then logged at the
    // debug level, never in red. Other failures stay errors.
    void setQuietTimeouts(bool on) { m_quietTimeouts = on; }
    bool hasQuietTimeouts() const { return m_quietTimeouts; }
    // The name a user knows an instrument by, from its resource string;
    // empty: the resource string names it.
    using ResourceNamer = std::function<QString(const QString& resource)>;
    // interfaceType 0: GPIB, 1: USB-TMC. Adds, closed, every instrument that
    // opened and every one of ours whose model the table does not hold
    // (isUnsupportedModel). The caller owns the objects added. An instrument
    // that does not answer is named by sensorName in the line that says so.
    bool findResources(QList<VisaDevice*>& found, int interfaceType, const ResourceNamer& sensorName = {});
    // The last open met one of our instruments of a model that the model
    // table does not hold; it closed again, its identity stays readable.
    bool isUnsupportedModel() const { return m_unsupportedModel; }
    bool isResourcePresent(const QString& resource);

    QString getResourceName() const { return m_resourceName; }
    QString getModel() const { return m_model; }
    QString getSerialNumber() const { return m_serialNumber; }
    QString getFirmwareVersion() const { return m_firmwareVersion; }
    QString getOptions() const;
    QString getManufacturer() const { return m_maker; }
    QString getIdentification() const { return m_identification; }
    int getModelIndex() const { return m_modelIndex; }
    QString takeErrorText();

    bool query(const QString& command, QString* reply, bool quiet = false);
    bool write(const QString& command, bool quiet = false);
    bool readBinaryBlock(QByteArray* data, int maxSize, bool quiet = false);
    bool sendBinaryData(const QByteArray& data);
    bool checkErrorQueue();
    bool setTimeout(int milliseconds);
    int getTimeout();
    bool getInterfaceType(unsigned short* type);
    bool isGpibUploadBlocked() const;
    void reportStatus(int status);

    // Version information of the loaded library file, for the about box.
    static VersionInfo libraryVersion();
    static bool isLibraryLoaded();

    // Folder searched first for the library file (empty: the program's own
    // folder). For tests and installations that keep it elsewhere.
    static void setLibraryDirectory(const QString& directory);
    // Unloads the library; only while no object lives. Tests start afresh.
    static bool unloadLibraryForTesting();
    // The I/O time-out that every session opened from now on starts with;
    // a test that must see a blocked read end by its abort makes it long.
    static constexpr int kSessionTimeoutMs = 5000;
    // For every session, USB ones included (0: back to kSessionTimeoutMs).
    static void setSessionTimeoutForTesting(int milliseconds);
    // The time-out that a session of a USB instrument opened from now on
    // starts with: the sensor time-out of the program's settings, which
    // every USB sensor is given, whatever its driver. 0: the common one.
    static void setUsbSessionTimeout(int milliseconds);
    // Any thread: the session's I/O time-out as last set (its own time to
    // answer; a longer wait of one query shows here while it lasts).
    int timeoutMs() const { return m_timeoutMs.load(); }
    // The I/O time-out a session starts with (the instrument's own time to
    // answer): of a USB instrument or another; of the last open, also when
    // that open failed.
    static int sessionTimeoutMs(bool usb);
    int openingTimeoutMs() const { return sessionTimeoutMs(m_usbSession); }
    // The line for an instrument that let a call run past its time-out:
    // named as a sensor when sensor is not empty, else by its resource.
    static QString unansweredText(const QString& sensor, const QString& resource, int timeoutMs);
    // The clear that closes a session whose instrument did not answer waits
    // no longer than this: a silent instrument does not answer it either.
    static constexpr int kSilentClearTimeoutMs = 250;

    // What is left of a cut reply is read and dropped up to this many bytes;
    // a longer reply is ended by clearing the device.
    static constexpr int kMaxDiscardedReply = 1 << 20;

    // The instrument model table: 77 rows and the terminator row.
    static constexpr int kModelRows = 77;
    static constexpr int kModelColumns = 8;
    static QString modelTableText(int row, int column);

signals:
    void ProgressUpdate(int iPercentage);

public slots:
    void cancel();

private:
    void clearIdentity();
    void initialiseLibrary();
    bool checkOpenAndLoaded();
    bool portCheck(const QString& address, int port);
    bool configureSession();
    // One reply into buffer (at most max bytes); the rest of a longer reply
    // is read and dropped so that the next command gets its own answer.
    int readReply(char* buffer, unsigned int max, unsigned int* received);
    // Clears the device when a reply may still be on its way.
    void clearIfOutOfStep();
    bool drainErrorQueue(const QByteArray& command);
    void noteReadStatus(int status);
    // A sign of life of the instrument; a reply also teaches its pace.
    void noteAnswer(bool reply = false);
    void noteStatus(int status, bool reply = false);

    // A call that stops at once when abortIo() was asked for; false without
    // touching the session then.
    bool abortRequested() const { return m_abortRequest.load(); }
    void publishSession(quint32 session);

    quint32 m_session = 0;
    bool m_open = false;
    std::atomic<bool> m_abortRequest{false};
    // The open session as abortIo() sees it; the mutex keeps the handle
    // from being closed while another thread terminates its calls.
    std::mutex m_abortMutex;
    quint32 m_liveSession = 0;
    bool m_socketMode = false;
    // The resource names a USB instrument.
    bool m_usbSession = false;
    std::atomic<int> m_timeoutMs{kSessionTimeoutMs};
    // The one the session opened with; longer waits of single calls aside.
    std::atomic<int> m_sessionTimeoutMs{kSessionTimeoutMs};
    QString m_host;
    QString m_resourceName;
    QString m_identification;
    QString m_options;
    QString m_basebandReply;
    QString m_maker;
    QString m_model;
    QString m_serialNumber;
    QString m_firmwareVersion;
    QString m_errorText;
    bool m_cancelRequest = false;
    // A read ended in a time-out: its reply may still come.
    bool m_clearPending = false;
    bool m_connectionLost = false;
    bool m_timedOut = false;
    bool m_resourceMissing = false;
    std::atomic<qint64> m_lastAnswerMs{0};
    std::atomic<qint64> m_callSinceMs{0};
    silentcut::Pace m_pace;
    // The start of the call whose first reply taught the pace (the thread
    // of the calls only).
    qint64 m_taughtSinceMs = 0;
    std::atomic<bool> m_stopPending{false};
    bool m_quietTimeouts = false;
    bool m_unsupportedModel = false;
    int m_modelIndex = kModelRows;
    int m_progressInterval = 100;
};

// Blocks the calling thread for the given time without running an event loop.
void microSleep(unsigned int microseconds);

#endif
