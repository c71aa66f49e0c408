#include "foundation/formbinding.h"

#include "foundation/qtnumericedit.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QWidget>

#include <limits>
#include <memory>

namespace {

struct BoundState {
    bool on = true;
    int mode = 2;
    int unit = 5;
    bool unitUnknown = false;
    double level = 12.5;
    double step = 0.1;
};

// A small form bound to a state, counting what the window would do.
struct BoundForm {
    QWidget root;
    QCheckBox* on = new QCheckBox(&root);
    QComboBox* mode = new QComboBox(&root);
    QComboBox* unit = new QComboBox(&root);
    QtNumericEdit* level = new QtNumericEdit(&root);
    // The highest mode the surroundings allow; the choice may lie beyond.
    int modeLimit = 3;
    int edits = 0;
    int follows = 0;
    // The flag as the state held it when the reaction ran.
    bool onSeen = true;

    BoundForm()
    {
        mode->addItems({"a", "b", "c", "d"});
        unit->addItem("W", 0);
        unit->addItem("dBm", 1);
        unit->addItem("V", 5);
        level->setup(-100, 100, 0, 2, "dB", false);
    }

    void bind(FormBinding& b, BoundState& s)
    {
        b.check(on, s.on).follow([this] { ++follows; }).edited([this, &s] {
            ++edits;
            onSeen = s.on;
        });
        b.index(mode, s.mode).shows([this, &s] { return std::min(s.mode, modeLimit); }).edited([this] { ++edits; });
        b.itemData(unit, s.unit, &s.unitUnknown).edited([this] { ++edits; });
        b.number(level, s.level).enabledWhen([&s] { return s.on; }).edited([this] { ++edits; });
        b.step(level, s.step);
    }
};

// The form bound to the state and shown, as a window does when it makes it.
class BoundFormFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EXPECT_FALSE(b.hasRows());
        f.bind(b, s);
        b.showAll();
    }
    BoundState s;
    BoundForm f;
    FormBinding b;
};

TEST_F(BoundFormFixture, TheFormShowsTheStateWhenBoundAndFollowsOnce)
{
    EXPECT_TRUE(f.on->isChecked());
    EXPECT_EQ(f.mode->currentIndex(), 2);
    EXPECT_EQ(f.unit->currentText(), QStringLiteral("V"));
    EXPECT_DOUBLE_EQ(f.level->doubleValue(), 12.5);
    EXPECT_DOUBLE_EQ(f.level->step(), 0.1);
    EXPECT_TRUE(f.level->isEnabled());
    EXPECT_EQ(f.follows, 1);
    EXPECT_EQ(f.edits, 0);
}

TEST_F(BoundFormFixture, AUserChangeIsInTheStateBeforeTheReactionAndItsDependentsFollow)
{
    f.on->click();
    EXPECT_FALSE(s.on);
    EXPECT_FALSE(f.onSeen);
    EXPECT_EQ(f.edits, 1);
    EXPECT_EQ(f.follows, 2);
    // The field that depends on the flag follows it.
    EXPECT_FALSE(f.level->isEnabled());

    f.mode->setCurrentIndex(1);
    EXPECT_EQ(s.mode, 1);
    f.unit->setCurrentIndex(1);
    EXPECT_EQ(s.unit, 1);
    f.level->setVal(-3.25);
    EXPECT_DOUBLE_EQ(s.level, -3.25);
    f.level->setStep(10);
    EXPECT_DOUBLE_EQ(s.step, 10);
    EXPECT_EQ(f.edits, 4);
}

TEST_F(BoundFormFixture, AChangeMadeElsewhereShowsWithoutReachingTheReactions)
{
    QSignalSpy toggled(f.on, &QCheckBox::toggled);

    s.on = false;
    s.unit = 0;
    s.level = 50;
    b.changed();
    EXPECT_FALSE(f.on->isChecked());
    EXPECT_EQ(f.unit->currentText(), QStringLiteral("W"));
    EXPECT_DOUBLE_EQ(f.level->doubleValue(), 50);
    EXPECT_FALSE(f.level->isEnabled());
    EXPECT_EQ(toggled.count(), 0);
    EXPECT_EQ(f.edits, 0);
    // The follow runs for a change of its value only.
    EXPECT_EQ(f.follows, 2);
    b.changed();
    EXPECT_EQ(f.follows, 2);
}

TEST(FormBinding, ALimitHoldsWhatIsShownAndKeepsTheChoice)
{
    BoundState s;
    s.mode = 3;
    BoundForm f;
    f.modeLimit = 1;
    FormBinding b;
    f.bind(b, s);
    b.showAll();
    EXPECT_EQ(f.mode->currentIndex(), 1);
    EXPECT_EQ(s.mode, 3);
    // Wider limits show the choice again.
    f.modeLimit = 3;
    b.changed();
    EXPECT_EQ(f.mode->currentIndex(), 3);
    EXPECT_EQ(s.mode, 3);
}

// What a sensor made of a value shows over the choice, which the field
// keeps; the limits given before each showing all apply, in their order.
TEST(FormBinding, AValueShownOverTheChoiceLeavesTheChoiceAndEachPreparationRuns)
{
    QtNumericEdit field;
    field.setup(-100, 100, 0, 2, QStringLiteral("dBm"), false);
    field.setKeepsChosenValue(true);
    double level = -50;
    double sensor = std::numeric_limits<double>::quiet_NaN();
    QStringList order;
    FormBinding b;
    b.number(&field, level)
        .showsOver([&sensor] { return sensor; })
        .before([&order] { order << QStringLiteral("first"); })
        .before([&field, &order] {
            order << QStringLiteral("limits");
            field.setVal(-60, 100, field.chosenValue());
        });
    b.showAll();
    EXPECT_EQ(order, (QStringList{QStringLiteral("first"), QStringLiteral("limits")}));
    EXPECT_DOUBLE_EQ(field.doubleValue(), -50);
    sensor = -20;
    b.changed();
    EXPECT_DOUBLE_EQ(field.doubleValue(), -20);
    EXPECT_DOUBLE_EQ(field.chosenValue(), -50);
    // Gone again: the choice shows, inside the limits of the moment.
    sensor = std::numeric_limits<double>::quiet_NaN();
    level = -70;
    b.changed();
    EXPECT_DOUBLE_EQ(field.doubleValue(), -60);
    EXPECT_DOUBLE_EQ(field.chosenValue(), -70);
}

TEST(FormBinding, AnUnknownItemShowsNoEntryUntilOneIsPicked)
{
    BoundState s;
    s.unit = 3;
    s.unitUnknown = true;
    BoundForm f;
    FormBinding b;
    f.bind(b, s);
    b.showAll();
    EXPECT_EQ(f.unit->currentIndex(), -1);
    f.unit->setCurrentIndex(0);
    EXPECT_EQ(s.unit, 0);
    EXPECT_FALSE(s.unitUnknown);
}

TEST(FormBinding, WithoutAFormOnlyTheStateChangesAndWidgetsOutliveTheBinding)
{
    BoundState s;
    {
        FormBinding b;
        s.level = 1;
        b.changed();
        EXPECT_DOUBLE_EQ(s.level, 1);
    }
    BoundForm f;
    {
        FormBinding b;
        f.bind(b, s);
        b.showAll();
    }
    // The binding is gone: its connections with it.
    f.on->click();
    f.mode->setCurrentIndex(0);
    EXPECT_TRUE(s.on);
    EXPECT_EQ(s.mode, 2);
}

TEST(FormBinding, ACustomRowShowsAndWritesThroughTheWindowsOwnCode)
{
    int stored = 7;
    QComboBox box;
    box.addItems({"0", "1", "2", "3", "4", "5", "6", "7"});
    FormBinding b;
    int edits = 0;
    b.custom(
         &box,
         [&] {
             const int was = box.currentIndex();
             box.setCurrentIndex(7 - stored);
             return was != box.currentIndex();
         },
         [&] { stored = 7 - box.currentIndex(); },
         [&](QObject* context, FormBinding::Notify changed) {
             QObject::connect(&box, QOverload<int>::of(&QComboBox::currentIndexChanged), context, changed);
         })
        .edited([&] { ++edits; });
    b.showAll();
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_EQ(edits, 0);
    box.setCurrentIndex(2);
    EXPECT_EQ(stored, 5);
    EXPECT_EQ(edits, 1);
}

// A change made inside an edit shows when the outermost edit ends, once,
// whichever way the code that made it leaves.
TEST(FormBinding, AnEditAnnouncesOnceAtItsOutermostEnd)
{
    QString status = QStringLiteral("idle");
    QLabel label;
    FormBinding b;
    int shown = 0;
    b.label(&label, status).follow([&] { ++shown; });
    b.showAll();
    shown = 0;
    const auto change = [&](const QString& to, bool early) {
        const auto edit = b.edit();
        status = to;
        if (early)
            return;
        const auto inner = b.edit();
        status += QLatin1Char('.');
    };
    {
        const auto outer = b.edit();
        change(QStringLiteral("busy"), false);
        EXPECT_EQ(label.text(), QStringLiteral("idle")) << "shown before the outermost end";
        // A hand-written announcement inside an edit waits for it too.
        b.changed();
        EXPECT_EQ(label.text(), QStringLiteral("idle"));
    }
    EXPECT_EQ(label.text(), QStringLiteral("busy."));
    EXPECT_EQ(shown, 1);
    change(QStringLiteral("stopped"), true);
    EXPECT_EQ(label.text(), QStringLiteral("stopped"));
    b.set(status, QStringLiteral("done"));
    EXPECT_EQ(label.text(), QStringLiteral("done"));
    EXPECT_EQ(shown, 3);
}

// Each kind of row shows the state changed elsewhere, and the editable ones
// write the user's change into it.
TEST(FormBinding, EachRowKindShowsTheStateAndTakesTheUsersChange)
{
    struct {
        QString name = QStringLiteral("lab");
        QString status = QStringLiteral("ready");
        int count = 4;
        bool on = true;
    } st;
    QWidget root;
    auto* name = new QLineEdit(&root);
    auto* typed = new QLineEdit(&root);
    auto* status = new QLabel(&root);
    auto* count = new QLabel(&root);
    auto* points = new QtNumericEdit(&root);
    auto* pane = new QWidget(&root);
    FormBinding b;
    QString typedValue = QStringLiteral("a");
    int edits = 0;
    b.text(name, st.name).edited([&] { ++edits; });
    b.text(typed, typedValue, true);
    b.label(status, st.status);
    b.label(count, [&] { return QString::number(st.count); });
    b.integer(points, st.count).enabledWhen([&] { return st.on; });
    b.enabled(name, [&] { return st.on; });
    b.visible(pane, [&] { return st.on; });
    b.showAll();
    EXPECT_EQ(name->text(), QStringLiteral("lab"));
    EXPECT_EQ(status->text(), QStringLiteral("ready"));
    EXPECT_EQ(count->text(), QStringLiteral("4"));
    EXPECT_DOUBLE_EQ(points->doubleValue(), 4);
    EXPECT_FALSE(pane->isHidden());

    {
        const auto edit = b.edit();
        st.name = QStringLiteral("bench");
        st.status = QStringLiteral("busy");
        st.count = 9;
        st.on = false;
    }
    EXPECT_EQ(name->text(), QStringLiteral("bench"));
    EXPECT_EQ(status->text(), QStringLiteral("busy"));
    EXPECT_EQ(count->text(), QStringLiteral("9"));
    EXPECT_DOUBLE_EQ(points->doubleValue(), 9);
    EXPECT_FALSE(name->isEnabled());
    EXPECT_FALSE(points->isEnabled());
    EXPECT_TRUE(pane->isHidden());
    EXPECT_EQ(edits, 0) << "a change made elsewhere is none of the user's";

    name->setText(QStringLiteral("field"));
    EXPECT_EQ(st.name, QStringLiteral("field"));
    EXPECT_EQ(edits, 1);
    points->setVal(12.4);
    EXPECT_EQ(st.count, 12);
    EXPECT_EQ(count->text(), QStringLiteral("12")) << "the rows that depend on it follow";
    // Taken when editing finishes, not at each key.
    typed->setText(QStringLiteral("abc"));
    EXPECT_EQ(typedValue, QStringLiteral("a"));
    emit typed->editingFinished();
    EXPECT_EQ(typedValue, QStringLiteral("abc"));
}

// Rows that read and write through functions follow whichever channel is
// shown: a change made elsewhere, a switch of the channel, and the user's
// change each reach the channel shown at that moment, with the window's own
// rule on the way in (a text cut to its length, a bit of a mask).
TEST(FormBinding, RowsThroughFunctionsFollowTheChannelShown)
{
    struct Channel {
        unsigned mask = 0;
        int unit = 0;
        double level = 0;
        QString alias;
    };
    Channel channels[2] = {{1, 1, -3.5, QStringLiteral("left")}, {0, 2, 7.25, QStringLiteral("right")}};
    int shown = 0;
    QWidget root;
    auto* bit = new QCheckBox(&root);
    auto* unit = new QComboBox(&root);
    unit->addItems({"W", "dBm", "dBW"});
    auto* level = new QtNumericEdit(&root);
    level->setup(-100, 100, 0, 2, "dB", false);
    auto* alias = new QLineEdit(&root);
    FormBinding b;
    b.check(
        bit, [&] { return (channels[shown].mask & 1u) != 0; },
        [&](bool on) { channels[shown].mask = on ? channels[shown].mask | 1u : channels[shown].mask & ~1u; });
    b.index(
        unit, [&] { return channels[shown].unit; }, [&](int i) { channels[shown].unit = i; });
    b.number(
        level, [&] { return channels[shown].level; }, [&](double v) { channels[shown].level = v; });
    b.text(
        alias, [&] { return channels[shown].alias; }, [&](const QString& t) { channels[shown].alias = t.left(4); },
        true);
    b.showAll();
    const auto expectShows = [&](const Channel& c, const char* when) {
        EXPECT_EQ(bit->isChecked(), (c.mask & 1u) != 0) << when;
        EXPECT_EQ(unit->currentIndex(), c.unit) << when;
        EXPECT_DOUBLE_EQ(level->doubleValue(), c.level) << when;
        EXPECT_EQ(alias->text(), c.alias) << when;
    };
    expectShows(channels[0], "bound");

    b.set(shown, 1);
    expectShows(channels[1], "the second channel shown");

    bit->setChecked(true);
    unit->setCurrentIndex(0);
    level->setVal(-1.5);
    alias->setText(QStringLiteral("bench 2"));
    emit alias->editingFinished();
    EXPECT_EQ(channels[1].mask, 1u);
    EXPECT_EQ(channels[1].unit, 0);
    EXPECT_DOUBLE_EQ(channels[1].level, -1.5);
    EXPECT_EQ(channels[1].alias, QStringLiteral("benc"));
    EXPECT_EQ(channels[0].mask, 1u) << "the channel not shown keeps its own";
    EXPECT_EQ(channels[0].alias, QStringLiteral("left"));

    {
        const auto edit = b.edit();
        channels[1].mask = 6;
        shown = 0;
        channels[0].level = 40;
    }
    expectShows(channels[0], "back on the first channel, changed elsewhere");
    EXPECT_EQ(channels[1].mask, 6u) << "showing is no change of the user's";
}

} // namespace
