// VisaDevice end to end: the real class, through the stand-in VISA library,
// against the simulated sensor on loopback ports.
#include "sensor/visa/visadevice.h"
#include "sensor/visa/visareplyparsing.h"
#include "sensortestsupport.h"
#include "testsupport.h"
#include "tracelines.h"
#include "foundation/deviceioguard.h"
#include "simulatorprocess.h"

#include "foundation/cappoptions.h"
#include "foundation/cprecisiontimer.h"
#include "foundation/tracer.h"

#include <scpisim/simserver.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The device layer's own tests have no window: the program's main thread is
// the sensor's worker here, and may do device I/O for the whole run.
static const deviceio::AllowOnThisThread g_deviceLayerTestsOnTheMainThread;

using scpisim::ScpiSimServer;
using scpisim::SimSensorIdentity;
using scpisim::SimTransport;
using scpisim::SimulatedScpiSensor;

namespace {

using sensortest::setArguments;
const CounterSource& kFastCounter = sensortest::fastCounterSource();

// A loopback port with nobody listening, for as long as the object lives: it
// stays bound without a listen, so a connect is refused and no other process
// can take the port meanwhile.
class ClosedPort
{
public:
    ClosedPort()
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // The port stays 0 from the initialisation, which lets the system pick a free one.
        // getsockname() then tells which one it was.
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~ClosedPort() { ::close(m_fd); }
    // The destructor closes the descriptor, so a copy would close it a second time and free the
    // port too early.
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

// The factor 37 is odd, so 256 consecutive indexes give each byte value once; a shorter array
// lacks some. Index 0 gives 10, a line feed, and index 62 gives 37 * 62 + 10 = 2304, which is 0 in
// the low byte. Both bytes are ones that text handling would stumble over.
QByteArray bytesWithEveryValue(int size)
{
    QByteArray b;
    for (int i = 0; i < size; ++i)
        b.append(char((i * 37 + 10) & 0xFF));
    return b;
}

// One simulated sensor stands behind both a USB resource and a raw socket resource. Its command
// record, overrides and error queue are therefore shared by the two, whichever way a test opens
// it.
class VisaDeviceTest : public sensortest::ScpiSimFixture
{
protected:
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        sensor = std::make_shared<SimulatedScpiSensor>();
        usbPort = serveUsb(sensor);
        socketPort = server.addEndpoint(sensor, SimTransport::RawSocket);
        // Port 0 means that the endpoint could not be added. Both endpoints are added before the
        // server starts.
        ASSERT_NE(socketPort, 0);
        startServer();
        usbResource = QString::fromStdString(scpisim::usbResourceName(sensor->identity()));
        socketResource = QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(socketPort);
        // Taking the lines empties the trace, so a test sees what it caused itself. Many tests
        // below call this without using the result for the same reason.
        traces();
    }

    std::shared_ptr<SimulatedScpiSensor> sensor;
    quint16 usbPort = 0;
    quint16 socketPort = 0;
    QString usbResource;
    QString socketResource;
};

TEST_F(VisaDeviceTest, LoadsTheStandInAndOpensTheResourceManager)
{
    VisaDevice d;
    EXPECT_TRUE(VisaDevice::isLibraryLoaded());
    EXPECT_EQ(d.takeErrorText(), QString());
    const QStringList t = traces();
    EXPECT_TRUE(t.contains(QStringLiteral("Initializing VISA device driver...")));
    EXPECT_TRUE(t.contains(QStringLiteral("Resolving library 'visa32'")));
}

// The option's name and value are matched without regard to case. A value that is not known leaves
// the earlier choice standing, as "ni" then "foo" shows, while "default" is a known value and goes
// back to visa32.
TEST_F(VisaDeviceTest, LibraryChoiceFollowsTheLastKnownArgument)
{
    struct Case {
        QStringList args;
        const char* file;
    };
    const Case cases[] = {
        {{}, "visa32"},
        {{"--visa=NI"}, "nivisa32.dll"},
        {{"--VISA=agilent"}, "agvisa32"},
        {{"--visa=vk"}, "VkVisa32"},
        {{"--visa=ni", "--visa=foo"}, "nivisa32.dll"},
        {{"--visa=ni", "--visa=default"}, "visa32"},
    };
    for (const Case& c : cases) {
        setArguments(c.args);
        // A library still loaded from the case before would hide the new choice, so it has to be
        // gone before the next object is built.
        ASSERT_TRUE(VisaDevice::unloadLibraryForTesting());
        traces();
        {
            // Building the object is enough, since the constructor resolves the library and writes
            // the line looked for below.
            VisaDevice d;
        }
        EXPECT_TRUE(traces().contains(QStringLiteral("Resolving library '%1'").arg(QLatin1String(c.file))))
            << c.args.join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(VisaDeviceTest, MissingLibraryGivesTheLoadMessage)
{
    // This choice asks for nivisa32.dll, which cannot be loaded here. The constructor still
    // completes: the object keeps the message for takeErrorText(), and its later calls fail with a
    // trace line.
    setArguments({QStringLiteral("--visa=ni")});
    VisaDevice d;
    EXPECT_FALSE(VisaDevice::isLibraryLoaded());
    EXPECT_EQ(d.takeErrorText(), QStringLiteral("The VISA library cannot be loaded. Please see "
                                                 "https://www.velda-kornish.example/visa for details."));
    traces();
    EXPECT_FALSE(d.open(usbResource, false));
    EXPECT_TRUE(traces().contains(QStringLiteral("VISA Library is not loaded.")));
    QList<VisaDevice*> found;
    EXPECT_FALSE(d.findResources(found, 1));
}

TEST_F(VisaDeviceTest, LibraryWithoutStatusDescIsReported)
{
    // The directory has to be set before the object is built, because the constructor does the
    // loading. The library found there counts as loaded although one of its functions is missing.
    VisaDevice::setLibraryDirectory(kvntest::binaryDir() + QStringLiteral("/visa-nostatusdesc"));
    VisaDevice d;
    EXPECT_TRUE(VisaDevice::isLibraryLoaded());
    EXPECT_EQ(d.takeErrorText(), QStringLiteral("Cannot resolve viStatusDesc() in VISA Library."));
    // Without a resource manager nothing opens.
    EXPECT_FALSE(d.open(usbResource, false));
    EXPECT_TRUE(traces().contains(QStringLiteral("viOpen(): Cannot open instrument connection.")));
}

TEST_F(VisaDeviceTest, OpensUsbResourceAndIdentifies)
{
    VisaDevice d;
    traces();
    ASSERT_TRUE(d.open(usbResource, false));
    EXPECT_TRUE(d.isOpen());
    EXPECT_EQ(d.getResourceName(), usbResource);
    EXPECT_EQ(d.getManufacturer(), QStringLiteral("Velda&Kornish"));
    EXPECT_EQ(d.getModel(), QStringLiteral("WMX-Z51"));
    // The third field of the reply is "1234.5678k02/101234", and the serial number is the part
    // after the slash. The firmware version below is the part of the fourth field between the
    // hyphen and the blank.
    EXPECT_EQ(d.getSerialNumber(), QStringLiteral("101234"));
    EXPECT_EQ(d.getFirmwareVersion(), QStringLiteral("21.07.0102"));
    EXPECT_EQ(d.getOptions(), QStringLiteral("WMX-K1,WMX-K7"));
    EXPECT_EQ(VisaDevice::modelTableText(d.getModelIndex(), 0), QStringLiteral("WMX-Z51"));
    const QStringList t = traces();
    EXPECT_TRUE(t.contains(QStringLiteral("VISA >> '*IDN?'")));
    EXPECT_TRUE(t.contains(QStringLiteral("VISA << 'Velda&Kornish,WMX-Z51,1234.5678k02/101234,01.20-21.07.0102 rel'")));
    const std::vector<std::string> rx = sensor->receivedCommands();
    // The whole record is compared, so a further command sent while opening would fail here.
    EXPECT_EQ(rx, (std::vector<std::string>{"*CLS", "*IDN?", "*OPT?"}));
    unsigned short type = 0;
    ASSERT_TRUE(d.getInterfaceType(&type));
    EXPECT_EQ(type, VI_INTF_USB);
    // The session's time-out in milliseconds when nobody has set another.
    EXPECT_EQ(d.getTimeout(), 5000);

    ASSERT_TRUE(d.close());
    EXPECT_FALSE(d.isOpen());
    EXPECT_TRUE(traces().contains(QStringLiteral("Device WMX-Z51, 101234 closed.")));
    // The identity outlives the session.
    EXPECT_EQ(d.getSerialNumber(), QStringLiteral("101234"));
    // One device clear for the whole of opening and closing.
    EXPECT_EQ(sensor->deviceClearCount(), 1);
}

TEST_F(VisaDeviceTest, OpensSocketResourceAfterThePortCheck)
{
    // The fixture's arguments contain "--no-portcheck". Emptying them turns the port check on,
    // whose lines are expected below.
    setArguments({});
    VisaDevice d;
    traces();
    ASSERT_TRUE(d.open(socketResource, false));
    const QStringList t = traces();
    EXPECT_TRUE(t.contains(QStringLiteral("Using socket connection to port %1.").arg(socketPort)));
    EXPECT_TRUE(t.contains(QStringLiteral("Connecting to host '127.0.0.1:%1'...").arg(socketPort)));
    EXPECT_TRUE(t.contains(QStringLiteral("Port %1 is accessible.").arg(socketPort)));
    // A dotted address needs no name lookup.
    EXPECT_FALSE(t.join(QLatin1Char('\n')).contains(QStringLiteral("Resolving host")));
    EXPECT_TRUE(t.contains(QStringLiteral("VISA >> '*IDN?'")));
    EXPECT_EQ(d.getSerialNumber(), QStringLiteral("101234"));
    unsigned short type = 0;
    ASSERT_TRUE(d.getInterfaceType(&type));
    EXPECT_EQ(type, VI_INTF_TCPIP);

    // One line feed is added, never a second one.
    sensor->clearRecord();
    // The text already ends in a line feed. A second one would reach the sensor as an empty
    // command and show up in the record, which is compared as a whole.
    EXPECT_TRUE(d.write(QStringLiteral("*CLS\n")));
    QString reply;
    EXPECT_TRUE(d.query(QStringLiteral("*OPC?"), &reply));
    EXPECT_EQ(reply, QStringLiteral("1"));
    EXPECT_EQ(sensor->receivedCommands(), (std::vector<std::string>{"*CLS", "*OPC?"}));
}

TEST_F(VisaDeviceTest, LanInstrumentNamesAreLookedUpAndMapped)
{
    // Maps a LAN name to the endpoint that serves the USB resource. The interface type reported
    // below is TCPIP all the same: it follows the resource name, not the endpoint behind it.
    writeResourceFile(scpisim::resourceFileLine("TCPIP0::localhost::inst0::INSTR", usbPort));
    VisaDevice d;
    traces();
    ASSERT_TRUE(d.open(QStringLiteral("TCPIP0::localhost::inst0::INSTR"), false));
    const QStringList t = traces();
    EXPECT_TRUE(t.contains(QStringLiteral("Resolving host 'localhost'")));
    // "--no-portcheck" is given: no port is tried.
    EXPECT_FALSE(t.join(QLatin1Char('\n')).contains(QStringLiteral("Connecting to host")));
    unsigned short type = 0;
    ASSERT_TRUE(d.getInterfaceType(&type));
    EXPECT_EQ(type, VI_INTF_TCPIP);
    EXPECT_EQ(d.getModel(), QStringLiteral("WMX-Z51"));
}

TEST_F(VisaDeviceTest, SocketResourceFailures)
{
    setArguments({});
    CPrecisionTimer::setCounterSource(&kFastCounter);
    VisaDevice d;
    traces();
    // With SOCKET as the last part the name has to carry a port, so this one is refused for its
    // form, before any connection is tried.
    EXPECT_FALSE(d.open(QStringLiteral("TCPIP0::127.0.0.1::SOCKET"), false));
    EXPECT_TRUE(traces().contains(QStringLiteral("No port specified with SOCKET connection type.")));

    // Held until the end of the test, because both opens below need the port to refuse them: first
    // the device's own check, then the library.
    const ClosedPort closed;
    const quint16 port = closed.port();
    EXPECT_FALSE(d.open(QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(port), false));
    EXPECT_TRUE(traces().contains(QStringLiteral("Port %1 is not accessible. Check your firewall settings.").arg(port)));
    EXPECT_FALSE(d.isOpen());

    // Without the port check the library itself finds nobody there.
    setArguments({QStringLiteral("--no-portcheck")});
    EXPECT_FALSE(d.open(QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(port), false));
    const QStringList t = traces();
    EXPECT_TRUE(t.contains(QStringLiteral("viOpen(): Cannot open instrument connection.")));
    EXPECT_TRUE(t.contains(QStringLiteral("ERROR: VI_ERROR_RSRC_NFOUND: No matching resource was found.")));
    EXPECT_TRUE(t.contains(QStringLiteral("Check resource string or VISA installation.")));
}

TEST_F(VisaDeviceTest, ForeignAndUnsupportedInstruments)
{
    VisaDevice d;
    // The reply has the right number of fields but another maker. The open without the accept flag
    // ends closed; the same reply with the flag gives an open session.
    sensor->setFixedReply("*IDN?", "Other Corp,X1,4711,1.0\n");
    traces();
    EXPECT_FALSE(d.open(usbResource, false));
    EXPECT_FALSE(d.isOpen());
    EXPECT_TRUE(traces().contains(QStringLiteral("This device is not a Velda&Kornish instrument.")));

    ASSERT_TRUE(d.open(usbResource, true));
    // The valid rows are 0 to kModelRows - 1, so the row count itself stands for "no model of
    // ours". No serial number is taken from such an instrument either.
    EXPECT_EQ(d.getModelIndex(), VisaDevice::kModelRows);
    EXPECT_EQ(d.getSerialNumber(), QString());
    EXPECT_FALSE(d.isGpibUploadBlocked());
    // A second open fails and leaves the first session as it is, which is why the test still has
    // to close it.
    EXPECT_FALSE(d.open(usbResource, true));
    EXPECT_TRUE(traces().contains(QStringLiteral("Device is already open.")));
    d.close();

    // The maker is right and the model unknown. That fails the open too, but with a message of its
    // own and a flag that tells it from a foreign instrument.
    sensor->setFixedReply("*IDN?", "Velda&Kornish,WMX-Q99,101234,1.0\n");
    EXPECT_FALSE(d.open(usbResource, false));
    EXPECT_TRUE(traces().contains(QStringLiteral("The device 'WMX-Q99' is not supported.")));
    // Ours, of a model the table lacks: closed, and its identity stays for
    // who wants to list it; a search hands it on.
    EXPECT_TRUE(d.isUnsupportedModel());
    EXPECT_FALSE(d.isOpen());
    EXPECT_EQ(d.getModel(), QStringLiteral("WMX-Q99"));
    EXPECT_EQ(d.getSerialNumber(), QStringLiteral("101234"));
    EXPECT_EQ(d.getResourceName(), usbResource);
    QList<VisaDevice*> found;
    ASSERT_TRUE(d.findResources(found, 1));
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(found.first()->isUnsupportedModel());
    EXPECT_EQ(found.first()->getModel(), QStringLiteral("WMX-Q99"));
    // The objects in the list belong to the caller, who has to delete them.
    qDeleteAll(found);
    sensor->clearOverrides();
    ASSERT_TRUE(d.open(usbResource, false));
    // The flag describes the latest open, so a successful one takes it back.
    EXPECT_FALSE(d.isUnsupportedModel());
}

TEST_F(VisaDeviceTest, ClosedObjectRefusesInputAndOutput)
{
    VisaDevice d;
    traces();
    // Closing an object that was not opened succeeds and writes nothing.
    EXPECT_TRUE(d.close());
    EXPECT_TRUE(traces().isEmpty());
    QString reply;
    QByteArray data;
    EXPECT_FALSE(d.query(QStringLiteral("*IDN?"), &reply));
    EXPECT_FALSE(d.write(QStringLiteral("*CLS")));
    EXPECT_FALSE(d.readBinaryBlock(&data, 100));
    EXPECT_FALSE(d.checkErrorQueue());
    EXPECT_FALSE(d.sendBinaryData(QByteArray("x")));
    // Nothing to send is a success even without a session and leaves no line. That is why six
    // calls give five lines: query, write, block read, error queue and the send of "x".
    EXPECT_TRUE(d.sendBinaryData(QByteArray()));
    EXPECT_EQ(traces().count(QStringLiteral("Device is not open.")), 5);
    EXPECT_FALSE(d.setTimeout(1000));
    EXPECT_TRUE(sensor->receivedCommands().empty());
}

TEST_F(VisaDeviceTest, LongRepliesAreCutInTheTraceOnly)
{
    VisaDevice d;
    ASSERT_TRUE(d.open(usbResource, false));
    // Longer than the 200 characters a trace line shows. The caller still gets all 300; the cut
    // and the three dots belong to the trace alone.
    const std::string longText(300, 'x');
    sensor->setFixedReply("SYST:INFO?", longText + "\n");
    traces();
    QString reply;
    ASSERT_TRUE(d.query(QStringLiteral("SYST:INFO?"), &reply));
    EXPECT_EQ(reply.size(), 300);
    EXPECT_TRUE(traces().contains(QStringLiteral("VISA << '") + QString(200, QLatin1Char('x')) + QStringLiteral("...'")));

    // Line breaks and tabs are written as escapes, so one reply stays one line of the trace.
    EXPECT_EQ(visaTraceReply(QStringLiteral("a\nb\rc\td")), QStringLiteral("VISA << 'a\\nb\\rc\\td'"));
    // Quiet queries leave no traffic lines.
    ASSERT_TRUE(d.query(QStringLiteral("*OPC?"), &reply, true));
    EXPECT_TRUE(traces().isEmpty());
}

TEST_F(VisaDeviceTest, OperationCompleteReplies)
{
    VisaDevice d;
    ASSERT_TRUE(d.open(usbResource, false));
    traces();
    // A write that contains "*OPC?" reads the reply itself, and its result tells whether that
    // reply was "1". The caller must not read it again.
    EXPECT_TRUE(d.write(QStringLiteral("*OPC?")));
    EXPECT_TRUE(traces().contains(QStringLiteral("VISA << '1'")));
    // A wrong digit and an empty line are both answers, just not the expected one. The lower case
    // in the command shows that the question is recognised in either case; the empty line is
    // traced as an empty pair of quotes.
    for (const char* bad : {"0\n", "\n"}) {
        sensor->setFixedReply("*OPC?", bad);
        EXPECT_FALSE(d.write(QStringLiteral("*opc?")));
        const QStringList t = traces();
        EXPECT_TRUE(t.contains(QStringLiteral("ERROR : R Unexpected Result from *OPC?")));
        EXPECT_TRUE(t.contains(QStringLiteral("VISA << '%1'").arg(QString::fromLatin1(bad).trimmed())));
    }
    // A failed read gives the status report alone.
    sensor->clearOverrides();
    sensor->setNoReply("*OPC?");
    // Keeps the wait for the missing reply short. The new value holds for this session.
    ASSERT_TRUE(d.setTimeout(100));
    EXPECT_FALSE(d.write(QStringLiteral("*OPC?")));
    const QStringList t = traces();
    EXPECT_FALSE(t.contains(QStringLiteral("ERROR : R Unexpected Result from *OPC?")));
    EXPECT_TRUE(t.contains(QStringLiteral("ERROR: VI_ERROR_TMO: Timeout expired before the operation completed.")));
}

TEST_F(VisaDeviceTest, QueryEndsAtTheTimeOut)
{
    VisaDevice d;
    ASSERT_TRUE(d.open(usbResource, false));
    ASSERT_TRUE(d.setTimeout(150));
    EXPECT_EQ(d.getTimeout(), 150);
    sensor->setNoReply("SYST:INFO?");
    traces();
    // A marker: a failed query must leave the caller's string as it was.
    QString reply = QStringLiteral("old");
    EXPECT_FALSE(d.query(QStringLiteral("SYST:INFO?"), &reply));
    EXPECT_TRUE(traces().contains(QStringLiteral("ERROR: VI_ERROR_TMO: Timeout expired before the operation completed.")));
    EXPECT_EQ(reply, QStringLiteral("old"));
    // A delayed reply within the time-out still arrives. The time-out is
    // wide here: a loaded machine can take longer than 150 ms to answer.
    sensor->setNoReply("SYST:INFO?", false);
    ASSERT_TRUE(d.setTimeout(5000));
    // The reply comes 300 ms late, twice the first time-out and well within the second.
    sensor->setReplyDelayMs("*IDN?", 300);
    EXPECT_TRUE(d.query(QStringLiteral("*IDN?"), &reply));
    EXPECT_TRUE(reply.startsWith(QStringLiteral("Velda&Kornish")));
}

// The close line names the instrument by what it told of itself, and only
// by that: an instrument that never answered leaves no empty fields.
TEST_F(VisaDeviceTest, CloseLinesNameWhatTheInstrumentToldOfItself)
{
    // Shortens the wait in the case without an answer. The value is static and applies to sessions
    // opened later, so it is put back at the end of the test.
    VisaDevice::setSessionTimeoutForTesting(300);
    struct Case {
        const char* idn; // null: no answer
        bool acceptAny;
        bool opens;
        const char* line;
    };
    const Case cases[] = {
        {nullptr, false, true, "Device WMX-Z51, 101234 closed."},
        {"Other Corp,X1,4711,1.0\n", true, true, "Device X1 closed."},
        {"", false, false, "Device closed."},
    };
    for (const Case& c : cases) {
        sensor->clearOverrides();
        // Null leaves the sensor's own identification in place, other text replaces it, and an
        // empty string makes the sensor silent. The silent case fails to open and still writes its
        // close line, without a name.
        if (c.idn && *c.idn)
            sensor->setFixedReply("*IDN?", c.idn);
        else if (c.idn)
            sensor->setNoReply("*IDN?");
        VisaDevice d;
        traces();
        ASSERT_EQ(d.open(usbResource, c.acceptAny), c.opens) << c.line;
        if (c.opens) {
            ASSERT_TRUE(d.close());
        }
        const QStringList t = traces();
        EXPECT_TRUE(t.contains(QLatin1String(c.line))) << c.line << "\n" << t.join('\n').toStdString();
        // These two patterns would appear if an empty model or serial number were joined into the
        // line.
        EXPECT_TRUE(t.filter(QStringLiteral(",  closed")).isEmpty()) << c.line;
        EXPECT_TRUE(t.filter(QStringLiteral("Device ,")).isEmpty()) << c.line;
    }
    sensor->clearOverrides();
    VisaDevice::setSessionTimeoutForTesting(0);
}

// An instrument that stopped answering: the close neither sends it to
// local nor waits out the session's time-out on its clear once more. An
// instrument that answers again is no longer taken for silent.
TEST_F(VisaDeviceTest, ASessionWhoseInstrumentWentSilentClosesWithoutWaitingAgain)
{
    // Wide enough to tell the cases apart: a close that waited once more would take 3000 ms, and
    // the test allows less than 2000.
    constexpr int kTimeoutMs = 3000;
    VisaDevice::setSessionTimeoutForTesting(kTimeoutMs);
    VisaDevice d;
    ASSERT_TRUE(d.open(usbResource, false));
    EXPECT_FALSE(d.hasTimedOut());
    sensor->setHung(true);
    QString reply;
    // This query waits the full time-out, and that is what marks the session as silent for the
    // close below.
    EXPECT_FALSE(d.query(QStringLiteral("SYST:INFO?"), &reply));
    EXPECT_TRUE(d.hasTimedOut());
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(d.close());
    EXPECT_LT(t.elapsed(), kTimeoutMs - 1000) << "the close waited on the silent instrument";
    EXPECT_FALSE(d.isOpen());
    sensor->setHung(false);

    // The mark belongs to the session: a fresh open starts without it.
    ASSERT_TRUE(d.open(usbResource, false));
    EXPECT_FALSE(d.hasTimedOut());
    EXPECT_TRUE(d.query(QStringLiteral("*IDN?"), &reply));
    EXPECT_FALSE(d.hasTimedOut());
    ASSERT_TRUE(d.close());
    VisaDevice::setSessionTimeoutForTesting(0);
}

// A block read that a silent instrument lets time out while a stop is
// pending is the stop's cut, whichever comes first, the time-out or the
// stop's own look: cut at once, and nothing of it in red. Without a stop
// the same time-out is an error.
TEST_F(VisaDeviceTest, ABlockReadThatTimesOutWhileAStopIsPendingIsTheStopsCut)
{
    VisaDevice::setSessionTimeoutForTesting(1000);
    // Both rounds meet the same silence with the same time-out. The one difference is the pending
    // stop, so it alone decides whether the failure is logged as an error.
    for (bool stopping : {false, true}) {
        SCOPED_TRACE(stopping ? "a stop pending" : "no stop");
        kvntest::TraceLines lines;
        VisaDevice d;
        ASSERT_TRUE(d.open(usbResource, false));
        sensor->setHung(true);
        // Sent before the stop is set, since the write has to succeed for the read to have
        // something to wait for. A hung sensor does not fail it, because no reply is read here.
        ASSERT_TRUE(d.write(QStringLiteral("CAL:USER:DATA?")));
        if (stopping)
            d.setStopPending();
        QByteArray data;
        EXPECT_FALSE(d.readBinaryBlock(&data, 1024));
        // Nobody calls abortIo() in this test. The block read itself turns the pending stop into
        // an abort.
        EXPECT_EQ(d.isAborted(), stopping);
        const QStringList errors = lines.takeErrors();
        EXPECT_EQ(errors.contains(QStringLiteral("Cannot read header length.")), !stopping) << errors.join('\n').toStdString();
        if (stopping) {
            EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        }
        sensor->setHung(false);
        // The sensor answers again and the abort is taken back before the close, so the session is
        // closed in the ordinary way in both rounds.
        d.clearAbort();
        d.close();
    }
    VisaDevice::setSessionTimeoutForTesting(0);
}

// An instrument whose program is stopped (SIGSTOP), over each transport:
// the call that meets the silence waits its time-out once; the error queue,
// the clear and the close that follow take the short wait. The caller then
// holds a closed session, and the instrument, going on, opens again.
TEST_F(VisaDeviceTest, AfterATimeOutNothingWaitsOnTheSilentInstrumentAgain)
{
    // Far above kShortWaitMs, so a step that waited the whole time-out again could not pass for a
    // short wait.
    constexpr int kTimeoutMs = 2000;
    // A short wait is a quarter second; this bounds it loosely.
    constexpr int kShortWaitMs = 700;
    VisaDevice::setSessionTimeoutForTesting(kTimeoutMs);
    const QString tree = m_dir.filePath(QStringLiteral("usbtmc"));
    struct Case {
        const char* name;
        QStringList arguments;
        QString resource;
    };
    const Case cases[] = {
        {"USB-TMC",
         {QStringLiteral("--model=WMX-Z51"), QStringLiteral("--serial=109898"), QStringLiteral("--usbtmc=") + tree},
         QStringLiteral("USB0::0x1F2E::0x0051::109898::INSTR")},
        {"VXI-11",
         {QStringLiteral("--model=WMX-Z56N"), QStringLiteral("--serial=109898"), QStringLiteral("--vxi11=127.0.0.1"),
          QStringLiteral("--portmapper-port=0")},
         QStringLiteral("TCPIP0::127.0.0.1::INSTR")},
    };
    // The simulator builds its tree under the path given in its arguments. These variables lead
    // the library to the same tree, so they have to be set before the first open.
    qputenv("KVN_USBTMC_SYSFS", (tree + QStringLiteral("/sys")).toLocal8Bit());
    qputenv("KVN_USBTMC_DEV", (tree + QStringLiteral("/dev")).toLocal8Bit());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvntest::SimulatorProcess sim(c.arguments);
        ASSERT_TRUE(sim.isReady()) << sim.output().constData();
        // The simulator was started with port 0 and reports the one it got. It changes from run to
        // run, so the library has to be told before the open.
        qputenv("KVN_VXI11_PORTMAPPER_PORT", QByteArray::number(sim.portmapperPort()));
        VisaDevice d;
        ASSERT_TRUE(d.open(c.resource, false)) << traces().join('\n').toStdString();
        EXPECT_EQ(d.getSerialNumber(), QStringLiteral("109898"));
        ASSERT_TRUE(sim.silence());
        QElapsedTimer t;
        t.start();
        QString reply = QStringLiteral("old");
        EXPECT_FALSE(d.query(QStringLiteral("SYST:INFO?"), &reply));
        // The lower bound shows that the query really waited instead of failing early; 100 ms are
        // left for inexact timing.
        EXPECT_GE(t.elapsed(), kTimeoutMs - 100);
        EXPECT_TRUE(d.hasTimedOut());
        EXPECT_EQ(reply, QStringLiteral("old"));

        struct Step {
            const char* name;
            std::function<bool()> call;
            bool result;
        };
        // The order matters: the error queue is asked while the session is still open, and the
        // close ends it. The queue cannot be read and reports false, while the close succeeds even
        // though the instrument is silent.
        const Step steps[] = {
            {"error queue", [&] { return d.checkErrorQueue(); }, false},
            {"close", [&] { return d.close(); }, true},
        };
        for (const Step& step : steps) {
            // Timed step by step, so two waits cannot add up and one long wait cannot hide behind
            // a short one.
            t.restart();
            EXPECT_EQ(step.call(), step.result) << step.name;
            // Puts the measured time into the test report, where a slow drift shows before the
            // limit is reached.
            RecordProperty(std::string(c.name) + " " + step.name + "_ms", int(t.elapsed()));
            EXPECT_LT(t.elapsed(), kShortWaitMs) << step.name;
        }
        EXPECT_FALSE(d.isOpen());
        // Without a session the time-out reads as 0, which tells a closed object from one that
        // still has its 2000 ms.
        EXPECT_EQ(d.getTimeout(), 0) << "no session is left";

        // The process has to run again before the open, which needs an answer to its
        // identification query. The simulator is the same one, so the second open also shows that
        // the first left it usable.
        sim.resume();
        ASSERT_TRUE(d.open(c.resource, false)) << traces().join('\n').toStdString();
        EXPECT_FALSE(d.hasTimedOut());
        EXPECT_TRUE(d.query(QStringLiteral("*IDN?"), &reply));
        EXPECT_TRUE(d.checkErrorQueue());
        EXPECT_TRUE(d.close());
    }
    // The environment belongs to the whole process, so later tests would otherwise look for their
    // instruments in this tree.
    for (const char* name : {"KVN_USBTMC_SYSFS", "KVN_USBTMC_DEV", "KVN_VXI11_PORTMAPPER_PORT"})
        qunsetenv(name);
    VisaDevice::setSessionTimeoutForTesting(0);
}

TEST_F(VisaDeviceTest, PeerClosingMidReplyEndsTheRead)
{
    VisaDevice d;
    ASSERT_TRUE(d.open(socketResource, false));
    // The text has no line feed, so the reply is incomplete when the peer closes. The query fails
    // and does not hand over the part it got.
    sensor->setFixedReply("SYST:INFO?", "\"Manufacturer:Vel");
    sensor->setCloseAfterReply("SYST:INFO?");
    traces();
    QString reply;
    EXPECT_FALSE(d.query(QStringLiteral("SYST:INFO?"), &reply));
    EXPECT_TRUE(traces().contains(QStringLiteral("ERROR: VI_ERROR_CONN_LOST: The connection to the instrument was lost.")));
    // The lost session stays open as an object until it is closed: writing fails, closing
    // succeeds.
    EXPECT_FALSE(d.write(QStringLiteral("*CLS")));
    EXPECT_TRUE(d.close());
}

// An instrument on a raw loopback socket that answers every query with a
// text naming it, "LONG?" with 40,000 bytes and "SLOW?" only after a pause.
class NamingPeer
{
public:
    static constexpr int kLongReply = 40000;

    NamingPeer()
    {
        // Close-on-exec keeps the socket out of the simulator processes that other tests start.
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_listen, 1);
        socklen_t len = sizeof a;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        // Started last, because the thread uses the listening socket at once.
        m_thread = std::thread([this] { serve(); });
    }
    // The shutdown wakes a thread that still waits in accept(), and the join comes before the
    // close so that the thread does not use a closed descriptor. A thread waiting in recv() ends
    // when its client disconnects, so a test has to declare the peer before the device, which is
    // then destroyed first.
    ~NamingPeer()
    {
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen);
    }
    QString resource() const { return QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(m_port); }
    bool slowReplySent() const { return m_slowSent; }

private:
    // Serves a single connection. A test that opens a second one on the same peer would get no
    // answers.
    void serve()
    {
        const int fd = accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            return;
        std::string in;
        char buf[4096];
        while (!m_stop) {
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            in.append(buf, size_t(n));
            size_t end;
            // TCP keeps no message borders: one recv() can bring several commands or half of one.
            // Whole lines are answered in order, and an unfinished one waits in the buffer for the
            // next bytes.
            while ((end = in.find('\n')) != std::string::npos) {
                const std::string command = in.substr(0, end);
                in.erase(0, end + 1);
                if (command.find('?') == std::string::npos)
                    continue;   // commands get no answer
                std::string reply = "reply to " + command + "\n";
                // Compares the first five characters, so "LONG?;*OPC?" gets the long text as well.
                // With its line feed the reply is exactly kLongReply bytes long.
                if (command.compare(0, 5, "LONG?") == 0)
                    reply = std::string(kLongReply - 1, 'x') + "\n";
                if (command == "SLOW?")
                    std::this_thread::sleep_for(std::chrono::milliseconds(250));
                // Without MSG_NOSIGNAL, a client that has already gone would raise SIGPIPE and end
                // the whole test program.
                send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                // Set after send() has returned, so whoever sees the flag knows that the reply has
                // left the peer.
                if (command == "SLOW?")
                    m_slowSent = true;
            }
        }
        ::close(fd);
    }

    int m_listen = -1;
    quint16 m_port = 0;
    // The flags cross between the test's thread and the serving thread, hence atomic.
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_slowSent{false};
    std::thread m_thread;
};

TEST_F(VisaDeviceTest, LongReplyIsCutAndTheNextQueriesGetTheirOwnAnswers)
{
    NamingPeer peer;
    VisaDevice d;
    // The peer names no maker in its identification, so it opens only with the accept flag.
    ASSERT_TRUE(d.open(peer.resource(), true));
    EXPECT_EQ(d.getIdentification(), QStringLiteral("reply to *IDN?"));
    traces();
    QString reply;
    ASSERT_TRUE(d.query(QStringLiteral("LONG?"), &reply));
    // Of the 40000 bytes the first 32767 are kept. The other 7233 still have to be read and
    // dropped; left in the session, they would be taken for the answers to the queries that
    // follow.
    EXPECT_EQ(reply, QString(32767, QLatin1Char('x')));
    for (const char* q : {"A?", "B?", "C?"}) {
        ASSERT_TRUE(d.query(QLatin1String(q), &reply)) << q;
        EXPECT_EQ(reply, QStringLiteral("reply to ") + QLatin1String(q));
    }
    QStringList warnings = traces().filter(QStringLiteral("Reply cut"));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0], QStringLiteral("Reply cut: it was 40000 bytes long, only the first 32767 were kept."));
    // "*OPC?" and the error queue read their replies the same way.
    EXPECT_FALSE(d.write(QStringLiteral("LONG?;*OPC?")));
    EXPECT_TRUE(traces().contains(QStringLiteral("Reply cut: it was 40000 bytes long, only the first 1023 were kept.")));
    ASSERT_TRUE(d.query(QStringLiteral("D?"), &reply));
    EXPECT_EQ(reply, QStringLiteral("reply to D?"));
}

TEST_F(VisaDeviceTest, LateReplyDoesNotAnswerTheNextQuery)
{
    NamingPeer peer;
    VisaDevice d;
    ASSERT_TRUE(d.open(peer.resource(), true));
    // Shorter than the peer's pause of 250 ms, so the query gives up while its reply is still to
    // come.
    ASSERT_TRUE(d.setTimeout(50));
    QString reply;
    EXPECT_FALSE(d.query(QStringLiteral("SLOW?"), &reply));
    // The late reply is in the session before the next command goes out.
    while (!peer.slowReplySent())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The flag tells that the bytes were sent; the pause gives them time to arrive, so that the
    // next query really finds an old reply waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(d.setTimeout(2000));
    traces();
    for (const char* q : {"A?", "B?"}) {
        ASSERT_TRUE(d.query(QLatin1String(q), &reply)) << q;
        EXPECT_EQ(reply, QStringLiteral("reply to ") + QLatin1String(q));
    }
    // The first query after the time-out clears the device, and the second has no reason to. A
    // count of 2 would mean that the mark was not taken back.
    EXPECT_EQ(traces().count(QStringLiteral("Clearing the device: a reply may still be on its way.")), 1);
}

TEST_F(VisaDeviceTest, OverlongReplyEndsWithADeviceClear)
{
    VisaDevice d;
    ASSERT_TRUE(d.open(usbResource, false));
    const int before = sensor->deviceClearCount();
    // Longer than the device is willing to read and drop. It stops at that limit and clears the
    // instrument instead, so the full length is not known and the warning says "more than".
    sensor->setFixedReply("SYST:INFO?", std::string(VisaDevice::kMaxDiscardedReply + 100000, 'y') + "\n");
    traces();
    QString reply;
    ASSERT_TRUE(d.query(QStringLiteral("SYST:INFO?"), &reply));
    EXPECT_EQ(reply.size(), 32767);
    const QStringList warnings = traces().filter(QStringLiteral("Reply cut"));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("Reply cut: more than ")));
    EXPECT_TRUE(warnings[0].endsWith(QStringLiteral("only the first 32767 were kept; the device was cleared.")));
    // Counted against the value taken after the open, so clears made by opening do not matter.
    EXPECT_EQ(sensor->deviceClearCount(), before + 1);
    ASSERT_TRUE(d.query(QStringLiteral("*IDN?"), &reply));
    EXPECT_TRUE(reply.startsWith(QStringLiteral("Velda&Kornish,WMX-Z51"))) << reply.left(40).toStdString();
}

// Runs the same tests over both ways to the one sensor: the parameter false takes the USB
// resource, true the raw socket.
class VisaTransportTest : public VisaDeviceTest, public ::testing::WithParamInterface<bool>
{
protected:
    // Within the class this name hides the system's socket() function.
    bool socket() const { return GetParam(); }
    QString resource() const { return socket() ? socketResource : usbResource; }
    // A raw socket needs the line feed that USB gets from END.
    QByteArray terminated(QByteArray message) const
    {
        if (socket())
            message.append('\n');
        return message;
    }
};

TEST_P(VisaTransportTest, BinaryBlocksRoundTrip)
{
    VisaDevice d;
    ASSERT_TRUE(d.open(resource(), false));
    // 512 bytes hold each value twice, so overwriting the last byte below loses none of them.
    QByteArray payload = bytesWithEveryValue(512);
    payload[511] = '\n';   // the block's last byte looks like a terminator
    ASSERT_TRUE(payload.contains('\n'));
    ASSERT_TRUE(payload.contains('\0'));
    QSignalSpy progress(&d, &VisaDevice::ProgressUpdate);
    // The header reads: "#", then 3 for the number of length digits, then 512 for the data bytes.
    // The data holds zero bytes and line feeds, so the length alone may decide where the block
    // ends.
    ASSERT_TRUE(d.sendBinaryData(terminated("CAL:USER:DATA #3512" + payload)));
    EXPECT_EQ(progress.first().at(0).toInt(), 0);
    EXPECT_EQ(progress.last().at(0).toInt(), 100);
    EXPECT_EQ(QByteArray::fromStdString(sensor->calibrationData()), payload);

    traces();
    ASSERT_TRUE(d.write(QStringLiteral("CAL:USER:DATA?")));
    QByteArray data;
    ASSERT_TRUE(d.readBinaryBlock(&data, 1024));
    EXPECT_EQ(data, payload);
    const QStringList t = traces();
    EXPECT_TRUE(t.contains(QStringLiteral("The header length is 3 bytes.")));
    EXPECT_TRUE(t.contains(QStringLiteral("Instrument sends 512 bytes.")));
    EXPECT_TRUE(t.contains(QStringLiteral("Reading of 512 bytes completed.")));

    ASSERT_TRUE(d.write(QStringLiteral("CAL:USER:DATA?")));
    // The limit is the caller's, and a block above it is refused as a whole instead of being cut
    // like a text reply.
    EXPECT_FALSE(d.readBinaryBlock(&data, 256));
    const QStringList small = traces();
    EXPECT_TRUE(small.contains(QStringLiteral("Data buffer too small.")));
    EXPECT_TRUE(small.contains(QStringLiteral("Buffer size is 256 bytes. Data length is 512 bytes.")));
    // The refused block is not left behind for the next question.
    QString reply;
    ASSERT_TRUE(d.query(QStringLiteral("*IDN?"), &reply));
    EXPECT_TRUE(reply.startsWith(QStringLiteral("Velda&Kornish,WMX-Z51"))) << reply.toStdString();
}

TEST_P(VisaTransportTest, MalformedBlocksFailClearly)
{
    struct Case {
        std::string reply;
        bool closeAfter;
        const char* message;
    };
    // Worked cases: "#0" announces no length digits and is refused. "#9" takes the next nine
    // digits, 999999999, which is far above the limit of 1024. "#3100" promises 100 bytes and
    // brings 10. Where the flag is set the sensor closes the connection, so the read fails on a
    // reply that ends too early.
    const Case cases[] = {
        {"X3512\n", false, "Invalid character in binary data header. Expected '#'."},
        {"#A12\n", false, "Cannot read header length."},
        {"#0abc\n", false, "Cannot read header length."},
        {"#3a12xxxx\n", false, "Cannot read binary data length information."},
        {"#9999999999\n", false, "Data buffer too small."},
        {"#3100" + std::string(10, 'z'), true, "Reading failed."},
        {"#3", true, "Cannot read binary data length information."},
        {"", true, "Cannot read header length."},
    };
    for (const Case& c : cases) {
        // A new device for each case, because some of them lose the connection.
        VisaDevice d;
        ASSERT_TRUE(d.open(resource(), false));
        ASSERT_TRUE(d.setTimeout(300));
        sensor->clearOverrides();
        sensor->setFixedReply("CAL:USER:DATA?", c.reply);
        sensor->setCloseAfterReply("CAL:USER:DATA?", c.closeAfter);
        ASSERT_TRUE(d.write(QStringLiteral("CAL:USER:DATA?")));
        traces();
        // Old content must not survive a failure, where it could be taken for the block; the array
        // comes back empty.
        QByteArray data("stale");
        EXPECT_FALSE(d.readBinaryBlock(&data, 1024)) << c.reply;
        EXPECT_TRUE(traces().contains(QLatin1String(c.message))) << c.reply;
        EXPECT_TRUE(data.isEmpty());
        d.close();
    }
}

TEST_P(VisaTransportTest, FailedDataPhaseRestoresTheTerminationSetting)
{
    VisaDevice d;
    ASSERT_TRUE(d.open(resource(), false));
    ASSERT_TRUE(d.setTimeout(200));
    // The block stops after 50 of its 100 bytes and the sensor stays silent.
    sensor->setFixedReply("CAL:USER:DATA?", "#3100" + std::string(50, 'q'));
    ASSERT_TRUE(d.write(QStringLiteral("CAL:USER:DATA?")));
    QByteArray data;
    EXPECT_FALSE(d.readBinaryBlock(&data, 1024));
    // A clear is demanded over USB only; for the socket the bound of 0 asks nothing.
    EXPECT_GE(sensor->deviceClearCount(), socket() ? 0 : 1);
    QString reply;
    ASSERT_TRUE(d.query(QStringLiteral("*IDN?"), &reply));
    EXPECT_TRUE(reply.startsWith(QStringLiteral("Velda&Kornish,WMX-Z51")));
}

TEST_P(VisaTransportTest, ErrorQueueIsDrained)
{
    VisaDevice d;
    ASSERT_TRUE(d.open(resource(), false));
    // Drops texts from the open, so the next check starts with none.
    d.takeErrorText();
    EXPECT_TRUE(d.checkErrorQueue());
    EXPECT_EQ(d.takeErrorText(), QString());

    // "*OPC?" makes the write wait until the sensor has handled the unknown command. Its error is
    // therefore in the queue before the next line adds the second, and the order compared below is
    // certain.
    ASSERT_TRUE(d.write(QStringLiteral("FOO:BAR 1;*OPC?")));
    sensor->pushError(-222, "Data out of range");
    traces();
    EXPECT_FALSE(d.checkErrorQueue());
    // The oldest error comes first, and each ends with a line feed.
    EXPECT_EQ(d.takeErrorText(), QStringLiteral("-113,\"Undefined header\"\n-222,\"Data out of range\"\n"));
    EXPECT_TRUE(traces().contains(QStringLiteral("Instrument reports '-113,\"Undefined header\"'")));
    EXPECT_EQ(sensor->errorCount(), 0u);

    // An instrument that never reports "no error" is asked 20 times.
    sensor->clearRecord();
    // The two blanks after the comma come out as one, so the text is tidied before it is kept. The
    // limit of 20 questions is what ends the loop for an instrument whose queue does not run
    // empty.
    sensor->setFixedReply("SYST:ERR?", "-100,  \"Command error\"\n");
    EXPECT_FALSE(d.checkErrorQueue());
    EXPECT_EQ(d.takeErrorText().count(QStringLiteral("-100, \"Command error\"\n")), 20);
    EXPECT_EQ(sensor->receivedCommands().size(), 20u);
}

TEST_P(VisaTransportTest, LargeTransfersGoOutInBlocksOf2048)
{
    VisaDevice d;
    ASSERT_TRUE(d.open(resource(), false));
    // The header is 20 bytes long: 14 for the command with its blank and 6 for "#44980". With 4980
    // data bytes that makes 5000, sent as 2048 + 2048 + 904. The socket's extra line feed makes
    // the last block 905, still three blocks.
    const QByteArray header = "CAL:USER:DATA #44980";
    const QByteArray payload = bytesWithEveryValue(4980);
    const QByteArray message = header + payload;
    ASSERT_EQ(message.size(), 5000);
    sensor->clearRecord();
    traces();
    ASSERT_TRUE(d.sendBinaryData(socket() ? message + '\n' : message));
    EXPECT_EQ(QByteArray::fromStdString(sensor->calibrationData()), payload);
    const QStringList t = traces();
    EXPECT_TRUE(t.contains(socket() ? QStringLiteral("3 blocks sent.") : QStringLiteral("3 blocks sent.")));
    EXPECT_TRUE(t.contains(socket() ? QStringLiteral("Interface type is 'TCPIP'") : QStringLiteral("Interface type is 'USB'")));
    if (!socket()) {
        const std::vector<scpisim::FrameRecord> frames = sensor->receivedFrames();
        // The block data, then the error-queue poll.
        ASSERT_GE(frames.size(), 4u);
        EXPECT_EQ(frames[0].size, 2048u);
        // END may go out with the last block alone. Set on an earlier one, it would finish the
        // message there and cut the data.
        EXPECT_FALSE(frames[0].end);
        EXPECT_EQ(frames[1].size, 2048u);
        EXPECT_FALSE(frames[1].end);
        EXPECT_EQ(frames[2].size, 904u);
        EXPECT_TRUE(frames[2].end);
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, VisaTransportTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Socket" : "Usb"; });

TEST_F(VisaDeviceTest, GpibUploadsFollowTheModelClass)
{
    auto blocked = std::make_shared<SimulatedScpiSensor>([] {
        SimSensorIdentity id;
        id.model = "KSV300";
        return id;
    }());
    ScpiSimServer second;
    // A second sensor of another model, served by a server of its own. The two GPIB names below
    // lead to one sensor each, so the same call meets both model classes.
    const quint16 blockedPort = second.addEndpoint(blocked, SimTransport::Framed);
    ASSERT_TRUE(second.start());
    writeResourceFile(scpisim::resourceFileLine("GPIB0::5::INSTR", usbPort)
                      + scpisim::resourceFileLine("GPIB0::7::INSTR", blockedPort));
    VisaDevice d;
    ASSERT_TRUE(d.open(QStringLiteral("GPIB0::5::INSTR"), false));
    sensor->clearRecord();
    ASSERT_TRUE(d.sendBinaryData("CAL:USER:DATA #15abcde"));
    EXPECT_EQ(sensor->calibrationData(), "abcde");
    const std::vector<std::string> rx = sensor->receivedCommands();
    ASSERT_GE(rx.size(), 4u);
    // Before the data the terminator is switched to EOI, since a line feed inside the block would
    // otherwise end the message. The "*OPC?" after it makes sure that the switch has taken effect
    // when the data arrives.
    EXPECT_EQ(rx[0], "SYST:COMM:GPIB:LTER EOI");
    EXPECT_EQ(rx[1], "*OPC?");
    d.close();

    ASSERT_TRUE(d.open(QStringLiteral("GPIB0::7::INSTR"), false));
    EXPECT_TRUE(d.isGpibUploadBlocked());
    traces();
    // The refusal follows from the model and the interface, although the session is open and the
    // data is well formed.
    EXPECT_FALSE(d.sendBinaryData("CAL:USER:DATA #15abcde"));
    EXPECT_TRUE(traces().contains(QStringLiteral("File transfer TO the instrument via GPIB is not supported.")));
}

// A stop while a GPIB upload sets the line terminator back: the stop's doing,
// not the instrument's, so nothing of it goes to the log in red.
TEST_F(VisaDeviceTest, GpibUploadStoppedAtItsEndIsNoError)
{
    writeResourceFile(scpisim::resourceFileLine("GPIB0::5::INSTR", usbPort));
    VisaDevice d;
    ASSERT_TRUE(d.open(QStringLiteral("GPIB0::5::INSTR"), false));
    // The observer waits for the command that sets the terminator back, which comes after the
    // data. The stop therefore falls into the last part of the upload.
    sensor->setMessageObserver([&](const std::string& message) {
        if (message.find("GPIB:LTER STAN") != std::string::npos)
            d.abortIo();
    });
    // Taken as entries and not as plain lines, because the level of each is checked below.
    m_tracer.takeTraceEntries();
    EXPECT_FALSE(d.sendBinaryData("CAL:USER:DATA #15abcde"));
    // Removed because it holds a reference to the local device, which is gone after the test while
    // the sensor belongs to the fixture.
    sensor->setMessageObserver({});
    EXPECT_TRUE(d.isAborted());
    for (const TraceEntry& e : m_tracer.takeTraceEntries())
        EXPECT_NE(e.level, int(Tracer::Error)) << e.text.toStdString();
}

TEST_F(VisaDeviceTest, SearchFindsOnlyPresentInstrumentsOfTheMaker)
{
    auto foreign = std::make_shared<SimulatedScpiSensor>([] {
        SimSensorIdentity id;
        id.maker = "Other Corp";
        id.serialNumber = "555555";
        return id;
    }());
    const ClosedPort closed;
    ScpiSimServer second;
    const quint16 foreignPort = second.addEndpoint(foreign, SimTransport::Framed);
    ASSERT_TRUE(second.start());
    // Four entries, one result. The port of 777777 refuses the connection and 888888 has another
    // vendor id, so two resources are counted as found. Of these, 555555 answers with another
    // maker and is dropped after its identification. 888888 leads to a sensor that would be
    // accepted, so the search must have left it out by its name.
    writeResourceFile(scpisim::resourceFileLine(usbResource.toStdString(), usbPort)
                      + scpisim::resourceFileLine("USB0::0x1F2E::0x0140::555555::INSTR", foreignPort)
                      + scpisim::resourceFileLine("USB0::0x1F2E::0x0140::777777::INSTR", closed.port())
                      + scpisim::resourceFileLine("USB0::0x0AAD::0x0140::888888::INSTR", usbPort));
    VisaDevice d;
    QList<VisaDevice*> found;
    QSignalSpy progress(&d, &VisaDevice::ProgressUpdate);
    traces();
    ASSERT_TRUE(d.findResources(found, 1));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first()->getResourceName(), usbResource);
    EXPECT_EQ(found.first()->getSerialNumber(), QStringLiteral("101234"));
    // A search opens each candidate to identify it and hands it on closed; the caller opens the
    // one that is wanted.
    EXPECT_FALSE(found.first()->isOpen());
    qDeleteAll(found);
    const QStringList t = traces();
    EXPECT_TRUE(t.contains(QStringLiteral("Scanning for local USB-TMC devices...")));
    EXPECT_TRUE(t.contains(QStringLiteral("2 resource(s) found.")));
    EXPECT_EQ(progress.last().at(0).toInt(), 100);

    // The pointers in the list were deleted above, so they must not stay in it for the next call.
    found.clear();
    // Interface 0 is GPIB, 1 is USB, and 2 is no valid choice. An empty result counts as a
    // failure, as does an invalid type; the trace tells them apart.
    EXPECT_FALSE(d.findResources(found, 0));
    EXPECT_TRUE(traces().contains(QStringLiteral("Scanning for local GPIB devices...")));
    EXPECT_FALSE(d.findResources(found, 2));
    EXPECT_TRUE(traces().contains(QStringLiteral("Invalid remte control interface type.")));
}

TEST_F(VisaDeviceTest, PresenceOfUsbResources)
{
    // The same sensor, listed with an interface number in its name. The device asks for the plain
    // name first and then for the form with the number.
    const std::string withInterface = "USB0::0x1F2E::0x0051::101234::0::INSTR";
    writeResourceFile(scpisim::resourceFileLine(withInterface, usbPort));
    VisaDevice d;
    traces();
    EXPECT_TRUE(d.isResourcePresent(usbResource));
    const QStringList t = traces();
    // The status is printed as a signed number: VI_ERROR_RSRC_NFOUND is 0xBFFF0011, which is
    // -0x4000FFEF in 32 bits.
    EXPECT_TRUE(t.contains(QStringLiteral("viFindRsrc(%1) - RetCnt=0, Status=0X-4000FFEF").arg(usbResource)));
    EXPECT_TRUE(t.contains(QStringLiteral("viFindRsrc(%1) - RetCnt=1, Status=0X0").arg(QString::fromStdString(withInterface))));
    EXPECT_FALSE(d.isResourcePresent(QStringLiteral("USB0::0x1F2E::0x0051::999999::INSTR")));
    // Polled four times a second during a firmware update: debug lines,
    // which the message log shows only with "--DEBUG".
    traces();
    // Leaves out the bit of the debug lines; 0x1F below puts it back.
    m_tracer.setTraceMask(0x0F);
    EXPECT_TRUE(d.isResourcePresent(usbResource));
    EXPECT_FALSE(d.isResourcePresent(QStringLiteral("TCPIP0::127.0.0.1::INSTR")));
    const QStringList quiet = traces();
    EXPECT_TRUE(quiet.isEmpty()) << quiet.join('\n').toStdString();
    m_tracer.setTraceMask(0x1F);

    // An absent sensor closes its port.
    sensor->setPresent(false);
    bool gone = false;
    // The port closes some time after the call, so the presence is polled, at most 200 times with
    // 10 ms between, about 2 s.
    for (int i = 0; i < 200 && !gone; ++i) {
        gone = !d.isResourcePresent(usbResource);
        if (!gone)
            microSleep(10000);
    }
    EXPECT_TRUE(gone);
}

TEST_F(VisaDeviceTest, LanPresenceDialsThePortmapperOnly)
{
    CPrecisionTimer::setCounterSource(&kFastCounter);
    VisaDevice d;
    traces();
    // Whether a portmapper runs here is the machine's business; the search
    // library is never asked.
    d.isResourcePresent(QStringLiteral("TCPIP0::127.0.0.1::INSTR"));
    const QStringList t = traces();
    EXPECT_TRUE(t.contains(QStringLiteral("Trying to connect 127.0.0.1:111...")));
    EXPECT_FALSE(t.join(QLatin1Char('\n')).contains(QStringLiteral("viFindRsrc(")));
}

TEST_F(VisaDeviceTest, LastObjectClosesTheResourceManager)
{
    {
        VisaDevice a;
        VisaDevice b;
    }
    {
        VisaDevice c;
        EXPECT_TRUE(c.open(usbResource, false));
    }
    // The first two objects share one start-up. Both are gone when the third is built, so it
    // starts the library again, which makes two lines and not three.
    EXPECT_EQ(traces().count(QStringLiteral("Initializing VISA device driver...")), 2);
}

TEST_F(VisaDeviceTest, ObjectsOfSeveralThreadsShareTheLibrary)
{
    VisaDevice keeper;   // keeps the resource manager while threads come and go
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                VisaDevice d;
                // Odd threads take the socket and even ones USB, so both transports are in use at
                // once. An open that fails skips the round, which then lacks in the final count.
                if (!d.open(t % 2 ? socketResource : usbResource, false))
                    continue;
                QString reply;
                int ok = 0;
                for (int i = 0; i < 20; ++i)
                    ok += d.query(QStringLiteral("*OPC?"), &reply, true) && reply == QStringLiteral("1");
                if (ok == 20)
                    ++good;
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    // Four threads with three rounds each, and a round counts when all 20 of its queries were
    // answered with "1".
    EXPECT_EQ(good.load(), 12);
}

// A query that waits for a reply that does not come is cut by abortIo()
// from another thread: it fails at once, quietly, every later call on the
// session fails without waiting, the close does not speak to the
// instrument, and after clearAbort() the object opens and works again.
TEST_F(VisaDeviceTest, AbortIoCutsAWaitingQueryFromAnotherThread)
{
    sensor->setNoReply("SYST:INFO?");
    VisaDevice d;
    ASSERT_TRUE(d.open(usbResource, false));
    // Much longer than the test should take, so the query can end early for one reason, the abort.
    ASSERT_TRUE(d.setTimeout(60000));
    std::atomic<bool> querying{false};
    // Starts as true, so that the check below passes only if the query has really returned false.
    std::atomic<bool> answered{true};
    std::thread worker([&] {
        QString reply;
        querying = true;
        answered = d.query(QStringLiteral("SYST:INFO?"), &reply);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!querying && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The flag is set just before the query starts. The pause lets the worker get into the wait
    // for the reply, which is the state the abort has to cut.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    traces();
    d.abortIo();
    worker.join();   // long before the 60 s time-out
    EXPECT_FALSE(answered.load());
    EXPECT_TRUE(d.isAborted());
    QString reply;
    EXPECT_FALSE(d.query(QStringLiteral("*IDN?"), &reply));
    // Taken after the refused query and before the close, so the comparison covers the close
    // alone.
    const size_t sent = sensor->receivedCommands().size();
    EXPECT_TRUE(d.close());
    EXPECT_EQ(sensor->receivedCommands().size(), sent) << "no clear or go-to-local for an aborted session";
    for (const QString& line : traces())
        EXPECT_FALSE(line.contains(QStringLiteral("ERROR"))) << line.toStdString();

    EXPECT_FALSE(d.open(usbResource, false)) << "an open while the abort holds fails";
    // The abort outlasts the close and blocks new sessions until it is taken back here.
    d.clearAbort();
    sensor->clearOverrides();
    ASSERT_TRUE(d.open(usbResource, false));
    EXPECT_TRUE(d.query(QStringLiteral("*IDN?"), &reply));
    EXPECT_TRUE(d.close());
}

TEST_F(VisaDeviceTest, SecondProcessServesTheSensor)
{
    const QString program = kvntest::binaryDir() + QStringLiteral("/kvn-sensor-sim");
    const QString file = m_dir.filePath(QStringLiteral("sim.rsrc"));
    QProcess sim;
    sim.start(program, {QStringLiteral("--resource-file=") + file, QStringLiteral("--serial=200100")});
    ASSERT_TRUE(sim.waitForStarted(5000));
    QByteArray out;
    while (!out.contains("ready") && sim.waitForReadyRead(10000))
        out += sim.readAllStandardOutput();
    ASSERT_TRUE(out.contains("ready")) << out.toStdString();
    qputenv("KVN_VISA_RESOURCES", file.toLocal8Bit());
    {
        VisaDevice d;
        ASSERT_TRUE(d.open(QStringLiteral("USB0::0x1F2E::0x0051::200100::INSTR"), false)) << out.toStdString();
        EXPECT_EQ(d.getSerialNumber(), QStringLiteral("200100"));
    }
    // The block above ends the device before its simulator is stopped, so the session closes
    // against a sensor that still runs.
    sim.terminate();
    EXPECT_TRUE(kvntest::waitForExit(sim, 5000));
}

TEST(VisaIdentity, FieldsFollowTheRules)
{
    struct Case {
        const char* idn;
        const char* firmware;
    };
    // The version is the part after the hyphen, up to a blank. Where that part is no version, as
    // "xyz", the part before the hyphen is used: "02.10". Without a hyphen the whole field counts,
    // and a reply with too few fields gives an empty text.
    const Case cases[] = {
        {"Velda&Kornish,WMX-Z51,101234,01.20-12.34 extra", "12.34"},
        {"Velda&Kornish,ZQX100,101234,02.10-xyz", "02.10"},
        {"Velda&Kornish,WMX-Z51,101234,1.21", "1.21"},
        {"Velda&Kornish,WMX-Z51", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseVisaIdentification(QLatin1String(c.idn)).firmwareVersion, QLatin1String(c.firmware)) << c.idn;
    EXPECT_EQ(visaSerialNumber(QStringLiteral("1234.5678k02/101234"), false), QStringLiteral("101234"));
    EXPECT_EQ(visaSerialNumber(QStringLiteral("101234"), false), QStringLiteral("101234"));
    // With nothing after the slash, the part before it is used as it stands. With the flag set,
    // the part before the slash is wanted even though a number follows, and it loses its dot.
    EXPECT_EQ(visaSerialNumber(QStringLiteral("1234.5678k02/"), false), QStringLiteral("1234.5678k02"));
    EXPECT_EQ(visaSerialNumber(QStringLiteral("1234.5678k02/101234"), true), QStringLiteral("12345678k02"));
    EXPECT_EQ(visaErrorQueueCode(QStringLiteral("-113,\"Undefined header\"")), -113);
    EXPECT_EQ(visaErrorQueueCode(QStringLiteral("0,\"No error\"")), 0);
    // Text without a number gives 0, the same as "No error", so a caller cannot tell the two apart
    // by the code.
    EXPECT_EQ(visaErrorQueueCode(QStringLiteral("garbage")), 0);
    EXPECT_EQ(visaErrorQueueCode(QString()), 0);
}

// A late instrument is named by what the user knows it as, with the time
// it was given to answer.
TEST(VisaUnanswered, TheLineNamesTheSensorAndItsTimeOut)
{
    struct Case {
        const char* sensor;
        int timeoutMs;
        const char* line;
    };
    // Whole seconds are written without decimals, 5000 ms as "5 s" and 1500 ms as "1.5 s". Without
    // a sensor name the resource name takes its place, and the line speaks of an instrument
    // instead.
    const Case cases[] = {
        {"WMX-Z51, 101234", 5000,
         "The sensor WMX-Z51, 101234 did not answer within 5 s. Check that it is connected and switched on."},
        {"WMX-Z51, 101234", 1500,
         "The sensor WMX-Z51, 101234 did not answer within 1.5 s. Check that it is connected and switched on."},
        {"", 30000,
         "The instrument USB0::0x1F2E::0x0051::7::INSTR did not answer within 30 s. Check that it is switched on."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VisaDevice::unansweredText(QLatin1String(c.sensor), QStringLiteral("USB0::0x1F2E::0x0051::7::INSTR"),
                                             c.timeoutMs),
                  QLatin1String(c.line));
}

TEST(VisaModelTable, LongerNamesAreReachable)
{
    // The first contained name wins, so no name may hide a later one.
    for (int i = 0; i < VisaDevice::kModelRows; ++i) {
        const QString a = VisaDevice::modelTableText(i, 0);
        ASSERT_FALSE(a.isEmpty()) << i;
        // Looks at later rows alone, because a longer name in front does no harm. A row "WMX-Z56"
        // before "WMX-Z56N", for instance, would catch both instruments.
        for (int j = i + 1; j < VisaDevice::kModelRows; ++j)
            EXPECT_FALSE(VisaDevice::modelTableText(j, 0).contains(a)) << i << " hides " << j;
    }
    // One row past the end is a valid question, since getModelIndex() returns that number for
    // unknown instruments. The name comes back empty and column 6 as "0".
    EXPECT_EQ(VisaDevice::modelTableText(VisaDevice::kModelRows, 0), QString());
    EXPECT_EQ(VisaDevice::modelTableText(VisaDevice::kModelRows, 6), QStringLiteral("0"));
}

TEST(MicroSleep, SleepsAtLeastTheTimeAsked)
{
    CPrecisionTimer t;
    // The argument is in microseconds: 2000 of them are the 0.002 s compared below.
    microSleep(2000);
    EXPECT_GE(t.elapsedSeconds(), 0.002);
}

// A session that serves some bytes, then fails every read; a stop's abort
// may have made it fail.
class CutBlockIo : public VisaBlockIo
{
public:
    CutBlockIo(QByteArray bytes, bool aborted) : m_bytes(std::move(bytes)), m_aborted(aborted) {}
    ViStatus read(unsigned char* buffer, ViUInt32 count, ViUInt32* received) override
    {
        // Gives what is left, up to the amount asked. Once all is served n is 0, and the status
        // then tells a stop's abort from plain silence.
        const int n = std::min(int(count), m_bytes.size() - m_pos);
        std::memcpy(buffer, m_bytes.constData() + m_pos, size_t(n));
        m_pos += n;
        *received = ViUInt32(n);
        return n > 0 ? VI_SUCCESS : (m_aborted ? VI_ERROR_ABORT : VI_ERROR_TMO);
    }
    ViStatus getTermCharEnabled(ViBoolean* enabled) override
    {
        *enabled = VI_TRUE;
        return VI_SUCCESS;
    }
    ViStatus setTermCharEnabled(ViBoolean) override { return VI_SUCCESS; }
    void clear() override {}
    void reportStatus(ViStatus) override {}
    void progress(int) override {}
    bool isAborted() const override { return m_aborted; }

private:
    QByteArray m_bytes;
    bool m_aborted;
    int m_pos = 0;
};

TEST(VisaBlockReadTest, AReadCutAnywhereFailsEmptyAndIsAnErrorOnlyWithoutAStop)
{
    // Cut in the header, in the length, in the data, and before the
    // terminating byte.
    for (const char* bytes : {"#", "#2", "#21", "#210abc", "#210abcdefghij"}) {
        // The texts end after the "#", after the digit count, within the length "10", after 3 of
        // 10 data bytes, and after all 10. The last one still fails, since the byte that ends the
        // message is missing, and its complete data is not returned either.
        for (const bool aborted : {false, true}) {
            SCOPED_TRACE(std::string(bytes) + (aborted ? ", aborted" : ", silent"));
            kvntest::TraceLines lines;
            CutBlockIo io(bytes, aborted);
            QByteArray data("old");
            EXPECT_FALSE(readDefiniteLengthBlock(io, &data, 1000, true, 1000));
            EXPECT_TRUE(data.isEmpty());
            // The read fails in both rounds, but it leaves errors in the trace only when no stop
            // caused it.
            EXPECT_EQ(lines.takeErrors().isEmpty(), aborted);
        }
    }
}

} // namespace
