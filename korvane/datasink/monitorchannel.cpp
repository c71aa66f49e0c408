/*
 * Holds the limit check of one watched channel, from raw value to incident line. takeValue stores
 * the value in the display unit, evaluate then compares it with the levels and sets flags and
 * times, and the text and LED methods only read what evaluate left. Called before evaluate, they
 * therefore describe the previous evaluation next to the new value.
 */
#include "datasink/monitorchannel.h"

#include "datasink/datasinkchannels.h"

#include <charconv>
#include <cmath>

namespace {

const QString kUnitWatt = QStringLiteral("W");
const QString kUnitOne = QStringLiteral("1");
// Added to the magnitude before the logarithm so that 0 W gives a finite level: -320 dBW, or -290
// dBm.
constexpr double kFloor = 1e-32;
constexpr double kSecondsPerDay = 86400.0;

} // namespace

const QString& MonitorChannel::offText()
{
    static const QString text = QStringLiteral("OFF");
    return text;
}

QString MonitorChannel::displayUnit() const
{
    // Without a measurand the levels are entered as the Power box says
    // they compare: the power unit's.
    const QString unit = isOff() ? kUnitWatt : measurand.section(QLatin1Char('/'), 1, 1).simplified();
    if (unit == kUnitOne)
        return QString();
    if (unit == kUnitWatt) {
        if (powerUnit == DBm)
            return QStringLiteral("dBm");
        if (powerUnit == DBW)
            return QStringLiteral("dBW");
    }
    return unit;
}

void MonitorChannel::takeValue(double raw, const QString& unitPart, double time)
{
    value = raw;
    // The conversion happens once, on arrival: after a change of powerUnit, value stays in the old
    // unit until the next call.
    if (unitPart == kUnitWatt) {
        if (powerUnit == DBm)
            value = 10.0 * std::log10(std::fabs(raw) + kFloor) + 30.0;
        else if (powerUnit == DBW)
            value = 10.0 * std::log10(std::fabs(raw) + kFloor);
    }
    measTime = time;
}

MonitorChannel::Outcome MonitorChannel::evaluate(const QTime& startTime)
{
    // Leaves before touching anything, so flags and times keep their last state while no levels
    // are enabled.
    if (!hasLevels())
        return Outcome::NotEvaluated;
    incidentTime = incidentTimeOf(startTime, measTime);
    // Comparisons with NaN are false, so a value that is no number sets no flag.
    flags.warnHigh = warnEnabled && value > warnUpper;
    flags.warnLow = warnEnabled && value < warnLower;
    flags.errorHigh = errorEnabled && value > errorUpper;
    flags.errorLow = errorEnabled && value < errorLower;
    // A return to no violation is a change too, but leaves lastIncident alone. A step from warning
    // to error also changes the flags and dates a new incident.
    const bool changed = flags != previous;
    previous = flags;
    // One incident lasts while its state does; its time is when it began.
    if (changed && flags.any())
        lastIncident = incidentTime;
    return changed ? Outcome::Changed : Outcome::Unchanged;
}

QString MonitorChannel::statusText() const
{
    QString text;
    if (flags.anyError()) {
        // Both words can appear if the lower level lies above the upper: with upper 1 and lower 5,
        // a value of 3 gives "HIGH LOW ".
        if (flags.errorHigh)
            text += QStringLiteral("HIGH ");
        if (flags.errorLow)
            text += QStringLiteral("LOW ");
    } else if (flags.anyWarning()) {
        if (flags.warnHigh)
            text += QStringLiteral("HIGH ");
        if (flags.warnLow)
            text += QStringLiteral("LOW ");
    } else {
        text = QStringLiteral("OK");
    }
    return text;
}

QString MonitorChannel::ledIcon() const
{
    if (flags.anyError())
        return QStringLiteral(":/14points/redled.png");
    if (flags.anyWarning())
        return QStringLiteral(":/14points/yellowled.png");
    return QStringLiteral(":/14points/greenled.png");
}

QString MonitorChannel::incidentLine() const
{
    return lineNaming(shownName());
}

QString MonitorChannel::shownIncidentLine() const
{
    return lineNaming(shownLabel());
}

QString MonitorChannel::shownMeasurand(const QString& key)
{
    // Cuts at the last " /", so a quantity that contains one itself stays whole. "OFF" has none
    // and is returned as it is.
    const int cut = key.lastIndexOf(QLatin1String(" /"));
    if (cut < 0)
        return key;
    return DataSinkChannels::itemText(key.left(cut), key.mid(cut + 2));
}

QString MonitorChannel::lineNaming(const QString& name) const
{
    QString state;
    if (flags.anyError())
        state = QStringLiteral("ERROR ") + statusText();
    else if (flags.anyWarning())
        state = QStringLiteral("WARN ") + statusText();
    else
        state = QStringLiteral("OK");
    const QString blanks = QStringLiteral("  ");
    // The true arguments cut as well as pad, which keeps the columns fixed: "ERROR HIGH LOW "
    // becomes "ERROR HIGH L".
    return incidentTime.toString(QStringLiteral("HH:mm:ss")) + blanks + name.leftJustified(8, QLatin1Char(' '), true)
           + blanks + state.leftJustified(12, QLatin1Char(' '), true) + blanks + formatValue(value)
           + QLatin1Char(' ') + displayUnit();
}

QTime MonitorChannel::incidentTimeOf(const QTime& startTime, double measTime)
{
    if (!startTime.isValid() || !std::isfinite(measTime))
        return QTime();
    // Whole seconds within one day, so the conversion to int is exact.
    const double seconds = std::fmod(std::trunc(measTime), kSecondsPerDay);
    // 23:59:50 plus 15.9 s adds 15 seconds and gives 00:00:05.
    return startTime.addSecs(int(seconds));
}

QString MonitorChannel::formatValue(double v)
{
    char buffer[64];
    // Six significant digits: 1234567 becomes "1.23457e+06". to_chars writes no terminating zero,
    // so the length comes from r.ptr.
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 6);
    return QString::fromLatin1(buffer, int(r.ptr - buffer));
}
