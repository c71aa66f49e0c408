// The MDI frame: closing hides it, a running window asks first, the frame
// is never destroyed by closing, and it offers the window made in it the
// page for its settings panel.
#include "mainwindow/qmdisubwindowx.h"

#include "foundation/uiprompter.h"
#include "mainwindow/windowregistry.h"
#include "sensor/records/csensordb.h"
#include "windowbase/basedlg.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QMdiArea>
#include <QPointer>
#include <QSignalSpy>

#include <memory>

namespace {

class SubWindowTest : public ::testing::Test
{
protected:
    void SetUp() override { area.show(); }

    QMdiSubWindowX* addWindow(const QString& title)
    {
        auto* sub = new QMdiSubWindowX(&area);
        sub->setWidget(new QLabel(title));
        sub->setAttribute(Qt::WA_DeleteOnClose, false);
        sub->setWindowTitle(title);
        area.addSubWindow(sub);
        sub->show();
        return sub;
    }

    QMdiArea area;
    ScriptedUiPrompter prompter;
};

} // namespace

TEST_F(SubWindowTest, ClosingAsksOnlyWhenTheTitleSaysRun)
{
    const struct {
        const char* title;
        QList<QMessageBox::StandardButton> answers;   // empty: the box's default
        bool asked;
        bool closes;
    } cases[] = {
        {"Continuous Average", {}, false, true},
        {"Trace  RUNNING", {QMessageBox::No}, true, false},
        {"Trace  RUNNING", {}, true, false},             // No is the default
        {"Trace  RUNNING", {QMessageBox::Yes}, true, true},
        {"Script Runner", {QMessageBox::No}, true, false},   // any "run", running or not
        {"TRUNK SCAN", {QMessageBox::Yes}, true, true},
        {"Ru n", {}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        QMdiSubWindowX* sub = addWindow(QLatin1String(c.title));
        QStringList order;
        QObject::connect(sub, &QMdiSubWindowX::stop_from_close, [&] { order << QStringLiteral("stop"); });
        QObject::connect(sub, &QMdiSubWindowX::window_closed, [&] {
            order << (sub->isVisible() ? QStringLiteral("closed-visible") : QStringLiteral("closed"));
        });
        prompter.asked.clear();
        prompter.buttonAnswers = c.answers;

        EXPECT_FALSE(sub->close()) << "the close event is always ignored";

        ASSERT_EQ(prompter.asked.size(), c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_EQ(prompter.asked[0].title, QStringLiteral("V&K Korvane"));
            EXPECT_EQ(prompter.asked[0].text, QStringLiteral("Do you want to terminate this measurement ?"));
            EXPECT_EQ(prompter.asked[0].icon, int(QMessageBox::Question));
        }
        const bool stops = c.asked && c.closes;
        QStringList expected;
        if (stops)
            expected << QStringLiteral("stop");
        if (c.closes)
            expected << QStringLiteral("closed");
        EXPECT_EQ(order, expected) << "stop first, then the window is hidden and reports it";
        EXPECT_EQ(sub->isVisible(), !c.closes);
    }
}

TEST_F(SubWindowTest, NeverDestroyedAndReopens)
{
    QPointer<QMdiSubWindowX> sub = addWindow(QStringLiteral("Sensor"));
    sub->setAttribute(Qt::WA_DeleteOnClose, true);   // even then it stays
    QSignalSpy closed(sub.data(), &QMdiSubWindowX::window_closed);
    area.closeAllSubWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(sub.isNull());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(sub->isVisible());
    EXPECT_TRUE(area.subWindowList().contains(sub.data()));
    // Its menu or toolbar action shows it again.
    sub->show();
    EXPECT_TRUE(sub->isVisible());
    EXPECT_TRUE(prompter.asked.isEmpty());
}

// The window made in a frame makes its settings panel on the page the frame
// offers, made when the window asks; the offer is taken once, and a window
// whose frame offers none makes its panel on itself.
TEST(SubWindowPanelPage, TheWindowMadeInTheFrameTakesTheOfferedPageOnce)
{
    WindowRegistry registry;
    registerBuiltInWindows(registry);
    CSensorDb db;
    QList<VisaSensorEntry> visa;
    QMdiSubWindowX frame;
    int pagesMade = 0;
    std::unique_ptr<QWidget> page;
    frame.offerSettingsPanelPage([&] {
        ++pagesMade;
        page = std::make_unique<QWidget>();
        return page.get();
    });
    std::unique_ptr<BaseDlg> window(registry.create(QStringLiteral("TraceDlg"), WindowContext{&frame, &db, &visa}));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->hasSettingsPanel());
    EXPECT_EQ(pagesMade, 1);
    EXPECT_EQ(window->getSettingsWidget()->parentWidget(), page.get());
    EXPECT_EQ(frame.takeSettingsPanelPage(), nullptr) << "taken by the window";
    EXPECT_EQ(pagesMade, 1);

    QMdiSubWindowX bare;
    std::unique_ptr<BaseDlg> other(registry.create(QStringLiteral("TraceDlg"), WindowContext{&bare, &db, &visa}));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->getSettingsWidget()->parentWidget(), other.get());
    window.reset();
    other.reset();
}
