#ifndef KVN_SENSOR_CTIMESLOTSETTINGS_H
#define KVN_SENSOR_CTIMESLOTSETTINGS_H

#include <QList>
#include <QString>
#include <QtGlobal>

struct CTimeslotSettings {
    double frequency = 1e9;         // Hz
    double offset = 0;              // dB
    double triggerLevel = -20;      // dBm
    double triggerHysteresis = 0;   // dB
    double triggerHoldoff = 0;      // s
    double triggerDropout = 0;      // s
    qint32 triggerSlope = 1;        // 0 negative, else positive
    // 1 external, 4 internal, 5 second external input (low impedance),
    // 6 second external input with high impedance.
    qint32 triggerSource = 4;
    qint32 averageCount = 1;        // 0 means 1
    qint32 slotCount = 8;
    double slotWidth = 0.000577;    // s
    double excludeStart = 0;        // s
    double excludeStop = 0;         // s
    double triggerDelay = 0;        // s
    bool gammaEnabled = false;
    double gammaMagnitude = 0;
    double gammaPhase = 0;
    bool sParaEnabled = false;
    qint32 sParaDevice = 0;
};

struct CTimeslotResult {
    qint32 slotCount = 0;
    QList<double> averages;         // W per slot
    QList<double> peaks;            // W per slot
    double timestamp = 0;
    qint32 elapsedMs = 0;
    bool overload = false;
    QString status;
};

#endif
