#ifndef KVN_SIM_LEGACYSENSORMODEL_H
#define KVN_SIM_LEGACYSENSORMODEL_H

#include "foundation/cnoisegenerator.h"
#include "legacytyperanges.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace wmxsim {

// One data item as the driver hands it to its data-available callback.
struct DataItem {
    int32_t type = 0;
    int32_t group = 0;
    int32_t param = 0;
    uint32_t bits[3] = {0, 0, 0};
    float floats[3] = {0, 0, 0};
    int32_t longs[3] = {0, 0, 0};
    std::string text;
    std::vector<float> main, aux1, aux2;
    std::vector<uint8_t> block;
};

// Something the sensor reports, delayMs after the command was executed.
struct Emission {
    enum Kind { Data, Accepted, State, Error } kind = Data;
    int32_t delayMs = 0;
    DataItem item;    // Data
    int32_t value = 0; // Accepted: group + 256 * param; State: state; Error: driver code
    // Part of a measurement under way: its states and its result.
    bool measurement = false;
    // An abort: what a measurement under way has not sent yet, it never sends.
    bool abortsMeasurement = false;
};

struct Timing {
    int32_t zeroMs = 4000;
    int32_t measureMs = 20;
};

// The parameter model of one older sensor: settings with limits and value
// lists, the feature bitfields, and measurements with simulated noise.
class LegacySensorModel
{
public:
    static bool knownType(const std::string& type);

    LegacySensorModel(const std::string& type, const std::string& serial);

    const std::string& type() const { return m_type; }
    const std::string& serial() const { return m_serial; }
    std::string identification() const;

    // Executes one command text; what the sensor reports in return.
    std::vector<Emission> command(const std::string& text, const Timing& timing);
    std::vector<Emission> binaryBlock(const std::string& command, const uint8_t* data, size_t length);
    // A scalar result as pushed in continuous mode.
    Emission pushedResult();

    void setPowerDbm(double dBm) { m_powerDbm = dBm; }
    void setRelativeNoise(double relative) { m_relativeNoise = relative; }
    bool supportsReboot() const;

    // Driver error codes the model reports.
    static constexpr int32_t kErrorCommand = int32_t(0xD0000086u);     // unknown header
    static constexpr int32_t kErrorParameter = int32_t(0xD0000081u);   // bad or out-of-range value

    struct Param;

private:
    const Param* find(const std::string& header) const;
    bool supported(const Param& p) const;
    // A number's limits as the sensor holds them now.
    std::pair<float, float> limitsOf(const Param& p) const;
    // A power the sensor reports: the input seen through its level offset,
    // when that is on, as a sensor applies it.
    float noisyWatts(double scale = 1.0);
    // What the distribution of a statistics reading holds: no power.
    float noisyShare(double scale = 1.0);
    void reset();
    std::vector<Emission> measure(const Timing& timing);

    std::string m_type;
    std::string m_serial;
    // The type's frequency and power ranges, as the property table states them.
    LegacyTypeRanges m_ranges;
    int m_level = 0;   // 1 average only, 2 with slots and statistics, 3 all modes
    std::map<int32_t, float> m_float;      // key group*256+param
    std::map<int32_t, int32_t> m_long;
    std::map<int32_t, uint32_t> m_bits;
    std::vector<uint8_t> m_calData;
    double m_powerDbm = -20.0;
    double m_relativeNoise = 0.001;
    CNoiseGenerator m_noise;
    uint32_t m_startTick = 0;
};

// Upper-cased text without optional lower-case letters of a long form.
std::string shortForm(const std::string& longForm);

} // namespace wmxsim

#endif
