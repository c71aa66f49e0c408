/*
 * Checks how a numeric field turns numbers into text with prefix and unit and back, and what it
 * does when a user types, steps or leaves and when limits change. The first tests run the static
 * functions formatNumber, parseNumber and isEqual over tables; most others drive the fixture's
 * field in a window. There a text is entered, finishing the edit reads it, holds it to the limits
 * and rounds it, and the tests look at the shown text, the value and its signal, and the line that
 * reports the edit. The tracer collects such lines across calls, so it has to be emptied before
 * lines are counted.
 */
#include "foundation/applicationstylesheet.h"
#include "foundation/fieldrow.h"
#include "foundation/qtnumericedit.h"
#include "foundation/tracer.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QFormLayout>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

using Format = QtNumericEdit::Format;

// Builds a Format from the settings the tables vary. By default prefixes are on, so a decibel
// field passes false as its third argument; the whole flag is left as the struct has it and is set
// through whole().
Format fmt(const QString& unit, int decimals, bool prefixes = true, bool upper = false, bool exponent = false)
{
    Format f;
    f.unit = unit;
    f.decimals = decimals;
    f.prefixesEnabled = prefixes;
    f.upperCasePrefixes = upper;
    f.exponentFormat = exponent;
    return f;
}

// Takes the Format by value, so the caller's own stays as it was. The flag makes decimals give way
// to the digits of a count: 1234567 with 0 decimals is written as 1.234567 M, while 2.4e9 Hz with
// 0 decimals and no flag is written as 2 GHz.
Format whole(Format f)
{
    f.whole = true;
    return f;
}

// One call of formatNumber and its exact result. With focus the decimals are padded with zeros
// (1500 Hz at 3 decimals is 1.500 kHz), without it they are trimmed (1.5 kHz). A number that is
// not negative begins with a blank where the minus would stand, so expected texts need that blank.
struct FormatCase {
    double value;
    Format format;
    bool focus;
    const char* text;
};

TEST(NumericEditFormat, WritesNumberPrefixAndUnit)
{
    // Decimals count behind the prefix, not behind the plain number. Some units limit the
    // prefixes: seconds take none above one (1500 s), percent and rpm take none for 5e6, and the
    // units m and M stay at mega for 2e9. A value as small as -1e-13 is written as 0 without a
    // sign, and -1 decimals gives six digits.
    const FormatCase cases[] = {
        {1500, fmt("Hz", 3), false, " 1.5 kHz"},
        {1500, fmt("Hz", 3), true, " 1.500 kHz"},
        {0.25, fmt("s", 0), false, " 250 ms"},
        {1500, fmt("s", 3), false, " 1500 s"},
        {0.002, fmt("s", 3), false, " 2 ms"},
        {2.4e9, fmt("Hz", 3), false, " 2.4 GHz"},
        {2.4e9, fmt("Hz", 0), false, " 2 GHz"},
        {-1e-13, fmt("Hz", 3), false, " 0 Hz"},
        {-1e-13, fmt("", 2, false), false, " 0"},
        {-2.5e-9, fmt("W", 2), false, "-2.5 nW"},
        {3e-12, fmt("W", 2), false, " 3 pW"},
        {4.2e-5, fmt("V", 1), false, " 42 uV"},
        {5e6, fmt("%", 0, true), false, " 5000000 %"},
        {5e6, fmt("rpm", 0, true), false, " 5000000 rpm"},
        {2e9, fmt("m", 0, true), false, " 2000 Mm"},
        {2e9, fmt("M", 0, true), false, " 2000 MM"},
        {12.0, fmt("", 0, false), false, " 12"},
        {12.0, fmt("", 0, false), true, " 12"},
        {-7.0, fmt("dB", 2, false), true, "-7.00 dB"},
        {0.0, fmt("dB", 2, false), false, " 0 dB"},
        {100.0, fmt("", 3, false), false, " 100"},
        {1234.5, fmt("", 0, false, false, true), false, " 1.234500e+03"},
        {1.0, fmt("Hz", -1), true, " 1.000000 Hz"},
        // A whole number shows every digit it has behind its prefix, and
        // the text reads back the same number.
        {1500000, whole(fmt("", 0, true, true)), false, " 1.5 M"},
        {1500000, whole(fmt("", 0, true, true)), true, " 1.5 M"},
        {1234567, whole(fmt("", 0, true, true)), false, " 1.234567 M"},
        {768000000, whole(fmt("", 0, true, true)), false, " 768 M"},
        {12345.5, whole(fmt("", 0, true, true)), false, " 12.346 k"},
        {10000, whole(fmt("", 0, true, true)), false, " 10 k"},
        {999, whole(fmt("", 0, true, true)), false, " 999"},
        {1234567891, whole(fmt("", 0, true, true)), false, " 1.234567891 G"},
        {10240000, whole(fmt("Hz", 0, true, true)), false, " 10.24 MHz"},
        {10000000, whole(fmt("Hz", 0, true, true)), true, " 10 MHz"},
        {1234567, whole(fmt("", 0, false)), false, " 1234567"},
    };
    // The text of a whole number has to read back as that number rounded: 12345.5 is written as
    // 12.346 k and read as 12346. The comparison is exact, because a count may not lose a unit on
    // the way through its text.
    for (const FormatCase& c : cases) {
        double back = 0;
        if (c.format.whole) {
            ASSERT_TRUE(QtNumericEdit::parseNumber(QLatin1String(c.text), c.format, back)) << c.text;
            EXPECT_EQ(back, std::round(c.value)) << c.text;
        }
    }
    for (const FormatCase& c : cases)
        EXPECT_EQ(QtNumericEdit::formatNumber(c.value, c.format, c.focus), QLatin1String(c.text))
            << c.value << " unit '" << c.format.unit.toStdString() << "' decimals " << c.format.decimals;
}

TEST(NumericEditFormat, IgnoresTheProcessLocale)
{
    // A default-constructed QLocale holds the current default. It is put back at the end because
    // setDefault() acts on the whole process and would reach the tests that run later.
    const QLocale before;
    // German swaps the roles of point and comma, so a formatter that asked the default locale
    // would put a comma into 1500.25, and a reader could take the point in 1.5k for a thousands
    // separator.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(QtNumericEdit::formatNumber(1500.25, fmt("", 2, false), false), QStringLiteral(" 1500.25"));
    double v = 0;
    EXPECT_TRUE(QtNumericEdit::parseNumber(QStringLiteral("1.5k"), fmt("Hz", 3), v));
    EXPECT_DOUBLE_EQ(v, 1500.0);
    QLocale::setDefault(before);
}

// One call of parseNumber. The value counts only where ok is true; the 0 in refused rows is a
// filler that is never compared.
struct ParseCase {
    const char* text;
    Format format;
    bool ok;
    double value;
};

TEST(NumericEditParse, ReadsPrefixesCommasAndUnits)
{
    // With upper-case prefixes the letter m means mega, so 5m is 5e6 here, while 10 m in a field
    // of seconds is 0.01.
    const Format freq = fmt("Hz", 3, true, true);
    // Exponent and prefix multiply, so 1e3k is 1e6. Results too large for a double are refused
    // whether the number alone overflows (1e999) or only its product with the prefix does
    // (1e300T). A field that writes no prefixes still reads the plain letters, as 3 m in dB gives
    // 0.003, but refuses the micro sign.
    const ParseCase cases[] = {
        {"2.4g", freq, true, 2.4e9},
        {"5m", freq, true, 5e6},          // upper-case prefixes: m is mega
        {"5 mHz", freq, true, 5e6},
        {"1,5k", fmt("Hz", 3), true, 1500},
        {"1.5 kHz", fmt("Hz", 3), true, 1500},
        {"1.5 KHZ", fmt("Hz", 3), true, 1500},
        {"2 ms", fmt("s", 3), true, 0.002},
        {"3 u", fmt("s", 3), true, 3e-6},
        {"3 u", freq, true, 3e-6},        // upper case: only m changes meaning
        {"7 p", fmt("W", 3), true, 7e-12},
        {"7 f", fmt("W", 3), true, 7e-15},
        {"2t", fmt("Hz", 3), true, 2e12},
        {"-4.5", fmt("", 0, false), true, -4.5},
        {"1e3", fmt("", 0, false), true, 1000},
        {"1e3k", fmt("", 0, false), true, 1e6},
        {"1.5e+03", fmt("", 0, false, false, true), true, 1500},
        {"12 k", fmt("", 0, false, false, true), false, 0},   // exponent format reads no prefix
        {"1.5e3 Hz", fmt("Hz", 0, false, false, true), true, 1500},
        {"2.5 G", freq, true, 2.5e9},
        {"10 m", fmt("s", 3), true, 0.01},
        {"3 m", fmt("dB", 3, false), true, 0.003},
        // All of the text is read, or none of it: the unit of another
        // quantity is no prefix with something after it.
        {"2 ms", freq, false, 0},
        {"3 mW", fmt("dB", 3, false), false, 0},
        {"5 dBm", fmt("s", 3), false, 0},
        {"5 kHz", fmt("s", 3), false, 0},
        {"2 GHzz", freq, false, 0},
        {"12abc", fmt("", 0, false), false, 0},
        {"1 2", fmt("", 0, false), false, 0},
        {"5 k k", fmt("Hz", 3), false, 0},
        {"", fmt("Hz", 3), false, 0},
        {"   ", fmt("Hz", 3), false, 0},
        {"kHz", fmt("Hz", 3), false, 0},
        {"abc", fmt("Hz", 3), false, 0},
        {"1..2", fmt("Hz", 3), false, 0},
        {"nan", fmt("", 3), false, 0},
        {"inf", fmt("", 3), false, 0},
        {"1e999", fmt("", 3), false, 0},
        {"1e300T", fmt("", 3), false, 0},
        {"5 Hz", fmt("s", 3), false, 0},
        // A minus as typeset text, this program's readouts, word processors
        // and East Asian input write it; dashes that join words or digits
        // are no sign.
        {"\u22123", fmt("dB", 3, false), true, -3},            // minus sign
        {"\u221220.01 dBm", fmt("dBm", 2, false), true, -20.01},
        {"\u20133", fmt("dB", 3, false), true, -3},            // en dash
        {"\ufe633", fmt("dB", 3, false), true, -3},            // small hyphen-minus
        {"\uff0d3", fmt("dB", 3, false), true, -3},            // full-width hyphen-minus
        {"1e\u22123", fmt("", 3, false), true, 1e-3},
        {"\u20123", fmt("dB", 3, false), false, 0},            // figure dash
        {"\u20103", fmt("dB", 3, false), false, 0},            // hyphen
        {"\u20143", fmt("dB", 3, false), false, 0},            // em dash
        {"\u2212", fmt("dB", 3, false), false, 0},
        // Micro as the micro sign and the Greek mu, wherever "u" is read.
        {"10 \u00b5s", fmt("s", 3), true, 1e-5},
        {"10 \u03bcs", fmt("s", 3), true, 1e-5},
        {"10\u00b5", freq, true, 1e-5},
        {"2 \u00b5W", fmt("W", 3), true, 2e-6},
        // A unit of the field's quantity it does not take is no number of it.
        {"1 min", fmt("s", 3), false, 0},
        {"2 h", fmt("s", 3), false, 0},
        {"3 mW", fmt("dBm", 2, false), false, 0},
        {"-20 dBm", fmt("W", 3), false, 0},
        // A micro sign is a prefix only where the field writes prefixes.
        {"10\u00b5", fmt("dB", 3, false), false, 0},
        {"10 \u00b5 dBm", fmt("dBm", 2, false), false, 0},
        {"10 \u00b5W", fmt("dBm", 2, false), false, 0},
        {"10 u", fmt("dB", 3, false), true, 1e-5},
    };
    for (const ParseCase& c : cases) {
        // A marker that no case expects as a result. A refused text must leave the output argument
        // untouched, so v has to be -99 still after a failure.
        double v = -99;
        // The table holds UTF-8, in which the typeset minus signs and the micro letters take
        // several bytes; read as Latin-1 they would reach the parser as other characters.
        const bool ok = QtNumericEdit::parseNumber(QString::fromUtf8(c.text), c.format, v);
        EXPECT_EQ(ok, c.ok) << c.text;
        // The value is compared only when both sides agree on success, so a wrong verdict is
        // reported once, by the check above, and not again as a wrong number.
        if (ok && c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
        if (!ok) {
            EXPECT_EQ(v, -99) << c.text;
        }
    }
}

TEST(NumericEditParse, EqualityIsRelative)
{
    // The tolerance scales with the numbers. A difference of 1e-4 at 1e9 is one part in 1e13 and
    // counts as equal, 1e-2 is one part in 1e11 and does not. Beside zero there is no tolerance,
    // so even 1e-300 differs from it.
    EXPECT_TRUE(QtNumericEdit::isEqual(0, 0));
    EXPECT_FALSE(QtNumericEdit::isEqual(0, 1e-300));
    EXPECT_TRUE(QtNumericEdit::isEqual(1e9, 1e9 + 1e-4));
    EXPECT_FALSE(QtNumericEdit::isEqual(1e9, 1e9 + 1e-2));
}

// A numeric field and a plain line edit in one window. The second widget gives the focus somewhere
// to go, so that leaving the field can be a real loss of focus. The window is the parent of both
// and deletes them.
class NumericEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One bit more than the usual 0x0F: the debug level, at which the field also reports
        // ordinary updates. Tests that count lines set the mask back to 0x0F first.
        tracer.setTraceMask(0x1F);
        tracer.takeTraceEntries();
        edit = new QtNumericEdit(&window);
        edit->setObjectName(QStringLiteral("le_test"));
        other = new QLineEdit(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(edit);
        layout->addWidget(other);
    }
    void TearDown() override { tracer.setTraceMask(0x0F); }

    // Types into the field and leaves it, as a user does.
    void typeAndLeave(const QString& text)
    {
        // The text is replaced in one go and the end of the edit is announced by a direct call, so
        // the window need be neither shown nor active. Tests that depend on real keys or on the
        // focus use focusField() and QTest instead.
        edit->setText(text);
        edit->editingFinished();
    }

    // A widget has the focus only in an active window, so the order is show, activate, focus, then
    // let the events run. The ASSERT leaves only this helper; a caller that must not go on without
    // the focus wraps the call in ASSERT_NO_FATAL_FAILURE.
    void focusField()
    {
        window.show();
        QApplication::setActiveWindow(&window);
        edit->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(edit->hasFocus());
    }

    // Takes the entries out of the tracer, so a second call returns only what came since. Called
    // with its result ignored, it clears the lines of the preparation before the step under test.
    QStringList traceTexts()
    {
        QStringList out;
        for (const TraceEntry& e : tracer.takeTraceEntries())
            out << e.text;
        return out;
    }

    // Declared before the window, so that the window and its widgets are destroyed first, while
    // the tracer still exists.
    Tracer tracer;
    QWidget window;
    QtNumericEdit* edit = nullptr;
    QLineEdit* other = nullptr;
};

TEST_F(NumericEditTest, StartsAtZeroBetweenZeroAndHundred)
{
    EXPECT_EQ(edit->text(), QStringLiteral(" 0"));
    EXPECT_EQ(edit->minimum(), 0);
    EXPECT_EQ(edit->maximum(), 100);
    EXPECT_EQ(edit->focusPolicy(), Qt::WheelFocus);
    EXPECT_FALSE(edit->steppingEnabled());
}

TEST_F(NumericEditTest, FrequencyWithPrefixes)
{
    QSignalSpy spy(edit, &QtNumericEdit::valueUpdated);
    // The arguments are least, greatest, value and decimals. The step is not among them and comes
    // out as 1 MHz.
    edit->setupFrequency(1e6, 6e9, 1e9, 3);
    EXPECT_EQ(edit->text(), QStringLiteral(" 1 GHz"));
    EXPECT_EQ(edit->step(), 1e6);
    EXPECT_EQ(edit->toolTip(), QStringLiteral(" Min =  1 MHz\n Max =  6 GHz\n Step =  1 MHz"));
    // Setting up moves the value away from the initial 0, so any signal from that is dropped and
    // the count below belongs to the typed text alone.
    spy.clear();

    typeAndLeave(QStringLiteral("2.4g"));
    EXPECT_DOUBLE_EQ(edit->doubleValue(), 2.4e9);
    EXPECT_EQ(edit->text(), QStringLiteral(" 2.4 GHz"));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_DOUBLE_EQ(spy.at(0).at(0).toDouble(), 2.4e9);
    // The double blanks are right: both formatted texts bring their own leading blank. This line
    // belongs to the debug level, which the fixture has switched on.
    EXPECT_TRUE(traceTexts().last().endsWith(
        QStringLiteral("QtNumericEdit('le_test')::editingFinished(): update  1 GHz to  2.4 GHz")));

    typeAndLeave(QStringLiteral("5m"));
    EXPECT_DOUBLE_EQ(edit->doubleValue(), 5e6);

    // Limits clamp typed values.
    typeAndLeave(QStringLiteral("9g"));
    EXPECT_DOUBLE_EQ(edit->doubleValue(), 6e9);
    EXPECT_EQ(edit->text(), QStringLiteral(" 6 GHz"));
}

TEST_F(NumericEditTest, ZeroDecimalsValueFollowsTheShownText)
{
    edit->setupFrequency(0, 1e10, 1e9, 0);
    // The value is taken from the rounded text, not from what was typed: 2.4g is shown as 2 GHz,
    // and 2e9 is what doubleValue() returns. A reader of the value thus gets the number the user
    // sees.
    typeAndLeave(QStringLiteral("2.4g"));
    EXPECT_EQ(edit->text(), QStringLiteral(" 2 GHz"));
    EXPECT_DOUBLE_EQ(edit->doubleValue(), 2e9);
}

TEST_F(NumericEditTest, SecondsAndCommaInput)
{
    edit->setupSeconds(0, 1e5, 1500, 3);
    EXPECT_EQ(edit->text(), QStringLiteral(" 1500 s"));
    edit->setVal(0.002);
    EXPECT_EQ(edit->text(), QStringLiteral(" 2 ms"));

    // A second setup replaces range, value, decimals and unit of a field already in use; its last
    // argument turns the prefixes on.
    edit->setup(0, 1e6, 0, 3, QStringLiteral("Hz"), true);
    typeAndLeave(QStringLiteral("1,5k"));
    EXPECT_DOUBLE_EQ(edit->doubleValue(), 1500);
}

TEST_F(NumericEditTest, TinyNegativeValueShowsPlainZero)
{
    edit->setup(-1, 1, 0.5, 3, QString(), true);
    edit->setVal(-1e-13);
    EXPECT_EQ(edit->text(), QStringLiteral(" 0"));
}

TEST_F(NumericEditTest, InvalidInputRestoresTheTextWithoutSignal)
{
    edit->setupDecibel(-50, 50, 3, 2);
    QSignalSpy spy(edit, &QtNumericEdit::valueUpdated);
    // One line at the log's usual level (the debug level off), naming the
    // text and the field; Qt's second editingFinished adds none.
    tracer.setTraceMask(0x0F);
    // Drops the entries made while setting up, so that the count of one below covers only the
    // refused text.
    traceTexts();
    typeAndLeave(QStringLiteral("abc"));
    edit->editingFinished();
    EXPECT_EQ(edit->text(), QStringLiteral(" 3 dB"));
    EXPECT_DOUBLE_EQ(edit->doubleValue(), 3);
    EXPECT_EQ(spy.count(), 0);
    const QStringList lines = traceTexts();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("le_test: \"abc\" is not a number; 3 dB is kept.")))
        << lines[0].toStdString();

    // Clearing empties the text and leaves the value alone. An empty text is no number, so
    // finishing the edit writes 3 dB back from the value and emits nothing.
    edit->slotClear();
    EXPECT_TRUE(edit->text().isEmpty());
    edit->editingFinished();
    EXPECT_EQ(edit->text(), QStringLiteral(" 3 dB"));
    EXPECT_EQ(spy.count(), 0);
}

// A text with the unit of another quantity is refused as "abc" is, and a
// value held at the field's own limit is said, by what was typed; each
// once, in one line that names the field.
TEST_F(NumericEditTest, UnitRefusalsAndHeldValuesSayWhatWasTypedOnce)
{
    // The set-ups the table below chooses from, all made on the same widget. Samples and
    // RowFrequency are configured by a FieldRow, the others by direct calls on the field.
    enum Field { Frequency, KeptFrequency, LevelOffset, Aperture, Count, Interval, Level, Threshold, Samples, RowFrequency };
    // Rows whose limits are the fields' own; a kept choice is held to them
    // before a sensor's.
    QtNumericEdit::Format samplesFormat;
    // For a count in this table m means mega as well as M, as the upper-case flag has it.
    samplesFormat.upperCasePrefixes = true;
    const FieldRow samplesRow = FieldRow("Samples", "stat.val.points", 1000000, 10000, 768000000, 1, samplesFormat)
                                    .asCount()
                                    .readAs(FieldRow::Read::Held);
    // A choice may reach further than the row's own range of 50 MHz to 67 GHz: choicesWithin()
    // sets wider bounds, which the expected lines below name as 9 kHz and 110 GHz. A typed 200 GHz
    // is therefore kept as 110 GHz, while 20 GHz is kept as typed.
    const FieldRow frequencyRow = FieldRow("Frequency", "freq", 1e9, 5e7, 6.7e10, 1e7, fieldformat::hertz(3))
                                      .choicesWithin(fieldlimits::kLowestFrequency, fieldlimits::kHighestFrequency);
    const auto setUp = [this, &samplesRow, &frequencyRow](Field f) {
        // The widget is reused from case to case, so the kept choice and the row mark of the case
        // before are taken off first. Otherwise a plain field would report its own limits as a
        // sensor's.
        edit->setKeepsChosenValue(false);
        edit->setRowMark(nullptr);
        switch (f) {
        case Samples:
            samplesRow.setUp(edit);
            edit->setKeepsChosenValue(true);
            break;
        case RowFrequency:
            // A sensor that reaches lower than the field, and not as high.
            frequencyRow.setUp(edit);
            edit->setKeepsChosenValue(true);
            // This form of setVal takes least, greatest and value, so the field now shows 4 MHz to
            // 18 GHz at 1 GHz, while the bounds for the choice stay with the row.
            edit->setVal(4e6, 1.8e10, 1e9);
            break;
        case Frequency:
        case KeptFrequency:
            edit->setAccessibleName(QStringLiteral("Signal Frequency"));
            edit->setupFrequency(9e3, 18e9, 1e9, 3);
            edit->setKeepsChosenValue(f == KeptFrequency);
            break;
        case LevelOffset:
            edit->setAccessibleName(QStringLiteral("Level Offset"));
            edit->setupDecibel(-120, 120, 0, 2);
            // The third digit is needed by the cases: with it 3 m shows as 0.003 dB and 1.2346
            // rounds to 1.235.
            edit->setDecimals(3);
            break;
        case Aperture:
            edit->setAccessibleName(QStringLiteral("Aperture"));
            edit->setupSeconds(1e-5, 10, 1, 3);
            break;
        case Count:
            edit->setAccessibleName(QStringLiteral("Count"));
            edit->setupInteger(1, 100, 5);
            break;
        case Interval:
            edit->setAccessibleName(QStringLiteral("Interval"));
            edit->setupSeconds(0.1, 600, 1, 3);
            break;
        case Level:
            edit->setAccessibleName(QStringLiteral("Level"));
            edit->setup(-40, 20, -10, 2, QStringLiteral("dBm"), false);
            break;
        case Threshold:
            edit->setAccessibleName(QStringLiteral("Upper"));
            edit->setup(-1e9, 1e9, 0, 3, QStringLiteral("W"), true);
            break;
        }
    };
    // An edit yields at most one line, and a limit comes before rounding: 7.5 samples is reported
    // as below 10 k, not as rounded. The limit is compared with the number as typed, so 120.0004
    // dB is above 120 dB although three decimals would make them equal, and the line writes the
    // extra digits to keep the two apart. For a kept choice the line also names the setting where
    // the field's own bounds changed it.
    const struct {
        Field field;
        const char* typed;
        const char* shown;
        double value;
        const char* line; // nullptr: none
    } cases[] = {
        {Frequency, "2 ms", " 1 GHz", 1e9, "Signal Frequency: \"2 ms\" is not a frequency; 1 GHz is kept."},
        {Frequency, "2 GHzz", " 1 GHz", 1e9, "Signal Frequency: \"2 GHzz\" is not a frequency; 1 GHz is kept."},
        {LevelOffset, "3 mW", " 0 dB", 0, "Level Offset: \"3 mW\" is not a value in dB; 0 dB is kept."},
        {LevelOffset, "5 dBm", " 0 dB", 0, "Level Offset: \"5 dBm\" is not a value in dB; 0 dB is kept."},
        {Aperture, "5 dBm", " 1 s", 1, "Aperture: \"5 dBm\" is not a time; 1 s is kept."},
        {Aperture, "5 kHz", " 1 s", 1, "Aperture: \"5 kHz\" is not a time; 1 s is kept."},
        {Count, "5 dBm", " 5", 5, "Count: \"5 dBm\" is not a number; 5 is kept."},
        {Count, "abc", " 5", 5, "Count: \"abc\" is not a number; 5 is kept."},
        // Held at the field's own limit.
        {LevelOffset, "250", " 120 dB", 120, "Level Offset: 250 dB is above the limit of 120 dB; 120 dB is used."},
        {LevelOffset, "-300 dB", "-120 dB", -120,
         "Level Offset: -300 dB is below the limit of -120 dB; -120 dB is used."},
        {LevelOffset, "120.0004", " 120 dB", 120,
         "Level Offset: 120.0004 dB is above the limit of 120 dB; 120 dB is used."},
        {Frequency, "2.5", " 9 kHz", 9e3, "Signal Frequency: 2.5 Hz is below the limit of 9 kHz; 9 kHz is used."},
        {Frequency, "20 GHz", " 18 GHz", 18e9,
         "Signal Frequency: 20 GHz is above the limit of 18 GHz; 18 GHz is used."},
        {Aperture, "2 us", " 10 us", 1e-5, "Aperture: 2 us is below the limit of 10 us; 10 us is used."},
        {Count, "1k", " 100", 100, "Count: 1000 is above the limit of 100; 100 is used."},
        // A kept choice held by limits no owner says is said by the field.
        {KeptFrequency, "20 GHz", " 18 GHz", 18e9,
         "Signal Frequency: 20 GHz is above the sensor's limit of 18 GHz; 18 GHz is used, the setting is kept."},
        // Prefix letters alone stay prefixes; at the limit itself nothing is held.
        {Frequency, "2.5 G", " 2.5 GHz", 2.5e9, nullptr},
        {Frequency, "5m", " 5 MHz", 5e6, nullptr},
        {Aperture, "10 m", " 10 ms", 0.01, nullptr},
        {LevelOffset, "3 m", " 0.003 dB", 0.003, nullptr},
        {LevelOffset, "120", " 120 dB", 120, nullptr},
        {Frequency, "9 kHz", " 9 kHz", 9e3, nullptr},
        // Signs and micro as documents and keyboards write them.
        {LevelOffset, "\u22123", "-3 dB", -3, nullptr},
        {LevelOffset, "\u20132.5 dB", "-2.5 dB", -2.5, nullptr},
        {LevelOffset, "\u20123", " 0 dB", 0, "Level Offset: \"\u20123\" is not a number; 0 dB is kept."},
        {Aperture, "10 \u00b5s", " 10 us", 1e-5, nullptr},
        {Aperture, "20 \u03bcs", " 20 us", 2e-5, nullptr},
        // A unit of the field's quantity that it does not take is named, with
        // what the field takes.
        {Interval, "1 min", " 1 s", 1,
         "Interval: \"1 min\" is in min, which the field does not take; it takes s, from 100 ms to 600 s; 1 s is "
         "kept."},
        {Level, "3 mW", "-10 dBm", -10,
         "Level: \"3 mW\" is in mW, which the field does not take; it takes dBm, from -40 dBm to 20 dBm; -10 dBm is "
         "kept."},
        {Threshold, "-20 dBm", " 0 W", 0,
         "Upper: \"-20 dBm\" is in dBm, which the field does not take; it takes W, from -1 GW to 1 GW; 0 W is kept."},
        {Threshold, "1 mW", " 1 mW", 1e-3, nullptr},
        {Interval, "5 kHz", " 1 s", 1, "Interval: \"5 kHz\" is not a time; 1 s is kept."},
        // A count takes the whole number it shows, and says so.
        {Count, "7.5", " 8", 8, "Count: 7.5 is rounded; 8 is used."},
        {Count, "7", " 7", 7, nullptr},
        {Count, "1.5k", " 100", 100, "Count: 1500 is above the limit of 100; 100 is used."},
        // A count with prefixes takes any whole count in its range as typed.
        {Samples, "1500000", " 1.5 M", 1.5e6, nullptr},
        {Samples, "1234567", " 1.234567 M", 1234567, nullptr},
        {Samples, "1.5 M", " 1.5 M", 1.5e6, nullptr},
        {Samples, "12345.5", " 12.346 k", 12346, "Samples: 12.3455 k is rounded; 12.346 k is used."},
        {Samples, "7.5", " 10 k", 1e4, "Samples: 7.5 is below the limit of 10 k; 10 k is used."},
        {Samples, "2,5 k", " 10 k", 1e4, "Samples: 2.5 k is below the limit of 10 k; 10 k is used."},
        {Samples, "\u22123", " 10 k", 1e4, "Samples: -3 is below the limit of 10 k; 10 k is used."},
        {Samples, "1 G", " 768 M", 7.68e8, "Samples: 1 G is above the limit of 768 M; 768 M is used."},
        // A kept choice is held to the field's own limits first: one line
        // names what was typed, the one value used and the setting kept.
        {RowFrequency, "\u22125 GHz", " 4 MHz", 4e6,
         "Frequency: -5 GHz is below the sensor's limit of 4 MHz; 4 MHz is used, the setting 9 kHz is kept."},
        {RowFrequency, "0", " 4 MHz", 4e6,
         "Frequency: 0 Hz is below the sensor's limit of 4 MHz; 4 MHz is used, the setting 9 kHz is kept."},
        {RowFrequency, "200 GHz", " 18 GHz", 1.8e10,
         "Frequency: 200 GHz is above the sensor's limit of 18 GHz; 18 GHz is used, the setting 110 GHz is kept."},
        {RowFrequency, "20 GHz", " 18 GHz", 1.8e10,
         "Frequency: 20 GHz is above the sensor's limit of 18 GHz; 18 GHz is used, the setting is kept."},
        {RowFrequency, "10 MHz", " 10 MHz", 1e7, nullptr},
        // The field's digits change what was typed: said, with what was
        // typed at the digits it has; never where nothing changed.
        {Frequency, "2400.5 MHz", " 2.401 GHz", 2.401e9,
         "Signal Frequency: 2.4005 GHz is rounded; 2.401 GHz is used."},
        {Frequency, "1234567890", " 1.235 GHz", 1.235e9,
         "Signal Frequency: 1.23456789 GHz is rounded; 1.235 GHz is used."},
        {Frequency, "2.401 GHz", " 2.401 GHz", 2.401e9, nullptr},
        {RowFrequency, "2400.5 MHz", " 2.401 GHz", 2.401e9, "Frequency: 2.4005 GHz is rounded; 2.401 GHz is used."},
        {Samples, "1500000.4", " 1.5 M", 1.5e6, "Samples: 1.5000004 M is rounded; 1.5 M is used."},
        {LevelOffset, "1.2346", " 1.235 dB", 1.235, "Level Offset: 1.2346 dB is rounded; 1.235 dB is used."},
        {Aperture, "1.5 ms", " 1.5 ms", 0.0015, nullptr},
        // A micro sign where the field writes no prefix; a unit named as typed.
        {LevelOffset, "10\u00b5", " 0 dB", 0, "Level Offset: \"10\u00b5\" is not a value in dB; 0 dB is kept."},
        {Level, "10 \u00b5W", "-10 dBm", -10,
         "Level: \"10 \u00b5W\" is in \u00b5W, which the field does not take; it takes dBm, from -40 dBm to 20 dBm; "
         "-10 dBm is kept."},
    };
    // The lines at the log's usual level (the debug level off).
    tracer.setTraceMask(0x0F);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        setUp(c.field);
        // Configuring the field may write lines of its own; they are discarded so that only the
        // typed text is judged.
        traceTexts();
        typeAndLeave(QString::fromUtf8(c.typed));
        // Qt's second editingFinished says nothing more.
        edit->editingFinished();
        EXPECT_EQ(edit->text(), QLatin1String(c.shown));
        EXPECT_DOUBLE_EQ(edit->doubleValue(), c.value);
        const QStringList lines = traceTexts();
        if (!c.line) {
            EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
            continue;
        }
        ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
        // Only the end is compared, because the entry may carry text of the tracer in front of the
        // message.
        EXPECT_TRUE(lines[0].endsWith(QString::fromUtf8(c.line))) << lines[0].toStdString();
        // What is stored: the choice, never beyond the field's own limits.
        double least = 0;
        double most = 0;
        // The limits are asked from a row in any case, but the second half of the condition lets
        // them count only for the two fields that were set up from one.
        if ((c.field == RowFrequency ? frequencyRow : samplesRow).choiceLimits(&least, &most)
            && (c.field == RowFrequency || c.field == Samples)) {
            EXPECT_GE(edit->chosenValue(), least);
            EXPECT_LE(edit->chosenValue(), most);
        }
    }
}

// A choice kept beyond limits a sensor set is said by the field's owner in
// the field's words: the value as typed, the limit as the field writes it;
// the field gives the owner the line and says nothing itself.
TEST_F(NumericEditTest, AKeptChoiceBeyondASensorsLimitIsSaidInTheFieldsWords)
{
    edit->setAccessibleName(QStringLiteral("Horizontal /div"));
    edit->setupSeconds(5e-9, 0.03, 1e-5, 3);
    edit->setKeepsChosenValue(true);
    // This widens the range from 30 ms to 100 ms and leaves the least at 5 ns. Both ends are then
    // called the sensor's limit, because the field keeps its choice.
    edit->setMaximum(0.1); // the sensor's
    tracer.setTraceMask(0x0F);
    traceTexts();
    QStringList owner;
    // Connecting to editLine is what gives the field an owner. The flag has to be true here
    // because the lines of this table come from a kept choice that the limits hold; refusals and
    // roundings would pass false.
    QObject::connect(edit, &QtNumericEdit::editLine, [&owner](const QString& line, bool choiceHeld) {
        EXPECT_TRUE(choiceHeld) << line.toStdString();
        owner << line;
    });
    const struct {
        const char* typed;
        const char* line; // empty: within the limits
    } cases[] = {
        {"1 s", "Horizontal /div: 1 s is above the sensor's limit of 100 ms; 100 ms is used, the setting is kept."},
        {"100.0004 ms",
         "Horizontal /div: 100.0004 ms is above the sensor's limit of 100 ms; 100 ms is used, the setting is kept."},
        {"1 ns", "Horizontal /div: 1 ns is below the sensor's limit of 5 ns; 5 ns is used, the setting is kept."},
        {"50 ms", ""},
        {"100 ms", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        owner.clear();
        typeAndLeave(QLatin1String(c.typed));
        // The line can also be asked for after the edit, without the signal. It is empty while the
        // choice lies within the limits, and a choice equal to the limit, such as 100 ms, counts
        // as within.
        EXPECT_EQ(edit->heldChoiceLine(), QLatin1String(c.line));
        EXPECT_EQ(owner, *c.line ? QStringList{QLatin1String(c.line)} : QStringList());
        EXPECT_TRUE(traceTexts().isEmpty()) << "the owner says it, against its sensor";
    }
    // A field of a channel not shown, with its row's format.
    QtNumericEdit::Format hertz = fmt("Hz", 3, true, true);
    // The static form needs no widget: name, chosen value, least, greatest and format are enough,
    // so it serves a channel whose field is not on screen.
    EXPECT_EQ(QtNumericEdit::heldLine(QStringLiteral("Channel 2 Frequency"), 100e9, 4e6, 18e9, hertz, true),
              QStringLiteral("Channel 2 Frequency: 100 GHz is above the sensor's limit of 18 GHz; 18 GHz is used, "
                             "the setting is kept."));
    // Exactly at the limit nothing is held, so an empty line doubles as the answer that there is
    // nothing to report.
    EXPECT_TRUE(QtNumericEdit::heldLine(QStringLiteral("Channel 2 Frequency"), 18e9, 4e6, 18e9, hertz, true).isEmpty());
}

// A field with an owner hands it every line of its edits, refusals, holds
// at its own fixed limits and roundings alike, and writes none itself; only
// a kept choice that limits hold is marked as such. Without an owner the
// field writes them in the trace log.
TEST_F(NumericEditTest, AFieldWithAnOwnerHandsItEveryLineOfItsEdits)
{
    edit->setAccessibleName(QStringLiteral("Level"));
    edit->setup(-40, 20, -10, 3, QStringLiteral("dBm"), false);
    tracer.setTraceMask(0x0F);
    // The same texts are typed with and without a kept choice. Only 500 differs between the two:
    // without it the line names the limit, with it the sensor's limit and the kept setting, and
    // only then is choiceHeld true. Rounding 12.3456 reads the same both ways.
    const struct {
        bool kept;
        const char* typed;
        const char* line; // null: nothing to say
        bool choiceHeld;
    } cases[] = {
        {false, "abc", "Level: \"abc\" is not a number; -10 dBm is kept.", false},
        {false, "12.3456", "Level: 12.3456 dBm is rounded; 12.346 dBm is used.", false},
        {false, "500", "Level: 500 dBm is above the limit of 20 dBm; 20 dBm is used.", false},
        {false, "5", nullptr, false},
        {true, "500", "Level: 500 dBm is above the sensor's limit of 20 dBm; 20 dBm is used, the setting is kept.",
         true},
        {true, "12.3456", "Level: 12.3456 dBm is rounded; 12.346 dBm is used.", false},
        {true, "-5", nullptr, false},
    };
    for (const bool owned : {false, true}) {
        // The owner is the context object of the connection, so the connection ends with it at the
        // close of the round and cannot reach the list of that round any more.
        QObject owner;
        QList<std::pair<QString, bool>> handed;
        if (owned)
            QObject::connect(edit, &QtNumericEdit::editLine, &owner,
                             [&handed](const QString& line, bool held) { handed.append({line, held}); });
        EXPECT_EQ(edit->hasLineOwner(), owned);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.typed) + (c.kept ? " kept" : "") + (owned ? " owned" : ""));
            edit->setKeepsChosenValue(c.kept);
            // Starts each case from the same value, since the one before may have left 20 or 5. It
            // comes after the switch of the keeping mode, so that a kept choice is -10 as well,
            // and before the clearing, so that its own effects are not counted.
            edit->setVal(-10);
            handed.clear();
            traceTexts();
            typeAndLeave(QLatin1String(c.typed));
            const QStringList traced = traceTexts();
            if (!c.line) {
                EXPECT_TRUE(handed.isEmpty());
                EXPECT_TRUE(traced.isEmpty()) << traced.join('\n').toStdString();
                continue;
            }
            if (owned) {
                ASSERT_EQ(handed.size(), 1);
                EXPECT_EQ(handed[0].first, QLatin1String(c.line));
                EXPECT_EQ(handed[0].second, c.choiceHeld);
                EXPECT_TRUE(traced.isEmpty()) << traced.join('\n').toStdString();
            } else {
                ASSERT_EQ(traced.size(), 1);
                EXPECT_TRUE(traced[0].endsWith(QLatin1String(c.line))) << traced[0].toStdString();
            }
        }
    }
}

// The refusal names the field as its form names it: the accessible name
// its row or form gives, never a guess from the widgets around it.
TEST(NumericEditFieldName, TheNameTheFormGivesElseTheObjectName)
{
    // The place function lays out the window, names the field where the case wants it and returns
    // the name expected, so a layout and its expectation stay together.
    const struct {
        const char* form;
        std::function<QString(QWidget&, QtNumericEdit*)> place;
    } cases[] = {
        {"accessible name beside a shared label", [](QWidget& w, QtNumericEdit* e) {
             auto* grid = new QGridLayout(&w);
             grid->addWidget(new QLabel(QStringLiteral("Upper")), 0, 0);
             grid->addWidget(e, 0, 1);
             e->setAccessibleName(QStringLiteral("Warning upper limit"));
             return QStringLiteral("Warning upper limit");
         }},
        {"a label alone names nothing", [](QWidget& w, QtNumericEdit* e) {
             auto* grid = new QGridLayout(&w);
             grid->addWidget(new QLabel(QStringLiteral("&Offset:")), 0, 0);
             grid->addWidget(e, 0, 1);
             return QStringLiteral("le_field");
         }},
        {"nothing around it", [](QWidget& w, QtNumericEdit* e) {
             (new QVBoxLayout(&w))->addWidget(e);
             return QStringLiteral("le_field");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        QWidget window;
        // Made without a parent: whichever case runs puts it in a layout of the window, and the
        // window then owns and deletes it.
        auto* edit = new QtNumericEdit;
        edit->setObjectName(QStringLiteral("le_field"));
        const QString expected = c.place(window, edit);
        EXPECT_EQ(edit->fieldName(), expected);
    }
}

TEST_F(NumericEditTest, SetValWithTheShownTextEmitsNothing)
{
    edit->setup(0, 100, 1.5, 1, QString(), false);
    QSignalSpy spy(edit, &QtNumericEdit::valueUpdated);
    // At one decimal 1.5000001 reads as 1.5, the text already shown. The field therefore keeps 1.5
    // and emits nothing, so a value read back again and again with tiny differences does not
    // disturb listeners.
    edit->setVal(1.5000001);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_DOUBLE_EQ(edit->doubleValue(), 1.5);
    edit->setVal(1000);   // clamped
    EXPECT_EQ(edit->text(), QStringLiteral(" 100"));
    EXPECT_EQ(spy.count(), 1);
    // Not a number has no place within the limits; it is ignored, and the 100 from before stays.
    edit->setVal(std::nan(""));
    EXPECT_DOUBLE_EQ(edit->doubleValue(), 100);
}

TEST_F(NumericEditTest, DecimalsOutsideZeroToTwelveAreIgnored)
{
    edit->setup(0, 10, 1.24, 2, QString(), false);
    QSignalSpy spy(edit, &QtNumericEdit::valueUpdated);
    // The nearest values outside the range. They are dropped, not moved to 12 or 0, and no signal
    // follows because neither text nor value changes.
    edit->setDecimals(13);
    edit->setDecimals(-1);
    EXPECT_EQ(edit->decimals(), 2);
    EXPECT_EQ(spy.count(), 0);
    // Fewer digits change the value and not just its look: 1.24 becomes 1.2, and listeners are
    // told once.
    edit->setDecimals(1);
    EXPECT_EQ(edit->text(), QStringLiteral(" 1.2"));
    EXPECT_DOUBLE_EQ(edit->doubleValue(), 1.2);
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(NumericEditTest, IntegerRoundsHalfAwayFromZero)
{
    // Halves go away from zero on both sides, so -2.5 gives -3, where adding 0.5 and cutting would
    // give -2. Values beyond an int stop at its ends instead of wrapping. The smallest int is
    // written as a difference because 2147483648 does not fit an int literal.
    const struct {
        double v;
        int i;
    } cases[] = {{2.5, 3}, {2.4, 2}, {-2.5, -3}, {-2.4, -2}, {-0.4, 0}, {-99.5, -100}, {1e12, 2147483647},
                 {-1e12, -2147483647 - 1}};
    for (const auto& c : cases) {
        // The range of 1e13 either way is wider than any case, so that what stops 1e12 is the
        // conversion to int and not the field's own limit.
        edit->setup(-1e13, 1e13, 0, 3, QString(), false);
        edit->setVal(c.v);
        EXPECT_EQ(edit->intValue(), c.i) << c.v;
        EXPECT_EQ(edit->property("intValue").toInt(), c.i) << c.v;
    }
    // longValue() rounds like intValue() but holds 64 bits, so 1e13, far beyond an int, comes
    // through whole.
    edit->setVal(-7.5);
    EXPECT_EQ(edit->longValue(), -8);
    edit->setVal(1e13);
    EXPECT_EQ(edit->longValue(), 10000000000000LL);
}

TEST_F(NumericEditTest, ArrowKeysStepInsideTheLimits)
{
    edit->setupInteger(0, 100, 95);
    // The step is taken from the cursor's place, so the cursor is set before the key; the text is
    // rewritten whenever the value changes, and an old position could stand at another digit.
    edit->setCursorPosition(edit->text().size());
    QTest::keyClick(edit, Qt::Key_Down);   // cursor after the last digit: step 1
    EXPECT_EQ(edit->intValue(), 94);
    EXPECT_EQ(edit->text(), QStringLiteral(" 94"));

    edit->setVal(100);
    QSignalSpy spy(edit, &QtNumericEdit::valueUpdated);
    edit->setCursorPosition(edit->text().size());
    // Already at the greatest value: the key neither moves the value nor emits a signal, so a held
    // key at the limit sends nothing to the instrument side.
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->intValue(), 100);
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(NumericEditTest, StepPastALimitDoesNothing)
{
    edit->setupInteger(0, 100, 5);
    QSignalSpy spy(edit, &QtNumericEdit::valueUpdated);
    edit->setCursorPosition(1);   // left of the 5: the tens
    // An angle delta of 120 is one notch of an ordinary wheel, and its sign gives the direction.
    // sendEvent() delivers it at once, so the result can be read on the next line.
    QWheelEvent down(QPointF(5, 5), edit->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(edit, &down);
    EXPECT_TRUE(down.isAccepted());
    EXPECT_EQ(edit->step(), 10);
    // 5 - 10 would be -5, below the least of 0. The step is dropped as a whole and not shortened
    // to reach 0, although the step size itself has already become 10.
    EXPECT_EQ(edit->intValue(), 5);
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(NumericEditTest, StepComesFromTheDigitLeftOfTheCursor)
{
    edit->setupFrequency(1, 1e9, 1500, 3);
    // The focus comes first because it pads the text to 1.500 kHz, and the cursor positions below
    // count characters in that padded text, with the leading blank as the first.
    focusField();
    EXPECT_EQ(edit->text(), QStringLiteral(" 1.500 kHz"));
    QSignalSpy steps(edit, &QtNumericEdit::stepChanged);
    edit->setCursorPosition(4);   // after the 5
    // Left of the cursor stands the first digit behind the point, which in kHz is worth 100 Hz:
    // the step takes the prefix into account.
    edit->stepFromCursor();
    EXPECT_DOUBLE_EQ(edit->step(), 100);
    ASSERT_EQ(steps.count(), 1) << "a window that stores the step hears of it";
    EXPECT_DOUBLE_EQ(steps.first().first().toDouble(), 100);
    edit->stepFromCursor();
    EXPECT_EQ(steps.count(), 1) << "the same step is no news";
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(edit->doubleValue(), 1600);
    EXPECT_EQ(edit->text(), QStringLiteral(" 1.600 kHz"));
    // Now the digit to the left is the 1 of 1.600 kHz, worth 1000 Hz, so the key takes 1600 to
    // 600. The text changes to 600.000 Hz under a cursor that stays at 2, which makes the same
    // position worth 100 Hz.
    edit->setCursorPosition(2);   // after the 1
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_DOUBLE_EQ(edit->doubleValue(), 600);
    EXPECT_EQ(edit->text(), QStringLiteral(" 600.000 Hz"));
    // After the key the step follows the new text: the cursor is on the hundreds.
    EXPECT_TRUE(edit->toolTip().endsWith(QStringLiteral("\n Step =  100.000 Hz"))) << edit->toolTip().toStdString();

    // The wheel steps the same way.
    edit->setCursorPosition(3);
    // At position 3 in 600.000 Hz the digit to the left is the middle one, the tens, so one notch
    // up gives 610.
    QWheelEvent up(QPointF(5, 5), edit->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(edit, &up);
    EXPECT_TRUE(up.isAccepted());
    EXPECT_DOUBLE_EQ(edit->doubleValue(), 610);
}

TEST_F(NumericEditTest, FocusPadsDecimalsAndLeavingTrimsThem)
{
    edit->setupDecibel(-10, 10, 2.5, 3);
    EXPECT_EQ(edit->text(), QStringLiteral(" 2.5 dB"));
    QSignalSpy spy(edit, &QtNumericEdit::valueUpdated);
    focusField();
    EXPECT_EQ(edit->text(), QStringLiteral(" 2.500 dB"));
    // Taking the focus selects the whole text, so the first key typed replaces the old number. The
    // tests that enter text with keyClicks rely on this.
    EXPECT_EQ(edit->selectedText(), edit->text());
    other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(edit->text(), QStringLiteral(" 2.5 dB"));
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(NumericEditTest, ReadOnlyFieldIgnoresTheWheel)
{
    edit->setupInteger(0, 10, 5);
    edit->setReadOnly(true);
    QWheelEvent up(QPointF(5, 5), edit->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(edit, &up);
    // An event left unaccepted goes on to the parent widget, so a scroll area around a read-only
    // field can still scroll.
    EXPECT_FALSE(up.isAccepted());
    EXPECT_EQ(edit->intValue(), 5);
}

TEST_F(NumericEditTest, LimitsAndUnitSetters)
{
    edit->setup(0, 100, 50, 1, QStringLiteral("V"), true);
    edit->setMaximum(20);
    EXPECT_DOUBLE_EQ(edit->doubleValue(), 20);
    // The setters do not bring the two limits into order: a least of 30 is taken while the
    // greatest is still 20, and the least wins. Code that moves a range upwards can therefore set
    // either end first, but the value in between follows each call.
    edit->setMinimum(30);
    EXPECT_DOUBLE_EQ(edit->doubleValue(), 30);
    edit->setUnit(QStringLiteral("A"));
    EXPECT_EQ(edit->text(), QStringLiteral(" 30 A"));
    QSignalSpy steps(edit, &QtNumericEdit::stepChanged);
    // A step this close to zero would move nothing, so it is refused and the old one stays without
    // a signal. The sign is no reason for a refusal, as -2 shows next.
    edit->setStep(1e-13);
    EXPECT_NE(edit->step(), 1e-13);
    EXPECT_EQ(steps.count(), 0) << "a step of nothing is refused";
    edit->setStep(-2);
    EXPECT_EQ(edit->step(), -2);
    ASSERT_EQ(steps.count(), 1);
    EXPECT_DOUBLE_EQ(steps.first().first().toDouble(), -2);
    // The text given here is only the beginning of the tooltip; the field adds the lines for its
    // limits behind it.
    edit->setToolTip(QStringLiteral("Level"));
    EXPECT_TRUE(edit->toolTip().startsWith(QStringLiteral("Level\n Min =  30 A\n Max =  20 A")));
    // Exponent format writes six digits behind the point whatever the decimals are, here 1, and
    // keeps the unit.
    edit->setExponentFormat(true);
    EXPECT_EQ(edit->text(), QStringLiteral(" 3.000000e+01 A"));
    edit->slotToMin();
    // The two limits are set before the value, so 7 is held at the new greatest of 5 and not
    // judged by the old range.
    edit->setVal(-5.0, 5.0, 7.0);
    EXPECT_DOUBLE_EQ(edit->doubleValue(), 5);
}

TEST_F(NumericEditTest, ScreenshotLooksFinished)
{
    edit->setupFrequency(1e6, 6e9, 2.45e9, 3);
    edit->setToolTip(QStringLiteral("Frequency"));
    // The sheet is set on this window and not on the application, so the field looks as it does in
    // the program while other tests keep their style.
    window.setStyleSheet(buildApplicationStyleSheet());
    window.resize(220, 80);
    window.show();
    QApplication::setActiveWindow(&window);
    // The focus has to be elsewhere for the picture: a focused field would show padded decimals
    // and a selection, whose colours would upset the pixel counts below.
    other->setFocus();
    QApplication::processEvents();
    const QImage img = window.grab().toImage();
    const QString dir = kvntest::buildDir() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(img.save(dir + QStringLiteral("/numericedit.png")));
    EXPECT_EQ(edit->text(), QStringLiteral(" 2.45 GHz"));
    // The whole text fits and is tall enough to read.
    EXPECT_GE(edit->width(), edit->fontMetrics().horizontalAdvance(edit->text()) + 8);
    EXPECT_GE(edit->height(), edit->fontMetrics().height() + 4);
    // Dark text on the light text background inside the field.
    int dark = 0, background = 0;
    // Two pixels are cut from each side to leave out the frame, which would otherwise be counted
    // as dark text.
    const QRect r = edit->geometry().adjusted(2, 2, -2, -2);
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // A true comparison adds 1. QColor::value() is the strongest of the three channels, so
            // below 100 all of them are dark; more than 20 such pixels prove that text was drawn.
            dark += c.value() < 100;
            background += c == QColor(255, 255, 255);
        }
    EXPECT_GT(dark, 20);
    EXPECT_GT(background, r.width() * r.height() / 2);
}

} // namespace

namespace {

TEST_F(NumericEditTest, ContextMenuClearsAndJumpsToTheLimits)
{
    edit->setupPercent(-5, 80, 10, 1);
    // The caller owns the menu that is returned, so it is held in a unique_ptr here.
    std::unique_ptr<QMenu> menu(edit->createContextMenu());
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(texts, QStringList({"Clear All", "-", "Set to Min", "Set to Max", "-"}));
    // Separators count as actions, so the indices follow the list above: 0 clears, 2 goes to the
    // least and 3 to the greatest value.
    menu->actions()[3]->trigger();
    EXPECT_DOUBLE_EQ(edit->doubleValue(), 80);
    EXPECT_EQ(edit->text(), QStringLiteral(" 80 %"));
    menu->actions()[2]->trigger();
    EXPECT_DOUBLE_EQ(edit->doubleValue(), -5);
    // After clearing, the text is empty but the value is still -5: the menu clears what is shown,
    // and a new value comes only with the next edit.
    menu->actions()[0]->trigger();
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_DOUBLE_EQ(edit->doubleValue(), -5);
}

} // namespace

// A field that keeps its chosen value: limits hold what it shows, never what
// was set or typed; values set while a ChoiceKept lives are no choice.
TEST_F(NumericEditTest, KeptChoiceOutlivesNarrowerLimits)
{
    QSignalSpy updated(edit, &QtNumericEdit::valueUpdated);
    edit->setupSeconds(1e-6, 0.1, 0.01, 3);
    edit->setKeepsChosenValue(true);
    // An action and the state expected after it. The steps run in order on one field and build on
    // one another, so moving or adding one changes what the later ones start from.
    struct Step {
        std::function<void()> act;
        double shown;
        double chosen;
        bool limited;
    };
    const Step steps[] = {
        {[this] { edit->setVal(0.5); }, 0.1, 0.5, true},            // read from settings before the sensor
        {[this] { edit->setMaximum(2); }, 0.5, 0.5, false},          // the sensor allows it
        {[this] { edit->setMaximum(0.2); }, 0.2, 0.5, true},         // another sensor holds it
        {[this] { typeAndLeave(QStringLiteral("1")); }, 0.2, 1, true}, // typed beyond: kept as typed
        {[this] {
             // The guard lives to the end of this lambda. Inside it 0.05 is shown but not taken as
             // the choice, which stays at 1; since 1 is still beyond the greatest of 0.2, the
             // choice counts as limited. When the next step raises the limit to 2, the 1 comes
             // back.
             const QtNumericEdit::ChoiceKept keep(edit);
             edit->setVal(0.05);
         },
         0.05, 1, true},                                               // the sensor's own value
        {[this] { edit->setMaximum(2); }, 1, 1, false},
        {[this] { typeAndLeave(QStringLiteral("20m")); }, 0.02, 0.02, false},
        {[this] { edit->setVal(std::nan("")); }, 0.02, 0.02, false},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        steps[i].act();
        EXPECT_DOUBLE_EQ(edit->doubleValue(), steps[i].shown) << i;
        EXPECT_DOUBLE_EQ(edit->chosenValue(), steps[i].chosen) << i;
        EXPECT_EQ(edit->isChoiceLimited(), steps[i].limited) << i;
    }
    // A field that does not keep its choice stores what it shows.
    edit->setKeepsChosenValue(false);
    // Without a kept choice a narrower limit is final: 0.02 is cut to 0.01, and raising the limit
    // to 2 does not bring it back.
    edit->setMaximum(0.01);
    edit->setMaximum(2);
    EXPECT_DOUBLE_EQ(edit->chosenValue(), 0.01);
    EXPECT_GT(updated.count(), 0);
}

// Qt 5 says editing finished again whenever the field loses the focus: to
// another widget, to a menu, to another window. None of these is a new
// value: a choice held inside the limits stays the choice, and is shown
// again once the limits allow it. Only what the user types replaces it.
TEST_F(NumericEditTest, AHeldChoiceChangesOnlyByTheUsersOwnValue)
{
    // One way for the field to lose the focus. The second argument is the window's other widget,
    // which only the first case needs.
    struct Leave {
        const char* name;
        std::function<void(QtNumericEdit*, QWidget*)> leave;
    };
    const Leave leaves[] = {
        {"focus moved to another widget", [](QtNumericEdit*, QWidget* other) { other->setFocus(); }},
        {"a menu popped up",
         [](QtNumericEdit* edit, QWidget*) {
             QMenu menu;
             menu.addAction(QStringLiteral("Sensor"));
             // popup() returns at once, where exec() would wait for a user; the events are then
             // run so that the menu really takes the focus before it closes.
             menu.popup(edit->mapToGlobal(QPoint(0, edit->height())));
             QApplication::processEvents();
             menu.close();
         }},
        {"the window deactivated",
         [](QtNumericEdit* edit, QWidget*) {
             QWidget elsewhere;
             elsewhere.show();
             QApplication::setActiveWindow(&elsewhere);
             QApplication::processEvents();
             EXPECT_FALSE(edit->hasFocus());
         }},
    };
    for (const Leave& l : leaves) {
        SCOPED_TRACE(l.name);
        edit->setupFrequency(1e6, 18e9, 1e9, 3);
        edit->setKeepsChosenValue(true);
        ASSERT_NO_FATAL_FAILURE(focusField());
        // The focus has selected the old text, so these keys replace it. 25 GHz is beyond the
        // limit of 18 GHz: the field shows 18.000 GHz, still padded because it has the focus, and
        // keeps 25 GHz as the choice.
        QTest::keyClicks(edit, QStringLiteral("25 GHz"));
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(edit->text(), QStringLiteral(" 18.000 GHz"));
        EXPECT_DOUBLE_EQ(edit->chosenValue(), 25e9);
        QSignalSpy updated(edit, &QtNumericEdit::valueUpdated);

        // Away and back twice: the focus coming back pads the text, which
        // is no new value either.
        QSignalSpy finished(edit, &QLineEdit::editingFinished);
        for (int round = 0; round < 2; ++round) {
            l.leave(edit, other);
            QApplication::processEvents();
            // Makes sure the case arose at all. If Qt had not announced the end of the edit again,
            // the checks after the loop would pass without testing anything.
            EXPECT_GE(finished.count(), 1) << "Qt said editing finished again";
            QApplication::setActiveWindow(&window);
            edit->setFocus();
            QApplication::processEvents();
            other->setFocus();
            QApplication::processEvents();
        }
        EXPECT_EQ(edit->text(), QStringLiteral(" 18 GHz"));
        EXPECT_DOUBLE_EQ(edit->chosenValue(), 25e9);
        EXPECT_TRUE(edit->isChoiceLimited());
        EXPECT_EQ(updated.count(), 0);

        // Proves that the choice was still there behind the 18 GHz: with room up to 33 GHz the
        // field returns to 25 GHz by itself and reports that value once.
        edit->setMaximum(33e9);
        EXPECT_EQ(edit->text(), QStringLiteral(" 25 GHz"));
        EXPECT_DOUBLE_EQ(edit->doubleValue(), 25e9);
        ASSERT_EQ(updated.count(), 1);
        EXPECT_DOUBLE_EQ(updated.at(0).at(0).toDouble(), 25e9);
    }
}

// The held value typed as it stands is the user's own new value: it
// replaces the choice behind it.
TEST_F(NumericEditTest, TheHeldValueTypedAgainBecomesTheChoice)
{
    edit->setupFrequency(1e6, 18e9, 1e9, 3);
    edit->setKeepsChosenValue(true);
    ASSERT_NO_FATAL_FAILURE(focusField());
    QTest::keyClicks(edit, QStringLiteral("25G"));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_DOUBLE_EQ(edit->chosenValue(), 25e9);
    QSignalSpy updated(edit, &QtNumericEdit::valueUpdated);
    // The text ends up exactly as it was, so the field cannot tell this edit from a mere loss of
    // focus by comparing texts; that keys were typed is the only difference.
    edit->selectAll();
    QTest::keyClicks(edit, edit->text());
    other->setFocus();
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(edit->chosenValue(), 18e9);
    EXPECT_FALSE(edit->isChoiceLimited());
    // The shown value stays at 18 GHz, yet the signal is due because the choice went from 25 to 18
    // GHz, and whoever stores the choice has to hear of it. Raising the limit afterwards then
    // leaves 18 GHz in place.
    EXPECT_EQ(updated.count(), 1) << "the new choice is news";
    edit->setMaximum(33e9);
    EXPECT_EQ(edit->text(), QStringLiteral(" 18 GHz"));
}
