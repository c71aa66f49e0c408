/*
 * Feeds three antenna readings for each enabled channel through formatters and paints them as
 * table cells. setChannels must run first: it stores the channels, matches the formatters to them
 * and counts the enabled ones, and drawTable sizes the layout and fonts from that count. drawTable
 * then hands the enabled channels to drawChannel, which takes its number texts from the formatters
 * and the rest from the stored channel. Formatters go by channel index, cells by order among the
 * enabled channels.
 */
#include "displays/cwidgetotamulti.h"

#include "foundation/ccolorrepository.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

// The default texts are looked up when the object is built, so a later change of language does not
// reach existing channel data.
CWidgetOTAMulti::CChannelData::CChannelData()
    : sAntName1(QCoreApplication::translate("CWidgetOTAMulti", "Ant 1")),
      sAntName2(QCoreApplication::translate("CWidgetOTAMulti", "Ant 2")),
      sAntName3(QCoreApplication::translate("CWidgetOTAMulti", "Ant 3")),
      sUnit(QCoreApplication::translate("CWidgetOTAMulti", "dBm"))
{
}

CWidgetOTAMulti::CWidgetOTAMulti(QWidget* parent, Qt::WindowFlags flags)
    : CMultiTableFrame(parent, flags)
{
}

CWidgetOTAMulti::~CWidgetOTAMulti() = default;

// Out-of-range numbers are clamped: below 0 gives the first list, above 2 the third.
const QVector<CReadingFormat>& CWidgetOTAMulti::formats(int antenna) const
{
    return antenna <= 0 ? m_formats1 : antenna == 1 ? m_formats2 : m_formats3;
}

void CWidgetOTAMulti::setChannels(const QVector<CChannelData>& channels)
{
    m_channels = channels;
    // The lists grow but do not shrink, so a formatter outlives a shorter channel list and serves
    // the same index again later. All three must cover each channel index before the loop below
    // writes to them.
    for (QVector<CReadingFormat>* formats : {&m_formats1, &m_formats2, &m_formats3}) {
        while (formats->size() < m_channels.size())
            formats->append(CReadingFormat());
    }
    m_enabledCount = 0;
    for (int i = 0; i < m_channels.size(); ++i) {
        const CChannelData& c = m_channels[i];
        if (!c.bEnabled)
            continue;
        // A math channel ignores its own range and uses 0 as the lower limit.
        const double rangeMin = c.bMath ? 0.0 : c.dRangeMin;
        m_formats1[i].setRangeMin(rangeMin);
        m_formats2[i].setRangeMin(rangeMin);
        m_formats3[i].setRangeMin(rangeMin);
        m_formats1[i].setValue(c.dValue1);
        m_formats2[i].setValue(c.dValue2);
        m_formats3[i].setValue(c.dValue3);
        ++m_enabledCount;
    }
}

void CWidgetOTAMulti::drawTable(QPainter& painter, const QRect& area)
{
    const int n = m_enabledCount;
    if (n == 0)
        return;
    const Layout layout(area, n);
    // The cell is split 3:10:3 into title, reading and averaging. With colW 320 that is 60, 200
    // and 60; the unit takes 200 / 3 = 66 of the reading and the value the remaining 134.
    // drawChannel repeats this split, so both must change together.
    const int titleW = layout.colW * 3 / 16;
    const int readingW = layout.colW * 10 / 16;
    const int valueW = readingW - readingW / 3;
    // Fitting fonts is repeated only when the size or the count changes, as the layout depends on
    // nothing else.
    if (m_fonts.width != area.width() || m_fonts.height != area.height() || m_fonts.count != n) {
        m_fonts.value = fontForTextBox(8, valueW, layout.subH);
        m_fonts.small = fontForTextBox(8, titleW, layout.subH);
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
        // Counting enabled channels packs the cells: with channels 0 and 2 enabled, channel 2
        // lands in cell 1 but still uses formatter 2.
        if (!layout.cellOrigin(k++, &x0, &y0))
            break;
        drawChannel(painter, i, x0, y0, layout, colours);
    }
}

void CWidgetOTAMulti::drawChannel(QPainter& painter, int index, int x0, int y0, const Layout& layout,
                                  const Colours& colours)
{
    const CChannelData& c = m_channels[index];
    const int subH = layout.subH;
    const int titleW = layout.colW * 3 / 16;
    const int readingW = layout.colW * 10 / 16;
    const int unitW = readingW / 3;
    const int valueW = readingW - unitW;
    const int xv = x0 + titleW;
    const int xi = xv + valueW + unitW;

    painter.setFont(m_fonts.value);
    painter.setPen(QPen(colours.bright, 1));
    // A late reading is not shown as current.
    const QColor valueColour = c.sWaiting.isEmpty() ? colours.bright : colours.dim;
    // Zeroing wins over a status text, and either one replaces all three antenna rows with one
    // line in the second row.
    if (c.bZeroing || !c.sStatus.isEmpty()) {
        painter.drawText(QRect(xv, y0 + subH, valueW, QFontMetrics(m_fonts.value).height()),
                         Qt::AlignTop | Qt::AlignRight, c.bZeroing ? tr("Zeroing") : c.sStatus);
    } else {
        painter.setPen(QPen(valueColour, 1));
        const double values[3] = {c.dValue1, c.dValue2, c.dValue3};
        QVector<CReadingFormat>* formats[3] = {&m_formats1, &m_formats2, &m_formats3};
        const QString* names[3] = {&c.sAntName1, &c.sAntName2, &c.sAntName3};
        for (int a = 0; a < 3; ++a) {
            const QRect line(xv, y0 + a * subH, valueW, subH);
            // A mask of 0x05 lets antennas 1 and 3 show readings; antenna 2 gets the no-reading
            // text without a unit, as does a NaN.
            const bool reading = (c.uAntennaMask & (1u << a)) && !std::isnan(values[a]);
            QString text = noReadingText();
            QString unit;
            if (reading)
                readingTexts((*formats[a])[index], c.bMath, c.sUnit, &text, &unit);
            painter.drawText(line, Qt::AlignTop | Qt::AlignRight, text);
            if (reading)
                painter.drawText(QRect(xv + valueW, line.y(), unitW, subH), Qt::AlignTop | Qt::AlignLeft,
                                 QLatin1Char(' ') + unit);
            if (!c.bMath) {
                // Name and value share one row rectangle, left and right aligned. Font and pen
                // must go back afterwards, or the next row's value would be small and dim.
                painter.setFont(m_fonts.small);
                painter.setPen(QPen(colours.dim, 1));
                painter.drawText(line, Qt::AlignTop | Qt::AlignLeft, *names[a]);
                painter.setFont(m_fonts.value);
                painter.setPen(QPen(valueColour, 1));
            }
        }
        painter.setPen(QPen(colours.bright, 1));
    }

    painter.setFont(m_fonts.small);
    const int hS = QFontMetrics(m_fonts.small).height();
    // Title and identity fill three text lines, so the lamp is centred on the fourth: with hS 12
    // it sits 6 + 36 = 42 below the cell's top.
    drawLampAndIcons(painter, x0 + 7, y0 + hS / 2 + 3 * hS, c.bError, c.bReady, c.bSParam, c.bDutyCycle,
                     c.bOffset, c.bZeroing || !c.sStatus.isEmpty() ? QString() : c.sWaiting);

    painter.drawText(QRect(x0, y0, titleW, hS), Qt::AlignBottom | Qt::AlignLeft, c.sTitle);
    painter.setPen(QPen(colours.dim, 1));
    drawIdentity(painter, QRect(x0, y0 + hS, titleW, hS), QRect(x0, y0 + 2 * hS, titleW, hS), c.sAlias, c.sType,
                 c.sSerial, tr("SIMUL"), colours);

    // A negative average count hides the averaging text.
    if (c.iAverage >= 0) {
        painter.drawText(QRect(xi + titleW / 4, y0, titleW - titleW / 4, hS), Qt::AlignBottom | Qt::AlignLeft,
                         QStringLiteral("Av"));
        painter.drawText(QRect(xi, y0, titleW, hS), Qt::AlignBottom | Qt::AlignRight, averageCountText(c.iAverage));
    }
    painter.setPen(QPen(colours.bright, 1));
}
