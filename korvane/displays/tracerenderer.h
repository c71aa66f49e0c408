#ifndef KVN_DISPLAYS_TRACERENDERER_H
#define KVN_DISPLAYS_TRACERENDERER_H

#include <QPointF>
#include <QPolygonF>
#include <QRectF>

#include <cmath>
#include <vector>

class QPainter;

// Draws the polylines and envelope bands of the trace plots with a bounded
// number of points per device pixel column, whatever the number of points
// of the trace. A polyline keeps the first, lowest, highest and last point
// of every column, so it inks the same pixels as the plain polyline within
// one pixel; a band keeps the extremes of both bounds per column. Geometry
// outside the visible area is cut before it reaches the paint engine, so
// far-off points cannot overflow its coordinates.
//
// Point i lies at x = x0 + i * dx (dx >= 0) in painter coordinates; the y
// comes from a callable. A y that is not finite breaks the line (or band).
class TraceRenderer
{
public:
    // The columns are the device pixels of the painter's transform; clip is
    // the visible area in painter coordinates, margin the room the pen needs
    // beyond it.
    TraceRenderer(const QPainter* painter, const QRectF& clip, double margin = 3);

    template <typename YAt>
    void drawPolyline(QPainter* painter, qint64 count, double x0, double dx, YAt yAt);

    // A closed band between two bounds (filled and outlined with the
    // painter's brush and pen): the upper bound from left to right, then the
    // lower bound back, two points per column.
    template <typename UpperAt, typename LowerAt>
    void drawBand(QPainter* painter, qint64 count, double x0, double dx, UpperAt upperAt, LowerAt lowerAt);

    // The shapes the last call drew, in painter coordinates: polylines (or
    // single points) or band polygons.
    const std::vector<QPolygonF>& shapes() const { return m_shapes; }

private:
    struct Column {
        double key = 0;
        qint64 first = 0, low = 0, high = 0, last = 0;
        double firstY = 0, lowY = 0, highY = 0, lastY = 0;
        bool open = false;
    };
    struct BandColumn {
        double key = 0;
        double xSum = 0;
        double count = 0;
        double top = 0;
        double bottom = 0;
        double lastX = 0;
        bool open = false;
    };

    // The column of an x; everything left (right) of the visible area
    // shares one column.
    double columnKey(double x) const
    {
        if (x < m_limits.left())
            return -HUGE_VAL;
        if (x > m_limits.right())
            return HUGE_VAL;
        return std::floor(x * m_columnsPerUnit);
    }
    void flushColumn(double x0, double dx);
    void endRun();
    void flushBandColumn();
    void endBand();
    void draw(QPainter* painter, bool bands) const;

    double m_columnsPerUnit = 1;
    QRectF m_limits;
    Column m_column;
    BandColumn m_band;
    QPolygonF m_run;
    QPolygonF m_upper;
    QPolygonF m_lower;
    std::vector<QPolygonF> m_shapes;
};

template <typename YAt>
void TraceRenderer::drawPolyline(QPainter* painter, qint64 count, double x0, double dx, YAt yAt)
{
    m_shapes.clear();
    m_run.clear();
    m_column.open = false;
    for (qint64 i = 0; i < count; ++i) {
        const double y = yAt(i);
        if (!std::isfinite(y)) {
            flushColumn(x0, dx);
            endRun();
            continue;
        }
        const double key = columnKey(x0 + double(i) * dx);
        Column& c = m_column;
        if (!c.open || key != c.key) {
            flushColumn(x0, dx);
            c.open = true;
            c.key = key;
            c.first = c.low = c.high = c.last = i;
            c.firstY = c.lowY = c.highY = c.lastY = y;
            continue;
        }
        if (y < c.lowY) {
            c.low = i;
            c.lowY = y;
        }
        if (y > c.highY) {
            c.high = i;
            c.highY = y;
        }
        c.last = i;
        c.lastY = y;
    }
    flushColumn(x0, dx);
    endRun();
    draw(painter, false);
}

template <typename UpperAt, typename LowerAt>
void TraceRenderer::drawBand(QPainter* painter, qint64 count, double x0, double dx, UpperAt upperAt,
                             LowerAt lowerAt)
{
    m_shapes.clear();
    m_upper.clear();
    m_lower.clear();
    m_band.open = false;
    for (qint64 i = 0; i < count; ++i) {
        const double a = upperAt(i);
        const double b = lowerAt(i);
        if (!std::isfinite(a) || !std::isfinite(b)) {
            flushBandColumn();
            endBand();
            continue;
        }
        const double x = x0 + double(i) * dx;
        const double key = columnKey(x);
        const double top = a < b ? a : b;
        const double bottom = a < b ? b : a;
        BandColumn& c = m_band;
        // Left of the view only the point nearest to it matters; right of
        // it only the first one.
        if (c.open && key == c.key && key != HUGE_VAL) {
            if (key == -HUGE_VAL) {
                c.xSum = x;
                c.top = top;
                c.bottom = bottom;
            } else {
                c.xSum += x;
                c.count += 1;
                c.top = top < c.top ? top : c.top;
                c.bottom = bottom > c.bottom ? bottom : c.bottom;
            }
            c.lastX = x;
            continue;
        }
        if (c.open && key == c.key)
            continue;
        flushBandColumn();
        c.open = true;
        c.key = key;
        c.xSum = x;
        c.count = 1;
        c.top = top;
        c.bottom = bottom;
        c.lastX = x;
    }
    flushBandColumn();
    endBand();
    draw(painter, true);
}

#endif
