/*
 * Draws I/Q points in a square plot and shows the voltage under a held left button. setData and
 * clear only store points and request a repaint. The work happens in draw, shared by paintEvent
 * and paintTo: up to MaxSinglePoints points become single markers, while more go through
 * buildGrid, which counts them per cell, and densityColor, which turns each count into a colour.
 * The dirty flag lets repaints reuse the grid until the points or colour map change. The mouse
 * handlers only record button and position, which draw reads for the readout.
 */
#include "plots/cwidgetconstellation.h"

#include "foundation/colorslots.h"
#include "plots/iqplotsupport.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using namespace iqplot;

namespace {

// Five stops per map for cell values of 1e-4 or less, 1e-3, 1e-2, 1e-1 and 1
// relative to the fullest cell. The rainbow's first stop is the panel
// background, read when it is used.
const QRgb kStops[4][5] = {
    {0, qRgb(0, 0, 144), qRgb(192, 0, 0), qRgb(208, 80, 0), qRgb(192, 192, 0)},
    {qRgb(240, 240, 240), qRgb(160, 160, 160), qRgb(96, 96, 96), qRgb(32, 32, 32), qRgb(16, 16, 16)},
    {qRgb(0, 0, 0), qRgb(16, 16, 64), qRgb(48, 48, 96), qRgb(80, 80, 128), qRgb(112, 112, 192)},
    {qRgb(0, 0, 0), qRgb(160, 160, 240), qRgb(112, 112, 192), qRgb(48, 48, 96), qRgb(16, 16, 64)},
};

// Index of the cell that holds the value 0: buildGrid adds it to turn -1..1 into cell indices, and
// draw subtracts it to get back to plot positions.
constexpr int kCentre = CWidgetConstellation::GridSize / 2;

// Points further out than half a cell beyond the plot are wholly clipped.
constexpr double kDrawLimit = 1.05;

} // namespace

// Mouse tracking delivers moves without a pressed button too, so the stored pointer position stays
// current. The menu is a child of the widget and is deleted with it.
CWidgetConstellation::CWidgetConstellation(QWidget* parent, Qt::WindowFlags flags)
    : CWidgetBase(parent, flags)
{
    iMarginTop = 5;
    iMarginBottom = 6;
    iMarginLeft = 5;
    iMarginRight = 6;
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    m_pContextMenu = new QMenu(this);
    connect(m_pContextMenu->addAction(tr("Rainbow")), &QAction::triggered, this, &CWidgetConstellation::col_rainbow);
    connect(m_pContextMenu->addAction(tr("Black/White")), &QAction::triggered, this,
            &CWidgetConstellation::col_blackwhite);
    connect(m_pContextMenu->addAction(tr("Blue")), &QAction::triggered, this, &CWidgetConstellation::col_blue);
    connect(m_pContextMenu->addAction(tr("Noise (Blue)")), &QAction::triggered, this,
            &CWidgetConstellation::col_noise);
    update();
}

CWidgetConstellation::~CWidgetConstellation() = default;

// Points are expected scaled to -1..1, the edges of the plot. The grid is not built here but in
// the next draw that needs it, so several results between two repaints cost one build.
void CWidgetConstellation::setData(const QVector<complex>& points)
{
    m_vecIQ = points;
    m_bGridDirty = true;
    m_iPointCount = points.size();
    update();
}

// Scales only the voltages of the pointer readout, not the points, and requests no repaint: a new
// value shows with the next one.
void CWidgetConstellation::setFullScale(double fullScale) { m_dFullScale = fullScale; }

// With bUpdate false the old picture stays on screen until something else causes a repaint.
void CWidgetConstellation::clear(bool bUpdate)
{
    m_vecIQ.clear();
    for (auto& column : m_aGrid)
        std::fill(std::begin(column), std::end(column), 0.0);
    m_iPointCount = 0;
    m_bGridDirty = true;
    if (bUpdate)
        update();
}

// The index is stored unchecked; densityColor treats anything outside 1..3 as 0, the rainbow.
void CWidgetConstellation::setColorMap(int map)
{
    m_iColorMap = map;
    m_bGridDirty = true;
    update();
}

void CWidgetConstellation::col_rainbow() { setColorMap(0); }
void CWidgetConstellation::col_blackwhite() { setColorMap(1); }
void CWidgetConstellation::col_blue() { setColorMap(2); }
void CWidgetConstellation::col_noise() { setColorMap(3); }

void CWidgetConstellation::buildGrid()
{
    if (!m_bGridDirty)
        return;
    clearUpperVectorState();
    for (auto& column : m_aGrid)
        std::fill(std::begin(column), std::end(column), 0.0);
    for (const complex& point : qAsConst(m_vecIQ)) {
        const double i = point.real();
        const double q = point.imag();
        // Written so that NaN fails too.
        if (!(i >= -1 && i <= 1 && q >= -1 && q <= 1))
            continue;
        // Rounds to the nearest cell: 0 gives kCentre and -1 gives 0. A value of 1 gives 2 *
        // kCentre, which for an even GridSize is one past the last index, hence the upper limit.
        const int column = std::max(0, std::min(GridSize - 1, int(std::floor(i * kCentre + 0.5)) + kCentre));
        const int row = std::max(0, std::min(GridSize - 1, int(std::floor(q * kCentre + 0.5)) + kCentre));
        m_aGrid[column][row] += 1;
    }
    double fullest = 0;
    for (const auto& column : m_aGrid)
        fullest = std::max(fullest, *std::max_element(std::begin(column), std::end(column)));
    // With no point in range all cells stay 0; dividing by 0 would turn them into NaN.
    if (fullest > 0) {
        for (auto& column : m_aGrid)
            for (double& cell : column)
                cell /= fullest;
    }
    m_bGridDirty = false;
}

// Maps the four decades from 1e-4 to 1 onto the five stops and blends linearly between neighbours.
// For v = 0.05 the level is about 2.7, so stops 2 and 3 are mixed 30:70; in the rainbow that gives
// red 203, green 55, blue 0.
QColor CWidgetConstellation::densityColor(double v) const
{
    const double x = v > 1e-4 ? std::min(v, 1.0) : 1e-4;
    const double level = std::log10(x) + 4;
    const int e = std::max(0, std::min(4, int(level)));
    // At v = 1 the level is 4 and there is no next stop, so the last one is blended with itself.
    const int f = e + 1 < 5 ? e + 1 : e;
    const double g = level - e;
    const int map = m_iColorMap >= 1 && m_iColorMap <= 3 ? m_iColorMap : 0;
    const auto stop = [map](int index) {
        if (map == 0 && index == 0)
            return screenColour(ColorSlot::PanelBackground).rgb();
        return kStops[map][index];
    };
    const QRgb a = stop(e);
    const QRgb b = stop(f);
    const auto mix = [g](int from, int to) { return int(from * (1 - g) + to * g); };
    return QColor(mix(qRed(a), qRed(b)), mix(qGreen(a), qGreen(b)), mix(qBlue(a), qBlue(b)), 255);
}

void CWidgetConstellation::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setClipRect(event->rect());
    draw(event, &painter, nullptr);
}

// The painter belongs to the caller; save and restore bring back its clip, font, pen and brush,
// all of which draw changes.
void CWidgetConstellation::paintTo(QPainter* painter, const QRect& target)
{
    if (!painter)
        return;
    painter->save();
    draw(nullptr, painter, &target);
    painter->restore();
}

// On screen event is set and target is null; for paintTo it is the other way round. Pointer
// positions are compared with the plot edges in the same coordinates.
void CWidgetConstellation::draw(QPaintEvent* event, QPainter* p, const QRect* target)
{
    const QRect area = target ? *target : QRect(0, 0, width(), height());
    const int left = area.x() + iMarginLeft;
    const int right = area.x() + area.width() - iMarginRight;
    const int top = area.y() + iMarginTop;
    const int bottom = area.y() + area.height() - iMarginBottom;
    const int w = right - left;
    const int h = bottom - top;
    // Markers and cells are one fiftieth of the plot wide and high, 8 pixels for a plot of 400.
    const double cw = w / 50.0;
    const double ch = h / 50.0;

    const auto restoreClip = [p, event] {
        if (event)
            p->setClipRect(event->rect());
        else
            p->setClipping(false);
    };
    restoreClip();
    p->setRenderHint(QPainter::TextAntialiasing, true);
    p->setFont(fontSmall);
    p->fillRect(area, screenColour(ColorSlot::PanelBackground));
    const QRect plot(left, top, w + 1, h + 1);
    // One pixel more than w and h takes in the right and bottom frame lines. Setting a clip
    // replaces the former one, so the exposed area has to be intersected again.
    p->setClipRect(event ? plot.intersected(event->rect()) : plot);

    if (m_iPointCount > MaxSinglePoints) {
        buildGrid();
        for (int i = 0; i < GridSize; ++i) {
            for (int j = 0; j < GridSize; ++j) {
                // Two pixels left of and below the nominal place.
                const double cx = left + (1 + double(i - kCentre) / kCentre) * w / 2 - 2;
                const double cy = top + (1 - double(j - kCentre) / kCentre) * h / 2 + 2;
                // Empty cells are painted as well, in the first stop of the map.
                p->fillRect(QRectF(cx - cw / 2, cy - ch / 2, cw, ch), densityColor(m_aGrid[i][j]));
            }
        }
    } else if (m_iPointCount >= 1) {
        const QColor colour = screenColour(ColorSlot::TriggerSymbol);
        for (const complex& point : qAsConst(m_vecIQ)) {
            const double i = point.real();
            const double q = point.imag();
            // At 1.05 in a plot 400 wide the centre lies 10 pixels outside, but the marker reaches
            // only 4. NaN fails the comparison and is skipped too.
            if (!(std::fabs(i) <= kDrawLimit && std::fabs(q) <= kDrawLimit))
                continue;
            const double px = left + (1 + i) * w / 2;
            const double py = top + (1 - q) * h / 2;
            p->fillRect(QRectF(px - cw / 2, py - ch / 2, cw, ch), colour);
        }
    }

    // The frame, axes, diagonals and circle come after the points, so that they stay visible on
    // top of them.
    restoreClip();
    QFont font = p->font();
    font.setWeight(QFont::Normal);
    p->setFont(font);
    p->setPen(linePen(translucent(screenColour(ColorSlot::GridLines), 100), 1));
    p->setBrush(Qt::NoBrush);
    p->drawRect(left, top, w, h);
    p->drawLine(left + w / 2, top, left + w / 2, bottom);
    p->drawLine(left, top + h / 2, right, top + h / 2);
    p->drawLine(left, top, right, bottom);
    p->drawLine(left, bottom, right, top);
    const bool antialiasing = p->testRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::Antialiasing, true);
    p->drawEllipse(QRect(left, top, w, h));
    p->setRenderHint(QPainter::Antialiasing, antialiasing);
    // The axis names in the grid colour without transparency, so they read
    // well against the translucent lines.
    p->setPen(linePen(screenColour(ColorSlot::GridLines), 1));
    p->drawText(QPoint(left + w / 2 + 5, top + 13), QStringLiteral("Q"));
    p->drawText(QPoint(right - 12, top + h / 2 - 3), QStringLiteral("I"));

    // The readout needs the left button held and the pointer within the frame; a plot without
    // width or height would make the conversion below divide by 0.
    if (!m_bMouseDown || m_iMouseX < left || m_iMouseX > right || m_iMouseY < top || m_iMouseY > bottom || w <= 0
        || h <= 0)
        return;
    const QFontMetrics fm(fontSmall);
    const QSize text = fm.size(Qt::TextExpandTabs, QStringLiteral(" Q -Q.QQQ V"));
    const int bh = int(text.height() * 3.5);
    const int bw = text.width();
    const int cx = left + w / 2;
    const int cy = top + h / 2;
    // The box opens towards the middle of the plot: to the right of a pointer in the left half,
    // below one in the upper half.
    const bool rightOfPointer = m_iMouseX < cx;
    const bool belowPointer = m_iMouseY < cy;
    const QRect box(rightOfPointer ? m_iMouseX + bh / 2 : m_iMouseX - bh / 2 - bw,
                    belowPointer ? m_iMouseY : m_iMouseY - bh, bw, bh);
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setBrush(screenColour(ColorSlot::AppBackgroundText));
    p->setPen(linePen(screenColour(ColorSlot::TriggerSymbol), 1));
    p->drawRoundedRect(box, 5, 5, Qt::RelativeSize);
    p->drawLine(m_iMouseX, m_iMouseY, rightOfPointer ? m_iMouseX + bh / 2 : m_iMouseX - bh / 2,
                belowPointer ? m_iMouseY + bh : m_iMouseY - bh);
    p->setRenderHint(QPainter::Antialiasing, antialiasing);
    p->setBrush(Qt::NoBrush);

    // Pixel to voltage, the left edge being minus full scale and the right edge plus. With a full
    // scale of 0.5 and w = 400, a pointer 300 pixels from the left reads 0.25 V. Q runs upwards,
    // so its sign is reversed.
    const double i = m_dFullScale * (double(m_iMouseX - left) / w * 2 - 1);
    const double q = m_dFullScale * (1 - double(m_iMouseY - top) / h * 2);
    const double level = std::max(-199.9, 20 * std::log10(std::sqrt(i * i + q * q) + 1e-32));
    p->setPen(linePen(screenColour(ColorSlot::AppText), 1));
    // Each line gets its argument before joining, since arg() would replace every %1 of a joined
    // text at once.
    p->drawText(box, Qt::AlignCenter,
                QStringLiteral("I %1 V\n").arg(i, 1, 'f', 3) + QStringLiteral("Q %1 V\n").arg(q, 1, 'f', 3)
                    + QStringLiteral("P %1 dB").arg(level, 2, 'f', 1));
}

// Pressing any other button ends a readout in progress.
void CWidgetConstellation::mousePressEvent(QMouseEvent* event)
{
    m_bMouseDown = event->button() == Qt::LeftButton;
    m_iMouseX = event->pos().x();
    m_iMouseY = event->pos().y();
    update();
}

// The position is stored on every move, but a repaint is requested only while the readout shows.
void CWidgetConstellation::mouseMoveEvent(QMouseEvent* event)
{
    m_iMouseX = event->pos().x();
    m_iMouseY = event->pos().y();
    if (m_bMouseDown)
        update();
}

void CWidgetConstellation::mouseReleaseEvent(QMouseEvent*)
{
    m_bMouseDown = false;
    update();
}

// Ignoring the event passes it on to the parent widget, which can then scroll.
void CWidgetConstellation::wheelEvent(QWheelEvent* event) { event->ignore(); }

void CWidgetConstellation::contextMenuEvent(QContextMenuEvent* event) { m_pContextMenu->popup(event->globalPos()); }
