/*
 * Computes the sensitivity of each requested channel from a data set and its database record. The
 * record's method selects the formula, perPath fetches the values of the channel's path, and the
 * absolute factor divides the result. One export fills the caller's array from the working set;
 * the other first loads a file into that set, which stays loaded afterwards.
 */
#include "low_level_sensitivity.h"

#include "ferrolyn/ferrolyn.h"

#include "error_texts.h"
#include "export_guard.h"
#include "locale_guard.h"
#include "module_state.h"
#include "numerics_lin.h"
#include "sensor_record.h"

#include <tavendra/ctavendra.h>

#include <algorithm>
#include <vector>

namespace ferrolyn {

namespace {

template <class T>
T perPath(const std::vector<T>& values, int32_t p)
{
    if (p < 0 || static_cast<std::size_t>(p) >= values.size())
        fail(errc::table_error);
    return values[static_cast<std::size_t>(p)];
}

} // namespace

double low_level_sensitivity(const CTavendra& set, const sensor_data_t& s, int32_t c)
{
    // Returning early keeps channels without data away from the lookups, so an export call for
    // more values than there are channels fills the rest with 0.
    if (c < 0 || c >= set.GetChannelNumber() || c >= s.calibration.channels)
        return 0.0;
    const int32_t p = c / channels_per_path(s);
    const sensor_data_hardware_t& hw = s.hardware;
    double sensitivity = 0.0;
    switch (s.calibration.llsmethod) {
    case 0: {
        const double r0 = set.GetDiodeParam(0).r_null;
        const double n = set.GetDiodeParam(c).n_ref;
        const double z = hw.imp;
        const double diodes = perPath(hw.diodes, p);
        // The resistances combine as r0 * z / (2 * z + r0): with z = 50 and r0 = 100 that is 5000
        // / 200 = 25. r0 comes from channel 0, n from the channel itself.
        sensitivity = (r0 * z) / (n * kBoltzmannOverCharge * diodes * s.calibration.tref * (2.0 * z + r0))
                    * perPath(hw.rfgain, p);
        break;
    }
    case 1:
        sensitivity = hw.vref / (perPath(hw.fullscale, p) * perPath(hw.lfgain, p));
        break;
    case 2:
        sensitivity = hw.vref / (perPath(hw.fullscale, p) * perPath(hw.lfgain, p) * lin_slope_at(set, 0, 0.0));
        break;
    default:
        break;
    }
    // An unknown method arrives here with 0 and still needs the absolute factor, so a missing
    // factor is reported for it too.
    return sensitivity / abso_cf_at_frequency(set, c, s.calibration.fref);
}

} // namespace ferrolyn

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_low_level_sens_buf(double* out, int32_t n)
{
    using namespace ferrolyn;
    if (!out || n < 0)
        return makeFerrolynError(errc::argument_error);
    return guardedExport([&] {
        locale_restorer classicLocale;
        const CTavendra& set = workingSet();
        const CSensorDB db = working_set_sensor_db(set);
        const sensor_data_t& s = db.GetSensorData();
        // A record without paths is refused before the first value is written.
        if (std::min({n, set.GetChannelNumber(), s.calibration.channels}) > 0)
            channels_per_path(s);
        for (int32_t c = 0; c < n; ++c)
            out[c] = low_level_sensitivity(set, s, c);
        return kSuccess;
    });
}

extern "C" FERROLYN_API FerrolynDLLError get_low_level_sens(const char* path, double* out, int32_t n)
{
    using namespace ferrolyn;
    if (!path || !out || n < 0)
        return makeFerrolynError(errc::argument_error);
    // The load refuses a null pointer here, so the variable is needed although its value isn't
    // used.
    int32_t usedV3 = 0;
    const FerrolynDLLError loaded = FerrolynDLL_load_buf(path, &usedV3);
    if (loaded.code != errc::no_error)
        return loaded;
    return FerrolynDLL_low_level_sens_buf(out, n);
}
