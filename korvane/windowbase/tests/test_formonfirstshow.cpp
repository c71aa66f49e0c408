#include "windowbase/formonfirstshow.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

// What reaches a window before its form exists is given to the form, in
// the order it came, once; afterwards calls go straight through.
TEST(FormOnFirstShow, KeepsCallsAndSettingsInOrderUntilTheFormIsMade)
{
    QStringList log;
    bool built = false;
    FormOnFirstShow form([&] {
        built = true;
        log << QStringLiteral("build");
    });
    QTemporaryDir dir;
    QSettings first(dir.filePath(QStringLiteral("first.ini")), QSettings::IniFormat);
    first.setValue(QStringLiteral("Group/a"), 1);
    first.setValue(QStringLiteral("b"), QStringLiteral("x"));
    const auto read = [&](QSettings* s) {
        log << QStringLiteral("read %1 %2 %3")
                   .arg(s->value(QStringLiteral("Group/a")).toString(), s->value(QStringLiteral("b")).toString())
                   .arg(s->allKeys().size());
    };

    form.whenBuilt([&] { log << QStringLiteral("call 1"); });
    form.readSettings(&first, read);
    // The store may change or go; the window has what it held at the read.
    first.setValue(QStringLiteral("b"), QStringLiteral("changed"));
    form.whenBuilt([&] { log << QStringLiteral("call 2"); });
    EXPECT_FALSE(form.isBuilt());
    EXPECT_TRUE(log.isEmpty());

    form.ensure();
    form.ensure();
    EXPECT_TRUE(built);
    EXPECT_TRUE(form.isBuilt());
    EXPECT_EQ(log, (QStringList{"build", "call 1", "read 1 x 2", "call 2"}));

    log.clear();
    form.whenBuilt([&] { log << QStringLiteral("call 3"); });
    form.readSettings(&first, read);
    EXPECT_EQ(log, (QStringList{"call 3", "read 1 changed 2"}));
}

// A call made while the form is being made (its own signals) runs at once.
TEST(FormOnFirstShow, CallsWhileBuildingRunAtOnce)
{
    QStringList log;
    FormOnFirstShow* self = nullptr;
    FormOnFirstShow form([&] {
        self->whenBuilt([&] { log << QStringLiteral("inner"); });
        self->ensure();
        log << QStringLiteral("build");
    });
    self = &form;
    form.ensure();
    EXPECT_EQ(log, (QStringList{"inner", "build"}));
}

// What a window is told again and again before it is opened is kept once:
// the last call of a name replaces the one before and goes last, so the
// form ends as the calls left it.
TEST(FormOnFirstShow, ANamedCallReplacesTheOneKeptUnderItsName)
{
    QStringList log;
    FormOnFirstShow form([&] { log << QStringLiteral("build"); });
    const auto say = [&](const char* text) { return [&log, text] { log << QLatin1String(text); }; };
    form.whenBuilt(QStringLiteral("enabled"), say("disable"));
    form.whenBuilt(say("unnamed"));
    form.whenBuilt(QStringLiteral("reset"), say("reset 1"));
    form.whenBuilt(QStringLiteral("enabled"), say("enable"));
    form.whenBuilt(QStringLiteral("reset"), say("reset 2"));
    form.ensure();
    EXPECT_EQ(log, (QStringList{"build", "unnamed", "enable", "reset 2"}));

    log.clear();
    form.whenBuilt(QStringLiteral("enabled"), say("now"));
    EXPECT_EQ(log, QStringList{"now"});
}
