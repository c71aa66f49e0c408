#ifndef KVNVISA_SOCKETLINK_H
#define KVNVISA_SOCKETLINK_H

// A TCP connection to an instrument: raw bytes (a LAN instrument's SCPI
// socket, "::SOCKET" resources) or the framed messages of a simulated
// instrument that the resource file maps (kvnvisa/simlink.h).

#include "link.h"
#include "kvnvisa/simlink.h"

namespace kvnvisa {

class SocketLink : public Link
{
public:
    SocketLink(int fd, bool framed);
    ~SocketLink() override;

    ViStatus read(unsigned char* buf, ViUInt32 count, ViUInt32* retCount, const IoSettings& io) override;
    ViStatus write(const unsigned char* buf, ViUInt32 count, ViUInt32* retCount, const IoSettings& io) override;
    ViStatus clear(const IoSettings& io) override;
    ViStatus controlRen(ViUInt16 mode, const IoSettings& io) override;
    void close(const IoSettings& io) override;
    void interrupt() override;

private:
    // Receives once; waitInReceiveMs, when not 0, is waited in the receive
    // itself (a read's first wait), else a poll waits for the deadline.
    bool receive(const Deadline& deadline, ViUInt32 waitInReceiveMs, ViStatus* failure);
    bool setReceiveTimeout(ViUInt32 ms);
    bool takeFrames(ViStatus* failure, bool* clearDone);
    ViStatus sendAll(const char* data, size_t size, const Deadline& deadline);

    int m_fd;
    bool m_framed;
    bool m_broken = false;   // the peer closed or sent a stream we cannot follow
    bool m_blocking = false;
    bool m_receiveTimeoutSet = false;
    ViUInt32 m_receiveTimeoutMs = 0;
    ReceiveBuffer m_rx;
    kvnlink::FrameDecoder m_decoder;
};

} // namespace kvnvisa

#endif
