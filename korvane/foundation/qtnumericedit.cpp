#include "foundation/qtnumericedit.h"

#include "foundation/fieldrow.h"

#include "foundation/sensorlimit.h"
#include "foundation/tracer.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const double kTiny = 1e-12;

template <typename T>
T roundSaturated(double v)
{
    if (std::isnan(v))
        return 0;
    const double r = v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5);
    if (r <= double(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (r >= double(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return T(r);
}

bool noLargePrefixes(const QString& unit)
{
    return unit.compare(QLatin1String("s"), Qt::CaseInsensitive) == 0
        || unit.compare(QLatin1String("%"), Qt::CaseInsensitive) == 0
        || unit.compare(QLatin1String("rpm"), Qt::CaseInsensitive) == 0;
}

// Limits that cross hold the value at the minimum, as they always did.
double held(double v, double min, double max)
{
    return min <= max ? clampToLimits(v, min, max) : min;
}

// Signs and the micro prefix as documents, readouts and keyboards write
// them, read as the field's own: the minus sign (U+2212) of typeset text and
// of this program's readouts, the en dash (U+2013) that word processors set
// for a minus, the small (U+FE63) and full-width (U+FF0D) hyphen-minus of
// East Asian text; the micro sign (U+00B5, AltGr+m) and the Greek mu
// (U+03BC). Dashes that join words or digit groups (hyphen, figure dash, em
// dash) are no sign.
QString withPlainSignsAndPrefixes(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        switch (c.unicode()) {
        case 0x2212:
        case 0x2013:
        case 0xFE63:
        case 0xFF0D:
            c = QLatin1Char('-');
            break;
        case 0x00B5:
        case 0x03BC:
            c = QLatin1Char('u');
            break;
        default:
            break;
        }
    }
    return out;
}

// Where the number of a typed text ends: sign, digits with a point or a
// comma, and an exponent only when digits follow its "e".
int numberEnd(const QString& text)
{
    int i = 0;
    const int n = text.size();
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        ++i;
    while (i < n && (text.at(i).isDigit() || text.at(i) == QLatin1Char('.') || text.at(i) == QLatin1Char(',')))
        ++i;
    if (i < n && (text.at(i) == QLatin1Char('e') || text.at(i) == QLatin1Char('E'))) {
        int j = i + 1;
        if (j < n && (text.at(j) == QLatin1Char('+') || text.at(j) == QLatin1Char('-')))
            ++j;
        if (j < n && text.at(j).isDigit()) {
            while (j < n && text.at(j).isDigit())
                ++j;
            i = j;
        }
    }
    return i;
}

// The power of ten of a prefix letter; false for any other text.
bool prefixExponent(const QString& prefix, bool upperCase, int& exponent)
{
    if (prefix.size() != 1)
        return false;
    QChar c = prefix.at(0);
    // Upper-case prefixes: a frequency's "m" is mega; the small ones, which
    // no case could mistake, keep their meaning in either case.
    if (upperCase)
        c = QLatin1String("uUnNpPfF").contains(c) ? c.toLower() : c.toUpper();
    struct Factor {
        const char* letters;
        int exponent;
    };
    static const Factor factors[] = {
        {"Tt", 12}, {"Gg", 9}, {"M", 6}, {"Kk", 3}, {"m", -3}, {"u", -6}, {"n", -9}, {"p", -12}, {"f", -15},
    };
    for (const Factor& f : factors) {
        for (const char* l = f.letters; *l; ++l) {
            if (c == QLatin1Char(*l)) {
                exponent = f.exponent;
                return true;
            }
        }
    }
    return false;
}

// Units of one quantity: a number in one the field does not take is no
// other quantity, and the line says what it takes.
enum class Quantity { None, Time, Frequency, Power };

struct QuantityUnit {
    const char* unit;
    Quantity quantity;
    bool prefixed; // written with an SI prefix too ("mW")
};

const QuantityUnit kQuantityUnits[] = {
    {"s", Quantity::Time, true},       {"min", Quantity::Time, false}, {"h", Quantity::Time, false},
    {"Hz", Quantity::Frequency, true}, {"W", Quantity::Power, true},   {"dBm", Quantity::Power, false},
    {"dBW", Quantity::Power, false},
};

Quantity quantityOfUnit(const QString& unit)
{
    for (const QuantityUnit& u : kQuantityUnits)
        if (unit == QLatin1String(u.unit))
            return u.quantity;
    return Quantity::None;
}

// The unit of `quantity` that the text is, with a prefix where the unit
// takes one; false for any other text.
bool isUnitOf(const QString& text, Quantity quantity)
{
    if (quantity == Quantity::None)
        return false;
    for (const QuantityUnit& u : kQuantityUnits) {
        if (u.quantity != quantity)
            continue;
        const QLatin1String unit(u.unit);
        if (text.compare(unit, Qt::CaseInsensitive) == 0)
            return true;
        int exponent = 0;
        if (u.prefixed && text.size() == unit.size() + 1 && text.endsWith(unit, Qt::CaseInsensitive)
            && prefixExponent(text.left(1), false, exponent))
            return true;
    }
    return false;
}

// What a field of that unit holds, for the line that refuses a text with
// the unit of another quantity.
QString quantityOf(const QString& unit)
{
    static const struct {
        const char* unit;
        const char* quantity;
    } quantities[] = {
        {"Hz", QT_TRANSLATE_NOOP("QtNumericEdit", "a frequency")},
        {"s", QT_TRANSLATE_NOOP("QtNumericEdit", "a time")},
        {"W", QT_TRANSLATE_NOOP("QtNumericEdit", "a power")},
        {"V", QT_TRANSLATE_NOOP("QtNumericEdit", "a voltage")},
        {"A", QT_TRANSLATE_NOOP("QtNumericEdit", "a current")},
        {"%", QT_TRANSLATE_NOOP("QtNumericEdit", "a percentage")},
    };
    if (unit.isEmpty())
        return QtNumericEdit::tr("a number");
    for (const auto& q : quantities)
        if (unit == QLatin1String(q.unit))
            return QtNumericEdit::tr(q.quantity);
    return QtNumericEdit::tr("a value in %1").arg(unit);
}

} // namespace

QtNumericEdit::QtNumericEdit(QWidget* parent)
    : QLineEdit(parent)
{
    setFocusPolicy(Qt::WheelFocus);
    m_lastText = formatValue(m_value);
    QLineEdit::setText(m_lastText);
    connect(this, &QLineEdit::editingFinished, this, &QtNumericEdit::editingFinished);
}

bool QtNumericEdit::isEqual(double a, double b)
{
    return std::fabs(a - b) * 1e12 <= std::min(std::fabs(a), std::fabs(b));
}

qlonglong QtNumericEdit::longValue() const { return roundSaturated<qlonglong>(m_value); }

int QtNumericEdit::intValue() const { return roundSaturated<int>(m_value); }

QString QtNumericEdit::formatNumber(double v, const Format& format, bool hasFocus)
{
    int n = format.decimals < 0 ? 6 : format.decimals;
    if (format.whole && std::isfinite(v))
        v = std::round(v);
    QString number;
    QString prefix;
    if (format.exponentFormat) {
        number = QStringLiteral("%1").arg(v, 0, 'e', -1);
    } else if (!format.prefixesEnabled) {
        number = QString::number(v, 'f', n);
    } else {
        const double a = std::fabs(v);
        double scaled = v;
        const bool noLarge = noLargePrefixes(format.unit);
        const bool noGiga = format.unit.compare(QLatin1String("m"), Qt::CaseInsensitive) == 0;
        if (a <= kTiny) {
            scaled = 0.0;
        } else if (a < 1e-9) {
            scaled = v * 1e12, prefix = QStringLiteral("p");
        } else if (a < 1e-6) {
            scaled = v * 1e9, prefix = QStringLiteral("n");
        } else if (a < 1e-3) {
            scaled = v * 1e6, prefix = QStringLiteral("u");
        } else if (a < 1.0) {
            scaled = v * 1e3, prefix = QStringLiteral("m");
        } else if (a < 1000.0 || noLarge) {
            scaled = v;
        } else if (a < 1e6) {
            scaled = v / 1e3, prefix = QStringLiteral("k");
        } else if (a < 1e9 || noGiga) {
            scaled = v / 1e6, prefix = QStringLiteral("M");
        } else {
            scaled = v / 1e9, prefix = QStringLiteral("G");
        }
        // Every digit of a whole number behind its prefix: three a step.
        if (format.whole && a >= 1000.0 && !noLarge)
            n = std::max(n, a < 1e6 ? 3 : (a < 1e9 || noGiga) ? 6 : 9);
        number = QString::number(scaled, 'f', n);
    }

    const QChar dot = QLatin1Char('.');
    // A whole number shows the digits it has, with the focus too.
    if (format.whole)
        hasFocus = false;
    if (hasFocus && !format.exponentFormat) {
        if (!number.contains(dot))
            number += dot;
        const int have = number.size() - number.indexOf(dot) - 1;
        for (int i = have; i < n; ++i)
            number += QLatin1Char('0');
    }
    if (!hasFocus && number.size() > 1 && number.contains(dot) && !format.exponentFormat) {
        while (number.size() > 1 && number.endsWith(QLatin1Char('0')))
            number.chop(1);
        if (number.endsWith(dot))
            number.chop(1);
    }
    if (format.decimals == 0 && number.endsWith(dot))
        number.chop(1);
    // A value written as zero is no negative number: "-0.004" at two
    // decimals is "0", which reads back as 0.
    if (number.startsWith(QLatin1Char('-'))
        && (std::fabs(v) <= kTiny
            || std::all_of(number.begin() + 1, number.end(), [dot](QChar c) { return c == QLatin1Char('0') || c == dot; })))
        number.remove(0, 1);
    if (!number.startsWith(QLatin1Char('-')))
        number.prepend(QLatin1Char(' '));

    QString suffix = (prefix + format.unit).simplified();
    if (!suffix.isEmpty())
        suffix.prepend(QLatin1Char(' '));
    return number + suffix;
}

QtNumericEdit::Reading QtNumericEdit::readNumber(const QString& input, const Format& format, double& value,
                                                 QString* unit)
{
    // Char for char the text as typed: what is named in a line is named so.
    const QString typed = input.simplified();
    const QString text = withPlainSignsAndPrefixes(typed);
    const int end = numberEnd(text);
    QString number = text.left(end);
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = number.toDouble(&ok);
    if (end == 0 || !ok || !std::isfinite(v))
        return Reading::NotANumber;
    // The rest must be all prefix and unit: "2 ms" in a frequency is no
    // 2 MHz, it is a time.
    const QString written = text.mid(end).trimmed();
    QString rest = written;
    if (!format.unit.isEmpty() && rest.endsWith(format.unit, Qt::CaseInsensitive))
        rest = rest.left(rest.size() - format.unit.size()).trimmed();
    if (rest.isEmpty()) {
        value = v;
        return Reading::Number;
    }
    int exponent = 0;
    // In exponent notation the field writes no prefix and reads none. A
    // micro sign is a prefix only where the field writes prefixes: "10µ"
    // is no level in dB.
    const QString restTyped = typed.mid(end).trimmed();
    const bool microSign = !restTyped.isEmpty() && restTyped.at(0) != rest.at(0);
    const bool takesPrefix = !format.exponentFormat && (format.prefixesEnabled || !microSign);
    if (!takesPrefix || !prefixExponent(rest, format.upperCasePrefixes, exponent)) {
        if (isUnitOf(written, quantityOfUnit(format.unit))) {
            if (unit)
                *unit = restTyped;
            return Reading::UnitNotTaken;
        }
        const QChar first = rest.at(0);
        return first.isLetter() || first == QLatin1Char('%') ? Reading::OtherUnit : Reading::NotANumber;
    }
    // The decimal read with its exponent: "10 u" is 1e-05, where
    // 10 * 1e-6 would be 9.999999999999999e-06.
    QString mantissa = number;
    const int e = number.indexOf(QLatin1Char('e'), 0, Qt::CaseInsensitive);
    if (e >= 0) {
        mantissa = number.left(e);
        exponent += number.mid(e + 1).toInt(&ok);
        if (!ok)
            return Reading::NotANumber;
    }
    if (mantissa.endsWith(QLatin1Char('.')))
        mantissa += QLatin1Char('0');
    double scaled = (mantissa + QLatin1Char('e') + QString::number(exponent)).toDouble(&ok);
    if (!ok)
        scaled = v * std::pow(10.0, exponent);
    if (!std::isfinite(scaled))
        return Reading::NotANumber;
    value = scaled;
    return Reading::Number;
}

bool QtNumericEdit::parseNumber(const QString& input, const Format& format, double& value)
{
    return readNumber(input, format, value) == Reading::Number;
}

QString QtNumericEdit::editNoteLine(EditNote note, const QString& field, const QString& typed, const QString& kept,
                                    const Format& format)
{
    switch (note) {
    case EditNote::NotANumber:
        return tr("%1: \"%2\" is not a number; %3 is kept.").arg(field, typed, kept);
    case EditNote::OtherUnit:
        return tr("%1: \"%2\" is not %3; %4 is kept.").arg(field, typed, quantityOf(format.unit), kept);
    case EditNote::AboveLimit:
        return tr("%1: %2 is above the limit of %3; %3 is used.").arg(field, typed, kept);
    case EditNote::BelowLimit:
        return tr("%1: %2 is below the limit of %3; %3 is used.").arg(field, typed, kept);
    case EditNote::AboveSensorLimit:
        return tr("%1: %2 is above the sensor's limit of %3; %3 is used, the setting is kept.").arg(field, typed, kept);
    case EditNote::BelowSensorLimit:
        return tr("%1: %2 is below the sensor's limit of %3; %3 is used, the setting is kept.").arg(field, typed, kept);
    case EditNote::Rounded:
        return tr("%1: %2 is rounded; %3 is used.").arg(field, typed, kept);
    }
    return QString();
}

QString QtNumericEdit::unitNotTakenLine(const QString& field, const QString& typed, const QString& unit,
                                        const QString& kept, const Format& format, double min, double max)
{
    return tr("%1: \"%2\" is in %3, which the field does not take; it takes %4, from %5 to %6; %7 is kept.")
        .arg(field, typed, unit, format.unit, formatNumber(min, format, false).trimmed(),
             formatNumber(max, format, false).trimmed(), kept);
}

namespace {

// A value at enough digits to differ from a limit it passed, or from the
// value the field's digits make of it: at least six after the prefix, more
// where the value has them.
QString exactText(double v, const QtNumericEdit::Format& format)
{
    QtNumericEdit::Format exact = format;
    exact.whole = false;
    QString text;
    for (exact.decimals = std::max(exact.decimals, 6); exact.decimals <= 12; ++exact.decimals) {
        text = QtNumericEdit::formatNumber(v, exact, false).trimmed();
        double read = 0;
        if (QtNumericEdit::parseNumber(text, exact, read) && QtNumericEdit::isEqual(read, v))
            break;
    }
    return text;
}

} // namespace

QString QtNumericEdit::heldLine(const QString& field, double value, double min, double max, const Format& format,
                                bool sensorLimit, const QString& kept, bool choiceKept)
{
    if (!(min <= max) || std::isnan(value) || isWithinLimits(value, min, max))
        return QString();
    const bool below = isBelowLimit(value, min);
    const QString typed = exactText(value, format);
    const QString limit = formatNumber(below ? min : max, format, false).trimmed();
    if (!kept.isEmpty()) {
        const QString line = sensorLimit
            ? (below ? tr("%1: %2 is below the sensor's limit of %3; %3 is used, the setting %4 is kept.")
                     : tr("%1: %2 is above the sensor's limit of %3; %3 is used, the setting %4 is kept."))
            : (below ? tr("%1: %2 is below the limit of %3; %3 is used, the setting %4 is kept.")
                     : tr("%1: %2 is above the limit of %3; %3 is used, the setting %4 is kept."));
        return line.arg(field, typed, limit, kept);
    }
    if (choiceKept && !sensorLimit)
        return (below ? tr("%1: %2 is below the limit of %3; %3 is used, the setting is kept.")
                      : tr("%1: %2 is above the limit of %3; %3 is used, the setting is kept."))
            .arg(field, typed, limit);
    const EditNote note = below ? (sensorLimit ? EditNote::BelowSensorLimit : EditNote::BelowLimit)
                                : (sensorLimit ? EditNote::AboveSensorLimit : EditNote::AboveLimit);
    return editNoteLine(note, field, typed, limit, format);
}

QString QtNumericEdit::heldChoiceLine() const
{
    return m_keepChosen ? heldLine(fieldName(), m_chosen, m_minimum, m_maximum, m_format, hasSensorLimits(), QString(), true)
                        : QString();
}

bool QtNumericEdit::hasSensorLimits() const
{
    return !m_rowMark || m_minimum != m_rowMark->row.lo || m_maximum != m_rowMark->row.hi;
}

bool QtNumericEdit::hasLineOwner() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&QtNumericEdit::editLine));
}

void QtNumericEdit::sayEdit(const QString& line, bool keptChoiceHeld)
{
    if (line.isEmpty())
        return;
    if (hasLineOwner())
        emit editLine(line, keptChoiceHeld);
    else
        Tracer::traceInfo(line);
}

double QtNumericEdit::shownValue(double v, double min, double max, const Format& format)
{
    const double within = held(v, min, max);
    double shown = within;
    if (!parseNumber(formatNumber(within, format, false), format, shown))
        shown = within;
    return shown;
}

QString QtNumericEdit::formatValue(double v) const { return formatNumber(v, m_format, hasFocus()); }

bool QtNumericEdit::parseValue(const QString& text, double& value) const
{
    return parseNumber(text, m_format, value);
}

void QtNumericEdit::showText(const QString& text)
{
    const int pos = cursorPosition();
    QLineEdit::setText(text);
    if (pos <= text.size())
        setCursorPosition(pos);
}

void QtNumericEdit::setVal(double dVal)
{
    if (std::isnan(dVal))
        return;
    const double v = held(dVal, m_minimum, m_maximum);
    if (!m_limiting && m_keepers == 0)
        m_chosen = m_keepChosen && std::isfinite(dVal) ? dVal : v;
    const QString text = formatValue(v);
    if (text == m_lastText)
        return;
    m_lastText = text;
    double shown = v;
    if (!parseValue(text, shown))
        shown = v;
    const bool differs = !isEqual(shown, m_value);
    m_value = shown;
    showText(text);
    if (differs)
        emit valueUpdated(m_value);
}

void QtNumericEdit::setVal(double dMin, double dMax, double dVal)
{
    m_minimum = dMin;
    m_maximum = dMax;
    updateToolTip();
    setVal(dVal);
}

void QtNumericEdit::setToolTip(const QString& sTT)
{
    m_toolTipText = sTT;
    updateToolTip();
}

void QtNumericEdit::setText(const QString& text) { QLineEdit::setText(text); }

void QtNumericEdit::editingFinished()
{
    // Qt emits the signal again when the field loses the focus, to a menu
    // or another window too: the text it then holds is the one the field
    // showed, which is no new choice of the user's. Only an edit, or a
    // text put in since, is one.
    if (!isModified() && text() == m_lastText) {
        reshow();
        return;
    }
    double v = 0.0;
    QString unit;
    const Reading reading = readNumber(text(), m_format, v, &unit);
    if (reading != Reading::Number) {
        const QString refused = text();
        showText(m_lastText);
        // The user must see that the field kept its value.
        const QString kept = m_lastText.trimmed();
        sayEdit(reading == Reading::UnitNotTaken
                    ? unitNotTakenLine(fieldName(), refused, unit, kept, m_format, m_minimum, m_maximum)
                    : editNoteLine(reading == Reading::OtherUnit ? EditNote::OtherUnit : EditNote::NotANumber,
                                   fieldName(), refused, kept, m_format),
                false);
        return;
    }
    const double typed = v;
    m_typed = typed;
    // A kept choice is held to the field's own limits (its row's limits of
    // a choice) first. The limits of the moment (a sensor's) then hold only
    // what is shown.
    double choice = typed;
    double least = 0;
    double most = 0;
    const bool choiceHeld = m_keepChosen && m_rowMark && m_rowMark->row.choiceLimits(&least, &most)
                            && least <= most && !isWithinLimits(typed, least, most);
    if (choiceHeld)
        choice = clampToLimits(typed, least, most);
    v = held(choice, m_minimum, m_maximum);
    const QString shownText = formatValue(v);
    const QString previous = m_lastText;
    m_lastText = shownText;
    showText(shownText);
    double shown = v;
    if (parseValue(shownText, shown))
        v = shown;
    // One line for the edit, naming the one value used: held at a limit
    // (of the moment, or of a choice, with the setting kept where it is not
    // what was typed), or rounded to the digits the field shows.
    const bool limited = m_minimum <= m_maximum && !isWithinLimits(choice, m_minimum, m_maximum);
    QString line;
    if (limited)
        line = heldLine(fieldName(), typed, m_minimum, m_maximum, m_format, m_keepChosen && hasSensorLimits(),
                        choiceHeld ? formatNumber(choice, m_format, false).trimmed() : QString(), m_keepChosen);
    else if (choiceHeld)
        line = heldLine(fieldName(), typed, least, most, m_format, false);
    else if (!isEqual(v, typed))
        line = editNoteLine(EditNote::Rounded, fieldName(), exactText(typed, m_format), shownText.trimmed(), m_format);
    // What was chosen stays the choice; the limits hold what is shown.
    const double chosenBefore = m_chosen;
    if (m_keepChosen)
        m_chosen = isWithinLimits(choice, m_minimum, m_maximum) ? v : choice;
    else
        m_chosen = v;
    // Said with the choice in place: the owner notes the hold it leaves.
    sayEdit(line, m_keepChosen && (limited || choiceHeld));
    if (isEqual(v, m_value)) {
        // A new choice the limits hold at the value shown is news too.
        if (m_keepChosen && !isEqual(m_chosen, chosenBefore))
            emit valueUpdated(m_value);
        return;
    }
    m_value = v;
    Tracer::traceDebug(QStringLiteral("QtNumericEdit('%1')::editingFinished(): update %2 to %3")
                           .arg(objectName(), previous, shownText));
    emit valueUpdated(m_value);
}

QString QtNumericEdit::fieldName() const
{
    // The form names each field as the user reads it (its row's label).
    return accessibleName().isEmpty() ? objectName() : accessibleName();
}

void QtNumericEdit::reshow()
{
    const QString text = formatValue(m_value);
    if (text == m_lastText)
        return;
    m_lastText = text;
    showText(text);
}

void QtNumericEdit::slotClear()
{
    showText(QString());
}

void QtNumericEdit::slotToMin() { setVal(m_minimum); }

void QtNumericEdit::slotToMax() { setVal(m_maximum); }

void QtNumericEdit::setupCommon(double min, double max, double val, bool count)
{
    m_count = count;
    m_format.whole = count;
    m_minimum = min;
    m_maximum = max;
    m_format.exponentFormat = false;
    m_steppingEnabled = true;
    updateToolTip();
    setVal(val);
}

void QtNumericEdit::setup(double min, double max, double val, int decimals, const QString& unit, bool prefixes)
{
    m_format.unit = unit;
    m_format.prefixesEnabled = prefixes;
    m_format.upperCasePrefixes = false;
    m_format.decimals = decimals;
    double x = val;
    if (std::fabs(val) <= kTiny)
        x = max;
    if (std::fabs(x) <= kTiny || !std::isfinite(x))
        m_step = 1.0;
    else
        m_step = std::pow(10.0, std::trunc(std::log10(std::fabs(x) / 10.0)));
    setupCommon(min, max, val);
}

void QtNumericEdit::setupFrequency(double min, double max, double val, int decimals)
{
    m_format.unit = QStringLiteral("Hz");
    m_format.prefixesEnabled = true;
    m_format.upperCasePrefixes = true;
    m_format.decimals = decimals;
    m_step = (min > 0.0 && std::isfinite(min)) ? std::pow(10.0, std::trunc(std::log10(min))) : 1.0;
    setupCommon(min, max, val);
}

void QtNumericEdit::setupInteger(qint64 min, qint64 max, qint64 val)
{
    m_format.unit.clear();
    m_format.prefixesEnabled = false;
    m_format.upperCasePrefixes = true;
    m_format.decimals = 0;
    m_step = 1.0;
    setupCommon(double(min), double(max), double(val), true);
}

void QtNumericEdit::setupPercent(double min, double max, double val, int decimals)
{
    m_format.unit = QStringLiteral("%");
    m_format.prefixesEnabled = false;
    m_format.upperCasePrefixes = false;
    m_format.decimals = decimals;
    m_step = 1.0;
    setupCommon(min, max, val);
}

void QtNumericEdit::setupSeconds(double min, double max, double val, int decimals)
{
    m_format.unit = QStringLiteral("s");
    m_format.prefixesEnabled = true;
    m_format.upperCasePrefixes = false;
    m_format.decimals = decimals;
    m_step = 1.0;
    setupCommon(min, max, val);
}

void QtNumericEdit::setupDecibel(double min, double max, double val, int decimals)
{
    m_format.unit = QStringLiteral("dB");
    m_format.prefixesEnabled = false;
    m_format.upperCasePrefixes = false;
    m_format.decimals = decimals;
    m_step = 1.0;
    setupCommon(min, max, val);
}

void QtNumericEdit::setMinimum(double min)
{
    if (min == m_minimum || std::isnan(min))
        return;
    m_minimum = min;
    updateToolTip();
    applyLimits();
}

void QtNumericEdit::setMaximum(double max)
{
    if (max == m_maximum || std::isnan(max))
        return;
    m_maximum = max;
    updateToolTip();
    applyLimits();
}

void QtNumericEdit::setKeepsChosenValue(bool on)
{
    m_keepChosen = on;
    m_chosen = m_value;
}

void QtNumericEdit::applyLimits()
{
    const double wanted = m_keepChosen ? m_chosen : m_value;
    const double v = held(wanted, m_minimum, m_maximum);
    if (v == m_value)
        return;
    m_limiting = m_keepChosen;
    setVal(v);
    m_limiting = false;
}

void QtNumericEdit::setStep(double step)
{
    if (!(std::fabs(step) > kTiny) || step == m_step)
        return;
    m_step = step;
    m_steppingEnabled = true;
    updateToolTip();
    emit stepChanged(m_step);
}

void QtNumericEdit::setDecimals(int decimals)
{
    if (decimals == m_format.decimals || decimals < 0 || decimals > 12)
        return;
    m_format.decimals = decimals;
    const QString text = formatValue(m_value);
    if (text == m_lastText)
        return;
    double shown = m_value;
    if (parseValue(text, shown))
        m_value = shown;
    m_lastText = text;
    showText(text);
    emit valueUpdated(m_value);
}

void QtNumericEdit::setUnit(const QString& unit)
{
    if (unit == m_format.unit)
        return;
    m_format.unit = unit;
    m_lastText = formatValue(m_value);
    showText(m_lastText);
    updateToolTip();
}

void QtNumericEdit::setExponentFormat(bool on)
{
    m_format.exponentFormat = on;
    showText(formatValue(m_value));
    m_lastText = text();
    updateToolTip();
}

void QtNumericEdit::setPrefixEnabled(bool on) { m_format.prefixesEnabled = on; }

void QtNumericEdit::setWhole(bool on)
{
    if (on == m_format.whole)
        return;
    m_format.whole = on;
    m_lastText = formatValue(m_value);
    showText(m_lastText);
    updateToolTip();
}

void QtNumericEdit::updateToolTip()
{
    QString tip = m_toolTipText;
    if (!tip.isEmpty())
        tip += QLatin1Char('\n');
    tip += QStringLiteral(" Min = ") + formatValue(m_minimum);
    tip += QStringLiteral("\n Max = ") + formatValue(m_maximum);
    if (m_steppingEnabled)
        tip += QStringLiteral("\n Step = ") + formatValue(m_step);
    QLineEdit::setToolTip(tip);
}

void QtNumericEdit::stepFromCursor()
{
    const QString t = text();
    static const QRegularExpression numberChar(QStringLiteral("[\\d\\.\\+\\-eE]"));
    int last = -1;
    for (int i = t.size() - 1; i >= 0; --i) {
        if (numberChar.match(t, i, QRegularExpression::NormalMatch, QRegularExpression::AnchoredMatchOption)
                .hasMatch()) {
            last = i;
            break;
        }
    }
    if (last < 0)
        return;
    const int end = last + 1;
    int d = t.indexOf(QLatin1Char('.'));
    if (d < 0)
        d = end;
    const int c = std::min(cursorPosition(), end);
    double x = std::pow(10.0, double(d - c));
    if (x < 1.0)
        x *= 10.0;

    QString rest = t.simplified();
    int k = 0;
    while (k < rest.size()) {
        const QChar ch = rest[k];
        if (ch.isDigit() || ch == QLatin1Char('.') || ch == QLatin1Char('-') || ch == QLatin1Char('+')
            || ch == QLatin1Char('e') || ch == QLatin1Char('E') || ch == QLatin1Char(' '))
            ++k;
        else
            break;
    }
    rest = rest.mid(k);
    double step = 0.0;
    const double before = m_step;
    if (parseValue(QString::number(x, 'g') + rest, step) && std::isfinite(step) && step != 0.0)
        m_step = std::fabs(step);
    updateToolTip();
    if (m_step != before)
        emit stepChanged(m_step);
}

void QtNumericEdit::stepBy(bool up)
{
    const double v = up ? m_value + m_step : m_value - m_step;
    if (isWithinLimits(v, m_minimum, m_maximum))
        setVal(v);
}

void QtNumericEdit::keyPressEvent(QKeyEvent* event)
{
    stepFromCursor();
    if (m_steppingEnabled && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        stepBy(event->key() == Qt::Key_Up);
        event->accept();
    } else {
        QLineEdit::keyPressEvent(event);
    }
    stepFromCursor();
}

void QtNumericEdit::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    if (isReadOnly() || !m_steppingEnabled || delta == 0) {
        event->ignore();
        return;
    }
    stepFromCursor();
    stepBy(delta > 0);
    event->accept();
}

void QtNumericEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    selectAll();
    m_selectAllOnClick = true;
    const QString before = text();
    // The value shown, padded: the choice held behind it stays.
    reshow();
    // Padding the decimals replaces the text; keep it selected for typing.
    if (text() != before)
        selectAll();
    event->accept();
    stepFromCursor();
}

void QtNumericEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Once a menu has had the focus, Qt no longer says editing finished when
    // the focus leaves: what was typed is taken, and the text shown without
    // the focus's padding, all the same. A second call finds nothing new.
    if (event->reason() != Qt::PopupFocusReason)
        editingFinished();
}

void QtNumericEdit::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    if (m_selectAllOnClick) {
        selectAll();
        m_selectAllOnClick = false;
    }
    stepFromCursor();
}

void QtNumericEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    QLineEdit::mouseDoubleClickEvent(event);
    selectAll();
}

QMenu* QtNumericEdit::createContextMenu()
{
    QMenu* menu = new QMenu(this);
    menu->addAction(tr("Clear All"), this, &QtNumericEdit::slotClear);
    menu->addSeparator();
    menu->addAction(tr("Set to Min"), this, &QtNumericEdit::slotToMin);
    menu->addAction(tr("Set to Max"), this, &QtNumericEdit::slotToMax);
    menu->addSeparator();
    return menu;
}

void QtNumericEdit::contextMenuEvent(QContextMenuEvent* event)
{
    if (isReadOnly()) {
        event->ignore();
        return;
    }
    QMenu* menu = createContextMenu();
    menu->exec(event->globalPos());
    delete menu;
}
