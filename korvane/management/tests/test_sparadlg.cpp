// The S-parameter editor against a simulated SCPI sensor through the
// stand-in VISA library: form states, the runs under the main window's lock,
// profile editing, backups, "Load Backup File" and the viewer.
#include "management/sparadlg.h"

#include "caldatatestsupport.h"
#include "management/qtwmxcaldata.h"
#include "management/sparaviewerdlg.h"
#include "managementtestsupport.h"
#include "sensortestsupport.h"

#include "foundation/uiprompter.h"
#include "sensor/records/csensordb.h"
#include "sensor/records/csensorpropdb.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QDirIterator>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include <sys/stat.h>

#include <cmath>
#include <limits>

using namespace caldatatest;
using scpisim::SimulatedScpiSensor;

namespace {

// The dialog's backup clock returns this moment, so a backup file name can be known before it is
// written: it becomes the stamp 20240506_070809. That stamp is also spelled out in
// expectedBackup() and in other expected paths below, so a new time here has to be carried over to
// them.
const QDateTime kBackupTime(QDate(2024, 5, 6), QTime(7, 8, 9));

// Each test starts with a made but unshown form, three listed sensors and no data read. The main
// window's part is played by the lock, and the user's answers come from the prompter. A click on a
// run button returns after the whole run is over, so anything the run will need (an answer, a file
// name, the sensor's absence) has to be set up before the click.
class SParaDlgTest : public sensortest::ScpiSimFixture
{
protected:
    // The order counts: the sensor gets its data and is served before the server starts, the form
    // exists before tests reach into its widgets, and the dialog is under the lock before anything
    // can start a run.
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        // Set on the class and not on an object, so it would outlast the test; TearDown resets the
        // class.
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        sensor = std::make_shared<SimulatedScpiSensor>(sensortest::identity("WMX-Z51", "0x0051", "101234"));
        // The sensor starts with a version 3.0 block of its own model and serial. Tests that load
        // or write other blocks compare versions and contents against this one.
        sensor->setCalibrationData(blockOf(calibrationSet("WMX-Z51", "101234", true), '3', '0'));
        serveUsb(sensor);
        startServer();
        // Backups left by an earlier test would spoil checks made here: one test expects that the
        // folder does not exist at all, another that it holds exactly one file.
        QDir(SParaDlg::backupDirectory()).removeRecursively();
        dlg = std::make_unique<SParaDlg>(nullptr, Qt::WindowFlags());
        dlg->ensureForm();
        dlg->setBackupClock([] { return kBackupTime; });
        lock.add(dlg.get());
        dlg->slot_clearSensorList();
        // The list positions are used as numbers by the tests: 0 is the readable sensor with the
        // simulator behind it, 1 a frequency-selective one, 2 a type the program does not know.
        // Nothing is served for the last two, so they are good for selection and form states, not
        // for a read.
        dlg->slot_addSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString(), QString());
        dlg->slot_addSensor(QStringLiteral("WMX-Z90"), QStringLiteral("900001"), QString(), QString());
        dlg->slot_addSensor(QStringLiteral("NOSUCH-1"), QStringLiteral("1"), QString(), QString());
        dlg->slot_scan_finished();
        // The result is dropped on purpose: messages traced during the setup should not turn up
        // among those a test looks at.
        traces();
    }
    // The dialog goes first, while the simulator it talks to still stands. Left to the member's
    // destructor it would outlive the base class's TearDown.
    void TearDown() override
    {
        dlg.reset();
        CDeviceWmxZ::resetForTesting();
        ScpiSimFixture::TearDown();
    }

    // "Initialize from Sensor" with the main window granting it.
    void initialize()
    {
        // The click comes back when the read has ended, which is why the run state can be checked
        // on the next line. A failed ASSERT here leaves this helper alone; the calling test goes
        // on, so its own checks will fail after it.
        dlg->pb_init->click();
        ASSERT_FALSE(dlg->isRunning());
        ASSERT_TRUE(dlg->calibrationData()->isDataValid()) << traces().join('\n').toStdString();
    }
    // Takes the entries out of the tracer, those of other levels included, so each call reports
    // what came since the last one. Tests call it without using the result to empty the trace
    // before the step they want to judge. The first 14 characters of an entry are cut off, leaving
    // the bare message to compare.
    QStringList errors()
    {
        QStringList lines;
        for (const TraceEntry& e : m_tracer.takeTraceEntries())
            if (e.level == Tracer::Error)
                lines << e.text.mid(14);
        return lines;
    }
    // Which controls are enabled, as a string of 0 and 1 in form order.
    QString enabledControls() const
    {
        // The position in the string is the position in this list, so a control added or moved
        // here shifts all the state constants and the literal strings in the tests. The casts give
        // the braced list one element type, without which the loop would not compile. isEnabled()
        // also answers false when a parent is disabled, so a form disabled as a whole reads as all
        // zeros.
        QString out;
        for (QWidget* w : {static_cast<QWidget*>(dlg->cb_sensor), static_cast<QWidget*>(dlg->pb_init),
                           static_cast<QWidget*>(dlg->pb_restore), static_cast<QWidget*>(dlg->pb_update),
                           static_cast<QWidget*>(dlg->cb_locked), static_cast<QWidget*>(dlg->cb_user),
                           static_cast<QWidget*>(dlg->cb_profile), static_cast<QWidget*>(dlg->pb_new),
                           static_cast<QWidget*>(dlg->pb_remove), static_cast<QWidget*>(dlg->le_mnemonic),
                           static_cast<QWidget*>(dlg->cb_active), static_cast<QWidget*>(dlg->le_pmin),
                           static_cast<QWidget*>(dlg->le_pmax), static_cast<QWidget*>(dlg->pb_load),
                           static_cast<QWidget*>(dlg->pb_save), static_cast<QWidget*>(dlg->pb_view)})
            out += w->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return out;
    }
    // The warning sign is the icon of the write button itself; no icon means no warning. It is
    // checked apart from the button's enabled state because the two can differ, as after the last
    // profile is removed.
    bool warningShown() const { return !dlg->pb_update->icon().isNull(); }
    // Builds the path by hand instead of asking backupFilePath(), so that a change of the layout
    // there shows as a failure. For the defaults it ends in
    // WMX-Z51/101234/20240506_070809_WMX-Z51_101234.cal. Names go in as they are, so it fits those
    // in which safePathComponent() replaces nothing.
    QString expectedBackup(const char* sensorName = "WMX-Z51", const char* serial = "101234") const
    {
        return SParaDlg::backupDirectory() + QLatin1String(sensorName) + QLatin1Char('/') + QLatin1String(serial)
            + QStringLiteral("/20240506_070809_") + QLatin1String(sensorName) + QLatin1Char('_')
            + QLatin1String(serial) + QStringLiteral(".cal");
    }

    // Controls of the states: sensor, init, restore, update, locked, user,
    // profile, new, remove, mnemonic, active, pmin, pmax, load, save, view.
    static constexpr const char* kNoData = "1110000000000000";
    // Even the sensor selector is off during a run, the one control that kNoData and the
    // frequency-selective state leave on together.
    static constexpr const char* kBusy = "0000000000000000";
    // Differs from kModified in the fourth place alone, the write button: data is shown and can be
    // edited, but there is nothing to write yet.
    static constexpr const char* kProfileShown = "1110111111111111";
    static constexpr const char* kModified = "1111111111111111";

    // Answers are queued beforehand and used up in order, file names in fileAnswers and buttons in
    // buttonAnswers. Each question, file choice or message box is recorded in asked, so its size
    // tells how often the user was bothered. A file choice with nothing queued counts as
    // cancelled.
    ScriptedUiPrompter prompter;
    std::shared_ptr<SimulatedScpiSensor> sensor;
    std::unique_ptr<SParaDlg> dlg;
    // Stands for the main window's rule of one run at a time. Setting running by hand makes the
    // next request refused, otherRun() plays a run of another window from start to end, and
    // granted and refused count the requests.
    RunLock lock;
};

TEST_F(SParaDlgTest, WhatTheWindowIsAndItsForm)
{
    EXPECT_EQ(dlg->getName(), QStringLiteral("S-Parameter"));
    EXPECT_FALSE(dlg->isRunning());
    EXPECT_FALSE(dlg->canStart());
    EXPECT_TRUE(dlg->hasMenuEntry());
    // These run in one loop without naming the flag, so after a failure the flags have to be tried
    // one by one.
    for (bool b : {dlg->hasSettingsPanel(), dlg->hasToolbarEntry(), dlg->canSaveData(), dlg->canPrint(),
                   dlg->canCopyToClipboard(), dlg->canSaveImage(), dlg->isMeasurement(), dlg->isDataSink(),
                   dlg->dimGeneralSettings()})
        EXPECT_FALSE(b);
    EXPECT_EQ(dlg->objectName(), QStringLiteral("DlgSPara"));
    EXPECT_EQ(dlg->size(), QSize(690, 665));
    EXPECT_EQ(dlg->minimumSize(), QSize(200, 200));
    for (QtNumericEdit* f : {dlg->le_pmin, dlg->le_pmax}) {
        EXPECT_EQ(f->minimum(), -200);
        EXPECT_EQ(f->maximum(), 200);
        EXPECT_EQ(f->decimals(), 2);
        EXPECT_EQ(f->unit(), QStringLiteral("dBm"));
    }
    EXPECT_EQ(dlg->pb_update->toolTip(),
              QStringLiteral("Create a backup of the sensor calibration data\nand subsequently update sensor with new "
                             "data."));
    EXPECT_EQ(enabledControls(), QLatin1String(kNoData));
    // The index -1 means that no profile is chosen. The editing slots refuse to work with it and
    // print it in their error.
    EXPECT_EQ(dlg->currentProfileIndex(), -1);

    // The window keeps no settings of its own.
    const QString ini = m_dir.filePath(QStringLiteral("s.ini"));
    {
        QSettings s(ini, QSettings::IniFormat);
        dlg->writeSettings(&s);
        dlg->readSettings(&s);
        EXPECT_TRUE(s.allKeys().isEmpty());
    }
}

TEST_F(SParaDlgTest, SensorSelectorKeepsTheSensorAcrossScans)
{
    ASSERT_EQ(dlg->cb_sensor->count(), 3);
    EXPECT_EQ(dlg->cb_sensor->itemText(0), formatSensorName(QStringLiteral("WMX-Z51"), QStringLiteral("101234"),
                                                           QString(), QString()));
    EXPECT_EQ(dlg->device().getSensorName(), QStringLiteral("WMX-Z51"));
    EXPECT_EQ(dlg->device().getSerialNumber(), QStringLiteral("101234"));
    // The dialog is not shown in this test, so isVisible() would be false for any child.
    // isVisibleTo() asks whether the box would show if the dialog did.
    EXPECT_TRUE(dlg->cb_user->isVisibleTo(dlg.get()));

    // The frequency-selective sensor and an unknown type cannot be read.
    dlg->cb_sensor->setCurrentIndex(1);
    EXPECT_FALSE(dlg->pb_init->isEnabled());
    EXPECT_FALSE(dlg->pb_restore->isEnabled());
    dlg->cb_sensor->setCurrentIndex(2);
    // Row 1 had switched the button off just before. Choosing the unknown type must not leave that
    // state behind.
    EXPECT_TRUE(dlg->pb_init->isEnabled()) << "a refused type changes nothing else";

    // After a scan the same sensor is selected again, by type and serial.
    dlg->cb_sensor->setCurrentIndex(1);
    dlg->slot_clearSensorList();
    dlg->slot_addSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString(), QString());
    // The same type and serial now carry an alias, so the item's text differs from the one chosen
    // before. The selection can be found again by type and serial, not by the text.
    dlg->slot_addSensor(QStringLiteral("WMX-Z90"), QStringLiteral("900001"), QString(), QStringLiteral("SQM"));
    dlg->slot_scan_finished();
    EXPECT_EQ(dlg->cb_sensor->currentIndex(), 1);
    EXPECT_EQ(dlg->cb_sensor->itemText(1), QStringLiteral("SQM (WMX-Z90, 900001)"));
    // Being selected again has to bring the sensor's limits back too: the rebuilt list must not
    // leave a sensor readable that cannot be read.
    EXPECT_FALSE(dlg->pb_init->isEnabled());
    // Gone: the first one is taken.
    dlg->slot_clearSensorList();
    dlg->slot_addSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString(), QString());
    dlg->slot_scan_finished();
    // The chosen 900001 is no longer in the list. Falling back to row 0 must also switch the
    // device and the buttons, not just the selector.
    EXPECT_EQ(dlg->cb_sensor->currentIndex(), 0);
    EXPECT_EQ(dlg->device().getSensorName(), QStringLiteral("WMX-Z51"));
    EXPECT_TRUE(dlg->pb_init->isEnabled());
}

// A frequency-selective sensor cannot be read, over USB-TMC as over VXI-11,
// also after another window's operation (the sensor scan ends with one)
// has reset the form.
TEST_F(SParaDlgTest, TheFrequencySelectiveSensorStaysUnreadableOverEitherInterface)
{
    // Becomes item 3. The host address makes it a network sensor, while item 1 is of the same type
    // without a host.
    dlg->slot_addSensor(QStringLiteral("WMX-Z90"), QStringLiteral("900002"), QStringLiteral("127.0.0.4"), QString());
    struct Case {
        int item;
        bool readable;
    };
    // The order matters: the unreadable items come first, so items 0 and 2 also prove that the
    // disabled state is lifted again. Item 3 leaves a host in the device which the later USB items
    // must clear, and the check after the loop looks for that.
    for (const Case& c : {Case{1, false}, Case{3, false}, Case{0, true}, Case{2, true}}) {
        SCOPED_TRACE(dlg->cb_sensor->itemText(c.item).toStdString());
        dlg->cb_sensor->setCurrentIndex(c.item);
        EXPECT_EQ(dlg->pb_init->isEnabled(), c.readable);
        EXPECT_EQ(dlg->pb_restore->isEnabled(), c.readable);
        // The end of another window's run resets the form. It must work out the buttons anew from
        // the chosen sensor; simply enabling them would offer a read on items 1 and 3.
        dlg->all_stopped();
        EXPECT_EQ(dlg->pb_init->isEnabled(), c.readable);
        EXPECT_EQ(dlg->pb_restore->isEnabled(), c.readable);
        EXPECT_TRUE(dlg->cb_sensor->isEnabled());
    }
    EXPECT_EQ(dlg->device().getHost(), QString()) << "the last one is a USB sensor";
}

// What the main window tells a window never opened (the scan's choice,
// another window's run) shows in its form once it is made, as in the form
// made at the start.
TEST_F(SParaDlgTest, ASensorChosenBeforeTheFormShowsWhenItIsMade)
{
    // Each case is played on two windows, one with its form made before the calls and one after
    // them. The first is the reference and is held against the expected string, the second must
    // match it.
    struct Case {
        const char* what;
        int chosen;     // in the fixture's sensor list
        bool runs;      // another window's run is under way
        const char* controls;
    };
    const Case cases[] = {
        {"readable", 0, false, kNoData},
        {"frequency-selective", 1, false, "1000000000000000"},
        {"readable, another run", 0, true, kBusy},
        {"frequency-selective, another run", 1, true, kBusy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<SParaDlg> windows[2];
        QString shown[2];
        bool userShown[2] = {};
        // The index of the arrays is formFirst: 0 for the window told everything before it had a
        // form, 1 for the one that had its form from the start.
        for (int formFirst = 0; formFirst < 2; ++formFirst) {
            auto w = std::make_unique<SParaDlg>(nullptr, Qt::WindowFlags());
            // As the main window leaves it: never styled, never shown.
            QCoreApplication::removePostedEvents(w.get(), QEvent::PolishRequest);
            if (formFirst)
                w->ensureForm();
            w->slot_clearSensorList();
            w->slot_addSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString(), QString());
            w->slot_addSensor(QStringLiteral("WMX-Z90"), QStringLiteral("900001"), QString(), QString());
            w->slot_scan_finished();
            // A window without a form has no selector to click, so the choice is made by the list:
            // a scan that no longer finds the chosen sensor takes the first one, here the
            // frequency-selective one.
            if (c.chosen != 0) {
                w->slot_clearSensorList();
                w->slot_addSensor(QStringLiteral("WMX-Z90"), QStringLiteral("900001"), QString(), QString());
                w->slot_scan_finished();
            }
            if (c.runs)
                w->start_req();
            // The list and run calls above must not create the form by themselves. If they did,
            // both windows would take the same path and the comparison would prove nothing.
            EXPECT_EQ(w->hasForm(), bool(formFirst));
            w->ensureForm();
            // enabledControls() reads the fixture's dlg, so the window is lent to it for the
            // reading and taken back afterwards. A return between the two swaps would leave the
            // wrong dialog in the fixture.
            std::swap(dlg, w);
            shown[formFirst] = enabledControls();
            // isHidden() tells whether the box was hidden explicitly, which is meaningful though
            // neither window is ever shown.
            userShown[formFirst] = !dlg->cb_user->isHidden();
            std::swap(dlg, w);
            windows[formFirst] = std::move(w);
        }
        EXPECT_EQ(shown[1], QLatin1String(c.controls));
        EXPECT_EQ(shown[0], shown[1]);
        EXPECT_EQ(userShown[0], userShown[1]);
    }
}

TEST_F(SParaDlgTest, FormStatesThroughReadEditAndWrite)
{
    QSignalSpy started(dlg.get(), &BaseDlg::started), stopped(dlg.get(), &BaseDlg::stopped);
    QSignalSpy refresh(dlg.get(), &BaseDlg::refreshSensor);
    // Busy while the read runs.
    QString during;
    QObject scope; // ends the connections below with the locals they write
    // The form is sampled inside the signal, since the click in initialize() returns with the run
    // already over and the busy state gone.
    QObject::connect(dlg.get(), &BaseDlg::started, &scope, [&] { during = enabledControls(); });
    initialize();
    EXPECT_EQ(during, QLatin1String(kBusy));
    EXPECT_EQ(started.size(), 1);
    EXPECT_EQ(stopped.size(), 1);
    // Reading asks for no new scan; the write further down does, and there the count becomes 1.
    EXPECT_EQ(refresh.size(), 0);
    EXPECT_FALSE(lock.running);

    // The read shows profile 0; the own run's end leaves the form alone.
    EXPECT_EQ(enabledControls(), QLatin1String(kProfileShown));
    EXPECT_FALSE(warningShown());
    EXPECT_EQ(dlg->currentProfileIndex(), 0);
    EXPECT_EQ(dlg->cb_profile->count(), 2);
    EXPECT_EQ(dlg->cb_profile->itemText(0), QStringLiteral("ATT10"));
    EXPECT_EQ(dlg->cb_profile->itemText(1), QStringLiteral("Set 2"));
    EXPECT_EQ(dlg->le_mnemonic->text(), QStringLiteral("ATT10"));
    EXPECT_EQ(dlg->le_freq->text(), QStringLiteral("3 Points, 1 GHz - 4 GHz"));
    EXPECT_EQ(dlg->le_s21->text(), QStringLiteral("10.1 dB - 12.0 dB"));
    EXPECT_EQ(dlg->le_callab->text(), QStringLiteral("Lab 3"));
    EXPECT_EQ(dlg->le_contact->text(), QStringLiteral("J. Doe"));
    EXPECT_EQ(dlg->le_date->text(), QStringLiteral("2026-03-01"));
    EXPECT_TRUE(dlg->cb_active->isChecked());
    EXPECT_FALSE(dlg->cb_locked->isChecked());
    EXPECT_FALSE(dlg->cb_user->isChecked());
    // These are the profile's own limits. They differ from the sensor's range of -70 to 23.01 dBm,
    // which the form shows when a set has no profiles.
    EXPECT_DOUBLE_EQ(dlg->le_pmin->doubleValue(), -60.0);
    EXPECT_NEAR(dlg->le_pmax->doubleValue(), 20.97, 1e-9);

    // An edit offers the write with the warning sign; another profile keeps it.
    dlg->cb_locked->click();
    EXPECT_EQ(enabledControls(), QLatin1String(kModified));
    EXPECT_TRUE(warningShown());
    EXPECT_TRUE(dlg->calibrationData()->isLocked());
    // The unsaved state belongs to the whole set, not to one profile, so the write button and its
    // sign must survive the change.
    dlg->cb_profile->setCurrentIndex(1);
    EXPECT_EQ(dlg->currentProfileIndex(), 1);
    EXPECT_EQ(dlg->le_freq->text(), QStringLiteral("2 Points, 500 MHz - 1 GHz"));
    EXPECT_FALSE(dlg->cb_active->isChecked());
    EXPECT_TRUE(dlg->pb_update->isEnabled());
    EXPECT_TRUE(warningShown());

    // The write: question, backup of the sensor's block, upload.
    const std::string original = sensor->calibrationData();
    prompter.buttonAnswers << QMessageBox::Yes;
    dlg->pb_update->click();
    ASSERT_EQ(prompter.asked.size(), 1);
    EXPECT_EQ(prompter.asked[0].title, QStringLiteral("V&K Korvane"));
    EXPECT_TRUE(prompter.asked[0].text.startsWith(QStringLiteral("Updating the calibration data block\nmay take")));
    EXPECT_EQ(dlg->lastBackupFile(), expectedBackup());
    EXPECT_EQ(readBytes(expectedBackup()).toStdString(), original);
    CTavendra written;
    // versionOf() also fills the set it is given, so the version and the contents of the written
    // block are checked from one reading.
    EXPECT_EQ(versionOf(sensor->calibrationData(), &written), CTavendraUtil::Version('3', '0'));
    EXPECT_EQ(uint32_t(written.GetSParaCorrDef()), 0x80000007u);
    // The write withdraws "Write to Sensor" and asks for a new scan.
    EXPECT_EQ(enabledControls(), QLatin1String(kProfileShown));
    EXPECT_FALSE(warningShown());
    EXPECT_EQ(refresh.size(), 1);
    // One stop for the read and one for the write; the question and the backup are no runs of
    // their own.
    EXPECT_EQ(stopped.size(), 2);

    // Another window's run resets the form; the data must be read again.
    lock.otherRun();
    EXPECT_EQ(enabledControls(), QLatin1String(kNoData));
    EXPECT_EQ(dlg->cb_profile->count(), 0);
    EXPECT_TRUE(dlg->le_mnemonic->text().isEmpty());
    EXPECT_TRUE(dlg->le_freq->text().isEmpty());
    // The name of the last backup is forgotten together with the data it belonged to.
    EXPECT_TRUE(dlg->lastBackupFile().isEmpty());
    EXPECT_EQ(dlg->currentProfileIndex(), -1);
}

TEST_F(SParaDlgTest, WriteThatIsDeclinedChangesNothing)
{
    initialize();
    // Setting the text is enough to rename the profile and mark the set as changed; no Enter or
    // loss of focus is needed.
    dlg->le_mnemonic->setText(QStringLiteral("Pad"));
    EXPECT_EQ(dlg->cb_profile->itemText(0), QStringLiteral("Pad"));
    const std::string original = sensor->calibrationData();
    QSignalSpy refresh(dlg.get(), &BaseDlg::refreshSensor);
    prompter.buttonAnswers << QMessageBox::No;
    dlg->pb_update->click();
    EXPECT_EQ(sensor->calibrationData(), original);
    // The folder was removed in SetUp, so its absence shows that the question comes before the
    // backup and that a No leaves nothing on the disk.
    EXPECT_FALSE(QFileInfo::exists(SParaDlg::backupDirectory()));
    EXPECT_EQ(refresh.size(), 0);
    EXPECT_EQ(enabledControls(), QLatin1String(kModified)) << "the edits stay to be written";
    EXPECT_TRUE(warningShown());
    EXPECT_EQ(dlg->le_mnemonic->text(), QStringLiteral("Pad"));

    // Refused by the main window: nothing happens at all.
    lock.running = true;
    dlg->pb_update->click();
    // The count stays at the one question from before: the lock is asked first, and the user is
    // not questioned about a write that cannot start.
    EXPECT_EQ(prompter.asked.size(), 1);
    EXPECT_EQ(enabledControls(), QLatin1String(kModified));
}

TEST_F(SParaDlgTest, SensorLostDuringReadOrWrite)
{
    initialize();
    dlg->cb_locked->click();
    // Away during the write: the box names the backup made before it.
    sensor->setPresent(false);
    // The event loop gets to run between the sensor's going and the write.
    managementtest::spinFor(100);
    prompter.buttonAnswers << QMessageBox::Yes;
    dlg->pb_update->click();
    // Two entries: the question whether to write, then the failure box.
    ASSERT_EQ(prompter.asked.size(), 2);
    EXPECT_EQ(prompter.asked[1].icon, int(QMessageBox::Critical));
    EXPECT_EQ(prompter.asked[1].text,
              QStringLiteral("The calibration data set\nwas not properly written to the sensor.\n\nPlease retry or "
                             "restore the previously saved\ndata from the backup file: \n")
                  + expectedBackup());
    // The backup could be made although the sensor was already gone, so it comes from the block
    // kept from the read and needs no answer from the sensor.
    EXPECT_TRUE(QFileInfo::exists(expectedBackup()));
    // After a failed write the set stays on the form, while the write button is withdrawn as after
    // a successful one.
    EXPECT_EQ(enabledControls(), QLatin1String(kProfileShown));

    // Away during a read: the form is reset.
    errors();
    dlg->pb_init->click();
    EXPECT_EQ(enabledControls(), QLatin1String(kNoData));
    EXPECT_FALSE(dlg->calibrationData()->isDataValid());
    EXPECT_TRUE(errors().contains(QStringLiteral("Could not read calibration data set from sensor.")));
}

// A read waits for the sensor on its own thread; Stop during it ends the
// wait through the session's abort, and the form shows a failed read.
TEST_F(SParaDlgTest, StopEndsAReadOfASlowSensor)
{
    // The delay leaves time to press Stop while the read is really waiting for this one answer.
    sensor->setReplyDelayMs("CAL:USER:DATA:LENG?", 3000);
    // Run by the window's own event loop while it waits for the read.
    QTimer whileReading;
    // Counts the timer's rounds. A value of 0 at the end would mean that the window's event loop
    // did not run during the read, and so that the window was frozen.
    int rounds = 0;
    QObject::connect(&whileReading, &QTimer::timeout, [&] {
        ++rounds;
        // Stop is called once the sensor has received the delayed query and not at the first tick,
        // since a Stop before that would not test the interruption of a wait.
        for (const std::string& c : sensor->receivedCommands())
            if (c == "CAL:USER:DATA:LENG?") {
                EXPECT_EQ(enabledControls(), QLatin1String(kBusy));
                // Stopped before dlg->stop(), so that a later tick cannot find the same command
                // again and stop a second time.
                whileReading.stop();
                dlg->stop();
            }
    });
    whileReading.start(5);
    dlg->pb_init->click();
    // The timer is stopped nowhere but in the branch above. If it is still active, no tick saw the
    // query and the checks below would judge a read that was not interrupted.
    EXPECT_FALSE(whileReading.isActive()) << "the read ended before it was asked for";
    EXPECT_GT(rounds, 0);
    EXPECT_EQ(enabledControls(), QLatin1String(kNoData));
    EXPECT_FALSE(dlg->calibrationData()->isDataValid());
    EXPECT_TRUE(errors().contains(QStringLiteral("Could not read calibration data set from sensor.")));

    // The next read is not cut by the abort of this one.
    sensor->clearOverrides();
    initialize();
}

TEST_F(SParaDlgTest, BackupPathComponentsAreSafe)
{
    // Separators, control characters (0x7f included) and the characters <>:"|?* each become one
    // underscore. Dots stay, so "../x" gives ".._x", a plain name once the slash is gone. Names
    // that would be empty or mean a folder itself, "." and "..", are replaced as a whole, and a
    // name of 100 characters is cut.
    const struct {
        QString name;
        const char* component;
    } cases[] = {
        {QStringLiteral("WMX-Z51"), "WMX-Z51"},
        {QStringLiteral("Sensor 7 (lab)"), "Sensor 7 (lab)"},
        {QStringLiteral("../x"), ".._x"},
        {QStringLiteral("a/b\\c"), "a_b_c"},
        {QStringLiteral("x\ny\tz\x7f"), "x_y_z_"},
        {QStringLiteral("a<b>c:d\"e|f?g*h"), "a_b_c_d_e_f_g_h"},
        {QString(), "unnamed"},
        {QStringLiteral("."), "unnamed"},
        {QStringLiteral(".."), "unnamed"},
        {QString(100, QLatin1Char('n')), "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SParaDlg::safePathComponent(c.name), QLatin1String(c.component)) << c.name.toStdString();
    // Name and serial appear twice, as folders and in the file name, so a file moved out of its
    // folder still tells which sensor it belongs to.
    EXPECT_EQ(SParaDlg::backupFilePath(QStringLiteral("/b/"), QStringLiteral("SENSOR"), QStringLiteral("123"),
                                       kBackupTime),
              QStringLiteral("/b/SENSOR/123/20240506_070809_SENSOR_123.cal"));
    EXPECT_TRUE(SParaDlg::backupDirectory().endsWith(QStringLiteral("/Velda-Kornish/Korvane/WmxzCalDataBackup/")));
}

TEST_F(SParaDlgTest, BackupOfAStrangelyNamedSetStaysInTheBackupFolder)
{
    // The odd name and serial are in the calibration set, while the sensor list still says WMX-Z51
    // and 101234. The path expected below is therefore built from the data that was read, not from
    // the selection.
    sensor->setCalibrationData(blockOf(calibrationSet("../x", "1/2\n"), '3', '0'));
    initialize();
    dlg->cb_locked->click();
    prompter.buttonAnswers << QMessageBox::Yes;
    dlg->pb_update->click();
    const QString root = SParaDlg::backupDirectory();
    EXPECT_EQ(dlg->lastBackupFile(), root + QStringLiteral(".._x/1_2_/20240506_070809_.._x_1_2_.cal"));
    // QDir::Hidden is needed because the folder ".._x" begins with a dot; without it the iterator
    // would pass over that folder and the file in it.
    QDirIterator it(QFileInfo(root).dir().path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext())
        files << it.next();
    files.removeAll(QFileInfo(root).dir().filePath(QStringLiteral("settings.ini")));
    EXPECT_EQ(files, QStringList{dlg->lastBackupFile()});
}

TEST_F(SParaDlgTest, PowerShiftFromTheAttenuation)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The inputs are S21 magnitudes, turned into attenuation by -20*log10 and rounded by adding
    // 0.5 and cutting the fraction: 0.25 gives 12.04, then 12.54, then 12. Two values close
    // together are averaged in whole numbers, (20 + 19) / 2 = 19; values far apart give the
    // smaller attenuation, which belongs to the larger magnitude. A NaN gives no shift.
    const struct {
        double smallest, largest;
        int shift;
    } cases[] = {
        {0.1, 0.11, 19},   // 20 and 19.17 dB: (20 + 19) / 2
        {0.1, 0.5, 6},     // 20 and 6.02 dB: the smaller attenuation
        {2.0, 2.0, -5},    // gain: trunc(-6.02 + 0.5) is -5
        {0.25, 0.25, 12},
        {0.0, 0.0, 640},   // 1e-32 keeps a zero finite
        {nan, 0.5, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SParaDlg::powerShiftDb(c.smallest, c.largest), c.shift) << c.smallest << " " << c.largest;
}

TEST_F(SParaDlgTest, S2PLoadDerivesThePowerLimits)
{
    initialize();
    // The shifts are those of the test above. For 0.1 and 0.11 it is 19, so -70 + 19 = -51 and
    // 23.01 + 19 = 42.01; for 0.1 and 0.5 it is 6, so -64 and 29.01.
    const struct {
        const char* file;
        double s21a, s21b;
        double pmin, pmax;   // the sensor's -70 to 23.01 dBm shifted
    } cases[] = {{"close.s2p", 0.1, 0.11, -51, 42.01}, {"apart.s2p", 0.1, 0.5, -64, 29.01}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = m_dir.filePath(QLatin1String(c.file));
        // Each row is the frequency and then real and imaginary parts of S11, S21, S12 and S22.
        // S21 and S12 get the same value and the reflections are zero; the two rows carry s21a at
        // 1 GHz and s21b at 2 GHz.
        writeBytes(path, QByteArray("# HZ S RI R 50\n1e9 0 0 ") + QByteArray::number(c.s21a) + " 0 "
                             + QByteArray::number(c.s21a) + " 0 0 0\n2e9 0 0 " + QByteArray::number(c.s21b)
                             + " 0 " + QByteArray::number(c.s21b) + " 0 0 0\n");
        prompter.fileAnswers << path;
        dlg->pb_load->click();
        EXPECT_EQ(prompter.asked.last().title, QStringLiteral("Load from s2p File"));
        EXPECT_EQ(prompter.asked.last().text, QStringLiteral("s2p File (*.s2p)"));
        EXPECT_EQ(dlg->le_freq->text(), QStringLiteral("2 Points, 1 GHz - 2 GHz"));
        // The second file is loaded over the first one's result. Its -64 shows that the shift
        // starts from the sensor's range each time: added to the -51 already there it would have
        // given -45.
        EXPECT_NEAR(dlg->le_pmin->doubleValue(), c.pmin, 0.005);
        EXPECT_NEAR(dlg->le_pmax->doubleValue(), c.pmax, 0.005);
        EXPECT_EQ(enabledControls(), QLatin1String(kModified));
    }
    // A file the library refuses leaves the profile as it was.
    const QString bad = m_dir.filePath(QStringLiteral("bad.s2p"));
    writeBytes(bad, "# HZ Y RI R 50\n");
    prompter.fileAnswers << bad;
    // Empties the trace, so that the message found below belongs to this file.
    errors();
    dlg->pb_load->click();
    EXPECT_TRUE(errors().contains(QStringLiteral("Cannot read s2p file content.")));
    EXPECT_EQ(dlg->le_freq->text(), QStringLiteral("2 Points, 1 GHz - 2 GHz"));
    // The box names the file and the library's reason, not only that it failed.
    const QString box = prompter.asked.last().text;
    EXPECT_TRUE(box.startsWith(QStringLiteral("Cannot read s2p file content.\n\nCannot load s2p file '%1': the "
                                              "calculation library refused it (error #")
                                   .arg(bad)))
        << box.toStdString();
    // The message ends with the library's reason in parentheses. The two exclusions catch a reason
    // that came out empty, ": ).", and one whose own full stop was kept, "..".
    EXPECT_TRUE(box.endsWith(QStringLiteral(").")) && !box.endsWith(QStringLiteral(": ).")) && !box.contains(QStringLiteral("..")))
        << box.toStdString();

    // A FIFO is refused at once; the box names it and why.
    const QString fifo = m_dir.filePath(QStringLiteral("fifo.s2p"));
    // Opening a FIFO for reading normally blocks until somebody opens it for writing, and nobody
    // does here. Without a check of the file's type before the opening, the click below would hang
    // the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    prompter.fileAnswers << fifo;
    dlg->pb_load->click();
    EXPECT_EQ(prompter.asked.last().icon, int(QMessageBox::Critical));
    EXPECT_EQ(prompter.asked.last().text, QStringLiteral("Cannot read s2p file content.\n\nCannot load s2p file '%1': it is "
                                                         "no regular file.")
                                              .arg(fifo));
    EXPECT_EQ(dlg->le_freq->text(), QStringLiteral("2 Points, 1 GHz - 2 GHz"));
}

TEST_F(SParaDlgTest, ProfilesAreAddedRenamedAndRemoved)
{
    initialize();
    // A new profile takes the sensor's power range.
    dlg->pb_new->click();
    ASSERT_EQ(dlg->cb_profile->count(), 3);
    EXPECT_EQ(dlg->cb_profile->currentIndex(), 2);
    EXPECT_EQ(dlg->cb_profile->itemText(2), QStringLiteral("New Data"));
    EXPECT_EQ(dlg->le_mnemonic->text(), QStringLiteral("New Data"));
    // The comparison has a tolerance because the limits pass through watts and through fields with
    // two decimals.
    EXPECT_NEAR(dlg->le_pmin->doubleValue(), dlg->device().getMinPower(), 0.005);
    EXPECT_NEAR(dlg->le_pmax->doubleValue(), dlg->device().getMaxPower(), 0.005);
    EXPECT_EQ(enabledControls(), QLatin1String(kModified));

    // Typing renames at once; an empty name leaves an empty item.
    dlg->le_mnemonic->setText(QStringLiteral("Cable"));
    EXPECT_EQ(dlg->cb_profile->itemText(2), QStringLiteral("Cable"));
    EXPECT_EQ(dlg->calibrationData()->getMnemonic(2), QStringLiteral("Cable"));
    dlg->le_mnemonic->clear();
    EXPECT_EQ(dlg->cb_profile->itemText(2), QString());

    // Power limits in dBm become watts in the set.
    dlg->le_pmin->setVal(-30.0);
    double low = 0, high = 0;
    ASSERT_TRUE(dlg->calibrationData()->getPowerRange(2, &low, &high));
    // -30 dBm is 10^(-30/10) mW, or 1e-6 W; the 10 dBm set next is 0.01 W. Setting one limit must
    // leave the other as it was, so the lower one is checked again after the upper.
    EXPECT_DOUBLE_EQ(low, 1e-6);
    dlg->le_pmax->setVal(10.0);
    ASSERT_TRUE(dlg->calibrationData()->getPowerRange(2, &low, &high));
    EXPECT_DOUBLE_EQ(low, 1e-6);
    EXPECT_DOUBLE_EQ(high, 0.01);

    // "by Default" makes the profile the default device.
    dlg->cb_active->click();
    EXPECT_EQ(dlg->calibrationData()->getDefaultDevice(), 2);
    EXPECT_TRUE(dlg->calibrationData()->isDefaultOn());
    dlg->cb_active->click();
    // Unticking switches the default off but keeps the index. The two are separate values of the
    // set, and the number 2 alone does not mean that a default is in use.
    EXPECT_FALSE(dlg->calibrationData()->isDefaultOn());
    EXPECT_EQ(dlg->calibrationData()->getDefaultDevice(), 2);
    dlg->cb_user->click();
    EXPECT_TRUE(dlg->calibrationData()->isUser());

    // One point: removed without a question.
    dlg->pb_remove->click();
    EXPECT_TRUE(prompter.asked.isEmpty());
    EXPECT_EQ(dlg->cb_profile->count(), 2);
    // After a removal the first profile is selected, not the neighbour of the removed one.
    EXPECT_EQ(dlg->cb_profile->currentIndex(), 0);
    EXPECT_EQ(enabledControls(), QLatin1String(kModified));
    // More points: asked, and No keeps it.
    prompter.buttonAnswers << QMessageBox::No << QMessageBox::Yes << QMessageBox::Yes;
    dlg->pb_remove->click();
    // The answers were queued for three clicks: No, Yes, Yes. This first click uses up the No, and
    // the count of profiles stays at 2.
    ASSERT_EQ(prompter.asked.size(), 1);
    EXPECT_EQ(prompter.asked[0].text, QStringLiteral("Do you really want to remove the\ncurrent s-parameter profile?"));
    EXPECT_EQ(dlg->cb_profile->count(), 2);
    dlg->pb_remove->click();
    dlg->pb_remove->click();
    // The last one gone: an empty list, and the removal can be written.
    EXPECT_EQ(dlg->cb_profile->count(), 0);
    EXPECT_EQ(dlg->calibrationData()->getDeviceCount(), 0);
    // On are the selector, read, restore, write and new. A set read with no profiles looks
    // different: there write is off and the user flag is on.
    EXPECT_EQ(enabledControls(), QStringLiteral("1111000100000000"));
    // The one state here in which the write button is on without its warning sign.
    EXPECT_FALSE(warningShown());
    EXPECT_EQ(dlg->currentProfileIndex(), -1);

    // Editing slots without a profile log and change nothing.
    errors();
    // Called directly, since the controls behind these slots are disabled now and a click on them
    // would do nothing.
    dlg->slotLocked();
    dlg->slotUpdatePMin(1.0);
    dlg->slotViewS2P();
    EXPECT_EQ(errors(), QStringList({QStringLiteral("slotLocked(): Invalid S-parameter profile (-1) selected."),
                                     QStringLiteral("slotUpdatePMin(): Invalid S-parameter profile (-1) selected."),
                                     QStringLiteral("Invalid S-parameter profile selected.")}));
}

TEST_F(SParaDlgTest, SetWithoutProfilesShowsTheSensorsRange)
{
    CTavendra set = calibrationSet();
    // The rest of the set stays intact; it merely says that it holds no profiles.
    set.SetSParaDeviceNumber(0);
    sensor->setCalibrationData(blockOf(set, '3', '0'));
    initialize();
    EXPECT_EQ(dlg->cb_profile->count(), 0);
    EXPECT_FALSE(dlg->cb_profile->isEnabled());
    // Here the index is 0 although the list is empty, while after removing the last profile it is
    // -1. Code that uses the index has to look at the number of profiles as well.
    EXPECT_EQ(dlg->currentProfileIndex(), 0);
    EXPECT_NEAR(dlg->le_pmin->doubleValue(), -70.0, 0.005);
    EXPECT_NEAR(dlg->le_pmax->doubleValue(), 23.01, 0.005);
    for (QLabel* l : {dlg->le_callab, dlg->le_contact, dlg->le_date})
        EXPECT_EQ(l->text(), QStringLiteral("N/A"));
    EXPECT_EQ(enabledControls(), QStringLiteral("1110010100000000")) << "the user flag follows the generation";
    // A new profile on the empty set.
    dlg->pb_new->click();
    EXPECT_EQ(dlg->cb_profile->count(), 1);
    EXPECT_EQ(enabledControls(), QLatin1String(kModified));
}

TEST_F(SParaDlgTest, LoadBackupFileChecksModelAndSerial)
{
    const QString dir = m_dir.path();
    // The refused files come first on purpose: the form has no data yet, so kNoData can be
    // expected after them. The accepted file fills the form and has to stay last.
    const struct {
        const char* file;
        const char* sensorName;
        const char* serial;
        const char* box;   // null: accepted
    } cases[] = {
        {"model.cal", "WMX-Z56", "101234",
         "The calibration data set\ndoes not match the selected sensor model.\n\nSelected = WMX-Z51\nBackup File = "
         "WMX-Z56"},
        {"serial.cal", "WMX-Z51", "999999",
         "The calibration data set\ndoes not match the selected sensor serial.\n\nSelected = 101234\nBackup File = "
         "999999"},
        {"match.cal", "WMX-Z51", "101234", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        CTavendra set = calibrationSet(c.sensorName, c.serial);
        set.SetSPDMnemonic(0, "From backup");
        const QString path = dir + QLatin1Char('/') + QLatin1String(c.file);
        // The file is of version 2.x while the sensor holds a 3.0 block, so the checks below can
        // tell which of the two ended up in the editor and in the sensor.
        writeBytes(path, QByteArray::fromStdString(blockOf(set, '2', 'x')));
        prompter.asked.clear();
        prompter.fileAnswers << path;
        // Counts are compared before and after, since the lock goes on counting through all cases.
        const int granted = lock.granted;
        dlg->pb_restore->click();
        // A backup of another sensor is refused before the sensor is read.
        EXPECT_EQ(lock.granted, granted + (c.box ? 0 : 1)) << "the sensor is read under the one-run rule";
        ASSERT_GE(prompter.asked.size(), 1);
        EXPECT_EQ(prompter.asked[0].title, QStringLiteral("Load Backup File"));
        EXPECT_EQ(prompter.asked[0].dir, SParaDlg::backupDirectory());
        EXPECT_EQ(prompter.asked[0].text, QStringLiteral(".cal File (*.cal)"));
        if (c.box) {
            ASSERT_EQ(prompter.asked.size(), 2);
            EXPECT_EQ(prompter.asked[1].text, QLatin1String(c.box));
            EXPECT_EQ(prompter.asked[1].icon, int(QMessageBox::Critical));
            EXPECT_EQ(enabledControls(), QLatin1String(kNoData));
            EXPECT_EQ(dlg->cb_profile->count(), 0);
        } else {
            EXPECT_EQ(prompter.asked.size(), 1);
            // The set from the file differs from what the sensor holds, so it counts as modified
            // without any edit.
            EXPECT_EQ(enabledControls(), QLatin1String(kModified)) << "the backup can be written at once";
            EXPECT_TRUE(warningShown());
            EXPECT_EQ(dlg->le_mnemonic->text(), QStringLiteral("From backup"));
            EXPECT_FALSE(dlg->calibrationData()->isV3());
        }
    }
    // The write backs up the sensor's block as read, then writes the file's set.
    const std::string original = sensor->calibrationData();
    prompter.buttonAnswers << QMessageBox::Yes;
    dlg->pb_update->click();
    // The backup is the 3.0 block that was in the sensor, not the file's. This is what the read at
    // loading time is for: without it there would be nothing to save before the overwriting.
    EXPECT_EQ(readBytes(expectedBackup()).toStdString(), original);
    EXPECT_EQ(versionOf(sensor->calibrationData()), CTavendraUtil::Version('2', 'x'));

    // A file that is no backup leaves the form as it was, and a request the
    // main window refuses.
    writeBytes(dir + QStringLiteral("/junk.cal"), "junk");
    prompter.fileAnswers << dir + QStringLiteral("/junk.cal");
    errors();
    // Kept as a string and not as a named state, because the point is that nothing changes,
    // whatever the form showed.
    const QString before = enabledControls();
    dlg->pb_restore->click();
    EXPECT_TRUE(errors().contains(QStringLiteral("Cannot read .cal file content.")));
    EXPECT_EQ(enabledControls(), before);
    // A FIFO or a folder is refused at once, named with the reason.
    const QString fifo = dir + QStringLiteral("/fifo.cal");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("folder.cal")));
    // Both have the right ending but are no regular files. The FIFO would block a reader that
    // opened it unchecked.
    for (const auto& refused : {std::make_pair(fifo, "it is no regular file"),
                                std::make_pair(dir + QStringLiteral("/folder.cal"), "it is a folder")}) {
        prompter.fileAnswers << refused.first;
        prompter.asked.clear();
        dlg->pb_restore->click();
        const QString why = QStringLiteral("Cannot read the calibration data backup '%1': %2.")
                                .arg(refused.first, QLatin1String(refused.second));
        // The whole list is compared, so any further error line fails the test. The trace has the
        // reason first and the general message second; the box has them the other way round.
        EXPECT_EQ(errors(), (QStringList{why, QStringLiteral("Cannot read .cal file content.")}));
        ASSERT_EQ(prompter.asked.size(), 2);
        EXPECT_EQ(prompter.asked[1].icon, int(QMessageBox::Critical));
        EXPECT_EQ(prompter.asked[1].text, QStringLiteral("Cannot read .cal file content.\n\n") + why);
        EXPECT_EQ(enabledControls(), before);
    }
    // The other window's run empties the form first, so that a file taken in spite of the refusal
    // would show as a change.
    lock.otherRun();
    lock.running = true;
    prompter.fileAnswers << dir + QStringLiteral("/match.cal");
    const int refused = lock.refused;
    dlg->pb_restore->click();
    // The file is chosen before the main window is asked: the queued name is used up although the
    // request is refused.
    EXPECT_EQ(lock.refused, refused + 1);
    EXPECT_EQ(enabledControls(), QLatin1String(kNoData));
    EXPECT_FALSE(dlg->isRunning());
    // Cancelled: nothing asked of the main window.
    lock.running = false;
    // No file name is queued any more, which the prompter treats as a cancelled choice. The count
    // of refusals staying the same, with the lock now free, shows that no request was refused.
    dlg->pb_restore->click();
    EXPECT_EQ(lock.refused, refused + 1);
}

TEST_F(SParaDlgTest, S2PSaveAndTheViewer)
{
    initialize();
    const QString path = m_dir.filePath(QStringLiteral("att.s2p"));
    prompter.fileAnswers << path;
    dlg->pb_save->click();
    EXPECT_EQ(prompter.asked.last().title, QStringLiteral("Save to s2p File"));
    // Read back with another reader than the editor's own form; the 3 points are those that
    // le_freq shows for the first profile.
    EXPECT_EQ(readS2PWithLibraryReader(path).size(), 3u);
    // The folder does not exist and must not be created for the sake of saving; the choice ends in
    // an error that names the path.
    prompter.fileAnswers << m_dir.filePath(QStringLiteral("no/such/dir/x.s2p"));
    errors();
    dlg->pb_save->click();
    EXPECT_TRUE(errors().contains(QStringLiteral("Cannot write data to s2p file.")));
    EXPECT_EQ(prompter.asked.last().icon, int(QMessageBox::Critical));
    EXPECT_TRUE(prompter.asked.last().text.startsWith(
        QStringLiteral("Cannot write data to s2p file.\n\nCannot open s2p file for writing '%1': ")
            .arg(m_dir.filePath(QStringLiteral("no/such/dir/x.s2p")))))
        << prompter.asked.last().text.toStdString();
    EXPECT_EQ(enabledControls(), QLatin1String(kProfileShown)) << "saving changes no state";

    QMdiArea area;
    // The dialog becomes a child of the sub window, although the fixture's dlg still owns it. The
    // lines at the end of the test undo this.
    QMdiSubWindow* sub = area.addSubWindow(dlg.get());
    area.resize(900, 800);
    area.show();
    sub->show();
    dlg->pb_view->click();
    SParaViewerDlg* viewer = dlg->viewerWindow();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    // The viewer is a window of its own and no child of the editor, so it can stay open while the
    // editor is minimised and has to be hidden explicitly when the editor closes.
    EXPECT_EQ(viewer->parentWidget(), nullptr);
    EXPECT_EQ(viewer->l_headline->text(), QStringLiteral("WMX-Z51, 101234 - ATT10"));
    EXPECT_EQ(viewer->w_s21->frequencies(1).size(), 3);
    dlg->cb_profile->setCurrentIndex(1);
    dlg->pb_view->click();
    EXPECT_EQ(dlg->viewerWindow(), viewer) << "one viewer, reused";
    // The list calls this profile "Set 2", but the headline does not take that over and stops
    // after the serial.
    EXPECT_EQ(viewer->l_headline->text(), QStringLiteral("WMX-Z51, 101234"));
    EXPECT_EQ(viewer->w_s21->frequencies(1).size(), 2);

    // Minimised the editor keeps its viewer; closed it hides it.
    sub->showMinimized();
    // State changes of the sub window reach the editor as events, so they are processed before the
    // viewer is looked at; otherwise the check could pass too early.
    QCoreApplication::processEvents();
    EXPECT_TRUE(viewer->isVisible());
    sub->showNormal();
    sub->hide();
    QCoreApplication::processEvents();
    EXPECT_FALSE(viewer->isVisible());
    // The dialog is taken out before the sub window is deleted. A parent deletes its children, and
    // dlg would then delete the same dialog once more in TearDown.
    area.removeSubWindow(dlg.get());
    dlg->setParent(nullptr);
    delete sub;
}

// Every simulated model of the property table holds a calibration data set
// from the start that the program's own reader takes: the editor reads it
// where the model has S-parameter management, the reader takes it anywhere.
class SimulatedModelsTest : public sensortest::ScpiSimFixture
{
protected:
    void TearDown() override
    {
        CDeviceWmxZ::resetForTesting();
        ScpiSimFixture::TearDown();
    }
};

TEST_F(SimulatedModelsTest, InitializeFromSensorWorksOnEverySimulatedModel)
{
    CDeviceWmxZ::setTimeScaleForTesting(1000);
    const CSensorPropDb db;
    struct Model {
        QString type;
        QString serial;
        std::shared_ptr<SimulatedScpiSensor> sensor;
    };
    QList<Model> models;
    const CSensorPropTable table = CSensorPropDb::table();
    // The row count comes from the first column of the table. The loop starts at row 1 and leaves
    // row 0 out.
    const int rows = table.value(0).values.size();
    for (int row = 1; row < rows; ++row) {
        bool newGeneration = false;
        // A row whose flag cannot be read is passed over like one whose flag is off.
        if (!db.getBool(QStringLiteral("NEWGEN"), row, &newGeneration) || !newGeneration)
            continue;
        // As kvn-sensor-sim makes them: the model the row names in *IDN?.
        scpisim::SimSensorIdentity id;
        id.tableType = db.getString(QStringLiteral("NAME"), row).toStdString();
        id.model = db.getString(QStringLiteral("IDN"), row).toStdString();
        id.usbProductId = db.getString(QStringLiteral("USB_ID"), row).toStdString();
        // The row number makes each serial different, for example 700003 for row 3. The comparison
        // of serials further down then fails if the data came from the wrong sensor.
        id.serialNumber = std::to_string(700000 + row);
        id.serialField = id.serialNumber;
        auto sensor = std::make_shared<SimulatedScpiSensor>(id);
        serveUsb(sensor);
        models.append({QString::fromStdString(id.tableType), QString::fromStdString(id.serialNumber), sensor});
    }
    // Guards against an empty run: if no row passed the filter, the loop below would check nothing
    // and the test would pass.
    ASSERT_GE(models.size(), 5);
    startServer();

    SParaDlg dlg(nullptr, Qt::WindowFlags());
    RunLock lock;
    lock.add(&dlg);
    dlg.slot_clearSensorList();
    // Added in the order of models, so that the index in the selector is the index in the list.
    // The loop below relies on it.
    for (const Model& m : models)
        dlg.slot_addSensor(m.type, m.serial, QString(), QString());
    dlg.slot_scan_finished();
    dlg.ensureForm();
    int read = 0;
    for (int i = 0; i < models.size(); ++i) {
        const Model& m = models.at(i);
        SCOPED_TRACE(m.type.toStdString());
        CTavendra set;
        // Checked before the button is looked at, so the block of a model the editor cannot read
        // is judged too.
        EXPECT_EQ(versionOf(m.sensor->calibrationData(), &set), CTavendraUtil::Version('3', '0'));
        EXPECT_EQ(set.GetSensorName(), m.type.toStdString());
        EXPECT_EQ(set.GetSerialNumber(), m.serial.toStdString());
        dlg.cb_sensor->setCurrentIndex(i);
        if (!dlg.pb_init->isEnabled())
            continue;   // no S-parameter management on this model
        traces();
        dlg.pb_init->click();
        EXPECT_FALSE(dlg.isRunning());
        ASSERT_TRUE(dlg.calibrationData()->isDataValid()) << traces().join('\n').toStdString();
        EXPECT_EQ(dlg.calibrationData()->getSensorName(), m.type);
        EXPECT_EQ(dlg.calibrationData()->getSerialNumber(), m.serial);
        EXPECT_EQ(dlg.calibrationData()->getDeviceCount(), 1);
        EXPECT_FALSE(traces().join('\n').contains(QLatin1String("Cannot interpret binary calibration data.")));
        ++read;
    }
    // Models whose read button is off are skipped. This bound fails the test if a change should
    // switch it off for nearly all of them.
    EXPECT_GE(read, 4);
}

} // namespace

namespace {

// The profile on screen and the set behind it, to compare across a refusal.
struct EditorState {
    QStringList profiles;
    int profile = -1;
    // The mnemonic is held twice, as the field shows it and as the set has it, so that a refusal
    // which changes just one of the two is noticed.
    QString mnemonic, frequencies, controls, setMnemonic;
    bool warning = false, locked = false;
    int points = 0;

    // A new field has to be added here, in the output operator and in the lambda that fills the
    // state. Left out here it would be collected but not compared.
    bool operator==(const EditorState& o) const
    {
        return profiles == o.profiles && profile == o.profile && mnemonic == o.mnemonic
            && frequencies == o.frequencies && controls == o.controls && setMnemonic == o.setMnemonic
            && warning == o.warning && locked == o.locked && points == o.points;
    }
};

// Used by EXPECT_EQ to print both states when they differ; without it the failure would show raw
// bytes.
std::ostream& operator<<(std::ostream& out, const EditorState& s)
{
    return out << s.profiles.join('|').toStdString() << " #" << s.profile << " '" << s.mnemonic.toStdString() << "' "
               << s.frequencies.toStdString() << " " << s.controls.toStdString() << " set '"
               << s.setMnemonic.toStdString() << "' warning " << s.warning << " locked " << s.locked << " points "
               << s.points;
}

} // namespace

// A backup file or an S2P file that is refused leaves the profiles on
// screen, and the edited set behind them, as they were; the next write
// sends the edits, nothing of the refused file.
TEST_F(SParaDlgTest, ARefusedBackupOrS2PFileLeavesTheEditorAsItWas)
{
    initialize();
    dlg->le_mnemonic->setFocus();
    // Selects the old text, so that the typing replaces it instead of adding to it.
    QTest::keyClick(dlg->le_mnemonic, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(dlg->le_mnemonic, QStringLiteral("Edited"));
    dlg->cb_locked->click();
    const auto state = [this] {
        EditorState s;
        for (int i = 0; i < dlg->cb_profile->count(); ++i)
            s.profiles << dlg->cb_profile->itemText(i);
        s.profile = dlg->cb_profile->currentIndex();
        s.mnemonic = dlg->le_mnemonic->text();
        s.frequencies = dlg->le_freq->text();
        s.controls = enabledControls();
        s.warning = warningShown();
        s.setMnemonic = dlg->calibrationData()->getMnemonic(0);
        s.locked = dlg->calibrationData()->isLocked();
        // Just the number of points is wanted; the two frequency results are turned down with
        // null.
        dlg->calibrationData()->getFreqRange(0, &s.points, nullptr, nullptr);
        return s;
    };
    const EditorState edited = state();
    // These three make sure that the edits have arrived. Otherwise the comparisons below could
    // hold for an untouched form.
    ASSERT_EQ(edited.mnemonic, QStringLiteral("Edited"));
    ASSERT_EQ(edited.setMnemonic, QStringLiteral("Edited"));
    ASSERT_EQ(edited.controls, QLatin1String(kModified));

    const std::string good = blockOf(calibrationSet("WMX-Z51", "101234"), '3', '0');
    // The cut.cal case takes the first 300 bytes; a shorter block would go in whole and would not
    // be a damaged file.
    ASSERT_GT(good.size(), 300u);
    // The S2P files have one flaw each: the first is complete but declares Y parameters, the
    // second declares S parameters but has 7 values after the frequency where 8 are needed. Of the
    // backups two are unreadable, and two can be read but belong to another model or serial.
    const struct {
        const char* file;
        QByteArray bytes;
        QPushButton* button;
        const char* error;   // null: the sensor check's box
    } cases[] = {
        {"cut.cal", QByteArray::fromStdString(good.substr(0, 300)), dlg->pb_restore, "Cannot read .cal file content."},
        {"junk.cal", QByteArray("junk"), dlg->pb_restore, "Cannot read .cal file content."},
        {"model.cal", QByteArray::fromStdString(blockOf(calibrationSet("WMX-Z56", "101234"), '3', '0')),
         dlg->pb_restore, nullptr},
        {"serial.cal", QByteArray::fromStdString(blockOf(calibrationSet("WMX-Z51", "7"), '3', '0')), dlg->pb_restore,
         nullptr},
        {"header.s2p", QByteArray("# HZ Y RI R 50\n1e9 0 0 1 0 1 0 0 0\n"), dlg->pb_load,
         "Cannot read s2p file content."},
        {"columns.s2p", QByteArray("# HZ S RI R 50\n1e9 0 0 1 0 1 0 0\n"), dlg->pb_load,
         "Cannot read s2p file content."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = m_dir.filePath(QLatin1String(c.file));
        ASSERT_TRUE(writeBytes(path, c.bytes));
        const int granted = lock.granted;
        prompter.asked.clear();
        prompter.fileAnswers << path;
        errors();
        c.button->click();
        // Every refusal is said in a box: the file's, or the sensor check's.
        ASSERT_EQ(prompter.asked.size(), 2);
        EXPECT_EQ(prompter.asked[1].icon, int(QMessageBox::Critical));
        if (c.error) {
            EXPECT_TRUE(errors().contains(QLatin1String(c.error)));
            EXPECT_TRUE(prompter.asked[1].text.startsWith(QLatin1String(c.error))) << prompter.asked[1].text.toStdString();
        }
        // The editor already holds the sensor's block with edits on it. Another read would put
        // those edits at risk, so the file has to be refused before one is asked for.
        EXPECT_EQ(lock.granted, granted) << "the sensor is not read for a refused file";
        EXPECT_EQ(state(), edited);
        EXPECT_EQ(readBytes(path), c.bytes);
    }

    prompter.buttonAnswers << QMessageBox::Yes;
    dlg->pb_update->click();
    CTavendra written;
    versionOf(sensor->calibrationData(), &written);
    // The edits made before the six refusals arrive in the sensor, the name as well as the lock
    // flag, which is checked by its bit since other bits of the value may be set.
    EXPECT_EQ(written.GetSPDMnemonic(0), "Edited");
    EXPECT_EQ(written.GetSerialNumber(), "101234");
    EXPECT_NE(written.GetSParaCorrDef() & CTavendra::sParaCorr_stateLocked, 0);
}

// The mnemonic takes only what the sensor stores as it is shown: a key or
// a paste it could not store is refused as it is typed, a line under the
// field says why, and Write to Sensor sends what the field shows.
TEST_F(SParaDlgTest, AMnemonicTheSensorCannotStoreIsRefusedAsItIsTyped)
{
    initialize();
    // The line under the field is found by its object name, so renaming the label in the form
    // breaks this lookup.
    auto* note = dlg->findChild<QLabel*>(QStringLiteral("l_mnemonicNote"));
    ASSERT_TRUE(note);
    EXPECT_FALSE(note->isVisibleTo(dlg.get()));
    QLineEdit* field = dlg->le_mnemonic;
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, QStringLiteral("Att "));
    // As a keyboard with a Greek layout sends it.
    QTest::sendKeyEvent(QTest::Press, field, Qt::Key_unknown, QStringLiteral("\u03a9"), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, field, Qt::Key_unknown, QStringLiteral("\u03a9"), Qt::NoModifier);
    EXPECT_TRUE(note->isVisibleTo(dlg.get()));
    EXPECT_EQ(note->text(), QStringLiteral("Not taken: the sensor stores ISO-8859-1 (Latin-1) characters only, and "
                                           "\"\u03a9\" is none."));
    QTest::keyClicks(field, QStringLiteral("10"));
    EXPECT_EQ(field->text(), QStringLiteral("Att 10"));
    EXPECT_EQ(dlg->cb_profile->itemText(0), QStringLiteral("Att 10"));
    EXPECT_EQ(dlg->calibrationData()->getMnemonic(0), QStringLiteral("Att 10"));
    EXPECT_FALSE(note->isVisibleTo(dlg.get())) << "a key taken clears the line";

    // A paste the sensor could not store is refused whole.
    QGuiApplication::clipboard()->setText(QStringLiteral(" \u00b5W \u2192 dB"));
    // The micro sign, the W and the spaces would all fit into Latin-1; the arrow alone does not.
    // The paste is refused as a whole all the same, and the line names the arrow.
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QStringLiteral("Att 10"));
    EXPECT_TRUE(note->text().contains(QStringLiteral("\"\u2192\" is none"))) << note->text().toStdString();
    QGuiApplication::clipboard()->setText(QStringLiteral(" \u00b5W"));
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QStringLiteral("Att 10 \u00b5W"));

    // The field keeps the length the set keeps.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    // Keys are judged one at a time. The first 127 are taken, and each of the other 13 would make
    // 128, which is why the line says 128 and not 140.
    QTest::keyClicks(field, QString(140, QLatin1Char('m')));
    EXPECT_EQ(field->text(), QString(127, QLatin1Char('m')));
    EXPECT_EQ(note->text(), QStringLiteral("Not taken: the sensor keeps at most 127 characters, not 128."));
    EXPECT_EQ(dlg->calibrationData()->getMnemonic(0), QString(127, QLatin1Char('m')));
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, QStringLiteral("Att 10 "));
    QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QStringLiteral("\u00b5"), Qt::NoModifier);
    QTest::keyClicks(field, QStringLiteral("W"));
    EXPECT_EQ(field->text(), QStringLiteral("Att 10 \u00b5W"));

    // What is written is what the field shows, byte for byte in Latin-1.
    prompter.buttonAnswers << QMessageBox::Yes;
    dlg->pb_update->click();
    CTavendra written;
    versionOf(sensor->calibrationData(), &written);
    // The micro sign is the single byte 0xb5 in Latin-1, where UTF-8 would take two bytes. The
    // comparison of raw bytes tells the two apart.
    EXPECT_EQ(written.GetSPDMnemonic(0), std::string("Att 10 \xb5W"));
    // A question mark is what a conversion to Latin-1 may put in place of a character it cannot
    // hold.
    EXPECT_EQ(written.GetSPDMnemonic(0).find('?'), std::string::npos);
}

// A mnemonic of the longest kind the set keeps, in a window of the main
// window's first size: the form stays within the window (every button in
// sight, the refusal line whole), and after a shorter text or a second
// reading of the sensor it sits at its left edge, no label cut.
TEST_F(SParaDlgTest, ALongMnemonicKeepsTheFormWithinTheWindow)
{
    // The layout and the visibility checks below need a shown window of a definite size.
    dlg->resize(900, 700);
    dlg->show();
    initialize();
    auto* area = dlg->findChild<QScrollArea*>(QStringLiteral("scrollArea"));
    ASSERT_TRUE(area);
    auto* note = dlg->findChild<QLabel*>(QStringLiteral("l_mnemonicNote"));
    ASSERT_TRUE(note);
    // One round is not enough, since handling a layout event may post further ones; four rounds
    // let the geometry come to rest before it is measured.
    const auto settle = [] {
        for (int k = 0; k < 4; ++k) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    };
    // Every control and label of the form lies within the window's view.
    const auto withinView = [&](const char* when) {
        settle();
        // Pictures are written when the variable names a folder, and the checks do not depend on
        // them. The spaces of the step's name become hyphens, as in spara-127-characters.png.
        if (!qEnvironmentVariableIsEmpty("KVN_SCREENSHOT_DIR"))
            dlg->grab().save(qEnvironmentVariable("KVN_SCREENSHOT_DIR") + QStringLiteral("/spara-")
                             + QString::fromLatin1(when).replace(QLatin1Char(' '), QLatin1Char('-')) + ".png");
        QWidget* view = area->viewport();
        // A maximum of 0 means that there is nothing to scroll sideways, so the form is no wider
        // than the view. The position is checked too, because a form that was scrolled before
        // could stay shifted to the left.
        EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0) << when;
        EXPECT_EQ(area->widget()->x(), 0) << when;
        for (QWidget* w : area->widget()->findChildren<QWidget*>()) {
            if (!w->isVisible())
                continue;
            // Positions are carried over into the viewport's coordinates, since the controls lie
            // in nested containers and their own x() counts from their parent.
            const QRect r(w->mapTo(view, QPoint(0, 0)), w->size());
            EXPECT_GE(r.left(), 0) << when << " " << w->objectName().toStdString();
            EXPECT_LE(r.right(), view->width()) << when << " " << w->objectName().toStdString();
        }
        // The line wraps, so its height depends on its width: the height its text needs at the
        // present width must not exceed the height it was given.
        EXPECT_LE(note->heightForWidth(note->width()), note->height()) << when << ": the refusal line is cut";
    };
    QLineEdit* field = dlg->le_mnemonic;
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    // One key more than fits: 127 letters stay in the field and the 128th brings up the refusal
    // line, so the longest text and the line are on the form at once.
    QTest::keyClicks(field, QString(128, QLatin1Char('m')));
    ASSERT_EQ(dlg->cb_profile->currentText(), QString(127, QLatin1Char('m')));
    ASSERT_TRUE(note->isVisible());
    withinView("127 characters");

    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, QStringLiteral("Att"));
    withinView("a shorter text");

    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, QString(127, QLatin1Char('w')));
    // Reads the sensor while the long text is still in the field, so the form has to shrink back
    // to the short names of the sensor's own set.
    initialize();
    withinView("a second reading");
}
