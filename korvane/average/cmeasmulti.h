#ifndef KVN_AVERAGE_CMEASMULTI_H
#define KVN_AVERAGE_CMEASMULTI_H

#include "average/measmultichannel.h"
#include "sensor/records/csqmsettings.h"

// One reading of one channel of the multi-channel window.
struct CMultiMeasResult {
    qint32 channel = 0;
    double average = 0;       // W
    double peak = 0;          // W; the average on models without peak values
    double offset = 0;        // dB, the channel's level offset at the time
    qint32 averageCount = 0;
    double aperture = 0;      // s
    double minPower = 0;      // W, the sensor's lower limit
    double time = 0;          // s on the run's stopwatch
};

// The worker of the multi-channel window: continuous average on every
// enabled channel, each channel's readings queued as they come, and the
// status LED of one sensor blinking on request.
class CMeasMulti : public CMeasChannelQueue<CMultiMeasResult>
{
    Q_OBJECT
public:
    // The capacity is the class's unless a test asks for another.
    CMeasMulti(QObject* parent, const QVector<CDeviceVisa*>& devices, int queueCapacity = kQueueCapacity);
    ~CMeasMulti() override;

    // GUI thread. Ignored unless there is one record per channel. An
    // identification only sets the LEDs (the running sensors keep their
    // set-up); anything else configures the sensors again. Neither request
    // cancels the other.
    void setSettings(const QVector<CContAvSettings>& configs, const CSQMSettings& sqm, bool identify);
    CSQMSettings sqmSettingsCopy();

    // What the worker uses until the window hands its own over: reference
    // frequency and resolution bandwidth 10 MHz, everything else 0.
    static CSQMSettings defaultSqmSettings();

protected:
    void takeExtraSettings() override;
    bool servesIdentify() const override { return true; }
    QString runName() const override { return tr("Multi Channel"); }
    bool setupChannel(CDeviceVisa* device, const CContAvSettings& config) override;
    bool initiateChannel(CDeviceVisa* device) override;
    Fetch fetchChannel(int channel, CDeviceVisa* device, const CContAvSettings& config,
                       const CPrecisionTimer& timer) override;

private:
    CSQMSettings m_sqm;       // guarded by the thread mutex
    CSQMSettings m_sqmLocal;  // the worker's copy
};

#endif
