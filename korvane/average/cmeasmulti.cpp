/*
 * Adapts the multi-channel worker to continuous average: set-up, initiation and fetching per
 * channel, plus the frequency-selective settings these sensors take. Those settings exist twice,
 * as the window's copy under the thread mutex and as the worker's own copy, which set-ups read
 * without locking.
 */
#include "average/cmeasmulti.h"

#include "sensor/device/cdevicevisa.h"

CMeasMulti::CMeasMulti(QObject* parent, const QVector<CDeviceVisa*>& devices, int queueCapacity)
    : CMeasChannelQueue<CMultiMeasResult>(parent, devices, queueCapacity)
    , m_sqm(defaultSqmSettings())
    , m_sqmLocal(defaultSqmSettings())
{
}

CSQMSettings CMeasMulti::defaultSqmSettings()
{
    CSQMSettings s;
    s.referenceFrequency = 1e7;
    s.resolutionBandwidth = 1e7;
    return s;
}

CMeasMulti::~CMeasMulti()
{
    // The worker reads the frequency-selective copies.
    stopAndWait();
}

void CMeasMulti::setSettings(const QVector<CContAvSettings>& configs, const CSQMSettings& sqm, bool identify)
{
    if (configs.size() != channelCount())
        return;
    {
        std::lock_guard<std::mutex> lock(threadMutex());
        // The records are replaced for an identification too; only the flag raised below differs.
        m_configs = configs;
        m_sqm = sqm;
        // Or'ed in: an identification must not cancel a set-up not yet applied.
        if (identify)
            m_identifyRequest.store(true);
        else
            m_settingsChanged.store(true);
    }
    // Called once the flag is up and the mutex is released, so a woken run finds the request in
    // place.
    wakeRun();
}

CSQMSettings CMeasMulti::sqmSettingsCopy()
{
    std::lock_guard<std::mutex> lock(threadMutex());
    return m_sqm;
}

// Takes no lock itself: m_sqm is guarded by the thread mutex, so the caller has to hold it.
void CMeasMulti::takeExtraSettings()
{
    m_sqmLocal = m_sqm;
}

bool CMeasMulti::setupChannel(CDeviceVisa* device, const CContAvSettings& config)
{
    return device->SetupSqmContav(config, &m_sqmLocal);
}

bool CMeasMulti::initiateChannel(CDeviceVisa* device)
{
    return device->InitContav();
}

CMeasMultiChannel::Fetch CMeasMulti::fetchChannel(int channel, CDeviceVisa* device, const CContAvSettings& config,
                                                  const CPrecisionTimer& timer)
{
    // A fresh record for each fetch, so no value of another channel or an earlier reading can
    // remain in it. The device's code is not judged here but goes to queueReading() with the
    // count.
    CMultiMeasResult r;
    int count = 0;
    const int code = device->FetchContavIfReady(&r.average, &r.peak, &count, &r.aperture);
    return queueReading(code, r, channel, count, config, device, timer);
}
