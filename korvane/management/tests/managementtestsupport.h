#ifndef KVN_MANAGEMENT_TESTS_MANAGEMENTTESTSUPPORT_H
#define KVN_MANAGEMENT_TESTS_MANAGEMENTTESTSUPPORT_H

// A VXI-11 host of our own on a loopback address (the simulated sensor's
// portmapper and core channel on ephemeral ports), a scanner aimed at it
// only, and the trace log captured.

#include "management/dlgvisaconnections.h"
#include "management/qtinstrumentscan.h"

#include "foundation/tracer.h"

#include <scpisim/simserver.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStringList>
#include <QThread>

#include <memory>

namespace managementtest {

inline scpisim::SimSensorIdentity lanSensorIdentity(const char* serial = "101234")
{
    scpisim::SimSensorIdentity id;
    id.model = "WMX-Z56N";
    id.usbProductId = "0x0156";
    id.serialNumber = serial;
    id.serialField = std::string("1234.5678k02/") + serial;
    id.firmwareField = "01.20-21.07.0102 rel";
    return id;
}

// A WMX-Z51 on USB as the user chose it before a search: listed, ticked,
// with the name and comment they know it by.
inline VisaSensorEntry chosenUsbSensor()
{
    VisaSensorEntry e;
    e.interface = VisaSensorEntry::UsbTmc;
    e.usbId = 0x51;
    e.serial = QStringLiteral("101234");
    e.type = QStringLiteral("WMX-Z51");
    e.name = QStringLiteral("WMX-Z51-101234");
    e.customName = QStringLiteral("bench sensor");
    e.comment = QStringLiteral("bench 3");
    e.enabled = true;
    return e;
}

// One simulated LAN sensor served as a VXI-11 instrument at address.
struct Vxi11Peer {
    explicit Vxi11Peer(const char* address_ = "127.0.0.2", const char* serial = "101234",
                       uint16_t portmapperPort = 0)
        : address(QLatin1String(address_))
        , sensor(std::make_shared<scpisim::SimulatedScpiSensor>(lanSensorIdentity(serial)))
    {
        std::string error;
        ports = server.addVxi11Service(address_, {sensor}, portmapperPort, &error);
        EXPECT_NE(ports.portmapper, 0) << error;
        EXPECT_TRUE(server.start());
    }
    ~Vxi11Peer() { server.stop(); }

    QString address;
    std::shared_ptr<scpisim::SimulatedScpiSensor> sensor;
    scpisim::ScpiSimServer server;
    scpisim::Vxi11Ports ports;
};

// The search's UDP time-out in the tests. The peer answers at once, but it
// is a thread of the test, and a loaded machine kept it from the processor
// for longer than a quarter second.
constexpr int kScanUdpTimeoutMs = 1000;

// Aims a scanner at one peer from 127.0.0.1 (locals: how many sockets).
inline void aimAt(QtInstrumentScan& scan, const QString& address, quint16 portmapperPort, int locals = 1)
{
    QList<QHostAddress> local;
    for (int i = 0; i < locals; ++i)
        local << QHostAddress(QHostAddress::LocalHost);
    scan.setLocalAddresses(local);
    scan.setBindPort(0);
    scan.setTarget(QHostAddress(address), portmapperPort);
    scan.setReverseResolver([](const QString& text) { return text; });
    scan.setUdpTimeoutMs(kScanUdpTimeoutMs);
    scan.setReplyWindowMs(100);
    // The peer answers at once when it answers at all; a loaded machine can
    // still keep it from the processor for a few hundred milliseconds.
    scan.setReplyTimeoutMs(2000);
}

// Runs the event loop until cond holds or ms have passed.
template <class Cond>
bool waitFor(Cond cond, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

inline void spinFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

// Every level while it lives; lines without their time stamps.
class TraceCapture
{
public:
    TraceCapture() : m_previous(Tracer::traceMask())
    {
        m_tracer.setTraceMask(0x1F);
        m_tracer.takeTraceEntries();
    }
    ~TraceCapture() { m_tracer.setTraceMask(m_previous); }
    QStringList take(int level = -1)
    {
        QStringList lines;
        for (const TraceEntry& e : m_tracer.takeTraceEntries())
            if (level < 0 || e.level == level)
                lines << e.text.mid(14);
        return lines;
    }

private:
    Tracer m_tracer;
    int m_previous;
};

} // namespace managementtest

#endif
