#ifndef KVN_WINDOWBASE_SENSOROPENING_H
#define KVN_WINDOWBASE_SENSOROPENING_H

#include "sensor/device/cdevicevisa.h"

#include <QPair>
#include <QStringList>
#include <QThread>
#include <QVector>

// One opening of a sensor to read what it tells of itself, on a thread and a
// device object of its own: a sensor that does not answer holds only this
// thread, never the window, and abort() (the next pick, the exit) cuts its
// waits. Who started it shows what it read when the thread has ended.
class SensorOpening : public QThread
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

    Job job() const { return m_job; }
    QString type() const { return m_type; }
    QString serial() const { return m_serial; }
    // Any thread.
    void abort();
    // Cut by abort(), not by the opening's own end of a silent sensor.
    bool isAborted() const { return m_device.isIoAborted() && !m_silent; }
    // Once the thread has ended.
    const Details& details() const { return m_details; }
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

protected:
    void run() override;

private:
    void readDetails();
    void readExtendedInfo();
    void readIdentity();
    void readSParameters();
    // Connects; false with the outcome set when it fails.
    bool connect();
    // How a failed call ended: cut, unanswered, or failed (then reported).
    bool endedQuietly();
    void failed(const char* message, const char* logged);
    QString readInfo(const QString& key, bool* ok = nullptr);

    const Job m_job;
    const QString m_type;
    const QString m_serial;
    const QString m_host;
    CDeviceVisa m_device;
    Details m_details;
    // The sensor stopped answering after it was opened.
    bool m_silent = false;
};

#endif
