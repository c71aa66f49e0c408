// The trace view's drawing: one renderer for the screen and for outside
// painters (printouts, clipboard, image files).
#include "displays/cwidgettrace.h"

#include "displays/pixelmath.h"
#include "displays/tracerenderer.h"
#include "foundation/colorslots.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QChar kDelta(0x0394);

// Puts a space and a Greek capital delta before the text, so "P|" becomes a delta-P label. The bar
// has to stay in the text, because drawReadingsTable splits the row there into label and value.
QString deltaLabel(const char* rest) { return QLatin1Char(' ') + QString(kDelta) + QLatin1String(rest); }

// Both limits count as inside. A NaN fails the comparisons and so is out of range without a test
// of its own.
bool inRange(double v, double lo, double hi) { return v >= lo && v <= hi; }

// The position of point i of an n-point trace across the plot: the first
// point on the left edge, the last on the right one (a single point on the
// left edge).
double pointFraction(int i, int n) { return n > 1 ? double(i) / (n - 1) : 0.0; }

} // namespace

// Where one drawing goes: the target, the margins and the scales.
struct CWidgetTrace::Frame {
    // The target's top-left corner. It need not be 0, since an outside painter may be given a
    // rectangle anywhere on its page, so each position in the frame has to include it.
    int x0 = 0;
    int y0 = 0;
    int w = 0;
    int h = 0;
    int marginTop = 0;
    int marginBottom = 0;
    int marginLeft = 0;
    int marginRight = 0;
    // plotRight is plotLeft + plotWidth, the column just past plotRect(). The right border and a
    // trace's last point fall on it, which is why the clip rectangles are made one pixel wider and
    // higher than the plot.
    int plotLeft = 0;
    int plotRight = 0;
    int plotTop = 0;
    int plotBottom = 0;
    int plotWidth = 0;
    int plotHeight = 0;
    double timeStart = 0;
    double timePerDiv = 1;
    double top = 0;
    double bottom = 0;
    bool linear = false;

    // The plot is ten divisions wide: 1000 pixels at 1 ms per division give 1000 / 0.01 = 100000
    // pixels per second. timePerDiv must be above 0, which render() checks before it builds a
    // frame.
    double pixelsPerSecond() const { return plotWidth / (10 * timePerDiv); }
    // Pixels per unit of level: a plot 400 pixels high from -100 to 0 gives 4. The two limits must
    // differ.
    double yScale() const { return (h - marginBottom - marginTop) / (top - bottom); }
    // The unrounded position, for the start of a trace whose points may lie less than a pixel
    // apart; marks and lines use xOf().
    double xOfD(double t) const { return plotLeft + pixelsPerSecond() * (t - timeStart); }
    // Rounds the distance from the plot's edge and then adds the whole-numbered edge, so the
    // drawing keeps the same shape wherever the target starts.
    int xOf(double t) const { return plotLeft + roundedPixel(pixelsPerSecond() * (t - timeStart)); }
    // Linear mode measures upwards from the bottom level, the other mode downwards from the top
    // level. With y0 0, a top margin of 18, levels from -100 to 0 and 4 pixels per unit, -25 lands
    // at 18 + 25 * 4 = 118.
    double yOfD(double v) const
    {
        if (linear)
            return y0 + h - (v - bottom) * yScale() - marginBottom;
        return y0 + marginTop + (top - v) * yScale();
    }
    // Same formulas as yOfD(), but with the offset rounded. The edge measured from therefore
    // matters: the bottom level falls exactly on plotBottom in linear mode, the top level exactly
    // on plotTop otherwise.
    int yOf(double v) const
    {
        if (linear)
            return y0 + h - roundedPixel((v - bottom) * yScale()) - marginBottom;
        return y0 + marginTop + roundedPixel((top - v) * yScale());
    }
    QRect plotRect() const { return QRect(plotLeft, plotTop, plotWidth, plotHeight); }
};

// The reading groups of one drawing: boxes below the plot, or rows of the
// right-hand table.
struct CWidgetTrace::Readings {
    // Left edge of the next box. The box helpers return the new value, so drawMarkers() goes on
    // where drawReadings() stopped.
    int x = 0;
    int y = 0;
    int limit = 0;
    // Chooses the output: true collects texts in rows for drawReadingsTable(), false draws boxes
    // at x and y at once.
    bool right = false;
    // Texts of the form "label|value", split at the bar when the table is drawn. A group adds four
    // of them, and some may be blank.
    QStringList rows;
};

CWidgetTrace::Frame CWidgetTrace::frameFor(const QRect& target) const
{
    // The margins come from members, so updateMargins() has to run first when a setting that
    // affects them has changed. render() does so; xOfTime() and yOfLevel() use whatever was last
    // stored.
    Frame f;
    f.x0 = target.x();
    f.y0 = target.y();
    f.w = target.width();
    f.h = target.height();
    f.marginTop = iMarginTop;
    f.marginBottom = iMarginBottom;
    f.marginLeft = iMarginLeft;
    f.marginRight = iMarginRight;
    f.plotLeft = f.x0 + iMarginLeft;
    f.plotRight = f.x0 + f.w - iMarginRight;
    f.plotTop = f.y0 + iMarginTop;
    f.plotBottom = f.y0 + f.h - iMarginBottom;
    // Not clamped: a target narrower than the margins gives a negative width. drawDots() tests for
    // that before it sizes its pixel map.
    f.plotWidth = f.w - iMarginLeft - iMarginRight;
    f.plotHeight = f.plotBottom - f.plotTop;
    f.timeStart = m_timeStart;
    f.timePerDiv = m_timePerDiv;
    f.top = m_top;
    f.bottom = m_bottom;
    f.linear = bLinearMode;
    return f;
}

void CWidgetTrace::updateMargins()
{
    // Starts again from fixed values on each call, so the addition to the bottom margin below
    // cannot pile up from one drawing to the next.
    iMarginTop = 18;
    iMarginBottom = 20;
    iMarginLeft = 15;
    // The tables start 235 pixels from the target's right edge, so a margin of 245 leaves 10
    // pixels between the plot and the table.
    iMarginRight = (m_pulseTableShown || m_readingsRight) ? 245 : 15;
    // Room for the boxes below the plot, taking the margin from 20 to 90. It is reserved when the
    // readings are shown below and at least one source of boxes is on; a new kind of box needs its
    // condition here too.
    if (m_readingsShown && !m_readingsRight
        && (!bStatusHidden || m_markersEnabled || m_levelLinesOn || m_timeLinesOn || m_sqm.valid))
        iMarginBottom += 70;
}

// ---------------------------------------------------------------- pixels

int CWidgetTrace::xOfTime(double t) const
{
    // Uses the widget's own rectangle, so the result fits the screen and not a drawing made by
    // paintTo() into another rectangle.
    return frameFor(rect()).xOf(t);
}

double CWidgetTrace::timeAtX(int x) const
{
    const int plotWidth = width() - iMarginRight - iMarginLeft;
    if (plotWidth <= 0)
        return m_timeStart;
    // The inverse of xOfTime(), apart from rounding. A widget 800 wide with margins of 15 has 770
    // plot pixels; at 1 s per division x = 400 gives 385 / 77 = 5 s after the start. x is not
    // clamped, so a place in the margin gives a time outside the window.
    return (x - iMarginLeft) / (plotWidth / (10 * m_timePerDiv)) + m_timeStart;
}

int CWidgetTrace::yOfLevel(double v) const
{
    return frameFor(rect()).yOf(v);
}

double CWidgetTrace::levelAtY(int y) const
{
    const int plotHeight = height() - iMarginBottom - iMarginTop;
    if (plotHeight <= 0)
        return m_top;
    // Undoes yOf() from the same edge that each mode measures from. With 4 pixels per unit, a top
    // level of 0 and a top margin of 18, y = 118 gives 0 - 100 / 4 = -25. The test above keeps the
    // scale from being 0, which would make the division fail.
    const double scale = plotHeight / (m_top - m_bottom);
    if (bLinearMode)
        return m_bottom + (height() - iMarginBottom - y) / scale;
    return m_top - (y - iMarginTop) / scale;
}

// ---------------------------------------------------------------- entry points

void CWidgetTrace::paintEvent(QPaintEvent* event)
{
    // Passing the event marks this as a screen drawing: render() then limits itself to the exposed
    // area and uses the widget's rectangle as its target.
    QPainter painter(this);
    render(&painter, event, nullptr);
}

// Without an event, render() drops the clip the caller had set and draws the whole rectangle. The
// caller keeps the painter and gets its state back afterwards, since render() saves and restores
// it.
void CWidgetTrace::paintTo(QPainter* painter, const QRect& rect) { render(painter, nullptr, &rect); }

QPen CWidgetTrace::tracePen(const QColor& colour) const
{
    return QPen(colour, bThickTraces ? 3 : 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

void CWidgetTrace::render(QPainter* painter, QPaintEvent* event, const QRect* target)
{
    if (!painter)
        return;
    updateMargins();
    // Read once and handed to drawTraces(), where it decides whether m_displayTrace is converted
    // again. Later repaints without new data then reuse the converted trace.
    const bool changed = m_changed;
    m_changed = false;
    // Written as a negated comparison so that NaN is refused along with 0 and negative values; "<=
    // 0" would let NaN through to the scales.
    if (!(m_timePerDiv > 0))
        return;
    const Frame f = frameFor(target ? *target : rect());

    // From here to the closing restore() there is no early return. One added in between would
    // leave the caller's painter with this drawing's clip, font and pens.
    painter->save();
    if (event)
        painter->setClipRect(event->rect());
    else
        painter->setClipping(false);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    // Off for the straight lines and symbols, which sit on whole pixels; the trace functions
    // switch it on for their own lines when the setting allows.
    painter->setRenderHint(QPainter::Antialiasing, false);

    const QColor panel = slotColor(ColorSlot::PanelBackground);
    painter->fillRect(QRect(f.x0, f.y0, f.w, f.h), panel);
    painter->fillRect(f.plotRect(), panel);
    painter->setFont(fontForPixelHeight(14));

    // Time window being marked.
    if (m_state == 3 || m_state == 4) {
        const QColor marked = slotColor(ColorSlot::MarkedBackground);
        // The two ends may come in either order, so they are sorted before the rectangle is built.
        // Being drawn before the traces and the grid, the marked area lies behind them.
        const int xa = f.xOf(m_selectionStart);
        const int xb = f.xOf(m_selectionEnd);
        painter->setPen(marked);
        painter->setBrush(marked);
        painter->drawRect(QRect(QPoint(std::min(xa, xb), f.plotTop), QPoint(std::max(xa, xb), f.plotBottom)));
    }

    // Header and time texts.
    const QFontMetrics fm = painter->fontMetrics();
    if (bSimulation) {
        const QString sim = QStringLiteral("SIMULATION");
        painter->setPen(slotColor(ColorSlot::CursorLine));
        painter->drawText(QRect(f.plotLeft + 100, f.plotTop - 18, fm.horizontalAdvance(sim), 18), Qt::AlignCenter,
                          sim);
    }
    painter->setPen(slotColor(ColorSlot::Text));
    const QString topText = formatLevel(m_top, false, 3, true);
    painter->drawText(QRect(f.plotLeft, f.plotTop - 18, fm.horizontalAdvance(topText), 18), Qt::AlignCenter,
                      topText);
    if (m_readingsShown) {
        // This text is centred in the strip that also holds the top level at the left and, in
        // simulation, a word starting 100 pixels in. That word is why simulation asks for a wider
        // plot.
        if (f.plotWidth >= (bSimulation ? 501 : 201)) {
            const QString div = formatLevel((m_top - m_bottom) / 10, true, 3, true) + QStringLiteral("/div  ")
                                + formatSiValue(m_timePerDiv, QStringLiteral("s"), 3, true) + QStringLiteral("/div");
            painter->drawText(QRect(f.plotLeft, f.plotTop - 18, f.plotWidth, 18), Qt::AlignCenter, div);
        }
        // The strip ends 20 pixels below the plot, which fills the basic bottom margin; the
        // reading boxes start right there.
        const QRect below(f.plotLeft, f.plotBottom + 2, f.plotWidth, 18);
        painter->drawText(below, Qt::AlignRight | Qt::AlignVCenter,
                          formatSiValue(m_timeStart + 10 * m_timePerDiv, QStringLiteral("s"), 3, true));
        painter->drawText(below, Qt::AlignLeft | Qt::AlignVCenter,
                          formatSiValue(m_timeStart, QStringLiteral("s"), 3, true));
    }

    // Legend of the enabled traces.
    QStringList names;
    QList<QColor> colours;
    // The index k picks the enable flag, the name, the colour and, in the trace functions, the
    // value in a point. The three colour slots must therefore follow AverageTrace in the same
    // order as the traces.
    for (int k = 0; k < 3; ++k) {
        if (m_traceEnables[k]) {
            names << m_traceNames[k];
            colours << slotColor(ColorSlot::AverageTrace + k);
        }
    }
    drawLegend(painter, names, colours, f.plotTop - 18, 18, f.plotRight);

    // Traces, clipped to the plot.
    m_gateValid = false;
    painter->save();
    painter->setBrush(Qt::NoBrush);
    // One pixel more than the plot each way, so that the last point's column and the bottom
    // level's row stay visible. On the screen the clip is cut with the exposed area; for an
    // outside painter it stands alone, since clipping was switched off above.
    painter->setClipRect(QRect(f.plotLeft, f.plotTop, f.plotWidth + 1, f.plotHeight + 1),
                         event ? Qt::IntersectClip : Qt::ReplaceClip);
    drawReference(painter, f);
    drawTraces(painter, f, changed);
    painter->restore();
    painter->setRenderHint(QPainter::Antialiasing, false);

    // Drawn after the plot clip is gone, as some trigger arrows lie 8 pixels left of the plot. The
    // grid goes over the traces for the same reason of order: whatever is drawn later lies on top.
    drawGrid(painter, f);
    drawTriggerSymbols(painter, f);
    drawLines(painter, f);

    Readings readings;
    readings.x = f.plotLeft;
    readings.y = f.plotBottom + 20;
    readings.limit = f.x0 + f.w;
    readings.right = m_readingsRight;
    // Rebuilt on each drawing, whether the readings go into boxes or into the table.
    // drawReadings() and then drawMarkers() append to it, so their order here is the order of the
    // texts.
    m_readingRows.clear();
    drawReadings(painter, f, readings);
    if (m_pulseTableShown)
        drawPulseTable(painter, f);
    drawPulseMarks(painter, f);
    drawMarkers(painter, f, readings);
    // Has to wait until both functions above have filled readings.rows; in box mode they have
    // already drawn their texts.
    if (m_readingsRight)
        drawReadingsTable(painter, f, readings);

    // Interaction marks.
    const QColor grid = slotColor(ColorSlot::GridLines);
    if (m_state == 2)
        drawArrow(painter, f.xOf(m_zoomClickTime), f.yOf(m_zoomClickLevel), 4, grid, true, 10, 10, false);
    if (m_state == 4) {
        // Adds in 64 bits, since the sum of two far-off pixel positions could overflow an int.
        // Ends at 100 and 301 give 200.
        const int xm = int((qint64(f.xOf(m_selectionStart)) + f.xOf(m_selectionEnd)) / 2);
        drawArrow(painter, xm, f.plotTop + f.plotHeight / 2, 5, grid, true, 10, 10, false);
    }
    // Drawn last, so that the message lies over everything else.
    if (!m_message.isEmpty())
        drawMessage(painter, m_message, f.plotLeft, f.plotRight, f.plotTop, f.plotBottom,
                    slotColor(ColorSlot::CursorLine));
    painter->restore();
}

// ---------------------------------------------------------------- traces

void CWidgetTrace::drawTraceLine(QPainter* p, const Frame& f, const CTraceData& trace, int k, double x0, double dx,
                                 bool rangeOnly)
{
    // Points into the trace's own storage: the trace must live and stay unchanged until
    // drawPolyline() returns.
    const CTracePoint* points = trace.points().constData();
    const double lo = m_bottom;
    const double hi = m_top;
    TraceRenderer renderer(p, f.plotRect(), bThickTraces ? 4 : 2);
    // The renderer asks for heights through the callback, so no list of positions is built here.
    // With rangeOnly a value beyond the window gives NaN in place of a height; without it the true
    // height is passed and the plot clip cuts the line at the border.
    renderer.drawPolyline(p, trace.size(), x0, dx, [&](qint64 i) {
        const double v = points[i].value(k);
        if (rangeOnly && !inRange(v, lo, hi))
            return std::numeric_limits<double>::quiet_NaN();
        return f.yOfD(v);
    });
}

void CWidgetTrace::drawReference(QPainter* p, const Frame& f)
{
    const int n = m_reference.size();
    if (n == 0)
        return;
    const CTraceData shown = displayCopy(m_reference);
    // The reference keeps its own start time and span and is placed by them, so it moves and
    // stretches against the window when the time settings change. The live trace is instead spread
    // over the full plot width.
    const double x0 = f.xOfD(m_refTimeStart);
    // Pixels from one point to the next: at 100 pixels per second, 500 points over 1 s are 100 * 1
    // / 500 = 0.2 pixels apart.
    const double dx = f.pixelsPerSecond() * m_refTimeSpan / n;
    for (int k = 0; k < 3; ++k) {
        // A reference trace shows only while its live trace is enabled too; it has the same
        // colour, darkened.
        if (!m_refEnables[k] || !m_traceEnables[k])
            continue;
        p->setRenderHint(QPainter::Antialiasing, !bNoAntiAliasing);
        p->setPen(tracePen(slotColor(ColorSlot::AverageTrace + k).darker(150)));
        drawTraceLine(p, f, shown, k, x0, dx, true);
    }
}

void CWidgetTrace::drawTraces(QPainter* p, const Frame& f, bool changed)
{
    if (!historyHasPoints())
        return;
    // Done before the switch because modes 2, 3 and 4 return from it, while drawReadings() needs
    // the gate results in any mode.
    computeGateResults();
    const int n = m_history.getPointCount();
    const double x0 = f.plotLeft;
    // Spreads n points so that the last falls on plotRight: 401 points over 800 pixels are 2
    // pixels apart. A single point gets a step of 0 instead of a division by 0.
    const double dx = n > 1 ? double(f.plotWidth) / (n - 1) : 0.0;
    auto drawLines = [&](const CTraceData& trace) {
        for (int k = 0; k < 3; ++k) {
            if (!m_traceEnables[k])
                continue;
            p->setRenderHint(QPainter::Antialiasing, !bNoAntiAliasing);
            p->setPen(tracePen(slotColor(ColorSlot::AverageTrace + k)));
            drawTraceLine(p, f, trace, k, x0, dx, false);
        }
    };
    // Modes 2 to 4 replace the newest trace and return, mode 1 puts the envelope beneath it, and
    // other values show it alone. The averages stay blank until the history holds three traces.
    switch (m_viewMode) {
    case 2:
        drawDots(p, f);
        return;
    case 3:
    case 4:
        if (m_history.count() >= 3)
            drawLines(displayCopy(m_viewMode == 3 ? m_history.getRunningMean() : m_history.getExpAverage()));
        return;
    case 1:
        drawEnvelope(p, f);
        break;
    default:
        break;
    }
    // The converted trace is kept between drawings. The size test catches a changed point count
    // even when the change flag is not set.
    if (changed || m_displayTrace.size() != n)
        m_displayTrace = displayCopy(m_history.getTrace(0));
    drawLines(m_displayTrace);
}

void CWidgetTrace::drawEnvelope(QPainter* p, const Frame& f)
{
    const CTraceData* upper = nullptr;
    const CTraceData* lower = nullptr;
    if (bLinearMode) {
        // Linear mode draws the held values as they are. The pointers refer to data owned by the
        // history, or to the cached members in the other mode, so they are good for this drawing
        // only.
        upper = &m_history.getMaxHold();
        lower = &m_history.getMinHold();
    } else {
        // Only the flag and the point count are tested. Code that changes the level floor,
        // m_otaMarkers or m_pconv has to clear the flag, or the old envelope stays on view.
        if (!m_envelopeCacheValid || m_upperEnvelope.size() != m_history.getPointCount()) {
            const bool plain = m_pconv != 0;
            m_upperEnvelope = m_history.getPeakHold(plain).toDbmDisplay(m_levelFloor, m_otaMarkers, m_pconv);
            m_lowerEnvelope = m_history.getPeakMinimum(plain).toDbmDisplay(m_levelFloor, m_otaMarkers, m_pconv);
            m_envelopeCacheValid = true;
        }
        upper = &m_upperEnvelope;
        lower = &m_lowerEnvelope;
    }
    // Both callbacks index with the same i, so the shorter trace sets the limit.
    const int n = std::min(upper->size(), lower->size());
    if (n == 0)
        return;
    const CTracePoint* u = upper->points().constData();
    const CTracePoint* l = lower->points().constData();
    const double dx = n > 1 ? double(f.plotWidth) / (n - 1) : 0.0;
    p->setRenderHint(QPainter::Antialiasing, !bNoAntiAliasing);
    TraceRenderer renderer(p, f.plotRect(), 2);
    for (int k = 0; k < 3; ++k) {
        if (!m_traceEnables[k])
            continue;
        const QColor c = slotColor(ColorSlot::AverageTrace + k);
        // See-through, so that the bands of several traces remain visible where they overlap.
        p->setBrush(translucent(c, 60));
        p->setPen(QPen(translucent(c, 80), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        renderer.drawBand(
            p, n, f.plotLeft, dx, [&](qint64 i) { return f.yOfD(u[i].value(k)); },
            [&](qint64 i) { return f.yOfD(l[i].value(k)); });
    }
    // drawTraces() goes on to draw the newest trace with this painter, which must not inherit the
    // band's fill.
    p->setBrush(Qt::NoBrush);
}

void CWidgetTrace::refreshDotsCache(int traces)
{
    // Holds the settings the converted traces depend on; a changed key empties the cache.
    // Seventeen digits tell any two different doubles apart, so even a tiny change of the level
    // floor is noticed. A further setting that affects displayCopy() would have to join the key.
    const QString key = QStringLiteral("%1 %2 %3 %4")
                            .arg(bLinearMode)
                            .arg(m_levelFloor, 0, 'g', 17)
                            .arg(m_pconv)
                            .arg(m_otaMarkers);
    if (key != m_dotsCacheKey) {
        m_dotsCache.clear();
        m_dotsCacheKey = key;
    }
    // Built in the order of the history, so entry e belongs to getTrace(e). Traces that have left
    // the history are not carried over and vanish when the list replaces the cache.
    QVector<ShownTrace> next;
    next.reserve(traces);
    for (int e = 0; e < traces; ++e) {
        const CTraceData& stored = m_history.getTrace(e);
        // Recognises a trace by its shared storage, not by comparing points, which is why the
        // source is kept beside its converted copy. When one trace is added, the others are found
        // here and only the new one is converted. Empty traces are never matched.
        auto cached = std::find_if(m_dotsCache.cbegin(), m_dotsCache.cend(), [&](const ShownTrace& t) {
            return !stored.isEmpty() && t.source.isSharedWith(stored);
        });
        if (cached != m_dotsCache.cend())
            next.append(*cached);
        else
            next.append(ShownTrace{stored, displayCopy(stored)});
    }
    m_dotsCache = next;
}

void CWidgetTrace::drawDots(QPainter* p, const Frame& f)
{
    p->setRenderHint(QPainter::Antialiasing, false);
    const int traces = std::min(m_history.count(), int(MaxDots));
    refreshDotsCache(traces);
    // Dots outside the plot are clipped anyway, and a pixel is set once per
    // trace colour.
    const qint64 w = qint64(f.plotWidth) + 1;
    const qint64 h = qint64(f.plotHeight) + 1;
    if (w <= 0 || h <= 0)
        return;
    // The map takes one byte per pixel, so this caps it at 16 MiB. A plot of 1001 by 401 pixels
    // needs 401401 bytes; one of 5000 by 4000 is over the limit and is drawn with its repeated
    // dots.
    const bool dedupe = w * h <= 16 * 1024 * 1024;
    // Bit k of a cell records that trace k already has a dot on that pixel, so different colours
    // do not block one another.
    std::vector<quint8> seen(dedupe ? size_t(w * h) : 0);
    QVector<QPoint> dots[3];
    for (int e = 0; e < traces; ++e) {
        const CTraceData& trace = m_dotsCache.at(e).shown;
        const int n = trace.size();
        // The trace's offset follows from when it was added (the phase
        // counts added traces down): -3, -2 or -1 pixels.
        const int residue = ((e + m_dotsPhase) % 3 + 3) % 3;
        const int shift = (residue == 0 ? 0 : residue - 3) - 1;
        for (int m = 0; m < n; ++m) {
            const int x = f.plotLeft + roundedPixel(f.plotWidth * pointFraction(m, n)) + shift;
            // This test and the one on y also protect the map: they keep the cell index below
            // within its w * h bytes. Since the shift is to the left, points nearest the left edge
            // drop out here.
            if (x < f.plotLeft || x > f.plotRight)
                continue;
            const CTracePoint& point = trace.at(m);
            for (int k = 0; k < 3; ++k) {
                const double v = point.value(k);
                if (!m_traceEnables[k] || !std::isfinite(v))
                    continue;
                const int y = f.yOf(v);
                if (y < f.plotTop || y > f.plotBottom)
                    continue;
                if (dedupe) {
                    // Row times width plus column: 2 rows down and 5 columns in, with w = 801, is
                    // cell 1607.
                    quint8& cell = seen[size_t(qint64(y - f.plotTop) * w + (x - f.plotLeft))];
                    if (cell & (1 << k))
                        continue;
                    cell |= quint8(1 << k);
                }
                dots[k].append(QPoint(x, y));
            }
        }
    }
    // One call per colour, so the pen changes at most three times. Where colours meet on a pixel,
    // the trace with the higher index is drawn last and shows.
    for (int k = 0; k < 3; ++k) {
        if (dots[k].isEmpty())
            continue;
        p->setPen(QPen(slotColor(ColorSlot::AverageTrace + k), 1));
        p->drawPoints(dots[k].constData(), dots[k].size());
    }
}

// ---------------------------------------------------------------- grid, trigger, lines

void CWidgetTrace::drawGrid(QPainter* p, const Frame& f)
{
    const QColor grid = translucent(slotColor(ColorSlot::GridLines), 100);
    const QColor text = translucent(slotColor(ColorSlot::Text), 100);
    const double range = m_top - m_bottom;
    // Rows at least 37 pixels high get a label each. A plot 400 pixels high has rows of 40 and
    // labels them all; at 300 the rows are 30 high and only the even lines are labelled.
    const bool everyLine = f.plotHeight / 10.0 >= 37;
    for (int j = 0; j <= 10; ++j) {
        const int y = f.plotBottom - roundedPixel(j * f.plotHeight / 10.0);
        p->setPen(QPen(grid, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        p->drawLine(f.plotLeft, y, f.plotRight, y);
        if (m_scaleLabelsShown && j <= 9 && (everyLine || j % 2 == 0)) {
            p->setPen(text);
            p->drawText(QPoint(f.plotLeft + 2, y - 2), formatLevel(m_bottom + j * range / 10, false, 3, true));
        }
    }
    // Only with 0 strictly inside the window; at a limit the zero line would coincide with the
    // border.
    if (bLinearMode && m_bottom < 0 && 0 < m_top) {
        const int y = f.yOf(0);
        p->setPen(QPen(grid.lighter(180), 1));
        p->drawLine(f.plotLeft, y, f.plotRight, y);
    }
    p->setPen(QPen(grid, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    for (int j = 0; j <= 10; ++j) {
        const int x = f.plotLeft + roundedPixel(j * f.plotWidth / 10.0);
        p->drawLine(x, f.plotBottom, x, f.plotTop);
        if (j != 5)
            continue;
        // Short ticks on the centre line, five steps to a division. Every fifth step is left out
        // because a grid line already runs there.
        for (int t = 0; t <= 50; ++t) {
            if (t % 5 == 0)
                continue;
            const int y = f.plotBottom - roundedPixel(t * f.plotHeight / 50.0);
            p->drawLine(x - 2, y, x + 2, y);
        }
    }
}

void CWidgetTrace::drawTriggerSymbols(QPainter* p, const Frame& f)
{
    if (!m_triggerMarkerVisible)
        return;
    const QColor colour = slotColor(ColorSlot::TriggerSymbol);
    const QRect tBox = p->fontMetrics().boundingRect(QStringLiteral("T"));
    const double windowEnd = m_timeStart + 10 * m_timePerDiv;

    // The physical trigger, when the shown one is moved away from it.
    const double physical = m_triggerTime - m_triggerOffset;
    // Below a twentieth of a division, 5 pixels on a plot 1000 wide, the second symbol would
    // practically cover the first, so it is left out.
    if (std::fabs(m_triggerOffset) > m_timePerDiv / 20) {
        if (physical < m_timeStart)
            drawArrow(p, f.plotLeft, f.plotTop + 15, 3, colour, true, 5, 5, true);
        else if (physical > windowEnd)
            drawArrow(p, f.plotRight, f.plotTop + 15, 2, colour, true, 5, 5, true);
        else
            drawArrow(p, f.xOf(physical), f.plotTop, 1, colour, true, tBox.height(), tBox.width(), true);
    }

    // The trigger marker.
    if (m_triggerTime < m_timeStart) {
        drawArrow(p, f.plotLeft, f.plotTop, 3, colour, true, 5, 5, false);
    } else if (m_triggerTime > windowEnd) {
        drawArrow(p, f.plotRight, f.plotTop, 2, colour, true, 5, 5, false);
    } else {
        const int x = f.xOf(m_triggerTime);
        drawArrow(p, x, f.plotTop, 1, colour, true, tBox.height(), tBox.width(), false);
        // The letter is in the background colour on top of the filled arrow, so it has to be drawn
        // after it.
        p->setPen(slotColor(ColorSlot::PanelBackground));
        p->drawText(QRect(x - tBox.width() / 2, f.plotTop, tBox.width(), tBox.height()), Qt::AlignCenter,
                    QStringLiteral("T"));
        drawArrow(p, x - 3, f.plotBottom, 2, colour, true, 3, 3, false);
        drawArrow(p, x + 3, f.plotBottom, 3, colour, true, 3, 3, false);
    }

    // The trigger level line.
    const double level = shownTriggerLevel();
    // A NaN level fails this test and both comparisons further down, so neither line nor arrow is
    // drawn for it.
    if (inRange(level, m_bottom, m_top)) {
        const int y = f.yOf(level);
        if (m_externalTrigger)
            p->setPen(QPen(colour.darker(190), 1, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin));
        else
            p->setPen(QPen(colour, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        p->drawLine(f.plotLeft, y, f.plotRight, y);
        if (m_draggingTriggerLevel) {
            const QString text = formatLevel(level, false, 3, true);
            const QRect r = p->fontMetrics().boundingRect(text);
            // Centred on the whole target, not on the plot, and resting on the level line while
            // that line is dragged.
            const QRect box(f.x0 + f.w / 2 - r.width() / 2, y - r.height(), r.width(), r.height());
            p->setBrush(translucent(slotColor(ColorSlot::PanelBackground), 180));
            p->setPen(colour);
            p->drawRect(box);
            p->drawText(box, Qt::AlignCenter, text);
            p->setBrush(Qt::NoBrush);
        }
    } else if (level < m_bottom) {
        drawArrow(p, f.plotLeft - 8, f.plotBottom, 1, colour, true, 5, 5, false);
    } else if (level > m_top) {
        drawArrow(p, f.plotLeft - 8, f.plotTop, 0, colour, true, 5, 5, false);
    }

    // Where the level trigger fired, with its dropout time.
    if (inRange(physical, m_timeStart, windowEnd) && inRange(level, m_bottom, m_top)) {
        const int x = f.xOf(physical);
        const int y = f.yOf(level);
        if (!m_externalTrigger)
            drawArrow(p, x, y, 6, colour, false, 4, 4, false);
        if (m_dropoutTime > 0) {
            p->setPen(QPen(translucent(slotColor(ColorSlot::MarkedBackground), 180), 3));
            p->drawLine(x, y, f.xOf(physical + m_dropoutTime), y);
        }
    }
}

void CWidgetTrace::drawLines(QPainter* p, const Frame& f)
{
    const QColor colour = slotColor(ColorSlot::CursorLine);
    if (m_timeLinesOn)
        drawTimeCursorPair(p, f.xOf(m_timeLine1), f.xOf(m_timeLine2), f.plotLeft, f.plotRight, f.plotTop,
                           f.plotBottom, colour, true);
    // The two comparisons with m_dragKind tell the helper which line is being dragged: 1 for the
    // first, 2 for the second.
    if (m_levelLinesOn)
        drawLevelCursorPair(p, f.yOf(m_levelLine1), f.yOf(m_levelLine2), f.plotLeft, f.plotRight, f.plotTop,
                            f.plotBottom, colour, true, m_dragKind == 1, m_dragKind == 2,
                            formatLevel(m_levelLine1, false, 3, true), formatLevel(m_levelLine2, false, 3, true));
}

// ---------------------------------------------------------------- readings

QString CWidgetTrace::modulationDepthText() const
{
    // Linear mode holds the lines as powers already; otherwise they are dBm, and 30 dBm gives 10^0
    // = 1 W.
    auto watts = [this](double line) { return bLinearMode ? line : std::pow(10.0, (line - 30) / 10); };
    const double wa = watts(m_levelLine1);
    const double wb = watts(m_levelLine2);
    // Both lines must be powers above 0 W.
    if (!(wa > 0) || !(wb > 0) || !std::isfinite(wa) || !std::isfinite(wb))
        return QStringLiteral("---");
    const double a = std::sqrt(wa);
    const double b = std::sqrt(wb);
    // The square roots turn powers into amplitudes. Lines at 1 W and 0.25 W give 1 and 0.5, so 0.5
    // * 100 / 1.5 = 33.33 %. The absolute value makes the order of the lines irrelevant.
    return QString::asprintf("%7.2f %c", std::fabs(a - b) * 100 / (a + b), '%');
}

void CWidgetTrace::drawReadings(QPainter* p, const Frame& f, Readings& r)
{
    // Records a group in m_readingRows and then either queues it for the table or draws its box
    // and moves r.x on. Unused rows are passed as empty strings, so a group keeps its four
    // entries.
    auto group = [&](const QString& title, const QString& r1, const QString& r2, const QString& r3) {
        m_readingRows << title << r1 << r2 << r3;
        if (r.right)
            r.rows << title << r1 << r2 << r3;
        else
            r.x = drawInfoBox2Rows(p, r.y, r.x, title, r1, r2, r3, r.limit);
    };
    Q_UNUSED(f);

    if (m_readingsShown && !bStatusHidden) {
        QString view;
        switch (m_viewMode) {
        case 1:
            view = QStringLiteral("View|ENV %1").arg(m_history.count());
            break;
        case 2:
            view = QStringLiteral("View|DOTS %1").arg(std::min(m_history.count(), int(MaxDots)));
            break;
        case 3:
            view = QStringLiteral("View|MOV AVG");
            break;
        case 4:
            view = QStringLiteral("View|EXP AVG");
            break;
        default:
            view = QStringLiteral("View|NORM");
            break;
        }
        QString wait;
        // Waiting for a trigger takes precedence over the acquisition time; with neither, the row
        // stays empty.
        if (m_waitingForTrigger)
            wait = QStringLiteral("Trig?|%1 s").arg(m_secondsWaiting);
        else if (m_acquisitionTimeShown)
            wait = QStringLiteral("AcqT|%1 ms").arg(m_acquisitionTime);
        group(QStringLiteral("Measure|") + (m_running ? QStringLiteral("RUN") : QStringLiteral("STOP")),
              QStringLiteral("Points|%1").arg(m_history.getPointCount()), view, wait);
    }

    if (m_sqm.valid) {
        QString filter = QStringLiteral("Filter|");
        if (m_sqm.filterCode == 1)
            filter += tr("Flat ");
        else if (m_sqm.filterCode == 2)
            filter += tr("Norm ");
        // Adding a half before cutting off the fraction rounds 9.5 to 10 and 9.4 to 9. A value
        // that is not finite passes through and is shown as dashes.
        const double att = std::trunc(m_sqm.attenuation + 0.5);
        group(QStringLiteral("SQM"), filter,
              QStringLiteral("BWidth|") + formatSiValue(m_sqm.resolutionBandwidth, QStringLiteral("Hz"), 3, true),
              QStringLiteral("Att|") + (std::isfinite(att) ? QString::number(att, 'f', 0) : QStringLiteral("---")));
    }

    if (m_timeLinesOn && m_readingsShown) {
        group(tr("Time Gate"), QStringLiteral("  1|  ") + formatSeconds(m_timeLine1),
              QStringLiteral("  2|  ") + formatSeconds(m_timeLine2),
              QStringLiteral("  ") + kDelta + QStringLiteral("|  ") + formatSeconds(std::fabs(m_timeLine2 - m_timeLine1)));
        QString rows[3];
        // Here each of the three traces shows its own gate average. The other branches show the
        // average of trace 0, the maximum of trace 1 and their difference.
        if (m_otaMarkers) {
            for (int k = 0; k < 3; ++k) {
                rows[k] = m_traceNames[k].left(5) + QStringLiteral("| ")
                          + (m_gateValid ? formatLevel(toDbm(m_gateAverage[k]), false, 2, false)
                                         : QStringLiteral("---"));
            }
        } else if (m_gateValid) {
            const double average = toDbm(m_gateAverage[0]);
            const double peak = toDbm(m_gateMaximum[1]);
            rows[0] = m_traceNames[0].left(2) + QStringLiteral("|  ") + formatLevel(average, false, 2, false);
            rows[1] = m_traceNames[1].left(2) + QStringLiteral("|  ") + formatLevel(peak, false, 2, false);
            // Subtracted after the conversion, so the row agrees with the two above it: a peak of
            // -12.5 and an average of -20 give 7.5.
            rows[2] = QStringLiteral("  ") + kDelta + QStringLiteral("|  ")
                      + formatLevel(peak - average, true, 2, false) + QStringLiteral("   ");
        } else {
            rows[0] = m_traceNames[0].left(2) + QStringLiteral("|  ---");
            rows[1] = m_traceNames[1].left(2) + QStringLiteral("|  ---");
            rows[2] = QStringLiteral("  ") + kDelta + QStringLiteral("|  ---");
        }
        group(tr("Gated Meas."), rows[0], rows[1], rows[2]);
    }

    if (m_levelLinesOn && m_readingsShown) {
        group(tr("Level Lines"), QStringLiteral("  1|  ") + formatLevel(m_levelLine1, false, 3, true),
              QStringLiteral("  2|  ") + formatLevel(m_levelLine2, false, 3, true),
              QStringLiteral("  ") + kDelta + QStringLiteral("|  ")
                  + formatLevel(m_levelLine1 - m_levelLine2, true, 3, true) + QStringLiteral("   "));
        if (m_modDepthOn) {
            const QString depth = modulationDepthText();
            m_readingRows << tr("Modulation Depth") + QLatin1Char('|') + depth;
            // With the readings on the right there is no room below the
            // plot: the depth joins the table.
            if (r.right)
                r.rows << tr("Modulation Depth") + QLatin1Char('|') + depth;
            else
                r.x = drawInfoBox(p, r.y, r.x, tr("Modulation Depth"), depth, r.limit);
        }
    }
}

void CWidgetTrace::drawPulseTable(QPainter* p, const Frame& f)
{
    QStringList labels;
    QStringList values;
    // The labels and values are parallel lists; adding to both here keeps them the same length.
    auto row = [&](const QString& label, const QString& value) {
        labels << label;
        values << value;
    };
    auto blank = [&] { row(QString(12, QLatin1Char(' ')), QString(12, QLatin1Char(' '))); };
    // Tests the measured value itself, so a result that could not be determined appears as dashes
    // whatever text was made from it.
    auto shown = [](double v, const QString& text) { return std::isfinite(v) ? text : QStringLiteral("---"); };
    auto seconds = [&](double v) { return shown(v, formatSeconds(v)); };
    auto percent = [&](double v) { return shown(v, formatPercent(v, 2)); };
    auto power = [&](double v) { return shown(v, formatLevel(toDbm(v), false, 2, false)); };

    const CAutoPulseSettings& s = m_pulseSettings;
    const CTracePulseData& d = m_pulse;
    // A valid result is not enough: without points in the history the table says that there is no
    // data.
    if (d.pulseValid && historyHasPoints()) {
        static const char* const algorithms[3] = {"Histogram", "Integration", "Peak"};
        // The setting indexes the list above, so it is checked first; a value outside 0 to 2
        // leaves the field empty.
        row(tr("Algorithm"), s.algo >= 0 && s.algo <= 2 ? tr(algorithms[s.algo]) : QString());
        if (d.highResolution)
            row(tr("Equiv Sampling"), seconds(d.transitionSamplePeriod));
        const QString unit = s.volt ? QStringLiteral(" V") : QStringLiteral(" W");
        row(tr("High Level"), percent(s.hi) + unit);
        row(tr("Mid Level"), percent(s.mid) + unit);
        row(tr("Low Level"), percent(s.lo) + unit);
        blank();
        if (s.duty)
            row(tr("Duty Cycle"), percent(d.dutyCycle));
        if (s.pw)
            row(tr("Pulse Duration"), seconds(d.pulseDuration));
        if (s.period)
            row(tr("Pulse Period"), seconds(d.pulsePeriod));
        // Each edge: its duration, its position (also from the physical
        // trigger when the shown one is moved) and its overshoot.
        auto edge = [&](bool duration, bool position, bool overshoot, const QString& durationLabel,
                        double durationValue, const QString& positionLabel, double positionValue,
                        const QString& overshootLabel, double overshootValue) {
            blank();
            if (duration)
                row(durationLabel, seconds(durationValue));
            // The position is also shown when only the duration was asked for.
            if (position || duration) {
                row(positionLabel, seconds(positionValue));
                // The physical trigger lies at m_triggerTime - m_triggerOffset, so times counted
                // from it are larger by the offset: an edge at 1 ms with an offset of 2 ms reads 3
                // ms.
                if (m_triggerOffset != 0)
                    row(tr("  To Phys Trig"), seconds(positionValue + m_triggerOffset));
            }
            if (overshoot)
                row(overshootLabel, percent(overshootValue));
        };
        edge(s.rise, s.rpos, s.rover, tr("Rise Time"), d.riseDuration, tr("Rising Edge"), d.riseOccurrence,
             tr("Overshoot"), d.riseOvershoot);
        edge(s.fall, s.fpos, s.funder, tr("Fall Time"), d.fallDuration, tr("Falling Edge"), d.fallOccurrence,
             tr("Overshot"), d.fallOvershoot);
        blank();
        // The order of the entries is the order of the rows. The array size is written out, so a
        // new entry needs it raised.
        const struct {
            bool on;
            const char* label;
            double value;
        } powers[8] = {{s.aver, "Average Power", d.powerAverage}, {s.min, "Minimum Power", d.powerMin},
                       {s.max, "Peak Power", d.powerMax},         {s.top, "Top Power", d.pulseTop},
                       {s.base, "Base Power", d.pulseBase},       {s.hiref, "High Ref. Power", d.highRefPower},
                       {s.midref, "Mid Ref. Power", d.refPower},  {s.loref, "Low Ref. Power", d.lowRefPower}};
        for (const auto& pw : powers) {
            if (pw.on)
                row(tr(pw.label), power(pw.value));
        }
    } else {
        row(QString(13, QLatin1Char(' ')), QStringLiteral("   No Data"));
    }
    drawTableBox(p, f.plotTop, f.x0 + f.w - 235, tr("Pulse Measurement"), labels, values, 230, f.plotHeight, 25);
}

void CWidgetTrace::drawPulseMarks(QPainter* p, const Frame& f)
{
    const CTracePulseData& d = m_pulse;
    if (!d.pulseValid || !historyHasPoints())
        return;
    p->save();
    // Cut with the clip already set, so a partial repaint stays within its exposed area and marks
    // outside the plot disappear.
    p->setClipRect(QRect(f.plotLeft, f.plotTop, f.plotWidth + 1, f.plotHeight + 1), Qt::IntersectClip);
    const QColor primary = slotColor(ColorSlot::PrimaryMarker);
    const QColor secondary = slotColor(ColorSlot::SecondaryMarker);
    // yMid is computed even when the reference power is not finite, so each use of it has to be
    // guarded by this flag.
    const bool midKnown = std::isfinite(d.refPower);
    const int yMid = f.yOf(toDbm(d.refPower));
    // The next rising edge, one period on: an edge at 1 ms with a period of 4 ms puts it at 5 ms.
    if (midKnown && std::isfinite(d.riseOccurrence) && std::isfinite(d.pulsePeriod))
        drawArrow(p, f.xOf(d.riseOccurrence + d.pulsePeriod), yMid, 6, primary, false, 3, 3, false);
    if (midKnown && std::isfinite(d.riseOccurrence))
        drawArrow(p, f.xOf(d.riseOccurrence), yMid, 6, secondary, false, 3, 3, false);
    if (midKnown && std::isfinite(d.fallOccurrence))
        drawArrow(p, f.xOf(d.fallOccurrence), yMid, 6, secondary, false, 3, 3, false);

    // Strokes where the newest trace crosses the reference powers around
    // each edge.
    const CTraceData& trace = m_history.getTrace(0);
    const int n = trace.size();
    p->setPen(QPen(secondary, 1));
    auto stroke = [&](int i, double power) {
        // find() reports a failed search as -1, which ends here without a stroke.
        if (i < 0 || !std::isfinite(power))
            return;
        const int x = f.plotLeft + roundedPixel(f.plotWidth * pointFraction(i, n));
        const int y = f.yOf(toDbm(power));
        p->drawLine(x - 10, y, x + 10, y);
    };
    // Walks from a point in one direction to the first value at or beyond the given power. It
    // reads trace 0 in the history's own units, matching the reference powers, so the conversion
    // happens only in stroke(). NaN points satisfy neither comparison and are passed over.
    auto find = [&](int from, int step, bool atLeast, double power) {
        for (int i = from; i >= 0 && i < n; i += step) {
            const double v = trace.at(i).value(0);
            if (atLeast ? v >= power : v <= power)
                return i;
        }
        return -1;
    };
    auto edge = [&](double time, bool rising) {
        // The edge's place counted in points: with 500 points at 1 ms per division, an edge 2 ms
        // after the start gives 500 * 2 / 10 = 100.
        const double x = n * (time - m_timeStart) / (10 * m_timePerDiv);
        if (!std::isfinite(x))
            return;
        const double j = std::trunc(x);
        // Checked while still a double, because converting a value too large for an int is
        // undefined.
        if (j < 0 || j >= n)
            return;
        const int j0 = int(j);
        // On a rising edge the high power is looked for to the right and the low power to the
        // left; on a falling edge it is the other way round.
        stroke(find(j0, rising ? 1 : -1, true, d.highRefPower), d.highRefPower);
        stroke(find(j0, rising ? -1 : 1, false, d.lowRefPower), d.lowRefPower);
    };
    edge(d.riseOccurrence, true);
    edge(d.fallOccurrence, false);
    p->restore();
}

void CWidgetTrace::drawMarkers(QPainter* p, const Frame& f, Readings& r)
{
    if (!m_markersEnabled || !m_readingsShown || !historyHasPoints())
        return;
    auto group = [&](const QString& title, const QString& r1, const QString& r2, const QString& r3) {
        m_readingRows << title << r1 << r2 << r3;
        if (r.right)
            r.rows << title << r1 << r2 << r3;
        else
            r.x = drawInfoBox2Rows(p, r.y, r.x, title, r1, r2, r3, r.limit);
    };
    const QRect mBox = p->fontMetrics().boundingRect(QStringLiteral("M"));
    const CDlgMarkers::CMarkerSettings& m = m_markers;
    const QColor primary = slotColor(ColorSlot::PrimaryMarker);
    const QColor secondary = slotColor(ColorSlot::SecondaryMarker);
    // Keeps the arrow on the plot's border when the marker's level lies outside the shown window.
    auto clampedY = [&](double level) { return f.yOf(std::max(m_bottom, std::min(m_top, level))); };

    if (m.refEnabled) {
        const int x = f.xOf(m.refFoundTime);
        const bool named = m.refTrace >= 0 && m.refTrace <= 2;
        const QString name = named ? m_traceNames[m.refTrace].left(5) + QStringLiteral("| ")
                                   : QStringLiteral(" ??  | ");
        if (m.refFound) {
            const double level = toDbm(m.refFoundLevel);
            // The arrow needs a place inside the plot, but the reading is listed even when the
            // marker is out of view.
            if (x >= f.plotLeft && x <= f.plotRight)
                drawArrow(p, x, clampedY(level), 1, primary, false, mBox.height(), mBox.width(), false);
            group(tr("Ref. Mkr"), QStringLiteral("    T| ") + formatSeconds(m.refFoundTime) + QStringLiteral("    "),
                  name + formatLevel(level, false, 2, false),
                  m.refAutoPeak ? QStringLiteral("    |(Auto Pk)") : QString());
        } else {
            if (x < f.plotLeft)
                drawArrow(p, f.plotLeft, f.plotTop + 30, 3, primary, true, 5, 5, false);
            else if (x > f.plotRight)
                drawArrow(p, f.plotRight, f.plotTop + 30, 2, primary, true, 5, 5, false);
            group(tr("Ref. Mkr"), QStringLiteral("    T| ---"), name + QStringLiteral("---"), QString());
        }
    }

    for (int d = 0; d < 4; ++d) {
        if (!m.deltaFound[d])
            continue;
        const int x = f.xOf(m.deltaFoundTime[d]);
        // Each delta marker has its own height for the edge arrows, so several beyond the same
        // edge do not coincide: marker 3 sits at 30 + 20 = 50 pixels below the top.
        const int yRow = f.plotTop + 30 + 10 * d;
        if (x < f.plotLeft) {
            drawArrow(p, f.plotLeft, yRow, 3, secondary, true, 5, 5, false);
        } else if (x > f.plotRight) {
            drawArrow(p, f.plotRight, yRow, 2, secondary, true, 5, 5, false);
        } else {
            const int y = clampedY(toDbm(m.deltaFoundLevel[d]));
            drawArrow(p, x, y, 0, secondary, false, mBox.height(), mBox.width(), false);
            p->setPen(slotColor(ColorSlot::PanelBackground));
            p->drawText(QRect(x - mBox.width() / 2, y, mBox.width(), mBox.height()), Qt::AlignCenter,
                        QString::number(d + 1));
        }
    }

    // A separate pass for the texts. An enabled marker without a result still gets a group saying
    // so, whereas the arrows above depend on deltaFound alone.
    for (int d = 0; d < 4; ++d) {
        if (!m.deltaEnabled[d])
            continue;
        const int rel = m.deltaRelation[d];
        const QString title = QStringLiteral("Mkr %1|").arg(d + 1)
                              + (rel == 0 ? QStringLiteral("to Ref") : QStringLiteral("to %1").arg(rel));
        if (!m.deltaFound[d]) {
            group(title, QStringLiteral("  |invalid"), QStringLiteral("  |data"), QString());
            continue;
        }
        bool refValid = false;
        double refTime = 0;
        double refLevel = 0;
        if (rel == 0) {
            refValid = m.refFound;
            refTime = m.refFoundTime;
            refLevel = m.refFoundLevel;
        } else if (rel >= 1 && rel <= 4) {
            refValid = m.deltaFound[rel - 1];
            refTime = m.deltaFoundTime[rel - 1];
            refLevel = m.deltaFoundLevel[rel - 1];
        }
        if (!refValid) {
            group(title, QStringLiteral("  |invalid"), QStringLiteral("  |reference"), QString());
            continue;
        }
        const double level = toDbm(m.deltaFoundLevel[d]);
        const double levelR = toDbm(refLevel);
        const double time = m.deltaFoundTime[d];
        const int k = m.deltaTrace[d];
        const QString traceName = (k >= 0 && k <= 2 ? m_traceNames[k] : QString()).left(2);
        // Mode 0 reports the level at the marker and a signed time difference. The other modes put
        // the time difference first, as an absolute value, followed by the level found.
        if (m.deltaMode[d] == 0) {
            QString ratio;
            if (bLinearMode)
                ratio = deltaLabel("P|") + (levelR == 0 ? QStringLiteral("------- %")
                                                        : QString::asprintf("%7.1f %%", level / levelR * 100));
            else
                ratio = deltaLabel("P|  ") + formatLevel(level - levelR, true, 3, false);
            group(title, QStringLiteral("  P|  ") + formatLevel(level, false, 3, false), ratio,
                  deltaLabel("T|  ") + formatSeconds(time - refTime));
        } else {
            const QString row3 = (m.deltaMode[d] == 1 || m.deltaMode[d] == 2)
                                     ? deltaLabel("P|  ") + QStringLiteral("%1 dB").arg(m.deltaLevel[d])
                                     : QStringLiteral("|(Next Pk)");
            group(title, deltaLabel("T|  ") + formatSeconds(std::fabs(time - refTime)),
                  traceName + QStringLiteral("|  ") + formatLevel(level, false, 3, false), row3);
        }
    }
}

void CWidgetTrace::drawReadingsTable(QPainter* p, const Frame& f, const Readings& r)
{
    const int count = r.rows.size();
    // Leaves at least the last five rows in view: 24 rows allow a scroll of up to 19. With fewer
    // than five the upper limit is negative, so the comparison with 0 must come last. The result
    // is stored back, which pulls in a position that has become too large.
    m_readingsScroll = std::max(0, std::min(m_readingsScroll, count - 5));
    QStringList labels;
    QStringList values;
    if (m_readingsScroll > 0) {
        // Shows that rows have been scrolled off the top.
        labels << tr("...");
        values << QString();
    }
    for (int i = m_readingsScroll; i < count; ++i) {
        const QString& row = r.rows.at(i);
        // Skips the empty rows that groups use as fillers. They still count in the scroll
        // position, which indexes the unfiltered list.
        if (row.trimmed().isEmpty())
            continue;
        // "Points|500" becomes the label "Points" and the value "500". A title without a bar, such
        // as "SQM", gets an empty value.
        labels << row.section(QLatin1Char('|'), 0, 0).trimmed();
        values << row.section(QLatin1Char('|'), 1, 1).trimmed();
    }
    drawTableBox(p, f.plotTop, f.x0 + f.w - 235, tr("Readings"), labels, values, 230, f.plotHeight, 25);
}
