/*
 * Turns a number text into a list of tube image names and paints them as a row, with a sign lamp
 * on the left and the unit on the right. paint takes its proportions from the image of digit 0,
 * fits nine equal cells into the area and asks rowFor what to show in them.
 */
#include "displays/nixietubes.h"

#include "foundation/ccolorrepository.h"

#include <QPainter>
#include <QPixmap>

namespace NixieTubes {

namespace {
const QChar kMinusSign(0x2212);
// A minimum: a longer text gets more tubes. The row in paint is nine cells wide, the lamp and
// these eight, so the two numbers have to change together.
constexpr int kTubes = 8;
} // namespace

Row rowFor(const QString& numberText)
{
    Row row;
    QString text = numberText.simplified();
    QString asNumber = text;
    asNumber.replace(kMinusSign, QLatin1Char('-'));
    bool ok = false;
    const double v = asNumber.toDouble(&ok);
    // A text that is not a number, or reads as -0.00, leaves the lamp dark, though its minus signs
    // still go.
    row.negative = ok && v < 0;
    text.remove(QLatin1Char('-'));
    text.remove(kMinusSign);
    text = text.rightJustified(kTubes, QLatin1Char(' '));
    for (const QChar c : text) {
        if (c.isDigit() && c.unicode() < 128)
            row.tubes << QString(c);
        else if (c == QLatin1Char('.'))
            row.tubes << QStringLiteral("DOT_R");
        else if (c == QLatin1Char(' '))
            row.tubes << QStringLiteral("BLANK");
    }
    return row;
}

QString imagePath(const QString& tube) { return QStringLiteral(":/Nixie/N_%1.png").arg(tube); }

void paint(QPainter& painter, const QSize& size, const QString& numberText, const QString& unit,
           const QColor& textColour, const QColor& frameColour)
{
    const int W = size.width();
    const int H = size.height();
    const QPixmap reference(imagePath(QStringLiteral("0")));
    if (reference.isNull() || reference.height() <= 0 || H <= 0)
        return;
    // Nine tube widths per tube height, in whole numbers as the row is laid out.
    const int aspect = (reference.width() * 9) / reference.height();
    const int fullHeight = (2 * H) / 3;
    if (aspect <= 0 || fullHeight <= 0)
        return;
    int h = fullHeight;
    // With W = 400, H = 150 and an aspect of 4, fullHeight is 100 and 300 / 100 = 3, so the width
    // decides: h = 300 / 4 = 75.
    if (aspect > ((3 * W) / 4) / fullHeight)
        h = ((3 * W) / 4) / aspect;
    const int t = h * aspect;
    const int d = t / 9;
    if (h <= 0 || d <= 0)
        return;
    const int x0 = (W - t) / 4;
    const int y0 = H / 2 - h / 2;

    painter.setPen(QPen(frameColour, 3));
    painter.setBrush(QBrush(Qt::black, Qt::SolidPattern));
    painter.drawRect(x0 - 3, y0 - 3, t + 6, h + 6);

    const Row row = rowFor(numberText);
    const QPixmap lamp(imagePath(row.negative ? QStringLiteral("GL_ON") : QStringLiteral("GL_OFF")));
    if (!lamp.isNull()) {
        const QPixmap scaled = lamp.scaledToWidth(d, Qt::SmoothTransformation);
        painter.drawPixmap(x0, H / 2 + h / 10 - scaled.height() / 2, scaled);
    }
    // The lamp's cell stays reserved even when its image is missing.
    int x = x0 + d;
    for (const QString& tube : row.tubes) {
        // A text longer than the row runs out of the readout: no need to
        // scale what cannot be seen.
        if (x < W) {
            const QPixmap image(imagePath(tube));
            if (!image.isNull())
                painter.drawPixmap(x, y0, image.scaledToWidth(d, Qt::SmoothTransformation));
        }
        // Hidden and missing tubes count too, so the unit starts after the whole row.
        x += d;
    }
    if (x >= W)
        return;
    painter.setPen(textColour);
    painter.setFont(fontForTextBox(4, W - x, h / 4));
    painter.drawText(QRect(x, 0, W - x, H), Qt::AlignCenter, unit);
}

} // namespace NixieTubes
