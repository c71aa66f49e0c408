#ifndef KVN_DISPLAYS_CWIDGETBAR_H
#define KVN_DISPLAYS_CWIDGETBAR_H

#include "foundation/ccolorrepository.h"

#include <QFrame>

class QAction;
class QMenu;
class QPainter;

// The analogue level bar of the continuous-average window: a horizontal
// scale in dBm, dBW or (relative mode) dB with a pointer for the average
// above it and one for the peak below it, hold marks that keep the highest
// level of about the last 21 paints, and a shaded zone above the sensor's
// upper limit. In relative mode the context menu sets the span.
// Setters and slots never repaint; the owner repaints after new values.
class CWidgetBar : public QFrame
{
    Q_OBJECT
public:
    explicit CWidgetBar(QWidget* parent = nullptr);
    ~CWidgetBar() override;

    // Powers in W, or ratios to the reference in relative mode.
    void setValues(double average, double peak);
    void setScaleMax(double value);
    void setScaleMin(double value);
    void setRangeMax(double value);
    // The major division; the minor one is a fifth of it.
    void setScaleDiv(double value);
    void setDbwMode(bool on);
    void setRelative(bool on);
    void setShowOverRange(bool on);
    void setPeakVisible(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The scale as drawn and the hold levels, in the units shown.
    double shownMax() const { return m_shownMax; }
    double shownMin() const { return m_shownMin; }
    double shownRangeMax() const { return m_shownRangeMax; }
    double majorDiv() const { return m_majorDiv; }
    double minorDiv() const { return m_minorDiv; }
    double averageHold() const { return m_avgHold; }
    // The pointer levels in dBm; NaN: no pointer.
    double averageLevel() const { return m_avgDbm; }
    double peakLevel() const { return m_peakDbm; }
    double peakHoldLevel() const { return m_peakHold; }
    bool isRelative() const { return m_relative; }
    bool isPeakVisible() const { return m_peakVisible; }
    bool showsOverRange() const { return m_showOverRange; }
    bool isDbwMode() const { return m_dbwMode; }
    QMenu* contextMenu() const { return m_menu; }

public slots:
    void cm_20();
    void cm_10();
    void cm_2();
    void cm_1();

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void updateShown();
    void setSymmetricSpan(double half, double major);
    // The level's pixel column on the scale drawn at the current margin.
    int xOf(double level) const;
    // The pointer above (average) or below (peak) the scale with its hold.
    void drawPointer(QPainter& p, double level, bool above, const QColor& colour, double& hold, bool& holdSet,
                     int& holdCount);
    static void holdLevel(double level, double& hold, bool& holdSet);

    double m_avgDbm = 0;
    double m_peakDbm = 0;
    double m_avgHold = 0;
    double m_peakHold = 0;
    qint32 m_avgHoldCount = 0;
    qint32 m_peakHoldCount = 0;
    double m_minorDiv = 2;
    double m_majorDiv = 10;
    qint32 m_margin = 0;
    double m_scaleMax = 20;
    double m_scaleMin = -60;
    double m_rangeMax = 20;
    double m_shownMax = 20;
    double m_shownMin = -60;
    double m_shownRangeMax = 20;
    bool m_peakVisible = true;
    bool m_showOverRange = false;
    bool m_relative = false;
    bool m_dbwMode = false;
    QMenu* m_menu = nullptr;

    // A hold marks only levels that were drawn: until the first one (and
    // after leaving relative mode before any reading) it is not set.
    bool m_hasValues = false;
    bool m_avgHoldSet = false;
    bool m_peakHoldSet = false;
    CColorRepository m_colors;
};

#endif
