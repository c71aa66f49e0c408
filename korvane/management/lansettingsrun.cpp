/*
 * Writes one set of network settings to a sensor on its own thread. run() connects, writes and
 * disconnects, emits done() with the outcome, then stays in settle(), so that the thread ends only
 * after the pause. requestAbort() works through an atomic flag and the device's own abort. A
 * process-wide hook, guarded by a mutex, lets tests stop the run at each phase.
 */
#include "management/lansettingsrun.h"

#include "windowbase/threaddisposal.h"

#include <memory>
#include <mutex>

namespace {

// The pause of the device layer, which tests speed up.
class DevicePause : public CDeviceVisa
{
public:
    static void wait(unsigned int microseconds) { pause(microseconds); }
};

constexpr unsigned int kSettleUs = 1000000;
constexpr unsigned int kSettleSliceUs = 10000;

using PhaseHook = std::function<void(LanSettingsRun::Phase)>;

std::mutex s_hookMutex;
std::shared_ptr<const PhaseHook> s_phaseHook;

} // namespace

std::atomic<int> LanSettingsRun::s_live{0};

void LanSettingsRun::setPhaseHookForTesting(std::function<void(Phase)> hook)
{
    std::lock_guard<std::mutex> lock(s_hookMutex);
    s_phaseHook = hook ? std::make_shared<const PhaseHook>(std::move(hook)) : nullptr;
}

void LanSettingsRun::reach(Phase phase)
{
    // The hook is copied under the lock and called outside it: a test may hold the thread inside
    // the hook while another thread sets a new one, and the shared pointer keeps the running one
    // alive.
    std::shared_ptr<const PhaseHook> hook;
    {
        std::lock_guard<std::mutex> lock(s_hookMutex);
        hook = s_phaseHook;
    }
    if (hook)
        (*hook)(phase);
}

void LanSettingsRun::settle()
{
    // 1000000 in steps of 10000 gives 100 slices, and the abort flag is looked at before each of
    // them.
    for (unsigned int waited = 0; waited < kSettleUs && !m_abort.load(); waited += kSettleSliceUs)
        DevicePause::wait(kSettleSliceUs);
}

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
    bool opened = false;
    if (!m_abort.load()) {
        // An abort from here on is held by the device: the opening gives up.
        reach(Opening);
        opened = m_device.device_connect(&inUse);
    }
    if (!opened) {
        m_device.traceErrorContext();
        outcome = NotConnected;
    } else {
        reach(Opened);
        const Settings& s = m_settings;
        if (!m_device.setNetworkConfig(s.name, s.host, s.domain, s.ip, s.mask, s.gateway, s.mode)) {
            m_device.traceErrorContext();
            outcome = NotWritten;
        }
        reach(LineWritten);
        m_device.device_disconnect();
    }
    emit done(outcome);
    reach(Settling);
    settle();
}
