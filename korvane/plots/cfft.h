#ifndef KVN_PLOTS_CFFT_H
#define KVN_PLOTS_CFFT_H

#include "plots/complexsample.h"

// Window tables and an in-house radix-2 forward transform for the spectrum
// view. Stateless: the caller owns every array and nothing is allocated.
// Failures come back as false; logging is the caller's business.
class CFFT
{
public:
    enum WindowType {
        Rectangular = 0,
        HannSquared = 1,
        Hann = 2,
        Hamming = 3,
        Blackman = 4,
        BlackmanHarris4 = 5,
        FlatTop5 = 6,
        HannPeak2 = 7,
        HannInverted = 8,
    };

    // Periodic five-term cosine window of n samples; a type outside 0..8 is
    // rectangular, n <= 0 writes nothing. False only for a null table.
    static bool WindowCoefficients(double* w, int n, int type);
    // data[i] *= w[i] in place; false (nothing changed) for a null pointer.
    static bool Window(complex* data, int n, const double* w);
    // Unscaled forward DFT; in and out are distinct arrays of n samples.
    // False, with out untouched, for null pointers or n not a power of two.
    static bool Forward(const complex* in, complex* out, unsigned n);
    // Forward with the halves swapped: out[n/2] holds the zero frequency.
    static bool ForwardShifted(const complex* in, complex* out, unsigned n);
};

#endif
