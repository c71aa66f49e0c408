// The trace view's drawing: what each view mode draws, breaks and edges of
// the traces, the header, grid labels, readings, the pulse table, markers,
// and a simulated pulse end to end.
#include "displays/cwidgettrace.h"
#include "displaytestsupport.h"
#include "foundation/ccolorrepository.h"
#include "foundation/colorslots.h"
#include "recordingpaintdevice.h"
#include "tracetestsupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QPainter>
#include <QSet>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

// Also returned by helpers that find no line to measure. EXPECT_NEAR fails on NaN, so a missing
// line fails the test without indexing an empty list.
const double kNan = std::numeric_limits<double>::quiet_NaN();

// Expected colours are looked up in the repository and not written out, so the tests follow a
// change of the palette.
QColor slot(int index) { return CColorRepository().getColor(index, true); }

// The view is drawn onto a device that records each primitive with its pen, brush, points and
// text. The tests then pick out what they need by colour or text, so they check geometry and not
// pixels. The view is never shown.
class TraceRenderTest : public ::testing::Test
{
protected:
    TraceRenderTest() { view.resize(1000, 600); }

    // Each call makes a new drawing and also updates the view's margins, so compare positions from
    // yOfLevel() with a recording only after it was made.
    std::unique_ptr<RecordingPaintDevice> render() { return renderRecorded(view, view.size()); }

    // An empty vector is passed on as a null pointer, meaning no data for that trace. The one
    // count comes from v0, so v1 and v2 must be as long as v0 when they are given.
    void add(const std::vector<double>& v0, const std::vector<double>& v1 = {}, const std::vector<double>& v2 = {})
    {
        view.addTrace(int(v0.size()), v0.data(), v1.empty() ? nullptr : v1.data(), v2.empty() ? nullptr : v2.data());
    }

    // Polylines drawn with the pen of trace k (the plain trace colour).
    static QVector<QPolygonF> traceLines(const RecordingPaintDevice& device, int k)
    {
        QVector<QPolygonF> lines;
        // The colour slots of the traces follow one another, so trace k is found by adding k.
        const QColor c = slot(ColorSlot::AverageTrace + k);
        // Filled shapes are left out, which keeps an envelope band from being counted as a line.
        for (const PaintRecord& r : device.ofKind(PaintRecord::Polygon))
            if (r.pen.color() == c && r.brush.style() == Qt::NoBrush)
                lines << r.points;
        // Point records are collected as well, because dots and a trace of a single point need not
        // come as polygons.
        for (const PaintRecord& r : device.ofKind(PaintRecord::Points))
            if (r.pen.color() == c)
                lines << r.points;
        return lines;
    }

    static bool hasText(const RecordingPaintDevice& device, const QString& text)
    {
        return device.findText(text) != nullptr;
    }

    static std::vector<double> noise(int n, double level, unsigned seed)
    {
        // The seed is fixed, so each run sees the same values. The factors lie between 0.5 and
        // 1.5, so a positive level never gives zero or less, which would be a gap on the dBm
        // scale.
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> d(0.5, 1.5);
        std::vector<double> v(static_cast<size_t>(n));
        for (double& x : v)
            x = level * d(gen);
        return v;
    }

    CWidgetTrace view;
};

} // namespace

TEST_F(TraceRenderTest, NormalModeDrawsOnePolylineAcrossThePlot)
{
    std::vector<double> v(100, 1e-3);
    add(v);
    auto device = render();
    const QVector<QPolygonF> lines = traceLines(*device, 0);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_DOUBLE_EQ(lines[0].first().x(), view.iMarginLeft);
    EXPECT_DOUBLE_EQ(lines[0].last().x(), view.width() - view.iMarginRight);
    // 1 mW is 0 dBm. yOfLevel() gives a whole pixel while the line may run between pixels, hence
    // half a pixel of tolerance here and in the tests below.
    EXPECT_NEAR(lines[0].first().y(), view.yOfLevel(0), 0.51);
    EXPECT_TRUE(traceLines(*device, 1).isEmpty()) << "trace 2 is off";
}

TEST_F(TraceRenderTest, NonFiniteValuesBreakTheLine)
{
    std::vector<double> v(100, 1e-3);
    v[40] = kNan;
    v[60] = std::numeric_limits<double>::infinity();
    add(v);
    auto device = render();
    const QVector<QPolygonF> lines = traceLines(*device, 0);
    // The points at 40 and 60 belong to no piece: 0 to 39 makes 40 points, 41 to 59 makes 19 and
    // 61 to 99 makes 39.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].size(), 40);
    EXPECT_EQ(lines[1].size(), 19);
    EXPECT_EQ(lines[2].size(), 39);
}

TEST_F(TraceRenderTest, OnePointTraceSitsOnTheLeftEdge)
{
    const double v = 1e-3;
    // With one point there is no spacing to compute, as the width divided by n - 1 would be a
    // division by zero.
    view.addTrace(1, &v, nullptr, nullptr);
    auto device = render();
    const QVector<QPolygonF> lines = traceLines(*device, 0);
    ASSERT_EQ(lines.size(), 1);
    ASSERT_EQ(lines[0].size(), 1);
    EXPECT_DOUBLE_EQ(lines[0][0].x(), view.iMarginLeft);
}

TEST_F(TraceRenderTest, AveragesDrawNothingBeforeTheThirdTrace)
{
    for (int mode : {3, 4}) {
        SCOPED_TRACE(mode);
        // The history is emptied for each mode; otherwise the second round would start with three
        // traces and draw at once.
        view.ClearAll();
        view.setViewMode(mode);
        std::vector<double> v(50, 1e-3);
        add(v);
        add(v);
        auto device = render();
        EXPECT_TRUE(traceLines(*device, 0).isEmpty());
        // The readings name the chosen mode even while there is no average to draw.
        EXPECT_TRUE(view.readingRows().contains(mode == 3 ? "View|MOV AVG" : "View|EXP AVG"));
        add(v);
        EXPECT_EQ(traceLines(*render(), 0).size(), 1);
    }
}

TEST_F(TraceRenderTest, PersistentDotsShowAtMostThirtyTwoTraces)
{
    view.setViewMode(2);
    // Each trace at its own level, so that every dot has its own pixel.
    for (int t = 0; t < 40; ++t)
        add(std::vector<double>(20, 1e-5 * std::pow(10.0, 0.1 * t)));
    // The 40 levels run from -20 to 19 dBm in steps of 1 dB, about 6 pixels each, so they stay in
    // range and no two traces share a dot.
    auto device = render();
    // The paint engine takes integer points in batches.
    QPolygonF all;
    for (const QPolygonF& d : traceLines(*device, 0))
        all << d;
    // 32 traces of 20 points; the first point of each lies left of the plot
    // (shifted by 1..3 pixels) and is left out.
    EXPECT_EQ(all.size(), 19 * 32);
    // The reading gives the number of traces drawn, 32, and not the 40 that were added.
    EXPECT_TRUE(view.readingRows().contains("View|DOTS 32"));
    // Each stored trace keeps one of three offsets (-3..-1 px) as it ages.
    const int x10 = view.iMarginLeft + int(std::lround((view.width() - view.iMarginLeft - view.iMarginRight) * 10 / 19.0));
    // The points of a trace lie about 50 pixels apart, so a distance of 3 pixels from the
    // unshifted place picks out point ten of each trace and nothing else.
    QSet<int> offsets;
    for (const QPointF& p : all)
        if (std::abs(int(p.x()) - x10) <= 3)
            offsets.insert(int(p.x()) - x10);
    EXPECT_EQ(offsets, QSet<int>({-3, -2, -1}));
}

// A 10000-point envelope is drawn as one band of two points per pixel
// column (a fixed buffer of 8192 points could not hold it).
TEST_F(TraceRenderTest, TenThousandPointEnvelopeRendersInBothScales)
{
    view.resize(1280, 720);
    view.setViewMode(1);
    for (unsigned s = 0; s < 4; ++s) {
        // Each trace has its own seed, so the lowest and highest values differ and the band has
        // some height.
        const std::vector<double> v = noise(10000, 1e-3, s);
        add(v, v, v);
    }
    for (bool linear : {false, true}) {
        SCOPED_TRACE(linear);
        view.setLinearMode(linear);
        auto device = render();
        // The band uses the trace colour, at alpha 60 unless transparency is switched off. QColor
        // compares alpha as well, so the expected colour has to match the mode in use.
        const QColor band = view.bNoTransparency ? slot(ColorSlot::AverageTrace) : [] {
            QColor c = slot(ColorSlot::AverageTrace);
            c.setAlpha(60);
            return c;
        }();
        int bands = 0;
        for (const PaintRecord& r : device->ofKind(PaintRecord::Polygon)) {
            if (r.brush.color() != band)
                continue;
            ++bands;
            // The plot is 1250 pixels wide, so the limit is 2 x 1251 + 8 = 2510 points, where two
            // for each of the 10000 samples would make 20000. The 8 leaves room for closing the
            // outline.
            EXPECT_LE(r.points.size(), 2 * (1280 - 30 + 1) + 8);
            // Thinning out the points must not shorten the band: it still spans the plot to within
            // a pixel.
            EXPECT_GE(r.points.boundingRect().width(), 1280 - 30 - 1);
        }
        EXPECT_EQ(bands, 1);
        EXPECT_EQ(traceLines(*device, 0).size(), 1) << "the newest trace over the band";
        // The recording device does not fill any pixels, so the same view is also drawn onto a
        // real image. The result is not compared; the drawing only has to get through.
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        view.render(&image);
    }
}

TEST_F(TraceRenderTest, DisplayConversionFollowsTheProgramSetting)
{
    // A gap in the middle: pconv 0 fills it from the next point, pconv 1
    // puts it on the floor.
    std::vector<double> v(10, 1e-3);
    // Zero watts has no level in dBm, which makes point 4 the gap. Its next point at 1e-4 W is -10
    // dBm, far from both the 0 dBm of the others and the floor at -50.
    v[4] = 0;
    v[5] = 1e-4;
    view.setLevelFloor(-50);
    add(v);
    auto lineAt4 = [this] {
        auto device = render();
        const QVector<QPolygonF> lines = traceLines(*device, 0);
        // All ten points must be in one line; if the gap broke it, index 4 would be another point
        // or none at all, so NaN is returned.
        return lines.isEmpty() || lines[0].size() != 10 ? kNan : lines[0][4].y();
    };
    // Drawn first: the margins are those of the drawing.
    const double filled = lineAt4();
    EXPECT_NEAR(filled, view.yOfLevel(-10), 0.51);
    view.setTracePConv(1);
    const double clipped = lineAt4();
    EXPECT_NEAR(clipped, view.yOfLevel(-50), 0.51);
}

TEST_F(TraceRenderTest, PeakTraceIsRaisedUnlessTheAntennaMarkersKeepIt)
{
    // Only trace 2, the peak, is switched on, so its line is the one measured.
    bool enables[3] = {false, true, false};
    view.setTraceEnables(enables);
    add(std::vector<double>(10, 1e-3), std::vector<double>(10, 1e-5));
    auto peakY = [this] {
        const QVector<QPolygonF> lines = traceLines(*render(), 1);
        return lines.isEmpty() ? kNan : lines[0][0].y();
    };
    const double raised = peakY();
    // The peak of 1e-5 W is -20 dBm, below the average at 0 dBm. It is drawn at the average, since
    // a peak cannot be lower than that.
    EXPECT_NEAR(raised, view.yOfLevel(0), 0.51);
    view.setOtaMarkers(true);
    view.addTrace(0, nullptr, nullptr, nullptr);
    // The same data is added again after the switch, so the check holds whether the peak is raised
    // on storing or on drawing.
    add(std::vector<double>(10, 1e-3), std::vector<double>(10, 1e-5));
    const double kept = peakY();
    // With the antenna markers on, the peak stays at its own -20 dBm.
    EXPECT_NEAR(kept, view.yOfLevel(-20), 0.51);
}

TEST_F(TraceRenderTest, ReferenceTraceDrawsOnlyInsideTheRange)
{
    std::vector<double> v(10, 1e-3);
    v[5] = 1e3;  // 60 dBm, above the top
    add(v);
    view.ToRef();
    // The copy is made first and the live trace removed afterwards, so only the reference is left
    // to draw.
    view.ClearAll();
    auto device = render();
    // The reference uses a darker shade of the trace colour, so traceLines() would not find it and
    // the polygons are searched here.
    const QColor dark = slot(ColorSlot::AverageTrace).darker(150);
    QVector<QPolygonF> lines;
    for (const PaintRecord& r : device->ofKind(PaintRecord::Polygon))
        if (r.pen.color() == dark)
            lines << r.points;
    ASSERT_EQ(lines.size(), 2);
    // Point 5 is above the top of 20 dBm and is left out, not clipped to the edge: points 0 to 4
    // form one piece and 6 to 9 the other.
    EXPECT_EQ(lines[0].size(), 5);
    EXPECT_EQ(lines[1].size(), 4);
    view.ClearRef();
    EXPECT_TRUE(traceLines(*render(), 0).isEmpty());
}

TEST_F(TraceRenderTest, HeaderTextsNeedTheirWidth)
{
    // The expected text is built from the starting ranges: 80 dB and 1e-3 s over ten divisions
    // give 8 dB and 1e-4 s each.
    const QString perDiv = view.formatLevel(8, true, 3, true) + "/div  " + formatSiValue(1e-4, "s", 3, true) + "/div";
    view.resize(130, 400);
    EXPECT_FALSE(hasText(*render(), perDiv)) << "a 100-pixel plot";
    // The side margins take 30 pixels, so the plot is now 201 pixels wide.
    view.resize(231, 400);
    EXPECT_TRUE(hasText(*render(), perDiv));
    // The simulation text needs room in the same header, so the text that just fitted has to give
    // way until the plot is 501 pixels wide.
    view.bSimulation = true;
    EXPECT_FALSE(hasText(*render(), perDiv));
    view.resize(531, 400);
    auto device = render();
    EXPECT_TRUE(hasText(*device, perDiv));
    EXPECT_TRUE(hasText(*device, "SIMULATION"));
    EXPECT_TRUE(hasText(*device, view.formatLevel(20, false, 3, true)));
    EXPECT_TRUE(hasText(*device, formatSiValue(-5e-4, "s", 3, true)));
    EXPECT_TRUE(hasText(*device, formatSiValue(5e-4, "s", 3, true)));
}

TEST_F(TraceRenderTest, GridLabelsEverySecondLineOnSmallDivisions)
{
    auto labelled = [this] {
        auto device = render();
        int n = 0;
        // Runs through the levels from -60 to 20 in steps of 8. The last one, 20, is the top value
        // that the header shows.
        for (int j = 0; j <= 10; ++j)
            n += hasText(*device, view.formatLevel(-60 + 8 * j, false, 3, true)) ? 1 : 0;
        return n;
    };
    // 600 - 18 - 90 = 492 pixels: 49 per division.
    EXPECT_EQ(labelled(), 10 + 1) << "ten labels plus the top value of the header";
    // The height left is 400 - 18 - 90 = 292 pixels. At 29 per division labels on each line would
    // be too close, so only every second line gets one.
    view.resize(1000, 400);  // 29 per division
    EXPECT_EQ(labelled(), 5 + 1);
}

TEST_F(TraceRenderTest, ModulationDepthOfLinesAtZeroWattsIsDashes)
{
    view.setLinearMode(true);
    // Two lines at 0 W would give zero divided by zero, which has to end as dashes and not as a
    // number.
    view.setLevelLines(0, 0);
    // The lines must be switched on first: the entry for the modulation depth is disabled without
    // them, and triggering a disabled action does nothing.
    view.action("Level")->trigger();
    view.action("Measure Mod. Depth")->trigger();
    auto device = render();
    EXPECT_TRUE(hasText(*device, "Modulation Depth"));
    EXPECT_TRUE(hasText(*device, "---"));
    EXPECT_EQ(view.modulationDepthText(), "---");
    view.setLevelLines(4e-3, 1e-3);
    // The levels are powers, so their square roots are compared: (2 - 1) / (2 + 1) = 33.33 %.
    // Using the powers themselves would give 60 %.
    EXPECT_EQ(view.modulationDepthText(), "  33.33 %");
    // A negative power has no square root, so one such line is enough for dashes.
    view.setLevelLines(4e-3, -1e-3);
    EXPECT_EQ(view.modulationDepthText(), "---");
    view.setLevelLines(4e-3, 1e-3);
    // The lines keep their power when the scale changes, 4 mW becoming about 6.02 dBm, so the
    // depth stays the same.
    view.setLinearMode(false);
    EXPECT_EQ(view.modulationDepthText(), "  33.33 %");
}

TEST_F(TraceRenderTest, PulseTableShowsDashesForValuesNotMeasured)
{
    add(std::vector<double>(100, 1e-3));
    CTracePulseData d;
    d.pulseValid = true;
    // The pulse as a whole is valid and only this value is missing, so its row stays in the table
    // with dashes next to measured ones.
    d.pulseDuration = kNan;
    d.riseDuration = 1e-6;
    d.powerMax = 1e-3;
    CAutoPulseSettings s;
    s.pw = s.rise = s.max = true;
    view.setPulseSettings(s);
    view.setPulseResults(d);
    view.setPulseReadingsShown(true);
    auto device = render();
    EXPECT_TRUE(hasText(*device, "Pulse Measurement"));
    EXPECT_TRUE(hasText(*device, "Pulse Duration"));
    EXPECT_TRUE(hasText(*device, "---"));
    EXPECT_TRUE(hasText(*device, formatSeconds(1e-6)));
    // The power is given in watts but shown in the unit of the scale: 1e-3 W reads as 0 dBm.
    EXPECT_TRUE(hasText(*device, view.formatLevel(0, false, 2, false)));
    // The table takes its room from the plot, so the right margin grows while it is shown.
    EXPECT_EQ(view.iMarginRight, 245);

    // Without a valid pulse the table says so, even though the rise time and the power still hold
    // numbers.
    d.pulseValid = false;
    view.setPulseResults(d);
    bool noData = false;
    // The text is trimmed before comparing, because padding around it does not matter here.
    for (const QString& t : render()->texts())
        noData = noData || t.trimmed() == "No Data";
    EXPECT_TRUE(noData);
}

TEST_F(TraceRenderTest, InvalidMarkerReferencesReadInvalid)
{
    add(std::vector<double>(100, 1e-3));
    view.setMarkersEnabled(true);
    CDlgMarkers::CMarkerSettings m;
    m.refEnabled = true;
    m.refTime = 1e-3;  // after the trace: invalid
    m.deltaEnabled[0] = true;
    // There is no marker 9 to refer to, and the next marker points to trace -1. Both must be
    // reported as invalid and not be used as an index.
    m.deltaRelation[0] = 9;
    m.deltaEnabled[1] = true;
    m.deltaTrace[1] = -1;
    view.MkrSettingsChanged(m);
    auto device = render();
    EXPECT_TRUE(hasText(*device, "Ref. Mkr"));
    EXPECT_TRUE(hasText(*device, "Mkr 1|to 9"));
    const QStringList rows = view.readingRows();
    EXPECT_TRUE(rows.contains("    T| ---"));
    EXPECT_TRUE(rows.contains("Av| ---"));
    EXPECT_EQ(rows.count("  |invalid"), 2);
    EXPECT_EQ(rows.count("  |data"), 2);
}

TEST_F(TraceRenderTest, RightHandReadingsStartAtTheFirstRowWhenFew)
{
    view.action("Right Side")->trigger();
    auto device = render();
    EXPECT_TRUE(hasText(*device, "Readings"));
    EXPECT_TRUE(hasText(*device, "Measure"));
    // All rows fit, so there is no sign that some are cut off.
    EXPECT_FALSE(hasText(*device, "..."));
    // With the readings at the side, the space below the plot shrinks to 20 pixels.
    EXPECT_EQ(view.iMarginBottom, 20);
}

TEST_F(TraceRenderTest, PaintToDrawsIntoTheGivenRectangle)
{
    add(std::vector<double>(100, 1e-3));
    RecordingPaintDevice device(QSize(2000, 1500));
    QPainter painter(&device);
    // The rectangle is 800 wide while the view is 1000, and it does not start at the origin.
    // Drawing by the view's own size would miss the edges checked below.
    view.paintTo(&painter, QRect(100, 200, 800, 500));
    painter.end();
    const QVector<QPolygonF> lines = traceLines(device, 0);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_DOUBLE_EQ(lines[0].first().x(), 100 + view.iMarginLeft);
    // The right edge of the rectangle is 100 + 800 = 900, and the margins count from the
    // rectangle's edges.
    EXPECT_DOUBLE_EQ(lines[0].last().x(), 900 - view.iMarginRight);
    const PaintRecord* header = device.findText(view.formatLevel(20, false, 3, true));
    ASSERT_NE(header, nullptr);
    EXPECT_GE(header->box.top(), 200);
}

// End to end: one acquisition of the simulated sensor with pulse analysis
// feeds the view as the trace window does.
TEST_F(TraceRenderTest, SimulatedPulseWithGateAndMarkers)
{
    CTraceSettings s;
    // The settings used for the measurement are handed on to the view, so both work with the same
    // ones.
    auto result = measureSimulatedPulse(&s);
    view.resize(1280, 720);
    showSimulatedPulse(view, *result, s);

    double average = 0, peak = 0;
    ASSERT_TRUE(view.getGateResults(&average, &peak));
    // The pulse top is at 0.01 W, or 10 dBm. A gate reaching past an edge would pull the average
    // out of the 5 % allowed.
    EXPECT_NEAR(average, 0.01, 0.0005) << "the gate lies on the pulse top";
    EXPECT_GE(peak, average);
    bool refValid = false;
    double refLevel = 0;
    bool valid[4];
    double ratio[4], time[4];
    ASSERT_TRUE(view.getMarkerResults(&refValid, &refLevel, valid, ratio, time));
    EXPECT_TRUE(refValid);
    // The reference marker is expected at the highest power of the pulse, which makes the ratios
    // below relative to the top.
    EXPECT_NEAR(refLevel, result->powerMax, 1e-6);
    ASSERT_TRUE(valid[0]);
    // The ratio is linear: 10^-0.3 is about 0.501, half the power of the reference.
    EXPECT_NEAR(ratio[0], std::pow(10.0, -0.3), 1e-3) << "the -3 dB point of the falling edge";
    // The marker may lie up to 2 microseconds to either side of the measured falling edge.
    EXPECT_GT(time[0], result->fallOccurrence - 2e-6);
    EXPECT_LT(time[0], result->fallOccurrence + 2e-6);
    ASSERT_TRUE(valid[1]);

    auto device = render();
    // One text from each block, to show that the readings, the markers, the pulse table and the
    // header all appear in the same drawing.
    for (const char* text : {"Measure|STOP", "Time Gate", "Gated Meas.", "Ref. Mkr", "Pulse Measurement", "T",
                             "SIMULATION", "Rise Time", "Falling Edge"})
        EXPECT_TRUE(hasText(*device, text)) << text;
    EXPECT_TRUE(view.readingRows().contains("    |(Auto Pk)"));
    // The floor noise reaches below the scale: the line is cut there.
    EXPECT_FALSE(traceLines(*device, 0).isEmpty());
}
