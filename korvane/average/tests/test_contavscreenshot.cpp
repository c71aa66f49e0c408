// The continuous-average window running on the simulated sensor, with its
// settings panel beside it as the main window shows it, saved for review
// (run under Xvfb by the ctest entry average_contav_window_xvfb).
#include "average/contavdlg.h"
#include "averagetestsupport.h"
#include "gallerysupport.h"
#include "recordingpaintdevice.h"
#include "screenshotsupport.h"

#include "displays/cwidgetbar.h"
#include "displays/cwidgetnumeric.h"
#include "displays/cwidgettrend.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

namespace {

TEST(ContAvScreenshotTest, RunningWindowWithItsThreePanesAndSettingsPanel)
{
    averagetest::ProgramLook look;
    {
        QWidget frame;
        auto* dlg = averagetest::besideSettingsPage<ContAvDlg>(frame);

        QTemporaryDir dir;
        QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        s.setValue(QStringLiteral("ContAv/cav.state.trend"), 1);
        s.setValue(QStringLiteral("ContAv/cav.state.analog"), 1);
        dlg->readSettings(&s);
        dlg->setFreqGHz(1e9);
        ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString()));
        dlg->setDisableLCD(false);
        frame.resize(1100, 720);
        frame.show();
        dlg->start();
        ASSERT_TRUE(averagetest::waitUntil([&] { return dlg->readoutRefreshes() >= 6; }, 20000));

        // The numeric readout runs on the simulation and says so.
        RecordingPaintDevice device(formOf(dlg)->numericReadout()->size());
        formOf(dlg)->numericReadout()->render(&device);
        QStringList texts;
        for (const PaintRecord& r : device.ofKind(PaintRecord::Text))
            texts << r.text;
        EXPECT_TRUE(texts.contains(QStringLiteral("SIMULATION"))) << texts.join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(texts.contains(QStringLiteral("HOLD")));

        const QList<QWidget*> panels{formOf(dlg)->numericReadout(), formOf(dlg)->barReadout(), formOf(dlg)->trendReadout()};
        shootGallery(frame, {{QSize(1100, 720), "contav_window.png"}, {QSize(820, 560), "contav_window_small.png"}},
                     panels, [&](QWidget* panel, const QImage& shot) {
                         EXPECT_FALSE(panel->visibleRegion().isEmpty());
                         EXPECT_GT(expectTextsInside(panel), 0);
                         EXPECT_GT(inkedPixels(shot, panel, &frame), 50);
                     });
        // The buttons keep room for their texts on a real screen (the offscreen
        // platform's fonts are wider).
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            for (QWidget* w : {static_cast<QWidget*>(dlg->pb_rel), static_cast<QWidget*>(dlg->pb_ref),
                               static_cast<QWidget*>(dlg->cb_unit)})
                EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
        }
        dlg->stop();
        ASSERT_TRUE(averagetest::waitUntil([&] { return !dlg->isRunning(); }));
    }
}

} // namespace
