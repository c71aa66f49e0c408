// The calibration data set a simulated sensor holds from the start: one the
// program's own reader takes, with the identity of the sensor's table row
// and one S-parameter profile, so "Initialize from Sensor" works on every
// simulated model.
#include "scpisim/calibrationset.h"

#include <tavendra/ctavendrautil.h>

namespace scpisim {

namespace {

// A 10 dB attenuator at three frequencies: (re, im) of S11, S12, S21, S22.
struct SParaPoint {
    double frequency;
    double s[4][2];
};
// S12 equals S21 in each row, as for a reciprocal two-port. The magnitude 0.3125 at 1 GHz is
// 20*log10(0.3125), about -10.1 dB, and 0.25 at 4 GHz is about -12 dB. All S values are multiples
// of 1/64, so binary floating point holds them exactly.
const SParaPoint kAttenuator[] = {
    {1e9, {{0.125, -0.0625}, {0.3125, 0.0}, {0.3125, 0.0}, {0.0625, 0.03125}}},
    {2e9, {{0.125, 0.0}, {0.3125, -0.015625}, {0.3125, -0.015625}, {0.0625, 0.0}}},
    {4e9, {{0.1875, 0.0625}, {0.25, 0.0}, {0.25, 0.0}, {0.125, 0.0}}},
};

} // namespace

// Only the name and serial number vary; everything else is fixed, so equal arguments fill the set
// with equal values. Each count is set before the entries it covers, and their indices run from 0
// to count - 1, so a changed count needs matching entries.
CTavendra simulatedCalibrationSet(const std::string& sensorName, const std::string& serialNumber)
{
    using namespace tavendra;
    CTavendra set;
    set.SetSensorName(sensorName);
    set.SetStockNumber("1424.6721.02");
    set.SetSerialNumber(serialNumber);
    set.SetCalDate(&kAbs, "2026-03-01");
    set.SetCalLab(&kAbs, "Lab 3");
    set.SetCalEng(&kAbs, "J. Doe");
    set.SetChannelNumber(1);
    set.SetZeroDefaultConfigNumber(1);
    set.SetZeroDefault(0, 0, {0.5, -0.25});
    set.SetDiodeParam(0, DiodeParam{1000, 5, 1.0625f, 0.5f, 0.25f, 0.125f, 2, 1e-12f});
    // Two points, indices 0 and 1, at 1 and 2 GHz; the reflection data below uses the same two,
    // while the S-parameter table goes on to 4 GHz.
    set.SetAbsoCalPointNumber(2, 0);
    set.SetAbsoFreq(0, 1e9);
    set.SetAbsoFreq(1, 2e9);
    set.SetAbsoCF(0, 0, 0, {1.0, 0.01});
    set.SetAbsoCF(1, 0, 0, {0.75, 0.02});
    set.SetReflCalPointNumber(2, 0);
    set.SetReflFreq(0, 1e9);
    set.SetReflFreq(1, 2e9);
    set.SetReflCoeff(0, 0, CTavendra::ValueTriple(0.125, -0.0625, 0.01));
    set.SetReflCoeff(1, 0, CTavendra::ValueTriple(0.25, 0.5, 0.02));
    set.SetIntPolyType(3);
    set.SetIntPolyDegree(2);
    // The constant is above the int32_t maximum, so the cast keeps its bit pattern and the value
    // passed is negative, -2147483647.
    set.SetSParaCorrDef(static_cast<int32_t>(0x80000001u));
    set.SetSParaDefaultDevice(0);
    set.SetSParaDeviceNumber(1);
    set.SetSPDMnemonic(0, "ATT10");
    set.SetSParaMinPower(0, 1e-9);
    set.SetSParaMaxPower(0, 0.125);
    // Taken from the table, so the count and the loop below follow when a row is added.
    set.SetSParaFreqNumber(0, int32_t(std::size(kAttenuator)));
    for (size_t i = 0; i < std::size(kAttenuator); ++i) {
        const SParaPoint& p = kAttenuator[i];
        const int32_t k = int32_t(i);
        set.SetSParaFreq(0, k, p.frequency);
        // The third number is not in the table: all four parameters get the same 1/128 at every
        // frequency.
        set.SetSParaValue(0, k, &kS11, CTavendra::ValueTriple(p.s[0][0], p.s[0][1], 0.0078125));
        set.SetSParaValue(0, k, &kS12, CTavendra::ValueTriple(p.s[1][0], p.s[1][1], 0.0078125));
        set.SetSParaValue(0, k, &kS21, CTavendra::ValueTriple(p.s[2][0], p.s[2][1], 0.0078125));
        set.SetSParaValue(0, k, &kS22, CTavendra::ValueTriple(p.s[3][0], p.s[3][1], 0.0078125));
    }
    return set;
}

std::string defaultCalibrationBlock(const SimSensorIdentity& identity)
{
    // An identity without a table type is named by its model instead, so the set's sensor name is
    // empty only if both are.
    const CTavendra set = simulatedCalibrationSet(identity.tableType.empty() ? identity.model : identity.tableType,
                                                  identity.serialNumber);
    std::string block;
    CTavendraUtil::StoreTVDToBuffer2(set, block, '3', '0');
    return block;
}

} // namespace scpisim
