#ifndef KVNVISA_USBTMCLINK_H
#define KVNVISA_USBTMCLINK_H

// A USB-TMC instrument through its node of the kernel's usbtmc driver. The
// driver sends each write as one message (END on its last transfer) and a
// read returns at most one message. A node that does not take the driver's
// time-out request (a driver too old for it) is waited on with poll().

#include "link.h"

#include <memory>
#include <string>

namespace kvnvisa {

class UsbTmcLink : public Link
{
public:
    static ViStatus open(const std::string& node, std::unique_ptr<Link>* link);
    ~UsbTmcLink() override;

    ViStatus read(unsigned char* buf, ViUInt32 count, ViUInt32* retCount, const IoSettings& io) override;
    ViStatus write(const unsigned char* buf, ViUInt32 count, ViUInt32* retCount, const IoSettings& io) override;
    ViStatus clear(const IoSettings& io) override;
    ViStatus controlRen(ViUInt16 mode, const IoSettings& io) override;
    void close(const IoSettings& io) override;
    void interrupt() override;

    // The node takes the driver's time-out request: reads block in the driver.
    bool usesDriverTimeout() const { return m_driver; }

private:
    UsbTmcLink() = default;
    // Waits for the node (poll mode); false with *failure on time-out or wake-up.
    bool waitFor(short events, const Deadline& deadline, ViStatus* failure);
    bool applyTimeout(const Deadline& deadline, ViStatus* failure);
    bool receive(const Deadline& deadline, ViStatus* failure);

    int m_fd = -1;
    int m_wake = -1;          // eventfd that interrupt() signals
    bool m_driver = false;
    bool m_broken = false;
    long long m_appliedTimeout = -1;
    int m_appliedEom = 1;     // the driver's default
    std::string m_chunk;
    ReceiveBuffer m_rx;
};

// errno of a node operation -> VISA status.
ViStatus statusOfNodeError(int error);

// Opens the node of a USB-TMC instrument: a character device of the driver,
// or a Unix socket where a simulated instrument stands in for the driver
// with framed messages (kvnvisa/simlink.h).
ViStatus openUsbTmcNode(const std::string& node, std::unique_ptr<Link>* link);

} // namespace kvnvisa

#endif
