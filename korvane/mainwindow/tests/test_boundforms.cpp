// Every window whose form is bound to its state shows, in its open form, a
// change made elsewhere with no code of its own for it: settings read while
// it is open (the main window loading its settings or a project), the
// limits of a sensor chosen from the sensor list (which hold what a control
// shows while the choice stays), and the level offset the main window gives
// it. The windows are made as the main window makes them, through the
// registry.
#include "mainwindow/windowregistry.h"
#include "sensortestsupport.h"

#include "foundation/qtnumericedit.h"
#include "management/firmwareflashdlg.h"
#include "sensor/device/cdevicewmxz.h"
#include "sensor/records/csensordb.h"
#include "sensor/records/csqmsettings.h"
#include "simulatorprocess.h"
#include "windowbase/basedlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>
#include <QThread>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace {

// What a widget shows, as one text.
QString boundShownBy(const QWidget* w)
{
    if (const auto* box = qobject_cast<const QComboBox*>(w))
        return box->currentText();
    if (const auto* field = qobject_cast<const QtNumericEdit*>(w))
        return QString::number(field->doubleValue());
    if (const auto* spin = qobject_cast<const QSpinBox*>(w))
        return QString::number(spin->value());
    if (const auto* edit = qobject_cast<const QLineEdit*>(w))
        return edit->text();
    if (const auto* label = qobject_cast<const QLabel*>(w))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked");
    return QStringLiteral("?");
}

struct BoundShown {
    const char* object;
    const char* text;
};

// A stored choice beyond a narrower sensor's limit: the key in the group,
// the widget that shows it, and what it shows with each sensor.
struct BoundLimit {
    const char* group;
    const char* key;
    const char* value;
    const char* object;
    const char* type;
    const char* serial;
    const char* wideText;
    const char* narrowType;
    const char* narrowSerial;
    const char* narrowText;
};

struct BoundWindow {
    const char* className;
    // The settings read while the form is open, as the file holds them.
    QByteArray file;
    std::vector<BoundShown> shown;
    // None where the window's form shows no sensor limit.
    std::vector<BoundLimit> limit;
};

const BoundWindow kBoundWindows[] = {
    {"ContAvDlg",
     "[ContAv]\ncav.index.filter=1\ncav.val.filter=3\ncav.state.smooth=1\ncav.val.unit=0\n",
     {{"cb_filter", "Manual"}, {"cb_avcnt", "8"}, {"cb_smoothing", "checked"}, {"cb_unit", "W"}},
     // 2^18 averages: beyond the narrower sensor's 2^14.
     {{"ContAv", "cav.val.filter", "18", "cb_avcnt", "WMX-Z00", "000000", "262144", "WMX-Z11", "110001", "16384"}}},
    {"OTASingleDlg",
     "[OTASingle]\notas.state.ant3=0\notas.val.unit=5\n",
     {{"cb_ant3", "unchecked"}, {"cb_unit", "V"}},
     // The WMX-Z11 is no sensor of this window's: its limits hold nothing.
     {{"OTASingle", "otas.val.filter", "18", "cb_avcnt", "WMX-Z58", "580001", "262144", "WMX-Z11", "110001",
       "262144"}}},
    {"TimeslotDlg",
     "[Timeslot]\ntsl.index.trgslp=1\ntsl.val.count=3\ntsl.scale.vis=0\n",
     {{"sb_tslot_count", "3"}, {"tb_scaling", "unchecked"}},
     // A trigger level below the narrower sensor's -30 dBm.
     {{"Timeslot", "tsl.val.triglev", "-33", "le_tslot_triglev", "WMX-Z00", "000000", "-33", "WMX-Z81", "810001",
       "-30"}}},
    {"BarChartDlg",
     "[BarChart]\nbarchart.val.top=-20\nbarchart.val.range=50\nbarchart.state.pkhold=1\nbarchart.stat.autorun=1\n",
     {{"le_top", "-20"}, {"le_range", "50"}, {"cb_peakhold", "checked"}, {"pb_autorun", "checked"}}, {}},
    {"GaugeDlg", "[Gauge]\ngauge.stat.autorun=1\n", {{"pb_autorun", "checked"}}, {}},
    {"DataLogDlg",
     "[Log]\nlog.val.d=3\nlog.state.file=1\nlog.val.step=2.5\nlog.val.logpow=0\n",
     {{"sb_days", "3"}, {"cb_logfile", "checked"}, {"le_timestep", "2.5"}, {"cb_logpower", "unchecked"}}, {}},
    {"TerminalDlg", "[Script]\nscript.file=/nowhere/lab.kvs\n", {{"l_file", "lab.kvs"}}, {}},
    {"CDlgSQMAclr",
     "[SQMACLR]\naclr.val.yref=-12\naclr.val.bw=2000000\n",
     {{"le_refpos", "-12"}, {"le_bw", "2e+06"}}, {}},
    {"StatisticsDlg",
     "[Stat]\nstat.index.mode=2\nstat.val.awgnref=1\n",
     {{"cb_statmode", "PDF"}, {"cb_awgnref", "checked"}}, {}},
    {"MonitorDlg",
     "[Monitor]\nmon.state.en=1\nmon.beep.state=0\nch1.warn.state=1\nch1.warnup.val=2.5\n",
     {{"cb_enable", "checked"}, {"cb_beep", "unchecked"}, {"cb_warning", "checked"}, {"le_warnmax", "2.5"}}, {}},
    {"CDlgSQMAnalyzer",
     "[SQMSigAnalyzer]\nanalyzer.index.trgmode=1\nanalyzer.index.trgslp=1\nanalyzer.val.holdoff=0.02\n"
     "analyzer.index.tdview=3\nanalyzer.val.ymax=-10\n",
     {{"cb_trgmode", "Normal"},
      {"tb_trgslope_rise", "unchecked"},
      {"tb_trgslope_fall", "checked"},
      {"le_holdoff", "0.02"},
      {"cb_tdview", "I/Q"},
      {"le_maxlev", "-10"}},
     {}},
    {"TraceDlg",
     "[Trace]\ntrc.index.trgmode=1\ntrc.index.trgslp=1\ntrc.val.hysteresis=0.5\ngui.trig.vis=0\n"
     "[AutoPulse]\nap.state.en=true\n",
     {{"cb_trgmode", "Normal"},
      {"tb_trgslope_fall", "checked"},
      {"tb_trgslope_rise", "unchecked"},
      {"le_hystheresis", "0.5"},
      {"tb_trigger", "unchecked"},
      {"cb_enpmeas", "checked"}},
     // 200 ns per division: below the narrower sensor's shortest trace.
     {{"Trace", "trc.val.xdiv", "2e-07", "le_xdiv", "WMX-Z51", "101234", "2e-07", "WMX-Z00", "000000", "1e-06"}}},
    {"CDlgOTATrace",
     "[OTATrace]\ntrc.ant2.en=0\ngui.chan.vis=1\ntrc.index.trgmode=2\ntrc.val.triglev=-20\n",
     {{"cb_ant2", "unchecked"}, {"tb_channels", "checked"}, {"cb_trgmode", "Single"}, {"le_triglev", "-20"}},
     {}},
    {"AnalysisDlg", "[Analysis]\nanalysis.stat.autorun=1\n", {{"pb_autorun", "checked"}}, {}},
    {"FirmwareFlashDlg",
     "[FirmwareFlash]\nfirmware.val0.file=/fw/one.vku\nfirmware.val1.file=/fw/two.vku\n"
     "firmware.current.file=/fw/two.vku\n",
     {{"cb_wmxfile", "/fw/two.vku"}}, {}},
    // The shown channel, the first.
    {"MultiDlg",
     "[Multi]\nmulti.index.filter1=0\nmulti.val.ofs1=3\nmulti.state.duty1=1\nmulti.index.matha1=2\n",
     {{"cb_filter", "Auto"}, {"le_offset", "3"}, {"cb_dutycycle", "checked"}, {"cb_chan_a", "Ch 2"}}, {}},
    {"OTAMultiDlg",
     "[OTAMulti]\notamulti.val.lcorr=4\notamulti.state.win=1\notamulti.val.otamask1=5\n",
     {{"le_offset", "4"}, {"cb_winmanual", "checked"}, {"cb_ant2", "unchecked"}, {"cb_ant3", "checked"}}, {}},
};

class BoundFormTest : public ::testing::TestWithParam<BoundWindow>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        sensortest::setArguments({});
        registerBuiltInWindows(registry);
        window.reset(registry.create(QLatin1String(GetParam().className), WindowContext{&parent, &db, &visa}));
        ASSERT_NE(window, nullptr);
        window->resize(800, 600);
        // Opened: the form is made as it is shown.
        window->show();
        window->ensureForm();
        ASSERT_TRUE(window->hasForm());
    }
    void TearDown() override { window.reset(); }

    QWidget* widget(const char* name) const
    {
        auto* w = window->findChild<QWidget*>(QLatin1String(name));
        QWidget* panel = window->getSettingsWidget();
        return w || !panel ? w : panel->findChild<QWidget*>(QLatin1String(name));
    }
    std::unique_ptr<QSettings> file(const QByteArray& text)
    {
        const QString path = dir.filePath(QStringLiteral("in.ini"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        return std::make_unique<QSettings>(path, QSettings::IniFormat);
    }

    QTemporaryDir dir;
    WindowRegistry registry;
    QWidget parent;
    CSensorDb db;
    QList<VisaSensorEntry> visa;
    std::unique_ptr<BaseDlg> window;
};

TEST_P(BoundFormTest, SettingsReadWhileTheFormIsOpenShowInIt)
{
    window->readSettings(file(GetParam().file).get());
    for (const BoundShown& s : GetParam().shown) {
        const QWidget* w = widget(s.object);
        ASSERT_NE(w, nullptr) << s.object;
        EXPECT_EQ(boundShownBy(w), QLatin1String(s.text)) << s.object;
    }
}

TEST_P(BoundFormTest, ASensorsLimitsHoldWhatTheFormShowsAndTheChoiceComesBack)
{
    for (const BoundLimit& l : GetParam().limit) {
        ASSERT_TRUE(window->setSensor(QLatin1String(l.type), QLatin1String(l.serial), QString()));
        window->readSettings(
            file("[" + QByteArray(l.group) + "]\n" + QByteArray(l.key) + "=" + QByteArray(l.value) + "\n").get());
        const QWidget* limited = widget(l.object);
        ASSERT_NE(limited, nullptr) << l.object;
        EXPECT_EQ(boundShownBy(limited), QLatin1String(l.wideText));
        const auto stored = [&] {
            QSettings out(dir.filePath(QStringLiteral("out.ini")), QSettings::IniFormat);
            window->writeSettings(&out);
            return out.value(QLatin1String(l.group) + QLatin1Char('/') + QLatin1String(l.key)).toString();
        };

        ASSERT_TRUE(window->setSensor(QLatin1String(l.narrowType), QLatin1String(l.narrowSerial), QString()));
        EXPECT_EQ(boundShownBy(limited), QLatin1String(l.narrowText));
        EXPECT_EQ(stored(), QLatin1String(l.value)) << "the sensor's limit is no choice";

        ASSERT_TRUE(window->setSensor(QLatin1String(l.type), QLatin1String(l.serial), QString()));
        EXPECT_EQ(boundShownBy(limited), QLatin1String(l.wideText));
        EXPECT_EQ(stored(), QLatin1String(l.value));
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, BoundFormTest, ::testing::ValuesIn(kBoundWindows),
                         [](const ::testing::TestParamInfo<BoundWindow>& info) {
                             return std::string(info.param.className);
                         });

// The main window's level offset moves the timeslot window's trigger level
// with it; the open form shows the moved choice.
TEST(BoundFormOffsetTest, TheMainWindowsLevelOffsetShowsInTheOpenTimeslotForm)
{
    sensortest::setArguments({});
    WindowRegistry registry;
    registerBuiltInWindows(registry);
    QWidget parent;
    CSensorDb db;
    QList<VisaSensorEntry> visa;
    std::unique_ptr<BaseDlg> window(registry.create(QStringLiteral("TimeslotDlg"), WindowContext{&parent, &db, &visa}));
    ASSERT_NE(window, nullptr);
    window->show();
    window->ensureForm();
    ASSERT_TRUE(window->setSensor(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString()));
    auto* level = window->findChild<QtNumericEdit*>(QStringLiteral("le_tslot_triglev"));
    ASSERT_NE(level, nullptr);
    const double before = level->doubleValue();
    window->setOffset(10);
    EXPECT_DOUBLE_EQ(level->doubleValue(), before + 10);
}

} // namespace

// Every road by which the main window, the sensor scan and the data sinks
// reach a window, taken on every window of the registry that nobody has
// opened: none may touch a part of a form that is not made (a crash under
// the sanitizers), and none makes it. The form made afterwards shows what
// came. Print, copy, save and start are left out: they draw or run the view.
namespace {

struct InterfaceRoad {
    const char* name;
    std::function<void(BaseDlg&)> take;
};

const std::vector<InterfaceRoad>& interfaceRoads()
{
    static const std::vector<InterfaceRoad> roads = {
        {"readSettings", [](BaseDlg& w) {
             QSettings none(QString(), QSettings::IniFormat);
             w.readSettings(&none);
         }},
        {"sensor list", [](BaseDlg& w) {
             w.slot_clearSensorList();
             w.slot_addSensor(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString(), QStringLiteral("lab"));
             w.slot_updateAlias(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString(), QStringLiteral("bench"));
             w.slot_scan_finished();
         }},
        {"setSensor", [](BaseDlg& w) { w.setSensor(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString()); }},
        {"sensor info", [](BaseDlg& w) {
             w.sensor_info_receive(QStringLiteral("Type"), QStringLiteral("WMX-Z00"));
             w.slot_RefreshSensor();
         }},
        {"level and frequency", [](BaseDlg& w) {
             w.setOffset(3.0);
             w.setFreqGHz(2.0);
         }},
        {"corrections", [](BaseDlg& w) {
             w.slotSParaChanged(0, false);
             w.slotGammaChanged(false, 0.0, 0.0);
             w.updateSQMSettings();
         }},
        {"looks", [](BaseDlg& w) {
             w.setDisableTransparency(true);
             w.setDisableLCD(true);
             w.setDisableAntiAliasing(true);
         }},
        {"general settings", [](BaseDlg& w) {
             w.setTrcPoints(500);
             w.setURate(10);
             w.setMTimo(2000);
             w.gui_settings_changed();
         }},
        {"debug options", [](BaseDlg& w) {
             QStringList options{QStringLiteral("trc.thick=1"), QStringLiteral("trc.noinfo=1"),
                                 QStringLiteral("tsl.peak=1"), QStringLiteral("trc.dbgautopulse=1")};
             w.setDebugOptions(options);
         }},
        {"data sink", [](BaseDlg& w) {
             w.slot_datasink_init();
             w.slot_datasink_setHeadline(QStringLiteral("Bench"));
             w.slot_datasink_configure(QStringLiteral("Ch 1"));
             w.slot_datasink_receive_data(QStringLiteral("Ch 1"), -20.0, 1.0);
             w.req_datasink_channels();
         }},
        // meas_ack_start answers the window's own request, which only its
        // form's buttons make.
        {"run ends", [](BaseDlg& w) {
             w.all_stopped();
             w.wait_for_stop_and_terminate(100);
         }},
    };
    return roads;
}

QStringList everyRegistryWindow()
{
    WindowRegistry registry;
    registerBuiltInWindows(registry);
    return registry.classNames();
}

class NeverOpenedRoads : public ::testing::TestWithParam<QString>
{
protected:
    void SetUp() override
    {
        sensortest::setArguments({});
        registerBuiltInWindows(registry);
    }
    void TearDown() override { CDeviceWmxZ::resetForTesting(); }
    // Made as the main window makes it, with the SQM settings it hands
    // every window.
    std::unique_ptr<BaseDlg> make()
    {
        std::unique_ptr<BaseDlg> w(registry.create(GetParam(), WindowContext{&parent, &db, &visa}));
        if (w)
            w->setSQMSettings(&sqm);
        // As the main window does: a hidden window is not polished, which
        // would make its form.
        QCoreApplication::removePostedEvents(nullptr, QEvent::PolishRequest);
        return w;
    }

    WindowRegistry registry;
    QWidget parent;
    CSensorDb db;
    QList<VisaSensorEntry> visa;
    CSQMSettings sqm;
};

} // namespace

TEST_P(NeverOpenedRoads, TouchNoFormAndMakeNone)
{
    // Each road alone, then all of them in turn on one window.
    for (const InterfaceRoad& road : interfaceRoads()) {
        std::unique_ptr<BaseDlg> w = make();
        ASSERT_NE(w, nullptr);
        const bool formAtStart = w->hasForm();
        road.take(*w);
        QCoreApplication::processEvents();
        EXPECT_EQ(w->hasForm(), formAtStart) << road.name << " made the form";
        // The form made over what came.
        w->ensureForm();
        QCoreApplication::processEvents();
    }
    std::unique_ptr<BaseDlg> w = make();
    const bool formAtStart = w->hasForm();
    for (const InterfaceRoad& road : interfaceRoads())
        road.take(*w);
    QCoreApplication::processEvents();
    EXPECT_EQ(w->hasForm(), formAtStart);
    w->resize(900, 700);
    w->show();
    w->ensureForm();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->hasForm());
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, NeverOpenedRoads, ::testing::ValuesIn(everyRegistryWindow()),
                         [](const ::testing::TestParamInfo<QString>& info) { return info.param.toStdString(); });

// Each road taken while the form is open ends with the form showing what a
// form made after the same road shows: a change of the state that is not
// announced leaves the open form behind. The roads are the main window's,
// the sensor scan's, a script's (through the same calls) and the data
// sinks'; the settings read are each bound window's file from the table
// above.
namespace {

// What the named controls of a window's form show, and which are enabled.
QStringList formShows(BaseDlg& w)
{
    QList<QWidget*> widgets = w.findChildren<QWidget*>();
    if (QWidget* panel = w.getSettingsWidget(); panel && !w.isAncestorOf(panel))
        widgets += panel->findChildren<QWidget*>();
    QStringList out;
    for (const QWidget* c : widgets) {
        const QString name = c->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
            continue;
        if (!qobject_cast<const QComboBox*>(c) && !qobject_cast<const QLineEdit*>(c)
            && !qobject_cast<const QSpinBox*>(c) && !qobject_cast<const QLabel*>(c)
            && !qobject_cast<const QAbstractButton*>(c))
            continue;
        // A hidden control shows nothing.
        if (!c->isVisibleTo(&w)) {
            out << name + QStringLiteral(" hidden");
            continue;
        }
        out << name + QLatin1Char('=') + boundShownBy(c) + (c->isEnabled() ? QString() : QStringLiteral(" disabled"));
        // A list's entries are what its box offers when opened.
        if (const auto* box = qobject_cast<const QComboBox*>(c)) {
            QStringList entries;
            for (int i = 0; i < box->count(); ++i)
                entries << box->itemText(i);
            out << name + QStringLiteral(" offers ") + entries.join(QLatin1Char('|'));
        }
    }
    out.sort();
    return out;
}

// What one form shows that the other does not, for a failure's message.
QString shownOnlyIn(const QStringList& one, const QStringList& other)
{
    QStringList only;
    for (const QString& line : one) {
        if (!other.contains(line))
            only << line;
    }
    return only.join(QStringLiteral("; "));
}

class OpenFormFollows : public NeverOpenedRoads
{
protected:
    void open(BaseDlg& w)
    {
        w.resize(900, 700);
        w.show();
        w.ensureForm();
        QCoreApplication::processEvents();
    }
    void readOwnSettings(BaseDlg& w)
    {
        for (const BoundWindow& b : kBoundWindows) {
            if (GetParam() != QLatin1String(b.className))
                continue;
            QFile f(dir.filePath(QStringLiteral("in.ini")));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(b.file);
            f.close();
            QSettings s(f.fileName(), QSettings::IniFormat);
            w.readSettings(&s);
        }
    }
    QTemporaryDir dir;
};

} // namespace

// One call each: a later call that announces would hide an earlier one that
// does not.
const std::vector<InterfaceRoad>& singleRoads()
{
    const QString type = QStringLiteral("WMX-Z00"), serial = QStringLiteral("000000");
    static const std::vector<InterfaceRoad> roads = {
        {"sensor chosen", [=](BaseDlg& w) { w.setSensor(type, serial, QString()); }},
        {"narrow sensor chosen",
         [](BaseDlg& w) { w.setSensor(QStringLiteral("WMX-Z11"), QStringLiteral("110001"), QString()); }},
        {"sensor list cleared", [](BaseDlg& w) { w.slot_clearSensorList(); }},
        {"sensor added", [=](BaseDlg& w) { w.slot_addSensor(type, serial, QString(), QStringLiteral("lab")); }},
        {"alias", [=](BaseDlg& w) { w.slot_updateAlias(type, serial, QString(), QStringLiteral("bench")); }},
        {"scan finished", [](BaseDlg& w) { w.slot_scan_finished(); }},
        {"sensor info cleared", [](BaseDlg& w) { w.sensor_info_receive(QStringLiteral("_INIT_"), QString()); }},
        {"sensor network mode",
         [](BaseDlg& w) { w.sensor_info_receive(QStringLiteral("NetwMode"), QStringLiteral("1")); }},
        {"sensor type", [=](BaseDlg& w) { w.sensor_info_receive(QStringLiteral("Type"), type); }},
        {"level offset", [](BaseDlg& w) { w.setOffset(3.0); }},
        {"frequency", [](BaseDlg& w) { w.setFreqGHz(2.0); }},
        {"flat displays", [](BaseDlg& w) { w.setDisableLCD(true); }},
        {"trace points", [](BaseDlg& w) { w.setTrcPoints(500); }},
        {"update rate", [](BaseDlg& w) { w.setURate(10); }},
        {"time-out", [](BaseDlg& w) { w.setMTimo(2000); }},
        {"S-parameters", [](BaseDlg& w) { w.slotSParaChanged(0, true); }},
        {"gamma", [](BaseDlg& w) { w.slotGammaChanged(true, 0.5, 10.0); }},
        {"SQM settings", [](BaseDlg& w) { w.updateSQMSettings(); }},
        {"another run starts", [](BaseDlg& w) { w.start_req(); }},
        {"run ends", [](BaseDlg& w) { w.all_stopped(); }},
        {"sink run starts", [](BaseDlg& w) { w.slot_datasink_init(); }},
        {"sink headline", [](BaseDlg& w) { w.slot_datasink_setHeadline(QStringLiteral("Bench")); }},
        {"sink channel", [](BaseDlg& w) { w.slot_datasink_configure(QStringLiteral("Ch 1")); }},
        {"sink data", [](BaseDlg& w) { w.slot_datasink_receive_data(QStringLiteral("Ch 1"), -20.0, 1.0); }},
        // The trigger slope set through the window's slots rather than its
        // form's buttons (a no-op for windows without them).
        {"trigger slope falls", [](BaseDlg& w) { QMetaObject::invokeMethod(&w, "gui_trg_fall"); }},
        {"trigger slope falls and rises", [](BaseDlg& w) {
             QMetaObject::invokeMethod(&w, "gui_trg_fall");
             QMetaObject::invokeMethod(&w, "gui_trg_rise");
         }},
    };
    return roads;
}

TEST_P(OpenFormFollows, EveryRoadShowsAsInAFormMadeAfterIt)
{
    std::vector<InterfaceRoad> roads = singleRoads();
    roads.insert(roads.end(), interfaceRoads().begin(), interfaceRoads().end());
    roads.push_back({"own settings", [this](BaseDlg& w) { readOwnSettings(w); }});
    for (const InterfaceRoad& road : roads) {
        std::unique_ptr<BaseDlg> opened = make();
        ASSERT_NE(opened, nullptr);
        open(*opened);
        road.take(*opened);
        QCoreApplication::processEvents();

        std::unique_ptr<BaseDlg> later = make();
        road.take(*later);
        QCoreApplication::processEvents();
        open(*later);
        // A road that starts work of its own (a sensor's details being
        // read) ends in each form at its own time: compare once both have
        // settled, or after ten seconds.
        QStringList was = formShows(*opened), is = formShows(*later);
        QElapsedTimer settling;
        settling.start();
        while (was != is && settling.elapsed() < 10000) {
            QThread::msleep(20);
            QCoreApplication::processEvents();
            was = formShows(*opened);
            is = formShows(*later);
        }
        EXPECT_EQ(was, is) << road.name << ": the open form shows " << shownOnlyIn(was, is).toStdString()
                           << "; a form made after it shows " << shownOnlyIn(is, was).toStdString();
        CDeviceWmxZ::resetForTesting();
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, OpenFormFollows, ::testing::ValuesIn(everyRegistryWindow()),
                         [](const ::testing::TestParamInfo<QString>& info) { return info.param.toStdString(); });

// The firmware window's sensor chosen from outside its form (the scan lists
// it, the window's slot takes it) while the sensor's details are still being
// read: its simulator program is stopped, so the reading waits on it, and
// the open form shows at once what a form made after the same road shows.
namespace {

class FirmwareSensorChosenTest : public sensortest::ScpiSimFixture
{
protected:
    void TearDown() override
    {
        for (const char* name : {"KVN_USBTMC_SYSFS", "KVN_USBTMC_DEV"})
            qunsetenv(name);
        ScpiSimFixture::TearDown();
    }
    std::unique_ptr<FirmwareFlashDlg> make()
    {
        WindowRegistry registry;
        registerBuiltInWindows(registry);
        std::unique_ptr<BaseDlg> w(
            registry.create(QStringLiteral("FirmwareFlashDlg"), WindowContext{&parent, &db, &visa}));
        QCoreApplication::removePostedEvents(nullptr, QEvent::PolishRequest);
        return std::unique_ptr<FirmwareFlashDlg>(qobject_cast<FirmwareFlashDlg*>(w.release()));
    }
    static void open(BaseDlg& w)
    {
        w.resize(900, 700);
        w.show();
        w.ensureForm();
        QCoreApplication::processEvents();
    }

    QWidget parent;
    CSensorDb db;
    QList<VisaSensorEntry> visa;
};

} // namespace

TEST_F(FirmwareSensorChosenTest, TheOpenFormShowsTheSensorWhileItsDetailsAreRead)
{
    const QString type = QStringLiteral("WMX-Z56N"), serial = QStringLiteral("109898");
    const QString tree = m_dir.filePath(QStringLiteral("usbtmc"));
    kvntest::SimulatorProcess sim({QStringLiteral("--model=") + type, QStringLiteral("--serial=") + serial,
                                   QStringLiteral("--usbtmc=") + tree});
    ASSERT_TRUE(sim.isReady()) << sim.output().constData();
    qputenv("KVN_USBTMC_SYSFS", (tree + QStringLiteral("/sys")).toLocal8Bit());
    qputenv("KVN_USBTMC_DEV", (tree + QStringLiteral("/dev")).toLocal8Bit());
    ASSERT_TRUE(sim.silence());
    const auto road = [&](FirmwareFlashDlg& w) {
        w.slot_addSensor(type, serial, QString(), QStringLiteral("lab"));
        QMetaObject::invokeMethod(&w, "gui_set_sensor");
    };

    std::unique_ptr<FirmwareFlashDlg> opened = make();
    ASSERT_NE(opened, nullptr);
    open(*opened);
    road(*opened);
    QCoreApplication::processEvents();
    std::unique_ptr<FirmwareFlashDlg> later = make();
    road(*later);
    QCoreApplication::processEvents();
    open(*later);
    ASSERT_TRUE(opened->isReadingSensor() && later->isReadingSensor()) << "the stopped sensor has not answered";
    const QStringList was = formShows(*opened), is = formShows(*later);
    EXPECT_EQ(was, is) << "the open form shows " << shownOnlyIn(was, is).toStdString()
                       << "; a form made after it shows " << shownOnlyIn(is, was).toStdString();
    EXPECT_TRUE(was.contains(QStringLiteral("l_sensortype=") + type)) << was.join('\n').toStdString();

    // The readings end once the sensor answers again.
    sim.resume();
    QElapsedTimer t;
    t.start();
    while ((opened->isReadingSensor() || later->isReadingSensor()) && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(opened->isReadingSensor() || later->isReadingSensor());
}

