// The measurement modes of the simulated sensor: continuous average, OTA
// single (three antennas), statistics and timeslot. A measurement starts
// with "INIT:IMM" and ends after the set time on the sensor's clock; its end
// sets bit value 2 of the measurement and trigger event registers, which
// their queries read and clear. "READ?" and "MEAS?" measure and answer in
// one step, as a real sensor does.
#include "scpisim/simulatedsensor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>

namespace scpisim {

namespace {

// Reads the number at the start of the text and ignores what follows it, so "0.5 dB" gives 0.5.
// Empty or non-numeric text gives the fallback. The classic locale keeps the decimal point a point
// whatever locale the program runs in.
double parseOr(const std::string& text, double fallback)
{
    std::istringstream s(text);
    s.imbue(std::locale::classic());
    double v = 0;
    s >> v;
    return s.fail() ? fallback : v;
}

// Stands in the reply of fetchAllLocked for a channel that is not enabled, so that the positions
// of the other channels do not shift.
constexpr double kNotAValue = 9.91e37;
constexpr int kMaxPoints = 8192;

} // namespace

void SimulatedScpiSensor::setMeasuredPowerDbm(double dBm)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_powerDbm = dBm;
}

void SimulatedScpiSensor::setMeasurementNoise(double relative)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_noise = relative;
}

void SimulatedScpiSensor::setMeasurementMs(int64_t ms)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_measureMs = ms;
}

void SimulatedScpiSensor::setMeasurementCompletes(bool on)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_completes = on;
}

void SimulatedScpiSensor::setStaticErrorText(const std::string& text)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_staticError = text;
}

bool SimulatedScpiSensor::isMeasuring() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_measuring;
}

int SimulatedScpiSensor::initiateCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_initiates;
}

// No timer ends a measurement. The end is noticed when this runs, so a query that reports the
// measuring state or an event register must call it first. Both registers get their bit in the
// same step, and m_measuring is cleared so that one measurement sets them once. With m_completes
// off the measurement stays open. The caller must hold m_mutex.
void SimulatedScpiSensor::updateMeasurementLocked()
{
    if (m_measuring && m_completes && m_clock->nowMs() >= m_measureEnd) {
        m_measuring = false;
        m_measEvent |= 2;
        m_trigEvent |= 2;
    }
}

// Applies the offset in dB if it is switched on, then relative Gaussian noise. An offset of 10
// multiplies the power by 10, one of 3 by about 1.995. With m_noise at 0.01 the standard deviation
// is one percent of the value, and with 0 the result is exact. Each call draws from m_rng, so two
// calls for the same power differ when there is noise.
double SimulatedScpiSensor::noisyWattLocked(double watt)
{
    std::normal_distribution<double> normal(0.0, 1.0);
    double factor = 1.0;
    if (isOn(m_settings["[SENSe:]CORRection:OFFSet:STATe"]))
        factor = std::pow(10.0, parseOr(m_settings["[SENSe:]CORRection:OFFSet"], 0) / 10.0);
    return watt * factor * (1.0 + m_noise * normal(m_rng));
}

// The reply of "FETCH?" for the function set up.
std::string SimulatedScpiSensor::fetchLocked()
{
    // From dBm to watt: 0 dBm gives 0.001 W and 20 dBm gives 0.1 W.
    const double watt = std::pow(10.0, m_powerDbm / 10.0) / 1000.0;
    // The value carries its quotes, as its default does, so they are removed before the
    // comparison. A function that is neither a timeslot nor a statistics one falls through to the
    // plain average at the end.
    const std::string function = toUpper(unquote(m_settings["[SENSe:]FUNCtion"]));
    std::string reply;
    if (function == "POW:TSL:AVG" || function == "POWER:TSLOT:AVG") {
        // Limited to 0 to 128 slots, with 8 for text that is no number. Zero slots give an empty
        // reply.
        const int slots = std::max(0, std::min(int(parseOr(m_settings["[SENSe:]POWer:TSLot[:AVG]:COUNt"], 8)), 128));
        const bool aux = toUpper(m_settings["[SENSe:]AUXiliary"]) == "RNDMAX";
        for (int i = 0; i < slots; ++i) {
            // A burst in every other slot.
            const double v = noisyWattLocked(i % 2 ? watt * 0.01 : watt);
            reply += (i ? "," : "") + formatNumber(v);
            // With RNDMAX each slot answers three values instead of one, so 8 slots give 24
            // numbers in the order average, 1.4 times and 0.6 times the average.
            if (aux)
                reply += "," + formatNumber(v * 1.4) + "," + formatNumber(v * 0.6);
        }
        return reply;
    }
    if (function.rfind("XPOW:", 0) == 0 || function.rfind("XPOWER:", 0) == 0) {
        // At least one point and at most kMaxPoints, which bounds the length of the reply.
        const int points = std::max(1, std::min(int(parseOr(m_settings["[SENSe:]STATistics:SCALe:X:POINts"], 200)),
                                                kMaxPoints));
        const double ref = parseOr(m_settings["[SENSe:]STATistics:SCALe:X:RLEVel"], -30);
        const double range = parseOr(m_settings["[SENSe:]STATistics:SCALe:X:RANGe"], 50);
        // The mean is drawn once for the whole curve. Drawing it for each point would make the
        // curve jump, and a CCDF must not rise with the level.
        const double mean = noisyWattLocked(watt);
        const bool pdf = function.find("PDF") != std::string::npos;
        // The levels run evenly from ref to ref + range, both included. The defaults of -30, 50
        // and 200 points give steps of 50 / 199, about 0.25 dB, and end at 20 dBm. A single point
        // sits at ref, which avoids a division by zero.
        for (int i = 0; i < points; ++i) {
            // Envelope power of noise: exponentially distributed.
            const double level = ref + (points > 1 ? i * range / (points - 1) : 0);
            const double x = std::pow(10.0, level / 10.0) / 1000.0;
            // The share of samples above x: 1 for very small levels and about 0.368 where x equals
            // the mean.
            const double ccdf = std::exp(-x / mean);
            // The density per mW, as the statistics plot takes it.
            const double v = pdf ? ccdf / (mean * 1000.0) : ccdf;
            reply += (i ? ";" : "") + formatNumber(v);
        }
        return reply;
    }
    const double average = noisyWattLocked(watt);
    const bool peak = toUpper(unquote(m_settings["CALCulate:FEED"])) == "POW:PEAK";
    return formatNumber(peak ? average * 1.4 : average);
}

// Starts a measurement, or arms a trace while the trigger is held. In the held case m_measuring
// stays false, which the read queries take as a sign not to answer. The initiate count goes up
// either way. The caller must hold m_mutex.
void SimulatedScpiSensor::initiateLocked()
{
    // A held trigger keeps a trace acquisition armed until it is released.
    m_traceArmed = m_traceTriggerHeld;
    m_measuring = !m_traceTriggerHeld;
    m_measureEnd = m_clock->nowMs() + m_measureMs;
    ++m_initiates;
}

// Runs a query from inside another handler and returns its replies instead of sending them. The
// header must end with '?', because HeaderPattern::matches removes the last character of a query.
// The first entry of m_commands that matches is the one that runs; if none does, the result is
// empty.
std::vector<std::string> SimulatedScpiSensor::runQueryLocked(const std::string& header,
                                                              const std::vector<std::string>& params)
{
    ScpiCommand command;
    command.header = header;
    command.query = true;
    command.params = params;
    for (const Entry& e : m_commands) {
        std::vector<int> suffixes;
        if (!e.pattern.matches(command, &suffixes))
            continue;
        CommandContext context(command, *this);
        context.suffixes = suffixes;
        e.handler(context);
        return context.m_replies;
    }
    return {};
}

// Answers three values whatever is enabled. With the default settings the first is the measured
// power and the other two are kNotAValue. Channels 2 and 3 get a half and a quarter of the set
// power, so that a reader can tell the antennas apart.
std::string SimulatedScpiSensor::fetchAllLocked()
{
    const double watt = std::pow(10.0, m_powerDbm / 10.0) / 1000.0;
    const double scale[3] = {1.0, 0.5, 0.25};
    std::string reply;
    for (int k = 0; k < 3; ++k) {
        // The key must be spelled exactly as in the settings list of installMeasureCommands.
        const bool enabled = isOn(m_settings["[SENSe:]CHANnel" + std::to_string(k + 1) + ":ENABle"]);
        reply += (k ? "," : "") + formatNumber(enabled ? noisyWattLocked(watt * scale[k]) : kNotAValue);
    }
    return reply;
}

void SimulatedScpiSensor::installMeasureCommands()
{
    // Settings of the setups, each read back by its query.
    const std::pair<const char*, const char*> settings[] = {
        {"[SENSe:]FUNCtion", "\"POW:AVG\""},
        {"[SENSe:]POWer:AVG:BUFFer:STATe", "OFF"},
        {"[SENSe:]AVERage:TCONtrol", "REP"},
        {"[SENSe:]CORRection:OFFSet", "0"},
        {"[SENSe:]CORRection:OFFSet:STATe", "OFF"},
        {"[SENSe:]CORRection:DCYCle", "1"},
        {"[SENSe:]CORRection:DCYCle:STATe", "OFF"},
        {"[SENSe:]SGAMma:MAGNitude", "0"},
        {"[SENSe:]SGAMma:PHASe", "0"},
        {"[SENSe:]SGAMma:CORRection:STATe", "OFF"},
        {"[SENSe:]POWer:AVG:APERture", "0.02"},
        {"[SENSe:]POWer:AVG:SMOothing:STATe", "ON"},
        {"[SENSe:]AVERage:STATe", "ON"},
        {"[SENSe:]AVERage:COUNt:AUTO", "ON"},
        {"[SENSe:]AVERage:COUNt:AUTO:TYPE", "RES"},
        {"[SENSe:]AVERage:COUNt:AUTO:RESolution", "3"},
        {"[SENSe:]AVERage:COUNt", "1024"},
        {"TRIGger:SOURce", "IMM"},
        {"[SENSe:]CHANnel1:ENABle", "1"},
        {"[SENSe:]CHANnel2:ENABle", "0"},
        {"[SENSe:]CHANnel3:ENABle", "0"},
        {"SOURce:FREQuency", "1000000000"},
        {"CONTrol1:APOWer:STATe", "OFF"},
        {"CONTrol2:APOWer:STATe", "OFF"},
        {"CONTrol3:APOWer:STATe", "OFF"},
        {"OUTPut1:STATe", "OFF"},
        {"OUTPut2:STATe", "OFF"},
        {"OUTPut3:STATe", "OFF"},
        {"STATus:OPERation:TRIGger:NTRansition", "0"},
        {"STATus:OPERation:TRIGger:PTRansition", "0"},
        {"CALCulate:FEED", "\"POW:AVER\""},
        {"[SENSe:]TRACe:AVERage:TCONtrol", "REP"},
        {"[SENSe:]TRACe:AVERage:COUNt", "4"},
        {"[SENSe:]TRACe:AVERage:STATe", "OFF"},
        {"[SENSe:]BWIDth:VIDeo", "FULL"},
        {"[SENSe:]STATistics:SCALe:X:RANGe", "50"},
        {"[SENSe:]STATistics:SCALe:X:POINts", "200"},
        {"[SENSe:]STATistics:TIME", "0.01"},
        {"[SENSe:]POWer:TSLot[:AVG]:COUNt", "8"},
        {"[SENSe:]POWer:TSLot[:AVG]:WIDTh", "0.001"},
        {"[SENSe:]TIMing:EXCLude:STARt", "0"},
        {"[SENSe:]TIMing:EXCLude:STOP", "0"},
        {"TRIGger:EXTernal2:IMPedance", "HIGH"},
        {"TRIGger:SLOPe", "POS"},
        {"TRIGger:COUNt", "1"},
        {"TRIGger:DELay", "0"},
        {"TRIGger:DTIMe", "0"},
        {"TRIGger:HOLDoff", "0"},
        {"TRIGger:HYSTeresis", "0"},
        {"TRIGger:ATRigger:STATe", "OFF"},
        {"[SENSe:]AUXiliary", "NONE"},
    };
    // The pattern text doubles as the key under which the code here looks a setting up in
    // m_settings, so renaming a pattern means changing these lookups too.
    for (const auto& s : settings)
        addSetting(s.first, s.second);

    addCommand("[SENSe:]AVERage:RESet", [](CommandContext&) {});
    addCommand("INITiate[:IMMediate]", [](CommandContext& c) { c.sensor.initiateLocked(); });
    // INIT and FETCH in one: the answer leaves when the measurement is over.
    // One that never ends (no trigger) leaves the query unanswered, and the
    // reader waits for its time-out as with a real sensor.
    auto readAndFetch = [](const std::string& fetchHeader, bool measure) {
        // Both values are captured by copy, since the returned handler outlives the call that made
        // it.
        return [fetchHeader, measure](CommandContext& c) {
            SimulatedScpiSensor& s = c.sensor;
            // MEAS? switches the function to the average, and it stays so for later queries.
            if (measure)
                s.m_settings["[SENSe:]FUNCtion"] = "\"POW:AVG\"";
            s.initiateLocked();
            if (!s.m_measuring || !s.m_completes)
                return;
            // The values are computed now and the reply is held back for the measuring time. The
            // fetch runs as an ordinary query, so the reply has the same form as that of FETCH?.
            c.delayReplyMs(s.m_measureMs);
            for (const std::string& r : s.runQueryLocked(fetchHeader))
                c.reply(r);
        };
    };
    addCommand("READ[:SCALar][:POWer][:AVG]?", readAndFetch("FETCH?", false));
    addCommand("READ:ALL?", readAndFetch("FETCH:ALL?", false));
    // The expected value, resolution and channel list of MEAS? change nothing here.
    addCommand("MEASure[:SCALar][:POWer][:AVG]?", readAndFetch("FETCH?", true));
    // Ends the measurement without setting the event bits, since updateMeasurementLocked acts on a
    // running measurement alone.
    addCommand("ABORt", [](CommandContext& c) {
        c.sensor.m_measuring = false;
        c.sensor.m_traceArmed = false;
    });
    // The order matters: first take note of a measurement that ended since the last query, then
    // answer, then clear. Reading this register leaves the trigger event register as it is.
    addCommand("STATus:OPERation:MEASuring[:EVENt]?", [](CommandContext& c) {
        c.sensor.updateMeasurementLocked();
        c.reply(std::to_string(c.sensor.m_measEvent));
        c.sensor.m_measEvent = 0;
    });
    addCommand("STATus:OPERation:TRIGger[:EVENt]?", [](CommandContext& c) {
        c.sensor.updateMeasurementLocked();
        c.reply(std::to_string(c.sensor.m_trigEvent));
        c.sensor.m_trigEvent = 0;
    });
    // Bit 1 while measuring, bit 2 while zeroing.
    addCommand("STATus:OPERation[:CONDition]?", [](CommandContext& c) {
        c.sensor.updateMeasurementLocked();
        int bits = c.sensor.busyRemainingMs() > 0 ? 2 : 0;
        if (c.sensor.m_measuring)
            bits |= 2;
        c.reply(std::to_string(bits));
    });
    addCommand("FETCh?", [](CommandContext& c) { c.reply(c.sensor.fetchLocked()); });
    addCommand("FETCh:ALL?", [](CommandContext& c) { c.reply(c.sensor.fetchAllLocked()); });
    // The overrange depends on the set power without noise or offset and must exceed the limit. At
    // 30 dBm, which is 1 W, a sensor with a limit of 0.2 W reports it; at or below the limit the
    // static text is answered.
    addCommand("SYSTem:SERRor?", [](CommandContext& c) {
        const double watt = std::pow(10.0, c.sensor.m_powerDbm / 10.0) / 1000.0;
        c.reply(watt > c.sensor.m_identity.maxPowerW ? "-231,\"Sensor OVERRANGE\"" : c.sensor.m_staticError);
    });
}

} // namespace scpisim
