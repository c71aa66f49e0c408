// What the sensor device asks besides the measurement modes: limits of the
// frequency, trigger level and statistics reference level, the S-parameter
// devices, the self test and the operation status.
#include "scpisim/simulatedsensor.h"

#include <algorithm>
#include <locale>
#include <sstream>
#include <utility>

namespace scpisim {

namespace {

bool parseNumber(const std::string& text, double* v)
{
    std::istringstream s(text);
    s.imbue(std::locale::classic());
    s >> *v;
    return !s.fail() && s.eof();
}

} // namespace

void SimulatedScpiSensor::addLimitedNumber(const std::string& pattern, double initial, double min, double max,
                                           double (*shift)(SimulatedScpiSensor&))
{
    // The limits as the sensor states them: a value sent back at a stated
    // limit is inside it.
    const auto stated = [](double v) {
        double s = v;
        return parseNumber(formatNumber(v), &s) ? s : v;
    };
    const auto limits = [stated, min, max, shift](SimulatedScpiSensor& s) {
        const double by = shift ? shift(s) : 0;
        return std::make_pair(stated(min + by), stated(max + by));
    };
    m_settings[pattern] = formatNumber(initial);
    m_settingDefaults[pattern] = formatNumber(initial);
    addCommand(pattern, [pattern, limits](CommandContext& c) {
        std::string p;
        if (!c.requireParam(&p))
            return;
        const auto [lo, hi] = limits(c.sensor);
        const std::string u = toUpper(p);
        double v = 0;
        if (u == "MIN" || u == "MINIMUM")
            v = lo;
        else if (u == "MAX" || u == "MAXIMUM")
            v = hi;
        else if (!parseNumber(p, &v)) {
            c.error(-104, "Data type error");
            return;
        } else if (v < lo || v > hi) {
            c.error(-222, "Data out of range");
            return;
        }
        c.sensor.m_settings[pattern] = formatNumber(v);
    });
    addCommand(pattern + "?", [pattern, limits](CommandContext& c) {
        const std::string u = c.command.params.empty() ? std::string() : toUpper(c.command.params.front());
        if (u == "MIN" || u == "MINIMUM")
            c.reply(formatNumber(limits(c.sensor).first));
        else if (u == "MAX" || u == "MAXIMUM")
            c.reply(formatNumber(limits(c.sensor).second));
        else if (u.empty())
            c.reply(c.sensor.m_settings[pattern]);
        else
            c.error(-224, "Illegal parameter value");
    });
}

void SimulatedScpiSensor::installDeviceCommands()
{
    const SimSensorIdentity& id = m_identity;
    addLimitedNumber("[SENSe:]FREQuency", std::min(std::max(1e9, id.minFrequencyHz), id.maxFrequencyHz),
                     id.minFrequencyHz, id.maxFrequencyHz);
    addLimitedNumber("TRIGger:LEVel", std::min(std::max(1e-6, id.minTriggerLevelW), id.maxTriggerLevelW),
                     id.minTriggerLevelW, id.maxTriggerLevelW);
    // The input's range -80 .. 20 dBm, seen through the level offset: the
    // reference level takes what its limits state.
    const auto offset = [](SimulatedScpiSensor& s) {
        double by = 0;
        const std::string state = toUpper(s.m_settings["[SENSe:]CORRection:OFFSet:STATe"]);
        if ((state == "ON" || state == "1") && parseNumber(s.m_settings["[SENSe:]CORRection:OFFSet"], &by))
            return by;
        return 0.0;
    };
    addLimitedNumber("[SENSe:]STATistics:SCALe:X:RLEVel", -30, -80, 20, offset);
    auto referenceLimit = [offset](double limit) {
        return [limit, offset](CommandContext& c) { c.reply(formatNumber(limit + offset(c.sensor))); };
    };
    addCommand("[SENSe:]STATistics:SCALe:X:RLEVel:MINimum?", referenceLimit(-80));
    addCommand("[SENSe:]STATistics:SCALe:X:RLEVel:MAXimum?", referenceLimit(20));

    // Device 1 is the sensor's own placeholder when no set is loaded.
    addCommand("[SENSe:]CORRection:SPDevice:LIST?", [](CommandContext& c) {
        c.reply("\"1:not available:\n2:Attenuator 10 dB:2026-03-02\n3:Coupler 20 dB:2026-03-02\"");
    });
    addSetting("[SENSe:]CORRection:SPDevice:SELect", "1");
    addSetting("[SENSe:]CORRection:SPDevice:STATe", "0");

    addCommand("TEST:SENSor?", [](CommandContext& c) {
        c.reply("\"Self test of " + c.sensor.m_identity.model + " " + c.sensor.m_identity.serialNumber
                + ": PASSED\nZero offset: OK\nHeater: OK\"");
    });
}

} // namespace scpisim
