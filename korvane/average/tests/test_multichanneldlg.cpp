// What the two multi-channel windows share of a run's lifecycle, for each
// of them: a worker that ends in time is waited for without a word, one
// that does not is ended with the window's own warning.
#include "average/multidlg.h"
#include "average/otamultidlg.h"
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

} // namespace
