// The I/Q trace's data side: bins, auto-scale, pane layout and geometry,
// the value under a pixel row and the cursor and bracket line list.
#include "plots/cwidgetiqtrace.h"

#include "foundation/ccolorrepository.h"
#include "foundation/colorslots.h"
#include "iqplottestsupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QPainter>

#include <cmath>
#include <limits>

using iqtest::kPi;

namespace {

// Serves as input only. NaN compares unequal even to itself, so the tests look at its effect on
// counts, scales and pixels.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Samples whose I is their index and whose Q is minus it.
QVector<complex> ramp(int n)
{
    // Sample 5 is (5, -5), so the extremes of a bin tell which samples fell into it.
    return iqtest::samples(n, [](int i) { return complex(i, -i); });
}

// The image is thrown away. The point of the call is the geometry that paintTo() leaves in the
// panes, which valueAtY(), yOfValue() and pixelOfX() work from; before a first paint the pixel and
// value lookups give 0.
void paintOnce(CWidgetIQTrace& w, const QSize& size = QSize(600, 400))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    w.paintTo(&painter, QRect(QPoint(0, 0), size));
}

} // namespace

TEST(IqTraceBinsTest, ConstructionDefaults)
{
    CWidgetIQTrace w;
    EXPECT_EQ(w.viewMode(), 0);
    ASSERT_EQ(w.panes().size(), 2);
    EXPECT_EQ(w.binCount(), 0);
    // The flag is up before there is data. It drops only when rebuildBins() has taken a block of
    // more than three samples.
    EXPECT_TRUE(w.dataChanged());
    EXPECT_DOUBLE_EQ(w.fullScale(), 1.0);
    EXPECT_EQ(w.vertDivisions(), 10);
    // The geometry tests build on these margins: a 603 x 301 widget has 603 - 1 - 2 = 600 plot
    // columns and 301 - 0 - 1 = 300 rows.
    EXPECT_EQ(w.iMarginTop, 0);
    EXPECT_EQ(w.iMarginBottom, 1);
    EXPECT_EQ(w.iMarginLeft, 1);
    EXPECT_EQ(w.iMarginRight, 2);
    EXPECT_EQ(w.focusPolicy(), Qt::StrongFocus);
    // With tracking on, move events arrive while no button is held, which the pointer shape near
    // cursor and brackets depends on.
    EXPECT_TRUE(w.hasMouseTracking());
    // Stops the test here on a null menu, since the loop below dereferences it.
    ASSERT_NE(w.contextMenu(), nullptr);
    QStringList entries;
    for (QAction* a : w.contextMenu()->actions())
        entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(entries, (QStringList{"Center Cursor", "-", "Center Bracket 1", "Center Bracket 2"}));
}

TEST(IqTraceBinsTest, BinCountsAndSingleSamples)
{
    // The rows sit on both sides of the two limits: 1023 samples still count as single samples and
    // 1024 do not, and above 1024 the bins begin to hold several samples each.
    const struct {
        int samples;
        int binsUsed;
        int perBin;
        bool single;
    } cases[] = {{4, 4, 1, true}, {1023, 1023, 1, true}, {1024, 1024, 1, false}, {4096, 1024, 4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        CWidgetIQTrace w;
        w.setIQData(ramp(c.samples), {});
        // The bins are filled here, not by setIQData(), so the checks on them have to follow this
        // call.
        w.rebuildBins();
        EXPECT_FALSE(w.dataChanged());
        // binCount() gives the number of samples binned, not of bins in use: 4096 samples fill
        // 1024 bins and it still returns 4096.
        EXPECT_EQ(w.binCount(), c.samples);
        EXPECT_EQ(w.singleSamples(), c.single);
        // Runs over the whole capacity, so that bins beyond the used ones are shown to be empty
        // too: with 4 samples, bin 4 and up.
        for (int b = 0; b < CWidgetIQTrace::BinCapacity; ++b) {
            const CIQBin& bin = w.bins()[b];
            if (b >= c.binsUsed) {
                ASSERT_EQ(bin.iCount, 0) << b;
                continue;
            }
            ASSERT_EQ(bin.iCount, c.perBin) << b;
            // Samples perBin * b .. perBin * b + perBin - 1.
            ASSERT_DOUBLE_EQ(bin.dMinI, c.perBin * b) << b;
            // Bin 3 of the 4096 samples runs from 4 * 3 = 12 to 12 + 4 - 1 = 15.
            ASSERT_DOUBLE_EQ(bin.dMaxI, c.perBin * b + c.perBin - 1) << b;
            // Q falls as the index rises, so the largest Q belongs to the first sample of the bin:
            // -12 in bin 3.
            ASSERT_DOUBLE_EQ(bin.dMaxQ, -c.perBin * b) << b;
        }
    }
}

TEST(IqTraceBinsTest, BinsOfUnevenBlocksFollowTheTruncatedIndex)
{
    // 1500 samples: sample u goes to bin trunc(u * 1024 / 1500).
    CWidgetIQTrace w;
    // About 1.46 samples fall on a bin, so each holds one or two: samples 0 and 1 land in bin 0,
    // sample 2 (1.37) in bin 1, samples 3 (2.05) and 4 (2.73) in bin 2.
    w.setIQData(ramp(1500), {});
    w.rebuildBins();
    QVector<int> expected(CWidgetIQTrace::BinCapacity, 0);
    for (int u = 0; u < 1500; ++u)
        ++expected[int(u * 1024.0 / 1500)];
    for (int b = 0; b < CWidgetIQTrace::BinCapacity; ++b)
        ASSERT_EQ(w.bins()[b].iCount, expected[b]) << b;
}

TEST(IqTraceBinsTest, UpToThreeSamplesKeepTheBins)
{
    CWidgetIQTrace w;
    w.setIQData(ramp(3), {});
    w.rebuildBins();
    // A block this short is not binned, and the flag stays up because the bins do not show the
    // current data.
    EXPECT_TRUE(w.dataChanged());
    EXPECT_EQ(w.binCount(), 0);
    EXPECT_EQ(w.bins()[0].iCount, 0);

    // Second half: bins filled by a good block must outlive a short one. After 8 and then 2
    // samples the bins still describe the 8.
    w.setIQData(ramp(8), {});
    w.rebuildBins();
    w.setIQData(ramp(2), {});
    w.rebuildBins();
    EXPECT_TRUE(w.dataChanged());
    EXPECT_EQ(w.binCount(), 8);
    EXPECT_DOUBLE_EQ(w.bins()[7].dMaxI, 7);
}

TEST(IqTraceBinsTest, MagnitudePhaseAndSteps)
{
    CWidgetIQTrace w;
    // (1, 0), (0, 1), (-1, 0), (0, -1) and one of magnitude 1e-6.
    w.setIQData({complex(1, 0), complex(0, 1), complex(-1, 0), complex(0, -1), complex(0, -1e-6)}, {});
    w.rebuildBins();
    const auto& b = w.bins();
    // The first sample has no predecessor to step from, so its step is 0.
    EXPECT_DOUBLE_EQ(b[0].dStepMin, 0);
    EXPECT_NEAR(b[1].dStepMax, kPi / 2, 1e-12);
    EXPECT_NEAR(b[2].dStepMax, kPi / 2, 1e-12);
    // From angle pi to -pi/2 the plain difference is -3 pi/2. Steps are wrapped by a full turn,
    // which leaves +pi/2.
    EXPECT_NEAR(b[3].dStepMax, kPi / 2, 1e-12);
    EXPECT_NEAR(b[2].dPhaseHigh, kPi, 1e-12);
    EXPECT_NEAR(b[3].dPhaseLow, -kPi / 2, 1e-12);
    // Magnitude 1e-6 or less: phase 0, so the step back to angle 0.
    EXPECT_DOUBLE_EQ(b[4].dPhaseHigh, 0);
    EXPECT_NEAR(b[4].dStepMax, kPi / 2, 1e-12);
    // Only the phase is suppressed for tiny samples; the magnitude is kept as it is. The tolerance
    // is far below 1e-6, so a magnitude set to 0 would fail.
    EXPECT_NEAR(b[4].dMaxMag, 1e-6, 1e-18);
}

TEST(IqTraceBinsTest, ReducedBinsHoldExtremesAndThePlainMeanMagnitude)
{
    // 2048 samples, two per bin: magnitudes 1 and 3 in every bin.
    CWidgetIQTrace w;
    // Bin 100 holds samples 200 and 201: (0, -1) with magnitude 1 and phase -pi/2, then (-3, 0)
    // with magnitude 3 and phase pi.
    w.setIQData(iqtest::samples(2048, [](int i) { return i % 2 ? complex(-3, 0) : complex(0, -1); }), {});
    w.rebuildBins();
    const CIQBin& bin = w.bins()[100];
    EXPECT_EQ(bin.iCount, 2);
    EXPECT_DOUBLE_EQ(bin.dMinMag, 1);
    EXPECT_DOUBLE_EQ(bin.dMaxMag, 3);
    // The plain mean is (1 + 3) / 2 = 2; a root mean square would give about 2.24.
    EXPECT_DOUBLE_EQ(bin.dAvgMag, 2);
    EXPECT_DOUBLE_EQ(bin.dMinI, -3);
    EXPECT_DOUBLE_EQ(bin.dMaxI, 0);
    EXPECT_DOUBLE_EQ(bin.dMinQ, -1);
    EXPECT_DOUBLE_EQ(bin.dMaxQ, 0);
    // The phases of largest and of smallest absolute value.
    EXPECT_NEAR(bin.dPhaseHigh, kPi, 1e-12);
    EXPECT_NEAR(bin.dPhaseLow, -kPi / 2, 1e-12);
    // The step inside the bin goes from -pi/2 to pi, 3 pi/2, and wraps to -pi/2. The step of +pi/2
    // comes from the last sample of bin 99 to the first of bin 100, so steps carry on across bin
    // borders.
    EXPECT_NEAR(bin.dStepMin, -kPi / 2, 1e-12);
    EXPECT_NEAR(bin.dStepMax, kPi / 2, 1e-12);
}

TEST(IqTraceBinsTest, ViewTenKeepsFirstSampleAndMeans)
{
    CWidgetIQTrace w;
    w.setViewMode(10);
    w.setIQData(ramp(4096), {});
    w.rebuildBins();
    const CIQBin& bin = w.bins()[3];
    // View 10 uses the same fields for other values: the minimum fields hold the first sample of
    // the bin and the maximum fields the mean. Bin 3 covers samples 12 to 15, so they read 12 and
    // 54 / 4 = 13.5.
    EXPECT_DOUBLE_EQ(bin.dMinI, 12);
    EXPECT_DOUBLE_EQ(bin.dMinQ, -12);
    EXPECT_DOUBLE_EQ(bin.dMaxI, 13.5);
    EXPECT_DOUBLE_EQ(bin.dMaxQ, -13.5);
    // Magnitude, phase and step read 0 in this view, so code that draws them must not run on bins
    // made for view 10.
    EXPECT_DOUBLE_EQ(bin.dMaxMag, 0);
    EXPECT_DOUBLE_EQ(bin.dAvgMag, 0);
    EXPECT_DOUBLE_EQ(bin.dPhaseHigh, 0);
    EXPECT_DOUBLE_EQ(bin.dStepMax, 0);

    // Back to an extremes view: the same data is binned afresh.
    w.setViewMode(0);
    // The bin fields change their meaning with the view, so leaving view 10 has to raise the flag
    // although no new data came in.
    EXPECT_TRUE(w.dataChanged());
    w.rebuildBins();
    // Sample 15 is the largest of the bin; the mean 13.5 would show that the old bins were kept.
    EXPECT_DOUBLE_EQ(w.bins()[3].dMaxI, 15);
}

TEST(IqTraceBinsTest, MarkerBits)
{
    CWidgetIQTrace w;
    // Bit 0 set in every sample, bit 1 in every other one; the marker list
    // is shorter than the samples.
    QVector<char> markers;
    for (int i = 0; i < 2000; ++i)
        markers << char(1 | (i % 2 ? 2 : 0));
    w.setIQData(ramp(4096), markers);
    w.rebuildBins();
    // Two masks collect the states seen in a bin. Bit 0 was only set, bits 2 and 3 only clear, and
    // bit 1 both, so it appears in either mask: 0x03 and 0x0E. The test looks at the low four bits
    // only.
    EXPECT_EQ(w.bins()[0].ucMarkersSet & 0x0F, 0x03);
    EXPECT_EQ(w.bins()[0].ucMarkersClear & 0x0F, 0x0E);
    // Bin 1000 holds samples past the marker list.
    EXPECT_EQ(w.bins()[1000].ucMarkersSet, 0);
    EXPECT_EQ(w.bins()[1000].ucMarkersClear, 0);
    EXPECT_EQ(w.bins()[1000].iCount, 4);
}

TEST(IqTraceBinsTest, NonFiniteSamplesAreLeftOutOfTheValues)
{
    CWidgetIQTrace w;
    QVector<complex> s = ramp(2048);
    s[0] = complex(kNaN, 0);           // bin 0: one finite sample left
    s[2] = complex(kInf, 1);           // bin 1: none left
    s[3] = complex(1, -kInf);
    // Markers are set for all samples, also for those whose value is not finite.
    w.setIQData(s, QVector<char>(2048, char(1)));
    w.rebuildBins();
    const auto& b = w.bins();
    // iCount includes samples that are not finite and iValueCount leaves them out. Averages rest
    // on the second: the mean magnitude of bin 0 is that of sample 1 alone, |(1, -1)| = sqrt(2).
    EXPECT_EQ(b[0].iCount, 2);
    EXPECT_EQ(b[0].iValueCount, 1);
    EXPECT_DOUBLE_EQ(b[0].dMinI, 1);
    EXPECT_DOUBLE_EQ(b[0].dMaxI, 1);
    EXPECT_DOUBLE_EQ(b[0].dAvgMag, std::sqrt(2.0));
    EXPECT_EQ(b[1].iCount, 2);
    EXPECT_EQ(b[1].iValueCount, 0);
    // The marker of a sample counts even if its value does not.
    EXPECT_EQ(b[1].ucMarkersSet, 1);
    // Covers bin 1, which has no value at all, and the bins after it, whose first step has to
    // reach back across the gap.
    for (const CIQBin& bin : b) {
        ASSERT_TRUE(std::isfinite(bin.dMinI) && std::isfinite(bin.dMaxMag) && std::isfinite(bin.dAvgMag)
                    && std::isfinite(bin.dStepMin) && std::isfinite(bin.dStepMax));
    }
}

TEST(IqTraceScaleTest, RealValuesView)
{
    // Each scale has ten steps with its top on a step. For -4 and 7 the step is 2: the top is 8
    // and the bottom 8 - 20 = -12. For 0.02 and 2.01 a step of 0.2 would run from 0.2 to 2.2 and
    // miss 0.02, so the step becomes 0.5.
    const struct {
        QList<double> values;
        double lo;
        double hi;
    } cases[] = {
        {QVector<double>(100, 2.0).toList(), 0, 2},
        {QVector<double>(100, -1.0).toList(), -3, 2},
        {{}, -1, 0},
        {{0.1, 0.95}, 0, 1},
        {{-4.0, 7.0}, -12, 8},
        // The first step leaves the bottom uncovered: one step wider.
        {{0.02, 2.01}, -2.5, 2.5},
        // Non-finite values are left out; with none finite the block scales
        // as an empty one.
        {{kNaN, 2.0, kInf, 2.0, -kInf}, 0, 2},
        {{kNaN, kInf, -kInf}, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<double>(c.values.begin(), c.values.end())));
        CWidgetIQTrace w;
        w.setViewMode(9);
        w.setAutoScale(true);
        // With auto-scale on, setRealData() rescales at once, so the view and the switch are set
        // before it.
        w.setRealData(c.values);
        EXPECT_NEAR(w.scaleMin(), c.lo, 1e-12);
        EXPECT_NEAR(w.fullScale(), c.hi, 1e-12);
        EXPECT_EQ(w.vertDivisions(), 10);
    }
}

TEST(IqTraceScaleTest, VoltAndWattViews)
{
    // The tops lie a tenth above the peak rounded up to tenths: 1.23 gives 1.3 + 0.1 = 1.4, and a
    // peak of 0.5 still gets 1.1. In the watt views 5 and 6 the peak is squared first and the full
    // scale is the root of the top: |(1, 1)| squared is 2, hence sqrt(2.1).
    const struct {
        int view;
        complex peak;   // the largest sample
        double fullScale;
        int divisions;
    } cases[] = {
        {7, complex(0.5, 0), 1.1, 11},          {8, complex(0, 1), 1.1, 11},
        {7, complex(0, 1.23), 1.4, 14},         {7, complex(9.85, 0), 10.0, 10},
        {5, complex(0.5, 0), std::sqrt(1.1), 11}, {6, complex(1, 1), std::sqrt(2.1), 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        SCOPED_TRACE(std::abs(c.peak));
        CWidgetIQTrace w;
        w.setViewMode(c.view);
        // The last two samples are not finite and must not count towards the peak.
        w.setIQData({complex(0.1, 0), c.peak, complex(kNaN, 1), complex(kInf, 0)}, {});
        // Switching auto-scale on computes the scale from the data already there.
        w.setAutoScale(true);
        EXPECT_NEAR(w.fullScale(), c.fullScale, 1e-12);
        EXPECT_EQ(w.vertDivisions(), c.divisions);
        EXPECT_DOUBLE_EQ(w.scaleMin(), 0);
    }
}

TEST(IqTraceScaleTest, WhenTheScaleFollows)
{
    CWidgetIQTrace w;
    w.setViewMode(7);
    w.setAutoScale(true);
    // Without data the volt view falls back to its smallest scale.
    EXPECT_NEAR(w.fullScale(), 1.1, 1e-12);
    // setIQData leaves the scale; a view change recomputes it.
    w.setIQData({complex(3, 0), complex(0, 0), complex(0, 0), complex(0, 0)}, {});
    EXPECT_NEAR(w.fullScale(), 1.1, 1e-12);
    w.setViewMode(8);
    EXPECT_NEAR(w.fullScale(), 3.1, 1e-12);
    // Views without a rule store nothing; neither does a view out of range.
    for (int view : {0, 1, 2, 3, 4, 10, 11, -1}) {
        // Plants a value that no scale rule yields, so that any write by the view change shows up.
        w.setFullScale(0.25);
        w.setViewMode(view);
        EXPECT_DOUBLE_EQ(w.fullScale(), 0.25) << view;
    }
    // Auto-scale off: nothing changes.
    w.setAutoScale(false);
    // View 7 has a rule and would give 3.1 for this data if auto-scale were still on.
    w.setViewMode(7);
    EXPECT_DOUBLE_EQ(w.fullScale(), 0.25);
}

TEST(IqTraceScaleTest, FullScaleSetterIgnoresUnusableValues)
{
    CWidgetIQTrace w;
    w.setFullScale(2.5);
    for (double v : {0.0, -1.0, kNaN, kInf, -kInf})
        w.setFullScale(v);
    // Zero, negative and non-finite values leave the last good one standing.
    EXPECT_DOUBLE_EQ(w.fullScale(), 2.5);
}

TEST(IqTracePaneTest, LayoutOfEveryView)
{
    for (bool markerPane : {false, true}) {
        for (int view = -1; view <= 11; ++view) {
            SCOPED_TRACE(view);
            SCOPED_TRACE(markerPane);
            CWidgetIQTrace w;
            w.setMarkerPaneVisible(markerPane);
            w.setViewMode(view);
            const double h = markerPane ? 2.0 / 3.0 : 1.0;
            QVector<QPair<double, double>> expected;   // height, top
            if (view == 0)
                expected = {{h / 2, 0}, {h / 2, h / 2}};
            else
                expected = {{h, 0}};
            if (markerPane)
                expected.append({1 - h, h});
            // Guards the indexing below against a wrong pane count.
            ASSERT_EQ(w.panes().size(), expected.size());
            for (int i = 0; i < expected.size(); ++i) {
                EXPECT_DOUBLE_EQ(w.panes()[i].dHeight, expected[i].first);
                EXPECT_DOUBLE_EQ(w.panes()[i].dTop, expected[i].second);
            }
        }
    }
}

TEST(IqTracePaneTest, UnitTextOfEveryView)
{
    // Indexed by view number. The degree sign is written as UTF-8 bytes, hence fromUtf8(). View 11
    // is out of range and has no unit.
    const char* units[] = {"", "\xC2\xB0", "Hz", "dB", "dB", "W", "W", "V", "V", "V", "dB", ""};
    CWidgetIQTrace w;
    for (int view = 0; view <= 11; ++view) {
        w.setViewMode(view);
        EXPECT_EQ(w.unitText(), QString::fromUtf8(units[view])) << view;
    }
    w.setViewMode(3);
    // An empty block clears the unit text, which was dB in view 3.
    w.setIQData({}, {});
    EXPECT_TRUE(w.unitText().isEmpty());
}

TEST(IqTracePaneTest, GeometryAfterAPaint)
{
    CWidgetIQTrace w;
    w.setMarkerPaneVisible(true);
    w.setTimeStart(0);
    w.setTimeStop(100);
    paintOnce(w, QSize(603, 301));   // inner height 300, plot width 600
    ASSERT_EQ(w.panes().size(), 3);
    const CIQPane& i = w.panes()[0];
    const CIQPane& q = w.panes()[1];
    const CIQPane& m = w.panes()[2];
    // Neighbouring panes can share rows: pane 0 ends at 100 while pane 1 starts at 99.
    EXPECT_EQ(i.topPixel(), 0);
    EXPECT_EQ(i.bottomPixel(), 100);
    EXPECT_EQ(q.topPixel(), 99);
    EXPECT_EQ(q.bottomPixel(), 199);
    EXPECT_EQ(m.topPixel(), 199);
    EXPECT_EQ(m.bottomPixel(), 299);
    EXPECT_DOUBLE_EQ(i.dNormTop, 1.0);
    EXPECT_DOUBLE_EQ(m.dNormTop, 1.0);
    // Data area: 10 pixels free at top and bottom.
    EXPECT_EQ(i.yOfValue(1.0), 10);
    EXPECT_EQ(i.yOfValue(0.0), 90);
    // Row 110 although topPixel() is 99, so a data row is not topPixel() + 10 in every pane.
    EXPECT_EQ(q.yOfValue(1.0), 110);
    EXPECT_EQ(i.pixelOfX(0), 1);
    // 50 of 100 is half of the 600 plot columns, added to the left edge at 1.
    EXPECT_EQ(i.pixelOfX(50), 301);
    EXPECT_EQ(i.pixelOfX(100), 601);
    EXPECT_DOUBLE_EQ(i.xAtPixel(301), 50);
    // Both ends count as inside: columns 1 to 601 and rows 0 to 100.
    EXPECT_TRUE(i.contains(1, 0));
    EXPECT_TRUE(i.contains(601, 100));
    EXPECT_FALSE(i.contains(0, 50));
    EXPECT_FALSE(i.contains(602, 50));
    EXPECT_FALSE(i.contains(300, 101));

    // Rows back to values, per scale kind.
    EXPECT_NEAR(w.valueAtY(10, CWidgetIQTrace::ScaleIQ, 0), 1.0, 0.02);
    EXPECT_NEAR(w.valueAtY(90, CWidgetIQTrace::ScaleIQ, 0), -1.0, 0.02);
    EXPECT_NEAR(w.valueAtY(250, CWidgetIQTrace::ScaleMarker, 2), 2.0, 0.1);
    // A pane index outside the list gives 0.
    EXPECT_DOUBLE_EQ(w.valueAtY(50, CWidgetIQTrace::ScaleIQ, 3), 0);
    EXPECT_DOUBLE_EQ(w.valueAtY(50, CWidgetIQTrace::ScaleIQ, -1), 0);
}

TEST(IqTracePaneTest, ValueAtYPerKind)
{
    CWidgetIQTrace w;
    w.setViewMode(5);
    w.setFullScale(2.0);
    w.setFrequencyRange(1000);
    paintOnce(w, QSize(400, 221));   // inner height 220, data area 200 (rows 10 .. 210)
    // Row 110.5 is the middle: r = 0.5.
    const int mid = 110;
    // For row 110 this is 1 - 99.5 / 200 = 0.5025, the position each scale kind below converts.
    const double r = 1 - (mid - 10 - 0.5) / 200.0;
    EXPECT_NEAR(w.valueAtY(mid, CWidgetIQTrace::ScaleIQ, 0), 2 * r - 1, 1e-12);
    EXPECT_NEAR(w.valueAtY(mid, CWidgetIQTrace::ScaleMarker, 0), 4 * r, 1e-12);
    EXPECT_NEAR(w.valueAtY(mid, CWidgetIQTrace::ScaleDecibel, 0), (r - 1) * 100, 1e-12);
    EXPECT_NEAR(w.valueAtY(mid, CWidgetIQTrace::ScalePhase, 0), (2 * r - 1) * kPi, 1e-12);
    // View 5 shows watts, so the linear scale ends at the full scale squared: 2 * 2 = 4. View 7
    // further down shows volts and ends at 2.
    EXPECT_NEAR(w.valueAtY(mid, CWidgetIQTrace::ScaleLinear, 0), r * 4.0, 1e-12);
    EXPECT_NEAR(w.valueAtY(mid, CWidgetIQTrace::ScaleFrequency, 0), (2 * r - 1) * 1000, 1e-12);
    // An unknown scale kind returns the position itself.
    EXPECT_NEAR(w.valueAtY(mid, 99, 0), r, 1e-12);
    // Without a frequency range the scale ends at plus and minus the sample rate, not half of it.
    w.setFrequencyRange(0);
    w.setSampleRate(8000);
    EXPECT_NEAR(w.valueAtY(mid, CWidgetIQTrace::ScaleFrequency, 0), (2 * r - 1) * 8000, 1e-12);
    w.setViewMode(7);
    paintOnce(w, QSize(400, 221));
    EXPECT_NEAR(w.valueAtY(mid, CWidgetIQTrace::ScaleLinear, 0), r * 2.0, 1e-12);
}

TEST(IqTracePaneTest, NoDivisionByZeroInTheGeometry)
{
    CWidgetIQTrace w;
    // Not painted yet.
    EXPECT_DOUBLE_EQ(w.valueAtY(5, CWidgetIQTrace::ScaleIQ, 0), 0);
    EXPECT_EQ(w.panes()[0].pixelOfX(0.5), 0);
    EXPECT_DOUBLE_EQ(w.panes()[0].xAtPixel(10), 0);
    // A pane too low for a data area.
    paintOnce(w, QSize(300, 30));
    EXPECT_DOUBLE_EQ(w.valueAtY(5, CWidgetIQTrace::ScaleIQ, 0), 0);
    // A view without a scale: top position 0.
    w.setViewMode(11);
    paintOnce(w, QSize(300, 300));
    EXPECT_DOUBLE_EQ(w.panes()[0].dNormTop, 0);
    EXPECT_DOUBLE_EQ(w.valueAtY(5, CWidgetIQTrace::ScaleIQ, 0), 0);
    // With a top position of 0 there is no scale to spread values over, so they share one row.
    EXPECT_EQ(w.panes()[0].yOfValue(0.5), w.panes()[0].yOfValue(0));
    // An empty or reversed time span puts every x at pixel 0.
    for (double stop : {0.0, -1.0, kNaN}) {
        w.setTimeStop(stop);
        paintOnce(w, QSize(300, 300));
        EXPECT_EQ(w.panes()[0].pixelOfX(0.5), 0);
        EXPECT_DOUBLE_EQ(w.panes()[0].xAtPixel(100), 0);
    }
}

TEST(IqTraceLinesTest, CursorAndBrackets)
{
    CWidgetIQTrace w;
    w.setTimeStart(0);
    w.setTimeStop(10);
    w.setCursorPosition(5);
    w.slotCenterBr1();   // 5
    QList<double> positions, directions;
    QList<QColor> colours;
    // The two flags switch the cursor and the brackets on, in this order. Lines come out as
    // cursor, bracket 1, bracket 2.
    w.collectLines(positions, colours, directions, true, true);
    // Bracket 2 sits at 0, left of bracket 1.
    EXPECT_EQ(positions, (QList<double>{5, 5, 0}));
    // A direction is the side its tick points to: bracket 1 at 5 points left and bracket 2 at 0
    // points right, towards each other. The cursor has none.
    EXPECT_EQ(directions, (QList<double>{0, -1, 1}));
    const CColorRepository colours0;
    EXPECT_EQ(colours, (QList<QColor>{colours0.getColor(ColorSlot::TriggerSymbol, true),
                                      colours0.getColor(ColorSlot::PrimaryMarker, true),
                                      colours0.getColor(ColorSlot::PrimaryMarker, true)}));
    w.slotCenterBr2();
    // The lists are replaced on each call, not added to.
    w.collectLines(positions, colours, directions, false, true);
    EXPECT_EQ(positions, (QList<double>{5, 5}));
    // Both brackets now stand at 5, so neither has a side to point to.
    EXPECT_EQ(directions, (QList<double>{0, 0}));
    // Outside the time span: left out.
    w.setTimeStart(6);
    w.collectLines(positions, colours, directions, true, true);
    EXPECT_TRUE(positions.isEmpty());
    EXPECT_TRUE(colours.isEmpty());
    EXPECT_TRUE(directions.isEmpty());
}

TEST(IqTraceLinesTest, ExtremeFirstSampleNumbers)
{
    // Sample numbers near the ends of the 64-bit range: the readout holds
    // the number inside it.
    for (qint64 first : {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min(), qint64(1)}) {
        SCOPED_TRACE(first);
        CWidgetIQTrace w;
        w.setFirstSampleNumber(first);
        // Wide enough that a position near 2^63, about 9.2e18, is still on the axis and only the
        // sample number is put to the test.
        w.setTimeStart(-1e30);
        w.setTimeStop(1e30);
        w.setIQData(iqtest::tone(100, 0.5, 8), {});
        paintOnce(w);
        qint64 reported = 0;
        int reports = 0;
        QObject::connect(&w, &CWidgetIQTrace::mouseCsrData, [&](qint64 s, complex, double) {
            reported = s;
            ++reports;
        });
        // Doubles near 2^63 are 1024 or more apart, so the + 10 is lost there. The extreme cases
        // can therefore check limits only, while first number 1 gives exactly 1 + 10 = 11.
        w.setCursorPosition((double(first) - 1) + 10);
        if (first == 1) {
            ASSERT_EQ(reports, 1);
            EXPECT_EQ(reported, 11);
        } else if (reports && first > 0) {
            EXPECT_EQ(reported, std::numeric_limits<qint64>::max());
        } else if (reports) {
            // Only the smallest first number gets here, so first + 100 below cannot overflow.
            EXPECT_GE(reported, first);
            EXPECT_LT(reported, first + 100);
        }
    }
}
