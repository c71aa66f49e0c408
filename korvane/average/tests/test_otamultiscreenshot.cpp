// The OTA multi-channel window measuring two simulated OTA sensors and a
// math channel over them, with its settings panel beside it as the main
// window shows it, saved for review together with its exported picture and
// printed page (run under Xvfb by the ctest entry
// average_otamulti_window_xvfb).
#include "average/multisensorlist.h"
#include "average/otamultidlg.h"
#include "averagetestsupport.h"
#include "gallerysupport.h"
#include "multitestsupport.h"
#include "recordingpaintdevice.h"
#include "screenshotsupport.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace {

// The base supplies the simulated sensors and their server but no window; the test builds its own
// inside a frame, beside the settings panel.
class OTAMultiScreenshotTest : public multitest::MultiSensorFixture
{
};

TEST_F(OTAMultiScreenshotTest, TwoChannelsAndAMathChannelMeasuring)
{
    // Declared outside the inner block, so the look outlives the frame and its widgets, which are
    // destroyed when that block ends.
    averagetest::ProgramLook look;
    addScpiSensor("580011", 5, "WMX-Z58", "0x0058");
    addScpiSensor("580012", 5, "WMX-Z58", "0x0058");
    startServer();
    {
        QWidget frame;
        auto* dlg = averagetest::besideSettingsPage<OTAMultiDlg>(frame);
        // The controls are used before the frame is shown, so the form has to be made here.
        dlg->ensureForm();
        const QString z58 = QStringLiteral("WMX-Z58");
        dlg->slot_addSensor(z58, QStringLiteral("580011"), QString(), QStringLiteral("Chamber A"));
        dlg->slot_addSensor(z58, QStringLiteral("580012"), QString(), QString());
        for (int ch : {0, 1}) {
            while (dlg->currentChannelIndex() != ch)
                dlg->gui_next_sensor();
            // The sensor box acts on the channel on show. The added sensors begin at entry 1, so
            // channel index 0 takes entry 1 and index 1 takes entry 2. The loop ends on channel 2,
            // where the next clicks apply.
            dlg->cb_sensor->setCurrentIndex(ch + 1);
        }
        // Channel 2 measures antennas 1 and 3 only, the first under a name of its own.
        dlg->cb_ant2->click();
        dlg->le_alias1->setText(QStringLiteral("Horn"));
        // QLineEdit::setText() does not emit editingFinished, so the signal is sent by hand for
        // the window to take the name.
        emit dlg->le_alias1->editingFinished();
        // Math 1: channel 1 antenna 1 minus channel 2 antenna 3.
        dlg->cb_chan_a->setCurrentIndex(1);
        // With antenna 2 of channel 2 off, its antennas 1 and 3 are entries 4 and 5, after channel
        // 1's three.
        dlg->cb_chan_b->setCurrentIndex(5);
        dlg->cb_math->setCurrentIndex(1);
        dlg->setDisableLCD(false);
        frame.resize(1100, 640);
        frame.show();
        dlg->start();
        ASSERT_TRUE(averagetest::waitUntil(
            [&] {
                // A value is NaN until it has been measured, so the pictures wait for both the
                // math row and channel 2's last antenna.
                return dlg->readoutRefreshes() >= 3 && !std::isnan(dlg->rows().at(4).dValue2)
                       && !std::isnan(dlg->rows().at(1).dValue3);
            },
            20000))
            << traces().join('\n').toStdString();
        ASSERT_TRUE(averagetest::waitForNextRefresh(*dlg)) << traces().join('\n').toStdString();

        // This device records the texts that are drawn, so labels can be checked as strings and
        // not as pixels.
        RecordingPaintDevice device(formOf(dlg)->readout()->size());
        formOf(dlg)->readout()->render(&device);
        const QStringList texts = device.texts();
        const QString joined = texts.join(QLatin1Char('|'));
        EXPECT_TRUE(texts.contains(QStringLiteral("Math 1"))) << joined.toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("Horn"))) << joined.toStdString();
        EXPECT_TRUE(joined.contains(QStringLiteral("Chamber A"))) << joined.toStdString();
        EXPECT_EQ(formOf(dlg)->readout()->enabledCount(), 3);

        const QList<QWidget*> panels{formOf(dlg)->readout(), dlg->getSettingsWidget()};
        // Both window sizes are taken, and the callback checks that a panel is visible, has been
        // painted and keeps its readout texts inside.
        shootGallery(frame,
                     {{QSize(1100, 640), "otamulti_window.png"}, {QSize(860, 560), "otamulti_window_small.png"}},
                     panels, [&](QWidget* panel, const QImage& shot) {
                         EXPECT_FALSE(panel->visibleRegion().isEmpty());
                         EXPECT_GT(inkedPixels(shot, panel, &frame), 50);
                         if (panel == formOf(dlg)->readout()) {
                             EXPECT_GT(expectTextsInside(panel), 0);
                         }
                     });
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            for (QWidget* w : std::initializer_list<QWidget*>{dlg->cb_sensor, dlg->cb_filter, dlg->cb_math,
                                                              dlg->cb_chan_a, dlg->le_foffset, dlg->le_alias1})
                EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
        }

        // The exports, kept for review.
        dlg->copytoclipboard(false, false, 0, 0);
        const QImage picture = QApplication::clipboard()->image();
        // No size was asked for (0, 0), and the picture comes out at 800 by 600.
        EXPECT_EQ(picture.size(), QSize(800, 600));
        saveScreenshot(picture, QStringLiteral("otamulti_export.png"));
        // An A4 page at 100 dots per inch: 210 / 25.4 * 100 is about 827, and 297 / 25.4 * 100
        // about 1169.
        QImage page(827, 1169, QImage::Format_RGB32);
        // A new QImage holds undefined pixels, so the paper has to be painted white before
        // printing on it.
        page.fill(Qt::white);
        dlg->printPage(&page, QSizeF(210, 297), QSize(800, 600));
        saveScreenshot(page, QStringLiteral("otamulti_printout.png"));

        dlg->stop();
        // The run has to be over before the block ends and the frame is destroyed.
        ASSERT_TRUE(averagetest::waitUntil([&] { return !dlg->isRunning(); }));
    }
}

} // namespace
