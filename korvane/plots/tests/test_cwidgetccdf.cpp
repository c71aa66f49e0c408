// The statistics plot: results, readings, peak and all-scan statistic, PDF
// averaging, references, axes, settings, text export, cursor dragging and
// what the drawing routine draws.
#include "testdatadir.h"
#include "plots/cwidgetccdf.h"

#include "displaytestsupport.h"
#include "foundation/ccolorrepository.h"
#include "foundation/colorslots.h"
#include "plots/plotsupport.h"
#include "recordingpaintdevice.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>

#include <cmath>
#include <csignal>
#include <limits>

#include <sys/resource.h>

namespace {

// Runs the drawing routine on a recording device and returns what it drew, in order. The device is
// larger by the origin, so a plot placed at an offset still fits. Drawing also sets the margins
// that the pixel conversions use, so some tests call this only for that effect.
QVector<PaintRecord> paint(CWidgetCcdf& plot, const QSize& size, const QPoint& origin = QPoint())
{
    RecordingPaintDevice device(size + QSize(origin.x(), origin.y()));
    QPainter painter(&device);
    plot.paintTo(&painter, QRect(origin, size));
    // Drawing has to be finished before the records are read.
    painter.end();
    return device.records();
}

// Keeps the drawing order, so the last entry is the text that lies on top.
QStringList textsOf(const QVector<PaintRecord>& records)
{
    QStringList out;
    for (const PaintRecord& r : records)
        if (r.kind == PaintRecord::Text)
            out << r.text;
    return out;
}

// The result points into the records passed in. With a temporary, as in findText(paint(...),
// text), it may only be tested for null within the same expression.
const PaintRecord* findText(const QVector<PaintRecord>& records, const QString& text)
{
    for (const PaintRecord& r : records)
        if (r.kind == PaintRecord::Text && r.text == text)
            return &r;
    return nullptr;
}

// The curve segments drawn in a colour (antialiased lines; the grid is not).
QVector<QLineF> curveSegments(const QVector<PaintRecord>& records, const QColor& colour)
{
    // The antialiasing test is needed besides the colour, because the AWGN curve has the same
    // colour and alpha as the grid.
    QVector<QLineF> out;
    for (const PaintRecord& r : records)
        if (r.kind == PaintRecord::Lines && r.antialiasing && r.pen.color() == colour)
            out << QLineF(r.points[0], r.points[1]);
    return out;
}

// Colours are compared with their alpha, so a caller must pass the alpha the plot draws with, such
// as 100 for grid lines and axis labels.
QColor slot(int index, int alpha = 255)
{
    QColor c = CColorRepository().getColor(index, true);
    c.setAlpha(alpha);
    return c;
}

// 1 mW gives 0 and 3 mW gives about 4.77. The argument must be above 0, as the logarithm of 0 is
// minus infinity.
double dbm(double watt) { return 10 * std::log10(watt) + 30; }

// Each test gets a plot of its own. gtest builds the fixture before it calls SetUp, so the plot
// already exists when the shared colour state is reset.
class CcdfTest : public ::testing::Test
{
protected:
    void SetUp() override { CColorRepository::resetSharedState(); }
    CWidgetCcdf plot;
};

} // namespace

TEST_F(CcdfTest, ConstructionDefaultsAndMenus)
{
    EXPECT_DOUBLE_EQ(plot.levelCursor1(), -20);
    EXPECT_DOUBLE_EQ(plot.levelCursor2(), 20);
    EXPECT_DOUBLE_EQ(plot.probabilityCursor1(), 10);
    EXPECT_DOUBLE_EQ(plot.probabilityCursor2(), 0.001);
    EXPECT_EQ(plot.mode(), CWidgetCcdf::Ccdf);
    EXPECT_DOUBLE_EQ(plot.yMax(), 100);
    EXPECT_DOUBLE_EQ(plot.yMin(), 1e-4);
    // Slots count from 1 to 4 and have a name before anything is captured.
    for (int slot = 1; slot <= 4; ++slot) {
        EXPECT_FALSE(plot.reference(slot).valid);
        EXPECT_EQ(plot.reference(slot).name, QStringLiteral("REF %1").arg(slot));
    }
    QStringList entries;
    // Separators become "-" so that the comparison covers the grouping as well as the entries.
    for (QAction* a : plot.contextMenu()->actions())
        entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(entries, (QStringList{"Lines", "-", "Table View", "-", "Clear"}));
    EXPECT_EQ(plot.probabilityLinesAction()->text(), "Probability");
    EXPECT_EQ(plot.levelLinesAction()->text(), "Level");
    EXPECT_TRUE(plot.tableViewAction()->isCheckable());

    // trigger() takes the path of a click, so this checks that the action is wired to the state
    // and not only that it exists.
    plot.levelLinesAction()->trigger();
    EXPECT_TRUE(plot.levelLines());
    EXPECT_FALSE(plot.probabilityLines());
    plot.tableViewAction()->trigger();
    EXPECT_TRUE(plot.tableView());

    QMenuBar bar;
    // A null menu bar has to be accepted; the two menus counted below come from the second call.
    plot.addMenuBarEntries(nullptr);
    plot.addMenuBarEntries(&bar);
    ASSERT_EQ(bar.actions().size(), 2);
    EXPECT_EQ(bar.actions()[0]->text(), "View");
    // Pointers are compared: the bar shows the plot's own actions, not copies, so a check mark
    // cannot differ between them.
    EXPECT_EQ(bar.actions()[0]->menu()->actions(), QList<QAction*>{plot.tableViewAction()});
    EXPECT_EQ(bar.actions()[1]->text(), "Lines");
    EXPECT_EQ(bar.actions()[1]->menu()->actions(),
              (QList<QAction*>{plot.probabilityLinesAction(), plot.levelLinesAction()}));
}

TEST_F(CcdfTest, ResultsOutsideTheLimitsAreIgnored)
{
    // 1e-3 W is 0 dBm, the average that has to survive each refusal below.
    plot.setData({50, 5}, {-10, -5}, 1e-3);
    const QList<double> kept = plot.probabilities();
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // In order: lists of unequal length, empty lists, one point more than the limit of 9096, a NaN
    // probability, an infinite level, and a NaN and an infinite power.
    const struct {
        QList<double> p;
        QList<double> l;
        double w;
    } bad[] = {
        {{1, 2}, {1}, 1e-3},
        {{}, {}, 1e-3},
        {QVector<double>(9097, 1.0).toList(), QVector<double>(9097, 1.0).toList(), 1e-3},
        {{1, nan}, {1, 2}, 1e-3},
        {{1, 2}, {inf, 2}, 1e-3},
        {{1, 2}, {1, 2}, nan},
        {{1, 2}, {1, 2}, inf},
    };
    // A refused result must leave the curve and the average as they were, with nothing half taken
    // over.
    for (const auto& b : bad) {
        EXPECT_FALSE(plot.setData(b.p, b.l, b.w));
        EXPECT_EQ(plot.probabilities(), kept);
        EXPECT_DOUBLE_EQ(plot.averagePower(), 0);
    }
    // The longest list that is still accepted, one point shorter than the refused one.
    plot.setData(QVector<double>(9096, 1.0).toList(), QVector<double>(9096, 1.0).toList(), 2e-3);
    EXPECT_EQ(plot.probabilities().size(), 9096);
    EXPECT_NEAR(plot.averagePower(), dbm(2e-3), 1e-12);
}

TEST_F(CcdfTest, ProbabilitiesAreClampedToTheAxis)
{
    plot.setYMin(1e-5);
    // 150 comes down to the axis top of 100; 1e-6 and 0 come up to 1e-5. Points are moved and not
    // dropped, so the levels still match by index.
    plot.setData({150, 100, 1e-5, 1e-6, 0}, {1, 2, 3, 4, 5}, 1e-3);
    EXPECT_EQ(plot.probabilities(), (QList<double>{100, 100, 1e-5, 1e-5, 1e-5}));
    EXPECT_EQ(plot.levels(), (QList<double>{1, 2, 3, 4, 5}));
}

TEST_F(CcdfTest, ReadingsLinearInWatts)
{
    const double l3 = dbm(3e-3);   // 3 mW
    struct Case {
        const char* what;
        QList<double> p;
        QList<double> levels;
        int k;
        bool valid;
        double reading;   // dB above the 0 dBm average
    };
    // Index k stands for the threshold 10^(1-k) %, so 0 is 10 % and 5 is 0.0001 %. In the first
    // case 10 lies half way between 15 and 5, which gives (1 + 3) / 2 = 2 mW or 3.01 dBm. A
    // threshold met only at the first or only at the last point gives no reading. In the third
    // case 1 + 1e-13 already counts as 1, so the reading is -3 and not 7.
    const Case cases[] = {
        // 1 mW and 3 mW half way: 2 mW, not the mean of the dB values.
        {"linear in watts", {100, 15, 5, 1e-4}, {-10, 0, l3, 20}, 0, true, dbm(2e-3)},
        {"threshold on a point", {100, 15, 10, 1e-4}, {-10, 0, 7, 20}, 0, true, 7},
        {"equal to 12 digits", {100, 1 + 1e-13, 1, 1e-4}, {-10, -3, 7, 20}, 1, true, -3},
        {"never below 10 %", {100, 50, 20, 11}, {-10, 0, 5, 9}, 0, false, 0},
        {"first point at the threshold", {10, 5, 1, 1e-4}, {-10, 0, 5, 9}, 0, false, 0},
        {"reached at the last point", {100, 50, 20, 10}, {-10, 0, 5, 9}, 0, false, 0},
        {"one point", {5}, {3}, 0, false, 0},
        {"0.0001 %", {100, 0.00015, 0.00005, 1e-6}, {-5, 0, l3, 9}, 5, true, dbm(2e-3)},
    };
    // Lowers the axis end to the smallest probability used in the cases, so none of them is
    // clamped.
    plot.setYMin(1e-6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plot.setData(c.p, c.levels, 1e-3);
        // Starts as the opposite of the expected answer, so a call that leaves the flag alone
        // fails.
        bool valid = !c.valid;
        double percent = 0;
        double level = 0;
        ASSERT_TRUE(plot.getReading(unsigned(c.k), &valid, &percent, &level));
        EXPECT_EQ(valid, c.valid);
        if (c.valid) {
            EXPECT_NEAR(level, c.reading, 1e-9);
        }
        // The percentage is filled in for invalid readings too, since a display needs it for the
        // row's label.
        EXPECT_NEAR(percent, 10 * std::pow(10.0, -c.k), 1e-15);
    }
    // The crossing is again at 2 mW, and the average is now 2 mW as well, so the reading is 0 dB.
    plot.setData({100, 15, 5, 1e-4}, {-10, 0, l3, 20}, 2e-3);
    bool valid = false;
    double percent = 0;
    double level = 0;
    ASSERT_TRUE(plot.getReading(0, &valid, &percent, &level));
    EXPECT_NEAR(level, 0, 1e-9) << "relative to the average";
    // Only the last point lies below 0.01 %, so the reading is invalid, but the call still
    // succeeds and reports its percentage. A false return is kept for an index above 5 or a null
    // pointer.
    EXPECT_TRUE(plot.getReading(3, &valid, &percent, &level));
    EXPECT_FALSE(valid);
    EXPECT_DOUBLE_EQ(percent, 10.0 / 10 / 10 / 10);
    EXPECT_FALSE(plot.getReading(6, &valid, &percent, &level));
    EXPECT_FALSE(plot.getReading(0, nullptr, &percent, &level));
    EXPECT_FALSE(plot.getReading(0, &valid, nullptr, &level));
    EXPECT_FALSE(plot.getReading(0, &valid, &percent, nullptr));
}

TEST_F(CcdfTest, PeakOnTheProbabilitiesAsPassed)
{
    plot.setYMin(1e-5);
    // Clamped to 1e-5, the last three points would be equal and the peak would sit at 3 dBm. On
    // the values as passed, the end value 0 is first reached at 8 dBm. The average is 0 dBm, so
    // the ratio equals the level.
    plot.setData({100, 1, 2e-6, 1e-6, 0}, {-10, 0, 3, 5, 8}, 1e-3);
    EXPECT_NEAR(plot.peakToAverage(), 8, 1e-12) << "the last point";
    // Here the end value 0 is reached at index 3 already, so the level 8 behind it does not count.
    plot.setData({100, 1, 0.01, 0, 0}, {-10, 0, 3, 5, 8}, 1e-3);
    EXPECT_NEAR(plot.peakToAverage(), 5, 1e-12) << "the first 0";
    plot.setData({7}, {-4}, 1e-3);
    EXPECT_NEAR(plot.peakToAverage(), -4, 1e-12) << "one point: index 0";
    plot.setData({0, 0}, {-4, 6}, 1e-3);
    EXPECT_NEAR(plot.peakToAverage(), -4, 1e-12) << "no point above 1e-12: index 0";
}

TEST_F(CcdfTest, AllScanStatistic)
{
    plot.setData({100, 1, 0}, {-10, 2, 3}, 1e-3);
    // The averages of 1 mW and 3 mW give 2 mW, or 3.01 dBm; a mean of the dBm values would give
    // only 2.39. The peaks are 3 and 6 dBm, and the larger one is held.
    plot.setData({100, 1, 0}, {-10, 5, 6}, 3e-3);
    EXPECT_TRUE(plot.accumulated());
    EXPECT_EQ(plot.resultCount(), 2);
    // The peak: the point where the curve reaches its end value.
    EXPECT_NEAR(plot.peakHold(), 6, 1e-12);
    EXPECT_NEAR(plot.averageOfAverages(), dbm(2e-3), 1e-9) << "a power mean";
    // A lower peak must not pull the held one down, and a third result of 2 mW leaves the mean at
    // 2 mW.
    plot.setData({100, 1, 0}, {-10, 1, 2}, 2e-3);
    EXPECT_NEAR(plot.peakHold(), 6, 1e-12);
    EXPECT_NEAR(plot.averageOfAverages(), dbm(2e-3), 1e-9);
    EXPECT_EQ(plot.resultCount(), 3);

    // 0 W: -290 dBm stands in, but nothing relative to it is valid and the
    // all-scan average keeps to the results that had one.
    plot.setData({100, 15, 5, 1e-4}, {-10, 0, 4, 20}, 0);
    EXPECT_DOUBLE_EQ(plot.averagePower(), -290);
    EXPECT_FALSE(plot.averagePowerValid());
    for (unsigned k = 0; k < 6; ++k) {
        // Starts true, so the call itself has to clear it.
        bool valid = true;
        double percent = 0;
        double level = 0;
        ASSERT_TRUE(plot.getReading(k, &valid, &percent, &level));
        EXPECT_FALSE(valid) << k;
    }
    EXPECT_EQ(plot.resultCount(), 4);
    EXPECT_NEAR(plot.peakHold(), 20, 1e-12) << "absolute: kept without an average";
    EXPECT_NEAR(plot.averageOfAverages(), dbm(2e-3), 1e-9);

    // clear empties the curve and the all-scan values, while the power of the last result stays
    // readable.
    plot.clear();
    EXPECT_FALSE(plot.accumulated());
    EXPECT_EQ(plot.resultCount(), 0);
    EXPECT_DOUBLE_EQ(plot.peakHold(), 0);
    EXPECT_FALSE(plot.averageOfAveragesValid());
    EXPECT_TRUE(plot.probabilities().isEmpty());
    EXPECT_DOUBLE_EQ(plot.averagePower(), -290) << "kept by clear";
}

TEST_F(CcdfTest, PdfIsTheMeanOfTheLast33Results)
{
    plot.setMode(CWidgetCcdf::Pdf);
    plot.setLinearYAxis(true);
    plot.setYMax(1);
    plot.setYMin(0);
    // Result r has the densities r/100 and 2r/100, and its power converts to exactly r dBm. The
    // 34th result pushes out the first, so the densities and the average all show the mean of
    // 2..34.
    for (int r = 1; r <= 34; ++r)
        plot.setData({r / 100.0, 2 * r / 100.0}, {-10, 0}, std::pow(10.0, (r - 30) / 10.0));
    EXPECT_EQ(plot.pdfHistorySize(), 33);
    // Results 2..34: mean 18.
    EXPECT_NEAR(plot.probabilities()[0], 0.18, 1e-12);
    EXPECT_NEAR(plot.probabilities()[1], 0.36, 1e-12);
    EXPECT_NEAR(plot.averagePower(), 18, 1e-9) << "the mean of the dBm values";
    EXPECT_EQ(plot.resultCount(), 0) << "no CCDF statistic";

    // Points are averaged by index, so results with different point counts cannot share a history.
    plot.setData({0.5, 0.5, 0.5}, {-10, 0, 10}, 1e-3);
    EXPECT_EQ(plot.pdfHistorySize(), 1) << "another point count restarts";
    EXPECT_NEAR(plot.probabilities()[2], 0.5, 1e-12);

    // A result without average does not drag the mean down to -290.
    plot.setData({0.5, 0.5, 0.5}, {-10, 0, 10}, 0);
    EXPECT_NEAR(plot.averagePower(), 0, 1e-9);
    EXPECT_TRUE(plot.averagePowerValid());
}

TEST_F(CcdfTest, References)
{
    // With no curve there is nothing to store, so the slot stays invalid.
    plot.captureReference(1);
    EXPECT_FALSE(plot.reference(1).valid) << "no data";
    plot.setXMin(-40);
    plot.setXMax(10);
    plot.setData({100, 10, 1}, {-40, -15, 10}, 1e-3);
    // Slot numbers outside 1..4 are ignored and do not wrap to another slot.
    plot.captureReference(5);
    plot.captureReference(0);
    for (int slot = 1; slot <= 4; ++slot)
        EXPECT_FALSE(plot.reference(slot).valid);
    plot.captureReference(2);
    const CWidgetCcdf::CRefCurve& r = plot.reference(2);
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.curve, (QList<double>{100, 10, 1}));
    EXPECT_EQ(r.count, 3);
    // The reference keeps the axis range it was captured under along with its points.
    EXPECT_DOUBLE_EQ(r.xMin, -40);
    EXPECT_DOUBLE_EQ(r.xMax, 10);
    EXPECT_NEAR(r.averagePower, 0, 1e-12);
    plot.captureReference(4);
    // Removing slot 0 or 5 does nothing either.
    plot.removeReference(0);
    plot.removeReference(5);
    EXPECT_TRUE(plot.reference(2).valid && plot.reference(4).valid);
    plot.removeReference(4);
    EXPECT_FALSE(plot.reference(4).valid);
    // Removal only clears the valid flag, so code that reads a reference must check valid and not
    // the count.
    EXPECT_EQ(plot.reference(4).count, 3) << "the data stays";
    plot.captureReference(1);
    // -1 is the one special number: it removes all references.
    plot.removeReference(-1);
    for (int slot = 1; slot <= 4; ++slot)
        EXPECT_FALSE(plot.reference(slot).valid);

    // Invalidated by clear, setMode (also the same mode) and a new axis type.
    for (int step = 0; step < 4; ++step) {
        // Each step discards the curve, so data and reference are set up anew every time round.
        plot.setData({100, 10, 1}, {-40, -15, 10}, 1e-3);
        plot.captureReference(1);
        switch (step) {
        case 0: plot.clear(); break;
        case 1: plot.setMode(plot.mode()); break;
        case 2: plot.setLinearYAxis(true); break;
        // Step 2 left the axis linear. The first call therefore changes nothing, and only the
        // switch back to logarithmic discards the reference.
        case 3:
            plot.setLinearYAxis(true);
            EXPECT_TRUE(plot.reference(1).valid) << "the same axis type keeps them";
            plot.setLinearYAxis(false);
            break;
        }
        EXPECT_FALSE(plot.reference(1).valid) << step;
        EXPECT_TRUE(plot.probabilities().isEmpty()) << step;
    }
}

TEST_F(CcdfTest, AxisSettersMoveTheCursors)
{
    // A level cursor outside the new range moves to its edge: -20 goes to -10, and below 20 goes
    // to 5.
    plot.setXMin(-10);
    EXPECT_DOUBLE_EQ(plot.levelCursor1(), -10);
    plot.setXMax(5);
    EXPECT_DOUBLE_EQ(plot.levelCursor2(), 5);
    plot.setYMax(0.0001);
    EXPECT_DOUBLE_EQ(plot.probabilityCursor1(), 10) << "never lowered";
    // The lower axis end lifts the second probability cursor from 0.001 to 0.01; the first is
    // already above it.
    plot.setYMin(0.01);
    EXPECT_DOUBLE_EQ(plot.probabilityCursor2(), 0.01);
    EXPECT_DOUBLE_EQ(plot.probabilityCursor1(), 10);

    plot.setData({100, 1}, {-10, 0}, 1e-5);   // -20 dBm
    // Going relative subtracts the average, so the cursors keep their place on the signal: -10 -
    // (-20) = 10 and 5 - (-20) = 25.
    plot.setRelative(true);
    EXPECT_DOUBLE_EQ(plot.levelCursor1(), 10);
    EXPECT_DOUBLE_EQ(plot.levelCursor2(), 25);
    // Setting the same state again must not subtract the average a second time.
    plot.setRelative(true);
    EXPECT_DOUBLE_EQ(plot.levelCursor1(), 10);
    plot.setData({100, 1}, {-10, 0}, 1);   // 30 dBm
    // The average at the moment of the switch counts, not the one used on the way in: 10 + 30 =
    // 40.
    plot.setRelative(false);
    EXPECT_DOUBLE_EQ(plot.levelCursor1(), 40);
    plot.setData({100, 1}, {-10, 0}, 1e-3);
    // With an average of 0 dBm the switch moves nothing, so the cursors stay at 40 and 55.
    plot.setRelative(true);
    EXPECT_DOUBLE_EQ(plot.levelCursor1(), 40);
    EXPECT_DOUBLE_EQ(plot.levelCursor2(), 55);
    plot.setData({100, 1}, {-10, 0}, 1e-1);   // 20 dBm: both below, both at 0
    plot.setRelative(false);
    // There and back under one average must cancel, so the cursor returns to 40.
    plot.setRelative(true);
    EXPECT_DOUBLE_EQ(plot.levelCursor1(), 40);
}

TEST_F(CcdfTest, SettingsRoundTripThroughAnIniFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("window.ini");
    plot.setXMin(-50);
    plot.setXMax(10);
    plot.setYMin(1e-5);
    plot.probabilityLinesAction()->trigger();
    plot.tableViewAction()->trigger();
    {
        // Values a drag would leave.
        plot.resize(400, 300);
        // Painting sets the margins for the size given above.
        paint(plot, QSize(400, 300));
        plot.levelLinesAction()->trigger();
    }
    {
        // The inner scope matters: the QSettings destructor writes the file, which is then read
        // back as text.
        QSettings out(path, QSettings::IniFormat);
        plot.writeSettings(&out);
    }
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        EXPECT_TRUE(text.contains("[StatisticsView]"));
        // Checks the stored key names themselves. A round trip alone would still pass if a key
        // were renamed on both sides, yet settings already saved would no longer be found.
        EXPECT_TRUE(text.contains("statv.val.csrhen=1"));
        EXPECT_TRUE(text.contains("statv.val.tableen=1"));
        EXPECT_TRUE(text.contains("statv.val.csrven=1"));
    }
    CWidgetCcdf again;
    // The axis has to be set before reading, because readSettings pulls the level cursors into the
    // current range.
    again.setXMin(-50);
    again.setXMax(10);
    QSettings in(path, QSettings::IniFormat);
    again.readSettings(&in);
    EXPECT_DOUBLE_EQ(again.levelCursor1(), plot.levelCursor1());
    EXPECT_DOUBLE_EQ(again.levelCursor2(), plot.levelCursor2());
    EXPECT_DOUBLE_EQ(again.probabilityCursor1(), plot.probabilityCursor1());
    EXPECT_DOUBLE_EQ(again.probabilityCursor2(), plot.probabilityCursor2());
    EXPECT_TRUE(again.probabilityLines() && again.levelLines() && again.tableView());
    // The check marks are tested apart from the flags, since the menu must agree with the state
    // that was read.
    EXPECT_TRUE(again.probabilityLinesAction()->isChecked());
    EXPECT_TRUE(again.levelLinesAction()->isChecked());
    EXPECT_TRUE(again.tableViewAction()->isChecked());

    // Missing keys: defaults; level cursors pulled into the axis.
    QSettings empty(dir.filePath("empty.ini"), QSettings::IniFormat);
    CWidgetCcdf fresh;
    fresh.setXMin(-10);
    fresh.setXMax(-5);
    fresh.readSettings(&empty);
    // Missing keys give 100 and 1, which differ from the 10 and 0.001 of a newly built plot.
    EXPECT_DOUBLE_EQ(fresh.probabilityCursor1(), 100);
    EXPECT_DOUBLE_EQ(fresh.probabilityCursor2(), 1);
    EXPECT_DOUBLE_EQ(fresh.levelCursor1(), -10);
    EXPECT_DOUBLE_EQ(fresh.levelCursor2(), -5);
    EXPECT_FALSE(fresh.probabilityLines() || fresh.levelLines() || fresh.tableView());
}

TEST_F(CcdfTest, ExportTextMatchesTheGoldenFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ccdf.txt");
    plot.setXMin(-30);
    plot.setXMax(20);
    plot.setYMin(1e-5);
    plot.setRelative(true);   // levels are written absolute all the same
    // The values include one above the axis, two below it and a 0, so the golden file fixes how
    // such points are written.
    plot.setData({150, 12.5, 1.25, 0.001, 1e-6, 0}, {-30, -20, -10, 0, 10, 20}, 2e-3);
    ASSERT_TRUE(plot.exportText(path, ";"));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    QFile golden(QString::fromUtf8(kvntest::testDataDir()) + "/ccdf_export.txt");
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    // The whole text is compared, so any change to spacing, separators or number format needs a
    // new golden file.
    EXPECT_EQ(QString::fromUtf8(written.readAll()), QString::fromUtf8(golden.readAll()));

    // Cleared, the screen shows no average: nor does the file.
    plot.clear();
    // The file from the first export exists already and has to be replaced, with nothing of it
    // left behind.
    ASSERT_TRUE(plot.exportText(path, "\t"));
    QFile empty(path);
    ASSERT_TRUE(empty.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(empty.readAll()),
              QStringLiteral("Average Power /dBm \n\nLevel /dBm\t Probability/%\n\nNo data"));

    // The directory does not exist, so the file cannot be created and the call has to report it.
    EXPECT_FALSE(plot.exportText(dir.filePath("missing/ccdf.txt"), ";"));
}

TEST_F(CcdfTest, ExportTextReportsAFailedWriteAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ccdf.txt");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old export\n");
    }
    // 2000 points need far more than the 64 bytes allowed below, so the write cannot succeed by
    // being short.
    plot.setData(QVector<double>(2000, 50.0).toList(), QVector<double>(2000, -10.0).toList(), 1e-3);
    // Files may not grow past 64 bytes for a moment: the write fails.
    struct sigaction ignore = {};
    struct sigaction previous = {};
    // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that
    // exportText can report.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit limit = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit saved = limit;
    // Only the soft limit is lowered; the hard limit stays, so the old value can be restored
    // without privileges.
    limit.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The result is kept and checked only after limit and signal are restored, so that the test
    // program's own output is not cut off at 64 bytes.
    const bool written = plot.exportText(path, ";");
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_FALSE(written);
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // A failed export must leave the earlier file complete, neither emptied nor partly
    // overwritten.
    EXPECT_EQ(kept.readAll(), QByteArray("old export\n"));
}

TEST_F(CcdfTest, ExportTextIgnoresTheProcessLocale)
{
    // Has to be in place before the export, since the numbers are formatted there.
    DecimalCommaLocale german;
    QTemporaryDir dir;
    const QString path = dir.filePath("ccdf.txt");
    plot.setData({50, 0.5}, {-30, 30}, 2e-3);
    ASSERT_TRUE(plot.exportText(path, ";"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // 2 mW is 3.0103 dBm. Both checks include the line end and a decimal point, which a locale
    // with a decimal comma would break.
    EXPECT_TRUE(text.contains("3.0103\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("30; 0.5\n")) << text.toStdString();
}

TEST_F(CcdfTest, CursorDragging)
{
    plot.resize(600, 400);
    // Without a drawing the conversions between pixels and values below would not use the margins
    // of this size.
    paint(plot, QSize(600, 400));   // the margins of a drawing
    // Sends one mouse event and returns after the widget has handled it, so its state can be
    // checked on the next line. A release reports no button as held, as Qt does; passing NoButton
    // to a move makes it a hover.
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        QMouseEvent e(type, at, at, at, button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                      Qt::NoModifier);
        QApplication::sendEvent(&plot, &e);
    };
    // The positions are read from the plot and not written as numbers, so the test follows a
    // change of margins or defaults.
    const int yP1 = plot.probabilityToPixel(plot.probabilityCursor1());
    const int xL1 = plot.levelToPixel(plot.levelCursor1());
    const int xL2 = plot.levelToPixel(plot.levelCursor2());

    send(QEvent::MouseButtonPress, QPoint(300, yP1));
    EXPECT_EQ(plot.dragCursor(), 0) << "no lines shown";

    plot.probabilityLinesAction()->trigger();
    plot.levelLinesAction()->trigger();
    // Only the left button grabs a line, even at a distance of 2 pixels.
    send(QEvent::MouseButtonPress, QPoint(300, yP1 + 2), Qt::RightButton);
    EXPECT_EQ(plot.dragCursor(), 0);
    send(QEvent::MouseButtonPress, QPoint(300, yP1 + 2));
    // dragCursor gives the line held: 1 is the first probability cursor, 3 and 4 are the level
    // cursors, and 0 means none.
    EXPECT_EQ(plot.dragCursor(), 1);
    EXPECT_EQ(plot.cursor().shape(), Qt::SplitVCursor);
    send(QEvent::MouseMove, QPoint(310, yP1 + 40));
    EXPECT_DOUBLE_EQ(plot.probabilityCursor1(), plot.pixelToProbability(yP1 + 40));
    // y = 395 is in the bottom margin of the 400 pixel high plot. The move is ignored, so the
    // cursor keeps its last value and does not jump to the axis end.
    send(QEvent::MouseMove, QPoint(310, 395));
    EXPECT_DOUBLE_EQ(plot.probabilityCursor1(), plot.pixelToProbability(yP1 + 40)) << "outside the plot";
    send(QEvent::MouseButtonRelease, QPoint(310, 395));
    EXPECT_EQ(plot.dragCursor(), 0);

    // A grab 3 pixels beside the line still takes it, and the move then sets the cursor to the
    // mouse position.
    send(QEvent::MouseButtonPress, QPoint(xL2 - 3, 200));
    EXPECT_EQ(plot.dragCursor(), 4);
    EXPECT_EQ(plot.cursor().shape(), Qt::SplitHCursor);
    send(QEvent::MouseMove, QPoint(xL2 - 50, 200));
    EXPECT_DOUBLE_EQ(plot.levelCursor2(), plot.pixelToLevel(xL2 - 50));
    send(QEvent::MouseButtonRelease, QPoint(xL2 - 50, 200));

    // Equally far from a probability and a level cursor: neither.
    const int yP2 = plot.probabilityToPixel(plot.probabilityCursor2());
    send(QEvent::MouseButtonPress, QPoint(xL1 + 2, yP2 + 2));
    EXPECT_EQ(plot.dragCursor(), 0);
    // One pixel from the level line and two from the probability line: the nearer one wins.
    send(QEvent::MouseButtonPress, QPoint(xL1 + 1, yP2 + 2));
    EXPECT_EQ(plot.dragCursor(), 3);
    send(QEvent::MouseButtonRelease, QPoint(xL1 + 1, yP2 + 2));

    // Hover shapes.
    send(QEvent::MouseMove, QPoint(300, yP2 + 4), Qt::NoButton);
    EXPECT_EQ(plot.cursor().shape(), Qt::SplitVCursor);
    send(QEvent::MouseMove, QPoint(xL1 - 4, 150), Qt::NoButton);
    EXPECT_EQ(plot.cursor().shape(), Qt::SplitHCursor);
    send(QEvent::MouseMove, QPoint(xL1 - 30, 150), Qt::NoButton);
    EXPECT_EQ(plot.cursor().shape(), Qt::ArrowCursor);

    // Only the level lines: the nearer one, cursor 1 on a tie.
    plot.probabilityLinesAction()->trigger();
    // 4 pixels is the last distance that grabs and 5 the first that does not. The second press
    // comes without a release, so a press also has to drop a line held before.
    send(QEvent::MouseButtonPress, QPoint(xL1 + 4, 150));
    EXPECT_EQ(plot.dragCursor(), 3);
    send(QEvent::MouseButtonPress, QPoint(xL1 + 5, 150));
    EXPECT_EQ(plot.dragCursor(), 0);
}

TEST_F(CcdfTest, LogarithmicAxisHasEightLabelledDecades)
{
    plot.setYMin(1e-5);
    const QVector<PaintRecord> records = paint(plot, QSize(600, 400));
    QStringList labels;
    // Percent labels are picked by their ending, which leaves out the level labels and the
    // readouts.
    for (const QString& t : textsOf(records))
        if (t.endsWith(" %"))
            labels << t;
    // One notation on the whole axis: not "1e-05 %" under "0.0001 %".
    EXPECT_EQ(labels,
              (QStringList{"0.00001 %", "0.0001 %", "0.001 %", "0.01 %", "0.1 %", "1 %", "10 %", "100 %"}));
    const QColor grid = slot(ColorSlot::GridLines, 100);
    int horizontal = 0;
    for (const PaintRecord& r : records)
        horizontal += r.kind == PaintRecord::Lines && r.pen.color() == grid && r.points[0].y() == r.points[1].y();
    // Eight decade lines, and in each of the seven decades between them the eight lines for 2 to 9
    // times its start: 64.
    EXPECT_EQ(horizontal, 8 + 7 * 8);
    const PaintRecord* bottom = findText(records, "0.00001 %");
    const PaintRecord* top = findText(records, "100 %");
    ASSERT_TRUE(bottom && top);
    // The bottom of the plot is at 400 - 90 = 310 and its top at 18; each label sits 2 pixels
    // above its line.
    EXPECT_EQ(bottom->baseline, QPointF(17, 400 - 90 - 2));
    EXPECT_EQ(top->baseline, QPointF(17, 18 - 2));
    EXPECT_EQ(bottom->pen.color(), slot(ColorSlot::Text, 100));
}

// An axis whose lowest decade would need more places than a label holds is
// written in exponents throughout.
TEST_F(CcdfTest, AnAxisTooDeepForDecimalsIsInExponentsThroughout)
{
    // 1e-8 to 100 is ten decades, hence eleven labels. Even 1 is then written as "1e+00 %", to
    // match the others.
    plot.setYMin(1e-8);
    QStringList labels;
    for (const QString& t : textsOf(paint(plot, QSize(600, 400))))
        if (t.endsWith(" %"))
            labels << t;
    EXPECT_EQ(labels, (QStringList{"1e-08 %", "1e-07 %", "1e-06 %", "1e-05 %", "1e-04 %", "1e-03 %", "1e-02 %",
                                   "1e-01 %", "1e+00 %", "1e+01 %", "1e+02 %"}));
}

TEST_F(CcdfTest, LinearAxisHasElevenLines)
{
    plot.setMode(CWidgetCcdf::Pdf);
    plot.setLinearYAxis(true);
    plot.setYMax(1);
    plot.setYMin(0);
    plot.setYStep(0.1);
    // Without a unit the labels have no ending to search for, so they are found by their x
    // position of 17.
    plot.setYUnit(QString());
    const QVector<PaintRecord> records = paint(plot, QSize(600, 400));
    QStringList labels;
    for (const PaintRecord& r : records)
        if (r.kind == PaintRecord::Text && r.baseline.x() == 17)
            labels << r.text;
    // The labels must be rounded for display: 0.1 added up three times is not exactly 0.3 in
    // binary.
    EXPECT_EQ(labels, (QStringList{"0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1"}));
}

TEST_F(CcdfTest, TableMarginsAndReadoutRow)
{
    // Every threshold from 10 % to 0.0001 % is crossed before the last point, so all six readings
    // are valid.
    plot.setData({100, 15, 5, 0.5, 0.05, 0.005, 0.0005, 0.00005, 1e-5}, {-30, -20, -10, -5, 0, 5, 10, 15, 20}, 1e-3);
    QVector<PaintRecord> records = paint(plot, QSize(700, 450));
    EXPECT_EQ(plot.iMarginRight, 15);
    EXPECT_EQ(plot.iMarginBottom, 90);
    EXPECT_TRUE(findText(records, "Pav"));
    EXPECT_TRUE(findText(records, "Pk/Av"));
    EXPECT_TRUE(findText(records, "9 pnts"));
    EXPECT_TRUE(textsOf(records).contains(" 10 dB /div"));

    // The table takes 230 more pixels on the right and shows Pav itself, so the readout row at the
    // bottom goes and the plot gets taller.
    plot.cm_tableview(true);
    records = paint(plot, QSize(700, 450));
    EXPECT_EQ(plot.iMarginRight, 245);
    EXPECT_EQ(plot.iMarginBottom, 20) << "no cursors: no readout row";
    EXPECT_FALSE(findText(records, "Pav"));
    EXPECT_TRUE(findText(records, "Numeric Results"));
    const QStringList texts = textsOf(records);
    for (const char* row : {"Current Scan", "  10 %", "  0.0001 %", "  Pav", "  Ppk", "  Pk/Av", "All Scans"})
        EXPECT_TRUE(texts.contains(row)) << row;
    EXPECT_FALSE(texts.contains(" 10 dB /div")) << "no division text beside the table";
    // Readings marked on the curve: diamonds.
    int diamonds = 0;
    // A diamond is recognised by its four corners and a width of 6 pixels, which keeps other
    // polygons such as the average marks out of the count.
    for (const PaintRecord& r : records)
        diamonds += r.kind == PaintRecord::Polygon && r.points.size() == 4 && r.box.width() == 6;
    EXPECT_EQ(diamonds, 6);

    // With a cursor on, the bottom row comes back but shows the cursor readouts, while Pav stays
    // in the table.
    plot.levelLinesAction()->trigger();
    records = paint(plot, QSize(700, 450));
    EXPECT_EQ(plot.iMarginBottom, 90);
    EXPECT_TRUE(findText(records, "Level"));
    EXPECT_FALSE(findText(records, "Pav"));

    // Not in the other modes.
    plot.setMode(CWidgetCcdf::Cdf);
    paint(plot, QSize(700, 450));
    EXPECT_EQ(plot.iMarginRight, 15);

    // Narrow: no point count.
    records = paint(plot, QSize(300, 300));
    for (const QString& t : textsOf(records))
        EXPECT_FALSE(t.endsWith("pnts")) << t.toStdString();
}

TEST_F(CcdfTest, ReadoutsWithoutAverageShowDashes)
{
    plot.setPeakToAverageVisible(true);
    QVector<PaintRecord> records = paint(plot, QSize(700, 450));
    // Pav and Pk/Av, the two readouts that depend on an average, show dashes before the first
    // result.
    EXPECT_EQ(textsOf(records).count("---"), 2) << "no data";
    plot.setData({100, 15, 5, 1e-4}, {-10, 0, 4, 20}, 0);
    records = paint(plot, QSize(700, 450));
    EXPECT_EQ(textsOf(records).count("---"), 2);
    plot.cm_tableview(true);
    records = paint(plot, QSize(700, 450));
    // Six readings, Pav, Pk/Av, all-scan Pav and Pk/Av.
    EXPECT_EQ(textsOf(records).count("---"), 10);
    // 10 % is crossed between 15 and 5. The other five thresholds are met only at the last point,
    // and that gives no reading.
    plot.setData({100, 15, 5, 1e-4}, {-10, 0, 4, 20}, 1e-3);
    records = paint(plot, QSize(700, 450));
    EXPECT_EQ(textsOf(records).count("---"), 5) << "readings 1..5 stay invalid";
}

// Without an average power the relative CCDF has nothing to place its
// levels against: a message instead of the curve, empty readouts; the
// absolute view and a result with an average draw as before.
TEST_F(CcdfTest, RelativeViewWithoutAverageShowsItsMessage)
{
    const QString text = QStringLiteral("no average power from this sensor: relative view unavailable");
    const QColor curve = slot(ColorSlot::AverageTrace);
    plot.setRelative(true);
    plot.setRelativeSpan(15);
    EXPECT_FALSE(findText(paint(plot, QSize(700, 450)), text)) << "no result yet";
    // A result of 0 W is accepted; what is missing is only the reference for relative levels.
    ASSERT_TRUE(plot.setData({100, 15, 5, 1e-4}, {-10, 0, 4, 20}, 0));
    EXPECT_TRUE(plot.relativeViewUnavailable());
    QVector<PaintRecord> records = paint(plot, QSize(700, 450));
    EXPECT_TRUE(findText(records, text));
    EXPECT_TRUE(curveSegments(records, curve).isEmpty());
    EXPECT_EQ(textsOf(records).count("---"), 2) << "Pav and Pk/Av";

    // An overrange banner takes the place of the message.
    plot.setMessage("! Level Overrange !", true);
    // Both texts would need the same place, so the warning wins and the explanation waits until it
    // is taken back.
    records = paint(plot, QSize(700, 450));
    EXPECT_TRUE(findText(records, "! Level Overrange !"));
    EXPECT_FALSE(findText(records, text));
    plot.setMessage(QString(), false);

    // The same result draws its curve in the absolute view, so the levels were kept and only their
    // relative display was held back.
    plot.setRelative(false);
    records = paint(plot, QSize(700, 450));
    EXPECT_FALSE(findText(records, text));
    EXPECT_FALSE(curveSegments(records, curve).isEmpty());

    plot.setRelative(true);
    ASSERT_TRUE(plot.setData({100, 15, 5, 1e-4}, {-10, 0, 4, 20}, 1e-3));
    records = paint(plot, QSize(700, 450));
    EXPECT_FALSE(findText(records, text));
    EXPECT_FALSE(curveSegments(records, curve).isEmpty());
}

TEST_F(CcdfTest, AverageMarksAndSimulationAndMessage)
{
    plot.setData({100, 1}, {-10, 0}, 1e-3);
    plot.bSimulation = true;
    plot.setMessage("! Level Overrange !", true);
    // The origin of (20, 30) shows whether every mark is placed from the rectangle passed in and
    // not from the corner of the device.
    QVector<PaintRecord> records = paint(plot, QSize(600, 400), QPoint(20, 30));
    const QColor mark = slot(ColorSlot::RandomTrace).lighter(120);
    QVector<QRectF> marks;
    for (const PaintRecord& r : records)
        if (r.kind == PaintRecord::Polygon && r.pen.color() == mark)
            marks << r.box;
    ASSERT_EQ(marks.size(), 2);
    // The axis runs from -30 to 30 dBm over 600 - 30 = 570 pixels, so 0 dBm lies 285 pixels from
    // the left margin: 20 + 15 + 285 = 320.
    const int x = 20 + 15 + int((600 - 30) / 60.0 * 30 + 0.5);
    EXPECT_DOUBLE_EQ(marks[0].center().x(), x);
    // One mark hangs from the upper edge of the plot and the other stands on the lower edge.
    EXPECT_DOUBLE_EQ(marks[0].top(), 30 + 18);
    EXPECT_DOUBLE_EQ(marks[1].bottom(), 30 + 400 - 90);
    EXPECT_TRUE(findText(records, "SIMULATION"));
    const QStringList texts = textsOf(records);
    EXPECT_EQ(texts.last(), "! Level Overrange !") << "drawn over everything";

    plot.setRelative(true);
    records = paint(plot, QSize(600, 400));
    int relativeMarks = 0;
    for (const PaintRecord& r : records)
        relativeMarks += r.kind == PaintRecord::Polygon && r.pen.color() == mark;
    // The relative view draws no average marks at all.
    EXPECT_EQ(relativeMarks, 0);
}

TEST_F(CcdfTest, AwgnCurves)
{
    plot.setAwgnReferenceVisible(true);
    plot.setXMin(-40);
    plot.setXMax(10);
    plot.setYMin(1e-5);
    plot.setData({100, 1}, {-40, 10}, 1e-3);
    const QColor awgn = slot(ColorSlot::GridLines, 100);
    QVector<PaintRecord> records = paint(plot, QSize(600, 400));
    QVector<QLineF> segments = curveSegments(records, awgn);
    ASSERT_FALSE(segments.isEmpty());
    // The CCDF starts at 100 % and is not drawn below the axis.
    EXPECT_NEAR(segments.first().y1(), 18, 1.0);
    for (const QLineF& s : segments)
        EXPECT_LE(s.y1(), 400 - 90);
    EXPECT_TRUE(findText(records, "AWGN"));

    plot.setMode(CWidgetCcdf::Pdf);
    plot.setLinearYAxis(true);
    plot.setYMax(1);
    plot.setYMin(0);
    plot.setData({1, 0}, {-40, 10}, 1e-3);
    segments = curveSegments(paint(plot, QSize(600, 400)), awgn);
    // 500 points joined by 499 segments. With data present and a valid average the curve spans the
    // whole width.
    ASSERT_EQ(segments.size(), 499);
    EXPECT_EQ(segments.first().p1(), QPointF(15, 18)) << "the density is 1 at the left end";

    // 0 W: every density underflows; the curve is left out.
    plot.clear();
    plot.setData({1, 0}, {-40, 10}, 0);
    segments = curveSegments(paint(plot, QSize(600, 400)), awgn);
    EXPECT_TRUE(segments.isEmpty());

    // CDF: ends where the CCDF falls below the axis.
    plot.setMode(CWidgetCcdf::Cdf);
    plot.setLinearYAxis(false);
    plot.setYMax(100);
    plot.setYMin(1e-5);
    plot.setXMax(20);
    plot.setData({1, 99}, {-40, 20}, 1e-3);
    segments = curveSegments(paint(plot, QSize(600, 400)), awgn);
    ASSERT_FALSE(segments.isEmpty());
    // For an average of 1 mW the CCDF is exp(-p) with p in mW. It falls to 1e-5 % near 16 mW,
    // about 12 dBm, so the curve has to end well before the right edge at 20 dBm.
    EXPECT_LT(segments.last().x2(), 600 - 15 - 5);
}

TEST_F(CcdfTest, ReferenceOnTheCurveItWasCapturedFrom)
{
    plot.setXMin(-30);
    plot.setXMax(20);
    QList<double> p;
    QList<double> levels;
    for (int i = 0; i < 11; ++i) {
        // Eleven points 5 dB apart, falling from 100 % to about 0.67 %, all inside the axes so
        // that no segment is cut.
        levels << -30 + 5 * i;
        p << 100 * std::exp(-i / 2.0);
    }
    plot.setData(p, levels, 1e-3);
    plot.captureReference(3);
    const QVector<PaintRecord> records = paint(plot, QSize(600, 400));
    QVector<QLineF> current = curveSegments(records, slot(ColorSlot::AverageTrace));
    QVector<QLineF> reference;
    for (const PaintRecord& r : records)
        if (r.kind == PaintRecord::Lines && r.pen.color() == slot(ColorSlot::Ref3))
            reference << QLineF(r.points[0], r.points[1]);
    EXPECT_EQ(current.size(), 10);
    // Segments are compared exactly: under an unchanged axis and average a reference has to use
    // the same mapping as the live curve.
    EXPECT_EQ(reference, current);
    EXPECT_TRUE(findText(records, "REF 3"));

    // A one-point reference draws nothing.
    plot.setData({50}, {0}, 1e-3);
    plot.captureReference(3);
    int lines = 0;
    for (const PaintRecord& r : paint(plot, QSize(600, 400)))
        lines += r.kind == PaintRecord::Lines && r.pen.color() == slot(ColorSlot::Ref3);
    EXPECT_EQ(lines, 0);
}

TEST_F(CcdfTest, DegenerateAxesDrawNoCurveAndFinish)
{
    struct Case {
        const char* what;
        bool degenerate;   // an axis that cannot be mapped: no curve
        void (*set)(CWidgetCcdf&);
    };
    const Case cases[] = {
        {"xMin = xMax", true, [](CWidgetCcdf& w) { w.setXMax(w.xMin()); }},
        {"xMin > xMax", true, [](CWidgetCcdf& w) { w.setXMin(50); }},
        {"yMin = yMax", true, [](CWidgetCcdf& w) { w.setYMin(100); }},
        {"yMin <= 0 logarithmic", true, [](CWidgetCcdf& w) { w.setYMin(0); }},
        {"negative yMin", true, [](CWidgetCcdf& w) { w.setYMin(-1); }},
        {"step 1", false, [](CWidgetCcdf& w) { w.setYStep(1); }},
        {"step below 1", false, [](CWidgetCcdf& w) { w.setYStep(0.5); }},
        {"tiny linear step", false,
         [](CWidgetCcdf& w) {
             w.setLinearYAxis(true);
             // A step this small vanishes when added to an ordinary axis value, so a loop that
             // only adds the step would never reach the end.
             w.setYStep(1e-300);
         }},
        {"linear step 0", false,
         [](CWidgetCcdf& w) {
             w.setLinearYAxis(true);
             w.setYStep(0);
         }},
        {"division 0", false, [](CWidgetCcdf& w) { w.setXDivision(0); }},
        {"tiny division", false, [](CWidgetCcdf& w) { w.setXDivision(1e-300); }},
        {"relative span 0", true,
         [](CWidgetCcdf& w) {
             // In the relative view the span sets the width of the axis, so 0 or less leaves no
             // range to map.
             w.setRelative(true);
             w.setRelativeSpan(0);
         }},
        {"relative span negative", true,
         [](CWidgetCcdf& w) {
             w.setRelative(true);
             w.setRelativeSpan(-5);
         }},
        {"huge axis", false, [](CWidgetCcdf& w) { w.setXMax(1e300); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CWidgetCcdf w;
        // Everything optional is switched on, so each drawing step meets the odd axis and not only
        // the main curve.
        w.setAwgnReferenceVisible(true);
        w.probabilityLinesAction()->trigger();
        w.levelLinesAction()->trigger();
        // Comes before setData, because a change of the axis type discards the curve.
        c.set(w);
        w.setData({100, 10, 1, 0.1}, {-30, -10, 0, 10}, 1e-3);
        w.captureReference(1);
        w.cm_tableview(true);
        const QVector<PaintRecord> records = paint(w, QSize(500, 400));
        int grid = 0;
        // Grid lines are the ones drawn without antialiasing. The limit is generous; what matters
        // is that there is one, whatever the step.
        for (const PaintRecord& r : records)
            grid += r.kind == PaintRecord::Lines && !r.antialiasing;
        EXPECT_LE(grid, 10 * plotsupport::kMaxGridLines + 50) << "grids end";
        if (c.degenerate) {
            EXPECT_TRUE(curveSegments(records, slot(ColorSlot::AverageTrace)).isEmpty());
        }
        w.resize(500, 400);
        // The results are not checked: the calls only have to return, although the range may be
        // zero or reversed.
        w.pixelToLevel(100);
        w.pixelToProbability(100);
    }
}

// A density has no fixed top: the axis runs from 0 to the 1-2-5 step above
// the highest density of the curve, so a curve of 128 per mW is drawn as a
// curve, not as a line along the top.
TEST_F(CcdfTest, PdfAxisFollowsTheDensity)
{
    plot.setMode(CWidgetCcdf::Pdf);
    plot.setLinearYAxis(true);
    plot.setYMax(1);
    plot.setYMin(0);
    plot.setYStep(0.1);
    plot.setYUnit(QString());
    const struct {
        QList<double> density;
        double top;
    } cases[] = {{{0, 64, 128, 40}, 200}, {{0.01, 0.03, 0.02}, 0.05}, {{0.2, 1, 0.5}, 1}, {{3, 4.5, 1}, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.top);
        // The last three cases have the same point count, so without clear each would be averaged
        // with those before it.
        plot.clear();
        // Cuts the levels to the length of the density, since setData refuses lists of unequal
        // length.
        plot.setData(c.density, QList<double>{-30, -20, -10, 0}.mid(0, c.density.size()), 1e-3);
        EXPECT_EQ(plot.probabilities(), c.density) << "not cut at the axis";
        EXPECT_DOUBLE_EQ(plot.yMax(), c.top);
        EXPECT_EQ(plot.yMin(), 0);
        const QVector<PaintRecord> records = paint(plot, QSize(700, 450));
        // The new top must also appear as a label, so the drawn axis follows and not only the
        // value returned by yMax.
        EXPECT_TRUE(findText(records, QString::number(c.top, 'g', 6))) << textsOf(records).join('|').toStdString();
    }
}

// Only the CCDF gives a peak: in the CDF the Pk/Av readout has no number.
TEST_F(CcdfTest, CdfShowsNoPeakToAverage)
{
    plot.setPeakToAverageVisible(true);
    for (int mode : {CWidgetCcdf::Ccdf, CWidgetCcdf::Cdf}) {
        SCOPED_TRACE(mode);
        plot.setMode(mode);
        // Set again for each mode, because setMode discards the curve. The average of 1 mW is
        // valid, so Pav has a number and the one dash in the CDF can only be Pk/Av.
        plot.setData({1e-4, 5, 15, 100}, {-10, 0, 4, 20}, 1e-3);
        const QVector<PaintRecord> records = paint(plot, QSize(700, 450));
        EXPECT_TRUE(findText(records, "Pk/Av"));
        EXPECT_EQ(textsOf(records).count("---"), mode == CWidgetCcdf::Cdf ? 1 : 0);
    }
}

// A reading needs ten samples at or above its level: with 100,000 samples
// the 0.0001 % reading would only be the next level above the largest one.
TEST_F(CcdfTest, ReadingsNeedEnoughSamplesBehindThem)
{
    plot.setYMin(1e-6);
    // Samples times probability must reach ten: 100000 at 0.01 % is exactly 10 and passes, 99999
    // is 9.9999 and fails, and 0.0001 % needs ten million. A count of 0 puts no limit on the
    // readings.
    const struct {
        qint64 samples;
        bool lowest;   // 0.0001 %
        bool third;    // 0.01 %
    } cases[] = {{0, true, true}, {100000, false, true}, {99999, false, false}, {10000000, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        plot.setSampleCount(c.samples);
        // The curve crosses 0.01 % between 0.02 and 0.00015, and 0.0001 % between 0.00015 and
        // 0.00005. Both crossings come before the last point, so only the sample count can make a
        // reading invalid.
        plot.setData({100, 0.02, 0.00015, 0.00005, 1e-6}, {-5, -1, 0, dbm(3e-3), 9}, 1e-3);
        bool valid = false;
        double percent = 0;
        double level = 0;
        ASSERT_TRUE(plot.getReading(5, &valid, &percent, &level));
        EXPECT_EQ(valid, c.lowest);
        ASSERT_TRUE(plot.getReading(3, &valid, &percent, &level));
        EXPECT_EQ(valid, c.third);
    }
}
