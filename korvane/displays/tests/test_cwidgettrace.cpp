// The trace view's data: defaults, scale rules, lin/log switching, input
// checks, gate results and the markers with their searches.
#include "displays/cwidgettrace.h"
#include "displaytestsupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QSignalSpy>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Values that pass simple comparisons unnoticed: each comparison with NaN is false, so a check
// such as "v <= 0" lets it through.
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Each test starts from a view with default settings and a fixed size. Most tests call setters,
// add a trace and read the results; the markers are worked out on the trace last added.
class TraceViewTest : public ::testing::Test
{
protected:
    TraceViewTest() { view.resize(1000, 600); }

    void add(const std::vector<double>& v0, const std::vector<double>& v1 = {}, const std::vector<double>& v2 = {})
    {
        // An empty second or third list is passed as a null pointer, the view's sign for a missing
        // array. The count comes from the first list, so the others need at least as many values.
        view.addTrace(int(v0.size()), v0.data(), v1.empty() ? nullptr : v1.data(), v2.empty() ? nullptr : v2.data());
    }

    // 100 points over the default window (-0.5 ms .. 0.5 ms): point i at
    // the marker time -5e-4 + i * 1e-5.
    static double timeOf(int i) { return -5e-4 + i * 1e-5; }

    // The settings are copied, edited and handed back whole, and the view then searches anew on
    // its present trace. What an earlier call has set stays in force unless the edit resets it.
    void setMarkers(const std::function<void(CDlgMarkers::CMarkerSettings&)>& edit)
    {
        CDlgMarkers::CMarkerSettings m = view.markerSettings();
        edit(m);
        view.MkrSettingsChanged(m);
    }

    CWidgetTrace view;
};

} // namespace

TEST_F(TraceViewTest, FreshViewHasItsDefaults)
{
    EXPECT_EQ(view.yMax(), 20);
    EXPECT_EQ(view.yMin(), -60);
    EXPECT_EQ(view.timePerDivision(), 1e-4);
    // With ten divisions of 1e-4 s the window runs from -5e-4 to 5e-4 s, so time zero is in the
    // middle.
    EXPECT_EQ(view.timeStart(), -5e-4);
    EXPECT_TRUE(view.traceEnabled(0));
    EXPECT_FALSE(view.traceEnabled(1));
    EXPECT_FALSE(view.traceEnabled(2));
    EXPECT_EQ(view.viewMode(), 0);
    EXPECT_FALSE(view.isLinearMode());
    EXPECT_EQ(view.traceName(0), "Av");
    EXPECT_EQ(view.traceName(1), "Pk");
    EXPECT_EQ(view.traceName(2), "Rnd");
    EXPECT_EQ(view.levelLine(0), 20);
    EXPECT_EQ(view.levelLine(1), -60);
    EXPECT_EQ(view.timeLine(0), -2e-4);
    EXPECT_EQ(view.timeLine(1), 2e-4);
    EXPECT_EQ(view.linearRangeTop(), 0.1);
    EXPECT_EQ(view.linearRangeBottom(), 0);
    EXPECT_FALSE(view.markersEnabled());
    double a = 1, p = 1;
    // Without a trace there is no gate and no marker result, and the return value says so.
    EXPECT_FALSE(view.getGateResults(&a, &p));
    bool refValid = true;
    double refLevel = 0;
    bool valid[4];
    double ratio[4], time[4];
    EXPECT_FALSE(view.getMarkerResults(&refValid, &refLevel, valid, ratio, time));
    EXPECT_EQ(view.focusPolicy(), Qt::StrongFocus);
    EXPECT_TRUE(view.hasMouseTracking());
}

TEST_F(TraceViewTest, SetYMaxBelowTheBottomMovesTheBottom)
{
    QSignalSpy top(&view, &CWidgetTrace::ymax_changed);
    QSignalSpy range(&view, &CWidgetTrace::yrange_changed);
    view.setYMax(-70);
    EXPECT_EQ(view.yMax(), -70);
    // The top fell below the old bottom of -60, so the bottom is moved to one unit below it: -70 -
    // 1 = -71.
    EXPECT_EQ(view.yMin(), -71);
    ASSERT_EQ(top.size(), 1);
    EXPECT_EQ(top[0][0].toDouble(), -70);
    ASSERT_EQ(range.size(), 1);
    // The range signal carries the span, -70 - (-71) = 1, and not the bottom.
    EXPECT_EQ(range[0][0].toDouble(), 1);
    EXPECT_EQ(view.logRangeTop(), -70);
    EXPECT_EQ(view.logRangeBottom(), -71);

    view.setYMax(-70);
    EXPECT_EQ(top.size(), 1) << "an unchanged top emits nothing";

    view.setLinearMode(true);
    EXPECT_EQ(view.yMax(), 0.1);
    EXPECT_EQ(view.yMin(), 0);
    // In linear mode the smallest step is 1e-6 rather than 1. A top equal to the bottom of 0
    // leaves no span, so the bottom moves to -1e-6.
    view.setYMax(0);
    EXPECT_EQ(view.yMax(), 0);
    EXPECT_EQ(view.yMin(), -1e-6);
    EXPECT_EQ(view.linearRangeBottom(), -1e-6);
}

TEST_F(TraceViewTest, SetYMinAboveTheTopPushesTheTopUp)
{
    QSignalSpy top(&view, &CWidgetTrace::ymax_changed);
    QSignalSpy range(&view, &CWidgetTrace::yrange_changed);
    view.setYMin(30);
    EXPECT_EQ(view.yMin(), 30);
    // The mirrored case: the bottom of 30 passes the top of 20, the top goes to 31, and both
    // signals are sent.
    EXPECT_EQ(view.yMax(), 31);
    EXPECT_EQ(top.size(), 1);
    EXPECT_EQ(range.size(), 1);
    view.setYMin(0);
    EXPECT_EQ(view.yMax(), 31);
    EXPECT_EQ(top.size(), 1) << "only the bottom moved";
    EXPECT_EQ(range.size(), 2);
}

TEST_F(TraceViewTest, ScaleSettersRefuseValuesWithoutAPositiveSpan)
{
    QSignalSpy top(&view, &CWidgetTrace::ymax_changed);
    QSignalSpy range(&view, &CWidgetTrace::yrange_changed);
    // At 1e300 a step of 1 (or the range of 80) is lost: x - 1 == x.
    for (double v : {kNan, kInf, -kInf, -1e300})
        view.setYMax(v);
    for (double v : {kNan, kInf, -kInf, 1e300})
        view.setYMin(v);
    for (double v : {kNan, kInf, -kInf, 1e300, -1e300})
        view.setRefLevel(v);
    for (double v : {kNan, kInf, -kInf, -1e300})
        view.setYDiv(v);
    // The same holds in linear mode, where the step of 1e-6 is lost at this size as well.
    view.setLinearMode(true);
    view.setYMax(-1e300);
    view.setYMin(1e300);
    view.setLinearMode(false);
    EXPECT_EQ(view.yMax(), 20);
    EXPECT_EQ(view.yMin(), -60);
    EXPECT_EQ(view.linearRangeTop(), 0.1);
    EXPECT_EQ(view.linearRangeBottom(), 0);
    // Switching the mode twice in between sent neither of these signals either.
    EXPECT_EQ(top.size(), 0);
    EXPECT_EQ(range.size(), 0);
}

TEST_F(TraceViewTest, DivisionStepsFollowTheOneTwoFiveSeries)
{
    // 20 is the largest step and 0.01 the smallest, so going further leaves the division
    // unchanged.
    struct Case {
        double division;
        bool increase;
        double expected;
    } cases[] = {{10, true, 20}, {20, true, 20}, {10, false, 5}, {0.01, false, 0.01}, {1, false, 0.5}};
    for (const Case& c : cases) {
        // The top is put back for each case; the division then changes the scale by moving the
        // bottom only. A division of 10 gives a bottom of 20 - 100 = -80.
        view.setYMax(20);
        view.setYDiv(c.division);
        ASSERT_NEAR((view.yMax() - view.yMin()) / 10, c.division, 1e-12);
        if (c.increase)
            view.increaseYDiv();
        else
            view.decreaseYDiv();
        EXPECT_EQ(view.yMax(), 20) << c.division;
        EXPECT_NEAR((view.yMax() - view.yMin()) / 10, c.expected, 1e-9) << c.division << " " << c.increase;
    }
}

TEST_F(TraceViewTest, RefLevelOperations)
{
    // One step is a tenth of the span, 80 / 10 = 8. Both calls only return the new level and leave
    // the scale alone, otherwise the second one would give 20 and not 12.
    EXPECT_EQ(view.refLevelUp(), 28);
    EXPECT_EQ(view.refLevelDown(), 12);
    QSignalSpy top(&view, &CWidgetTrace::ymax_changed);
    // The span of 80 is kept, so the bottom follows the top to -80.
    view.setRefLevel(0);
    EXPECT_EQ(view.yMax(), 0);
    EXPECT_EQ(view.yMin(), -80);
    EXPECT_EQ(top.size(), 0) << "setRefLevel emits nothing";
    view.setLinearMode(true);
    // A tenth of this span below the top would be 0.9e-12, so the lower limit of 1e-12 takes
    // effect.
    view.setYMax(1e-12);
    view.setYMin(0);
    EXPECT_EQ(view.refLevelDown(), 1e-12) << "not below 1e-12 W";

    view.resetYScale();
    EXPECT_EQ(view.yMax(), 0.1);
    EXPECT_EQ(view.yMin(), 0);
    // One signal from setYMax(1e-12) and one from the reset.
    EXPECT_EQ(top.size(), 2);
    view.setLinearMode(false);
    view.resetYScale();
    EXPECT_EQ(view.yMax(), 20);
    // A reset in log mode gives a span of 100, ten units per division, while a fresh view starts
    // with -60 at the bottom.
    EXPECT_EQ(view.yMin(), -80);
}

TEST_F(TraceViewTest, LinLogSwitchKeepsEachRangeAndConvertsTheLevelLines)
{
    view.setYMax(10);
    view.setYMin(-70);
    view.setLevelLines(0, -30);
    QSignalSpy mode(&view, &CWidgetTrace::scaling_mode_changed);
    view.setLinearMode(true);
    ASSERT_EQ(mode.size(), 1);
    EXPECT_EQ(mode[0][0].toBool(), true);
    // Both numbers are 0.1 because the linear range starts at 0, which makes its top and its span
    // equal.
    EXPECT_EQ(mode[0][1].toDouble(), 0.1);
    EXPECT_EQ(mode[0][2].toDouble(), 0.1);
    // The level lines are converted with the mode: 0 dBm becomes 1e-3 W and -30 dBm becomes 1e-6
    // W.
    EXPECT_DOUBLE_EQ(view.levelLine(0), 1e-3);
    EXPECT_DOUBLE_EQ(view.levelLine(1), 1e-6);
    view.setYMax(0.5);
    // 2e-3 W comes back as about 3.01 dBm. 0 W has no logarithm, so the second line takes the
    // bottom of the log range instead.
    view.setLevelLines(2e-3, 0);
    view.setLinearMode(false);
    EXPECT_EQ(view.yMax(), 10) << "the dBm range comes back exactly";
    EXPECT_EQ(view.yMin(), -70);
    EXPECT_NEAR(view.levelLine(0), 10 * std::log10(2.0), 1e-12);
    EXPECT_EQ(view.levelLine(1), -70) << "0 W comes back as the log bottom";
    view.setLinearMode(true);
    // Each mode keeps its own range, so the linear top set earlier returns.
    EXPECT_EQ(view.yMax(), 0.5);
    view.setLinearMode(true);
    // On, off and on again make three signals; the fourth call asks for the mode already in use.
    EXPECT_EQ(mode.size(), 3) << "an unchanged mode emits nothing";
}

TEST_F(TraceViewTest, XRangeIgnoresNonPositiveAndUnchangedValues)
{
    QSignalSpy spy(&view, &CWidgetTrace::xrange_changed);
    // The last value is the present setting and must not be reported as a change.
    for (double v : {0.0, -1e-3, kNan, kInf, 1e-4})
        view.setXRange(v);
    EXPECT_EQ(spy.size(), 0);
    EXPECT_EQ(view.timePerDivision(), 1e-4);
    view.setXRange(2e-5);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].toDouble(), 2e-5);
    view.setTimeStart(kNan);
    EXPECT_EQ(view.timeStart(), -5e-4);
}

TEST_F(TraceViewTest, BadCountsAndMissingArraysGiveAnEmptyTraceAndClearTheHistory)
{
    // One point more than the 10000 a trace may have.
    const std::vector<double> v(10001, 1e-3);
    struct Case {
        int count;
        const double* first;
    } cases[] = {{0, v.data()}, {-1, v.data()}, {10001, v.data()}, {5, nullptr}};
    for (const Case& c : cases) {
        // Two good traces come first, so that a history reduced to one entry can be told from one
        // that merely grew.
        add({1e-3, 2e-3});
        add({1e-3, 2e-3});
        ASSERT_EQ(view.history().count(), 2);
        view.addTrace(c.count, c.first, v.data(), v.data());
        // The count is 1 and not 0: the refused data clears the history and then leaves an empty
        // trace in it.
        EXPECT_EQ(view.history().count(), 1) << c.count;
        EXPECT_EQ(view.history().getPointCount(), 0) << c.count;
        // The outputs may be null when only the validity is of interest.
        EXPECT_FALSE(view.getGateResults(nullptr, nullptr));
        bool valid[4];
        double ratio[4], time[4];
        EXPECT_FALSE(view.getMarkerResults(nullptr, nullptr, valid, ratio, time));
    }
    view.addTrace(10000, v.data(), nullptr, nullptr);
    EXPECT_EQ(view.history().getPointCount(), 10000);
}

TEST_F(TraceViewTest, MissingSecondAndThirdArraysRepeatTheFirst)
{
    add({1e-3, 2e-3});
    const CTraceData& t = view.history().getTrace(0);
    // Points are stored as float, so the expected values need the same rounding; 2e-3 as a double
    // differs from it.
    EXPECT_EQ(t.at(1), CTracePoint(float(2e-3), float(2e-3), float(2e-3)));
}

// Gate over points 30..40 of 100: the average of value 0 and the maximum of
// value 1, not of the same value.
TEST_F(TraceViewTest, GateGivesTheAverageOfValueZeroAndTheMaximumOfValueOne)
{
    std::vector<double> v0(100), v1(100), v2(100);
    for (int i = 0; i < 100; ++i) {
        v0[i] = i * 1e-3;
        v1[i] = 1e-3 * (100 - i);
        v2[i] = 5e-3;
    }
    // The lines are given in reverse order and the gate still runs from 30 to 40. The extra 1e-7 s
    // is a hundredth of a point and keeps rounding from choosing the neighbour.
    view.setTimeLines(timeOf(40) + 1e-7, timeOf(30) + 1e-7);
    view.setCursorsEnabled(false, true);
    add(v0, v1, v2);
    double average = 0, peak = 0;
    ASSERT_TRUE(view.getGateResults(&average, &peak));
    // The mean of 30 to 40 is 35. Value 1 falls with the index, so its maximum in the gate is at
    // point 30: 100 - 30 = 70.
    EXPECT_NEAR(average, 35e-3, 1e-8);
    EXPECT_NEAR(peak, 70e-3, 1e-8);
    double g[3];
    ASSERT_TRUE(view.getGateResults3(&g[0], &g[1], &g[2]));
    EXPECT_NEAR(g[0], 35e-3, 1e-8);
    // This call gives averages for all three values, so value 1 reads 100 - 35 = 65 here and not
    // its maximum of 70.
    EXPECT_NEAR(g[1], 65e-3, 1e-8);
    EXPECT_NEAR(g[2], 5e-3, 1e-8);
}

// After a trace whose gate lies outside it, or with the time lines off, the
// owner reads "not valid" rather than the previous trace's gate.
TEST_F(TraceViewTest, GateOutsideTheTraceOrWithLinesOffIsNotValid)
{
    const std::vector<double> v(100, 1e-3);
    view.setCursorsEnabled(false, true);
    add(v);
    ASSERT_TRUE(view.getGateResults(nullptr, nullptr));
    // The trace starts at -5e-4 s, so this line lies before its first point.
    view.setTimeLines(-6e-4, 0);
    add(v);
    EXPECT_FALSE(view.getGateResults(nullptr, nullptr)) << "time line 1 before the trace";
    // The last point is at 4.9e-4 s and covers one step; 5e-4 s is the first moment no longer
    // covered, while 4.99e-4 s below still belongs to it.
    view.setTimeLines(0, 5e-4);
    add(v);
    EXPECT_FALSE(view.getGateResults(nullptr, nullptr)) << "time line 2 at the end of the trace";
    view.setTimeLines(0, 4.99e-4);
    add(v);
    EXPECT_TRUE(view.getGateResults(nullptr, nullptr));
    view.setCursorsEnabled(false, false);
    add(v);
    EXPECT_FALSE(view.getGateResults(nullptr, nullptr));
    view.setCursorsEnabled(false, true);
    add(v);
    // The time lines are still on, so it is the cleared data alone that makes the gate invalid.
    view.ClearAll();
    EXPECT_FALSE(view.getGateResults(nullptr, nullptr));
}

TEST_F(TraceViewTest, OffsetChangesAreFuzzyComparedAndChecked)
{
    view.setOffset(10);
    EXPECT_EQ(view.offset(), 10);
    // A relative difference of 1e-14 counts as no change, and the stored value stays exactly 10.
    view.setOffset(10 + 1e-13);
    EXPECT_EQ(view.offset(), 10);
    for (double v : {kNan, kInf, 5000.0, -5000.0})
        view.setOffset(v);
    EXPECT_EQ(view.offset(), 10);
}

TEST_F(TraceViewTest, LevelAtTimeInterpolatesInsideTheTrace)
{
    const CTraceData t(4, std::vector<double>{0, 10, 20, 30}.data());
    view.setXRange(1e-4);
    view.setTimeStart(0);
    // 4 points over 1 ms: point i at i * 0.25 ms.
    double level = -1;
    // 0.375 ms / 0.25 ms is position 1.5, halfway between 10 and 20.
    ASSERT_TRUE(view.levelAtTime(t, 0, 0.375e-3, &level));
    EXPECT_NEAR(level, 15, 1e-9);
    // Position 3.6 lies behind the last point, where there is no neighbour to interpolate with.
    ASSERT_TRUE(view.levelAtTime(t, 0, 0.9e-3, &level));
    EXPECT_NEAR(level, 30, 1e-9) << "the last point holds";
    EXPECT_FALSE(view.levelAtTime(t, 0, 1e-3, &level)) << "after the trace";
    EXPECT_FALSE(view.levelAtTime(t, 0, -0.3e-3, &level)) << "before the trace";
    // Position -0.4 continues the line through the first two points: 0 - 0.4 * 10 = -4. From a
    // whole step before the trace, as with -0.3 ms above, there is no level.
    ASSERT_TRUE(view.levelAtTime(t, 0, -0.1e-3, &level)) << "less than a point before extrapolates";
    EXPECT_NEAR(level, -4, 1e-9);
    for (double bad : {kNan, kInf, -kInf, 1e300})
        EXPECT_FALSE(view.levelAtTime(t, 0, bad, &level)) << bad;
    // An empty trace has no level even at time 0.
    EXPECT_FALSE(view.levelAtTime(CTraceData(), 0, 0, &level));
}

TEST_F(TraceViewTest, AutoPeakTakesTheEarliestOfEqualMaxima)
{
    std::vector<double> v(100, 1e-4);
    // Two equal maxima, so the result depends on the search direction alone; the first one has to
    // win.
    v[30] = 5e-3;
    v[60] = 5e-3;
    add(v);
    setMarkers([](CDlgMarkers::CMarkerSettings& m) {
        m.refEnabled = true;
        m.refAutoPeak = true;
    });
    const auto& m = view.markerSettings();
    ASSERT_TRUE(m.refFound);
    EXPECT_NEAR(m.refFoundTime, timeOf(30), 1e-15);
    EXPECT_FLOAT_EQ(float(m.refFoundLevel), float(5e-3));
}

TEST_F(TraceViewTest, DeltaMarkerOneReferringToDeltaMarkerFourResolves)
{
    std::vector<double> v(100);
    for (int i = 0; i < 100; ++i)
        v[i] = 1e-3 * (1 + i);
    add(v);
    setMarkers([](CDlgMarkers::CMarkerSettings& m) {
        m.refEnabled = true;
        m.refTime = timeOf(20);
        // Relation 0 means the reference marker, here at point 20; 1e-4 s further is ten points,
        // so delta marker 4 is at point 30.
        m.deltaEnabled[3] = true;
        m.deltaRelation[3] = 0;
        m.deltaTime[3] = 1e-4;
        m.deltaEnabled[0] = true;
        // Relations 1 to 4 name a delta marker, so 4 is index 3. Marker 1 needs marker 4 resolved
        // before it: the order follows the references and not the index. It ends ten points
        // further, at point 40.
        m.deltaRelation[0] = 4;
        m.deltaTime[0] = 1e-4;
        // Invalid reference number and trace index.
        m.deltaEnabled[1] = true;
        // 7 names no marker, and the trace index 3 of the next marker is one past the last of the
        // three traces.
        m.deltaRelation[1] = 7;
        m.deltaEnabled[2] = true;
        m.deltaTrace[2] = 3;
    });
    const auto& m = view.markerSettings();
    ASSERT_TRUE(m.refFound);
    EXPECT_NEAR(m.refFoundLevel, 21e-3, 1e-8);
    ASSERT_TRUE(m.deltaFound[3]);
    EXPECT_NEAR(m.deltaFoundTime[3], timeOf(30), 1e-15);
    ASSERT_TRUE(m.deltaFound[0]);
    EXPECT_NEAR(m.deltaFoundTime[0], timeOf(40), 1e-15);
    EXPECT_NEAR(m.deltaFoundLevel[0], 41e-3, 1e-8);
    EXPECT_FALSE(m.deltaFound[1]);
    EXPECT_FALSE(m.deltaFound[2]);

    bool refValid = false;
    double refLevel = 0;
    bool valid[4];
    // Filled with -1 to show which entries the call writes; it leaves those of invalid markers
    // alone.
    double ratio[4] = {-1, -1, -1, -1};
    double time[4] = {-1, -1, -1, -1};
    ASSERT_TRUE(view.getMarkerResults(&refValid, &refLevel, valid, ratio, time));
    EXPECT_TRUE(refValid);
    EXPECT_TRUE(valid[0]);
    EXPECT_FALSE(valid[1]);
    // The ratio is a quotient of powers and not a difference in dB: 41e-3 / 21e-3. The time beside
    // it is the marker's position in the window, not its distance from the reference.
    EXPECT_NEAR(ratio[0], 41.0 / 21.0, 1e-5);
    EXPECT_NEAR(time[0], timeOf(40), 1e-15);
    EXPECT_EQ(ratio[1], -1) << "untouched for an invalid marker";
}

// A pulse: floor 1e-6 W, top 1e-3 W on points 40..59, a second, lower
// pulse 5e-4 W on points 80..84.
TEST_F(TraceViewTest, LevelSearchesAndNextPeak)
{
    std::vector<double> v(100, 1e-6);
    for (int i = 40; i < 60; ++i)
        v[i] = 1e-3;
    for (int i = 80; i < 85; ++i)
        v[i] = 5e-4;
    v[82] = 6e-4;
    add(v);
    auto base = [](CDlgMarkers::CMarkerSettings& m) {
        // Starting from default settings matters, since setMarkers begins with the previous ones
        // and an old exclude time would shift the next search.
        m = CDlgMarkers::CMarkerSettings();
        m.refEnabled = true;
        m.refTime = timeOf(50);
        m.deltaEnabled[0] = true;
    };
    // -3 dB towards later times: the falling edge between points 59 and 60.
    setMarkers([&](CDlgMarkers::CMarkerSettings& m) {
        base(m);
        // Mode 2 searches towards later times and mode 1 towards earlier ones. The level is
        // relative to the reference: -3 dB of 1e-3 W is about 0.501e-3 W.
        m.deltaMode[0] = 2;
        m.deltaLevel[0] = -3;
    });
    ASSERT_TRUE(view.markerSettings().deltaFound[0]);
    const double level = std::pow(10.0, -0.3) * float(1e-3);
    // The crossing is interpolated between two points, about 0.499 of a step after point 59. The
    // float casts repeat the rounding of the stored trace, which the tolerance of 1e-12 s would
    // otherwise notice.
    const double fraction = (float(1e-3) - level) / (float(1e-3) - float(1e-6));
    EXPECT_NEAR(view.markerSettings().deltaFoundTime[0], timeOf(59) + fraction * 1e-5, 1e-12);
    // Towards earlier times: the rising edge between 39 and 40.
    setMarkers([&](CDlgMarkers::CMarkerSettings& m) {
        base(m);
        m.deltaMode[0] = 1;
        m.deltaLevel[0] = -3;
    });
    ASSERT_TRUE(view.markerSettings().deltaFound[0]);
    // The rising edge has the same two levels, so the same fraction counts back from point 40.
    EXPECT_NEAR(view.markerSettings().deltaFoundTime[0], timeOf(40) - fraction * 1e-5, 1e-12);
    // A search starting before the trace is invalid.
    setMarkers([&](CDlgMarkers::CMarkerSettings& m) {
        base(m);
        m.deltaMode[0] = 1;
        m.deltaLevel[0] = -3;
        // The reference is at time 0, so the search would begin at -6e-4 s, before the trace
        // starts at -5e-4 s.
        m.deltaExcludeTime[0] = 6e-4;
    });
    EXPECT_FALSE(view.markerSettings().deltaFound[0]);
    // Next peak later, at least -6 dB: the second pulse's highest point.
    setMarkers([&](CDlgMarkers::CMarkerSettings& m) {
        base(m);
        m.deltaMode[0] = 4;
        m.deltaLevel[0] = -6;
        // The search begins 1.5e-4 s after the reference, at point 65, past the end of the first
        // pulse. -6 dB is about 0.25e-3 W, which the second pulse exceeds with its highest point
        // at 82.
        m.deltaExcludeTime[0] = 1.5e-4;
    });
    ASSERT_TRUE(view.markerSettings().deltaFound[0]);
    EXPECT_NEAR(view.markerSettings().deltaFoundTime[0], timeOf(82), 1e-15);
    // A next peak that never rises to the minimum is invalid.
    setMarkers([&](CDlgMarkers::CMarkerSettings& m) {
        base(m);
        m.deltaMode[0] = 4;
        // -1 dB is about 0.79e-3 W, more than the 6e-4 W of the second pulse.
        m.deltaLevel[0] = -1;
        m.deltaExcludeTime[0] = 1.5e-4;
    });
    EXPECT_FALSE(view.markerSettings().deltaFound[0]);
    // Other modes leave the marker invalid.
    setMarkers([&](CDlgMarkers::CMarkerSettings& m) {
        base(m);
        m.deltaMode[0] = 5;
    });
    EXPECT_FALSE(view.markerSettings().deltaFound[0]);
}

TEST_F(TraceViewTest, PixelMapsStayFiniteForFarValues)
{
    view.resize(1000, 600);
    // Converting a double outside the range of int is undefined in C++, so the maps have to limit
    // the value first, NaN included.
    for (double v : {kNan, kInf, -kInf, 1e300, -1e300}) {
        const int y = view.yOfLevel(v);
        const int x = view.xOfTime(v);
        EXPECT_LE(std::abs(y), 16777216 + 1000) << v;
        EXPECT_LE(std::abs(x), 16777216 + 1000) << v;
    }
    // The way to a pixel and back loses up to about a pixel. 80 dB over fewer than 600 pixels is
    // more than 0.13 dB for each, hence the wide tolerance.
    EXPECT_NEAR(view.levelAtY(view.yOfLevel(-20)), -20, 0.2);
    EXPECT_NEAR(view.timeAtX(view.xOfTime(1e-4)), 1e-4, 2e-6);
}

TEST_F(TraceViewTest, TriggerWaitAndAcquisitionTimeReadings)
{
    // The start is put 3 s into the past instead of waiting; trigtimeupdate then works out the
    // seconds to show.
    view.setTriggerWait(true, QDateTime::currentDateTime().addSecs(-3));
    view.trigtimeupdate();
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    // The reading rows are looked at after painting, so each change below is followed by another
    // render.
    view.render(&image);
    EXPECT_TRUE(view.readingRows().contains(QStringLiteral("Trig?|3 s")));
    view.setAcquisitionTime(12, true);
    view.render(&image);
    EXPECT_TRUE(view.readingRows().contains(QStringLiteral("AcqT|12 ms")));
    // The flag decides about the row, not the value: the same 12 ms no longer appears.
    view.setAcquisitionTime(12, false);
    view.render(&image);
    EXPECT_FALSE(view.readingRows().contains(QStringLiteral("AcqT|12 ms")));
}
