// One limit-monitor channel: unit conversion, evaluation against the levels,
// the status text, LED and the incident line's fixed columns.
#include "datasink/monitorchannel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// Exercises a monitor channel on its own, without a window. takeValue() brings in a raw number
// with its unit and the seconds since the run began, and converts it. evaluate() then compares it
// with the levels, updates the flags and tells whether they changed. The status text, the LED and
// the incident line are read from that state, so they are asked for after evaluate(). The
// remaining tests check the conversion, the incident time and the number format separately.
MonitorChannel pavChannel(int powerUnit)
{
    MonitorChannel c;
    c.measurand = QStringLiteral("Pav /W");
    c.powerUnit = powerUnit;
    return c;
}

TEST(MonitorChannel, TheIncidentLineOfACrossedUpperErrorLevelHas42Characters)
{
    MonitorChannel c = pavChannel(MonitorChannel::DBm);
    c.errorEnabled = true;
    c.errorUpper = -5;
    c.errorLower = -60;
    // This is -3.5 dBm written in watts, about 4.47e-4 W. It comes 0.4 s into the run, a fraction
    // the incident time drops.
    c.takeValue(std::pow(10.0, -3.5 / 10.0) / 1000.0, QStringLiteral("W"), 0.4);
    ASSERT_NEAR(c.value, -3.5, 1e-9);
    c.value = -3.5; // exactly, for the printed digits
    EXPECT_EQ(c.evaluate(QTime(12, 34, 56)), MonitorChannel::Outcome::Changed);
    const QString line = c.incidentLine();
    // The columns are 8 characters of time, 2 blanks, 8 of name, 2 blanks, 12 of state and 2
    // blanks, so the value starts at position 34. "-3.5 dBm" then ends the line at 42.
    EXPECT_EQ(line, QStringLiteral("12:34:56  Pav /W    ERROR HIGH    -3.5 dBm"));
    EXPECT_EQ(line.size(), 42);
    // The window lists the measurand as the Data Log labels it; the file
    // and the client keep the key.
    EXPECT_EQ(c.shownIncidentLine(), QStringLiteral("12:34:56  Pav [W]   ERROR HIGH    -3.5 dBm"));
    c.alias = QStringLiteral("Tx");
    EXPECT_EQ(c.shownIncidentLine(), QStringLiteral("12:34:56  Tx        ERROR HIGH    -3.5 dBm"));
    c.alias.clear();
    // Each word of a violation carries a trailing blank, so that both can follow each other as
    // "HIGH LOW ".
    EXPECT_EQ(c.statusText(), QStringLiteral("HIGH "));
    EXPECT_EQ(c.ledIcon(), QStringLiteral(":/14points/redled.png"));
}

TEST(MonitorChannel, EvaluationTable)
{
    struct Case {
        const char* what;
        bool warn;
        double warnUpper, warnLower;
        bool error;
        double errorUpper, errorLower;
        double value;
        const char* status;
        const char* state; // the incident line's state column, cut at 12
        const char* led;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The comparisons are strict, so a value equal to a level is still inside. With the lower
    // level above the upper, 5 is both above 0 and below 10 and sets both flags; "ERROR HIGH LOW"
    // then has 14 characters and loses the last two. A NaN compares false with every level and
    // therefore counts as inside.
    const Case cases[] = {
        {"inside", true, 10, 0, true, 20, -10, 5, "OK", "OK          ", "greenled"},
        {"equal to the upper warning level", true, 10, 0, false, 0, 0, 10, "OK", "OK          ", "greenled"},
        {"equal to the lower error level", false, 0, 0, true, 20, -10, -10, "OK", "OK          ", "greenled"},
        {"above the warning level", true, 10, 0, true, 20, -10, 15, "HIGH ", "WARN HIGH   ", "yellowled"},
        {"below the warning level", true, 10, 0, true, 20, -10, -5, "LOW ", "WARN LOW    ", "yellowled"},
        {"both ranges violated: only the error shows", true, 10, 0, true, 20, -10, 25, "HIGH ", "ERROR HIGH  ",
         "redled"},
        {"lower above upper: both flags, state cut", false, 0, 0, true, 0, 10, 5, "HIGH LOW ", "ERROR HIGH L",
         "redled"},
        {"warning lower above upper", true, 0, 10, false, 0, 0, 5, "HIGH LOW ", "WARN HIGH LO", "yellowled"},
        {"no number sets no flag", true, 10, 0, true, 20, -10, nan, "OK", "OK          ", "greenled"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case needs a new channel, because the flags carry over from one evaluation to the
        // next.
        MonitorChannel c;
        c.measurand = QStringLiteral("Average /1");
        c.warnEnabled = k.warn;
        c.warnUpper = k.warnUpper;
        c.warnLower = k.warnLower;
        c.errorEnabled = k.error;
        c.errorUpper = k.errorUpper;
        c.errorLower = k.errorLower;
        c.takeValue(k.value, QStringLiteral("1"), 1.0);
        c.evaluate(QTime(8, 0, 0));
        EXPECT_EQ(c.statusText(), QLatin1String(k.status));
        // The state starts at position 20 only because evaluate() was given a valid start time;
        // without one the line lacks its first 8 characters.
        EXPECT_EQ(c.incidentLine().mid(20, 12), QLatin1String(k.state));
        EXPECT_TRUE(c.ledIcon().contains(QLatin1String(k.led))) << c.ledIcon().toStdString();
    }
}

TEST(MonitorChannel, ASteadyViolationChangesOnceAndTheReturnChangesAgain)
{
    MonitorChannel c = pavChannel(MonitorChannel::Watts);
    c.warnEnabled = true;
    c.warnUpper = 1e-3;
    c.warnLower = 0;
    const QTime start(10, 0, 0);
    // The steps share one channel and depend on their order, since the outcome compares the new
    // flags with those of the step before. 2e-3 W crosses the 1e-3 W level and is a change, 3e-3
    // and 4e-3 W set the same flag again and are none.
    const struct {
        double value;
        MonitorChannel::Outcome outcome;
    } steps[] = {
        {5e-4, MonitorChannel::Outcome::Unchanged}, // inside, as the flags start
        {2e-3, MonitorChannel::Outcome::Changed},
        {3e-3, MonitorChannel::Outcome::Unchanged},
        {4e-3, MonitorChannel::Outcome::Unchanged},
        {5e-4, MonitorChannel::Outcome::Changed},
    };
    for (const auto& s : steps) {
        c.takeValue(s.value, QStringLiteral("W"), 2.0);
        EXPECT_EQ(c.evaluate(start), s.outcome) << s.value;
    }
    EXPECT_EQ(c.statusText(), QStringLiteral("OK"));
    EXPECT_EQ(c.ledIcon(), QStringLiteral(":/14points/greenled.png"));
    EXPECT_EQ(c.incidentLine(), QStringLiteral("10:00:02  Pav /W    OK            0.0005 W"));
}

TEST(MonitorChannel, WithoutLevelsNothingIsEvaluated)
{
    MonitorChannel c = pavChannel(MonitorChannel::DBm);
    // Set by hand, although no level is enabled, to show that evaluate() leaves before it touches
    // the flags.
    c.flags.warnHigh = true;
    c.takeValue(1.0, QStringLiteral("W"), 1.0);
    EXPECT_EQ(c.evaluate(QTime(1, 0, 0)), MonitorChannel::Outcome::NotEvaluated);
    EXPECT_TRUE(c.flags.warnHigh) << "flags stay as they are";
    EXPECT_FALSE(c.incidentTime.isValid());
}

TEST(MonitorChannel, UnitConversionAndDisplayUnit)
{
    // The power unit matters only for raw values in watts; a percentage with dBW chosen stays
    // 12.5. A negative power is converted by its magnitude, and zero gives -290 dBm, the level of
    // 1e-32 W. The unit "1" is shown as nothing.
    const struct {
        const char* measurand;
        const char* unitPart;
        int powerUnit;
        double raw;
        double value;
        const char* unit;
    } cases[] = {
        {"Pav /W", "W", MonitorChannel::DBm, 0.001, 0.0, "dBm"},
        {"Pav /W", "W", MonitorChannel::DBm, 0.0, -290.0, "dBm"},
        {"Pav /W", "W", MonitorChannel::DBm, -0.001, 0.0, "dBm"},
        {"Pav /W", "W", MonitorChannel::DBW, 0.001, -30.0, "dBW"},
        {"Pav /W", "W", MonitorChannel::Watts, 0.001, 0.001, "W"},
        {"Average /1", "1", MonitorChannel::DBm, 16, 16, ""},
        {"Pav,rel /%", "%", MonitorChannel::DBW, 12.5, 12.5, "%"},
        {"Pulse Ptop /dBm", "dBm", MonitorChannel::DBm, -3, -3, "dBm"},
        {"Rise Time /s", "s", MonitorChannel::Watts, 1e-6, 1e-6, "s"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.measurand);
        MonitorChannel c;
        c.measurand = QLatin1String(k.measurand);
        c.powerUnit = k.powerUnit;
        c.takeValue(k.raw, QLatin1String(k.unitPart), 0.0);
        EXPECT_NEAR(c.value, k.value, 1e-9);
        EXPECT_EQ(c.displayUnit(), QLatin1String(k.unit));
    }
}

TEST(MonitorChannel, IncidentTimeWrapsAtMidnightAndNeedsAStart)
{
    // 3725.9 s count as 3725, which is 1:02:05, and 23:30:00 plus that passes midnight to 0:32:05.
    EXPECT_EQ(MonitorChannel::incidentTimeOf(QTime(23, 30, 0), 3725.9), QTime(0, 32, 5));
    EXPECT_EQ(MonitorChannel::incidentTimeOf(QTime(12, 0, 0), 0.999), QTime(12, 0, 0));
    // The fraction is cut towards zero: -2.5 becomes -2 and leads to 23:59:59, where rounding down
    // would give 23:59:58.
    EXPECT_EQ(MonitorChannel::incidentTimeOf(QTime(0, 0, 1), -2.5), QTime(23, 59, 59));
    EXPECT_EQ(MonitorChannel::incidentTimeOf(QTime(12, 0, 0), 86400.0 * 3 + 61), QTime(12, 1, 1));
    // Far too large for an int, so the seconds must be reduced to one day before they are
    // converted.
    EXPECT_EQ(MonitorChannel::incidentTimeOf(QTime(12, 0, 0), 1e300), QTime(12, 0, 0).addSecs(int(std::fmod(1e300, 86400.0))));
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(MonitorChannel::incidentTimeOf(QTime(12, 0, 0), bad).isValid());
    EXPECT_FALSE(MonitorChannel::incidentTimeOf(QTime(), 10).isValid());

    // Before any run the time part stays empty.
    MonitorChannel c = pavChannel(MonitorChannel::Watts);
    c.warnEnabled = true;
    c.warnUpper = 1;
    c.alias = QStringLiteral("a very long alias");
    c.takeValue(2, QStringLiteral("W"), 5);
    // An invalid start leaves out just the time. The levels are still compared, and the alias is
    // cut to its 8 characters as usual.
    c.evaluate(QTime());
    EXPECT_EQ(c.incidentLine(), QStringLiteral("  a very l  WARN HIGH     2 W"));
}

TEST(MonitorChannel, ValuesArePrintedAsCPrintfGeneralFormat)
{
    // The values sit where "%g" changes its form: 123456 keeps all its digits, 1234567 becomes
    // 1.23457e+06, and 999999.5 rounds up to 1e+06.
    for (double v : {0.0, -3.5, 1e-5, 123456.0, 1234567.0, 1e20, -1e-300, 0.1, 2.0 / 3.0, 999999.5,
                     std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%g", v);
        EXPECT_EQ(MonitorChannel::formatValue(v), QLatin1String(expected)) << expected;
    }
    // NaN is checked against a fixed text because printf may print it with a sign or in other
    // forms, depending on the C library.
    EXPECT_EQ(MonitorChannel::formatValue(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("nan"));
}

} // namespace
