// The data-log view's mouse: band and wheel zoom in time, level zoom,
// point marks and the dragged reading lines.
#include "displays/cwidgetlog.h"

#include "displays/pixelmath.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kZoomSteps = CWidgetLog::LevelZoomSteps;
} // namespace

void CWidgetLog::mousePressEvent(QMouseEvent* event)
{
    if (!m_disabled && event->button() == Qt::LeftButton)
        handleMouse(MouseEvent::Press, event->pos(), 0);
}

void CWidgetLog::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_disabled)
        handleMouse(MouseEvent::Release, event->pos(), 0);
}

void CWidgetLog::mouseMoveEvent(QMouseEvent* event)
{
    // Qt sends moves without a pressed button only while mouse tracking is on, and the idle cursor
    // shapes depend on those moves.
    if (!m_disabled)
        handleMouse(MouseEvent::Move, event->pos(), 0);
}

void CWidgetLog::wheelEvent(QWheelEvent* event)
{
    // A sideways swipe or tilt has no direction here.
    if (event->angleDelta().y() == 0) {
        // An ignored wheel event goes on to the parent widget, so a surrounding scroll area can
        // still use it.
        event->ignore();
        return;
    }
    // Only the sign of the delta matters further on: one event makes one zoom step however far the
    // wheel turned.
    const QPoint pos = event->position().toPoint();
    if (!m_disabled && handleMouse(MouseEvent::Wheel, pos, event->angleDelta().y()))
        event->accept();
    else
        event->ignore();
}

void CWidgetLog::keyPressEvent(QKeyEvent* event) { event->ignore(); }
void CWidgetLog::keyReleaseEvent(QKeyEvent* event) { event->ignore(); }

// Level lines are tested first, so where both kinds are in reach the vertical arrow wins. The
// reach of 4 pixels equals the "< 5" of grabLine on whole pixels; change both together.
void CWidgetLog::updateIdleCursor(int x, int y, int trace, int paneTop)
{
    const Trace& tc = m_traces[trace];
    if (m_levelLinesShown) {
        const int y1 = paneTop + yOf(trace, tc.level1, m_paneHeight);
        const int y2 = paneTop + yOf(trace, tc.level2, m_paneHeight);
        if (std::abs(y - y1) <= 4 || std::abs(y - y2) <= 4) {
            setCursor(Qt::SplitVCursor);
            return;
        }
    }
    if (m_timeLinesShown) {
        const int x1 = m_plotLeft + xOf(m_timeLine1);
        const int x2 = m_plotLeft + xOf(m_timeLine2);
        if (std::abs(x - x1) <= 4 || std::abs(x - x2) <= 4) {
            setCursor(Qt::SplitHCursor);
            return;
        }
    }
    setCursor(Qt::ArrowCursor);
}

// Returns 1 or 2 for a level line, 3 or 4 for a time line and 0 for none. handleMouse keeps the
// number in m_grabbedLine and relies on level lines being the numbers up to 2.
int CWidgetLog::grabLine(int x, int y, int trace, int paneTop) const
{
    const Trace& tc = m_traces[trace];
    const int d1 = std::abs(y - (paneTop + yOf(trace, tc.level1, m_paneHeight)));
    const int d2 = std::abs(y - (paneTop + yOf(trace, tc.level2, m_paneHeight)));
    const int d3 = std::abs(x - (m_plotLeft + xOf(m_timeLine1)));
    const int d4 = std::abs(x - (m_plotLeft + xOf(m_timeLine2)));
    if (m_levelLinesShown && m_timeLinesShown) {
        const int level = d2 < d1 ? 2 : 1;
        const int dl = std::min(d1, d2);
        const int time = d4 < d3 ? 4 : 3;
        const int dt = std::min(d3, d4);
        if (dl < 5 && dl < dt)
            return level;
        if (dt < 5 && dt < dl)
            return time;
        return 0;
    }
    if (m_levelLinesShown) {
        if (d2 < d1 && d2 < 5)
            return 2;
        return d1 < 5 ? 1 : 0;
    }
    if (m_timeLinesShown) {
        if (d4 < d3 && d4 < 5)
            return 4;
        return d3 < 5 ? 3 : 0;
    }
    return 0;
}

// Drops the point of each trace and returns to idle, so the next press can grab a line or start a
// band again.
void CWidgetLog::clearPointMarks()
{
    for (int t = 0; t < CWidgetLog::TraceCount; ++t)
        m_traces[t].pointSet = false;
    m_mouseMode = 0;
    setCursor(Qt::ArrowCursor);
    update();
}

bool CWidgetLog::handleMouse(MouseEvent kind, const QPoint& pos, int delta)
{
    // Outside the panes just the cursor shape changes. The sideways arrow appears over the marked
    // part of the overview bar, unless that part fills the whole bar.
    int trace = -1;
    int paneTop = 0;
    if (!paneAt(pos.y(), &trace, &paneTop)) {
        Qt::CursorShape shape = Qt::ArrowCursor;
        const int L = m_plotRight - m_plotLeft;
        if (m_mouseMode == 0 && pos.y() >= m_barY && pos.y() <= m_barY + 8 && pos.x() >= m_plotLeft
            && pos.x() <= m_plotRight && m_timeSpan > 0) {
            // The same mapping as in drawOverviewBar, so the cursor changes where the mark is
            // drawn. With L 600, a span of 3600 s and a view from 900 s, the mark starts 150
            // pixels into the bar.
            const int from = m_plotLeft + truncToPixel(m_viewStart * L / m_timeSpan);
            const int to = m_plotLeft + truncToPixel(L * viewEnd() / m_timeSpan);
            const bool wholeBar = from <= m_plotLeft && to >= m_plotRight;
            if (!wholeBar && pos.x() >= from && pos.x() <= to)
                shape = Qt::SplitHCursor;
        }
        setCursor(shape);
        return false;
    }
    // Past the left or right plot edge a drag keeps working and yields the time at that edge.
    const int x = std::max(m_plotLeft, std::min(m_plotRight, pos.x()));
    const int y = pos.y();
    Trace& tc = m_traces[trace];
    // The modes are 0 idle, 1 button down and not yet moved, 2 point marked, 3 band being drawn, 4
    // band finished and waiting for the wheel, 5 line being dragged. The renderer reads modes 3
    // and 4 to draw the band. The returned bool matters to wheelEvent, which accepts or ignores
    // the event by it.
    switch (m_mouseMode) {
    case 0:
        if (kind == MouseEvent::Move) {
            updateIdleCursor(x, y, trace, paneTop);
            return true;
        }
        if (kind == MouseEvent::Press) {
            // A line in reach takes the press. Otherwise mode 1 leaves the choice to the next
            // event: a move starts a band, a release marks a point.
            m_grabbedLine = grabLine(x, y, trace, paneTop);
            if (m_grabbedLine != 0) {
                m_mouseMode = 5;
                setCursor(m_grabbedLine <= 2 ? Qt::SplitVCursor : Qt::SplitHCursor);
            } else {
                m_mouseMode = 1;
            }
            return true;
        }
        if (kind == MouseEvent::Wheel && delta <= 0)
            return timeZoomBack();
        return false;
    case 1:
        if (kind == MouseEvent::Move) {
            // Both ends start at the same time, so the band has no width until the next move. It
            // begins at the first move, not at the press.
            m_bandStart = m_bandEnd = timeAtX(x);
            m_mouseMode = 3;
            setCursor(Qt::CrossCursor);
            update();
            return true;
        }
        if (kind == MouseEvent::Release) {
            tc.pointLevel = levelAtY(trace, y, paneTop);
            tc.pointTime = timeAtX(x);
            tc.pointSet = true;
            m_click = QPoint(x, y);
            m_mouseMode = 2;
            update();
            return true;
        }
        return false;
    case 2:
        if (kind == MouseEvent::Press) {
            clearPointMarks();
            return true;
        }
        if (kind == MouseEvent::Move) {
            // The sum of both distances gives a little slack for a shaking hand: 20 across and 11
            // down make 31 and clear the mark, 20 and 10 do not.
            if (std::abs(x - m_click.x()) + std::abs(y - m_click.y()) > 30)
                clearPointMarks();
            return true;
        }
        if (kind == MouseEvent::Wheel)
            return levelZoom(trace, delta);
        return false;
    case 3:
        if (kind == MouseEvent::Move) {
            m_bandEnd = timeAtX(x);
            update();
            return true;
        }
        if (kind == MouseEvent::Release) {
            m_mouseMode = 4;
            setCursor(Qt::ArrowCursor);
            update();
            return true;
        }
        return false;
    case 4:
        if (kind == MouseEvent::Press) {
            m_mouseMode = 0;
            setCursor(Qt::ArrowCursor);
            update();
            return true;
        }
        if (kind == MouseEvent::Wheel) {
            // Either wheel direction ends the band; only turning forward zooms into it.
            m_mouseMode = 0;
            if (delta > 0)
                timeZoomIntoBand();
            return true;
        }
        return false;
    case 5:
        if (kind == MouseEvent::Move) {
            switch (m_grabbedLine) {
            case 1: tc.level1 = levelAtY(trace, y, paneTop); break;
            case 2: tc.level2 = levelAtY(trace, y, paneTop); break;
            case 3: m_timeLine1 = timeAtX(x); break;
            case 4: m_timeLine2 = timeAtX(x); break;
            default: break;
            }
            update();
            return true;
        }
        if (kind == MouseEvent::Release) {
            m_mouseMode = 0;
            m_grabbedLine = 0;
            setCursor(Qt::ArrowCursor);
            update();
            return true;
        }
        return false;
    default:
        return false;
    }
}

// Zooming in halves the range around the marked level and stacks the old range; zooming out takes
// it back. With top 10, bottom -10 and a mark at 4, span is 10 and the new range runs from -1 to
// 9. False means the stack is full or empty.
bool CWidgetLog::levelZoom(int trace, int delta)
{
    Trace& tc = m_traces[trace];
    tc.autoLevel = false;
    if (delta > 0) {
        if (tc.zoomDepth >= kZoomSteps)
            return false;
        // tc refers to the trace that the setters below are given, so the old range is saved and
        // the span computed before they run.
        tc.zoomTops[tc.zoomDepth] = tc.top;
        tc.zoomBottoms[tc.zoomDepth] = tc.bottom;
        ++tc.zoomDepth;
        const double span = (tc.top - tc.bottom) / 2;
        setTraceYMax(tc.pointLevel + span / 2, trace);
        setTraceYMin(tc.pointLevel - span / 2, trace);
        setTraceYDiv(divisionForSpan(span), trace);
    } else {
        if (tc.zoomDepth <= 0)
            return false;
        // zoomDepth is the next free slot, so it is lowered before reading the last saved range.
        --tc.zoomDepth;
        const double top = tc.zoomTops[tc.zoomDepth];
        const double bottom = tc.zoomBottoms[tc.zoomDepth];
        setTraceYMax(top, trace);
        setTraceYMin(bottom, trace);
        setTraceYDiv(divisionForSpan(top - bottom), trace);
    }
    update();
    return true;
}

// Remembers the current view, then sets one that starts on a multiple of its own division and
// covers the band. The width test is negated so that NaN returns there as well.
void CWidgetLog::timeZoomIntoBand()
{
    const double lo = std::min(m_bandStart, m_bandEnd);
    const double hi = std::max(m_bandStart, m_bandEnd);
    // A band without width (drawn straight up or down) says nothing.
    if (!(hi - lo >= 1e-12))
        return;
    // Start and end are pushed together, before m_viewStart changes; timeZoomBack takes one from
    // each list and needs them equally long.
    m_zoomStarts << m_viewStart;
    m_zoomEnds << viewEnd();
    double g = roundUpToStep125(hi - lo);
    const double v = g / 10;
    // Moving the start down to a multiple of v can push hi out of the view. With lo 12.95, hi 14.9
    // and a rounded width of 2, v is 0.2 and e is 12.8; the view would end at 14.8, so the width
    // is rounded again from e.
    const double e = std::trunc(lo / v) * v;
    if (hi > e + g)
        g = roundUpToStep125(hi - e);
    if (e >= 0) {
        m_viewStart = e;
        rebuildColumns();
    }
    if (g / 10 > 0) {
        m_timeDiv = g / 10;
        rebuildColumns();
    }
    setAutoLevelAll(false);
    update();
}

// Undoes the latest band zoom, newest first. A saved view from 10 to 60 s gives 5 s per division.
// With nothing saved it returns false, and the wheel event passes on to the parent.
bool CWidgetLog::timeZoomBack()
{
    if (m_zoomStarts.isEmpty())
        return false;
    const double s = m_zoomStarts.takeLast();
    const double e = m_zoomEnds.takeLast();
    if (s >= 0)
        m_viewStart = s;
    if ((e - s) / 10 > 0)
        m_timeDiv = (e - s) / 10;
    rebuildColumns();
    setAutoLevelAll(false);
    update();
    return true;
}

void CWidgetLog::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_disabled)
        return;
    int trace = -1;
    int paneTop = 0;
    const int x = event->pos().x();
    if (!paneAt(event->pos().y(), &trace, &paneTop) || x < m_plotLeft || x > m_plotRight)
        return;
    // The trace is stored before setChecked, which emits toggled when the state changes, and
    // before exec, which blocks until the menu closes.
    m_contextTrace = trace;
    m_showStatistics->setChecked(m_traces[trace].envelope);
    m_menu->exec(event->globalPos());
}
