#ifndef KVN_SENSOR_CTRACESETTINGS_H
#define KVN_SENSOR_CTRACESETTINGS_H

#include <QString>

#include <cstdint>

// Settings of the trace (power over time) mode; the trace threads fill it,
// SetupTrace only reads it.
class CTraceSettings
{
public:
    double frequency = 1e9;            // Hz
    double offset = 0;                 // dB, 0 switches the offset correction off
    double traceTime = 1e-3;           // s
    double triggerLevel = -20;         // dBm
    double triggerHysteresis = 0;
    double traceOffset = 0;            // s, first point relative to the trigger
    double triggerDelay = 0;           // s
    double triggerHoldoff = 0;         // s
    double triggerDropout = 0;         // s
    qint32 triggerSlope = 1;           // not 0: rising
    qint32 triggerSource = 0;          // 0 INT, 1 EXT, 2/3 EXT2 low/high impedance, 4 INT2, 5 INT3
    qint32 triggerMasterPort = 0;      // 0 off, 1 EXT1, 2 EXT2
    qint32 triggerMode = 2;            // 1 auto, 2/3 triggered, 4 free run
    qint32 averageCount = 1;           // 0 counts as 1, at most 65536
    qint32 points = 256;               // 1..8192
    bool gammaEnabled = false;
    double gammaMagnitude = 0;
    double gammaPhase = 0;
    bool sParaEnabled = false;
    qint32 sParaDevice = 0;
    bool ota = false;
    quint8 otaChannels = 7;            // bit 0..2: channel 1..3
    bool pulseAnalysis = false;
    qint32 pulseAlgorithm = 0;         // 0 histogram, 1 integration, 2 peak
    bool equivalentSampling = false;
    double lowReference = 10;          // %
    double highReference = 90;         // %
    double durationReference = 50;     // %
    bool referencesInVoltage = false;
    QString extraCommands;             // sensor commands separated by ";"
};

#endif
