// The reading formatter: prefixes, decimals, floors, hysteresis and the
// texts of every unit mode, also under a decimal-comma locale.
#include "displays/creadingformat.h"
#include "displaytestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct Texts {
    QString number;
    QString unit;
};

// Takes the formatter by reference because setValue leaves a prefix and a digit count behind that
// influence the next value. Calls on one formatter therefore depend on their order.
Texts format(CReadingFormat& f, double value, int mode)
{
    f.setValue(value);
    Texts t;
    f.formatReading(mode, &t.number, &t.unit);
    return t;
}

CReadingFormat formatter(double rangeMin = 1e-10, int resolution = 3)
{
    CReadingFormat f;
    f.setResolution(resolution);
    f.setRangeMin(rangeMin);
    return f;
}

struct Case {
    double value;
    int mode;
    const char* number;   // '~' stands for U+2212, 'u' in a unit for U+03BC
    const char* unit;
};

// The caller chooses what '~' becomes: a true minus sign in numbers, a Greek mu in units. This
// keeps both characters out of the table's literals.
QString expand(const char* text, QChar tilde)
{
    return QString::fromUtf8(text).replace(QLatin1Char('~'), tilde);
}

// Each value through a fresh formatter at resolution 3, range minimum 1e-10 W.
const Case kFreshCases[] = {
    {0.001234, 0, "   1.234", "mW"},
    {0.05, 0, "  50.0", "mW"},
    {5, 0, "   5.00", " W"},
    {-2, 0, "  ~2.000", " W"},
    {2, 0, "   2.00", " W"},
    {-1e-13, 0, "   0.00", "nW"},
    {1e-15, 1, "~109.99", "dBm"},
    {1, 1, "  30.00", "dBm"},
    {0.05, 1, "  16.99", "dBm"},
    {1, 2, "   0.00", "dBW"},
    {0.001, 2, " ~30.00", "dBW"},
    {2, 3, "   3.01", "dB"},
    {0.5, 3, "  ~3.01", "dB"},
    {1.05, 4, "    5.0", "%"},
    {11, 4, "LIMIT", "%"},
    {-9, 4, "LIMIT", "%"},
    {0.001, 6, " 106.99", "dB~V"},
    {0, 6, "  ~3.00", "dB~V"},
    {0.2236, 5, "   0.224", " V"},
    {0.1, 5, " 100.0", "mV"},
    {0.05, 7, "???", "???"},
    {0.05, -1, "???", "???"},
};

// The leading blanks are part of the expectation: outside percent mode, sign and integer digits
// fill four columns, so the decimal point stays in place. Mode 4 takes a ratio: 1.05 is 5.0 %,
// while 11 is 1000 % and shows LIMIT. In mode 1, 1e-15 W would be -120 dBm, but the floor of -110
// holds the text at -109.99.
void checkFreshCases()
{
    for (const Case& c : kFreshCases) {
        SCOPED_TRACE(testing::Message() << c.value << " mode " << c.mode);
        // A new formatter for each row keeps the hysteresis of one row from changing the prefix or
        // decimals of the next.
        CReadingFormat f = formatter();
        const Texts t = format(f, c.value, c.mode);
        EXPECT_EQ(t.number, expand(c.number, QChar(0x2212)));
        EXPECT_EQ(t.unit, expand(c.unit, QChar(0x03BC)));
    }
}

} // namespace

// The initial floor does not follow from the initial range minimum: 1e-15 W is -120 dBm, already
// below the floor of -100. The two only come to match through setRangeMin.
TEST(ReadingFormatTest, DefaultsOfANewFormatter)
{
    const CReadingFormat f;
    EXPECT_EQ(f.getValue(), 0);
    EXPECT_EQ(f.getPower(), -15);
    EXPECT_EQ(f.getResolution(), 3);
    EXPECT_EQ(f.getRangeMin(), 1e-15);
    EXPECT_EQ(f.getFloorLevel(), -100);
    EXPECT_EQ(f.getLowestPower(), -12);
}

TEST(ReadingFormatTest, RangeMinimumSetsFloorAndFinestDigit)
{
    struct RangeCase {
        double rangeMin;
        int resolution;
        int lowestPower;
        double floorLevel;
    };
    // The floor lies 40 dB below the range minimum: 1e-10 W is -70 dBm, which gives -110. The
    // lowest power also depends on the resolution: at 1e-12 W, resolutions 1, 3 and 4 give -12,
    // -13 and -14.
    const RangeCase cases[] = {
        {1e-10, 3, -11, -110}, {1e-12, 3, -13, -130}, {1e-12, 1, -12, -130}, {1e-12, 4, -14, -130},
        {-1e-10, 3, -11, -110},   // the magnitude counts
        {0, 3, -19, -190},        // raised to 1e-18
        {5.01, 3, -1, -10},       // a floor of 0 dBm becomes -10
        {1e6, 3, 5, 50},          // e < 0: the other branch
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rangeMin << " r " << c.resolution);
        CReadingFormat f = formatter(c.rangeMin, c.resolution);
        EXPECT_EQ(f.getLowestPower(), c.lowestPower);
        EXPECT_DOUBLE_EQ(f.getFloorLevel(), c.floorLevel);
    }
}

TEST(ReadingFormatTest, ResolutionIsClampedAndKeepsPowerAndDecimals)
{
    CReadingFormat f = formatter();
    f.setValue(0.05);
    const int power = f.getPower();
    const int decimals = f.getDecimals();
    // Power and decimals were chosen by setValue, and a new resolution alone must not disturb
    // them, even when it is clamped.
    f.setResolution(0);
    EXPECT_EQ(f.getResolution(), 1);
    f.setResolution(9);
    EXPECT_EQ(f.getResolution(), 4);
    EXPECT_EQ(f.getPower(), power);
    EXPECT_EQ(f.getDecimals(), decimals);
}

TEST(ReadingFormatTest, NonFiniteRangeMinimumKeepsThePreviousOne)
{
    CReadingFormat f = formatter(1e-10);
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        // Unlike zero or a negative number, which are adjusted and accepted, these are ignored
        // completely, so the derived floor and lowest power must not move either.
        f.setRangeMin(bad);
        EXPECT_EQ(f.getRangeMin(), 1e-10);
        EXPECT_EQ(f.getFloorLevel(), -110);
        EXPECT_EQ(f.getLowestPower(), -11);
    }
}

TEST(ReadingFormatTest, TextsOfEveryMode) { checkFreshCases(); }

TEST(ReadingFormatTest, TextsIgnoreADecimalCommaLocale)
{
    DecimalCommaLocale locale;
    EXPECT_TRUE(locale.active) << "de_DE.UTF-8 is not installed; only Qt's default locale was switched";
    // Proves that the comma is really in force; otherwise the cases below would pass without
    // testing anything. These are expectations, so the cases still run where the system locale is
    // missing.
    EXPECT_EQ(QLocale().toString(1.5), QStringLiteral("1,5"));
    checkFreshCases();
}

TEST(ReadingFormatTest, PrefixChangesUpAtPointTwoAndBackBelowPointOneEight)
{
    CReadingFormat f = formatter();
    // The rows share one formatter and their order matters. 0.19 appears twice: reached from below
    // it stays in mW, reached from 0.21 it stays in W until the value falls under 0.18.
    const Case sequence[] = {{0.1, 0, " 100.0", "mW"},
                             {0.19, 0, " 190.0", "mW"},
                             {0.21, 0, "   0.210", " W"},
                             {0.19, 0, "   0.190", " W"},
                             {0.179, 0, " 179.0", "mW"}};
    for (const Case& c : sequence) {
        SCOPED_TRACE(c.value);
        const Texts t = format(f, c.value, c.mode);
        EXPECT_EQ(t.number, QLatin1String(c.number));
        EXPECT_EQ(t.unit, QLatin1String(c.unit));
    }
}

TEST(ReadingFormatTest, DigitCountKeepsItsHysteresisAndStartsWithoutAPreviousIndex)
{
    // Fresh: no previous digit index, so 1.9 counts as below 2.
    CReadingFormat fresh = formatter();
    EXPECT_EQ(format(fresh, 1.9, 0).number, QStringLiteral("   1.900"));
    // After 2.1 the two-decimal count stays down to 1.8.
    CReadingFormat f = formatter();
    EXPECT_EQ(format(f, 2.1, 0).number, QStringLiteral("   2.10"));
    // The same 1.9 that gave three decimals in the fresh formatter gives two here, because 2.1
    // came before it.
    EXPECT_EQ(format(f, 1.9, 0).number, QStringLiteral("   1.90"));
    EXPECT_EQ(format(f, 1.79, 0).number, QStringLiteral("   1.790"));
    // The same at 20: 19 after 21 keeps one decimal.
    EXPECT_EQ(format(f, 21, 0).number, QStringLiteral("  21.0"));
    EXPECT_EQ(format(f, 19, 0).number, QStringLiteral("  19.0"));
    // 17 lies below 18, the lower limit that belongs to 20 just as 1.8 belongs to 2, so the second
    // decimal returns.
    EXPECT_EQ(format(f, 17, 0).number, QStringLiteral("  17.00"));
}

TEST(ReadingFormatTest, ValuesThatAreNoNumberShowDashesWithThePlainUnit)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct BadCase {
        double value;
        int mode;
        QString unit;
    };
    const BadCase cases[] = {{std::nan(""), 0, QStringLiteral("W")},   {inf, 0, QStringLiteral("W")},
                             {-inf, 1, QStringLiteral("dBm")},         {std::nan(""), 2, QStringLiteral("dBW")},
                             {inf, 3, QStringLiteral("dB")},           {std::nan(""), 4, QStringLiteral("%")},
                             {-inf, 5, QStringLiteral("V")},           {std::nan(""), 6, QStringLiteral("dB") + micro() + "V"},
                             {std::nan(""), 9, QStringLiteral("???")}};
    for (const BadCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " mode " << c.mode);
        CReadingFormat f = formatter();
        const Texts t = format(f, c.value, c.mode);
        // An unknown mode takes precedence over a bad value, so mode 9 shows question marks even
        // for NaN. In the known modes the unit loses its prefix column: "W" and not " W", as no
        // power of ten can be chosen.
        EXPECT_EQ(t.number, c.mode == 9 ? QStringLiteral("???") : QStringLiteral("---"));
        EXPECT_EQ(t.unit, c.unit);
    }
    // A good value afterwards is formatted as usual.
    CReadingFormat f = formatter();
    // The same formatter is used again to show that NaN leaves nothing behind that would spoil the
    // next reading.
    format(f, std::nan(""), 0);
    EXPECT_EQ(format(f, 0.05, 0).number, QStringLiteral("  50.0"));
}

TEST(ReadingFormatTest, ExtremeValuesGiveTextsWithoutOverflow)
{
    CReadingFormat f = formatter(1e300);
    const Texts big = format(f, 1e308, 0);
    // The prefix stops at mega here, so the number becomes very long; the test only asks that
    // there is one.
    EXPECT_EQ(big.unit, QStringLiteral("MW"));
    EXPECT_FALSE(big.number.isEmpty());
    // 1e308 times 100 exceeds the range of a double, and the result must still end as LIMIT.
    EXPECT_EQ(format(f, 1e308, 4).number, QStringLiteral("LIMIT"));
    CReadingFormat tiny = formatter(1e-30);
    // 4.9e-324 is the smallest positive double. Its power stops at -18, the lowest one with a
    // prefix.
    EXPECT_EQ(format(tiny, 4.9e-324, 0).unit, QStringLiteral("aW"));
    EXPECT_EQ(tiny.getPower(), -18);
}

TEST(ReadingFormatTest, NullTextPointersAreSkipped)
{
    CReadingFormat f = formatter();
    f.setValue(0.05);
    QString unit;
    // Either text can be left out on its own, and the other must still be written in full.
    f.formatReading(0, nullptr, &unit);
    EXPECT_EQ(unit, QStringLiteral("mW"));
    QString number;
    f.formatReading(0, &number, nullptr);
    EXPECT_EQ(number, QStringLiteral("  50.0"));
}

TEST(ReadingFormatTest, PrefixesByPower)
{
    // Only multiples of three from -18 to 12 have a prefix. Power 0 gives a blank, not an empty
    // text, which keeps " W" as wide as "mW"; anything else gives "?".
    const struct {
        int power;
        QString prefix;
    } cases[] = {{12, "T"}, {9, "G"}, {6, "M"}, {3, "k"},  {0, " "},   {-3, "m"}, {-6, micro()},
                 {-9, "n"}, {-12, "p"}, {-15, "f"}, {-18, "a"}, {-21, "?"}, {1, "?"}};
    for (const auto& c : cases)
        EXPECT_EQ(CReadingFormat::prefixOf(c.power), c.prefix) << c.power;
}

TEST(ReadingFormatTest, CopiesAreIndependent)
{
    CReadingFormat a = formatter();
    a.setValue(0.21);
    // The copy starts with the prefix state left by 0.21. Its own 0.05 lies below 0.18 and moves
    // it to milli, while the original has to stay at power 0.
    CReadingFormat b = a;
    b.setValue(0.05);
    EXPECT_EQ(a.getPower(), 0);
    EXPECT_EQ(b.getPower(), -3);
}
