#include "management/lansettingsrun.h"

#include "windowbase/threaddisposal.h"

namespace {

// The device with the pause of the device layer, which tests speed up.
class Settle : public CDeviceVisa
{
public:
    static void afterWrite() { pause(1000000); }
};

} // namespace

std::atomic<int> LanSettingsRun::s_live{0};

LanSettingsRun::LanSettingsRun(const QString& type, const QString& serial, const QString& sensorHost,
                               const Settings& settings)
    : m_settings(settings)
{
    m_device.SetSensorType(type);
    m_device.SetSerialNumber(serial);
    m_device.SetSensorHost(sensorHost);
    ++s_live;
}

LanSettingsRun::~LanSettingsRun()
{
    // Deleted only once ended (letGo or the window's wait for done).
    requestAbort();
    wait();
    --s_live;
}

void LanSettingsRun::requestAbort()
{
    m_abort.store(true);
    m_device.abortIo();
}

void LanSettingsRun::letGo(LanSettingsRun* run)
{
    if (!run)
        return;
    run->requestAbort();
    deleteWhenFinished(run);
}

void LanSettingsRun::run()
{
    bool inUse = false;
    Outcome outcome = Written;
    if (m_abort.load() || !m_device.device_connect(&inUse)) {
        m_device.traceErrorContext();
        outcome = NotConnected;
    } else {
        const Settings& s = m_settings;
        if (!m_device.setNetworkConfig(s.name, s.host, s.domain, s.ip, s.mask, s.gateway, s.mode)) {
            m_device.traceErrorContext();
            outcome = NotWritten;
        }
        m_device.device_disconnect();
    }
    emit done(outcome);
    if (!m_abort.load())
        Settle::afterWrite();
}
