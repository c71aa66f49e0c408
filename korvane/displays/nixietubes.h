#ifndef KVN_DISPLAYS_NIXIETUBES_H
#define KVN_DISPLAYS_NIXIETUBES_H

#include <QColor>
#include <QSize>
#include <QString>
#include <QStringList>

class QPainter;

// The Nixie-tube look of the numeric readouts: a sign lamp and a row of
// tubes (digit images from the resources) with the unit text beside them.
namespace NixieTubes {

struct Row {
    bool negative = false;   // the sign lamp is lit
    QStringList tubes;       // "0".."9", "DOT_R" or "BLANK", left to right
};

// The tubes of a number text: white space simplified, a negative number
// (hyphen-minus or U+2212) lights the lamp, every minus sign goes, and the
// text is padded with leading blanks to 8 tubes. Other characters get no tube.
Row rowFor(const QString& numberText);

// ":/Nixie/N_<tube>.png"; the lamp is "GL_ON" or "GL_OFF".
QString imagePath(const QString& tube);

// Paints the lamp, the tubes in a black frame and the unit into the area
// (0, 0, size). Nothing is drawn when the digit images are missing or the
// area is too small for a tube.
void paint(QPainter& painter, const QSize& size, const QString& numberText, const QString& unit,
           const QColor& textColour, const QColor& frameColour);

} // namespace NixieTubes

#endif
