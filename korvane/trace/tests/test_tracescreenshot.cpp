// The trace and statistics windows measuring the built-in simulation and
// the OTA trace window measuring a simulated three-antenna sensor, with
// their settings panels beside them as the main window shows them, and the
// pulse dialog, saved for review (run under Xvfb by the ctest entries
// trace_window_xvfb, statistics_window_xvfb and otatrace_window_xvfb).
#include "workertestsupport.h"
#include "gallerysupport.h"
#include "sensortestsupport.h"

#include "displays/cwidgettrace.h"
#include "foundation/applicationstylesheet.h"
#include "resources/kvnresources.h"
#include "trace/cdlgautopulse.h"
#include "trace/cdlgautopulsedbg.h"
#include "plots/cwidgetccdf.h"
#include "trace/cdlgotatrace.h"
#include "trace/cmeasccdf.h"
#include "trace/statisticsdlg.h"
#include "trace/tracedlg.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScrollArea>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest/QTest>

namespace {

// Every child widget of the panel that is shown lies inside the panel's width.
void expectUnclipped(QWidget* panel)
{
    for (QWidget* w : panel->findChildren<QWidget*>()) {
        // isVisibleTo asks whether a widget would show along with the panel, so collapsed sections
        // drop out even if a parent is hidden. Scroll areas and Qt's own helper widgets, whose
        // names start with "qt_", are passed over themselves, but what lies inside them is still
        // checked because findChildren descends through the whole tree.
        if (!w->isVisibleTo(panel) || qobject_cast<QScrollArea*>(w) || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        // Widgets can sit several levels deep, so their own geometry is relative to some inner
        // parent; mapTo brings the corner into panel coordinates before the comparison.
        const QRect r(w->mapTo(panel, QPoint(0, 0)), w->size());
        // QRect::right() is left + width - 1. On a 285 px panel a widget at x = 5 and 280 px wide
        // ends at 284 and passes; the comparison leaves one pixel of slack, so 286 is the first
        // value that fails.
        EXPECT_LE(r.right(), panel->width()) << w->objectName().toStdString();
        // Buttons and labels carry text, which is cut off when the layout gives them less than
        // their minimum size hint. One pixel of rounding is allowed.
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w)) {
            EXPECT_GE(w->width() + 1, w->minimumSizeHint().width()) << w->objectName().toStdString();
        }
    }
}

TEST(TraceScreenshotTest, MeasuringWindowWithReadingsAndSettingsPanel)
{
    sensortest::setArguments({});
    CDeviceWmxZ::setTimeScaleForTesting(1000);
    kvnInitResources();
    initStyleSheetResources();
    // The style sheet and the time scale belong to the whole process, not to the window, so both
    // are undone at the end of the test.
    qApp->setStyleSheet(buildApplicationStyleSheet());
    {
        // The frame is the dialog's Qt parent and deletes it, so dlg needs no delete. The inner
        // braces end the life of both before the style sheet and the device state are reset below.
        QWidget frame;
        auto* dlg = new TraceDlg(&frame, Qt::WindowFlags());
        layOutBesideSettingsPanel(frame, dlg, dlg->getSettingsWidget(), 285);

        // The directory is declared before the settings so that it is destroyed after them:
        // QSettings may still write its file in its destructor.
        QTemporaryDir dir;
        QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        // The values are read back through this same QSettings object, so readSettings sees them
        // without a sync to disk.
        s.setValue(QStringLiteral("Trace/gui.meas.vis"), 1);
        s.setValue(QStringLiteral("Trace/trc.val.xdiv"), 1e-4);
        s.setValue(QStringLiteral("Trace/trc.val.xofspercent"), 20);
        s.setValue(QStringLiteral("Trace/trc.index.avg"), 2);
        s.setValue(QStringLiteral("AutoPulse/ap.state.en"), true);
        for (const char* key : {"AutoPulse/ap.en.rise", "AutoPulse/ap.en.fall", "AutoPulse/ap.en.pw",
                                "AutoPulse/ap.en.period", "AutoPulse/ap.en.top"})
            s.setValue(QLatin1String(key), 1);
        dlg->setTrcPoints(500);
        dlg->setFreqGHz(1e9);
        // The sensor has to be chosen before start(): the window refuses a change while a
        // measurement runs, and setSensor then returns false.
        ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString()));
        dlg->readSettings(&s);
        formOf(dlg)->tracePlot()->setCursorsEnabled(false, true);
        // The gate runs from 0 to 0.2 ms, which is two divisions at the 1e-4 s/div set above.
        formOf(dlg)->tracePlot()->setTimeLines(0, 2e-4);
        frame.resize(1280, 1024);
        frame.show();
        dlg->start();
        ASSERT_TRUE(workertest::waitUntil([&] { return formOf(dlg)->tracePlot()->history().count() >= 5; }, 20000));
        // Keeps the event loop turning a little longer, so that queued results and repaints are
        // handled before the picture is taken.
        QTest::qWait(300);
        // Without valid gate results the picture would lack the readings it is meant to show.
        EXPECT_TRUE(formOf(dlg)->tracePlot()->gateResultsValid());

        QWidget* panel = dlg->getSettingsWidget();
        // The pictures are not compared with stored ones. The two lower bounds, more than 10 texts
        // and more than 500 inked pixels, catch a plot that came out blank or nearly so.
        shootGallery(frame, {{QSize(1280, 1024), "trace_window.png"}, {QSize(900, 640), "trace_window_small.png"}},
                     {formOf(dlg)->tracePlot()}, [&](QWidget* plot, const QImage& shot) {
                         EXPECT_GT(expectTextsInside(plot), 10);
                         EXPECT_GT(inkedPixels(shot, plot, &frame), 500);
                     });
        // Widths depend on the fonts and style of the platform, so they are held to limits only
        // under X11; on other platforms the pictures are still taken.
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            expectUnclipped(panel);
            // The panel fits the main window's settings column without a
            // horizontal scroll bar.
            EXPECT_LE(panel->minimumSizeHint().width(), 285 - 20);
        }

        // The dialog opens without blocking, so the test carries on here. It waits until the
        // window system has exposed the dialog before grabbing it.
        dlg->gui_autopulsesettings();
        CDlgAutopulse* pulse = dlg->pulseDialog();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pulse));
        QCoreApplication::processEvents();
        saveScreenshot(pulse->grab().toImage(), QStringLiteral("trace_pulse_dialog.png"));
        // Qt keeps a resize within the widget's minimum size, so the picture comes out larger than
        // 320 x 300 if the dialog's layout needs more room.
        pulse->resize(320, 300);
        QCoreApplication::processEvents();
        saveScreenshot(pulse->grab().toImage(), QStringLiteral("trace_pulse_dialog_small.png"));
        pulse->hide();
        dlg->gui_autopulsesettings_dbg();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg->pulseDebugDialog()));
        QCoreApplication::processEvents();
        saveScreenshot(dlg->pulseDebugDialog()->grab().toImage(), QStringLiteral("trace_pulse_debug_dialog.png"));
        dlg->pulseDebugDialog()->hide();

        // stop() does not wait for the measuring thread. The window may be destroyed only after
        // the thread has ended, hence the wait before the closing brace.
        dlg->stop();
        ASSERT_TRUE(workertest::waitUntil([&] { return !dlg->isRunning(); }, 10000));
    }
    qApp->setStyleSheet(QString());
    CDeviceWmxZ::resetForTesting();
    CAppOptions::resetForTesting();
}

TEST(StatisticsScreenshotTest, CcdfWithAReferenceAndTheAwgnCurve)
{
    sensortest::setArguments({});
    CDeviceWmxZ::setTimeScaleForTesting(1000);
    kvnInitResources();
    initStyleSheetResources();
    qApp->setStyleSheet(buildApplicationStyleSheet());
    {
        QWidget frame;
        auto* dlg = new StatisticsDlg(&frame, Qt::WindowFlags());
        // The form is otherwise made on the first show, but le_points and cb_awgnref are set
        // before the frame is shown.
        dlg->ensureForm();
        layOutBesideSettingsPanel(frame, dlg, dlg->getSettingsWidget(), 285);
        dlg->setFreqGHz(1e9);
        ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString()));
        dlg->le_points->setVal(100000);
        dlg->cb_awgnref->setChecked(true);
        frame.resize(1280, 1024);
        frame.show();
        dlg->start();
        CWidgetCcdf* plot = formOf(dlg)->statisticsPlot();
        // The reference is computed from the plot's own data, so there have to be results on it
        // first.
        ASSERT_TRUE(workertest::waitUntil([&] { return plot->resultCount() >= 3; }, 20000));
        // Any change of the set-up starts the plot afresh, references
        // included: the reference is a result 2 dB weaker than the one
        // measured, taken between two results.
        const QList<double> measured = plot->probabilities();
        const QList<double> levels = plot->levels();
        QList<double> weaker;
        // The number of curve points that 2 dB cover, rounded down. With 500 points over a 50 dB
        // axis it is 500 * 2 / 50 = 20.
        const int shift = int(measured.size() * 2 / (plot->xMax() - plot->xMin()));
        // A signal 2 dB weaker exceeds a level as often as the measured one exceeds the level 2 dB
        // above it, so point i takes the value from i + shift. With 500 points and a shift of 20,
        // point 100 takes point 120; the last points have no such partner and repeat point 499.
        for (int i = 0; i < measured.size(); ++i)
            weaker << measured[std::min(i + shift, int(measured.size()) - 1)];
        // A factor of 1.585 is 2 dB in linear power (10^0.2), so the average moves with the curve:
        // 1 mW becomes about 0.631 mW. The level axis stays as it was.
        plot->setData(weaker, levels, plot->averagePower() / 1.585);
        // click() runs the capture at once, and no events are handled after setData, so a queued
        // result cannot replace the weaker curve first.
        dlg->pb_capture_ref_1->click();
        ASSERT_TRUE(plot->reference(1).valid);
        // Two further results put the measured curve back on the plot in place of the weaker one.
        // The reference must still be valid after them, or the picture would show a single curve.
        const int count = plot->resultCount();
        ASSERT_TRUE(workertest::waitUntil([&] { return plot->resultCount() >= count + 2; }, 20000));
        ASSERT_TRUE(plot->reference(1).valid);
        QTest::qWait(300);

        shootGallery(frame,
                     {{QSize(1280, 1024), "statistics_window.png"}, {QSize(900, 640), "statistics_window_small.png"}},
                     {plot}, [&](QWidget* p, const QImage& shot) {
                         EXPECT_GT(expectTextsInside(p), 10);
                         EXPECT_GT(inkedPixels(shot, p, &frame), 500);
                     });
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            expectUnclipped(dlg->getSettingsWidget());
            EXPECT_LE(dlg->getSettingsWidget()->minimumSizeHint().width(), 285);
        }
        dlg->stop();
        ASSERT_TRUE(workertest::waitUntil([&] { return !dlg->isRunning(); }, 10000));
    }
    qApp->setStyleSheet(QString());
    CDeviceWmxZ::resetForTesting();
    CAppOptions::resetForTesting();
}

class OtaTraceScreenshotTest : public sensortest::ScpiSimFixture
{
};

// Every entry of the distribution box on the built-in simulation, and the
// relative CCDF of a new-generation sensor, which reports no average power.
class StatisticsModesScreenshotTest : public sensortest::ScpiSimFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes up first and goes down last, so the simulated sensor's
        // surroundings outlast the settings made here.
        ScpiSimFixture::SetUp();
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        kvnInitResources();
        initStyleSheetResources();
        qApp->setStyleSheet(buildApplicationStyleSheet());
    }
    void TearDown() override
    {
        qApp->setStyleSheet(QString());
        CDeviceWmxZ::resetForTesting();
        CAppOptions::resetForTesting();
        ScpiSimFixture::TearDown();
    }

    // Runs the window in each mode and keeps a picture of each.
    void shootModes(const QString& type, const QString& serial, const QList<QPair<int, const char*>>& modes)
    {
        QWidget frame;
        auto* dlg = new StatisticsDlg(&frame, Qt::WindowFlags());
        dlg->ensureForm();
        layOutBesideSettingsPanel(frame, dlg, dlg->getSettingsWidget(), 285);
        dlg->setFreqGHz(1e9);
        // A failed ASSERT leaves only this helper, not the calling test. The callers do nothing
        // after it, so they need no check of their own.
        ASSERT_TRUE(dlg->setSensor(type, serial, QString()));
        dlg->le_points->setVal(100000);
        int delivered = 0;
        QObject scope; // ends the connections below with the locals they write
        // The context object lives in the test's thread, so a signal emitted by the measuring
        // thread is queued and the counter is changed here, without a lock.
        QObject::connect(dlg->measurementThread(), &CMeasThread::data_available, &scope, [&] { ++delivered; });
        frame.resize(1280, 1024);
        frame.show();
        dlg->start();
        for (const auto& mode : modes) {
            SCOPED_TRACE(mode.second);
            // The mode is switched while the measurement runs, so one run serves the whole list.
            dlg->cb_statmode->setCurrentIndex(mode.first);
            // Counting starts after the switch. Asking for three more results rather than one
            // leaves room for a result of the previous mode that was already on its way.
            const int before = delivered;
            ASSERT_TRUE(workertest::waitUntil([&] { return delivered >= before + 3; }, 20000));
            QTest::qWait(300);
            shootGallery(frame, {{QSize(1280, 1024), mode.second}}, {formOf(dlg)->statisticsPlot()},
                         [&](QWidget* plot, const QImage& shot) {
                             EXPECT_GT(expectTextsInside(plot), 10);
                             EXPECT_GT(inkedPixels(shot, plot, &frame), 500);
                         });
        }
        dlg->stop();
        ASSERT_TRUE(workertest::waitUntil([&] { return !dlg->isRunning(); }, 10000));
    }
};

TEST_F(StatisticsModesScreenshotTest, EveryModeOnTheBuiltInSimulation)
{
    shootModes(QStringLiteral("WMX-Z00"), QStringLiteral("000000"),
               {{0, "statistics_ccdf_abs.png"}, {1, "statistics_ccdf_rel.png"}, {2, "statistics_pdf.png"},
                {3, "statistics_cdf.png"}});
}

TEST_F(StatisticsModesScreenshotTest, EveryModeOnANewGenerationSensor)
{
    // The model and serial number in the identity are the ones shootModes passes to setSensor;
    // change them together.
    auto sensor = std::make_shared<scpisim::SimulatedScpiSensor>(sensortest::identity("WMX-Z51", "0x0051", "101234"),
                                                                 std::make_shared<sensortest::FastSimClock>());
    serveUsb(sensor);
    startServer();
    shootModes(QStringLiteral("WMX-Z51"), QStringLiteral("101234"),
               {{0, "statistics_scpi_ccdf_abs.png"}, {1, "statistics_scpi_ccdf_rel.png"},
                {2, "statistics_scpi_pdf.png"}, {3, "statistics_scpi_cdf.png"}});
}

TEST_F(OtaTraceScreenshotTest, ThreeAntennaTracesWithTheChannelSection)
{
    CDeviceWmxZ::setTimeScaleForTesting(1000);
    kvnInitResources();
    initStyleSheetResources();
    qApp->setStyleSheet(buildApplicationStyleSheet());
    auto sensor = std::make_shared<scpisim::SimulatedScpiSensor>(
        sensortest::identity("WMX-Z58", "0x0058", "580001"), std::make_shared<sensortest::FastSimClock>());
    // Each antenna gets a different shape, so the three curves can be told apart in the picture.
    // The sensor counts its channels from 1, while the plot's traces below count from 0.
    sensor->setTraceShape(1, scpisim::pulseTrainTraceShape(4e-5, 0.4, -8, -40));
    sensor->setTraceShape(2, scpisim::pulseTrainTraceShape(4e-5, 0.25, -16, -45));
    sensor->setTraceShape(3, scpisim::noiseTraceShape(-28));
    serveUsb(sensor);
    startServer();
    {
        QWidget frame;
        auto* dlg = new CDlgOTATrace(&frame, Qt::WindowFlags());
        layOutBesideSettingsPanel(frame, dlg, dlg->getSettingsWidget(), 285);
        QTemporaryDir dir;
        QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        s.setValue(QStringLiteral("OTATrace/gui.chan.vis"), 1);
        s.setValue(QStringLiteral("OTATrace/gui.meas.vis"), 1);
        s.setValue(QStringLiteral("OTATrace/trc.index.avg"), 0);
        s.setValue(QStringLiteral("OTATrace/trc.val.xdiv"), 1e-5);
        s.setValue(QStringLiteral("OTATrace/trc.val.xofspercent"), 20);
        dlg->setTrcPoints(500);
        dlg->setFreqGHz(1e9);
        ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z58"), QStringLiteral("580001"), QString()));
        dlg->readSettings(&s);
        formOf(dlg)->tracePlot()->setCursorsEnabled(false, true);
        // The gate spans 40 µs, four divisions at 1e-5 s/div, the same time as the 4e-5 given to
        // the pulse trains.
        formOf(dlg)->tracePlot()->setTimeLines(0, 4e-5);
        frame.resize(1280, 1024);
        frame.show();
        dlg->start();
        ASSERT_TRUE(workertest::waitUntil([&] { return formOf(dlg)->tracePlot()->history().count() >= 3; }, 20000));
        QTest::qWait(300);
        // The picture is meant to show three antennas, so a trace that is switched off fails here,
        // with its index in the message.
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(formOf(dlg)->tracePlot()->traceEnabled(k)) << k;

        shootGallery(frame,
                     {{QSize(1280, 1024), "otatrace_window.png"}, {QSize(900, 640), "otatrace_window_small.png"}},
                     {formOf(dlg)->tracePlot()}, [&](QWidget* plot, const QImage& shot) {
                         EXPECT_GT(expectTextsInside(plot), 10);
                         EXPECT_GT(inkedPixels(shot, plot, &frame), 500);
                     });
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            expectUnclipped(dlg->getSettingsWidget());
            // The limit is 265 px, narrower than the 285 px given to the panel, as for the trace
            // window; the statistics panel may use the full 285.
            EXPECT_LE(dlg->getSettingsWidget()->minimumSizeHint().width(), 285 - 20);
        }
        dlg->stop();
        ASSERT_TRUE(workertest::waitUntil([&] { return !dlg->isRunning(); }, 10000));
    }
    qApp->setStyleSheet(QString());
    CDeviceWmxZ::resetForTesting();
}

} // namespace
