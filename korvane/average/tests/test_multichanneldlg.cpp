// What the two multi-channel windows share of a run's lifecycle, for each
// of them: a worker that ends in time is waited for without a word, one
// that does not is ended with the window's own warning; a run with no
// channel on says why nothing is measured.
#include "average/multidlg.h"
#include "average/otamultidlg.h"
#include "foundation/tracer.h"
#include "foundation/uiprompter.h"
#include "multitestsupport.h"

#include <gtest/gtest.h>

namespace {

// The window's warning when its worker had to be ended by force.
template <class Window>
const char* forcedEndText();
template <>
const char* forcedEndText<MultiDlg>()
{
    return "Multi Channel measurement did not end in time.";
}
template <>
const char* forcedEndText<OTAMultiDlg>()
{
    return "OTA multi channel measurement did not end in time.";
}

// What the window says when a run starts with no channel on.
template <class Window>
const char* noChannelText();
template <>
const char* noChannelText<MultiDlg>()
{
    return "Multi Channel: no channel has a sensor, so nothing is measured.";
}
template <>
const char* noChannelText<OTAMultiDlg>()
{
    return "OTA Multi Channel: no channel has a sensor, so nothing is measured.";
}

template <class Window>
using MultiChannelLifecycleTest = multitest::MultiWindowFixture<Window>;

using LifecycleWindows = ::testing::Types<MultiDlg, OTAMultiDlg>;
TYPED_TEST_SUITE(MultiChannelLifecycleTest, LifecycleWindows);

TYPED_TEST(MultiChannelLifecycleTest, AThreadThatDoesNotStopInTimeIsCutShortWithAWarning)
{
    auto& dlg = this->dlg;
    ScriptedUiPrompter prompter;
    dlg->start();
    ASSERT_TRUE(averagetest::waitUntil([&] { return dlg->isRunning(); }));
    dlg->stop();
    dlg->wait_for_stop_and_terminate(10000);
    EXPECT_TRUE(prompter.asked.isEmpty()) << "a worker that ends in time";
    ASSERT_TRUE(this->stops(1));

    // Without channels the worker only passes its loop: a safe place to end it.
    dlg->start();
    ASSERT_TRUE(averagetest::waitUntil([&] { return dlg->isRunning(); }));
    dlg->wait_for_stop_and_terminate(0);
    EXPECT_FALSE(dlg->isRunning());
    ASSERT_EQ(prompter.asked.size(), 1);
    EXPECT_EQ(prompter.asked[0].title, QStringLiteral("Error"));
    EXPECT_EQ(prompter.asked[0].text, QLatin1String(forcedEndText<TypeParam>()));
}

// A run with no channel on runs, as asked, and says why its view stays
// empty; one with a channel says nothing of the kind.
TYPED_TEST(MultiChannelLifecycleTest, ARunWithNoChannelSaysWhyNothingIsMeasured)
{
    auto& dlg = this->dlg;
    averagetest::TraceLines trace;
    dlg->start();
    ASSERT_TRUE(averagetest::waitUntil([&] { return this->events->messages.size() >= 2; }));
    EXPECT_TRUE(dlg->isRunning());
    const QString why = QLatin1String(noChannelText<TypeParam>());
    ASSERT_FALSE(this->events->messages.isEmpty());
    EXPECT_EQ(this->events->messages.last(), why) << "after the started message, so it stays on show";
    EXPECT_TRUE(trace.take(Tracer::Info).contains(why));
    dlg->stop();
    ASSERT_TRUE(this->stops(1));

    this->events->messages.clear();
    dlg->channelConfigsForTesting()[0].type = QStringLiteral("WMX-Z00");
    dlg->channelConfigsForTesting()[0].serial = QStringLiteral("000000");
    dlg->gui_validate_sensors();
    ASSERT_TRUE(dlg->channelConfigs().at(0).active);
    dlg->start();
    ASSERT_TRUE(averagetest::waitUntil([&] { return this->events->started == 2; }));
    dlg->stop();
    ASSERT_TRUE(this->stops(2));
    EXPECT_FALSE(this->events->messages.contains(why)) << this->events->messages.join('|').toStdString();
}

} // namespace
