/*
 * Converts powers to levels and paints them as bars with markers, a scale and a trigger line,
 * which the mouse can move. Painting and mouse handling both go through geometry(), so a click
 * meets what was drawn. renderView sets the margins that geometry() reads, and must do so before
 * calling it; mouse handlers rely on the margins of the last painting. Marker slots are stored
 * 1-based with 0 for none, while bar indexes are 0-based. The flag bDataValid, not an empty list,
 * decides whether bars and marker readings appear.
 */
#include "displays/cwidgettimeslot.h"

#include "displays/pixelmath.h"
#include "foundation/ccolorrepository.h"
#include "foundation/colorslots.h"

#include <QAction>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace {

// A longer list makes setData reject the whole result.
constexpr int kMaxLevels = 1024;
// Levels past this count are stored but get no bar.
constexpr int kMaxBars = 32;
// Bounds of the scale loops: far more lines than any plot has pixels.
constexpr int kMaxScaleLines = 1000;
// Five minor steps make one division, so the tick loop needs five times the line limit.
constexpr int kMaxScaleTicks = 5 * kMaxScaleLines;

const char* const kTimeslotGroup = "TimeslotView";

// 0.001 W gives -30 + 30 = 0, and 1 W gives 30. The tiny addend keeps the logarithm finite at zero
// power, which comes out as -290; the sign of the power is dropped.
double toLevel(double watts) { return 10.0 * std::log10(std::fabs(watts) + 1e-32) + 30.0; }

} // namespace

// Pixel layout of one painting, derived from an area and the current scale. q is pixels per level
// unit; pitch is the distance from one bar's left edge to the next.
struct CWidgetTimeslot::Geometry {
    int x0 = 0;
    int y0 = 0;
    int w = 0;
    int h = 0;
    int marginTop = 0;
    int plotLeft = 0;
    int plotRight = 0;
    int plotWidth = 0;
    int plotTop = 0;
    int plotBottom = 0;
    double top = 0;
    double bottom = 0;
    double q = 0;
    int bars = 0;
    double pitch = 0;
    int barWidth = 0;

    // With top 20 and q 2, level 0 lies 40 pixels below the top edge of the plot.
    int y(double level) const { return y0 + marginTop + roundedPixel((top - level) * q); }
    // The 50 pixels keep the bars clear of the scale's level labels, and a third of the pitch is
    // the gap before the first bar.
    int barX(int i) const { return plotLeft + 50 + truncToPixel(i * pitch + pitch / 3); }
    // Subtracting two rounded distances, instead of rounding the difference, puts the foot of all
    // bars on the same pixel row whatever their level.
    int barHeight(double level) const { return roundedPixel((top - bottom) * q) - roundedPixel((top - level) * q); }
};

// The markers' actions live in one exclusive group, so checking one unchecks the others. The eight
// placeholder levels give the mouse bars to place markers on before the first data; they are not
// painted while bDataValid is false.
CWidgetTimeslot::CWidgetTimeslot(QWidget* parent, Qt::WindowFlags flags)
    : CWidgetBase(parent, flags),
      m_font(fontForPixelHeight(14))
{
    m_menu = new QMenu(this);
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    for (int k = 0; k < 4; ++k) {
        QAction* action = new QAction(tr("Marker %1").arg(k + 1), this);
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, &CWidgetTimeslot::cm_mkr);
        group->addAction(action);
        m_menu->addAction(action);
        m_markerActions[k] = action;
    }
    // setChecked does not emit triggered, so cm_mkr does not run here; iActiveMarker already
    // starts at 0 to match.
    m_markerActions[0]->setChecked(true);
    for (int i = 0; i < 8; ++i)
        m_averages.append(dBottom + 5);
}

CWidgetTimeslot::~CWidgetTimeslot() = default;

// Replaces both lists, or neither when one is too long, in which case the earlier data and its
// validity stay. The peak list may be shorter than the average list, so readers of m_peaks check
// its size themselves.
void CWidgetTimeslot::setData(CTimeslotResult result)
{
    if (result.averages.size() > kMaxLevels || result.peaks.size() > kMaxLevels)
        return;
    m_averages.clear();
    m_peaks.clear();
    for (double v : result.averages)
        m_averages.append(toLevel(v));
    for (double v : result.peaks)
        m_peaks.append(toLevel(v));
    bDataValid = true;
}

// The levels stay in the lists and still determine the number of bars for the geometry; they are
// just no longer painted or read by markers.
void CWidgetTimeslot::clearData() { bDataValid = false; }
void CWidgetTimeslot::setYMax(double value) { dTop = value; }
void CWidgetTimeslot::setYMin(double value) { dBottom = value; }

void CWidgetTimeslot::setYDiv(double value)
{
    dDivision = value;
    // Keeps five minor steps per division, which drawScale relies on when it skips every fifth
    // tick.
    dMinorDivision = value / 5;
}

void CWidgetTimeslot::setTriggerLevel(double dBm) { dTriggerLevel = dBm; }
void CWidgetTimeslot::setTriggerLineVisible(bool visible) { bTriggerLineVisible = visible; }
void CWidgetTimeslot::setPeakVisible(bool visible) { bPeakVisible = visible; }
void CWidgetTimeslot::setInfoTextsVisible(bool visible) { bInfoTextsVisible = visible; }
void CWidgetTimeslot::setWidthTextVisible(bool visible) { bWidthTextVisible = visible; }
void CWidgetTimeslot::setAveraging(int count) { iAveraging = count; }
void CWidgetTimeslot::setWidth(double seconds) { dWidth = seconds; }

void CWidgetTimeslot::setAcquisitionTime(int ms, bool show)
{
    iAcquisitionTime = ms;
    bShowAcquisitionTime = show;
}

void CWidgetTimeslot::setMessage(const QString& text)
{
    sMessage = text;
    update();
}

void CWidgetTimeslot::setLabels(const QStringList& labels) { m_labels = labels; }
void CWidgetTimeslot::setLevelOffset(double offset) { dLevelOffset = offset; }

int CWidgetTimeslot::markerSlot(int marker) const
{
    if (marker < 0 || marker > 3)
        return -1;
    return iMarkerSlot[marker] - 1;
}

QList<QAction*> CWidgetTimeslot::markerActions() const
{
    return {m_markerActions[0], m_markerActions[1], m_markerActions[2], m_markerActions[3]};
}

// The menu shares its actions with the context menu, so the checked marker is the same in both.
void CWidgetTimeslot::addMenuBarEntries(QMenuBar* menuBar)
{
    if (!menuBar)
        return;
    auto* menu = new QMenu(tr("Marker"), this);
    menu->addActions(markerActions());
    menuBar->addMenu(menu);
}

CWidgetTimeslot::MarkerPlaces CWidgetTimeslot::markerPlaces() const
{
    return {iMarkerSlot[0], iMarkerSlot[1], iMarkerSlot[2], iMarkerSlot[3]};
}

// Stores the places unchecked and emits nothing. A place past the current data is kept and becomes
// readable once the data has that many bars.
void CWidgetTimeslot::setMarkerPlaces(const MarkerPlaces& places)
{
    for (int k = 0; k < 4; ++k)
        iMarkerSlot[k] = places[k];
}

// Needs a non-null pointer, which readSettings checks for its callers. Markers 1 to 4 use the keys
// ending in m1 to m4, and a missing key reads as 0, not placed.
CWidgetTimeslot::MarkerPlaces CWidgetTimeslot::readMarkerPlaces(QSettings* settings)
{
    MarkerPlaces places{};
    settings->beginGroup(QLatin1String(kTimeslotGroup));
    for (int k = 0; k < 4; ++k) {
        // A negative slot would read as a placed marker; it means none.
        places[k] = qMax(0, settings->value(QStringLiteral("tslv.val.m%1").arg(k + 1), 0).toInt());
    }
    settings->endGroup();
    return places;
}

void CWidgetTimeslot::writeMarkerPlaces(QSettings* settings, const MarkerPlaces& places)
{
    settings->beginGroup(QLatin1String(kTimeslotGroup));
    for (int k = 0; k < 4; ++k)
        settings->setValue(QStringLiteral("tslv.val.m%1").arg(k + 1), places[k]);
    settings->endGroup();
}

void CWidgetTimeslot::writeSettings(QSettings* settings)
{
    if (settings)
        writeMarkerPlaces(settings, markerPlaces());
}

void CWidgetTimeslot::readSettings(QSettings* settings)
{
    if (settings)
        setMarkerPlaces(readMarkerPlaces(settings));
}

// Finds the active marker from the check marks instead of the sender, so it can also be called
// directly; with none checked it falls back to the first.
void CWidgetTimeslot::cm_mkr()
{
    iActiveMarker = 0;
    for (int k = 0; k < 4; ++k) {
        if (m_markerActions[k]->isChecked())
            iActiveMarker = k;
    }
}

// Guards the division by the scale's height in geometry() and the stepping in drawScale, where a
// division of 0 would never advance.
bool CWidgetTimeslot::scaleValid() const
{
    return std::isfinite(dTop) && std::isfinite(dBottom) && std::isfinite(dDivision) && dDivision > 0
           && dTop > dBottom;
}

// Expects a marker of 0 to 3. Slot s is readable when 1 <= s <= the number of averages; peaks are
// checked separately where they are used.
bool CWidgetTimeslot::markerReadable(int marker) const
{
    const int s = iMarkerSlot[marker];
    return bDataValid && s > 0 && s <= m_averages.size();
}

CWidgetTimeslot::Geometry CWidgetTimeslot::geometry(const QRect& area) const
{
    Geometry g;
    g.x0 = area.x();
    g.y0 = area.y();
    g.w = area.width();
    g.h = area.height();
    g.marginTop = iMarginTop;
    g.plotLeft = g.x0 + 15;
    g.plotRight = g.x0 + g.w - 15;
    g.plotWidth = g.w - 30;
    g.plotTop = g.y0 + iMarginTop;
    g.plotBottom = g.y0 + g.h - iMarginBottom;
    g.top = dTop;
    g.bottom = dBottom;
    // A height of 198 with margins 18 and 20 leaves 160 pixels, so a scale from -60 to 20 gives q
    // = 2. An area smaller than its margins makes q negative, which the trigger drag checks for.
    g.q = scaleValid() ? double(g.h - iMarginTop - iMarginBottom) / (dTop - dBottom) : 0.0;
    g.bars = qMin(m_averages.size(), kMaxBars);
    // The extra third leaves a gap after the last bar too, and keeps the divisor above 0 without
    // any bars. For 8 bars and a plot 300 wide, 250 / 8.33 gives a pitch of about 30: bars of 20
    // with gaps of 10.
    g.pitch = (g.plotWidth - 50) / (g.bars + 1.0 / 3.0);
    g.barWidth = truncToPixel(2 * g.pitch / 3);
    return g;
}

// Spans the full plot height, whatever the bar's level, and uses the margins left by the last
// painting.
QRect CWidgetTimeslot::barRect(int index) const
{
    const Geometry g = geometry(rect());
    return QRect(g.barX(index), g.plotTop, g.barWidth, g.plotBottom - g.plotTop);
}

int CWidgetTimeslot::levelY(double level) const { return geometry(rect()).y(level); }

void CWidgetTimeslot::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setClipRect(event->rect());
    renderView(painter, rect());
}

// Saves and restores the painter because renderView changes its font, pen, brush and render hints.
// The margins depend on the markers and not on the area, so painting at another size does not
// upset the widget's mouse positions.
void CWidgetTimeslot::paintTo(QPainter* painter, const QRect& rect)
{
    if (!painter)
        return;
    painter->save();
    renderView(*painter, rect);
    painter->restore();
}

// Paints from back to front: the bars come first, so grid, trigger line, cursor, message and
// labels lie over them.
void CWidgetTimeslot::renderView(QPainter& painter, const QRect& area)
{
    iMarginTop = 18;
    iMarginBottom = 20;
    iMarginLeft = 15;
    iMarginRight = 15;
    for (int k = 0; k < 4; ++k) {
        if (markerReadable(k)) {
            // One strip of 70 pixels holds the reading boxes of all markers side by side, hence
            // the break after the first readable one. The bottom margin is then 90.
            iMarginBottom += 70;
            break;
        }
    }
    const Geometry g = geometry(area);

    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const QColor background = slotColor(ColorSlot::PanelBackground);
    painter.fillRect(area, background);
    painter.fillRect(QRect(QPoint(g.plotLeft, g.plotTop), QPoint(g.plotRight, g.plotBottom)), background);
    painter.setFont(m_font);

    if (bSimulation) {
        const QString text = tr("SIMULATION");
        const int w = painter.fontMetrics().horizontalAdvance(text);
        painter.setPen(QPen(slotColor(ColorSlot::CursorLine), 1));
        painter.drawText(QRect(g.plotLeft + 100, g.plotTop - 18, w, 18), Qt::AlignCenter, text);
    }

    painter.setPen(QPen(slotColor(ColorSlot::Text), 1));
    if (bInfoTextsVisible) {
        // At 300 pixels or less the division and averaging texts are left out; the width text
        // stays.
        if (g.w > 300) {
            painter.drawText(QRect(g.plotLeft, g.plotTop - 18, g.plotWidth, 18), Qt::AlignCenter,
                             formatLevel(dDivision, true, 3, true) + QStringLiteral("/div"));
            QString averaging = (iAveraging == 0 || iAveraging == 1)
                                    ? QStringLiteral("Aver: OFF")
                                    : QString::asprintf("Aver: %ld", long(iAveraging));
            if (iAcquisitionTime > 0 && bShowAcquisitionTime)
                averaging += QStringLiteral("   [AcqT %1 ms]").arg(iAcquisitionTime);
            painter.drawText(QRect(g.plotLeft, g.plotBottom + 2, g.plotWidth, 18), Qt::AlignCenter, averaging);
        }
        if (bWidthTextVisible)
            painter.drawText(QRect(g.plotLeft, g.plotBottom + 2, g.plotWidth, 18), Qt::AlignRight | Qt::AlignVCenter,
                             QStringLiteral("Width: ") + formatSeconds(dWidth));
    }

    QStringList names{QStringLiteral("Av")};
    QList<QColor> colours{slotColor(ColorSlot::AverageTrace)};
    if (bPeakVisible) {
        names << QStringLiteral("Pk");
        colours << slotColor(ColorSlot::PeakTrace);
    }
    drawLegend(&painter, names, colours, g.plotTop - 18, 18, g.plotRight);

    if (scaleValid() && bDataValid)
        drawBars(painter, g);
    // Called even when the scale is invalid, since the reading boxes need just data; drawMarkers
    // tests the scale itself before drawing an arrow.
    drawMarkers(painter, g);
    if (scaleValid()) {
        drawScale(painter, g);
        if (bTriggerLineVisible)
            drawTrigger(painter, g);
    }

    // 0 means no cursor; it is nonzero while a marker is being dragged over the plot.
    if (iCursorX != 0) {
        painter.setPen(QPen(slotColor(ColorSlot::CursorLine), 4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawLine(g.x0 + iCursorX, g.plotTop + 10, g.x0 + iCursorX, g.plotBottom - 10);
    }
    drawMessage(&painter, sMessage, g.plotLeft, g.plotRight, g.plotTop, g.plotBottom,
                slotColor(ColorSlot::CursorLine));
    drawLabels(painter, g);
}

// Needs a valid scale. The peak is painted first, shifted right by a third of the gap, so its edge
// still shows beside an average bar in front of it.
void CWidgetTimeslot::drawBars(QPainter& painter, const Geometry& g)
{
    const double p = g.pitch;
    // A pitch of 30 gives 40 - 10 - 20 = 10 pixels of gap, and so a shift of 3 for the peak bar.
    const int gap = truncToPixel(4 * p / 3) - truncToPixel(p / 3) - truncToPixel(2 * p / 3);
    const QColor peak = slotColor(ColorSlot::PeakTrace);
    QColor peakFill = peak;
    peakFill.setAlpha(150);
    const QColor average = slotColor(ColorSlot::AverageTrace);
    // A level above the top of the scale ends at the plot's edge, not in the heading.
    painter.save();
    // The added pixel takes in the plot's right and bottom edges. Intersecting keeps the clip that
    // paintEvent has set.
    painter.setClipRect(QRect(g.plotLeft, g.plotTop, g.plotWidth + 1, g.plotBottom - g.plotTop + 1), Qt::IntersectClip);
    for (int i = 0; i < g.bars; ++i) {
        const double a = m_averages[i];
        if (bPeakVisible && i < m_peaks.size()) {
            const double pk = m_peaks[i];
            const int hp = g.barHeight(pk);
            // A peak shorter than its average, or at or below the bottom of the scale, gets no
            // bar.
            if (std::isfinite(pk) && hp >= g.barHeight(a) && hp > 0 && pk > g.bottom) {
                painter.setPen(QPen(peak, 1));
                painter.setBrush(peakFill);
                painter.drawRect(QRect(g.barX(i) + gap / 3, g.y(pk), g.barWidth, hp));
            }
        }
        if (std::isfinite(a) && a > g.bottom) {
            painter.setPen(QPen(average, 1));
            painter.setBrush(average.darker(140));
            painter.drawRect(QRect(g.barX(i), g.y(a), g.barWidth, g.barHeight(a)));
        }
    }
    painter.restore();
    painter.setBrush(Qt::NoBrush);
    // The clip makes a bar above the scale look like one at the top: such a
    // bar gets a hollow upward mark at the plot's edge, light on the bar.
    const QColor over = slotColor(ColorSlot::CursorLine);
    painter.save();
    // A second pass after the clip is lifted, so the marks lie over all bars.
    for (int i = 0; i < g.bars; ++i) {
        const bool averageOver = std::isfinite(m_averages[i]) && m_averages[i] > g.top;
        const bool peakOver = bPeakVisible && i < m_peaks.size() && std::isfinite(m_peaks[i]) && m_peaks[i] > g.top;
        if (averageOver || peakOver) {
            // A bar 20 wide gives 6. The limits keep the mark visible on thin bars and modest on
            // wide ones.
            const int half = qBound(2, g.barWidth / 3, 8);
            drawArrow(&painter, g.barX(i) + g.barWidth / 2, g.plotTop + 2, 0, over, false, 2 * half, half, true);
        }
    }
    painter.restore();
}

// Puts an arrow on each readable marker's bar and a reading box below the plot. The box appears
// even when the level is off the scale and the arrow is left out.
void CWidgetTimeslot::drawMarkers(QPainter& painter, const Geometry& g)
{
    const QColor average = slotColor(ColorSlot::AverageTrace);
    auto levelText = [this](double v, bool relative) {
        return std::isfinite(v) ? formatLevel(v, relative, 3, false) : QStringLiteral("---");
    };
    int x = g.x0 + iMarginLeft;
    // Starts below the averaging line, which takes the 18 pixels from 2 to 20 under the plot.
    const int y = g.plotBottom + 20;
    for (int k = 0; k < 4; ++k) {
        if (!markerReadable(k))
            continue;
        const int s = iMarkerSlot[k];
        const double a = m_averages[s - 1];
        if (scaleValid() && g.bottom < a && a < g.top) {
            const int tipX = g.barX(s - 1) + g.barWidth / 2;
            const int tipY = g.y(a);
            drawArrow(&painter, tipX, tipY, 1, average, false, 0, 0, false);
            // The arrow takes the font's line height; the name stands above it.
            const QFontMetrics fm = painter.fontMetrics();
            const QString name = QString::asprintf("M%d", k + 1);
            const QRect box = fm.boundingRect(name);
            painter.setPen(QPen(k == iActiveMarker ? average.lighter(140) : average.darker(140), 1));
            painter.drawText(QRect(tipX - box.width() / 2, tipY - fm.height() - 5 - box.height(), box.width(),
                                   box.height()),
                             Qt::AlignCenter, name);
        }
        const QString title = QStringLiteral("M%1|Tsl %2").arg(k + 1).arg(s);
        if (!bPeakVisible) {
            // The box function returns the x for the next box, so unreadable markers leave no hole
            // in the row.
            x = drawInfoBox(&painter, y, x, title, levelText(a, false), g.x0 + g.w);
        } else if (s <= m_peaks.size()) {
            const double pk = m_peaks[s - 1];
            x = drawInfoBox2Rows(&painter, y, x, title, QStringLiteral("Av   |") + levelText(a, false),
                                 QStringLiteral("Pk   |") + levelText(pk, false),
                                 QStringLiteral("Pk/Av|") + levelText(pk - a, true), g.x0 + g.w);
        }
    }
}

void CWidgetTimeslot::drawScale(QPainter& painter, const Geometry& g)
{
    const QColor grid = translucent(slotColor(ColorSlot::GridLines), 100);
    const QColor text = translucent(slotColor(ColorSlot::Text), 100);
    for (int j = 0; j <= kMaxScaleLines; ++j) {
        // Multiplying from the bottom, instead of adding step by step, keeps rounding errors from
        // piling up. From -60 to 20 in steps of 10 this gives 9 lines; with a top of 15 the last
        // line is at 10.
        const double v = g.bottom + j * dDivision;
        if (!(v <= g.top))
            break;
        const int y = g.y(v);
        painter.setPen(QPen(text, 1));
        painter.drawText(QPoint(g.plotLeft + 2, y - 2), formatLevel(v, false, 3, true));
        painter.setPen(QPen(grid, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawLine(g.plotLeft, y, g.plotRight, y);
    }
    painter.setPen(QPen(grid, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // A tiny division can shrink to 0 when divided by 5, and the ticks would then all fall on the
    // bottom line.
    if (dMinorDivision > 0) {
        for (int j = 0; j <= kMaxScaleTicks; ++j) {
            const double v = g.bottom + j * dMinorDivision;
            if (!(v <= g.top))
                break;
            // Each fifth tick coincides with a grid line drawn above.
            if (j % 5 == 0)
                continue;
            const int y = g.y(v);
            painter.drawLine(g.plotLeft, y, g.plotLeft + 2, y);
            painter.drawLine(g.plotRight - 2, y, g.plotRight, y);
        }
    }
    painter.drawLine(g.plotLeft, g.plotBottom, g.plotLeft, g.plotTop);
    painter.drawLine(g.plotRight, g.plotBottom, g.plotRight, g.plotTop);
}

// Draws a line with a T when the level is on the scale, limits included, or an arrow in the left
// margin at the end it lies beyond. A NaN level matches no branch and draws nothing.
void CWidgetTimeslot::drawTrigger(QPainter& painter, const Geometry& g)
{
    const QColor colour = slotColor(ColorSlot::TriggerSymbol);
    const double level = dTriggerLevel;
    if (g.bottom <= level && level <= g.top) {
        const int y = g.y(level);
        painter.setPen(QPen(colour, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawLine(g.plotLeft, y, g.plotRight, y);
        const QRect box = painter.fontMetrics().boundingRect(QStringLiteral("T"));
        painter.drawText(QRect(g.plotLeft - box.width(), y - box.height() / 2, box.width(), box.height()),
                         Qt::AlignCenter, QStringLiteral("T"));
    } else if (level < g.bottom) {
        drawArrow(&painter, g.plotLeft - 8, g.plotBottom, 1, colour, true, 5, 5, false);
    } else if (level > g.top) {
        drawArrow(&painter, g.plotLeft - 8, g.plotTop, 0, colour, true, 5, 5, false);
    }
}

void CWidgetTimeslot::drawLabels(QPainter& painter, const Geometry& g)
{
    if (m_labels.isEmpty())
        return;
    const QSize size = QFontMetrics(fontSmall).size(Qt::TextSingleLine, QStringLiteral("QQQQ QQQQQQQQ"));
    // Right of the scale's level labels, which run down the plot's left edge.
    const QFontMetrics scaleMetrics(m_font);
    int left = iMarginLeft;
    if (scaleValid()) {
        // The wider of the two end labels stands for the whole scale. With plotLeft 15 and a label
        // 40 wide, the texts start at 15 + 2 + 40 + 8 = 65.
        const int widest = std::max(scaleMetrics.horizontalAdvance(formatLevel(g.top, false, 3, true)),
                                    scaleMetrics.horizontalAdvance(formatLevel(g.bottom, false, 3, true)));
        left = g.plotLeft + 2 + widest + 8;
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    QColor box = slotColor(ColorSlot::PanelBackground);
    box.setAlpha(150);
    painter.setPen(box);
    painter.setBrush(box);
    painter.drawRect(QRect(left, iMarginTop + 30 - size.height(), size.width(), 20 * m_labels.size()));
    painter.setBrush(Qt::NoBrush);
    painter.setFont(m_font);
    painter.setPen(slotColor(ColorSlot::AppText));
    for (int i = 0; i < m_labels.size(); ++i) {
        // This is the text's baseline, which is why the box above begins one text height higher.
        const int y = iMarginTop + 30 + 20 * i;
        const QString& label = m_labels[i];
        painter.drawText(QPoint(left, y), label.section(QLatin1Char('|'), 0, 0).trimmed());
        // A label without a '|' has an empty second section, so just the caption shows.
        painter.drawText(QPoint(left + 50, y), label.section(QLatin1Char('|'), 1, 1).trimmed());
    }
}

// Starts a drag of either the trigger line or the active marker. The press alone moves nothing;
// the changes come with mouseMoveEvent.
void CWidgetTimeslot::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !scaleValid())
        return;
    const Geometry g = geometry(rect());
    const int x = event->pos().x();
    const int y = event->pos().y();
    if (x < iMarginLeft || x > width() - iMarginRight || y < g.y(dTop) || y > g.y(dBottom))
        return;
    // The trigger line takes precedence over marker placing within 9 pixels of it, so a bar close
    // to the line must be pressed elsewhere.
    if (bTriggerLineVisible && std::abs(g.y(dTriggerLevel) - y) < 10) {
        bDraggingTrigger = true;
        setCursor(Qt::SplitVCursor);
    } else {
        bPlacingMarker = true;
        m_placesBefore = markerPlaces();
    }
}

void CWidgetTimeslot::mouseMoveEvent(QMouseEvent* event)
{
    const Geometry g = geometry(rect());
    const int x = event->pos().x();
    const int y = event->pos().y();
    if (bTriggerLineVisible && !bDraggingTrigger)
        setCursor(std::abs(y - g.y(dTriggerLevel)) < 5 ? Qt::SplitVCursor : Qt::ArrowCursor);
    if (bDraggingTrigger) {
        // Inverts Geometry::y: with top 20, margin 18 and q 2, y 58 gives 20 - 40 / 2 = 0. The
        // result is not limited to the scale, so a drag past its end leaves the arrow of
        // drawTrigger.
        if (g.q > 0 && std::isfinite(g.q))
            dTriggerLevel = dTop - (y - iMarginTop) / g.q;
        update();
        return;
    }
    if (bPlacingMarker) {
        // Dragging past the side margins removes the marker. The drag goes on, so moving back over
        // a bar places it again.
        if (x < iMarginLeft || x > width() - iMarginRight) {
            iMarkerSlot[iActiveMarker] = 0;
            iCursorX = 0;
            return;
        }
        iCursorX = x;
        // In a gap between bars no slot matches, and the marker keeps the bar it had.
        for (int i = 0; i < g.bars; ++i) {
            if (g.barX(i) <= x && x <= g.barX(i) + g.barWidth) {
                iMarkerSlot[iActiveMarker] = i + 1;
                break;
            }
        }
    }
    update();
}

// Ends either drag, whichever button was released. The trigger level is reported once per drag,
// not during the movement.
void CWidgetTimeslot::mouseReleaseEvent(QMouseEvent* event)
{
    Q_UNUSED(event);
    iCursorX = 0;
    // Kept in a local so that the flag is already cleared when markers_placed is emitted.
    const bool placed = bPlacingMarker;
    bPlacingMarker = false;
    if (bDraggingTrigger)
        emit trigger_level_changed(dTriggerLevel);
    bDraggingTrigger = false;
    update();
    // A plain click, or a drag that ends on the starting bar, changes no place and so emits
    // nothing.
    if (placed && markerPlaces() != m_placesBefore)
        emit markers_placed();
}

// exec waits until the menu closes; a choice reaches cm_mkr through the action's triggered signal.
void CWidgetTimeslot::contextMenuEvent(QContextMenuEvent* event) { m_menu->exec(event->globalPos()); }
