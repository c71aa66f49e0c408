#ifndef KVN_SENSOR_CTRACEPULSEDATA_H
#define KVN_SENSOR_CTRACEPULSEDATA_H

#include "sensor/records/ctraceresult.h"

// The sensor's pulse analysis of one trace, copied as one block from the
// trace thread to its window and on to the trace plot. A value that is not
// a number was not measured.
class CTracePulseData
{
public:
    bool pulseValid = false;
    double dutyCycle = 0;               // %
    double pulseDuration = 0;           // s
    double pulsePeriod = 0;             // s
    double riseDuration = 0;            // s
    double riseOccurrence = 0;          // s on the trace's time axis
    double riseOvershoot = 0;           // %
    double fallDuration = 0;            // s
    double fallOccurrence = 0;          // s on the trace's time axis
    double fallOvershoot = 0;           // %
    double powerAverage = 0;            // W
    double powerMin = 0;                // W
    double powerMax = 0;                // W
    double pulseTop = 0;                // W
    double pulseBase = 0;               // W
    double lowRefPower = 0;             // W
    double highRefPower = 0;            // W
    double refPower = 0;                // W, mid reference
    bool highResolution = false;        // equivalent sampling was active
    double transitionSamplePeriod = 0;  // s

    static CTracePulseData fromResult(const CTraceResult& r)
    {
        CTracePulseData p;
        p.pulseValid = r.pulseValid;
        p.dutyCycle = r.dutyCycle;
        p.pulseDuration = r.pulseDuration;
        p.pulsePeriod = r.pulsePeriod;
        p.riseDuration = r.riseDuration;
        p.riseOccurrence = r.riseOccurrence;
        p.riseOvershoot = r.riseOvershoot;
        p.fallDuration = r.fallDuration;
        p.fallOccurrence = r.fallOccurrence;
        p.fallOvershoot = r.fallOvershoot;
        p.powerAverage = r.powerAverage;
        p.powerMin = r.powerMin;
        p.powerMax = r.powerMax;
        p.pulseTop = r.pulseTop;
        p.pulseBase = r.pulseBase;
        p.lowRefPower = r.lowRefPower;
        p.highRefPower = r.highRefPower;
        p.refPower = r.refPower;
        p.highResolution = r.equivalentSamplingAuto;
        p.transitionSamplePeriod = r.samplePeriod;
        return p;
    }
};

#endif
