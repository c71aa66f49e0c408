// The data-log view's data side: binning, refusals, scales and auto level,
// the text export, the Clear question, the allocation failure and the
// stored settings.
#include "displays/cwidgetlog.h"
#include "displaytestsupport.h"
#include "foundation/uiprompter.h"
#include "recordingpaintdevice.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <csignal>
#include <limits>

#include <sys/resource.h>

namespace {

// Returns an empty text when the file cannot be opened, so a missing file looks like an empty one;
// a test that needs to tell them apart has to ask for the file itself.
QString readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The ASSERT leaves only this helper, not the calling test, and needs it to return void. The file
// is closed when the function ends, so its content is written out before saveData runs on the same
// path.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Gives each test a fresh data log and a temporary folder that goes away with it. Values enter
// through addValue as value, time in milliseconds and trace; the tests then read the view's
// getters or the text that saveData writes, which shows what the closed bins hold.
class LogTest : public ::testing::Test
{
protected:
    // The export of the enabled traces with ";".
    QString exported()
    {
        const QString path = dir.filePath(QStringLiteral("log.csv"));
        EXPECT_TRUE(log.saveData(path, QStringLiteral(";")));
        return readAll(path);
    }
    // Returns the data lines alone. The first two removals take the header and the blank line
    // after it, so the export must have come through with both; the last one drops the empty piece
    // that split leaves behind the final line end.
    QStringList rows()
    {
        QStringList lines = exported().split(QLatin1Char('\n'));
        lines.removeFirst();
        lines.removeFirst();
        lines.removeAll(QString());
        return lines;
    }

    QTemporaryDir dir;
    CWidgetLog log;
};

} // namespace

TEST_F(LogTest, NewView)
{
    EXPECT_FALSE(log.isDisabled());
    EXPECT_EQ(log.timeSpan(), 300);
    EXPECT_DOUBLE_EQ(log.binWidth(), 0.015);
    EXPECT_EQ(log.timeDiv(), 30);
    EXPECT_EQ(log.viewStart(), 0);
    EXPECT_EQ(log.timeLine(0), 30);
    EXPECT_EQ(log.timeLine(1), 27);
    EXPECT_TRUE(log.isTraceEnabled(0));
    for (int t = 1; t < 8; ++t)
        EXPECT_FALSE(log.isTraceEnabled(t));
    EXPECT_EQ(log.traceYMax(3), 20);
    EXPECT_EQ(log.traceYMin(3), -80);
    EXPECT_EQ(log.traceYDiv(3), 10);
    EXPECT_EQ(log.levelLine(3, 0), 10);
    EXPECT_EQ(log.levelLine(3, 1), -70);
    EXPECT_TRUE(log.isAutoLevel(3));
    EXPECT_EQ(log.focusPolicy(), Qt::StrongFocus);
    EXPECT_TRUE(log.hasMouseTracking());
    QStringList texts;
    for (QAction* a : log.contextMenu()->actions())
        texts << a->text();
    EXPECT_EQ(texts, QStringList({"Auto Level This", "Entire Time", "Auto Scale All", "", "Show Statistics", "",
                                  "Lines", "", "Clear All Data"}));
}

TEST_F(LogTest, BadTracesAndValuesAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(log.addValue(1, 1000, 8));
    EXPECT_FALSE(log.addValue(1, 1000, -1));
    EXPECT_FALSE(log.addValue(nan, 1000, 0));
    EXPECT_FALSE(log.addValue(inf, 1000, 0));
    EXPECT_FALSE(log.addValue(-inf, 1000, 0));
    EXPECT_EQ(log.latestTime(), 0);
    EXPECT_EQ(log.binIndex(0), 0);
    EXPECT_EQ(log.overallMaximum(0), 0);
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(LogTest, ValuesFillBinsThatAreStoredWhenTheNextOneOpens)
{
    // Bin k holds the times from k bin widths (15 ms here) on; a log's
    // first value opens bin 0.
    EXPECT_TRUE(log.addValue(1, 0, 0));
    EXPECT_TRUE(log.addValue(3, 10, 0));
    EXPECT_EQ(log.binIndex(0), 0);
    EXPECT_TRUE(rows().isEmpty()) << "the open bin is not exported";
    // 15 ms belongs to bin 1, and opening it stores bin 0 with start 0, average (1 + 3) / 2 = 2,
    // minimum 1 and maximum 3. The overall extremes take in the -2 although its own bin is still
    // open.
    EXPECT_TRUE(log.addValue(-2, 15, 0));
    EXPECT_EQ(rows(), QStringList({"0;2;1;3;"}));
    EXPECT_EQ(log.overallMinimum(0), -2);
    EXPECT_EQ(log.overallMaximum(0), 3);
    EXPECT_EQ(log.latestTime(), 0.015);
    // An older time joins the open bin.
    EXPECT_TRUE(log.addValue(6, 5, 0));
    // 100 ms lies in bin 6 and closes bin 1, where the late 6 has joined the -2: average 2,
    // minimum -2, maximum 6. Bins 2 to 5 hold nothing and give no rows.
    EXPECT_TRUE(log.addValue(0, 100, 0));
    EXPECT_EQ(rows(), QStringList({"0;2;1;3;", "0.015;2;-2;6;"}));
    EXPECT_EQ(log.latestTime(), 0.1);
}

TEST_F(LogTest, ATimePastTheLastBinEndsTheTrace)
{
    ASSERT_TRUE(log.setTimeSpan(1));
    EXPECT_TRUE(log.addValue(4, 501, 0));
    EXPECT_TRUE(log.addValue(1, 3, 1));
    // With a span of 1 s the 20000 bins end at 1 s, so 2000 ms is refused. It still counts for the
    // latest time and the overall maximum, and the bin index goes to 20000, one past the last bin.
    EXPECT_FALSE(log.addValue(9, 2000, 0));
    EXPECT_EQ(log.latestTime(), 2.0);
    EXPECT_EQ(log.overallMaximum(0), 9);
    EXPECT_EQ(log.binIndex(0), 20000);
    // The open bin was closed; later values of the trace are refused.
    EXPECT_FALSE(log.addValue(5, 100, 0));
    EXPECT_FALSE(log.addValue(5, 0, 0));
    EXPECT_TRUE(log.addValue(2, 4, 1)) << "the other traces go on";
    const QStringList lines = rows();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(";4;4;4;"))) << lines[0].toStdString();
    EXPECT_NEAR(lines[0].section(';', 0, 0).toDouble(), 10020 * 5e-5, 1e-9);
    log.Clear();
    EXPECT_TRUE(log.addValue(5, 100, 0));
    EXPECT_EQ(log.latestTime(), 0.1);
}

TEST_F(LogTest, TimeSpan)
{
    EXPECT_FALSE(log.setTimeSpan(0.5));
    EXPECT_FALSE(log.setTimeSpan(std::nan("")));
    EXPECT_FALSE(log.setTimeSpan(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(log.timeSpan(), 300);
    EXPECT_TRUE(log.setTimeSpan(600));
    EXPECT_DOUBLE_EQ(log.binWidth(), 0.03);
    EXPECT_TRUE(log.setTimeSpan(1));
    EXPECT_DOUBLE_EQ(log.binWidth(), 5e-5);
}

TEST_F(LogTest, TimeDivisionAndViewStart)
{
    log.setTimeDiv(0, false);
    log.setTimeDiv(-1, true);
    log.setTimeDiv(std::nan(""), true);
    EXPECT_EQ(log.timeDiv(), 30);
    log.setTimeDiv(2, false);
    EXPECT_EQ(log.timeLine(0), 30) << "not pulled";
    // The view is now 20 s long, ten divisions of 2. Pulling brings the lines at 30 and 27 back to
    // its right edge, 20.
    log.setTimeDiv(2, true);
    EXPECT_EQ(log.timeLine(0), 20);
    EXPECT_EQ(log.timeLine(1), 20);
    log.setViewStart(-1, true);
    EXPECT_EQ(log.viewStart(), 0);
    log.setViewStart(25, true);
    EXPECT_EQ(log.viewStart(), 25);
    EXPECT_EQ(log.timeLine(0), 25);
    log.cm_tline_to_view();
    EXPECT_EQ(log.timeLine(0), 25) << "inside the view";
    // The view runs from 100 to 120 and both lines are left outside it. Bringing them in puts them
    // one and nine divisions from the start: 100 + 2 and 100 + 18.
    log.setViewStart(100, false);
    log.cm_tline_to_view();
    EXPECT_EQ(log.timeLine(0), 102);
    EXPECT_EQ(log.timeLine(1), 118);
    log.cm_zoom_tall();
    EXPECT_EQ(log.viewStart(), 0);
    EXPECT_EQ(log.timeDiv(), 30);
    EXPECT_EQ(log.timeLine(0), 102);
}

TEST_F(LogTest, TraceSettersWithAllTraces)
{
    // For these setters an index outside 0 to 7 stands for the eight traces together, be it 9, -1
    // or 8. addValue, by contrast, refuses 8 and -1.
    log.setTraceYMax(5, 9);
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(log.traceYMax(t), 5) << t;
    log.setTraceYMin(-5, -1);
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(log.traceYMin(t), -5) << t;
    log.setTraceYDiv(2, 3);
    EXPECT_EQ(log.traceYDiv(3), 2);
    EXPECT_EQ(log.traceYDiv(2), 10);
    log.setTraceYDiv(0, 3);
    log.setTraceYDiv(-1, 3);
    EXPECT_EQ(log.traceYDiv(3), 2);
    EXPECT_TRUE(log.setTraceEnabled(true, 8));
    for (int t = 0; t < 8; ++t)
        EXPECT_TRUE(log.isTraceEnabled(t));
    EXPECT_TRUE(log.setTraceName(QStringLiteral("X"), 2));
}

TEST_F(LogTest, ScaleEndsStayApart)
{
    // Each row sets one end of a scale, the top if max is true, and names where the other end must
    // land. An end that would meet or pass the other pushes it away by 10 % of the new value, or
    // by 1 if that value is 0: a bottom of 30 pushes the top from 20 to 33.
    const struct {
        bool max;
        double bottom;
        double top;
        double value;
        double otherEnd;
    } cases[] = {
        {false, -80, 20, 30, 33},     // the Part's 1.1
        {true, 20, 40, 10, 9},        // the Part's 0.9
        {true, -80, 20, -90, -99},    // negative: 10 % of |value| below
        {true, 5, 20, 0, -1},         // 0: 1 below
        {false, -80, -20, -10, -9},   // negative: 10 % above
        {false, -80, -5, 0, 1},       // 0: 1 above
        {true, -80, 20, -10, -80},    // nothing to mend
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value);
        CWidgetLog v;
        // The order builds the starting scale without a push: with the bottom far down each top in
        // the table fits, and after that the bottom goes in below it. Setting a bottom of 20 first
        // would meet the default top of 20.
        v.setTraceYMin(-1e9, 0);
        v.setTraceYMax(c.top, 0);
        v.setTraceYMin(c.bottom, 0);
        if (c.max) {
            v.setTraceYMax(c.value, 0);
            EXPECT_EQ(v.traceYMax(0), c.value);
            EXPECT_NEAR(v.traceYMin(0), c.otherEnd, 1e-9);
        } else {
            v.setTraceYMin(c.value, 0);
            EXPECT_EQ(v.traceYMin(0), c.value);
            EXPECT_NEAR(v.traceYMax(0), c.otherEnd, 1e-9);
        }
        EXPECT_LT(v.traceYMin(0), v.traceYMax(0));
    }
    // The level lines stay within the scale.
    log.setTraceYMax(0, 0);
    EXPECT_EQ(log.levelLine(0, 0), 0);
    EXPECT_EQ(log.levelLine(0, 1), -70);
    log.setTraceYMin(-50, 0);
    EXPECT_EQ(log.levelLine(0, 1), -50);
}

TEST_F(LogTest, AutoLevel)
{
    // 200 values 5 ms apart put three into each full 15 ms bin. A constant trace has no spread to
    // scale by, so it gets 5 on either side: a steady 5 leads to 0 to 10.
    for (int ms = 0; ms < 1000; ms += 5)
        log.addValue(5, ms, 0);
    EXPECT_EQ(log.traceYMin(0), 0);
    EXPECT_EQ(log.traceYMax(0), 10);
    EXPECT_EQ(log.traceYDiv(0), 5);

    // All zero: a scale around 0.
    for (int ms = 0; ms < 1000; ms += 5)
        log.addValue(0, ms, 1);
    EXPECT_EQ(log.traceYMin(1), -5);
    EXPECT_EQ(log.traceYMax(1), 5);
    EXPECT_EQ(log.traceYDiv(1), 5);

    for (int ms = 0; ms < 1000; ms += 5)
        log.addValue(ms < 500 ? -30 : -20, ms, 2);
    // The spread of 10 gets a margin of 5 % at each end: -30 - 0.5 and -20 + 0.5. The division 5
    // is the one that divisionForSpan gives for 11.
    EXPECT_NEAR(log.traceYMin(2), -30.5, 1e-9);
    EXPECT_NEAR(log.traceYMax(2), -19.5, 1e-9);
    EXPECT_EQ(log.traceYDiv(2), 5);

    // A fixed scale stays until the auto level is asked for again.
    log.setTraceYMax(100, 3);
    log.zoom_autolevel(3);
    EXPECT_TRUE(log.isAutoLevel(3));
    EXPECT_EQ(log.traceYMax(3), 5);
    log.zoom_autolevel(8);
    log.zoom_autolevel(-1);
}

TEST_F(LogTest, DivisionForSpan)
{
    // The divisions are 1, 2 or 5 times a power of ten, and the valid spans here hold two to five
    // of them: 95 / 20 is 4.75, 11 / 5 is 2.2. A span that is zero, negative, NaN or infinite
    // gives 0, so a caller must not divide by the result unchecked.
    const struct {
        double span;
        double division;
    } cases[] = {{11, 5},   {50, 10},    {95, 20},   {10, 5},   {1, 0.5},  {0.05, 0.01},
                 {0.5, 0.1}, {3000, 1000}, {0, 0},     {-3, 0},   {std::nan(""), 0},
                 {std::numeric_limits<double>::infinity(), 0}};
    for (const auto& c : cases)
        EXPECT_NEAR(log.divisionForSpan(c.span), c.division, 1e-12) << c.span;
}

TEST_F(LogTest, ExportFormat)
{
    DecimalCommaLocale comma;
    log.setTraceEnabled(true, 2);
    log.addValue(-12.5, 0, 0);
    log.addValue(-40.25, 1, 2);
    log.addValue(-12.4, 20, 0);
    log.addValue(-41, 20, 2);
    log.addValue(-13, 40, 0);
    log.addValue(-40, 40, 2);
    const QString text = exported();
    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("Time;Average0;Min0;Max0;Average2;Min2;Max2;"));
    EXPECT_EQ(lines[1], QString());
    EXPECT_EQ(lines[2], QStringLiteral("0;-12.5;-12.5;-12.5;-40.25;-40.25;-40.25;"));
    EXPECT_EQ(lines[3], QStringLiteral("0.015;-12.4;-12.4;-12.4;-41;-41;-41;"));
    EXPECT_TRUE(text.endsWith(QLatin1Char('\n')));

    // A bin that only one trace holds.
    log.addValue(-12.9, 44, 0);
    log.addValue(-1, 100, 0);
    // 44 ms is still in bin 2, so trace 0 averages (-13 - 12.9) / 2 = -12.95 there, and its value
    // at 100 ms stores that bin. Trace 2 has its -40 in the same bin but still open, so its three
    // cells are blank.
    EXPECT_EQ(rows().last(), QStringLiteral("0.03;-12.95;-13;-12.9; ; ; ;"));

    // Other separators, every line ending in one.
    const QString path = dir.filePath(QStringLiteral("tab.txt"));
    ASSERT_TRUE(log.saveData(path, QStringLiteral("\t")));
    for (const QString& line : readAll(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        EXPECT_TRUE(line.endsWith(QLatin1Char('\t'))) << line.toStdString();
}

TEST_F(LogTest, ExportOfAnEmptyLogIsTheHeader)
{
    log.addValue(1, 0, 0);   // still open
    // The open bin is left out, but the header and the blank line are written in any case, with
    // columns for the enabled traces.
    EXPECT_EQ(exported(), QStringLiteral("Time;Average0;Min0;Max0;\n\n"));
    log.setTraceEnabled(false, 0);
    EXPECT_EQ(exported(), QStringLiteral("Time;\n\n"));
}

TEST_F(LogTest, AFailedExportLeavesTheOldFile)
{
    for (int ms = 0; ms < 60000; ms += 5)
        log.addValue(std::sin(ms / 300.0), ms, 0);
    EXPECT_FALSE(log.saveData(dir.filePath(QStringLiteral("no/such/folder/log.csv")), QStringLiteral(";")));

    const QString path = dir.filePath(QStringLiteral("kept.csv"));
    writeFile(path, "old data\n");
    // A file size limit makes the writing fail part way, as a full disk does.
    struct rlimit previous;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Crossing the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with an error that saveData can report.
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = log.saveData(path, QStringLiteral(";"));
    // Restored before the first check, because the limit holds for the whole process and would
    // also hit a test report written to a file.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, handler);
    EXPECT_FALSE(saved);
    EXPECT_EQ(readAll(path), QStringLiteral("old data\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"kept.csv"})) << "no temporary file left";

    ASSERT_TRUE(log.saveData(path, QStringLiteral(";")));
    EXPECT_GT(readAll(path).size(), 4096);
}

TEST_F(LogTest, ClearAsksFirst)
{
    ScriptedUiPrompter prompter;
    QSignalSpy cleared(&log, &CWidgetLog::cleared);
    log.addValue(1, 0, 0);
    log.addValue(2, 20, 0);
    log.setTraceYMax(7, 0);
    prompter.buttonAnswers << QMessageBox::No;
    log.ClearAction();
    ASSERT_EQ(prompter.asked.size(), 1);
    EXPECT_EQ(prompter.asked[0].title, QStringLiteral("V&K Korvane"));
    EXPECT_EQ(prompter.asked[0].text,
              QStringLiteral("Do you want to terminate the data log\nand erase all captured data ?"));
    EXPECT_EQ(log.binIndex(0), 1);
    EXPECT_EQ(cleared.count(), 0);

    prompter.buttonAnswers << QMessageBox::Yes;
    log.Clear(true);
    EXPECT_EQ(log.binIndex(0), 0);
    EXPECT_EQ(log.latestTime(), 0);
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_EQ(log.traceYMax(0), 7) << "scales stay";
    EXPECT_TRUE(rows().isEmpty());
    // Without the argument Clear asks nothing, so the prompter still counts two questions, but the
    // signal goes out even for an empty log.
    log.Clear();
    EXPECT_EQ(prompter.asked.size(), 2);
    EXPECT_EQ(cleared.count(), 2);
}

// Stands apart from LogTest because the fixture would build its log before the failure could be
// switched on. The prompter has to exist before the log, as the constructor itself reports the
// failure.
TEST(LogAllocationTest, AFailedAllocationDisablesTheView)
{
    ScriptedUiPrompter prompter;
    CWidgetLog::setAllocationFailureForTesting(true);
    CWidgetLog log;
    // The switch is static, so it is reset at once for views built later. The failure stays with
    // log, while healthy at the end works as usual.
    CWidgetLog::setAllocationFailureForTesting(false);
    ASSERT_EQ(prompter.asked.size(), 1);
    EXPECT_EQ(prompter.asked[0].icon, int(QMessageBox::Critical));
    EXPECT_EQ(prompter.asked[0].title, QStringLiteral("V&K Korvane"));
    EXPECT_EQ(prompter.asked[0].text, QStringLiteral("The allocation of memory\nrequired for the data log failed.\n\n"
                                                     "Please close other applications to free additional memory."));
    EXPECT_TRUE(log.isDisabled());
    EXPECT_FALSE(log.addValue(1, 0, 0));
    // The call returns true and still changes nothing: a disabled view keeps its defaults, so the
    // return value does not tell whether the span was taken.
    EXPECT_TRUE(log.setTimeSpan(10));
    EXPECT_EQ(log.timeSpan(), 300);
    log.setTimeDiv(5, true);
    EXPECT_EQ(log.timeDiv(), 30);
    log.setTraceYMax(5, 0);
    EXPECT_EQ(log.traceYMax(0), 20);
    log.Clear(true);
    log.cm_zoom_all_auto();
    EXPECT_EQ(prompter.asked.size(), 1);
    QTemporaryDir dir;
    EXPECT_FALSE(log.saveData(dir.filePath("x.csv"), QStringLiteral(";")));
    EXPECT_FALSE(QFile::exists(dir.filePath("x.csv")));
    EXPECT_EQ(log.contextMenu(), nullptr);
    QMenuBar bar;
    log.addMenuBarEntries(&bar);
    EXPECT_TRUE(bar.actions().isEmpty());
    log.resize(600, 400);
    RecordingPaintDevice device(log.size());
    log.render(&device);
    EXPECT_TRUE(device.texts().isEmpty());

    CWidgetLog healthy;
    EXPECT_FALSE(healthy.isDisabled());
}

TEST_F(LogTest, SettingsAndMenus)
{
    QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    settings.setValue("LogView/logv.val.csrv1", 12.5);
    settings.setValue("LogView/logv.val.csrv2", 40);
    settings.setValue("LogView/logv.val.csrhen", 1);
    settings.setValue("LogView/logv.val.csrven", 0);
    log.readSettings(&settings);
    EXPECT_EQ(log.timeLine(0), 12.5);
    EXPECT_EQ(log.timeLine(1), 40);
    EXPECT_TRUE(log.levelLinesShown());
    EXPECT_FALSE(log.timeLinesShown());

    QMenuBar bar;
    // The menus are built after the settings were read, so they have to pick up the state already
    // set.
    log.addMenuBarEntries(&bar);
    ASSERT_EQ(bar.actions().size(), 2);
    QMenu* view = bar.actions()[0]->menu();
    QMenu* lines = bar.actions()[1]->menu();
    ASSERT_TRUE(view && lines);
    EXPECT_EQ(view->title(), QStringLiteral("View"));
    QStringList texts;
    for (QAction* a : view->actions())
        texts << a->text();
    EXPECT_EQ(texts, QStringList({"Entire Time", "Auto Scale All", "", "Clear All Data"}));
    texts.clear();
    for (QAction* a : lines->actions())
        texts << a->text();
    EXPECT_EQ(texts, QStringList({"Horizontal", "Time", "", "Time Lines to Window"}));
    EXPECT_TRUE(lines->actions()[0]->isChecked()) << "reading ticks the menu";
    EXPECT_FALSE(lines->actions()[1]->isChecked());

    lines->actions()[1]->trigger();
    EXPECT_TRUE(log.timeLinesShown());
    log.writeSettings(&settings);
    settings.sync();
    EXPECT_EQ(settings.value("LogView/logv.val.csrven").toInt(), 1);
    EXPECT_EQ(settings.value("LogView/logv.val.csrhen").toInt(), 1);
    EXPECT_EQ(settings.value("LogView/logv.val.csrv1").toDouble(), 12.5);
    log.readSettings(nullptr);
    log.writeSettings(nullptr);
}

// A stored number that is no finite number reads as missing, so "Time Lines
// to Window" can place the line again.
TEST_F(LogTest, StoredTimeLinesThatAreNoNumberReadAsMissing)
{
    const char* const stored[] = {"nan", "inf", "-inf", "abc"};
    for (const char* text : stored) {
        SCOPED_TRACE(text);
        QSettings settings(dir.filePath(QStringLiteral("bad.ini")), QSettings::IniFormat);
        settings.clear();
        settings.setValue("LogView/logv.val.csrv1", QString::fromLatin1(text));
        settings.setValue("LogView/logv.val.csrv2", 40);
        settings.setValue("LogView/logv.val.csrven", QString::fromLatin1(text));
        log.readSettings(&settings);
        EXPECT_EQ(log.timeLine(0), 0);
        EXPECT_EQ(log.timeLine(1), 40);
        EXPECT_FALSE(log.timeLinesShown());

        log.setViewStart(100, false);
        // The view runs from 100 to 400, so 0 and 40 are outside and move to 130 and 370. A NaN
        // kept as it is would compare false with both ends of the view and could pass for a line
        // inside.
        log.cm_tline_to_view();
        EXPECT_EQ(log.timeLine(0), log.viewStart() + log.timeDiv());
        EXPECT_EQ(log.timeLine(1), log.viewStart() + 9 * log.timeDiv());
        log.setViewStart(0, false);
    }
}
