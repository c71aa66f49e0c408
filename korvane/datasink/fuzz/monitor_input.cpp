// What a monitor client sends is outside input: however it is cut into
// reads, the server holds at most 1024 characters and every line it makes
// is simplified text. The first byte of each read gives its length (in
// steps of 5 bytes, up to the 1024-byte read size).
#include "datasink/monitorinput.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MonitorInputBuffer buffer;
    size_t at = 0;
    while (at < size) {
        const size_t want = std::min<size_t>(size_t(data[at]) * 5 + 1, MonitorInputBuffer::kReadSize);
        ++at;
        const size_t n = std::min(want, size - at);
        const QByteArray chunk(reinterpret_cast<const char*>(data + at), int(n));
        at += n;
        const MonitorInputBuffer::Outcome out = buffer.take(chunk);
        if (buffer.pendingSize() > MonitorInputBuffer::kMaxPending)
            std::abort();
        if (out.result == MonitorInputBuffer::Result::Line && out.line != out.line.simplified())
            std::abort();
        if (out.result != MonitorInputBuffer::Result::Line && !out.line.isEmpty())
            std::abort();
    }
    return 0;
}
