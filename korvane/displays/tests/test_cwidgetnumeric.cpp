// The single-value readout: texts of every setter, the status row, the
// second line, the resolution menu and the Nixie look.
#include "displays/cwidgetnumeric.h"
#include "displays/readoutparts.h"
#include "displaytestsupport.h"
#include "foundation/ccolorrepository.h"
#include "recordingpaintdevice.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QFontMetrics>
#include <QMenu>
#include <QTest>

#include <cmath>

namespace {

// Checks CWidgetNumeric in two ways: through its text getters right after a setter call, and by
// rendering it into a RecordingPaintDevice and looking up the texts and pixmaps that were painted.
// The setters turn numbers into texts at the time of the call, so validity, resolution and locale
// are put in place before the setter whose text is examined. Steps inside a test build on the
// state left by earlier steps, so their order matters. kSize sets the geometry for the rendering
// helper, and several position checks are relative to its width.
const QSize kSize(440, 160);

// GoogleTest builds a new fixture object for each test, so every test starts from the defaults
// checked in the first one: no valid reading, simulation on, resolution 3.
class NumericTest : public ::testing::Test
{
protected:
    // Renders at kSize and returns the device with what was painted.
    std::unique_ptr<RecordingPaintDevice> render()
    {
        // The widget and the device get the same size, so that recorded boxes can be compared
        // directly with kSize.
        readout.resize(kSize);
        auto device = std::make_unique<RecordingPaintDevice>(kSize);
        readout.render(device.get());
        return device;
    }

    // Lets expected numbers be typed with '~' where the readout prints minusSign(), which may
    // differ from the ASCII hyphen. Only number texts go through here; the unit column of the case
    // table uses '~' for micro() instead.
    QString m(const char* text) { return QString::fromUtf8(text).replace(QLatin1Char('~'), minusSign()); }

    CWidgetNumeric readout;
};

} // namespace

// Walks the status row through its states on one readout: SIMULATION, then HOLD in its place, then
// neither. The first device stays in scope because its SIMULATION record is compared with the HOLD
// record of a later rendering.
TEST_F(NumericTest, NewReadoutShowsNoReadingInDbmAndSimulation)
{
    EXPECT_EQ(readout.valueText(), QStringLiteral("- - - "));
    EXPECT_EQ(readout.unitText(), QStringLiteral("dBm"));
    EXPECT_TRUE(readout.isSimulation());
    EXPECT_FALSE(readout.isValid());
    EXPECT_EQ(readout.resolution(), 3);
    EXPECT_EQ(readout.rangeMin(), 1e-12);
    EXPECT_EQ(readout.sizeHint(), QSize(440, 100));
    EXPECT_EQ(readout.minimumSizeHint(), QSize(440, 100));
    EXPECT_EQ(readout.focusPolicy(), Qt::StrongFocus);
    auto device = render();
    const PaintRecord* value = device->findText(QStringLiteral("- - - "));
    // The painted unit carries a leading space that unitText() does not have while there is no
    // reading.
    const PaintRecord* unit = device->findText(QStringLiteral(" dBm"));
    // ASSERT leaves the test here if a text was not painted, so the pointers below are not
    // dereferenced when null.
    ASSERT_TRUE(value && unit);
    EXPECT_NEAR(unit->baseline.y(), value->baseline.y(), 1.0) << "value and unit share one baseline";
    const PaintRecord* simulation = device->findText(QStringLiteral("SIMULATION"));
    ASSERT_TRUE(simulation);
    EXPECT_FALSE(device->findText(QStringLiteral("HOLD")));

    // A readout that never had a reading holds none: no HOLD over "- - -".
    readout.setHold(true);
    EXPECT_FALSE(readout.showsHold());
    auto neverRun = render();
    EXPECT_FALSE(neverRun->findText(QStringLiteral("HOLD")));
    EXPECT_TRUE(neverRun->findText(QStringLiteral("SIMULATION")));

    // The hold request made earlier is still stored: becoming valid is enough to show HOLD,
    // without a second setHold(true). Simulation is still on too, so this also shows that HOLD
    // wins over SIMULATION.
    readout.setValid(true);
    EXPECT_TRUE(readout.showsHold());
    auto held = render();
    const PaintRecord* hold = held->findText(QStringLiteral("HOLD"));
    ASSERT_TRUE(hold);
    EXPECT_FALSE(held->findText(QStringLiteral("SIMULATION")));
    EXPECT_EQ(hold->box.topLeft(), simulation->box.topLeft()) << "in the same place";

    readout.setHold(false);
    readout.setSimulation(false);
    auto plain = render();
    EXPECT_FALSE(plain->findText(QStringLiteral("HOLD")));
    EXPECT_FALSE(plain->findText(QStringLiteral("SIMULATION")));
}

// Exactly zero has no logarithm, so it is replaced by rangeMin(): 1e-12 W is 1e-9 mW, which gives
// -90.00 dBm. A positive power is not raised to that minimum but meets a lower floor: 1e-20 W
// would be -170 dBm, yet the text stops at -129.99.
TEST_F(NumericTest, ZeroWattsUseTheRangeMinimumAndTinyPowersTheFloor)
{
    readout.setValid(true);
    readout.setValueLog(0, 1);
    EXPECT_EQ(readout.valueText(), m(" ~90.00"));
    EXPECT_EQ(readout.unitText(), QStringLiteral("dBm"));
    readout.setValueLog(1e-20, 1);
    EXPECT_EQ(readout.valueText(), m("~129.99"));
}

// The cases run on one readout, so a formatter that remembered its prefix would show up in the
// last row. There 0.19 W follows a value shown in whole volts and must still read 190.0 mW; a
// formatter keeping the larger unit would give 0.190 W.
TEST_F(NumericTest, ValueSettersFormatWithAFreshFormatterEachTime)
{
    struct Case {
        double value;
        int mode;   // 0 watt setter, 5 volt setter, else the log setter
        const char* number;
        const char* unit;
    };
    // Watt and volt rows show how digits and prefix are chosen: 1e-3 W reads 1.000 but 2e-3 W
    // reads 2.00, as a leading 1 gets one more digit here. Log rows take watts: 0.05 W is 50 mW,
    // so 10*log10(50) = 16.99 dBm, or 30 less in dBW. Mode 6 converts through 50 ohms: 1e-3 W is
    // sqrt(0.05) = 0.2236 V, that is 106.99 dB above one microvolt.
    const Case cases[] = {
        {1e-3, 0, "   1.000", "mW"},  {0.15, 0, " 150.0", "mW"},   {2e-3, 0, "   2.00", "mW"},
        {0.5, 0, "   0.500", " W"},   {1e-3, 1, "   0.00", "dBm"}, {0.05, 1, "  16.99", "dBm"},
        {0.05, 2, " ~13.01", "dBW"},  {1e-3, 6, " 106.99", "dB~V"}, {0.2236, 5, "   0.224", " V"},
        {0.19, 0, " 190.0", "mW"},
    };
    readout.setValid(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        if (c.mode == 0)
            readout.setValueWatt(c.value);
        else if (c.mode == 5)
            readout.setValueVolt(c.value);
        else
            readout.setValueLog(c.value, c.mode);
        EXPECT_EQ(readout.valueText(), m(c.number));
        EXPECT_EQ(readout.unitText(), QString::fromUtf8(c.unit).replace(QLatin1Char('~'), micro()));
    }
}

// Setters called without a valid reading still switch the unit, so the dashes stand beside the
// unit the next reading will have. Linear units appear without prefix or padding here, since there
// is no value to scale. Reference, second line, averaging and aperture stay empty.
TEST_F(NumericTest, WithoutAValidReadingTheUnitFollowsTheMode)
{
    readout.setValid(false);
    readout.setValueLog(1e-3, 6);
    EXPECT_EQ(readout.valueText(), QStringLiteral("- - - "));
    EXPECT_EQ(readout.unitText(), QStringLiteral("dB") + micro() + "V");
    readout.setValueLog(1e-3, 2);
    EXPECT_EQ(readout.unitText(), QStringLiteral("dBW"));
    // This depends on the call before it: mode 2 left dBW, and a mode that maps to no unit must
    // not overwrite it.
    readout.setValueLog(1e-3, 3);
    EXPECT_EQ(readout.unitText(), QStringLiteral("dBW")) << "mode 3 leaves the unit";
    readout.setValueWatt(1);
    EXPECT_EQ(readout.unitText(), QStringLiteral("W"));
    readout.setValueVolt(1);
    EXPECT_EQ(readout.unitText(), QStringLiteral("V"));
    readout.setValueRelDb(2, 1e-3, 1);
    EXPECT_EQ(readout.unitText(), QStringLiteral("dB"));
    readout.setValueRelWatt(1e-3, 2);
    EXPECT_EQ(readout.unitText(), QStringLiteral(" "));
    EXPECT_TRUE(readout.referenceText().isEmpty());
    readout.setPeakLineLog(1e-3, 2, 1);
    EXPECT_TRUE(readout.line2LeftText().isEmpty());
    EXPECT_TRUE(readout.line2RightText().isEmpty());
    readout.setAveraging(16);
    readout.setAperture(0.01);
    EXPECT_TRUE(readout.averagingText().isEmpty());
    EXPECT_TRUE(readout.apertureText().isEmpty());
}

// The second argument differs between the setters. The log setter takes the finished ratio, so 2
// gives 10*log10(2) = 3.01 dB whatever the unit of the peak. The watt and volt setters take the
// average and divide: 2e-3 / 1e-3 and 0.5 / 0.25 both give 2.00.
TEST_F(NumericTest, PeakToAverageRatioIsShownInDbInEveryLogMode)
{
    readout.setValid(true);
    for (int mode : {1, 2, 6}) {
        readout.setPeakLineLog(2e-3, 2, mode);
        EXPECT_EQ(readout.line2RightText(), QStringLiteral("   3.01 dB Pk/Av")) << mode;
    }
    readout.setPeakLineLog(2e-3, 2, 1);
    EXPECT_EQ(readout.line2LeftText(), QStringLiteral("Pk    3.01 dBm"));
    // An average of zero gives no usable ratio, so dashes take its place while the peak on the
    // left is still shown. A NaN average is handled the same way in the volt case below.
    readout.setPeakLineWatt(2e-3, 0);
    EXPECT_EQ(readout.line2LeftText(), QStringLiteral("Pk    2.00 mW"));
    EXPECT_EQ(readout.line2RightText(), QStringLiteral("   --- Pk/Av"));
    readout.setPeakLineWatt(2e-3, 1e-3);
    EXPECT_EQ(readout.line2RightText(), QStringLiteral("  2.00 Pk/Av"));
    readout.setPeakLineVolt(0.5, 0.25);
    EXPECT_EQ(readout.line2LeftText(), QStringLiteral("Pk    0.500  V"));
    EXPECT_EQ(readout.line2RightText(), QStringLiteral("  2.00 Pk/Av"));
    readout.setPeakLineVolt(0.5, std::nan(""));
    EXPECT_EQ(readout.line2RightText(), QStringLiteral("   --- Pk/Av"));
}

// Mind the argument order: setValueRelDb takes the ratio first and then the reference, while the
// watt and volt variants take the reference first. The linear variants show the deviation in
// percent, so a ratio of 1.05 reads (1.05 - 1) * 100 = 5.0.
TEST_F(NumericTest, RelativeSettersShowTheReference)
{
    readout.setValid(true);
    readout.setValueRelDb(2, 1e-3, 1);
    EXPECT_EQ(readout.valueText(), QStringLiteral("   3.01"));
    EXPECT_EQ(readout.unitText(), QStringLiteral("dB"));
    EXPECT_EQ(readout.referenceText(), QStringLiteral("Ref    0.00 dBm"));
    readout.setValueRelWatt(1e-3, 1.05);
    EXPECT_EQ(readout.valueText(), QStringLiteral("    5.0"));
    EXPECT_EQ(readout.unitText(), QStringLiteral("%"));
    EXPECT_EQ(readout.referenceText(), QStringLiteral("Ref    1.000 mW"));
    // A ratio of 11 is a deviation of 1000 %, which is shown as LIMIT instead of a number. The
    // reference text is still produced.
    readout.setValueRelVolt(0.5, 11);
    EXPECT_EQ(readout.valueText(), QStringLiteral("LIMIT"));
    EXPECT_EQ(readout.referenceText(), QStringLiteral("Ref    0.500  V"));
    readout.setValueLog(1e-3, 1);
    EXPECT_TRUE(readout.referenceText().isEmpty()) << "an absolute value clears the reference";

    // The reference line takes the reference first in all three variants. Mode 2 applies to the
    // reference alone: 1e-3 W is -30.00 dBW, while the peak ratio of 2 stays a plain 3.01 dB.
    readout.setRefLineLog(1e-3, 2, 2);
    EXPECT_EQ(readout.line2LeftText(), m("Ref  ~30.00 dBW"));
    EXPECT_EQ(readout.line2RightText(), QStringLiteral("   3.01 dB Pk"));
    readout.setRefLineWatt(1e-3, 1.05);
    EXPECT_EQ(readout.line2LeftText(), QStringLiteral("Ref    1.000 mW"));
    EXPECT_EQ(readout.line2RightText(), QStringLiteral("    5.0 % Pk"));
    readout.setRefLineVolt(0.5, 1.05);
    EXPECT_EQ(readout.line2LeftText(), QStringLiteral("Ref    0.500  V"));
    EXPECT_EQ(readout.line2RightText(), QStringLiteral("    5.0 % Pk"));
}

// Counts of 1 and below, negative ones included, all mean no averaging. The aperture picks its own
// unit: 0.02 s becomes 20 ms and 5e-6 s becomes 5 us, padded to two places.
TEST_F(NumericTest, AveragingAndApertureTexts)
{
    readout.setValid(true);
    const struct {
        int count;
        const char* text;
    } counts[] = {{1, "Av OFF"}, {0, "Av OFF"}, {-5, "Av OFF"}, {2, "Av 2"}, {1048576, "Av 1048576"}};
    for (const auto& c : counts) {
        readout.setAveraging(c.count);
        EXPECT_EQ(readout.averagingText(), QLatin1String(c.text));
    }
    readout.setAperture(0.02);
    EXPECT_EQ(readout.apertureText(), QStringLiteral("Aper 20 ms"));
    readout.setAperture(5e-6);
    EXPECT_EQ(readout.apertureText(), QStringLiteral("Aper  5 us"));
    // From here to the end of the test a decimal-comma locale is in effect. Both the aperture and
    // the value text must keep the point, so 0.0125 s reads 12.5 ms and not 12,5 ms.
    DecimalCommaLocale locale;
    readout.setAperture(0.0125);
    EXPECT_EQ(readout.apertureText(), QStringLiteral("Aper 12.5 ms"));
    readout.setValueWatt(0.05);
    EXPECT_EQ(readout.valueText(), QStringLiteral("  50.0"));
}

// The resolution is the menu index plus one, so the entry ticked at the start, index 2, matches
// the default resolution 3. The same 0.05 W then reads 17, 16.99 or 16.990 dBm at resolutions 1, 3
// and 4.
TEST_F(NumericTest, ResolutionMenuChangesTheTextsWithTheNextSetter)
{
    QList<QAction*> actions = readout.contextMenu()->actions();
    ASSERT_EQ(actions.size(), 6);
    const QStringList names = {"1 dB", "0.1 dB", "0.01 dB", "0.001 dB"};
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(actions[n]->text(), names[n]);
        EXPECT_TRUE(actions[n]->isCheckable());
        EXPECT_EQ(actions[n]->isChecked(), n == 2);
        ASSERT_TRUE(actions[n]->actionGroup());
        EXPECT_TRUE(actions[n]->actionGroup()->isExclusive());
    }
    EXPECT_TRUE(actions[4]->isSeparator());
    EXPECT_EQ(actions[5], readout.nixieAction());
    EXPECT_EQ(actions[5]->text(), QStringLiteral("Nixie :-)"));

    readout.setValid(true);
    // Gives the readout a text at the default resolution, so that the check after the trigger can
    // tell an old text from a reformatted one.
    readout.setValueLog(0.05, 1);
    actions[0]->trigger();
    EXPECT_EQ(readout.resolution(), 1);
    EXPECT_TRUE(actions[0]->isChecked());
    EXPECT_FALSE(actions[2]->isChecked());
    EXPECT_EQ(readout.valueText(), QStringLiteral("  16.99")) << "unchanged until the next value";
    readout.setValueLog(0.05, 1);
    EXPECT_EQ(readout.valueText(), QStringLiteral("   17"));
    actions[3]->trigger();
    readout.setValueLog(0.05, 1);
    EXPECT_EQ(readout.valueText(), QStringLiteral("  16.990"));
}

// The key and the menu action must drive the same state, so the tick is checked after key presses
// and the look after a trigger. Key_X stands for keys that must leave the look alone.
TEST_F(NumericTest, KeyNTogglesTheNixieLookAndItsMenuTick)
{
    readout.show();
    ASSERT_FALSE(readout.isNixie());
    QTest::keyClick(&readout, Qt::Key_N);
    EXPECT_TRUE(readout.isNixie());
    EXPECT_TRUE(readout.nixieAction()->isChecked());
    QTest::keyClick(&readout, Qt::Key_X);
    EXPECT_TRUE(readout.isNixie());
    QTest::keyClick(&readout, Qt::Key_N);
    EXPECT_FALSE(readout.isNixie());
    EXPECT_FALSE(readout.nixieAction()->isChecked());
    readout.nixieAction()->trigger();
    EXPECT_TRUE(readout.isNixie());
}

// Relies on drawing order: the lamp is recorded first and the tubes follow from left to right, so
// index 0 is the lamp and 1 to 8 are tubes.
TEST_F(NumericTest, NixieLookDrawsLampTubesAndUnit)
{
    readout.nixieAction()->setChecked(true);
    readout.setValid(true);
    // In dBm the exponent gives 10 * -4.235 + 30 = -12.35, a value with a sign, two leading digits
    // and two decimals.
    readout.setValueLog(std::pow(10.0, -4.235), 1);   // -12.35 dBm
    ASSERT_EQ(readout.valueText(), m(" ~12.35"));
    auto device = render();
    const QVector<PaintRecord> pixmaps = device->ofKind(PaintRecord::Pixmap);
    ASSERT_EQ(pixmaps.size(), 9) << "the lamp and eight tubes";
    // Tubes side by side, one tube width apart, right of the lamp.
    const double d = pixmaps[1].box.width();
    for (int k = 2; k < 9; ++k)
        EXPECT_DOUBLE_EQ(pixmaps[k].box.left() - pixmaps[k - 1].box.left(), d);
    EXPECT_DOUBLE_EQ(pixmaps[1].box.left() - pixmaps[0].box.left(), d);
    // This look paints the unit without the leading space used in the normal one, so the search
    // text is the bare unit.
    const PaintRecord* unit = device->findText(QStringLiteral("dBm"));
    ASSERT_TRUE(unit);
    EXPECT_GE(unit->box.left(), pixmaps[8].box.right());
    EXPECT_LE(unit->box.right(), kSize.width());
    // Simulation is still on by default, so the missing text is due to the look and not to the
    // flag.
    EXPECT_FALSE(device->findText(QStringLiteral("SIMULATION"))) << "the Nixie look has no status row";
}

// The icons pack to the left without gaps for those switched off. Starting with none also shows
// that the normal look paints no other pixmaps, so the counts below are icons alone.
TEST_F(NumericTest, StatusIconsLineUpFromTheLeft)
{
    auto noIcons = render();
    EXPECT_TRUE(noIcons->ofKind(PaintRecord::Pixmap).isEmpty());
    readout.setOffsetIcon(true);
    readout.setDutyCycleIcon(true);
    readout.setSParamIcon(true);
    readout.setWarning(true);
    auto device = render();
    const QVector<PaintRecord> icons = device->ofKind(PaintRecord::Pixmap);
    ASSERT_EQ(icons.size(), 4);
    // The expected positions come from the same font calculation for this size, not from fixed
    // pixels, because text heights depend on the fonts of the machine.
    ReadoutParts::Fonts fonts;
    fonts.update(kSize.width(), kSize.height(), 1);
    const int i = fonts.infoHeight;
    // Icon size follows the info text height but stays within 8 to 32 pixels. Each icon starts k +
    // 4 after the one before, from x = 5: with k = 16 the positions would be 5, 25, 45 and 65.
    const int k = qBound(8, i, 32);
    const double xs[4] = {5, double(k + 9), double(2 * k + 13), double(3 * k + 17)};
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(icons[n].box.topLeft(), QPointF(xs[n], i + 7)) << n;
        EXPECT_EQ(icons[n].box.height(), k) << n;
    }
    // Only the warning: it moves to the front.
    readout.setOffsetIcon(false);
    readout.setDutyCycleIcon(false);
    readout.setSParamIcon(false);
    auto warningOnly = render();
    ASSERT_EQ(warningOnly->ofKind(PaintRecord::Pixmap).size(), 1);
    EXPECT_EQ(warningOnly->ofKind(PaintRecord::Pixmap)[0].box.left(), 5);
}

// Three states of the second line in turn: peak texts prepared but hidden, then shown, then
// displaced by the frequency selective settings. Averaging and aperture are painted even while the
// peak line is hidden.
TEST_F(NumericTest, SecondLineShowsPeakOrFrequencySelectiveSettings)
{
    readout.setValid(true);
    readout.setValueLog(1e-3, 1);
    readout.setPeakLineLog(2e-3, 2, 1);
    readout.setAveraging(16);
    readout.setAperture(0.02);
    auto hidden = render();
    EXPECT_FALSE(hidden->findText(QStringLiteral("Pk    3.01 dBm")));
    EXPECT_TRUE(hidden->findText(QStringLiteral("Av 16")));
    EXPECT_TRUE(hidden->findText(QStringLiteral("Aper 20 ms")));

    readout.setPeakVisible(true);
    auto shown = render();
    const PaintRecord* left = shown->findText(QStringLiteral("Pk    3.01 dBm"));
    const PaintRecord* right = shown->findText(QStringLiteral("   3.01 dB Pk/Av"));
    ASSERT_TRUE(left && right);
    EXPECT_LT(right->box.right(), kSize.width() - 4);
    EXPECT_GT(left->box.top(), shown->findText(QStringLiteral("   0.00"))->box.top());

    // Peak visibility stays on from above, so this checks precedence. The attenuation is shown in
    // whole decibels, 29.6 as 30, and the frequency appears only while tracking is set.
    CSqmDisplayInfo info;
    info.valid = true;
    info.filterCode = 1;
    info.resolutionBandwidth = 1e6;
    info.tracking = true;
    info.trackingFrequency = 1.5e9;
    info.attenuation = 29.6;
    readout.setSqmInfo(info);
    EXPECT_TRUE(readout.sqmInfo().valid);
    auto sqm = render();
    EXPECT_FALSE(sqm->findText(QStringLiteral("Pk    3.01 dBm"))) << "the settings take the second line";
    EXPECT_TRUE(sqm->findText(QStringLiteral("Flat  1 MHz")));
    EXPECT_TRUE(sqm->findText(QStringLiteral("ATT 30 dB")));
    EXPECT_TRUE(sqm->findText(QStringLiteral("1.5 GHz")));
    info.tracking = false;
    // A filter code without a name is shown as INV. The NaN attenuation goes in with it, to check
    // that the other settings are still painted.
    info.filterCode = 9;
    info.attenuation = std::nan("");
    readout.setSqmInfo(info);
    auto odd = render();
    EXPECT_TRUE(odd->findText(QStringLiteral("INV  1 MHz")));
    EXPECT_FALSE(odd->findText(QStringLiteral("1.5 GHz")));
}

// Uses long texts on purpose: a three-digit dB value, about 117.89, a seven-digit averaging count
// and a visible peak line. Sizes run from the size hint upwards, since fonts grow with the widget.
TEST_F(NumericTest, TextsStayInsideTheReadout)
{
    readout.setValid(true);
    readout.setValueLog(0.0123, 6);
    readout.setPeakLineLog(0.05, 4.07, 6);
    readout.setPeakVisible(true);
    readout.setAveraging(1048576);
    readout.setAperture(0.000125);
    readout.setWarning(true);
    for (const QSize size : {QSize(440, 100), QSize(640, 200), QSize(1200, 500)}) {
        // The render() helper is not used here because it would force the widget back to kSize.
        // The device is made anew for each size, so records of one size do not mix with the next.
        readout.resize(size);
        RecordingPaintDevice device(size);
        readout.render(&device);
        for (const PaintRecord& r : device.ofKind(PaintRecord::Text)) {
            EXPECT_GE(r.box.left(), 0) << r.text.toStdString() << " at " << size.width();
            EXPECT_LE(r.box.right(), size.width()) << r.text.toStdString() << " at " << size.width();
            EXPECT_GE(r.box.top(), 0) << r.text.toStdString();
            EXPECT_LE(r.box.bottom(), size.height()) << r.text.toStdString();
        }
    }
}
