#ifndef KVN_FOUNDATION_FIELDTABLE_H
#define KVN_FOUNDATION_FIELDTABLE_H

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
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

// The limits a value is held in at the moment: a sensor's, what another
// field leaves of them, or the row's own.
struct FieldRange {
    double lo = 0;
    double hi = 0;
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

// One stored number of a window, tied once: its row (key, default, limits,
// step, format, the name the user reads), where the state keeps it and its
// step, the field of the form that shows it, where its limits of the moment
// are kept and whether those hold the choice.
template <class State, class Form = NoFieldForm, class Limits = NoFieldLimits>
struct FieldEntry {
    FieldPlace<State> value;
    // None: no step is kept.
    FieldPlace<State> step;
    // None where no number field shows it (a box of counts).
    QtNumericEdit* Form::*field = nullptr;
    // None: the row's own limits are the only ones.
    FieldRange Limits::*range = nullptr;
    // The limits of the moment (a sensor's) hold what the field shows and
    // what is sent, never the choice.
    bool keepsChoice = false;
    FieldRow row;
};

// A window's stored numbers, one entry each. The settings table's rows
// (read, write in the row's stored unit, reset: the state's defaults), the
// limits' defaults, the fields' set-up and binding, what is sent, and the
// names that hold and refusal lines give all come from the entries.
template <class State, class Form = NoFieldForm, class Limits = NoFieldLimits>
class FieldTable
{
public:
    using Entry = FieldEntry<State, Form, Limits>;

    // `context`: the form whose labels the rows' are, for rows that name
    // none of their own.
    explicit FieldTable(std::vector<Entry> entries, const QString& context = QString())
        : m_entries(std::move(entries))
    {
        for (Entry& e : m_entries) {
            if (e.row.context.isEmpty())
                e.row.context = context;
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
        for (const Entry& e : m_entries) {
            if (e.range)
                limits.*e.range = {e.row.lo, e.row.hi};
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
        return QtNumericEdit::heldLine(name, e.value.get(s, channel), r.lo, r.hi, e.row.format, true);
    }
    // The same, for a number with no limits but its row's.
    double used(const Entry& e, const State& s, int channel = 0) const
    {
        return used(e.row, e.value.get(s, channel), FieldRange{e.row.lo, e.row.hi});
    }

    // Where a form's fields find what they show.
    struct Binder {
        FormBinding& binding;
        const Form& form;
        // The state of the moment (the channel or the page shown): where a
        // change of the user's goes.
        std::function<State&()> place;
        // What the fields show, where other than the place (a channel as
        // its controls can show it); none: the place.
        std::function<State()> shown = {};
        // The limits of the moment; none: the rows' own.
        std::function<const Limits&()> limits = {};
        // The channel the fields show and name; none: 0.
        std::function<int()> channel = {};
        // The form whose labels name the fields where the table serves
        // several forms; empty: the table's.
        QString context = {};
    };

    // Each entry's field set up from its row (format, limits, default, step,
    // name, a kept choice) and bound to its value and step: it shows them
    // inside the limits of the moment and writes the user's changes into
    // the place. `each(entry, row, field)` adds the window's own rules
    // (what is shown, when enabled, what follows an edit).
    template <class Each>
    void bind(const Binder& b, Each each) const
    {
        const std::function<int()> channelOf = b.channel;
        const auto channel = [channelOf] { return channelOf ? channelOf() : 0; };
        for (const Entry& e : m_entries) {
            if (!e.field)
                continue;
            QtNumericEdit* field = b.form.*e.field;
            FieldRow row = e.row;
            if (!b.context.isEmpty())
                row.context = b.context;
            row.setUp(field, channel());
            if (e.keepsChoice)
                field->setKeepsChosenValue(true);
            const std::function<State&()> place = b.place;
            const std::function<State()> shown = b.shown;
            const FieldPlace<State> value = e.value;
            const auto get = [place, shown, value, channel] {
                return shown ? value.get(shown(), channel()) : value.get(place(), channel());
            };
            FormBinding::Row r = value.isCount()
                ? b.binding.integer(
                      field, [get] { return int(get()); },
                      [place, value, channel](const int& v) { value.count(place(), channel()) = v; })
                : b.binding.number(field, get,
                                   [place, value, channel](const double& v) { value.real(place(), channel()) = v; });
            if (e.step) {
                const FieldPlace<State> step = e.step;
                b.binding.step(field, [place, step, channel]() -> double& { return step.real(place(), channel()); });
            }
            if (channelOf)
                r.before([field, row, channel] { row.nameField(field, channel()); });
            if (e.range && b.limits) {
                const std::function<const Limits&()> limits = b.limits;
                FieldRange Limits::*range = e.range;
                r.before([field, limits, range] {
                    const FieldRange& l = limits().*range;
                    field->setVal(l.lo, l.hi, field->chosenValue());
                });
            }
            each(e, r, field);
        }
    }

private:
    static FieldRange rangeOf(const Entry& e, const Limits& limits)
    {
        return e.range ? limits.*e.range : FieldRange{e.row.lo, e.row.hi};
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
