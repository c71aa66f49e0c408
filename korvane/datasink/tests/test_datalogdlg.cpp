// The data logger window fed by a publisher wired as the main window wires
// it: selectors and settings, start checks, the receive path and its
// errors, long captures, full disks, printout, clipboard and export.
#include "datasink/datalogdlg.h"
#include "datasinktestsupport.h"
#include "recordingpaintdevice.h"

#include "displays/cwidgetlog.h"
#include "foundation/uiprompter.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTime>

#include <cmath>

#include <sys/stat.h>
#include <limits>
#include <memory>

using datasinktest::FakePublisher;
using datasinktest::FillingDisk;
using datasinktest::LoggerEvents;
using datasinktest::ManualClock;
using datasinktest::readLines;
using datasinktest::TraceLines;

namespace {

// Takes a data logger window through whole recordings and checks what reaches the view, the file,
// the trace and the start and stop signals. A test chooses feeds and file options, calls
// gui_start, sends values with time stamps through the publisher and ends the recording by a stop,
// an error or the capture time. Channel names have three parts, measurement, quantity and unit,
// split by colons. The stopwatch is turned by hand and the dialogs are answered from a queue, so
// no test waits for real time or for a user. A few tests at the end build their own window to look
// at it before its form exists.
const QString kPav = QStringLiteral("Continuous:Pav:W");
const QString kPpk = QStringLiteral("Continuous:Ppk:W");
const QString kRel = QStringLiteral("Continuous:Pav,rel:1");
const QString kRelPercent = QStringLiteral("Continuous:Pav,rel:%");
const QString kCount = QStringLiteral("Continuous:Average:1");
const QString kGate = QStringLiteral("Trace:Gate Pav:W");
const QString kPulseTop = QStringLiteral("Trace:Pulse Ptop:dBm");

// Holds one window with its publisher, event recorder and temporary folder. The window is built in
// SetUp and not in the constructor, so that a test can ask for a new one half way through.
class DataLogDlgTest : public ::testing::Test
{
protected:
    // Some tests call this again for a fresh window. The window and the event recorder are then
    // replaced, so the counts of starts and stops begin at 0 again, while the folder, the clock,
    // the publisher and the prompter with its list of questions carry on.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        dlg = std::make_unique<DataLogDlg>(nullptr, Qt::WindowFlags());
        events = std::make_unique<LoggerEvents>(dlg.get());
        publisher.wireTo(dlg.get());
        publisher.announce({kPav, kPpk, kRel, kRelPercent, kCount, kGate, QStringLiteral("Trace:Mkr D1 dT:s"),
                            kPulseTop});
        // The main window reads the settings after the announcement.
        QSettings empty(dir.filePath(QStringLiteral("empty.ini")), QSettings::IniFormat);
        // An empty file gives the default settings, so that no settings of the user who runs the
        // tests come in. The read follows the announcement because stored feeds are looked up
        // among the announced channels.
        dlg->readSettings(&empty);
        // Both reached the window before its form was made; it takes them
        // when it is first needed.
        ASSERT_FALSE(dlg->hasForm());
        dlg->ensureForm();
    }

    // Channels count from 0 here, while the widgets and the settings keys count from 1: box(0) is
    // cb_ch_1 and is stored as log.val.ch1.
    QComboBox* box(int channel) const { return dlg->channels().channelBoxes().at(channel); }
    void choose(int channel, const QString& text)
    {
        const int i = box(channel)->findText(text);
        // A failed ASSERT leaves just this helper and not the test that called it. It still keeps
        // an index of -1 from being set, which would leave the selector without a current item.
        ASSERT_GE(i, 0) << text.toStdString();
        box(channel)->setCurrentIndex(i);
    }
    // Sets the three file options together. The name may hold placeholders such as %m, which are
    // filled in at the start of a recording; the step is in seconds.
    void logToFile(const QString& name, double step = 1.0)
    {
        dlg->cb_logfile->setChecked(true);
        dlg->le_filename->setPlainText(name);
        dlg->le_timestep->setVal(step);
    }
    QString file(const QString& name) const { return dir.filePath(name); }

    // Members are destroyed in reverse order, so the event recorder and the window are gone before
    // the publisher, the prompter and the clock. Keep dlg and events last.
    QTemporaryDir dir;
    ManualClock clock;
    ScriptedUiPrompter prompter;
    FakePublisher publisher;
    std::unique_ptr<DataLogDlg> dlg;
    std::unique_ptr<LoggerEvents> events;
};

TEST_F(DataLogDlgTest, AnswersTheMainWindowAsASinkThatIsNoMeasurement)
{
    EXPECT_FALSE(dlg->isRunning());
    EXPECT_FALSE(dlg->canStart());
    EXPECT_EQ(dlg->getName(), QStringLiteral("Data Log"));
    EXPECT_TRUE(dlg->hasMenuEntry());
    EXPECT_EQ(dlg->getSettingsWidget()->objectName(), QStringLiteral("win_datalog_settings"));
    EXPECT_TRUE(dlg->getIcon().isNull());
    EXPECT_TRUE(dlg->hasSettingsPanel());
    EXPECT_FALSE(dlg->hasToolbarEntry());
    EXPECT_TRUE(dlg->canSaveData());
    EXPECT_TRUE(dlg->canPrint());
    EXPECT_TRUE(dlg->canCopyToClipboard());
    EXPECT_FALSE(dlg->canSaveImage());
    EXPECT_FALSE(dlg->isMeasurement());
    EXPECT_TRUE(dlg->isDataSink());
    EXPECT_FALSE(dlg->dimGeneralSettings());
    EXPECT_EQ(dlg->objectName(), QStringLiteral("win_datalog"));

    // Idle: start on, stop off, the file controls follow "Log to File".
    EXPECT_TRUE(dlg->pb_start->isEnabled());
    EXPECT_FALSE(dlg->pb_stop->isEnabled());
    EXPECT_FALSE(dlg->le_filename->isEnabled());
    // The box starts unticked, so the file controls are off until this. Ticking it turns on the
    // name, the select button and the time step together.
    dlg->cb_logfile->setChecked(true);
    EXPECT_TRUE(dlg->le_filename->isEnabled());
    EXPECT_TRUE(dlg->pb_selectfile->isEnabled());
    EXPECT_TRUE(dlg->le_timestep->isEnabled());
    EXPECT_EQ(dlg->te_logtime->minimumTime(), QTime(0, 1));
    EXPECT_EQ(dlg->le_timestep->minimum(), 0.1);
    EXPECT_EQ(dlg->le_timestep->maximum(), 600.0);
    EXPECT_EQ(dlg->findChild<QLayout*>(QStringLiteral("datalogLayout"))->indexOf(formOf(dlg)->logView()), 0);

    EXPECT_EQ(dlg->property("listSeparator").toString(), QStringLiteral(";"));
    dlg->setProperty("listSeparator", QStringLiteral(","));
    // The separator set as a property of the window must reach the log file object, which writes
    // the lines.
    EXPECT_EQ(dlg->logFile().separator(), QStringLiteral(","));

    // Without a publisher no channel is announced, so the selectors have no item at all, not even
    // OFF, and the current index is -1.
    DataLogDlg fresh(nullptr, Qt::WindowFlags());
    fresh.ensureForm();
    EXPECT_EQ(fresh.cb_measurement->currentIndex(), -1);
    EXPECT_EQ(fresh.cb_ch_1->currentIndex(), -1) << "no current item before any announcement";
}

// The File Name box holds one line: Tab moves the focus on, Return adds
// nothing, and a Tab or line break pasted in is taken out, so that Start
// never refuses a name for a fault nobody can see.
TEST_F(DataLogDlgTest, TheFileNameTakesNoTabOrLineBreak)
{
    // The name field is disabled until "Log to File" is ticked, and a disabled widget cannot take
    // the focus that the key strokes need.
    dlg->cb_logfile->setChecked(true);
    QWidget* panel = dlg->getSettingsWidget();
    panel->show();
    // A widget has the keyboard focus only inside the active window, so the panel's window is made
    // active before the focus is set.
    QApplication::setActiveWindow(panel->window());
    dlg->le_filename->setFocus();
    ASSERT_TRUE(dlg->le_filename->hasFocus());
    dlg->le_filename->clear();
    QTest::keyClicks(dlg->le_filename, QStringLiteral("run"));
    QTest::keyClick(dlg->le_filename, Qt::Key_Return);
    QTest::keyClick(dlg->le_filename, Qt::Key_Enter);
    EXPECT_EQ(dlg->le_filename->toPlainText(), QStringLiteral("run"));
    QTest::keyClick(dlg->le_filename, Qt::Key_Tab);
    EXPECT_FALSE(dlg->le_filename->hasFocus()) << "Tab moves on";
    EXPECT_EQ(dlg->le_filename->toPlainText(), QStringLiteral("run"));

    dlg->le_filename->moveCursor(QTextCursor::End);
    // Text put in this way does not pass through the key handling tested above, so it needs its
    // own check. The two tabs, the CR LF and the LF go, and "run" becomes "run-ab.csv".
    dlg->le_filename->insertPlainText(QStringLiteral("-\ta\r\nb\n.csv\t"));
    EXPECT_EQ(dlg->le_filename->toPlainText(), QStringLiteral("run-ab.csv"));
    QSettings out(file(QStringLiteral("out.ini")), QSettings::IniFormat);
    dlg->writeSettings(&out);
    // The stored name must be the cleaned one too, or the line breaks would come back with the
    // next read.
    EXPECT_EQ(out.value(QStringLiteral("Log/log.val.file")).toString(), QStringLiteral("run-ab.csv"));
}

TEST_F(DataLogDlgTest, SettingsKeepSourceFeedsAndFileChoices)
{
    dlg->cb_measurement->setCurrentText(QStringLiteral("Trace"));
    choose(1, QStringLiteral("Pulse Ptop [dBm]"));
    choose(7, QStringLiteral("Gate Pav [W]"));
    dlg->sb_days->setValue(3);
    dlg->te_logtime->setTime(QTime(4, 7));
    logToFile(QStringLiteral("$h/run-%d.txt"), 2.5);
    dlg->cb_logpower->setChecked(false);
    const QString path = file(QStringLiteral("s.ini"));
    {
        // The block ends the writing QSettings before the next one opens the same file; its
        // destructor writes out what is still pending.
        QSettings s(path, QSettings::IniFormat);
        dlg->writeSettings(&s);
    }
    QSettings s(path, QSettings::IniFormat);
    EXPECT_EQ(s.value(QStringLiteral("Log/log.val.meas")).toString(), QStringLiteral("Trace"));
    EXPECT_EQ(s.value(QStringLiteral("Log/log.val.ch2")).toString(), QStringLiteral("Pulse Ptop:dBm"));
    // A channel without a feed is stored as OFF with unit 1, so its entry has the same form as
    // that of a chosen feed.
    EXPECT_EQ(s.value(QStringLiteral("Log/log.val.ch1")).toString(), QStringLiteral("OFF:1"));
    EXPECT_EQ(s.value(QStringLiteral("Log/log.val.h")).toInt(), 4);
    EXPECT_EQ(s.value(QStringLiteral("Log/log.val.step")).toDouble(), 2.5);
    // The log view keeps its settings in a group of its own, beside "Log".
    EXPECT_TRUE(s.childGroups().contains(QStringLiteral("LogView")));

    DataLogDlg other(nullptr, Qt::WindowFlags());
    FakePublisher p;
    p.wireTo(&other);
    p.announce({kPav, kPpk, kGate, kPulseTop});
    // The settings are read while the window has no form yet. ensureForm then builds the fields
    // with the values already there.
    other.readSettings(&s);
    other.ensureForm();
    EXPECT_EQ(other.cb_measurement->currentText(), QStringLiteral("Trace"));
    EXPECT_EQ(other.cb_ch_2->currentText(), QStringLiteral("Pulse Ptop [dBm]"));
    EXPECT_EQ(other.cb_ch_8->currentText(), QStringLiteral("Gate Pav [W]"));
    EXPECT_EQ(other.cb_ch_1->currentText(), QStringLiteral("OFF"));
    EXPECT_EQ(other.sb_days->value(), 3);
    EXPECT_EQ(other.te_logtime->time(), QTime(4, 7));
    EXPECT_TRUE(other.cb_logfile->isChecked());
    EXPECT_EQ(other.le_filename->toPlainText(), QStringLiteral("$h/run-%d.txt"));
    EXPECT_EQ(other.le_timestep->doubleValue(), 2.5);
    EXPECT_FALSE(other.cb_logpower->isChecked());

    // A measurement never announced leaves the source; a missing feed shows OFF.
    s.setValue(QStringLiteral("Log/log.val.meas"), QStringLiteral("OTA Multi"));
    // This window's publisher announced four channels, and unlike the fixture's it left out "Mkr
    // D1 dT", so the stored feed finds no entry.
    s.setValue(QStringLiteral("Log/log.val.ch2"), QStringLiteral("Mkr D1 dT:s"));
    other.readSettings(&s);
    EXPECT_EQ(other.cb_measurement->currentText(), QStringLiteral("Trace"));
    EXPECT_EQ(other.cb_ch_2->currentText(), QStringLiteral("OFF"));

    // Defaults.
    QSettings empty(file(QStringLiteral("none.ini")), QSettings::IniFormat);
    // A missing key gives its default and does not keep the present value: the time goes from
    // 04:07 back to 00:05 and the step from 2.5 back to 1.
    other.readSettings(&empty);
    EXPECT_EQ(other.te_logtime->time(), QTime(0, 5));
    EXPECT_EQ(other.sb_days->value(), 0);
    EXPECT_FALSE(other.cb_logfile->isChecked());
    EXPECT_EQ(other.le_filename->toPlainText(), QStringLiteral("kvn-%m-%d-%t.csv"));
    EXPECT_EQ(other.le_timestep->doubleValue(), 1.0);
    EXPECT_TRUE(other.cb_logpower->isChecked());
}

TEST_F(DataLogDlgTest, AStartThatFailsItsChecksLogsWhyAndStaysIdle)
{
    struct Case {
        const char* error;
        std::function<void(DataLogDlg&)> setUp;
    };
    const Case cases[] = {
        {"Invalid max. data log time specified.",
         [](DataLogDlg& d) {
             // The field's lowest time is one minute, and a time edit cuts a smaller time to its
             // minimum. The limit has to go down first, or the zero that the start check refuses
             // could not be entered.
             d.te_logtime->setMinimumTime(QTime(0, 0));
             d.te_logtime->setTime(QTime(0, 0));
         }},
        {"Invalid value for time step specified.",
         [this](DataLogDlg& d) {
             logToFile(file(QStringLiteral("a.csv")));
             // The field normally ends at 0.1 and 600. Wider limits let 0.05 in, so that the check
             // at the start is reached and not just the field's own bounds.
             d.le_timestep->setup(0, 1000, 0.05, 3, QStringLiteral("s"), true);
         }},
        {"Invalid value for time step specified.",
         [this](DataLogDlg& d) {
             logToFile(file(QStringLiteral("a.csv")));
             // The same on the upper side: 601 lies just above the longest step of 600 s.
             d.le_timestep->setup(0, 1000, 601, 3, QStringLiteral("s"), true);
         }},
        {"Log file name cannot be empty.", [this](DataLogDlg&) { logToFile(QString()); }},
        {"Log file name must not contain line breaks or control characters.",
         [this](DataLogDlg& d) {
             // The box takes none in; a name read from settings may hold one.
             logToFile(file(QStringLiteral("a.csv")));
             // Writes the present choices, changes the name in the file and reads it all back, so
             // that just the name differs from a valid setup.
             QSettings s(file(QStringLiteral("break.ini")), QSettings::IniFormat);
             d.writeSettings(&s);
             s.setValue(QStringLiteral("Log/log.val.file"), file(QStringLiteral("one\ntwo.csv")));
             d.readSettings(&s);
         }},
        {"The data log '%1' could not be opened: its folder does not exist.",
         [this](DataLogDlg&) { logToFile(file(QStringLiteral("no/such.csv"))); }},
        {"The data log '%1' could not be opened: it is no regular file.",
         [this](DataLogDlg&) {
             ::mkfifo(QFile::encodeName(file(QStringLiteral("pipe.csv"))).constData(), 0600);
             // A named pipe has an existing folder and can be opened, but writing to one without a
             // reader would hold the program up. The start has to refuse it by its type.
             logToFile(file(QStringLiteral("pipe.csv")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Every case needs a window in its first state, since the setups change field limits and
        // settings.
        SetUp();
        choose(0, QStringLiteral("Pav [W]"));
        c.setUp(*dlg);
        // Something in the view that the start clears.
        formOf(dlg)->logView()->addValue(1, 10, 0);
        TraceLines trace;
        // The prompter is not renewed by SetUp and keeps the questions of earlier cases, so the
        // count is taken before the start and compared afterwards.
        const int boxes = prompter.asked.size();
        dlg->gui_start();
        EXPECT_FALSE(dlg->isCapturing());
        EXPECT_EQ(events->started, 0);
        EXPECT_FALSE(dlg->captureTimer().isActive());
        EXPECT_TRUE(dlg->pb_start->isEnabled());
        EXPECT_TRUE(dlg->cb_measurement->isEnabled());
        // The start clears the view before or despite its checks failing, so a latest time of 0 is
        // expected although no recording began.
        EXPECT_EQ(formOf(dlg)->logView()->latestTime(), 0.0) << "the view was cleared";
        QString expected = QString::fromLatin1(c.error);
        // A file that cannot be opened is named, and said in a box too.
        const bool named = expected.contains(QLatin1String("%1"));
        if (named) {
            // The message shows the path as the platform writes it, with its own separators, so
            // the expected text is built the same way.
            expected = expected.arg(QDir::toNativeSeparators(dlg->le_filename->toPlainText()));
        }
        EXPECT_EQ(trace.take(Tracer::Error), QStringList{expected});
        ASSERT_EQ(prompter.asked.size(), boxes + (named ? 1 : 0));
        if (named) {
            EXPECT_EQ(prompter.asked.last().text, expected);
        }
        // A refused start must not leave a log file behind. The pipe does not count here, as
        // QDir::Files lists regular files and Qt treats pipes as system files.
        EXPECT_EQ(QDir(dir.path()).entryList(QStringList{"*.csv"}, QDir::Files), QStringList());
    }
}

TEST_F(DataLogDlgTest, ARecordingTakesTheSelectedFeedsIntoViewAndFile)
{
    choose(0, QStringLiteral("Pav [W]"));
    choose(2, QStringLiteral("Average"));
    // %m stands for the measurement, so the file that is opened is run-Continuous.csv.
    logToFile(file(QStringLiteral("run-%m.csv")));
    dlg->slot_datasink_setHeadline(QStringLiteral("Continuous"));
    TraceLines trace;
    dlg->gui_start();
    ASSERT_TRUE(dlg->isCapturing());
    EXPECT_EQ(events->started, 1);
    EXPECT_FALSE(dlg->pb_start->isEnabled());
    EXPECT_TRUE(dlg->pb_stop->isEnabled());
    for (QWidget* w : std::initializer_list<QWidget*>{dlg->cb_measurement, dlg->cb_ch_1, dlg->cb_ch_8,
                                                      dlg->te_logtime, dlg->cb_logfile, dlg->le_filename,
                                                      dlg->pb_selectfile, dlg->le_timestep, dlg->sb_days,
                                                      dlg->cb_logpower})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    const QStringList info = trace.take();
    ASSERT_EQ(info.size(), 3);
    EXPECT_TRUE(info.at(0).startsWith(QStringLiteral("Starting data log at "))) << info.at(0).toStdString();
    EXPECT_EQ(info.at(1), QStringLiteral("   Log will turn off after 300 seconds"));
    EXPECT_EQ(info.at(2), QStringLiteral("Writing to file '") + file(QStringLiteral("run-Continuous.csv")) + "'");
    // The default capture time of 5 minutes is 300 s. The timer waits one second longer, so that
    // the last values of the span can still arrive.
    EXPECT_EQ(dlg->captureTimer().interval(), 301000);
    EXPECT_TRUE(formOf(dlg)->logView()->isTraceEnabled(0));
    EXPECT_FALSE(formOf(dlg)->logView()->isTraceEnabled(1));
    EXPECT_TRUE(formOf(dlg)->logView()->isTraceEnabled(2));
    EXPECT_EQ(formOf(dlg)->logView()->timeSpan(), 300.0);
    // The view divides the span into ten: 300 / 10 = 30 s.
    EXPECT_EQ(formOf(dlg)->logView()->timeDiv(), 30.0);

    // The first value, stamped 10.0, is time 0 of the log. 10.5 is then 0.5 s and falls into the
    // first one-second step, while 11.25 is 1.25 s and closes that step.
    publisher.send(kPav, 1e-3, 10.0);
    publisher.send(kCount, 0.5, 10.0);
    publisher.send(kPav, 1e-2, 10.5);
    publisher.send(kPav, 1e-4, 11.25);
    dlg->gui_stop();
    EXPECT_FALSE(dlg->isCapturing());
    EXPECT_EQ(events->stopped, 1);
    const QStringList stopLines = trace.take();
    ASSERT_EQ(stopLines.size(), 1) << "no error on the way";
    EXPECT_TRUE(stopLines.at(0).startsWith(QStringLiteral("Stopping data log at ")));

    // Levels in dBm and dB; one closed step.
    EXPECT_NEAR(formOf(dlg)->logView()->overallMinimum(0), -10, 1e-9);
    EXPECT_NEAR(formOf(dlg)->logView()->overallMaximum(0), 10, 1e-9);
    // The feed "Average" has unit 1, so it is logged as a ratio in dB: 10 * log10(0.5) = -3.0103.
    EXPECT_NEAR(formOf(dlg)->logView()->overallMaximum(2), -3.0103, 1e-4);
    const QStringList lines = readLines(file(QStringLiteral("run-Continuous.csv")));
    // The value of 1e-4 W opened the second step. A stop by hand does not write a step that is
    // still open, so the file has one line although the view has all values.
    ASSERT_EQ(lines.size(), 1);
    const QStringList fields = lines.at(0).split(QStringLiteral(" ; "));
    // Two leading fields, then minimum, maximum and mean for each of the two channels, then two
    // closing fields: ten in all. Field 1 is the end of the step in seconds.
    ASSERT_EQ(fields.size(), 2 + 3 * 2 + 1 + 1);
    EXPECT_EQ(fields.at(1), QStringLiteral("1"));
    EXPECT_EQ(fields.at(2).toDouble(), 0) << "minimum of 0 dBm and 10 dBm";
    EXPECT_EQ(fields.at(3).toDouble(), 10);
    // The mean is taken over the logged levels and not over watts: (0 + 10) / 2 = 5, where the
    // mean power of 5.5 mW would give 7.4 dBm.
    EXPECT_EQ(fields.at(4).toDouble(), 5);
    EXPECT_EQ(fields.at(8), QString());

    // Idle again: every file control on, whatever "Log to File" says.
    dlg->cb_logfile->setChecked(false);
    dlg->gui_start();
    dlg->gui_stop();
    EXPECT_TRUE(dlg->le_filename->isEnabled());
    EXPECT_TRUE(dlg->pb_selectfile->isEnabled());
    EXPECT_TRUE(dlg->le_timestep->isEnabled());
    // Sets the file controls by the state passed in. After a stop they are all on although the box
    // is unticked, and this call brings them back in line with it.
    dlg->gui_setfilestate(0);
    EXPECT_FALSE(dlg->le_filename->isEnabled());
    EXPECT_TRUE(dlg->cb_measurement->isEnabled());
    EXPECT_TRUE(dlg->pb_start->isEnabled());
    EXPECT_FALSE(dlg->pb_stop->isEnabled());

    // Stopping while idle does nothing at all.
    trace.clear();
    dlg->gui_stop();
    // The two stops counted are those of the two recordings; the third call came while idle and
    // raised no signal.
    EXPECT_EQ(events->stopped, 2);
    EXPECT_TRUE(trace.take().isEmpty());
}

TEST_F(DataLogDlgTest, LogPowerConversionByUnit)
{
    const struct {
        const char* name;
        const char* item;
        double value;
        double logged;
    } cases[] = {
        {"Continuous:Pav:W", "Pav [W]", 1e-3, 0.0},
        {"Continuous:Pav:W", "Pav [W]", 0.0, -199.99},
        {"Continuous:Pav,rel:1", "Pav,rel", 0.5, -3.0103},
        {"Continuous:Pav,rel:%", "Pav,rel [%]", -500.0, -199.99},
        {"Continuous:Pav,rel:%", "Pav,rel [%]", 12.5, 12.5},
        {"Trace:Pulse Ptop:dBm", "Pulse Ptop [dBm]", -20.0, -20.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DataSinkChannelName n = DataSinkChannelName::parse(QLatin1String(c.name));
        // The source has to be set first, because a selector offers just the feeds of the chosen
        // measurement.
        dlg->cb_measurement->setCurrentText(n.measurement);
        choose(4, QLatin1String(c.item));
        dlg->gui_start();
        publisher.send(QLatin1String(c.name), c.value, 1.0);
        // The start cleared the view, so the maximum is the one value of this case and nothing
        // from the case before.
        EXPECT_NEAR(formOf(dlg)->logView()->overallMaximum(4), c.logged, 1e-4);
        dlg->gui_stop();
    }
    // Switched off, values pass unchanged (a floor included).
    dlg->cb_measurement->setCurrentText(QStringLiteral("Continuous"));
    choose(4, QStringLiteral("Pav [W]"));
    dlg->cb_logpower->setChecked(false);
    dlg->gui_start();
    publisher.send(kPav, 0.0, 1.0);
    // With the conversion off, 0 W is logged as 0 and not as the floor of -199.99.
    EXPECT_EQ(formOf(dlg)->logView()->overallMaximum(4), 0.0);
    EXPECT_EQ(formOf(dlg)->logView()->traceYMax(4), 20.0);
    dlg->gui_stop();
}

TEST_F(DataLogDlgTest, ValuesOfOtherFeedsAreIgnoredAndEqualTimesAccepted)
{
    choose(0, QStringLiteral("Pav [W]"));
    choose(1, QStringLiteral("Pav [W]"));
    publisher.send(kPav, 1, 1.0); // not recording
    TraceLines trace;
    dlg->gui_start();
    // The three ignored values carry later times than those that follow. They must not count for
    // the order check, or the value at 5.0 would end the recording as out of order.
    publisher.send(kGate, 1e-3, 50.0);                          // another measurement
    publisher.send(kPpk, 1e-3, 40.0);                           // a feed no channel takes
    publisher.send(QStringLiteral("Continuous:Pav:dBm"), 1, 30); // same quantity, other unit
    // A time stamp that is no finite number drops the value without an error and leaves no trace
    // in the order check either.
    publisher.send(kPav, 1e-3, std::numeric_limits<double>::quiet_NaN());
    publisher.send(kPav, 1e-3, std::numeric_limits<double>::infinity());
    publisher.send(kPav, 1e-3, 5.0);
    // The same time as the value before it is allowed; the order is broken by an earlier time, not
    // by an equal one.
    publisher.send(kPav, 1e-2, 5.0);
    // A fourth part in the name is ignored, so this value counts as Pav in W. The maximum of 20
    // dBm below comes from it: 10 * log10(0.1) + 30.
    publisher.send(QStringLiteral("Continuous:Pav:W:extra"), 1e-1, 5.5);
    EXPECT_TRUE(dlg->isCapturing());
    EXPECT_TRUE(trace.take(Tracer::Error).isEmpty());
    EXPECT_TRUE(formOf(dlg)->logView()->binIndex(0) == 0 && formOf(dlg)->logView()->overallMaximum(0) == 0.0)
        << "two channels on one feed: only the higher one logs";
    EXPECT_NEAR(formOf(dlg)->logView()->overallMaximum(1), 20, 1e-9);
    // The log time runs from the first accepted value: 5.5 - 5.0 = 0.5 s.
    EXPECT_NEAR(formOf(dlg)->logView()->latestTime(), 0.5, 1e-9);
}

TEST_F(DataLogDlgTest, ValuesWithoutANumberAreDroppedAndTheRecordingGoesOn)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Both modes are run because the value takes a different way through each: with log power on
    // it is turned into a level first, otherwise it is logged as it came.
    for (const bool logPower : {true, false}) {
        SCOPED_TRACE(logPower ? "log power" : "linear");
        dlg->cb_measurement->setCurrentText(QStringLiteral("Continuous"));
        choose(0, QStringLiteral("Pav [W]"));
        dlg->cb_logpower->setChecked(logPower);
        logToFile(file(QStringLiteral("nan.csv")), 0.5);
        TraceLines trace;
        dlg->gui_start();
        publisher.send(kPav, 1e-3, 1.0);
        publisher.send(kPav, nan, 1.2);
        publisher.send(kPav, inf, 1.4);
        publisher.send(kPav, -inf, 1.6);
        publisher.send(kPav, 1e-2, 2.0);
        EXPECT_TRUE(dlg->isCapturing());
        // The second round overwrites nan.csv, which is traced as a warning, so errors alone are
        // looked at here.
        EXPECT_TRUE(trace.take(Tracer::Error).isEmpty());
        // The values at 1.0 and 2.0 are one second apart. Had one of the bad values ended the
        // recording, the latest time would have stayed at 0.
        EXPECT_NEAR(formOf(dlg)->logView()->latestTime(), 1.0, 1e-9) << "the value after the NaN is recorded";
        EXPECT_NEAR(formOf(dlg)->logView()->overallMaximum(0), logPower ? 10.0 : 1e-2, 1e-9);
        // The minimum must be that of the two real values. A negative infinity let through would
        // show here.
        EXPECT_NEAR(formOf(dlg)->logView()->overallMinimum(0), logPower ? 0.0 : 1e-3, 1e-9);
        dlg->gui_stop();
        for (const QString& line : readLines(file(QStringLiteral("nan.csv")))) {
            EXPECT_FALSE(line.contains(QLatin1String("nan"), Qt::CaseInsensitive)) << line.toStdString();
            EXPECT_FALSE(line.contains(QLatin1String("inf"), Qt::CaseInsensitive)) << line.toStdString();
        }
    }
}

TEST_F(DataLogDlgTest, TheFirstValueTakesTheStopwatchAndLaterOnesTheirTimeStamps)
{
    choose(0, QStringLiteral("Pav [W]"));
    dlg->gui_start();
    // The log started 5 s before the measurement's first reading at 0.25 s.
    clock.setMs(5000);
    // The first value is placed where the stopwatch stands, at 5.0 s, whatever its own stamp says.
    // Its stamp of 0.25 becomes the reference for the later ones.
    publisher.send(kPav, 1e-3, 0.25);
    EXPECT_NEAR(formOf(dlg)->logView()->latestTime(), 5.0, 1e-9);
    clock.setMs(9000);
    // The later value is placed by the difference of the stamps, 5.0 + (0.75 - 0.25) = 5.5 s, so
    // the stopwatch at 9 s has no influence.
    publisher.send(kPav, 1e-3, 0.75);
    EXPECT_NEAR(formOf(dlg)->logView()->latestTime(), 5.5, 1e-9) << "the reading's own time, not the arrival";
}

TEST_F(DataLogDlgTest, EachReceiveErrorStopsFirstThenLogsOnce)
{
    struct Case {
        const char* error;
        bool toFile;
        std::function<void(FakePublisher&)> feed;
        bool viewWithoutMemory = false;
    };
    // The first two names lack their quantity and their unit. The second one belongs to a
    // measurement that is not the chosen source and is still an error, so a name is checked before
    // the source is compared.
    const Case cases[] = {
        {"Invalid data telegram send to data log.", false,
         [](FakePublisher& p) { p.send(QStringLiteral("Continuous::W"), 1, 1); }},
        {"Invalid data telegram send to data log.", false,
         [](FakePublisher& p) { p.send(QStringLiteral("Trace:Gate Pav"), 1, 1); }},
        {"Data log telegrams received in wrong order.", false,
         [](FakePublisher& p) {
             p.send(kPav, 1, 5);
             // The order is checked over all the chosen feeds together. This is the first value of
             // its own channel, but it is older than the last one of Pav.
             p.send(kCount, 1, 4.5);
         }},
        {"Cannot add data telegram to log memory.", false, [](FakePublisher& p) { p.send(kPav, 1, 100); }, true},
        {"Cannot write data telegram to log file.", true,
         [](FakePublisher& p) {
             p.send(kPav, 1, 0.5);
             // Nothing is written until a step ends. The second value comes 1.5 s after the first
             // and closes the first step, and that write is the one that fails.
             p.send(kPav, 1, 2.0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // The view gets its memory while the form is made, so the switch must be set before SetUp.
        // It is taken back right after, because it is static and would affect later windows.
        CWidgetLog::setAllocationFailureForTesting(c.viewWithoutMemory);
        SetUp();
        CWidgetLog::setAllocationFailureForTesting(false);
        choose(0, QStringLiteral("Pav [W]"));
        choose(1, QStringLiteral("Average"));
        // A disk with room for no line at all. It is there in every case, but matters just to the
        // one that logs to a file.
        FillingDisk fullDisk(0);
        if (c.toFile)
            logToFile(file(QStringLiteral("x.csv")));
        dlg->gui_start();
        ASSERT_TRUE(dlg->isCapturing());
        TraceLines trace;
        c.feed(publisher);
        // The recording ends within the send itself, without the event loop having to run.
        EXPECT_FALSE(dlg->isCapturing());
        // Nothing more after the stop.
        publisher.send(QStringLiteral("::"), 1, 0);
        // A broken name and a time that runs backwards would both be errors in a running
        // recording. After the stop they must add no line and no second stop.
        publisher.send(kPav, 1, 0);
        const QStringList lines = trace.take();
        ASSERT_GE(lines.size(), 2);
        // The stop is traced before the error, so the reason is the last line a user sees. The
        // lines are counted from the end because others may come first.
        EXPECT_TRUE(lines.at(lines.size() - 2).startsWith(QStringLiteral("Stopping data log at ")))
            << lines.join(QLatin1Char('|')).toStdString();
        // A failed write names the file and why.
        const QString said = c.toFile ? QStringLiteral("%1 The data log '%2' could not be written: the disk is full.")
                                            .arg(QLatin1String(c.error), file(QStringLiteral("x.csv")))
                                      : QLatin1String(c.error);
        EXPECT_EQ(lines.last(), said);
        EXPECT_EQ(lines.count(said), 1);
        EXPECT_EQ(events->stopped, 1);
        EXPECT_TRUE(dlg->pb_start->isEnabled());
    }
}

TEST_F(DataLogDlgTest, ALongCaptureRunsItsDaysAndTakesAValueThirtyDaysIn)
{
    choose(0, QStringLiteral("Pav [W]"));
    // With 23:59 added this is the longest time the test covers: 99 * 86400 + 86340 = 8639940 s,
    // which the trace prints as 8.63994e+06.
    dlg->sb_days->setValue(99);
    dlg->te_logtime->setTime(QTime(23, 59));
    logToFile(file(QStringLiteral("long.csv")), 600);
    TraceLines trace;
    dlg->gui_start();
    ASSERT_TRUE(dlg->isCapturing());
    EXPECT_TRUE(trace.take(Tracer::Info).contains(QStringLiteral("   Log will turn off after 8.63994e+06 seconds")));
    EXPECT_EQ(dlg->captureDeadline(), 99 * 86400.0 + 23 * 3600 + 59 * 60 + 1);
    ASSERT_TRUE(dlg->captureTimer().isActive());
    // A QTimer takes its interval as an int in milliseconds, which ends at about 24.8 days. The
    // wait is therefore split into pieces of at most one day.
    EXPECT_EQ(dlg->captureTimer().interval(), 24 * 3600 * 1000);
    // An interval that had overflowed could fire at once; running the event loop gives it the
    // chance to do so before the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg->isCapturing()) << "does not end at once";

    const double thirtyDays = 30 * 86400.0;
    publisher.send(kPav, 1e-3, 0.0);
    publisher.send(kPav, 1e-2, thirtyDays);
    EXPECT_TRUE(dlg->isCapturing());
    EXPECT_EQ(formOf(dlg)->logView()->latestTime(), thirtyDays);
    EXPECT_EQ(formOf(dlg)->logView()->overallMaximum(0), 10.0);
    EXPECT_TRUE(trace.take(Tracer::Error).isEmpty());

    // Each wait ends on the stopwatch; the last one a second after the capture time.
    clock.setMs(qint64(thirtyDays) * 1000);
    // Called by hand in place of the timer's timeout. After thirty days the end is still far off,
    // so the next wait is a full day again.
    dlg->checkCaptureTime();
    EXPECT_TRUE(dlg->isCapturing());
    EXPECT_EQ(dlg->captureTimer().interval(), 24 * 3600 * 1000);
    // With 250 ms left the wait is shortened to exactly that, so the recording does not run on to
    // the end of another day.
    clock.setMs(qint64(dlg->captureDeadline() * 1000) - 250);
    dlg->checkCaptureTime();
    EXPECT_TRUE(dlg->isCapturing());
    EXPECT_EQ(dlg->captureTimer().interval(), 250);
    clock.setMs(qint64(dlg->captureDeadline() * 1000));
    dlg->checkCaptureTime();
    EXPECT_FALSE(dlg->isCapturing());
    EXPECT_EQ(events->stopped, 1);

    const QStringList lines = readLines(file(QStringLiteral("long.csv")));
    // Every step up to the one that holds the value thirty days in, which the
    // end of the capture time writes.
    ASSERT_EQ(lines.size(), 30 * 86400 / 600);
    // The steps between the two values have no new data. They are written all the same and marked
    // as old, so the file has no gaps in time.
    EXPECT_TRUE(lines.at(lines.size() - 2).contains(QStringLiteral(" ; Old Data 1  ; ")));
    EXPECT_FALSE(lines.last().contains(QStringLiteral("Old Data"))) << lines.last().toStdString();
}

// A timed recording that runs to its end: the first value past the capture
// time ends it without an error, the view holds every value before it and
// the file every step of the span, the last one too.
TEST_F(DataLogDlgTest, ARecordingThatReachesItsCaptureTimeEndsQuietlyWithItsWholeSpan)
{
    choose(0, QStringLiteral("Pav [W]"));
    dlg->te_logtime->setTime(QTime(0, 1));
    logToFile(file(QStringLiteral("span.csv")));
    TraceLines trace;
    dlg->gui_start();
    ASSERT_TRUE(dlg->isCapturing());
    // Values every 250 ms, with the last moments of the span arriving a poll
    // after the capture time on the window's stopwatch.
    for (int ms = 0; ms < 60000; ms += 250)
        publisher.send(kPav, 1e-3 * (1 + ms / 60000.0), ms / 1000.0);
    clock.setMs(60020);
    // The stopwatch is already past 60 s, but the value's own stamp is within the span. The extra
    // second of the timer leaves room for such late arrivals.
    publisher.send(kPav, 1e-3, 59.999);
    EXPECT_TRUE(dlg->isCapturing());
    // A stamp equal to the capture time is already past the span: this value ends the recording
    // and is not logged itself, as the latest time of 59.999 shows.
    publisher.send(kPav, 1e-3, 60.0);
    EXPECT_FALSE(dlg->isCapturing());
    EXPECT_EQ(events->stopped, 1);
    EXPECT_TRUE(trace.take(Tracer::Error).isEmpty());

    EXPECT_DOUBLE_EQ(formOf(dlg)->logView()->latestTime(), 59.999);
    // The values rise until the last one of the loop, sent at 59750 ms. The 1e-3 W sent after it
    // is lower, so that one sets the maximum.
    EXPECT_NEAR(formOf(dlg)->logView()->overallMaximum(0), 10 * std::log10(1 + 59750 / 60000.0), 1e-9);
    const QStringList lines = readLines(file(QStringLiteral("span.csv")));
    ASSERT_EQ(lines.size(), 60) << "one line per second of the span";
    EXPECT_EQ(lines.last().split(QStringLiteral(" ; ")).at(1), QStringLiteral("60"));
    EXPECT_FALSE(lines.last().contains(QStringLiteral("Old Data")));

    // Nothing more arrives: the timer's end a second later writes the step
    // that holds values too.
    SetUp();
    choose(0, QStringLiteral("Pav [W]"));
    dlg->te_logtime->setTime(QTime(0, 1));
    logToFile(file(QStringLiteral("quiet.csv")), 10);
    // The stopwatch still stands at 60020 from the first recording and goes back to 0 before this
    // start.
    clock.setMs(0);
    dlg->gui_start();
    publisher.send(kPav, 1e-3, 0.0);
    publisher.send(kPav, 1e-3, 55.0);
    clock.setMs(61000);
    dlg->checkCaptureTime();
    EXPECT_FALSE(dlg->isCapturing());
    EXPECT_TRUE(trace.take(Tracer::Error).isEmpty());
    // Steps of 10 s over 60 s make six lines. The value at 55 s lies in the sixth, which was still
    // open when the deadline came and is written at the end.
    EXPECT_EQ(readLines(file(QStringLiteral("quiet.csv"))).size(), 6);
}

TEST_F(DataLogDlgTest, TheCaptureTimerEndsTheRecordingOneSecondAfterTheCaptureTime)
{
    choose(0, QStringLiteral("Pav [W]"));
    dlg->te_logtime->setTime(QTime(0, 1));
    dlg->gui_start();
    EXPECT_EQ(dlg->captureTimer().interval(), 61000);
    // One millisecond short of the deadline the check must not stop the recording, but wait again.
    clock.setMs(60999);
    dlg->checkCaptureTime();
    EXPECT_TRUE(dlg->isCapturing());
    clock.setMs(61000);
    dlg->checkCaptureTime();
    EXPECT_FALSE(dlg->isCapturing());
    // A late timeout after the end must do nothing; the count of one stop shows that it raised no
    // second signal.
    dlg->checkCaptureTime();
    EXPECT_EQ(events->stopped, 1);
}

TEST_F(DataLogDlgTest, EndOfMeasurementAndAClearedViewEndTheRecording)
{
    choose(0, QStringLiteral("Pav [W]"));
    dlg->gui_start();
    // The end of the measurement ends the recording like a stop by hand, and is counted as a stop
    // below.
    dlg->all_stopped();
    EXPECT_FALSE(dlg->isCapturing());

    dlg->gui_start();
    // Clear(true) asks before it clears, and the prompter answers from its queue, so the answer
    // has to be put there before the call.
    prompter.buttonAnswers << QMessageBox::No;
    formOf(dlg)->logView()->Clear(true);
    EXPECT_TRUE(dlg->isCapturing()) << "the user kept the log";
    prompter.buttonAnswers << QMessageBox::Yes;
    formOf(dlg)->logView()->Clear(true);
    // Clearing the view takes the data of the running recording away, so a Yes ends it as well.
    EXPECT_FALSE(dlg->isCapturing());
    EXPECT_EQ(events->started, 2);
    EXPECT_EQ(events->stopped, 2);
}

// The chart names the source it records, whichever window started last;
// before the first value its extremes are no numbers.
// Before the first recording the chart shows the capture time the panel
// holds and no start time; a recording brings its start and keeps its span.
TEST_F(DataLogDlgTest, BeforeTheFirstRecordingTheChartShowsThePanelsCaptureTimeAndNoStart)
{
    // Matches a start time as the chart draws it: two numbers with a dot, then hours, minutes and
    // seconds.
    const QRegularExpression stamp(QStringLiteral("^\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
    CWidgetLog* view = formOf(dlg)->logView();
    dlg->resize(700, 500);
    // Draws the view into a recording device and returns the texts, so that the labels can be
    // compared as strings. It has to be called again after each change.
    const auto shown = [&] {
        RecordingPaintDevice device(view->size());
        view->render(&device);
        return device.texts();
    };
    dlg->te_logtime->setTime(QTime(0, 20));
    EXPECT_DOUBLE_EQ(view->timeSpan(), 1200);
    QStringList texts = shown();
    // A span of 1200 s is labelled as hours, minutes and seconds, while the 180 s used below are
    // labelled in seconds.
    EXPECT_TRUE(texts.contains(QStringLiteral("  00:20:00"))) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.filter(stamp).isEmpty()) << texts.join('|').toStdString();
    dlg->te_logtime->setTime(QTime(0, 3));
    EXPECT_TRUE(shown().contains(QStringLiteral("  180 s")));

    choose(0, QStringLiteral("Pav [W]"));
    dlg->gui_start();
    publisher.send(kPav, 1e-3, 1.0);
    dlg->gui_stop();
    texts = shown();
    EXPECT_EQ(texts.filter(stamp).size(), 1) << texts.join('|').toStdString();
    // The recording's span stays with its values.
    dlg->te_logtime->setTime(QTime(0, 20));
    // After a recording the time field no longer moves the span, as the values on the chart would
    // otherwise be shown against a scale they were not recorded on.
    EXPECT_DOUBLE_EQ(view->timeSpan(), 180);
    EXPECT_TRUE(shown().contains(QStringLiteral("  180 s")));
}

TEST_F(DataLogDlgTest, TheChartNamesItsSourceAndShowsNoExtremesBeforeData)
{
    choose(0, QStringLiteral("Pav [W]"));
    // A headline from another window arrives just before the start. The chart must keep to the
    // source chosen in this window.
    dlg->slot_datasink_setHeadline(QStringLiteral("Multi Channel"));
    dlg->gui_start();
    dlg->resize(700, 500);
    RecordingPaintDevice device(formOf(dlg)->logView()->size());
    formOf(dlg)->logView()->render(&device);
    QString texts = device.texts().join(QLatin1Char('|'));
    EXPECT_TRUE(texts.contains(QStringLiteral("Continuous"))) << texts.toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("Multi Channel"))) << texts.toStdString();
    // Before the first value there is no maximum or minimum, and dashes are drawn in place of a
    // number that could be taken for a reading.
    EXPECT_TRUE(device.findText(QStringLiteral("MAX    ---"))) << texts.toStdString();
    EXPECT_TRUE(device.findText(QStringLiteral("MIN    ---"))) << texts.toStdString();

    publisher.send(kPav, 1e-3, 1.0);
    // The device keeps the texts of earlier drawings, so it is emptied first; otherwise the dashes
    // from before would still be found.
    device.clear();
    formOf(dlg)->logView()->render(&device);
    texts = device.texts().join(QLatin1Char('|'));
    EXPECT_TRUE(device.findText(QStringLiteral("MAX   0.00"))) << texts.toStdString();

    // Another source: the chart says so before the next start.
    dlg->gui_stop();
    dlg->cb_measurement->setCurrentText(QStringLiteral("Trace"));
    device.clear();
    formOf(dlg)->logView()->render(&device);
    EXPECT_TRUE(device.texts().join(QLatin1Char('|')).contains(QStringLiteral("Trace")));
}

// Linux's full device stands for a full disk: the file door opens regular
// files only, so the test hands it to the log itself.
struct FullDeviceForTheWindow {
    FullDeviceForTheWindow()
    {
        DataLogFile::setDeviceFactoryForTesting(
            [](const QString&) { return std::make_unique<QFile>(QStringLiteral("/dev/full")); });
    }
    // The factory is set through a static call and would outlive the test. The destructor takes it
    // back, also when a failed assertion leaves the test early.
    ~FullDeviceForTheWindow() { DataLogFile::setDeviceFactoryForTesting(nullptr); }
};

TEST_F(DataLogDlgTest, AFullDiskStopsTheRecordingOnceAndKeepsTheLinesWritten)
{
    choose(0, QStringLiteral("Pav [W]"));
    const QString path = file(QStringLiteral("disk.csv"));
    for (const bool cutShort : {false, true}) {
        SCOPED_TRACE(cutShort);
        // The disk has room for four lines. The second argument changes how the fifth one fails;
        // in both ways the file must end with four whole lines.
        FillingDisk disk(4, cutShort);
        logToFile(path);
        dlg->gui_start();
        TraceLines trace;
        publisher.send(kPav, 1e-3, 0.0);
        // After the value at 0 the others come at 0.5, 1.5, 2.5 and so on, one in each step. The
        // value at 5.5 closes the fifth step, whose line no longer fits, and the loop ends with
        // the recording.
        for (int s = 0; s < 10 && dlg->isCapturing(); ++s)
            publisher.send(kPav, 1e-3 * (s + 1), 0.5 + s);
        EXPECT_FALSE(dlg->isCapturing());
        const QStringList errors = trace.take(Tracer::Error);
        EXPECT_EQ(errors, QStringList{QStringLiteral("Cannot write data telegram to log file. The data log '%1' could "
                                                     "not be written: the disk is full.")
                                          .arg(path)});
        const QStringList lines = readLines(path);
        ASSERT_EQ(lines.size(), 4);
        for (int i = 0; i < 4; ++i) {
            const QStringList f = lines.at(i).split(QStringLiteral(" ; "));
            ASSERT_EQ(f.size(), 7);
            EXPECT_EQ(f.at(1).toInt(), i + 1);
            EXPECT_NEAR(f.at(4).toDouble(), 10 * std::log10(1e-3 * (i + 1)) + 30, 1e-4);
        }
    }
    EXPECT_EQ(events->stopped, 2);

    // Linux's full device: every write fails.
    const FullDeviceForTheWindow full;
    logToFile(QStringLiteral("/dev/full"));
    TraceLines trace;
    dlg->gui_start();
    ASSERT_TRUE(dlg->isCapturing());
    publisher.send(kPav, 1e-3, 0.0);
    // 1.5 s after the first value the first step closes and is written, and the device refuses it.
    // The start itself had succeeded, so the fault shows up here.
    publisher.send(kPav, 1e-3, 1.5);
    EXPECT_FALSE(dlg->isCapturing());
    EXPECT_EQ(trace.take(Tracer::Error), QStringList{QStringLiteral("Cannot write data telegram to log file. The data "
                                                                    "log '/dev/full' could not be written: the disk "
                                                                    "is full.")});
    EXPECT_EQ(events->stopped, 3);
}

TEST_F(DataLogDlgTest, EveryStartNamesItsFileAnewAndReplacesAnOldOne)
{
    choose(0, QStringLiteral("Pav [W]"));
    logToFile(file(QStringLiteral("kvn-%m-%d-%t.csv")));
    dlg->gui_start();
    dlg->gui_stop();
    const QStringList made = QDir(dir.path()).entryList(QStringList{"*.csv"}, QDir::Files);
    ASSERT_EQ(made.size(), 1);
    // %m becomes the measurement, %d eight digits and %t six digits, so a name made of them
    // differs from one start to the next.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^kvn-Continuous-\\d{8}-\\d{6}\\.csv$")).match(made.first()).hasMatch())
        << made.first().toStdString();

    const QString fixed = file(QStringLiteral("same.csv"));
    logToFile(fixed);
    dlg->gui_start();
    publisher.send(kPav, 1, 0.5);
    publisher.send(kPav, 1, 2.0);
    dlg->gui_stop();
    // The two values are 1.5 s apart, so one step of 1 s is closed and written. The second one is
    // still open at the stop and is left out.
    ASSERT_EQ(readLines(fixed).size(), 1);
    TraceLines trace;
    dlg->gui_start();
    EXPECT_EQ(trace.take(Tracer::Warning), QStringList{QStringLiteral("OVERWRITING EXISTING FILE")});
    dlg->gui_stop();
    // The old file is emptied when the recording starts and not at its first line, so a recording
    // cut short leaves an empty file and no old data.
    EXPECT_TRUE(readLines(fixed).isEmpty()) << "a recording stopped before its first step end";

    // Closing the window closes the file quietly.
    dlg->gui_start();
    publisher.send(kPav, 1, 0.5);
    publisher.send(kPav, 1, 2.0);
    trace.clear();
    // The window is destroyed while it records. The line already written must be in the file, but
    // no stop is traced and no signal sent.
    dlg.reset();
    EXPECT_TRUE(trace.take().isEmpty());
    // The three stops are the three calls of gui_stop above; destroying the window adds none.
    EXPECT_EQ(events->stopped, 3);
    EXPECT_EQ(readLines(fixed).size(), 1);
}

TEST_F(DataLogDlgTest, PrintoutGoesThroughThePrintDialog)
{
    choose(0, QStringLiteral("Pav [W]"));
    dlg->gui_start();
    publisher.send(kPav, 1e-3, 0.5);
    publisher.send(kPav, 2e-3, 20.5);
    const QString pdf = file(QStringLiteral("print.pdf"));
    TraceLines trace;
    // The queue of answers is empty, which counts as a cancelled dialog. The question is still
    // recorded, so two are found at the end.
    dlg->hardcopy(false, 0, 0);
    EXPECT_FALSE(QFile::exists(pdf)) << "cancelled";
    prompter.printAnswers << pdf;
    dlg->hardcopy(true, 640, 480);
    ASSERT_TRUE(QFile::exists(pdf));
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_GT(bytes.size(), 10000) << "chart and logo";
    ASSERT_EQ(prompter.asked.size(), 2);
    EXPECT_EQ(prompter.asked.at(1).kind, QStringLiteral("print"));
    EXPECT_TRUE(trace.take().isEmpty());
    // The view is switched to its print look for the output only; it has to be back in its screen
    // look afterwards.
    EXPECT_FALSE(formOf(dlg)->logView()->bPrintMode);
}

TEST_F(DataLogDlgTest, ClipboardImageAndItsMessage)
{
    dlg->copytoclipboard(false, true, 400, 300);
    const QImage image = QApplication::clipboard()->image();
    EXPECT_EQ(image.size(), QSize(400, 300));
    EXPECT_EQ(events->messages, QStringList{QStringLiteral("Graphics copied to clipboard")});
    EXPECT_FALSE(formOf(dlg)->logView()->bPrintMode);
    dlg->copytoclipboard(true, false, 400, 300);
    // With these flags the picture has twice the width and height asked for: 400 x 300 becomes 800
    // x 600.
    EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(800, 600));

    // A size from a hand-edited settings file beyond any output's need is
    // refused, for the clipboard and the printout alike.
    TraceLines trace;
    events->messages.clear();
    dlg->copytoclipboard(false, true, 100000, 300);
    dlg->hardcopy(true, 300, 100000);
    // The refused copy must leave the clipboard as it was, so the picture of the call before is
    // still there.
    EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(800, 600));
    EXPECT_TRUE(events->messages.isEmpty());
    EXPECT_TRUE(prompter.asked.isEmpty()) << "no print dialog";
    const QStringList lines = trace.takeErrors();
    // One error for the clipboard and one for the printout, though one size was too wide and the
    // other too high.
    EXPECT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.join('\n').contains(QStringLiteral("Picture size 100000 x 300 not allowed."))) << lines.join('\n').toStdString();
}

TEST_F(DataLogDlgTest, SaveDataAndTheLogFileDialog)
{
    choose(0, QStringLiteral("Pav [W]"));
    dlg->gui_start();
    publisher.send(kPav, 1e-3, 0.5);
    dlg->gui_stop();

    TraceLines trace;
    dlg->savedata(QStringLiteral(";"));
    EXPECT_TRUE(trace.take().isEmpty()) << "cancelled";
    // Two answers for the next two calls: a name without an ending, and one in a folder that does
    // not exist.
    prompter.fileAnswers << file(QStringLiteral("export")) << file(QStringLiteral("gone/export.csv"));
    dlg->savedata(QStringLiteral(";"));
    // A name without an ending gets ".csv" added.
    EXPECT_TRUE(QFile::exists(file(QStringLiteral("export.csv"))));
    dlg->savedata(QStringLiteral(";"));
    EXPECT_EQ(trace.take(Tracer::Error), QStringList{QStringLiteral("Cannot write the data file '")
                                                     + file(QStringLiteral("gone/export.csv"))
                                                     + "': it does not exist."});
    // Entry 0 is the cancelled dialog, so the first one that was answered is entry 1.
    EXPECT_EQ(prompter.asked.at(1).title, QStringLiteral("Save data as"));
    EXPECT_EQ(prompter.asked.at(1).dir, QDir::home().filePath(QStringLiteral("data.csv")));
    EXPECT_EQ(prompter.asked.at(1).text, QStringLiteral("Text (*.csv *.txt)"));

    prompter.asked.clear();
    dlg->le_filename->setPlainText(QStringLiteral("kept"));
    dlg->gui_setlogfile();
    // A cancelled dialog must leave the name that was there and not empty the field.
    EXPECT_EQ(dlg->le_filename->toPlainText(), QStringLiteral("kept"));
    prompter.fileAnswers << file(QStringLiteral("chosen")) << file(QStringLiteral("chosen.txt"));
    dlg->gui_setlogfile();
    EXPECT_EQ(dlg->le_filename->toPlainText(), file(QStringLiteral("chosen.csv")));
    dlg->gui_setlogfile();
    // An ending the user gave is kept, so "chosen.txt" does not become "chosen.txt.csv".
    EXPECT_EQ(dlg->le_filename->toPlainText(), file(QStringLiteral("chosen.txt")));
    ASSERT_EQ(prompter.asked.size(), 3);
    EXPECT_EQ(prompter.asked.at(0).title, QStringLiteral("Select log file"));
    EXPECT_EQ(prompter.asked.at(0).dir, QDir::home().filePath(QStringLiteral("data.csv")));
}

// A logger never opened writes back exactly what it read, the view's cursor
// lines included, and makes no form for it; opened, its fields and view
// show the stored values, and what the user changes there is written.
TEST(DataLogDlgNeverOpened, WritesBackWhatItReadAndShowsItOnceOpened)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString stored = dir.filePath(QStringLiteral("stored.ini"));
    {
        QSettings s(stored, QSettings::IniFormat);
        s.setValue(QStringLiteral("Log/log.val.h"), 3);
        s.setValue(QStringLiteral("Log/log.val.m"), 20);
        s.setValue(QStringLiteral("Log/log.val.d"), 4);
        s.setValue(QStringLiteral("Log/log.val.meas"), QStringLiteral("Trace"));
        for (int k = 1; k <= DataLogDlg::kChannels; ++k)
            s.setValue(QStringLiteral("Log/log.val.ch%1").arg(k), k == 2 ? QStringLiteral("Gate Pav:W") : QStringLiteral("OFF:1"));
        s.setValue(QStringLiteral("Log/log.state.file"), 1);
        s.setValue(QStringLiteral("Log/log.val.file"), QStringLiteral("run-%t.csv"));
        s.setValue(QStringLiteral("Log/log.val.step"), 0.25);
        s.setValue(QStringLiteral("Log/log.val.logpow"), 0);
        s.setValue(QStringLiteral("LogView/logv.val.csrv1"), 12.5);
        s.setValue(QStringLiteral("LogView/logv.val.csrv2"), 40.0);
        s.setValue(QStringLiteral("LogView/logv.val.csrhen"), 1);
        s.setValue(QStringLiteral("LogView/logv.val.csrven"), 1);
    }
    // The counter is shared by all windows in the process, and other tests may have raised it, so
    // just its change matters here.
    const int formsBefore = BaseDlg::formsMadeOnFirstShow();
    DataLogDlg dlg(nullptr, Qt::WindowFlags());
    datasinktest::FakePublisher publisher;
    publisher.wireTo(&dlg);
    publisher.announce({QStringLiteral("Continuous:Pav:W"), QStringLiteral("Trace:Gate Pav:W")});
    {
        QSettings s(stored, QSettings::IniFormat);
        dlg.readSettings(&s);
    }
    const QString written = dir.filePath(QStringLiteral("written.ini"));
    {
        QSettings s(written, QSettings::IniFormat);
        dlg.writeSettings(&s);
    }
    // Writing the settings must not build the form as a side effect, or closing the program would
    // make the form of a window nobody opened.
    EXPECT_FALSE(dlg.hasForm());
    EXPECT_EQ(BaseDlg::formsMadeOnFirstShow(), formsBefore);
    const QByteArray storedBytes = datasinktest::fileBytes(stored);
    // Two empty files would be equal as well, so the stored one has to hold something before the
    // comparison means anything.
    ASSERT_FALSE(storedBytes.isEmpty());
    // Comparing bytes also catches a key that was added or lost and a number written in another
    // form, such as 0.25 with more digits.
    EXPECT_EQ(datasinktest::fileBytes(written), storedBytes);

    dlg.ensureForm();
    EXPECT_EQ(dlg.te_logtime->time(), QTime(3, 20));
    EXPECT_EQ(dlg.sb_days->value(), 4);
    EXPECT_EQ(dlg.cb_ch_2->currentText(), QStringLiteral("Gate Pav [W]"));
    EXPECT_TRUE(dlg.cb_logfile->isChecked());
    EXPECT_EQ(dlg.le_filename->toPlainText(), QStringLiteral("run-%t.csv"));
    EXPECT_DOUBLE_EQ(dlg.le_timestep->doubleValue(), 0.25);
    EXPECT_FALSE(dlg.cb_logpower->isChecked());
    // The cursor lines belong to the view, which did not exist when the settings were read; the
    // window held them until now.
    EXPECT_DOUBLE_EQ(formOf(dlg).logView()->timeLine(0), 12.5);
    EXPECT_TRUE(formOf(dlg).logView()->timeLinesShown());

    dlg.sb_days->setValue(7);
    dlg.cb_logpower->setChecked(true);
    // With the form made, a change in a field goes through to the window's state, from which the
    // settings are written.
    EXPECT_EQ(dlg.state().days, 7);
    EXPECT_TRUE(dlg.state().logPower);
    // A field that was not touched keeps the stored value, so making the form has not put a
    // default in its place.
    EXPECT_EQ(dlg.state().fileName, QStringLiteral("run-%t.csv"));
}

} // namespace

// The form is made when the window is first shown; what reached the window
// before (announced channels, settings read) is in it then, in that order.
TEST(DataLogDlgForm, IsMadeOnFirstShowWithWhatCameBefore)
{
    QTemporaryDir dir;
    ScriptedUiPrompter prompter;
    DataLogDlg dlg(nullptr, Qt::WindowFlags());
    FakePublisher publisher;
    publisher.wireTo(&dlg);
    publisher.announce({QStringLiteral("Continuous:Pav:W"), QStringLiteral("Continuous:Ppk:W"),
                        QStringLiteral("Trace:Gate Pav:W"), QStringLiteral("Trace:Pulse Ptop:dBm")});
    QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    s.setValue(QStringLiteral("Log/log.val.meas"), QStringLiteral("Trace"));
    s.setValue(QStringLiteral("Log/log.val.ch3"), QStringLiteral("Gate Pav:W"));
    s.setValue(QStringLiteral("Log/log.val.d"), 2);
    dlg.readSettings(&s);
    // A channel announced after the settings were read must be kept too, without disturbing the
    // stored source and feed.
    publisher.announce({QStringLiteral("Continuous:Pav,rel:1")});
    EXPECT_FALSE(dlg.hasForm());
    EXPECT_TRUE(dlg.findChildren<QComboBox*>().isEmpty());
    // The settings panel exists before the form does, so the main window can ask for it without
    // making the form.
    EXPECT_EQ(dlg.getSettingsWidget()->objectName(), QStringLiteral("win_datalog_settings"));

    // Here showing the window makes the form, without the call of ensureForm that the fixture
    // uses.
    dlg.show();
    ASSERT_TRUE(dlg.hasForm());
    EXPECT_EQ(dlg.cb_measurement->currentText(), QStringLiteral("Trace"));
    EXPECT_EQ(dlg.cb_ch_3->currentText(), QStringLiteral("Gate Pav [W]"));
    EXPECT_EQ(dlg.sb_days->value(), 2);
    // Four channels came before the settings and one after them; none may be lost while there is
    // no form.
    EXPECT_EQ(dlg.channels().channelList().size(), 5);
    // The chart names the source chosen before, and the file's fields wait
    // for "Log to File".
    EXPECT_EQ(dlg.logView()->headline(), QStringLiteral("Trace"));
    for (QWidget* w : std::initializer_list<QWidget*>{dlg.le_filename, dlg.pb_selectfile, dlg.le_timestep})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    dlg.cb_logfile->setChecked(true);
    for (QWidget* w : std::initializer_list<QWidget*>{dlg.le_filename, dlg.pb_selectfile, dlg.le_timestep})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
}
