// Measurement control: the one-activity rule, window selection, the action
// states and the reactions to sensor and device changes.

#include "mainwindow/maindlg.h"

#include "foundation/settingsfile.h"
#include "foundation/unstyledwidgetguard.h"
#include "mainwindow/cdlgcorrections.h"
#include "mainwindow/cscan.h"
#include "mainwindow/generaldlg.h"
#include "mainwindow/qmdisubwindowx.h"
#include "mainwindow/sensordlg.h"
#include "sensor/device/cdevicevisa.h"
#include "windowbase/basedlg.h"
#include "windowbase/heldsensorlimits.h"

#include <QApplication>
#include <QMdiArea>
#include <QScrollArea>
#include <QSettings>
#include <QStackedWidget>
#include <QLayout>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

int MainDlg::indexOfSubWindow(QMdiSubWindow* sub) const
{
    if (!sub)
        return -1;
    for (int i = 0; i < m_windows.size() && i < m_subWindows.size(); ++i) {
        if (m_subWindows.at(i) == sub)
            return i;
    }
    return -1;
}

QMdiSubWindow* MainDlg::currentSubWindow() const
{
    if (!m_mdiArea)
        return nullptr;
    // Another window of the program (the message log after an error) takes
    // the activation from the MDI area; the sub-window the user worked in is
    // still the one that Start and the commands mean.
    QMdiSubWindow* sub = m_mdiArea->currentSubWindow();
    return sub && !sub->isHidden() ? sub : nullptr;
}

int MainDlg::activeWindowIndex() const
{
    return indexOfSubWindow(currentSubWindow());
}

bool MainDlg::takeRunningFlag()
{
    QMutexLocker lock(&m_mutex);
    if (m_running)
        return false;
    m_running = true;
    return true;
}

void MainDlg::SetControlsState(bool bState)
{
    actionMeasStop->setEnabled(!bState);
    actionMeasStart->setEnabled(bState);
    actionMeasDefault->setEnabled(bState);
    actionProperties->setEnabled(bState);
    actionRead_Info->setEnabled(bState);
    actionSelfTest->setEnabled(bState);
    actionSaveSettings->setEnabled(bState);
    actionLoadSettings->setEnabled(bState);
    m_general->setSensorSelectable(bState);
    QCoreApplication::processEvents();
}

void MainDlg::showRunTitle(int index, RunTitle run)
{
    // A frame not made yet takes the name when it is made; one that starts
    // is made now.
    QMdiSubWindowX* sub = run == RunTitle::Running ? subWindow(index) : m_subWindows.at(index);
    if (!sub)
        return;
    QString title = m_windows.at(index)->getName();
    if (run == RunTitle::Running)
        title += QStringLiteral("  RUNNING");
    else if (run == RunTitle::Stopping)
        title += QStringLiteral("  STOPPING");
    if (sub->windowTitle() == title)
        return;
    sub->setWindowTitle(title);
    sub->update();
}

void MainDlg::showEndingTitles()
{
    // It no longer measures: the title must not say it does.
    for (int i = 0; i < m_windows.size() && i < m_subWindows.size(); ++i) {
        BaseDlg* w = m_windows.at(i);
        if (w->isRunning() && w->isEnding())
            showRunTitle(i, RunTitle::Stopping);
    }
}

QList<WaitNotice::Waiter> MainDlg::endingWaits()
{
    QList<WaitNotice::Waiter> waiters;
    for (BaseDlg* w : qAsConst(m_windows)) {
        if (w->isRunning() && w->isEnding())
            waiters << WaitNotice::Waiter{w->getName(), w->sensorWaits()};
    }
    return waiters;
}

void MainDlg::sayWaits()
{
    // The exit says what it waits for itself.
    if (m_closing)
        return;
    showEndingTitles();
    const QList<WaitNotice::Waiter> ending = endingWaits();
    QList<WaitNotice::Waiter> starting;
    // A start held back by the opening of the sensor just chosen, and a run
    // that opens its sensors.
    QString held;
    if (m_startAfterOpening && m_sensorWindow) {
        starting << WaitNotice::Waiter{m_sensorWindow->getName(), m_sensorWindow->sensorWaits()};
        const QString sensor = m_sensorWindow->detailsSensor();
        if (!sensor.isEmpty())
            held = tr("Starting: reading the details of %1").arg(sensor);
    }
    for (BaseDlg* w : qAsConst(m_windows)) {
        if (w->isRunning() && w->isStarting())
            starting << WaitNotice::Waiter{w->getName(), w->sensorWaits()};
    }
    const QString tell = tr("Starting");
    const auto anyWait = [](const QList<WaitNotice::Waiter>& waiters) {
        return std::any_of(waiters.begin(), waiters.end(), [](const WaitNotice::Waiter& w) { return !w.waits.isEmpty(); });
    };
    const bool startingWaits = anyWait(starting);
    // A run that ends on a sensor that answers, however late, waits for its
    // closing commands: once that lasts, it is said too.
    const qint64 now = silentcut::nowMs();
    if (ending.isEmpty()) {
        m_endingSinceMs = 0;
        m_endingUntil.clear();
        m_endingLogged = false;
        m_startWhileEndingSaid = false;
    } else if (m_endingSinceMs == 0) {
        m_endingSinceMs = now;
    }
    const qint64 endingFor = m_endingSinceMs == 0 ? 0 : now - m_endingSinceMs;
    if (!ending.isEmpty() && endingFor < silentcut::kSayAfterMs && !m_endingLine.isActive())
        m_endingLine.start(int(silentcut::kSayAfterMs - endingFor));
    if (!ending.isEmpty() && !anyWait(ending) && endingFor >= silentcut::kSayAfterMs) {
        // Counted down to what the ends still send, each call at its
        // time-out; no number while one of them knows no bound.
        const qint64 until = endingUntilMs(m_windows, now);
        const qint64 left = until < 0 ? 0 : until - now;
        QString line = tr("Stopping: waiting for %1 to end").arg(endingNames());
        if (left > 0) {
            line = tr("Stopping: waiting up to %1 s for %2 to end").arg((left + 999) / 1000).arg(endingNames());
            m_endingLine.start(int((left - 1) % 1000 + 1));
        }
        if (!std::exchange(m_endingLogged, true))
            Tracer::traceInfo(line);
        m_waitNotice->sayLine(line, false);
    } else if (!ending.isEmpty()) {
        m_waitNotice->say(tr("Stopping"), ending);
    } else if (!held.isEmpty() && !startingWaits)
        m_waitNotice->sayLine(held);
    else if (!starting.isEmpty())
        m_waitNotice->say(tell, starting);
    else
        m_waitNotice->end();
}

qint64 MainDlg::endingUntilMs(const QList<BaseDlg*>& windows, qint64 now)
{
    qint64 until = 0;
    for (BaseDlg* w : windows) {
        if (!w->isRunning() || !w->isEnding())
            continue;
        // Taken once: what remains only shrinks as the end goes on.
        qint64& own = m_endingUntil[w];
        if (own <= 0) {
            const qint64 bound = w->endingBoundMs(now);
            own = bound < 0 ? -1 : now + bound;
        }
        if (own < 0)
            return -1;
        until = std::max(until, own);
    }
    return until;
}

QString MainDlg::endingNames() const
{
    QStringList names;
    for (BaseDlg* w : m_windows) {
        if (w->isRunning() && w->isEnding())
            names << w->getName();
    }
    return names.join(tr(" and "));
}

void MainDlg::sayStartWhileEnding()
{
    // A stop may take its sensors' time-outs: the start is not kept for
    // later, and the user hears once why nothing started.
    const QString names = endingNames();
    if (names.isEmpty() || m_closing || std::exchange(m_startWhileEndingSaid, true))
        return;
    Tracer::traceInfo(tr("%1 is still stopping; press Start again once it has stopped.").arg(names));
}

void MainDlg::gui_meas_start()
{
    // The sensor just chosen is still being opened for its details: the
    // measurement starts once that session is closed.
    if (m_sensorWindow && m_sensorWindow->isOpening()) {
        if (!m_startAfterOpening) {
            // Said at once, Start taken and Stop offered, which takes the
            // start back.
            m_startAfterOpening = true;
            sayWaits();
            updateMenus();
            m_sensorWindow->whenOpened([this] {
                // A Stop meanwhile took the start back.
                if (!m_startAfterOpening)
                    return;
                m_startAfterOpening = false;
                sayWaits();
                updateMenus();
                gui_meas_start();
            });
        }
        return;
    }
    if (!takeRunningFlag()) {
        Tracer::traceInfo(tr("Another measurement is already running!"));
        return;
    }
    QMdiSubWindow* active = currentSubWindow();
    emit start_req();
    const int i = indexOfSubWindow(active);
    if (i < 0) {
        // Nothing to start: give the flag back so the next start is not refused.
        {
            QMutexLocker lock(&m_mutex);
            m_running = false;
        }
        emit all_stopped();
        updateMenus();
        return;
    }
    showRunTitle(i, RunTitle::Running);
    SetControlsState(false);
    BaseDlg* w = m_windows.at(i);
    w->start();
    // A start that began no run (refused, failed at once, or a window that
    // never runs) gives the activity back: Start and Stop say what the
    // window's state says.
    if (!w->isRunning()) {
        if (m_running)
            meas_stopped();
        return;
    }
    const QString name = w->getName();
    for (BaseDlg* sink : m_windows) {
        if (!sink->isDataSink())
            continue;
        sink->slot_datasink_setHeadline(name);
        sink->repaint();
    }
}

void MainDlg::gui_meas_stop()
{
    if (std::exchange(m_startAfterOpening, false))
        updateMenus();
    const QList<BaseDlg*> windows = m_windows;
    for (int i = 0; i < windows.size(); ++i) {
        if (!windows.at(i)->isRunning())
            continue;
        // Before the stop: a run that ends at once is told to the window at
        // its next poll, and until then the title says it stops, not that
        // it measures; one that says so at once sets the title back itself.
        if (i < m_subWindows.size())
            showRunTitle(i, RunTitle::Stopping);
        windows.at(i)->stop();
    }
    // At once, not at the next look: the title no longer says RUNNING.
    sayWaits();
}

void MainDlg::gui_meas_default()
{
    if (m_running) {
        Tracer::traceInfo(tr("Cannot reset while measurement is running!"));
        return;
    }
    const int i = activeWindowIndex();
    if (i < 0)
        return;
    // Empty settings: every value reads as its default.
    SettingsFile empty;
    m_windows.at(i)->readSettings(&empty.settings());
}

void MainDlg::showSettingsPageOf(int i)
{
    QScrollArea* page = settingsPage(i);
    if (actionSettings->isChecked() && page) {
        raiseSettingsPage(page);
        w_stacked->setVisible(true);
    } else {
        w_stacked->setVisible(false);
    }
}

void MainDlg::raiseSettingsPage(QScrollArea* page)
{
    // A page joins the stack when it is first shown (see createWindows).
    if (w_stacked->indexOf(page) < 0) {
        // A page not yet shown is not yet styled: it is styled once when
        // shown, not also for the style change of its move into the stack.
        const UnstyledWidgetGuard guard;
        w_stacked->addWidget(page);
    }
    w_stacked->setCurrentWidget(page);
}

void MainDlg::gui_meas_select(const int& index)
{
    const int n = m_windows.size();
    if (index < 0 || index >= 3 * n)
        return;
    if (index < 2 * n) {
        const int i = index < n ? index : index - n;
        QMdiSubWindowX* sub = subWindow(i);
        sub->setVisible(true);
        if (sub->isMinimized())
            sub->showNormal();
        // The window's panel first: it narrows the area the window is
        // fitted into, at once rather than at the next layout pass.
        showSettingsPageOf(i);
        sp_main->refresh();
        if (QLayout* l = w_main->layout())
            l->activate();
        // A style sheet applied after the window was made may have grown
        // what its content needs; nothing is cut at the edges.
        if (!sub->isMaximized())
            fitIntoArea(sub);
        m_mdiArea->setActiveSubWindow(sub);
        return;
    }
    w_stacked->setVisible(false);
    for (int i = 0; i < n; ++i) {
        QMdiSubWindowX* sub = m_subWindows.at(i);
        if (!sub || !sub->isVisible())
            continue;
        m_mdiArea->setActiveSubWindow(sub);
        if (actionSettings->isChecked() && hasSettingsPage(i))
            showSettingsPageOf(i);
        return;
    }
    m_mdiArea->setActiveSubWindow(nullptr);
}

void MainDlg::fitIntoArea(QMdiSubWindowX* sub)
{
    // A style sheet applied after the window was made may have grown what
    // its content needs; nothing is cut at the edges.
    QSize size = sub->size().expandedTo(sub->minimumSizeHint());
    // A window opens inside the area, its close button in sight, where the
    // area has room for what it needs.
    const QSize area = m_mdiArea->viewport()->size();
    if (m_mdiArea->isVisible() && !area.isEmpty()) {
        size = size.boundedTo(area).expandedTo(sub->minimumSizeHint());
        const int x = std::max(0, std::min(sub->x(), area.width() - size.width()));
        const int y = std::max(0, std::min(sub->y(), area.height() - size.height()));
        sub->move(x, y);
    }
    sub->resize(size);
}

void MainDlg::setActiveSubWindow(QWidget* window)
{
    if (!window)
        return;
    m_mdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(window));
}

void MainDlg::meas_started()
{
    SetControlsState(false);
    m_general->setRunStatus(true);
    sayWaits();
}

void MainDlg::meas_stopped()
{
    for (int i = 0; i < m_windows.size() && i < m_subWindows.size(); ++i)
        showRunTitle(i, RunTitle::Idle);
    SetControlsState(true);
    m_general->setRunStatus(false);
    m_running = false;
    sayWaits();
    emit all_stopped();
    updateMenus();
    // A window that said it stopped before its state did is read again
    // once its call has returned.
    auto* w = qobject_cast<BaseDlg*>(sender());
    if (w && w->isRunning())
        QTimer::singleShot(0, this, [this] { updateMenus(); });
    if (m_scanPending)
        DeviceChanged(QString());
}

void MainDlg::meas_req_start(long lVal)
{
    auto* w = qobject_cast<BaseDlg*>(sender());
    if (!w)
        return;
    if (!takeRunningFlag())
        return;
    emit start_req();
    w->meas_ack_start(lVal);
}

void MainDlg::log_started()
{
    m_general->setLogStatus(true);
}

void MainDlg::log_stopped()
{
    m_general->setLogStatus(false);
}

void MainDlg::DeviceChanged(const QString& sensor)
{
    Tracer::traceInfo(tr("Device change detected."));
    {
        QMutexLocker lock(&m_mutex);
        // A scan thread that has reported but not yet ended would refuse the
        // next scan; its end runs the scan instead.
        const bool scanFinishing = sensor.isEmpty() && m_sensorWindow && m_sensorWindow->getScanThread()
                                   && m_sensorWindow->getScanThread()->isRunning();
        if (m_running || scanFinishing) {
            m_scanPending = true;
            Tracer::traceInfo(tr("... will scan when measurement has finished."));
            return;
        }
        m_running = true;
        m_scanPending = false;
    }
    QCoreApplication::processEvents();
    // Without a sensor window nothing reports back, and after the exit (which
    // may come in the events just run) no scan starts: give the flag back.
    if (!m_sensorWindow || m_closed) {
        meas_stopped();
        return;
    }
    m_sensorWindow->scan(sensor, QString(), QString());
}

void MainDlg::scanThreadFinished()
{
    // A scan that ended without a word still ends the start's hold.
    endStartHold();
    bool run = false;
    {
        QMutexLocker lock(&m_mutex);
        run = m_scanPending && !m_running;
    }
    if (run)
        DeviceChanged(QString());
}

void MainDlg::run_post_scan_actions()
{
    QString type, serial, host;
    m_general->getSensor(type, serial, host);
    if (!type.isEmpty() && isClassicMode() && !type.contains(QLatin1String("Z00"), Qt::CaseInsensitive)) {
        QCoreApplication::processEvents();
        Tracer::traceInfo(tr("Starting measurement..."));
        gui_meas_start();
    }
}

void MainDlg::gui_sensor_changed()
{
    Tracer::traceDebug(QStringLiteral("MainDlg::gui_sensor_changed()"));
    QString type, serial, host;
    m_general->getSensor(type, serial, host);
    if (type.isEmpty() || serial.isEmpty()) {
        Ui_MainWindow::statusBar->showMessage(tr("No sensor selected !"), 5000);
        return;
    }
    m_device->SetSensorType(type);
    m_device->SetSerialNumber(serial);
    m_device->SetSensorHost(host);
    {
        // The windows take the sensor, then its frequency range and the
        // corrections; what each holds inside the new limits is said once,
        // after all of it.
        std::vector<std::unique_ptr<BaseDlg::NoteHold>> holds;
        for (BaseDlg* w : qAsConst(m_windows))
            holds.push_back(std::make_unique<BaseDlg::NoteHold>(w));
        emit setSensor(type, serial, host);
        m_general->showSQMControls(m_device->isSQMSensor());
        showChosenSensorFrequencyRange();
        m_corrections->emitCorrections();
    }
    updateMenus();
    if (!host.isEmpty())
        Tracer::traceInfo(tr("Selected Sensor: ") + host);
    else
        Tracer::traceInfo(tr("Selected Sensor: ") + type + QStringLiteral(", ") + serial);
}

void MainDlg::showChosenSensorFrequencyRange()
{
    // As the windows hold it: what the sensor reported at its last opening,
    // else its type's.
    QString type, serial, host;
    m_general->getSensor(type, serial, host);
    const SensorLimits range = heldSensorLimits(*m_device, type, serial, host).range;
    m_general->setFrequencyRange(range.minFreq, range.maxFreq);
}

void MainDlg::updateMenus(QMdiSubWindow*)
{
    const int i = activeWindowIndex();
    if (i < 0) {
        showStartRefusal(QString());
        actionMeasStop->setEnabled(false);
        actionMeasStart->setEnabled(false);
        actionSettings->setEnabled(false);
        // Whatever runs keeps its running control state until it stops.
        const bool idle = !m_running;
        actionProperties->setEnabled(idle);
        actionRead_Info->setEnabled(idle);
        actionSelfTest->setEnabled(idle);
        actionSaveSettings->setEnabled(idle);
        actionLoadSettings->setEnabled(idle);
        m_general->setSensorSelectable(idle);
        actionDataSave->setEnabled(false);
        actionHardcopy->setEnabled(false);
        actionCopyToClipboard->setEnabled(false);
        actionSaveImage->setEnabled(false);
        return;
    }
    BaseDlg* w = m_windows.at(i);
    actionSettings->setEnabled(hasSettingsPage(i));
    showSettingsPageOf(i);
    actionDataSave->setEnabled(w->canSaveData());
    actionHardcopy->setEnabled(w->canPrint());
    actionCopyToClipboard->setEnabled(w->canCopyToClipboard());
    actionSaveImage->setEnabled(w->canSaveImage());
    const bool startable = w->canStart();
    actionMeasStart->setEnabled(!m_running && !m_startAfterOpening && startable);
    actionMeasStop->setEnabled(w->isRunning() || m_startAfterOpening);
    // A grey Start says why.
    const QString refusal = startable ? QString() : w->startRefusal();
    actionMeasStart->setToolTip(refusal.isEmpty() ? actionMeasStart->text() : refusal);
    actionMeasStart->setStatusTip(refusal);
    showStartRefusal(m_running ? QString() : refusal);
    m_general->SetDimSettings(w->dimGeneralSettings());
}

void MainDlg::showStartRefusal(const QString& refusal)
{
    QStatusBar* bar = Ui_MainWindow::statusBar;
    if (!refusal.isEmpty()) {
        bar->showMessage(refusal, 10000);
        shownRefusal = refusal;
        return;
    }
    // A refusal that no longer holds leaves at once, not when its time is up.
    if (!shownRefusal.isEmpty() && bar->currentMessage() == shownRefusal)
        bar->clearMessage();
    shownRefusal.clear();
}
