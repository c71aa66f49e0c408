#ifndef KVN_SENSOR_CCONTAVSETTINGS_H
#define KVN_SENSOR_CCONTAVSETTINGS_H

#include <QString>
#include <QtGlobal>

// Settings of continuous average and of OTA single (the same record for both).
struct CContAvSettings {
    double frequency = 1e9;         // Hz
    double offset = 0;              // dB; correction on when not 0
    bool autoAveraging = true;
    quint32 averageCount = 1024;
    bool dutyCycleEnabled = false;
    double dutyCycle = 0.5;         // percent
    double aperture = 0.001;        // s
    bool gammaEnabled = false;
    double gammaMagnitude = 0.5;
    double gammaPhase = 0.5;        // degrees
    bool sParaEnabled = false;
    qint32 sParaDevice = 0;
    bool smoothing = false;
    QString extraCommands;          // sensor commands separated by ";"
    // Bits 0-2: receive antenna 1-3 on; 4-6: drive the transmit path of
    // antenna 1-3; 8-10: switch that transmit path on.
    quint16 otaFlags = 0x00FF;
    // Multi-channel windows: the channel takes part in the measurement; its
    // sensor's status LED blinks to identify it.
    bool channelEnabled = false;
    bool identify = false;

    bool operator==(const CContAvSettings& o) const
    {
        return frequency == o.frequency && offset == o.offset && autoAveraging == o.autoAveraging
               && averageCount == o.averageCount && dutyCycleEnabled == o.dutyCycleEnabled
               && dutyCycle == o.dutyCycle && aperture == o.aperture && gammaEnabled == o.gammaEnabled
               && gammaMagnitude == o.gammaMagnitude && gammaPhase == o.gammaPhase
               && sParaEnabled == o.sParaEnabled && sParaDevice == o.sParaDevice && smoothing == o.smoothing
               && extraCommands == o.extraCommands && otaFlags == o.otaFlags
               && channelEnabled == o.channelEnabled && identify == o.identify;
    }
    bool operator!=(const CContAvSettings& o) const { return !(*this == o); }
};

struct CContAvResult {
    double average = 0;             // W
    double peak = 0;                // W; the average on models without peak values
    qint32 averageCount = 0;
    double aperture = 0;            // s
    double timestamp = 0;           // s of the caller's timer
    bool overload = false;
    QString status;                 // empty when the sensor reported no error
};

struct COTASingleResult {
    double power1 = 0;              // W; NaN without a valid value
    double power2 = 0;
    double power3 = 0;
    qint32 averageCount = 0;
    double aperture = 0;
    double timestamp = 0;
    bool overload = false;
    QString status;
};

#endif
