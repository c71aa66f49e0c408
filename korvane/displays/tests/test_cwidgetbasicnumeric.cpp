// The basic readout: history, smoothing, automatic ranging, the wheel and
// keys, and its digital, historic and analogue looks.
#include "displays/cwidgetbasicnumeric.h"
#include "displays/nixietubes.h"
#include "displaytestsupport.h"
#include "recordingpaintdevice.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <limits>

namespace {

// Drives one CWidgetBasicNumeric as its user would: readings go in through setValue, wheel and key
// events through Qt's event delivery, and the results are read from the widget's members or from a
// recorded painting. A test that needs a fresh history makes its own readouts, since readings
// already in the shared one help to decide its scale.
class BasicNumericTest : public ::testing::Test
{
protected:
    // Paints the readout into a device that keeps the drawing calls, so tests can ask for texts,
    // lines or pixmaps instead of comparing pixels. The size matters to the result: at 250 pixels
    // the analogue look drops every other label. The caller owns the device.
    std::unique_ptr<RecordingPaintDevice> render(const QSize& size = QSize(400, 300))
    {
        readout.resize(size);
        auto device = std::make_unique<RecordingPaintDevice>(size);
        readout.render(device.get());
        return device;
    }

    // Sends one wheel notch straight to the readout, handled before the call returns. Qt counts
    // the angle in eighths of a degree, so 120 is the usual 15 degree notch; it sits in the y part
    // of angleDelta, with the pixel delta left empty.
    void wheel(bool forward, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, forward ? 120 : -120),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&readout, &event);
    }

    void expectScale(double low, double high)
    {
        EXPECT_DOUBLE_EQ(readout.m_rangeMin, low);
        EXPECT_DOUBLE_EQ(readout.m_rangeMax, high);
    }

    CWidgetBasicNumeric readout;
};

} // namespace

TEST_F(BasicNumericTest, Defaults)
{
    EXPECT_FALSE(readout.m_valid);
    EXPECT_EQ(readout.m_decimals, 3);
    EXPECT_EQ(readout.m_readings.unit, QStringLiteral("   "));
    EXPECT_TRUE(readout.m_readings.history.isEmpty());
    expectScale(0, 1);
    EXPECT_FALSE(readout.m_fixedRange);
    EXPECT_EQ(readout.m_mode, 0);
    EXPECT_EQ(readout.sizeHint(), QSize(300, 100));
    EXPECT_EQ(readout.minimumSizeHint(), QSize(150, 50));
    EXPECT_EQ(readout.focusPolicy(), Qt::WheelFocus);
    EXPECT_EQ(readout.valueText(), QStringLiteral("- - - "));
    EXPECT_EQ(readout.unitText(), QStringLiteral("   "));
    QStringList texts;
    for (QAction* a : readout.contextMenu()->actions())
        texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
    EXPECT_EQ(texts, QStringList({"Digital", "Analog", "Historic", "|", "to Default", "Auto Range",
                                  "Range: Use mouse wheel", "Offset: Use Ctrl + mouse wheel"}));
    EXPECT_TRUE(readout.autoRangeAction()->isCheckable());
    EXPECT_FALSE(readout.contextMenu()->actions()[6]->isEnabled());
    EXPECT_FALSE(readout.contextMenu()->actions()[7]->isEnabled());
}

TEST_F(BasicNumericTest, DbScaleFollowsTheSpreadOfTheReadings)
{
    readout.setValue(-50.0, "dBm");
    expectScale(-51, -49);
    // The spread is now 1.3 dB, which gives a 6 dB span whose top is the next whole dB above the
    // maximum: -48.7 leads to -48, and -48 - 6 = -54.
    readout.setValue(-48.7, "dBm");
    expectScale(-54, -48);
    // The newest reading weighs about 1/9 and the former smoothed value about 8/9; the first
    // reading seeded it, so the result is about -49.856. The minimum, maximum and mean below are
    // taken from the history without smoothing: (-50 - 48.7) / 2 = -49.35.
    EXPECT_NEAR(readout.m_readings.smoothed, 0.11111111111111116 * -48.7 + 0.8888888888888888 * -50.0, 1e-12);
    EXPECT_DOUBLE_EQ(readout.m_readings.min, -50);
    EXPECT_DOUBLE_EQ(readout.m_readings.max, -48.7);
    EXPECT_DOUBLE_EQ(readout.m_readings.mean, -49.35);
}

TEST_F(BasicNumericTest, ScaleNarrowsOnlyWhenNineReadingsSpreadLittle)
{
    readout.setValue(-50.0, "dBm");
    readout.setValue(-45.0, "dBm");
    expectScale(-60, -40);
    // Seven close readings, -45.00 to -44.94, fill the history to nine. The scale must hold
    // meanwhile, since the -50 is still among them and keeps the spread above 5 dB.
    for (int i = 0; i < 7; ++i) {
        readout.setValue(-45.0 + 0.01 * i, "dBm");
        expectScale(-60, -40);
    }
    ASSERT_EQ(readout.m_readings.history.size(), 9);
    // The -50 leaves the history; nine readings within 0.1 dB narrow the scale.
    readout.setValue(-45.02, "dBm");
    // The history is capped at nine, so the tenth reading pushes out the oldest. What remains lies
    // between -45.02 and -44.94, and the span falls from 20 dB to 2 dB.
    EXPECT_EQ(readout.m_readings.history.size(), 9);
    expectScale(-46, -44);
}

TEST_F(BasicNumericTest, DbScaleSteps)
{
    // Each row gives two readings and the scale they must lead to. In the rows with spreads of 10
    // and 20 a maximum that sits on a 10 dB step gets the next step as its top: 0 gives 10, and 10
    // gives 20.
    const struct {
        double first, second;
        double low, high;
    } cases[] = {
        {-10, -7.6, -17, -7},    // spread 2.4: top in 1 dB steps, 10 dB span
        {-10, -6, -20, 0},       // spread 4: top in 10 dB steps, 20 dB span
        {-10, 0, -50, 10},       // spread 10: 60 dB span
        {-10, 10, -80, 20},      // spread 20: 100 dB span
        {-60, 10, -100, 0},      // spread 70: 100 dB steps
        {-160, -20, -100, 0},    // 0.01 * -20 + 0.5 truncates to 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.second);
        CWidgetBasicNumeric r;
        r.setValue(c.first, "dB");
        r.setValue(c.second, "dB");
        EXPECT_DOUBLE_EQ(r.m_rangeMin, c.low);
        EXPECT_DOUBLE_EQ(r.m_rangeMax, c.high);
    }
}

TEST_F(BasicNumericTest, LinearAndPercentScales)
{
    // A linear scale starts at 0 and ends at a rounded step above the reading, here 0.005 for
    // 0.0037. Once the history also holds a negative reading, the scale becomes symmetric around
    // 0.
    readout.setValue(0.0037, "W");
    expectScale(0, 0.005);
    readout.setValue(-0.0021, "W");
    expectScale(-0.005, 0.005);
    CWidgetBasicNumeric negative;
    negative.setValue(-3, "V");
    EXPECT_DOUBLE_EQ(negative.m_rangeMin, -5);
    EXPECT_DOUBLE_EQ(negative.m_rangeMax, 0);
    CWidgetBasicNumeric zero;
    zero.setValue(0, "A");
    EXPECT_DOUBLE_EQ(zero.m_rangeMax, 1);
    CWidgetBasicNumeric percent;
    percent.setValue(42, "%");
    EXPECT_DOUBLE_EQ(percent.m_rangeMin, 0);
    EXPECT_DOUBLE_EQ(percent.m_rangeMax, 100);
}

TEST_F(BasicNumericTest, NewUnitRestartsHistorySmoothingAndRanging)
{
    readout.setValue(-50, "dBm");
    readout.setValue(-49, "dBm");
    wheel(true);
    EXPECT_TRUE(readout.m_fixedRange);
    readout.setValue(0.001, "W");
    EXPECT_FALSE(readout.m_fixedRange);
    EXPECT_EQ(readout.m_readings.history, QList<double>{0.001});
    // Exact equality is meant: the first reading in a new unit is taken over as it is. Blended
    // with the old smoothed value near -50, it would be a mix of dBm and watts.
    EXPECT_EQ(readout.m_readings.smoothed, 0.001);
    EXPECT_EQ(readout.m_readings.mean, 0.001);
    expectScale(0, 0.002);
}

TEST_F(BasicNumericTest, ValuesThatAreNoNumberShowNoReadingAndChangeNothing)
{
    readout.setValid(true);
    readout.setValue(-50, "dBm");
    readout.setValue(-49, "dBm");
    const double smoothed = readout.m_readings.smoothed;
    // NaN and infinity turn the text into dashes but must not enter the smoothing, which one of
    // them would spoil for good: 8/9 of NaN is still NaN.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        readout.setValue(bad, "dBm");
        EXPECT_EQ(readout.valueText(), QStringLiteral("- - - "));
        EXPECT_EQ(readout.m_readings.history.size(), 2);
        EXPECT_EQ(readout.m_readings.smoothed, smoothed);
        expectScale(-51, -49);
    }
    // A bad value with a new unit is the harder case: handling the unit first would clear the dBm
    // history before the value is refused. The three readings counted below show that the history
    // survived.
    readout.setValue(-std::numeric_limits<double>::infinity(), "W");
    EXPECT_EQ(readout.m_readings.unit, QStringLiteral("dBm")) << "not even the unit changes";
    readout.setValue(-49.5, "dBm");
    EXPECT_EQ(readout.valueText(), QStringLiteral("-49.500"));
    EXPECT_EQ(readout.m_readings.history.size(), 3);
}

TEST_F(BasicNumericTest, ReadingTexts)
{
    readout.setValue(-12.345, "dB");
    EXPECT_EQ(readout.valueText(), QStringLiteral("- - - ")) << "not valid yet";
    readout.setValid(true);
    EXPECT_EQ(readout.valueText(), QStringLiteral("-12.345"));
    EXPECT_EQ(readout.unitText(), QStringLiteral("dB")) << "a level is no bare number";
    // Linear units are scaled to a prefix that moves into the unit text: 0.0037 W reads 3.7 mW and
    // 2.5e9 Hz reads 2.5 GHz. Trailing zeros are dropped, unlike in the dB and dBm readings with
    // their three fixed decimals.
    readout.setValue(0.0037, "W");
    EXPECT_EQ(readout.valueText(), QStringLiteral("3.7"));
    EXPECT_EQ(readout.unitText(), QStringLiteral("mW"));
    readout.setValue(5, "W");
    EXPECT_EQ(readout.valueText(), QStringLiteral("5"));
    EXPECT_EQ(readout.unitText(), QStringLiteral("W"));
    readout.setValue(2.5e9, "Hz");
    EXPECT_EQ(readout.valueText(), QStringLiteral("2.5"));
    EXPECT_EQ(readout.unitText(), QStringLiteral("GHz"));
    DecimalCommaLocale locale;
    readout.setValue(-1.5, "dBm");
    EXPECT_EQ(readout.valueText(), QStringLiteral(" -1.500"));
}

TEST_F(BasicNumericTest, HistoricLookShowsNixieTubes)
{
    readout.setValid(true);
    readout.setValue(-12.345, "dB");
    // rowFor splits the text into a sign and a row of eight tubes: the flag carries the minus, two
    // blanks fill the front, and the point takes a tube of its own.
    const NixieTubes::Row row = NixieTubes::rowFor(readout.valueText());
    EXPECT_TRUE(row.negative);
    EXPECT_EQ(row.tubes, QStringList({"BLANK", "BLANK", "1", "2", "DOT_R", "3", "4", "5"}));
    QTest::keyClick(&readout, Qt::Key_N);
    EXPECT_EQ(readout.m_mode, 1);
    auto device = render(QSize(500, 150));
    EXPECT_EQ(device->ofKind(PaintRecord::Pixmap).size(), 9);
}

TEST_F(BasicNumericTest, DigitalLook)
{
    readout.setValid(true);
    readout.setValue(0.0037, "W");
    auto device = render(QSize(300, 100));
    const PaintRecord* value = device->findText(QStringLiteral("3.7"));
    const PaintRecord* unit = device->findText(QStringLiteral(" mW"));
    // The checks below read through both pointers, so a text that was not drawn has to end the
    // test here. Neither pointer is used after device is replaced further down.
    ASSERT_TRUE(value && unit);
    EXPECT_NEAR(unit->baseline.y(), value->baseline.y(), 1.0) << "one baseline";
    EXPECT_GT(value->font.pixelSize(), unit->font.pixelSize());
    for (const PaintRecord& r : device->ofKind(PaintRecord::Text))
        EXPECT_LE(r.box.right(), 300) << r.text.toStdString();

    // A gauge of a power shows its unit beside the level.
    readout.setValue(-20.5, "dBm");
    device = render(QSize(300, 100));
    EXPECT_TRUE(device->findText(QStringLiteral("-20.500")) && device->findText(QStringLiteral(" dBm")))
        << device->texts().join('|').toStdString();
}

TEST_F(BasicNumericTest, AnalogLookLabelsPrefixAndAuto)
{
    readout.setValid(true);
    readout.setValue(0.0037, "W");
    readout.setMode(2);
    auto device = render(QSize(400, 300));
    const QStringList texts = device->texts();
    for (int k = 0; k <= 10; ++k) {
        const QString label = k == 0 ? QStringLiteral("0") : QString::number(500 * k);
        EXPECT_TRUE(texts.contains(label)) << label.toStdString();
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("uW")));
    EXPECT_TRUE(texts.contains(QStringLiteral("AUTO")));
    // Needle, maximum and minimum marks, ticks.
    EXPECT_EQ(device->ofKind(PaintRecord::Points).size(), 2);
    EXPECT_GE(device->ofKind(PaintRecord::Lines).size(), 52u);

    auto narrow = render(QSize(250, 300));
    int labels = 0;
    // toInt gives 0 for a text that is no number, and 0 % 500 is 0 too, so AUTO and uW would count
    // as labels if they were not ruled out by name. The six left are 0 to 5000 in steps of 1000.
    for (const QString& t : narrow->texts())
        labels += (t == "0" || t.toInt() % 500 == 0) && t != "AUTO" && t != "uW" ? 1 : 0;
    EXPECT_EQ(labels, 6) << "only the even labels at 250 pixels";
    EXPECT_FALSE(narrow->texts().contains(QStringLiteral("500")));
    EXPECT_TRUE(narrow->texts().contains(QStringLiteral("1000")));

    // Ctrl shows the span instead of the unit.
    readout.show();
    // Press and release are sent apart, because a keyClick would let go of Ctrl again before the
    // painting.
    QTest::keyPress(&readout, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(readout.m_ctrlHeld);
    auto ctrl = render();
    EXPECT_TRUE(ctrl->texts().contains(QStringLiteral("5000")));
    EXPECT_FALSE(ctrl->texts().contains(QStringLiteral("uW")));
    QTest::keyRelease(&readout, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_FALSE(readout.m_ctrlHeld);
}

TEST_F(BasicNumericTest, ToDefaultInDbmHidesAuto)
{
    readout.setValue(-50, "dBm");
    readout.setMode(2);
    readout.toDefaultAction()->trigger();
    expectScale(-70, 30);
    EXPECT_TRUE(readout.m_fixedRange);
    auto device = render();
    EXPECT_FALSE(device->texts().contains(QStringLiteral("AUTO")));
    EXPECT_TRUE(device->texts().contains(QStringLiteral("-70.0")));
    EXPECT_TRUE(device->texts().contains(QStringLiteral("30.0")));
    EXPECT_TRUE(device->texts().contains(QStringLiteral("0")));
    EXPECT_TRUE(device->texts().contains(QStringLiteral("dBm")));
    // A fixed scale stays with further readings.
    readout.setValue(-20, "dBm");
    expectScale(-70, 30);
    // QAction signals a toggle only when the checked state really changes. Unchecking first makes
    // sure that the following check is a change, whatever state the action was in.
    readout.autoRangeAction()->setChecked(false);
    readout.autoRangeAction()->setChecked(true);
    EXPECT_FALSE(readout.m_fixedRange);

    CWidgetBasicNumeric percent;
    percent.setValue(5, "%");
    percent.slot_todefault();
    EXPECT_DOUBLE_EQ(percent.m_rangeMax, 100);
    CWidgetBasicNumeric watts;
    watts.setValue(5, "W");
    watts.slot_todefault();
    EXPECT_DOUBLE_EQ(watts.m_rangeMin, 0);
    EXPECT_DOUBLE_EQ(watts.m_rangeMax, 1000);
}

TEST_F(BasicNumericTest, WheelMovesOrResizesTheScale)
{
    readout.setValue(-50, "dBm");
    wheel(true);
    expectScale(-50, -48);
    EXPECT_TRUE(readout.m_fixedRange);
    wheel(false);
    wheel(false);
    expectScale(-52, -50);
    // Shift keeps the top and changes the span.
    wheel(false, Qt::ShiftModifier);
    expectScale(-54, -50);
    wheel(true, Qt::ShiftModifier);
    expectScale(-52, -50);
    // Set by hand to reach the limit: the span is 950 dB, and a further step outwards leaves it at
    // 100 dB, with the top still at -50.
    readout.m_rangeMin = -1000;
    wheel(false, Qt::ShiftModifier);
    expectScale(-150, -50);

    CWidgetBasicNumeric percent;
    percent.setValue(5, "%");
    QWheelEvent back(QPointF(), QPointF(), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::ControlModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&percent, &back);
    EXPECT_DOUBLE_EQ(percent.m_rangeMax, 200);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::sendEvent(&percent, &back);
    EXPECT_DOUBLE_EQ(percent.m_rangeMax, 1000) << "limited to 1000";
    QWheelEvent plain(QPointF(), QPointF(), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&percent, &plain);
    EXPECT_DOUBLE_EQ(percent.m_rangeMax, 1000);

    CWidgetBasicNumeric watts;
    // A plain notch moves a linear scale by a tenth of its span: 0.005 / 10 = 0.0005, added to
    // both ends.
    watts.setValue(0.0037, "W");
    QCoreApplication::sendEvent(&watts, &plain);
    EXPECT_DOUBLE_EQ(watts.m_rangeMin, 0.0005);
    EXPECT_DOUBLE_EQ(watts.m_rangeMax, 0.0055);
    QWheelEvent zoomIn(QPointF(), QPointF(), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ShiftModifier,
                       Qt::NoScrollPhase, false);
    // The notch before has moved the lower end off 0, so both ends are set again. With 0 as the
    // lower end, zooming in holds that end and lowers the top.
    watts.m_rangeMin = 0;
    watts.m_rangeMax = 0.005;
    QCoreApplication::sendEvent(&watts, &zoomIn);
    EXPECT_DOUBLE_EQ(watts.m_rangeMin, 0);
    EXPECT_DOUBLE_EQ(watts.m_rangeMax, 0.002);
    // With no end at 0 the middle stays instead: 1 to 3 has its middle at 2, and half the span
    // around it is 1.5 to 2.5.
    watts.m_rangeMin = 1;
    watts.m_rangeMax = 3;
    QCoreApplication::sendEvent(&watts, &zoomIn);
    EXPECT_DOUBLE_EQ(watts.m_rangeMin, 1.5);
    EXPECT_DOUBLE_EQ(watts.m_rangeMax, 2.5);
}

// A touch-pad swipe or a tilted wheel has no vertical step: the scale stays
// and automatic ranging stays on, with or without a modifier.
TEST_F(BasicNumericTest, ASidewaysWheelChangesNothing)
{
    const struct {
        double value;
        const char* unit;
    } cases[] = {{-50, "dBm"}, {5, "%"}, {0.0037, "W"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        CWidgetBasicNumeric view;
        view.setValue(c.value, c.unit);
        const double low = view.m_rangeMin;
        const double high = view.m_rangeMax;
        for (Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
            for (int sideways : {120, -120}) {
                // The step is in x, and y is 0. A handler that asked only whether y is positive
                // would take this for a notch backwards.
                QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(sideways, 0), Qt::NoButton,
                                  modifiers, Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(&view, &event);
                EXPECT_FALSE(event.isAccepted());
            }
        }
        EXPECT_DOUBLE_EQ(view.m_rangeMin, low);
        EXPECT_DOUBLE_EQ(view.m_rangeMax, high);
        EXPECT_FALSE(view.m_fixedRange);
    }
}

TEST_F(BasicNumericTest, KeysSelectTheLook)
{
    readout.show();
    QTest::keyClick(&readout, Qt::Key_A);
    EXPECT_EQ(readout.m_mode, 2);
    QTest::keyClick(&readout, Qt::Key_N);
    EXPECT_EQ(readout.m_mode, 1);
    QTest::keyClick(&readout, Qt::Key_D);
    EXPECT_EQ(readout.m_mode, 0);
    QTest::keyClick(&readout, Qt::Key_Q);
    EXPECT_EQ(readout.m_mode, 0);
    readout.analogAction()->trigger();
    EXPECT_EQ(readout.m_mode, 2);
    readout.historicAction()->trigger();
    EXPECT_EQ(readout.m_mode, 1);
    readout.digitalAction()->trigger();
    EXPECT_EQ(readout.m_mode, 0);
}

TEST_F(BasicNumericTest, EmptyOrBrokenScalesDrawNoMeter)
{
    readout.setValue(-50, "dBm");
    readout.setMode(2);
    // Empty, reversed, NaN and infinite spans, written straight into the members. No position on
    // the scale can be worked out from them, so the meter must be left out, texts included.
    const double bad[][2] = {{5, 5}, {6, 5}, {std::nan(""), 5}, {0, std::numeric_limits<double>::infinity()}};
    for (const auto& range : bad) {
        readout.m_rangeMin = range[0];
        readout.m_rangeMax = range[1];
        auto device = render();
        EXPECT_TRUE(device->ofKind(PaintRecord::Lines).isEmpty()) << range[0] << " " << range[1];
        EXPECT_TRUE(device->ofKind(PaintRecord::Text).isEmpty()) << range[0] << " " << range[1];
    }
}
