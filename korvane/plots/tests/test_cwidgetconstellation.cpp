// The constellation: density grid cells, colour maps, single points against
// the grid, the pointer readout and the mouse.
#include "plots/cwidgetconstellation.h"

#include "foundation/ccolorrepository.h"
#include "foundation/colorslots.h"
#include "iqplottestsupport.h"
#include "recordingpaintdevice.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Checks the constellation widget at three levels: the density grid's numbers, the drawing seen as
// recorded paint calls or rendered pixels, and the mouse readout in a shown window. Points go in
// through setData, are counted into cells scaled to the fullest one, and reach the screen through
// the colour stops of the chosen map. The helpers below supply the expected colours and pick out
// paint records by kind and brush. The mouse tests share a fixture of fixed pixel size, because
// their expected voltages follow from pointer positions.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Expected colours are looked up by slot instead of being written as literals, so the tests follow
// a changed palette.
QColor slot(int index) { return CColorRepository().getColor(index, true); }

QVector<PaintRecord> record(CWidgetConstellation& w, const QSize& size)
{
    RecordingPaintDevice device(size);
    QPainter painter(&device);
    w.paintTo(&painter, QRect(QPoint(0, 0), size));
    // The painter must be finished before the records are read, while the device it paints on is
    // still alive.
    painter.end();
    return device.records();
}

// Counts records, so a test that expects 500 squares relies on one Rects record per square.
int rectsIn(const QVector<PaintRecord>& records, const QColor& colour)
{
    int n = 0;
    for (const PaintRecord& r : records)
        if (r.kind == PaintRecord::Rects && r.brush.color() == colour)
            ++n;
    return n;
}

// The stops of each map, stop 0 of the rainbow being the panel background.
QColor stop(int map, int index)
{
    static const QRgb stops[4][5] = {
        {0, qRgb(0, 0, 144), qRgb(192, 0, 0), qRgb(208, 80, 0), qRgb(192, 192, 0)},
        {qRgb(240, 240, 240), qRgb(160, 160, 160), qRgb(96, 96, 96), qRgb(32, 32, 32), qRgb(16, 16, 16)},
        {qRgb(0, 0, 0), qRgb(16, 16, 64), qRgb(48, 48, 96), qRgb(80, 80, 128), qRgb(112, 112, 192)},
        {qRgb(0, 0, 0), qRgb(160, 160, 240), qRgb(112, 112, 192), qRgb(48, 48, 96), qRgb(16, 16, 64)},
    };
    // The 0 in the table's first entry is a placeholder; as a QColor it would be opaque black and
    // not the background.
    if (map == 0 && index == 0)
        return slot(ColorSlot::PanelBackground);
    return QColor(stops[map][index]);
}

} // namespace

TEST(ConstellationTest, ConstructionDefaults)
{
    CWidgetConstellation w;
    // Left plus right, and top plus bottom, take 11 pixels, which is why later tests use sizes
    // such as 511 to get a plot of 500.
    EXPECT_EQ(w.iMarginTop, 5);
    EXPECT_EQ(w.iMarginBottom, 6);
    EXPECT_EQ(w.iMarginLeft, 5);
    EXPECT_EQ(w.iMarginRight, 6);
    EXPECT_EQ(w.pointCount(), 0);
    EXPECT_EQ(w.colorMap(), 0);
    EXPECT_DOUBLE_EQ(w.fullScale(), 1.0);
    EXPECT_TRUE(w.gridDirty());
    EXPECT_EQ(w.focusPolicy(), Qt::StrongFocus);
    QStringList entries;
    for (QAction* a : w.contextMenu()->actions())
        entries << a->text();
    // The order matters: an entry's position is the number colorMap() reports, and
    // MenuMapsKeepTheCounts picks entries by index.
    EXPECT_EQ(entries, (QStringList{"Rainbow", "Black/White", "Blue", "Noise (Blue)"}));
}

TEST(ConstellationTest, CellMapping)
{
    // The expected cells fit (value + 1) * 25 rounded to the nearest whole number, halves upwards.
    // So 0.5 gives 37.5 and column 38, -0.02 gives 24.5 and column 25, and -0.03 gives 24.25 and
    // column 24. Both edges, -1 and 1, belong to the grid as cells 0 and 50.
    const struct {
        complex point;
        int column;
        int row;
    } cases[] = {
        {complex(1.0, -1.0), 50, 0},  {complex(-1.0, 1.0), 0, 50}, {complex(-0.02, 0), 25, 25},
        {complex(-0.03, 0), 24, 25},  {complex(0.02, 0), 26, 25},  {complex(0.5, -0.5), 38, 13},
        {complex(0, 0), 25, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.point));
        CWidgetConstellation w;
        // One point outside, one NaN, one infinity: none counts.
        w.setData({c.point, complex(1.01, 0), complex(kNaN, 0), complex(0, -kNaN),
                   complex(std::numeric_limits<double>::infinity(), 0)});
        w.buildGrid();
        EXPECT_FALSE(w.gridDirty());
        double sum = 0;
        for (int i = 0; i < CWidgetConstellation::GridSize; ++i)
            for (int j = 0; j < CWidgetConstellation::GridSize; ++j)
                sum += w.gridCell(i, j);
        // With one counted point the fullest cell is 1.0, so a sum of 1.0 shows that none of the
        // four rejected points landed in another cell.
        EXPECT_DOUBLE_EQ(sum, 1.0);
        EXPECT_DOUBLE_EQ(w.gridCell(c.column, c.row), 1.0);
    }
}

TEST(ConstellationTest, GridIsRelativeToTheFullestCell)
{
    QVector<complex> points(1000, complex(0.5, 0.5));
    points << complex(-0.5, 0) << complex(-0.5, 0);
    CWidgetConstellation w;
    w.setData(points);
    w.buildGrid();
    EXPECT_DOUBLE_EQ(w.gridCell(38, 38), 1.0);
    // Two points against 1000 in the fullest cell give 2 / 1000. The real part -0.5 maps to 12.5,
    // hence column 13, and the imaginary part 0 to row 25.
    EXPECT_DOUBLE_EQ(w.gridCell(13, 25), 0.002);
    // A second build without new data changes nothing.
    w.buildGrid();
    EXPECT_DOUBLE_EQ(w.gridCell(13, 25), 0.002);
    w.clear(false);
    EXPECT_EQ(w.pointCount(), 0);
    // No build runs between clear and this check, so clearing has to reset the cells as well as
    // the points.
    EXPECT_DOUBLE_EQ(w.gridCell(38, 38), 0);
}

TEST(ConstellationTest, DensityColours)
{
    CWidgetConstellation w;
    // Listed in map order, so that the loop index is also the expected colorMap() value.
    const std::function<void()> choose[4] = {[&] { w.col_rainbow(); }, [&] { w.col_blackwhite(); },
                                             [&] { w.col_blue(); }, [&] { w.col_noise(); }};
    for (int map = 0; map < 4; ++map) {
        SCOPED_TRACE(map);
        choose[map]();
        EXPECT_EQ(w.colorMap(), map);
        EXPECT_TRUE(w.gridDirty());
        // Cell values of 1e-4 or less, 1e-3, 1e-2, 1e-1 and 1 hit the stops.
        const double values[] = {0.0, 1e-3, 1e-2, 1e-1, 1.0};
        // The stops are one decade apart, from 1e-4 up to 1. The value 0 has no finite logarithm
        // and must still end in stop 0.
        for (int s = 0; s < 5; ++s)
            EXPECT_EQ(w.densityColor(values[s]), stop(map, s)) << s;
        EXPECT_EQ(w.densityColor(1e-9), stop(map, 0));
        // Values beyond the last stop are held at it; without the limit the stop index would run
        // past the table.
        EXPECT_EQ(w.densityColor(2.0), stop(map, 4));
        EXPECT_EQ(w.densityColor(kNaN), stop(map, 0));
        // 1/200 lies between stops 1 and 2.
        const double g = std::log10(0.005) + 3;
        EXPECT_NEAR(g, 0.699, 1e-3);
        const QColor a = stop(map, 1), b = stop(map, 2), c = w.densityColor(0.005);
        EXPECT_EQ(c.red(), int(a.red() * (1 - g) + b.red() * g));
        EXPECT_EQ(c.green(), int(a.green() * (1 - g) + b.green() * g));
        EXPECT_EQ(c.blue(), int(a.blue() * (1 - g) + b.blue() * g));
        EXPECT_EQ(c.alpha(), 255);
    }
}

TEST(ConstellationTest, CellAtOneThousandthOfTheFullestIsDrawnInStopOne)
{
    // 1000 points in one cell, 1 in another.
    QVector<complex> points(1000, complex(0.5, 0.5));
    points << complex(-0.5, -0.5);
    CWidgetConstellation w;
    w.setData(points);
    const QImage image = iqtest::renderTo(w, QSize(511, 511));
    // Plot 500 x 500 from (5, 5): cell centres lie 2 pixels left of and
    // below their nominal place; 3 pixels further right keeps clear of the
    // diagonals.
    const auto inCell = [](int i, int j) {
        // Rows count upwards while pixels count downwards, hence the minus sign in y. Cell (13,
        // 13) gives x = 5 + 0.52 * 250 - 2 + 3 = 136 and y = 5 + 1.48 * 250 + 2 = 377.
        return QPoint(int(5 + (1 + (i - 25) / 25.0) * 250 - 2) + 3, int(5 + (1 - (j - 25) / 25.0) * 250 + 2));
    };
    // One point against 1000 is 1e-3, exactly stop 1, so a lone point still stands out from the
    // empty cell checked last, which has stop 0.
    EXPECT_EQ(image.pixelColor(inCell(13, 13)), stop(0, 1));
    EXPECT_EQ(image.pixelColor(inCell(38, 38)), stop(0, 4));
    EXPECT_EQ(image.pixelColor(inCell(13, 38)), stop(0, 0));
}

TEST(ConstellationTest, FiveHundredPointsAreSquaresFiveHundredAndOneAGrid)
{
    const QColor trigger = slot(ColorSlot::TriggerSymbol);
    CWidgetConstellation w;
    w.setData(iqtest::tone(500, 0.7, 37));
    QVector<PaintRecord> records = record(w, QSize(400, 400));
    EXPECT_EQ(rectsIn(records, trigger), 500);
    // Drawing single points does not need the grid, so it stays unbuilt until the 501st point
    // switches the method.
    EXPECT_TRUE(w.gridDirty());
    w.setData(iqtest::tone(501, 0.7, 37));
    records = record(w, QSize(400, 400));
    EXPECT_EQ(rectsIn(records, trigger), 0);
    int cells = 0;
    for (const PaintRecord& r : records)
        if (r.kind == PaintRecord::Rects && r.box.width() < 10)
            ++cells;
    // 2601 rectangles from 501 points means that empty cells are painted too.
    EXPECT_EQ(cells, 51 * 51);
    EXPECT_FALSE(w.gridDirty());
    // Frame, axes, diagonals and the unit circle; the axis names.
    int ellipses = 0;
    for (const PaintRecord& r : records)
        if (r.kind == PaintRecord::Ellipse || r.kind == PaintRecord::Path)
            ++ellipses;
    EXPECT_GE(ellipses, 1);
    QStringList texts;
    for (const PaintRecord& r : records)
        if (r.kind == PaintRecord::Text)
            texts << r.text;
    // An exact match also shows that no readout text is drawn while no button is down.
    EXPECT_EQ(texts, (QStringList{"Q", "I"}));
}

TEST(ConstellationTest, PointsOutsideOrNotFinite)
{
    const QColor trigger = slot(ColorSlot::TriggerSymbol);
    CWidgetConstellation w;
    // Single points: NaN and far-off points are not drawn.
    w.setData({complex(0.1, 0.1), complex(kNaN, 0), complex(1e300, -1e300), complex(2, 0), complex(1.0, 1.0)});
    // The two are (0.1, 0.1) and the corner (1.0, 1.0), as the limit itself counts as inside.
    EXPECT_EQ(rectsIn(record(w, QSize(300, 300)), trigger), 2);
    // A grid of points that all lie outside: every cell in stop 0.
    w.setData(QVector<complex>(600, complex(1.5, kNaN)));
    const QImage image = iqtest::renderTo(w, QSize(300, 300));
    w.buildGrid();
    for (int i = 0; i < CWidgetConstellation::GridSize; ++i)
        for (int j = 0; j < CWidgetConstellation::GridSize; ++j)
            ASSERT_EQ(w.gridCell(i, j), 0);
    EXPECT_EQ(image.pixelColor(60, 200), stop(0, 0));
    // Empty: frame, axes and circle only.
    w.clear();
    EXPECT_EQ(rectsIn(record(w, QSize(300, 300)), trigger), 0);
}

TEST(ConstellationTest, MenuMapsKeepTheCounts)
{
    CWidgetConstellation w;
    QVector<complex> points(700, complex(0.2, 0.2));
    points << complex(-0.6, 0.1);
    w.setData(points);
    iqtest::renderTo(w, QSize(300, 300));
    const double before = w.gridCell(10, 28);
    // The lone point falls into column (-0.6 + 1) * 25 = 10 and row 27.5, rounded up to 28.
    EXPECT_DOUBLE_EQ(before, 1.0 / 700);
    w.contextMenu()->actions().at(2)->trigger();   // "Blue"
    EXPECT_EQ(w.colorMap(), 2);
    QImage image = iqtest::renderTo(w, QSize(300, 300));
    EXPECT_DOUBLE_EQ(w.gridCell(10, 28), before);
    // This pixel lies over an empty cell, far from both occupied ones, so it shows stop 0 of the
    // current map.
    EXPECT_EQ(image.pixelColor(100, 30), stop(2, 0));
    w.contextMenu()->actions().at(0)->trigger();   // "Rainbow"
    EXPECT_EQ(w.colorMap(), 0);
    image = iqtest::renderTo(w, QSize(300, 300));
    EXPECT_DOUBLE_EQ(w.gridCell(10, 28), before);
    EXPECT_EQ(image.pixelColor(100, 30), stop(0, 0));
}

namespace {

// Puts the plot into a shown host window, so that mouse events take Qt's normal route from the
// window to the child widget.
class ConstellationMouseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        plot = new CWidgetConstellation;
        // The layout makes the host the parent of the plot, so the plain pointer must not be
        // deleted and is valid as long as the host is.
        layout->addWidget(plot);
        // Plot area 500 x 400 from (5, 5).
        host->resize(511, 411);
        plot->setFullScale(2.0);
        plot->setData(iqtest::tone(100, 0.5, 10));
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        // The pixel positions in the tests hold for this size alone; a window manager that resized
        // the window would shift all expected readings.
        ASSERT_EQ(plot->size(), QSize(511, 411));
    }

    // Events are sent to the host's window, so plot positions have to be translated into host
    // coordinates.
    QPoint at(QPoint p) const { return plot->mapTo(host.get(), p); }

    // The readout's lines, each as drawn.
    QStringList readout()
    {
        QStringList lines;
        for (const PaintRecord& r : recordWidget(*plot, plot->size()))
            if (r.kind == PaintRecord::Text && r.pen.color() == slot(ColorSlot::AppText))
                lines << r.text;
        return lines;
    }

    // The union of the boxes of all readout lines; a null rectangle if there are none, since
    // uniting starts from one.
    QRectF readoutBox()
    {
        QRectF box;
        for (const PaintRecord& r : recordWidget(*plot, plot->size()))
            if (r.kind == PaintRecord::Text && r.pen.color() == slot(ColorSlot::AppText))
                box = box.united(r.box);
        return box;
    }

    std::unique_ptr<QWidget> host;
    CWidgetConstellation* plot = nullptr;
};

} // namespace

TEST_F(ConstellationMouseTest, ReadoutAtTheCentreAndTheCorner)
{
    QTest::mousePress(host->windowHandle(), Qt::LeftButton, Qt::NoModifier, at(QPoint(255, 205)));
    EXPECT_TRUE(plot->mouseDown());
    // The pointer is at 5 + 500 / 2 and 5 + 400 / 2. Zero power has no finite logarithm, so the
    // text shows a floor value in place of minus infinity.
    EXPECT_EQ(readout(), (QStringList{"I 0.000 V", "Q 0.000 V", "P -199.9 dB"}));
    // Moves with the button held follow the pointer.
    QTest::mouseMove(host->windowHandle(), at(QPoint(505, 5)));
    // The top right corner of the plot is full scale on both axes: 2² + 2² = 8, and 10 * log10(8)
    // = 9.0 dB.
    EXPECT_EQ(readout(), (QStringList{"I 2.000 V", "Q 2.000 V", "P 9.0 dB"}));
    QTest::mouseRelease(host->windowHandle(), Qt::LeftButton, Qt::NoModifier, at(QPoint(505, 5)));
    EXPECT_FALSE(plot->mouseDown());
    EXPECT_TRUE(readout().isEmpty());
}

// The box is placed on the side of the pointer that faces the plot's centre at (255, 205), where
// there is more room for it.
TEST_F(ConstellationMouseTest, ReadoutBoxLiesAwayFromTheCentre)
{
    // Upper left quarter: below and right of the pointer.
    QTest::mousePress(host->windowHandle(), Qt::LeftButton, Qt::NoModifier, at(QPoint(100, 80)));
    QRectF box = readoutBox();
    EXPECT_GT(box.left(), 100);
    EXPECT_GT(box.top(), 80);
    QTest::mouseRelease(host->windowHandle(), Qt::LeftButton, Qt::NoModifier, at(QPoint(100, 80)));
    // Lower right quarter: above and left.
    QTest::mousePress(host->windowHandle(), Qt::LeftButton, Qt::NoModifier, at(QPoint(400, 330)));
    box = readoutBox();
    EXPECT_LT(box.right(), 400);
    EXPECT_LT(box.bottom(), 330);
    QTest::mouseRelease(host->windowHandle(), Qt::LeftButton, Qt::NoModifier, at(QPoint(400, 330)));
    // Outside the plot area: none.
    QTest::mousePress(host->windowHandle(), Qt::LeftButton, Qt::NoModifier, at(QPoint(2, 2)));
    // (2, 2) lies in the 5 pixel margin, so the press reaches the widget but has no plot value to
    // show.
    EXPECT_TRUE(readout().isEmpty());
    QTest::mouseRelease(host->windowHandle(), Qt::LeftButton, Qt::NoModifier, at(QPoint(2, 2)));
}

TEST_F(ConstellationMouseTest, TheWheelIsLeftToTheParent)
{
    // An ignored wheel event is what Qt hands on to the parent.
    QWheelEvent wheel(QPointF(100, 100), QPointF(plot->mapToGlobal(QPoint(100, 100))), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(plot, &wheel);
    EXPECT_FALSE(wheel.isAccepted());
    EXPECT_FALSE(plot->mouseDown());
}

TEST_F(ConstellationMouseTest, RightButtonShowsNoReadout)
{
    QTest::mousePress(host->windowHandle(), Qt::RightButton, Qt::NoModifier, at(QPoint(255, 205)));
    EXPECT_FALSE(plot->mouseDown());
    EXPECT_TRUE(readout().isEmpty());
    QTest::mouseRelease(host->windowHandle(), Qt::RightButton, Qt::NoModifier, at(QPoint(255, 205)));
    // Hides the menu in case the right click opened it, so that no popup outlasts the test.
    plot->contextMenu()->hide();
}
