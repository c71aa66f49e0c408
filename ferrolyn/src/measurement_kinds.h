// The library's own chain of measurement kinds, compared by identity.
#ifndef FERROLYN_MEASUREMENT_KINDS_H
#define FERROLYN_MEASUREMENT_KINDS_H

#include "kvn_common/measurement.h"

namespace ferrolyn {
extern const CMeasurement kMisc;
extern const CMeasurement kAbs;
extern const CMeasurement kRefl;
extern const CMeasurement kTemp;
extern const CMeasurement kLin;
extern const CMeasurement kSPar;
extern const CMeasurement kUnknown;
} // namespace ferrolyn

#endif
