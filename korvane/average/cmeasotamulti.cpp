#include "average/cmeasotamulti.h"

#include "foundation/cprecisiontimer.h"
#include "sensor/cdevicevisa.h"

CMeasOTAMulti::CMeasOTAMulti(QObject* parent, const QVector<CDeviceVisa*>& devices, int queueCapacity)
    : CMeasMultiChannel(parent, devices)
    , m_queue(queueCapacity)
{
}

CMeasOTAMulti::~CMeasOTAMulti()
{
    stopAndWait();
}

void CMeasOTAMulti::setSettings(const QVector<CContAvSettings>& configs)
{
    if (configs.size() != channelCount())
        return;
    std::lock_guard<std::mutex> lock(threadMutex());
    m_configs = configs;
    m_settingsChanged.store(true);
}

bool CMeasOTAMulti::takeResult(COTAMultiMeasResult* result, double* time, int* pending)
{
    return takeChannelResult(m_queue, result, time, pending);
}

void CMeasOTAMulti::clearResults()
{
    m_queue.clear();
}

bool CMeasOTAMulti::putResult(const COTAMultiMeasResult& result)
{
    return m_queue.put(result, m_stopRequest);
}

void CMeasOTAMulti::discardQueued()
{
    clearResults();
}

bool CMeasOTAMulti::setupChannel(CDeviceVisa* device, const CContAvSettings& config)
{
    return device->SetupOTASingle(config);
}

bool CMeasOTAMulti::initiateChannel(CDeviceVisa* device)
{
    return device->InitOTASingle();
}

CMeasMultiChannel::Fetch CMeasOTAMulti::fetchChannel(int channel, CDeviceVisa* device,
                                                     const CContAvSettings& config, const CPrecisionTimer& timer)
{
    COTAMultiMeasResult r;
    int count = 0;
    switch (device->FetchOTASingleIfReady(&r.antenna1, &r.antenna2, &r.antenna3, &count, &r.aperture)) {
    case 0:
        break;
    case 4:
    case 5:
        return Fetch::NotReady;
    default:
        return Fetch::Failed;
    }
    r.channel = channel;
    r.averageCount = count;
    r.offset = config.offset;
    r.minPower = minPowerWatt(device->getMinPower());
    r.time = timer.elapsedSeconds();
    return putResult(r) ? Fetch::Delivered : Fetch::Stopped;
}
