// What a peer may send the simulated sensor: a raw SCPI stream cut into
// messages and run, and the framed stream of the USB mapping.
#include "kvnvisa/simlink.h"
#include "scpisim/simulatedsensor.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static scpisim::SimulatedScpiSensor sensor;
    const char* bytes = reinterpret_cast<const char*>(data);

    scpisim::ScpiStreamSplitter splitter;
    // Fed in two pieces, so a message may straddle a read.
    const size_t half = size / 2;
    splitter.feed(bytes, half);
    splitter.feed(bytes + half, size - half);
    std::string message;
    while (splitter.next(message)) {
        const scpisim::SimResponse r = sensor.execute(message);
        if (r.hasOutput && r.bytes.empty())
            __builtin_trap();
    }
    sensor.execute(std::string(bytes, size));

    kvnlink::FrameDecoder decoder;
    decoder.feed(bytes, size);
    kvnlink::Frame frame;
    while (decoder.next(frame) == kvnlink::FrameDecoder::Got) {
        if (frame.payload.size() > kvnlink::kMaxPayload)
            __builtin_trap();
    }
    // Keep the record and queue from growing across runs.
    sensor.clearRecord();
    sensor.execute("*CLS");
    return 0;
}
