// The connection manager: entries from resources, merging, removal, the
// signal the sensor scan listens to, the settings group, and a search that
// finds simulated USB-TMC sensors and our VXI-11 host on loopback.
#include "management/clistdelegate.h"
#include "management/dlgvisaconnections.h"
#include "sensor/device/cdevicewmxz.h"
#include "sensor/visa/visadevice.h"

#include "foundation/uiprompter.h"
#include "managementtestsupport.h"
#include "sensortestsupport.h"
#include "windowbase/tests/formof.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QSettings>
#include <QTest>

using namespace managementtest;

namespace {

class VisaConnectionsTest : public sensortest::ScpiSimFixture
{
protected:
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        dlg = std::make_unique<DlgVisaConnections>(nullptr, Qt::WindowFlags(), &list);
        dlg->ensureForm();
        // Only loopback hosts and mapped USB resources may be opened.
        dlg->setOpenGuard([this](const QString& resource) {
            opened << resource;
            const QString host = resource.section(QLatin1String("::"), 1, 1);
            return resource.startsWith(QLatin1String("USB"), Qt::CaseInsensitive)
                   || host.startsWith(QLatin1String("127."));
        });
        changed = std::make_unique<QSignalSpy>(dlg.get(), &DlgVisaConnections::LANSensorsChanged);
    }
    void TearDown() override
    {
        changed.reset();
        dlg.reset();
        CDeviceWmxZ::clearUsbSensorTimeout();
        qunsetenv("KVN_VXI11_PORTMAPPER_PORT");
        ScpiSimFixture::TearDown();
    }

    QModelIndex row(int r, int column = 0) { return dlg->model().index(r, column); }
    // A USB sensor whose identification names the serial alone.
    std::shared_ptr<scpisim::SimulatedScpiSensor> serveUsbSensor(const char* model, const char* pid,
                                                                 const char* serial)
    {
        scpisim::SimSensorIdentity id = sensortest::identity(model, pid, serial);
        id.serialField = serial;
        auto sensor = std::make_shared<scpisim::SimulatedScpiSensor>(id);
        serveUsb(sensor);
        return sensor;
    }
    // A VXI-11 host whose sensor names the model, for Add; the LAN search
    // itself finds no host.
    std::unique_ptr<Vxi11Peer> lanHostNaming(const char* address, const char* model, const char* serial)
    {
        auto peer = std::make_unique<Vxi11Peer>(address, serial);
        peer->sensor->setFixedReply("*IDN?", std::string("Velda&Kornish,") + model + "," + serial + ",01.20\n");
        qputenv("KVN_VXI11_PORTMAPPER_PORT", QByteArray::number(peer->ports.portmapper));
        aimAt(dlg->scanner(), QStringLiteral("127.0.0.1"), 9);
        return peer;
    }
    QString settingsFile() { return m_dir.filePath(QStringLiteral("settings.ini")); }

    QList<VisaSensorEntry> list;
    std::unique_ptr<DlgVisaConnections> dlg;
    std::unique_ptr<QSignalSpy> changed;
    QStringList opened;
    ScriptedUiPrompter prompter;
};

TEST_F(VisaConnectionsTest, EntriesAreBuiltFromTheResource)
{
    struct Case {
        const char* resource;
        int interface;
        const char* name;
        int usbId;
        const char* resourceString;
    };
    const Case cases[] = {
        {"TCPIP::192.168.0.5::INSTR", 0, "192.168.0.5", 0, "TCPIP::192.168.0.5::INSTR"},
        {" tcpip0::wmx8sn-123456 ::inst0::INSTR", 0, "WMX8SN-123456", 0, "TCPIP::WMX8SN-123456::INSTR"},
        {"USB0::0x1F2E::0x00C5::77::INSTR", 1, "0X00C5::77", 197, "USB::0x1F2E::0xc5::000000::INSTR"},
        {"usb::0x1f2e::c5::77::INSTR", 1, "C5::77", 197, "USB::0x1F2E::0xc5::000000::INSTR"},
        {"ASRL1::INSTR", 2, "", 0, ""},
        {"GPIB0::5::INSTR", 2, "", 0, ""},
    };
    for (const Case& c : cases) {
        list.clear();
        EXPECT_EQ(dlg->addInstrument(QLatin1String(c.resource), QStringLiteral("note"), false), 0) << c.resource;
        ASSERT_EQ(list.size(), 1);
        const VisaSensorEntry& e = list.first();
        EXPECT_EQ(e.interface, c.interface) << c.resource;
        EXPECT_EQ(e.name, QLatin1String(c.name)) << c.resource;
        EXPECT_EQ(e.usbId, c.usbId) << c.resource;
        EXPECT_EQ(e.resourceString(), QLatin1String(c.resourceString)) << c.resource;
        EXPECT_EQ(e.serial, QStringLiteral("000000"));
        EXPECT_EQ(e.type, QStringLiteral("???"));
        EXPECT_EQ(e.firmware, QStringLiteral("0.0"));
        EXPECT_EQ(e.customName, QStringLiteral("???"));
        EXPECT_EQ(e.options, QStringLiteral("None"));
        EXPECT_EQ(e.comment, QStringLiteral("note"));
        EXPECT_FALSE(e.enabled);
    }
    EXPECT_TRUE(opened.isEmpty()) << "nothing is opened without the check";
    EXPECT_EQ(changed->count(), 0);
}

TEST_F(VisaConnectionsTest, ManualAddChecksTheSensorAndMergesByResource)
{
    TraceCapture traces;
    prompter.textAnswers << QStringLiteral(" 192.168.0.5 ");
    dlg->addInstrumentManually();
    ASSERT_TRUE(waitFor([&] { return !dlg->isChecking(); }, 20000));
    ASSERT_EQ(prompter.asked.size(), 1);
    EXPECT_EQ(prompter.asked[0].kind, QStringLiteral("text"));
    EXPECT_EQ(prompter.asked[0].title, QStringLiteral("Add Sensor Manually"));
    EXPECT_EQ(prompter.asked[0].text,
              QStringLiteral("\nPlease add a complete VISA resource string,\nan IP address, or a host name.\n\n"));
    EXPECT_EQ(prompter.asked[0].dir, QString());
    // The address is checked through the seam that opens nothing.
    EXPECT_EQ(opened, QStringList{QStringLiteral("TCPIP::192.168.0.5::INSTR")});
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].name, QStringLiteral("192.168.0.5"));
    EXPECT_EQ(list[0].interface, 0);
    EXPECT_EQ(list[0].comment, QStringLiteral("Manually Added"));
    EXPECT_FALSE(list[0].enabled);
    EXPECT_EQ(dlg->lastManualText(), QStringLiteral("192.168.0.5"));
    EXPECT_EQ(changed->count(), 1);
    EXPECT_TRUE(traces.take(4).contains(QStringLiteral("Cannot connect to V&K power sensor.")));
    EXPECT_EQ(dlg->model().rowCount(), 1);

    // A host in another case updates the same entry, comment and flag included.
    dlg->addInstrument(QStringLiteral("TCPIP::wmx8sn-1::INSTR"), QStringLiteral("first"), false);
    list[1].enabled = true;
    prompter.textAnswers << QStringLiteral("WMX8SN-1");
    dlg->addInstrumentManually();
    ASSERT_TRUE(waitFor([&] { return !dlg->isChecking(); }, 20000));
    EXPECT_EQ(prompter.asked.last().dir, QStringLiteral("192.168.0.5"));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1].comment, QStringLiteral("Manually Added"));
    EXPECT_FALSE(list[1].enabled);
    EXPECT_EQ(dlg->tw_instruments->currentIndex(), row(1));
    EXPECT_EQ(changed->count(), 2);

    // A resource of neither interface has no resource string: all such merge.
    dlg->addInstrument(QStringLiteral("ASRL1::INSTR"), QStringLiteral("a"), false);
    EXPECT_EQ(dlg->addInstrument(QStringLiteral("GPIB0::1::INSTR"), QStringLiteral("b"), false), 2);
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[2].comment, QStringLiteral("b"));
}

// Add with a sensor that does not answer: the check waits on a thread of
// its own, the window stays free and its buttons wait meanwhile; the
// sensor is then listed switched off.
TEST_F(VisaConnectionsTest, AddingASilentSensorChecksItOffTheGuiThread)
{
    auto silent = serveUsbSensor("WMX-Z51", "0x0051", "101234");
    startServer();
    VisaDevice::setSessionTimeoutForTesting(1500);
    silent->setHung(true);
    prompter.textAnswers << QStringLiteral("USB0::0x1F2E::0x0051::101234::INSTR");
    dlg->addInstrumentManually();
    EXPECT_TRUE(dlg->isChecking());
    EXPECT_FALSE(dlg->pb_addmanual->isEnabled());
    EXPECT_FALSE(dlg->pb_scanlan->isEnabled());
    EXPECT_TRUE(list.isEmpty()) << "listed once checked";
    ASSERT_TRUE(waitFor([&] { return !dlg->isChecking(); }, 20000));
    ASSERT_EQ(list.size(), 1);
    EXPECT_FALSE(list[0].enabled);
    EXPECT_EQ(list[0].comment, QStringLiteral("Manually Added"));
    EXPECT_TRUE(dlg->pb_addmanual->isEnabled());
    EXPECT_EQ(changed->count(), 1);
    silent->setHung(false);
    VisaDevice::setSessionTimeoutForTesting(0);
}

TEST_F(VisaConnectionsTest, EmptyOrCancelledInputChangesNothing)
{
    prompter.textAnswers << QString() << QStringLiteral("") << QStringLiteral("  \t ");
    for (int i = 0; i < 3; ++i)
        dlg->addInstrumentManually();
    EXPECT_EQ(prompter.asked.size(), 3);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_TRUE(dlg->lastManualText().isEmpty());
    EXPECT_EQ(changed->count(), 0);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(VisaConnectionsTest, RemovalFollowsTheRememberedRow)
{
    for (const char* host : {"A", "B", "C"})
        dlg->addInstrument(QStringLiteral("TCPIP::%1::INSTR").arg(QLatin1String(host)), QString(), false);
    dlg->model().setList(list);
    dlg->tw_instruments->setCurrentIndex(row(0));
    dlg->itemClicked(row(0));
    dlg->removeInstrument();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(dlg->rememberedRow(), 1);
    EXPECT_EQ(dlg->tw_instruments->currentIndex(), row(1));
    EXPECT_EQ(list[1].name, QStringLiteral("C"));

    // A detail line current (the view itself never makes one current, it
    // is disabled): nothing goes.
    dlg->tw_instruments->selectionModel()->setCurrentIndex(dlg->model().index(1, 0, row(0)),
                                                           QItemSelectionModel::NoUpdate);
    dlg->removeInstrument();
    EXPECT_EQ(list.size(), 2);
    EXPECT_EQ(changed->count(), 1);

    // Clicks on detail lines leave the remembered row.
    dlg->itemClicked(dlg->model().index(0, 0, row(1)));
    EXPECT_EQ(dlg->rememberedRow(), 1);
    dlg->tw_instruments->setCurrentIndex(row(1));
    dlg->removeInstrument();
    EXPECT_EQ(dlg->rememberedRow(), 0);
    dlg->tw_instruments->setCurrentIndex(row(0));
    dlg->removeInstrument();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(dlg->rememberedRow(), -1);
    EXPECT_FALSE(dlg->tw_instruments->currentIndex().isValid());
    EXPECT_EQ(changed->count(), 3);
    // With an empty list Delete does nothing, Delete All still announces.
    dlg->removeInstrument();
    EXPECT_EQ(changed->count(), 3);
    dlg->pb_clear->click();
    EXPECT_EQ(changed->count(), 4);
}

TEST_F(VisaConnectionsTest, EnabledBoxAndCommentReachTheSharedList)
{
    dlg->addInstrument(QStringLiteral("TCPIP::A::INSTR"), QStringLiteral("old"), false);
    dlg->addInstrument(QStringLiteral("TCPIP::B::INSTR"), QStringLiteral("b"), false);
    dlg->model().setList(list);
    dlg->tw_instruments->spanDetailRows();
    dlg->resize(600, 300);
    dlg->show();
    // A left release on the enabled box: the delegate toggles it.
    QStyleOptionViewItem option;
    option.rect = dlg->tw_instruments->visualRect(row(0, 1));
    QMouseEvent release(QEvent::MouseButtonRelease, option.rect.center(), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    formOf(dlg)->delegate()->editorEvent(&release, &dlg->model(), option, row(0, 1));
    EXPECT_TRUE(list[0].enabled);
    EXPECT_EQ(changed->count(), 1);
    formOf(dlg)->delegate()->editorEvent(&release, &dlg->model(), option, row(0, 1));
    EXPECT_FALSE(list[0].enabled);
    EXPECT_EQ(changed->count(), 2);
    // Detail lines span the row and cannot be selected.
    EXPECT_TRUE(dlg->tw_instruments->isFirstColumnSpanned(2, row(1)));
    EXPECT_FALSE(dlg->model().flags(dlg->model().index(2, 0, row(1))) & Qt::ItemIsSelectable);

    prompter.textAnswers << QStringLiteral(" bench 3 ") << QStringLiteral("b") << QString();
    dlg->itemDoubleClicked(row(0, 2));
    EXPECT_EQ(prompter.asked.last().title, QStringLiteral("Edit Comment"));
    EXPECT_EQ(prompter.asked.last().text, QStringLiteral("Comment:"));
    EXPECT_EQ(prompter.asked.last().dir, QStringLiteral("old"));
    EXPECT_EQ(list[0].comment, QStringLiteral(" bench 3 "));
    EXPECT_EQ(dlg->model().data(row(0, 3)).toString(), QStringLiteral(" bench 3 "));
    dlg->itemDoubleClicked(row(1, 0));
    dlg->itemDoubleClicked(row(1, 0));
    EXPECT_EQ(list[1].comment, QStringLiteral("b"));
    dlg->itemDoubleClicked(dlg->model().index(0, 0, row(1)));
    EXPECT_EQ(prompter.asked.size(), 3);
    EXPECT_EQ(changed->count(), 2) << "comments do not concern the sensor scan";
}

TEST_F(VisaConnectionsTest, SettingsRoundTripShorterListsAndDuplicates)
{
    dlg->addInstrument(QStringLiteral("TCPIP::A::INSTR"), QStringLiteral("a"), false);
    dlg->addInstrument(QStringLiteral("USB0::0x1F2E::0x0051::9::INSTR"), QStringLiteral("u"), false);
    list[1].serial = QStringLiteral("9");
    list[1].type = QStringLiteral("WMX-Z51");
    list[1].customName = QStringLiteral("bench");
    list[1].enabled = true;
    dlg->addInstrument(QStringLiteral("TCPIP::C::INSTR"), QStringLiteral("c"), false);
    prompter.textAnswers << QStringLiteral("TCPIP::127.0.0.9::INSTR");
    dlg->tw_instruments->header()->resizeSection(0, 180);
    {
        QSettings s(settingsFile(), QSettings::IniFormat);
        dlg->writeSettings(&s);
    }
    QList<VisaSensorEntry> other;
    DlgVisaConnections second(nullptr, Qt::WindowFlags(), &other);
    QSignalSpy secondChanged(&second, &DlgVisaConnections::LANSensorsChanged);
    {
        QSettings s(settingsFile(), QSettings::IniFormat);
        second.readSettings(&s);
    }
    ASSERT_EQ(other.size(), 3);
    second.ensureForm();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(other[i].resourceString(), list[i].resourceString());
        EXPECT_EQ(other[i].comment, list[i].comment);
        EXPECT_EQ(other[i].enabled, list[i].enabled);
        EXPECT_EQ(other[i].customName, list[i].customName);
        EXPECT_EQ(other[i].usbId, list[i].usbId);
        EXPECT_EQ(other[i].type, list[i].type);
    }
    EXPECT_EQ(second.tw_instruments->header()->sectionSize(0), 180);
    EXPECT_EQ(second.model().rowCount(), 3);
    EXPECT_EQ(secondChanged.count(), 0);
    EXPECT_EQ(second.lastManualText(), QString());

    // A shorter list leaves no keys of the longer one behind.
    list.removeLast();
    {
        QSettings s(settingsFile(), QSettings::IniFormat);
        dlg->writeSettings(&s);
    }
    QSettings s(settingsFile(), QSettings::IniFormat);
    s.beginGroup(QStringLiteral("SensorManagement"));
    EXPECT_EQ(s.value(QStringLiteral("smgm.val.count")).toInt(), 2);
    for (const QString& k : s.childKeys())
        EXPECT_FALSE(k.endsWith(QLatin1Char('2')) && !k.startsWith(QLatin1String("smgm.val.sect"))) << k.toStdString();
    EXPECT_EQ(s.value(QStringLiteral("smgm.stat.en1")).toInt(), 1);
    EXPECT_EQ(s.value(QStringLiteral("smgm.val.usbid1")).toInt(), 0x51);
    s.endGroup();
}

TEST_F(VisaConnectionsTest, StoredDuplicatesAndCountsBeyondTheEntriesCollapse)
{
    const struct {
        const char* what;
        int count;
        QStringList names;   // stored at indices 0, 1, ...; empty: no keys
        QStringList expected;
    } cases[] = {
        {"duplicates", 3, {"A", "B", "A"}, {"A", "B"}},
        {"count beyond", 5, {"A", "B"}, {"A", "B", ""}},
        {"huge count", 2000000000, {"A"}, {"A", ""}},
        {"gap", 4, {"", "A", "", "B"}, {"", "A", "B"}},
        {"negative", -3, {"A"}, {}},
        {"empty", 0, {}, {}},
    };
    for (const auto& c : cases) {
        QFile::remove(settingsFile());
        {
            QSettings s(settingsFile(), QSettings::IniFormat);
            s.beginGroup(QStringLiteral("SensorManagement"));
            s.setValue(QStringLiteral("smgm.val.count"), c.count);
            for (int i = 0; i < c.names.size(); ++i)
                if (!c.names[i].isEmpty()) {
                    s.setValue(QStringLiteral("smgm.val.name%1").arg(i), c.names[i]);
                    s.setValue(QStringLiteral("smgm.val.comment%1").arg(i), QStringLiteral("n%1").arg(i));
                }
            s.endGroup();
        }
        list.clear();
        const int width2 = dlg->tw_instruments->header()->sectionSize(2);
        QSettings s(settingsFile(), QSettings::IniFormat);
        dlg->readSettings(&s);
        QStringList names;
        for (const VisaSensorEntry& e : list)
            names << e.name;
        EXPECT_EQ(names, c.expected) << c.what;
        EXPECT_EQ(dlg->lastManualText(), QStringLiteral("WMX8SN-123456")) << c.what;
        EXPECT_EQ(dlg->tw_instruments->header()->sectionSize(2), width2) << c.what;
    }
    // Later duplicates overwrite the first one in its place.
    QFile::remove(settingsFile());
    {
        QSettings s(settingsFile(), QSettings::IniFormat);
        s.beginGroup(QStringLiteral("SensorManagement"));
        s.setValue(QStringLiteral("smgm.val.count"), 3);
        const char* names[] = {"A", "B", "A"};
        for (int i = 0; i < 3; ++i) {
            s.setValue(QStringLiteral("smgm.val.name%1").arg(i), QLatin1String(names[i]));
            s.setValue(QStringLiteral("smgm.val.comment%1").arg(i), QStringLiteral("n%1").arg(i));
        }
        s.endGroup();
    }
    QSettings s(settingsFile(), QSettings::IniFormat);
    dlg->readSettings(&s);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].comment, QStringLiteral("n2"));
    EXPECT_EQ(changed->count(), 0);
}

TEST_F(VisaConnectionsTest, SearchAddsUsbTmcSensorsAndTheLanInstrument)
{
    using sensortest::identity;
    auto good = std::make_shared<scpisim::SimulatedScpiSensor>(identity("WMX-Z51", "0x0051", "101234"));
    scpisim::SimSensorIdentity second = identity("WMX-Z51", "0x0051", "101235");
    second.serialField = "1234.5678k02/101235";
    auto refusing = std::make_shared<scpisim::SimulatedScpiSensor>(second);
    refusing->setFixedReply("SYST:ERR?", "-200,\"Execution error\"\n");
    serveUsb(good);
    serveUsb(refusing);
    startServer();
    Vxi11Peer peer;
    qputenv("KVN_VXI11_PORTMAPPER_PORT", QByteArray::number(peer.ports.portmapper));
    aimAt(dlg->scanner(), peer.address, peer.ports.portmapper);
    TraceCapture traces;

    dlg->pb_scanlan->click();
    EXPECT_FALSE(dlg->pb_scanlan->isEnabled());
    EXPECT_FALSE(dlg->pb_addmanual->isEnabled());
    ASSERT_TRUE(waitFor([&] { return changed->count() == 1; }, 20000));
    spinFor(300);
    EXPECT_EQ(changed->count(), 1);
    EXPECT_TRUE(dlg->pb_scanlan->isEnabled());
    EXPECT_TRUE(dlg->pb_clear->isEnabled());

    ASSERT_EQ(list.size(), 3);
    const VisaSensorEntry& usb = list[0];
    EXPECT_EQ(usb.interface, 1);
    EXPECT_EQ(usb.name, QStringLiteral("WMX-Z51-101234"));
    EXPECT_EQ(usb.type, QStringLiteral("WMX-Z51"));
    EXPECT_EQ(usb.serial, QStringLiteral("101234"));
    EXPECT_EQ(usb.usbId, 0x51);
    EXPECT_TRUE(usb.enabled);
    EXPECT_NE(usb.customName, QStringLiteral("???"));
    EXPECT_TRUE(usb.comment.startsWith(QLatin1String("Added ")));
    EXPECT_EQ(list[1].serial, QStringLiteral("101235"));
    EXPECT_FALSE(list[1].enabled) << "the sensor reports an error";
    const VisaSensorEntry& lan = list[2];
    EXPECT_EQ(lan.interface, 0);
    EXPECT_EQ(lan.name, QStringLiteral("127.0.0.2"));
    EXPECT_EQ(lan.type, QStringLiteral("WMX-Z56N"));
    EXPECT_EQ(lan.serial, QStringLiteral("101234"));
    EXPECT_TRUE(lan.enabled);
    EXPECT_EQ(dlg->model().rowCount(), 3);
    const QStringList lines = traces.take();
    EXPECT_TRUE(lines.contains(QStringLiteral("  USB-TMC device: WMX-Z51, 101234")));
    EXPECT_TRUE(lines.contains(QStringLiteral("The instrument does not seem to be a valid V&K power sensor.")));
    for (const auto& e : dlg->scanner().contactedEndpoints())
        EXPECT_EQ(e.first, QHostAddress(peer.address));
}

// The check waits for each answer as long as the sensor's time-out: a name
// that comes past it judges nothing (said as late, the listed entry kept as
// the user had it), while an error the sensor reports, however late within
// the time-out, still takes it off the offer.
TEST_F(VisaConnectionsTest, OnlyAReportedErrorCallsASensorInvalidALateNameJudgesNothing)
{
    auto lateName = serveUsbSensor("WMX-Z51", "0x0051", "101234");
    lateName->setReplyDelayMs("SYST:SENS:NAME?", 3000);
    auto lateError = serveUsbSensor("WMX-Z51", "0x0051", "101235");
    lateError->setReplyDelayMs("SYST:ERR?", 1500);
    lateError->setFixedReply("SYST:ERR?", "-200,\"Execution error\"\n", 1);
    startServer();
    CDeviceWmxZ::setUsbSensorTimeout(2000);
    aimAt(dlg->scanner(), QStringLiteral("127.0.0.1"), 9);
    list << chosenUsbSensor();
    TraceCapture traces;

    QTest::mouseClick(dlg->pb_scanlan, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return changed->count() == 1; }, 30000));
    const QStringList lines = traces.take();
    const QString log = lines.join(QLatin1Char('\n'));
    ASSERT_EQ(list.size(), 2) << log.toStdString();
    EXPECT_TRUE(list[0].enabled);
    EXPECT_EQ(list[0].customName, QStringLiteral("bench sensor"));
    EXPECT_EQ(list[0].comment, QStringLiteral("bench 3"));
    EXPECT_EQ(lines.count(QStringLiteral("The sensor WMX-Z51, 101234 did not answer within 2 s. Check that it is "
                                         "connected and switched on.")),
              1)
        << log.toStdString();
    EXPECT_EQ(list[1].serial, QStringLiteral("101235"));
    EXPECT_FALSE(list[1].enabled);
    EXPECT_EQ(lines.count(QStringLiteral("The instrument does not seem to be a valid V&K power sensor.")), 1)
        << log.toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("did not answer")).size(), 1) << log.toStdString();
}

// The windows know a sensor by its row of the property table: a found or
// added sensor is recorded with that row's type whatever model it names, and
// one the table does not know stays listed, switched off, with a note.
TEST_F(VisaConnectionsTest, FoundAndAddedSensorsTakeTheTypeOfTheirTableRow)
{
    // A model our instruments include but the property table has no row for.
    serveUsbSensor("SQMS-6", "0x0090", "900001");
    serveUsbSensor("SQMS-8", "0x0099", "990001");
    startServer();
    const auto lanSqm = lanHostNaming("127.0.0.4", "SQMS-6", "900002");
    TraceCapture traces;

    dlg->pb_scanlan->click();
    ASSERT_TRUE(waitFor([&] { return changed->count() == 1; }, 20000));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].type, QStringLiteral("WMX-Z90"));
    EXPECT_EQ(list[0].name, QStringLiteral("WMX-Z90-900001"));
    EXPECT_EQ(list[0].resourceString(), QStringLiteral("USB::0x1F2E::0x90::900001::INSTR"));
    EXPECT_TRUE(list[0].enabled);
    EXPECT_FALSE(list[0].comment.contains(QLatin1String("unknown")));
    // The unknown model stays listed, switched off, with a note.
    EXPECT_EQ(list[1].type, QStringLiteral("SQMS-8"));
    EXPECT_EQ(list[1].serial, QStringLiteral("990001"));
    EXPECT_FALSE(list[1].enabled);
    EXPECT_TRUE(list[1].comment.startsWith(QLatin1String("Added ")));
    EXPECT_TRUE(list[1].comment.endsWith(QLatin1String(" (unknown sensor type)"))) << list[1].comment.toStdString();
    EXPECT_EQ(dlg->model().data(row(1, 3)).toString(), list[1].comment);
    const QStringList warnings = traces.take(2);
    ASSERT_EQ(warnings.size(), 1) << warnings.join('|').toStdString();
    EXPECT_TRUE(warnings[0].startsWith(QLatin1String("Unknown sensor type 'SQMS-8' (USB"))) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[0].endsWith(QLatin1String("). The sensor stays listed but is not offered.")));

    // Added by its address, the LAN sensor takes the same row as over USB.
    prompter.textAnswers << lanSqm->address;
    dlg->addInstrumentManually();
    ASSERT_TRUE(waitFor([&] { return !dlg->isChecking(); }, 20000));
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[2].type, QStringLiteral("WMX-Z90"));
    EXPECT_EQ(list[2].serial, QStringLiteral("900002"));
    EXPECT_EQ(list[2].name, QStringLiteral("127.0.0.4"));
    EXPECT_TRUE(list[2].enabled);
    EXPECT_EQ(list[2].comment, QStringLiteral("Manually Added"));
    EXPECT_TRUE(traces.take(2).isEmpty());
}

// A model that not even the VISA layer knows (nor its USB id) is treated
// like one only the property table lacks, by Search and by Add; a second
// Search keeps the comment of every sensor already listed.
TEST_F(VisaConnectionsTest, ModelsTheVisaLayerDoesNotKnowAreListedAndSearchKeepsComments)
{
    serveUsbSensor("WMX-Q99", "0x0199", "990099");
    serveUsbSensor("WMX-Z51", "0x0051", "101234");
    startServer();
    const auto lanQ99 = lanHostNaming("127.0.0.5", "WMX-Q99", "990100");
    TraceCapture traces;

    dlg->pb_scanlan->click();
    ASSERT_TRUE(waitFor([&] { return changed->count() == 1; }, 20000));
    ASSERT_EQ(list.size(), 2) << traces.take().join('\n').toStdString();
    const VisaSensorEntry& found = list[0];
    EXPECT_EQ(found.type, QStringLiteral("WMX-Q99"));
    EXPECT_EQ(found.serial, QStringLiteral("990099"));
    EXPECT_EQ(found.usbId, 0x199);
    EXPECT_EQ(found.resourceString(), QStringLiteral("USB::0x1F2E::0x199::990099::INSTR"));
    EXPECT_NE(found.firmware, QStringLiteral("0.0")) << "from its identification";
    EXPECT_FALSE(found.enabled);
    EXPECT_TRUE(found.comment.startsWith(QLatin1String("Added ")));
    EXPECT_TRUE(found.comment.endsWith(QLatin1String(" (unknown sensor type)"))) << found.comment.toStdString();
    EXPECT_EQ(dlg->model().data(row(0, 0)).toString(), QStringLiteral("WMX-Q99, 990099"));
    EXPECT_TRUE(list[1].enabled);
    QStringList warnings = traces.take(2);
    ASSERT_EQ(warnings.size(), 1) << warnings.join('|').toStdString();
    EXPECT_EQ(warnings[0], QStringLiteral("Unknown sensor type 'WMX-Q99' (USB0::0x1F2E::0x0199::990099::INSTR). "
                                          "The sensor stays listed but is not offered."));

    // Added by its address over LAN: the same.
    prompter.textAnswers << lanQ99->address;
    dlg->addInstrumentManually();
    ASSERT_TRUE(waitFor([&] { return !dlg->isChecking(); }, 20000));
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[2].type, QStringLiteral("WMX-Q99"));
    EXPECT_EQ(list[2].serial, QStringLiteral("990100"));
    EXPECT_FALSE(list[2].enabled);
    EXPECT_EQ(list[2].comment, QStringLiteral("Manually Added (unknown sensor type)"));
    EXPECT_EQ(dlg->model().data(row(2, 0)).toString(), QStringLiteral("WMX-Q99, 990100"));
    warnings = traces.take(2);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith(QLatin1String("Unknown sensor type 'WMX-Q99' (TCPIP::127.0.0.5::INSTR)")));

    // Searching again keeps the date each sensor was first added, and a
    // comment the user wrote.
    list[0].comment = QStringLiteral("Added 01/02/20 10:00 (unknown sensor type)");
    list[1].comment = QStringLiteral("bench 3");
    dlg->pb_scanlan->click();
    ASSERT_TRUE(waitFor([&] { return changed->count() == 3; }, 20000));
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].comment, QStringLiteral("Added 01/02/20 10:00 (unknown sensor type)"));
    EXPECT_EQ(list[1].comment, QStringLiteral("bench 3"));
    EXPECT_TRUE(list[1].enabled);
}

// A search started on a window nobody opened: the form made while it runs
// offers no button, and shows what the search found, each sensor's details
// across its row, once it ends.
TEST_F(VisaConnectionsTest, ASearchStartedBeforeTheFormShowsInIt)
{
    serveUsb(std::make_shared<scpisim::SimulatedScpiSensor>(sensortest::identity("WMX-Z51", "0x0051", "101234")));
    startServer();
    Vxi11Peer peer;
    qputenv("KVN_VXI11_PORTMAPPER_PORT", QByteArray::number(peer.ports.portmapper));
    QList<VisaSensorEntry> found;
    DlgVisaConnections never(nullptr, Qt::WindowFlags(), &found);
    // As the main window leaves it: never styled, never shown.
    QCoreApplication::removePostedEvents(&never, QEvent::PolishRequest);
    never.setOpenGuard([](const QString& resource) {
        return resource.startsWith(QLatin1String("USB"), Qt::CaseInsensitive)
               || resource.section(QLatin1String("::"), 1, 1).startsWith(QLatin1String("127."));
    });
    aimAt(never.scanner(), peer.address, peer.ports.portmapper);
    QSignalSpy listed(&never, &DlgVisaConnections::LANSensorsChanged);

    never.scanLanAndUSBTMC();
    ASSERT_FALSE(never.hasForm());
    never.ensureForm();
    EXPECT_FALSE(never.pb_scanlan->isEnabled());
    EXPECT_FALSE(never.pb_addmanual->isEnabled());
    ASSERT_TRUE(waitFor([&] { return listed.count() == 1; }, 20000));
    EXPECT_TRUE(never.pb_scanlan->isEnabled());
    EXPECT_TRUE(never.pb_rmdev->isEnabled());
    ASSERT_EQ(found.size(), 2);
    ASSERT_EQ(never.model().rowCount(), 2);
    for (int r = 0; r < 2; ++r) {
        const QModelIndex top = never.model().index(r, 0);
        ASSERT_GT(never.model().rowCount(top), 0);
        EXPECT_TRUE(never.tw_instruments->isFirstColumnSpanned(0, top)) << r;
    }
}

} // namespace
