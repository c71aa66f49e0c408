// The trace window end to end: on the simulated SCPI sensor through the
// stand-in VISA library (traces, channels, pulse values, an overload, the
// sensor going away) and on the built-in simulation (zeroing, re-arming a
// single acquisition).
#include "workertestsupport.h"
#include "sensortestsupport.h"
#include "tracedlgtestsupport.h"

#include "displays/cwidgettrace.h"
#include "foundation/uiprompter.h"
#include "trace/cmeastrace.h"
#include "windowbase/zeroled.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <QTest>

#include <cmath>
#include <functional>
#include <memory>

using workertest::TraceLines;
using workertest::waitUntil;
using scpisim::SimulatedScpiSensor;
using tracetest::kTraceChannels;
using tracetest::TraceWindowEvents;

namespace {

class TraceEndToEndTest : public tracetest::ScpiTraceWindowTest<TraceDlg>
{
protected:
    // Auto trigger, no averaging, 1 ms/div: the gates the tests draw at
    // +-1 ms lie inside the trace.
    void makeWindow(const QString& type, const QString& serial)
    {
        ScpiTraceWindowTest::makeWindow(type, serial);
        dlg->cb_trgmode->setCurrentIndex(0);
        dlg->cb_averaging->setCurrentIndex(0);
        dlg->le_xdiv->setVal(1e-3);
    }

    void serveSensor()
    {
        sensor = std::make_shared<SimulatedScpiSensor>(sensortest::identity("WMX-Z51", "0x0051", "101234"),
                                                       std::make_shared<sensortest::FastSimClock>());
        serveUsb(sensor);
        startServer();
        makeWindow(QStringLiteral("WMX-Z51"), QStringLiteral("101234"));
    }
};

TEST_F(TraceEndToEndTest, TracesOfTheScpiSensorReachThePlotAndTheSinks)
{
    serveSensor();
    dlg->req_datasink_channels();
    EXPECT_EQ(events->configured, kTraceChannels);
    dlg->cb_enmmeas->setChecked(true);
    // The gate between the two time lines.
    formOf(dlg)->tracePlot()->setCursorsEnabled(false, true);
    formOf(dlg)->tracePlot()->setTimeLines(-1e-3, 1e-3);
    dlg->start();
    dlg->start(); // running already: nothing
    ASSERT_TRUE(traces(3));
    EXPECT_EQ(events->started, 1);
    EXPECT_EQ(events->sinkInit, 1);
    EXPECT_EQ(events->messages.first(), QStringLiteral("Trace measurement started."));
    EXPECT_TRUE(dlg->pb_autoset->isEnabled());
    EXPECT_TRUE(dlg->pb_zero->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !events->channel(kTraceChannels[0]).isEmpty(); }));
    const tracetest::SinkValue gate = events->channel(kTraceChannels[0]).first();
    EXPECT_GT(gate.value, 0);
    EXPECT_GT(gate.time, 0);
    for (const QString& name : events->names())
        EXPECT_TRUE(kTraceChannels.contains(name)) << name.toStdString();
    EXPECT_TRUE(events->channel(kTraceChannels[11]).isEmpty()) << "no pulse analysis asked";

    TraceLines log;
    EXPECT_FALSE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    EXPECT_EQ(log.take(Tracer::Error),
              QStringList{QStringLiteral("Sensor change not allowed because measurement is running.")});
    stopAndWait();
    EXPECT_EQ(events->messages.last(), QStringLiteral("Trace measurement stopped."));
    EXPECT_FALSE(dlg->pb_autoset->isEnabled());
    EXPECT_FALSE(dlg->pb_zero->isEnabled());
    dlg->stop(); // stopped already: nothing
    dlg->gui_zero();
    dlg->gui_autoset();
    EXPECT_TRUE(formOf(dlg)->tracePlot()->message().isEmpty());
}

TEST_F(TraceEndToEndTest, PulseChannelsGoOutInTheirOrderWithPowersInDbm)
{
    serveSensor();
    dlg->cb_enpmeas->setChecked(true);
    dlg->start();
    ASSERT_TRUE(waitUntil([&] { return !events->channel(kTraceChannels[18]).isEmpty(); }, 10000));
    stopAndWait();
    // One result's values: the gate first, then the pulse values in the
    // order they are sent.
    QStringList first;
    for (const tracetest::SinkValue& v : events->data) {
        first << v.name;
        if (v.name == kTraceChannels[18])
            break;
    }
    const QStringList pulseOrder{kTraceChannels[11], kTraceChannels[13], kTraceChannels[15], kTraceChannels[16],
                                 kTraceChannels[12], kTraceChannels[14], kTraceChannels[17], kTraceChannels[18]};
    QStringList sentPulse;
    for (const QString& n : first)
        if (pulseOrder.contains(n))
            sentPulse << n;
    ASSERT_GE(sentPulse.size(), 2);
    int last = -1;
    for (const QString& n : sentPulse) {
        EXPECT_GT(pulseOrder.indexOf(n), last) << n.toStdString();
        last = pulseOrder.indexOf(n);
    }
    // Top and peak power are levels in dBm: the built-in pulse is far below 1 W.
    const double top = events->channel(kTraceChannels[17]).first().value;
    const double peak = events->channel(kTraceChannels[18]).first().value;
    EXPECT_LT(top, 30);
    EXPECT_GT(top, -80);
    EXPECT_GE(peak + 1e-9, top);
    EXPECT_TRUE(dlg->lastSettings().pulseAnalysis);
}

TEST_F(TraceEndToEndTest, AnOverloadShowsTheBannerAndPublishesNothingUntilAGoodTrace)
{
    serveSensor();
    formOf(dlg)->tracePlot()->setCursorsEnabled(false, true);
    formOf(dlg)->tracePlot()->setTimeLines(-1e-3, 1e-3);
    dlg->start();
    ASSERT_TRUE(traces(1));
    int shown = 0;
    int published = 0;
    ASSERT_NO_FATAL_FAILURE(overloadAndRecover(&shown, &published));
    ASSERT_TRUE(waitUntil([&] { return formOf(dlg)->tracePlot()->history().count() > shown; }));
    ASSERT_TRUE(waitUntil([&] { return events->data.size() > published; }));
    stopAndWait();
}

TEST_F(TraceEndToEndTest, ASensorThatGoesAwayEndsTheRunWithTheErrorMessage)
{
    serveSensor();
    ASSERT_NO_FATAL_FAILURE(sensorGoesAwayWhileMeasuring());
    EXPECT_EQ(events->messages.last(), QStringLiteral("Trace measurement stopped."));
}

TEST_F(TraceEndToEndTest, BuiltInSimulationZeroesAndRearmsASingleAcquisition)
{
    makeWindow(QStringLiteral("WMX-Z00"), QStringLiteral("000000"));
    EXPECT_TRUE(dlg->canStart());
    dlg->start();
    ASSERT_TRUE(traces(2));
    EXPECT_TRUE(formOf(dlg)->tracePlot()->bSimulation) << "the simulated sensor's row";
    dlg->gui_zero();
    ASSERT_TRUE(waitUntil([&] {
        return dlg->l_zero->pixmap(Qt::ReturnByValue).toImage() == QPixmap(QLatin1String(ZeroLed::kGreen)).toImage();
    }, 15000));
    EXPECT_TRUE(dlg->l_zero->isEnabled());

    // Single: one trace per arming.
    dlg->cb_trgmode->setCurrentIndex(2);
    ASSERT_TRUE(dlg->pb_trig->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return formOf(dlg)->tracePlot()->history().count() == 1; }, 10000));
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(formOf(dlg)->tracePlot()->history().count(), 1);
    dlg->gui_trigger();
    EXPECT_EQ(formOf(dlg)->tracePlot()->history().count(), 0) << "cleared for the next one";
    ASSERT_TRUE(waitUntil([&] { return formOf(dlg)->tracePlot()->history().count() == 1; }, 10000));
    stopAndWait();
}

// The smallest time base the form offers, and a band zoom narrower than it,
// reach the sensor as its shortest trace time: the run goes on.
TEST_F(TraceEndToEndTest, TheShortestTimeBaseAndABandZoomToItKeepTheRunGoing)
{
    makeWindow(QStringLiteral("WMX-Z00"), QStringLiteral("000000"));
    const double shortest = dlg->sensorDevice().getMinTraceTime();
    TraceLines log;
    dlg->le_xdiv->setVal(dlg->le_xdiv->minimum());
    dlg->start();
    ASSERT_TRUE(traces(2));
    EXPECT_EQ(dlg->lastSettings().traceTime, shortest);

    auto settledAfter = [&](const std::function<void()>& change) {
        const int before = events->messages.count(QStringLiteral("Settings changed."));
        change();
        return waitUntil([&] { return events->messages.count(QStringLiteral("Settings changed.")) > before; })
            && traces(2);
    };
    ASSERT_TRUE(settledAfter([&] { dlg->le_xdiv->setVal(1e-4); }));
    // What the plot's band zoom reports for a band of 8 µs.
    ASSERT_TRUE(settledAfter([&] { emit formOf(dlg)->tracePlot()->time_changed(-4e-6, 4e-6); }));
    EXPECT_EQ(dlg->lastSettings().traceTime, shortest);
    EXPECT_TRUE(dlg->isRunning());
    EXPECT_EQ(events->stopped, 0);
    EXPECT_FALSE(events->messages.contains(QStringLiteral("Measurement error. See log for details.")));
    EXPECT_EQ(log.take(Tracer::Error), QStringList());
    stopAndWait();
}

// The longest time base the window offers is one the sensor's set-up takes:
// 200 ms/div typed on a WMX-Z51 becomes 100 ms/div, and the run goes on.
TEST_F(TraceEndToEndTest, TheLongestTimeBaseOfferedIsOneTheSetUpTakes)
{
    serveSensor();
    EXPECT_DOUBLE_EQ(dlg->le_xdiv->maximum() * 10, CDeviceWmxZ::kLongestTraceTime);
    TraceLines log;
    dlg->le_xdiv->selectAll();
    QTest::keyClicks(dlg->le_xdiv, QStringLiteral("200m"));
    QTest::keyClick(dlg->le_xdiv, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(dlg->le_xdiv->doubleValue(), 0.1);
    dlg->start();
    ASSERT_TRUE(traces(1, 20000));
    EXPECT_DOUBLE_EQ(dlg->lastSettings().traceTime, 1.0);
    EXPECT_TRUE(dlg->isRunning());
    EXPECT_EQ(log.take(Tracer::Error), QStringList());
    stopAndWait();
}

TEST_F(TraceEndToEndTest, AutoSetOnTheBuiltInSimulationAppliesItsSuggestion)
{
    makeWindow(QStringLiteral("WMX-Z00"), QStringLiteral("000000"));
    dlg->start();
    ASSERT_TRUE(traces(1));
    TraceLines log;
    const auto settingsChanges = [&] { return events->messages.count(QStringLiteral("Settings changed.")); };
    const int changesBefore = settingsChanges();
    dlg->pb_autoset->click();
    EXPECT_EQ(formOf(dlg)->tracePlot()->message(), QStringLiteral("Auto Adjusting..."));
    ASSERT_TRUE(waitUntil([&] { return formOf(dlg)->tracePlot()->message().isEmpty(); }, 20000))
        << log.take().join('\n').toStdString();
    EXPECT_EQ(dlg->cb_averaging->currentIndex(), 3);
    EXPECT_EQ(dlg->cb_trgsrc->currentIndex(), 0);
    EXPECT_NEAR(dlg->le_trigpos->doubleValue(), dlg->le_xdiv->doubleValue(), 1e-12);
    EXPECT_NEAR(dlg->le_hystheresis->doubleValue(), 0.5, 1e-12);
    EXPECT_TRUE(dlg->isRunning());
    EXPECT_EQ(dlg->measurementThread()->settingsCopy().averageCount, 8);
    // The suggestion reaches the worker in one or more hand-overs; each one
    // the worker applies begins a new history ("Settings changed."), and a
    // later one may clear a trace of an earlier one again, so the first
    // trace of a new history is noted when it is seen. It comes in the
    // simulation's own time, longer on a busy machine.
    bool newTraceShown = false;
    ASSERT_TRUE(waitUntil(
        [&] {
            newTraceShown = newTraceShown
                            || (settingsChanges() > changesBefore && formOf(dlg)->tracePlot()->history().count() >= 1);
            return newTraceShown;
        },
        30000));
    stopAndWait();
}

TEST_F(TraceEndToEndTest, AThreadThatDoesNotEndInTimeIsCutShortWithAWarning)
{
    ScriptedUiPrompter prompter;
    makeWindow(QStringLiteral("WMX-Z00"), QStringLiteral("000000"));
    dlg->start();
    ASSERT_TRUE(traces(1));
    dlg->stop();
    dlg->wait_for_stop_and_terminate(10000);
    EXPECT_FALSE(dlg->isRunning());
    EXPECT_TRUE(prompter.asked.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }));

    dlg->start();
    ASSERT_TRUE(waitUntil([&] { return dlg->isRunning(); }));
    dlg->wait_for_stop_and_terminate(0);
    EXPECT_FALSE(dlg->isRunning());
    ASSERT_EQ(prompter.asked.size(), 1);
    EXPECT_EQ(prompter.asked[0].title, QStringLiteral("Error"));
    EXPECT_EQ(prompter.asked[0].text, QStringLiteral("Trace measurement did not end in time."));
    EXPECT_EQ(prompter.asked[0].icon, int(QMessageBox::Warning));
}

} // namespace
