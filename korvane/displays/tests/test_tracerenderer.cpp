// The decimating trace renderer against plain polylines: the same pixels
// within one pixel per column, bounded point counts, breaks, far-off points
// and bands.
#include "displays/tracerenderer.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// The plot lies 10 pixels inside the image on each side, spanning 10 to 990 across and 10 to 390
// down.
const QSize kImage(1000, 400);
const QRectF kPlot(10, 10, 980, 380);

// Rows count downwards, so the pulse at 120 is drawn above the base at 280, and the -60 spikes
// point up. Each spike is a single sample, at index 0, 9973, 19946 and so on, which a decimation
// that merely skipped samples would lose.
std::vector<double> noisyTrace(int n)
{
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(0, 15);
    std::vector<double> y(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // A pulse with noise and a few spikes.
        const double base = (i > n / 4 && i < n / 2) ? 120 : 280;
        y[size_t(i)] = base + noise(gen) + (i % 9973 == 0 ? -60 : 0);
    }
    return y;
}

// Starts fully transparent, so that a pixel's alpha alone tells whether something was drawn there.
QImage blank()
{
    QImage image(kImage, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Both drawings are clipped to the plot, as the view clips them.
void clipToPlot(QPainter& p) { p.setClipRect(kPlot); }

// Top and bottom inked row of each column (-1 for none).
struct ColumnSpan {
    int top = -1;
    int bottom = -1;
};

// Only the outermost inked rows of a column are kept. A gap between them goes unnoticed by the
// comparison.
std::vector<ColumnSpan> spans(const QImage& image, int minAlpha)
{
    std::vector<ColumnSpan> out(size_t(image.width()));
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (qAlpha(image.pixel(x, y)) < minAlpha)
                continue;
            // Rows are visited from the top down, so the first hit sets top and each later one
            // moves bottom further down.
            ColumnSpan& s = out[size_t(x)];
            if (s.top < 0)
                s.top = y;
            s.bottom = y;
        }
    }
    return out;
}

// Every column's inked rows of one picture lie within one pixel of those of
// the other picture in the same or a neighbouring column, both ways.
int columnsApart(const std::vector<ColumnSpan>& a, const std::vector<ColumnSpan>& b, bool report)
{
    int differing = 0;
    const int n = int(a.size());
    for (int x = 0; x < n; ++x) {
        if (a[size_t(x)].top < 0)
            continue;
        // With no ink in the three columns looked at, bottom stays -1 and the test below counts
        // the column as differing.
        int top = INT_MAX;
        int bottom = -1;
        for (int d = -1; d <= 1; ++d) {
            const int c = x + d;
            if (c < 0 || c >= n || b[size_t(c)].top < 0)
                continue;
            top = std::min(top, b[size_t(c)].top);
            bottom = std::max(bottom, b[size_t(c)].bottom);
        }
        // If the neighbourhood covers rows 100 to 140, a column from 99 to 141 still passes and
        // one from 98 to 141 does not.
        const bool near = bottom >= 0 && a[size_t(x)].top >= top - 1 && a[size_t(x)].bottom <= bottom + 1;
        // Every differing column is counted, but only the first five are reported, which keeps a
        // badly wrong picture from flooding the log.
        if (!near && differing++ < 5 && report)
            ADD_FAILURE() << "column " << x << ": " << a[size_t(x)].top << ".." << a[size_t(x)].bottom
                          << ", other picture " << top << ".." << bottom;
    }
    return differing;
}

// Each direction finds a different error. If the decimated picture lost a spike, only the first
// comparison fails; if it drew ink where the plain one has none, only the second does.
void expectSameColumns(const QImage& plain, const QImage& decimated, int minAlpha)
{
    const std::vector<ColumnSpan> a = spans(plain, minAlpha);
    const std::vector<ColumnSpan> b = spans(decimated, minAlpha);
    EXPECT_EQ(columnsApart(a, b, true), 0) << "plain beyond decimated";
    EXPECT_EQ(columnsApart(b, a, true), 0) << "decimated beyond plain";
}

} // namespace

TEST(TraceRendererTest, DecimatedPolylineCoversThePixelsOfThePlainOne)
{
    const int n = 200000;
    const std::vector<double> y = noisyTrace(n);
    // Spreads the samples so that the first lies on the left edge of the plot and the last on the
    // right. This puts about 204 samples into each of the 980 pixel columns.
    const double dx = kPlot.width() / (n - 1);
    for (bool antialiasing : {false, true}) {
        SCOPED_TRACE(antialiasing);
        QImage plain = blank();
        QImage decimated = blank();
        {
            QPainter p(&plain);
            clipToPlot(p);
            p.setRenderHint(QPainter::Antialiasing, antialiasing);
            p.setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            QPolygonF line;
            line.reserve(n);
            for (int i = 0; i < n; ++i)
                line << QPointF(kPlot.left() + i * dx, y[size_t(i)]);
            p.drawPolyline(line);
        }
        size_t points = 0;
        {
            QPainter p(&decimated);
            clipToPlot(p);
            p.setRenderHint(QPainter::Antialiasing, antialiasing);
            p.setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            TraceRenderer r(&p, kPlot);
            r.drawPolyline(&p, n, kPlot.left(), dx, [&](qint64 i) { return y[size_t(i)]; });
            for (const QPolygonF& s : r.shapes())
                points += size_t(s.size());
            // All samples are finite and nothing is cut away, so the whole trace has to stay one
            // connected line.
            EXPECT_EQ(r.shapes().size(), 1u);
        }
        // A column gives at most four points: its first, lowest, highest and last sample. The
        // bound is 4 * 981 = 3924 points for 200000 samples.
        EXPECT_LE(points, size_t(4 * (kPlot.width() + 1)));
        // Antialiased edges fade; compare what is clearly inked.
        // Any ink, and ink of at least half coverage.
        for (int alpha : {1, 128}) {
            SCOPED_TRACE(alpha);
            expectSameColumns(plain, decimated, alpha);
        }
    }
}

TEST(TraceRendererTest, SparsePointsPassUnchanged)
{
    // The samples are 300 units apart, so no two share a column. Each one is then first, lowest,
    // highest and last at once and must come out once, at its exact position.
    const std::vector<double> y{100, 200, 150, 300};
    QImage image = blank();
    QPainter p(&image);
    TraceRenderer r(&p, kPlot);
    r.drawPolyline(&p, 4, 10, 300, [&](qint64 i) { return y[size_t(i)]; });
    ASSERT_EQ(r.shapes().size(), 1u);
    const QPolygonF expected(
        QVector<QPointF>{QPointF(10, 100), QPointF(310, 200), QPointF(610, 150), QPointF(910, 300)});
    EXPECT_EQ(r.shapes()[0], expected);
}

TEST(TraceRendererTest, NonFiniteValuesBreakAndLonePointsStay)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The values at indexes 2, 4 and 7 are not finite. They leave the runs 0 to 1, 3 alone, and 5
    // to 6, hence three shapes of two, one and two points.
    const std::vector<double> y{100, 110, nan, 120, inf, 130, 140, -inf};
    QImage image = blank();
    QPainter p(&image);
    TraceRenderer r(&p, kPlot);
    r.drawPolyline(&p, qint64(y.size()), 20, 100, [&](qint64 i) { return y[size_t(i)]; });
    ASSERT_EQ(r.shapes().size(), 3u);
    EXPECT_EQ(r.shapes()[0].size(), 2);
    // The lone sample has index 3, so its x is 20 + 3 * 100 = 320.
    EXPECT_EQ(r.shapes()[1], QPolygonF(QVector<QPointF>{QPointF(320, 120)}));
    EXPECT_EQ(r.shapes()[2].size(), 2);
}

// Points far outside the view reach the paint engine cut to its edge, on
// the line the plain polyline would draw.
TEST(TraceRendererTest, FarPointsAreCutToTheVisibleArea)
{
    QImage image = blank();
    QPainter p(&image);
    // The margin of 3 widens the limits to 7 to 993 across and 7 to 393 down.
    TraceRenderer r(&p, kPlot, 3);
    // From far left into the view, then from the view to far below.
    r.drawPolyline(&p, 2, -1e12, 1e12 + 500, [](qint64) { return 200.0; });
    ASSERT_EQ(r.shapes().size(), 1u);
    EXPECT_EQ(r.shapes()[0], QPolygonF(QVector<QPointF>{QPointF(kPlot.left() - 3, 200), QPointF(500, 200)}));
    r.drawPolyline(&p, 2, 500, 1e12, [&](qint64 i) { return i == 0 ? 200.0 : 1e15; });
    // One shape again, not two: a draw call is expected to replace the shapes of the call before
    // it.
    ASSERT_EQ(r.shapes().size(), 1u);
    const QPolygonF cut = r.shapes()[0];
    ASSERT_EQ(cut.size(), 2);
    EXPECT_EQ(cut[0], QPointF(500, 200));
    EXPECT_NEAR(cut[1].y(), kPlot.bottom() + 3, 1e-9);
    // The line drops 1e15 - 200 over a width of 1e12 and meets the lower limit at y = 393. That is
    // 193 below its start, so x has moved by only about 0.193.
    EXPECT_NEAR(cut[1].x(), 500 + (kPlot.bottom() + 3 - 200) * 1e12 / (1e15 - 200), 1e-9);

    // A million points of which only a few columns are in view.
    const qint64 n = 1000000;
    // The samples are one unit apart from 0 to 999999, and the limits end at 993. Those further
    // out must add next to nothing, since the bound below is 4 * 988 = 3952 points.
    r.drawPolyline(&p, n, 0, 1.0, [](qint64 i) { return 100.0 + double(i % 7); });
    size_t points = 0;
    for (const QPolygonF& s : r.shapes())
        points += size_t(s.size());
    EXPECT_LE(points, size_t(4 * (kPlot.width() + 8)));
    for (const QPolygonF& s : r.shapes())
        EXPECT_LE(s.boundingRect().right(), kPlot.right() + 3);
}

TEST(TraceRendererTest, BandKeepsTwoPointsPerColumnAndBreaksAtGaps)
{
    const int n = 100000;
    std::vector<double> upper(static_cast<size_t>(n)), lower(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // The upper bound runs through 100 to 112 and the lower through 290 to 300. With about 102
        // samples in a column, the extremes 100 and 300 both turn up in each full one.
        upper[size_t(i)] = 100 + (i % 13);
        lower[size_t(i)] = 300 - (i % 11);
    }
    // A gap in one bound alone has to break the band, so two shapes are expected although the
    // lower bound is finite throughout.
    upper[size_t(n / 2)] = std::numeric_limits<double>::quiet_NaN();
    QImage image = blank();
    QPainter p(&image);
    TraceRenderer r(&p, kPlot);
    r.drawBand(
        &p, n, kPlot.left(), kPlot.width() / (n - 1), [&](qint64 i) { return upper[size_t(i)]; },
        [&](qint64 i) { return lower[size_t(i)]; });
    ASSERT_EQ(r.shapes().size(), 2u);
    int total = 0;
    for (const QPolygonF& s : r.shapes()) {
        total += s.size();
        // Each column spans the extremes of both bounds.
        EXPECT_EQ(s.boundingRect().top(), 100);
        EXPECT_EQ(s.boundingRect().bottom(), 300);
    }
    // A column adds one point to the upper edge and one to the lower, which allows 2 * 982 = 1964
    // points in total.
    EXPECT_LE(total, 2 * int(kPlot.width() + 2));
}

TEST(TraceRendererTest, ScaledPaintersGetFinerColumns)
{
    const int n = 100000;
    QImage image(QSize(2000, 800), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.scale(2, 2);
    // The renderer reads the painter's scale in its constructor, so the scaling has to come before
    // this line.
    TraceRenderer r(&p, kPlot);
    r.drawPolyline(&p, n, kPlot.left(), kPlot.width() / (n - 1), [](qint64 i) { return 100.0 + double(i % 5); });
    size_t points = 0;
    for (const QPolygonF& s : r.shapes())
        points += size_t(s.size());
    // More than 3920 points cannot come from one column per unit at four points each, so this
    // proves that the columns became finer. The next check caps them at two per unit, 4 * 1962 =
    // 7848 points.
    EXPECT_GT(points, size_t(4 * kPlot.width()));
    EXPECT_LE(points, size_t(4 * (2 * kPlot.width() + 2)));
}
