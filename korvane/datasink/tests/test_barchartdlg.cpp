// The bar chart: which selectors make bars, values and peaks as received,
// the automatic scale from the highest peak, the manual level range, the
// peak reset and the settings group "BarChart".
#include "datasink/barchartdlg.h"
#include "recordingpaintdevice.h"
#include "sinkdisplaytestsupport.h"

#include "displays/cwidgettimeslot.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QSettings>

#include <cmath>

using namespace sinkdisplaytest;

namespace {

// Feeds a bar chart window and checks two stages of it: the bar record, which takes a value as it
// arrives, and the display, which follows when a repaint is due. The repaint clock stands still
// unless a test moves it, so a plain send changes the record while the scale on display stays. The
// selectors in use become the bars of a recording, without gaps. The peaks in the record are in
// watts and set the automatic scale in dBm; the two level fields set the scale by hand until the
// next repaint.
class BarChartDlgTest : public ::testing::Test
{
protected:
    BarChartDlg& dlg() { return *f.dlg; }
    const CTimeslotResult& bars() { return dlg().barRecord(); }
    CWidgetTimeslot* display() { return dlg().w_barchart; }
    // Sends with the repaint due.
    void sendShown(const QString& name, double v)
    {
        // The clock has to move before the send, because the arriving value is what brings a due
        // repaint about. 250 ms is enough for one.
        f.repaintClock.ms += 250;
        f.send(name, v);
    }

    SinkFixture<BarChartDlg> f;
};

TEST_F(BarChartDlgTest, DisplayStartsEmptyOnTheDefaultScale)
{
    // This window has no publisher and reads no settings, so it shows the bare start values. The
    // form must be made before its widgets are touched.
    BarChartDlg fresh(nullptr, Qt::WindowFlags());
    fresh.ensureForm();
    const CWidgetTimeslot* d = fresh.w_barchart;
    EXPECT_TRUE(d->averageLevels().isEmpty()) << "no bars before any value";
    EXPECT_EQ(d->yMax(), 30.0);
    EXPECT_EQ(d->yMin(), -70.0);
    EXPECT_EQ(d->yDiv(), 10.0);
    EXPECT_EQ(d->levelOffset(), 0.0);
    EXPECT_EQ(d->triggerLevel(), 0.0);
    EXPECT_TRUE(fresh.l_headline->text().isEmpty());
    // The level fields start at 0 and 70, which is not the scale on display: that runs from 30
    // down to -70.
    EXPECT_EQ(fresh.le_top->doubleValue(), 0.0);
    EXPECT_EQ(fresh.le_range->doubleValue(), 70.0);
    EXPECT_EQ(fresh.le_top->minimum(), -100.0);
    EXPECT_EQ(fresh.le_range->maximum(), 200.0);
    EXPECT_FALSE(fresh.cb_peakhold->isChecked());
    EXPECT_FALSE(fresh.pb_resetpk->icon().isNull());
    EXPECT_EQ(fresh.pb_resetpk->toolTip(), QStringLiteral("Reset peak hold"));
    EXPECT_EQ(fresh.cb_ch_4->toolTip(), QStringLiteral("Feed for channel 4"));
    EXPECT_TRUE(fresh.cb_ch_5->toolTip().isEmpty());

    // Item 0 of a bar selector carries "Off".
    EXPECT_EQ(f.box(0)->itemText(0), QStringLiteral("OFF"));
    // The selector shows "OFF" but carries "Off" as its quantity, and it is the latter that the
    // settings store, as "Off:1".
    EXPECT_EQ(f.box(0)->itemData(0, DataSinkChannels::kQuantityRole).toString(), QStringLiteral("Off"));
}

TEST_F(BarChartDlgTest, ActiveSelectorsMakeTheBarsInTheirOrder)
{
    f.choose(1, QStringLiteral("Pav [W]"));
    f.choose(3, QStringLiteral("Ppk [W]"));
    dlg().gui_start();
    f.send(kPav, 1e-3);
    sendShown(kPpk, 4e-3);
    ASSERT_EQ(bars().slotCount, 2);
    // Selectors 1 and 3 are in use, so they become bars 0 and 1; the unused ones between and
    // before them take no place.
    EXPECT_EQ(bars().averages, (QList<double>{1e-3, 4e-3}));
    EXPECT_EQ(bars().peaks, (QList<double>{1e-3, 4e-3}));
    EXPECT_EQ(display()->averageLevels().size(), 2);
    // 4e-3 W is 10 * log10(4e-3) + 30 = 6.02 dBm. The record stays in watts and the display holds
    // levels.
    EXPECT_NEAR(display()->averageLevels().at(1), 6.0206, 1e-3);
    EXPECT_EQ(dlg().l_headline->text(), QStringLiteral("Continuous"));

    // Two bars on one channel both show it; a third bar joins at its place.
    dlg().gui_stop();
    f.choose(0, QStringLiteral("Ppk [W]"));
    dlg().gui_start();
    sendShown(kPpk, 2e-3);
    EXPECT_EQ(bars().slotCount, 3);
    // The bars are now Ppk, Pav and Ppk. Entry 1 still holds the 4e-3 that Ppk left there, because
    // Pav, which feeds it now, has not sent since the start. Both Ppk bars take the new 2e-3.
    EXPECT_EQ(bars().averages, (QList<double>{2e-3, 4e-3, 2e-3})) << "entries stay by position";
    EXPECT_EQ(bars().peaks, (QList<double>{2e-3, 4e-3, 2e-3}));
}

TEST_F(BarChartDlgTest, PeaksOnlyGrowUntilReset)
{
    f.choose(0, QStringLiteral("Pav [W]"));
    dlg().gui_start();
    for (double v : {1e-3, 5e-3, 2e-3, -1.0})
        f.send(kPav, v);
    // The average is simply the last value received, negative or not, while the peak stays at the
    // largest of the four.
    EXPECT_EQ(bars().averages.first(), -1.0);
    EXPECT_EQ(bars().peaks.first(), 5e-3);
    dlg().pb_resetpk->click();
    // The reset puts the peak at 0 and not at the current value of -1, so a later negative value
    // cannot become the peak.
    EXPECT_EQ(bars().peaks.first(), 0.0);
    f.send(kPav, -2.0);
    EXPECT_EQ(bars().peaks.first(), 0.0) << "a peak starts at 0";
    f.send(kPav, 3e-6);
    EXPECT_EQ(bars().peaks.first(), 3e-6);

    // Peaks are kept across runs; their marks follow "Peak Hold".
    dlg().gui_stop();
    dlg().gui_start();
    EXPECT_EQ(bars().peaks.first(), 3e-6);
    display()->resize(400, 300);
    // Draws the display into a device that records the texts, so that the legend can be checked
    // without looking at pixels.
    auto legend = [this] {
        RecordingPaintDevice device(display()->size());
        display()->render(&device);
        return device.texts();
    };
    EXPECT_FALSE(legend().contains(QStringLiteral("Pk")));
    dlg().cb_peakhold->click();
    EXPECT_TRUE(legend().contains(QStringLiteral("Pk")));
    dlg().cb_peakhold->click();
    EXPECT_FALSE(legend().contains(QStringLiteral("Pk")));
}

TEST_F(BarChartDlgTest, TheScaleFollowsTheHighestPeak)
{
    struct Case {
        const char* what;
        QList<double> values; // bar 1, bar 2
        double top;
        double bottom;
    };
    // The top is the highest peak in dBm raised to the next multiple of 10, but not below -30, and
    // the bottom lies 100 below it. 2 mW is 3.01 dBm and gives 10; 1 mW is exactly 0 dBm and stays
    // at 0; 1 nW is -60 dBm and gives -30. Without a positive peak the default scale is used.
    const Case cases[] = {
        {"2 mW", {2e-3, 1e-6}, 10, -90},
        {"1 mW", {1e-3, 1e-9}, 0, -100},
        {"1 nW", {1e-9, 1e-12}, -30, -130},
        {"1 pW stays at -30", {1e-12, 0}, -30, -130},
        {"10 W", {1e-3, 10}, 40, -60},
        {"no positive peak", {0, -1e-3}, 30, -70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Peaks outlast a stop and a start, so each case needs a window of its own or a high peak
        // would carry over into the next.
        SinkFixture<BarChartDlg> g;
        g.choose(0, QStringLiteral("Pav [W]"));
        g.choose(1, QStringLiteral("Ppk [W]"));
        g.dlg->gui_start();
        g.send(kPav, c.values.at(0));
        // The clock moves between the two sends, so the one repaint happens with both bars filled.
        // The repaint count confirms it.
        g.repaintClock.ms += 250;
        g.send(kPpk, c.values.at(1));
        EXPECT_EQ(g.dlg->fullRepaints(), 1);
        EXPECT_EQ(g.dlg->w_barchart->yMax(), c.top);
        EXPECT_EQ(g.dlg->w_barchart->yMin(), c.bottom);
    }
}

TEST_F(BarChartDlgTest, AfterAPeakResetTheScaleComesFromNewValues)
{
    f.choose(0, QStringLiteral("Pav [W]"));
    dlg().gui_start();
    sendShown(kPav, 2e-3);
    EXPECT_EQ(display()->yMax(), 10.0);
    // Without this reset the peak of 2e-3 W would hold the top at 10, whatever smaller values
    // followed.
    dlg().gui_resetpk();
    sendShown(kPav, 1e-9);
    EXPECT_EQ(display()->yMax(), -30.0);
    EXPECT_EQ(display()->yMin(), -130.0);
    dlg().gui_resetpk();
    sendShown(kPav, -1.0);
    EXPECT_EQ(display()->yMax(), 30.0);
    EXPECT_EQ(display()->yMin(), -70.0);
}

TEST_F(BarChartDlgTest, AllSelectorsOffGiveNoBarsAndTheDefaultScale)
{
    // With the range field at 70, a top of -20 gives a bottom of -90. This makes the return to the
    // default scale below visible.
    dlg().le_top->setVal(-20.0);
    EXPECT_EQ(display()->yMax(), -20.0);
    EXPECT_EQ(display()->yMin(), -90.0);
    dlg().gui_start();
    sendShown(kPav, 1e-3);
    EXPECT_EQ(bars().slotCount, 0);
    EXPECT_TRUE(bars().averages.isEmpty());
    EXPECT_TRUE(display()->averageLevels().isEmpty());
    EXPECT_EQ(display()->yMax(), 30.0);
    EXPECT_EQ(display()->yMin(), -70.0);
}

TEST_F(BarChartDlgTest, ZeroWattIsDrawnBelowAnyScale)
{
    f.choose(0, QStringLiteral("Pav [W]"));
    f.choose(1, QStringLiteral("Ppk [W]"));
    dlg().gui_start();
    f.send(kPav, 0.0);
    sendShown(kPpk, 1e-3);
    // The logarithm of zero has no finite value; the display gets -290 dBm instead, the level of
    // 1e-32 W. With a peak of 1 mW the scale ends at -100, well above it.
    EXPECT_NEAR(display()->averageLevels().at(0), -290.0, 1e-9);
    EXPECT_LT(display()->averageLevels().at(0), display()->yMin());
}

TEST_F(BarChartDlgTest, ManualLevelsHoldUntilTheNextRepaint)
{
    f.choose(0, QStringLiteral("Pav [W]"));
    dlg().gui_start();
    sendShown(kPav, 1e-3);
    EXPECT_EQ(display()->yMax(), 0.0);
    dlg().le_top->setVal(15.0);
    dlg().le_range->setVal(40.0);
    EXPECT_EQ(display()->yMax(), 15.0);
    EXPECT_EQ(display()->yMin(), -25.0);
    // The clock has not moved, so the value goes into the record and the scale set by hand stays.
    f.send(kPav, 1e-3);
    EXPECT_EQ(display()->yMax(), 15.0) << "no repaint due";
    sendShown(kPav, 1e-3);
    // The repaint works out the scale from the peak again: 1 mW is 0 dBm, so the top returns to 0.
    EXPECT_EQ(display()->yMax(), 0.0);
}

TEST_F(BarChartDlgTest, SettingsKeepBarsLevelsAndPeakHold)
{
    dlg().pb_autorun->setChecked(true);
    f.choose(1, QStringLiteral("Pav [W]"));
    f.choose(3, QStringLiteral("Average"));
    dlg().le_top->setVal(-12.5);
    dlg().le_range->setVal(55.0);
    dlg().cb_peakhold->setChecked(true);
    const QString path = f.settingsFile(QStringLiteral("b.ini"));
    {
        QSettings s(path, QSettings::IniFormat);
        dlg().writeSettings(&s);
    }
    QSettings s(path, QSettings::IniFormat);
    s.beginGroup(QStringLiteral("BarChart"));
    EXPECT_EQ(s.value(QStringLiteral("barchart.stat.autorun")).toInt(), 1);
    EXPECT_EQ(s.value(QStringLiteral("barchart.val.meas")).toString(), QStringLiteral("Continuous"));
    EXPECT_EQ(s.value(QStringLiteral("barchart.val.top")).toDouble(), -12.5);
    EXPECT_EQ(s.value(QStringLiteral("barchart.val.range")).toDouble(), 55.0);
    EXPECT_EQ(s.value(QStringLiteral("barchart.state.pkhold")).toInt(), 1);
    EXPECT_EQ(s.value(QStringLiteral("barchart.val.ch1")).toString(), QStringLiteral("Off:1")) << "an unset bar";
    EXPECT_EQ(s.value(QStringLiteral("barchart.val.ch2")).toString(), QStringLiteral("Pav:W"));
    EXPECT_EQ(s.value(QStringLiteral("barchart.val.ch4")).toString(), QStringLiteral("Average:1"));
    EXPECT_EQ(s.value(QStringLiteral("barchart.val.ch8")).toString(), QStringLiteral("Off:1"));
    // Five keys for the auto start, the measurement, the top, the range and the peak hold, and one
    // for each of eight bars.
    EXPECT_EQ(s.childKeys().size(), 5 + 8);
    s.endGroup();

    SinkFixture<BarChartDlg> other;
    other.dlg->readSettings(&s);
    EXPECT_TRUE(other.dlg->pb_autorun->isChecked());
    EXPECT_EQ(other.dlg->le_top->doubleValue(), -12.5);
    EXPECT_EQ(other.dlg->le_range->doubleValue(), 55.0);
    EXPECT_TRUE(other.dlg->cb_peakhold->isChecked());
    EXPECT_EQ(other.dlg->w_barchart->yMax(), -12.5);
    // Reading the settings moves the display at once, without a repaint being due: -12.5 - 55 =
    // -67.5.
    EXPECT_EQ(other.dlg->w_barchart->yMin(), -67.5);
    EXPECT_EQ(other.dlg->cb_ch_1->currentIndex(), 0);
    EXPECT_EQ(other.dlg->cb_ch_2->currentText(), QStringLiteral("Pav [W]"));
    EXPECT_EQ(other.dlg->cb_ch_4->currentText(), QStringLiteral("Average"));

    // Out of range and unreadable levels.
    s.setValue(QStringLiteral("BarChart/barchart.val.top"), 500);
    s.setValue(QStringLiteral("BarChart/barchart.val.range"), QStringLiteral("wide"));
    other.dlg->readSettings(&s);
    // 500 is cut to the field's maximum of 100, while the text "wide" is no number and gives the
    // default range of 70. The bottom follows from both: 100 - 70 = 30.
    EXPECT_EQ(other.dlg->le_top->doubleValue(), 100.0);
    EXPECT_EQ(other.dlg->le_range->doubleValue(), 70.0);
    EXPECT_EQ(other.dlg->w_barchart->yMin(), 30.0);
}

} // namespace
