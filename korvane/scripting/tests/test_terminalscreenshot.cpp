// The script window's three pages after a run, in the program's look, saved
// as pictures for review (under Xvfb by the ctest entry scripting_window_xvfb).
#include "scripting/terminaldlg.h"

#include "scripting/editwidget.h"
#include "foundation/applicationstylesheet.h"
#include "foundation/uiprompter.h"
#include "resources/kvnresources.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>

namespace {

// With KVN_SCREENSHOT_DIR unset or empty this writes nothing and still returns true, so an
// ordinary run passes without leaving files behind. Once a folder is given, a picture that cannot
// be saved returns false and fails the caller's expectation.
bool keepScreenshot(const QImage& shot, const QString& name)
{
    const QString dir = qEnvironmentVariable("KVN_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return true;
    // The result of mkpath is not checked here because a folder that could not be made shows up as
    // a failed save below, which also picks the PNG format from the suffix in the name.
    QDir().mkpath(dir);
    return shot.save(dir + QLatin1Char('/') + name);
}

// Each target name matches a Ref in kLayout except 'missing', which is there to provoke the "not
// found" message. The trace values stay positive, from about 0.0002 to 0.0022, as the sine is
// shifted by 1.2 before scaling. The doubled backslash in the notes text leaves \n for the script
// engine to turn into a line break.
const char kScript[] =
    "// Fills every panel once\n"
    "kvn.print('Script started: <all> panels & \"sinks\"');\n"
    "kvn.sendScalarToNumericField(0.00123, 'level', 'W');\n"
    "kvn.sendArrayToBars('0.001,0.002,0.0005,0.004,0.003,0.0015', 'slots');\n"
    "var t = [];\n"
    "for (var i = 0; i < 200; ++i) t.push(0.001 * (1.2 + Math.sin(i / 15)));\n"
    "kvn.sendArrayToTrace(t.join(','), 'trace');\n"
    "var s = [];\n"
    "for (var i = 0; i < 100; ++i) s.push(Math.cos(i / 8));\n"
    "kvn.sendArrayToTimeSeries(s.join(','), 'series');\n"
    "kvn.sendArrayToTable('1.5,2.25,,-3e-6,42', 'table');\n"
    "kvn.sendStringToTextField('Device: simulated\\nState: ok', 'notes');\n"
    "kvn.sendScalarToNumericField(1, 'missing');\n"
    "kvn.print('Script finished');\n";

// The rightmost entries end at 540 + 200 = 380 + 360 = 740 and the lowest at 240 + 220 = 460. The
// scroll bar checks depend on this extent: it has to fit the 1000 x 760 window and be wider than
// the 560 one.
const char kLayout[] =
    "<Panel>"
    "<Entry Type=\"Numeric\" Ref=\"level\" Comm=\"Level\" Rx=\"0\" Ry=\"20\" Rw=\"240\" Rh=\"80\"/>"
    "<Entry Type=\"Bar\" Ref=\"slots\" Comm=\"Slots\" Rx=\"260\" Ry=\"20\" Rw=\"260\" Rh=\"180\"/>"
    "<Entry Type=\"Table\" Ref=\"table\" Comm=\"Table\" Rx=\"540\" Ry=\"20\" Rw=\"200\" Rh=\"180\"/>"
    "<Entry Type=\"Text\" Ref=\"notes\" Comm=\"Notes\" Rx=\"0\" Ry=\"140\" Rw=\"240\" Rh=\"60\"/>"
    "<Entry Type=\"Trace\" Ref=\"trace\" Comm=\"Trace\" Rx=\"0\" Ry=\"240\" Rw=\"360\" Rh=\"220\"/>"
    "<Entry Type=\"Graph\" Ref=\"series\" Comm=\"Time series\" Rx=\"380\" Ry=\"240\" Rw=\"360\" Rh=\"220\"/>"
    "</Panel>";

} // namespace

TEST(TerminalDlgScreenshotTest, ThreePagesAfterARun)
{
    QTemporaryDir dir;
    qputenv("KVN_SCRIPT_FOLDER", dir.path().toUtf8());
    ScriptedUiPrompter prompter;
    kvnInitResources();
    initStyleSheetResources();
    qApp->setStyleSheet(buildApplicationStyleSheet());
    {
        // The inner block destroys the window before the style sheet and the environment variable
        // are reset.
        TerminalDlg win(nullptr, Qt::WindowFlags());
        win.resize(1000, 760);
        win.ensureForm();
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(QString::fromLatin1(kLayout)));
        // The panels have to be in place before start(), because the script addresses them by Ref.
        win.w_edit->loadPanel(doc.documentElement());
        win.config_updated();
        win.te_commands->setPlainText(QString::fromUtf8(kScript));
        win.show();
        win.sp_meas->setSizes({520, 160});
        win.start();
        QElapsedTimer t;
        t.start();
        // Events must keep being processed while the script runs, since its output is handled in
        // this thread's event loop. The 30 second limit turns a hung script into a failure at the
        // assertion below.
        while (win.isRunning() && t.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_FALSE(win.isRunning());
        QCoreApplication::processEvents();

        // The panel area shows every panel without scrolling at this size.
        EXPECT_EQ(win.scrollArea->horizontalScrollBar()->maximum(), 0);
        EXPECT_EQ(win.scrollArea->verticalScrollBar()->maximum(), 0);
        auto* table = win.panels()->findChild<QTableWidget*>();
        ASSERT_NE(table, nullptr);
        // '1.5,2.25,,-3e-6,42' has five comma-separated parts, so the empty third one must keep
        // its row.
        EXPECT_EQ(table->rowCount(), 5);
        // The script's last records reach the output in the window's own
        // turns of the event loop, which on a busy machine may follow the
        // thread's end.
        t.restart();
        while (!win.te_output->toPlainText().contains(QStringLiteral("Script finished")) && t.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(win.te_output->toPlainText().contains(QStringLiteral("Script finished")));
        // "Script finished" is printed after the call to 'missing', so both texts together show
        // that an unknown target is reported without ending the script.
        EXPECT_TRUE(win.te_output->toPlainText().contains(QStringLiteral("Numeric target panel 'missing' not found.")));

        const QImage meas = win.grab().toImage();
        ASSERT_FALSE(meas.isNull());
        EXPECT_TRUE(keepScreenshot(meas, QStringLiteral("script_window_measurements.png")));
        win.tab_panels->setCurrentIndex(1);
        // The page switch is given a turn of the event loop so that pending layout and paint work
        // is done before the grab.
        QCoreApplication::processEvents();
        EXPECT_TRUE(keepScreenshot(win.grab().toImage(), QStringLiteral("script_window_edit_script.png")));
        win.tab_panels->setCurrentIndex(2);
        QCoreApplication::processEvents();
        EXPECT_TRUE(keepScreenshot(win.grab().toImage(), QStringLiteral("script_window_edit_ui.png")));

        // Made small, the pages scroll instead of clipping.
        win.resize(560, 420);
        win.tab_panels->setCurrentIndex(0);
        QCoreApplication::processEvents();
        EXPECT_GT(win.scrollArea->horizontalScrollBar()->maximum(), 0);
        EXPECT_TRUE(keepScreenshot(win.grab().toImage(), QStringLiteral("script_window_small.png")));
    }
    // Both settings are process-wide and would otherwise carry over into later tests in the same
    // program.
    qApp->setStyleSheet(QString());
    qunsetenv("KVN_SCRIPT_FOLDER");
}
