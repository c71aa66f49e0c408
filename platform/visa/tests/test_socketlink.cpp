// Raw SCPI socket sessions: a read waits for its reply in the receive itself
// and keeps its time-out, whole or in pieces.
#include "kvnvisa/kvnvisa.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

extern "C" {
ViStatus viOpenDefaultRM(ViSession* rm);
ViStatus viOpen(ViSession rm, const ViChar* name, ViAccessMode mode, ViUInt32 timeout, ViSession* vi);
ViStatus viClose(ViObject vi);
ViStatus viRead(ViSession vi, unsigned char* buf, ViUInt32 count, ViUInt32* retCount);
ViStatus viWrite(ViSession vi, const unsigned char* buf, ViUInt32 count, ViUInt32* retCount);
ViStatus viSetAttribute(ViObject vi, ViAttr attr, ViAttrState value);
}

namespace {

using Clock = std::chrono::steady_clock;

// The test plays the instrument: it listens on loopback, lets the library connect as the client,
// and talks to it through peer.
class SocketSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0, so the kernel picks a free one; getsockname reads it back for the
        // resource name.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), len), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
        const std::string name = "TCPIP0::127.0.0.1::" + std::to_string(ntohs(a.sin_port)) + "::SOCKET";
        ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
        // Opening before accept works in one thread because the kernel completes the connection
        // into the listen backlog.
        ASSERT_EQ(viOpen(rm, name.c_str(), 0, 0, &vi), VI_SUCCESS);
        ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
        peer = accept(listener, nullptr, nullptr);
        ASSERT_GE(peer, 0);
    }
    // Results go unchecked because a test may have closed vi already or set peer to -1, for which
    // close merely reports an error.
    void TearDown() override
    {
        viClose(vi);
        viClose(rm);
        close(peer);
        close(listener);
    }

    // The text is filled whatever the status, so a test can see what came before a time-out. n
    // starts at 0 for reads that fail outright.
    ViStatus read(std::string* text, double* ms)
    {
        unsigned char buf[256];
        ViUInt32 n = 0;
        const auto start = Clock::now();
        const ViStatus st = viRead(vi, buf, sizeof buf, &n);
        *ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        text->assign(reinterpret_cast<char*>(buf), n);
        return st;
    }

    int listener = -1;
    int peer = -1;
    ViSession rm = 0;
    ViSession vi = 0;
};

TEST_F(SocketSession, NoReplyTimesOutAfterTheTimeout)
{
    // Zero covers the read that does not wait. Going from 120 down to 60 shows that a new value
    // replaces the old one.
    for (ViUInt32 timeout : {ViUInt32(0), ViUInt32(120), ViUInt32(60)}) {
        ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, timeout), VI_SUCCESS);
        std::string text;
        double ms = 0;
        EXPECT_EQ(read(&text, &ms), VI_ERROR_TMO) << timeout;
        // A tenth of slack is allowed for timing: 120 ms must take at least 108.
        EXPECT_GE(ms, timeout * 0.9) << timeout;
        EXPECT_TRUE(text.empty());
    }
}

TEST_F(SocketSession, ReplyInPiecesAndWhatCameBeforeATimeOut)
{
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 2000), VI_SUCCESS);
    ASSERT_EQ(send(peer, "1.5,", 4, 0), 4);
    std::string text;
    double ms = 0;
    // The rest follows while the read waits.
    std::thread later([this] {
        // The pause lets the read take the first piece and go back to waiting, well within its
        // 2000 ms.
        usleep(30000);
        send(peer, "2.5\n", 4, 0);
    });
    EXPECT_EQ(read(&text, &ms), VI_SUCCESS_TERM_CHAR);
    later.join();
    EXPECT_EQ(text, "1.5,2.5\n");
    // A part without its end: handed over with the time-out.
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 80), VI_SUCCESS);
    ASSERT_EQ(send(peer, "3.5", 3, 0), 3);
    EXPECT_EQ(read(&text, &ms), VI_ERROR_TMO);
    EXPECT_EQ(text, "3.5");
    EXPECT_GE(ms, 70.0);
    // A closed peer is a lost connection, not a time-out.
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 5000), VI_SUCCESS);
    close(peer);
    peer = -1;
    EXPECT_EQ(read(&text, &ms), VI_ERROR_CONN_LOST);
    // Ending well below the 5000 ms time-out shows that the close itself woke the read.
    EXPECT_LT(ms, 4000.0);
}

TEST_F(SocketSession, RepliesArrivingTogetherAndReadsCutAtTheCount)
{
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 2000), VI_SUCCESS);
    // Two replies in one segment: each read ends at its terminator.
    ASSERT_EQ(send(peer, "first\nsecond\n", 13, 0), 13);
    std::string text;
    double ms = 0;
    EXPECT_EQ(read(&text, &ms), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(text, "first\n");
    EXPECT_EQ(read(&text, &ms), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(text, "second\n");
    // A reply longer than the buffer: the count, then the rest.
    ASSERT_EQ(send(peer, "0123456789\n", 11, 0), 11);
    unsigned char buf[4];
    ViUInt32 n = 0;
    // Eleven bytes through a 4-byte buffer come as 4, 4 and 3, so what one read leaves must be
    // kept for the next.
    EXPECT_EQ(viRead(vi, buf, 4, &n), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "0123");
    EXPECT_EQ(viRead(vi, buf, 4, &n), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "4567");
    EXPECT_EQ(read(&text, &ms), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(text, "89\n");
    // The terminator as the very last byte of the count.
    ASSERT_EQ(send(peer, "abc\nxyz\n", 8, 0), 8);
    // Count and terminator are reached on the same byte; the terminator decides the status.
    EXPECT_EQ(viRead(vi, buf, 4, &n), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "abc\n");
    EXPECT_EQ(read(&text, &ms), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(text, "xyz\n");
}

TEST_F(SocketSession, SessionClosedInAnotherThreadIsGoneForTheThreadThatUsedIt)
{
    const unsigned char query[] = "*IDN?\n";
    ViUInt32 n = 0;
    // sizeof counts the closing NUL, so one is taken off and six bytes go out.
    ASSERT_EQ(viWrite(vi, query, sizeof query - 1, &n), VI_SUCCESS);
    ASSERT_EQ(send(peer, "ok\n", 3, 0), 3);
    std::string text;
    double ms = 0;
    ASSERT_EQ(read(&text, &ms), VI_SUCCESS_TERM_CHAR);
    std::thread closer([this] { EXPECT_EQ(viClose(vi), VI_SUCCESS); });
    // Joined before the next call, so the session is certainly closed by then and the result does
    // not depend on thread timing.
    closer.join();
    EXPECT_EQ(viWrite(vi, query, sizeof query - 1, &n), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(read(&text, &ms), VI_ERROR_INV_OBJECT);
    // The instrument sees the connection end.
    char buf[64];
    ssize_t got = 0;
    // The query sent earlier is still unread here and comes out first; after it, 0 means an
    // orderly end, where a reset would give -1.
    while ((got = recv(peer, buf, sizeof buf, 0)) > 0) {
    }
    EXPECT_EQ(got, 0);
}

} // namespace
