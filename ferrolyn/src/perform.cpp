// The combined operations: whole jobs on data set files.
#include "ferrolyn/ferrolyn.h"

#include "abso_refl_recal.h"
#include "error_texts.h"
#include "export_guard.h"
#include "factor_report.h"
#include "generate.h"
#include "lin_recal.h"
#include "locale_guard.h"
#include "logfile.h"
#include "measdatafile.h"
#include "measurement_kinds.h"
#include "misc_recal.h"
#include "module_state.h"
#include "sensor_record.h"
#include "sparam_recal.h"

#include <marlowan/csensordb.h>
#include <tavendra/ctavendra.h>
#include <tavendra/ctavendrautil.h>

#include <optional>
#include <string>

namespace ferrolyn {

namespace {

bool failed(const FerrolynDLLError& e)
{
    return e.code != errc::no_error;
}

// The file argument is built by the caller's expression, so it has been read completely before the
// title is written. An input that cannot be read therefore leaves no heading of its own in the
// log.
template <class File>
void logFile(OperationLog& log, const char* title, const File& file)
{
    log << title << file << "\r\n";
    log.flush();
}

// Date, laboratory and engineer of one measurement kind are taken from the header data of the file
// that supplied its values.
void setCalibrationInfoFrom(CTavendra& set, const CMeasurement* kind, const CMeasDataFile& file)
{
    const mdf_data_t& d = file.GetData();
    setCalibrationInfo(set, kind, d.calibration_date, d.calibration_lab, d.calibration_engineer);
}

// The measurement files of a calibration.
struct CalibrationFiles {
    // Optional because the files are opened one after the other. The absolute, reflection and
    // miscellaneous files are filled before the struct is passed on, and the functions below
    // dereference them without a test; lin and spar may stay empty and are tested first.
    std::optional<CAbsoMeasDataFile> abso;
    std::optional<CReflMeasDataFile> refl;
    std::optional<CLinMeasDataFile> lin;
    std::optional<CSParaMeasDataFile> spar;
    std::optional<CMiscMeasDataFile> misc;
};

// All inputs belong to one sensor: names and stock numbers against the old
// set, serial numbers against the absolute file's (and the old set's when
// it has one). {102, null} otherwise.
void checkOneSensor(const CTavendra& old, const CalibrationFiles& f)
{
    const mdf_data_t& abso = f.abso->GetData();
    // Pointers into the file objects held by f, valid as long as f is.
    std::vector<const mdf_data_t*> files = {&abso, &f.refl->GetData(), &f.misc->GetData()};
    if (f.lin)
        files.push_back(&f.lin->GetData());
    for (const mdf_data_t* d : files) {
        if (d->name != old.GetSensorName())
            fail(errc::unmatched_error);
    }
    for (const mdf_data_t* d : files) {
        if (d->stock_number != old.GetStockNumber())
            fail(errc::unmatched_error);
    }
    for (const mdf_data_t* d : files) {
        if (d->serial_number != abso.serial_number)
            fail(errc::unmatched_error);
    }
    // An old set without a serial number accepts the one of the absolute file, which then becomes
    // the serial number of the new set.
    if (!old.GetSerialNumber().empty() && abso.serial_number != old.GetSerialNumber())
        fail(errc::unmatched_error);
}

void calibrateAbsoluteAndReflection(const CTavendra& old, CTavendra& set, const CalibrationFiles& f,
                                    const sensor_data_t& s)
{
    // The absolute file sets the number of points for both tables. Its rows lead: the frequency
    // returned for absolute point i is the one at which the reflection point i is then made, so
    // the two tables share one frequency list.
    const int32_t rows = f.abso->GetRowCount();
    set.SetAbsoCalPointNumber(rows, 0);
    set.SetReflCalPointNumber(rows, 0);
    int32_t row = 0;
    for (int32_t i = 0; i < rows; ++i, ++row) {
        const double frequency = recal_abso_point(old, set, *f.abso, i, s);
        recal_refl_point(set, *f.refl, frequency, i, row);
    }
    setCalibrationInfoFrom(set, &ferrolyn_kinds::kAbs, *f.abso);
    try {
        take_temperature_offset(set, f.abso->GetData().temperature_offset, s.calibration);
    } catch (...) {
        // The offset is an extra of the absolute file; the set is whole without it.
    }
    setCalibrationInfoFrom(set, &ferrolyn_kinds::kRefl, *f.refl);
}

void calibrateLinearity(const CTavendra& old, CTavendra& set, const CalibrationFiles& f, const sensor_data_t& s)
{
    // Three cases: a record that linearizes with a file present is calibrated from the file; one
    // that linearizes without a file gets default values; one that does not linearize ignores a
    // file that was given. The last two are marked "not applicable".
    if (s.calibration.linearize && f.lin) {
        linearize(old, set, *f.lin, s);
        setCalibrationInfoFrom(set, &ferrolyn_kinds::kLin, *f.lin);
        return;
    }
    if (s.calibration.linearize)
        fill_linearity_defaults(set, s.calibration);
    setCalibrationInfo(set, &ferrolyn_kinds::kLin, "not applicable");
}

void calibrateSParameters(CTavendra& set, const CalibrationFiles& f, const sensor_data_t& s, const float* pMin,
                          const float* pMax, const int32_t* corrDef)
{
    if (!f.spar) {
        fill_s_parameter_defaults(set, s);
        setCalibrationInfo(set, &ferrolyn_kinds::kSPar, "not applicable");
        return;
    }
    // The file is loaded into device 0, so the set must have at least one device before that.
    if (set.GetSParaDeviceNumber() == 0)
        set.SetSParaDeviceNumber(1);
    // A value from the caller replaces both flags of the record. Otherwise the flags add up:
    // spcdefault alone gives sParaCorr_activeAfterReset, neither gives 0.
    set.SetSParaCorrDef(corrDef ? *corrDef
                                : (s.calibration.spcdefault ? CTavendra::sParaCorr_activeAfterReset : 0)
                                      + (s.calibration.spclock ? CTavendra::sParaCorr_stateLocked : 0));
    load_s_para_device_from_mdf(set, 0, *f.spar);
    // The power limits are independent of each other: a caller may pass just one, and the record's
    // limit with attenuator fills the other.
    set.SetSParaMinPower(0, pMin ? static_cast<double>(*pMin) : s.limits.power_with_att.get<0>());
    set.SetSParaMaxPower(0, pMax ? static_cast<double>(*pMax) : s.limits.power_with_att.get<1>());
}

// The new set from the old one, the record and the files.
void buildCalibratedSet(const CTavendra& old, CTavendra& set, const CalibrationFiles& f, const sensor_data_t& s,
                        const float* pMin, const float* pMax, const int32_t* corrDef)
{
    // The channel count comes first, since the loop over the per-channel model parameters below
    // reads it back from the new set.
    set.SetChannelNumber(old.GetChannelNumber());
    set.SetSensorName(old.GetSensorName());
    set.SetStockNumber(old.GetStockNumber());
    set.SetAttribute(old.GetAttribute());
    // Name and stock number continue from the old set, but the serial number is that of the sensor
    // measured now.
    set.SetSerialNumber(f.abso->GetData().serial_number);
    setCalibrationInfo(set, &ferrolyn_kinds::kTemp, "not applicable");

    // The numbers come from four places: dither from the miscellaneous file, reference temperature
    // from the old set, reference frequency from the absolute file and power limits from the
    // record. The double values are narrowed to float here.
    MiscNum m;
    m.a_dither = f.misc->GetMeanDitherSlope();
    m.t_ref = old.GetMiscNum().t_ref;
    m.f_ref = static_cast<float>(f.abso->GetData().ref_value);
    m.p_min = static_cast<float>(s.limits.power.get<0>());
    m.p_max = static_cast<float>(s.limits.power.get<1>());
    set.SetMiscNum(m);

    set.SetZeroDefaultConfigNumber(old.GetZeroDefaultConfigNumber());
    for (int32_t c = 0; c < set.GetChannelNumber(); ++c)
        set.SetPerChannelModelParam(c, old.GetPerChannelModelParam(c));
    set.SetGlobalModelParam(old.GetGlobalModelParam());

    take_misc_file(set, *f.misc, s, false);
    // Old properties go in first and those of the miscellaneous file after them, so a property
    // present in both ends with the file's value. Swapping the loops would bring back outdated
    // values.
    for (const auto& p : old.GetPropertiesFlattened())
        set.SetPropertyValue(p.first, p.second);
    for (const mdf_property_t& p : f.misc->GetData().properties)
        set.SetPropertyValue(p.first, p.second);
    setCalibrationInfoFrom(set, &ferrolyn_kinds::kMisc, *f.misc);

    calibrateAbsoluteAndReflection(old, set, f, s);
    calibrateLinearity(old, set, f, s);
    calibrateSParameters(set, f, s, pMin, pMax, corrDef);
}

} // namespace

} // namespace ferrolyn

extern "C" FERROLYN_API FerrolynDLLError perform_generate_new(const char* sensorName, const char* path)
{
    using namespace ferrolyn;
    if (!path)
        return refuseMissingArgument();
    // Placeholders that the generating call is to overwrite; major then decides the format flag of
    // the store call, 1 for '3' and 0 for other values.
    char major = 'x';
    char minor = 'x';
    const FerrolynDLLError e = FerrolynDLL_generate_buf4(sensorName, nullptr, nullptr, &major, &minor);
    if (failed(e))
        return e;
    return FerrolynDLL_store_buf(path, major == '3' ? 1 : 0);
}

extern "C" FERROLYN_API FerrolynDLLError perform_recalibration(const char* absoFile, const char* reflFile,
                                                               const char* linFile, const char* oldPath,
                                                               const char* newPath, const char* reportPath)
{
    using namespace ferrolyn;
    if (!oldPath || !newPath)
        return refuseMissingArgument();
    // The version characters reported by the load are handed to the store at the end, so the new
    // file is asked for in the version of the old one.
    char major = 'x';
    char minor = 'x';
    FerrolynDLLError e = FerrolynDLL_load_buf3(oldPath, &major, &minor);
    if (failed(e))
        return e;
    // One of the two files is enough; the other is passed on as null. With neither of them and no
    // linearity file, the set is loaded and stored again without a recalibration, and no report is
    // made.
    const bool absoluteOrReflection = absoFile || reflFile;
    if (linFile) {
        // The report comes from the last recalibration that runs.
        e = FerrolynDLL_recal_lin_buf(linFile, absoluteOrReflection ? nullptr : reportPath);
        if (failed(e))
            return e;
    }
    if (absoluteOrReflection) {
        e = FerrolynDLL_recal_abso_refl_buf(absoFile, reflFile, reportPath);
        if (failed(e))
            return e;
    }
    return FerrolynDLL_store_buf3(newPath, major, minor);
}

extern "C" FERROLYN_API FerrolynDLLError perform_calibration(const char* absoFile, const char* reflFile,
                                                             const char* /*unused*/, const char* linFile,
                                                             const char* sparFile, const char* miscFile,
                                                             const char* oldPath, const char* newPath,
                                                             const char* reportPath, const float* pMin,
                                                             const float* pMax, const int32_t* corrDef)
{
    using namespace ferrolyn;
    if (!absoFile || !reflFile || !miscFile || !oldPath || !newPath)
        return kMissingArgument;
    return guardedExport([&] {
        // Limits given by the caller are checked before the log is opened or a file is read, so a
        // bad value costs no work.
        if (pMin)
            check_power_limit(*pMin);
        if (pMax)
            check_power_limit(*pMax);
        locale_restorer classicLocale;
        OperationLog log("logfile_calibrate.txt");

        CalibrationFiles f;
        logFile(log, "Processing Absolute Measurement Data File\r\n=========================================\r\n\r\n",
                construct_in_place(f.abso, absoFile));
        logFile(log,
                "Processing Reflection Measurement Data File\r\n===========================================\r\n\r\n",
                construct_in_place(f.refl, reflFile));
        if (linFile)
            logFile(log,
                    "Processing Linearity Measurement Data File\r\n==========================================\r\n\r\n",
                    construct_in_place(f.lin, linFile));
        if (sparFile)
            logFile(log,
                    "Processing S-Parameter Measurement Data File\r\n"
                    "============================================\r\n\r\n",
                    construct_in_place(f.spar, sparFile));
        logFile(log,
                "Processing Miscellaneous Measurement Data File\r\n"
                "==============================================\r\n\r\n",
                construct_in_place(f.misc, miscFile));

        CTavendra old;
        // The format found while loading is kept in v3 and decides the format in which the new set
        // is stored.
        const bool v3 = CTavendraUtil::LoadTVDFromFile(old, oldPath, true, false);
        logFile(log, "Processing Old Calibration Data Set\r\n===================================\r\n\r\n", old);

        const CSensorDB db = working_set_sensor_db(old);
        // A reference into db, so db has to live as long as s is used, down to the report.
        const sensor_data_t& s = db.GetSensorData();
        logFile(log, "Processing Sensor Database\r\n==========================\r\n\r\n", db);

        // The flag skips the whole identity comparison, for inputs that are known to differ in
        // name or number.
        if (!moduleState().flags.suppressUnmatchedError)
            checkOneSensor(old, f);

        CTavendra set;
        buildCalibratedSet(old, set, f, s, pMin, pMax, corrDef);
        // Reached when the set has been built completely; an error in the steps before leaves
        // newPath unwritten.
        CTavendraUtil::StoreTVDToFile(set, newPath, v3);

        logFile(log, "Processing New Calibration Data Set\r\n===================================\r\n\r\n", set);
        log.close();
        // The report comes last, so a failure while writing it does not take back the stored set.
        if (reportPath)
            write_factor_report(reportPath, set, s);
        return kSuccess;
    });
}
