// The spectrum and waterfall widget: settings, the spectra of I/Q blocks,
// the history, colour maps, the waterfall image and what the paint draws.
#include "plots/qtwidgetspectrumex.h"

#include "displaytestsupport.h"
#include "foundation/ccolorrepository.h"
#include "foundation/colorslots.h"
#include "foundation/tracer.h"
#include "recordingpaintdevice.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>
#include <limits>

namespace {

// A complex tone of constant amplitude starting at phase 0. With n samples a frequency of k / n
// falls exactly on the bin k above the centre.
QVector<complex> tone(int n, double amplitude, double cyclesPerSample)
{
    QVector<complex> data(n);
    for (int i = 0; i < n; ++i)
        data[i] = std::polar(amplitude, 2 * M_PI * cyclesPerSample * i);
    return data;
}

// The window-weighted sum of a block as a direct oracle for one bin.
double binMagnitude(const QVector<complex>& data, int start, int n, int bin)
{
    std::vector<double> w(static_cast<size_t>(n));
    // The weights come from the same class the program has its windows from, so the oracle is
    // independent for the transform but not for the window.
    CFFT::WindowCoefficients(w.data(), n, CFFT::BlackmanHarris4);
    complex sum = 0;
    // Bin n / 2 stands for frequency 0; lower bins are negative frequencies. The caller must make
    // sure that start + n does not exceed the data.
    for (int m = 0; m < n; ++m)
        sum += data[start + m] * w[size_t(m)] * std::polar(1.0, -2 * M_PI * double(bin - n / 2) * m / n);
    // Only n is divided out, not the window's gain. A constant of 1 therefore reads the window's
    // mean, 0.35875 or about -8.9 dB.
    return std::abs(sum) / n;
}

// Takes the waiting entries out of the tracer and keeps each text from its 15th character on. A
// call with the result thrown away serves to start from an empty tracer.
QStringList traceLines(Tracer& tracer)
{
    QStringList lines;
    for (const TraceEntry& e : tracer.takeTraceEntries())
        lines << e.text.mid(14);
    return lines;
}

// Matches a prefix, as a painted text may go on after it. Gives null when none fits; the pointer
// is good only as long as records lives.
const PaintRecord* textStartingWith(const QVector<PaintRecord>& records, const QString& start)
{
    for (const PaintRecord& r : records)
        if (r.kind == PaintRecord::Text && r.text.startsWith(start))
            return &r;
    return nullptr;
}

// The image has the widget's size, so pixel positions in it are widget coordinates. The magenta
// ground makes areas that were not painted stand out.
QImage renderImage(QWidget& widget, const QSize& size)
{
    widget.resize(size);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    widget.render(&image);
    return image;
}

// Each test starts with a new plot, so history, references and display mode do not carry over.
class SpectrumTest : public ::testing::Test
{
protected:
    void SetUp() override { CColorRepository::resetSharedState(); }
    QtWidgetSpectrumEx plot;
};

} // namespace

TEST_F(SpectrumTest, ConstructionDefaults)
{
    EXPECT_EQ(plot.fftLength(), 256);
    EXPECT_EQ(plot.waterfallDepth(), 500);
    EXPECT_EQ(plot.displayMode(), QtWidgetSpectrumEx::SpectrumView);
    EXPECT_TRUE(plot.legendVisible());
    EXPECT_FALSE(plot.mouseReadoutEnabled());
    EXPECT_TRUE(plot.isStale());
    EXPECT_DOUBLE_EQ(plot.sampleRate(), 1.0);
    EXPECT_DOUBLE_EQ(plot.levelRange(), 100);
    EXPECT_DOUBLE_EQ(plot.referenceLevel(), 0);
    EXPECT_EQ(plot.iMarginTop, 6);
    EXPECT_EQ(plot.iMarginBottom, 6);
    EXPECT_EQ(plot.iMarginLeft, 6);
    EXPECT_EQ(plot.iMarginRight, 6);
    EXPECT_EQ(plot.focusPolicy(), Qt::StrongFocus);
    EXPECT_TRUE(plot.hasMouseTracking());
    ASSERT_EQ(plot.windowTable().size(), 256u);
    // The window's four terms nearly cancel at the start: 0.35875 - 0.48829 + 0.14128 - 0.01168 =
    // 0.00006. They add up to 1 at index 128, so the window is the periodic one, whose peak is at
    // exactly n / 2.
    EXPECT_NEAR(plot.windowTable()[0], 0.00006, 1e-15);
    EXPECT_NEAR(plot.windowTable()[128], 1.0, 1e-15);
    // One colour for each whole step from 0 down to -100, both ends included.
    EXPECT_EQ(plot.colourTable().size(), 101);
    QStringList texts;
    for (QAction* a : plot.colourMenu()->actions())
        texts << a->text();
    EXPECT_EQ(texts, (QStringList{"Rainbow", "Black/White", "Green", "Noise (Blue)"}));
}

TEST_F(SpectrumTest, FftLengthIsRoundedUpToAPowerOfTwo)
{
    // The request is rounded up to the next power of two and held between 16 and 8192: 17 gives
    // 32, 100000 gives 8192, and a negative length gives 16.
    const struct {
        int requested;
        int length;
    } cases[] = {{1000, 1024}, {5, 16}, {100000, 8192}, {16, 16}, {8192, 8192}, {17, 32}, {-3, 16}};
    for (const auto& c : cases) {
        plot.setFftLength(c.requested);
        EXPECT_EQ(plot.fftLength(), c.length) << c.requested;
        EXPECT_EQ(plot.windowTable().size(), size_t(c.length)) << c.requested;
    }

    plot.setFftLength(64);
    plot.setIQData(tone(64, 1, 0.25));
    plot.setReferenceTrace({1, 2}, 1);
    // 60 is rounded up to the 64 already in use, so nothing changes and the data stay.
    plot.setFftLength(60);
    EXPECT_EQ(plot.spectrumHistory().size(), 1) << "the same length keeps the data";
    EXPECT_EQ(plot.referenceTrace(1).size(), 2);
    // A real change throws away history and references, since their bins would no longer match the
    // new length.
    plot.setFftLength(128);
    EXPECT_TRUE(plot.spectrumHistory().isEmpty());
    EXPECT_TRUE(plot.referenceTrace(1).isEmpty());
    EXPECT_NEAR(plot.windowTable()[64], 1.0, 1e-15);
}

TEST_F(SpectrumTest, WaterfallDepthKeepsTheNewestSpectra)
{
    plot.setFftLength(16);
    plot.setIQData(tone(16, 1, 0));
    // Both values lie outside the permitted depths. They are refused, not limited, and the history
    // survives.
    for (int n : {49, 2001}) {
        plot.setWaterfallDepth(n);
        EXPECT_EQ(plot.waterfallDepth(), 500) << n;
        EXPECT_EQ(plot.spectrumHistory().size(), 1) << n;
    }
    // The smallest depth is accepted, and taking on a new depth starts an empty history.
    plot.setWaterfallDepth(50);
    EXPECT_EQ(plot.waterfallDepth(), 50);
    EXPECT_TRUE(plot.spectrumHistory().isEmpty());

    // Block i carries a DC level of i + 1: each spectrum is told by its bin 8.
    for (int i = 0; i < 60; ++i)
        plot.setIQData(QVector<complex>(16, complex(i + 1, 0)));
    // The history holds one spectrum more than the depth. Of 60 blocks the last 51 remain, so the
    // oldest is the tenth, with an amplitude of 10.
    ASSERT_EQ(plot.spectrumHistory().size(), 51);
    // A constant signal reads the window's mean in the centre bin, here bin 8 of 16.
    const double dc = 20 * std::log10(0.35875);
    EXPECT_NEAR(plot.spectrumHistory().first()[8], dc + 20 * std::log10(10.0), 1e-9);
    EXPECT_NEAR(plot.spectrumHistory().last()[8], dc + 20 * std::log10(60.0), 1e-9);
}

TEST_F(SpectrumTest, BlocksOverlapByHalf)
{
    // A block of 1.5 N samples yields two transforms, at 0 and at N / 2, whose results are
    // averaged into one spectrum.
    const int N = 64;
    plot.setFftLength(N);
    // Zeros, then a DC level: the two blocks of 1.5 N see different halves.
    QVector<complex> data(N + N / 2, complex(0, 0));
    // The first 32 of the 96 samples stay zero: the first transform sees half zeros, the second
    // only ones.
    for (int i = N / 2; i < data.size(); ++i)
        data[i] = complex(1, 0);
    plot.setIQData(data);
    ASSERT_EQ(plot.spectrumHistory().size(), 1);
    // The mean is taken of the magnitudes, neither of powers nor of dB values. The 1e-16 added
    // before the logarithm sets the floor at -320 dB.
    const double expected = (binMagnitude(data, 0, N, N / 2) + binMagnitude(data, N / 2, N, N / 2)) / 2;
    EXPECT_NEAR(plot.spectrumHistory().last()[N / 2], 20 * std::log10(expected + 1e-16), 1e-9);

    // Exactly N: one block.
    const QVector<complex> one = tone(N, 0.5, 5.0 / N);
    plot.setIQData(one);
    // Five cycles in 64 samples fall on bin 32 + 5 = 37, with no averaging involved.
    EXPECT_NEAR(plot.spectrumHistory().last()[N / 2 + 5], 20 * std::log10(binMagnitude(one, 0, N, N / 2 + 5)),
                1e-9);

    // Shorter than N: no block, -320 dB everywhere.
    plot.setIQData(tone(N - 1, 1, 0));
    // Even a block too short for a transform adds a spectrum of its own.
    ASSERT_EQ(plot.spectrumHistory().size(), 3);
    EXPECT_EQ(plot.spectrumHistory().last(), QVector<double>(N, -320.0));
}

TEST_F(SpectrumTest, ToneAtAnEighthOfTheRateReadsTheWindowGain)
{
    plot.setFftLength(1024);
    plot.setIQData(tone(4096, 0.01, 1.0 / 8));
    const QVector<double>& s = plot.spectrumHistory().last();
    const int peak = int(std::max_element(s.begin(), s.end()) - s.begin());
    // An eighth of 1024 bins is 128 above the centre bin 512.
    EXPECT_EQ(peak, 512 + 128);
    // The tone lies exactly on a bin, so the peak is the full window gain: -40 dB - 8.9 dB, about
    // -48.9 dB. The overlapping transforms all give the same magnitude, so averaging leaves it
    // alone.
    EXPECT_NEAR(s[peak], 20 * std::log10(0.01 * 0.35875), 1e-9);
}

TEST_F(SpectrumTest, OverlongBlockIsRefusedWithADebugLine)
{
    Tracer tracer;
    tracer.setTraceMask(0x1F);
    // Drops entries left from before, so the comparison below sees only the line caused by this
    // block.
    traceLines(tracer);
    plot.setFftLength(8192);
    // One sample more than permitted.
    QVector<complex> data(QtWidgetSpectrumEx::MaxIQSamples + 1, complex(0.5, 0));
    plot.setIQData(data);
    EXPECT_TRUE(plot.spectrumHistory().isEmpty());
    EXPECT_EQ(traceLines(tracer),
              QStringList{"Data block length exceeds max. permissible length in FFT view (4 MSa)."});
    // With the last sample gone the length is exactly the maximum, which is accepted. The moved
    // block takes the place of the copied one in this call.
    data.removeLast();
    plot.setIQData(std::move(data));
    ASSERT_EQ(plot.spectrumHistory().size(), 1);
    // Bin 4096 is the centre of 8192 and holds the constant 0.5 times the window's mean.
    EXPECT_NEAR(plot.spectrumHistory().last()[4096], 20 * std::log10(0.5 * 0.35875), 1e-9);
    EXPECT_TRUE(traceLines(tracer).isEmpty());
    tracer.setTraceMask(0x0F);
}

TEST_F(SpectrumTest, ReferenceTracesAreMagnitudesInDb)
{
    // The sign is dropped, so -0.01 reads -40 dB. Zero reads -640 dB, a lower floor than the -320
    // dB of the spectra.
    plot.setReferenceTrace({1.0, 0.1, 0.0, -0.01}, 2);
    const QVector<double> r = plot.referenceTrace(2);
    ASSERT_EQ(r.size(), 4);
    EXPECT_NEAR(r[0], 0, 1e-12);
    EXPECT_NEAR(r[1], -20, 1e-12);
    EXPECT_NEAR(r[2], -640, 1e-9);
    EXPECT_NEAR(r[3], -40, 1e-12);
    // References are numbered 1 to 4; 0 and 5 are ignored.
    plot.setReferenceTrace({1.0}, 0);
    plot.setReferenceTrace({1.0}, 5);
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(plot.referenceTrace(n).size(), n == 2 ? 4 : 0) << n;
}

TEST_F(SpectrumTest, SettersRefuseUnusableValues)
{
    plot.setSampleRate(2e8);
    plot.setLevelRange(150);
    plot.setReferenceLevel(-10);
    // Rate and range must be finite and above zero. For the reference level a negative value is
    // fine and only NaN is tried as unusable.
    for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        plot.setSampleRate(bad);
        plot.setLevelRange(bad);
    }
    plot.setReferenceLevel(std::nan(""));
    EXPECT_DOUBLE_EQ(plot.sampleRate(), 2e8);
    EXPECT_DOUBLE_EQ(plot.levelRange(), 150);
    EXPECT_DOUBLE_EQ(plot.referenceLevel(), -10);
}

TEST_F(SpectrumTest, ColourMaps)
{
    EXPECT_EQ(QtWidgetSpectrumEx::colourOfPercentage(0, -1), qRgb(253, 248, 0));
    const struct {
        int map;
        QRgb top;
        QRgb bottom;
    } cases[] = {{0, qRgb(255, 255, 0), qRgb(0, 0, 64)},
                 {1, qRgb(16, 16, 16), qRgb(240, 240, 240)},
                 {2, qRgb(48, 192, 48), qRgb(0, 0, 0)},
                 {3, qRgb(16, 16, 64), qRgb(0, 0, 0)},
                 {7, qRgb(255, 255, 0), qRgb(0, 0, 64)}};
    for (const auto& c : cases) {
        // The argument runs from 0 at the top to -100 at the bottom and is held at the nearer end
        // beyond: 20 gives the top colour, -250 the bottom one. An unknown map such as 7 behaves
        // like map 0.
        EXPECT_EQ(QtWidgetSpectrumEx::colourOfPercentage(c.map, 0), c.top) << c.map;
        EXPECT_EQ(QtWidgetSpectrumEx::colourOfPercentage(c.map, -100), c.bottom) << c.map;
        EXPECT_EQ(QtWidgetSpectrumEx::colourOfPercentage(c.map, 20), c.top) << c.map;
        EXPECT_EQ(QtWidgetSpectrumEx::colourOfPercentage(c.map, -250), c.bottom) << c.map;
    }
    // Half way in map 0: stop 2 exactly.
    EXPECT_EQ(QtWidgetSpectrumEx::colourOfPercentage(0, -50), qRgb(192, 0, 0));

    // Choosing a map refills the table at once, without a paint. Entry k is the colour for -k.
    plot.col_green();
    EXPECT_EQ(plot.colourMap(), 2);
    EXPECT_EQ(plot.colourTable()[0], qRgb(48, 192, 48));
    EXPECT_EQ(plot.colourTable()[100], qRgb(0, 0, 0));
    plot.col_noise();
    EXPECT_EQ(plot.colourTable()[25], QtWidgetSpectrumEx::colourOfPercentage(3, -25));
    plot.col_blackwhite();
    EXPECT_EQ(plot.colourMap(), 1);
    plot.col_rainbow();
    EXPECT_EQ(plot.colourTable()[1], qRgb(253, 248, 0));
}

TEST_F(SpectrumTest, AveragedTraceIsTheClampedMeanOfTheHistory)
{
    plot.setFftLength(16);
    plot.setIQData(QVector<complex>(16, complex(1, 0)));
    // Eight samples are too few for a length of 16, so this spectrum is -320 dB throughout.
    plot.setIQData(QVector<complex>(8, complex(1, 0)));   // -320 dB: held at -101
    plot.resize(300, 200);
    // The average is worked out during the paint; until then the plot counts as stale.
    recordWidget(plot, QSize(300, 200));
    EXPECT_FALSE(plot.isStale());
    const QVector<double>& current = plot.currentTrace();
    ASSERT_EQ(current.size(), 16);
    // The short block is held at -101 before averaging, giving (-8.9 - 101) / 2, about -55 dB.
    // Taking -320 as it is would drag the mean to about -164 dB.
    EXPECT_NEAR(current[8], (20 * std::log10(0.35875) - 101) / 2, 1e-9);
    EXPECT_NEAR(current[0], -101, 1e-9);

    // Ready-made spectra without I/Q data stay as set, also after a repaint.
    QtWidgetSpectrumEx check;
    check.setSpectrum({-10, -20, -30});
    // Marks the trace as stale, so the next paint runs its update with an empty history. The
    // update must leave the trace set above alone.
    check.col_green();
    EXPECT_TRUE(check.isStale());
    const QVector<PaintRecord> records = recordWidget(check, QSize(300, 200));
    EXPECT_EQ(check.currentTrace(), (QVector<double>{-10, -20, -30}));
    int polylines = 0;
    // The trace is recorded as a polygon and is told apart by its three points.
    for (const PaintRecord& r : records)
        polylines += r.kind == PaintRecord::Polygon && r.points.size() == 3;
    EXPECT_EQ(polylines, 1);
}

TEST_F(SpectrumTest, WaterfallRowsShowTheHistoryNewestFirst)
{
    plot.setFftLength(16);
    plot.setLegendVisible(false);
    plot.setDisplayMode(QtWidgetSpectrumEx::WaterfallView);
    plot.setReferenceLevel(0);
    plot.setLevelRange(100);
    // Older: -50.5 dB at DC; newer: -20.5 dB at DC (whole dB after truncation: -50, -20).
    plot.setIQData(QVector<complex>(16, complex(std::pow(10.0, -50.5 / 20.0) / 0.35875, 0)));
    // Dividing by the window's mean cancels its gain, so the centre bin reads the wanted level
    // itself.
    plot.setIQData(QVector<complex>(16, complex(std::pow(10.0, -20.5 / 20.0) / 0.35875, 0)));
    const QSize size(331, 120);
    const QImage shot = renderImage(plot, size);
    const QImage& image = plot.waterfallImage();
    // The colour bar takes 30 pixels at the right and leaves 301 for the image, which puts bin 8
    // in column 8 * 300 / 15 = 160.
    ASSERT_EQ(image.size(), QSize(size.width() - 30, size.height()));
    const QRgb fill = plot.colourTable()[100];
    // Column of bin 8 (DC): x = 8 * (w - 1) / 15.
    const int dcColumn = 8 * (image.width() - 1) / 15;
    // The newest spectrum is in row 0. Its -20.5 dB is cut towards zero to -20, which picks entry
    // 20 of the table.
    EXPECT_EQ(image.pixel(dcColumn, 0), plot.colourTable()[20]);
    EXPECT_EQ(image.pixel(dcColumn, 1), plot.colourTable()[50]);
    // Two spectra fill two rows; the rows below them take the colour of the bottom of the range.
    for (int row = 2; row < image.height(); ++row)
        ASSERT_EQ(image.pixel(dcColumn, row), fill) << row;
    // Away from the grid lines the widget shows the same rows.
    const int x = image.width() / 40;
    EXPECT_EQ(shot.pixel(x, 60), fill);
    EXPECT_EQ(shot.pixel(x, 90), fill);
    // Colour bar: the top cell at the reference level, the bottom one at
    // the bottom of the range.
    EXPECT_EQ(shot.pixel(size.width() - 10, 3), QtWidgetSpectrumEx::colourOfPercentage(0, 0));
    EXPECT_EQ(shot.pixel(size.width() - 10, size.height() - 3), QtWidgetSpectrumEx::colourOfPercentage(0, -100));

    // A range too wide for a colour per dB: computed per pixel, same rule.
    plot.setLevelRange(1e5);
    // The image is built directly, without a paint. On a range of 1e5 dB a level of -20.5 is only
    // about -0.02 percent down, so it takes the first colour.
    plot.rebuildWaterfallImage(image.width(), 4);
    EXPECT_EQ(plot.waterfallImage().pixel(dcColumn, 0), plot.colourTable()[0]);
    EXPECT_EQ(plot.waterfallImage().pixel(dcColumn, 2), fill);
    plot.setLevelRange(100);

    // A picture one column wide shows bin 0.
    plot.rebuildWaterfallImage(1, 4);
    // At this width the term width - 1 is 0, so spreading the bins over the columns must not
    // divide by it.
    EXPECT_EQ(plot.waterfallImage().size(), QSize(1, 4));
    EXPECT_EQ(plot.waterfallImage().pixel(0, 0), fill) << "bin 0 lies far below the range";
}

TEST_F(SpectrumTest, NonFiniteLevelsAreDrawnAtTheBottom)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Painting must cope with infinite, undefined and huge levels in both the trace and the
    // reference. Only the fact that something was drawn is checked.
    plot.setSpectrum({-inf, std::nan(""), inf, 1e300, -1e300, -50});
    plot.setReferenceTrace({std::nan(""), 0, 1e300}, 1);
    const QVector<PaintRecord> records = recordWidget(plot, QSize(400, 300));
    EXPECT_FALSE(records.isEmpty());

    plot.setFftLength(16);
    QVector<complex> data(64, complex(1, 0));
    // One undefined sample enters every bin of the transforms that contain it, so the averaged
    // spectrum is undefined throughout.
    data[5] = complex(std::nan(""), 0);
    plot.setIQData(data);
    plot.setIQData(QVector<complex>(64, complex(1e300, 1e300)));
    recordWidget(plot, QSize(400, 300));
    plot.setDisplayMode(QtWidgetSpectrumEx::WaterfallView);
    const QImage shot = renderImage(plot, QSize(400, 300));
    // Row 1 is the older spectrum, the one spoilt by the undefined sample. It has to take the
    // bottom colour, not an index outside the table.
    EXPECT_EQ(plot.waterfallImage().pixel(10, 1), plot.colourTable()[100]);
}

TEST_F(SpectrumTest, SpectrumViewLayoutWithoutLegend)
{
    plot.setLegendVisible(false);
    plot.setSampleRate(200);
    plot.setSpectrum(QVector<double>(8, -50));
    const QSize size(800, 400);
    const QVector<PaintRecord> records = recordWidget(plot, size);
    const QFontMetrics fm(plot.fontSmall);

    // The range of 100 dB is split into ten divisions.
    const PaintRecord* scale = textStartingWith(records, "10 dB/div");
    ASSERT_TRUE(scale);
    EXPECT_NEAR(scale->box.left(), 5 + 0.5 * (fm.size(Qt::TextSingleLine, "10 dB/div").width() - scale->box.width()),
                1.0);
    EXPECT_NEAR(scale->box.center().y(), 10 - fm.height() / 2 + fm.height() / 2.0, 2.0);

    QStringList labels;
    for (const PaintRecord& r : records)
        if (r.kind == PaintRecord::Text && r.text.endsWith("Hz"))
            labels << r.text.trimmed();
    // A span of 200 Hz in ten divisions of 20, each labelled with the frequency at its middle: the
    // first runs from -100 to -80 and reads -90.
    EXPECT_EQ(labels, (QStringList{"-90 Hz", "-70 Hz", "-50 Hz", "-30 Hz", "-10 Hz", "10 Hz", "30 Hz", "50 Hz",
                                   "70 Hz", "90 Hz"}));
    const PaintRecord* first = textStartingWith(records, formatSiValue(-90, "Hz", 3, true));
    ASSERT_TRUE(first);
    EXPECT_NEAR(first->box.bottom(), size.height() - 5, 2.0);

    // The trace spans the plot: point n/2 on the centre line.
    const PaintRecord* trace = nullptr;
    // The trace is recognised by its eight points, one for each value set.
    for (const PaintRecord& r : records)
        if (r.kind == PaintRecord::Polygon && r.points.size() == 8)
            trace = &r;
    ASSERT_TRUE(trace);
    // The points are width / n = 100 pixels apart, so point 4 lies at 400. The level of -50 is
    // half of the 100 dB range, hence 200 of 400 pixels down.
    EXPECT_DOUBLE_EQ(trace->points[4].x(), 400);
    EXPECT_DOUBLE_EQ(trace->points[0].x(), 0);
    EXPECT_DOUBLE_EQ(trace->points[0].y(), 200);
    EXPECT_EQ(trace->pen.color(), plot.colors.getColor(ColorSlot::AverageTrace, true));
    EXPECT_FALSE(records.isEmpty() || textStartingWith(records, "No Data"));

    // Too narrow for the frequency labels.
    const QVector<PaintRecord> narrow = recordWidget(plot, QSize(fm.horizontalAdvance("-XXX.XX XXX") * 10, 200));
    // The width is exactly ten times that of a wide sample label, which already counts as too
    // little, so the labels are left out rather than run together.
    for (const PaintRecord& r : narrow)
        EXPECT_FALSE(r.kind == PaintRecord::Text && r.text.endsWith("Hz")) << r.text.toStdString();
}

TEST_F(SpectrumTest, SpectrumViewWithLegendShrinksThePlot)
{
    plot.setSpectrum(QVector<double>(8, -50));
    plot.setReferenceTrace(QVector<double>(8, 0.1), 3);
    const QSize size(600, 300);
    const QVector<PaintRecord> records = recordWidget(plot, size);
    const int th = QFontMetrics(plot.fontSmall).height();
    // With the legend one line of small text is set aside above the plot and one below it, inside
    // the margins of 6.
    const int top = 6 + th;
    const int bottom = size.height() - 6 - th;
    const int right = size.width() - 6;
    EXPECT_TRUE(textStartingWith(records, "Current"));
    EXPECT_TRUE(textStartingWith(records, "REF 3"));
    // Grid lines are told from other lines by this colour with its alpha of 100.
    const QColor grid = [&] {
        QColor c = plot.colors.getColor(ColorSlot::GridLines, true);
        c.setAlpha(100);
        return c;
    }();
    int horizontal = 0;
    double lowest = 0;
    double rightmost = 0;
    for (const PaintRecord& r : records) {
        if (r.kind != PaintRecord::Lines || r.pen.color() != grid)
            continue;
        // Equal heights at both ends mark a horizontal line; the others are taken as vertical.
        if (r.points[0].y() == r.points[1].y()) {
            ++horizontal;
            lowest = std::max(lowest, r.points[0].y());
            EXPECT_GE(r.points[0].y(), top);
        } else {
            rightmost = std::max(rightmost, r.points[0].x());
        }
    }
    // Ten divisions need eleven lines, since both edges are drawn.
    EXPECT_EQ(horizontal, 11);
    // The bottom edge is exclusive, so the last line sits one pixel inside it; the same holds for
    // the right edge.
    EXPECT_EQ(lowest, bottom - 1);
    EXPECT_EQ(rightmost, right - 1);
}

TEST_F(SpectrumTest, NoDataAndMessage)
{
    QVector<PaintRecord> records = recordWidget(plot, QSize(400, 300));
    EXPECT_TRUE(textStartingWith(records, "No Data"));
    plot.setDisplayMode(QtWidgetSpectrumEx::WaterfallView);
    plot.setSpectrum({-3});
    records = recordWidget(plot, QSize(400, 300));
    EXPECT_TRUE(textStartingWith(records, "No Data")) << "the waterfall shows the history only";
    // A reference trace counts as data in the waterfall too, although the history is still empty.
    plot.setReferenceTrace({1}, 4);
    records = recordWidget(plot, QSize(400, 300));
    EXPECT_FALSE(textStartingWith(records, "No Data"));

    plot.setMessage("! Level Overrange !");
    records = recordWidget(plot, QSize(400, 300));
    EXPECT_TRUE(textStartingWith(records, "! Level Overrange !"));
    // An empty message takes the text off the picture again.
    plot.setMessage(QString());
    records = recordWidget(plot, QSize(400, 300));
    EXPECT_FALSE(textStartingWith(records, "! Level Overrange !"));
}

TEST_F(SpectrumTest, MouseReadoutFollowsTheLeftButton)
{
    plot.setLegendVisible(false);
    plot.setSampleRate(2e8);
    plot.setMouseReadoutEnabled(true);
    plot.setSpectrum({-10});
    plot.resize(400, 300);
    // Sends a press, move or release straight to the plot; on release no button is reported as
    // held.
    auto send = [&](QEvent::Type type, Qt::MouseButton button, QPoint at) {
        QMouseEvent e(type, at, at, at, button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                      Qt::NoModifier);
        QApplication::sendEvent(&plot, &e);
    };
    const QColor textColour = plot.colors.getColor(ColorSlot::AppText, true);
    // Axis labels end in "Hz" as well, so the readout is picked by its text colour. Gives an empty
    // string when there is none.
    auto readout = [&](const QVector<PaintRecord>& records) {
        const PaintRecord* r = nullptr;
        for (const PaintRecord& p : records)
            if (p.kind == PaintRecord::Text && p.text.endsWith("Hz") && p.pen.color() == textColour)
                r = &p;
        return r ? r->text.trimmed() : QString();
    };
    send(QEvent::MouseButtonPress, Qt::RightButton, QPoint(100, 100));
    EXPECT_EQ(readout(recordWidget(plot, QSize(400, 300))), QString());
    send(QEvent::MouseButtonRelease, Qt::RightButton, QPoint(100, 100));

    send(QEvent::MouseButtonPress, Qt::LeftButton, QPoint(100, 100));
    // x 100 of 400: a quarter, so -span / 2 = -50 MHz.
    EXPECT_EQ(readout(recordWidget(plot, QSize(400, 300))), "-50 MHz");
    // 300 of 400 is three quarters of the way, a quarter of the span above the centre: 0.25 * 200
    // MHz = 50 MHz.
    send(QEvent::MouseMove, Qt::LeftButton, QPoint(300, 250));
    const QVector<PaintRecord> moved = recordWidget(plot, QSize(400, 300));
    EXPECT_EQ(readout(moved), "50 MHz");
    send(QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(300, 250));
    EXPECT_EQ(readout(recordWidget(plot, QSize(400, 300))), QString());

    // Disabled: nothing while pressed either.
    plot.setMouseReadoutEnabled(false);
    send(QEvent::MouseButtonPress, Qt::LeftButton, QPoint(100, 100));
    EXPECT_EQ(readout(recordWidget(plot, QSize(400, 300))), QString());
}

TEST_F(SpectrumTest, InfoLinesBox)
{
    // The bar separates name and value, and the blanks around both are removed: " FT | 1 MHz" must
    // be painted as "FT" and "1 MHz".
    plot.setInfoLines({"ATT|20 dB", " FT | 1 MHz"});
    const QVector<PaintRecord> records = recordWidget(plot, QSize(400, 300));
    const QSize q = QFontMetrics(plot.fontSmall).size(Qt::TextSingleLine, "Q");
    const int x0 = 6;
    const int y0 = 36;
    const PaintRecord* att = textStartingWith(records, "ATT");
    const PaintRecord* db = textStartingWith(records, "20 dB");
    const PaintRecord* ft = textStartingWith(records, "FT");
    const PaintRecord* mhz = textStartingWith(records, "1 MHz");
    ASSERT_TRUE(att && db && ft && mhz);
    EXPECT_EQ(att->baseline, QPointF(x0, y0));
    // Values start 50 pixels to the right of the names, and each further line is 20 pixels lower.
    EXPECT_EQ(db->baseline, QPointF(x0 + 50, y0));
    EXPECT_EQ(ft->baseline, QPointF(x0, y0 + 20));
    EXPECT_EQ(mhz->baseline, QPointF(x0 + 50, y0 + 20));
    bool box = false;
    for (const PaintRecord& r : records) {
        // The frame may reach the paint device as a path, a rectangle or a polygon, so each is
        // accepted. Two lines of 20 make its height 40, with some tolerance for the pen.
        if (r.kind == PaintRecord::Path || r.kind == PaintRecord::Rects || r.kind == PaintRecord::Polygon)
            box = box || (std::abs(r.box.width() - (q.width() * 8 + 20)) <= 1.5 && std::abs(r.box.height() - 40) <= 1.5
                          && std::abs(r.box.left() - x0) <= 1);
    }
    EXPECT_TRUE(box);
}

TEST_F(SpectrumTest, ContextMenuOnlyInTheWaterfallAndWheelGoesToTheParent)
{
    plot.resize(300, 200);
    // In the spectrum view the request must not open the colour menu; the same request is repeated
    // after the switch to the waterfall.
    QContextMenuEvent spectrumMenu(QContextMenuEvent::Mouse, QPoint(10, 10), QPoint(10, 10));
    QApplication::sendEvent(&plot, &spectrumMenu);
    EXPECT_FALSE(plot.colourMenu()->isVisible());
    plot.setDisplayMode(QtWidgetSpectrumEx::WaterfallView);
    QContextMenuEvent waterfallMenu(QContextMenuEvent::Mouse, QPoint(10, 10), QPoint(10, 10));
    QApplication::sendEvent(&plot, &waterfallMenu);
    EXPECT_TRUE(plot.colourMenu()->isVisible());
    // The third entry is "Green", which is map 2.
    plot.colourMenu()->actions()[2]->trigger();
    // Closes the popup, so that it is not still open when the wheel event is sent.
    plot.colourMenu()->hide();
    EXPECT_EQ(plot.colourMap(), 2);

    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // The event starts out accepted, so finding it not accepted afterwards shows that the plot
    // ignored it, which is how Qt passes a wheel event on to the parent.
    wheel.accept();
    QApplication::sendEvent(&plot, &wheel);
    EXPECT_FALSE(wheel.isAccepted());
}

TEST_F(SpectrumTest, ResizeInTheWaterfallRebuildsTheImage)
{
    plot.setDisplayMode(QtWidgetSpectrumEx::WaterfallView);
    renderImage(plot, QSize(300, 200));
    EXPECT_FALSE(plot.isStale());
    // A new size alone makes the image stale; the rebuild waits for the next paint.
    plot.resize(320, 220);
    EXPECT_TRUE(plot.isStale());
    renderImage(plot, QSize(320, 220));
    // With the legend shown the margins of 6 on each side go off as well as the 30 pixels of the
    // colour bar: 278 by 208.
    EXPECT_EQ(plot.waterfallImage().size(), QSize(320 - 12 - 30, 220 - 12));
}
