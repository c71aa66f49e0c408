// The Nixie tube row shared by the numeric and the basic readout.
#include "displays/nixietubes.h"
#include "displaytestsupport.h"
#include "recordingpaintdevice.h"
#include "resources/kvnresources.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>

namespace {

QStringList blanks(int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("BLANK");
    return out;
}

} // namespace

// Each case gives a readout text and the sign and tubes it must turn into. The shared numeric rows
// are filled with blanks on the left up to eight tubes, and the decimal point takes a tube of its
// own: 12.35 needs five tubes and so gets three blanks, 12.345 needs six and gets two.
TEST(NixieTubesTest, TubesOfNumberTexts)
{
    struct Case {
        QString text;
        bool negative;
        QStringList tubes;
    };
    // Both the typographic minus and the plain hyphen count as a sign, with or without spaces
    // around them. A zero with a minus is not negative, and neither are dashes. Nine digits are
    // not cut to eight: the row simply grows to nine tubes.
    const Case cases[] = {
        {minusSign() + "12.35", true, blanks(3) + QStringList{"1", "2", "DOT_R", "3", "5"}},
        {QStringLiteral(" -12.35"), true, blanks(3) + QStringList{"1", "2", "DOT_R", "3", "5"}},
        {QStringLiteral("-12.345"), true, blanks(2) + QStringList{"1", "2", "DOT_R", "3", "4", "5"}},
        {QStringLiteral("- - - "), false, blanks(8)},
        {QStringLiteral("  0.00"), false, blanks(4) + QStringList{"0", "DOT_R", "0", "0"}},
        {QStringLiteral("  ") + minusSign() + "0.00", false, blanks(4) + QStringList{"0", "DOT_R", "0", "0"}},
        {QStringLiteral("LIMIT"), false, blanks(3)},
        {QStringLiteral("123456789"), false, {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
        {QString(), false, blanks(8)},
    };
    for (const Case& c : cases) {
        // Names the text in a failure message, since the expectations below are shared by all
        // cases.
        SCOPED_TRACE(c.text.toStdString());
        const NixieTubes::Row row = NixieTubes::rowFor(c.text);
        EXPECT_EQ(row.negative, c.negative);
        EXPECT_EQ(row.tubes, c.tubes);
    }
    EXPECT_EQ(NixieTubes::imagePath("DOT_R"), QStringLiteral(":/Nixie/N_DOT_R.png"));
}

TEST(NixieTubesTest, ImagesHaveTheRowsProportions)
{
    kvnInitResources();
    const QStringList tubes = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "DOT_R", "BLANK"};
    const QPixmap reference(NixieTubes::imagePath("0"));
    // This has to stop the test: a null pixmap has height 0, and the next line takes a remainder
    // by that height.
    ASSERT_FALSE(reference.isNull()) << "the readout images are registered";
    // The layout works in whole pixels with the width of nine tubes divided by their height. A
    // remainder here would make that ratio inexact and distort the digits.
    EXPECT_EQ((reference.width() * 9) % reference.height(), 0) << "tubes keep their proportions";
    for (const QString& tube : tubes) {
        const QPixmap image(NixieTubes::imagePath(tube));
        // An image that is missing loads with size 0x0, so this comparison catches it as well as a
        // wrong size.
        EXPECT_EQ(image.size(), reference.size()) << tube.toStdString();
    }
    // The lamps only have to exist; their size may differ from that of the tubes.
    for (const char* lamp : {"GL_ON", "GL_OFF"})
        EXPECT_FALSE(QPixmap(NixieTubes::imagePath(lamp)).isNull()) << lamp;
}

// Works out the expected geometry with the same integer arithmetic as the row and compares it with
// the recorded frame, lamp, tubes and unit. The painter lives in an inner block so that it has
// finished before the records are read.
TEST(NixieTubesTest, RowIsLaidOutInTheArea)
{
    kvnInitResources();
    const QSize size(600, 150);
    RecordingPaintDevice device(size);
    {
        QPainter p(&device);
        NixieTubes::paint(p, size, minusSign() + "12.35", "dBm", Qt::white, Qt::gray);
    }
    const QPixmap reference(NixieTubes::imagePath("0"));
    // Width of a row of nine tubes as a multiple of its height.
    const int a = (reference.width() * 9) / reference.height();
    // The row takes two thirds of the height unless it would then be wider than three quarters of
    // the area. For 600x150 that is h = 100 and 450 / 100 = 4; a ratio of 5 exceeds 4, so h
    // becomes 450 / 5 = 90 and t becomes 450.
    int h = (2 * size.height()) / 3;
    if (a > ((3 * size.width()) / 4) / h)
        h = ((3 * size.width()) / 4) / a;
    const int t = h * a;
    const int d = t / 9;
    // A quarter of the spare width goes to the left and the rest stays for the unit: with t = 450,
    // x0 is 150 / 4 = 37.
    const int x0 = (size.width() - t) / 4;
    const int y0 = size.height() / 2 - h / 2;
    const QVector<PaintRecord> frame = device.ofKind(PaintRecord::Rects);
    ASSERT_EQ(frame.size(), 1);
    EXPECT_EQ(frame[0].box, QRectF(x0 - 3, y0 - 3, t + 6, h + 6));
    EXPECT_EQ(frame[0].brush.color(), QColor(Qt::black));
    EXPECT_EQ(frame[0].pen.width(), 3);
    const QVector<PaintRecord> images = device.ofKind(PaintRecord::Pixmap);
    // Nine places of width d: the lamp in the first, then the eight tubes of the row.
    ASSERT_EQ(images.size(), 9);
    EXPECT_EQ(images[0].box.left(), x0);
    EXPECT_EQ(images[0].box.width(), d);
    EXPECT_NEAR(images[0].box.center().y(), size.height() / 2 + h / 10, 1.0) << "the lamp sits a little low";
    for (int k = 1; k < 9; ++k) {
        EXPECT_EQ(images[k].box.topLeft(), QPointF(x0 + k * d, y0)) << k;
        EXPECT_EQ(images[k].box.width(), d) << k;
    }
    const PaintRecord* unit = device.findText("dBm");
    ASSERT_TRUE(unit);
    EXPECT_GE(unit->box.left(), x0 + 9 * d);
    EXPECT_LE(unit->box.right(), size.width());
}

TEST(NixieTubesTest, TinyAreasAndMissingImagesDrawNothing)
{
    kvnInitResources();
    // The area is passed separately from the device, so it can be empty or negative. In 11x2 the
    // height is 4 / 3 = 1 and the width limit 33 / 4 = 8, which leaves less than one pixel for
    // each of nine places.
    for (const QSize size : {QSize(0, 0), QSize(1, 1), QSize(5, 1), QSize(1, 300), QSize(11, 2), QSize(-5, -5)}) {
        RecordingPaintDevice device(QSize(10, 10));
        QPainter p(&device);
        NixieTubes::paint(p, size, "12.5", "W", Qt::white, Qt::gray);
        // The painter is still in scope here, so it is ended by hand before the records are read.
        p.end();
        EXPECT_TRUE(device.records().isEmpty()) << size.width() << "x" << size.height();
    }
    // Takes the images away to show that a roomy area stays empty without them. They must be
    // registered again before the test ends, or later tests in the same process would not find
    // them.
    Q_CLEANUP_RESOURCE(readouts);
    RecordingPaintDevice device(QSize(10, 10));
    {
        QPainter p(&device);
        NixieTubes::paint(p, QSize(600, 150), "12.5", "W", Qt::white, Qt::gray);
    }
    Q_INIT_RESOURCE(readouts);
    EXPECT_TRUE(device.records().isEmpty());
}

TEST(NixieTubesTest, TubesGlowOnScreen)
{
    kvnInitResources();
    QImage image(600, 150, QImage::Format_ARGB32);
    image.fill(Qt::darkGray);
    {
        QPainter p(&image);
        NixieTubes::paint(p, image.size(), "8.8", "V", Qt::white, Qt::gray);
    }
    int glowing = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Accepts orange only. The dark grey background fails on red, and white fails on green
            // and blue.
            if (c.red() > 200 && c.green() > 60 && c.green() < 210 && c.blue() < 140)
                ++glowing;
        }
    EXPECT_GT(glowing, 200) << "orange digit strokes";
}
