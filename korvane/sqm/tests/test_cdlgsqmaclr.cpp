// The ACLR window headless: construction, the queue drain with its display
// throttle, overload banner and sink order, status lines, the scale and its
// reference steps, settings, debug options, clamps, sensor rules and the
// zero LED.
#include "sqmtestsupport.h"

#include "displays/cwidgettimeslot.h"
#include "foundation/uiprompter.h"
#include "windowbase/zeroled.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <memory>

using sqmtest::AclrWindowEvents;
using sqmtest::SinkValue;
using sqmtest::waitUntil;

namespace {

// The level expected on a bar for a power in watts: 1e-3 W gives 0 dBm. The absolute value admits
// negative readings, and the tiny addend keeps the logarithm finite, so 0 W gives -290 dBm.
double dbm(double watts)
{
    return 10 * std::log10(std::fabs(watts) + 1e-32) + 30;
}

// Tests the window without a simulated sensor or a running worker. Results are put into the
// worker's queue by hand and drained by calling meas_hasdata(), so each test decides what one tick
// finds.
class CDlgSQMAclrTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sensortest::setArguments({});
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        dlg = std::make_unique<CDlgSQMAclr>(nullptr, Qt::WindowFlags());
        // Its form as when the window is shown; made on first show otherwise.
        dlg->ensureForm();
        events = std::make_unique<AclrWindowEvents>(dlg.get());
    }
    void TearDown() override
    {
        events.reset();
        dlg.reset();
        // The time scale and the program options belong to the process, not to the window, and
        // would carry over into the next test.
        CDeviceWmxZ::resetForTesting();
        CAppOptions::resetForTesting();
    }

    // Queues a result as the worker would.
    void put(double time, const QVector<double>& values, bool overload = false, CSQMStatus status = CSQMStatus())
    {
        CSQMAclrResult r;
        r.timeStamp = time;
        r.values = values;
        r.overload = overload;
        ASSERT_TRUE(dlg->measurementThread()->putResult(r, status));
    }
    // Each value is a tenth of the one before: five(1e-3) runs from 1e-3 down to 1e-7. No two
    // channels are equal, so a swapped order shows up.
    static QVector<double> five(double base)
    {
        return {base, base / 10, base / 100, base / 1000, base / 10000};
    }
    QList<double> shownLevels() const { return formOf(dlg)->barDisplay()->averageLevels(); }

    std::unique_ptr<CDlgSQMAclr> dlg;
    std::unique_ptr<AclrWindowEvents> events;
};

} // namespace

TEST_F(CDlgSQMAclrTest, ConstructionCapabilitiesAndForms)
{
    EXPECT_EQ(dlg->getName(), QStringLiteral("SQM ACLR"));
    EXPECT_FALSE(dlg->getIcon().isNull());
    EXPECT_TRUE(dlg->hasMenuEntry());
    EXPECT_TRUE(dlg->hasToolbarEntry());
    EXPECT_TRUE(dlg->hasSettingsPanel());
    EXPECT_TRUE(dlg->isMeasurement());
    // These seven share one check, so a failure does not say which of them it was.
    for (bool b : {dlg->canSaveData(), dlg->canPrint(), dlg->canCopyToClipboard(), dlg->canSaveImage(),
                   dlg->isDataSink(), dlg->dimGeneralSettings(), dlg->isRunning()})
        EXPECT_FALSE(b);
    EXPECT_EQ(dlg->objectName(), QStringLiteral("win_dlgsqmaclr"));
    EXPECT_EQ(dlg->minimumSize(), QSize(300, 300));
    EXPECT_TRUE(dlg->hasMouseTracking());

    Ui_win_sqmaclrsettings& f = formOf(dlg)->settingsForm();
    EXPECT_EQ(dlg->getSettingsWidget()->objectName(), QStringLiteral("win_sqmaclrsettings"));
    EXPECT_EQ(f.qheadline_3->text(), QStringLiteral("  ACLR"));
    EXPECT_FALSE(f.pb_zero->isEnabled());
    EXPECT_FALSE(f.l_zero->isEnabled());
    EXPECT_TRUE(f.tb_vertical->property("expanding").toBool());
    EXPECT_TRUE(f.tb_filter->property("expanding").toBool());
    // Before any settings are read: what an empty store gives.
    EXPECT_DOUBLE_EQ(f.le_refpos->doubleValue(), 0);
    // These limits return in the other tests: the reference steps stop at them, and stored values
    // are held inside them.
    EXPECT_DOUBLE_EQ(f.le_refpos->minimum(), -150);
    EXPECT_DOUBLE_EQ(f.le_refpos->maximum(), 50);
    EXPECT_DOUBLE_EQ(f.le_bw->doubleValue(), 10e6);
    EXPECT_DOUBLE_EQ(f.le_bw->minimum(), 100);
    EXPECT_DOUBLE_EQ(f.le_bw->maximum(), 400e6);
    EXPECT_EQ(f.cb_ydiv->count(), 5);
    EXPECT_EQ(f.pb_RefLevUp->toolTip(), QStringLiteral(" Move trace down and snap position"));

    // The bars show the scale of the fields.
    CWidgetTimeslot* bars = formOf(dlg)->barDisplay();
    EXPECT_DOUBLE_EQ(bars->yMax(), 0);
    // The bottom lies ten divisions below the reference: 0 - 10 * 10 = -100.
    EXPECT_DOUBLE_EQ(bars->yMin(), -100);
    EXPECT_DOUBLE_EQ(bars->yDiv(), 10);
    EXPECT_FALSE(bars->isDataValid()) << "no bars before the first result";
    EXPECT_DOUBLE_EQ(dlg->offset(), 0);
    // 1 Hz chosen; sent as the sensor of the moment takes it.
    EXPECT_DOUBLE_EQ(dlg->frequency(), std::max(1.0, dlg->sensorDevice().limits().minFreq));

    // Read without any push by the test.
    const CSQMAclrSettings pushed = dlg->measurementThread()->settingsCopy();
    EXPECT_DOUBLE_EQ(pushed.bandwidth, 10e6) << "the constructor pushes its settings";
    EXPECT_EQ(pushed.filterType, 0);

    dlg->req_datasink_channels();
    EXPECT_EQ(events->configured, (QStringList{"ACLR:Channel:W", "ACLR:Adj L:W", "ACLR:Adj H:W", "ACLR:Alt L:W",
                                               "ACLR:Alt H:W"}));
}

TEST_F(CDlgSQMAclrTest, ResultsAreDrawnAtMostEvery200MsAndAllPublishedInTheChannelOrder)
{
    put(0.1, five(1e-3));  // within the first 200 ms: published, not drawn
    put(0.15, {1, 2, 3, 4}); // not five values: dropped
    put(0.25, five(1e-2)); // drawn
    put(0.3, five(1e-1));  // published only
    dlg->meas_hasdata();
    // Three complete results of five values each; the one with four values leaves nothing behind,
    // not even a part.
    ASSERT_EQ(events->data.size(), 15);
    EXPECT_EQ(events->names().mid(0, 5), dlg->channelNames());
    for (int i = 0; i < 5; ++i) {
        // Entries 0 to 4 are the result at 0.1, 5 to 9 the one at 0.25 and 10 to 14 the one at
        // 0.3.
        EXPECT_DOUBLE_EQ(events->data.at(i).value, five(1e-3).at(i));
        EXPECT_DOUBLE_EQ(events->data.at(i).time, 0.1);
        EXPECT_DOUBLE_EQ(events->data.at(5 + i).value, five(1e-2).at(i));
        EXPECT_DOUBLE_EQ(events->data.at(10 + i).time, 0.3);
    }
    // Bars: alternate low, adjacent low, channel, adjacent high, alternate high.
    const QVector<double> v = five(1e-2);
    // The indices count in channel order, so v[0], the channel, lands on the middle bar.
    const QList<double> expected{dbm(v[3]), dbm(v[1]), dbm(v[0]), dbm(v[2]), dbm(v[4])};
    ASSERT_EQ(shownLevels().size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(shownLevels().at(i), expected.at(i), 1e-9) << i;
    // Each result has a single value for a channel, which serves as both peak and average.
    EXPECT_EQ(formOf(dlg)->barDisplay()->peakLevels(), formOf(dlg)->barDisplay()->averageLevels());
    EXPECT_TRUE(formOf(dlg)->barDisplay()->isDataValid());
}

TEST_F(CDlgSQMAclrTest, AnOverloadAtADueTickShowsTheBannerEndsTheTickAndTheNextDrawnResultClearsIt)
{
    put(0.3, five(1e-3), true);  // due: banner, neither drawn nor published
    put(0.35, five(1e-4));       // waits for the next tick
    dlg->meas_hasdata();
    EXPECT_TRUE(events->data.isEmpty());
    EXPECT_EQ(formOf(dlg)->barDisplay()->message(), QStringLiteral("! Level Overrange !"));
    EXPECT_EQ(events->messages, QStringList{QStringLiteral("Level overrange. Reduce power immediately!")});
    EXPECT_TRUE(dlg->isOverloadShown());
    // The drain stopped at the overload, so the result at 0.35 is still in the queue.
    EXPECT_EQ(dlg->measurementThread()->queuedResults(), 1);

    // Only 100 ms after the overloaded tick at 0.3, so no display is due. The overload flag is
    // looked at only when one is, and both this result and the one at 0.35 are published.
    put(0.4, five(1e-5), true); // overloaded between two displays: published
    dlg->meas_hasdata();
    EXPECT_EQ(events->data.size(), 10);
    // Still there, since neither of the two results was drawn. The banner therefore counts as a
    // display and starts a new 200 ms interval.
    EXPECT_EQ(formOf(dlg)->barDisplay()->message(), QStringLiteral("! Level Overrange !"));

    // 300 ms after the banner, so the display is due again.
    put(0.6, five(1e-6)); // drawn: the banner goes
    dlg->meas_hasdata();
    EXPECT_EQ(formOf(dlg)->barDisplay()->message(), QString());
    EXPECT_FALSE(dlg->isOverloadShown());
    // Three published results; the overloaded one at 0.3 never reached the sinks.
    EXPECT_EQ(events->data.size(), 15);
}

TEST_F(CDlgSQMAclrTest, StatusLines)
{
    struct Case {
        double attenuation;
        double bandwidth;
        bool tracking;
        double trackingFrequency;
        QStringList lines;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Attenuations are shown in whole dB. The expected texts fit adding 0.5 and cutting off the
    // fraction: 29.6 becomes 30.1 and then 30, 0.4 becomes 0.9 and then 0, -3.7 becomes -3.2 and
    // then -3. A value that is not finite is shown as dashes, and the frequency line appears only
    // while tracking.
    const Case cases[] = {
        {29.6, 5e6, false, 0, {"ATT|30 dB", "FLT|5 MHz"}},
        {0.4, 1.25e6, true, 1.842525e9, {"ATT|0 dB", "FLT|1.25 MHz", "FT|1.842525 GHz"}},
        {-3.7, 120e6, false, 0, {"ATT|-3 dB", "FLT|120 MHz"}},
        {nan, 5e6, false, 0, {"ATT|---", "FLT|5 MHz"}},
        {inf, 5e6, false, 0, {"ATT|---", "FLT|5 MHz"}},
        {-inf, 5e6, false, 0, {"ATT|---", "FLT|5 MHz"}},
    };
    for (const Case& c : cases) {
        CSQMStatus s;
        s.attenuation = c.attenuation;
        s.resolutionBandwidth = c.bandwidth;
        s.tracking = c.tracking;
        s.trackingFrequency = c.trackingFrequency;
        EXPECT_EQ(CDlgSQMAclr::statusLines(s), c.lines) << c.attenuation;
    }
    // The drawn result's status reaches the display.
    CSQMStatus s;
    s.attenuation = 30;
    s.resolutionBandwidth = 5e6;
    // A time of 0.5 makes the display due, so this result is drawn and not merely published.
    put(0.5, five(1e-3), false, s);
    dlg->meas_hasdata();
    EXPECT_EQ(formOf(dlg)->barDisplay()->labels(), (QStringList{"ATT|30 dB", "FLT|5 MHz"}));
}

TEST_F(CDlgSQMAclrTest, ScaleAndReferenceSteps)
{
    struct Step {
        int index;
        double step;
    };
    // The five entries give 1, 2, 5, 10 and 20 dB. Any other index tried here, including the -1 of
    // an empty selection, gives 10.
    for (const Step& s : {Step{0, 1}, Step{1, 2}, Step{2, 5}, Step{3, 10}, Step{4, 20}, Step{-1, 10}, Step{5, 10},
                          Step{7, 10}})
        EXPECT_DOUBLE_EQ(CDlgSQMAclr::yDivStep(s.index), s.step) << s.index;

    Ui_win_sqmaclrsettings& f = formOf(dlg)->settingsForm();
    f.cb_ydiv->setCurrentIndex(3);
    f.le_refpos->setVal(45.0);
    EXPECT_DOUBLE_EQ(formOf(dlg)->barDisplay()->yMax(), 45);
    // Ten divisions of 10 dB below the reference: 45 - 100 = -55.
    EXPECT_DOUBLE_EQ(formOf(dlg)->barDisplay()->yMin(), -55);
    // This button adds one division to the reference. 45 + 10 = 55 exceeds the maximum of 50, and
    // the step is dropped as a whole instead of stopping at 50.
    f.pb_RefLevDown->click();
    EXPECT_DOUBLE_EQ(f.le_refpos->doubleValue(), 45) << "55 dB is beyond the field";
    f.le_refpos->setVal(40.0);
    f.pb_RefLevDown->click();
    EXPECT_DOUBLE_EQ(f.le_refpos->doubleValue(), 50);
    EXPECT_DOUBLE_EQ(formOf(dlg)->barDisplay()->yMax(), 50);
    f.cb_ydiv->setCurrentIndex(4);
    // The larger division moves only the bottom: 50 - 10 * 20 = -150.
    EXPECT_DOUBLE_EQ(formOf(dlg)->barDisplay()->yMin(), -150);
    EXPECT_DOUBLE_EQ(formOf(dlg)->barDisplay()->yDiv(), 20);
    // The other button takes one division away, now 20 dB: 50 - 20 = 30.
    f.pb_RefLevUp->click();
    EXPECT_DOUBLE_EQ(f.le_refpos->doubleValue(), 30);
    f.le_refpos->setVal(-140.0);
    f.pb_RefLevUp->click();
    EXPECT_DOUBLE_EQ(f.le_refpos->doubleValue(), -140) << "-160 dB is below the field";

    // Each headline button hides its section on one click and shows it again on the next.
    f.tb_vertical->click();
    EXPECT_TRUE(f.w_vertical->isHidden());
    f.tb_filter->click();
    EXPECT_TRUE(f.w_filter->isHidden());
    f.tb_filter->click();
    EXPECT_FALSE(f.w_filter->isHidden());
}

TEST_F(CDlgSQMAclrTest, SettingsGroupWithDefaultsBadValuesAndAnIndexBeyondTheList)
{
    QTemporaryDir dir;
    QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    // The file does not exist yet, so each key falls back to its default.
    dlg->readSettings(&s);
    Ui_win_sqmaclrsettings& f = formOf(dlg)->settingsForm();
    EXPECT_DOUBLE_EQ(f.le_refpos->doubleValue(), 0);
    EXPECT_EQ(f.cb_ydiv->currentIndex(), 3);
    EXPECT_DOUBLE_EQ(f.le_bw->doubleValue(), 10e6);
    EXPECT_DOUBLE_EQ(dlg->measurementThread()->settingsCopy().bandwidth, 10e6);
    EXPECT_DOUBLE_EQ(formOf(dlg)->barDisplay()->yMax(), 0);

    s.setValue(QStringLiteral("SQMACLR/aclr.val.yref"), -20.5);
    // The list has five entries, so index 7 selects none and the box ends at -1.
    s.setValue(QStringLiteral("SQMACLR/aclr.idx.ydiv"), 7);
    s.setValue(QStringLiteral("SQMACLR/aclr.val.bw"), QStringLiteral("nan"));
    dlg->readSettings(&s);
    EXPECT_DOUBLE_EQ(f.le_refpos->doubleValue(), -20.5);
    EXPECT_EQ(f.cb_ydiv->currentIndex(), -1);
    EXPECT_DOUBLE_EQ(formOf(dlg)->barDisplay()->yDiv(), 10);
    // With no entry selected the division is 10 dB: -20.5 - 10 * 10 = -120.5.
    EXPECT_DOUBLE_EQ(formOf(dlg)->barDisplay()->yMin(), -120.5);
    EXPECT_DOUBLE_EQ(f.le_bw->doubleValue(), 10e6) << "no number reads as the default";

    // Changed on the form and not read again, so the values written below must come from the
    // fields.
    f.cb_ydiv->setCurrentIndex(1);
    f.le_bw->setVal(2.5e6);
    dlg->writeSettings(&s);
    EXPECT_EQ(s.value(QStringLiteral("SQMACLR/aclr.idx.ydiv")).toInt(), 1);
    EXPECT_DOUBLE_EQ(s.value(QStringLiteral("SQMACLR/aclr.val.bw")).toDouble(), 2.5e6);
    EXPECT_DOUBLE_EQ(s.value(QStringLiteral("SQMACLR/aclr.val.yref")).toDouble(), -20.5);
    // No store is given; the call must simply return.
    dlg->readSettings(nullptr);
}

// Read before the window is opened, the settings are written back as read
// (held inside the fields' limits) without a form; once opened, the form
// and the worker take them.
TEST(CDlgSQMAclrState, SettingsReadBeforeTheFormAreWrittenBackAndShownOnceOpened)
{
    // A plain test without the fixture, whose SetUp would make the form at once.
    sensortest::setArguments({});
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.ini"));
    {
        // The block closes the store, so the values are in the file before the window reads them.
        QSettings s(in, QSettings::IniFormat);
        s.setValue(QStringLiteral("SQMACLR/aclr.idx.ydiv"), 7);
        s.setValue(QStringLiteral("SQMACLR/aclr.val.bw"), 9e9);
        s.setValue(QStringLiteral("SQMACLR/aclr.val.yref"), -12.5);
    }
    // The counter covers the whole process, so only its change during this test means anything.
    const int formsBefore = BaseDlg::formsMadeOnFirstShow();
    CDlgSQMAclr dlg(nullptr, Qt::WindowFlags());
    {
        QSettings s(in, QSettings::IniFormat);
        dlg.readSettings(&s);
    }
    QSettings out(dir.filePath(QStringLiteral("out.ini")), QSettings::IniFormat);
    dlg.writeSettings(&out);
    // The index is corrected without a form as well: 7 is written back as -1.
    EXPECT_EQ(out.value(QStringLiteral("SQMACLR/aclr.idx.ydiv")).toInt(), -1) << "no entry";
    EXPECT_DOUBLE_EQ(out.value(QStringLiteral("SQMACLR/aclr.val.bw")).toDouble(), 400e6) << "the field's maximum";
    EXPECT_DOUBLE_EQ(out.value(QStringLiteral("SQMACLR/aclr.val.yref")).toDouble(), -12.5);
    EXPECT_FALSE(dlg.hasForm());
    EXPECT_EQ(BaseDlg::formsMadeOnFirstShow(), formsBefore);

    // Showing the window makes the form, which takes over the values held so far.
    dlg.show();
    ASSERT_TRUE(dlg.hasForm());
    Ui_win_sqmaclrsettings& f = formOf(dlg).settingsForm();
    EXPECT_EQ(f.cb_ydiv->currentIndex(), -1);
    EXPECT_DOUBLE_EQ(f.le_refpos->doubleValue(), -12.5);
    EXPECT_DOUBLE_EQ(f.le_bw->doubleValue(), 400e6);
    EXPECT_DOUBLE_EQ(formOf(dlg).barDisplay()->yMax(), -12.5);
    // -12.5 - 10 * 10 = -112.5, as the missing entry again stands for 10 dB.
    EXPECT_DOUBLE_EQ(formOf(dlg).barDisplay()->yMin(), -112.5);
    EXPECT_DOUBLE_EQ(dlg.measurementThread()->settingsCopy().bandwidth, 400e6);

    // A change on the form is the state's, and so written.
    f.cb_ydiv->setCurrentIndex(0);
    f.le_refpos->setVal(-40.0);
    // Entry 0 is 1 dB per division: -40 - 10 * 1 = -50.
    EXPECT_DOUBLE_EQ(formOf(dlg).barDisplay()->yMin(), -50);
    dlg.writeSettings(&out);
    EXPECT_EQ(out.value(QStringLiteral("SQMACLR/aclr.idx.ydiv")).toInt(), 0);
    EXPECT_DOUBLE_EQ(out.value(QStringLiteral("SQMACLR/aclr.val.yref")).toDouble(), -40);
    // There is no fixture here to do this after the test.
    CAppOptions::resetForTesting();
}

TEST_F(CDlgSQMAclrTest, DebugOptionsGiveTheExtraCommands)
{
    struct Case {
        QStringList lines;
        const char* commands;
    };
    // The rows fix how a line is read. The key counts in any case and also inside a longer key, a
    // line starting with # is skipped, and other windows' keys are ignored. Text after a second
    // equals sign is dropped, blanks are trimmed and reduced to one, and several commands are
    // joined with semicolons in the order of the lines.
    const Case cases[] = {
        {{"sqmaclr.cmd=TRIG:DEL 0.001", "SQMACLR.CMD=  SENS:AVER:COUN  16 "}, "TRIG:DEL 0.001;SENS:AVER:COUN 16"},
        {{"#sqmaclr.cmd=TRIG:DEL 1", "sqmaclr.cmd=TRIG:HOLD 0.5"}, "TRIG:HOLD 0.5"},
        {{"sqmaclr.cmd=TRIG:HOLD 0.5=ignored"}, "TRIG:HOLD 0.5"},
        {{"contav.cmd=FORM ASC", "sqmsigcheck.cmd=INIT"}, ""},
        {{"x.sqmaclr.cmd.y=\tINIT:CONT   OFF\t"}, "INIT:CONT OFF"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        QStringList lines = c.lines;
        dlg->setDebugOptions(lines);
        EXPECT_EQ(dlg->extraCommandText(), QLatin1String(c.commands)) << lines.join(QLatin1Char('|')).toStdString();
    }
    QStringList lines{QStringLiteral("sqmaclr.cmd=TRIG:DEL 0")};
    dlg->setDebugOptions(lines);
    EXPECT_TRUE(dlg->measurementThread()->settingsCopy().extraCommands.isEmpty()) << "sent with the next push";
    // setDebugOptions() only keeps the commands in the window; this push carries them to the
    // worker's copy.
    dlg->gui_settings_changed();
    EXPECT_EQ(dlg->measurementThread()->settingsCopy().extraCommands, QStringLiteral("TRIG:DEL 0"));
}

TEST_F(CDlgSQMAclrTest, OffsetAndFrequencyAreClampedWithAMessage)
{
    // A sensor is needed first, because the frequency limits below are those of the chosen one.
    ASSERT_TRUE(dlg->setSensor(QLatin1String(sqmtest::kType), QLatin1String(sqmtest::kSerial), QString()));
    events->messages.clear();
    struct Case {
        double offset;
        double kept;
        const char* message;
    };
    for (const Case& c : {Case{-250, -200, "Offset limit reached (-200.0)."},
                          Case{200.5, 200, "Offset limit reached (+200.0)."}, Case{12.5, 12.5, nullptr}}) {
        events->messages.clear();
        dlg->setOffset(c.offset);
        EXPECT_DOUBLE_EQ(dlg->offset(), c.kept);
        // The worker gets the limited value too, not the one asked for.
        EXPECT_DOUBLE_EQ(dlg->measurementThread()->settingsCopy().offset, c.kept);
        EXPECT_EQ(events->messages, c.message ? QStringList{QLatin1String(c.message)} : QStringList());
    }
    // The limits are asked from the device, so the cases hold for whatever range it reports.
    const double lo = dlg->sensorDevice().getMinFreq();
    const double hi = dlg->sensorDevice().getMaxFreq();
    ASSERT_LT(lo, hi);
    // The frequency is sent inside the sensor's range; the main window's
    // strip says what it holds, once for every window: the window says
    // nothing.
    for (const Case& c : {Case{lo / 2, lo, nullptr}, Case{hi * 2, hi, nullptr},
                          Case{(lo + hi) / 2, (lo + hi) / 2, nullptr}}) {
        events->messages.clear();
        // The struct is used again here, and its offset member carries the frequency in hertz.
        dlg->setFreqGHz(c.offset);
        EXPECT_DOUBLE_EQ(dlg->frequency(), c.kept);
        EXPECT_DOUBLE_EQ(dlg->measurementThread()->settingsCopy().frequency, c.kept);
        EXPECT_EQ(events->messages, c.message ? QStringList{QLatin1String(c.message)} : QStringList());
    }
}

TEST_F(CDlgSQMAclrTest, SensorChangesCanStartAndTheSimulationMark)
{
    // An unknown sensor does not bar the start; only a known one of another kind does, as shown
    // further down.
    EXPECT_TRUE(dlg->canStart()) << "no sensor type selected";
    EXPECT_TRUE(formOf(dlg)->barDisplay()->bSimulation == false);
    workertest::TraceLines trace;
    ASSERT_TRUE(dlg->setSensor(QLatin1String(sqmtest::kType), QLatin1String(sqmtest::kSerial), QString()));
    EXPECT_TRUE(dlg->canStart());
    EXPECT_FALSE(formOf(dlg)->barDisplay()->bSimulation);
    EXPECT_EQ(formOf(dlg)->barDisplay()->toolTip(), QStringLiteral("WMX-Z90 900001"));
    EXPECT_FALSE(formOf(dlg)->settingsForm().l_zero->isEnabled());

    struct Case {
        const char* type;
        const char* serial;
        const char* message;
    };
    // An empty type and an empty serial number give the same message; a type that is filled in but
    // unknown gives its own.
    for (const Case& c : {Case{"", "1", "Sensor change not possible. Invalid sensor settings."},
                          Case{"WMX-Z90", "", "Sensor change not possible. Invalid sensor settings."},
                          Case{"NO-SUCH", "1", "Sensor change not possible. Invalid sensor type."}}) {
        trace.clear();
        EXPECT_FALSE(dlg->setSensor(QLatin1String(c.type), QLatin1String(c.serial), QString())) << c.type;
        EXPECT_EQ(trace.take(Tracer::Error), QStringList{QLatin1String(c.message)});
        // Each refusal must come before anything is changed, so the sensor chosen above is still
        // in place after all three.
        EXPECT_TRUE(dlg->sensorDevice().isSQMSensor()) << "the previous sensor stays";
        EXPECT_EQ(dlg->sensorDevice().getSerialNumber(), QStringLiteral("900001"));
    }

    // The choice itself succeeds, and only the start is barred.
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    EXPECT_FALSE(dlg->canStart()) << "not a frequency-selective sensor";
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString()));
    // Compared with the device's own answer and not with a fixed value, so the check holds whether
    // or not the type is known.
    EXPECT_EQ(formOf(dlg)->barDisplay()->bSimulation, !dlg->sensorDevice().isKnownSensorType());
}

TEST_F(CDlgSQMAclrTest, SettingsPushesCarryTheSharedRecordAndTheDisplayFlags)
{
    CSQMSettings shared;
    shared.attenuationMode = CSQMSettings::Attenuation30dB;
    shared.filterType = CSQMSettings::FilterNormal;
    dlg->setSQMSettings(&shared);
    dlg->setDisableTransparency(true);
    dlg->setDisableAntiAliasing(true);
    dlg->slotGammaChanged(true, 0.2, 45);
    dlg->slotSParaChanged(3, true);
    formOf(dlg)->settingsForm().le_bw->setVal(3e6);
    const CSQMSettings copy = dlg->measurementThread()->sqmSettingsCopy();
    // Attenuation30dB has the value 2 and comes from the shared record.
    EXPECT_EQ(copy.attenuationMode, 2);
    EXPECT_EQ(copy.filterType, 0);
    // The bandwidth is that of the window's own field; the shared record was never given 3 MHz.
    EXPECT_DOUBLE_EQ(copy.resolutionBandwidth, 3e6);
    const CSQMAclrSettings record = dlg->measurementThread()->settingsCopy();
    EXPECT_TRUE(record.gammaEnabled);
    EXPECT_DOUBLE_EQ(record.gammaMagnitude, 0.2);
    EXPECT_DOUBLE_EQ(record.gammaPhase, 45);
    EXPECT_TRUE(record.sParaEnabled);
    EXPECT_EQ(record.sParaDevice, 3);
    EXPECT_TRUE(formOf(dlg)->barDisplay()->bNoTransparency);
    EXPECT_TRUE(formOf(dlg)->barDisplay()->bNoAntiAliasing);

    // Called directly, as no worker runs here to report its applied settings.
    dlg->meas_erase_data_widget();
    EXPECT_FALSE(formOf(dlg)->barDisplay()->isDataValid());
    EXPECT_EQ(events->messages.last(), QStringLiteral("Settings changed."));
    dlg->meas_error();
    EXPECT_EQ(events->messages.last(), QStringLiteral("Measurement error. See log for details."));
    EXPECT_EQ(events->showLog, 1);
}

TEST_F(CDlgSQMAclrTest, ZeroLedStatesAndAResultDuringTheBlinkIsHandledOnceOnTheNormalTimer)
{
    Ui_win_sqmaclrsettings& f = formOf(dlg)->settingsForm();
    // Pictures are compared as images, because QImage compares contents and QPixmap has no such
    // comparison.
    const QImage blue = QPixmap(QLatin1String(ZeroLed::kBlue)).toImage();
    const QImage green = QPixmap(QLatin1String(ZeroLed::kGreen)).toImage();
    const QImage red = QPixmap(QLatin1String(ZeroLed::kRed)).toImage();
    dlg->zero_begin();
    EXPECT_EQ(f.l_zero->pixmap(Qt::ReturnByValue).toImage(), blue);
    EXPECT_TRUE(f.l_zero->isEnabled());
    dlg->zero_complete();
    EXPECT_EQ(f.l_zero->pixmap(Qt::ReturnByValue).toImage(), green);

    // A short interval keeps the blinking brief; the number of ticks does not depend on it.
    formOf(dlg)->zeroBlinkTimer().setInterval(2);
    QSignalSpy ticks(&formOf(dlg)->zeroBlinkTimer(), &QTimer::timeout);
    dlg->zero_error();
    EXPECT_EQ(f.l_zero->pixmap(Qt::ReturnByValue).toImage(), red);
    // Queued while the LED blinks, to show that the blink timer has no part in draining.
    put(0.5, five(1e-3));
    // The blinking ends by stopping its own timer, so an inactive timer means it has run its
    // course.
    ASSERT_TRUE(waitUntil([&] { return !formOf(dlg)->zeroBlinkTimer().isActive(); }));
    EXPECT_EQ(ticks.count(), 18) << "nine times off and on";
    EXPECT_TRUE(f.l_zero->isEnabled()) << "ends lit";
    EXPECT_TRUE(events->data.isEmpty()) << "the blink does not drain the queue";
    dlg->meas_hasdata();
    // The second call finds the queue empty: five values in all, not ten.
    dlg->meas_hasdata();
    EXPECT_EQ(events->data.size(), 5);

    // No measurement is running, so the request must not be kept for a later start.
    dlg->gui_zero();
    EXPECT_FALSE(dlg->measurementThread()->isZeroRequested()) << "only while measuring";
}
