#ifndef KVN_FOUNDATION_SETTINGSTABLE_H
#define KVN_FOUNDATION_SETTINGSTABLE_H

#include "foundation/settingsvalues.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <limits>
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

    // Stored as 0 or 1; any other number reads as true.
    SettingsTable& flag(const QString& key, bool State::*member, bool def)
    {
        return custom(
            key, [key, member, def](const QSettings& s, State& st) { st.*member = settingsFlag(&s, key, def); },
            [key, member](QSettings& s, const State& st) { s.setValue(key, int(st.*member)); },
            [member, def](State& st) { st.*member = def; });
    }

    // Stored as true or false.
    SettingsTable& boolean(const QString& key, bool State::*member, bool def)
    {
        return custom(
            key,
            [key, member, def](const QSettings& s, State& st) {
                const QVariant v = s.value(key);
                st.*member = v.isValid() ? v.toBool() : def;
            },
            [key, member](QSettings& s, const State& st) { s.setValue(key, bool(st.*member)); },
            [member, def](State& st) { st.*member = def; });
    }

    // A number outside [lo, hi] is held at the nearer limit; one that is no
    // number gives the default.
    SettingsTable& integer(const QString& key, int State::*member, int def, int lo = std::numeric_limits<int>::min(),
                           int hi = std::numeric_limits<int>::max())
    {
        return custom(
            key,
            [key, member, def, lo, hi](const QSettings& s, State& st) {
                st.*member = std::min(std::max(settingsInt(&s, key, def), lo), hi);
            },
            [key, member](QSettings& s, const State& st) { s.setValue(key, st.*member); },
            [member, def](State& st) { st.*member = def; });
    }

    SettingsTable& real(const QString& key, double State::*member, double def,
                        double lo = std::numeric_limits<double>::lowest(),
                        double hi = std::numeric_limits<double>::max())
    {
        return custom(
            key,
            [key, member, def, lo, hi](const QSettings& s, State& st) {
                st.*member = std::min(std::max(settingsDouble(&s, key, def), lo), hi);
            },
            [key, member](QSettings& s, const State& st) { s.setValue(key, st.*member); },
            [member, def](State& st) { st.*member = def; });
    }

    SettingsTable& text(const QString& key, QString State::*member, const QString& def = QString())
    {
        return custom(
            key, [key, member, def](const QSettings& s, State& st) { st.*member = settingsText(&s, key, def); },
            [key, member](QSettings& s, const State& st) { s.setValue(key, st.*member); },
            [member, def](State& st) { st.*member = def; });
    }

    // A row of its own kind: a reader, a writer and what the default is.
    SettingsTable& custom(const QString& key, Reader read, Writer write, Resetter reset)
    {
        m_rows.push_back({key, std::move(read), std::move(write), std::move(reset)});
        return *this;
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
    struct Row {
        QString key;
        Reader read;
        Writer write;
        Resetter reset;
    };
    std::vector<Row> m_rows;
};

#endif
