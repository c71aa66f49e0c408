// The plot base: construction, level formatting, dBm conversion, the free
// number functions and the drawing of the shared plot furniture.
#include "displays/cwidgetbase.h"
#include "displays/numbertext.h"
#include "displaytestsupport.h"
#include "foundation/colorslots.h"
#include "recordingpaintdevice.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Checks CWidgetBase through its public fields and drawing methods, together with the free number
// functions that plots share. Text and number tests compare exact strings, padding included.
// Drawing tests paint into a recording device, end the painter and then look up the recorded
// texts, lines and shapes by position, font and colour. Each fixture test gets a new plot, so
// flags such as bLinearMode or bNoTransparency do not carry over, but within one test they stay
// set until changed.
class PlotBaseTest : public ::testing::Test
{
protected:
    CWidgetBase plot;
};

QVector<PaintRecord> textsOf(const RecordingPaintDevice& device)
{
    return device.ofKind(PaintRecord::Text);
}

} // namespace

TEST_F(PlotBaseTest, ConstructionGivesFontsMarginsAndFlags)
{
    // Integer arithmetic, one and a half text lines of the small font. Margins follow the font, so
    // the test measures it instead of naming pixels.
    const int s = (3 * QFontMetrics(plot.fontSmall).height()) / 2;
    EXPECT_EQ(plot.iMarginTop, s);
    EXPECT_EQ(plot.iMarginLeft, s);
    EXPECT_EQ(plot.iMarginRight, s);
    // Four times the depth of the other margins' one and a half lines would be too little here:
    // the bottom takes six such units, nine text lines.
    EXPECT_EQ(plot.iMarginBottom, 6 * s);
    EXPECT_EQ(plot.fontSmall, standardFont(2));
    EXPECT_EQ(plot.fontMedium, standardFont(1));
    EXPECT_EQ(plot.fontLarge, standardFont(0));
    EXPECT_FALSE(plot.bLinearMode || plot.bPrintMode || plot.bSimulation || plot.bNoTransparency
                 || plot.bNoAntiAliasing);
    EXPECT_FALSE(plot.colors.printMode());
    EXPECT_TRUE(plot.hasMouseTracking());
    EXPECT_TRUE(plot.isVisible());
    EXPECT_EQ(plot.sizeHint(), QSize(250, 250));
    EXPECT_EQ(plot.minimumSizeHint(), QSize(250, 250));
    EXPECT_EQ(plot.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(plot.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);

    QWidget parent;
    parent.resize(321, 123);
    // The parent owns the child and deletes it at the end of the test. The child takes over the
    // parent's size in its constructor, without a layout.
    auto* child = new CWidgetBase(&parent);
    EXPECT_EQ(child->size(), QSize(321, 123));
}

TEST_F(PlotBaseTest, PrintModeSwitchesThePrintPalette)
{
    // Remembered before the switch, so that the last check proves the screen colour comes back.
    const QColor screen = plot.colors.getColor(ColorSlot::PanelBackground, true);
    plot.setPrintMode(true);
    EXPECT_TRUE(plot.bPrintMode);
    EXPECT_TRUE(plot.colors.printMode());
    EXPECT_EQ(plot.colors.getColor(ColorSlot::PanelBackground, true), QColor(255, 255, 255));
    plot.setPrintMode(false);
    EXPECT_FALSE(plot.colors.printMode());
    EXPECT_EQ(plot.colors.getColor(ColorSlot::PanelBackground, true), screen);
}

TEST_F(PlotBaseTest, FormatLevel)
{
    // One row per call. The text is compared whole, so leading blanks and the blank after short
    // units matter.
    struct Case {
        bool linear;
        double value;
        bool relative;
        int decimals;
        bool strip;
        const char* text;
    };
    // Numbers are padded to seven characters before zeros are stripped: 3.5 with three decimals is
    // "  3.500" and becomes "  3.5", keeping its two blanks. With no decimals there is nothing to
    // strip, so 20 keeps its zero. In linear mode the value is in watts and gets a prefix, as
    // 0.0123 becomes 12.300 mW; 5e-13 is too small for one and reads 0.000 W.
    const Case cases[] = {
        {false, -12.3456, false, 2, false, " -12.35 dBm"},
        {false, 3.5, true, 3, true, "  3.5 dB "},
        {false, 20, true, 3, true, " 20 dB "},
        {false, 20, false, 0, true, "     20 dBm"},
        {true, 0.0123, false, 3, false, " 12.300 mW"},
        {true, 0.0123, true, 3, false, " 12.300 mW"},   // relative is ignored in linear mode
        {true, -2000, false, 3, false, " -2.000 kW"},
        {true, 5e-13, false, 3, false, "  0.000 W "},
        {true, 1, false, 3, false, "  1.000 W "},
        {true, 2.5e9, false, 1, false, "    2.5 GW"},
        {true, 3e6, false, 1, false, "    3.0 MW"},
        {true, 4e-6, false, 2, false, "   4.00 uW"},
        {true, 5e-9, false, 2, false, "   5.00 nW"},
        {true, 6e-12, false, 2, false, "   6.00 pW"},
        {true, 0.5, false, 3, true, "500 mW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The rows share one plot, so each has to set the mode it needs.
        plot.bLinearMode = c.linear;
        EXPECT_EQ(plot.isLinearMode(), c.linear);
        EXPECT_EQ(plot.formatLevel(c.value, c.relative, c.decimals, c.strip), QLatin1String(c.text));
    }
    // The same two results are expected again while this object is in scope, once for each mode.
    DecimalCommaLocale locale;
    plot.bLinearMode = false;
    EXPECT_EQ(plot.formatLevel(-12.3456, false, 2, false), QStringLiteral(" -12.35 dBm"));
    plot.bLinearMode = true;
    EXPECT_EQ(plot.formatLevel(0.0123, false, 3, false), QStringLiteral(" 12.300 mW"));
}

TEST_F(PlotBaseTest, ToDbm)
{
    // Values up to 1e-12 either way count as zero and give a fixed floor, since the logarithm of
    // zero is not finite.
    for (double zero : {0.0, 1e-12, -1e-12})
        EXPECT_EQ(plot.toDbm(zero), -99.99) << zero;
    EXPECT_DOUBLE_EQ(plot.toDbm(1e-3), 0);
    // The sign is dropped before the logarithm: -1 mW reads 0 dBm just like 1 mW.
    EXPECT_DOUBLE_EQ(plot.toDbm(-1e-3), 0);
    EXPECT_DOUBLE_EQ(plot.toDbm(1), 30);
    // NaN stays NaN and does not turn into the floor of -99.99, so a bad reading is not mistaken
    // for no power.
    EXPECT_TRUE(std::isnan(plot.toDbm(std::nan(""))));
    plot.bLinearMode = true;
    // Linear mode returns the watts unchanged, zero included.
    EXPECT_EQ(plot.toDbm(0.5), 0.5);
    EXPECT_EQ(plot.toDbm(0), 0);
}

TEST_F(PlotBaseTest, ToDbmArrayFillsGapsInPlace)
{
    double source[4] = {0, 1e-3, 0, 1e-6};
    double destination[4] = {7, 7, 7, 7};
    ASSERT_TRUE(plot.toDbmArray(destination, source, 4));
    const double dbm[4] = {0, 0, 0, -30};
    // The source array is changed too. The leading zero takes the first usable value after it,
    // 1e-3; the later gap repeats the value before it, 1e-3, and not the 1e-6 that follows.
    const double filled[4] = {1e-3, 1e-3, 1e-3, 1e-6};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(destination[i], dbm[i], 1e-9) << i;
        EXPECT_EQ(source[i], filled[i]) << i;
    }
    double zeros[3] = {0, 1e-13, -1e-12};
    double untouched[3] = {5, 5, 5};
    // With no usable value there is nothing to fill from, so the call fails and leaves both arrays
    // as they were. 1e-13 and -1e-12 count as zero here as well.
    EXPECT_FALSE(plot.toDbmArray(untouched, zeros, 3));
    EXPECT_EQ(zeros[1], 1e-13);
    EXPECT_EQ(untouched[0], 5);
    // A count of zero, a negative count and a null array on either side are refused with false.
    EXPECT_FALSE(plot.toDbmArray(untouched, zeros, 0));
    EXPECT_FALSE(plot.toDbmArray(untouched, zeros, -1));
    EXPECT_FALSE(plot.toDbmArray(nullptr, zeros, 3));
    EXPECT_FALSE(plot.toDbmArray(untouched, nullptr, 3));

    plot.bLinearMode = true;
    double copy[3] = {};
    // In linear mode the same array succeeds: the values are copied as they are, with no gap
    // filling, so 1e-13 survives.
    EXPECT_TRUE(plot.toDbmArray(copy, zeros, 3));
    EXPECT_EQ(copy[1], 1e-13);
}

TEST(NumberFunctionsTest, FormatSiValue)
{
    struct Case {
        double value;
        const char* unit;
        int decimals;
        bool strip;
        const char* text;
    };
    // Here the padding is six characters, one less than in formatLevel(). Without a unit there is
    // no prefix, so 2.5e9 is written with an exponent. Seconds get small prefixes but no large
    // ones: 2e6 s is written out while 2e6 V becomes 2.000 MV. Values near zero give a fixed text
    // whatever the decimals and strip arguments say.
    const Case cases[] = {
        {0.0123, "W", 2, false, " 12.30 mW"},
        {2.5e9, "", 3, false, "2.5e+09"},
        {2e6, "s", 3, false, "2000000.000 s"},
        {2e6, "V", 3, false, " 2.000 MV"},
        {1e-13, "V", 3, false, "  0  V"},
        {1e-13, "V", 0, true, "  0  V"},
        {-4.5e-6, "A", 1, false, "  -4.5 uA"},
        {7e-9, "s", 2, true, "  7 ns"},
        {8e-12, "Hz", 1, false, "   8.0 pHz"},
        {1500, "Hz", 3, true, " 1.5 kHz"},
        {3e9, "Hz", 0, false, "     3 GHz"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatSiValue(c.value, QLatin1String(c.unit), c.decimals, c.strip), QLatin1String(c.text))
            << c.text;
}

TEST(NumberFunctionsTest, FormatSecondsAndPercent)
{
    // Seconds have three decimals. Large times stay in plain seconds, so 5000 does not become 5
    // ks.
    EXPECT_EQ(formatSeconds(0.0005), QStringLiteral("500.000 us"));
    EXPECT_EQ(formatSeconds(5000), QStringLiteral("5000.000 s"));
    // The second argument counts significant digits, not decimals: 12.345 with 3 gives 12.3.
    EXPECT_EQ(formatPercent(12.345, 3), QStringLiteral("12.3 %"));
    EXPECT_EQ(formatPercent(0.000012345, 2), QStringLiteral("1.2e-05 %"));
    DecimalCommaLocale locale;
    EXPECT_EQ(formatSeconds(0.0005), QStringLiteral("500.000 us"));
    EXPECT_EQ(formatPercent(12.345, 3), QStringLiteral("12.3 %"));
}

TEST(NumberFunctionsTest, AxisNumbersKeepOneNotationPerAxis)
{
    // Labels of an axis are formatted together because one value can decide the notation for the
    // rest: 1e-7 turns even 1 into "1e+00". Zero is the exception and stays "0".
    const struct {
        QVector<double> values;
        int significant;
        QStringList numbers;
    } cases[] = {
        // The statistics plot's decades, 100 % down to 0.00001 %.
        {{1e-5, 1e-4, 1e-3, 0.01, 0.1, 1, 10, 100},
         3,
         {"0.00001", "0.0001", "0.001", "0.01", "0.1", "1", "10", "100"}},
        // One label beyond the places a label holds: exponents for all.
        {{1e-7, 1e-6, 1e-3, 1}, 3, {"1e-07", "1e-06", "1e-03", "1e+00"}},
        {{0, 5e8, 1e9}, 6, {"0", "5e+08", "1e+09"}},
        // Accumulated steps: float noise where 0 belongs reads 0.
        {{0, 0.1, 0.2, 0.1 + 0.2}, 6, {"0", "0.1", "0.2", "0.3"}},
        {{-0.3, -0.3 + 0.1, -0.3 + 0.1 + 0.1, -0.3 + 0.1 + 0.1 + 0.1}, 6, {"-0.3", "-0.2", "-0.1", "0"}},
        // Rounded to the digits given before the notation is chosen.
        {{9.9996, 99.5}, 3, {"10", "99.5"}},
        {{}, 3, {}},
    };
    // The joined labels name the failing axis in the output.
    for (const auto& c : cases)
        EXPECT_EQ(axisNumbers(c.values, c.significant), c.numbers) << c.numbers.join(QLatin1Char('|')).toStdString();
}

TEST(NumberFunctionsTest, ScaleSteps)
{
    // Steps follow 1, 2, 5 in each decade. A value that is a step already still moves, 5 down to 2
    // and 2 up to 5, except that a power of ten stays when rounded down. The sign is kept, so -7
    // gives -5 and -10, and values near zero give 0.
    const struct {
        double x, down, up;
    } cases[] = {{7, 5, 10},     {5, 2, 5},       {2, 1, 2},          {1, 1, 2},         {10, 10, 20},
                 {100, 100, 200}, {3, 2, 5},       {6, 5, 10},         {0.00407, 0.002, 0.005},
                 {1e-13, 0, 0},   {-7, -5, -10},   {-1e-12, 0, 0}};
    for (const auto& c : cases) {
        // The tolerance is relative to the result, so an expected 0 has to match exactly.
        EXPECT_NEAR(roundDownToStep125(c.x), c.down, std::fabs(c.down) * 1e-12) << c.x;
        EXPECT_NEAR(roundUpToStep125(c.x), c.up, std::fabs(c.up) * 1e-12) << c.x;
    }
    // NaN and infinity pass through instead of being turned into a step.
    EXPECT_TRUE(std::isnan(roundUpToStep125(std::nan(""))));
    EXPECT_TRUE(std::isinf(roundUpToStep125(std::numeric_limits<double>::infinity())));
}

TEST_F(PlotBaseTest, InfoBoxIsDrawnOnlyWhenItFitsBeforeTheLimit)
{
    QImage image(400, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    // The copy shares its pixels until the other image is painted on, when Qt separates them, so
    // it keeps the blank state.
    const QImage blank = image;
    {
        QPainter p(&image);
        // The box is 150 pixels wide. From x = 100 it would end at 250, beyond the limit of 249,
        // so nothing is drawn and the x passed in comes back.
        EXPECT_EQ(plot.drawInfoBox2Rows(&p, 10, 100, "Title", "a|b", "c|d", "e|f", 249), 100);
        EXPECT_EQ(plot.drawInfoBox(&p, 10, 100, "Title", "text", 249), 100);
    }
    EXPECT_EQ(image, blank);
    {
        QPainter p(&image);
        // A limit of 250 just fits, as the limit is inclusive. The result is where the next box
        // starts: 100 + 150 plus a gap of 10.
        EXPECT_EQ(plot.drawInfoBox2Rows(&p, 10, 100, "Title", "a|b", "c|d", "e|f", 250), 260);
    }
    EXPECT_NE(image, blank);
    QPainter p(&image);
    // Adding the width to this x would exceed the int range, so the room test must not be written
    // as a plain sum.
    EXPECT_EQ(plot.drawInfoBox2Rows(&p, 10, std::numeric_limits<int>::max() - 5, "T", "", "", "", 0),
              std::numeric_limits<int>::max() - 5)
        << "no overflow in the room test";
}

TEST_F(PlotBaseTest, InfoBoxRowsSplitAtTheBarAndKeepTheirPlaces)
{
    RecordingPaintDevice device;
    QPainter p(&device);
    const QFont before = p.font();
    // Switched off beforehand, so the later check shows that the call puts the painter's hint
    // back, as it does the font.
    p.setRenderHint(QPainter::Antialiasing, false);
    plot.drawInfoBox2Rows(&p, 10, 20, "Marker", "Time|1 ms", "", "Level|-3 dBm", 1000);
    EXPECT_EQ(p.font(), before);
    EXPECT_FALSE(p.testRenderHint(QPainter::Antialiasing));
    p.end();
    // The filter drops the empty entries, so the expectation is five texts: the empty row leaves
    // no text record.
    EXPECT_EQ(device.texts(),
              QStringList({"Marker", "Time", "1 ms", "", "", "Level", "-3 dBm"}).filter(QRegExp(".+")));
    const PaintRecord* left = device.findText("Level");
    const PaintRecord* right = device.findText("-3 dBm");
    ASSERT_TRUE(left && right);
    // The arguments are y before x, so the box starts at x = 20 and its text 5 pixels further in.
    // Values end at 20 + 5 + 140 = 165.
    EXPECT_GE(left->box.left(), 25 - 1);
    EXPECT_LE(right->box.right(), 20 + 5 + 140 + 1);
    // Row 3 stays in its place although row 2 is empty.
    EXPECT_GT(left->box.top(), 10 + 48 - 2);
}

TEST_F(PlotBaseTest, TableBoxFitsItsRowFontAndDropsRowsThatDoNotFit)
{
    {
        RecordingPaintDevice device;
        QPainter p(&device);
        plot.drawTableBox(&p, 0, 0, "T", {"ab"}, {"123456789"}, 200, 60, -1);
        p.end();
        const PaintRecord* value = device.findText("123456789");
        ASSERT_TRUE(value);
        // With -1 the row length comes from the texts, 2 + 9 = 11 characters. 11 * 5 / 6 is 9 in
        // integers, and the 42 pixels are the height of 60 less 18 for the title, shared by one
        // row.
        EXPECT_EQ(value->font, fontForTextBox(11 * 5 / 6, 200, 42));
    }
    RecordingPaintDevice device;
    QPainter p(&device);
    QStringList labels;
    QStringList values;
    for (int i = 0; i < 30; ++i) {
        labels << QStringLiteral("L%1").arg(i);
        values << QString::number(i);
    }
    // Thirty rows in 22 pixels: the row font cannot get that small, so the
    // rows that would end below the box are left out.
    plot.drawTableBox(&p, 0, 0, "T", labels, values, 100, 40, 30);
    p.end();
    // Computes the row pitch the way the box is expected to: (40 - 18) / 30 is 0 in integers, yet
    // the font still has a real height.
    const int pitch = QFontMetrics(fontForTextBox(30 * 5 / 6, 100, (40 - 18) / 30)).height();
    int fitting = 0;
    // Rows start 18 pixels down, and one is kept only if it ends within the 40 pixel box.
    while (fitting < 30 && 18 + fitting * pitch <= 40 - pitch)
        ++fitting;
    // These two checks keep the test meaningful: some rows must fit and some must not.
    ASSERT_LT(fitting, 30);
    ASSERT_GT(fitting, 0);
    int drawnRows = 0;
    for (const QString& l : labels)
        drawnRows += device.findText(l) ? 1 : 0;
    EXPECT_EQ(drawnRows, fitting);
    for (const PaintRecord& r : textsOf(device))
        EXPECT_LE(r.box.top(), 40) << r.text.toStdString();
}

TEST_F(PlotBaseTest, BoxesWithBadArgumentsDrawNothing)
{
    RecordingPaintDevice device;
    QPainter p(&device);
    // Two labels with one value are refused as a whole, unlike in drawBigTextBox(), which accepts
    // missing values.
    plot.drawTableBox(&p, 0, 0, "T", {"a", "b"}, {"1"}, 100, 100);
    plot.drawMessage(&p, "", 0, 100, 0, 100, Qt::red);
    // Left equals right, so the area has no width; in the next call the bottom of 40 lies above
    // the top of 50.
    plot.drawMessage(&p, "text", 100, 100, 0, 100, Qt::red);
    plot.drawMessage(&p, "text", 0, 100, 50, 40, Qt::red);
    // 7 and -1 lie just outside the arrow kinds the other tests draw, of which 6 is the highest.
    plot.drawArrow(&p, 10, 10, 7, Qt::red, false, 5, 5, false);
    plot.drawArrow(&p, 10, 10, -1, Qt::red, false, 5, 5, false);
    // Null painters are ignored everywhere.
    plot.drawTimeCursorPair(nullptr, 1, 2, 0, 10, 0, 10, Qt::red, true);
    plot.drawLevelCursorPair(nullptr, 1, 2, 0, 10, 0, 10, Qt::red, true, true, true, "a", "b");
    plot.drawLegend(nullptr, {"a"}, {Qt::red}, 0, 10, 100);
    plot.drawArrow(nullptr, 1, 1, 0, Qt::red, false, 1, 1, false);
    // The x passed in comes back, as it does when the box does not fit, so a caller can go on
    // placing boxes.
    EXPECT_EQ(plot.drawInfoBox(nullptr, 0, 0, "t", "x", 1000), 0);
    plot.drawTableBox(nullptr, 0, 0, "t", {}, {}, 10, 10);
    plot.drawBigTextBox(nullptr, 0, 0, "t", {}, {}, 10, 10);
    plot.drawMessage(nullptr, "t", 0, 10, 0, 10, Qt::red);
    p.end();
    EXPECT_TRUE(device.records().isEmpty());
}

TEST_F(PlotBaseTest, BigTextBoxShowsMissingValuesEmpty)
{
    RecordingPaintDevice device;
    QPainter p(&device);
    // Three labels and one value: the labels without a value are drawn all the same.
    plot.drawBigTextBox(&p, 0, 0, "Pulse", {"Width", "Period", "Duty"}, {"1 us"}, 300, 200);
    p.end();
    EXPECT_TRUE(device.findText("Pulse"));
    EXPECT_TRUE(device.findText("Width"));
    EXPECT_TRUE(device.findText("1 us"));
    EXPECT_TRUE(device.findText("Period"));
    EXPECT_TRUE(device.findText("Duty"));
    EXPECT_EQ(device.findText("Width")->font, plot.fontMedium);
    EXPECT_EQ(device.findText("Pulse")->font, plot.fontLarge);
}

TEST_F(PlotBaseTest, MessageIsCentredInItsArea)
{
    RecordingPaintDevice device;
    QPainter p(&device);
    plot.drawMessage(&p, "No Trigger", 50, 250, 20, 120, Qt::red);
    // The changed font is part of the behaviour, and the next line depends on it to measure the
    // text as it was drawn. That has to happen before the painter ends.
    EXPECT_EQ(p.font(), fontForPixelHeight(16)) << "the message font stays set";
    const QRect tr = p.fontMetrics().boundingRect(QRect(50, 20, 200, 100), Qt::AlignCenter, "No Trigger");
    p.end();
    // The box is the text plus 12 pixels across and 6 down.
    const int bw = tr.width() + 12;
    const int bh = tr.height() + 6;
    const QVector<PaintRecord> paths = device.ofKind(PaintRecord::Path);
    ASSERT_EQ(paths.size(), 1);
    // The area's centre is x = (50 + 250) / 2 = 150 and y = (20 + 120) / 2 = 70. The tolerances
    // allow for halved odd sizes.
    EXPECT_NEAR(paths[0].box.left(), 150 - bw / 2, 1.01);
    EXPECT_NEAR(paths[0].box.top(), 70 - bh / 2, 1.01);
    EXPECT_NEAR(paths[0].box.width(), bw, 2.01);
    EXPECT_TRUE(device.findText("No Trigger"));
}

TEST_F(PlotBaseTest, LevelCursorReadoutShowsOnlyTextOneAboveLevelOne)
{
    RecordingPaintDevice device;
    QPainter p(&device);
    plot.drawLevelCursorPair(&p, 50, 80, 0, 200, 20, 100, Qt::blue, true, true, true, "-10 dBm", "-20 dBm");
    const int h = p.fontMetrics().boundingRect("M").height();
    p.end();
    const PaintRecord* one = device.findText("-10 dBm");
    ASSERT_TRUE(one);
    // The second text is passed in but not drawn; only the first becomes the readout.
    EXPECT_FALSE(device.findText("-20 dBm"));
    EXPECT_LE(one->box.bottom(), 50 + 0.5);
    // Lines of both cursors, across the plot.
    int cursorLines = 0;
    // Spanning the plot from 0 to 200 tells a cursor line from shorter lines.
    for (const PaintRecord& r : device.ofKind(PaintRecord::Lines))
        if (r.box.left() == 0 && r.box.right() == 200)
            ++cursorLines;
    EXPECT_EQ(cursorLines, 2);
    Q_UNUSED(h);

    // Level 1 outside: neither its line nor its tag, but its readout.
    RecordingPaintDevice outside;
    QPainter q(&outside);
    // Level 1 at y = 5 lies above the plot, which runs from 20 to 100.
    plot.drawLevelCursorPair(&q, 5, 80, 0, 200, 20, 100, Qt::blue, false, true, false, "-10 dBm", "");
    q.end();
    EXPECT_TRUE(outside.findText("-10 dBm"));
    EXPECT_FALSE(outside.findText("1"));
    EXPECT_TRUE(outside.findText("2"));
    cursorLines = 0;
    for (const PaintRecord& r : outside.ofKind(PaintRecord::Lines))
        if (r.box.left() == 0 && r.box.right() == 200)
            ++cursorLines;
    EXPECT_EQ(cursorLines, 1);
}

TEST_F(PlotBaseTest, TimeCursorsOutsideTheirRangeAreNotDrawnAndTheSpanIsClamped)
{
    RecordingPaintDevice device;
    QPainter p(&device);
    p.setRenderHint(QPainter::Antialiasing, false);
    // The first cursor at 40 lies within 10 to 300, the second at 500 does not, so only the tag
    // "1" is expected.
    plot.drawTimeCursorPair(&p, 40, 500, 10, 300, 0, 100, Qt::green, true);
    EXPECT_FALSE(p.testRenderHint(QPainter::Antialiasing));
    p.end();
    EXPECT_TRUE(device.findText("1"));
    EXPECT_FALSE(device.findText("2"));
    const QVector<PaintRecord> lines = device.ofKind(PaintRecord::Lines);
    ASSERT_FALSE(lines.isEmpty());
    // The span first: clamped to the range, width 3, translucent.
    EXPECT_EQ(lines[0].box.left(), 40);
    // The span would reach 500 but is cut at the end of the range.
    EXPECT_EQ(lines[0].box.right(), 300);
    EXPECT_EQ(lines[0].pen.width(), 3);
    EXPECT_EQ(lines[0].pen.color().alpha(), 180);
    // The flag replaces the alpha of 180 with full opacity, for the same kind of span.
    plot.bNoTransparency = true;
    RecordingPaintDevice opaque;
    QPainter q(&opaque);
    plot.drawTimeCursorPair(&q, 40, 50, 10, 300, 0, 100, Qt::green, true);
    q.end();
    EXPECT_EQ(opaque.ofKind(PaintRecord::Lines)[0].pen.color().alpha(), 255);
}

TEST_F(PlotBaseTest, ArrowsTakeTheLineHeightWhenALengthIsZero)
{
    RecordingPaintDevice device;
    QPainter p(&device);
    // Taken while the painter is active, with the font the arrows will use.
    const int lh = p.fontMetrics().height();
    plot.drawArrow(&p, 100, 100, 0, Qt::red, false, 0, 7, false);
    plot.drawArrow(&p, 100, 100, 6, Qt::red, false, 4, 3, true);
    plot.drawArrow(&p, 100, 100, 4, Qt::red, true, 4, 3, false);
    plot.drawArrow(&p, 100, 100, 5, Qt::red, false, 4, 3, false);
    p.end();
    const QVector<PaintRecord> shapes = device.ofKind(PaintRecord::Polygon);
    // Four calls give six shapes: kinds 0 and 6 draw one each, kinds 4 and 5 a pair each.
    ASSERT_EQ(shapes.size(), 6);
    // A single zero replaces both lengths: the 7 passed along is ignored, and the line height sets
    // width and height alike.
    EXPECT_EQ(shapes[0].points, QPolygonF({QPointF(100, 100), QPointF(100 + lh, 100 + lh), QPointF(100 - lh, 100 + lh)}));
    EXPECT_EQ(shapes[1].brush.color().alpha(), 80) << "the diamond is translucent even when hollow";
    // Vertical pair pointing away: up from y - 2, down from y + 2.
    EXPECT_EQ(shapes[2].points[0], QPointF(100, 98 - 4));
    // Each arrow of a pair keeps 2 pixels from the given point, so with length 4 the tips lie at
    // 94 and 106.
    EXPECT_EQ(shapes[3].points[2], QPointF(100, 102 + 4));
    // Horizontal pair pointing at each other.
    EXPECT_EQ(shapes[4].points[2], QPointF(98, 100));
    // Pointing inwards, the tips stop at 98 and 102, leaving the point itself free.
    EXPECT_EQ(shapes[5].points[2], QPointF(102, 100));
}

TEST_F(PlotBaseTest, LegendChipsRunFromRightToLeftAndSkipEmptyNames)
{
    RecordingPaintDevice device;
    QPainter p(&device);
    // Four names meet three colours: the empty name is skipped, and "extra" has no colour and is
    // left out too.
    plot.drawLegend(&p, {"Avg", "", "Peak", "extra"}, {Qt::red, Qt::green, Qt::blue}, 5, 20, 400);
    p.end();
    const QStringList texts = device.texts();
    EXPECT_EQ(texts, QStringList({"Avg", "Peak"}));
    // The first name sits furthest right and the next one to its left, so the chips grow away from
    // the right edge at 400.
    EXPECT_GT(device.findText("Avg")->box.left(), device.findText("Peak")->box.right());
    EXPECT_LE(device.findText("Avg")->box.right(), 400);
}
