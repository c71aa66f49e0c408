#ifndef KVN_MEASWORKER_MEASTHREAD_H
#define KVN_MEASWORKER_MEASTHREAD_H

#include "sensor/device/cdevicewmxz.h"
#include "sensor/device/devicecut.h"

#include <memory>

#include <QList>
#include <QMetaType>
#include <QString>
#include <QThread>
#include <QVector>

#include <atomic>
#include <mutex>

class CDeviceVisa;
class CPrecisionTimer;
class QWidget;

// A sensor a run opened and the limits it reported then, taken on the
// worker: the window takes them from here, never from the device.
// `index`: the device's place among the run's (0 for a run of one sensor,
// the channel for a run of several).
struct OpenedSensor {
    int index = 0;
    SensorLimits limits;
};
using OpenedSensors = QVector<OpenedSensor>;
Q_DECLARE_METATYPE(OpenedSensor)

// What every measurement worker of the program shares: the device it
// drives, a thread mutex over its settings copies and error text, the stop,
// settings-changed, fast-poll and zero requests as atomics, the error-text
// hand-off and the skeleton of run().
//
// Writing a measurement thread:
//  - Keep the mode's settings records as members. The window hands them
//    over with a setter that copies them under threadMutex() and raises
//    m_settingsChanged; the worker configures the sensor before its next
//    reading.
//  - Keep the results in a CMeasResultQueue (measresultqueue.h) and put()
//    them with m_stopRequest as the abandon flag; a put that gives up makes
//    measureOnce() answer Outcome::Stop.
//  - Implement the hooks; run() calls them in this order: connect and check
//    the firmware (a stop requested meanwhile ends the run quietly),
//    discardResults(), status LED green, runBegins(), stopwatch restart,
//    then per pass: configure under the thread mutex when the settings
//    changed (configureSensor(), then sensorConfigured() and
//    settings_applied), zero when asked, measureOnce(), leave on a stop,
//    pause; finally runEnds() and disconnect.
//  - Call stopAndWait() first in the destructor, before the members that
//    run() uses go.
// Threads that do not fit the skeleton (several devices) override run()
// and build on openSensor(), closeSensor() and zeroIfRequested().
//
// The owning window starts the thread with startMeasurement() (stale stop
// and zero requests and queued results are cleared first, so no stop is
// lost and no old result is taken for a new one), stops it with
// requestMeasurementStop(), takes the error text with takeMeasurementError()
// when meas_error arrives, uses waitForThreadEnd() for
// wait_for_stop_and_terminate, and calls stopAndWait() in its destructor
// before its device goes.
class CMeasThread : public QThread
{
    Q_OBJECT
public:
    // What run() does after one reading.
    enum class Outcome {
        Continue, // queued, aborted by a watched flag, or handled by the thread
        TimedOut, // the timeout text becomes the error text; meas_error; stop
        Failed,   // device error context to the log; meas_error; stop
        Stop,     // leave without a signal (a result dropped on a stop)
        Reported, // leave; the thread has sent meas_error for what ended the run
    };

    static constexpr int kLedGreen = 3;

    CMeasThread(QObject* parent, CDeviceVisa* device);
    ~CMeasThread() override;

    // GUI thread.
    // Does nothing while the thread runs.
    void startMeasurement();
    void setFastMode(bool on);
    void requestZero();
    // Returns at once; the thread ends on its own. Every sensor that
    // answers finishes what it does and closes with its own commands; the
    // I/O of one that does not answer a call within its own time-out is cut
    // (cutSilentDevices()). So a stop ends within about one time-out.
    void requestMeasurementStop();
    // GUI thread: cuts the device waits of the run short (a sensor that
    // stopped answering); the worker leaves by its error path, quietly.
    virtual void abortIo();
    // GUI thread, while a stop is pending: cuts the I/O of every device
    // whose call in progress got no answer within the sensor's own time-out
    // (from the call's start or the last answer, whichever is later), and
    // of every device that waits for the sensor's work (a zeroing): the
    // rule of sensor/device/devicecut.h, which the script engine shares.
    void cutSilentDevices();
    // Copies the error text out and clears it.
    void takeMeasurementError(QString* text);
    // Stop request, then waits for the worker; a sensor that does not
    // answer within its time-out is cut meanwhile.
    void stopAndWait();
    // After a wait for the thread: whether its run() has returned. Qt's
    // own hand-over at a thread's end is out of the thread sanitizer's
    // sight; this one, in our code, is not.
    bool runHasEnded() const;

    // Any thread: the run no longer measures but has not ended: a stop was
    // asked for, or a failure ended its loop.
    bool isEnding() const { return m_ending.load() && isRunning(); }
    // Any thread: the run opens its sensors and does not measure yet.
    bool isStarting() const { return m_starting.load() && !isEnding(); }
    // GUI thread: what the run waits for now, each wait that is said
    // (foundation/silentcut.h), its sensor named; waits_changed() tells
    // when it changes.
    QList<silentcut::Wait> sensorWaits() const;
    // GUI thread, while the run ends: the longest its end may still take
    // from nowMs (silentcut clock) while its sensors answer within their
    // time-out. After a stop a device is sent only what is in flight and
    // its closing (CDeviceWmxZ::leftAtStop()): its call in flight, to that
    // call's time-out, then kClosingCalls calls at the sensor's time-out,
    // and the machine's slack; several devices end side by side. One that does not answer is
    // cut at its time-out, which ends it sooner. -1 while the run still
    // opens a sensor: an opening runs whole, and no bound is known.
    qint64 endingBoundMs(qint64 nowMs) const;
    // After the call in flight: the second call of a step that makes two
    // (a reading's initiation), the abort of a reading and of an
    // acquisition left armed, the closing command: three at most in every
    // window (a trace's two aborts and its closing; a multi-channel step's
    // initiation and its closing).
    static constexpr int kClosingCalls = 3;
    // What a busy machine adds to an end: the pause before the closing, the
    // threads' own turns.
    static constexpr int kEndingSlackMs = 1000;

    bool isFastMode() const { return m_fastPoll.load(); }
    bool isStopRequested() const { return m_stopRequest.load(); }
    bool isSettingsChangePending() const { return m_settingsChanged.load(); }
    bool isZeroRequested() const { return m_zeroRequest.load(); }
    CDeviceVisa* device() const { return m_device; }

signals:
    // The sensor is open and checked: the run measures from here on. Each
    // sensor the run opened, with the limits it reported.
    void sensor_opened(const OpenedSensors& opened);
    // A wait of the run began or ended (sensorWaits()), or it began or ended
    // its opening or its end (isStarting(), isEnding()). Any thread.
    void waits_changed();
    void data_available();
    void meas_error();
    void settings_applied();
    void zero_begin();
    void zero_end();
    void zero_error();

protected:
    void run() override;

    // Hooks, called on the worker.
    virtual QString startTraceText() const = 0;     // debug line at the start; empty: none
    virtual QString configureTraceText() const = 0; // debug line before each configuration
    virtual QString timeoutText() const = 0;        // error text of Outcome::TimedOut
    // Drops every queued result; called with the thread mutex held, on the
    // GUI thread before the worker starts and on the worker.
    virtual void discardResults() = 0;
    virtual void runBegins() {}
    // Sends the settings copies to the sensor; called with the thread mutex held.
    virtual bool configureSensor() = 0;
    // After a successful configuration, outside the mutex, before settings_applied.
    virtual void sensorConfigured() {}
    // After a zeroing in the loop: false skips the reading and the pause of that pass.
    virtual bool measureAfterZero() { return true; }
    virtual Outcome measureOnce(CPrecisionTimer& timer) = 0;
    // After the loop, before the sensor is closed (an acquisition left armed).
    virtual void runEnds() {}
    // Pause between passes: 1 ms with fast poll, else 100 ms.
    virtual unsigned long pauseMs() const;
    // GUI thread, before the worker starts: drop the thread's own requests
    // left from an earlier run (stop and zero are dropped already).
    virtual void clearStaleRequests() {}
    // Any thread, after a request the worker must see (a stop, new
    // settings): a worker that sleeps until something happens is woken.
    virtual void wakeRun() {}

    // Building blocks of run(), for threads with their own loop.
    // Connects and checks the firmware; false when the run must end (the
    // failure is reported, a sensor in use and a stop meanwhile are not).
    bool openSensor(CDeviceVisa* device);
    // Connects, first letting go of a connection that a terminated run left.
    static bool connectSensor(CDeviceVisa* device, bool* inUse);
    // The second half of openSensor(): the stop tests and the firmware check
    // of a connected sensor, which is closed again when the run must end.
    bool checkConnectedSensor(CDeviceVisa* device);
    // "type, serial" or the host: how the log names the sensor.
    static QString sensorText(const CDeviceVisa* device);
    // Disconnects; a failure is logged, and reported with meas_error unless
    // the run has reported the failure that ended it (a lost sensor cannot
    // be closed either, and that is one error, not two).
    void closeSensor(CDeviceVisa* device, bool report = true);
    // Runs a requested zeroing with its signals; false when none was asked for.
    bool zeroIfRequested(CDeviceVisa* device);
    void setErrorText(const QString& text);
    // The same for a caller that holds the thread mutex.
    void setErrorTextLocked(const QString& text) { m_errorText = text; }
    std::mutex& threadMutex() { return m_threadMutex; }
    // A failure of the device is the stop's, and says nothing: its I/O was
    // cut by abortIo(), it gave no answer within its time-out after a stop
    // was asked for (such a sensor is cut then, so its closing does not
    // wait for it again), or the stop left its set-up. Only the second is
    // a silence (silentcut::ranPastTimeOut). The thread that drives the
    // device.
    bool isCutByStop(CDeviceVisa* device) const;
    // The same for any of the run's devices: its failures are the stop's.
    bool isIoAborted() const;
    // A stop was asked for since the run began.
    bool isStopPending() const { return m_stopRequestedAt.load() != 0; }
    // Worker: the sensor stopped answering during the run (no stop's abort
    // cut it short): the error text names it as its opening would, and
    // meas_error follows. False, and nothing said, for any other failure.
    bool reportSilentSensor(CDeviceVisa* device);
    // meas_error, unless the failure is a stop's abort.
    void reportError()
    {
        if (!isIoAborted())
            emit meas_error();
    }

    // Worker: the run leaves its loop; from here it only ends.
    void beginEnding()
    {
        if (!m_ending.exchange(true))
            emit waits_changed();
    }
    // Worker: while it lives, the run opens its sensors.
    class Starting
    {
    public:
        explicit Starting(CMeasThread* thread) : m_thread(thread)
        {
            m_thread->m_starting.store(true);
            emit m_thread->waits_changed();
        }
        ~Starting()
        {
            m_thread->m_starting.store(false);
            emit m_thread->waits_changed();
        }
        Starting(const Starting&) = delete;
        Starting& operator=(const Starting&) = delete;

    private:
        CMeasThread* const m_thread;
    };

    // Read by the device's measure calls through their addresses.
    std::atomic<bool> m_stopRequest{false};
    std::atomic<bool> m_settingsChanged{false};
    std::atomic<bool> m_fastPoll{false};
    std::atomic<bool> m_zeroRequest{false};

private:
    // Step "configure when changed"; false when the loop must end (after
    // meas_error).
    bool configureIfChanged();

    // The devices abortIo() reaches: the thread's own, or the window's
    // channel devices of a multi-device thread.
    virtual QVector<CDeviceVisa*> ioDevices() const;
    // GUI thread: cutSilentDevices() for run `run`, again every
    // silentcut::kRecheckMs until the run ends.
    void cutSilentDevicesOfRun(quint64 run);

    // GUI thread: watches the calls of the run's devices from its start
    // until it has ended.
    void watchDevices();

    CDeviceVisa* const m_device;
    std::unique_ptr<silentcut::Watch> m_watch;
    // Steady-clock milliseconds of the pending stop request (0: none), and
    // the number of the run that a delayed cut belongs to.
    std::atomic<qint64> m_stopRequestedAt{0};
    quint64 m_runNumber = 0;
    std::atomic<bool> m_ending{false};
    std::atomic<bool> m_runEnded{false};
    std::atomic<bool> m_starting{false};
    // A standard mutex, which the thread sanitizer can follow.
    std::mutex m_threadMutex;
    QString m_errorText;
};

// The windows' stop protocol: asks a measurement thread to stop, waits up
// to limitMs for it to end, on a monotonic clock in 5 ms steps, and cuts
// the I/O of each sensor that stays silent for its own time-out
// (cutSilentDevices()). A thread still running at the limit has all its
// I/O cut (given a short wait to leave) and a modal warning box titled
// "Error" shows warningText (through the UiPrompter); a thread is never
// killed, one that still runs then is left to end on its own. True when
// the thread ended within the limit.
bool waitForThreadEnd(QThread* thread, int limitMs, QWidget* boxParent, const QString& warningText);

#endif
