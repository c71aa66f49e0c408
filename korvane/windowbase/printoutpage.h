#ifndef KVN_WINDOWBASE_PRINTOUTPAGE_H
#define KVN_WINDOWBASE_PRINTOUTPAGE_H

#include <QRect>
#include <QString>

class QPainter;
class QPixmap;
class QPrinter;
class QWidget;

// The page every window's printout shares: portrait, 300 dpi, colour; a
// text area 20 mm in from the left and right and 15 mm from the top and
// bottom; lines of 1.5 times a 3 mm font; a title row with a rule under it;
// captions 5 mm and values 25 mm from the left; the window's picture in 4:3
// across the rest of the width; the emblem centred at the bottom.
class PrintoutPage
{
public:
    // Sets the printer up and shows the print dialog through the prompter;
    // false when it was cancelled.
    static bool choosePrinter(QPrinter* printer, QWidget* parent);

    // The page of a printer the painter has begun on.
    PrintoutPage(QPainter* painter, QPrinter* printer);
    // Any paint device: the page rectangle in device pixels and the pixels
    // per millimetre across and down.
    PrintoutPage(QPainter* painter, const QRect& page, double mmX, double mmY);

    bool isValid() const { return m_valid; }
    // The first row: a left and a right text over a rule.
    void title(const QString& left, const QString& right);
    void left(const QString& text);
    void right(const QString& text);
    void row(const QString& caption, const QString& value);
    // A value with its unit as a field shows it: "500 ms", "1 GHz".
    static QString quantity(double value, const QString& unit);
    // Down by that many lines.
    void next(int lines = 1);
    // The picture from the top of the current line down, as large as the
    // text area allows at 4:3, centred; then the emblem at the bottom.
    void pictureAndEmblem(const QPixmap& picture);

private:
    void setUp(const QRect& page);

    QPainter* m_painter;
    double m_mmX = 1;
    double m_mmY = 1;
    QRect m_content;
    QRect m_line;
    bool m_valid = false;
};

#endif
