#ifndef KVN_SENSOR_CTRACERESULT_H
#define KVN_SENSOR_CTRACERESULT_H

#include <QDateTime>
#include <QString>

// One trace with the pulse values of the sensor's pulse analysis. The caller
// keeps one record (three arrays of 8192 values) for the life of its thread.
class CTraceResult
{
public:
    static constexpr int maxPoints = 8192;

    qint32 points = 0;
    double values0[maxPoints] = {};    // W, average (OTA: channel 1)
    double values1[maxPoints] = {};    // W, max hold (OTA: channel 2)
    double values2[maxPoints] = {};    // W, random samples (OTA: channel 3)
    double displayFloor = 0;           // dBm
    bool overload = false;
    QString status;
    bool pulseValid = false;
    double dutyCycle = 0;
    double pulseDuration = 0;
    double pulsePeriod = 0;
    double riseDuration = 0;
    double riseOccurrence = 0;
    double riseOvershoot = 0;
    double fallDuration = 0;
    double fallOccurrence = 0;
    double fallOvershoot = 0;
    double powerAverage = 0;
    double powerMin = 0;
    double powerMax = 0;
    double pulseTop = 0;
    double pulseBase = 0;
    double lowRefPower = 0;
    double highRefPower = 0;
    double refPower = 0;
    bool equivalentSamplingAuto = false;
    double samplePeriod = 0;
    double timestamp = 0;              // s of the caller's timer
    qint32 durationMs = 0;
    QDateTime startTime;
};

#endif
