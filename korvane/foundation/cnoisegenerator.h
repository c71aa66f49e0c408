#ifndef KVN_FOUNDATION_CNOISEGENERATOR_H
#define KVN_FOUNDATION_CNOISEGENERATOR_H

#include <QtGlobal>

// 32-bit linear feedback shift register, taps 31, 30, 29, 10 and 0.
class CLfsr32
{
public:
    quint32 nextWord();
    void seed(quint32 value) { m_register = value; }
    quint32 registerValue() const { return m_register; }

private:
    quint32 m_register = 1;
    quint32 m_taps = 0xE0000401u;
};

// Noise of the simulated sensor: Box-Muller Gaussian samples from the LFSR,
// optionally pink-filtered. Not safe for concurrent use.
class CNoiseGenerator
{
public:
    CNoiseGenerator();

    double gaussianSample();
    double pinkFilter(double x);
    double nextSample();

    CLfsr32& generator() { return m_lfsr; }

private:
    double m_offset = 0.0;
    double m_sigma = 1.0;
    double m_b0 = 0, m_b1 = 0, m_b2 = 0, m_b3 = 0, m_b4 = 0, m_b5 = 0, m_b6 = 0;
    CLfsr32 m_lfsr;
};

#endif
