/*
 * Runs a measurement from the start request to the stopped signal, with the worker thread's
 * signals driving most steps. start() hands the settings over and launches the worker; its signals
 * then lead to the started line, to the draining of data and to the error and finish handling. The
 * profile picks the variant of each step, such as when a start is announced. setWorker() has to
 * come before start(), which uses the worker directly.
 */
#include "windowbase/measwindow.h"

#include "foundation/tracer.h"
#include "measworker/measthread.h"
#include "resources/kvnresources.h"

#include <QCoreApplication>
#include <QPixmap>

MeasWindow::MeasWindow(QWidget* parent, Qt::WindowFlags flags, const MeasWindowProfile& profile)
    : BaseDlg(parent, flags)
    , windowProfile(profile)
{
    kvnInitResources();
    if (windowProfile.pollMs > 0)
        poll.setInterval(windowProfile.pollMs);
}

MeasWindow::~MeasWindow()
{
    // Ends the worker while this object's timer and profile still exist; the members of a derived
    // window are already gone by now.
    endWorker();
}

QString MeasWindow::say(const char* sourceText) const
{
    return QCoreApplication::translate(windowProfile.context, sourceText);
}

void MeasWindow::keepRowsAtTop(QWidget* panel)
{
    if (QLayout* l = panel->layout())
        l->setAlignment(Qt::AlignTop);
}

void MeasWindow::gui_settings_changed()
{
    // The order matters: the form shows what was sent, and is left alone when nothing went or no
    // form exists yet.
    if (sendSettings() && hasForm())
        showSentSettings();
}

void MeasWindow::setWorker(CMeasThread* worker)
{
    measWorker = worker;
    connect(worker, &QThread::started, this, &MeasWindow::meas_started);
    connect(worker, &CMeasThread::sensor_opened, this, [this] {
        if (windowProfile.startedWhenSensorOpens)
            announce(windowProfile.startedText);
    });
    connect(worker, &CMeasThread::settings_applied, this, [this] {
        // runAnnounced keeps this to one line per run, even if the worker signals applied settings
        // again.
        if (windowProfile.startedWhenConfigured && !runAnnounced)
            announce(windowProfile.startedText);
    });
    connect(worker, &QThread::finished, this, &MeasWindow::meas_finished);
    connect(worker, &CMeasThread::meas_error, this, &MeasWindow::meas_error);
    connect(worker, &CMeasThread::waits_changed, this, &BaseDlg::waits_changed);
    // With pollMs at 50, data_available is not connected and the timer calls meas_hasdata() about
    // every 50 ms; at 0 the worker's signal does.
    if (windowProfile.pollMs > 0)
        connect(&poll, &QTimer::timeout, this, &MeasWindow::meas_hasdata);
    else
        connect(worker, &CMeasThread::data_available, this, &MeasWindow::meas_hasdata);
}

void MeasWindow::endWorker()
{
    poll.stop();
    if (measWorker)
        measWorker->stopAndWait();
}

bool MeasWindow::isRunning()
{
    return measWorker && measWorker->isRunning();
}

bool MeasWindow::isEnding()
{
    return measWorker && measWorker->isEnding();
}

bool MeasWindow::isStarting()
{
    return measWorker && measWorker->isStarting();
}

QList<silentcut::Wait> MeasWindow::sensorWaits()
{
    // Either answer being true implies a worker, so the pointer needs no test of its own here.
    return isEnding() || isStarting() ? measWorker->sensorWaits() : QList<silentcut::Wait>();
}

qint64 MeasWindow::endingBoundMs(qint64 nowMs)
{
    return isEnding() ? measWorker->endingBoundMs(nowMs) : -1;
}

QString MeasWindow::getName()
{
    return windowProfile.nameTranslated ? say(windowProfile.name) : QString::fromUtf8(windowProfile.name);
}

QPixmap MeasWindow::getIcon()
{
    return QPixmap(QLatin1String(windowProfile.icon));
}

void MeasWindow::start()
{
    ensureForm();
    if (isRunning())
        return;
    prepareStart();
    // Both flags are cleared before the worker starts, because its signals set them for the new
    // run.
    runFailed = false;
    runAnnounced = false;
    startWorker();
}

void MeasWindow::startWorker()
{
    if (windowProfile.pollMs > 0)
        poll.start();
    measWorker->startMeasurement();
}

void MeasWindow::stop()
{
    if (!isRunning())
        return;
    // For the window the run is not over with this request: that comes with the thread's finished
    // signal, in meas_finished().
    measWorker->requestMeasurementStop();
    stopRequested();
}

void MeasWindow::wait_for_stop_and_terminate(int iMSec)
{
    waitForThreadEnd(measWorker, iMSec, this, say(windowProfile.forcedEndText));
}

void MeasWindow::announce(const char* text)
{
    runAnnounced = true;
    tell(text);
}

void MeasWindow::tell(const char* text)
{
    if (!text)
        return;
    const QString line = say(text);
    emit send_message(line);
    if (windowProfile.traceStartStop)
        Tracer::traceInfo(line);
}

void MeasWindow::meas_started()
{
    if (!windowProfile.startedWhenSensorOpens && !windowProfile.startedWhenConfigured)
        announce(windowProfile.startedText);
    emit datasink_init();
    emit started();
    runStarted();
}

void MeasWindow::meas_finished()
{
    poll.stop();
    // What the worker queued after the last tick is still shown and sent on,
    // before the sinks hear of the stop and close their files. The worker
    // has ended, so one drain takes it all.
    if (windowProfile.pollMs > 0)
        drain();
    runFinished();
    // A run whose sensor never opened did not start either.
    if (runAnnounced || !windowProfile.stoppedOnlyAfterStarted) {
        runAnnounced = false;
        tell(windowProfile.stoppedText);
    }
    // Emitted for each finished run, even where the stopped line was withheld because no start was
    // announced.
    emit stopped();
}

void MeasWindow::meas_hasdata()
{
    drain();
}

void MeasWindow::meas_error()
{
    runFailed = true;
    // Where the hook answers false, the error text is not taken from the worker, and no message,
    // trace or log display follows from here.
    if (!measurementFailed())
        return;
    QString text;
    measWorker->takeMeasurementError(&text);
    if (windowProfile.errorText)
        emit send_message(QCoreApplication::translate(
            windowProfile.errorContext ? windowProfile.errorContext : windowProfile.context, windowProfile.errorText));
    // Most failures have been logged by the device; the worker adds text
    // only for those it detects itself.
    if (!text.isEmpty() || windowProfile.traceEmptyError)
        Tracer::traceError(text);
    emit showLog();
}
