#ifndef KVN_PLOTS_CWIDGETCONSTELLATION_H
#define KVN_PLOTS_CWIDGETCONSTELLATION_H

#include "displays/cwidgetbase.h"
#include "plots/complexsample.h"

#include <QColor>
#include <QVector>

class QMenu;
class QPainter;
class QPaintEvent;

// A block of normalised I/Q samples (-1 .. +1 across the plot) in the I/Q
// plane: up to 500 points one by one, more as a 51 x 51 density grid with a
// logarithmic colour scale in one of four maps. While the left button is
// held a box at the pointer reads I, Q and the power there.
class CWidgetConstellation : public CWidgetBase
{
    Q_OBJECT
public:
    enum { GridSize = 51, MaxSinglePoints = 500 };

    explicit CWidgetConstellation(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CWidgetConstellation() override;

    // The caller's vector is shared, not copied.
    void setData(const QVector<complex>& points);
    // Value of one normalised unit, for the readout.
    void setFullScale(double fullScale);

    void paintTo(QPainter* painter, const QRect& target);

    void buildGrid();
    QColor densityColor(double v) const;

    // Cell [column][row]: column from I, row from Q; 1.0 in the fullest.
    double gridCell(int column, int row) const { return m_aGrid[column][row]; }
    bool gridDirty() const { return m_bGridDirty; }
    int pointCount() const { return m_iPointCount; }
    const QVector<complex>& points() const { return m_vecIQ; }
    int colorMap() const { return m_iColorMap; }
    double fullScale() const { return m_dFullScale; }
    bool mouseDown() const { return m_bMouseDown; }
    QMenu* contextMenu() const { return m_pContextMenu; }

public slots:
    void clear(bool bUpdate = true);
    void col_rainbow();
    void col_blackwhite();
    void col_blue();
    void col_noise();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void draw(QPaintEvent* event, QPainter* painter, const QRect* target);
    void setColorMap(int map);

    QVector<complex> m_vecIQ;
    bool m_bGridDirty = true;
    double m_aGrid[GridSize][GridSize] = {};
    qint32 m_iPointCount = 0;
    QMenu* m_pContextMenu = nullptr;
    qint32 m_iMouseX = 0;
    qint32 m_iMouseY = 0;
    bool m_bMouseDown = false;
    qint32 m_iColorMap = 0;
    double m_dFullScale = 1.0;
};

#endif
