// Single parameters of the first matching sensor of the parsed sensor
// database, addressed by parameter id.
#ifndef FERROLYN_SENSORDB_QUERY_H
#define FERROLYN_SENSORDB_QUERY_H

#include <cstdint>

namespace ferrolyn {

// Ids below this address single values; from it on they come in pairs: the
// odd id gives an array's length, the following even id its elements.
constexpr uint32_t kUnindexedSensorParamIdCount = 55;
constexpr uint32_t kSensorParamIdCount = 99;

// The name of a parameter id ("name", ... "lfgain_length", "lfgain", ...),
// null for an id out of range.
const char* sensorParamName(uint32_t id);

} // namespace ferrolyn

#endif
