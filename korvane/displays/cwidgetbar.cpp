/*
 * Draws a horizontal level scale with a pointer for the average above it and one for the peak
 * below. setValues turns its inputs into levels; the scale setters store dBm limits, from which
 * updateShown derives the shown ones. paintEvent brings the levels to the shown unit, sets the
 * margin that xOf needs, then draws zone, ticks, labels and pointers in that order. It also keeps
 * the holds: drawPointer renews them and a paint count lets them go, so they last for a number of
 * paints, not for a time.
 */
#include "displays/cwidgetbar.h"

#include "displays/pixelmath.h"
#include "foundation/colorslots.h"

#include <QAction>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>

namespace {

// A scale asking for more ticks than this (a division far below the span)
// draws none of that kind instead of looping for ever.
constexpr double kMaxTicks = 10000;
// Paints after which a hold mark gives up its level.
constexpr int kHoldPaints = 20;

// Height-to-width ratio of "M" in the large standard font.
double mRatio()
{
    // Measured at the first call and then kept: font metrics need a running QGuiApplication, which
    // a namespace-level constant would not have yet.
    static const double ratio = [] {
        const QFontMetrics fm(standardFont(3));
        const int w = fm.boundingRect(QStringLiteral("M")).width();
        return w > 0 ? double(fm.height()) / w : 1.0;
    }();
    return ratio;
}

// The sign is dropped, and 1e-32 is added so that zero has a finite level, 10 · (-32) + 30 = -290
// dBm; 1 W gives 30 dBm.
double levelOf(double watts) { return 10 * std::log10(std::fabs(watts) + 1e-32) + 30; }

// Calls draw(v) for v = low, low + step, ... up to high (with a little
// tolerance so that rounding does not lose the last tick).
template <typename Draw>
void forEachTick(double low, double high, double step, Draw draw)
{
    if (!(step > 0) || !std::isfinite(step))
        return;
    const double span = high - low;
    // Written as a negated comparison so that a NaN span also ends here. A reversed scale passes
    // with a negative quotient, but its first tick already lies past the end and nothing is drawn.
    if (!(span / step <= kMaxTicks))
        return;
    const double end = high + 1e-9 * std::fabs(span);
    for (int k = 0;; ++k) {
        // Multiplied afresh for each tick instead of summed up, so rounding errors do not grow
        // along the scale.
        const double v = low + k * step;
        if (v > end)
            break;
        draw(v);
    }
}

} // namespace

CWidgetBar::CWidgetBar(QWidget* parent)
    : QFrame(parent)
{
    m_menu = new QMenu(this);
    auto* group = new QActionGroup(this);
    auto add = [&](const QString& text, void (CWidgetBar::*slot)()) {
        QAction* a = m_menu->addAction(text);
        a->setCheckable(true);
        group->addAction(a);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    add(tr("20 dB"), &CWidgetBar::cm_20)->setChecked(true);
    add(tr("10 dB"), &CWidgetBar::cm_10);
    add(tr("2 dB"), &CWidgetBar::cm_2);
    add(tr("1 dB"), &CWidgetBar::cm_1);
    show();
}

CWidgetBar::~CWidgetBar() = default;

QSize CWidgetBar::sizeHint() const { return QSize(440, 100); }

QSize CWidgetBar::minimumSizeHint() const { return QSize(440, 100); }

void CWidgetBar::setValues(double average, double peak)
{
    m_avgDbm = levelOf(average);
    m_peakDbm = levelOf(peak);
    m_hasValues = true;
}

void CWidgetBar::updateShown()
{
    // The limits are kept in dBm, so the dBW ones are 30 lower: -60 to 20 dBm shows as -90 to -10
    // dBW. Relative mode takes no shift, even with dBW mode on.
    const double shift = m_dbwMode && !m_relative ? 30 : 0;
    m_shownMax = m_scaleMax - shift;
    m_shownMin = m_scaleMin - shift;
    m_shownRangeMax = m_rangeMax - shift;
}

void CWidgetBar::setScaleMax(double value)
{
    m_scaleMax = value;
    updateShown();
}

void CWidgetBar::setScaleMin(double value)
{
    m_scaleMin = value;
    updateShown();
}

void CWidgetBar::setRangeMax(double value)
{
    m_rangeMax = value;
    updateShown();
}

void CWidgetBar::setScaleDiv(double value)
{
    m_majorDiv = value;
    m_minorDiv = value / 5;
}

void CWidgetBar::setDbwMode(bool on)
{
    m_dbwMode = on;
    updateShown();
}

void CWidgetBar::setRelative(bool on)
{
    m_relative = on;
    updateShown();
    m_avgHoldCount = 0;
    m_peakHoldCount = 0;
    if (on) {
        m_avgHold = 0;
        m_peakHold = 0;
        m_avgHoldSet = true;
        m_peakHoldSet = true;
        // These values replace the stored dBm limits instead of hiding them, so after leaving
        // relative mode the last relative limits stay in force until setScaleMax and setScaleMin
        // are called.
        m_scaleMax = m_shownMax = 10;
        m_scaleMin = m_shownMin = -10;
        m_shownRangeMax = m_rangeMax;
        m_minorDiv = 0.4;
        m_majorDiv = 2;
        return;
    }
    // The holds restart at the levels as they are now shown (dBW less 30);
    // without a reading the next drawn level starts them.
    const double shift = m_dbwMode ? 30 : 0;
    m_avgHoldSet = m_peakHoldSet = false;
    if (m_hasValues) {
        holdLevel(m_avgDbm - shift, m_avgHold, m_avgHoldSet);
        holdLevel(m_peakDbm - shift, m_peakHold, m_peakHoldSet);
    }
}

void CWidgetBar::holdLevel(double level, double& hold, bool& holdSet)
{
    if (!std::isfinite(level))
        return;
    hold = level;
    holdSet = true;
}

void CWidgetBar::setShowOverRange(bool on) { m_showOverRange = on; }

void CWidgetBar::setPeakVisible(bool on) { m_peakVisible = on; }

void CWidgetBar::setSymmetricSpan(double half, double major)
{
    if (!m_relative)
        return;
    m_scaleMax = m_shownMax = half;
    m_scaleMin = m_shownMin = -half;
    m_shownRangeMax = m_rangeMax;
    m_majorDiv = major;
    m_minorDiv = major / 5;
}

void CWidgetBar::cm_20() { setSymmetricSpan(10, 2); }

void CWidgetBar::cm_10() { setSymmetricSpan(5, 1); }

void CWidgetBar::cm_2() { setSymmetricSpan(1, 0.2); }

void CWidgetBar::cm_1() { setSymmetricSpan(0.5, 0.1); }

void CWidgetBar::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_relative)
        m_menu->exec(event->globalPos());
}

// Valid only after paintEvent has set the margin and ruled out a vanishing span. At width 440 the
// margin is 22 and 396 pixels carry the scale, so -20 on a scale from -60 to 20 gives 40 · 396 /
// 80 = 198 and lands on column 220. The added 0.5 turns the cut to a whole pixel into rounding.
int CWidgetBar::xOf(double level) const
{
    const double scaled = (level - m_shownMin) * (width() - 2 * m_margin) / (m_shownMax - m_shownMin) + 0.5;
    return m_margin + truncToPixel(scaled);
}

void CWidgetBar::paintEvent(QPaintEvent* event)
{
    const int W = width();
    const int H = height();
    m_margin = int(0.05 * W);
    // Equal limits give a span of 0; the last test below is then true for any finite level, so xOf
    // never divides by zero.
    const double span = m_shownMax - m_shownMin;
    // A division that is not positive, a scale that is no number or a span
    // that vanishes against its levels has nothing to draw.
    if (!(m_majorDiv > 1e-12) || !std::isfinite(m_majorDiv) || !std::isfinite(m_shownMax)
        || !std::isfinite(m_shownMin)
        || std::min(std::fabs(m_shownMax), std::fabs(m_shownMin)) >= 1e12 * std::fabs(span))
        return;

    const int h10 = H / 10;
    const int h3 = H / 3;
    const int h23 = (2 * H) / 3;

    // Labels: a box of 0.8 division; a box under 3 pixels or a font under
    // one pixel shows no labels.
    const int lw = truncToPixel((W - 2 * m_margin) / (span / m_majorDiv) * 0.8);
    const int lh = h23 - 2 * h10 - h3;
    const int n3 = int(lw / 3.0);
    QFont labelFont;
    bool labels = false;
    int penWidth = 1;
    if (n3 >= 1) {
        const double r = mRatio();
        // The row height decides the text size unless the box, taken as three "M" wide, allows
        // less. A box of 39 pixels gives n3 = 13; with a row of 13 a ratio above 1 takes the full
        // 13, and 0.7 of that is a 9-pixel font.
        const int t = r > double(lh) / n3 ? lh : truncToPixel(n3 * r);
        const int pixels = int(0.7 * t);
        if (pixels >= 1) {
            labels = true;
            labelFont = fontForPixelHeight(pixels);
            penWidth = std::max(1, int(0.5 * QFontMetrics(labelFont).lineWidth() + 0.5));
        }
    }

    QPainter p(this);
    p.setClipRect(event->rect());
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QColor scaleColour = m_colors.getColor(ColorSlot::AppLcdGrid, true);
    const QColor zoneColour = m_colors.getColor(ColorSlot::CursorLine, true);

    // The ratios of relative mode also went through levelOf, which adds 30; taking it off leaves
    // 10 · log10(ratio), so a ratio of 2 stands at 3.01 dB.
    const double shift = m_relative || m_dbwMode ? 30 : 0;
    const double a = m_avgDbm - shift;
    const double pk = m_peakDbm - shift;

    if (m_showOverRange && std::isfinite(m_shownRangeMax) && m_shownMax >= m_shownRangeMax) {
        // Along the tick strips only: across the label row it would hide the
        // top labels and the unit.
        const int x0 = xOf(m_shownRangeMax);
        p.fillRect(QRect(x0, h3, xOf(m_shownMax) - x0, h10), zoneColour);
        p.fillRect(QRect(x0, h23 - h10, xOf(m_shownMax) - x0, h10), zoneColour);
    }

    p.setPen(QPen(scaleColour, penWidth));
    p.drawLine(xOf(m_shownMin), h3, xOf(m_shownMax), h3);
    p.drawLine(xOf(m_shownMin), h23, xOf(m_shownMax), h23);
    forEachTick(m_shownMin, m_shownMax, m_minorDiv, [&](double v) {
        const int x = xOf(v);
        p.drawLine(x, h3, x, h3 + h10 / 2);
        p.drawLine(x, h23 - h10 / 2, x, h23);
    });
    if (labels)
        p.setFont(labelFont);
    forEachTick(m_shownMin, m_shownMax, m_majorDiv, [&](double v) {
        const int x = xOf(v);
        p.drawLine(x, h3, x, h3 + h10);
        p.drawLine(x, h23 - h10, x, h23);
        if (labels) {
            // Rounding can leave a tiny rest on the tick at zero, as -0.6 + 3 · 0.2 does, and that
            // would print as a long exponent text.
            const QString text = std::fabs(v) < 0.001 ? QStringLiteral("0") : QStringLiteral("%1").arg(v, 0, 'g');
            p.drawText(QRect(x - lw / 2, h3 + h10, lw, lh), Qt::AlignCenter, text);
        }
    });
    if (labels) {
        // In the middle of the last division: a box that ends at the top
        // tick would run into the top label.
        const QString unit = m_relative ? QStringLiteral("dB") : m_dbwMode ? QStringLiteral("dBW") : QStringLiteral("dBm");
        const int middle = (xOf(m_shownMax) + xOf(m_shownMax - m_majorDiv)) / 2;
        p.drawText(QRect(middle - lw / 2, h3 + h10, lw, lh), Qt::AlignCenter, unit);
    }

    const bool antialiasing = p.testRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::Antialiasing, true);
    drawPointer(p, a, true, m_colors.getColor(ColorSlot::AverageTrace, true), m_avgHold, m_avgHoldSet,
                m_avgHoldCount);
    if (m_peakVisible)
        drawPointer(p, pk, false, m_colors.getColor(ColorSlot::PeakTrace, true), m_peakHold, m_peakHoldSet,
                    m_peakHoldCount);
    p.setRenderHint(QPainter::Antialiasing, antialiasing);

    // A level that is no number never becomes a hold.
    if (++m_avgHoldCount > kHoldPaints) {
        // A renewal in drawPointer sets the count to 0 and the same paint makes it 1, so a hold
        // that is not beaten drops to the current level at the end of the 21st paint and is drawn
        // there from the next one.
        m_avgHoldCount = 0;
        holdLevel(a, m_avgHold, m_avgHoldSet);
    }
    if (++m_peakHoldCount > kHoldPaints) {
        m_peakHoldCount = 0;
        holdLevel(pk, m_peakHold, m_peakHoldSet);
    }
}

void CWidgetBar::drawPointer(QPainter& p, double level, bool above, const QColor& colour, double& hold,
                             bool& holdSet, int& holdCount)
{
    // A NaN fails the comparison, so it hides the pointer just as a level off the scale does; the
    // hold mark goes with it.
    if (!(m_shownMin <= level && level <= m_shownMax))
        return;
    const int H = height();
    const int base = above ? H / 3 : (2 * H) / 3;
    const int dir = above ? -1 : 1;
    const int h16 = (H / 4) / 4;
    const int h64 = h16 / 4;
    p.setBrush(colour);
    p.setPen(QPen(colour.lighter(120), 1));

    const int x = xOf(level);
    p.setOpacity(0.6);
    p.drawPolygon(QPolygon({QPoint(x - h16, base + dir * (H / 4)), QPoint(x + h16, base + dir * (H / 4)),
                            QPoint(x, base)}));
    p.setOpacity(1.0);

    // In relative mode the hold follows the largest distance from 0 on either side, so -3 dB
    // replaces 2 dB; otherwise the higher level wins. A mark not yet set takes the first drawn
    // level.
    const bool renew = !holdSet || (m_relative ? std::fabs(level) > std::fabs(hold) : level > hold);
    if (renew) {
        hold = level;
        holdSet = true;
        holdCount = 0;
    }
    const int xh = xOf(hold);
    p.drawPolygon(QPolygon({QPoint(xh - h64, base + dir * h16), QPoint(xh + h64, base + dir * h16), QPoint(xh, base)}));
}
