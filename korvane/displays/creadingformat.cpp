/*
 * Turns a value into a number text and a unit for seven display modes. setValue and setRangeMin
 * pick the SI prefix and the decimals, remembering the last choice so that a value wavering about
 * a limit doesn't make the display jump. formatReading only reads that state. setResolution renews
 * just the lowest power, so prefix and decimals follow with the next setValue or setRangeMin.
 */
#include "displays/creadingformat.h"

#include "displays/numbertext.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace {

// Greek mu, not the micro sign U+00B5; code that compares unit texts must use the same character.
const QChar kMicro(0x03BC);

QString plainUnit(int mode)
{
    switch (mode) {
    case 0: return QStringLiteral("W");
    case 1: return QStringLiteral("dBm");
    case 2: return QStringLiteral("dBW");
    case 3: return QStringLiteral("dB");
    case 4: return QStringLiteral("%");
    case 5: return QStringLiteral("V");
    case 6: return QStringLiteral("dB%1V").arg(kMicro);
    default: return QStringLiteral("???");
    }
}

double dbuvOfWatts(double watts)
{
    // Voltage across 50 ohms: 1 mW gives 0.2236 V, or 106.99 dB above 1 uV. Zero gets a very low
    // finite level instead of the logarithm of 0, and formatReading lifts it to the floor.
    const double volts = std::sqrt(50.0 * std::fabs(watts));
    if (volts == 0.0)
        return -999.9;
    return 20.0 * std::log10(volts / 1e-6);
}

} // namespace

CReadingFormat::CReadingFormat()
    : value(0),
      power(-15),
      decimals(0),
      previousPower(-15),
      digitIndex(0),
      hasDigitIndex(false),
      lowestPower(-12),
      rangeMin(1e-15),
      floorLevel(-100),
      resolution(3)
{
}

QString CReadingFormat::prefixOf(int power)
{
    switch (power) {
    case 12: return QStringLiteral("T");
    case 9: return QStringLiteral("G");
    case 6: return QStringLiteral("M");
    case 3: return QStringLiteral("k");
    case 0: return QStringLiteral(" ");
    case -3: return QStringLiteral("m");
    case -6: return QString(kMicro);
    case -9: return QStringLiteral("n");
    case -12: return QStringLiteral("p");
    case -15: return QStringLiteral("f");
    case -18: return QStringLiteral("a");
    default: return QStringLiteral("?");
    }
}

void CReadingFormat::setResolution(int n)
{
    resolution = qBound(1, n, 4);
    updateLowestPower();
}

void CReadingFormat::setRangeMin(double x)
{
    if (!std::isfinite(x))
        return;
    // The lower bound keeps the logarithm finite for 0. A minimum of 1e-9 W gives -90 + 30 - 37 =
    // -97, rounded to a floor of -100 dBm.
    rangeMin = std::max(std::fabs(x), 1e-18);
    // 37 dB below the range minimum, on a 10 dB step; never 0 dBm.
    const double level = 10.0 * std::log10(rangeMin) + 30.0 - 37.0;
    floorLevel = std::round(level / 10.0) * 10.0;
    if (std::fabs(floorLevel) <= 1e-12)
        floorLevel = -10;
    updateLowestPower();
    previousPower = power;
    selectPower();
    updateDecimals();
}

void CReadingFormat::setValue(double x)
{
    value = x;
    previousPower = power;
    selectPower();
    updateDecimals();
}

// rangeMin lies in [1e-18, DBL_MAX], so both results stay within a few
// hundred and convert to int safely.
void CReadingFormat::updateLowestPower()
{
    // Resolution 1 counts as 2. For a minimum of 1e-9 W at resolution 3, d is -11 and e is 10.7,
    // so the lowest power is -10; resolution 4 gives -11.
    const int r = std::max(int(resolution), 2);
    const double d = std::log10(rangeMin * 0.01);
    const double e = r - 3.3 - d;
    if (e >= 0)
        lowestPower = -int(std::trunc(e));
    else
        lowestPower = int(std::trunc(4.3 - r + d));
}

void CReadingFormat::selectPower()
{
    const double x = std::fabs(value);
    // Goes from the largest prefix down. 0.19 W stays in W if W was in use, else it becomes 190
    // mW. The last test stops the search before a prefix below lowestPower: with -10 it ends at
    // nano.
    for (int p = 6; p >= -15; p -= 3) {
        const double step = std::pow(10.0, p);
        // A prefix in use stays down to 0.18 of its step, a new one needs 0.2.
        if ((p == previousPower && x >= 0.18 * step) || x >= 0.2 * step || p - 3 < lowestPower) {
            power = p;
            return;
        }
    }
    power = -18;
}

void CReadingFormat::updateDecimals()
{
    // Counts three digit positions per prefix, so index % 3 tells whether the scaled value is
    // below 2, below 20 or above. At resolution 3 these get 3, 2 and 1 decimals. After 2.50 mW,
    // 1.9 mW keeps two decimals, because the old index was higher and 1.9 is not under 1.8.
    const int n = power + 15;
    int index = 0;
    if (n >= 0) {
        const double b = value / std::pow(10.0, power);
        const bool hasOld = hasDigitIndex;
        const int old = digitIndex;
        if (b < 2)
            index = (hasOld && old > n && b >= 1.8) ? n + 1 : n;
        else if (b < 20)
            index = (hasOld && old > n + 1 && b >= 18) ? n + 2 : n + 1;
        else
            index = n + 2;
    }
    digitIndex = index;
    hasDigitIndex = true;
    const int r = qBound(2, int(resolution), 4);
    int d = r - (index % 3);
    // No digit finer than lowestPower is shown: with -10, a reading in nW gets one decimal at
    // most.
    if (power - d < lowestPower)
        d = power - lowestPower;
    decimals = std::max(d, 0);
}

double CReadingFormat::floorWithStep(double floor) const
{
    // One unit of the last decimal in the logarithmic modes, taken towards zero: -100 becomes
    // -99.99 at resolution 3.
    const double step = std::pow(10.0, 1 - resolution);
    return std::copysign(std::fabs(floor) - step, floor);
}

void CReadingFormat::formatReading(int mode, QString* text, QString* unit) const
{
    QString number = QStringLiteral("???");
    QString unitText = QStringLiteral("???");
    if (mode >= 0 && mode <= 6) {
        if (!std::isfinite(value)) {
            number = QStringLiteral("---");
            unitText = plainUnit(mode);
        } else {
            const int width = resolution + 4;
            const int logDecimals = resolution - 1;
            // Zero has no logarithm, so the range minimum stands in for it.
            const double x = value == 0.0 ? rangeMin : std::fabs(value);
            bool limit = false;
            switch (mode) {
            case 0:
            case 5:
                unitText = prefixOf(power) + plainUnit(mode);
                number = fixedText(value / std::pow(10.0, power), decimals + 5, decimals);
                break;
            case 1:
            case 2: {
                const double offset = mode == 2 ? -30.0 : 0.0;
                const double level = 10.0 * std::log10(x) + 30.0 + offset;
                const double floor = floorWithStep(floorLevel) + offset;
                unitText = plainUnit(mode);
                number = fixedText(std::max(level, floor), width, logDecimals);
                break;
            }
            case 3:
                unitText = plainUnit(mode);
                number = fixedText(10.0 * std::log10(x), width, logDecimals);
                break;
            case 4: {
                const double percent = (value - 1.0) * 100.0;
                unitText = plainUnit(mode);
                if (std::fabs(percent) < 1000) {
                    // A percentage is 100 times the ratio's change, so it needs two decimals
                    // fewer: a ratio of 1.05 with 3 decimals reads 5.0.
                    number = fixedText(percent, 7, decimals <= 2 ? 0 : decimals - 2);
                } else {
                    number = QStringLiteral("LIMIT");
                    limit = true;
                }
                break;
            }
            case 6: {
                const double level = dbuvOfWatts(value);
                // The floor is kept in dBm, so it goes through watts to dBuV: -100 dBm is 1e-13 W,
                // or 6.99, shown as 6.98 at resolution 3.
                const double floorWatts = std::pow(10.0, (floorLevel - 30.0) / 10.0);
                const double floor = floorWithStep(dbuvOfWatts(floorWatts));
                unitText = plainUnit(mode);
                number = fixedText(std::max(level, floor), width, logDecimals);
                break;
            }
            }
            if (!limit)
                number = withMinusSign(blankNegativeZero(number));
        }
    }
    // Either pointer may be null when the caller wants only the other text.
    if (text)
        *text = number;
    if (unit)
        *unit = unitText;
}
