// The LAN configuration window: fields from the sensor window's messages,
// and Apply writing one command line to a simulated LAN sensor reached over
// VXI-11 on loopback.
#include "management/dlglansenscfg.h"
#include "management/lansettingsrun.h"

#include "managementtestsupport.h"
#include "sensor/device/cdevicevisa.h"
#include "sensortestsupport.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace managementtest;

namespace {

// Holds a write on its thread when it reaches the phase, until released;
// released and unhooked when it goes, however its case ends.
class PhaseHold
{
public:
    explicit PhaseHold(LanSettingsRun::Phase phase)
    {
        LanSettingsRun::setPhaseHookForTesting([state = m_state, phase](LanSettingsRun::Phase reached) {
            if (reached != phase)
                return;
            std::unique_lock<std::mutex> lock(state->mutex);
            state->held = true;
            state->changed.wait(lock, [&] { return state->released; });
        });
    }
    ~PhaseHold()
    {
        release();
        LanSettingsRun::setPhaseHookForTesting(nullptr);
    }
    bool isHeld() const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->held;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->released = true;
        }
        m_state->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool released = false;
    };
    const std::shared_ptr<State> m_state = std::make_shared<State>();
};

class LanSensCfgTest : public sensortest::ScpiSimFixture
{
protected:
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        openWindow();
    }
    void TearDown() override
    {
        dlg.reset();
        // A write let go ends on its own thread. One that a failed case left
        // behind must end here, with this case, not in the next case's
        // unloading of the VISA library.
        EXPECT_TRUE(allRunsEnded(60000)) << "a LAN settings write outlived its case";
        LanSettingsRun::setPhaseHookForTesting(nullptr);
        VisaDevice::setSessionTimeoutForTesting(0);
        qunsetenv("KVN_VXI11_PORTMAPPER_PORT");
        CDeviceWmxZ::resetForTesting();
        ScpiSimFixture::TearDown();
    }

    void openWindow()
    {
        dlg = std::make_unique<DlgLanSensCfg>(nullptr, Qt::WindowFlags());
        dlg->ensureForm();
        // The main window's part of a run: grant, start_req, acknowledge.
        QObject::connect(dlg.get(), &BaseDlg::meas_req_start, dlg.get(), [this](long v) {
            ++requests;
            dlg->start_req();
            dlg->meas_ack_start(v);
        });
        QObject::connect(dlg.get(), &BaseDlg::stopped, dlg.get(), [this] { dlg->all_stopped(); });
    }

    // Every write let go has ended and its object is deleted.
    static bool allRunsEnded(int ms)
    {
        return waitFor(
            [] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return LanSettingsRun::liveCount() == 0;
            },
            ms);
    }

    void fill(const char* name, int mode)
    {
        dlg->sensor_info_receive(QStringLiteral("_INIT_"), QString());
        const char* keys[][2] = {{"NetwSensor", name},           {"NetwHost", "wmx-101234"},
                                 {"NetwDomain", "lab.example"},  {"NetwIP", "192.168.10.20"},
                                 {"NetwNetmask", "255.255.255.0"}, {"NetwGateway", "192.168.10.1"}};
        for (const auto& k : keys)
            dlg->sensor_info_receive(QLatin1String(k[0]), QString::fromUtf8(k[1]));
        dlg->sensor_info_receive(QStringLiteral("NetwMode"), QString::number(mode));
    }

    // The network commands the sensor received, in order.
    static std::vector<std::string> networkCommands(const scpisim::SimulatedScpiSensor& sensor)
    {
        std::vector<std::string> out;
        for (const std::string& c : sensor.receivedCommands())
            if (c.rfind("SYST:SENS:NAME ", 0) == 0 || c.rfind("SYST:COMM:NETW", 0) == 0)
                out.push_back(c);
        return out;
    }

    // Apply, then the events until the write has ended.
    void apply()
    {
        QSignalSpy stopped(dlg.get(), &BaseDlg::stopped);
        dlg->pb_apply->click();
        ASSERT_TRUE(dlg->isRunning());
        ASSERT_TRUE(waitFor([&] { return stopped.count() == 1; }, 20000));
    }

    // Apply to a sensor that answers its identity query only after 3 s.
    void startSlowWrite(Vxi11Peer& peer)
    {
        qputenv("KVN_VXI11_PORTMAPPER_PORT", QByteArray::number(peer.ports.portmapper));
        peer.sensor->setReplyDelayMs("*IDN?", 3000);
        ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z56N"), QStringLiteral("101234"), peer.address));
        fill("bench", 1);
        dlg->pb_apply->click();
        ASSERT_TRUE(dlg->isRunning());
    }

    std::unique_ptr<DlgLanSensCfg> dlg;
    int requests = 0;
};

TEST_F(LanSensCfgTest, NetworkModeAndInitRules)
{
    const struct {
        const char* text;
        int index;
    } modes[] = {{"1", 1}, {"0", 0}, {"static", 0}, {"", 0}, {"2", 0}, {"-1", 0}};
    for (const auto& m : modes) {
        dlg->cb_mode->setCurrentIndex(1 - m.index);
        dlg->sensor_info_receive(QStringLiteral("NetwMode"), QLatin1String(m.text));
        EXPECT_EQ(dlg->cb_mode->currentIndex(), m.index) << m.text;
        for (QLineEdit* e : {dlg->le_ipaddress, dlg->le_netmask, dlg->le_gateway})
            EXPECT_EQ(e->isEnabled(), m.index == 1) << m.text;
    }
    dlg->cb_mode->setCurrentIndex(1);
    EXPECT_TRUE(dlg->le_gateway->isEnabled());
    dlg->cb_mode->setCurrentIndex(0);
    EXPECT_FALSE(dlg->le_gateway->isEnabled());

    fill("bench", 1);
    EXPECT_EQ(dlg->le_sensor->text(), QStringLiteral("bench"));
    EXPECT_EQ(dlg->le_hostname->text(), QStringLiteral("wmx-101234"));
    EXPECT_EQ(dlg->le_domain->text(), QStringLiteral("lab.example"));
    EXPECT_EQ(dlg->le_ipaddress->text(), QStringLiteral("192.168.10.20"));
    EXPECT_EQ(dlg->le_netmask->text(), QStringLiteral("255.255.255.0"));
    EXPECT_EQ(dlg->le_gateway->text(), QStringLiteral("192.168.10.1"));
    dlg->sensor_info_receive(QStringLiteral("Other"), QStringLiteral("x"));
    dlg->sensor_info_receive(QStringLiteral("_INIT_"), QString());
    for (QLineEdit* e : {dlg->le_sensor, dlg->le_hostname, dlg->le_domain, dlg->le_ipaddress, dlg->le_netmask,
                         dlg->le_gateway})
        EXPECT_TRUE(e->text().isEmpty());
    for (QLineEdit* e : {dlg->le_ipaddress, dlg->le_netmask, dlg->le_gateway})
        EXPECT_FALSE(e->isEnabled());
}

// What reaches a window never opened shows in its form once it is made: the
// last value of each key since the last "_INIT_", the sensor and whether
// Apply may be pressed.
TEST_F(LanSensCfgTest, WhatArrivesBeforeTheFormShowsWhenItIsMade)
{
    DlgLanSensCfg never(nullptr, Qt::WindowFlags());
    // As the main window leaves it: never styled, never shown.
    QCoreApplication::removePostedEvents(&never, QEvent::PolishRequest);
    never.sensor_info_receive(QStringLiteral("NetwDomain"), QStringLiteral("dropped.example"));
    never.sensor_info_receive(QStringLiteral("_INIT_"), QString());
    never.sensor_info_receive(QStringLiteral("NetwHost"), QStringLiteral("first"));
    never.sensor_info_receive(QStringLiteral("NetwMode"), QStringLiteral("1"));
    never.sensor_info_receive(QStringLiteral("NetwHost"), QStringLiteral("wmx-101234"));
    never.sensor_info_receive(QStringLiteral("NetwIP"), QStringLiteral("10.0.0.7"));
    never.setSensor(QStringLiteral("WMX-Z56N"), QStringLiteral("101234"), QStringLiteral("127.0.0.3"));
    never.start_req();
    EXPECT_FALSE(never.hasForm());
    never.ensureForm();
    EXPECT_EQ(never.l_sensor->text(), QStringLiteral("WMX-Z56N  101234"));
    EXPECT_FALSE(never.pb_apply->isEnabled());
    EXPECT_EQ(never.le_hostname->text(), QStringLiteral("wmx-101234"));
    EXPECT_EQ(never.le_ipaddress->text(), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(never.le_domain->text(), QString()) << "cleared by the later _INIT_";
    EXPECT_EQ(never.cb_mode->currentIndex(), 1);
    EXPECT_TRUE(never.le_gateway->isEnabled());
    never.all_stopped();
    EXPECT_TRUE(never.pb_apply->isEnabled());
}

TEST_F(LanSensCfgTest, SensorChoiceAndWhatTheWindowIs)
{
    EXPECT_EQ(dlg->getName(), QStringLiteral("LAN Configuration"));
    EXPECT_FALSE(dlg->canStart());
    EXPECT_FALSE(dlg->isMeasurement());
    EXPECT_FALSE(dlg->hasToolbarEntry());
    EXPECT_TRUE(dlg->hasMenuEntry());
    EXPECT_EQ(dlg->l_sensor->text(), QStringLiteral("xxx"));
    EXPECT_EQ(dlg->le_hostname->text(), QStringLiteral("WMX8SN-123456"));
    EXPECT_FALSE(dlg->setSensor(QStringLiteral("NOSUCH-1"), QStringLiteral("42"), QString()));
    EXPECT_EQ(dlg->l_sensor->text(), QStringLiteral("NOSUCH-1  42"));
    dlg->pb_apply->setEnabled(false);
    EXPECT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z56N"), QStringLiteral("101234"), QStringLiteral("127.0.0.3")));
    EXPECT_EQ(dlg->l_sensor->text(), QStringLiteral("WMX-Z56N  101234"));
    EXPECT_TRUE(dlg->pb_apply->isEnabled());
}

TEST_F(LanSensCfgTest, ApplySendsOneLineWithTheFieldsInOrder)
{
    Vxi11Peer peer("127.0.0.3");
    qputenv("KVN_VXI11_PORTMAPPER_PORT", QByteArray::number(peer.ports.portmapper));
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z56N"), QStringLiteral("101234"), peer.address));
    QSignalSpy started(dlg.get(), &BaseDlg::started);
    QSignalSpy stopped(dlg.get(), &BaseDlg::stopped);
    QSignalSpy messages(dlg.get(), &DlgLanSensCfg::send_message);

    const struct {
        int mode;
        const char* last;
    } cases[] = {{1, "SYST:COMM:NETW:IPAD:MODE STAT"}, {0, "SYST:COMM:NETW:IPAD:MODE AUTO"}};
    for (const auto& c : cases) {
        peer.sensor->clearRecord();
        fill("Bench 3", c.mode);
        apply();
        const std::vector<std::string> expected = {"SYST:SENS:NAME \"Bench 3\"",
                                                   "SYST:COMM:NETW:HOST \"wmx-101234\"",
                                                   "SYST:COMM:NETW:DOM \"lab.example\"",
                                                   "SYST:COMM:NETW:IPAD \"192.168.10.20\"",
                                                   "SYST:COMM:NETW:IPAD:GAT \"192.168.10.1\"",
                                                   "SYST:COMM:NETW:IPAD:SUBN:MASK \"255.255.255.0\"",
                                                   c.last};
        EXPECT_EQ(networkCommands(*peer.sensor), expected) << c.mode;
        // All of them in one program message: one write of the whole line.
        const std::vector<scpisim::FrameRecord> frames = peer.sensor->receivedFrames();
        size_t lineSize = 0;
        for (const std::string& e : expected)
            lineSize += e.size() + 2;
        lineSize -= 2;
        EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [&](const scpisim::FrameRecord& f) {
            return f.end && (f.size == lineSize || f.size == lineSize + 1);
        })) << c.mode;
    }
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(started.count(), 2);
    EXPECT_EQ(stopped.count(), 2);
    EXPECT_EQ(messages.count(), 0);
    EXPECT_FALSE(dlg->isRunning());
    EXPECT_TRUE(dlg->pb_apply->isEnabled());
    EXPECT_FALSE(dlg->device().isConnected());
    EXPECT_EQ(dlg->l_status->text(), QStringLiteral("Network settings sent to the sensor."));
}

TEST_F(LanSensCfgTest, RefusedOrFailedWritesAreReportedAndSendNothing)
{
    Vxi11Peer peer("127.0.0.3");
    qputenv("KVN_VXI11_PORTMAPPER_PORT", QByteArray::number(peer.ports.portmapper));
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z56N"), QStringLiteral("101234"), peer.address));
    QSignalSpy messages(dlg.get(), &DlgLanSensCfg::send_message);
    TraceCapture traces;
    const char* const bad[] = {"Bench \"3\"", "a;b", "x\ny"};
    for (const char* name : bad) {
        peer.sensor->clearRecord();
        fill(name, 1);
        apply();
        EXPECT_TRUE(networkCommands(*peer.sensor).empty()) << name;
    }
    ASSERT_EQ(messages.count(), 3);
    EXPECT_EQ(messages.at(0).at(0).toString(),
              QStringLiteral("The sensor's network settings were not written. See the message log."));
    EXPECT_EQ(dlg->l_status->text(), messages.at(0).at(0).toString());
    const QStringList errors = traces.take(4);
    EXPECT_TRUE(errors.contains(QStringLiteral("Network names must not contain quotes, semicolons or control characters.")));
    // Our method names are for the debug output, not the message log.
    EXPECT_FALSE(errors.contains(QStringLiteral(" Method: CDeviceVisa::setNetworkConfig()")));

    // An address that is not a dotted quad.
    fill("bench", 1);
    dlg->le_ipaddress->setText(QStringLiteral("192.168.10.20\"; *RST"));
    apply();
    EXPECT_TRUE(networkCommands(*peer.sensor).empty());
    EXPECT_EQ(messages.count(), 4);

    // No sensor at the host: nothing connects, the window says so.
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z56N"), QStringLiteral("101234"), QStringLiteral("127.0.0.4")));
    fill("bench", 1);
    apply();
    ASSERT_EQ(messages.count(), 5);
    EXPECT_EQ(messages.last().at(0).toString(),
              QStringLiteral("Cannot connect to the sensor. The network settings were not written."));
    EXPECT_FALSE(dlg->isRunning());
    EXPECT_TRUE(dlg->pb_apply->isEnabled());
}

TEST_F(LanSensCfgTest, ASecondAcknowledgeDuringAWriteIsIgnored)
{
    Vxi11Peer peer("127.0.0.3");
    qputenv("KVN_VXI11_PORTMAPPER_PORT", QByteArray::number(peer.ports.portmapper));
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z56N"), QStringLiteral("101234"), peer.address));
    fill("bench", 0);
    int nested = 0;
    QObject scope; // ends the connections below with the locals they write
    QObject::connect(dlg.get(), &BaseDlg::started, &scope, [&] {
        ++nested;
        EXPECT_TRUE(dlg->isRunning());
        dlg->meas_ack_start(0);
    });
    apply();
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(networkCommands(*peer.sensor).size(), 7u);
}

// A sensor slow to answer holds the write's thread, not the window; Stop
// ends the wait through the device's abort, and nothing is written.
TEST_F(LanSensCfgTest, StopEndsTheWaitForASlowSensor)
{
    Vxi11Peer peer("127.0.0.3");
    QSignalSpy stopped(dlg.get(), &BaseDlg::stopped);
    QSignalSpy messages(dlg.get(), &DlgLanSensCfg::send_message);
    TraceCapture traces;
    startSlowWrite(peer);
    EXPECT_FALSE(dlg->pb_apply->isEnabled());
    const auto asked = [&] {
        for (const std::string& c : peer.sensor->receivedCommands())
            if (c == "*IDN?")
                return true;
        return false;
    };
    ASSERT_TRUE(waitFor(asked, 20000));
    dlg->stop();
    ASSERT_TRUE(waitFor([&] { return stopped.count() == 1; }, 20000));
    EXPECT_TRUE(networkCommands(*peer.sensor).empty());
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.at(0).at(0).toString(),
              QStringLiteral("Cannot connect to the sensor. The network settings were not written."));
    EXPECT_FALSE(dlg->isRunning());
    EXPECT_TRUE(dlg->pb_apply->isEnabled());
}

// A window closed during a write lets go of it; the run ends by its abort.
TEST_F(LanSensCfgTest, AWindowClosedDuringAWriteDoesNotWaitForIt)
{
    Vxi11Peer peer("127.0.0.3");
    startSlowWrite(peer);
    EXPECT_EQ(LanSettingsRun::liveCount(), 1);
    dlg.reset();
    // Cut by the abort: a write that ran on would reach the sensor.
    ASSERT_TRUE(waitFor([] { return LanSettingsRun::liveCount() == 0; }, 20000));
    EXPECT_TRUE(networkCommands(*peer.sensor).empty());
}

// The window closes while the write is held at each of its phases. The run
// ends by the abort whatever the phase: one that came before the session was
// open is kept, and the opening gives up; nothing is written after it. The
// session's time-out is longer than the wait, so a run that waited it out
// would fail the wait.
TEST_F(LanSensCfgTest, AWindowClosedAtEachPhaseOfAWriteEndsIt)
{
    Vxi11Peer peer("127.0.0.3");
    qputenv("KVN_VXI11_PORTMAPPER_PORT", QByteArray::number(peer.ports.portmapper));
    VisaDevice::setSessionTimeoutForTesting(60000);
    const struct {
        LanSettingsRun::Phase phase;
        size_t written;
    } cases[] = {{LanSettingsRun::Opening, 0},
                 {LanSettingsRun::Opened, 0},
                 {LanSettingsRun::LineWritten, 7},
                 {LanSettingsRun::Settling, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.phase));
        if (!dlg)
            openWindow();
        peer.sensor->clearRecord();
        PhaseHold hold(c.phase);
        ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z56N"), QStringLiteral("101234"), peer.address));
        fill("bench", 1);
        dlg->pb_apply->click();
        ASSERT_TRUE(dlg->isRunning());
        ASSERT_TRUE(waitFor([&] { return hold.isHeld(); }, 20000));
        dlg.reset();
        hold.release();
        ASSERT_TRUE(allRunsEnded(20000));
        EXPECT_EQ(networkCommands(*peer.sensor).size(), c.written);
    }
}

// What the sensor window reads from the sensor fills the fields; Apply with
// nothing changed sends the one line, and the sensor keeps its values.
// Closed without Apply Settings, the window shows the sensor's values at its
// next showing and no later write sends what was typed; a frame made an icon
// keeps it. What a write sent is the sensor's from then on.
TEST_F(LanSensCfgTest, AnEditClosedWithoutApplyIsDropped)
{
    Vxi11Peer peer("127.0.0.3");
    qputenv("KVN_VXI11_PORTMAPPER_PORT", QByteArray::number(peer.ports.portmapper));
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z56N"), QStringLiteral("101234"), peer.address));
    fill("bench", 1);
    // In a frame of the area, as the main window shows it; its close button
    // only hides the frame.
    QMdiArea area;
    area.resize(900, 700);
    QMdiSubWindow* frame = area.addSubWindow(dlg.get());
    area.show();
    frame->show();
    const std::unique_ptr<QObject, void (*)(QObject*)> release(dlg.get(), [](QObject* w) { w->setParent(nullptr); });
    auto type = [](QLineEdit* field, const char* text) {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, QLatin1String(text));
    };

    type(dlg->le_sensor, "dropped");
    dlg->cb_mode->setCurrentIndex(0);
    EXPECT_FALSE(dlg->le_ipaddress->isEnabled());
    frame->showMinimized();
    frame->showNormal();
    EXPECT_EQ(dlg->le_sensor->text(), QStringLiteral("dropped")) << "an icon keeps the edit";

    frame->hide();
    frame->show();
    EXPECT_EQ(dlg->le_sensor->text(), QStringLiteral("bench"));
    EXPECT_EQ(dlg->cb_mode->currentIndex(), 1);
    EXPECT_TRUE(dlg->le_ipaddress->isEnabled());

    type(dlg->le_hostname, "other-host");
    peer.sensor->clearRecord();
    apply();
    const std::vector<std::string> sent = networkCommands(*peer.sensor);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), "SYST:SENS:NAME \"bench\"");
    EXPECT_EQ(sent.at(1), "SYST:COMM:NETW:HOST \"other-host\"");
    EXPECT_EQ(sent.back(), "SYST:COMM:NETW:IPAD:MODE STAT");

    frame->hide();
    frame->show();
    EXPECT_EQ(dlg->le_hostname->text(), QStringLiteral("other-host"));
    EXPECT_EQ(dlg->le_sensor->text(), QStringLiteral("bench"));
}

TEST_F(LanSensCfgTest, ApplyingTheSettingsAsReadChangesNothing)
{
    Vxi11Peer peer("127.0.0.3");
    qputenv("KVN_VXI11_PORTMAPPER_PORT", QByteArray::number(peer.ports.portmapper));
    peer.sensor->setFixedReply("SYST:COMM:NETW:DOM?", "\"\"\n");   // an empty domain
    const char* settings[] = {"SYSTem:SENSor:NAME", "SYSTem:COMMunicate:NETWork:HOSTname",
                              "SYSTem:COMMunicate:NETWork:IPADdress", "SYSTem:COMMunicate:NETWork:IPADdress:GATeway",
                              "SYSTem:COMMunicate:NETWork:IPADdress:SUBNet:MASK",
                              "SYSTem:COMMunicate:NETWork:IPADdress:MODE"};
    std::vector<std::string> before;
    for (const char* k : settings)
        before.push_back(peer.sensor->setting(k));

    // The sensor window's part: read the settings and hand them on.
    CDeviceVisa reader;
    ASSERT_TRUE(reader.SetSensorType(QStringLiteral("WMX-Z56N")));
    reader.SetSerialNumber(QStringLiteral("101234"));
    reader.SetSensorHost(peer.address);
    QString name, host, domain, ip, mask, gateway;
    int mode = -1;
    bool read = false;
    // Off the GUI thread, as the sensor window reads.
    std::thread([&] {
        bool inUse = false;
        read = reader.device_connect(&inUse)
               && reader.getNetworkConfig(&name, &host, &domain, &ip, &mask, &gateway, &mode);
        reader.device_disconnect();
    }).join();
    ASSERT_TRUE(read);
    dlg->sensor_info_receive(QStringLiteral("_INIT_"), QString());
    const std::pair<const char*, QString> infos[] = {{"NetwSensor", name},   {"NetwHost", host},
                                                     {"NetwDomain", domain}, {"NetwIP", ip},
                                                     {"NetwNetmask", mask},  {"NetwGateway", gateway},
                                                     {"NetwMode", QString::number(mode)}};
    for (const auto& info : infos)
        dlg->sensor_info_receive(QLatin1String(info.first), info.second);
    EXPECT_EQ(dlg->le_hostname->text(), QStringLiteral("wmx-101234"));
    EXPECT_EQ(dlg->le_ipaddress->text(), QStringLiteral("192.168.10.20"));
    EXPECT_TRUE(dlg->le_domain->text().isEmpty());

    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z56N"), QStringLiteral("101234"), peer.address));
    peer.sensor->clearRecord();
    QSignalSpy messages(dlg.get(), &DlgLanSensCfg::send_message);
    apply();
    const std::vector<std::string> expected = {"SYST:SENS:NAME \"WMX-Z56N-101234\"",
                                               "SYST:COMM:NETW:HOST \"wmx-101234\"",
                                               "SYST:COMM:NETW:DOM \"\"",
                                               "SYST:COMM:NETW:IPAD \"192.168.10.20\"",
                                               "SYST:COMM:NETW:IPAD:GAT \"192.168.10.1\"",
                                               "SYST:COMM:NETW:IPAD:SUBN:MASK \"255.255.255.0\"",
                                               "SYST:COMM:NETW:IPAD:MODE AUTO"};
    EXPECT_EQ(networkCommands(*peer.sensor), expected);
    EXPECT_EQ(messages.count(), 0) << messages.value(0).value(0).toString().toStdString();
    for (size_t i = 0; i < std::size(settings); ++i)
        EXPECT_EQ(peer.sensor->setting(settings[i]), before[i]) << settings[i];
}

} // namespace
