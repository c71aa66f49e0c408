#ifndef KVNVISA_LINK_H
#define KVNVISA_LINK_H

// One open instrument session's way to its instrument: a raw or framed
// socket, a VXI-11 link, or a USB-TMC device node. The session keeps the
// attributes and serialises the calls; a link does the I/O.

#include "kvnvisa/kvnvisa.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <string>

namespace kvnvisa {

constexpr ViUInt32 kInfiniteTimeout = 0xFFFFFFFFu;

class Deadline
{
public:
    using Clock = std::chrono::steady_clock;
    explicit Deadline(ViUInt32 ms)
        : m_infinite(ms == kInfiniteTimeout), m_end(Clock::now() + std::chrono::milliseconds(m_infinite ? 0 : ms))
    {
    }
    // Milliseconds left for poll(); -1 waits without end.
    int remaining() const
    {
        if (m_infinite)
            return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_end - Clock::now()).count();
        return left <= 0 ? 0 : int(std::min<long long>(left, 1 << 30));
    }
    bool infinite() const { return m_infinite; }

private:
    bool m_infinite;
    Clock::time_point m_end;
};

// The session attributes a link works with.
struct IoSettings {
    ViUInt32 timeout = 2000;
    ViUInt8 termChar = '\n';
    bool termCharEnabled = false;
    bool sendEnd = true;
};

class Link
{
public:
    virtual ~Link() = default;
    virtual ViStatus read(unsigned char* buf, ViUInt32 count, ViUInt32* retCount, const IoSettings& io) = 0;
    virtual ViStatus write(const unsigned char* buf, ViUInt32 count, ViUInt32* retCount, const IoSettings& io) = 0;
    virtual ViStatus clear(const IoSettings& io) = 0;
    virtual ViStatus controlRen(ViUInt16 mode, const IoSettings& io) = 0;
    // From viClose while the link is idle: part from the peer, bounded in time.
    virtual void close(const IoSettings& io) = 0;
    // From viClose while another thread is inside a call: make it return.
    virtual void interrupt() = 0;
};

// Bytes received and the message ends (END) among them; hands out what one
// viRead may take: up to an END, the term character or the count.
class ReceiveBuffer
{
public:
    void append(const char* data, size_t size, bool end)
    {
        m_bytes.append(data, size);
        if (end)
            m_ends.push_back(m_bytes.size());
    }

    // True with *status and *retCount set when a read can complete now.
    bool take(unsigned char* buf, ViUInt32 count, const IoSettings& io, ViUInt32* retCount, ViStatus* status);
    // What is there, up to count, handed over with a failure.
    ViUInt32 takeAny(unsigned char* buf, ViUInt32 count);
    void clear()
    {
        m_bytes.clear();
        m_ends.clear();
    }
    size_t size() const { return m_bytes.size(); }

private:
    void consume(size_t n);

    std::string m_bytes;
    std::deque<size_t> m_ends;   // offsets just behind an END
};

} // namespace kvnvisa

#endif
