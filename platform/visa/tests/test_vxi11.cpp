// VXI-11 resources through the library's C functions: against the simulated
// sensor's service, and against a peer that answers wrongly.
#include "kvnvisa/kvnvisa.h"
#include "vxi11link.h"
#include "vxi11testpeer.h"

#include <scpisim/simserver.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

extern "C" {
// Declared by hand with C linkage: the symbol names carry no parameter types, so a signature that
// drifts from the library's still links and then fails at run time. Change both together.
ViStatus viOpenDefaultRM(ViSession* rm);
ViStatus viOpen(ViSession rm, const ViChar* name, ViAccessMode mode, ViUInt32 timeout, ViSession* vi);
ViStatus viClose(ViObject vi);
ViStatus viRead(ViSession vi, unsigned char* buf, ViUInt32 count, ViUInt32* retCount);
ViStatus viWrite(ViSession vi, const unsigned char* buf, ViUInt32 count, ViUInt32* retCount);
ViStatus viClear(ViSession vi);
ViStatus viGpibControlREN(ViSession vi, ViUInt16 mode);
ViStatus viGetAttribute(ViObject vi, ViAttr attr, void* value);
ViStatus viSetAttribute(ViObject vi, ViAttr attr, ViAttrState value);
ViStatus viTerminate(ViObject vi, ViUInt16 degree, ViJobId jobId);
}

namespace {

namespace vxi = kvnrpc::vxi11;
using kvnvisatest::Vxi11TestPeer;
using scpisim::SimulatedScpiSensor;
using Clock = std::chrono::steady_clock;

// Holds one resource manager and one current session, and keeps the outcome of the last transfer
// in members so that a test can check status, count and text separately. Tests that use it
// directly bring their own peer.
class Vxi11Session : public ::testing::Test
{
protected:
    // A fatal failure here makes the framework skip the test body, so no test runs without a
    // manager.
    void SetUp() override { ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS); }
    void TearDown() override
    {
        // Sees 0 when a test has already closed the manager itself; the status is ignored for that
        // reason.
        viClose(rm);
        // The environment belongs to the whole process, so a port left set would send the next
        // test to a host that is gone.
        unsetenv(kvnvisa::kPortmapperPortVariable);
    }
    // Must come before open(), which has no other way to be told the port. The last argument makes
    // setenv replace an earlier value, which a loop over several peers relies on.
    void usePortmapper(uint16_t port)
    {
        setenv(kvnvisa::kPortmapperPortVariable, std::to_string(port).c_str(), 1);
    }
    // Forgets the previous handle without closing it, so a failed open cannot leave a test working
    // on an older session.
    ViStatus open(const char* name)
    {
        vi = 0;
        return viOpen(rm, name, 0, 0, &vi);
    }
    ViStatus write(const std::string& text)
    {
        // Starts at 0, so a call that fails without touching the count reports nothing written.
        ViUInt32 n = 0;
        const ViStatus st = viWrite(vi, reinterpret_cast<const unsigned char*>(text.data()), ViUInt32(text.size()), &n);
        written = n;
        return st;
    }
    ViStatus read(ViUInt32 count)
    {
        // The buffer is exactly as long as the count passed on. With a count of 0, &buf[0] still
        // points at the string's terminator, so read(0) is a valid call.
        std::string buf(count, '\0');
        ViUInt32 n = 0;
        const ViStatus st = viRead(vi, reinterpret_cast<unsigned char*>(&buf[0]), count, &n);
        // Set whatever the status is, so after a failed read it holds what the count reported, not
        // text from an earlier read.
        got = buf.substr(0, n);
        return st;
    }

    ViSession rm = 0;
    ViSession vi = 0;
    ViUInt32 written = 0;
    std::string got;
};

// Puts two simulated sensors behind one service. Their place in the list is their device number:
// the first answers as the default device, the second as inst1.
class Vxi11SimTest : public Vxi11Session
{
protected:
    void SetUp() override
    {
        Vxi11Session::SetUp();
        scpisim::SimSensorIdentity second;
        // Both serial fields carry 101235, so an identification answer tells the second sensor
        // from the first, which reports 101234.
        second.serialNumber = "101235";
        second.serialField = "1234.5678k02/101235";
        sensor = std::make_shared<SimulatedScpiSensor>();
        other = std::make_shared<SimulatedScpiSensor>(second);
        std::string error;
        // The ports are known as soon as the service is added, and the variable is set from the
        // result, so the tests need no fixed port number.
        ports = server.addVxi11Service("127.0.0.1", {sensor, other}, 0, &error);
        ASSERT_NE(ports.portmapper, 0) << error;
        ASSERT_TRUE(server.start());
        usePortmapper(ports.portmapper);
    }
    void TearDown() override
    {
        // The client side closes first, while the service still runs to answer it; stopping the
        // server first would leave the close talking to a dead host.
        Vxi11Session::TearDown();
        server.stop();
    }

    scpisim::ScpiSimServer server;
    scpisim::Vxi11Ports ports;
    std::shared_ptr<SimulatedScpiSensor> sensor, other;
};

TEST_F(Vxi11SimTest, QueriesReachEachDeviceOfTheHost)
{
    // A name without a device part reaches the first sensor.
    ASSERT_EQ(open("TCPIP0::127.0.0.1::INSTR"), VI_SUCCESS);
    ViUInt16 intf = 0;
    ASSERT_EQ(viGetAttribute(vi, VI_ATTR_INTF_TYPE, &intf), VI_SUCCESS);
    EXPECT_EQ(intf, VI_INTF_TCPIP);
    ASSERT_EQ(write("*IDN?\n"), VI_SUCCESS);
    // Five characters and the newline make 6 bytes.
    EXPECT_EQ(written, 6u);
    EXPECT_EQ(read(256), VI_SUCCESS) << "END ends the read";
    EXPECT_EQ(got, "Velda&Kornish,WMX-Z51,1234.5678k02/101234,01.20-21.07.0102 rel\n");
    ASSERT_EQ(sensor->receivedFrames().size(), 1u);
    // The short query fits one piece, so that single frame is also the last one and carries END.
    EXPECT_TRUE(sensor->receivedFrames()[0].end);
    EXPECT_EQ(viClose(vi), VI_SUCCESS);

    // The board number after TCPIP may be left out as well.
    ASSERT_EQ(open("TCPIP::127.0.0.1::inst1::INSTR"), VI_SUCCESS);
    ASSERT_EQ(write("*IDN?\n"), VI_SUCCESS);
    EXPECT_EQ(read(256), VI_SUCCESS);
    EXPECT_NE(got.find("101235"), std::string::npos) << got;
    // The host has devices 0 and 1 only. The refusal comes from the host, yet the caller sees the
    // same status as for a host that does not exist.
    EXPECT_EQ(open("TCPIP0::127.0.0.1::inst7::INSTR"), VI_ERROR_RSRC_NFOUND) << "no such device";
}

TEST_F(Vxi11SimTest, LongWritesGoInPiecesWithEndOnTheLast)
{
    ASSERT_EQ(open("TCPIP0::127.0.0.1::INSTR"), VI_SUCCESS);
    // 10 + 150000 + 1 = 150011 bytes, which at 65536 a piece gives 65536, 65536 and 18939.
    const std::string big = "SYST:COMM " + std::string(150000, 'x') + "\n";
    ASSERT_EQ(write(big), VI_SUCCESS);
    EXPECT_EQ(written, big.size());
    const auto frames = sensor->receivedFrames();
    ASSERT_EQ(frames.size(), 3u) << "the host takes 64 KiB at a time";
    EXPECT_EQ(frames[0].size, 65536u);
    // END on an earlier piece would tell the instrument that the message is complete and split one
    // command into several.
    EXPECT_FALSE(frames[0].end);
    EXPECT_FALSE(frames[1].end);
    EXPECT_TRUE(frames[2].end);
    EXPECT_EQ(frames[0].size + frames[1].size + frames[2].size, big.size());

    // Without this the three frames of the long write would still be counted below.
    sensor->clearRecord();
    // With END switched off even the last piece goes without it, here the only piece.
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_SEND_END_EN, VI_FALSE), VI_SUCCESS);
    ASSERT_EQ(write("*CLS"), VI_SUCCESS);
    ASSERT_EQ(sensor->receivedFrames().size(), 1u);
    EXPECT_FALSE(sensor->receivedFrames()[0].end);
}

TEST_F(Vxi11SimTest, ReadsEndAtTheCountTheTermCharacterOrEnd)
{
    ASSERT_EQ(open("TCPIP0::127.0.0.1::INSTR"), VI_SUCCESS);
    ASSERT_EQ(write("*IDN?\n"), VI_SUCCESS);
    // A read that stops at its count leaves the rest of the answer for the next read; the three
    // reads here together give back the whole identification line.
    EXPECT_EQ(read(5), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(got, "Velda");
    // Setting the character alone changes nothing for a read; it acts once it is enabled on the
    // next line. The read then stops after the first comma and includes it: "&Kornish," is 9
    // bytes.
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR, ','), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    EXPECT_EQ(read(256), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(got, "&Kornish,");
    // The rest holds two more commas, so reading it in one go shows that the character no longer
    // counts.
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_FALSE), VI_SUCCESS);
    EXPECT_EQ(read(256), VI_SUCCESS);
    EXPECT_EQ(got, "WMX-Z51,1234.5678k02/101234,01.20-21.07.0102 rel\n");
    // No answer is left, yet this is no time-out: zero bytes are already the count asked for.
    EXPECT_EQ(read(0), VI_SUCCESS_MAX_CNT);
}

TEST_F(Vxi11SimTest, TimeOutClearAndGoToLocal)
{
    ASSERT_EQ(open("TCPIP0::127.0.0.1::INSTR"), VI_SUCCESS);
    // Short, so that the two reads meant to time out do not slow the test down.
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 200), VI_SUCCESS);
    const auto start = Clock::now();
    EXPECT_EQ(read(256), VI_ERROR_TMO) << "nothing was asked";
    // Far above the 200 ms on purpose: it catches a read that ignores its time-out without failing
    // on a loaded machine.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));

    // A clear drops the answer that is on its way.
    sensor->setReplyDelayMs("*IDN?", 100);
    ASSERT_EQ(write("*IDN?\n"), VI_SUCCESS);
    EXPECT_EQ(viClear(vi), VI_SUCCESS);
    EXPECT_EQ(sensor->deviceClearCount(), 1);
    // The answer was due 100 ms after the query, within the 200 ms time-out, so this time-out
    // shows that it was dropped and not merely late.
    EXPECT_EQ(read(256), VI_ERROR_TMO);
    // Removes the delay. The query that follows proves that the session still works after two
    // time-outs and a clear, and that no piece of the old answer comes first.
    sensor->clearOverrides();
    ASSERT_EQ(write("*OPC?\n"), VI_SUCCESS);
    EXPECT_EQ(read(256), VI_SUCCESS);
    EXPECT_EQ(got, "1\n");

    EXPECT_EQ(viGpibControlREN(vi, VI_GPIB_REN_DEASSERT_GTL), VI_SUCCESS);
    // 9 is not one of the defined modes, so the call is refused for its argument.
    EXPECT_EQ(viGpibControlREN(vi, 9), VI_ERROR_INV_MODE);
}

TEST_F(Vxi11SimTest, ClosingTheConnectionEndsTheSession)
{
    ASSERT_EQ(open("TCPIP0::127.0.0.1::INSTR"), VI_SUCCESS);
    // The connection goes down after the answer has been sent, so the first read still succeeds
    // and the loss shows at the next call.
    sensor->setCloseAfterReply("*IDN?");
    ASSERT_EQ(write("*IDN?\n"), VI_SUCCESS);
    EXPECT_EQ(read(256), VI_SUCCESS);
    EXPECT_EQ(write("*IDN?\n"), VI_ERROR_CONN_LOST);
    // The loss stays with the session: a later read reports it again and does not wait for a
    // time-out.
    EXPECT_EQ(read(256), VI_ERROR_CONN_LOST);
}

// A read that waits for a silent instrument is cut by a termination, by
// the close of its session and by the close of its resource manager (from
// another thread, as a stop or an exit does): each ends it as aborted,
// never as a lost connection the caller would report.
TEST_F(Vxi11SimTest, AReadCutByATerminationOrACloseEndsAsAborted)
{
    // Both handles are passed in because the functions capture nothing; each entry uses the one it
    // cuts. They run on the test's thread while the reader is blocked.
    const struct {
        const char* cut;
        std::function<void(ViSession vi, ViSession rm)> run;
    } cuts[] = {
        {"terminate", [](ViSession vi, ViSession) { viTerminate(vi, 0, VI_NULL); }},
        {"close the session", [](ViSession vi, ViSession) { viClose(vi); }},
        {"close the resource manager", [](ViSession, ViSession rm) { viClose(rm); }},
    };
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.cut);
        // Lets a case follow the one that closes the manager, which sets rm to 0 below.
        if (!rm) {
            ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
        }
        ASSERT_EQ(open("TCPIP0::127.0.0.1::INSTR"), VI_SUCCESS);
        // A minute, so that the time-out cannot be what ends the read.
        ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 60000), VI_SUCCESS);
        // Set before the query goes out, or the answer could arrive and end the read normally.
        sensor->setHung(true);
        ASSERT_EQ(write("*IDN?\n"), VI_SUCCESS);
        std::atomic<bool> started{false};
        // A plain variable is enough: the reader writes it and the test looks at it only after the
        // join.
        ViStatus status = VI_SUCCESS;
        // Between here and the join nothing may return early, so no ASSERT belongs there:
        // destroying a thread that is still joinable terminates the process.
        std::thread reader([&] {
            started = true;
            status = read(256);
        });
        while (!started)
            std::this_thread::yield();
        // Long enough for the read to wait for its reply, whatever the load:
        // one that starts after the cut is refused as aborted all the same.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const ViSession session = vi;
        c.run(session, rm);
        reader.join();
        EXPECT_EQ(status, VI_ERROR_ABORT);
        // Termination ends the read but leaves the session open, unlike the two closes.
        if (std::string(c.cut) == "terminate")
            viClose(session);
        // Keeps TearDown from closing the same handle again and makes the next round open a new
        // manager.
        if (std::string(c.cut) == "close the resource manager")
            rm = 0;
        sensor->setHung(false);
    }
}

TEST_F(Vxi11Session, NoPortmapperMeansNoResource)
{
    // Taken from a listener that has just closed, so nothing is expected to answer there.
    uint16_t port = 0;
    {
        Vxi11TestPeer gone;   // its port is closed again when it goes
        port = gone.port;
    }
    usePortmapper(port);
    EXPECT_EQ(open("TCPIP0::127.0.0.1::INSTR"), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(open("TCPIP0::127.0.0.1::inst0::extra::INSTR"), VI_ERROR_RSRC_NFOUND) << "no such form";
}

// Each case overrides one procedure of an otherwise good host and expects
// a status from the step that meets it.
TEST_F(Vxi11Session, WrongRepliesGiveErrorsNotCrashes)
{
    using Call = kvnrpc::CallHeader;
    // These helpers return functions that capture by value, because the peer calls them long after
    // the helper's own arguments are gone. This one suits link creation only, as it encodes that
    // reply's layout.
    auto error = [](int32_t code) {
        return [code](const Call& c, const std::string&) {
            vxi::CreateLinkResp r;
            r.error = code;
            return Vxi11TestPeer::reply(c.xid, vxi::encode(r));
        };
    };
    // Wraps the results in a well-formed reply with the right transaction number, so the results
    // are the one thing wrong.
    auto raw = [](std::string results) {
        return [results](const Call& c, const std::string&) { return Vxi11TestPeer::reply(c.xid, results); };
    };
    auto readResp = [](int32_t reason, std::string data) {
        return [reason, data](const Call& c, const std::string&) {
            vxi::ReadResp r;
            r.reason = reason;
            r.data = data;
            return Vxi11TestPeer::reply(c.xid, vxi::encode(r));
        };
    };
    // The step at which the status is expected; the steps before it must succeed.
    enum Step { Open, Write, Read };
    struct Case {
        const char* what;
        uint32_t procedure;
        Vxi11TestPeer::Override reply;
        Step step;
        ViStatus status;
    };
    // Sizes decide several cases. A port is 4 bytes, so 2 are cut short. A link reply is 16 bytes,
    // so 20 leave 4 over. Eight zero bytes are a write without error that took 0 bytes, which
    // would repeat forever if accepted. The mark FF FF FF FF means a last fragment of 2147483647
    // bytes; it must fail at once, as waiting for the data would end as a time-out.
    const Case cases[] = {
        {"port 0: no VXI-11 service", Vxi11TestPeer::kGetPort, raw(kvnrpc::portmap::encodePort(0)), Open,
         VI_ERROR_RSRC_NFOUND},
        {"port beyond 65535", Vxi11TestPeer::kGetPort, raw(kvnrpc::portmap::encodePort(70000)), Open, VI_ERROR_IO},
        {"portmapper without the program", Vxi11TestPeer::kGetPort,
         [](const Call& c, const std::string&) {
             // A portmapper that does not know its own program is treated like one that returns
             // port 0: nothing to open there.
             return kvnrpc::encodeRecord(kvnrpc::encodeAcceptedReply(c.xid, kvnrpc::ProgUnavail));
         },
         Open, VI_ERROR_RSRC_NFOUND},
        {"cut port", Vxi11TestPeer::kGetPort, raw(std::string("\0\0", 2)), Open, VI_ERROR_IO},
        {"link refused: locked", vxi::CreateLink, error(vxi::DeviceLockedByAnotherLink), Open,
         VI_ERROR_RSRC_LOCKED},
        {"link refused: no device", vxi::CreateLink, error(vxi::DeviceNotAccessible), Open, VI_ERROR_RSRC_NFOUND},
        {"link refused: resources", vxi::CreateLink, error(vxi::OutOfResources), Open, VI_ERROR_IO},
        {"link reply with trailing bytes", vxi::CreateLink, raw(std::string(20, '\0')), Open, VI_ERROR_IO},
        {"link reply of another call",
         vxi::CreateLink, [](const Call& c, const std::string&) { return Vxi11TestPeer::reply(c.xid + 1, ""); },
         Open, VI_ERROR_IO},
        {"write took more than sent", vxi::DeviceWrite,
         [](const Call& c, const std::string&) {
             vxi::WriteResp r;
             // Only 6 bytes are sent; believing 1000 would move the position past the end of the
             // text.
             r.size = 1000;
             return Vxi11TestPeer::reply(c.xid, vxi::encode(r));
         },
         Write, VI_ERROR_IO},
        {"write took nothing", vxi::DeviceWrite, raw(std::string(8, '\0')), Write, VI_ERROR_IO},
        {"write timed out in the device", vxi::DeviceWrite,
         [](const Call& c, const std::string&) {
             vxi::WriteResp r;
             // The device's own time-out reaches the caller as a time-out, not as a general I/O
             // error.
             r.error = vxi::IoTimeout;
             return Vxi11TestPeer::reply(c.xid, vxi::encode(r));
         },
         Write, VI_ERROR_TMO},
        {"more data than asked for", vxi::DeviceRead, readResp(vxi::kReasonEnd, std::string(300, 'x')), Read,
         VI_ERROR_IO},
        {"empty piece without reason", vxi::DeviceRead, readResp(0, ""), Read, VI_ERROR_IO},
        {"another program's reply", vxi::DeviceRead,
         [](const Call& c, const std::string&) {
             // The link is already open here, so a refused program is an I/O error and not a
             // missing resource as during open.
             return kvnrpc::encodeRecord(kvnrpc::encodeAcceptedReply(c.xid, kvnrpc::ProgMismatch, "", 3, 4));
         },
         Read, VI_ERROR_IO},
        {"a call instead of a reply", vxi::DeviceRead,
         [](const Call& c, const std::string&) { return kvnrpc::encodeRecord(kvnrpc::encodeCall(c.xid, 1, 1, 1, "")); },
         Read, VI_ERROR_IO},
        {"announced record of 2 GiB", vxi::DeviceRead,
         [](const Call&, const std::string&) { return std::string("\xFF\xFF\xFF\xFF", 4); }, Read, VI_ERROR_IO},
        {"silence", vxi::DeviceRead, [](const Call&, const std::string&) { return std::string(); }, Read,
         VI_ERROR_TMO},
        {"hang-up", vxi::DeviceRead, [](const Call&, const std::string&) { return std::string("close"); }, Read,
         VI_ERROR_CONN_LOST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new peer for each case, on its own port, so no connection or override carries over.
        // Its override is set before the thread starts.
        Vxi11TestPeer peer;
        peer.set(c.procedure, c.reply);
        peer.start();
        usePortmapper(peer.port);
        const ViStatus opened = open("TCPIP0::127.0.0.1::INSTR");
        if (c.step == Open) {
            EXPECT_EQ(opened, c.status);
            // A refused open leaves no session to close; the peer ends with the scope.
            continue;
        }
        ASSERT_EQ(opened, VI_SUCCESS);
        ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 200), VI_SUCCESS);
        const auto start = Clock::now();
        if (c.step == Write)
            EXPECT_EQ(write("*IDN?\n"), c.status);
        else
            EXPECT_EQ(read(256), c.status);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
        // Closed while the peer is still there to answer; it goes at the end of this round.
        viClose(vi);
    }
}

TEST_F(Vxi11Session, PiecesOfAReplyAreJoinedAndCloseGivesTheLinkBack)
{
    // Declared before the peer, whose destructor joins the thread that uses it, so the counter
    // outlives that thread.
    int piece = 0;
    Vxi11TestPeer peer;
    // The answer comes in three pieces: two without a reason, then END.
    peer.set(vxi::DeviceRead, [&](const kvnrpc::CallHeader& c, const std::string& args) {
        vxi::ReadParms p;
        vxi::decode(args, &p);
        vxi::ReadResp r;
        r.data = std::string(1, char('a' + piece));
        // The counter goes up here, after the letter was chosen. The three calls give a, b and c
        // with reasons 0, 0 and END.
        r.reason = ++piece == 3 ? vxi::kReasonEnd : 0;
        // The counter is already one ahead, hence the subtraction: the expected sizes are 10, 9
        // and 8.
        EXPECT_EQ(p.requestSize, 10u - (piece - 1)) << "asks for what is left";
        return Vxi11TestPeer::reply(c.xid, vxi::encode(r));
    });
    peer.start();
    usePortmapper(peer.port);
    ASSERT_EQ(open("TCPIP0::127.0.0.1::INSTR"), VI_SUCCESS);
    EXPECT_EQ(read(10), VI_SUCCESS);
    EXPECT_EQ(got, "abc");
    EXPECT_EQ(viClear(vi), VI_SUCCESS);
    EXPECT_EQ(peer.calls(vxi::DeviceClear), 1);
    EXPECT_EQ(viClose(vi), VI_SUCCESS);
    EXPECT_EQ(peer.calls(vxi::DestroyLink), 1);
    // Read, clear and close all used the one link made by open.
    EXPECT_EQ(peer.calls(vxi::CreateLink), 1);
}

// A peer that stopped answering: the first call waits its time-out and
// the grace for the instrument's own reply; the calls that follow (the
// clear, the close) wait no more than their time-out, and the close does
// not ask a silent peer to give the link back.
TEST_F(Vxi11Session, ASilentPeerIsNotWaitedForAgain)
{
    Vxi11TestPeer peer;
    const auto silent = [](const kvnrpc::CallHeader&, const std::string&) { return std::string(); };
    for (uint32_t procedure : {vxi::DeviceRead, vxi::DeviceClear, vxi::DestroyLink})
        peer.set(procedure, silent);
    peer.start();
    usePortmapper(peer.port);
    ASSERT_EQ(open("TCPIP0::127.0.0.1::INSTR"), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 400), VI_SUCCESS);
    auto start = Clock::now();
    EXPECT_EQ(read(256), VI_ERROR_TMO);
    // The lower bound shows that the read did not give up before its time-out.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(400));

    struct Step {
        const char* name;
        std::function<ViStatus()> call;
    };
    // The close comes last because it ends the session that the clear and the attribute call need.
    const Step steps[] = {
        {"clear", [&] { return viClear(vi); }},
        {"close", [&] { return viClose(vi); }},
    };
    for (const Step& step : steps) {
        ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 250), VI_SUCCESS) << step.name;
        start = Clock::now();
        // The status is not judged, only the time taken.
        step.call();
        // 250 ms, judged loosely: the grace alone would make it 500.
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(490)) << step.name;
    }
    EXPECT_EQ(peer.calls(vxi::DestroyLink), 0) << "a silent peer is not asked to part";
    // The clear is still sent to a silent peer, once; only its wait is shorter.
    EXPECT_EQ(peer.calls(vxi::DeviceClear), 1);
}

// A peer that answers again gets its grace and its parting back.
TEST_F(Vxi11Session, APeerThatAnswersAgainIsNoLongerSilent)
{
    Vxi11TestPeer peer;
    // Atomic because the test's thread changes it while the peer's thread reads it.
    std::atomic<bool> mute{true};
    peer.set(vxi::DeviceRead, [&](const kvnrpc::CallHeader& c, const std::string&) {
        if (mute.load())
            return std::string();
        vxi::ReadResp r;
        r.data = "1\n";
        r.reason = vxi::kReasonEnd;
        return Vxi11TestPeer::reply(c.xid, vxi::encode(r));
    });
    peer.start();
    usePortmapper(peer.port);
    ASSERT_EQ(open("TCPIP0::127.0.0.1::INSTR"), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 200), VI_SUCCESS);
    EXPECT_EQ(read(256), VI_ERROR_TMO);
    mute.store(false);
    // Clear has no override, so it is answered, and that answer is what ends the silent state.
    EXPECT_EQ(viClear(vi), VI_SUCCESS);
    EXPECT_EQ(read(256), VI_SUCCESS);
    EXPECT_EQ(viClose(vi), VI_SUCCESS);
    // The same close sends nothing while the peer counts as silent.
    EXPECT_EQ(peer.calls(vxi::DestroyLink), 1);
}

} // namespace
