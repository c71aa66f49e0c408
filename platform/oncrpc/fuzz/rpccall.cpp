// Calls that a VXI-11 service or portmapper receives: the simulated
// sensor's service and the test peers decode them.
#include "kvnrpc/rpc.h"
#include "kvnrpc/vxi11.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kvnrpc;
    // Records are limited to 65536 bytes. The whole input is fed at once, and the loop ends at the
    // first result other than Got.
    RecordReader reader(1 << 16);
    reader.feed(reinterpret_cast<const char*>(data), size);
    std::string record;
    while (reader.next(&record) == RecordReader::Got) {
        CallHeader c;
        if (!decodeCallHeader(record, &c))
            continue;
        // An offset equal to the size is valid and means empty arguments; beyond it, substr would
        // throw.
        if (c.argsOffset > record.size())
            __builtin_trap();
        const std::string args = record.substr(c.argsOffset);
        vxi11::CreateLinkParms link;
        vxi11::WriteParms write;
        vxi11::ReadParms read;
        vxi11::GenericParms generic;
        int32_t lid = 0;
        if (vxi11::decode(args, &link) && link.device.size() > vxi11::kMaxDeviceName)
            __builtin_trap();
        // The same bytes go through each decoder, whatever procedure the header names. The results
        // are ignored, as rejecting the input is a normal outcome.
        vxi11::decode(args, &write, 1024);
        vxi11::decode(args, &read);
        vxi11::decode(args, &generic);
        vxi11::decodeLink(args, &lid);
        XdrReader r(args);
        portmap::Mapping m;
        portmap::decodeMapping(r, &m);
    }
    return 0;
}
