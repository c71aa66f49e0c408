#ifndef KVN_SQM_TESTS_SQMTESTSUPPORT_H
#define KVN_SQM_TESTS_SQMTESTSUPPORT_H

// Helpers of the frequency-selective tests: the simulated frequency-selective
// sensor served through the stand-in VISA library, the ACLR worker's signals
// and what the ACLR window tells the main window and the data sinks.

#include "workertestsupport.h"
#include "sensortestsupport.h"

#include "sqm/cdlgsqmaclr.h"
#include "sensor/device/cdevicevisa.h"
#include "sqm/csqmaclrmeas.h"
#include "windowevents.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace sqmtest {

using workertest::waitUntil;

// The sensor with a gate in the connect step, or a connect that reports
// the sensor in use by another program.
class GatedDevice : public CDeviceVisa
{
public:
    bool gateConnect = false;
    bool inUseByOthers = false;
    std::atomic<bool> waiting{false};
    std::atomic<bool> release{false};
    std::atomic<int> disconnects{0};

    bool device_connect(bool* inUse) override
    {
        if (inUseByOthers) {
            *inUse = true;
            return false;
        }
        if (gateConnect) {
            waiting = true;
            while (!release.load())
                QThread::msleep(1);
        }
        return CDeviceVisa::device_connect(inUse);
    }
    bool device_disconnect() override
    {
        ++disconnects;
        return CDeviceVisa::device_disconnect();
    }
};

const char* const kType = "WMX-Z90";
const char* const kSerial = "900001";

// One simulated frequency-selective sensor, served before each test.
class SqmSimFixture : public sensortest::ScpiSimFixture
{
protected:
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        sensor = std::make_shared<scpisim::SimulatedScpiSensor>(sensortest::identity("SQMS-6", "0x0090", kSerial),
                                                                std::make_shared<sensortest::FastSimClock>());
        serveUsb(sensor);
        startServer();
    }
    void TearDown() override
    {
        CDeviceWmxZ::resetForTesting();
        ScpiSimFixture::TearDown();
    }

    std::vector<std::string> received() const { return sensor->receivedCommands(); }
    // Position of the first command at or after from; -1 when not sent.
    int indexOf(const std::string& command, int from = 0) const
    {
        const std::vector<std::string> r = received();
        if (from < 0 || from > int(r.size()))
            return -1;
        const auto it = std::find(r.begin() + from, r.end(), command);
        return it == r.end() ? -1 : int(it - r.begin());
    }
    bool sentAny(const std::string& prefix) const
    {
        for (const std::string& c : received())
            if (c.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

    // A filter-type setting (the status read-back asks "SENS:BAND:RES:TYPE?").
    bool sentFilterType() const { return sentAny("SENS:BAND:RES:TYPE ") || sentAny("SENS:BAND:RES:TYPE:AUTO"); }

    std::shared_ptr<scpisim::SimulatedScpiSensor> sensor;
};

// The worker's signals queued into the test's thread, as the window gets them.
class AclrThreadEvents : public QObject
{
    Q_OBJECT
public:
    explicit AclrThreadEvents(CSQMAclrMeas* thread)
    {
        connect(thread, &QThread::started, this, [this] { events << QStringLiteral("started"); });
        connect(thread, &QThread::finished, this, [this] { events << QStringLiteral("finished"); });
        connect(thread, &CMeasThread::meas_error, this, [this] { events << QStringLiteral("meas_error"); });
        connect(thread, &CMeasThread::settings_applied, this,
                [this] { events << QStringLiteral("settings_applied"); });
        connect(thread, &CMeasThread::zero_begin, this, [this] { events << QStringLiteral("zero_begin"); });
        connect(thread, &CMeasThread::zero_end, this, [this] { events << QStringLiteral("zero_end"); });
        connect(thread, &CMeasThread::zero_error, this, [this] { events << QStringLiteral("zero_error"); });
    }
    int count(const char* name) const { return events.count(QLatin1String(name)); }
    bool finished() const { return events.contains(QStringLiteral("finished")); }

    QStringList events;
};

using kvntest::SinkValue;
using AclrWindowEvents = kvntest::WindowEvents;

} // namespace sqmtest

#endif
