#ifndef KVNVISA_VXI11LINK_H
#define KVNVISA_VXI11LINK_H

// "TCPIP[board]::<host>[::<device>]::INSTR": the VXI-11 core channel of a
// LAN instrument, found through the portmapper of its host.

#include "link.h"

#include <kvnrpc/rpcclient.h>

#include <memory>
#include <string>

namespace kvnvisa {

// The portmapper port may be moved for tests (a free loopback port instead
// of 111, which needs root).
constexpr const char* kPortmapperPortVariable = "KVN_VXI11_PORTMAPPER_PORT";
// Added to the session time-out while waiting for a reply: the instrument
// runs the I/O time-out itself and its answer still has to travel.
constexpr int kReplyGraceMs = 250;

class Vxi11Link : public Link
{
public:
    // Portmapper look-up, connection and create_link; VI_SUCCESS with *link
    // set, or the status of the first step that failed.
    static ViStatus open(const std::string& host, const std::string& device, ViUInt32 timeoutMs,
                         std::unique_ptr<Link>* link);

    ~Vxi11Link() override;

    ViStatus read(unsigned char* buf, ViUInt32 count, ViUInt32* retCount, const IoSettings& io) override;
    ViStatus write(const unsigned char* buf, ViUInt32 count, ViUInt32* retCount, const IoSettings& io) override;
    ViStatus clear(const IoSettings& io) override;
    ViStatus controlRen(ViUInt16 mode, const IoSettings& io) override;
    void close(const IoSettings& io) override;
    void interrupt() override;

    uint32_t maxRecvSize() const { return m_maxRecvSize; }

private:
    Vxi11Link() = default;
    // Sends one core call; the reply's results go to *results.
    ViStatus call(uint32_t procedure, const std::string& args, const Deadline& deadline, size_t maxReply,
                  std::string* results);
    ViStatus generic(uint32_t procedure, const IoSettings& io);

    kvnrpc::RpcTcpClient m_rpc;
    int32_t m_lid = 0;
    uint32_t m_maxRecvSize = 0;
    bool m_linked = false;
    // The last call got no reply at all before its wait ran out.
    bool m_peerSilent = false;
};

// The port the portmapper of a host is asked on.
uint16_t portmapperPort();
// VXI-11 device error -> VISA status.
ViStatus statusOfDeviceError(int32_t error);

} // namespace kvnvisa

#endif
