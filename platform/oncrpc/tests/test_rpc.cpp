/*
 * Checks the RPC layers from the inside out: XDR words, call and reply headers, record marks,
 * VXI-11 records, and then the TCP client against a live socket. Broken input is often put
 * together from u32() words or by cutting an encoded message short. For the client tests a
 * ScriptedPeer thread reads call records and passes each header, with a running index, to the
 * test's script, whose return value goes back as raw bytes. The index ties the script's cases to
 * the order of the client.call() lines, so adding or moving a call shifts the answers after it.
 */
#include "kvnrpc/rpc.h"
#include "kvnrpc/rpcclient.h"
#include "kvnrpc/vxi11.h"
#include "kvnrpc/xdr.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace kvnrpc;

namespace {

std::string u32(uint32_t v)
{
    XdrWriter w;
    w.u32(v);
    return w.take();
}

TEST(Xdr, RoundTripWithPadding)
{
    XdrWriter w;
    w.u32(0xDEADBEEF);
    w.i32(-2);
    w.boolean(true);
    w.string("inst0");
    w.opaque(std::string());
    const std::string b = w.bytes();
    // The string takes 4 bytes of length and 5 of text padded to 8, and the empty opaque only its
    // length word: 28 bytes in all.
    ASSERT_EQ(b.size(), 4u + 4 + 4 + (4 + 8) + 4);
    EXPECT_EQ(b.substr(0, 4), std::string("\xDE\xAD\xBE\xEF", 4));
    XdrReader r(b);
    uint32_t u = 0;
    int32_t i = 0;
    bool flag = false;
    std::string s, empty = "x";
    // A limit of 0 still admits an empty opaque, because only a length above the limit is refused.
    // Starting from "x" shows that the read really clears the output.
    ASSERT_TRUE(r.u32(&u) && r.i32(&i) && r.boolean(&flag) && r.string(&s, 16) && r.opaque(&empty, 0));
    EXPECT_EQ(u, 0xDEADBEEFu);
    EXPECT_EQ(i, -2);
    EXPECT_TRUE(flag);
    EXPECT_EQ(s, "inst0");
    EXPECT_EQ(empty, "");
    EXPECT_TRUE(r.atEnd());
}

TEST(Xdr, RefusesWhatBreaksTheRules)
{
    struct Case {
        const char* what;
        std::string bytes;
        size_t max;
    };
    // Each case is meant to trip one check. The 17 bytes are present with their padding, so only
    // the limit of 16 can refuse them, while SIZE_MAX lifts the limit and leaves the huge length
    // to the check against the bytes left.
    const Case cases[] = {
        {"longer than allowed", u32(17) + std::string(20, 'a'), 16},
        {"longer than present", u32(8) + "abcd", 64},
        {"padding missing", u32(5) + "abcde", 64},
        {"huge length", u32(0xFFFFFFFF) + "abcd", SIZE_MAX},
        {"cut length", std::string("\0\0", 2), 64},
    };
    for (const Case& c : cases) {
        XdrReader r(c.bytes);
        std::string out;
        EXPECT_FALSE(r.opaque(&out, c.max)) << c.what;
        EXPECT_TRUE(r.failed());
        uint32_t v = 0;
        EXPECT_FALSE(r.u32(&v)) << "a failed reader stays failed";
    }
    // The word is complete, so the refusal comes from its value: a boolean must be 0 or 1.
    const std::string two = u32(2);
    XdrReader r(two);
    bool b = false;
    EXPECT_FALSE(r.boolean(&b));
}

TEST(RpcMessage, CallHeaderRoundTrip)
{
    const std::string m = encodeCall(77, vxi11::kCoreProgram, vxi11::kCoreVersion, vxi11::DeviceWrite, "ARGS");
    CallHeader c;
    ASSERT_TRUE(decodeCallHeader(m, &c));
    EXPECT_EQ(c.xid, 77u);
    EXPECT_EQ(c.rpcVersion, 2u);
    EXPECT_EQ(c.program, vxi11::kCoreProgram);
    EXPECT_EQ(c.procedure, uint32_t(vxi11::DeviceWrite));
    EXPECT_EQ(m.substr(c.argsOffset), "ARGS");
    // Thirty bytes hold the six words up to the procedure, but end inside the credential length
    // that follows.
    EXPECT_FALSE(decodeCallHeader(m.substr(0, 30), &c));
    EXPECT_FALSE(decodeCallHeader(encodeAcceptedReply(1, Success), &c)) << "a reply is no call";
}

TEST(RpcMessage, ReplyStatuses)
{
    // Builds a rejected reply for xid 5 by hand, so that reject kinds and their trailing words can
    // be chosen freely, unknown kinds included.
    auto denied = [](uint32_t reject, std::initializer_list<uint32_t> rest) {
        std::string m = u32(5) + u32(kMsgReply) + u32(1) + u32(reject);
        for (uint32_t v : rest)
            m += u32(v);
        return m;
    };
    struct Case {
        const char* what;
        std::string message;
        ReplyStatus status;
    };
    // The cut positions are chosen by field. Thirteen bytes end one byte into the verifier, and 28
    // bytes keep the low version of the mismatch but lose the high one. The verifier of 401 bytes
    // is present with its padding, so only the 400-byte limit of ONC RPC can refuse it.
    const Case cases[] = {
        {"success", encodeAcceptedReply(5, Success, "RSLT"), ReplyStatus::Accepted},
        {"program", encodeAcceptedReply(5, ProgUnavail), ReplyStatus::ProgUnavail},
        {"version", encodeAcceptedReply(5, ProgMismatch, "", 1, 3), ReplyStatus::ProgMismatch},
        {"procedure", encodeAcceptedReply(5, ProcUnavail), ReplyStatus::ProcUnavail},
        {"arguments", encodeAcceptedReply(5, GarbageArgs), ReplyStatus::GarbageArgs},
        {"system", encodeAcceptedReply(5, SystemErr), ReplyStatus::SystemErr},
        {"rpc version", encodeRpcMismatchReply(5), ReplyStatus::RpcMismatch},
        {"auth", denied(1, {2}), ReplyStatus::AuthError},
        {"unknown reject", denied(9, {}), ReplyStatus::Malformed},
        {"unknown accept", u32(5) + u32(1) + u32(0) + u32(0) + u32(0) + u32(6), ReplyStatus::Malformed},
        {"call", encodeCall(5, 1, 1, 1, ""), ReplyStatus::NotAReply},
        {"cut", encodeAcceptedReply(5, Success).substr(0, 13), ReplyStatus::Malformed},
        {"mismatch cut", encodeAcceptedReply(5, ProgMismatch, "", 1, 3).substr(0, 28), ReplyStatus::Malformed},
        {"huge verifier", u32(5) + u32(1) + u32(0) + u32(0) + u32(401) + std::string(404, '\0') + u32(0),
         ReplyStatus::Malformed},
    };
    for (const Case& c : cases) {
        const ReplyHeader h = decodeReplyHeader(c.message);
        EXPECT_EQ(h.status, c.status) << c.what;
        // The offset counts from the start of the whole message, so the results can be cut out
        // without decoding the header again.
        if (c.status == ReplyStatus::Accepted) {
            EXPECT_EQ(h.xid, 5u);
            EXPECT_EQ(c.message.substr(h.resultOffset), "RSLT");
        }
        if (c.status == ReplyStatus::ProgMismatch) {
            EXPECT_EQ(h.low, 1u);
            EXPECT_EQ(h.high, 3u);
        }
    }
}

TEST(RecordMarking, FragmentsJoinWhateverTheFeedSize)
{
    const std::string message(1000, 'm');
    const std::string stream = encodeRecord(message, 300) + encodeRecord("second");
    // A limit of 300 splits the 1000 bytes into 300, 300, 300 and 100, which makes four marks of 4
    // bytes; "second" adds 6 bytes and one more mark.
    EXPECT_EQ(stream.size(), 1000u + 4 * 4 + 6 + 4);
    // A step of 1 splits even the marks across feeds, while the full size delivers both records in
    // one feed. That is why next() is called until it stops returning Got.
    for (size_t step : {size_t(1), size_t(7), stream.size()}) {
        RecordReader reader(4096);
        std::vector<std::string> got;
        for (size_t pos = 0; pos < stream.size(); pos += step) {
            reader.feed(stream.data() + pos, std::min(step, stream.size() - pos));
            std::string r;
            while (reader.next(&r) == RecordReader::Got)
                got.push_back(r);
        }
        ASSERT_EQ(got.size(), 2u) << step;
        EXPECT_EQ(got[0], message);
        EXPECT_EQ(got[1], "second");
        EXPECT_EQ(reader.buffered(), 0u);
    }
    // An empty record is still sent as one mark: the last-fragment bit with length 0.
    EXPECT_EQ(encodeRecord(""), std::string("\x80\0\0\0", 4));
}

TEST(RecordMarking, OversizedRecordsBreakTheStream)
{
    // Two fragments that are fine alone but not together.
    RecordReader reader(100);
    const std::string first = encodeRecord(std::string(60, 'a'), 60).substr(0, 4);
    // The first mark announces 60 bytes with more to follow, the second a last fragment of 60.
    // Together they make 120, over the limit of 100, and the second fragment's bytes are never
    // fed, so its mark alone must cause the refusal.
    std::string stream = std::string("\0\0\0\x3C", 4) + std::string(60, 'a') + std::string("\x80\0\0\x3C", 4);
    reader.feed(stream.data(), stream.size());
    std::string r;
    EXPECT_EQ(reader.next(&r), RecordReader::Bad);
    EXPECT_EQ(reader.next(&r), RecordReader::Bad) << "stays broken";

    // A length announcement alone is refused before its bytes arrive.
    RecordReader huge(1 << 20);
    // The top bit flags the last fragment; the other 31 bits announce 0x7FFFFFFF bytes against a
    // limit of 1 MiB.
    huge.feed("\xFF\xFF\xFF\xFF", 4);
    EXPECT_EQ(huge.next(&r), RecordReader::Bad);

    // Endless empty fragments.
    RecordReader empty(1 << 20);
    const std::string none(4, '\0');
    RecordReader::Result res = RecordReader::NeedMore;
    // Fragments of length 0 without the last bit add nothing to the record size, so the size limit
    // cannot end them. The reader has to give up by itself, and the count of 5000 keeps the test
    // finite if it does not.
    for (int i = 0; i < 5000 && res != RecordReader::Bad; ++i) {
        empty.feed(none.data(), none.size());
        res = empty.next(&r);
    }
    EXPECT_EQ(res, RecordReader::Bad);
}

TEST(Vxi11Records, RoundTripsAndBounds)
{
    vxi11::CreateLinkParms cl;
    cl.clientId = 42;
    cl.lockDevice = true;
    cl.lockTimeout = 1000;
    cl.device = "inst0";
    vxi11::CreateLinkParms cl2;
    ASSERT_TRUE(vxi11::decode(vxi11::encode(cl), &cl2));
    EXPECT_EQ(cl2.clientId, 42);
    EXPECT_TRUE(cl2.lockDevice);
    EXPECT_EQ(cl2.device, "inst0");
    // The encoder still writes a name one character too long; it is the decoder that enforces the
    // limit.
    cl.device = std::string(vxi11::kMaxDeviceName + 1, 'x');
    EXPECT_FALSE(vxi11::decode(vxi11::encode(cl), &cl2));

    vxi11::ReadResp rr;
    rr.reason = vxi11::kReasonEnd;
    rr.data = "0123456789";
    vxi11::ReadResp rr2;
    // The last argument is the most data the caller accepts: 10 bytes fit a limit of 10 exactly,
    // and a limit of 9 refuses them.
    ASSERT_TRUE(vxi11::decode(vxi11::encode(rr), &rr2, 10));
    EXPECT_EQ(rr2.data, rr.data);
    EXPECT_FALSE(vxi11::decode(vxi11::encode(rr), &rr2, 9)) << "more than asked for";
    EXPECT_FALSE(vxi11::decode(vxi11::encode(rr) + u32(0), &rr2, 10)) << "trailing bytes";

    vxi11::ReadParms rp;
    rp.termChar = '\n';
    rp.flags = vxi11::kFlagTermCharSet;
    std::string enc = vxi11::encode(rp);
    // The terminator is the last word of the record, so the last four bytes are swapped. Decoding
    // must keep only the low byte, 0x8A, of the widened value.
    enc.replace(enc.size() - 4, 4, u32(0xFFFFFF8A));   // a sign-extended char
    vxi11::ReadParms rp2;
    ASSERT_TRUE(vxi11::decode(enc, &rp2));
    EXPECT_EQ(rp2.termChar, 0x8A);

    uint32_t port = 0;
    EXPECT_TRUE(portmap::decodePort(u32(4321), &port));
    EXPECT_EQ(port, 4321u);
    EXPECT_FALSE(portmap::decodePort("\0\0", &port));
    EXPECT_STREQ(vxi11::errorText(vxi11::IoTimeout), "I/O timeout");
}

// A peer on a loopback port that answers each call record with what the
// test's script returns (raw bytes, record marks included); an empty
// answer sends nothing, "close" hangs up.
class ScriptedPeer
{
public:
    using Script = std::function<std::string(const CallHeader&, int index)>;

    // The zeroed address leaves the port at 0, so the system picks a free one and getsockname()
    // reads it back. Listening starts before the constructor returns, so a client can connect at
    // once, even before the thread reaches accept(). The thread is started last, when the members
    // it uses are set.
    explicit ScriptedPeer(Script script) : m_script(std::move(script))
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_listen, 1);
        socklen_t len = sizeof a;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    // The flag has to be set before the join, as run() may otherwise wait for a client for ever.
    // The listening socket is closed only after the join, because run() still polls it.
    ~ScriptedPeer()
    {
        m_stop = true;
        m_thread.join();
        close(m_listen);
    }
    uint16_t port = 0;

private:
    // Serves a single connection and then ends, so a test that needs a second conversation creates
    // another peer.
    void run()
    {
        pollfd p{m_listen, POLLIN, 0};
        // poll() returns 0 on a timeout, so the loop looks at m_stop about every 20 ms and leaves
        // when a client arrives or the poll fails.
        while (!m_stop && poll(&p, 1, 20) == 0) {
        }
        if (m_stop)
            return;
        const int fd = accept(m_listen, nullptr, nullptr);
        RecordReader reader(1 << 20);
        int index = 0;
        while (!m_stop) {
            pollfd q{fd, POLLIN, 0};
            if (poll(&q, 1, 20) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            reader.feed(buf, size_t(n));
            std::string rec;
            bool hangUp = false;
            // One recv() may complete several records or none. The index keeps counting across
            // them for the whole connection.
            while (reader.next(&rec) == RecordReader::Got) {
                CallHeader c;
                decodeCallHeader(rec, &c);
                const std::string answer = m_script(c, index++);
                if (answer == "close") {
                    hangUp = true;
                    break;
                }
                // MSG_NOSIGNAL turns a write to a client that has already gone into an error
                // instead of a SIGPIPE that would end the test program.
                send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
            if (hangUp)
                break;
        }
        close(fd);
    }

    Script m_script;
    int m_listen = -1;
    std::thread m_thread;
    // Set by the destructor's thread and read by run(), hence atomic.
    std::atomic<bool> m_stop{false};
};

// Adds the record mark to a successful reply, since scripts return bytes exactly as they go on the
// wire.
std::string okReply(uint32_t xid, const std::string& results)
{
    return encodeRecord(encodeAcceptedReply(xid, Success, results));
}

TEST(RpcTcpClient, CallsAndWhatGoesWrong)
{
    // The script writes and reads this on the peer's thread. It is declared before the peer so
    // that it outlives the thread, which is joined in the peer's destructor.
    uint32_t staleXid = 0;
    ScriptedPeer peer([&](const CallHeader& c, int index) -> std::string {
        switch (index) {
        case 0: return okReply(c.xid, u32(7));
        case 1: staleXid = c.xid; return std::string();   // no answer in time
        // The late answer comes before the next one's, in two fragments.
        case 2: return encodeRecord(encodeAcceptedReply(staleXid, Success, u32(1)), 10) + okReply(c.xid, u32(8));
        case 3: return encodeRecord(encodeAcceptedReply(c.xid, ProcUnavail));
        case 4: return okReply(c.xid + 100, u32(9));   // nobody asked
        default: return "close";
        }
    });
    RpcTcpClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", peer.port, 1000));
    std::string results;
    ASSERT_EQ(client.call(1, 1, 1, "", 1000, 64, &results), RpcTcpClient::Result::Ok);
    EXPECT_EQ(results, u32(7));
    // The wait should be about 100 ms; the generous bound of 2 seconds tolerates a loaded machine
    // but still catches a call that ignores its timeout.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.call(1, 1, 1, "", 100, 64, &results), RpcTcpClient::Result::Timeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The stale reply carries 1 and the right one 8, so the result shows which reply was taken.
    ASSERT_EQ(client.call(1, 1, 1, "", 1000, 64, &results), RpcTcpClient::Result::Ok);
    EXPECT_EQ(results, u32(8)) << "the late reply was skipped";
    // A refusal is a proper answer to this call, so the stream stays in step and the connection is
    // kept for the next one.
    EXPECT_EQ(client.call(1, 1, 1, "", 1000, 64, &results), RpcTcpClient::Result::Refused);
    EXPECT_EQ(client.status(), ReplyStatus::ProcUnavail);
    EXPECT_TRUE(client.isConnected());
    // An xid 100 ahead belongs to neither this call nor an earlier one, so it cannot be passed
    // over as a late reply.
    EXPECT_EQ(client.call(1, 1, 1, "", 1000, 64, &results), RpcTcpClient::Result::BadReply);
    EXPECT_FALSE(client.isConnected()) << "a stream with foreign replies is dropped";
    EXPECT_EQ(client.call(1, 1, 1, "", 1000, 64, &results), RpcTcpClient::Result::ConnectionLost);
}

TEST(RpcTcpClient, RepliesLargerThanAllowedAreRefused)
{
    // The 4096 bytes of results exceed the 1024 that the call below allows.
    ScriptedPeer peer([](const CallHeader& c, int index) -> std::string {
        if (index == 0)
            return okReply(c.xid, std::string(4096, 'x'));
        return "close";
    });
    RpcTcpClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", peer.port, 1000));
    std::string results;
    EXPECT_EQ(client.call(1, 1, 1, "", 1000, 1024, &results), RpcTcpClient::Result::BadReply);

    // The same client object connects again after the failed call, this time to a peer that hangs
    // up instead of answering.
    ScriptedPeer closing([](const CallHeader&, int) -> std::string { return "close"; });
    ASSERT_TRUE(client.connect("127.0.0.1", closing.port, 1000));
    EXPECT_EQ(client.call(1, 1, 1, "", 1000, 1024, &results), RpcTcpClient::Result::ConnectionLost);
}

} // namespace
