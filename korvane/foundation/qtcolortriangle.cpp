/*
 * A widget that lets the user pick a colour by hue, saturation and value, drawn as a hue ring with
 * a triangle inside. The three HSV integers are the working state; geometry() derives the radii
 * and corners from them and the widget size, so painting, hit testing and picking agree. A mouse
 * press fixes which part is being dragged, and pickAt() then sends that and later moves to the
 * ring or triangle conversion. Mouse picks and handled keys end in emitPicked(), which rebuilds
 * m_color and signals it, while setColor() changes the same state silently.
 */
#include "foundation/qtcolortriangle.h"

#include <QConicalGradient>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

const double kPi = 3.14159265358979323846;

// Barycentric weights of p in the triangle (a, b, c).
void barycentric(const QPointF& p, const QPointF& a, const QPointF& b, const QPointF& c, double& wa, double& wb,
                 double& wc)
{
    // Twice the signed area of the triangle. It nears 0 when the corners fall on one line, and
    // dividing by it would then give meaningless weights, so all the weight goes to a.
    const double det = (b.y() - c.y()) * (a.x() - c.x()) + (c.x() - b.x()) * (a.y() - c.y());
    if (std::fabs(det) < 1e-9) {
        wa = 1, wb = wc = 0;
        return;
    }
    wa = ((b.y() - c.y()) * (p.x() - c.x()) + (c.x() - b.x()) * (p.y() - c.y())) / det;
    wb = ((c.y() - a.y()) * (p.x() - c.x()) + (a.x() - c.x()) * (p.y() - c.y())) / det;
    wc = 1.0 - wa - wb;
}

} // namespace

QtColorTriangle::QtColorTriangle(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(60, 60);
}

QSize QtColorTriangle::sizeHint() const { return QSize(200, 180); }

QSize QtColorTriangle::minimumSizeHint() const { return QSize(60, 60); }

QColor QtColorTriangle::color() const { return m_color; }

void QtColorTriangle::setColor(const QColor& color)
{
    if (!color.isValid())
        return;
    int h, s, v;
    color.toHsv().getHsv(&h, &s, &v);
    // Qt reports hue -1 for a colour without one, such as grey; storing that would turn the
    // triangle to a wrong angle.
    if (h >= 0)   // grey keeps the hue the ring shows
        m_hue = h % 360;
    m_saturation = s;
    m_value = v;
    m_color = color.toRgb();
    update();
}

QtColorTriangle::Geometry QtColorTriangle::geometry() const
{
    Geometry g;
    // The shorter side decides, so the ring fits in a wide or a tall widget. At 200 x 180 the side
    // is 180, outer is 88, inner is 72.16 and the corners lie 69.16 from the centre.
    const double side = std::max(10, std::min(width(), height()));
    g.centre = QPointF(width() / 2.0, height() / 2.0);
    g.outer = side / 2.0 - 2.0;
    g.inner = g.outer * 0.82;
    const double r = g.inner - 3.0;
    // Hue 0 points right; angles grow counter-clockwise on screen.
    const double a = m_hue * kPi / 180.0;
    auto corner = [&](double angle) {
        // Screen y grows downwards, so the sine is negated to turn counter-clockwise.
        return g.centre + QPointF(std::cos(angle) * r, -std::sin(angle) * r);
    };
    g.hueCorner = corner(a);
    g.whiteCorner = corner(a + 2.0 * kPi / 3.0);
    g.blackCorner = corner(a - 2.0 * kPi / 3.0);
    return g;
}

QPointF QtColorTriangle::pointForSv(int saturation, int value) const
{
    const Geometry g = geometry();
    // Colour = wh * hue + ww * white + wk * black: value = wh + ww, saturation = wh / value.
    const double v = value / 255.0, s = saturation / 255.0;
    // The three weights add up to 1, which keeps the point inside the triangle. With s = 0.5 and v
    // = 0.8 they are 0.4 hue, 0.4 white and 0.2 black.
    const double wh = s * v, ww = v - s * v, wk = 1.0 - v;
    return g.hueCorner * wh + g.whiteCorner * ww + g.blackCorner * wk;
}

void QtColorTriangle::resizeEvent(QResizeEvent* event)
{
    m_ring = QImage();
    QWidget::resizeEvent(event);
}

void QtColorTriangle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), palette().brush(QPalette::Window));
    const Geometry g = geometry();

    // The ring depends on the size alone, so a change of hue reuses the image. A null image has
    // size 0 x 0 and is therefore rebuilt here.
    if (m_ring.size() != size()) {
        m_ring = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        m_ring.fill(Qt::transparent);
        QPainter rp(&m_ring);
        rp.setRenderHint(QPainter::Antialiasing);
        // Qt's conical gradient also starts at the right and runs counter-clockwise, which lines
        // it up with geometry(). The seventh stop repeats hue 0 to close the circle without a
        // jump.
        QConicalGradient hues(g.centre, 0);
        for (int i = 0; i <= 6; ++i)
            hues.setColorAt(i / 6.0, QColor::fromHsv((i * 60) % 360, 255, 255));
        // The path's default odd-even rule leaves the inner circle unfilled, so only the band
        // between the two is painted.
        QPainterPath ring;
        ring.addEllipse(g.centre, g.outer, g.outer);
        ring.addEllipse(g.centre, g.inner, g.inner);
        rp.fillPath(ring, hues);
    }
    p.drawImage(0, 0, m_ring);

    // The triangle: per-pixel blend of hue, white and black.
    const QRectF box = QPolygonF({g.hueCorner, g.whiteCorner, g.blackCorner}).boundingRect();
    const QRect ibox = box.toAlignedRect().intersected(rect());
    if (!ibox.isEmpty()) {
        QImage tri(ibox.size(), QImage::Format_ARGB32_Premultiplied);
        tri.fill(Qt::transparent);
        const QColor pure = QColor::fromHsv(m_hue, 255, 255);
        for (int y = 0; y < tri.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(tri.scanLine(y));
            for (int x = 0; x < tri.width(); ++x) {
                double wh, ww, wk;
                // Weights are taken at the pixel's centre, in widget coordinates.
                barycentric(QPointF(ibox.left() + x + 0.5, ibox.top() + y + 0.5), g.hueCorner, g.whiteCorner,
                            g.blackCorner, wh, ww, wk);
                // The small tolerance keeps pixels whose centre lies just beyond an edge; their
                // slightly negative weights are raised to 0 before blending.
                if (wh < -0.01 || ww < -0.01 || wk < -0.01)
                    continue;
                wh = std::max(0.0, wh), ww = std::max(0.0, ww);
                // Black adds nothing to a channel, so wk is not needed. For pure red with wh = ww
                // = 0.4, red becomes 204 and green and blue 102.
                const auto ch = [&](int c) { return qBound(0, int(wh * c + ww * 255 + 0.5), 255); };
                line[x] = qRgb(ch(pure.red()), ch(pure.green()), ch(pure.blue()));
            }
        }
        p.drawImage(ibox.topLeft(), tri);
    }

    // Markers: a line across the ring at the hue and a circle at the colour.
    const QColor markerInk = m_value > 150 && m_saturation < 120 ? Qt::black : Qt::white;
    const double a = m_hue * kPi / 180.0;
    const QPointF dir(std::cos(a), -std::sin(a));
    // A wide black line under a thin white one stays visible against any hue.
    p.setPen(QPen(Qt::black, 3));
    p.drawLine(g.centre + dir * g.inner, g.centre + dir * g.outer);
    p.setPen(QPen(Qt::white, 1));
    p.drawLine(g.centre + dir * g.inner, g.centre + dir * g.outer);
    p.setPen(QPen(markerInk, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(pointForSv(m_saturation, m_value), 4.5, 4.5);
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void QtColorTriangle::setHueFromPoint(const QPointF& pos)
{
    const Geometry g = geometry();
    const QPointF d = pos - g.centre;
    // Straight up gives 90; straight down gives -90, which becomes 270.
    double deg = std::atan2(-d.y(), d.x()) * 180.0 / kPi;
    if (deg < 0)
        deg += 360.0;
    // The modulo is needed after rounding: 359.6 rounds to 360, which must be stored as 0.
    m_hue = int(deg + 0.5) % 360;
}

void QtColorTriangle::setSvFromPoint(const QPointF& pos)
{
    const Geometry g = geometry();
    double wh, ww, wk;
    // Outside the triangle at least one weight is negative. Weights 0.6, 0.6, -0.2 are clamped to
    // 0.6, 0.6, 0 and divided by 1.2, giving value 255 and saturation 128.
    barycentric(pos, g.hueCorner, g.whiteCorner, g.blackCorner, wh, ww, wk);
    // Outside the triangle: the nearest colour on its edge.
    wh = std::max(0.0, wh), ww = std::max(0.0, ww), wk = std::max(0.0, wk);
    const double sum = wh + ww + wk;
    if (sum <= 0)
        return;
    wh /= sum, ww /= sum;
    const double v = wh + ww;
    m_value = qBound(0, int(v * 255 + 0.5), 255);
    // At the black corner the ratio has no meaning, so saturation becomes 0 instead of dividing by
    // zero.
    m_saturation = v > 1e-6 ? qBound(0, int(wh / v * 255 + 0.5), 255) : 0;
}

void QtColorTriangle::pickAt(const QPointF& pos)
{
    // The part chosen at the press stays in force, so a drag begun in the ring keeps changing the
    // hue when the pointer crosses the triangle.
    if (m_drag == Drag::Hue)
        setHueFromPoint(pos);
    else if (m_drag == Drag::Triangle)
        setSvFromPoint(pos);
    else
        return;
    update();
    emitPicked();
}

void QtColorTriangle::emitPicked()
{
    m_color = QColor::fromHsv(m_hue, m_saturation, m_value).toRgb();
    emit colorChanged(m_color);
}

void QtColorTriangle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const Geometry g = geometry();
    const QPointF d = event->localPos() - g.centre;
    const double r = std::hypot(d.x(), d.y());
    // The ring accepts 2 pixels beyond its outer radius. A press farther out selects None, and
    // pickAt() then changes and reports nothing.
    m_drag = (r >= g.inner && r <= g.outer + 2) ? Drag::Hue : (r < g.inner ? Drag::Triangle : Drag::None);
    pickAt(event->localPos());
}

void QtColorTriangle::mouseMoveEvent(QMouseEvent* event)
{
    // Move events carry no single button, so the set of held buttons is tested.
    if (event->buttons() & Qt::LeftButton)
        pickAt(event->localPos());
}

void QtColorTriangle::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_drag = Drag::None;
}

void QtColorTriangle::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    // Left raises the hue, moving the marker counter-clockwise. Adding 359 in the next case steps
    // back by one without going negative, so 0 becomes 359.
    case Qt::Key_Left: m_hue = (m_hue + 1) % 360; break;
    case Qt::Key_Right: m_hue = (m_hue + 359) % 360; break;
    case Qt::Key_Up: m_value = std::min(255, m_value + 1); break;
    case Qt::Key_Down: m_value = std::max(0, m_value - 1); break;
    case Qt::Key_PageUp: m_saturation = std::min(255, m_saturation + 1); break;
    case Qt::Key_PageDown: m_saturation = std::max(0, m_saturation - 1); break;
    // Returning here keeps unhandled keys from reporting a pick. Handled keys report one even when
    // the value is already at its limit.
    default: QWidget::keyPressEvent(event); return;
    }
    update();
    emitPicked();
}
