#ifndef KVN_WINDOWBASE_SENSOROPENING_H
#define KVN_WINDOWBASE_SENSOROPENING_H

#include "sensor/device/cdevicevisa.h"
#include "sensor/device/devicecut.h"
#include "windowbase/sensorsessionshare.h"

#include <QPair>
#include <QStringList>
#include <QThread>
#include <QVector>

#include <atomic>
#include <memory>

// One opening of a sensor to read what it tells of itself, on a thread and a
// device object of its own: a sensor that does not answer holds only this
// thread, never the window, and abort() (the next pick, the exit) cuts its
// waits. Who started it shows what it read when the thread has ended.
//
// The program opens each sensor once for what its parts ask of it at one
// time (SensorSessionShare): one that comes while another's session is open
// has its reads done in that session (the sensor window's details and a
// channel's S-parameters at a start).
class SensorOpening : public QThread, private SensorSessionShare::Party
{
    Q_OBJECT
public:
    enum class Job {
        Details,      // the sensor page and the keys the windows receive
        ExtendedInfo, // the sensor's whole information text
        Identity,     // type, serial number and builds, into info
        SParameters,  // the S-parameter devices and the sensor's choice
    };
    enum class Outcome {
        Read,
        CannotConnect, // the sensor is not there
        Failed,        // logged as it happened
        Silent,        // the sensor did not answer
        Aborted,       // cut by abort(): not an error
    };
    struct Details {
        Outcome outcome = Outcome::Failed;
        QString page;
        // sensor_info_available, in order.
        QVector<QPair<QString, QString>> info;
        // send_message, in order.
        QStringList messages;
        // The whole information text (ExtendedInfo).
        QString text;
        bool firmwareTooOld = false;
        QString swBuild;
        double requiredFirmware = 0;
        // SParameters: "%1:%2", number and name.
        QStringList sParaDevices;
        bool sParaEnabled = false;
        int sParaSelected = 0;
        bool sParaChangeable = false;
    };

    // An opening cut by its abort ends within moments; one that does not is
    // left to end on its own.
    static constexpr int kEndMs = 2000;

    // An owner given (the window) lets go of its openings in releaseAll().
    SensorOpening(Job job, const QString& type, const QString& serial, const QString& host,
                  QObject* owner = nullptr);
    ~SensorOpening() override;

    // Starts the opening's thread; a session of its sensor that is open
    // meanwhile stays open until the opening has joined it.
    void begin();

    // While one is held, openings wait before they talk to a sensor: those
    // asked for at one stage of the program (its start, until the first scan
    // has chosen a sensor) share one session of each sensor.
    using Hold = SensorSessionShare::Hold;

    Job job() const { return m_job; }
    QString type() const { return m_type; }
    QString serial() const { return m_serial; }
    QString host() const { return m_host; }
    // What the openings of one sensor share.
    QString sensorKey() const;
    // Any thread.
    void abort();
    // GUI thread: the wait for its sensor that is said now (none, or one),
    // the sensor named as it was asked for; waits_changed() tells when it
    // changes. An opening whose reads another's session does says nothing:
    // the calls are that one's.
    QList<silentcut::Wait> sensorWaits() const;
    // Once the thread has ended: cut by abort(), not by the opening's own
    // end of a silent sensor.
    bool isAborted() const;
    // Once the thread has ended.
    const Details& details() const;
    // Lets go of an opening no longer wanted: aborts it and deletes it once
    // it has ended, waiting for that at most kEndMs (an opening that still
    // runs then deletes itself when it ends, at exit with the process).
    static void release(SensorOpening* opening);
    // The same without a wait, for the GUI thread: the opening deletes
    // itself once it has ended (a slot of it already queued still finds it).
    static void letGo(SensorOpening* opening);
    // release() of every opening the owner holds, also those let go that
    // have not ended yet: for the owner's destructor.
    static void releaseAll(QObject* owner);

    // The page's texts. C-locale number; anything unparsable or not finite
    // counts as 0.
    static double parseNumber(const QString& text);
    static QString formatPower(double watt);
    // A power limit as the device reports it: watts, or a value with "dBm".
    static QString formatPowerReading(const QString& text);
    static QString formatFrequency(double hertz);

signals:
    // Any thread: sensorWaits() changed.
    void waits_changed();

protected:
    void run() override;

private:
    // What the sensor page is made of.
    struct DetailsRead {
        bool sqm = false;
        QString typeRead;
        QString serialRead;
        QString technology;
        QString swBuild;
        QString fpga;
        QString minPower;
        QString maxPower;
        QString minFreq;
        QString maxFreq;
        QString calAbs;
        QStringList spDevices;
        bool spEnabled = false;
        bool changeable = false;
        int spIndex = 0;
        quint16 antennas = 0;
        bool iqOption = false;
        bool netOk = false;
        QString netName;
        QString netHost;
        QString netDomain;
        QString netIp;
        QString netMask;
        QString netGateway;
        int netMode = 0;
    };
    // As the share sees it.
    QString sessionKey() const override { return sensorKey(); }
    bool isCut() const override { return m_device.isIoAborted(); }

    // The opening that talks to the sensor: opens its session, does its own
    // reads and those of each opening of the same sensor that comes while
    // the session is open, closes it, and hands each its outcome.
    void hostSession();
    // Connects; false with the outcome set when it fails.
    bool openSession();
    void closeSession();
    // o's reads in this opening's session.
    void readFor(SensorOpening& o);
    void readDetails(Details& d, DetailsRead& r);
    void readIdentity(Details& d);
    void readSParameters(Details& d);
    // After the session: o's outcome as this session ended, and its page.
    void finish(SensorOpening& o);
    // How a failed call ended: cut, unanswered, or failed (then reported).
    bool endedQuietly(Details& d);
    void failed(Details& d, const char* message, const char* logged);
    QString readInfo(const QString& key, bool* ok = nullptr);

    const Job m_job;
    const QString m_type;
    const QString m_serial;
    const QString m_host;
    CDeviceVisa m_device;
    Details m_details;
    DetailsRead m_read;
    // The sensor stopped answering after it was opened.
    bool m_silent = false;
    // Set as run() returns. The end reaches the window through Qt's event
    // queue, which the thread sanitizer does not see: this flag makes the
    // hand-over of the details one it sees too.
    std::atomic<bool> m_ended{false};
    // From begin() on: the calls of its own device.
    std::unique_ptr<silentcut::Watch> m_watch;
};

#endif
