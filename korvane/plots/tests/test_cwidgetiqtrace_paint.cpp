// The I/Q trace's paint pass: grids and labels per scale, curves in their
// cached pane images, marker lanes, cursor and bracket lines, the drag
// readout, and what bad input draws.
#include "plots/cwidgetiqtrace.h"

#include "displaytestsupport.h"
#include "foundation/ccolorrepository.h"
#include "foundation/colorslots.h"
#include "iqplottestsupport.h"
#include "recordingpaintdevice.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <cmath>
#include <limits>

using iqtest::kPi;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Besides the records, the call leaves the geometry and the cached curve images in the widget.
// Tests that look only at those call it and drop the result.
QVector<PaintRecord> record(CWidgetIQTrace& w, const QSize& size)
{
    RecordingPaintDevice device(size);
    QPainter painter(&device);
    w.paintTo(&painter, QRect(QPoint(0, 0), size));
    painter.end();
    return device.records();
}

// Keeps the drawing order and repeated texts, so count() tells how often a label was drawn.
QStringList textsOf(const QVector<PaintRecord>& records)
{
    QStringList out;
    for (const PaintRecord& r : records)
        if (r.kind == PaintRecord::Text)
            out << r.text;
    return out;
}

QVector<PaintRecord> ofKind(const QVector<PaintRecord>& records, PaintRecord::Kind kind)
{
    QVector<PaintRecord> out;
    for (const PaintRecord& r : records)
        if (r.kind == kind)
            out << r;
    return out;
}

QColor slot(int index) { return CColorRepository().getColor(index, true); }

// A widget set up as the I/Q analyzer sets its own: first sample 1, time
// from 0 to samples / rate.
void configure(CWidgetIQTrace& w, const QVector<complex>& data, double rate)
{
    w.setFirstSampleNumber(1);
    w.setSampleRate(rate);
    w.setTimeStart(0);
    // Divides by the rate, so a test of unusable rates configures a good one first and replaces it
    // afterwards.
    w.setTimeStop(data.size() / rate);
    w.setFrequencyRange(rate / 2);
    // Each sample gets a marker byte of 0, which puts the marker lanes at their low level rather
    // than leaving them without data.
    w.setIQData(data, QVector<char>(data.size(), 0));
}

// Rows of a pane's cached curve image that hold ink.
QVector<int> curveRows(const CWidgetIQTrace& w, int pane)
{
    // Needs a paint first, since that fills the image. Its rows match widget rows and can be
    // compared with topPixel() and yOfValue() directly.
    return iqtest::inkedRows(w.panes()[pane].pixCache.toImage());
}

QStringList labelsOf(CWidgetIQTrace::ScaleKind kind, double span = 0)
{
    QStringList out;
    switch (kind) {
    case CWidgetIQTrace::ScaleIQ: return {"-1.0", "-0.7", "0", "0.7", "1.0"};
    case CWidgetIQTrace::ScaleMarker: return {"M4", "M3", "M2", "M1"};
    case CWidgetIQTrace::ScalePhase: return {"-Pi", "-Pi/2", "0", "Pi/2", "Pi"};
    case CWidgetIQTrace::ScaleDecibel:
        // Counts up from the bottom: i = 0 gives -100 dB and i = 10 gives 0 dB.
        for (int i = 0; i <= 10; ++i)
            out << formatSiValue(-(10 - i) * 10.0, "dB", 0, true);
        return out;
    case CWidgetIQTrace::ScaleFrequency:
        // The minus sign goes in front of the formatted positive number; formatting a negative
        // number may pad it differently. A span of 500 gives -500, -400 and so on to 500.
        for (int k = 5; k >= 1; --k)
            out << "-" + formatSiValue(k * span / 5, QString(), 3, true);
        out << "0";
        for (int k = 1; k <= 5; ++k)
            out << formatSiValue(k * span / 5, QString(), 3, true);
        return out;
    // The other kinds have labels that depend on the scale, so the list is empty and a loop over
    // it checks nothing. LinearAndRealScaleLabels covers them.
    default: return out;
    }
}

} // namespace

TEST(IqTracePaintTest, EveryViewWithAndWithoutTheMarkerPane)
{
    const QVector<complex> data = iqtest::tone(4096, 0.8, 16);
    for (bool markerPane : {false, true}) {
        for (int view = 0; view <= 10; ++view) {
            SCOPED_TRACE(view);
            SCOPED_TRACE(markerPane);
            CWidgetIQTrace w;
            configure(w, data, 1000);
            w.setMarkerPaneVisible(markerPane);
            // Switched on before the view is chosen, because the view change is what recomputes
            // the scale.
            w.setAutoScale(true);
            w.setViewMode(view);
            const QVector<PaintRecord> records = record(w, QSize(800, 601));
            const QStringList texts = textsOf(records);
            const CWidgetIQTrace::ScaleKind kind = CWidgetIQTrace::scaleKindOfView(view);
            // The span of 500 is half the rate of 1000, as configure() sets the frequency range.
            for (const QString& label : labelsOf(kind, 500))
                EXPECT_TRUE(texts.contains(label)) << label.toStdString();
            EXPECT_EQ(texts.contains("M1"), markerPane);
            // One division label per signal pane: 4096 samples, 409 per division.
            EXPECT_EQ(texts.count("409/div"), view == 0 ? 2 : 1);
            // Each signal pane's curve lies inside the pane.
            const int signalPanes = view == 0 ? 2 : 1;
            // One image per pane.
            EXPECT_EQ(ofKind(records, PaintRecord::Pixmap).size(), signalPanes + (markerPane ? 1 : 0));
            for (int p = 0; p < signalPanes; ++p) {
                const CIQPane& pane = w.panes()[p];
                const QVector<int> rows = curveRows(w, p);
                // This holds for view 9 as well, although only I/Q data was set.
                ASSERT_FALSE(rows.isEmpty()) << p;
                EXPECT_GE(rows.first(), pane.topPixel()) << p;
                EXPECT_LE(rows.last(), pane.bottomPixel()) << p;
            }
        }
    }
}

TEST(IqTracePaintTest, MagnitudeViewPutsOneAtTheTopAndZeroAtTheBottom)
{
    // The scale covers 100 dB with magnitude 1 at the top. 0.1 is 20 * log10(0.1) = -20 dB, so it
    // sits at (100 - 20) / 100 = 0.8. Magnitude 0 has no finite level and is held at the bottom;
    // 10 would be +20 dB and is held at the top.
    const struct {
        double magnitude;
        double position;
    } cases[] = {{1.0, 1.0}, {0.0, 0.0}, {0.1, 0.8}, {10.0, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.magnitude);
        CWidgetIQTrace w;
        configure(w, iqtest::tone(2000, c.magnitude, 7), 1);
        w.setViewMode(3);
        record(w, QSize(500, 401));
        const int y = w.panes()[0].yOfValue(c.position);
        const QVector<int> rows = curveRows(w, 0);
        ASSERT_FALSE(rows.isEmpty());
        // One row of slack on each side for the pen width and rounding.
        EXPECT_GE(rows.first(), y - 1);
        EXPECT_LE(rows.last(), y + 1);
    }
    CWidgetIQTrace w;
    configure(w, iqtest::tone(2000, 1, 7), 1);
    w.setViewMode(3);
    record(w, QSize(500, 401));
    // Ties position 1.0 and 0.0 to rows, so the cases above cannot pass on a shifted data area.
    EXPECT_EQ(w.panes()[0].yOfValue(1.0), w.panes()[0].topPixel() + 10);
    EXPECT_EQ(w.panes()[0].yOfValue(0.0), w.panes()[0].bottomPixel() - 10);
}

TEST(IqTracePaintTest, PowerViewOfAConstantAmplitudeIsALine)
{
    CWidgetIQTrace w;
    configure(w, iqtest::tone(3000, 0.5, 9), 1);
    // Auto-scale is off, so the view change below keeps this full scale.
    w.setFullScale(0.8);
    w.setViewMode(5);
    record(w, QSize(500, 401));
    // Power against full scale power: 0.5 squared is 0.25 and 0.8 squared is 0.64, so the line
    // lies at about 0.39 of the height.
    const int y = w.panes()[0].yOfValue(0.25 / 0.64);
    const QVector<int> rows = curveRows(w, 0);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_GE(rows.first(), y - 1);
    EXPECT_LE(rows.last(), y + 1);
}

TEST(IqTracePaintTest, SingleSamplesGetDots)
{
    // A constant magnitude is a 1-pixel line; with fewer than 1024 samples
    // each sample adds a 3-pixel dot.
    for (int n : {500, 1500}) {
        SCOPED_TRACE(n);
        CWidgetIQTrace w;
        configure(w, iqtest::tone(n, 1.0, 5), 1);
        w.setViewMode(4);
        record(w, QSize(700, 401));
        // The limit is the same as for the bins: 500 samples have a bin each, 1500 share them.
        EXPECT_EQ(w.singleSamples(), n < 1024);
        const QVector<int> rows = curveRows(w, 0);
        // View 4 draws with a 2-pixel pen.
        EXPECT_EQ(rows.size(), n < 1024 ? 3 : 2);
    }
}

TEST(IqTracePaintTest, PhaseViewDimsTheCurveUnderTheLabels)
{
    CWidgetIQTrace w;
    // A phase that sweeps the scale, so the curve crosses the label strip.
    configure(w, iqtest::tone(4096, 1.0, 4096.0 / 3), 1);
    w.setViewMode(1);
    record(w, QSize(600, 401));
    const QImage image = w.panes()[0].pixCache.toImage().convertToFormat(QImage::Format_ARGB32);
    // Fill and outline overlap, so the curve holds a few alpha values; under
    // the labels each is scaled by 192/255.
    QSet<int> plain;
    QVector<int> dimmed;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            // Empty pixels say nothing about dimming and would let 0 match on both sides.
            if (alpha == 0)
                continue;
            // Columns 60 to 80 go into neither set, so the test does not depend on the exact edge
            // of the label strip.
            if (x < 60)
                dimmed << alpha;
            else if (x > 80 && x < 480)
                plain << alpha;
        }
    }
    ASSERT_FALSE(dimmed.isEmpty());
    // Makes sure that undimmed ink was found, since the comparison below would otherwise have
    // nothing sound to compare with.
    EXPECT_TRUE(plain.contains(150));
    for (int alpha : dimmed) {
        bool scaled = false;
        // Alpha 150 scales to 150 * 192 / 255 = 112 in whole numbers, so 110 to 114 pass. The
        // slack takes up rounding.
        for (int a : plain)
            scaled = scaled || std::abs(alpha - a * 192 / 255) <= 2;
        ASSERT_TRUE(scaled) << alpha;
    }
}

TEST(IqTracePaintTest, ThreeEqualPanesOfAHundredPixelsShowNoScaleLabels)
{
    CWidgetIQTrace w;
    configure(w, iqtest::tone(4096, 0.5, 8), 1);
    w.setMarkerPaneVisible(true);
    // 301 rows less the bottom margin are 300, which makes three panes of 100, the largest height
    // that still hides the scale labels.
    const QStringList texts = textsOf(record(w, QSize(500, 301)));
    for (const CIQPane& pane : w.panes())
        EXPECT_EQ(pane.bottomPixel() - pane.topPixel(), 100);
    for (const QString& label : labelsOf(CWidgetIQTrace::ScaleIQ) + labelsOf(CWidgetIQTrace::ScaleMarker))
        EXPECT_FALSE(texts.contains(label)) << label.toStdString();
    // Division labels stay.
    EXPECT_EQ(texts.count("409/div"), 2);
    // One pixel more and the labels come back.
    EXPECT_TRUE(textsOf(record(w, QSize(500, 304))).contains("M1"));
}

TEST(IqTracePaintTest, DecibelScaleLabels)
{
    CWidgetIQTrace w;
    configure(w, iqtest::tone(2000, 0.5, 8), 1);
    w.setViewMode(4);
    RecordingPaintDevice device(QSize(500, 401));
    {
        // The block ends the painter before the device is read.
        QPainter painter(&device);
        w.paintTo(&painter, QRect(0, 0, 500, 401));
    }
    const QString zero = formatSiValue(0, "dB", 0, true);
    // Pins the padding of a zero, since the label is looked up by its exact text.
    EXPECT_EQ(zero, QStringLiteral("  0  dB"));
    const PaintRecord* top = device.findText(zero);
    const PaintRecord* bottom = device.findText(formatSiValue(-100, "dB", 0, true));
    // Both pointers are dereferenced below, so a missing label ends the test here.
    ASSERT_NE(top, nullptr);
    ASSERT_NE(bottom, nullptr);
    EXPECT_NEAR(top->box.center().y(), w.panes()[0].yOfValue(1.0), 2);
    EXPECT_NEAR(bottom->box.center().y(), w.panes()[0].yOfValue(0.0), 2);
    // Eleven grid lines across the plot.
    int gridLines = 0;
    // Alpha 100 picks the grid lines out of the other horizontal lines. Steps of 10 dB from -100
    // to 0 make eleven.
    for (const PaintRecord& r : device.ofKind(PaintRecord::Lines))
        if (r.points[0].y() == r.points[1].y() && r.pen.color().alpha() == 100)
            ++gridLines;
    EXPECT_EQ(gridLines, 11);
}

TEST(IqTracePaintTest, FrequencyScaleLabels)
{
    CWidgetIQTrace w;
    configure(w, iqtest::tone(2000, 0.5, 8), 20e6);
    // Replaces the 10 MHz that configure() derived from the rate, so the labels must follow the
    // range and not the rate.
    w.setFrequencyRange(5e6);
    w.setViewMode(2);
    QStringList texts = textsOf(record(w, QSize(500, 401)));
    const QStringList labels = labelsOf(CWidgetIQTrace::ScaleFrequency, 5e6);
    EXPECT_EQ(labels.first(), "-" + formatSiValue(5e6, QString(), 3, true));
    // Entries 0 to 4 are negative and entry 5 is zero, so entry 6 is the first positive step, 5
    // MHz / 5.
    EXPECT_EQ(labels.at(6), formatSiValue(1e6, QString(), 3, true));
    for (const QString& label : labels)
        EXPECT_TRUE(texts.contains(label)) << label.toStdString();
    // Without a range, labels, curve and readout all span the sample rate.
    w.setFrequencyRange(0);
    texts = textsOf(record(w, QSize(500, 401)));
    for (const QString& label : labelsOf(CWidgetIQTrace::ScaleFrequency, 20e6))
        EXPECT_TRUE(texts.contains(label)) << label.toStdString();
    // The scale covers 40 MHz in 380 data rows, about 105 kHz each; the tolerance of 133 kHz is a
    // little more than one row.
    EXPECT_NEAR(w.valueAtY(w.panes()[0].yOfValue(1.0), CWidgetIQTrace::ScaleFrequency, 0), 20e6, 20e6 / 150);
}

TEST(IqTracePaintTest, LinearAndRealScaleLabels)
{
    CWidgetIQTrace w;
    configure(w, iqtest::tone(2000, 1.25, 8), 1);
    w.setAutoScale(true);
    w.setViewMode(7);   // 0 .. 1.4 V in 14 divisions
    EXPECT_EQ(w.vertDivisions(), 14);
    // The peak of 1.25 V rounds up to 1.3, and one more tenth gives the top of 1.4.
    QStringList texts = textsOf(record(w, QSize(500, 601)));
    for (double v : {0.0, 0.1, 0.7, 1.4})
        EXPECT_TRUE(texts.contains(formatSiValue(v, QString(), 1, true))) << v;
    // A zero without a unit keeps its padding, so the label is more than the digit.
    EXPECT_TRUE(texts.contains("  0  "));
    w.setViewMode(6);   // 0 .. 1.7 W (1.25 V squared) in 17 divisions
    texts = textsOf(record(w, QSize(500, 601)));
    // 1.25 squared is 1.5625, rounded up to 1.6 plus a tenth. The number of divisions therefore
    // changes with the view, not only with the data.
    EXPECT_EQ(w.vertDivisions(), 17);
    for (double v : {0.1, 1.7})
        EXPECT_TRUE(texts.contains(formatSiValue(v, QString(), 1, true))) << v;
    w.setViewMode(9);
    // A step of 1 puts the top at 7, and ten steps down is -3, which covers -1. Auto-scale is
    // still on, so the call rescales at once.
    w.setRealData({-1.0, 7.0, 3.0, 2.0});   // -3 .. 7
    texts = textsOf(record(w, QSize(500, 601)));
    for (double v : {-3.0, 0.0, 7.0})
        EXPECT_TRUE(texts.contains(formatSiValue(v, QString(), 1, true))) << v;
}

TEST(IqTracePaintTest, DivisionLabelAndCaption)
{
    CWidgetIQTrace w;
    configure(w, iqtest::tone(5, 0.5, 8), 1);
    w.setMarkerPaneVisible(true);
    QStringList texts = textsOf(record(w, QSize(500, 601)));
    // Five samples over ten divisions are half a sample each, cut to 0. The label appears in the
    // two signal panes only.
    EXPECT_EQ(texts.count("0/div"), 2);
    w.setTimeDivInSeconds(true);
    w.setTimeStop(2e-3);
    w.setCaption("CLK 12 MHz");
    texts = textsOf(record(w, QSize(500, 601)));
    // In seconds the label is a tenth of the time span: 2 ms / 10 = 0.2 ms.
    EXPECT_EQ(texts.count(formatSiValue(2e-4, "s", 3, true) + "/div"), 2);
    // The caption sits in every pane, the marker pane included.
    EXPECT_EQ(texts.count("CLK 12 MHz"), 3);
}

TEST(IqTracePaintTest, AxisTitlesWidenTheLeftMargin)
{
    CWidgetIQTrace w;
    configure(w, iqtest::tone(2000, 0.5, 8), 1);
    w.setMarkerPaneVisible(true);
    w.setAxisTitleVisible(true);
    const QStringList texts = textsOf(record(w, QSize(500, 601)));
    for (const char* title : {"I", "Q", "Marker"})
        EXPECT_TRUE(texts.contains(title)) << title;
    // Normally the plot starts at column 1; the titles add 20 columns.
    EXPECT_EQ(w.panes()[0].plotLeft(), 21);
    w.setViewMode(5);
    EXPECT_TRUE(textsOf(record(w, QSize(500, 601))).contains("Magnitude W"));
    w.setViewMode(3);
    // The title carries the unit of the view, so it must not stay behind when a dB view follows.
    EXPECT_FALSE(textsOf(record(w, QSize(500, 601))).contains("Magnitude W"));
}

TEST(IqTracePaintTest, CursorAndBracketLines)
{
    CWidgetIQTrace w;
    configure(w, iqtest::tone(2000, 0.5, 8), 1);
    w.setMarkerPaneVisible(true);
    // The marker pane has its own switch for brackets; setBracketsVisible() alone is not what this
    // test relies on.
    w.setMarkerPaneBracketsVisible(true);
    w.setCursorVisible(true);
    w.setBracketsVisible(true);
    w.setCursorPosition(1000);
    // Cursor and bracket 1 share a column on purpose, so only their colours tell the lines apart.
    // Bracket 2 stays at 0 and is not counted.
    w.slotCenterBr1();   // also 1000
    const QVector<PaintRecord> records = record(w, QSize(600, 601));
    const CIQPane& i = w.panes()[0];
    const int x = i.pixelOfX(1000);
    int cursorLines = 0, bracketLines = 0, ticks = 0;
    // Width 2 separates cursor, bracket and tick lines from the grid.
    for (const PaintRecord& r : ofKind(records, PaintRecord::Lines)) {
        if (r.pen.width() != 2)
            continue;
        const QLineF l(r.points[0], r.points[1]);
        if (l.x1() == l.x2() && l.x1() == x) {
            if (r.pen.color() == slot(ColorSlot::TriggerSymbol))
                ++cursorLines;
            else if (r.pen.color() == slot(ColorSlot::PrimaryMarker))
                ++bracketLines;
        } else if (l.y1() == l.y2() && l.x1() == x && l.x2() == x - 3) {
            ++ticks;   // bracket 1 lies right of bracket 2 (at 0)
        }
    }
    // Two signal panes with one line each, the marker pane with one per lane.
    EXPECT_EQ(cursorLines, 2 + 4);
    EXPECT_EQ(bracketLines, 2 + 4);
    // Two ticks per bracket line: two signal panes and four lanes make 12.
    EXPECT_EQ(ticks, 2 * 2 + 4 * 2);
    // Lines at the ends of the data area.
    bool found = false;
    // The line in a signal pane stops short of the data area's ends, at 0.95 and 0.05 of its
    // height.
    for (const PaintRecord& r : ofKind(records, PaintRecord::Lines)) {
        if (r.pen.width() == 2 && r.points[0].x() == x && r.points[0].y() == i.yOfValue(0.95)
            && r.points[1].y() == i.yOfValue(0.05))
            found = true;
    }
    EXPECT_TRUE(found);
}

TEST(IqTracePaintTest, MarkerLanes)
{
    CWidgetIQTrace w;
    QVector<char> markers;
    // Bit 0 in every sample; bit 1 alternating, so reduced bins hold both.
    for (int i = 0; i < 4096; ++i)
        markers << char(1 | (i % 2 ? 2 : 0));
    configure(w, iqtest::tone(4096, 0.5, 8), 1);
    // Sets the data again, now with the prepared markers in place of the zeros from configure().
    w.setIQData(iqtest::tone(4096, 0.5, 8), markers);
    w.setMarkerPaneVisible(true);
    const QVector<PaintRecord> records = record(w, QSize(600, 601));
    const CIQPane& m = w.panes()[2];
    const QImage lanes = m.pixCache.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Rows with ink in the middle of the plot, per lane.
    const auto inked = [&](int k) {
        QVector<int> rows;
        // Lane k = 0 is M1 in the top quarter, from 0.75 to 1.0 of the pane, and M4 lies at the
        // bottom. One row is left out at each end so that the neighbouring lane does not count.
        const int top = m.yOfValue((3 - k) * 0.25 + 0.25) + 1;
        const int bottom = m.yOfValue((3 - k) * 0.25) - 1;
        // Only columns 250 to 349 are searched, clear of both plot edges; one inked pixel is
        // enough to note a row.
        for (int y = top; y <= bottom; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(lanes.constScanLine(y));
            for (int x = 250; x < 350; ++x) {
                if (qAlpha(line[x]) != 0) {
                    rows << y;
                    break;
                }
            }
        }
        return rows;
    };
    // The levels are fractions of the pane height: low is 0.06 above the lane's base and high
    // 0.125 above low. For M1 that is 0.81 and 0.935.
    const auto low = [&](int k) { return m.yOfValue((3 - k) * 0.25 + 0.06); };
    const auto high = [&](int k) { return m.yOfValue((3 - k) * 0.25 + 0.06 + 0.125); };
    // M1: a line at its high level; M2: a band between low and high; M3
    // and M4: lines at their low level.
    EXPECT_EQ(inked(0), QVector<int>{high(0)});
    const QVector<int> band = inked(1);
    ASSERT_FALSE(band.isEmpty());
    EXPECT_EQ(band.first(), high(1));
    EXPECT_EQ(band.last(), low(1));
    // As many rows as the distance between the levels, so the band has no gaps.
    EXPECT_EQ(band.size(), low(1) - high(1) + 1);
    EXPECT_EQ(inked(2), QVector<int>{low(2)});
    EXPECT_EQ(inked(3), QVector<int>{low(3)});
    // Two curve panes and the lanes, each from its cached image.
    EXPECT_EQ(ofKind(records, PaintRecord::Pixmap).size(), 3);
    // Dotted lane base lines.
    int dotted = 0;
    for (const PaintRecord& r : ofKind(records, PaintRecord::Lines))
        if (r.pen.style() == Qt::DotLine)
            ++dotted;
    // One base line for each of the four lanes.
    EXPECT_EQ(dotted, 4);
}

TEST(IqTracePaintTest, CachedCurvesAreReusedUntilDataOrSizeChange)
{
    CWidgetIQTrace w;
    configure(w, iqtest::tone(100000, 0.5, 8), 1);
    w.setCursorVisible(true);
    w.resize(640, 480);
    // grab() paints the widget, which draws the cached images if they are out of date.
    w.grab();
    const int first = w.curveRenderCount();
    EXPECT_EQ(first, 2);
    // Cursor moves and exposes reuse the images.
    for (double x : {100.0, 5000.0, 90000.0}) {
        w.setCursorPosition(x);
        w.grab();
    }
    // Cursor and brackets are drawn over the cached images, so moving the cursor in a block of
    // 100000 samples does not draw the curves again.
    EXPECT_EQ(w.curveRenderCount(), first);
    // A new size draws each pane once.
    w.resize(700, 500);
    w.grab();
    // The second grab shows that the redraw happens once and not with each paint.
    w.grab();
    EXPECT_EQ(w.curveRenderCount(), first + 2);
    // So does new data.
    w.setIQData(iqtest::tone(1000, 0.2, 8), {});
    w.grab();
    w.grab();
    EXPECT_EQ(w.curveRenderCount(), first + 4);
    // And a style change.
    QEvent style(QEvent::StyleChange);
    QApplication::sendEvent(&w, &style);
    // The event only raises the flag; the next paint draws the curves and clears it.
    EXPECT_TRUE(w.contentChanged());
    w.grab();
    EXPECT_EQ(w.curveRenderCount(), first + 6);
    EXPECT_FALSE(w.contentChanged());
    // The marker lanes are kept the same way.
    w.setMarkerPaneVisible(true);
    w.grab();
    // Three more, not one: the marker pane shrinks both signal panes, so their curves are drawn
    // anew along with the lanes.
    EXPECT_EQ(w.curveRenderCount(), first + 9);
    w.setCursorPosition(20000);
    w.grab();
    EXPECT_EQ(w.curveRenderCount(), first + 9);
}

TEST(IqTracePaintTest, DragReadout)
{
    CWidgetIQTrace w;
    configure(w, iqtest::tone(2000, 0.5, 8), 1000);
    w.setViewMode(1);
    w.resize(600, 401);
    w.grab();
    const int y0 = w.panes()[0].yOfValue(1.0);
    // Leaves the button down, because the readout is shown only during a drag. Callers must send
    // the release before they start the next one.
    const auto drag = [&](QPoint from, QPoint to) {
        QMouseEvent press(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &press);
        // In a move event no single button is the cause, so the first argument is NoButton and the
        // held button is in the second.
        QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &move);
        return textsOf(recordWidget(w, w.size()));
    };
    const auto hasHead = [](const QStringList& texts) {
        // Looks for the Greek capital delta (0x0394), which appears only in the difference box.
        for (const QString& t : texts)
            if (t.contains(QChar(0x0394)))
                return true;
        return false;
    };
    // Ten pixels are still too short for a readout.
    EXPECT_FALSE(hasHead(drag(QPoint(100, y0), QPoint(110, y0))));
    QMouseEvent release(QEvent::MouseButtonRelease, QPoint(110, y0), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &release);
    EXPECT_FALSE(w.measuring());

    // 11 pixels: line, end points and the difference box. The phase view
    // reads degrees: from +180 at the top down to 0 in the middle.
    w.setViewMode(1);   // the data emptied the unit text
    const int yMid = w.panes()[0].yOfValue(0.5);
    QStringList texts = drag(QPoint(100, y0), QPoint(100, yMid));
    EXPECT_TRUE(hasHead(texts));
    // valueAtY() gives radians in the phase view while the readout shows degrees, hence the
    // factor.
    const double vStart = w.valueAtY(y0, CWidgetIQTrace::ScalePhase, 0) * 180 / kPi;
    const double vEnd = w.valueAtY(yMid, CWidgetIQTrace::ScalePhase, 0) * 180 / kPi;
    // One row is 360 / 380, about 0.95 degrees, so the tolerance allows two rows.
    EXPECT_NEAR(vStart, 180, 2);
    const QString difference = formatSiValue(std::fabs(vEnd - vStart), QString::fromUtf8("\xC2\xB0"), 3, true);
    EXPECT_TRUE(texts.contains(difference)) << texts.join('|').toStdString();
    // Without the extended readout no end values.
    EXPECT_FALSE(texts.contains(formatSiValue(vStart, QString::fromUtf8("\xC2\xB0"), 3, true)));
    QApplication::sendEvent(&w, &release);

    // Extended: a short drag shows the difference only, a long one the ends.
    w.setDragReadoutExtended(true);
    // Twelve pixels are enough for the difference but too short for the values at the ends.
    texts = drag(QPoint(100, y0), QPoint(100, y0 + 12));
    EXPECT_TRUE(hasHead(texts));
    const QString start = formatSiValue(vStart, QString::fromUtf8("\xC2\xB0"), 3, true);
    EXPECT_FALSE(texts.contains(start));
    QApplication::sendEvent(&w, &release);
    texts = drag(QPoint(100, y0), QPoint(400, w.panes()[0].yOfValue(0.0)));
    EXPECT_TRUE(texts.contains(start)) << texts.join('|').toStdString();
    QApplication::sendEvent(&w, &release);
    // The release has to take the readout away with it.
    EXPECT_FALSE(hasHead(textsOf(recordWidget(w, w.size()))));
}

TEST(IqTracePaintTest, ViewsOutOfRangeDrawOnlyTheBackgroundAndTheMarkerPane)
{
    for (int view : {11, -1, 1000}) {
        SCOPED_TRACE(view);
        CWidgetIQTrace w;
        configure(w, iqtest::tone(2000, 0.5, 8), 1);
        w.setViewMode(view);
        QVector<PaintRecord> records = record(w, QSize(400, 401));
        // A view number outside 0 to 10 is accepted but has no scale, curve or label to draw.
        EXPECT_TRUE(textsOf(records).isEmpty());
        EXPECT_TRUE(ofKind(records, PaintRecord::Pixmap).isEmpty());
        EXPECT_TRUE(ofKind(records, PaintRecord::Lines).isEmpty());
        w.setMarkerPaneVisible(true);
        // The marker pane does not depend on the view and keeps its labels and lanes.
        records = record(w, QSize(400, 601));
        EXPECT_TRUE(textsOf(records).contains("M1"));
        EXPECT_FALSE(textsOf(records).contains("409/div"));
    }
}

TEST(IqTracePaintTest, NoCurveWithoutARateOrData)
{
    for (double rate : {0.0, -5.0, 1e-13, kNaN}) {
        SCOPED_TRACE(rate);
        CWidgetIQTrace w;
        configure(w, iqtest::tone(2000, 0.5, 8), 1);
        // Only the rate is made unusable; the time span from configure() stays good. 1e-13 is
        // positive and still treated as no rate.
        w.setSampleRate(rate);
        w.setCursorVisible(true);
        w.setCursorPosition(0.5);
        w.setMarkerPaneVisible(true);
        const QVector<PaintRecord> records = record(w, QSize(400, 601));
        EXPECT_TRUE(ofKind(records, PaintRecord::Pixmap).isEmpty());
        EXPECT_TRUE(ofKind(records, PaintRecord::Polygon).isEmpty());
        // Cursor lines are 2 pixels wide. The cursor is visible and on the axis, yet it must not
        // be drawn without a usable rate.
        for (const PaintRecord& r : ofKind(records, PaintRecord::Lines))
            EXPECT_NE(r.pen.width(), 2);
        // The grid and scale labels do not need a rate and stay.
        EXPECT_TRUE(textsOf(records).contains("-0.7"));
    }
    // Empty data: the grids only.
    CWidgetIQTrace w;
    configure(w, {}, 1);
    const QVector<PaintRecord> records = record(w, QSize(400, 401));
    EXPECT_TRUE(ofKind(records, PaintRecord::Pixmap).isEmpty());
    EXPECT_TRUE(textsOf(records).contains("-0.7"));
}

TEST(IqTracePaintTest, EmptyTimeSpanPutsEverythingAtPixelZeroWithoutCursorMarks)
{
    for (double stop : {0.0, -1.0}) {
        CWidgetIQTrace w;
        configure(w, iqtest::tone(2000, 0.5, 8), 1);
        // Set after configure(), which would otherwise give a span of 2000. Stop 0 makes the span
        // empty, and -1 reverses it.
        w.setTimeStop(stop);
        w.setCursorVisible(true);
        w.setBracketsVisible(true);
        w.setMarkerPaneVisible(true);
        w.setMarkerPaneBracketsVisible(true);
        const QVector<PaintRecord> records = record(w, QSize(400, 601));
        for (const PaintRecord& r : ofKind(records, PaintRecord::Lines))
            EXPECT_NE(r.pen.width(), 2);
        for (const PaintRecord& r : ofKind(records, PaintRecord::Polygon))
            for (const QPointF& p : r.points)
                ASSERT_EQ(p.x(), 0);
        // The curve is still drawn, squeezed into a single column instead of being spread by a
        // division by zero.
        const QVector<int> rows = curveRows(w, 0);
        EXPECT_FALSE(rows.isEmpty());
    }
}

TEST(IqTracePaintTest, NonFiniteAndHugeBlocksDrawCleanly)
{
    // NaN and infinities mixed into a tone, then a block of 4 Mi samples:
    // every view draws, auto-scales and reads the cursor without a
    // sanitizer report.
    QVector<complex> mixed = iqtest::tone(6000, 0.5, 8);
    for (int i = 0; i < mixed.size(); i += 7)
        mixed[i] = complex(i % 2 ? kNaN : kInf, i % 3 ? -kInf : 0.25);
    // A run of 100 samples at about 5.9 per bin leaves several whole bins without a finite value.
    for (int i = 100; i < 200; ++i)
        mixed[i] = complex(kNaN, kNaN);
    // Finite, but its square is beyond the range of a double, so the watt views must keep the
    // scale finite on their own.
    mixed[3000] = complex(1e300, -1e300);
    QVector<complex> huge(4 * 1024 * 1024);
    for (int i = 0; i < huge.size(); ++i)
        huge[i] = complex(std::cos(i * kPi / 4), std::sin(i * kPi / 4));
    huge[12345] = complex(kNaN, 0);

    for (const QVector<complex>* data : {&mixed, &huge}) {
        CWidgetIQTrace w;
        configure(w, *data, 1e6);
        w.setMarkerPaneVisible(true);
        w.setCursorVisible(true);
        w.setBracketsVisible(true);
        w.setAutoScale(true);
        w.setAxisTitleVisible(true);
        for (int view = 0; view <= 10; ++view) {
            SCOPED_TRACE(view);
            w.setViewMode(view);
            // Drawn before the cursor moves, so the readout works with the geometry of the current
            // view.
            record(w, QSize(640, 481));
            EXPECT_TRUE(std::isfinite(w.fullScale()));
            // At 1e6 samples per second 1e-4 is sample 100, the start of the NaN run in the mixed
            // block. 4.0 lies past the end of that block but inside the large one, which lasts
            // about 4.2 seconds.
            for (double x : {0.0, 1e-4, 2.9e-3, 4.0, kNaN, kInf})
                w.setCursorPosition(x);
        }
        EXPECT_EQ(w.binCount(), data->size());
    }
    CWidgetIQTrace real;
    real.setViewMode(9);
    real.setAutoScale(true);
    // Both large values are finite, but their difference of 2e308 overflows a double, so the scale
    // must not be taken from it unchecked.
    real.setRealData({kNaN, 1e308, -1e308, kInf, 2.0});
    real.setTimeStop(5);
    record(real, QSize(300, 301));
    EXPECT_TRUE(std::isfinite(real.fullScale()));
}
