// The multi-channel window measuring and zeroing end to end: simulated SCPI
// sensors of different speeds (their message logs checked), older sensors
// on the stand-in legacy driver and the simulation, side by side; the
// window going away while its workers run.
#include "average/cmeasmulti.h"
#include "average/cmeaszeromulti.h"
#include "average/multidlg.h"
#include "average/multisensorlist.h"
#include "contavtestsupport.h"
#include "multitestsupport.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>


#include <memory>

using averagetest::TraceLines;
using averagetest::waitUntil;

namespace {

const QString kTypeZ00 = QStringLiteral("WMX-Z00");
const QString kTypeZ51 = QStringLiteral("WMX-Z51");
const QString kZ81 = QStringLiteral("WMX-Z81");

class MultiDlgEndToEndTest : public multitest::ZeroingWindowFixture<MultiDlg>
{
protected:
    // The sensor into the list, then to the channel.
    void assign(int channel, const QString& type, const QString& serial, bool listed = true)
    {
        dlg->slot_addSensor(type, serial, QString(), QString(), listed);
        MultiWindowFixture::assign(channel, type, serial);
    }
    int publishedOf(int channel) const
    {
        return int(events->channel(QStringLiteral("Multi:Ch %1:W").arg(channel + 1)).size());
    }
    // F10, two readings of channel 1 at that frequency, F11: the window's
    // first run.
    void measureOnce(double frequency)
    {
        const int published = publishedOf(0);
        dlg->start();
        ASSERT_TRUE(waitUntil([&] { return publishedOf(0) >= published + 2; })) << traces().join('\n').toStdString();
        EXPECT_DOUBLE_EQ(dlg->measurementThread()->configurationCopy()[0].frequency, frequency);
        dlg->stop();
        ASSERT_TRUE(stops(1));
    }
};

TEST_F(MultiDlgEndToEndTest, SensorsOfEveryKindAndSpeedMeasureSideBySideWithAMathChannel)
{
    auto fast = addScpiSensor("101001", 2);
    auto slow = addScpiSensor("101002", 40);
    startServer();
    WmxSimAddSensor("WMX-Z81", "810001", 0x0081, 1);
    assign(0, kTypeZ51, QStringLiteral("101001"));
    assign(1, kTypeZ51, QStringLiteral("101002"));
    assign(2, kZ81, QStringLiteral("810001"));
    assign(3, kTypeZ00, QStringLiteral("000000"));
    assign(4, kTypeZ00, QStringLiteral("000000"));
    while (dlg->currentMathIndex() != 0)
        dlg->gui_next_math();
    dlg->cb_chan_a->setCurrentIndex(1);
    dlg->cb_chan_b->setCurrentIndex(1);

    // The slow sensor's first reading is held until the others have
    // published several: however slow the machine, the fast channel must
    // not wait for it.
    slow->setMeasurementCompletes(false);
    dlg->start();
    EXPECT_FALSE(dlg->pb_zeroall->isEnabled());
    ASSERT_TRUE(waitUntil([&] {
        return publishedOf(0) >= 3 && publishedOf(2) >= 2 && publishedOf(3) >= 2 && publishedOf(4) >= 2;
    })) << traces().join('\n').toStdString();
    EXPECT_EQ(publishedOf(1), 0) << "the fast sensor does not wait for the slow one";
    EXPECT_TRUE(slow->isMeasuring()) << "the slow sensor is inside its reading";
    slow->setMeasurementCompletes(true);
    ASSERT_TRUE(waitUntil([&] { return publishedOf(1) >= 2; })) << traces().join('\n').toStdString();
    EXPECT_FALSE(dlg->cb_sensor->isEnabled()) << "the assignment is locked while measuring";
    EXPECT_EQ(events->started, 1);
    EXPECT_EQ(events->sinkInit, 1);
    dlg->stop();
    ASSERT_TRUE(stops(1));
    EXPECT_TRUE(dlg->cb_sensor->isEnabled());
    EXPECT_TRUE(dlg->pb_zeroall->isEnabled());
    EXPECT_EQ(events->showLog, 0) << traces().join('\n').toStdString();
    EXPECT_EQ(events->messages.first(), QStringLiteral("Multi Channel Measurement started."));
    EXPECT_EQ(events->messages.last(), QStringLiteral("Multi Channel Measurement stopped."));
    EXPECT_GT(publishedOf(0), publishedOf(1)) << "the fast sensor measures faster";
    EXPECT_FALSE(events->channel(QStringLiteral("Multi:Math 1:1")).isEmpty());
    EXPECT_NEAR(events->channel(QStringLiteral("Multi:Ch 1:W")).first().value, 1e-5, 1e-6) << "-20 dBm";
    EXPECT_TRUE(dlg->rows().at(16).bReady);
    EXPECT_EQ(formOf(dlg)->readout()->enabledCount(), 6);
    // The simulator records on its own thread. A sanitized build under load
    // can hold that thread past the half second after which Stop takes a
    // sensor for silent and cuts its session without the LED command.
    if (!kvntest::sanitizedBuild()) {
        for (const auto& s : {fast, slow})
            EXPECT_TRUE(waitUntil([&] { return received(*s, "SYST:LED:MODE SENS"); }, 10000));
    }
    EXPECT_FALSE(dlg->channelDevice(2)->isConnected());
}

// A channel's sensor tells its limits when it is assigned (its type's) and
// again when it opens (its own): the window takes them at those moments and
// every use reads that copy, so the field, the record sent, the table and
// the line agree, before, during and after the run and at the next start.
// A sensor whose own range differs from its type's is one change, held,
// sent again and said once; one whose range is its type's changes nothing.
TEST_F(MultiDlgEndToEndTest, ASensorsLimitsAreTakenWhenItTellsThemAndUsedEverywhere)
{
    // A WMX-Z51 whose own range starts at 8 MHz, its type's at 4 MHz.
    auto scpi = addScpiSensor("101001", 2);
    startServer();
    WmxSimAddSensor("WMX-Z11", "110001", 0x0011, 1);
    const struct {
        const char* name;
        QString type;
        QString serial;
        const char* typed;
        double chosen;
        double sent;     // held by the sensor's own range once open
        QString before;  // the line when the choice is sent, before the run
        QString opened;  // the line once the sensor told its own range
    } cases[] = {
        {"legacy WMX-Z11, 60 GHz", QStringLiteral("WMX-Z11"), QStringLiteral("110001"), "60 GHz", 60e9, 8e9,
         QStringLiteral("Multi Channel: Channel 1 Frequency: 60 GHz is above the sensor's limit of 8 GHz; 8 GHz is "
                        "used, the setting is kept."),
         QString()},
        {"WMX-Z51 reporting 8 MHz, 5 MHz", kTypeZ51, QStringLiteral("101001"), "5 MHz", 5e6, 8e6, QString(),
         QStringLiteral("Multi Channel: Channel 1 Frequency: 5 MHz is below the sensor's limit of 8 MHz; 8 MHz is "
                        "used, the setting is kept.")},
    };
    dlg->show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        assign(0, c.type, c.serial);
        const auto said = [&] { return events->messages.filter(QStringLiteral("Frequency")); };
        events->messages.clear();
        ASSERT_TRUE(kvntest::typeIntoField(dlg->le_foffset, QLatin1String(c.typed)));
        EXPECT_EQ(said(), c.before.isEmpty() ? QStringList() : QStringList{c.before});
        const double before = c.before.isEmpty() ? c.chosen : c.sent;
        EXPECT_DOUBLE_EQ(dlg->le_foffset->doubleValue(), before);
        EXPECT_DOUBLE_EQ(dlg->measurementThread()->configurationCopy()[0].frequency, before);

        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            events->messages.clear();
            const int stopped = events->stopped;
            const int published = publishedOf(0);
            dlg->start();
            // Two readings: the second is one of what was sent last.
            ASSERT_TRUE(waitUntil([&] {
                return publishedOf(0) >= published + 2
                       && dlg->measurementThread()->configurationCopy()[0].frequency == c.sent;
            })) << traces().join('\n').toStdString();
            // Said once, at the first opening only.
            EXPECT_EQ(said(), run == 1 && !c.opened.isEmpty() ? QStringList{c.opened} : QStringList());
            EXPECT_DOUBLE_EQ(dlg->le_foffset->doubleValue(), c.sent);
            EXPECT_DOUBLE_EQ(row(0).dFrequency, c.sent);
            dlg->stop();
            ASSERT_TRUE(stops(stopped + 1));
            EXPECT_DOUBLE_EQ(dlg->le_foffset->doubleValue(), c.sent) << "after the stop";
            EXPECT_DOUBLE_EQ(dlg->channelConfigs().at(0).frequency, c.chosen) << "the setting is kept";
        }
        events->messages.clear();
    }
    // What the simulated sensor was set to: its own lowest frequency.
    EXPECT_GE(indexOf(*scpi, "SENS:FREQ 8e+06"), 0);
}

// A channel's sensor changed while nothing runs: what its new limits hold of
// the channel is said at once, once, in the channel field's words, and the
// start and stop that follow say it no more; a sensor that holds nothing
// says nothing.
TEST_F(MultiDlgEndToEndTest, AChannelsSensorChangedWhileIdleSaysTheHoldAtOnceAndOnce)
{
    addScpiSensor("101001", 2);
    startServer();
    WmxSimAddSensor("WMX-Z11", "110001", 0x0011, 1);
    WmxSimAddSensor("WMX-Z81", "810001", 0x0081, 1);
    const auto held = [](const char* limit) {
        return QStringLiteral("Multi Channel: Channel 1 Frequency: 10 GHz is above the sensor's limit of %1; %1 is "
                              "used, the setting is kept.")
            .arg(QLatin1String(limit));
    };
    const struct {
        const char* name;
        QString type;
        QString serial;
        double shown; // the field, and what is sent
        QStringList said;
    } steps[] = {
        {"WMX-Z51 up to 18 GHz holds nothing", kTypeZ51, QStringLiteral("101001"), 10e9, {}},
        {"WMX-Z11 up to 8 GHz", QStringLiteral("WMX-Z11"), QStringLiteral("110001"), 8e9, {held("8 GHz")}},
        {"WMX-Z81 up to 6 GHz", kZ81, QStringLiteral("810001"), 6e9, {held("6 GHz")}},
        {"back to the WMX-Z51", kTypeZ51, QStringLiteral("101001"), 10e9, {}},
        {"the WMX-Z81 again", kZ81, QStringLiteral("810001"), 6e9, {held("6 GHz")}},
    };
    dlg->show();
    assign(0, kTypeZ51, QStringLiteral("101001"));
    ASSERT_TRUE(kvntest::typeIntoField(dlg->le_foffset, QLatin1String("10 GHz")));
    const auto said = [&] { return events->messages.filter(QStringLiteral("Frequency")); };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        events->messages.clear();
        assign(0, step.type, step.serial);
        EXPECT_EQ(said(), step.said);
        EXPECT_DOUBLE_EQ(dlg->le_foffset->doubleValue(), step.shown);
        EXPECT_DOUBLE_EQ(dlg->channelConfigs().at(0).frequency, 10e9) << "the setting is kept";
    }

    // F10 and F11 with the WMX-Z81: measured at 6 GHz, not said again.
    events->messages.clear();
    measureOnce(6e9);
    EXPECT_EQ(said(), QStringList());
    EXPECT_DOUBLE_EQ(dlg->le_foffset->doubleValue(), 6e9);
}

// A restart: a channel's kept 10 GHz that its WMX-Z81 holds at 6 GHz is said
// once when the window opens with it, before any run, and F10 and F11 say it
// no more; a window never opened says nothing of it.
TEST_F(MultiDlgEndToEndTest, KeptHoldsAreSaidOnceWhenTheWindowOpens)
{
    WmxSimAddSensor("WMX-Z81", "810001", 0x0081, 1);
    dlg->show();
    dlg->slot_addSensor(kZ81, QStringLiteral("810001"), QString(), QString(), true);
    assign(0, kZ81, QStringLiteral("810001"));
    ASSERT_TRUE(kvntest::typeIntoField(dlg->le_foffset, QLatin1String("10 GHz")));
    QTemporaryDir dir;
    QSettings stored(dir.filePath(QStringLiteral("stored.ini")), QSettings::IniFormat);
    dlg->writeSettings(&stored);
    closeWindow();

    dlg = std::make_unique<MultiDlg>(nullptr, Qt::WindowFlags());
    events = std::make_unique<kvntest::WindowEvents>(dlg.get());
    const auto said = [&] { return events->messages.filter(QStringLiteral("Frequency")); };
    dlg->readSettings(&stored);
    dlg->slot_clearSensorList();
    dlg->slot_addSensor(kZ81, QStringLiteral("810001"), QString(), QString(), true);
    dlg->slot_scan_finished();
    EXPECT_EQ(said(), QStringList()) << "not opened yet";
    dlg->show();
    const QStringList opened{QStringLiteral("Multi Channel: Channel 1 Frequency: 10 GHz is above the sensor's limit of "
                                            "6 GHz; 6 GHz is used, the setting is kept.")};
    EXPECT_EQ(said(), opened);
    EXPECT_DOUBLE_EQ(dlg->le_foffset->doubleValue(), 6e9);
    dlg->slot_scan_finished();
    EXPECT_EQ(said(), opened) << "validated again: no news";

    measureOnce(6e9);
    EXPECT_EQ(said(), opened) << "F10 and F11 say nothing more";
    EXPECT_DOUBLE_EQ(dlg->channelConfigs().at(0).frequency, 10e9) << "the setting is kept";
}

// A run that falls between two polls of the window: the readings the worker
// queued reach the sinks and the row before the window says it stopped.
TEST_F(MultiDlgEndToEndTest, ReadingsQueuedSinceTheLastPollGoOutBeforeTheStop)
{
    auto sensor = addScpiSensor("101001", 2);
    startServer();
    assign(0, kTypeZ51, QStringLiteral("101001"));
    dlg->pollTimer().setInterval(3600 * 1000);
    int sentAtStop = -1;
    QObject::connect(dlg.get(), &MeasWindow::stopped, events.get(), [&] { sentAtStop = publishedOf(0); });
    dlg->start();
    ASSERT_TRUE(waitUntil([&] { return sensor->initiateCount() >= 4; })) << traces().join('\n').toStdString();
    ASSERT_EQ(publishedOf(0), 0) << "no poll within the run";
    dlg->stop();
    ASSERT_TRUE(stops(1));
    EXPECT_GE(publishedOf(0), 3);
    EXPECT_EQ(sentAtStop, publishedOf(0));
    EXPECT_NEAR(row(0).dValue, 1e-5, 1e-6) << "-20 dBm";
    EXPECT_EQ(events->showLog, 0) << traces().join('\n').toStdString();
}

TEST_F(MultiDlgEndToEndTest, AChannelsExtraCommandReachesOnlyItsSensorAfterTheSetUp)
{
    auto first = addScpiSensor("101001", 2);
    auto second = addScpiSensor("101002", 2);
    startServer();
    assign(0, kTypeZ51, QStringLiteral("101001"));
    assign(1, kTypeZ51, QStringLiteral("101002"));
    QStringList options{QStringLiteral("multi.cmd2=SENS:AVER:TCON REP")};
    dlg->setDebugOptions(options);
    dlg->start();
    ASSERT_TRUE(waitUntil([&] { return publishedOf(1) >= 1; }));
    dlg->stop();
    ASSERT_TRUE(stops(1));
    const int trigger = indexOf(*second, "TRIG:SOUR IMM");
    ASSERT_GE(trigger, 0);
    EXPECT_EQ(indexOf(*second, "SENS:AVER:TCON REP", trigger), trigger + 1);
    EXPECT_FALSE(received(*first, "SENS:AVER:TCON REP"));
}

TEST_F(MultiDlgEndToEndTest, IdentifyBlinksTheShownChannelsSensorWhileMeasuring)
{
    auto first = addScpiSensor("101001", 2);
    auto second = addScpiSensor("101002", 2);
    startServer();
    assign(0, kTypeZ51, QStringLiteral("101001"));
    assign(1, kTypeZ51, QStringLiteral("101002"));
    dlg->start();
    ASSERT_TRUE(waitUntil([&] { return publishedOf(0) >= 1 && publishedOf(1) >= 1; }));
    dlg->pb_ident->click();
    ASSERT_TRUE(waitUntil([&] { return received(*second, "SYST:LED:COL #H0200FF00"); }));
    EXPECT_FALSE(received(*first, "SYST:LED:COL #H0200FF00"));
    const int mark = int(second->receivedCommands().size());
    dlg->ident_off();
    ASSERT_TRUE(waitUntil([&] { return indexOf(*second, "SYST:LED:COL #H0000FF00", mark) >= 0; }));
    dlg->stop();
    ASSERT_TRUE(stops(1));
    EXPECT_EQ(events->showLog, 0);
}

TEST_F(MultiDlgEndToEndTest, ZeroingAllRunsWithThePermissionAndEndsOnce)
{
    WmxSimAddSensor("WMX-Z81", "810001", 0x0081, 1);
    WmxSimAddSensor("WMX-Z81", "810002", 0x0081, 1);
    WmxSimSetZeroTime("810002", 250);
    assign(0, kZ81, QStringLiteral("810001"));
    assign(1, kZ81, QStringLiteral("810002"));
    // Not reported by the scan: measured, not zeroed.
    assign(2, kZ81, QStringLiteral("810003"), false);
    TraceLines trace;
    dlg->pb_zeroall->click();
    ASSERT_TRUE(dlg->isZeroing());
    EXPECT_EQ(dlg->zeroingThread()->selection(), (QVector<bool>{true, true, false, false, false, false, false, false,
                                                                false, false, false, false, false, false, false, false}));
    EXPECT_TRUE(dlg->rows().at(1).bZeroing);
    EXPECT_FALSE(dlg->rows().at(2).bZeroing);
    EXPECT_FALSE(dlg->pb_zeroall->isEnabled());
    EXPECT_FALSE(dlg->cb_sensor->isEnabled());
    EXPECT_EQ(events->started, 1);
    EXPECT_EQ(events->messages.last(), QStringLiteral("Zeroing..."));
    ASSERT_TRUE(stops(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(events->stopped, 1);
    EXPECT_FALSE(mainRunning);
    EXPECT_TRUE(dlg->pb_zeroall->isEnabled());
    EXPECT_TRUE(dlg->pb_zerothis->isEnabled());
    EXPECT_TRUE(dlg->cb_sensor->isEnabled());
    for (int ch = 0; ch < 16; ++ch)
        EXPECT_FALSE(dlg->rows().at(ch).bZeroing) << ch;
    const QStringList info = trace.take(Tracer::Info);
    EXPECT_TRUE(info.contains(QStringLiteral("Zeroing all sensors...")));
    EXPECT_TRUE(info.contains(QStringLiteral("Zeroing complete.")));
    EXPECT_FALSE(dlg->channelDevice(0)->isConnected());
    EXPECT_FALSE(dlg->channelDevice(1)->isConnected());
}

TEST_F(MultiDlgEndToEndTest, ZeroingAChannelThatIsNotListedZeroesNothingAndSucceeds)
{
    assign(0, kZ81, QStringLiteral("810009"), false);
    TraceLines trace;
    dlg->pb_zerothis->click();
    ASSERT_TRUE(stops(1));
    const QStringList info = trace.take(Tracer::Info);
    EXPECT_TRUE(info.contains(QStringLiteral("Zeroing sensor...")));
    EXPECT_TRUE(info.contains(QStringLiteral("Zeroing complete.")));
    EXPECT_EQ(dlg->zeroingThread()->selection().count(true), 0);
}

TEST_F(MultiDlgEndToEndTest, AFailedChannelShowsAtOnceAndTheRunEndsOnceAsAFailure)
{
    auto failing = addFastScpiSensor("101001");
    startServer();
    WmxSimAddSensor("WMX-Z81", "810001", 0x0081, 1);
    WmxSimSetZeroTime("810001", 400);
    assign(0, kTypeZ51, QStringLiteral("101001"));
    assign(1, kZ81, QStringLiteral("810001"));
    TraceLines trace;
    dlg->gui_zero_all();
    ASSERT_TRUE(waitUntil([&] { return received(*failing, "CAL:ZERO:AUTO ONCE"); }, 2000));
    failing->pushError(-240, "Hardware error");
    // The red light comes while the other channel still zeroes.
    ASSERT_TRUE(waitUntil([&] { return dlg->rows().at(0).bError; }));
    EXPECT_TRUE(dlg->rows().at(1).bZeroing);
    EXPECT_EQ(events->stopped, 0);
    EXPECT_FALSE(dlg->pb_zeroall->isEnabled());
    ASSERT_TRUE(stops(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(events->stopped, 1);
    const QStringList errors = trace.take(Tracer::Error);
    EXPECT_TRUE(errors.contains(QStringLiteral("Zeroing failed for channel 1."))) << errors.join('|').toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("Zeroing failed.")));
    EXPECT_FALSE(trace.take(Tracer::Info).contains(QStringLiteral("Zeroing complete.")));
    EXPECT_EQ(events->messages.last(), QStringLiteral("Zeroing failed."));
    EXPECT_TRUE(dlg->rows().at(0).bError) << "the red light stays";
    EXPECT_FALSE(dlg->channelDevice(0)->isConnected());
}

// Four sensors measuring; one falls silent (as a stopped simulator does), or
// another is pulled: its row says so when its call ends, at its time-out,
// the run ends with one line naming the sensor, no row keeps a ready lamp
// on a reading the run no longer renews, and the other readings stay.
TEST_F(MultiDlgEndToEndTest, ASilentOrPulledSensorOfFourIsShownInItsRow)
{
    constexpr int kTimeoutMs = 2000;
    VisaDevice::setSessionTimeoutForTesting(kTimeoutMs);
    std::vector<std::shared_ptr<SimulatedScpiSensor>> sensors;
    for (const char* serial : {"101001", "101002", "101003", "101004"})
        sensors.push_back(addScpiSensor(serial, 2));
    startServer();
    for (int i = 0; i < 4; ++i)
        assign(i, kTypeZ51, QStringLiteral("10100%1").arg(i + 1));
    const struct {
        int channel;
        bool pulled;
        const char* status;
        const char* line;
    } cases[] = {{2, false, "No answer",
                  "Channel 3: The sensor WMX-Z51, 101003 does not answer. Check that it is connected and switched on."},
                 {3, true, "Lost", "Channel 4: the sensor WMX-Z51, 101004 was lost."}};
    int runs = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        TraceLines trace;
        std::vector<int> before;
        for (int i = 0; i < 4; ++i)
            before.push_back(publishedOf(i));
        dlg->start();
        ASSERT_TRUE(waitUntil([&] {
            for (int i = 0; i < 4; ++i)
                if (publishedOf(i) < before[size_t(i)] + 2)
                    return false;
            return true;
        })) << traces().join('\n').toStdString();
        QElapsedTimer clock;
        clock.start();
        if (c.pulled) {
            sensors[size_t(c.channel)]->setPresent(false);
        } else {
            sensors[size_t(c.channel)]->setHung(true);
        }
        ASSERT_TRUE(waitUntil([&] { return !dlg->rows().at(c.channel).sStatus.isEmpty(); }, 30000));
        // A bound that tells the time-out from a run that waits on and on.
        EXPECT_LT(clock.elapsed(), kTimeoutMs + 8000);
        ASSERT_TRUE(stops(++runs));
        EXPECT_EQ(dlg->rows().at(c.channel).sStatus, QLatin1String(c.status));
        EXPECT_TRUE(dlg->rows().at(c.channel).bError);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FALSE(dlg->rows().at(i).bReady) << "channel " << i + 1;
            if (i != c.channel) {
                EXPECT_TRUE(dlg->rows().at(i).sStatus.isEmpty());
                EXPECT_NEAR(dlg->rows().at(i).dValue, 1e-5, 1e-6) << "the last reading stays, channel " << i + 1;
            }
        }
        const QStringList errors = trace.take(Tracer::Error);
        EXPECT_EQ(errors.count(QLatin1String(c.line)), 1) << errors.join('\n').toStdString();
        // The silence is that line; the device's own time-out lines are for a
        // developer. A lost connection is still told by the device too, and
        // a failed reading names the window that runs, not another mode.
        if (!c.pulled) {
            EXPECT_EQ(errors, QStringList{QLatin1String(c.line)});
        }
        for (const QString& failed : errors.filter(QStringLiteral("measurement failed")))
            EXPECT_EQ(failed, QStringLiteral("Multi Channel measurement failed."));
        sensors[size_t(c.channel)]->setHung(false);
        if (c.pulled) {
            sensors[size_t(c.channel)]->setPresent(true);
            ASSERT_TRUE(server.waitUntilPresenceServed());
        }
    }
    VisaDevice::setSessionTimeoutForTesting(0);
}

// A channel whose sensor cannot be opened ends the run before it measures:
// the error names the channel as the window shows it, the two error signals
// of a failed initialization, no "started", and the channels opened before
// it are closed again.
TEST_F(MultiDlgEndToEndTest, ASensorThatCannotBeOpenedNamesItsChannel)
{
    addFastScpiSensor("101001");
    auto missing = addFastScpiSensor("101002");
    startServer();
    assign(0, kTypeZ51, QStringLiteral("101001"));
    assign(2, kTypeZ51, QStringLiteral("101002"));
    missing->setPresent(false);
    ASSERT_TRUE(server.waitUntilPresenceServed());
    TraceLines trace;
    dlg->start();
    ASSERT_TRUE(stops(1));
    QCoreApplication::processEvents();
    const QStringList errors = trace.take(Tracer::Error);
    EXPECT_EQ(errors.count(QStringLiteral("Error during initialization: Ch 3")), 1) << errors.join('|').toStdString();
    EXPECT_EQ(events->showLog, 2) << "meas_error twice";
    EXPECT_FALSE(events->messages.contains(QStringLiteral("Multi Channel Measurement started.")));
    EXPECT_EQ(publishedOf(0), 0);
    EXPECT_FALSE(dlg->channelDevice(0)->isConnected());
    EXPECT_FALSE(dlg->channelDevice(2)->isConnected());
}

TEST_F(MultiDlgEndToEndTest, WhileZeroingRunsNothingElseUsesTheSensors)
{
    WmxSimAddSensor("WMX-Z81", "810001", 0x0081, 1);
    WmxSimSetZeroTime("810001", 400);
    assign(0, kZ81, QStringLiteral("810001"));
    TraceLines trace;
    dlg->gui_zero_all();
    ASSERT_TRUE(dlg->isZeroing());
    CMeasZeroMulti* running = dlg->zeroingThread();
    // Outside the main window's protocol: a second zeroing and a start.
    dlg->meas_ack_start(1);
    dlg->start();
    EXPECT_EQ(dlg->zeroingThread(), running) << "a running zeroing worker is never replaced";
    EXPECT_FALSE(dlg->isRunning());
    // A validation waits for the end of the run.
    dlg->gui_validate_sensors();
    EXPECT_EQ(events->started, 1);
    ASSERT_TRUE(stops(1));
    const QStringList info = trace.take(Tracer::Info);
    EXPECT_TRUE(info.contains(QStringLiteral("Multi Channel: zeroing refused while the sensors are in use.")));
    EXPECT_TRUE(info.contains(QStringLiteral("Multi Channel: measurement not started while zeroing.")));
    EXPECT_TRUE(info.contains(QStringLiteral("Zeroing complete.")));
    // The main window grants a new zeroing once the first has ended.
    dlg->gui_zero_this();
    ASSERT_TRUE(stops(2));
    EXPECT_NE(dlg->zeroingThread(), nullptr);
}

TEST_F(MultiDlgEndToEndTest, TheWindowGoesAwayCleanlyWhileMeasuring)
{
    addScpiSensor("101001", 2);
    startServer();
    WmxSimAddSensor("WMX-Z81", "810001", 0x0081, 1);
    assign(0, kTypeZ51, QStringLiteral("101001"));
    assign(1, kZ81, QStringLiteral("810001"));
    assign(2, kTypeZ00, QStringLiteral("000000"));
    dlg->start();
    ASSERT_TRUE(waitUntil([&] { return publishedOf(0) >= 1 && publishedOf(1) >= 1; }));
    // Every answering sensor gets its closing command first, which took
    // almost 4 s on a loaded machine under the sanitizers; the bound only
    // tells a close from a hang.
    EXPECT_LT(closeWindow(), 20000);
}

TEST_F(MultiDlgEndToEndTest, TheWindowGoesAwayCleanlyWhileZeroing)
{
    WmxSimAddSensor("WMX-Z81", "810001", 0x0081, 1);
    WmxSimSetZeroTime("810001", 3600 * 1000);
    assign(0, kZ81, QStringLiteral("810001"));
    dlg->gui_zero_all();
    ASSERT_TRUE(dlg->isZeroing());
    QThread::msleep(150);
    EXPECT_LT(closeWindow(), 3000);
}

} // namespace
