/*
 * Carries VISA calls to a USB-TMC instrument through its device node. Opening tries to set a
 * time-out in the driver, and the answer decides how the link waits from then on: blocked inside
 * the driver, or in poll() on a non-blocking descriptor beside an eventfd. Received bytes go
 * through m_chunk into m_rx, and read() serves its caller from m_rx before it touches the node.
 * Once m_broken is set it stays set: writes and clears are refused, and reads give only what is
 * buffered. A node that is a Unix socket gets a SocketLink instead.
 */
#include "usbtmclink.h"

#include "socketlink.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <linux/usb/tmc.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kvnvisa {

namespace {

constexpr size_t kReadChunk = 64 * 1024;
// The driver refuses shorter time-outs.
constexpr uint32_t kMinDriverTimeoutMs = 100;
constexpr uint32_t kMaxDriverTimeoutMs = 0x7FFFFFFF;
constexpr uint8_t kEndOfMessage = 0x01;   // bmTransferAttributes: EOM

} // namespace

ViStatus statusOfNodeError(int error)
{
    // VI_ERROR_CONN_LOST has a second use: receive() and write() mark the link broken on it, so an
    // errno added to that group ends the link for good.
    switch (error) {
    case ETIMEDOUT: return VI_ERROR_TMO;
    case ENODEV:
    case ENXIO:
    case ESHUTDOWN: return VI_ERROR_CONN_LOST;
    case EACCES:
    case EPERM: return VI_ERROR_NPERMISSION;
    case ENOENT: return VI_ERROR_RSRC_NFOUND;
    case EBUSY: return VI_ERROR_RSRC_LOCKED;
    default: return VI_ERROR_IO;
    }
}

ViStatus UsbTmcLink::open(const std::string& node, std::unique_ptr<Link>* out)
{
    // Both descriptors start at -1, so each early return below lets the destructor close just what
    // was opened.
    std::unique_ptr<UsbTmcLink> link(new UsbTmcLink);
    link->m_fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (link->m_fd < 0)
        return statusOfNodeError(errno);
    link->m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (link->m_wake < 0)
        return VI_ERROR_SYSTEM_ERROR;
    uint32_t timeout = 2000;
    link->m_driver = ioctl(link->m_fd, USBTMC_IOCTL_SET_TIMEOUT, &timeout) == 0;
    if (link->m_driver) {
        link->m_appliedTimeout = timeout;
    } else {
        // Without the driver's time-out a blocking read could outlast the deadline and miss the
        // eventfd, so all waiting is left to poll().
        const int flags = fcntl(link->m_fd, F_GETFL);
        if (flags < 0 || fcntl(link->m_fd, F_SETFL, flags | O_NONBLOCK) < 0)
            return VI_ERROR_IO;
    }
    link->m_chunk.resize(kReadChunk);
    *out = std::move(link);
    return VI_SUCCESS;
}

ViStatus openUsbTmcNode(const std::string& node, std::unique_ptr<Link>* link)
{
    struct stat st {};
    if (stat(node.c_str(), &st) != 0)
        return statusOfNodeError(errno);
    if (!S_ISSOCK(st.st_mode))
        return UsbTmcLink::open(node, link);
    sockaddr_un addr{};
    // The path needs room for its terminating zero, so a name that fills sun_path exactly is
    // refused too.
    if (node.size() >= sizeof addr.sun_path)
        return VI_ERROR_RSRC_NFOUND;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, node.c_str(), node.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return VI_ERROR_SYSTEM_ERROR;
    // A Unix socket connects at once or not at all.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // Saved first, because close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        // A refused connection means the socket file is there but nobody listens, which counts as
        // no instrument rather than an I/O error.
        return error == ECONNREFUSED ? VI_ERROR_RSRC_NFOUND : statusOfNodeError(error);
    }
    link->reset(new SocketLink(fd, true));
    return VI_SUCCESS;
}

UsbTmcLink::~UsbTmcLink()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_wake >= 0)
        ::close(m_wake);
}

bool UsbTmcLink::waitFor(short events, const Deadline& deadline, ViStatus* failure)
{
    for (;;) {
        pollfd p[2] = {{m_fd, events, 0}, {m_wake, POLLIN, 0}};
        // The remaining time is worked out anew on each pass, so signals do not lengthen the wait.
        const int rc = poll(p, 2, deadline.remaining());
        if (rc == 0) {
            *failure = VI_ERROR_TMO;
            return false;
        }
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            *failure = VI_ERROR_IO;
            return false;
        }
        // The wake-up is tested before the node, so an interrupt wins even when data is ready as
        // well. The eventfd is never read back and stays readable, which makes later waits fail
        // too.
        if (p[1].revents) {
            m_broken = true;
            *failure = VI_ERROR_CONN_LOST;
            return false;
        }
        return true;   // ready, or an error the next call reports
    }
}

bool UsbTmcLink::applyTimeout(const Deadline& deadline, ViStatus* failure)
{
    if (!m_driver)
        return true;
    long long ms = deadline.infinite() ? kMaxDriverTimeoutMs : deadline.remaining();
    if (ms <= 0) {
        *failure = VI_ERROR_TMO;
        return false;
    }
    // With 30 ms left the driver is still asked for 100 ms, so a call may end up to 70 ms after
    // its deadline.
    ms = std::max<long long>(ms, kMinDriverTimeoutMs);
    if (ms == m_appliedTimeout)
        return true;
    uint32_t value = uint32_t(std::min<long long>(ms, kMaxDriverTimeoutMs));
    if (ioctl(m_fd, USBTMC_IOCTL_SET_TIMEOUT, &value) != 0) {
        *failure = statusOfNodeError(errno);
        return false;
    }
    m_appliedTimeout = ms;
    return true;
}

bool UsbTmcLink::receive(const Deadline& deadline, ViStatus* failure)
{
    if (m_driver ? !applyTimeout(deadline, failure) : !waitFor(POLLIN, deadline, failure))
        return false;
    const ssize_t n = ::read(m_fd, &m_chunk[0], m_chunk.size());
    if (n < 0) {
        // Nothing was appended, yet this is no failure: read() finds m_rx still short and comes
        // back with less time left.
        if (errno == EINTR || errno == EAGAIN)
            return true;
        *failure = statusOfNodeError(errno);
        if (*failure == VI_ERROR_CONN_LOST)
            m_broken = true;
        return false;
    }
    if (n == 0) {
        // Nothing at all: the peer is gone.
        m_broken = true;
        *failure = VI_ERROR_CONN_LOST;
        return false;
    }
    // The driver tells whether the last transfer ended the message; without
    // that request a read that stops short of the buffer ended it.
    bool end = size_t(n) < m_chunk.size();
#ifdef USBTMC_IOCTL_MSG_IN_ATTR
    uint8_t attributes = 0;
    if (m_driver && ioctl(m_fd, USBTMC_IOCTL_MSG_IN_ATTR, &attributes) == 0)
        end = (attributes & kEndOfMessage) != 0;
#endif
    m_rx.append(m_chunk.data(), size_t(n), end);
    return true;
}

ViStatus UsbTmcLink::read(unsigned char* buf, ViUInt32 count, ViUInt32* retCount, const IoSettings& io)
{
    // One deadline covers all passes of the loop, however many transfers the message takes.
    const Deadline deadline(io.timeout);
    for (;;) {
        ViStatus status = VI_SUCCESS;
        if (m_rx.take(buf, count, io, retCount, &status))
            return status;
        ViStatus failure = VI_ERROR_CONN_LOST;
        // On a time-out or a lost link the caller still gets the bytes that did arrive, together
        // with the error status.
        if (m_broken || !receive(deadline, &failure)) {
            *retCount = m_rx.takeAny(buf, count);
            return failure;
        }
    }
}

ViStatus UsbTmcLink::write(const unsigned char* buf, ViUInt32 count, ViUInt32* retCount, const IoSettings& io)
{
    *retCount = 0;
    if (m_broken)
        return VI_ERROR_CONN_LOST;
    const Deadline deadline(io.timeout);
    ViStatus failure = VI_SUCCESS;
    if (m_driver) {
        const int eom = io.sendEnd ? 1 : 0;
        // The driver keeps this setting between writes, so it is sent only on a change. If the
        // request fails, m_appliedEom keeps the old value and the next write tries again.
        if (eom != m_appliedEom) {
            uint8_t value = uint8_t(eom);
            if (ioctl(m_fd, USBTMC_IOCTL_EOM_ENABLE, &value) != 0)
                return VI_ERROR_NSUP_ATTR_STATE;
            m_appliedEom = eom;
        }
        if (!applyTimeout(deadline, &failure))
            return failure;
    }
    ViUInt32 done = 0;
    // The driver takes the whole buffer as one message; a terminal may take
    // it in pieces.
    do {
        if (!m_driver && !waitFor(POLLOUT, deadline, &failure))
            return failure;
        // A count of 0 still reaches the node once, since the loop tests its condition only
        // afterwards.
        const ssize_t n = ::write(m_fd, buf + done, count - done);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            failure = statusOfNodeError(errno);
            if (failure == VI_ERROR_CONN_LOST)
                m_broken = true;
            return failure;
        }
        done += ViUInt32(n);
        *retCount = done;
    } while (done < count);
    return VI_SUCCESS;
}

ViStatus UsbTmcLink::clear(const IoSettings&)
{
    // Old input is dropped even on a broken link, so no later read can return bytes from before
    // the clear.
    m_rx.clear();
    if (m_broken)
        return VI_ERROR_CONN_LOST;
    // ENOTTY is how a node says it does not know the request, hence "not supported" instead of an
    // I/O error.
    if (ioctl(m_fd, USBTMC_IOCTL_CLEAR) == 0)
        return VI_SUCCESS;
    return errno == ENOTTY ? VI_ERROR_NSUP_OPER : statusOfNodeError(errno);
}

ViStatus UsbTmcLink::controlRen(ViUInt16 mode, const IoSettings&)
{
    if (mode > 6)
        return VI_ERROR_INV_MODE;
    int rc = 0;
    // Modes 2 and 6 return the instrument to local control. Of the rest, 0 switches remote enable
    // off, 1, 3, 4 and 5 switch it on, and 4 and 5 then add the local lockout, but only if the
    // enable succeeded.
    if (mode == VI_GPIB_REN_DEASSERT_GTL || mode == 6) {
        rc = ioctl(m_fd, USBTMC488_IOCTL_GOTO_LOCAL);
    } else {
        unsigned char enable = mode == 0 ? 0 : 1;
        rc = ioctl(m_fd, USBTMC488_IOCTL_REN_CONTROL, &enable);
        if (rc == 0 && (mode == 4 || mode == 5))
            rc = ioctl(m_fd, USBTMC488_IOCTL_LOCAL_LOCKOUT);
    }
    if (rc == 0)
        return VI_SUCCESS;
    return (errno == ENOTTY || errno == EINVAL) ? VI_ERROR_NSUP_OPER : statusOfNodeError(errno);
}

void UsbTmcLink::close(const IoSettings&)
{
    // A caller that still holds the session gets no further I/O.
    m_broken = true;
    interrupt();
}

// Needs no lock, so another thread can call it while a read or write is waiting in poll().
void UsbTmcLink::interrupt()
{
    // A read blocked inside the driver ends with its own time-out.
    const uint64_t one = 1;
    (void)!::write(m_wake, &one, sizeof one);
}

} // namespace kvnvisa
