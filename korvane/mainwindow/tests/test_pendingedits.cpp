// What runs is what the screen shows, on every road to an action: a value
// typed with real keys, neither Return nor Tab after it, and the action
// reached by its shortcut, the menu, the tool bar, a button or the close.
// The simulator program's log shows what the sensor received; the files
// show what was saved.
#include "mainwindow/cdlgconfiguration.h"
#include "mainwindow/cdlgtracelog.h"
#include "mainwindow/generaldlg.h"
#include "mainwindow/maindlg.h"
#include "mainwindow/prgsettings.h"
#include "mainwindow/sensordlg.h"
#include "mainwindow/windowregistry.h"
#include "mainwindowtestsupport.h"
#include "sensortestsupport.h"
#include "simulatorprocess.h"
#include "testsupport.h"
#include "workertestsupport.h"

#include "average/contavdlg.h"
#include "datasink/cdlgmonitorfile.h"
#include "displays/cdlgmarkers.h"
#include "displays/cwidgettrace.h"
#include "datasink/cdlgserver.h"
#include "datasink/monitordlg.h"
#include "management/dlglansenscfg.h"
#include "foundation/ccolorrepository.h"
#include "foundation/dlgcolors.h"
#include "foundation/formdialog.h"
#include "foundation/qtnumericedit.h"
#include "foundation/uiprompter.h"
#include "sensor/device/cdevicewmxz.h"
#include "sensor/device/setupsteps.h"
#include "trace/cdlgautopulse.h"
#include "trace/tracedlg.h"
#include "trace/tracetimebase.h"
#include "windowbase/basedlg.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QSettings>
#include <QTest>
#include <QToolBar>

#include <functional>
#include <memory>

namespace {

const QString kRoadSensorType = QStringLiteral("WMX-Z51");
const QString kRoadSensorSerial = QStringLiteral("101234");
// Inside the sensor's range (the WMX-Z51 measures up to 18 GHz).
const QString kTyped = QStringLiteral("12 GHz");
const double kTypedHz = 12e9;

// Notes what the print dialog's action reads: the trace's hold-off field
// when the dialog is asked for.
class NotingPrompter : public ScriptedUiPrompter
{
public:
    std::function<void()> onPrint;
    bool print(QWidget* parent, QPrinter* printer) override
    {
        if (onPrint)
            onPrint();
        return ScriptedUiPrompter::print(parent, printer);
    }
};

class PendingEditRoadTest : public sensortest::ScpiSimFixture
{
public:
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        sensortest::startLegacyDriver(m_dir);
        SensorDlg::resetFirstCallForTesting();
        programSettings() = PrgSettings{};
        const QString resources = m_dir.filePath(QStringLiteral("sim.rsrc"));
        logPath = m_dir.filePath(QStringLiteral("messages.log"));
        sim = std::make_unique<kvntest::SimulatorProcess>(
            QStringList{QStringLiteral("--resource-file=") + resources, QStringLiteral("--log=") + logPath,
                        QStringLiteral("--model=") + kRoadSensorType, QStringLiteral("--serial=") + kRoadSensorSerial});
        ASSERT_TRUE(sim->isReady()) << sim->output().constData();
        qputenv("KVN_VISA_RESOURCES", resources.toLocal8Bit());
    }
    void TearDown() override
    {
        if (win) {
            if (!win->hasClosed()) {
                win->gui_meas_stop();
                mainwindowtest::settle(*win);
            }
            win.reset();
        }
        sim.reset();
        CDeviceWmxZ::resetForTesting();
        sensortest::stopLegacyDriver();
        const QString settings = MainDlg::settingsFilePath();
        QFile::remove(settings);
        QFile::remove(QFileInfo(settings).absoluteDir().filePath(QStringLiteral("Korvane.scp")));
        ScpiSimFixture::TearDown();
    }

    // The program's own windows, the simulated sensor chosen, the window
    // active with its settings panel shown, the user working in it.
    void open(const QString& window, const QStringList& options = {})
    {
        registry = WindowRegistry();
        registerBuiltInWindows(registry);
        MainDlgSetup setup;
        setup.options = QStringList{QStringLiteral("Korvane"), QStringLiteral("--NO-SPLASH")} + options;
        setup.registry = &registry;
        win = std::make_unique<MainDlg>(setup);
        mainwindowtest::settle(*win);
        win->resize(1200, 860);
        win->show();
        QApplication::setActiveWindow(win.get());
        GeneralDlg* general = win->generalPanel();
        if (general->findSensor(kRoadSensorType, kRoadSensorSerial, QString()) < 0) {
            win->sensorWindow()->scan(kRoadSensorType, kRoadSensorSerial, QString());
            mainwindowtest::settle(*win);
        }
        const int entry = general->findSensor(kRoadSensorType, kRoadSensorSerial, QString());
        ASSERT_GE(entry, 0);
        general->cb_sensor->setCurrentIndex(entry);
        mainwindowtest::settle(*win);
        ASSERT_EQ(win->device()->getSensorName(), kRoadSensorType);
        win->actionSettings->setChecked(true);
        win->gui_meas_select(indexOf(window));
        QCoreApplication::processEvents();
        ASSERT_EQ(win->activeWindowIndex(), indexOf(window));
        // What Start reads, as it reads it.
        QObject::connect(win.get(), &MainDlg::start_req, win.get(), [this] {
            QtNumericEdit* field = frequencyField();
            frequencyAtStart = field->hasPendingEdit() ? -1 : field->doubleValue();
        });
    }

    int indexOf(const QString& name) const
    {
        for (int i = 0; i < win->windowList().size(); ++i)
            if (win->windowList().at(i)->getName() == name)
                return i;
        return -1;
    }
    template <typename W>
    W* window(const QString& name) const
    {
        return qobject_cast<W*>(win->windowList().value(indexOf(name)));
    }
    ContAvDlg* continuous() const { return window<ContAvDlg>(QStringLiteral("Continuous")); }
    QtNumericEdit* frequencyField() const { return win->generalPanel()->le_freq; }

    // Typed with real keys into the field, which has the focus; nothing
    // else.
    void type(QtNumericEdit* field, const QString& keys)
    {
        QApplication::setActiveWindow(win.get());
        field->setFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(field->hasFocus());
        field->selectAll();
        QTest::keyClicks(field, keys);
        ASSERT_EQ(field->text(), keys);
    }

    // The messages the sensor received since the last call.
    QStringList received()
    {
        QFile f(logPath);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        f.seek(logRead);
        const QByteArray bytes = f.readAll();
        const int end = bytes.lastIndexOf('\n') + 1;
        logRead += end;
        return QString::fromLatin1(bytes.left(end)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Waits until the sensor has received the message; all received so far.
    QStringList receivedUntil(const QString& message)
    {
        QStringList lines;
        workertest::waitUntil([&] {
            lines += received();
            return lines.contains(message);
        });
        return lines;
    }

    void runContinuous()
    {
        win->gui_meas_start();
        ASSERT_TRUE(continuous()->isRunning());
        receivedUntil(QStringLiteral("INIT:IMM"));
        received();
    }
    void stopAndSettle()
    {
        win->gui_meas_stop();
        mainwindowtest::settle(*win);
    }

    // The menu opened from the menu bar and the entry clicked, with the mouse.
    void chooseFromMenu(QMenu* menu, QAction* entry)
    {
        QMenuBar* bar = win->menubar;
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
        ASSERT_TRUE(workertest::waitUntil([&] { return menu->isVisible(); }));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    }

    // What the message log shows since the last call, without time stamps.
    QStringList logLines()
    {
        QStringList lines;
        QListWidget* log = win->logWindow()->lw_log;
        for (int i = 0; i < log->count(); ++i)
            lines << log->item(i)->text().mid(14);
        log->clear();
        return lines;
    }

    static QString frequencyCommand(double hz) { return QStringLiteral("SENS:FREQ ") + scpiNumber(hz); }

    std::unique_ptr<kvntest::SimulatorProcess> sim;
    QString logPath;
    qint64 logRead = 0;
    WindowRegistry registry;
    NotingPrompter prompter;
    std::unique_ptr<MainDlg> win;
    // What the frequency field held when Start ran; -1 while an edit was
    // still open.
    double frequencyAtStart = 0;
};

// Start, by each road, with the frequency typed: the sensor is set to what
// the field shows, never to the value before.
TEST_F(PendingEditRoadTest, StartTakesTheTypedFrequencyOnEveryRoad)
{
    const struct {
        const char* road;
        const char* window;
        std::function<void(PendingEditRoadTest&)> start;
    } roads[] = {
        {"F10", "Continuous", [](PendingEditRoadTest& t) { QTest::keyClick(t.frequencyField(), Qt::Key_F10); }},
        {"menu", "Continuous",
         [](PendingEditRoadTest& t) { t.chooseFromMenu(t.win->menuMeasurement, t.win->actionMeasStart); }},
        {"tool bar", "Continuous",
         [](PendingEditRoadTest& t) {
             QWidget* button = t.win->mainToolBar()->widgetForAction(t.win->actionMeasStart);
             ASSERT_NE(button, nullptr);
             QTest::mouseClick(button, Qt::LeftButton);
         }},
        // The script window's Start: the field's edit is taken before it too.
        {"F10 in the script window", "Script Based",
         [](PendingEditRoadTest& t) { QTest::keyClick(t.frequencyField(), Qt::Key_F10); }},
    };
    for (const auto& r : roads) {
        SCOPED_TRACE(r.road);
        ASSERT_NO_FATAL_FAILURE(open(QLatin1String(r.window)));
        ASSERT_TRUE(win->actionMeasStart->isEnabled());
        received();
        ASSERT_NO_FATAL_FAILURE(type(frequencyField(), kTyped));
        r.start(*this);
        EXPECT_DOUBLE_EQ(frequencyAtStart, kTypedHz) << "what Start read";
        EXPECT_DOUBLE_EQ(frequencyField()->chosenValue(), kTypedHz);
        if (QLatin1String(r.window) == QLatin1String("Continuous")) {
            ASSERT_TRUE(workertest::waitUntil([&] { return continuous()->isRunning(); }));
            const QStringList lines = receivedUntil(QStringLiteral("INIT:IMM"));
            EXPECT_TRUE(lines.contains(frequencyCommand(kTypedHz))) << lines.join('\n').toStdString();
            EXPECT_FALSE(lines.contains(frequencyCommand(1e9))) << lines.join('\n').toStdString();
        }
        EXPECT_DOUBLE_EQ(continuous()->settingsRecord().frequency, kTypedHz);
        stopAndSettle();
        win.reset();
    }
}

// F10 with each outcome of the edit: taken, held at the sensor's limit
// (the choice kept), refused with the field restored and a line that says
// so, also for a number with the unit of another quantity.
TEST_F(PendingEditRoadTest, F10SendsWhatTheFieldShowsAfterItsEdit)
{
    // The refusal's line is shown at the log's usual level.
    ASSERT_NO_FATAL_FAILURE(open(QStringLiteral("Continuous")));
    const struct {
        const char* typed;
        const char* shown;
        double sent;
        double chosen;
        const char* line; // nullptr: no line names the field
    } cases[] = {
        {"abc", " 1.000 GHz", 1e9, 1e9, "Signal Frequency: \"abc\" is not a number; 1.000 GHz is kept."},
        // Once read as 2 MHz and held at the sensor's bottom.
        {"2 ms", " 1.000 GHz", 1e9, 1e9, "Signal Frequency: \"2 ms\" is not a frequency; 1.000 GHz is kept."},
        {"12 GHz", " 12.000 GHz", 12e9, 12e9, nullptr},
        // Beyond the sensor's range: held at its top, the choice kept; said
        // once, naming the value sent.
        {"20 GHz", " 18.000 GHz", 18e9, 20e9,
         "Signal Frequency: 20 GHz is above the sensor's limit of 18 GHz; 18 GHz is used, the setting is kept."},
        // Below every sensor's range: the choice held at its bottom, said by
        // what was typed, the value sent and the setting kept.
        {"2.5", " 4.000 MHz", 4e6, 9e3,
         "Signal Frequency: 2.5 Hz is below the sensor's limit of 4 MHz; 4 MHz is used, the setting 9 kHz is kept."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        received();
        logLines();
        ASSERT_NO_FATAL_FAILURE(type(frequencyField(), QLatin1String(c.typed)));
        QTest::keyClick(frequencyField(), Qt::Key_F10);
        EXPECT_DOUBLE_EQ(frequencyAtStart, c.sent) << "what Start read";
        EXPECT_EQ(frequencyField()->text(), QLatin1String(c.shown));
        ASSERT_TRUE(workertest::waitUntil([&] { return continuous()->isRunning(); }));
        const QStringList lines = receivedUntil(QStringLiteral("INIT:IMM"));
        EXPECT_TRUE(lines.contains(frequencyCommand(c.sent))) << lines.join('\n').toStdString();
        EXPECT_DOUBLE_EQ(frequencyField()->doubleValue(), c.sent);
        EXPECT_DOUBLE_EQ(frequencyField()->chosenValue(), c.chosen);
        const QStringList log = logLines();
        EXPECT_EQ(log.filter(QStringLiteral("Signal Frequency:")).size(), c.line ? 1 : 0)
            << log.join('\n').toStdString();
        if (c.line) {
            EXPECT_EQ(log.count(QLatin1String(c.line)), 1) << log.join('\n').toStdString();
        }
        stopAndSettle();
    }
}

// Trace: the time per division typed and F10: the sensor's trace time is
// the one the window computes from what the field shows.
TEST_F(PendingEditRoadTest, F10StartsTheTraceWithTheTypedTimeBase)
{
    ASSERT_NO_FATAL_FAILURE(open(QStringLiteral("Trace")));
    auto* trace = window<TraceDlg>(QStringLiteral("Trace"));
    ASSERT_NE(trace, nullptr);
    CDeviceVisa& device = trace->sensorDevice();
    const QString expected = QStringLiteral("SENS:TRAC:TIME ")
                             + scpiNumber(tracetimebase::traceTimeOfDivision(20e-6, device.getMinTraceTime(),
                                                                           device.getMaxTraceTime()));
    received();
    ASSERT_NO_FATAL_FAILURE(type(trace->le_xdiv, QStringLiteral("20 us")));
    QTest::keyClick(trace->le_xdiv, Qt::Key_F10);
    ASSERT_TRUE(workertest::waitUntil([&] { return trace->isRunning(); }));
    const QStringList lines = receivedUntil(expected);
    EXPECT_TRUE(lines.contains(expected)) << lines.join('\n').toStdString();
    EXPECT_DOUBLE_EQ(trace->le_xdiv->doubleValue(), 20e-6);
}

// The actions during and after a run: F11 Stop, the zero button, Ctrl+S
// Save Project As, Ctrl+R Print Report, the window's close and File > Exit.
TEST_F(PendingEditRoadTest, EveryOtherActionTakesTheTypedValueFirst)
{
    const QString project = m_dir.filePath(QStringLiteral("project.ini"));
    const QString pdf = m_dir.filePath(QStringLiteral("report.pdf"));
    const auto storedFrequency = [](const QString& file) {
        return QSettings(file, QSettings::IniFormat).value(QStringLiteral("Global/misc.rf.freq")).toDouble();
    };
    const struct {
        const char* road;
        bool running;
        std::function<void(PendingEditRoadTest&)> act;
        std::function<void(PendingEditRoadTest&)> check;
    } roads[] = {
        {"F11 Stop", true, [](PendingEditRoadTest& t) { QTest::keyClick(t.frequencyField(), Qt::Key_F11); },
         [](PendingEditRoadTest& t) {
             ASSERT_TRUE(workertest::waitUntil([&] { return !t.continuous()->isRunning(); }));
             EXPECT_DOUBLE_EQ(t.continuous()->settingsRecord().frequency, kTypedHz);
         }},
        {"Zero", true,
         [](PendingEditRoadTest& t) {
             QTest::mouseClick(formOf(t.continuous())->settingsForm().pb_zero, Qt::LeftButton);
         },
         [](PendingEditRoadTest& t) {
             const QStringList lines = t.receivedUntil(QStringLiteral("CAL:ZERO:AUTO ONCE"));
             EXPECT_TRUE(lines.contains(QStringLiteral("CAL:ZERO:AUTO ONCE"))) << lines.join('\n').toStdString();
             EXPECT_TRUE(lines.contains(frequencyCommand(kTypedHz))) << lines.join('\n').toStdString();
         }},
        {"Ctrl+S", false,
         [&](PendingEditRoadTest& t) {
             t.prompter.fileAnswers << project;
             QTest::keyClick(t.frequencyField(), Qt::Key_S, Qt::ControlModifier);
         },
         [&](PendingEditRoadTest&) { EXPECT_DOUBLE_EQ(storedFrequency(project), kTypedHz); }},
        {"Ctrl+R", false,
         [&](PendingEditRoadTest& t) {
             auto* trace = t.window<TraceDlg>(QStringLiteral("Trace"));
             t.win->gui_meas_select(t.indexOf(QStringLiteral("Trace")));
             QCoreApplication::processEvents();
             ASSERT_TRUE(t.win->actionHardcopy->isEnabled());
             double holdoff = -1;
             t.prompter.onPrint = [&] { holdoff = trace->le_holdoff->doubleValue(); };
             t.prompter.printAnswers << pdf;
             ASSERT_NO_FATAL_FAILURE(t.type(trace->le_holdoff, QStringLiteral("5m")));
             QTest::keyClick(trace->le_holdoff, Qt::Key_R, Qt::ControlModifier);
             t.prompter.onPrint = nullptr;
             EXPECT_DOUBLE_EQ(holdoff, 5e-3) << "what the printout reads";
             EXPECT_TRUE(QFile::exists(pdf));
         },
         [](PendingEditRoadTest&) {}},
        {"close", false, [](PendingEditRoadTest& t) { t.win->close(); },
         [&](PendingEditRoadTest& t) {
             EXPECT_TRUE(t.win->hasClosed());
             EXPECT_DOUBLE_EQ(storedFrequency(MainDlg::settingsFilePath()), kTypedHz);
         }},
        {"File > Exit", false, [](PendingEditRoadTest& t) { t.chooseFromMenu(t.win->menuFile, t.win->actionExit); },
         [&](PendingEditRoadTest& t) {
             EXPECT_TRUE(workertest::waitUntil([&] { return t.win->hasClosed(); }));
             EXPECT_DOUBLE_EQ(storedFrequency(MainDlg::settingsFilePath()), kTypedHz);
         }},
    };
    for (const auto& r : roads) {
        SCOPED_TRACE(r.road);
        ASSERT_NO_FATAL_FAILURE(open(QStringLiteral("Continuous")));
        if (r.running) {
            ASSERT_NO_FATAL_FAILURE(runContinuous());
        }
        ASSERT_NO_FATAL_FAILURE(type(frequencyField(), kTyped));
        ASSERT_NO_FATAL_FAILURE(r.act(*this));
        r.check(*this);
        EXPECT_DOUBLE_EQ(frequencyField()->chosenValue(), kTypedHz);
        if (!win->hasClosed())
            stopAndSettle();
        win.reset();
        QFile::remove(MainDlg::settingsFilePath());
    }
}

} // namespace

// A dialog kept between openings shows what is in force each time it opens:
// an edit dropped by Escape, by the window's close or by Cancel (Close) does
// not come back, nor does an OK (Apply) pressed later for another reason
// apply it. The edit is finished in its field (Tab) before it is dropped:
// Colors shows it on the screen at once.
TEST_F(PendingEditRoadTest, KeptDialogsDropAnEditOnEveryRoadButOk)
{
    programSettings().enableSensorTimo = true;
    programSettings().setSensorTimo = 15000;
    ASSERT_NO_FATAL_FAILURE(open(QStringLiteral("Continuous")));
    struct Kept {
        const char* name;
        const char* typed;
        // The user's road to the dialog; the dialog it opened.
        std::function<FormDialog*(PendingEditRoadTest&)> open;
        std::function<QWidget*(FormDialog*)> field;
        std::function<QString(PendingEditRoadTest&)> inForce;
        // The buttons that drop and that keep the form; keeping closes the dialog.
        const char* cancel = "pb_cancel";
        std::function<void(FormDialog*)> keep = [](FormDialog* d) {
            auto* ok = d->findChild<QAbstractButton*>(QStringLiteral("pb_ok"));
            ASSERT_NE(ok, nullptr);
            ok->click();
        };
    };
    const Kept kept[] = {
        {"Preferences, Communication Timeout", "3000",
         [](PendingEditRoadTest& t) -> FormDialog* {
             t.win->actionConfiguration->trigger();
             auto* dlg = t.win->findChild<CDlgConfiguration*>();
             if (dlg)
                 dlg->tabWidget->setCurrentWidget(dlg->sb_sensortimo->parentWidget());
             return dlg;
         },
         [](FormDialog* d) -> QWidget* { return static_cast<CDlgConfiguration*>(d)->sb_sensortimo; },
         [](PendingEditRoadTest&) { return QString::number(programSettings().setSensorTimo); }},
        {"Trace, pulse analysis", "20",
         [](PendingEditRoadTest& t) -> FormDialog* {
             t.win->gui_meas_select(t.indexOf(QStringLiteral("Trace")));
             auto* trace = t.window<TraceDlg>(QStringLiteral("Trace"));
             trace->pb_pulsemeas->click();
             return trace->pulseDialog();
         },
         [](FormDialog* d) -> QWidget* { return static_cast<CDlgAutopulse*>(d)->le_low; },
         [](PendingEditRoadTest& t) {
             return QString::number(t.window<TraceDlg>(QStringLiteral("Trace"))->pulseSettings().lo);
         }},
        {"Limit Monitor, log file", "/tmp/dropped.log",
         [](PendingEditRoadTest& t) -> FormDialog* {
             t.win->gui_meas_select(t.indexOf(QStringLiteral("Limit Monitor")));
             auto* monitor = t.window<MonitorDlg>(QStringLiteral("Limit Monitor"));
             monitor->pb_selectfile->click();
             return monitor->fileDialog();
         },
         [](FormDialog* d) -> QWidget* { return static_cast<CDlgMonitorFile*>(d)->le_filename; },
         [](PendingEditRoadTest& t) { return t.window<MonitorDlg>(QStringLiteral("Limit Monitor"))->logFileName(); }},
        {"Limit Monitor, server", "dropped.example",
         [](PendingEditRoadTest& t) -> FormDialog* {
             t.win->gui_meas_select(t.indexOf(QStringLiteral("Limit Monitor")));
             auto* monitor = t.window<MonitorDlg>(QStringLiteral("Limit Monitor"));
             monitor->pb_settings->click();
             return monitor->serverDialog();
         },
         [](FormDialog* d) -> QWidget* { return static_cast<CDlgServer*>(d)->le_host; },
         [](PendingEditRoadTest& t) {
             return t.window<MonitorDlg>(QStringLiteral("Limit Monitor"))->serverSettings().host;
         }},
        {"Colors, LCD Primary", "0",
         [](PendingEditRoadTest& t) -> FormDialog* {
             t.chooseFromMenu(t.win->menuSettings, t.win->actionColors);
             auto* dlg = t.win->findChild<DlgColors*>();
             if (dlg)
                 dlg->sel_color(23);
             return dlg;
         },
         [](FormDialog* d) -> QWidget* { return d->findChild<QtNumericEdit*>(QStringLiteral("le_r")); },
         [](PendingEditRoadTest&) {
             const CColorRepository colors;
             return colors.getColor(23, false).name() + QString::number(colors.colorSet());
         },
         "closeButton",
         [](FormDialog* d) {
             auto* apply = d->findChild<QAbstractButton*>(QStringLiteral("btnApply"));
             ASSERT_NE(apply, nullptr);
             apply->click();
             d->close();
         }},
    };
    const struct {
        const char* road;
        std::function<void(FormDialog*, QWidget*)> drop;
    } roads[] = {
        {"Escape", [](FormDialog*, QWidget* field) { QTest::keyClick(field, Qt::Key_Escape); }},
        {"close button", [](FormDialog* d, QWidget*) { d->close(); }},
        {"Cancel", [](FormDialog* d, QWidget*) {
             const QString name = QString::fromLatin1(d->property("cancelButton").toByteArray());
             auto* cancel = d->findChild<QAbstractButton*>(name);
             ASSERT_NE(cancel, nullptr);
             cancel->click();
         }},
    };
    auto fieldText = [](QWidget* field) {
        auto* line = qobject_cast<QLineEdit*>(field) ? qobject_cast<QLineEdit*>(field) : field->findChild<QLineEdit*>();
        return line ? line->text() : QString();
    };
    for (const Kept& k : kept) {
        for (const auto& r : roads) {
            SCOPED_TRACE(std::string(k.name) + ", " + r.road);
            FormDialog* dlg = k.open(*this);
            ASSERT_NE(dlg, nullptr);
            ASSERT_TRUE(dlg->isVisible());
            const QString before = k.inForce(*this);
            QWidget* field = k.field(dlg);
            QApplication::setActiveWindow(dlg);
            field->setFocus();
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(field, QLatin1String(k.typed));
            ASSERT_TRUE(fieldText(field).contains(QLatin1String(k.typed)));
            QTest::keyClick(field, Qt::Key_Tab);
            dlg->setProperty("cancelButton", QByteArray(k.cancel));
            r.drop(dlg, field);
            ASSERT_FALSE(dlg->isVisible());
            EXPECT_EQ(k.inForce(*this), before);

            ASSERT_EQ(k.open(*this), dlg);
            EXPECT_FALSE(fieldText(k.field(dlg)).contains(QLatin1String(k.typed))) << fieldText(field).toStdString();
            k.keep(dlg);
            EXPECT_FALSE(dlg->isVisible());
            EXPECT_EQ(k.inForce(*this), before);
        }
    }
}

// Preferences loads its form once as it opens (a drop loads what is in
// force, and the next opening once more), not again from outside.
TEST_F(PendingEditRoadTest, PreferencesLoadsItsFormOnceAsItOpens)
{
    ASSERT_NO_FATAL_FAILURE(open(QStringLiteral("Continuous")));
    win->actionConfiguration->trigger();
    auto* dlg = win->findChild<CDlgConfiguration*>();
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->formLoads(), 1);
    dlg->close();
    EXPECT_EQ(dlg->formLoads(), 2);
    win->actionConfiguration->trigger();
    EXPECT_EQ(dlg->formLoads(), 3);
    dlg->close();
}

// LAN Configuration shows the sensor's network values: a name typed and the
// window closed with its frame's close button does not come back at the
// next opening. (Every other window the main window hosts takes each change
// into its state as it is made.)
TEST_F(PendingEditRoadTest, LanConfigurationDropsAnEditClosedWithoutApply)
{
    ASSERT_NO_FATAL_FAILURE(open(QStringLiteral("Continuous")));
    const int lan = indexOf(QStringLiteral("LAN Configuration"));
    ASSERT_GE(lan, 0);
    win->gui_meas_select(lan);
    mainwindowtest::settle(*win);
    auto* cfg = window<DlgLanSensCfg>(QStringLiteral("LAN Configuration"));
    ASSERT_NE(cfg, nullptr);
    ASSERT_TRUE(cfg->isVisible());
    const QString read = cfg->le_sensor->text();
    QApplication::setActiveWindow(win.get());
    cfg->le_sensor->setFocus();
    QTest::keyClick(cfg->le_sensor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(cfg->le_sensor, QStringLiteral("dropped"));
    ASSERT_EQ(cfg->le_sensor->text(), QStringLiteral("dropped"));
    auto* frame = qobject_cast<QMdiSubWindow*>(cfg->parentWidget());
    ASSERT_NE(frame, nullptr);
    frame->close();
    ASSERT_FALSE(cfg->isVisible());
    win->gui_meas_select(lan);
    ASSERT_TRUE(cfg->isVisible());
    EXPECT_EQ(cfg->le_sensor->text(), read);
}

// The trace view's marker dialog applies as it goes: a change is the view's
// (and on the screen) the moment it is made, so Escape or the window's
// close has nothing to drop and the next opening shows it.
TEST_F(PendingEditRoadTest, TheMarkerDialogAppliesAsItGoes)
{
    ASSERT_NO_FATAL_FAILURE(open(QStringLiteral("Continuous")));
    win->gui_meas_select(indexOf(QStringLiteral("Trace")));
    auto* trace = window<TraceDlg>(QStringLiteral("Trace"));
    ASSERT_NE(trace, nullptr);
    const struct {
        const char* road;
        std::function<void(QDialog*)> close;
    } roads[] = {
        {"Escape", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }},
        {"close button", [](QDialog* d) { d->close(); }},
    };
    for (const auto& r : roads) {
        SCOPED_TRACE(r.road);
        trace->gui_mkrsettings();
        CDlgMarkers* dlg = trace->tracePlot()->markerDialog();
        ASSERT_TRUE(dlg->isVisible());
        QApplication::setActiveWindow(dlg);
        const bool was = trace->tracePlot()->markerSettings().refEnabled;
        dlg->cb_rmkren->click();
        EXPECT_EQ(trace->tracePlot()->markerSettings().refEnabled, !was) << "in force at once";
        r.close(dlg);
        ASSERT_FALSE(dlg->isVisible());
        EXPECT_EQ(trace->tracePlot()->markerSettings().refEnabled, !was);
        trace->gui_mkrsettings();
        EXPECT_EQ(dlg->cb_rmkren->isChecked(), !was);
        dlg->close();
    }
}
