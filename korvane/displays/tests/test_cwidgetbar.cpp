// The bar readout: scales in dBm, dBW and dB, pointers and hold marks, the
// over-range zone, the relative span menu and scales that make no sense.
#include "displays/cwidgetbar.h"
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

namespace {

// Paints a CWidgetBar into a recording device and compares the recorded polygons, lines,
// rectangles and texts with positions worked out from the scale. Tests feed watts, or plain ratios
// in relative mode, through setValues() and read back what the bar shows as levels. Painting also
// changes state: a paint can start, raise or give up the average and peak holds, so the number and
// order of render() calls is part of a test's input. The fixture builds a new bar for each test,
// so scale, mode and holds begin at their defaults.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Looks the colour up in a repository of its own, so the expected value does not come from the bar
// under test.
QColor slot(int index) { return CColorRepository().getColor(index, true); }

// W for a level in dBm (or the ratio for a level in dB plus 30).
double watts(double dbm) { return std::pow(10.0, (dbm - 30) / 10); }
// Inverse of 10 * log10, for relative mode: ratio(2) is about 1.585 and reads as 2 dB.
double ratio(double db) { return std::pow(10.0, db / 10); }

class BarTest : public ::testing::Test
{
protected:
    // Counts as one paint for the holds, so an extra call inside a test can change what
    // averageHold() and peakHoldLevel() return afterwards.
    std::unique_ptr<RecordingPaintDevice> render(const QSize& size = QSize(440, 100)) { return renderRecorded(bar, size); }

    // Pointer triangles and hold marks filled in this colour.
    static QVector<QPolygonF> triangles(const RecordingPaintDevice& device, int colourSlot)
    {
        QVector<QPolygonF> out;
        // Keeps the drawing order, which the tests rely on: index 0 is the pointer and index 1 its
        // hold mark.
        for (const PaintRecord& r : device.ofKind(PaintRecord::Polygon))
            if (r.brush.color() == slot(colourSlot))
                out << r.points;
        return out;
    }

    // Texts other than blanks, in drawing order.
    static QStringList labels(const RecordingPaintDevice& device)
    {
        QStringList out;
        for (const QString& t : device.texts())
            if (!t.trimmed().isEmpty())
                out << t;
        return out;
    }

    // Everything but the widget's background.
    static int drawn(const RecordingPaintDevice& device)
    {
        int n = 0;
        // A rectangle counts only in the over-range colour; records of other kinds always count. A
        // background fill thus adds 0, while a single tick or label makes the result non-zero.
        for (const PaintRecord& r : device.records())
            n += r.kind == PaintRecord::Rects && r.brush.color() != slot(ColorSlot::CursorLine) ? 0 : 1;
        return n;
    }

    // x of a level on the default 440 pixel bar: margin 22, 396 pixels.
    static int x(double level, double low = -60, double high = 20)
    {
        // Adding 0.5 before the cut to int rounds to the nearest pixel. Level 10 gives 70 * 396 /
        // 80 = 346.5, so 347 and x = 369; level 20 gives 418.
        return 22 + int((level - low) * 396 / (high - low) + 0.5);
    }

    void paintTimes(int n)
    {
        // The recordings are dropped, as these paints serve just to age the holds.
        for (int i = 0; i < n; ++i)
            render();
    }

    CWidgetBar bar;
};

} // namespace

TEST_F(BarTest, StartsWithTheDefaultScaleAndMenu)
{
    EXPECT_EQ(bar.sizeHint(), QSize(440, 100));
    EXPECT_EQ(bar.minimumSizeHint(), QSize(440, 100));
    EXPECT_EQ(bar.shownMax(), 20);
    EXPECT_EQ(bar.shownMin(), -60);
    EXPECT_EQ(bar.shownRangeMax(), 20);
    EXPECT_EQ(bar.majorDiv(), 10);
    EXPECT_EQ(bar.minorDiv(), 2);
    EXPECT_FALSE(bar.isRelative());
    QStringList texts;
    for (QAction* a : bar.contextMenu()->actions()) {
        texts << a->text();
        EXPECT_TRUE(a->isCheckable());
    }
    // The texts name the full span, not the half: "20 dB" stands for -10 to 10, as the span menu
    // test shows.
    EXPECT_EQ(texts, QStringList({"20 dB", "10 dB", "2 dB", "1 dB"}));
    EXPECT_TRUE(bar.contextMenu()->actions()[0]->isChecked());
}

TEST_F(BarTest, ZeroWattsDrawTheScaleWithoutPointer)
{
    // Zero watts has no finite level in dB, so there is no place on the scale for a pointer or a
    // hold mark.
    bar.setValues(0, 0);
    const auto device = render();
    EXPECT_TRUE(triangles(*device, ColorSlot::AverageTrace).isEmpty());
    EXPECT_TRUE(triangles(*device, ColorSlot::PeakTrace).isEmpty());
    // Nine labels come from 80 / 10 + 1, and the unit is drawn after all of them.
    EXPECT_EQ(labels(*device), QStringList({"-60", "-50", "-40", "-30", "-20", "-10", "0", "10", "20", "dBm"}));
    // Two scale lines, 41 minor and 9 major ticks, each above and below.
    EXPECT_EQ(device->ofKind(PaintRecord::Lines).size(), 2 + 2 * 41 + 2 * 9);
    const PaintRecord* zero = device->findText(QStringLiteral("0"));
    ASSERT_TRUE(zero);
    EXPECT_NEAR(zero->box.center().x(), x(0), 1.5);
    // Integer arithmetic: 33 + 10 - 1 = 42. The label has to start below the 10 pixels under the
    // upper scale line, with one pixel of slack.
    EXPECT_GE(zero->box.top(), 100 / 3 + 100 / 10 - 1);
}

TEST_F(BarTest, PointersSitAboveAndBelowTheScale)
{
    bar.setValues(watts(0), watts(10));
    const auto device = render();
    const QVector<QPolygonF> average = triangles(*device, ColorSlot::AverageTrace);
    ASSERT_EQ(average.size(), 2);
    // The tip is the last point and touches the upper scale line at y = 33, which is why other
    // tests read value(2) to find the level.
    EXPECT_EQ(average[0], QPolygonF({QPointF(x(0) - 6, 33 - 25), QPointF(x(0) + 6, 33 - 25), QPointF(x(0), 33)}));
    // The hold mark at the same level.
    EXPECT_EQ(average[1], QPolygonF({QPointF(x(0) - 1, 33 - 6), QPointF(x(0) + 1, 33 - 6), QPointF(x(0), 33)}));
    const QVector<QPolygonF> peak = triangles(*device, ColorSlot::PeakTrace);
    ASSERT_EQ(peak.size(), 2);
    // Mirrored for the peak: the tip touches the lower line at y = 66 and the base lies 25 pixels
    // below it.
    EXPECT_EQ(peak[0], QPolygonF({QPointF(x(10) - 6, 66 + 25), QPointF(x(10) + 6, 66 + 25), QPointF(x(10), 66)}));

    bar.setPeakVisible(false);
    // Hiding the peak removes its hold mark as well as its pointer, as both use the same colour.
    EXPECT_TRUE(triangles(*render(), ColorSlot::PeakTrace).isEmpty());
}

TEST_F(BarTest, DbwModeShiftsTheScale)
{
    bar.setDbwMode(true);
    // dBW is dBm minus 30, so the default limits 20 and -60 read -10 and -90.
    EXPECT_EQ(bar.shownMax(), -10);
    EXPECT_EQ(bar.shownMin(), -90);
    bar.setValues(watts(-20), watts(-20));
    const auto device = render();
    EXPECT_EQ(labels(*device), QStringList({"-90", "-80", "-70", "-60", "-50", "-40", "-30", "-20", "-10", "dBW"}));
    // -20 dBm is -50 dBW.
    EXPECT_EQ(triangles(*device, ColorSlot::AverageTrace).value(0).value(2), QPointF(x(-50, -90, -10), 33));
    // The setters still take dBm in dBW mode: 30 is shown as 0, and the range limit 25 as -5.
    bar.setScaleMax(30);
    bar.setRangeMax(25);
    EXPECT_EQ(bar.shownMax(), 0);
    EXPECT_EQ(bar.shownRangeMax(), -5);
}

TEST_F(BarTest, RelativeModeAndItsSpanMenu)
{
    // The window's order: its limits first, then the mode.
    bar.setScaleMin(-10);
    bar.setScaleMax(10);
    bar.setScaleDiv(2);
    bar.setShowOverRange(false);
    bar.setDbwMode(true);
    bar.setRelative(true);
    // The 30 dB shift for dBW must not reach a relative scale, so 10 stays 10 although dBW mode is
    // on.
    EXPECT_EQ(bar.shownMax(), 10);
    EXPECT_EQ(bar.shownMin(), -10);
    auto device = render();
    EXPECT_EQ(labels(*device),
              QStringList({"-10", "-8", "-6", "-4", "-2", "0", "2", "4", "6", "8", "10", "dB"}));

    // A full span of 1 dB gives limits of half that, a major division of a tenth of the span and a
    // minor one of a fifth of the major.
    bar.cm_1();
    EXPECT_EQ(bar.shownMax(), 0.5);
    EXPECT_EQ(bar.shownMin(), -0.5);
    EXPECT_EQ(bar.majorDiv(), 0.1);
    EXPECT_EQ(bar.minorDiv(), 0.02);
    device = render();
    // Steps of 0.1 collect rounding errors in binary, so the middle label must still read "0" and
    // not a tiny number.
    EXPECT_EQ(labels(*device), QStringList({"-0.5", "-0.4", "-0.3", "-0.2", "-0.1", "0", "0.1", "0.2", "0.3", "0.4",
                                            "0.5", "dB"}));
    const struct {
        void (CWidgetBar::*slot)();
        double half, major;
    } spans[] = {{&CWidgetBar::cm_20, 10, 2}, {&CWidgetBar::cm_10, 5, 1}, {&CWidgetBar::cm_2, 1, 0.2},
                 {&CWidgetBar::cm_1, 0.5, 0.1}};
    for (const auto& s : spans) {
        (bar.*s.slot)();
        EXPECT_EQ(bar.shownMax(), s.half);
        EXPECT_EQ(bar.shownMin(), -s.half);
        EXPECT_EQ(bar.majorDiv(), s.major);
    }
    // Goes through the menu instead of the slot, which proves the connection: entry 1 is "10 dB",
    // so the upper limit becomes 5.
    bar.contextMenu()->actions()[1]->trigger();
    EXPECT_EQ(bar.shownMax(), 5);
}

TEST_F(BarTest, SpanMenuActsOnlyInRelativeMode)
{
    // Both ways in, the slot and the menu action, have to leave an absolute scale at its default
    // limits and division.
    bar.cm_1();
    bar.contextMenu()->actions()[2]->trigger();
    EXPECT_EQ(bar.shownMax(), 20);
    EXPECT_EQ(bar.majorDiv(), 10);

    // The context menu does not open at all until relative mode is on.
    EXPECT_EQ(popupOpenedBy(&bar), nullptr);
    bar.setRelative(true);
    EXPECT_EQ(popupOpenedBy(&bar), bar.contextMenu());
}

TEST_F(BarTest, RelativeHoldComparesMagnitudes)
{
    bar.setRelative(true);
    EXPECT_EQ(bar.averageHold(), 0);
    bar.setValues(ratio(2), ratio(2));
    render();
    EXPECT_NEAR(bar.averageHold(), 2, 1e-9);
    // The average moves from 2 to -3.01 and 3.01 beats 2, so the hold follows with its sign kept.
    // The peak only reaches -1, whose magnitude is smaller, so its hold stays at 2.
    bar.setValues(ratio(-3.01), ratio(-1));
    render();
    EXPECT_NEAR(bar.averageHold(), -3.01, 1e-9);
    EXPECT_NEAR(bar.peakHoldLevel(), 2, 1e-9);
}

TEST_F(BarTest, HoldStartsAtTheFirstLevelDrawn)
{
    // Both levels are negative on purpose: a hold that began at 0 would beat them and stay there.
    bar.setValues(watts(-14), watts(-40));
    render();
    EXPECT_NEAR(bar.averageHold(), -14, 1e-9);
    EXPECT_NEAR(bar.peakHoldLevel(), -40, 1e-9);
    // Leaving relative mode before any reading: the next level starts it.
    CWidgetBar fresh;
    fresh.setRelative(true);
    fresh.setScaleMin(-60);
    fresh.setScaleMax(20);
    fresh.setScaleDiv(10);
    fresh.setRelative(false);
    fresh.setValues(watts(-30), watts(-30));
    // The fixture's render() paints its own bar, so this second widget is sized and painted
    // directly.
    fresh.resize(440, 100);
    RecordingPaintDevice device(fresh.size());
    fresh.render(&device);
    EXPECT_NEAR(fresh.averageHold(), -30, 1e-9);
}

TEST_F(BarTest, UnitLabelSitsInTheLastDivision)
{
    const auto device = render();
    const PaintRecord* unit = device->findText(QStringLiteral("dBm"));
    const PaintRecord* top = device->findText(QStringLiteral("20"));
    const PaintRecord* below = device->findText(QStringLiteral("10"));
    ASSERT_TRUE(unit && top && below);
    // Midway between the labels 10 and 20: (418 + 369) / 2 is 393 in integers, and the tolerance
    // covers the lost half pixel.
    EXPECT_NEAR(unit->box.center().x(), (x(20) + x(10)) / 2, 1.5);
    EXPECT_LT(unit->box.right(), top->box.left());
    EXPECT_GT(unit->box.left(), below->box.right());
}

TEST_F(BarTest, HoldKeepsTheHighestLevelOfTwentyOnePaints)
{
    bar.setValues(watts(10), watts(10));
    render();
    EXPECT_NEAR(bar.averageHold(), 10, 1e-9);
    // The average falls, so its hold of 10 stays and ages. The peak rises to 12, which renews its
    // hold in this second paint.
    bar.setValues(watts(0), watts(12));
    render();
    EXPECT_NEAR(bar.averageHold(), 10, 1e-9);
    EXPECT_NEAR(bar.peakHoldLevel(), 12, 1e-9);
    // One paint set the hold, one followed, and these 18 make 20.
    paintTimes(18);
    EXPECT_NEAR(bar.averageHold(), 10, 1e-9) << "20 paints since the renewal";
    render();
    EXPECT_NEAR(bar.averageHold(), 0, 1e-9) << "the 21st paint gives it up";
    EXPECT_NEAR(bar.peakHoldLevel(), 12, 1e-9);
    // The hold mark stays at the held level while the pointer moves on.
    bar.setValues(watts(5), watts(12));
    // 5 dBm beats the hold of 0, so this same paint raises the hold and the mark is drawn at x(5)
    // = 344.
    const QVector<QPolygonF> average = triangles(*render(), ColorSlot::AverageTrace);
    ASSERT_EQ(average.size(), 2);
    EXPECT_EQ(average[1].value(2), QPointF(x(5), 33));
}

TEST_F(BarTest, LevelAtTheTopDrawsAndAboveDoesNot)
{
    // Both ends of the scale are inclusive: 20 is the upper limit and -60 the lower one.
    bar.setValues(watts(20), watts(-60));
    auto device = render();
    EXPECT_EQ(triangles(*device, ColorSlot::AverageTrace).value(0).value(2), QPointF(x(20), 33));
    EXPECT_EQ(triangles(*device, ColorSlot::PeakTrace).value(0).value(2), QPointF(x(-60), 66));
    EXPECT_NEAR(bar.averageHold(), 20, 1e-9);
    // 35 dBm lies above the scale and -61 below it. Neither gets a pointer or hold mark, and 35
    // does not replace the held 20 although it is larger.
    bar.setValues(watts(35), watts(-61));
    device = render();
    EXPECT_TRUE(triangles(*device, ColorSlot::AverageTrace).isEmpty());
    EXPECT_TRUE(triangles(*device, ColorSlot::PeakTrace).isEmpty());
    EXPECT_NEAR(bar.averageHold(), 20, 1e-9);
}

TEST_F(BarTest, LevelsThatAreNoNumbersNeverBecomeHolds)
{
    bar.setValues(watts(3), watts(4));
    render();
    for (double bad : {kNaN, kInf, -kInf}) {
        bar.setValues(bad, bad);
        // 25 paints are more than the 21 after which a lower level replaces a hold, so a bad
        // reading that aged the hold would show up here.
        for (int i = 0; i < 25; ++i) {
            const auto device = render();
            EXPECT_TRUE(triangles(*device, ColorSlot::AverageTrace).isEmpty());
            EXPECT_TRUE(triangles(*device, ColorSlot::PeakTrace).isEmpty());
        }
        EXPECT_NEAR(bar.averageHold(), 3, 1e-9) << bad;
        EXPECT_NEAR(bar.peakHoldLevel(), 4, 1e-9) << bad;
    }
    // The last reading is still minus infinity, so leaving relative mode finds no level to hold
    // and the hold ends at 0.
    bar.setRelative(true);
    bar.setRelative(false);
    EXPECT_EQ(bar.averageHold(), 0);
}

TEST_F(BarTest, LeavingRelativeModeHoldsTheLevelAsShown)
{
    bar.setDbwMode(true);
    bar.setRelative(true);
    bar.setValues(watts(-20), watts(-15));
    // No paint happens in this test: leaving relative mode takes over the current level by itself,
    // -20 dBm as -50 dBW.
    bar.setRelative(false);
    EXPECT_NEAR(bar.averageHold(), -50, 1e-9);
    EXPECT_NEAR(bar.peakHoldLevel(), -45, 1e-9);
    bar.setDbwMode(false);
    // Relative mode is already off, and after this call the hold is in the new unit: -20 dBm
    // instead of -50 dBW.
    bar.setRelative(false);
    EXPECT_NEAR(bar.averageHold(), -20, 1e-9);
}

TEST_F(BarTest, OverRangeZoneAboveTheSensorLimit)
{
    bar.setRangeMax(10);
    // One rectangle is allowed for the widget's background.
    EXPECT_TRUE(render()->ofKind(PaintRecord::Rects).size() <= 1) << "off by default";
    bar.setShowOverRange(true);
    const auto device = render();
    QVector<QRectF> zones;
    for (const PaintRecord& r : device->ofKind(PaintRecord::Rects))
        if (r.brush.color() == slot(ColorSlot::CursorLine))
            zones << r.box;
    ASSERT_EQ(zones.size(), 2);
    // The zone runs from the limit 10 to the scale's end 20, x = 369 to 418, as two strips 10
    // pixels high. They lie inside the scale lines, at y 33 to 43 and 56 to 66, which leaves 13
    // pixels between them for the labels.
    EXPECT_EQ(zones[0], QRectF(x(10), 33, x(20) - x(10), 10));
    EXPECT_EQ(zones[1], QRectF(x(10), 56, x(20) - x(10), 10));
    // The top labels and the unit stay readable beside the zone.
    for (const char* text : {"10", "20", "dBm"}) {
        const PaintRecord* label = device->findText(QLatin1String(text));
        ASSERT_TRUE(label) << text;
        for (const QRectF& zone : zones)
            EXPECT_FALSE(zone.intersects(label->box)) << text;
    }
    // A limit above the scale shows no zone.
    bar.setRangeMax(25);
    int above = 0;
    for (const PaintRecord& r : render()->ofKind(PaintRecord::Rects))
        above += r.brush.color() == slot(ColorSlot::CursorLine) ? 1 : 0;
    EXPECT_EQ(above, 0);
}

TEST_F(BarTest, DivisionsThatAreNotPositiveDrawNothing)
{
    bar.setValues(watts(0), watts(0));
    // 1e-13 is positive but counts as zero here. NaN belongs in the list because a plain test for
    // "less than or equal to zero" is false for it.
    for (double division : {0.0, -1.0, 1e-13, kNaN, -kInf}) {
        SCOPED_TRACE(division);
        bar.setScaleDiv(division);
        // The level of 0 dBm is valid, yet even the scale lines and the pointers are left out.
        EXPECT_EQ(drawn(*render()), 0);
    }
}

TEST_F(BarTest, NarrowBarsAndDenseDivisionsDrawNoLabels)
{
    bar.setValues(watts(0), watts(0));
    // 80 dB in steps of 0.5 would need 161 labels in 40 pixels, so the labels go while ticks and
    // pointers stay.
    bar.setScaleDiv(0.5);
    auto device = render(QSize(40, 100));
    EXPECT_TRUE(labels(*device).isEmpty());
    EXPECT_FALSE(device->ofKind(PaintRecord::Lines).isEmpty());
    EXPECT_EQ(triangles(*device, ColorSlot::AverageTrace).size(), 2);
    // A division far below the span: no ticks at all rather than billions.
    bar.setScaleDiv(1e-9);
    device = render();
    EXPECT_TRUE(labels(*device).isEmpty());
    EXPECT_EQ(device->ofKind(PaintRecord::Lines).size(), 2);
}

TEST_F(BarTest, ScalesThatMakeNoSenseRenderAtOnce)
{
    bar.setValues(watts(0), watts(0));
    const struct {
        double low, high, div;
    } scales[] = {{-60, -60, 10}, {0, 0, 1},      {kNaN, 20, 10},       {-60, kInf, 10},   {-kInf, kInf, 10},
                  {20, -60, 10},  {-1e300, 1e300, 10}, {-1e308, 1e308, 1e300}, {1e15, 1e15 + 1, 0.2}, {-60, 20, 1e300}};
    // Nothing is compared here: the test asks that each paint returns. From -1e308 to 1e308 the
    // span itself overflows to infinity, and near 1e15 doubles are 0.125 apart, so a step of 0.2
    // cannot be added exactly.
    for (const auto& s : scales) {
        SCOPED_TRACE(testing::Message() << s.low << " " << s.high << " " << s.div);
        bar.setScaleMin(s.low);
        bar.setScaleMax(s.high);
        bar.setScaleDiv(s.div);
        bar.setShowOverRange(true);
        for (const QSize& size : {QSize(0, 0), QSize(1, 1), QSize(40, 12), QSize(440, 100), QSize(1280, 200)}) {
            render(size);
            // A QImage without an area is null and cannot be painted on, so the empty size goes to
            // the recording device alone.
            if (!size.isEmpty()) {
                QImage image(size, QImage::Format_ARGB32);
                bar.render(&image);
            }
        }
    }
}

TEST_F(BarTest, LabelsIgnoreTheProcessLocale)
{
    DecimalCommaLocale locale;
    bar.setRelative(true);
    // The 1 dB span has labels with a fraction, which a decimal comma would change.
    bar.cm_1();
    EXPECT_TRUE(render()->findText(QStringLiteral("0.1")));
}
