/*
 * Rewrites parts of the working set, either from a miscellaneous measurement data file or from a
 * single test power. The file export loads and logs the file, compares identities unless a flag
 * suppresses it, and passes the set to take_misc_file, which runs the small take functions in
 * turn; properties and calibration information follow in the export itself. The file is loaded
 * before any setter runs, so a file that fails to load changes no values. Both exports log the
 * resulting set last and work on the process-wide module state, so callers must serialise them.
 */
#include "misc_recal.h"

#include "ferrolyn/ferrolyn.h"

#include "error_texts.h"
#include "export_guard.h"
#include "generate.h"
#include "locale_guard.h"
#include "logfile.h"
#include "measdatafile.h"
#include "measurement_kinds.h"
#include "module_state.h"
#include "sensor_record.h"
#include "shared_checks.h"

#include <tavendra/ctavendra.h>

#include <charconv>
#include <cmath>
#include <system_error>
#include <limits>

namespace ferrolyn {

std::string test_power_text(float watts)
{
    // signbit also sees the sign of a NaN and of an infinity, which a comparison with zero would
    // miss for NaN.
    const std::string sign = std::signbit(watts) ? "-" : "";
    if (std::isnan(watts))
        return sign + "nan";
    if (std::isinf(watts))
        return sign + "infinity";
    // The "%.*g" form with precision 9, whatever the process locale is.
    char text[64];
    // to_chars ignores the locale and writes no terminator, so the text ends at r.ptr. For
    // example, 0.5f gives "0.5", and 0.1f gives "0.100000001" because nine digits show the float's
    // rounding.
    const std::to_chars_result r =
        std::to_chars(text, text + sizeof text, static_cast<double>(watts), std::chars_format::general, 9);
    if (r.ec != std::errc())
        return "0.001";
    return std::string(text, r.ptr);
}

namespace {

float single(double v)
{
    return static_cast<float>(v);
}

// An entry index of a list; one beyond what an int32 addresses cannot exist.
int32_t listIndex(int64_t i)
{
    // The check comes before the narrowing cast; otherwise a large index could wrap to a valid one
    // and read the wrong entry.
    if (i < 0 || i > std::numeric_limits<int32_t>::max())
        fail(errc::table_error);
    return static_cast<int32_t>(i);
}

bool hasExpiryAndCertificate(const sensor_data_calibration_t& cal)
{
    // Format '3' qualifies with any revision, format '2' only with revision '3' or '4'.
    return cal.format == '3' || (cal.format == '2' && (cal.revision == '3' || cal.revision == '4'));
}

void takeMiscNumbers(CTavendra& set, const CMiscMeasDataFile& file)
{
    // Reading the whole struct, changing one member and writing it back keeps the other
    // miscellaneous numbers.
    MiscNum m = set.GetMiscNum();
    m.a_dither = file.GetMeanDitherSlope();
    set.SetMiscNum(m);
}

void takeDither(CTavendra& set, const CMiscMeasDataFile& file, const sensor_data_t& s, const channel_entries& map)
{
    if (!s.calibration.cddg)
        return;
    // Data set channel i takes the file entry that the map assigns to it, which need not be entry
    // i. The file holds fixed-point integers, the set takes converted values.
    for (int32_t i = 0; i < s.calibration.channels; ++i)
        set.SetDitherParam(i, CTavendra::ConvertFromFixedPoint(file.GetDitherSlope(listIndex(map.entryOf(i)))));
    set.SetChannelDependentDitherImplemented(true);
}

void takeNoise(CTavendra& set, const mdf_data_t& d)
{
    Noise noise = set.GetNoise();
    // NaN marks a value the file does not give; the set then keeps its present one. The two values
    // are tested separately, so a file may replace just one.
    if (!std::isnan(d.noise_voltage))
        noise.voltage = single(d.noise_voltage);
    if (!std::isnan(d.noise_corner_freq))
        noise.f_c = single(d.noise_corner_freq);
    set.SetNoise(noise);
}

void takeZeroDefaults(CTavendra& set, const CMiscMeasDataFile& file, const sensor_data_t& s,
                      const channel_entries& map)
{
    const sensor_data_calibration_t& cal = s.calibration;
    // The file lists the zero defaults configuration after configuration, each block being step
    // entries long. With perPath and 2 paths, configuration 1 and mapped entry 1 give index 1 * 2
    // + 1 = 3. The 64-bit step makes the product 64-bit too, so listIndex sees the true value.
    const int64_t step = map.perPath ? s.hardware.paths : cal.channels;
    for (int32_t c = 0; c < cal.configurations; ++c) {
        for (int32_t j = 0; j < cal.channels; ++j) {
            const mdf_zero_default_t& z = file.GetZeroDefault(listIndex(c * step + map.entryOf(j)));
            set.SetZeroDefault(c, j,
                               {CTavendra::ConvertFromFixedPoint(z.first), CTavendra::ConvertFromFixedPoint(z.second)});
        }
    }
}

void takeExpiryAndCertificate(CTavendra& set, const mdf_data_t& d, const sensor_data_calibration_t& cal)
{
    if (!hasExpiryAndCertificate(cal))
        return;
    // An empty text means that the file gives no value, so the set keeps its own.
    if (!d.expiry_date.empty())
        set.SetExpiryDate(d.expiry_date);
    if (!d.certificate_no.empty())
        set.SetCertificateNo(d.certificate_no);
}

void takeDiodeAndModelParameters(CTavendra& set, const CMiscMeasDataFile& file, const sensor_data_t& s,
                                 const channel_entries& map)
{
    const bool withModel = file.HasModelParameters();
    for (int32_t i = 0; i < s.calibration.channels; ++i) {
        const int32_t entry = listIndex(map.entryOf(i));
        const mdf_diode_parameters_t& p = file.GetDiodeParameters(entry);
        // The values are positional, so their order must follow the members of DiodeParam; each is
        // narrowed from double to float.
        set.SetDiodeParam(i, DiodeParam{single(p.r_null), single(p.r_ser), single(p.n_ref), single(p.a_therm),
                                        single(p.b_therm), single(p.c_therm), single(p.d_therm), single(p.c_j)});
        if (withModel) {
            const mdf_model_parameters_t& m = file.GetModelParameters(entry);
            set.SetPerChannelModelParam(
                i, PerChannelModelParam{single(m.c_a), single(m.c_b), single(m.c_c), single(m.r_a), single(m.r_b)});
        }
    }
    // These three values belong to the whole sensor rather than a channel, so they are written
    // once, after the loop.
    if (withModel) {
        const mdf_data_t& d = file.GetData();
        set.SetGlobalModelParam(GlobalModelParam{single(d.coupling_capacitance), single(d.a_lin), single(d.b_lin)});
    }
}

} // namespace

void take_misc_file(CTavendra& set, const CMiscMeasDataFile& file, const sensor_data_t& s, bool numbersOnly)
{
    const channel_entries map{s.calibration.pseudochannels, channels_per_path(s)};
    const mdf_data_t& d = file.GetData();
    takeMiscNumbers(set, file);
    takeDither(set, file, s, map);
    takeNoise(set, d);
    takeZeroDefaults(set, file, s, map);
    takeExpiryAndCertificate(set, d, s.calibration);
    // With numbersOnly the file's diode and model lists are not read here, so the set keeps its
    // present parameters.
    if (!numbersOnly)
        takeDiodeAndModelParameters(set, file, s, map);
}

} // namespace ferrolyn

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_recal_misc_buf(const char* miscFile, int32_t numbersOnly)
{
    using namespace ferrolyn;
    // A null path is answered before the log is opened or the working set is touched.
    if (!miscFile) {
        beginWarningCall();
        return makeFerrolynError(errc::argument_error);
    }
    return guardedSetterExport([&] {
        locale_restorer classicLocale;
        OperationLog log("logfile_recal_misc.txt");
        CTavendra& set = workingSet();

        const CMiscMeasDataFile file(miscFile);
        log << "Operation: Miscellaneous Recalibration\r\n**************************************\r\n\r\n"
               "Miscellaneous Measurement Data File\r\n===================================\r\n\r\n"
            << file << "\r\n";
        log.flush();

        const CSensorDB db = working_set_sensor_db(set);
        const sensor_data_t& s = db.GetSensorData();
        log_database_and_set(log, db, set);
        // The comparison stands before the first setter, so an error thrown by it leaves the set's
        // values alone.
        if (!moduleState().flags.suppressUnmatchedError)
            check_identity_match(file);

        take_misc_file(set, file, s, numbersOnly != 0);
        const mdf_data_t& d = file.GetData();
        // Properties are written whatever numbersOnly says, since that flag reaches take_misc_file
        // only.
        for (const mdf_property_t& p : d.properties)
            set.SetPropertyValue(p.first, p.second);
        setCalibrationInfo(set, &ferrolyn_kinds::kMisc, d.calibration_date, d.calibration_lab,
                           d.calibration_engineer);

        log << "Calibration Data Set After Miscellaneous Recalibration\r\n"
               "======================================================\r\n\r\n"
            << set << "\r\n";
        log.flush();
        log.close();
        return kSuccess;
    });
}

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_recal_testpower_buf(const float* testPower)
{
    using namespace ferrolyn;
    return guardedExport([&] {
        locale_restorer classicLocale;
        OperationLog log("logfile_recal_testpower.txt");
        CTavendra& set = workingSet();
        const std::string& propertyName = moduleState().propertyPTest;

        const CSensorDB db = working_set_sensor_db(set);
        const sensor_data_t& s = db.GetSensorData();
        log_database_and_set(log, db, set);

        const std::string& variant = s.hardware.variant;
        // The last character but one of the variant decides: "A10" has '1' there and counts as a
        // diode variant, "A02" has '0' and does not. The size test keeps the index valid, so
        // shorter texts count as not diode.
        const bool diodeVariant = variant.size() >= 2 && variant[variant.size() - 2] != '0';
        // Without a given power such a variant takes it from the first diode
        // record; refused before anything changes when there is none.
        if (diodeVariant && !testPower && s.calibration.diodepar.empty())
            fail(errc::table_error);

        // Only a property that the sensor record lists is written; without such an entry the loop
        // changes nothing. With no given power, the record's own text is copied unchanged, without
        // passing through a number.
        for (const string_pair_t& p : s.calibration.properties) {
            if (p.get<0>() != propertyName)
                continue;
            const std::string text = testPower ? test_power_text(*testPower) : p.get<1>();
            log << "Test Power = " << text << " W\r\n" << "\r\n";
            log.flush();
            set.SetPropertyValue(propertyName, text);
        }

        if (diodeVariant) {
            // front() is valid here because a missing power together with an empty diode list was
            // refused above.
            const float power = testPower ? *testPower : static_cast<float>(s.calibration.diodepar.front().get<6>());
            log << "Test Power = " << power << " W\r\n" << "\r\n";
            log.flush();
            // The power goes into d_therm of channel 0 only; the channel's other diode parameters
            // are read first and written back unchanged.
            DiodeParam p = set.GetDiodeParam(0);
            p.d_therm = power;
            set.SetDiodeParam(0, p);
        }

        log << "Calibration Data Set After Test Power Recalibration\r\n"
               "===================================================\r\n\r\n"
            << set << "\r\n";
        log.flush();
        log.close();
        return kSuccess;
    });
}
