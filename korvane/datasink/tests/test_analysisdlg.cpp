// The analysis panels: what a slot collects (levels turned back into linear
// values), which containers show, Clear All and Default All, the settings
// group "Analysis" and the LCD look.
#include "datasink/analysisdlg.h"
#include "sinkdisplaytestsupport.h"

#include "displays/cwidgettrend.h"
#include "foundation/applicationstylesheet.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QSettings>

#include <cmath>

using namespace sinkdisplaytest;

namespace {

// Drives an analysis window through its selectors and buttons and reads back what its panels
// collected. A test picks a measurement, then a feed for a slot, starts the capture, sends values
// through the fixture's publisher and looks at the panel's history. The source has to be chosen
// before the feeds, because another measurement puts the slots back on OFF. Slots count from 0 in
// the calls but from 1 in the widget names, so slot 1 shows in w_ch2 and l_anlys_2. The fixture is
// new for each test, with channels announced, empty settings read and the form made.
class AnalysisDlgTest : public ::testing::Test
{
protected:
    AnalysisDlg& dlg() { return *f.dlg; }
    // The history holds floats, so a double that was sent comes back rounded. Tests therefore
    // compare it with a tolerance, or compare one history with another.
    QList<float> collected(int slot) { return formOf(dlg()).panel(slot)->firstHistory(); }

    SinkFixture<AnalysisDlg> f;
};

TEST_F(AnalysisDlgTest, PanelsOfferHistogramAndQuantilesOnly)
{
    for (int k = 0; k < AnalysisDlg::kSlots; ++k) {
        const CWidgetTrend* p = formOf(dlg()).panel(k);
        EXPECT_EQ(p->currentView(), 1);
        EXPECT_EQ(p->shownHistoryLength(), 1000);
        EXPECT_FALSE(p->isPeakShown());
        EXPECT_FALSE(p->trendViewAction()->isVisible());
        EXPECT_TRUE(p->histogramViewAction()->isVisible());
        EXPECT_TRUE(p->qqViewAction()->isVisible());
        // The placeholders are numbered from 1, so panel 0 must sit in w_anlys_1.
        EXPECT_EQ(p->parentWidget()->objectName(), QStringLiteral("w_anlys_%1").arg(k + 1));
    }
    EXPECT_EQ(dlg().pb_clearall->text(), QStringLiteral("Clear All"));
    EXPECT_EQ(dlg().pb_defaultall->text(), QStringLiteral("Default All"));
    EXPECT_EQ(dlg().pb_start->toolTip(), QStringLiteral("Start analysis"));
}

TEST_F(AnalysisDlgTest, LevelsAreCollectedAsLinearValues)
{
    struct Case {
        QString name;
        QString measurement;
        QString item;
        double sent;
        double collected;
        QString unit; // the panel's unit text
    };
    // A level in dBm becomes watts by 10^((x - 30) / 10): 0 dBm gives 1e-3 and -30 dBm gives 1e-6.
    // A level in dB becomes a plain ratio by 10^(x / 10), so 3 dB gives 1.995. Values in W, in %
    // or without a unit pass as sent, negative ones too. The panel keeps the unit text of the feed
    // even where the collected value is linear.
    const Case cases[] = {
        {kPulseTop, "Trace", "Pulse Ptop [dBm]", 0.0, 1e-3, "dBm"},
        {kPulseTop, "Trace", "Pulse Ptop [dBm]", -30.0, 1e-6, "dBm"},
        {kReading, "Statistics", "Reading@10% [dB]", 3.0, 1.9952623149688795, "dB"},
        {kPav, "Continuous", "Pav [W]", 2.5e-3, 2.5e-3, "W"},
        {kCount, "Continuous", "Average", 16.0, 16.0, ""},
        {kRelPercent, "Continuous", "Pav,rel [%]", -4.0, -4.0, "%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        f.source(c.measurement);
        f.choose(2, c.item);
        EXPECT_EQ(formOf(dlg()).panel(2)->unitText(), c.unit);
        dlg().gui_start();
        f.send(c.name, c.sent);
        // The cases share one window and slot 2. Finding one value rather than two shows that the
        // start dropped what the case before had left there.
        ASSERT_EQ(collected(2).size(), 1);
        // The tolerance is relative, because the expected values run from 1e-6 to 16 and a float
        // carries about seven digits.
        EXPECT_NEAR(collected(2).first(), c.collected, std::fabs(c.collected) * 1e-6);
        EXPECT_TRUE(collected(0).isEmpty());
        dlg().gui_stop();
    }
}

// A finite level whose linear value a panel cannot hold is dropped like a
// value that is no number; the panel's statistics stay finite.
TEST_F(AnalysisDlgTest, LevelsBeyondWhatAPanelHoldsAreDropped)
{
    f.source(QStringLiteral("Trace"));
    f.choose(0, QStringLiteral("Pulse Ptop [dBm]"));
    f.choose(1, QStringLiteral("Gate Pav [W]"));
    dlg().gui_start();
    // 420 dBm is 1e39 W, finite as a double but above the largest float of about 3.4e38. 1e300 dBm
    // is too large even for a double once it is made linear.
    for (double dBm : {420.0, 1e300})
        f.send(kPulseTop, dBm);
    // Watts are not converted, so these two meet the float limit directly, once on each side of
    // zero.
    f.send(kGate, 1e39);
    f.send(kGate, -1e39);
    EXPECT_TRUE(collected(0).isEmpty());
    EXPECT_TRUE(collected(1).isEmpty());
    // The largest level that still fits, and the next ordinary one.
    f.send(kPulseTop, 410.0);
    f.send(kPulseTop, 0.0);
    // 410 dBm is 1e38 W and just fits a float. The count of two also shows that the dropped values
    // left no entry and did not block the slot.
    ASSERT_EQ(collected(0).size(), 2);
    EXPECT_TRUE(std::isfinite(collected(0).first()));
    EXPECT_NEAR(collected(0).last(), 1e-3, 1e-9);
}

TEST_F(AnalysisDlgTest, TwoSlotsOnOneChannelBothCollectIt)
{
    f.choose(0, QStringLiteral("Pav [W]"));
    f.choose(3, QStringLiteral("Pav [W]"));
    f.choose(1, QStringLiteral("Ppk [W]"));
    dlg().gui_start();
    for (double v : {1e-3, 2e-3, 3e-3})
        f.send(kPav, v);
    f.send(kPpk, 9e-3);
    EXPECT_EQ(collected(0).size(), 3);
    // Both slots round the same doubles to the same floats, so the lists can be compared exactly.
    EXPECT_EQ(collected(3), collected(0));
    EXPECT_EQ(collected(1).size(), 1);
    EXPECT_TRUE(collected(2).isEmpty());
}

TEST_F(AnalysisDlgTest, ASlotOnOffHidesItsContainer)
{
    // A child widget reports itself visible only while its window is shown, so without this the
    // checks for visible containers could not succeed.
    dlg().show();
    for (QWidget* w : {dlg().w_ch1, dlg().w_ch2, dlg().w_ch3, dlg().w_ch4})
        EXPECT_FALSE(w->isVisible()) << "every slot starts on OFF";
    // The text must match in full: "Pav,rel" is the feed with unit 1, while the one in percent
    // reads "Pav,rel [%]".
    f.choose(1, QStringLiteral("Pav,rel"));
    EXPECT_TRUE(dlg().w_ch2->isVisible());
    EXPECT_FALSE(dlg().w_ch1->isVisible());
    EXPECT_EQ(dlg().l_anlys_2->text(), QStringLiteral("Pav,rel"));
    EXPECT_EQ(dlg().l_ch_2->text(), QStringLiteral("2 "));
    EXPECT_EQ(formOf(dlg()).panel(1)->unitText(), QString()) << "unit 1 shows no unit";
    EXPECT_FALSE(dlg().l_ch_2->isEnabled());

    // Another measurement puts every slot back on OFF and empties the panels.
    dlg().gui_start();
    // One value has to be in the panel first, or the check for an empty panel after the change of
    // source would prove nothing.
    f.send(kRel, 1.01);
    dlg().gui_stop();
    ASSERT_EQ(collected(1).size(), 1);
    f.source(QStringLiteral("Trace"));
    EXPECT_FALSE(dlg().w_ch2->isVisible());
    EXPECT_TRUE(collected(1).isEmpty());
    dlg().hide();
}

TEST_F(AnalysisDlgTest, StartEmptiesThePanelsStopKeepsThem)
{
    f.choose(0, QStringLiteral("Pav [W]"));
    dlg().gui_start();
    f.send(kPav, 1e-3);
    dlg().gui_stop();
    EXPECT_EQ(collected(0).size(), 1);
    dlg().gui_start();
    // It is the next start that drops the old values, so the result of a stopped run stays
    // readable until then.
    EXPECT_TRUE(collected(0).isEmpty());
}

TEST_F(AnalysisDlgTest, ClearAllEmptiesDefaultAllResetsTheViewsOnly)
{
    f.choose(0, QStringLiteral("Pav [W]"));
    f.choose(1, QStringLiteral("Pav [W]"));
    dlg().gui_start();
    for (int i = 0; i < 10; ++i)
        f.send(kPav, 1e-3 * (i + 1));
    // The two panels are changed in different ways, one in its view and one in its history length,
    // so that Default All has something to undo in both.
    formOf(dlg()).panel(0)->setView(2);
    formOf(dlg()).panel(1)->setHistoryLength(10000);

    dlg().pb_defaultall->click();
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(formOf(dlg()).panel(k)->currentView(), 1);
        EXPECT_EQ(formOf(dlg()).panel(k)->shownHistoryLength(), 1000);
        EXPECT_FALSE(formOf(dlg()).panel(k)->trendViewAction()->isVisible());
        EXPECT_EQ(collected(k).size(), 10) << "Default All keeps the values";
    }
    EXPECT_TRUE(dlg().isCapturing()) << "and the running state";

    dlg().pb_clearall->click();
    EXPECT_TRUE(collected(0).isEmpty());
    EXPECT_TRUE(collected(1).isEmpty());
    EXPECT_TRUE(dlg().isCapturing());
    // The value arrives without another start, which shows that Clear All empties a running
    // capture and leaves it collecting.
    f.send(kPav, 1e-3);
    EXPECT_EQ(collected(0).size(), 1);
}

TEST_F(AnalysisDlgTest, SettingsKeepAutoStartSourceAndFeeds)
{
    dlg().pb_autorun->setChecked(true);
    f.source(QStringLiteral("Trace"));
    f.choose(1, QStringLiteral("Pulse Ptop [dBm]"));
    f.choose(3, QStringLiteral("Gate Pav [W]"));
    // This view is changed so that the key count and the second window below can show that it is
    // not stored.
    formOf(dlg()).panel(1)->setView(2);
    const QString path = f.settingsFile(QStringLiteral("s.ini"));
    {
        // The block ends the writing QSettings, whose destructor brings the file up to date before
        // the next object reads it.
        QSettings s(path, QSettings::IniFormat);
        dlg().writeSettings(&s);
    }
    QSettings s(path, QSettings::IniFormat);
    EXPECT_EQ(s.value(QStringLiteral("Analysis/analysis.stat.autorun")).toInt(), 1);
    EXPECT_EQ(s.value(QStringLiteral("Analysis/analysis.val.meas")).toString(), QStringLiteral("Trace"));
    EXPECT_EQ(s.value(QStringLiteral("Analysis/analysis.val.ch1")).toString(), QStringLiteral("OFF:1"));
    EXPECT_EQ(s.value(QStringLiteral("Analysis/analysis.val.ch2")).toString(), QStringLiteral("Pulse Ptop:dBm"));
    EXPECT_EQ(s.value(QStringLiteral("Analysis/analysis.val.ch4")).toString(), QStringLiteral("Gate Pav:W"));
    s.beginGroup(QStringLiteral("Analysis"));
    // The six keys are the auto start, the measurement and four feeds.
    EXPECT_EQ(s.childKeys().size(), 6) << "the panels' views are not kept";
    s.endGroup();

    SinkFixture<AnalysisDlg> other;
    other.dlg->readSettings(&s);
    EXPECT_TRUE(other.dlg->pb_autorun->isChecked());
    EXPECT_EQ(other.dlg->cb_measurement->currentText(), QStringLiteral("Trace"));
    EXPECT_EQ(other.dlg->cb_ch_2->currentText(), QStringLiteral("Pulse Ptop [dBm]"));
    EXPECT_EQ(other.dlg->cb_ch_4->currentText(), QStringLiteral("Gate Pav [W]"));
    EXPECT_EQ(other.dlg->cb_ch_1->currentText(), QStringLiteral("OFF"));
    EXPECT_EQ(formOf(other.dlg)->panel(1)->unitText(), QStringLiteral("dBm"));
    EXPECT_EQ(other.dlg->l_anlys_2->text(), QStringLiteral("Pulse Ptop"));
    EXPECT_EQ(formOf(other.dlg)->panel(1)->currentView(), 1);

    // A measurement that is not announced leaves the first; feeds fall to OFF.
    s.setValue(QStringLiteral("Analysis/analysis.val.meas"), QStringLiteral("OTA Multi"));
    s.setValue(QStringLiteral("Analysis/analysis.stat.autorun"), QStringLiteral("yes"));
    SinkFixture<AnalysisDlg> third;
    third.dlg->readSettings(&s);
    EXPECT_EQ(third.dlg->cb_measurement->currentText(), QStringLiteral("Continuous"));
    // The stored feeds belong to Trace. With the source left on Continuous the selector has no
    // such entry and falls back to OFF.
    EXPECT_EQ(third.dlg->cb_ch_2->currentText(), QStringLiteral("OFF"));
    EXPECT_FALSE(third.dlg->pb_autorun->isChecked()) << "a text that is no number reads as the default";
}

TEST_F(AnalysisDlgTest, LcdLookOnThePlaceholders)
{
    dlg().setDisableLCD(true);
    EXPECT_EQ(dlg().w_anlys_3->styleSheet(), lcdPanelStyleSheet(QStringLiteral("QFrame"), true));
    dlg().setDisableLCD(false);
    EXPECT_EQ(dlg().w_anlys_1->styleSheet(), lcdPanelStyleSheet(QStringLiteral("QFrame"), false));
    // This guards the two checks above: if both looks had the same style text, they would pass
    // without any switch taking place.
    EXPECT_NE(dlg().w_anlys_1->styleSheet(), lcdPanelStyleSheet(QStringLiteral("QFrame"), true));
}

} // namespace
