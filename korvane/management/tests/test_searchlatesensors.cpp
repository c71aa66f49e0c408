// Search judges a sensor by what it answers, not by how fast: the simulator
// program answering late, over the product of the sensor's reply delay, its
// time-out and the road the program reaches it by, with real clicks.
#include "management/dlgvisaconnections.h"

#include "eventgapprobe.h"
#include "managementtestsupport.h"
#include "sensortestsupport.h"
#include "simulatorprocess.h"

#include "sensor/device/cdevicewmxz.h"

#include <QDir>
#include <QTest>

#include <algorithm>

using namespace managementtest;

namespace {

enum class Road { UsbTmcTree, ResourceFile };

struct Row {
    Road road;
    int timeoutMs;
    // Of the time-out (one in time at most the time-out less the way back);
    // above 100 the sensor answers past it.
    int delayPercent;
};

std::string rowName(const testing::TestParamInfo<Row>& info)
{
    const Row& r = info.param;
    return std::string(r.road == Road::UsbTmcTree ? "UsbTmc" : "ResourceFile") + "_" + std::to_string(r.timeoutMs / 1000)
           + "s_" + (r.delayPercent == 0 ? std::string("Fast") : std::to_string(r.delayPercent) + "pc");
}

std::vector<Row> rows()
{
    std::vector<Row> all;
    for (Road road : {Road::UsbTmcTree, Road::ResourceFile})
        for (int timeout : {2000, 5000})
            for (int percent : {0, 30, 60, 95, 150})
                all.push_back({road, timeout, percent});
    return all;
}

const char* const kResource = "USB0::0x1F2E::0x0051::101234::INSTR";

class SearchLateSensorTest : public sensortest::ScpiSimFixture, public testing::WithParamInterface<Row>
{
protected:
    void TearDown() override
    {
        dlg.reset();
        CDeviceWmxZ::clearUsbSensorTimeout();
        for (const char* v : {"KVN_USBTMC_SYSFS", "KVN_USBTMC_DEV"})
            qunsetenv(v);
        ScpiSimFixture::TearDown();
    }

    QList<VisaSensorEntry> list;
    std::unique_ptr<DlgVisaConnections> dlg;
};

// Every cell: a sensor that answers within its time-out is listed valid,
// ticked and still chosen, whatever its pace; one that answers past it is
// said to be late, never invalid, and its entry stays as the user had it.
// Nothing is said in red, and the window never waits for the sensor.
TEST_P(SearchLateSensorTest, ASensorIsJudgedByItsAnswersWithinItsTimeOut)
{
    const Row row = GetParam();
    const bool inTime = row.delayPercent < 100;
    // A reply also takes the way to the program and back, which a loaded
    // machine under the sanitizers stretched past 100 ms: one meant to come
    // in time leaves it that much.
    constexpr int kWayMs = 300;
    const int delayMs = inTime ? std::min(row.timeoutMs * row.delayPercent / 100, row.timeoutMs - kWayMs)
                               : row.timeoutMs * row.delayPercent / 100;
    const QString folder = m_dir.filePath(QStringLiteral("usbtmc"));
    const QString file = m_dir.filePath(QStringLiteral("sim.rsrc"));
    const QString road = row.road == Road::UsbTmcTree ? QStringLiteral("--usbtmc=") + folder
                                                      : QStringLiteral("--resource-file=") + file;
    kvntest::SimulatorProcess sim({road, QStringLiteral("--model=WMX-Z51"), QStringLiteral("--serial=101234"),
                                   QStringLiteral("--reply-delay=%1").arg(delayMs)});
    ASSERT_TRUE(sim.isReady()) << sim.output().constData();
    // The one road only: the other finds nothing.
    const QString empty = m_dir.filePath(QStringLiteral("none"));
    ASSERT_TRUE(QDir().mkpath(empty));
    const bool tree = row.road == Road::UsbTmcTree;
    qputenv("KVN_USBTMC_SYSFS", (tree ? folder + QStringLiteral("/sys") : empty).toLocal8Bit());
    qputenv("KVN_USBTMC_DEV", (tree ? folder + QStringLiteral("/dev") : empty).toLocal8Bit());
    if (tree)
        qunsetenv("KVN_VISA_RESOURCES");
    else
        qputenv("KVN_VISA_RESOURCES", file.toLocal8Bit());
    CDeviceWmxZ::setUsbSensorTimeout(row.timeoutMs);

    list << chosenUsbSensor();
    dlg = std::make_unique<DlgVisaConnections>(nullptr, Qt::WindowFlags(), &list);
    // The LAN discovery finds no host.
    aimAt(dlg->scanner(), QStringLiteral("127.0.0.1"), 9);
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    QSignalSpy changed(dlg.get(), &DlgVisaConnections::LANSensorsChanged);
    // The user picks the sensor's row, then Search.
    QWidget* viewport = dlg->tw_instruments->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier,
                      dlg->tw_instruments->visualRect(dlg->model().index(0, 0)).center());
    ASSERT_EQ(dlg->rememberedRow(), 0);
    ASSERT_EQ(dlg->tw_instruments->currentIndex().row(), 0);
    m_tracer.takeTraceEntries();

    kvntest::EventGapProbe gaps;
    gaps.start();
    const QString hint = dlg->label->text();
    QTest::mouseClick(dlg->pb_scanlan, Qt::LeftButton);
    EXPECT_FALSE(dlg->pb_scanlan->isEnabled());
    // A late sensor's wait is said while it lasts, with its bound.
    const QString bound = QStringLiteral("each answer may take up to %1 s.").arg(row.timeoutMs / 1000);
    if (row.delayPercent > 0) {
        EXPECT_TRUE(waitFor([&] { return dlg->label->text().endsWith(bound); })) << dlg->label->text().toStdString();
    }
    // Two openings and two queries, each at most the time-out.
    ASSERT_TRUE(waitFor([&] { return changed.count() == 1; }, 8 * row.timeoutMs + 20000));
    gaps.stop();
    EXPECT_LT(gaps.ownGap(), 1000) << "the window waited for the sensor";

    QStringList red, lines;
    for (const TraceEntry& e : m_tracer.takeTraceEntries()) {
        lines << e.text.mid(14);
        if (e.level == Tracer::Error)
            red << e.text.mid(14);
    }
    const QString log = lines.join(QLatin1Char('\n'));
    EXPECT_TRUE(red.isEmpty()) << red.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("not seem to be a valid")).isEmpty()) << log.toStdString();
    const QString late = QStringLiteral("The sensor WMX-Z51, 101234 did not answer within %1 s. Check that it is "
                                        "connected and switched on.")
                             .arg(row.timeoutMs / 1000);
    EXPECT_EQ(lines.count(late), inTime ? 0 : 1) << log.toStdString();

    // One entry, the chosen one, still ticked and chosen.
    ASSERT_EQ(list.size(), 1) << log.toStdString();
    const VisaSensorEntry& e = list[0];
    EXPECT_TRUE(e.enabled);
    EXPECT_EQ(e.resourceString(), chosenUsbSensor().resourceString());
    EXPECT_EQ(e.type, QStringLiteral("WMX-Z51"));
    EXPECT_EQ(e.comment, QStringLiteral("bench 3"));
    // The name the sensor gave, or, when nothing could be judged, the one kept.
    EXPECT_EQ(e.customName == QStringLiteral("bench sensor"), !inTime) << e.customName.toStdString();
    EXPECT_TRUE(dlg->model().index(0, 1).data(Qt::EditRole).toBool()) << "its box ticked";
    EXPECT_EQ(dlg->tw_instruments->currentIndex().row(), 0);
    EXPECT_EQ(dlg->rememberedRow(), 0);
    EXPECT_TRUE(dlg->pb_scanlan->isEnabled());
    EXPECT_EQ(dlg->label->text(), hint) << "nothing is waited for any more";
    RecordProperty("delay_ms", delayMs);
}

INSTANTIATE_TEST_SUITE_P(DelayTimeOutRoad, SearchLateSensorTest, testing::ValuesIn(rows()), rowName);

} // namespace
