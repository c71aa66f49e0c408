// Every window of the registry keeps its settings apart from its form: a
// start and an exit in which nobody opens the window write back, byte for
// byte, the values it read, and make no form for it; opening it and leaving
// everything as it was writes the same bytes. And a value that reaches a
// window nobody has opened yet (from a script, from the main window) shows
// in its form once it is opened.
#include "mainwindow/generaldlg.h"
#include "mainwindow/maindlg.h"
#include "mainwindow/prgsettings.h"
#include "mainwindow/qmdisubwindowx.h"
#include "mainwindow/sensordlg.h"
#include "mainwindow/windowregistry.h"
#include "mainwindowrun.h"
#include "mainwindowtestsupport.h"
#include "sensortestsupport.h"
#include "workertestsupport.h"

#include "average/cmeascontav.h"
#include "average/cmeastimeslot.h"
#include "average/cmeasotasingle.h"
#include "average/contavdlg.h"
#include "average/otasingledlg.h"
#include "average/timeslotdlg.h"
#include "datasink/gaugedlg.h"
#include "displays/cwidgetbar.h"
#include "displays/cwidgetbasicnumeric.h"
#include "displays/cwidgettrend.h"
#include "scripting/terminaldlg.h"
#include "sqm/cdlgsqmaclr.h"
#include "sqm/cdlgsqmanalyzer.h"
#include "sqm/csqmaclrmeas.h"
#include "sqm/csqmanalyzermeas.h"
#include "trace/cdlgotatrace.h"
#include "trace/cotatracemeas.h"
#include "trace/cmeasccdf.h"
#include "trace/cmeastrace.h"
#include "trace/statisticsdlg.h"
#include "trace/tracedlg.h"
#include "sensor/device/cdevicewmxz.h"
#include "sensor/records/csensordb.h"
#include "windowbase/basedlg.h"
#include "windowbase/tests/formof.h"

#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>

using mainwindowtest::changed;
using mainwindowtest::contentOf;
using mainwindowtest::differingLines;
using mainwindowtest::MainWindowRun;

namespace {

QStringList registryClasses()
{
    WindowRegistry registry;
    registerBuiltInWindows(registry);
    return registry.classNames();
}

// The start options that make the window (its module on, an opt-in one
// taken in) and switch every other module off: besides it, only the
// windows no option switches off, and those of its own module.
QStringList optionsFor(const WindowRegistry& registry, const QString& className)
{
    const WindowModule own = registry.module(className);
    QStringList options{QStringLiteral("Korvane"), QStringLiteral("--NO-SPLASH")};
    if (own.optIn)
        options << QStringLiteral("--WITH-") + own.name;
    for (const QString& other : registry.classNames()) {
        const WindowModule m = registry.module(other);
        const QString option = QStringLiteral("--NO-") + m.name;
        if (!m.name.isEmpty() && !m.optIn && m.name != own.name && !options.contains(option))
            options << option;
    }
    return options;
}

// The keys a window writes, as it writes them on its own.
QStringList keysWrittenBy(const QString& className)
{
    WindowRegistry registry;
    registerBuiltInWindows(registry);
    QWidget parent;
    CSensorDb db;
    QList<VisaSensorEntry> visa;
    std::unique_ptr<BaseDlg> w(registry.create(className, WindowContext{&parent, &db, &visa}));
    if (!w)
        return {};
    QTemporaryDir dir;
    QSettings s(dir.filePath(QStringLiteral("own.ini")), QSettings::IniFormat);
    w->writeSettings(&s);
    return s.allKeys();
}

class WindowStateTest : public MainWindowRun, public ::testing::WithParamInterface<QString>
{
protected:
    // What a start and an exit in which nobody opens the window make.
    struct Unopened {
        QByteArray written;
        int formsAtStart = 0;
        int formsAtExit = 0;
        QStringList madeAtExit; // the classes whose form the exit made
        bool frameAtStart = false;
        bool frameAtExit = false;
    };
    Unopened cycleUnopened()
    {
        Unopened run;
        const int before = BaseDlg::formsMadeOnFirstShow();
        start(optionsFor(registry, GetParam()));
        EXPECT_FALSE(win->windowList().at(indexOf(GetParam()))->isVisible()) << "opened at the start";
        run.frameAtStart = win->subWindowMade(indexOf(GetParam()));
        run.formsAtStart = BaseDlg::formsMadeOnFirstShow() - before;
        QSet<QString> formed;
        for (int i = 0; i < win->windowList().size(); ++i)
            if (win->windowList().at(i)->hasForm())
                formed.insert(win->windowClassList().at(i));
        exit();
        run.frameAtExit = win->subWindowMade(indexOf(GetParam()));
        run.formsAtExit = BaseDlg::formsMadeOnFirstShow() - before - run.formsAtStart;
        for (int i = 0; i < win->windowList().size(); ++i) {
            const QString cls = win->windowClassList().at(i);
            if (!formed.contains(cls) && win->windowList().at(i)->hasForm())
                run.madeAtExit << cls;
        }
        end();
        run.written = contentOf(settingsPath());
        return run;
    }
    // A start in which the window is opened and closed again, untouched.
    QByteArray cycleOpened()
    {
        start(optionsFor(registry, GetParam()));
        open(GetParam());
        EXPECT_TRUE(win->windowList().at(indexOf(GetParam()))->isVisible());
        closeAll();
        exit();
        end();
        return contentOf(settingsPath());
    }
};

} // namespace

// A settings file with the window's values changed from their defaults (the
// window opened once to take them, and closed), then a start and an exit
// without opening it: not a byte moves (its frame's place included, kept
// while no frame is made), and no form or frame is made for it; opening
// it and closing it again, untouched, writes the same bytes.
TEST_P(WindowStateTest, ANeverOpenedWindowWritesBackWhatItReadAndMakesNoForm)
{
    const QString cls = GetParam();

    // The defaults, every window closed.
    start(optionsFor(registry, cls));
    ASSERT_GE(indexOf(cls), 0) << "not made with its module on";
    closeAll();
    exit();
    end();
    const QByteArray defaults = contentOf(settingsPath());
    ASSERT_FALSE(defaults.isEmpty());

    // The window's own values changed.
    QStringList changeable;
    {
        QSettings s(settingsPath(), QSettings::IniFormat);
        for (const QString& key : keysWrittenBy(cls)) {
            if (!s.contains(key))
                continue;
            const QVariant now = s.value(key);
            const QVariant other = changed(now);
            if (other.toString() == now.toString())
                continue;
            changeable << key;
            s.setValue(key, other);
        }
    }
    // Opened once, it takes of them what it can (a value beyond a field's
    // range is held inside it).
    const QByteArray stored = cycleOpened();
    if (!changeable.isEmpty()) {
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("defaults.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(defaults);
        f.close();
        QSettings d(f.fileName(), QSettings::IniFormat);
        QSettings now(settingsPath(), QSettings::IniFormat);
        int differ = 0;
        for (const QString& key : changeable)
            differ += now.value(key).toString() != d.value(key).toString();
        EXPECT_GT(differ, 0) << "every changed value came back as its default";
    }

    const Unopened run = cycleUnopened();
    EXPECT_EQ(run.written, stored) << "changed:\n" << differingLines(stored, run.written);
    EXPECT_EQ(run.formsAtStart, 0) << "the start made forms of windows nobody opened";
    EXPECT_EQ(run.formsAtExit, 0) << "the exit made forms of windows nobody opened: "
                                  << run.madeAtExit.join(QStringLiteral(", ")).toStdString();
    EXPECT_FALSE(run.frameAtStart) << "the start made the frame of a window nobody opened";
    EXPECT_FALSE(run.frameAtExit) << "the exit made the frame of a window nobody opened";

    EXPECT_EQ(cycleOpened(), stored) << "opened and closed untouched";
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, WindowStateTest, ::testing::ValuesIn(registryClasses()),
                         [](const ::testing::TestParamInfo<QString>& info) { return info.param.toStdString(); });

// What a user's script sends to a data sink whose window nobody has opened
// is there when the window is opened: the gauge on the script's first
// channel, started by the values themselves, shows the last one.
TEST_F(MainWindowRun, AGaugeNobodyOpenedShowsWhatAScriptSentItOnceOpened)
{
    {
        QSettings s(settingsPath(), QSettings::IniFormat);
        s.setValue(QStringLiteral("Gauge/gauge.stat.autorun"), 1);
        s.setValue(QStringLiteral("Gauge/gauge.val.meas"), QStringLiteral("Script"));
        s.setValue(QStringLiteral("Gauge/gauge.val.ch1"), QStringLiteral("Ch1:1"));
    }
    start();
    auto* script = window<TerminalDlg>(QStringLiteral("TerminalDlg"));
    auto* gauges = window<GaugeDlg>(QStringLiteral("GaugeDlg"));
    ASSERT_TRUE(script && gauges);
    QMdiSubWindowX* gaugeFrame = win->subWindowList().at(indexOf(QStringLiteral("GaugeDlg")));
    ASSERT_FALSE(gaugeFrame->isVisible());

    // The script window, as the user opens it to write the script.
    open(QStringLiteral("TerminalDlg"));
    script->te_commands->setPlainText(QStringLiteral("kvn.sendScalarToSink(-12.5, 1);\n"
                                                     "kvn.sendScalarToSink(7.25, 1);\n"));
    win->gui_meas_start();
    mainwindowtest::settle(*win);
    ASSERT_FALSE(script->isRunning());
    EXPECT_FALSE(gaugeFrame->isVisible());

    open(QStringLiteral("GaugeDlg"));
    ASSERT_TRUE(gaugeFrame->isVisible());
    const CWidgetBasicNumeric* shown = formOf(gauges)->gauge(0);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_TRUE(shown->m_valid);
    EXPECT_EQ(shown->m_readings.unit, QStringLiteral("1"));
    ASSERT_FALSE(shown->m_readings.history.isEmpty());
    EXPECT_DOUBLE_EQ(shown->m_readings.history.last(), 7.25);
}

// The level offset the main window gives a measurement window nobody has
// opened shows once it is opened: the bar's and the trend's scales reach
// up to the sensor's top level moved by the offset.
TEST_F(MainWindowRun, TheLevelOffsetGivenToAContinuousWindowNobodyOpenedShowsOnceOpened)
{
    {
        QSettings s(settingsPath(), QSettings::IniFormat);
        s.setValue(QStringLiteral("MDI-Continuous/show"), false);
    }
    start();
    auto* cont = window<ContAvDlg>(QStringLiteral("ContAvDlg"));
    ASSERT_NE(cont, nullptr);
    ASSERT_FALSE(win->subWindowList().at(indexOf(QStringLiteral("ContAvDlg")))->isVisible());
    win->generalPanel()->setLevelOffset(25);
    QCoreApplication::processEvents();

    open(QStringLiteral("ContAvDlg"));
    const double scaleTop = 10 * std::ceil((cont->sensorDevice().getMaxPower() + 25) / 10);
    EXPECT_DOUBLE_EQ(formOf(cont)->trendReadout()->yMaximum(), scaleTop);
    EXPECT_DOUBLE_EQ(formOf(cont)->barReadout()->shownMax(), scaleTop);
}

namespace {

// A stored choice of a measurement window: what the settings file holds,
// what the worker's record and the sensor get of it, and how the form shows it.
struct StoredChoice {
    const char* className;
    // The simulated sensor it measures with: model, USB product id, the
    // type the program knows it by, serial number.
    std::array<const char*, 4> sensor;
    QList<QPair<const char*, QVariant>> stored;
    // What the sensor receives of it; none where the record is all there is.
    const char* command;
    double expected;
    std::function<double(BaseDlg*)> sent;
    std::function<double(BaseDlg*)> shown;
};

void PrintTo(const StoredChoice& c, std::ostream* os)
{
    *os << c.className;
}

std::vector<StoredChoice> storedChoices()
{
    const std::array<const char*, 4> kZ51{"WMX-Z51", "0x0051", "WMX-Z51", "101234"};
    const std::array<const char*, 4> kZ58{"WMX-Z58", "0x0058", "WMX-Z58", "580001"};
    const std::array<const char*, 4> kZ90{"SQMS-6", "0x0090", "WMX-Z90", "900001"};
    return {
        {"OTASingleDlg", kZ58,
         {{"OTASingle/otas.index.filter", 1}, {"OTASingle/otas.val.filter", 3}},
         "SENS:AVER:COUN 8",
         8,
         [](BaseDlg* w) { return double(static_cast<OTASingleDlg*>(w)->measurementThread()->settingsCopy().averageCount); },
         [](BaseDlg* w) { return static_cast<OTASingleDlg*>(w)->settingsForm().cb_avcnt->currentText().toDouble(); }},
        {"CDlgOTATrace", kZ58,
         {{"OTATrace/trc.index.avg", 3}},
         "SENS:TRAC:AVER:COUN 8",
         8,
         [](BaseDlg* w) { return double(static_cast<CDlgOTATrace*>(w)->measurementThread()->settingsCopy().averageCount); },
         [](BaseDlg* w) { return static_cast<CDlgOTATrace*>(w)->cb_averaging->currentText().toDouble(); }},
        {"CDlgSQMAclr", kZ90,
         {{"SQMACLR/aclr.val.bw", 2e6}},
         nullptr,
         2e6,
         [](BaseDlg* w) { return static_cast<CDlgSQMAclr*>(w)->measurementThread()->settingsCopy().bandwidth; },
         [](BaseDlg* w) { return static_cast<CDlgSQMAclr*>(w)->settingsForm().le_bw->doubleValue(); }},
        {"CDlgSQMAnalyzer", kZ90,
         {{"SQMSigAnalyzer/analyzer.val.holdoff", 0.002}},
         nullptr,
         0.002,
         [](BaseDlg* w) { return static_cast<CDlgSQMAnalyzer*>(w)->measurementThread()->settingsCopy().holdoff; },
         [](BaseDlg* w) { return static_cast<CDlgSQMAnalyzer*>(w)->settingsForm().le_holdoff->doubleValue(); }},
        {"ContAvDlg", kZ51,
         {{"MDI-Continuous/show", false}, {"ContAv/cav.index.filter", 1}, {"ContAv/cav.val.filter", 3}},
         "SENS:AVER:COUN 8",
         8,
         [](BaseDlg* w) { return double(static_cast<ContAvDlg*>(w)->measurementThread()->settingsCopy().averageCount); },
         [](BaseDlg* w) { return static_cast<ContAvDlg*>(w)->settingsForm().cb_avcnt->currentText().toDouble(); }},
        {"TimeslotDlg", kZ51,
         {{"Timeslot/tsl.val.count", 4}, {"Timeslot/tsl.val.triglev", -60}},
         "SENS:POW:TSL:AVG:COUN 4",
         4,
         [](BaseDlg* w) { return double(static_cast<TimeslotDlg*>(w)->measurementThread()->settingsCopy().slotCount); },
         [](BaseDlg* w) { return double(static_cast<TimeslotDlg*>(w)->settingsForm().sb_tslot_count->value()); }},
        {"StatisticsDlg", kZ51,
         {{"Stat/stat.val.points", 20000}},
         nullptr,
         20000,
         [](BaseDlg* w) { return double(static_cast<StatisticsDlg*>(w)->measurementThread()->settingsCopy().sampleCount); },
         [](BaseDlg* w) { return static_cast<StatisticsDlg*>(w)->le_points->doubleValue(); }},
        {"TraceDlg", kZ51,
         {{"Trace/trc.index.avg", 3}},
         "SENS:TRAC:AVER:COUN 8",
         8,
         [](BaseDlg* w) { return double(static_cast<TraceDlg*>(w)->measurementThread()->settingsCopy().averageCount); },
         [](BaseDlg* w) { return static_cast<TraceDlg*>(w)->cb_averaging->currentText().toDouble(); }},
    };
}

class StoredChoiceRun : public MainWindowRun, public ::testing::WithParamInterface<StoredChoice>
{
};

} // namespace

// A window nobody opened measures with the values it read: its worker holds
// them before any form exists, a start (the one the main window gives its
// windows) sends them to the simulated sensor, which measures, and
// the form, which the start makes for the readings, shows the same values.
TEST_P(StoredChoiceRun, ANeverOpenedWindowMeasuresWithItsStoredValues)
{
    const StoredChoice& c = GetParam();
    const QString cls = QLatin1String(c.className);
    auto sensor = std::make_shared<scpisim::SimulatedScpiSensor>(
        sensortest::identity(c.sensor[0], c.sensor[1], c.sensor[3]), std::make_shared<sensortest::FastSimClock>());
    serveUsb(sensor);
    startServer();
    {
        QSettings s(settingsPath(), QSettings::IniFormat);
        for (const auto& value : c.stored)
            s.setValue(QLatin1String(value.first), value.second);
    }
    start(optionsFor(registry, cls));
    BaseDlg* w = win->windowList().value(indexOf(cls));
    ASSERT_NE(w, nullptr);
    ASSERT_FALSE(win->subWindowList().at(indexOf(cls))->isVisible());
    // The sensor as the user picks it in the main window.
    ASSERT_TRUE(w->setSensor(QLatin1String(c.sensor[2]), QLatin1String(c.sensor[3]), QString()));
    EXPECT_FALSE(w->hasForm());
    EXPECT_DOUBLE_EQ(c.sent(w), c.expected) << "the record before any form";

    int readings = 0;
    QStringList said;
    QObject scope; // ends the connections below with the locals they write
    QObject::connect(w, &BaseDlg::datasink_send_data, &scope, [&readings] { ++readings; });
    QObject::connect(w, &BaseDlg::send_message, &scope, [&said](const QString& m) { said << m; });
    w->start();
    const auto received = [&] {
        if (!c.command)
            return true;
        const std::vector<std::string> all = sensor->receivedCommands();
        return std::find(all.begin(), all.end(), std::string(c.command)) != all.end();
    };
    // Measured: the sensor took the choice and was started twice.
    EXPECT_TRUE(workertest::waitUntil([&] { return received() && sensor->initiateCount() >= 2; }))
        << "readings " << readings << ": " << said.join(QLatin1Char('\n')).toStdString();
    w->stop();
    EXPECT_TRUE(workertest::waitUntil([&] { return !w->isRunning(); }));
    EXPECT_DOUBLE_EQ(c.sent(w), c.expected) << "the record of the run";
    ASSERT_TRUE(w->hasForm());
    EXPECT_DOUBLE_EQ(c.shown(w), c.expected) << "the form";
}

INSTANTIATE_TEST_SUITE_P(Windows, StoredChoiceRun, ::testing::ValuesIn(storedChoices()),
                         [](const ::testing::TestParamInfo<StoredChoice>& info) {
                             return std::string(info.param.className);
                         });
