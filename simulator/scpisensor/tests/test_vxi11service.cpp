// The simulated sensor's VXI-11 host: the portmapper over TCP and UDP, and
// what the core channel says to calls it does not serve.
#include "scpisim/simserver.h"

#include <kvnrpc/rpcclient.h>
#include <kvnrpc/vxi11.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace scpisim;
namespace vxi = kvnrpc::vxi11;
namespace pmap = kvnrpc::portmap;
using Result = kvnrpc::RpcTcpClient::Result;

namespace {

// Gives each test a running server with one sensor behind a portmapper and a core channel on
// loopback. The tests read the port numbers from ports, so no fixed ones are needed.
class Vxi11ServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sensor = std::make_shared<SimulatedScpiSensor>();
        std::string error;
        ports = server.addVxi11Service("127.0.0.1", {sensor}, 0, &error);
        // A failed assertion here keeps the test body from running, which would otherwise connect
        // to port 0.
        ASSERT_NE(ports.portmapper, 0) << error;
        ASSERT_TRUE(server.start());
    }

    // Encodes the question "on which port is this program?". Version 1 is the core channel's; the
    // port field is left alone, as the question does not use it.
    std::string getPortArgs(uint32_t program, uint32_t protocol = pmap::kProtoTcp)
    {
        pmap::Mapping m;
        m.program = program;
        m.version = 1;
        m.protocol = protocol;
        return pmap::encodeMapping(m);
    }

    ScpiSimServer server;
    Vxi11Ports ports;
    std::shared_ptr<SimulatedScpiSensor> sensor;
};

TEST_F(Vxi11ServiceTest, PortmapperOverTcpAndUdp)
{
    kvnrpc::RpcTcpClient pm;
    ASSERT_TRUE(pm.connect("127.0.0.1", ports.portmapper, 1000));
    std::string results;
    uint32_t port = 0;
    ASSERT_EQ(pm.call(pmap::kProgram, pmap::kVersion, pmap::kProcGetPort, getPortArgs(vxi::kCoreProgram), 1000, 64,
                      &results),
              Result::Ok);
    ASSERT_TRUE(pmap::decodePort(results, &port));
    EXPECT_EQ(port, ports.core);
    // A portmapper answers 0 for what is not registered. The call itself succeeds, so the result
    // has to be read, not just the status.
    ASSERT_EQ(pm.call(pmap::kProgram, pmap::kVersion, pmap::kProcGetPort, getPortArgs(vxi::kCoreProgram, pmap::kProtoUdp),
                      1000, 64, &results),
              Result::Ok);
    ASSERT_TRUE(pmap::decodePort(results, &port));
    EXPECT_EQ(port, 0u) << "no core channel over UDP";
    // A wrong version or an unknown procedure is refused by the RPC layer itself: call() returns
    // Refused, and status() tells which of the two it was. The connection stays usable in between.
    EXPECT_EQ(pm.call(pmap::kProgram, 4, pmap::kProcGetPort, getPortArgs(vxi::kCoreProgram), 1000, 64, &results),
              Result::Refused);
    EXPECT_EQ(pm.status(), kvnrpc::ReplyStatus::ProgMismatch);
    EXPECT_EQ(pm.call(pmap::kProgram, pmap::kVersion, 9, "", 1000, 64, &results), Result::Refused);
    EXPECT_EQ(pm.status(), kvnrpc::ReplyStatus::ProcUnavail);

    // The same question in one datagram, as a LAN search asks it.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(ports.portmapper);
    // A datagram carries the bare call, without the record mark that goes before it on TCP. The
    // number 99 must come back in the reply, which ties the answer to this question.
    const std::string call = kvnrpc::encodeCall(99, pmap::kProgram, pmap::kVersion, pmap::kProcGetPort,
                                                getPortArgs(vxi::kCoreProgram));
    ASSERT_EQ(sendto(fd, call.data(), call.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              ssize_t(call.size()));
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    char buf[512];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    close(fd);
    ASSERT_GT(n, 0);
    const std::string reply(buf, size_t(n));
    const kvnrpc::ReplyHeader h = kvnrpc::decodeReplyHeader(reply);
    ASSERT_EQ(h.status, kvnrpc::ReplyStatus::Accepted);
    EXPECT_EQ(h.xid, 99u);
    // The port stands behind the reply header, whose length is known only after decoding.
    ASSERT_TRUE(pmap::decodePort(reply.substr(h.resultOffset), &port));
    EXPECT_EQ(port, ports.core);
}

TEST_F(Vxi11ServiceTest, CoreChannelRefusesWhatItDoesNotServe)
{
    kvnrpc::RpcTcpClient core;
    ASSERT_TRUE(core.connect("127.0.0.1", ports.core, 1000));
    std::string results;
    // The calls go wrong one level further each time: program, version, procedure, and last the
    // arguments, where "junk" is too short for the parameters. Each level has its own status, and
    // all four use the same connection.
    EXPECT_EQ(core.call(vxi::kCoreProgram + 1, 1, vxi::CreateLink, "", 1000, 64, &results), Result::Refused);
    EXPECT_EQ(core.status(), kvnrpc::ReplyStatus::ProgUnavail);
    EXPECT_EQ(core.call(vxi::kCoreProgram, 2, vxi::CreateLink, "", 1000, 64, &results), Result::Refused);
    EXPECT_EQ(core.status(), kvnrpc::ReplyStatus::ProgMismatch);
    EXPECT_EQ(core.call(vxi::kCoreProgram, 1, vxi::DeviceTrigger, "", 1000, 64, &results), Result::Refused);
    EXPECT_EQ(core.status(), kvnrpc::ReplyStatus::ProcUnavail);
    EXPECT_EQ(core.call(vxi::kCoreProgram, 1, vxi::CreateLink, "junk", 1000, 64, &results), Result::Refused);
    EXPECT_EQ(core.status(), kvnrpc::ReplyStatus::GarbageArgs);

    // Links to other devices, and to a sensor that left, are refused.
    vxi::CreateLinkParms parms;
    vxi::CreateLinkResp resp;
    // The RPC call succeeds for all three names; the refusal is in resp.error. Case does not
    // count, so INST0 is the sensor. It stands last because the check of maxRecvSize after the
    // loop needs the response of a link that was made.
    for (const char* device : {"inst1", "gpib0,5", "INST0"}) {
        parms.device = device;
        ASSERT_EQ(core.call(vxi::kCoreProgram, 1, vxi::CreateLink, vxi::encode(parms), 1000, 64, &results), Result::Ok);
        ASSERT_TRUE(vxi::decode(results, &resp));
        EXPECT_EQ(resp.error, std::string(device) == "INST0" ? vxi::NoError : vxi::DeviceNotAccessible) << device;
    }
    EXPECT_EQ(resp.maxRecvSize, 65536u);
    sensor->setPresent(false);
    parms.device = "inst0";
    const Result r = core.call(vxi::kCoreProgram, 1, vxi::CreateLink, vxi::encode(parms), 1000, 64, &results);
    // The connection itself ends, so there is no reply with an error code to decode.
    EXPECT_EQ(r, Result::ConnectionLost) << "the host drops the links of a sensor that left";

    // A stream that is no RPC at all is hung up on.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(ports.core);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    // The first four bytes are a valid record mark: last fragment, 8 bytes long. "garbage!" fills
    // it exactly, so the server gets a complete record that holds no call and cannot go on waiting
    // for more.
    const char junk[] = "\x80\0\0\x08garbage!";
    // sizeof less one leaves out the closing zero; strlen would stop at the zeros in the record
    // mark.
    send(fd, junk, sizeof junk - 1, MSG_NOSIGNAL);
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    char buf[16];
    EXPECT_EQ(recv(fd, buf, sizeof buf, 0), 0);
    close(fd);
}

TEST(Vxi11Service, OnlyLoopbackAddresses)
{
    ScpiSimServer server;
    std::string error;
    // Port 0 is the sign of failure, and the text names the address that was refused.
    EXPECT_EQ(server.addVxi11Service("10.0.0.1", {std::make_shared<SimulatedScpiSensor>()}, 0, &error).portmapper, 0);
    EXPECT_EQ(error, "10.0.0.1 is no loopback address");
    // A service without sensors is refused as well, even on a loopback address.
    EXPECT_EQ(server.addVxi11Service("127.0.0.1", {}, 0, &error).portmapper, 0);
}

} // namespace
