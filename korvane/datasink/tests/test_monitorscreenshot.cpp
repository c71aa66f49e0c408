// The limit monitor during a run with four watched channels in different
// states, its settings panel beside it as the main window shows it, and the
// server dialog, saved for review (run under Xvfb by the ctest entry
// datasink_monitor_window_xvfb).
#include "datasink/cdlgmonitorfile.h"
#include "datasink/cdlgserver.h"
#include "datasink/monitordlg.h"
#include "datasinktestsupport.h"
#include "gallerysupport.h"

#include "foundation/applicationstylesheet.h"
#include "foundation/uisoundplayer.h"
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

// The channels' limits are set in dBm but the publisher sends watts: 0 dBm is 1 mW, so 0.001, and
// 7.5 dBm is about 0.0056.
double watts(double dBm)
{
    return std::pow(10.0, dBm / 10.0) / 1000.0;
}

// True under Xvfb too, since that is an X server reached through the same Qt platform plugin. The
// checks of text and widget widths run only there.
bool onRealScreen()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

TEST(MonitorScreenshotTest, StatusRowsWithLedsAndTheSettingsPanel)
{
    kvnInitResources();
    initStyleSheetResources();
    qApp->setStyleSheet(buildApplicationStyleSheet());
    RecordingUiSoundPlayer sound;
    // Declared outside the block, so the folder with the settings file outlives the dialog that
    // reads from it.
    QTemporaryDir dir;
    {
        QWidget frame;
        // Created on the heap because the frame is its parent, and Qt deletes children with their
        // parent.
        auto* dlg = new MonitorDlg(&frame, Qt::WindowFlags());
        layOutBesideSettingsPanel(frame, dlg, dlg->getSettingsWidget());

        datasinktest::FakePublisher publisher;
        publisher.wireTo(dlg);
        // The measurands are announced before the settings are read, as the settings pick channels
        // by these names: "Continuous:Pav:W" is the measurement "Continuous" with the measurand
        // "Pav /W".
        publisher.announce({QStringLiteral("Continuous:Pav:W"), QStringLiteral("Continuous:Ppk:W"),
                            QStringLiteral("Continuous:Pav,rel:1"), QStringLiteral("Continuous:Average:1")});
        // An INI file in the temporary folder keeps the test away from the user's own settings.
        QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        // Port 0 lets the system choose a free port, so test runs side by side don't collide.
        // Channel 1 has its warning band (-10 to 5) inside its error band (-20 to 10), channel 2
        // has error levels only, channel 3 warning levels only and channel 4 none.
        const QList<QPair<QString, QVariant>> values{
            {"mon.meas.val", "Continuous"}, {"mon.state.en", 1},       {"mon.file.state", 0},
            {"mon.tcpip.state", 1},         {"mon.port.val", 0},       {"ch1.measurand.val", "Pav /W"},
            {"ch1.name.val", "Output"},     {"ch1.pwrunit.val", 1},    {"ch1.err.state", 1},
            {"ch1.errup.val", 10.0},        {"ch1.errlo.val", -20.0},  {"ch1.warn.state", 1},
            {"ch1.warnup.val", 5.0},        {"ch1.warnlo.val", -10.0}, {"ch2.measurand.val", "Ppk /W"},
            {"ch2.pwrunit.val", 1},         {"ch2.err.state", 1},      {"ch2.errup.val", 3.0},
            {"ch2.errlo.val", -30.0},       {"ch3.measurand.val", "Average /1"},
            {"ch3.name.val", "Count"},      {"ch3.warn.state", 1},     {"ch3.warnup.val", 8.0},
            {"ch3.warnlo.val", 1.0},        {"ch4.measurand.val", "Pav,rel /1"}};
        for (const auto& v : values)
            s.setValue(QStringLiteral("Monitor/") + v.first, v.second);
        dlg->readSettings(&s);
        publisher.datasink_init();
        ASSERT_TRUE(dlg->tcpServer().isListening());

        // Channel 1 inside, then a warning and back; channel 2 over its
        // error level; channel 3 a warning that stays.
        publisher.send(QStringLiteral("Continuous:Pav:W"), watts(0), 1.0);
        // 7.5 lies above the warning level of 5 but below the error level of 10, so this is a
        // warning; the next value, 1.0, is back inside both bands.
        publisher.send(QStringLiteral("Continuous:Pav:W"), watts(7.5), 2.0);
        publisher.send(QStringLiteral("Continuous:Pav:W"), watts(1.0), 3.0);
        // 4.2 is over the upper error level of 3.
        publisher.send(QStringLiteral("Continuous:Ppk:W"), watts(4.2), 3.0);
        // 16 is over the upper warning level of 8, and no later value brings the channel back.
        publisher.send(QStringLiteral("Continuous:Average:1"), 16, 4.0);
        ASSERT_EQ(dlg->tw_status->rowCount(), 4);
        // Channel 1 accounts for two messages, its warning and its return, and channels 2 and 3
        // for one each. Channel 4 gets no value but still has its row in the table.
        ASSERT_EQ(dlg->lv_messages->count(), 4);

        const bool realScreen = onRealScreen();
        QList<QWidget*> panels{dlg->tw_status, dlg->lv_messages};
        if (realScreen)
            panels << dlg->getSettingsWidget();
        shootGallery(frame, {{QSize(1100, 700), "monitor_window.png"}, {QSize(820, 520), "monitor_window_small.png"}},
                     panels, [&](QWidget* panel, const QImage& shot) {
                         EXPECT_FALSE(panel->visibleRegion().isEmpty());
                         // A panel can be visible and yet blank, so some drawn pixels are asked
                         // for as well.
                         EXPECT_GT(inkedPixels(shot, panel, &frame), 50);
                     });
        if (realScreen) {
            EXPECT_GT(expectTextsInside(dlg->getSettingsWidget()), 0);
            // A control narrower than its minimum size hint would cut off its text or icon.
            for (QWidget* w : std::initializer_list<QWidget*>{dlg->cb_measurement, dlg->cb_measurand, dlg->cb_pwrunit,
                                                              dlg->pb_selectfile, dlg->pb_settings, dlg->cb_socket})
                EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
        }
        // The run is ended while the dialog still exists; the frame takes it down at the end of
        // this block.
        dlg->all_stopped();
    }
    // The style sheet belongs to the whole application and would otherwise carry over into later
    // tests. The widgets are gone by now, so none is restyled.
    qApp->setStyleSheet(QString());
}

TEST(MonitorScreenshotTest, ServerAndFileDialogs)
{
    kvnInitResources();
    initStyleSheetResources();
    qApp->setStyleSheet(buildApplicationStyleSheet());
    {
        QWidget frame;
        // Declared after its parent, so it is destroyed first and leaves the frame's list of
        // children before the frame deletes what remains there.
        MonitorDlg dlg(&frame, Qt::WindowFlags());
        // Set before the server dialog is opened, so that it has values to show.
        dlg.serverSettings().authEnabled = true;
        dlg.serverSettings().allowList = QStringLiteral("127.0.0.1, 192.168.1");
        // Both calls return with their dialog still open, which lets the loop below take the two
        // in turn.
        dlg.gui_serversettings();
        dlg.gui_filesettings();
        const bool realScreen = onRealScreen();
        for (QDialog* d : std::initializer_list<QDialog*>{formOf(dlg).serverDialog(), formOf(dlg).fileDialog()}) {
            ASSERT_TRUE(d->isVisible());
            // Pending layout and show events have to be handled before the grab, or the picture
            // could show an unfinished layout.
            QCoreApplication::processEvents();
            const QImage shot = d->grab().toImage();
            ASSERT_FALSE(shot.isNull());
            saveScreenshot(shot, d == formOf(dlg).serverDialog() ? QStringLiteral("monitor_server_dialog.png")
                                                         : QStringLiteral("monitor_file_dialog.png"));
            if (realScreen) {
                EXPECT_GT(expectTextsInside(d), 0);
                for (QWidget* w : d->findChildren<QWidget*>()) {
                    if (w->isVisible() && !w->isWindow()) {
                        // The demand is capped at 300 pixels: a widget whose hint is 420 passes at
                        // 300, while one whose hint is 80 needs its full 80.
                        EXPECT_GE(w->width(), qMin(w->minimumSizeHint().width(), 300))
                            << w->objectName().toStdString();
                    }
                }
            }
        }
        // The password field stays empty even with authentication switched on.
        EXPECT_TRUE(formOf(dlg).serverDialog()->le_password->text().isEmpty());
    }
    qApp->setStyleSheet(QString());
}

} // namespace
