/*
 * Translates between a kind's index and its descriptor, for this library and for Tavendra: two
 * tables list the descriptors in the same order, and the shared index picks the entry.
 */
#include "measurement_kinds.h"

#include <tavendra/tavendra_types.h>

#pragma GCC visibility push(hidden)
KVN_DEFINE_MEASUREMENT_KINDS(ferrolyn_kinds)
#pragma GCC visibility pop

namespace ferrolyn {

namespace {

const CMeasurement* const kOwnKinds[] = {
    &ferrolyn_kinds::kMisc, &ferrolyn_kinds::kAbs, &ferrolyn_kinds::kRefl,
    &ferrolyn_kinds::kTemp, &ferrolyn_kinds::kLin, &ferrolyn_kinds::kSPar,
};

// Bounds checks use the length of kOwnKinds, so both tables must keep the same length and order.
const CMeasurement* const kTavendraKinds[] = {
    &tavendra::kMisc, &tavendra::kAbs, &tavendra::kRefl,
    &tavendra::kTemp, &tavendra::kLin, &tavendra::kSPar,
};

constexpr int32_t kKindCount = static_cast<int32_t>(sizeof(kOwnKinds) / sizeof(kOwnKinds[0]));

} // namespace

const CMeasurement* measurementKindOfIndex(int32_t index)
{
    if (index < 0 || index >= kKindCount)
        return &ferrolyn_kinds::kUnknown;
    return kOwnKinds[index];
}

const CMeasurement* tavendraKind(const CMeasurement* kind)
{
    if (!kind || kind->index < 0 || kind->index >= kKindCount)
        return &tavendra::kUnknown;
    return kTavendraKinds[kind->index];
}

} // namespace ferrolyn
