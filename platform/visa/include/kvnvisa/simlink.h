#ifndef KVNVISA_SIMLINK_H
#define KVNVISA_SIMLINK_H

// Message framing between the stand-in VISA library and a simulated
// USB-TMC/VXI-11 instrument on a loopback port. Raw TCP has no END
// indicator, so each piece travels in a frame that carries it; binary data
// may then hold any byte, 0x0A and 0x00 included.
//
// Frame: 'K', type, flags (bit 0: END), 0, payload length (u32 little
// endian), payload.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace kvnlink {

enum FrameType : uint8_t {
    Data = 1,       // message bytes, both directions
    Clear = 2,      // device clear request (host to device)
    ClearDone = 3,  // device clear finished; nothing before it is valid
    GoToLocal = 4,  // remote enable released (host to device)
};

constexpr uint8_t kMagic = 'K';
constexpr uint8_t kFlagEnd = 0x01;
constexpr size_t kHeaderSize = 8;
// Bounds every frame a peer may announce before anything is allocated.
constexpr uint32_t kMaxPayload = 1u << 20;

struct Frame {
    uint8_t type = 0;
    bool end = false;
    std::string payload;
};

inline std::string encodeFrame(uint8_t type, bool end, const char* data, size_t size)
{
    std::string out(kHeaderSize, '\0');
    out[0] = char(kMagic);
    out[1] = char(type);
    out[2] = char(end ? kFlagEnd : 0);
    const uint32_t n = uint32_t(size);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = char((n >> (8 * i)) & 0xFF);
    out.append(data, size);
    return out;
}

// Incremental decoder over a byte stream.
class FrameDecoder
{
public:
    enum Result { NeedMore, Got, Bad };

    void feed(const char* data, size_t size) { m_buffer.append(data, size); }

    // Takes the next complete frame out of the buffer; Bad means the stream
    // cannot be trusted any more (wrong magic, type or length).
    Result next(Frame& frame)
    {
        if (m_buffer.size() < kHeaderSize)
            return NeedMore;
        const auto* h = reinterpret_cast<const unsigned char*>(m_buffer.data());
        if (h[0] != kMagic || h[1] < Data || h[1] > GoToLocal || (h[2] & ~kFlagEnd) != 0 || h[3] != 0)
            return Bad;
        uint32_t n = 0;
        for (int i = 0; i < 4; ++i)
            n |= uint32_t(h[4 + i]) << (8 * i);
        if (n > kMaxPayload)
            return Bad;
        if (m_buffer.size() - kHeaderSize < n)
            return NeedMore;
        frame.type = h[1];
        frame.end = (h[2] & kFlagEnd) != 0;
        frame.payload.assign(m_buffer, kHeaderSize, n);
        m_buffer.erase(0, kHeaderSize + n);
        return Got;
    }

    void reset() { m_buffer.clear(); }

private:
    std::string m_buffer;
};

} // namespace kvnlink

#endif
