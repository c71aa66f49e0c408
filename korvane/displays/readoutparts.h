#ifndef KVN_DISPLAYS_READOUTPARTS_H
#define KVN_DISPLAYS_READOUTPARTS_H

#include <QFont>
#include <QPixmap>
#include <QString>

#include <functional>

class QActionGroup;
class QColor;
class QMenu;
class QPainter;

// What the single-value and three-antenna readouts share: the resolution
// menu, the info texts, the fonts fitted to the widget and the status row.
namespace ReadoutParts {

// The exclusive actions "1 dB", "0.1 dB", "0.01 dB" and "0.001 dB" (this one
// ticked); each calls onResolution with 1..4.
QActionGroup* addResolutionActions(QMenu* menu, const std::function<void(int)>& onResolution);

// "Av OFF" below 2, else "Av <count>".
QString averagingText(int count);
// "Aper " and the aperture with its SI prefix and "s".
QString apertureText(double seconds);

// The readout's fonts, refitted only when the widget size changes. With W x H
// the widget size: column c = (W - 10) / 3, info line i, value area
// h = H - 10 - 3i, split into valueRows rows.
class Fonts
{
public:
    // True when the fonts were refitted.
    bool update(int width, int height, int valueRows);

    QFont fontValue;
    QFont fontInfo;
    QFont fontUnit;
    int column = 0;
    int infoHeight = 0;
    int valueArea = 0;

private:
    int m_width = -1;
    int m_height = -1;
};

struct StatusFlags {
    bool offset = false;
    bool dutyCycle = false;
    bool sParam = false;
    bool warning = false;
    bool hold = false;
    bool simulation = false;
};

// The icons of the status row, rescaled only when the info line height
// changes, and the status word "HOLD" or "SIMULATION".
class StatusRow
{
public:
    void paint(QPainter& painter, const Fonts& fonts, const StatusFlags& flags, const QColor& wordColour);
    int iconSize() const { return m_iconSize; }

private:
    int m_iconSize = -1;
    QPixmap m_icons[4];
};

// The info row (left, middle and right texts) and the two separator lines.
void paintInfoRow(QPainter& painter, const Fonts& fonts, const QColor& textColour, const QString& left,
                  const QString& middle, const QString& right);
void paintSeparators(QPainter& painter, const Fonts& fonts, int width, const QColor& textColour);

} // namespace ReadoutParts

#endif
