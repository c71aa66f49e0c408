// The firmware update window: sensor list, recent files, the start under the
// one-run rule, the poll of a real update against the simulated SCPI sensor
// and the stand-in legacy driver, abort on close and the download page.
#include "management/firmwareflashdlg.h"
#include "management/firmwareupdaterun.h"

#include "caldatatestsupport.h"
#include "managementtestsupport.h"
#include "sensor/device/cdevicevisa.h"
#include "sensortestsupport.h"
#include "sensor/visa/visadevice.h"
#include "tracelines.h"
#include "eventgapprobe.h"

#include "foundation/uiprompter.h"
#include "wmxcontrol2/wmxsimcontrol.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>

using caldatatest::RunLock;
using managementtest::waitFor;
using scpisim::SimulatedScpiSensor;

namespace {

class FirmwareFlashTest : public sensortest::ScpiSimFixture
{
protected:
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        sensortest::startLegacyDriver(m_dir);
        CDeviceWmxZ::setTimeScaleForTesting(50);
        FirmwareFlashDlg::forgetLoggedStatusForTesting();
        sensor = std::make_shared<SimulatedScpiSensor>(sensortest::identity("WMX-Z51", "0x0051", "101234"),
                                                       std::make_shared<sensortest::FastSimClock>());
        serveUsb(sensor);
        startServer();
        WmxSimAddSensor("WMX-Z81", "201234", 0x81, 1);
        dlg = std::make_unique<FirmwareFlashDlg>(nullptr, Qt::WindowFlags());
        dlg->ensureForm();
        lock.add(dlg.get());
        dlg->slot_addSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString(), QString());
        dlg->slot_addSensor(QStringLiteral("WMX-Z81"), QStringLiteral("201234"), QString(), QString());
        dlg->slot_addSensor(QStringLiteral("WMX-Z56N"), QStringLiteral("560001"), QStringLiteral("127.0.0.9"),
                            QStringLiteral("alias"));
        traces();
    }
    void TearDown() override
    {
        dlg.reset();
        // An update let go ends on its own thread; its device object must be
        // gone before the next case unloads the VISA library.
        EXPECT_TRUE(waitFor(
            [] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return FirmwareUpdateRun::liveCount() == 0;
            },
            20000));
        sensortest::stopLegacyDriver();
        CDeviceWmxZ::resetForTesting();
        ScpiSimFixture::TearDown();
    }

    QString file(const char* name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(QLatin1String(name));
        caldatatest::writeBytes(path, bytes);
        return path;
    }
    // Picks a sensor and waits for its details.
    void choose(int sensorIndex)
    {
        dlg->cb_sensor->setCurrentIndex(sensorIndex);
        EXPECT_TRUE(waitFor([&] { return !dlg->isReadingSensor(); }, 30000));
    }
    // Selects a sensor and a file and presses Start.
    void start(int sensorIndex, const QString& path)
    {
        choose(sensorIndex);
        dlg->selectFirmwareFile(path);
        traces();
        dlg->pb_start->click();
    }
    bool firmwareSent() const
    {
        const std::vector<std::string> sent = sensor->receivedCommands();
        return std::any_of(sent.begin(), sent.end(),
                           [](const std::string& c) { return c.rfind("SYST:FWUP", 0) == 0; });
    }
    // The log since the last call, at one level; takeLog() fetches it.
    void takeLog() { m_log = m_tracer.takeTraceEntries(); }
    QStringList levelLines(int level, bool fetch = true)
    {
        if (fetch)
            takeLog();
        QStringList out;
        for (const TraceEntry& e : qAsConst(m_log))
            if (e.level == level)
                out << e.text.mid(14);
        return out;
    }
    QList<TraceEntry> m_log;

    std::shared_ptr<SimulatedScpiSensor> sensor;
    std::unique_ptr<FirmwareFlashDlg> dlg;
    RunLock lock;
};

// The update's phases in the log: each at most once, in their order, and
// the last one always.
void expectPhasesInOrder(const QStringList& info)
{
    int last = -1;
    for (const char* phase : {"Flashing", "Reboot", "Startup", "Complete"}) {
        const int at = int(info.indexOf(QLatin1String(phase)));
        EXPECT_LE(info.count(QLatin1String(phase)), 1) << phase << "\n" << info.join('\n').toStdString();
        if (at < 0)
            continue;
        EXPECT_GT(at, last) << phase << "\n" << info.join('\n').toStdString();
        last = at;
    }
    EXPECT_EQ(info.count(QStringLiteral("Complete")), 1) << info.join('\n').toStdString();
}

TEST_F(FirmwareFlashTest, WhatTheWindowIsAndItsForm)
{
    EXPECT_EQ(dlg->getName(), QStringLiteral("Update Firmware"));
    EXPECT_FALSE(dlg->isRunning());
    EXPECT_FALSE(dlg->canStart());
    EXPECT_TRUE(dlg->hasMenuEntry());
    for (bool b : {dlg->hasSettingsPanel(), dlg->hasToolbarEntry(), dlg->canSaveData(), dlg->canPrint(),
                   dlg->canCopyToClipboard(), dlg->canSaveImage(), dlg->isMeasurement(), dlg->isDataSink(),
                   dlg->dimGeneralSettings()})
        EXPECT_FALSE(b);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Firmware Flash"));
    EXPECT_EQ(dlg->size(), QSize(440, 471));
    EXPECT_TRUE(dlg->p_flash->isHidden());
    EXPECT_TRUE(dlg->l_warning->isHidden());
    EXPECT_FALSE(dlg->l_warning->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_TRUE(dlg->pb_start->isEnabled());
    EXPECT_EQ(dlg->pb_web->text(), QStringLiteral("V&&K Website"));
    for (QLabel* l : {dlg->l_sensortype, dlg->l_sensorserial, dlg->l_sensorfirmware, dlg->l_sensorfpga,
                      dlg->l_updatestatus})
        EXPECT_EQ(l->text(), QStringLiteral("---"));
    EXPECT_TRUE(dlg->cb_wmxfile->isEditable());
    EXPECT_EQ(dlg->cb_wmxfile->insertPolicy(), QComboBox::InsertAtTop);
    EXPECT_EQ(dlg->cb_wmxfile->minimumContentsLength(), 5);
    EXPECT_FALSE(dlg->isPolling());
    lock.otherRun();
    EXPECT_TRUE(dlg->pb_start->isEnabled());
}

TEST_F(FirmwareFlashTest, SensorsAreListedWithoutBeingSelected)
{
    ASSERT_EQ(dlg->cb_sensor->count(), 3);
    EXPECT_EQ(dlg->cb_sensor->itemText(0), QStringLiteral("WMX-Z51  101234"));
    EXPECT_EQ(dlg->cb_sensor->itemText(2), QStringLiteral("127.0.0.9"));
    EXPECT_EQ(dlg->cb_sensor->itemData(2, Qt::UserRole).toString(), QStringLiteral("127.0.0.9"));
    EXPECT_EQ(dlg->cb_sensor->itemData(2, Qt::UserRole + 1).toString(), QStringLiteral("WMX-Z56N"));
    EXPECT_EQ(dlg->cb_sensor->itemData(2, Qt::UserRole + 2).toString(), QStringLiteral("560001"));
    EXPECT_FALSE(dlg->device().isKnownSensorType()) << "adding does not give the sensor to the device";
    EXPECT_TRUE(sensor->receivedCommands().empty());

    // Choosing one reads its identity; the FPGA line is only for older models.
    choose(1);
    choose(0);
    EXPECT_EQ(dlg->device().getSensorName(), QStringLiteral("WMX-Z51"));
    EXPECT_EQ(dlg->l_sensortype->text(), QStringLiteral("WMX-Z51"));
    EXPECT_EQ(dlg->l_sensorserial->text(), QStringLiteral("101234"));
    EXPECT_EQ(dlg->l_sensorfirmware->text(), QStringLiteral("3.20.21070102"));
    EXPECT_TRUE(dlg->l_sensorfpga->isHidden());
    EXPECT_TRUE(dlg->l_fpgalabel->isHidden());
    EXPECT_FALSE(dlg->device().isConnected());
    choose(1);
    EXPECT_FALSE(dlg->l_sensorfpga->isHidden());
    EXPECT_EQ(dlg->l_sensorserial->text(), QStringLiteral("201234"));

    // A sensor that cannot be reached shows what the list knows.
    choose(2);
    EXPECT_EQ(dlg->l_sensortype->text(), QStringLiteral("WMX-Z56N"));
    EXPECT_EQ(dlg->l_sensorserial->text(), QStringLiteral("560001"));
    EXPECT_EQ(dlg->l_sensorfirmware->text(), QStringLiteral("???"));
    EXPECT_EQ(dlg->l_sensorfpga->text(), QStringLiteral("???"));

    dlg->slot_clearSensorList();
    EXPECT_EQ(dlg->cb_sensor->count(), 0);
    EXPECT_EQ(dlg->device().getSensorName(), QStringLiteral("WMX-Z56N"));
}

// A sensor that does not answer is read off the GUI thread: the window
// shows what the list knows at once and answers meanwhile; the silence is
// one plain line, never an error; the details arrive once it answers again.
TEST_F(FirmwareFlashTest, ASilentSensorsDetailsAreWaitedForOffTheGuiThread)
{
    constexpr int kTimeoutMs = 4000;
    VisaDevice::setSessionTimeoutForTesting(kTimeoutMs);
    choose(1);
    sensor->setHung(true);
    levelLines(Tracer::Error);
    QElapsedTimer clock;
    clock.start();
    kvntest::EventGapProbe probe;
    probe.start();
    dlg->cb_sensor->setCurrentIndex(0);
    EXPECT_LT(clock.elapsed(), kTimeoutMs) << "the pick returned before the sensor's time-out";
    EXPECT_TRUE(dlg->isReadingSensor());
    EXPECT_EQ(dlg->l_sensortype->text(), QStringLiteral("WMX-Z51"));
    EXPECT_EQ(dlg->l_sensorserial->text(), QStringLiteral("101234"));
    ASSERT_TRUE(waitFor([&] { return !dlg->isReadingSensor(); }, 30000));
    const qint64 worst = probe.stop();
    // A wait on the sensor would hold the window for its whole time-out;
    // a loaded machine alone stalls it for far less.
    EXPECT_LT(worst, kTimeoutMs) << "the window did not answer for " << worst << " ms";
    EXPECT_EQ(dlg->l_sensorfirmware->text(), QStringLiteral("???"));
    EXPECT_TRUE(levelLines(Tracer::Warning).contains(QStringLiteral("The sensor WMX-Z51, 101234 does not answer.")));
    for (const QString& line : kvntest::errorLines(m_log))
        ADD_FAILURE() << "a silent sensor is no error: " << line.toStdString();

    sensor->setHung(false);
    choose(1);
    choose(0);
    EXPECT_EQ(dlg->l_sensorfirmware->text(), QStringLiteral("3.20.21070102"));
    takeLog();
    for (const QString& line : kvntest::errorLines(m_log))
        ADD_FAILURE() << line.toStdString();
    VisaDevice::setSessionTimeoutForTesting(0);
}

// Start pressed while the sensor just picked is still being read: the
// reading gives way and the update follows it.
TEST_F(FirmwareFlashTest, StartRightAfterThePickWaitsForTheReading)
{
    CDeviceWmxZ::setTimeScaleForTesting(5);
    sensor->setFirmwareTiming(100000, 4000000);
    choose(1);
    dlg->cb_sensor->setCurrentIndex(0);
    ASSERT_TRUE(dlg->isReadingSensor());
    dlg->selectFirmwareFile(file("Update.VKU", "SWBUILD=3.21.24010203\nimage bytes"));
    dlg->pb_start->click();
    ASSERT_TRUE(waitFor([&] { return dlg->isRunning(); }, 10000));
    ASSERT_TRUE(waitFor([&] { return !dlg->isRunning(); }, 30000));
    EXPECT_TRUE(levelLines(Tracer::Info).contains(QStringLiteral("Firmware update finished.")));
    EXPECT_EQ(dlg->l_sensorfirmware->text(), QStringLiteral("3.21.24010203"));
}

TEST_F(FirmwareFlashTest, RecentFilesAndTheirSettings)
{
    for (int i = 0; i < 10; ++i)
        dlg->selectFirmwareFile(QStringLiteral("/fw/file%1.vku").arg(i));
    EXPECT_EQ(dlg->cb_wmxfile->count(), 10);
    // The same file in another letter case is the same entry.
    dlg->selectFirmwareFile(QStringLiteral("/FW/FILE3.VKU"));
    EXPECT_EQ(dlg->cb_wmxfile->count(), 10);
    EXPECT_EQ(dlg->cb_wmxfile->currentText(), QStringLiteral("/fw/file3.vku"));
    // An eleventh drops the oldest.
    EXPECT_TRUE(QMetaObject::invokeMethod(dlg.get(), "selectFirmwareFile",
                                          Q_ARG(QString, QStringLiteral("/fw/new.wmx"))));
    EXPECT_EQ(dlg->cb_wmxfile->count(), 10);
    EXPECT_EQ(dlg->cb_wmxfile->itemText(0), QStringLiteral("/fw/file1.vku"));
    EXPECT_EQ(dlg->cb_wmxfile->itemText(9), QStringLiteral("/fw/new.wmx"));
    EXPECT_EQ(dlg->cb_wmxfile->currentIndex(), 9);

    const QString ini = m_dir.filePath(QStringLiteral("settings.ini"));
    {
        QSettings s(ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("FirmwareFlash/firmware.val12.file"), QStringLiteral("/old/twelve.vku"));
        dlg->writeSettings(&s);
    }
    {
        QSettings s(ini, QSettings::IniFormat);
        EXPECT_EQ(s.value(QStringLiteral("FirmwareFlash/firmware.val0.file")).toString(),
                  QStringLiteral("/fw/file1.vku"));
        EXPECT_EQ(s.value(QStringLiteral("FirmwareFlash/firmware.current.file")).toString(),
                  QStringLiteral("/fw/new.wmx"));
        EXPECT_TRUE(s.contains(QStringLiteral("FirmwareFlash/firmware.val12.file"))) << "higher keys stay";
        s.setValue(QStringLiteral("FirmwareFlash/firmware.val3.file"), QString());
        s.setValue(QStringLiteral("FirmwareFlash/firmware.current.file"), QStringLiteral("/FW/FILE2.vku"));
    }
    QSettings s(ini, QSettings::IniFormat);
    FirmwareFlashDlg other(nullptr, Qt::WindowFlags());
    other.readSettings(&s);
    other.ensureForm();
    EXPECT_EQ(other.cb_wmxfile->count(), 3) << "read up to the first empty entry";
    EXPECT_EQ(other.cb_wmxfile->currentText(), QStringLiteral("/fw/file2.vku"));
}

// The box is a view of the files: a text typed into it is the current file,
// one it takes into its list on Return is a recent file, and both are
// written as the box shows them.
TEST_F(FirmwareFlashTest, WhatIsTypedIntoTheBoxIsWrittenAsTheBoxShowsIt)
{
    dlg->selectFirmwareFile(QStringLiteral("/fw/a.vku"));
    dlg->selectFirmwareFile(QStringLiteral("/fw/b.vku"));
    dlg->cb_wmxfile->setEditText(QStringLiteral("/fw/typed.vku"));
    const QString ini = m_dir.filePath(QStringLiteral("typed.ini"));
    const auto written = [&] {
        {
            QSettings s(ini, QSettings::IniFormat);
            dlg->writeSettings(&s);
        }
        QSettings s(ini, QSettings::IniFormat);
        s.beginGroup(QStringLiteral("FirmwareFlash"));
        QStringList lines;
        for (const QString& k : s.childKeys())
            lines << k + QLatin1Char('=') + s.value(k).toString();
        return lines.join(QLatin1Char(' ')).toStdString();
    };
    EXPECT_EQ(written(), "firmware.current.file=/fw/typed.vku firmware.val0.file=/fw/a.vku firmware.val1.file=/fw/b.vku");
    dlg->cb_wmxfile->setFocus();
    QTest::keyClick(dlg->cb_wmxfile->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(dlg->cb_wmxfile->count(), 3);
    EXPECT_EQ(written(), "firmware.current.file=/fw/typed.vku firmware.val0.file=/fw/typed.vku "
                         "firmware.val1.file=/fw/a.vku firmware.val2.file=/fw/b.vku");
    EXPECT_EQ(dlg->state().recentFiles, (QStringList{"/fw/typed.vku", "/fw/a.vku", "/fw/b.vku"}));
}

// A path typed, without Return, is the current file at the next start too,
// as a chosen one is: the next start does not put the first recent file in
// its place.
TEST_F(FirmwareFlashTest, ATypedPathIsKeptAcrossARestart)
{
    dlg->selectFirmwareFile(QStringLiteral("/fw/a.vku"));
    dlg->selectFirmwareFile(QStringLiteral("/fw/b.vku"));
    dlg->show();
    QApplication::setActiveWindow(dlg.get());
    dlg->cb_wmxfile->setFocus();
    dlg->cb_wmxfile->lineEdit()->selectAll();
    QTest::keyClicks(dlg->cb_wmxfile->lineEdit(), QStringLiteral("/fw/typed.vku"));
    const QString ini = m_dir.filePath(QStringLiteral("restart.ini"));
    {
        QSettings s(ini, QSettings::IniFormat);
        dlg->writeSettings(&s);
    }
    QSettings s(ini, QSettings::IniFormat);
    FirmwareFlashDlg next(nullptr, Qt::WindowFlags());
    next.readSettings(&s);
    EXPECT_EQ(next.state().currentFile, QStringLiteral("/fw/typed.vku"));
    next.ensureForm();
    EXPECT_EQ(next.cb_wmxfile->currentText(), QStringLiteral("/fw/typed.vku"));
    EXPECT_EQ(next.cb_wmxfile->count(), 2);
    // Written back unchanged.
    const QString again = m_dir.filePath(QStringLiteral("again.ini"));
    {
        QSettings t(again, QSettings::IniFormat);
        next.writeSettings(&t);
    }
    QSettings t(again, QSettings::IniFormat);
    EXPECT_EQ(t.value(QStringLiteral("FirmwareFlash/firmware.current.file")).toString(), QStringLiteral("/fw/typed.vku"));
}

// A file named before the window was opened is chosen in its box once it is.
TEST_F(FirmwareFlashTest, AFileNamedBeforeTheFormIsChosenWhenItIsMade)
{
    FirmwareFlashDlg never(nullptr, Qt::WindowFlags());
    // As the main window leaves it: never styled, never shown.
    QCoreApplication::removePostedEvents(&never, QEvent::PolishRequest);
    never.selectFirmwareFile(QStringLiteral("/fw/early.wmx"));
    never.selectFirmwareFile(QStringLiteral("/fw/later.vku"));
    never.selectFirmwareFile(QStringLiteral("/FW/EARLY.WMX"));
    EXPECT_FALSE(never.hasForm());
    never.ensureForm();
    EXPECT_EQ(never.cb_wmxfile->count(), 2);
    EXPECT_EQ(never.cb_wmxfile->currentText(), QStringLiteral("/fw/early.wmx"));
}

TEST_F(FirmwareFlashTest, FileDialogStartsBesideTheCurrentFile)
{
    ScriptedUiPrompter prompter;
    prompter.fileAnswers << m_dir.filePath(QStringLiteral("chosen.vku"));
    dlg->cb_sensor->setCurrentIndex(1);
    dlg->cb_sensor->setCurrentIndex(0);
    dlg->selectFirmwareFile(QStringLiteral("/media/fw/old.vku"));
    dlg->pb_wmxfile->click();
    ASSERT_EQ(prompter.asked.size(), 1);
    EXPECT_EQ(prompter.asked[0].title, QStringLiteral("Select firmware file"));
    EXPECT_EQ(prompter.asked[0].dir, QStringLiteral("/media/fw"));
    EXPECT_EQ(prompter.asked[0].text, QStringLiteral("WMX Firmware (*.vku)"));
    EXPECT_EQ(dlg->cb_wmxfile->currentText(), m_dir.filePath(QStringLiteral("chosen.vku")));

    dlg->cb_sensor->setCurrentIndex(1);
    dlg->cb_wmxfile->clear();
    dlg->pb_wmxfile->click();
    EXPECT_EQ(prompter.asked[1].text, QStringLiteral("WMX-Z Firmware (*.wmx)"));
    EXPECT_TRUE(prompter.asked[1].dir.isEmpty());
    EXPECT_EQ(dlg->cb_wmxfile->count(), 0) << "a cancelled dialog chooses nothing";
}

TEST_F(FirmwareFlashTest, FileOfTheWrongKindIsRefusedBeforeAnythingIsSent)
{
    QSignalSpy started(dlg.get(), &BaseDlg::started), stopped(dlg.get(), &BaseDlg::stopped);
    const struct {
        int sensor;
        const char* file;
        const char* message;
    } cases[] = {{0, "update.wmx", "Invalid firmware file. Expecting .vku file."},
                 {0, "update.vku.bak", "Invalid firmware file. Expecting .vku file."},
                 {1, "update.VKU", "Invalid firmware file. Expecting .wmx file."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        start(c.sensor, file(c.file, "image"));
        EXPECT_EQ(levelLines(Tracer::Error), QStringList{QLatin1String(c.message)});
        EXPECT_FALSE(dlg->isRunning());
        EXPECT_FALSE(lock.running);
        EXPECT_TRUE(dlg->p_flash->isHidden());
        EXPECT_TRUE(dlg->pb_start->isEnabled());
    }
    EXPECT_EQ(started.size(), 0);
    EXPECT_EQ(stopped.size(), 3);
    EXPECT_FALSE(firmwareSent());
    bool running = true;
    int progress = 0;
    QString text;
    EXPECT_FALSE(dlg->device().GetFirmwareUpdState(&running, &progress, &text)) << "no legacy update was opened";
}

// Refused by the window before a run starts, so nothing waits on a FIFO:
// the form says why and keeps the builds it showed.
TEST_F(FirmwareFlashTest, FilesThatCannotBeSentAreRefusedBeforeTheRun)
{
    QSignalSpy started(dlg.get(), &BaseDlg::started);
    QFile big(m_dir.filePath(QStringLiteral("big.vku")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(CDeviceVisa::kMaxFirmwareFileSize + 1));
    big.close();
    const QString fifo = m_dir.filePath(QStringLiteral("fifo.vku"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = m_dir.filePath(QStringLiteral("folder.vku"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct {
        QString file;
        QString message;
    } cases[] = {{m_dir.filePath(QStringLiteral("missing.vku")),
                  QStringLiteral("Firmware file does not exist. The file is '%1'.")
                      .arg(m_dir.filePath(QStringLiteral("missing.vku")))},
                 {file("empty.vku", QByteArray()),
                  QStringLiteral("Firmware file seems to be empty. The file is '%1'.")
                      .arg(m_dir.filePath(QStringLiteral("empty.vku")))},
                 {big.fileName(),
                  QStringLiteral("Firmware file appears to be too large. Limit is 64 MB. The file is '%1'.")
                      .arg(big.fileName())},
                 {fifo, QStringLiteral("Cannot open firmware file. The file '%1' cannot be read: it is no regular file.")
                            .arg(fifo)},
                 {folder,
                  QStringLiteral("Cannot open firmware file. The file '%1' cannot be read: it is a folder.").arg(folder)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        const QString firmware = dlg->l_sensorfirmware->text();
        start(0, c.file);
        ASSERT_TRUE(waitFor([&] { return !dlg->isRunning(); }, 10000));
        EXPECT_EQ(levelLines(Tracer::Error), QStringList{c.message});
        EXPECT_EQ(dlg->l_updatestatus->text(), c.message);
        EXPECT_EQ(dlg->l_sensorfirmware->text(), firmware);
        EXPECT_NE(dlg->l_sensorfirmware->text(), QStringLiteral("???"));
        EXPECT_FALSE(lock.running);
        EXPECT_TRUE(dlg->p_flash->isHidden());
        EXPECT_TRUE(dlg->cb_sensor->isEnabled());
        EXPECT_TRUE(dlg->pb_start->isEnabled());
    }
    EXPECT_EQ(started.size(), 0);
    EXPECT_FALSE(firmwareSent());
}

TEST_F(FirmwareFlashTest, UpdateRunsThroughItsPhasesAndShowsTheNewFirmware)
{
    // The sensor flashes 100 ms and is away 4 s, sixteen polls, so that a
    // busy machine still sees it go (1.5 s were missed once under the
    // sanitizers); it starts up in 3 s (15 s scaled).
    CDeviceWmxZ::setTimeScaleForTesting(5);
    sensor->setFirmwareTiming(100000, 4000000);
    QSignalSpy started(dlg.get(), &BaseDlg::started), stopped(dlg.get(), &BaseDlg::stopped);
    start(0, file("Update.VKU", "SWBUILD=3.21.24010203\nimage bytes"));
    EXPECT_TRUE(dlg->isRunning());
    EXPECT_TRUE(lock.running);
    EXPECT_FALSE(dlg->pb_start->isEnabled());
    EXPECT_FALSE(dlg->cb_sensor->isEnabled());
    EXPECT_FALSE(dlg->p_flash->isHidden());
    EXPECT_EQ(dlg->l_sensorfirmware->text(), QStringLiteral("Updating..."));
    EXPECT_EQ(dlg->l_updatestatus->text(), QStringLiteral("Initializing..."));
    EXPECT_TRUE(dlg->isPolling());
    EXPECT_TRUE(waitFor([&] { return firmwareSent(); }, 10000));
    QList<int> progress;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (progress.isEmpty() || progress.last() != dlg->p_flash->value())
            progress << dlg->p_flash->value();
    });
    watch.start(20);
    // A wait for the end, not a limit on its speed.
    ASSERT_TRUE(waitFor([&] { return !dlg->isRunning(); }, 60000));
    // Every phase is logged at most once, however often the poll saw it,
    // and in order; a phase shorter than a poll on a busy machine may pass
    // unseen, the end never does.
    const QStringList info = levelLines(Tracer::Info);
    expectPhasesInOrder(info);
    EXPECT_TRUE(info.contains(QStringLiteral("Firmware update finished.")));
    EXPECT_EQ(dlg->l_sensorfirmware->text(), QStringLiteral("3.21.24010203"));
    EXPECT_EQ(dlg->l_updatestatus->text(), QStringLiteral("Complete"));
    EXPECT_TRUE(dlg->p_flash->isHidden());
    EXPECT_TRUE(dlg->l_warning->isHidden());
    EXPECT_TRUE(dlg->pb_start->isEnabled());
    EXPECT_FALSE(lock.running);
    EXPECT_EQ(started.size(), 1);
    EXPECT_EQ(stopped.size(), 1);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_FALSE(dlg->device().isConnected());
}

TEST_F(FirmwareFlashTest, SensorLostMidUpdateEndsWithTheRebootTimeOut)
{
    // Away for 10 s: longer than the device's reboot time-out (60 s / 50).
    sensor->setFirmwareTiming(50000, 10000000);
    start(0, file("update.vku", "image"));
    ASSERT_TRUE(waitFor([&] { return !dlg->isRunning(); }, 10000));
    const QStringList info = levelLines(Tracer::Info);
    const QStringList errors = levelLines(Tracer::Error, false);
    EXPECT_TRUE(info.contains(QStringLiteral("FAILED (Timeout)")));
    EXPECT_TRUE(errors.contains(QStringLiteral("Firmware update FAILED.")));
    EXPECT_EQ(dlg->l_updatestatus->text(), QStringLiteral("FAILED (Timeout)"));
    EXPECT_EQ(dlg->l_sensorfirmware->text(), QStringLiteral("???"));
    EXPECT_TRUE(dlg->pb_start->isEnabled());
    EXPECT_FALSE(lock.running);
}

// Over LAN the sensor counts as present while its portmapper answers: the
// simulated host takes its VXI-11 service down while it reboots.
class LanFirmwareFlashTest : public FirmwareFlashTest
{
protected:
    void SetUp() override
    {
        FirmwareFlashTest::SetUp();
        qputenv("KVN_VXI11_PORTMAPPER_PORT", QByteArray::number(peer.ports.portmapper));
    }
    void TearDown() override
    {
        qunsetenv("KVN_VXI11_PORTMAPPER_PORT");
        FirmwareFlashTest::TearDown();
    }
    // The LAN sensor at 127.0.0.9 is the third entry; one update to its end.
    void runToEnd(const QString& path)
    {
        start(2, path);
        ASSERT_TRUE(dlg->isRunning()) << traces().join('\n').toStdString();
        ASSERT_TRUE(waitFor([&] { return !dlg->isRunning(); }, 20000)) << dlg->l_updatestatus->text().toStdString();
        EXPECT_FALSE(lock.running) << "the run lock is released";
        EXPECT_TRUE(dlg->pb_start->isEnabled());
        EXPECT_TRUE(dlg->p_flash->isHidden());
    }

    managementtest::Vxi11Peer peer{"127.0.0.9", "560001"};
};

TEST_F(LanFirmwareFlashTest, UpdateEndsThroughTheHostsRebootAndAnotherStartFollows)
{
    // Flashing 100 ms, away 4 s, sixteen polls, so that a busy machine
    // still sees the host go (1.5 s were missed once under the sanitizers);
    // the device's 15 s of start-up take 3 s.
    CDeviceWmxZ::setTimeScaleForTesting(5);
    peer.sensor->setFirmwareTiming(100, 4000);
    QSignalSpy started(dlg.get(), &BaseDlg::started), stopped(dlg.get(), &BaseDlg::stopped);
    const QString path = file("Update.VKU", "SWBUILD=3.21.24010203\nimage bytes");
    runToEnd(path);
    QStringList info = levelLines(Tracer::Info);
    expectPhasesInOrder(info);
    EXPECT_TRUE(info.contains(QStringLiteral("Firmware update finished.")));
    EXPECT_EQ(dlg->l_sensorfirmware->text(), QStringLiteral("3.21.24010203"));
    EXPECT_TRUE(dlg->l_warning->isHidden());
    EXPECT_EQ(peer.sensor->firmwareImage(), "SWBUILD=3.21.24010203\nimage bytes");

    // The same again: nothing of the first run is left in the way.
    FirmwareFlashDlg::forgetLoggedStatusForTesting();
    runToEnd(path);
    info = levelLines(Tracer::Info);
    EXPECT_TRUE(info.contains(QStringLiteral("Firmware update finished.")));
    EXPECT_EQ(started.size(), 2);
    EXPECT_EQ(stopped.size(), 2);
    EXPECT_EQ(lock.granted, 2);
}

TEST_F(LanFirmwareFlashTest, ASensorThatNeverRestartsTimesOutInFlashing)
{
    // Takes the image and stays on the bus: the flashing phase times out
    // (60 s / 10) instead of holding the run lock for ever. The phase is
    // judged when the window polls it; at 60 s / 50 a loaded machine's
    // first poll came after the time-out, and "Flashing" was never shown.
    CDeviceWmxZ::setTimeScaleForTesting(10);
    peer.sensor->setFirmwareTiming(0, 0);
    const QString path = file("update.vku", "image");
    runToEnd(path);
    const QStringList info = levelLines(Tracer::Info);
    const QStringList errors = levelLines(Tracer::Error, false);
    EXPECT_TRUE(info.contains(QStringLiteral("Flashing")));
    EXPECT_FALSE(info.contains(QStringLiteral("Reboot")));
    EXPECT_TRUE(info.contains(QStringLiteral("FAILED (Timeout)")));
    EXPECT_TRUE(errors.contains(QStringLiteral("Firmware update FAILED.")));
    EXPECT_FALSE(info.contains(QStringLiteral("Firmware update finished.")));
    EXPECT_EQ(dlg->l_updatestatus->text(), QStringLiteral("FAILED (Timeout)"));
    EXPECT_EQ(dlg->l_sensorfirmware->text(), QStringLiteral("???"));
    EXPECT_FALSE(dlg->l_warning->isHidden());

    // Another start is granted and runs.
    QSignalSpy started(dlg.get(), &BaseDlg::started);
    runToEnd(path);
    EXPECT_EQ(started.size(), 1);
    EXPECT_EQ(lock.granted, 2);
}

TEST_F(FirmwareFlashTest, LegacyUpdateThroughTheDriver)
{
    WmxSimSetTiming(20, 2, 600);
    start(1, file("update.wmx", "legacy image"));
    ASSERT_TRUE(dlg->isRunning());
    ASSERT_TRUE(waitFor([&] { return !dlg->isRunning(); }, 10000));
    const QStringList info = levelLines(Tracer::Info);
    EXPECT_EQ(info.count(QStringLiteral("Update finished")), 1);
    EXPECT_TRUE(info.contains(QStringLiteral("Programming")));
    EXPECT_TRUE(info.contains(QStringLiteral("Firmware update finished.")));
    EXPECT_EQ(dlg->l_sensorserial->text(), QStringLiteral("201234"));
    EXPECT_EQ(WmxSimCancelledUpdates(), 0);

    // A second run starts with the text the first ended with: not logged again.
    WmxSimSetTiming(20, 2, 0);
    start(1, file("update.wmx", "legacy image"));
    ASSERT_TRUE(waitFor([&] { return !dlg->isRunning(); }, 10000));
    EXPECT_EQ(levelLines(Tracer::Info).count(QStringLiteral("Update finished")), 0);
}

TEST_F(FirmwareFlashTest, ClosingMidUpdateAbortsIt)
{
    WmxSimSetTiming(20, 2, 60000);
    start(1, file("update.wmx", "legacy image"));
    ASSERT_TRUE(dlg->isRunning());
    ASSERT_TRUE(waitFor([&] { return dlg->l_updatestatus->text() == QLatin1String("Erasing flash"); }));
    QSignalSpy stopped(dlg.get(), &BaseDlg::stopped);
    dlg->abort_on_close();
    EXPECT_EQ(stopped.size(), 0) << "an abort on close emits nothing";
    EXPECT_FALSE(dlg->isRunning());
    EXPECT_FALSE(dlg->isPolling());
    EXPECT_EQ(dlg->l_updatestatus->text(), QStringLiteral("Aborted"));
    EXPECT_FALSE(dlg->l_warning->isHidden());
    EXPECT_TRUE(dlg->p_flash->isHidden());
    EXPECT_TRUE(dlg->pb_start->isEnabled());
    // The update's thread tells the driver, without the window waiting.
    EXPECT_TRUE(waitFor([] { return WmxSimCancelledUpdates() == 1; }, 10000));
    lock.stop();

    // The window going away mid-update aborts it as well.
    start(1, file("update.wmx", "legacy image"));
    ASSERT_TRUE(dlg->isRunning());
    ASSERT_TRUE(waitFor([&] { return dlg->l_updatestatus->text() == QLatin1String("Erasing flash"); }));
    dlg.reset();
    EXPECT_TRUE(waitFor([] { return WmxSimCancelledUpdates() == 2; }, 10000));
}

// A sensor away for its reboot holds only the update's thread: the window
// answers throughout, and Stop ends the update at once with a line that its
// outcome is unknown.
TEST_F(FirmwareFlashTest, StopEndsAnUpdateWaitingForARebootingSensor)
{
    // The device gives the reboot 12 s here; the sensor stays away longer.
    CDeviceWmxZ::setTimeScaleForTesting(5);
    sensor->setFirmwareTiming(50000, 60000000);
    QSignalSpy stopped(dlg.get(), &BaseDlg::stopped);
    kvntest::EventGapProbe probe;
    probe.start();
    start(0, file("update.vku", "SWBUILD=3.21.24010203\nimage"));
    ASSERT_TRUE(waitFor([&] { return dlg->l_updatestatus->text() == QLatin1String("Reboot"); }, 20000));
    // Several polls of the absent sensor.
    QElapsedTimer polls;
    polls.start();
    waitFor([&] { return polls.elapsed() > 5 * FirmwareFlashDlg::kPollIntervalMs; }, 10000);
    takeLog();
    QElapsedTimer clock;
    clock.start();
    dlg->stop();
    const qint64 stopMs = clock.elapsed();
    EXPECT_LT(probe.stop(), 500) << "the window stalled";
    EXPECT_LT(stopMs, 1000);
    EXPECT_FALSE(dlg->isRunning());
    EXPECT_FALSE(dlg->isPolling());
    EXPECT_EQ(stopped.size(), 1);
    EXPECT_EQ(levelLines(Tracer::Warning),
              QStringList{QStringLiteral("Firmware update stopped: whether the sensor took the new firmware is "
                                         "unknown. Check its firmware version before using it.")});
    EXPECT_TRUE(levelLines(Tracer::Error, false).isEmpty());
    EXPECT_EQ(dlg->l_updatestatus->text(), QStringLiteral("Stopped: outcome unknown"));
    EXPECT_EQ(dlg->l_sensorfirmware->text(), QStringLiteral("???"));
    EXPECT_TRUE(dlg->pb_start->isEnabled());

    // The update's thread leaves by itself, the sensor still away.
    EXPECT_TRUE(waitFor(
        [] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return FirmwareUpdateRun::liveCount() == 0;
        },
        5000));
}

TEST_F(FirmwareFlashTest, StartHasNoEffectWhileAnotherRunIsActive)
{
    lock.running = true;
    start(0, file("update.vku", "image"));
    EXPECT_EQ(lock.refused, 1);
    EXPECT_FALSE(dlg->isRunning());
    EXPECT_FALSE(firmwareSent());
}

TEST_F(FirmwareFlashTest, DownloadPageGoesToTheInjectedOpener)
{
    QList<QUrl> opened;
    dlg->setUrlOpener([&](const QUrl& url) {
        opened << url;
        return true;
    });
    dlg->cb_sensor->setCurrentIndex(1);
    dlg->cb_sensor->setCurrentIndex(0);
    dlg->pb_web->click();
    dlg->cb_sensor->setCurrentIndex(1);
    dlg->pb_web->click();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], QUrl(FirmwareFlashDlg::downloadPage(true)));
    EXPECT_EQ(opened[1], QUrl(FirmwareFlashDlg::downloadPage(false)));
    EXPECT_NE(opened[0], opened[1]);
    EXPECT_EQ(opened[0].scheme(), QStringLiteral("https"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace

// The guard under every window test: device I/O on the GUI thread fails the
// case that does it, naming the entry.
TEST(DeviceIoOnTheGuiThread, AVisaCallMadeThereFailsTheCase)
{
    VisaDevice device;
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        device.isResourcePresent(QStringLiteral("USB0::0x1F2E::0x0051::999999::INSTR"));
    }
    ASSERT_EQ(failures.size(), 1);
    EXPECT_THAT(failures.GetTestPartResult(0).message(),
                ::testing::HasSubstr("Device I/O on the GUI thread: VisaDevice::isResourcePresent"));
}
