// Replies of an RPC peer as the VISA library's client takes them: a byte
// stream cut into records, each a reply header and VXI-11 or portmapper
// results.
#include "kvnrpc/rpc.h"
#include "kvnrpc/vxi11.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kvnrpc;
    RecordReader reader(1 << 16);
    reader.feed(reinterpret_cast<const char*>(data), size);
    std::string record;
    while (reader.next(&record) == RecordReader::Got) {
        const ReplyHeader h = decodeReplyHeader(record);
        if (h.status != ReplyStatus::Accepted)
            continue;
        if (h.resultOffset > record.size())
            __builtin_trap();
        const std::string results = record.substr(h.resultOffset);
        vxi11::CreateLinkResp link;
        vxi11::WriteResp write;
        vxi11::ReadResp read;
        int32_t error = 0;
        uint32_t port = 0;
        vxi11::decode(results, &link);
        vxi11::decode(results, &write);
        if (vxi11::decode(results, &read, 512) && read.data.size() > 512)
            __builtin_trap();
        vxi11::decodeError(results, &error);
        portmap::decodePort(results, &port);
    }
    return 0;
}
