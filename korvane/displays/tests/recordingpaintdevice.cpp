/*
 * Records painting instead of drawing it. QPainter sends its calls to the nested Engine, which
 * turns each into PaintRecords in device coordinates, with font, pen, brush and antialiasing read
 * from the active painter by base(). The device owns the engine, and its look-ups read the
 * engine's record list, which grows over successive renders until clear() is called. recordWidget
 * and renderRecorded wrap the usual sequence of resizing a widget, rendering it and reading the
 * records.
 */
#include "recordingpaintdevice.h"

#include <QGuiApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <cmath>

class RecordingPaintDevice::Engine : public QPaintEngine
{
public:
    // Claiming all features keeps QPainter from emulating gradients, transforms and the like,
    // which would reach the engine as other calls than the widget made.
    Engine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    // Nothing to track here: base() asks the painter for its state at the moment of each call.
    void updateState(const QPaintEngineState&) override {}

    void drawRects(const QRectF* rects, int count) override
    {
        // One record per rectangle, so a single drawRects call can give several. Points, in
        // contrast, share one record per call.
        for (int i = 0; i < count; ++i) {
            PaintRecord r = base(PaintRecord::Rects);
            r.box = transform().mapRect(rects[i]);
            records.append(r);
        }
    }

    void drawLines(const QLineF* lines, int count) override
    {
        for (int i = 0; i < count; ++i) {
            PaintRecord r = base(PaintRecord::Lines);
            const QLineF l = transform().map(lines[i]);
            r.points << l.p1() << l.p2();
            // A line drawn right to left or upwards would give a negative width or height;
            // normalized() makes the box comparable.
            r.box = QRectF(l.p1(), l.p2()).normalized();
            records.append(r);
        }
    }

    void drawPoints(const QPointF* points, int count) override
    {
        PaintRecord r = base(PaintRecord::Points);
        for (int i = 0; i < count; ++i)
            r.points << transform().map(points[i]);
        r.box = r.points.boundingRect();
        records.append(r);
    }

    void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override
    {
        PaintRecord r = base(PaintRecord::Polygon);
        for (int i = 0; i < count; ++i)
            r.points << transform().map(points[i]);
        r.box = r.points.boundingRect();
        records.append(r);
    }

    void drawEllipse(const QRectF& rect) override
    {
        PaintRecord r = base(PaintRecord::Ellipse);
        r.box = transform().mapRect(rect);
        records.append(r);
    }

    void drawPath(const QPainterPath& path) override
    {
        PaintRecord r = base(PaintRecord::Path);
        r.box = transform().map(path).boundingRect();
        records.append(r);
    }

    void drawPixmap(const QRectF& target, const QPixmap& pixmap, const QRectF&) override
    {
        PaintRecord r = base(PaintRecord::Pixmap);
        r.box = transform().mapRect(target);
        r.pixmapSize = pixmap.size();
        records.append(r);
    }

    void drawImage(const QRectF& target, const QImage& image, const QRectF&, Qt::ImageConversionFlags) override
    {
        PaintRecord r = base(PaintRecord::Pixmap);
        r.box = transform().mapRect(target);
        r.pixmapSize = image.size();
        records.append(r);
    }

    void drawTiledPixmap(const QRectF& target, const QPixmap& pixmap, const QPointF&) override
    {
        // Recorded as one pixmap that covers the whole target, with the size of a single tile.
        drawPixmap(target, pixmap, QRectF());
    }

    // One drawText call may arrive in several items (scripts, fallback
    // fonts); they continue each other on one baseline in one font.
    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        PaintRecord r = base(PaintRecord::Text);
        r.text = item.text();
        const QPointF at = transform().map(p);
        r.baseline = at;
        // The item's position is its baseline, so the box starts one ascent above it: baseline y =
        // 50 with ascent 12 and descent 3 gives a box from 38 to 53. Only the position is
        // transformed; width and height stay the font's own.
        r.box = QRectF(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent());
        // An item joins the previous record when pen and font match, the bottoms agree and it
        // starts where the last box ends. An item at x = 10 of width 30 followed by one at x = 40
        // becomes one text. The baseline stays that of the first item. The empty check matters
        // after clear(), which leaves m_continuable as it was.
        if (!records.isEmpty()) {
            PaintRecord& last = records.last();
            if (last.kind == PaintRecord::Text && last.font == r.font && last.pen == r.pen
                && std::fabs(last.box.bottom() - r.box.bottom()) < 0.01
                && std::fabs(last.box.right() - r.box.left()) < 0.01 && m_continuable) {
                last.text += r.text;
                last.box = last.box.united(r.box);
                return;
            }
        }
        records.append(r);
        m_continuable = true;
    }

    QVector<PaintRecord> records;

private:
    // Outside an active painter the coordinates pass through unchanged.
    QTransform transform() const { return painter() ? painter()->deviceTransform() : QTransform(); }

    PaintRecord base(PaintRecord::Kind kind)
    {
        // Any other shape drawn in between ends the run, so texts on either side of it stay
        // separate records.
        if (kind != PaintRecord::Text)
            m_continuable = false;
        PaintRecord r;
        r.kind = kind;
        if (QPainter* p = painter()) {
            r.font = p->font();
            r.pen = p->pen();
            r.brush = p->brush();
            r.antialiasing = p->testRenderHint(QPainter::Antialiasing);
        }
        return r;
    }

    // True while the last call recorded was a text.
    bool m_continuable = false;
};

RecordingPaintDevice::RecordingPaintDevice(const QSize& size)
    : m_size(size),
      m_engine(std::make_unique<Engine>())
{
}

// Defined here because the unique_ptr needs the complete Engine type, which the header only
// declares.
RecordingPaintDevice::~RecordingPaintDevice() = default;

QPaintEngine* RecordingPaintDevice::paintEngine() const { return m_engine.get(); }

const QVector<PaintRecord>& RecordingPaintDevice::records() const { return m_engine->records; }

void RecordingPaintDevice::clear() { m_engine->records.clear(); }

QStringList RecordingPaintDevice::texts() const
{
    QStringList out;
    for (const PaintRecord& r : m_engine->records)
        if (r.kind == PaintRecord::Text)
            out << r.text;
    return out;
}

// The pointer refers into the engine's list: further painting or clear() can invalidate it.
const PaintRecord* RecordingPaintDevice::findText(const QString& text) const
{
    for (const PaintRecord& r : m_engine->records)
        if (r.kind == PaintRecord::Text && r.text == text)
            return &r;
    return nullptr;
}

QVector<PaintRecord> RecordingPaintDevice::ofKind(PaintRecord::Kind kind) const
{
    QVector<PaintRecord> out;
    for (const PaintRecord& r : m_engine->records)
        if (r.kind == kind)
            out << r;
    return out;
}

int RecordingPaintDevice::metric(PaintDeviceMetric metric) const
{
    // The screen's resolution, so fonts measure as they do on screen.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int dpi = screen ? qRound(screen->logicalDotsPerInch()) : 96;
    switch (metric) {
    case PdmWidth: return m_size.width();
    case PdmHeight: return m_size.height();
    // Millimetres from pixels: 800 pixels at 96 dpi give 800 * 25.4 / 96 = 211.7, rounded to 212.
    case PdmWidthMM: return qRound(m_size.width() * 25.4 / dpi);
    case PdmHeightMM: return qRound(m_size.height() * 25.4 / dpi);
    case PdmNumColors: return 0;
    case PdmDepth: return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY: return dpi;
    case PdmDevicePixelRatio: return 1;
    // The ratio of 1 again, in Qt's scaled integer form; the two answers must agree.
    case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
    }
    return 0;
}

// Returns a copy of the list, since the device ends with this statement.
QVector<PaintRecord> recordWidget(QWidget& widget, const QSize& size) { return renderRecorded(widget, size)->records(); }

std::unique_ptr<RecordingPaintDevice> renderRecorded(QWidget& widget, const QSize& size)
{
    widget.resize(size);
    auto device = std::make_unique<RecordingPaintDevice>(size);
    widget.render(device.get());
    return device;
}
