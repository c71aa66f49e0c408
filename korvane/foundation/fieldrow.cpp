/*
 * Turns one row's description into stored numbers, limits, names and a set-up field. Reading
 * converts from the file's unit first and only then applies limits, so limits, defaults and steps
 * are all compared in the state's unit; writing converts back. Setting up a field ends by naming
 * it, which leaves a copy of the row on the field as its mark. Later naming calls check that mark
 * to see whether anything has to change.
 */
#include "foundation/fieldrow.h"

#include "foundation/settingsvalues.h"

#include <QCoreApplication>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <memory>

FieldRow::FieldRow(const char* label, const char* key, double def, double lo, double hi, double stepDef,
                   const QtNumericEdit::Format& format, const char* stepKey)
    : label(QLatin1String(label))
    , key(QLatin1String(key))
    , def(def)
    , lo(lo)
    , hi(hi)
    , stepKey(QLatin1String(stepKey))
    , stepDef(stepDef)
    , format(format)
{
}

QString FieldRow::name(int channel) const
{
    const QString text = context.isEmpty()
        ? label
        : QCoreApplication::translate(context.toLatin1().constData(), label.toUtf8().constData());
    // The number goes in after the translation, because the lookup needs the label with its "%1"
    // still in place.
    return numberedText(text, channel);
}

double FieldRow::shown(double v) const
{
    double shown = v;
    // Writing the value as text and parsing it back gives exactly the digits the format keeps;
    // text that does not parse leaves the value as it was.
    return QtNumericEdit::parseNumber(QtNumericEdit::formatNumber(v, format, false), format, shown) ? shown : v;
}

double FieldRow::fromStore(double v) const
{
    return stored == Stored::Microseconds ? v * 0.000001 : v;
}

double FieldRow::toStore(double v) const
{
    // Fifteen digits drop the noise of the multiplication: a product of 12.299999999999999 is
    // stored as 12.3.
    return stored == Stored::Microseconds ? QString::number(v * 1000000.0, 'g', 15).toDouble() : v;
}

double FieldRow::readValue(const QSettings& s, const QString& key) const
{
    // A key that is missing or holds no number gives the default as it is.
    if (!s.contains(key))
        return def;
    // The fallback is passed in the file's unit since the result is converted back: a default of
    // 0.001 s goes in as 1000.
    const double v = fromStore(settingsDouble(&s, key, toStore(def)));
    if (read == Read::AsStored)
        return v;
    const double held = std::max(lo, std::min(hi, v));
    return read == Read::HeldShown ? shown(held) : held;
}

bool FieldRow::choiceLimits(double* least, double* most) const
{
    // Both bounds must be set; one alone is ignored.
    if (!std::isnan(choiceLo) && !std::isnan(choiceHi)) {
        *least = choiceLo;
        *most = choiceHi;
        return true;
    }
    // What a read holds to, typing holds to as well.
    if (read == Read::AsStored)
        return false;
    *least = lo;
    *most = hi;
    return true;
}

double FieldRow::readStep(const QSettings& s, const QString& key, double before) const
{
    if (!s.contains(key))
        return stepDef;
    // A step that is no positive number would turn the arrows round.
    const double step = fromStore(settingsDouble(&s, key, toStore(stepDef)));
    // Compared after conversion: a stored 5 in microseconds is 0.000005 and passes, while zero, a
    // negative or NaN falls through.
    if (step > 1e-12)
        return step;
    return std::isnan(stepOfNothing) ? before : stepOfNothing;
}

void FieldRow::setUp(QtNumericEdit* field, int channel) const
{
    if (count) {
        field->setupInteger(qint64(lo), qint64(hi), qint64(def));
        field->setPrefixEnabled(format.prefixesEnabled);
    } else if (format.upperCasePrefixes)
        field->setupFrequency(lo, hi, def, format.decimals);
    else
        field->setup(lo, hi, def, format.decimals, format.unit, format.prefixesEnabled);
    if (format.exponentFormat)
        field->setExponentFormat(true);
    field->setWhole(format.whole);
    field->setStep(stepDef);
    nameField(field, channel);
}

void FieldRow::nameField(QtNumericEdit* field, int channel) const
{
    const FieldRowMark* mark = field->rowMark();
    // Limits and format are not compared, so a row differing only in those keeps the old mark.
    if (mark && mark->channel == channel && mark->row.key == key && mark->row.label == label
        && mark->row.context == context)
        return;
    field->setAccessibleName(name(channel));
    field->setRowMark(std::make_shared<const FieldRowMark>(FieldRowMark{*this, channel}));
}

namespace fieldformat {

QtNumericEdit::Format plain(const QString& unit, int decimals, bool prefixes)
{
    QtNumericEdit::Format f;
    f.unit = unit;
    f.decimals = decimals;
    f.prefixesEnabled = prefixes;
    return f;
}

QtNumericEdit::Format seconds(int decimals) { return plain(QStringLiteral("s"), decimals, true); }
QtNumericEdit::Format percent(int decimals) { return plain(QStringLiteral("%"), decimals, false); }
QtNumericEdit::Format decibel(int decimals) { return plain(QStringLiteral("dB"), decimals, false); }
QtNumericEdit::Format level(int decimals) { return plain(QStringLiteral("dBm"), decimals, false); }

QtNumericEdit::Format hertz(int decimals)
{
    QtNumericEdit::Format f = plain(QStringLiteral("Hz"), decimals, true);
    // This flag makes setUp choose setupFrequency, which is given no unit.
    f.upperCasePrefixes = true;
    return f;
}

QtNumericEdit::Format wholeHertz()
{
    QtNumericEdit::Format f = hertz(0);
    f.whole = true;
    return f;
}

} // namespace fieldformat
