// Query rate through the library's raw SCPI socket session beside a plain C
// client doing the same: each query is "*IDN?" out and one line back from a
// small loopback instrument in a thread of its own. Run on one core
// (bench/raw_client_reference.py pins it) the difference is the library's
// own cost per query, system calls first.
#include "kvnvisa/kvnvisa.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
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

// The array ends in a zero byte that must not be sent, so the senders use sizeof - 1: 6 bytes
// here.
const char kQuery[] = "*IDN?\n";
const char kReply[] = "Velda&Kornish,WMX-Z51,1234.5678k02/101234,01.20-21.07.0102 rel\n";

// Answers every line with kReply, one connection after the other.
class LoopbackInstrument
{
public:
    // The port in a stays 0, so the kernel picks a free one and getsockname() reads it back. The
    // socket already listens before the constructor returns, so a client can connect even if the
    // thread has not reached accept() yet.
    LoopbackInstrument()
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&a), len) != 0
            || listen(m_listen, 4) != 0 || getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            std::abort();
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~LoopbackInstrument()
    {
        // shutdown() makes the blocked accept() fail, which ends serve(). The join comes before
        // close() so that the thread never works on a descriptor that has been released.
        shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        close(m_listen);
    }
    uint16_t port() const { return m_port; }

private:
    // Serves one client at a time; the next one waits in the backlog until the first has closed. A
    // benchmark must therefore close its connection when done, or the following one gets no reply
    // and the destructor's join never returns.
    void serve()
    {
        for (;;) {
            const int fd = accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                return;
            int one = 1;
            // Without this, Nagle's algorithm could hold back a small reply until earlier data is
            // acknowledged, and the delay would end up in the figures.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            char buf[4096];
            ssize_t n;
            while ((n = recv(fd, buf, sizeof buf, 0)) > 0) {
                // TCP keeps no message borders, so newlines are counted rather than recv() calls:
                // a block with two lines gets two replies.
                for (ssize_t i = 0; i < n; ++i)
                    if (buf[i] == '\n')
                        (void)!send(fd, kReply, sizeof kReply - 1, MSG_NOSIGNAL);
            }
            close(fd);
        }
    }

    int m_listen = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
};

// Started by the first benchmark that asks for the port and stopped at program exit.
LoopbackInstrument& instrument()
{
    static LoopbackInstrument i;
    return i;
}

// The plain baseline, with connecting and closing outside the timed loop. Both raw benchmarks run
// this code and differ only in the socket option set by withTimeout.
void rawClientQuery(benchmark::State& state, bool withTimeout)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(instrument().port());
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        std::abort();
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (withTimeout) {
        // Two seconds. A wait that runs out makes recv() return -1, which aborts the run instead
        // of counting as a slow query.
        timeval tv{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    char buf[256];
    for (auto _ : state) {
        if (send(fd, kQuery, sizeof kQuery - 1, MSG_NOSIGNAL) != ssize_t(sizeof kQuery - 1))
            std::abort();
        size_t got = 0;
        // A reply can arrive in pieces, so reading goes on until the last byte is a newline. The
        // test for 0 comes first because buf[got - 1] does not exist before the first piece.
        while (got == 0 || buf[got - 1] != '\n') {
            const ssize_t n = recv(fd, buf + got, sizeof buf - got, 0);
            if (n <= 0)
                std::abort();
            got += size_t(n);
        }
    }
    close(fd);
    state.SetItemsProcessed(state.iterations());
}
void BM_RawClientQuery(benchmark::State& state)
{
    rawClientQuery(state, false);
}
// Rates are taken from wall time, so the instrument thread's part of each query is included.
BENCHMARK(BM_RawClientQuery)->UseRealTime();

// The same client with the receive time-out the library keeps: what a
// bounded wait costs in the kernel.
void BM_RawTimeoutQuery(benchmark::State& state)
{
    rawClientQuery(state, true);
}
BENCHMARK(BM_RawTimeoutQuery)->UseRealTime();

// The same query and instrument as in the raw benchmarks, but through the library's calls; opening
// and closing stay outside the timed loop.
void BM_VisaQuery(benchmark::State& state)
{
    ViSession rm = 0;
    ViSession vi = 0;
    const std::string name = "TCPIP0::127.0.0.1::" + std::to_string(instrument().port()) + "::SOCKET";
    // A raw socket carries no end-of-message mark, so the term character must be enabled for
    // viRead() to return at the end of the line.
    if (viOpenDefaultRM(&rm) != VI_SUCCESS || viOpen(rm, name.c_str(), 0, 2000, &vi) != VI_SUCCESS
        || viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE) != VI_SUCCESS)
        std::abort();
    unsigned char buf[256];
    for (auto _ : state) {
        ViUInt32 n = 0;
        if (viWrite(vi, reinterpret_cast<const unsigned char*>(kQuery), sizeof kQuery - 1, &n) != VI_SUCCESS)
            std::abort();
        // A line ended by the term character gives a positive success code, so this compares with
        // < while the write expects exactly VI_SUCCESS.
        if (viRead(vi, buf, sizeof buf, &n) < VI_SUCCESS)
            std::abort();
    }
    // Closing the session drops the connection, which frees the instrument for its next client;
    // the resource manager goes last.
    viClose(vi);
    viClose(rm);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VisaQuery)->UseRealTime();

} // namespace
