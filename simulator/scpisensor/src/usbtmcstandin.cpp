#include "scpisim/usbtmcstandin.h"

#include "scpisim/scpiparser.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace scpisim {

namespace fs = std::filesystem;

struct UsbTmcStandIn::Node {
    ~Node()
    {
        if (master >= 0)
            close(master);
        if (keeper >= 0)
            close(keeper);
    }
    std::shared_ptr<SimulatedScpiSensor> sensor;
    int number = 0;
    int master = -1;
    int keeper = -1;   // a slave descriptor held so the master never sees a hang-up
    ScpiStreamSplitter splitter;
    std::string out;
};

namespace {

bool writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    return bool(f.flush());
}

std::string hex4(const std::string& id)
{
    std::string digits = id.compare(0, 2, "0x") == 0 || id.compare(0, 2, "0X") == 0 ? id.substr(2) : id;
    for (char& c : digits)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
}

} // namespace

UsbTmcStandIn::UsbTmcStandIn(std::string sysfsRoot, std::string deviceFolder)
    : m_sysfs(std::move(sysfsRoot)), m_devices(std::move(deviceFolder))
{
}

UsbTmcStandIn::~UsbTmcStandIn()
{
    stop();
}

bool UsbTmcStandIn::addSensor(std::shared_ptr<SimulatedScpiSensor> sensor, int node, int interfaceNumber,
                              std::string* error)
{
    auto fail = [&](const std::string& what) {
        if (error)
            *error = what;
        return false;
    };
    if (m_thread.joinable() || !sensor || node < 0 || node > 999 || interfaceNumber < 0 || interfaceNumber > 255)
        return fail("bad arguments");
    auto n = std::make_unique<Node>();
    n->sensor = std::move(sensor);
    n->number = node;
    n->master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char slave[128] = {};
    if (n->master < 0 || grantpt(n->master) != 0 || unlockpt(n->master) != 0
        || ptsname_r(n->master, slave, sizeof slave) != 0)
        return fail(std::string("pseudo-terminal: ") + std::strerror(errno));
    // Bytes pass unchanged, and a flush on the node reaches this side.
    termios t{};
    tcgetattr(n->master, &t);
    cfmakeraw(&t);
    tcsetattr(n->master, TCSANOW, &t);
    int one = 1;
    ioctl(n->master, TIOCPKT, &one);
    fcntl(n->master, F_SETFL, fcntl(n->master, F_GETFL) | O_NONBLOCK);
    n->keeper = open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC);

    const SimSensorIdentity& id = n->sensor->identity();
    const std::string port = "1-" + std::to_string(node + 1);
    char intfName[16];
    std::snprintf(intfName, sizeof intfName, ":1.%d", interfaceNumber);
    const fs::path device = fs::path(m_sysfs) / "devices/pci0000:00/usb1" / port;
    const fs::path intf = device / (port + intfName);
    const fs::path driver = fs::path(m_sysfs) / "bus/usb/drivers/usbtmc";
    std::error_code ec;
    fs::create_directories(intf / "usbmisc" / ("usbtmc" + std::to_string(node)), ec);
    fs::create_directories(driver, ec);
    fs::create_directories(m_devices, ec);
    char intfNumber[8];
    std::snprintf(intfNumber, sizeof intfNumber, "%02x\n", interfaceNumber);
    if (ec || !writeFile(device / "idVendor", "1f2e\n") || !writeFile(device / "idProduct", hex4(id.usbProductId) + "\n")
        || !writeFile(device / "serial", id.serialNumber + "\n") || !writeFile(intf / "bInterfaceNumber", intfNumber))
        return fail("cannot write the sysfs tree");
    fs::create_symlink(intf, driver / (port + intfName), ec);
    if (ec)
        return fail("sysfs link: " + ec.message());
    const fs::path nodePath = fs::path(m_devices) / ("usbtmc" + std::to_string(node));
    fs::remove(nodePath, ec);
    fs::create_symlink(slave, nodePath, ec);
    if (ec)
        return fail("node link: " + ec.message());
    m_nodes.push_back(std::move(n));
    return true;
}

bool UsbTmcStandIn::start()
{
    if (m_thread.joinable())
        return true;
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    m_stop = false;
    m_thread = std::thread([this] { run(); });
    return true;
}

void UsbTmcStandIn::stop()
{
    if (!m_thread.joinable())
        return;
    m_stop = true;
    const char c = 1;
    (void)!write(m_wake[1], &c, 1);
    m_thread.join();
    close(m_wake[0]);
    close(m_wake[1]);
    m_wake[0] = m_wake[1] = -1;
}

void UsbTmcStandIn::hangUp(int node)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hangUps.push_back(node);
    }
    const char c = 1;
    if (m_wake[1] >= 0)
        (void)!write(m_wake[1], &c, 1);
}

void UsbTmcStandIn::run()
{
    std::vector<pollfd> fds;
    while (!m_stop) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const int number : m_hangUps) {
                for (auto& n : m_nodes) {
                    if (n->number != number)
                        continue;
                    // Closing both ends of ours leaves the node hung up.
                    close(n->master);
                    close(n->keeper);
                    n->master = n->keeper = -1;
                }
            }
            m_hangUps.clear();
        }
        fds.clear();
        fds.push_back({m_wake[0], POLLIN, 0});
        for (auto& n : m_nodes)
            fds.push_back({n->master, short(n->master < 0 ? 0 : POLLIN | (n->out.empty() ? 0 : POLLOUT)), 0});
        if (poll(fds.data(), fds.size(), 50) < 0 && errno != EINTR)
            return;
        if (fds[0].revents) {
            char buf[16];
            while (read(m_wake[0], buf, sizeof buf) > 0) {
            }
        }
        for (size_t i = 0; i < m_nodes.size(); ++i)
            if (m_nodes[i]->master >= 0 && fds[i + 1].revents)
                serve(*m_nodes[i]);
    }
}

void UsbTmcStandIn::serve(Node& n)
{
    char buf[8192];
    const ssize_t got = read(n.master, buf, sizeof buf);
    if (got > 0) {
        if (buf[0] != TIOCPKT_DATA) {
            // A status packet: the node's queues were flushed (a clear).
            if (buf[0] & (TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE)) {
                n.sensor->noteDeviceClear();
                n.splitter = ScpiStreamSplitter();
                n.out.clear();
            }
        } else {
            n.splitter.feed(buf + 1, size_t(got - 1));
            std::string message;
            while (n.splitter.next(message)) {
                const SimResponse r = n.sensor->execute(message);
                if (r.hasOutput)
                    n.out += r.bytes;
            }
        }
    }
    while (!n.out.empty()) {
        const ssize_t put = write(n.master, n.out.data(), n.out.size());
        if (put <= 0)
            break;
        n.out.erase(0, size_t(put));
    }
}

} // namespace scpisim
