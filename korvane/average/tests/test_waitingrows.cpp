// A channel whose readings stop coming while the others read on, in both
// multi-channel windows: its row shows it waiting, with how long, well
// before its time-out; its old value is never published again, neither
// alone nor in a math channel that takes it; once its readings come again
// the mark goes and the math channel is published anew.
#include "average/multidlg.h"
#include "average/otamultidlg.h"
#include "multitestsupport.h"
#include "gallerysupport.h"

#include <gtest/gtest.h>

using averagetest::waitUntil;

namespace {

// What tells the two windows apart here: their sensors, the sinks of a
// channel's reading and of a math channel, and the boxes' entries of a
// math channel over channels 1 and 2.
template <class Window>
struct RowKind;

template <>
struct RowKind<MultiDlg> {
    static constexpr const char* model = "WMX-Z51";
    static constexpr const char* pid = "0x0051";
    static QString channelSink(int ch) { return QStringLiteral("Multi:Ch %1:W").arg(ch); }
    static QString mathSink() { return QStringLiteral("Multi:Math 1:1"); }
    static constexpr int firstOfChannel1 = 1;
    static constexpr int secondOfChannel2 = 1;
};

template <>
struct RowKind<OTAMultiDlg> {
    static constexpr const char* model = "WMX-Z58";
    static constexpr const char* pid = "0x0058";
    static QString channelSink(int ch) { return QStringLiteral("OTA Multi:Ch %1 Ant 1:W").arg(ch); }
    static QString mathSink() { return QStringLiteral("OTA Multi:Math 1:1"); }
    static constexpr int firstOfChannel1 = 1;
    static constexpr int secondOfChannel2 = 3;
};

template <class Window>
class WaitingRowTest : public multitest::MultiWindowFixture<Window>
{
};

using Windows = ::testing::Types<MultiDlg, OTAMultiDlg>;
TYPED_TEST_SUITE(WaitingRowTest, Windows);

TYPED_TEST(WaitingRowTest, ALateChannelIsShownWaitingAndNothingOfItIsPublishedAsFresh)
{
    using K = RowKind<TypeParam>;
    // Late, not silent: the time-out is far beyond the delay.
    VisaDevice::setSessionTimeoutForTesting(20000);
    this->addScpiSensor("101001", 2, K::model, K::pid);
    auto late = this->addScpiSensor("101002", 2, K::model, K::pid);
    this->startServer();
    for (const char* serial : {"101001", "101002"})
        this->dlg->slot_addSensor(QLatin1String(K::model), QLatin1String(serial), QString(), QString(), true);
    this->assign(0, QLatin1String(K::model), QStringLiteral("101001"));
    this->assign(1, QLatin1String(K::model), QStringLiteral("101002"));
    this->waitForSensorReadings();
    this->defineMath(0, K::firstOfChannel1, K::secondOfChannel2, 0);
    const auto count = [this](const QString& sink) { return int(this->published(sink).size()); };

    this->dlg->start();
    ASSERT_TRUE(waitUntil([&] { return count(K::channelSink(2)) >= 3 && count(K::mathSink()) >= 3; }, 30000))
        << this->traces().join('\n').toStdString();
    late->setAnswerDelayMs(5000);
    ASSERT_TRUE(waitUntil([&] { return !this->row(1).sWaiting.isEmpty(); }, 15000))
        << "the late channel is marked";
    const int mathAtMark = count(K::mathSink());
    const int otherAtMark = count(K::channelSink(1));
    const int lateAtMark = count(K::channelSink(2));
    int mathWhileWaiting = 0;
    ASSERT_TRUE(waitUntil([&] {
        if (!this->row(1).sWaiting.isEmpty())
            mathWhileWaiting = count(K::mathSink()) - mathAtMark;
        return count(K::channelSink(1)) >= otherAtMark + 5 || this->row(1).sWaiting.isEmpty();
    }, 15000));
    ASSERT_FALSE(this->row(1).sWaiting.isEmpty()) << "still waiting while the other read on";
    EXPECT_TRUE(this->row(1).sWaiting.startsWith(QLatin1String("waiting "))) << this->row(1).sWaiting.toStdString();
    EXPECT_TRUE(this->row(0).sWaiting.isEmpty());
    EXPECT_EQ(this->row(this->dlg->rows().size() - 4).sWaiting, this->row(1).sWaiting) << "its math row too";
    EXPECT_EQ(mathWhileWaiting, 0) << "no math of a late reading";
    EXPECT_EQ(count(K::channelSink(2)), lateAtMark) << "its old value is not published again";
    saveScreenshot(this->dlg->readout()->grab().toImage(),
                              QStringLiteral("waiting-row-%1.png").arg(QLatin1String(K::model)));

    // It answers on time again: its reading comes, the mark goes, the math
    // channel is published again.
    late->setAnswerDelayMs(0);
    ASSERT_TRUE(waitUntil([&] { return count(K::mathSink()) > mathAtMark + 2; }, 30000));
    EXPECT_TRUE(this->row(1).sWaiting.isEmpty());
    this->dlg->stop();
    ASSERT_TRUE(this->stops(1, 30000));
    EXPECT_EQ(this->events->showLog, 0) << this->traces().join('\n').toStdString();
    VisaDevice::setSessionTimeoutForTesting(0);
}

} // namespace
