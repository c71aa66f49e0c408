// The three-antenna readout: persistent formatters per antenna, the antenna
// mask, the info texts and what is painted.
#include "displays/cwidgetnumeric3ch.h"
#include "displaytestsupport.h"
#include "recordingpaintdevice.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>

#include <cmath>

namespace {

// Feeds CWidgetNumeric3Ch three values per call, then checks the texts of each antenna by index 0
// to 2, or the texts recorded when it is rendered. NaN marks an antenna without a reading. The
// values show without setValid(), whereas the averaging and aperture texts depend on it.
// Formatters live as long as the readout, so earlier calls can change how a later value reads, and
// the order of calls within a test is part of what is tested.
const QSize kSize(440, 240);

// Each test gets its own readout and with it formatters that have no history, which the prefix
// checks depend on.
class Numeric3ChTest : public ::testing::Test
{
protected:
    // Sizes the widget to match the device first, so that the boxes can be compared with kSize.
    std::unique_ptr<RecordingPaintDevice> render()
    {
        readout.resize(kSize);
        auto device = std::make_unique<RecordingPaintDevice>(kSize);
        readout.render(device.get());
        return device;
    }

    CWidgetNumeric3Ch readout;
};

} // namespace

TEST_F(Numeric3ChTest, NewReadout)
{
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(readout.valueText(k), QStringLiteral("- - - "));
        EXPECT_EQ(readout.unitText(k), QStringLiteral("dBm"));
    }
    // Antenna indices end at 2; one past the end gives an empty text instead of an invalid access.
    EXPECT_EQ(readout.valueText(3), QString());
    // The default mask has the bits of all three antennas set, so nothing is blanked at the start.
    EXPECT_EQ(readout.antennaMask(), 0xFF);
    EXPECT_EQ(readout.sizeHint(), QSize(440, 100));
    const QList<QAction*> actions = readout.contextMenu()->actions();
    ASSERT_EQ(actions.size(), 4) << "the resolutions only: no Nixie look";
    EXPECT_TRUE(actions[2]->isChecked());
    auto device = render();
    EXPECT_TRUE(device->findText(QStringLiteral("SIMULATION")));
    EXPECT_TRUE(device->findText(QStringLiteral("Ant 1")));
}

// One missing antenna must not disturb its neighbours. Its unit is the bare W, since without a
// value there is no prefix to choose, while the others scale to mW on their own.
TEST_F(Numeric3ChTest, NaNAntennaShowsNoReadingWithThePlainUnit)
{
    readout.setValuesWatt(1e-3, std::nan(""), 2e-3);
    EXPECT_EQ(readout.valueText(0), QStringLiteral("   1.000"));
    EXPECT_EQ(readout.unitText(0), QStringLiteral("mW"));
    EXPECT_EQ(readout.valueText(1), QStringLiteral("- - - "));
    EXPECT_EQ(readout.unitText(1), QStringLiteral("W"));
    EXPECT_EQ(readout.valueText(2), QStringLiteral("   2.00"));
    EXPECT_EQ(readout.unitText(2), QStringLiteral("mW"));
}

// The prefix depends on the value before. 0.21 mW puts an antenna in mW, and a following 0.19 mW
// stays there as 0.190; the same value on a readout without history reads 190.0 in the next
// smaller unit.
TEST_F(Numeric3ChTest, EachAntennaKeepsItsPrefixHysteresis)
{
    readout.setValuesWatt(0.21e-3, 0.21e-3, 0.21e-3);
    readout.setValuesWatt(0.19e-3, std::nan(""), 0.19e-3);
    EXPECT_EQ(readout.valueText(0), QStringLiteral("   0.190"));
    EXPECT_EQ(readout.unitText(0), QStringLiteral("mW"));
    // A NaN keeps the formatter's previous value, so antenna 2 still holds
    // on to mW afterwards.
    readout.setValuesWatt(0.19e-3, 0.19e-3, 0.19e-3);
    EXPECT_EQ(readout.valueText(1), QStringLiteral("   0.190"));

    // A second readout is needed for the counter-check, as the formatters of the fixture's readout
    // already hold on to mW.
    CWidgetNumeric3Ch fresh;
    fresh.setValuesWatt(0.19e-3, 0.19e-3, 0.19e-3);
    EXPECT_EQ(fresh.valueText(0), QStringLiteral(" 190.0"));
    EXPECT_EQ(fresh.unitText(0), micro() + "W");
}

// The log setter takes watts for three antennas and then the mode. In mode 6, 1e-3 W at 50 ohms is
// 0.2236 V, or 106.99; in mode 2 it is -30.00 dBW, and 1 W in mode 1 is 30.00 dBm. A NaN antenna
// still takes its unit from the mode.
TEST_F(Numeric3ChTest, LogAndVoltSetters)
{
    readout.setValuesLog(1e-3, 1, std::nan(""), 6);
    EXPECT_EQ(readout.valueText(0), QStringLiteral(" 106.99"));
    EXPECT_EQ(readout.unitText(0), QStringLiteral("dB") + micro() + "V");
    EXPECT_EQ(readout.valueText(2), QStringLiteral("- - - "));
    EXPECT_EQ(readout.unitText(2), QStringLiteral("dB") + micro() + "V");
    readout.setValuesLog(1e-3, 1, 1e-6, 2);
    EXPECT_EQ(readout.valueText(0), QString(" ") + minusSign() + "30.00");
    EXPECT_EQ(readout.unitText(1), QStringLiteral("dBW"));
    readout.setValuesLog(1e-3, 1, 1e-6, 1);
    EXPECT_EQ(readout.valueText(1), QStringLiteral("  30.00"));
    // A mode the log setter does not know keeps the units; the formatter
    // answers "???" for modes outside 0..6.
    readout.setValuesLog(std::nan(""), 1, 1e-6, 9);
    // This dBm is left over from the mode 1 call just before. A NaN antenna does not show the
    // formatter's answer, so with an unknown mode its old unit remains, while the antenna with a
    // value shows the question marks.
    EXPECT_EQ(readout.unitText(0), QStringLiteral("dBm"));
    EXPECT_EQ(readout.valueText(1), QStringLiteral("???"));
    EXPECT_EQ(readout.unitText(1), QStringLiteral("???"));
    readout.setValuesVolt(0.5, std::nan(""), 2e-3);
    EXPECT_EQ(readout.valueText(0), QStringLiteral("   0.500"));
    // A value in whole volts keeps a space where the prefix would stand, while the antenna without
    // a reading has the bare V. Comparisons of units have to allow for that difference.
    EXPECT_EQ(readout.unitText(0), QStringLiteral(" V"));
    EXPECT_EQ(readout.unitText(1), QStringLiteral("V"));
    EXPECT_EQ(readout.unitText(2), QStringLiteral("mV"));
}

// Before a reading the info row names no averaging or aperture: the
// defaults would pass for what the sensor used.
TEST_F(Numeric3ChTest, InfoTextsWaitForAValidReading)
{
    EXPECT_FALSE(readout.isValid());
    readout.setAveraging(64);
    readout.setAperture(0.001);
    EXPECT_EQ(readout.averagingText(), QString());
    EXPECT_EQ(readout.apertureText(), QString());
    const QStringList idle = render()->texts();
    EXPECT_FALSE(idle.contains(QStringLiteral("Av OFF")) || idle.contains(QStringLiteral("Av 64"))) << idle.join('|').toStdString();
    // Filters by substring, so an aperture text with any number in it would be caught, not just
    // the 1 ms set above.
    EXPECT_FALSE(idle.filter(QStringLiteral("Aper")).size()) << idle.join('|').toStdString();

    readout.setValid(true);
    readout.setAveraging(0);
    EXPECT_EQ(readout.averagingText(), QStringLiteral("Av OFF"));
    readout.setAveraging(64);
    EXPECT_EQ(readout.averagingText(), QStringLiteral("Av 64"));
    readout.setAperture(0.001);
    EXPECT_EQ(readout.apertureText(), QStringLiteral("Aper  1 ms"));
    auto device = render();
    EXPECT_TRUE(device->findText(QStringLiteral("Av 64")));
    EXPECT_TRUE(device->findText(QStringLiteral("Aper  1 ms")));

    // Invalid again (a new sensor, a failed run): the texts go with the next setting.
    readout.setValid(false);
    readout.setAveraging(64);
    readout.setAperture(0.001);
    EXPECT_EQ(readout.averagingText(), QString());
    EXPECT_EQ(readout.apertureText(), QString());
}

// The mask has one bit per antenna, lowest bit first: 2 is binary 010 and leaves only the second
// antenna. The checks look at the painted texts, where a masked antenna shows dashes although it
// was given a value.
TEST_F(Numeric3ChTest, MaskBlanksAntennasButAllLabelsAreDrawn)
{
    readout.setValuesWatt(1e-3, 2e-3, 3e-3);
    readout.setAntennaMask(2);
    auto device = render();
    const QStringList texts = device->texts();
    EXPECT_EQ(texts.count(QStringLiteral("- - - ")), 2);
    EXPECT_TRUE(texts.contains(QStringLiteral("   2.00")));
    EXPECT_FALSE(texts.contains(QStringLiteral("   1.000")));
    EXPECT_FALSE(texts.contains(QStringLiteral("   3.00")));
    // The painted unit has a leading space, so the list is searched for it in that form. The count
    // below then proves that only one row painted it.
    EXPECT_TRUE(texts.contains(QStringLiteral(" mW")));
    EXPECT_EQ(texts.count(QStringLiteral(" mW")), 1) << "antennas 1 and 3 show no unit";
    for (const char* label : {"Ant 1", "Ant 2", "Ant 3"})
        EXPECT_TRUE(texts.contains(QLatin1String(label))) << label;
    // Rows go down antenna by antenna.
    const PaintRecord* ant1 = device->findText(QStringLiteral("Ant 1"));
    const PaintRecord* ant3 = device->findText(QStringLiteral("Ant 3"));
    EXPECT_LT(ant1->box.top(), ant3->box.top());
    // Holds for the labels, dashes and status texts as well as for the one value, since every
    // recorded text is checked.
    for (const PaintRecord& r : device->ofKind(PaintRecord::Text)) {
        EXPECT_LE(r.box.right(), kSize.width()) << r.text.toStdString();
        EXPECT_LE(r.box.bottom(), kSize.height()) << r.text.toStdString();
    }
}

// Key N has no look to toggle here, and the menu must still hold just its four resolutions
// afterwards. Index 3 selects resolution 4, which has to reach the existing formatters: 0.05 W
// then reads 16.990 with three decimals.
TEST_F(Numeric3ChTest, KeysDoNothingAndTheResolutionMenuRepaints)
{
    readout.show();
    QTest::keyClick(&readout, Qt::Key_N);
    EXPECT_EQ(readout.contextMenu()->actions().size(), 4);
    readout.contextMenu()->actions()[3]->trigger();
    EXPECT_EQ(readout.resolution(), 4);
    readout.setValuesLog(0.05, 0.05, 0.05, 1);
    EXPECT_EQ(readout.valueText(0), QStringLiteral("  16.990"));
}
