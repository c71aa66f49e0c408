#ifndef KVN_FOUNDATION_FIELDTABLE_H
#define KVN_FOUNDATION_FIELDTABLE_H

#include "foundation/fieldlinesayer.h"
#include "foundation/fieldrow.h"
#include "foundation/formbinding.h"
#include "foundation/qtnumericedit.h"
#include "foundation/sensorlimit.h"
#include "foundation/settingstable.h"
#include "foundation/settingsvalues.h"

#include <QSettings>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

// The limits a value is held in at the moment: a sensor's, what another
// field leaves of them, or the row's own.
struct FieldRange {
    double lo = 0;
    double hi = 0;

    bool operator==(const FieldRange& o) const { return lo == o.lo && hi == o.hi; }
};

// For a table whose numbers have no limits but their rows', or no form.
struct NoFieldLimits {
};
struct NoFieldForm {
};

// Where a state keeps a number: a member, an element of an array member
// (the channel's; channel 1 is the first element), or a whole count.
template <class State>
class FieldPlace
{
public:
    FieldPlace() = default;
    FieldPlace(std::nullptr_t) {}
    FieldPlace(double State::*member)
        : m_member(member)
        , m_real([member](State& s, int) -> double& { return s.*member; })
    {
    }
    FieldPlace(int State::*count)
        : m_countMember(count)
        , m_count([count](State& s, int) -> int& { return s.*count; })
    {
    }
    template <std::size_t N>
    FieldPlace(double (State::*array)[N])
        : m_arraySize(N)
        , m_isArray([array](const void* other) { return *static_cast<double (State::*const*)[N]>(other) == array; })
        , m_real([array](State& s, int channel) -> double& {
            Q_ASSERT(channel >= 1 && channel <= int(N));
            return (s.*array)[channel - 1];
        })
    {
    }

    explicit operator bool() const { return bool(m_real) || bool(m_count); }
    bool isCount() const { return bool(m_count); }
    // Kept in that member.
    bool is(double State::*member) const { return m_member && m_member == member; }
    bool is(int State::*member) const { return m_countMember && m_countMember == member; }
    template <std::size_t N>
    bool is(double (State::*array)[N]) const
    {
        return m_isArray && m_arraySize == N && m_isArray(&array);
    }
    double& real(State& s, int channel = 0) const { return m_real(s, channel); }
    int& count(State& s, int channel = 0) const { return m_count(s, channel); }
    double get(const State& s, int channel = 0) const
    {
        // The place is only read here.
        State& at = const_cast<State&>(s);
        return m_count ? double(m_count(at, channel)) : m_real(at, channel);
    }
    void copy(State& to, const State& from, int channel = 0) const
    {
        if (m_count)
            m_count(to, channel) = int(get(from, channel));
        else
            m_real(to, channel) = get(from, channel);
    }

private:
    double State::*m_member = nullptr;
    int State::*m_countMember = nullptr;
    std::size_t m_arraySize = 0;
    std::function<bool(const void*)> m_isArray;
    std::function<double&(State&, int)> m_real;
    std::function<int&(State&, int)> m_count;
};

// For a table whose entries name no rules of a window, or send nothing.
struct NoFieldWindow {
};
struct NoFieldRecord {
};

// A number as a record's member of type T holds it: a whole number (a
// count) rounded, within the type's range.
template <class T>
T asMemberValue(double v)
{
    if constexpr (std::is_integral_v<T>) {
        if (std::isnan(v))
            return T(0);
        const double lowest = double(std::numeric_limits<T>::lowest());
        const double highest = double(std::numeric_limits<T>::max());
        return T(std::llround(std::min(std::max(v, lowest), highest)));
    } else {
        return T(v);
    }
}

// What a window does with a field besides showing and keeping its value,
// where that differs from what every field does: functions of the window
// (`Window`) the binding calls, each under the name its entry gives it.
// None given: the field shows its value, is always enabled and an edit runs
// the binding's own reaction.
template <class Window>
struct FieldRules {
    // What the field shows in place of the value (the model's own while
    // the choice is not in use).
    double (Window::*shows)() const = nullptr;
    // Enabled while this holds.
    bool (Window::*enabledWhen)() const = nullptr;
    // What follows the user's edit, in place of the binding's own reaction.
    void (Window::*onEdit)() = nullptr;
    // What follows the value at each change, also one made elsewhere (a
    // view's scale), in place of a reaction to the user's edits.
    void (Window::*followedBy)() = nullptr;
    // Sets the field up before each showing, beyond its row (a unit that
    // follows the channel's).
    void (Window::*preparedBy)(QtNumericEdit* field, const FieldRow& row) const = nullptr;
    // What the sensor made of the value (NaN: nothing): shown over the
    // choice and sent in its place until the user's next edit or a change
    // of the limits, which clears it.
    double Window::*sensorValueIn = nullptr;
};

// One stored number of a window, tied once: its row (key, default, limits,
// step, format, the name the user reads), where the state keeps it and its
// step, the field of the form that shows it, where its limits of the moment
// are kept, whether those hold the choice, and the window's rules for it.
// Each slot is named where the entry is written:
//   Entry(FieldRow(...)).keptIn(&S::x).stepIn(&S::xStep).shownBy(&U::le_x)
//       .heldIn(&L::x).keepsChoice().enabledWhen(&W::triggered)
template <class State, class Form = NoFieldForm, class Limits = NoFieldLimits, class Window = NoFieldWindow,
          class Record = NoFieldRecord>
struct FieldEntry {
    explicit FieldEntry(FieldRow row)
        : row(std::move(row))
    {
    }

    // The member that keeps the value (an array member: the channels').
    FieldEntry& keptIn(FieldPlace<State> place)
    {
        value = std::move(place);
        return *this;
    }
    // The member that keeps its step, where the step is stored.
    FieldEntry& stepIn(FieldPlace<State> place)
    {
        step = std::move(place);
        return *this;
    }
    // The field of the form that shows it.
    FieldEntry& shownBy(QtNumericEdit* Form::*f)
    {
        field = f;
        return *this;
    }
    // The range of the limits of the moment (a sensor's) that holds it.
    FieldEntry& heldIn(FieldRange Limits::*r)
    {
        range = r;
        return *this;
    }
    // Those limits hold what the field shows and what is sent, never the
    // choice.
    FieldEntry& keepsChoice()
    {
        choiceKept = true;
        return *this;
    }
    // The choice is the one used only while this flag of the state is set;
    // otherwise the sensor's own value, kept in the limits, is (an aperture
    // not set by hand).
    FieldEntry& ownWhile(bool State::*flag, double Limits::*sensorOwn)
    {
        ownFlag = flag;
        sensorOwnValue = sensorOwn;
        return *this;
    }
    // Where the record sent to the sensor takes the value: the table's
    // fill() writes there what is sent of it.
    template <class T>
    FieldEntry& sentTo(T Record::*member)
    {
        sendTo = [member](Record& r, double v) { r.*member = asMemberValue<T>(v); };
        return *this;
    }
    FieldEntry& shows(double (Window::*f)() const)
    {
        rules.shows = f;
        return *this;
    }
    FieldEntry& enabledWhen(bool (Window::*f)() const)
    {
        rules.enabledWhen = f;
        return *this;
    }
    FieldEntry& onEdit(void (Window::*f)())
    {
        rules.onEdit = f;
        return *this;
    }
    FieldEntry& followedBy(void (Window::*f)())
    {
        rules.followedBy = f;
        return *this;
    }
    FieldEntry& preparedBy(void (Window::*f)(QtNumericEdit*, const FieldRow&) const)
    {
        rules.preparedBy = f;
        return *this;
    }
    FieldEntry& sensorValueIn(double Window::*v)
    {
        rules.sensorValueIn = v;
        return *this;
    }

    FieldPlace<State> value;
    // None: no step is kept.
    FieldPlace<State> step;
    // None where no number field shows it (a box of counts).
    QtNumericEdit* Form::*field = nullptr;
    // None: the row's own limits are the only ones.
    FieldRange Limits::*range = nullptr;
    bool choiceKept = false;
    // None: the choice is always the one used.
    bool State::*ownFlag = nullptr;
    double Limits::*sensorOwnValue = nullptr;
    // None: no record takes it.
    std::function<void(Record&, double)> sendTo;
    FieldRules<Window> rules;
    FieldRow row;
};

// A window's stored numbers, one entry each. The settings table's rows
// (read, write in the row's stored unit, reset: the state's defaults), the
// limits' defaults, the fields' set-up and binding, what is sent, and the
// names that hold and refusal lines give all come from the entries.
template <class State, class Form = NoFieldForm, class Limits = NoFieldLimits, class Window = NoFieldWindow,
          class Record = NoFieldRecord>
class FieldTable
{
public:
    using Entry = FieldEntry<State, Form, Limits, Window, Record>;

    // `context`: the form whose labels the rows' are, for rows that name
    // none of their own.
    explicit FieldTable(std::vector<Entry> entries, const QString& context = QString())
        : m_entries(std::move(entries))
    {
        for (Entry& e : m_entries) {
            if (e.row.context.isEmpty())
                e.row.context = context;
            e.row.sent = bool(e.sendTo);
        }
    }

    typename std::vector<Entry>::const_iterator begin() const { return m_entries.begin(); }
    typename std::vector<Entry>::const_iterator end() const { return m_entries.end(); }

    // The entry of the number kept in that member (an array member: its
    // channels'). A member no entry keeps is a table written wrong: the
    // program ends at once with that said, whatever the build.
    template <class Member>
    const Entry& of(Member member) const
    {
        for (const Entry& e : m_entries) {
            if (e.value.is(member))
                return e;
        }
        qFatal("FieldTable::of: no entry of the table of %s keeps that member",
               m_entries.empty() ? "no rows" : qPrintable(m_entries.front().row.context));
    }

    // Each number (a count as an integer) and its step where kept, as rows
    // of `t` in the table's order, with the channel's keys, below `prefix`
    // where windows share the table. `nest` gives the table's state inside
    // t's (a member, a channel's record).
    template <class Outer, class Nest>
    void addTo(SettingsTable<Outer>& t, Nest nest, int channel = 0, const QString& prefix = QString()) const
    {
        for (const Entry& e : m_entries) {
            const FieldRow& row = e.row;
            const FieldPlace<State> value = e.value;
            const QString key = prefix + row.keyOf(channel);
            if (value.isCount()) {
                t.custom(
                    key,
                    [row, key, value, nest, channel](const QSettings& s, Outer& o) {
                        const int v = settingsInt(&s, key, int(row.def));
                        value.count(nest(o), channel) = row.read == FieldRow::Read::AsStored
                            ? v
                            : std::min(std::max(v, int(row.lo)), int(row.hi));
                    },
                    [key, value, nest, channel](QSettings& s, const Outer& o) {
                        s.setValue(key, value.count(nest(const_cast<Outer&>(o)), channel));
                    },
                    [e, nest, channel](Outer& o) { resetValue(e, nest(o), channel); });
                continue;
            }
            t.custom(
                key,
                [row, key, value, nest, channel](const QSettings& s, Outer& o) {
                    value.real(nest(o), channel) = row.readValue(s, key);
                },
                [row, key, value, nest, channel](QSettings& s, const Outer& o) {
                    s.setValue(key, row.toStore(value.get(nest(const_cast<Outer&>(o)), channel)));
                },
                [e, nest, channel](Outer& o) { resetValue(e, nest(o), channel); });
            if (!e.step)
                continue;
            const FieldPlace<State> step = e.step;
            const QString stepKey = prefix + row.stepKeyOf(channel);
            t.custom(
                stepKey,
                [row, stepKey, step, nest, channel](const QSettings& s, Outer& o) {
                    double& place = step.real(nest(o), channel);
                    place = row.readStep(s, stepKey, place);
                },
                [row, stepKey, step, nest, channel](QSettings& s, const Outer& o) {
                    s.setValue(stepKey, row.toStore(step.get(nest(const_cast<Outer&>(o)), channel)));
                },
                [e, nest, channel](Outer& o) { resetStep(e, nest(o), channel); });
        }
    }
    void addTo(SettingsTable<State>& t, int channel = 0) const
    {
        addTo(t, [](State& s) -> State& { return s; }, channel);
    }

    // Each number and step as its row gives it, where no settings table
    // resets the state (a channel made anew).
    void reset(State& s, int channel = 0) const
    {
        for (const Entry& e : m_entries) {
            resetValue(e, s, channel);
            if (e.step)
                resetStep(e, s, channel);
        }
    }

    // Each range its row's limits: the limits before a sensor's.
    void resetLimits(Limits& limits) const
    {
        if constexpr (hasLimits) {
            for (const Entry& e : m_entries) {
                if (e.range)
                    limits.*e.range = {e.row.lo, e.row.hi};
            }
        }
    }

    // What is used of a value (sent, and what the form shows): held inside
    // the range at the digits its field shows, unless those digits leave it
    // (a limit stated in more digits than the field shows is used as it
    // stands). Limits that cross give the lower.
    static double used(const FieldRow& row, double v, const FieldRange& r)
    {
        const double held = r.lo <= r.hi ? clampToLimits(v, r.lo, r.hi) : r.lo;
        const double shown = row.shown(held);
        return isWithinLimits(shown, r.lo, r.hi) ? shown : held;
    }
    // The entry's value in the state, inside its limits of the moment (the
    // row's own where it keeps none).
    double used(const Entry& e, const State& s, const Limits& limits, int channel = 0) const
    {
        return used(e.row, e.value.get(s, channel), rangeOf(e, limits));
    }
    // The line that says the entry's value is held at its limits of the
    // moment, in the words of a field that keeps its choice, under `name`
    // (a value its field does not show: another channel's); empty within them.
    QString heldLine(const Entry& e, const State& s, const Limits& limits, const QString& name,
                     int channel = 0) const
    {
        const FieldRange r = rangeOf(e, limits);
        // The row's own limits are no sensor's (one the window does not measure).
        const bool sensorLimit = !(r == FieldRange{e.row.lo, e.row.hi});
        return QtNumericEdit::heldLine(name, e.value.get(s, channel), r.lo, r.hi, e.row.format, sensorLimit, QString(),
                                       true);
    }
    // The same, for a number with no limits but its row's.
    double used(const Entry& e, const State& s, int channel = 0) const
    {
        return used(e.row, e.value.get(s, channel), FieldRange{e.row.lo, e.row.hi});
    }

    // What is sent of the entry's value: the sensor's own while the entry's
    // flag leaves the choice unused; else what the sensor made of it where
    // it made something, else the value; either held as `used` holds it.
    double sent(const Entry& e, const State& s, const Limits& limits, const Window* w = nullptr,
                int channel = 0) const
    {
        if constexpr (hasLimits) {
            if (e.ownFlag && !(s.*e.ownFlag))
                return limits.*e.sensorOwnValue;
        }
        const double sensor = w && e.rules.sensorValueIn ? w->*e.rules.sensorValueIn
                                                         : std::numeric_limits<double>::quiet_NaN();
        return used(e.row, std::isfinite(sensor) ? sensor : e.value.get(s, channel), rangeOf(e, limits));
    }
    // The record's numbers, each as sent() gives it: the one road from the
    // state to what the sensor receives.
    void fill(Record& r, const State& s, const Limits& limits, const Window* w = nullptr, int channel = 0) const
    {
        for (const Entry& e : m_entries) {
            if (e.sendTo)
                e.sendTo(r, sent(e, s, limits, w, channel));
        }
    }
    // The same, for numbers with no limits but their rows'.
    void fill(Record& r, const State& s) const { fill(r, s, Limits()); }
    // Only the numbers a range of the limits holds: what new limits may
    // change of a record sent before.
    void fillLimited(Record& r, const State& s, const Limits& limits) const
    {
        for (const Entry& e : m_entries) {
            if (e.range && e.sendTo)
                e.sendTo(r, sent(e, s, limits));
        }
    }

    // Where a form's fields find what they show: the binding, the form and
    // the state of the moment (the channel or the page shown: where a
    // change of the user's goes), and, named where the table is bound,
    // whatever else the form needs:
    //   fields().bind(Binder(binding, form, [this]() -> S& { return m_state; })
    //                     .limitsIn([this]() -> const L& { return limits; })
    //                     .rulesOf(this).afterEdit(send));
    class Binder
    {
    public:
        Binder(FormBinding& binding, const Form& form, std::function<State&()> place)
            : m_binding(binding), m_form(form), m_place(std::move(place))
        {
        }
        // What the fields show, where other than the place (a channel as
        // its controls can show it).
        Binder& showing(std::function<State()> shown)
        {
            m_shown = std::move(shown);
            return *this;
        }
        // The limits of the moment; none: the rows' own.
        Binder& limitsIn(std::function<const Limits&()> limits)
        {
            m_limits = std::move(limits);
            return *this;
        }
        // The channel the fields show and name; none: 0.
        Binder& channelFrom(std::function<int()> channel)
        {
            m_channel = std::move(channel);
            return *this;
        }
        // The form whose labels name the fields, where the table serves
        // several forms; none: the table's.
        Binder& labelledIn(const QString& context)
        {
            m_context = context;
            return *this;
        }
        // The window whose functions the entries' rules name.
        Binder& rulesOf(Window* window)
        {
            m_window = window;
            return *this;
        }
        // What follows the user's edit of any field whose entry names no
        // reaction of its own (the settings sent).
        Binder& afterEdit(std::function<void()> edited)
        {
            m_edited = std::move(edited);
            return *this;
        }
        // When every field whose entry names no condition of its own is
        // enabled (the channel is active); none: always.
        Binder& enabledWhile(std::function<bool()> enabled)
        {
            m_enabled = std::move(enabled);
            return *this;
        }
        // Who says the lines of the fields' edits, where the binding names
        // nobody (a window's names the window); none: each field itself.
        Binder& holdsSaidBy(FieldLineSayer* sayer)
        {
            m_sayer = sayer;
            return *this;
        }

    private:
        friend class FieldTable;
        FormBinding& m_binding;
        const Form& m_form;
        std::function<State&()> m_place;
        std::function<State()> m_shown;
        std::function<const Limits&()> m_limits;
        std::function<int()> m_channel;
        QString m_context;
        Window* m_window = nullptr;
        std::function<void()> m_edited;
        std::function<bool()> m_enabled;
        FieldLineSayer* m_sayer = nullptr;
    };

    // Each entry's field set up from its row (format, limits, default, step,
    // name, a kept choice) and bound to its value and step: it shows them
    // inside the limits of the moment and writes the user's changes into
    // the place. The entry's rules, where it names them, say what else it
    // shows, when it is enabled and what follows; an entry that names none
    // has only the binder's.
    void bind(const Binder& b) const
    {
        const std::function<int()> channelOf = b.m_channel;
        const auto channel = [channelOf] { return channelOf ? channelOf() : 0; };
        for (const Entry& e : m_entries) {
            if (!e.field)
                continue;
            QtNumericEdit* field = b.m_form.*e.field;
            FieldRow row = e.row;
            if (!b.m_context.isEmpty())
                row.context = b.m_context;
            row.setUp(field, channel());
            if (e.choiceKept)
                field->setKeepsChosenValue(true);
            if (b.m_sayer)
                b.m_sayer->sayFieldLines(field);
            const std::function<State&()> place = b.m_place;
            const std::function<State()> shown = b.m_shown;
            const FieldPlace<State> value = e.value;
            const auto get = [place, shown, value, channel] {
                return shown ? value.get(shown(), channel()) : value.get(place(), channel());
            };
            FormBinding::Row r = value.isCount()
                ? b.m_binding.integer(
                      field, [get] { return int(get()); },
                      [place, value, channel](const int& v) { value.count(place(), channel()) = v; })
                : b.m_binding.number(field, get,
                                     [place, value, channel](const double& v) { value.real(place(), channel()) = v; });
            if (e.step) {
                const FieldPlace<State> step = e.step;
                b.m_binding.step(field, [place, step, channel]() -> double& { return step.real(place(), channel()); });
            }
            if (channelOf)
                r.before([field, row, channel] { row.nameField(field, channel()); });
            if (e.range && b.m_limits) {
                const std::function<const Limits&()> limits = b.m_limits;
                FieldRange Limits::*range = e.range;
                r.before([field, limits, range] {
                    const FieldRange& l = limits().*range;
                    field->setVal(l.lo, l.hi, field->chosenValue());
                });
            }
            applyRules(e.rules, b, r, field, row);
        }
    }

private:
    // A table without limits has no member to point into: nothing of its
    // entries reads through one (gcc sees a read past an empty struct).
    static constexpr bool hasLimits = !std::is_same_v<Limits, NoFieldLimits>;

    static void applyRules(const FieldRules<Window>& rules, const Binder& b, FormBinding::Row& r,
                           QtNumericEdit* field, const FieldRow& row)
    {
        Window* w = b.m_window;
        Q_ASSERT(w || (!rules.shows && !rules.enabledWhen && !rules.onEdit && !rules.followedBy && !rules.preparedBy
                       && !rules.sensorValueIn));
        if (const auto prepared = rules.preparedBy)
            r.before([w, prepared, field, row] { (w->*prepared)(field, row); });
        if (const auto shows = rules.shows)
            r.shows([w, shows] { return (w->*shows)(); });
        if (const auto sensor = rules.sensorValueIn)
            r.showsOver([w, sensor] { return w->*sensor; });
        if (const auto enabled = rules.enabledWhen)
            r.enabledWhen([w, enabled] { return (w->*enabled)(); });
        else if (b.m_enabled)
            r.enabledWhen(b.m_enabled);
        if (const auto followed = rules.followedBy) {
            r.follow([w, followed] { (w->*followed)(); });
            return;
        }
        // The user's choice replaces what the sensor made of the value.
        const auto sensor = rules.sensorValueIn;
        const auto own = rules.onEdit;
        const std::function<void()> edited = b.m_edited;
        if (sensor || own || edited)
            r.edited([w, sensor, own, edited] {
                if (sensor)
                    w->*sensor = std::numeric_limits<double>::quiet_NaN();
                if (own)
                    (w->*own)();
                else if (edited)
                    edited();
            });
    }

    static FieldRange rangeOf(const Entry& e, const Limits& limits)
    {
        if constexpr (hasLimits) {
            if (e.range)
                return limits.*e.range;
        }
        return FieldRange{e.row.lo, e.row.hi};
    }

    // The one place a number or its step takes its row's default, for the
    // settings rows' reset and for a state made anew alike.
    static void resetValue(const Entry& e, State& s, int channel)
    {
        if (e.value.isCount())
            e.value.count(s, channel) = int(e.row.def);
        else
            e.value.real(s, channel) = e.row.def;
    }
    static void resetStep(const Entry& e, State& s, int channel) { e.step.real(s, channel) = e.row.stepDef; }

    std::vector<Entry> m_entries;
};

#endif
