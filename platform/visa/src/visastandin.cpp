// The stand-in VISA library: the functions the program loads at run time.
// SOCKET resources are raw TCP, as LAN instruments serve SCPI; every other
// resource is looked up in the resource file and reached as a simulated
// instrument on a loopback port with framed messages.

#include "kvnvisa/kvnvisa.h"
#include "kvnvisa/simlink.h"
#include "resourcemap.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#define KVN_VISA_API extern "C" __attribute__((visibility("default")))

namespace {

using Clock = std::chrono::steady_clock;

constexpr ViUInt32 kInfiniteTimeout = 0xFFFFFFFFu;
constexpr ViUInt32 kDefaultTimeout = 2000;
constexpr int kConnectTimeoutMs = 2000;
constexpr int kPresenceTimeoutMs = 300;
constexpr size_t kMaxWriteFrame = 64 * 1024;

struct Deadline {
    explicit Deadline(ViUInt32 ms)
        : infinite(ms == kInfiniteTimeout), end(Clock::now() + std::chrono::milliseconds(infinite ? 0 : ms)) {}
    // Milliseconds left for poll(); -1 waits without end.
    int remaining() const
    {
        if (infinite)
            return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        return left <= 0 ? 0 : int(std::min<long long>(left, 1 << 30));
    }
    bool expired() const { return !infinite && Clock::now() >= end; }
    bool infinite;
    Clock::time_point end;
};

int connectTcp(const std::string& host, uint16_t port, int timeoutMs)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0 || !res)
        return -1;
    int fd = -1;
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
        fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0)
            continue;
        int rc = connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            rc = -1;
            if (poll(&p, 1, timeoutMs) == 1) {
                int err = 0;
                socklen_t len = sizeof err;
                if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
                    rc = 0;
            }
        }
        if (rc == 0)
            break;
        close(fd);
        fd = -1;
    }
    freeaddrinfo(res);
    if (fd >= 0) {
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
}

struct Instrument {
    ~Instrument()
    {
        if (fd >= 0)
            close(fd);
    }

    std::mutex io;          // one caller at a time on a session
    ViSession rm = 0;
    int fd = -1;
    bool framed = false;
    bool broken = false;    // the peer closed or sent a stream we cannot follow
    ViUInt16 intfType = VI_INTF_TCPIP;
    ViUInt32 timeout = kDefaultTimeout;
    ViUInt8 termChar = '\n';
    ViBoolean termCharEnabled = VI_FALSE;
    ViBoolean sendEndEnabled = VI_TRUE;
    ViUInt16 readBufMode = 0;
    ViUInt16 writeBufMode = 0;
    std::string rx;                 // received, not yet delivered
    std::deque<size_t> messageEnds; // offsets in rx just behind an END
    kvnlink::FrameDecoder decoder;

    // Waits for input until the deadline; false on time-out or a dead peer.
    bool receive(const Deadline& deadline, ViStatus* failure)
    {
        pollfd p{fd, POLLIN, 0};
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
        char buf[16384];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            broken = true;
            *failure = VI_ERROR_CONN_LOST;
            return false;
        }
        if (n < 0)
            return true;
        if (!framed) {
            rx.append(buf, size_t(n));
            return true;
        }
        decoder.feed(buf, size_t(n));
        return takeFrames(failure, nullptr);
    }

    // Moves decoded frames into rx; sets *clearDone when the clear answer came.
    bool takeFrames(ViStatus* failure, bool* clearDone)
    {
        kvnlink::Frame frame;
        for (;;) {
            const auto r = decoder.next(frame);
            if (r == kvnlink::FrameDecoder::NeedMore)
                return true;
            if (r == kvnlink::FrameDecoder::Bad) {
                broken = true;
                *failure = VI_ERROR_IO;
                return false;
            }
            if (frame.type == kvnlink::Data) {
                if (clearDone && !*clearDone)
                    continue;   // answers of before the clear are void
                rx += frame.payload;
                if (frame.end)
                    messageEnds.push_back(rx.size());
            } else if (frame.type == kvnlink::ClearDone && clearDone) {
                *clearDone = true;
            }
        }
    }

    void consume(size_t n)
    {
        rx.erase(0, n);
        while (!messageEnds.empty() && messageEnds.front() <= n)
            messageEnds.pop_front();
        for (size_t& e : messageEnds)
            e -= n;
    }

    ViStatus read(unsigned char* buf, ViUInt32 count, ViUInt32* retCount)
    {
        const Deadline deadline(timeout);
        for (;;) {
            size_t cut = std::string::npos;
            ViStatus status = VI_SUCCESS;
            if (framed && !messageEnds.empty() && messageEnds.front() <= count) {
                cut = messageEnds.front();
                status = VI_SUCCESS;
            }
            if (termCharEnabled) {
                const size_t limit = std::min<size_t>(rx.size(), count);
                const size_t pos = rx.find(char(termChar));
                if (pos != std::string::npos && pos < limit && (cut == std::string::npos || pos + 1 < cut)) {
                    cut = pos + 1;
                    status = VI_SUCCESS_TERM_CHAR;
                }
            }
            if (cut == std::string::npos && rx.size() >= count) {
                cut = count;
                status = VI_SUCCESS_MAX_CNT;
            }
            if (cut != std::string::npos) {
                if (cut)
                    std::memcpy(buf, rx.data(), cut);
                // An END exactly at the count still ends the message.
                if (status == VI_SUCCESS_MAX_CNT && framed && !messageEnds.empty() && messageEnds.front() == cut)
                    status = VI_SUCCESS;
                consume(cut);
                *retCount = ViUInt32(cut);
                return status;
            }
            ViStatus failure = VI_ERROR_TMO;
            if (broken || !receive(deadline, &failure)) {
                if (broken)
                    failure = failure == VI_ERROR_IO ? VI_ERROR_IO : VI_ERROR_CONN_LOST;
                // What arrived before the failure is handed over with it.
                const size_t n = std::min<size_t>(rx.size(), count);
                if (n)
                    std::memcpy(buf, rx.data(), n);
                consume(n);
                *retCount = ViUInt32(n);
                return failure;
            }
        }
    }

    ViStatus sendAll(const char* data, size_t size, const Deadline& deadline)
    {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = send(fd, data + done, size - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += size_t(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                broken = true;
                return VI_ERROR_CONN_LOST;
            }
            pollfd p{fd, POLLOUT, 0};
            const int rc = poll(&p, 1, deadline.remaining());
            if (rc == 0)
                return VI_ERROR_TMO;
        }
        return VI_SUCCESS;
    }

    ViStatus write(const unsigned char* buf, ViUInt32 count, ViUInt32* retCount)
    {
        *retCount = 0;
        if (broken)
            return VI_ERROR_CONN_LOST;
        const Deadline deadline(timeout);
        const char* data = reinterpret_cast<const char*>(buf);
        if (!framed) {
            const ViStatus st = sendAll(data, count, deadline);
            if (st == VI_SUCCESS)
                *retCount = count;
            return st;
        }
        size_t done = 0;
        do {
            const size_t n = std::min<size_t>(count - done, kMaxWriteFrame);
            const bool last = done + n == count;
            const std::string frame = kvnlink::encodeFrame(kvnlink::Data, last && sendEndEnabled, data + done, n);
            const ViStatus st = sendAll(frame.data(), frame.size(), deadline);
            if (st != VI_SUCCESS)
                return st;
            done += n;
            *retCount = ViUInt32(done);
        } while (done < count);
        return VI_SUCCESS;
    }

    ViStatus clear()
    {
        rx.clear();
        messageEnds.clear();
        if (broken)
            return VI_ERROR_CONN_LOST;
        if (!framed) {
            char buf[4096];
            while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
            }
            return VI_SUCCESS;
        }
        const Deadline deadline(timeout);
        const std::string frame = kvnlink::encodeFrame(kvnlink::Clear, true, nullptr, 0);
        ViStatus st = sendAll(frame.data(), frame.size(), deadline);
        if (st != VI_SUCCESS)
            return st;
        bool done = false;
        ViStatus failure = VI_SUCCESS;
        if (!takeFrames(&failure, &done))
            return failure;
        while (!done) {
            pollfd p{fd, POLLIN, 0};
            const int rc = poll(&p, 1, deadline.remaining());
            if (rc == 0)
                return VI_ERROR_TMO;
            if (rc < 0)
                continue;
            char buf[16384];
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                broken = true;
                return VI_ERROR_CONN_LOST;
            }
            if (n > 0) {
                decoder.feed(buf, size_t(n));
                if (!takeFrames(&failure, &done))
                    return failure;
            }
        }
        return VI_SUCCESS;
    }
};

struct FindList {
    std::vector<std::string> names;
    size_t next = 0;
};

struct Registry {
    std::mutex mutex;
    ViObject nextHandle = 0x1000;
    std::vector<ViSession> managers;
    std::map<ViSession, std::shared_ptr<Instrument>> sessions;
    std::map<ViFindList, FindList> findLists;

    ViObject newHandle()
    {
        // Handles are never 0 and never reused within a run.
        return ++nextHandle;
    }
    bool isManager(ViSession s) const
    {
        return std::find(managers.begin(), managers.end(), s) != managers.end();
    }
};

Registry& registry()
{
    static Registry r;
    return r;
}

std::shared_ptr<Instrument> instrument(ViSession vi)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.sessions.find(vi);
    return it == r.sessions.end() ? nullptr : it->second;
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

ViUInt16 interfaceTypeOf(const std::string& name)
{
    const std::string u = upper(name);
    if (u.compare(0, 3, "USB") == 0)
        return VI_INTF_USB;
    if (u.compare(0, 4, "GPIB") == 0)
        return VI_INTF_GPIB;
    if (u.compare(0, 4, "ASRL") == 0)
        return VI_INTF_ASRL;
    return VI_INTF_TCPIP;
}

bool present(const kvnvisa::MappedResource& r)
{
    const int fd = connectTcp(r.host, r.port, kPresenceTimeoutMs);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

void copyDescription(ViChar* desc, const std::string& text)
{
    if (!desc)
        return;
    const size_t n = std::min<size_t>(text.size(), VI_FIND_BUFLEN - 1);
    std::memcpy(desc, text.data(), n);
    desc[n] = '\0';
}

template <typename F>
ViStatus guarded(F&& f)
{
    // Nothing may leave a C entry point as an exception.
    try {
        return f();
    } catch (...) {
        return VI_ERROR_SYSTEM_ERROR;
    }
}

ViStatus openResource(ViSession rm, const std::string& name, ViSession* vi)
{
    const std::vector<std::string> parts = kvnvisa::splitResource(name);
    if (parts.size() < 2 || parts[0].empty())
        return VI_ERROR_INV_RSRC_NAME;
    auto inst = std::make_shared<Instrument>();
    inst->rm = rm;
    const std::string kind = upper(parts.back());
    if (upper(parts[0]).compare(0, 5, "TCPIP") == 0 && kind == "SOCKET") {
        if (parts.size() != 4 || parts[1].empty() || parts[2].empty() || parts[2].size() > 5
            || !std::all_of(parts[2].begin(), parts[2].end(), [](char c) { return c >= '0' && c <= '9'; }))
            return VI_ERROR_INV_RSRC_NAME;
        const long port = std::strtol(parts[2].c_str(), nullptr, 10);
        if (port < 1 || port > 65535)
            return VI_ERROR_INV_RSRC_NAME;
        inst->fd = connectTcp(parts[1], uint16_t(port), kConnectTimeoutMs);
        inst->framed = false;
        inst->intfType = VI_INTF_TCPIP;
    } else {
        const std::string wanted = kvnvisa::canonicalResourceName(name);
        bool mapped = false;
        for (const kvnvisa::MappedResource& r : kvnvisa::loadResourceFile()) {
            if (kvnvisa::canonicalResourceName(r.name) != wanted)
                continue;
            mapped = true;
            inst->fd = connectTcp(r.host, r.port, kConnectTimeoutMs);
            break;
        }
        if (!mapped)
            return VI_ERROR_RSRC_NFOUND;
        inst->framed = true;
        inst->intfType = interfaceTypeOf(name);
    }
    if (inst->fd < 0)
        return VI_ERROR_RSRC_NFOUND;

    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.isManager(rm))
        return VI_ERROR_INV_OBJECT;
    const ViSession handle = r.newHandle();
    r.sessions[handle] = inst;
    *vi = handle;
    return VI_SUCCESS;
}

struct StatusText {
    ViStatus status;
    const char* text;
};

// Unused in the variant built without viStatusDesc.
[[maybe_unused]] const StatusText kStatusTexts[] = {
    {VI_SUCCESS, "VI_SUCCESS: Operation completed successfully."},
    {VI_SUCCESS_TERM_CHAR, "VI_SUCCESS_TERM_CHAR: The termination character was read."},
    {VI_SUCCESS_MAX_CNT, "VI_SUCCESS_MAX_CNT: The requested number of bytes was read."},
    {VI_WARN_UNKNOWN_STATUS, "VI_WARN_UNKNOWN_STATUS: The status code is not known."},
    {VI_ERROR_SYSTEM_ERROR, "VI_ERROR_SYSTEM_ERROR: Unknown system error."},
    {VI_ERROR_INV_OBJECT, "VI_ERROR_INV_OBJECT: The session or object reference is invalid."},
    {VI_ERROR_RSRC_LOCKED, "VI_ERROR_RSRC_LOCKED: The resource is locked."},
    {VI_ERROR_INV_EXPR, "VI_ERROR_INV_EXPR: Invalid search expression."},
    {VI_ERROR_RSRC_NFOUND, "VI_ERROR_RSRC_NFOUND: No matching resource was found."},
    {VI_ERROR_INV_RSRC_NAME, "VI_ERROR_INV_RSRC_NAME: Invalid resource name."},
    {VI_ERROR_TMO, "VI_ERROR_TMO: Timeout expired before the operation completed."},
    {VI_ERROR_NSUP_ATTR, "VI_ERROR_NSUP_ATTR: The attribute is not supported by this resource."},
    {VI_ERROR_NSUP_ATTR_STATE, "VI_ERROR_NSUP_ATTR_STATE: The attribute value is not supported."},
    {VI_ERROR_ATTR_READONLY, "VI_ERROR_ATTR_READONLY: The attribute is read-only."},
    {VI_ERROR_IO, "VI_ERROR_IO: Input/output error."},
    {VI_ERROR_INV_MASK, "VI_ERROR_INV_MASK: Invalid buffer mask."},
    {VI_ERROR_NSUP_OPER, "VI_ERROR_NSUP_OPER: The operation is not supported by this session."},
    {VI_ERROR_INV_MODE, "VI_ERROR_INV_MODE: Invalid mode."},
    {VI_ERROR_CONN_LOST, "VI_ERROR_CONN_LOST: The connection to the instrument was lost."},
};

} // namespace

KVN_VISA_API ViStatus viOpenDefaultRM(ViSession* rm)
{
    return guarded([&] {
        if (!rm)
            return VI_ERROR_SYSTEM_ERROR;
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        *rm = r.newHandle();
        r.managers.push_back(*rm);
        return VI_SUCCESS;
    });
}

#ifndef KVN_VISA_OMIT_STATUSDESC
KVN_VISA_API ViStatus viStatusDesc(ViObject, ViStatus status, ViChar* desc)
{
    return guarded([&] {
        for (const StatusText& t : kStatusTexts) {
            if (t.status == status) {
                copyDescription(desc, t.text);
                return VI_SUCCESS;
            }
        }
        char text[96];
        std::snprintf(text, sizeof text, "Unknown status code 0x%08X.", unsigned(status));
        copyDescription(desc, text);
        return VI_WARN_UNKNOWN_STATUS;
    });
}
#endif

KVN_VISA_API ViStatus viFindRsrc(ViSession rm, const ViChar* expr, ViFindList* list, ViUInt32* count, ViChar* desc)
{
    return guarded([&] {
        if (count)
            *count = 0;
        if (list)
            *list = 0;
        if (!expr)
            return VI_ERROR_INV_EXPR;
        {
            Registry& r = registry();
            std::lock_guard<std::mutex> lock(r.mutex);
            if (!r.isManager(rm))
                return VI_ERROR_INV_OBJECT;
        }
        bool valid = false;
        kvnvisa::matchResourceExpression(expr, "", &valid);
        if (!valid)
            return VI_ERROR_INV_EXPR;
        std::vector<std::string> found;
        for (const kvnvisa::MappedResource& m : kvnvisa::loadResourceFile()) {
            if (!kvnvisa::matchResourceExpression(expr, m.name, nullptr))
                continue;
            if (std::find(found.begin(), found.end(), m.name) != found.end() || !present(m))
                continue;
            found.push_back(m.name);
        }
        if (found.empty())
            return VI_ERROR_RSRC_NFOUND;
        copyDescription(desc, found.front());
        if (count)
            *count = ViUInt32(found.size());
        if (list) {
            Registry& r = registry();
            std::lock_guard<std::mutex> lock(r.mutex);
            *list = r.newHandle();
            r.findLists[*list] = FindList{found, 1};
        }
        return VI_SUCCESS;
    });
}

KVN_VISA_API ViStatus viFindNext(ViFindList list, ViChar* desc)
{
    return guarded([&] {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto it = r.findLists.find(list);
        if (it == r.findLists.end())
            return VI_ERROR_INV_OBJECT;
        if (it->second.next >= it->second.names.size())
            return VI_ERROR_RSRC_NFOUND;
        copyDescription(desc, it->second.names[it->second.next++]);
        return VI_SUCCESS;
    });
}

KVN_VISA_API ViStatus viOpen(ViSession rm, const ViChar* name, ViAccessMode, ViUInt32, ViSession* vi)
{
    return guarded([&] {
        if (!vi || !name)
            return VI_ERROR_INV_RSRC_NAME;
        *vi = 0;
        {
            Registry& r = registry();
            std::lock_guard<std::mutex> lock(r.mutex);
            if (!r.isManager(rm))
                return VI_ERROR_INV_OBJECT;
        }
        return openResource(rm, name, vi);
    });
}

KVN_VISA_API ViStatus viClose(ViObject vi)
{
    return guarded([&] {
        std::vector<std::shared_ptr<Instrument>> closing;
        {
            Registry& r = registry();
            std::lock_guard<std::mutex> lock(r.mutex);
            if (r.findLists.erase(vi))
                return VI_SUCCESS;
            const auto s = r.sessions.find(vi);
            if (s != r.sessions.end()) {
                closing.push_back(s->second);
                r.sessions.erase(s);
            } else if (r.isManager(vi)) {
                // Closing a resource manager closes every session it opened.
                r.managers.erase(std::find(r.managers.begin(), r.managers.end(), vi));
                for (auto it = r.sessions.begin(); it != r.sessions.end();) {
                    if (it->second->rm == vi) {
                        closing.push_back(it->second);
                        it = r.sessions.erase(it);
                    } else {
                        ++it;
                    }
                }
            } else {
                return VI_ERROR_INV_OBJECT;
            }
        }
        // Wake a reader of another thread; the descriptor goes with the last user.
        for (const auto& inst : closing)
            shutdown(inst->fd, SHUT_RDWR);
        return VI_SUCCESS;
    });
}

KVN_VISA_API ViStatus viRead(ViSession vi, unsigned char* buf, ViUInt32 count, ViUInt32* retCount)
{
    return guarded([&] {
        ViUInt32 dummy = 0;
        if (!retCount)
            retCount = &dummy;
        *retCount = 0;
        const auto inst = instrument(vi);
        if (!inst)
            return VI_ERROR_INV_OBJECT;
        if (!buf && count)
            return VI_ERROR_SYSTEM_ERROR;
        std::lock_guard<std::mutex> lock(inst->io);
        return inst->read(buf, count, retCount);
    });
}

KVN_VISA_API ViStatus viWrite(ViSession vi, const unsigned char* buf, ViUInt32 count, ViUInt32* retCount)
{
    return guarded([&] {
        ViUInt32 dummy = 0;
        if (!retCount)
            retCount = &dummy;
        *retCount = 0;
        const auto inst = instrument(vi);
        if (!inst)
            return VI_ERROR_INV_OBJECT;
        if (!buf && count)
            return VI_ERROR_SYSTEM_ERROR;
        std::lock_guard<std::mutex> lock(inst->io);
        return inst->write(buf, count, retCount);
    });
}

KVN_VISA_API ViStatus viClear(ViSession vi)
{
    return guarded([&] {
        const auto inst = instrument(vi);
        if (!inst)
            return VI_ERROR_INV_OBJECT;
        std::lock_guard<std::mutex> lock(inst->io);
        return inst->clear();
    });
}

KVN_VISA_API ViStatus viGpibControlREN(ViSession vi, ViUInt16 mode)
{
    return guarded([&] {
        const auto inst = instrument(vi);
        if (!inst)
            return VI_ERROR_INV_OBJECT;
        if (mode > 6)
            return VI_ERROR_INV_MODE;
        std::lock_guard<std::mutex> lock(inst->io);
        if (!inst->framed)
            return VI_ERROR_NSUP_OPER;
        if (mode != VI_GPIB_REN_DEASSERT_GTL)
            return VI_SUCCESS;
        const std::string frame = kvnlink::encodeFrame(kvnlink::GoToLocal, true, nullptr, 0);
        return inst->sendAll(frame.data(), frame.size(), Deadline(inst->timeout));
    });
}

KVN_VISA_API ViStatus viGetAttribute(ViObject vi, ViAttr attr, void* value)
{
    return guarded([&] {
        const auto inst = instrument(vi);
        if (!inst)
            return VI_ERROR_INV_OBJECT;
        if (!value)
            return VI_ERROR_SYSTEM_ERROR;
        std::lock_guard<std::mutex> lock(inst->io);
        // Each attribute is written with exactly its own width.
        switch (attr) {
        case VI_ATTR_TMO_VALUE: std::memcpy(value, &inst->timeout, sizeof(ViUInt32)); break;
        case VI_ATTR_TERMCHAR: std::memcpy(value, &inst->termChar, sizeof(ViUInt8)); break;
        case VI_ATTR_TERMCHAR_EN: std::memcpy(value, &inst->termCharEnabled, sizeof(ViBoolean)); break;
        case VI_ATTR_SEND_END_EN: std::memcpy(value, &inst->sendEndEnabled, sizeof(ViBoolean)); break;
        case VI_ATTR_RD_BUF_OPER_MODE: std::memcpy(value, &inst->readBufMode, sizeof(ViUInt16)); break;
        case VI_ATTR_WR_BUF_OPER_MODE: std::memcpy(value, &inst->writeBufMode, sizeof(ViUInt16)); break;
        case VI_ATTR_INTF_TYPE: std::memcpy(value, &inst->intfType, sizeof(ViUInt16)); break;
        default: return VI_ERROR_NSUP_ATTR;
        }
        return VI_SUCCESS;
    });
}

KVN_VISA_API ViStatus viSetAttribute(ViObject vi, ViAttr attr, ViAttrState value)
{
    return guarded([&] {
        const auto inst = instrument(vi);
        if (!inst)
            return VI_ERROR_INV_OBJECT;
        std::lock_guard<std::mutex> lock(inst->io);
        switch (attr) {
        case VI_ATTR_TMO_VALUE:
            if (value > kInfiniteTimeout)
                return VI_ERROR_NSUP_ATTR_STATE;
            inst->timeout = ViUInt32(value);
            return VI_SUCCESS;
        case VI_ATTR_TERMCHAR:
            if (value > 0xFF)
                return VI_ERROR_NSUP_ATTR_STATE;
            inst->termChar = ViUInt8(value);
            return VI_SUCCESS;
        case VI_ATTR_TERMCHAR_EN:
        case VI_ATTR_SEND_END_EN:
            if (value > 1)
                return VI_ERROR_NSUP_ATTR_STATE;
            (attr == VI_ATTR_TERMCHAR_EN ? inst->termCharEnabled : inst->sendEndEnabled) = ViBoolean(value);
            return VI_SUCCESS;
        case VI_ATTR_RD_BUF_OPER_MODE:
        case VI_ATTR_WR_BUF_OPER_MODE:
            if (value > 4)
                return VI_ERROR_NSUP_ATTR_STATE;
            (attr == VI_ATTR_RD_BUF_OPER_MODE ? inst->readBufMode : inst->writeBufMode) = ViUInt16(value);
            return VI_SUCCESS;
        case VI_ATTR_INTF_TYPE:
            return VI_ERROR_ATTR_READONLY;
        default:
            return VI_ERROR_NSUP_ATTR;
        }
    });
}

KVN_VISA_API ViStatus viSetBuf(ViSession vi, ViUInt16 mask, ViUInt32)
{
    return guarded([&] {
        if (!instrument(vi))
            return VI_ERROR_INV_OBJECT;
        // Reads and writes go straight to the socket; only the mask is checked.
        if (mask == 0 || (mask & ~(VI_READ_BUF | VI_WRITE_BUF | VI_IO_IN_BUF | VI_IO_OUT_BUF)) != 0)
            return VI_ERROR_INV_MASK;
        return VI_SUCCESS;
    });
}
