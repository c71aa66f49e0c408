#ifndef KVN_AVERAGE_CMEASOTAMULTI_H
#define KVN_AVERAGE_CMEASOTAMULTI_H

#include "average/measmultichannel.h"

// One reading of one channel of the OTA multi-channel window: the three
// antenna paths of its sensor.
struct COTAMultiMeasResult {
    qint32 channel = 0;
    double antenna1 = 0;      // W
    double antenna2 = 0;
    double antenna3 = 0;
    double offset = 0;        // dB
    qint32 averageCount = 0;
    double aperture = 0;      // s
    double minPower = 0;      // W
    double time = 0;          // s on the run's stopwatch
};

// The worker of the OTA multi-channel window: OTA single readings on every
// enabled channel, queued as they come.
class CMeasOTAMulti : public CMeasChannelQueue<COTAMultiMeasResult>
{
    Q_OBJECT
public:
    CMeasOTAMulti(QObject* parent, const QVector<CDeviceVisa*>& devices, int queueCapacity = kQueueCapacity);
    ~CMeasOTAMulti() override;

    // GUI thread. Ignored unless there is one record per channel.
    void setSettings(const QVector<CContAvSettings>& configs);

protected:
    QString runName() const override { return tr("OTA Multi Channel"); }
    bool setupChannel(CDeviceVisa* device, const CContAvSettings& config) override;
    bool initiateChannel(CDeviceVisa* device) override;
    Fetch fetchChannel(int channel, CDeviceVisa* device, const CContAvSettings& config,
                       const CPrecisionTimer& timer) override;
};

#endif
