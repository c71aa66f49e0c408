#ifndef KVN_SQM_CSQMANALYZERMEAS_H
#define KVN_SQM_CSQMANALYZERMEAS_H

#include "sqm/csqmcapturemeas.h"

// The worker of the I/Q analyzer window: captures I/Q records with the
// window's trigger. A capture that does not complete within the measurement
// time-out stays armed and is only reported (no_trigger, with the time it
// was armed); the sensor's corrections of the trigger level come back as
// trigger_changed after a configuration, its level limits as trigger_limits
// after every one.
class CSQMAnalyzerMeas : public CSQMCaptureMeas
{
    Q_OBJECT
public:
    // Level and limit changes below this are the sensor's rounding, in dB.
    static constexpr double kLevelTolerance = 0.001;

    CSQMAnalyzerMeas(QObject* parent, CDeviceVisa* device);
    ~CSQMAnalyzerMeas() override;

signals:
    void no_trigger(QDateTime armed);
    // The sensor's trigger level, minimum and maximum, dBm.
    void trigger_changed(double level, double minimum, double maximum);
    // The sensor's trigger level limits, dBm, after every configuration.
    void trigger_limits(double minimum, double maximum);

protected:
    QString configureTraceText() const override;
    // Mode 3 sets the trigger up without capturing.
    bool capturesInMode(const CSQMSignalCheckSettings& settings) const override { return settings.triggerMode != 3; }
    void beforeSetup() override;
    void sensorConfigured() override;
    Outcome handleCode(int code) override;

private:
    double m_requestedLevel = 0;
    double m_levelBefore = 0;
    double m_minBefore = 0;
    double m_maxBefore = 0;
};

#endif
