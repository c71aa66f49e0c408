#ifndef KVN_DISPLAYS_CWIDGETBASE_H
#define KVN_DISPLAYS_CWIDGETBASE_H

#include "foundation/ccolorrepository.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QSizePolicy>
#include <QString>
#include <QStringList>
#include <QWidget>

class QMenuBar;
class QPainter;

// The common base of the program's plot widgets: screen-scaled fonts and plot
// margins, the mode flags every plot honours, its own colour accessor (print
// palette while exporting), level formatting and the drawing of the furniture
// several plots share. It paints nothing by itself.
//
// The drawing operations take the painter's coordinates; they leave pen and
// brush as they last set them and restore the anti-aliasing hint they found.
class CWidgetBase : public QWidget
{
    Q_OBJECT
public:
    explicit CWidgetBase(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CWidgetBase() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Print colours on or off while a plot renders for a printer, the
    // clipboard or a file; no repaint.
    virtual void setPrintMode(bool on);
    virtual bool isLinearMode() const;
    // A subclass adds its own menus to the menu bar of the window showing it.
    virtual void addMenuBarEntries(QMenuBar* menuBar);
    virtual QSizePolicy sizePolicy() const;
    // The value is in W in linear mode, else already in dBm (or dB).
    virtual QString formatLevel(double value, bool relative, int decimals, bool stripZeros) const;
    virtual double toDbm(double watts) const;
    // Gaps (|x| <= 1e-12) in the source are filled in place with the nearest
    // valid value before them (the first valid one for leading gaps); false
    // and nothing touched when the source holds no valid value.
    virtual bool toDbmArray(double* destination, double* source, int count) const;

    virtual void drawTimeCursorPair(QPainter* painter, int x1, int x2, int xMin, int xMax, int yTop, int yBottom,
                                    const QColor& colour, bool showSpan) const;
    virtual void drawLevelCursorPair(QPainter* painter, int y1, int y2, int xLeft, int xRight, int yTop,
                                     int yBottom, const QColor& colour, bool showSpan, bool readout1,
                                     bool readout2, const QString& text1, const QString& text2) const;
    virtual void drawLegend(QPainter* painter, const QStringList& names, const QList<QColor>& colours, int y,
                            int height, int xRight) const;
    // kind: 0 up, 1 down, 2 right, 3 left, 4 vertical pair, 5 horizontal
    // pair, 6 diamond; a length or half width of 0 takes the line height.
    virtual void drawArrow(QPainter* painter, int x, int y, int kind, const QColor& colour, bool away, int length,
                           int halfWidth, bool hollow) const;
    // Both info boxes return the x of the next box, or x unchanged when the
    // box would end beyond the limit (and is not drawn).
    virtual int drawInfoBox2Rows(QPainter* painter, int y, int x, const QString& title, const QString& row1,
                                 const QString& row2, const QString& row3, int xLimit) const;
    virtual int drawInfoBox(QPainter* painter, int y, int x, const QString& title, const QString& text,
                            int xLimit) const;
    // characters -1: fitted to the longest row.
    virtual void drawTableBox(QPainter* painter, int y, int x, const QString& title, const QStringList& labels,
                              const QStringList& values, int width, int height, int characters = -1) const;
    virtual void drawBigTextBox(QPainter* painter, int y, int x, QString title, QStringList labels,
                                QStringList values, int width, int height) const;
    // Leaves the message font set on the painter.
    virtual void drawMessage(QPainter* painter, const QString& text, int left, int right, int top, int bottom,
                             const QColor& colour) const;

    int iMarginTop;
    int iMarginBottom;
    int iMarginLeft;
    int iMarginRight;
    QFont fontSmall;
    QFont fontMedium;
    QFont fontLarge;
    bool bLinearMode = false;
    bool bPrintMode = false;
    bool bSimulation = false;
    bool bNoTransparency = false;
    bool bNoAntiAliasing = false;
    CColorRepository colors;

protected:
    QColor slotColor(int slot) const;
    // The colour with the alpha, or opaque when transparency is switched off.
    QColor translucent(const QColor& colour, int alpha) const;

private:
    void drawCursorTag(QPainter* painter, const QRect& tag, const QString& number, const QColor& colour) const;
    void drawInfoFrame(QPainter* painter, int y, int x, const QString& title) const;
};

// "%1 %" with the value in the shorter of fixed or exponent notation with
// that many significant digits.
QString formatPercent(double value, int precision);
// |x| rounded down or up to 1, 2 or 5 times a power of ten, the sign kept;
// 0 for |x| <= 1e-12.
double roundDownToStep125(double x);
double roundUpToStep125(double x);
QString formatSeconds(double seconds);
// Number, SI prefix and unit; a unit holding "s" gets no k, M or G prefix.
QString formatSiValue(double value, const QString& unit, int decimals, bool stripZeros);

#endif
