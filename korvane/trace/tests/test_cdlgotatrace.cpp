// The OTA trace window: which models it takes, the antenna section and the
// antenna trigger sources, the settings file, the outputs, and runs end to
// end against a simulated three-antenna sensor through the stand-in VISA
// library.
#include "workertestsupport.h"
#include "recordingpaintdevice.h"
#include "sensortestsupport.h"
#include "tracedlgtestsupport.h"

#include "displays/cwidgettrace.h"
#include "foundation/uiprompter.h"
#include "trace/cdlgotatrace.h"
#include "trace/cotatracemeas.h"
#include "trace/statisticsdlg.h"
#include "trace/tracedlg.h"
#include "windowbase/printoutpage.h"
#include "windowevents.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QFile>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

using workertest::TraceLines;
using workertest::waitUntil;
using kvntest::WindowEvents;
using scpisim::SimulatedScpiSensor;

namespace {

// Tests the OTA trace window from its controls to its outputs. Some tests only build the window
// and read lastSettings() after working the controls; others call serveSensor() and run a
// measurement against a simulated sensor whose antennas have known levels. The list below gives
// the data channels in the order the window must announce them, with the three antenna gates
// first, and the run tests address those gates by index. Settings are checked by writing files and
// reading them back, with and without the form built.
const QStringList kOtaChannels = {
    QStringLiteral("OTA Trace:Gate Ant1:W"), QStringLiteral("OTA Trace:Gate Ant2:W"),
    QStringLiteral("OTA Trace:Gate Ant3:W"), QStringLiteral("OTA Trace:Mkr Ref P:W"),
    QStringLiteral("OTA Trace:Mkr D1 dP:1"), QStringLiteral("OTA Trace:Mkr D1 dT:s"),
    QStringLiteral("OTA Trace:Mkr D2 dP:1"), QStringLiteral("OTA Trace:Mkr D2 dT:s"),
    QStringLiteral("OTA Trace:Mkr D3 dP:1"), QStringLiteral("OTA Trace:Mkr D3 dT:s"),
    QStringLiteral("OTA Trace:Mkr D4 dP:1"), QStringLiteral("OTA Trace:Mkr D4 dT:s"),
};

class OtaTraceTest : public tracetest::ScpiTraceWindowTest<CDlgOTATrace>
{
protected:
    // The default type and serial number are those of the sensor that serveSensor() puts up; the
    // two have to be changed together.
    void make(const QString& type = QStringLiteral("WMX-Z58"), const QString& serial = QStringLiteral("580001"))
    {
        makeWindow(type, serial);
    }
    // The server is started before the window is made. Reading an empty file then gives the run
    // tests the defaults to start from.
    void serveSensor()
    {
        sensor = std::make_shared<SimulatedScpiSensor>(sensortest::identity("WMX-Z58", "0x0058", "580001"),
                                                       std::make_shared<sensortest::FastSimClock>());
        // The levels lie 10 dB apart, so each antenna's gate value can be recognized: 1e-4, 1e-5
        // and 1e-6 W.
        sensor->setTraceShape(1, scpisim::cwTraceShape(-10));
        sensor->setTraceShape(2, scpisim::cwTraceShape(-20));
        sensor->setTraceShape(3, scpisim::cwTraceShape(-30));
        serveUsb(sensor);
        startServer();
        make();
        QTemporaryDir dir;
        QSettings empty(dir.filePath(QStringLiteral("e.ini")), QSettings::IniFormat);
        dlg->readSettings(&empty);
        dlg->cb_trgmode->setCurrentIndex(0);
        // Entry 6 is the default, as the settings test shows; the run tests measure with entry 0
        // instead.
        dlg->cb_averaging->setCurrentIndex(0);
    }
    // setChecked() does not emit clicked(), so the settings are applied by hand, once, after all
    // three boxes are set.
    void setAntennas(bool a1, bool a2, bool a3)
    {
        dlg->cb_ant1->setChecked(a1);
        dlg->cb_ant2->setChecked(a2);
        dlg->cb_ant3->setChecked(a3);
        dlg->gui_settings_changed();
    }
};

TEST_F(OtaTraceTest, TheTraceOtaAndStatisticsWindowsSplitTheModels)
{
    make();
    TraceDlg trace(nullptr, Qt::WindowFlags());
    StatisticsDlg statistics(nullptr, Qt::WindowFlags());
    // For each model, which of the three windows may start. WMX-Z00 is taken by all of them, while
    // the three-antenna WMX-Z58 belongs to the OTA window alone.
    const struct {
        const char* type;
        bool trace;
        bool ota;
        bool statistics;
    } cases[] = {{"WMX-Z00", true, true, true},
                 {"WMX-Z51", true, false, true},
                 {"WMX-Z58", false, true, false},
                 {"WMX-Z90", true, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const QString type = QLatin1String(c.type);
        ASSERT_TRUE(dlg->setSensor(type, QStringLiteral("1"), QString()));
        ASSERT_TRUE(trace.setSensor(type, QStringLiteral("1"), QString()));
        ASSERT_TRUE(statistics.setSensor(type, QStringLiteral("1"), QString()));
        EXPECT_EQ(trace.canStart(), c.trace);
        EXPECT_EQ(dlg->canStart(), c.ota);
        EXPECT_EQ(statistics.canStart(), c.statistics);
    }
    EXPECT_EQ(dlg->getName(), QStringLiteral("OTA Trace"));
    EXPECT_FALSE(dlg->getIcon().isNull());
}

// The OTA trace window sends the extremes of the trace time exactly too,
// on the built-in simulation and on the three-antenna model.
TEST_F(OtaTraceTest, TheTraceTimeReachesBothEndsOfTheRangeExactly)
{
    for (const char* type : {"WMX-Z00", "WMX-Z58"}) {
        SCOPED_TRACE(type);
        make(QLatin1String(type), QStringLiteral("1"));
        dlg->le_xdiv->setVal(dlg->le_xdiv->minimum());
        dlg->gui_settings_changed();
        // Compared for equality, not closeness: a rounding error on the way from the field to the
        // settings would put the time just outside the device's range.
        EXPECT_EQ(dlg->lastSettings().traceTime, dlg->sensorDevice().getMinTraceTime());
        dlg->le_xdiv->setVal(dlg->le_xdiv->maximum());
        dlg->gui_settings_changed();
        EXPECT_EQ(dlg->lastSettings().traceTime, dlg->sensorDevice().getMaxTraceTime());
        // A span of 0.2 us set from the plot must end up at exactly the least trace time too.
        dlg->slotXChanged(-1e-7, 1e-7);
        EXPECT_EQ(dlg->lastSettings().traceTime, dlg->sensorDevice().getMinTraceTime());
    }
}

TEST_F(OtaTraceTest, SourcesSendTheirCodesOnEverySensorGeneration)
{
    // Indexed by the entry of the source box: the antennas send 0, 4 and 5, the external sources
    // 1, 2 and 3.
    const int codes[] = {0, 4, 5, 1, 2, 3};
    for (const char* type : {"WMX-Z58", "WMX-Z00"}) {
        SCOPED_TRACE(type);
        make(QLatin1String(type), QStringLiteral("1"));
        // All antennas are on, as a source whose antenna is off would be moved to another entry.
        setAntennas(true, true, true);
        for (int i = 0; i < 6; ++i) {
            dlg->cb_trgsrc->setCurrentIndex(i);
            EXPECT_EQ(dlg->lastSettings().triggerSource, codes[i]) << i;
            // Level, hysteresis and dropout can be set for the antenna sources (entries 0 to 2)
            // and are locked for the external ones.
            EXPECT_EQ(dlg->le_triglev->isEnabled(), i <= 2) << i;
            EXPECT_EQ(dlg->le_hystheresis->isEnabled(), i <= 2) << i;
            EXPECT_EQ(dlg->le_dropout->isEnabled(), i <= 2) << i;
        }
    }
    EXPECT_TRUE(dlg->lastSettings().ota);
    EXPECT_FALSE(dlg->lastSettings().pulseAnalysis);
}

TEST_F(OtaTraceTest, AtLeastOneAntennaStaysOnAndTheSourceFollowsTheAntennas)
{
    make();
    setAntennas(true, false, true);
    // Antenna 1 counts 1 and antenna 3 counts 4, which makes 5.
    EXPECT_EQ(dlg->lastSettings().otaChannels, 5);
    EXPECT_TRUE(formOf(dlg)->tracePlot()->traceEnabled(0));
    EXPECT_FALSE(formOf(dlg)->tracePlot()->traceEnabled(1));
    EXPECT_TRUE(formOf(dlg)->tracePlot()->traceEnabled(2));

    // Unchecking the last antenna checks antenna 1 again, in one application.
    setAntennas(false, false, true);
    // The count shows that checking antenna 1 again does not hand the settings over a second time.
    const int before = dlg->settingsHandovers();
    // A real click, unlike setAntennas(), so the window has to react by itself.
    dlg->cb_ant3->click();
    EXPECT_EQ(dlg->settingsHandovers(), before + 1);
    EXPECT_TRUE(dlg->cb_ant1->isChecked());
    EXPECT_EQ(dlg->lastSettings().otaChannels, 1);

    // An antenna source whose antenna goes off moves to the first one on.
    setAntennas(true, true, true);
    dlg->cb_trgsrc->setCurrentIndex(1);
    // The source was antenna 2; with it off, antenna 1 is the first one on, which is entry 0.
    setAntennas(true, false, true);
    EXPECT_EQ(dlg->cb_trgsrc->currentIndex(), 0);
    EXPECT_EQ(dlg->lastSettings().triggerSource, 0);
    setAntennas(true, true, true);
    dlg->cb_trgsrc->setCurrentIndex(1);
    setAntennas(false, false, true);
    // This time only antenna 3 is left, so the source goes to entry 2, whose code is 5.
    EXPECT_EQ(dlg->cb_trgsrc->currentIndex(), 2);
    EXPECT_EQ(dlg->lastSettings().triggerSource, 5);
    // External sources stay.
    dlg->cb_trgsrc->setCurrentIndex(4);
    setAntennas(true, false, false);
    EXPECT_EQ(dlg->cb_trgsrc->currentIndex(), 4);
}

TEST_F(OtaTraceTest, SettingsFileDefaultsRoundTripAndAllAntennasOff)
{
    make();
    QTemporaryDir dir;
    // The file does not exist, so each key is missing and the values below are the defaults.
    QSettings empty(dir.filePath(QStringLiteral("empty.ini")), QSettings::IniFormat);
    dlg->readSettings(&empty);
    EXPECT_EQ(dlg->cb_trgsrc->currentIndex(), 0);
    EXPECT_EQ(dlg->cb_trgmode->currentIndex(), 0);
    EXPECT_TRUE(dlg->tb_trgslope_rise->isChecked());
    EXPECT_DOUBLE_EQ(dlg->le_triglev->doubleValue(), -10);
    EXPECT_DOUBLE_EQ(dlg->le_hystheresis->doubleValue(), 0.1);
    EXPECT_EQ(dlg->cb_averaging->currentIndex(), 6);
    EXPECT_DOUBLE_EQ(dlg->le_xdiv->doubleValue(), 1e-5);
    EXPECT_NEAR(dlg->le_trigpos->doubleValue(), 5e-5, 1e-12);
    EXPECT_TRUE(dlg->cb_ant1->isChecked() && dlg->cb_ant2->isChecked() && dlg->cb_ant3->isChecked());
    // The window is not on screen, where isVisible() would be false throughout; isVisibleTo()
    // tells whether a section would show together with its panel.
    QWidget* panel = dlg->getSettingsWidget();
    EXPECT_FALSE(dlg->w_channels->isVisibleTo(panel));
    EXPECT_FALSE(dlg->w_measurements->isVisibleTo(panel));
    EXPECT_TRUE(dlg->w_trigger->isVisibleTo(panel));
    EXPECT_FALSE(dlg->cb_enmmeas->isChecked());
    EXPECT_EQ(dlg->lastSettings().otaChannels, 7);

    QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    dlg->cb_ant2->setChecked(false);
    dlg->cb_trgsrc->setCurrentIndex(3);
    dlg->writeSettings(&s);
    // Brings the settings to the file before they are looked at.
    s.sync();
    EXPECT_EQ(s.value(QStringLiteral("OTATrace/trc.ant2.en")).toInt(), 0);
    EXPECT_FALSE(s.childGroups().contains(QStringLiteral("Marker")));
    EXPECT_FALSE(s.childGroups().contains(QStringLiteral("AutoPulse")));
    EXPECT_TRUE(s.childGroups().contains(QStringLiteral("OTATraceView"))) << s.childGroups().join(' ').toStdString();
    // A new window, so that the values checked next can only come from the file.
    make();
    dlg->readSettings(&s);
    EXPECT_TRUE(dlg->cb_ant1->isChecked());
    EXPECT_FALSE(dlg->cb_ant2->isChecked());
    EXPECT_TRUE(dlg->cb_ant3->isChecked());
    // Entry 3 is an external source and therefore stays, although antenna 2 is off.
    EXPECT_EQ(dlg->cb_trgsrc->currentIndex(), 3);
    EXPECT_EQ(dlg->lastSettings().otaChannels, 5);

    // Written by hand: all three off gives antenna 1.
    for (const char* key : {"OTATrace/trc.ant1.en", "OTATrace/trc.ant2.en", "OTATrace/trc.ant3.en"})
        s.setValue(QLatin1String(key), 0);
    // Read into the window that already shows the earlier values, so its controls have to follow a
    // second reading too.
    dlg->readSettings(&s);
    EXPECT_TRUE(dlg->cb_ant1->isChecked());
    EXPECT_FALSE(dlg->cb_ant2->isChecked() || dlg->cb_ant3->isChecked());
    EXPECT_EQ(dlg->lastSettings().otaChannels, 1);
}

// Never opened, the window writes what the form would have made of what it
// read: an antenna's trigger on an antenna that is off moves to one that is
// on, and the plot draws the antennas measured.
TEST_F(OtaTraceTest, ReadWithoutTheFormItWritesWhatTheFormWouldHaveMade)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.ini"));
    {
        QSettings s(in, QSettings::IniFormat);
        s.setValue(QStringLiteral("OTATrace/trc.ant1.en"), 0);
        s.setValue(QStringLiteral("OTATrace/trc.ant2.en"), 0);
        s.setValue(QStringLiteral("OTATrace/trc.ant3.en"), 1);
        // Entry 1 is antenna 2, which is off in this file, so the source has to move.
        s.setValue(QStringLiteral("OTATrace/trc.index.trgsource"), 1);
        s.setValue(QStringLiteral("OTATrace/gui.chan.vis"), 1);
    }
    // Indexed by the loop's flag: 0 holds the text of the window never opened, 1 that of the
    // opened one.
    QString written[2];
    for (const bool opened : {false, true}) {
        CDlgOTATrace w(nullptr, Qt::WindowFlags());
        if (opened)
            w.ensureForm();
        {
            QSettings s(in, QSettings::IniFormat);
            w.readSettings(&s);
        }
        const QString out = dir.filePath(opened ? QStringLiteral("opened.ini") : QStringLiteral("never.ini"));
        {
            // The settings object must be destroyed before the file is opened below, because its
            // destructor writes out what is still pending.
            QSettings s(out, QSettings::IniFormat);
            w.writeSettings(&s);
        }
        // Neither reading nor writing may build the form by the way, or the comparison would be
        // between two opened windows.
        EXPECT_EQ(w.hasForm(), opened);
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        written[opened] = QString::fromUtf8(f.readAll());
    }
    EXPECT_EQ(written[0], written[1]);
    QSettings s(dir.filePath(QStringLiteral("never.ini")), QSettings::IniFormat);
    // Only antenna 3 is on, so the source must have become entry 2, in the file as well.
    EXPECT_EQ(s.value(QStringLiteral("OTATrace/trc.index.trgsource")).toInt(), 2);
    EXPECT_EQ(s.value(QStringLiteral("OTATraceView/trcv.val.tren1")).toInt(), 0);
    EXPECT_EQ(s.value(QStringLiteral("OTATraceView/trcv.val.tren3")).toInt(), 1);
}

TEST_F(OtaTraceTest, DebugOptionsUnderTheirOwnPrefix)
{
    make();
    // An option counts even with text before its prefix, as the first one shows, but not behind a
    // leading #, as the last one shows.
    QStringList options{QStringLiteral("x.otatrace.thick=1"), QStringLiteral("otatrace.meastime=1"),
                        QStringLiteral("otatrace.cmd=SYST:A"), QStringLiteral("otatrace.cmd=SYST:B"),
                        QStringLiteral("#otatrace.noinfo=1")};
    dlg->setDebugOptions(options);
    EXPECT_TRUE(formOf(dlg)->tracePlot()->bThickTraces);
    EXPECT_FALSE(formOf(dlg)->tracePlot()->bStatusHidden);
    EXPECT_TRUE(dlg->showsAcquisitionTime());
    // Several commands are joined by a semicolon, in the order of the list.
    EXPECT_EQ(dlg->extraCommandText(), QStringLiteral("SYST:A;SYST:B"));
    // A second call replaces the first: options not named again fall back, and the prefix of the
    // plain trace window has no effect here.
    QStringList traceOnly{QStringLiteral("trace.thick=1")};
    dlg->setDebugOptions(traceOnly);
    EXPECT_FALSE(formOf(dlg)->tracePlot()->bThickTraces);
    EXPECT_TRUE(dlg->extraCommandText().isEmpty());
}

TEST_F(OtaTraceTest, ThreeTracesTheirGatesAndAnOverloadFromTheSimulatedSensor)
{
    serveSensor();
    dlg->req_datasink_channels();
    // The announcement must match in order as well as in content, since two string lists are
    // compared.
    EXPECT_EQ(events->configured, kOtaChannels);
    formOf(dlg)->tracePlot()->setCursorsEnabled(false, true);
    formOf(dlg)->tracePlot()->setTimeLines(-1e-5, 1e-5);
    dlg->start();
    ASSERT_TRUE(traces(2));
    EXPECT_EQ(events->messages.first(), QStringLiteral("OTA trace measurement started."));
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(formOf(dlg)->tracePlot()->traceEnabled(k)) << k;
    // Antenna 3 comes last of the three, so once its channel has a value, the other two have
    // theirs.
    ASSERT_TRUE(waitUntil([&] { return !events->channel(kOtaChannels[2]).isEmpty(); }));
    // One result: three gate values with one time stamp, in antenna order
    // and level order of the three shapes.
    ASSERT_GE(events->data.size(), 3);
    EXPECT_EQ(events->names().mid(0, 3), kOtaChannels.mid(0, 3));
    EXPECT_DOUBLE_EQ(events->data[0].time, events->data[2].time);
    // -10 dBm is 0.1 mW, or 1e-4 W; each further antenna lies a factor of ten lower. The tolerance
    // is 10 %.
    EXPECT_NEAR(events->data[0].value, 1e-4, 1e-5);
    EXPECT_NEAR(events->data[1].value, 1e-5, 1e-6);
    EXPECT_NEAR(events->data[2].value, 1e-6, 1e-7);

    const int published = events->data.size();
    int shown = 0;
    int sent = 0;
    // An ASSERT within a helper only leaves the helper; this wrapper makes the test stop as well.
    ASSERT_NO_FATAL_FAILURE(overloadAndRecover(&shown, &sent));
    EXPECT_GE(sent, published);
    // More values than were sent up to the overload prove that publishing goes on after it.
    ASSERT_TRUE(waitUntil([&] { return events->data.size() > sent; }));
    stopAndWait();
    EXPECT_EQ(events->messages.last(), QStringLiteral("OTA trace measurement stopped."));
}

TEST_F(OtaTraceTest, AntennaTwoOffIsNotDrawnButItsGateIsPublished)
{
    serveSensor();
    setAntennas(true, false, true);
    formOf(dlg)->tracePlot()->setCursorsEnabled(false, true);
    formOf(dlg)->tracePlot()->setTimeLines(-1e-5, 1e-5);
    dlg->start();
    // Waiting for antenna 3 is enough to check antenna 2 without a wait of its own, because its
    // value goes out earlier within the same result.
    ASSERT_TRUE(waitUntil([&] { return !events->channel(kOtaChannels[2]).isEmpty(); }));
    EXPECT_FALSE(formOf(dlg)->tracePlot()->traceEnabled(1));
    EXPECT_FALSE(events->channel(kOtaChannels[1]).isEmpty());
    EXPECT_TRUE(sensor->receivedCommands().size() > 0);
    stopAndWait();
}

TEST_F(OtaTraceTest, ASensorThatGoesAwayEndsTheRun)
{
    serveSensor();
    sensorGoesAwayWhileMeasuring();
}

TEST_F(OtaTraceTest, PrintoutTitleAndSourcesAndTheDataFile)
{
    make();
    QTemporaryDir home;
    // savetofile() below puts its picture into the home directory without asking, so HOME points
    // to a temporary one for this test and is set back at the end.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    ScriptedUiPrompter prompter;
    const struct {
        int index;
        const char* text;
    } sources[] = {{1, "Internal"}, {2, "Internal"}, {3, "External"}, {4, "External SMB"}, {5, "External SMB"}};
    // Entries 1 and 2 are both antennas and print the same word; entries 4 and 5 share a text as
    // well.
    for (const auto& c : sources) {
        SCOPED_TRACE(c.index);
        dlg->cb_trgsrc->setCurrentIndex(c.index);
        // A4 upright at 300 dots per inch.
        RecordingPaintDevice page(QSize(2480, 3508));
        tracetest::printPage(*dlg, &page);
        const QStringList texts = page.texts();
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_EQ(texts.first(), QStringLiteral("OTA Trace Printout"));
        const int at = texts.indexOf(QStringLiteral("Source:"));
        // The value is expected as the text painted right after its label, so the order of
        // painting is part of what is tested.
        ASSERT_GE(at, 0);
        EXPECT_EQ(texts.value(at + 1), QLatin1String(c.text));
    }
    const QString pdf = home.filePath(QStringLiteral("print.pdf"));
    // The answer is queued before the call that asks for it; the file dialog further down works in
    // the same way.
    prompter.printAnswers << pdf;
    dlg->hardcopy(false, 0, 0);
    EXPECT_TRUE(QFile::exists(pdf));

    // The same hundred values serve as all three traces, since only the column titles are checked.
    std::vector<double> v(100, 1e-6);
    formOf(dlg)->tracePlot()->addTrace(100, v.data(), v.data(), v.data());
    const QString csv = home.filePath(QStringLiteral("ota.csv"));
    prompter.fileAnswers << csv;
    dlg->savedata(QStringLiteral(";"));
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'));
    ASSERT_GT(lines.size(), 4);
    // The titles stand in the fourth line, with one column for each antenna.
    EXPECT_EQ(lines[3].trimmed(), QStringLiteral("Sample; Time /s; Ant 1 /W; Ant 2 /W; Ant 3 /W"));

    // The expected name is the day as two digits each for year, month and day, with .png behind
    // it.
    const QString day = QDate::currentDate().toString(QStringLiteral("yyMMdd")) + QStringLiteral(".png");
    dlg->savetofile(false, false, 0, 0);
    EXPECT_EQ(events->messages.last(), QStringLiteral("Graphics saved to %1.").arg(home.filePath(day)));
    qputenv("HOME", oldHome);
}

} // namespace
