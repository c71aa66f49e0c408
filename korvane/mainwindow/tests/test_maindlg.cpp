// The main window in-process: window creation and wiring, the one-activity
// rule with deferred device-change scans, the settings file, against the
// real sensor window and the simulated sensor.
#include "mainwindow/cdlgconfiguration.h"
#include "mainwindow/cdlgtracelog.h"
#include "mainwindow/cmeasselftest.h"
#include "mainwindow/cscan.h"
#include "mainwindow/generaldlg.h"
#include "mainwindow/maindlg.h"
#include "mainwindow/prgsettings.h"
#include "mainwindow/qmdisubwindowx.h"
#include "mainwindow/sensordlg.h"
#include "mainwindow/windowregistry.h"
#include "management/clistdelegate.h"
#include "management/dlglansenscfg.h"
#include "management/dlgvisaconnections.h"
#include "management/firmwareflashdlg.h"
#include "management/firmwareupdaterun.h"
#include "management/qtwmxcaldata.h"
#include "management/sparadlg.h"
#include "caldatatestsupport.h"
#include "managementtestsupport.h"
#include "mainwindowtestsupport.h"
#include "eventgapprobe.h"
#include "sensortestsupport.h"
#include "typing.h"

#include "average/cmeascontav.h"
#include "average/contavdlg.h"
#include "average/multidlg.h"
#include "average/multisensorlist.h"
#include "average/otamultidlg.h"
#include "average/otasingledlg.h"
#include "average/timeslotdlg.h"
#include "datasink/analysisdlg.h"
#include "datasink/barchartdlg.h"
#include "datasink/datalogdlg.h"
#include "datasink/gaugedlg.h"
#include "datasink/monitordlg.h"
#include "displays/cwidgetbar.h"
#include "displays/cwidgetbasicnumeric.h"
#include "displays/cwidgetlog.h"
#include "displays/cwidgetnumeric.h"
#include "displays/cwidgettimeslot.h"
#include "displays/cwidgettrend.h"
#include "foundation/applicationstylesheet.h"
#include "foundation/cprecisiontimer.h"
#include "foundation/formparts.h"
#include "foundation/uiprompter.h"
#include "measworker/measthread.h"
#include "resources/kvnresources.h"
#include "sensor/records/csqmsettings.h"
#include "sensor/device/cdevicewmxz.h"
#include "sensor/visa/visadevice.h"
#include "scripting/terminaldlg.h"
#include "plots/cwidgetiqtrace.h"
#include "sqm/cdlgsqmaclr.h"
#include "sqm/csqmaclrmeas.h"
#include "sqm/cdlgsqmanalyzer.h"
#include "sqm/cdlgsqmspectrum.h"
#include "sqm/csqmanalyzermeas.h"
#include "sqm/csqmspectrummeas.h"
#include "sqm/dlgsqmsettings.h"
#include "trace/cdlgotatrace.h"
#include "trace/tracedlg.h"
#include "foundation/qtnumericedit.h"
#include "sensor/records/csensordb.h"
#include "windowbase/basedlg.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDomDocument>
#include <QImage>
#include <QListWidget>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QMenuBar>
#include <QToolBar>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMdiArea>
#include <QScrollBar>
#include <QMdiSubWindow>
#include <QScreen>
#include <QSet>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalMapper>
#include <QSplashScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QStyleOptionFrame>
#include <QAbstractSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QStatusBar>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <tuple>

using mainwindowtest::Announcements;
using mainwindowtest::changed;
using mainwindowtest::contentOf;
using mainwindowtest::differingLines;

// A window that stands in for the windows of later subsystems: records what
// the main window asks of it and runs until told to stop.
class FakeWindow : public BaseDlg
{
    Q_OBJECT
public:
    FakeWindow(QWidget* parent, const QString& name, bool measurement, bool sink)
        : BaseDlg(parent, Qt::WindowFlags()), m_name(name), m_measurement(measurement), m_sink(sink)
    {
    }

    bool isRunning() override { return running; }
    bool canStart() override { return m_measurement; }
    QString getName() override { return m_name; }
    bool isMeasurement() override { return m_measurement; }
    bool isDataSink() override { return m_sink; }
    bool hasSettingsPanel() override { return m_measurement; }
    QWidget* getSettingsWidget() override { return m_measurement ? &settingsPage : nullptr; }

    Q_INVOKABLE void selectFirmwareFile(QString path) { calls << QStringLiteral("firmware:") + path; }

    bool running = false;
    // A measurement whose thread does not end: Stop and the exit's wait
    // leave it running.
    bool neverEnds = false;
    QStringList calls;
    // What reached the window as a data sink, with its times.
    QList<std::tuple<QString, double, double>> sinkData;
    QWidget settingsPage;

public slots:
    void start() override
    {
        running = true;
        calls << QStringLiteral("start");
        emit started();
    }
    void stop() override
    {
        calls << QStringLiteral("stop");
        if (running && !neverEnds) {
            running = false;
            emit stopped();
        }
    }
    void wait_for_stop_and_terminate(int ms) override { calls << QStringLiteral("wait:%1").arg(ms); }
    void readSettings(QSettings* s) override
    {
        s->beginGroup(m_name);
        calls << QStringLiteral("read:") + s->value(QStringLiteral("value"), QStringLiteral("default")).toString();
        s->endGroup();
    }
    void writeSettings(QSettings* s) override
    {
        s->beginGroup(m_name);
        s->setValue(QStringLiteral("value"), QStringLiteral("written"));
        s->endGroup();
    }
    void setTrcPoints(int n) override { calls << QStringLiteral("points:%1").arg(n); }
    void setDebugOptions(QStringList& o) override { calls << QStringLiteral("options:") + o.join(QLatin1Char('|')); }
    void slot_datasink_setHeadline(const QString& h) override { calls << QStringLiteral("headline:") + h; }
    void slot_datasink_receive_data(const QString& n, double v, double t) override
    {
        sinkData << std::make_tuple(n, v, t);
        calls << QStringLiteral("data:%1=%2").arg(n).arg(v);
    }
    void start_req() override { calls << QStringLiteral("start_req"); }
    void meas_ack_start(long v) override { calls << QStringLiteral("ack:%1").arg(v); }
    bool setSensor(QString t, QString sn, QString h) override
    {
        calls << QStringLiteral("sensor:%1,%2,%3").arg(t, sn, h);
        return true;
    }

public:
    void publish(const QString& n, double v) { emit datasink_send_data(n, v, 0.0); }

private:
    QString m_name;
    bool m_measurement;
    bool m_sink;
};

namespace {

// The settings file as a test reads and writes it.
std::unique_ptr<QSettings> openSettingsStore()
{
    return std::make_unique<QSettings>(MainDlg::settingsFilePath(), QSettings::IniFormat);
}

struct FakeClass {
    const char* cls;
    const char* name;
    bool measurement;
    bool sink;
};

const FakeClass kFakes[] = {
    {"DlgVisaConnections", "VISA Connections", false, false},
    {"DlgLanSensCfg", "LAN Configuration", false, false},
    {"ContAvDlg", "Continuous", true, false},
    {"TraceDlg", "Trace", true, false},
    {"StatisticsDlg", "Statistics", true, false},
    {"TimeslotDlg", "Timeslot", true, false},
    {"MultiDlg", "Multi Channel", true, false},
    {"OTASingleDlg", "OTA Single", true, false},
    {"CDlgOTATrace", "OTA Trace", true, false},
    {"OTAMultiDlg", "OTA Multi", true, false},
    {"CDlgSQMSpectrum", "Signal Check", true, false},
    {"CDlgSQMAclr", "ACLR", true, false},
    {"CDlgSQMAnalyzer", "IQ Analyzer", true, false},
    {"FirmwareFlashDlg", "Firmware Update", false, false},
    {"SParaDlg", "S-Parameter", false, false},
    {"TerminalDlg", "Scripting", true, false},
    {"DataLogDlg", "Data Logger", false, true},
    {"AnalysisDlg", "Analysis", false, true},
    {"GaugeDlg", "Gauges", false, true},
    {"BarChartDlg", "Bar Chart", false, true},
    {"MonitorDlg", "Limit Monitor", false, true},
};

// Every window of the program, in the order the main window creates them.
QStringList allClasses()
{
    WindowRegistry registry;
    registerBuiltInWindows(registry);
    return registry.classNames();
}

// Those a start with these options creates (the module store all on).
QStringList startClasses(const QStringList& args)
{
    WindowRegistry registry;
    registerBuiltInWindows(registry);
    return registry.classNames(MainDlg::parseOptions(args, MainDlgModules()).modules);
}

// The windows every start makes: no option switches them off.
const QStringList kAlwaysMade = {"SensorDlg", "ChannelAssignDlg", "DlgVisaConnections", "DlgLanSensCfg", "ContAvDlg"};

QStringList without(QStringList classes, const QStringList& leftOut)
{
    for (const QString& c : leftOut)
        classes.removeAll(c);
    return classes;
}

// A window by its name and the sensor it measures.
struct WindowOnSensor {
    const char* window;
    const char* type;
    const char* serial;
};

class MainDlgTest : public sensortest::ScpiSimFixture
{
protected:
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        mainwindowtest::freshProgramStart(m_dir);
        registerBuiltInWindows(registry);
        for (const FakeClass& f : kFakes) {
            registry.add(QLatin1String(f.cls), [f](const WindowContext& c) -> BaseDlg* {
                return new FakeWindow(c.parent, QLatin1String(f.name), f.measurement, f.sink);
            });
        }
    }
    void TearDown() override
    {
        if (win) {
            settle();
            win.reset();
        }
        CDeviceWmxZ::resetForTesting();
        sensortest::stopLegacyDriver();
        QFile::remove(settingsPath());
        QFile::remove(QFileInfo(settingsPath()).absoluteDir().filePath(QStringLiteral("Korvane.scp")));
        QFile::remove(modulesPath());
        ScpiSimFixture::TearDown();
    }

    static QString settingsPath() { return MainDlg::settingsFilePath(); }
    static QString modulesPath()
    {
        return QSettings(QSettings::IniFormat, QSettings::UserScope, QLatin1String(MainDlg::settingsOrganization()),
                         QStringLiteral("measurements"))
            .fileName();
    }

    void create(const QStringList& args = {QStringLiteral("--NO-SPLASH")}, bool untilIdle = true)
    {
        if (m_resourceLines.empty())
            writeResourceFile(std::string());
        else
            startServer();
        MainDlgSetup setup;
        setup.options = QStringList{QStringLiteral("Korvane")} + args;
        setup.registry = &registry;
        win = std::make_unique<MainDlg>(setup);
        settle(untilIdle);
    }

    // Runs the event loop until no activity holds the running flag and no
    // scan thread is left.
    // untilIdle false: only until the scan is over (a measurement may run on).
    void settle(bool untilIdle = true) { mainwindowtest::settle(*win, untilIdle); }
    // A warning box said exactly this.
    bool warned(const QString& text) const
    {
        for (const auto& a : prompter.asked)
            if (a.text == text && a.icon == int(QMessageBox::Warning))
                return true;
        return false;
    }

    FakeWindow* fake(const QString& name) const
    {
        for (BaseDlg* w : win->windowList())
            if (w->getName() == name)
                return qobject_cast<FakeWindow*>(w);
        return nullptr;
    }
    int indexOf(const QString& name) const
    {
        for (int i = 0; i < win->windowList().size(); ++i)
            if (win->windowList().at(i)->getName() == name)
                return i;
        return -1;
    }
    void activate(const QString& name) { win->gui_meas_select(indexOf(name)); }
    // The main window with the program's own windows only, in the program's
    // look (the test resets the style sheet).
    void createStyledWithProgramWindows()
    {
        registry = WindowRegistry();
        registerBuiltInWindows(registry);
        kvnInitResources();
        initStyleSheetResources();
        qApp->setStyleSheet(buildApplicationStyleSheet());
        create();
    }
    // Starts the continuous-average window from the main window and keeps
    // the event loop turning while it measures: ms at least, then until the
    // condition holds. With the sanitizers on a loaded machine the first
    // values can come a second or more after the start; the limit only ends
    // a hang.
    void runContinuousFor(int ms, const std::function<bool()>& until = {})
    {
        activate(QStringLiteral("Continuous"));
        win->gui_meas_start();
        ASSERT_TRUE(win->windowList().at(indexOf(QStringLiteral("Continuous")))->isRunning());
        QElapsedTimer clock;
        clock.start();
        const auto done = [&] { return clock.elapsed() >= ms && (!until || until()); };
        while (!done() && clock.elapsed() < ms + 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(done()) << "the measurement did not get there in time";
    }

    // The program's own windows, with a simulated WMX-Z51 served over USB-TMC.
    std::shared_ptr<scpisim::SimulatedScpiSensor> createWithUsbSensor()
    {
        auto sensor = std::make_shared<scpisim::SimulatedScpiSensor>(
            sensortest::identity("WMX-Z51", "0x0051", "101234"), std::make_shared<sensortest::FastSimClock>());
        serveUsb(sensor);
        registry = WindowRegistry();
        registerBuiltInWindows(registry);
        create();
        return sensor;
    }

    // The USB sensor scanned into the general panel's list beside the
    // simulated one: their entries there.
    struct ScannedSensors {
        std::shared_ptr<scpisim::SimulatedScpiSensor> sensor;
        int usb = -1;
        int simulated = -1;
    };
    ScannedSensors createWithScannedUsbSensor()
    {
        ScannedSensors r;
        r.sensor = createWithUsbSensor();
        win->sensorWindow()->scan(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString());
        settle();
        QComboBox* sensors = win->generalPanel()->cb_sensor;
        r.usb = sensors->findText(QStringLiteral("WMX-Z51, 101234"));
        r.simulated = sensors->findText(QStringLiteral("WMX-Z00, 000000"));
        return r;
    }

    // What the message log window shows since the last call, without time
    // stamps; only the lines at an error level with errorsOnly.
    QStringList logLines(bool errorsOnly = false)
    {
        QStringList lines;
        QListWidget* log = win->logWindow()->lw_log;
        for (int i = 0; i < log->count(); ++i) {
            const QListWidgetItem* item = log->item(i);
            if (!errorsOnly || kvntest::isErrorLevel(item->data(CDlgTraceLog::levelRole).toInt()))
                lines << item->text().mid(14);
        }
        log->clear();
        return lines;
    }

    // Simulated sensors served over USB-TMC, by serial number, and legacy
    // ones by the stand-in driver; then the program's own windows.
    using ScpiSensors = std::map<std::string, std::shared_ptr<scpisim::SimulatedScpiSensor>>;
    struct LegacySensor {
        const char* type;
        const char* serial;
        int productId;
    };
    ScpiSensors createWithModels(std::initializer_list<scpisim::SimSensorIdentity> usb,
                                 std::initializer_list<LegacySensor> legacy)
    {
        ScpiSensors scpi;
        for (scpisim::SimSensorIdentity identity : usb) {
            identity.serialField = identity.serialNumber;
            auto sensor =
                std::make_shared<scpisim::SimulatedScpiSensor>(identity, std::make_shared<sensortest::FastSimClock>());
            serveUsb(sensor);
            scpi[identity.serialNumber] = sensor;
        }
        for (const LegacySensor& l : legacy)
            WmxSimAddSensor(l.type, l.serial, l.productId, 1);
        registry = WindowRegistry();
        registerBuiltInWindows(registry);
        create();
        return scpi;
    }
    // Picks the sensor in the general panel, scanning for it first where
    // the panel does not list it.
    void chooseSensor(const QString& type, const QString& serial)
    {
        GeneralDlg* general = win->generalPanel();
        if (general->findSensor(type, serial, QString()) < 0) {
            win->sensorWindow()->scan(type, serial, QString());
            settle();
        }
        const int entry = general->findSensor(type, serial, QString());
        ASSERT_GE(entry, 0) << logLines().join('\n').toStdString();
        general->cb_sensor->setCurrentIndex(entry);
        settle();
    }
    // A multi-channel window measures the sensor on its first channel.
    template <typename Multi>
    void assignFirstChannelOf(Multi* multi, const QString& type, const QString& serial)
    {
        multi->ensureForm();
        const int listed = multi->sensorList().find(type, serial, QString());
        ASSERT_GE(listed, 0);
        while (multi->currentChannelIndex() != 0)
            multi->gui_next_sensor();
        multi->cb_sensor->setCurrentIndex(listed);
        // A frequency every sensor here measures at.
        multi->le_foffset->setVal(5e7, 6.7e10, 1e9);
        multi->gui_read_settings();
    }
    void assignFirstChannel(BaseDlg* w, const QString& type, const QString& serial)
    {
        if (auto* multi = qobject_cast<MultiDlg*>(w))
            assignFirstChannelOf(multi, type, serial);
        if (auto* multi = qobject_cast<OTAMultiDlg*>(w))
            assignFirstChannelOf(multi, type, serial);
    }

    WindowRegistry registry;
    ScriptedUiPrompter prompter;
    std::unique_ptr<MainDlg> win;
};

} // namespace

TEST(MainDlgOptions, SwitchesInListOrder)
{
    struct Case {
        QStringList args;
        bool ota;
        QStringList expected;
    };
    const QStringList all = allClasses();
    const QStringList noFw = without(all, {"FirmwareFlashDlg"});
    const QStringList noOta = without(noFw, {"OTASingleDlg", "CDlgOTATrace", "OTAMultiDlg"});
    const Case cases[] = {
        {{}, true, noFw},
        {{QStringLiteral("--with-fwupdate")}, true, all},
        {{QStringLiteral("--NO-OTA")}, true, noOta},
        {{}, false, noOta},
        {{QStringLiteral("--NO-TRACE"), QStringLiteral("--no-sparam")}, true, without(noFw, {"TraceDlg", "SParaDlg"})},
        {{QStringLiteral("--CLASSIC-QZ")}, true, kAlwaysMade},
        {{QStringLiteral("--WITH-FWUPDATE"), QStringLiteral("--CLASSIC-QZ")}, true, kAlwaysMade},
        {{QStringLiteral("--CLASSIC-QZ"), QStringLiteral("--WITH-FWUPDATE")}, true, kAlwaysMade + QStringList{"FirmwareFlashDlg"}},
        // Only opt-in modules are taken in; the classic set stays classic.
        {{QStringLiteral("--CLASSIC-QZ"), QStringLiteral("--WITH-TRACE")}, true, kAlwaysMade},
    };
    WindowRegistry registry;
    registerBuiltInWindows(registry);
    for (const Case& c : cases) {
        MainDlgModules m;
        m.ota = c.ota;
        const MainDlgStartOptions o = MainDlg::parseOptions(c.args, m);
        EXPECT_EQ(registry.classNames(o.modules), c.expected) << c.args.join(' ').toStdString();
    }
}

TEST(MainDlgOptions, ValuesFirmwareFileAndMissingValues)
{
    MainDlgStartOptions o = MainDlg::parseOptions(
        {QStringLiteral("C:/fw/Update.WMX"), QStringLiteral("--project"), QStringLiteral("/Tmp/My.ini"),
         QStringLiteral("--SENSOR"), QStringLiteral("\"WMX-Z51\"")},
        MainDlgModules());
    EXPECT_EQ(o.firmwareFile, QStringLiteral("C:/fw/Update.WMX"));
    EXPECT_EQ(o.projectFile, QStringLiteral("/Tmp/My.ini"));
    EXPECT_EQ(o.sensorName, QStringLiteral("WMX-Z51"));
    EXPECT_TRUE(o.noSplash);

    // Only the first entry names a firmware file; options without a value
    // at the end of the list name nothing.
    o = MainDlg::parseOptions({QStringLiteral("--DEBUG"), QStringLiteral("x.wmx"), QStringLiteral("--SENSOR")},
                              MainDlgModules());
    EXPECT_TRUE(o.firmwareFile.isEmpty());
    EXPECT_TRUE(o.sensorName.isEmpty());
    EXPECT_TRUE(o.noSplash);
    EXPECT_TRUE(o.debug);
    o = MainDlg::parseOptions({QStringLiteral("--PROJECT")}, MainDlgModules());
    EXPECT_TRUE(o.projectFile.isEmpty());
    EXPECT_FALSE(o.noSplash);
    // Unknown options change nothing.
    o = MainDlg::parseOptions({QStringLiteral("--NO-SUCH"), QStringLiteral("-style")}, MainDlgModules());
    EXPECT_EQ(startClasses({QStringLiteral("--NO-SUCH"), QStringLiteral("-style")}), startClasses({}));
}

TEST(MainDlgOptions, DriverVersionWarningRange)
{
    const struct {
        const char* text;
        bool warn;
    } cases[] = {{"3.4", true}, {"0.2", true}, {"3.5", false}, {"0.0", false}, {"0.1", false},
                 {"4.12", false}, {"", false}, {"x.y", false}, {"3,4", false}};
    for (const auto& c : cases)
        EXPECT_EQ(MainDlg::driverVersionTooOld(QLatin1String(c.text)), c.warn) << c.text;
}

TEST(MainDlgOptions, OptionStringDropsEmptyParts)
{
    EXPECT_EQ(MainDlg::splitOptionString(QStringLiteral("a;;b\r\nc\n")), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(MainDlg::splitOptionString(QStringLiteral(";\n")).isEmpty());
    EXPECT_TRUE(MainDlg::splitOptionString(QString()).isEmpty());
    // Text around the separators stays as it is, spaces included.
    EXPECT_EQ(MainDlg::splitOptionString(QStringLiteral("\r--a b;c ")), (QStringList{"--a b", "c "}));
    EXPECT_EQ(MainDlg::splitOptionString(QStringLiteral("only")), (QStringList{"only"}));
}

TEST_F(MainDlgTest, CreatesRegisteredWindowsInOrderAndWiresMapper)
{
    create();
    const QStringList expected = without(allClasses(), {"FirmwareFlashDlg"});
    ASSERT_EQ(win->windowClassList(), expected);
    const int n = win->windowList().size();
    ASSERT_EQ(n, 22);
    EXPECT_EQ(win->sensorWindow(), win->windowList().first());
    EXPECT_EQ(win->splashScreen(), nullptr);
    EXPECT_EQ(win->subWindowList().size(), n);

    for (int i = 0; i < n; ++i) {
        if (QAction* a = win->menuActionList().at(i)) {
            EXPECT_EQ(win->signalMapper()->mapping(i), a) << i;
        }
        if (QAction* a = win->toolbarActionList().at(i)) {
            EXPECT_EQ(win->signalMapper()->mapping(n + i), a) << i;
        }
        EXPECT_EQ(win->signalMapper()->mapping(2 * n + i), win->subWindowList().at(i)) << i;
    }
    // The sensor window has neither menu nor toolbar entry; sinks go to
    // "Data Processing" without icon.
    EXPECT_EQ(win->menuActionList().first(), nullptr);
    EXPECT_EQ(win->toolbarActionList().first(), nullptr);
    QAction* logger = win->menuActionList().at(indexOf(QStringLiteral("Data Logger")));
    ASSERT_NE(logger, nullptr);
    EXPECT_TRUE(win->menuProcessing->actions().contains(logger));
    EXPECT_TRUE(logger->icon().isNull());

    // Indices outside 0 .. 3N-1 change nothing; a toolbar index shows its window.
    const int trace = indexOf(QStringLiteral("Trace"));
    win->gui_meas_select(3 * n);
    EXPECT_FALSE(win->subWindowList().at(trace)->isVisible());
    win->toolbarActionList().at(trace)->trigger();
    EXPECT_TRUE(win->subWindowList().at(trace)->isVisible());
    EXPECT_EQ(win->activeWindowIndex(), trace);

    // Closing a sub-window activates the first visible one in window order.
    const int stat = indexOf(QStringLiteral("Statistics"));
    win->menuActionList().at(stat)->trigger();
    EXPECT_EQ(win->activeWindowIndex(), stat);
    win->subWindowList().at(stat)->close();
    EXPECT_FALSE(win->subWindowList().at(stat)->isVisible());
    EXPECT_EQ(win->activeWindowIndex(), indexOf(QStringLiteral("Continuous")));

    // Data published by a measurement window reaches every sink once.
    fake(QStringLiteral("Continuous"))->publish(QStringLiteral("ch1"), 2.5);
    for (const char* sink : {"Data Logger", "Analysis", "Gauges", "Bar Chart", "Limit Monitor"})
        EXPECT_EQ(fake(QLatin1String(sink))->calls.count(QStringLiteral("data:ch1=2.5")), 1) << sink;
    EXPECT_FALSE(fake(QStringLiteral("Trace"))->calls.contains(QStringLiteral("data:ch1=2.5")));
}

// A window nobody opened is made but kept out of the main window, unstyled;
// opened from its toolbar button it joins the work area where the settings
// put it, laid out and styled, and its settings panel is shown on its page.
TEST_F(MainDlgTest, AWindowJoinsTheMainWindowWhenFirstOpened)
{
    createStyledWithProgramWindows();
    // The window the settings open at the start has joined; the sensor
    // window, closed by them, stays apart like the others.
    ASSERT_EQ(win->subWindowList().at(indexOf(QStringLiteral("Continuous")))->mdiArea(), win->mdiArea());
    EXPECT_EQ(win->subWindowList().first()->mdiArea(), nullptr);
    const int trace = indexOf(QStringLiteral("Trace"));
    ASSERT_GT(trace, 0);
    QMdiSubWindowX* sub = win->subWindowList().at(trace);
    BaseDlg* window = win->windowList().at(trace);
    QScrollArea* page = win->settingsPageList().at(trace);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(sub->mdiArea(), nullptr);
    EXPECT_EQ(sub->widget(), nullptr);
    EXPECT_EQ(page->widget(), nullptr);
    EXPECT_FALSE(window->testAttribute(Qt::WA_WState_Polished));
    EXPECT_EQ(window->parentWidget(), sub);

    // An area with room for the window where the settings put it.
    win->resize(1200, 900);
    QCoreApplication::processEvents();
    win->toolbarActionList().at(trace)->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(sub->mdiArea(), win->mdiArea());
    EXPECT_EQ(sub->widget(), window);
    EXPECT_TRUE(window->testAttribute(Qt::WA_WState_Polished));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(sub->pos(), QPoint(5 * trace, 5 * trace));
    EXPECT_EQ(win->w_stacked->currentWidget(), static_cast<QWidget*>(page));
    EXPECT_EQ(page->widget(), window->getSettingsWidget());
    EXPECT_TRUE(window->getSettingsWidget()->isVisible());
}

// A settings page costs its scroll area: a window's page is made when the
// window first shows, and takes the panel before the window makes its form
// (the panel waits on a bare holder until then). The window shown at the
// start has its page in the dock with its panel.
TEST_F(MainDlgTest, ASettingsPageIsMadeWhenItsWindowFirstShows)
{
    createStyledWithProgramWindows();
    const auto inPage = [](QWidget* panel) {
        for (QWidget* w = panel ? panel->parentWidget() : nullptr; w; w = w->parentWidget()) {
            if (qobject_cast<QScrollArea*>(w))
                return true;
        }
        return false;
    };
    const int continuous = indexOf(QStringLiteral("Continuous"));
    QWidget* shown = win->windowList().at(continuous)->getSettingsWidget();
    EXPECT_TRUE(inPage(shown));
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(win->w_stacked->currentWidget(), shown->parentWidget()->parentWidget());

    const int trace = indexOf(QStringLiteral("Trace"));
    QWidget* panel = win->windowList().at(trace)->getSettingsWidget();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(inPage(panel));
    EXPECT_TRUE(panel->children().isEmpty()) << "the form waits for the first show";

    activate(QStringLiteral("Trace"));
    EXPECT_TRUE(inPage(panel));
    EXPECT_FALSE(panel->children().isEmpty());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(win->w_stacked->currentWidget(), static_cast<QWidget*>(win->settingsPageList().at(trace)));
}

TEST_F(MainDlgTest, SettingsPanelAndToolbarFollowTheirCheckMarks)
{
    create();
    ASSERT_TRUE(win->actionSettings->isChecked());
    activate(QStringLiteral("Trace"));
    const int trace = indexOf(QStringLiteral("Trace"));
    EXPECT_TRUE(win->actionSettings->isEnabled());
    EXPECT_FALSE(win->w_stacked->isHidden());
    EXPECT_EQ(win->w_stacked->currentWidget(), static_cast<QWidget*>(win->settingsPageList().at(trace)));

    win->actionSettings->trigger();
    EXPECT_FALSE(win->actionSettings->isChecked());
    EXPECT_TRUE(win->w_stacked->isHidden());
    win->actionSettings->trigger();
    EXPECT_FALSE(win->w_stacked->isHidden());

    // A window without settings page hides the panel and disables the toggle.
    win->gui_meas_select(indexOf(QStringLiteral("Gauges")));
    EXPECT_TRUE(win->w_stacked->isHidden());
    EXPECT_FALSE(win->actionSettings->isEnabled());

    win->actionToolBar->trigger();
    EXPECT_TRUE(win->mainToolBar()->isHidden());
    win->actionToolBar->trigger();
    EXPECT_FALSE(win->mainToolBar()->isHidden());
}

TEST_F(MainDlgTest, ClassicModeGivesFiveWindowsWithoutSplash)
{
    {
        QSettings s(settingsPath(), QSettings::IniFormat);
        s.setValue(QStringLiteral("MainWindow/size"), QSize(600, 500));
        s.setValue(QStringLiteral("MDI-Continuous/show"), false);
    }
    create({QStringLiteral("--classic-qz")});
    EXPECT_EQ(win->windowClassList(), kAlwaysMade);
    EXPECT_EQ(win->splashScreen(), nullptr);
    // The continuous-average window is shown maximized; the main window is 900 x 400.
    QMdiSubWindowX* cont = win->subWindowList().at(4);
    EXPECT_TRUE(cont->isVisible());
    EXPECT_TRUE(cont->isMaximized());
    const QSize screen = QGuiApplication::primaryScreen()->size();
    EXPECT_EQ(win->width(), std::min(900, screen.width()));
    EXPECT_EQ(win->height(), std::max(400, win->minimumSizeHint().height()));
}

TEST_F(MainDlgTest, ModuleSwitchesAndOptionsLeaveWindowsOut)
{
    {
        QSettings m(modulesPath(), QSettings::IniFormat);
        m.setValue(QStringLiteral("Modules/OTA"), false);
        m.setValue(QStringLiteral("Modules/SCR"), false);
    }
    create({QStringLiteral("--NO-SPLASH"), QStringLiteral("--no-gauges"), QStringLiteral("--NO-SQM")});
    const QStringList classes = win->windowClassList();
    for (const char* c : {"OTASingleDlg", "CDlgOTATrace", "OTAMultiDlg", "TerminalDlg", "GaugeDlg", "CDlgSQMSpectrum",
                          "CDlgSQMAclr", "CDlgSQMAnalyzer"})
        EXPECT_FALSE(classes.contains(QLatin1String(c))) << c;
    EXPECT_TRUE(classes.contains(QStringLiteral("BarChartDlg")));
    EXPECT_EQ(classes.size(), 22 - 8);
}

TEST_F(MainDlgTest, UnregisteredClassesAreSimplyNotCreated)
{
    // Every built-in window but two.
    registry = WindowRegistry();
    registerBuiltInWindows(registry);
    const QStringList made = registry.classNames(MainDlg::parseOptions({}, MainDlgModules()).modules);
    registry.remove(QStringLiteral("GaugeDlg"));
    registry.remove(QStringLiteral("TraceDlg"));
    create();
    // The program's window order, without the classes nobody registered.
    EXPECT_EQ(win->windowClassList(), without(made, {"GaugeDlg", "TraceDlg"}));
    // The frame list first: asking for it makes the frames of windows not yet shown.
    const auto frames = win->subWindowList();
    EXPECT_EQ(win->signalMapper()->mapping(2 * win->windowClassList().size() + 1), frames.at(1));
}

TEST_F(MainDlgTest, FirmwareFileGoesToFirmwareWindowOnlyWhenItExists)
{
    create({QStringLiteral("/tmp/New.WMX"), QStringLiteral("--NO-SPLASH"), QStringLiteral("--WITH-FWUPDATE")});
    FakeWindow* fw = fake(QStringLiteral("Firmware Update"));
    ASSERT_NE(fw, nullptr);
    EXPECT_TRUE(fw->calls.contains(QStringLiteral("firmware:/tmp/New.WMX")));
    EXPECT_TRUE(win->subWindowList().at(indexOf(QStringLiteral("Firmware Update")))->isVisible());
    win.reset();

    create({QStringLiteral("/tmp/New.WMX"), QStringLiteral("--NO-SPLASH")});
    EXPECT_EQ(fake(QStringLiteral("Firmware Update")), nullptr);
    EXPECT_EQ(win->startOptions().firmwareFile, QStringLiteral("/tmp/New.WMX"));
}

TEST_F(MainDlgTest, SensorOptionAddsTheSensorWithoutScanAndWithoutKnownEntry)
{
    Announcements rec;
    create({QStringLiteral("--SENSOR"), QStringLiteral("\"WMX-Z51\"")});
    const QStringList lines = logLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("--no-splash: Splash screen omitted.")));
    EXPECT_TRUE(lines.contains(QStringLiteral("--sensor: Scan omitted. User defined sensor.")));
    EXPECT_TRUE(lines.contains(QStringLiteral(" Sensor WMX-Z51   (added)")));
    EXPECT_FALSE(lines.contains(QStringLiteral("Scanning for sensors...")));
    EXPECT_FALSE(win->isRunningFlagSet());
    // Nothing with an empty serial number enters the list of known sensors.
    for (int i = 0; i < 64; ++i) {
        QString type, serial, host, alias;
        bool available = false;
        if (!win->sensorDb().getEntry(i, type, serial, host, alias, available))
            break;
        EXPECT_FALSE(type == QStringLiteral("WMX-Z51") && serial.isEmpty()) << i;
    }
}

TEST_F(MainDlgTest, FirstStartWithoutFilesGivesDefaults)
{
    ASSERT_FALSE(QFile::exists(settingsPath()));
    create();
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QSize size(std::min(900, screen.width()), std::min(700, screen.height()));
    EXPECT_EQ(win->size(), size);
    EXPECT_EQ(win->pos(), QPoint((screen.width() - size.width()) / 2, (screen.height() - size.height()) / 4));
    EXPECT_EQ(win->splitterSizes(), (QList<int>{500, 250}));
    EXPECT_TRUE(win->actionSettings->isChecked());
    EXPECT_TRUE(win->actionToolBar->isChecked());
    for (int i = 1; i < win->windowList().size(); ++i) {
        QMdiSubWindowX* sub = win->subWindowList().at(i);
        EXPECT_EQ(sub->isVisible(), win->windowList().at(i)->getName() == QStringLiteral("Continuous")) << i;
        if (!sub->isMaximized()) {
            EXPECT_EQ(sub->pos(), QPoint(5 * i, 5 * i)) << i;
            EXPECT_EQ(sub->size(), QSize(550, 500)) << i;
        }
    }
    EXPECT_EQ(programSettings().setTracePoints, 500);
    EXPECT_EQ(programSettings().setListSep, QStringLiteral(";"));
    EXPECT_EQ(programSettings().setSensorTimo, 15000);
    EXPECT_FALSE(programSettings().enableTracePoints);
    EXPECT_TRUE(fake(QStringLiteral("Continuous"))->calls.contains(QStringLiteral("read:default")));
    EXPECT_FALSE(QFile::exists(settingsPath()));
    // The VISA library's version record is found (no failed look-up in the log).
    EXPECT_FALSE(logLines().join(QLatin1Char('\n')).contains(QStringLiteral("GetFileVersionInfo")));
}

// Preferences' sensor time-out holds while its box is ticked: unticked, the
// sensors it governs (the legacy driver, a USB-TMC session opened from then
// on) have their own again at once, not at the next start.
TEST_F(MainDlgTest, ThePreferencesSensorTimeOutFollowsItsBox)
{
    auto sensor = std::make_shared<scpisim::SimulatedScpiSensor>(sensortest::identity("WMX-Z51", "0x0051", "101234"));
    serveUsb(sensor);
    create();
    const QString resource = QString::fromStdString(scpisim::usbResourceName(sensor->identity()));
    // A session as a worker opens it, off the GUI thread.
    const auto sessionTimeout = [&resource] {
        int timeout = -1;
        std::thread([&] {
            VisaDevice session;
            if (session.open(resource, false))
                timeout = session.timeoutMs();
            session.close();
        }).join();
        return timeout;
    };
    const int ownSession = sessionTimeout();
    ASSERT_GT(ownSession, 0);
    EXPECT_EQ(CDeviceWmxZ::getSensorTimeout(), CDeviceWmxZ::kDefaultSensorTimeoutMs);

    win->gui_prgconfig();
    CDlgConfiguration* preferences = win->configurationDialog();
    ASSERT_FALSE(preferences->cb_sensortimo->isChecked());
    preferences->cb_sensortimo->click();
    preferences->sb_sensortimo->setValue(20000);
    preferences->pb_apply->click();
    EXPECT_EQ(CDeviceWmxZ::getSensorTimeout(), 20000);
    EXPECT_EQ(sessionTimeout(), 20000);

    preferences->cb_sensortimo->click();
    preferences->pb_apply->click();
    EXPECT_EQ(CDeviceWmxZ::getSensorTimeout(), CDeviceWmxZ::kDefaultSensorTimeoutMs);
    EXPECT_EQ(sessionTimeout(), ownSession);
}

TEST_F(MainDlgTest, ExitWritesTheKeysAndTheyReadBack)
{
    create();
    win->sensorWindow()->getOverlay();
    win->gui_meas_select(indexOf(QStringLiteral("Trace")));
    win->gui_exit();
    settle();
    ASSERT_TRUE(QFile::exists(settingsPath()));
    QSettings s(settingsPath(), QSettings::IniFormat);
    for (const char* key : {"MainWindow/size", "MainWindow/pos", "MainWindow/maximized", "MainWindow/w_main",
                            "MainWindow/w_dock", "MainWindow/settings.dock.show", "MainWindow/settings.toolbar.show",
                            "mainwindow/windowStates", "MDI-Continuous/show", "MDI-Trace/pos", "MDI-Sensor/size",
                            "Global/misc.rf.freq", "Global/misc.rf.offset", "Global/misc.sens.type",
                            "Global/misc.gamma.state", "SpecialFn/set.trace.points", "SpecialFn/set.listsep",
                            "SpecialFn/enable.trace.points", "Trace/value"})
        EXPECT_TRUE(s.contains(QLatin1String(key))) << key;
    EXPECT_EQ(s.value(QStringLiteral("MainWindow/settings.toolbar.state")).toInt(), 1);
    EXPECT_TRUE(s.value(QStringLiteral("MDI-Trace/show")).toBool());
    EXPECT_EQ(s.value(QStringLiteral("SpecialFn/set.trace.points")).toString(), QStringLiteral("500"));
    EXPECT_EQ(s.value(QStringLiteral("SpecialFn/enable.trace.points")).toString(), QStringLiteral("0"));
    EXPECT_EQ(s.value(QStringLiteral("Global/misc.sens.type")).toString(), QStringLiteral("WMX-Z00"));
    // Closing stops the windows that run (none here: a window that does not
    // run has nothing to stop) and waits for them itself: the windows' own
    // stop protocol, with its box, is not the exit's.
    EXPECT_FALSE(fake(QStringLiteral("Trace"))->calls.contains(QStringLiteral("stop")));
    EXPECT_FALSE(fake(QStringLiteral("Trace"))->calls.filter(QStringLiteral("wait:")).size());
}

// A hand-edited key that is no number reads as its default, and a dock
// narrower than it could be found again is widened.
TEST_F(MainDlgTest, MainWindowKeysThatAreNoNumbersReadAsTheirDefaults)
{
    struct Case {
        const char* mainWidth;
        const char* dockWidth;
        const char* frequency;
        QList<int> splitter;
        double hz;
    };
    const Case cases[] = {
        {"wide", "narrow", "lots", {500, 250}, 1e9},
        {"640", "12", "2.5e9", {640, 50}, 2.5e9},
    };
    create();
    for (const Case& c : cases) {
        const QString path = m_dir.filePath(QStringLiteral("edited.ini"));
        QFile::remove(path);
        {
            QSettings s(path, QSettings::IniFormat);
            s.setValue(QStringLiteral("MainWindow/w_main"), QLatin1String(c.mainWidth));
            s.setValue(QStringLiteral("MainWindow/w_dock"), QLatin1String(c.dockWidth));
            s.setValue(QStringLiteral("Global/misc.rf.freq"), QLatin1String(c.frequency));
            s.setValue(QStringLiteral("Global/misc.rf.offset"), QStringLiteral("none"));
        }
        QSettings s(path, QSettings::IniFormat);
        win->readSettings(&s);
        EXPECT_EQ(win->splitterSizes(), c.splitter) << c.mainWidth << " " << c.dockWidth;
        EXPECT_DOUBLE_EQ(win->generalPanel()->frequency(), c.hz) << c.frequency;
        EXPECT_DOUBLE_EQ(win->generalPanel()->levelOffset(), 0);
    }
}

TEST_F(MainDlgTest, SettingsWriteReplacesTheFileAtomically)
{
    create();
    win->gui_exit();
    settle();
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(settingsPath()).constData(), &before), 0);
    win.reset();
    create();
    win->gui_exit();
    settle();
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(settingsPath()).constData(), &after), 0);
    // A new file renamed over the old one, not the old one rewritten in place.
    EXPECT_NE(before.st_ino, after.st_ino);
}

TEST_F(MainDlgTest, ExitWithoutSavingLeavesTheFileByteIdentical)
{
    {
        QSettings s(settingsPath(), QSettings::IniFormat);
        s.setValue(QStringLiteral("Global/misc.rf.freq"), 2.5e9);
        s.setValue(QStringLiteral("Other/kept"), QStringLiteral("yes"));
    }
    QFile f(settingsPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    create();
    win->gui_meas_select(indexOf(QStringLiteral("Trace")));
    win->gui_exit_no_save();
    settle();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

TEST_F(MainDlgTest, ValuesOutOfRangeReadBackClamped)
{
    struct Case {
        const char* key;
        const char* value;
        int PrgSettings::*field;
        int expected;
    };
    const Case cases[] = {
        {"SpecialFn/set.trace.points", "3000", &PrgSettings::setTracePoints, 2000},
        {"SpecialFn/set.trace.points", "50", &PrgSettings::setTracePoints, 100},
        {"SpecialFn/set.trace.points", "many", &PrgSettings::setTracePoints, 100},
        {"SpecialFn/set.trace.urate", "-5", &PrgSettings::setTraceURate, 0},
        {"SpecialFn/set.trace.urate", "5000", &PrgSettings::setTraceURate, 1000},
        {"SpecialFn/set.ctc.width", "wide", &PrgSettings::setCtcWidth, 0},
    };
    create();
    for (const Case& c : cases) {
        const QString path = m_dir.filePath(QStringLiteral("clamp.ini"));
        QFile::remove(path);
        {
            QSettings s(path, QSettings::IniFormat);
            s.setValue(QLatin1String(c.key), QLatin1String(c.value));
            s.setValue(QStringLiteral("SpecialFn/enable.trace.points"), QStringLiteral("true"));
            s.setValue(QStringLiteral("MainWindow/w_dock"), 10);
            s.setValue(QStringLiteral("MainWindow/size"), QSize(100000, 100000));
        }
        QSettings s(path, QSettings::IniFormat);
        win->readSettings(&s);
        EXPECT_EQ(programSettings().*c.field, c.expected) << c.key << "=" << c.value;
        // A flag written as "true" by hand is not an integer and reads as off.
        EXPECT_FALSE(programSettings().enableTracePoints);
        EXPECT_EQ(win->splitterSizes(), (QList<int>{500, 50}));
        const QSize screen = QGuiApplication::primaryScreen()->size();
        EXPECT_LE(win->width(), screen.width());
        EXPECT_LE(win->height(), screen.height());
    }
}

TEST_F(MainDlgTest, ProgramOptionsReachTheWindowsOnlyWhenSwitchedOn)
{
    create();
    FakeWindow* trace = fake(QStringLiteral("Trace"));
    trace->calls.clear();
    programSettings().enableTracePoints = false;
    programSettings().setTracePoints = 700;
    programSettings().setOptions = QStringLiteral("a;;b\n");
    win->gui_settingschanged();
    EXPECT_FALSE(trace->calls.contains(QStringLiteral("points:700")));
    EXPECT_TRUE(trace->calls.contains(QStringLiteral("options:a|b")));
    programSettings().enableTracePoints = true;
    win->gui_settingschanged();
    EXPECT_TRUE(trace->calls.contains(QStringLiteral("points:700")));
}

TEST_F(MainDlgTest, ProjectSaveAppendsExtensionAndLoadReadsIt)
{
    create();
    const QString base = m_dir.filePath(QStringLiteral("proj"));
    prompter.fileAnswers << base;
    win->gui_savesettings();
    ASSERT_TRUE(QFile::exists(base + QStringLiteral(".ini")));
    EXPECT_EQ(prompter.asked.last().kind, QStringLiteral("save"));
    EXPECT_EQ(prompter.asked.last().dir, QDir::homePath() + QStringLiteral("/Velda-Kornish/KVN"));
    EXPECT_EQ(prompter.asked.last().text, QStringLiteral("*.ini"));
    EXPECT_TRUE(QFileInfo(prompter.asked.last().dir).isDir());

    const QString upper = m_dir.filePath(QStringLiteral("OTHER.INI"));
    prompter.fileAnswers << upper;
    win->gui_savesettings();
    EXPECT_TRUE(QFile::exists(upper));
    EXPECT_FALSE(QFile::exists(upper + QStringLiteral(".ini")));

    FakeWindow* trace = fake(QStringLiteral("Trace"));
    trace->calls.clear();
    prompter.fileAnswers << base + QStringLiteral(".ini");
    win->gui_loadsettings();
    EXPECT_TRUE(trace->calls.contains(QStringLiteral("read:written")));
    // A cancelled dialog reads nothing.
    trace->calls.clear();
    win->gui_loadsettings();
    EXPECT_TRUE(trace->calls.isEmpty());
}

// A project that cannot be read is refused with its cause: read as all
// defaults, it would have cost every window its settings. The window stays
// as it was, and the refused file keeps every byte.
TEST_F(MainDlgTest, AProjectThatCannotBeReadIsRefusedAndChangesNothing)
{
    create();
    win->generalPanel()->setFrequency(2.5e9);
    FakeWindow* trace = fake(QStringLiteral("Trace"));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder.ini")));
    // A FIFO never blocks the window; an empty file or a colour set is no
    // project.
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_dir.filePath(QStringLiteral("pipe.ini"))).constData(), 0600), 0);
    QFile(m_dir.filePath(QStringLiteral("empty.ini"))).open(QIODevice::WriteOnly);
    const struct {
        const char* file;
        QByteArray bytes;   // written unless empty
        const char* why;
    } cases[] = {
        {"missing.ini", QByteArray(), "it does not exist"},
        {"folder.ini", QByteArray(), "it is a folder"},
        {"pipe.ini", QByteArray(), "it is no regular file"},
        {"empty.ini", QByteArray(), "it is empty"},
        {"binary.ini", QByteArray("\xff\xfe\x00%%%\x01\x02", 8), "it holds none of the settings this program writes"},
        {"colours.ini", QByteArray("[General]\n_colorset_=5\nText=#102030\n"),
         "it holds none of the settings this program writes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = m_dir.filePath(QLatin1String(c.file));
        if (!c.bytes.isEmpty()) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(c.bytes) == c.bytes.size());
        }
        trace->calls.clear();
        prompter.asked.clear();
        prompter.fileAnswers << path;
        win->gui_loadsettings();
        const QString text = QStringLiteral("The project '%1' was not loaded: %2.").arg(path, QLatin1String(c.why));
        ASSERT_EQ(prompter.asked.size(), 2);
        EXPECT_EQ(prompter.asked.at(1).text, text);
        EXPECT_EQ(prompter.asked.at(1).icon, int(QMessageBox::Warning));
        EXPECT_TRUE(trace->calls.isEmpty()) << "no window reads the refused file";
        EXPECT_DOUBLE_EQ(win->generalPanel()->frequency(), 2.5e9);
        if (!c.bytes.isEmpty()) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), c.bytes);
        }
    }

    // A group whose ] was lost is still that group, as Qt reads it: its
    // keys are taken, not the whole file refused.
    const QString section = m_dir.filePath(QStringLiteral("section.ini"));
    {
        QFile f(section);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("[Global\nmisc.rf.freq=1e6\n") > 0);
    }
    prompter.asked.clear();
    prompter.fileAnswers << section;
    win->gui_loadsettings();
    EXPECT_EQ(prompter.asked.size(), 1) << "the file dialog only";
    EXPECT_DOUBLE_EQ(win->generalPanel()->frequency(), 1e6);
}

// A settings file that cannot be read at start is kept beside under a name
// that says so, and the user is told; the exit writes a new one rather than
// replacing the user's file with what the start made of it.
TEST_F(MainDlgTest, AnUnreadableSettingsFileIsKeptAsideAndNotOverwritten)
{
    const QByteArray garbage("\xff\xfe\x00%%%\x01\x02", 8);
    const QString path = settingsPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(garbage) == garbage.size());
    }
    create();
    settle();
    const QDir folder = QFileInfo(path).absoluteDir();
    const QStringList aside =
        folder.entryList({QFileInfo(path).fileName() + QStringLiteral(".unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    const QString kept = folder.filePath(aside.at(0));
    EXPECT_TRUE(warned(QStringLiteral("The settings file '%1' could not be loaded: it holds none of the settings "
                                      "this program writes.\nIt was kept as '%2'.")
                           .arg(path, kept)));
    win->gui_exit();
    settle();
    QFile k(kept);
    ASSERT_TRUE(k.open(QIODevice::ReadOnly));
    EXPECT_EQ(k.readAll(), garbage);
    QSettings written(path, QSettings::IniFormat);
    EXPECT_EQ(written.status(), QSettings::NoError);
    EXPECT_TRUE(written.contains(QStringLiteral("Global/misc.rf.freq")));
    QFile::remove(kept);
}

// A sub-window stored maximized comes back maximized inside the area, with
// its buttons in the menu bar, the mode carried to the next window opened,
// and the setting kept at exit; the same through Open Project.
TEST_F(MainDlgTest, AMaximizedSubWindowComesBackMaximizedAndStaysSo)
{
    const auto expectMaximized = [this](const QString& name) {
        QMdiSubWindowX* sub = win->subWindowList().at(indexOf(name));
        EXPECT_TRUE(sub->isVisible()) << name.toStdString();
        EXPECT_TRUE(sub->isMaximized()) << name.toStdString();
        EXPECT_EQ(sub->mdiArea(), win->mdiArea()) << name.toStdString();
        EXPECT_EQ(sub->size(), win->mdiArea()->viewport()->size()) << name.toStdString();
        QWidget* buttons = win->menuBar()->cornerWidget(Qt::TopRightCorner);
        EXPECT_TRUE(buttons && buttons->isVisible()) << "the frame's buttons in the menu bar";
    };
    const auto written = [](const char* key) {
        QSettings s(settingsPath(), QSettings::IniFormat);
        return s.value(QLatin1String(key)).toString().toStdString();
    };
    {
        QSettings s(settingsPath(), QSettings::IniFormat);
        s.setValue(QStringLiteral("MDI-Trace/show"), true);
        s.setValue(QStringLiteral("MDI-Trace/maximized"), true);
        // Maximized but closed: kept so until it is opened.
        s.setValue(QStringLiteral("MDI-Timeslot/show"), false);
        s.setValue(QStringLiteral("MDI-Timeslot/maximized"), true);
    }
    create();
    win->resize(1000, 800);
    settle();
    expectMaximized(QStringLiteral("Trace"));
    win->gui_exit();
    settle();
    EXPECT_EQ(written("MDI-Trace/maximized"), "true");
    EXPECT_EQ(written("MDI-Timeslot/maximized"), "true");
    EXPECT_EQ(written("MDI-Timeslot/show"), "false");
    win.reset();

    // The next start; a window opened then is maximized as well.
    create();
    settle();
    expectMaximized(QStringLiteral("Trace"));
    win->toolbarActionList().at(indexOf(QStringLiteral("Statistics")))->trigger();
    settle();
    expectMaximized(QStringLiteral("Statistics"));

    // A project opened while the program runs.
    const QString project = m_dir.filePath(QStringLiteral("maximized.ini"));
    {
        QSettings s(project, QSettings::IniFormat);
        for (const QString& name : {QStringLiteral("Trace"), QStringLiteral("Statistics")})
            s.setValue(QStringLiteral("MDI-%1/show").arg(name), false);
        s.setValue(QStringLiteral("MDI-Multi Channel/show"), true);
        s.setValue(QStringLiteral("MDI-Multi Channel/maximized"), true);
    }
    prompter.fileAnswers << project;
    win->gui_loadsettings();
    settle();
    expectMaximized(QStringLiteral("Multi Channel"));
    win->gui_exit();
    settle();
    EXPECT_EQ(written("MDI-Multi Channel/maximized"), "true");
}

// A frame keeps its place under a maximize or a minimize, a maximized frame
// that is closed opens maximized, and a place off the screen is moved back
// where the title bar can be reached.
TEST_F(MainDlgTest, FramesKeepTheirPlaceWhenMaximizedMinimizedOrOffTheScreen)
{
    {
        QSettings s(settingsPath(), QSettings::IniFormat);
        s.setValue(QStringLiteral("MDI-Trace/show"), true);
        s.setValue(QStringLiteral("MDI-Trace/maximized"), true);
        s.setValue(QStringLiteral("MDI-Trace/pos"), QPoint(30, 40));
        s.setValue(QStringLiteral("MDI-Trace/size"), QSize(400, 300));
        s.setValue(QStringLiteral("MDI-Timeslot/show"), false);
        s.setValue(QStringLiteral("MDI-Timeslot/maximized"), true);
        s.setValue(QStringLiteral("MDI-Statistics/show"), true);
        s.setValue(QStringLiteral("MDI-Statistics/pos"), QPoint(5000, 4000));
        s.setValue(QStringLiteral("MDI-Statistics/size"), QSize(420, 310));
    }
    create();
    const QSize screen = QGuiApplication::primaryScreen()->size();
    QMdiSubWindowX* statistics = win->subWindowList().at(indexOf(QStringLiteral("Statistics")));
    EXPECT_LE(statistics->x(), screen.width() - 40);
    EXPECT_LE(statistics->y(), screen.height() - 40);
    const QSize normal = statistics->size();
    statistics->showMinimized();
    ASSERT_NE(statistics->size(), normal);

    QMdiSubWindowX* timeslot = win->subWindowList().at(indexOf(QStringLiteral("Timeslot")));
    EXPECT_EQ(timeslot->mdiArea(), nullptr) << "a closed frame stays apart";
    win->toolbarActionList().at(indexOf(QStringLiteral("Timeslot")))->trigger();
    settle();
    EXPECT_TRUE(timeslot->isMaximized());

    QMdiSubWindowX* trace = win->subWindowList().at(indexOf(QStringLiteral("Trace")));
    trace->showNormal();
    EXPECT_EQ(trace->geometry(), QRect(30, 40, 400, 300));
    trace->showMaximized();
    win->gui_exit();
    settle();
    QSettings s(settingsPath(), QSettings::IniFormat);
    EXPECT_EQ(s.value(QStringLiteral("MDI-Trace/pos")).toPoint(), QPoint(30, 40));
    EXPECT_EQ(s.value(QStringLiteral("MDI-Trace/size")).toSize(), QSize(400, 300));
    EXPECT_EQ(s.value(QStringLiteral("MDI-Statistics/size")).toSize(), normal) << "not the minimized size";
}

// A closed window's frame is not made at the start; its place, its size and
// a maximize from the settings are written back as read (a place off the
// screen moved back as for any frame), and the frame made later has them.
TEST_F(MainDlgTest, AClosedWindowKeepsItsFramePlaceWithoutAFrame)
{
    {
        QSettings s(settingsPath(), QSettings::IniFormat);
        s.setValue(QStringLiteral("MDI-Timeslot/show"), false);
        s.setValue(QStringLiteral("MDI-Timeslot/maximized"), true);
        s.setValue(QStringLiteral("MDI-Timeslot/pos"), QPoint(70, 80));
        s.setValue(QStringLiteral("MDI-Timeslot/size"), QSize(20, 10));
        s.setValue(QStringLiteral("MDI-Statistics/show"), false);
        s.setValue(QStringLiteral("MDI-Statistics/pos"), QPoint(5000, -300));
        s.setValue(QStringLiteral("MDI-Statistics/size"), QSize(420, 310));
    }
    create();
    settle();
    const int timeslot = indexOf(QStringLiteral("Timeslot"));
    const int statistics = indexOf(QStringLiteral("Statistics"));
    EXPECT_FALSE(win->subWindowMade(timeslot));
    EXPECT_FALSE(win->subWindowMade(statistics));
    win->gui_exit();
    settle();
    EXPECT_FALSE(win->subWindowMade(timeslot)) << "made by the exit";
    EXPECT_FALSE(win->subWindowMade(statistics)) << "made by the exit";
    const QSize screen = QGuiApplication::primaryScreen()->size();
    {
        QSettings s(settingsPath(), QSettings::IniFormat);
        EXPECT_EQ(s.value(QStringLiteral("MDI-Timeslot/maximized")).toString(), QStringLiteral("true"));
        EXPECT_EQ(s.value(QStringLiteral("MDI-Timeslot/show")).toString(), QStringLiteral("false"));
        EXPECT_EQ(s.value(QStringLiteral("MDI-Timeslot/pos")).toPoint(), QPoint(70, 80));
        EXPECT_EQ(s.value(QStringLiteral("MDI-Timeslot/size")).toSize(), QSize(20, 10));
        EXPECT_EQ(s.value(QStringLiteral("MDI-Statistics/pos")).toPoint(), QPoint(screen.width() - 40, 0));
        EXPECT_EQ(s.value(QStringLiteral("MDI-Statistics/size")).toSize(), QSize(420, 310));
    }
    win.reset();

    create();
    settle();
    const int forms = BaseDlg::formsMadeOnFirstShow();
    QMdiSubWindowX* sub = win->subWindowList().at(timeslot);
    EXPECT_EQ(sub->mdiArea(), nullptr) << "a closed frame stays apart";
    EXPECT_EQ(sub->geometry(), QRect(70, 80, 20, 10));
    EXPECT_TRUE(sub->isMaximized());
    EXPECT_FALSE(sub->isVisible());
    settle();
    EXPECT_EQ(BaseDlg::formsMadeOnFirstShow(), forms) << "frames made for the asking made forms";
    win->toolbarActionList().at(timeslot)->trigger();
    settle();
    EXPECT_TRUE(sub->isVisible());
    EXPECT_TRUE(sub->isMaximized());
    EXPECT_EQ(sub->mdiArea(), win->mdiArea());
}

namespace {

// Values that a start in which no window is shown must keep as they are:
// times kept in microseconds, and pane sizes of windows never laid out.
const struct {
    const char* key;
    QVariant value;
} kKeptAsRead[] = {
    {"Timeslot/tsl.step.holdoff", 0.09},
    {"Timeslot/tsl.step.width", 1.1},
    {"Timeslot/tsl.val.width", 600.7},
    {"ContAv/cav.state.trend", 1},
    {"ContAv/cav.state.analog", 1},
    {"ContAv/cav.val.height0", 472},
    {"ContAv/cav.val.height1", 130},
    {"ContAv/cav.val.height2", 140},
    {"Script/script.splitter1", 185},
    {"Script/script.splitter2", 229},
};

} // namespace

// A settings file with every window's values changed from their defaults
// goes through start/exit cycles in which the user changes nothing: with no
// window open, and with every window open (one of them maximized). The
// first start takes what it can of the values (a value out of a field's
// range comes back limited), and from then on not a byte moves.
TEST_F(MainDlgTest, FiveStartExitCyclesWithoutAChangeWriteBackWhatTheyRead)
{
    registry = WindowRegistry();
    registerBuiltInWindows(registry);
    const auto cycle = [this] {
        create();
        win->gui_exit();
        settle();
        win.reset();
    };
    const QString workingCopy = QFileInfo(settingsPath()).absoluteDir().filePath(QStringLiteral("Korvane.scp"));
    for (const bool everyWindow : {false, true}) {
        SCOPED_TRACE(everyWindow ? "every window open" : "no window open");
        QFile::remove(settingsPath());
        QFile::remove(workingCopy);
        cycle();
        const QByteArray defaults = contentOf(settingsPath());
        ASSERT_FALSE(defaults.isEmpty());

        // Every value changed from its default, every window shown (one of them
        // maximized) or none.
        QStringList groups;
        {
            QSettings s(settingsPath(), QSettings::IniFormat);
            for (const QString& key : s.allKeys()) {
                const QString group = key.section(QLatin1Char('/'), 0, 0);
                if (!groups.contains(group))
                    groups << group;
                if (key == QLatin1String("mainwindow/windowStates") ||
                    key.startsWith(QLatin1String("Global/misc.sens.")))
                    continue;
                if (key.startsWith(QLatin1String("MDI-")) && key.endsWith(QLatin1String("/show")))
                    s.setValue(key, everyWindow);
                else if (key.endsWith(QLatin1String("/maximized")))
                    s.setValue(key, everyWindow && key == QLatin1String("MDI-Trace/maximized"));
                else
                    s.setValue(key, changed(s.value(key)));
            }
            for (const auto& k : kKeptAsRead)
                s.setValue(QLatin1String(k.key), k.value);
        }
        QFile script(workingCopy);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("<SCP><Version Script=\"2\"/><Script protect=\"0\"><Main>kvn.print('cycles');</Main></Script>"
                     "<Panel><Entry Type=\"Text\" Ref=\"x\" Rx=\"0\" Ry=\"20\" Rw=\"100\" Rh=\"60\"/></Panel></SCP>");
        script.close();
        // The first start takes what it can of them (values out of a field's
        // range come back limited); from then on nothing may move.
        cycle();
        const QByteArray changedValues = contentOf(settingsPath());
        {
            QSettings s(settingsPath(), QSettings::IniFormat);
            EXPECT_EQ(s.value(QStringLiteral("MDI-Trace/maximized")).toBool(), everyWindow);
            if (!everyWindow) {
                for (const auto& k : kKeptAsRead)
                    EXPECT_EQ(s.value(QLatin1String(k.key)).toString().toStdString(),
                              k.value.toString().toStdString())
                        << k.key;
            }
        }
        QByteArray previous = changedValues;
        const QByteArray previousScript = contentOf(workingCopy);
        ASSERT_TRUE(previousScript.contains("kvn.print('cycles');"));
        for (int round = 1; round <= 5; ++round) {
            cycle();
            const QByteArray now = contentOf(settingsPath());
            ASSERT_EQ(now, previous) << "cycle " << round << " changed:\n" << differingLines(previous, now);
            ASSERT_EQ(contentOf(workingCopy), previousScript) << "cycle " << round;
            previous = now;
        }

        // The values that came through differ from the defaults in every
        // window's group (the tool bar state is only ever the program's).
        const QString defaultsFile = m_dir.filePath(QStringLiteral("defaults.ini"));
        {
            QFile f(defaultsFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(defaults);
        }
        QSettings before(defaultsFile, QSettings::IniFormat);
        QSettings after(settingsPath(), QSettings::IniFormat);
        QSet<QString> changedGroups;
        for (const QString& key : after.allKeys())
            if (after.value(key) != before.value(key))
                changedGroups.insert(key.section(QLatin1Char('/'), 0, 0));
        QStringList unchanged;
        for (const QString& g : groups)
            if (!changedGroups.contains(g) && g != QLatin1String("mainwindow"))
                unchanged << g;
        EXPECT_TRUE(unchanged.isEmpty()) << unchanged.join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(MainDlgTest, ProjectOptionIsReadInsteadOfTheSettingsFile)
{
    const QString path = m_dir.filePath(QStringLiteral("Start.ini"));
    {
        QSettings s(path, QSettings::IniFormat);
        s.setValue(QStringLiteral("Trace/value"), QStringLiteral("from-project"));
    }
    create({QStringLiteral("--NO-SPLASH"), QStringLiteral("--project"), path});
    EXPECT_TRUE(fake(QStringLiteral("Trace"))->calls.contains(QStringLiteral("read:from-project")));
    EXPECT_TRUE(logLines().contains(QStringLiteral("--project: Reading settings from '") + path + QLatin1Char('\'')));
}

// A project named at start that cannot be read is said to the user; it is
// never written back, and keeps every byte.
TEST_F(MainDlgTest, AProjectOptionThatCannotBeReadIsToldAndKept)
{
    const QString path = m_dir.filePath(QStringLiteral("Broken.ini"));
    const QByteArray broken("\xff\xfe\x00%%%\x01\x02", 8);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(broken) == broken.size());
    }
    create({QStringLiteral("--NO-SPLASH"), QStringLiteral("--project"), path});
    const QString text
        = QStringLiteral("The project '%1' could not be loaded: it holds none of the settings this program writes.")
              .arg(path);
    EXPECT_TRUE(logLines().contains(text));
    EXPECT_TRUE(warned(text + QStringLiteral("\nYour own settings are used.")));
    win->gui_exit();
    settle();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), broken);
}

TEST_F(MainDlgTest, OneActivityAtATimeAndDeferredDeviceChangeScan)
{
    create();
    Announcements rec;
    QObject::connect(win->sensorWindow(), &SensorDlg::clearSensorList, &rec, &Announcements::clearSensorList);
    logLines();

    const int cont = indexOf(QStringLiteral("Continuous"));
    activate(QStringLiteral("Continuous"));
    win->gui_meas_start();
    FakeWindow* w = fake(QStringLiteral("Continuous"));
    EXPECT_TRUE(w->calls.contains(QStringLiteral("start")));
    EXPECT_EQ(win->subWindowList().at(cont)->windowTitle(), QStringLiteral("Continuous  RUNNING"));
    EXPECT_TRUE(win->isRunningFlagSet());
    EXPECT_TRUE(win->actionMeasStop->isEnabled());
    EXPECT_FALSE(win->actionMeasStart->isEnabled());
    EXPECT_TRUE(fake(QStringLiteral("Gauges"))->calls.contains(QStringLiteral("headline:Continuous")));

    // A second start and two device changes while running.
    win->gui_meas_start();
    win->DeviceChanged();
    win->DeviceChanged();
    QStringList lines = logLines();
    EXPECT_EQ(lines.count(QStringLiteral("Another measurement is already running!")), 1);
    EXPECT_EQ(lines.count(QStringLiteral("Device change detected.")), 2);
    EXPECT_EQ(lines.count(QStringLiteral("... will scan when measurement has finished.")), 2);
    EXPECT_EQ(w->calls.count(QStringLiteral("start")), 1);
    EXPECT_TRUE(win->isScanPending());
    EXPECT_TRUE(rec.events.isEmpty());

    // "Reset to Defaults" is refused while something runs.
    win->gui_meas_default();
    EXPECT_TRUE(logLines().contains(QStringLiteral("Cannot reset while measurement is running!")));

    win->gui_meas_stop();
    EXPECT_EQ(win->subWindowList().at(cont)->windowTitle(), QStringLiteral("Continuous"));
    settle();
    EXPECT_EQ(rec.events.count(QStringLiteral("clear")), 1);
    EXPECT_FALSE(win->isRunningFlagSet());
    EXPECT_FALSE(win->isScanPending());

    // Idle again: defaults reach the active window from an empty store.
    w->calls.clear();
    win->gui_meas_default();
    EXPECT_EQ(w->calls, QStringList{QStringLiteral("read:default")});
}

TEST_F(MainDlgTest, WindowStartRequestsTakeTheFlagOrAreDroppedSilently)
{
    create();
    FakeWindow* trace = fake(QStringLiteral("Trace"));
    FakeWindow* stat = fake(QStringLiteral("Statistics"));
    logLines();
    QMetaObject::invokeMethod(trace, "meas_req_start", Q_ARG(long, 7));
    EXPECT_TRUE(win->isRunningFlagSet());
    EXPECT_TRUE(trace->calls.contains(QStringLiteral("ack:7")));
    EXPECT_TRUE(stat->calls.contains(QStringLiteral("start_req")));

    QMetaObject::invokeMethod(stat, "meas_req_start", Q_ARG(long, 8));
    EXPECT_FALSE(stat->calls.contains(QStringLiteral("ack:8")));
    EXPECT_TRUE(logLines().isEmpty());
    // The window's own start and stop end the activity.
    trace->start();
    trace->stop();
    settle();
    EXPECT_FALSE(win->isRunningFlagSet());
}

TEST_F(MainDlgTest, StartWithoutActiveWindowReturnsToIdle)
{
    create();
    win->mdiArea()->setActiveSubWindow(nullptr);
    for (QMdiSubWindowX* s : win->subWindowList())
        s->hide();
    win->mdiArea()->setActiveSubWindow(nullptr);
    ASSERT_EQ(win->activeWindowIndex(), -1);
    win->gui_meas_start();
    EXPECT_FALSE(win->isRunningFlagSet());
    logLines();
    win->gui_meas_start();
    EXPECT_FALSE(logLines().contains(QStringLiteral("Another measurement is already running!")));
}

TEST_F(MainDlgTest, DeviceChangeWhileScanThreadEndsScansOnceMore)
{
    create();
    Announcements rec;
    QObject::connect(win->sensorWindow(), &SensorDlg::clearSensorList, &rec, &Announcements::clearSensorList);
    QObject::connect(win->sensorWindow(), &SensorDlg::stopped, &rec, &Announcements::stopped);
    // A scan thread running without the flag: its end must not swallow the
    // device change.
    win->sensorWindow()->getScanThread()->startScan();
    win->DeviceChanged();
    // The scan thread may end before the change comes (then the change
    // scans at once) or after it (then its end scans): which one is up to
    // the machine. Either way the change is not lost, and the sensors are
    // scanned once more.
    settle();
    EXPECT_FALSE(win->isRunningFlagSet());
    EXPECT_FALSE(win->isScanPending());
    EXPECT_EQ(rec.events.count(QStringLiteral("clear")), 2);
    EXPECT_EQ(rec.events.count(QStringLiteral("stopped")), 2);
}

TEST_F(MainDlgTest, ClosingWhileRunningStopsWithoutAskingAndSensorCommandsFollowTheFlag)
{
    create();
    activate(QStringLiteral("Continuous"));
    win->gui_meas_start();
    ASSERT_TRUE(win->isRunningFlagSet());
    // Extended information and the self test wait for the flag; properties do not.
    win->gui_sensorInformation();
    win->gui_sensorSelfTest();
    EXPECT_TRUE(win->isRunningFlagSet());
    EXPECT_FALSE(win->sensorWindow()->getSelfTestThread()->isRunning());
    win->gui_sensorProperties();
    EXPECT_TRUE(win->subWindowList().first()->isVisible());

    FakeWindow* w = fake(QStringLiteral("Continuous"));
    win->gui_exit();
    EXPECT_TRUE(w->calls.contains(QStringLiteral("stop")));
    EXPECT_FALSE(win->threadsLeftRunning());
    EXPECT_TRUE(prompter.asked.isEmpty());
    EXPECT_FALSE(win->isVisible());
}

// A measurement that does not end within the exit's wait: the settings are
// written all the same, the status bar said what the exit waited for while
// it waited, the log says what it left, and the program leaves the process
// at the limit (no box holds it) without destroying the windows that
// thread still uses.
TEST_F(MainDlgTest, AMeasurementThatDoesNotEndIsLeftToTheEndOfTheProcess)
{
    create();
    activate(QStringLiteral("Continuous"));
    win->gui_meas_start();
    FakeWindow* w = fake(QStringLiteral("Continuous"));
    ASSERT_TRUE(w->isRunning());
    w->neverEnds = true;
    MainDlg::setExitWaitForTesting(400);
    // Closing calls that may take no longer than the exit's own limit.
    CDeviceWmxZ::setSensorTimeoutForTesting(100);
    // The status bar says what the exit waits for, and how long at most,
    // while it waits.
    QStringList shown;
    QObject scope; // ends the connections below with the locals they write
    QObject::connect(win->findChild<QStatusBar*>(), &QStatusBar::messageChanged, &scope, [&shown](const QString& m) { shown << m; });
    logLines();
    win->gui_exit();
    MainDlg::setExitWaitForTesting(0);
    CDeviceWmxZ::resetForTesting();
    EXPECT_TRUE(shown.contains(QStringLiteral("Exit: waiting up to 1 s for Continuous to end"))) << shown.join('|').toStdString();
    EXPECT_TRUE(win->hasClosed());
    EXPECT_TRUE(win->threadsLeftRunning());
    const QString left = QStringLiteral("Continuous did not end in time; it is left to the end of the program.");
    EXPECT_TRUE(logLines().contains(left));
    EXPECT_TRUE(prompter.asked.isEmpty()) << "the exit ends at its limit";
    EXPECT_FALSE(w->calls.filter(QStringLiteral("wait:")).size());
    QSettings s(settingsPath(), QSettings::IniFormat);
    EXPECT_EQ(s.value(QStringLiteral("Continuous/value")).toString(), QStringLiteral("written"));
    // The thread ends at last, as it would: nothing holds the running flag
    // that the test's end waits to see given back.
    w->neverEnds = false;
    w->stop();
}

// Exit while a measurement runs: Stop goes grey once. The windows that do
// not run have nothing to stop, and hand the controls back and forth no
// more than a Stop does.
TEST_F(MainDlgTest, ExitWhileRunningTurnsStopOffOnceWithoutFlicker)
{
    // The program's own windows, the data sinks among them, Continuous
    // measuring the built-in simulated sensor.
    registry = WindowRegistry();
    registerBuiltInWindows(registry);
    create();
    activate(QStringLiteral("Continuous"));
    win->gui_meas_start();
    ASSERT_TRUE(win->windowList().at(indexOf(QStringLiteral("Continuous")))->isRunning());
    ASSERT_TRUE(win->actionMeasStop->isEnabled());
    QList<bool> stopStates;
    QObject scope;
    QObject::connect(win->actionMeasStop, &QAction::changed, &scope, [&] {
        const bool on = win->actionMeasStop->isEnabled();
        if (stopStates.isEmpty() || stopStates.last() != on)
            stopStates << on;
    });
    win->gui_exit();
    EXPECT_TRUE(win->hasClosed());
    EXPECT_LE(stopStates.size(), 1) << "Stop turned on and off " << stopStates.size() << " times";
    EXPECT_TRUE(prompter.asked.isEmpty());
}

TEST_F(MainDlgTest, SplashShowsOurPictureUntilClosed)
{
    create({});
    ASSERT_NE(win->splashScreen(), nullptr);
    EXPECT_FALSE(win->splashScreen()->pixmap().isNull());
    // Drawn as it is shown: the gradient from top to bottom, the title in
    // white across its middle.
    const QImage shown = win->splashScreen()->grab().toImage();
    ASSERT_EQ(shown.size(), QSize(480, 240));
    EXPECT_EQ(QColor(shown.pixel(5, 0)), QColor(0x1c, 0x3f, 0x6e));
    const QColor bottom(shown.pixel(5, 239));
    EXPECT_LE(std::abs(bottom.red() - 0x0b) + std::abs(bottom.green() - 0x1a) + std::abs(bottom.blue() - 0x30), 3);
    int white = 0;
    for (int x = 0; x < shown.width(); ++x)
        white += QColor(shown.pixel(x, 90)) == QColor(Qt::white);
    EXPECT_GT(white, 10) << "no title drawn";
    win->close_splash();
    EXPECT_FALSE(win->splashScreen()->isVisible());
}

TEST_F(MainDlgTest, SensorChosenInTheGeneralPanelReachesDeviceAndWindows)
{
    create();
    // The first scan found only the simulated sensor and selected it.
    EXPECT_EQ(win->device()->getSensorName(), QStringLiteral("WMX-Z00"));
    EXPECT_EQ(win->device()->getSerialNumber(), QStringLiteral("000000"));
    EXPECT_TRUE(fake(QStringLiteral("Trace"))->calls.contains(QStringLiteral("sensor:WMX-Z00,000000,")));
    EXPECT_TRUE(logLines().contains(QStringLiteral("Selected Sensor: WMX-Z00, 000000")));

    // An entry without serial number selects nothing.
    FakeWindow* trace = fake(QStringLiteral("Trace"));
    trace->calls.clear();
    win->generalPanel()->clearSensorList();
    win->generalPanel()->addSensor(QStringLiteral("WMX-Z51"), QString(), QString(), QString());
    win->generalPanel()->scan_finished();
    EXPECT_EQ(win->Ui_MainWindow::statusBar->currentMessage(), QStringLiteral("No sensor selected !"));
    EXPECT_EQ(win->device()->getSensorName(), QStringLiteral("WMX-Z00"));
    EXPECT_TRUE(trace->calls.filter(QStringLiteral("sensor:")).isEmpty());
}

TEST_F(MainDlgTest, ClassicModeStartsAfterAScanThatFoundARealSensor)
{
    WmxSimAddSensor("WMX-Z81", "101234", 0x81, 1);
    create({QStringLiteral("--CLASSIC-QZ")}, false);
    FakeWindow* cont = fake(QStringLiteral("Continuous"));
    ASSERT_NE(cont, nullptr);
    // The start follows the scan, which a loaded machine can keep busy for
    // longer than one settle.
    QElapsedTimer clock;
    clock.start();
    while (!cont->calls.contains(QStringLiteral("start")) && clock.elapsed() < 90000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(win->activeWindowIndex(), indexOf(QStringLiteral("Continuous")));
    EXPECT_TRUE(cont->calls.contains(QStringLiteral("start")));
    EXPECT_TRUE(logLines().contains(QStringLiteral("Starting measurement...")));
    EXPECT_TRUE(win->isRunningFlagSet());
    cont->stop();
    settle();
}

TEST_F(MainDlgTest, ClassicModeDoesNotStartWithTheSimulatedSensor)
{
    create({QStringLiteral("--CLASSIC-QZ")});
    EXPECT_FALSE(fake(QStringLiteral("Continuous"))->calls.contains(QStringLiteral("start")));
    EXPECT_FALSE(win->isRunningFlagSet());
}

// The continuous-average window as the program has it, started from the
// main window on the simulated sensor for two seconds, with a data sink.
TEST_F(MainDlgTest, ContinuousWindowRunsOnTheSimulatedSensorAndFeedsTheSinks)
{
    CDeviceWmxZ::setTimeScaleForTesting(1);
    registry = WindowRegistry();
    registerBuiltInWindows(registry);
    registry.add(QStringLiteral("DataLogDlg"), [](const WindowContext& c) -> BaseDlg* {
        return new FakeWindow(c.parent, QStringLiteral("Data Logger"), false, true);
    });
    create();
    auto* cont = qobject_cast<ContAvDlg*>(win->windowList().at(indexOf(QStringLiteral("Continuous"))));
    ASSERT_NE(cont, nullptr);
    FakeWindow* sink = fake(QStringLiteral("Data Logger"));
    ASSERT_NE(sink, nullptr);
    EXPECT_TRUE(formOf(cont)->numericReadout()->isSimulation());
    int stopped = 0;
    QObject scope; // ends the connections below with the locals they write
    QObject::connect(cont, &BaseDlg::stopped, &scope, [&stopped] { ++stopped; });

    ASSERT_NO_FATAL_FAILURE(runContinuousFor(2000, [&] { return sink->sinkData.size() >= 3 * 20; }));
    win->gui_meas_stop();
    settle();
    EXPECT_EQ(stopped, 1);
    EXPECT_FALSE(cont->isRunning());
    EXPECT_TRUE(formOf(cont)->numericReadout()->isHold());
    EXPECT_FALSE(win->isRunningFlagSet());

    // Every reading: average, peak (the simulated sensor has peak values),
    // count, all with the reading's time; times never go back.
    const QStringList order{QStringLiteral("Continuous:Pav:W"), QStringLiteral("Continuous:Ppk:W"),
                            QStringLiteral("Continuous:Average:1")};
    ASSERT_GE(sink->sinkData.size(), 3 * 20);
    ASSERT_EQ(sink->sinkData.size() % 3, 0);
    double previous = -1;
    for (int i = 0; i < sink->sinkData.size(); ++i) {
        const auto& d = sink->sinkData.at(i);
        EXPECT_EQ(std::get<0>(d), order.at(i % 3)) << i;
        EXPECT_EQ(std::get<2>(d), std::get<2>(sink->sinkData.at(i - i % 3))) << "one time per reading";
        EXPECT_GE(std::get<2>(d), previous);
        previous = std::get<2>(d);
    }
    EXPECT_NEAR(std::get<1>(sink->sinkData.first()), 1e-3, 1e-4);
    const double measured = std::get<2>(sink->sinkData.last());
    EXPECT_GT(measured, 1.0);
    EXPECT_GE(cont->readoutRefreshes(), 1);
    EXPECT_LE(cont->readoutRefreshes(), measured / 0.2 + 1);
    EXPECT_TRUE(logLines().contains(QStringLiteral("Continuous measurement stopped.")));
}

// The data logger as the program has it, recording the continuous average of
// the simulated sensor to a file until the measurement ends; the frame with
// the logger and its settings panel is kept as a picture (under Xvfb by the
// ctest entry mainwindow_datalog_xvfb).
TEST_F(MainDlgTest, DataLoggerRecordsTheContinuousAverageOfTheSimulatedSensor)
{
    CDeviceWmxZ::setTimeScaleForTesting(1);
    createStyledWithProgramWindows();
    auto* cont = qobject_cast<ContAvDlg*>(win->windowList().at(indexOf(QStringLiteral("Continuous"))));
    auto* logger = qobject_cast<DataLogDlg*>(win->dataLogger());
    ASSERT_NE(cont, nullptr);
    ASSERT_NE(logger, nullptr);
    // Its form, as the user first opens it.
    logger->ensureForm();
    EXPECT_EQ(win->windowClassList().at(indexOf(QStringLiteral("Data Log"))), QStringLiteral("DataLogDlg"));
    EXPECT_EQ(logger->cb_measurement->currentText(), QStringLiteral("Continuous"));
    EXPECT_EQ(logger->channels().channelList().filter(QRegularExpression(QStringLiteral("^Continuous:"))),
              (QStringList{"Continuous:Pav:W", "Continuous:Ppk:W", "Continuous:Pav,rel:1", "Continuous:Pav,rel:%",
                           "Continuous:Average:1"}));
    EXPECT_EQ(logger->listSeparator(), QStringLiteral(";")) << "the program's list separator";

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("contav.csv"));
    logger->cb_ch_1->setCurrentText(QStringLiteral("Pav [W]"));
    logger->cb_logfile->setChecked(true);
    logger->le_filename->setPlainText(path);
    logger->le_timestep->setVal(0.1);
    logger->te_logtime->setTime(QTime(0, 1));
    logger->pb_start->click();
    ASSERT_TRUE(logger->isCapturing());
    EXPECT_EQ(win->generalPanel()->l_logstatus->pixmap(Qt::ReturnByValue).toImage(),
              QPixmap(QStringLiteral(":/22points/datalog_active.png")).toImage());

    ASSERT_NO_FATAL_FAILURE(runContinuousFor(2000));
    EXPECT_TRUE(logger->isCapturing());

    // The recording with the logger's settings panel beside it.
    win->resize(1200, 800);
    activate(QStringLiteral("Data Log"));
    win->subWindowList().at(indexOf(QStringLiteral("Data Log")))->resize(760, 560);
    QCoreApplication::processEvents();
    EXPECT_TRUE(logger->isVisible());
    EXPECT_TRUE(logger->getSettingsWidget()->isVisible());
    const QImage shot = win->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(mainwindowtest::keepScreenshot(shot, QStringLiteral("main_window_datalog.png")));

    win->gui_meas_stop();
    settle();
    qApp->setStyleSheet(QString());
    EXPECT_FALSE(cont->isRunning());
    EXPECT_FALSE(logger->isCapturing()) << "the end of the measurement ends the recording";
    EXPECT_EQ(win->generalPanel()->l_logstatus->pixmap(Qt::ReturnByValue).toImage(),
              QPixmap(QStringLiteral(":/22points/datalog_inactive.png")).toImage());

    const QStringList log = logLines();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                            [](const QString& l) { return l.startsWith(QStringLiteral("Stopping data log at ")); }));
    EXPECT_FALSE(log.contains(QStringLiteral("Data log telegrams received in wrong order.")));

    // A line per tenth of a second of readings: the simulated 0 dBm (the
    // view converts to log power).
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_GE(lines.size(), 10);
    for (const QString& l : lines) {
        const QStringList fields = l.split(QStringLiteral(" ; "));
        ASSERT_EQ(fields.size(), 7) << l.toStdString();
        EXPECT_NEAR(fields.at(4).toDouble(), 0.0, 1.0) << l.toStdString();
    }
}

// The limit monitor as the program has it, watching the continuous average
// of the simulated sensor, with a TCP client on 127.0.0.1: the client is
// greeted, then a warning level that every reading violates is switched on
// and the client receives the incident line; the end of the measurement
// closes the connection. The main window is kept as a picture (under Xvfb
// by the ctest entry mainwindow_monitor_xvfb).
TEST_F(MainDlgTest, LimitMonitorSendsIncidentsOfTheSimulatedSensorToATcpClient)
{
    CDeviceWmxZ::setTimeScaleForTesting(1);
    createStyledWithProgramWindows();
    auto* monitor = qobject_cast<MonitorDlg*>(win->windowList().value(indexOf(QStringLiteral("Limit Monitor"))));
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(monitor->channels().channelList().contains(QStringLiteral("Continuous:Pav:W")));

    // Channel 1 on the average power in dBm, inside its error levels.
    QTemporaryDir dir;
    QSettings s(dir.filePath(QStringLiteral("monitor.ini")), QSettings::IniFormat);
    const QList<QPair<QString, QVariant>> values{
        {"mon.meas.val", "Continuous"}, {"mon.state.en", 1},         {"mon.file.state", 0},
        {"mon.tcpip.state", 1},         {"mon.port.val", 0},         {"mon.beep.state", 0},
        {"ch1.measurand.val", "Pav /W"}, {"ch1.pwrunit.val", 1},     {"ch1.err.state", 1},
        {"ch1.errup.val", 30.0},        {"ch1.errlo.val", -100.0}};
    for (const auto& v : values)
        s.setValue(QStringLiteral("Monitor/") + v.first, v.second);
    monitor->readSettings(&s);
    ASSERT_EQ(monitor->channel(0).measurand, QStringLiteral("Pav /W"));

    activate(QStringLiteral("Continuous"));
    win->gui_meas_start();
    QTcpSocket client;
    QByteArray received;
    // Read as it arrives: a closed socket keeps nothing for later.
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll(); });
    auto waitFor = [&](const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    };
    ASSERT_TRUE(waitFor([&] { return monitor->tcpServer().isListening(); })) << "the run start starts the server";
    client.connectToHost(QHostAddress(QHostAddress::LocalHost), monitor->tcpServer().serverPort());
    const QByteArray greeting("\r\n\r\nWelcome to the Velda&Kornish Korvane\r\nLimit Monitoring Server\r\n\r\n");
    ASSERT_TRUE(waitFor([&] { return received.size() >= greeting.size(); })) << received.constData();
    EXPECT_EQ(received, greeting);
    // Served while never opened; opened, its label says so.
    EXPECT_FALSE(monitor->hasForm());
    monitor->ensureForm();
    EXPECT_TRUE(monitor->l_server->text().endsWith(QStringLiteral("connected")));

    // A warning level below the simulated 0 dBm.
    monitor->le_warnmax->setVal(-100);
    monitor->le_warnmin->setVal(-200);
    monitor->cb_warning->setChecked(true);
    ASSERT_TRUE(monitor->channel(0).warnEnabled);
    ASSERT_TRUE(waitFor([&] { return received.endsWith("\r\n") && received.size() > greeting.size(); }));
    const QString line = QString::fromLatin1(received.mid(greeting.size()));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  Pav /W    WARN HIGH     -?\\d[^ ]* dBm\\r\\n$"))
                    .match(line)
                    .hasMatch())
        << line.toStdString();
    EXPECT_EQ(monitor->lv_messages->count(), 1);

    win->resize(1200, 800);
    activate(QStringLiteral("Limit Monitor"));
    // Shown whole: the cascade of the other windows would push it past the edge.
    win->subWindowList().at(indexOf(QStringLiteral("Limit Monitor")))->setGeometry(0, 0, 760, 560);
    QCoreApplication::processEvents();
    EXPECT_TRUE(monitor->isVisible());
    EXPECT_TRUE(monitor->getSettingsWidget()->isVisible());
    const QImage shot = win->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(mainwindowtest::keepScreenshot(shot, QStringLiteral("main_window_monitor.png")));

    win->gui_meas_stop();
    settle();
    qApp->setStyleSheet(QString());
    const QByteArray closing("\r\nConnection closed by server.\r\n");
    EXPECT_TRUE(waitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(received.endsWith(closing)) << received.constData();
    EXPECT_FALSE(monitor->tcpServer().isListening());
}

// The analysis panels, the gauges and the bar chart as the program has
// them: the continuous average of the simulated sensor, started from the
// main window, reaches all three; the end of the measurement stops them.
// Each window is kept as a picture beside its settings panel.
TEST_F(MainDlgTest, SinkDisplaysShowTheContinuousAverageOfTheSimulatedSensor)
{
    CDeviceWmxZ::setTimeScaleForTesting(1);
    createStyledWithProgramWindows();
    const int analysisIndex = indexOf(QStringLiteral("Analysis"));
    const int gaugeIndex = indexOf(QStringLiteral("Gauge"));
    const int barIndex = indexOf(QStringLiteral("Bar Chart"));
    auto* analysis = qobject_cast<AnalysisDlg*>(win->windowList().value(analysisIndex));
    auto* gauges = qobject_cast<GaugeDlg*>(win->windowList().value(gaugeIndex));
    auto* bars = qobject_cast<BarChartDlg*>(win->windowList().value(barIndex));
    ASSERT_TRUE(analysis && gauges && bars);
    EXPECT_LT(analysisIndex, gaugeIndex);
    EXPECT_LT(gaugeIndex, barIndex);
    EXPECT_EQ(win->windowClassList().at(analysisIndex), QStringLiteral("AnalysisDlg"));
    EXPECT_EQ(win->subWindowList().at(gaugeIndex)->windowTitle(), QStringLiteral("Gauge"));
    for (SinkDisplayDlg* sink : std::initializer_list<SinkDisplayDlg*>{analysis, gauges, bars}) {
        EXPECT_EQ(sink->channels().channelList().first(), QStringLiteral("Continuous:Pav:W"));
        EXPECT_EQ(sink->channels().measurementText(), QStringLiteral("Continuous"));
        EXPECT_FALSE(sink->hasForm()) << "the channels need no form";
        // Opened, as the user sets them up.
        sink->ensureForm();
        EXPECT_EQ(sink->channels().measurementBox()->currentText(), QStringLiteral("Continuous"));
    }

    // The analysis and the bar chart start with the first value, the gauges by hand.
    analysis->cb_ch_1->setCurrentText(QStringLiteral("Pav [W]"));
    analysis->cb_ch_2->setCurrentText(QStringLiteral("Ppk [W]"));
    analysis->pb_autorun->setChecked(true);
    gauges->cb_ch_1->setCurrentText(QStringLiteral("Pav [W]"));
    gauges->cb_ch_2->setCurrentText(QStringLiteral("Average"));
    gauges->pb_start->click();
    bars->cb_ch_1->setCurrentText(QStringLiteral("Pav [W]"));
    bars->cb_ch_2->setCurrentText(QStringLiteral("Ppk [W]"));
    bars->cb_peakhold->click();
    bars->pb_autorun->setChecked(true);

    QElapsedTimer running;
    running.start();
    // Ten readings or more, and the bar chart painted them: its scale is
    // set at its repaints, which come up to 200 ms after a value. On a
    // loaded machine the readings can all come within the last of those.
    ASSERT_NO_FATAL_FAILURE(runContinuousFor(
        1500, [&] { return formOf(analysis)->panel(0)->pairCount() >= 10 && bars->fullRepaints() >= 1; }));
    EXPECT_TRUE(analysis->isCapturing());
    EXPECT_TRUE(bars->isCapturing());

    // The simulated sensor measures about 1 mW.
    const int readings = formOf(analysis)->panel(0)->pairCount();
    EXPECT_GE(readings, 10);
    EXPECT_EQ(formOf(analysis)->panel(1)->pairCount(), readings);
    EXPECT_NEAR(double(formOf(analysis)->panel(0)->firstHistory().last()), 1e-3, 1e-4);
    EXPECT_EQ(formOf(gauges)->gauge(0)->m_readings.unit, QStringLiteral("dBm"));
    EXPECT_NEAR(formOf(gauges)->gauge(0)->m_readings.history.last(), 0.0, 0.5);
    EXPECT_EQ(formOf(gauges)->gauge(1)->m_readings.unit, QStringLiteral("1"));
    ASSERT_EQ(bars->barRecord().slotCount, 2);
    EXPECT_NEAR(bars->barRecord().averages.first(), 1e-3, 1e-4);
    EXPECT_GE(bars->barRecord().peaks.at(1), bars->barRecord().averages.at(1));
    EXPECT_EQ(bars->l_headline->text(), QStringLiteral("Continuous"));
    EXPECT_EQ(bars->w_barchart->yMax(), 10.0) << "the peak power lies a little above 0 dBm";

    // Each window as the active sub-window beside its settings panel.
    win->resize(1200, 800);
    const std::pair<int, const char*> pictures[] = {{analysisIndex, "main_window_analysis.png"},
                                                    {gaugeIndex, "main_window_gauges.png"},
                                                    {barIndex, "main_window_barchart.png"}};
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.second);
        win->gui_meas_select(p.first);
        // Inside the work area, so that nothing of the window is cut off.
        win->subWindowList().at(p.first)->setGeometry(QRect(QPoint(0, 0), win->mdiArea()->viewport()->size()));
        QCoreApplication::processEvents();
        EXPECT_TRUE(win->windowList().at(p.first)->getSettingsWidget()->isVisible());
        EXPECT_FALSE(win->actionHardcopy->isEnabled()) << "nothing to print";
        EXPECT_FALSE(win->actionCopyToClipboard->isEnabled());
        EXPECT_FALSE(win->actionDataSave->isEnabled());
        const QImage shot = win->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(mainwindowtest::keepScreenshot(shot, QLatin1String(p.second)));
    }

    const double seconds = running.elapsed() / 1000.0;
    win->gui_meas_stop();
    settle();
    qApp->setStyleSheet(QString());
    for (SinkDisplayDlg* sink : std::initializer_list<SinkDisplayDlg*>{analysis, gauges, bars}) {
        SCOPED_TRACE(sink->getName().toStdString());
        EXPECT_FALSE(sink->isCapturing()) << "the end of the measurement stops every run";
        EXPECT_GE(sink->fullRepaints(), 1);
        EXPECT_LE(sink->fullRepaints(), seconds / 0.2 + 1);
    }
    EXPECT_GE(formOf(analysis)->panel(0)->pairCount(), readings);
}

// The frequency-selective sensor's panel: in its hidden dialog, on the main
// window's record, which every window but the sensor window gets.
TEST_F(MainDlgTest, SqmSettingsPanelEditsTheSharedRecordAndTheAclrWindowPicksItUp)
{
    registry.add(QStringLiteral("CDlgSQMAclr"), &makeStandardWindow<CDlgSQMAclr>);
    create();
    QDialog* dialog = win->sqmDialog();
    DlgSQMSettings* panel = win->sqmPanel();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("SQM Settings"));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(panel->parentWidget(), dialog);
    EXPECT_EQ(panel->record(), win->sqmSettings());
    // No group "SQM" in the settings file: the panel's own defaults.
    EXPECT_EQ(win->sqmSettings()->filterType, 1);
    EXPECT_EQ(win->sqmSettings()->attenuationMode, 1);

    EXPECT_EQ(win->windowList().at(0)->sqmSettingsRecord(), nullptr) << "never the sensor window";
    for (int i = 1; i < win->windowList().size(); ++i)
        EXPECT_EQ(win->windowList().at(i)->sqmSettingsRecord(), win->sqmSettings()) << i;

    auto* aclr = qobject_cast<CDlgSQMAclr*>(win->windowList().at(indexOf(QStringLiteral("SQM ACLR"))));
    ASSERT_NE(aclr, nullptr);
    panel->cb_attenuator->setCurrentIndex(2);
    EXPECT_EQ(aclr->measurementThread()->sqmSettingsCopy().attenuationMode, 2);
    EXPECT_EQ(aclr->measurementThread()->sqmSettingsCopy().filterType, 0) << "ACLR keeps the automatic filter";

    emit win->generalPanel()->showSQMDlg();
    EXPECT_TRUE(dialog->isVisible());
    dialog->close();
    EXPECT_EQ(win->sqmDialog(), dialog);

    win->writeSettings(openSettingsStore().get());
    std::unique_ptr<QSettings> stored = openSettingsStore();
    EXPECT_EQ(stored->value(QStringLiteral("SQM/sqm.val.att")).toInt(), 2);
    EXPECT_EQ(stored->value(QStringLiteral("SQM/sqm.val.filt")).toInt(), 1);
}

// The panel is made when its dialog is first shown; until then the settings
// keep its record: read into it, written back as they were read, and shown
// by the panel once it is made.
TEST_F(MainDlgTest, SqmRecordIsKeptUntilItsPanelIsMade)
{
    {
        QSettings s(settingsPath(), QSettings::IniFormat);
        s.setValue(QStringLiteral("SQM/sqm.state.track"), 1);
        s.setValue(QStringLiteral("SQM/sqm.val.filt"), 2);
        s.setValue(QStringLiteral("SQM/sqm.val.att"), 0);
        s.setValue(QStringLiteral("SQM/sqm.val.bw"), 3e6);
    }
    create();
    const CSQMSettings& r = *win->sqmSettings();
    EXPECT_TRUE(r.frequencyTracking);
    EXPECT_EQ(r.filterType, 2);
    EXPECT_EQ(r.attenuationMode, 0);
    EXPECT_DOUBLE_EQ(r.resolutionBandwidth, 3e6);

    win->writeSettings(openSettingsStore().get());
    {
        QSettings s(settingsPath(), QSettings::IniFormat);
        EXPECT_EQ(s.value(QStringLiteral("SQM/sqm.state.track")).toInt(), 1);
        EXPECT_EQ(s.value(QStringLiteral("SQM/sqm.val.filt")).toInt(), 2);
        EXPECT_EQ(s.value(QStringLiteral("SQM/sqm.val.att")).toInt(), 0);
        EXPECT_DOUBLE_EQ(s.value(QStringLiteral("SQM/sqm.val.bw")).toDouble(), 3e6);
    }

    emit win->generalPanel()->showSQMDlg();
    DlgSQMSettings* panel = win->sqmPanel();
    EXPECT_TRUE(win->sqmDialog()->isVisible());
    EXPECT_TRUE(panel->cb_freqtracker->isChecked());
    EXPECT_EQ(panel->cb_filter->currentIndex(), 2);
    EXPECT_EQ(panel->cb_attenuator->currentIndex(), 0);
    EXPECT_DOUBLE_EQ(panel->le_bandwidth->doubleValue(), 3e6);
    win->sqmDialog()->close();
}

// The multi-channel window as the program has it: zeroing only with the
// main window's permission, which keeps other measurements out until the
// zeroing has ended; then a measurement of two simulated channels.
TEST_F(MainDlgTest, MultiChannelWindowZeroesWithThePermissionAndMeasures)
{
    registry = WindowRegistry();
    registerBuiltInWindows(registry);
    create();
    auto* multi = qobject_cast<MultiDlg*>(win->windowList().at(indexOf(QStringLiteral("Multi Channel"))));
    ASSERT_NE(multi, nullptr);
    const QString sim = QLatin1String(CScan::simulatedType);
    EXPECT_FALSE(multi->hasForm()) << "never opened";
    const int entry = multi->sensorList().find(sim, QStringLiteral("000000"), QString());
    ASSERT_GT(entry, 0) << "the scan's simulated sensor is listed";
    // Opened: its form shows the list.
    multi->ensureForm();
    ASSERT_EQ(multi->cb_sensor->count(), multi->sensorList().size());
    for (int ch : {0, 1}) {
        while (multi->currentChannelIndex() != ch)
            multi->gui_next_sensor();
        multi->cb_sensor->setCurrentIndex(entry);
    }
    int stopped = 0;
    QObject scope; // ends the connections below with the locals they write
    QObject::connect(multi, &BaseDlg::stopped, &scope, [&stopped] { ++stopped; });
    logLines();

    multi->pb_zeroall->click();
    EXPECT_TRUE(win->isRunningFlagSet());
    EXPECT_TRUE(multi->isZeroing());
    activate(QStringLiteral("Multi Channel"));
    win->gui_meas_start();
    EXPECT_FALSE(multi->isRunning()) << "no measurement while zeroing";
    settle();
    EXPECT_FALSE(win->isRunningFlagSet());
    EXPECT_EQ(stopped, 1);
    QStringList lines = logLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("Another measurement is already running!")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Zeroing complete.")));

    int published = 0;
    QObject::connect(multi, &MultiDlg::datasink_send_data, &scope,
                     [&published](const QString& name, double, double) { published += name == QLatin1String("Multi:Ch 2:W"); });
    win->gui_meas_start();
    ASSERT_TRUE(multi->isRunning());
    QElapsedTimer clock;
    clock.start();
    while (published < 2 && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // A zeroing request while measuring goes unanswered.
    multi->gui_zero_this();
    EXPECT_FALSE(multi->isZeroing());
    win->gui_meas_stop();
    settle();
    EXPECT_GE(published, 2);
    EXPECT_EQ(stopped, 2);
    EXPECT_FALSE(win->isRunningFlagSet());
    EXPECT_FALSE(multi->isRunning());
}

// The whole frame as the program shows it, saved for review (run under Xvfb).
TEST_F(MainDlgTest, ScreenshotShowsMenusToolbarGeneralPanelAndSensorWindow)
{
    createStyledWithProgramWindows();
    win->resize(1100, 760);
    win->gui_sensorProperties();
    win->subWindowList().first()->resize(560, 400);
    QCoreApplication::processEvents();

    QStringList menus;
    for (QAction* a : win->menuBar()->actions())
        menus << a->text();
    EXPECT_EQ(menus, (QStringList{"File", "Sensor", "Info", "Measurement", "Data Processing", "Configure", "Window",
                                  "Help"}));
    EXPECT_TRUE(win->mainToolBar()->isVisible());
    EXPECT_TRUE(win->lowerToolBar()->isVisible());
    auto* sensors = win->generalPanel()->findChild<QComboBox*>(QStringLiteral("cb_sensor"));
    ASSERT_NE(sensors, nullptr);
    EXPECT_EQ(sensors->currentText(), QStringLiteral("WMX-Z00, 000000"));
    EXPECT_TRUE(win->subWindowList().first()->isVisible());

    const QImage shot = win->grab().toImage();
    qApp->setStyleSheet(QString());
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(mainwindowtest::keepScreenshot(shot, QStringLiteral("main_window.png")));
    // The frame is painted, not left blank: more than one colour in the menu bar row and the MDI area.
    QSet<QRgb> colours;
    for (int x = 0; x < shot.width(); x += 7)
        colours.insert(shot.pixel(x, 10));
    EXPECT_GT(colours.size(), 2);
}

// The OTA single and timeslot windows as the program has them: created in
// the main window's order, told of the sensor's antennas by the sensor
// window, started from the main window on the simulated sensor and saved as
// pictures of the whole frame (run under Xvfb).
TEST_F(MainDlgTest, OtaSingleAndTimeslotWindowsRunInTheMainWindow)
{
    registry = WindowRegistry();
    registerBuiltInWindows(registry);
    kvnInitResources();
    initStyleSheetResources();
    qApp->setStyleSheet(buildApplicationStyleSheet());
    create();
    const QStringList classes = win->windowClassList();
    EXPECT_LT(classes.indexOf(QStringLiteral("ContAvDlg")), classes.indexOf(QStringLiteral("TimeslotDlg")));
    EXPECT_LT(classes.indexOf(QStringLiteral("TimeslotDlg")), classes.indexOf(QStringLiteral("OTASingleDlg")));
    auto* ota = qobject_cast<OTASingleDlg*>(win->windowList().value(indexOf(QStringLiteral("OTA Single"))));
    auto* tsl = qobject_cast<TimeslotDlg*>(win->windowList().value(indexOf(QStringLiteral("Timeslot"))));
    ASSERT_NE(ota, nullptr);
    ASSERT_NE(tsl, nullptr);
    EXPECT_LT(indexOf(QStringLiteral("Timeslot")), indexOf(QStringLiteral("OTA Single")));
    // What the sensor window tells of a three-antenna sensor.
    emit win->sensorWindow()->sensor_info_available(QStringLiteral("_INIT_"), QString());
    EXPECT_TRUE(formOf(ota)->settingsForm().cb_ant1->isHidden());
    emit win->sensorWindow()->sensor_info_available(QStringLiteral("ota"), QStringLiteral("23"));
    EXPECT_FALSE(formOf(ota)->settingsForm().cb_ant1->isHidden());
    EXPECT_FALSE(formOf(ota)->settingsForm().cb_tx1->isHidden());
    EXPECT_TRUE(formOf(ota)->settingsForm().cb_tx2->isHidden());

    win->resize(1280, 900);
    win->show();
    QCoreApplication::processEvents();
    const struct {
        BaseDlg* window;
        const char* file;
    } runs[] = {{ota, "main_window_ota_single.png"}, {tsl, "main_window_timeslot.png"}};
    for (const auto& r : runs) {
        SCOPED_TRACE(r.file);
        int stopped = 0;
        const QMetaObject::Connection c = QObject::connect(r.window, &BaseDlg::stopped, [&stopped] { ++stopped; });
        activate(r.window->getName());
        if (auto* sub = qobject_cast<QMdiSubWindow*>(r.window->parentWidget()))
            sub->resize(760, 560);
        win->gui_meas_start();
        ASSERT_TRUE(r.window->isRunning());
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const QImage shot = win->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        const QString dir = qEnvironmentVariable("KVN_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            EXPECT_TRUE(shot.save(dir + QLatin1Char('/') + QLatin1String(r.file)));
        }
        win->gui_meas_stop();
        settle();
        EXPECT_EQ(stopped, 1);
        EXPECT_FALSE(r.window->isRunning());
        QObject::disconnect(c);
    }
    const QStringList log = logLines();
    for (const char* line : {"OTA Single measurement started.", "OTA Single measurement stopped."})
        EXPECT_TRUE(log.contains(QLatin1String(line))) << line;
    qApp->setStyleSheet(QString());
}

TEST_F(MainDlgTest, ConnectionManagerAndLanConfigurationStartWithTheProgram)
{
    // The program's own two windows in place of their stand-ins.
    WindowRegistry real;
    registerBuiltInWindows(real);
    for (const char* cls : {"DlgVisaConnections", "DlgLanSensCfg"})
        registry.add(QLatin1String(cls), [&real, cls](const WindowContext& c) { return real.create(QLatin1String(cls), c); });
    create();
    auto* connections = qobject_cast<DlgVisaConnections*>(win->visaConnectionsWindow());
    auto* lan = qobject_cast<DlgLanSensCfg*>(win->lanConfigWindow());
    ASSERT_TRUE(connections);
    ASSERT_TRUE(lan);
    EXPECT_EQ(win->windowClassList().mid(0, 4), kAlwaysMade.mid(0, 4));
    EXPECT_EQ(win->subWindowList().at(2)->windowTitle(), QStringLiteral("VISA Connections"));
    EXPECT_EQ(win->subWindowList().at(3)->windowTitle(), QStringLiteral("LAN Configuration"));
    // The settings were read: the manual add starts from the stored default.
    EXPECT_EQ(connections->lastManualText(), QStringLiteral("WMX8SN-123456"));

    // Ticking an entry's box relists the sensors with it.
    Announcements rec;
    QObject::connect(win->sensorWindow(), &SensorDlg::addSensor, &rec, &Announcements::addSensor);
    VisaSensorEntry bench;
    bench.name = QStringLiteral("127.0.0.9");
    bench.type = QStringLiteral("WMX-Z56N");
    bench.serial = QStringLiteral("560009");
    bench.comment = QStringLiteral("bench");
    connections->mergeEntry(bench);
    connections->model().setList((*connections->sharedList()));
    QStyleOptionViewItem option;
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    formOf(connections)->delegate()->editorEvent(&release, &connections->model(), option, connections->model().index(0, 1));
    settle();
    ASSERT_EQ((*connections->sharedList()).size(), 1);
    EXPECT_TRUE((*connections->sharedList()).first().enabled);
    EXPECT_TRUE(rec.events.contains(QStringLiteral("add:WMX-Z56N,560009,127.0.0.9,"))) << rec.events.join(QLatin1Char('|')).toStdString();

    // Apply takes part in the one-run rule: refused while another window runs.
    FakeWindow* trace = fake(QStringLiteral("Trace"));
    QSignalSpy lanStarted(lan, &BaseDlg::started);
    QMetaObject::invokeMethod(trace, "meas_req_start", Q_ARG(long, 7));
    ASSERT_TRUE(win->isRunningFlagSet());
    // Opened meanwhile: its form shows the run.
    EXPECT_FALSE(lan->hasForm());
    activate(QStringLiteral("LAN Configuration"));
    EXPECT_FALSE(lan->pb_apply->isEnabled());
    lan->slotApplySettings();
    EXPECT_EQ(lanStarted.count(), 0);
    trace->start();
    trace->stop();
    settle();
    EXPECT_TRUE(lan->pb_apply->isEnabled());
    // The write runs on a thread of its own; its end comes as an event.
    QSignalSpy lanStopped(lan, &BaseDlg::stopped);
    lan->slotApplySettings();
    ASSERT_TRUE(lanStopped.count() == 1 || lanStopped.wait(20000));
    settle();
    EXPECT_EQ(lanStarted.count(), 1);
    EXPECT_FALSE(win->isRunningFlagSet());
    EXPECT_FALSE(lan->isRunning());
}

#include "test_maindlg.moc"

TEST_F(MainDlgTest, FirmwareAndSParameterWindowsStartWithTheProgram)
{
    // A sensor with a calibration block the editor can read.
    auto sensor = std::make_shared<scpisim::SimulatedScpiSensor>(sensortest::identity("WMX-Z51", "0x0051", "101234"));
    sensor->setCalibrationData(caldatatest::blockOf(caldatatest::calibrationSet(), '3', '0'));
    serveUsb(sensor);
    WmxSimAddSensor("WMX-Z51", "101234", 0x51, 1);
    WindowRegistry real;
    registerBuiltInWindows(real);
    for (const char* cls : {"FirmwareFlashDlg", "SParaDlg"})
        registry.add(QLatin1String(cls), [&real, cls](const WindowContext& c) { return real.create(QLatin1String(cls), c); });
    create({QStringLiteral("/tmp/New.WMX"), QStringLiteral("--NO-SPLASH"), QStringLiteral("--WITH-FWUPDATE")});

    // The firmware file named first on the command line reaches the window.
    auto* firmware = qobject_cast<FirmwareFlashDlg*>(win->windowList().at(indexOf(QStringLiteral("Update Firmware"))));
    ASSERT_NE(firmware, nullptr);
    EXPECT_EQ(firmware->cb_wmxfile->currentText(), QStringLiteral("/tmp/New.WMX"));
    EXPECT_TRUE(win->subWindowList().at(indexOf(QStringLiteral("Update Firmware")))->isVisible());

    // The editor's read runs under the main window's flag.
    auto* editor = qobject_cast<SParaDlg*>(win->windowList().at(indexOf(QStringLiteral("S-Parameter"))));
    ASSERT_NE(editor, nullptr);
    activate(QStringLiteral("S-Parameter"));
    QStringList items;
    for (int k = 0; k < editor->cb_sensor->count(); ++k)
        items << editor->cb_sensor->itemText(k);
    const int i = editor->cb_sensor->findText(QStringLiteral("WMX-Z51, 101234"));
    ASSERT_GE(i, 0) << items.join('|').toStdString() << " / " << logLines().join('\n').toStdString();
    editor->cb_sensor->setCurrentIndex(i);
    editor->pb_init->click();
    settle();
    EXPECT_FALSE(win->isRunningFlagSet());
    ASSERT_TRUE(editor->calibrationData()->isDataValid());
    EXPECT_EQ(editor->currentProfileIndex(), 0);
    EXPECT_TRUE(editor->pb_view->isEnabled()) << "the window's own run leaves the form as it is";
}

// Ctrl+X while a firmware update waits for its sensor to come back from the
// reboot: the exit does not wait on the sensor, the window answers
// throughout, and the update's thread leaves by itself afterwards.
TEST_F(MainDlgTest, ExitEndsAtOnceWhileAFirmwareUpdateWaitsForARebootingSensor)
{
    using managementtest::waitFor;
    // The device gives the reboot 12 s here; the sensor stays away a minute.
    CDeviceWmxZ::setTimeScaleForTesting(5);
    FirmwareFlashDlg::forgetLoggedStatusForTesting();
    auto sensor = std::make_shared<scpisim::SimulatedScpiSensor>(sensortest::identity("WMX-Z51", "0x0051", "101234"),
                                                                 std::make_shared<sensortest::FastSimClock>());
    sensor->setFirmwareTiming(50000, 60000000);
    serveUsb(sensor);
    WmxSimAddSensor("WMX-Z51", "101234", 0x51, 1);
    WindowRegistry real;
    registerBuiltInWindows(real);
    registry.add(QStringLiteral("FirmwareFlashDlg"),
                 [&real](const WindowContext& c) { return real.create(QStringLiteral("FirmwareFlashDlg"), c); });
    create({QStringLiteral("--NO-SPLASH"), QStringLiteral("--WITH-FWUPDATE")});
    auto* firmware = qobject_cast<FirmwareFlashDlg*>(win->windowList().at(indexOf(QStringLiteral("Update Firmware"))));
    ASSERT_NE(firmware, nullptr);
    firmware->ensureForm();
    const auto listed = [&] { return firmware->cb_sensor->findText(QStringLiteral("WMX-Z51  101234")); };
    ASSERT_TRUE(waitFor([&] { return listed() >= 0; }, 10000)) << logLines().join(QLatin1Char('\n')).toStdString();
    const int i = listed();
    firmware->cb_sensor->setCurrentIndex(i);
    ASSERT_TRUE(waitFor([&] { return !firmware->isReadingSensor(); }, 30000));
    const QString path = m_dir.filePath(QStringLiteral("update.vku"));
    caldatatest::writeBytes(path, "SWBUILD=3.21.24010203\nimage");
    firmware->selectFirmwareFile(path);
    // A wait for the update would show as the exit's own limit.
    MainDlg::setExitWaitForTesting(60000);
    struct RestoreExitWait {
        ~RestoreExitWait() { MainDlg::setExitWaitForTesting(0); }
    } restore;
    kvntest::EventGapProbe probe;
    probe.start();
    firmware->pb_start->click();
    ASSERT_TRUE(firmware->isRunning());
    ASSERT_TRUE(waitFor([&] { return firmware->l_updatestatus->text() == QLatin1String("Reboot"); }, 20000));
    // A few polls of the absent sensor.
    QElapsedTimer polls;
    polls.start();
    waitFor([&] { return polls.elapsed() > 3 * FirmwareFlashDlg::kPollIntervalMs; }, 10000);
    ASSERT_EQ(FirmwareUpdateRun::liveCount(), 1);
    // The window answered throughout the wait; the close that follows does
    // its own work in one go, which load can stretch.
    const qint64 gap = probe.stop();

    QElapsedTimer clock;
    clock.start();
    win->actionExit->trigger();
    const bool closed = win->hasClosed();
    const bool leftRunning = win->threadsLeftRunning();
    // What main does after the event loop.
    win.reset();
    const qint64 took = clock.elapsed();
    RecordProperty("exit_ms", int(took));
    std::printf("exit during the reboot wait took %lld ms, longest stall %lld ms\n", static_cast<long long>(took),
                static_cast<long long>(gap));
    const std::vector<std::string> sent = sensor->receivedCommands();
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const std::string& c) { return c.rfind("SYST:FWUP", 0) == 0; }))
        << "the USB-TMC sensor took the image";
    EXPECT_TRUE(closed);
    EXPECT_FALSE(leftRunning) << "the update is let go, not waited for";
    // About 0.1 s here; a wait for the update would take the exit's whole
    // minute, so half of it tells the two apart however busy the machine.
    EXPECT_LT(took, 30000) << "the exit waited for the update";
    EXPECT_LT(gap, 500) << "the window stalled";

    // The update's thread leaves by itself, the sensor still away.
    EXPECT_TRUE(waitFor(
        [] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return FirmwareUpdateRun::liveCount() == 0;
        },
        20000));
    for (const QString& line : kvntest::errorLines(m_tracer.takeTraceEntries()))
        ADD_FAILURE() << line.toStdString();
}

// The capture windows take the panel's record with its filter type, and the
// analyzer learns of the sensor's I/Q option from the sensor window.
TEST_F(MainDlgTest, SqmPanelAndSensorInformationReachTheSignalCheckAndTheAnalyzer)
{
    registry.add(QStringLiteral("CDlgSQMSpectrum"), &makeStandardWindow<CDlgSQMSpectrum>);
    registry.add(QStringLiteral("CDlgSQMAnalyzer"), &makeStandardWindow<CDlgSQMAnalyzer>);
    create();
    auto* check = qobject_cast<CDlgSQMSpectrum*>(win->windowList().at(indexOf(QStringLiteral("SQM Signal Check"))));
    auto* analyzer = qobject_cast<CDlgSQMAnalyzer*>(win->windowList().at(indexOf(QStringLiteral("SQM IQ Analyzer"))));
    ASSERT_NE(check, nullptr);
    ASSERT_NE(analyzer, nullptr);
    EXPECT_EQ(check->sqmSettingsRecord(), win->sqmSettings());
    EXPECT_EQ(analyzer->sqmSettingsRecord(), win->sqmSettings());
    win->sqmPanel()->cb_filter->setCurrentIndex(2);
    EXPECT_EQ(check->measurementThread()->sqmSettingsCopy().filterType, 2);
    EXPECT_EQ(analyzer->measurementThread()->sqmSettingsCopy().filterType, 2);
    emit win->sensorWindow()->sensor_info_available(QStringLiteral("sqmiq"), QStringLiteral("1"));
    EXPECT_TRUE(analyzer->hasIQOption());
}

// A frequency-selective sensor as a user reaches it: found by the connection
// manager's Search over USB-TMC, or added by its address over VXI-11, listed
// by the sensor window and chosen in the general panel. The ACLR window
// measures on both; the signal check and the analyzer on the LAN one.
TEST_F(MainDlgTest, FrequencySelectiveSensorsFoundOrAddedMeasureInTheSqmWindows)
{
    scpisim::SimSensorIdentity usbId = sensortest::identity("SQMS-6", "0x0090", "900001");
    usbId.serialField = "900001";
    auto usbSqm = std::make_shared<scpisim::SimulatedScpiSensor>(usbId, std::make_shared<sensortest::FastSimClock>());
    scpisim::SimSensorIdentity lanId = sensortest::identity("SQMS-6", "0x0090", "900002");
    lanId.serialField = "900002";
    auto lanSqm = std::make_shared<scpisim::SimulatedScpiSensor>(lanId, std::make_shared<sensortest::FastSimClock>());
    serveUsb(usbSqm);
    std::string error;
    const scpisim::Vxi11Ports ports = server.addVxi11Service("127.0.0.6", {lanSqm}, 0, &error);
    ASSERT_NE(ports.portmapper, 0) << error;
    qputenv("KVN_VXI11_PORTMAPPER_PORT", QByteArray::number(ports.portmapper));
    registry = WindowRegistry();
    registerBuiltInWindows(registry);
    create();
    auto* connections = qobject_cast<DlgVisaConnections*>(win->visaConnectionsWindow());
    ASSERT_NE(connections, nullptr);
    connections->scanner().setLocalAddresses({});   // no LAN search on this machine's networks
    connections->scanner().setUdpTimeoutMs(100);
    GeneralDlg* general = win->generalPanel();
    auto waitUntil = [](const std::function<bool()>& cond) {
        QElapsedTimer t;
        t.start();
        while (!cond() && t.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        return cond();
    };
    auto choose = [&](const char* serial, const QString& host) {
        QStringList items;
        for (int k = 0; k < general->cb_sensor->count(); ++k)
            items << general->cb_sensor->itemText(k);
        const int i = general->findSensor(QStringLiteral("WMX-Z90"), QLatin1String(serial), host);
        ASSERT_GE(i, 0) << items.join('|').toStdString();
        general->cb_sensor->setCurrentIndex(i);
        settle();
        ASSERT_EQ(win->device()->getSensorName(), QStringLiteral("WMX-Z90"));
        ASSERT_EQ(win->device()->getSerialNumber(), QLatin1String(serial));
    };
    // Starts a window from the main window, waits for results, stops it.
    auto measure = [&](const QString& name, const std::function<bool()>& shown) {
        activate(name);
        BaseDlg* w = win->windowList().at(indexOf(name));
        win->gui_meas_start();
        ASSERT_TRUE(w->isRunning()) << name.toStdString() << "\n" << logLines().join('\n').toStdString();
        EXPECT_TRUE(waitUntil(shown)) << name.toStdString() << "\n" << logLines().join('\n').toStdString();
        win->gui_meas_stop();
        settle();
        EXPECT_FALSE(w->isRunning()) << name.toStdString();
    };
    auto* aclr = qobject_cast<CDlgSQMAclr*>(win->windowList().at(indexOf(QStringLiteral("SQM ACLR"))));
    auto* check = qobject_cast<CDlgSQMSpectrum*>(win->windowList().at(indexOf(QStringLiteral("SQM Signal Check"))));
    auto* analyzer = qobject_cast<CDlgSQMAnalyzer*>(win->windowList().at(indexOf(QStringLiteral("SQM IQ Analyzer"))));
    ASSERT_TRUE(aclr && check && analyzer);
    logLines();

    // Search finds the USB-TMC sensor.
    QSignalSpy listed(connections, &DlgVisaConnections::LANSensorsChanged);
    activate(QStringLiteral("VISA Connections"));
    connections->pb_scanlan->click();
    ASSERT_TRUE(waitUntil([&] { return listed.count() == 1; }));
    settle();
    ASSERT_EQ(connections->sharedList()->size(), 1);
    EXPECT_EQ(connections->sharedList()->first().type, QStringLiteral("WMX-Z90"));
    ASSERT_NO_FATAL_FAILURE(choose("900001", QString()));
    measure(QStringLiteral("SQM ACLR"), [&] { return formOf(aclr)->barDisplay()->isDataValid(); });

    // Added by its address over VXI-11.
    prompter.textAnswers << QStringLiteral("127.0.0.6");
    connections->addInstrumentManually();
    ASSERT_TRUE(waitUntil([&] { return !connections->isChecking(); }));
    settle();
    ASSERT_EQ(connections->sharedList()->size(), 2);
    EXPECT_EQ(connections->sharedList()->at(1).type, QStringLiteral("WMX-Z90"));
    ASSERT_NO_FATAL_FAILURE(choose("900002", QStringLiteral("127.0.0.6")));
    formOf(aclr)->barDisplay()->clearData();
    measure(QStringLiteral("SQM ACLR"), [&] { return formOf(aclr)->barDisplay()->isDataValid(); });
    measure(QStringLiteral("SQM Signal Check"), [&] { return !check->maxHold().isEmpty(); });
    ASSERT_TRUE(analyzer->hasIQOption());
    formOf(analyzer)->settingsForm().cb_trgmode->setCurrentIndex(2);   // free run
    measure(QStringLiteral("SQM IQ Analyzer"), [&] { return !analyzer->w_iqtrace->samples().isEmpty(); });

    const QStringList log = logLines();
    EXPECT_FALSE(log.join('\n').contains(QLatin1String("Invalid sensor type"))) << log.join('\n').toStdString();
    EXPECT_FALSE(log.join('\n').contains(QLatin1String("Measurement error"))) << log.join('\n').toStdString();
    const std::vector<std::string> sent = lanSqm->receivedCommands();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "FETCH?"), sent.end()) << "the ACLR values came over LAN";
    qunsetenv("KVN_VXI11_PORTMAPPER_PORT");
}

// A connection list stored at the last exit brings its sensors into the
// sensor list at the next start, though the connections window is never
// opened: the LAN sensor is chosen and measures, and the list is written back
// as it was read, still without the window's form.
TEST_F(MainDlgTest, AStoredConnectionListBringsItsSensorsWithoutOpeningItsWindow)
{
    managementtest::Vxi11Peer peer("127.0.0.7", "560009");
    qputenv("KVN_VXI11_PORTMAPPER_PORT", QByteArray::number(peer.ports.portmapper));
    const QString group = QStringLiteral("SensorManagement/");
    const QList<QPair<const char*, QVariant>> stored = {
        {"smgm.val.rsc", QStringLiteral("127.0.0.7")},   {"smgm.val.count", 1},
        {"smgm.val.name0", QStringLiteral("127.0.0.7")}, {"smgm.stat.en0", 1},
        {"smgm.val.intf0", 0},                           {"smgm.val.usbid0", 0},
        {"smgm.val.type0", QStringLiteral("WMX-Z56N")},  {"smgm.val.serial0", QStringLiteral("560009")},
        {"smgm.val.firmware0", QStringLiteral("01.20")}, {"smgm.val.uname0", QStringLiteral("bench")},
        {"smgm.val.opt0", QStringLiteral("None")},       {"smgm.val.comment0", QStringLiteral("Added")},
        {"smgm.val.sect0", 226},                         {"smgm.val.sect1", 36},
        {"smgm.val.sect2", 103},                         {"smgm.val.sect3", 104}};
    {
        QSettings s(settingsPath(), QSettings::IniFormat);
        for (const auto& kv : stored)
            s.setValue(group + QLatin1String(kv.first), kv.second);
    }
    registry = WindowRegistry();
    registerBuiltInWindows(registry);
    create();
    auto* connections = qobject_cast<DlgVisaConnections*>(win->visaConnectionsWindow());
    ASSERT_NE(connections, nullptr);
    EXPECT_FALSE(connections->hasForm());

    GeneralDlg* general = win->generalPanel();
    const int i = general->findSensor(QStringLiteral("WMX-Z56N"), QStringLiteral("560009"), QStringLiteral("127.0.0.7"));
    ASSERT_GE(i, 0) << logLines().join('\n').toStdString();
    general->cb_sensor->setCurrentIndex(i);
    settle();
    ASSERT_EQ(win->device()->getSensorName(), QStringLiteral("WMX-Z56N"));
    peer.sensor->clearRecord();
    runContinuousFor(1500);
    win->gui_meas_stop();
    settle();
    const std::vector<std::string> sent = peer.sensor->receivedCommands();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "INIT:IMM"), sent.end()) << "the sensor measured over LAN";

    win->writeSettings(openSettingsStore().get());
    EXPECT_FALSE(connections->hasForm());
    const std::unique_ptr<QSettings> written = openSettingsStore();
    written->beginGroup(QStringLiteral("SensorManagement"));
    EXPECT_EQ(written->childKeys().size(), stored.size());
    for (const auto& kv : stored)
        EXPECT_EQ(written->value(QLatin1String(kv.first)).toString(), kv.second.toString()) << kv.first;
    qunsetenv("KVN_VXI11_PORTMAPPER_PORT");
}

// The script window as the program has it: a script reads the simulated
// SCPI sensor through the stand-in VISA library into a numeric panel and
// publishes the readings on "Script:Ch1:1", which reach the sinks.
TEST_F(MainDlgTest, ScriptReadsTheSimulatedSensorIntoAPanelAndASink)
{
    auto sensor = std::make_shared<scpisim::SimulatedScpiSensor>(sensortest::identity("WMX-Z51", "0x0051", "101234"),
                                                                 std::make_shared<sensortest::FastSimClock>());
    serveUsb(sensor);
    registry = WindowRegistry();
    registerBuiltInWindows(registry);
    registry.add(QStringLiteral("DataLogDlg"), [](const WindowContext& c) -> BaseDlg* {
        return new FakeWindow(c.parent, QStringLiteral("Data Logger"), false, true);
    });
    create();
    auto* script = qobject_cast<TerminalDlg*>(win->windowList().at(indexOf(QStringLiteral("Script Based"))));
    ASSERT_NE(script, nullptr);
    FakeWindow* sink = fake(QStringLiteral("Data Logger"));
    ASSERT_NE(sink, nullptr);

    // Its form, as the user first opens it.
    script->ensureForm();
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QStringLiteral(
        "<Panel><Entry Type=\"Numeric\" Ref=\"level\" Comm=\"Level\" Rx=\"0\" Ry=\"20\" Rw=\"200\" Rh=\"80\"/></Panel>")));
    script->w_edit->loadPanel(doc.documentElement());
    script->te_commands->setPlainText(QStringLiteral(
        "kvn.defineDevice(1, 'WMX-Z51,101234');\n"
        "for (var i = 0; i < 5; ++i) {\n"
        "    var p = Number(kvn.scpi(1, 'FETCH?'));\n"
        "    kvn.sendScalarToNumericField(p, 'level', 'W');\n"
        "    kvn.sendScalarToSink(p, 1);\n"
        "}\n"));
    int stopped = 0;
    QObject scope; // ends the connections below with the locals they write
    QObject::connect(script, &BaseDlg::stopped, &scope, [&stopped] { ++stopped; });
    activate(QStringLiteral("Script Based"));
    win->gui_meas_start();
    EXPECT_TRUE(script->isRunning());
    EXPECT_TRUE(win->isRunningFlagSet());
    settle();
    EXPECT_EQ(stopped, 1);
    EXPECT_FALSE(script->isRunning());
    EXPECT_FALSE(win->isRunningFlagSet());

    const QString output = script->te_output->toPlainText();
    EXPECT_TRUE(output.contains(QStringLiteral("opened as device 1."))) << output.toStdString();
    auto* level = script->panels()->findChild<CWidgetBasicNumeric*>();
    ASSERT_NE(level, nullptr);
    EXPECT_TRUE(level->m_valid);
    EXPECT_EQ(level->m_readings.unit, QStringLiteral("W"));
    ASSERT_EQ(sink->sinkData.size(), 5) << output.toStdString();
    double previous = -1;
    for (const auto& d : sink->sinkData) {
        EXPECT_EQ(std::get<0>(d), QStringLiteral("Script:Ch1:1"));
        EXPECT_GT(std::get<1>(d), 0.0);
        EXPECT_GE(std::get<2>(d), previous);
        previous = std::get<2>(d);
    }
    EXPECT_DOUBLE_EQ(level->m_readings.history.last(), std::get<1>(sink->sinkData.last()));
}

// A new user without a sensor runs a script on the program's own simulated
// sensor, the one the main window selects at the start.
TEST_F(MainDlgTest, ScriptReadsAndFetchesTheBuiltInSimulatedSensor)
{
    registry = WindowRegistry();
    registerBuiltInWindows(registry);
    create();
    auto* script = qobject_cast<TerminalDlg*>(win->windowList().at(indexOf(QStringLiteral("Script Based"))));
    ASSERT_NE(script, nullptr);
    script->ensureForm();
    script->te_commands->setPlainText(QStringLiteral("kvn.defineDevice(0, '');\n"
                                                     "kvn.print('read=' + kvn.scpi(0, 'READ?'));\n"
                                                     "kvn.print('fetch=' + kvn.scpi(0, 'FETCH?'));\n"
                                                     "kvn.print('aux=' + kvn.scpi(0, 'READ:AUX?'));\n"));
    activate(QStringLiteral("Script Based"));
    win->gui_meas_start();
    ASSERT_TRUE(script->isRunning());
    settle();
    ASSERT_FALSE(script->isRunning());
    const QString output = script->te_output->toPlainText();
    EXPECT_TRUE(output.contains(QStringLiteral("Sensor WMX-Z00,"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("Line "))) << "no error line: " << output.toStdString();
    for (const char* name : {"read", "fetch", "aux"}) {
        const QRegularExpression reading(QStringLiteral("%1=([^,\\s]+)").arg(QLatin1String(name)));
        const QRegularExpressionMatch m = reading.match(output);
        ASSERT_TRUE(m.hasMatch()) << name << ": " << output.toStdString();
        bool ok = false;
        const double watts = m.captured(1).toDouble(&ok);
        EXPECT_TRUE(ok) << name;
        EXPECT_NEAR(watts, 1e-3, 2e-4) << name;
    }
    EXPECT_FALSE(logLines().join(QLatin1Char('\n')).contains(QStringLiteral("device_meas")));
}

// On a first start the settings folder does not exist yet; the script and
// its panel made in that session are there at the next start.
TEST_F(MainDlgTest, FirstStartAndExitLeaveTheScriptBesideTheSettings)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QString fresh = config.filePath(QStringLiteral("fresh"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, fresh);
    struct RestorePath {
        ~RestorePath()
        {
            QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                               QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
        }
    } restore;
    ASSERT_FALSE(QFileInfo::exists(QFileInfo(settingsPath()).absolutePath()));
    registry = WindowRegistry();
    registerBuiltInWindows(registry);
    create();
    auto* script = qobject_cast<TerminalDlg*>(win->windowList().at(indexOf(QStringLiteral("Script Based"))));
    ASSERT_NE(script, nullptr);
    EXPECT_FALSE(script->hasForm()) << "made when first opened";
    script->ensureForm();
    script->te_commands->setPlainText(QStringLiteral("kvn.print('made on the first run');"));
    win->gui_exit();
    settle();
    ASSERT_TRUE(QFile::exists(settingsPath()));
    QFile copy(QFileInfo(settingsPath()).absoluteDir().filePath(QStringLiteral("Korvane.scp")));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << copy.fileName().toStdString();
    EXPECT_TRUE(copy.readAll().contains("<Main>kvn.print('made on the first run');</Main>"));
    copy.close();
    win.reset();

    // The next start shows it again.
    create();
    script = qobject_cast<TerminalDlg*>(win->windowList().at(indexOf(QStringLiteral("Script Based"))));
    ASSERT_NE(script, nullptr);
    EXPECT_FALSE(script->hasForm());
    script->ensureForm();
    EXPECT_EQ(script->te_commands->toPlainText(), QStringLiteral("kvn.print('made on the first run');"));
}

// F11 ends a script that loops forever; the real data logger lists the
// script's eight channels. The frame is kept as a picture (under Xvfb by the
// ctest entry mainwindow_script_window_xvfb).
TEST_F(MainDlgTest, StopEndsAScriptThatLoopsForever)
{
    createStyledWithProgramWindows();
    auto* script = qobject_cast<TerminalDlg*>(win->windowList().at(indexOf(QStringLiteral("Script Based"))));
    ASSERT_NE(script, nullptr);
    auto* logger = qobject_cast<DataLogDlg*>(win->dataLogger());
    ASSERT_NE(logger, nullptr);
    const QStringList channels =
        logger->channels().channelList().filter(QRegularExpression(QStringLiteral("^Script:")));
    EXPECT_EQ(channels.size(), 8);
    EXPECT_EQ(channels.value(0), QStringLiteral("Script:Ch1:1"));

    script->ensureForm();
    script->te_commands->setPlainText(QStringLiteral("var n = 0;\n"
                                                     "kvn.print('looping');\n"
                                                     "while (true) { ++n; }\n"));
    activate(QStringLiteral("Script Based"));
    win->resize(1100, 800);
    win->gui_meas_start();
    ASSERT_TRUE(script->isRunning());
    QElapsedTimer t;
    t.start();
    while (!script->te_output->toPlainText().contains(QStringLiteral("looping")) && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(win->isRunningFlagSet());
    const QImage shot = win->grab().toImage();
    EXPECT_TRUE(mainwindowtest::keepScreenshot(shot, QStringLiteral("main_window_script_running.png")));

    QAction* stop = nullptr;
    for (QAction* a : win->findChildren<QAction*>())
        if (a->shortcut() == QKeySequence(Qt::Key_F11))
            stop = a;
    ASSERT_NE(stop, nullptr) << "F11 stops the measurement";
    stop->trigger();
    settle();
    EXPECT_FALSE(script->isRunning());
    EXPECT_FALSE(win->isRunningFlagSet());
    qApp->setStyleSheet(QString());
}

namespace {

// The counter of the monotonic clock moved on by a settable amount, so that
// a test can let a long wait pass at once while threads keep reading it.
std::atomic<qint64> g_skippedNs{0};
const CounterSource kSkippingClock = {
    []() -> qint64 { return 1000000000LL; },
    []() -> qint64 {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec + g_skippedNs.load();
    }};

// Turns the event loop until the condition holds or 20 s have passed.
bool waitFor(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

} // namespace

// The limit monitor fed by a script: the script's run opens the incident
// file and starts the server as a measurement's run does, and ends them with
// it. A client on 127.0.0.1 receives the incident lines, with the time of
// day, that the file holds.
TEST_F(MainDlgTest, LimitMonitorFedByAScriptWritesItsFileAndServesItsClient)
{
    registry = WindowRegistry();
    registerBuiltInWindows(registry);
    create();
    auto* script = qobject_cast<TerminalDlg*>(win->windowList().at(indexOf(QStringLiteral("Script Based"))));
    auto* monitor = qobject_cast<MonitorDlg*>(win->windowList().value(indexOf(QStringLiteral("Limit Monitor"))));
    ASSERT_NE(script, nullptr);
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(monitor->channels().channelList().contains(QStringLiteral("Script:Ch1:1")));

    // Channel 1 on the script's first channel, warned above 10.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("incidents.txt"));
    QSettings s(dir.filePath(QStringLiteral("monitor.ini")), QSettings::IniFormat);
    const QList<QPair<QString, QVariant>> values{
        {"mon.meas.val", "Script"},   {"mon.state.en", 1},       {"mon.file.state", 1},
        {"mon.file.val", file},       {"mon.tcpip.state", 1},    {"mon.port.val", 0},
        {"mon.beep.state", 0},        {"ch1.measurand.val", "Ch1 /1"}, {"ch1.warn.state", 1},
        {"ch1.warnup.val", 10.0},     {"ch1.warnlo.val", -10.0}};
    for (const auto& v : values)
        s.setValue(QStringLiteral("Monitor/") + v.first, v.second);
    monitor->readSettings(&s);
    ASSERT_EQ(monitor->channel(0).measurand, QStringLiteral("Ch1 /1"));
    ASSERT_FALSE(monitor->tcpServer().isListening());

    // Out of the levels and back, until stopped.
    script->ensureForm();
    script->te_commands->setPlainText(QStringLiteral("while (true) {\n"
                                                     "    kvn.sendScalarToSink(20, 1);\n"
                                                     "    kvn.sleep(150);\n"
                                                     "    kvn.sendScalarToSink(0, 1);\n"
                                                     "    kvn.sleep(150);\n"
                                                     "}\n"));
    activate(QStringLiteral("Script Based"));
    win->gui_meas_start();
    ASSERT_TRUE(script->isRunning());
    QByteArray received;
    QTcpSocket client;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll(); });
    ASSERT_TRUE(waitFor([&] { return monitor->tcpServer().isListening(); })) << "the script's start starts the server";
    EXPECT_TRUE(monitor->logFile().isOpen());
    ASSERT_TRUE(monitor->runStartTime().isValid());
    const QTime start(monitor->runStartTime().hour(), monitor->runStartTime().minute(),
                      monitor->runStartTime().second());
    client.connectToHost(QHostAddress(QHostAddress::LocalHost), monitor->tcpServer().serverPort());
    const QByteArray greeting("\r\n\r\nWelcome to the Velda&Kornish Korvane\r\nLimit Monitoring Server\r\n\r\n");
    ASSERT_TRUE(waitFor([&] { return received.size() >= greeting.size(); })) << received.constData();
    ASSERT_TRUE(received.startsWith(greeting));
    // Two incidents or more after the greeting.
    ASSERT_TRUE(waitFor([&] { return received.count("\r\n") >= greeting.count("\r\n") + 2; }))
        << received.constData();
    // The monitor as the user sees it meanwhile, kept as a picture.
    win->resize(1200, 800);
    activate(QStringLiteral("Limit Monitor"));
    win->subWindowList().at(indexOf(QStringLiteral("Limit Monitor")))->setGeometry(0, 0, 760, 560);
    QCoreApplication::processEvents();
    EXPECT_EQ(monitor->l_server->text(), QStringLiteral("TCP/IP Server: connected"));
    EXPECT_TRUE(mainwindowtest::keepScreenshot(win->grab().toImage(), QStringLiteral("main_window_monitor_script.png")));
    win->gui_meas_stop();
    settle();
    EXPECT_FALSE(script->isRunning());
    const QByteArray closing("\r\nConnection closed by server.\r\n");
    EXPECT_TRUE(waitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_FALSE(monitor->tcpServer().isListening());
    EXPECT_FALSE(monitor->logFile().isOpen());
    ASSERT_TRUE(received.endsWith(closing)) << received.constData();

    const QStringList sent = QString::fromLatin1(received.mid(greeting.size(), received.size() - greeting.size()
                                                                                 - closing.size()))
                                 .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_GE(sent.size(), 2);
    const QRegularExpression line(
        QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d)  Ch1 /1    (WARN HIGH     20|OK            0) $"));
    for (const QString& l : sent) {
        const QRegularExpressionMatch m = line.match(l);
        ASSERT_TRUE(m.hasMatch()) << l.toStdString();
        const QTime at = QTime::fromString(m.captured(1), QStringLiteral("HH:mm:ss"));
        // Dated from the run's start by the script's own clock.
        EXPECT_GE(start.secsTo(at), 0) << l.toStdString();
        EXPECT_LT(start.secsTo(at), 60) << l.toStdString();
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList written = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(written.size(), sent.size());
    // What the client received is the file's tail: it came in mid-run.
    EXPECT_EQ(written.mid(written.size() - sent.size()), sent);
    EXPECT_TRUE(line.match(written.first()).hasMatch()) << written.first().toStdString();
    EXPECT_EQ(monitor->lv_messages->count(), std::min(written.size(), MonitorDlg::kMaxMessages));
}

// Ctrl+X while a script waits on a sensor that does not answer: the exit
// stops the script as Stop does, shows no box (the hide warning is for
// hiding a running script's window), writes the settings and the working
// copy, and the program ends once the sensor's time-out has passed.
TEST_F(MainDlgTest, ExitWhileAScriptWaitsOnTheSensorEndsWithoutABox)
{
    auto sensor = std::make_shared<scpisim::SimulatedScpiSensor>(sensortest::identity("WMX-Z51", "0x0051", "101234"),
                                                                 std::make_shared<sensortest::FastSimClock>());
    sensor->setNoReply("READ?");
    serveUsb(sensor);
    registry = WindowRegistry();
    registerBuiltInWindows(registry);
    create();
    TerminalDlg::resetHideWarningForTesting();
    auto* script = qobject_cast<TerminalDlg*>(win->windowList().at(indexOf(QStringLiteral("Script Based"))));
    ASSERT_NE(script, nullptr);
    const QString text = QStringLiteral("kvn.defineDevice(1, 'WMX-Z51,101234');\n"
                                        "kvn.print('reading');\n"
                                        "while (true) kvn.scpi(1, 'READ?');\n");
    script->ensureForm();
    script->te_commands->setPlainText(text);
    activate(QStringLiteral("Script Based"));
    win->gui_meas_start();
    ASSERT_TRUE(script->isRunning());
    const auto asked = [sensor] {
        for (const std::string& c : sensor->receivedCommands())
            if (c.rfind("READ?", 0) == 0)
                return true;
        return false;
    };
    ASSERT_TRUE(waitFor(asked));
    prompter.asked.clear();

    QElapsedTimer clock;
    clock.start();
    win->actionExit->trigger();
    EXPECT_TRUE(win->hasClosed());
    // What main does after the event loop.
    win.reset();
    const qint64 took = clock.elapsed();
    std::printf("exit with a script waiting on READ? took %lld ms\n", static_cast<long long>(took));
    EXPECT_LT(took, 20000);
    for (const auto& a : prompter.asked)
        ADD_FAILURE() << "box: " << a.text.toStdString();
    QFile copy(QFileInfo(settingsPath()).absoluteDir().filePath(QStringLiteral("Korvane.scp")));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copy.readAll().contains("while (true) kvn.scpi(1, 'READ?');"));
    EXPECT_TRUE(QFile::exists(settingsPath()));
}


// What the user sees of a running measurement: the actions and the general
// panel in the running control state.
static void expectRunningControls(MainDlg& w)
{
    EXPECT_TRUE(w.isRunningFlagSet());
    EXPECT_FALSE(w.actionMeasStart->isEnabled());
    EXPECT_FALSE(w.actionProperties->isEnabled());
    EXPECT_FALSE(w.actionSaveSettings->isEnabled());
    EXPECT_FALSE(w.actionLoadSettings->isEnabled());
    EXPECT_FALSE(w.generalPanel()->cb_sensor->isEnabled()) << "no sensor change under a running measurement";
}

// The data logger fed by the continuous average ends its recording at its
// time limit while the measurement runs on: the main window keeps the
// running control state until the measurement itself stops, also when the
// message log came to the front meanwhile.
TEST_F(MainDlgTest, DataLoggerTimeLimitLeavesTheRunningStateUntilTheMeasurementStops)
{
    CDeviceWmxZ::setTimeScaleForTesting(1);
    g_skippedNs = 0;
    CPrecisionTimer::setCounterSource(&kSkippingClock);
    createStyledWithProgramWindows();
    qApp->setStyleSheet(QString());
    win->show();
    // The user works in the main window.
    QApplication::setActiveWindow(win.get());
    auto* cont = qobject_cast<ContAvDlg*>(win->windowList().at(indexOf(QStringLiteral("Continuous"))));
    auto* logger = qobject_cast<DataLogDlg*>(win->dataLogger());
    ASSERT_NE(cont, nullptr);
    ASSERT_NE(logger, nullptr);
    logger->ensureForm();

    logger->cb_ch_1->setCurrentText(QStringLiteral("Pav [W]"));
    logger->te_logtime->setTime(QTime(0, 1));
    logger->pb_start->click();
    ASSERT_TRUE(logger->isCapturing());
    ASSERT_NO_FATAL_FAILURE(runContinuousFor(500));
    QAbstractButton* stopButton =
        qobject_cast<QAbstractButton*>(win->mainToolBar()->widgetForAction(win->actionMeasStop));
    ASSERT_NE(stopButton, nullptr);
    expectRunningControls(*win);
    EXPECT_TRUE(stopButton->isEnabled());
    ASSERT_TRUE(waitFor([&] { return formOf(logger)->logView()->latestTime() > 0; }));

    // An error elsewhere brings the message log to the front; then the
    // capture time passes and the logger's timer ends the recording.
    Tracer::traceError(QStringLiteral("An error while the logger records."));
    QCoreApplication::processEvents();
    EXPECT_TRUE(win->logWindow()->isVisible());
    g_skippedNs = qint64(logger->captureDeadline() * 1e9);
    logger->checkCaptureTime();
    EXPECT_FALSE(logger->isCapturing());
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_TRUE(cont->isRunning());
    expectRunningControls(*win);
    EXPECT_TRUE(stopButton->isEnabled()) << "Stop of the window that runs";
    EXPECT_EQ(win->subWindowList().at(indexOf(QStringLiteral("Continuous")))->windowTitle(),
              QStringLiteral("Continuous  RUNNING"));

    // The tool-bar Stop ends the measurement; only then the controls return.
    stopButton->click();
    ASSERT_TRUE(waitFor([&] { return !win->isRunningFlagSet(); }));
    EXPECT_FALSE(cont->isRunning());
    EXPECT_TRUE(win->actionMeasStart->isEnabled());
    EXPECT_FALSE(win->actionMeasStop->isEnabled());
    EXPECT_TRUE(win->generalPanel()->cb_sensor->isEnabled());
}

// Whatever changes the current sub-window while a measurement runs (closing
// every window, another window of the program in front) leaves the running
// control state in place; Start follows the sub-window the user worked in.
TEST_F(MainDlgTest, TheRunningStateOutlivesALostCurrentWindow)
{
    create();
    win->show();
    QApplication::setActiveWindow(win.get());
    activate(QStringLiteral("Continuous"));
    win->gui_meas_start();
    ASSERT_TRUE(fake(QStringLiteral("Continuous"))->running);

    win->mdiArea()->setActiveSubWindow(nullptr);
    win->updateMenus();
    expectRunningControls(*win);

    fake(QStringLiteral("Continuous"))->stop();
    settle();
    EXPECT_TRUE(win->generalPanel()->cb_sensor->isEnabled());
    EXPECT_TRUE(win->actionProperties->isEnabled());

    // The message log in front: Start still starts the window worked in.
    activate(QStringLiteral("Trace"));
    QApplication::setActiveWindow(win->logWindow());
    win->logWindow()->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(win->activeWindowIndex(), indexOf(QStringLiteral("Trace")));
    win->actionMeasStart->trigger();
    EXPECT_TRUE(fake(QStringLiteral("Trace"))->running);
    fake(QStringLiteral("Trace"))->stop();
    settle();
}

// A USB-TMC sensor is lost during a continuous measurement and comes back:
// the measurement ends with an error, the controls return to the stopped
// state, a start on the missing sensor says why it failed and never that it
// started, and once the sensor is back the tool-bar Start measures again.
// The main window is kept as a picture before, during and after the loss
// (under Xvfb by the ctest entry mainwindow_lost_sensor_xvfb).
TEST_F(MainDlgTest, LostSensorEndsTheMeasurementAndTheToolBarStartsItAgain)
{
    CDeviceWmxZ::setTimeScaleForTesting(1);
    auto sensor = std::make_shared<scpisim::SimulatedScpiSensor>(sensortest::identity("WMX-Z51", "0x0051", "101234"),
                                                                 std::make_shared<sensortest::FastSimClock>());
    serveUsb(sensor);
    createStyledWithProgramWindows();
    win->resize(1200, 800);
    win->show();
    auto* cont = qobject_cast<ContAvDlg*>(win->windowList().at(indexOf(QStringLiteral("Continuous"))));
    ASSERT_NE(cont, nullptr);
    // The sensor added by type and serial number, then chosen in the list.
    win->sensorWindow()->scan(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString());
    settle();
    QComboBox* sensors = win->generalPanel()->cb_sensor;
    const int entry = sensors->findText(QStringLiteral("WMX-Z51, 101234"));
    ASSERT_GE(entry, 0);
    sensors->setCurrentIndex(entry);
    QCoreApplication::processEvents();
    ASSERT_EQ(win->device()->getSensorName(), QStringLiteral("WMX-Z51"));
    ASSERT_EQ(cont->sensorDevice().getSerialNumber(), QStringLiteral("101234"));
    auto* startButton = qobject_cast<QAbstractButton*>(win->mainToolBar()->widgetForAction(win->actionMeasStart));
    ASSERT_NE(startButton, nullptr);
    // The user works in the main window.
    QApplication::setActiveWindow(win.get());
    activate(QStringLiteral("Continuous"));
    win->subWindowList().at(indexOf(QStringLiteral("Continuous")))->resize(760, 560);
    QCoreApplication::processEvents();
    EXPECT_TRUE(mainwindowtest::keepScreenshot(win->grab().toImage(), QStringLiteral("main_window_idle.png")));
    logLines();

    auto startFromToolBar = [&] {
        ASSERT_TRUE(startButton->isEnabled());
        startButton->click();
        ASSERT_TRUE(waitFor([&] { return formOf(cont)->numericReadout()->isValid(); })) << logLines().join('\n').toStdString();
    };
    // The log line comes from the main thread's handler of the opened
    // sensor; on a loaded machine it may follow the first reading.
    const QString started = QStringLiteral("Continuous measurement started.");
    auto linesWithStarted = [&] {
        QStringList seen;
        waitFor([&] {
            seen += logLines();
            return seen.contains(started);
        });
        return seen;
    };
    ASSERT_NO_FATAL_FAILURE(startFromToolBar());
    expectRunningControls(*win);
    QStringList seen = linesWithStarted();
    EXPECT_EQ(seen.count(started), 1) << seen.join('\n').toStdString();
    EXPECT_TRUE(mainwindowtest::keepScreenshot(win->grab().toImage(), QStringLiteral("main_window_measuring.png")));

    // Lost: the run ends with an error and the controls return.
    sensor->setPresent(false);
    ASSERT_TRUE(server.waitUntilPresenceServed());
    ASSERT_TRUE(waitFor([&] { return !win->isRunningFlagSet(); }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_FALSE(cont->isRunning());
    EXPECT_TRUE(win->logWindow()->isVisible()) << "the error brought the log forward";
    EXPECT_TRUE(startButton->isEnabled());
    EXPECT_FALSE(win->actionMeasStop->isEnabled());
    EXPECT_TRUE(win->generalPanel()->cb_sensor->isEnabled());
    EXPECT_FALSE(formOf(cont)->numericReadout()->isValid()) << "no reading held from before the loss";
    EXPECT_TRUE(mainwindowtest::keepScreenshot(win->grab().toImage(), QStringLiteral("main_window_lost_sensor.png")));
    QStringList lines = logLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("Continuous measurement stopped."))) << lines.join('\n').toStdString();

    // Started while missing: the failure names the sensor, no "started".
    startButton->click();
    ASSERT_TRUE(waitFor([&] { return !win->isRunningFlagSet(); }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    lines = logLines();
    EXPECT_FALSE(lines.contains(QStringLiteral("Continuous measurement started."))) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Sensor WMX-Z51, 101234 could not be opened.")))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(startButton->isEnabled());

    // Back: the tool-bar Start measures again.
    sensor->setPresent(true);
    ASSERT_TRUE(server.waitUntilPresenceServed());
    ASSERT_NO_FATAL_FAILURE(startFromToolBar());
    seen = linesWithStarted();
    EXPECT_EQ(seen.count(started), 1) << seen.join('\n').toStdString();
    win->gui_meas_stop();
    settle();
    EXPECT_FALSE(cont->isRunning());
    qApp->setStyleSheet(QString());
}

// The exit with a measurement waiting for a sensor that stopped answering:
// the exit's wait cuts the read once the sensor's time-out has passed, well
// within the exit's limit, and the program ends with its settings written,
// no box asks anything, no thread is left behind, the log has no error
// line, and the next start measures on the same sensor.
TEST_F(MainDlgTest, ExitWithAStuckSensorAbortsItsReadAndTheNextStartMeasures)
{
    VisaDevice::setSessionTimeoutForTesting(3000);
    const auto sensor = createWithUsbSensor();
    auto chooseSensorAndMeasure = [&] {
        auto* cont = qobject_cast<ContAvDlg*>(win->windowList().at(indexOf(QStringLiteral("Continuous"))));
        ASSERT_NE(cont, nullptr);
        QComboBox* sensors = win->generalPanel()->cb_sensor;
        if (sensors->findText(QStringLiteral("WMX-Z51, 101234")) < 0) {
            win->sensorWindow()->scan(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString());
            settle();
        }
        const int entry = sensors->findText(QStringLiteral("WMX-Z51, 101234"));
        ASSERT_GE(entry, 0);
        sensors->setCurrentIndex(entry);
        QCoreApplication::processEvents();
        activate(QStringLiteral("Continuous"));
        win->gui_meas_start();
        ASSERT_TRUE(waitFor([&] { return formOf(cont)->numericReadout()->isValid(); }));
    };
    ASSERT_NO_FATAL_FAILURE(chooseSensorAndMeasure());
    sensor->setHung(true);
    QThread::msleep(300);   // the worker now waits in a read that gets no answer
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    logLines();

    win->gui_exit();
    EXPECT_TRUE(win->hasClosed());
    EXPECT_FALSE(win->threadsLeftRunning());
    for (const auto& a : prompter.asked)
        ADD_FAILURE() << "box: " << a.text.toStdString();
    for (const QString& l : logLines(true))
        ADD_FAILURE() << "a stop is no error: " << l.toStdString();
    ASSERT_TRUE(QFile::exists(settingsPath()));
    EXPECT_GE(QFileInfo(settingsPath()).lastModified(), before) << "written by this exit";
    // A read the abort failed to end would hold the windows' end for its
    // whole time-out: the sensor's connection goes first.
    if (win->threadsLeftRunning())
        server.stop();
    win.reset();

    sensor->setHung(false);
    create();
    ASSERT_NO_FATAL_FAILURE(chooseSensorAndMeasure());
    win->gui_meas_stop();
    settle();
}

// A USB-TMC sensor that does not answer, chosen in the sensor list: its
// opening waits off the GUI thread, so the main window answers every event
// at once throughout; a pick of another sensor meanwhile shows that one's
// details; the exit lets the silent sensor go without waiting for it.
TEST_F(MainDlgTest, ASilentSensorNeverHoldsTheMainWindowNorItsExit)
{
    // Unanswered, the opening would wait for minutes.
    VisaDevice::setSessionTimeoutForTesting(120000);
    const ScannedSensors scanned = createWithScannedUsbSensor();
    const auto& sensor = scanned.sensor;
    SensorDlg* sensorWindow = win->sensorWindow();
    ASSERT_NE(sensorWindow, nullptr);
    QComboBox* sensors = win->generalPanel()->cb_sensor;
    const int silent = scanned.usb;
    const int simulated = scanned.simulated;
    ASSERT_GE(silent, 0);
    ASSERT_GE(simulated, 0);

    kvntest::EventGapProbe probe;
    auto spin = [&](int ms, const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms && !(done && done()))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    sensor->setHung(true);
    if (sensors->currentIndex() == silent)
        sensors->setCurrentIndex(simulated);
    spin(20000, [&] { return !sensorWindow->isOpening(); });
    probe.start();

    sensors->setCurrentIndex(silent);
    spin(1500, nullptr);
    EXPECT_TRUE(sensorWindow->isOpening()) << "the sensor is still waited for, off the GUI thread";
    // Under Xvfb (QT_QPA_PLATFORM=xcb) the window as the user sees it meanwhile.
    const QString shots = qEnvironmentVariable("KVN_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        win->grab().save(shots + QStringLiteral("/main_window_silent_sensor.png"));
    }
    sensors->setCurrentIndex(simulated);
    spin(20000, [&] { return sensorWindow->getSensorInfo().contains(QStringLiteral("SIMULATION")); });
    EXPECT_TRUE(sensorWindow->getSensorInfo().contains(QStringLiteral("SIMULATION")))
        << "the next pick cuts the silent sensor's opening";
    sensors->setCurrentIndex(silent);
    spin(800, nullptr);
    EXPECT_TRUE(sensorWindow->isOpening());
    const qint64 worst = probe.stop();
    RecordProperty("longest_event_gap_ms", int(worst));
    // A wait on the sensor would hold the window for minutes; a loaded
    // machine alone stalls it for far less.
    EXPECT_LT(worst, 10000) << "the main window did not answer for " << worst << " ms";

    QElapsedTimer exitClock;
    exitClock.start();
    win->gui_exit();
    const qint64 exitTook = exitClock.elapsed();
    RecordProperty("exit_ms", int(exitTook));
    EXPECT_TRUE(win->hasClosed());
    EXPECT_FALSE(win->threadsLeftRunning());
    // The exit writes every window's settings: well under a second here,
    // but many seconds with the sanitizers on a loaded machine. An opening
    // left waiting shows above; a wait for it would take its whole time-out.
    EXPECT_LT(exitTook, 30000) << "the exit waited for the silent sensor";
    for (const auto& a : prompter.asked)
        ADD_FAILURE() << "box: " << a.text.toStdString();
    for (const QString& l : logLines())
        EXPECT_FALSE(l.contains(QStringLiteral("Device ,"))) << l.toStdString();
    sensor->setHung(false);
    VisaDevice::setSessionTimeoutForTesting(0);
}

// Start pressed while the sensor just chosen is still read for its details
// (a sensor that answers late): the start says at once what it waits for,
// once in the log, takes Start and offers Stop, which takes the start back;
// a second Start meanwhile is not offered. Once the details are read the
// start goes on by itself.
TEST_F(MainDlgTest, AHeldStartSaysAtOnceWhatItWaitsFor)
{
    VisaDevice::setSessionTimeoutForTesting(20000);
    const ScannedSensors scanned = createWithScannedUsbSensor();
    const auto& sensor = scanned.sensor;
    SensorDlg* sensorWindow = win->sensorWindow();
    QComboBox* sensors = win->generalPanel()->cb_sensor;
    const int late = scanned.usb;
    const int simulated = scanned.simulated;
    ASSERT_GE(late, 0);
    ASSERT_GE(simulated, 0);
    const auto spin = [&](const std::function<bool()>& done, int ms = 60000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms && !done())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    };
    activate(QStringLiteral("Continuous"));
    sensors->setCurrentIndex(simulated);
    ASSERT_TRUE(spin([&] { return !sensorWindow->isOpening(); }));
    sensor->setAnswerDelayMs(300);
    const QString held = QStringLiteral("Starting: reading the details of WMX-Z51 101234");
    for (bool takenBack : {true, false}) {
        sensors->setCurrentIndex(simulated);
        ASSERT_TRUE(spin([&] { return !sensorWindow->isOpening(); }));
        sensors->setCurrentIndex(late);
        ASSERT_TRUE(sensorWindow->isOpening());
        logLines();
        win->actionMeasStart->trigger();
        EXPECT_EQ(win->findChild<QStatusBar*>()->currentMessage(), held) << "said at once";
        EXPECT_FALSE(win->actionMeasStart->isEnabled()) << "Start is not offered again";
        EXPECT_TRUE(win->actionMeasStop->isEnabled());
        win->actionMeasStart->trigger();
        EXPECT_EQ(logLines().count(held), 1);
        if (takenBack) {
            win->actionMeasStop->trigger();
            EXPECT_TRUE(win->actionMeasStart->isEnabled());
            EXPECT_FALSE(win->actionMeasStop->isEnabled());
            EXPECT_NE(win->findChild<QStatusBar*>()->currentMessage(), held);
            ASSERT_TRUE(spin([&] { return !sensorWindow->isOpening(); }));
            settle();
            EXPECT_FALSE(win->isRunningFlagSet()) << "the Stop took the start back";
            continue;
        }
        ASSERT_TRUE(spin([&] { return win->isRunningFlagSet(); })) << "the start goes on by itself";
        EXPECT_NE(win->findChild<QStatusBar*>()->currentMessage(), held);
        EXPECT_TRUE(logLines().filter(QStringLiteral("does not answer")).isEmpty());
        win->gui_meas_stop();
        ASSERT_TRUE(spin([&] { return !win->isRunningFlagSet(); }));
    }
    sensor->setAnswerDelayMs(0);
    VisaDevice::setSessionTimeoutForTesting(0);
}

// A silent sensor picked in the main window costs the user one plain line:
// no error in the message log, which is not brought forward, and the
// window answers throughout; the details show once the sensor answers.
TEST_F(MainDlgTest, ASilentSensorPickedIsOnePlainLineAndNoError)
{
    constexpr int kTimeoutMs = 4000;
    VisaDevice::setSessionTimeoutForTesting(kTimeoutMs);
    const ScannedSensors scanned = createWithScannedUsbSensor();
    const auto& sensor = scanned.sensor;
    SensorDlg* sensorWindow = win->sensorWindow();
    ASSERT_NE(sensorWindow, nullptr);
    QComboBox* sensors = win->generalPanel()->cb_sensor;
    const int silent = scanned.usb;
    const int simulated = scanned.simulated;
    ASSERT_GE(silent, 0);
    ASSERT_GE(simulated, 0);
    auto spin = [&](const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000 && !done())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    sensors->setCurrentIndex(simulated);
    spin([&] { return !sensorWindow->isOpening(); });
    win->logWindow()->hide();
    logLines();
    sensor->setHung(true);

    kvntest::EventGapProbe probe;
    probe.start();
    sensors->setCurrentIndex(silent);
    spin([&] { return !sensorWindow->isOpening(); });
    const qint64 worst = probe.stop();
    // A wait on the sensor would hold the window for its whole time-out;
    // a loaded machine alone stalls it for far less.
    EXPECT_LT(worst, kTimeoutMs) << "the main window did not answer for " << worst << " ms";
    EXPECT_FALSE(sensorWindow->lastOpeningSucceeded());
    for (const QString& line : logLines(true))
        ADD_FAILURE() << "a silent sensor is no error: " << line.toStdString();
    EXPECT_FALSE(win->logWindow()->isVisible()) << "the log was brought forward";

    sensor->setHung(false);
    sensors->setCurrentIndex(simulated);
    spin([&] { return !sensorWindow->isOpening(); });
    sensors->setCurrentIndex(silent);
    spin([&] { return !sensorWindow->isOpening(); });
    EXPECT_TRUE(sensorWindow->lastOpeningSucceeded());
    EXPECT_TRUE(sensorWindow->getSensorInfo().contains(QStringLiteral("WMX-Z51, 101234")));
    EXPECT_TRUE(logLines(true).isEmpty());
    VisaDevice::setSessionTimeoutForTesting(0);
}

// Stop in a measurement window while its sensor does not answer, on the
// new-generation sensors (USB-TMC) and on a legacy one: the stop cuts the
// waiting call once the sensor's time-out has passed, and nothing of that
// is an error. The main window's message log holds no error-level line and
// is not brought to the front; once the sensor answers again, the same
// window measures. Each window is a case of its own: they share nothing,
// and a test program's shards run them side by side.
class SilentSensorStopTest : public MainDlgTest, public ::testing::WithParamInterface<WindowOnSensor>
{
};

TEST_P(SilentSensorStopTest, AStopOnASilentSensorIsQuiet)
{
    constexpr int kDeviceTimeoutMs = 3000;
    VisaDevice::setSessionTimeoutForTesting(kDeviceTimeoutMs);
    const ScpiSensors scpi = createWithModels({sensortest::identity("WMX-Z51", "0x0051", "101234"),
                                               sensortest::identity("WMX-Z58", "0x0058", "580001"),
                                               sensortest::identity("SQMS-6", "0x0090", "900001")},
                                              {{"WMX-Z81", "810001", 0x0081}});
    // After the start, whose unticked Preferences give the driver its default.
    CDeviceWmxZ::setSensorTimeoutForTesting(kDeviceTimeoutMs);

    const WindowOnSensor& c = GetParam();
    auto silence = [&](bool silent) {
        if (QLatin1String(c.type) == QLatin1String("WMX-Z81"))
            WmxSimWithholdReplies(silent ? 1 : 0);
        else
            scpi.at(c.serial)->setHung(silent);
    };
    auto runEvents = [](int ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    auto waitUntil = [](const std::function<bool()>& cond, int ms) {
        QElapsedTimer clock;
        clock.start();
        while (!cond() && clock.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return cond();
    };
    auto* analyzer = qobject_cast<CDlgSQMAnalyzer*>(win->windowList().at(indexOf(QStringLiteral("SQM IQ Analyzer"))));
    ASSERT_NE(analyzer, nullptr);
    formOf(analyzer)->settingsForm().cb_trgmode->setCurrentIndex(2);   // free run

    const QString type = QLatin1String(c.type);
    const QString serial = QLatin1String(c.serial);
    ASSERT_NO_FATAL_FAILURE(chooseSensor(type, serial));
    const int index = indexOf(QLatin1String(c.window));
    ASSERT_GE(index, 0);
    BaseDlg* w = win->windowList().at(index);
    ASSERT_NO_FATAL_FAILURE(assignFirstChannel(w, type, serial));
    activate(QLatin1String(c.window));
    win->logWindow()->hide();
    logLines();

    win->gui_meas_start();
    ASSERT_TRUE(w->isRunning()) << logLines().join('\n').toStdString();
    runEvents(1500);
    ASSERT_TRUE(w->isRunning()) << "measuring before the sensor goes silent\n"
                                << logLines().join('\n').toStdString();
    silence(true);
    runEvents(300);   // the worker now waits for an answer that does not come
    win->gui_meas_stop();
    const bool ended = waitUntil([&] { return !w->isRunning(); }, 30000);
    EXPECT_TRUE(ended) << "the wait was not cut short";
    runEvents(200);
    for (const QString& line : logLines(true))
        ADD_FAILURE() << "a stop is no error: " << line.toStdString();
    EXPECT_FALSE(win->logWindow()->isVisible()) << "the log was brought forward";
    for (const auto& a : prompter.asked)
        ADD_FAILURE() << "box: " << a.text.toStdString();
    prompter.asked.clear();
    silence(false);
    if (!ended) {
        // A worker the abort missed ends with the sensor's answer.
        waitUntil([&] { return !w->isRunning(); }, 30000);
        return;
    }

    // The sensor answers again: the same window measures.
    win->gui_meas_start();
    ASSERT_TRUE(w->isRunning());
    runEvents(1000);
    EXPECT_TRUE(w->isRunning()) << logLines().join('\n').toStdString();
    win->gui_meas_stop();
    EXPECT_TRUE(waitUntil([&] { return !w->isRunning(); }, 30000));
    for (const QString& line : logLines(true))
        ADD_FAILURE() << "after the sensor came back: " << line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    EveryWindow, SilentSensorStopTest,
    ::testing::Values(WindowOnSensor{"Continuous", "WMX-Z51", "101234"}, WindowOnSensor{"Trace", "WMX-Z51", "101234"},
                      WindowOnSensor{"Statistics", "WMX-Z51", "101234"},
                      WindowOnSensor{"Timeslot", "WMX-Z51", "101234"},
                      WindowOnSensor{"Multi Channel", "WMX-Z51", "101234"},
                      WindowOnSensor{"OTA Single", "WMX-Z58", "580001"},
                      WindowOnSensor{"OTA Trace", "WMX-Z58", "580001"},
                      WindowOnSensor{"OTA Multi Sensor", "WMX-Z58", "580001"},
                      WindowOnSensor{"SQM ACLR", "WMX-Z90", "900001"},
                      WindowOnSensor{"SQM Signal Check", "WMX-Z90", "900001"},
                      WindowOnSensor{"SQM IQ Analyzer", "WMX-Z90", "900001"},
                      WindowOnSensor{"Continuous", "WMX-Z81", "810001"}, WindowOnSensor{"Trace", "WMX-Z81", "810001"},
                      WindowOnSensor{"Statistics", "WMX-Z81", "810001"},
                      WindowOnSensor{"Timeslot", "WMX-Z81", "810001"},
                      WindowOnSensor{"Multi Channel", "WMX-Z81", "810001"}),
    [](const ::testing::TestParamInfo<WindowOnSensor>& info) {
        std::string name = std::string(info.param.window) + "On" + info.param.type;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        }
        return name;
    });

// The sensor chosen in the main window and on a channel of Multi Channel,
// here a legacy one: each start opens it once, by the run alone, and no
// other opening meets it in use.
TEST_F(MainDlgTest, EachStartOpensTheChosenSensorOnItsChannelOnce)
{
    createWithModels({sensortest::identity("WMX-Z51", "0x0051", "101234")}, {{"WMX-Z81", "810001", 0x0081}});
    ASSERT_NO_FATAL_FAILURE(chooseSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234")));
    ASSERT_NO_FATAL_FAILURE(chooseSensor(QStringLiteral("WMX-Z81"), QStringLiteral("810001")));
    auto* multi = qobject_cast<MultiDlg*>(win->windowList().at(indexOf(QStringLiteral("Multi Channel"))));
    ASSERT_NE(multi, nullptr);
    multi->ensureForm();
    const std::pair<const char*, const char*> channels[] = {{"WMX-Z51", "101234"}, {"WMX-Z81", "810001"}};
    for (int k = 0; k < 2; ++k) {
        while (multi->currentChannelIndex() != k)
            multi->gui_next_sensor();
        const int listed =
            multi->sensorList().find(QLatin1String(channels[k].first), QLatin1String(channels[k].second), QString());
        ASSERT_GE(listed, 0);
        multi->cb_sensor->setCurrentIndex(listed);
    }
    ASSERT_TRUE(waitFor([&] { return !multi->isReadingSensors(); }));
    activate(QStringLiteral("Multi Channel"));
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run + 1);
        settle();
        logLines();
        win->gui_meas_start();
        // The run has opened both sensors and measures a while.
        QStringList lines;
        ASSERT_TRUE(waitFor([&] {
            lines << logLines();
            return lines.contains(QStringLiteral("Opening sensor WMX-Z81, 810001 as legacy device..."));
        })) << lines.join('\n').toStdString();
        QElapsedTimer measuring;
        measuring.start();
        while (measuring.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(multi->isRunning()) << lines.join('\n').toStdString();
        win->gui_meas_stop();
        ASSERT_TRUE(waitFor([&] { return !multi->isRunning(); }));
        settle();
        lines << logLines();
        EXPECT_EQ(lines.count(QStringLiteral("Opening sensor WMX-Z81, 810001 as legacy device...")), 1)
            << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.filter(QStringLiteral("in use")).isEmpty()) << lines.join('\n').toStdString();
    }
}

// Stop pressed just after Zero on a healthy sensor, VISA or legacy: the
// stop gives up the wait for the zeroing at once, which the log tells
// once, as information, never as an error.
TEST_F(MainDlgTest, AStopThatCutsAZeroingSaysSoOnceWithoutAnError)
{
    VisaDevice::setSessionTimeoutForTesting(120000);
    // Sensor time at its own pace: the zeroing takes seconds.
    auto sensor = std::make_shared<scpisim::SimulatedScpiSensor>(sensortest::identity("WMX-Z51", "0x0051", "101234"));
    serveUsb(sensor);
    WmxSimAddSensor("WMX-Z81", "810001", 0x0081, 1);
    // Far longer than any stop may take.
    WmxSimSetZeroTime("810001", 60000);
    registry = WindowRegistry();
    registerBuiltInWindows(registry);
    create();
    auto* cont = qobject_cast<ContAvDlg*>(win->windowList().at(indexOf(QStringLiteral("Continuous"))));
    ASSERT_NE(cont, nullptr);
    for (const auto& id : {std::make_pair("WMX-Z51", "101234"), std::make_pair("WMX-Z81", "810001")}) {
        SCOPED_TRACE(id.first);
        const QString type = QLatin1String(id.first);
        const QString serial = QLatin1String(id.second);
        win->sensorWindow()->scan(type, serial, QString());
        settle();
        const int entry = win->generalPanel()->findSensor(type, serial, QString());
        ASSERT_GE(entry, 0);
        win->generalPanel()->cb_sensor->setCurrentIndex(entry);
        settle();
        activate(QStringLiteral("Continuous"));
        win->gui_meas_start();
        QElapsedTimer clock;
        clock.start();
        while (!formOf(cont)->numericReadout()->isValid() && clock.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(formOf(cont)->numericReadout()->isValid());
        win->logWindow()->hide();
        win->logWindow()->lw_log->clear();
        logLines();

        int begun = 0;
        const QMetaObject::Connection counting = QObject::connect(
            cont->measurementThread(), &CMeasThread::zero_begin, [&begun] { ++begun; });
        cont->gui_zero();
        clock.restart();
        while (begun == 0 && clock.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QObject::disconnect(counting);
        ASSERT_EQ(begun, 1);
        win->gui_meas_stop();
        clock.restart();
        while (cont->isRunning() && clock.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(cont->isRunning());
        // A bound that tells a stop waiting for the zeroing from a slow one.
        EXPECT_LT(clock.elapsed(), 10000);
        QCoreApplication::processEvents();
        QStringList all;
        QStringList errors;
        QListWidget* log = win->logWindow()->lw_log;
        for (int i = 0; i < log->count(); ++i) {
            all << log->item(i)->text().mid(14);
            if (kvntest::isErrorLevel(log->item(i)->data(CDlgTraceLog::levelRole).toInt()))
                errors << all.last();
        }
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        EXPECT_EQ(all.count(QStringLiteral("Sensor zeroing cancelled.")), 1) << all.join('\n').toStdString();
        EXPECT_FALSE(win->logWindow()->isVisible());
    }
}

// Window > Tile and Cascade with every window open arrange the sub-windows
// inside the MDI area and leave the main window's size alone.
TEST_F(MainDlgTest, TileAndCascadeKeepTheMainWindowSize)
{
    createStyledWithProgramWindows();
    win->resize(1200, 800);
    win->show();
    const int n = win->windowList().size();
    for (int i = 0; i < n; ++i) {
        if (win->menuActionList().at(i))
            win->menuActionList().at(i)->trigger();
        else
            win->gui_meas_select(i);
    }
    QCoreApplication::processEvents();
    // The connection manager as it first opens: its hint wraps inside it.
    auto* connections = qobject_cast<DlgVisaConnections*>(win->visaConnectionsWindow());
    ASSERT_NE(connections, nullptr);
    QMdiSubWindowX* connectionsSub = win->subWindowList().at(indexOf(QStringLiteral("VISA Connections")));
    win->gui_meas_select(indexOf(QStringLiteral("VISA Connections")));
    QCoreApplication::processEvents();
    EXPECT_TRUE(mainwindowtest::keepScreenshot(connectionsSub->grab().toImage(), QStringLiteral("visa_connections.png")));
    const QRect hint(connections->label->mapTo(connectionsSub, QPoint(0, 0)), connections->label->size());
    EXPECT_LE(hint.right(), connectionsSub->contentsRect().right());
    EXPECT_LE(hint.bottom(), connectionsSub->contentsRect().bottom());
    EXPECT_GE(connections->label->height(), connections->label->heightForWidth(connections->label->width()));
    qApp->setStyleSheet(QString());
    QCoreApplication::processEvents();

    const QSize size = win->size();
    const QRect area = win->mdiArea()->viewport()->rect();

    // Tiled, no window overlaps another or is cut below its least size;
    // what does not fit lies below, and the area scrolls to it.
    win->actionTile->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(win->size(), size);
    const QList<QMdiSubWindowX*> subs = win->subWindowList();
    QRect bounds;
    for (int i = 0; i < subs.size(); ++i) {
        const QRect g = subs[i]->geometry();
        bounds |= g;
        EXPECT_TRUE(subs[i]->isVisible());
        EXPECT_GE(g.width(), subs[i]->minimumSizeHint().width()) << subs[i]->windowTitle().toStdString();
        EXPECT_GE(g.height(), subs[i]->minimumSizeHint().height()) << subs[i]->windowTitle().toStdString();
        EXPECT_GE(g.left(), 0);
        EXPECT_GE(g.top(), 0);
        for (int j = 0; j < i; ++j)
            EXPECT_FALSE(g.intersects(subs[j]->geometry()))
                << subs[i]->windowTitle().toStdString() << " / " << subs[j]->windowTitle().toStdString();
    }
    const QRect view = win->mdiArea()->viewport()->rect();
    EXPECT_LE(bounds.right(), view.right()) << "rows wrap before the right edge";
    ASSERT_GT(bounds.bottom(), view.bottom()) << "all the windows of the program do not fit at once";
    EXPECT_TRUE(win->mdiArea()->verticalScrollBar()->isVisible());
    EXPECT_GE(win->mdiArea()->verticalScrollBar()->maximum(), bounds.bottom() - view.bottom());
    EXPECT_TRUE(mainwindowtest::keepScreenshot(win->grab().toImage(), QStringLiteral("tiled.png")));

    // Four windows fit the area side by side.
    QMdiSubWindow* const current = win->mdiArea()->activeSubWindow();
    for (int i = 4; i < subs.size(); ++i)
        subs[i]->showMinimized();
    win->actionTile->trigger();
    QCoreApplication::processEvents();
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(area.contains(subs[i]->geometry())) << subs[i]->windowTitle().toStdString();
        for (int j = 0; j < i; ++j)
            EXPECT_FALSE(subs[i]->geometry().intersects(subs[j]->geometry()));
    }
    for (int i = 4; i < subs.size(); ++i)
        subs[i]->showNormal();
    win->mdiArea()->setActiveSubWindow(current);
    QCoreApplication::processEvents();

    for (QAction* arrange : {win->actionCascade}) {
        SCOPED_TRACE(arrange->text().toStdString());
        arrange->trigger();
        QCoreApplication::processEvents();
        EXPECT_EQ(win->size(), size);
        EXPECT_EQ(win->mdiArea()->viewport()->rect(), area);
        for (QMdiSubWindowX* sub : win->subWindowList()) {
            ASSERT_TRUE(sub->isVisible());
            const QRect g = sub->geometry();
            EXPECT_TRUE(area.contains(g.topLeft())) << sub->windowTitle().toStdString();
            // Only a window larger than the area itself reaches past it.
            if (g.width() <= area.width()) {
                EXPECT_LE(g.right(), area.right()) << sub->windowTitle().toStdString();
            }
            if (g.height() <= area.height()) {
                EXPECT_LE(g.bottom(), area.bottom()) << sub->windowTitle().toStdString();
            }
            EXPECT_GE(g.width(), sub->minimumSizeHint().width());
        }
    }
    // Cascaded windows are not squashed: two thirds of the area at least.
    for (QMdiSubWindowX* sub : win->subWindowList()) {
        EXPECT_GE(sub->width(), std::min(area.width() * 2 / 3, area.width()));
        EXPECT_GE(sub->height(), std::min(area.height() * 2 / 3, area.height()));
    }
}

// A timed data log of the continuous average that runs to its end: most of
// its minute passes at once, the readings carry on past it. The recording
// ends by itself without an error line while the measurement goes on, with
// the values up to the end of its minute in the view and every second of
// it in the file.
TEST_F(MainDlgTest, ATimedDataLogRunsToItsEndWithoutAnErrorAndKeepsItsMinute)
{
    CDeviceWmxZ::setTimeScaleForTesting(1);
    g_skippedNs = 0;
    CPrecisionTimer::setCounterSource(&kSkippingClock);
    registry = WindowRegistry();
    registerBuiltInWindows(registry);
    create();
    auto* cont = qobject_cast<ContAvDlg*>(win->windowList().at(indexOf(QStringLiteral("Continuous"))));
    auto* logger = qobject_cast<DataLogDlg*>(win->dataLogger());
    ASSERT_TRUE(cont && logger);
    logger->ensureForm();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("minute.csv"));
    logger->cb_ch_1->setCurrentText(QStringLiteral("Pav [W]"));
    logger->cb_logfile->setChecked(true);
    logger->le_filename->setPlainText(path);
    logger->te_logtime->setTime(QTime(0, 1));
    // The log's minute starts at its first reading, no earlier than here.
    QElapsedTimer sinceStart;
    sinceStart.start();
    logger->pb_start->click();
    ASSERT_TRUE(logger->isCapturing());
    ASSERT_NO_FATAL_FAILURE(runContinuousFor(200));
    ASSERT_TRUE(waitFor([&] { return formOf(logger)->logView()->latestTime() > 0; }));
    logLines();

    // To at most 59.3 s of the minute, whatever a loaded machine spent so
    // far: a fixed jump once passed the minute's end at one stroke, and the
    // view held no reading of its last second.
    g_skippedNs = 59300000000LL - sinceStart.nsecsElapsed();
    EXPECT_TRUE(waitFor([&] { return !logger->isCapturing(); }));
    EXPECT_TRUE(cont->isRunning()) << "the measurement goes on";
    const QStringList lines = logLines();
    for (const char* error : {"Cannot add data telegram to log memory.", "Data log telegrams received in wrong order.",
                              "Cannot write data telegram to log file."})
        EXPECT_FALSE(lines.contains(QLatin1String(error))) << error;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const QString& l) { return l.startsWith(QStringLiteral("Stopping data log at ")); }));
    EXPECT_GT(formOf(logger)->logView()->latestTime(), 59.0);
    EXPECT_LT(formOf(logger)->logView()->latestTime(), 60.0);
    win->gui_meas_stop();
    settle();
    CPrecisionTimer::setCounterSource(nullptr);

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList rows = QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 60) << "a line for every second of the minute";
    EXPECT_EQ(rows.last().split(QStringLiteral(" ; ")).value(1), QStringLiteral("60"));
}

// Looking at another sensor changes nothing chosen for the first: Auto
// averaging and the largest count in Continuous and 100 ns/div in Trace
// show clamped while a frequency-selective sensor is picked and come back
// with the sensor that allows them. OTA Trace, which does not measure that
// sensor, holds nothing for it.
TEST_F(MainDlgTest, ChoicesMadeForOneSensorSurviveARoundTripThroughAnother)
{
    registry = WindowRegistry();
    registerBuiltInWindows(registry);
    create();
    GeneralDlg* general = win->generalPanel();
    general->clearSensorList();
    general->addSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString(), QString());
    general->addSensor(QStringLiteral("WMX-Z90"), QStringLiteral("900001"), QString(), QString());
    general->scan_finished();
    auto pick = [&](const char* type, const char* serial) {
        const int i = general->findSensor(QLatin1String(type), QLatin1String(serial), QString());
        ASSERT_GE(i, 0) << type;
        general->cb_sensor->setCurrentIndex(i);
        settle();
        ASSERT_EQ(win->device()->getSensorName(), QLatin1String(type));
    };
    auto* cont = qobject_cast<ContAvDlg*>(win->windowList().at(indexOf(QStringLiteral("Continuous"))));
    auto* trace = qobject_cast<TraceDlg*>(win->windowList().at(indexOf(QStringLiteral("Trace"))));
    auto* otaTrace = qobject_cast<CDlgOTATrace*>(win->windowList().at(indexOf(QStringLiteral("OTA Trace"))));
    ASSERT_TRUE(cont && trace && otaTrace);
    Ui_win_contav_settings& f = formOf(cont)->settingsForm();
    // Never shown: their forms as when they are.
    trace->ensureForm();
    otaTrace->ensureForm();
    const QList<QtNumericEdit*> timeBases{trace->le_xdiv, otaTrace->le_xdiv};

    ASSERT_NO_FATAL_FAILURE(pick("WMX-Z51", "101234"));
    // As the user sets them: picks in the lists, the time base typed.
    f.cb_filter->setCurrentIndex(0);
    emit f.cb_filter->activated(0);
    const int largest = f.cb_avcnt->count() - 1;
    f.cb_avcnt->setCurrentIndex(largest);
    emit f.cb_avcnt->activated(largest);
    for (QtNumericEdit* xdiv : timeBases) {
        xdiv->selectAll();
        QTest::keyClicks(xdiv, QStringLiteral("100n"));
        QTest::keyClick(xdiv, Qt::Key_Return);
        ASSERT_NEAR(xdiv->doubleValue(), 100e-9, 1e-15)
            << xdiv->text().toStdString() << " min " << xdiv->minimum();
    }

    ASSERT_NO_FATAL_FAILURE(pick("WMX-Z90", "900001"));
    EXPECT_EQ(f.cb_filter->currentIndex(), 1) << "counts only on this sensor";
    EXPECT_FALSE(f.cb_filter->isEnabled());
    EXPECT_LT(f.cb_avcnt->currentIndex(), largest);
    EXPECT_NEAR(trace->le_xdiv->doubleValue(), 1e-6, 1e-15) << "its shortest time base";
    EXPECT_NEAR(otaTrace->le_xdiv->doubleValue(), 100e-9, 1e-15) << "no sensor of OTA Trace's";

    ASSERT_NO_FATAL_FAILURE(pick("WMX-Z51", "101234"));
    EXPECT_EQ(f.cb_filter->currentIndex(), 0) << "Auto again";
    EXPECT_TRUE(f.cb_filter->isEnabled());
    EXPECT_EQ(f.cb_avcnt->currentIndex(), largest);
    EXPECT_EQ(cont->settingsRecord().autoAveraging, true);
    for (QtNumericEdit* xdiv : timeBases)
        EXPECT_NEAR(xdiv->doubleValue(), 100e-9, 1e-15);
}

// A typing slip in the signal frequency of a running measurement: the field
// holds the running sensor's own range and takes "-5G" as its lowest
// frequency, which the sensor measures; the run goes on.
TEST_F(MainDlgTest, AFrequencyTheFieldTookNeverStopsTheRun)
{
    scpisim::SimSensorIdentity id = sensortest::identity("WMX-Z51", "0x0051", "101234");
    id.serialField = "101234";
    auto sensor = std::make_shared<scpisim::SimulatedScpiSensor>(id, std::make_shared<sensortest::FastSimClock>());
    serveUsb(sensor);
    registry = WindowRegistry();
    registerBuiltInWindows(registry);
    create();
    GeneralDlg* general = win->generalPanel();
    general->addSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString(), QString());
    general->scan_finished();
    const int entry = general->findSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString());
    ASSERT_GE(entry, 0);
    general->cb_sensor->setCurrentIndex(entry);
    settle();
    auto* cont = qobject_cast<ContAvDlg*>(win->windowList().at(indexOf(QStringLiteral("Continuous"))));
    ASSERT_NE(cont, nullptr);
    int readings = 0;
    QObject scope; // ends the connections below with the locals they write
    QObject::connect(cont, &ContAvDlg::datasink_send_data, &scope, [&readings](const QString& name, double, double) {
        readings += name == QLatin1String("Continuous:Pav:W");
    });
    activate(QStringLiteral("Continuous"));
    win->gui_meas_start();
    ASSERT_TRUE(waitFor([&] { return readings > 5; })) << logLines().join('\n').toStdString();

    QtNumericEdit* freq = general->le_freq;
    const double lowest = cont->sensorDevice().getMinFreq();
    // The range comes with its own signal, which may follow the first
    // readings on a busy machine.
    EXPECT_TRUE(waitFor([&] { return freq->minimum() == lowest; })) << "the running sensor's own range";
    EXPECT_DOUBLE_EQ(freq->minimum(), lowest);
    EXPECT_DOUBLE_EQ(freq->maximum(), cont->sensorDevice().getMaxFreq());
    logLines();
    freq->setFocus();
    freq->selectAll();
    QTest::keyClicks(freq, QStringLiteral("-5G"));
    QTest::keyClick(freq, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(freq->doubleValue(), lowest);
    EXPECT_DOUBLE_EQ(cont->settingsRecord().frequency, lowest);
    const int before = readings;
    EXPECT_TRUE(waitFor([&] { return readings > before + 5; }));
    EXPECT_TRUE(cont->isRunning());
    const QStringList lines = logLines();
    for (const QString& l : lines)
        EXPECT_FALSE(l.contains(QStringLiteral("out of range"))) << l.toStdString();
    win->gui_meas_stop();
    settle();
}

// With a level offset the bar and the trend span the sensor's range moved by
// the offset, whether the range came with the sensor or with the run.
TEST_F(MainDlgTest, BarAndTrendFollowTheLevelOffset)
{
    CDeviceWmxZ::setTimeScaleForTesting(1);
    registry = WindowRegistry();
    registerBuiltInWindows(registry);
    create();
    auto* cont = qobject_cast<ContAvDlg*>(win->windowList().at(indexOf(QStringLiteral("Continuous"))));
    ASSERT_NE(cont, nullptr);
    const double top = cont->sensorDevice().getMaxPower();
    auto expectTop = [&](double offset, const char* when) {
        const double scaleTop = 10 * std::ceil((top + offset) / 10);
        EXPECT_DOUBLE_EQ(formOf(cont)->trendReadout()->yMaximum(), scaleTop) << when;
        EXPECT_DOUBLE_EQ(formOf(cont)->barReadout()->shownMax(), scaleTop) << when;
    };
    expectTop(0, "no offset");
    win->generalPanel()->setLevelOffset(25);
    QCoreApplication::processEvents();
    expectTop(25, "offset set");
    ASSERT_NO_FATAL_FAILURE(runContinuousFor(500));
    expectTop(25, "the run's range");
    win->gui_meas_stop();
    settle();
    win->generalPanel()->setLevelOffset(0);
    QCoreApplication::processEvents();
    expectTop(0, "offset gone");
}

// Keys of what is off say why: Ctrl+T during a measurement, and Start of
// Continuous with a three-antenna sensor names the window that measures it.
TEST_F(MainDlgTest, WhatCannotBeDoneSaysWhy)
{
    CDeviceWmxZ::setTimeScaleForTesting(1);
    registry = WindowRegistry();
    registerBuiltInWindows(registry);
    create();
    win->show();
    QApplication::setActiveWindow(win.get());
    ASSERT_NO_FATAL_FAILURE(runContinuousFor(200));
    EXPECT_FALSE(win->actionSelfTest->isEnabled());
    QTest::keyClick(win.get(), Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(win->Ui_MainWindow::statusBar->currentMessage(),
              QStringLiteral("Self test not possible while a measurement or a self test is running."));
    win->gui_meas_stop();
    settle();

    GeneralDlg* general = win->generalPanel();
    general->clearSensorList();
    general->addSensor(QStringLiteral("WMX-Z58"), QStringLiteral("580001"), QString(), QString());
    general->scan_finished();
    general->cb_sensor->setCurrentIndex(general->findSensor(QStringLiteral("WMX-Z58"), QStringLiteral("580001"), QString()));
    settle();
    activate(QStringLiteral("Continuous"));
    EXPECT_FALSE(win->actionMeasStart->isEnabled());
    const QString why = QStringLiteral("WMX-Z58 is a three-antenna sensor: the OTA Single window measures it.");
    EXPECT_EQ(win->actionMeasStart->toolTip(), why);
    EXPECT_EQ(win->Ui_MainWindow::statusBar->currentMessage(), why);
    activate(QStringLiteral("OTA Single"));
    EXPECT_TRUE(win->actionMeasStart->isEnabled());
    EXPECT_EQ(win->actionMeasStart->toolTip(), QStringLiteral("Start"));
}

// The analyzer in front while a sensor with the I/Q option is picked: its
// Start follows the option the opening reads, without another event; a
// sensor without the option says why Start is grey.
TEST_F(MainDlgTest, AnalyzerStartFollowsTheOptionTheOpeningReads)
{
    scpisim::SimSensorIdentity id = sensortest::identity("SQMS-6", "0x0090", "900001");
    id.serialField = "900001";
    serveUsb(std::make_shared<scpisim::SimulatedScpiSensor>(id, std::make_shared<sensortest::FastSimClock>()));
    registry = WindowRegistry();
    registerBuiltInWindows(registry);
    create();
    auto* analyzer = qobject_cast<CDlgSQMAnalyzer*>(win->windowList().at(indexOf(QStringLiteral("SQM IQ Analyzer"))));
    ASSERT_NE(analyzer, nullptr);
    // A sensor that is no SQM sensor: grey, and the window says why.
    ASSERT_NO_FATAL_FAILURE(chooseSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234")));
    activate(QStringLiteral("SQM IQ Analyzer"));
    EXPECT_FALSE(win->actionMeasStart->isEnabled());
    const QString why = QStringLiteral("The SQM IQ Analyzer window cannot measure with the sensor WMX-Z51.");
    EXPECT_EQ(win->actionMeasStart->toolTip(), why);
    EXPECT_EQ(win->Ui_MainWindow::statusBar->currentMessage(), why);

    // The analyzer stays in front; only the opening's news may enable Start.
    // Until then no refusal is said: whether the option is there is not known.
    ASSERT_NO_FATAL_FAILURE(chooseSensor(QStringLiteral("WMX-Z90"), QStringLiteral("900001")));
    QElapsedTimer clock;
    clock.start();
    QStringList saidWhileGrey;
    while (!win->actionMeasStart->isEnabled() && clock.elapsed() < 30000) {
        for (const QString& text : {win->actionMeasStart->toolTip(), win->Ui_MainWindow::statusBar->currentMessage()}) {
            if (text.contains(QLatin1String("I/Q option")) || text.contains(QLatin1String("WMX-Z51")))
                saidWhileGrey << text;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_TRUE(saidWhileGrey.isEmpty()) << saidWhileGrey.join('\n').toStdString();
    EXPECT_TRUE(analyzer->hasIQOption());
    EXPECT_TRUE(win->actionMeasStart->isEnabled()) << logLines().join('\n').toStdString();
    EXPECT_EQ(win->actionMeasStart->toolTip(), QStringLiteral("Start"));
    EXPECT_NE(win->Ui_MainWindow::statusBar->currentMessage(), why);
    EXPECT_EQ(win->windowList().at(win->activeWindowIndex()), analyzer);

    // The option gone (a sensor that lacks it): the refusal names it.
    emit win->sensorWindow()->sensor_info_available(QStringLiteral("sqmiq"), QStringLiteral("0"));
    emit win->sensorWindow()->sensor_info_complete();
    EXPECT_FALSE(win->actionMeasStart->isEnabled());
    const QString noOption = QStringLiteral("WMX-Z90 900001 has no I/Q option (SQM-K1): the IQ analyzer needs it.");
    EXPECT_EQ(win->actionMeasStart->toolTip(), noOption);
    EXPECT_EQ(win->Ui_MainWindow::statusBar->currentMessage(), noOption);

    // The option comes back: the refusal leaves the status bar at once.
    emit win->sensorWindow()->sensor_info_available(QStringLiteral("_INIT_"), QString());
    emit win->sensorWindow()->sensor_info_available(QStringLiteral("sqmiq"), QStringLiteral("1"));
    emit win->sensorWindow()->sensor_info_complete();
    EXPECT_TRUE(win->actionMeasStart->isEnabled());
    EXPECT_EQ(win->Ui_MainWindow::statusBar->currentMessage(), QString()) << "not for the rest of its 10 s";
}

// A sensor pick as the user makes it in the general panel: every window takes
// the sensor, its frequency range and the corrections, and then says what it
// holds inside the new sensor's limits, once. Nothing is said of limits met
// on the way (the Timeslot exclusions that the sensor before could not
// take), the pick is said once, each window that measures the sensor names
// its power range once and one that cannot measure it says nothing, and the
// status line says what the log says.
TEST_F(MainDlgTest, ASensorPickSaysWhatEachWindowHoldsOnceAfterAllIsSet)
{
    const ScpiSensors scpi = createWithModels({sensortest::identity("WMX-Z51", "0x0051", "101234"),
                                               sensortest::identity("WMX-Z58", "0x0058", "580001"),
                                               sensortest::identity("SQMS-6", "0x0090", "900001")},
                                              {});
    auto* timeslot = qobject_cast<TimeslotDlg*>(win->windowList().value(indexOf(QStringLiteral("Timeslot"))));
    ASSERT_NE(timeslot, nullptr);
    // Their forms made, as when the user has opened them.
    for (const QString& name : {QStringLiteral("Continuous"), QStringLiteral("Timeslot"), QStringLiteral("Trace"),
                                QStringLiteral("OTA Single")})
        win->windowList().at(indexOf(name))->ensureForm();
    // Each listed first: a scan re-announces the sensor it keeps, once.
    logLines();
    ASSERT_NO_FATAL_FAILURE(chooseSensor(QStringLiteral("WMX-Z58"), QStringLiteral("580001")));
    const QStringList scanned = logLines();
    ASSERT_FALSE(scanned.filter(QStringLiteral("Selected Sensor: ")).isEmpty());
    for (const QString& l : scanned.filter(QStringLiteral("Selected Sensor: ")))
        EXPECT_EQ(scanned.count(l), 1) << scanned.join('\n').toStdString();
    ASSERT_NO_FATAL_FAILURE(chooseSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234")));
    timeslot->settingsForm().le_tslot_excludestart->setVal(2e-6);
    timeslot->settingsForm().le_tslot_excludestop->setVal(2e-6);
    ASSERT_NO_FATAL_FAILURE(chooseSensor(QStringLiteral("WMX-Z90"), QStringLiteral("900001")));
    // A frequency beyond the WMX-Z51's range.
    QtNumericEdit* freq = win->generalPanel()->le_freq;
    freq->setFocus();
    freq->selectAll();
    QTest::keyClicks(freq, QStringLiteral("20G"));
    QTest::keyClick(freq, Qt::Key_Return);
    settle();
    QStringList shown;
    QObject scope;
    QObject::connect(win->findChild<QStatusBar*>(), &QStatusBar::messageChanged, &scope,
                     [&shown](const QString& m) { shown << m; });
    logLines();

    ASSERT_NO_FATAL_FAILURE(chooseSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234")));
    QStringList lines = logLines();
    const std::string all = lines.join('\n').toStdString();
    EXPECT_EQ(lines.count(QStringLiteral("Selected Sensor: WMX-Z51, 101234")), 1) << all;
    EXPECT_TRUE(lines.filter(QStringLiteral("exclude")).isEmpty()) << all;
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^Continuous using new power range"))).size(), 1) << all;
    EXPECT_TRUE(lines.filter(QStringLiteral("OTA Single using new power range")).isEmpty()) << all;
    // The frequency is held once, by the strip, for every window: none of
    // them says it again.
    const QStringList held = lines.filter(QStringLiteral("requency"));
    EXPECT_EQ(held, QStringList{QStringLiteral("Signal Frequency: 20 GHz is above the sensor's limit of 18 GHz; 18 "
                                               "GHz is used, the setting is kept.")})
        << all;
    EXPECT_TRUE(lines.filter(QStringLiteral("SQM ")).isEmpty())
        << "windows that cannot measure it say nothing\n" << all;
    for (const QString& m : shown) {
        EXPECT_FALSE(m.contains(QStringLiteral("Correction frequency limit"))) << m.toStdString();
        EXPECT_FALSE(m.startsWith(QStringLiteral("SQM "))) << m.toStdString();
    }
    // The status line says what the log says.
    EXPECT_EQ(shown.filter(QStringLiteral("requency")), held);

    // A three-antenna sensor: the OTA window names its range, Continuous
    // (which cannot measure it) nothing.
    ASSERT_NO_FATAL_FAILURE(chooseSensor(QStringLiteral("WMX-Z58"), QStringLiteral("580001")));
    lines = logLines();
    EXPECT_EQ(lines.count(QStringLiteral("Selected Sensor: WMX-Z58, 580001")), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("OTA Single using new power range")).size(), 1)
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("Continuous using new power range")).isEmpty())
        << lines.join('\n').toStdString();
}

// The general Signal Frequency typed with real keys, the WMX-Z51 chosen and
// the windows' forms made: one line for each value, from the strip, naming
// the value the sensor receives (what a start sends) and the setting kept;
// no window repeats it, no line names a value that is not sent, a value
// within the range says nothing, and a start and a stop add nothing. A
// sensor change that moves the value used is said once; one to a sensor
// that takes it as it is, nothing.
TEST_F(MainDlgTest, TheSignalFrequencyIsSaidOnceNamingTheValueTheSensorReceives)
{
    const ScpiSensors scpi = createWithModels({sensortest::identity("WMX-Z51", "0x0051", "101234"),
                                               sensortest::identity("SQMS-6", "0x0090", "900001")},
                                              {});
    for (const QString& name : {QStringLiteral("Continuous"), QStringLiteral("Timeslot"), QStringLiteral("Trace"),
                                QStringLiteral("Statistics")})
        win->windowList().at(indexOf(name))->ensureForm();
    ASSERT_NO_FATAL_FAILURE(chooseSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234")));
    QtNumericEdit* freq = win->generalPanel()->le_freq;
    const auto& sensor = scpi.at("101234");
    // The frequency the last start sent.
    const auto sentFrequency = [&sensor] {
        double hz = std::nan("");
        for (const std::string& line : sensor->receivedCommands()) {
            if (line.rfind("SENS:FREQ ", 0) == 0)
                hz = QString::fromStdString(line.substr(10)).toDouble();
        }
        return hz;
    };
    const struct {
        const char* typed;
        double used;
        const char* line; // null: nothing is said
    } cases[] = {
        {"200 GHz", 18e9,
         "Signal Frequency: 200 GHz is above the sensor's limit of 18 GHz; 18 GHz is used, the setting 110 GHz is "
         "kept."},
        {"0", 8e6,
         "Signal Frequency: 0 Hz is below the sensor's limit of 8 MHz; 8 MHz is used, the setting 9 kHz is kept."},
        {"-5 GHz", 8e6,
         "Signal Frequency: -5 GHz is below the sensor's limit of 8 MHz; 8 MHz is used, the setting 9 kHz is kept."},
        {"2 GHz", 2e9, nullptr},
        {"2400.5 MHz", 2.401e9, "Signal Frequency: 2.4005 GHz is rounded; 2.401 GHz is used."},
        {"20 GHz", 18e9,
         "Signal Frequency: 20 GHz is above the sensor's limit of 18 GHz; 18 GHz is used, the setting is kept."},
    };
    // A start and a stop at 1 GHz, which every range holds: the strip takes
    // the range the open sensor states (8 MHz to 18 GHz), silently.
    activate(QStringLiteral("Continuous"));
    logLines();
    win->actionMeasStart->trigger();
    ASSERT_TRUE(waitFor([&] { return sentFrequency() == 1e9; }));
    win->actionMeasStop->trigger();
    settle();
    EXPECT_TRUE(logLines().filter(QStringLiteral("requency")).isEmpty());
    EXPECT_DOUBLE_EQ(freq->minimum(), 8e6);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(kvntest::typeIntoField(freq, QString::fromUtf8(c.typed)));
        settle();
        QStringList lines = logLines();
        const std::string all = lines.join('\n').toStdString();
        EXPECT_EQ(lines.filter(QStringLiteral("requency")),
                  c.line ? QStringList{QString::fromUtf8(c.line)} : QStringList())
            << all;
        EXPECT_TRUE(lines.filter(QStringLiteral("110 GHz is used")).isEmpty()) << all;
        EXPECT_DOUBLE_EQ(freq->doubleValue(), c.used);

        // What a start sends is the value named; a start and a stop say nothing of it.
        const size_t before = sensor->receivedCommands().size();
        win->actionMeasStart->trigger();
        ASSERT_TRUE(waitFor([&] {
            const std::vector<std::string> sent = sensor->receivedCommands();
            for (size_t i = before; i < sent.size(); ++i)
                if (sent[i].rfind("SENS:FREQ ", 0) == 0)
                    return true;
            return false;
        })) << "a start sends the frequency";
        EXPECT_DOUBLE_EQ(sentFrequency(), c.used);
        win->actionMeasStop->trigger();
        settle();
        lines = logLines();
        EXPECT_TRUE(lines.filter(QStringLiteral("requency")).isEmpty()) << lines.join('\n').toStdString();
    }

    // A sensor that moves the value used: one line, naming it; the windows
    // say nothing of it. (Its range is its type's until a window opens it.)
    ASSERT_NO_FATAL_FAILURE(chooseSensor(QStringLiteral("WMX-Z90"), QStringLiteral("900001")));
    QStringList lines = logLines();
    EXPECT_EQ(lines.filter(QStringLiteral("requency")),
              QStringList{QStringLiteral("Signal Frequency: 20 GHz is above the sensor's limit of 6 GHz; 6 GHz is "
                                         "used, the setting is kept.")})
        << lines.join('\n').toStdString();
    // Back to the WMX-Z51: 18 GHz used again, said once.
    ASSERT_NO_FATAL_FAILURE(chooseSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234")));
    lines = logLines();
    EXPECT_EQ(lines.filter(QStringLiteral("requency")).size(), 1) << lines.join('\n').toStdString();
    // A frequency both take as it is: a sensor change says nothing of it.
    ASSERT_TRUE(kvntest::typeIntoField(freq, QStringLiteral("1 GHz")));
    ASSERT_NO_FATAL_FAILURE(chooseSensor(QStringLiteral("WMX-Z90"), QStringLiteral("900001")));
    lines = logLines();
    EXPECT_TRUE(lines.filter(QStringLiteral("requency")).isEmpty()) << lines.join('\n').toStdString();
}

// Every measuring window on every simulated model it measures, over USB-TMC
// and the legacy driver, started with each of its numeric fields (and the
// general panel's) at the field's minimum and at its maximum, one field at a
// time: each start sets the sensor up, which refuses a value beyond the
// limits it states, and logs no error.
TEST_F(MainDlgTest, EveryWindowStartsWithEachNumericFieldAtItsLimits)
{
    createWithModels({sensortest::identity("WMX-Z51", "0x0051", "101234"),
                      sensortest::identity("WMX-Z56", "0x0056", "560001"),
                      sensortest::identity("WMX-Z58", "0x0058", "580001"),
                      sensortest::identity("SQMS-6", "0x0090", "900001")},
                     {{"WMX-Z81", "810001", 0x0081}, {"WMX-Z11", "110001", 0x0011}});
    using Case = WindowOnSensor;
    const Case cases[] = {
        {"Continuous", "WMX-Z51", "101234"},    {"Continuous", "WMX-Z56", "560001"},
        {"Continuous", "WMX-Z81", "810001"},    {"Continuous", "WMX-Z11", "110001"},
        {"Timeslot", "WMX-Z51", "101234"},      {"Timeslot", "WMX-Z81", "810001"},
        {"Trace", "WMX-Z51", "101234"},         {"Trace", "WMX-Z81", "810001"},
        {"Statistics", "WMX-Z51", "101234"},    {"Statistics", "WMX-Z81", "810001"},
        {"Multi Channel", "WMX-Z51", "101234"}, {"Multi Channel", "WMX-Z81", "810001"},
        {"OTA Single", "WMX-Z58", "580001"},    {"OTA Trace", "WMX-Z58", "580001"},
        {"OTA Multi Sensor", "WMX-Z58", "580001"},
        {"SQM ACLR", "WMX-Z90", "900001"},      {"SQM Signal Check", "WMX-Z90", "900001"},
        {"SQM IQ Analyzer", "WMX-Z90", "900001"},
    };
    auto* analyzer = qobject_cast<CDlgSQMAnalyzer*>(win->windowList().at(indexOf(QStringLiteral("SQM IQ Analyzer"))));
    ASSERT_NE(analyzer, nullptr);
    formOf(analyzer)->settingsForm().cb_trgmode->setCurrentIndex(2);   // free run
    auto waitUntil = [](const std::function<bool()>& cond) {
        QElapsedTimer clock;
        clock.start();
        while (!cond() && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return cond();
    };
    int starts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " on " + c.type);
        const QString type = QLatin1String(c.type);
        const QString serial = QLatin1String(c.serial);
        ASSERT_NO_FATAL_FAILURE(chooseSensor(type, serial));
        const int index = indexOf(QLatin1String(c.window));
        ASSERT_GE(index, 0);
        BaseDlg* w = win->windowList().at(index);
        ASSERT_NO_FATAL_FAILURE(assignFirstChannel(w, type, serial));
        activate(QLatin1String(c.window));
        w->ensureForm();
        settle();
        ASSERT_TRUE(win->actionMeasStart->isEnabled()) << win->actionMeasStart->toolTip().toStdString();
        QList<QtNumericEdit*> fields = w->findChildren<QtNumericEdit*>();
        if (QWidget* panel = w->getSettingsWidget()) {
            for (QtNumericEdit* f : panel->findChildren<QtNumericEdit*>())
                if (!fields.contains(f))
                    fields << f;
        }
        fields << win->generalPanel()->findChildren<QtNumericEdit*>();
        int applied = 0;
        int failed = 0;
        QObject scope; // ends the connections below with the locals they write
        for (CMeasThread* worker : w->findChildren<CMeasThread*>()) {
            QObject::connect(worker, &CMeasThread::settings_applied, &scope, [&applied] { ++applied; });
            QObject::connect(worker, &CMeasThread::meas_error, &scope, [&failed] { ++failed; });
        }
        logLines();
        for (QtNumericEdit* field : fields) {
            if (!field->isEnabled() || !(field->minimum() < field->maximum()))
                continue;
            const double before = field->doubleValue();
            for (const bool atMaximum : {false, true}) {
                const double limit = atMaximum ? field->maximum() : field->minimum();
                const std::string what = field->objectName().toStdString() + (atMaximum ? " at max " : " at min ")
                                         + QString::number(limit, 'g', 17).toStdString();
                if (atMaximum)
                    field->slotToMax();
                else
                    field->slotToMin();
                QCoreApplication::processEvents();
                applied = failed = 0;
                win->gui_meas_start();
                ++starts;
                EXPECT_TRUE(waitUntil([&] { return applied > 0 || failed > 0 || !w->isRunning(); })) << what;
                win->gui_meas_stop();
                EXPECT_TRUE(waitUntil([&] { return !w->isRunning(); })) << what;
                settle();
                EXPECT_EQ(failed, 0) << what;
                for (const QString& line : logLines(true))
                    ADD_FAILURE() << what << ": " << line.toStdString();
            }
            field->setVal(before);
            QCoreApplication::processEvents();
        }
    }
    EXPECT_GT(starts, 100);
}

namespace {

// The width a push button has for its text inside its frame and padding.
int buttonTextRoom(const QPushButton* b)
{
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    int room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b).width();
    if (!b->icon().isNull())
        room -= b->iconSize().width() + 4;
    return room;
}

QString nameOf(const QWidget* w)
{
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(':') + w->objectName();
}

// The width a line edit leaves its text: inside its style's contents
// rect, its text margins and the two pixels it keeps on either side.
int lineEditTextRoom(const QLineEdit* e)
{
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.rect = e->rect();
    opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    const QRect contents = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e);
    return contents.width() - e->textMargins().left() - e->textMargins().right() - 2 * 2;
}

QString shownText(const QWidget* w)
{
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    if (auto* b = qobject_cast<const QComboBox*>(w))
        return b->currentText();
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->displayText();
    if (auto* b = qobject_cast<const QAbstractSpinBox*>(w))
        return b->text();
    return {};
}

// Where a shown control draws its text, in its parent's coordinates: a
// label's text as aligned in its contents, a check box's indicator and
// text (if any), a push button's contents, the whole of a box or field;
// empty for other widgets.
QRect textArea(const QWidget* w)
{
    QRect area;
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        if (l->text().isEmpty() || !l->pixmap(Qt::ReturnByValue).isNull())
            return {};
        const QRect contents = l->contentsRect().marginsRemoved(QMargins(l->margin(), l->margin(), l->margin(), l->margin()));
        QSize text = l->sizeHint() - QSize(l->contentsMargins().left() + l->contentsMargins().right() + 2 * l->margin(),
                                            l->contentsMargins().top() + l->contentsMargins().bottom() + 2 * l->margin());
        if (l->wordWrap())
            text = contents.size();
        area = QStyle::alignedRect(l->layoutDirection(), l->alignment(), text.boundedTo(contents.size()), contents);
    } else if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
        area = QRect(0, 0, std::min(w->width(), w->sizeHint().width()), w->height());
    } else if (auto* b = qobject_cast<const QPushButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        area = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
    } else if (qobject_cast<const QComboBox*>(w) || qobject_cast<const QLineEdit*>(w)
               || qobject_cast<const QAbstractSpinBox*>(w)) {
        area = w->rect();
    }
    return area.translated(w->pos());
}

// The texts of the shown controls under root that their width cuts: the
// items of a combo box and the text of a push button against the room
// their style leaves, a label's text against its contents, and check boxes
// and radio buttons against their size hint (indicator and text); a
// field's value against its room; and no two siblings drawing their texts
// over each other.
QStringList cutTexts(QWidget* root)
{
    QStringList cut;
    const auto note = [&cut](const QWidget* w, const QString& text, int need, int room) {
        if (need > room)
            cut << QStringLiteral("%1 \"%2\" needs %3 px of %4").arg(nameOf(w), text).arg(need).arg(room);
    };
    for (QComboBox* box : root->findChildren<QComboBox*>()) {
        if (!box->isVisible())
            continue;
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        note(box, items.join(QStringLiteral("\", \"")), comboWidthShowingEveryItem(box), box->width());
    }
    for (QPushButton* b : root->findChildren<QPushButton*>()) {
        if (b->isVisible() && !b->text().isEmpty())
            note(b, b->text(), b->fontMetrics().horizontalAdvance(b->text()), buttonTextRoom(b));
    }
    for (QLabel* l : root->findChildren<QLabel*>()) {
        if (l->wordWrap() || l->text().isEmpty() || !l->isVisible())
            continue;
        // A label may hint less than its text (a column label); it draws
        // its text inside its contents.
        int need = l->sizeHint().width() - l->contentsMargins().left() - l->contentsMargins().right();
        if (l->textFormat() == Qt::PlainText || !Qt::mightBeRichText(l->text())) {
            for (const QString& line : l->text().split(QLatin1Char('\n')))
                need = std::max(need, l->fontMetrics().horizontalAdvance(line) + 2 * l->margin());
        }
        note(l, l->text(), need, l->contentsRect().width());
    }
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        if ((qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b)) && b->isVisible() && !b->text().isEmpty())
            note(b, b->text(), b->sizeHint().width(), b->width());
    }
    // Rows: a field, a box or a label lower than its text needs is cut at
    // the bottom, whatever its width.
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        QString text;
        if (auto* l = qobject_cast<QLabel*>(w))
            text = l->text();
        else if (auto* b = qobject_cast<QComboBox*>(w))
            text = b->currentText();
        else if (auto* e = qobject_cast<QLineEdit*>(w))
            text = e->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(w); b && !qobject_cast<QToolButton*>(w))
            text = b->text();
        else if (!qobject_cast<QAbstractSpinBox*>(w))
            continue;
        if (qobject_cast<QLineEdit*>(w) && qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
            continue; // its box is measured
        if (auto* l = qobject_cast<QLabel*>(w); l && (l->text().isEmpty() || !l->pixmap(Qt::ReturnByValue).isNull()))
            continue;
        const int need = w->minimumSizeHint().height();
        if (w->height() < need)
            cut << QStringLiteral("%1 \"%2\" is %3 px high of %4").arg(nameOf(w), text).arg(w->height()).arg(need);
    }
    // A field's value against the room its frame, padding and margins
    // leave: a spin box's value lives in its inner line edit.
    for (QLineEdit* e : root->findChildren<QLineEdit*>()) {
        if (!e->isVisible() || e->displayText().isEmpty() || e->echoMode() != QLineEdit::Normal)
            continue;
        const QWidget* shown = qobject_cast<QAbstractSpinBox*>(e->parentWidget()) ? e->parentWidget() : e;
        note(shown, e->displayText(), e->fontMetrics().horizontalAdvance(e->displayText()), lineEditTextRoom(e));
    }
    // Siblings: no control draws its text where a neighbour draws its own,
    // nor beyond its parent's edge.
    QList<QWidget*> parents{root};
    parents << root->findChildren<QWidget*>();
    for (QWidget* parent : parents) {
        if (!parent->isVisible())
            continue;
        QList<QPair<QWidget*, QRect>> areas;
        for (QWidget* w : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!w->isVisible() || w->isWindow())
                continue;
            const QRect area = textArea(w);
            if (area.isEmpty())
                continue;
            if (!parent->rect().contains(area))
                cut << QStringLiteral("%1 \"%2\" reaches %3 px past its parent %4")
                           .arg(nameOf(w), shownText(w))
                           .arg(std::max({area.right() - parent->rect().right(), area.bottom() - parent->rect().bottom(),
                                          -area.left(), -area.top()}))
                           .arg(nameOf(parent));
            for (const auto& [other, otherArea] : areas) {
                if (area.intersects(otherArea))
                    cut << QStringLiteral("%1 \"%2\" overlaps %3 \"%4\" by %5 x %6 px")
                               .arg(nameOf(w), shownText(w), nameOf(other), shownText(other))
                               .arg((area & otherArea).width())
                               .arg((area & otherArea).height());
            }
            areas.append({w, area});
        }
    }
    return cut;
}

} // namespace

// Every window of the registry opened in the main window, at the main
// window's first size on a 1280 x 1024 screen and at the screen's size,
// its sections open, in the desktop's usual 9-point font and in a 12-point
// one: no combo box item, label or button text is cut, across or at the
// bottom of its row, no field cuts its value and no control draws its
// text over a neighbour's.
class MainDlgFontTest : public MainDlgTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(MainDlgFontTest, NoWindowCutsATextAtItsFirstSize)
{
    const QFont platformFont = QApplication::font();
    QFont desktopFont = platformFont;
    desktopFont.setPointSize(GetParam());
    QApplication::setFont(desktopFont);
    createStyledWithProgramWindows();
    win->show();
    QCoreApplication::processEvents();
    const auto settle = [] {
        for (int k = 0; k < 8; ++k) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    };
    const auto openSections = [](QWidget* w) {
        for (QToolButton* b : w->findChildren<QToolButton*>()) {
            if (b->isCheckable() && b->property("expanding").isValid() && !b->isChecked())
                b->click();
        }
    };
    for (const QSize& size : {QSize(900, 700), QSize(1280, 980)}) {
        win->resize(size);
        settle();
        for (int i = 0; i < win->windowList().size(); ++i) {
            BaseDlg* w = win->windowList().at(i);
            win->gui_meas_select(i);
            settle();
            QList<QWidget*> parts{w};
            if (QScrollArea* page = win->settingsPageList().value(i)) {
                if (page->widget())
                    parts << page->widget();
            }
            for (QWidget* part : parts)
                openSections(part);
            settle();
            for (QWidget* part : parts) {
                for (const QString& text : cutTexts(part))
                    ADD_FAILURE() << GetParam() << " pt " << size.width() << "x" << size.height() << " "
                                  << w->getName().toStdString() << ": " << text.toStdString();
            }
            win->subWindowList().at(i)->close();
            QCoreApplication::processEvents();
        }
    }
    qApp->setStyleSheet(QString());
    QApplication::setFont(platformFont);
}

// Names come in any length (an alias, a host, a mnemonic, an S-parameter
// set): with a long one in every combo box and field, in a main window of
// its first size, no settings panel grows wider than its dock and no window
// form wider than its window (a part already wider scrolls as it did).
TEST_F(MainDlgTest, ALongTextInEveryBoxAndFieldKeepsEveryPanelWithinItsDock)
{
    createStyledWithProgramWindows();
    win->resize(900, 700);
    win->show();
    const auto settle = [] {
        for (int k = 0; k < 6; ++k) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    };
    settle();
    const QString text = QString(127, QLatin1Char('W'));
    for (int i = 0; i < win->windowList().size(); ++i) {
        BaseDlg* w = win->windowList().at(i);
        QMdiSubWindowX* sub = win->subWindowList().at(i);
        sub->resize(win->size());
        win->gui_meas_select(i);
        settle();
        // Each part with the width it may take.
        std::vector<std::pair<QWidget*, std::function<int()>>> parts{{w, [sub] { return sub->width(); }}};
        if (QScrollArea* page = win->settingsPageList().value(i)) {
            if (page->widget())
                parts.emplace_back(page->widget(), [page] { return page->viewport()->width(); });
        }
        std::vector<int> before;
        for (const auto& part : parts)
            before.push_back(part.first->minimumSizeHint().width());
        for (const auto& part : parts) {
            for (QComboBox* box : part.first->findChildren<QComboBox*>()) {
                // Shown, not chosen: the window acts on no name.
                const QSignalBlocker quiet(box);
                box->addItem(text);
            }
            for (QLineEdit* field : part.first->findChildren<QLineEdit*>()) {
                if (qobject_cast<QComboBox*>(field->parentWidget()))
                    continue;
                const QSignalBlocker quiet(field);
                field->setText(text);
            }
        }
        settle();
        EXPECT_TRUE(mainwindowtest::keepScreenshot(win->grab().toImage(), QStringLiteral("long-texts-%1.png").arg(i)));
        // A part wider than its scroll area's view scrolls sideways.
        std::vector<QScrollArea*> areas;
        if (QScrollArea* page = win->settingsPageList().value(i))
            areas.push_back(page);
        for (const auto& part : parts)
            for (QScrollArea* area : part.first->findChildren<QScrollArea*>())
                areas.push_back(area);
        for (QScrollArea* area : areas) {
            if (area->isVisible() && area->widget() && area->widgetResizable()
                && area->widget()->minimumSizeHint().width() > area->viewport()->width()) {
                EXPECT_TRUE(area->horizontalScrollBar()->isVisible())
                    << w->getName().toStdString() << " " << area->objectName().toStdString() << ": "
                    << area->widget()->minimumSizeHint().width() << " px in " << area->viewport()->width();
            }
        }
        for (size_t k = 0; k < parts.size(); ++k) {
            QWidget* part = parts[k].first;
            const int room = std::max(before[k], parts[k].second());
            EXPECT_LE(part->minimumSizeHint().width(), room)
                << w->getName().toStdString() << (k ? " settings panel" : " window") << " (" << before[k]
                << " px before, room " << parts[k].second() << ")";
        }
        sub->close();
        QCoreApplication::processEvents();
    }
    qApp->setStyleSheet(QString());
}

INSTANTIATE_TEST_SUITE_P(DesktopFonts, MainDlgFontTest, ::testing::Values(9, 12),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "pt"; });

// Each window opened in a main window of its first size (900 x 700) lies
// inside the area, its title buttons in sight: measurement windows, data
// sinks (the bar chart) and tools alike.
TEST_F(MainDlgTest, WindowsOpenInsideTheArea)
{
    createStyledWithProgramWindows();
    win->resize(900, 700);
    win->show();
    QCoreApplication::processEvents();
    for (int i = 0; i < win->windowList().size(); ++i) {
        QMdiSubWindowX* sub = win->subWindowList().at(i);
        // Opened at the main window's size, as a window never opened before
        // is; the area is measured once it is open, as its settings panel
        // (hidden with the window closed before) narrows the area.
        sub->resize(win->size());
        win->gui_meas_select(i);
        QCoreApplication::processEvents();
        const QRect area = win->mdiArea()->viewport()->rect();
        ASSERT_FALSE(area.isEmpty());
        if (sub->isMaximized()) {
            sub->close();
            QCoreApplication::processEvents();
            continue;
        }
        const QRect g = sub->geometry();
        const QSize least = sub->minimumSizeHint();
        EXPECT_TRUE(least.width() <= area.width() && least.height() <= area.height())
            << win->windowList().at(i)->getName().toStdString() << " needs " << least.width() << "x" << least.height()
            << " in " << area.width() << "x" << area.height();
        EXPECT_TRUE(area.contains(g)) << win->windowList().at(i)->getName().toStdString() << ": " << g.x() << ","
                                      << g.y() << " " << g.width() << "x" << g.height() << " in " << area.width()
                                      << "x" << area.height();
        sub->close();
        QCoreApplication::processEvents();
    }
    // Every window closed, no scroll bar is left behind.
    for (QMdiSubWindowX* sub : win->subWindowList())
        sub->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(win->mdiArea()->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(win->mdiArea()->verticalScrollBar()->isVisible());
    qApp->setStyleSheet(QString());
}

// No sensor found: the simulated sensor, whose row has no frequency-selective
// measurements. Each window that cannot measure it says so at Start, with
// the same line, and ends; none starts and stops without a reason.
TEST_F(MainDlgTest, AWindowThatCannotMeasureTheSimulatedSensorSaysSoAtStart)
{
    registry = WindowRegistry();
    registerBuiltInWindows(registry);
    create();
    ASSERT_TRUE(win->device()->isUnknownSensorType()) << "the simulated sensor";
    const QString refusal = QStringLiteral("Measurement not supported for selected sensor.");
    for (const QString& name : {QStringLiteral("SQM ACLR"), QStringLiteral("SQM Signal Check")}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_GE(indexOf(name), 0);
        activate(name);
        BaseDlg* w = win->windowList().at(indexOf(name));
        ASSERT_TRUE(win->actionMeasStart->isEnabled());
        logLines();
        win->gui_meas_start();
        QElapsedTimer t;
        t.start();
        while (w->isRunning() && t.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        settle();
        EXPECT_FALSE(w->isRunning());
        const QStringList lines = logLines(true);
        EXPECT_EQ(lines.count(refusal), 1) << lines.join('\n').toStdString();
    }
}
