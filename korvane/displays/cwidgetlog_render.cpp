// The data-log view's renderer: panes, level grids, time labels, the
// overview bar and the reading boxes, for the view and outside painters.
#include "displays/cwidgetlog.h"

#include "displays/pixelmath.h"
#include "foundation/ccolorrepository.h"
#include "foundation/colorslots.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Bounds of the level grid loops: far more lines than a pane has pixels.
constexpr int kMaxGridLines = 1000;
// Five ticks are allowed for each permitted grid line, 5000 in total.
constexpr int kMaxGridTicks = 5 * kMaxGridLines;

// A time in whole hours, minutes and seconds, each kept within int.
struct Hms {
    // 3725.9 s gives 1, 2 and 5. Truncation goes towards zero, so the parts of a negative time
    // carry the sign: -90 s gives 0, -1 and -30.
    explicit Hms(double t)
    {
        const double h = std::trunc(t / 3600);
        const double m = std::trunc(t / 60) - 60 * h;
        const double s = std::trunc(t - 3600 * h - 60 * m);
        hh = toInt(h);
        mm = toInt(m);
        ss = toInt(s);
    }
    // Converting a double outside the range of int is undefined in C++, so the value is clamped
    // first. NaN would pass through the clamp unpredictably and becomes 0 instead.
    static int toInt(double v)
    {
        if (std::isnan(v))
            return 0;
        return int(std::max(-2.0e9, std::min(2.0e9, v)));
    }
    int hh;
    int mm;
    int ss;
};

// The pattern must hold exactly three int conversions, in the order hours, minutes, seconds.
QString threeNumbers(const char* pattern, double t)
{
    const Hms h(t);
    return QString::asprintf(pattern, h.hh, h.mm, h.ss);
}

// Decimals that show every label of an axis from start in steps of div
// apart: none for whole seconds, at most milliseconds.
int labelDecimals(double start, double div)
{
    // Labels are start plus multiples of div, so testing these two is enough. For start 12 and div
    // 0.5, no decimals fail on 0.5, while one decimal gives 120 and 5, both whole, so the result
    // is 1.
    for (int d = 0; d < 3; ++d) {
        const double scale = std::pow(10.0, d);
        // The tolerance grows with the scale and so stays one microsecond of time at each number
        // of decimals. It absorbs the binary rounding of values such as 0.1.
        auto whole = [scale](double v) { return std::fabs(v * scale - std::round(v * scale)) < 1e-6 * scale; };
        if (whole(start) && whole(div))
            return d;
    }
    return 3;
}

// One form for every label of the axis, chosen by its last label: clock
// time from ten minutes on, else seconds.
QString timeLabel(double t, double axisEnd, int decimals)
{
    // Rounding comes before splitting, so that a carry reaches seconds and minutes. With three
    // decimals 659.9996 becomes 660 and shows as 11:00.000; split first, it would show as
    // 10:59.000.
    const double scale = std::pow(10.0, decimals);
    t = std::round(t * scale) / scale;
    const Hms h(t);
    const double fraction = t - std::trunc(t);
    // The fraction is printed as "0.50" and loses its leading zero, which leaves ".50" to follow
    // the seconds.
    QString tail;
    if (decimals > 0)
        tail = QString::number(std::fabs(fraction), 'f', decimals).mid(1);
    if (axisEnd >= 3600)
        return QString::asprintf("%02d:%02d:%02d", h.hh, h.mm, h.ss) + tail;
    // Hours are folded into minutes, so a label that rounds up to 3600 on an axis ending just
    // below it reads 60:00.
    if (axisEnd >= 600)
        return QString::asprintf("%02d:%02d", h.mm + 60 * h.hh, h.ss) + tail;
    return QString::number(t, 'f', decimals) + QStringLiteral(" s");
}

} // namespace

void CWidgetLog::paintEvent(QPaintEvent* event)
{
    if (m_disabled)
        return;
    QPainter painter(this);
    painter.setClipRect(event->rect());
    renderView(painter, rect(), true);
}

// The caller's painter comes back with its own pen, font, clip and opacity, as renderView changes
// these freely.
void CWidgetLog::paintTo(QPainter* painter, const QRect& rect)
{
    if (m_disabled || !painter)
        return;
    painter->save();
    renderView(*painter, rect, false);
    painter->restore();
}

int CWidgetLog::heightForPanes() const
{
    // Axis, bar and boxes below the panes; a pane of 40 pixels and its gap.
    constexpr int kBelowPanes = 134;
    // The inverse of the layout in renderView, so both numbers must match it: three panes need 134
    // + 135 = 269 pixels, which renderView splits into pitches of 45 and panes of 40. Without
    // enabled traces there is still room for one pane.
    constexpr int kPanePitch = 45;
    return kBelowPanes + kPanePitch * std::max(1, enabledCount());
}

// Computes the layout for the area, then either shows a refusal or draws panes, time labels, bar
// and boxes. The layout stays in members that the mouse handlers read too, so hit tests follow the
// area rendered last.
void CWidgetLog::renderView(QPainter& painter, const QRect& area, bool onView)
{
    const int X0 = area.x();
    const int Y0 = area.y();
    const int W = area.width();
    const int H = area.height();
    iMarginTop = iMarginBottom = iMarginLeft = iMarginRight = 5;
    m_plotLeft = X0 + 65;
    m_plotRight = X0 + W - 5;
    // One column per pixel between the margins of 65 and 5: a width of 670 gives 600 columns.
    m_columnCount = std::max(0, W - 70);
    m_firstPaneTop = Y0 + 10;
    m_barY = Y0 + H - 88;
    m_boxY = Y0 + H - 70;
    // Both stay zero when a refusal below returns early.
    m_panePitch = 0;
    m_paneHeight = 0;

    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.fillRect(area, slotColor(ColorSlot::PanelBackground));
    painter.setFont(m_font14);

    // The checks run in this order because the last one divides by n, which must not be zero by
    // then. A pane needs 20 pixels plus its gap of 5, so four traces need a height of 234: 100 / 4
    // - 5 is 20, while 233 gives 19 and is refused.
    const int n = enabledCount();
    QString refusal;
    if (W <= 100 || H <= 100)
        refusal = tr(" WINDOW IS TOO SMALL ");
    else if (m_timeDiv == 0)
        refusal = tr(" TIME/DIV IS INVALID ");
    else if (n == 0)
        refusal = tr(" NO FEEDS SELECTED ");
    else if ((H - 134) / n - 5 < 20)
        refusal = tr(" INVALID WINDOW HEIGHT ");
    if (!refusal.isEmpty()) {
        drawMessage(&painter, refusal, X0, X0 + W, Y0, Y0 + H, slotColor(ColorSlot::CursorLine));
        return;
    }
    // Whole-number division; pixels left over stay empty below the last pane.
    m_panePitch = (H - 134) / n;
    m_paneHeight = m_panePitch - 5;

    // The columns match the plot width pixel by pixel, so another size needs new ones. A moved
    // area of the same size does not, because columns count from the plot's left edge. The zoom
    // methods rebuild the columns themselves.
    if (onView != m_lastOnView || area.size() != m_lastSize) {
        m_lastOnView = onView;
        m_lastSize = area.size();
        rebuildColumns();
    }

    // Panes are numbered by enabled traces, so a disabled trace leaves no gap.
    for (int k = 0; k < n; ++k)
        drawPane(painter, enabledTrace(k), m_firstPaneTop + k * m_panePitch);
    // The last pane ends at Y0 + H - 129 or higher, so the labels begin at least 5 pixels below
    // it. Their two rows reach down to H - 92, just above the bar at H - 88.
    drawTimeLabels(painter, Y0 + H - 124);
    drawOverviewBar(painter);
    drawReadingBoxes(painter);
}

// Paints back to front: time band, trace, level grid, text boxes, frame and ticks, then markers
// and cursor lines. P is the pane's top; moving a step changes what covers what.
void CWidgetLog::drawPane(QPainter& painter, int trace, int P)
{
    const Trace& tc = m_traces[trace];
    const int h = m_paneHeight;
    const int J = P + 2;
    const int C = m_columnCount;
    const int left = m_plotLeft;
    const int right = m_plotRight;
    const double T = tc.top;
    const double B = tc.bottom;
    const QColor colour = slotColor(ColorSlot::AverageTrace + trace);
    const QColor grid = slotColor(ColorSlot::GridLines);
    const QColor text = slotColor(ColorSlot::Text);
    // Partly transparent, so the trace stays visible behind the text boxes.
    QColor boxFill = slotColor(ColorSlot::PanelBackground);
    boxFill.setAlpha(150);
    auto pen = [](const QColor& c, int width = 1) { return QPen(c, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin); };
    auto y = [&](double v) { return P + yOf(trace, v, h); };

    painter.setFont(fontMedium);
    // The band from the mouse handler appears in each pane, since it marks time and not a level.
    // The arrow in mode 4 shows that the band is finished and the wheel can act on it.
    if (m_mouseMode == 3 || m_mouseMode == 4) {
        const QColor marked = slotColor(ColorSlot::MarkedBackground);
        painter.setPen(pen(marked));
        painter.setBrush(marked);
        const int x1 = left + xOf(m_bandStart);
        const int x2 = left + xOf(m_bandEnd);
        // A band drawn from right to left has x1 beyond x2; normalizing swaps them.
        const QRect band = QRect(QPoint(x1, P), QPoint(x2, P + h)).normalized();
        painter.drawRect(band);
        if (m_mouseMode == 4)
            drawArrow(&painter, band.left() + band.width() / 2, P + h / 2, 5, grid, true, 10, 10, false);
        painter.setBrush(Qt::NoBrush);
    }

    // The dots mark single values while few bins are in view.
    int validInView = 0;
    // A bin width near zero would make the division below meaningless; the count then stays 0.
    if (std::fabs(m_binWidth) >= 1e-12) {
        const double end = viewEnd();
        const quint8* valid = binValid(trace);
        // The first bin in view: a start of 10 s with bins of 0.5 s gives bin 20. The lower bound
        // of 0 keeps the index inside the array for a negative start.
        int b = truncToPixel(std::max(0.0, m_viewStart / m_binWidth));
        // Counting stops at 100, because the code below asks only whether there are fewer.
        for (; b < CWidgetLog::BinCount && b * m_binWidth < end && validInView < 100; ++b)
            validInView += valid[b];
    }

    painter.setPen(pen(text));
    // Saved so that the pane clip can end before the labels to the left of the pane are drawn.
    painter.save();
    // Outside painters get the pane clip too, so a printout keeps each
    // trace inside its own pane.
    painter.setClipRect(QRect(left, P, right - left, h), Qt::IntersectClip);
    painter.setPen(pen(colour));
    QPolygon meanLine;
    QPolygon lower;
    QPolygon upper;
    QPolygon dots;
    // The stored columns may number fewer than the plot is wide, so the smaller count bounds the
    // index.
    const int columns = std::min(C, int(tc.columns.size()));
    for (int i = 0; i < columns; ++i) {
        const Column& c = tc.columns[size_t(i)];
        // An empty column adds no point, so the mean line runs straight from the last filled
        // column to the next.
        if (c.count <= 0)
            continue;
        if (tc.envelope) {
            lower << QPoint(left + i, y(c.minimum));
            upper << QPoint(left + i, y(c.maximum));
        }
        meanLine << QPoint(left + i, y(c.mean));
        // Dots need a mean inside the level range. The line takes values outside it as well, which
        // keeps its slope right up to the edge where the clip cuts it.
        if (validInView < 100 && B <= c.mean && c.mean <= T)
            dots << QPoint(left + i, y(c.mean));
    }
    if (meanLine.size() > 1)
        painter.drawPolyline(meanLine);
    if (!dots.isEmpty()) {
        // With the square cap, a pen of width 5 turns each point into a small square.
        painter.setPen(pen(colour, 5));
        painter.drawPoints(dots);
        painter.setPen(pen(colour));
    }
    if (!lower.isEmpty()) {
        QColor fill = colour;
        fill.setAlpha(100);
        painter.setPen(pen(fill));
        painter.setBrush(fill);
        // Minima from left to right, then maxima from right to left, form one closed outline.
        // Appending the maxima in forward order would make the outline cross itself.
        QPolygon band = lower;
        for (int i = upper.size() - 1; i >= 0; --i)
            band << upper[i];
        painter.drawPolygon(band);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(pen(colour));
    }
    painter.restore();

    // Level grid and its labels.
    painter.setFont(m_font12);
    const double div = tc.division;
    if (div > 0 && std::isfinite(div)) {
        // The multiples of div inside the range: for -7 to 23 and div 5, first is -5 and last is
        // 20.5, which gives lines from -5 to 20. The extra tenth of a division keeps rounding from
        // losing the top line.
        const double first = std::ceil(B / div) * div;
        const double last = std::floor(T / div) * div + div / 10;
        const bool levels = isLevelUnit(tc.unit);
        // Each level is computed from j, so rounding errors do not add up, and the bound ends the
        // loop when a tiny division meets a wide range.
        for (int j = 0; j <= kMaxGridLines; ++j) {
            const double v = first + j * div;
            // Negated so that NaN ends the loop too.
            if (!(v <= last))
                break;
            const int yv = y(v);
            painter.setOpacity(0.3);
            painter.setPen(pen(grid));
            painter.drawLine(left, yv, right, yv);
            painter.setOpacity(1.0);
            painter.setPen(pen(text));
            const QString label = levels ? QString::asprintf("%6.2f", v) : formatSiValue(v, QString(), 3, true);
            // The label box spans 55 of the 65 pixels left of the plot, with 5 free on each side.
            const int x0 = m_plotLeft - 65 + iMarginLeft;
            painter.drawText(QRect(x0, yv - 9, left - 5 - x0, 18), Qt::AlignRight, label);
        }
    }

    painter.setFont(m_font14);
    const QFontMetrics fm(m_font14);
    const QString mode = (tc.autoLevel ? tr("Auto Lev., ") : tr("Fixed, ")) + (tc.envelope ? tr("Envel.") : tr("Aver."));
    const int modeW = fm.horizontalAdvance(mode) + 5;

    // Level units show two fixed decimals, others an SI prefix form, for the extremes as for the
    // grid labels above.
    const bool levels = isLevelUnit(tc.unit);
    // No extremes before the first value.
    const auto extreme = [&](const char* name, double v) {
        if (tc.noValueYet)
            return QLatin1String(name) + QStringLiteral("    ---");
        return levels ? QString::asprintf("%s %6.2f", name, v)
                      : QLatin1String(name) + QLatin1Char(' ') + formatSiValue(v, QString(), 3, true);
    };
    const QString maxText = extreme("MAX", tc.overallMax);
    const QString minText = extreme("MIN", tc.overallMin);
    const int boxW = fm.horizontalAdvance(maxText) + 5;
    painter.setPen(pen(text));
    painter.fillRect(QRect(left + 5, J, boxW, 18), boxFill);
    painter.drawText(QRect(left + 5, J, boxW, 18), Qt::AlignLeft | Qt::AlignVCenter, maxText);
    painter.fillRect(QRect(left + 5, J + 18, boxW, 18), boxFill);
    painter.drawText(QRect(left + 5, J + 18, boxW, 18), Qt::AlignLeft | Qt::AlignVCenter, minText);

    const QString legend = tc.name + QStringLiteral("  /") + tc.unit;
    drawLegend(&painter, {legend}, {colour}, J, 18, right - 5);
    // The mode between the extremes and the legend, where it fits there.
    const int modeLeft = left + C / 2 - modeW / 2;
    // An estimate of where the legend begins, one letter wider than its text. On a narrow pane the
    // mode text is dropped rather than drawn over its neighbours.
    const int legendLeft = right - 5 - fm.horizontalAdvance(legend + QLatin1Char('M')) - 1;
    if (modeLeft > left + 5 + boxW + 2 && modeLeft + modeW < legendLeft - 2) {
        painter.fillRect(QRect(modeLeft, J, modeW, 18), boxFill);
        painter.setPen(pen(text));
        painter.drawText(QRect(left, J, C, 18), Qt::AlignCenter, mode);
    }

    painter.setPen(pen(grid));
    painter.drawLine(left, P, right, P);
    painter.drawLine(left, P + h, right, P + h);

    // This opacity holds for the minor ticks and the vertical lines, and must be reset before the
    // markers are drawn.
    painter.setOpacity(0.3);
    const double minor = tc.minorDivision;
    if (minor > 0 && std::isfinite(minor)) {
        // The same bounds as for the main grid, here for short ticks at both pane edges.
        const double first = std::ceil(B / minor) * minor;
        const double last = std::floor(T / minor) * minor + minor / 10;
        for (int j = 0; j <= kMaxGridTicks; ++j) {
            const double v = first + j * minor;
            if (!(v <= last))
                break;
            const int yv = y(v);
            painter.drawLine(left, yv, left + 4, yv);
            painter.drawLine(right - 4, yv, right, yv);
        }
    }
    for (int i = 0; i <= 10; ++i) {
        // drawTimeLabels places its labels with the same formula, so each label meets its line.
        const int x = left + roundedPixel(double(i) * C / 10);
        painter.drawLine(x, P + h, x, P);
    }
    painter.setOpacity(1.0);

    if (m_viewStart <= m_latestTime && m_latestTime <= viewEnd()) {
        const QColor latest = slotColor(ColorSlot::SecondaryMarker);
        const int x = left + xOf(m_latestTime);
        painter.setPen(pen(latest, 3));
        painter.drawPoint(x, P);
        painter.drawPoint(x, P + h);
        painter.setPen(pen(latest));
        painter.drawLine(x, P, x, P + h);
    }
    const QColor cursor = slotColor(ColorSlot::CursorLine);
    if (m_timeLinesShown)
        drawTimeCursorPair(&painter, left + xOf(m_timeLine1), left + xOf(m_timeLine2), left, right, P, P + h, cursor,
                           false);
    if (m_levelLinesShown)
        drawLevelCursorPair(&painter, y(tc.level1), y(tc.level2), left, right, P, P + h, cursor, false, false,
                            false, QString(), QString());
    if (tc.pointSet)
        drawArrow(&painter, left + xOf(tc.pointTime), y(tc.pointLevel), 4, grid, true, 10, 10, false);
    // The notice comes last and covers the middle of the pane. Antialiasing goes back to its
    // former state, as the painter moves on to the next pane.
    if (tc.noValueYet) {
        const bool antialiasing = painter.testRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QRect box(left + (right - left) / 2 - 100, P + h / 2 - 7, 200, 24);
        painter.setPen(pen(cursor, 2));
        painter.setBrush(slotColor(ColorSlot::PanelBackground));
        painter.drawRoundedRect(box, 12, 12);
        painter.setBrush(Qt::NoBrush);
        painter.setFont(m_font14);
        painter.drawText(box, Qt::AlignCenter, tr("Waiting for data..."));
        painter.setRenderHint(QPainter::Antialiasing, antialiasing);
    }
}

void CWidgetLog::drawTimeLabels(QPainter& painter, int y)
{
    painter.setPen(QPen(slotColor(ColorSlot::Text), 1));
    painter.setFont(m_font12);
    const QFontMetrics fm(m_font12);
    // One number of decimals serves the whole axis, so labels do not change form from one to the
    // next.
    const int decimals = labelDecimals(m_viewStart, m_timeDiv);
    QString texts[11];
    int widest = 0;
    for (int i = 0; i <= 10; ++i) {
        texts[i] = timeLabel(m_viewStart + i * m_timeDiv, viewEnd(), decimals);
        widest = std::max(widest, fm.horizontalAdvance(texts[i]) + 4);
    }
    // Two staggered rows hold labels up to two divisions wide; a narrow
    // view labels every second, fifth or tenth line in one row instead of
    // drawing labels over each other.
    const double pitch = double(m_columnCount) / 10;
    // With 600 columns the pitch is 60. Labels up to 120 wide use two rows; at 130, step 2 offers
    // 120 and fails, step 5 offers 300 and fits, so labels 0, 5 and 10 remain. If no step fits, 10
    // stays.
    int every = 1;
    if (widest > 2 * pitch) {
        for (int step : {2, 5, 10}) {
            every = step;
            if (widest <= step * pitch)
                break;
        }
    }
    // The last label only where it does not run into the first.
    const int last = (every == 10 && 2 * widest > m_columnCount) ? 0 : 10;
    for (int i = 0; i <= last; i += every) {
        const QString& text = texts[i];
        const int w = fm.horizontalAdvance(text) + 4;
        // Odd labels drop 14 pixels when each division is labelled, so neighbours never share a
        // row.
        const int top = (every == 1 && i % 2 == 1) ? y + 14 : y;
        const int x = m_plotLeft + roundedPixel(double(i) * m_columnCount / 10);
        // The first and last labels align inwards to stay within the plot's width; the others are
        // centred on their lines.
        if (i == 0)
            painter.drawText(QRect(x, top, w, 18), Qt::AlignLeft | Qt::AlignVCenter, text);
        else if (i == 10)
            painter.drawText(QRect(x - w, top, w, 18), Qt::AlignRight | Qt::AlignVCenter, text);
        else
            painter.drawText(QRect(x - w / 2, top, w, 18), Qt::AlignCenter, text);
    }
}

void CWidgetLog::drawOverviewBar(QPainter& painter)
{
    painter.setFont(m_font14);
    const int L = m_plotRight - m_plotLeft;
    const int y = m_barY;
    // Maps a time in the whole recording to a pixel of the bar: with L 600 and a span of 3600 s,
    // 900 s lands 150 pixels in.
    auto at = [this, L](double t) { return m_plotLeft + truncToPixel(L * t / m_timeSpan); };
    painter.setPen(QPen(slotColor(ColorSlot::GridLines), 1));
    painter.setBrush(slotColor(ColorSlot::PanelBackground));
    painter.drawRect(QRect(m_plotLeft, y, L, 9));
    painter.setBrush(slotColor(ColorSlot::MarkedBackground));
    const int from = m_plotLeft + truncToPixel(m_viewStart * L / m_timeSpan);
    // The width is the difference of two truncated positions, so the right edge falls exactly
    // where at() puts the view's end.
    painter.drawRect(QRect(from, y, at(viewEnd()) - from, 9));
    painter.setBrush(Qt::NoBrush);
    // Outside the recorded span the line would land beside the bar, so it is left out.
    if (0 <= m_latestTime && m_latestTime <= m_timeSpan) {
        painter.setPen(QPen(slotColor(ColorSlot::SecondaryMarker), 1));
        painter.drawLine(at(m_latestTime), y + 1, at(m_latestTime), y + 8);
    }
    painter.setPen(QPen(slotColor(ColorSlot::CursorLine), 1));
    for (double line : {m_timeLine1, m_timeLine2})
        painter.drawLine(at(line), y + 1, at(line), y + 8);
}

void CWidgetLog::drawReadingBoxes(QPainter& painter)
{
    painter.setFont(m_font14);
    const QString dateFormat = QStringLiteral("dd.MM hh:mm:ss");
    const QString delta = QString(QChar(0x0394));
    auto absolute = [&](double t) {
        // Clamped and cleared of NaN before the cast, since converting such values to qint64 is
        // undefined.
        const double s = std::max(-1e12, std::min(1e12, std::isnan(t) ? 0.0 : std::trunc(t)));
        return QStringLiteral("Abs|  ") + m_startTime.addSecs(qint64(s)).toString(dateFormat);
    };
    const int limit = m_plotRight;
    const int y = m_boxY;
    int x = m_plotLeft;

    // Above 600 s the total reads as clock time, up to that as plain seconds: 600 shows "600 s",
    // 601 shows 00:10:01.
    const QString total = std::fabs(m_timeSpan) > 600
                              ? threeNumbers("Total|  %02d:%02d:%02d", m_timeSpan)
                              : QString::asprintf("Total|  %d s", Hms::toInt(std::trunc(m_timeSpan)));
    // drawInfoBox2Rows returns the x for the next box, so the calls must stay in display order.
    // Each gets the plot's right edge as its limit.
    x = drawInfoBox2Rows(&painter, y, x, m_headline, QStringLiteral("Start|") + m_startTime.toString(dateFormat),
                         total, QStringLiteral("Res|") + formatSeconds(m_binWidth), limit);

    if (m_timeLinesShown) {
        const QString rel1 = m_timeLine1 > 600 ? threeNumbers("Rel|  %02d:%02d:%02d", m_timeLine1)
                                               : QStringLiteral("Rel|  ") + formatSeconds(m_timeLine1);
        x = drawInfoBox2Rows(&painter, y, x, tr("Time Line|1"), absolute(m_timeLine1), rel1, QString(), limit);
        const QString rel2 = std::fabs(m_timeLine2) > 600 ? threeNumbers("Rel|  %02d:%02d:%02d", m_timeLine2)
                                                          : QStringLiteral("Rel|  ") + formatSeconds(m_timeLine2);
        const double difference = m_timeLine2 - m_timeLine1;
        const QString span = std::fabs(difference) > 600
                                 ? QStringLiteral("  ") + delta + QLatin1Char('|')
                                       + threeNumbers("  %2d:%2d:%02d", std::fabs(difference))
                                 : QStringLiteral("  ") + delta + QLatin1Char('|') + formatSeconds(difference);
        x = drawInfoBox2Rows(&painter, y, x, tr("Time Line|2"), absolute(m_timeLine2), rel2, span, limit);
    }

    if (m_levelLinesShown) {
        for (int t = 0; t < CWidgetLog::TraceCount; ++t) {
            const Trace& tc = m_traces[t];
            if (!tc.enabled)
                continue;
            QString l1;
            QString l2;
            QString d;
            // Matches units such as dBm in upper or lower case. The difference goes in with
            // another flag than the two levels, since the difference of two dBm values is a plain
            // dB ratio.
            if (tc.unit.toUpper().contains(QLatin1String("DB"))) {
                l1 = formatLevel(tc.level1, false, 3, true);
                l2 = formatLevel(tc.level2, false, 3, true);
                d = formatLevel(std::fabs(tc.level1 - tc.level2), true, 3, true);
            } else {
                // The unit "1" marks a plain number, which is shown without a unit.
                const QString unit = tc.unit == QLatin1String("1") ? QString() : tc.unit;
                l1 = formatSiValue(tc.level1, unit, 3, true);
                l2 = formatSiValue(tc.level2, unit, 3, true);
                d = formatSiValue(std::fabs(tc.level1 - tc.level2), unit, 3, true);
            }
            x = drawInfoBox2Rows(&painter, y, x, tr("Hor Lines|") + tc.name, QStringLiteral("  1|  ") + l1,
                                 QStringLiteral("  2|  ") + l2, QStringLiteral("  ") + delta + QStringLiteral("|  ") + d,
                                 limit);
        }
    }
}
