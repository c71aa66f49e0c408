#ifndef KVN_PLOTS_COMPLEXSAMPLE_H
#define KVN_PLOTS_COMPLEXSAMPLE_H

#include <complex>

// The program's complex sample: I (real part) first, then Q, 64 bits each.
using complex = std::complex<double>;

#endif
