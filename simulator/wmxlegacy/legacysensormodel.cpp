/*
 * Answers sensor commands from a parameter table: a command text goes in, and a list of emissions
 * comes out in the order they are to be reported. command() looks the header up in kParams, whose
 * rows drive parsing, limits, defaults and the feature report alike. Current values sit in three
 * maps, for bits, floats and longs, under key(group, param); reset() fills them from the table, so
 * it has to run before anything reads a setting. measure() takes the function and the array sizes
 * from those maps and makes noisy readings from the input power. Nothing waits here: delays are
 * only written into the emissions.
 */
#include "legacysensormodel.h"

#include <charconv>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace wmxsim {

namespace {

// One choice of an enumerated parameter. Each list ends with a null text, which is what the loops
// over it stop at.
struct EnumEntry {
    const char* text;
    // A single bit, so that the same number serves as the stored value and as a part of the mask
    // of allowed values.
    uint32_t bit;
};

const EnumEntry kState[] = {{"OFF", 1}, {"ON", 2}, {"ONCE", 4}, {nullptr, 0}};
const EnumEntry kZero[] = {{"OFF", 1}, {"ON", 2}, {"ONCE", 4}, {"LFR", 8}, {"UFR", 16}, {nullptr, 0}};
const EnumEntry kBandwidth[] = {{"Full", 1}, {"300kHz", 2}, {"1.5MHz", 4}, {nullptr, 0}};
const EnumEntry kTControl[] = {{"MOV", 1}, {"REP", 2}, {nullptr, 0}};
const EnumEntry kAutoType[] = {{"RES", 1}, {"NSR", 2}, {nullptr, 0}};
// measure() and allowedBits() compare with these bits as plain numbers, so a changed bit here has
// to be changed there too.
const EnumEntry kFunction[] = {{"POWer:AVG", 1},       {"POWer:TSLot:AVG", 2},     {"POWer:BURSt:AVG", 4},
                               {"XTIMe:POWer", 8},     {"XPOWer:CCDFunction", 32}, {"XPOWer:PDFunction", 64},
                               {nullptr, 0}};
const EnumEntry kAux[] = {{"NONE", 1}, {"MINMAX", 2}, {"RNDMAX", 4}, {nullptr, 0}};
const EnumEntry kSlope[] = {{"POS", 1}, {"NEG", 2}, {nullptr, 0}};
const EnumEntry kSource[] = {{"HOLD", 1}, {"IMM", 2}, {"INT", 4}, {"BUS", 8}, {"EXT", 16}, {"EXT2", 32}, {nullptr, 0}};
const EnumEntry kAlgorithm[] = {{"HIST", 1}, {"INT", 2}, {"PEAK", 8}, {nullptr, 0}};

} // namespace

// kind: E enumerated, F float, L long, S text query, C command without value,
// R float result pushed by the pulse analysis (query only).
struct LegacySensorModel::Param {
    // Long form of the header. The case of the letters matters: the capitals, digits and
    // separators alone make up the short form.
    const char* text;
    int16_t group;
    int16_t param;
    char kind;
    // Lowest model level that has the parameter; below it the header is answered like an unknown
    // one.
    int level;
    // For kind E only def counts, and it holds the bit of the default choice, not its position: 2
    // is ON in kState.
    float min, max, def;
    // Set for kind E, null for the other kinds.
    const EnumEntry* list;
};

// A new row is enough for a plain setting: its default, limits, query and feature bit all follow
// from it. The pair of group and param must be unique, since it is the key of the stored value,
// and find() takes the first row whose text fits.
static const LegacySensorModel::Param kParams[] = {
    {"CALibration:DATA", 1, 1, 'C', 1, 0, 0, 0, nullptr},
    {"CALibration:ZERO:AUTO", 1, 2, 'E', 1, 0, 0, 1, kZero},
    {"SENSe:BWIDth:VIDeo", 2, 1, 'E', 3, 0, 0, 1, kBandwidth},
    {"SENSe:BWIDth:VIDeo:LIST", 2, 2, 'S', 3, 0, 0, 0, nullptr},
    {"SENSe:CORRection:SPDevice:LIST", 2, 7, 'S', 1, 0, 0, 0, nullptr},
    {"SENSe:AVERage:COUNt", 3, 1, 'L', 1, 1, 1048576, 1024, nullptr},
    {"SENSe:AVERage:COUN:AUTO", 3, 2, 'E', 1, 0, 0, 2, kState},
    {"SENSe:CORRection:DCYCle", 3, 3, 'F', 1, 0.001f, 100, 1, nullptr},
    {"SENSe:AVERage:STATe", 3, 4, 'E', 1, 0, 0, 2, kState},
    {"SENSe:AVERage:TCONtrol", 3, 5, 'E', 1, 0, 0, 2, kTControl},
    {"SENSe:CORRection:OFFSet", 3, 6, 'F', 1, -200, 200, 0, nullptr},
    {"SENSe:CORRection:OFFSet:STATe", 3, 7, 'E', 1, 0, 0, 1, kState},
    {"SENSe:CORRection:DCYCle:STATe", 3, 8, 'E', 1, 0, 0, 1, kState},
    {"SENSe:FREQuency", 3, 9, 'F', 1, 1e6f, 18e9f, 1e9f, nullptr},
    {"SENSe:FUNCtion", 3, 10, 'E', 1, 0, 0, 1, kFunction},
    {"SENSe:TIMe:EXCLude:STARt", 3, 15, 'F', 1, 0, 1, 0, nullptr},
    {"SENSe:TIMe:EXCLude:STOP", 3, 16, 'F', 1, 0, 1, 0, nullptr},
    {"SENSe:AVERage:COUN:AUTO:RESolution", 3, 19, 'L', 1, 1, 4, 3, nullptr},
    {"SENSe:AVERage:COUN:AUTO:TYPE", 3, 22, 'E', 1, 0, 0, 1, kAutoType},
    {"SENSe:CORRection:SPDevice:STATe", 3, 23, 'E', 1, 0, 0, 1, kState},
    {"SENSe:SGAMma:MAGNitude", 3, 24, 'F', 1, 0, 1, 0, nullptr},
    {"SENSe:SGAMma:PHASe", 3, 25, 'F', 1, -360, 360, 0, nullptr},
    {"SENSe:SGAMma:CORRection:STATe", 3, 26, 'E', 1, 0, 0, 1, kState},
    {"SENSe:AVERage:RESolution", 3, 29, 'L', 1, 1, 4, 3, nullptr},
    {"SENSe:AUXiliary", 3, 30, 'E', 1, 0, 0, 1, kAux},
    {"SENSe:CORRection:SPDevice:SELect", 3, 31, 'L', 1, 0, 1, 0, nullptr},
    {"SENSe:POWer:AVG:APERture", 4, 1, 'F', 1, 1e-5f, 1, 0.02f, nullptr},
    {"SENSe:POWer:AVG:BUFFer:SIZE", 4, 2, 'L', 1, 1, 8192, 8, nullptr},
    {"SENSe:POWer:AVG:BUFFer:STATe", 4, 3, 'E', 1, 0, 0, 1, kState},
    {"SENSe:POWer:AVG:SMO:STATe", 4, 4, 'E', 1, 0, 0, 2, kState},
    {"SENSe:POWer:TSL:AVG:COUNt", 5, 1, 'L', 2, 1, 128, 8, nullptr},
    {"SENSe:POWer:TSL:AVG:WIDTh", 5, 2, 'F', 2, 1e-5f, 0.1f, 1e-3f, nullptr},
    {"SENSe:TRACe:AVERage:STATe", 7, 1, 'E', 3, 0, 0, 2, kState},
    {"SENSe:TRACe:OFFSet:TIME", 7, 2, 'F', 3, -1, 100, 0, nullptr},
    {"SENSe:TRACe:POINts", 7, 3, 'L', 3, 1, 8192, 256, nullptr},
    {"SENSe:TRACe:REAL", 7, 4, 'E', 3, 0, 0, 1, kState},
    {"SENSe:TRACe:TIME", 7, 5, 'F', 3, 1e-7f, 1, 0.01f, nullptr},
    {"SENSe:TRACe:AVERage:COUNt", 7, 6, 'L', 3, 1, 65536, 4, nullptr},
    {"SENSe:TRACe:AVERage:TCONtrol", 7, 13, 'E', 3, 0, 0, 2, kTControl},
    {"SENSe:TRACe:ESAM:AUTO", 7, 18, 'E', 3, 0, 0, 1, kState},
    {"SYSTem:INFO", 8, 1, 'S', 1, 0, 0, 0, nullptr},
    {"SYSTem:INIT", 8, 2, 'C', 1, 0, 0, 0, nullptr},
    {"SYSTem:FEAT?", 8, 10, 'C', 1, 0, 0, 0, nullptr},
    {"SYSTem:LIM?", 8, 11, 'C', 1, 0, 0, 0, nullptr},
    {"ABORt", 9, 1, 'C', 1, 0, 0, 0, nullptr},
    {"INIT:CONTinuous", 9, 2, 'E', 1, 0, 0, 1, kState},
    {"INIT:IMMediate", 9, 3, 'C', 1, 0, 0, 0, nullptr},
    {"TRIGger:ATRigger:STATe", 9, 6, 'E', 3, 0, 0, 1, kState},
    {"TRIGger:COUNt", 9, 7, 'L', 1, 1, 1000, 1, nullptr},
    {"TRIGger:DELay", 9, 8, 'F', 1, -5, 10, 0, nullptr},
    {"TRIGger:HOLDoff", 9, 10, 'F', 1, 0, 10, 0, nullptr},
    {"TRIGger:IMMediate", 9, 11, 'C', 1, 0, 0, 0, nullptr},
    {"TRIGger:LEVel", 9, 12, 'F', 1, 1e-7f, 0.1f, 1e-6f, nullptr},
    {"TRIGger:SLOPe", 9, 13, 'E', 1, 0, 0, 1, kSlope},
    {"TRIGger:SOURce", 9, 14, 'E', 1, 0, 0, 2, kSource},
    {"TRIGger:HYSTeresis", 9, 15, 'F', 1, 0, 10, 0, nullptr},
    {"TRIGger:DTIMe", 9, 16, 'F', 3, 0, 10, 0, nullptr},
    {"*RST", 11, 1, 'C', 1, 0, 0, 0, nullptr},
    {"*IDN", 11, 3, 'S', 1, 0, 0, 0, nullptr},
    {"TEST:SENSe", 12, 1, 'S', 1, 0, 0, 0, nullptr},
    {"SENSe:STATe:TIME", 14, 2, 'F', 2, 1e-6f, 0.3f, 0.01f, nullptr},
    {"SENSe:STATe:SCALE:X:RLEVel", 14, 5, 'F', 2, -80, 20, -30, nullptr},
    {"SENSe:STATe:SCALE:X:RANGe", 14, 6, 'F', 2, 0.01f, 100, 50, nullptr},
    {"SENSe:STATe:SCALE:X:POINts", 14, 7, 'L', 2, 3, 8192, 200, nullptr},
    {"SENSe:TRACe:MEASurement:STATe", 16, 1, 'E', 3, 0, 0, 1, kState},
    {"SENSe:TRACe:MEASurement:ALGorithm", 16, 2, 'E', 3, 0, 0, 1, kAlgorithm},
    {"SENSe:TRACe:MEASurement:AUTO", 16, 3, 'E', 3, 0, 0, 1, kState},
    {"SENSe:TRACe:MEASurement:DEFine:DURation:REFerence", 16, 4, 'F', 3, 0, 100, 50, nullptr},
    {"SENSe:TRACe:MEASurement:DEFine:TRANsition:LREFerence", 16, 5, 'F', 3, 0, 100, 10, nullptr},
    {"SENSe:TRACe:MEASurement:DEFine:TRANsition:HREFerence", 16, 6, 'F', 3, 0, 100, 90, nullptr},
    {"SENSe:TRACe:MEASurement:OFFSet:TIME", 16, 7, 'F', 3, -1, 1, 0, nullptr},
    {"SENSe:TRACe:MEASurement:PULSe:DCYCle", 16, 8, 'R', 3, 0, 100, 25, nullptr},
    {"SENSe:TRACe:MEASurement:PULSe:DURation", 16, 9, 'R', 3, 0, 1, 0.00025f, nullptr},
    {"SENSe:TRACe:MEASurement:PULSe:PERiod", 16, 10, 'R', 3, 0, 1, 0.001f, nullptr},
    {"SENSe:TRACe:MEASurement:PULSe:SEParation", 16, 11, 'R', 3, 0, 1, 0.00075f, nullptr},
    {"SENSe:TRACe:MEASurement:TRANsition:NEGative:DURation", 16, 12, 'R', 3, 0, 1, 2e-8f, nullptr},
    {"SENSe:TRACe:MEASurement:TRANsition:NEGative:OCCurrence", 16, 13, 'R', 3, -1, 1, 0.00025f, nullptr},
    {"SENSe:TRACe:MEASurement:TRANsition:NEGative:OVERshot", 16, 14, 'R', 3, 0, 100, 1.5f, nullptr},
    {"SENSe:TRACe:MEASurement:TRANsition:POSitive:DURation", 16, 15, 'R', 3, 0, 1, 1e-8f, nullptr},
    {"SENSe:TRACe:MEASurement:TRANsition:POSitive:OCCurrence", 16, 16, 'R', 3, -1, 1, 0, nullptr},
    {"SENSe:TRACe:MEASurement:TRANsition:POSitive:OVERshot", 16, 17, 'R', 3, 0, 100, 2.5f, nullptr},
    {"SENSe:TRACe:MEASurement:POWer:MIN", 16, 18, 'R', 3, 0, 1, 1e-9f, nullptr},
    {"SENSe:TRACe:MEASurement:POWer:MAX", 16, 19, 'R', 3, 0, 1, 4.2e-5f, nullptr},
    {"SENSe:TRACe:MEASurement:POWer:AVG", 16, 20, 'R', 3, 0, 1, 1e-5f, nullptr},
    {"SENSe:TRACe:MEASurement:POWer:PULSe:TOP", 16, 21, 'R', 3, 0, 1, 4e-5f, nullptr},
    {"SENSe:TRACe:MEASurement:POWer:PULSe:BASE", 16, 22, 'R', 3, 0, 1, 1e-9f, nullptr},
    {"SENSe:TRACe:MEASurement:POWer:REFerence", 16, 23, 'R', 3, 0, 1, 2e-5f, nullptr},
    {"SENSe:TRACe:MEASurement:POWer:LREFerence", 16, 24, 'R', 3, 0, 1, 4e-6f, nullptr},
    {"SENSe:TRACe:MEASurement:POWer:HREFerence", 16, 25, 'R', 3, 0, 1, 3.6e-5f, nullptr},
    {"SENSe:TRACe:MEASurement:TRANsition:SPER", 16, 26, 'R', 3, 0, 1, 5e-8f, nullptr},
    {"SENSe:TRACe:MEASurement:TRANsition:ESAM:AUTO", 17, 1, 'E', 3, 0, 0, 1, kState},
    {"SENSe:TRACe:MEASurement:TIME", 17, 2, 'F', 3, 0, 1, 0.001f, nullptr},
    {"SYSTem:REBoot", 20, 4, 'C', 4, 0, 0, 0, nullptr},
};

namespace {

// Key of the value maps, with the group in the upper part: SENS:FREQ, group 3 and param 9, is 777.
// The value of an Accepted emission is packed the other way round, so the two can't be exchanged.
int32_t key(int group, int param)
{
    return group * 256 + param;
}

// Changes ASCII letters only and does not depend on the locale; other bytes pass as they are.
char up(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = up(c);
    return s;
}

// A number as the sensor writes it in its information text ("1e+07"): at
// twelve significant digits, which hold a table's limit in dBm.
std::string infoNumber(double v)
{
    char text[32];
    // to_chars writes a decimal point in any locale and adds no terminating zero, so the string is
    // built from the end pointer. Twelve digits with sign, point and exponent fit well within the
    // 32 characters.
    const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 12).ptr;
    return std::string(text, end);
}

std::string unquote(std::string s)
{
    // Takes off one matching pair of quotes. The size check keeps a lone quote, which is both
    // front and back, from being cut as a pair.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        s = s.substr(1, s.size() - 2);
    return s;
}

// Drops lower-case ASCII letters and keeps the rest, so "300kHz" becomes "300H" and
// "POWer:TSLot:AVG" becomes "POW:TSL:AVG".
std::string capitals(const std::string& s)
{
    std::string out;
    for (char c : s)
        if (!(c >= 'a' && c <= 'z'))
            out.push_back(c);
    return out;
}

// A list text matches in full or by its capitals and separators, any case.
const EnumEntry* findEnum(const EnumEntry* list, const std::string& value)
{
    // Both sides are upper-cased, so "pow:avg", "POWER:AVG" and a quoted "POWer:AVG" all give bit
    // 1. A mixture of the two forms, such as "POWER:TSL:AVG", fits neither and gives null.
    const std::string want = upper(unquote(value));
    for (const EnumEntry* e = list; e->text; ++e)
        if (upper(e->text) == want || upper(capitals(e->text)) == want)
            return e;
    return nullptr;
}

locale_t cLocale()
{
    // Made once on first use and kept for the life of the process, so that numbers are read with a
    // decimal point whatever locale the program has set.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
    return loc;
}

bool parseNumber(const std::string& s, double& out)
{
    // An empty text has to be refused here: strtod_l would stop at its end at once and the test
    // below would take it for a complete zero.
    if (s.empty() || s.size() > 64)
        return false;
    char* end = nullptr;
    out = strtod_l(s.c_str(), &end, cLocale());
    // The whole text must be a number, so "10 dB" fails. The finite test refuses "inf" and "nan"
    // as well as values that overflow a double. out may have been written even when the result is
    // false.
    return end && *end == '\0' && std::isfinite(out);
}

uint32_t nowMs()
{
    using namespace std::chrono;
    // Cut to 32 bits, the count wraps after about 49.7 days. The unsigned difference of two ticks
    // stays right across one wrap.
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

Emission data(DataItem item)
{
    Emission e;
    e.kind = Emission::Data;
    e.item = std::move(item);
    return e;
}

Emission accepted(int group, int param, int32_t delay = 0)
{
    Emission e;
    e.kind = Emission::Accepted;
    // The param goes into the upper part: SENS:CORR:OFFS, group 3 and param 6, gives 3 + 256 * 6 =
    // 1539.
    e.value = group + 256 * param;
    e.delayMs = delay;
    return e;
}

Emission error(int32_t code)
{
    Emission e;
    e.kind = Emission::Error;
    e.value = code;
    return e;
}

Emission state(int32_t s, int32_t delay)
{
    Emission e;
    e.kind = Emission::State;
    e.value = s;
    e.delayMs = delay;
    return e;
}

} // namespace

// Gives "SENS:FREQ" for "SENSe:FREQuency". The lower-case letters have to go before the
// upper-casing, which would make them look like required ones.
std::string shortForm(const std::string& longForm)
{
    return upper(capitals(longForm));
}

bool LegacySensorModel::knownType(const std::string& type)
{
    return type == "WMX-Z11" || type == "WMX-Z21" || type == "WMX-Z51" || type == "WMX-Z81";
}

LegacySensorModel::LegacySensorModel(const std::string& type, const std::string& serial)
    : m_type(type), m_serial(serial), m_ranges(rangesOfType(type))
{
    // Each level includes the parameters of those below it. Level 4, given to any type but the
    // three named here, adds only SYSTem:REBoot to what level 3 has.
    m_level = type == "WMX-Z11" ? 1 : type == "WMX-Z21" ? 2 : type == "WMX-Z51" ? 3 : 4;
    m_startTick = nowMs();
    // Recognisable start contents for CAL:DATA?, until binaryBlock() replaces them; the values
    // wrap at 256, so the last byte is 63 * 7 + 3 = 444, stored as 188.
    for (int i = 0; i < 64; ++i)
        m_calData.push_back(uint8_t(i * 7 + 3));
    // A fixed seed lets each new model start from the same noise sequence, which keeps readings
    // repeatable.
    m_noise.generator().seed(0x1234567u);
    reset();
}

// Restores the table's defaults, at construction and on *RST. It fills rows above the model's
// level too, so every parameter with a value has its map entry. Calibration data, input power,
// noise state and start tick are left alone.
void LegacySensorModel::reset()
{
    for (const Param& p : kParams) {
        const int32_t k = key(p.group, p.param);
        if (p.kind == 'E')
            m_bits[k] = uint32_t(p.def);
        else if (p.kind == 'F' || p.kind == 'R')
            m_float[k] = p.def;
        else if (p.kind == 'L')
            m_long[k] = int32_t(p.def);
    }
}

bool LegacySensorModel::supported(const Param& p) const
{
    return p.level <= m_level;
}

std::pair<float, float> LegacySensorModel::limitsOf(const Param& p) const
{
    // The statistics' levels are seen through the level offset, their
    // reference level too.
    if (p.group == 14 && p.param == 5) {
        // find() rather than operator[], which would insert a missing entry and is not available
        // in a const method. State 2 is ON; with an offset of 10 dB the range -80 to 20 becomes
        // -70 to 30.
        const auto state = m_bits.find(key(3, 7));
        const auto offset = m_float.find(key(3, 6));
        if (state != m_bits.end() && state->second == 2 && offset != m_float.end())
            return {p.min + offset->second, p.max + offset->second};
    }
    // The frequency range comes from the sensor type, and the table's 1 MHz to 18 GHz is not used
    // as a limit. It is narrowed to float because settings are compared in single precision.
    if (p.group == 3 && p.param == 9)
        return {float(m_ranges.minFrequencyHz), float(m_ranges.maxFrequencyHz)};
    return {p.min, p.max};
}

bool LegacySensorModel::supportsReboot() const
{
    // Has to agree with the level in the SYSTem:REBoot row.
    return m_level >= 4;
}

std::string LegacySensorModel::identification() const
{
    // The last field is the firmware version, which the SYST:INFO text repeats as its SW Build.
    return "Velda&Kornish," + m_type + "," + m_serial + ",01.20";
}

const LegacySensorModel::Param* LegacySensorModel::find(const std::string& header) const
{
    // The header must be wholly in short or wholly in long form, in any case: "sens:freq" and
    // "SENSE:FREQUENCY" fit, "SENS:FREQUENCY" does not. The caller has already removed a query's
    // question mark. The result points into the static table and is null when no row fits.
    const std::string h = upper(header);
    for (const Param& p : kParams)
        if (shortForm(p.text) == h || upper(p.text) == h)
            return &p;
    return nullptr;
}

float LegacySensorModel::noisyWatts(double scale)
{
    const auto state = m_bits.find(key(3, 7));
    const auto offset = m_float.find(key(3, 6));
    const double offsetDb = state != m_bits.end() && state->second == 2 && offset != m_float.end() ? offset->second : 0;
    // Offset and input add up in dB before the conversion to watts: -20 dBm gives 1e-5 W, and with
    // an offset of 10 dB switched on 1e-4 W.
    return noisyShare(std::pow(10.0, (m_powerDbm + offsetDb) / 10.0) / 1000.0 * scale);
}

float LegacySensorModel::noisyShare(double scale)
{
    // The noise is a share of the value, so it grows with the value and a scale of zero stays
    // exactly zero.
    return float(scale * (1.0 + m_relativeNoise * m_noise.gaussianSample()));
}

static uint32_t allowedBits(const EnumEntry* list, int level, int group, int param)
{
    uint32_t mask = 0;
    for (const EnumEntry* e = list; e->text; ++e)
        mask |= e->bit;
    // The measuring functions depend on the level, which the list alone can't express. Level 1 has
    // POWer:AVG and POWer:BURSt:AVG, level 2 all but XTIMe:POWer, and higher levels the whole
    // list.
    if (group == 3 && param == 10)
        mask = level == 1 ? (1u | 4u) : level == 2 ? (1u | 2u | 4u | 32u | 64u) : mask;
    return mask;
}

// Splits the text into header and argument, then treats it as one of four cases: the feature
// report, the limits report, a query, or a setting or command. A handled request ends with its
// Accepted emission, except that INIT:IMM puts the measurement behind it.
std::vector<Emission> LegacySensorModel::command(const std::string& text, const Timing& timing)
{
    std::vector<Emission> out;
    std::string header = text, argument;
    // Only the first blank separates, so an argument may contain blanks of its own.
    const size_t blank = text.find(' ');
    if (blank != std::string::npos) {
        header = text.substr(0, blank);
        argument = text.substr(blank + 1);
        while (!argument.empty() && argument.front() == ' ')
            argument.erase(0, 1);
        while (!argument.empty() && (argument.back() == ' ' || argument.back() == '\n' || argument.back() == '\r'))
            argument.pop_back();
    }
    bool query = false;
    const std::string upperHeader = upper(header);
    // For these two the question mark is part of the table text. Taken off as for other queries,
    // it would leave a header that find() doesn't know.
    if (upperHeader != "SYST:FEAT?" && upperHeader != "SYSTEM:FEAT?" && upperHeader != "SYST:LIM?"
        && upperHeader != "SYSTEM:LIM?" && !header.empty() && header.back() == '?') {
        query = true;
        header.pop_back();
    }
    const Param* p = find(header);
    if (!p || !supported(*p)) {
        out.push_back(error(kErrorCommand));
        return out;
    }
    const int32_t k = key(p->group, p->param);

    if (p->group == 8 && p->param == 10) {   // feature bitfields, one item per group
        // A map, so that the items go out in ascending order of group.
        std::map<int, DataItem> groups;
        for (const Param& q : kParams) {
            if (!supported(q))
                continue;
            DataItem& it = groups[q.group];
            it.type = 3;
            it.group = q.group;
            // Param n is bit n - 1: SENS:FREQ, param 9, sets bit 8 of the first word in the item
            // of group 3.
            const int bit = q.param - 1;
            it.bits[bit / 32] |= 1u << (bit % 32);
        }
        for (auto& g : groups)
            out.push_back(data(g.second));
        out.push_back(accepted(8, 10));
        return out;
    }
    if (p->group == 8 && p->param == 11) {   // limits of every parameter
        for (const Param& q : kParams) {
            if (!supported(q))
                continue;
            const int32_t qk = key(q.group, q.param);
            DataItem it;
            it.group = q.group;
            it.param = q.param;
            if (q.kind == 'E') {
                // Item types 1, 5 and 8 carry a value with its limits; a plain query answers with
                // 2, 6 and 9 for the same kinds.
                it.type = 1;
                it.bits[0] = m_bits[qk];
                // For a list the limit is the mask of choices this level allows, the same mask
                // that a setting is checked against.
                it.bits[1] = allowedBits(q.list, m_level, q.group, q.param);
                it.bits[2] = 0;
            } else if (q.kind == 'F' || q.kind == 'R') {
                it.type = 5;
                it.floats[0] = m_float[qk];
                // The maximum comes before the minimum, here and in the longs below. limitsOf() is
                // used so that the report agrees with what a setting would be checked against now.
                it.floats[1] = limitsOf(q).second;
                it.floats[2] = limitsOf(q).first;
            } else if (q.kind == 'L') {
                it.type = 8;
                it.longs[0] = m_long[qk];
                it.longs[1] = int32_t(q.max);
                it.longs[2] = int32_t(q.min);
            } else {
                // Text queries and plain commands have no value and no limits to state.
                continue;
            }
            out.push_back(data(it));
        }
        out.push_back(accepted(8, 11));
        return out;
    }

    if (query) {
        DataItem it;
        it.group = p->group;
        it.param = p->param;
        if (p->kind == 'E') {
            it.type = 2;
            it.bits[0] = m_bits[k];
        } else if (p->kind == 'F' || p->kind == 'R') {
            it.type = 6;
            it.floats[0] = m_float[k];
        } else if (p->kind == 'L') {
            it.type = 9;
            it.longs[0] = m_long[k];
        } else if (p->kind == 'S') {
            it.type = 10;
            // The text queries are told apart by group and param. What remains at the end is
            // SYST:INFO, whose argument UPTIME asks for the seconds since the model was made
            // instead of the full text.
            if (p->group == 11)
                it.text = identification();
            else if (p->group == 12)
                it.text = "Self test of " + m_type + " " + m_serial + ": PASSED\nZero offset: OK\nHeater: OK";
            else if (p->group == 2 && p->param == 2)
                it.text = "Full\r\n300kHz\r\n1.5MHz";
            else if (p->group == 2 && p->param == 7)
                it.text = "Attenuator 10 dB\r\nCoupler 20 dB";
            else if (upper(unquote(argument)) == "UPTIME")
                it.text = std::to_string((nowMs() - m_startTick) / 1000);
            else
                it.text = "Manufacturer:Velda&Kornish\nType:" + m_type + "\nStock Number:1138.2008.02\nSerial:"
                          + m_serial + "\nHWVersion:2.1\nHWVariant:0\nSW Build:01.20\nTechnology:3 Path Diode\n"
                          + "Function:Power Terminating\nMinPower:" + infoNumber(m_ranges.minPowerW)
                          + "\nMaxPower:" + infoNumber(m_ranges.maxPowerW)
                          + "\nMinFreq:" + infoNumber(m_ranges.minFrequencyHz)
                          + "\nMaxFreq:" + infoNumber(m_ranges.maxFrequencyHz)
                          + "\nResolution:1e-12\nImpedance:50\nCoupling:AC\n"
                          + "Cal. Abs.:2025-03-01\nCal. Refl.:2025-03-01\nCal. S-Para.:2025-03-01\n"
                          + "Cal. Misc.:2025-03-01\nCal. Temp.:2025-03-01\nCal. Lin.:2025-03-01\n"
                          + "SPD Mnemonic:none\n";
        } else if (p->group == 1 && p->param == 1) {
            // CAL:DATA is the one command without a value that can be queried; it returns the
            // stored block.
            it.type = 0;
            it.block = m_calData;
        } else {
            // Other plain commands have nothing to read, so a question mark after them makes an
            // unknown header.
            out.push_back(error(kErrorCommand));
            return out;
        }
        out.push_back(data(it));
        out.push_back(accepted(p->group, p->param));
        return out;
    }

    // Settings and commands.
    if (p->kind == 'E' && !argument.empty()) {
        const EnumEntry* e = findEnum(p->list, argument);
        // Being in the list is not enough: XTIMe:POWer is found on a level 2 sensor but refused by
        // the mask. A refused choice leaves the stored one as it was.
        if (!e || !(e->bit & allowedBits(p->list, m_level, p->group, p->param)))
            out.push_back(error(kErrorParameter));
        else
            m_bits[k] = e->bit;
        // Bit 4 is ONCE. The early return keeps the delayed acceptance the only one; without it a
        // second one without delay would follow below.
        if (p->group == 1 && p->param == 2 && e && e->bit == 4) {   // zeroing takes its time
            out.push_back(accepted(1, 2, timing.zeroMs));
            return out;
        }
    } else if (p->kind == 'F' && !argument.empty()) {
        // The sensor holds and compares single precision: a value stated at
        // a limit ("1.000000e-07") is that limit.
        double v;
        const std::pair<float, float> limits = limitsOf(*p);
        // The cast comes before the comparison because the float 1e-7f is slightly larger than the
        // double 1e-07: compared as a double, TRIG:LEV 1e-07 would fall below its own minimum.
        if (!parseNumber(argument, v) || !(float(v) >= limits.first && float(v) <= limits.second))
            out.push_back(error(kErrorParameter));
        else
            m_float[k] = float(v);
    } else if (p->kind == 'L' && !argument.empty()) {
        double v;
        // Any spelling of a whole number will do, such as "8.0" or "1e3". The range is checked
        // before the cast, so that the value is known to fit an int32_t.
        if (!parseNumber(argument, v) || v != std::floor(v) || v < p->min || v > p->max)
            out.push_back(error(kErrorParameter));
        else
            m_long[k] = int32_t(v);
    } else if (p->kind == 'R' || p->kind == 'S') {
        // Results and texts can only be read, so their header without a question mark counts as
        // unknown.
        out.push_back(error(kErrorCommand));
        return out;
    }
    if (p->group == 11 && p->param == 1)
        reset();
    // The offset moves the statistics' reference range: the sensor states
    // the new limits, as it stated them at the start.
    if (p->group == 3 && (p->param == 6 || p->param == 7)) {
        // Null or unsupported means there is no range to state: a level 1 sensor has no statistics
        // and reports nothing extra here.
        const Param* reference = find("SENS:STAT:SCALE:X:RLEV");
        if (reference && supported(*reference)) {
            DataItem it;
            it.type = 5;
            it.group = reference->group;
            it.param = reference->param;
            // Value, maximum, minimum, in the same layout as the item that SYST:LIM? sends for
            // this parameter. The setting was stored above, so limitsOf() already sees the new
            // offset.
            it.floats[0] = m_float[key(reference->group, reference->param)];
            it.floats[1] = limitsOf(*reference).second;
            it.floats[2] = limitsOf(*reference).first;
            out.push_back(data(it));
        }
    }
    out.push_back(accepted(p->group, p->param));
    // Marks the Accepted emission pushed just before, so nothing may be pushed between the two.
    if (p->group == 9 && p->param == 1)
        out.back().abortsMeasurement = true;
    // The start is accepted first and the readings follow, all in the one returned list.
    if (p->group == 9 && p->param == 3) {
        std::vector<Emission> m = measure(timing);
        out.insert(out.end(), m.begin(), m.end());
    }
    return out;
}

// Builds the complete course of one measurement ahead of time: the opening states without delay,
// then the results and the closing state 0 after measureMs. The results and that state share one
// delay, so their order in the list is what puts the results first.
std::vector<Emission> LegacySensorModel::measure(const Timing& timing)
{
    std::vector<Emission> out;
    const uint32_t function = m_bits[key(3, 10)];
    const uint32_t aux = m_bits[key(3, 30)];
    // Bit 1 is NONE; either of the other choices adds the two auxiliary values.
    const bool withAux = aux != 1;
    if (function == 8)
        out.push_back(state(2, 0));
    out.push_back(state(3, 0));
    const int32_t t = timing.measureMs;
    // Makes one array result of n values: type 11 with the auxiliary arrays, type 4 without. With
    // powers false the values are shares of a distribution, made without the level offset.
    auto arrayItem = [&](int32_t n, bool auxArrays, bool powers = true) {
        DataItem it;
        it.type = auxArrays ? 11 : 4;
        for (int32_t i = 0; i < n; ++i) {
            // A trace gets a pulse shape: points 0, 4, 8 and so on carry the full power and the
            // three between them a thousandth, so at -20 dBm 1e-5 W and 1e-8 W.
            const double scale = function == 8 && (i % 4) ? 0.001 : 1.0;
            const float v = powers ? noisyWatts(scale) : noisyShare(scale * std::pow(10.0, m_powerDbm / 10.0) / 1000.0);
            it.main.push_back(v);
            if (auxArrays) {
                // Factors below and above one keep the auxiliary values on either side of the main
                // one.
                it.aux1.push_back(v * 0.9f);
                it.aux2.push_back(v * 1.1f);
            }
        }
        Emission e = data(it);
        e.delayMs = t;
        return e;
    };
    // Only plain averaging looks at the buffer, where state 2 is ON. The answer is then an array
    // of BUFFer:SIZE values instead of a single one.
    if (function == 1 && m_bits[key(4, 3)] == 2) {
        out.push_back(arrayItem(m_long[key(4, 2)], withAux));
    } else if (function == 1 || function == 4) {
        DataItem it;
        it.type = 7;
        it.floats[0] = noisyWatts();
        // Derived from the reading just made, not from a new one, so the three values belong
        // together. Without auxiliary values the places hold zero.
        it.floats[1] = withAux ? it.floats[0] * 0.9f : 0.0f;
        it.floats[2] = withAux ? it.floats[0] * 1.1f : 0.0f;
        Emission e = data(it);
        e.delayMs = t;
        out.push_back(e);
    } else if (function == 2) {
        out.push_back(arrayItem(m_long[key(5, 1)], withAux));
    } else if (function == 8) {
        out.push_back(arrayItem(m_long[key(7, 3)], withAux));
        // With the pulse analysis on, each R parameter follows the trace as its own item, in the
        // layout of a query's answer. The values are the table's defaults, since no setting can
        // change them.
        if (m_bits[key(16, 1)] == 2) {
            for (const Param& q : kParams) {
                if (q.kind != 'R')
                    continue;
                DataItem it;
                it.type = 6;
                it.group = q.group;
                it.param = q.param;
                it.floats[0] = m_float[key(q.group, q.param)];
                Emission e = data(it);
                e.delayMs = t;
                out.push_back(e);
            }
        }
    } else {
        // Statistics: the mean power beside the distribution.
        DataItem mean;
        mean.type = 7;
        mean.floats[0] = noisyWatts();
        Emission e = data(mean);
        e.delayMs = t;
        out.push_back(e);
        // As many points as SCALE:X:POINts says, without auxiliary arrays whatever SENS:AUX is set
        // to.
        out.push_back(arrayItem(m_long[key(14, 7)], false, false));
    }
    out.push_back(state(0, t));
    // Marked in one place at the end, so that a branch added above needn't do it, and an abort can
    // tell these from other emissions.
    for (Emission& e : out)
        e.measurement = true;
    return out;
}

// Takes a command whose argument is binary, which command() can't carry as text. Only the two
// spellings of the calibration header are known.
std::vector<Emission> LegacySensorModel::binaryBlock(const std::string& command, const uint8_t* data, size_t length)
{
    std::vector<Emission> out;
    if (upper(command) != "CAL:DATA" && upper(command) != "CALIBRATION:DATA") {
        out.push_back(error(kErrorCommand));
        return out;
    }
    // Copies the bytes, so the caller's buffer needn't outlive the call. The new block replaces
    // the old one whole, whatever its length, and *RST doesn't bring the old one back.
    m_calData.assign(data, data + length);
    out.push_back(accepted(1, 1));
    return out;
}

// One scalar reading with no delay and not marked as part of a measurement; the function that is
// set plays no part.
Emission LegacySensorModel::pushedResult()
{
    DataItem it;
    it.type = 7;
    it.floats[0] = noisyWatts();
    return data(it);
}

} // namespace wmxsim
