#ifndef KVN_MAINWINDOW_CMEASSELFTEST_H
#define KVN_MAINWINDOW_CMEASSELFTEST_H

#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>

class CDeviceVisa;

// Connects the sensor window's device, runs the sensor self test and hands
// over the report. Every run ends with exactly one of meas_ok or meas_error,
// so the window's busy state always ends once.
class CMeasSelfTest : public QThread
{
    Q_OBJECT
public:
    CMeasSelfTest(QObject* parent, CDeviceVisa* device);
    ~CMeasSelfTest() override;

    // After meas_ok: empty, or what went wrong after the report was taken
    // (a failed disconnect). After meas_error: the reason when it is not in
    // the log already.
    void takeErrorText(QString& text);
    // After meas_error: the sensor did not answer its opening, which the
    // device has said in one line; nothing of it is an error to report.
    bool wasSilent() const { return silent.load(); }

signals:
    void meas_error();
    void meas_ok(QString sReport);

protected:
    void run() override;

private:
    void setErrorText(const QString& text);

    CDeviceVisa* device;
    QString errorText;
    QMutex errorMutex;
    std::atomic<bool> silent{false};
};

#endif
