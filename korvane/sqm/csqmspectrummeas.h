#ifndef KVN_SQM_CSQMSPECTRUMMEAS_H
#define KVN_SQM_CSQMSPECTRUMMEAS_H

#include "sqm/csqmcapturemeas.h"

// The worker of the signal check window: captures the sensor's own FFT
// spectrum. A capture that does not complete within the measurement
// time-out ends the run with an error.
class CSQMSpectrumMeas : public CSQMCaptureMeas
{
    Q_OBJECT
public:
    CSQMSpectrumMeas(QObject* parent, CDeviceVisa* device);
    ~CSQMSpectrumMeas() override;

protected:
    QString configureTraceText() const override;
    Outcome handleCode(int code) override;
};

#endif
