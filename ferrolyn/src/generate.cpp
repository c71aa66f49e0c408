/*
 * Builds a new factory or user data set in the shared working set from one sensor record of the
 * database. The exported functions choose a Generation, which holds the log file, the titles, an
 * optional check and the fill function, and hand it to generate. That function looks up the
 * record, runs the check, logs the record, fills the set and logs the result. The fill functions
 * reinitialize the set first and then write identity, sizes and tables, so their order matters.
 * Failures inside are thrown and come back to the caller as an error value.
 */
#include "generate.h"

#include "ferrolyn/ferrolyn.h"

#include "error_texts.h"
#include "export_guard.h"
#include "locale_guard.h"
#include "logfile.h"
#include "measurement_kinds.h"
#include "module_state.h"

#include <marlowan/csensordb.h>
#include <tavendra/ctavendra.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>

namespace ferrolyn {

void setCalibrationInfo(CTavendra& set, const CMeasurement* kind, const std::string& text)
{
    // The same text serves as date, lab and engineer.
    setCalibrationInfo(set, kind, text, text, text);
}

void setCalibrationInfo(CTavendra& set, const CMeasurement* kind, const std::string& date, const std::string& lab,
                        const std::string& engineer)
{
    // The setters take the kind that tavendraKind returns, not the pointer of the caller.
    const CMeasurement* k = tavendraKind(kind);
    set.SetCalDate(k, date);
    set.SetCalLab(k, lab);
    set.SetCalEng(k, engineer);
}

void fill_linearity_defaults(CTavendra& set, const sensor_data_calibration_t& cal)
{
    // Without linearize the type and intpolydata are not looked at, so a type outside the range is
    // no error here.
    if (!cal.linearize) {
        set.SetIntPolyType(0);
        set.SetIntPolyDegree(0);
        set.SetLinCalPointNumber(0);
        return;
    }
    // Checked before the first setter, so a refused type leaves the linearity fields untouched.
    if (cal.intpolytype < 1 || cal.intpolytype > 12)
        fail(errc::int_poly_error);
    const int32_t degree = cal.intpolydegree;
    set.SetIntPolyType(cal.intpolytype);
    // This call must stay ahead of the row length: a degree of -2 would make rowLength 0 and the
    // division below would divide by zero.
    set.SetIntPolyDegree(degree);   // refuses a negative degree
    // Rows of the level and the degree + 1 coefficients.
    const size_t rowLength = static_cast<size_t>(degree) + 2;
    // Integer division drops an incomplete last row: degree 3 gives rows of 5 numbers, so 15
    // numbers make 3 rows and 17 numbers make 3 as well.
    const size_t rows = cal.intpolydata.size() / rowLength;
    set.SetLinCalPointNumber(static_cast<int32_t>(rows));
    for (int32_t ch = 0; ch < cal.channels; ++ch) {
        for (size_t j = 0; j < rows; ++j) {
            // With degree 1 a row is level, coefficient 0, coefficient 1, hence the k + 1 below.
            // The rows do not depend on ch, so each channel gets the same ones.
            const double* row = &cal.intpolydata[j * rowLength];
            set.SetLinLevel(ch, static_cast<int32_t>(j), row[0]);
            for (int32_t k = 0; k <= degree; ++k)
                set.SetLinCoeff(ch, static_cast<int32_t>(j), k, row[k + 1]);
        }
    }
}

void fill_s_parameter_defaults(CTavendra& set, const sensor_data_t& s)
{
    const sensor_data_calibration_t& cal = s.calibration;
    // Each flag is added only when its switch in the record is set; with neither the word is 0.
    set.SetSParaCorrDef((cal.spcdefault ? CTavendra::sParaCorr_activeAfterReset : 0)
                        + (cal.spclock ? CTavendra::sParaCorr_stateLocked : 0));
    if (s.usb.ddt.empty() || s.usb.ddt == "SAM3U") {
        set.SetSParaDeviceNumber(0);
        return;
    }
    // The device count comes before the setters that address device 0, and the frequency count
    // before the one frequency at index 0.
    set.SetSParaDeviceNumber(1);
    set.SetSParaDefaultDevice(0);
    set.SetSParaMinPower(0, s.limits.power_with_att.get<0>());
    set.SetSParaMaxPower(0, s.limits.power_with_att.get<1>());
    set.SetSParaFreqNumber(0, 1);
    set.SetSParaFreq(0, 0, cal.fref);
    set.SetSPDMnemonic(0, "not available");
}

namespace {

// Stands for a number that is not given, for the temperature offset and the global model
// parameters.
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

// Narrows to single precision, the form in which the parameter structs are filled here. NaN stays
// NaN, so an absent value remains recognizable.
float single(double v)
{
    return static_cast<float>(v);
}

// The tuple elements are matched to the members of DiodeParam by position alone, so their order
// must agree.
DiodeParam diodeParamOf(const tuple8d_t& r)
{
    return DiodeParam{single(r.get<0>()), single(r.get<1>()), single(r.get<2>()), single(r.get<3>()),
                      single(r.get<4>()), single(r.get<5>()), single(r.get<6>()), single(r.get<7>())};
}

// Matched by position as well: element 0 of the record becomes the first member.
PerChannelModelParam modelParamOf(const tuple5d_t& r)
{
    return PerChannelModelParam{single(r.get<0>()), single(r.get<1>()), single(r.get<2>()), single(r.get<3>()),
                                single(r.get<4>())};
}

void setAllCalibrationInfo(CTavendra& set, const std::string& text)
{
    forEachMeasurementKind([&](const CMeasurement* kind) { setCalibrationInfo(set, kind, text); });
}

void fillZeroDefaults(CTavendra& set, const sensor_data_calibration_t& cal)
{
    set.SetZeroDefaultConfigNumber(cal.configurations);
    for (int32_t i = 0; i < cal.configurations; ++i) {
        // at() throws when the record has fewer zero defaults than configurations, instead of
        // reading past the end. The one value of a configuration is used for both numbers of each
        // channel.
        const double z = cal.zerodefault.at(static_cast<size_t>(i));
        for (int32_t ch = 0; ch < cal.channels; ++ch)
            set.SetZeroDefault(i, ch, {z, z});
    }
}

void fillDiodeParams(CTavendra& set, const sensor_data_calibration_t& cal)
{
    // Without records the channels keep what they had before the call; the check also keeps the
    // modulo below from dividing by zero.
    const size_t n = cal.diodepar.size();
    if (n == 0)
        return;
    // Fewer records than channels are reused in turn: with 3 records, channel 4 takes record 1 and
    // channel 8 record 2.
    for (int32_t ch = 0; ch < cal.channels; ++ch)
        set.SetDiodeParam(ch, diodeParamOf(cal.diodepar[static_cast<size_t>(ch) % n]));
}

// The dither gain scale 2^dshift and the mean digital gain per path.
struct DitherScale {
    // A power of two, also for a negative dshift: 3 gives 8, -1 gives 0.5.
    double shift;
    // The sum of all gains divided by the number of paths, not by the number of gains; 0 when
    // there is no path.
    double meanGain;
};

DitherScale ditherScaleOf(const sensor_data_hardware_t& hw)
{
    const double sum = std::accumulate(hw.dgain.begin(), hw.dgain.end(), 0.0);
    // Gains 0.5, 1.0 and 1.5 with 3 paths and dshift 3 give a shift of 8 and a mean gain of 1.0.
    return {std::ldexp(1.0, hw.dshift), hw.paths >= 1 ? sum / hw.paths : 0.0};
}

void fillMiscNumbers(CTavendra& set, const sensor_data_t& s, const DitherScale& d)
{
    MiscNum m;
    // One dither value for the whole set, from the mean gain; fillDither adds values per channel.
    // The set's own flag is passed along to govern the conversion to fixed point.
    m.a_dither = CTavendra::ConvertToFixedPoint(d.shift * d.meanGain,
                                                set.GetClipInsteadOfFailForFixedPointConversions());
    m.t_ref = single(s.calibration.tref);
    m.f_ref = single(s.calibration.fref);
    m.p_min = single(s.limits.power.get<0>());
    m.p_max = single(s.limits.power.get<1>());
    set.SetMiscNum(m);
    set.SetNoise(Noise{single(s.calibration.noise.get<0>()), single(s.calibration.noise.get<1>())});
}

void fillDither(CTavendra& set, const sensor_data_t& s, const DitherScale& d)
{
    const int32_t paths = s.hardware.paths;
    const int32_t channels = s.calibration.channels;
    // Leaves the set without channel-dependent dither, so only the common value from
    // fillMiscNumbers is there. It also keeps the division below from a zero divisor.
    if (paths <= 0 || !s.calibration.cddg)
        return;
    // Channels of one path are neighbours: 9 channels on 3 paths make 3 per path, so channel 7
    // uses gain 2.
    const int32_t perPath = channels / paths;
    // With fewer channels than paths perPath is 0 and the loop would divide by it. With no
    // channels the loop does not run, so that case passes.
    if (channels > 0 && perPath == 0)
        fail(errc::table_error);
    // When the channels do not divide evenly the last index can pass the paths: 10 channels on 3
    // paths put channel 9 at gain 3, where at() throws if only 3 gains exist.
    for (int32_t ch = 0; ch < channels; ++ch)
        set.SetDitherParam(ch, d.shift * s.hardware.dgain.at(static_cast<size_t>(ch / perPath)));
    set.SetChannelDependentDitherImplemented(true);
}

void fillCalibrationTables(CTavendra& set, const sensor_data_calibration_t& cal)
{
    // A new set starts with a single absolute point at fref and the factor 1.0 for each channel,
    // which changes nothing until a calibration replaces it.
    set.SetAbsoCalPointNumber(1, 0);
    set.SetAbsoFreq(0, cal.fref);
    for (int32_t ch = 0; ch < cal.channels; ++ch)
        set.SetAbsoCF(0, 0, ch, {1.0, 0.0});

    // The comparison and the && bind before the ?:, so the second argument is 1 only for format 3
    // with ldrc, else 0.
    set.SetReflCalPointNumber(1, cal.format == '3' && cal.ldrc ? 1 : 0);
    set.SetReflFreq(0, cal.fref);

    // With tempcal the table has exactly one neutral point, at fref, tref and level 0; without it
    // the table is empty.
    if (cal.tempcal) {
        set.SetTempCalPointNumber(1, 1, 1);
        set.SetTempFreq(0, cal.fref);
        set.SetTempTemp(0, cal.tref);
        set.SetTempLevel(0, 0.0);
        for (int32_t ch = 0; ch < cal.channels; ++ch)
            set.SetTempCF(0, 0, ch, 0, {1.0, 0.0});
    } else {
        set.SetTempCalPointNumber(0, 0, 0);
    }
}

void fillFormatDependentFields(CTavendra& set, const sensor_data_calibration_t& cal)
{
    // Only format 2 with revision 3 or 4 gets a zero offset and readable placeholder texts; other
    // records get NaN and empty texts.
    if (cal.format == '2' && (cal.revision == '3' || cal.revision == '4')) {
        set.SetTempOffset(0.0f);
        set.SetExpiryDate("not set");
        set.SetCertificateNo("not set");
    } else {
        set.SetTempOffset(kNaNf);
        set.SetExpiryDate("");
        set.SetCertificateNo("");
    }

    const tuple3d_t& g = cal.gmodelpar;
    // A single NaN among the three makes the global model incomplete.
    const bool globalComplete = !std::isnan(g.get<0>()) && !std::isnan(g.get<1>()) && !std::isnan(g.get<2>());
    // Format 2 revision 4 takes the model even when global values are NaN, while format 3 needs
    // all three.
    const bool withModel = (cal.format == '2' && cal.revision == '4') || (cal.format == '3' && globalComplete);
    if (!withModel) {
        // Without a model the three global values become NaN and the per-channel parameters are
        // not set here.
        set.SetGlobalModelParam(GlobalModelParam{kNaNf, kNaNf, kNaNf});
        return;
    }
    const size_t n = cal.modelpar.size();
    // A record list that cannot serve the channels is a table access error.
    if (n == 0 && cal.channels > 0)
        fail(errc::table_error);
    // Records are reused in turn as for the diodes. When n is 0 the loop is reached only with no
    // channels, so the modulo is not evaluated.
    for (int32_t ch = 0; ch < cal.channels; ++ch)
        set.SetPerChannelModelParam(ch, modelParamOf(cal.modelpar[static_cast<size_t>(ch) % n]));
    set.SetGlobalModelParam(GlobalModelParam{single(g.get<0>()), single(g.get<1>()), single(g.get<2>())});
}

void fillFactorySet(CTavendra& set, const sensor_data_t& s)
{
    const sensor_data_calibration_t& cal = s.calibration;
    // Must come first, as it would wipe anything set before it.
    set.Reinitialize();
    set.SetSensorName(s.identity.name);
    set.SetStockNumber(s.identity.stocknumber);
    set.SetAttribute(s.identity.attribute);
    // Set ahead of the helpers below, which address channels 0 to channels - 1.
    set.SetChannelNumber(cal.channels);
    fillZeroDefaults(set, cal);
    fillDiodeParams(set, cal);
    const DitherScale dither = ditherScaleOf(s.hardware);
    fillMiscNumbers(set, s, dither);
    fillDither(set, s, dither);
    for (const string_pair_t& p : cal.properties)
        set.SetPropertyValue(p.get<0>(), p.get<1>());
    fillCalibrationTables(set, cal);
    fill_linearity_defaults(set, cal);
    fill_s_parameter_defaults(set, s);
    fillFormatDependentFields(set, cal);
    setAllCalibrationInfo(set, s.usb.ddt.empty() ? "n/a" : "not applicable");
}

void fillUserSet(CTavendra& set, const sensor_data_t& s)
{
    // A user set gets only identity, S-parameter defaults and calibration texts. The channel
    // number and the tables are not written and stay as Reinitialize leaves them.
    set.Reinitialize();
    set.SetSensorName(s.identity.name);
    set.SetStockNumber(s.identity.stocknumber);
    set.SetSParaCorrDef(CTavendra::sParaCorr_useFactoryFlags);
    set.SetSParaDefaultDevice(-1);
    setAllCalibrationInfo(set, "not applicable");
}

// What tells the factory and the user generation apart.
struct Generation {
    // Each kind of generation logs to its own file.
    const char* logFile;
    const char* operationTitle;
    const char* resultTitle;
    // Refuses a record before the working set is touched; may be null.
    void (*check)(CSensorDB& db, const sensor_data_t& s);
    // Runs after the check and the logging of the record, and reports failure by throwing.
    void (*fill)(CTavendra& set, const sensor_data_t& s);
};

// Only a format 3 record whose device template has usbtmc passes. The format is tested first, so a
// record failing both gets the format error.
void checkUserRecord(CSensorDB& db, const sensor_data_t& s)
{
    const ddt_def_t& ddt = db.GetDeviceDescriptorTemplate(s.usb.ddt);
    if (s.calibration.format != '3')
        fail(errc::tvd_incompatible_error);
    if (!ddt.usbtmc)
        fail(errc::unsupported_feature_error);
}

const Generation kFactoryGeneration = {
    "logfile_generate_new.txt",
    "Operation: Generate New Factory Calibration Data Set\r\n"
    "****************************************************\r\n\r\n",
    "Generated Calibration Data Set\r\n==============================\r\n\r\n",
    nullptr,
    fillFactorySet,
};

const Generation kUserGeneration = {
    "logfile_generate_user.txt",
    "Operation: Generate New User Calibration Data Set\r\n"
    "*************************************************\r\n\r\n",
    "Generated User Calibration Data Set\r\n===================================\r\n\r\n",
    checkUserRecord,
    fillUserSet,
};

// Parses the configured database afresh, fills the working set from the
// first matching record and writes the record's format characters.
FerrolynDLLError generate(const Generation& g, const char* name, const char* stocknumber, const char* attribute,
                          char* major, char* minor)
{
    // A refused call could warn too: what an earlier call said is gone.
    beginWarningCall();
    // Nothing is logged or looked up for this refusal, and neither character is written.
    if (!major || !minor)
        return makeFerrolynError(errc::argument_error);
    const FerrolynDLLError e = guardedExport(
        [&] {
            // Declared first and so destroyed last, after the log and the database have been
            // closed down.
            locale_restorer classicLocale;
            OperationLog log(g.logFile);
            CSensorDB db(moduleState().sensordbPath.c_str(), name, stocknumber, attribute, false);
            // A reference into db, which therefore has to live until the log and the fill are done
            // with it.
            const sensor_data_t& s = db.GetSensorData();
            if (g.check)
                g.check(db, s);
            log << g.operationTitle << "Sensor Database\r\n===============\r\n\r\n" << db << "\r\n";
            // Written out before the fill, so the log shows the record even when filling throws.
            log.flush();

            // From here on the shared working set itself changes, which is why the check had to
            // run earlier.
            CTavendra& set = workingSet();
            g.fill(set, s);

            log << g.resultTitle << set << "\r\n";
            log.flush();
            // The caller's characters are assigned only after this, so a failed generation leaves
            // them as they were.
            log.close();
            *major = s.calibration.format;
            *minor = s.calibration.revision;
            return kSuccess;
        },
        OutOfRangeNote::ToDebugOutput);
    // A database text the set cannot hold is named with its cause.
    noteSetterRefusal(e);
    return e;
}

// The forms that answer whether the record asks for a V3 data set.
FerrolynDLLError generateWithV3Flag(const Generation& g, const char* name, const char* stocknumber,
                                    const char* attribute, int32_t* v3)
{
    // generate is not reached on this path, so the earlier warnings have to be cleared here.
    if (!v3) {
        beginWarningCall();
        return makeFerrolynError(errc::argument_error);
    }
    // A failed generate leaves these at 'x', so v3 becomes 0 together with the error.
    char major = 'x';
    char minor = 'x';
    const FerrolynDLLError e = generate(g, name, stocknumber, attribute, &major, &minor);
    *v3 = major == '3' ? 1 : 0;
    return e;
}

} // namespace

} // namespace ferrolyn

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_generate_buf4(const char* name, const char* stocknumber,
                                                                   const char* attribute, char* major, char* minor)
{
    // The fullest factory form: it hands back both format characters, where the older forms reduce
    // them to a flag.
    return ferrolyn::generate(ferrolyn::kFactoryGeneration, name, stocknumber, attribute, major, minor);
}

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_generate_buf3(const char* name, const char* stocknumber,
                                                                   const char* attribute, int32_t* v3)
{
    return ferrolyn::generateWithV3Flag(ferrolyn::kFactoryGeneration, name, stocknumber, attribute, v3);
}

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_generate_buf2(const char* name, const char* stocknumber,
                                                                   int32_t* v3)
{
    // This form has no attribute parameter and passes null for it.
    return ferrolyn::generateWithV3Flag(ferrolyn::kFactoryGeneration, name, stocknumber, nullptr, v3);
}

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_generate_buf(const char* name, int32_t* v3)
{
    // Here the record is looked up by name alone; stock number and attribute are null.
    return ferrolyn::generateWithV3Flag(ferrolyn::kFactoryGeneration, name, nullptr, nullptr, v3);
}

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_generate_user_buf2(const char* name, const char* stocknumber,
                                                                        const char* attribute, char* major,
                                                                        char* minor)
{
    // Unlike the factory forms this one runs checkUserRecord before the set is touched.
    return ferrolyn::generate(ferrolyn::kUserGeneration, name, stocknumber, attribute, major, minor);
}

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_generate_user_buf(const char* name, const char* stocknumber,
                                                                       const char* attribute, int32_t* v3)
{
    // checkUserRecord lets only format 3 pass, so a success sets v3 to 1.
    return ferrolyn::generateWithV3Flag(ferrolyn::kUserGeneration, name, stocknumber, attribute, v3);
}
