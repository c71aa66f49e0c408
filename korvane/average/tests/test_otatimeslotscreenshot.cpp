// The OTA single and timeslot windows running on the simulated sensor, each
// with its settings panel beside it as the main window shows it, saved for
// review (run under Xvfb by the ctest entry average_ota_timeslot_windows_xvfb).
#include "average/otasingledlg.h"
#include "average/timeslotdlg.h"
#include "averagetestsupport.h"
#include "gallerysupport.h"
#include "recordingpaintdevice.h"
#include "sensortestsupport.h"

#include "displays/cwidgetnumeric3ch.h"
#include "displays/cwidgettimeslot.h"
#include "foundation/applicationstylesheet.h"
#include "resources/kvnresources.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// Runs real measurement windows inside one host frame and checks what they actually paint. Each
// test builds a dialog as a child of the frame, lets place() set it beside its scrolling settings
// page, then picks a sensor and sends the frame's images to the gallery. The two running tests
// wait for several refreshes before they look at painted texts, ink and widget widths, and stop
// the run at the end. The layout test never starts a run; it looks only at the settings page.
class WindowScreenshotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sensortest::setArguments({});
        kvnInitResources();
        initStyleSheetResources();
        qApp->setStyleSheet(buildApplicationStyleSheet());
        // Constructing the layout on the frame installs it there, so widgets added to it later
        // become the frame's children.
        row = new QHBoxLayout(&frame);
        row->setContentsMargins(0, 0, 0, 0);
    }
    void TearDown() override
    {
        // The style sheet belongs to the application object, which outlives the fixture; left set,
        // it would restyle the widgets of later tests in the same process.
        qApp->setStyleSheet(QString());
        CAppOptions::resetForTesting();
    }

    // The window and its settings page side by side.
    void place(BaseDlg* dlg, int pageWidth)
    {
        auto* page = new QScrollArea(&frame);
        // Makes the panel follow the width of the page. Without it the panel would keep its own
        // size, and expectPanelFits() would judge that instead.
        page->setWidgetResizable(true);
        page->setWidget(dlg->getSettingsWidget());
        page->setFixedWidth(pageWidth);
        // The stretch of 1 gives the window all the width the fixed page leaves: in a frame of
        // 1100 px with a page of 300 px, 800 px less the layout's spacing.
        row->addWidget(dlg, 1);
        row->addWidget(page);
        settingsPage = page;
    }

    // The settings page shows its panel without a horizontal scroll bar.
    void expectPanelFits()
    {
        // isVisible() is also false while the frame is hidden, so this check means something only
        // after frame.show().
        EXPECT_FALSE(settingsPage->horizontalScrollBar()->isVisible());
    }

    // Renders the widget into a recording device instead of pixels and returns its text records.
    // Callers compare whole entries, so a label must have been painted as one string of its own to
    // be found.
    static QStringList paintedTexts(QWidget* w)
    {
        RecordingPaintDevice device(w->size());
        w->render(&device);
        QStringList texts;
        for (const PaintRecord& r : device.ofKind(PaintRecord::Text))
            texts << r.text;
        return texts;
    }

    // Owns the layout, the window and the settings page through Qt's parent links, so the tests
    // create them with new and never delete them.
    QWidget frame;
    QHBoxLayout* row = nullptr;
    // Null until place() has run; expectPanelFits() must not be called before that.
    QScrollArea* settingsPage = nullptr;
    QTemporaryDir dir;
};

TEST_F(WindowScreenshotTest, OtaSingleRunningWithTransmitPathsAndItsSettingsPanel)
{
    auto* dlg = new OTASingleDlg(&frame, Qt::WindowFlags());
    place(dlg, 300);
    // The temporary directory is new for each test, so this file holds no values and the window
    // gets none from an earlier run.
    QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    dlg->readSettings(&s);
    dlg->setFreqGHz(1e9);
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString()));
    dlg->sensor_info_receive(QStringLiteral("_INIT_"), QString());
    dlg->sensor_info_receive(QStringLiteral("ota"), QStringLiteral("23"));
    formOf(dlg)->settingsForm().cb_tx1->setChecked(true);
    dlg->setDisableLCD(false);
    frame.resize(1100, 720);
    frame.show();
    dlg->start();
    // Three refreshes, with up to 20 s for a slow machine, so that the pictures show a run in
    // progress.
    ASSERT_TRUE(averagetest::waitUntil([&] { return dlg->readoutRefreshes() >= 3; }, 20000));

    const QStringList texts = paintedTexts(formOf(dlg)->numericReadout());
    EXPECT_TRUE(texts.contains(QStringLiteral("SIMULATION"))) << texts.join(QLatin1Char('|')).toStdString();
    for (const char* label : {"Ant 1", "Ant 2", "Ant 3"})
        EXPECT_TRUE(texts.contains(QLatin1String(label))) << label;

    shootGallery(frame, {{QSize(1100, 720), "ota_single_window.png"}, {QSize(820, 600), "ota_single_window_small.png"}},
                 {formOf(dlg)->numericReadout()}, [&](QWidget* panel, const QImage& shot) {
                     // An empty region would mean the panel is hidden or entirely clipped at this
                     // size.
                     EXPECT_FALSE(panel->visibleRegion().isEmpty());
                     EXPECT_GT(expectTextsInside(panel), 0);
                     EXPECT_GT(inkedPixels(shot, panel, &frame), 50);
                 });
    // On another platform the width checks are skipped and the test can still pass.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        expectPanelFits();
        // The casts give the list's elements one common type, which the loop needs to deduce it.
        for (QWidget* w : {static_cast<QWidget*>(formOf(dlg)->settingsForm().cb_tx1), static_cast<QWidget*>(dlg->cb_unit)})
            EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
    }
    dlg->stop();
    ASSERT_TRUE(averagetest::waitUntil([&] { return !dlg->isRunning(); }));
}

// Three antennas with their transmit boxes in a settings column of 470 px:
// the column scrolls and the averaging boxes keep their height.
TEST_F(WindowScreenshotTest, OtaSinglePanelWithThreeAntennasScrollsInAShortColumn)
{
    auto* dlg = new OTASingleDlg(&frame, Qt::WindowFlags());
    place(dlg, 300);
    dlg->setFreqGHz(1e9);
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString()));
    dlg->sensor_info_receive(QStringLiteral("_INIT_"), QString());
    dlg->sensor_info_receive(QStringLiteral("ota"), QStringLiteral("119"));
    shootGallery(frame, {{QSize(1000, 470), "ota_single_panel_three_antennas.png"}}, {settingsPage},
                 [&](QWidget*, const QImage&) {
                     // The maximum is the panel's height beyond the viewport: a panel of 600 px in
                     // a viewport of 470 px gives 130, and one that fits gives 0.
                     EXPECT_GT(settingsPage->verticalScrollBar()->maximum(), 0);
                     // A layout that squeezed its rows instead of scrolling would push these boxes
                     // below their minimum height.
                     for (QWidget* w : {static_cast<QWidget*>(formOf(dlg)->settingsForm().cb_filter),
                                        static_cast<QWidget*>(formOf(dlg)->settingsForm().cb_avcnt),
                                        static_cast<QWidget*>(formOf(dlg)->settingsForm().cb_tx3)})
                         EXPECT_GE(w->height(), w->minimumSizeHint().height()) << w->objectName().toStdString();
                 });
    // Scrolled to the end: the last section in full.
    settingsPage->verticalScrollBar()->setValue(settingsPage->verticalScrollBar()->maximum());
    // Lets pending layout and paint events run, so the grab shows the scrolled position.
    QCoreApplication::processEvents();
    saveScreenshot(frame.grab().toImage(), QStringLiteral("ota_single_panel_three_antennas_scrolled.png"));
}

TEST_F(WindowScreenshotTest, TimeslotRunningWithMarkersAndItsSettingsPanel)
{
    auto* dlg = new TimeslotDlg(&frame, Qt::WindowFlags());
    place(dlg, 290);
    QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    // The values must be set before readSettings(); QSettings hands them back from memory, so no
    // sync is needed.
    s.setValue(QStringLiteral("TimeslotView/tslv.val.m1"), 3);
    s.setValue(QStringLiteral("TimeslotView/tslv.val.m2"), 4);
    s.setValue(QStringLiteral("Timeslot/tsl.val.refpos"), 20);
    s.setValue(QStringLiteral("Timeslot/tsl.val.ydiv"), 10);
    dlg->readSettings(&s);
    dlg->setFreqGHz(1e9);
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString()));
    frame.resize(1100, 720);
    frame.show();
    dlg->start();
    ASSERT_TRUE(averagetest::waitUntil([&] { return dlg->redraws() >= 3; }, 20000));

    const QStringList texts = paintedTexts(formOf(dlg)->plot());
    EXPECT_TRUE(texts.contains(QStringLiteral("SIMULATION"))) << texts.join(QLatin1Char('|')).toStdString();

    shootGallery(frame, {{QSize(1100, 720), "timeslot_window.png"}, {QSize(820, 600), "timeslot_window_small.png"}},
                 {formOf(dlg)->plot()}, [&](QWidget* panel, const QImage& shot) {
                     EXPECT_FALSE(panel->visibleRegion().isEmpty());
                     EXPECT_GT(expectTextsInside(panel), 0);
                     EXPECT_GT(inkedPixels(shot, panel, &frame), 50);
                 });
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        expectPanelFits();
        const Ui_win_timeslot_settings& f = formOf(dlg)->settingsForm();
        for (QWidget* w : {static_cast<QWidget*>(f.cb_tslot_trgsrc), static_cast<QWidget*>(f.le_tslot_width),
                           static_cast<QWidget*>(f.label_23)})
            EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
    }
    // The wait makes sure the run has ended before the frame destroys the window.
    dlg->stop();
    ASSERT_TRUE(averagetest::waitUntil([&] { return !dlg->isRunning(); }));
}

} // namespace
