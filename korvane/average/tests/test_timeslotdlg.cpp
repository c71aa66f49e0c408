// The timeslot window headless: construction, the settings group, offset
// and frequency, trigger sources and averaging, sensor changes and debug
// options, and runs on the built-in simulation (redraw cadence, marker
// channels) and on the simulated SCPI sensor (no trigger, trigger-level
// feedback, a stop while a reading waits, a sensor that goes away).
#include "average/cmeastimeslot.h"
#include "average/timeslotdlg.h"
#include "averagetestsupport.h"
#include "contavtestsupport.h"
#include "sensortestsupport.h"

#include "displays/cwidgettimeslot.h"
#include "foundation/uiprompter.h"
#include "typing.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QGridLayout>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

using averagetest::SinkValue;
using averagetest::TraceLines;
using averagetest::waitUntil;
using averagetest::WindowEvents;
using scpisim::SimulatedScpiSensor;

namespace {

// Index 0 holds marker 1, so kMkr[n] belongs to marker n + 1. The names have to match what the
// window publishes letter for letter, unit suffix included: the simulation run looks its channels
// up by these strings and compares the configured list with them in this order.
const QString kMkr[4] = {QStringLiteral("Timeslot:Mkr 1:W"), QStringLiteral("Timeslot:Mkr 2:W"),
                         QStringLiteral("Timeslot:Mkr 3:W"), QStringLiteral("Timeslot:Mkr 4:W")};

// Most tests here need no run. They set a field or call the window as the program would, then
// compare three views of the same value: what the field shows, what the plot shows, and the
// settings copy the measurement thread holds. No sensor is chosen at the start, so a test that
// depends on a model's limits calls setSensor first.
class TimeslotDlgTest : public ::testing::Test
{
protected:
    // The arguments and the time scale are static settings of the process rather than of the
    // window, so they are in place before make() builds one. TearDown resets the device's part
    // again.
    void SetUp() override
    {
        sensortest::setArguments({});
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        make();
    }
    // The observer was built on a pointer to the window and goes first, then the window, and only
    // then the process-wide state the window worked with. The counter source is restored here and
    // not at the end of the test that sets it, because a failed ASSERT leaves a test early and the
    // next one would inherit the fast clock.
    void TearDown() override
    {
        events.reset();
        dlg.reset();
        CPrecisionTimer::setCounterSource(nullptr);
        CDeviceWmxZ::resetForTesting();
        CAppOptions::resetForTesting();
    }

    // Also called in the middle of a test that needs a second, fresh window. The old observer is
    // dropped first, since the assignment to dlg destroys the window it points to.
    void make()
    {
        events.reset();
        dlg = std::make_unique<TimeslotDlg>(nullptr, Qt::WindowFlags());
        // Its form as when the window is shown; made on first show otherwise.
        dlg->ensureForm();
        // Attached after the construction, so what the window emits while it is being built is not
        // recorded; the frequency that follows is the first call it can hear.
        events = std::make_unique<WindowEvents>(dlg.get());
        dlg->setFreqGHz(1e9);
    }

    // The form is looked up at every call instead of being kept, because make() replaces the
    // window and a stored reference would point into the destroyed one.
    Ui_win_timeslot_settings& form() { return formOf(dlg)->settingsForm(); }
    CWidgetTimeslot* plot() { return formOf(dlg)->plot(); }
    // Returns a copy taken at the moment of the call. It does not follow later changes, and it
    // stays valid when make() destroys the window, which the write and read test uses for its
    // comparison.
    CTimeslotSettings handedOver() { return dlg->measurementThread()->settingsCopy(); }
    // The text typed into the field with real keys: the lines the window
    // said, in the status line and alike in the trace log.
    QStringList typeAndHear(QtNumericEdit* field, const char* text)
    {
        // The lines are collected around this one typing: the message list is emptied first, so
        // the comparison below shows that the status line and the log got the same lines in the
        // same order, including the case that both got none.
        TraceLines trace;
        events->messages.clear();
        EXPECT_TRUE(kvntest::typeIntoField(field, QLatin1String(text)));
        EXPECT_EQ(trace.take(Tracer::Info), events->messages);
        return events->messages;
    }

    // Declared before the observer: members are destroyed in reverse order, so the window outlives
    // the observer that points to it.
    std::unique_ptr<TimeslotDlg> dlg;
    std::unique_ptr<WindowEvents> events;
};

// No sensor is chosen here, so the ranges checked are the fields' own limits. Other tests build on
// these numbers, for example the level's -300 to 300 and the width's upper end of 0.1 s, which
// apply as long as no measurable sensor narrows them.
TEST_F(TimeslotDlgTest, ConstructionGivesTheIdleWindow)
{
    EXPECT_EQ(dlg->getName(), QStringLiteral("Timeslot"));
    EXPECT_EQ(dlg->getIcon().size(), QSize(32, 32));
    EXPECT_TRUE(dlg->hasMenuEntry());
    EXPECT_TRUE(dlg->hasSettingsPanel());
    EXPECT_TRUE(dlg->hasToolbarEntry());
    EXPECT_TRUE(dlg->isMeasurement());
    EXPECT_FALSE(dlg->isDataSink());
    EXPECT_FALSE(dlg->canSaveData());
    EXPECT_FALSE(dlg->dimGeneralSettings());
    EXPECT_FALSE(dlg->isRunning());
    EXPECT_TRUE(dlg->canStart());
    EXPECT_EQ(dlg->getSettingsWidget()->parentWidget(), dlg.get());
    EXPECT_EQ(dlg->minimumSize(), QSize(400, 300));

    auto* grid = qobject_cast<QGridLayout*>(dlg->layout());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->objectName(), QStringLiteral("timeslotLayout"));
    EXPECT_EQ(grid->menuBar(), formOf(dlg)->menuBar());
    EXPECT_EQ(grid->itemAtPosition(0, 0)->widget(), plot());
    QStringList menus;
    for (QAction* a : formOf(dlg)->menuBar()->actions())
        menus << a->text();
    EXPECT_TRUE(menus.contains(QStringLiteral("Marker"))) << menus.join(QLatin1Char(',')).toStdString();

    for (QToolButton* b : {form().tb_averaging, form().tb_scaling, form().tb_timing, form().tb_trigger})
        EXPECT_TRUE(b->property("expanding").toBool());
    // Zeroing needs a run: the button is off in the idle window, the simulation test finds it
    // enabled after start and off again after the stop.
    EXPECT_FALSE(form().pb_zero->isEnabled());
    EXPECT_FALSE(form().l_zero->isEnabled());

    struct Field {
        QtNumericEdit* field;
        double min, max, value;
        const char* unit;
    };
    // Times are in seconds here whatever prefix the field displays, so 0.000576563 is a slot of
    // 576.563 us. The settings file uses microseconds instead, which matters when a number is
    // carried from one test to another.
    const Field fields[] = {
        {form().le_tslot_refpos, -260, 250, 20, "dBm"},      {form().le_tslot_ydiv, 0.1, 20, 10, "dB"},
        {form().le_tslot_width, 1e-7, 0.1, 0.000576563, "s"}, {form().le_tslot_excludestart, 0, 0.1, 2e-6, "s"},
        {form().le_tslot_holdoff, 0, 0.1, 0, "s"},           {form().le_tslot_hysteresis, 0, 10, 1, "dB"},
        {form().le_tslot_triglev, -300, 300, -10, "dBm"},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.field->objectName().toStdString());
        EXPECT_DOUBLE_EQ(f.field->minimum(), f.min);
        EXPECT_DOUBLE_EQ(f.field->maximum(), f.max);
        EXPECT_NEAR(f.field->doubleValue(), f.value, 1e-12);
        EXPECT_EQ(f.field->unit(), QLatin1String(f.unit));
    }
    EXPECT_EQ(form().sb_tslot_count->value(), 8);
    // Before any settings are read the window shows the defaults an empty
    // store gives.
    EXPECT_EQ(form().cb_tslot_averaging->currentText(), QStringLiteral("16"));

    // The constructor hands its settings over once; then the frequency.
    EXPECT_EQ(dlg->settingsHandOvers(), 2);
    // What the thread received without any user action. Source 4 is the code for the first entry
    // of the trigger list, and 16 is the number behind the averaging text checked above, so the
    // shown defaults and the sent ones agree.
    EXPECT_EQ(handedOver().slotCount, 8);
    EXPECT_EQ(handedOver().triggerSource, 4);
    EXPECT_EQ(handedOver().averageCount, 16);
    EXPECT_DOUBLE_EQ(handedOver().frequency, 1e9);
    EXPECT_DOUBLE_EQ(plot()->triggerLevel(), -10);
    EXPECT_NEAR(plot()->slotWidth(), 0.000576563, 1e-12);
}

// The second argument tells whether the sensor has the SMB inputs. With them the entries 2 and 3
// become the codes 5 and 6; without them both fall back to 1, the code of entry 1. An index of -1,
// which a combo box without a selection gives, counts as the first entry and becomes 4.
TEST_F(TimeslotDlgTest, TriggerSourceCodesAndTheControlsOfTheInternalTrigger)
{
    EXPECT_EQ(TimeslotDlg::triggerSourceCode(0, true), 4);
    EXPECT_EQ(TimeslotDlg::triggerSourceCode(1, true), 1);
    EXPECT_EQ(TimeslotDlg::triggerSourceCode(2, true), 5);
    EXPECT_EQ(TimeslotDlg::triggerSourceCode(3, true), 6);
    EXPECT_EQ(TimeslotDlg::triggerSourceCode(2, false), 1);
    EXPECT_EQ(TimeslotDlg::triggerSourceCode(3, false), 1);
    EXPECT_EQ(TimeslotDlg::triggerSourceCode(-1, true), 4);

    struct Case {
        const char* sensor;
        int index;
        int code;
    };
    // The same mapping through the window: the model decides the second argument. Entry 2 is sent
    // as 5 for the WMX-Z51 and as 1 for the WMX-Z81, although the list index is the same in both
    // cases.
    const Case cases[] = {{"WMX-Z51", 2, 5}, {"WMX-Z51", 3, 6}, {"WMX-Z81", 2, 1}, {"WMX-Z81", 3, 1},
                          {"WMX-Z81", 1, 1}, {"WMX-Z81", 0, 4}};
    for (const Case& c : cases) {
        ASSERT_TRUE(dlg->setSensor(QLatin1String(c.sensor), QStringLiteral("123456"), QString()));
        form().cb_tslot_trgsrc->setCurrentIndex(c.index);
        EXPECT_EQ(handedOver().triggerSource, c.code) << c.sensor << " " << c.index;
        // Level, dropout and hysteresis describe how the sensor finds a trigger in the measured
        // power, so they are open for code 4 and closed for an external input. The hold-off
        // applies to every source and stays enabled.
        const bool internal = c.code == 4;
        EXPECT_EQ(form().le_tslot_triglev->isEnabled(), internal);
        EXPECT_EQ(form().le_tslot_dropout->isEnabled(), internal);
        EXPECT_EQ(form().le_tslot_hysteresis->isEnabled(), internal);
        EXPECT_TRUE(form().le_tslot_holdoff->isEnabled());
    }
    // The slope code runs against the list index: entry 1 is sent as 0, while the default settings
    // send 1.
    form().cb_tslot_trgslope->setCurrentIndex(1);
    EXPECT_EQ(handedOver().triggerSlope, 0);
}

// The count is parsed from the entry's text, with "Off" in whatever case standing for 1. Empty
// text gives 0, so a caller cannot take the result for a valid count without a selection. In the
// list, entry 7 is 128, entry 6 is 64 and entry 5 is 32; entry 0 is "Off" and reaches the thread
// and its settings as 1.
TEST_F(TimeslotDlgTest, AveragingOffIsOneWhateverItsCase)
{
    EXPECT_EQ(TimeslotDlg::averagingCount(QStringLiteral("Off")), 1);
    EXPECT_EQ(TimeslotDlg::averagingCount(QStringLiteral("OFF")), 1);
    EXPECT_EQ(TimeslotDlg::averagingCount(QStringLiteral("off")), 1);
    EXPECT_EQ(TimeslotDlg::averagingCount(QStringLiteral("128")), 128);
    EXPECT_EQ(TimeslotDlg::averagingCount(QString()), 0);
    form().cb_tslot_averaging->setCurrentIndex(7);
    EXPECT_EQ(handedOver().averageCount, 128);
    EXPECT_EQ(plot()->averaging(), 128);
    form().cb_tslot_averaging->setCurrentIndex(0);
    EXPECT_EQ(handedOver().averageCount, 1);
}

TEST_F(TimeslotDlgTest, OffsetsAreClampedAndShiftTheLevelFieldsOnce)
{
    // The offset example: a field at -10 within -30..20 moved by +50.
    dlg->meas_trigger_changed(-10, -30, 20);
    // Value and range have to move together. From -10 in -30..20 the result is 40 in 20..70.
    // Moving the value first would stop it at the old maximum of 20; moving the range first would
    // lift it to 20 and the shift would then carry it to 70.
    dlg->setOffset(50);
    EXPECT_DOUBLE_EQ(form().le_tslot_triglev->doubleValue(), 40) << "shifted once, not clamped on the way";
    EXPECT_DOUBLE_EQ(form().le_tslot_triglev->minimum(), 20);
    EXPECT_DOUBLE_EQ(form().le_tslot_triglev->maximum(), 70);
    EXPECT_DOUBLE_EQ(handedOver().offset, 50);
    EXPECT_DOUBLE_EQ(handedOver().triggerLevel, 40);
    EXPECT_DOUBLE_EQ(plot()->levelOffset(), 50);
    EXPECT_DOUBLE_EQ(plot()->triggerLevel(), 40);
    // And back down.
    dlg->setOffset(0);
    // The shift is the difference between the new and the former offset, here -50, so going back
    // to 0 restores value and range exactly instead of adding up.
    EXPECT_DOUBLE_EQ(form().le_tslot_triglev->doubleValue(), -10);
    EXPECT_DOUBLE_EQ(form().le_tslot_triglev->minimum(), -30);
    EXPECT_DOUBLE_EQ(form().le_tslot_triglev->maximum(), 20);

    // 0 to 10 dB: the reference level's range and value move too.
    dlg->setOffset(10);
    // The own range of -260..250 and the default of 20 each move by 10. The plot's top is the
    // reference level, and its bottom lies ten divisions of 10 dB lower: 30 - 100 = -70.
    EXPECT_DOUBLE_EQ(form().le_tslot_refpos->minimum(), -250);
    EXPECT_DOUBLE_EQ(form().le_tslot_refpos->maximum(), 260);
    EXPECT_DOUBLE_EQ(form().le_tslot_refpos->doubleValue(), 30);
    EXPECT_DOUBLE_EQ(plot()->yMax(), 30);
    EXPECT_DOUBLE_EQ(plot()->yMin(), -70);

    // An offset changes several fields, each of which could hand the settings over by itself. The
    // count shows that they leave together, in one record, even when the offset had to be limited.
    const int sent = dlg->settingsHandOvers();
    dlg->setOffset(250);
    EXPECT_EQ(events->messages.last(), QStringLiteral("Offset limit reached (+200.0)."));
    EXPECT_DOUBLE_EQ(handedOver().offset, 200);
    EXPECT_EQ(dlg->settingsHandOvers(), sent + 1) << "once per offset";
    // The limit works the same far outside the range: a huge negative number ends at -200 with its
    // own line.
    dlg->setOffset(-1e300);
    EXPECT_EQ(events->messages.last(), QStringLiteral("Offset limit reached (-200.0)."));
    EXPECT_DOUBLE_EQ(handedOver().offset, -200);
    // NaN compares false with both limits, so a plain range check does not catch it. It is ignored
    // and the -200 of the step before stays in force.
    dlg->setOffset(std::nan(""));
    EXPECT_DOUBLE_EQ(handedOver().offset, -200) << "not a number: the offset stays";
}

// A sensor change checks the exclusions against the new sensor's limits
// once they are in place: exclusions the new sensor takes are not said to
// be held on the way from a sensor that takes none.
TEST_F(TimeslotDlgTest, ASensorChangeSaysNothingOfExclusionsTheNewSensorTakes)
{
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    form().le_tslot_excludestart->setVal(2e-6);
    form().le_tslot_excludestop->setVal(2e-6);
    // Listening begins after the first sensor and both exclusions are set, so the lines of the
    // setup do not count. What follows is one detour to a sensor the window cannot measure and
    // back.
    TraceLines trace;
    events->messages.clear();
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z90"), QStringLiteral("900001"), QString()));
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    EXPECT_TRUE(trace.take(Tracer::Info).filter(QStringLiteral("exclude")).isEmpty());
    EXPECT_TRUE(events->messages.filter(QStringLiteral("exclude")).isEmpty())
        << events->messages.join('\n').toStdString();
    // The detour leaves no trace in the values either: 2 us is shown again and is what the thread
    // holds for both exclusions.
    EXPECT_DOUBLE_EQ(form().le_tslot_excludestop->doubleValue(), 2e-6);
    EXPECT_DOUBLE_EQ(handedOver().excludeStop, 2e-6);
    EXPECT_DOUBLE_EQ(handedOver().excludeStart, 2e-6);
}

// The frequency is sent held inside the sensor's range; the main window's
// strip says what it holds, once for every window: the window says nothing.
TEST_F(TimeslotDlgTest, FrequenciesBeyondTheSensorsLimitsAreClampedAndLeftToTheStripToSay)
{
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    // The limits are read from the device, so the test does not repeat the model's numbers. Half
    // the lowest and twice the highest frequency then lie outside the range on either side.
    const double lo = dlg->sensorDevice().getMinFreq();
    const double hi = dlg->sensorDevice().getMaxFreq();
    TraceLines trace;
    events->messages.clear();
    dlg->setFreqGHz(lo / 2);
    EXPECT_DOUBLE_EQ(handedOver().frequency, lo);
    dlg->setFreqGHz(hi * 2);
    EXPECT_DOUBLE_EQ(handedOver().frequency, hi);
    // A frequency inside the range passes unchanged, which also shows that the limit held before
    // does not stick.
    dlg->setFreqGHz(2e9);
    EXPECT_DOUBLE_EQ(handedOver().frequency, 2e9);
    EXPECT_TRUE(events->messages.isEmpty()) << events->messages.join('\n').toStdString();
    // The first letter is left out of the search text because the filter is case-sensitive: the
    // rest is found in "Frequency" as well as in "frequency".
    EXPECT_TRUE(trace.take(Tracer::Info).filter(QStringLiteral("requency")).isEmpty());
}

// A value typed into a field and held at either of its limits is said once,
// naming the window, what was typed and the value the sensor receives; a
// value within the limits says nothing, and neither does typing the same
// value again or a run that starts and stops.
TEST_F(TimeslotDlgTest, ATypedValueHeldAtEitherLimitIsSaidOnce)
{
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    dlg->show();
    QtNumericEdit* level = form().le_tslot_triglev;
    QtNumericEdit* width = form().le_tslot_width;
    // The cases run in order on the same two fields. 500 and 25 both send 20, yet both are said,
    // because the typed value is new even though the sent one is not. The line quotes the typed
    // number in the field's own way of writing: 0.2 without a unit is seconds and appears as 200
    // ms, and 100.0001 ms keeps its digits so that it does not read like the limit itself.
    const struct {
        QtNumericEdit* field;
        const char* typed;
        double sent;
        const char* line; // null: nothing is said
    } cases[] = {
        {level, "500", 20,
         "Timeslot: Level: 500 dBm is above the sensor's limit of 20 dBm; 20 dBm is used, the setting is kept."},
        {level, "25", 20,
         "Timeslot: Level: 25 dBm is above the sensor's limit of 20 dBm; 20 dBm is used, the setting is kept."},
        {level, "-45", -40,
         "Timeslot: Level: -45 dBm is below the sensor's limit of -40 dBm; -40 dBm is used, the setting is kept."},
        {level, "5", 5, nullptr},
        {width, "1 s", 0.1,
         "Timeslot: Width: 1 s is above the sensor's limit of 100 ms; 100 ms is used, the setting is kept."},
        {width, "0.2", 0.1,
         "Timeslot: Width: 200 ms is above the sensor's limit of 100 ms; 100 ms is used, the setting is kept."},
        {width, "100.0001 ms", 0.1,
         "Timeslot: Width: 100.0001 ms is above the sensor's limit of 100 ms; 100 ms is used, the setting is kept."},
        {width, "1 us", 5e-6,
         "Timeslot: Width: 1 us is below the sensor's limit of 5 us; 5 us is used, the setting is kept."},
        {width, "50 ms", 0.05, nullptr},
    };
    TraceLines trace;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " in " + c.field->objectName().toStdString());
        // Both lists are emptied before each case, so that a line of the case before cannot
        // satisfy or spoil this one.
        events->messages.clear();
        trace.take(Tracer::Info);
        ASSERT_TRUE(kvntest::typeIntoField(c.field, QLatin1String(c.typed)));
        // A null line stands for silence, so the expected list is empty and any message at all
        // fails the case.
        const QStringList expected = c.line ? QStringList{QString::fromUtf8(c.line)} : QStringList();
        EXPECT_EQ(events->messages, expected);
        EXPECT_EQ(trace.take(Tracer::Info), expected);
        const CTimeslotSettings sent = handedOver();
        // The typed field decides which member is compared; one table serves both the level and
        // the width.
        EXPECT_DOUBLE_EQ(c.field == level ? sent.triggerLevel : sent.slotWidth, c.sent);
    }
    // What is held stays said: the settings sent again add nothing.
    ASSERT_TRUE(kvntest::typeIntoField(level, QStringLiteral("500")));
    events->messages.clear();
    trace.take(Tracer::Info);
    // Two ways by which the settings are worked out again without a new choice by the user: a
    // plain hand-over and the same sensor chosen once more. The level is still held at 20 for a
    // typed 500, but that was already said.
    dlg->gui_settings_changed();
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    EXPECT_TRUE(events->messages.isEmpty()) << events->messages.join('\n').toStdString();
    EXPECT_TRUE(trace.take(Tracer::Info).isEmpty());
}

// A sensor the window cannot measure holds nothing of its values: the
// fields' own limits hold what is typed, and that is said as typed; once a
// sensor it measures is chosen, what that one holds otherwise is said, once.
TEST_F(TimeslotDlgTest, OwnLimitsHoldWhateverTheSensorAndASensorsHoldsWaitForOneItMeasures)
{
    // The WMX-Z90 is accepted as a sensor but cannot be started here, so its limits do not apply
    // to the fields. The messages therefore speak of "the limit" and not of "the sensor's limit".
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z90"), QStringLiteral("900001"), QString()));
    ASSERT_FALSE(dlg->canStart());
    dlg->show();
    TraceLines trace;
    events->messages.clear();
    ASSERT_TRUE(kvntest::typeIntoField(form().le_tslot_triglev, QStringLiteral("500")));
    ASSERT_TRUE(kvntest::typeIntoField(form().le_tslot_width, QStringLiteral("1 s")));
    const QStringList own{
        QStringLiteral("Timeslot: Level: 500 dBm is above the limit of 300 dBm; 300 dBm is used, the setting is kept."),
        QStringLiteral("Timeslot: Width: 1 s is above the limit of 100 ms; 100 ms is used, the setting is kept."),
    };
    EXPECT_EQ(events->messages, own);
    EXPECT_EQ(trace.take(Tracer::Info), own);
    events->messages.clear();
    // Choosing the unmeasurable sensor again changes none of the values in use, so there is no new
    // line.
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z90"), QStringLiteral("900001"), QString()));
    EXPECT_TRUE(events->messages.isEmpty()) << events->messages.join('\n').toStdString();
    EXPECT_TRUE(trace.take(Tracer::Info).isEmpty());

    // The width stays at 100 ms: only the level is news.
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    const QStringList held{
        QStringLiteral(
            "Timeslot: Level: 500 dBm is above the sensor's limit of 20 dBm; 20 dBm is used, the setting is kept."),
    };
    // The line names 500, the value once typed, and not the 300 that was in use in between: a new
    // limit is applied to the kept choice. For the width both limits are 100 ms, so the value in
    // use does not change and no second line appears.
    EXPECT_EQ(events->messages, held);
    events->messages.clear();
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    EXPECT_TRUE(events->messages.isEmpty()) << "said once";
    EXPECT_DOUBLE_EQ(handedOver().triggerLevel, 20);
    EXPECT_DOUBLE_EQ(handedOver().slotWidth, 0.1);
}

TEST_F(TimeslotDlgTest, SensorChangesSetTheRangesOfTheModel)
{
    TraceLines trace;
    // Changes the zero lamp first, so that the check after the sensor change shows that the change
    // itself puts it back to blue and disabled.
    dlg->zero_complete();
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    EXPECT_FALSE(form().l_zero->isEnabled()) << "blue and off after a sensor change";
    EXPECT_EQ(form().l_zero->pixmap(Qt::ReturnByValue).toImage(),
              QPixmap(QLatin1String(ZeroLed::kBlue)).toImage());
    EXPECT_DOUBLE_EQ(form().le_tslot_width->minimum(), 5e-6);
    // The end's own limit, where the slot leaves room for it.
    form().le_tslot_width->setVal(0.1);
    // The end's maximum is the smaller of the sensor's own 20 ms and what the width and the start
    // leave. With a slot of 100 ms the sensor's limit decides; with 576.563 us and a start of 2 us
    // it would be 574.562 us.
    EXPECT_DOUBLE_EQ(form().le_tslot_excludestop->maximum(), 0.02);
    EXPECT_DOUBLE_EQ(form().le_tslot_holdoff->maximum(), 1);
    EXPECT_DOUBLE_EQ(form().le_tslot_triglev->minimum(), -40);
    EXPECT_DOUBLE_EQ(form().le_tslot_triglev->maximum(), 20);
    EXPECT_FALSE(plot()->bSimulation);
    EXPECT_TRUE(plot()->isPeakVisible()) << "a model with auxiliary values";
    EXPECT_TRUE(dlg->canStart());
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z58"), QStringLiteral("580001"), QString()));
    EXPECT_FALSE(dlg->canStart()) << "three-antenna models measure elsewhere";
    // This model stands for the built-in simulation. It can be started like a real sensor, and the
    // plot is told so through its own flag, which was still false for the WMX-Z51.
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString()));
    EXPECT_TRUE(dlg->canStart());
    EXPECT_TRUE(plot()->bSimulation);

    // Two refusals in one loop. The empty serial comes with a valid type, and the serial "1" with
    // a type that does not exist. They lead to different error lines, and neither hands settings
    // to the thread.
    for (const char* serial : {"", "1"}) {
        const int sent = dlg->settingsHandOvers();
        EXPECT_FALSE(dlg->setSensor(serial[0] ? QStringLiteral("WMX-Q99") : QStringLiteral("WMX-Z51"),
                                    QLatin1String(serial), QString()));
        EXPECT_EQ(dlg->settingsHandOvers(), sent) << "nothing changes";
    }
    const QStringList errors = trace.take(Tracer::Error);
    EXPECT_TRUE(errors.contains(QStringLiteral("Sensor change not possible. Invalid sensor settings.")));
    EXPECT_TRUE(errors.contains(QStringLiteral("Sensor change not possible. Invalid sensor type.")));
    // After the refused type the window's device reports an unknown sensor type, so code that asks
    // the device after a failed setSensor must not expect the model chosen before.
    EXPECT_TRUE(dlg->sensorDevice().isUnknownSensorType());
}

// The exclusions together leave some of the slot, as the sensor demands:
// each one's limit follows the width and the other exclusion, a value
// beyond it is held with one line and kept, and what is handed over is what
// the fields show.
TEST_F(TimeslotDlgTest, ExclusionsLeaveSomeOfTheSlot)
{
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    form().le_tslot_width->setVal(576.563e-6);
    form().le_tslot_excludestart->setVal(2e-6);
    form().le_tslot_excludestop->setVal(2e-6);
    // One nanosecond of the slot has to remain: 576.563 us - 2 us - 0.001 us = 574.562 us. The
    // start's limit is worked out from the end and the end's from the start, and with equal
    // exclusions both come out the same.
    EXPECT_NEAR(form().le_tslot_excludestart->maximum(), 574.562e-6, 1e-15);
    EXPECT_NEAR(form().le_tslot_excludestop->maximum(), 574.562e-6, 1e-15);
    events->messages.clear();

    // 50 ms is beyond the limit, so the field shows 574.562 us while chosenValue() keeps the 50 ms
    // for a wider slot. The end's limit follows at once: 576.563 - 574.562 - 0.001 leaves exactly
    // the 2 us it already has, so it is not moved and one message is enough.
    form().le_tslot_excludestart->setVal(0.05);
    EXPECT_NEAR(form().le_tslot_excludestart->doubleValue(), 574.562e-6, 1e-15);
    EXPECT_DOUBLE_EQ(form().le_tslot_excludestart->chosenValue(), 0.05);
    EXPECT_NEAR(form().le_tslot_excludestop->maximum(), 2e-6, 1e-15) << "what the start leaves";
    CTimeslotSettings s = handedOver();
    EXPECT_LT(s.excludeStart + s.excludeStop, s.slotWidth);
    EXPECT_NEAR(s.excludeStart, 574.562e-6, 1e-15);
    ASSERT_EQ(events->messages.size(), 1);
    EXPECT_EQ(events->messages.last(),
              QStringLiteral("Timeslot: Exclude start: 50 ms with Exclude end 2 us leaves nothing of Width "
                             "576.563 us; 574.562 us is used, the setting is kept."));

    // At the sensor's shortest slot the end gives way too; the start takes
    // what is left, at the digits the field shows.
    form().le_tslot_excludestart->setVal(2e-6);
    // With a slot of 5 us and a chosen end of 20 ms, the end is held at 4.999 us. One nanosecond
    // is left for the start, which takes 0.999 ns, so that the sum of 4.999999 us is still below
    // the width.
    form().le_tslot_excludestop->setVal(0.02);
    form().le_tslot_width->setVal(5e-6);
    s = handedOver();
    EXPECT_NEAR(s.slotWidth, 5e-6, 1e-18);
    EXPECT_NEAR(s.excludeStop, 4.999e-6, 1e-18);
    EXPECT_NEAR(s.excludeStart, 0.999e-9, 1e-21);
    EXPECT_LT(s.excludeStart + s.excludeStop, s.slotWidth);

    // A wide slot gives both choices back.
    form().le_tslot_width->setVal(0.1);
    // Limits act on the value in use and never on the choice. With room again, both fields return
    // to what was chosen without being set a second time.
    s = handedOver();
    EXPECT_DOUBLE_EQ(s.excludeStart, 2e-6);
    EXPECT_DOUBLE_EQ(s.excludeStop, 0.02);
    EXPECT_DOUBLE_EQ(form().le_tslot_excludestart->doubleValue(), 2e-6);
}

// Exclusions typed with real keys: a pair of fields that limit each other
// says each value that changed once, after the pair settled, naming what is
// sent; never the limit a value was typed against when the pair then moves it.
TEST_F(TimeslotDlgTest, TypedExclusionsSayWhatIsSentOnceThePairSettled)
{
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    dlg->show();
    Ui_win_timeslot_settings& f = form();
    // The typed value is 1 s in every case that speaks. The limit appears twice in the line, and
    // arg() fills both places marked %2 with the same text.
    const auto line = [](const char* field, const char* limit) {
        return QStringLiteral("Timeslot: %1: 1 s is above the sensor's limit of %2; %2 is used, the setting is kept.")
            .arg(QLatin1String(field), QLatin1String(limit));
    };
    // Each step starts from the state the one before left. At 200 us, a start of 1 s is held at
    // 200 - 2 - 0.001 = 197.999 us. An end of 1 s then takes 199.998 us and pushes the start down
    // to 1 ns, so two lines appear, the typed field first. The start's line still quotes 1 s,
    // because that remains its choice.
    const struct {
        QtNumericEdit* field;
        const char* typed;
        QStringList said;
        double start; // sent
        double stop;
    } steps[] = {
        {f.le_tslot_width, "200 us", {}, 2e-6, 2e-6},
        {f.le_tslot_excludestart, "1 s", {line("Exclude start", "197.999 us")}, 197.999e-6, 2e-6},
        {f.le_tslot_excludestop, "1 s", {line("Exclude end", "199.998 us"), line("Exclude start", "1 ns")}, 1e-9,
         199.998e-6},
        // Typed again: nothing moves, nothing is said.
        {f.le_tslot_excludestop, "1 s", {}, 1e-9, 199.998e-6},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.typed) + " in " + step.field->objectName().toStdString());
        EXPECT_EQ(typeAndHear(step.field, step.typed), step.said);
        const CTimeslotSettings sent = handedOver();
        EXPECT_NEAR(sent.excludeStart, step.start, 1e-15);
        EXPECT_NEAR(sent.excludeStop, step.stop, 1e-15);
        // Holds after every step, not just at the end: the thread must not see a pair that uses up
        // the slot, even while one field is being adjusted to the other.
        EXPECT_LT(sent.excludeStart + sent.excludeStop, sent.slotWidth);
    }
}

TEST_F(TimeslotDlgTest, CanStartFollowsTheModel)
{
    const std::pair<const char*, bool> cases[] = {
        {"WMX-Z51", true}, {"WMX-Z81", true}, {"WMX-Z11", false}, {"WMX-Z58", false}, {"WMX-Z90", false}};
    for (const auto& c : cases) {
        // setSensor succeeds for every model in the table. Whether a model is accepted and whether
        // this window can measure with it are two separate answers, and the second is canStart().
        ASSERT_TRUE(dlg->setSensor(QLatin1String(c.first), QStringLiteral("123456"), QString()));
        EXPECT_EQ(dlg->canStart(), c.second) << c.first;
    }
}

TEST_F(TimeslotDlgTest, DebugOptionsForPeaksAndAcquisitionTime)
{
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    // Shows what the parser lets through: blanks around the equals sign, another prefix before the
    // name, capital letters and a second equals sign. The entry starting with # is skipped; if it
    // were read, it would come last and switch the peaks on again.
    QStringList options{QStringLiteral("tsl.peak = 0"), QStringLiteral("X.TSL.MEASTIME=1=2"),
                        QStringLiteral("#tsl.peak=1")};
    dlg->setDebugOptions(options);
    EXPECT_FALSE(dlg->isPeakShown());
    EXPECT_TRUE(dlg->isAcquisitionTimeShown());
    EXPECT_FALSE(plot()->isPeakVisible());
    // Options replace the earlier ones and do not add to them: an empty list brings back the
    // defaults, peaks shown and acquisition time hidden.
    QStringList none;
    dlg->setDebugOptions(none);
    EXPECT_TRUE(dlg->isPeakShown());
    EXPECT_FALSE(dlg->isAcquisitionTimeShown());
    EXPECT_TRUE(plot()->isPeakVisible());
    QStringList unrelated{QStringLiteral("peak.tsl.=0")};
    dlg->setDebugOptions(unrelated);
    EXPECT_TRUE(dlg->isPeakShown()) << "the name follows the prefix";
}

TEST_F(TimeslotDlgTest, AnEmptyGroupGivesTheDefaultsAndOneSettingsRecord)
{
    QTemporaryDir dir;
    QSettings empty(dir.filePath(QStringLiteral("empty.ini")), QSettings::IniFormat);
    // Reading sets some two dozen controls. The count shows that their change signals do not each
    // reach the thread: one complete record is handed over at the end.
    const int sent = dlg->settingsHandOvers();
    dlg->readSettings(&empty);
    EXPECT_EQ(dlg->settingsHandOvers(), sent + 1);
    const CTimeslotSettings s = handedOver();
    EXPECT_DOUBLE_EQ(form().le_tslot_refpos->doubleValue(), 20);
    EXPECT_DOUBLE_EQ(form().le_tslot_ydiv->doubleValue(), 10);
    EXPECT_EQ(s.triggerSource, 4);
    EXPECT_EQ(s.triggerSlope, 1);
    EXPECT_DOUBLE_EQ(s.triggerLevel, -10);
    EXPECT_DOUBLE_EQ(s.triggerHysteresis, 1);
    EXPECT_EQ(s.averageCount, 16);
    EXPECT_EQ(s.slotCount, 8);
    EXPECT_NEAR(s.slotWidth, 576.563e-6, 1e-12);
    EXPECT_NEAR(s.excludeStart, 2e-6, 1e-15);
    EXPECT_NEAR(s.excludeStop, 2e-6, 1e-15);
    EXPECT_DOUBLE_EQ(s.triggerDelay, 0);
    EXPECT_DOUBLE_EQ(s.triggerHoldoff, 0);
    EXPECT_NEAR(s.triggerDropout, 0.2e-6, 1e-15);
    EXPECT_NEAR(form().le_tslot_width->step(), 1e-6, 1e-18);
    for (QWidget* w : {form().w_averaging, form().w_scaling, form().w_timing, form().w_trigger})
        EXPECT_FALSE(w->isHidden());
    // The view follows from the two scaling fields: the top at 20, and ten divisions of 10 dB
    // below it give -80.
    EXPECT_DOUBLE_EQ(plot()->yMax(), 20);
    EXPECT_DOUBLE_EQ(plot()->yMin(), -80);
    EXPECT_DOUBLE_EQ(plot()->yDiv(), 10);
}

TEST_F(TimeslotDlgTest, WrittenSettingsReadBackUnchangedWithTimesInMicroseconds)
{
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    // Nearly every value from here on differs from the default of an empty store, so a key that is
    // not written or not read back shows up as the default in the second half.
    form().le_tslot_refpos->setVal(-5.5);
    form().le_tslot_ydiv->setVal(5);
    form().cb_tslot_trgsrc->setCurrentIndex(3);
    form().cb_tslot_trgslope->setCurrentIndex(1);
    form().le_tslot_holdoff->setVal(0.25);
    form().le_tslot_holdoff->setStep(1e-3);
    form().le_tslot_dropout->setVal(1e-5);
    form().le_tslot_triglev->setVal(-22.5);
    form().le_tslot_hysteresis->setVal(0.5);
    form().cb_tslot_averaging->setCurrentIndex(6);
    form().le_tslot_width->setVal(1e-3);
    form().le_tslot_excludestart->setVal(1e-5);
    form().le_tslot_excludestop->setVal(3e-5);
    form().le_tslot_triggerdelay->setVal(2e-4);
    form().sb_tslot_count->setValue(12);
    form().tb_timing->setChecked(false);
    QTemporaryDir dir;
    QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    dlg->writeSettings(&s);
    s.sync();
    // Times are stored in microseconds and levels as they are: 1e-3 s becomes 1000, 0.25 s becomes
    // 250000 and a step of 1e-3 s becomes 1000, while -22.5 dBm stays -22.5.
    EXPECT_DOUBLE_EQ(s.value(QStringLiteral("Timeslot/tsl.val.width")).toDouble(), 1000);
    EXPECT_DOUBLE_EQ(s.value(QStringLiteral("Timeslot/tsl.val.holdoff")).toDouble(), 250000);
    EXPECT_DOUBLE_EQ(s.value(QStringLiteral("Timeslot/tsl.step.holdoff")).toDouble(), 1000);
    EXPECT_DOUBLE_EQ(s.value(QStringLiteral("Timeslot/tsl.val.triglev")).toDouble(), -22.5);
    s.beginGroup(QStringLiteral("Timeslot"));
    // Catches a key added or dropped by mistake. childKeys() lists the keys directly in the group,
    // so the markers in their own TimeslotView group are not part of the 26.
    EXPECT_EQ(s.childKeys().size(), 26);
    s.endGroup();
    EXPECT_TRUE(s.childGroups().contains(QStringLiteral("TimeslotView")));

    // Taken before make() replaces the window; the thread that held these settings is gone
    // afterwards.
    const CTimeslotSettings written = handedOver();
    make();
    // The sensor is in place before the reading, and with it a hold-off limit of 1 s. Without a
    // sensor the field ends at 0.1 s and the stored 0.25 s would be held there.
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    dlg->readSettings(&s);
    const CTimeslotSettings read = handedOver();
    EXPECT_DOUBLE_EQ(form().le_tslot_refpos->doubleValue(), -5.5);
    EXPECT_DOUBLE_EQ(form().le_tslot_ydiv->doubleValue(), 5);
    EXPECT_EQ(read.triggerSource, written.triggerSource);
    EXPECT_EQ(read.triggerSlope, 0);
    EXPECT_DOUBLE_EQ(read.triggerHoldoff, 0.25);
    EXPECT_DOUBLE_EQ(form().le_tslot_holdoff->step(), 1e-3);
    EXPECT_DOUBLE_EQ(read.triggerDropout, 1e-5);
    EXPECT_DOUBLE_EQ(read.triggerLevel, -22.5);
    EXPECT_DOUBLE_EQ(read.triggerHysteresis, 0.5);
    EXPECT_EQ(read.averageCount, 64);
    EXPECT_DOUBLE_EQ(read.slotWidth, 1e-3);
    EXPECT_DOUBLE_EQ(read.excludeStart, 1e-5);
    EXPECT_DOUBLE_EQ(read.excludeStop, 3e-5);
    EXPECT_DOUBLE_EQ(read.triggerDelay, 2e-4);
    EXPECT_EQ(read.slotCount, 12);
    EXPECT_TRUE(form().w_timing->isHidden());
    EXPECT_FALSE(form().w_trigger->isHidden());
}

TEST_F(TimeslotDlgTest, StoredValuesOutOfRangeAreClampedAndBadOnesTakeTheDefaults)
{
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    QTemporaryDir dir;
    QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    s.beginGroup(QStringLiteral("Timeslot"));
    // A number outside the range goes to the nearest limit, while text that is no finite number
    // and an index outside its list give the default. The width of 1e9 is in microseconds, so 1000
    // s, and is held at 0.1 s. "inf" does parse as a double: treated as a mere large number it
    // would give 20, the field's maximum, and not the default of 10.
    s.setValue(QStringLiteral("tsl.val.triglev"), 100);
    s.setValue(QStringLiteral("tsl.val.width"), 1e9);
    s.setValue(QStringLiteral("tsl.val.exclstop"), -5);
    s.setValue(QStringLiteral("tsl.val.ydiv"), QStringLiteral("inf"));
    s.setValue(QStringLiteral("tsl.val.refpos"), QStringLiteral("loud"));
    s.setValue(QStringLiteral("tsl.index.trgsrc"), 9);
    s.setValue(QStringLiteral("tsl.index.avg"), -3);
    s.setValue(QStringLiteral("tsl.val.count"), 99);
    s.endGroup();
    dlg->readSettings(&s);
    const CTimeslotSettings read = handedOver();
    EXPECT_DOUBLE_EQ(read.triggerLevel, 20) << "the sensor's highest level";
    EXPECT_DOUBLE_EQ(read.slotWidth, 0.1);
    EXPECT_DOUBLE_EQ(read.excludeStop, 0);
    EXPECT_DOUBLE_EQ(form().le_tslot_ydiv->doubleValue(), 10);
    EXPECT_DOUBLE_EQ(form().le_tslot_refpos->doubleValue(), 20);
    EXPECT_EQ(form().cb_tslot_trgsrc->currentIndex(), 0);
    // The default entry is meant, not the first one: index -3 gives 16 and not the 1 of "Off". The
    // slot count, a plain number, is cut from 99 to 16 instead.
    EXPECT_EQ(read.averageCount, 16);
    EXPECT_EQ(read.slotCount, 16);
}

TEST_F(TimeslotDlgTest, TriggerLevelsTheSensorReportsSetTheFieldWithoutSettings)
{
    TraceLines trace;
    const int sent = dlg->settingsHandOvers();
    // The arguments are the level, the lowest and the highest value the sensor reports. The level
    // came from the sensor, so it is shown but not sent back to it, which the unchanged count
    // proves.
    dlg->meas_trigger_changed(-33.333, -40, 15);
    EXPECT_EQ(dlg->settingsHandOvers(), sent);
    EXPECT_DOUBLE_EQ(form().le_tslot_triglev->minimum(), -40);
    EXPECT_DOUBLE_EQ(form().le_tslot_triglev->maximum(), 15);
    // The field rounds to the two digits it displays, while the plot receives the exact level. The
    // comparison allows for half a unit of the last digit.
    EXPECT_NEAR(form().le_tslot_triglev->doubleValue(), -33.33, 0.005);
    EXPECT_DOUBLE_EQ(plot()->triggerLevel(), -33.333);
    EXPECT_TRUE(trace.take(Tracer::Info)
                    .contains(QStringLiteral("Trigger Level Range -40.00 dBm ... 15.00 dBm ( -33.33 dBm )")));
    // Dragging the trigger line sets the field, which hands the level over.
    emit plot()->trigger_level_changed(-12);
    // The opposite direction: a level dragged by the user is a choice, so here the change of the
    // field does lead to a hand-over.
    EXPECT_DOUBLE_EQ(handedOver().triggerLevel, -12);
}

TEST_F(TimeslotDlgTest, ZeroLedAndErrors)
{
    dlg->gui_zero();
    EXPECT_FALSE(dlg->measurementThread()->isZeroRequested()) << "ignored while stopped";
    dlg->zero_begin();
    EXPECT_TRUE(form().l_zero->isEnabled());
    // The interval is shortened so that the blinking passes quickly. The spy is connected before
    // zero_error() starts the timer, otherwise the first ticks could be missed in the count.
    formOf(dlg)->zeroBlinkTimer().setInterval(1);
    QSignalSpy ticks(&formOf(dlg)->zeroBlinkTimer(), &QTimer::timeout);
    dlg->zero_error();
    ASSERT_TRUE(waitUntil([&] { return !formOf(dlg)->zeroBlinkTimer().isActive(); }));
    // Two ticks make one blink, so nine blinks need 18. The even number matters: it ends with the
    // lamp on and red, as the next checks expect.
    EXPECT_EQ(ticks.count(), 18) << "nine times off and on";
    EXPECT_TRUE(form().l_zero->isEnabled());
    EXPECT_EQ(form().l_zero->pixmap(Qt::ReturnByValue).toImage(),
              QPixmap(QLatin1String(ZeroLed::kRed)).toImage());

    // A withheld result and a thread error.
    TraceLines trace;
    // A text is put on the plot first so that its removal can be seen. The window is then told of
    // data while no run has produced any, which has to end in an error line and must not publish
    // values.
    plot()->setMessage(QStringLiteral("No Trigger"));
    dlg->meas_hasdata();
    EXPECT_EQ(events->messages.last(), QStringLiteral("Measurement error. See log for details."));
    EXPECT_TRUE(trace.take(Tracer::Error).contains(QStringLiteral("Cannot read data from measurement thread.")));
    EXPECT_TRUE(plot()->message().isEmpty());
    EXPECT_TRUE(events->data.isEmpty());
    plot()->setMessage(QStringLiteral("No Trigger"));
    // The error signal of the thread is raised by hand. It removes the plot's text as well and
    // asks for the log to be shown, once; the lamp, red until now, is green afterwards.
    emit dlg->measurementThread()->meas_error();
    EXPECT_TRUE(plot()->message().isEmpty());
    EXPECT_EQ(events->showLog, 1);
    EXPECT_EQ(form().l_zero->pixmap(Qt::ReturnByValue).toImage(),
              QPixmap(QLatin1String(ZeroLed::kGreen)).toImage());
}

TEST_F(TimeslotDlgTest, ARunOnTheSimulationPublishesTheMarkersOfEveryReading)
{
    // Every reading advances the stopwatch by whole steps of 50 ms.
    CPrecisionTimer::setCounterSource(&sensortest::fastCounterSource());
    QTemporaryDir dir;
    QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    // The stored number is one higher than the slot's index, because 0 means off: 3 is slot 2, and
    // 16 is slot 15, the last of sixteen. A marker beyond the slots is accepted when read, but it
    // publishes no values.
    s.setValue(QStringLiteral("TimeslotView/tslv.val.m1"), 3);  // slot 2
    s.setValue(QStringLiteral("TimeslotView/tslv.val.m2"), 0);  // off
    s.setValue(QStringLiteral("TimeslotView/tslv.val.m3"), 17); // beyond the 16 slots
    s.setValue(QStringLiteral("TimeslotView/tslv.val.m4"), 16); // the last slot
    dlg->readSettings(&s);
    dlg->start();
    EXPECT_TRUE(form().pb_zero->isEnabled());
    // Enough readings for the redraw check below: some of them must be drawn and some skipped.
    ASSERT_TRUE(waitUntil([&] { return events->channel(kMkr[0]).size() >= 8; }));
    {
        // While the run goes on, a change of sensor is refused with an error line and the run
        // continues undisturbed; the readings after it belong to the same sensor.
        TraceLines trace;
        EXPECT_FALSE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
        EXPECT_TRUE(trace.take(Tracer::Error)
                        .contains(QStringLiteral("Sensor change not allowed because measurement is running.")));
    }
    dlg->stop();
    // The stop is only a request. The end is reported through the event loop, so the test waits
    // for it before it looks at the last message and the final counts.
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }));
    EXPECT_FALSE(form().pb_zero->isEnabled());
    EXPECT_EQ(events->messages.first(), QStringLiteral("Timeslot measurement started."));
    EXPECT_EQ(events->messages.last(), QStringLiteral("Timeslot measurement stopped."));
    EXPECT_EQ(events->sinkInit, 1);

    const QList<SinkValue> m1 = events->channel(kMkr[0]);
    EXPECT_TRUE(events->channel(kMkr[1]).isEmpty()) << "marker off";
    EXPECT_TRUE(events->channel(kMkr[2]).isEmpty()) << "marker beyond the slots";
    // Every reading publishes all its active markers, so markers 1 and 4 must have equally many
    // values, although they point to different slots.
    EXPECT_EQ(events->channel(kMkr[3]).size(), m1.size());
    // Slot 2 of the simulation carries about 10 mW.
    EXPECT_NEAR(m1.first().value, 0.01, 0.005);
    // Redrawn only when more than 200 ms of result time have passed.
    double last = 0;
    // Repeats the window's rule on the recorded times. The difference is cut to whole milliseconds
    // and has to exceed 200, so exactly 200 is not enough. With readings 150 ms apart the first
    // difference of 150 is skipped and 300 is drawn, after which counting restarts from that
    // reading: every second one is drawn.
    int redraws = 0;
    for (const SinkValue& v : m1) {
        if (std::trunc((v.time - last) * 1000.0) > 200) {
            last = v.time;
            ++redraws;
        }
    }
    EXPECT_EQ(dlg->redraws(), redraws);
    EXPECT_LT(dlg->redraws(), m1.size()) << "readings 150 ms apart are not all drawn";
    EXPECT_TRUE(plot()->isDataValid());
    EXPECT_EQ(plot()->averageLevels().size(), 16);

    events->configured.clear();
    // On request all four channels are announced, including those of markers that are off or out
    // of range. Whoever receives the values can thus set up its channels before a marker is moved.
    dlg->req_datasink_channels();
    EXPECT_EQ(events->configured, (QStringList{kMkr[0], kMkr[1], kMkr[2], kMkr[3]}));
}

TEST_F(TimeslotDlgTest, TheStopProtocolCutsShortOnlyWhatDoesNotEndInTime)
{
    // Takes the place of real message boxes and records them, so the test can tell a quiet end
    // from one that had to be reported.
    ScriptedUiPrompter prompter;
    dlg->start();
    ASSERT_TRUE(waitUntil([&] { return dlg->isRunning(); }));
    dlg->stop();
    // First run: asked to stop and given ample time, it ends by itself and no box appears.
    dlg->wait_for_stop_and_terminate(10000);
    EXPECT_TRUE(prompter.asked.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }));
    dlg->start();
    ASSERT_TRUE(waitUntil([&] { return dlg->isRunning(); }));
    // Second run: no stop before and no time allowed. The wait then ends the measurement itself,
    // reports it in one box, and returns with the run over.
    dlg->wait_for_stop_and_terminate(0);
    EXPECT_FALSE(dlg->isRunning());
    ASSERT_EQ(prompter.asked.size(), 1);
    EXPECT_EQ(prompter.asked[0].text, QStringLiteral("Timeslot measurement did not end in time."));
}

// Every key of both groups away from its default, as the window writes them.
void writeEveryKey(QSettings& s)
{
    // Two values lie below what the WMX-Z51 takes, the width of 1 us and the level of -55 dBm. The
    // tests using these keys therefore also cover a choice that a sensor holds at a limit. The key
    // names, "droupot" included, are those of the stored files and must stay as they are for
    // settings to be found again.
    const std::pair<const char*, QVariant> keys[] = {
        {"Timeslot/tsl.aver.vis", 0},          {"Timeslot/tsl.index.avg", 5},
        {"Timeslot/tsl.index.trgslp", 1},      {"Timeslot/tsl.index.trgsrc", 2},
        {"Timeslot/tsl.scale.vis", 0},         {"Timeslot/tsl.step.delay", 0.2},
        {"Timeslot/tsl.step.droupot", 0.3},    {"Timeslot/tsl.step.exclstart", 0.4},
        {"Timeslot/tsl.step.exclstop", 0.5},   {"Timeslot/tsl.step.holdoff", 10},
        {"Timeslot/tsl.step.hysteresis", 0.2}, {"Timeslot/tsl.step.triglev", 2},
        {"Timeslot/tsl.step.width", 5},        {"Timeslot/tsl.timing.vis", 0},
        {"Timeslot/tsl.trigger.vis", 1},       {"Timeslot/tsl.val.count", 12},
        {"Timeslot/tsl.val.delay", 1.5},       {"Timeslot/tsl.val.droupot", 0.4},
        {"Timeslot/tsl.val.exclstart", 3},     {"Timeslot/tsl.val.exclstop", 3.25},
        {"Timeslot/tsl.val.holdoff", 250000},  {"Timeslot/tsl.val.hysteresis", 2.5},
        {"Timeslot/tsl.val.refpos", -5.5},     {"Timeslot/tsl.val.triglev", -55},
        {"Timeslot/tsl.val.width", 1},         {"Timeslot/tsl.val.ydiv", 5},
        {"TimeslotView/tslv.val.m1", 3},       {"TimeslotView/tslv.val.m2", 0},
        {"TimeslotView/tslv.val.m3", 7},       {"TimeslotView/tslv.val.m4", 16},
    };
    for (const auto& k : keys)
        s.setValue(QLatin1String(k.first), k.second);
    // Puts the keys into the file now, since a later step opens the same path through another
    // QSettings object or reads its bytes directly.
    s.sync();
}

// Reads past QSettings, so the comparison covers the spelling of the numbers and the order of the
// keys as well as their values. A file that cannot be opened gives an empty array.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(TimeslotDlgTest, ANeverOpenedWindowWritesBackWhatItReadAndMakesNoForm)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.ini"));
    {
        QSettings s(in, QSettings::IniFormat);
        writeEveryKey(s);
    }
    // The counter belongs to the process and the fixture's own window may already have raised it,
    // so the test compares with the value found here instead of with zero.
    const int forms = BaseDlg::formsMadeOnFirstShow();
    // A window of its own: the fixture's has had its form made in make() and could not show what
    // happens without one.
    TimeslotDlg win(nullptr, Qt::WindowFlags());
    {
        QSettings s(in, QSettings::IniFormat);
        win.readSettings(&s);
    }
    // What reaches a window at start, none of which needs its form.
    win.setFreqGHz(2e9);
    QStringList options{QStringLiteral("tsl.peak=0")};
    win.setDebugOptions(options);
    ASSERT_TRUE(win.setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    const QString out = dir.filePath(QStringLiteral("out.ini"));
    {
        QSettings s(out, QSettings::IniFormat);
        win.writeSettings(&s);
    }
    // The sensor's limits, the frequency and the debug option have all reached the window by now,
    // and none of them may change a stored choice: the width is still written as 1 although the
    // sensor's narrowest slot is 5 us.
    EXPECT_EQ(fileBytes(out), fileBytes(in));
    EXPECT_EQ(BaseDlg::formsMadeOnFirstShow(), forms) << "no form, not even to write";
    EXPECT_FALSE(win.isPeakShown());
}

TEST_F(TimeslotDlgTest, WhatCameBeforeTheFormIsWhatTheFormShows)
{
    QTemporaryDir dir;
    QSettings s(dir.filePath(QStringLiteral("in.ini")), QSettings::IniFormat);
    writeEveryKey(s);
    TimeslotDlg win(nullptr, Qt::WindowFlags());
    win.readSettings(&s);
    // The offset moves the levels chosen with it, once.
    win.setOffset(10);
    ASSERT_TRUE(win.setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    // The window's state holds the choices, moved by the offset but not limited: -55 + 10 = -45
    // and -5.5 + 10 = 4.5.
    EXPECT_DOUBLE_EQ(win.state().triggerLevel, -45);
    EXPECT_DOUBLE_EQ(win.state().referenceLevel, 4.5);

    // The form is first asked for here. It has to take over what came before from the window's
    // state, without shifting the levels by the offset a second time.
    Ui_win_timeslot_settings& f = formOf(win).settingsForm();
    EXPECT_DOUBLE_EQ(f.le_tslot_refpos->doubleValue(), 4.5);
    EXPECT_DOUBLE_EQ(f.le_tslot_ydiv->doubleValue(), 5);
    // The sensor's lowest level of -40 moves with the offset to -30. The chosen -45 lies below
    // that, so -30 is shown and used while -45 remains the choice.
    EXPECT_DOUBLE_EQ(f.le_tslot_triglev->doubleValue(), -30) << "the sensor's lowest level with the offset";
    EXPECT_DOUBLE_EQ(f.le_tslot_triglev->chosenValue(), -45);
    EXPECT_DOUBLE_EQ(f.le_tslot_width->doubleValue(), 5e-6) << "the sensor's narrowest slot";
    EXPECT_DOUBLE_EQ(f.le_tslot_width->chosenValue(), 1e-6);
    EXPECT_DOUBLE_EQ(f.le_tslot_holdoff->doubleValue(), 0.25);
    EXPECT_DOUBLE_EQ(f.le_tslot_holdoff->step(), 1e-5);
    EXPECT_DOUBLE_EQ(f.le_tslot_hysteresis->doubleValue(), 2.5);
    EXPECT_EQ(f.cb_tslot_trgsrc->currentIndex(), 2);
    EXPECT_EQ(f.cb_tslot_trgslope->currentIndex(), 1);
    EXPECT_EQ(f.cb_tslot_averaging->currentIndex(), 5);
    EXPECT_EQ(f.sb_tslot_count->value(), 12);
    EXPECT_TRUE(f.w_averaging->isHidden());
    EXPECT_TRUE(f.w_scaling->isHidden());
    EXPECT_TRUE(f.w_timing->isHidden());
    EXPECT_FALSE(f.w_trigger->isHidden());
    EXPECT_EQ(formOf(win).plot()->markerPlaces(), (CWidgetTimeslot::MarkerPlaces{3, 0, 7, 16}));
    EXPECT_DOUBLE_EQ(formOf(win).plot()->yMax(), 4.5);
    EXPECT_DOUBLE_EQ(formOf(win).plot()->levelOffset(), 10);

    // The thread gets the limited values, as the form shows them, and not the choices: 5 us and
    // -30 dBm. Averaging entry 5 arrives as 32.
    const CTimeslotSettings sent = win.measurementThread()->settingsCopy();
    EXPECT_DOUBLE_EQ(sent.slotWidth, 5e-6);
    EXPECT_DOUBLE_EQ(sent.triggerLevel, -30);
    EXPECT_DOUBLE_EQ(sent.offset, 10);
    EXPECT_EQ(sent.averageCount, 32);
    EXPECT_EQ(sent.slotCount, 12);
}

TEST_F(TimeslotDlgTest, TheFormsChangesAreStoredAndASensorsLimitsAreNot)
{
    TimeslotDlg win(nullptr, Qt::WindowFlags());
    win.ensureForm();
    ASSERT_TRUE(win.setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    Ui_win_timeslot_settings& f = formOf(win).settingsForm();
    // Both values are below the sensor's limits of 5 us and -40 dBm. The sensor's report that
    // follows also sets the level field; neither it nor the limits may replace the choices of 1 us
    // and -60 dBm in the store.
    f.le_tslot_width->setVal(1e-6);
    f.le_tslot_triglev->setVal(-60);
    win.meas_trigger_changed(-33.333, -40, 15);
    f.le_tslot_excludestart->setStep(1e-5);
    f.tb_scaling->click();
    // Setting the places moves the markers on the plot; the signal after it is what tells the
    // window to take them over, as when a user has placed them.
    formOf(win).plot()->setMarkerPlaces({2, 4, 0, 1});
    emit formOf(win).plot()->markers_placed();

    QTemporaryDir dir;
    QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    win.writeSettings(&s);
    EXPECT_DOUBLE_EQ(s.value(QStringLiteral("Timeslot/tsl.val.width")).toDouble(), 1) << "the choice, not 5 us";
    EXPECT_DOUBLE_EQ(s.value(QStringLiteral("Timeslot/tsl.val.triglev")).toDouble(), -60)
        << "neither the sensor's lowest level nor the one it reported";
    EXPECT_DOUBLE_EQ(s.value(QStringLiteral("Timeslot/tsl.step.exclstart")).toDouble(), 10);
    EXPECT_EQ(s.value(QStringLiteral("Timeslot/tsl.scale.vis")).toInt(), 0);
    EXPECT_EQ(s.value(QStringLiteral("TimeslotView/tslv.val.m2")).toInt(), 4);
    // The counterpart to the stored 1 us: the thread received the 5 us the sensor can do.
    EXPECT_DOUBLE_EQ(win.measurementThread()->settingsCopy().slotWidth, 5e-6);
}

// The window on the simulated SCPI sensor through the stand-in VISA library.
class TimeslotDlgScpiTest : public sensortest::ScpiSimFixture
{
protected:
    // The order matters: the simulated sensor is registered and the server started before the
    // window chooses the sensor. A fatal failure in SetUp keeps the test body from running, so the
    // tests can rely on the sensor being set.
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        sensor = std::make_shared<SimulatedScpiSensor>(sensortest::identity("WMX-Z51", "0x0051", "101234"),
                                                       std::make_shared<sensortest::FastSimClock>());
        serveUsb(sensor);
        startServer();
        dlg = std::make_unique<TimeslotDlg>(nullptr, Qt::WindowFlags());
        // Its form as when the window is shown; made on first show otherwise.
        dlg->ensureForm();
        events = std::make_unique<WindowEvents>(dlg.get());
        dlg->setFreqGHz(1e9);
        ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    }
    // The window goes before the device settings and the simulation it talks to are taken down.
    void TearDown() override
    {
        events.reset();
        dlg.reset();
        CDeviceWmxZ::resetForTesting();
        ScpiSimFixture::TearDown();
    }

    std::shared_ptr<SimulatedScpiSensor> sensor;
    std::unique_ptr<TimeslotDlg> dlg;
    std::unique_ptr<WindowEvents> events;
};

TEST_F(TimeslotDlgScpiTest, NoTriggerShowsItsMessageUntilTheEnd)
{
    // The sensor accepts the measurement but never completes it. With the fast counter the
    // window's waiting time passes quickly, and the plot reports the missing trigger while the run
    // goes on.
    sensor->setMeasurementCompletes(false);
    CPrecisionTimer::setCounterSource(&sensortest::fastCounterSource());
    dlg->start();
    ASSERT_TRUE(waitUntil([&] { return formOf(dlg)->plot()->message() == QStringLiteral("No Trigger"); }));
    dlg->stop();
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }));
    // The text belongs to the run and is removed with its end. A trigger that never came is a
    // state and not an error, so the log is not brought up.
    EXPECT_TRUE(formOf(dlg)->plot()->message().isEmpty());
    EXPECT_EQ(events->showLog, 0);
}

TEST_F(TimeslotDlgScpiTest, AStopDuringALongWaitForTheTriggerEndsTheRunWithinASecond)
{
    dlg->setMTimo(120000);
    sensor->setMeasurementCompletes(false);
    dlg->start();
    // The stop has to arrive while the sensor is waiting for its trigger, not before the
    // measurement was started. The limit of 1000 ms below is far shorter than the configured
    // waiting time, so the run can end in time only if the stop interrupts the wait.
    ASSERT_TRUE(waitUntil([&] { return sensor->isMeasuring(); }));
    dlg->stop();
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }, 1000));
    EXPECT_EQ(events->showLog, 0);
}

TEST_F(TimeslotDlgScpiTest, ALevelTheSensorSetsOtherwiseReachesTheField)
{
    // An offset moves the field's range beyond what the sensor takes.
    TraceLines trace;
    // The field's range moves from -40..20 to -50..10, so -48 is allowed in the field. The sensor
    // itself goes no lower than -40 and reports that level and its range back, which the window
    // then shows in place of the typed value.
    dlg->setOffset(-10);
    formOf(dlg)->settingsForm().le_tslot_triglev->setVal(-48);
    dlg->start();
    ASSERT_TRUE(waitUntil([&] { return formOf(dlg)->settingsForm().le_tslot_triglev->doubleValue() == -40; }));
    dlg->stop();
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }));
    // Checked again after the end, since stopping must not bring the typed -48 back into the
    // field.
    EXPECT_DOUBLE_EQ(formOf(dlg)->settingsForm().le_tslot_triglev->doubleValue(), -40);
    EXPECT_DOUBLE_EQ(formOf(dlg)->settingsForm().le_tslot_triglev->minimum(), -40);
    EXPECT_DOUBLE_EQ(formOf(dlg)->settingsForm().le_tslot_triglev->maximum(), 20);
    EXPECT_TRUE(trace.take(Tracer::Info)
                    .contains(QStringLiteral("Trigger Level Range -40.00 dBm ... 20.00 dBm ( -40.00 dBm )")));
}

TEST_F(TimeslotDlgScpiTest, ASensorThatGoesAwayEndsTheRunWithOneError)
{
    dlg->start();
    // Waits until the run has delivered something, so that the sensor is lost in the middle of
    // measuring and not while it is being opened.
    ASSERT_TRUE(waitUntil([&] { return dlg->redraws() >= 1 || events->data.size() >= 2; }));
    sensor->setPresent(false);
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }));
    // Delivers what is still queued after the stop. A second error report would arrive here and be
    // counted, so the checks for exactly one come after it.
    QCoreApplication::processEvents();
    EXPECT_EQ(events->showLog, 1);
    EXPECT_EQ(events->messages.count(QStringLiteral("Measurement error. See log for details.")), 1);
    EXPECT_FALSE(dlg->isRunning());
}

} // namespace

// On a sensor with one external input the SMB entries show the input used,
// with one line; the choice comes back with a sensor that has them.
TEST_F(TimeslotDlgTest, ASourceTheSensorLacksShowsTheInputUsed)
{
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    // Entry 2 is an SMB input, which the WMX-Z51 has, so it is sent as 5 and becomes the choice
    // that the following sensor change must keep.
    form().cb_tslot_trgsrc->setCurrentIndex(2);
    EXPECT_EQ(handedOver().triggerSource, 5);
    events->messages.clear();
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z81"), QStringLiteral("810001"), QString()));
    // The index and the text are checked separately: the position in the list stays the user's
    // choice, while the entry's text is changed to the input really used. The code sent follows
    // the text, 1 and not 5.
    EXPECT_EQ(form().cb_tslot_trgsrc->currentIndex(), 2) << "the choice stays";
    EXPECT_EQ(form().cb_tslot_trgsrc->currentText(), QStringLiteral("External"));
    EXPECT_EQ(handedOver().triggerSource, 1);
    EXPECT_EQ(events->messages.filter(QStringLiteral("trigger source")),
              QStringList{QStringLiteral("Timeslot: the trigger source Ext SMB 50 R is not one of the sensor's "
                                         "inputs; External is used, the setting is kept.")});
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    // Nobody touched the list in between. The entry gets its own text back and the code returns to
    // 5 because the choice was kept in the index.
    EXPECT_EQ(form().cb_tslot_trgsrc->currentText(), QStringLiteral("Ext SMB 50 R"));
    EXPECT_EQ(handedOver().triggerSource, 5);
}
