#include "mainwindow/maindlg.h"

#include "foundation/cappoptions.h"
#include "foundation/dlgcolors.h"
#include "foundation/filedoor.h"
#include "foundation/formscrollarea.h"
#include "foundation/pendingeditfinisher.h"
#include "foundation/settingsfile.h"
#include "foundation/tracer.h"
#include "foundation/unstyledwidgetguard.h"
#include "foundation/uiprompter.h"
#include "mainwindow/cdlgconfiguration.h"
#include "mainwindow/cdlgcorrections.h"
#include "mainwindow/cdlgtracelog.h"
#include "mainwindow/channelassigndlg.h"
#include "mainwindow/generaldlg.h"
#include "mainwindow/prgsettings.h"
#include "mainwindow/qmdisubwindowx.h"
#include "mainwindow/cscan.h"
#include "mainwindow/sensordlg.h"
#include "mainwindow/windowregistry.h"
#include "sensor/device/cdevicevisa.h"
#include "sqm/dlgsqmsettings.h"
#include "windowbase/basedlg.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLocale>
#include <QMdiArea>
#include <QMenu>
#include <QMetaMethod>
#include <QPainter>
#include <QScrollArea>
#include <QSettings>
#include <QShortcut>
#include <QSignalMapper>
#include <QSplashScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// Connects by signature when both ends declare it; the windows declare some
// of their signals themselves, so a missing one simply means "not wired".
bool connectByName(QObject* sender, const char* signal, QObject* receiver, const char* method,
                   Qt::ConnectionType type = Qt::AutoConnection)
{
    if (!sender || !receiver)
        return false;
    const QByteArray sig = QMetaObject::normalizedSignature(signal + 1);
    const QByteArray slot = QMetaObject::normalizedSignature(method + 1);
    if (sender->metaObject()->indexOfSignal(sig.constData()) < 0)
        return false;
    const QMetaObject* rm = receiver->metaObject();
    if (method[0] == '2' ? rm->indexOfSignal(slot.constData()) < 0 : rm->indexOfMethod(slot.constData()) < 0)
        return false;
    return bool(QObject::connect(sender, signal, receiver, method, type));
}

struct ColorEntry {
    const char* tab;
    int column;
    int slot;
    const char* label;
};

const ColorEntry kColorEntries[] = {
    {"Background", 1, 26, "General"},
    {"Background", 1, 27, "Buttons"},
    {"Background", 1, 28, "Text"},
    {"Background", 1, 0, "Highlighted Text"},
    {"Background", 1, 29, "Selections"},
    {"Background", 2, 23, "LCD Primary"},
    {"Background", 2, 24, "LCD Gradient 2nd"},
    {"Background", 2, 1, "Panels"},
    {"Background", 2, 3, "Panel Readings"},
    {"Foreground", 1, 30, "Text"},
    {"Foreground", 1, 31, "Disabled Text"},
    {"Foreground", 1, 32, "Borders"},
    {"Foreground", 1, 25, "LCD Text"},
    {"Foreground", 2, 5, "Panel Grid"},
    {"Foreground", 2, 4, "Panel Readings"},
    {"Foreground", 2, 7, "Panel Text"},
    {"Traces", 1, 11, "Average Trace"},
    {"Traces", 1, 13, "Random Trace"},
    {"Traces", 1, 12, "Peak Trace"},
    {"Traces", 2, 19, "Ref 1"},
    {"Traces", 2, 20, "Ref 2"},
    {"Traces", 2, 21, "Ref 3"},
    {"Traces", 2, 22, "Ref 4"},
    {"Graphs", 1, 8, "Cursor Lines"},
    {"Graphs", 1, 9, "Absolute Marker"},
    {"Graphs", 1, 10, "Relative Markers"},
    {"Graphs", 1, 6, "Trigger Indicator"},
};

const QString kSplashPicture = QStringLiteral(":/Logos/Splash-New.png");

// The splash drawn here when the resource set carries no picture.
void drawSplash(QPainter& p, const QRect& area)
{
    QLinearGradient g(0, 0, 0, area.height());
    g.setColorAt(0, QColor(0x1c, 0x3f, 0x6e));
    g.setColorAt(1, QColor(0x0b, 0x1a, 0x30));
    p.fillRect(area, g);
    p.setPen(Qt::white);
    QFont title = p.font();
    title.setPixelSize(40);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(0, 60, area.width(), 60), Qt::AlignCenter, QStringLiteral("V&K Korvane"));
    QFont line = p.font();
    line.setPixelSize(16);
    line.setBold(false);
    p.setFont(line);
    p.drawText(QRect(0, 130, area.width(), 30), Qt::AlignCenter, QObject::tr("RF power sensor software"));
}

// The drawn splash paints straight onto the screen. Drawn into a picture
// first, and the picture then onto the screen, its half a MiB would be
// touched twice at the start, where every new page costs. The picture it
// is given only sets its size and is never drawn or filled.
class DrawnSplashScreen : public QSplashScreen
{
public:
    DrawnSplashScreen()
        : QSplashScreen(QPixmap(480, 240), Qt::SplashScreen | Qt::WindowStaysOnTopHint)
    {
        // The drawing covers the whole screen opaquely: a background filled
        // first would only be painted over, half a MiB written twice.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::Paint)
            return QSplashScreen::event(e);
        QPainter p(this);
        drawSplash(p, rect());
        drawContents(&p);
        return true;
    }
};

QSplashScreen* makeSplashScreen()
{
    if (QFile::exists(kSplashPicture)) {
        const QPixmap picture(kSplashPicture);
        if (!picture.isNull())
            return new QSplashScreen(picture, Qt::SplashScreen | Qt::WindowStaysOnTopHint);
    }
    return new DrawnSplashScreen();
}

// Where a window waits until its frame is made: it offers the window the
// place for its settings panel, as the frame would.
class WindowCradle : public QWidget, public BaseDlg::SettingsPanelPlace
{
public:
    void offerSettingsPanelPage(std::function<QWidget*()> makePage) { m_makePage = std::move(makePage); }
    QWidget* takeSettingsPanelPage() override
    {
        const std::function<QWidget*()> make = std::move(m_makePage);
        m_makePage = nullptr;
        return make ? make() : nullptr;
    }

private:
    std::function<QWidget*()> m_makePage;
};

// A window without its frame cannot be shown: the program cannot go on.
template <typename Frame>
Frame* makeFrame()
{
    auto* frame = new (std::nothrow) Frame();
    if (!frame) {
        std::fputs("Cannot create MDI sub window.\n", stderr);
        std::exit(1);
    }
    return frame;
}

} // namespace

MainDlgModules MainDlgModules::read(QString* failure)
{
    MainDlgModules m;
    SettingsFile file;
    SettingsFile::ReadRules rules;
    rules.missingIsEmpty = true;
    rules.emptyIsEmpty = true;
    rules.kind = SettingsFile::holdsAnyGroup({QStringLiteral("Modules")});
    filedoor::Failure refused;
    // A switch file that cannot be read switches nothing off.
    if (!file.load(MainDlg::modulesFilePath(), rules, &refused)) {
        if (failure)
            *failure = refused.message(QCoreApplication::translate("MainDlg", "The module switches could not be read from"));
        return m;
    }
    QSettings& store = file.settings();
    store.beginGroup(QStringLiteral("Modules"));
    m.ota = store.value(QStringLiteral("OTA"), true).toBool();
    m.tsl = store.value(QStringLiteral("TSL"), true).toBool();
    m.stat = store.value(QStringLiteral("STAT"), true).toBool();
    m.mult = store.value(QStringLiteral("MULT"), true).toBool();
    m.scr = store.value(QStringLiteral("SCR"), true).toBool();
    store.endGroup();
    return m;
}

namespace {

// In the log at once, and in a box once the event loop runs, when the
// main window is on the screen.
void tellAtStart(QWidget* window, const QString& text)
{
    Tracer::traceError(text);
    QTimer::singleShot(0, window, [window, text] {
        UiPrompter::current().warning(window->isVisible() ? window : nullptr, QStringLiteral("Korvane"), text);
    });
}

} // namespace

QString MainDlg::settingsFilePath()
{
    return SettingsFile::userFile(QLatin1String(settingsOrganization()), QStringLiteral("settings"));
}

QString MainDlg::modulesFilePath()
{
    return SettingsFile::userFile(QLatin1String(settingsOrganization()), QStringLiteral("measurements"));
}

MainDlgStartOptions MainDlg::parseOptions(QStringList options, const MainDlgModules& modules)
{
    MainDlgStartOptions o;
    if (!options.isEmpty() && options.first().endsWith(QLatin1String(".wmx"), Qt::CaseInsensitive))
        o.firmwareFile = options.takeFirst();

    for (int i = 0; i < options.size(); ++i) {
        const QString opt = options.at(i).toUpper();
        if (opt == QLatin1String("--CLASSIC-QZ")) {
            o.modules.switchAllOff();
            o.noSplash = true;
        } else if (opt == QLatin1String("--DEBUG")) {
            o.debug = true;
        } else if (opt == QLatin1String("--NO-SPLASH")) {
            o.noSplash = true;
        } else if (opt.startsWith(QLatin1String("--NO-"))) {
            o.modules.switchOff(opt.mid(5));
        } else if (opt.startsWith(QLatin1String("--WITH-"))) {
            o.modules.switchOn(opt.mid(7));
        } else if (opt == QLatin1String("--PROJECT")) {
            // Without a following entry there is no project file.
            if (i + 1 < options.size())
                o.projectFile = options.at(++i);
        } else if (opt == QLatin1String("--SENSOR")) {
            o.noSplash = true;
            if (i + 1 < options.size())
                o.sensorName = QString(options.at(++i)).remove(QLatin1Char('"'));
        }
    }
    // A module switched off acts like its "--NO-" option.
    const struct {
        bool on;
        const char* module;
    } stored[] = {{modules.ota, "OTA"}, {modules.tsl, "TIMESLOT"}, {modules.stat, "STATISTICS"},
                  {modules.mult, "MULTI"}, {modules.scr, "SCRIPTING"}};
    for (const auto& m : stored)
        if (!m.on)
            o.modules.switchOff(QLatin1String(m.module));
    return o;
}

bool MainDlg::driverVersionTooOld(const QString& versionText)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(versionText, &ok);
    return ok && v > 0.1 && v < 3.5;
}

MainDlg::MainDlg()
    : QMainWindow(nullptr)
{
    MainDlgSetup setup;
    setup.options = CAppOptions::all();
    construct(setup);
}

MainDlg::MainDlg(const MainDlgSetup& setup)
    : QMainWindow(nullptr)
{
    construct(setup);
}

void MainDlg::construct(const MainDlgSetup& setup)
{
    m_startHold = std::make_unique<SensorOpening::Hold>();
    m_saveOnExit = true;
    m_sqmSettings = std::make_unique<CSQMSettings>();
    m_sqmSettings->referenceClockSource = 0;
    m_sqmSettings->referenceFrequency = 10000000.0;
    m_sqmSettings->attenuationMode = 0;
    m_sqmSettings->frequencyTracking = false;
    m_sqmSettings->filterType = 0;
    m_sqmSettings->resolutionBandwidth = 10000000.0;
    m_sqmSettings->averagingType = 0;

    m_options = setup.options;
    if (!m_options.isEmpty())
        m_options.removeFirst();
    QString modulesFailure;
    m_start = parseOptions(m_options, MainDlgModules::read(&modulesFailure));
    if (!m_start.firmwareFile.isEmpty())
        m_options.removeFirst();

    if (!m_start.noSplash) {
        m_splash = makeSplashScreen();
        m_splash->show();
    }

    setupUi(this);
    setFocusPolicy(Qt::StrongFocus);
    // Every action of the program's windows, whatever road reached it
    // (shortcut, menu, tool bar, button, close, exit), runs with the value
    // the focused field shows.
    m_pendingEdits = std::make_unique<PendingEditFinisher>();

    m_waitNotice = std::make_unique<WaitNotice>(Ui_MainWindow::statusBar);
    m_endingLine.setSingleShot(true);
    m_endingLine.setTimerType(Qt::PreciseTimer);
    connect(&m_endingLine, &QTimer::timeout, this, &MainDlg::sayWaits);

    m_traceLog = new CDlgTraceLog(this);
    m_tracer.setTraceMask(m_start.debug ? 0x1F : 0x0F);
    connect(&m_tracer, &Tracer::TraceDataAvailable, m_traceLog, &CDlgTraceLog::TraceDataAvailable);

    m_device = new CDeviceVisa();

    connect(sp_main, &QSplitter::splitterMoved, this, &MainDlg::update_from_splitter);
    m_mapper = new QSignalMapper(this);

    auto* grid = new QGridLayout(w_main);
    grid->setContentsMargins(0, 0, 0, 0);
    m_mdiArea = new QMdiArea(w_main);
    m_mdiArea->setAccessibleName(QStringLiteral("mdi_main"));
    m_mdiArea->setBackground(QBrush(Qt::transparent, Qt::SolidPattern));
    // Tiled windows that do not all fit stay reachable.
    m_mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid->addWidget(m_mdiArea, 0, 0);

    WindowRegistry builtIn;
    const WindowRegistry* registry = setup.registry;
    if (!registry) {
        registerBuiltInWindows(builtIn);
        registry = &builtIn;
    }
    createWindows(*registry);
    connect(m_mdiArea, &QMdiArea::subWindowActivated, this, &MainDlg::updateMenus);
    setContextMenuPolicy(Qt::NoContextMenu);

    setUpToolbars();

    Tracer::traceDebug(tr("Creating MDI sub windows..."));
    // The frequency-selective sensor's panel, in a dialog that stays hidden
    // until the general panel asks for it and is kept when closed; the
    // panel is made then (sqmPanel), the settings keep its record meanwhile.
    // Each panel is made in its dialog: a made panel that moved would be
    // styled anew, whole.
    m_sqmDialog = new QDialog(this);
    m_sqmDialog->setWindowTitle(tr("SQM Settings"));
    connect(m_general, &GeneralDlg::showSQMDlg, m_sqmDialog, [this] {
        sqmPanel();
        m_sqmDialog->show();
    });
    connect(m_general, &GeneralDlg::showVISAConn, this, &MainDlg::showVISAMgm);
    m_correctionsDialog = new QDialog(this);
    m_correctionsDialog->setWindowTitle(tr("Corrections"));
    m_corrections = new CDlgCorrections(m_correctionsDialog);
    {
        auto* l = new QGridLayout(m_correctionsDialog);
        l->addWidget(m_corrections, 0, 0);
    }
    connect(m_general, &GeneralDlg::showCorrDlg, m_correctionsDialog, &QDialog::show);
    connect(m_corrections, &CDlgCorrections::send_message, this, &MainDlg::receive_message);

    createSubWindows();
    // Every widget asks to be styled once the event loop runs. What is shown
    // is styled as it is shown; what stays hidden needs no style, so the
    // requests of all that was made so far go.
    QCoreApplication::removePostedEvents(nullptr, QEvent::PolishRequest);
    connectActions();

    Tracer::traceDebug(tr("Setting up message map for MDI sub panels..."));
    for (int i = 0; i < m_windows.size(); ++i)
        wireWindow(i);
    wireFixed();
    connect(m_mapper, &QSignalMapper::mappedInt, this, &MainDlg::gui_meas_select);

    Tracer::traceDebug(tr("Requesting measurands for data sink use..."));
    emit req_datasink_channels();

    Tracer::traceDebug(tr("Reading application settings..."));
    if (!modulesFailure.isEmpty())
        Tracer::traceError(modulesFailure);
    bool fromProject = false;
    if (!m_start.projectFile.isEmpty()) {
        Tracer::traceInfo(tr("--project: Reading settings from '") + m_start.projectFile + QLatin1Char('\''));
        SettingsFile project;
        SettingsFile::ReadRules rules;
        rules.kind = [this](const QSettings& settings) { return notAProjectReason(settings); };
        filedoor::Failure failure;
        // A refused project changes nothing: the user's own settings are
        // read, and written back at exit, as without the option.
        if (project.load(m_start.projectFile, rules, &failure)) {
            readSettings(&project.settings());
            fromProject = true;
        } else {
            tellAtStart(this, failure.message(tr("The project"), tr("could not be loaded")) + QLatin1Char('\n')
                                  + tr("Your own settings are used."));
        }
    }
    if (!fromProject) {
        const QString path = settingsFilePath();
        SettingsFile store;
        SettingsFile::ReadRules rules;
        rules.missingIsEmpty = true;
        rules.kind = [this](const QSettings& settings) { return notAProjectReason(settings); };
        filedoor::Failure failure;
        const bool loaded = store.load(path, rules, &failure);
        readSettings(&store.settings());

        // Written at exit in place of what could not be read, the user's
        // file would be lost: one whose own bytes were refused is kept
        // beside under a name that says so; one that could not be read for
        // another cause (its link's target, permission, memory) stays where
        // it is, in use, and is not overwritten.
        if (!loaded) {
            const QString aside
                = store.refusedForItsBytes() ? filedoor::moveAside(path, QStringLiteral("unreadable")) : QString();
            if (aside.isEmpty())
                m_saveOnExit = false;
            tellAtStart(this, failure.message(tr("The settings file"), tr("could not be loaded")) + QLatin1Char('\n')
                                  + filedoor::keptAsideSentence(aside));
        }
    }

    // Saves of the files read so far (settings, colours, keys) that a kill
    // cut were undone by their reads: told once, with the Message Log's lines.
    const QStringList putBack = filedoor::takePutBacks();
    if (!putBack.isEmpty()) {
        const QString text = putBack.join(QLatin1Char('\n'));
        QTimer::singleShot(0, this, [this, text] {
            UiPrompter::current().information(isVisible() ? this : nullptr, QStringLiteral("Korvane"), text);
        });
    }

    Tracer::traceDebug(tr("Initializing button states..."));
    actionMeasStart->setEnabled(false);
    actionMeasStop->setEnabled(false);
    actionDataSave->setEnabled(false);
    actionHardcopy->setEnabled(false);
    actionCopyToClipboard->setEnabled(false);
    actionSaveImage->setEnabled(false);
    m_running = false;
    m_scanPending = false;

    Tracer::traceDebug(tr("Setting up device change notifications..."));
    m_device->enableDeviceChangeNotification();
    connect(m_device, &CDeviceWmxZ::DeviceChanged, this, &MainDlg::DeviceChanged);

    // An exit can arrive wherever events run before the event loop (a box,
    // the scan's event turn); what is left of the start-up is then skipped.
    if (m_closed)
        return;
    Tracer::traceDebug(tr("Startup complete."));
    show();
    if (m_splash) {
        QTimer::singleShot(2000, this, &MainDlg::close_splash);
    } else {
        Tracer::traceInfo(tr("--no-splash: Splash screen omitted."));
        if (!m_start.sensorName.isEmpty())
            Tracer::traceInfo(tr("--sensor: Scan omitted. User defined sensor."));
    }

    checkDriverVersion();
    if (m_closed)
        return;

    Tracer::traceDebug(tr("Running device scan..."));
    DeviceChanged(m_start.sensorName);
    Tracer::traceDebug(tr("Application initialization is complete."));
    // No scan reports back: nothing is chosen for the openings to wait for.
    if (!m_sensorWindow)
        endStartHold();
    if (m_closed)
        return;

    if (!m_start.firmwareFile.isEmpty() && m_firmwareWindow && m_firmwareWindow->parentWidget()) {
        const int i = m_windows.indexOf(m_firmwareWindow);
        if (i >= 0 && i < m_subWindows.size()) {
            subWindow(i)->show();
            subWindow(i)->raise();
        }
        QMetaObject::invokeMethod(m_firmwareWindow, "selectFirmwareFile", Q_ARG(QString, m_start.firmwareFile));
    }
}

void MainDlg::endStartHold()
{
    if (!m_startHold)
        return;
    // Posted, so the openings the windows ask for in the posted turn after
    // the scan's (a channel's S-parameters) are begun first.
    QMetaObject::invokeMethod(
        this, [this] { m_startHold.reset(); }, Qt::QueuedConnection);
}

MainDlg::~MainDlg()
{
    if (m_device) {
        disconnect(m_device, &CDeviceWmxZ::DeviceChanged, this, &MainDlg::DeviceChanged);
        m_device->disableDeviceChangeNotification();
    }
    delete m_splash;
    delete m_device;
    // The windows hold pointers to the sensor list and the VISA entries,
    // which are members: they go first.
    for (BaseDlg* w : m_windows)
        w->disconnect(this);
    qDeleteAll(m_subWindows);
    m_subWindows.clear();
    for (const PendingFrame& pending : qAsConst(m_pendingFrames))
        delete pending.cradle;
    m_pendingFrames.clear();
    for (QScrollArea* page : qAsConst(m_settingsPages)) {
        if (page && !page->parent())
            delete page;
    }
    m_settingsPages.clear();
    qDeleteAll(m_panelHolders);
    m_panelHolders.clear();
    m_windows.clear();
}

DlgSQMSettings* MainDlg::sqmPanel()
{
    if (!m_sqmPanel) {
        m_sqmPanel = new DlgSQMSettings(m_sqmDialog, Qt::WindowFlags(), m_sqmSettings.get());
        auto* l = new QGridLayout(m_sqmDialog);
        l->addWidget(m_sqmPanel, 0, 0);
        // The record as the settings left it; every window but the sensor
        // window hears of its changes.
        m_sqmPanel->updateUI();
        for (int i = 1; i < m_windows.size(); ++i)
            connect(m_sqmPanel, &DlgSQMSettings::sqmSettingsChanged, m_windows.at(i), &BaseDlg::updateSQMSettings);
    }
    return m_sqmPanel;
}

bool MainDlg::hasSettingsPage(int index) const
{
    return index >= 0 && index < m_windows.size() && m_windows.at(index)->hasSettingsPanel();
}

QScrollArea* MainDlg::settingsPage(int index) const
{
    if (!hasSettingsPage(index))
        return nullptr;
    if (!m_settingsPages.at(index)) {
        auto* page = new FormScrollArea();
        page->setWidgetResizable(true);
        page->setWidget(m_windows.at(index)->getSettingsWidget());
        m_settingsPages[index] = page;
    }
    return m_settingsPages.at(index);
}

const QList<QScrollArea*>& MainDlg::settingsPageList() const
{
    for (int i = 0; i < m_settingsPages.size(); ++i)
        settingsPage(i);
    return m_settingsPages;
}

CDlgConfiguration* MainDlg::configurationDialog()
{
    if (!m_configuration) {
        // Its first showing loads the form.
        m_configuration = new CDlgConfiguration(this, &programSettings());
        connect(m_configuration, &CDlgConfiguration::settingsChanged, this, &MainDlg::gui_settingschanged);
    }
    return m_configuration;
}

DlgColors* MainDlg::colorDialog()
{
    if (!m_colors) {
        m_colors = new DlgColors(this);
        for (const ColorEntry& e : kColorEntries)
            m_colors->addColorEntry(QLatin1String(e.tab), e.column, e.slot, tr(e.label));
        connect(m_colors, &DlgColors::colorsChanged, this, &MainDlg::slot_colors_updated);
    }
    return m_colors;
}

void MainDlg::createWindows(const WindowRegistry& registry)
{
    // While the windows are made.
    const UnstyledWidgetGuard unstyledGuard;
    WindowContext ctx;
    ctx.sensorDb = &m_sensorDb;
    ctx.visaEntries = &m_visaEntries;
    for (const QString& cls : registry.classNames(m_start.modules)) {
        // Under the application's style sheet a form that changes parent is
        // styled anew with its whole subtree. So the window's frame is made
        // first, and a bare holder for its settings panel when the window
        // asks its frame where to make its panel; the window makes its form
        // and its panel in place. All stay apart from the main window until
        // they are first shown: showing the main window styles all it holds,
        // and most windows are never opened. The page that shows the panel
        // in the dock is made when first needed (settingsPage).
        QWidget* holder = nullptr;
        const auto makeHolder = [&holder] {
            holder = new QWidget();
            return holder;
        };
        auto* cradle = makeFrame<WindowCradle>();
        // A window that takes its first size from its parent gets the main
        // window's, as it did when it was made there.
        cradle->resize(size());
        cradle->setAttribute(Qt::WA_Resized, false);
        ctx.parent = cradle;
        cradle->offerSettingsPanelPage(makeHolder);
        BaseDlg* w = registry.create(cls, ctx);
        cradle->offerSettingsPanelPage(nullptr);
        if (!w || !w->hasSettingsPanel()) {
            delete holder;
            holder = nullptr;
        }
        if (!w) {
            delete cradle;
            continue;
        }
        // The frame's place as one made now has it: the main window's size.
        PendingFrame pending;
        pending.cradle = cradle;
        pending.geometry = QRect(QPoint(0, 0), size());
        m_windows << w;
        m_windowClasses << cls;
        m_settingsPages << nullptr;
        m_panelHolders << holder;
        m_subWindows << nullptr;
        m_pendingFrames << pending;
        if (cls == QLatin1String("SensorDlg"))
            m_sensorWindow = qobject_cast<SensorDlg*>(w);
        else if (cls == QLatin1String("ChannelAssignDlg"))
            m_channelAssign = qobject_cast<ChannelAssignDlg*>(w);
        else if (cls == QLatin1String("DlgVisaConnections"))
            m_visaConnections = w;
        else if (cls == QLatin1String("DlgLanSensCfg"))
            m_lanConfig = w;
        else if (cls == QLatin1String("FirmwareFlashDlg"))
            m_firmwareWindow = w;
        else if (cls == QLatin1String("SParaDlg"))
            m_sparaWindow = w;
        else if (cls == QLatin1String("DataLogDlg"))
            m_dataLogger = w;
    }
    // The sensor window is window 0; everything that addresses it relies on that.
    if (m_sensorWindow && m_windows.first() != m_sensorWindow)
        m_sensorWindow = nullptr;
    if (m_sensorWindow)
        connect(m_sensorWindow->getScanThread(), &QThread::finished, this, &MainDlg::scanThreadFinished);
}

QMdiSubWindowX* MainDlg::subWindow(int index) const
{
    if (QMdiSubWindowX* made = m_subWindows.at(index))
        return made;
    auto* self = const_cast<MainDlg*>(this);
    PendingFrame& pending = m_pendingFrames[index];
    BaseDlg* w = m_windows.at(index);
    auto* sub = makeFrame<QMdiSubWindowX>();
    // The frame shows the main window's icon, as one made inside it does.
    sub->setWindowIcon(windowIcon());
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    sub->setWindowTitle(w->getName());
    // Closed until shown: a frame joins the work area when it is first shown.
    sub->setVisible(false);
    sub->resize(pending.geometry.size());
    if (pending.placed)
        sub->move(pending.geometry.topLeft());
    else
        sub->setAttribute(Qt::WA_Resized, false);
    // Closed, it only notes a maximize; it joins maximized when opened.
    if (pending.maximized)
        sub->setWindowState(sub->windowState() | Qt::WindowMaximized);
    {
        const UnstyledWidgetGuard guard;
        w->setParent(sub);
    }
    delete pending.cradle;
    pending = PendingFrame();
    // Its page is made before the window first shows and makes its form:
    // the panel moves into it while still empty.
    sub->joinOnFirstShow(m_mdiArea, w, [self, index] { self->settingsPage(index); });
    connect(sub, &QMdiSubWindowX::window_closed, m_mapper, QOverload<>::of(&QSignalMapper::map));
    m_mapper->setMapping(sub, 2 * m_windows.size() + index);
    if (index >= 1)
        connect(sub, &QMdiSubWindowX::stop_from_close, self, &MainDlg::gui_meas_stop);
    // A frame made but not shown (for the asking) is not styled, nor is the
    // window in it: styling the window would make its form.
    QCoreApplication::removePostedEvents(sub, QEvent::PolishRequest);
    for (QWidget* part : sub->findChildren<QWidget*>())
        QCoreApplication::removePostedEvents(part, QEvent::PolishRequest);
    m_subWindows[index] = sub;
    return sub;
}

const QList<QMdiSubWindowX*>& MainDlg::subWindowList() const
{
    for (int i = 0; i < m_subWindows.size(); ++i)
        subWindow(i);
    return m_subWindows;
}

void MainDlg::setUpToolbars()
{
    m_toolbar = new QToolBar(tr("Main Toolbar"), this);
    m_toolbar->setObjectName(QStringLiteral("toolbar_1"));
    m_toolbar->setAllowedAreas(Qt::LeftToolBarArea | Qt::RightToolBarArea | Qt::TopToolBarArea);
    m_toolbar->setMovable(true);
    addToolBar(Qt::TopToolBarArea, m_toolbar);
    m_toolbar->addAction(actionLoadSettings);
    m_toolbar->addAction(actionSaveSettings);
    m_toolbar->addSeparator();
    m_toolbar->addAction(actionHardcopy);
    m_toolbar->addAction(actionCopyToClipboard);
    m_toolbar->addAction(actionSaveImage);
    m_toolbar->addAction(actionDataSave);
    m_toolbar->addSeparator();
    m_toolbar->addAction(actionSettings);
    m_toolbar->addSeparator();
    m_toolbar->addAction(actionMeasStart);
    m_toolbar->addAction(actionMeasStop);
    m_toolbar->addSeparator();

    m_toolbarLower = new QToolBar(QStringLiteral("toolbar_lower"), this);
    m_toolbarLower->setObjectName(QStringLiteral("toolbar_2"));
    m_general = new GeneralDlg(this);
    {
        // The panel changes parent twice on its way into the toolbar; it is
        // styled when shown there, not for each move.
        const UnstyledWidgetGuard guard;
        m_toolbarLower->addWidget(m_general);
    }
    m_toolbarLower->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
    m_toolbarLower->setMovable(true);
    addToolBar(Qt::BottomToolBarArea, m_toolbarLower);
}

void MainDlg::createSubWindows()
{
    for (int i = 0; i < m_windows.size(); ++i) {
        BaseDlg* w = m_windows.at(i);
        const QString name = w->getName();

        // The icon is read once for the menu and the toolbar.
        QIcon icon;
        const auto iconOf = [w, &icon] {
            if (icon.isNull())
                icon = QIcon(w->getIcon());
            return icon;
        };
        m_menuActions << nullptr;
        if (w->hasMenuEntry()) {
            QAction* a = nullptr;
            if (w->isMeasurement())
                a = menuMeasurement->addAction(iconOf(), name);
            else if (w->isDataSink())
                a = menuProcessing->addAction(name);
            else
                a = menuSensor->addAction(name);
            m_menuActions.last() = a;
        }

        m_toolbarActions << nullptr;
        if (w->hasToolbarEntry())
            m_toolbarActions.last() = m_toolbar->addAction(iconOf(), name);
    }
}

void MainDlg::connectActions()
{
    connect(actionExitNoSave, &QAction::triggered, this, &MainDlg::gui_exit_no_save);
    connect(actionExit, &QAction::triggered, this, &MainDlg::gui_exit);
    connect(actionConfiguration, &QAction::triggered, this, &MainDlg::gui_prgconfig);
    connect(actionColors, &QAction::triggered, this, &MainDlg::gui_prgcolors);
    connect(actionLog, &QAction::triggered, this, &MainDlg::gui_prglog);
    connect(actionToolBar, &QAction::triggered, this, &MainDlg::gui_toolbar);
    connect(actionSettings, &QAction::triggered, this, &MainDlg::gui_settings);
    connect(actionAbout, &QAction::triggered, this, &MainDlg::gui_about);
    connect(actionMeasStart, &QAction::triggered, this, &MainDlg::gui_meas_start);
    // A grey Start's key is not dropped without a word while a window stops.
    m_startWhileEnding = new QShortcut(actionMeasStart->shortcut(), this);
    m_startWhileEnding->setEnabled(!actionMeasStart->isEnabled());
    connect(m_startWhileEnding, &QShortcut::activated, this, &MainDlg::sayStartWhileEnding);
    connect(actionMeasStart, &QAction::changed, this, [this] {
        m_startWhileEnding->setKey(actionMeasStart->shortcut());
        m_startWhileEnding->setEnabled(!actionMeasStart->isEnabled());
    });
    connect(actionMeasStop, &QAction::triggered, this, &MainDlg::gui_meas_stop);
    connect(actionMeasDefault, &QAction::triggered, this, &MainDlg::gui_meas_default);
    connect(actionSaveSettings, &QAction::triggered, this, &MainDlg::gui_savesettings);
    connect(actionLoadSettings, &QAction::triggered, this, &MainDlg::gui_loadsettings);
    connect(actionProperties, &QAction::triggered, this, &MainDlg::gui_sensorProperties);
    connect(action_ReadApp, &QAction::triggered, this, &MainDlg::gui_sensor_app_assigment);
    connect(actionRead_Info, &QAction::triggered, this, &MainDlg::gui_sensorInformation);
    connect(actionSelfTest, &QAction::triggered, this, &MainDlg::gui_sensorSelfTest);
    // While the self test is off (a measurement or a self test runs) its key
    // still answers, with the reason.
    auto* selfTestRefusal = new QShortcut(actionSelfTest->shortcut(), this);
    selfTestRefusal->setEnabled(!actionSelfTest->isEnabled());
    connect(actionSelfTest, &QAction::changed, selfTestRefusal,
            [this, selfTestRefusal] { selfTestRefusal->setEnabled(!actionSelfTest->isEnabled()); });
    connect(selfTestRefusal, &QShortcut::activated, this, [this] {
        Ui_MainWindow::statusBar->showMessage(
            tr("Self test not possible while a measurement or a self test is running."), 5000);
    });
    connect(actionHardcopy, &QAction::triggered, this, &MainDlg::gui_hardcopy);
    connect(actionDataSave, &QAction::triggered, this, &MainDlg::gui_savedata);
    connect(actionCopyToClipboard, &QAction::triggered, this, &MainDlg::gui_copytoclipboard);
    connect(actionSaveImage, &QAction::triggered, this, &MainDlg::gui_saveimage);
    connect(actionTile, &QAction::triggered, this, &MainDlg::tileSubWindows);
    connect(actionCascade, &QAction::triggered, this, &MainDlg::cascadeSubWindows);
    connect(m_general, &GeneralDlg::sensor_changed, this, &MainDlg::gui_sensor_changed);
    connect(m_general, &GeneralDlg::send_message, this, &MainDlg::receive_message);
}

void MainDlg::wireWindow(int i)
{
    BaseDlg* w = m_windows.at(i);
    const int n = m_windows.size();

    if (QAction* a = m_menuActions.at(i)) {
        connect(a, &QAction::triggered, m_mapper, QOverload<>::of(&QSignalMapper::map));
        m_mapper->setMapping(a, i);
    }
    if (QAction* a = m_toolbarActions.at(i)) {
        connect(a, &QAction::triggered, m_mapper, QOverload<>::of(&QSignalMapper::map));
        m_mapper->setMapping(a, n + i);
    }
    connect(this, &MainDlg::setDisableTransparency, w, &BaseDlg::setDisableTransparency);
    connect(this, &MainDlg::setDisableLCD, w, &BaseDlg::setDisableLCD);
    connect(this, &MainDlg::setDisableAntiAliasing, w, &BaseDlg::setDisableAntiAliasing);
    connect(this, &MainDlg::setTrcPoints, w, &BaseDlg::setTrcPoints);
    connect(this, &MainDlg::setURate, w, &BaseDlg::setURate);
    connect(this, &MainDlg::setMTimo, w, &BaseDlg::setMTimo);
    connect(this, &MainDlg::setDebugOptions, w, &BaseDlg::setDebugOptions);
    connect(this, &MainDlg::writePrgSettings, w, &BaseDlg::writeSettings);
    connect(this, &MainDlg::readPrgSettings, w, &BaseDlg::readSettings);
    connect(this, &MainDlg::setSensor, w, &BaseDlg::setSensor);
    connect(w, &BaseDlg::send_message, this, &MainDlg::receive_message);
    connect(w, &BaseDlg::started, this, &MainDlg::meas_started);
    connect(w, &BaseDlg::stopped, this, &MainDlg::meas_stopped);
    connect(w, &BaseDlg::waits_changed, this, &MainDlg::sayWaits);
    connect(w, &BaseDlg::meas_req_start, this, &MainDlg::meas_req_start);
    if (m_sensorWindow)
        connect(w, &BaseDlg::refreshSensor, m_sensorWindow, &SensorDlg::slot_RefreshSensor);
    connect(w, &BaseDlg::showLog, this, &MainDlg::showLogWindow);
    connect(this, &MainDlg::start_req, w, &BaseDlg::start_req);
    connect(this, &MainDlg::all_stopped, w, &BaseDlg::all_stopped);

    if (i < 1)
        return;
    w->setSQMSettings(m_sqmSettings.get());
    connect(m_general, &GeneralDlg::rffreq_changed, w, &BaseDlg::setFreqGHz);
    // A running sensor's own limits narrow the field, so that what it
    // accepts is what the sensor measures.
    connect(w, &BaseDlg::sensorFrequencyRange, m_general, &GeneralDlg::setFrequencyRange);
    connect(m_general, &GeneralDlg::rfofs_changed, w, &BaseDlg::setOffset);
    connect(m_corrections, &CDlgCorrections::gamma_changed, w, &BaseDlg::slotGammaChanged);
    connect(m_corrections, &CDlgCorrections::spara_changed, w, &BaseDlg::slotSParaChanged);
    connect(this, &MainDlg::rffreq_changed, w, &BaseDlg::setFreqGHz);
    connect(this, &MainDlg::rfofs_changed, w, &BaseDlg::setOffset);
    connect(this, &MainDlg::wait_n_kill, w, &BaseDlg::wait_for_stop_and_terminate);
    if (m_sensorWindow) {
        connect(m_sensorWindow, &SensorDlg::clearSensorList, w, &BaseDlg::slot_clearSensorList);
        connect(m_sensorWindow, &SensorDlg::scan_finished, w, &BaseDlg::slot_scan_finished);
        connect(m_sensorWindow, &SensorDlg::addSensor, w,
                [w](const QString& t, const QString& sn, const QString& h, const QString& a) {
                    w->slot_addSensor(t, sn, h, a, true);
                });
        connect(m_sensorWindow, &SensorDlg::sensor_info_available, w, &BaseDlg::sensor_info_receive);
    }
    connect(&m_sensorDb, &CSensorDb::updateAlias, w, &BaseDlg::slot_updateAlias);

    if (w->isDataSink())
        return;
    for (BaseDlg* sink : m_windows) {
        if (!sink->isDataSink())
            continue;
        connect(w, &BaseDlg::datasink_init, sink, &BaseDlg::slot_datasink_init);
        connect(w, &BaseDlg::datasink_send_data, sink, &BaseDlg::slot_datasink_receive_data);
        connect(w, &BaseDlg::datasink_configure, sink, &BaseDlg::slot_datasink_configure);
    }
    connect(this, &MainDlg::req_datasink_channels, w, &BaseDlg::req_datasink_channels);
}

void MainDlg::wireFixed()
{
    if (m_sensorWindow) {
        connect(m_sensorWindow, &SensorDlg::sensor_info_available, m_general, &GeneralDlg::sensor_info_receive);
        connect(m_sensorWindow, &SensorDlg::sensor_info_available, m_corrections,
                &CDlgCorrections::sensor_info_receive);
        // An option a window waits for may have come: its Start follows.
        connect(m_sensorWindow, &SensorDlg::sensor_info_complete, this, [this] { updateMenus(); });
    }
    if (m_dataLogger) {
        connectByName(m_dataLogger, SIGNAL(log_started()), this, SLOT(log_started()));
        connectByName(m_dataLogger, SIGNAL(log_stopped()), this, SLOT(log_stopped()));
    }
    connect(m_corrections, &CDlgCorrections::gamma_changed, m_general, &GeneralDlg::slotGammaChanged);
    connect(m_corrections, &CDlgCorrections::spara_changed, m_general, &GeneralDlg::slotSParaChanged);
    if (m_visaConnections && m_sensorWindow)
        connectByName(m_visaConnections, SIGNAL(LANSensorsChanged()), m_sensorWindow, SLOT(slot_LANSensorsChanged()));
    if (m_sensorWindow) {
        connect(m_sensorWindow, &SensorDlg::addSensor, m_general, &GeneralDlg::addSensor);
        connect(m_sensorWindow, &SensorDlg::clearSensorList, m_general, &GeneralDlg::clearSensorList);
        connect(m_sensorWindow, &SensorDlg::scan_finished, m_general, &GeneralDlg::scan_finished);
        connect(m_sensorWindow, &SensorDlg::scan_finished, this, [this] { m_sensorScanned = true; });
        connect(m_sensorWindow, &SensorDlg::run_post_scan_actions, this, &MainDlg::run_post_scan_actions);
        // The scan's end, found or failed: what it chose is being opened.
        connect(m_sensorWindow, &SensorDlg::stopped, this, &MainDlg::endStartHold);
    }
    connect(&m_sensorDb, &CSensorDb::updateAlias, m_general, &GeneralDlg::updateAlias);
}

void MainDlg::checkDriverVersion()
{
    QString version;
    CDeviceWmxZ::getDriverVersion(&version, nullptr);
    if (driverVersionTooOld(version)) {
        UiPrompter::current().message(
            nullptr, QMessageBox::Warning, tr("V&K Korvane"),
            tr("The current WmxControl driver DLL does not meet the\nminimum version requirements.\n\n"
               "Please deinstall all old V&K WmxToolkit packages and\nthen search your system for remaining "
               "WmxControl*.dll files.\nRemove these files and install the toolkit again."),
            QMessageBox::Ok, QMessageBox::Ok);
    }
}

bool MainDlg::isClassicMode() const
{
    for (const QString& o : m_options) {
        if (o.compare(QLatin1String("--CLASSIC-QZ"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void MainDlg::keyPressEvent(QKeyEvent* event)
{
    QMainWindow::keyPressEvent(event);
}

void MainDlg::keyReleaseEvent(QKeyEvent* event)
{
    QMainWindow::keyReleaseEvent(event);
}
