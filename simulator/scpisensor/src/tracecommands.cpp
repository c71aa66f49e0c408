// The trace mode of the simulated sensor: its settings, the acquisition with
// the measurement event register, the multi-block data answer (little-endian
// float32 blocks AVG/MAX/RND, or C1A/C2A/C3A when antennas 2 or 3 are on)
// and the pulse analysis values.
#include "scpisim/simulatedsensor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <locale>
#include <sstream>
#include <vector>

namespace scpisim {

namespace {

// The antenna switches are the measurement commands' settings.
std::string channelKey(int channel)
{
    // Channel 2 gives "[SENSe:]CHANnel2:ENABle".
    return "[SENSe:]CHANnel" + std::to_string(channel) + ":ENABle";
}

// Takes "1" and "on" in either letter case. The empty text that traceDataLocked gets for a missing
// setting counts as off.
bool channelOn(const std::string& v)
{
    const std::string u = toUpper(v);
    return u == "ON" || u == "1";
}

// Reads the number at the start of the text and ignores what follows, so "0.001 s" gives 0.001.
// Empty text, text without a leading number and values that are not finite give the fallback.
double numberOr(const std::string& text, double fallback)
{
    std::istringstream s(text);
    // Keeps the point as decimal sign even when the program runs under a locale that uses a comma.
    s.imbue(std::locale::classic());
    double v = 0;
    s >> v;
    return s.fail() || !std::isfinite(v) ? fallback : v;
}

// 0 dBm gives 0.001 W and -30 dBm gives 1e-6 W.
double dbmToWatt(double dBm)
{
    return std::pow(10.0, dBm / 10.0) / 1000.0;
}

} // namespace

// The level is converted once and captured. Index, point count and trace time are ignored, so
// average and maximum are equal at each point.
SimTraceShape cwTraceShape(double dBm)
{
    const double w = dbmToWatt(dBm);
    return [w](long, long, double) { return SimTracePoint{w, w}; };
}

// The random state lives on between calls, so successive traces differ, while the same seed and
// the same order of calls give the same points again.
SimTraceShape noiseTraceShape(double meanDbm, uint32_t seed)
{
    // One generator per shape; a shape may serve several sensors.
    struct Generator {
        // A sensor's own m_mutex does not cover a shape that other sensors share, so the generator
        // has a lock of its own.
        std::mutex mutex;
        std::mt19937 rng;
    };
    auto generator = std::make_shared<Generator>();
    generator->rng.seed(seed);
    const double mean = dbmToWatt(meanDbm);
    return [generator, mean](long, long, double) {
        std::lock_guard<std::mutex> lock(generator->mutex);
        // Made anew for each point, so no state is kept in the distributions and a point depends
        // on the generator alone.
        std::normal_distribution<double> scatter(0.0, 0.1);
        std::exponential_distribution<double> peak(1.0);
        // The average scatters around the mean with a standard deviation of 10 %. The lower bound
        // keeps a rare large negative draw from giving a negative power.
        const double average = mean * std::max(0.0, 1.0 + scatter(generator->rng));
        // The cap limits the maximum to 1 + 2 * 4.5 = 10 times the average, which is 10 dB above
        // it. As the draw is not negative, the maximum is never below the average.
        const double above = std::min(peak(generator->rng), 4.5);
        return SimTracePoint{average, average * (1.0 + 2.0 * above)};
    };
}

// Each point stands for a slice of the trace time and gets the mean power over that slice. With a
// period of 1 ms, a duty cycle of 0.25 and a 1 ms trace of 4 points, point 0 lies at the top level
// and points 1 to 3 at the base level.
SimTraceShape pulseTrainTraceShape(double periodS, double dutyCycle, double topDbm, double baseDbm)
{
    const double top = dbmToWatt(topDbm);
    const double base = dbmToWatt(baseDbm);
    const double on = periodS * std::max(0.0, std::min(dutyCycle, 1.0));
    return [=](long index, long points, double traceTime) {
        SimTracePoint p{base, base};
        // The comparisons are written negated so that NaN is caught too. Such input gives a flat
        // trace at the base level instead of a division by zero below.
        if (!(periodS > 0) || points < 1 || !(traceTime > 0))
            return p;
        // Time in the pulse state from 0 to t.
        auto onUntil = [&](double t) {
            // Each full period adds the whole pulse, the running one only its part up to t. With a
            // period of 1 ms and a pulse of 0.25 ms, t = 2.1 ms gives 2 * 0.25 + 0.1 = 0.6 ms.
            const double k = std::floor(t / periodS);
            return k * on + std::min(t - k * periodS, on);
        };
        const double t0 = traceTime * double(index) / double(points);
        const double t1 = traceTime * double(index + 1) / double(points);
        const double pulse = onUntil(t1) - onUntil(t0);
        // Rounding in the two sums can push the share slightly below 0 or above 1, so it is
        // clamped.
        const double share = std::max(0.0, std::min(pulse / (t1 - t0), 1.0));
        p.average = base + (top - base) * share;
        // A pulse that covers only part of the slice still lifts the maximum to the full top
        // level. The threshold keeps a rounding residue in a slice without a pulse from doing the
        // same.
        if (share > 1e-9)
            p.maximum = top;
        return p;
    };
}

// Antennas count from 1 to 3, and other numbers are ignored without an error. An empty shape
// brings back the built-in pulse of traceDataLocked.
void SimulatedScpiSensor::setTraceShape(int antenna, SimTraceShape shape)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (antenna >= 1 && antenna <= 3)
        m_traceShapes[antenna - 1] = std::move(shape);
}

// Releasing the trigger starts an acquisition that is armed and waiting. Holding it does not stop
// one that is already running.
void SimulatedScpiSensor::setTraceTriggerHeld(bool held)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_traceTriggerHeld = held;
    if (!held && m_traceArmed)
        triggerArmedTraceLocked();
}

// The measuring time counts from the trigger, not from the moment of arming. setTraceTriggerHeld
// calls this with m_mutex held.
void SimulatedScpiSensor::triggerArmedTraceLocked()
{
    m_traceArmed = false;
    m_measuring = true;
    m_measureEnd = m_clock->nowMs() + m_measureMs;
}

// Samples the shapes first and then joins the blocks in a fixed order without separators, so a
// reader has to find each block by the point count in the header before it.
std::string SimulatedScpiSensor::traceDataLocked() const
{
    // Looks up without inserting, which operator[] would do and a const method cannot. A missing
    // setting reads as empty text.
    auto get = [this](const std::string& key) {
        const auto it = m_settings.find(key);
        return it == m_settings.end() ? std::string() : it->second;
    };
    // Missing or unreadable text gives 0 here and so ends as a trace of one point, as does a count
    // above 100000.
    long points = std::strtol(get("[SENSe:]TRACe:POINts").c_str(), nullptr, 10);
    if (points < 1 || points > 100000)
        points = 1;
    // The antenna blocks take precedence: with antenna 2 or 3 on, the auxiliary setting has no
    // effect on the answer.
    const bool ota = channelOn(get(channelKey(2))) || channelOn(get(channelKey(3)));
    const bool aux = toUpper(get("[SENSe:]AUXiliary")) == "RNDMAX";
    const double traceTime = numberOr(get("[SENSe:]TRACe:TIME"), 1e-3);
    // The offset in dB becomes a linear power factor: 10 dB gives 10, and 3 dB gives about 1.995.
    const double offset = channelOn(get("[SENSe:]CORRection:OFFSet:STATe"))
                              ? std::pow(10.0, numberOr(get("[SENSe:]CORRection:OFFSet"), 0) / 10.0)
                              : 1.0;
    // Each shaped antenna's points once per trace, so that a point's average
    // and maximum belong together.
    std::vector<SimTracePoint> shaped[3];
    // Shaped antennas are sampled whether or not their block is sent, so a shape with state, such
    // as the noise, moves on with each data query.
    for (int a = 0; a < 3; ++a) {
        if (!m_traceShapes[a])
            continue;
        shaped[a].reserve(size_t(points));
        for (long i = 0; i < points; ++i)
            shaped[a].push_back(m_traceShapes[a](i, points, traceTime));
    }
    // Without a shape: a pulse over the second quarter of the trace, 1 mW on
    // a 1 uW floor, scaled by the block's factor and, as every reading, by
    // the level offset.
    auto block = [&](const char* type, int antenna, bool maximum, float factor) {
        const std::string count = std::to_string(points);
        // The header is the type, "f", the number of digits in the point count and the count
        // itself. 256 points give "AVGf3256". The count is in points, not bytes.
        std::string out = std::string(type) + "f" + std::to_string(count.size()) + count;
        const std::vector<SimTracePoint>& shape = shaped[antenna - 1];
        for (long i = 0; i < points; ++i) {
            if (!shape.empty()) {
                // The block's factor applies only to the built-in pulse. A shaped RND block
                // therefore repeats the averages of AVG.
                const SimTracePoint& p = shape[size_t(i)];
                appendFloat(out, float((maximum ? p.maximum : p.average) * offset));
            } else {
                // With 256 points the pulse covers points 64 to 127. The bounds are integer
                // divisions, so a trace of one point has no pulse and shows the floor only.
                appendFloat(out, float(((i >= points / 4 && i < points / 2) ? 1e-3 : 1e-6) * factor * offset));
            }
        }
        return out;
    };
    // All three blocks are sent as soon as antenna 2 or 3 is on, including those of antennas that
    // are switched off.
    if (ota)
        return block("C1A", 1, false, 1.0f) + block("C2A", 2, false, 2.0f) + block("C3A", 3, false, 3.0f);
    if (aux)
        return block("AVG", 1, false, 1.0f) + block("MAX", 1, true, 1.5f) + block("RND", 1, false, 0.8f);
    return block("AVG", 1, false, 1.0f);
}

void SimulatedScpiSensor::installTraceCommands()
{
    // traceDataLocked looks settings up by the exact pattern text, brackets included, so a pattern
    // changed here has to be changed there as well.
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
    // Both spellings share one entry in m_settings, so a value set through either is seen by the
    // other. Without a parameter the old value stays.
    addCommand("[SENSe:]TRACe:MEASurement:TRANS:ESAMpling:AUTO", [esam](CommandContext& c) {
        std::string v;
        if (c.requireParam(&v))
            c.sensor.m_settings[esam] = v;
    });
    addCommand("[SENSe:]TRACe:MEASurement:TRANS:ESAMpling:AUTO?", [esam](CommandContext& c) {
        c.reply(toUpper(c.sensor.m_settings[esam]) == "ON" ? "1" : "0");
    });
    addCommand("[SENSe:]TRACe:MEASurement:TRANS:SPERiod?", [](CommandContext& c) { c.reply("5e-08"); });

    // "INIT", "ABOR", the event registers and "SYST:SERR?" are the
    // measurement commands' own; a held trigger only delays the start.
    addCommand("TRIGger[:IMMediate]", [](CommandContext& c) {
        // A trigger that arrives with nothing armed is dropped and not remembered for a later
        // start.
        if (c.sensor.m_traceArmed)
            c.sensor.triggerArmedTraceLocked();
    });
    addCommand("[SENSe:]TRACe:DATA?", [](CommandContext& c) { c.replyBlock(c.sensor.traceDataLocked()); });

    // These answers are constants that fit the built-in pulse on a 1 ms trace: the second quarter
    // runs from 0.25 ms to 0.5 ms, which is a duty cycle of 25 %. They do not follow a shape, the
    // level offset or the trace settings.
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
