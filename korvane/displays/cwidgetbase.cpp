/*
 * Gives painted widgets a common base: fonts and margins set at construction, conversion and
 * formatting of levels, and helpers that draw cursors, legends, arrows, boxes and messages on a
 * painter passed in. Linear mode steers toDbm, toDbmArray and formatLevel together, so converted
 * values print in the matching unit. The drawing helpers put the anti-aliasing hint back but leave
 * pen and brush changed, so a caller sets its own before drawing on. Free functions at the end
 * round to 1-2-5 steps and write values with SI prefixes.
 */
#include "displays/cwidgetbase.h"

#include "displays/numbertext.h"
#include "foundation/colorslots.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include <cmath>
#include <limits>

namespace {

// Restores the anti-aliasing hint (and optionally the font) a drawing
// operation found on the painter.
class PainterHintGuard
{
public:
    // Reads the painter in its initialisers, so the painter must not be null and must outlive the
    // guard; the drawing functions test for null first. Pen and brush are not kept.
    explicit PainterHintGuard(QPainter* painter, bool keepFont = false)
        : m_painter(painter),
          m_antialiasing(painter->testRenderHint(QPainter::Antialiasing)),
          m_keepFont(keepFont),
          m_font(painter->font())
    {
    }
    ~PainterHintGuard()
    {
        m_painter->setRenderHint(QPainter::Antialiasing, m_antialiasing);
        if (m_keepFont)
            m_painter->setFont(m_font);
    }
    PainterHintGuard(const PainterHintGuard&) = delete;
    PainterHintGuard& operator=(const PainterHintGuard&) = delete;

private:
    QPainter* m_painter;
    bool m_antialiasing;
    bool m_keepFont;
    QFont m_font;
};

int clampToInt(qint64 v)
{
    return int(qBound<qint64>(std::numeric_limits<int>::min(), v, std::numeric_limits<int>::max()));
}

constexpr int kInfoBoxWidth = 150;
constexpr int kInfoBoxHeight = 65;
constexpr int kInfoBoxPitch = 160;

} // namespace

CWidgetBase::CWidgetBase(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    fontSmall = standardFont(2);
    fontMedium = standardFont(1);
    fontLarge = standardFont(0);
    // One and a half lines of the small font: a height of 16 gives 24 pixels on three sides and
    // 144 at the bottom.
    const int s = (3 * QFontMetrics(fontSmall).height()) / 2;
    iMarginTop = s;
    iMarginBottom = 6 * s;
    iMarginLeft = s;
    iMarginRight = s;
    if (parent)
        resize(parent->size());
    show();
    setMouseTracking(true);
}

CWidgetBase::~CWidgetBase() = default;

QSize CWidgetBase::sizeHint() const { return QSize(250, 250); }

QSize CWidgetBase::minimumSizeHint() const { return QSize(250, 250); }

void CWidgetBase::setPrintMode(bool on)
{
    bPrintMode = on;
    colors.setPrintMode(on);
}

bool CWidgetBase::isLinearMode() const { return bLinearMode; }

void CWidgetBase::addMenuBarEntries(QMenuBar* menuBar) { Q_UNUSED(menuBar); }

QSizePolicy CWidgetBase::sizePolicy() const
{
    return QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding, QSizePolicy::DefaultType);
}

// In linear mode the value is in watts and gets a prefix, and relative is ignored; otherwise it is
// already a dB figure and is only printed. Unit texts are padded to one length within each mode.
QString CWidgetBase::formatLevel(double value, bool relative, int decimals, bool stripZeros) const
{
    QString number;
    QString unit;
    if (bLinearMode) {
        struct Row {
            double limit;
            double factor;
            const char* unit;
        };
        static const Row rows[] = {{1e9, 1e-9, " GW"}, {1e6, 1e-6, " MW"}, {1e3, 1e-3, " kW"}, {1, 1, " W "},
                                   {1e-3, 1e3, " mW"}, {1e-6, 1e6, " uW"}, {1e-9, 1e9, " nW"}, {1e-12, 1e12, " pW"}};
        const double a = std::fabs(value);
        double shown = 0;
        unit = QStringLiteral(" W ");
        // Runs from large to small, so the first limit reached gives the prefix: 0.0025 W passes
        // the rows down to 1e-3 and becomes 2.5 with " mW". Below 1e-12, and for NaN, no row fits
        // and the text stays 0 with " W ".
        for (const Row& r : rows) {
            if (a >= r.limit) {
                // Divide for the large prefixes so that the result is exact
                // where the value is.
                shown = r.limit >= 1 ? value / r.limit : value * r.factor;
                unit = QLatin1String(r.unit);
                break;
            }
        }
        number = fixedText(shown, 7, decimals);
    } else {
        number = fixedText(value, 7, decimals);
        unit = relative ? QStringLiteral(" dB ") : QStringLiteral(" dBm");
    }
    if (stripZeros)
        number = stripTrailingZeros(number);
    return number + unit;
}

double CWidgetBase::toDbm(double watts) const
{
    if (bLinearMode)
        return watts;
    // Keeps zero away from the logarithm. 1e-12 W would be -90 dBm, so -99.99 lies below every
    // level computed here. The sign is dropped: -0.001 W gives 0 dBm like 0.001 W.
    if (std::fabs(watts) <= 1e-12)
        return -99.99;
    return 10.0 * std::log10(std::fabs(watts)) + 30.0;
}

// Converts a trace and closes its gaps: a sample of at most 1e-12 W takes the last stronger one,
// and leading gaps take the first stronger one. The filled values are written back, so the
// caller's source changes: {0, 0.001, 0, 0.01} W becomes {0.001, 0.001, 0.001, 0.01} and gives {0,
// 0, 0, 10} dBm. With no usable sample it returns false and leaves destination alone. Linear mode
// copies without filling.
bool CWidgetBase::toDbmArray(double* destination, double* source, int count) const
{
    if (!destination || !source || count <= 0)
        return false;
    if (bLinearMode) {
        for (int i = 0; i < count; ++i)
            destination[i] = source[i];
        return true;
    }
    int first = 0;
    while (first < count && !(std::fabs(source[first]) > 1e-12))
        ++first;
    if (first == count)
        return false;
    // Held in watts in a local, so destination may be the same array as source: each sample is
    // read before its place is overwritten.
    double hold = source[first];
    for (int i = 0; i < count; ++i) {
        if (std::fabs(source[i]) <= 1e-12)
            source[i] = hold;
        else
            hold = source[i];
        destination[i] = 10.0 * std::log10(std::fabs(source[i])) + 30.0;
    }
    return true;
}

QColor CWidgetBase::slotColor(int slot) const { return colors.getColor(slot, true); }

QColor CWidgetBase::translucent(const QColor& colour, int alpha) const
{
    QColor c = colour;
    c.setAlpha(bNoTransparency ? 255 : alpha);
    return c;
}

// Fills the tag with the brush the caller has set and writes the number in the panel colour. The
// pen goes back to the cursor colour because drawTimeCursorPair draws its next line with it.
void CWidgetBase::drawCursorTag(QPainter* painter, const QRect& tag, const QString& number,
                                const QColor& colour) const
{
    const bool antialiasing = painter->testRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->drawRoundedRect(tag, tag.height() / 3.0, tag.height() / 3.0);
    painter->setRenderHint(QPainter::Antialiasing, antialiasing);
    painter->setPen(QPen(slotColor(ColorSlot::PanelBackground), 1));
    painter->drawText(tag, Qt::AlignCenter, number);
    painter->setPen(QPen(colour, 1));
}

// A cursor outside xMin to xMax is left out with its tag and the other keeps its number, while the
// span bar is clamped: with limits 0 and 100, cursors at -20 and 40 give a bar from 0 to 40 and
// only tag 2.
void CWidgetBase::drawTimeCursorPair(QPainter* painter, int x1, int x2, int xMin, int xMax, int yTop, int yBottom,
                                     const QColor& colour, bool showSpan) const
{
    if (!painter)
        return;
    PainterHintGuard guard(painter);
    const QRect m = painter->fontMetrics().boundingRect(QStringLiteral("M"));
    const int w = 2 * m.width();
    const int h = m.height();
    if (showSpan) {
        painter->setPen(QPen(translucent(colour, 180), 3));
        // qBound needs a lower limit no greater than the upper one; qMax ensures that even when
        // xMax lies left of xMin.
        painter->drawLine(qBound(xMin, x1, qMax(xMin, xMax)), yBottom - 1, qBound(xMin, x2, qMax(xMin, xMax)),
                          yBottom - 1);
    }
    painter->setPen(QPen(colour, 1));
    painter->setBrush(QBrush(colour, Qt::SolidPattern));
    const int xs[2] = {x1, x2};
    for (int k = 0; k < 2; ++k) {
        const int x = xs[k];
        if (x < xMin || x > xMax)
            continue;
        painter->drawLine(x, yTop, x, yBottom - h);
        drawCursorTag(painter, QRect(x - w / 2, yBottom - h, w, h), QString::number(k + 1), colour);
    }
}

void CWidgetBase::drawLevelCursorPair(QPainter* painter, int y1, int y2, int xLeft, int xRight, int yTop,
                                      int yBottom, const QColor& colour, bool showSpan, bool readout1,
                                      bool readout2, const QString& text1, const QString& text2) const
{
    if (!painter)
        return;
    PainterHintGuard guard(painter);
    const QRect m = painter->fontMetrics().boundingRect(QStringLiteral("M"));
    const int w = 2 * m.width();
    const int h = m.height();
    if (showSpan) {
        painter->setPen(QPen(translucent(colour, 180), 3));
        painter->drawLine(xRight - 1, qBound(yTop, y1, qMax(yTop, yBottom)), xRight - 1,
                          qBound(yTop, y2, qMax(yTop, yBottom)));
    }
    painter->setPen(QPen(colour, 1));
    painter->setBrush(colour);
    const int ys[2] = {y1, y2};
    QRect tags[2];
    bool visible[2];
    // All lines come before the tags: they reach the right edge where the tags stand, and with
    // close cursors the second line would otherwise cross the first tag.
    for (int k = 0; k < 2; ++k) {
        visible[k] = ys[k] >= yTop && ys[k] <= yBottom;
        tags[k] = QRect(xRight - w, ys[k] - h / 2, w, h);
        if (visible[k]) {
            const int yc = int(tags[k].top() + tags[k].height() / 2.0);
            painter->drawLine(xLeft, yc, xRight, yc);
        }
    }
    for (int k = 0; k < 2; ++k) {
        if (visible[k])
            drawCursorTag(painter, tags[k], QString::number(k + 1), colour);
    }
    if (!readout1 && !readout2)
        return;
    // At most one readout is drawn, the first if both are asked for. Its box is centred between
    // the edges and rests with its bottom on the level: from 0 to 200, a box 60 wide starts at 100
    // - 30 = 70.
    const QString& text = readout1 ? text1 : text2;
    const int level = readout1 ? y1 : y2;
    const QRect tr = painter->fontMetrics().boundingRect(text);
    const int bw = tr.width() + 4;
    const int bh = tr.height() + 4;
    const QRect box(xLeft + ((xRight - xLeft) / 2 - bw / 2), level - bh, bw, bh);
    painter->setBrush(translucent(slotColor(ColorSlot::PanelBackground), 180));
    painter->setPen(QPen(colour, 1));
    painter->drawRect(box);
    painter->drawText(box, Qt::AlignCenter, text);
}

// Lays the entries from right to left, the first name rightmost: with xRight 300 and widths 40 and
// 50 they start at 260 and 206. An empty name takes no room, and the shorter list ends the legend.
void CWidgetBase::drawLegend(QPainter* painter, const QStringList& names, const QList<QColor>& colours, int y,
                             int height, int xRight) const
{
    if (!painter)
        return;
    PainterHintGuard guard(painter);
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QFontMetrics fm = painter->fontMetrics();
    int x = xRight;
    for (int i = 0; i < names.size() && i < colours.size(); ++i) {
        if (names[i].isEmpty())
            continue;
        const int w = fm.horizontalAdvance(names[i] + QLatin1Char('M'));
        x -= w;
        painter->setBrush(colours[i]);
        painter->setPen(QPen(colours[i].lighter(130), 1));
        const double radius = (height - 2) * 0.5;
        painter->drawRoundedRect(QRect(x - 1, y + 1, w + 2, height - 2), radius, radius);
        painter->setPen(slotColor(ColorSlot::PanelBackground));
        painter->drawText(QRect(x, y, w, height), Qt::AlignCenter, names[i]);
        x -= 4;
    }
}

// Kinds 0 to 3 point up, down, right and left, 4 and 5 draw pairs, 6 a diamond around the point;
// others draw nothing. For the single arrows the tip touches (x, y), or with away the base does:
// kind 0 at y = 100 with length 10 has its tip at 100 or at 90.
void CWidgetBase::drawArrow(QPainter* painter, int x, int y, int kind, const QColor& colour, bool away,
                            int length, int halfWidth, bool hollow) const
{
    if (!painter)
        return;
    // One zero is enough to replace both sizes. This happens before the pairs call the function
    // again, so both halves get the same size.
    if (length == 0 || halfWidth == 0) {
        length = painter->fontMetrics().height();
        halfWidth = length;
    }
    if (kind == 4) {
        drawArrow(painter, x, y - 2, 0, colour, away, length, halfWidth, hollow);
        drawArrow(painter, x, y + 2, 1, colour, away, length, halfWidth, hollow);
        return;
    }
    if (kind == 5) {
        // The heads swap with away, so they lie on either side of x, 4 pixels apart, pointing at
        // each other or outward.
        drawArrow(painter, x - 2, y, away ? 3 : 2, colour, away, length, halfWidth, hollow);
        drawArrow(painter, x + 2, y, away ? 2 : 3, colour, away, length, halfWidth, hollow);
        return;
    }
    const int L = length;
    const int W = halfWidth;
    QPolygon shape;
    switch (kind) {
    case 0: {
        const int t = away ? y - L : y;
        shape << QPoint(x, t) << QPoint(x + W, t + L) << QPoint(x - W, t + L);
        break;
    }
    case 1: {
        const int t = away ? y + L : y;
        shape << QPoint(x - W, t - L) << QPoint(x + W, t - L) << QPoint(x, t);
        break;
    }
    case 2: {
        const int t = away ? x + L : x;
        shape << QPoint(t - L, y - W) << QPoint(t - L, y + W) << QPoint(t, y);
        break;
    }
    case 3: {
        const int t = away ? x - L : x;
        shape << QPoint(t + L, y - W) << QPoint(t + L, y + W) << QPoint(t, y);
        break;
    }
    case 6:
        shape << QPoint(x - L, y) << QPoint(x, y - W) << QPoint(x + L, y) << QPoint(x, y + W);
        break;
    default:
        return;
    }
    PainterHintGuard guard(painter);
    if (kind == 6) {
        QColor fill = colour;
        fill.setAlpha(80);
        painter->setBrush(fill);
    } else {
        painter->setBrush(hollow ? slotColor(ColorSlot::PanelBackground) : colour);
    }
    painter->setPen(QPen(colour.lighter(120), 1));
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->drawPolygon(shape, Qt::OddEvenFill);
}

// Frame and title shared by both info boxes; anti-aliasing only for the frame.
void CWidgetBase::drawInfoFrame(QPainter* painter, int y, int x, const QString& title) const
{
    // Leaves the pen in the text colour, which the callers use for their rows, and may leave the
    // title font, so they set their own afterwards. As in the box functions, y comes before x.
    const bool antialiasing = painter->testRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(slotColor(ColorSlot::TextboxBackgroundFr), 2));
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(slotColor(ColorSlot::TextboxBackground));
    painter->drawRoundedRect(QRect(x, y, kInfoBoxWidth, kInfoBoxHeight), 7.5, 7.5);
    painter->setBrush(slotColor(ColorSlot::TextboxBackgroundFr));
    painter->drawRoundedRect(QRect(x, y, kInfoBoxWidth, 15), 7.5, 7.5);
    painter->setRenderHint(QPainter::Antialiasing, antialiasing);
    painter->setPen(QPen(slotColor(ColorSlot::Text), 1));
    if (!title.isEmpty()) {
        painter->setFont(fontForPixelHeight(15));
        painter->drawText(QRect(x + 5, y, 140, 15), Qt::AlignLeft | Qt::AlignVCenter, title);
    }
}

// Returns the x for the next box, so calls can be chained; a box that would pass xLimit is not
// drawn and x comes back unchanged. With x = 10 and xLimit = 330 boxes fit at 10 and 170, and a
// third call returns 330 again. The 64-bit sum keeps a large x from overflowing.
int CWidgetBase::drawInfoBox2Rows(QPainter* painter, int y, int x, const QString& title, const QString& row1,
                                  const QString& row2, const QString& row3, int xLimit) const
{
    if (!painter || qint64(x) + kInfoBoxWidth > xLimit)
        return x;
    PainterHintGuard guard(painter, true);
    drawInfoFrame(painter, y, x, title);
    painter->setFont(fontForTextBox(15, 146, 16));
    const QString* rows[3] = {&row1, &row2, &row3};
    for (int k = 1; k <= 3; ++k) {
        const QString& text = *rows[k - 1];
        if (text.isEmpty())
            continue;
        // "left|right": two columns in one row.
        const QRect r(x + 5, y + 16 * k, 140, 16);
        // A text without a bar fills only the left column, as its second section is empty;
        // anything after a second bar is not shown.
        painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text.section(QLatin1Char('|'), 0, 0));
        painter->drawText(r, Qt::AlignRight | Qt::AlignVCenter, text.section(QLatin1Char('|'), 1, 1));
    }
    return clampToInt(qint64(x) + kInfoBoxPitch);
}

// Same frame, limit and return value as drawInfoBox2Rows, but with one right-aligned text in the
// 50 pixels under the 15-pixel title strip.
int CWidgetBase::drawInfoBox(QPainter* painter, int y, int x, const QString& title, const QString& text,
                             int xLimit) const
{
    if (!painter || qint64(x) + kInfoBoxWidth > xLimit)
        return x;
    PainterHintGuard guard(painter, true);
    drawInfoFrame(painter, y, x, title);
    if (!text.isEmpty()) {
        painter->setFont(fontForTextBox(12, 146, 50));
        painter->drawText(QRect(x + 5, y + 15, 140, 50), Qt::AlignRight | Qt::AlignVCenter, text);
    }
    return clampToInt(qint64(x) + kInfoBoxPitch);
}

void CWidgetBase::drawTableBox(QPainter* painter, int y, int x, const QString& title, const QStringList& labels,
                               const QStringList& values, int width, int height, int characters) const
{
    if (!painter || labels.size() != values.size())
        return;
    const int n = labels.size();
    int rowSpace = height - 18;
    if (n > 0)
        rowSpace /= n;
    // -1 asks for the count of the longest label and value together, so that one font size serves
    // all rows.
    if (characters == -1) {
        characters = 1;
        for (int i = 0; i < n; ++i)
            characters = qMax(characters, labels[i].trimmed().size() + values[i].trimmed().size());
    }
    PainterHintGuard guard(painter, true);
    const QFont titleFont = fontForPixelHeight(18);
    const QFont rowFont = fontForTextBox(characters * 5 / 6, width, rowSpace);
    const int pitch = QFontMetrics(rowFont).height();

    painter->setPen(QPen(slotColor(ColorSlot::TextboxBackgroundFr), 2));
    const bool antialiasing = painter->testRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(slotColor(ColorSlot::TextboxBackground));
    painter->drawRoundedRect(QRect(x, y, width, height), 9, 9);
    painter->setBrush(slotColor(ColorSlot::TextboxBackgroundFr));
    painter->drawRoundedRect(QRect(x, y, width, 18), 9, 9);
    painter->setRenderHint(QPainter::Antialiasing, antialiasing);

    painter->setPen(QPen(slotColor(ColorSlot::Text), 1));
    painter->setFont(titleFont);
    painter->drawText(QRect(x + 5, y, width - 10, 18), Qt::AlignLeft | Qt::AlignVCenter, title);
    painter->setFont(rowFont);
    // A row that would end below the box is left out with all after it.
    qint64 ry = qint64(y) + 18;
    // Rows advance by the real font height, not by rowSpace. In a box 60 high with a pitch of 15
    // the last top is y + 45: rows stand at y + 18 and y + 33, and y + 48 is left out.
    const qint64 lastTop = qint64(y) + height - pitch;
    for (int i = 0; i < n && ry <= lastTop && pitch > 0; ++i) {
        const QRect r(x + 2, int(ry), width - 4, pitch);
        painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, labels[i]);
        painter->drawText(r, Qt::AlignRight | Qt::AlignVCenter, values[i]);
        ry += pitch;
    }
}

void CWidgetBase::drawBigTextBox(QPainter* painter, int y, int x, QString title, QStringList labels,
                                 QStringList values, int width, int height) const
{
    if (!painter)
        return;
    PainterHintGuard guard(painter, true);
    painter->setFont(fontLarge);
    const int t = (3 * painter->fontMetrics().height()) / 2;
    painter->setPen(QPen(slotColor(ColorSlot::TextboxBackgroundFr), 2));
    painter->setBrush(slotColor(ColorSlot::TextboxBackgroundFr));
    painter->drawRect(QRect(x, y, width, t));
    painter->setBrush(slotColor(ColorSlot::TextboxBackground));
    painter->drawRect(QRect(x, y + t, width, height - t));

    painter->setPen(QPen(slotColor(ColorSlot::Text), 1));
    painter->drawText(QRect(x + 5, y, width - 10, t), Qt::AlignLeft | Qt::AlignVCenter, title);
    painter->setFont(fontMedium);
    const int pitch = (3 * QFontMetrics(fontMedium).height()) / 2;
    qint64 ry = qint64(y) + t;
    // Room for a whole row of 25 must remain. With height 100, a title strip of 30 and a pitch of
    // 24, rows start at y + 30 and y + 54; y + 78 is past the last top at y + 75.
    const qint64 lastTop = qint64(y) + height - 25;
    for (int i = 0; i < labels.size() && ry <= lastTop && pitch > 0; ++i) {
        const QRect r(x + 5, int(ry), width - 10, 25);
        painter->drawText(r, Qt::AlignLeft | Qt::AlignTop, labels[i]);
        // A missing value shows empty.
        painter->drawText(r, Qt::AlignRight | Qt::AlignTop, i < values.size() ? values[i] : QString());
        ry += pitch;
    }
}

// Centres a framed message in the area: between 0 and 200, a text 80 wide gets a box of 92
// starting at 100 - 46 = 54. The message font, pen and brush stay on the painter.
void CWidgetBase::drawMessage(QPainter* painter, const QString& text, int left, int right, int top, int bottom,
                              const QColor& colour) const
{
    if (!painter || text.isEmpty())
        return;
    // Subtracted in 64 bits, since limits of opposite sign can lie further apart than an int
    // holds.
    const qint64 w = qint64(right) - left;
    const qint64 h = qint64(bottom) - top;
    if (w <= 0 || h <= 0)
        return;
    painter->setFont(fontForPixelHeight(16));
    const QRect area(left, top, clampToInt(w), clampToInt(h));
    const QRect tr = painter->fontMetrics().boundingRect(area, Qt::AlignCenter, text);
    const int bw = tr.width() + 12;
    const int bh = tr.height() + 6;
    const QRect box(clampToInt(left + (w / 2 - bw / 2)), clampToInt(top + (h / 2 - bh / 2)), bw, bh);
    painter->setPen(QPen(colour, 2));
    painter->setBrush(slotColor(ColorSlot::PanelBackground));
    {
        PainterHintGuard guard(painter);
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->drawRoundedRect(box, 10, 10);
    }
    painter->drawText(box, Qt::AlignCenter, text);
}

// The precision counts significant digits, not decimals: 12.345 with 3 gives "12.3 %".
QString formatPercent(double value, int precision)
{
    return QStringLiteral("%1 %").arg(value, 0, 'g', precision);
}

// Steps are 1, 2 or 5 times a power of ten: 70 gives 50 and 30 gives 20. The comparisons are
// strict, so 50 gives 20 and 20 gives 10, while 10 stays. Negative values are mirrored, -70 to
// -50; sizes up to 1e-12 give 0, as zero has no logarithm.
double roundDownToStep125(double x)
{
    if (std::fabs(x) <= 1e-12)
        return 0;
    if (x < 0)
        return -roundDownToStep125(-x);
    const double d = std::pow(10.0, std::floor(std::log10(x)));
    const double m = x / d;
    if (m > 5)
        return 5 * d;
    if (m > 2)
        return 2 * d;
    return d;
}

// The counterpart upwards: 30 gives 50, 70 gives 100, and 20 and 50 stay. The smallest factor is
// 2, so 10 gives 20. Negative values move away from zero, -30 to -50.
double roundUpToStep125(double x)
{
    if (std::fabs(x) <= 1e-12)
        return 0;
    if (x < 0)
        return -roundUpToStep125(-x);
    const double d = std::pow(10.0, std::floor(std::log10(x)));
    const double m = x / d;
    if (m <= 2)
        return 2 * d;
    if (m <= 5)
        return 5 * d;
    return 10 * d;
}

QString formatSeconds(double seconds) { return formatSiValue(seconds, QStringLiteral("s"), 3, false); }

// The first limit reached sets the prefix, so 0.0025 with unit "V" becomes 2.5 and " mV". Without
// a unit, sizes from 1e9 up are written with an exponent, 2.5e9 as "2.5e+09".
QString formatSiValue(double value, const QString& unit, int decimals, bool stripZeros)
{
    if (unit.isEmpty() && std::fabs(value) >= 1e9)
        return QString::number(value, 'g', 6);
    struct Row {
        double limit;
        double factor;
        bool timeUnits;
        const char* prefix;
    };
    static const Row rows[] = {{1e9, 1e-9, false, " G"}, {1e6, 1e-6, false, " M"}, {1e3, 1e-3, false, " k"},
                               {1, 1, true, " "},        {1e-3, 1e3, true, " m"},   {1e-6, 1e6, true, " u"},
                               {1e-9, 1e9, true, " n"},  {1e-12, 1e12, true, " p"}};
    // A small "s" anywhere in the unit counts as time, and time takes no kilo, mega or giga: 2500
    // s stays 2500 s.
    const bool timeUnit = unit.contains(QLatin1Char('s'));
    const double a = std::fabs(value);
    for (const Row& r : rows) {
        if (timeUnit && !r.timeUnits)
            continue;
        if (a >= r.limit) {
            const double shown = r.limit > 1 ? value / r.limit : value * r.factor;
            QString number = fixedText(shown, 6, decimals);
            if (stripZeros)
                number = stripTrailingZeros(number);
            return number + QLatin1String(r.prefix) + unit;
        }
    }
    // Reached by sizes below 1e-12, zero included, and by NaN; decimals and stripZeros have no
    // effect here.
    return QStringLiteral("  0") + QStringLiteral("  ") + unit;
}
