#ifndef KVN_FOUNDATION_SETTINGSTABLE_H
#define KVN_FOUNDATION_SETTINGSTABLE_H

#include "foundation/settingsvalues.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

// A window's stored settings as one table: each row names a key, the member
// of the window's state that holds it, its default and its limits. Reading
// and writing go through the table only, so a window writes back what it
// read whether or not its form was ever made, and no widget is involved.
// Keys are read and written below the settings' current group; each value
// keeps the type it had in the file (flags as 0/1, booleans as true/false).
template <class State>
class SettingsTable
{
public:
    using Reader = std::function<void(const QSettings&, State&)>;
    using Writer = std::function<void(QSettings&, const State&)>;
    using Resetter = std::function<void(State&)>;

    // Each row kind takes where its value lives as a member pointer, or as a
    // callable that gives the value's reference from a State& and from a
    // const State& (a generic lambda: a member of a nested record or an
    // element of an array).

    // Stored as 0 or 1; any other number reads as true.
    template <class At>
    SettingsTable& flag(const QString& key, At at, bool def)
    {
        placeHolds<bool>(at);
        return add(
            key, [key, at, def](const QSettings& s, State& st) { std::invoke(at, st) = settingsFlag(&s, key, def); },
            [key, at](QSettings& s, const State& st) { s.setValue(key, int(std::invoke(at, st))); },
            [at, def](State& st) { std::invoke(at, st) = def; });
    }

    // Stored as true or false.
    template <class At>
    SettingsTable& boolean(const QString& key, At at, bool def)
    {
        placeHolds<bool>(at);
        return add(
            key,
            [key, at, def](const QSettings& s, State& st) {
                const QVariant v = s.value(key);
                std::invoke(at, st) = v.isValid() ? v.toBool() : def;
            },
            [key, at](QSettings& s, const State& st) { s.setValue(key, bool(std::invoke(at, st))); },
            [at, def](State& st) { std::invoke(at, st) = def; });
    }

    // A number outside [lo, hi] is held at the nearer limit; one that is no
    // number gives the default.
    template <class At>
    SettingsTable& integer(const QString& key, At at, int def, int lo = std::numeric_limits<int>::min(),
                           int hi = std::numeric_limits<int>::max())
    {
        placeHolds<int>(at);
        return add(
            key,
            [key, at, def, lo, hi](const QSettings& s, State& st) {
                std::invoke(at, st) = std::min(std::max(settingsInt(&s, key, def), lo), hi);
            },
            [key, at](QSettings& s, const State& st) { s.setValue(key, std::invoke(at, st)); },
            [at, def](State& st) { std::invoke(at, st) = def; });
    }

    // The entry of a list of `entries`; one beyond them, or no number, gives
    // the default.
    template <class At>
    SettingsTable& index(const QString& key, At at, int def, int entries)
    {
        placeHolds<int>(at);
        return add(
            key,
            [key, at, def, entries](const QSettings& s, State& st) {
                const int i = settingsInt(&s, key, def);
                std::invoke(at, st) = i < 0 || i >= entries ? def : i;
            },
            [key, at](QSettings& s, const State& st) { s.setValue(key, std::invoke(at, st)); },
            [at, def](State& st) { std::invoke(at, st) = def; });
    }

    template <class At>
    SettingsTable& real(const QString& key, At at, double def, double lo = std::numeric_limits<double>::lowest(),
                        double hi = std::numeric_limits<double>::max())
    {
        placeHolds<double>(at);
        return add(
            key,
            [key, at, def, lo, hi](const QSettings& s, State& st) {
                std::invoke(at, st) = std::min(std::max(settingsDouble(&s, key, def), lo), hi);
            },
            [key, at](QSettings& s, const State& st) { s.setValue(key, std::invoke(at, st)); },
            [at, def](State& st) { std::invoke(at, st) = def; });
    }

    // The step of a field's arrows: a step of nothing is refused and the
    // one before stays.
    template <class At>
    SettingsTable& step(const QString& key, At at, double def)
    {
        placeHolds<double>(at);
        return add(
            key,
            [key, at, def](const QSettings& s, State& st) {
                const double step = settingsDouble(&s, key, def);
                if (std::fabs(step) > 1e-12)
                    std::invoke(at, st) = step;
            },
            [key, at](QSettings& s, const State& st) { s.setValue(key, std::invoke(at, st)); },
            [at, def](State& st) { std::invoke(at, st) = def; });
    }

    // A text; a hand-edited value with commas is joined again.
    template <class At>
    SettingsTable& text(const QString& key, At at, const QString& def = QString())
    {
        placeHolds<QString>(at);
        return add(
            key, [key, at, def](const QSettings& s, State& st) { std::invoke(at, st) = settingsText(&s, key, def); },
            [key, at](QSettings& s, const State& st) { s.setValue(key, std::invoke(at, st)); },
            [at, def](State& st) { std::invoke(at, st) = def; });
    }

    // A value as the settings' variant gives it, unrepaired.
    template <class T, class At>
    SettingsTable& variant(const QString& key, At at, const T& def)
    {
        placeHolds<T>(at);
        return add(
            key,
            [key, at, def](const QSettings& s, State& st) {
                std::invoke(at, st) = s.value(key, QVariant::fromValue(def)).template value<T>();
            },
            [key, at](QSettings& s, const State& st) { s.setValue(key, QVariant::fromValue(std::invoke(at, st))); },
            [at, def](State& st) { std::invoke(at, st) = def; });
    }

    // A row of its own kind: a reader, a writer and what the default is.
    SettingsTable& custom(const QString& key, Reader read, Writer write, Resetter reset)
    {
        return add(key, std::move(read), std::move(write), std::move(reset));
    }

    void read(const QSettings& s, State& st) const
    {
        for (const Row& row : m_rows)
            row.read(s, st);
    }
    void write(QSettings& s, const State& st) const
    {
        for (const Row& row : m_rows)
            row.write(s, st);
    }
    void reset(State& st) const
    {
        for (const Row& row : m_rows)
            row.reset(st);
    }
    QStringList keys() const
    {
        QStringList k;
        for (const Row& row : m_rows)
            k << row.key;
        return k;
    }

private:
    SettingsTable& add(const QString& key, Reader read, Writer write, Resetter reset)
    {
        m_rows.push_back({key, std::move(read), std::move(write), std::move(reset)});
        return *this;
    }
    // The place gives a T, from a state and from a const one.
    template <class T, class At>
    static void placeHolds(const At&)
    {
        static_assert(std::is_same_v<std::invoke_result_t<const At&, State&>, T&>, "the place holds another type");
        static_assert(std::is_same_v<std::invoke_result_t<const At&, const State&>, const T&>,
                      "the place is not readable from a const state");
    }

    struct Row {
        QString key;
        Reader read;
        Writer write;
        Resetter reset;
    };
    std::vector<Row> m_rows;
};

#endif
