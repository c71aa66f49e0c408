/*
 * Moves an instrument's bytes over a connected socket, either raw or wrapped in frames. Input
 * flows from receive into m_rx directly, or through m_decoder and takeFrames when framed, and read
 * serves its caller from m_rx. Output goes through sendAll, which spreads one deadline over as
 * many sends as needed. Once m_broken is set it stays set: buffered bytes can still be read, but
 * later writes and clears fail. The buffers have no lock, so the caller must run read, write,
 * clear and controlRen one at a time; interrupt touches only the descriptor.
 */
#include "socketlink.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace kvnvisa {

namespace {

constexpr size_t kMaxWriteFrame = 64 * 1024;

} // namespace

SocketLink::SocketLink(int fd, bool framed) : m_fd(fd), m_framed(framed)
{
    // Blocking, so that a read waits in the receive itself with the socket's
    // time-out; every other call says MSG_DONTWAIT.
    const int flags = fcntl(m_fd, F_GETFL);
    // If either call fails, m_blocking stays false and reads wait in poll instead, which works
    // with the descriptor in both modes.
    m_blocking = flags >= 0 && fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

SocketLink::~SocketLink()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SocketLink::setReceiveTimeout(ViUInt32 ms)
{
    if (m_receiveTimeoutSet && m_receiveTimeoutMs == ms)
        return true;
    timeval tv{};
    // A zero timeval means no time-out to the socket, which is just what kInfiniteTimeout needs.
    // For 2500 ms the fields become 2 s and 500000 us.
    if (ms != kInfiniteTimeout) {
        tv.tv_sec = time_t(ms / 1000);
        tv.tv_usec = suseconds_t((ms % 1000) * 1000);
    }
    m_receiveTimeoutSet = setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
    m_receiveTimeoutMs = ms;
    return m_receiveTimeoutSet;
}

// True does not promise new data, just that the caller may look again: an interrupted wait, a
// spurious wake-up and half a frame all return true. False comes with *failure set.
bool SocketLink::receive(const Deadline& deadline, ViUInt32 waitInReceiveMs, ViStatus* failure)
{
    char buf[16384];
    ssize_t n = -1;
    // The first wait of a read, whose reply is expected: one system call
    // that waits for the reply with the time-out of the whole read. A time-out
    // of 0 is no wait at all (0 would be none for the socket) and falls to the
    // poll below.
    if (waitInReceiveMs != 0 && m_blocking && setReceiveTimeout(waitInReceiveMs)) {
        n = recv(m_fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            *failure = VI_ERROR_TMO;
            return false;
        }
    } else {
        pollfd p{m_fd, POLLIN, 0};
        const int rc = poll(&p, 1, deadline.remaining());
        if (rc == 0) {
            *failure = VI_ERROR_TMO;
            return false;
        }
        if (rc < 0) {
            if (errno == EINTR)
                return true;
            *failure = VI_ERROR_IO;
            return false;
        }
        n = recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
    }
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        m_broken = true;
        *failure = VI_ERROR_CONN_LOST;
        return false;
    }
    if (n < 0)
        return true;
    if (!m_framed) {
        m_rx.append(buf, size_t(n), false);
        return true;
    }
    m_decoder.feed(buf, size_t(n));
    return takeFrames(failure, nullptr);
}

bool SocketLink::takeFrames(ViStatus* failure, bool* clearDone)
{
    kvnlink::Frame frame;
    for (;;) {
        const auto r = m_decoder.next(frame);
        if (r == kvnlink::FrameDecoder::NeedMore)
            return true;
        if (r == kvnlink::FrameDecoder::Bad) {
            m_broken = true;
            *failure = VI_ERROR_IO;
            return false;
        }
        // During a clear, Data frames are dropped until ClearDone is seen; those behind it in the
        // same batch belong to the new exchange and are kept. A read passes nullptr and ignores a
        // late ClearDone.
        if (frame.type == kvnlink::Data) {
            if (clearDone && !*clearDone)
                continue;   // answers of before the clear are void
            m_rx.append(frame.payload.data(), frame.payload.size(), frame.end);
        } else if (frame.type == kvnlink::ClearDone && clearDone) {
            *clearDone = true;
        }
    }
}

ViStatus SocketLink::read(unsigned char* buf, ViUInt32 count, ViUInt32* retCount, const IoSettings& io)
{
    const Deadline deadline(io.timeout);
    // Only the first wait goes by the socket's time-out; once part of a
    // reply is in, the rest waits for what is left of the deadline.
    ViUInt32 waitInReceiveMs = io.timeout;
    for (;;) {
        ViStatus status = VI_SUCCESS;
        // Buffered bytes come first, so a complete reply is delivered even after the peer has
        // closed.
        if (m_rx.take(buf, count, io, retCount, &status))
            return status;
        ViStatus failure = VI_ERROR_TMO;
        const bool received = !m_broken && receive(deadline, waitInReceiveMs, &failure);
        waitInReceiveMs = 0;
        if (!received) {
            // A damaged stream reports VI_ERROR_IO from the call that found it; later reads start
            // from VI_ERROR_TMO and so end in VI_ERROR_CONN_LOST.
            if (m_broken)
                failure = failure == VI_ERROR_IO ? VI_ERROR_IO : VI_ERROR_CONN_LOST;
            // What arrived before the failure is handed over with it.
            *retCount = m_rx.takeAny(buf, count);
            return failure;
        }
    }
}

ViStatus SocketLink::sendAll(const char* data, size_t size, const Deadline& deadline)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = send(m_fd, data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            m_broken = true;
            return VI_ERROR_CONN_LOST;
        }
        pollfd p{m_fd, POLLOUT, 0};
        const int rc = poll(&p, 1, deadline.remaining());
        if (rc == 0)
            return VI_ERROR_TMO;
    }
    return VI_SUCCESS;
}

ViStatus SocketLink::write(const unsigned char* buf, ViUInt32 count, ViUInt32* retCount, const IoSettings& io)
{
    if (m_broken)
        return VI_ERROR_CONN_LOST;
    const Deadline deadline(io.timeout);
    const char* data = reinterpret_cast<const char*>(buf);
    if (!m_framed) {
        const ViStatus st = sendAll(data, count, deadline);
        if (st == VI_SUCCESS)
            *retCount = count;
        return st;
    }
    // The loop body runs at least once, so a write of 0 bytes still sends an empty frame that can
    // carry the END. With 100000 bytes the frames hold 65536 and 34464, and just the second may
    // have the END flag.
    size_t done = 0;
    do {
        const size_t n = std::min<size_t>(count - done, kMaxWriteFrame);
        const bool last = done + n == count;
        const std::string frame = kvnlink::encodeFrame(kvnlink::Data, last && io.sendEnd, data + done, n);
        const ViStatus st = sendAll(frame.data(), frame.size(), deadline);
        if (st != VI_SUCCESS)
            return st;
        done += n;
        *retCount = ViUInt32(done);
    } while (done < count);
    return VI_SUCCESS;
}

ViStatus SocketLink::clear(const IoSettings& io)
{
    m_rx.clear();
    if (m_broken)
        return VI_ERROR_CONN_LOST;
    if (!m_framed) {
        char buf[4096];
        // A raw socket has no clear request, so the bytes that have already arrived are discarded
        // until nothing more is waiting.
        while (recv(m_fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
        return VI_SUCCESS;
    }
    const Deadline deadline(io.timeout);
    const std::string frame = kvnlink::encodeFrame(kvnlink::Clear, true, nullptr, 0);
    ViStatus st = sendAll(frame.data(), frame.size(), deadline);
    if (st != VI_SUCCESS)
        return st;
    // m_decoder is not reset: it may hold the first part of a frame whose rest is still to come,
    // and dropping that part would lose the frame boundaries.
    bool done = false;
    ViStatus failure = VI_SUCCESS;
    if (!takeFrames(&failure, &done))
        return failure;
    while (!done) {
        pollfd p{m_fd, POLLIN, 0};
        const int rc = poll(&p, 1, deadline.remaining());
        if (rc == 0)
            return VI_ERROR_TMO;
        if (rc < 0)
            continue;
        char buf[16384];
        const ssize_t n = recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            m_broken = true;
            return VI_ERROR_CONN_LOST;
        }
        if (n > 0) {
            m_decoder.feed(buf, size_t(n));
            if (!takeFrames(&failure, &done))
                return failure;
        }
    }
    return VI_SUCCESS;
}

ViStatus SocketLink::controlRen(ViUInt16 mode, const IoSettings& io)
{
    if (!m_framed)
        return VI_ERROR_NSUP_OPER;
    if (mode != VI_GPIB_REN_DEASSERT_GTL)
        return VI_SUCCESS;
    const std::string frame = kvnlink::encodeFrame(kvnlink::GoToLocal, true, nullptr, 0);
    return sendAll(frame.data(), frame.size(), Deadline(io.timeout));
}

void SocketLink::close(const IoSettings&)
{
    interrupt();
}

// The shutdown wakes a thread waiting in recv or poll; once earlier data is used up its receive
// returns 0, m_broken is set and the call ends with VI_ERROR_CONN_LOST.
void SocketLink::interrupt()
{
    // The descriptor itself goes with the last user of the link.
    shutdown(m_fd, SHUT_RDWR);
}

} // namespace kvnvisa
