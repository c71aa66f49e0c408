#ifndef KVN_TRACE_TESTS_TRACEDLGTESTSUPPORT_H
#define KVN_TRACE_TESTS_TRACEDLGTESTSUPPORT_H

// What the trace window tells the main window and the data sinks, recorded
// in the test's thread, the window's channel names, and a trace window on a
// simulated SCPI sensor.

#include "sensortestsupport.h"
#include "workertestsupport.h"

#include "displays/cwidgettrace.h"
#include "recordingpaintdevice.h"
#include "sensor/device/cdevicewmxz.h"
#include "trace/tracedlg.h"
#include "windowbase/printoutpage.h"
#include "windowevents.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <QList>
#include <QPainter>
#include <QPixmap>
#include <QObject>
#include <QStringList>

#include <memory>

namespace tracetest {

const QStringList kTraceChannels = {
    QStringLiteral("Trace:Gate Pav:W"),     QStringLiteral("Trace:Gate Ppk:W"),    QStringLiteral("Trace:Mkr Ref P:W"),
    QStringLiteral("Trace:Mkr D1 dP:1"),    QStringLiteral("Trace:Mkr D1 dT:s"),   QStringLiteral("Trace:Mkr D2 dP:1"),
    QStringLiteral("Trace:Mkr D2 dT:s"),    QStringLiteral("Trace:Mkr D3 dP:1"),   QStringLiteral("Trace:Mkr D3 dT:s"),
    QStringLiteral("Trace:Mkr D4 dP:1"),    QStringLiteral("Trace:Mkr D4 dT:s"),   QStringLiteral("Trace:Rise Time:s"),
    QStringLiteral("Trace:Rising Edge:s"),  QStringLiteral("Trace:Fall Time:s"),   QStringLiteral("Trace:Falling Edge:s"),
    QStringLiteral("Trace:Pulse Width:s"),  QStringLiteral("Trace:Period Time:s"), QStringLiteral("Trace:Pulse Ptop:dBm"),
    QStringLiteral("Trace:Pulse Ppk:dBm"),
};

using kvntest::SinkValue;
using TraceWindowEvents = kvntest::WindowEvents;

// A window's printout page, on an A4 page at 300 dpi.
template <class W>
void printPage(W& window, RecordingPaintDevice* page)
{
    QPainter p(page);
    PrintoutPage layout(&p, QRect(QPoint(0, 0), page->size()), 11.8, 11.8);
    window.paintPrintout(layout, QPixmap(800, 600));
}

// A trace window of class W on a simulated SCPI sensor that the test
// serves through the stand-in VISA library, with what it tells recorded.
template <class W>
class ScpiTraceWindowTest : public sensortest::ScpiSimFixture
{
protected:
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        CDeviceWmxZ::setTimeScaleForTesting(1000);
    }
    void TearDown() override
    {
        events.reset();
        dlg.reset();
        CDeviceWmxZ::resetForTesting();
        ScpiSimFixture::TearDown();
    }

    // The window on the sensor, at 1 GHz and 200 trace points.
    void makeWindow(const QString& type, const QString& serial)
    {
        events.reset();
        dlg = std::make_unique<W>(nullptr, Qt::WindowFlags());
        // Its form as when the window is shown; made on first show otherwise.
        dlg->ensureForm();
        events = std::make_unique<TraceWindowEvents>(dlg.get());
        dlg->setFreqGHz(1e9);
        dlg->setTrcPoints(200);
        ASSERT_TRUE(dlg->setSensor(type, serial, QString()));
    }
    bool traces(int n, int ms = 10000)
    {
        return workertest::waitUntil([&] { return int(formOf(dlg)->tracePlot()->history().count()) >= n; }, ms);
    }
    void stopAndWait()
    {
        dlg->stop();
        ASSERT_TRUE(workertest::waitUntil([&] { return events->stopped == 1; }, 10000));
    }

    // The sensor reports an overload: the banner and at least three
    // warnings, while neither a trace nor a reading gets through; then the
    // sensor is well again and the banner goes. *shown and *sent: the
    // traces and readings before.
    void overloadAndRecover(int* shown, int* sent)
    {
        using workertest::waitUntil;
        sensor->setFixedReply("SYST:SERR?", "-231,\"Sensor overload\"");
        ASSERT_TRUE(waitUntil([&] { return formOf(dlg)->tracePlot()->message() == QStringLiteral("! Level Overrange !"); }));
        *shown = formOf(dlg)->tracePlot()->history().count();
        *sent = events->data.size();
        ASSERT_TRUE(waitUntil([&] {
            return events->messages.count(QStringLiteral("Level overrange. Reduce power immediately!")) >= 3;
        }));
        EXPECT_EQ(events->data.size(), *sent);
        EXPECT_EQ(formOf(dlg)->tracePlot()->history().count(), *shown);
        sensor->clearOverrides();
        ASSERT_TRUE(waitUntil([&] { return formOf(dlg)->tracePlot()->message().isEmpty(); }));
    }

    // The sensor goes away while the window measures: the run ends with
    // the error message and the log shown.
    void sensorGoesAwayWhileMeasuring()
    {
        using workertest::waitUntil;
        dlg->start();
        ASSERT_TRUE(traces(1));
        sensor->setPresent(false);
        ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }, 15000));
        EXPECT_TRUE(events->messages.contains(QStringLiteral("Measurement error. See log for details.")));
        EXPECT_EQ(events->showLog, 1);
        EXPECT_FALSE(dlg->isRunning());
    }

    std::shared_ptr<scpisim::SimulatedScpiSensor> sensor;
    std::unique_ptr<W> dlg;
    std::unique_ptr<TraceWindowEvents> events;
};

} // namespace tracetest

#endif
