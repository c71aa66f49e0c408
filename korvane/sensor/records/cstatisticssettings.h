#ifndef KVN_SENSOR_CSTATISTICSSETTINGS_H
#define KVN_SENSOR_CSTATISTICSSETTINGS_H

#include <QList>
#include <QString>
#include <QtGlobal>

struct CStatisticsSettings {
    double frequency = 1e9;         // Hz
    double offset = 0;              // dB
    qint32 sampleCount = 1000000;
    double referenceLevel = -30;    // dBm, lowest level of the window
    double range = 50;              // dB, width of the window
    qint32 function = 0;            // 0 or 1 CCDF, 2 CDF, 3 PDF
    bool gammaEnabled = false;
    double gammaMagnitude = 0;
    double gammaPhase = 0;
    bool sParaEnabled = false;
    qint32 sParaDevice = 0;
};

struct CStatisticsResult {
    QList<double> yValues;          // CCDF/CDF in percent or PDF density
    QList<double> powerLevels;      // dBm
    double meanPower = 0;           // W; 0 from new-generation sensors
    double timestamp = 0;
    bool overload = false;
    QString status;
};

#endif
