// The analysis panels, the gauges and the bar chart with values, each with
// its settings panel beside it as the main window shows it, saved for
// review (run under Xvfb by the ctest entry datasink_sinkdisplays_xvfb).
#include "datasink/analysisdlg.h"
#include "datasink/barchartdlg.h"
#include "datasink/gaugedlg.h"
#include "gallerysupport.h"
#include "sinkdisplaytestsupport.h"

#include "displays/cwidgetbasicnumeric.h"
#include "displays/cwidgettimeslot.h"
#include "displays/cwidgettrend.h"
#include "foundation/applicationstylesheet.h"
#include "resources/kvnresources.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include <cmath>
#include <random>

using namespace sinkdisplaytest;

namespace {

// Drives three windows with synthetic readings and photographs each one beside its settings panel.
// A test builds its window through makeWindow, starts it, and then alternates between advancing
// the manual clock and sending readings through the publisher. It checks what the window recorded
// and calls shoot before gui_stop, so the pictures show a running window. The clock and publisher
// are fixture members and outlive the frame, which is local to the test body.
class SinkDisplayScreenshotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kvnInitResources();
        initStyleSheetResources();
        qApp->setStyleSheet(buildApplicationStyleSheet());
    }
    // The style sheet belongs to the whole application, so without this reset it would carry over
    // into later tests of the same process.
    void TearDown() override { qApp->setStyleSheet(QString()); }

    // Qt reports "xcb" for an X11 display, Xvfb included. Under the offscreen platform this is
    // false, and shoot leaves out its checks on the settings panel.
    static bool realScreen() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

    // The window wired to a publisher of the channels, its settings read
    // from the given keys, as the main window does it.
    template <typename W>
    W* makeWindow(QWidget& frame, const QStringList& channels, const QMap<QString, QVariant>& keys)
    {
        auto* dlg = new W(&frame, Qt::WindowFlags());
        layOutBesideSettingsPanel(frame, dlg, dlg->getSettingsWidget());
        publisher.wireTo(dlg);
        // The channels are announced before the settings are read, so the channels that the keys
        // name are already published by then.
        publisher.announce(channels);
        QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        s.clear();
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            s.setValue(it.key(), it.value());
        // The QSettings object is local and ends with this function, so the pointer is valid only
        // until the return.
        dlg->readSettings(&s);
        dlg->setDisableLCD(false);
        // Repaint timing follows the manual clock from here on, so a test must advance clock.ms
        // itself; sending readings does not move it.
        dlg->setRepaintClockForTesting(clock.clock());
        return dlg;
    }

    // Every panel with its texts inside and something drawn; the settings
    // panel's controls wide enough for their texts (on a real screen only:
    // the offscreen platform's fonts are wider).
    void shoot(QWidget& frame, const char* name, const char* smallName, QList<QWidget*> panels,
               QWidget* settings, const QList<QWidget*>& controls)
    {
        // The list was passed by value, so appending the settings panel leaves the caller's list
        // unchanged.
        if (realScreen())
            panels << settings;
        shootGallery(frame, {{QSize(1100, 760), name}, {QSize(820, 560), smallName}}, panels,
                     [&](QWidget* panel, const QImage& shot) {
                         EXPECT_FALSE(panel->visibleRegion().isEmpty());
                         // A count of zero fails too, so a panel that shows no text cannot pass
                         // unnoticed.
                         EXPECT_GT(expectTextsInside(panel), 0);
                         EXPECT_GT(inkedPixels(shot, panel, &frame), 50);
                     });
        if (realScreen()) {
            for (QWidget* w : controls)
                EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
        }
    }

    QTemporaryDir dir;
    ManualRepaintClock clock;
    datasinktest::FakePublisher publisher;
    // The seed is fixed and gtest builds a new fixture for each test, so a test's noise does not
    // depend on which tests ran before it.
    std::mt19937 random{47};
};

// A name joins measurement, feed and unit with colons. The settings hold it in two parts:
// "Continuous:Pav:W" becomes "Continuous" under val.meas and "Pav:W" under a channel key.
const QStringList kContinuous{QStringLiteral("Continuous:Pav:W"), QStringLiteral("Continuous:Ppk:W"),
                              QStringLiteral("Continuous:Pav,rel:1"), QStringLiteral("Continuous:Pav,rel:%"),
                              QStringLiteral("Continuous:Average:1")};

TEST_F(SinkDisplayScreenshotTest, AnalysisPanelsWithTheirSettingsPanel)
{
    QWidget frame;
    auto* dlg = makeWindow<AnalysisDlg>(frame, kContinuous,
                                        {{"Analysis/analysis.val.meas", "Continuous"},
                                         {"Analysis/analysis.val.ch1", "Pav:W"},
                                         {"Analysis/analysis.val.ch2", "Ppk:W"},
                                         {"Analysis/analysis.val.ch3", "Pav,rel:1"},
                                         {"Analysis/analysis.val.ch4", "Pav:W"}});
    dlg->gui_start();
    // Panels count from 0, so this is channel 4. It has the same feed as channel 1 but is switched
    // to another view.
    formOf(dlg)->panel(3)->setView(2);
    // Readings around 1 mW with a little noise, and their peaks.
    std::normal_distribution<double> noise(0.0, 0.15);
    // 2000 steps of 20 ms stand for 40 s of readings, stamped 0 to 39.98 s, without waiting in
    // real time.
    for (int i = 0; i < 2000; ++i) {
        clock.ms += 20;
        const double level = noise(random);
        // The noise is in dB around 1 mW: a level of 0.15 gives a factor of 10^0.015, about 1.035
        // mW.
        const double av = 1e-3 * std::pow(10.0, level / 10.0);
        publisher.send(QStringLiteral("Continuous:Pav:W"), av, i * 0.02);
        // A second, independent draw around 3 dB puts the peak at about twice the average, near 2
        // mW.
        publisher.send(QStringLiteral("Continuous:Ppk:W"), av * std::pow(10.0, (3.0 + noise(random)) / 10.0), i * 0.02);
        publisher.send(QStringLiteral("Continuous:Pav,rel:1"), av / 1e-3, i * 0.02);
    }
    EXPECT_EQ(formOf(dlg)->panel(0)->pairCount(), 2000);
    // One feed serves two panels, and each must have received all 2000 readings.
    EXPECT_EQ(formOf(dlg)->panel(3)->pairCount(), 2000);
    shoot(frame, "analysis_window.png", "analysis_window_small.png",
          {formOf(dlg)->panel(0), formOf(dlg)->panel(1), formOf(dlg)->panel(2), formOf(dlg)->panel(3)}, dlg->getSettingsWidget(),
          {dlg->cb_measurement, dlg->cb_ch_1, dlg->pb_clearall, dlg->pb_defaultall});
    dlg->gui_stop();
}

TEST_F(SinkDisplayScreenshotTest, GaugesWithTheirSettingsPanel)
{
    QWidget frame;
    auto* dlg = makeWindow<GaugeDlg>(frame, kContinuous,
                                     {{"Gauge/gauge.val.meas", "Continuous"},
                                      {"Gauge/gauge.val.ch1", "Pav:W"},
                                      {"Gauge/gauge.val.ch2", "Ppk:W"},
                                      {"Gauge/gauge.val.ch3", "Pav,rel:%"},
                                      {"Gauge/gauge.val.ch4", "Average:1"},
                                      {"Gauge/gauge.mode.ch1", 2},
                                      {"Gauge/gauge.mode.ch2", 1}});
    dlg->gui_start();
    std::normal_distribution<double> noise(0.0, 0.1);
    for (int i = 0; i < 50; ++i) {
        clock.ms += 20;
        // With no noise, -3 dB gives about 0.501 mW, so the relative channel below gets about
        // -49.9 % and the peak channel about 1.05 mW.
        const double av = 1e-3 * std::pow(10.0, (-3.0 + noise(random)) / 10.0);
        publisher.send(QStringLiteral("Continuous:Pav:W"), av, i * 0.02);
        publisher.send(QStringLiteral("Continuous:Ppk:W"), 2.1 * av, i * 0.02);
        publisher.send(QStringLiteral("Continuous:Pav,rel:%"), (av / 1e-3 - 1) * 100, i * 0.02);
        publisher.send(QStringLiteral("Continuous:Average:1"), 16, i * 0.02);
    }
    // The feed is published in W, yet the gauge must read in dBm; channel 4 keeps its plain unit
    // "1".
    EXPECT_EQ(formOf(dlg)->gauge(0)->m_readings.unit, QStringLiteral("dBm"));
    EXPECT_EQ(formOf(dlg)->gauge(3)->m_readings.unit, QStringLiteral("1"));
    shoot(frame, "gauge_window.png", "gauge_window_small.png",
          {formOf(dlg)->gauge(0), formOf(dlg)->gauge(1), formOf(dlg)->gauge(2), formOf(dlg)->gauge(3)}, dlg->getSettingsWidget(),
          {dlg->cb_measurement, dlg->cb_ch_1});
    dlg->gui_stop();
}

TEST_F(SinkDisplayScreenshotTest, BarChartWithItsSettingsPanel)
{
    QWidget frame;
    QStringList multi;
    for (int n = 1; n <= 8; ++n)
        multi << QStringLiteral("Multi:Ch %1:W").arg(n);
    QMap<QString, QVariant> keys{{"BarChart/barchart.val.meas", "Multi"}, {"BarChart/barchart.state.pkhold", 1}};
    // Eight channels are announced but only six are assigned, which is why six slots and six
    // average levels are expected below.
    for (int n = 1; n <= 6; ++n)
        keys.insert(QStringLiteral("BarChart/barchart.val.ch%1").arg(n), QStringLiteral("Ch %1:W").arg(n));
    auto* dlg = makeWindow<BarChartDlg>(frame, multi, keys);
    dlg->gui_start();
    std::normal_distribution<double> noise(0.0, 1.0);
    for (int i = 0; i < 100; ++i) {
        // The clock moves once per round, so the six values of a round share one time.
        clock.ms += 20;
        for (int n = 1; n <= 6; ++n) {
            // The bars step down by 5 dB: channel 1 lies around -2 dBm (0.63 mW) and channel 6
            // around -27 dBm (2 µW), each with its own noise.
            const double dbm = -5.0 * n + 3.0 + noise(random);
            publisher.send(QStringLiteral("Multi:Ch %1:W").arg(n), 1e-3 * std::pow(10.0, dbm / 10.0), i * 0.02);
        }
    }
    EXPECT_EQ(dlg->barRecord().slotCount, 6);
    EXPECT_EQ(dlg->w_barchart->averageLevels().size(), 6);
    EXPECT_EQ(dlg->l_headline->text(), QStringLiteral("Multi"));
    shoot(frame, "barchart_window.png", "barchart_window_small.png", {dlg->w_barchart}, dlg->getSettingsWidget(),
          {dlg->cb_measurement, dlg->cb_ch_1, dlg->cb_ch_8, dlg->le_top, dlg->le_range, dlg->cb_peakhold});
    dlg->gui_stop();
}

} // namespace
