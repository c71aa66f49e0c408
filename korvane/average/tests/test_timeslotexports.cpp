// The timeslot window's exports with a temporary home folder: the plot as a
// picture in screen or print colours, the day's PNG file in the desktop or
// home folder, and the printed report with the trigger rows.
#include "average/timeslotdlg.h"
#include "averagetestsupport.h"
#include "contavtestsupport.h"
#include "gallerysupport.h"
#include "recordingpaintdevice.h"
#include "scopedhome.h"
#include "sensortestsupport.h"

#include "displays/cwidgettimeslot.h"
#include "foundation/cappoptions.h"
#include "foundation/uiprompter.h"
#include "windowbase/printoutpage.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <memory>

using averagetest::TraceLines;
using averagetest::WindowEvents;

namespace {

// Each test runs a real window and judges it by what comes out: clipboard image, file on disk,
// recorded paint calls, and the messages that WindowEvents collects. The flags of the export calls
// are read from results: the first selects screen colours when true, print colours when false; the
// second makes the given width and height count, otherwise the picture is 800 by 600.
class TimeslotExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion here skips the test body, but TearDown still runs; resetting the
        // unique pointers that are still null is harmless.
        ASSERT_TRUE(home.isValid());
        sensortest::setArguments({});
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        dlg = std::make_unique<TimeslotDlg>(nullptr, Qt::WindowFlags());
        // Its form as when the window is shown; made on first show otherwise.
        dlg->ensureForm();
        events = std::make_unique<WindowEvents>(dlg.get());
        // Deliberately unlike 800 by 600, so a default-sized picture cannot simply have taken the
        // window's size.
        dlg->resize(640, 480);
    }
    void TearDown() override
    {
        // The event recorder was built on a raw pointer to the window, so it goes first. The
        // static device and option state is reset only once the window is gone.
        events.reset();
        dlg.reset();
        CDeviceWmxZ::resetForTesting();
        CAppOptions::resetForTesting();
    }
    QString dayFile(const QString& folder) const
    {
        // The folder is joined as it stands, so callers must pass it with a trailing slash.
        return folder + QDate::currentDate().toString(QStringLiteral("yyMMdd")) + QStringLiteral(".png");
    }

    // Members are destroyed in reverse order, so the home folder and the prompter outlive the
    // window.
    kvntest::ScopedHome home;
    ScriptedUiPrompter prompter;
    std::unique_ptr<TimeslotDlg> dlg;
    std::unique_ptr<WindowEvents> events;
};

TEST_F(TimeslotExportTest, PicturesHaveTheOptionsSizeAndColours)
{
    EXPECT_TRUE(dlg->canPrint() && dlg->canCopyToClipboard() && dlg->canSaveImage());
    // With the second flag false, the 10 by 10 is ignored and the picture comes out at 800 by 600.
    dlg->copytoclipboard(false, false, 10, 10);
    const QImage print = QApplication::clipboard()->image();
    EXPECT_EQ(print.size(), QSize(800, 600));
    EXPECT_EQ(events->messages.last(), QStringLiteral("Graphics copied to clipboard"));
    EXPECT_FALSE(formOf(dlg)->plot()->bPrintMode) << "back in screen colours";
    dlg->copytoclipboard(true, true, 320, 240);
    const QImage screen = QApplication::clipboard()->image();
    EXPECT_EQ(screen.size(), QSize(320, 240));
    // The corner shows the panel's background: the print colour (white)
    // or the screen's.
    EXPECT_EQ(print.pixel(1, 1), QColor(Qt::white).rgb());
    EXPECT_NE(screen.pixel(1, 1), QColor(Qt::white).rgb());

    TraceLines trace;
    // A zero width is refused: the clipboard keeps the 320 by 240 picture from the call before,
    // and one error line is traced.
    dlg->copytoclipboard(false, true, 0, 100000);
    EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(320, 240));
    EXPECT_EQ(trace.take(Tracer::Error).size(), 1);
}

TEST_F(TimeslotExportTest, TheDaysFileGoesToTheDesktopOrElseTheHomeFolder)
{
    const QString inHome = dayFile(home.path() + QLatin1Char('/'));
    // No Desktop folder exists yet, so the picture lands in the home folder itself.
    dlg->savetofile(false, true, 400, 300);
    EXPECT_EQ(events->messages.last(), QStringLiteral("Graphics saved to %1.").arg(inHome));
    EXPECT_EQ(QImage(inHome).size(), QSize(400, 300));
    // A second picture the same day replaces the first.
    dlg->savetofile(true, false, 0, 0);
    // The two saves differ in size, 400 by 300 and then 800 by 600, so the size proves which one
    // the file holds.
    EXPECT_EQ(QImage(inHome).size(), QSize(800, 600));

    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Desktop")));
    dlg->savetofile(false, false, 0, 0);
    const QString onDesktop = dayFile(home.filePath(QStringLiteral("Desktop/")));
    EXPECT_EQ(events->messages.last(), QStringLiteral("Graphics saved to %1.").arg(onDesktop));
    EXPECT_TRUE(QFile::exists(onDesktop));

    // This folder is never created, so neither it nor a desktop below it can take the file.
    home.pointTo(home.filePath(QStringLiteral("gone")));
    dlg->savetofile(false, false, 0, 0);
    EXPECT_EQ(events->messages.last(), QStringLiteral("Failed to save image."));
    home.restore();
    // The home folder is usable again, so this failure comes from the negative width alone.
    dlg->savetofile(false, true, -4, 300);
    EXPECT_EQ(events->messages.last(), QStringLiteral("Failed to save image."));
    EXPECT_EQ(QImage(onDesktop).size(), QSize(800, 600)) << "the day's picture stays";
}

TEST_F(TimeslotExportTest, TheReportHoldsTheTriggerRowsAndThePlot)
{
    const QString pdf = home.filePath(QStringLiteral("report.pdf"));
    // No answer is queued in the prompter yet, which counts as cancelling.
    dlg->hardcopy(false, 0, 0);
    EXPECT_FALSE(QFile::exists(pdf)) << "cancelled";
    prompter.printAnswers << pdf;
    // Counted before printing, because a successful report must add no message.
    const int messages = events->messages.size();
    dlg->hardcopy(true, 640, 480);
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("%PDF"));
    EXPECT_EQ(events->messages.size(), messages);
    EXPECT_FALSE(formOf(dlg)->plot()->bPrintMode);

    // An A4 page of 210 by 297 mm at about 100 dots per inch: 210 / 25.4 * 100 is roughly 827.
    RecordingPaintDevice page(QSize(827, 1169));
    dlg->printPage(&page, QSizeF(210, 297), QSize(800, 600));
    const QStringList texts = page.texts();
    for (const char* text : {"Timeslot Printout", "V&K Korvane", "Filter", "Averaging:", "Trigger", "Source:",
                             "Slope:", "Level:", "Hysteresis:", "Holdoff:", "Dropout:"})
        EXPECT_TRUE(texts.contains(QLatin1String(text))) << text << " in " << texts.join('|').toStdString();
    // Expected values are read from the settings form, so the test holds whatever the defaults
    // are.
    auto& f = formOf(dlg)->settingsForm();
    EXPECT_TRUE(texts.contains(f.cb_tslot_trgsrc->currentText()));
    EXPECT_TRUE(texts.contains(QStringLiteral("%1 dBm").arg(f.le_tslot_triglev->doubleValue())));
    EXPECT_TRUE(texts.contains(PrintoutPage::quantity(f.le_tslot_holdoff->doubleValue(), QStringLiteral("s"))))
        << texts.join('|').toStdString();
    // Exactly one text must match from start to end; "Frequency: 2.45 GHz" would, a line without a
    // number would not.
    EXPECT_EQ(texts.filter(QRegularExpression(QStringLiteral("^Frequency: [0-9.]+ [kMG]?Hz$"))).size(), 1)
        << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Offset: 0 dB"))) << texts.join('|').toStdString();
    bool firmware = false;
    // Only the prefix is checked, so the test does not depend on the version text after it.
    for (const QString& t : texts)
        firmware = firmware || t.startsWith(QStringLiteral("FW "));
    EXPECT_TRUE(firmware);
    const PaintRecord* level = page.findText(QStringLiteral("Level:"));
    const PaintRecord* dropout = page.findText(QStringLiteral("Dropout:"));
    // Both pointers are dereferenced below, so a missing row must stop the test here.
    ASSERT_TRUE(level && dropout);
    // Y grows downwards, so a larger top means further down the page.
    EXPECT_GT(dropout->box.top(), level->box.top());
    const QVector<PaintRecord> pictures = page.ofKind(PaintRecord::Pixmap);
    ASSERT_EQ(pictures.size(), 2) << "the plot and the emblem";
    // The first recorded picture is taken to be the plot, so drawing the emblem before it would
    // break this check.
    EXPECT_GT(pictures.at(0).box.top(), dropout->box.bottom());

    // Kept for review when pictures are asked for.
    QImage sheet(827, 1169, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so the sheet needs filling before it is painted on.
    sheet.fill(Qt::white);
    dlg->printPage(&sheet, QSizeF(210, 297), QSize(800, 600));
    saveScreenshot(sheet, QStringLiteral("timeslot_printout.png"));
}

} // namespace
