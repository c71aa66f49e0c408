// A window holds one copy of its sensor's limits: its type's from the
// selection, what the sensor reported once a run opened it (carried by the
// worker's signal; the device is the worker's). A new copy is sent again
// only where the record it gives differs from the one sent.
#include "windowbase/sensorwindow.h"

#include "measworker/tests/workertestsupport.h"
#include "windowbase/heldsensorlimits.h"
#include "windowbase/tests/stubworker.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>

namespace {

using workertest::waitUntil;

const QString kZ51 = QStringLiteral("WMX-Z51");

// Reports the limits it was given as its sensor's, then measures until
// stopped.
class ReportingWorker : public StubWorker
{
public:
    using StubWorker::StubWorker;
    SensorLimits reported;

protected:
    void run() override
    {
        emit sensor_opened({OpenedSensor{0, reported}});
        while (!isStopRequested())
            msleep(2);
    }
};

class LimitsWindow : public SensorWindow
{
public:
    LimitsWindow()
        : SensorWindow(nullptr, Qt::WindowFlags(), profileOf())
        , reporting(new ReportingWorker(this))
    {
        setWorker(reporting);
        connect(this, &MeasWindow::send_message, this, [this](const QString& line) { said << line; });
    }
    ~LimitsWindow() override { endWorker(); }
    bool canStart() override { return true; }
    void drain() override {}
    void stopRun()
    {
        stop();
        ASSERT_TRUE(waitUntil([this] { return !isRunning(); }));
    }
    using SensorWindow::sensorLimits;

    ReportingWorker* reporting;
    // The frequency of each record sent.
    QList<double> sent;
    QStringList said;

private:
    static MeasWindowProfile profileOf()
    {
        MeasWindowProfile s;
        s.context = "LimitsWindow";
        s.icon = ":/32points/action_contav.png";
        s.name = "Limits";
        return s;
    }
    bool sendSettings() override
    {
        sent << sensorFrequency();
        return true;
    }
};

// The WMX-Z51's range as its type gives it, from minFreq on.
SensorLimits z51Range(double minFreq)
{
    CDeviceVisa probe;
    probe.SetSensorType(kZ51);
    SensorLimits l = probe.limits();
    l.minFreq = minFreq;
    return l;
}

} // namespace

TEST(SensorWindowLimits, AnOpenedSensorsLimitsAreSentAgainOnlyWhereTheRecordDiffers)
{
    const struct {
        const char* what;
        double chosen;
        double reportedMin;
        QList<double> sent; // at the start, then at the opening
        QStringList said;
    } cases[] = {
        {"the type's limits again", 5e6, 4e6, {5e6}, {}},
        // The window says no frequency hold: it passes the range to the
        // general strip, which says it once for every window.
        {"narrower, holding the choice", 5e6, 9e6, {5e6, 9e6}, {}},
        {"narrower, the choice inside", 1e9, 9e6, {1e9}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        forgetOpenedSensorLimits();
        LimitsWindow w;
        ASSERT_TRUE(w.setSensor(kZ51, QStringLiteral("101234"), QString()));
        EXPECT_EQ(w.sensorLimits().range, z51Range(4e6)) << "the type's";
        EXPECT_DOUBLE_EQ(w.sensorLimits().range.maxFreq, 18e9);
        w.setFreqGHz(c.chosen);
        w.sent.clear();
        w.said.clear();
        w.reporting->reported = z51Range(c.reportedMin);
        QList<QPair<double, double>> passed;
        QObject scope;
        QObject::connect(&w, &BaseDlg::sensorFrequencyRange, &scope,
                         [&passed](double lo, double hi) { passed << qMakePair(lo, hi); });
        w.start();
        ASSERT_TRUE(waitUntil([&] { return w.sensorLimits().range == z51Range(c.reportedMin); }));
        w.stopRun();
        EXPECT_EQ(w.sent, c.sent);
        EXPECT_EQ(w.said, c.said);
        EXPECT_EQ(passed, (QList<QPair<double, double>>{qMakePair(c.reportedMin, 18e9)}));
        // What the program asks of that sensor now is what the window holds.
        EXPECT_EQ(heldSensorLimits(kZ51, QStringLiteral("101234"), QString()).range, z51Range(c.reportedMin));

        // A second run of the same limits sends nothing more, says nothing.
        w.sent.clear();
        w.said.clear();
        w.start();
        ASSERT_TRUE(waitUntil([&] { return w.isRunning(); }));
        w.stopRun();
        EXPECT_EQ(w.sent, QList<double>{c.sent.last()});
        EXPECT_EQ(w.said, QStringList());
    }
}

// The limits come with the signal, taken on the worker: the window's
// device, which the GUI thread may read only as its type, is not asked.
TEST(SensorWindowLimits, TheLimitsAreTheSignalsNotTheDevicesOfTheGuiThread)
{
    forgetOpenedSensorLimits();
    LimitsWindow w;
    ASSERT_TRUE(w.setSensor(kZ51, QStringLiteral("101234"), QString()));
    w.setFreqGHz(5e6);
    w.reporting->reported = z51Range(7e6);
    w.start();
    ASSERT_TRUE(waitUntil([&] { return !w.sent.isEmpty() && w.sent.last() == 7e6; }));
    w.stopRun();
    EXPECT_EQ(w.sensorDevice().limits(), z51Range(4e6)) << "the device was never opened";
    EXPECT_EQ(w.sensorLimits().range, z51Range(7e6));
}

// What the rest of the program asks of a sensor: its type's until a window
// saw it open, that sensor's own after; another sensor of the type, and an
// unknown type, are not touched.
TEST(SensorWindowLimits, TheProgramAsksASensorsLimitsAsTheWindowsHoldThem)
{
    forgetOpenedSensorLimits();
    EXPECT_EQ(heldSensorLimits(kZ51, QStringLiteral("101234"), QString()).range, z51Range(4e6));
    EXPECT_FALSE(heldSensorLimits(QStringLiteral("WMX-Q99"), QStringLiteral("1"), QString()).holdsAnything());
    noteOpenedSensorLimits(kZ51, QStringLiteral("101234"), QString(), z51Range(8e6));
    EXPECT_EQ(heldSensorLimits(kZ51, QStringLiteral("101234"), QString()).range, z51Range(8e6));
    EXPECT_EQ(heldSensorLimits(kZ51, QStringLiteral("101235"), QString()).range, z51Range(4e6));
    EXPECT_EQ(heldSensorLimits(kZ51, QStringLiteral("101234"), QStringLiteral("127.0.0.1")).range, z51Range(4e6));
    const HeldSensorLimits z51 = heldSensorLimits(kZ51, QStringLiteral("101234"), QString());
    EXPECT_DOUBLE_EQ(z51.maxAperture, 2);
    EXPECT_EQ(z51.maxAverageExponent, 20);
    forgetOpenedSensorLimits();
}
