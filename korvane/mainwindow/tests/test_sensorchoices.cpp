// What the user set is the user's: another sensor's limits, or the sensor
// of the moment at start, hold what a window shows and sends, never what it
// keeps. The program's own windows in the main window, with simulated
// sensors of several models of both families.
#include "mainwindow/generaldlg.h"
#include "mainwindow/maindlg.h"
#include "mainwindow/prgsettings.h"
#include "mainwindow/qmdisubwindowx.h"
#include "mainwindow/sensordlg.h"
#include "mainwindow/windowregistry.h"
#include "mainwindow/cscan.h"
#include "mainwindowtestsupport.h"
#include "management/dlgvisaconnections.h"
#include "sensortestsupport.h"

#include <scpisim/sensortypes.h>

#include "average/cmeascontav.h"
#include "average/contavdlg.h"
#include "average/multidlg.h"
#include "average/otamultidlg.h"
#include "average/timeslotdlg.h"
#include "foundation/qtnumericedit.h"
#include "management/firmwareflashdlg.h"
#include "trace/tracedlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include "mainwindow/cdlgtracelog.h"
#include "windowbase/tests/formof.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <iostream>
#include <functional>
#include <memory>

namespace {

class SensorChoicesTest : public sensortest::ScpiSimFixture
{
protected:
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        mainwindowtest::freshProgramStart(m_dir);
        registerBuiltInWindows(registry);
        QFile::remove(settingsPath());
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
        ScpiSimFixture::TearDown();
    }

    static QString settingsPath() { return MainDlg::settingsFilePath(); }

    // A simulated sensor of the type as the sensor property table has it.
    std::shared_ptr<scpisim::SimulatedScpiSensor> serve(const char* type, const char* serial)
    {
        scpisim::SimSensorIdentity id;
        std::string error;
        EXPECT_TRUE(scpisim::identityForSensorType(type, &id, &error)) << error;
        id.serialNumber = serial;
        id.serialField = serial;
        auto sensor = std::make_shared<scpisim::SimulatedScpiSensor>(id, std::make_shared<sensortest::FastSimClock>());
        serveUsb(sensor);
        return sensor;
    }

    // The main window made (the server started the first time), without
    // waiting for its scan when asked.
    void create(bool settleScan = true, const QStringList& more = {})
    {
        if (!serverStarted) {
            startServer();
            serverStarted = true;
        }
        MainDlgSetup setup;
        setup.options = QStringList{QStringLiteral("Korvane"), QStringLiteral("--NO-SPLASH")} + more;
        setup.registry = &registry;
        win = std::make_unique<MainDlg>(setup);
        if (settleScan)
            settle();
    }
    void restart()
    {
        win->gui_exit();
        settle();
        win.reset();
        create();
    }
    void settle()
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            CScan* scan = win->sensorWindow() ? win->sensorWindow()->getScanThread() : nullptr;
            // The sensor chosen is opened off the GUI thread; a start waits for that.
            const bool opening = win->sensorWindow() && win->sensorWindow()->isOpening();
            if (!win->isScanPending() && !(scan && scan->isRunning()) && !win->isRunningFlagSet() && !opening)
                break;
            QThread::msleep(2);
        }
        QCoreApplication::processEvents();
    }
    template <class Window>
    Window* window(const QString& name) const
    {
        for (BaseDlg* w : win->windowList())
            if (w->getName() == name)
                return qobject_cast<Window*>(w);
        return nullptr;
    }
    // Sensor > VISA Connections > Search: the USB-TMC sensors served join
    // the sensor list, and the connection list is kept in the settings.
    void searchVisa()
    {
        auto* connections = qobject_cast<DlgVisaConnections*>(win->visaConnectionsWindow());
        ASSERT_NE(connections, nullptr);
        connections->scanner().setLocalAddresses({});
        connections->scanner().setUdpTimeoutMs(100);
        QSignalSpy listed(connections, &DlgVisaConnections::LANSensorsChanged);
        win->gui_meas_select(int(win->windowList().indexOf(connections)));
        connections->pb_scanlan->click();
        QElapsedTimer t;
        t.start();
        while (listed.count() == 0 && t.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_EQ(listed.count(), 1);
        settle();
    }
    void choose(const char* type, const char* serial)
    {
        GeneralDlg* general = win->generalPanel();
        const int i = general->findSensor(QLatin1String(type), QLatin1String(serial), QString());
        ASSERT_GE(i, 0) << type;
        general->cb_sensor->setCurrentIndex(i);
        settle();
        ASSERT_EQ(win->device()->getSensorName(), QLatin1String(type));
    }
    // Starts the window from the main window until the sensor was set up, and stops it.
    void measure(BaseDlg* w)
    {
        const int index = int(win->windowList().indexOf(w));
        win->gui_meas_select(index);
        win->gui_meas_start();
        // A start waits for a sensor still being opened for its details.
        QElapsedTimer started;
        started.start();
        while (!w->isRunning() && started.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(w->isRunning()) << w->getName().toStdString();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        win->gui_meas_stop();
        settle();
        EXPECT_FALSE(w->isRunning());
    }
    static void type(QtNumericEdit* field, const QString& text)
    {
        field->setText(text);
        field->editingFinished();
    }

    WindowRegistry registry;
    std::unique_ptr<MainDlg> win;
    bool serverStarted = false;
};

// The last number the sensor got with the command since its command
// `from`, NaN when none.
double lastSent(const scpisim::SimulatedScpiSensor& sensor, const std::string& command, size_t from = 0)
{
    double value = std::nan("");
    const std::vector<std::string> lines = sensor.receivedCommands();
    for (size_t i = from; i < lines.size(); ++i) {
        if (lines[i].rfind(command + ' ', 0) == 0)
            value = QString::fromStdString(lines[i].substr(command.size() + 1)).toDouble();
    }
    return value;
}

double watt(double dbm) { return std::pow(10.0, (dbm - 30) / 10); }

struct Field {
    const char* name;
    std::function<QtNumericEdit*(MainDlg&)> field;
    const char* typed;
    double value;          // as chosen, in the field's unit
    const char* window;    // measures it
    const char* command;   // sends it
    double sent;           // what the sensor gets
};

TraceDlg* traceOf(MainDlg& w)
{
    for (BaseDlg* d : w.windowList())
        if (auto* t = qobject_cast<TraceDlg*>(d)) {
            t->ensureForm();
            return t;
        }
    return nullptr;
}

TimeslotDlg* timeslotOf(MainDlg& w)
{
    for (BaseDlg* d : w.windowList())
        if (auto* t = qobject_cast<TimeslotDlg*>(d))
            return t;
    return nullptr;
}

ContAvDlg* continuousOf(MainDlg& w)
{
    for (BaseDlg* d : w.windowList())
        if (auto* t = qobject_cast<ContAvDlg*>(d))
            return t;
    return nullptr;
}

// Each value is valid on the WMX-Z51 and outside the range of the WMX-Z90
// (USB-TMC) or the WMX-Z81 (legacy driver) or both; the aperture and the
// slot width are valid on all of them, the aperture beyond the field's
// limits before a sensor is chosen.
const Field kFields[] = {
    {"frequency", [](MainDlg& w) { return w.generalPanel()->le_freq; }, "10M", 10e6, "Trace", "SENS:FREQ", 10e6},
    {"trace time base", [](MainDlg& w) { return traceOf(w)->le_xdiv; }, "100n", 100e-9, "Trace", "SENS:TRAC:TIME",
     1e-6},
    {"trace trigger level", [](MainDlg& w) { return traceOf(w)->le_triglev; }, "-35", -35, "Trace", "TRIG:LEV",
     watt(-35)},
    // A fifth of the Z51's shortest trace: the others' longer shortest
    // trace moves it, the fraction stays.
    {"trace trigger position", [](MainDlg& w) { return traceOf(w)->le_trigpos; }, "200n", 200e-9, "Trace",
     "SENS:TRAC:OFFS:TIME", -200e-9},
    {"timeslot width", [](MainDlg& w) { return formOf(timeslotOf(w))->settingsForm().le_tslot_width; }, "50m", 50e-3,
     "Timeslot", "SENS:POW:TSL:AVG:WIDT", 50e-3},
    {"timeslot exclude end", [](MainDlg& w) { return formOf(timeslotOf(w))->settingsForm().le_tslot_excludestop; }, "15m",
     15e-3, "Timeslot", "SENS:TIM:EXCL:STOP", 15e-3},
    {"timeslot trigger level", [](MainDlg& w) { return formOf(timeslotOf(w))->settingsForm().le_tslot_triglev; }, "-35", -35,
     "Timeslot", "TRIG:LEV", watt(-35)},
    {"aperture", [](MainDlg& w) { return formOf(continuousOf(w))->settingsForm().le_win; }, "500m", 0.5, "Continuous",
     "SENS:POW:AVG:APER", 0.5},
};

// Levels go to the sensor in watts with six digits.
bool near(double a, double b) { return std::fabs(a - b) <= 1e-6 * std::max(std::fabs(a), std::fabs(b)); }

} // namespace

TEST_F(SensorChoicesTest, ValuesSetOnOneModelComeBackAfterOthersAndARestart)
{
    auto z51 = serve("WMX-Z51", "101234");
    serve("WMX-Z90", "900001");
    WmxSimAddSensor("WMX-Z81", "810001", 0x0081, 1);
    create();
    ASSERT_NO_FATAL_FAILURE(searchVisa());
    ASSERT_NO_FATAL_FAILURE(choose("WMX-Z51", "101234"));
    // Manual averaging with a count of 2^18, which the Z51 takes and the others do not.
    ContAvDlg* continuous = continuousOf(*win);
    Ui_win_contav_settings& cav = formOf(continuous)->settingsForm();
    cav.cb_filter->setCurrentIndex(1);
    cav.cb_filter->activated(1);
    cav.cb_winmanual->setChecked(true);
    cav.cb_avcnt->setCurrentIndex(18);
    cav.cb_avcnt->activated(18);
    for (const Field& f : kFields) {
        type(f.field(*win), QLatin1String(f.typed));
        EXPECT_TRUE(near(f.field(*win)->doubleValue(), f.value)) << f.name;
    }

    // Another model holds what the fields show, or the Z51's would not be
    // outside its range.
    for (const char* other : {"WMX-Z90", "WMX-Z81"}) {
        SCOPED_TRACE(other);
        ASSERT_NO_FATAL_FAILURE(choose(other, other == std::string("WMX-Z90") ? "900001" : "810001"));
    }
    EXPECT_LT(cav.cb_avcnt->currentIndex(), 18);
    ASSERT_NO_FATAL_FAILURE(choose("WMX-Z51", "101234"));
    for (const Field& f : kFields)
        EXPECT_TRUE(near(f.field(*win)->doubleValue(), f.value)) << f.name << " back on the Z51";
    EXPECT_EQ(cav.cb_avcnt->currentIndex(), 18);

    restart();
    ASSERT_EQ(win->device()->getSensorName(), QStringLiteral("WMX-Z51")) << "the sensor chosen comes back";
    continuous = continuousOf(*win);
    EXPECT_EQ(formOf(continuous)->settingsForm().cb_avcnt->currentIndex(), 18);
    for (const Field& f : kFields)
        EXPECT_TRUE(near(f.field(*win)->doubleValue(), f.value))
            << f.name << " after the restart: " << f.field(*win)->doubleValue();
    for (const char* name : {"Continuous", "Trace", "Timeslot"}) {
        BaseDlg* w = window<BaseDlg>(QLatin1String(name));
        ASSERT_NE(w, nullptr) << name;
        const size_t from = z51->receivedCommands().size();
        ASSERT_NO_FATAL_FAILURE(measure(w));
        if (std::isnan(lastSent(*z51, "SENS:FREQ", from))) {
            const std::vector<std::string> all = z51->receivedCommands();
            for (size_t i = from; i < all.size(); ++i)
                std::cerr << all[i] << '\n';
            QListWidget* log = win->logWindow()->lw_log;
            for (int i = 0; i < log->count(); ++i)
                std::cerr << log->item(i)->text().toStdString() << '\n';
        }
        for (const Field& f : kFields) {
            if (std::string(f.window) != name && std::string(f.command) != "SENS:FREQ") {
                continue;
            }
            const double sent = lastSent(*z51, f.command, from);
            EXPECT_TRUE(near(sent, f.sent)) << f.name << " in " << name << ": " << f.command << ' ' << sent;
        }
        if (std::string(name) == "Continuous") {
            EXPECT_EQ(lastSent(*z51, "SENS:AVER:COUN", from), 262144.0);
        }
    }
}

// Settings at, below and above the WMX-Z51's limits, read while the sensor
// chosen last is absent and other models are chosen instead: the windows
// show what those sensors take, and the exit writes back what was read.
TEST_F(SensorChoicesTest, ValuesAtAndBeyondTheLimitsOfAnAbsentSensorAreWrittenBackAsRead)
{
    WmxSimAddSensor("WMX-Z81", "810001", 0x0081, 1);
    struct Key {
        const char* key;
        double at, below, above;
    };
    const Key keys[] = {
        {"Global/misc.rf.freq", 4e6, 1e6, 50e9},
        {"Trace/trc.val.xdiv", 1e-7, 1e-8, 0.5},
        {"Trace/trc.val.triglev", -40, -60, 30},
        {"Timeslot/tsl.val.exclstop", 20000, -5, 30000},
        {"Timeslot/tsl.val.triglev", -40, -60, 30},
        {"ContAv/cav.val.win", 2, 1e-6, 5},
    };
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        auto value = [which](const Key& k) { return which == 0 ? k.at : which == 1 ? k.below : k.above; };
        {
            QSettings s(settingsPath(), QSettings::IniFormat);
            s.clear();
            s.setValue(QStringLiteral("Global/misc.sens.type"), QStringLiteral("WMX-Z51"));
            s.setValue(QStringLiteral("Global/misc.sens.serial"), QStringLiteral("101234"));
            for (const Key& k : keys)
                s.setValue(QLatin1String(k.key), value(k));
        }
        create();
        EXPECT_NE(win->device()->getSensorName(), QStringLiteral("WMX-Z51"));
        // What the sensor chosen instead takes is what the trace window sends.
        const SensorLimits range = traceOf(*win)->sensorDevice().limits();
        const double f = traceOf(*win)->lastSettings().frequency;
        EXPECT_TRUE(f >= range.minFreq && f <= range.maxFreq) << f;
        if (which != 0) {
            ASSERT_NO_FATAL_FAILURE(choose("WMX-Z81", "810001"));
        }
        win->gui_exit();
        settle();
        win.reset();
        QSettings s(settingsPath(), QSettings::IniFormat);
        for (const Key& k : keys)
            EXPECT_EQ(s.value(QLatin1String(k.key)).toDouble(), value(k)) << k.key;
        EXPECT_FALSE(s.value(QStringLiteral("Global/misc.sens.type")).toString().isEmpty());
    }
}

// An exit queued before the first scan has listed a sensor writes back the
// sensor that was read, not the empty choice of the list.
TEST_F(SensorChoicesTest, AnExitBeforeTheScanEndsWritesBackTheSensorThatWasRead)
{
    serve("WMX-Z51", "101234");
    {
        QSettings s(settingsPath(), QSettings::IniFormat);
        s.setValue(QStringLiteral("Global/misc.sens.type"), QStringLiteral("WMX-Z56"));
        s.setValue(QStringLiteral("Global/misc.sens.serial"), QStringLiteral("561234"));
        s.setValue(QStringLiteral("Global/misc.sens.host"), QStringLiteral("127.0.0.9"));
    }
    // Queued before the main window is made: it runs in the first events
    // the start lets through, before the scan has reported.
    bool listEmpty = false;
    bool exited = false;
    QTimer::singleShot(0, [&listEmpty, &exited] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* main = qobject_cast<MainDlg*>(w)) {
                listEmpty = main->generalPanel()->cb_sensor->currentIndex() < 0;
                main->gui_exit();
                exited = true;
            }
        }
    });
    create(false);
    settle();
    ASSERT_TRUE(exited);
    ASSERT_TRUE(listEmpty) << "the exit came before the scan listed a sensor";
    win.reset();
    QSettings s(settingsPath(), QSettings::IniFormat);
    EXPECT_EQ(s.value(QStringLiteral("Global/misc.sens.type")).toString(), QStringLiteral("WMX-Z56"));
    EXPECT_EQ(s.value(QStringLiteral("Global/misc.sens.serial")).toString(), QStringLiteral("561234"));
    EXPECT_EQ(s.value(QStringLiteral("Global/misc.sens.host")).toString(), QStringLiteral("127.0.0.9"));
}

// The three-antenna sensor at 40 GHz, a model that stops at 18 GHz picked
// for a while: the strip says once that it holds the frequency, no window
// repeats it, and after a restart the OTA trace window measures at 40 GHz
// again.
TEST_F(SensorChoicesTest, TheOtaTraceWindowMeasuresAtTheFrequencyChosenAfterARestart)
{
    auto z58 = serve("WMX-Z58", "581234");
    serve("WMX-Z51", "101234");
    create();
    ASSERT_NO_FATAL_FAILURE(searchVisa());
    ASSERT_NO_FATAL_FAILURE(choose("WMX-Z58", "581234"));
    type(win->generalPanel()->le_freq, QStringLiteral("40G"));
    QListWidget* log = win->logWindow()->lw_log;
    log->clear();
    ASSERT_NO_FATAL_FAILURE(choose("WMX-Z51", "101234"));
    EXPECT_DOUBLE_EQ(win->generalPanel()->le_freq->doubleValue(), 18e9) << "shown as the Z51 takes it";
    QStringList said;
    for (int i = 0; i < log->count(); ++i)
        said << log->item(i)->text().mid(14);
    // One line, the strip's, naming the value the Z51 receives.
    EXPECT_EQ(said.filter(QStringLiteral("requency")),
              QStringList{QStringLiteral("Signal Frequency: 40 GHz is above the sensor's limit of 18 GHz; 18 GHz is "
                                         "used, the setting is kept.")})
        << said.join('\n').toStdString();
    ASSERT_NO_FATAL_FAILURE(choose("WMX-Z58", "581234"));
    EXPECT_DOUBLE_EQ(win->generalPanel()->le_freq->doubleValue(), 40e9);

    restart();
    ASSERT_EQ(win->device()->getSensorName(), QStringLiteral("WMX-Z58"));
    EXPECT_DOUBLE_EQ(win->generalPanel()->le_freq->doubleValue(), 40e9);
    BaseDlg* ota = window<BaseDlg>(QStringLiteral("OTA Trace"));
    ASSERT_NE(ota, nullptr);
    const size_t from = z58->receivedCommands().size();
    ASSERT_NO_FATAL_FAILURE(measure(ota));
    EXPECT_DOUBLE_EQ(lastSent(*z58, "SENS:FREQ", from), 40e9);
}

// The OTA multi-channel window's defaults (60 GHz) with the three-antenna
// sensor: held at the top of the sensor's range, which the sensor takes.
TEST_F(SensorChoicesTest, TheOtaMultiWindowMeasuresAThreeAntennaSensorWithItsDefaults)
{
    auto z58 = serve("WMX-Z58", "581234");
    create();
    ASSERT_NO_FATAL_FAILURE(searchVisa());
    // Chosen in the main window too, as a user of one sensor has it.
    ASSERT_NO_FATAL_FAILURE(choose("WMX-Z58", "581234"));
    auto* ota = window<OTAMultiDlg>(QStringLiteral("OTA Multi Sensor"));
    ASSERT_NE(ota, nullptr);
    ota->ensureForm();
    const int entry = ota->sensorList().find(QStringLiteral("WMX-Z58"), QStringLiteral("581234"), QString());
    ASSERT_GE(entry, 0);
    ota->cb_sensor->setCurrentIndex(entry);
    settle();
    QListWidget* log = win->logWindow()->lw_log;
    log->clear();
    const size_t from = z58->receivedCommands().size();
    ASSERT_NO_FATAL_FAILURE(measure(ota));
    QStringList said;
    for (int i = 0; i < log->count(); ++i)
        said << log->item(i)->text();
    EXPECT_TRUE(said.filter(QStringLiteral("Error")).isEmpty()) << said.join('\n').toStdString();
    EXPECT_TRUE(said.filter(QStringLiteral("out of range")).isEmpty()) << said.join('\n').toStdString();
    EXPECT_DOUBLE_EQ(lastSent(*z58, "SENS:FREQ", from), 44e9);
    EXPECT_GT(lastSent(*z58, "SENS:AVER:COUN", from), 0.0);
    EXPECT_DOUBLE_EQ(ota->channelConfigs().at(0).frequency, 60e9) << "the choice is kept";
}

// A Multi Channel channel's frequency, aperture and averaging count set on
// the WMX-Z51, the channel given the WMX-Z90 (narrower frequency range,
// fewer counts) for a while: held there in what is shown and sent, back
// on the Z51 and after a restart.
TEST_F(SensorChoicesTest, MultiChannelValuesComeBackAfterAnotherSensorAndARestart)
{
    auto z51 = serve("WMX-Z51", "101234");
    auto z90 = serve("WMX-Z90", "900001");
    create();
    ASSERT_NO_FATAL_FAILURE(searchVisa());
    auto multi = [this] {
        auto* m = window<MultiDlg>(QStringLiteral("Multi Channel"));
        m->ensureForm();
        return m;
    };
    auto give = [&](const char* type, const char* serial) {
        const int entry = multi()->sensorList().find(QLatin1String(type), QLatin1String(serial), QString());
        ASSERT_GE(entry, 0) << type;
        multi()->cb_sensor->setCurrentIndex(entry);
        settle();
    };
    ASSERT_NE(multi(), nullptr);
    ASSERT_NO_FATAL_FAILURE(give("WMX-Z51", "101234"));
    MultiDlg* m = multi();
    m->cb_filter->setCurrentIndex(1);
    if (!m->cb_winmanual->isChecked())
        m->cb_winmanual->click();
    type(m->le_foffset, QStringLiteral("10M"));
    type(m->le_win, QStringLiteral("500m"));
    m->cb_avcnt->setCurrentIndex(18);
    const CMultiChannelConfig& chosen = m->channelConfigs().at(0);
    EXPECT_DOUBLE_EQ(chosen.frequency, 10e6);
    EXPECT_DOUBLE_EQ(chosen.window, 0.5);
    EXPECT_EQ(chosen.averageCount, 262144);

    QListWidget* log = win->logWindow()->lw_log;
    log->clear();
    ASSERT_NO_FATAL_FAILURE(give("WMX-Z90", "900001"));
    EXPECT_DOUBLE_EQ(m->le_foffset->doubleValue(), 400e6) << "shown as the Z90 takes it";
    EXPECT_EQ(m->cb_avcnt->currentText(), QStringLiteral("65536"));
    EXPECT_DOUBLE_EQ(m->channelConfigs().at(0).frequency, 10e6) << "kept";
    EXPECT_EQ(m->channelConfigs().at(0).averageCount, 262144) << "kept";
    const size_t from90 = z90->receivedCommands().size();
    ASSERT_NO_FATAL_FAILURE(measure(m));
    EXPECT_DOUBLE_EQ(lastSent(*z90, "SENS:FREQ", from90), 400e6);
    QStringList said;
    for (int i = 0; i < log->count(); ++i)
        said << log->item(i)->text().mid(14);
    // Each held field once, in its own words.
    EXPECT_EQ(said.filter(QStringLiteral("Multi Channel: Channel 1 ")),
              (QStringList{QStringLiteral("Multi Channel: Channel 1 Frequency: 10 MHz is below the sensor's limit of "
                                          "400 MHz; 400 MHz is used, the setting is kept."),
                           QStringLiteral("Multi Channel: Channel 1 Count: 262144 is above the sensor's limit of "
                                          "65536; 65536 is used, the setting is kept.")}));

    ASSERT_NO_FATAL_FAILURE(give("WMX-Z51", "101234"));
    EXPECT_DOUBLE_EQ(m->le_foffset->doubleValue(), 10e6);
    EXPECT_DOUBLE_EQ(m->le_win->doubleValue(), 0.5);
    EXPECT_EQ(m->cb_avcnt->currentText(), QStringLiteral("262144"));

    restart();
    m = multi();
    ASSERT_EQ(m->channelConfigs().at(0).type, QStringLiteral("WMX-Z51"));
    EXPECT_DOUBLE_EQ(m->le_foffset->doubleValue(), 10e6);
    EXPECT_DOUBLE_EQ(m->le_win->doubleValue(), 0.5);
    EXPECT_EQ(m->cb_avcnt->currentText(), QStringLiteral("262144"));
    const size_t from = z51->receivedCommands().size();
    ASSERT_NO_FATAL_FAILURE(measure(m));
    EXPECT_DOUBLE_EQ(lastSent(*z51, "SENS:FREQ", from), 10e6);
    EXPECT_DOUBLE_EQ(lastSent(*z51, "SENS:POW:AVG:APER", from), 0.5);
    EXPECT_EQ(lastSent(*z51, "SENS:AVER:COUN", from), 262144.0);
}

// The Continuous window opened only after the settings, the main window's
// frequency and offset and a sensor that averages by count only reached it:
// its form shows all of them, the worker gets them, and that sensor's
// Manual averaging never becomes the Auto stored as the choice.
TEST_F(SensorChoicesTest, TheContinuousWindowOpenedLateShowsWhatCameBeforeAndStoresTheChoice)
{
    serve("WMX-Z90", "900001");
    {
        QSettings s(settingsPath(), QSettings::IniFormat);
        s.clear();
        s.setValue(QStringLiteral("MDI-Continuous/show"), false);
        s.setValue(QStringLiteral("ContAv/cav.index.filter"), 0);
        s.setValue(QStringLiteral("ContAv/cav.val.filter"), 12);
        s.setValue(QStringLiteral("ContAv/cav.val.unit"), 5);
        s.setValue(QStringLiteral("ContAv/cav.state.trend"), 1);
    }
    create();
    ContAvDlg* continuous = continuousOf(*win);
    ASSERT_NE(continuous, nullptr);
    ASSERT_NO_FATAL_FAILURE(searchVisa());
    ASSERT_NO_FATAL_FAILURE(choose("WMX-Z90", "900001"));
    type(win->generalPanel()->le_freq, QStringLiteral("2.5G"));
    type(win->generalPanel()->le_offset, QStringLiteral("3"));
    settle();
    ASSERT_FALSE(continuous->hasForm()) << "not opened yet";

    win->gui_meas_select(int(win->windowList().indexOf(continuous)));
    settle();
    ASSERT_TRUE(continuous->hasForm());
    Ui_win_contav_settings& f = formOf(continuous)->settingsForm();
    EXPECT_EQ(f.cb_avcnt->currentText(), QStringLiteral("4096"));
    EXPECT_EQ(f.cb_filter->currentIndex(), 1) << "the Z90 averages by count only";
    EXPECT_FALSE(f.cb_filter->isEnabled());
    EXPECT_EQ(continuous->cb_unit->currentText(), QStringLiteral("V"));
    EXPECT_TRUE(continuous->pb_trendstat->isChecked());
    EXPECT_FALSE(continuous->w_xtrend->isHidden());
    const CContAvSettings sent = continuous->measurementThread()->settingsCopy();
    EXPECT_DOUBLE_EQ(sent.frequency, 2.5e9);
    EXPECT_DOUBLE_EQ(sent.offset, 3);
    EXPECT_FALSE(sent.autoAveraging);
    EXPECT_EQ(sent.averageCount, 4096u);

    win->gui_exit();
    settle();
    win.reset();
    QSettings s(settingsPath(), QSettings::IniFormat);
    EXPECT_EQ(s.value(QStringLiteral("ContAv/cav.index.filter")).toInt(), 0) << "Auto stays the choice";
    EXPECT_EQ(s.value(QStringLiteral("ContAv/cav.val.filter")).toInt(), 12);
    EXPECT_EQ(s.value(QStringLiteral("ContAv/cav.val.unit")).toInt(), 5);
}

namespace {

// A field that keeps its choice, typed on a sensor whose limit holds the
// value, shown and sent as typed once a sensor takes it.
struct HeldField {
    const char* name;
    std::function<QtNumericEdit*(MainDlg&)> field;
    const char* window; // shows the field's panel
    const char* typed;
    double value;        // as typed, in the field's unit
    const char* narrow;  // the model whose limit holds it
    const char* command; // what sends it
    const char* measuredBy;
    double sent;
};

const HeldField kHeldFields[] = {
    {"frequency", [](MainDlg& w) { return w.generalPanel()->le_freq; }, "Trace", "25 GHz", 25e9, "WMX-Z51",
     "SENS:FREQ", "Trace", 25e9},
    {"trace trigger level", [](MainDlg& w) { return traceOf(w)->le_triglev; }, "Trace", "-35", -35, "WMX-Z81",
     "TRIG:LEV", "Trace", watt(-35)},
    {"timeslot trigger level", [](MainDlg& w) { return formOf(timeslotOf(w))->settingsForm().le_tslot_triglev; },
     "Timeslot", "-35", -35, "WMX-Z81", "TRIG:LEV", "Timeslot", watt(-35)},
    {"trace time base", [](MainDlg& w) { return traceOf(w)->le_xdiv; }, "Trace", "100n", 100e-9, "WMX-Z81",
     "SENS:TRAC:TIME", "Trace", 1e-6},
    {"timeslot exclude end", [](MainDlg& w) { return formOf(timeslotOf(w))->settingsForm().le_tslot_excludestop; },
     "Timeslot", "15m", 15e-3, "WMX-Z81", "SENS:TIM:EXCL:STOP", "Timeslot", 15e-3},
};

} // namespace

// What the user typed beyond a sensor's limit survives the events a user
// makes afterwards, each of which Qt 5 answers with editingFinished again:
// the focus moved to another field, a menu of the main window opened, the
// main window deactivated. A model that takes the values shows them, its
// windows send them, and a restart brings them back.
TEST_F(SensorChoicesTest, ValuesTypedBeyondALimitSurviveFocusMenusAndDeactivation)
{
    serve("WMX-Z58", "581234");
    serve("WMX-Z51", "101234");
    auto z56 = serve("WMX-Z56", "561234");
    WmxSimAddSensor("WMX-Z81", "810001", 0x0081, 1);
    create();
    ASSERT_NO_FATAL_FAILURE(searchVisa());
    win->show();
    QApplication::setActiveWindow(win.get());
    QWidget elsewhere;
    elsewhere.resize(100, 100);
    elsewhere.show();

    const auto serialOf = [](const std::string& type) {
        return type == "WMX-Z58" ? "581234" : type == "WMX-Z51" ? "101234" : type == "WMX-Z56" ? "561234" : "810001";
    };
    const auto focus = [this](QWidget* w) {
        // A window shown last is made active by the platform in its own time.
        QCoreApplication::processEvents();
        QApplication::setActiveWindow(win.get());
        w->setFocus();
        QCoreApplication::processEvents();
        return w->hasFocus();
    };
    // A slot wide enough for the exclusion typed below, which it bounds.
    {
        BaseDlg* timeslot = window<BaseDlg>(QStringLiteral("Timeslot"));
        win->gui_meas_select(int(win->windowList().indexOf(timeslot)));
        QtNumericEdit* width = formOf(timeslotOf(*win))->settingsForm().le_tslot_width;
        ASSERT_TRUE(focus(width));
        QTest::keyClicks(width, QStringLiteral("50m"));
        QTest::keyClick(width, Qt::Key_Return);
        ASSERT_DOUBLE_EQ(width->doubleValue(), 50e-3);
    }
    QListWidget* log = win->logWindow()->lw_log;
    log->clear();
    for (const char* narrow : {"WMX-Z58", "WMX-Z81", "WMX-Z51"}) {
        SCOPED_TRACE(narrow);
        ASSERT_NO_FATAL_FAILURE(choose(narrow, serialOf(narrow)));
        for (const HeldField& f : kHeldFields) {
            if (std::string(f.narrow) != narrow)
                continue;
            SCOPED_TRACE(f.name);
            BaseDlg* w = window<BaseDlg>(QLatin1String(f.window));
            ASSERT_NE(w, nullptr);
            win->gui_meas_select(int(win->windowList().indexOf(w)));
            QCoreApplication::processEvents();
            QtNumericEdit* field = f.field(*win);
            ASSERT_TRUE(focus(field));
            QTest::keyClicks(field, QLatin1String(f.typed));
            QTest::keyClick(field, Qt::Key_Return);
            ASSERT_TRUE(field->isChoiceLimited()) << "held by the " << narrow << ": " << field->doubleValue();
            const double held = field->doubleValue();

            // Away to another field, to the Sensor menu, to another window:
            // Qt says editing finished again.
            QSignalSpy finished(field, &QLineEdit::editingFinished);
            ASSERT_TRUE(focus(win->generalPanel()->cb_sensor));
            ASSERT_TRUE(focus(field));
            win->menuSensor->popup(win->mapToGlobal(QPoint(10, 10)));
            QCoreApplication::processEvents();
            win->menuSensor->close();
            QCoreApplication::processEvents();
            ASSERT_TRUE(focus(field));
            QApplication::setActiveWindow(&elsewhere);
            QCoreApplication::processEvents();
            EXPECT_FALSE(field->hasFocus());
            QApplication::setActiveWindow(win.get());
            QCoreApplication::processEvents();
            EXPECT_GE(finished.count(), 1);
            EXPECT_DOUBLE_EQ(field->doubleValue(), held);
            EXPECT_TRUE(near(field->chosenValue(), f.value)) << field->chosenValue();
        }
    }
    // Each held value was said to be kept, and it is.
    QStringList said;
    for (int i = 0; i < log->count(); ++i)
        said << log->item(i)->text().mid(14);
    EXPECT_EQ(said.filter(QStringLiteral("Signal Frequency: 25 GHz")),
              QStringList{QStringLiteral("Signal Frequency: 25 GHz is above the sensor's limit of 18 GHz; 18 GHz is "
                                         "used, the setting is kept.")})
        << said.join('\n').toStdString();

    ASSERT_NO_FATAL_FAILURE(choose("WMX-Z56", "561234"));
    for (const HeldField& f : kHeldFields)
        EXPECT_TRUE(near(f.field(*win)->doubleValue(), f.value))
            << f.name << " on the Z56: " << f.field(*win)->text().toStdString();
    for (const char* name : {"Trace", "Timeslot"}) {
        BaseDlg* w = window<BaseDlg>(QLatin1String(name));
        const size_t from = z56->receivedCommands().size();
        ASSERT_NO_FATAL_FAILURE(measure(w));
        for (const HeldField& f : kHeldFields) {
            if (std::string(f.measuredBy) != name && std::string(f.command) != "SENS:FREQ")
                continue;
            const double sent = lastSent(*z56, f.command, from);
            EXPECT_TRUE(near(sent, f.sent)) << f.name << " in " << name << ": " << f.command << ' ' << sent;
        }
    }

    restart();
    ASSERT_EQ(win->device()->getSensorName(), QStringLiteral("WMX-Z56"));
    for (const HeldField& f : kHeldFields)
        EXPECT_TRUE(near(f.field(*win)->doubleValue(), f.value))
            << f.name << " after the restart: " << f.field(*win)->text().toStdString();
}

// A Multi Channel channel's frequency typed below the WMX-Z90's range
// survives the same events, and the WMX-Z51 given to the channel measures it.
TEST_F(SensorChoicesTest, AMultiChannelFrequencyTypedBeyondALimitSurvivesFocusMenusAndDeactivation)
{
    auto z51 = serve("WMX-Z51", "101234");
    serve("WMX-Z90", "900001");
    create();
    ASSERT_NO_FATAL_FAILURE(searchVisa());
    auto* m = window<MultiDlg>(QStringLiteral("Multi Channel"));
    ASSERT_NE(m, nullptr);
    win->show();
    QApplication::setActiveWindow(win.get());
    win->gui_meas_select(int(win->windowList().indexOf(m)));
    QCoreApplication::processEvents();
    const auto give = [&](const char* type, const char* serial) {
        const int entry = m->sensorList().find(QLatin1String(type), QLatin1String(serial), QString());
        ASSERT_GE(entry, 0) << type;
        m->cb_sensor->setCurrentIndex(entry);
        settle();
    };
    ASSERT_NO_FATAL_FAILURE(give("WMX-Z90", "900001"));
    QWidget elsewhere;
    elsewhere.show();
    const auto focus = [this](QWidget* w) {
        // A window shown last is made active by the platform in its own time.
        QCoreApplication::processEvents();
        QApplication::setActiveWindow(win.get());
        w->setFocus();
        QCoreApplication::processEvents();
        return w->hasFocus();
    };
    ASSERT_TRUE(focus(m->le_foffset));
    QTest::keyClicks(m->le_foffset, QStringLiteral("10M"));
    QTest::keyClick(m->le_foffset, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(m->le_foffset->doubleValue(), 400e6) << "shown as the Z90 takes it";
    ASSERT_TRUE(focus(m->cb_sensor));
    ASSERT_TRUE(focus(m->le_foffset));
    win->menuMeasurement->popup(win->mapToGlobal(QPoint(10, 10)));
    QCoreApplication::processEvents();
    win->menuMeasurement->close();
    ASSERT_TRUE(focus(m->le_foffset));
    QApplication::setActiveWindow(&elsewhere);
    QCoreApplication::processEvents();
    EXPECT_FALSE(m->le_foffset->hasFocus());
    EXPECT_DOUBLE_EQ(m->channelConfigs().at(0).frequency, 10e6) << "kept";

    ASSERT_NO_FATAL_FAILURE(give("WMX-Z51", "101234"));
    EXPECT_DOUBLE_EQ(m->le_foffset->doubleValue(), 10e6);
    const size_t from = z51->receivedCommands().size();
    ASSERT_NO_FATAL_FAILURE(measure(m));
    EXPECT_DOUBLE_EQ(lastSent(*z51, "SENS:FREQ", from), 10e6);
}

namespace {

// The main window's Start and Stop, the window's title and the one-activity
// flag as an idle window has them: nothing runs, Start as the window can.
void expectIdle(MainDlg& win, BaseDlg* w)
{
    EXPECT_FALSE(w->isRunning());
    EXPECT_FALSE(win.isRunningFlagSet());
    EXPECT_FALSE(win.actionMeasStop->isEnabled());
    EXPECT_EQ(win.actionMeasStart->isEnabled(), w->canStart());
    EXPECT_TRUE(win.actionProperties->isEnabled());
    const int i = int(win.windowList().indexOf(w));
    EXPECT_FALSE(win.subWindowList().at(i)->windowTitle().contains(QStringLiteral("RUNNING")));
}

} // namespace

// Every window of the program, made active and started from the main window
// after the sensor chosen was unplugged: a measurement window's run fails to
// open it, the others begin none. Each leaves the main window idle, with
// Start as the window can and Stop grey, and the next window starts.
TEST_F(SensorChoicesTest, EveryWindowsFailedStartLeavesTheMainWindowIdle)
{
    auto z51 = serve("WMX-Z51", "101234");
    auto z58 = serve("WMX-Z58", "581234");
    create(true, {QStringLiteral("--WITH-FWUPDATE")});
    ASSERT_NO_FATAL_FAILURE(searchVisa());
    ASSERT_NO_FATAL_FAILURE(choose("WMX-Z51", "101234"));
    // The multi-sensor windows measure the sensors their channels were given.
    auto* multi = window<MultiDlg>(QStringLiteral("Multi Channel"));
    auto* ota = window<OTAMultiDlg>(QStringLiteral("OTA Multi Sensor"));
    ASSERT_NE(multi, nullptr);
    ASSERT_NE(ota, nullptr);
    multi->ensureForm();
    ota->ensureForm();
    const int entry = multi->sensorList().find(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString());
    const int otaEntry = ota->sensorList().find(QStringLiteral("WMX-Z58"), QStringLiteral("581234"), QString());
    ASSERT_GE(entry, 0);
    ASSERT_GE(otaEntry, 0);
    multi->cb_sensor->setCurrentIndex(entry);
    ota->cb_sensor->setCurrentIndex(otaEntry);
    settle();
    z51->setPresent(false);
    z58->setPresent(false);
    ASSERT_TRUE(server.waitUntilPresenceServed());
    win->show();
    QApplication::setActiveWindow(win.get());
    ASSERT_GE(win->windowList().size(), 21);
    for (BaseDlg* w : win->windowList()) {
        SCOPED_TRACE(w->getName().toStdString());
        win->gui_meas_select(int(win->windowList().indexOf(w)));
        QCoreApplication::processEvents();
        ASSERT_EQ(win->activeWindowIndex(), int(win->windowList().indexOf(w)));
        win->gui_meas_start();
        settle();
        // Whatever was queued by the run's end has reached the main window.
        QElapsedTimer t;
        t.start();
        while ((w->isRunning() || win->isRunningFlagSet()) && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
        expectIdle(*win, w);
        if (w->isRunning())
            win->gui_meas_stop();
        settle();
    }
}

// An update whose start fails (the file is gone when the update opens it)
// ends the window's run and the main window's with it: Stop grey, nothing
// says it updates, and the next update can start.
TEST_F(SensorChoicesTest, AFirmwareUpdateThatFailsToStartLeavesTheMainWindowIdle)
{
    serve("WMX-Z51", "101234");
    create(true, {QStringLiteral("--WITH-FWUPDATE")});
    ASSERT_NO_FATAL_FAILURE(searchVisa());
    ASSERT_NO_FATAL_FAILURE(choose("WMX-Z51", "101234"));
    win->show();
    auto* firmware = window<FirmwareFlashDlg>(QStringLiteral("Update Firmware"));
    ASSERT_NE(firmware, nullptr);
    win->gui_meas_select(int(win->windowList().indexOf(firmware)));
    firmware->ensureForm();
    const int entry = firmware->cb_sensor->findText(QStringLiteral("WMX-Z51"), Qt::MatchStartsWith);
    ASSERT_GE(entry, 0);
    firmware->cb_sensor->setCurrentIndex(entry);
    QElapsedTimer t;
    t.start();
    while (firmware->isReadingSensor() && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const auto builds = firmware->runView().firmware;
    QSignalSpy stopped(firmware, &BaseDlg::stopped);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        firmware->selectFirmwareFile(m_dir.filePath(QStringLiteral("missing.vku")));
        ASSERT_TRUE(firmware->pb_start->isEnabled());
        firmware->pb_start->click();
        t.restart();
        while (stopped.count() <= round && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_EQ(stopped.count(), round + 1);
        QCoreApplication::processEvents();
        // Refused before anything reaches the sensor.
        EXPECT_EQ(firmware->l_updatestatus->text(), QStringLiteral("Firmware file does not exist. The file is '%1'.")
                                                        .arg(m_dir.filePath(QStringLiteral("missing.vku"))));
        if (builds) {
            EXPECT_EQ(firmware->runView().firmware, builds) << "the sensor keeps the builds it had";
        }
        for (QLabel* label : {firmware->l_sensorfirmware, firmware->l_sensorfpga})
            EXPECT_NE(label->text(), QStringLiteral("Updating..."));
        expectIdle(*win, firmware);
    }
}
