// The program configuration dialog: options into the record, module
// switches in "measurements", the two registry switches with their texts
// and refused writes, and the USB tree view over a scripted bus.
#include "mainwindowtestsupport.h"
#include "mainwindow/cdlgconfiguration.h"

#include "foundation/settingsfile.h"
#include "foundation/tracer.h"
#include "foundation/uiprompter.h"
#include "kvnregistry/registrystore.h"
#include "kvnusbhost/usbhostfixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaMethod>
#include <QSettings>
#include <QTabBar>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

using kvnusb::UsbHostFixture;

namespace {

// Holds the full path with the root name, as the registry file text spells it. Tests append an
// instance such as \0000, and code that passes the root separately must strip the prefix first.
const char* const kClass =
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";

// The registry path, the refusal flag and the "measurements" settings outlive a single test, so
// both ends of the fixture reset them. The dialog gets only the option record as an argument and
// finds the rest through that shared state.
class ConfigurationDialogTest : public ::testing::Test
{
protected:
    // The registry file is named here but not created, so a test that doesn't call writeRegistry()
    // starts without one. A failed ASSERT in SetUp keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_registry = m_dir.path() + QStringLiteral("/registry.ini");
        // Must come before create(): the dialog is given no path and reads the registry while it
        // is being constructed.
        kvnreg::RegistryStore::setSystemPath(m_registry.toStdString());
        kvnreg::RegistryStore::setWritesRefused(false);
        modules().clear();
        m_log.clear();
    }
    // The dialog goes first, while the registry path it worked with is still set. The refusal flag
    // is cleared here as well, because a test may end with it switched on.
    void TearDown() override
    {
        dlg.reset();
        kvnreg::RegistryStore::setSystemPath("");
        kvnreg::RegistryStore::setWritesRefused(false);
        modules().clear();
    }

    static std::unique_ptr<QSettings> modulesPtr()
    {
        return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                           QStringLiteral("Velda-Kornish/Korvane"), QStringLiteral("measurements"));
    }
    // Opens a new QSettings on each call and drops the one before, so a reference returned earlier
    // dangles after the next call. Keep one reference for a whole beginGroup()/endGroup()
    // sequence.
    QSettings& modules()
    {
        m_modules = modulesPtr();
        return *m_modules;
    }
    // WriteOnly truncates, so each call replaces the whole registry. The file closes when f leaves
    // scope, which puts the text on disk before create() reads it. A failed ASSERT leaves only
    // this helper, not the calling test.
    void writeRegistry(const QString& text)
    {
        QFile f(m_registry);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    // A file that cannot be opened gives an empty string, so a search in the result then yields
    // -1.
    QString readRegistry() const
    {
        QFile f(m_registry);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // May be called repeatedly in one test. The new dialog is built completely before the
    // assignment destroys the old one, and each new dialog reads the registry as it is at that
    // moment.
    void create()
    {
        dlg = std::make_unique<CDlgConfiguration>(nullptr, &settings);
    }
    // Tests also call this with the result dropped, to set aside messages from the setup before
    // they check the step that matters.
    QStringList log(int level) { return m_log.take(level); }

    QTemporaryDir m_dir;
    QString m_registry;
    // The dialog is constructed with a pointer to this record, so it is declared ahead of dlg and
    // thus destroyed after it.
    PrgSettings settings;
    std::unique_ptr<CDlgConfiguration> dlg;
    std::unique_ptr<QSettings> m_modules;
    mainwindowtest::TraceCapture m_log;
};

// QIcon has no comparison, so icons are compared by the pixels they render. Both sides have to
// come through here to get the same size. Two icons that fail to load both give null images, which
// compare equal.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(22, 22).toImage();
}

} // namespace

TEST_F(ConfigurationDialogTest, FormTabsAndControls)
{
    create();
    EXPECT_EQ(dlg->objectName(), QStringLiteral("DlgConfiguration"));
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Program Settings"));
    EXPECT_EQ(dlg->size(), QSize(724, 514));
    const QStringList titles = {"Measurements", "Data Format", "Drawing", "Hardcopy", "Timeout", "USB", "Sensors", "Debug"};
    ASSERT_EQ(dlg->tabWidget->count(), titles.size());
    for (int i = 0; i < titles.size(); ++i)
        EXPECT_EQ(dlg->tabWidget->tabText(i), titles[i]) << i;
    EXPECT_EQ(dlg->tabWidget->currentWidget(), dlg->t_measurements);
    EXPECT_EQ(dlg->sb_tracepoints->minimum(), 100);
    EXPECT_EQ(dlg->sb_tracepoints->maximum(), 3000);
    EXPECT_EQ(dlg->sb_meastimo->maximum(), 60000);
    EXPECT_EQ(dlg->sb_sensortimo->suffix(), QStringLiteral(" ms"));
    EXPECT_EQ(dlg->le_listsep->maxLength(), 8);
    EXPECT_TRUE(dlg->tw_sensors->isHeaderHidden());
    EXPECT_EQ(dlg->tw_sensors->columnCount(), 1);
    EXPECT_EQ(dlg->pb_ok->text(), QStringLiteral("&OK"));
    EXPECT_EQ(dlg->pb_cancel->shortcut(), QKeySequence(QStringLiteral("Alt+C")));
    // apply(), ok() and cancel() are those of every kept form dialog.
    const QStringList expectedSlots = {"ld_enable()", "ld_disable()", "ss_enable()", "ss_disable()", "scanUsbTree()"};
    // methodOffset() skips the inherited methods, so only slots declared by the dialog class
    // itself are collected. The comparison includes their order: adding, renaming or moving a slot
    // means updating the expected list.
    const QMetaObject* mo = dlg->metaObject();
    QStringList found;
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i)
        if (mo->method(i).methodType() == QMetaMethod::Slot)
            found << QString::fromLatin1(mo->method(i).methodSignature());
    EXPECT_EQ(found, expectedSlots);
}

// The stored number is a mode and not a buffer count: 1 stands for 8 buffers and 2 for a single
// one. A missing value reads like 0, other numbers are "undefined", and the string "2" counts like
// the dword 2.
TEST_F(ConfigurationDialogTest, LongDistanceLabels)
{
    struct Case {
        const char* value;  // registry value line, empty: none
        const char* label;
    };
    const Case cases[] = {{"", "LD mode is OFF."},
                          {"dword:00000000", "LD mode is OFF."},
                          {"dword:00000001", "LD mode is ON and driver is using 8 buffers."},
                          {"dword:00000002", "LD mode is ON and driver is using 1 buffer."},
                          {"dword:00000005", "LD mode undefined."},
                          {"\"2\"", "LD mode is ON and driver is using 1 buffer."}};
    for (const Case& c : cases) {
        // The key is written in every case, so the first case tests a present key without the
        // value, not a missing key.
        QString text = QStringLiteral("[HKEY_LOCAL_MACHINE\\Software\\Velda&Kornish\\WmxDll]\n");
        if (*c.value)
            text += QStringLiteral("LongDistanceConnection=%1\n").arg(QLatin1String(c.value));
        writeRegistry(text);
        create();
        EXPECT_EQ(dlg->l_ldmode->text(), QLatin1String(c.label)) << c.value;
        // Even an undefined mode leaves the switch usable, so that a valid value can be written
        // over it.
        EXPECT_TRUE(dlg->pb_ld_on->isEnabled());
    }
}

// Starts without a registry file, so the first click also has to create the file and the key. Each
// click must refresh the label at once.
TEST_F(ConfigurationDialogTest, LongDistanceEnableWritesOneWithoutAMessage)
{
    ScriptedUiPrompter prompter;
    create();
    dlg->pb_ld_on->click();
    EXPECT_NE(readRegistry().indexOf(QStringLiteral("LongDistanceConnection=dword:00000001")), -1) << readRegistry().toStdString();
    EXPECT_EQ(dlg->l_ldmode->text(), QStringLiteral("LD mode is ON and driver is using 8 buffers."));
    dlg->pb_ld_off->click();
    EXPECT_NE(readRegistry().indexOf(QStringLiteral("LongDistanceConnection=dword:00000000")), -1);
    EXPECT_EQ(dlg->l_ldmode->text(), QStringLiteral("LD mode is OFF."));
    // The prompter collects message boxes in asked, so an empty list shows that neither click
    // opened one. The selective suspend switches differ here, as they announce a reboot.
    EXPECT_TRUE(prompter.asked.isEmpty());
}

// A file with unparsable text is not the same as no file: without a file the switches work with
// their defaults, but here they must be disabled.
TEST_F(ConfigurationDialogTest, UnreadableRegistryDisablesBothSwitches)
{
    writeRegistry(QStringLiteral("this is not a registry file\n"));
    create();
    EXPECT_EQ(dlg->l_ldmode->text(), QStringLiteral("LD mode cannot be determined."));
    EXPECT_EQ(dlg->l_suspend->text(), QStringLiteral("Cannot read information!"));
    for (QPushButton* b : {dlg->pb_ld_on, dlg->pb_ld_off, dlg->pb_ss_on, dlg->pb_ss_off})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    // Two warnings, one for each of the two settings that the dialog tries to read.
    EXPECT_EQ(log(Tracer::Warning).filter(QStringLiteral("Reading HKLM from registry failed.")).size(), 2);
}

TEST_F(ConfigurationDialogTest, SelectiveSuspendLabels)
{
    // Instances 0000 and 0001 are hubs by their description, whatever the case of "Hub". Instance
    // 0002 is no hub, and its value of 1 is there to show that it is not counted.
    const QString hubs = QStringLiteral("[%1\\0000]\nDriverDesc=\"USB Root Hub (USB 3.0)\"\n"
                                        "[%1\\0001]\nDriverDesc=\"Generic USB HUB\"\n"
                                        "[%1\\0002]\nDriverDesc=\"USB Composite Device\"\nHcDisableSelectiveSuspend=dword:00000001\n")
                             .arg(QLatin1String(kClass));
    struct Case {
        const char* system;  // empty: no value
        bool withHubs;
        // Registry text added behind the hubs, used only with withHubs. It names the same keys
        // again, so the values in it have to merge into the hub entries above.
        const char* extra;
        const char* label;
    };
    // A hub without a value counts as unconfigured and is compared as if it held 0. With system
    // value 1, two such hubs are therefore also "configured differently"; with system value 0 they
    // are only unconfigured. In the last case hub 0000 holds 1 like the system and 0001 holds 0,
    // which leaves one that differs and none unconfigured.
    const Case cases[] = {
        {"", false, "", "Selective suspend mode is ENABLED."},
        {"dword:00000001", false, "", "Selective suspend mode is DISABLED."},
        {"dword:00000007", false, "", "Selective suspend mode undefined."},
        {"dword:00000001", true, "",
         "Selective suspend mode is DISABLED.\n2 yet unconfigured hubs were found.\n2 hubs are configured differently."},
        {"dword:00000000", true, "", "Selective suspend mode is ENABLED.\n2 yet unconfigured hubs were found."},
        // One hub configured like the system, one not.
        {"dword:00000001", true, "[%1\\0000]\nHcDisableSelectiveSuspend=dword:00000001\n[%1\\0001]\nHcDisableSelectiveSuspend=dword:00000000\n",
         "Selective suspend mode is DISABLED.\n1 hubs are configured differently."},
    };
    for (const Case& c : cases) {
        QString text = QStringLiteral("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\USB]\n");
        if (*c.system)
            text += QStringLiteral("DisableSelectiveSuspend=%1\n").arg(QLatin1String(c.system));
        if (c.withHubs)
            text += hubs + QString::fromLatin1(c.extra).arg(QLatin1String(kClass));
        writeRegistry(text);
        create();
        EXPECT_EQ(dlg->l_suspend->text(), QLatin1String(c.label)) << c.system << " " << c.extra;
    }
}

// The hubs start in different states, 0000 without a value and 0001 with 0, and both must end up
// like the system value. The mass storage entry must stay untouched.
TEST_F(ConfigurationDialogTest, SelectiveSuspendChangeWritesEveryHubAndAsksForAReboot)
{
    writeRegistry(QStringLiteral("[%1\\0000]\nDriverDesc=\"USB Root Hub\"\n"
                                 "[%1\\0001]\nDriverDesc=\"Hub\"\nHcDisableSelectiveSuspend=dword:00000000\n"
                                 "[%1\\0002]\nDriverDesc=\"Mass Storage\"\n")
                      .arg(QLatin1String(kClass)));
    ScriptedUiPrompter prompter;
    create();
    // Switching suspend off writes 1, since the registry values say "disable".
    dlg->pb_ss_off->click();
    // Opened after the click, so it checks what reached the file and not what the dialog
    // remembers.
    kvnreg::RegistryStore store(m_registry.toStdString());
    // The store takes the root as an enum, so the root name and its backslash are cut from the
    // path.
    const std::string cls = std::string(kClass).substr(strlen("HKEY_LOCAL_MACHINE\\"));
    uint32_t v = 0;
    EXPECT_TRUE(store.readDword(kvnreg::Root::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\USB",
                                "DisableSelectiveSuspend", v));
    EXPECT_EQ(v, 1u);
    for (const char* hub : {"0000", "0001"}) {
        // Reset before each read, so that a 1 left from the previous hub cannot pass for this one.
        v = 0;
        EXPECT_TRUE(store.readDword(kvnreg::Root::LocalMachine, cls + "\\" + hub, "HcDisableSelectiveSuspend", v)) << hub;
        EXPECT_EQ(v, 1u) << hub;
    }
    EXPECT_FALSE(store.readDword(kvnreg::Root::LocalMachine, cls + "\\0002", "HcDisableSelectiveSuspend", v));
    // The label has no extra lines, which means that every hub now has a value and agrees with the
    // system.
    EXPECT_EQ(dlg->l_suspend->text(), QStringLiteral("Selective suspend mode is DISABLED."));
    ASSERT_EQ(prompter.asked.size(), 1);
    EXPECT_EQ(prompter.asked[0].title, QStringLiteral("V&K Korvane"));
    EXPECT_EQ(prompter.asked[0].text, QStringLiteral("A reboot is required\nfor this change to become effective."));
    EXPECT_EQ(prompter.asked[0].icon, int(QMessageBox::Warning));

    dlg->pb_ss_on->click();
    EXPECT_EQ(dlg->l_suspend->text(), QStringLiteral("Selective suspend mode is ENABLED."));
    // The list keeps growing, so 2 means one further notice for the second click.
    EXPECT_EQ(prompter.asked.size(), 2);
}

TEST_F(ConfigurationDialogTest, RefusedWritesAreLoggedAndChangeNothing)
{
    // Starts with mode 2, because enabling would write 1 and change the label to 8 buffers. A
    // label that followed the click instead of the registry would show up.
    writeRegistry(QStringLiteral("[HKEY_LOCAL_MACHINE\\Software\\Velda&Kornish\\WmxDll]\nLongDistanceConnection=dword:00000002\n"));
    const QString before = readRegistry();
    ScriptedUiPrompter prompter;
    create();
    // Drops errors logged up to here, as the list below is compared in full.
    log(Tracer::Error);
    // Set only after create(), so the dialog has read its state normally and just the writes are
    // refused.
    kvnreg::RegistryStore::setWritesRefused(true);
    dlg->pb_ld_on->click();
    dlg->pb_ss_off->click();
    const QStringList pair = {"Updating HKLM in registry failed.", "Is this application running with elevated permissions?"};
    // Each refused click logs the same two lines, hence the pair twice for two clicks.
    EXPECT_EQ(log(Tracer::Error), pair + pair);
    EXPECT_TRUE(prompter.asked.isEmpty()) << "no reboot notice";
    EXPECT_EQ(dlg->l_ldmode->text(), QStringLiteral("LD mode is ON and driver is using 1 buffer."));
    EXPECT_EQ(dlg->l_suspend->text(), QStringLiteral("Selective suspend mode is ENABLED."));
    EXPECT_EQ(readRegistry(), before);
}

TEST_F(ConfigurationDialogTest, ModuleSwitchesApplyAndCancel)
{
    create();
    dlg->showInForce();
    // SetUp cleared the settings, so no key exists yet and a missing key has to count as switched
    // on.
    for (QCheckBox* cb : {dlg->cb_en_ota, dlg->cb_en_tsl, dlg->cb_en_stat, dlg->cb_en_script, dlg->cb_en_multi})
        EXPECT_TRUE(cb->isChecked()) << "missing keys read as on: " << cb->objectName().toStdString();
    dlg->cb_en_ota->setChecked(false);
    dlg->cb_en_multi->setChecked(false);
    dlg->pb_apply->click();
    // A newly opened object, so the values come from the settings store and not from the dialog.
    // Apply writes all five keys, including the three switches that were not touched.
    QSettings& m = modules();
    m.beginGroup(QStringLiteral("Modules"));
    EXPECT_EQ(m.childKeys().size(), 5);
    EXPECT_FALSE(m.value(QStringLiteral("OTA")).toBool());
    EXPECT_TRUE(m.value(QStringLiteral("TSL")).toBool());
    EXPECT_TRUE(m.value(QStringLiteral("STAT")).toBool());
    EXPECT_TRUE(m.value(QStringLiteral("SCR")).toBool());
    EXPECT_FALSE(m.value(QStringLiteral("MULT")).toBool());
    m.endGroup();

    dlg->show();
    // Both edits go against what Apply stored, TSL on and OTA off, so Cancel has to undo a change
    // in each direction.
    dlg->cb_en_tsl->setChecked(false);
    dlg->cb_en_ota->setChecked(true);
    dlg->pb_cancel->click();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(dlg->cb_en_tsl->isChecked()) << "restored from the file";
    EXPECT_FALSE(dlg->cb_en_ota->isChecked());
}

// A switch file that is no file is neither read nor replaced: the switches
// read as on, and Apply says in a box that they were not written.
TEST_F(ConfigurationDialogTest, ModuleSwitchesOnAFolderAreRefusedAndSaid)
{
    // Names the same file that modulesPtr() opens, which makes the folder below stand exactly
    // where the dialog looks for its switches.
    const QString path = SettingsFile::userFile(QStringLiteral("Velda-Kornish/Korvane"), QStringLiteral("measurements"));
    // Closes the open QSettings first. Its destructor writes pending changes, which could
    // otherwise touch the path after the file has been removed.
    m_modules.reset();
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path));
    ScriptedUiPrompter prompter;
    create();
    dlg->showInForce();
    EXPECT_TRUE(dlg->cb_en_ota->isChecked());
    const QString refused = QStringLiteral("The module switches could not be read from '%1': it is a folder.").arg(path);
    // The read failure goes to the log only, while the failed write further down is shown in a
    // box.
    EXPECT_EQ(log(Tracer::Error), QStringList{refused});
    dlg->cb_en_ota->setChecked(false);
    dlg->pb_apply->click();
    const QString unwritten = QStringLiteral("The module switches could not be written to '%1': it is a folder.").arg(path);
    ASSERT_EQ(prompter.asked.size(), 1);
    EXPECT_EQ(prompter.asked.at(0).text, unwritten);
    EXPECT_TRUE(QFileInfo(path).isDir());
    // The folder has to go before TearDown and the following tests, which need a settings file at
    // this path again.
    QDir(path).removeRecursively();
}

TEST_F(ConfigurationDialogTest, OptionsIntoTheRecordAndBack)
{
    // The record is filled before create(), and the numbers stay inside the spin box ranges, such
    // as 100 to 3000 for the trace points, so none is clamped on its way through the dialog.
    settings.enableSensorTimo = true;
    settings.setSensorTimo = 7000;
    settings.setMeasTimo = 12000;
    settings.setTracePoints = 1500;
    settings.setTraceURate = 300;
    settings.enableCtcCustomSize = true;
    settings.setCtcWidth = 1024;
    settings.setCtcHeight = 768;
    settings.setOptions = QStringLiteral("--one\n--two");
    settings.setListSep = QStringLiteral(",");
    settings.setTracePConv = 0;
    create();
    // Counts the notifications: Apply adds one, Cancel none, and OK one even without an edit, so
    // the checks expect 1, 1 and 2.
    int changed = 0;
    QObject scope; // ends the connections below with the locals they write
    QObject::connect(dlg.get(), &CDlgConfiguration::settingsChanged, &scope, [&] { ++changed; });
    dlg->showInForce();
    EXPECT_TRUE(dlg->cb_sensortimo->isChecked());
    EXPECT_EQ(dlg->sb_sensortimo->value(), 7000);
    EXPECT_EQ(dlg->sb_width->value(), 1024);
    EXPECT_EQ(dlg->le_options->toPlainText(), QStringLiteral("--one\n--two"));
    EXPECT_EQ(dlg->le_listsep->text(), QStringLiteral(","));
    EXPECT_TRUE(dlg->rb_pow_abs->isChecked());

    dlg->rb_pow_clip->setChecked(true);
    dlg->cb_nolcd->setChecked(true);
    dlg->cb_noantialiasing->setChecked(true);
    dlg->cb_disablecolinvert->setChecked(true);
    dlg->cb_disabletracetransp->setChecked(true);
    dlg->cb_meastimo->setChecked(true);
    dlg->sb_meastimo->setValue(20000);
    dlg->sb_height->setValue(600);
    dlg->le_listsep->setText(QStringLiteral("\t"));
    dlg->pb_apply->click();
    EXPECT_EQ(changed, 1);
    // The two radio buttons map to numbers in the record: absolute is 0, clip is 1.
    EXPECT_EQ(settings.setTracePConv, 1);
    EXPECT_TRUE(settings.disableLcd);
    EXPECT_TRUE(settings.disableAntiAliasing);
    EXPECT_TRUE(settings.enableCtcNoInvert);
    EXPECT_TRUE(settings.disableTraceTransparency);
    EXPECT_TRUE(settings.enableMeasTimo);
    EXPECT_EQ(settings.setMeasTimo, 20000);
    EXPECT_EQ(settings.setCtcHeight, 600);
    EXPECT_EQ(settings.setListSep, QStringLiteral("\t"));
    // Apply writes the whole form back, so options nobody edited must return with the values they
    // were loaded with.
    EXPECT_EQ(settings.setTracePoints, 1500);
    EXPECT_EQ(settings.setTraceURate, 300);

    // An edit that is cancelled is gone the next time the dialog is shown.
    dlg->show();
    dlg->sb_tracepoints->setValue(2999);
    dlg->pb_cancel->click();
    EXPECT_EQ(dlg->sb_tracepoints->value(), 1500);
    EXPECT_EQ(changed, 1);
    // Changed behind the dialog's back while it is hidden. The control still stands on clip from
    // the last Apply, so showInForce() has to load the record again.
    settings.setTracePConv = 0;
    dlg->showInForce();
    EXPECT_TRUE(dlg->rb_pow_abs->isChecked());

    dlg->show();
    dlg->pb_ok->click();
    EXPECT_EQ(changed, 2);
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(ConfigurationDialogTest, UsbTreeViewMarksUnsuitableHubs)
{
    const uint16_t maker = 0x1F2E;
    UsbHostFixture bus;
    // A controller with nothing connected is left out of the view.
    bus.controllers.push_back({"\\\\.\\HCD0", true, false, false, "k0", "R0"});
    bus.hubs["R0"].portCount = 2;
    bus.controllers.push_back({"\\\\.\\HCD1", true, false, false, "k1", "R1"});
    // This reference is used while H1 to H6 are added to the same container, so the container must
    // keep references valid when it grows.
    UsbHostFixture::Hub& root = bus.hubs["R1"];
    root.portCount = 6;
    // Builds a sensor with string indexes 1, 2 and 3 for manufacturer, product and serial number;
    // setStrings() supplies the text for each index. The view combines the last two, as in
    // "WMX-Z51, 100001".
    auto sensor = [&](const char* serial) {
        UsbHostFixture::Port p = UsbHostFixture::device(UsbHostFixture::deviceDescriptor(maker, 0x0042, 0, 0, 1, 2, 3));
        UsbHostFixture::setStrings(p, {{1, "Velda & Kornish"}, {2, "WMX-Z51"}, {3, serial}});
        return p;
    };
    // [1] another maker's bus-powered hub with a sensor on it: marked.
    root.ports[1] = UsbHostFixture::hub("H1", UsbHostFixture::deviceDescriptor(0x05e3, 0x0608, 9, 2));
    bus.hubs["H1"] = {2, true, false, false, {{1, sensor("100001")}}};
    // [2] a self-powered single-TT hub with a second hub below it that has the sensor: neither is marked.
    root.ports[2] = UsbHostFixture::hub("H2", UsbHostFixture::deviceDescriptor(0x05e3, 0x0610, 9, 1));
    // Only a sensor plugged in directly counts. H2 is single-TT but carries just H3, and H3, which
    // has the sensor, is self-powered and not single-TT.
    bus.hubs["H2"] = {1, false, false, false, {{1, UsbHostFixture::hub("H3", UsbHostFixture::deviceDescriptor(0x2109, 0x2817, 9, 2))}}};
    bus.hubs["H3"] = {1, false, false, false, {{1, sensor("100002")}}};
    // [3] a device without strings.
    root.ports[3] = UsbHostFixture::device(UsbHostFixture::deviceDescriptor(0x12, 0xAB));
    // [4] the maker's own bus-powered hub with a sensor on its second port: never marked.
    root.ports[4] = UsbHostFixture::hub("H4", UsbHostFixture::deviceDescriptor(maker, 0x0087, 9, 1));
    // The maker's own hub names its ports with letters, so the sensor on port 2 appears as "[B]".
    // The empty ports produce no entries, which leaves one child.
    bus.hubs["H4"] = {4, true, false, false, {{2, sensor("101234")}}};
    // [5] a device with only a manufacturer string; [6] a full/low-speed hub with nothing on it.
    root.ports[5] = UsbHostFixture::device(UsbHostFixture::deviceDescriptor(0x0403, 0x6001, 0, 0, 1));
    UsbHostFixture::setStrings(root.ports[5], {{1, "Acme"}});
    root.ports[6] = UsbHostFixture::hub("H6", UsbHostFixture::deviceDescriptor(0x0409, 0x0055, 9, 0));
    bus.hubs["H6"] = {2, false, false, false, {}};

    create();
    dlg->setUsbHost(&bus);
    dlg->pb_readusbtree->click();
    QTreeWidget* tw = dlg->tw_sensors;
    ASSERT_EQ(tw->topLevelItemCount(), 1);
    QTreeWidgetItem* top = tw->topLevelItem(0);
    EXPECT_EQ(top->text(0), QStringLiteral("Root Hub 1"));
    EXPECT_EQ(iconImage(top->icon(0)), iconImage(QIcon(QStringLiteral(":/22points/usb_root.png"))));
    EXPECT_TRUE(top->isExpanded());
    // Every port of this hub is occupied, so child i belongs to port i + 1, and the indexes below
    // rely on that.
    ASSERT_EQ(top->childCount(), 6);
    const QStringList texts = {"[1]   Hub, Bus-Powered", "[2]   Hub, Single-TT", "[3]   Unknown Device 0012:00ab",
                               "[4]   V&K WMX-H4", "[5]   Acme", "[6]   Hub, FS/LS"};
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_EQ(top->child(i)->text(0), texts[i]) << i;
    const QString tip = QStringLiteral("Power sensors should not be directly connected\nto bus powered or single-TT hubs.");
    const QImage warning = iconImage(QIcon(QStringLiteral(":/32points/warning1.png")));
    // Without this check a missing resource could make the icon comparison below pass with two
    // null images.
    ASSERT_FALSE(warning.isNull());
    EXPECT_EQ(iconImage(top->child(0)->icon(0)), warning);
    EXPECT_EQ(top->child(0)->toolTip(0), tip);
    EXPECT_EQ(top->child(0)->child(0)->text(0), QStringLiteral("[1]   WMX-Z51, 100001"));
    EXPECT_EQ(iconImage(top->child(0)->child(0)->icon(0)), iconImage(QIcon(QStringLiteral(":/22points/usb_vkdevice.png"))));
    QTreeWidgetItem* h2 = top->child(1);
    EXPECT_EQ(iconImage(h2->icon(0)), iconImage(QIcon(QStringLiteral(":/22points/usb_hub.png"))));
    EXPECT_TRUE(h2->toolTip(0).isEmpty());
    ASSERT_EQ(h2->childCount(), 1);
    EXPECT_EQ(h2->child(0)->text(0), QStringLiteral("[1]   Hub"));
    EXPECT_TRUE(h2->child(0)->toolTip(0).isEmpty());
    EXPECT_EQ(iconImage(top->child(2)->icon(0)), iconImage(QIcon(QStringLiteral(":/22points/usb_anydevice.png"))));
    QTreeWidgetItem* h4 = top->child(3);
    EXPECT_EQ(iconImage(h4->icon(0)), iconImage(QIcon(QStringLiteral(":/22points/usb_vkhub.png"))));
    EXPECT_TRUE(h4->toolTip(0).isEmpty());
    ASSERT_EQ(h4->childCount(), 1);
    EXPECT_EQ(h4->child(0)->text(0), QStringLiteral("[B]   WMX-Z51, 101234"));
    EXPECT_EQ(top->child(5)->childCount(), 0);

    // Refresh reads the bus again.
    bus.hubs["R1"].portCount = 0;
    bus.hubs["R0"].ports[2] = sensor("200000");
    dlg->pb_readusbtree->click();
    ASSERT_EQ(tw->topLevelItemCount(), 1);
    EXPECT_EQ(tw->topLevelItem(0)->text(0), QStringLiteral("Root Hub 0"));
    EXPECT_EQ(tw->topLevelItem(0)->child(0)->text(0), QStringLiteral("[2]   WMX-Z51, 200000"));
}

TEST_F(ConfigurationDialogTest, UsbTreeErrorsAreLoggedLineByLine)
{
    UsbHostFixture bus;
    // The label takes the part between the first "HCD" and the next one: "xHCDabcHCDdef" gives
    // "abc".
    bus.controllers.push_back({"xHCDabcHCDdef", true, false, false, "k", "R"});
    bus.hubs["R"].portCount = 2;
    // Two different failures in port order: port 1 returns no connection information, port 2 has a
    // device but no configuration descriptor. The scan must go on after the first and still add
    // the root hub.
    bus.hubs["R"].ports[1].failConnectionInformation = true;
    bus.hubs["R"].ports[2] = UsbHostFixture::device(UsbHostFixture::deviceDescriptor(0x0403, 0x6001));
    create();
    dlg->setUsbHost(&bus);
    // Sets aside warnings from creating the dialog, since the next check compares the full list
    // with its order and the empty last entry.
    log(Tracer::Warning);
    dlg->scanUsbTree();
    EXPECT_EQ(log(Tracer::Warning), QStringList({"Node connection information not returned",
                                                 "Configuration Descriptor not returned. ErrorCode = 5", ""}));
    ASSERT_EQ(dlg->tw_sensors->topLevelItemCount(), 1);
    EXPECT_EQ(dlg->tw_sensors->topLevelItem(0)->text(0), QStringLiteral("Root Hub abc"));

    // The machine's own bus (none in a container): the view stays empty, nothing crashes.
    dlg->setUsbHost(nullptr);
    dlg->scanUsbTree();
    // Where this directory exists, the result depends on the devices of the machine, so the tree
    // is checked only without it.
    if (!QDir(QStringLiteral("/sys/bus/usb/devices")).exists()) {
        EXPECT_EQ(dlg->tw_sensors->topLevelItemCount(), 0);
    }
}

TEST_F(ConfigurationDialogTest, ScreenshotShowsTheTabsInOrder)
{
    create();
    dlg->showInForce();
    // Wide enough that the tab bar needs no scroll arrows with the fonts at hand.
    QTabBar* bar = dlg->tabWidget->tabBar();
    dlg->resize(qMax(dlg->width(), bar->sizeHint().width() + 40), dlg->height());
    dlg->show();
    // Lets pending layout and paint events run, so that the grabbed image and the tab geometry
    // match the new size.
    QCoreApplication::processEvents();
    const QImage shot = dlg->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // Image files are written only when this variable names a folder; the checks on the images run
    // either way.
    const QString dir = qEnvironmentVariable("KVN_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/configuration_dialog.png")));
    }
    // The tabs sit left to right in their order, each wide enough for its title.
    const QStringList titles = {"Measurements", "Data Format", "Drawing", "Hardcopy", "Timeout", "USB", "Sensors", "Debug"};
    // QRect::right() is the last pixel inside: a tab at 0 with width 80 ends at 79 and the next
    // may start at 80. Starting with -1 lets the first tab begin at 0.
    int right = -1;
    for (int i = 0; i < titles.size(); ++i) {
        EXPECT_EQ(bar->tabText(i), titles[i]);
        const QRect r = bar->tabRect(i);
        EXPECT_GE(r.left(), right) << i;
        EXPECT_GE(r.width(), bar->fontMetrics().horizontalAdvance(titles[i])) << i;
        right = r.right();
    }
    EXPECT_LE(bar->mapTo(dlg.get(), bar->tabRect(titles.size() - 1).bottomRight()).x(), shot.width())
        << "every tab visible";
    // The tab bar carries text: dark pixels against the window background.
    const QRect barRect(bar->mapTo(dlg.get(), QPoint(0, 0)), bar->size());
    // Sampled near the right edge at half height, away from the tab bar, as the reference for the
    // text check.
    const QColor background = shot.pixelColor(shot.width() - 3, shot.height() / 2);
    int inked = 0;
    // The bar's bottom and right are inclusive, and the extra limits keep pixelColor() inside the
    // image.
    for (int y = barRect.top(); y <= barRect.bottom() && y < shot.height(); ++y)
        for (int x = barRect.left(); x <= barRect.right() && x < shot.width(); ++x)
            if (qAbs(shot.pixelColor(x, y).lightness() - background.lightness()) > 80)
                ++inked;
    EXPECT_GT(inked, 100);
    // The first page shows its check boxes.
    EXPECT_TRUE(dlg->cb_en_ota->isVisible());
    EXPECT_FALSE(dlg->tw_sensors->isVisible());

    // The USB switches and a small tree, saved for review.
    UsbHostFixture bus;
    bus.controllers.push_back({"HCD1", true, false, false, "k", "R"});
    bus.hubs["R"].portCount = 2;
    bus.hubs["R"].ports[1] = UsbHostFixture::hub("H", UsbHostFixture::deviceDescriptor(0x05e3, 0x0608, 9, 1));
    bus.hubs["H"].portCount = 1;
    bus.hubs["H"].busPowered = true;
    // This sensor has no manufacturer string: index 0 means none, so product and serial number
    // move to 1 and 2. On a bus-powered hub of another maker it must still cause the mark checked
    // at the end.
    bus.hubs["H"].ports[1] = UsbHostFixture::device(UsbHostFixture::deviceDescriptor(0x1F2E, 0x42, 0, 0, 0, 1, 2));
    UsbHostFixture::setStrings(bus.hubs["H"].ports[1], {{1, "WMX-Z51"}, {2, "101234"}});
    dlg->setUsbHost(&bus);
    dlg->scanUsbTree();
    // The casts give the braced list a single element type. The sensors page comes last so that it
    // is the current one when the tree's visibility is checked.
    for (QWidget* page : {static_cast<QWidget*>(dlg->t_usb), static_cast<QWidget*>(dlg->t_sensors)}) {
        dlg->tabWidget->setCurrentWidget(page);
        QCoreApplication::processEvents();
        const QImage pageShot = dlg->grab().toImage();
        if (!dir.isEmpty()) {
            EXPECT_TRUE(pageShot.save(dir + QStringLiteral("/configuration_dialog_%1.png").arg(page->objectName())));
        }
    }
    EXPECT_TRUE(dlg->tw_sensors->isVisible());
    EXPECT_EQ(dlg->tw_sensors->topLevelItem(0)->child(0)->toolTip(0).isEmpty(), false);
}
