/*
 * Draws a table of channel readings, one cell for each enabled channel. setChannels stores the
 * channels, feeds each enabled reading into the format with the same index and counts the enabled
 * ones. drawTable builds the grid from that count, refreshes the fonts when the size or count has
 * changed, and hands each cell to drawChannel. Channels and formats share their index, while cells
 * are numbered by enabled channels alone, so the two numbers must not be mixed.
 */
#include "displays/cwidgetmulti.h"

#include "displays/cwidgetbase.h"
#include "foundation/ccolorrepository.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

CWidgetMulti::CWidgetMulti(QWidget* parent, Qt::WindowFlags flags)
    : CMultiTableFrame(parent, flags)
{
}

CWidgetMulti::~CWidgetMulti() = default;

void CWidgetMulti::setChannels(const QVector<CChannelData>& channels)
{
    m_channels = channels;
    // The list grows but does not shrink, so a format at a given index survives a shorter channel
    // list and drawChannel finds one for each channel.
    while (m_formats.size() < m_channels.size())
        m_formats.append(CReadingFormat());
    m_enabledCount = 0;
    for (int i = 0; i < m_channels.size(); ++i) {
        const CChannelData& c = m_channels[i];
        if (!c.bEnabled)
            continue;
        // A math channel has no range of its own here and gets 0 as its minimum.
        m_formats[i].setRangeMin(c.bMath ? 0.0 : c.dRangeMin);
        m_formats[i].setValue(c.dValue);
        ++m_enabledCount;
    }
}

// Accepting the press keeps it from passing on to the parent widget.
void CWidgetMulti::mousePressEvent(QMouseEvent* event) { event->accept(); }

void CWidgetMulti::drawTable(QPainter& painter, const QRect& area)
{
    const int n = m_enabledCount;
    if (n == 0)
        return;
    const Layout layout(area, n);
    // A column is split into sixteenths: 3 for the title, 8 for the reading, 5 for the side
    // information. For a width of 320 that is 60, 160 and 100, with the reading split into 107 for
    // the value and 53 for the unit. drawChannel repeats these sums, and the fonts fit only while
    // both agree.
    const int titleW = layout.colW * 3 / 16;
    const int readingW = layout.colW * 8 / 16;
    const int unitW = readingW / 3;
    const int valueW = readingW - unitW;
    // Fitting fonts depends on the area's size and the number of cells, so the fonts are kept
    // until one of these changes.
    if (m_fonts.width != area.width() || m_fonts.height != area.height() || m_fonts.count != n) {
        m_fonts.value = fontForTextBox(8, valueW, layout.rowH);
        m_fonts.small = fontForTextBox(8, titleW, layout.subH);
        m_fonts.unit = fontForTextBox(4, unitW, layout.rowH);
        m_fonts.width = area.width();
        m_fonts.height = area.height();
        m_fonts.count = n;
    }

    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const Colours colours;
    painter.setPen(QPen(colours.bright, 1));
    drawGrid(painter, layout);

    int k = 0;
    for (int i = 0; i < m_channels.size(); ++i) {
        if (!m_channels[i].bEnabled)
            continue;
        int x0 = 0;
        int y0 = 0;
        // k advances for enabled channels only, so cells fill without gaps. Drawing ends when the
        // layout has no cell left.
        if (!layout.cellOrigin(k++, &x0, &y0))
            break;
        drawChannel(painter, i, x0, y0, layout, colours);
    }
}

void CWidgetMulti::drawChannel(QPainter& painter, int index, int x0, int y0, const Layout& layout,
                               const Colours& colours)
{
    const CChannelData& c = m_channels[index];
    const int rowH = layout.rowH;
    const int subH = layout.subH;
    const int titleW = layout.colW * 3 / 16;
    const int readingW = layout.colW * 8 / 16;
    const int unitW = readingW / 3;
    const int valueW = readingW - unitW;
    const int infoW = layout.colW * 5 / 16;
    const int xv = x0 + titleW;
    const int xi = xv + valueW + unitW;

    QString text;
    QString unit;
    // Zeroing comes before a status text, and that before a missing or normal reading. With either
    // of the first two, the unit and the waiting note are left out.
    const bool status = c.bZeroing || !c.sStatus.isEmpty();
    if (c.bZeroing) {
        text = QStringLiteral("Zeroing");
    } else if (!c.sStatus.isEmpty()) {
        text = c.sStatus;
    } else if (std::isnan(c.dValue)) {
        text = noReadingText();
        unit = c.sUnit;
    } else {
        readingTexts(m_formats[index], c.bMath, c.sUnit, &text, &unit);
    }
    const QFontMetrics valueMetrics(m_fonts.value);
    const QFontMetrics unitMetrics(m_fonts.unit);
    const int h = valueMetrics.height();
    const int y = y0 + rowH / 2 - h / 2;
    // A late reading is not shown as current.
    painter.setPen(QPen(c.sWaiting.isEmpty() || status ? colours.bright : colours.dim, 1));
    painter.setFont(m_fonts.value);
    painter.drawText(QRect(xv, y, valueW, h), Qt::AlignTop | Qt::AlignRight, text);
    if (!status) {
        // Value and unit share one baseline.
        painter.setFont(m_fonts.unit);
        // The unit box is lowered by the difference in ascent: with ascents of 40 and 18 it starts
        // 22 pixels lower, and both baselines lie at y + 40.
        painter.drawText(QRect(xv + valueW, y + valueMetrics.ascent() - unitMetrics.ascent(), unitW,
                               unitMetrics.height()),
                         Qt::AlignTop | Qt::AlignLeft, QLatin1Char(' ') + unit);
    }

    painter.setFont(m_fonts.small);
    painter.setPen(QPen(colours.bright, 1));
    // The title stands at the bottom of its row, so its baseline is the descent above the row's
    // end. The icons start 14 pixels above that line.
    const int descent = QFontMetrics(m_fonts.small).descent();
    drawLampAndIcons(painter, xv, y0 + subH - descent - 14, c.bError, c.bReady, c.bSParam, c.bDutyCycle,
                     c.bOffset, status ? QString() : c.sWaiting);

    painter.drawText(QRect(x0, y0, titleW, subH), Qt::AlignBottom | Qt::AlignLeft, c.sTitle);
    painter.setPen(QPen(colours.dim, 1));
    drawIdentity(painter, QRect(x0, y0 + subH, titleW, subH), QRect(x0, y0 + 2 * subH, titleW, subH), c.sAlias,
                 c.sType, c.sSerial, QStringLiteral("SIMUL"), colours);

    // Both boxes end at the same right edge. The label starts a quarter of the way in and the
    // value is right-aligned, so they share one row.
    const QRect labels(xi + infoW / 4, y0, infoW - infoW / 4, subH);
    const QRect values(xi, y0, infoW, subH);
    // A negative average count means there is none to show; 0 is still printed. The aperture below
    // follows the same rule.
    if (c.iAverage >= 0) {
        painter.drawText(labels, Qt::AlignBottom | Qt::AlignLeft, QStringLiteral("Av"));
        painter.drawText(values, Qt::AlignBottom | Qt::AlignRight, averageCountText(c.iAverage));
    }
    if (!(c.dAperture < 0)) {
        painter.drawText(labels.translated(0, subH), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Aper"));
        painter.drawText(values.translated(0, subH), Qt::AlignVCenter | Qt::AlignRight, formatSeconds(c.dAperture));
    }
    const QString frequency = c.dFrequency > 0 ? formatSiValue(c.dFrequency, QStringLiteral("Hz"), 3, true)
                                               : QStringLiteral(" ");
    painter.drawText(values.translated(0, 2 * subH), Qt::AlignTop | Qt::AlignRight, frequency);
    painter.setPen(QPen(colours.bright, 1));
}
