/*
 * Lays out a printed page in millimetres and draws it through a painter it does not own. Both
 * constructors work out the pixels per millimetre and pass the page to setUp(), which fixes the
 * text area, the font and the first line. The drawing methods then work on that current line, and
 * only next() moves it, so a caller alternates drawing and next(). With a scale that is not
 * positive setUp() is skipped and isValid() stays false.
 */
#include "windowbase/printoutpage.h"

#include "foundation/ccolorrepository.h"
#include "foundation/qtnumericedit.h"
#include "foundation/uiprompter.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>

#include <algorithm>

bool PrintoutPage::choosePrinter(QPrinter* printer, QWidget* parent)
{
    printer->setPageOrientation(QPageLayout::Portrait);
    printer->setCreator(QStringLiteral("V&K Korvane"));
    // The resolution has to be set before a painter begins on the printer.
    printer->setResolution(300);
    printer->setColorMode(QPrinter::Color);
    return UiPrompter::current().print(parent, printer);
}

PrintoutPage::PrintoutPage(QPainter* painter, QPrinter* printer)
    : m_painter(painter)
{
    // One rectangle in two units gives the scale: at 300 dpi about 300 / 25.4 = 11.81 pixels per
    // millimetre.
    const QRectF pagePx = printer->pageRect(QPrinter::DevicePixel);
    const QRectF pageMm = printer->pageRect(QPrinter::Millimeter);
    if (pageMm.width() <= 0 || pageMm.height() <= 0)
        return;
    m_mmX = pagePx.width() / pageMm.width();
    m_mmY = pagePx.height() / pageMm.height();
    // The painter's origin is the top left of the printable area.
    setUp(QRect(0, 0, int(pagePx.width()), int(pagePx.height())));
}

PrintoutPage::PrintoutPage(QPainter* painter, const QRect& page, double mmX, double mmY)
    : m_painter(painter)
    , m_mmX(mmX)
    , m_mmY(mmY)
{
    if (mmX > 0 && mmY > 0)
        setUp(page);
}

void PrintoutPage::setUp(const QRect& page)
{
    // At 11.81 pixels per millimetre this takes 236 pixels off the left and right and 177 off the
    // top and bottom.
    m_content = page.adjusted(int(20 * m_mmX), int(15 * m_mmY), -int(20 * m_mmX), -int(15 * m_mmY));
    QPainter& p = *m_painter;
    p.setFont(fontForPixelHeight(int(3 * m_mmY)));
    p.setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // (High-quality antialiasing is plain antialiasing in this Qt.)
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // The line height comes from the font set above, so setFont() must stay first; a font height
    // of 40 pixels gives lines of 60.
    m_line = QRect(m_content.left(), m_content.top(), m_content.width(), (3 * p.fontMetrics().height()) / 2);
    m_valid = true;
}

void PrintoutPage::title(const QString& leftText, const QString& rightText)
{
    left(leftText);
    right(rightText);
    m_painter->drawLine(m_line.bottomLeft(), m_line.bottomRight());
}

void PrintoutPage::left(const QString& text)
{
    m_painter->drawText(m_line, Qt::AlignLeft | Qt::AlignVCenter, text);
}

void PrintoutPage::right(const QString& text)
{
    m_painter->drawText(m_line, Qt::AlignRight | Qt::AlignVCenter, text);
}

void PrintoutPage::row(const QString& caption, const QString& value)
{
    m_painter->drawText(m_line.adjusted(int(5 * m_mmX), 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, caption);
    m_painter->drawText(m_line.adjusted(int(25 * m_mmX), 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, value);
}

void PrintoutPage::next(int lines)
{
    m_line.translate(0, lines * m_line.height());
}

void PrintoutPage::pictureAndEmblem(const QPixmap& picture)
{
    // The smaller of the space left and 3/4 of the width, and 0 once the line is below the text
    // area. With 2000 pixels of width and 900 left, the picture gets 1200 x 900, moved in by 400.
    const int height = std::max(0, std::min(m_content.bottom() - m_line.top(), (3 * m_content.width()) / 4));
    const int width = (4 * height) / 3;
    const QRect area(m_content.left() + (m_content.width() - width) / 2, m_line.top(), width, height);
    if (!picture.isNull() && !area.isEmpty())
        m_painter->drawImage(area.topLeft(),
                             picture.toImage().scaled(area.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));

    // The emblem is scaled into a 15 mm square and placed by its real size, so one that is not
    // square is still centred.
    const int side = int(15 * m_mmY);
    const QImage emblem = QImage(QStringLiteral(":/new/prefix1/VK_Logo.png"))
                              .scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_painter->drawImage(
        QPoint(m_content.left() + (m_content.width() - emblem.width()) / 2, m_content.bottom() - emblem.height()),
        emblem);
}

QString PrintoutPage::quantity(double value, const QString& unit)
{
    QtNumericEdit::Format format;
    format.unit = unit;
    format.decimals = 3;
    return QtNumericEdit::formatNumber(value, format, false).trimmed();
}
