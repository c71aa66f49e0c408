// The multi-channel window measuring two channels of the simulation and a
// math channel over them, with its settings panel beside it as the main
// window shows it, saved for review (run under Xvfb by the ctest entry
// average_multi_window_xvfb).
#include "average/multidlg.h"
#include "average/multisensorlist.h"
#include "averagetestsupport.h"
#include "gallerysupport.h"
#include "recordingpaintdevice.h"
#include "screenshotsupport.h"
#include "windowbase/tests/formof.h"


#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <cmath>

namespace {

// Works the window through its settings controls, lets it measure, then checks the readout twice:
// as recorded paint calls, whose texts can be compared as strings, and as images that must show
// ink in each panel. The clipboard picture and the printed page are taken while the measurement
// still runs.
TEST(MultiScreenshotTest, TwoChannelsAndAMathChannelMeasuring)
{
    // Stands outside the inner block, so the window and its frame are destroyed while the look
    // still exists.
    averagetest::ProgramLook look;
    {
        QWidget frame;
        auto* dlg = averagetest::besideSettingsPage<MultiDlg>(frame);
        dlg->ensureForm();

        const QString sim = QStringLiteral("WMX-Z00");
        dlg->slot_addSensor(sim, QStringLiteral("000000"), QString(), QString());
        for (int ch : {0, 1}) {
            while (dlg->currentChannelIndex() != ch)
                dlg->gui_next_sensor();
            // The box assigns to the channel shown, so the loop above must step there first. The
            // position found in the list serves as the box index, which needs both to keep the
            // same order.
            dlg->cb_sensor->setCurrentIndex(dlg->sensorList().find(sim, QStringLiteral("000000"), QString()));
        }
        dlg->le_offset->setVal(3.0);
        // Math channel 1: channel 2 over channel 1.
        dlg->cb_chan_a->setCurrentIndex(2);
        // This box has no "Off" entry, so index 0 is channel 1, while index 2 in the first box is
        // channel 2. The readout then says "2/1".
        dlg->cb_chan_b->setCurrentIndex(0);
        dlg->cb_math->setCurrentIndex(2);
        dlg->setDisableLCD(false);
        frame.resize(1100, 640);
        frame.show();
        dlg->start();
        // Row 16 is math channel 1; its ratio becomes a number only once both channels have
        // delivered.
        ASSERT_TRUE(averagetest::waitUntil(
            [&] {
                return dlg->readoutRefreshes() >= 3 && !std::isnan(dlg->rows().at(16).dValue)
                       && !std::isnan(dlg->rows().at(0).dValue);
            },
            20000));
        ASSERT_TRUE(averagetest::waitForNextRefresh(*dlg));

        RecordingPaintDevice device(formOf(dlg)->readout()->size());
        formOf(dlg)->readout()->render(&device);
        QStringList texts;
        for (const PaintRecord& r : device.ofKind(PaintRecord::Text))
            texts << r.text;
        const QString joined = texts.join(QLatin1Char('|'));
        EXPECT_TRUE(texts.contains(QStringLiteral("M 1"))) << joined.toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("2/1"))) << joined.toStdString();
        EXPECT_FALSE(joined.contains(QStringLiteral("- - -"))) << "every shown row has a reading";
        // Two channels and one math channel.
        EXPECT_EQ(formOf(dlg)->readout()->enabledCount(), 3);

        const QList<QWidget*> panels{formOf(dlg)->readout(), dlg->getSettingsWidget()};
        shootGallery(frame, {{QSize(1100, 640), "multi_window.png"}, {QSize(860, 560), "multi_window_small.png"}},
                     panels, [&](QWidget* panel, const QImage& shot) {
                         EXPECT_FALSE(panel->visibleRegion().isEmpty());
                         // A panel that is laid out but stays blank fails here.
                         EXPECT_GT(inkedPixels(shot, panel, &frame), 50);
                         if (panel == formOf(dlg)->readout()) {
                             EXPECT_GT(expectTextsInside(panel), 0);
                         }
                     });
        // The settings panel keeps room for its texts on a real screen.
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            for (QWidget* w : std::initializer_list<QWidget*>{dlg->cb_sensor, dlg->cb_filter, dlg->cb_math,
                                                              dlg->cb_chan_a, dlg->le_foffset})
                EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
        }
        // The exports, kept for review.
        dlg->copytoclipboard(false, true, 640, 480);
        const QImage picture = QApplication::clipboard()->image();
        EXPECT_EQ(picture.size(), QSize(640, 480));
        saveScreenshot(picture, QStringLiteral("multi_export.png"));
        // An A4 page at 100 dots per inch: 210 mm / 25.4 * 100 is about 827, and 297 mm gives
        // about 1169.
        QImage page(827, 1169, QImage::Format_RGB32);
        page.fill(Qt::white);
        dlg->printPage(&page, QSizeF(210, 297), QSize(800, 600));
        saveScreenshot(page, QStringLiteral("multi_printout.png"));

        dlg->stop();
        // The end of the block destroys the window, so the measurement must have ended before
        // that.
        ASSERT_TRUE(averagetest::waitUntil([&] { return !dlg->isRunning(); }));
    }
}

} // namespace
