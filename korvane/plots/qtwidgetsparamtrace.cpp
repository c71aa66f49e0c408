/*
 * Plots the magnitude of complex traces in dB over frequency, with a grid, one marker and two
 * optional pairs of draggable cursors. The setters store data and axes, and several pull cursors
 * or marker into the new range. Painting and mouse handling share the same pixel mapping, which
 * depends on the margins; these are set at construction and again at the start of each paint. The
 * checkable menu actions drive the cursor flags, which decide what is drawn, what can be grabbed
 * and how much room stays free below the plot.
 */
#include "plots/qtwidgetsparamtrace.h"

#include "displays/numbertext.h"
#include "foundation/ccolorrepository.h"
#include "foundation/colorslots.h"
#include "plots/plotsupport.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace {

// Indexed by trace number minus one, for both the legend and the lines, so the two agree in
// colour.
constexpr int kTraceSlots[4] = {ColorSlot::AverageTrace, ColorSlot::PeakTrace, ColorSlot::RandomTrace,
                                ColorSlot::Trace4};
// A press this close to an item (in pixels) grabs it; hovering this close
// shows the split pointer.
constexpr int kTraceGrabDistance = 5;
// Compared with <=, the grab distance with <, so both reach from 0 to 4 pixels.
constexpr int kHoverDistance = 4;

// The argument order matters for NaN: max(low, NaN) yields low, so a NaN level ends at the lower
// limit instead of reaching the pixel conversion. If the limits are crossed, high wins.
double limited(double v, double low, double high) { return std::min(high, std::max(low, v)); }

} // namespace

QtWidgetSParamTrace::QtWidgetSParamTrace(QWidget* parent, Qt::WindowFlags flags)
    : CWidgetBase(parent, flags)
{
    // setTraceName() assigns by index and never appends, so the entries have to exist from the
    // start.
    m_names << tr("s11") << QString() << QString() << QString();
    m_contextMenu = new QMenu(this);
    QMenu* lines = m_contextMenu->addMenu(tr("Lines"));
    m_actLevel = lines->addAction(tr("Level"));
    m_actLevel->setCheckable(true);
    m_actFrequency = lines->addAction(tr("Frequency"));
    m_actFrequency->setCheckable(true);
    // triggered() comes from the user's choice, not from setChecked(); readSettings() therefore
    // sets the flags itself.
    connect(m_actLevel, &QAction::triggered, this, &QtWidgetSParamTrace::cm_lines);
    connect(m_actFrequency, &QAction::triggered, this, &QtWidgetSParamTrace::cm_lines);
    // Mouse positions can be mapped before the first paint, so the margins must be valid already.
    setMargins();
}

QtWidgetSParamTrace::~QtWidgetSParamTrace() = default;

// Adds the same action objects that the context menu holds, so the check marks agree in both
// places. A null bar is ignored.
void QtWidgetSParamTrace::addMenuBarEntries(QMenuBar* bar)
{
    if (!bar)
        return;
    QMenu* lines = bar->addMenu(QStringLiteral("Lines"));
    lines->addAction(m_actLevel);
    lines->addAction(m_actFrequency);
}

void QtWidgetSParamTrace::contextMenuEvent(QContextMenuEvent* event) { m_contextMenu->popup(event->globalPos()); }

// Copies the check marks into the flags that painting and mouse code read. The bottom margin
// follows only in the paint requested here.
void QtWidgetSParamTrace::cm_lines()
{
    m_frequencyCursors = m_actFrequency->isChecked();
    m_levelCursors = m_actLevel->isChecked();
    update();
}

// Drops the points only; names, axes, cursors and marker stay as they are.
void QtWidgetSParamTrace::clear()
{
    for (int i = 0; i < TraceCount; ++i) {
        m_frequencies[i].clear();
        m_values[i].clear();
    }
    update();
}

// ---- data and axes ----

void QtWidgetSParamTrace::setTraceData(const QVector<double>& frequencies, const QVector<complex>& values, int trace)
{
    const int n = frequencies.size();
    // A rejected call leaves the old trace in place, and empty vectors are rejected too, so only
    // clear() empties a trace. Accepted vectors have equal lengths, which later indexing relies
    // on. The order of the frequencies is not checked, but drawing and marker lookup expect them
    // ascending.
    if (n != values.size() || n < 1 || n > MaxPoints || trace < 1 || trace > TraceCount)
        return;
    m_frequencies[trace - 1] = frequencies;
    m_values[trace - 1] = values;
    update();
}

void QtWidgetSParamTrace::setFrequencyRange(double start, double stop)
{
    // Written as !(start < stop) so that NaN is refused along with empty and reversed ranges.
    if (!(start < stop) || !std::isfinite(start) || !std::isfinite(stop))
        return;
    m_fStart = start;
    // Cursors and marker are raised to the new start, then lowered to the new stop. With a marker
    // at 50, a new range of 200 to 300 moves it to 200.
    for (double* v : {&m_frequencyCursor1, &m_frequencyCursor2, &m_marker})
        *v = std::max(*v, start);
    m_fStop = stop;
    for (double* v : {&m_frequencyCursor1, &m_frequencyCursor2, &m_marker})
        *v = std::min(*v, stop);
    // Ten divisions, which drawGrid() turns into eleven lines counting both edges.
    m_fStep = (stop - start) / 10;
}

// Pulls the level cursors down to the new top: one at 100 goes to 0 when the top becomes 0. The
// top is not compared with the bottom, as the two are set one after the other; until they fit,
// levelToPixel() gives 0 and the level grid is left out.
void QtWidgetSParamTrace::setYMax(double dB)
{
    if (!std::isfinite(dB))
        return;
    m_yMax = dB;
    m_levelCursor1 = std::min(m_levelCursor1, dB);
    m_levelCursor2 = std::min(m_levelCursor2, dB);
}

// Counterpart of setYMax(): raises the level cursors to the new bottom.
void QtWidgetSParamTrace::setYMin(double dB)
{
    if (!std::isfinite(dB))
        return;
    m_yMin = dB;
    m_levelCursor1 = std::max(m_levelCursor1, dB);
    m_levelCursor2 = std::max(m_levelCursor2, dB);
}

void QtWidgetSParamTrace::setDbPerDiv(double dB)
{
    // Zero, negative and non-finite steps are ignored and the old one kept, because drawGrid()
    // advances by this value.
    if (std::isfinite(dB) && dB > 0)
        m_dbPerDiv = dB;
}

void QtWidgetSParamTrace::setTraceName(const QString& name, int trace)
{
    if (trace < 1 || trace > TraceCount)
        return;
    // A longer name is cut so that, with the three dots, it has exactly MaxNameLength characters.
    m_names[trace - 1] = name.size() <= MaxNameLength ? name : name.left(MaxNameLength - 3) + QStringLiteral("...");
}

// value() returns an empty string for a trace number out of range.
QString QtWidgetSParamTrace::traceName(int trace) const { return m_names.value(trace - 1); }

QVector<double> QtWidgetSParamTrace::frequencies(int trace) const
{
    return trace >= 1 && trace <= TraceCount ? m_frequencies[trace - 1] : QVector<double>();
}

QVector<complex> QtWidgetSParamTrace::values(int trace) const
{
    return trace >= 1 && trace <= TraceCount ? m_values[trace - 1] : QVector<complex>();
}

void QtWidgetSParamTrace::setMkrPos(double dFrequency)
{
    // A frequency outside the range, or NaN, is ignored rather than clamped. No mkrPos() is
    // emitted here, only while dragging, so a receiver may call back without starting a loop.
    if (m_fStart <= dFrequency && dFrequency <= m_fStop) {
        m_marker = dFrequency;
        update();
    }
}

// Finds the first pair of neighbouring points enclosing the marker and interpolates linearly
// between the magnitudes, not between the dB values. With magnitudes 1.0 at 100 Hz and 0.5 at 200
// Hz, a marker at 150 Hz gives 0.75, about -2.5 dB. The added 1e-12 keeps a zero magnitude at -240
// dB instead of minus infinity. Returns false and leaves level untouched when no pair encloses the
// marker, as with a single point.
bool QtWidgetSParamTrace::markerLevel(int trace, double* level) const
{
    if (trace < 1 || trace > TraceCount || !level)
        return false;
    const QVector<double>& f = m_frequencies[trace - 1];
    const QVector<complex>& v = m_values[trace - 1];
    const int last = v.size() - 1;
    for (int i = 0; i + 1 < f.size(); ++i) {
        if (!(f[i] <= m_marker && m_marker <= f[i + 1]))
            continue;
        const double m0 = std::abs(v[std::min(i, last)]);
        const double m1 = std::abs(v[std::min(i + 1, last)]);
        // Two points at one frequency: the first one's magnitude.
        const double span = f[i + 1] - f[i];
        const double t = span > 0 ? (m_marker - f[i]) / span : 0.0;
        *level = 20 * std::log10(std::fabs(t * m1 + (1 - t) * m0) + 1e-12);
        return true;
    }
    return false;
}

// ---- pixel mapping ----

void QtWidgetSParamTrace::setMargins()
{
    iMarginTop = 18;
    iMarginLeft = 15;
    iMarginRight = 15;
    // The cursor readouts need the taller strip; without them only the row with start and stop
    // frequency has to fit.
    iMarginBottom = m_levelCursors || m_frequencyCursors ? 90 : 20;
}

// Not clamped: frequencies outside the range land outside the plot. With a width of 230 and
// margins of 15, a range of 0 to 100 Hz has 2 pixels per Hz, so 25 Hz is at x = 65. An empty range
// gives 0.
int QtWidgetSParamTrace::frequencyToPixel(double f) const
{
    const double span = m_fStop - m_fStart;
    if (!(span > 0))
        return 0;
    return iMarginLeft + plotsupport::rounded((f - m_fStart) * ((width() - iMarginRight - iMarginLeft) / span));
}

// Pixels grow downward, so the distance is taken from the top level. Unlike frequencies, levels
// are clamped first, and one beyond the axis is drawn on its edge. With 200 pixels for -100 to 0
// dB and a top margin of 18, -25 dB is at y = 68.
int QtWidgetSParamTrace::levelToPixel(double level) const
{
    const double span = m_yMax - m_yMin;
    if (!(span > 0))
        return 0;
    return iMarginTop
           + plotsupport::rounded((m_yMax - limited(level, m_yMin, m_yMax))
                                  * ((height() - iMarginBottom - iMarginTop) / span));
}

// Inverse of frequencyToPixel(): in its example x = 65 gives 25 Hz again. The result is not
// limited to the range, so callers check insidePlot() first.
double QtWidgetSParamTrace::pixelToFrequency(int x) const
{
    const double span = m_fStop - m_fStart;
    if (!(span > 0))
        return 0;
    const double pxPerHz = (width() - iMarginRight - iMarginLeft) / span;
    // No usable plot width, or a span too large for it: dividing would give a huge or infinite
    // frequency.
    if (std::fabs(pxPerHz) <= 1e-12)
        return 0;
    return m_fStart + (x - iMarginLeft) / pxPerHz;
}

// Inverse of levelToPixel(), with the same guards and the same need for a position inside the
// plot.
double QtWidgetSParamTrace::pixelToLevel(int y) const
{
    const double span = m_yMax - m_yMin;
    if (!(span > 0))
        return 0;
    const double pxPerDb = (height() - iMarginBottom - iMarginTop) / span;
    if (std::fabs(pxPerDb) <= 1e-12)
        return 0;
    return m_yMax - (y - iMarginTop) / pxPerDb;
}

// ---- settings ----

void QtWidgetSParamTrace::writeSettings(QSettings* settings)
{
    if (!settings)
        return;
    // The settings object is the caller's, so the group must be closed again or later keys would
    // end up inside it. Only cursor positions and switches are stored, not marker or axes.
    settings->beginGroup(QStringLiteral("SParamView"));
    settings->setValue(QStringLiteral("sparam.val.csrh1"), m_levelCursor1);
    settings->setValue(QStringLiteral("sparam.val.csrh2"), m_levelCursor2);
    settings->setValue(QStringLiteral("sparam.val.csrv1"), m_frequencyCursor1);
    settings->setValue(QStringLiteral("sparam.val.csrv2"), m_frequencyCursor2);
    settings->setValue(QStringLiteral("sparam.val.csrhen"), m_levelCursors);
    settings->setValue(QStringLiteral("sparam.val.csrven"), m_frequencyCursors);
    settings->endGroup();
}

void QtWidgetSParamTrace::readSettings(QSettings* settings)
{
    if (!settings)
        return;
    using plotsupport::settingsFlag;
    using plotsupport::settingsNumber;
    settings->beginGroup(QStringLiteral("SParamView"));
    // Level cursors are taken over without clamping to the axis. The default 100 above a top of 0
    // is drawn on the top edge, while the readout shows 100.
    m_levelCursor1 = settingsNumber(settings->value(QStringLiteral("sparam.val.csrh1")), 100);
    m_levelCursor2 = settingsNumber(settings->value(QStringLiteral("sparam.val.csrh2")), 1);
    m_frequencyCursor1 = settingsNumber(settings->value(QStringLiteral("sparam.val.csrv1")), -20);
    m_frequencyCursor2 = settingsNumber(settings->value(QStringLiteral("sparam.val.csrv2")), 0);
    // Written as booleans ("true"), but integers are taken too.
    m_levelCursors = settingsFlag(settings->value(QStringLiteral("sparam.val.csrhen")), false);
    m_frequencyCursors = settingsFlag(settings->value(QStringLiteral("sparam.val.csrven")), false);
    settings->endGroup();
    // The flags are already set; this only brings the menu check marks in line.
    m_actLevel->setChecked(m_levelCursors);
    m_actFrequency->setChecked(m_frequencyCursors);
    // Clamped to the range in force now: the default -20 becomes 0 if the range starts at 0.
    m_frequencyCursor1 = limited(m_frequencyCursor1, m_fStart, m_fStop);
    m_frequencyCursor2 = limited(m_frequencyCursor2, m_fStart, m_fStop);
}

// ---- mouse ----

bool QtWidgetSParamTrace::insidePlot(int x, int y) const
{
    // Edges count as inside. An empty range maps both its ends to 0, so hardly any position
    // passes.
    return frequencyToPixel(m_fStart) <= x && x <= frequencyToPixel(m_fStop) && levelToPixel(m_yMax) <= y
           && y <= levelToPixel(m_yMin);
}

void QtWidgetSParamTrace::mousePressEvent(QMouseEvent* event)
{
    const int x = event->pos().x();
    const int y = event->pos().y();
    if (event->button() != Qt::LeftButton || !insidePlot(x, y))
        return;
    // Distances in pixels, so that frequency and level items can be compared with each other.
    const int dv1 = std::abs(frequencyToPixel(m_frequencyCursor1) - x);
    const int dv2 = std::abs(frequencyToPixel(m_frequencyCursor2) - x);
    const int dh1 = std::abs(levelToPixel(m_levelCursor1) - y);
    const int dh2 = std::abs(levelToPixel(m_levelCursor2) - y);
    const int dm = std::abs(frequencyToPixel(m_marker) - x);
    m_dragTarget = DragNone;
    // With both pairs shown, the nearest line wins. Between the two of a pair a tie goes to the
    // first, but a tie between a level and a frequency cursor grabs neither: 2 pixels from each
    // selects nothing.
    if (m_levelCursors) {
        if (m_frequencyCursors) {
            if (dh1 < dv1 && dh1 < dv2 && dh1 <= dh2 && dh1 < kTraceGrabDistance)
                m_dragTarget = DragLevel1;
            else if (dh2 < dv1 && dh2 < dv2 && dh2 < dh1 && dh2 < kTraceGrabDistance)
                m_dragTarget = DragLevel2;
            else if (dv1 < dh1 && dv1 < dh2 && dv1 <= dv2 && dv1 < kTraceGrabDistance)
                m_dragTarget = DragFrequency1;
            else if (dv2 < dh1 && dv2 < dh2 && dv2 < dv1 && dv2 < kTraceGrabDistance)
                m_dragTarget = DragFrequency2;
        } else if (std::min(dh1, dh2) < kTraceGrabDistance) {
            m_dragTarget = dh1 <= dh2 ? DragLevel1 : DragLevel2;
        }
    } else if (m_frequencyCursors && std::min(dv1, dv2) < kTraceGrabDistance) {
        m_dragTarget = dv1 <= dv2 ? DragFrequency1 : DragFrequency2;
    }
    // The marker comes last and overrides any cursor, even a closer one: a cursor at 0 pixels
    // loses to a marker at 4. It can be dragged with both pairs hidden.
    if (dm < kTraceGrabDistance)
        m_dragTarget = DragMarker;
    if (m_dragTarget == DragLevel1 || m_dragTarget == DragLevel2)
        setCursor(Qt::SplitVCursor);
    else if (m_dragTarget != DragNone)
        setCursor(Qt::SplitHCursor);
}

void QtWidgetSParamTrace::mouseMoveEvent(QMouseEvent* event)
{
    const int x = event->pos().x();
    const int y = event->pos().y();
    if (m_dragTarget != DragNone) {
        // Outside the plot the item stays at its last position and the drag goes on, to resume
        // when the pointer returns.
        if (!insidePlot(x, y))
            return;
        switch (m_dragTarget) {
        case DragLevel1: m_levelCursor1 = pixelToLevel(y); break;
        case DragLevel2: m_levelCursor2 = pixelToLevel(y); break;
        case DragFrequency1: m_frequencyCursor1 = pixelToFrequency(x); break;
        case DragFrequency2: m_frequencyCursor2 = pixelToFrequency(x); break;
        case DragMarker:
            m_marker = pixelToFrequency(x);
            emit mkrPos(m_marker);
            break;
        default: break;
        }
        update();
        return;
    }
    // No drag: only the pointer shape changes. Without a pressed button these events arrive only
    // if the widget tracks the mouse.
    const auto near = [](int a, int b) { return std::abs(a - b) <= kHoverDistance; };
    if (m_levelCursors && (near(y, levelToPixel(m_levelCursor1)) || near(y, levelToPixel(m_levelCursor2))))
        setCursor(Qt::SplitVCursor);
    else if ((m_frequencyCursors
              && (near(x, frequencyToPixel(m_frequencyCursor1)) || near(x, frequencyToPixel(m_frequencyCursor2))))
             || near(x, frequencyToPixel(m_marker)))
        setCursor(Qt::SplitHCursor);
    else
        setCursor(Qt::ArrowCursor);
}

void QtWidgetSParamTrace::mouseReleaseEvent(QMouseEvent* event)
{
    Q_UNUSED(event);
    // Releasing any button ends the drag; the pointer shape is corrected by the next move.
    m_dragTarget = DragNone;
}

// ---- paint ----

void QtWidgetSParamTrace::paintEvent(QPaintEvent* event)
{
    // Must come first, as all positions below use the margins and the cursor flags may have
    // changed since the last paint.
    setMargins();
    QPainter painter(this);
    if (event)
        painter.setClipRect(event->rect());
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const int left = iMarginLeft;
    const int right = width() - iMarginRight;
    const int top = iMarginTop;
    const int bottom = height() - iMarginBottom;
    // Lower end of the frequency row and upper end of the readout boxes. With cursors on, the
    // margin of 90 leaves 70 pixels below it.
    const int y0 = bottom + 20;
    const int legendTop = top - 18;

    const QColor background = slotColor(ColorSlot::PanelBackground);
    painter.fillRect(rect(), background);
    painter.fillRect(QRect(left, top, right - left, bottom - top), background);
    painter.setFont(fontForPixelHeight(14));

    painter.setPen(plotsupport::pen(slotColor(ColorSlot::Text)));
    const QRect rangeRow(left, y0 - 18, right - left, 18);
    painter.drawText(rangeRow, Qt::AlignLeft | Qt::AlignVCenter,
                     formatSiValue(m_fStart, QStringLiteral("Hz"), 6, true));
    painter.drawText(rangeRow, Qt::AlignRight | Qt::AlignVCenter,
                     formatSiValue(m_fStop, QStringLiteral("Hz"), 6, true));

    QList<QColor> colours;
    for (int slot : kTraceSlots)
        colours << slotColor(slot);
    drawLegend(&painter, m_names, colours, legendTop, 18, right);

    // The order sets what covers what: grid, then traces, then cursors on top.
    drawGrid(painter);
    drawTraces(painter, legendTop);

    const QColor cursorColour = slotColor(ColorSlot::CursorLine);
    if (m_frequencyCursors)
        drawTimeCursorPair(&painter, frequencyToPixel(m_frequencyCursor1), frequencyToPixel(m_frequencyCursor2), left,
                           right, top, bottom, cursorColour, false);
    if (m_levelCursors)
        drawLevelCursorPair(&painter, levelToPixel(m_levelCursor1), levelToPixel(m_levelCursor2), left, right, top,
                            bottom, cursorColour, false, false, false, QString(), QString());
    drawReadouts(painter, y0);
}

void QtWidgetSParamTrace::drawGrid(QPainter& painter)
{
    const int left = iMarginLeft;
    const int right = width() - iMarginRight;
    const int top = iMarginTop;
    const int bottom = height() - iMarginBottom;
    const QPen gridPen = plotsupport::pen(translucent(slotColor(ColorSlot::GridLines), 100));
    const QPen labelPen = plotsupport::pen(translucent(slotColor(ColorSlot::Text), 100));
    const double d = m_dbPerDiv;
    if (d > 0 && m_yMin < m_yMax) {
        QVector<double> levels;
        double level = m_yMin;
        // Half a step of slack keeps the top line despite rounding in the repeated addition: -100
        // to 0 in steps of 10 gives 11 levels, and 10 is no longer below 5. The line limit ends
        // the loop even if the step is too small to change the level.
        for (int line = 0; line < plotsupport::kMaxGridLines && level < m_yMax + d / 2; ++line, level += d)
            levels << level;
        // One notation for the axis: a step that should meet 0 reads 0.
        const QStringList numbers = axisNumbers(levels, 6);
        for (int i = 0; i < levels.size(); ++i) {
            const int y = levelToPixel(levels.at(i));
            painter.setPen(gridPen);
            painter.drawLine(left, y, right, y);
            painter.setPen(labelPen);
            painter.drawText(QPoint(left + 2, y - 2), tr("%1 dB").arg(numbers.at(i)));
        }
    }
    const double s = m_fStep;
    painter.setPen(gridPen);
    if (s > 0) {
        double f = m_fStart;
        // Same slack and limit as for the levels, so the line at the stop frequency is kept.
        for (int line = 0; line < plotsupport::kMaxGridLines && f < m_fStop + s / 2; ++line, f += s) {
            const int x = frequencyToPixel(f);
            painter.drawLine(x, top, x, bottom);
        }
    }
}

void QtWidgetSParamTrace::drawTraces(QPainter& painter, int legendTop)
{
    const int left = iMarginLeft;
    const QColor markerColour = slotColor(ColorSlot::PrimaryMarker);
    const int markerX = frequencyToPixel(m_marker);
    // The 1e-18 keeps the logarithm finite for a zero value (-360 dB) before the level is held
    // within the axis.
    auto levelOf = [this](const complex& v) { return limited(20 * std::log10(std::abs(v) + 1e-18), m_yMin, m_yMax); };
    // Counts the traces that have data, not the trace numbers, so marker levels stack without
    // gaps: with traces 1 and 3 loaded they use rows 0 and 1.
    int j = 0;
    for (int t = 0; t < TraceCount; ++t) {
        const QVector<double>& f = m_frequencies[t];
        const QVector<complex>& v = m_values[t];
        if (f.isEmpty())
            continue;
        const QColor colour = slotColor(kTraceSlots[t]);
        const bool antialiasing = painter.testRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::Antialiasing, !bNoAntiAliasing);
        painter.setPen(plotsupport::pen(colour));
        const int n = std::min(f.size(), v.size());
        for (int i = 0; i + 1 < n; ++i) {
            // Segments crossing an edge are left out, not cut. For a range of 100 to 200 and
            // points at 90, 110, 190 and 210, only 110 to 190 is drawn. Stopping at the first
            // point past the end relies on ascending frequencies.
            if (f[i] < m_fStart || f[i + 1] < m_fStart)
                continue;
            if (f[i + 1] > m_fStop)
                break;
            painter.drawLine(frequencyToPixel(f[i]), levelToPixel(levelOf(v[i])), frequencyToPixel(f[i + 1]),
                             levelToPixel(levelOf(v[i + 1])));
        }
        painter.setRenderHint(QPainter::Antialiasing, antialiasing);

        double level = 0;
        if (markerLevel(t + 1, &level)) {
            drawArrow(&painter, markerX, levelToPixel(level), 1, markerColour, false, 0, 0, false);
            const QString text = formatLevel(level, true, 1, true).trimmed();
            painter.setPen(plotsupport::pen(colour));
            painter.drawText(QRect(left + 180, legendTop + 18 * j, painter.fontMetrics().horizontalAdvance(text), 18),
                             Qt::AlignLeft | Qt::AlignVCenter, text);
        } else {
            // The trace has no data at the marker: a paler arrow on the bottom edge and no level
            // text.
            QColor faded = markerColour;
            faded.setAlpha(150);
            drawArrow(&painter, markerX, levelToPixel(m_yMin), 1, faded, false, 0, 0, false);
        }
        // The marker frequency is common to all traces, so it is written once, with the first one
        // that has data.
        if (j == 0) {
            const QString text = formatSiValue(m_marker, QStringLiteral("Hz"), 3, true).trimmed();
            painter.setPen(plotsupport::pen(markerColour));
            painter.drawText(QRect(left + 80, legendTop, painter.fontMetrics().horizontalAdvance(text), 18),
                             Qt::AlignLeft | Qt::AlignVCenter, text);
        }
        ++j;
    }
}

void QtWidgetSParamTrace::drawReadouts(QPainter& painter, int y0)
{
    int x = iMarginLeft;
    const QString delta = QStringLiteral("  ") + QChar(0x0394) + QStringLiteral("|  ");
    if (m_frequencyCursors) {
        auto hz = [](double v) { return formatSiValue(v, QStringLiteral("Hz"), 6, true); };
        // The returned x is where the level box starts; without frequency cursors that box begins
        // at the left margin.
        x = drawInfoBox2Rows(&painter, y0, x, tr("Frequency"), QStringLiteral("  1|  ") + hz(m_frequencyCursor1),
                             QStringLiteral("  2|  ") + hz(m_frequencyCursor2),
                             delta + hz(std::fabs(m_frequencyCursor2 - m_frequencyCursor1)) + QLatin1Char(' '),
                             width());
    }
    if (m_levelCursors) {
        x = drawInfoBox2Rows(&painter, y0, x, tr("Level"),
                             QStringLiteral("  1|  ") + formatLevel(m_levelCursor1, true, 3, true),
                             QStringLiteral("  2|  ") + formatLevel(m_levelCursor2, true, 3, true), QString(),
                             width());
    }
}
