#include "foundation/settingstable.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace {

struct State {
    bool on = false;
    bool shown = false;
    int count = 0;
    double level = 0;
    QString name;
};

const SettingsTable<State>& table()
{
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
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(SettingsTable, WritesBackExactlyWhatItReadAndHoldsEditedValuesInsideTheLimits)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("in.ini"));
    const QString out = dir.filePath(QStringLiteral("out.ini"));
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
    table().read(s, st);
    EXPECT_EQ(st.count, 10);
    EXPECT_DOUBLE_EQ(st.level, -20);
    EXPECT_TRUE(st.on);
    EXPECT_FALSE(st.shown);
    EXPECT_EQ(st.name, QStringLiteral("A"));

    State fresh;
    fresh.count = 1;
    table().reset(fresh);
    EXPECT_EQ(fresh.count, 4);
    EXPECT_EQ(table().keys().size(), 5);
}

} // namespace
