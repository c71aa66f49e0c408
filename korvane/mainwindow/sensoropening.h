#ifndef KVN_MAINWINDOW_SENSOROPENING_H
#define KVN_MAINWINDOW_SENSOROPENING_H

#include "sensor/device/cdevicevisa.h"

#include <QPair>
#include <QStringList>
#include <QThread>
#include <QVector>

// One opening of a sensor to read what it tells of itself, on a thread and a
// device object of its own: a sensor that does not answer holds only this
// thread, never the window, and abort() (the next pick, the exit) cuts its
// waits. The sensor window shows the details when the thread has ended.
class SensorOpening : public QThread
{
public:
    enum class Job {
        Details,      // the sensor page and the keys the windows receive
        ExtendedInfo, // the sensor's whole information text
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
    };

    SensorOpening(Job job, const QString& type, const QString& serial, const QString& host);
    ~SensorOpening() override;

    Job job() const { return m_job; }
    QString type() const { return m_type; }
    QString serial() const { return m_serial; }
    // Any thread.
    void abort();
    bool isAborted() const { return m_device.isIoAborted(); }
    // Once the thread has ended.
    const Details& details() const { return m_details; }

protected:
    void run() override;

private:
    void readDetails();
    void readExtendedInfo();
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
};

#endif
