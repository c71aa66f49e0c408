#include "windowbase/formonfirstshow.h"

#include <gtest/gtest.h>

#include <QStringList>

// What reaches a window before its form exists is given to the form, in
// the order it came, once; afterwards calls go straight through.
TEST(FormOnFirstShow, KeepsCallsInOrderUntilTheFormIsMade)
{
    QStringList log;
    bool built = false;
    FormOnFirstShow form([&] {
        built = true;
        log << QStringLiteral("build");
    });
    form.whenBuilt([&] { log << QStringLiteral("call 1"); });
    form.whenBuilt([&] { log << QStringLiteral("call 2"); });
    EXPECT_FALSE(form.isBuilt());
    EXPECT_TRUE(log.isEmpty());

    form.ensure();
    form.ensure();
    EXPECT_TRUE(built);
    EXPECT_TRUE(form.isBuilt());
    EXPECT_EQ(log, (QStringList{"build", "call 1", "call 2"}));

    log.clear();
    form.whenBuilt([&] { log << QStringLiteral("call 3"); });
    EXPECT_EQ(log, (QStringList{"call 3"}));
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
