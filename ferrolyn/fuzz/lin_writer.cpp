// Fuzz target: the LIN_RESPONSE file writer of the precalibration. Every
// output is either refused or read back by the measurement data file
// grammar with the same texts and the same numbers to six significant
// digits.
#include "lin_file.h"
#include "mdf_data.h"

#include "marlowan/debug_output.h"

#include <kvn_common/ferrolyn_error.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Aborting makes libFuzzer record the input as a crash; the text on stderr tells which check
// failed.
[[noreturn]] void mismatch(const char* what)
{
    std::fprintf(stderr, "LIN file read back differently: %s\n", what);
    std::abort();
}

// A double the provider chooses: any bit pattern half of the time, else
// one of a few interesting magnitudes.
double anyDouble(FuzzedDataProvider& in)
{
    if (in.ConsumeBool())
        return in.ConsumeFloatingPoint<double>();
    // Raw bits also reach NaNs, infinities and subnormal numbers.
    uint64_t bits = in.ConsumeIntegral<uint64_t>();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// What the writer's six significant digits make of a value.
double sixDigits(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    return std::strtod(text, nullptr);
}

// Rounds only the expected side, as the read value has already been through the text. For example
// 1234567 is written as 1.23457e+06, so 1234570 must come back. NaN needs its own test because it
// never equals itself.
bool same(double expected, double read)
{
    const double want = sixDigits(expected);
    if (std::isnan(want))
        return std::isnan(read);
    return want == read;
}

// Compares whole strings, embedded NUL bytes included, so a text shortened at a NUL counts as a
// mismatch.
void checkText(const std::string& written, const std::string& read, const char* what)
{
    if (written != read)
        mismatch(what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (marlowan::discardDebugOutput(), true);
    (void)quiet;

    FuzzedDataProvider in(data, size);
    ferrolyn::lin_response_content c;
    const std::size_t devices = in.ConsumeIntegralInRange<std::size_t>(0, 4);
    for (std::size_t i = 0; i < devices; ++i)
        c.devices.push_back(in.ConsumeRandomLengthString(64));
    for (std::string* t : {&c.sensorName, &c.stockNumber, &c.serialNumber, &c.date, &c.lab, &c.engineer,
                           &c.temperature, &c.humidity})
        *t = in.ConsumeRandomLengthString(64);
    c.testFrequency = anyDouble(in);
    const std::size_t units = in.ConsumeIntegralInRange<std::size_t>(0, 4);
    const std::size_t points = in.ConsumeIntegralInRange<std::size_t>(0, 8);
    // One value in sixteen selects curves of differing lengths; otherwise all units share the same
    // number of points.
    const bool ragged = in.ConsumeIntegralInRange<int>(0, 15) == 0;
    for (std::size_t u = 0; u < units; ++u) {
        std::vector<ferrolyn::reference_point> curve;
        const std::size_t n = ragged && u > 0 ? in.ConsumeIntegralInRange<std::size_t>(0, 8) : points;
        // Braces evaluate the three draws from left to right, so a saved input rebuilds the same
        // point.
        for (std::size_t q = 0; q < n; ++q)
            curve.push_back(ferrolyn::reference_point{anyDouble(in), anyDouble(in), anyDouble(in)});
        c.units.push_back(curve);
    }

    std::string text;
    try {
        text = ferrolyn::lin_response_text(c, "lin.mdf");
    } catch (const FerrolynDLLError&) {
        // A refusal is a valid outcome; only accepted content has to survive the round trip.
        return 0;
    }

    mdf_data_t d;
    if (!ferrolyn::parse_mdf_text(text.data(), text.data() + text.size(), d))
        mismatch("the grammar refuses it");
    // Kinds are compared by address, so the parsed kind must be the kLin object itself.
    if (!d.cal_data_type || *d.cal_data_type != &ferrolyn_kinds::kLin)
        mismatch("kind");
    checkText(c.sensorName, d.name, "sensor name");
    checkText(c.stockNumber, d.stock_number, "stock number");
    checkText(c.serialNumber, d.serial_number, "serial number");
    checkText(c.date, d.calibration_date, "date");
    checkText(c.lab, d.calibration_lab, "lab");
    checkText(c.engineer, d.calibration_engineer, "engineer");
    checkText(c.temperature, d.temperature, "temperature");
    checkText(c.humidity, d.humidity, "humidity");
    if (d.device_list != c.devices)
        mismatch("device list");
    if (!same(c.testFrequency, d.test_frequency))
        mismatch("test frequency");
    if (d.ref_value != 1.0 || !d.raw_mode.value_or(false))
        mismatch("reference value or raw mode");
    // The first point of each curve has no row in the file, hence one row fewer than points. This
    // needs at least one unit with at least one point: front() requires a unit, and an empty curve
    // would wrap the count.
    const std::size_t rows = c.units.front().size() - 1;
    // The fallbacks stand for absent counts and differ from what is expected here, so a missing
    // entry fails too.
    if (d.data_points.value_or(~0u) != rows || d.values_per_point.value_or(0) != 3 * c.units.size())
        mismatch("counts");
    if (!d.value_table || d.value_table->size() != rows * 3 * c.units.size())
        mismatch("table size");
    // The table is flat, row by row, with three numbers per unit. Two units of four points give 3
    // rows of 6 numbers, 18 in all; the second unit's numbers in the second row start at k = 9.
    std::size_t k = 0;
    for (std::size_t q = 1; q <= rows; ++q) {
        for (const std::vector<ferrolyn::reference_point>& unit : c.units) {
            const ferrolyn::reference_point& p = unit[q];
            if (!same(p.power, (*d.value_table)[k]) || !same(p.level, (*d.value_table)[k + 1])
                || !same(p.unc, (*d.value_table)[k + 2]))
                mismatch("value");
            k += 3;
        }
    }
    return 0;
}
