// A two-port Touchstone file (S-parameters, or their uncertainties) read,
// checked and served by rows. Failures are thrown as FerrolynDLLError.
#ifndef FERROLYN_S2P_FILE_H
#define FERROLYN_S2P_FILE_H

#include "s2p_data.h"

#include "tavendra/tavendra_types.h"

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

class CS2PDataFile {
public:
    // kind 'S'/'s' expects S-parameters, 'U'/'u' uncertainties, any other
    // character another parameter type.
    CS2PDataFile(char kind, const char* path);
    virtual ~CS2PDataFile();

    int32_t GetRowCount() const;
    // Raw number of a data line (column 0 is the frequency in the file's unit).
    double GetValue(int32_t row, int32_t column) const;
    // Frequency of a row in Hz.
    double GetFrequency(int32_t row) const;
    // S11, S21, S12 or S22 of a row as (real, imaginary, 0), in a 50 ohm
    // system whatever the reference impedance of the file.
    Transform2RI::Triple GetSParameter(int32_t row, const SParaType<1>* kind) const;
    // True when the file's S-parameters were measured in another reference
    // impedance than 50 ohm and have been renormalised.
    bool Renormalised() const { return !m_renormalised.empty(); }
    // The uncertainties at frequency f (Hz): the nearer row within 1 ppm,
    // else the larger values of the two rows around f; the end rows outside.
    // All 0 unless the file holds uncertainties.
    void GetUncertainties(double f, double& u11, double& u12, double& u21, double& u22) const;

    const s2p_data_t& GetData() const { return m_data; }
    std::ostream& WriteJson(std::ostream& os) const;

private:
    s2p_rows_t::row_ref Row(int32_t row) const;
    // Refuses values a calibration data set cannot take: numbers that are
    // not finite and negative frequencies (301), frequencies that fall
    // (306), values beyond the single-precision range (214), each with the
    // path.
    void checkRows(const char* path) const;
    // S-parameters in another reference impedance become those of the
    // 50 ohm system a sensor works in (401 for an impedance that is not
    // a positive number, 214 for a result beyond single precision).
    void renormalise(const char* path);

    const CParamType* m_expectedType;
    s2p_data_t m_data;
    // Per row the real and imaginary parts of S11, S21, S12, S22 in 50 ohm;
    // empty when the file is in 50 ohm already.
    std::vector<std::array<double, 8>> m_renormalised;
};

std::ostream& operator<<(std::ostream& os, const CS2PDataFile& file);

#endif
