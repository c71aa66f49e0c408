// The trace window headless: construction, the application of the controls
// over mode, source and sensor generation, the settings file, the time base,
// trigger position and level axis, auto-adjust results, the program-wide
// setters, the pulse dialogs and the outputs.
#include "workertestsupport.h"
#include "recordingpaintdevice.h"
#include "sensortestsupport.h"
#include "tracedlgtestsupport.h"
#include "typing.h"

#include "displays/cwidgettrace.h"
#include "foundation/uiprompter.h"
#include "trace/cdlgautopulse.h"
#include "trace/cdlgautopulsedbg.h"
#include "trace/cmeastrace.h"
#include "trace/tracetimebase.h"
#include "windowbase/printoutpage.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

using workertest::TraceLines;
using tracetest::TraceWindowEvents;

namespace {

// Fixture that owns one trace window and the recorder of its messages. SetUp leaves a window with
// its form made, 1 GHz set and a WMX-Z51 chosen. A test that needs another model, or a window
// without earlier choices, calls make() again.
class TraceDlgTest : public ::testing::Test
{
protected:
    // The sensor arguments and the time scale are static state outside the window, so they are set
    // before make() builds the window and chooses its sensor.
    void SetUp() override
    {
        sensortest::setArguments({});
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        make();
    }
    // The recorder holds a plain pointer to the window and goes first. The window goes before the
    // static device and option state is reset, so that no living window works on state that has
    // been put back.
    void TearDown() override
    {
        events.reset();
        dlg.reset();
        CDeviceWmxZ::resetForTesting();
        CAppOptions::resetForTesting();
    }

    // Replaces window and recorder together. The new window is constructed before the assignment
    // destroys the old one, so the two exist side by side for a moment. References and pointers
    // into the old window, such as its pulse record, are invalid afterwards.
    void make(const QString& type = QStringLiteral("WMX-Z51"), const QString& serial = QStringLiteral("101234"))
    {
        // The recorder refers to the old window, so it has to be gone before the assignment below
        // destroys that window.
        events.reset();
        dlg = std::make_unique<TraceDlg>(nullptr, Qt::WindowFlags());
        // Its form as when the window is shown; made on first show otherwise.
        dlg->ensureForm();
        events = std::make_unique<TraceWindowEvents>(dlg.get());
        // The argument is in hertz in spite of the setter's name: 1e9 goes out as a frequency of
        // 1e9 and is printed as 1 GHz.
        dlg->setFreqGHz(1e9);
        // ASSERT_TRUE in a helper returns from the helper only. If the sensor is refused, the
        // failure is recorded but the calling test runs on.
        ASSERT_TRUE(dlg->setSensor(type, serial, QString()));
    }

    double xdiv() const { return dlg->le_xdiv->doubleValue(); }
    double trigpos() const { return dlg->le_trigpos->doubleValue(); }
    // Sets the time per division and checks that the field took it. A value outside the field's
    // limits would be held, and the test would go on from another time base than it names. The
    // tolerance is relative: for 1e-4 s it is 1e-13 s.
    void setXdiv(double x)
    {
        dlg->le_xdiv->setVal(x);
        ASSERT_NEAR(xdiv(), x, x * 1e-9);
    }

    // Members are destroyed in reverse order, so with the window declared first the recorder goes
    // before it here too, as in TearDown.
    std::unique_ptr<TraceDlg> dlg;
    std::unique_ptr<TraceWindowEvents> events;
};

// Looks at the window as SetUp leaves it, with no settings file read. The checks cover what a
// fresh form shows and what choosing the WMX-Z51 adds, such as the limits of the fields.
TEST_F(TraceDlgTest, ConstructionGivesThePanelItsControlsAndTheirRanges)
{
    EXPECT_EQ(dlg->getName(), QStringLiteral("Trace"));
    EXPECT_FALSE(dlg->getIcon().isNull());
    EXPECT_EQ(dlg->getSettingsWidget()->objectName(), QStringLiteral("win_trace_settings"));
    EXPECT_TRUE(dlg->canPrint() && dlg->canSaveData() && dlg->canSaveImage() && dlg->canCopyToClipboard());
    EXPECT_FALSE(dlg->isDataSink());
    EXPECT_TRUE(dlg->canStart());
    // The sections as an empty store has them: only the measurements folded.
    for (QToolButton* t : {dlg->tb_vertical, dlg->tb_horiz, dlg->tb_trigger, dlg->tb_averaging, dlg->tb_meas}) {
        EXPECT_TRUE(t->property("expanding").toBool());
        // A checked button means an unfolded section, so the expected state is true for each of
        // the five but tb_meas.
        EXPECT_EQ(t->isChecked(), t != dlg->tb_meas) << t->objectName().toStdString();
    }
    EXPECT_FALSE(dlg->w_measurements->isVisibleTo(dlg->getSettingsWidget()));
    EXPECT_FALSE(dlg->pb_zero->isEnabled());
    EXPECT_FALSE(dlg->pb_autoset->isEnabled());
    EXPECT_TRUE(dlg->pb_autopulse->isHidden());
    // The sent trigger mode is this index plus one, so four entries give modes 1 to 4.
    EXPECT_EQ(dlg->cb_trgmode->count(), 4);
    EXPECT_EQ(dlg->cb_trgsrc->itemText(3), QStringLiteral("Ext SMB 10 k"));
    EXPECT_EQ(dlg->cb_trgout->itemText(2), QStringLiteral("External SMB"));
    EXPECT_EQ(dlg->cb_averaging->count(), 15);
    // Entry n stands for 2 to the power n averages: the last index, 14, is 16384, index 4 is 16,
    // index 3 is 8. Tests that set an index and check averageCount rely on this.
    EXPECT_EQ(dlg->cb_averaging->itemText(14), QStringLiteral("16384"));
    EXPECT_EQ(formOf(dlg)->tracePlot()->traceName(1), QStringLiteral("Pk "));
    EXPECT_NEAR(dlg->le_triglev->doubleValue(), -10, 1e-9);
    // The sensor's limits: WMX-Z51 triggers from -40 to 20 dBm and records
    // 1 µs to 1 s.
    EXPECT_NEAR(dlg->le_triglev->minimum(), -40, 1e-9);
    EXPECT_NEAR(dlg->le_triglev->maximum(), 20, 1e-9);
    // A trace is ten divisions wide, so the limits of the field are a tenth of the sensor's: 1 µs
    // / 10 = 1e-7 s here and 1 s / 10 = 0.1 s below.
    EXPECT_NEAR(dlg->le_xdiv->minimum(), 1e-7, 1e-15);
    EXPECT_NEAR(dlg->le_xdiv->maximum(), 0.1, 1e-12);
    EXPECT_NEAR(dlg->le_holdoff->maximum(), 1, 1e-12);
    EXPECT_TRUE(dlg->cb_trgout->isEnabled()) << "new generation";
    EXPECT_FALSE(formOf(dlg)->tracePlot()->bSimulation);
}

TEST_F(TraceDlgTest, ControlsApplyOverModeSourceAndSensorGeneration)
{
    // Each row gives the two combo box indices, then what must reach the sensor's record, then
    // which controls stay usable. The level controls are usable with the internal source outside
    // Free Run. Arming belongs to Single, index 2.
    const struct {
        const char* model;
        int mode;   // index of cb_trgmode
        int source; // index of cb_trgsrc
        int sentSource;
        int sentMode;
        int sentAveraging;
        bool pulse;
        bool levelEnabled;
        bool armEnabled;
    } cases[] = {
        {"WMX-Z51", 0, 0, 0, 1, 16, true, true, false},
        {"WMX-Z51", 1, 2, 2, 2, 16, true, false, false},
        {"WMX-Z51", 1, 3, 3, 2, 16, true, false, false},
        {"WMX-Z00", 1, 2, 1, 2, 16, true, false, false}, // older sensor: SMB sources go out as 1
        {"WMX-Z00", 0, 3, 1, 1, 16, true, false, false},
        {"WMX-Z51", 2, 0, 0, 3, 16, false, true, true},  // Single: arming, no pulse analysis
        {"WMX-Z51", 3, 0, 0, 4, 1, true, false, false},  // Free Run: averaging 1
        {"WMX-Z81", 0, 1, 1, 1, 16, false, false, false}, // no pulse analysis on this model
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " mode " + std::to_string(c.mode) + " source " + std::to_string(c.source));
        // A new window for each row, so that what an earlier row disabled or selected cannot carry
        // over into the next.
        make(QLatin1String(c.model), QStringLiteral("000001"));
        // Index 4 is 16 averages. In the Free Run row the sent count is 1 all the same, so the
        // mode overrides the selection there.
        dlg->cb_averaging->setCurrentIndex(4);
        // Pulse analysis is asked for in each row. A false in the pulse column therefore comes
        // from the mode or the model and not from an unchecked box.
        dlg->cb_enpmeas->setChecked(true);
        dlg->cb_trgmode->setCurrentIndex(c.mode);
        dlg->cb_trgsrc->setCurrentIndex(c.source);
        const CTraceSettings& s = dlg->lastSettings();
        EXPECT_EQ(s.triggerSource, c.sentSource);
        EXPECT_EQ(s.triggerMode, c.sentMode);
        EXPECT_EQ(s.averageCount, c.sentAveraging);
        EXPECT_EQ(s.pulseAnalysis, c.pulse);
        // Compares the copy held by the measurement thread as well: the window's own record being
        // right does not show that it was passed on.
        EXPECT_EQ(dlg->measurementThread()->settingsCopy().triggerMode, c.sentMode) << "handed over";
        const bool freeRun = c.mode == 3;
        EXPECT_EQ(dlg->cb_trgsrc->isEnabled(), !freeRun);
        EXPECT_EQ(dlg->tb_trgslope_rise->isEnabled(), !freeRun);
        EXPECT_EQ(dlg->le_holdoff->isEnabled(), !freeRun);
        EXPECT_EQ(dlg->cb_averaging->isEnabled(), !freeRun);
        EXPECT_EQ(dlg->le_triglev->isEnabled(), c.levelEnabled);
        EXPECT_EQ(dlg->le_dropout->isEnabled(), c.levelEnabled);
        EXPECT_EQ(dlg->le_hystheresis->isEnabled(), c.levelEnabled);
        EXPECT_EQ(dlg->pb_trig->isEnabled(), c.armEnabled);
        // The two levels can be compared directly because no offset is set. With one, the plot's
        // level is the field's less the offset.
        EXPECT_EQ(formOf(dlg)->tracePlot()->triggerLevel(), dlg->le_triglev->doubleValue());
    }
}

// Sets values by three routes (setters of the window, its pulse record, the controls) and expects
// them together in one record. The checks also fix units and signs between the window's values and
// the sensor's.
TEST_F(TraceDlgTest, TheHandedOverRecordCarriesControlsPulseRecordAndWindowValues)
{
    dlg->setTrcPoints(1000);
    dlg->setURate(30);
    // These are written into the record directly, without the pulse dialog and its Apply. They
    // must be in the settings by the time the control changes below have been applied.
    dlg->pulseSettings().lo = 20;
    dlg->pulseSettings().mid = 40;
    dlg->pulseSettings().hi = 70;
    dlg->pulseSettings().volt = true;
    dlg->pulseSettings().algo = 1;
    dlg->pulseSettings().highres = true;
    dlg->le_trigofs->setVal(1e-4);
    dlg->tb_trgslope_fall->click();
    dlg->cb_trgout->setCurrentIndex(2);
    dlg->cb_averaging->setCurrentIndex(0);
    dlg->setOffset(3);
    const CTraceSettings& s = dlg->lastSettings();
    EXPECT_DOUBLE_EQ(s.frequency, 1e9);
    EXPECT_DOUBLE_EQ(s.offset, 3);
    EXPECT_NEAR(s.traceTime, 10 * xdiv(), 1e-15);
    // The trigger position counts from the left edge of the trace to the trigger, the trace offset
    // from the trigger to the start. Hence the minus sign: a position of 50 µs means the trace
    // starts 50 µs before the trigger.
    EXPECT_NEAR(s.traceOffset, -trigpos(), 1e-15);
    EXPECT_NEAR(s.triggerDelay, 1e-4, 1e-15);
    // Falling is sent as 0. The two slope buttons exclude each other, so the click on one must
    // release the other, as the next check shows.
    EXPECT_EQ(s.triggerSlope, 0);
    EXPECT_FALSE(dlg->tb_trgslope_rise->isChecked());
    EXPECT_EQ(s.triggerMasterPort, 2);
    EXPECT_EQ(s.points, 1000);
    // Averaging index 0 is the entry without averaging. It goes out as a count of 1, not 0.
    EXPECT_EQ(s.averageCount, 1) << "Real Time";
    EXPECT_DOUBLE_EQ(s.lowReference, 20);
    EXPECT_DOUBLE_EQ(s.durationReference, 40);
    EXPECT_DOUBLE_EQ(s.highReference, 70);
    EXPECT_TRUE(s.referencesInVoltage);
    EXPECT_EQ(s.pulseAlgorithm, 1);
    EXPECT_TRUE(s.equivalentSampling);
    EXPECT_FALSE(s.ota);
}

// Reading a file without any keys must act as a reset and not leave the window as it was. The sent
// record is checked besides the controls, since a control can show a default that was not passed
// on.
TEST_F(TraceDlgTest, AnEmptySettingsFileGivesTheDefaults)
{
    QTemporaryDir dir;
    QSettings empty(dir.filePath(QStringLiteral("empty.ini")), QSettings::IniFormat);
    // These three are moved off their defaults first. Otherwise a read that changes nothing for a
    // missing key would pass unnoticed.
    dlg->cb_trgmode->setCurrentIndex(2);
    dlg->cb_enmmeas->setChecked(true);
    dlg->pulseSettings().duty = true;
    dlg->readSettings(&empty);
    EXPECT_EQ(dlg->cb_trgsrc->currentIndex(), 0);
    EXPECT_EQ(dlg->cb_trgmode->currentIndex(), 0);
    EXPECT_TRUE(dlg->tb_trgslope_rise->isChecked());
    EXPECT_NEAR(dlg->le_triglev->doubleValue(), -10, 1e-12);
    EXPECT_NEAR(dlg->le_hystheresis->doubleValue(), 0.1, 1e-12);
    EXPECT_EQ(dlg->le_holdoff->doubleValue(), 0);
    EXPECT_EQ(dlg->le_dropout->doubleValue(), 0);
    EXPECT_EQ(dlg->cb_averaging->currentText(), QStringLiteral("64"));
    EXPECT_NEAR(xdiv(), 1e-5, 1e-15);
    EXPECT_EQ(dlg->le_trigofs->doubleValue(), 0);
    // The position is stored as a share of the trace. At 1e-5 s per division the trace lasts 1e-4
    // s, and half of that is 5e-5 s.
    EXPECT_NEAR(trigpos(), 5e-5, 1e-15) << "50 % of the trace";
    EXPECT_NEAR(dlg->triggerPositionFraction(), 0.5, 1e-9);
    EXPECT_FALSE(dlg->w_measurements->isVisibleTo(dlg->getSettingsWidget()));
    EXPECT_TRUE(dlg->w_trigger->isVisibleTo(dlg->getSettingsWidget()));
    EXPECT_FALSE(dlg->cb_enmmeas->isChecked());
    EXPECT_FALSE(dlg->cb_enpmeas->isChecked());
    const CAutoPulseSettings& p = dlg->pulseSettings();
    EXPECT_EQ(p.lo, 10);
    EXPECT_EQ(p.mid, 50);
    EXPECT_EQ(p.hi, 90);
    EXPECT_FALSE(p.duty || p.pw || p.period || p.rise || p.rpos || p.rover || p.fall || p.fpos || p.funder || p.aver
                 || p.min || p.max || p.top || p.base || p.loref || p.midref || p.hiref);
    const CTraceSettings s = dlg->measurementThread()->settingsCopy();
    EXPECT_EQ(s.triggerMode, 1);
    EXPECT_EQ(s.averageCount, 64);
    EXPECT_NEAR(s.traceTime, 1e-4, 1e-15);
    EXPECT_NEAR(s.traceOffset, -5e-5, 1e-15);
    EXPECT_NEAR(s.triggerLevel, -10, 1e-12);
    EXPECT_NEAR(s.triggerHysteresis, 0.1, 1e-12);
    EXPECT_FALSE(s.pulseAnalysis);
}

// Stored values that are present but unusable, unlike the missing keys of the test above. Each
// kind is covered: an index too high or negative, text that is no number, and numbers that are not
// finite.
TEST_F(TraceDlgTest, StoredValuesOutOfRangeGiveSourceInternalModeAutoAndDefaults)
{
    QTemporaryDir dir;
    QSettings s(dir.filePath(QStringLiteral("bad.ini")), QSettings::IniFormat);
    s.setValue(QStringLiteral("Trace/trc.index.trgsource"), 99);
    s.setValue(QStringLiteral("Trace/trc.index.trgmode"), -7);
    // Valid indices are 0 to 14. A bad one ends at a count of 1, whereas a missing key gives 64,
    // so the two cases must not be merged.
    s.setValue(QStringLiteral("Trace/trc.index.avg"), 1000);
    // Qt converts "nan" and "inf" to doubles successfully, so a check of the conversion alone
    // would let them through. The "abc" below fails the conversion itself. Both ways have to end
    // at the default.
    s.setValue(QStringLiteral("Trace/trc.val.triglev"), QStringLiteral("nan"));
    s.setValue(QStringLiteral("Trace/trc.val.xdiv"), QStringLiteral("abc"));
    s.setValue(QStringLiteral("Trace/trc.val.xofspercent"), QStringLiteral("inf"));
    s.setValue(QStringLiteral("AutoPulse/ap.val.algo"), 17);
    dlg->readSettings(&s);
    const CTraceSettings& r = dlg->lastSettings();
    EXPECT_EQ(r.triggerSource, 0);
    EXPECT_EQ(r.triggerMode, 1);
    EXPECT_EQ(r.averageCount, 1);
    EXPECT_NEAR(r.triggerLevel, -10, 1e-12);
    EXPECT_NEAR(xdiv(), 1e-5, 1e-15);
    EXPECT_NEAR(dlg->triggerPositionFraction(), 0.5, 1e-9);
    EXPECT_EQ(dlg->pulseDialog()->cb_algo->currentIndex(), 0);
}

// A trigger position beyond what the trace allows is shown and sent held;
// the stored fraction of the trace stays as read.
TEST_F(TraceDlgTest, ATriggerPositionHeldByTheLimitsKeepsTheStoredFraction)
{
    // Field and stored choice differ here on purpose: the field and the sensor carry the value
    // that is possible, the window keeps the fraction it read.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("far.ini"));
    {
        // Writer and reader have a scope each. The writer's destructor brings the values to the
        // file before the second object opens it.
        QSettings s(file, QSettings::IniFormat);
        s.setValue(QStringLiteral("Trace/trc.val.xdiv"), 1e-5);
        // The key is in percent: 5000 is fraction 50. With a trace of 1e-4 s the trigger would lie
        // 5 ms from the left edge, far more than the field allows.
        s.setValue(QStringLiteral("Trace/trc.val.xofspercent"), 5000);
    }
    {
        QSettings s(file, QSettings::IniFormat);
        dlg->readSettings(&s);
    }
    EXPECT_NEAR(dlg->triggerPositionFraction(), 50, 1e-9);
    EXPECT_LT(dlg->le_trigpos->doubleValue(), 50 * 1e-4) << "held inside the trace's limits";
    // Changing an unrelated field makes the window gather its settings again. If it then took the
    // fraction back from the held position field, the 50 would shrink to the limit and be lost.
    dlg->le_trigofs->setVal(1e-6);
    EXPECT_NEAR(dlg->triggerPositionFraction(), 50, 1e-9) << "another change takes no fraction from the field";
    EXPECT_NEAR(dlg->lastSettings().traceOffset, -dlg->le_trigpos->doubleValue(), 1e-15);
    QSettings s(dir.filePath(QStringLiteral("back.ini")), QSettings::IniFormat);
    dlg->writeSettings(&s);
    // What is written is the fraction that was read, as percent again: 50 × 100 = 5000. The held
    // position does not find its way into the file.
    EXPECT_DOUBLE_EQ(s.value(QStringLiteral("Trace/trc.val.xofspercent")).toDouble(), 5000);
}

// Goes round twice: window to first file, first file into a new window, that window to a second
// file. Equal files show that what is written is also read, for the choices that were moved off
// their defaults.
TEST_F(TraceDlgTest, WriteThenReadKeepsEveryKeyAndThePlotGroups)
{
    QTemporaryDir dir;
    dlg->cb_trgsrc->setCurrentIndex(1);
    dlg->cb_trgmode->setCurrentIndex(1);
    dlg->tb_trgslope_fall->click();
    dlg->le_holdoff->setVal(2e-3);
    dlg->le_dropout->setVal(3e-4);
    dlg->le_triglev->setVal(-12.5);
    dlg->le_hystheresis->setVal(0.7);
    dlg->cb_averaging->setCurrentIndex(9);
    // The time base comes before the trigger position, because the position is kept as a share of
    // the trace. Ten divisions of 2e-4 s are 2e-3 s, and 6e-4 s of that is the 30 % expected in
    // the file.
    setXdiv(2e-4);
    dlg->le_trigofs->setVal(5e-5);
    dlg->le_trigpos->setVal(6e-4);
    // A click toggles a section, so this folds averaging, which was open, and the next line opens
    // the measurements, which were folded. Both then differ from a new window.
    dlg->tb_averaging->click();
    dlg->tb_meas->click();
    dlg->cb_enmmeas->setChecked(true);
    dlg->cb_enpmeas->setChecked(true);
    // This reference points into the current window. The make() below replaces that window, so p
    // must not be used after it; the later checks ask the new window for its record.
    CAutoPulseSettings& p = dlg->pulseSettings();
    p.volt = true;
    p.algo = 2;
    p.highres = true;
    p.lo = 15;
    p.mid = 45;
    p.hi = 85;
    p.period = p.fpos = p.hiref = true;
    const QString first = dir.filePath(QStringLiteral("a.ini"));
    {
        QSettings s(first, QSettings::IniFormat);
        dlg->writeSettings(&s);
    }
    {
        QSettings s(first, QSettings::IniFormat);
        // The key names belong to the file format and are checked letter by letter, odd spellings
        // included: a renamed key would no longer find the value in a file written before.
        for (const char* key : {"Trace/trc.val.droupot", "Trace/trc.step.droupot", "Trace/gui.meas.vis",
                                "AutoPulse/ap.en.hiref", "Marker/mkr.state.enable"})
            EXPECT_TRUE(s.contains(QLatin1String(key))) << key;
        EXPECT_DOUBLE_EQ(s.value(QStringLiteral("Trace/trc.val.xofspercent")).toDouble(), 30);
        EXPECT_TRUE(s.childGroups().contains(QStringLiteral("TraceView")));
        EXPECT_TRUE(s.childGroups().contains(QStringLiteral("TraceReadings")));
        EXPECT_TRUE(s.childGroups().contains(QStringLiteral("TraceMarkers")));
    }
    // A new window, so that the values checked below can come from the file only.
    make();
    {
        QSettings s(first, QSettings::IniFormat);
        dlg->readSettings(&s);
    }
    EXPECT_EQ(dlg->cb_trgsrc->currentIndex(), 1);
    EXPECT_TRUE(dlg->tb_trgslope_fall->isChecked());
    EXPECT_NEAR(dlg->le_dropout->doubleValue(), 3e-4, 1e-15);
    EXPECT_NEAR(trigpos(), 6e-4, 1e-15);
    EXPECT_TRUE(dlg->w_measurements->isVisibleTo(dlg->getSettingsWidget()));
    EXPECT_FALSE(dlg->w_averaging->isVisibleTo(dlg->getSettingsWidget()));
    EXPECT_TRUE(dlg->pulseSettings().fpos);
    dlg->pulseDialog()->show();
    EXPECT_EQ(dlg->pulseDialog()->cb_algo->currentIndex(), 2) << "the dialog opens with what was read";
    dlg->pulseDialog()->hide();
    EXPECT_EQ(dlg->measurementThread()->settingsCopy().pulseAlgorithm, 2);
    const QString second = dir.filePath(QStringLiteral("b.ini"));
    {
        QSettings s(second, QSettings::IniFormat);
        dlg->writeSettings(&s);
    }
    QSettings a(first, QSettings::IniFormat);
    QSettings b(second, QSettings::IniFormat);
    // The key lists are compared first, so that a key missing from the second file shows too. The
    // loop after it walks the keys of the first file only.
    EXPECT_EQ(a.allKeys(), b.allKeys());
    for (const QString& key : a.allKeys())
        EXPECT_EQ(a.value(key).toString(), b.value(key).toString()) << key.toStdString();
}

// A stored step of zero is none: the field keeps the step it has, on a
// new window its row's.
TEST_F(TraceDlgTest, AStoredStepOfZeroKeepsTheStepTheFieldHas)
{
    // One row for each field with a stored step: its key, the field, and the step the field has on
    // a new window.
    struct Case {
        const char* key;
        // A pointer to a member names the field without a window. It is applied to whatever window
        // dlg holds at the time, which matters because each case makes a new one.
        QtNumericEdit* TraceDlg::*field;
        double rowStep;
    };
    const Case cases[] = {
        {"trc.step.holdoff", &TraceDlg::le_holdoff, 0.1},
        {"trc.step.droupot", &TraceDlg::le_dropout, 0.1},
        {"trc.step.triglev", &TraceDlg::le_triglev, 1},
        {"trc.step.hysteresis", &TraceDlg::le_hystheresis, 0.1},
    };
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("steps.ini"));
    for (const Case& c : cases) {
        const QString key = QStringLiteral("Trace/") + QLatin1String(c.key);
        // Writes a file holding this one step, reads it into the window and returns the step the
        // field then has. clear() removes the key of the case before; the inner scope ends the
        // writing before the reader is opened.
        const auto readStep = [&](double step) {
            {
                QSettings s(file, QSettings::IniFormat);
                s.clear();
                s.setValue(key, step);
            }
            QSettings s(file, QSettings::IniFormat);
            dlg->readSettings(&s);
            return ((*dlg).*c.field)->step();
        };
        // Needed for each case: the first check expects the step of a field that has not read one
        // yet.
        make();
        EXPECT_DOUBLE_EQ(readStep(0), c.rowStep) << c.key;
        EXPECT_DOUBLE_EQ(readStep(0.02), 0.02) << c.key;
        // The third read tells two rules apart. After 0.02 has been taken, a zero must leave 0.02;
        // falling back to the row's step would pass the first check but fail here.
        EXPECT_DOUBLE_EQ(readStep(0), 0.02) << c.key;
    }
}

// Read before the form exists, the choices are written back as read without
// a form; opened later, the form shows them, and a holdoff beyond what the
// form allows before a sensor's limits is kept, not held at that limit.
TEST_F(TraceDlgTest, ChoicesReadBeforeTheFormAreShownOnceItIsMadeAndWrittenAsChosen)
{
    // Three stages with one window: read and write without a form, make the form, choose a sensor.
    // The file written in the first stage is compared at the end with one written after the third.
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.ini"));
    {
        QSettings s(in, QSettings::IniFormat);
        s.setValue(QStringLiteral("Trace/trc.val.holdoff"), 0.5);
        s.setValue(QStringLiteral("Trace/trc.val.droupot"), 0.25);
        s.setValue(QStringLiteral("Trace/trc.val.xdiv"), 2e-5);
        s.setValue(QStringLiteral("Trace/trc.index.avg"), 3);
        s.setValue(QStringLiteral("Trace/trc.step.holdoff"), 0.02);
        s.setValue(QStringLiteral("Trace/gui.trig.vis"), 0);
        s.setValue(QStringLiteral("Marker/mkr.state.enable"), 1);
        s.setValue(QStringLiteral("AutoPulse/ap.state.en"), true);
        s.setValue(QStringLiteral("TraceView/trcv.val.ylogmax"), 7);
    }
    // The counter is shared by the dialogs of the program, so its value is noted first and
    // compared afterwards instead of expecting a fixed number.
    const int formsBefore = BaseDlg::formsMadeOnFirstShow();
    auto fresh = std::make_unique<TraceDlg>(nullptr, Qt::WindowFlags());
    // The offset comes before the read on purpose. A missing trigger level then gives -10 as it
    // stands; if the offset were added to it later, the file would show -8.
    fresh->setOffset(2);
    {
        QSettings s(in, QSettings::IniFormat);
        fresh->readSettings(&s);
    }
    const QString out = dir.filePath(QStringLiteral("out.ini"));
    {
        QSettings s(out, QSettings::IniFormat);
        fresh->writeSettings(&s);
    }
    EXPECT_FALSE(fresh->hasForm());
    EXPECT_EQ(BaseDlg::formsMadeOnFirstShow(), formsBefore) << "writing made no form";
    {
        QSettings s(out, QSettings::IniFormat);
        EXPECT_DOUBLE_EQ(s.value(QStringLiteral("Trace/trc.val.holdoff")).toDouble(), 0.5);
        EXPECT_DOUBLE_EQ(s.value(QStringLiteral("Trace/trc.val.droupot")).toDouble(), 0.25);
        EXPECT_DOUBLE_EQ(s.value(QStringLiteral("Trace/trc.step.holdoff")).toDouble(), 0.02);
        EXPECT_EQ(s.value(QStringLiteral("Trace/gui.trig.vis")).toInt(), 0);
        EXPECT_EQ(s.value(QStringLiteral("AutoPulse/ap.state.en")).toString(), QStringLiteral("true"));
        EXPECT_DOUBLE_EQ(s.value(QStringLiteral("TraceView/trcv.val.ylogmax")).toDouble(), 7);
        EXPECT_DOUBLE_EQ(s.value(QStringLiteral("Trace/trc.val.triglev")).toDouble(), -10) << "read after the offset";
    }

    fresh->ensureForm();
    EXPECT_NEAR(fresh->le_xdiv->doubleValue(), 2e-5, 1e-15);
    EXPECT_EQ(fresh->cb_averaging->currentIndex(), 3);
    EXPECT_TRUE(fresh->cb_enmmeas->isChecked());
    EXPECT_TRUE(fresh->cb_enpmeas->isChecked());
    EXPECT_FALSE(fresh->tb_trigger->isChecked());
    EXPECT_FALSE(fresh->w_trigger->isVisibleTo(fresh->getSettingsWidget()));
    EXPECT_NEAR(fresh->le_holdoff->step(), 0.02, 1e-15);
    // The field allows -300 dBm without an offset, so 2 dB of offset move the lower limit to -298.
    EXPECT_NEAR(fresh->le_triglev->minimum(), -298, 1e-9) << "the limits at the offset";
    EXPECT_NEAR(fresh->le_holdoff->doubleValue(), 0.1, 1e-15) << "held until a sensor's limits";
    // The sensor raises the holdoff limit to 1 s. The field, held at 0.1 s so far, must now show
    // the 0.5 s that was read, which works only if the choice was kept apart from the field.
    ASSERT_TRUE(fresh->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    EXPECT_NEAR(fresh->le_holdoff->doubleValue(), 0.5, 1e-15);
    EXPECT_NEAR(fresh->le_dropout->doubleValue(), 0.25, 1e-15);
    EXPECT_NEAR(fresh->lastSettings().triggerHoldoff, 0.5, 1e-15);
    const QString again = dir.filePath(QStringLiteral("again.ini"));
    {
        QSettings s(again, QSettings::IniFormat);
        fresh->writeSettings(&s);
    }
    QSettings a(out, QSettings::IniFormat);
    QSettings b(again, QSettings::IniFormat);
    EXPECT_EQ(a.allKeys(), b.allKeys());
    // Neither the making of the form nor the sensor's limits may change what the user chose, so
    // the two files agree value by value.
    for (const QString& key : a.allKeys())
        EXPECT_EQ(a.value(key).toString(), b.value(key).toString()) << key.toStdString();
}

// A sensor without pulse analysis shows it off; the choice returns with a
// sensor that has it, and is written as chosen meanwhile.
TEST_F(TraceDlgTest, PulseAnalysisChosenStaysOverASensorWithoutIt)
{
    // click() acts as the user does and emits clicked as well as toggled, whereas setChecked()
    // would emit toggled alone.
    dlg->cb_enpmeas->click();
    ASSERT_TRUE(dlg->cb_enpmeas->isChecked());
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z81"), QStringLiteral("2"), QString()));
    EXPECT_FALSE(dlg->cb_enpmeas->isChecked());
    QTemporaryDir dir;
    {
        QSettings s(dir.filePath(QStringLiteral("p.ini")), QSettings::IniFormat);
        // Written while the box is shown unchecked. The stored value must come from the user's
        // choice and not from the box, or one save with this sensor would lose it.
        dlg->writeSettings(&s);
        EXPECT_TRUE(s.value(QStringLiteral("AutoPulse/ap.state.en")).toBool());
    }
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    EXPECT_TRUE(dlg->cb_enpmeas->isChecked());
}

TEST_F(TraceDlgTest, TimeBaseStepsOneTwoFive)
{
    // The start values include some between the steps. These go to the next step in the chosen
    // direction: 3e-3 gives 2e-3 faster and 5e-3 slower. The step from 7e-7 to 1e-6 also crosses
    // into the next decade.
    const struct {
        double from;
        bool faster;
        double to;
    } cases[] = {
        {1e-3, true, 5e-4}, {1e-6, true, 5e-7}, {5e-4, false, 1e-3}, {5e-2, false, 1e-1},
        {3e-3, true, 2e-3}, {3e-3, false, 5e-3}, {2e-5, true, 1e-5}, {1e-5, false, 2e-5},
        {1.5e-4, true, 1e-4}, {7e-7, false, 1e-6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + (c.faster ? " faster" : " slower"));
        setXdiv(c.from);
        if (c.faster)
            dlg->gui_xdiv_changed_faster();
        else
            dlg->gui_xdiv_changed_slower();
        EXPECT_NEAR(xdiv(), c.to, c.to * 1e-9);
        // The trace is ten divisions, and the tolerance grows with it: c.to * 1e-8 is again one
        // part in 1e9 of the value compared.
        EXPECT_NEAR(dlg->lastSettings().traceTime, 10 * c.to, c.to * 1e-8);
        EXPECT_NEAR(formOf(dlg)->tracePlot()->timePerDivision(), c.to, c.to * 1e-9);
    }
}

TEST_F(TraceDlgTest, TimeBaseLimitsGiveTheirMessages)
{
    // Ten divisions of 0.1 s are the sensor's longest trace, 1 s. The step has nowhere to go, so
    // the value stays and a message says why.
    setXdiv(0.1);
    dlg->gui_xdiv_changed_slower();
    EXPECT_NEAR(xdiv(), 0.1, 1e-12);
    EXPECT_EQ(events->messages.last(), QStringLiteral("Limit reached."));
    // 1 µs per division is the shortest trace time of the model.
    setXdiv(1e-7);
    dlg->gui_xdiv_changed_faster();
    EXPECT_EQ(events->messages.last(), QStringLiteral("Lower limit reached."));
    EXPECT_NEAR(xdiv(), 1e-7, 1e-16);
    // A sensor with a longer shortest trace time holds a choice below it at
    // its own: faster goes no further.
    make(QStringLiteral("WMX-Z00"), QStringLiteral("000000"));
    dlg->le_xdiv->setMinimum(5e-9);
    // The field's minimum was lowered above, so the field itself accepts 5e-7. The hold at 1e-6
    // then comes from the sensor, whose shortest trace is 1e-5 s.
    dlg->le_xdiv->setVal(5e-7);
    EXPECT_NEAR(xdiv(), 1e-6, 1e-15);
    // State and field part here: the state has the 5e-7 the user chose, the field shows the 1e-6
    // in use. The step to faster must start from the value in use and report the limit.
    EXPECT_NEAR(dlg->state().timeDiv, 5e-7, 1e-15) << "the choice stays";
    dlg->gui_xdiv_changed_faster();
    EXPECT_EQ(events->messages.last(), QStringLiteral("Lower limit reached."));
    EXPECT_NEAR(xdiv(), 1e-6, 1e-15);
}

// Ten times the shortest division can miss the shortest trace time by a
// rounding step, which the sensor refuses: the extremes go out exactly.
TEST_F(TraceDlgTest, TheTraceTimeReachesBothEndsOfTheRangeExactly)
{
    // Models with different ranges, so that the ends are not right for one pair of numbers by
    // chance. The limits are asked of the device and not written into the test.
    for (const char* type : {"WMX-Z00", "WMX-Z51", "WMX-Z90"}) {
        SCOPED_TRACE(type);
        make(QLatin1String(type), QStringLiteral("1"));
        const double shortest = dlg->sensorDevice().getMinTraceTime();
        const double longest = dlg->sensorDevice().getMaxTraceTime();
        dlg->le_xdiv->setVal(dlg->le_xdiv->minimum());
        dlg->gui_settings_changed();
        // Compared with EXPECT_EQ and not with a tolerance: a difference in the last bit is the
        // very thing this test has to find.
        EXPECT_EQ(dlg->lastSettings().traceTime, shortest);
        dlg->gui_xdiv_changed_faster();
        EXPECT_EQ(events->messages.last(), QStringLiteral("Lower limit reached."));
        EXPECT_EQ(dlg->lastSettings().traceTime, shortest);
        dlg->le_xdiv->setVal(dlg->le_xdiv->maximum());
        dlg->gui_settings_changed();
        EXPECT_EQ(dlg->lastSettings().traceTime, longest);
        // A band zoom below the shortest time base ends at it.
        dlg->slotXChanged(-4e-7 * shortest / 1e-6, 4e-7 * shortest / 1e-6);
        // The zoom above spans 0.8 of the shortest trace: for 1 µs it runs from -0.4 to 0.4 µs. It
        // must end at the limit exactly and not just near it.
        EXPECT_EQ(dlg->lastSettings().traceTime, shortest);
        // Between the ends ten divisions as they are.
        setXdiv(2e-4);
        EXPECT_EQ(dlg->lastSettings().traceTime, 2e-3);
    }
    // Calls the conversion directly with a range of 1e-5 to 1 s. Ten divisions that miss an end by
    // a rounding step give that end: 1e-6 less one part in 1e12 gives 1e-5. A real difference
    // stays: 0.99e-6 gives 9.9e-6, so this function does not clamp to the range.
    const struct {
        double xdiv;
        double expected;
    } cases[] = {{1e-6, 1e-5}, {1e-6 * (1 - 1e-12), 1e-5}, {0.1, 1}, {0.1 * (1 + 1e-12), 1},
                 {0.99e-6, 9.9e-6}, {1e-3, 0.01}, {2e-7, 2e-6}, {3 * 1e-7, 3e-6}};
    for (const auto& c : cases)
        EXPECT_EQ(tracetimebase::traceTimeOfDivision(c.xdiv, 1e-5, 1), c.expected) << c.xdiv;
}

TEST_F(TraceDlgTest, TheTriggerPositionMovesByOneDivision)
{
    // The moves go to whole divisions and not simply by one. From 2.5 divisions, left gives 2 and
    // right gives 3; from a whole division the step is a full one, 3 to 4 and back.
    setXdiv(1e-4);
    dlg->le_trigpos->setVal(2.5e-4);
    dlg->gui_xtrig_changed_left();
    EXPECT_NEAR(trigpos(), 2e-4, 1e-15);
    dlg->le_trigpos->setVal(2.5e-4);
    dlg->gui_xtrig_changed_right();
    EXPECT_NEAR(trigpos(), 3e-4, 1e-15);
    dlg->gui_xtrig_changed_right();
    EXPECT_NEAR(trigpos(), 4e-4, 1e-15);
    dlg->gui_xtrig_changed_left();
    EXPECT_NEAR(trigpos(), 3e-4, 1e-15);
    EXPECT_NEAR(dlg->triggerPositionFraction(), 0.3, 1e-9);
    EXPECT_NEAR(dlg->lastSettings().traceOffset, -3e-4, 1e-15);
    // The longest pre-trigger time of 500 points is 4096 / 500 traces.
    dlg->le_trigpos->setMaximum(1);
    // The trace is ten times 1e-4 s, so the limit is 1e-3 × 4096 / 500 = 8.192e-3 s. From 81.9
    // divisions the next whole one is 82, or 8.2e-3 s, which is beyond it. The field's maximum was
    // raised so that this limit acts and not the field's.
    dlg->le_trigpos->setVal(8.19e-3);
    dlg->gui_xtrig_changed_right();
    EXPECT_NEAR(trigpos(), 8.192e-3, 1e-12);
    EXPECT_EQ(events->messages.last(), QStringLiteral("Limit reached. Value corrected."));
    // Far after the trigger: at most 1 s.
    setXdiv(0.03);
    // At 0.03 s per division this is 33 divisions after the trigger. One more would be -1.02 s, so
    // the move ends at -1 s.
    dlg->le_trigpos->setVal(-0.99);
    dlg->gui_xtrig_changed_left();
    EXPECT_NEAR(trigpos(), -1, 1e-12);
    EXPECT_EQ(events->messages.last(), QStringLiteral("Limit reached. Value corrected."));
}

TEST_F(TraceDlgTest, ZoomingInThePlotWritesTimeBaseAndTriggerPosition)
{
    // The arguments are the left and right edge relative to the trigger. The width of 2 ms gives
    // 2e-4 s per division, and the left edge with its sign turned gives the position, 1e-3 s, half
    // of the trace.
    dlg->slotXChanged(-1e-3, 1e-3);
    EXPECT_NEAR(xdiv(), 2e-4, 1e-15);
    EXPECT_NEAR(trigpos(), 1e-3, 1e-15);
    EXPECT_NEAR(dlg->triggerPositionFraction(), 0.5, 1e-9);
    // The left edge is at -1.5 ns, which gives a position of 1 ns. Rounding to the nearest would
    // give 2 ns, and a position that is not a whole number of nanoseconds would fail the check.
    dlg->slotXChanged(-1.5e-9, 2e-6 - 1.5e-9);
    EXPECT_NEAR(trigpos(), 1e-9, 1e-18) << "cut to whole nanoseconds toward zero";
    // The plot's own time base and trigger marker.
    dlg->slotXRangeChanged(5e-5);
    EXPECT_NEAR(xdiv(), 5e-5, 1e-15);
    // The marker's time runs against the position: -1e-4 s is 1e-4 s from the left edge. With 5e-5
    // s per division the trace is 5e-4 s, so the fraction becomes 0.2.
    dlg->slotTriggerTimeChanged(-1e-4);
    EXPECT_NEAR(trigpos(), 1e-4, 1e-15);
    EXPECT_NEAR(dlg->triggerPositionFraction(), 0.2, 1e-9);
    dlg->slotTrigLevChanged(-7);
    EXPECT_NEAR(dlg->lastSettings().triggerLevel, -7, 1e-12);
}

TEST_F(TraceDlgTest, LevelAxisInWattsWithAnOffsetAndBackInDbm)
{
    // 10 dB is a factor of 10 in power. In watts the limits of the reference position are
    // therefore multiplied by 10, while in dBm they are shifted by 10, from ±200 to -190 and 210.
    dlg->setOffset(10);
    dlg->slotScalingModeChanged(true, 0.1, 0.1);
    EXPECT_EQ(dlg->le_refpos->unit(), QStringLiteral("W"));
    EXPECT_NEAR(dlg->le_refpos->minimum(), 1e-7, 1e-19);
    EXPECT_NEAR(dlg->le_refpos->maximum(), 1e8, 1e-4);
    // The last argument is the range of the whole axis, spread over ten divisions: 0.1 W gives
    // 0.01 W, and further down 100 dB gives 10 dB. The offset is not applied to it again.
    EXPECT_NEAR(dlg->le_ydiv->doubleValue(), 0.01, 1e-12);
    EXPECT_EQ(dlg->le_ydiv->unit(), QStringLiteral("W"));
    dlg->slotScalingModeChanged(false, 20, 100);
    EXPECT_EQ(dlg->le_refpos->unit(), QStringLiteral("dBm"));
    EXPECT_NEAR(dlg->le_refpos->minimum(), -190, 1e-9);
    EXPECT_NEAR(dlg->le_refpos->maximum(), 210, 1e-9);
    EXPECT_NEAR(dlg->le_ydiv->doubleValue(), 10, 1e-9);
    // The level buttons go through the plot and back into the edits.
    formOf(dlg)->tracePlot()->setLinearMode(false);
    dlg->slotYMaxChanged(5);
    EXPECT_NEAR(dlg->le_refpos->doubleValue(), 5, 1e-9);
    EXPECT_NEAR(formOf(dlg)->tracePlot()->yMax(), 5, 1e-9);
    dlg->slotYRangeChanged(50);
    EXPECT_NEAR(dlg->le_ydiv->doubleValue(), 5, 1e-9);
    // The lower edge follows from the upper edge and the range: 5 dBm less 50 dB is -45 dBm.
    // Changing the range keeps the upper edge where it is.
    EXPECT_NEAR(formOf(dlg)->tracePlot()->yMin(), 5 - 50, 1e-9);
}

TEST_F(TraceDlgTest, AutoAdjustResultsGoIntoTheControls)
{
    // Both units of the level axis are combined with a stable and an unstable repetition rate. The
    // rate decides on trigger mode and dropout, the unit on how the levels reach the fields.
    const struct {
        bool linear;
        bool noStableRate;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.linear ? "W" : "dBm") + (c.noStableRate ? " no stable rate" : " stable"));
        make();
        dlg->setOffset(10);
        formOf(dlg)->tracePlot()->setLinearMode(c.linear);
        // Source and slope are set to something else first, since the result has to bring them
        // back to internal and rising.
        dlg->cb_trgsrc->setCurrentIndex(1);
        dlg->tb_trgslope_fall->click();
        // The message put up during the adjustment. The result handler has to clear it, which is
        // checked at the end.
        formOf(dlg)->tracePlot()->setMessage(QStringLiteral("Auto Adjusting..."));
        // The order is lower level, upper level, trigger level, trace time, the flag for no stable
        // rate, and dropout time. The offset of 10 dB is added to the axis levels, but the trigger
        // level goes into its field as it is: 0 becomes 10, while -5 stays -5.
        dlg->autoset_finished(-30, 0, -5, 1e-3, c.noStableRate, 2e-5);
        // Without a stable rate the window goes to Auto, index 0, and the dropout is set to zero;
        // the suggested 2e-5 s is used only with a stable one.
        EXPECT_EQ(dlg->cb_trgmode->currentIndex(), c.noStableRate ? 0 : 1);
        EXPECT_EQ(dlg->cb_trgsrc->currentIndex(), 0);
        EXPECT_TRUE(dlg->tb_trgslope_rise->isChecked());
        EXPECT_FALSE(dlg->tb_trgslope_fall->isChecked());
        EXPECT_NEAR(dlg->le_dropout->doubleValue(), c.noStableRate ? 0 : 2e-5, 1e-15);
        EXPECT_EQ(dlg->cb_averaging->currentIndex(), 3);
        EXPECT_NEAR(dlg->le_hystheresis->doubleValue(), 0.5, 1e-12);
        EXPECT_NEAR(dlg->le_triglev->doubleValue(), -5, 1e-12);
        // 1 ms gives 100 µs per division, then one step slower.
        EXPECT_NEAR(xdiv(), 2e-4, 1e-15);
        EXPECT_NEAR(trigpos(), 2e-4, 1e-15) << "one division from the left";
        if (c.linear) {
            EXPECT_EQ(dlg->le_refpos->unit(), QStringLiteral("W"));
            EXPECT_NEAR(dlg->le_refpos->doubleValue(), 1e-3 * 10, 1e-9);
            // The levels are converted before the difference is taken: 0 dBm is 1 mW and -30 dBm
            // is 1 µW. Times 10 for the offset and divided by ten divisions, 0.999 mW remain per
            // division.
            EXPECT_NEAR(dlg->le_ydiv->doubleValue(), (1e-3 - 1e-6) * 10 / 10, 1e-9);
        } else {
            EXPECT_EQ(dlg->le_refpos->unit(), QStringLiteral("dBm"));
            EXPECT_NEAR(dlg->le_refpos->doubleValue(), 10, 1e-9);
            EXPECT_NEAR(dlg->le_ydiv->doubleValue(), 3, 1e-9);
        }
        EXPECT_TRUE(formOf(dlg)->tracePlot()->message().isEmpty());
        const CTraceSettings s = dlg->measurementThread()->settingsCopy();
        EXPECT_EQ(s.averageCount, 8);
        EXPECT_EQ(s.triggerMode, c.noStableRate ? 1 : 2);
    }
}

TEST_F(TraceDlgTest, ATriggerLevelRangeFromTheThreadGoesIntoEditAndPlot)
{
    dlg->setOffset(5);
    TraceLines log;
    // Arguments are the level, its minimum and its maximum, all with the offset in them. They go
    // into the field unchanged; the plot works without the offset and gets -3 - 5 = -8.
    dlg->meas_trigger_changed(-3, -35, 25);
    EXPECT_EQ(log.take(Tracer::Info),
              QStringList{QStringLiteral("New trigger level [-35.00 dBm ... 25.00 dBm] is -3.00 dBm")});
    EXPECT_NEAR(dlg->le_triglev->minimum(), -35, 1e-12);
    EXPECT_NEAR(dlg->le_triglev->maximum(), 25, 1e-12);
    EXPECT_NEAR(dlg->le_triglev->doubleValue(), -3, 1e-12);
    EXPECT_NEAR(formOf(dlg)->tracePlot()->triggerLevel(), -8, 1e-12) << "without the offset";
    // The record still has the level from before the call, -10 plus the offset of 5. The thread
    // reports a value it already uses, so the handler updates the display without sending settings
    // back.
    EXPECT_NEAR(dlg->lastSettings().triggerLevel, -10 + 5, 1e-12) << "not applied again";
}

TEST_F(TraceDlgTest, OffsetAndFrequencyLimits)
{
    dlg->setOffset(250);
    EXPECT_EQ(events->messages.last(), QStringLiteral("Offset limit reached (+200.0)."));
    EXPECT_DOUBLE_EQ(dlg->lastSettings().offset, 200);
    // The trigger limits and the level move with the offset that was applied, 200 and not 250:
    // -40, 20 and -10 become 160, 220 and 190.
    EXPECT_NEAR(dlg->le_triglev->minimum(), 160, 1e-9);
    EXPECT_NEAR(dlg->le_triglev->maximum(), 220, 1e-9);
    EXPECT_NEAR(dlg->le_triglev->doubleValue(), 190, 1e-9);
    EXPECT_NEAR(formOf(dlg)->tracePlot()->triggerLevel(), -10, 1e-9) << "the plot's level without offset";
    dlg->setOffset(-250);
    EXPECT_EQ(events->messages.last(), QStringLiteral("Offset limit reached (-200.0)."));
    // The level follows from the level without offset each time, -10 - 200 = -210. It is not built
    // up from the 190 of the step before.
    EXPECT_NEAR(dlg->le_triglev->doubleValue(), -210, 1e-9);

    // The frequency is sent inside the sensor's range; the main window's
    // strip says so, once for all windows: the window says nothing.
    events->messages.clear();
    TraceLines log;
    // Hertz again: 1 kHz is below the range and goes out as 4 MHz, 1 THz is above it and goes out
    // as 18 GHz.
    dlg->setFreqGHz(1e3);
    EXPECT_DOUBLE_EQ(dlg->lastSettings().frequency, 4e6);
    dlg->setFreqGHz(1e12);
    EXPECT_DOUBLE_EQ(dlg->lastSettings().frequency, 18e9);
    EXPECT_TRUE(events->messages.isEmpty()) << events->messages.join('\n').toStdString();
    EXPECT_TRUE(log.take(Tracer::Info).isEmpty());
}

// A value typed beyond the sensor's limits is said at once, once, in the
// field's own words, as the field limits beside them are; the sensor gets
// the value used, the choice stays.
TEST_F(TraceDlgTest, TypedValuesTheSensorHoldsAreSaidOnceInTheFieldsWords)
{
    dlg->show();
    // The second placeholder occurs twice and is filled in both places by one call: once as the
    // limit, once as the value used.
    const QString held = QStringLiteral("Trace: %1 is above the sensor's limit of %2; %2 is used, the setting is kept.");
    // The rows are one sequence on one window and cannot be reordered: later rows expect silence
    // because an earlier one has already reported the hold. An empty status text means that the
    // status is not compared, not that none may appear.
    const struct {
        QtNumericEdit* field;
        const char* typed;
        QStringList lines; // at the information level
        QString status;    // the status line, if any
    } steps[] = {
        {dlg->le_xdiv, "1 s", {held.arg("Horizontal /div: 1 s", "100 ms")}, held.arg("Horizontal /div: 1 s", "100 ms")},
        {dlg->le_triglev, "500", {held.arg("Level: 500 dBm", "20 dBm")}, held.arg("Level: 500 dBm", "20 dBm")},
        {dlg->le_holdoff, "5", {held.arg("Holdoff: 5 s", "1 s")}, held.arg("Holdoff: 5 s", "1 s")},
        // The field's own limit, and a rounding: said by the window too.
        {dlg->le_hystheresis, "50",
         {QStringLiteral("Trace: Hysteresis: 50 dB is above the limit of 10 dB; 10 dB is used.")},
         QStringLiteral("Trace: Hysteresis: 50 dB is above the limit of 10 dB; 10 dB is used.")},
        {dlg->le_hystheresis, "2.345",
         {QStringLiteral("Trace: Hysteresis: 2.345 dB is rounded; 2.35 dB is used.")},
         QStringLiteral("Trace: Hysteresis: 2.345 dB is rounded; 2.35 dB is used.")},
        // What was said is not said again, at the same value or another edit.
        {dlg->le_xdiv, "1000 m", {}, QString()},
        {dlg->le_xdiv, "1 s", {}, QString()},
        {dlg->le_triglev, "\u221245", {QStringLiteral("Trace: Level: -45 dBm is below the sensor's limit of -40 dBm; "
                                                      "-40 dBm is used, the setting is kept.")},
         QString()},
        // A value within the limits ends the hold; the next one is said again.
        {dlg->le_xdiv, "50 m", {}, QString()},
        {dlg->le_xdiv, "1 s", {held.arg("Horizontal /div: 1 s", "100 ms")}, QString()},
    };
    TraceLines log;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.typed);
        // Cleared before each step, so that a status line left by the step before cannot satisfy
        // the comparison.
        events->messages.clear();
        // The text is converted from UTF-8 because one row types the minus as U+2212. The field
        // has to read it like a plain hyphen, giving -45.
        ASSERT_TRUE(kvntest::typeIntoField(s.field, QString::fromUtf8(s.typed)));
        EXPECT_EQ(log.take(Tracer::Info), s.lines);
        if (!s.status.isEmpty()) {
            EXPECT_EQ(events->messages, QStringList{s.status});
        }
    }
    // The record has the held values and the state the typed ones: 1 s per division would be a
    // trace of 10 s, but 1 s is sent.
    const CTraceSettings& sent = dlg->lastSettings();
    EXPECT_NEAR(sent.traceTime, 1, 1e-12);
    EXPECT_NEAR(sent.triggerLevel, -40, 1e-12);
    EXPECT_NEAR(sent.triggerHoldoff, 1, 1e-12);
    EXPECT_NEAR(dlg->state().timeDiv, 1, 1e-12) << "the choice stays";
    EXPECT_NEAR(dlg->state().holdoff, 5, 1e-12);
}

// A sensor the window cannot measure (the legacy WMX-Z11) holds nothing of
// what is typed and has nothing said of it; the sensor it measures, chosen
// next, says its hold once, and a value within the limits says nothing.
TEST_F(TraceDlgTest, ASensorTheWindowCannotMeasureHoldsNothingAndTheFieldsOwnLimitsHoldAllTheSame)
{
    // The model is accepted as a sensor although the window cannot start with it. That is why
    // setSensor() returns true while canStart() is false.
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z11"), QStringLiteral("110001"), QString()));
    ASSERT_FALSE(dlg->canStart());
    dlg->show();
    TraceLines log;
    events->messages.clear();
    ASSERT_TRUE(kvntest::typeIntoField(dlg->le_triglev, QStringLiteral("400")));
    // Typed a second time with another value: the field's own limit is reported for each new
    // value, 400 and then 500.
    ASSERT_TRUE(kvntest::typeIntoField(dlg->le_triglev, QStringLiteral("500")));
    ASSERT_TRUE(kvntest::typeIntoField(dlg->le_xdiv, QStringLiteral("1 s")));
    const QStringList own{
        QStringLiteral("Trace: Level: 400 dBm is above the limit of 300 dBm; 300 dBm is used, the setting is kept."),
        QStringLiteral("Trace: Level: 500 dBm is above the limit of 300 dBm; 300 dBm is used, the setting is kept."),
        QStringLiteral(
            "Trace: Horizontal /div: 1 s is above the limit of 30 ms; 30 ms is used, the setting is kept."),
    };
    EXPECT_EQ(log.take(Tracer::Info), own);
    EXPECT_EQ(events->messages, own);

    // The typed values were kept, so now this sensor's limits apply to them: 500 dBm against 20
    // dBm and 1 s against 100 ms. The text changes from the field's limit to the sensor's.
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    // In the order of the form's fields.
    const QStringList held{
        QStringLiteral(
            "Trace: Level: 500 dBm is above the sensor's limit of 20 dBm; 20 dBm is used, the setting is kept."),
        QStringLiteral(
            "Trace: Horizontal /div: 1 s is above the sensor's limit of 100 ms; 100 ms is used, the setting is kept."),
    };
    EXPECT_EQ(log.take(Tracer::Info), held);
    ASSERT_TRUE(kvntest::typeIntoField(dlg->le_triglev, QStringLiteral("5")));
    // The same sensor is chosen again. The time base is still held, but that was said; the level
    // is now 5 dBm and within the limits. Neither may give a line.
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    EXPECT_TRUE(log.take(Tracer::Info).isEmpty()) << "said once; a value within the limits says nothing";
    EXPECT_NEAR(dlg->lastSettings().triggerLevel, 5, 1e-12);
}

TEST_F(TraceDlgTest, RefusedSensorChangesKeepTheSensor)
{
    // The first two calls lack a type or a serial and share one message. The third has both but an
    // unknown type, and gets its own. After the refusals the sensor from SetUp must still be in
    // place.
    TraceLines log;
    EXPECT_FALSE(dlg->setSensor(QString(), QStringLiteral("1"), QString()));
    EXPECT_FALSE(dlg->setSensor(QStringLiteral("WMX-Z51"), QString(), QString()));
    EXPECT_FALSE(dlg->setSensor(QStringLiteral("WMX-NOPE"), QStringLiteral("1"), QString()));
    EXPECT_EQ(log.take(Tracer::Error),
              (QStringList{QStringLiteral("Sensor change not possible. Invalid sensor settings."),
                           QStringLiteral("Sensor change not possible. Invalid sensor settings."),
                           QStringLiteral("Sensor change not possible. Invalid sensor type.")}));
    EXPECT_EQ(dlg->sensorDevice().getSensorName(), QStringLiteral("WMX-Z51"));
    // A model without pulse analysis unchecks and disables it.
    dlg->cb_enpmeas->setChecked(true);
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z81"), QStringLiteral("2"), QString()));
    EXPECT_FALSE(dlg->cb_enpmeas->isChecked());
    EXPECT_FALSE(dlg->pb_pulsemeas->isEnabled());
    // Code can check the box even while the model has no pulse analysis. The record must not
    // follow the box alone.
    dlg->cb_enpmeas->setChecked(true);
    EXPECT_FALSE(dlg->lastSettings().pulseAnalysis) << "the model has none";
    EXPECT_FALSE(dlg->cb_trgout->isEnabled()) << "older sensor";
    EXPECT_FALSE(dlg->l_zero->isEnabled());
}

TEST_F(TraceDlgTest, DebugOptionsForTheTraceWindow)
{
    // Each entry covers a parsing rule: a leading # turns a line off, upper case matches as well,
    // runs of spaces become one, what follows a second = is dropped, and a key without "trace." is
    // not for this window. Two trace.cmd entries are joined with a semicolon.
    QStringList options{QStringLiteral("trace.dbgautopulse=1"), QStringLiteral("#trace.meastime=1"),
                        QStringLiteral("otatrace.thick=1"), QStringLiteral("trace.cmd=SENS:A 1"),
                        QStringLiteral("TRACE.CMD=SENS:B   2=ignored"), QStringLiteral("trace.noinfo=0"),
                        QStringLiteral("contav.cmd=X")};
    dlg->setDebugOptions(options);
    EXPECT_FALSE(dlg->pb_autopulse->isHidden());
    EXPECT_FALSE(dlg->showsAcquisitionTime()) << "a key with # is a comment";
    EXPECT_TRUE(formOf(dlg)->tracePlot()->bThickTraces) << "otatrace. contains trace.";
    EXPECT_FALSE(formOf(dlg)->tracePlot()->bStatusHidden);
    EXPECT_EQ(dlg->extraCommandText(), QStringLiteral("SENS:A 1;SENS:B 2"));
    // The commands travel with the settings record, so the record is gathered again before it is
    // checked.
    dlg->gui_settings_changed();
    EXPECT_EQ(dlg->lastSettings().extraCommands, QStringLiteral("SENS:A 1;SENS:B 2"));
    QStringList none;
    // An empty list is a full set of options with nothing on. It must take back what the earlier
    // list switched on, including the commands.
    dlg->setDebugOptions(none);
    EXPECT_TRUE(dlg->pb_autopulse->isHidden());
    EXPECT_FALSE(formOf(dlg)->tracePlot()->bThickTraces);
    EXPECT_TRUE(dlg->extraCommandText().isEmpty());
}

// Debug options and a trigger level the user drags come without a form or
// with one: the options given before the form show once it is made, and
// the dragged level is a choice, written and sent.
TEST_F(TraceDlgTest, DebugOptionsGivenBeforeTheFormShowOnceItIsMade)
{
    auto fresh = std::make_unique<TraceDlg>(nullptr, Qt::WindowFlags());
    QStringList options{QStringLiteral("trace.dbgautopulse=1"), QStringLiteral("trace.thick=1"),
                        QStringLiteral("trace.noinfo=1")};
    fresh->setDebugOptions(options);
    EXPECT_FALSE(fresh->hasForm());
    // There is no form up to the line before. The plot obtained here must already carry the
    // options, so they have to be kept by the window and applied when the form is made.
    CWidgetTrace* plot = formOf(fresh)->tracePlot();
    EXPECT_TRUE(plot->bThickTraces);
    EXPECT_TRUE(plot->bStatusHidden);
    EXPECT_FALSE(fresh->pb_autopulse->isHidden());
    QStringList none;
    // Now the form exists, and the change must reach the same plot at once.
    fresh->setDebugOptions(none);
    EXPECT_FALSE(plot->bThickTraces);
    EXPECT_TRUE(fresh->pb_autopulse->isHidden());
}

TEST_F(TraceDlgTest, ATriggerLevelDraggedInThePlotIsAChoice)
{
    dlg->setOffset(5);
    // Puts the level at -3 as a report from the thread first, so that the drag starts from a level
    // that was displayed but not chosen.
    dlg->meas_trigger_changed(-3, -35, 25);
    // The plot's signal carries the level with the offset in it: -12.5 goes to field, state and
    // sensor unchanged, and the plot's own level becomes -17.5.
    emit formOf(dlg)->tracePlot()->trigger_level_changed(-12.5);
    EXPECT_NEAR(dlg->state().trigLevel, -12.5, 1e-12);
    EXPECT_NEAR(dlg->le_triglev->doubleValue(), -12.5, 1e-12);
    EXPECT_NEAR(dlg->lastSettings().triggerLevel, -12.5, 1e-12);
    EXPECT_NEAR(formOf(dlg)->tracePlot()->triggerLevel(), -17.5, 1e-12) << "without the offset";
    QTemporaryDir dir;
    QSettings s(dir.filePath(QStringLiteral("out.ini")), QSettings::IniFormat);
    dlg->writeSettings(&s);
    EXPECT_DOUBLE_EQ(s.value(QStringLiteral("Trace/trc.val.triglev")).toDouble(), -12.5);
}

TEST_F(TraceDlgTest, PulseDialogsEditTheWindowsRecord)
{
    CAutoPulseSettings& p = dlg->pulseSettings();
    // These eight belong to the debug dialog. They are switched on to show what applying the main
    // dialog does to them.
    p.duty = p.rpos = p.fpos = p.min = p.base = p.loref = p.midref = p.hiref = true;
    dlg->gui_autopulsesettings_dbg();
    dlg->gui_autopulsesettings();
    CDlgAutopulse* main = dlg->pulseDialog();
    CDlgAutopulseDbg* debug = dlg->pulseDebugDialog();
    EXPECT_TRUE(debug->cb_distalpow->isChecked());
    QSignalSpy mainSpy(main, &CDlgAutopulse::settingsChanged);
    // Up to Apply these change the controls of the dialog only; the record p is compared after the
    // click.
    main->rb_voltage->setChecked(true);
    main->cb_algo->setCurrentIndex(2);
    main->cb_rise->setChecked(true);
    main->le_high->setVal(80.0);
    main->pb_apply->click();
    EXPECT_EQ(mainSpy.count(), 1);
    // Applying the main dialog clears the eight flags it has no boxes for, and the open debug
    // dialog has to follow, or its next OK would bring them back.
    EXPECT_FALSE(p.duty || p.rpos || p.fpos || p.min || p.base || p.loref || p.midref || p.hiref);
    for (QCheckBox* box : {debug->cb_duty, debug->cb_rise_pos, debug->cb_fall_pos, debug->cb_min, debug->cb_base,
                           debug->cb_proximalpow, debug->cb_medialpow, debug->cb_distalpow})
        EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
    EXPECT_TRUE(p.volt);
    EXPECT_TRUE(p.rise);
    EXPECT_EQ(p.hi, 80);
    // Read from the thread's copy: Apply must not stop at the window's record but has to reach the
    // measurement as well.
    const CTraceSettings s = dlg->measurementThread()->settingsCopy();
    EXPECT_EQ(s.pulseAlgorithm, 2);
    EXPECT_TRUE(s.referencesInVoltage);
    EXPECT_DOUBLE_EQ(s.highReference, 80);

    // Cancel restores the controls and emits nothing.
    main->rb_power->setChecked(true);
    main->cb_rise->setChecked(false);
    main->pb_cancel->click();
    EXPECT_EQ(mainSpy.count(), 1);
    EXPECT_TRUE(main->rb_voltage->isChecked());
    EXPECT_FALSE(main->rb_power->isChecked());
    EXPECT_TRUE(main->cb_rise->isChecked());
    EXPECT_TRUE(p.volt);

    // The debug dialog changes only its own eight.
    debug->cb_min->setChecked(true);
    debug->pb_ok->click();
    // The record keeps voltage and algorithm 2 from the main dialog, so OK in the debug dialog
    // must write its own flags and leave the rest alone.
    EXPECT_TRUE(p.min);
    EXPECT_TRUE(p.volt);
    EXPECT_EQ(p.algo, 2);

    // A stored 150 % shows and applies as 100 %.
    p.hi = 150;
    main->showInForce();
    EXPECT_NEAR(main->le_high->doubleValue(), 100, 1e-12);
    // Unlike a held value in the trace window, the held one is written back here: after apply()
    // the record has 100 and the 150 is gone.
    main->apply();
    EXPECT_EQ(p.hi, 100);

    // Without a record nothing happens.
    CDlgAutopulse lone;
    QSignalSpy loneSpy(&lone, &CDlgAutopulse::settingsChanged);
    lone.showInForce();
    lone.apply();
    EXPECT_EQ(loneSpy.count(), 0);
}

TEST_F(TraceDlgTest, HidingTheWindowHidesThePulseDialog)
{
    dlg->show();
    dlg->gui_autopulsesettings();
    dlg->gui_autopulsesettings_dbg();
    EXPECT_TRUE(dlg->pulseDialog()->isVisible());
    // The main pulse dialog follows the window, the debug dialog stays open. So the test has to
    // close the latter itself.
    dlg->hide();
    EXPECT_FALSE(dlg->pulseDialog()->isVisible());
    EXPECT_TRUE(dlg->pulseDebugDialog()->isVisible());
    dlg->pulseDebugDialog()->hide();
}

// Three traces of a pulse for the plot, as the thread hands them over.
void addPulseTrace(CWidgetTrace* plot)
{
    // The same 100 samples serve as all three traces: 1 mW (0 dBm) from sample 30 to 59 and 1 µW
    // (-30 dBm) elsewhere.
    std::vector<double> v(100);
    for (int i = 0; i < 100; ++i)
        v[i] = i >= 30 && i < 60 ? 1e-3 : 1e-6;
    plot->addTrace(100, v.data(), v.data(), v.data());
}

// Adds a home folder of its own and scripted answers for file and print questions. The tests can
// then write to the home or desktop folder without touching the user's files and without a dialog
// waiting for input.
class TraceDlgOutputTest : public TraceDlgTest
{
protected:
    void SetUp() override
    {
        TraceDlgTest::SetUp();
        ASSERT_TRUE(home.isValid());
        // Kept for TearDown: the environment belongs to the process, and later tests would
        // otherwise go on with a folder that has been deleted.
        oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toLocal8Bit());
    }
    void TearDown() override
    {
        qputenv("HOME", oldHome);
        TraceDlgTest::TearDown();
    }

    // Deletes its folder when the fixture is destroyed. That is after TearDown, when HOME no
    // longer points to it.
    QTemporaryDir home;
    QByteArray oldHome;
    // Answers come from lists filled by the test, and each question is recorded in asked. With no
    // answer in the list a question counts as cancelled.
    ScriptedUiPrompter prompter;
};

TEST_F(TraceDlgOutputTest, PrintoutThroughTheScriptedPrompter)
{
    addPulseTrace(formOf(dlg)->tracePlot());
    const QString pdf = home.filePath(QStringLiteral("print.pdf"));
    // No answer is queued yet, so this is the cancelled case. It is still recorded as question 0,
    // which is why the checks below look at question 1.
    dlg->hardcopy(false, 0, 0);
    EXPECT_FALSE(QFile::exists(pdf)) << "cancelled";
    prompter.printAnswers << pdf;
    dlg->hardcopy(true, 640, 480);
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("%PDF"));
    EXPECT_EQ(prompter.asked.at(1).dir, QStringLiteral("V&K Korvane"));
    // The plot is switched to print colours for the page only; left in that mode it would look
    // wrong on the screen afterwards.
    EXPECT_FALSE(formOf(dlg)->tracePlot()->bPrintMode);

    // The page's texts, top to bottom.
    RecordingPaintDevice page(QSize(2480, 3508));
    // Draws on a device that records the calls, with the pixel size of an A4 page at 300 dpi.
    // Texts and their boxes can be checked this way, which the PDF file does not allow.
    tracetest::printPage(*dlg, &page);
    const QStringList texts = page.texts();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.first(), QStringLiteral("Trace Printout"));
    for (const char* t : {"V&K Korvane", "Averaging:", "64", "WMX-Z51 101234", "FW N/A", "Mode:", "Auto",
                          "Source:", "Internal", "Slope:", "Rising Edge", "Level:", "-10 dBm", "Hysteresis:",
                          "0.1 dB", "Holdoff:", "0 s", "Frequency: 1 GHz", "Offset: 0 dB"})
        EXPECT_TRUE(texts.contains(QLatin1String(t))) << t << " in " << texts.join('|').toStdString();
    const PaintRecord* title = page.findText(QStringLiteral("Trace Printout"));
    const PaintRecord* dropout = page.findText(QStringLiteral("Dropout:"));
    ASSERT_TRUE(title && dropout);
    EXPECT_LT(title->box.top(), dropout->box.top());
    EXPECT_EQ(page.ofKind(PaintRecord::Pixmap).size(), 2) << "plot and logo";

    // Sizes that cannot be allocated are refused before anything is drawn.
    TraceLines log;
    prompter.printAnswers << home.filePath(QStringLiteral("huge.pdf"));
    // At four bytes per pixel this picture would need 40 GB. A file name is waiting in the
    // answers, so a missing file shows that the size was refused and the question not just
    // cancelled.
    dlg->hardcopy(true, 100000, 100000);
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("huge.pdf"))));
    EXPECT_EQ(log.take(Tracer::Error), QStringList{QStringLiteral("Picture size 100000 x 100000 not allowed.")});
}

TEST_F(TraceDlgOutputTest, DataFileHasTheTraceViewsLayout)
{
    // Cancelled for want of an answer. The message about saving must come after the question, so
    // none may appear here. This is question 0.
    dlg->savedata(QStringLiteral(";"));
    EXPECT_TRUE(events->messages.isEmpty()) << "cancelled";
    addPulseTrace(formOf(dlg)->tracePlot());
    const QString name = home.filePath(QStringLiteral("trace.csv"));
    prompter.fileAnswers << name;
    TraceLines log;
    dlg->savedata(QStringLiteral(";"));
    EXPECT_EQ(prompter.asked.at(1).title, QStringLiteral("Save data as"));
    EXPECT_EQ(prompter.asked.at(1).dir, QDir::homePath() + QLatin1Char('/'));
    EXPECT_EQ(prompter.asked.at(1).text, QStringLiteral("*.csv"));
    EXPECT_EQ(events->messages.last(), QStringLiteral("Saving trace data..."));
    EXPECT_EQ(log.take(Tracer::Info), QStringList{QStringLiteral("Saving trace data...")});
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'));
    ASSERT_GT(lines.size(), 100);
    EXPECT_EQ(lines[0].trimmed(), QStringLiteral("StartTime /s; TriggerTime /s; TimeDiv /s; Points"));
    EXPECT_EQ(lines[3].trimmed(), QStringLiteral("Sample; Time /s; Av /W; Pk /W; Rnd /W"));
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("1; 0; "))) << lines[4].toStdString();

    // A file that cannot be written is reported.
    prompter.fileAnswers << home.filePath(QStringLiteral("gone/trace.csv"));
    dlg->savedata(QStringLiteral(";"));
    // The folder does not exist, so opening fails. Two lines are expected: the reason with the
    // path, then the closing word.
    EXPECT_EQ(log.take(Tracer::Error),
              (QStringList{QStringLiteral("Cannot write the data file '%1': it does not exist.").arg(home.filePath(QStringLiteral("gone/trace.csv"))),
                           QStringLiteral("Failed.")}));
}

TEST_F(TraceDlgOutputTest, ImageFileIsNamedByDateInTheDesktopOrHomeFolder)
{
    addPulseTrace(formOf(dlg)->tracePlot());
    const QString day = QDate::currentDate().toString(QStringLiteral("yyMMdd")) + QStringLiteral(".png");
    // The third argument position and the one after it are width and height, used only if the
    // second argument is true. With false the picture is 800 by 600, whatever they contain.
    dlg->savetofile(false, false, 0, 0);
    const QString inHome = home.filePath(day);
    EXPECT_EQ(events->messages.last(), QStringLiteral("Graphics saved to %1.").arg(inHome));
    EXPECT_EQ(QImage(inHome).size(), QSize(800, 600));
    EXPECT_FALSE(formOf(dlg)->tracePlot()->bPrintMode);
    // A second save the same day replaces the file.
    dlg->savetofile(true, true, 320, 200);
    EXPECT_EQ(events->messages.last(), QStringLiteral("Graphics saved to %1.").arg(inHome));
    EXPECT_EQ(QImage(inHome).size(), QSize(320, 200));
    // The desktop folder is preferred as soon as it exists. Until here it did not, and the files
    // went to the home folder.
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Desktop")));
    dlg->savetofile(false, false, 0, 0);
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("Desktop/") + day)));
    // Zero, far too large and negative: each must be refused with a message before a picture is
    // made.
    for (const QSize& bad : {QSize(0, 600), QSize(100000, 600), QSize(800, -1)}) {
        dlg->savetofile(false, true, bad.width(), bad.height());
        EXPECT_EQ(events->messages.last(), QStringLiteral("Failed to save image."));
    }
}

TEST_F(TraceDlgOutputTest, ClipboardHoldsThePicture)
{
    addPulseTrace(formOf(dlg)->tracePlot());
    dlg->copytoclipboard(false, true, 400, 300);
    EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(400, 300));
    EXPECT_EQ(events->messages.last(), QStringLiteral("Graphics copied to clipboard"));
    // The size flag is false, so 400 by 300 is ignored and the default of 800 by 600 is used.
    dlg->copytoclipboard(true, false, 400, 300);
    EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(800, 600));
    TraceLines log;
    const int before = events->messages.size();
    // Both sizes are refused: one error line each, no status message, and the clipboard keeps the
    // 800 by 600 picture from before.
    dlg->copytoclipboard(false, true, 0, 300);
    dlg->copytoclipboard(false, true, 100000, 300);
    EXPECT_EQ(events->messages.size(), before);
    EXPECT_EQ(log.take(Tracer::Error).size(), 2);
    EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(800, 600));
}

} // namespace

// On a sensor with one external input the SMB entries show the input used,
// with one line; the choice comes back with a sensor that has them.
TEST_F(TraceDlgTest, ASourceTheSensorLacksShowsTheInputUsed)
{
    dlg->cb_trgsrc->setCurrentIndex(3);
    EXPECT_EQ(dlg->cb_trgsrc->currentText(), QStringLiteral("Ext SMB 10 k"));
    events->messages.clear();
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z81"), QStringLiteral("2"), QString()));
    // The index keeps the choice while the text of that entry changes to the input in use. Moving
    // the index instead would lose the choice and send nothing back to SMB later.
    EXPECT_EQ(dlg->cb_trgsrc->currentIndex(), 3) << "the choice stays";
    EXPECT_EQ(dlg->cb_trgsrc->currentText(), QStringLiteral("External"));
    EXPECT_EQ(dlg->lastSettings().triggerSource, 1);
    // Filtered, because choosing a sensor may give other messages too. Among those about the
    // source there must be exactly one.
    EXPECT_EQ(events->messages.filter(QStringLiteral("trigger source")),
              QStringList{QStringLiteral("Trace: the trigger source Ext SMB 10 k is not one of the sensor's inputs; "
                                         "External is used, the setting is kept.")});
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    EXPECT_EQ(dlg->cb_trgsrc->currentText(), QStringLiteral("Ext SMB 10 k"));
    EXPECT_EQ(dlg->lastSettings().triggerSource, 3);
}
