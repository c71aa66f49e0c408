// The windows as a user sees them, saved as pictures for review (under
// Xvfb through the management_windows_xvfb test): nothing clipped, nothing
// that needs scrolling at the usual sizes.
#include "management/dlglansenscfg.h"
#include "management/dlgvisaconnections.h"
#include "management/firmwareflashdlg.h"
#include "management/firmwareupdaterun.h"
#include "management/sparadlg.h"
#include "management/sparaviewerdlg.h"

#include "foundation/qleftcollabel.h"
#include "caldatatestsupport.h"
#include "managementtestsupport.h"
#include "sensortestsupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace managementtest;

namespace {

// Renders the widget and writes it as a picture only when KVN_SCREENSHOT_DIR is set; without it
// the callers' layout checks still run and no file is left behind. The ASSERT here returns from
// save() alone, so a null picture marks the test as failed but the caller carries on with its next
// line.
void save(QWidget& w, const char* file)
{
    const QImage shot = w.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const QString dir = qEnvironmentVariable("KVN_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(shot.save(dir + QLatin1Char('/') + QLatin1String(file)));
    }
}

// Builds one row of the VISA list. Only the arguments differ between rows: firmware, custom name
// and options are the same for each, whatever type and serial are passed in.
VisaSensorEntry entry(int interface, const char* name, const char* type, const char* serial, bool enabled,
                      const char* comment)
{
    VisaSensorEntry e;
    e.interface = interface;
    e.name = QLatin1String(name);
    e.type = QLatin1String(type);
    e.serial = QLatin1String(serial);
    // The USB id follows from the interface: 1 gives 0x51, and any other value gives 0.
    e.usbId = interface == 1 ? 0x51 : 0;
    e.firmware = QStringLiteral("01.20-21.07.0102 rel");
    e.customName = QStringLiteral("WMX-Z56N-101234");
    e.options = QStringLiteral("WMX-K1,WMX-K7");
    e.enabled = enabled;
    e.comment = QLatin1String(comment);
    return e;
}

TEST(ManagementScreenshotTest, VisaConnectionsWindow)
{
    const QList<VisaSensorEntry> entries = {entry(0, "127.0.0.2", "WMX-Z56N", "101234", true, "Added 12/13/26 9:14 AM"),
                                   entry(1, "WMX-Z51-101235", "WMX-Z51", "101235", true, "Bench 3"),
                                   entry(0, "192.168.0.5", "???", "000000", false, "Manually Added")};
    // The dialog gets a pointer to this list, so the list is declared first and therefore
    // destroyed after the dialog.
    QList<VisaSensorEntry> list;
    DlgVisaConnections dlg(nullptr, Qt::WindowFlags(), &list);
    QTemporaryDir dir;
    {
        // First start: the settings give every column its default width.
        QSettings empty(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        // The temporary directory is new, so the ini file does not exist and each key reads as
        // missing.
        dlg.readSettings(&empty);
    }
    // Opened after the start, which read its settings.
    dlg.ensureForm();
    // Assigning to the list changes the very object the dialog points to; the model is then given
    // the same contents.
    list = entries;
    dlg.model().setList(list);
    dlg.tw_instruments->spanDetailRows();
    // The first sensor is expanded so that its detail lines take part in the height: the scroll
    // bar check below covers the three sensors plus one open set of details.
    dlg.tw_instruments->expand(dlg.model().index(0, 0));
    dlg.resize(640, 360);
    dlg.show();
    // Delivers the pending show, resize and layout events. Without this the picture and the sizes
    // read below could come from a layout that is not finished.
    QCoreApplication::processEvents();
    save(dlg, "visa_connections.png");
    // A scroll bar maximum of 0 means the whole content fits into the viewport.
    EXPECT_EQ(dlg.tw_instruments->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(dlg.tw_instruments->horizontalScrollBar()->maximum(), 0);
    // The hint under the list is wrapped, not cut.
    EXPECT_GE(dlg.label->height(), dlg.label->heightForWidth(dlg.label->width()));
    for (QPushButton* b : {dlg.pb_addmanual, dlg.pb_scanlan, dlg.pb_rmdev, dlg.pb_clear})
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
    // The detail lines show their labels and values.
    const QModelIndex resource = dlg.model().index(1, 0, dlg.model().index(0, 0));
    // Row 1 below the first sensor. visualRect() gives an invalid rectangle for a row inside a
    // collapsed parent, so this depends on the expand() above.
    EXPECT_TRUE(dlg.tw_instruments->visualRect(resource).isValid());

    // At its minimum size everything still fits the buttons and the hint.
    dlg.resize(dlg.minimumSize());
    QCoreApplication::processEvents();
    save(dlg, "visa_connections_minimum.png");
    EXPECT_GE(dlg.label->height(), dlg.label->heightForWidth(dlg.label->width()));
    for (QPushButton* b : {dlg.pb_addmanual, dlg.pb_scanlan, dlg.pb_rmdev, dlg.pb_clear})
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
}

TEST(ManagementScreenshotTest, LanConfigurationWindow)
{
    DlgLanSensCfg dlg(nullptr, Qt::WindowFlags());
    dlg.setSensor(QStringLiteral("WMX-Z56N"), QStringLiteral("101234"), QStringLiteral("127.0.0.3"));
    const char* keys[][2] = {{"NetwSensor", "Bench 3"},          {"NetwHost", "wmx-z56n-101234"},
                             {"NetwDomain", "lab.example"},     {"NetwIP", "192.168.10.20"},
                             {"NetwNetmask", "255.255.255.0"}, {"NetwGateway", "192.168.10.1"},
                             {"NetwMode", "1"}};
    // The values arrive one key at a time, as strings, and before ensureForm() is called; the
    // status label is touched only after that call.
    for (const auto& k : keys)
        dlg.sensor_info_receive(QLatin1String(k[0]), QLatin1String(k[1]));
    dlg.ensureForm();
    dlg.l_status->setText(QStringLiteral("Network settings sent to the sensor."));
    dlg.resize(325, 397);
    dlg.show();
    QCoreApplication::processEvents();
    save(dlg, "lan_configuration.png");
    // Fonts of the headless platform differ from a real X server's at 96 DPI,
    // the size the form is laid out for.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    // Reached on xcb only. Elsewhere the test has already returned with the picture as its result.
    EXPECT_EQ(dlg.scrollArea->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(dlg.scrollArea->horizontalScrollBar()->maximum(), 0);
    for (QLeftColLabel* l : dlg.findChildren<QLeftColLabel*>())
        EXPECT_GE(l->width(), l->sizeHint().width()) << l->text().toStdString();
    EXPECT_GE(dlg.pb_apply->width(), dlg.pb_apply->sizeHint().width());
    EXPECT_GE(dlg.l_sensor->width(), dlg.l_sensor->sizeHint().width());
    // The size hint of a line edit does not follow its text, so the width of the text itself is
    // measured instead. An empty field measures 0 and passes.
    for (QLineEdit* e : {dlg.le_hostname, dlg.le_ipaddress, dlg.le_netmask})
        EXPECT_GE(e->width(), e->fontMetrics().horizontalAdvance(e->text())) << e->text().toStdString();

}

TEST(ManagementScreenshotTest, LanConfigurationWindowEnlarged)
{
    DlgLanSensCfg dlg(nullptr, Qt::WindowFlags());
    dlg.setSensor(QStringLiteral("WMX-Z56N"), QStringLiteral("101234"), QStringLiteral("127.0.0.3"));
    dlg.resize(700, 520);
    dlg.show();
    QCoreApplication::processEvents();
    save(dlg, "lan_configuration_large.png");
    // Checked on every platform, unlike the scroll bars at the smaller size in the test before.
    EXPECT_EQ(dlg.scrollArea->verticalScrollBar()->maximum(), 0);
}


// ---- S-parameter editor and viewer, firmware window ----

class SensorManagementScreenshotTest : public sensortest::ScpiSimFixture
{
protected:
    // The simulated sensor is complete, calibration data included, before it is put on USB and the
    // server starts.
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        // This setting is static and outlives the fixture object, so TearDown() resets it for the
        // tests that follow.
        CDeviceWmxZ::setTimeScaleForTesting(50);
        sensor = std::make_shared<scpisim::SimulatedScpiSensor>(sensortest::identity("WMX-Z51", "0x0051", "101234"),
                                                                std::make_shared<sensortest::FastSimClock>());
        // The set is made for the same type and serial as the identity above.
        sensor->setCalibrationData(caldatatest::blockOf(caldatatest::calibrationSet("WMX-Z51", "101234", true), '3', '0'));
        serveUsb(sensor);
        startServer();
    }
    void TearDown() override
    {
        CDeviceWmxZ::resetForTesting();
        ScpiSimFixture::TearDown();
    }
    // Guards the checks that depend on font sizes; on other platforms the pictures are still
    // taken.
    static bool onRealServer() { return QGuiApplication::platformName() == QLatin1String("xcb"); }
    // The editor on the screen with the sensor's set read; true when it
    // shows the first profile.
    static bool showWithSetRead(SParaDlg& dlg, caldatatest::RunLock& lock)
    {
        lock.add(&dlg);
        dlg.slot_addSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString(), QString());
        dlg.slot_scan_finished();
        dlg.show();
        dlg.pb_init->click();
        // Nothing waits between the click and this line, so the read must be complete when click()
        // returns. Any index other than 0 counts as failure.
        return dlg.currentProfileIndex() == 0;
    }

    // Kept as a member so that a test can still change the sensor after SetUp() has started the
    // server, as the firmware test does with its timing.
    std::shared_ptr<scpisim::SimulatedScpiSensor> sensor;
};

TEST_F(SensorManagementScreenshotTest, EditorWithAProfileAndItsViewer)
{
    SParaDlg dlg(nullptr, Qt::WindowFlags());
    // Declared after the dialog, so it is destroyed while the dialog still exists.
    caldatatest::RunLock lock;
    ASSERT_TRUE(showWithSetRead(dlg, lock));
    dlg.cb_locked->click();
    QCoreApplication::processEvents();
    save(dlg, "spara_editor.png");
    if (onRealServer()) {
        EXPECT_EQ(dlg.scrollArea->verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(dlg.scrollArea->horizontalScrollBar()->maximum(), 0);
        // Hidden and empty labels are skipped, since they have nothing that could be cut off.
        for (QLabel* l : dlg.findChildren<QLabel*>())
            if (l->isVisible() && !l->text().isEmpty()) {
                EXPECT_GE(l->width(), l->sizeHint().width()) << l->text().toStdString();
            }
        for (QAbstractButton* b : dlg.findChildren<QAbstractButton*>())
            if (b->isVisible()) {
                EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
            }
    }
    // Small, it scrolls instead of squeezing.
    dlg.resize(420, 360);
    QCoreApplication::processEvents();
    save(dlg, "spara_editor_small.png");
    if (onRealServer()) {
        // The reverse of the check at the first size: here a maximum of 0 would mean that the
        // content had been squeezed into 420 by 360.
        EXPECT_GT(dlg.scrollArea->verticalScrollBar()->maximum(), 0);
        for (QAbstractButton* b : dlg.findChildren<QAbstractButton*>())
            if (b->isVisible()) {
                EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
            }
    }

    dlg.pb_view->click();
    SParaViewerDlg* viewer = dlg.viewerWindow();
    // The viewer is fetched only after the click on the view button, and the test stops here if
    // there is none.
    ASSERT_NE(viewer, nullptr);
    viewer->resize(602, 534);
    QCoreApplication::processEvents();
    save(*viewer, "spara_viewer.png");
    if (onRealServer()) {
        EXPECT_EQ(viewer->scrollArea->verticalScrollBar()->maximum(), 0);
        EXPECT_GE(viewer->l_headline->width(), viewer->l_headline->sizeHint().width());
    }
    viewer->resize(1000, 800);
    QCoreApplication::processEvents();
    save(*viewer, "spara_viewer_large.png");
}

// The line under the mnemonic that says why a key was not taken.
TEST_F(SensorManagementScreenshotTest, EditorSaysWhyAMnemonicKeyWasNotTaken)
{
    SParaDlg dlg(nullptr, Qt::WindowFlags());
    caldatatest::RunLock lock;
    ASSERT_TRUE(showWithSetRead(dlg, lock));
    dlg.le_mnemonic->setFocus();
    // Ctrl+A selects the text already in the field, so the first typed key replaces it.
    QTest::keyClick(dlg.le_mnemonic, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(dlg.le_mnemonic, QStringLiteral("Att "));
    // keyClicks() handles Latin-1 characters only, so the omega and the arrow are sent as key
    // events that carry their text.
    QTest::sendKeyEvent(QTest::Click, dlg.le_mnemonic, Qt::Key_unknown, QStringLiteral("\u03a9"), Qt::NoModifier);
    QTest::keyClicks(dlg.le_mnemonic, QStringLiteral("10"));
    QTest::sendKeyEvent(QTest::Click, dlg.le_mnemonic, Qt::Key_unknown, QStringLiteral("\u2192"), Qt::NoModifier);
    QCoreApplication::processEvents();
    // The note is looked up by its object name, so renaming that object breaks this test.
    auto* note = dlg.findChild<QLabel*>(QStringLiteral("l_mnemonicNote"));
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isVisible());
    save(dlg, "spara_mnemonic_refused.png");
    if (onRealServer()) {
        EXPECT_EQ(dlg.scrollArea->verticalScrollBar()->maximum(), 0);
        EXPECT_GE(note->height(), note->heightForWidth(note->width()));
        // The note must find its room elsewhere: the input line keeps exactly its preferred
        // height.
        EXPECT_EQ(dlg.le_mnemonic->height(), dlg.le_mnemonic->sizeHint().height());
    }
}

TEST_F(SensorManagementScreenshotTest, FirmwareWindowMidUpdate)
{
    // Away for a long reboot: the shot is taken while the update runs.
    sensor->setFirmwareTiming(50000, 30000000);
    FirmwareFlashDlg dlg(nullptr, Qt::WindowFlags());
    caldatatest::RunLock lock;
    lock.add(&dlg);
    dlg.slot_addSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString(), QString());
    // Only announced to the dialog; SetUp() serves just the first sensor.
    dlg.slot_addSensor(QStringLiteral("WMX-Z81"), QStringLiteral("201234"), QString(), QString());
    dlg.show();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("WMX-Z51_3.21.vku"));
    caldatatest::writeBytes(file, "SWBUILD=3.21.24010203\nimage");
    dlg.selectFirmwareFile(file);
    dlg.pb_start->click();
    ASSERT_TRUE(dlg.isRunning());
    // The click returns while the update is still running, so the status text is polled for up to
    // 5 seconds. It must match exactly.
    ASSERT_TRUE(waitFor([&] { return dlg.l_updatestatus->text() == QLatin1String("Reboot"); }, 5000));
    QCoreApplication::processEvents();
    save(dlg, "firmware_update.png");
    EXPECT_TRUE(dlg.p_flash->isVisible());
    EXPECT_GT(dlg.p_flash->value(), 0);
    if (onRealServer()) {
        EXPECT_EQ(dlg.scrollArea->verticalScrollBar()->maximum(), 0);
        for (QLeftColLabel* l : dlg.findChildren<QLeftColLabel*>())
            if (l->isVisible()) {
                EXPECT_GE(l->width(), l->sizeHint().width()) << l->text().toStdString();
            }
        for (QPushButton* b : {dlg.pb_start, dlg.pb_web})
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
        // The file button is kept narrow; its three dots still fit.
        EXPECT_GE(dlg.pb_wmxfile->width(), dlg.pb_wmxfile->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 8);
        // With a file button 30 pixels wide, the file box needs at least 91.
        EXPECT_GT(dlg.cb_wmxfile->width(), 3 * dlg.pb_wmxfile->width());
    }
    // The update's thread must be gone before the next case unloads the
    // VISA library.
    dlg.stop();
    EXPECT_TRUE(waitFor(
        [] {
            // processEvents() does not carry out deleteLater() requests, so they are sent by hand
            // on each poll; otherwise a finished run waiting for its deletion could keep the count
            // above 0.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return FirmwareUpdateRun::liveCount() == 0;
        },
        20000));
}

} // namespace
