/*
 * Gives a multi-channel table its menus, cell geometry and drawing helpers, while the derived
 * class supplies drawTable. A menu action runs a slot that stores the resolution or unit mode and
 * asks for a repaint. Both paintEvent and paintTo end in drawTable, one for the widget and one for
 * an outside painter. The stored resolution and unit mode take effect when readingTexts turns a
 * reading into text.
 */
#include "displays/cmultitableframe.h"

#include "displays/creadingformat.h"
#include "displays/numbertext.h"
#include "displays/readoutparts.h"
#include "foundation/ccolorrepository.h"
#include "foundation/colorslots.h"
#include "resources/kvnresources.h"

#include <QAction>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>

namespace {

// Equals the largest layout, 10 rows in 2 columns.
constexpr int kMaxCells = 20;

// The lamp images and the icons scaled to 18 px, loaded once.
struct LampImages {
    LampImages()
    {
        // Comes before the first ":/" path is read, as those files are looked up in the resources.
        kvnInitResources();
        red = QPixmap(QStringLiteral(":/14points/redled.png"));
        green = QPixmap(QStringLiteral(":/14points/greenled.png"));
        yellow = QPixmap(QStringLiteral(":/14points/yellowled.png"));
        const char* const files[3] = {":/32points/sparam.png", ":/32points/dutycycle.png", ":/32points/offset.png"};
        for (int i = 0; i < 3; ++i) {
            const QPixmap icon{QString::fromLatin1(files[i])};
            // A missing icon stays a null pixmap, which draws nothing; Qt warns when asked to
            // scale one.
            icons[i] = icon.isNull() ? QPixmap() : icon.scaledToHeight(18, Qt::SmoothTransformation);
        }
    }
    QPixmap red;
    QPixmap green;
    QPixmap yellow;
    QPixmap icons[3];
};

const LampImages& lampImages()
{
    // Built on the first call instead of at program start, because a QPixmap needs the application
    // object to exist.
    static const LampImages images;
    return images;
}

QString plainNumber(double value)
{
    // Two decimals whatever the table's resolution is.
    return withMinusSign(blankNegativeZero(fixedText(value, 6, 2)));
}

} // namespace

CMultiTableFrame::CMultiTableFrame(QWidget* parent, Qt::WindowFlags flags)
    : QFrame(parent, flags)
{
    kvnInitResources();
    m_menu = new QMenu(this);
    QMenu* resolutionMenu = m_menu->addMenu(QStringLiteral("Resolution"));
    m_resolutionActions = ReadoutParts::addResolutionActions(resolutionMenu, [this](int n) { slot_res(n); })
                              ->actions();
    QMenu* unitMenu = m_menu->addMenu(QStringLiteral("Unit"));
    auto* units = new QActionGroup(unitMenu);
    units->setExclusive(true);
    // The order is fixed: an entry's index is the m_unitMode value its slot stores, which sets the
    // first check mark, and addMenuBarEntries picks entries 0 and 1 by position.
    const struct {
        const char* text;
        void (CMultiTableFrame::*slot)();
    } entries[3] = {{"Watt", &CMultiTableFrame::context_linear},
                    {"dBm", &CMultiTableFrame::context_log},
                    {"dBW", &CMultiTableFrame::context_log_w}};
    for (int i = 0; i < 3; ++i) {
        QAction* action = unitMenu->addAction(QLatin1String(entries[i].text));
        action->setCheckable(true);
        action->setChecked(i == m_unitMode);
        units->addAction(action);
        connect(action, &QAction::triggered, this, entries[i].slot);
        m_unitActions << action;
    }
}

CMultiTableFrame::~CMultiTableFrame() = default;

void CMultiTableFrame::paintTo(QPainter* painter, const QRect* rect)
{
    if (!painter)
        return;
    // Drawing changes pen, font and clip; save and restore give the caller's painter back as it
    // was.
    painter->save();
    painter->setClipping(false);
    drawTable(*painter, rect ? *rect : QRect(0, 0, width(), height()));
    painter->restore();
}

void CMultiTableFrame::addMenuBarEntries(QMenuBar* menuBar)
{
    if (!menuBar)
        return;
    QMenu* resolution = menuBar->addMenu(QStringLiteral("Resolution"));
    resolution->addActions(m_resolutionActions);
    QMenu* unit = menuBar->addMenu(QStringLiteral("Unit"));
    // The same QAction objects serve both menus, so their check marks agree. With dBW chosen in
    // the context menu, neither entry is checked here.
    unit->addAction(m_unitActions[0]);
    unit->addAction(m_unitActions[1]);
}

void CMultiTableFrame::slot_res(int iResIndex)
{
    m_resolution = iResIndex;
    update();
}

void CMultiTableFrame::context_linear()
{
    m_unitMode = 0;
    update();
}

void CMultiTableFrame::context_log()
{
    m_unitMode = 1;
    update();
}

void CMultiTableFrame::context_log_w()
{
    m_unitMode = 2;
    update();
}

void CMultiTableFrame::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Only the clip follows the exposed part. The layout takes the full widget size, since cell
    // sizes are worked out from the area and would change with a smaller one.
    painter.setClipRect(event->rect(), Qt::ReplaceClip);
    drawTable(painter, QRect(0, 0, width(), height()));
}

void CMultiTableFrame::contextMenuEvent(QContextMenuEvent* event) { m_menu->exec(event->globalPos()); }

CMultiTableFrame::Layout::Layout(const QRect& area, int enabled)
    : left(area.left()),
      top(area.top()),
      width(area.width()),
      height(area.height())
{
    // Five pixels stay free at each edge. Six channels in 650 x 410 give 4 rows and 2 columns with
    // a gap of 20, so rowH = 400 / 4 = 100, colW = 620 / 2 = 310 and subH = 33. With no channel
    // enabled, rows and rowH stay 0 and the division is skipped.
    const int n = qMax(0, enabled);
    if (n <= 4)
        rows = n;
    else if (n <= 8)
        rows = 4;
    else if (n <= 12)
        rows = 6;
    else if (n <= 16)
        rows = 8;
    else
        rows = 10;
    columns = n <= 4 ? 1 : 2;
    gap = columns == 2 ? 20 : 0;
    rowH = rows > 0 ? (height - 10) / rows : 0;
    colW = (width - gap - 10) / columns;
    subH = rowH / 3;
}

// Cells fill the first column from top to bottom, then the second. In the 650 x 410 example, cell
// 5 is column 1, row 1, at x = 5 + 330 = 335 and y = 5 + 100 = 105 from the area's corner. On
// false, x0 and y0 are left untouched, so the caller has to test the result.
bool CMultiTableFrame::Layout::cellOrigin(int k, int* x0, int* y0) const
{
    if (k < 0 || rows <= 0 || k >= qMin(kMaxCells, rows * columns))
        return false;
    const int column = k / rows;
    const int row = k % rows;
    *x0 = left + 5 + column * (colW + gap);
    *y0 = top + 5 + row * rowH;
    return true;
}

CMultiTableFrame::Colours::Colours()
{
    const CColorRepository repository;
    bright = repository.getColor(ColorSlot::AppLcdGrid, true);
    dim = bright;
    dim.setAlpha(120);
    simulation = repository.getColor(ColorSlot::PeakTrace, true);
}

const QString& CMultiTableFrame::noReadingText()
{
    static const QString text = QStringLiteral("   - - -");
    return text;
}

void CMultiTableFrame::readingTexts(CReadingFormat& format, bool math, const QString& unit, QString* text,
                                    QString* unitText) const
{
    format.setResolution(m_resolution);
    // Plain channels and math results in W follow the table's unit mode. A PREL ratio of 2 reads
    // 3.01 dB at resolution 3 in either dB mode, or 2.00 without a unit in Watt mode. Other math
    // units keep their own unit in every mode. Neither output pointer may be null.
    if (!math || unit == QLatin1String("W")) {
        format.formatReading(m_unitMode, text, unitText);
    } else if (unit == QLatin1String("PREL")) {
        if (m_unitMode == 1 || m_unitMode == 2) {
            format.formatReading(3, text, unitText);
        } else {
            *text = plainNumber(format.getValue());
            unitText->clear();
        }
    } else {
        *text = plainNumber(format.getValue());
        *unitText = unit;
    }
}

void CMultiTableFrame::drawGrid(QPainter& painter, const Layout& l)
{
    if (l.columns == 2) {
        // The middle of the gap between the columns: 5 + 10 + 310 = 325 in the 650-pixel example,
        // where the gap runs from 315 to 335.
        const int x = l.left + 5 + l.gap / 2 + l.colW;
        painter.drawLine(x, l.top + 5, x, l.top + l.height - 5);
    }
    // Starts at 1, so lines fall between rows only and a single row gets none.
    for (int r = 1; r < l.rows; ++r) {
        const int y = l.top + 5 + r * l.rowH;
        painter.drawLine(l.left + 5, y, l.left + l.width - 5, y);
    }
}

void CMultiTableFrame::drawIdentity(QPainter& painter, const QRect& line2, const QRect& line3, const QString& alias,
                                    const QString& type, const QString& serial, const QString& simulationText,
                                    const Colours& colours)
{
    // An alias replaces both the type and the serial number.
    if (!alias.isEmpty()) {
        painter.drawText(line2, Qt::AlignVCenter | Qt::AlignLeft, alias.left(10));
        return;
    }
    QString shown = type;
    // The prefix goes before the length is tested, so it doesn't use up any of the 10 characters.
    // A remaining "ABCDEFGHIJK" has 11 and becomes "ABCDEFGH...".
    if (shown.startsWith(QLatin1String("WMX-")))
        shown.remove(0, 4);
    if (shown.size() > 10)
        shown = shown.left(8) + QStringLiteral("...");
    if (shown == QLatin1String("Z00")) {
        painter.setPen(QPen(colours.simulation, 1));
        painter.drawText(line2, Qt::AlignVCenter | Qt::AlignLeft, simulationText);
        // Back to the dim pen, because the serial number may still be drawn below.
        painter.setPen(QPen(colours.dim, 1));
    } else {
        painter.drawText(line2, Qt::AlignVCenter | Qt::AlignLeft, shown);
    }
    if (serial != QLatin1String("000000"))
        painter.drawText(line3, Qt::AlignTop | Qt::AlignLeft, serial);
}

void CMultiTableFrame::drawLampAndIcons(QPainter& painter, int x, int y, bool error, bool ready, bool sParam,
                                        bool dutyCycle, bool offset, const QString& waiting)
{
    const LampImages& images = lampImages();
    // An error outranks everything else; green needs a ready channel with no waiting mark.
    painter.drawPixmap(x, y, error ? images.red : ready && waiting.isEmpty() ? images.green : images.yellow);
    const int lampH = images.red.height();
    const bool on[3] = {sParam, dutyCycle, offset};
    for (int i = 0; i < 3; ++i) {
        if (!on[i])
            continue;
        // Moves on only for an icon that is drawn, so the icons close up without holes and the
        // waiting text follows the last one.
        x += 22;
        painter.drawPixmap(x, y, images.icons[i]);
    }
    if (waiting.isEmpty())
        return;
    const QFontMetrics metrics(painter.font());
    // drawText takes the baseline here. With a lamp 14 high, ascent 12 and descent 4, it lies (14
    // + 12 - 4) / 2 = 11 below y, which centres the text on the lamp.
    painter.drawText(QPoint(x + 22, y + (lampH + metrics.ascent() - metrics.descent()) / 2), waiting);
}

QString CMultiTableFrame::averageCountText(int count)
{
    if (count == 0 || count == 1)
        return QStringLiteral("OFF");
    return QString::asprintf("%d", count);
}
