// The trace view's mouse, wheel, keys and menu slots: dragging lines, the
// trigger and markers, level zoom around a clicked level, time zoom into a
// marked window.
#include "displays/cwidgettrace.h"

#include "displays/cdlgotamarkers.h"
#include "displays/pixelmath.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

enum Kind { Press = 1, Release = 2, Move = 3, Wheel = 4 };
// A left press in Idle leads to Dragging when hitTest finds something to grab, otherwise to
// Pressed. From Pressed, a move starts Selecting and a release without a move gives ZoomClick.
// Selecting becomes Selected on release.
enum State { Idle = 0, Pressed = 1, ZoomClick = 2, Selecting = 3, Selected = 4, Dragging = 5 };

// dBm counts from one milliwatt, hence the division by 1000: 30 dBm gives 1000 mW, which is 1 W.
double dbmToWatts(double dBm) { return std::pow(10.0, dBm / 10.0) / 1000.0; }
// Inverse of dbmToWatts; the 30 turns dB over a watt into dBm. It needs a positive argument, since
// zero gives minus infinity and a negative value NaN.
double wattsToDbm(double watts) { return 10.0 * std::log10(watts) + 30.0; }
// Rounded down to 0.1 dB; a value a hair below a tenth (the dBm-W-dBm
// round trip of a saved range) counts as that tenth.
double floorToTenth(double v) { return std::floor(v * 10 + 1e-6) * 0.1; }

// |a - b| of two pixel coordinates, which the pixel maps keep well inside
// the int range.
int distance(int a, int b) { return std::abs(a - b); }

} // namespace

void CWidgetTrace::mousePressEvent(QMouseEvent* event)
{
    // Other buttons start nothing here, so a right click does not begin a drag or a selection.
    if (event->button() == Qt::LeftButton)
        handleMouse(event->pos().x(), event->pos().y(), Press, 0);
}

void CWidgetTrace::mouseReleaseEvent(QMouseEvent* event)
{
    handleMouse(event->pos().x(), event->pos().y(), Release, 0);
}

void CWidgetTrace::mouseMoveEvent(QMouseEvent* event) { handleMouse(event->pos().x(), event->pos().y(), Move, 0); }

void CWidgetTrace::wheelEvent(QWheelEvent* event)
{
    // A sideways swipe or tilt has no direction here.
    if (event->angleDelta().y() == 0) {
        // An ignored wheel event is passed on to the parent widget, so an enclosing scroll area
        // can still use it.
        event->ignore();
        return;
    }
    const QPointF pos = event->position();
    // The result of handleMouse says whether the view used the wheel step; unused steps go on to
    // the parent.
    if (handleMouse(truncToPixel(pos.x()), truncToPixel(pos.y()), Wheel, event->angleDelta().y()))
        event->accept();
    else
        event->ignore();
}

void CWidgetTrace::keyPressEvent(QKeyEvent* event)
{
    // The keys act just while a clicked level is waiting for zoom. Auto-repeat is excluded so that
    // holding a key down zooms one step, not many.
    if (isVisible() && !event->isAutoRepeat() && m_state == ZoomClick) {
        if (event->key() == Qt::Key_Plus || event->text() == QLatin1String("+")) {
            zoomInLevel();
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Minus || event->text() == QLatin1String("-")) {
            zoomOutLevel();
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void CWidgetTrace::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_contextMenuAllowed)
        return;
    // exec blocks until the menu closes, so the state goes back to Idle first and the view does
    // not return from the menu with a half-made selection or a waiting zoom click.
    m_state = Idle;
    setCursor(Qt::ArrowCursor);
    m_menu->exec(event->globalPos());
}

// Trigger level in the units of the vertical axis. m_triggerLevel itself is held in dBm without
// the offset: with -20 dBm and an offset of 10, the logarithmic axis shows -10, while the linear
// axis shows 0.00001 W times m_offsetFactor. dragTo applies the inverse.
double CWidgetTrace::shownTriggerLevel() const
{
    if (bLinearMode)
        return dbmToWatts(m_triggerLevel) * m_offsetFactor;
    return m_offset + m_triggerLevel;
}

// Common entry for mouse and wheel input, returning true when the event was used. The order of
// tests matters: the readings strip and the step back in time zoom are handled before the switch
// on m_state, so their events do not reach the Idle case.
bool CWidgetTrace::handleMouse(int x, int y, int kind, int delta)
{
    if (!m_mouseEnabled)
        return false;
    updateMargins();
    // Start from the plain arrow; the branches below replace it where another cursor applies.
    setCursor(Qt::ArrowCursor);
    const int w = width();
    const int h = height();
    if (y < iMarginTop || y > h - iMarginBottom)
        return false;
    // The 50 pixel strip is tested before the right margin, because it may lie inside that margin.
    // Requiring Idle keeps a drag or selection that moves over the strip from being caught by it.
    if (m_readingsRight && m_state == Idle && x > w - 50) {
        setCursor(Qt::SplitVCursor);
        // The scroll position moves one step per wheel event, whatever the size of delta, and
        // stays within 0 to 20.
        if (kind == Wheel) {
            if (delta < 1)
                m_readingsScroll = std::max(0, m_readingsScroll - 1);
            else if (delta > 1)
                m_readingsScroll = std::min(20, m_readingsScroll + 1);
            update();
        }
        return true;
    }
    if (x < iMarginLeft || x > w - iMarginRight)
        return false;
    // Wheeling down in Idle returns to the window that wheelInSelection saved last. Starts and
    // stops are appended and taken in pairs, so testing one list is enough. The window is just
    // requested by signal here, not set.
    if (m_state == Idle && kind == Wheel && delta < 1 && !m_zoomStarts.isEmpty()) {
        const double start = m_zoomStarts.takeLast();
        const double stop = m_zoomStops.takeLast();
        emit time_changed(start, stop);
        return true;
    }

    switch (m_state) {
    case Idle:
        if (kind == Press) {
            hitTest(x, y);
            return true;
        }
        if (kind == Move) {
            updateHoverCursor(x, y);
            return true;
        }
        return false;
    case Pressed:
        if (kind == Move) {
            m_state = Selecting;
            // The selection begins where the first move is seen, not where the button went down.
            // Both ends are set so that no old selection shows up.
            m_selectionStart = m_selectionEnd = timeAtX(x);
            setCursor(Qt::CrossCursor);
            update();
            return true;
        }
        if (kind == Release) {
            m_state = ZoomClick;
            // The clicked level becomes the centre of the range that zoomInLevel sets up.
            m_zoomClickLevel = levelAtY(y);
            m_zoomClickTime = timeAtX(x);
            setCursor(Qt::SizeVerCursor);
            update();
            return true;
        }
        return false;
    case ZoomClick:
        if (kind == Press) {
            m_state = Idle;
            update();
            return true;
        }
        if (kind == Move) {
            // The two axis distances are added, measured from the press stored by hitTest. Moving
            // 30 across and 20 down gives 50 and keeps the zoom click; one pixel more ends it.
            if (distance(x, m_pressX) + distance(y, m_pressY) > 50) {
                m_state = Idle;
                update();
            } else {
                setCursor(Qt::SizeVerCursor);
            }
            return true;
        }
        if (kind == Wheel) {
            setCursor(Qt::SizeVerCursor);
            if (delta >= 1)
                zoomInLevel();
            else
                zoomOutLevel();
            return true;
        }
        return false;
    case Selecting:
        if (kind == Move) {
            m_selectionEnd = timeAtX(x);
            setCursor(Qt::CrossCursor);
            update();
            return true;
        }
        if (kind == Release) {
            m_state = Selected;
            update();
            return true;
        }
        return false;
    case Selected:
        if (kind == Press) {
            const double t = timeAtX(x);
            // The selection may have been drawn from right to left, so its ends are put in order
            // before the test.
            if (t >= std::min(m_selectionStart, m_selectionEnd) && t <= std::max(m_selectionStart, m_selectionEnd)) {
                // A click inside the selection counts as one usual wheel notch upwards, 120 units
                // in Qt, and so zooms in.
                wheelInSelection(120);
            } else {
                m_state = Idle;
                update();
            }
            return true;
        }
        if (kind == Wheel)
            return wheelInSelection(delta);
        return false;
    case Dragging:
        if (kind == Move) {
            dragTo(x, y);
            return true;
        }
        if (kind == Release) {
            // endInteraction clears both flags, so they are copied first to decide which signal to
            // send.
            const bool level = m_draggingTriggerLevel;
            const bool time = m_draggingTriggerTime;
            endInteraction();
            if (level)
                emit trigger_level_changed(m_triggerLevel + m_offset);
            // The trigger is reported as window start minus trigger time, so a trigger inside the
            // window gives zero or a negative number: start 2 and trigger 5 send -3.
            if (time)
                emit trigger_time_changed(m_timeStart - m_triggerTime);
            update();
            return true;
        }
        return false;
    default:
        return false;
    }
}

// Drops whatever drag was under way and returns to Idle. The dragged values and the selection
// times are left as they are.
void CWidgetTrace::endInteraction()
{
    m_state = Idle;
    m_dragKind = 0;
    m_draggedMarker = -1;
    m_draggingTriggerLevel = false;
    m_draggingTriggerTime = false;
    setCursor(Qt::ArrowCursor);
}

// Decides what a press grabs. Level and time lines come first, then markers, then the trigger; the
// first group with a hit wins. With no hit the state becomes Pressed, and the next move or release
// decides between selection and zoom click.
void CWidgetTrace::hitTest(int x, int y)
{
    m_pressX = x;
    m_pressY = y;
    const int dT1 = distance(x, xOfTime(m_timeLine1));
    const int dT2 = distance(x, xOfTime(m_timeLine2));
    const int dL1 = distance(y, yOfLevel(m_levelLine1));
    const int dL2 = distance(y, yOfLevel(m_levelLine2));
    // 0 is no line, 1 and 2 are the level lines, 3 and 4 the time lines. The edge rule below adds
    // 2 to a time line, giving 5 or 6, and 6 to a level line, giving 7 or 8; dragTo moves both
    // lines of the pair for these.
    int kind = 0;
    // With both pairs shown, a line must be nearer than the lines of the other pair and less than
    // 5 pixels away. Within a pair, equal distances go to the first line.
    if (m_levelLinesOn && m_timeLinesOn) {
        if (dL2 < dT1 && dL2 < dT2 && dL2 < dL1 && dL2 < 5)
            kind = 2;
        else if (dL1 < dT1 && dL1 < dT2 && dL1 <= dL2 && dL1 < 5)
            kind = 1;
        else if (dT2 < dL1 && dT2 < dL2 && dT2 < dT1 && dT2 < 5)
            kind = 4;
        else if (dT1 < dL1 && dT1 < dL2 && dT1 <= dT2 && dT1 < 5)
            kind = 3;
    } else if (m_levelLinesOn) {
        if (dL2 < dL1 && dL2 < 5)
            kind = 2;
        else if (dL1 < 5)
            kind = 1;
    } else if (m_timeLinesOn) {
        if (dT2 < dT1 && dT2 < 5)
            kind = 4;
        else if (dT1 < 5)
            kind = 3;
    }
    // Near the bottom edge a time line takes its partner along, near the
    // right edge a level line.
    if ((kind == 3 || kind == 4) && y > height() - iMarginBottom - 15)
        kind += 2;
    else if ((kind == 1 || kind == 2) && x > width() - iMarginRight - 15)
        kind += 6;
    m_dragKind = kind;
    m_draggedMarker = -1;
    m_draggingTriggerLevel = false;
    m_draggingTriggerTime = false;

    if (kind == 0 && m_markersEnabled) {
        if (m_markers.refEnabled && distance(x, xOfTime(m_markers.refFoundTime)) <= 4) {
            m_draggedMarker = 0;
        } else {
            // m_draggedMarker is 0 for the reference and d + 1 for a delta marker, with -1 for
            // none. If several delta markers are in reach, the lowest index is taken, not the
            // nearest.
            for (int d = 0; d < 4; ++d) {
                if (m_markers.deltaEnabled[d] && distance(x, xOfTime(m_markers.deltaFoundTime[d])) <= 4) {
                    m_draggedMarker = d + 1;
                    break;
                }
            }
        }
    }
    // The trigger level can be grabbed along the whole width of the plot, but the trigger time
    // just near its handle: within 14 pixels sideways and in the top 15 pixel rows.
    if (kind == 0 && m_draggedMarker < 0 && m_triggerMarkerVisible) {
        if (distance(y, yOfLevel(shownTriggerLevel())) <= 4)
            m_draggingTriggerLevel = true;
        else if (m_triggerTime >= m_timeStart && m_triggerTime <= m_timeStart + 10 * m_timePerDiv
                 && distance(x, xOfTime(m_triggerTime)) <= 14 && y - iMarginTop >= 0 && y - iMarginTop < 15)
            m_draggingTriggerTime = true;
    }

    const bool horizontal = kind == 3 || kind == 4 || kind == 5 || kind == 6 || m_draggingTriggerTime
                            || m_draggedMarker >= 0;
    const bool vertical = kind == 1 || kind == 2 || kind == 7 || kind == 8 || m_draggingTriggerLevel;
    if (horizontal)
        setCursor(Qt::SplitHCursor);
    else if (vertical)
        setCursor(Qt::SplitVCursor);
    m_state = (horizontal || vertical) ? Dragging : Pressed;
}

// Shows what could be grabbed, without changing any state. The reach of 4 pixels for lines equals
// the "less than 5" in hitTest, so the two need to be changed together.
void CWidgetTrace::updateHoverCursor(int x, int y)
{
    if (m_levelLinesOn
        && (distance(y, yOfLevel(m_levelLine1)) <= 4 || distance(y, yOfLevel(m_levelLine2)) <= 4)) {
        setCursor(Qt::SplitVCursor);
        return;
    }
    if (m_timeLinesOn && (distance(x, xOfTime(m_timeLine1)) <= 4 || distance(x, xOfTime(m_timeLine2)) <= 4)) {
        setCursor(Qt::SplitHCursor);
        return;
    }
    if (m_triggerMarkerVisible && distance(y, yOfLevel(shownTriggerLevel())) <= 4) {
        setCursor(Qt::SplitVCursor);
        return;
    }
    bool grabbable = m_triggerMarkerVisible && m_triggerTime >= m_timeStart
                     && m_triggerTime <= m_timeStart + 10 * m_timePerDiv
                     && distance(x, xOfTime(m_triggerTime)) <= 14 && y - iMarginTop >= 0 && y - iMarginTop < 15;
    if (!grabbable && m_markersEnabled && m_markers.refEnabled && historyHasPoints())
        grabbable = distance(x, xOfTime(m_markers.refFoundTime)) <= 4;
    for (int d = 0; d < 4 && !grabbable && m_markersEnabled; ++d) {
        grabbable = m_markers.deltaEnabled[d] && m_markers.deltaFound[d] && m_markers.deltaMode[d] == 0
                    && distance(x, xOfTime(m_markers.deltaFoundTime[d])) <= 4;
    }
    setCursor(grabbable ? Qt::SplitHCursor : Qt::ArrowCursor);
}

// Applies the pointer position to the one thing hitTest chose. The trigger signals wait until the
// release in handleMouse.
void CWidgetTrace::dragTo(int x, int y)
{
    const double t = timeAtX(x);
    const double level = levelAtY(y);
    if (m_draggedMarker == 0) {
        m_markers.refTime = t;
    } else if (m_draggedMarker >= 1 && m_draggedMarker <= 4) {
        // A delta marker stores its distance from another marker: relation 0 means the reference,
        // 1 to 4 the delta marker with that number. The found time of that marker is the base, so
        // with the reference found at 2.0 a drag to 3.5 stores 1.5.
        const int d = m_draggedMarker - 1;
        const int r = m_markers.deltaRelation[d];
        if (r == 0)
            m_markers.deltaTime[d] = t - m_markers.refFoundTime;
        else if (r >= 1 && r <= 4)
            m_markers.deltaTime[d] = t - m_markers.deltaFoundTime[r - 1];
    } else if (m_draggingTriggerLevel) {
        // Starting from the minimum covers a linear level of zero or below, which has no
        // logarithm. The other cases undo shownTriggerLevel, and the result is then held between
        // the two limits.
        double dBm = m_triggerLevelMin;
        if (bLinearMode) {
            if (level > 0)
                dBm = wattsToDbm(level / m_offsetFactor);
        } else {
            dBm = level - m_offset;
        }
        m_triggerLevel = std::max(m_triggerLevelMin, std::min(m_triggerLevelMax, dBm));
    } else if (m_draggingTriggerTime) {
        // The plot is ten divisions wide, and the trigger time is kept inside it.
        m_triggerTime = std::max(m_timeStart, std::min(m_timeStart + 10 * m_timePerDiv, t));
    } else {
        switch (m_dragKind) {
        case 1:
            m_levelLine1 = level;
            break;
        case 2:
            m_levelLine2 = level;
            break;
        case 3:
            m_timeLine1 = t;
            break;
        case 4:
            m_timeLine2 = t;
            break;
        case 5:
            // The partner must move first, while m_timeLine1 still holds the old position that
            // gives the spacing. With lines at 2 and 5, a drag to 3 puts the second at 6 and then
            // the first at 3. Cases 6 to 8 rely on the same order.
            m_timeLine2 = t + (m_timeLine2 - m_timeLine1);
            m_timeLine1 = t;
            break;
        case 6:
            m_timeLine1 = t + (m_timeLine1 - m_timeLine2);
            m_timeLine2 = t;
            break;
        case 7:
            m_levelLine2 = level + (m_levelLine2 - m_levelLine1);
            m_levelLine1 = level;
            break;
        case 8:
            m_levelLine1 = level + (m_levelLine1 - m_levelLine2);
            m_levelLine2 = level;
            break;
        default:
            break;
        }
    }
    if (m_draggedMarker >= 0) {
        showMarkersInDialogs();
    }
    update();
}

// Turns the marked time span into a new window, narrower or wider by the sign of delta, and
// requests it through time_changed. The present window is saved first in both directions, so
// wheeling down in Idle can bring it back.
bool CWidgetTrace::wheelInSelection(int delta)
{
    // A wheel event without a vertical step (a sideways scroll) is no zoom.
    if (delta == 0)
        return false;
    m_state = Idle;
    setCursor(Qt::ArrowCursor);
    m_zoomStarts.append(m_timeStart);
    m_zoomStops.append(m_timeStart + 10 * m_timePerDiv);
    // The ends are rounded outwards to multiples of 1e-8, so that the rounding does not cut off
    // part of the selection.
    const double lo = std::floor(std::min(m_selectionStart, m_selectionEnd) * 1e8) / 1e8;
    const double hi = std::ceil(std::max(m_selectionStart, m_selectionEnd) * 1e8) / 1e8;
    double centre = 0;
    double half = 0;
    if (delta >= 1) {
        centre = (lo + hi) / 2;
        // The width goes up to the next step, and at least 1e-8, about the middle of the
        // selection. For 2 to 5 the centre is 3.5; if the width 3 steps up to 5, the window is 1
        // to 6.
        half = std::max(1e-8, roundUpToStep125(hi - lo)) / 2;
    } else {
        centre = lo + std::max(hi - lo, 1e-8) / 2;
        // Eleven divisions rather than ten, so that rounding up gives a window wider than the
        // present one even when that already has a step width.
        half = roundUpToStep125(11 * m_timePerDiv) / 2;
    }
    emit time_changed(centre - half, centre + half);
    update();
    return true;
}

// ---------------------------------------------------------------- level zoom

void CWidgetTrace::zoomInLevel()
{
    // Besides needing a clicked level, this limit keeps m_zoomDepth inside the arrays of saved
    // ranges.
    if (m_state != ZoomClick || m_zoomDepth >= LevelZoomSteps)
        return;
    // The factor 0.9 makes sure the range shrinks even if it is already a step value: 100 becomes
    // 90, which rounds down to a smaller step.
    const double step = roundDownToStep125((m_top - m_bottom) * 0.9);
    // Ranges are saved in watts in both modes, so zoomOutLevel can restore them even if the axis
    // was switched between linear and logarithmic meanwhile.
    m_zoomTops[m_zoomDepth] = bLinearMode ? m_top : dbmToWatts(m_top);
    m_zoomBottoms[m_zoomDepth] = bLinearMode ? m_bottom : dbmToWatts(m_bottom);
    ++m_zoomDepth;
    // Half a step above the clicked level puts that level in the middle: a click at -50 with a
    // step of 50 gives -25 to -75.
    double top = m_zoomClickLevel + step / 2;
    if (!bLinearMode)
        top = floorToTenth(top);
    setYMax(top);
    setYMin(bLinearMode ? top - step : top - floorToTenth(step));
    emit ymax_changed(m_top);
    emit yrange_changed(m_top - m_bottom);
    update();
}

void CWidgetTrace::zoomOutLevel()
{
    if (m_zoomDepth <= 0)
        return;
    // m_zoomDepth points at the next free slot, so it is lowered before the saved range is read.
    --m_zoomDepth;
    double savedTop = m_zoomTops[m_zoomDepth];
    double savedBottom = m_zoomBottoms[m_zoomDepth];
    if (!bLinearMode) {
        savedTop = wattsToDbm(savedTop);
        savedBottom = wattsToDbm(savedBottom);
    }
    const double top = bLinearMode ? savedTop : floorToTenth(savedTop);
    // The bottom comes from the rounded top and the rounded range, so in logarithmic mode the
    // height of the axis stays a multiple of 0.1 dB.
    const double bottom = top - (bLinearMode ? savedTop - savedBottom : floorToTenth(savedTop - savedBottom));
    // With the first range restored, the zoom click is over. At greater depth the state is kept,
    // so further wheel steps go on zooming about the same level.
    if (m_zoomDepth == 0)
        endInteraction();
    setYMax(top);
    setYMin(bottom);
    emit ymax_changed(m_top);
    emit yrange_changed(m_top - m_bottom);
    update();
}

// ---------------------------------------------------------------- menu slots

void CWidgetTrace::cm_readings_state()
{
    bStatusHidden = !m_actShowStatus->isChecked();
    update();
}

void CWidgetTrace::cm_readings_right()
{
    m_readingsRight = m_actRightSide->isChecked();
    update();
}

void CWidgetTrace::cm_trace()
{
    bool any = false;
    for (int k = 0; k < 3; ++k) {
        m_traceEnables[k] = m_traceActions[k]->isChecked();
        any = any || m_traceEnables[k];
    }
    // At least one trace stays on: when the user unticks the last one, the first is switched on
    // again and its menu entry ticked to match.
    if (!any) {
        m_traceEnables[0] = true;
        m_traceActions[0]->setChecked(true);
    }
    markChanged();
    update();
}

void CWidgetTrace::setViewModeFromMenu(int mode)
{
    m_viewMode = mode;
    markChanged();
    update();
}

void CWidgetTrace::cm_v_norm() { setViewModeFromMenu(0); }
void CWidgetTrace::cm_v_env() { setViewModeFromMenu(1); }
void CWidgetTrace::cm_v_dots() { setViewModeFromMenu(2); }
void CWidgetTrace::cm_v_av() { setViewModeFromMenu(3); }
void CWidgetTrace::cm_v_avexp() { setViewModeFromMenu(4); }

void CWidgetTrace::cm_v_clrenv()
{
    m_history.keepNewest();
    // The cached envelope was built from history that has just been dropped, so it must not be
    // used again.
    m_envelopeCacheValid = false;
    markChanged();
    update();
}

void CWidgetTrace::cm_lines()
{
    m_timeLinesOn = m_actTimeGate->isChecked();
    m_levelLinesOn = m_actLevel->isChecked();
    m_actModDepth->setEnabled(m_levelLinesOn);
    // Modulation depth needs the level lines. Its menu entry keeps its tick while disabled, so the
    // setting returns when the level lines are switched on again.
    m_modDepthOn = m_actModDepth->isChecked() && m_levelLinesOn;
    update();
}

void CWidgetTrace::cm_v_log() { setLinearMode(false); }
void CWidgetTrace::cm_v_lin() { setLinearMode(true); }

// Brings the time lines back into view, one division in from either side: for a window from 0 to
// 10 they go to 1 and 9.
void CWidgetTrace::cm_tlines_to_win()
{
    m_timeLine1 = m_timeStart + m_timePerDiv;
    m_timeLine2 = m_timeStart + 9 * m_timePerDiv;
    update();
}

// Puts the level lines at 10 and 90 percent of the shown range: with -100 to 0 they go to -90 and
// -10.
void CWidgetTrace::cm_llines_to_win()
{
    const double range = m_top - m_bottom;
    m_levelLine1 = m_bottom + 0.1 * range;
    m_levelLine2 = m_bottom + 0.9 * range;
    update();
}

void CWidgetTrace::cm_moddepth()
{
    m_modDepthOn = m_actModDepth->isChecked() && m_actLevel->isChecked();
    update();
}
