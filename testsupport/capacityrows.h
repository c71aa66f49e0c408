// The rows of the capacity census: each document kind with each setter
// that sizes it, at a size the setters took but an earlier bound's store
// refused, and at the capacity's edge (count 0: as many items as the
// capacity holds, found from the document's own skeleton). Data only, so
// that the census test and the peak memory benchmarks build the same
// documents (the builders are in capacitybuild.h).
#ifndef KVN_TESTSUPPORT_CAPACITYROWS_H
#define KVN_TESTSUPPORT_CAPACITYROWS_H

#include <cstddef>

namespace capacityrows {

enum class Sizing {
    DeviceNamesEmpty,      // AppendDeviceVector of empty names
    FrequenciesOneDigit,   // AppendCalFreqVector of "1"
    FrequenciesTenDigits,  // AppendCalFreqVector of "1234567890"
    Levels,                // AppendCalLevelVector
    Grid,                  // SetSliceDimension(count, 21, 13), the lists 401, 21, 13 long
    ReflectionSlices,      // SetFreqSliceCount, the slices empty
    ReflectionPoints,      // AppendCalPointVector into one slice
    LevelPoints,           // AppendCalPointVector into one channel
    PropertiesV30,         // SetPropertyValue, stored as V3.0
    PropertiesV31,         // ... as V3.1
    PropertiesV4,          // ... as V4
};

struct Row {
    const char* name;
    Sizing sizing;
    // Items; 0 for as many as the capacity holds.
    std::size_t count;
    // Nodes an item adds (for the edge), as the loader counts them.
    std::size_t nodesPerItem;
};

constexpr std::size_t kAtCapacity = 0;

// The sizes the earlier bound's store refused (84,277 frequencies, 96,679
// device names, 60,741 reflection slices, a 401 x 21 x 13 grid, 120,000
// levels), and the earlier version's 170,000 properties, with room above.
inline constexpr Row kRows[] = {
    {"device names, empty", Sizing::DeviceNamesEmpty, 200000, 3},
    {"frequencies, one digit", Sizing::FrequenciesOneDigit, 400000, 3},
    {"frequencies, ten digits", Sizing::FrequenciesTenDigits, 200000, 3},
    {"levels", Sizing::Levels, 240000, 3},
    {"grid of 401 frequencies", Sizing::Grid, 401, 4 + 21 * (4 + 13 * 4)},
    {"reflection slices, empty", Sizing::ReflectionSlices, 240000, 4},
    {"reflection points", Sizing::ReflectionPoints, 400000, 6},
    {"level points", Sizing::LevelPoints, 200000, 7},
    {"properties V3.0", Sizing::PropertiesV30, 170000, 1},
    {"properties V3.1", Sizing::PropertiesV31, 170000, 1},
    {"properties V4", Sizing::PropertiesV4, 170000, 1},
    {"device names, empty, at capacity", Sizing::DeviceNamesEmpty, kAtCapacity, 3},
    {"frequencies, one digit, at capacity", Sizing::FrequenciesOneDigit, kAtCapacity, 3},
    {"grid at capacity", Sizing::Grid, kAtCapacity, 4 + 21 * (4 + 13 * 4)},
    {"reflection slices, empty, at capacity", Sizing::ReflectionSlices, kAtCapacity, 4},
    {"reflection points at capacity", Sizing::ReflectionPoints, kAtCapacity, 6},
    {"level points at capacity", Sizing::LevelPoints, kAtCapacity, 7},
    {"properties V3.0 at the setters' limit", Sizing::PropertiesV30, kAtCapacity, 1},
    {"properties V3.1 at the setters' limit", Sizing::PropertiesV31, kAtCapacity, 1},
    {"properties V4 at the setters' limit", Sizing::PropertiesV4, kAtCapacity, 1},
};

inline bool isProperties(Sizing s)
{
    return s == Sizing::PropertiesV30 || s == Sizing::PropertiesV31 || s == Sizing::PropertiesV4;
}

} // namespace capacityrows

#endif
