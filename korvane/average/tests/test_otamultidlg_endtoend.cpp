// The OTA multi-channel window measuring and zeroing end to end: simulated
// three-antenna SCPI sensors through the stand-in VISA library beside
// channels of the built-in simulation; a sensor lost during the run; the
// window going away while its workers run.
#include "average/cmeasotamulti.h"
#include "average/cmeaszeromulti.h"
#include "average/multisensorlist.h"
#include "average/otamultidlg.h"
#include "contavtestsupport.h"
#include "multitestsupport.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <scpisim/sensortypes.h>

#include <cmath>
#include <memory>

using averagetest::TraceLines;
using averagetest::waitUntil;

namespace {

// The same name goes into the simulated identities below and into the window's sensor list; the
// two have to match, or an assigned channel would not lead to its simulated sensor.
const QString kTypeZ58 = QStringLiteral("WMX-Z58");

// Each test keeps one order: add the simulated sensors, start the server, assign channels, then
// start a run. Measuring and zeroing go on in workers, so results are awaited through the recorded
// events and not read straight after the start.
class OTAMultiDlgEndToEndTest : public multitest::ZeroingWindowFixture<OTAMultiDlg>
{
protected:
    std::shared_ptr<multitest::SimulatedScpiSensor> addOtaSensor(const char* serial, int measureMs = 2)
    {
        return addScpiSensor(serial, measureMs, "WMX-Z58", "0x0058");
    }
    // One whose own clock runs a thousand times faster: zeroing takes 4 ms.
    std::shared_ptr<multitest::SimulatedScpiSensor> addFastOtaSensor(const char* serial)
    {
        return serveScpiSensor(std::make_shared<multitest::SimulatedScpiSensor>(
                                   sensortest::identity("WMX-Z58", "0x0058", serial),
                                   std::make_shared<sensortest::FastSimClock>()),
                               0);
    }
    // The sensor into the list, then to the channel.
    void assign(int channel, const QString& serial)
    {
        // The sensor has to be in the window's list before a channel can pick it. This
        // two-argument assign() hides the base class's assign() by name, which is why the next
        // call is qualified.
        dlg->slot_addSensor(kTypeZ58, serial, QString(), QString(), true);
        MultiWindowFixture::assign(channel, kTypeZ58, serial);
    }
    void simulatedChannel(int channel)
    {
        // Type and serial go straight into the channel's configuration, without the sensor list or
        // the server; the validation call afterwards makes the window take the change up.
        dlg->channelConfigsForTesting()[channel].type = QStringLiteral("WMX-Z00");
        dlg->channelConfigsForTesting()[channel].serial = QStringLiteral("000000");
        dlg->gui_validate_sensors();
    }
    int publishedOf(int channel, int antenna) const
    {
        // Indices count from 0 and the published names from 1: publishedOf(3, 2) counts the values
        // of "OTA Multi:Ch 4 Ant 3:W".
        return int(events->channel(QStringLiteral("OTA Multi:Ch %1 Ant %2:W").arg(channel + 1).arg(antenna + 1)).size());
    }
};

TEST_F(OTAMultiDlgEndToEndTest, OtaSensorsAndTheSimulationMeasureSideBySideWithAMathChannel)
{
    auto first = addOtaSensor("580001");
    auto second = addOtaSensor("580002");
    startServer();
    assign(0, QStringLiteral("580001"));
    assign(1, QStringLiteral("580002"));
    simulatedChannel(3);
    // Antenna 2 of the second sensor is not measured.
    while (dlg->currentChannelIndex() != 1)
        dlg->gui_next_sensor();
    // The antenna boxes belong to the channel on show, so the loop above has to reach index 1
    // first. It also comes before the math choices, because an unticked antenna shifts the entries
    // of their lists.
    dlg->cb_ant2->click();
    // Math 1: channel 1 antenna 1 over channel 4 antenna 2.
    dlg->cb_chan_a->setCurrentIndex(1);
    // Entries 1 to 3 are channel 1's antennas, 4 and 5 those left on channel 2, 6 to 8 channel
    // 3's, so 10 is antenna 2 of channel 4.
    dlg->cb_chan_b->setCurrentIndex(10);
    // Entry 2 is the ratio, which is why the math row's unit is expected to be PREL further down.
    dlg->cb_math->setCurrentIndex(2);
    // The digit after "cmd" picks the channel, counted from 1: this command is meant for the
    // second sensor and must not reach the first.
    QStringList options{QStringLiteral("otamulti.cmd2=SENS:AVER:TCON REP")};
    dlg->setDebugOptions(options);

    dlg->start();
    EXPECT_FALSE(dlg->pb_zeroall->isEnabled());
    // Waiting for published values instead of a fixed time keeps the test independent of the
    // machine's speed. Two readings per channel show that the run goes on after its first result.
    ASSERT_TRUE(waitUntil([&] {
        return publishedOf(0, 0) >= 2 && publishedOf(1, 0) >= 2 && publishedOf(3, 2) >= 2
               && !events->channel(QStringLiteral("OTA Multi:Math 1:1")).isEmpty();
    })) << traces().join('\n').toStdString();
    EXPECT_FALSE(dlg->cb_sensor->isEnabled()) << "the assignment is locked while measuring";
    dlg->stop();
    // stop() does not wait for the workers. stops() takes the total number of ended runs since the
    // window was made, so a second run in the same test asks for 2.
    ASSERT_TRUE(stops(1));
    EXPECT_TRUE(dlg->cb_sensor->isEnabled());
    EXPECT_TRUE(dlg->pb_zeroall->isEnabled());
    EXPECT_EQ(events->showLog, 0) << traces().join('\n').toStdString();
    EXPECT_EQ(events->started, 1);
    EXPECT_EQ(events->sinkInit, 1);
    // As at a first start, the common 60 GHz is beyond these sensors': said
    // for each, and the setting kept.
    const struct {
        int channel;
        const char* top;
    } held[] = {{1, "44 GHz"}, {2, "44 GHz"}, {4, "6 GHz"}};
    // Three limit messages plus "started" and "stopped" make five. The assertion is a fatal one
    // because the at() calls below need these entries to exist.
    ASSERT_GE(events->messages.size(), 5);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(events->messages.at(i),
                  QStringLiteral("OTA Multi Sensor: Channel %1 Frequency: 60 GHz is above the sensor's limit of %2; "
                                 "%2 is used, the setting is kept.")
                      .arg(held[i].channel)
                      .arg(QLatin1String(held[i].top)));
    EXPECT_EQ(events->messages.at(3), QStringLiteral("OTA Multi Channel Measurement started."));
    EXPECT_EQ(events->messages.last(), QStringLiteral("OTA Multi Channel Measurement stopped."));
    EXPECT_EQ(publishedOf(1, 1), 0) << "a masked antenna is not published";
    EXPECT_GT(publishedOf(1, 2), 0);
    EXPECT_EQ(publishedOf(2, 0), 0) << "channel 3 has no sensor";
    for (const averagetest::SinkValue& v : events->data)
        EXPECT_TRUE(std::isfinite(v.value)) << v.name.toStdString();
    // Rows 0 to 3 are the four channels, so row 4 is the first math channel.
    EXPECT_TRUE(dlg->rows().at(4).bReady);
    EXPECT_EQ(dlg->rows().at(4).sUnit, QStringLiteral("PREL"));
    // Channels 1, 2 and 4 and Math 1 make four; the unassigned channel 3 does not count.
    EXPECT_EQ(formOf(dlg)->readout()->enabledCount(), 4);
    // The extra command follows the set-up of its own sensor only.
    const int trigger = indexOf(*second, "TRIG:SOUR IMM");
    // The trigger source stands for the end of the set-up. The next search begins at its position,
    // so a copy of the extra command sent earlier would not satisfy the check.
    ASSERT_GE(trigger, 0);
    EXPECT_GT(indexOf(*second, "SENS:AVER:TCON REP", trigger), trigger);
    EXPECT_FALSE(received(*first, "SENS:AVER:TCON REP"));
    EXPECT_FALSE(dlg->channelDevice(0)->isConnected());
    EXPECT_FALSE(dlg->channelDevice(1)->isConnected());
}

// The window's defaults against a sensor that reports the limits of its
// table row, as kvn-sensor-sim serves it: the correction frequency, made
// to fit the row's range, is one the sensor takes.
TEST_F(OTAMultiDlgEndToEndTest, DefaultSettingsStartOnTheSimulatedSensorOfTheTable)
{
    scpisim::SimSensorIdentity id;
    std::string error;
    ASSERT_TRUE(scpisim::identityForSensorType("WMX-Z58", &id, &error)) << error;
    // The table row supplies limits and timing, but the serial is the test's own. It stands in two
    // fields, which have to agree with each other and with the serial assigned below.
    id.serialNumber = "580009";
    id.serialField = "1234.5678k02/580009";
    auto sensor = serveScpiSensor(std::make_shared<multitest::SimulatedScpiSensor>(id), int(id.measurementMs));
    startServer();
    QTemporaryDir dir;
    // The file does not exist, so each key is missing and readSettings() falls back on its
    // defaults, the common frequency among them.
    QSettings empty(dir.filePath(QStringLiteral("empty.ini")), QSettings::IniFormat);
    dlg->readSettings(&empty);
    assign(0, QStringLiteral("580009"));
    dlg->start();
    ASSERT_TRUE(waitUntil([&] { return publishedOf(0, 0) >= 2; })) << traces().join('\n').toStdString();
    dlg->stop();
    ASSERT_TRUE(stops(1));
    EXPECT_EQ(events->showLog, 0) << traces().join('\n').toStdString();
    // The same 44 GHz may be written as a plain integer or with an exponent; either spelling is
    // accepted.
    EXPECT_TRUE(received(*sensor, "SENS:FREQ 44000000000") || received(*sensor, "SENS:FREQ 4.4e+10"))
        << "the row's highest frequency";
}

TEST_F(OTAMultiDlgEndToEndTest, ASensorLostDuringTheRunEndsItWithAnError)
{
    addOtaSensor("580001", 5);
    auto lost = addOtaSensor("580002", 5);
    startServer();
    assign(0, QStringLiteral("580001"));
    assign(1, QStringLiteral("580002"));
    dlg->start();
    ASSERT_TRUE(waitUntil([&] { return publishedOf(0, 0) >= 1 && publishedOf(1, 0) >= 1; }));
    // The sensor goes only after both channels have published, so this tests a loss in a running
    // measurement and not a failure to open.
    lost->setPresent(false);
    // No stop() is called here: the window has to end the run by itself.
    ASSERT_TRUE(stops(1)) << traces().join('\n').toStdString();
    EXPECT_GE(events->showLog, 1);
    EXPECT_TRUE(events->messages.contains(QStringLiteral("OTA Multi measurement error. See log for details.")));
    EXPECT_EQ(events->messages.last(), QStringLiteral("OTA Multi Channel Measurement stopped."));
    EXPECT_FALSE(dlg->isRunning());
    // The healthy sensor on channel 1 has to be released too, not only the lost one.
    EXPECT_FALSE(dlg->channelDevice(0)->isConnected());
    EXPECT_FALSE(dlg->channelDevice(1)->isConnected());
}

TEST_F(OTAMultiDlgEndToEndTest, ZeroingAllRunsWithThePermissionAndEndsOnce)
{
    auto a = addFastOtaSensor("580001");
    auto b = addFastOtaSensor("580002");
    startServer();
    assign(0, QStringLiteral("580001"));
    // Index 2 leaves a gap at index 1, so the selection checked below shows that zeroing follows
    // the assigned channels and not just the first two.
    assign(2, QStringLiteral("580002"));
    TraceLines trace;
    dlg->pb_zeroall->click();
    ASSERT_NE(dlg->zeroingThread(), nullptr);
    EXPECT_EQ(dlg->zeroingThread()->selection(), (QVector<bool>{true, false, true, false}));
    // The rows are marked by the click itself: nothing has waited for the worker yet.
    EXPECT_TRUE(dlg->rows().at(0).bZeroing);
    EXPECT_TRUE(dlg->rows().at(2).bZeroing);
    EXPECT_FALSE(dlg->rows().at(1).bZeroing);
    EXPECT_FALSE(dlg->pb_zeroall->isEnabled());
    EXPECT_EQ(events->started, 1);
    EXPECT_EQ(events->messages.last(), QStringLiteral("Zeroing OTA..."));
    ASSERT_TRUE(stops(1)) << traces().join('\n').toStdString();
    // Delivers what is still queued, so that a second end notice would show up in the count on the
    // next line.
    QCoreApplication::processEvents();
    EXPECT_EQ(events->stopped, 1);
    EXPECT_FALSE(mainRunning);
    EXPECT_TRUE(dlg->pb_zeroall->isEnabled());
    EXPECT_TRUE(dlg->cb_sensor->isEnabled());
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_FALSE(dlg->rows().at(ch).bZeroing) << ch;
    const QStringList info = trace.take(Tracer::Info);
    EXPECT_TRUE(info.contains(QStringLiteral("Zeroing all OTA sensors...")));
    EXPECT_TRUE(info.contains(QStringLiteral("OTA zeroing complete.")));
    EXPECT_TRUE(received(*a, "CAL:ZERO:AUTO ONCE"));
    EXPECT_TRUE(received(*b, "CAL:ZERO:AUTO ONCE"));

    // Zeroing the shown channel only.
    while (dlg->currentChannelIndex() != 2)
        dlg->gui_next_sensor();
    dlg->gui_zero_this();
    ASSERT_TRUE(stops(2));
    EXPECT_EQ(dlg->zeroingThread()->selection(), (QVector<bool>{false, false, true, false}));
    EXPECT_TRUE(trace.take(Tracer::Info).contains(QStringLiteral("Zeroing OTA sensor...")));
}

TEST_F(OTAMultiDlgEndToEndTest, AFailedChannelShowsRedAndTheRunEndsOnceAsAFailure)
{
    // Zeroing at the sensor's own pace: its error is queued well before the
    // worker's completion query comes back, however loaded the machine.
    auto failing = addOtaSensor("580001", 0);
    addFastOtaSensor("580002");
    startServer();
    assign(0, QStringLiteral("580001"));
    assign(1, QStringLiteral("580002"));
    TraceLines trace;
    dlg->gui_zero_all();
    // The error has to come after the zeroing command; queued earlier it would fall into the
    // set-up instead of the zeroing under test.
    ASSERT_TRUE(waitUntil([&] { return received(*failing, "CAL:ZERO:AUTO ONCE"); }, 2000));
    failing->pushError(-240, "Hardware error");
    ASSERT_TRUE(waitUntil([&] { return dlg->rows().at(0).bError; }));
    // The failing sensor zeroes at its real pace, hence the long limit of 20 seconds.
    ASSERT_TRUE(stops(1, 20000)) << traces().join('\n').toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(events->stopped, 1) << "one end per zeroing";
    const QStringList errors = trace.take(Tracer::Error);
    EXPECT_TRUE(errors.contains(QStringLiteral("OTA zeroing failed."))) << errors.join('|').toStdString();
    EXPECT_FALSE(trace.take(Tracer::Info).contains(QStringLiteral("OTA zeroing complete.")));
    EXPECT_TRUE(dlg->rows().at(0).bError) << "the red light stays";
    EXPECT_FALSE(dlg->channelDevice(0)->isConnected());
}

TEST_F(OTAMultiDlgEndToEndTest, TheWindowGoesAwayCleanlyWhileMeasuring)
{
    addOtaSensor("580001");
    startServer();
    assign(0, QStringLiteral("580001"));
    // A simulated channel beside the served one means that the window closes over both kinds of
    // sensor at work.
    simulatedChannel(1);
    dlg->start();
    ASSERT_TRUE(waitUntil([&] { return publishedOf(0, 0) >= 1 && publishedOf(1, 0) >= 1; }));
    EXPECT_LT(closeWindow(), 3000);
}

TEST_F(OTAMultiDlgEndToEndTest, TheWindowGoesAwayCleanlyWhileZeroing)
{
    // The ordinary clock is chosen on purpose: with the fast one, zeroing could be over before the
    // window closes.
    auto sensor = addOtaSensor("580001", 0);
    startServer();
    assign(0, QStringLiteral("580001"));
    dlg->gui_zero_all();
    ASSERT_TRUE(dlg->isZeroing());
    ASSERT_TRUE(waitUntil([&] { return received(*sensor, "CAL:ZERO:AUTO ONCE"); }, 2000));
    EXPECT_LT(closeWindow(), 3000);
}

} // namespace
