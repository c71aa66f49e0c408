#ifndef KVN_DISPLAYS_CREADINGFORMAT_H
#define KVN_DISPLAYS_CREADINGFORMAT_H

#include <QString>

// Turns one reading into the number and unit texts of a readout: SI prefix
// for W and V, as many decimals as the sensor resolves near the bottom of its
// range, a floor for the logarithmic units, the minus sign U+2212 and no
// minus before a zero. The prefix and digit count keep a little hysteresis
// from one value to the next, so readouts keep one object per shown value.
// A plain value class; copies are independent.
//
// Unit modes: 0 W, 1 dBm, 2 dBW, 3 dB, 4 %, 5 V, 6 dBµV.
class CReadingFormat
{
public:
    CReadingFormat();

    // n clamped to 1..4 (1 = "1 dB" ... 4 = "0.001 dB").
    void setResolution(int n);
    // Lower end of the sensor's range in the value's unit, at least 1e-18; a
    // value that is no finite number keeps the previous minimum.
    void setRangeMin(double x);
    void setValue(double x);
    // Both texts are "???" for a mode outside 0..6; a value that is no finite
    // number gives "---" with the mode's plain unit. Null pointers are skipped.
    void formatReading(int mode, QString* text, QString* unit) const;

    double getValue() const { return value; }
    int getPower() const { return power; }
    int getDecimals() const { return decimals; }
    int getLowestPower() const { return lowestPower; }
    double getRangeMin() const { return rangeMin; }
    double getFloorLevel() const { return floorLevel; }
    int getResolution() const { return resolution; }

    // The prefix of a power of ten that is a multiple of 3, "?" otherwise.
    static QString prefixOf(int power);

private:
    void updateLowestPower();
    void selectPower();
    void updateDecimals();
    // The display floor of modes 1, 2 and 6 in dBm, moved one step toward 0.
    double floorWithStep(double floor) const;

    double value;
    qint32 power;
    qint32 decimals;
    qint32 previousPower;
    qint32 digitIndex;
    bool hasDigitIndex;   // no previous digit index before the first value
    qint32 lowestPower;
    double rangeMin;
    double floorLevel;
    qint32 resolution;
};

#endif
