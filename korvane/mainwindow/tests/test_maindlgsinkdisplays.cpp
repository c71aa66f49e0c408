// The analysis panels, the gauges and the bar chart as the program has
// them: the continuous average of the simulated sensor, started from the
// main window, reaches all three; the end of the measurement stops them.
// Each window with its settings panel is kept as a picture (under Xvfb by
// the ctest entry mainwindow_sinkdisplays_xvfb).
#include "mainwindow/cscan.h"
#include "mainwindow/maindlg.h"
#include "mainwindow/prgsettings.h"
#include "mainwindow/qmdisubwindowx.h"
#include "mainwindow/sensordlg.h"
#include "mainwindow/windowregistry.h"
#include "mainwindowtestsupport.h"
#include "sensortestsupport.h"

#include "datasink/analysisdlg.h"
#include "datasink/barchartdlg.h"
#include "datasink/gaugedlg.h"
#include "displays/cwidgetbasicnumeric.h"
#include "displays/cwidgettimeslot.h"
#include "displays/cwidgettrend.h"
#include "foundation/applicationstylesheet.h"
#include "foundation/uiprompter.h"
#include "resources/kvnresources.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QThread>

#include <memory>

namespace {

// Runs a whole main window against a simulated sensor and checks that one measurement's values
// reach three display windows. Set-up prepares the process-wide state (driver, settings,
// resources, style sheet) before it builds the window; tear-down lets scan and measurement end,
// destroys the window and then undoes that state. The test picks channels in the displays, starts
// the measurement, turns the event loop for a fixed time and compares what each display holds. It
// then takes the pictures, stops the measurement and checks that the displays have stopped too and
// have not repainted too often.
class MainDlgSinkDisplayTest : public sensortest::ScpiSimFixture
{
protected:
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        sensortest::startLegacyDriver(m_dir);
        CDeviceWmxZ::setTimeScaleForTesting(1);
        SensorDlg::resetFirstCallForTesting();
        // The settings are one object shared by the whole process, so values left by an earlier
        // test are overwritten before the window reads them.
        programSettings() = PrgSettings{};
        registerBuiltInWindows(registry);
        kvnInitResources();
        initStyleSheetResources();
        qApp->setStyleSheet(buildApplicationStyleSheet());
        writeResourceFile(std::string());
        MainDlgSetup setup;
        setup.options = QStringList{QStringLiteral("Korvane"), QStringLiteral("--NO-SPLASH")};
        setup.registry = &registry;
        win = std::make_unique<MainDlg>(setup);
        // The tests begin with no start-up scan under way, which could otherwise overlap the
        // measurement they start.
        settle();
    }
    void TearDown() override
    {
        // The style sheet belongs to the application, not to the window, and would go on styling
        // the widgets of later tests.
        qApp->setStyleSheet(QString());
        // GoogleTest calls TearDown even after a failed SetUp, when win may still be null, and
        // settle() uses it unchecked.
        if (win) {
            settle();
            win.reset();
        }
        CDeviceWmxZ::resetForTesting();
        sensortest::stopLegacyDriver();
        // Removed only after the window is gone, so that settings it writes while closing go with
        // the file.
        QFile::remove(MainDlg::openSettingsStore()->fileName());
        ScpiSimFixture::TearDown();
    }

    // Until the scan is over and no measurement holds the running flag.
    void settle()
    {
        // After 20 seconds the wait just ends; settle() itself reports no failure.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // Neither the sensor window nor its scan thread need exist; a missing one counts as no
            // scan running.
            CScan* scan = win->sensorWindow() ? win->sensorWindow()->getScanThread() : nullptr;
            if (!win->isScanPending() && !(scan && scan->isRunning()) && !win->isRunningFlagSet())
                break;
            QThread::msleep(2);
        }
        // One more pass delivers what was posted while the last check was made.
        QCoreApplication::processEvents();
    }
    void turnEventLoop(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Returns the first window of type W in list order. If there is none the result is null and
    // *index keeps its old value, which is why the test starts its indices at -1.
    template <typename W>
    W* window(int* index = nullptr) const
    {
        for (int i = 0; i < win->windowList().size(); ++i) {
            if (auto* w = qobject_cast<W*>(win->windowList().at(i))) {
                if (index)
                    *index = i;
                return w;
            }
        }
        return nullptr;
    }
    // The window as the active sub-window beside its settings panel.
    void keepPicture(int index, const QString& file)
    {
        win->gui_meas_select(index);
        win->subWindowList().at(index)->resize(760, 560);
        // Lets the selection and the new size take effect before visibility is checked and the
        // picture is grabbed.
        QCoreApplication::processEvents();
        EXPECT_TRUE(win->windowList().at(index)->getSettingsWidget()->isVisible());
        EXPECT_FALSE(win->actionHardcopy->isEnabled()) << "nothing to print";
        EXPECT_FALSE(win->actionCopyToClipboard->isEnabled());
        EXPECT_FALSE(win->actionDataSave->isEnabled());
        const QImage shot = win->grab().toImage();
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(mainwindowtest::keepScreenshot(shot, file));
    }

    WindowRegistry registry;
    ScriptedUiPrompter prompter;
    std::unique_ptr<MainDlg> win;
};

TEST_F(MainDlgSinkDisplayTest, ContinuousAverageOfTheSimulatedSensorReachesAllThree)
{
    int contIndex = -1;
    int analysisIndex = -1;
    int gaugeIndex = -1;
    int barIndex = -1;
    BaseDlg* cont = nullptr;
    for (int i = 0; i < win->windowList().size(); ++i) {
        if (win->windowList().at(i)->getName() == QLatin1String("Continuous")) {
            cont = win->windowList().at(i);
            contIndex = i;
        }
    }
    auto* analysis = window<AnalysisDlg>(&analysisIndex);
    auto* gauges = window<GaugeDlg>(&gaugeIndex);
    auto* bars = window<BarChartDlg>(&barIndex);
    // Past this point the pointers can be used and the indices are valid positions in the window
    // lists.
    ASSERT_TRUE(cont && analysis && gauges && bars);
    EXPECT_LT(analysisIndex, gaugeIndex);
    EXPECT_LT(gaugeIndex, barIndex);
    EXPECT_EQ(win->windowClassList().at(analysisIndex), QStringLiteral("AnalysisDlg"));
    EXPECT_EQ(win->subWindowList().at(gaugeIndex)->windowTitle(), QStringLiteral("Gauge"));
    for (SinkDisplayDlg* sink : std::initializer_list<SinkDisplayDlg*>{analysis, gauges, bars}) {
        EXPECT_EQ(sink->channels().channelList().first(), QStringLiteral("Continuous:Pav:W"));
        EXPECT_EQ(sink->channels().measurementBox()->currentText(), QStringLiteral("Continuous"));
    }

    // The analysis and the bar chart start with the first value, the gauges by hand.
    analysis->cb_ch_1->setCurrentText(QStringLiteral("Pav [W]"));
    analysis->cb_ch_2->setCurrentText(QStringLiteral("Ppk [W]"));
    analysis->pb_autorun->setChecked(true);
    gauges->cb_ch_1->setCurrentText(QStringLiteral("Pav [W]"));
    gauges->cb_ch_2->setCurrentText(QStringLiteral("Average"));
    gauges->pb_start->click();
    bars->cb_ch_1->setCurrentText(QStringLiteral("Pav [W]"));
    bars->cb_ch_2->setCurrentText(QStringLiteral("Ppk [W]"));
    bars->cb_peakhold->setChecked(true);
    bars->pb_autorun->setChecked(true);

    // The continuous window is selected first so that the start applies to it and not to one of
    // the displays.
    win->gui_meas_select(contIndex);
    win->gui_meas_start();
    ASSERT_TRUE(cont->isRunning());
    QElapsedTimer running;
    running.start();
    turnEventLoop(1500);
    EXPECT_TRUE(analysis->isCapturing());
    EXPECT_TRUE(bars->isCapturing());

    // The simulated sensor measures about 1 mW.
    const int readings = analysis->panel(0)->pairCount();
    // Ten readings in 1.5 s means at least one every 150 ms on average.
    EXPECT_GE(readings, 10);
    EXPECT_EQ(analysis->panel(1)->pairCount(), readings);
    EXPECT_NEAR(double(analysis->panel(0)->firstHistory().last()), 1e-3, 1e-4);
    EXPECT_EQ(gauges->gauge(0)->m_unit, QStringLiteral("dBm"));
    // The channel is chosen in watts but the gauge shows dBm: 1 mW is 10*log10(1 mW / 1 mW) = 0
    // dBm, and 0.5 dB either way allows about 0.89 to 1.12 mW.
    EXPECT_NEAR(gauges->gauge(0)->m_history.last(), 0.0, 0.5);
    EXPECT_EQ(gauges->gauge(1)->m_unit, QStringLiteral("1"));
    // Must hold before index 1 is read below.
    ASSERT_EQ(bars->barRecord().slotCount, 2);
    EXPECT_NEAR(bars->barRecord().averages.first(), 1e-3, 1e-4);
    EXPECT_GE(bars->barRecord().peaks.at(1), bars->barRecord().averages.at(1));
    EXPECT_EQ(bars->l_headline->text(), QStringLiteral("Continuous"));
    EXPECT_EQ(bars->w_barchart->yMax(), 10.0) << "the peak power lies a little above 0 dBm";

    keepPicture(analysisIndex, QStringLiteral("main_window_analysis.png"));
    keepPicture(gaugeIndex, QStringLiteral("main_window_gauges.png"));
    keepPicture(barIndex, QStringLiteral("main_window_barchart.png"));

    const double seconds = running.elapsed() / 1000.0;
    // keepPicture() has left the bar chart selected, yet the stop has to end the measurement
    // started from the continuous window.
    win->gui_meas_stop();
    settle();
    for (SinkDisplayDlg* sink : std::initializer_list<SinkDisplayDlg*>{analysis, gauges, bars}) {
        SCOPED_TRACE(sink->getName().toStdString());
        EXPECT_FALSE(sink->isCapturing()) << "the end of the measurement stops every run";
        EXPECT_GE(sink->fullRepaints(), 1);
        // At most one full repaint per 0.2 s, plus one: a run of 3 s allows 3 / 0.2 + 1 = 16.
        EXPECT_LE(sink->fullRepaints(), seconds / 0.2 + 1);
    }
    // Stopping keeps the readings already collected.
    EXPECT_GE(analysis->panel(0)->pairCount(), readings);
}

} // namespace
