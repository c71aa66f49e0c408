// The timeslot view: level conversion, bars, markers with their reading
// boxes, the trigger line and its drag, info texts, labels, guarded scales
// and the stored marker slots.
#define QTEST_QPA_MOUSE_HANDLING
#include "displays/cwidgettimeslot.h"
#include "displaytestsupport.h"
#include "foundation/ccolorrepository.h"
#include "foundation/colorslots.h"
#include "recordingpaintdevice.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// One size for the widget and for the devices it is painted on, so recorded boxes can be compared
// with barRect and levelY pixel by pixel.
const QSize kSize(640, 480);

// Expected colours come from the repository rather than from literals, so a changed palette does
// not break the searches for bars and symbols.
QColor slot(int index) { return CColorRepository().getColor(index, true); }

// The slot count follows the averages alone, so the peak list may be shorter or empty: four
// averages with one peak still report four slots.
CTimeslotResult powers(const QList<double>& averages, const QList<double>& peaks = {})
{
    CTimeslotResult r;
    r.averages = averages;
    r.peaks = peaks;
    r.slotCount = averages.size();
    return r;
}

// Inverse of the dBm formula: -30 dBm gives 10^-6 W and 30 dBm gives 1 W.
double watts(double dbm) { return std::pow(10.0, (dbm - 30) / 10); }
// The level the view makes of a power, to the last bit.
double levelOf(double w) { return 10 * std::log10(std::fabs(w) + 1e-32) + 30; }

// Each test gets its own view with a fixed size, because bar and level positions depend on it.
// Painting needs no window on the screen; the tests check either the recorded paint calls or the
// getters.
class TimeslotTest : public ::testing::Test
{
protected:
    TimeslotTest() { view.resize(kSize); }

    // The caller has to keep the returned device as long as it uses a record found in it, since
    // findText hands out a pointer. A temporary is enough where only copies are taken, as with
    // averageBars(*render()).
    std::unique_ptr<RecordingPaintDevice> render()
    {
        auto device = std::make_unique<RecordingPaintDevice>(view.size());
        view.render(device.get());
        return device;
    }

    // The average bars: rectangles filled with the darkened average colour.
    static QVector<QRectF> averageBars(const RecordingPaintDevice& device)
    {
        QVector<QRectF> bars;
        // The darker shade together with the solid pattern singles out the bars among the
        // rectangles painted. Results keep the paint order, so a bar that is not drawn shifts the
        // index of those after it.
        const QColor fill = slot(ColorSlot::AverageTrace).darker(140);
        for (const PaintRecord& r : device.ofKind(PaintRecord::Rects))
            if (r.brush.color() == fill && r.brush.style() == Qt::SolidPattern)
                bars << r.box;
        return bars;
    }

    static QVector<QRectF> peakBars(const RecordingPaintDevice& device)
    {
        QVector<QRectF> bars;
        QColor fill = slot(ColorSlot::PeakTrace);
        // QColor compares the alpha value too, so only rectangles painted with exactly this
        // translucency count as peak bars.
        fill.setAlpha(150);
        for (const PaintRecord& r : device.ofKind(PaintRecord::Rects))
            if (r.brush.color() == fill)
                bars << r.box;
        return bars;
    }

    // Places the active marker on a bar the way a user does: press, move, release.
    void placeMarker(int bar)
    {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        const QRect r = view.barRect(bar);
        // One level unit above the bottom of the scale: low in the bar, yet still inside the plot.
        const QPoint at(r.center().x(), view.levelY(view.yMin() + 1));
        QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, at);
        // The move by one pixel is needed, because a press and release without movement places no
        // marker.
        QTest::mouseMove(&view, at + QPoint(1, 0));
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, at + QPoint(1, 0));
    }

    CWidgetTimeslot view;
};

} // namespace

// An idle view shows the scale and its texts but no levels: nothing has
// been measured yet.
TEST_F(TimeslotTest, FreshViewShowsNoBars)
{
    EXPECT_FALSE(view.isDataValid());
    EXPECT_EQ(view.yMax(), 20);
    EXPECT_EQ(view.yMin(), -60);
    EXPECT_EQ(view.yDiv(), 10);
    auto device = render();
    // Both bar lists are empty before the first setData, while the texts and the scale are painted
    // regardless.
    EXPECT_TRUE(averageBars(*device).isEmpty());
    EXPECT_TRUE(peakBars(*device).isEmpty());
    EXPECT_TRUE(device->findText(QStringLiteral("Aver: OFF")));
    EXPECT_TRUE(device->findText(QStringLiteral("Width: ") + formatSeconds(0)));
    EXPECT_TRUE(device->findText(view.formatLevel(10, true, 3, true) + QStringLiteral("/div")));
    // The average's name is shown from the start; the peak's name appears only once peaks are made
    // visible.
    EXPECT_TRUE(device->findText(QStringLiteral("Av")));
    EXPECT_FALSE(device->findText(QStringLiteral("Pk")));
    // The bottom margin without a placed marker. A marker with its reading box raises it to 90,
    // which moves the pixel position of every level.
    EXPECT_EQ(view.iMarginBottom, 20);
}

TEST_F(TimeslotTest, SetDataConvertsPowersToLevelsWithoutFloor)
{
    // 1e-3 W is 0 dBm, 0 W gives -290 from the small addend, and -1e-6 W counts by its magnitude
    // and gives -30. The levels are stored as they are, not cut off at the bottom of the scale.
    view.setData(powers({1e-3, 0.0, -1e-6, watts(-40)}, {2e-3}));
    ASSERT_EQ(view.averageLevels().size(), 4);
    EXPECT_NEAR(view.averageLevels()[0], 0, 1e-12);
    EXPECT_NEAR(view.averageLevels()[1], -290, 1e-9);
    EXPECT_NEAR(view.averageLevels()[2], -30, 1e-9);
    EXPECT_NEAR(view.averageLevels()[3], -40, 1e-9);
    ASSERT_EQ(view.peakLevels().size(), 1);
    // 2e-3 W is 10 * log10(2), about 3.01 dBm. One peak for four averages is accepted and stays a
    // list of one.
    EXPECT_NEAR(view.peakLevels()[0], 10 * std::log10(2.0), 1e-9);
    // 0 W lies far below the scale: no bar for it.
    EXPECT_EQ(averageBars(*render()).size(), 3);

    view.bLinearMode = true;
    view.setData(powers({1e-3}));
    EXPECT_NEAR(view.averageLevels()[0], 0, 1e-12) << "the linear mode plays no part";
}

TEST_F(TimeslotTest, OversizedListsChangeNothing)
{
    view.setData(powers({1e-3, 1e-4}));
    // clearData drops the valid flag but keeps the levels. A refused setData therefore shows in
    // two ways: the flag stays false and the old count of 2 remains.
    view.clearData();
    QList<double> many;
    for (int i = 0; i < 1025; ++i)
        many << 1e-3;
    view.setData(powers(many));
    EXPECT_EQ(view.averageLevels().size(), 2);
    EXPECT_FALSE(view.isDataValid());
    // The peaks are checked as well: had only the averages been tested, the count would now be 1.
    view.setData(powers({1e-3}, many));
    EXPECT_EQ(view.averageLevels().size(), 2);
    EXPECT_FALSE(view.isDataValid());

    // With one entry less, both lists hold 1024 values, the largest length accepted.
    many.removeLast();
    view.setData(powers(many, many));
    EXPECT_TRUE(view.isDataValid());
    EXPECT_EQ(view.averageLevels().size(), 1024);
}

TEST_F(TimeslotTest, OnlyThirtyTwoBarsYetAMarkerFarOutPrintsItsReading)
{
    QList<double> many;
    // The levels run from -20 down to -26, all well above the bottom at -60, so no bar is missing
    // merely because it is too low.
    for (int i = 0; i < 1024; ++i)
        many << watts(-20 - i % 7);
    view.setData(powers(many));
    QTemporaryDir dir;
    QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
    // Stored marker numbers count from 1, so 100 stands for slot 99.
    settings.setValue("TimeslotView/tslv.val.m1", 100);
    view.readSettings(&settings);
    EXPECT_EQ(view.markerSlot(0), 99);
    auto device = render();
    EXPECT_EQ(averageBars(*device).size(), 32);
    EXPECT_TRUE(device->findText(QStringLiteral("M1|Tsl 100")));
    // Slot 99 has the level -20 - 99 % 7 = -20 - 1 = -21. The reading comes from the data and does
    // not need the bar to be drawn.
    EXPECT_TRUE(device->findText(view.formatLevel(-20 - 99 % 7, false, 3, false)));
    EXPECT_EQ(view.iMarginBottom, 90);
}

TEST_F(TimeslotTest, MarkerSlotOfOtherNumbersIsMinusOne)
{
    // Any number outside 0 to 3 must be caught before it is used as an index; the answer is the
    // same -1 as for a marker that is not placed.
    for (int marker : {4, -1, 100, std::numeric_limits<int>::min()})
        EXPECT_EQ(view.markerSlot(marker), -1) << marker;
    for (int marker = 0; marker < 4; ++marker)
        EXPECT_EQ(view.markerSlot(marker), -1) << "not placed";
}

TEST_F(TimeslotTest, BarEdgeCases)
{
    // Bar 0: peak below its average; bar 1: average at the bottom; bar 2:
    // average at the top; bar 3: an ordinary bar with its peak.
    view.setPeakVisible(true);
    // The limits go through the same conversion as the data, so bars 1 and 2 lie exactly on them.
    // With plain numbers a difference in the last bit could put them on either side.
    view.setYMin(levelOf(watts(-60)));
    view.setYMax(levelOf(watts(20)));
    view.setData(powers({watts(-30), watts(-60), watts(20), watts(-40)},
                        {watts(-35), watts(-50), watts(20), watts(-32)}));
    QTemporaryDir dir;
    QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
    // The stored 3 is slot 2, the bar at the top of the scale.
    settings.setValue("TimeslotView/tslv.val.m1", 3);
    view.readSettings(&settings);
    auto device = render();
    const QVector<QRectF> averages = averageBars(*device);
    ASSERT_EQ(averages.size(), 3) << "none at the bottom of the scale";
    // Bar 1 was not drawn, so index 1 in paint order is bar 2, whose upper edge meets the plot
    // top.
    EXPECT_EQ(int(averages[1].top()), view.levelY(view.yMax()));
    const QVector<QRectF> peaks = peakBars(*device);
    // Bar 0 drops out with -35 below its average of -30. Bar 1 shows its peak although its average
    // has no bar, and in bar 2 a peak equal to the average is still drawn.
    ASSERT_EQ(peaks.size(), 3) << "none below its average";
    // The marker on the bar at the top: its reading, but neither arrow nor name.
    EXPECT_TRUE(device->findText(QStringLiteral("M1|Tsl 3")));
    // This relies on findText comparing whole texts, as "M1|Tsl 3" was found just before.
    EXPECT_FALSE(device->findText(QStringLiteral("M1")));
}

// A bar above the scale is clipped at the plot top like one exactly at the
// top; only the over-range mark tells them apart.
TEST_F(TimeslotTest, BarsAboveTheScaleCarryAnOverrangeMark)
{
    view.setYMin(levelOf(watts(-60)));
    view.setYMax(levelOf(watts(20)));
    // A mark is recognised by its outline and fill colours together with its three corners; the
    // boxes come back in paint order.
    auto marks = [&](const RecordingPaintDevice& device) {
        QVector<QRectF> found;
        const QColor outline = slot(ColorSlot::CursorLine).lighter(120);
        const QColor fill = slot(ColorSlot::PanelBackground);
        for (const PaintRecord& r : device.ofKind(PaintRecord::Polygon))
            if (r.pen.color() == outline && r.brush.color() == fill && r.points.size() == 3)
                found << r.box;
        return found;
    };
    // Bar 0 exactly at the top, bar 1 above it, bar 2 below, bar 3 only its
    // peak above.
    view.setPeakVisible(true);
    // In bar 1 both values are above 20 and still share one mark. In bar 3 the average of 0 fits
    // the scale and only the peak of 25 exceeds it.
    view.setData(powers({watts(20), watts(35), watts(-10), watts(0)}, {watts(20), watts(36), watts(-5), watts(25)}));
    auto device = render();
    const QVector<QRectF> found = marks(*device);
    ASSERT_EQ(found.size(), 2);
    const int top = view.levelY(view.yMax());
    for (int k = 0; k < 2; ++k) {
        // The first mark found belongs to bar 1 and the second to bar 3; bar 0 lies exactly on the
        // limit and has none.
        const QRect bar = view.barRect(k == 0 ? 1 : 3);
        EXPECT_GE(found[k].left(), bar.left()) << k;
        // QRect::right() is the last pixel inside, left + width - 1, while QRectF::right() is left
        // + width, hence the extra 1.
        EXPECT_LE(found[k].right(), bar.right() + 1) << k;
        EXPECT_GE(found[k].top(), top) << "inside the plot, not in the heading";
        EXPECT_LE(found[k].top(), top + 3);
    }
    // Without the peaks only the average above the scale is marked.
    view.setPeakVisible(false);
    // Only bar 1 remains, as its average of 35 exceeds the scale by itself.
    EXPECT_EQ(marks(*render()).size(), 1);
}

TEST_F(TimeslotTest, PeaksWithOneMarkerGiveThreeRows)
{
    view.setPeakVisible(true);
    view.setData(powers({watts(-30), watts(-20)}, {watts(-27), watts(-15)}));
    placeMarker(1);
    EXPECT_EQ(view.markerSlot(0), 1);
    auto device = render();
    EXPECT_EQ(view.iMarginBottom, 90);
    EXPECT_TRUE(device->findText(QStringLiteral("M1|Tsl 2")));
    EXPECT_TRUE(device->findText(QStringLiteral("M1")));
    // The row names are padded to five characters and have to be matched with their blanks. The
    // bare "Pk" further down is a separate text.
    for (const char* row : {"Av   ", "Pk   ", "Pk/Av"})
        EXPECT_TRUE(device->findText(QLatin1String(row))) << row;
    EXPECT_TRUE(device->findText(view.formatLevel(-20, false, 3, false)));
    EXPECT_TRUE(device->findText(view.formatLevel(-15, false, 3, false)));
    // The third row is the distance between peak and average, -15 - (-20) = 5, formatted as a
    // difference: the second argument is true, as for the level per division.
    EXPECT_TRUE(device->findText(view.formatLevel(5, true, 3, false)));
    EXPECT_TRUE(device->findText(QStringLiteral("Pk")));
}

TEST_F(TimeslotTest, NonFiniteLevelsDrawNoBarAndReadDashes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    view.setPeakVisible(true);
    // Slot 0 is not a number and slot 1 is infinite in both lists; slot 2 is ordinary and gives
    // the single bar of each kind.
    view.setData(powers({nan, inf, watts(-30)}, {nan, inf, watts(-20)}));
    QTemporaryDir dir;
    QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
    // Stored as 1 and 2, the markers sit on slots 0 and 1, the two without a usable level.
    settings.setValue("TimeslotView/tslv.val.m1", 1);
    settings.setValue("TimeslotView/tslv.val.m2", 2);
    view.readSettings(&settings);
    auto device = render();
    EXPECT_EQ(averageBars(*device).size(), 1);
    EXPECT_EQ(peakBars(*device).size(), 1);
    int dashes = 0;
    for (const QString& t : device->texts())
        dashes += t == QLatin1String("---") ? 1 : 0;
    // Average, peak and their difference give dashes for each marker, 2 * 3 = 6. The difference
    // fails too, as infinity minus infinity is not a number.
    EXPECT_EQ(dashes, 6) << "three rows of two markers";
}

TEST_F(TimeslotTest, NarrowViewKeepsOnlyTheWidthText)
{
    view.setAveraging(8);
    // At 300 pixels the averaging and division texts are dropped; 301 is enough to bring the
    // averaging text back.
    view.resize(300, 300);
    auto device = render();
    EXPECT_FALSE(device->findText(QStringLiteral("Aver: 8")));
    EXPECT_FALSE(device->findText(view.formatLevel(10, true, 3, true) + QStringLiteral("/div")));
    EXPECT_TRUE(device->findText(QStringLiteral("Width: ") + formatSeconds(0)));

    view.resize(301, 300);
    // The acquisition time has no text of its own here but is appended to the averaging text.
    view.setAcquisitionTime(35, true);
    device = render();
    EXPECT_TRUE(device->findText(QStringLiteral("Aver: 8   [AcqT 35 ms]")));

    view.setWidthTextVisible(false);
    EXPECT_FALSE(render()->findText(QStringLiteral("Width: ") + formatSeconds(0)));
    // Switched on again so that the next check shows setInfoTextsVisible hiding the width text by
    // itself.
    view.setWidthTextVisible(true);
    view.setInfoTextsVisible(false);
    device = render();
    EXPECT_FALSE(device->findText(QStringLiteral("Width: ") + formatSeconds(0)));
    EXPECT_FALSE(device->findText(QStringLiteral("Aver: 8   [AcqT 35 ms]")));
}

TEST_F(TimeslotTest, TriggerDraggedAboveTheScale)
{
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QSignalSpy spy(&view, &CWidgetTimeslot::trigger_level_changed);
    // Setting the level from code emits no signal; the spy already listens, and the one signal
    // counted below comes from the drag.
    view.setTriggerLevel(-30);
    const QPoint at(view.width() / 2, view.levelY(-30));
    // The press is 4 pixels off the line and still takes hold of it, so the line has some grab
    // range.
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, at + QPoint(0, 4));
    // Two pixels from the upper edge of the widget lies above the plot, so the level goes past the
    // maximum instead of stopping there.
    QTest::mouseMove(&view, QPoint(at.x(), 2));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(at.x(), 2));
    ASSERT_EQ(spy.count(), 1);
    const double level = spy.at(0).at(0).toDouble();
    EXPECT_GT(level, view.yMax());
    EXPECT_EQ(view.triggerLevel(), level);
    EXPECT_EQ(view.markerSlot(0), -1) << "the drag placed no marker";

    // Above the scale: the up-pointing triangle instead of the line.
    auto device = render();
    const QColor trigger = slot(ColorSlot::TriggerSymbol);
    bool triangle = false;
    // The limit on the lower edge of the box ties the match to a triangle near the top of the
    // widget.
    for (const PaintRecord& r : device->ofKind(PaintRecord::Polygon))
        triangle = triangle || (r.brush.color() == trigger && r.points.size() == 3 && r.box.bottom() <= 18.5);
    EXPECT_TRUE(triangle);
    EXPECT_FALSE(device->findText(QStringLiteral("T")));

    // Without the line nothing can be dragged.
    view.setTriggerLevel(-30);
    // The same press as before now meets no line: neither the signal count nor the level changes.
    view.setTriggerLineVisible(false);
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(&view, QPoint(at.x(), 40));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(at.x(), 40));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(view.triggerLevel(), -30);
}

TEST_F(TimeslotTest, MarkersFollowTheMouse)
{
    view.setData(powers(QVector<double>(8, watts(-55)).toList()));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // With the trigger line hidden, a press in the plot cannot take hold of it instead of placing
    // a marker.
    view.setTriggerLineVisible(false);
    // The bars reach from -60 to -55, so a point at -58 lies inside them.
    const int y = view.levelY(-58);
    QSignalSpy placed(&view, &CWidgetTimeslot::markers_placed);
    // A click without moving places nothing.
    const QPoint on2(view.barRect(2).center().x(), y);
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, on2);
    EXPECT_EQ(view.markerSlot(0), -1);
    EXPECT_EQ(placed.count(), 0);
    // A drag across the bars moves the marker bar by bar.
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, on2 + QPoint(-1, 0));
    for (int bar = 2; bar <= 5; ++bar) {
        QTest::mouseMove(&view, QPoint(view.barRect(bar).center().x(), y));
        EXPECT_EQ(view.markerSlot(0), bar);
    }
    // Between bars it stays.
    QTest::mouseMove(&view, QPoint(view.barRect(6).left() - 2, y));
    EXPECT_EQ(view.markerSlot(0), 5);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(view.barRect(6).left() - 2, y));
    EXPECT_EQ(view.markerSlot(0), 5);
    EXPECT_EQ(placed.count(), 1) << "once, when the mouse lets go";
    // The places count from 1 with 0 for a marker not placed: slot 5 is reported as 6.
    EXPECT_EQ(view.markerPlaces(), (CWidgetTimeslot::MarkerPlaces{6, 0, 0, 0}));

    // The second marker from the menu; dragging it out of the plot removes it.
    // The reading boxes below the plot have raised its bottom meanwhile.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.iMarginBottom, 90);
    // The height is computed anew because the larger margin has shifted the level scale; the old y
    // would now mean another level.
    const QPoint again(on2.x(), view.levelY(-58));
    view.markerActions()[1]->trigger();
    EXPECT_EQ(view.activeMarker(), 1);
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, again);
    QTest::mouseMove(&view, again + QPoint(1, 0));
    EXPECT_EQ(view.markerSlot(1), 2);
    // x = 5 is left of the plot. Leaving the plot during the drag takes away the active marker
    // only, so marker 0 keeps its slot.
    QTest::mouseMove(&view, QPoint(5, again.y()));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(5, again.y()));
    EXPECT_EQ(view.markerSlot(1), -1);
    EXPECT_EQ(view.markerSlot(0), 5);
    EXPECT_EQ(placed.count(), 1) << "placed and taken away again: nothing moved";
}

TEST_F(TimeslotTest, GuardedScalesRenderAtOnce)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The first seven cases each break one rule: division above zero, top above bottom, all three
    // finite. The last one is valid but spans 2e300 in steps of 1e-300, so a loop drawing each
    // grid line would not end.
    struct Case {
        double top;
        double bottom;
        double division;
    } cases[] = {{20, -60, 0}, {20, -60, -10}, {-60, 20, 10}, {0, 0, 10}, {inf, -60, 10}, {20, nan, 10},
                 {20, -60, nan}, {1e300, -1e300, 1e-300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.top << " " << c.bottom << " " << c.division);
        // A new view for each case, so that no limit or trigger level is left over from the
        // previous one.
        CWidgetTimeslot v;
        v.resize(kSize);
        v.setYMax(c.top);
        v.setYMin(c.bottom);
        v.setYDiv(c.division);
        v.setData(powers(QVector<double>(8, watts(-55)).toList()));
        RecordingPaintDevice device(kSize);
        v.render(&device);
        const bool valid = c.division > 0 && c.top > c.bottom && std::isfinite(c.top) && std::isfinite(c.bottom)
                           && std::isfinite(c.division);
        EXPECT_EQ(averageBars(device).isEmpty(), !valid);
        // The limit holds for valid scales too; it is what the last case is about.
        EXPECT_LE(device.ofKind(PaintRecord::Lines).size(), 12000) << "bounded scale loops";
        EXPECT_TRUE(device.findText(QStringLiteral("Aver: OFF")));
        // The mouse leaves an invalid scale alone.
        QMouseEvent press(QEvent::MouseButtonPress, QPoint(300, 200), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&v, &press);
        QMouseEvent move(QEvent::MouseMove, QPoint(300, 100), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&v, &move);
        // Converting a pixel to a level on an invalid scale could give a value that is not finite,
        // and the drag must not store it.
        EXPECT_TRUE(std::isfinite(v.triggerLevel()));
    }
}

TEST_F(TimeslotTest, SettingsKeepTheMarkerSlots)
{
    view.setData(powers({1e-3, 1e-3, 1e-3, 1e-3}));
    QTemporaryDir dir;
    const QString path = dir.filePath("s.ini");
    {
        // The inner block ends the life of this QSettings object, which writes its values to the
        // file before the next one opens it.
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue("TimeslotView/tslv.val.m1", 3);
        settings.setValue("TimeslotView/tslv.val.m2", -7);
        settings.setValue("TimeslotView/tslv.val.m3", "junk");
        view.readSettings(&settings);
    }
    EXPECT_EQ(view.markerSlot(0), 2);
    EXPECT_EQ(view.markerSlot(1), -1) << "a stored slot below 0 reads as not placed";
    EXPECT_EQ(view.markerSlot(2), -1);
    EXPECT_EQ(view.markerSlot(3), -1);
    {
        QSettings settings(path, QSettings::IniFormat);
        view.writeSettings(&settings);
    }
    QSettings check(path, QSettings::IniFormat);
    EXPECT_EQ(check.value("TimeslotView/tslv.val.m1").toInt(), 3);
    // The -7 from the file is written back as 0, so a bad value is gone after one round of reading
    // and writing.
    EXPECT_EQ(check.value("TimeslotView/tslv.val.m2").toInt(), 0);
    CWidgetTimeslot other;
    other.readSettings(&check);
    // This view has no data at all; a stored slot is restored without being checked against the
    // slots measured.
    EXPECT_EQ(other.markerSlot(0), 2);
    // Both calls have to return without touching the null pointer; there is nothing else to check.
    view.readSettings(nullptr);
    view.writeSettings(nullptr);
}

TEST_F(TimeslotTest, MenusLabelsMessageAndOffset)
{
    QMenuBar bar;
    view.addMenuBarEntries(&bar);
    // A null menu bar is accepted and adds nothing: the bar still has one entry.
    view.addMenuBarEntries(nullptr);
    ASSERT_EQ(bar.actions().size(), 1);
    QMenu* menu = bar.actions()[0]->menu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title(), QStringLiteral("Marker"));
    // The lists compare pointers, so both menus hold the same actions and share their check marks.
    EXPECT_EQ(menu->actions(), view.markerActions());
    EXPECT_EQ(view.markerMenu()->actions(), view.markerActions());
    EXPECT_EQ(view.markerActions()[3]->text(), QStringLiteral("Marker 4"));
    EXPECT_TRUE(view.markerActions()[0]->isChecked());
    view.markerActions()[2]->trigger();
    EXPECT_EQ(view.activeMarker(), 2);

    view.setLevelOffset(12.5);
    EXPECT_EQ(view.levelOffset(), 12.5);

    // A label is split at the bar character, and the blanks around each part are removed: " FLT |
    // RRC |x" gives "FLT" and "RRC".
    view.setLabels({QStringLiteral("ATT|10 dB"), QStringLiteral(" FLT | RRC |x")});
    view.setMessage(QStringLiteral("No trigger"));
    auto device = render();
    for (const char* text : {"ATT", "10 dB", "FLT", "RRC", "No trigger"})
        EXPECT_TRUE(device->findText(QLatin1String(text))) << text;
    // An empty message takes the text away, as an empty list does with the labels.
    view.setMessage(QString());
    view.setLabels({});
    device = render();
    EXPECT_FALSE(device->findText(QStringLiteral("No trigger")));
    EXPECT_FALSE(device->findText(QStringLiteral("ATT")));
}

TEST_F(TimeslotTest, PaintToFollowsTheRectangle)
{
    view.setData(powers(QVector<double>(8, watts(-55)).toList()));
    view.bSimulation = true;
    RecordingPaintDevice device(QSize(900, 700));
    QPainter painter(&device);
    // The rectangle has the size of the view, so everything is shifted by 100 and 50 but not
    // scaled.
    view.paintTo(&painter, QRect(100, 50, 640, 480));
    view.paintTo(nullptr, QRect(0, 0, 10, 10));
    painter.end();
    const PaintRecord* text = device.findText(QStringLiteral("Aver: OFF"));
    ASSERT_TRUE(text);
    EXPECT_GT(text->box.left(), 100);
    // The text stands in the bottom margin, which is 20 high without markers: below 50 + 480 - 20
    // = 510 on the device.
    EXPECT_GT(text->box.top(), 50 + 480 - 20);
    EXPECT_TRUE(device.findText(QStringLiteral("SIMULATION")));
    const QVector<QRectF> bars = averageBars(device);
    ASSERT_EQ(bars.size(), 8);
    // barRect stays in the widget's own coordinates, so the left edge of the rectangle has to be
    // added.
    EXPECT_EQ(int(bars[0].left()), view.barRect(0).left() + 100);
}
