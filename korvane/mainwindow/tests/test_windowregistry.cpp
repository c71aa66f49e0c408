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
    QWidget parent;
    CSensorDb db;
    QList<VisaSensorEntry> visa;
    WindowContext full{&parent, &db, &visa};
};

} // namespace

TEST_F(WindowRegistryTest, BuiltInWindowsByClassName)
{
    WindowRegistry registry;
    registerBuiltInWindows(registry);
    const struct {
        const char* className;
        const char* windowName;
    } cases[] = {{"SensorDlg", "Sensor"},
                 {"ChannelAssignDlg", "Channel Assignment"},
                 {"ContAvDlg", "Continuous"},
                 {"OTASingleDlg", "OTA Single"},
                 {"CDlgOTATrace", "OTA Trace"},
                 {"TimeslotDlg", "Timeslot"},
                 {"MultiDlg", "Multi Channel"},
                 {"OTAMultiDlg", "OTA Multi Sensor"},
                 {"TraceDlg", "Trace"},
                 {"StatisticsDlg", "Statistics"},
                 {"DlgVisaConnections", "VISA Connections"},
                 {"DlgLanSensCfg", "LAN Configuration"},
                 {"FirmwareFlashDlg", "Update Firmware"},
                 {"SParaDlg", "S-Parameter"},
                 {"DataLogDlg", "Data Log"},
                 {"MonitorDlg", "Limit Monitor"},
                 {"AnalysisDlg", "Analysis"},
                 {"GaugeDlg", "Gauge"},
                 {"BarChartDlg", "Bar Chart"},
                 {"CDlgSQMSpectrum", "SQM Signal Check"},
                 {"CDlgSQMAclr", "SQM ACLR"},
                 {"CDlgSQMAnalyzer", "SQM IQ Analyzer"},
                 {"TerminalDlg", "Script Based"}};
    // Every registered class is in the table, and only those.
    QStringList expected;
    for (const auto& c : cases)
        expected << QLatin1String(c.className);
    QStringList registered = registry.classNames();
    registered.sort();
    expected.sort();
    EXPECT_EQ(registered.join(' ').toStdString(), expected.join(' ').toStdString());
    // The windows that are not measurements have no tool button.
    const QStringList withoutToolButton{"SensorDlg", "ChannelAssignDlg", "DlgVisaConnections", "DlgLanSensCfg",
                                        "FirmwareFlashDlg", "SParaDlg", "DataLogDlg", "MonitorDlg",
                                        "AnalysisDlg", "GaugeDlg", "BarChartDlg"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.className);
        ASSERT_TRUE(registry.contains(QLatin1String(c.className)));
        std::unique_ptr<BaseDlg> w(registry.create(QLatin1String(c.className), full));
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->metaObject()->className(), c.className);
        EXPECT_EQ(w->getName(), QLatin1String(c.windowName));
        EXPECT_EQ(w->parentWidget(), &parent);
        EXPECT_EQ(w->windowFlags() & Qt::WindowType_Mask, Qt::Widget) << "no window flags";
        if (!withoutToolButton.contains(QLatin1String(c.className))) {
            EXPECT_FALSE(w->getIcon().isNull()) << "the tool bar shows the measurement window's icon";
        }
    }
}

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
    EXPECT_EQ(w->parentWidget(), nullptr);
}

TEST_F(WindowRegistryTest, UnknownAndFailingFactories)
{
    Tracer tracer;
    tracer.takeTraceEntries();
    WindowRegistry registry;
    registry.add(QStringLiteral("Nothing"), [](const WindowContext&) -> BaseDlg* { return nullptr; });
    registry.add(QStringLiteral("NoMemory"), [](const WindowContext&) -> BaseDlg* { throw std::bad_alloc(); });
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
    for (const TraceEntry& e : tracer.takeTraceEntries())
        if (e.level == 4)
            errors << e.text.section(QStringLiteral("  "), 1);
    EXPECT_EQ(errors, (QStringList{QStringLiteral("Cannot create window NoMemory: std::bad_alloc"),
                                   QStringLiteral("Cannot create window Odd.")}));
}

TEST_F(WindowRegistryTest, OneLinePerWindowAndLaterRegistrationReplaces)
{
    WindowRegistry registry;
    registry.add(QStringLiteral("PlainWindow"), makeStandardWindow<PlainWindow>);
    registry.add(QStringLiteral("Other"), makeStandardWindow<PlainWindow>);
    int calls = 0;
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
