// The trend panel: its histories, menu, the trend, histogram and Q-Q views
// with their statistics, and odd scales and values.
#include "displays/cwidgetbase.h"
#include "displays/cwidgettrend.h"
#include "displaytestsupport.h"
#include "foundation/ccolorrepository.h"
#include "foundation/colorslots.h"
#include "recordingpaintdevice.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMenu>

#include <cmath>
#include <limits>
#include <random>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The tests recognise curves, bars and marks by colour alone. Two slots that resolve to the same
// colour would be counted together by the helpers below.
QColor slot(int index) { return CColorRepository().getColor(index, true); }

// Each test paints the panel into a recording device and examines the drawing calls rather than
// pixels. The helpers pick out the calls that belong to one curve, the bars or one statistics
// field. Tests of the histogram scale and bins must render first, as painting brings both up to
// date.
class TrendTest : public ::testing::Test
{
protected:
    std::unique_ptr<RecordingPaintDevice> render(const QSize& size = QSize(400, 200)) { return renderRecorded(trend, size); }

    // The records drawn with a pen of this colour.
    static QVector<PaintRecord> inColour(const RecordingPaintDevice& device, PaintRecord::Kind kind,
                                         const QColor& colour)
    {
        QVector<PaintRecord> out;
        for (const PaintRecord& r : device.ofKind(kind))
            if (r.pen.color() == colour)
                out << r;
        return out;
    }

    // Points of one colour; the paint engine takes them in batches.
    static QPolygonF pointsIn(const RecordingPaintDevice& device, const QColor& colour)
    {
        QPolygonF out;
        for (const PaintRecord& r : inColour(device, PaintRecord::Points, colour))
            out << r.points;
        return out;
    }

    // Histogram bars (the widget background is a rectangle too).
    static QVector<PaintRecord> bars(const RecordingPaintDevice& device)
    {
        QVector<PaintRecord> out;
        // The brush colour separates bars from the background rectangle, so a bar drawn in another
        // colour would not be found.
        for (const PaintRecord& r : device.ofKind(PaintRecord::Rects))
            if (r.brush.color() == slot(ColorSlot::AppLcdGrid))
                out << r;
        return out;
    }

    // The value text drawn in the same 100 x 15 box as the label.
    static QString valueBeside(const RecordingPaintDevice& device, const QString& label)
    {
        // A missing label or value comes back as a marker text, so a failed comparison says which
        // of the two was absent.
        const PaintRecord* l = device.findText(label);
        if (!l)
            return QStringLiteral("<no label>");
        // The value shares the label's baseline to within half a pixel and ends inside its 100
        // pixel box, with one pixel of slack. For a label box starting at 20, a text ending at 121
        // or beyond belongs to something else in the same row.
        for (const PaintRecord& r : device.ofKind(PaintRecord::Text))
            if (r.text != label && std::fabs(r.baseline.y() - l->baseline.y()) < 0.5 && r.box.left() > l->box.left()
                && r.box.right() < l->box.left() + 101)
                return r.text;
        return QStringLiteral("<no value>");
    }

    // Both histories get the same value, so a check on either curve sees the same level.
    void addWatts(std::initializer_list<double> values)
    {
        for (double v : values)
            trend.addValues(v, v);
    }

    // n values around 1 mW with a spread of about 10 %.
    void addNoisy(int n, unsigned seed = 1)
    {
        // The fixed seed repeats the same values on every run with one standard library. Batches
        // added to the same panel use different seeds, or the second would only duplicate the
        // first.
        std::mt19937 random(seed);
        std::normal_distribution<double> normal(1e-3, 1e-4);
        // The second history gets zeros, because the tests that use this helper look at the first
        // one.
        for (int i = 0; i < n; ++i)
            trend.addValues(normal(random), 0);
    }

    CWidgetTrend trend;
};

} // namespace

TEST_F(TrendTest, StartsWithTheDefaultsAndItsMenu)
{
    EXPECT_EQ(trend.pairCount(), 0);
    EXPECT_EQ(trend.shownHistoryLength(), 1000);
    EXPECT_EQ(trend.currentView(), 0);
    EXPECT_EQ(trend.unitText(), QStringLiteral("dBm"));
    EXPECT_EQ(trend.histogramScale(), 1.0);
    // The hundred bins exist before anything has been painted or counted.
    EXPECT_EQ(trend.histogram().size(), 100);
    EXPECT_EQ(trend.sizeHint(), QSize(400, 200));
    EXPECT_EQ(trend.minimumSizeHint(), QSize(300, 150));
    QStringList texts;
    // Separators are written as a bar, so the comparison covers the grouping of the menu as well
    // as its entries.
    for (QAction* a : trend.contextMenu()->actions())
        texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
    EXPECT_EQ(texts, QStringList({"250 points", "1k points", "5k points", "10k points", "|", "Trend", "Histogram",
                                  "Q-Q-Plot", "|", "Clear"}));
    EXPECT_TRUE(trend.lengthAction(1000)->isChecked());
    EXPECT_TRUE(trend.trendViewAction()->isChecked());
    // Clear is a command, not a state, and must not take a check mark like the lengths and views
    // above it.
    EXPECT_FALSE(trend.contextMenu()->actions().last()->isCheckable());
}

TEST_F(TrendTest, ParentSizeIsTaken)
{
    QWidget parent;
    parent.resize(321, 123);
    CWidgetTrend child(&parent);
    EXPECT_EQ(child.size(), QSize(321, 123));
    EXPECT_EQ(child.parentWidget(), &parent);
}

// Pairs run from (1, -1) to (100001, -100001), one more than the limit. Both histories must drop
// their oldest value together, or the two halves of a pair would no longer line up. The numbers
// are small enough for a float to hold them exactly.
TEST_F(TrendTest, The100001stPairDropsTheOldest)
{
    for (int i = 1; i <= CWidgetTrend::kMaxPairs + 1; ++i)
        trend.addValues(i, -i);
    EXPECT_EQ(trend.pairCount(), 100000);
    ASSERT_EQ(trend.firstHistory().size(), 100000);
    ASSERT_EQ(trend.secondHistory().size(), 100000);
    EXPECT_EQ(trend.firstHistory().first(), 2.0f);
    EXPECT_EQ(trend.secondHistory().first(), -2.0f);
    EXPECT_EQ(trend.firstHistory().last(), 100001.0f);
}

// A request is rounded up to 250, 1000, 5000 or 10000: 251 gives 1000 and 5001 gives 10000. Zero
// and negative requests end at the smallest step and anything larger at the biggest, and the
// matching menu entry follows.
TEST_F(TrendTest, HistoryLengthTakesTheNextOfFourSteps)
{
    const struct {
        int asked;
        int length;
    } cases[] = {{-5, 250},   {0, 250},     {250, 250},    {251, 1000},  {600, 1000},
                 {1000, 1000}, {1001, 5000}, {5000, 5000}, {5001, 10000}, {20000, 10000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        trend.setHistoryLength(c.asked);
        EXPECT_EQ(trend.shownHistoryLength(), c.length);
        EXPECT_TRUE(trend.lengthAction(c.length)->isChecked());
    }
    trend.setHistoryLength(600);
    EXPECT_EQ(trend.lengthAction(1000)->text(), QStringLiteral("1k points"));
    EXPECT_TRUE(trend.lengthAction(1000)->isChecked());
}

TEST_F(TrendTest, MenuEntriesSetViewAndLength)
{
    // Entries are addressed by position: 0 to 3 are the lengths from 250 to 10000, and the last
    // one is Clear. Reordering the menu breaks these lines.
    trend.contextMenu()->actions()[0]->trigger();
    EXPECT_EQ(trend.shownHistoryLength(), 250);
    trend.contextMenu()->actions()[3]->trigger();
    EXPECT_EQ(trend.shownHistoryLength(), 10000);
    trend.histogramViewAction()->trigger();
    EXPECT_EQ(trend.currentView(), 1);
    trend.qqViewAction()->trigger();
    EXPECT_EQ(trend.currentView(), 2);
    trend.trendViewAction()->trigger();
    EXPECT_EQ(trend.currentView(), 0);
    addWatts({1, 2, 3});
    trend.contextMenu()->actions().last()->trigger();
    EXPECT_EQ(trend.pairCount(), 0);

    trend.setView(2);
    EXPECT_TRUE(trend.qqViewAction()->isChecked());
    // A view number out of range is ignored, leaving both the view and its check mark where they
    // were.
    trend.setView(7);
    EXPECT_EQ(trend.currentView(), 2);
    EXPECT_TRUE(trend.qqViewAction()->isChecked());
    // Hiding the trend view here means hiding its menu entry.
    trend.setTrendHidden(true);
    EXPECT_FALSE(trend.trendViewAction()->isVisible());
    trend.setTrendHidden(false);
    EXPECT_TRUE(trend.trendViewAction()->isVisible());
}

TEST_F(TrendTest, ContextMenuOpensAtTheEventPosition)
{
    // Compares the menu itself, so the popup has to be the panel's own one and not a fresh menu
    // with the same entries.
    EXPECT_EQ(popupOpenedBy(&trend), trend.contextMenu());
}

TEST_F(TrendTest, ClearEmptiesAndRestartsTheHistogramScale)
{
    trend.setView(1);
    // Alternating 1 mW and 2 mW makes two bars of 100, enough to push the scale above its start
    // value of 1.
    for (int i = 0; i < 200; ++i)
        trend.addValues(1e-3 * (1 + (i % 2)), 0);
    // The scale is worked out while painting, so it would still be 1 without this call.
    render();
    EXPECT_GT(trend.histogramScale(), 1.0);
    trend.Clear();
    EXPECT_EQ(trend.pairCount(), 0);
    EXPECT_TRUE(trend.firstHistory().isEmpty());
    EXPECT_TRUE(trend.secondHistory().isEmpty());
    EXPECT_EQ(trend.histogramScale(), 1.0);
    EXPECT_TRUE(render()->findText(QStringLiteral("Waiting for data...")));
}

TEST_F(TrendTest, TenValuesFillOnlyTheRightEdgeOfTheTrend)
{
    // The first value, 1 mW, is 0 dBm and the second, 0.1 mW, is -10 dBm, which puts the two
    // curves at different heights.
    for (int i = 0; i < 10; ++i)
        trend.addValues(1e-3, 1e-4);
    trend.setPeakShown(true);
    const auto device = render();
    // R = 385, plot width 350: nine segments cover trunc(9 / 1000 * 350) = 3 pixels.
    const QVector<PaintRecord> average = inColour(*device, PaintRecord::Polygon, slot(ColorSlot::AverageTrace));
    ASSERT_EQ(average.size(), 1);
    EXPECT_EQ(average[0].points.size(), 10);
    for (const QPointF& p : average[0].points) {
        EXPECT_GE(p.x(), 382);
        EXPECT_LE(p.x(), 385);
        // 0 dBm on the default scale of 20 .. -60 dBm: trunc(20 * 170 / 80) + 15.
        EXPECT_EQ(p.y(), 57);
    }
    const QVector<PaintRecord> dots = inColour(*device, PaintRecord::Points, slot(ColorSlot::AverageTrace));
    ASSERT_EQ(dots.size(), 1);
    // The newest value gets a dot of its own at the right edge, where the line starts.
    EXPECT_EQ(dots[0].points, QPolygonF({QPointF(385, 57)}));
    EXPECT_EQ(dots[0].pen.width(), 3);
    // The peak at -10 dBm.
    const QVector<PaintRecord> peak = inColour(*device, PaintRecord::Polygon, slot(ColorSlot::PeakTrace));
    ASSERT_EQ(peak.size(), 1);
    // 30 dB below the top of the scale: trunc(30 * 170 / 80) + 15 = 63 + 15 = 78.
    EXPECT_EQ(peak[0].points.value(0).y(), 78);

    // The same ten values in a history of 250 span trunc(9 / 250 * 350) = 12 pixels.
    trend.setHistoryLength(250);
    const auto shorter = render();
    const QVector<PaintRecord> line = inColour(*shorter, PaintRecord::Polygon, slot(ColorSlot::AverageTrace));
    ASSERT_EQ(line.size(), 1);
    // The line runs from the newest value to the oldest, so its last point is the leftmost, at
    // 373.
    EXPECT_EQ(line[0].points.last().x(), 385 - 12);
}

// A line needs two values, and the dot for the newest value is left out together with it.
TEST_F(TrendTest, ASingleValueDrawsNoLineAndNoPoint)
{
    addWatts({1e-3});
    trend.setPeakShown(true);
    const auto device = render();
    for (int s : {ColorSlot::AverageTrace, ColorSlot::PeakTrace}) {
        EXPECT_TRUE(inColour(*device, PaintRecord::Polygon, slot(s)).isEmpty());
        EXPECT_TRUE(inColour(*device, PaintRecord::Points, slot(s)).isEmpty());
    }
}

TEST_F(TrendTest, GridLinesAndLabelsFollowTheScale)
{
    const auto device = render();
    const QStringList texts = device->texts();
    // The scale is labelled even without values, from the bottom line upwards. The default range
    // of 20 to -60 in steps of 10 gives nine labels, with short numbers padded to three
    // characters.
    EXPECT_EQ(texts, QStringList({"-60", "-50", "-40", "-30", "-20", "-10", "  0", " 10", " 20"}));
    const PaintRecord* top = device->findText(QStringLiteral(" 20"));
    ASSERT_TRUE(top);
    EXPECT_EQ(top->baseline, QPointF(12, 15 + 5));

    // Relative ratios in dB: 0.5 is -3 dB, no 30 dB offset.
    trend.setYMax(10);
    trend.setYMin(-10);
    trend.setGridStep(2);
    trend.setRelative(true);
    // Two equal values, because a single one would draw no line to measure.
    addWatts({0.5, 0.5});
    const auto relative = render();
    EXPECT_TRUE(relative->findText(QStringLiteral(" -2")) || relative->findText(QStringLiteral("-2")));
    const QVector<PaintRecord> line = inColour(*relative, PaintRecord::Polygon, slot(ColorSlot::AverageTrace));
    ASSERT_EQ(line.size(), 1);
    // trunc((10 + 3.0103) * 170 / 20) + 15
    EXPECT_EQ(line[0].points.value(0).y(), 125);
}

// Twelve grid lines in a short pane: every line stays, the labels are
// thinned until none overlaps another; a tall pane labels every line.
TEST_F(TrendTest, CrowdedLevelLabelsAreThinned)
{
    trend.setYMax(20);
    trend.setYMin(-90);
    trend.setGridStep(10);
    const struct {
        int height;
        bool all;
    } cases[] = {{90, false}, {140, false}, {400, true}};
    // From -90 to 20 in steps of 10 there are 11 gaps. With the 30 pixels of margin found at a
    // height of 200, a pane of 90 leaves about 5 pixels per gap, one of 140 leaves 10, and one of
    // 400 about 34, which is room for every label.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        const auto device = render(QSize(400, c.height));
        int gridLines = 0;
        // A line record holds its points in pairs, two for each line. A pair counts as a grid line
        // when it starts at the left edge of the plot, x = 35, and runs level.
        for (const PaintRecord& r : device->ofKind(PaintRecord::Lines))
            for (int i = 0; i + 1 < r.points.size(); i += 2)
                gridLines += r.points[i].x() == 35 && r.points[i].y() == r.points[i + 1].y() ? 1 : 0;
        EXPECT_EQ(gridLines, 12);
        const QVector<PaintRecord> labels = device->ofKind(PaintRecord::Text);
        EXPECT_EQ(labels.size() == 12, c.all);
        EXPECT_GE(labels.size(), 2);
        EXPECT_EQ(labels.first().text, QStringLiteral("-90")) << "the bottom line keeps its label";
        // Each label is compared with all later ones, not just its neighbour, so the result does
        // not depend on the drawing order.
        for (int i = 0; i < labels.size(); ++i)
            for (int j = i + 1; j < labels.size(); ++j)
                EXPECT_FALSE(labels[i].box.intersects(labels[j].box)) << labels[i].text.toStdString() << " "
                                                                      << labels[j].text.toStdString();
    }
}

// A step of 1e-300 over 80 dB would ask for some 8e301 grid lines, so drawing them one by one
// would never end. Reversed and tiny scales only have to return, while the scales picked out below
// also have a fixed result.
TEST_F(TrendTest, DegenerateScalesRenderAtOnce)
{
    // With values present, a missing curve below is due to the scale and not to an empty history.
    addNoisy(60);
    const struct {
        double top, bottom, step;
    } scales[] = {{20, -60, 0},   {20, -60, -10},  {20, -60, kNaN}, {20, -60, kInf}, {20, -60, 1e-300},
                  {10, 10, 10},   {kNaN, -60, 10}, {kInf, -60, 10}, {20, -kInf, 10}, {1e308, -1e308, 1e-300},
                  {-60, 20, 10},  {1e-300, 0, 1e-301}};
    for (const auto& s : scales) {
        SCOPED_TRACE(testing::Message() << s.top << " " << s.bottom << " " << s.step);
        trend.setYMax(s.top);
        trend.setYMin(s.bottom);
        trend.setGridStep(s.step);
        const auto device = render();
        // Only the two frame lines without a usable grid.
        if (!(s.step > 0) || !std::isfinite(s.step) || s.top == s.bottom) {
            EXPECT_EQ(device->ofKind(PaintRecord::Lines).size(), 2);
        }
        // A span of zero or a bound that is not finite gives no pixel position, so the curve has
        // to be left out.
        if (s.top == s.bottom || !std::isfinite(s.top) || !std::isfinite(s.bottom)) {
            EXPECT_TRUE(inColour(*device, PaintRecord::Polygon, slot(ColorSlot::AverageTrace)).isEmpty());
        }
    }
}

TEST_F(TrendTest, HistogramOfFewValuesShowsTextsWithoutBars)
{
    trend.setView(1);
    addNoisy(30);
    const auto device = render();
    for (const char* label : {"Max", "Min", "Cnt", "U95", "Avg", "L95", "s"})
        EXPECT_TRUE(device->findText(QString::fromLatin1(label))) << label;
    // The statistics already cover all 30 values, although there are too few of them for bars.
    EXPECT_EQ(valueBeside(*device, "Cnt"), QStringLiteral("30"));
    EXPECT_TRUE(bars(*device).isEmpty());
    EXPECT_FALSE(device->findText(QStringLiteral("Waiting for data...")));
    const PaintRecord* max = device->findText(QStringLiteral("Max"));
    ASSERT_TRUE(max);
    EXPECT_NEAR(max->box.left(), 20, 1);

    addNoisy(30, 2);
    const auto more = render();
    EXPECT_EQ(valueBeside(*more, "Cnt"), QStringLiteral("60"));
    EXPECT_FALSE(bars(*more).isEmpty());
    int counted = 0;
    for (int c : trend.histogram())
        counted += c;
    // Every value lands in exactly one bin. A largest value falling just past the last bin would
    // make the sum 59.
    EXPECT_EQ(counted, 60);
}

TEST_F(TrendTest, HistogramWithoutValuesWaits)
{
    trend.setView(1);
    const auto device = render();
    const PaintRecord* waiting = device->findText(QStringLiteral("Waiting for data..."));
    ASSERT_TRUE(waiting);
    // The message is the only text: no labels or dashes are drawn without values.
    EXPECT_EQ(device->texts().size(), 1);
    EXPECT_NEAR(waiting->box.center().x(), 200, 1);
}

TEST_F(TrendTest, StatisticsInDbmAndOtherUnits)
{
    trend.setView(1);
    // Fifteen values each of 1.5 mW and 0.5 mW: the mean is 1 mW or 0 dBm, the maximum 1.761 dBm
    // and the minimum -3.010 dBm.
    for (int i = 0; i < 30; ++i)
        trend.addValues(i % 2 ? 0.5e-3 : 1.5e-3, 0);
    auto device = render();
    EXPECT_EQ(valueBeside(*device, "Avg"), QStringLiteral("0.000 dBm"));
    EXPECT_EQ(valueBeside(*device, "Max"), QStringLiteral("1.761 dBm"));
    EXPECT_EQ(valueBeside(*device, "Min"), QStringLiteral("-3.010 dBm"));
    // sigma (n - 1) = 0.5e-3 * sqrt(30 / 29); s as the level ratio sigma / mean + 1.
    const double sigma = 0.5e-3 * std::sqrt(30.0 / 29.0);
    // With sigma at about 0.509 mW this is 10 * log10(1.509), or roughly 1.79 dB. Adding 1 to the
    // ratio makes a spread of zero come out as 0 dB.
    EXPECT_EQ(valueBeside(*device, "s"), QString::asprintf("%4.3f dB", 10 * std::log10(sigma / 1e-3 + 1)));
    // U95 with the spread of divisor n.
    EXPECT_EQ(valueBeside(*device, "U95"), QString::asprintf("%4.3f dBm", 10 * std::log10(2e-3) + 30));

    // In dB the 30 dB step from watts to milliwatts is left out, so the same mean of 0.001 reads
    // -30.
    trend.setUnit(QStringLiteral("dB"));
    device = render();
    EXPECT_EQ(valueBeside(*device, "Avg"), QStringLiteral("-30.000 dB"));

    trend.setUnit(QStringLiteral("W"));
    device = render();
    EXPECT_EQ(valueBeside(*device, "Avg"), formatSiValue(1e-3, "W", 3, false));
    // In watts, s is the plain standard deviation and not a level ratio.
    EXPECT_EQ(valueBeside(*device, "s"), formatSiValue(sigma, "W", 3, false));
}

TEST_F(TrendTest, BoundsAtOrBelowZeroWattsHaveNoLevel)
{
    trend.setView(1);
    // The mean is 1 mW and the spread 0.9 mW, so the lower bound is 1 - 2 * 0.9 = -0.8 mW. A
    // negative power has no logarithm, hence the dashes, while the mean is still shown.
    for (int i = 0; i < 30; ++i)
        trend.addValues(i % 2 ? 0.1e-3 : 1.9e-3, 0);
    const auto device = render();
    EXPECT_EQ(valueBeside(*device, "Avg"), QStringLiteral("0.000 dBm"));
    EXPECT_EQ(valueBeside(*device, "L95"), QStringLiteral("---"));
}

// The logarithm of zero is minus infinity, so the levels show dashes. The zeros are finite values
// all the same and stay in the count.
TEST_F(TrendTest, ZeroWattsHaveNoLevel)
{
    trend.setView(1);
    for (int i = 0; i < 30; ++i)
        trend.addValues(0, 0);
    const auto device = render();
    for (const char* label : {"Max", "Min", "Avg", "U95", "L95", "s"})
        EXPECT_EQ(valueBeside(*device, label), QStringLiteral("---")) << label;
    EXPECT_EQ(valueBeside(*device, "Cnt"), QStringLiteral("30"));
}

// One value has no spread, as n - 1 is zero, and the panel then shows dashes for the maximum,
// minimum and mean too. The count alone is a number.
TEST_F(TrendTest, OneValueShowsNoStatistics)
{
    trend.setView(1);
    addWatts({1e-3});
    const auto device = render();
    EXPECT_EQ(valueBeside(*device, "Cnt"), QStringLiteral("1"));
    for (const char* label : {"Max", "Min", "Avg", "U95", "L95", "s"})
        EXPECT_EQ(valueBeside(*device, label), QStringLiteral("---")) << label;
}

TEST_F(TrendTest, NonFiniteValuesStayButAreNeitherDrawnNorCounted)
{
    addNoisy(55);
    // 1e300 is finite as a double but beyond the range of a float, and it has to be treated like
    // the infinities.
    for (double bad : {kNaN, kInf, -kInf, 1e300, kNaN})
        trend.addValues(bad, bad);
    addNoisy(5, 3);
    // All 65 pairs keep their place in the history, so the gap stays visible in time. The
    // statistics below count 55 + 5 = 60.
    EXPECT_EQ(trend.pairCount(), 65);
    trend.setView(1);
    auto device = render();
    EXPECT_EQ(valueBeside(*device, "Cnt"), QStringLiteral("60"));
    trend.setView(2);
    device = render();
    EXPECT_EQ(valueBeside(*device, "Cnt"), QStringLiteral("60"));
    trend.setView(0);
    device = render();
    // The line breaks at the gap: 55 and 5 points.
    const QVector<PaintRecord> lines = inColour(*device, PaintRecord::Polygon, slot(ColorSlot::AverageTrace));
    ASSERT_EQ(lines.size(), 2);
    // Drawing starts at the newest value, so the short piece added after the gap comes first.
    EXPECT_EQ(lines[0].points.size(), 5);
    EXPECT_EQ(lines[1].points.size(), 55);
}

TEST_F(TrendTest, EqualValuesGoToTheFirstBinWithMarksInTheMiddle)
{
    trend.setView(1);
    for (int i = 0; i < 60; ++i)
        trend.addValues(2e-3, 0);
    const auto device = render();
    // With equal values the range from minimum to maximum is zero, and a bin index cannot be found
    // by dividing by it. All 60 go to bin 0.
    EXPECT_EQ(trend.histogram()[0], 60);
    const QVector<PaintRecord> marks = inColour(*device, PaintRecord::Lines, slot(ColorSlot::PeakTrace));
    ASSERT_EQ(marks.size(), 1);
    // Without a range the mark sits in the middle of the 350 pixel plot, at 35 + 175 = 210.
    EXPECT_EQ(marks[0].points[0].x(), 35 + 350 / 2);
    // The float literal matters: the expected text is built from the value rounded to single
    // precision, as the history holds it.
    EXPECT_EQ(valueBeside(*device, "Max"), QString::asprintf("%4.3f dBm", 10 * std::log10(2e-3f) + 30));
    // The first bar spans the full height: 60 of a scale of 60.
    const QVector<PaintRecord> filled = bars(*device);
    ASSERT_EQ(filled.size(), 1);
    EXPECT_NEAR(filled[0].box.left(), 35, 0.01);
    EXPECT_NEAR(filled[0].box.height(), 200 - 80, 0.01);
    EXPECT_NEAR(filled[0].box.bottom(), 200 - 30, 0.01);

    trend.setView(2);
    const auto qq = render();
    const QPolygonF points = pointsIn(*qq, slot(ColorSlot::AverageTrace));
    // One of the 60 values has no finite quantile and is not drawn. The other 59 all fall on the
    // centre of the pane, as there is no spread to place them by.
    ASSERT_EQ(points.size(), 59);
    for (const QPointF& p : points)
        EXPECT_EQ(p, QPointF(200, 100));
}

TEST_F(TrendTest, HistogramScaleGrowsAtOnceAndShrinksOnlyFarBelow)
{
    trend.setView(1);
    // With 250 values shown, each batch of 250 replaces the whole histogram.
    trend.setHistoryLength(250);
    // The levels are 1, 1.5 and 2 mW, used in turn, so the number of levels sets the number of
    // bars.
    auto alternate = [&](int n, int levels) {
        for (int i = 0; i < n; ++i)
            trend.addValues(1e-3 + 0.5e-3 * (i % levels), 0);
    };
    // Two bars of 125.
    alternate(250, 2);
    render();
    // The tallest bar is rounded up to the next ten: 125 gives 130.
    EXPECT_EQ(trend.histogramScale(), 130.0);
    // Bars of about 115 and a small one: above half the scale, it stays.
    alternate(70, 3);
    render();
    EXPECT_EQ(trend.histogramScale(), 130.0);
    // Values spread evenly: bars of 2 or 3, the scale drops to 10.
    for (int i = 0; i < 250; ++i)
        trend.addValues(1e-3 + 1e-3 * i / 249, 0);
    render();
    EXPECT_EQ(trend.histogramScale(), 10.0);
    // Tall bars again: the scale follows at once.
    alternate(250, 2);
    render();
    EXPECT_EQ(trend.histogramScale(), 130.0);
}

// Entry i belongs to the upper tail probability p = (i + 1) / n, so the values fall as i grows.
// For n = 2 that is p = 0.5 with z = 0, then p = 1, which has no finite quantile.
TEST_F(TrendTest, NormalQuantilesFollowTheUpperTail)
{
    EXPECT_TRUE(CWidgetTrend::normalQuantiles(0).isEmpty());
    const QList<float> two = CWidgetTrend::normalQuantiles(2);
    ASSERT_EQ(two.size(), 2);
    EXPECT_NEAR(two[0], 0.0, 5e-4);
    EXPECT_FALSE(std::isfinite(two[1]));
    const QList<float> forty = CWidgetTrend::normalQuantiles(40);
    // p = 1/40: z = 1.95996; p = 39/40: -1.95996 (A&S error below 4.5e-4).
    EXPECT_NEAR(forty[0], 1.95996, 5e-4);
    EXPECT_NEAR(forty[38], -1.95996, 5e-4);
    // Stops before the last entry, index 39, where p is 1 and the value is not finite.
    for (int i = 1; i < 39; ++i)
        EXPECT_LT(forty[i], forty[i - 1]);
}

TEST_F(TrendTest, QQPlotWaitsForMoreThanFiftyValues)
{
    trend.setView(2);
    addNoisy(30);
    EXPECT_TRUE(render()->findText(QStringLiteral("Waiting for data...")));
    // This makes exactly 50 values, which is still not enough; the 51st added below is the first
    // to bring up the plot.
    addNoisy(20, 2);
    EXPECT_TRUE(render()->findText(QStringLiteral("Waiting for data...")));
    addNoisy(1, 3);
    const auto device = render();
    EXPECT_FALSE(device->findText(QStringLiteral("Waiting for data...")));
    EXPECT_TRUE(device->findText(QStringLiteral("Normal Quantiles Plot (95 % Tolerance Band)")));
    EXPECT_TRUE(device->findText(QStringLiteral("Normal theoretical quantiles [") + QChar(0x03C3) + "]"));
    EXPECT_EQ(valueBeside(*device, "Cnt"), QStringLiteral("51"));
}

// The values are taken in ascending order and the quantiles in descending order, so the smallest
// value meets the largest quantile and lands on the right. The centre of the 600 x 300 pane is at
// (300, 150).
TEST_F(TrendTest, QQPlotPutsTheSmallestValueTopRight)
{
    trend.setView(2);
    addNoisy(500);
    const auto device = render(QSize(600, 300));
    const QPolygonF points = pointsIn(*device, slot(ColorSlot::AverageTrace));
    // The largest value has no finite quantile.
    ASSERT_EQ(points.size(), 499);
    const QPointF smallest = points.first();
    const QPointF largest = points.last();
    EXPECT_GT(smallest.x(), 300);
    EXPECT_LT(smallest.y(), 150);
    EXPECT_LT(largest.x(), 300);
    EXPECT_GT(largest.y(), 150);
    // A normal sample lies near the reference line y - cy = -(x - cx) * sy / sx.
    int near = 0;
    for (const QPointF& p : points)
        near += std::fabs((p.y() - 150) + (p.x() - 300) * 50.0 / 100.0) < 20 ? 1 : 0;
    EXPECT_GT(near, 400);
    // The band: points within the plot, in the peak colour.
    const QPolygonF band = pointsIn(*device, slot(ColorSlot::PeakTrace));
    EXPECT_GT(band.size(), 100);
    for (const QPointF& p : band) {
        EXPECT_GE(p.x(), 20);
        EXPECT_LT(p.x(), 580);
    }
    // The y label reads upwards along the left edge.
    // (Drawn rotated, it may come in pieces: the sigma from a fallback font.)
    const PaintRecord* yLabel = nullptr;
    // Matching the start of the text is enough, because the part with the sigma may be a record of
    // its own.
    for (const PaintRecord& r : device->records())
        if (r.kind == PaintRecord::Text && r.text.startsWith(QStringLiteral("Measured data quantiles [")))
            yLabel = &r;
    ASSERT_TRUE(yLabel);
    EXPECT_LE(yLabel->baseline.x(), 20);
    EXPECT_GT(yLabel->baseline.y(), 150);
}

TEST_F(TrendTest, NumbersIgnoreTheProcessLocale)
{
    // Has to be in place before rendering, since the numbers are turned into text while painting.
    DecimalCommaLocale locale;
    trend.setView(1);
    for (int i = 0; i < 30; ++i)
        trend.addValues(i % 2 ? 0.5e-3 : 1.5e-3, 0);
    const auto device = render();
    EXPECT_EQ(valueBeside(*device, "Max"), QStringLiteral("1.761 dBm"));
    trend.setUnit(QStringLiteral("W"));
    EXPECT_EQ(valueBeside(*render(), "Avg"), formatSiValue(1e-3, "W", 3, false));
    EXPECT_FALSE(valueBeside(*render(), "Avg").contains(QLatin1Char(',')));
}

TEST_F(TrendTest, EveryViewRendersAtAnySizeWithOddValues)
{
    // 1e-45 is at the lower end of what a float can hold and 3e38 close to its upper end, where
    // sums and squares overflow single precision. Zero and the negative value have no logarithm.
    for (double v : {0.0, kNaN, 1e-45, 3e38, -1e-3})
        for (int i = 0; i < 30; ++i)
            trend.addValues(v, v);
    addNoisy(60);
    trend.setPeakShown(true);
    for (int view = 0; view < 3; ++view) {
        trend.setView(view);
        // The smaller sizes leave less than nothing for the plot: at a width of 41 the 50 pixels
        // of margin make it -9 wide. The test passes when every call returns.
        for (const QSize& size : {QSize(0, 0), QSize(1, 1), QSize(20, 10), QSize(41, 41), QSize(300, 150),
                                  QSize(1280, 1024)}) {
            SCOPED_TRACE(testing::Message() << view << " " << size.width() << "x" << size.height());
            render(size);
            // Besides the recorder, a real image runs the raster engine. An empty size gives an
            // image that cannot be painted on, and the largest size is skipped.
            if (!size.isEmpty() && size.width() <= 400) {
                QImage image(size, QImage::Format_ARGB32);
                trend.render(&image);
            }
        }
    }
}
