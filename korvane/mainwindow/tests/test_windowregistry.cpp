// The window registry: the windows that exist today by class name, what a
// factory needs from the context, and factories that fail.
#include "mainwindow/windowregistry.h"

#include "foundation/tracer.h"
#include "mainwindow/channelassigndlg.h"
#include "mainwindow/sensordlg.h"
#include "sensor/records/csensordb.h"
#include "windowbase/basedlg.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>

namespace {

// A minimal concrete BaseDlg that the tests register under several names. It declares no Q_OBJECT,
// so its meta object reports a base class's name, and the tests recognise it by getName()
// returning "Plain" instead.
class PlainWindow : public BaseDlg
{
public:
    PlainWindow(QWidget* parent, Qt::WindowFlags f)
        : BaseDlg(parent, f)
    {
    }
    bool isRunning() override { return false; }
    bool canStart() override { return true; }
    QString getName() override { return QStringLiteral("Plain"); }
    void wait_for_stop_and_terminate(int) override {}
};

class WindowRegistryTest : public ::testing::Test
{
protected:
    // Declared as fixture members, these outlive every window a test body creates. Each such
    // window is deleted by its unique_ptr first, which takes it out of the parent's children, so
    // the parent does not delete it a second time.
    QWidget parent;
    CSensorDb db;
    QList<VisaSensorEntry> visa;
    // Holds the addresses of the three members above; tests of a missing item build their own
    // context with a null in that position.
    WindowContext full{&parent, &db, &visa};
};

} // namespace

// Each registered name makes a window of that class; the names shown are
// the census's to check.
TEST_F(WindowRegistryTest, BuiltInWindowsByClassName)
{
    WindowRegistry registry;
    registerBuiltInWindows(registry);
    const QStringList names = registry.classNames();
    // removeDuplicates() changes the list and returns how many entries it dropped, so it runs on a
    // copy and 0 means that no name occurs twice.
    EXPECT_EQ(QStringList(names).removeDuplicates(), 0);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(registry.contains(name));
        std::unique_ptr<BaseDlg> w(registry.create(name, full));
        // An assertion rather than an expectation, because the checks below dereference the
        // window.
        ASSERT_NE(w, nullptr);
        // The meta object gives the dynamic class, so a name registered with another window's
        // factory fails here.
        EXPECT_EQ(QLatin1String(w->metaObject()->className()), name);
        EXPECT_FALSE(w->getName().isEmpty());
        EXPECT_EQ(w->parentWidget(), &parent);
        // The mask keeps only the window type bits; Qt::Widget is 0, so a Qt::Dialog or Qt::Window
        // type would fail while other hint bits are ignored.
        EXPECT_EQ(w->windowFlags() & Qt::WindowType_Mask, Qt::Widget) << "no window flags";
        if (w->hasToolbarEntry()) {
            EXPECT_FALSE(w->getIcon().isNull()) << "the tool bar shows the measurement window's icon";
        }
    }
}

// The order and module of each window is the main window's creation order;
// only the firmware update is taken in by its option.
TEST_F(WindowRegistryTest, ModuleSwitchesLeaveWindowsOutInOrder)
{
    WindowRegistry registry;
    registry.add(QStringLiteral("Always"), makeStandardWindow<PlainWindow>);
    registry.add(QStringLiteral("Traced"), makeStandardWindow<PlainWindow>, WindowModule{QStringLiteral("TRACE")});
    registry.add(QStringLiteral("Flash"), makeStandardWindow<PlainWindow>, WindowModule{QStringLiteral("FW"), true});
    registry.add(QStringLiteral("Last"), makeStandardWindow<PlainWindow>, WindowModule{QStringLiteral("TRACE")});
    // With nothing switched, ordinary modules are in and opt-in ones are out, hence no "Flash" in
    // the first list.
    WindowModuleSwitches s;
    EXPECT_EQ(registry.classNames(s), (QStringList{"Always", "Traced", "Last"}));
    s.switchOn(QStringLiteral("FW"));
    EXPECT_EQ(registry.classNames(s), (QStringList{"Always", "Traced", "Flash", "Last"}));
    s.switchOff(QStringLiteral("TRACE"));
    EXPECT_EQ(registry.classNames(s), (QStringList{"Always", "Flash"}));
    // This also cancels the earlier switchOn of FW, leaving only the window that has no module.
    s.switchAllOff();
    EXPECT_EQ(registry.classNames(s), (QStringList{"Always"}));
    s.switchOn(QStringLiteral("FW"));
    // Switching on brings back the opt-in FW but not TRACE, which stays out once it has been
    // switched off.
    s.switchOn(QStringLiteral("TRACE"));
    EXPECT_EQ(registry.classNames(s), (QStringList{"Always", "Flash"}));
    // A stand-in keeps the place and module of the window it replaces.
    registry.add(QStringLiteral("Traced"), makeStandardWindow<PlainWindow>);
    registry.remove(QStringLiteral("Always"));
    // Without switches classNames() does not filter, so "Flash" is listed here, while default
    // switches drop it in the next check.
    EXPECT_EQ(registry.classNames(), (QStringList{"Traced", "Flash", "Last"}));
    EXPECT_EQ(registry.classNames(WindowModuleSwitches()), (QStringList{"Traced", "Last"}));
    EXPECT_EQ(registry.module(QStringLiteral("Traced")).name, QStringLiteral("TRACE"));
    EXPECT_TRUE(registry.module(QStringLiteral("Flash")).optIn);
    EXPECT_TRUE(registry.module(QStringLiteral("Always")).name.isEmpty()) << "taken out";
}

// A refusal is a null result, not an exception. The cases leave out one item at a time: SensorDlg
// needs both the database and the connection list, ChannelAssignDlg only the database.
TEST_F(WindowRegistryTest, FactoriesRefuseAContextWithoutWhatTheyNeed)
{
    WindowRegistry registry;
    registerBuiltInWindows(registry);
    EXPECT_EQ(registry.create(QStringLiteral("SensorDlg"), WindowContext{&parent, &db, nullptr}), nullptr);
    EXPECT_EQ(registry.create(QStringLiteral("SensorDlg"), WindowContext{&parent, nullptr, &visa}), nullptr);
    EXPECT_EQ(registry.create(QStringLiteral("ChannelAssignDlg"), WindowContext{&parent, nullptr, &visa}), nullptr);
    // The connection manager edits the main window's list and needs it.
    EXPECT_EQ(registry.create(QStringLiteral("DlgVisaConnections"), WindowContext{&parent, &db, nullptr}), nullptr);
    // The channel assignment needs no connection list.
    std::unique_ptr<BaseDlg> w(registry.create(QStringLiteral("ChannelAssignDlg"), WindowContext{nullptr, &db, nullptr}));
    ASSERT_NE(w, nullptr);
    // A null parent is accepted, which leaves the unique_ptr as the window's only owner.
    EXPECT_EQ(w->parentWidget(), nullptr);
}

TEST_F(WindowRegistryTest, UnknownAndFailingFactories)
{
    // The registry is never handed this object, yet the messages of create() are read from it
    // below, so it must exist before the first create() call.
    Tracer tracer;
    // Clears out entries recorded so far, because the final comparison expects an exact list.
    tracer.takeTraceEntries();
    WindowRegistry registry;
    registry.add(QStringLiteral("Nothing"), [](const WindowContext&) -> BaseDlg* { return nullptr; });
    registry.add(QStringLiteral("NoMemory"), [](const WindowContext&) -> BaseDlg* { throw std::bad_alloc(); });
    // An int is not a std::exception and has no what() text, so its message ends after the
    // window's name, whereas the bad_alloc above adds its reason.
    registry.add(QStringLiteral("Odd"), [](const WindowContext&) -> BaseDlg* { throw 7; });
    registry.add(QStringLiteral("Empty"), WindowFactory());

    EXPECT_FALSE(registry.contains(QStringLiteral("Missing")));
    EXPECT_EQ(registry.create(QStringLiteral("Missing"), full), nullptr);
    EXPECT_FALSE(registry.contains(QStringLiteral("Empty"))) << "an empty factory is not registered";
    EXPECT_FALSE(registry.contains(QStringLiteral("nothing"))) << "names are exact";
    EXPECT_EQ(registry.create(QStringLiteral("Nothing"), full), nullptr);
    EXPECT_EQ(registry.create(QStringLiteral("NoMemory"), full), nullptr);
    EXPECT_EQ(registry.create(QStringLiteral("Odd"), full), nullptr);

    QStringList errors;
    // Keeps the level 4 entries and cuts each after its first double space: "prefix  Cannot create
    // window Odd." becomes "Cannot create window Odd."
    for (const TraceEntry& e : tracer.takeTraceEntries())
        if (e.level == 4)
            errors << e.text.section(QStringLiteral("  "), 1);
    // Two entries in call order: the unknown name and the factory that returned null give a null
    // window without an error entry.
    EXPECT_EQ(errors, (QStringList{QStringLiteral("Cannot create window NoMemory: std::bad_alloc"),
                                   QStringLiteral("Cannot create window Odd.")}));
}

TEST_F(WindowRegistryTest, OneLinePerWindowAndLaterRegistrationReplaces)
{
    WindowRegistry registry;
    registry.add(QStringLiteral("PlainWindow"), makeStandardWindow<PlainWindow>);
    registry.add(QStringLiteral("Other"), makeStandardWindow<PlainWindow>);
    int calls = 0;
    // Registered again under the first name, this factory counts its calls and then builds the
    // same window. The name keeps its first place in the list, and a count of 1 after create()
    // shows that the later factory ran, and ran once.
    registry.add(QStringLiteral("PlainWindow"), [&calls](const WindowContext& c) -> BaseDlg* {
        ++calls;
        return makeStandardWindow<PlainWindow>(c);
    });
    EXPECT_EQ(registry.classNames(), (QStringList{QStringLiteral("PlainWindow"), QStringLiteral("Other")}));
    std::unique_ptr<BaseDlg> w(registry.create(QStringLiteral("PlainWindow"), full));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(w->getName(), QStringLiteral("Plain"));
    EXPECT_EQ(w->parentWidget(), &parent);
}
