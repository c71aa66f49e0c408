/*
 * Produces the simulated sensor's noise: each sample draws two words from a shift register, turns
 * them into a Gaussian value and runs it through a pink filter. Register and filter keep state
 * between calls, so the sequence depends on the order of calls.
 */
#include "cnoisegenerator.h"

#include "cprecisiontimer.h"

#include <cmath>

namespace {

inline quint32 parity32(quint32 v)
{
    v ^= v >> 16;
    v ^= v >> 8;
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return v & 1u;
}

inline double coarseUniform(quint32 word)
{
    // One of 1000 values 1/1001 .. 1000/1001: never 0 nor 1.
    return double((word % 1000u) + 1u) / 1001.0;
}

} // namespace

quint32 CLfsr32::nextWord()
{
    quint32 result = 0;
    // 33 shifts give 32 bits: the bit of the first shift is dropped, and the others fill the word
    // from its top bit down.
    for (int shift = 1; shift <= 33; ++shift) {
        const quint32 out = m_register & 1u;
        const quint32 feedback = parity32(m_register & m_taps);
        m_register = (m_register >> 1) | (feedback << 31);
        if (shift > 1)
            result = (result << 1) | out;
    }
    return result;
}

CNoiseGenerator::CNoiseGenerator()
{
    CPrecisionTimer timer;
    m_lfsr.seed(quint32(timer.counterNanoseconds() & 0xFFFFFFFFu));
}

double CNoiseGenerator::gaussianSample()
{
    const double u1 = coarseUniform(m_lfsr.nextWord());
    const double u2 = coarseUniform(m_lfsr.nextWord());
    // u1 lies between 1/1001 and 1000/1001, so the logarithm stays finite and the radius peaks
    // near 3.72 sigma.
    const double radius = std::sqrt(-2.0 * std::log(1.0 - u1)) * m_sigma;
    // The angle factor is 6.28, not 2*pi: the simulation has always used it.
    return radius * std::cos(u2 * 6.28) + m_offset;
}

double CNoiseGenerator::pinkFilter(double x)
{
    m_b0 = 0.99886 * m_b0 + 0.0555179 * x;
    m_b1 = 0.99332 * m_b1 + 0.0750759 * x;
    m_b2 = 0.969 * m_b2 + 0.153852 * x;
    m_b3 = 0.8665 * m_b3 + 0.3104856 * x;
    m_b4 = 0.55 * m_b4 + 0.5329522 * x;
    m_b5 = -0.7616 * m_b5 - 0.016898 * x;
    const double result = m_b0 + m_b1 + m_b2 + m_b3 + m_b4 + m_b5 + m_b6 + 0.5362 * x;
    // Stored after the sum, so this term reaches the output one sample late.
    m_b6 = 0.115926 * x;
    return result;
}

double CNoiseGenerator::nextSample()
{
    return pinkFilter(gaussianSample());
}
