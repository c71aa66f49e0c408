// A host window with the analysis plots as their windows show them: the
// spectrum with a reference trace, the waterfall, the statistics plot with a
// reference, the AWGN curve and the results table, and the S-parameter trace
// with four traces and both cursor pairs. Under Xvfb the pictures are kept
// in KVN_SCREENSHOT_DIR for review.
#include "plots/cwidgetccdf.h"
#include "plots/qtwidgetsparamtrace.h"
#include "plots/qtwidgetspectrumex.h"

#include "foundation/ccolorrepository.h"
#include "gallerysupport.h"
#include "recordingpaintdevice.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <random>

namespace {

// Each sample is the sum of a tone of amplitude 0.01 at toneCycles cycles per sample, a weaker one
// of 0.002 at -0.3 and Gaussian noise. The generator comes in by reference, so its state moves on
// and successive blocks carry different noise.
QVector<complex> signalBlock(int n, double toneCycles, std::mt19937& rng)
{
    std::normal_distribution<double> noise(0.0, 1e-4);
    QVector<complex> data(n);
    for (int i = 0; i < n; ++i)
        data[i] = std::polar(0.01, 2 * M_PI * toneCycles * i) + std::polar(0.002, -2 * M_PI * 0.3 * i)
                  + complex(noise(rng), noise(rng));
    return data;
}

// CCDF in percent of complex Gaussian noise of the given average power,
// at n levels from lo to hi dBm.
void noiseCcdf(double averageDbm, double lo, double hi, int n, double crest, QList<double>* p, QList<double>* levels)
{
    // dBm to watts: -23 dBm gives 10^(-5.3), about 5.0e-6 W.
    const double pav = std::pow(10.0, (averageDbm - 30) / 10);
    for (int i = 0; i < n; ++i) {
        // n - 1 intervals put the last level exactly on hi, so n must be at least 2. With 500
        // levels from -40 to 0 the step is about 0.08 dB.
        const double level = lo + i * (hi - lo) / (n - 1);
        // For complex Gaussian noise the share of time above a power w is exp(-w / pav): at the
        // average power itself that is 36.8 percent.
        const double w = std::pow(10.0, (level - 30) / 10);
        // Clipped above the crest factor, as a limited amplifier would.
        const double v = w > pav * crest ? 0.0 : 100 * std::exp(-w / pav);
        *levels << level;
        *p << v;
    }
}

// The window owns the plots through Qt's parent chain, so the pointers here are borrowed and end
// with the window. The constructor feeds each plot its data before placing it in the grid.
struct Host {
    QWidget window;
    QtWidgetSpectrumEx* spectrum = nullptr;
    QtWidgetSpectrumEx* waterfall = nullptr;
    CWidgetCcdf* ccdf = nullptr;
    QtWidgetSParamTrace* sparam = nullptr;
    QList<QWidget*> plots;

    Host()
    {
        auto* grid = new QGridLayout(&window);
        // The box has no parent until the grid of the window takes it, and the plot none until the
        // box's layout does. From then on the window deletes both.
        auto place = [&](QWidget* plot, const QString& title, int row, int column) {
            auto* box = new QGroupBox(title);
            auto* layout = new QVBoxLayout(box);
            layout->addWidget(plot);
            grid->addWidget(box, row, column);
            plots << plot;
        };
        // The fixed seed repeats the same noise on each run, which keeps the pictures comparable.
        std::mt19937 rng(5);

        spectrum = new QtWidgetSpectrumEx;
        // At 200 MHz the tone at 1/8 cycle per sample lies at 25 MHz and the weak one at -60 MHz.
        spectrum->setSampleRate(2e8);
        spectrum->setFftLength(1024);
        spectrum->setLevelRange(120);
        spectrum->setReferenceLevel(0);
        spectrum->setBandwidthMarker(2e7);
        // As the frequency-selective sensor's windows show it.
        spectrum->setLegendVisible(false);
        spectrum->setMouseReadoutEnabled(true);
        for (int i = 0; i < 8; ++i)
            spectrum->setIQData(signalBlock(8192, 1.0 / 8, rng));
        QVector<double> hold;
        // The history holds dB while setReferenceTrace takes magnitudes, hence the way back
        // through 10^(x/20). The added 4 dB lift the reference clear of the live trace. The blocks
        // must have been set before, as last() needs a filled history.
        for (double level : spectrum->spectrumHistory().last())
            hold << std::pow(10.0, (level + 4) / 20);
        spectrum->setReferenceTrace(hold, 1);
        spectrum->setInfoLines({"ATT|0 dB", "FLT|Auto, 1 MHz", "FT|1 GHz"});
        place(spectrum, "Spectrum", 0, 0);

        waterfall = new QtWidgetSpectrumEx;
        waterfall->setSampleRate(2e8);
        waterfall->setFftLength(1024);
        waterfall->setLevelRange(120);
        waterfall->setLegendVisible(false);
        waterfall->setDisplayMode(QtWidgetSpectrumEx::WaterfallView);
        // A change of depth empties the history, so it has to come before the blocks.
        waterfall->setWaterfallDepth(200);
        // The tone swings between 0.025 and 0.225 cycles per sample, 5 to 45 MHz. With 150 blocks
        // in a depth of 200 the history is not full.
        for (int i = 0; i < 150; ++i)
            waterfall->setIQData(signalBlock(2048, 0.125 + 0.1 * std::sin(i / 15.0), rng));
        place(waterfall, "Waterfall", 0, 1);

        ccdf = new CWidgetCcdf;
        ccdf->setAwgnReferenceVisible(true);
        ccdf->setMode(CWidgetCcdf::Ccdf);
        ccdf->setXMin(-40);
        ccdf->setXMax(0);
        ccdf->setXDivision(5);
        ccdf->setYMax(100);
        ccdf->setYMin(1e-5);
        ccdf->setYStep(10);
        QList<double> p;
        QList<double> levels;
        noiseCcdf(-23, -40, 0, 500, 12, &p, &levels);
        ccdf->setData(p, levels, std::pow(10.0, -23 / 10.0) / 1000);
        // Captured between the two setData calls, while the -23 dBm curve is the current one.
        ccdf->captureReference(1);
        // noiseCcdf appends, so without clearing the second curve would follow the first in the
        // same lists.
        p.clear();
        levels.clear();
        // Half the crest factor at twice the average power clips at the same level: 12 times 5 uW
        // and 6 times 10 uW are both about 60 uW, or -12.2 dBm.
        noiseCcdf(-20, -40, 0, 500, 6, &p, &levels);
        ccdf->setData(p, levels, std::pow(10.0, -20 / 10.0) / 1000);
        ccdf->cm_tableview(true);
        ccdf->levelLinesAction()->trigger();
        place(ccdf, "Statistics", 1, 0);

        sparam = new QtWidgetSParamTrace;
        const char* names[] = {"s11", "s12", "s21", "s22"};
        for (int t = 1; t <= 4; ++t) {
            QVector<double> f;
            QVector<complex> v;
            for (int i = 0; i <= 200; ++i) {
                const double hz = 8e8 + i * 2e6;
                // x runs from -1 at 800 MHz to 1 at 1.2 GHz and shapes both magnitude and phase.
                const double x = (hz - 1e9) / 2e8;
                const double db = t == 1 || t == 4 ? -18 - 8 * std::cos(3 * x + t)
                                  : t == 2         ? -32 - 2 * std::cos(5 * x)
                                                   : -0.5 - 0.8 * x * x;
                f << hz;
                v << std::polar(std::pow(10.0, db / 20), x * t);
            }
            sparam->setTraceName(QString::fromLatin1(names[t - 1]), t);
            sparam->setTraceData(f, v, t);
        }
        sparam->setFrequencyRange(8e8, 1.2e9);
        sparam->setYMax(10);
        // Setting yMin also lifts level cursor 2 from its initial -200 dB to the lower edge, where
        // the picture can show it.
        sparam->setYMin(-40);
        sparam->setDbPerDiv(5);
        sparam->setMkrPos(9.5e8);
        sparam->levelLinesAction()->trigger();
        sparam->frequencyLinesAction()->trigger();
        sparam->setYMax(5);
        place(sparam, "S-parameters", 1, 1);

        grid->setRowStretch(0, 1);
        grid->setRowStretch(1, 1);
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
        window.setWindowTitle("Analysis plots");
    }
};

// Distinct colours in the plot's area of the picture.
int colourCount(const QImage& shot, QWidget* plot, QWidget* window)
{
    // The picture is in window coordinates, so the plot's corner is mapped up through its box
    // first.
    const QRect area(plot->mapTo(window, QPoint(0, 0)), plot->size());
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2)
            colours.insert(shot.pixel(x, y));
    return colours.size();
}

} // namespace

TEST(PlotsGalleryTest, ScreenshotShowsEveryPlotReadableAndUnclipped)
{
    CColorRepository::resetSharedState();
    Host host;
    shootGallery(host.window, {{QSize(1280, 1000), "plots_analysis.png"}, {QSize(900, 700), "plots_analysis_small.png"}},
                 host.plots, [&](QWidget* plot, const QImage& shot) {
                     // The waterfall's only texts are its two span labels.
                     EXPECT_GE(expectTextsInside(plot), 2);
                     // A blank plot would yield only a few colours. Every second pixel in both
                     // directions is sampled, so the count is a lower bound.
                     EXPECT_GT(colourCount(shot, plot, &host.window), 8);
                 });
}
