// Calibration data sets shared by the tests.
#ifndef TAVENDRA_TEST_FIXTURES_H
#define TAVENDRA_TEST_FIXTURES_H

#include "tavendra/ctavendra.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

// Two channels, every table and record filled with values that the buffer
// formats hold exactly (dyadic fractions, float-representable numbers).
inline CTavendra makeSmallSet()
{
    using namespace tavendra;
    CTavendra s;
    s.SetSensorName("NRP-T1");
    s.SetStockNumber("1234.5678.02");
    s.SetAttribute("A1");
    s.SetSerialNumber("100042");
    s.SetSerialNumberInternal("I-7");
    s.SetCalDate(&kAbs, "2026-03-01");
    // The angle brackets here, the ampersand in "cal.site" and the quotes in the second mnemonic
    // are markup characters, so a store that writes these texts as XML has to escape them to get
    // them back.
    s.SetCalLab(&kAbs, "Lab <1>");
    s.SetCalEng(&kAbs, "J. Doe");
    s.SetCalDate(&kSPar, "2026-03-02");
    s.SetExpiryDate("2027-03-01");
    s.SetCertificateNo("C-99");
    // Counts are set before the entries they size, here and for each table below. Keep that order
    // when adding a table.
    s.SetChannelNumber(2);
    s.SetZeroDefaultConfigNumber(1);
    s.SetZeroDefault(0, 0, {0.5, -0.25});
    s.SetZeroDefault(0, 1, {0.125, 0.0});
    s.SetDiodeParam(0, DiodeParam{1000, 5, 1.0625f, 0.5f, 0.25f, 0.125f, 2, 1e-12f});
    s.SetDiodeParam(1, DiodeParam{2000, 6, 1.125f, 0.5f, 0.25f, 0.125f, 3, 2e-12f});
    s.SetPerChannelModelParam(0, PerChannelModelParam{1e-12f, 2e-12f, 3e-12f, 50, 60});
    s.SetPerChannelModelParam(1, PerChannelModelParam{4e-12f, 5e-12f, 6e-12f, 70, 80});
    s.SetGlobalModelParam(GlobalModelParam{7e-12f, 0.5f, 0.75f});
    // The first number is -2^29, which a float holds exactly. The hostile input test checks
    // a_dither and the sensor name "NRP-T1" against these literals after a load, so change them
    // together.
    s.SetMiscNum(MiscNum{-536870912, 296.15f, 1e9f, 1e-10f, 0.1f});
    s.SetNoise(Noise{1e-9f, 1000});
    s.SetChannelDependentDitherImplemented(true);
    s.SetDitherParam(0, 0.25);
    s.SetDitherParam(1, -0.5);
    s.SetPropertyValue("cal.site", "Munich & co");
    s.SetPropertyValue("cal.station", "7");
    // The second count is 0, yet the entries below use index 0 in the middle place: a table
    // without a level axis still has one row there. The last index is the channel.
    s.SetAbsoCalPointNumber(2, 0);
    s.SetAbsoFreq(0, 1e9);
    s.SetAbsoFreq(1, 2e9);
    s.SetAbsoCF(0, 0, 0, {1.0, 0.01});
    s.SetAbsoCF(0, 0, 1, {0.998, 0.01});
    s.SetAbsoCF(1, 0, 0, {0.75, 0.02});
    s.SetAbsoCF(1, 0, 1, {0.5, 0.03});
    s.SetReflCalPointNumber(2, 0);
    s.SetReflFreq(0, 1e9);
    s.SetReflFreq(1, 3e9);
    s.SetReflCoeff(0, 0, CTavendra::ValueTriple(0.125, -0.0625, 0.01));
    s.SetReflCoeff(1, 0, CTavendra::ValueTriple(0.25, 0.5, 0.02));
    s.SetTempCalPointNumber(1, 2, 2);
    s.SetTempFreq(0, 1e9);
    s.SetTempTemp(0, 273.15);
    s.SetTempTemp(1, 323.15);
    s.SetTempLevel(0, 0.25);
    s.SetTempLevel(1, 0.5);
    s.SetTempCF(0, 0, 0, 0, {1.0, 0.001});
    // Only two of the 1 * 2 * 2 * 2 = 8 entries are set, at opposite corners, so a mixed-up index
    // order would move the second one.
    s.SetTempCF(0, 1, 1, 1, {0.99, 0.002});
    s.SetIntPolyType(3);
    s.SetIntPolyDegree(2);
    s.SetLinCalPointNumber(2);
    for (int ch = 0; ch < 2; ++ch) {
        s.SetLinLevel(ch, 0, 0.125);
        s.SetLinLevel(ch, 1, 0.5);
        s.SetLinCoeff(ch, 0, 0, 1.0);
        // Gives -0.5 for channel 0 and 0.5 for channel 1, the one value here that tells the two
        // channels apart.
        s.SetLinCoeff(ch, 0, 1, -0.5 + ch);
        s.SetLinCoeff(ch, 1, 2, 0.25);
        s.SetLinSigma(ch, 1, 0.0625);
    }
    // Sets bits 0 and 31. The literal is unsigned and above the int32_t range, so it is cast; the
    // stored number is negative.
    s.SetSParaCorrDef(static_cast<int32_t>(0x80000001u));
    s.SetSParaDefaultDevice(1);
    s.SetSParaDeviceNumber(2);
    s.SetSPDMnemonic(0, "ATT10");
    s.SetSParaDeviceFlags(0, CTavendra::sParaDev_writeProtected);
    s.SetSParaMinPower(0, 1e-6);
    s.SetSParaMaxPower(0, 0.5);
    s.SetSParaFreqNumber(0, 2);
    s.SetSParaFreq(0, 0, 1e9);
    s.SetSParaFreq(0, 1, 2e9);
    s.SetSParaValue(0, 0, &kS11, CTavendra::ValueTriple(0.0625, -0.03125, 0.01));
    s.SetSParaValue(0, 1, &kS21, CTavendra::ValueTriple(0.3125, 0.0, 0.02));
    // The second device has a name but no frequencies, which covers a device with an empty table.
    s.SetSPDMnemonic(1, "Adapter \"B\"");
    return s;
}

// Only what a V2 buffer carries: one device, one grid for the absolute and
// reflection data, no properties, noise or dither.
inline CTavendra makeV2Set()
{
    CTavendra s = makeSmallSet();
    s.SetSerialNumberInternal("");
    s.SetNoise(Noise{NAN, NAN});
    s.SetChannelDependentDitherImplemented(false);
    s.DeleteProperties();
    // Drops the second device. The default device was index 1, which no longer exists, so it is
    // set to 0 below.
    s.SetSParaDeviceNumber(1);
    s.SetSParaDeviceFlags(0, 0);
    s.SetSParaDefaultDevice(0);
    s.SetReflCalPointNumber(2, 0);
    // Moves the second reflection frequency from 3e9 to 2e9, so both grids are 1e9 and 2e9.
    s.SetReflFreq(1, 2e9);
    s.SetTempOffset(0.5f);
    return s;
}

// The report without its source version line, for comparing a parsed set.
inline std::string reportBody(const CTavendra& s)
{
    // Cuts through the first blank line; the 4 is the length of its two CRLF pairs. A report that
    // does not start with "Source " is returned whole.
    std::string r = s.Visualize();
    if (r.compare(0, 7, "Source ") == 0)
        r.erase(0, r.find("\r\n\r\n") + 4);
    return r;
}

// Reads in binary mode so that CRLF line ends arrive unchanged. A file that cannot be opened gives
// an empty string, not an error.
inline std::string readTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
}

#endif
