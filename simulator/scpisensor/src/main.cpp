// kvn-sensor-sim: serves simulated SCPI sensors on loopback ports until
// stopped, so the program can be run against them through the stand-in VISA
// library:
//   kvn-sensor-sim --resource-file=/tmp/sim.rsrc [--sensors=2] [--socket-port=5025]
//   KVN_VISA_RESOURCES=/tmp/sim.rsrc Korvane
// With --log=FILE every program message the sensors receive is written to
// FILE, one per line.
// --antenna1= to --antenna3= set the "Antenna n Type" entries of the
// sensors' information (an empty text removes the entry); three-antenna
// types have entries of their own.
// With --vxi11=127.0.0.2 the sensors are also VXI-11 devices of that
// loopback address ("TCPIP0::127.0.0.2::INSTR"), portmapper on port 111.
// With --usbtmc=DIR they are also USB-TMC devices as the kernel's driver
// shows them, in a made-up sysfs tree (DIR/sys) with nodes in DIR/dev.
// --model=A,B serves the sensors of each type named, one after the other.
// --noise=X sets the readings' relative noise (0: the same reading each
// time). With --measurements=N each sensor ends its first N measurements
// (INIT:IMM) and holds every later one (it never completes), so a
// run that stops it is stopped at the same point of its cycle every time.
// --reply-delay=MS makes every sensor answer late: each reply leaves MS
// milliseconds after it would.
#include "scpisim/simserver.h"
#include "scpisim/sensortypes.h"
#include "scpisim/usbtmcstandin.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}

bool option(const char* arg, const char* name, std::string* value)
{
    const size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0)
        return false;
    *value = arg + n;
    return true;
}

bool parseCount(const std::string& text, long low, long high, long* out)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || v < low || v > high)
        return false;
    *out = v;
    return true;
}

void usage()
{
    std::fprintf(stderr,
                 "usage: kvn-sensor-sim [--resource-file=FILE] [--sensors=N] [--socket-port=PORT]\n"
                 "                      [--model=TYPE[,TYPE...]] [--serial=NUMBER] [--log=FILE]\n"
                 "                      [--antenna1=TEXT] [--antenna2=TEXT] [--antenna3=TEXT]\n"
                 "                      [--vxi11=LOOPBACK-ADDRESS [--portmapper-port=PORT]]\n"
                 "                      [--usbtmc=DIR] [--noise=RELATIVE] [--measurements=N]\n"
                 "                      [--reply-delay=MS]\n");
}

} // namespace

int main(int argc, char** argv)
{
    std::string resourceFile, value, vxi11Address, logFile, usbTmcFolder;
    unsigned vxi11Port = 0; // the portmapper port served, once it is
    long sensors = 1, socketPort = 0, serial = 101234, portmapperPort = 111, measurements = -1, replyDelay = 0;
    double noise = -1;
    std::vector<std::string> models{"WMX-Z51"};
    // Antenna entries given on the command line, by antenna.
    std::string antennas[3];
    bool antennaGiven[3] = {false, false, false};
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        bool antenna = false;
        for (int n = 0; n < 3 && !antenna; ++n) {
            const std::string name = "--antenna" + std::to_string(n + 1) + "=";
            if (option(a, name.c_str(), &value)) {
                if (!scpisim::isValidAntennaType(value)) {
                    std::fprintf(stderr, "kvn-sensor-sim: %s takes printable text without quotes, "
                                         "at most 64 characters\n",
                                 name.c_str());
                    return 2;
                }
                antennas[n] = value;
                antennaGiven[n] = antenna = true;
            }
        }
        if (antenna) {
            continue;
        } else if (option(a, "--resource-file=", &value)) {
            resourceFile = value;
        } else if (option(a, "--sensors=", &value)) {
            if (!parseCount(value, 1, 16, &sensors))
                return usage(), 2;
        } else if (option(a, "--socket-port=", &value)) {
            if (!parseCount(value, 1, 65535 - 16, &socketPort))
                return usage(), 2;
        } else if (option(a, "--vxi11=", &value)) {
            vxi11Address = value;
        } else if (option(a, "--usbtmc=", &value)) {
            if (value.empty())
                return usage(), 2;
            usbTmcFolder = value;
        } else if (option(a, "--portmapper-port=", &value)) {
            if (!parseCount(value, 0, 65535, &portmapperPort))
                return usage(), 2;
        } else if (option(a, "--log=", &value)) {
            if (value.empty())
                return usage(), 2;
            logFile = value;
        } else if (option(a, "--model=", &value)) {
            models.clear();
            for (size_t from = 0;;) {
                const size_t comma = value.find(',', from);
                models.push_back(value.substr(from, comma == std::string::npos ? comma : comma - from));
                if (comma == std::string::npos)
                    break;
                from = comma + 1;
            }
        } else if (option(a, "--noise=", &value)) {
            char* end = nullptr;
            noise = std::strtod(value.c_str(), &end);
            if (value.empty() || *end || !(noise >= 0 && noise <= 1))
                return usage(), 2;
        } else if (option(a, "--reply-delay=", &value)) {
            if (!parseCount(value, 0, 600000, &replyDelay))
                return usage(), 2;
        } else if (option(a, "--measurements=", &value)) {
            if (!parseCount(value, 0, 1000000, &measurements))
                return usage(), 2;
        } else if (option(a, "--serial=", &value)) {
            if (!parseCount(value, 100000, 999999 - 16, &serial))
                return usage(), 2;
        } else {
            return usage(), 2;
        }
    }

    // One log for all sensors; each line is flushed, so a reader sees every
    // message that has arrived.
    std::ofstream log;
    std::mutex logMutex;
    if (!logFile.empty()) {
        log.open(logFile, std::ios::binary | std::ios::trunc);
        if (!log) {
            std::fprintf(stderr, "kvn-sensor-sim: cannot write %s\n", logFile.c_str());
            return 1;
        }
    }

    // Serial numbers and nodes count on over all the types.
    const long total = sensors * long(models.size());
    if (total > 16) {
        std::fprintf(stderr, "kvn-sensor-sim: at most 16 sensors in all\n");
        return 2;
    }
    // Checked before anything is served or printed, so a refused run says
    // only why.
    for (long k = 0; !usbTmcFolder.empty() && k < total; ++k) {
        const std::string node = usbTmcFolder + "/dev/usbtmc" + std::to_string(k);
        if (scpisim::isNodeServed(node)) {
            std::fprintf(stderr,
                         "kvn-sensor-sim: cannot serve USB-TMC: the node %s is served by another simulator; "
                         "give each simulator a --usbtmc folder of its own\n",
                         node.c_str());
            return 1;
        }
    }
    scpisim::ScpiSimServer server;
    std::string lines;
    std::vector<std::shared_ptr<scpisim::SimulatedScpiSensor>> all;
    for (long k = 0; k < total; ++k) {
        const std::string& model = models[size_t(k / sensors)];
        scpisim::SimSensorIdentity id;
        std::string error;
        if (!scpisim::identityForSensorType(model, &id, &error)) {
            std::fprintf(stderr, "kvn-sensor-sim: %s\n", error.c_str());
            return 2;
        }
        for (int n = 0; n < 3; ++n) {
            if (!antennaGiven[n])
                continue;
            id.antennaTypes.resize(3);
            id.antennaTypes[size_t(n)] = antennas[n];
        }
        id.serialNumber = std::to_string(serial + k);
        id.serialField = "1234.5678k02/" + id.serialNumber;
        auto sensor = std::make_shared<scpisim::SimulatedScpiSensor>(id);
        if (noise >= 0)
            sensor->setMeasurementNoise(noise);
        sensor->setAnswerDelayMs(replyDelay);
        if (log.is_open() || measurements >= 0) {
            // Called under the sensor's own (recursive) lock, before the
            // message is carried out: a start past the count is held.
            auto started = std::make_shared<long>(0);
            scpisim::SimulatedScpiSensor* self = sensor.get();
            sensor->setMessageObserver([&log, &logMutex, measurements, started, self](const std::string& message) {
                if (measurements >= 0 && message.rfind("INIT:IMM", 0) == 0 && ++*started > measurements)
                    self->setMeasurementCompletes(false);
                if (!log.is_open())
                    return;
                std::lock_guard<std::mutex> lock(logMutex);
                log << scpisim::SimulatedScpiSensor::logLine(message) << '\n';
                log.flush();
            });
        }
        all.push_back(sensor);
        const uint16_t framed = server.addEndpoint(sensor, scpisim::SimTransport::Framed);
        const uint16_t raw = server.addEndpoint(sensor, scpisim::SimTransport::RawSocket,
                                                uint16_t(socketPort ? socketPort + k : 0));
        if (!framed || !raw) {
            std::fprintf(stderr, "kvn-sensor-sim: cannot open a loopback port\n");
            return 1;
        }
        const std::string usb = scpisim::usbResourceName(id);
        lines += scpisim::resourceFileLine(usb, framed);
        if (!resourceFile.empty())
            std::printf("%s %s  (USB-TMC, through the resource file)\n", model.c_str(), usb.c_str());
        std::printf("%s TCPIP0::127.0.0.1::%u::SOCKET\n", model.c_str(), unsigned(raw));
        if (!usbTmcFolder.empty()) {
            std::string error;
            if (!scpisim::addUsbTmcSensor(server, sensor, usbTmcFolder + "/sys", usbTmcFolder + "/dev", int(k), 0,
                                          &error)) {
                std::fprintf(stderr, "kvn-sensor-sim: cannot serve USB-TMC: %s\n", error.c_str());
                return 1;
            }
            std::printf("%s %s  (USB-TMC, node %s/dev/usbtmc%ld)\n", model.c_str(), usb.c_str(),
                        usbTmcFolder.c_str(), k);
        }
    }
    if (!vxi11Address.empty()) {
        std::string error;
        const scpisim::Vxi11Ports ports = server.addVxi11Service(vxi11Address, all, uint16_t(portmapperPort), &error);
        if (!ports.portmapper) {
            std::fprintf(stderr, "kvn-sensor-sim: cannot serve VXI-11: %s\n", error.c_str());
            return 1;
        }
        vxi11Port = unsigned(ports.portmapper);
        for (long k = 0; k < total; ++k) {
            const std::string device = k ? "::inst" + std::to_string(k) : std::string();
            std::printf("%s TCPIP0::%s%s::INSTR  (VXI-11, portmapper port %u)\n", all[size_t(k)]->identity().tableType.c_str(),
                        vxi11Address.c_str(), device.c_str(), unsigned(ports.portmapper));
        }
    }
    if (!resourceFile.empty()) {
        // Written whole under another name first, so a reader never sees half of it.
        const std::string temp = resourceFile + ".tmp";
        {
            std::ofstream f(temp, std::ios::binary | std::ios::trunc);
            f << lines;
            if (!f.flush()) {
                std::fprintf(stderr, "kvn-sensor-sim: cannot write %s\n", temp.c_str());
                return 1;
            }
        }
        if (std::rename(temp.c_str(), resourceFile.c_str()) != 0) {
            std::fprintf(stderr, "kvn-sensor-sim: cannot write %s\n", resourceFile.c_str());
            return 1;
        }
        std::printf("export KVN_VISA_RESOURCES=%s\n", resourceFile.c_str());
    }
    if (!usbTmcFolder.empty())
        std::printf("export KVN_USBTMC_SYSFS=%s/sys KVN_USBTMC_DEV=%s/dev\n", usbTmcFolder.c_str(),
                    usbTmcFolder.c_str());
    // The program asks port 111 unless told otherwise.
    if (vxi11Port != 0)
        std::printf("export KVN_VXI11_PORTMAPPER_PORT=%u\n", vxi11Port);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    if (!server.start())
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    while (!g_stop)
        pause();
    server.stop();
    return 0;
}
