// The continuous-average window headless: construction, sensor changes,
// debug options, the queue drain and data-sink publication, the display
// rules, scales, sound, zero LED and the measurement's lifecycle on the
// built-in simulation.
#include "average/cmeascontav.h"
#include "average/contavdlg.h"
#include "averagetestsupport.h"
#include "contavtestsupport.h"
#include "sensortestsupport.h"

#include "displays/cwidgetbar.h"
#include "displays/cwidgetnumeric.h"
#include "displays/cwidgettrend.h"
#include "foundation/uiprompter.h"
#include "foundation/uisoundplayer.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

using averagetest::kCount;
using averagetest::kPav;
using averagetest::kPpk;
using averagetest::kRel;
using averagetest::kRelPercent;
using averagetest::SinkValue;
using averagetest::TraceLines;
using averagetest::waitUntil;
using averagetest::WindowEvents;

namespace {

// Each test gets a new window on the sensor type WMX-Z00 and talks to it in one of two ways. Most
// push readings in with feed(), which runs entirely on the test thread without a started worker;
// the lifecycle tests call start() and wait for events instead.
class ContAvDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Process-wide state has to be in place before make() builds the window: the classic-mode
        // test at the end shows that the arguments decide how the window is constructed.
        sensortest::setArguments({});
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        make();
    }
    void TearDown() override
    {
        // The recorder was built on the raw window pointer, so it goes first, the reverse of the
        // order in make(). Both resets do nothing when a test has already released or destroyed
        // the objects itself.
        events.reset();
        dlg.reset();
        // Static state is put back only after the window is gone, so that no live window sees it
        // change and the next test starts from the defaults.
        CDeviceWmxZ::resetForTesting();
        CAppOptions::resetForTesting();
    }

    void make(const QString& type = QStringLiteral("WMX-Z00"), const QString& serial = QStringLiteral("000000"))
    {
        // Assigning to dlg destroys an earlier window, so a recorder still attached to it is
        // dropped beforehand.
        events.reset();
        dlg = std::make_unique<ContAvDlg>(nullptr, Qt::WindowFlags());
        // Its form as when the window is shown; made on first show otherwise.
        dlg->ensureForm();
        // Attached before the sensor is set, so whatever the window reports during setSensor() is
        // recorded too. The channel test relies on this: two requests and one sensor change in
        // between must give exactly two lists.
        events = std::make_unique<WindowEvents>(dlg.get());
        // The number passes through unscaled: the construction test reads 1e9 back from the
        // worker's settings.
        dlg->setFreqGHz(1e9);
        // A fatal failure here ends only make(), but since SetUp() calls it, GoogleTest then skips
        // the test body.
        ASSERT_TRUE(dlg->setSensor(type, serial, QString()));
    }

    // Queues readings as the worker would and lets the poll tick drain them.
    void feed(int n, double firstTime, double step, double average, double peak, bool overload = false)
    {
        // Timestamps are computed from the index, not summed up, so rounding errors do not grow.
        // feed(100, 0.01, 0.01, ...) gives 0.01 s to 1.00 s. Times should run on from one call to
        // the next within a test, because the readouts refresh by these timestamps.
        for (int i = 0; i < n; ++i) {
            CContAvResult r;
            r.average = average;
            r.peak = peak;
            r.averageCount = 64;
            r.aperture = 0.02;
            r.overload = overload;
            r.timestamp = firstTime + i * step;
            // A refused reading leaves feed() at once, without the drain below, while the calling
            // test goes on after the failure.
            ASSERT_TRUE(dlg->measurementThread()->putResult(r, CSQMStatus()));
        }
        // Calling the tick directly makes the drain synchronous, so a test can check the readouts
        // and the recorded channels on the line after feed() without running an event loop.
        dlg->meas_hasdata();
    }

    // The accessors look the widget up through dlg at each call, so they must not be used once a
    // test has reset or released dlg.
    Ui_win_contav_settings& form() { return formOf(dlg)->settingsForm(); }
    CWidgetNumeric* numeric() { return formOf(dlg)->numericReadout(); }
    CWidgetBar* bar() { return formOf(dlg)->barReadout(); }
    CWidgetTrend* trend() { return formOf(dlg)->trendReadout(); }

    void setRelative(bool on)
    {
        // setChecked() does not emit clicked(), so the slot is called by hand. The button comes
        // first because the slot takes no argument that would tell it the new mode.
        dlg->pb_rel->setChecked(on);
        dlg->gui_set_rel_abs();
    }

    // Declared before events, so that it is destroyed after it even if TearDown() did not reset
    // the two.
    std::unique_ptr<ContAvDlg> dlg;
    std::unique_ptr<WindowEvents> events;
};

// Nothing has been fed or started here, so the expected values are what construction and the first
// setSensor() leave behind. A change to any default in the window shows up in this test first.
TEST_F(ContAvDlgTest, ConstructionGivesTheIdleWindow)
{
    EXPECT_EQ(dlg->getName(), QStringLiteral("Continuous"));
    EXPECT_FALSE(dlg->getIcon().isNull());
    EXPECT_EQ(dlg->getIcon().size(), QSize(32, 32));
    EXPECT_TRUE(dlg->hasMenuEntry());
    EXPECT_TRUE(dlg->hasSettingsPanel());
    EXPECT_TRUE(dlg->hasToolbarEntry());
    EXPECT_FALSE(dlg->canSaveData());
    EXPECT_FALSE(dlg->canPrint());
    EXPECT_FALSE(dlg->canCopyToClipboard());
    EXPECT_FALSE(dlg->canSaveImage());
    EXPECT_TRUE(dlg->isMeasurement());
    EXPECT_FALSE(dlg->isDataSink());
    EXPECT_FALSE(dlg->dimGeneralSettings());
    EXPECT_FALSE(dlg->isRunning());
    EXPECT_TRUE(dlg->canStart());
    ASSERT_NE(dlg->getSettingsWidget(), nullptr);
    EXPECT_EQ(dlg->getSettingsWidget()->parentWidget(), dlg.get());
    EXPECT_EQ(dlg->getSettingsWidget()->layout()->alignment(), Qt::AlignTop);

    // The unit code is the item's user data, not its position: index 3 carries code 5 and index 4
    // code 6. Tests that choose a unit set the index, while unitCode() returns the code.
    QList<int> codes;
    for (int i = 0; i < dlg->cb_unit->count(); ++i)
        codes << dlg->cb_unit->itemData(i, Qt::UserRole).toInt();
    EXPECT_EQ(codes, (QList<int>{0, 1, 2, 5, 6}));
    EXPECT_EQ(dlg->cb_unit->currentText(), QStringLiteral("dBm"));
    EXPECT_EQ(dlg->unitCode(), 1);
    EXPECT_FALSE(dlg->pb_ref->isEnabled());
    EXPECT_FALSE(dlg->pb_rel->isEnabled());
    EXPECT_FALSE(form().pb_zero->isEnabled());
    EXPECT_FALSE(form().l_zero->isEnabled());
    EXPECT_FALSE(numeric()->isValid());
    // NaN stands for no level at all; 0 would be a valid position on a dBm scale.
    EXPECT_TRUE(std::isnan(bar()->averageLevel())) << "no pointer before the first reading";
    EXPECT_TRUE(std::isnan(bar()->peakLevel()));
    EXPECT_TRUE(form().tb_averaging->property("expanding").toBool());
    EXPECT_TRUE(form().tb_other->property("expanding").toBool());
    EXPECT_FALSE(dlg->pb_analog->isHidden());
    EXPECT_FALSE(dlg->pb_trendstat->isHidden());
    EXPECT_TRUE(dlg->isFastMode());
    EXPECT_TRUE(dlg->measurementThread()->isFastMode());
    EXPECT_EQ(dlg->measurementThread()->parent(), dlg.get());
    EXPECT_EQ(dlg->measurementThread()->queueCapacity(), 10000);

    EXPECT_EQ(numeric()->parentWidget(), dlg->w_numeric);
    EXPECT_EQ(bar()->parentWidget(), dlg->w_bar);
    EXPECT_EQ(trend()->parentWidget(), dlg->w_trend);
    EXPECT_FALSE(numeric()->isValid());
    EXPECT_FALSE(numeric()->isHold());
    EXPECT_FALSE(numeric()->isWarning());
    EXPECT_TRUE(numeric()->isSimulation());

    // The limits stop one step short of 0 and 100 %, and the three decimals are just enough to
    // enter them.
    EXPECT_DOUBLE_EQ(form().le_dutycycle->minimum(), 0.001);
    EXPECT_DOUBLE_EQ(form().le_dutycycle->maximum(), 99.999);
    EXPECT_DOUBLE_EQ(form().le_dutycycle->doubleValue(), 10);
    EXPECT_EQ(form().le_dutycycle->decimals(), 3);
    EXPECT_EQ(form().le_dutycycle->unit(), QStringLiteral("%"));
    EXPECT_EQ(form().le_win->unit(), QStringLiteral("s"));
    // The simulated sensor's aperture limits and averaging counts.
    EXPECT_DOUBLE_EQ(form().le_win->minimum(), 10e-6);
    EXPECT_DOUBLE_EQ(form().le_win->maximum(), 2);
    // The first and last entries fit powers of two, with entry i standing for 2^i: entry 0 is 1,
    // entry 20 is 1048576, and the settings test picks index 8 to get 256.
    ASSERT_EQ(form().cb_avcnt->count(), 21);
    EXPECT_EQ(form().cb_avcnt->itemText(0), QStringLiteral("1"));
    EXPECT_EQ(form().cb_avcnt->itemText(20), QStringLiteral("1048576"));
    EXPECT_FALSE(form().cb_avcnt->itemIcon(0).isNull());
    // Index 0 is automatic averaging and index 1 manual; the count can be chosen only in the
    // manual case.
    EXPECT_EQ(form().cb_filter->currentIndex(), 0);
    EXPECT_FALSE(form().cb_avcnt->isEnabled()) << "automatic averaging";

    EXPECT_EQ(dlg->settingsRecord().aperture, 0.02) << "the model's aperture while not manual";
    EXPECT_TRUE(dlg->settingsRecord().autoAveraging);
    EXPECT_DOUBLE_EQ(dlg->measurementThread()->settingsCopy().frequency, 1e9);
}

TEST_F(ContAvDlgTest, SensorChangesAndTheirRefusals)
{
    TraceLines trace;
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    EXPECT_FALSE(numeric()->isSimulation());
    EXPECT_EQ(numeric()->toolTip(), QStringLiteral("WMX-Z51 101234"));
    // The scales are already right after setSensor() alone, with no range change sent by a worker:
    // the window takes the limits from the selected model.
    EXPECT_TRUE(trend()->isPeakShown());
    EXPECT_TRUE(bar()->isPeakVisible());
    EXPECT_TRUE(bar()->showsOverRange());
    EXPECT_DOUBLE_EQ(bar()->majorDiv(), 10);
    EXPECT_DOUBLE_EQ(trend()->gridStepSize(), 10);
    EXPECT_DOUBLE_EQ(trend()->yMinimum(), -80) << "-70 dBm is a multiple of ten";
    EXPECT_DOUBLE_EQ(trend()->yMaximum(), 30);
    EXPECT_EQ(form().cb_avcnt->count(), 21);
    QStringList lines = trace.take(Tracer::Debug);
    EXPECT_TRUE(lines.contains(QStringLiteral("Continuous using WMX-Z51 101234")));

    struct Refusal {
        const char* type;
        const char* serial;
        const char* text;
    };
    // The rows also fix the order of the checks. With an unknown type and an empty serial number
    // the settings message wins; the type message appears only when both fields are filled in.
    const Refusal refusals[] = {
        {"WMX-Z11", "", "Sensor change not possible. Invalid sensor settings."},
        {"", "111111", "Sensor change not possible. Invalid sensor settings."},
        {"WMX-Q99", "", "Sensor change not possible. Invalid sensor settings."},
        {"WMX-Q99", "111111", "Sensor change not possible. Invalid sensor type."},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.text);
        EXPECT_FALSE(dlg->setSensor(QLatin1String(r.type), QLatin1String(r.serial), QString()));
        EXPECT_TRUE(trace.take(Tracer::Error).contains(QLatin1String(r.text)));
        // The device is read back after each refusal, since setSensor() must reject the input
        // before it touches the sensor in use.
        EXPECT_EQ(dlg->sensorDevice().getSensorName(), QStringLiteral("WMX-Z51")) << "the previous sensor stays";
        EXPECT_EQ(dlg->sensorDevice().getSerialNumber(), QStringLiteral("101234"));
    }

    // A host is a LAN sensor and goes into the trace instead of the serial number.
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QStringLiteral("10.0.0.7")));
    EXPECT_TRUE(trace.take(Tracer::Debug).contains(QStringLiteral("Continuous using 10.0.0.7")));
    EXPECT_EQ(dlg->sensorDevice().getHost(), QStringLiteral("10.0.0.7"));

    // A frequency-selective sensor: manual averaging, no duty cycle or smoothing.
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z90"), QStringLiteral("900001"), QString()));
    // The window itself switches the filter to manual and locks it, and the settings record has to
    // follow without any user action.
    EXPECT_FALSE(form().cb_filter->isEnabled());
    EXPECT_EQ(form().cb_filter->currentIndex(), 1);
    EXPECT_FALSE(dlg->settingsRecord().autoAveraging);
    for (QWidget* w : {static_cast<QWidget*>(form().cb_smoothing), static_cast<QWidget*>(form().l_smoothing),
                       static_cast<QWidget*>(form().cb_dutycycle), static_cast<QWidget*>(form().le_dutycycle),
                       static_cast<QWidget*>(form().l_dutycycle)})
        EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    EXPECT_FALSE(trend()->isPeakShown()) << "no peak values";
    // The list of averaging counts is refilled for each model: 17 entries here, 21 for the models
    // before.
    EXPECT_EQ(form().cb_avcnt->count(), 17);
    // Going back must undo the restrictions. Only the enabled and visible states are checked;
    // whether automatic averaging returns as well is left open here.
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    EXPECT_TRUE(form().cb_filter->isEnabled());
    EXPECT_FALSE(form().cb_smoothing->isHidden());

    // OTA models belong to the OTA single window.
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z58"), QStringLiteral("580001"), QString()));
    // Selecting such a model succeeds and only starting is barred, so callers have to ask
    // canStart() and cannot rely on the result of setSensor().
    EXPECT_FALSE(dlg->canStart());
}

TEST_F(ContAvDlgTest, ASensorChangeInRelativeModeReturnsToAbsoluteWithoutRescaling)
{
    // This range gives an absolute scale of -70 to 20. The -10 and 10 read at the end can
    // therefore only be the relative scale that the sensor change left in place.
    dlg->meas_range_changed(-60, 20);
    setRelative(true);
    ASSERT_TRUE(bar()->isRelative());
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    EXPECT_FALSE(dlg->isRelativeMode());
    EXPECT_FALSE(dlg->pb_rel->isChecked());
    EXPECT_FALSE(bar()->isRelative());
    EXPECT_FALSE(trend()->isRelative());
    EXPECT_DOUBLE_EQ(bar()->shownMin(), -10) << "scales are recomputed only at the next range change";
    EXPECT_DOUBLE_EQ(trend()->yMaximum(), 10);
}

TEST_F(ContAvDlgTest, DebugOptions)
{
    struct Case {
        QStringList lines;
        bool fast;
        const char* commands;
    };
    // Keys are matched without regard to case or surrounding blanks. A missing or non-numeric
    // value counts as 0, and everything from a # on is ignored. Several commands are joined with a
    // semicolon, runs of blanks shrink to one, and text after a second equals sign is dropped, so
    // " FORM   ASC =ignored" becomes FORM ASC.
    const Case cases[] = {
        {{}, true, ""},
        {{"contav.fastmode=0"}, false, ""},
        {{"  CONTAV.FASTMODE =  0 "}, false, ""},
        {{"contav.fastmode"}, false, ""},
        {{"contav.fastmode=1"}, true, ""},
        {{"contav.fastmode=abc"}, false, ""},
        {{"#contav.fastmode=0"}, true, ""},
        {{"x.contav.fastmode#=0"}, true, ""},
        {{"contav.cmd=SENS:AVER:TCON REP", "other=1", "Contav.Cmd =  FORM   ASC =ignored"}, true,
         "SENS:AVER:TCON REP;FORM ASC"},
        {{"contav.cmd="}, true, ""},
    };
    // All rows run on the same window, so they also show that each call starts from the defaults:
    // fast mode comes back on after the row that turned it off, and the commands of the ninth row
    // are gone in the tenth.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.join(QLatin1Char('|')).toStdString());
        QStringList lines = c.lines;
        dlg->setDebugOptions(lines);
        EXPECT_EQ(dlg->isFastMode(), c.fast);
        EXPECT_EQ(dlg->measurementThread()->isFastMode(), c.fast);
        EXPECT_EQ(dlg->extraCommandText(), QLatin1String(c.commands));
    }
    // The commands reach the worker with the next settings.
    QStringList lines{QStringLiteral("contav.cmd=FORM ASC")};
    dlg->setDebugOptions(lines);
    dlg->gui_settings_changed();
    EXPECT_EQ(dlg->measurementThread()->settingsCopy().extraCommands, QStringLiteral("FORM ASC"));
}

TEST_F(ContAvDlgTest, ChannelsAreAnnouncedInOrderWhateverSensorAndMode)
{
    dlg->req_datasink_channels();
    // This model delivers no peak values, yet its peak channel is announced all the same, so a
    // data sink sees a fixed set of five channels.
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z11"), QStringLiteral("110001"), QString()));
    dlg->req_datasink_channels();
    const QStringList five{kPav, kPpk, kRel, kRelPercent, kCount};
    EXPECT_EQ(events->configured, five + five);
}

// All hundred readings are drained in one tick, so the refresh spacing has to come from their
// timestamps and not from the clock. A refresh needs more than 200 ms since the last one, counted
// from 0: at 0.20 s it is not yet due, at 0.21 s it is. The fifth would fall at 1.05 s, after the
// last reading at 1.00 s.
TEST_F(ContAvDlgTest, EveryReadingIsPublishedAndTheReadoutsRefreshAtMostEvery200ms)
{
    // 100 readings 10 ms apart.
    feed(100, 0.01, 0.01, 1e-3, 2e-3);
    const QList<SinkValue> pav = events->channel(kPav);
    ASSERT_EQ(pav.size(), 100);
    for (int i = 0; i < pav.size(); ++i) {
        // The tolerance covers rounding: feed() computes 0.01 + i * 0.01, which can differ from
        // 0.01 * (i + 1) in the last bits.
        EXPECT_NEAR(pav[i].time, 0.01 * (i + 1), 1e-12);
        EXPECT_DOUBLE_EQ(pav[i].value, 1e-3);
    }
    EXPECT_EQ(events->channel(kPpk).size(), 100) << "the simulated sensor has peak values";
    EXPECT_EQ(events->channel(kCount).size(), 100);
    EXPECT_DOUBLE_EQ(events->channel(kCount).first().value, 64);
    EXPECT_TRUE(events->channel(kRel).isEmpty());
    // Per reading: average, peak, count.
    ASSERT_GE(events->data.size(), 3);
    EXPECT_EQ(events->data[0].name, kPav);
    EXPECT_EQ(events->data[1].name, kPpk);
    EXPECT_EQ(events->data[2].name, kCount);
    // Refreshes at 0.21, 0.42, 0.63 and 0.84 s: one trend value each.
    EXPECT_EQ(dlg->readoutRefreshes(), 4);
    // The general bound for one second of readings: 1.0 / 0.2 + 1 = 6.
    EXPECT_LE(dlg->readoutRefreshes(), 1.0 / 0.2 + 1);
    EXPECT_EQ(trend()->pairCount(), 4);
    EXPECT_TRUE(numeric()->isValid());
    EXPECT_EQ(dlg->measurementThread()->queuedResults(), 0) << "drained completely";

    // A sensor without peak values publishes no peak, though it announces it.
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z11"), QStringLiteral("110001"), QString()));
    // The record is emptied so that the counts below cover only the second sensor; the readings
    // also continue at 2.0 s, after the earlier ones.
    events->data.clear();
    feed(5, 2.0, 0.01, 1e-3, 1e-3);
    EXPECT_EQ(events->channel(kPav).size(), 5);
    EXPECT_TRUE(events->channel(kPpk).isEmpty());
}

TEST_F(ContAvDlgTest, RelativeModePublishesRatiosAgainstTheReference)
{
    // Single readings in these tests lie 0.3 s apart, beyond the 200 ms spacing, so each one also
    // refreshes the readouts.
    feed(1, 0.3, 0, 2e-3, 4e-3);
    // Switching on with no reference saved takes the latest reading as the reference, for average
    // and peak separately.
    setRelative(true);
    EXPECT_TRUE(dlg->isReferenceSaved());
    EXPECT_DOUBLE_EQ(dlg->referenceAverage(), 2e-3);
    EXPECT_DOUBLE_EQ(dlg->referencePeak(), 4e-3);
    events->data.clear();
    feed(1, 0.6, 0, 3e-3, 2e-3);
    const QList<SinkValue> rel = events->channel(kRel);
    ASSERT_EQ(rel.size(), 1);
    // The ratio is 3 mW / 2 mW = 1.5. The percent channel carries the deviation, (1.5 - 1) * 100 =
    // 50, not 150. The peak has its own reference: 2 mW / 4 mW = 0.5.
    EXPECT_DOUBLE_EQ(rel[0].value, 1.5);
    EXPECT_DOUBLE_EQ(events->channel(kRelPercent).at(0).value, 50);
    EXPECT_DOUBLE_EQ(dlg->relativePeak(), 0.5);
    QStringList order;
    for (const SinkValue& v : events->data)
        order << v.name;
    EXPECT_EQ(order, (QStringList{kPav, kPpk, kRel, kRelPercent, kCount}));
    EXPECT_EQ(trend()->firstHistory().last(), 1.5f) << "the trend gets the ratio";

    // A reference taken while the average read 0 gives the placeholder.
    feed(1, 0.9, 0, 0, 0);
    // Saving again replaces the earlier reference by the latest reading, here 0 for both values.
    // The next ratio would divide by zero, so a fixed number is shown in place of infinity.
    dlg->gui_save_refpos();
    feed(1, 1.2, 0, 1e-3, 1e-3);
    EXPECT_DOUBLE_EQ(dlg->relativeAverage(), 9999.99);
    EXPECT_DOUBLE_EQ(dlg->relativePeak(), 9999.99);
}

TEST_F(ContAvDlgTest, SwitchingRelativeModeOnBeforeAnyReadingTakesTheResetValues)
{
    // With nothing fed, the reference comes from the window's reset values of 0.001. As they are
    // not 0, the first ratio has a usable divisor.
    setRelative(true);
    EXPECT_DOUBLE_EQ(dlg->referenceAverage(), 0.001);
    EXPECT_DOUBLE_EQ(dlg->referencePeak(), 0.001);
}

TEST_F(ContAvDlgTest, RangeChangesScaleBarTrendAndReadout)
{
    TraceLines trace;
    struct Case {
        double min, max, lo, hi;
    };
    // The top is rounded up to the next ten. The bottom is rounded down to ten and drops by
    // another ten if the whole-number part is itself a multiple of ten: -67 gives -70 and -59.5
    // gives -60, but -60 gives -70, and -60.5 is first rounded to -70 and then moved to -80.
    const Case cases[] = {
        {-60, 20, -70, 20}, {-67, 23, -70, 30}, {-60.5, 20, -80, 20}, {-59.5, 19.5, -60, 20}, {5, 25, 0, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.min);
        dlg->meas_range_changed(c.min, c.max);
        EXPECT_DOUBLE_EQ(trend()->yMinimum(), c.lo);
        EXPECT_DOUBLE_EQ(trend()->yMaximum(), c.hi);
        EXPECT_DOUBLE_EQ(bar()->shownMin(), c.lo);
        EXPECT_DOUBLE_EQ(bar()->shownMax(), c.hi);
        // The bar also keeps the unrounded upper limit: for the second row the scale ends at 30
        // but the range at 23.
        EXPECT_DOUBLE_EQ(bar()->shownRangeMax(), c.max);
        // The readout takes its lower limit in watts: -60 dBm is 10^((-60 - 30) / 10) = 1e-9 W.
        EXPECT_NEAR(numeric()->rangeMin(), std::pow(10.0, (c.min - 30) / 10), 1e-24);
    }
    EXPECT_TRUE(trace.take(Tracer::Info).contains(QStringLiteral("Continuous using new power range [-60 dBm ... 20 dBm]")));

    // Limits that are not numbers leave the scales as they were.
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        // Each bad value is tried as the lower and as the upper limit. The scale must stay at 0 to
        // 30, which is what the last table row, 5 to 25, left behind.
        dlg->meas_range_changed(bad, 20);
        dlg->meas_range_changed(-60, bad);
        EXPECT_DOUBLE_EQ(bar()->shownMin(), 0);
        EXPECT_DOUBLE_EQ(trend()->yMaximum(), 30);
    }

    // Relative mode fixes -10..10 dB in 2 dB steps and ignores range changes.
    setRelative(true);
    EXPECT_DOUBLE_EQ(bar()->shownMin(), -10);
    EXPECT_DOUBLE_EQ(bar()->shownMax(), 10);
    EXPECT_DOUBLE_EQ(bar()->majorDiv(), 2);
    EXPECT_FALSE(bar()->showsOverRange());
    EXPECT_TRUE(bar()->isRelative());
    EXPECT_DOUBLE_EQ(trend()->yMinimum(), -10);
    EXPECT_DOUBLE_EQ(trend()->yMaximum(), 10);
    EXPECT_DOUBLE_EQ(trend()->gridStepSize(), 2);
    EXPECT_TRUE(trend()->isRelative());
    EXPECT_EQ(trend()->pairCount(), 0);
    dlg->meas_range_changed(-60, 20);
    EXPECT_DOUBLE_EQ(bar()->shownMin(), -10);

    // Switching it off applies the sensor's range again, with the offset as
    // every other way the range comes.
    dlg->setOffset(10);
    setRelative(false);
    // The offset is added before rounding: -60 + 10 = -50 is a multiple of ten, so the bottom
    // moves on to -60, and the top is 20 + 10 = 30.
    EXPECT_DOUBLE_EQ(bar()->shownMin(), -60) << "-60 dBm of the simulated sensor, 10 dB up";
    EXPECT_DOUBLE_EQ(bar()->shownMax(), 30);
    EXPECT_DOUBLE_EQ(bar()->majorDiv(), 10);
    EXPECT_TRUE(bar()->showsOverRange());
    EXPECT_FALSE(bar()->isRelative());
    EXPECT_DOUBLE_EQ(trend()->gridStepSize(), 10);
    EXPECT_FALSE(trend()->isRelative());

    // dBW moves the bar's absolute scale at the next tick.
    dlg->cb_unit->setCurrentIndex(2);
    // The queue is empty here, so the tick has to apply the unit even without a new reading. The
    // shift is 30 dB: -60 on the dBm scale becomes -90.
    dlg->meas_hasdata();
    EXPECT_TRUE(bar()->isDbwMode());
    EXPECT_DOUBLE_EQ(bar()->shownMin(), -90);
}

// The readout gets what the display table prescribes, compared with a
// readout that is given those calls directly.
TEST_F(ContAvDlgTest, TheNumericReadoutFollowsUnitAndMode)
{
    struct Case {
        int unitIndex;
        bool relative;
        std::function<void(CWidgetNumeric&)> expected;
    };
    // The numbers keep the ratios apart: average to reference is 2, peak to reference is 4. A
    // mix-up of the two references would change the shown text.
    const double avg = 2e-3, pk = 8e-3, refAvg = 1e-3, refPk = 2e-3;
    const double relAvg = avg / refAvg, relPk = pk / refPk;
    // Voltage across 50 ohms from power, U = sqrt(R * P): 2 mW gives about 0.316 V.
    auto v = [](double w) { return std::sqrt(50 * w); };
    // In relative mode index 4 has no logarithmic display of its own and is shown in volts like
    // index 3. A voltage ratio is the square root of the power ratio, so 2 and 4 turn into about
    // 1.41 and 2.
    const Case cases[] = {
        {1, false, [&](CWidgetNumeric& n) { n.setValueLog(avg, 1); n.setPeakLineLog(pk, pk / avg, 1); }},
        {2, false, [&](CWidgetNumeric& n) { n.setValueLog(avg, 2); n.setPeakLineLog(pk, pk / avg, 2); }},
        {4, false, [&](CWidgetNumeric& n) { n.setValueLog(avg, 6); n.setPeakLineLog(pk, pk / avg, 6); }},
        {0, false, [&](CWidgetNumeric& n) { n.setValueWatt(avg); n.setPeakLineWatt(pk, avg); }},
        {3, false, [&](CWidgetNumeric& n) { n.setValueVolt(v(avg)); n.setPeakLineVolt(v(pk), v(avg)); }},
        {1, true, [&](CWidgetNumeric& n) { n.setValueRelDb(relAvg, refAvg, 1); n.setRefLineLog(refPk, relPk, 1); }},
        {2, true, [&](CWidgetNumeric& n) { n.setValueRelDb(relAvg, refAvg, 2); n.setRefLineLog(refPk, relPk, 2); }},
        {0, true, [&](CWidgetNumeric& n) { n.setValueRelWatt(refAvg, relAvg); n.setRefLineWatt(refPk, relPk); }},
        {3, true,
         [&](CWidgetNumeric& n) {
             n.setValueRelVolt(v(refAvg), std::sqrt(relAvg));
             n.setRefLineVolt(v(refPk), std::sqrt(relPk));
         }},
        {4, true,
         [&](CWidgetNumeric& n) {
             n.setValueRelVolt(v(refAvg), std::sqrt(relAvg));
             n.setRefLineVolt(v(refPk), std::sqrt(relPk));
         }},
    };
    // The order matters: the first reading is saved as the reference before the second arrives.
    // Because a reference exists, switching to relative mode in the loop keeps it; taking the
    // current reading instead would make both ratios 1.
    feed(1, 0.3, 0, refAvg, refPk);
    dlg->gui_save_refpos();
    feed(1, 0.6, 0, avg, pk);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unitIndex * 10 + c.relative);
        dlg->cb_unit->setCurrentIndex(c.unitIndex);
        dlg->pb_rel->setChecked(c.relative);
        // No reading is fed inside the loop, so this call has to redraw the readout from the last
        // reading in the new unit and mode.
        dlg->gui_set_rel_abs();
        CWidgetNumeric expected;
        // The comparison widget gets the same lower limit and validity first, so that any
        // difference in the texts comes from the display calls alone.
        expected.setRangeMin(numeric()->rangeMin());
        expected.setValid(true);
        c.expected(expected);
        EXPECT_EQ(numeric()->valueText(), expected.valueText());
        EXPECT_EQ(numeric()->unitText(), expected.unitText());
        EXPECT_EQ(numeric()->referenceText(), expected.referenceText());
        EXPECT_EQ(numeric()->line2LeftText(), expected.line2LeftText());
        EXPECT_EQ(numeric()->line2RightText(), expected.line2RightText());
        EXPECT_TRUE(numeric()->isPeakVisible());
    }
    EXPECT_FALSE(numeric()->averagingText().isEmpty());
}

TEST_F(ContAvDlgTest, PeakLineRulesZeroAverageAndNegativeVoltage)
{
    // 0.4 mW of peak hides the peak line and the bar's peak mark.
    feed(1, 0.3, 0, 1e-4, 4e-4);
    // Together with the 0.6 mW reading below, this pins the limit between 0.4 and 0.6 mW.
    EXPECT_FALSE(numeric()->isPeakVisible());
    EXPECT_FALSE(bar()->isPeakVisible());
    feed(1, 0.6, 0, 1e-4, 6e-4);
    EXPECT_TRUE(numeric()->isPeakVisible());
    EXPECT_TRUE(bar()->isPeakVisible());
    // With 3 dB of level offset, a shown 0.8 mW is below the limit too.
    dlg->setOffset(3);
    feed(1, 0.9, 0, 1e-4, 8e-4);
    // The limit applies to the power before the offset: 3 dB is a factor of about 2, so 0.8 mW
    // shown is about 0.4 mW at the sensor.
    EXPECT_FALSE(numeric()->isPeakVisible());
    EXPECT_TRUE(numeric()->hasOffsetIcon());
    dlg->setOffset(0);

    // An average of 0 gives the ratio placeholder on the peak line.
    feed(1, 1.2, 0, 0, 1e-3);
    // The peak-to-average ratio would divide by 0, so the expected line is built with the
    // placeholder 9999.99.
    CWidgetNumeric expected;
    expected.setRangeMin(numeric()->rangeMin());
    expected.setValid(true);
    expected.setPeakLineLog(1e-3, 9999.99, 1);
    EXPECT_EQ(numeric()->line2RightText(), expected.line2RightText());

    // Noise around zero in volts: a negative voltage.
    dlg->cb_unit->setCurrentIndex(3);
    feed(1, 1.5, 0, -2e-9, 1e-3);
    // The root is taken of the magnitude and the sign put back: -2e-9 W gives -sqrt(1e-7), about
    // -0.32 mV. The peak line set earlier on this widget does not matter, as only value and unit
    // are compared.
    expected.setValueVolt(-std::sqrt(50 * 2e-9));
    EXPECT_EQ(numeric()->valueText(), expected.valueText());
    EXPECT_EQ(numeric()->unitText(), expected.unitText());
}

TEST_F(ContAvDlgTest, TheWarningSoundPlaysOncePerOverload)
{
    RecordingUiSoundPlayer sound;
    const QString once = QStringLiteral(":/wav/warning.wav x3");
    feed(40, 0.01, 0.01, 1e-3, 1e-3, true); // over several refreshes
    EXPECT_EQ(sound.played, QStringList{once});
    EXPECT_TRUE(numeric()->isWarning());
    // Thirty readings 10 ms apart outlast the 200 ms spacing, so this block without overload
    // reaches the readouts. It clears the warning and allows the sound to play again.
    feed(30, 0.41, 0.01, 1e-3, 1e-3, false);
    EXPECT_FALSE(numeric()->isWarning());
    feed(30, 0.71, 0.01, 1e-3, 1e-3, true);
    EXPECT_EQ(sound.played, (QStringList{once, once}));
    // Still playing from before: the next overload stays silent.
    sound.playing = true;
    feed(30, 1.01, 0.01, 1e-3, 1e-3, false);
    feed(30, 1.31, 0.01, 1e-3, 1e-3, true);
    // The third overload follows a gap just like the second, so only the player still being busy
    // can account for the silence.
    EXPECT_EQ(sound.played.size(), 2);
}

TEST_F(ContAvDlgTest, GreyApertureFieldShowsTheModelsAperture)
{
    // Unticked, the sensor measures with the model's 20 ms: the grey field says so.
    form().cb_winmanual->click();
    // The field is about to be overwritten with 0.02, so the window has to keep the user's 5 ms
    // apart from what the field shows.
    form().le_win->setVal(0.005);
    form().cb_winmanual->click();
    EXPECT_FALSE(form().le_win->isEnabled());
    EXPECT_DOUBLE_EQ(form().le_win->doubleValue(), 0.02);
    EXPECT_DOUBLE_EQ(dlg->settingsRecord().aperture, 0.02);
    // Ticked again, the user's own aperture comes back and is used.
    form().cb_winmanual->click();
    EXPECT_TRUE(form().le_win->isEnabled());
    EXPECT_DOUBLE_EQ(form().le_win->doubleValue(), 0.005);
    EXPECT_DOUBLE_EQ(dlg->settingsRecord().aperture, 0.005);
}

TEST_F(ContAvDlgTest, SettingsFromTheControlsAndTheirIcons)
{
    // click() is used rather than setChecked() because it also emits clicked(), as a user's click
    // does.
    form().cb_dutycycle->click();
    EXPECT_TRUE(dlg->settingsRecord().dutyCycleEnabled);
    EXPECT_TRUE(form().le_dutycycle->isEnabled());
    EXPECT_TRUE(numeric()->hasDutyCycleIcon());
    form().le_dutycycle->setVal(25.0);
    EXPECT_DOUBLE_EQ(dlg->measurementThread()->settingsCopy().dutyCycle, 25);
    form().cb_winmanual->click();
    form().le_win->setVal(0.005);
    EXPECT_TRUE(form().le_win->isEnabled());
    EXPECT_DOUBLE_EQ(dlg->settingsRecord().aperture, 0.005);
    form().cb_filter->setCurrentIndex(1);
    EXPECT_TRUE(form().cb_avcnt->isEnabled());
    // Index 8 stands for 2^8 = 256 averages.
    form().cb_avcnt->setCurrentIndex(8);
    EXPECT_FALSE(dlg->settingsRecord().autoAveraging);
    EXPECT_EQ(dlg->settingsRecord().averageCount, 256u);
    form().cb_avcnt->setCurrentIndex(-1);
    EXPECT_EQ(dlg->settingsRecord().averageCount, 0u) << "no selection counts as 0";
    form().cb_smoothing->click();
    EXPECT_TRUE(dlg->measurementThread()->settingsCopy().smoothing);

    dlg->slotGammaChanged(true, 0.2, 30);
    // The argument order differs from the gamma call above: here the device number comes first and
    // the enable flag second.
    dlg->slotSParaChanged(2, true);
    dlg->setOffset(1.5);
    // One copy is taken after all three calls, which shows that each update reaches the worker
    // without wiping out the others.
    const CContAvSettings s = dlg->measurementThread()->settingsCopy();
    EXPECT_TRUE(s.gammaEnabled);
    EXPECT_DOUBLE_EQ(s.gammaMagnitude, 0.2);
    EXPECT_DOUBLE_EQ(s.gammaPhase, 30);
    EXPECT_TRUE(s.sParaEnabled);
    EXPECT_EQ(s.sParaDevice, 2);
    EXPECT_DOUBLE_EQ(s.offset, 1.5);
    EXPECT_TRUE(numeric()->hasSParamIcon());
    EXPECT_TRUE(numeric()->hasOffsetIcon());
    dlg->setOffset(0.00005);
    EXPECT_FALSE(numeric()->hasOffsetIcon()) << "within 0.0001 dB";

    CSQMSettings sqm;
    sqm.averagingType = 2;
    dlg->setSQMSettings(&sqm);
    // The window passes the settings on to the worker only with this call. As it takes no
    // argument, it works on the object set just before.
    dlg->updateSQMSettings();
    EXPECT_EQ(dlg->measurementThread()->sqmSettingsCopy().averagingType, 2);
    // sqm is a local object and the window lives until TearDown(), so the pointer is withdrawn
    // before it would dangle.
    dlg->setSQMSettings(nullptr);

    form().tb_other->click();
    EXPECT_TRUE(form().w_other->isHidden());
    form().tb_averaging->click();
    EXPECT_TRUE(form().w_averaging->isHidden());
    form().tb_averaging->click();
    EXPECT_FALSE(form().w_averaging->isHidden());

    // Given in milliseconds, kept by the device in seconds. It takes effect at once because
    // nothing is measuring; the start and stop test covers the other case.
    dlg->setMTimo(7000);
    EXPECT_DOUBLE_EQ(dlg->sensorDevice().getMeasTimeout(), 7);
    dlg->setDisableLCD(true);
    EXPECT_FALSE(dlg->w_bar->styleSheet().isEmpty());
    EXPECT_EQ(dlg->w_bar->styleSheet(), dlg->w_numeric->styleSheet());
}

TEST_F(ContAvDlgTest, ZeroLedBlueGreenAndRedBlinkingOnATimer)
{
    // The lamps are compared as images because QPixmap has no equality operator, whereas QImage
    // compares pixel by pixel.
    const QImage blue = QPixmap(QLatin1String(ContAvDlg::kLedBlue)).toImage();
    const QImage green = QPixmap(QLatin1String(ContAvDlg::kLedGreen)).toImage();
    const QImage red = QPixmap(QLatin1String(ContAvDlg::kLedRed)).toImage();
    auto shows = [&](const QImage& led) { return form().l_zero->pixmap(Qt::ReturnByValue).toImage() == led; };

    dlg->gui_zero();
    EXPECT_FALSE(dlg->measurementThread()->isZeroRequested()) << "ignored while stopped";

    // The zeroing slots are called directly, without a worker, so each lamp state can be checked
    // on its own.
    dlg->zero_begin();
    EXPECT_TRUE(shows(blue));
    EXPECT_TRUE(form().l_zero->isEnabled());
    dlg->zero_complete();
    EXPECT_TRUE(shows(green));

    formOf(dlg)->zeroBlinkTimer().setInterval(2);
    // The shortened interval and the spy have to be in place before zero_error() starts the timer,
    // or the first ticks would be missed in the count of 18.
    QSignalSpy ticks(&formOf(dlg)->zeroBlinkTimer(), &QTimer::timeout);
    dlg->zero_error();
    EXPECT_TRUE(shows(red));
    EXPECT_TRUE(form().l_zero->isEnabled());
    ASSERT_TRUE(ticks.wait(1000));
    EXPECT_FALSE(form().l_zero->isEnabled()) << "the dark half first";
    ASSERT_TRUE(waitUntil([&] { return !formOf(dlg)->zeroBlinkTimer().isActive(); }));
    // Each tick toggles the lamp, so nine dark and nine lit halves make 18. The even number leaves
    // it lit at the end, steadily red.
    EXPECT_EQ(ticks.count(), 18) << "nine times off and on";
    EXPECT_TRUE(form().l_zero->isEnabled());
    EXPECT_TRUE(shows(red));

    // A thread error ends a running zeroing green; after a failed zeroing
    // the lamp stays red.
    dlg->zero_begin();
    emit dlg->measurementThread()->meas_error();
    EXPECT_TRUE(shows(green));
    EXPECT_TRUE(form().l_zero->isEnabled());
    dlg->zero_error();
    emit dlg->measurementThread()->meas_error();
    EXPECT_TRUE(shows(red));

    // Closing the window while it blinks is safe.
    dlg->zero_error();
    // The window is destroyed while its blink timer is still running. Processing events afterwards
    // gives anything still pending a chance to hit the deleted objects; TearDown() then finds both
    // pointers empty.
    dlg.reset();
    events.reset();
    QCoreApplication::processEvents();
}

// The lamp shows the state of the selected sensor: one zeroed in this
// program run shows green again when selected again, one never zeroed shows
// the lamp as at the start, also after a measurement error on it.
TEST_F(ContAvDlgTest, TheZeroLampShowsTheStateOfTheSelectedSensor)
{
    const QImage green = QPixmap(QLatin1String(ContAvDlg::kLedGreen)).toImage();
    const QImage initial = form().l_zero->pixmap(Qt::ReturnByValue).toImage();
    // If the lamp were green from the start, the wait for green below would succeed without any
    // zeroing.
    ASSERT_NE(initial, green);
    ASSERT_FALSE(form().l_zero->isEnabled());
    auto shows = [&](const QImage& led) { return form().l_zero->pixmap(Qt::ReturnByValue).toImage() == led; };

    dlg->start();
    // Zeroing is ignored while stopped, so the click has to wait until the measurement really
    // runs.
    ASSERT_TRUE(waitUntil([&] { return dlg->isRunning() && form().pb_zero->isEnabled(); }));
    form().pb_zero->click();
    ASSERT_TRUE(waitUntil([&] { return shows(green); }));
    dlg->stop();
    // The sensor can be changed only after the measurement has ended, as setSensor() refuses while
    // it is running.
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }));

    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    EXPECT_TRUE(shows(initial));
    EXPECT_FALSE(form().l_zero->isEnabled());
    emit dlg->measurementThread()->meas_error();
    EXPECT_TRUE(shows(initial)) << "an error is no zeroing";

    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString()));
    EXPECT_TRUE(shows(green));
    EXPECT_TRUE(form().l_zero->isEnabled());
}

TEST_F(ContAvDlgTest, StartAndStopOnTheSimulatedSensor)
{
    TraceLines trace;
    dlg->start();
    // The zero button is ready as soon as start() returns, whereas the reference buttons are
    // checked only after the started event.
    EXPECT_TRUE(form().pb_zero->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return events->started == 1; }));
    EXPECT_EQ(events->sinkInit, 1);
    EXPECT_TRUE(dlg->pb_ref->isEnabled());
    EXPECT_TRUE(dlg->pb_rel->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return events->channel(kPav).size() >= 3; }));
    dlg->start(); // while running: nothing
    // While running, relative mode off takes the limits the worker reported,
    // and a new time-out waits for the next start.
    setRelative(true);
    setRelative(false);
    // The simulated range of -60 to 20 dBm without offset: -60 is a multiple of ten, so the bottom
    // of the scale goes to -70.
    EXPECT_DOUBLE_EQ(bar()->shownMin(), -70);
    EXPECT_DOUBLE_EQ(bar()->shownMax(), 20);
    dlg->setMTimo(9000);
    // Still the 2 s in force at the start; the new 9 s are found on the device after the second
    // start() below.
    EXPECT_DOUBLE_EQ(dlg->sensorDevice().getMeasTimeout(), 2);
    dlg->stop();
    EXPECT_FALSE(form().pb_zero->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }));
    // A second stop message, if one were queued, would be delivered here and break the count of 1.
    // The started count likewise proves that the repeated start() above had no effect.
    QCoreApplication::processEvents();
    EXPECT_EQ(events->stopped, 1);
    EXPECT_EQ(events->started, 1);
    EXPECT_EQ(events->messages,
              (QStringList{"Continuous measurement started.", "Continuous measurement stopped."}));
    EXPECT_TRUE(numeric()->isHold());
    EXPECT_FALSE(dlg->pb_ref->isEnabled());
    EXPECT_FALSE(dlg->pb_rel->isEnabled());
    EXPECT_EQ(events->showLog, 0);
    const QStringList info = trace.take(Tracer::Info);
    EXPECT_TRUE(info.contains(QStringLiteral("Continuous measurement started.")));
    EXPECT_TRUE(info.contains(QStringLiteral("Continuous measurement stopped.")));
    double previous = -1;
    for (const SinkValue& v : events->channel(kPav)) {
        // Equal timestamps are accepted; only a step backwards in time would fail.
        EXPECT_GE(v.time, previous);
        previous = v.time;
    }

    // A new start clears the reference flag; the ratios keep their values.
    setRelative(true);
    ASSERT_TRUE(dlg->isReferenceSaved());
    dlg->start();
    EXPECT_DOUBLE_EQ(dlg->sensorDevice().getMeasTimeout(), 9);
    EXPECT_FALSE(dlg->isReferenceSaved());
    EXPECT_FALSE(numeric()->isValid());
    // The stop follows without waiting for the started event, so a stop request must not get lost
    // while the worker is still starting up.
    dlg->stop();
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 2; }));
}

TEST_F(ContAvDlgTest, NoSensorChangeWhileMeasuringAndTheWindowGoesWhileItRuns)
{
    TraceLines trace;
    dlg->start();
    ASSERT_TRUE(waitUntil([&] { return dlg->isRunning(); }));
    EXPECT_FALSE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    EXPECT_TRUE(trace.take(Tracer::Error)
                    .contains(QStringLiteral("Sensor change not allowed because measurement is running.")));
    EXPECT_TRUE(dlg->sensorDevice().isUnknownSensorType()) << "the simulated sensor stays";

    // The window stops and joins its worker before its device goes.
    ASSERT_TRUE(waitUntil([&] { return !events->channel(kPav).isEmpty(); }));
    QElapsedTimer clock;
    clock.start();
    events.reset();
    dlg.reset();
    // The destructor has to wait for the worker, so the limit checks that this wait ends soon and
    // does not hang.
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST_F(ContAvDlgTest, TheStopProtocolCutsShortOnlyWhatDoesNotEndInTime)
{
    // Takes the place of the message boxes and records them, so that the warning expected below
    // does not open a dialog that blocks the test.
    ScriptedUiPrompter prompter;
    dlg->start();
    ASSERT_TRUE(waitUntil([&] { return dlg->isRunning(); }));
    dlg->stop();
    // stop() was called first and the allowance is generous, so the worker ends by itself and
    // nobody is asked anything.
    dlg->wait_for_stop_and_terminate(10000);
    EXPECT_FALSE(dlg->isRunning());
    EXPECT_TRUE(prompter.asked.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }));

    dlg->start();
    ASSERT_TRUE(waitUntil([&] { return events->channel(kPav).size() >= 1; }));
    // With no stop request before it and no time allowed, this takes the forced path: the
    // measurement still has to be over on return, and exactly one warning is shown.
    dlg->wait_for_stop_and_terminate(0);
    EXPECT_FALSE(dlg->isRunning());
    ASSERT_EQ(prompter.asked.size(), 1);
    EXPECT_EQ(prompter.asked[0].title, QStringLiteral("Error"));
    EXPECT_EQ(prompter.asked[0].text, QStringLiteral("Continuous measurement did not end in time."));
    EXPECT_EQ(prompter.asked[0].icon, int(QMessageBox::Warning));
}

TEST_F(ContAvDlgTest, ShowingAPaneLowerThanItsMinimumGrowsTheSubWindow)
{
    QMdiArea area;
    area.resize(900, 1000);
    // The sub-window becomes the owner once the window is added to the area, so the fixture gives
    // it up here. From now on dlg is empty and form() and the other accessors must not be used.
    ContAvDlg* w = dlg.release();
    events.reset();
    QTemporaryDir dir;
    // The settings go to a file in a temporary directory, which leaves the user's own settings
    // alone. It is declared after dir, so it is closed before the directory is removed.
    QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    // The trend pane starts hidden and the bar shown. The state is read before the window is added
    // and shown, so the first layout already has it.
    s.setValue(QStringLiteral("ContAv/cav.state.trend"), 0);
    s.setValue(QStringLiteral("ContAv/cav.state.analog"), 1);
    w->readSettings(&s);
    QMdiSubWindow* sub = area.addSubWindow(w);
    area.show();
    EXPECT_EQ(w->w_xtrend->minimumHeight(), 100);

    // Room enough: the splitter makes space and the sub-window keeps its size.
    sub->resize(600, 700);
    // Layout changes from a resize can arrive as posted events, so they are processed before the
    // sizes are relied on.
    QCoreApplication::processEvents();
    w->pb_trendstat->setChecked(true);
    EXPECT_EQ(sub->height(), 700);
    // Entry 2 of the splitter is the trend pane, which must get at least its minimum height of
    // 100.
    EXPECT_GE(w->sp_main->sizes().at(2), 100);

    // Too low: the pane comes back below its minimum and the sub-window grows.
    w->pb_trendstat->setChecked(false);
    sub->resize(600, 330);
    QCoreApplication::processEvents();
    EXPECT_EQ(w->sp_main->sizes().at(2), 0) << "a hidden pane";
    w->pb_trendstat->setChecked(true);
    // Only growth is required, not an exact height, since that depends on the style and fonts of
    // the platform.
    EXPECT_GT(sub->height(), 330);
    EXPECT_FALSE(w->w_xtrend->isHidden());

    w->pb_analog->setChecked(false);
    EXPECT_TRUE(w->w_xbar->isHidden());
    w->pb_analog->setChecked(true);
    EXPECT_FALSE(w->w_xbar->isHidden());
}

// A plain TEST without the fixture, because SetUp() would build a window with an empty argument
// list before the option could be set.
TEST(ContAvDlgClassic, ClassicModeHidesTheExtraPanesAndLeavesErrorsToTheMainWindow)
{
    sensortest::setArguments({QStringLiteral("--CLASSIC-QZ")});
    {
        // The inner block destroys the recorder and then the window before the options are reset
        // below.
        ContAvDlg dlg(nullptr, Qt::WindowFlags());
        dlg.ensureForm();
        EXPECT_TRUE(dlg.pb_analog->isHidden());
        EXPECT_TRUE(dlg.pb_trendstat->isHidden());
        WindowEvents events(&dlg);
        // The error is emitted directly, without a measurement. The window must not ask for the
        // log to be shown in this mode.
        emit dlg.measurementThread()->meas_error();
        EXPECT_EQ(events.showLog, 0);
    }
    CAppOptions::resetForTesting();
}

} // namespace
