#ifndef KVN_SIM_LEGACYTYPERANGES_H
#define KVN_SIM_LEGACYTYPERANGES_H

#include <string>

namespace wmxsim {

// What an older sensor type measures, as the sensor property table the
// program reads states it, so that a simulated sensor reports the limits
// the program expects of its type.
struct LegacyTypeRanges {
    double minFrequencyHz = 1e7;
    double maxFrequencyHz = 1.8e10;
    double minPowerW = 1e-10;
    double maxPowerW = 0.2;
};

// The ranges of the type's row of the table ("sensordb.bin" beside the
// program); a type the table does not list, or a table that cannot be read,
// gives the ranges above.
LegacyTypeRanges rangesOfType(const std::string& type);

} // namespace wmxsim

#endif
