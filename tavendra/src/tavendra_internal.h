// Helpers shared by the sources of the library (not exported).
#ifndef TAVENDRA_INTERNAL_H
#define TAVENDRA_INTERNAL_H

#include "kvn_common/ferrolyn_error.h"
#include "kvn_common/propertytree.h"

#include <cstdint>
#include <cstring>

namespace tavendra {

struct PropertyStore {
    static constexpr std::size_t kUncounted = std::size_t(-1);
    kvn::PropertyTree tree;
    // The tree's nodes, and at most the bytes of text the stores write of
    // it, kept by the property setter so that its bounds cost no walk of
    // the whole tree; kUncounted after any other change (forget()).
    std::size_t nodes = kUncounted;
    std::size_t textBytes = kUncounted;
    void forget()
    {
        nodes = kUncounted;
        textBytes = kUncounted;
    }
};

[[noreturn]] inline void fail(int32_t code)
{
    throw makeFerrolynError(code);
}

// NaN by bit pattern: infinities are not NaN.
inline bool isNaNFloat(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return (bits & 0x7FFFFFFFu) > 0x7F800000u;
}

inline bool isNaNDouble(double d)
{
    return d != d;
}

// Index check against a container size without signed/unsigned surprises.
template <typename Size>
inline void checkIndex(int32_t i, Size size)
{
    if (i < 0 || static_cast<uint64_t>(i) >= static_cast<uint64_t>(size))
        fail(105);
}

enum : int32_t {
    kErrXml = 107,
    kErrLibrary = 108,
    kErrFreqOrder = 109,
    kErrTempOrder = 110,
    kErrLevelOrder = 111,
    kErrNoProperty = 113,
    kErrPropertyTree = 114,
    kErrPropertyPath = 115,
    kErrReadPastEnd = 201,
    kErrWritePastEnd = 202,
    kErrTooShort = 203,
    kErrMagic = 204,
    kErrVersion = 205,
    kErrRevision = 206,
    kErrChecksum = 207,
    kErrNoAbsoFreqs = 208,
    kErrNoReflFreqs = 209,
    kErrNoSParaFreqs = 210,
    kErrFixedRange = 212,
    kErrContent = 213,
    kErrFloatRange = 214,
};

// A null destination with room claimed: 203, as a load of a null buffer.
inline void requireDestination(const char* buffer, unsigned int capacity)
{
    if (!buffer && capacity > 0)
        fail(kErrTooShort);
}

} // namespace tavendra

#endif
