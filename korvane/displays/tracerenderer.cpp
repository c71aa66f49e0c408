/*
 * Reduces long sample series to a few points per column, cuts them to the visible area plus a
 * margin and paints the result. The constructor takes the column width and the limits from the
 * painter and the clip rectangle. For lines, flushColumn moves the open column into the current
 * run, and endRun cuts that run into shapes; bands take the same path through flushBandColumn and
 * endBand. Neither end method flushes the open column itself, so the flush must come first or its
 * points would land in the next run. The draw method only reads the finished shapes.
 */
#include "displays/tracerenderer.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>

namespace {

// The part of segment a-b inside r (Liang-Barsky); false when none.
bool clipSegment(const QRectF& r, QPointF& a, QPointF& b)
{
    // The visible part is a + t * (b - a) for t from t0 to t1. For a segment from x = -10 to x =
    // 10 and a left edge at 0, t is -10 / -20 = 0.5, so the part begins halfway.
    double t0 = 0;
    double t1 = 1;
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
    for (int k = 0; k < 4; ++k) {
        // The segment runs parallel to this edge. It is either wholly outside it or not limited by
        // it, and dividing by p would fail.
        if (p[k] == 0) {
            if (q[k] < 0)
                return false;
            continue;
        }
        const double t = q[k] / p[k];
        // A negative p means that the segment enters across this edge, which raises the start;
        // otherwise it leaves, which lowers the end.
        if (p[k] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    // Both new ends are computed from the original start, which the next step may overwrite. An
    // end that is not cut stays bit for bit the same, and endRun relies on that to detect cuts.
    const QPointF start = a;
    if (t0 > 0)
        a = QPointF(start.x() + t0 * dx, start.y() + t0 * dy);
    if (t1 < 1)
        b = QPointF(start.x() + t1 * dx, start.y() + t1 * dy);
    return true;
}

// One edge pass of the Sutherland-Hodgman polygon clip.
template <typename Inside, typename Cross>
QPolygonF clipPolygonEdge(const QPolygonF& in, Inside inside, Cross cross)
{
    QPolygonF out;
    const int n = in.size();
    out.reserve(n + 4);
    for (int i = 0; i < n; ++i) {
        const QPointF& cur = in.at(i);
        // For the first point this wraps round to the last one, so the closing edge is clipped
        // too.
        const QPointF& prev = in.at((i + n - 1) % n);
        const bool curIn = inside(cur);
        if (curIn != inside(prev))
            out << cross(prev, cur);
        if (curIn)
            out << cur;
    }
    return out;
}

QPolygonF clipPolygon(QPolygonF poly, const QRectF& r)
{
    // Called only for two points on different sides of the edge, so their coordinates differ and
    // the divisor is not zero. The same holds for atY.
    auto atX = [](const QPointF& a, const QPointF& b, double x) {
        return QPointF(x, a.y() + (b.y() - a.y()) * (x - a.x()) / (b.x() - a.x()));
    };
    auto atY = [](const QPointF& a, const QPointF& b, double y) {
        return QPointF(a.x() + (b.x() - a.x()) * (y - a.y()) / (b.y() - a.y()), y);
    };
    const double l = r.left(), rr = r.right(), t = r.top(), bt = r.bottom();
    // Each pass works on the output of the one before, so after four passes the polygon lies
    // within all four edges.
    poly = clipPolygonEdge(poly, [l](const QPointF& p) { return p.x() >= l; },
                           [&](const QPointF& a, const QPointF& b) { return atX(a, b, l); });
    poly = clipPolygonEdge(poly, [rr](const QPointF& p) { return p.x() <= rr; },
                           [&](const QPointF& a, const QPointF& b) { return atX(a, b, rr); });
    poly = clipPolygonEdge(poly, [t](const QPointF& p) { return p.y() >= t; },
                           [&](const QPointF& a, const QPointF& b) { return atY(a, b, t); });
    poly = clipPolygonEdge(poly, [bt](const QPointF& p) { return p.y() <= bt; },
                           [&](const QPointF& a, const QPointF& b) { return atY(a, b, bt); });
    return poly;
}

} // namespace

TraceRenderer::TraceRenderer(const QPainter* painter, const QRectF& clip, double margin)
{
    if (painter) {
        const QTransform t = painter->deviceTransform();
        // Scaled for a printer or a high-density screen: finer columns.
        // Rotated or sheared painters keep one column per unit.
        if (t.m12() == 0 && t.m21() == 0 && std::isfinite(t.m11()) && std::fabs(t.m11()) >= 1e-3
            && std::fabs(t.m11()) <= 1e3)
            m_columnsPerUnit = std::fabs(t.m11());
    }
    // Normalizing first makes the margin widen the area even if the rectangle came with a negative
    // width or height.
    m_limits = clip.normalized().adjusted(-margin, -margin, margin, margin);
}

// Emits the first, lowest, highest and last sample in index order, each index once. The extremes
// keep the height of the column, and the first and last keep its links to the neighbours. With
// first 10, low 14, high 12 and last 19, the points are 10, 12, 14 and 19.
void TraceRenderer::flushColumn(double x0, double dx)
{
    Column& c = m_column;
    if (!c.open)
        return;
    c.open = false;
    auto add = [&](qint64 i, double y) { m_run << QPointF(x0 + double(i) * dx, y); };
    add(c.first, c.firstY);
    qint64 a = c.low, b = c.high;
    double ya = c.lowY, yb = c.highY;
    if (b < a) {
        std::swap(a, b);
        std::swap(ya, yb);
    }
    if (a != c.first && a != c.last)
        add(a, ya);
    if (b != a && b != c.first && b != c.last)
        add(b, yb);
    if (c.last != c.first)
        add(c.last, c.lastY);
}

void TraceRenderer::endRun()
{
    const int n = m_run.size();
    // A single sample has no segment for the loop below to cut, so it is kept as a shape of one
    // point if it lies within the limits.
    if (n == 1 && m_limits.contains(m_run.at(0)))
        m_shapes.push_back(m_run);
    QPolygonF piece;
    for (int i = 0; i + 1 < n; ++i) {
        QPointF a = m_run.at(i);
        QPointF b = m_run.at(i + 1);
        const QPointF a0 = a;
        const QPointF b0 = b;
        if (!clipSegment(m_limits, a, b)) {
            if (piece.size() > 1)
                m_shapes.push_back(piece);
            piece.clear();
            continue;
        }
        // Starts a new piece when the segment was cut at its start or does not continue the last
        // one. Joining them would draw a line along the border that the data does not have.
        if (piece.isEmpty() || a != a0 || piece.last() != a) {
            if (piece.size() > 1)
                m_shapes.push_back(piece);
            piece.clear();
            piece << a;
        }
        piece << b;
        // The line leaves the visible area here, so the piece ends. If it returns, a new piece
        // begins.
        if (b != b0) {
            m_shapes.push_back(piece);
            piece.clear();
        }
    }
    if (piece.size() > 1)
        m_shapes.push_back(piece);
    m_run.clear();
}

void TraceRenderer::flushBandColumn()
{
    BandColumn& c = m_band;
    if (!c.open)
        return;
    c.open = false;
    const double x = c.xSum / c.count;
    m_upper << QPointF(x, c.top);
    m_lower << QPointF(x, c.bottom);
}

void TraceRenderer::endBand()
{
    if (m_upper.isEmpty())
        return;
    // The upper edge runs forwards and the lower edge backwards, which gives one closed outline
    // that does not cross itself between the two ends.
    QPolygonF outline = m_upper;
    for (int i = m_lower.size() - 1; i >= 0; --i)
        outline << m_lower.at(i);
    m_upper.clear();
    m_lower.clear();
    outline = clipPolygon(outline, m_limits);
    // Two points are enough, because a band of a single column is just a vertical line.
    if (outline.size() >= 2)
        m_shapes.push_back(outline);
}

void TraceRenderer::draw(QPainter* painter, bool bands) const
{
    if (!painter)
        return;
    for (const QPolygonF& shape : m_shapes) {
        // The painter's current pen and brush apply. A shape of one point needs drawPoint, as a
        // polyline of one point draws nothing.
        if (bands)
            painter->drawPolygon(shape);
        else if (shape.size() == 1)
            painter->drawPoint(shape.at(0));
        else
            painter->drawPolyline(shape);
    }
}
