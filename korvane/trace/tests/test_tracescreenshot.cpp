// The trace window measuring the built-in simulation, with its settings
// panel beside it as the main window shows it, and the pulse dialog, saved
// for review (run under Xvfb by the ctest entry trace_window_xvfb).
#include "averagetestsupport.h"
#include "gallerysupport.h"
#include "sensortestsupport.h"

#include "displays/cwidgettrace.h"
#include "foundation/applicationstylesheet.h"
#include "resources/kvnresources.h"
#include "trace/cdlgautopulse.h"
#include "trace/cdlgautopulsedbg.h"
#include "trace/tracedlg.h"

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
        if (!w->isVisibleTo(panel) || qobject_cast<QScrollArea*>(w) || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        const QRect r(w->mapTo(panel, QPoint(0, 0)), w->size());
        EXPECT_LE(r.right(), panel->width()) << w->objectName().toStdString();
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
    qApp->setStyleSheet(buildApplicationStyleSheet());
    {
        QWidget frame;
        auto* dlg = new TraceDlg(&frame, Qt::WindowFlags());
        layOutBesideSettingsPanel(frame, dlg, dlg->getSettingsWidget(), 285);

        QTemporaryDir dir;
        QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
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
        ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString()));
        dlg->readSettings(&s);
        dlg->tracePlot()->setCursorsEnabled(false, true);
        dlg->tracePlot()->setTimeLines(0, 2e-4);
        frame.resize(1280, 1024);
        frame.show();
        dlg->start();
        ASSERT_TRUE(averagetest::waitUntil([&] { return dlg->tracePlot()->history().count() >= 5; }, 20000));
        QTest::qWait(300);
        EXPECT_TRUE(dlg->tracePlot()->gateResultsValid());

        QWidget* panel = dlg->getSettingsWidget();
        shootGallery(frame, {{QSize(1280, 1024), "trace_window.png"}, {QSize(900, 640), "trace_window_small.png"}},
                     {dlg->tracePlot()}, [&](QWidget* plot, const QImage& shot) {
                         EXPECT_GT(expectTextsInside(plot), 10);
                         EXPECT_GT(inkedPixels(shot, plot, &frame), 500);
                     });
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            expectUnclipped(panel);
            // The panel fits the main window's settings column without a
            // horizontal scroll bar.
            EXPECT_LE(panel->minimumSizeHint().width(), 285 - 20);
        }

        dlg->gui_autopulsesettings();
        CDlgAutopulse* pulse = dlg->pulseDialog();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pulse));
        QCoreApplication::processEvents();
        saveScreenshot(pulse->grab().toImage(), QStringLiteral("trace_pulse_dialog.png"));
        pulse->resize(320, 300);
        QCoreApplication::processEvents();
        saveScreenshot(pulse->grab().toImage(), QStringLiteral("trace_pulse_dialog_small.png"));
        pulse->hide();
        dlg->gui_autopulsesettings_dbg();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg->pulseDebugDialog()));
        QCoreApplication::processEvents();
        saveScreenshot(dlg->pulseDebugDialog()->grab().toImage(), QStringLiteral("trace_pulse_debug_dialog.png"));
        dlg->pulseDebugDialog()->hide();

        dlg->stop();
        ASSERT_TRUE(averagetest::waitUntil([&] { return !dlg->isRunning(); }, 10000));
    }
    qApp->setStyleSheet(QString());
    CDeviceWmxZ::resetForTesting();
    CAppOptions::resetForTesting();
}

} // namespace
