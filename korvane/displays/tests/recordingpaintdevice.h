#ifndef KVN_DISPLAYS_TESTS_RECORDINGPAINTDEVICE_H
#define KVN_DISPLAYS_TESTS_RECORDINGPAINTDEVICE_H

// A paint device for display tests: it draws nothing and records what a
// widget paints (texts with the boxes they cover, shapes, pixmaps) with the
// painter state of each call, in device coordinates. Render a widget into it
// with QWidget::render, or paint into it directly.

#include <QBrush>
#include <QFont>
#include <QPaintDevice>
#include <QPen>
#include <QPolygonF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class QWidget;

struct PaintRecord {
    enum Kind { Text, Rects, Lines, Points, Polygon, Ellipse, Path, Pixmap };
    Kind kind = Text;
    // Text: the string as one drawText call painted it.
    QString text;
    // Text: advance width times ascent plus descent from the baseline;
    // pixmaps: the target rectangle; shapes: their bounds.
    QRectF box;
    // Text: where the baseline starts.
    QPointF baseline;
    // Lines and points: the end points; polygons: the corners.
    QPolygonF points;
    QSize pixmapSize;
    QFont font;
    QPen pen;
    QBrush brush;
    bool antialiasing = false;
};

class RecordingPaintDevice : public QPaintDevice
{
public:
    explicit RecordingPaintDevice(const QSize& size = QSize(800, 600));
    ~RecordingPaintDevice() override;

    QPaintEngine* paintEngine() const override;

    QSize size() const { return m_size; }
    const QVector<PaintRecord>& records() const;
    void clear();

    QStringList texts() const;
    // The first text record with exactly this text, or null.
    const PaintRecord* findText(const QString& text) const;
    QVector<PaintRecord> ofKind(PaintRecord::Kind kind) const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    class Engine;
    QSize m_size;
    std::unique_ptr<Engine> m_engine;
};

// Renders the widget at the given size (its size is changed) and returns what
// it painted.
QVector<PaintRecord> recordWidget(QWidget& widget, const QSize& size);
// The same, as the device with its look-ups.
std::unique_ptr<RecordingPaintDevice> renderRecorded(QWidget& widget, const QSize& size);

#endif
