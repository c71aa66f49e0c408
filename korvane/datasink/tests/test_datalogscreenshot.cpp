// The data logger during a recording of three channels, with its settings
// panel beside it as the main window shows it, saved for review (run under
// Xvfb by the ctest entry datasink_datalog_window_xvfb).
#include "datasink/datalogdlg.h"
#include "datasinktestsupport.h"
#include "gallerysupport.h"

#include "displays/cwidgetlog.h"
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

namespace {

TEST(DataLogScreenshotTest, RecordingWithItsSettingsPanel)
{
    datasinktest::ManualClock clock;
    kvnInitResources();
    initStyleSheetResources();
    qApp->setStyleSheet(buildApplicationStyleSheet());
    QTemporaryDir dir;
    {
        QWidget frame;
        auto* dlg = new DataLogDlg(&frame, Qt::WindowFlags());
        layOutBesideSettingsPanel(frame, dlg, dlg->getSettingsWidget());

        datasinktest::FakePublisher publisher;
        publisher.wireTo(dlg);
        publisher.announce({QStringLiteral("Continuous:Pav:W"), QStringLiteral("Continuous:Ppk:W"),
                            QStringLiteral("Continuous:Pav,rel:1"), QStringLiteral("Continuous:Average:1")});
        QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        s.setValue(QStringLiteral("Log/log.val.meas"), QStringLiteral("Continuous"));
        s.setValue(QStringLiteral("Log/log.val.ch1"), QStringLiteral("Pav:W"));
        s.setValue(QStringLiteral("Log/log.val.ch2"), QStringLiteral("Ppk:W"));
        s.setValue(QStringLiteral("Log/log.val.ch3"), QStringLiteral("Average:1"));
        s.setValue(QStringLiteral("Log/log.val.m"), 2);
        s.setValue(QStringLiteral("Log/log.state.file"), 1);
        s.setValue(QStringLiteral("Log/log.val.file"), dir.filePath(QStringLiteral("kvn-%m-%d-%t.csv")));
        dlg->readSettings(&s);
        dlg->slot_datasink_setHeadline(QStringLiteral("Continuous"));
        dlg->gui_start();
        ASSERT_TRUE(dlg->isCapturing());
        // A minute of readings every 20 ms: a slow swell with a little noise.
        for (int i = 0; i < 3000; ++i) {
            const double t = i * 0.02;
            const double av = 1e-3 * (1.0 + 0.5 * std::sin(t / 6.0)) * (1.0 + 0.02 * std::sin(i * 1.7));
            publisher.send(QStringLiteral("Continuous:Pav:W"), av, t);
            publisher.send(QStringLiteral("Continuous:Ppk:W"), 2.2 * av, t);
            publisher.send(QStringLiteral("Continuous:Average:1"), 16, t);
        }
        ASSERT_TRUE(dlg->isCapturing());

        // The panel's texts are checked on a real screen only: the offscreen
        // platform's fonts are wider.
        const bool realScreen = QGuiApplication::platformName() == QLatin1String("xcb");
        QList<QWidget*> panels{formOf(dlg)->logView()};
        if (realScreen)
            panels << dlg->getSettingsWidget();
        shootGallery(frame, {{QSize(1100, 760), "datalog_window.png"}, {QSize(820, 560), "datalog_window_small.png"}},
                     panels, [&](QWidget* panel, const QImage& shot) {
                         EXPECT_FALSE(panel->visibleRegion().isEmpty());
                         EXPECT_GT(expectTextsInside(panel), 0);
                         EXPECT_GT(inkedPixels(shot, panel, &frame), 50);
                     });
        // The panel's controls keep room for their texts.
        if (realScreen) {
            for (QWidget* w : std::initializer_list<QWidget*>{dlg->cb_measurement, dlg->cb_ch_1, dlg->cb_logpower,
                                                              dlg->te_logtime, dlg->pb_selectfile})
                EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
        }
        dlg->gui_stop();
    }
    qApp->setStyleSheet(QString());
}

} // namespace
