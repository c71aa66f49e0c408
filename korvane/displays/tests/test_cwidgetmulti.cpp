// The multi-channel tables: cell layout, reading and unit rules, identity
// and info columns, persistent formatters and the shared menus.
#include "displays/cwidgetmulti.h"
#include "displays/cwidgetotamulti.h"
#include "displays/cwidgetbase.h"
#include "displaytestsupport.h"
#include "foundation/ccolorrepository.h"
#include "foundation/colorslots.h"
#include "recordingpaintdevice.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <memory>

namespace {

// Default table size. Less the margins of 5 on each side it leaves 990 x 590 for the cells, the
// numbers behind the layout checks.
const QSize kSize(1000, 600);

using Channel = CWidgetMulti::CChannelData;
using OtaChannel = CWidgetOTAMulti::CChannelData;

// An enabled, ready channel in W, with every info field filled and a type and serial that do not
// count as simulated. Tests change just the field they are about.
Channel sensor(const QString& title, double watts)
{
    Channel c;
    c.bEnabled = true;
    c.bReady = true;
    c.sTitle = title;
    c.sType = QStringLiteral("WMX-Z51");
    c.sSerial = QStringLiteral("100871");
    c.sUnit = QStringLiteral("W");
    c.dValue = watts;
    c.dRangeMin = 1e-10;
    c.iAverage = 16;
    c.dAperture = 0.01;
    c.dFrequency = 1e9;
    return c;
}

// Titles count from 1 and the values rise by 1 mW, so each channel can be found by its title and
// has a reading of its own.
QVector<Channel> sensors(int n)
{
    QVector<Channel> list;
    for (int i = 0; i < n; ++i)
        list << sensor(QStringLiteral("Ch %1").arg(i + 1), 1e-3 * (i + 1));
    return list;
}

// Takes any widget, so both tables go through it. The size is set before the render because the
// cells are laid out from it.
std::unique_ptr<RecordingPaintDevice> record(QWidget& table, const QSize& size = kSize)
{
    table.resize(size);
    auto device = std::make_unique<RecordingPaintDevice>(size);
    table.render(device.get());
    return device;
}

// Counts texts that are equal as a whole; parts of a text are the business of countContaining().
int countText(const RecordingPaintDevice& device, const QString& text)
{
    int n = 0;
    for (const QString& t : device.texts())
        n += t == text ? 1 : 0;
    return n;
}

// Reading and unit share one baseline; in one font they are recorded as one
// text, else as two texts in a row.
int countContaining(const RecordingPaintDevice& device, const QString& text)
{
    // A text counts if it holds the string itself or if the string runs across the border to the
    // next text. With "   3.01" and " dBm" recorded apart, "3.01 dBm" is found in the joined pair.
    // A search for " dBm" skips the pair, because the second text is counted on its own turn;
    // without that condition it would count twice.
    const QStringList texts = device.texts();
    int n = 0;
    for (int i = 0; i < texts.size(); ++i) {
        if (texts[i].contains(text))
            ++n;
        else if (i + 1 < texts.size() && !texts[i + 1].contains(text) && (texts[i] + texts[i + 1]).contains(text))
            ++n;
    }
    return n;
}

bool shows(const RecordingPaintDevice& device, const QString& text) { return countContaining(device, text) > 0; }

QColor slot(int index) { return CColorRepository().getColor(index, true); }

// Gives null when no entry has this text.
QAction* actionNamed(const QList<QAction*>& actions, const QString& text)
{
    for (QAction* a : actions)
        if (a->text() == text)
            return a;
    return nullptr;
}

} // namespace

TEST(MultiTableTest, NothingIsDrawnWithoutEnabledChannels)
{
    CWidgetMulti table;
    QVector<Channel> list = sensors(3);
    for (Channel& c : list)
        c.bEnabled = false;
    table.setChannels(list);
    EXPECT_EQ(table.enabledCount(), 0);
    auto device = record(table);
    // The kind of every record is checked, so a stray separator line, lamp or text fails as well
    // as a title.
    for (const PaintRecord& r : device->records())
        EXPECT_EQ(r.kind, PaintRecord::Rects) << "the background alone";
    // Formatters are kept for disabled channels too, one per entry of the list, so their index is
    // the channel's index.
    EXPECT_EQ(table.formats().size(), 3);
}

TEST(MultiTableTest, CellsFollowTheLayoutTable)
{
    // The row count depends on the number of enabled channels and goes 4, 6, 8, 10 once there are
    // two columns. Thirteen channels give 8 rows, so the right column holds five cells and three
    // empty places.
    const struct {
        int n;
        int rows;
        int columns;
    } cases[] = {{1, 1, 1}, {4, 4, 1}, {5, 4, 2}, {8, 4, 2}, {9, 6, 2}, {12, 6, 2}, {13, 8, 2}, {16, 8, 2},
                 {17, 10, 2}, {20, 10, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        CWidgetMulti table;
        table.setChannels(sensors(c.n));
        auto device = record(table);
        // Separators are told apart by their flat boxes: no height for one between rows, no width
        // for the one between columns. Each runs once through the table, hence rows - 1 and
        // columns - 1 however many cells are filled.
        int horizontal = 0;
        int vertical = 0;
        for (const PaintRecord& r : device->ofKind(PaintRecord::Lines)) {
            horizontal += r.box.height() == 0 ? 1 : 0;
            vertical += r.box.width() == 0 ? 1 : 0;
        }
        EXPECT_EQ(horizontal, c.rows - 1);
        EXPECT_EQ(vertical, c.columns - 1);
        // Works out the grid on its own: 10 is the margin of 5 on both sides, 20 the gap between
        // two columns. Nine channels give rows of 590 / 6 = 98 and columns of (1000 - 20 - 10) / 2
        // = 485 pixels.
        const int rowH = (kSize.height() - 10) / c.rows;
        const int gap = c.columns == 2 ? 20 : 0;
        const int colW = (kSize.width() - gap - 10) / c.columns;
        for (int k = 0; k < c.n; ++k) {
            const PaintRecord* title = device->findText(QStringLiteral("Ch %1").arg(k + 1));
            ASSERT_TRUE(title) << k;
            // Cells are filled down the columns. With four rows, k = 4 gives column 1 and row 0,
            // the top of the right side.
            const int column = k / c.rows;
            const int row = k % c.rows;
            // The title has to begin in the first 3/16 of its cell and stay in the upper third of
            // its row, give or take a pixel for rounding.
            EXPECT_GE(title->box.left(), 5 + column * (colW + gap) - 1) << k;
            EXPECT_LT(title->box.left(), 5 + column * (colW + gap) + colW * 3 / 16) << k;
            EXPECT_GE(title->box.top(), 5 + row * rowH - 1) << k;
            EXPECT_LE(title->box.bottom(), 5 + row * rowH + rowH / 3 + 1) << k;
        }
    }
}

TEST(MultiTableTest, FiveChannelsPutTheFifthAtTheTopOfTheRightColumn)
{
    CWidgetMulti table;
    table.setChannels(sensors(5));
    auto device = record(table);
    const PaintRecord* first = device->findText(QStringLiteral("Ch 1"));
    const PaintRecord* fourth = device->findText(QStringLiteral("Ch 4"));
    const PaintRecord* fifth = device->findText(QStringLiteral("Ch 5"));
    ASSERT_TRUE(first && fourth && fifth);
    // Equal tops prove the same row; a layout filled row by row would put the fifth channel
    // further down on the left.
    EXPECT_EQ(fifth->box.top(), first->box.top());
    EXPECT_GT(fifth->box.left(), kSize.width() / 2);
    EXPECT_EQ(fourth->box.left(), first->box.left());
    EXPECT_GT(fourth->box.top(), first->box.top());
}

TEST(MultiTableTest, CellsBeyondTheTwentiethAreNotDrawn)
{
    CWidgetMulti table;
    table.setChannels(sensors(22));
    // The count still includes the channels that find no place; ten rows in two columns end the
    // drawing at twenty.
    EXPECT_EQ(table.enabledCount(), 22);
    auto device = record(table);
    EXPECT_TRUE(device->findText(QStringLiteral("Ch 20")));
    EXPECT_FALSE(device->findText(QStringLiteral("Ch 21")));
    EXPECT_FALSE(device->findText(QStringLiteral("Ch 22")));
}

TEST(MultiTableTest, IdentityColumn)
{
    // The type loses its "WMX-" before it is measured. Up to ten characters stay whole; from
    // eleven on, eight are kept with three dots, so ABCDEFGHIJ stays and ABCDEFGHIJK becomes
    // ABCDEFGH... An alias takes the place of both type and serial and is cut to ten characters
    // without dots. Type WMX-Z00 reads SIMUL and shows no serial. A null line3 means that no third
    // line is expected.
    const struct {
        const char* type;
        const char* serial;
        const char* alias;
        const char* line2;
        const char* line3;
    } cases[] = {{"WMX-Z00", "000000", "", "SIMUL", nullptr},
                 {"WMX-Z58", "104402", "", "Z58", "104402"},
                 {"WMX-ABCDEFGHIJK", "1", "", "ABCDEFGH...", "1"},
                 {"ABCDEFGHIJ", "2", "", "ABCDEFGHIJ", "2"},
                 {"ABCDEFGHIJK", "3", "", "ABCDEFGH...", "3"},
                 {"WMX-Z11", "104403", "Far antenna 12", "Far antenn", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        CWidgetMulti table;
        Channel channel = sensor("A", 1e-3);
        channel.sType = QLatin1String(c.type);
        channel.sSerial = QLatin1String(c.serial);
        channel.sAlias = QLatin1String(c.alias);
        table.setChannels({channel});
        auto device = record(table);
        const PaintRecord* line2 = device->findText(QLatin1String(c.line2));
        ASSERT_TRUE(line2);
        // A simulated sensor stands out in the peak trace's colour; every other identity line uses
        // the grid colour at alpha 120. The lambda is called on the spot so that the expected
        // colour can be const.
        const QColor expected = QLatin1String(c.line2) == QLatin1String("SIMUL") ? slot(ColorSlot::PeakTrace) : [] {
            QColor dim = slot(ColorSlot::AppLcdGrid);
            dim.setAlpha(120);
            return dim;
        }();
        EXPECT_EQ(line2->pen.color(), expected);
        if (c.line3) {
            EXPECT_TRUE(device->findText(QLatin1String(c.line3)));
        }
        EXPECT_FALSE(device->findText(QStringLiteral("000000")));
        if (*c.alias) {
            EXPECT_FALSE(device->findText(QStringLiteral("104403")));
        }
    }
}

TEST(MultiTableTest, ReadingRules)
{
    CWidgetMulti table;
    // One channel per rule, each with a title of its own. NaN has no reading, so dashes appear,
    // with the channel's plain unit behind them.
    Channel nan = sensor("nan", std::nan(""));
    Channel zeroing = sensor("zero", 1e-3);
    zeroing.bZeroing = true;
    // Zeroing and error are set together to show that zeroing decides the text.
    zeroing.bError = true;
    Channel ratio = sensor("ratio", 2.5);
    ratio.bMath = true;
    // A ratio is converted for display: 10 * log10(2.5) = 3.98 dB.
    ratio.sUnit = QStringLiteral("PREL");
    Channel plain = sensor("plain", -0.001);
    // -0.001 V shown with two decimals is zero, and a sign left over from the rounding would
    // mislead. The unit V takes no part in the conversion to dBm.
    plain.bMath = true;
    plain.sUnit = QStringLiteral("V");
    Channel mathWatt = sensor("mw", 2e-3);
    mathWatt.bMath = true;
    table.setChannels({nan, zeroing, ratio, plain, mathWatt});

    auto device = record(table);
    EXPECT_TRUE(shows(*device, QStringLiteral("   - - - W")));
    EXPECT_TRUE(device->findText(QStringLiteral("Zeroing"))) << "without unit";
    EXPECT_TRUE(shows(*device, QStringLiteral("   3.98 dB")));
    EXPECT_TRUE(shows(*device, QStringLiteral("  0.00 V"))) << "no minus before a value that rounds to zero";
    EXPECT_TRUE(shows(*device, QStringLiteral("   3.01 dBm")));
    // 2 mW is 3.01 dBm, the only such unit on the table: the dashes stand with W, the ratio with
    // dB, the voltage with V, and zeroing has none.
    EXPECT_EQ(countContaining(*device, QStringLiteral(" dBm")), 1) << "the math channel in W; none for zeroing";
    // The zeroing channel's lamp still shows its state.
    EXPECT_EQ(device->ofKind(PaintRecord::Pixmap).size(), 5);

    table.context_linear();
    device = record(table);
    EXPECT_TRUE(shows(*device, QStringLiteral("  2.50"))) << "a ratio without unit in the Watt mode";
    EXPECT_FALSE(shows(*device, QStringLiteral("  2.50 dB")));
    EXPECT_TRUE(shows(*device, QStringLiteral(" mW")));

    // Back to logarithmic, now relative to 1 W: 10 * log10(0.002) = -26.99 dBW. The ratio has no
    // reference power and reads the same dB as in the dBm mode.
    table.context_log_w();
    device = record(table);
    EXPECT_TRUE(shows(*device, QStringLiteral("   3.98 dB")));
    EXPECT_TRUE(shows(*device, QStringLiteral(" ") + minusSign() + QStringLiteral("26.99 dBW")));
}

TEST(MultiTableTest, InfoColumn)
{
    // An average of 0 or 1 means no averaging and reads OFF, while -1 removes the line with its
    // label. An aperture of 0 still has its line, a negative one has none. Only the presence of
    // the last string counts; the text looked for comes from formatSeconds().
    const struct {
        int average;
        double aperture;
        double frequency;
        const char* av;
        const char* aper;
    } cases[] = {{0, 0.01, 0, "OFF", "10.000 ms"}, {1, 0, 1e9, "OFF", nullptr}, {64, -1, 1.8e9, "64", nullptr},
                 {-1, 0.5, 3e6, nullptr, "500.000 ms"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.average);
        CWidgetMulti table;
        Channel channel = sensor("A", 1e-3);
        channel.iAverage = c.average;
        channel.dAperture = c.aperture;
        channel.dFrequency = c.frequency;
        table.setChannels({channel});
        auto device = record(table);
        EXPECT_EQ(bool(device->findText(QStringLiteral("Av"))), c.av != nullptr);
        if (c.av) {
            EXPECT_TRUE(device->findText(QLatin1String(c.av)));
        }
        // Follows the aperture rather than the table's text, so the label is also required in the
        // case of 0, where the value itself is left unchecked.
        EXPECT_EQ(bool(device->findText(QStringLiteral("Aper"))), c.aperture >= 0);
        if (c.aper) {
            EXPECT_TRUE(device->findText(formatSeconds(c.aperture)));
        }
        if (c.frequency > 0) {
            EXPECT_TRUE(device->findText(formatSiValue(c.frequency, QStringLiteral("Hz"), 3, true)));
        }
    }
}

TEST(MultiTableTest, EachChannelKeepsItsFormatter)
{
    CWidgetMulti table;
    table.context_linear();
    // Feeds both formatters 0.25 W once, which gives them the history that the next reading
    // depends on.
    table.setChannels({sensor("A", 0.25), sensor("B", 0.25)});
    QVector<Channel> next{sensor("A", 0.19), sensor("B", 0.19)};
    // Channel B is switched off before the second reading, so its formatter gets no 0.19 and must
    // still hold 0.25 at the end.
    next[1].bEnabled = false;
    table.setChannels(next);
    // Channel A keeps its prefix by hysteresis; a fresh table chooses mW.
    auto device = record(table);
    EXPECT_TRUE(shows(*device, QStringLiteral("  W"))) << "the blank before the unit and the empty prefix";
    CWidgetMulti fresh;
    fresh.context_linear();
    fresh.setChannels({sensor("A", 0.19)});
    EXPECT_TRUE(shows(*record(fresh), QStringLiteral(" mW")));

    // The list shrinks to one channel, but the second formatter and its last value have to
    // survive.
    table.setChannels({sensor("A", 0.19)});
    EXPECT_EQ(table.formats().size(), 2) << "formatters never shrink";
    EXPECT_EQ(table.formats()[1].getValue(), 0.25) << "a disabled channel's formatter stays";
}

TEST(MultiTableTest, MenusAreSharedBetweenContextMenuAndMenuBar)
{
    CWidgetMulti table;
    QMenu* menu = table.contextMenu();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Resolution"));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Unit"));
    // The first resolution entry stands for resolution 1, so the tick at index 2 marks the third
    // step as the starting one. The unit starts at dBm, mode 1, between Watt, 0, and dBW, 2.
    ASSERT_EQ(table.resolutionActions().size(), 4);
    EXPECT_TRUE(table.resolutionActions()[2]->isChecked());
    ASSERT_EQ(table.unitActions().size(), 3);
    EXPECT_TRUE(table.unitActions()[1]->isChecked());
    EXPECT_EQ(table.unitMode(), 1);

    QMenuBar bar;
    table.addMenuBarEntries(&bar);
    // A null menu bar is ignored; the count of two below also shows that the call added nothing to
    // the first bar.
    table.addMenuBarEntries(nullptr);
    ASSERT_EQ(bar.actions().size(), 2);
    QMenu* resolution = bar.actions()[0]->menu();
    QMenu* unit = bar.actions()[1]->menu();
    ASSERT_TRUE(resolution && unit);
    EXPECT_EQ(resolution->title(), QStringLiteral("Resolution"));
    // The lists hold pointers, so equality means the very same actions in both menus. That is why
    // a tick set in one shows in the other without further code.
    EXPECT_EQ(resolution->actions(), table.resolutionActions());
    EXPECT_EQ(unit->title(), QStringLiteral("Unit"));
    ASSERT_EQ(unit->actions().size(), 2);
    EXPECT_EQ(unit->actions()[0]->text(), QStringLiteral("Watt"));
    EXPECT_EQ(unit->actions()[1]->text(), QStringLiteral("dBm"));

    // dBW, offered in the context menu alone, unticks both menu-bar entries.
    actionNamed(table.unitActions(), QStringLiteral("dBW"))->trigger();
    EXPECT_EQ(table.unitMode(), 2);
    EXPECT_FALSE(unit->actions()[0]->isChecked());
    EXPECT_FALSE(unit->actions()[1]->isChecked());
    // Choosing Watt in the menu bar leaves the dBW mode again, although neither entry there was
    // ticked.
    unit->actions()[0]->trigger();
    EXPECT_EQ(table.unitMode(), 0);

    // A resolution chosen in the menu bar shows in the context menu.
    table.context_log();
    // Back in dBm, with a value built in reverse: the exponent turns -30.123 dBm into watts, the
    // second 30 being the step from mW to W. Resolution 1 shows it without decimals, resolution 4
    // with three.
    table.setChannels({sensor("A", std::pow(10.0, (-30.123 - 30) / 10))});
    resolution->actions()[0]->trigger();

    EXPECT_EQ(table.resolution(), 1);
    EXPECT_TRUE(table.resolutionActions()[0]->isChecked());
    EXPECT_TRUE(shows(*record(table), QStringLiteral("  ") + minusSign() + QStringLiteral("30 dBm")));
    table.slot_res(4);
    EXPECT_TRUE(shows(*record(table), QStringLiteral(" ") + minusSign() + QStringLiteral("30.123 dBm")));
}

TEST(MultiTableTest, PaintToDrawsIntoTheGivenRectangle)
{
    CWidgetMulti table;
    // The widget's own size, unlike the target below, so that drawing without a rectangle can be
    // told from drawing into one.
    table.resize(400, 300);
    table.setChannels(sensors(2));
    RecordingPaintDevice device(QSize(1200, 900));
    QPainter painter(&device);
    // This clip lies in a corner outside the target. The title must be drawn all the same, so the
    // caller's clip does not hold the table back.
    painter.setClipRect(QRect(0, 0, 10, 10));
    const QRect target(300, 200, 800, 600);
    table.paintTo(&painter, &target);
    // Without a rectangle the table draws at the origin, and without a painter it draws nothing.
    // Together with the first call that makes two titles, not three.
    table.paintTo(&painter, nullptr);
    table.paintTo(nullptr, &target);
    painter.end();
    QVector<QRectF> titles;
    for (const PaintRecord& r : device.ofKind(PaintRecord::Text))
        if (r.text == QLatin1String("Ch 1"))
            titles << r.box;
    ASSERT_EQ(titles.size(), 2) << "unclipped";
    // The target's corner at 300, 200 plus the margin of 5, less one pixel for rounding.
    EXPECT_GE(titles[0].left(), 304);
    EXPECT_GE(titles[0].top(), 204);
    EXPECT_LT(titles[1].left(), 10);
}

TEST(MultiTableTest, PressesStayWithTheTable)
{
    CWidgetMulti table;
    CWidgetOTAMulti ota;
    // A mouse event starts out accepted, so the flag shows whether a handler cleared it.
    // CWidgetMulti keeps the press; CWidgetOTAMulti lets it go on to a parent. Each table gets its
    // own event, so the result of the first cannot carry over.
    QMouseEvent press(QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&table, &press);
    EXPECT_TRUE(press.isAccepted());
    QMouseEvent other(QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&ota, &other);
    EXPECT_FALSE(other.isAccepted());
}

// ---------------------------------------------------------------- OTA

namespace {

// Three antenna values a factor of two apart, 0, 3.01 and 6.02 dBm, so each line can be told by
// its reading. The average is left at the default of 1, which reads OFF.
OtaChannel antennas(const QString& title)
{
    OtaChannel c;
    c.bEnabled = true;
    c.bReady = true;
    c.sTitle = title;
    c.sType = QStringLiteral("WMX-Z58");
    c.sSerial = QStringLiteral("104402");
    c.sUnit = QStringLiteral("W");
    c.dRangeMin = 1e-10;
    c.dValue1 = 1e-3;
    c.dValue2 = 2e-3;
    c.dValue3 = 4e-3;
    return c;
}

} // namespace

TEST(OtaMultiTableTest, DefaultRecord)
{
    // The two records differ in their defaults: here the unit is dBm, the average 1 and the mask
    // has all bits set, while a plain channel starts without a unit and with an average of 0.
    const OtaChannel c;
    EXPECT_FALSE(c.bEnabled || c.bMath || c.bReady || c.bError || c.bZeroing);
    EXPECT_EQ(c.uAntennaMask, 0xFF);
    EXPECT_EQ(c.sAntName1, QStringLiteral("Ant 1"));
    EXPECT_EQ(c.sAntName3, QStringLiteral("Ant 3"));
    EXPECT_EQ(c.sUnit, QStringLiteral("dBm"));
    EXPECT_EQ(c.iAverage, 1);
    EXPECT_EQ(c.dAperture, 0.01);
    const Channel m;
    EXPECT_FALSE(m.bEnabled);
    EXPECT_EQ(m.iAverage, 0);
    EXPECT_TRUE(m.sUnit.isEmpty());
}

TEST(OtaMultiTableTest, AntennaMaskHidesALine)
{
    CWidgetOTAMulti table;
    OtaChannel c = antennas("S1");
    // Binary 101: bits 0 and 2 leave antennas 1 and 3 on, and the cleared bit 1 takes out antenna
    // 2.
    c.uAntennaMask = 0x05;
    table.setChannels({c});
    auto device = record(table);
    const PaintRecord* missing = device->findText(QStringLiteral("   - - -"));
    ASSERT_TRUE(missing);
    const PaintRecord* name2 = device->findText(QStringLiteral("Ant 2"));
    ASSERT_TRUE(name2);
    // The name and the dashes need not share a top edge, so 20 pixels of difference still count as
    // the same line.
    EXPECT_NEAR(missing->box.top(), name2->box.top(), 20) << "on line 2";
    EXPECT_EQ(countContaining(*device, QStringLiteral(" dBm")), 2) << "no unit on line 2";
    // A masked antenna loses its reading but not its name.
    for (const char* name : {"Ant 1", "Ant 2", "Ant 3"})
        EXPECT_TRUE(device->findText(QLatin1String(name))) << name;
    EXPECT_TRUE(device->findText(QStringLiteral("Av")));
    EXPECT_TRUE(device->findText(QStringLiteral("OFF")));
}

TEST(OtaMultiTableTest, MathNaNZeroingAndAveraging)
{
    CWidgetOTAMulti table;
    // Three channels with a special case each: a ratio, one missing value among three, and a
    // zeroing sensor. The other two get their own antenna names, so a default name found on the
    // table could come from the math channel alone.
    OtaChannel math = antennas("M");
    math.bMath = true;
    // The first value of 2.0 is a ratio and reads 10 * log10(2) = 3.01 dB.
    math.sUnit = QStringLiteral("PREL");
    math.dValue1 = 2.0;
    OtaChannel nan = antennas("N");
    nan.dValue3 = std::nan("");
    nan.iAverage = -1;
    nan.sAntName1 = nan.sAntName2 = nan.sAntName3 = QStringLiteral("Horn");
    OtaChannel zeroing = antennas("Z");
    zeroing.bZeroing = true;
    zeroing.sType = QStringLiteral("WMX-Z00");
    zeroing.sAntName1 = zeroing.sAntName2 = zeroing.sAntName3 = QStringLiteral("Patch");
    zeroing.iAverage = 32;
    table.setChannels({math, nan, zeroing});
    auto device = record(table);
    EXPECT_FALSE(device->findText(QStringLiteral("Ant 1"))) << "no names for a math channel";
    EXPECT_TRUE(shows(*device, QStringLiteral("   3.01 dB")));
    EXPECT_EQ(countText(*device, QStringLiteral("Horn")), 3);
    // A NaN blanks its own line; the two other antennas of that channel keep their readings.
    EXPECT_EQ(countText(*device, QStringLiteral("   - - -")), 1);
    // Zeroing replaces all three lines, names included, by a single text below the title.
    EXPECT_EQ(countText(*device, QStringLiteral("Patch")), 0) << "no antenna lines while zeroing";
    const PaintRecord* zero = device->findText(QStringLiteral("Zeroing"));
    const PaintRecord* title = device->findText(QStringLiteral("Z"));
    ASSERT_TRUE(zero && title);
    EXPECT_GE(zero->box.top(), title->box.bottom() - 1) << "on the middle line";
    EXPECT_TRUE(device->findText(QStringLiteral("SIMUL")));
    EXPECT_TRUE(device->findText(QStringLiteral("32")));
    // The math channel has the default average and the zeroing one 32; the channel with -1 has no
    // such line.
    EXPECT_EQ(countText(*device, QStringLiteral("Av")), 2) << "none for averaging -1";
    EXPECT_EQ(device->ofKind(PaintRecord::Pixmap).size(), 3);
    // Formatters are addressed by antenna line first and channel second: formats(2)[0] belongs to
    // the third value of the first channel, 4e-3.
    ASSERT_EQ(table.formats(0).size(), 3);
    EXPECT_EQ(table.formats(2)[0].getValue(), 4e-3);
}

// A reading that is late is shown as such in both tables: its value greyed,
// its mark beside the lamp; a status (a sensor named silent, a zeroing)
// stands alone, and a fresh reading beside it keeps its full colour.
TEST(MultiTableTest, ALateReadingIsGreyedAndMarkedInBothTables)
{
    // Finds a reading by its trimmed text, since readings are drawn with leading blanks, and gives
    // the colour of its pen. A missing reading is reported without ending the test, so an invalid
    // colour has to be returned.
    const auto valuePen = [](const RecordingPaintDevice& device, const QString& value) {
        for (const PaintRecord& r : device.records())
            if (r.kind == PaintRecord::Text && r.text.trimmed() == value)
                return r.pen.color();
        ADD_FAILURE() << value.toStdString() << " not drawn";
        return QColor();
    };
    CWidgetMulti multi;
    // 1, 2 and 4 mW read 0.00, 3.01 and 6.02 dBm, so each value names its channel.
    Channel fresh = sensor("fresh", 1e-3);
    Channel late = sensor("late", 2e-3);
    late.sWaiting = QStringLiteral("waiting 3 s");
    Channel named = sensor("named", 4e-3);
    // Has a waiting mark and a status at once; the status must win and the mark stay away.
    named.sWaiting = QStringLiteral("waiting 9 s");
    named.sStatus = QStringLiteral("No answer");
    multi.setChannels({fresh, late, named});
    auto device = record(multi);
    EXPECT_TRUE(device->findText(QStringLiteral("waiting 3 s")));
    EXPECT_FALSE(device->findText(QStringLiteral("waiting 9 s"))) << "the status says it";
    EXPECT_TRUE(device->findText(QStringLiteral("No answer")));
    EXPECT_EQ(valuePen(*device, QStringLiteral("0.00")).alpha(), 255) << "fresh: 1 mW";
    // Greying is done through transparency, so an alpha below 255 is the sign of a late value; the
    // exact shade is left open.
    EXPECT_LT(valuePen(*device, QStringLiteral("3.01")).alpha(), 255) << "late: 2 mW greyed";

    CWidgetOTAMulti ota;
    OtaChannel otaFresh = antennas("F");
    OtaChannel otaLate = antennas("L");
    // 8 mW is 9.03 dBm, a reading that no antenna of the fresh channel has. The other two values
    // are the same in both channels and could not tell them apart.
    otaLate.dValue1 = 8e-3;
    otaLate.sWaiting = QStringLiteral("waiting 2 s");
    ota.setChannels({otaFresh, otaLate});
    device = record(ota);
    EXPECT_TRUE(device->findText(QStringLiteral("waiting 2 s")));
    // Reading and unit are one text in this table, so the unit belongs to the search, unlike in
    // the table above.
    EXPECT_EQ(valuePen(*device, QStringLiteral("0.00 dBm")).alpha(), 255) << "fresh: 1 mW";
    EXPECT_LT(valuePen(*device, QStringLiteral("9.03 dBm")).alpha(), 255) << "late: 8 mW greyed";
}
