// The settings file and project files: one reader and one writer for both,
// and the application of the program options.

#include "mainwindow/maindlg.h"

#include "foundation/settingsfile.h"
#include "foundation/settingstable.h"
#include "foundation/tracer.h"
#include "foundation/uiprompter.h"
#include "mainwindow/cdlgconfiguration.h"
#include "mainwindow/cdlgcorrections.h"
#include "mainwindow/generaldlg.h"
#include "mainwindow/prgsettings.h"
#include "sqm/dlgsqmsettings.h"
#include "mainwindow/qmdisubwindowx.h"
#include "sensor/device/cdevicewmxz.h"
#include "windowbase/basedlg.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>

#include <algorithm>

namespace {

QSize screenSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize(1 << 14, 1 << 14);
}

// A size from a file, held to what the screen can show.
QSize boundedSize(const QSize& size, const QSize& screen)
{
    return QSize(std::min(size.width(), screen.width()), std::min(size.height(), screen.height()));
}

// A frame's place from a file, moved back where its title bar can be
// reached (a file from a larger screen, or one edited by hand).
QPoint reachable(const QPoint& pos, const QSize& size, const QSize& screen)
{
    constexpr int kGrip = 40;
    return QPoint(std::max(std::min(pos.x(), screen.width() - kGrip), kGrip - size.width()),
                  std::max(std::min(pos.y(), screen.height() - kGrip), 0));
}

// The main window's own keys as stored: read into this and then applied,
// gathered into it to be written.
struct MainWindowKeys {
    // Written for the record; a window that opens is centred.
    QPoint pos;
    QSize size{900, 700};
    bool maximized = false;
    int mainWidth = 500;
    int dockWidth = 250;
    bool dockShown = true;
    bool toolBarShown = true;
    // 1 once the tool bars' places below were written.
    int toolBarState = 0;
    QByteArray windowStates;
    GeneralNumbers rf;
    bool gammaOn = false;
    GammaNumbers gamma;
    QString sensorType = QStringLiteral("WMX-Z00");
    QString sensorSerial = QStringLiteral("000000");
    QString sensorHost;
};

// A window's frame in the area, under its "MDI-" group.
struct FrameKeys {
    QPoint pos;
    QSize size{550, 500};
    bool shown = false;
    bool maximized = false;
};

// Keys from the top of the file: the window's group, the tool bars' places
// and the program-wide choices.
const SettingsTable<MainWindowKeys>& mainWindowTable()
{
    static const SettingsTable<MainWindowKeys> table = [] {
        using K = MainWindowKeys;
        const K def;
        SettingsTable<K> t;
        t.variant(QStringLiteral("MainWindow/pos"), &K::pos, def.pos);
        t.variant(QStringLiteral("MainWindow/size"), &K::size, def.size);
        t.boolean(QStringLiteral("MainWindow/maximized"), &K::maximized, def.maximized);
        t.integer(QStringLiteral("MainWindow/w_main"), &K::mainWidth, def.mainWidth);
        // A dock narrower than this could not be found again.
        t.integer(QStringLiteral("MainWindow/w_dock"), &K::dockWidth, def.dockWidth, 50);
        t.boolean(QStringLiteral("MainWindow/settings.dock.show"), &K::dockShown, def.dockShown);
        t.boolean(QStringLiteral("MainWindow/settings.toolbar.show"), &K::toolBarShown, def.toolBarShown);
        t.integer(QStringLiteral("MainWindow/settings.toolbar.state"), &K::toolBarState, def.toolBarState);
        t.variant(QStringLiteral("mainwindow/windowStates"), &K::windowStates, def.windowStates);
        GeneralDlg::fields().addTo(t, [](K& k) -> GeneralNumbers& { return k.rf; });
        t.boolean(QStringLiteral("Global/misc.gamma.state"), &K::gammaOn, def.gammaOn);
        CDlgCorrections::fields().addTo(t, [](K& k) -> GammaNumbers& { return k.gamma; });
        t.text(QStringLiteral("Global/misc.sens.type"), &K::sensorType, def.sensorType);
        t.text(QStringLiteral("Global/misc.sens.serial"), &K::sensorSerial, def.sensorSerial);
        t.text(QStringLiteral("Global/misc.sens.host"), &K::sensorHost, def.sensorHost);
        return t;
    }();
    return table;
}

// The frame of the window at `index` in the list: until stored, frames are
// staggered and only the continuous window's is shown.
SettingsTable<FrameKeys> frameTable(int index, bool continuous)
{
    using K = FrameKeys;
    SettingsTable<K> t;
    t.variant(QStringLiteral("pos"), &K::pos, QPoint(5 * index, 5 * index));
    t.variant(QStringLiteral("size"), &K::size, K().size);
    t.boolean(QStringLiteral("show"), &K::shown, continuous);
    t.boolean(QStringLiteral("maximized"), &K::maximized, false);
    return t;
}

} // namespace

QStringList MainDlg::splitOptionString(const QString& text)
{
    // A plain scan: this runs at every start, where no pattern engine is
    // needed otherwise.
    QStringList parts;
    int begin = 0;
    for (int i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text.at(i) != QLatin1Char(';') && text.at(i) != QLatin1Char('\r')
            && text.at(i) != QLatin1Char('\n'))
            continue;
        if (i > begin)
            parts << text.mid(begin, i - begin);
        begin = i + 1;
    }
    return parts;
}

void MainDlg::readSettings(QSettings* s)
{
    const bool classic = isClassicMode();
    const QSize screen = screenSize();

    MainWindowKeys keys;
    mainWindowTable().read(*s, keys);
    m_splitterSizes = QList<int>{keys.mainWidth, keys.dockWidth};
    sp_main->setSizes(m_splitterSizes);
    actionSettings->setChecked(keys.dockShown);
    actionToolBar->setChecked(keys.toolBarShown);

    if (keys.toolBarState == 1)
        restoreState(keys.windowStates, 0);

    const QSize target = boundedSize(classic ? QSize(900, 400) : keys.size, screen);
    if (keys.maximized) {
        showMaximized();
    } else {
        resize(target);
        move((screen.width() - target.width()) / 2, (screen.height() - target.height()) / 4);
    }

    // Every frame normal first: while one is maximized, the area maximizes
    // each frame shown after it.
    for (int i = 0; i < m_subWindows.size(); ++i) {
        if (QMdiSubWindowX* sub = m_subWindows.at(i))
            sub->setWindowState(sub->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
        else
            m_pendingFrames[i].maximized = false;
    }
    QList<QMdiSubWindowX*> maximizedFrames;
    for (int i = 0; i < m_windows.size(); ++i) {
        if (i >= m_subWindows.size())
            continue;
        const QString name = m_windows.at(i)->getName();
        if (name.isEmpty())
            continue;
        const bool continuous = name.toUpper().contains(QLatin1String("CONTINUOUS"));
        FrameKeys frame;
        s->beginGroup(QStringLiteral("MDI-") + name);
        frameTable(i, continuous).read(*s, frame);
        s->endGroup();
        const bool visible = (classic && continuous) ? true : frame.shown;
        // A maximized frame keeps its place too: it returns there, and is
        // written so.
        const QSize size = boundedSize(frame.size, screen);
        const QPoint place = reachable(frame.pos, size, screen);
        QMdiSubWindowX* sub = visible ? subWindow(i) : m_subWindows.at(i);
        if (!sub) {
            // A closed window without a frame: the frame is made where the
            // settings place it, maximized when it is opened if they say so.
            PendingFrame& pending = m_pendingFrames[i];
            pending.geometry = QRect(place, size);
            pending.placed = true;
            pending.maximized = frame.maximized;
            continue;
        }
        sub->resize(size);
        sub->move(place);
        if (frame.maximized) {
            // A closed frame that has not joined the area only notes it: it
            // joins maximized when it is opened, and is written so meanwhile.
            if (!visible && !sub->mdiArea())
                sub->setWindowState(sub->windowState() | Qt::WindowMaximized);
            else if (visible)
                maximizedFrames << sub;
            else
                sub->showMaximized();
        }
        sub->setVisible(visible);
        if (classic && continuous)
            maximizedFrames << sub;
    }
    // Last, so that the frames shown after it stay as they were.
    for (QMdiSubWindowX* sub : qAsConst(maximizedFrames))
        sub->showMaximized();
    // The forms of the windows shown were made and styled as they joined;
    // their settings panels, made in pages not yet shown, are styled when
    // a page is shown in the dock. Styled now (by the events the windows'
    // settings may run), moving a page into the dock would style it anew.
    QCoreApplication::removePostedEvents(nullptr, QEvent::PolishRequest);

    m_general->setFrequency(keys.rf.frequency);
    m_general->setLevelOffset(keys.rf.levelOffset);
    m_corrections->setGammaState(keys.gammaOn, keys.gamma.magnitude, keys.gamma.phase);
    m_sensorRead = QStringList{keys.sensorType, keys.sensorSerial, keys.sensorHost};
    m_general->setPreferredSensor(keys.sensorType, keys.sensorSerial, keys.sensorHost);

    ::readPrgSettings(*s, programSettings());

    emit rfofs_changed(keys.rf.levelOffset);
    emit rffreq_changed(keys.rf.frequency);

    if (m_configuration)
        m_configuration->inForceChanged();
    m_sensorDb.readSettings(*s);
    if (m_sqmPanel)
        m_sqmPanel->readSettings(s);
    else
        DlgSQMSettings::readRecord(s, *m_sqmSettings);

    gui_settingschanged();
    emit readPrgSettings(s);
}

void MainDlg::writeSettings(QSettings* s)
{
    MainWindowKeys keys;
    keys.pos = pos();
    keys.size = size();
    keys.maximized = isMaximized();
    if (m_splitterSizes.size() >= 2) {
        keys.mainWidth = m_splitterSizes.at(0);
        keys.dockWidth = m_splitterSizes.at(1);
    }
    keys.dockShown = actionSettings->isChecked();
    keys.toolBarShown = actionToolBar->isChecked();
    keys.toolBarState = 1;
    keys.windowStates = saveState(0);

    for (int i = 0; i < m_windows.size(); ++i) {
        if (i >= m_subWindows.size())
            continue;
        const QString name = m_windows.at(i)->getName();
        if (name.isEmpty())
            continue;
        FrameKeys frame;
        if (const QMdiSubWindowX* sub = m_subWindows.at(i)) {
            const QRect place = sub->normalFrameGeometry();
            frame.pos = place.topLeft();
            frame.size = place.size();
            frame.shown = sub->isVisible();
            frame.maximized = sub->isMaximized();
        } else {
            // Never opened: where the settings placed it.
            const PendingFrame& pending = m_pendingFrames.at(i);
            frame.pos = pending.geometry.topLeft();
            frame.size = pending.geometry.size();
            frame.maximized = pending.maximized;
        }
        s->beginGroup(QStringLiteral("MDI-") + name);
        frameTable(i, false).write(*s, frame);
        s->endGroup();
    }

    keys.rf.frequency = m_general->frequency();
    keys.rf.levelOffset = m_general->levelOffset();
    if (!m_sensorScanned && m_sensorRead.size() == 3) {
        // No scan has chosen a sensor yet.
        keys.sensorType = m_sensorRead.at(0);
        keys.sensorSerial = m_sensorRead.at(1);
        keys.sensorHost = m_sensorRead.at(2);
    } else {
        m_general->getSensor(keys.sensorType, keys.sensorSerial, keys.sensorHost);
        // A scan under way has emptied the list: the sensor chosen before.
        if (keys.sensorType.isEmpty() && keys.sensorSerial.isEmpty())
            m_general->getPreferredSensor(keys.sensorType, keys.sensorSerial, keys.sensorHost);
    }
    keys.gammaOn = m_corrections->getGammaState();
    keys.gamma = m_corrections->gammaChoice();
    mainWindowTable().write(*s, keys);

    ::writePrgSettings(*s, programSettings());

    m_sensorDb.writeSettings(*s);
    if (m_sqmPanel)
        m_sqmPanel->writeSettings(s);
    else
        DlgSQMSettings::writeRecord(s, *m_sqmSettings);
    emit writePrgSettings(s);
}

void MainDlg::gui_settingschanged()
{
    const PrgSettings& p = programSettings();
    // The box governs: unticked, the sensors' own time-out is back at once.
    if (p.enableSensorTimo)
        CDeviceWmxZ::setUsbSensorTimeout(p.setSensorTimo);
    else
        CDeviceWmxZ::clearUsbSensorTimeout();
    emit setDisableTransparency(p.disableTraceTransparency);
    if (p.enableTracePoints)
        emit setTrcPoints(p.setTracePoints);
    if (p.enableTraceURate)
        emit setURate(p.setTraceURate);
    QStringList options = splitOptionString(p.setOptions);
    emit setDebugOptions(options);
    if (p.enableMeasTimo)
        emit setMTimo(p.setMeasTimo);
    emit setDisableLCD(p.disableLcd);
    emit setDisableAntiAliasing(p.disableAntiAliasing);
    // The data logger declares its separator as a property.
    if (m_dataLogger)
        m_dataLogger->setProperty("listSeparator", p.setListSep);
}

QString MainDlg::projectFolder() const
{
    const QString folder = QDir::homePath() + QStringLiteral("/Velda-Kornish/KVN");
    QDir().mkpath(folder);
    return folder;
}

void MainDlg::gui_loadsettings()
{
    const QString folder = projectFolder();
    const QString file = UiPrompter::current().openFileName(this, tr("Load settings"), folder, QStringLiteral("*.ini"));
    if (file.isEmpty())
        return;
    // Checked whole before anything is taken: a file that is no project
    // would read as all defaults and every window would lose its settings.
    SettingsFile project;
    SettingsFile::ReadRules rules;
    rules.kind = [this](const QSettings& settings) { return notAProjectReason(settings); };
    filedoor::Failure failure;
    if (!project.load(file, rules, &failure)) {
        const QString text = failure.message(tr("The project"), tr("was not loaded"));
        Tracer::traceError(text);
        UiPrompter::current().warning(this, QStringLiteral("Korvane"), text);
        return;
    }
    Ui_MainWindow::statusBar->showMessage(tr("Loading settings->.."), 5000);
    readSettings(&project.settings());
}

QString MainDlg::notAProjectReason(const QSettings& s)
{
    // The groups every window writes now: a project of this program holds
    // at least one of them, whatever windows it was made with.
    if (m_programGroups.isEmpty()) {
        SettingsFile scratch;
        writeSettings(&scratch.settings());
        m_programGroups = scratch.settings().childGroups();
    }
    for (const QString& group : s.childGroups()) {
        if (m_programGroups.contains(group) || group.startsWith(QLatin1String("MDI-")))
            return QString();
    }
    return tr("it holds none of the settings this program writes");
}

void MainDlg::gui_savesettings()
{
    const QString folder = projectFolder();
    QString file = UiPrompter::current().saveFileName(this, tr("Save settings"), folder, QStringLiteral("*.ini"));
    if (file.isEmpty())
        return;
    if (!file.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive))
        file += QStringLiteral(".ini");
    // A fresh file: what the program holds now, not the old file's keys
    // beside it. The settings are made bound to no file, so the windows
    // write nothing beside it (the script's working copy) until the
    // project itself is saved.
    filedoor::Failure failure;
    SettingsFile project;
    bool saved = filedoor::canWrite(file, &failure);
    if (saved) {
        writeSettings(&project.settings());
        saved = project.save(file, &failure);
    }
    if (!saved) {
        const QString text = failure.message(tr("The project"), tr("was not saved"));
        Tracer::traceError(text);
        UiPrompter::current().warning(this, QStringLiteral("Korvane"), text);
        return;
    }
    project.setFilePath(file);
    writeSettings(&project.settings());
    Ui_MainWindow::statusBar->showMessage(tr("Settings saved to '%1'.").arg(QDir::toNativeSeparators(file)), 5000);
}

void MainDlg::saveSettingsAtExit()
{
    const QString path = settingsFilePath();
    // Keys other parts of the program keep there stay; a file that cannot
    // be read now is not overwritten by what would then be a part of it.
    SettingsFile store;
    SettingsFile::ReadRules rules;
    rules.missingIsEmpty = true;
    rules.emptyIsEmpty = true;
    filedoor::Failure failure;
    bool saved = store.load(path, rules, &failure);
    if (saved) {
        writeSettings(&store.settings());
        saved = store.save(path, &failure, true);
    }
    if (saved)
        return;
    const QString text = failure.message(tr("The settings could not be saved to"));
    Tracer::traceError(text);
    UiPrompter::current().warning(this, QStringLiteral("Korvane"), text);
}
