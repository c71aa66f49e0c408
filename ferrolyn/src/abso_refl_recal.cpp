/*
 * Recalibrates the working set from absolute and reflection measurement files. The entry points
 * share run, which reads the files, checks them against the data set, fills a copy of the working
 * set and assigns that copy back. In format 3 the absolute and reflection tables are rebuilt
 * independently, the latter by shifting the old level columns or by copying an XML file; other
 * formats keep one reflection coefficient per absolute frequency. Old values are read from the
 * source while the copy is being overwritten, so the two must stay separate objects.
 */
#include "abso_refl_recal.h"

#include "ferrolyn/ferrolyn.h"

#include "error_texts.h"
#include "export_guard.h"
#include "factor_report.h"
#include "float_steps.h"
#include "generate.h"
#include "locale_guard.h"
#include "logfile.h"
#include "measdatafile.h"
#include "measurement_kinds.h"
#include "module_state.h"
#include "numerics_lin.h"
#include "sensor_record.h"
#include "shared_checks.h"
#include "sorrelby_library.h"
#include "xml_meas_data_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <system_error>
#include <tuple>

namespace ferrolyn {

namespace {

using Triple = CTavendra::ValueTriple;

const char* const kAbsoFileTitle = "Absolute Measurement Data File\r\n==============================\r\n\r\n";
const char* const kReflFileTitle = "Reflection Measurement Data File\r\n================================\r\n\r\n";

// What tells the three entry points apart.
struct Variant {
    const char* logFile;
    const char* operationTitle;   // written before the absolute file
    const char* resultTitle;
    bool format3Only;
};

// The one variant that also accepts data sets in formats other than 3.
const Variant kBothFiles = {
    "logfile_recal_abso_refl.txt",
    "Operation: Absolute/Reflection Recalibration\r\n********************************************\r\n\r\n",
    "Calibration Data Set After Absolute/Reflection Recalibration\r\n"
    "============================================================\r\n\r\n",
    false,
};

const Variant kAbsoluteOnly = {
    "logfile_recal_abso.txt",
    "Operation: Absolute Recalibration\r\n*********************************\r\n\r\n",
    "Calibration Data Set After Absolute Recalibration\r\n"
    "=================================================\r\n\r\n",
    true,
};

// The operation title can be empty because only readAbsoluteFile writes it, and this variant is
// run without an absolute file.
const Variant kReflectionOnly = {
    "logfile_recal_refl.txt",
    "",
    "Calibration Data Set After Reflection Recalibration\r\n"
    "===================================================\r\n\r\n",
    true,
};

// The measurement files of one call; each is released on every way out.
struct Inputs {
    std::optional<CAbsoMeasDataFile> abso;
    std::optional<CReflMeasDataFile> refl;
    std::unique_ptr<xml_reflection_file> xml;
};

void readAbsoluteFile(Inputs& in, const char* path, const Variant& v, OperationLog& log)
{
    construct_in_place(in.abso, path);
    log << v.operationTitle << kAbsoFileTitle << *in.abso << "\r\n";
    // Flushed before the checks in run, so the log shows what was read even when the call is then
    // refused.
    log.flush();
}

// A text reflection file, or the XML file when the text does not parse.
void readReflectionFile(Inputs& in, const char* path, OperationLog& log)
{
    try {
        construct_in_place(in.refl, path);
        log << kReflFileTitle << *in.refl << "\r\n";
        log.flush();
        return;
    } catch (const MdfValueError&) {
        // Must stand before the handler below: a value error ends the call and is not retried as
        // XML.
        throw;
    } catch (const FerrolynDLLError& e) {
        // Only a parse error leads on to the XML attempt; any other failure is passed on
        // unchanged.
        if (e.code != errc::mdf_parse_error)
            throw;
    }
    // Required only here, so a call whose text file parses does not depend on the XML library.
    require_xml_library(log);
    in.xml = std::make_unique<xml_reflection_file>(path);
    const xml_reflection_file& x = *in.xml;
    log << kReflFileTitle << "Sensor Name:   " << x.GetSensorName() << "\r\nStock Number:  " << x.GetStockNumber()
        << "\r\nSerial Number: " << x.GetSerialNumber() << "\r\n\r\nFrequency Slice Count:   "
        << x.GetFreqSliceCount() << "\r\nCalibration Frequencies: " << x.GetCalFreqs().size()
        << "\r\nCalibration Powers:      " << x.GetCalPowers().size() << "\r\n\r\n";
    log.flush();
}

// Where a value lies on an axis of the working set: between index and
// index + 1 at fraction t, or clamped to the nearest end entry.
struct AxisPosition {
    int32_t index;
    bool clamped;
    double t;
};

template <class ValueAt>
AxisPosition positionOn(int32_t index, int32_t count, double x, ValueAt valueAt)
{
    // Clamping at the last entry also keeps index + 1 within the axis. With entries 10 and 20, x =
    // 12.5 at index 0 gives t = 0.25, while index -1 gives entry 0, clamped.
    if (index < 0 || index == count - 1)
        return {std::max(index, 0), true, 0.0};
    const double lower = valueAt(index);
    return {index, false, (x - lower) / (valueAt(index + 1) - lower)};
}

// Format 3, text file: the measured shift at the file's test level moves
// the whole level column of each frequency.
void rereferenceReflection(const CTavendra& ws, CTavendra& target, const CReflMeasDataFile& file)
{
    // Resamples the old table at the file's frequencies, then adds one offset per frequency to all
    // its levels. If the old real parts are 0.10 and 0.14 and the test level lies halfway, the
    // base is 0.12; a measured 0.15 gives a shift of 0.03 and new values 0.13 and 0.17. The
    // uncertainty is not shifted but taken from the file for the whole column.
    const mdf_data_t& d = file.GetData();
    const int32_t levels = ws.GetReflLevelNumber();
    const int32_t frequencies = ws.GetReflFreqNumber();
    const int32_t rows = file.GetRowCount();
    target.SetReflCalPointNumber(rows, levels);

    // Only the first test level counts; a file without one is treated as measured at level 0.0.
    const double testLevel = d.test_levels.empty() ? 0.0 : d.test_levels.front();
    const AxisPosition level = positionOn(ws.GetReflLevelIndex(testLevel), levels, testLevel,
                                          [&](int32_t j) { return ws.GetReflLevel(j); });
    const uint32_t width = d.values_per_point.value_or(0);

    for (int32_t r = 0; r < rows; ++r) {
        const double f = file.GetValue(r, 0);
        const AxisPosition freq =
            positionOn(ws.GetReflFreqIndex(f), frequencies, f, [&](int32_t i) { return ws.GetReflFreq(i); });
        // The working set's coefficient at f and level j.
        const auto at = [&](int32_t j) {
            if (freq.clamped)
                return ws.GetReflCoeff(freq.index, j);
            return lerp_refl_coeff(ws.GetReflCoeff(freq.index, j), ws.GetReflCoeff(freq.index + 1, j), freq.t);
        };
        // Interpolates over frequency inside at() first, then between the two levels around the
        // test level.
        const Triple base =
            level.clamped ? at(level.index) : lerp_refl_coeff(at(level.index), at(level.index + 1), level.t);

        double dre = 0.0;
        double dim = 0.0;
        double unc = 0.0;
        // Four values per row are frequency, real, imaginary, uncertainty. With five, uncertainty
        // is in column 2 and real and imaginary in columns 3 and 4. Another width leaves the shift
        // and the uncertainty at zero.
        if (width == 4 || width == 5) {
            const bool four = width == 4;
            dre = file.GetValue(r, four ? 1 : 3) - std::get<0>(base);
            dim = file.GetValue(r, four ? 2 : 4) - std::get<1>(base);
            unc = file.GetValue(r, four ? 3 : 2);
        }
        target.SetReflFreq(r, f);
        // Runs at least once, so a table with no level axis still gets its single coefficient at
        // level index 0.
        for (int32_t j = 0; j < std::max(levels, 1); ++j) {
            const Triple c = at(j);
            target.SetReflCoeff(r, j, Triple(std::get<0>(c) + dre, std::get<1>(c) + dim, unc));
        }
    }
}

// Format 3, XML file: the file's axes and points replace the table.
void takeXmlReflection(CTavendra& target, const xml_reflection_file& file)
{
    const std::vector<double> frequencies = file.GetCalFreqs();
    const std::vector<double> powers = file.GetCalPowers();
    const int32_t slices = file.GetFreqSliceCount();
    // The slice count must equal the number of frequencies, and below each slice must hold one
    // point per power, since points are stored by position in both axes.
    if (static_cast<std::size_t>(slices) != frequencies.size())
        fail(errc::xml_error, file.GetFileName());
    set_refl_axes(frequencies, powers, target);
    for (int32_t s = 0; s < slices; ++s) {
        const std::vector<xml_reflection_point> points = file.GetCalPoints(s);
        if (points.size() != powers.size())
            fail(errc::xml_error, file.GetFileName());
        for (std::size_t j = 0; j < points.size(); ++j)
            target.SetReflCoeff(s, static_cast<int32_t>(j), Triple(points[j].real, points[j].imag, points[j].unc));
    }
}

void recalibrateFormat3(const CTavendra& ws, CTavendra& target, const Inputs& in, const sensor_data_t& s)
{
    // The absolute and reflection parts do not depend on each other here, so either may be missing
    // and its table then stays as copied.
    if (in.abso) {
        const int32_t rows = in.abso->GetRowCount();
        target.SetAbsoCalPointNumber(rows, 0);
        for (int32_t i = 0; i < rows; ++i)
            recal_abso_point(ws, target, *in.abso, i, s);
    }
    if (in.xml)
        takeXmlReflection(target, *in.xml);
    else if (in.refl)
        rereferenceReflection(ws, target, *in.refl);
}

// Other formats: one reflection coefficient per absolute frequency.
void recalibrateFormat2(const CTavendra& ws, CTavendra& target, const Inputs& in, const sensor_data_t& s)
{
    // The row cursor runs along with i, so a reflection source listing the same frequencies in the
    // same order matches at the first try. The match functions take it by reference and may move
    // it when they have to search.
    int32_t row = 0;
    if (in.abso) {
        const int32_t rows = in.abso->GetRowCount();
        target.SetAbsoCalPointNumber(rows, 0);
        // Both tables get the absolute file's row count, because each of its frequencies also
        // needs a reflection entry, taken from the reflection file or from the old set.
        target.SetReflCalPointNumber(rows, 0);
        for (int32_t i = 0; i < rows; ++i, ++row) {
            const double f = recal_abso_point(ws, target, *in.abso, i, s);
            if (in.refl)
                recal_refl_point(target, *in.refl, f, i, row);
            else
                keep_refl_point(ws, target, f, i, row);
        }
    } else if (in.refl) {
        // Without an absolute file the frequencies stay as they are, and the reflection file has
        // to supply a coefficient for them.
        const int32_t n = ws.GetAbsoFreqNumber();
        for (int32_t i = 0; i < n; ++i, ++row)
            recal_refl_point(target, *in.refl, target.GetAbsoFreq(i), i, row);
    }
}

FerrolynDLLError run(const Variant& v, const char* absoFile, const char* reflFile, const char* reportPath)
{
    // The warning text tells why a measurement file was refused.
    beginWarningCall();
    return guardedExport([&] {
        // Set before the log is opened and the files are read, so numbers are parsed and written
        // under the same locale.
        locale_restorer classicLocale;
        OperationLog log(v.logFile);
        CTavendra& ws = workingSet();
        const ModuleState& state = moduleState();

        Inputs in;
        if (absoFile)
            readAbsoluteFile(in, absoFile, v, log);
        if (reflFile)
            readReflectionFile(in, reflFile, log);

        const CSensorDB db = working_set_sensor_db(ws);
        const sensor_data_t& s = db.GetSensorData();
        log_database_and_set(log, db, ws);

        const bool format3 = s.calibration.format == '3';
        // Checked only after the files are read and logged, since the format comes from the
        // working set's sensor record.
        if (v.format3Only && !format3)
            fail(errc::tvd_version_error);
        // Only format-3 data sets have a table the XML file could fill.
        if (in.xml && !format3)
            fail(errc::tvd_incompatible_error);
        // The suppress flag skips the identity comparison for all three kinds of file at once.
        if (!state.flags.suppressUnmatchedError) {
            if (in.abso)
                check_identity_match(*in.abso);
            if (in.refl)
                check_identity_match(*in.refl);
            if (in.xml)
                check_xml_identity_match(*in.xml);
        }
        check_not_sanitized();
        // The result is dropped: the call only lets a failure surface before any table is built.
        // recal_abso_point computes the divisor again under the same condition.
        if (in.abso && s.calibration.pseudochannels && s.calibration.channels > 0)
            channels_per_path_divisor(s);

        // All new values go into this copy, so a failure while filling it does not leave the
        // working set half recalibrated.
        CTavendra target(ws);
        if (in.abso) {
            // Read, changed and set back as a whole so that the other fields of the record keep
            // their values.
            MiscNum m = ws.GetMiscNum();
            m.f_ref = static_cast<float>(in.abso->GetData().ref_value);
            target.SetMiscNum(m);
        }
        if (format3)
            recalibrateFormat3(ws, target, in, s);
        else
            recalibrateFormat2(ws, target, in, s);

        if (in.abso) {
            const mdf_data_t& d = in.abso->GetData();
            setCalibrationInfo(target, &ferrolyn_kinds::kAbs, d.calibration_date, d.calibration_lab,
                               d.calibration_engineer);
            take_temperature_offset(target, d.temperature_offset, s.calibration);
        }
        if (in.xml) {
            copy_xml_calibration_info(*in.xml, target);
        } else if (in.refl) {
            const mdf_data_t& d = in.refl->GetData();
            setCalibrationInfo(target, &ferrolyn_kinds::kRefl, d.calibration_date, d.calibration_lab,
                               d.calibration_engineer);
        }

        // The point of commitment. The log output and factor report that follow show the new
        // values, and a failure there comes after the working set has changed.
        ws = target;
        log << v.resultTitle << ws << "\r\n";
        log.flush();
        log.close();
        if (reportPath)
            write_factor_report(reportPath, ws, s);
        return kSuccess;
    });
}

} // namespace

FerrolynDLLError recal_abso(const char* absoFile)
{
    // Refused before run, which would take a null path as "no such file given" and go on without
    // it.
    if (!absoFile)
        return makeFerrolynError(errc::argument_error);
    return run(kAbsoluteOnly, absoFile, nullptr, nullptr);
}

FerrolynDLLError recal_refl(const char* reflFile)
{
    if (!reflFile)
        return makeFerrolynError(errc::argument_error);
    return run(kReflectionOnly, nullptr, reflFile, nullptr);
}

double recal_abso_point(const CTavendra& source, CTavendra& target, const CAbsoMeasDataFile& file, int32_t row,
                        const sensor_data_t& s)
{
    // Builds one row of the absolute table: the old factor at f, times the first value of a column
    // triple, divided by the second, with the third as uncertainty. For k = 1 the columns are 4, 5
    // and 6; an old factor of 0.95 with 1.02 and 1.00 gives 0.969. Returns f so the caller can
    // match a reflection point to it.
    const sensor_data_calibration_t& cal = s.calibration;
    const bool perPath = cal.pseudochannels;
    // The divisor is asked for only when there are channels; otherwise 1 is used.
    const channel_entries map{perPath, perPath && cal.channels > 0 ? channels_per_path_divisor(s) : 1};
    const int32_t n = perPath ? s.hardware.paths : cal.channels;
    const double f = file.GetValue(row, 0);
    target.SetAbsoFreq(row, f);
    std::vector<CTavendra::ValuePair> entries;
    // A negative count would turn into a huge size, so it is mapped to 0.
    entries.reserve(n > 0 ? static_cast<std::size_t>(n) : 0);
    for (int32_t k = 0; k < n; ++k) {
        const double a = file.GetValue(row, 1 + 3 * k);
        const double b = file.GetValue(row, 2 + 3 * k);
        const double u = file.GetValue(row, 3 + 3 * k);
        entries.emplace_back(abso_cf_at_frequency(source, map.channelOf(k), f) * a / b, u);
    }
    // A second pass, because with pseudochannels the file has one entry per path, and the map
    // decides which entry each channel takes.
    for (int32_t c = 0; c < cal.channels; ++c) {
        const int32_t e = map.entryOf(c);
        // Guards the index below; with no entries at all, the first channel already fails here.
        if (e < 0 || e >= n)
            fail(errc::table_error);
        target.SetAbsoCF(row, 0, c, entries[static_cast<std::size_t>(e)]);
    }
    return f;
}

namespace {

// The frequency match of the format-2 roads: a row whose frequency matches
// f, searched from `row` on with frequency errors suppressed.
template <class FrequencyAt, class Store>
void matchReflectionPoint(int32_t count, FrequencyAt frequencyAt, Store store, double f, int32_t& row)
{
    // An out-of-range row is not read; -1.0 takes its place in the comparison.
    const double c = row >= 0 && row < count ? frequencyAt(row) : -1.0;
    if (frequencies_match(c, f)) {
        store(row);
        return;
    }
    if (!moduleState().flags.suppressFrequencyError)
        fail(errc::frequency_error);
    // Restarts at row 0, not at the old position. It stops at the first frequency above f, so rows
    // are expected in ascending order; without a match nothing is stored and the row stays where
    // the search ended.
    for (row = 0; row < count; ++row) {
        const double r = frequencyAt(row);
        if (frequencies_match(r, f)) {
            store(row);
            return;
        }
        if (r > f)
            return;
    }
}

} // namespace

void recal_refl_point(CTavendra& target, const CReflMeasDataFile& file, double f, int32_t index, int32_t& row)
{
    // Set before the match, so the entry has its frequency even when a suppressed mismatch leaves
    // its coefficient unwritten.
    target.SetReflFreq(index, f);
    matchReflectionPoint(
        file.GetRowCount(), [&](int32_t r) { return file.GetValue(r, 0); },
        [&](int32_t r) { set_refl_coeff_from_row(target, file, index, r); }, f, row);
}

void keep_refl_point(const CTavendra& source, CTavendra& target, double f, int32_t index, int32_t& row)
{
    // Carries the old coefficient over unchanged, without interpolation: the old table needs a
    // matching frequency, or the call fails unless frequency errors are suppressed.
    target.SetReflFreq(index, f);
    matchReflectionPoint(
        source.GetReflFreqNumber(), [&](int32_t r) { return source.GetReflFreq(r); },
        [&](int32_t r) { target.SetReflCoeff(index, 0, source.GetReflCoeff(r, 0)); }, f, row);
}

void set_refl_coeff_from_row(CTavendra& target, const CReflMeasDataFile& file, int32_t index, int32_t row)
{
    // Uses the same column orders as rereferenceReflection but stores the measured values
    // directly, at level index 0. Another width leaves the coefficient untouched.
    switch (file.GetData().values_per_point.value_or(0)) {
    case 4:
        target.SetReflCoeff(index, 0, Triple(file.GetValue(row, 1), file.GetValue(row, 2), file.GetValue(row, 3)));
        break;
    case 5:
        target.SetReflCoeff(index, 0, Triple(file.GetValue(row, 3), file.GetValue(row, 4), file.GetValue(row, 2)));
        break;
    default:
        break;
    }
}

void set_refl_axes(const std::vector<double>& frequencies, const std::vector<double>& levels, CTavendra& target)
{
    const auto count = [](std::size_t n) {
        if (n > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
            fail(errc::table_error);
        return static_cast<int32_t>(n);
    };
    // Both sizes are checked before the target is resized, and the resize must come before the
    // setters that fill the axes by index.
    const int32_t nf = count(frequencies.size());
    const int32_t nl = count(levels.size());
    target.SetReflCalPointNumber(nf, nl);
    for (int32_t i = 0; i < nf; ++i)
        target.SetReflFreq(i, frequencies[static_cast<std::size_t>(i)]);
    for (int32_t j = 0; j < nl; ++j)
        target.SetReflLevel(j, levels[static_cast<std::size_t>(j)]);
}

CTavendra::ValueTriple lerp_refl_coeff(const CTavendra::ValueTriple& a, const CTavendra::ValueTriple& b, double t)
{
    // Uncertainty is interpolated linearly like the other two parts. t is not limited here, so
    // callers handle the axis ends, as positionOn does by clamping.
    return Triple(std::get<0>(a) + (std::get<0>(b) - std::get<0>(a)) * t,
                  std::get<1>(a) + (std::get<1>(b) - std::get<1>(a)) * t,
                  std::get<2>(a) + (std::get<2>(b) - std::get<2>(a)) * t);
}

std::optional<std::string> delta_t_text(double value)
{
    char text[64];
    // Independent of the locale, and 17 significant digits are enough to read back the same
    // double; 0.1 becomes 0.10000000000000001. The text has no terminating zero, hence the string
    // built from a pointer range.
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17);
    if (r.ec != std::errc())
        return std::nullopt;
    return std::string(text, r.ptr);
}

void take_temperature_offset(CTavendra& target, double offset, const sensor_data_calibration_t& cal)
{
    // NaN means the file gave no offset, so the target keeps the one it has.
    if (std::isnan(offset))
        return;
    // Format 2 stores the offset as a float, in revisions 3 and 4 only; format 3 keeps it as a
    // text property. For other combinations it is not stored.
    if (cal.format == '2' && (cal.revision == '3' || cal.revision == '4')) {
        target.SetTempOffset(static_cast<float>(offset));
    } else if (cal.format == '3') {
        if (const std::optional<std::string> text = delta_t_text(offset))
            target.SetPropertyValue(moduleState().propertyDeltaT, *text);
    }
}

} // namespace ferrolyn

// Either file path may be null, and that part is then left out; with both null the tables keep
// their values, but the checks and logging still run. The report is written only when its path is
// given.
extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_recal_abso_refl_buf(const char* absoFile, const char* reflFile,
                                                                         const char* reportPath)
{
    return ferrolyn::run(ferrolyn::kBothFiles, absoFile, reflFile, reportPath);
}
