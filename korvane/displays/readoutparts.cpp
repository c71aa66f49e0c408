/*
 * Builds the resolution menu and draws the parts of a readout around its value. Fonts::update must
 * run before any painting: paintInfoRow, paintSeparators and StatusRow::paint take the column
 * width, the info line height and the value area from the Fonts object. Fonts and StatusRow each
 * remember the size they last worked for, so a repaint at the same size skips font fitting and
 * icon scaling. The menu and text helpers keep no state.
 */
#include "displays/readoutparts.h"

#include "displays/cwidgetbase.h"
#include "foundation/ccolorrepository.h"

#include <QAction>
#include <QActionGroup>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>

namespace ReadoutParts {

QActionGroup* addResolutionActions(QMenu* menu, const std::function<void(int)>& onResolution)
{
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    const char* const names[4] = {"1 dB", "0.1 dB", "0.01 dB", "0.001 dB"};
    for (int n = 1; n <= 4; ++n) {
        QAction* action = menu->addAction(QLatin1String(names[n - 1]));
        action->setCheckable(true);
        action->setChecked(n == 3);
        group->addAction(action);
        // The lambda holds its own copies of the callback and of n. With the menu as context
        // object, the connection ends when the menu is destroyed.
        QObject::connect(action, &QAction::triggered, menu, [onResolution, n] { onResolution(n); });
    }
    return group;
}

QString averagingText(int count)
{
    if (count < 2)
        return QStringLiteral("Av OFF");
    return QString::asprintf("Av %ld", long(count));
}

QString apertureText(double seconds)
{
    return QStringLiteral("Aper ") + formatSiValue(seconds, QStringLiteral("s"), 3, true);
}

bool Fonts::update(int width, int height, int valueRows)
{
    // Integer division: a width of 310 gives columns of 100.
    column = (width - 10) / 3;
    if (width == m_width && height == m_height)
        return false;
    m_width = width;
    m_height = height;
    // For a height of 150 the info text gets (300 - 20) / 10 = 28 pixels. The later steps build on
    // this one: infoHeight is measured from the fitted font, and valueArea from infoHeight.
    fontInfo = fontForTextBox(13, column, (2 * height - 20) / 10);
    infoHeight = QFontMetrics(fontInfo).height();
    valueArea = height - 10 - 3 * infoHeight;
    // qMax keeps a row count of 0 from dividing by zero.
    fontValue = fontForTextBox(8, 2 * column, valueArea / qMax(1, valueRows));
    fontUnit = fontForPixelHeight((3 * QFontMetrics(fontValue).height()) / 4);
    return true;
}

void StatusRow::paint(QPainter& painter, const Fonts& fonts, const StatusFlags& flags, const QColor& wordColour)
{
    const int i = fonts.infoHeight;
    // m_iconSize starts at -1, outside 8..32, so the first paint loads the icons.
    const int k = qBound(8, i, 32);
    if (k != m_iconSize) {
        const char* const files[4] = {":/32points/offset.png", ":/32points/dutycycle.png", ":/32points/sparam.png",
                                      ":/32points/warning1.png"};
        for (int n = 0; n < 4; ++n) {
            const QPixmap icon{QString::fromLatin1(files[n])};
            // A missing icon stays null and draws nothing.
            m_icons[n] = icon.isNull() ? QPixmap() : icon.scaledToHeight(k, Qt::SmoothTransformation);
        }
        m_iconSize = k;
    }
    const int y = i + 7;
    int x = 5;
    if (flags.offset) {
        painter.drawPixmap(x, y, m_icons[0]);
        // Equal to 5 + k + 4, the same step as below: with k = 20 the next icon starts at 29, then
        // at 53. An icon that is off leaves no gap.
        x = k + 9;
    }
    if (flags.dutyCycle) {
        painter.drawPixmap(x, y, m_icons[1]);
        x += k + 4;
    }
    if (flags.sParam) {
        painter.drawPixmap(x, y, m_icons[2]);
        x += k + 4;
    }
    if (flags.warning)
        painter.drawPixmap(x, y, m_icons[3]);

    // HOLD hides SIMULATION when both flags are set.
    const QString word = flags.hold ? QStringLiteral("HOLD") : flags.simulation ? QStringLiteral("SIMULATION")
                                                                                  : QString();
    if (!word.isEmpty()) {
        painter.setFont(fonts.fontInfo);
        painter.setPen(wordColour);
        painter.drawText(QRect(fonts.column + 5, i + 5, fonts.column, i), Qt::AlignLeft | Qt::AlignTop, word);
    }
}

void paintInfoRow(QPainter& painter, const Fonts& fonts, const QColor& textColour, const QString& left,
                  const QString& middle, const QString& right)
{
    const int c = fonts.column;
    const int i = fonts.infoHeight;
    QColor faded = textColour;
    faded.setAlpha(140);
    painter.setFont(fonts.fontInfo);
    painter.setPen(faded);
    painter.drawText(QRect(5, 5, c, i), Qt::AlignLeft | Qt::AlignVCenter, left);
    if (!middle.isEmpty())
        painter.drawText(QRect(c + 5, 5, c, i), Qt::AlignLeft | Qt::AlignVCenter, middle);
    painter.drawText(QRect(2 * c + 5, 5, c, i), Qt::AlignRight | Qt::AlignVCenter, right);
}

void paintSeparators(QPainter& painter, const Fonts& fonts, int width, const QColor& textColour)
{
    const int i = fonts.infoHeight;
    QColor faded = textColour;
    faded.setAlpha(80);
    painter.setPen(QPen(faded, 1));
    painter.drawLine(5, i + 5, width - 5, i + 5);
    // Comes to height - i - 5, which leaves one info line below the separator: height 150 and i =
    // 20 give valueArea 80 and y = 125.
    const int y = fonts.valueArea + 2 * i + 5;
    painter.drawLine(5, y, width - 5, y);
}

} // namespace ReadoutParts
