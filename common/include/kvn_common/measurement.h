// Measurement-kind descriptor. Each library keeps its own static chain of
// descriptors and compares kinds by identity; only the index crosses a
// library boundary.
#ifndef KVN_COMMON_MEASUREMENT_H
#define KVN_COMMON_MEASUREMENT_H

#include <stdint.h>

struct CMeasurement {
    const char* name;
    int32_t index;
    const CMeasurement* next;   // the sentinel links to itself
};

namespace kvn {

struct MeasurementKindSpec {
    const char* name;
    int32_t index;
};

// The kinds in chain order; the last one is the sentinel.
constexpr MeasurementKindSpec kMeasurementKinds[] = {
    {"misc", 0}, {"abs", 1}, {"refl", 2}, {"temp", 3},
    {"lin", 4},  {"s-par", 5}, {"unknown measurement", -1},
};
constexpr int kMeasurementKindCount = 7;

} // namespace kvn

// Declares a library's own chain of static descriptors inside namespace NS:
// NS::kMisc ... NS::kSPar and the sentinel NS::kUnknown.
#define KVN_DECLARE_MEASUREMENT_KINDS(NS)                                  \
    namespace NS {                                                         \
    extern const CMeasurement kMisc;                                       \
    extern const CMeasurement kAbs;                                        \
    extern const CMeasurement kRefl;                                       \
    extern const CMeasurement kTemp;                                       \
    extern const CMeasurement kLin;                                        \
    extern const CMeasurement kSPar;                                       \
    extern const CMeasurement kUnknown;                                    \
    }

// Defines that chain.
#define KVN_DEFINE_MEASUREMENT_KINDS(NS)                                   \
    KVN_DECLARE_MEASUREMENT_KINDS(NS)                                      \
    namespace NS {                                                         \
    const CMeasurement kUnknown = {"unknown measurement", -1, &kUnknown};  \
    const CMeasurement kSPar = {"s-par", 5, &kUnknown};                    \
    const CMeasurement kLin = {"lin", 4, &kSPar};                          \
    const CMeasurement kTemp = {"temp", 3, &kLin};                         \
    const CMeasurement kRefl = {"refl", 2, &kTemp};                        \
    const CMeasurement kAbs = {"abs", 1, &kRefl};                          \
    const CMeasurement kMisc = {"misc", 0, &kAbs};                         \
    }

#endif
