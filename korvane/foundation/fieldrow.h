#ifndef KVN_FOUNDATION_FIELDROW_H
#define KVN_FOUNDATION_FIELDROW_H

#include "foundation/qtnumericedit.h"

#include <QString>

#include <limits>

class QSettings;

// The text with the number in its "%1", if it has one.
inline QString numberedText(const QString& text, int n)
{
    return text.contains(QLatin1String("%1")) ? text.arg(n) : text;
}

// One stored number of a window, said once: its key, default and limits,
// the step of its arrows, how its field writes it and the name the user
// reads. A field table's entry (fieldtable.h) ties it to the member that
// keeps it and the field that shows it, so a default or a limit cannot
// disagree with itself. Every number is in the state's unit; `stored` says
// how the file holds it.
struct FieldRow {
    // How the file holds the value.
    enum class Stored {
        AsIs,
        // Seconds kept as microseconds.
        Microseconds,
    };
    // How a value read is taken.
    enum class Read {
        // As it stands: the field's and the sensor's limits hold only what
        // is shown and sent, never the choice.
        AsStored,
        // Held inside the row's limits as it stands.
        Held,
        // Held inside the row's limits, at the digits the field shows.
        HeldShown,
    };

    // The name the user reads, with its panel or channel where two fields
    // share a label; a "%1" takes the channel's number. It is translated in
    // `context` (the form whose label it is), as the label itself.
    QString label;
    QString context;
    QString key;
    double def = 0;
    double lo = 0;
    double hi = 0;
    // Empty: the step is not stored.
    QString stepKey;
    double stepDef = 1;
    QtNumericEdit::Format format;
    Stored stored = Stored::AsIs;
    // A whole count: the field takes no decimals and the file holds an
    // integer.
    bool count = false;
    Read read = Read::AsStored;
    // What a stored step of about nothing, or below nothing, gives; NaN
    // keeps the step before.
    double stepOfNothing = std::numeric_limits<double>::quiet_NaN();

    // The number in the key of the first channel: 1, or 0 where the keys
    // count from 0 while the labels count from 1.
    int keyFirst = 1;
    // A sensor receives it: its table's entry sends it (set by the table),
    // so a field shows what a sensor is told.
    bool sent = false;

    // Beyond these no value is a choice, whatever a sensor allows: a value
    // typed beyond them is held to them (and said) before a sensor's limits
    // hold what is shown. NaN: a row read held has its own limits, any
    // other none.
    double choiceLo = std::numeric_limits<double>::quiet_NaN();
    double choiceHi = std::numeric_limits<double>::quiet_NaN();

    FieldRow() = default;
    // A row of a field table, whose form the table names (the labels'
    // context); keys and labels as they stand.
    FieldRow(const char* label, const char* key, double def, double lo, double hi, double stepDef,
             const QtNumericEdit::Format& format, const char* stepKey = nullptr);
    // The row as a table writes it: the file's unit, how a value is read,
    // a count, what a stored step of nothing gives, where the keys count from.
    FieldRow& storedAs(Stored unit)
    {
        stored = unit;
        return *this;
    }
    FieldRow& readAs(Read how)
    {
        read = how;
        return *this;
    }
    FieldRow& asCount()
    {
        count = true;
        format.whole = true;
        return *this;
    }
    FieldRow& stepOfNothingGives(double step)
    {
        stepOfNothing = step;
        return *this;
    }
    FieldRow& keysFrom(int first)
    {
        keyFirst = first;
        return *this;
    }
    FieldRow& choicesWithin(double least, double most)
    {
        choiceLo = least;
        choiceHi = most;
        return *this;
    }
    // The limits of a choice (see choiceLo); false where there are none.
    bool choiceLimits(double* least, double* most) const;
    // A time given in microseconds, as a row in seconds writes it.
    static constexpr double microseconds(double us) { return us * 0.000001; }

    // The label as translated, with the channel's number where it has a "%1".
    QString name(int channel = 0) const;
    // The value as a field of the row's format shows it.
    double shown(double v) const;
    double fromStore(double v) const;
    // What the file holds: a time in microseconds has at most 15
    // significant digits, so the file does not move at every exit.
    double toStore(double v) const;
    // The value and the step under the row's keys (keys with a "%1" take
    // the channel), and the step a stored one leaves of `before`.
    double readValue(const QSettings& s, const QString& key) const;
    double readStep(const QSettings& s, const QString& key, double before) const;
    QString keyOf(int channel) const { return numberedText(key, channel - 1 + keyFirst); }
    QString stepKeyOf(int channel) const { return numberedText(stepKey, channel - 1 + keyFirst); }

    // The field's format, limits, starting value, step and the name its
    // refusal lines and the screen reader give.
    void setUp(QtNumericEdit* field, int channel = 0) const;
    // The name alone, for the channel the field shows now; the field keeps
    // the row with it.
    void nameField(QtNumericEdit* field, int channel) const;
};

// The row a field was set up from and its channel, kept on the field
// (QtNumericEdit::rowMark) so that what the field shows can be held
// against the row; none for a field with a set-up of its own.
struct FieldRowMark {
    FieldRow row;
    int channel = 0;
};

// Frequencies some sensor of the program measures at: beyond them no
// frequency is anyone's choice.
namespace fieldlimits {
constexpr double kLowestFrequency = 9e3;
constexpr double kHighestFrequency = 1.1e11;
} // namespace fieldlimits

// Formats the rows use.
namespace fieldformat {
QtNumericEdit::Format seconds(int decimals);
QtNumericEdit::Format percent(int decimals);
QtNumericEdit::Format decibel(int decimals);
QtNumericEdit::Format level(int decimals);
// Hertz with the prefixes a frequency takes (kHz, MHz, GHz).
QtNumericEdit::Format hertz(int decimals);
// Whole hertz (a clock's frequency): every digit shown that the value has.
QtNumericEdit::Format wholeHertz();
QtNumericEdit::Format plain(const QString& unit, int decimals, bool prefixes);
} // namespace fieldformat

#endif
