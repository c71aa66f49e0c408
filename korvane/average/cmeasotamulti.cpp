/*
 * Adapts the multi-channel worker to OTA single readings, where one fetch yields three antenna
 * powers. Only the device calls and the record type are its own; settings arrive under the thread
 * mutex and the base class's queue takes the readings.
 */
#include "average/cmeasotamulti.h"

#include "sensor/device/cdevicevisa.h"

CMeasOTAMulti::CMeasOTAMulti(QObject* parent, const QVector<CDeviceVisa*>& devices, int queueCapacity)
    : CMeasChannelQueue<COTAMultiMeasResult>(parent, devices, queueCapacity)
{
}

CMeasOTAMulti::~CMeasOTAMulti()
{
    // The run calls this class's channel functions up to its end.
    stopAndWait();
}

void CMeasOTAMulti::setSettings(const QVector<CContAvSettings>& configs)
{
    // A list of the wrong length leaves the old records and the flag untouched and does not wake
    // the run.
    if (configs.size() != channelCount())
        return;
    {
        std::lock_guard<std::mutex> lock(threadMutex());
        m_configs = configs;
        m_settingsChanged.store(true);
    }
    wakeRun();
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
    // The count travels beside the record, since r.averageCount is not filled in here;
    // queueReading() turns the code into the answer.
    const int code = device->FetchOTASingleIfReady(&r.antenna1, &r.antenna2, &r.antenna3, &count, &r.aperture);
    return queueReading(code, r, channel, count, config, device, timer);
}
