// Ferrolyn's own measurement-kind descriptors. Kinds are compared by
// identity inside a library and cross into Tavendra by index only, so every
// call into a data set goes through tavendraKind. Kept hidden: identical
// global objects of several shared libraries would merge at load time.
#ifndef FERROLYN_MEASUREMENT_KINDS_H
#define FERROLYN_MEASUREMENT_KINDS_H

#include <kvn_common/measurement.h>

#include <cstdint>

#pragma GCC visibility push(hidden)
KVN_DECLARE_MEASUREMENT_KINDS(ferrolyn_kinds)

namespace ferrolyn {

// This library's kind of that index; the sentinel for any other index.
const CMeasurement* measurementKindOfIndex(int32_t index);

// Tavendra's descriptor of the same index (its sentinel for a null kind or
// this library's sentinel), for the data set's calibration information.
const CMeasurement* tavendraKind(const CMeasurement* kind);

// Calls f(kind) for each kind in chain order, the sentinel left out.
template <class F>
void forEachMeasurementKind(F&& f)
{
    for (const CMeasurement* k = &ferrolyn_kinds::kMisc; k->next != k; k = k->next)
        f(k);
}

} // namespace ferrolyn
#pragma GCC visibility pop

#endif
