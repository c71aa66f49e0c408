#ifndef KVN_SENSOR_TESTS_SENSORTESTSUPPORT_H
#define KVN_SENSOR_TESTS_SENSORTESTSUPPORT_H

// Fixtures shared by the sensor tests: simulated SCPI sensors served on
// loopback ports and reached through the stand-in VISA library, and the
// stand-in legacy driver with its simulated sensors.

#include "sensor/visa/visadevice.h"
#include "sensor/legacy/vkwmxz.h"
#include "sensor/legacy/vkwmxzcore.h"

#include "foundation/cappoptions.h"
#include "foundation/cprecisiontimer.h"
#include "foundation/deviceioguard.h"
#include "foundation/tracer.h"
#include "kvnregistry/registrystore.h"
#include "wmxcontrol2/wmxsimcontrol.h"

#include <scpisim/simserver.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QThread>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace sensortest {

// A counter that runs 50 ms per reading, so long waits pass at once.
inline std::atomic<qint64>& fastNow()
{
    static std::atomic<qint64> now{0};
    return now;
}
inline qint64 fastFrequency() { return 1000; }
inline qint64 fastCounter() { return fastNow().fetch_add(50); }
inline const CounterSource& fastCounterSource()
{
    static const CounterSource source = {&fastFrequency, &fastCounter};
    return source;
}

// Sensor time runs a thousand times faster: zeroing (4 s) takes 4 ms.
class FastSimClock : public scpisim::SimClock
{
public:
    int64_t nowMs() const override
    {
        using namespace std::chrono;
        return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

inline scpisim::SimSensorIdentity identity(const char* model, const char* pid, const char* serial)
{
    scpisim::SimSensorIdentity id;
    id.model = model;
    id.usbProductId = pid;
    id.serialNumber = serial;
    return id;
}

inline void setArguments(const QStringList& extra)
{
    CAppOptions::resetForTesting();
    CAppOptions::load(QStringList{QStringLiteral("kvn_sensor_tests")} + extra,
                      QStringLiteral("/nonexistent/.kvnoptions.txt"));
}

// The stand-in VISA library loaded afresh, simulated sensors served by one
// server, and the trace log captured.
class ScpiSimFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setArguments({QStringLiteral("--no-portcheck")});
        VisaDevice::setLibraryDirectory(QString());
        ASSERT_TRUE(unloadLibraryOnceFree()) << "VISA objects of an earlier case still live";
        m_tracer.setTraceMask(0x1F);
        // The log is the process's: what earlier cases of this process left
        // in it (a run that ended after their checks) is not this case's.
        m_tracer.takeTraceEntries();
        ASSERT_TRUE(m_dir.isValid());
    }

    // A worker that an earlier case let go keeps its VISA objects until it
    // has ended and its deletion has come: a case that failed and left one
    // running must not fail the cases after it as well.
    static bool unloadLibraryOnceFree()
    {
        QElapsedTimer waited;
        waited.start();
        while (!VisaDevice::unloadLibraryForTesting()) {
            if (waited.elapsed() > 30000)
                return false;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        return true;
    }

    void TearDown() override
    {
        server.stop();
        CPrecisionTimer::setCounterSource(nullptr);
        qunsetenv("KVN_VISA_RESOURCES");
        CAppOptions::resetForTesting();
    }

    // Serves the sensor on a framed port mapped to its USB resource (and to
    // the extra resource names given). Call before startServer().
    quint16 serveUsb(const std::shared_ptr<scpisim::SimulatedScpiSensor>& sensor,
                     const QStringList& extraResources = {})
    {
        const quint16 port = server.addEndpoint(sensor, scpisim::SimTransport::Framed);
        EXPECT_NE(port, 0);
        m_resourceLines += scpisim::resourceFileLine(scpisim::usbResourceName(sensor->identity()), port);
        for (const QString& r : extraResources)
            m_resourceLines += scpisim::resourceFileLine(r.toStdString(), port);
        return port;
    }

    void startServer()
    {
        ASSERT_TRUE(server.start());
        writeResourceFile(m_resourceLines);
    }

    void writeResourceFile(const std::string& text)
    {
        const QString path = m_dir.filePath(QStringLiteral("resources.txt"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.data(), qint64(text.size()));
        f.close();
        qputenv("KVN_VISA_RESOURCES", path.toLocal8Bit());
    }

    // Trace lines since the last call, without their time stamps.
    QStringList traces()
    {
        QStringList lines;
        for (const TraceEntry& e : m_tracer.takeTraceEntries())
            lines << e.text.mid(14);
        return lines;
    }

    Tracer m_tracer;
    QTemporaryDir m_dir;
    scpisim::ScpiSimServer server;
    std::string m_resourceLines;
};

// The stand-in legacy driver without sensors, fast timing and a private
// registry store.
inline void startLegacyDriver(const QTemporaryDir& dir)
{
    // The test's own set-up, not window code.
    const deviceio::AllowOnThisThread setUp;
    vkwmxz_close_session(0);
    WmxSimReset();
    WmxSimSetTiming(20, 2, 50);
    kvnreg::RegistryStore::setSystemPath((dir.path() + "/registry.ini").toStdString());
    vkwmxz_setTimeout(5000);
}

// The stand-in driver's handle behind an adapter session (0 without one).
inline int32_t driverHandle(int32_t session)
{
    VkwmxzSession* s = V2N(session);
    if (!s)
        return 0;
    const int32_t h = s->handles[0];
    kvnwin32::LeaveCriticalSection(&s->lock);
    return h;
}

// The commands the stand-in driver received on a handle, in order.
inline std::vector<std::string> driverCommands(int32_t handle)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < WmxSimCommandCount(handle); ++i) {
        char buf[1100];
        WmxSimCommand(handle, i, buf, sizeof buf);
        out.push_back(buf);
    }
    return out;
}

inline void stopLegacyDriver()
{
    const deviceio::AllowOnThisThread tearDown;
    vkwmxz_close_session(0);
    vkwmxz_setTimeout(VKWMXZ_DEFAULT_TIMEOUT_MS);
    kvnreg::RegistryStore::setSystemPath("");
}

} // namespace sensortest

#endif
