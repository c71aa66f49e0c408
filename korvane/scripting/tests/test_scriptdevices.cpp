// Scripts that drive devices, end to end in the script thread: plain VISA
// instruments (the simulated SCPI sensor on a raw socket through the
// stand-in VISA library), new-generation sensors over the same library,
// older sensors of the stand-in driver, and the program's own simulated
// sensor as device 0.
#include "scriptingtestsupport.h"

#include "displays/cwidgetbasicnumeric.h"
#include "foundation/uiprompter.h"
#include "scripting/scriptproject.h"
#include "scripting/terminaldlg.h"
#include "sensor/device/cdevicevisa.h"
#include "sensor/visa/visadevice.h"
#include "sensortestsupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>

#include <cstring>
#include <memory>

using scripttest::ScriptRunner;

namespace {

// Packs each value as eight bytes, most significant first, whatever the byte order of the host.
// 1.0 has the bits 0x3FF0000000000000 and so becomes 3F F0 followed by six zero bytes. An empty
// list gives an empty string.
std::string bigEndianDoubles(std::initializer_list<double> values)
{
    std::string out;
    for (double v : values) {
        quint64 bits;
        // The bits are copied, not read through a cast pointer, which would break the aliasing
        // rules of C++.
        std::memcpy(&bits, &v, sizeof bits);
        // The shift runs from 56 down to 0, so the sign and exponent go out first. The loop writes
        // host-independent order because it works on the integer value, not on its bytes in
        // memory.
        for (int b = 7; b >= 0; --b)
            out.push_back(char((bits >> (8 * b)) & 0xFF));
    }
    return out;
}

// Gives each test one simulated SCPI sensor, reachable both over USB and as a raw socket, two
// sensors of the older driver, and a runner with the script thread. Tests change the replies of
// the simulated sensor through the shared pointer while the server holds the same object, so a
// change takes effect without a restart.
class ScriptDeviceTest : public sensortest::ScpiSimFixture
{
protected:
    // The order counts: the base fixture comes first, both endpoints are registered before the
    // server starts, the driver is started before sensors are added to it, and the runner comes
    // last, when all devices a script can open are there.
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        sensor = std::make_shared<scpisim::SimulatedScpiSensor>(sensortest::identity("WMX-Z51", "0x0051", "101234"),
                                                                std::make_shared<sensortest::FastSimClock>());
        serveUsb(sensor);
        // The port is known only once the endpoint is added, so the resource string that scripts
        // use is built from it afterwards. Zero would mean that there is no port to connect to.
        socketPort = server.addEndpoint(sensor, scpisim::SimTransport::RawSocket);
        ASSERT_NE(socketPort, 0);
        startServer();
        socketResource = QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(socketPort);

        CDeviceWmxZ::setTimeScaleForTesting(1000);
        sensortest::startLegacyDriver(m_dir);
        WmxSimAddSensor("WMX-Z81", "810001", 0x81, 1);
        WmxSimAddSensor("WMX-Z11", "100011", 0x11, 1);
        WmxSimSetPower(-20);
        runner = std::make_unique<ScriptRunner>();
        // The result is dropped on purpose: reading the traces empties them, so a test sees only
        // what its own scripts caused.
        traces();
    }

    // Takes things down against the order of SetUp. The runner goes first because its thread may
    // still use the driver and the server, and the base fixture goes last. The device layer is
    // reset so that a time-out or time scale set by one test does not reach the next.
    void TearDown() override
    {
        runner.reset();
        sensortest::stopLegacyDriver();
        CDeviceWmxZ::resetForTesting();
        ScpiSimFixture::TearDown();
    }

    // The script with "RES" replaced by the socket resource.
    QStringList run(QString script)
    {
        // Every "RES" in capitals is replaced, also inside a longer word, so a script must not use
        // these letters for anything else. Tests that call start() on the runner do not pass
        // through here and replace the text themselves.
        script.replace(QLatin1String("RES"), socketResource);
        return runner->run(script);
    }

    // Takes the entries out of the tracer, so a second call returns only newer errors, and entries
    // of other levels are lost to a later reader too.
    QStringList errorTraces()
    {
        QStringList lines;
        for (const TraceEntry& e : m_tracer.takeTraceEntries())
            if (e.level == Tracer::Error)
                lines << e.text.mid(14);
        return lines;
    }

    // Counts the recorded commands that begin with the prefix, case included, since the record was
    // last cleared. rfind with position 0 can match only at the start, so it does not search the
    // rest of the command.
    int received(const char* prefix) const
    {
        int n = 0;
        for (const std::string& c : sensor->receivedCommands())
            if (c.rfind(prefix, 0) == 0)
                ++n;
        return n;
    }

    // The line that a successful defineDevice(1, 'RES') writes. It holds for ID 1 only; a test
    // that opens the socket under another ID spells the line out.
    QString opened() const { return QStringLiteral("message: VISA device '%1' opened with ID=1.").arg(socketResource); }

    std::shared_ptr<scpisim::SimulatedScpiSensor> sensor;
    quint16 socketPort = 0;
    QString socketResource;
    // Held by pointer so that it can be destroyed ahead of the other members, by TearDown and by
    // the test of the program exit, which ends a running script this way.
    std::unique_ptr<ScriptRunner> runner;
};

// Every number of a reply text.
QList<double> numbers(const QString& text)
{
    // Empty parts are skipped, so an empty reply gives an empty list and not one zero. A part that
    // is no number counts as 0, which the comparisons of the callers then reject.
    QList<double> out;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out << part.toDouble();
    return out;
}

} // namespace

// ---- plain VISA instruments ----

TEST_F(ScriptDeviceTest, VisaDeviceOpensOnceUnderOneId)
{
    // Both directions of the rule are tried: the same resource under a second ID, then a second
    // resource under the same ID. Neither refusal harms the first device, which still answers
    // *IDN? at the end. Echo is off so that the reply shows once, by print, and not a second time
    // by itself.
    const QStringList lines = run(QStringLiteral("kvn.defineDevice(1, 'RES');\n"
                                                 "kvn.defineDevice(5, 'RES');\n"
                                                 "kvn.defineDevice(1, 'GPIB0::20::INSTR');\n"
                                                 "kvn.setEchoState(false);\n"
                                                 "kvn.print(kvn.scpi(1, '*IDN?'));\n"));
    EXPECT_EQ(lines, (QStringList{opened(),
                                  QStringLiteral("error: The VISA device %1 is already used with a different "
                                                 "device ID.")
                                      .arg(socketResource),
                                  QStringLiteral("error: The device ID 1 is already used."),
                                  QStringLiteral("message: Velda&Kornish,WMX-Z51,1234.5678k02/101234,"
                                                 "01.20-21.07.0102 rel")}));
}

TEST_F(ScriptDeviceTest, ConnectionIsClosedAfterEachRun)
{
    // The same ID and resource are opened in three runs. A connection left over from the run
    // before would turn the opened line into an "already used" error, so the third run also proves
    // the clean-up after the thrown exception. The exception itself goes to the traces, not to the
    // output lines.
    const QString script = QStringLiteral("kvn.defineDevice(1, 'RES'); kvn.scpi(1, '*CLS');");
    EXPECT_EQ(run(script), QStringList{opened()});
    EXPECT_TRUE(traces().contains(QStringLiteral("Device WMX-Z51, 101234 closed.")));
    EXPECT_EQ(run(script + QStringLiteral(" throw 'stop';")), QStringList{opened()});
    const QStringList t = traces();
    EXPECT_TRUE(t.contains(QStringLiteral("Script error in line 1: stop")));
    EXPECT_TRUE(t.contains(QStringLiteral("Device WMX-Z51, 101234 closed.")));
    EXPECT_EQ(run(script), QStringList{opened()});
}

TEST_F(ScriptDeviceTest, OpenFailuresLeaveTheIdFree)
{
    // Nothing is expected to listen on port 1, so the first open fails. The second call uses the
    // same ID and must succeed, which it could not if the failed device had been entered in the
    // table.
    const QStringList lines = run(QStringLiteral("kvn.defineDevice(1, 'TCPIP0::127.0.0.1::1::SOCKET');\n"
                                                 "kvn.defineDevice(1, 'RES');\n"));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("error: Cannot open VISA device 'TCPIP0::127.0.0.1::1::SOCKET'."),
                                  opened()}));
}

TEST_F(ScriptDeviceTest, WithoutTheVisaLibrary)
{
    sensortest::setArguments({QStringLiteral("--no-portcheck"), QStringLiteral("--visa=ni")});
    ASSERT_TRUE(VisaDevice::unloadLibraryForTesting());
    // The script goes on after the failure: defineDevice reports the error and also returns false,
    // which print then shows.
    EXPECT_EQ(run(QStringLiteral("kvn.print(kvn.defineDevice(1, 'RES'));")),
              (QStringList{QStringLiteral("error: The VISA libraries are not available."),
                           QStringLiteral("message: false")}));
}

TEST_F(ScriptDeviceTest, EchoQueuesRepliesAndTracesTheTraffic)
{
    // With echo on, the reply to the query becomes an output line without any print, while the
    // setting, which has no reply, adds none. The value comes back in the format of the sensor,
    // 2e+09 for 2e9.
    EXPECT_EQ(run(QStringLiteral("kvn.defineDevice(1, 'RES'); kvn.scpi(1, 'SENS:FREQ 2e9');\n"
                                 "kvn.scpi(1, 'SENS:FREQ?');")),
              (QStringList{opened(), QStringLiteral("message: 2e+09")}));
    QStringList t = traces();
    EXPECT_TRUE(t.contains(QStringLiteral("VISA >> 'SENS:FREQ 2e9'")));
    EXPECT_TRUE(t.contains(QStringLiteral("VISA >> 'SENS:FREQ?'")));

    // With echo off both the output line and the traces of the traffic are gone. A new frequency
    // is used so that the setting cannot be mistaken for the one of the first run.
    EXPECT_EQ(run(QStringLiteral("kvn.defineDevice(1, 'RES'); kvn.setEchoState(false);\n"
                                 "kvn.scpi(1, 'SENS:FREQ 3e9'); kvn.scpi(1, 'SENS:FREQ?');")),
              QStringList{opened()});
    t = traces();
    EXPECT_FALSE(t.contains(QStringLiteral("VISA >> 'SENS:FREQ 3e9'")));
    EXPECT_FALSE(t.contains(QStringLiteral("VISA >> 'SENS:FREQ?'")));
    // The state is kept into the next run.
    EXPECT_EQ(run(QStringLiteral("kvn.defineDevice(1, 'RES'); kvn.scpi(1, 'SENS:FREQ?'); kvn.setEchoState(true);")),
              QStringList{opened()});
}

TEST_F(ScriptDeviceTest, CheckErrorReadsTheErrorQueue)
{
    // checkError reads the queue until an entry says 0, so n pushed errors take n + 1 queries:
    // three errors give 4. The result is true only if the first reply is already 0.
    struct Case {
        int errors;          // entries pushed before
        const char* fixed;   // a fixed reply instead of the queue
        bool result;
        int queries;
    };
    // The fixed error reply stands for a queue that never empties: the check gives up after 11
    // queries instead of looping for ever. The reply with a space before the 0 must still count as
    // "no error".
    const Case cases[] = {
        {0, nullptr, true, 1},
        {1, nullptr, false, 2},
        {3, nullptr, false, 4},
        {0, "-222,\"Data out of range\"\n", false, 11},
        {0, " 0, \"No error\"\n", true, 1},
    };
    for (const Case& c : cases) {
        sensor->clearOverrides();
        if (c.fixed)
            sensor->setFixedReply("SYST:ERR?", c.fixed);
        // Cleared for each case, so that the count below holds only the queries of this run.
        sensor->clearRecord();
        // Each unknown command leaves an entry in the queue (opening clears it).
        EXPECT_EQ(run(QStringLiteral("kvn.defineDevice(1, 'RES'); kvn.setEchoState(false);\n"
                                     "for (var i = 0; i < %1; ++i) kvn.scpi(1, 'BOGUS:COMMAND');\n"
                                     "kvn.print(kvn.checkError(1)); kvn.setEchoState(true);")
                          .arg(c.errors)),
                  (QStringList{opened(), c.result ? QStringLiteral("message: true") : QStringLiteral("message: false")}))
            << c.errors;
        EXPECT_EQ(received("SYST:ERR"), c.queries) << c.errors;
    }
    // A reply that never comes ends the check.
    sensor->clearOverrides();
    // The short time-out of 0.2 s keeps the wait brief. The check gives up at the first missing
    // reply, with one error line and the result false, instead of trying the other ten queries.
    sensor->setNoReply("SYST:ERR?");
    const QStringList lines = run(QStringLiteral("kvn.defineDevice(1, 'RES'); kvn.setDeviceTimeout(1, 0.2);\n"
                                                 "kvn.setEchoState(false); kvn.print(kvn.checkError(1));\n"
                                                 "kvn.setEchoState(true);"));
    EXPECT_EQ(lines.value(1), QStringLiteral("message: VISA device 1 timeout set."));
    EXPECT_EQ(lines.mid(2), (QStringList{QStringLiteral("error: "), QStringLiteral("message: false")}));
}

TEST_F(ScriptDeviceTest, DoubleBlocksFromAnInstrument)
{
    // One block reply with the text that the script makes of it. A null message means that no
    // error line may appear.
    struct Case {
        std::string reply;
        const char* result;
        const char* message;
    };
    // The sizes pick one path each: 24 bytes are three doubles; 20 bytes are not a multiple of 8
    // and fail the length check; "#10" announces a length of 0 and is a valid empty block. The
    // last has 1048576 + 8 bytes, still a multiple of 8, so only its size can be the ground for
    // the refusal.
    const Case cases[] = {
        {scpisim::SimulatedScpiSensor::formatBlock(bigEndianDoubles({1.0, -2.5, 1e-12})) + "\n",
         "1.000e+00,-2.500e+00,1.000e-12", nullptr},
        {scpisim::SimulatedScpiSensor::formatBlock(std::string(20, '\x01')) + "\n", "",
         "error: Data block seems to have an invalid length."},
        {"#10\n", "", nullptr},
        // Above 1 MiB: refused by the reader.
        {scpisim::SimulatedScpiSensor::formatBlock(std::string(1048584, '\0')) + "\n", "", "error: "},
    };
    for (const Case& c : cases) {
        sensor->clearOverrides();
        sensor->setFixedReply("TRAC:DATA?", c.reply);
        QStringList expected{opened()};
        if (c.message)
            expected << QLatin1String(c.message);
        expected << QStringLiteral("message: [%1]").arg(QLatin1String(c.result))
                 << QStringLiteral("message: Velda&Kornish");
        // The *IDN? after each block shows that the session is still in step: bytes left unread
        // from a refused block would turn up in this reply. The brackets make an empty result
        // visible in the output.
        EXPECT_EQ(run(QStringLiteral("kvn.defineDevice(1, 'RES'); kvn.setEchoState(false);\n"
                                     "kvn.print('[' + kvn.scpiReadDblBlock(1, 'TRAC:DATA?') + ']');\n"
                                     "kvn.print(kvn.scpi(1, '*IDN?').split(',')[0]); kvn.setEchoState(true);")),
                  expected)
            << c.result;
    }
    // Without the question mark the command is refused with an error, though the instrument has a
    // block set only for the form with it.
    EXPECT_EQ(run(QStringLiteral("kvn.defineDevice(1, 'RES'); kvn.scpiReadDblBlock(1, 'TRAC:DATA');")),
              (QStringList{opened(), QStringLiteral("error: This method can only be used as query.")}));
}

TEST_F(ScriptDeviceTest, TimeoutsAndSync)
{
    // A condition of 0 lets sync return true at once, so 1e300 s shows only that a huge finite
    // time-out is accepted. Zero and both infinities are refused. The array is evaluated before
    // print runs, so the three errors come ahead of the line with the results.
    sensor->setFixedReply("STAT:OPER:COND?", "0\n");
    EXPECT_EQ(run(QStringLiteral("kvn.defineDevice(1, 'RES');\n"
                                 "kvn.print([kvn.setDeviceTimeout(1, 1e300), kvn.sync(1, 1e300), kvn.sync(1, 0.001)]);\n"
                                 "kvn.print([kvn.sync(1, 0), kvn.sync(1, Infinity), kvn.setDeviceTimeout(1, -Infinity)]);\n")),
              (QStringList{opened(), QStringLiteral("message: VISA device 1 timeout set."),
                           QStringLiteral("message: true,true,true"),
                           QStringLiteral("error: Invalid timeout specified. Expected positive number."),
                           QStringLiteral("error: Invalid timeout specified. Expected positive number."),
                           QStringLiteral("error: Invalid timeout specified. Expected positive number."),
                           QStringLiteral("message: false,false,false")}));
    // With 16 the sync waits until its 0.05 s are over and answers false. A reply that is no
    // number, below, ends the wait with true.
    sensor->setFixedReply("STAT:OPER:COND?", "16\n");
    EXPECT_EQ(run(QStringLiteral("kvn.defineDevice(1, 'RES'); kvn.print(kvn.sync(1, 0.05));")),
              (QStringList{opened(), QStringLiteral("message: false")}));
    sensor->setFixedReply("STAT:OPER:COND?", "no number\n");
    EXPECT_EQ(run(QStringLiteral("kvn.defineDevice(1, 'RES'); kvn.print(kvn.sync(1, 0.05));")),
              (QStringList{opened(), QStringLiteral("message: true")}));
}

TEST_F(ScriptDeviceTest, AbortEndsASyncWithAHugeTimeout)
{
    // Keeps sync waiting, and 1e12 s cannot run out in a test, so only the abort can end these
    // scripts. The second script calls sync again whenever it returns false: ending the wait alone
    // would not do, the loop must end too.
    sensor->setFixedReply("STAT:OPER:COND?", "16\n");
    const char* const scripts[] = {
        "kvn.defineDevice(1, 'RES'); kvn.print('go'); kvn.sync(1, 1e12);",
        "kvn.defineDevice(1, 'WMX-Z51,101234'); kvn.print('go'); while (!kvn.sync(1, 1e12)) {}",
    };
    for (const char* script : scripts) {
        QString text = QLatin1String(script);
        text.replace(QLatin1String("RES"), socketResource);
        runner->start(text);
        // The abort is sent only after "go" has arrived, so the device is open by then and the
        // script is at the sync or just before it.
        ASSERT_TRUE(runner->waitForText(QStringLiteral("go"))) << script;
        QElapsedTimer clock;
        clock.start();
        runner->thread->abortScript();
        ASSERT_TRUE(runner->waitFinished()) << script;
        EXPECT_LT(clock.elapsed(), 5000) << script;
        std::printf("[ abort    ] %-72s %lld ms\n", script, static_cast<long long>(clock.elapsed()));
        // An abort asked for by the user must not be traced as an error of the script.
        const QStringList errors = errorTraces();
        EXPECT_TRUE(errors.isEmpty()) << script << errors.join(QLatin1Char('\n')).toStdString();
    }
}

// Stop and program exit take at most the device call that runs: every call
// of the API delivers the abort, also when the script never waits in an
// event loop.
TEST_F(ScriptDeviceTest, ReadLoopEndsWithinOneTimeoutOfStopAndOfTheExit)
{
    // Each READ? now runs into its time-out of 0.3 s, so the script spends most of its time inside
    // a device call.
    sensor->setNoReply("READ?");
    const QString script = QStringLiteral("kvn.defineDevice(1, 'RES'); kvn.setDeviceTimeout(1, 0.3);\n"
                                          "kvn.setEchoState(false); kvn.print('go');\n"
                                          "while (true) { kvn.scpi(1, 'READ?'); kvn.sleep(50); }\n");
    // Stop comes first, because the exit pass destroys the runner that both passes need.
    for (const bool exit : {false, true}) {
        SCOPED_TRACE(exit ? "exit" : "stop");
        QString text = script;
        text.replace(QLatin1String("RES"), socketResource);
        runner->start(text);
        ASSERT_TRUE(runner->waitForText(QStringLiteral("go")));
        // Some time-outs pass, so the abort meets the loop anywhere.
        QElapsedTimer loop;
        loop.start();
        // Events are processed while waiting, so that the test's own thread keeps serving the
        // script thread. The limit of 30 s turns a script that hangs into a failed check instead
        // of a hung test.
        while (received("READ?") < 3 && loop.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_GE(received("READ?"), 3);
        // Taken just before the request. A call may be under way or about to start, hence the one
        // further READ? allowed below.
        const int readsBefore = received("READ?");
        QElapsedTimer clock;
        clock.start();
        // Destroying the runner while the script loops stands for the program exit; it has to end
        // the thread by itself, without a call of abortScript here.
        if (exit) {
            runner.reset();
        } else {
            runner->thread->abortScript();
            ASSERT_TRUE(runner->waitFinished(30000));
        }
        const qint64 ms = clock.elapsed();
        std::printf("[ abort    ] READ? loop, %s: %lld ms\n", exit ? "exit" : "stop", static_cast<long long>(ms));
        // The READ? under way at the request is the last one.
        EXPECT_LE(received("READ?") - readsBefore, 1);
        // One time-out of 0.3 s and the close; the bound only catches a loop
        // that runs on (it went on for minutes).
        EXPECT_LT(ms, 5000);
        if (exit)
            runner = std::make_unique<ScriptRunner>();
    }
}

// ---- new-generation sensors ----

// The script's time-out reaches a new-generation sensor's own session: a
// READ? that the sensor leaves unanswered returns after it, not after the
// session's 5 s, and Stop ends the loop within it.
TEST_F(ScriptDeviceTest, SensorDeviceTimeoutBoundsAReadOnAStoppedSensor)
{
    // The first READ? is timed and reported, then the loop gives Stop something endless to end.
    const QString script = QStringLiteral("kvn.defineDevice(1, 'WMX-Z51,101234'); kvn.setDeviceTimeout(1, 0.3);\n"
                                          "kvn.print('go');\n"
                                          "kvn.scpi(1, 'READ?'); kvn.print('took ' + kvn.lastExecTime());\n"
                                          "while (true) kvn.scpi(1, 'READ?');\n");
    sensor->setNoReply("READ?");
    runner->start(script);
    double took = -1;
    QElapsedTimer wait;
    wait.start();
    // The script does not finish by itself, so the lines are polled while it runs. The prefix
    // "message: took " is 14 characters long, and the seconds follow it. If the line never comes,
    // took stays at -1 and fails the check for a positive value.
    while (took < 0 && wait.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        runner->drain();
        for (const QString& line : runner->lines())
            if (line.startsWith(QLatin1String("message: took ")))
                took = line.mid(14).toDouble();
    }
    std::printf("[ timeout  ] READ? on a stopped sensor: %.3f s\n", took);
    EXPECT_GT(took, 0.0);
    EXPECT_LT(took, 2.0) << "the script's 0.3 s, not the session's 5 s";

    QElapsedTimer clock;
    clock.start();
    runner->thread->abortScript();
    ASSERT_TRUE(runner->waitFinished(30000));
    EXPECT_LT(clock.elapsed(), 5000) << "Stop ends the loop within the time-out";
}

TEST_F(ScriptDeviceTest, SensorDevicesByTypeAndSerialNumber)
{
    // A query that fails at once: the sensor drops the connection instead of answering.
    sensor->setFixedReply("SENS:BOGUS?", "");
    sensor->setCloseAfterReply("SENS:BOGUS?");
    // The second call differs from the first only in spaces, which are trimmed, so it meets the
    // serial number already in use. 'WMX-Z51' without a comma yields an empty type, as the error
    // text shows, and 999999 is a valid request for a sensor that is not there. None of the
    // failures disturbs device 3.
    const QStringList lines = run(QStringLiteral(
        "kvn.defineDevice(3, 'WMX-Z51,101234');\n"
        "kvn.defineDevice(4, 'WMX-Z51 ,  101234 ');\n"
        "kvn.defineDevice(3, 'GPIB0::20::INSTR');\n"
        "kvn.defineDevice(6, 'WMX-Z99,1');\n"
        "kvn.defineDevice(7, 'WMX-Z51');\n"
        "kvn.defineDevice(8, 'WMX-Z51,999999');\n"
        "kvn.scpi(3, 'SENS:FREQ 2e9');\n"
        "kvn.print(Number(kvn.scpi(3, 'SENS:FREQ?')) + ' ' + (kvn.lastExecTime() > 0));\n"
        "kvn.print(kvn.setDeviceTimeout(3, 0.5));\n"
        "kvn.print(kvn.scpi(3, 'SENS:BOGUS?'));\n"));
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("message: Sensor WMX-Z51,101234 opened as device 3."),
                         QStringLiteral("error: The sensor 101234 is already used with a different device ID."),
                         QStringLiteral("error: The device ID 3 is already used."),
                         QStringLiteral("error: Invalid sensor type 'WMX-Z99'."),
                         QStringLiteral("error: Invalid sensor type ''."),
                         QStringLiteral("error: Cannot open sensor connection."),
                         QStringLiteral("message: 2000000000 true"),
                         QStringLiteral("message: WMX-Z sensor 3 timeout set."),
                         QStringLiteral("message: true"),
                         QStringLiteral("error: Sensor query 'SENS:BOGUS?' FAILED."),
                         QStringLiteral("message: "),
                     }));
    // 500 ms lies outside what the device layer takes.
    EXPECT_EQ(CDeviceWmxZ::getSensorTimeout(), CDeviceWmxZ::kDefaultSensorTimeoutMs);
}

TEST_F(ScriptDeviceTest, DoubleBlocksFromASensor)
{
    // Two doubles make a block of 16 bytes. The values come out in the same format as from a plain
    // VISA instrument.
    sensor->setFixedReply("TRAC:DATA?", scpisim::SimulatedScpiSensor::formatBlock(bigEndianDoubles({0.5, 1e6})) + "\n");
    EXPECT_EQ(run(QStringLiteral("kvn.defineDevice(2, 'WMX-Z51,101234');\n"
                                 "kvn.print(kvn.scpiReadDblBlock(2, 'TRAC:DATA?'));\n"
                                 "kvn.print(kvn.scpiReadDblBlock(2, 'TRAC:DATA'));\n")),
              (QStringList{QStringLiteral("message: Sensor WMX-Z51,101234 opened as device 2."),
                           QStringLiteral("message: 5.000e-01,1.000e+06"),
                           QStringLiteral("error: This method can only be used as query."),
                           QStringLiteral("message: ")}));
}

// ---- older sensors of the driver ----

TEST_F(ScriptDeviceTest, LegacyReadAndFetchAreEmulated)
{
    // The spelling is mixed on purpose: the emulated queries must be known in any case. MINMAX
    // adds two auxiliary values to each reading, and the buffer size of 2 doubles the count once
    // the buffer is switched on in the middle of the list.
    const QStringList lines = run(QStringLiteral(
        "kvn.defineDevice(1, 'WMX-Z81,810001');\n"
        "kvn.scpi(1, 'SENS:AUX MINMAX');\n"
        "kvn.scpi(1, 'SENS:POW:AVG:BUFF:SIZE 2');\n"
        "var q = ['read?', 'READ? 5,DEF', 'Fetch?', 'READ:AUX?', 'fetch:aux?',\n"
        "         'SENS:POW:AVG:BUFF:STAT ON', 'READ:BUFF?', 'FETCH:BUFF?', 'read:buff:aux?', 'FETCH:BUFF:AUX?'];\n"
        "for (var i = 0; i < q.length; ++i) kvn.print(q[i] + '=' + kvn.scpi(1, q[i]));\n"));
    ASSERT_EQ(lines.size(), 11) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.at(0), QStringLiteral("message: Sensor WMX-Z81,810001 opened as device 1."));
    struct Expect {
        const char* query;
        int count;
    };
    const Expect expected[] = {{"read?", 1},      {"READ? 5,DEF", 1},  {"Fetch?", 1},
                               {"READ:AUX?", 3},  {"fetch:aux?", 3},   {"SENS:POW:AVG:BUFF:STAT ON", 0},
                               {"READ:BUFF?", 2}, {"FETCH:BUFF?", 2},  {"read:buff:aux?", 6},
                               {"FETCH:BUFF:AUX?", 6}};
    for (int i = 0; i < 10; ++i) {
        const QString prefix = QStringLiteral("message: %1=").arg(QLatin1String(expected[i].query));
        ASSERT_TRUE(lines.at(i + 1).startsWith(prefix)) << lines.at(i + 1).toStdString();
        const QList<double> v = numbers(lines.at(i + 1).mid(prefix.size()));
        ASSERT_EQ(v.size(), expected[i].count) << expected[i].query;
        if (v.isEmpty())
            continue;
        // Main values first, then the first and the second auxiliary list.
        const int n = expected[i].count == 3 || expected[i].count == 6 ? expected[i].count / 3 : v.size();
        // For six numbers n is 2: v[0] and v[1] are the main values, v[2] and v[3] the first list,
        // v[4] and v[5] the second. The driver is set to -20 dBm, which is 0.01 mW or 1e-5 W. Its
        // auxiliary values lie at 0.9 and 1.1 times the main value.
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(v.at(k), 1e-5, 1e-7) << expected[i].query;
            if (v.size() == 3 * n) {
                EXPECT_NEAR(v.at(n + k), 0.9 * v.at(k), 1e-9) << expected[i].query;
                EXPECT_NEAR(v.at(2 * n + k), 1.1 * v.at(k), 1e-9) << expected[i].query;
            }
        }
    }
    EXPECT_TRUE(errorTraces().isEmpty());
}

TEST_F(ScriptDeviceTest, LegacyOtherQueriesGoToTheDriver)
{
    // 'READ:AUX:BUFF?' has its parts in another order than the emulated 'READ:BUFF:AUX?', so it is
    // not emulated and fails. Each failed call still returns an empty text, which print shows as a
    // line of its own.
    const QStringList lines = run(QStringLiteral(
        "kvn.defineDevice(1, 'WMX-Z81,810001');\n"
        "kvn.print(kvn.scpi(1, 'SENS:FREQ?'));\n"
        "kvn.print(kvn.scpi(1, 'sens:aver:coun?'));\n"
        "kvn.print(kvn.scpi(1, '*IDN?'));\n"
        "kvn.print(kvn.scpi(1, 'READ:AUX:BUFF?'));\n"
        "kvn.print(kvn.scpi(1, 'SENS:BOGUS 1'));\n"
        "kvn.print(kvn.scpiReadDblBlock(1, 'READ?'));\n"
        "kvn.print(kvn.setDeviceTimeout(1, 10));\n"));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("message: Sensor WMX-Z81,810001 opened as device 1."),
                                  QStringLiteral("message: 1e+09"), QStringLiteral("message: 1024"),
                                  QStringLiteral("message: Velda&Kornish,WMX-Z81,810001,01.20"),
                                  QStringLiteral("error: Sensor query 'READ:AUX:BUFF?' FAILED."),
                                  QStringLiteral("message: "), QStringLiteral("error: "), QStringLiteral("message: "),
                                  QStringLiteral("error: WMX-Z power sensors are not supported."),
                                  QStringLiteral("message: "), QStringLiteral("message: WMX-Z sensor 1 timeout set."),
                                  QStringLiteral("message: true")}));
    // The script gives seconds and the device layer keeps milliseconds: 10 becomes 10000.
    EXPECT_EQ(CDeviceWmxZ::getSensorTimeout(), 10000);
    // The driver's own error line names the command; our method name is for
    // the debug output only.
    const QStringList errors = errorTraces();
    EXPECT_TRUE(errors.contains(QStringLiteral("vkwmxz return code: 'ERROR: Command is not supported by the sensor.'")))
        << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral(" Method: CDeviceWmxZ::device_send_command()")));
}

TEST_F(ScriptDeviceTest, DevicesOfAFailedRunAreClosedAndTheirIdsFree)
{
    // Opens two sensors of the driver and a VISA device before the unknown function ends the run,
    // so the clean-up has to cover both kinds.
    const QString script = QStringLiteral("kvn.defineDevice(1, 'WMX-Z81,810001');\n"
                                          "kvn.defineDevice(2, 'WMX-Z11,100011');\n"
                                          "kvn.defineDevice(3, 'RES');\n"
                                          "undefinedFunction();\n");
    const QStringList expected{QStringLiteral("message: Sensor WMX-Z81,810001 opened as device 1."),
                               QStringLiteral("message: Sensor WMX-Z11,100011 opened as device 2."),
                               QStringLiteral("message: VISA device '%1' opened with ID=3.").arg(socketResource)};
    EXPECT_EQ(run(script), expected);
    EXPECT_EQ(errorTraces(), QStringList{QStringLiteral("Script error in line 4: ReferenceError: Can't find "
                                                        "variable: undefinedFunction")});
    // Any device or ID kept from the failed run would replace its opened line with an error.
    EXPECT_EQ(run(script), expected);
}

// ---- device 0: the main window's sensor ----

TEST_F(ScriptDeviceTest, DeviceZeroIsTheCurrentSensor)
{
    // Device 0 takes its sensor from here, and the resource text of the script is ignored: an
    // empty text and a GPIB address both open the same sensor. It still counts as in use, so the
    // same serial number is refused for device 5.
    runner->thread->setCurrentSensor(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString());
    const QString opened0 = QStringLiteral("message: Sensor WMX-Z00,000000 opened as device 0.");
    EXPECT_EQ(run(QStringLiteral("kvn.defineDevice(0, '');")), QStringList{opened0});
    EXPECT_EQ(run(QStringLiteral("kvn.defineDevice(0, 'GPIB0::20::INSTR'); kvn.defineDevice(5, 'WMX-Z00,000000');")),
              (QStringList{opened0,
                           QStringLiteral("error: The sensor 000000 is already used with a different device ID.")}));

    // The sensor in use at the start of a run counts for that run.
    runner->thread->setCurrentSensor(QStringLiteral("WMX-Z81"), QStringLiteral("810001"), QString());
    EXPECT_EQ(run(QStringLiteral("kvn.defineDevice(0, 'ignored'); kvn.print(kvn.scpi(0, 'SENS:FREQ?'));")),
              (QStringList{QStringLiteral("message: Sensor WMX-Z81,810001 opened as device 0."),
                           QStringLiteral("message: 1e+09")}));
}

TEST_F(ScriptDeviceTest, TheProgramsSimulatedSensorAnswersReadAndFetch)
{
    runner->thread->setCurrentSensor(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString());
    // No buffer is set up here, so the buffered queries give a single reading: 1 number, or 3 with
    // the auxiliary values.
    const QStringList lines = run(QStringLiteral(
        "kvn.defineDevice(0, '');\n"
        "var q = ['READ?', 'FETCH?', 'READ:AUX?', 'FETCH:AUX?', 'READ:BUFF?', 'FETCH:BUFF:AUX?'];\n"
        "for (var i = 0; i < q.length; ++i) kvn.print(q[i] + '=' + kvn.scpi(0, q[i]));\n"));
    ASSERT_EQ(lines.size(), 7) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.at(0), QStringLiteral("message: Sensor WMX-Z00,000000 opened as device 0."));
    const struct {
        const char* query;
        int count;
    } expected[] = {{"READ?", 1}, {"FETCH?", 1}, {"READ:AUX?", 3}, {"FETCH:AUX?", 3}, {"READ:BUFF?", 1},
                    {"FETCH:BUFF:AUX?", 3}};
    for (int i = 0; i < 6; ++i) {
        const QString prefix = QStringLiteral("message: %1=").arg(QLatin1String(expected[i].query));
        ASSERT_TRUE(lines.at(i + 1).startsWith(prefix)) << lines.at(i + 1).toStdString();
        const QList<double> v = numbers(lines.at(i + 1).mid(prefix.size()));
        ASSERT_EQ(v.size(), expected[i].count) << expected[i].query;
        // About 1 mW, as the continuous average of the simulation reads.
        EXPECT_NEAR(v.at(0), 1e-3, 2e-4) << expected[i].query;
        // The three numbers are main value, minimum and maximum, so the main value must lie
        // between the other two.
        if (v.size() == 3) {
            EXPECT_LE(v.at(1), v.at(0)) << expected[i].query;
            EXPECT_GE(v.at(2), v.at(0)) << expected[i].query;
        }
    }
    EXPECT_TRUE(errorTraces().isEmpty());
}

// ---- the script window ----

// A script window never opened runs the working copy it read at the start
// on the program's own simulated sensor; the run makes the form that shows
// its output.
TEST_F(ScriptDeviceTest, AScriptWindowNeverOpenedRunsItsWorkingCopy)
{
    // Each of the three passes sends the reading two ways: to the numeric field by its name and to
    // data sink 2. The checks at the end look at both.
    scriptproject::Content project;
    project.script = QStringLiteral("kvn.defineDevice(0, '');\n"
                                    "for (var i = 0; i < 3; ++i) {\n"
                                    "    var p = Number(kvn.scpi(0, 'FETCH?'));\n"
                                    "    kvn.sendScalarToNumericField(p, 'level', 'W');\n"
                                    "    kvn.sendScalarToSink(p, 2);\n"
                                    "}\n");
    // The name 'level' is what ties this panel to the call of sendScalarToNumericField in the
    // script.
    project.panel = {{QRect(0, 20, 200, 80), QStringLiteral("Numeric"), QStringLiteral("level"), QStringLiteral("Level")}};
    QByteArray bytes;
    ASSERT_TRUE(scriptproject::write(project, &bytes));
    QFile copy(m_dir.filePath(QLatin1String(scriptproject::kWorkingCopyName)));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly) && copy.write(bytes) == bytes.size());
    // Closed before the window is made, so that all bytes are in the file when the window reads
    // its working copy.
    copy.close();

    ScriptedUiPrompter prompter;
    TerminalDlg win(nullptr, Qt::WindowFlags());
    // As the main window leaves it: never styled, never shown.
    QCoreApplication::removePostedEvents(&win, QEvent::PolishRequest);
    QSettings s(m_dir.filePath(QStringLiteral("Korvane.ini")), QSettings::IniFormat);
    win.readSettings(&s);
    ASSERT_TRUE(win.setSensor(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString()));
    QList<std::pair<QString, double>> sent;
    QObject::connect(&win, &TerminalDlg::datasink_send_data,
                     [&sent](const QString& channel, double value, double) { sent.append({channel, value}); });
    QSignalSpy stopped(&win, &BaseDlg::stopped);
    // Without this check the test would prove nothing about the run making the form.
    ASSERT_FALSE(win.hasForm());

    win.start_req();
    win.start();
    ASSERT_TRUE(win.isRunning());
    QElapsedTimer clock;
    clock.start();
    // The run needs the event loop of this thread, so the wait processes events and does not
    // block. The limit of 60 s ends it if the script hangs.
    while (win.isRunning() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_FALSE(win.isRunning());
    // Delivers what was still queued when the run ended, so that the signal count and the output
    // are complete before they are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(stopped.count(), 1);

    ASSERT_TRUE(win.hasForm());
    EXPECT_EQ(win.te_commands->toPlainText(), project.script);
    const QString output = win.te_output->toPlainText();
    EXPECT_TRUE(output.contains(QStringLiteral("Sensor WMX-Z00,000000 opened as device 0."))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("Line "))) << output.toStdString();
    ASSERT_EQ(sent.size(), 3) << output.toStdString();
    // Three passes of the script give three values. Sink 2 appears as Ch2 in the channel name.
    for (const auto& v : sent) {
        EXPECT_EQ(v.first, QStringLiteral("Script:Ch2:1"));
        // About 1 mW, as the simulation reads.
        EXPECT_NEAR(v.second, 1e-3, 2e-4);
    }
    // The panel of the project must exist and hold a valid reading with the unit from the script,
    // although the window was never shown.
    auto* level = win.panels()->findChild<CWidgetBasicNumeric*>();
    ASSERT_NE(level, nullptr);
    EXPECT_TRUE(level->m_valid);
    EXPECT_EQ(level->m_readings.unit, QStringLiteral("W"));
    EXPECT_TRUE(win.pb_load->isEnabled());
}
