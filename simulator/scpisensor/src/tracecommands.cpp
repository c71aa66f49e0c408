// The trace mode of the simulated sensor: its settings, the acquisition with
// the measurement event register, the multi-block data answer (little-endian
// float32 blocks AVG/MAX/RND, or C1A/C2A/C3A when antennas 2 or 3 are on)
// and the pulse analysis values.
#include "scpisim/simulatedsensor.h"

#include <cstdint>
#include <cstring>

namespace scpisim {

namespace {

void appendFloat(std::string& out, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 4; ++i)
        out += char((bits >> (8 * i)) & 0xFF);
}

std::string channelKey(int channel)
{
    return "trace:channel" + std::to_string(channel);
}

} // namespace

void SimulatedScpiSensor::setTraceTriggerHeld(bool held)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_traceTriggerHeld = held;
    if (!held && m_traceArmed) {
        m_traceArmed = false;
        m_measurementEvent |= 2;
    }
}

std::string SimulatedScpiSensor::traceDataLocked() const
{
    auto get = [this](const std::string& key) {
        const auto it = m_settings.find(key);
        return it == m_settings.end() ? std::string() : it->second;
    };
    long points = std::strtol(get("[SENSe:]TRACe:POINts").c_str(), nullptr, 10);
    if (points < 1 || points > 100000)
        points = 1;
    const bool ota = toUpper(get(channelKey(2))) == "ON" || toUpper(get(channelKey(3))) == "ON";
    const bool aux = toUpper(get("[SENSe:]AUXiliary")) == "RNDMAX";
    // A pulse over the second quarter of the trace: 1 mW on a 1 nW floor.
    auto value = [points](long i) { return (i >= points / 4 && i < points / 2) ? 1e-3f : 1e-6f; };
    auto block = [&](const char* type, float factor) {
        const std::string count = std::to_string(points);
        std::string out = std::string(type) + "f" + std::to_string(count.size()) + count;
        for (long i = 0; i < points; ++i)
            appendFloat(out, value(i) * factor);
        return out;
    };
    if (ota)
        return block("C1A", 1.0f) + block("C2A", 2.0f) + block("C3A", 3.0f);
    if (aux)
        return block("AVG", 1.0f) + block("MAX", 1.5f) + block("RND", 0.8f);
    return block("AVG", 1.0f);
}

void SimulatedScpiSensor::installTraceCommands()
{
    static const std::pair<const char*, const char*> settings[] = {
        {"[SENSe:]FUNCtion", "\"POW:AVG\""},
        {"[SENSe:]POWer:AVG:BUFFer:STATe", "OFF"},
        {"[SENSe:]TRACe:AVERage:TCONtrol", "REP"},
        {"[SENSe:]TRACe:MEASurement:STATe", "OFF"},
        {"[SENSe:]CORRection:OFFSet", "0"},
        {"[SENSe:]CORRection:OFFSet:STATe", "OFF"},
        {"[SENSe:]SGAMma:MAGNitude", "0"},
        {"[SENSe:]SGAMma:PHASe", "0"},
        {"[SENSe:]SGAMma:CORRection:STATe", "OFF"},
        {"[SENSe:]TRACe:POINts", "256"},
        {"[SENSe:]TRACe:OFFSet:TIME", "0"},
        {"[SENSe:]TRACe:TIME", "0.001"},
        {"[SENSe:]AUXiliary", "NONE"},
        {"TRIGger:ATRigger[:STATe]", "OFF"},
        {"TRIGger:SOURce", "INT"},
        {"TRIGger:EXTernal#:IMPedance", "HIGH"},
        {"TRIGger:SLOPe", "POS"},
        {"TRIGger:COUNt", "1"},
        {"TRIGger:DELay", "0"},
        {"TRIGger:DTIMe", "0"},
        {"TRIGger:HOLDoff", "0"},
        {"TRIGger:HYSTeresis", "0"},
        {"TRIGger:MASTer:STATe", "OFF"},
        {"TRIGger:MASTer:PORT", "EXT1"},
        {"[SENSe:]TRACe:AVERage:COUNt", "1"},
        {"[SENSe:]TRACe:AVERage[:STATe]", "OFF"},
        {"[SENSe:]TRACe:REALtime", "OFF"},
        {"[SENSe:]TRACe:MEASurement:ALGorithm", "HIST"},
        {"[SENSe:]TRACe:MEASurement:DEFine:DURation:REFerence", "50"},
        {"[SENSe:]TRACe:MEASurement:DEFine:TRANsition:LREFerence", "10"},
        {"[SENSe:]TRACe:MEASurement:DEFine:TRANsition:HREFerence", "90"},
        {"[SENSe:]TRACe:MEASurement:OFFSet:TIME", "0"},
        {"[SENSe:]TRACe:MEASurement:TIME", "0.001"},
        {"[SENSe:]TRACe:MEASurement:TRANsition:ESAMpling:AUTO", "OFF"},
        {"STATus:OPERation:TRIGger:NTRansition", "0"},
        {"STATus:OPERation:TRIGger:PTRansition", "0"},
    };
    for (const auto& s : settings)
        addSetting(s.first, s.second);
    // The device writes the transition node as "TRANS".
    const std::string esam = "[SENSe:]TRACe:MEASurement:TRANsition:ESAMpling:AUTO";
    addCommand("[SENSe:]TRACe:MEASurement:TRANS:ESAMpling:AUTO", [esam](CommandContext& c) {
        std::string v;
        if (c.requireParam(&v))
            c.sensor.m_settings[esam] = v;
    });
    addCommand("[SENSe:]TRACe:MEASurement:TRANS:ESAMpling:AUTO?", [esam](CommandContext& c) {
        c.reply(toUpper(c.sensor.m_settings[esam]) == "ON" ? "1" : "0");
    });
    addCommand("[SENSe:]TRACe:MEASurement:TRANS:SPERiod?", [](CommandContext& c) { c.reply("5e-08"); });

    for (int channel = 1; channel <= 3; ++channel) {
        m_settings[channelKey(channel)] = channel == 1 ? "ON" : "OFF";
        m_settingDefaults[channelKey(channel)] = m_settings[channelKey(channel)];
    }
    addCommand("[SENSe:]CHANnel#:ENABle", [](CommandContext& c) {
        std::string v;
        const int channel = c.suffixes.empty() ? 1 : c.suffixes.front();
        if (channel < 1 || channel > 3) {
            c.error(-114, "Header suffix out of range");
            return;
        }
        if (c.requireParam(&v))
            c.sensor.m_settings[channelKey(channel)] = toUpper(v);
    });
    addCommand("[SENSe:]AVERage:RESet", [](CommandContext&) {});

    addCommand("INITiate[:IMMediate]", [](CommandContext& c) {
        SimulatedScpiSensor& s = c.sensor;
        s.m_traceArmed = true;
        if (!s.m_traceTriggerHeld) {
            s.m_traceArmed = false;
            s.m_measurementEvent |= 2;
        }
    });
    addCommand("TRIGger[:IMMediate]", [](CommandContext& c) {
        SimulatedScpiSensor& s = c.sensor;
        if (s.m_traceArmed) {
            s.m_traceArmed = false;
            s.m_measurementEvent |= 2;
        }
    });
    addCommand("ABORt", [](CommandContext& c) { c.sensor.m_traceArmed = false; });
    addCommand("STATus:OPERation:MEASuring[:EVENt]?", [](CommandContext& c) {
        c.reply(std::to_string(c.sensor.m_measurementEvent));
        c.sensor.m_measurementEvent = 0;
    });
    addCommand("STATus:OPERation:TRIGger[:EVENt]?", [](CommandContext& c) { c.reply("0"); });
    addCommand("SYSTem:SERRor?", [](CommandContext& c) { c.reply("0,\"No error\""); });
    addCommand("[SENSe:]TRACe:DATA?", [](CommandContext& c) { c.replyBlock(c.sensor.traceDataLocked()); });

    static const std::pair<const char*, const char*> pulse[] = {
        {"[SENSe:]TRACe:MEASurement:PULSe:DCYCle?", "25"},
        {"[SENSe:]TRACe:MEASurement:PULSe:DURation?", "0.00025"},
        {"[SENSe:]TRACe:MEASurement:PULSe:PERiod?", "0.001"},
        {"[SENSe:]TRACe:MEASurement:TRANsition:POSitive:DURation?", "1e-08"},
        {"[SENSe:]TRACe:MEASurement:TRANsition:POSitive:OCCurrence?", "0.00025"},
        {"[SENSe:]TRACe:MEASurement:TRANsition:POSitive:OVERshoot?", "2.5"},
        {"[SENSe:]TRACe:MEASurement:TRANsition:NEGative:DURation?", "2e-08"},
        {"[SENSe:]TRACe:MEASurement:TRANsition:NEGative:OCCurrence?", "0.0005"},
        {"[SENSe:]TRACe:MEASurement:TRANsition:NEGative:OVERshoot?", "1.5"},
        {"[SENSe:]TRACe:MEASurement:POWer:AVG?", "0.00025"},
        {"[SENSe:]TRACe:MEASurement:POWer:MIN?", "1e-06"},
        {"[SENSe:]TRACe:MEASurement:POWer:MAX?", "0.001"},
        {"[SENSe:]TRACe:MEASurement:POWer:PULSe:TOP?", "0.001"},
        {"[SENSe:]TRACe:MEASurement:POWer:PULSe:BASE?", "1e-06"},
        {"[SENSe:]TRACe:MEASurement:POWer:LREFerence?", "0.0001"},
        {"[SENSe:]TRACe:MEASurement:POWer:HREFerence?", "0.0009"},
        {"[SENSe:]TRACe:MEASurement:POWer:REFerence?", "0.0005"},
    };
    for (const auto& p : pulse) {
        const std::string value = p.second;
        addCommand(p.first, [value](CommandContext& c) { c.reply(value); });
    }
}

} // namespace scpisim
