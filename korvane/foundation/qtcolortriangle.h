#ifndef KVN_FOUNDATION_QTCOLORTRIANGLE_H
#define KVN_FOUNDATION_QTCOLORTRIANGLE_H

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QWidget>

// HSV colour picker: a hue ring around a triangle whose corners are the pure
// hue, white and black. Picking in the ring sets the hue, picking in the
// triangle sets saturation and value.
class QtColorTriangle : public QWidget
{
    Q_OBJECT
public:
    explicit QtColorTriangle(QWidget* parent = nullptr);

    QColor color() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Where a colour of the current hue with the given saturation and value
    // lies in the widget (the marker position), and the reverse.
    QPointF pointForSv(int saturation, int value) const;

signals:
    void colorChanged(const QColor& color);

public slots:
    // Shows the colour; reports nothing (only picks are reported).
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class Drag { None, Hue, Triangle };

    struct Geometry {
        QPointF centre;
        double outer = 0, inner = 0;   // ring radii
        QPointF hueCorner, whiteCorner, blackCorner;
    };

    Geometry geometry() const;
    void pickAt(const QPointF& pos);
    void setHueFromPoint(const QPointF& pos);
    void setSvFromPoint(const QPointF& pos);
    void emitPicked();

    int m_hue = 0;          // 0..359
    int m_saturation = 0;   // 0..255
    int m_value = 0;        // 0..255
    QColor m_color = Qt::black;   // exactly as set, or as picked
    Drag m_drag = Drag::None;
    QImage m_ring;          // cached hue ring for the current size
};

#endif
