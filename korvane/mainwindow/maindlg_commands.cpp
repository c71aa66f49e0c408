// Commands of the main window that are not measurement control: exports,
// global dialogs, sensor-window commands, status messages and closing.

#include "mainwindow/maindlg.h"

#include "foundation/applicationstylesheet.h"
#include "foundation/dlgcolors.h"
#include "foundation/tracer.h"
#include "mainwindow/aboutbox.h"
#include "mainwindow/cdlgconfiguration.h"
#include "mainwindow/cdlgtracelog.h"
#include "mainwindow/prgsettings.h"
#include "mainwindow/qmdisubwindowx.h"
#include "mainwindow/sensordlg.h"
#include "windowbase/basedlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLayout>
#include <QMdiArea>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSplashScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <functional>
#include <cmath>

void MainDlg::gui_hardcopy()
{
    const int i = activeWindowIndex();
    if (i < 0)
        return;
    const PrgSettings& p = programSettings();
    m_windows.at(i)->hardcopy(p.enableCtcCustomSize, p.setCtcWidth, p.setCtcHeight);
}

void MainDlg::gui_savedata()
{
    const int i = activeWindowIndex();
    if (i < 0)
        return;
    m_windows.at(i)->savedata(programSettings().setListSep);
}

void MainDlg::gui_copytoclipboard()
{
    const int i = activeWindowIndex();
    if (i < 0)
        return;
    const PrgSettings& p = programSettings();
    m_windows.at(i)->copytoclipboard(p.enableCtcNoInvert, p.enableCtcCustomSize, p.setCtcWidth, p.setCtcHeight);
}

void MainDlg::gui_saveimage()
{
    const int i = activeWindowIndex();
    if (i < 0)
        return;
    const PrgSettings& p = programSettings();
    m_windows.at(i)->savetofile(p.enableCtcNoInvert, p.enableCtcCustomSize, p.setCtcWidth, p.setCtcHeight);
}

void MainDlg::gui_about()
{
    showAboutBox(this);
}

void MainDlg::gui_prgconfig()
{
    CDlgConfiguration* configuration = configurationDialog();
    configuration->show();
    configuration->raise();
}

void MainDlg::gui_prgcolors()
{
    DlgColors* colors = colorDialog();
    colors->show();
    colors->raise();
}

void MainDlg::gui_prglog()
{
    m_traceLog->show();
    m_traceLog->raise();
    // Asked for by the user, unlike its own appearance on an error.
    m_traceLog->activateWindow();
}

void MainDlg::showVISAMgm()
{
    if (!m_visaConnections)
        return;
    const QString name = m_visaConnections->getName();
    if (name.isEmpty())
        return;
    const QList<QAction*> actions = m_menuActions;
    for (QAction* a : actions) {
        if (a && a->text() == name)
            a->trigger();
    }
}

void MainDlg::gui_toolbar()
{
    m_toolbar->setVisible(actionToolBar->isChecked());
}

void MainDlg::gui_settings()
{
    if (!actionSettings->isChecked()) {
        w_stacked->hide();
        return;
    }
    const int i = activeWindowIndex();
    if (QScrollArea* page = settingsPage(i)) {
        raiseSettingsPage(page);
        w_stacked->setVisible(true);
    }
}

void MainDlg::slot_colors_updated()
{
    Tracer::traceDebug(tr("Updating application style sheet."));
    qApp->setStyleSheet(buildApplicationStyleSheet());
    emit setDisableLCD(programSettings().disableLcd);
}

bool MainDlg::raiseSensorWindow(bool asMeasurement)
{
    if (!m_sensorWindow || m_subWindows.isEmpty())
        return false;
    if (asMeasurement) {
        if (!takeRunningFlag())
            return false;
        SetControlsState(false);
    }
    subWindow(0)->show();
    subWindow(0)->raise();
    return true;
}

void MainDlg::gui_sensorProperties()
{
    if (raiseSensorWindow(false))
        m_sensorWindow->show_properties();
}

void MainDlg::gui_sensor_app_assigment()
{
    if (raiseSensorWindow(false))
        m_sensorWindow->read_sensor_use();
}

void MainDlg::gui_sensorInformation()
{
    if (raiseSensorWindow(true))
        m_sensorWindow->read_info();
}

void MainDlg::gui_sensorSelfTest()
{
    if (raiseSensorWindow(true))
        m_sensorWindow->selftest();
}

QList<QMdiSubWindow*> MainDlg::arrangeableSubWindows() const
{
    QList<QMdiSubWindow*> subs;
    for (QMdiSubWindowX* sub : m_subWindows) {
        if (sub && !sub->isHidden() && !sub->isMinimized())
            subs << sub;
    }
    return subs;
}

void MainDlg::placeSubWindow(QMdiSubWindow* sub, const QRect& wanted, const QRect& area)
{
    if (sub->isMaximized())
        sub->showNormal();
    const QSize size = wanted.size().expandedTo(sub->minimumSizeHint()).expandedTo(sub->minimumSize());
    // A window larger than a tile overlaps its neighbours rather than the
    // edge of the work area.
    const int x = std::max(area.left(), std::min(wanted.left(), area.right() + 1 - size.width()));
    const int y = std::max(area.top(), std::min(wanted.top(), area.bottom() + 1 - size.height()));
    sub->setGeometry(QRect(QPoint(x, y), size));
}

namespace {

// Tiles of columns x rows over the area, each at least its window's least
// size: a row that cannot take the next window wraps, a row shares its
// width among its windows, and rows that do not fit go on below the area
// (the MDI area scrolls to them) instead of overlapping or cutting windows.
QVector<QRect> tileRows(const QVector<QSize>& least, const QRect& area, int columns)
{
    const int n = least.size();
    const int rows = (n + columns - 1) / columns;
    const int tileW = area.width() / columns;
    const int tileH = area.height() / rows;
    QVector<QRect> tiles(n);
    int y = area.top();
    for (int first = 0; first < n;) {
        int end = first, used = 0, height = 0;
        while (end < n && end - first < columns) {
            const int w = std::max(tileW, least[end].width());
            if (end > first && used + w > area.width())
                break;
            used += w;
            height = std::max(height, std::max(tileH, least[end].height()));
            ++end;
        }
        // The row's spare width goes to its windows in equal parts.
        const int extra = std::max(0, area.width() - used) / (end - first);
        int x = area.left();
        for (int k = first; k < end; ++k) {
            const int w = std::max(tileW, least[k].width()) + extra;
            tiles[k] = QRect(x, y, w, height);
            x += w;
        }
        y += height;
        first = end;
    }
    return tiles;
}

} // namespace

void MainDlg::tileSubWindows()
{
    const QList<QMdiSubWindow*> subs = arrangeableSubWindows();
    if (subs.isEmpty())
        return;
    const int n = subs.size();
    // Least sizes as the windows' pending style and layout changes leave them.
    QVector<QSize> least;
    for (QMdiSubWindow* sub : subs) {
        sub->ensurePolished();
        if (QWidget* content = sub->widget()) {
            content->ensurePolished();
            if (content->layout())
                content->layout()->activate();
        }
        if (sub->layout())
            sub->layout()->activate();
        least << sub->minimumSizeHint().expandedTo(sub->minimumSize());
    }
    // The squarest grid unless another column count leaves less outside the area.
    const int square = int(std::ceil(std::sqrt(double(n))));
    auto arrange = [&](const QRect& area, QRect* bounds) {
        QVector<QRect> best;
        qint64 bestOutside = 0;
        for (int c = 0; c <= n; ++c) {
            const QVector<QRect> tiles = tileRows(least, area, c == 0 ? square : c);
            QRect all;
            for (const QRect& r : tiles)
                all |= r;
            const QRect inside = all & area;
            const qint64 outside = qint64(all.width()) * all.height() - qint64(inside.width()) * inside.height();
            if (best.isEmpty() || outside < bestOutside) {
                best = tiles;
                bestOutside = outside;
                *bounds = all;
            }
        }
        return best;
    };
    // Tiles start at the top left of what the area holds, not of a scrolled view.
    m_mdiArea->horizontalScrollBar()->setValue(0);
    m_mdiArea->verticalScrollBar()->setValue(0);
    // The area as it is without scroll bars: they come and go with the tiles.
    QRect area(QPoint(0, 0), m_mdiArea->maximumViewportSize());
    QRect bounds;
    QVector<QRect> tiles = arrange(area, &bounds);
    // Rows below the area bring the vertical scroll bar, which takes its width.
    if (bounds.bottom() > area.bottom()) {
        area.setWidth(area.width() - m_mdiArea->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_mdiArea));
        tiles = arrange(area, &bounds);
    }
    for (int k = 0; k < n; ++k) {
        QMdiSubWindow* sub = subs.at(k);
        if (sub->isMaximized())
            sub->showNormal();
        sub->setGeometry(tiles.at(k));
    }
}

void MainDlg::cascadeSubWindows()
{
    const QList<QMdiSubWindow*> subs = arrangeableSubWindows();
    if (subs.isEmpty())
        return;
    // Cascaded windows fit the area, so the scroll bars of tiles beyond it go.
    m_mdiArea->horizontalScrollBar()->setValue(0);
    m_mdiArea->verticalScrollBar()->setValue(0);
    const QRect area(QPoint(0, 0), m_mdiArea->maximumViewportSize());
    const int step = std::max(m_mdiArea->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, subs.first()), 16);
    const int n = subs.size();
    // Each window two thirds of the area, at least what the steps leave.
    const int w = std::max(area.width() * 2 / 3, area.width() - (n - 1) * step);
    const int h = std::max(area.height() * 2 / 3, area.height() - (n - 1) * step);
    const int w0 = std::min(w, area.width());
    const int h0 = std::min(h, area.height());
    for (int k = 0; k < n; ++k) {
        const int offset = k * step;
        placeSubWindow(subs.at(k), QRect(area.left() + offset % std::max(area.width() - w0 + 1, 1),
                                         area.top() + offset % std::max(area.height() - h0 + 1, 1), w0, h0),
                       area);
        subs.at(k)->raise();
    }
    // The window the user works in stays in front.
    if (QMdiSubWindow* current = currentSubWindow())
        current->raise();
}

void MainDlg::receive_message(QString text)
{
    Ui_MainWindow::statusBar->showMessage(text, 5000);
}

void MainDlg::close_splash()
{
    if (m_splash)
        m_splash->close();
}

void MainDlg::update_from_splitter(int, int)
{
    m_splitterSizes = sp_main->sizes();
}

void MainDlg::gui_exit()
{
    close();
}

void MainDlg::gui_exit_no_save()
{
    m_saveOnExit = false;
    close();
}

namespace {

// What still runs at the exit: the windows, and the sensor window's
// openings and self test (named "the sensor's connection").
QList<BaseDlg*> stillRunning(const QList<BaseDlg*>& windows, SensorDlg* sensors)
{
    QList<BaseDlg*> running;
    for (BaseDlg* w : windows) {
        if (w == sensors ? sensors->usesSensor() : w->isRunning())
            running << w;
    }
    return running;
}

} // namespace

void MainDlg::sayExitWaits(const QList<BaseDlg*>& windows, qint64 untilMs, qint64 answeringUntilMs)
{
    const QList<BaseDlg*> running = stillRunning(windows, m_sensorWindow);
    QList<WaitNotice::Waiter> waiters;
    QStringList names;
    for (BaseDlg* w : running) {
        const QString what = w == m_sensorWindow ? tr("the sensor's connection") : w->getName();
        names << what;
        const QList<silentcut::Wait> waits = w->sensorWaits();
        if (!waits.isEmpty())
            waiters << WaitNotice::Waiter{what, waits};
    }
    const qint64 left = answeringUntilMs - silentcut::nowMs();
    if (!waiters.isEmpty())
        m_waitNotice->say(tr("Exit"), waiters, untilMs, true);
    else if (!names.isEmpty() && left > 0)
        m_waitNotice->sayLine(
            tr("Exit: waiting up to %1 s for %2 to end").arg((left + 999) / 1000).arg(names.join(tr(" and "))), false);
}

bool MainDlg::waitAtExit(const QList<BaseDlg*>& windows, qint64 untilMs)
{
    if (stillRunning(windows, m_sensorWindow).isEmpty())
        return true;
    // A sensor that answers, however late, gets its closing calls: its
    // window is waited for as long as what it still sends may take, each
    // call at its time-out; one that waits for a sensor that does not
    // answer, or knows no bound, ends the exit at its own limit.
    const qint64 ends = endingUntilMs(windows, silentcut::nowMs());
    const qint64 answeringUntilMs = std::max(untilMs, ends);
    const auto waitsForSilence = [&] {
        const QList<BaseDlg*> running = stillRunning(windows, m_sensorWindow);
        return std::any_of(running.begin(), running.end(), [](BaseDlg* w) { return !w->sensorWaits().isEmpty(); });
    };
    // The window keeps painting meanwhile; the user's input waits, so that
    // nothing new starts while the program ends. What the windows tell
    // (a wait, their end) is said, and ends the wait once all have ended.
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    // At the exit's own limit, and at the end of the answering sensors'.
    connect(&limit, &QTimer::timeout, &loop, [&] {
        const qint64 left = answeringUntilMs - silentcut::nowMs();
        if (waitsForSilence() || left <= 0)
            loop.quit();
        else
            limit.start(int(left));
    });
    QTimer again;
    again.setSingleShot(true);
    const auto look = [&] {
        // Past its own limit, a wait for a sensor that does not answer
        // ends the exit as soon as it is said.
        if (stillRunning(windows, m_sensorWindow).isEmpty()
            || (silentcut::nowMs() >= untilMs && waitsForSilence())) {
            loop.quit();
            return;
        }
        sayExitWaits(windows, untilMs, answeringUntilMs);
    };
    connect(&again, &QTimer::timeout, &loop, look);
    // The limit said counts down.
    QTimer tick;
    connect(&tick, &QTimer::timeout, &loop, look);
    tick.start(1000);
    for (BaseDlg* w : windows) {
        connect(w, &BaseDlg::waits_changed, &loop, look);
        // A window may say it stopped just before its thread's state does:
        // looked at again a moment later.
        connect(w, &BaseDlg::stopped, &loop, [&] {
            look();
            again.start(10);
        });
    }
    limit.start(int(std::max<qint64>(untilMs - silentcut::nowMs(), 0)));
    sayExitWaits(windows, untilMs, answeringUntilMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    const QList<BaseDlg*> running = stillRunning(windows, m_sensorWindow);
    // Never killed: the end of the process takes them along. The exit ends
    // at its limit: the user was told while it waited, in the status bar,
    // and no box holds the program any longer.
    for (BaseDlg* w : running) {
        const QString what = w == m_sensorWindow ? tr("the sensor's connection") : w->getName();
        int count = 0;
        const QString sensors = WaitNotice::sensors({{what, w->sensorWaits()}}, false, &count);
        Tracer::traceWarning(count == 0 ? tr("%1 did not end in time; it is left to the end of the program.").arg(what)
                             : count == 1
                                 ? tr("%1 did not end in time: it waits for %2, which does not answer. It is left "
                                      "to the end of the program.")
                                       .arg(what, sensors)
                                 : tr("%1 did not end in time: it waits for %2, which do not answer. It is left to "
                                      "the end of the program.")
                                       .arg(what, sensors));
    }
    return running.isEmpty();
}

void MainDlg::setExitWaitForTesting(int ms)
{
    s_exitWaitMs = ms > 0 ? ms : kExitWaitMs;
}

void MainDlg::closeEvent(QCloseEvent* event)
{
    // The wait below lets events through; a second close meanwhile is the same exit.
    if (m_closing) {
        event->ignore();
        return;
    }
    m_closing = true;
    Ui_MainWindow::statusBar->showMessage(tr("Terminating all measurements..."), 5000);
    const QList<BaseDlg*> windows = m_windows;
    // As Stop does: a window that does not run has nothing to stop, and its
    // stop would hand the controls back and forth once more.
    for (BaseDlg* w : windows) {
        if (w->isRunning())
            w->stop();
    }
    // The titles of those that still end say so.
    showEndingTitles();
    // A sensor being opened for its details is let go at once.
    if (m_sensorWindow)
        m_sensorWindow->abortSensorIo();
    // One limit for all: each window's stop cuts its sensor's waits, so
    // they end together.
    QList<BaseDlg*> waited = windows;
    if (m_sensorWindow && !waited.contains(m_sensorWindow))
        waited << m_sensorWindow;
    m_threadsLeftRunning = !waitAtExit(waited, silentcut::nowMs() + s_exitWaitMs);
    m_waitNotice->end();
    Ui_MainWindow::statusBar->showMessage(QString());
    m_traceLog->close();
    if (m_configuration)
        m_configuration->close();
    if (m_colors)
        m_colors->close();
    if (m_saveOnExit)
        saveSettingsAtExit();
    // Every window has been stopped and waited for: no sub-window may ask
    // whether to end a measurement because its title still says so.
    for (int i = 0; i < m_windows.size() && i < m_subWindows.size(); ++i)
        showRunTitle(i, RunTitle::Idle);
    m_mdiArea->closeAllSubWindows();
    // Frames never shown have not joined the area; they close all the same.
    // A window whose frame was never made was never open.
    for (QMdiSubWindowX* sub : qAsConst(m_subWindows)) {
        if (sub && !sub->mdiArea())
            sub->close();
    }
    event->accept();
    m_closed = true;
    m_startHold.reset();
}
