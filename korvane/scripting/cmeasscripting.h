#ifndef KVN_SCRIPTING_CMEASSCRIPTING_H
#define KVN_SCRIPTING_CMEASSCRIPTING_H

#include "scripting/cscriptresult.h"

#include <QHash>
#include <QString>
#include <QThread>

#include <atomic>
#include <mutex>

class CDeviceVisa;
class CScriptExtension;
class QScriptEngine;
class VisaDevice;

// The script window's worker thread: one script engine for all runs (made
// with the first), with the API object as the global "kvn", and the devices
// a running script opens. Each start evaluates the current script text once; the devices are
// closed after every run. The window calls everything but run from the GUI
// thread.
class CMeasScripting : public QThread
{
    Q_OBJECT
public:
    explicit CMeasScripting(QObject* parent);
    // Aborts a running script and keeps taking its records while it waits,
    // so a script in sleep, sync or on a full queue never holds up the exit.
    ~CMeasScripting() override;

    void setScript(const QString& text);
    void setAcceptAnyInstrument(bool accept);
    void setCurrentSensor(const QString& type, const QString& serial, const QString& host);
    bool takeResult(CScriptResult& result, int* pending);
    // Whether records wait in the queue.
    bool hasResults() const;
    // Starts a run (nothing while one is running). Hides QThread::start so
    // that an abort between the start and the run is kept for that run.
    void start(QThread::Priority priority = QThread::InheritPriority);
    // Ends a running script as if it had reached its end; no message. The
    // engine is told in the worker thread, never from the caller's. A
    // request that comes before the run has begun ends it before it
    // evaluates anything.
    void abortScript();

    CScriptExtension* scriptExtension() const { return extension; }

signals:
    void data_available();
    // Declared for the window's common connections; never emitted.
    void meas_error();
    void settings_applied();
    void range_changed(double, double);

protected:
    void run() override;

private:
    void makeEngine();
    void abortInWorkerThread();
    void closeDevices();

    std::atomic<bool> acceptAnyInstrument{false};
    QString scriptText;
    std::mutex scriptMutex;
    QScriptEngine* engine = nullptr;
    CScriptExtension* extension = nullptr;
    QHash<int, CDeviceVisa*> sensorDevices;
    QHash<int, VisaDevice*> visaDevices;

    // The worker thread's abort receiver while run() evaluates, and the
    // state of a start whose run has not begun yet; guarded by abortMutex.
    std::mutex abortMutex;
    QObject* abortReceiver = nullptr;
    bool runPending = false;
    bool abortBeforeRun = false;
    // Counts the starts, so that a late device cut never reaches the next
    // run; and whether the run's stop rechecks its devices on a timer.
    quint64 runNumber = 0;
    bool cutRechecking = false;
};

#endif
