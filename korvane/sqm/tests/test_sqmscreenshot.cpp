// The ACLR window running on the simulated frequency-selective sensor, with
// its bars, status box and settings panel as the main window shows them, the
// signal check and the I/Q analyzer with theirs, and the "SQM Settings"
// dialog, saved for review (run under Xvfb by the ctest entry
// sqm_aclr_windows_xvfb).
#include "gallerysupport.h"
#include "sqmtestsupport.h"

#include "displays/cwidgettimeslot.h"
#include "foundation/applicationstylesheet.h"
#include "resources/kvnresources.h"
#include "plots/cwidgetconstellation.h"
#include "plots/cwidgetiqtrace.h"
#include "plots/qtwidgetspectrumex.h"
#include "sqm/cdlgsqmanalyzer.h"
#include "sqm/cdlgsqmspectrum.h"
#include "sqm/dlgsqmsettings.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QSettings>

namespace {

// Renders measurement windows and their settings panels off a simulated sensor and saves pictures
// of them, checking that the panels are not blank and that texts fit. The three window tests share
// one path: set up the dialog, attach the sensor, start, wait until enough data is on display,
// stop, wait for the run to end, then shoot. The settings dialog test needs no measurement and
// fills a record instead. The fixture puts the application style sheet on qApp for the length of
// one test, after the base setup, and clears it before the base teardown, so later tests start
// unstyled.
class SqmScreenshotTest : public sqmtest::SqmSimFixture
{
protected:
    void SetUp() override
    {
        SqmSimFixture::SetUp();
        kvnInitResources();
        initStyleSheetResources();
        qApp->setStyleSheet(buildApplicationStyleSheet());
    }
    void TearDown() override
    {
        qApp->setStyleSheet(QString());
        SqmSimFixture::TearDown();
    }
};

} // namespace

TEST_F(SqmScreenshotTest, AclrWindowWithBarsStatusBoxAndSettingsPanel)
{
    sensor->setFixedReply("FETCH?", "2e-3,1.5e-6,2.5e-6,3e-9,4e-9\n");
    sensor->setFixedReply("SENS:FREQ:TRAC:CUV:STAT?", "1\n");
    sensor->setFixedReply("SENS:INP:ATT?", "30\n");
    // Declared before the frame, so it is destroyed after it: the dialog is handed a pointer to
    // this record and must not outlive it.
    CSQMSettings shared;
    QWidget frame;
    auto* row = new QHBoxLayout(&frame);
    row->setContentsMargins(0, 0, 0, 0);
    auto* dlg = new CDlgSQMAclr(&frame, Qt::WindowFlags());
    auto* page = new QScrollArea(&frame);
    page->setWidgetResizable(true);
    // QScrollArea takes ownership of the widget, so the settings panel now lives and dies with the
    // page, not with the dialog that supplied it. Being resizable, it follows the page's width.
    page->setWidget(dlg->getSettingsWidget());
    page->setFixedWidth(300);
    row->addWidget(dlg, 1);
    row->addWidget(page);
    dlg->setSQMSettings(&shared);
    dlg->setFreqGHz(1.9e9);
    ASSERT_TRUE(dlg->setSensor(QLatin1String(sqmtest::kType), QLatin1String(sqmtest::kSerial), QString()));
    formOf(dlg)->settingsForm().le_refpos->setVal(10.0);
    frame.resize(1000, 620);
    frame.show();
    int drawn = 0;
    QObject scope; // ends the connections below with the locals they write
    // Connected before start() so that the first readings are counted too.
    QObject::connect(dlg, &CDlgSQMAclr::datasink_send_data, &scope, [&](const QString&, double, double) { ++drawn; });
    dlg->start();
    // Waits for both the three status labels and at least five readings, so the shot shows a
    // filled window. On a timeout the assertion leaves the test at once.
    ASSERT_TRUE(sqmtest::waitUntil([&] { return formOf(dlg)->barDisplay()->labels().size() == 3 && drawn >= 5; }, 20000));
    // The fixed reply "30" to SENS:INP:ATT? must come out as this caption and value.
    EXPECT_EQ(formOf(dlg)->barDisplay()->labels().at(0), QStringLiteral("ATT|30 dB"));
    dlg->stop();
    // The run may go on for a while after stop(), so the pictures wait until the dialog reports
    // that it has ended.
    ASSERT_TRUE(sqmtest::waitUntil([&] { return !dlg->isRunning(); }));

    shootGallery(frame, {{QSize(1000, 620), "sqm_aclr_window.png"}, {QSize(820, 560), "sqm_aclr_window_small.png"}},
                 {formOf(dlg)->barDisplay(), dlg->getSettingsWidget()}, [&](QWidget* panel, const QImage& shot) {
                     EXPECT_FALSE(panel->visibleRegion().isEmpty());
                     // A panel that is visible but painted blank would pass the check above; the
                     // ink count catches it.
                     EXPECT_GT(inkedPixels(shot, panel, &frame), 50);
                 });
    EXPECT_GT(expectTextsInside(formOf(dlg)->barDisplay()), 0);

    // In the main window's narrow settings column the scale controls keep
    // their places (the offscreen platform's fonts are wider).
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    page->setFixedWidth(285);
    // Lets the pending layout work run; otherwise the geometries read below could still belong to
    // the 300 pixel column.
    QCoreApplication::processEvents();
    Ui_win_sqmaclrsettings& f = formOf(dlg)->settingsForm();
    // QRect::right() is the last column inside the widget, left + width - 1. A field at 10 that is
    // 50 wide gives 59, so a neighbour starting at 60 passes the strict comparison and one
    // starting at 59 fails as an overlap.
    const auto right = [](QWidget* w) { return w->geometry().right(); };
    EXPECT_LT(right(f.le_refpos), f.label_ydiv_2->geometry().left());
    EXPECT_LT(right(f.cb_ydiv), f.label_ydiv_3->geometry().left());
    EXPECT_LE(right(f.label_ydiv_3), f.w_vertical->width());
    EXPECT_GE(f.cb_ydiv->width(), f.cb_ydiv->minimumSizeHint().width());
}

TEST_F(SqmScreenshotTest, SqmSettingsDialog)
{
    CSQMSettings record;
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("SQM Settings"));
    auto* panel = new DlgSQMSettings(&dialog, Qt::WindowFlags(), &record);
    auto* grid = new QGridLayout(&dialog);
    grid->addWidget(panel, 0, 0);
    // Changed after the panel was built with a pointer to the record, so the controls need the
    // updateUI() call below to show these values.
    record.frequencyTracking = true;
    record.referenceClockSource = 1;
    record.attenuationMode = 2;
    panel->updateUI();
    // show() returns at once, where exec() would block the test in a modal loop.
    dialog.show();
    shootGallery(dialog, {{dialog.sizeHint(), "sqm_settings_dialog.png"}}, {panel},
                 [&](QWidget* w, const QImage& shot) { EXPECT_GT(inkedPixels(shot, w, &dialog), 50); });
    // Every caption and box keeps room for its text on a real screen (the
    // offscreen platform's fonts are wider).
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    for (QWidget* w : panel->findChildren<QWidget*>()) {
        // Hidden widgets are skipped, since their layout may never have been done and their width
        // would mean nothing.
        if (w->isVisible() && (qobject_cast<QLabel*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QCheckBox*>(w))) {
            // An EXPECT lets the loop go on, so one run reports every clipped widget by its object
            // name.
            EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
        }
    }
}

TEST_F(SqmScreenshotTest, SignalCheckWindowWithSpectrumAndMaximumHold)
{
    sensor->setFixedReply("SENS:FREQ:TRAC:CUV:STAT?", "1\n");
    sensor->setFixedReply("SENS:INP:ATT?", "30\n");
    CSQMSettings shared;
    // Set before the dialog receives the record and starts.
    shared.resolutionBandwidth = 5e6;
    QWidget frame;
    auto* dlg = new CDlgSQMSpectrum(&frame, Qt::WindowFlags());
    auto* grid = new QGridLayout(&frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(dlg, 0, 0);
    dlg->setSQMSettings(&shared);
    dlg->setFreqGHz(1.9e9);
    ASSERT_TRUE(dlg->setSensor(QLatin1String(sqmtest::kType), QLatin1String(sqmtest::kSerial), QString()));
    frame.resize(900, 560);
    frame.show();
    dlg->start();
    // A running measurement alone is not enough: reference trace 1 must hold data and the three
    // info lines must be present before the picture is worth taking.
    ASSERT_TRUE(sqmtest::waitUntil(
        [&] { return !formOf(dlg)->spectrumView()->referenceTrace(1).isEmpty() && formOf(dlg)->spectrumView()->infoLines().size() == 3; },
        20000));
    dlg->stop();
    ASSERT_TRUE(sqmtest::waitUntil([&] { return !dlg->isRunning(); }));
    EXPECT_EQ(formOf(dlg)->spectrumView()->infoLines().at(0), QStringLiteral("ATT|30 dB"));

    shootGallery(frame,
                 {{QSize(900, 560), "sqm_sigcheck_window.png"}, {QSize(520, 420), "sqm_sigcheck_window_small.png"}},
                 {formOf(dlg)->spectrumView()}, [&](QWidget* panel, const QImage& shot) {
                     EXPECT_FALSE(panel->visibleRegion().isEmpty());
                     EXPECT_GT(inkedPixels(shot, panel, &frame), 50);
                 });
    EXPECT_GT(expectTextsInside(formOf(dlg)->spectrumView()), 0);
}

TEST_F(SqmScreenshotTest, AnalyzerWindowWithItsThreeViewsAndSettingsPanel)
{
    CSQMSettings shared;
    shared.resolutionBandwidth = 3e6;
    QWidget frame;
    auto* dlg = new CDlgSQMAnalyzer(&frame, Qt::WindowFlags());
    layOutBesideSettingsPanel(frame, dlg, dlg->getSettingsWidget());
    dlg->setSQMSettings(&shared);
    dlg->setFreqGHz(1.9e9);
    ASSERT_TRUE(dlg->setSensor(QLatin1String(sqmtest::kType), QLatin1String(sqmtest::kSerial), QString()));
    // The defaults, as the main window reads them from an empty file.
    QSettings empty(QString(), QSettings::IniFormat);
    dlg->readSettings(&empty);
    Ui_win_sqmanalyzersettings& f = formOf(dlg)->settingsForm();
    // These choices follow readSettings() so that loading the defaults cannot replace them.
    // Indexes count from 0, so this picks the fourth entry.
    f.cb_tdview->setCurrentIndex(3);
    f.le_maxvoltage->setVal(0.02);
    // The third entry has to give 4096 samples, because the wait below accepts only a trace of
    // exactly that length.
    f.cb_samples->setCurrentIndex(2);
    frame.resize(1180, 760);
    frame.show();
    dlg->start();
    // Asks for at least three spectra in the history besides the full trace, so that the history
    // has more than a single line to show.
    ASSERT_TRUE(sqmtest::waitUntil(
        [&] { return dlg->w_iqtrace->samples().size() == 4096 && dlg->w_spectrum->spectrumHistory().size() >= 3; },
        20000));
    dlg->stop();
    ASSERT_TRUE(sqmtest::waitUntil([&] { return !dlg->isRunning(); }));

    shootGallery(frame,
                 {{QSize(1180, 760), "sqm_analyzer_window.png"}, {QSize(900, 620), "sqm_analyzer_window_small.png"}},
                 {dlg->w_iqtrace, dlg->w_spectrum, dlg->w_iq, dlg->getSettingsWidget()},
                 [&](QWidget* panel, const QImage& shot) {
                     // An empty visible region means the panel is hidden or wholly clipped, which
                     // matters most at the smaller 900 by 620 size.
                     EXPECT_FALSE(panel->visibleRegion().isEmpty());
                     EXPECT_GT(inkedPixels(shot, panel, &frame), 50);
                 });
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    // Every caption and box of the panel keeps room for its text on a real screen.
    for (QWidget* w : dlg->getSettingsWidget()->findChildren<QWidget*>()) {
        if (w->isVisible() && (qobject_cast<QLabel*>(w) || qobject_cast<QComboBox*>(w))) {
            EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
        }
    }
}
