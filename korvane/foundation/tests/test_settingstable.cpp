/*
 * Fills plain records from INI files through a table that binds keys to members, and checks the
 * members afterwards. Each test writes raw bytes into a temporary directory, opens a QSettings on
 * them, enters the group and lets the table read; the way back is checked by comparing bytes or by
 * reading again. The two tables are built once and hold no record, so each call passes its own. A
 * QSettings that writes sits in a block of its own, because its destructor puts the pending values
 * into the file before the next step opens it.
 */
#include "foundation/settingstable.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// Apart from shown, the initial values differ from the table's defaults (count 0 against 4, level
// 0 against -20), so a member that took its default can be told from one left alone.
struct State {
    bool on = false;
    bool shown = false;
    int count = 0;
    double level = 0;
    QString name;
};

const SettingsTable<State>& table()
{
    // Where two numbers follow the default, they are the lowest and highest value allowed: count
    // defaults to 4 and stays within 1 to 10.
    static const SettingsTable<State> t = SettingsTable<State>()
                                              .flag(QStringLiteral("x.state.on"), &State::on, true)
                                              .boolean(QStringLiteral("x.shown"), &State::shown, false)
                                              .integer(QStringLiteral("x.val.count"), &State::count, 4, 1, 10)
                                              .real(QStringLiteral("x.val.level"), &State::level, -20, -200, 200)
                                              .text(QStringLiteral("x.name"), &State::name, QStringLiteral("A"));
    return t;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives empty bytes, which then fail the comparison with the
    // stored text.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(SettingsTable, WritesBackExactlyWhatItReadAndHoldsEditedValuesInsideTheLimits)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("in.ini"));
    const QString out = dir.filePath(QStringLiteral("out.ini"));
    // Also the exact text expected from write(), hence the fixed line order, the flag as 0 and the
    // boolean as true.
    const QByteArray stored = "[G]\nx.name=Probe 2\nx.shown=true\nx.state.on=0\nx.val.count=7\nx.val.level=-12.25\n";
    {
        QFile f(in);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(stored);
    }
    State st;
    {
        QSettings s(in, QSettings::IniFormat);
        s.beginGroup(QStringLiteral("G"));
        table().read(s, st);
    }
    EXPECT_FALSE(st.on);
    EXPECT_TRUE(st.shown);
    EXPECT_EQ(st.count, 7);
    EXPECT_DOUBLE_EQ(st.level, -12.25);
    EXPECT_EQ(st.name, QStringLiteral("Probe 2"));
    {
        QSettings s(out, QSettings::IniFormat);
        s.beginGroup(QStringLiteral("G"));
        table().write(s, st);
    }
    EXPECT_EQ(fileBytes(out), stored);

    // A hand-edited file: beyond the limits, no number, missing.
    {
        QFile f(in);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[G]\nx.val.count=99\nx.val.level=nan\nx.state.on=junk\n");
    }
    QSettings s(in, QSettings::IniFormat);
    s.beginGroup(QStringLiteral("G"));
    // The record still holds the first file's values, so this also proves that missing keys are
    // overwritten: shown goes from true to false and name from "Probe 2" to "A". A number beyond a
    // limit is held at it (99 gives 10), while nan and junk give the default.
    table().read(s, st);
    EXPECT_EQ(st.count, 10);
    EXPECT_DOUBLE_EQ(st.level, -20);
    EXPECT_TRUE(st.on);
    EXPECT_FALSE(st.shown);
    EXPECT_EQ(st.name, QStringLiteral("A"));

    State fresh;
    // 1 lies within the limits, so the 4 below can only come from the default.
    fresh.count = 1;
    table().reset(fresh);
    EXPECT_EQ(fresh.count, 4);
    EXPECT_EQ(table().keys().size(), 5);
}

// The entry, step and stored-text kinds, each over a member of one of two
// nested records reached through a place: what a hand-edited file gives,
// and the record beside it untouched.
struct Part {
    int look = 0;
    double step = 0.1;
    QString unit = QStringLiteral("dBm");
    bool fixed = false;
};
struct Parts {
    Part parts[2];
};

const SettingsTable<Parts>& partsTable()
{
    static const SettingsTable<Parts> t = [] {
        SettingsTable<Parts> t;
        for (int i = 0; i < 2; ++i) {
            // Makes the place for one member of part i. It must return a reference, or read()
            // would fill a copy; i is captured by value because the place outlives the loop. The
            // generic parameter accepts a const record too.
            const auto at = [i](auto member) { return [i, member](auto& st) -> auto& { return st.parts[i].*member; }; };
            const Part def;
            // 3 is the number of entries, so 0 to 2 are valid and a stored 3 falls back to the
            // default.
            t.index(QStringLiteral("p%1.look").arg(i), at(&Part::look), def.look, 3)
                .step(QStringLiteral("p%1.step").arg(i), at(&Part::step), def.step)
                .variant(QStringLiteral("p%1.unit").arg(i), at(&Part::unit), def.unit)
                .flag(QStringLiteral("p%1.fix").arg(i), at(&Part::fixed), def.fixed);
        }
        return t;
    }();
    return t;
}

TEST(SettingsTable, EntriesStepsAndTextsThroughAPlaceReadAsTheyShould)
{
    const struct {
        const char* file;
        int look;
        double step;
        const char* unit;
    } cases[] = {
        {"p0.look=2\np0.step=0.25\np0.unit=W\n", 2, 0.25, "W"},
        // Beyond the entries, below them, or no number: the default entry.
        {"p0.look=3\n", 0, 0.1, "dBm"},
        {"p0.look=-1\n", 0, 0.1, "dBm"},
        {"p0.look=two\n", 0, 0.1, "dBm"},
        // A step of nothing keeps the one there was.
        {"p0.step=0\n", 0, 0.5, "dBm"},
        {"p0.step=1e-13\n", 0, 0.5, "dBm"},
        {"p0.step=-2\n", 0, -2, "dBm"},
        // A text as the settings give it, an empty one too.
        {"p0.unit=\n", 0, 0.1, ""},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("in.ini"));
    for (const auto& c : cases) {
        {
            QFile f(in);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Part 1 gets the same three lines in every case, so a key that landed in the wrong
            // part would show.
            f.write(QByteArray("[G]\np1.look=1\np1.unit=V\np1.fix=1\n") + c.file);
        }
        Parts st;
        // Neither the default 0.1 nor a value from the cases, so it tells a kept step from a
        // defaulted one: p0.step=0 leaves 0.5, a file without the key gives 0.1.
        st.parts[0].step = 0.5;
        QSettings s(in, QSettings::IniFormat);
        s.beginGroup(QStringLiteral("G"));
        partsTable().read(s, st);
        EXPECT_EQ(st.parts[0].look, c.look) << c.file;
        EXPECT_DOUBLE_EQ(st.parts[0].step, c.step) << c.file;
        EXPECT_EQ(st.parts[0].unit, QLatin1String(c.unit)) << c.file;
        EXPECT_FALSE(st.parts[0].fixed) << c.file;
        EXPECT_EQ(st.parts[1].look, 1) << c.file;
        EXPECT_EQ(st.parts[1].unit, QStringLiteral("V")) << c.file;
        EXPECT_TRUE(st.parts[1].fixed) << c.file;
    }

    // What it read, it writes back.
    const QString out = dir.filePath(QStringLiteral("out.ini"));
    Parts st;
    st.parts[0] = {2, 0.25, QStringLiteral("W"), true};
    {
        QSettings s(out, QSettings::IniFormat);
        // No group is entered here or for the reading below; both sides must agree or the keys
        // would not be found.
        partsTable().write(s, st);
    }
    Parts back;
    QSettings s(out, QSettings::IniFormat);
    partsTable().read(s, back);
    EXPECT_EQ(back.parts[0].look, 2);
    EXPECT_DOUBLE_EQ(back.parts[0].step, 0.25);
    EXPECT_EQ(back.parts[0].unit, QStringLiteral("W"));
    EXPECT_TRUE(back.parts[0].fixed);
    EXPECT_EQ(back.parts[1].unit, QStringLiteral("dBm"));
}

} // namespace
