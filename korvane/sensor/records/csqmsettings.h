#ifndef KVN_SENSOR_CSQMSETTINGS_H
#define KVN_SENSOR_CSQMSETTINGS_H

// Value records of the frequency-selective sensor: its own settings, the
// status it reports beside each result, and the ACLR and signal-check set-ups
// and results.

#include <QDateTime>
#include <QPair>
#include <QString>
#include <QVector>

class CSQMSettings
{
public:
    enum ClockSource { ClockInternal = 0, ClockRefIo = 1, ClockClkIo = 2, ClockUsb = 3 };
    enum Attenuation { AttenuationAuto = 0, Attenuation0dB = 1, Attenuation30dB = 2 };
    enum Filter { FilterAuto = 0, FilterFlat = 1, FilterNormal = 2, FilterLte = 3, Filter3Gpp = 4 };
    enum Averaging { AveragingPower = 0, AveragingVideo = 1, AveragingLinear = 2 };

    qint32 referenceClockSource = ClockInternal;
    double referenceFrequency = 10e6;   // Hz, sent only with an external source
    qint32 attenuationMode = AttenuationAuto;
    bool frequencyTracking = false;
    qint32 filterType = FilterAuto;
    double resolutionBandwidth = 1e6;   // Hz
    qint32 averagingType = AveragingPower;
};

class CSQMStatus
{
public:
    bool valid = false;
    qint32 filterCode = 5;   // 1 flat, 2 normal, 3 LTE, 4 3GPP, 5 none of them
    double resolutionBandwidth = 0;
    bool tracking = false;
    double trackingFrequency = 0;
    double attenuation = 0;
};

class CSQMAclrSettings
{
public:
    double frequency = 1e9;   // Hz
    double offset = 0;        // dB
    // The set-up takes these two through the copy of the sensor settings:
    // the filter type stays automatic in this mode, and the bandwidth is
    // the ACLR window's own.
    qint32 filterType = CSQMSettings::FilterAuto;
    double bandwidth = 10e6;  // Hz
    // Carried with the program-wide corrections; not sent in this mode.
    bool gammaEnabled = false;
    double gammaMagnitude = 0;
    double gammaPhase = 0;
    bool sParaEnabled = false;
    qint32 sParaDevice = 1;
    // SCPI commands separated by ";", sent after the set-up.
    QString extraCommands;
};

class CSQMAclrResult
{
public:
    QVector<double> values;   // the five values in the sensor's order
    bool overload = false;
    QString statusText;
    double timeStamp = 0;     // s of the caller's timer
};

class CSQMSignalCheckSettings
{
public:
    double frequency = 1e9;     // Hz
    double offset = 0;          // dB
    double recordLength = 1024; // samples
    bool iqData = false;        // I/Q samples instead of a magnitude spectrum
    // Carried with the program-wide corrections; not sent in this mode.
    bool gammaEnabled = false;
    double gammaMagnitude = 0;
    double gammaPhase = 0;
    bool sParaEnabled = false;
    qint32 sParaDevice = 0;
    QString extraCommands;
    bool triggerSettingsOn = false;
    qint32 triggerMode = 0;     // 1..3 by source, 4 immediate
    qint32 triggerSource = 0;   // 0 INT, 1 EXT, 2/3 EXT2 low/high impedance, 4 INT2, 5 INT3
    qint32 slope = 1;           // 1 positive
    double triggerDelay = 0;    // s
    double dropoutTime = 0;     // s
    double holdoff = 0;         // s
    double hysteresis = 0;      // dB
    double triggerLevel = -30;  // dBm
};

class CSQMSignalCheckResult
{
public:
    QVector<double> spectrum;               // dBm per bin, mean of the last spectra
    QVector<QPair<float, float>> iqSamples; // I, Q
    double sampleRate = 0;                  // Hz
    bool overload = false;
    QString statusText;
    double timeStamp = 0;                   // s of the caller's timer
    qint32 duration = 0;                    // ms from the call to the result
    QDateTime acquisitionStart;
};

#endif
