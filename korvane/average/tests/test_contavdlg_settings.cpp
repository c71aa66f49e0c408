// The continuous-average window's settings group "ContAv": round trip,
// defaults, the exact key set and what a hand-edited file can hold.
#include "average/cmeascontav.h"
#include "average/contavdlg.h"
#include "averagetestsupport.h"
#include "sensortestsupport.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace {

// Restores the window's settings group from INI files, writes it back, and compares three things:
// the widgets, the keys in the file and the settings copy held by the worker. Each fixture test
// gets a new temporary folder and a shown window with the sensor WMX-Z00 set, so a restore starts
// from a window in a known state. Values go in through readSettings and come out through
// writeSettings, with the form read directly in between. The classic-mode test stands outside the
// fixture, because its program argument has to be set before the window is built.
class ContAvSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Set before the window is built, so that it starts without program options; TearDown
        // resets them for the next test.
        sensortest::setArguments({});
        dlg = std::make_unique<ContAvDlg>(nullptr, Qt::WindowFlags());
        // Its form as when the window is shown; made on first show otherwise.
        dlg->ensureForm();
        dlg->setFreqGHz(1e9);
        ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString()));
        // The pane heights tested below come from a laid-out splitter, so the window needs a real
        // size and has to be shown.
        dlg->resize(700, 700);
        dlg->show();
    }
    void TearDown() override
    {
        // The window goes first, while the options it was built under are still in place.
        dlg.reset();
        CAppOptions::resetForTesting();
    }

    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

    // A settings file with the given lines in the group "ContAv".
    std::unique_ptr<QSettings> file(const QByteArray& lines)
    {
        // Every call overwrites the same file, so a test can use only one result at a time.
        const QString p = path("edited.ini");
        QFile f(p);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function with
        // a return value does not allow.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[ContAv]\n" + lines);
        // Closing flushes the text to disk; QSettings opens the file by its path and would
        // otherwise miss it.
        f.close();
        return std::make_unique<QSettings>(p, QSettings::IniFormat);
    }

    Ui_win_contav_settings& form() { return formOf(dlg)->settingsForm(); }

    QTemporaryDir m_dir;
    std::unique_ptr<ContAvDlg> dlg;
};

TEST_F(ContAvSettingsTest, AnEmptyGroupGivesTheDefaults)
{
    // The temporary QSettings lives until the end of this statement, long enough for the call;
    // readSettings must have taken what it needs by then.
    dlg->readSettings(file("").get());
    EXPECT_EQ(form().cb_filter->currentIndex(), 0);
    // The entries tested here are powers of two by index: 8 gives 256, and 5 gives 32 in the round
    // trip.
    EXPECT_EQ(form().cb_avcnt->currentIndex(), 8);
    EXPECT_EQ(form().cb_avcnt->currentText(), QStringLiteral("256"));
    EXPECT_DOUBLE_EQ(form().le_dutycycle->doubleValue(), 10);
    EXPECT_DOUBLE_EQ(form().le_dutycycle->step(), 1);
    EXPECT_FALSE(form().cb_dutycycle->isChecked());
    EXPECT_FALSE(dlg->pb_trendstat->isChecked());
    EXPECT_FALSE(dlg->pb_analog->isChecked());
    // isHidden asks for the pane's own hidden flag, so the result does not depend on whether the
    // window is on screen.
    EXPECT_TRUE(dlg->w_xtrend->isHidden());
    EXPECT_TRUE(dlg->w_xbar->isHidden());
    EXPECT_EQ(dlg->unitCode(), 1);
    EXPECT_EQ(dlg->cb_unit->currentText(), QStringLiteral("dBm"));
    EXPECT_FALSE(form().cb_winmanual->isChecked());
    EXPECT_DOUBLE_EQ(form().le_win->doubleValue(), 0.02) << "not manual: the model's aperture, which is used";
    EXPECT_DOUBLE_EQ(form().le_win->step(), 0.001);
    EXPECT_FALSE(form().cb_smoothing->isChecked());
    EXPECT_TRUE(form().tb_averaging->isChecked());
    EXPECT_TRUE(form().tb_other->isChecked());
    EXPECT_FALSE(form().w_averaging->isHidden());
    EXPECT_FALSE(form().w_other->isHidden());
    // The restored settings reach the worker once.
    const CContAvSettings s = dlg->measurementThread()->settingsCopy();
    EXPECT_TRUE(s.autoAveraging);
    // The count is handed over even though averaging is automatic.
    EXPECT_EQ(s.averageCount, 256u);
    EXPECT_DOUBLE_EQ(s.aperture, 0.02);
}

TEST_F(ContAvSettingsTest, WriteThenReadRoundTripsTheGroupWithNoOtherKeys)
{
    // Nearly every value from here on differs from its default, so one that was not saved or
    // restored shows up in the second window.
    form().cb_filter->setCurrentIndex(1);
    form().cb_avcnt->setCurrentIndex(5);
    form().le_dutycycle->setVal(12.5);
    form().le_dutycycle->setStep(0.5);
    form().cb_dutycycle->setChecked(true);
    dlg->pb_trendstat->setChecked(true);
    dlg->pb_analog->setChecked(false);
    dlg->cb_unit->setCurrentIndex(3);
    form().cb_winmanual->setChecked(true);
    form().le_win->setVal(0.25);
    form().le_win->setStep(0.01);
    form().cb_smoothing->setChecked(true);
    form().tb_averaging->setChecked(false);
    form().tb_other->setChecked(true);
    // Lets the pending layout run, so that the splitter sizes reflect the panes just switched.
    QCoreApplication::processEvents();
    const QList<int> heights = dlg->sp_main->sizes();
    EXPECT_EQ(heights.at(1), 0) << "the hidden bar pane";

    QSettings out(path("roundtrip.ini"), QSettings::IniFormat);
    // A key outside the group: the key list below is taken inside "ContAv" and must not contain
    // it.
    out.setValue(QStringLiteral("Other/key"), 1);
    dlg->writeSettings(&out);
    out.sync();
    out.beginGroup(QStringLiteral("ContAv"));
    QStringList keys = out.childKeys();
    keys.sort();
    // Compared as a whole, so a missing key fails as well as an additional one. Renaming a key
    // breaks this test, as it would break existing settings files.
    EXPECT_EQ(keys, (QStringList{"cav.aver.vis", "cav.index.filter", "cav.other.vis", "cav.state.analog",
                                 "cav.state.duty", "cav.state.smooth", "cav.state.trend", "cav.state.win",
                                 "cav.step.duty", "cav.step.win", "cav.val.duty", "cav.val.filter",
                                 "cav.val.height0", "cav.val.height1", "cav.val.height2", "cav.val.unit",
                                 "cav.val.win"}));
    // Compared as text because a stored bool would read "true", while toInt would give 1 for both.
    EXPECT_EQ(out.value(QStringLiteral("cav.state.duty")).toString(), QStringLiteral("1")) << "flags as 0 and 1";
    // The file holds the unit's code and not its place in the list: entry 3 is V, whose code is 5.
    EXPECT_EQ(out.value(QStringLiteral("cav.val.unit")).toInt(), 5);
    // readSettings finds the group from the top level; with the group still open it would look for
    // "ContAv/ContAv".
    out.endGroup();

    // A second window starts from the defaults, so the values found in it can only come from the
    // file.
    ContAvDlg other(nullptr, Qt::WindowFlags());
    other.setFreqGHz(1e9);
    ASSERT_TRUE(other.setSensor(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString()));
    other.resize(700, 700);
    other.show();
    other.readSettings(&out);
    Ui_win_contav_settings& f = formOf(other).settingsForm();
    EXPECT_EQ(f.cb_filter->currentIndex(), 1);
    EXPECT_EQ(f.cb_avcnt->currentIndex(), 5);
    EXPECT_DOUBLE_EQ(f.le_dutycycle->doubleValue(), 12.5);
    EXPECT_DOUBLE_EQ(f.le_dutycycle->step(), 0.5);
    EXPECT_TRUE(f.cb_dutycycle->isChecked());
    EXPECT_TRUE(other.pb_trendstat->isChecked());
    EXPECT_FALSE(other.pb_analog->isChecked());
    EXPECT_EQ(other.unitCode(), 5);
    EXPECT_EQ(other.cb_unit->currentText(), QStringLiteral("V"));
    EXPECT_TRUE(f.cb_winmanual->isChecked());
    EXPECT_DOUBLE_EQ(f.le_win->doubleValue(), 0.25);
    EXPECT_DOUBLE_EQ(f.le_win->step(), 0.01);
    EXPECT_TRUE(f.cb_smoothing->isChecked());
    EXPECT_FALSE(f.tb_averaging->isChecked());
    EXPECT_TRUE(f.w_averaging->isHidden());
    EXPECT_TRUE(f.tb_other->isChecked());
    const CContAvSettings s = other.measurementThread()->settingsCopy();
    EXPECT_FALSE(s.autoAveraging);
    EXPECT_EQ(s.averageCount, 32u);
    EXPECT_TRUE(s.dutyCycleEnabled);
    EXPECT_DOUBLE_EQ(s.dutyCycle, 12.5);
    EXPECT_DOUBLE_EQ(s.aperture, 0.25);
    EXPECT_TRUE(s.smoothing);

    // Written again, the group is the same.
    QSettings again(path("again.ini"), QSettings::IniFormat);
    other.writeSettings(&again);
    again.beginGroup(QStringLiteral("ContAv"));
    // Both files stand in the same group now, so a key listed from one can be looked up in the
    // other.
    out.beginGroup(QStringLiteral("ContAv"));
    for (const QString& k : out.childKeys()) {
        if (k.startsWith(QLatin1String("cav.val.height")))
            continue; // the pane heights follow the window's own size
        EXPECT_EQ(again.value(k).toString(), out.value(k).toString()) << k.toStdString();
    }
    EXPECT_EQ(again.value(QStringLiteral("cav.val.height1")).toInt(), 0);
}

TEST_F(ContAvSettingsTest, HandEditedValues)
{
    // Each line breaks a different rule: an index past the list, a number outside the field's
    // range, text or a non-finite value where a number belongs, an unknown unit code. None may
    // stop the others from being read.
    dlg->readSettings(file("cav.index.filter=5\n"
                           "cav.val.filter=99\n"
                           "cav.val.duty=500\n"
                           "cav.step.duty=nan\n"
                           "cav.state.duty=yes\n"
                           "cav.state.trend=2\n"
                           "cav.val.unit=3\n"
                           "cav.state.win=1\n"
                           "cav.val.win=1e-9\n"
                           "cav.step.win=inf\n"
                           "cav.val.height0=5\n"
                           "cav.val.height1=-40\n"
                           "cav.val.height2=abc\n")
                          .get());
    EXPECT_EQ(form().cb_filter->currentIndex(), -1) << "an index beyond the entries selects nothing";
    EXPECT_EQ(form().cb_avcnt->currentIndex(), -1);
    EXPECT_DOUBLE_EQ(form().le_dutycycle->doubleValue(), 99.999) << "clamped to the field";
    EXPECT_DOUBLE_EQ(form().le_dutycycle->step(), 1) << "not a number: the default";
    EXPECT_FALSE(form().cb_dutycycle->isChecked()) << "not a number: the default";
    // 2 is a number other than zero and switches the trend on, whereas "yes" above is no number
    // and leaves the duty cycle at its default, off.
    EXPECT_TRUE(dlg->pb_trendstat->isChecked()) << "any other number is on";
    // 3 would be a valid list index, but it is read as a code, and no unit has that code.
    EXPECT_EQ(dlg->unitCode(), 0) << "an unknown unit shows watts";
    EXPECT_EQ(dlg->cb_unit->currentIndex(), -1);
    EXPECT_DOUBLE_EQ(form().le_win->doubleValue(), 10e-6) << "the sensor's shortest aperture";
    EXPECT_DOUBLE_EQ(form().le_win->step(), 0.001);
    const CContAvSettings s = dlg->measurementThread()->settingsCopy();
    EXPECT_FALSE(s.autoAveraging) << "no filter entry counts as manual";
    EXPECT_EQ(s.averageCount, 0u) << "no count entry";

    // Pane heights of 20 or less read as 20.
    QSettings out(path("heights.ini"), QSettings::IniFormat);
    dlg->writeSettings(&out);
    out.beginGroup(QStringLiteral("ContAv"));
    // Only lower bounds are checked, as the splitter shares out the window's height among the
    // visible panes and 5 or "abc" does not come back as such.
    EXPECT_GE(out.value(QStringLiteral("cav.val.height0")).toInt(), 20);
    EXPECT_EQ(out.value(QStringLiteral("cav.val.height1")).toInt(), 0) << "the bar pane is hidden";
    EXPECT_GE(out.value(QStringLiteral("cav.val.height2")).toInt(), 20);
}

TEST(ContAvSettingsClassic, ClassicModeUnchecksTrendAndAnalogButStillWritesThem)
{
    // Has to precede the window's construction, as in the fixture.
    sensortest::setArguments({QStringLiteral("--CLASSIC-QZ")});
    QTemporaryDir dir;
    {
        QSettings in(dir.filePath(QStringLiteral("c.ini")), QSettings::IniFormat);
        in.setValue(QStringLiteral("ContAv/cav.state.trend"), 1);
        in.setValue(QStringLiteral("ContAv/cav.state.analog"), 1);
        ContAvDlg dlg(nullptr, Qt::WindowFlags());
        // Read before the form is made, the reverse of the fixture's order, so the buttons must
        // still be unchecked once the form exists.
        dlg.readSettings(&in);
        dlg.ensureForm();
        EXPECT_FALSE(dlg.pb_trendstat->isChecked());
        EXPECT_FALSE(dlg.pb_analog->isChecked());
        QSettings out(dir.filePath(QStringLiteral("d.ini")), QSettings::IniFormat);
        dlg.writeSettings(&out);
        // The file read had 1 here; the unchecked button is written as 0, so saving in classic
        // mode loses the earlier choice.
        EXPECT_EQ(out.value(QStringLiteral("ContAv/cav.state.trend")).toInt(), 0);
        EXPECT_TRUE(out.contains(QStringLiteral("ContAv/cav.state.analog")));
    }
    // Outside the inner block, so the window is already destroyed when the options are reset.
    CAppOptions::resetForTesting();
}

} // namespace
