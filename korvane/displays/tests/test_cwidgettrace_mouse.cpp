// The trace view under the mouse, wheel and keys (QTest events), and its
// menus.
#define QTEST_QPA_MOUSE_HANDLING
#include "displays/cdlgotamarkers.h"
#include "displays/cwidgettrace.h"
#include "displaytestsupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <vector>

namespace {

// Each test runs on its own 1000 x 600 view, showing -5e-4 to 5e-4 s and -60 to 20 dBm. Times and
// levels are turned into pixels with xOfTime() and yOfLevel(), which depend on the margins of the
// last drawing. As the tests show, interactionState() is 0 when idle, 1 with the button down on no
// line, 2 when a click has armed the level zoom, 4 with a time window marked and 5 while a line is
// dragged.
class TraceMouseTest : public ::testing::Test
{
protected:
    TraceMouseTest()
    {
        // The size is set before settle() draws, so the first pixel positions a test asks for
        // already fit this size.
        view.resize(1000, 600);
        view.show();
        settle();
    }

    // Draws once, so the margins are those the mouse sees.
    void settle()
    {
        // The picture itself is dropped; only the margins that the drawing leaves behind matter.
        // Call settle() again after a change that can move them, such as switching the cursors on,
        // and before computing the next pixel position.
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        view.render(&image);
    }

    // Sends one wheel step straight to the view and returns whether the view took it. False means
    // the view left the event for its parent.
    bool wheel(const QPoint& at, int delta, int sideways = 0)
    {
        // The pixel delta stays empty and the angle delta carries the step, 120 being one notch of
        // an ordinary wheel. Sideways goes into x and delta into y, so wheel(at, 0, 120) has no
        // vertical part.
        QWheelEvent event(QPointF(at), QPointF(view.mapToGlobal(at)), QPoint(), QPoint(sideways, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &event);
        return event.isAccepted();
    }

    // Press and release at the same pixel without a move between them, so the view sees a click
    // and not a drag. On empty plot area the click arms the level zoom, and a second click disarms
    // it.
    void click(const QPoint& at)
    {
        QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, at);
    }

    // A first step of one pixel, as a hand makes it, then the rest.
    void drag(const QPoint& from, const QPoint& to)
    {
        QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, from);
        // The first step goes only right or down. For a target to the left or above, that axis
        // keeps its start value and the whole way is made by the next move.
        QTest::mouseMove(&view, from + QPoint(to.x() > from.x() ? 1 : 0, to.y() > from.y() ? 1 : 0));
        QTest::mouseMove(&view, to);
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, to);
    }

    // A point on empty plot area: away from the trigger line (0 dBm) and
    // the trigger marker.
    QPoint emptySpot() const { return QPoint(view.xOfTime(-3e-4), view.yOfLevel(-40)); }

    CWidgetTrace view;
};

} // namespace

TEST_F(TraceMouseTest, SixteenZoomInsKeepFifteenAndALinLogSwitchEmptiesTheStack)
{
    const QPoint at = emptySpot();
    click(at);
    // The wheel zooms the level only while a click is armed, so the steps below would prove
    // nothing without state 2.
    ASSERT_EQ(view.interactionState(), 2);
    QSignalSpy top(&view, &CWidgetTrace::ymax_changed);
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(wheel(at, 120));
    // All sixteen steps were accepted, but the stack holds no more than fifteen earlier ranges.
    EXPECT_EQ(view.levelZoomDepth(), 15);
    EXPECT_GE(top.size(), 15);
    // The repeated steps shrink the starting 80 dB to 1 dB or less; the 1e-9 allows for rounding
    // in the sums.
    EXPECT_LE(view.yMax() - view.yMin(), 1.0 + 1e-9);
    // The range stays around the clicked level. With 1 dB left, the bottom is expected near -40.5,
    // and the tolerance covers the click's whole-pixel rounding (80 dB over some 490 pixels is
    // about 0.16 dB each) and that of the range itself.
    EXPECT_NEAR(view.yMin(), -40, 1.5);
    EXPECT_TRUE(wheel(at, -120));
    EXPECT_EQ(view.levelZoomDepth(), 14);

    // The stacked ranges are in dBm and would mean nothing on a watt scale, so the switch drops
    // them and disarms the click too.
    view.setLinearMode(true);
    EXPECT_EQ(view.levelZoomDepth(), 0);
    EXPECT_EQ(view.interactionState(), 0);
    const double t = view.yMax(), b = view.yMin();
    // With an empty stack there is no range to return to, so the call must leave both limits
    // exactly as they are, hence the comparison without tolerance.
    view.zoomOutLevel();
    EXPECT_EQ(view.yMax(), t);
    EXPECT_EQ(view.yMin(), b);
}

TEST_F(TraceMouseTest, ZoomInCentresOnTheClickedLevelAndZoomOutRestores)
{
    const QPoint at(view.xOfTime(0), view.yOfLevel(-20));
    click(at);
    // The click lands on a whole pixel, so its level is only close to -20 and is read back from
    // that pixel. The new top is this level plus half of 50 dB, rounded down to a tenth: a click
    // at -20.03 gives 4.97 and so 4.9.
    const double clicked = view.levelAtY(at.y());
    wheel(at, 120);
    // 80 dB x 0.9 = 72, rounded down to 50 dB.
    EXPECT_NEAR(view.yMax(), std::floor((clicked + 25) * 10) * 0.1, 1e-9);
    EXPECT_NEAR(view.yMax() - view.yMin(), 50, 1e-9);
    // One zoom-in was made, so one step back restores the starting 20 and -60 and leaves the stack
    // empty.
    QTest::keyClick(&view, Qt::Key_Minus);
    EXPECT_NEAR(view.yMax(), 20, 1e-9);
    EXPECT_NEAR(view.yMin(), -60, 1e-9);
    EXPECT_EQ(view.interactionState(), 0) << "popping the last range ends the zoom click";
    QTest::keyClick(&view, Qt::Key_Plus);
    EXPECT_EQ(view.levelZoomDepth(), 0) << "keys zoom only while a click is armed";
}

TEST_F(TraceMouseTest, AMoveOfMoreThanFiftyPixelsDisarmsTheZoomClick)
{
    // Both moves are measured from the click and not from the previous move, since the second is
    // only one pixel further than the first.
    const QPoint at = emptySpot();
    click(at);
    ASSERT_EQ(view.interactionState(), 2);
    QTest::mouseMove(&view, at + QPoint(30, 20));
    EXPECT_EQ(view.interactionState(), 2);
    // The distance is the sum of both axes: 30 + 20 = 50 is still allowed, 30 + 21 = 51 is not.
    // Measured as a straight line, this point would be only about 37 pixels away and the zoom
    // would stay armed.
    QTest::mouseMove(&view, at + QPoint(30, 21));
    EXPECT_EQ(view.interactionState(), 0);
}

TEST_F(TraceMouseTest, WheelDownAfterTwoTimeZoomsGoesBackWindowByWindow)
{
    QSignalSpy spy(&view, &CWidgetTrace::time_changed);
    // Marks t1 to t2 by dragging and turns the wheel up in the middle of the mark. An ASSERT in
    // here leaves only the lambda, which is why the test checks the number of signals after each
    // call.
    auto zoomInto = [&](double t1, double t2) {
        drag(QPoint(view.xOfTime(t1), view.yOfLevel(-40)), QPoint(view.xOfTime(t2), view.yOfLevel(-40)));
        ASSERT_EQ(view.interactionState(), 4);
        EXPECT_TRUE(wheel(QPoint(view.xOfTime((t1 + t2) / 2), view.yOfLevel(-40)), 120));
        ASSERT_FALSE(spy.isEmpty());
        // The owner applies the window.
        const double start = spy.last()[0].toDouble();
        const double stop = spy.last()[1].toDouble();
        // The view only asks for a window through time_changed and goes on showing the old one
        // until it is set. setXRange() takes the time per division, so the total is split over ten
        // divisions: 5e-4 s gives 5e-5 s.
        view.setXRange((stop - start) / 10);
        view.setTimeStart(start);
        settle();
    };
    zoomInto(-3e-4, 1e-4);
    ASSERT_EQ(spy.size(), 1);
    const double first = spy[0][1].toDouble() - spy[0][0].toDouble();
    EXPECT_NEAR(first, 5e-4, 1e-12) << "4e-4 s rounds up to 5e-4 s";
    zoomInto(-1e-4, 0);
    ASSERT_EQ(spy.size(), 2);
    // Two windows are now stacked: the starting one and the one from the first zoom.
    EXPECT_EQ(view.timeZoomDepth(), 2);

    // No click is armed and no window is marked here, so the wheel acts on the time-zoom history.
    const QPoint at(view.width() / 2, view.yOfLevel(-40));
    EXPECT_TRUE(wheel(at, -120));
    // Each step back emits the window on top of the stack. Nothing is applied in between, so the
    // second step shows that the windows come from the history and not from what is on display.
    ASSERT_EQ(spy.size(), 3);
    EXPECT_DOUBLE_EQ(spy[2][0].toDouble(), spy[0][0].toDouble());
    EXPECT_DOUBLE_EQ(spy[2][1].toDouble(), spy[0][1].toDouble());
    EXPECT_TRUE(wheel(at, -120));
    ASSERT_EQ(spy.size(), 4);
    // The last entry is the window the view had before the first zoom, -5e-4 to 5e-4 s.
    EXPECT_DOUBLE_EQ(spy[3][0].toDouble(), -5e-4);
    EXPECT_DOUBLE_EQ(spy[3][1].toDouble(), 5e-4);
    EXPECT_FALSE(wheel(at, -120)) << "nothing left: the wheel goes to the parent";
    EXPECT_EQ(spy.size(), 4);
}

// A touch-pad swipe or a tilted wheel has no vertical step: it neither pops
// the level zoom nor the time-zoom history.
TEST_F(TraceMouseTest, ASidewaysWheelChangesNothing)
{
    QSignalSpy spy(&view, &CWidgetTrace::time_changed);
    // Both zooms are set up one level deep before the sideways steps, so that a step wrongly taken
    // as vertical would show in either of them.
    drag(QPoint(view.xOfTime(-3e-4), view.yOfLevel(-40)), QPoint(view.xOfTime(1e-4), view.yOfLevel(-40)));
    ASSERT_EQ(view.interactionState(), 4);
    ASSERT_TRUE(wheel(QPoint(view.xOfTime(-1e-4), view.yOfLevel(-40)), 120));
    ASSERT_EQ(view.timeZoomDepth(), 1);
    ASSERT_EQ(spy.size(), 1);
    const QPoint at = emptySpot();
    click(at);
    ASSERT_TRUE(wheel(at, 120));
    ASSERT_EQ(view.levelZoomDepth(), 1);
    const double top = view.yMax();
    const double bottom = view.yMin();

    // Both directions are tried because the vertical step is 0 each time. A test such as "not
    // greater than zero means down" would take it for a step back and pop the level range.
    for (int sideways : {120, -120}) {
        SCOPED_TRACE(sideways);
        EXPECT_FALSE(wheel(at, 0, sideways)) << "passed on to the parent";
        EXPECT_EQ(view.levelZoomDepth(), 1);
        EXPECT_EQ(view.yMax(), top);
        EXPECT_EQ(view.yMin(), bottom);
        EXPECT_EQ(view.timeZoomDepth(), 1);
        EXPECT_EQ(spy.size(), 1);
    }
    // The real wheel still steps back.
    EXPECT_TRUE(wheel(at, -120));
    EXPECT_EQ(view.levelZoomDepth(), 0);
}

TEST_F(TraceMouseTest, APressInsideTheMarkedWindowZoomsInAndOutsideDropsIt)
{
    QSignalSpy spy(&view, &CWidgetTrace::time_changed);
    drag(QPoint(view.xOfTime(-3e-4), view.yOfLevel(-40)), QPoint(view.xOfTime(-1e-4), view.yOfLevel(-40)));
    ASSERT_EQ(view.interactionState(), 4);
    EXPECT_FALSE(wheel(QPoint(view.xOfTime(-2e-4), view.yOfLevel(-40)), 0)) << "no vertical step, no zoom";
    EXPECT_EQ(view.interactionState(), 4);
    // The zoom happens on the press: the signal is already counted and the state is back to 0
    // before the button is released.
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(view.xOfTime(-2e-4), view.yOfLevel(-40)));
    EXPECT_EQ(spy.size(), 1);
    EXPECT_EQ(view.interactionState(), 0);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(view.xOfTime(-2e-4), view.yOfLevel(-40)));

    drag(QPoint(view.xOfTime(-3e-4), view.yOfLevel(-40)), QPoint(view.xOfTime(-1e-4), view.yOfLevel(-40)));
    // The press at 3e-4 s lies outside the mark from -3e-4 to -1e-4 s. It emits nothing, and the
    // history keeps just the entry of the first zoom.
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(view.xOfTime(3e-4), view.yOfLevel(-40)));
    EXPECT_EQ(spy.size(), 1);
    EXPECT_EQ(view.interactionState(), 0);
    EXPECT_EQ(view.timeZoomDepth(), 1);

    // Wheel down in the marked window: a window of 11 divisions around it.
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(view.xOfTime(3e-4), view.yOfLevel(-40)));
    drag(QPoint(view.xOfTime(-3e-4), view.yOfLevel(-40)), QPoint(view.xOfTime(-1e-4), view.yOfLevel(-40)));
    // The emitted windows are never applied in this test, so a division is still 0.1 ms wide and
    // the result depends on that and not on the width of the mark.
    EXPECT_TRUE(wheel(QPoint(view.xOfTime(-2e-4), view.yOfLevel(-40)), -120));
    ASSERT_EQ(spy.size(), 2);
    EXPECT_NEAR(spy[1][1].toDouble() - spy[1][0].toDouble(), 2e-3, 1e-12) << "11 x 0.1 ms rounds up to 2 ms";
}

TEST_F(TraceMouseTest, APressEquallyNearTwoLinesGrabsNeither)
{
    view.setCursorsEnabled(true, true);
    view.setLevelLines(-20, -50);
    view.setTimeLines(-3e-4, 3e-4);
    settle();
    // Two pixels to the right of the first time line and two below the first level line, so the
    // distances tie.
    const QPoint at(view.xOfTime(-3e-4) + 2, view.yOfLevel(-20) + 2);
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(view.dragKind(), 0);
    // The press is taken, but as the start of a click or of a marked window and not as a drag of a
    // line.
    EXPECT_EQ(view.interactionState(), 1);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_EQ(view.interactionState(), 2) << "the click armed the level zoom";
    // This click only disarms the zoom, so that the next press starts from state 0.
    click(emptySpot());
    ASSERT_EQ(view.interactionState(), 0);

    // One pixel nearer to the level line: that one.
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, at + QPoint(0, -1));
    EXPECT_EQ(view.dragKind(), 1);
    EXPECT_EQ(view.interactionState(), 5);
    QTest::mouseMove(&view, at + QPoint(0, 40));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, at + QPoint(0, 40));
    // The line takes the level under the pointer; the one pixel between the line and the grab
    // point is not carried along.
    EXPECT_NEAR(view.levelLine(0), view.levelAtY(at.y() + 40), 1e-9);
    EXPECT_EQ(view.levelLine(1), -50);
    // A finished line drag returns to idle and does not arm the zoom as a click would.
    EXPECT_EQ(view.interactionState(), 0);
}

TEST_F(TraceMouseTest, DraggingTheTriggerToZeroWattsInLinearModeGivesTheMinimum)
{
    // The limits that follow are in watts, so the linear mode has to be set first. They put 0 W a
    // third of the way up, which leaves room to drag below it.
    view.setLinearMode(true);
    view.setYMax(2e-3);
    view.setYMin(-1e-3);
    view.setTriggerLevel(0);
    view.setTriggerLevelMin(-35);
    settle();
    QSignalSpy spy(&view, &CWidgetTrace::trigger_level_changed);
    // The trigger line at 0 dBm stands at 1 mW on this scale. The grab is made at 2e-4 s to keep
    // clear of the trigger marker at time 0.
    const QPoint from(view.xOfTime(2e-4), view.yOfLevel(1e-3));
    // One pixel below the 0 W line, and well below it.
    for (int to : {view.yOfLevel(0) + 1, view.yOfLevel(-0.5e-3)}) {
        // At or below 0 W there is no level in dBm to take, so the drag has to end at the set
        // minimum of -35.
        ASSERT_LE(view.levelAtY(to), 0);
        drag(from, QPoint(from.x(), to));
        EXPECT_EQ(view.triggerLevel(), -35) << to;
        // Puts the line back to 1 mW, where the next round grabs it. Setting the level this way
        // emits nothing: after both rounds only the two drags are counted.
        view.setTriggerLevel(0);
    }
    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(spy[0][0].toDouble(), -35);

    // Above 0 W: the level of the pointer, within the maximum.
    view.setOffset(3);
    settle();
    // With an offset of 3 dB the line for 0 dBm is drawn at 10^0.3 mW, about 1.995 mW and just
    // below the top of 2 mW, so it has to be grabbed there.
    const QPoint shifted(view.xOfTime(2e-4), view.yOfLevel(std::pow(10.0, 0.3) * 1e-3));
    drag(shifted, QPoint(shifted.x(), view.yOfLevel(1e-4)));
    // The stored level is without the offset. The pointer at 0.1 mW reads -10 dBm, which gives
    // about -13, well above the minimum.
    EXPECT_NEAR(view.triggerLevel(), 10 * std::log10(view.levelAtY(view.yOfLevel(1e-4)) / std::pow(10.0, 0.3)) + 30,
                1e-9);
    ASSERT_EQ(spy.size(), 3);
    // The signal carries the level with the offset added again, here about -10 dBm.
    EXPECT_NEAR(spy[2][0].toDouble(), view.triggerLevel() + 3, 1e-12);
}

TEST_F(TraceMouseTest, TimeLineOneNearTheBottomMovesBothAndTheReleaseEmitsNothing)
{
    view.setCursorsEnabled(false, true);
    settle();
    QSignalSpy level(&view, &CWidgetTrace::trigger_level_changed);
    QSignalSpy time(&view, &CWidgetTrace::trigger_time_changed);
    QSignalSpy zoom(&view, &CWidgetTrace::time_changed);
    // Ten pixels above the lower edge of the plot, where grabbing the first time line takes the
    // second one along.
    const int y = view.height() - view.iMarginBottom - 10;
    const QPoint from(view.xOfTime(-2e-4), y);
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, from);
    EXPECT_EQ(view.dragKind(), 5);
    const QPoint to(view.xOfTime(0), y);
    QTest::mouseMove(&view, to);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_NEAR(view.timeLine(0), view.timeAtX(to.x()), 1e-15);
    // The distance between the lines is kept: from -2e-4 and 2e-4 s they move to about 0 and 4e-4
    // s.
    EXPECT_NEAR(view.timeLine(1) - view.timeLine(0), 4e-4, 1e-15);
    // Moving time lines changes neither the trigger nor the shown window. The sum can be zero only
    // if all three counts are.
    EXPECT_EQ(level.size() + time.size() + zoom.size(), 0);

    // Higher up only the grabbed line moves.
    const QPoint mid(view.xOfTime(view.timeLine(1)), view.yOfLevel(-30));
    drag(mid, mid + QPoint(40, 0));
    EXPECT_NEAR(view.timeLine(1), view.timeAtX(mid.x() + 40), 1e-15);
    EXPECT_NEAR(view.timeLine(0), view.timeAtX(to.x()), 1e-15);
}

TEST_F(TraceMouseTest, TriggerMarkerDragEmitsTheNewDelay)
{
    QSignalSpy spy(&view, &CWidgetTrace::trigger_time_changed);
    const QPoint from(view.xOfTime(0), view.iMarginTop + 5);
    drag(from, QPoint(view.xOfTime(2e-4), view.iMarginTop + 5));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_NEAR(view.triggerTime(), view.timeAtX(view.xOfTime(2e-4)), 1e-15);
    // The delay counts from the trigger to the start of the window: a start of -5e-4 s and a
    // trigger at 2e-4 s give -7e-4 s.
    EXPECT_DOUBLE_EQ(spy[0][0].toDouble(), view.timeStart() - view.triggerTime());
    // Dragged past the window it stops at the edge.
    drag(QPoint(view.xOfTime(view.triggerTime()), view.iMarginTop + 5),
         QPoint(view.width() - view.iMarginRight, view.iMarginTop + 5));
    EXPECT_LE(view.triggerTime(), 5e-4);
}

TEST_F(TraceMouseTest, ReferenceMarkerFollowsThePointerAndTheDialogsLearnIt)
{
    std::vector<double> v(100, 1e-3);
    view.addTrace(100, v.data(), nullptr, nullptr);
    view.setMarkersEnabled(true);
    CDlgMarkers::CMarkerSettings m;
    m.refEnabled = true;
    m.refTime = -1e-4;
    view.MkrSettingsChanged(m);
    settle();
    // At -45 dBm the pointer is far from the trace and the trigger line, both at 0 dBm, so the
    // marker is what gets grabbed.
    drag(QPoint(view.xOfTime(-1e-4), view.yOfLevel(-45)), QPoint(view.xOfTime(1e-4), view.yOfLevel(-45)));
    const double expected = view.timeAtX(view.xOfTime(1e-4));
    EXPECT_NEAR(view.markerSettings().refTime, expected, 1e-15);
    // Both dialogs get the new time, although only one of them is connected at a time; otherwise a
    // later switch would bring back the old position.
    EXPECT_NEAR(view.markerDialog()->markerSettings().refTime, expected, 1e-15);
    EXPECT_NEAR(view.otaMarkerDialog()->markerSettings().refTime, expected, 1e-15);
}

TEST_F(TraceMouseTest, DisabledMouseDoesNothingAndTheWheelGoesToTheParent)
{
    view.setMouseEnabled(false);
    click(emptySpot());
    EXPECT_EQ(view.interactionState(), 0);
    EXPECT_FALSE(wheel(emptySpot(), 120));
    view.setMouseEnabled(true);
    // Here y = 2 lies in the top margin, and in the next call x = 3 lies in the left one. Both
    // calls are refused and leave the state untouched.
    EXPECT_FALSE(view.handleMouse(emptySpot().x(), 2, 1, 0)) << "above the plot";
    EXPECT_FALSE(view.handleMouse(3, emptySpot().y(), 1, 0)) << "left of the plot";
    EXPECT_EQ(view.interactionState(), 0);
}

TEST_F(TraceMouseTest, ReadingsScrollIsClamped)
{
    // Both kinds of cursors add rows to the readings, enough of them to make scrolling possible.
    view.setCursorsEnabled(true, true);
    view.action(QStringLiteral("Right Side"))->trigger();
    ASSERT_TRUE(view.readingsOnRight());
    settle();
    const QPoint strip(view.width() - 20, view.height() / 2);
    for (int i = 0; i < 30; ++i)
        EXPECT_TRUE(wheel(strip, 120));
    // Between drawings the scroll position is held only by a fixed limit of 20. The next drawing
    // knows the number of rows and pulls it back to 16 - 5 = 11.
    EXPECT_EQ(view.readingsScroll(), 20);
    settle();
    // Status, time gate, gate values and level lines: 16 rows, of which the
    // last five stay in view.
    EXPECT_EQ(view.readingsScroll(), 11);
    for (int i = 0; i < 30; ++i)
        wheel(strip, -120);
    // More steps down than there are rows to go back must stop at the first row and not run below
    // zero.
    EXPECT_EQ(view.readingsScroll(), 0);
}

TEST_F(TraceMouseTest, ContextMenuHoldsItsEntriesInOrder)
{
    QStringList top;
    for (QAction* a : view.contextMenu()->actions())
        top << (a->isSeparator() ? QStringLiteral("|") : a->text());
    EXPECT_EQ(top, QStringList({"Log (dBm)", "Lin (Watt)", "|", "Readings", "Trace", "View Mode", "Lines", "Marker...",
                                "|", "Copy To Ref", "Clear Ref"}));
    QStringList lines;
    for (QAction* a : view.action(QStringLiteral("Lines"))->menu()->actions())
        lines << (a->isSeparator() ? QStringLiteral("|") : a->text());
    EXPECT_EQ(lines, QStringList({"Time Gate", "Level", "|", "Time Lines to Window", "Level Lines to Window", "|",
                                  "Measure Mod. Depth"}));
    EXPECT_TRUE(view.action(QStringLiteral("Log (dBm)"))->isChecked());
    EXPECT_TRUE(view.action(QStringLiteral("Normal"))->isChecked());
    EXPECT_FALSE(view.action(QStringLiteral("Normal"))->icon().isNull());
    // The modulation depth is taken between the level lines, so the entry stays disabled until
    // those are on.
    EXPECT_FALSE(view.action(QStringLiteral("Measure Mod. Depth"))->isEnabled());

    EXPECT_NE(popupOpenedBy(&view), nullptr);
    view.setContextMenuEnabled(false);
    EXPECT_EQ(popupOpenedBy(&view), nullptr);
}

TEST_F(TraceMouseTest, MenuSlotsChangeTheView)
{
    // Unticking the only trace ticks trace 1 again.
    view.traceAction(0)->trigger();
    EXPECT_TRUE(view.traceAction(0)->isChecked());
    EXPECT_TRUE(view.traceEnabled(0));
    view.traceAction(2)->trigger();
    EXPECT_TRUE(view.traceEnabled(2));

    view.action(QStringLiteral("Envelope"))->trigger();
    EXPECT_EQ(view.viewMode(), 1);
    view.action(QStringLiteral("Exp. Moving Average"))->trigger();
    EXPECT_EQ(view.viewMode(), 4);

    view.action(QStringLiteral("Level"))->trigger();
    EXPECT_TRUE(view.levelLinesOn());
    EXPECT_TRUE(view.action(QStringLiteral("Measure Mod. Depth"))->isEnabled());
    view.action(QStringLiteral("Measure Mod. Depth"))->trigger();
    EXPECT_TRUE(view.modulationDepthOn());
    view.action(QStringLiteral("Time Gate"))->trigger();
    EXPECT_TRUE(view.timeLinesOn());
    view.action(QStringLiteral("Time Lines to Window"))->trigger();
    // The lines go one tenth of the window in from each edge: -5e-4 + 1e-4 = -4e-4 s, and the same
    // from the right.
    EXPECT_DOUBLE_EQ(view.timeLine(0), -4e-4);
    EXPECT_DOUBLE_EQ(view.timeLine(1), 4e-4);
    view.action(QStringLiteral("Level Lines to Window"))->trigger();
    // A tenth of 80 dB is 8 dB, so -60 + 8 = -52 and 20 - 8 = 12. This comes before the switch to
    // watts below, as the numbers are in dBm.
    EXPECT_DOUBLE_EQ(view.levelLine(0), -52);
    EXPECT_DOUBLE_EQ(view.levelLine(1), 12);
    view.action(QStringLiteral("Lin (Watt)"))->trigger();
    EXPECT_TRUE(view.isLinearMode());

    std::vector<double> v(10, 1e-3);
    for (int i = 0; i < 5; ++i)
        view.addTrace(10, v.data(), nullptr, nullptr);
    view.action(QStringLiteral("Clear Persistence"))->trigger();
    // Of the five stored traces one is kept, so there is still something to copy to the reference.
    EXPECT_EQ(view.history().count(), 1);
    view.action(QStringLiteral("Copy To Ref"))->trigger();
    EXPECT_EQ(view.referenceTrace().size(), 10);
    EXPECT_TRUE(view.referenceEnabled(2));
    view.action(QStringLiteral("Clear Ref"))->trigger();
    EXPECT_FALSE(view.referenceEnabled(0));
    EXPECT_EQ(view.referenceTrace().size(), 10) << "the copy stays";

    QMenuBar bar;
    view.addMenuBarEntries(&bar);
    // A null menu bar must be ignored; the four menus added just before are all that is found.
    view.addMenuBarEntries(nullptr);
    QStringList menus;
    for (QAction* a : bar.actions())
        menus << a->text();
    EXPECT_EQ(menus, QStringList({"Scale", "Traces", "View", "Lines"}));
    EXPECT_EQ(bar.actions()[1]->menu()->actions().size(), 6);
}

TEST_F(TraceMouseTest, MarkerDialogFollowsTheOtaSwitch)
{
    view.ShowMkrDlg();
    EXPECT_TRUE(view.markerDialog()->isVisible());
    EXPECT_FALSE(view.otaMarkerDialog()->isVisible());
    view.hide();
    EXPECT_FALSE(view.markerDialog()->isVisible()) << "hidden with the view";

    CDlgMarkers::CMarkerSettings m;
    m.refEnabled = true;
    m.refTime = 1e-4;
    view.setOtaMarkers(true);
    // The signals are emitted directly, as if the user had changed the dialog, so the test sees
    // which dialog the view listens to.
    emit view.markerDialog()->settingsChanged(m);
    EXPECT_FALSE(view.markerSettings().refEnabled) << "the normal dialog is disconnected";
    emit view.otaMarkerDialog()->settingsChanged(m);
    EXPECT_TRUE(view.markerSettings().refEnabled);
    view.setOtaMarkers(false);
    m.refTime = 2e-4;
    emit view.otaMarkerDialog()->settingsChanged(m);
    // The 2e-4 s from the antenna dialog is ignored after the switch back, and the 1e-4 s it set
    // while connected stays.
    EXPECT_EQ(view.markerSettings().refTime, 1e-4);
    emit view.markerDialog()->settingsChanged(m);
    EXPECT_EQ(view.markerSettings().refTime, 2e-4);
}
