// What a simulated instrument sends the stand-in library: framed messages
// decoded from the byte stream into the receive buffer, and the reads that
// take from it with the session's term character and END settings. The
// first bytes choose the settings and the read sizes; the rest is the stream.
#include "link.h"
#include "kvnvisa/simlink.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3 || size > (1u << 20))
        return 0;
    kvnvisa::IoSettings io;
    io.termCharEnabled = (data[0] & 1) != 0;
    io.termChar = data[1];
    const ViUInt32 readSize = ViUInt32(data[2]) + 1;
    const bool raw = (data[0] & 2) != 0;

    kvnlink::FrameDecoder decoder;
    kvnvisa::ReceiveBuffer rx;
    size_t received = 0;
    const char* stream = reinterpret_cast<const char*>(data + 3);
    const size_t streamSize = size - 3;
    // In pieces, as a socket hands them over.
    const size_t piece = 1 + (data[0] >> 2);
    for (size_t at = 0; at < streamSize; at += piece) {
        const size_t n = std::min(piece, streamSize - at);
        if (raw) {
            rx.append(stream + at, n, false);
            received += n;
            continue;
        }
        decoder.feed(stream + at, n);
        kvnlink::Frame frame;
        kvnlink::FrameDecoder::Result r;
        while ((r = decoder.next(frame)) == kvnlink::FrameDecoder::Got) {
            if (frame.payload.size() > kvnlink::kMaxPayload)
                __builtin_trap();
            if (frame.type == kvnlink::Data) {
                rx.append(frame.payload.data(), frame.payload.size(), frame.end);
                received += frame.payload.size();
            }
        }
        if (r == kvnlink::FrameDecoder::Bad)
            break;
    }

    std::vector<unsigned char> buf(readSize);
    size_t taken = 0;
    for (;;) {
        ViUInt32 n = 0;
        ViStatus st = VI_SUCCESS;
        if (!rx.take(buf.data(), readSize, io, &n, &st))
            break;
        if (n > readSize || (n == 0 && st != VI_SUCCESS))
            __builtin_trap();
        if (st == VI_SUCCESS_TERM_CHAR && (n == 0 || buf[n - 1] != io.termChar))
            __builtin_trap();
        taken += n;
        if (n == 0 && rx.size() == 0)
            break;
    }
    taken += rx.takeAny(buf.data(), readSize);
    if (taken > received)
        __builtin_trap();
    return 0;
}
