/*
 * Fits new linearity segments to measured points and stores them in the working set. The export
 * reads the measurement file, checks it against the set and lets linearize write into a copy,
 * which replaces the set only once every curve has been fitted and stored. linearity_points turns
 * file rows into fit points with the factors and the linearity of the set as it was before. The
 * factor report comes last and describes the new set.
 */
#include "lin_recal.h"

#include "ferrolyn/ferrolyn.h"

#include "error_texts.h"
#include "export_guard.h"
#include "factor_report.h"
#include "generate.h"
#include "locale_guard.h"
#include "logfile.h"
#include "measdatafile.h"
#include "measurement_kinds.h"
#include "module_state.h"
#include "numerics_lin.h"
#include "sensor_record.h"
#include "shared_checks.h"

#include <tavendra/ctavendra.h>

#include <algorithm>

namespace ferrolyn {

namespace {

// The level axis of the linearity polynomial for a type of 1..12: the
// inverse of the scale the data set applies when it evaluates it.
double levelAxisValue(int32_t type, double x)
{
    switch (type) {
    case 1:
        return x;
    case 2:
        return x * x;
    case 3:
        return x / 1.25;
    case 4:
        return x / 1.5;
    // Type 5 gives x * 0.5, type 8 gives x * 0.5 / 8 and type 12 gives x * 0.5 / 128. The shift
    // needs a type of at least 5, so linearize checks the range before it builds points.
    default:
        // Types 5 to 12 halve the scale step by step.
        return x * (0.5 / static_cast<double>(int64_t(1) << (type - 5)));
    }
}

// These limits also protect later steps: the type feeds the shift in levelAxisValue, and the
// degree bounds the index into the four coefficients that linearize writes.
bool validPolynomial(const sensor_data_calibration_t& cal)
{
    return cal.intpolytype >= 1 && cal.intpolytype <= 12 && cal.intpolydegree >= 1 && cal.intpolydegree <= 3;
}

// The curves the file holds: one per path with pseudochannels, else one
// per channel.
int32_t curveCount(const sensor_data_t& s)
{
    return s.calibration.pseudochannels ? s.hardware.paths : s.calibration.channels;
}

bool fitCurve(const std::vector<fit_point>& points, const sensor_data_calibration_t& cal, segment_table& table)
{
    // Degrees 1 and 2 share the piecewise fit; for degree 3 the record's voltinterp text selects
    // the kind of cubic. A false result becomes 314 in linearize.
    if (cal.intpolydegree < 3)
        return fit_piecewise_polynomial(points, cal.intpolydegree, table);
    return fit_cubic(cubic_kind_from_name(cal.voltinterp, false), points, table);
}

} // namespace

std::vector<fit_point> linearity_points(const CTavendra& source, const CLinMeasDataFile& file, const sensor_data_t& s,
                                        int32_t curve)
{
    const sensor_data_calibration_t& cal = s.calibration;
    const mdf_data_t& d = file.GetData();
    const channel_entries map{cal.pseudochannels, channels_per_path_divisor(s)};
    const int32_t channel = map.channelOf(curve);
    const std::size_t path = static_cast<std::size_t>(channel / map.channelsPerPath);
    // The path index follows from the channel by integer division: with 3 channels per path,
    // channel 4 lies on path 1. A full scale list too short for it is refused with 105.
    if (path >= s.hardware.fullscale.size())
        fail(errc::table_error);
    const double scale = abso_cf_at_frequency(source, channel, d.test_frequency) * s.hardware.fullscale[path];
    // A file that doesn't state a raw mode counts as not raw, so its responses go through the
    // inverse linearity.
    const bool raw = d.raw_mode.value_or(false);

    const int32_t rows = file.GetRowCount();
    std::vector<fit_point> points;
    points.reserve(static_cast<std::size_t>(rows) + 1);
    points.push_back(fit_point{0.0, 0.0, 0.0});
    for (int32_t i = 0; i < rows; ++i) {
        // Each curve owns three adjacent columns, so curve 2 reads columns 6, 7 and 8. With a
        // reading of 2, a ref_value of 1 and a scale of 4 the normalized value is 0.5, which type
        // 2 turns into 0.25.
        const double x = levelAxisValue(cal.intpolytype, file.GetValue(i, 3 * curve) * d.ref_value / scale);
        const double response = file.GetValue(i, 3 * curve + 1);
        const double y = raw ? response : lin_inverse(source, channel, response / scale);
        points.push_back(fit_point{x, y, file.GetValue(i, 3 * curve + 2)});
    }
    return points;
}

void linearize(const CTavendra& source, CTavendra& target, const CLinMeasDataFile& file, const sensor_data_t& s)
{
    const sensor_data_calibration_t& cal = s.calibration;
    if (!validPolynomial(cal))
        fail(errc::int_poly_error);
    const int64_t degree = cal.intpolydegree;
    // The origin that linearity_points adds counts as a point, so degree 3 needs 2 rows and fits 3
    // points, while degree 1 passes this check with no rows.
    if (int64_t(file.GetRowCount()) < degree - 1)
        fail(errc::mdf_linpoint_nr_error);

    const int32_t curves = curveCount(s);
    const channel_entries map{cal.pseudochannels, curves > 0 ? channels_per_path_divisor(s) : 1};
    std::vector<segment_table> tables(curves > 0 ? static_cast<std::size_t>(curves) : 0);
    // All curves are fitted before the first write to target, so a failed fit leaves it unchanged.
    for (int32_t a = 0; a < curves; ++a) {
        if (!fitCurve(linearity_points(source, file, s, a), cal, tables[static_cast<std::size_t>(a)]))
            fail(errc::mdf_polyfit_error);
    }

    target.SetIntPolyType(cal.intpolytype);
    target.SetIntPolyDegree(cal.intpolydegree);
    const std::size_t rows = tables.empty() ? 0 : tables.front().size();
    target.SetLinCalPointNumber(static_cast<int32_t>(rows));
    for (int32_t c = 0; c < cal.channels; ++c) {
        const int32_t e = map.entryOf(c);
        if (e < 0 || e >= curves)
            fail(errc::table_error);
        const segment_table& table = tables[static_cast<std::size_t>(e)];
        for (std::size_t r = 0; r < table.size(); ++r) {
            const segment_row& row = table[r];
            const int32_t ri = static_cast<int32_t>(r);
            const double coefficients[4] = {row.c0, row.c1, row.c2, row.c3};
            target.SetLinLevel(c, ri, std::max(row.level, 0.0));
            // Only degree + 1 coefficients are written: c0 and c1 for degree 1, all four for
            // degree 3.
            for (int32_t k = 0; k <= cal.intpolydegree; ++k)
                target.SetLinCoeff(c, ri, k, coefficients[k]);
            target.SetLinSigma(c, ri, row.sigma);
        }
    }
}

} // namespace ferrolyn

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_recal_lin_buf(const char* linFile, const char* reportPath)
{
    using namespace ferrolyn;
    if (!linFile)
        return makeFerrolynError(errc::argument_error);
    return guardedExport([&] {
        // Declared first and so destroyed last: the file is read and the log written before the
        // caller's locale returns.
        locale_restorer classicLocale;
        OperationLog log("logfile_recal_lin.txt");
        CTavendra& ws = workingSet();

        const CLinMeasDataFile file(linFile);
        log << "Operation: Linearity Recalibration\r\n**********************************\r\n\r\n"
               "Linearity Measurement Data File\r\n===============================\r\n\r\n"
            << file << "\r\n";
        log.flush();

        const CSensorDB db = working_set_sensor_db(ws);
        const sensor_data_t& s = db.GetSensorData();
        log_database_and_set(log, db, ws);
        if (!moduleState().flags.suppressUnmatchedError)
            check_identity_match(file);
        // The suppress flag above doesn't cover this check; it runs in either case.
        check_not_sanitized();

        // Working on a copy keeps the working set intact when a later step throws, and lets
        // linearize read the old factors while it writes the new table.
        CTavendra target(ws);
        const mdf_data_t& d = file.GetData();
        if (s.calibration.linearize) {
            linearize(ws, target, file, s);
            setCalibrationInfo(target, &ferrolyn_kinds::kLin, d.calibration_date, d.calibration_lab,
                               d.calibration_engineer);
        } else {
            // A record that asks for no linearization gets an empty table, and the calibration
            // entry says so in place of a date.
            target.SetLinCalPointNumber(0);
            setCalibrationInfo(target, &ferrolyn_kinds::kLin, "not applicable");
        }

        ws = target;
        log << "Calibration Data Set After Linearity Recalibration\r\n"
               "==================================================\r\n\r\n"
            << ws << "\r\n";
        log.flush();
        log.close();
        if (reportPath)
            write_factor_report(reportPath, ws, s);
        return kSuccess;
    });
}
