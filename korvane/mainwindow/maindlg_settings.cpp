// The settings file and project files: one reader and one writer for both,
// and the application of the program options.

#include "mainwindow/maindlg.h"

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
#include <QGuiApplication>
#include <QRegularExpression>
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

} // namespace

QStringList MainDlg::splitOptionString(const QString& text)
{
    return text.split(QRegularExpression(QStringLiteral("[;\r\n]")), Qt::SkipEmptyParts);
}

void MainDlg::readSettings(QSettings* s)
{
    const bool classic = isClassicMode();
    const QSize screen = screenSize();

    s->beginGroup(QStringLiteral("MainWindow"));
    const bool maximized = s->value(QStringLiteral("maximized"), false).toBool();
    QSize target = classic ? QSize(900, 400) : s->value(QStringLiteral("size"), QSize(900, 700)).toSize();
    const int wMain = s->value(QStringLiteral("w_main"), 500).toInt();
    const int wDock = std::max(s->value(QStringLiteral("w_dock"), 250).toInt(), 50);
    m_splitterSizes = QList<int>{wMain, wDock};
    sp_main->setSizes(m_splitterSizes);
    actionSettings->setChecked(s->value(QStringLiteral("settings.dock.show"), true).toBool());
    actionToolBar->setChecked(s->value(QStringLiteral("settings.toolbar.show"), true).toBool());
    const int toolbarState = s->value(QStringLiteral("settings.toolbar.state"), 0).toInt();
    s->endGroup();

    if (toolbarState == 1)
        restoreState(s->value(QStringLiteral("mainwindow/windowStates")).toByteArray(), 0);

    target = boundedSize(target, screen);
    if (maximized) {
        showMaximized();
    } else {
        resize(target);
        move((screen.width() - target.width()) / 2, (screen.height() - target.height()) / 4);
    }

    // Every frame normal first: while one is maximized, the area maximizes
    // each frame shown after it.
    for (QMdiSubWindowX* sub : qAsConst(m_subWindows)) {
        if (sub)
            sub->setWindowState(sub->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
    }
    QList<QMdiSubWindowX*> maximizedFrames;
    for (int i = 0; i < m_windows.size(); ++i) {
        if (i >= m_subWindows.size() || !m_subWindows.at(i))
            continue;
        const QString name = m_windows.at(i)->getName();
        if (name.isEmpty())
            continue;
        QMdiSubWindowX* sub = m_subWindows.at(i);
        s->beginGroup(QStringLiteral("MDI-") + name);
        const bool continuous = name.toUpper().contains(QLatin1String("CONTINUOUS"));
        const bool visible = (classic && continuous) ? true : s->value(QStringLiteral("show"), continuous).toBool();
        // A maximized frame keeps its place too: it returns there, and is
        // written so.
        const QSize size = boundedSize(s->value(QStringLiteral("size"), QSize(550, 500)).toSize(), screen);
        sub->resize(size);
        sub->move(reachable(s->value(QStringLiteral("pos"), QPoint(5 * i, 5 * i)).toPoint(), size, screen));
        if (s->value(QStringLiteral("maximized"), false).toBool()) {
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
        s->endGroup();
    }
    // Last, so that the frames shown after it stay as they were.
    for (QMdiSubWindowX* sub : qAsConst(maximizedFrames))
        sub->showMaximized();
    // The forms of the windows shown were made and styled as they joined;
    // their settings panels, made in pages not yet shown, are styled when
    // a page is shown in the dock. Styled now (by the events the windows'
    // settings may run), moving a page into the dock would style it anew.
    QCoreApplication::removePostedEvents(nullptr, QEvent::PolishRequest);

    s->beginGroup(QStringLiteral("Global"));
    const double freq = s->value(QStringLiteral("misc.rf.freq"), 1e9).toDouble();
    const double offset = s->value(QStringLiteral("misc.rf.offset"), 0.0).toDouble();
    m_general->setFrequency(freq);
    m_general->setLevelOffset(offset);
    m_corrections->setGammaState(s->value(QStringLiteral("misc.gamma.state"), false).toBool(),
                                 s->value(QStringLiteral("misc.gamma.mag"), 0.0).toDouble(),
                                 s->value(QStringLiteral("misc.gamma.phase"), 0.0).toDouble());
    m_sensorRead = QStringList{s->value(QStringLiteral("misc.sens.type"), QStringLiteral("WMX-Z00")).toString(),
                               s->value(QStringLiteral("misc.sens.serial"), QStringLiteral("000000")).toString(),
                               s->value(QStringLiteral("misc.sens.host"), QString()).toString()};
    m_general->setPreferredSensor(m_sensorRead.at(0), m_sensorRead.at(1), m_sensorRead.at(2));
    s->endGroup();

    ::readPrgSettings(*s, programSettings());

    emit rfofs_changed(offset);
    emit rffreq_changed(freq);

    if (m_configuration)
        m_configuration->load();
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
    s->beginGroup(QStringLiteral("MainWindow"));
    s->setValue(QStringLiteral("pos"), pos());
    s->setValue(QStringLiteral("size"), size());
    s->setValue(QStringLiteral("maximized"), isMaximized());
    if (m_splitterSizes.size() >= 2) {
        s->setValue(QStringLiteral("w_main"), m_splitterSizes.at(0));
        s->setValue(QStringLiteral("w_dock"), m_splitterSizes.at(1));
    }
    s->setValue(QStringLiteral("settings.dock.show"), actionSettings->isChecked());
    s->setValue(QStringLiteral("settings.toolbar.show"), actionToolBar->isChecked());
    s->setValue(QStringLiteral("settings.toolbar.state"), 1);
    s->endGroup();

    s->setValue(QStringLiteral("mainwindow/windowStates"), saveState(0));

    for (int i = 0; i < m_windows.size(); ++i) {
        if (i >= m_subWindows.size() || !m_subWindows.at(i))
            continue;
        const QString name = m_windows.at(i)->getName();
        if (name.isEmpty())
            continue;
        QMdiSubWindowX* sub = m_subWindows.at(i);
        s->beginGroup(QStringLiteral("MDI-") + name);
        const QRect place = sub->normalFrameGeometry();
        s->setValue(QStringLiteral("pos"), place.topLeft());
        s->setValue(QStringLiteral("size"), place.size());
        s->setValue(QStringLiteral("show"), sub->isVisible());
        s->setValue(QStringLiteral("maximized"), sub->isMaximized());
        s->endGroup();
    }

    s->beginGroup(QStringLiteral("Global"));
    s->setValue(QStringLiteral("misc.rf.freq"), m_general->frequency());
    s->setValue(QStringLiteral("misc.rf.offset"), m_general->levelOffset());
    QString type, serial, host;
    if (!m_sensorScanned && m_sensorRead.size() == 3) {
        // No scan has chosen a sensor yet.
        type = m_sensorRead.at(0);
        serial = m_sensorRead.at(1);
        host = m_sensorRead.at(2);
    } else {
        m_general->getSensor(type, serial, host);
        // A scan under way has emptied the list: the sensor chosen before.
        if (type.isEmpty() && serial.isEmpty())
            m_general->getPreferredSensor(type, serial, host);
    }
    s->setValue(QStringLiteral("misc.sens.type"), type);
    s->setValue(QStringLiteral("misc.sens.serial"), serial);
    s->setValue(QStringLiteral("misc.sens.host"), host);
    s->setValue(QStringLiteral("misc.gamma.state"), m_corrections->getGammaState());
    s->setValue(QStringLiteral("misc.gamma.mag"), m_corrections->getGammaMag());
    s->setValue(QStringLiteral("misc.gamma.phase"), m_corrections->getGammaPhase());
    s->endGroup();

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
    if (p.enableSensorTimo)
        CDeviceWmxZ::SetSensorTimeout(p.setSensorTimo);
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
    QSettings project(file, QSettings::IniFormat);
    Ui_MainWindow::statusBar->showMessage(tr("Loading settings->.."), 5000);
    readSettings(&project);
}

void MainDlg::gui_savesettings()
{
    const QString folder = projectFolder();
    QString file = UiPrompter::current().saveFileName(this, tr("Save settings"), folder, QStringLiteral("*.ini"));
    if (file.isEmpty())
        return;
    if (!file.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive))
        file += QStringLiteral(".ini");
    QSettings project(file, QSettings::IniFormat);
    Ui_MainWindow::statusBar->showMessage(tr("Saving settings->.."), 5000);
    writeSettings(&project);
}
