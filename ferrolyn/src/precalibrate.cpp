// Precalibration: the temperature factor table of the working set from an
// XML frequency-temperature-level response file, and on request the
// sensor's response at reference conditions as a LIN_RESPONSE file.
#include "precalibrate.h"

#include "ferrolyn/ferrolyn.h"

#include "error_texts.h"
#include "export_guard.h"
#include "generate.h"
#include "lin_file.h"
#include "locale_guard.h"
#include "logfile.h"
#include "measurement_kinds.h"
#include "module_state.h"
#include "numerics_fit.h"
#include "sensor_record.h"
#include "shared_checks.h"
#include "sorrelby_library.h"
#include "xml_meas_data_file.h"

#include <tavendra/ctavendra.h>
#include <tavendra/ctavendrautil.h>

#include <boost/math/special_functions/next.hpp>

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace ferrolyn {

namespace {

// One column of cells: every temperature step of one frequency and channel.
struct Column {
    // Both vectors run in parallel: temps[t] belongs to steps[t].
    std::vector<double> temps;                          // slice temperature of each step
    std::vector<std::vector<xml_level_point>> steps;    // the step's points in file order
};

// The two spline kinds the sensor record chooses.
struct Splines {
    cubic_kind level;
    cubic_kind temperature;
    const char* path;   // the file, named by a fit that cannot be made

    // A fit that cannot be made ends the operation with the file's path in the error, so callers
    // can use the returned table without a check.
    segment_table fit(cubic_kind kind, const std::vector<fit_point>& points) const
    {
        segment_table table;
        if (!fit_cubic(kind, points, table))
            fail(errc::interpolator_input_error, path);
        return table;
    }
    segment_table levelSpline(const std::vector<fit_point>& points) const { return fit(level, points); }
    segment_table temperatureSpline(const std::vector<fit_point>& points) const
    {
        return fit(temperature, points);
    }
};

// A step without points is refused here. Later code relies on that when it takes the last point of
// a step.
Column readColumn(const xml_freq_temp_level_file& file, int32_t j, int32_t steps, int32_t c)
{
    Column column;
    column.temps.reserve(static_cast<std::size_t>(steps));
    column.steps.reserve(static_cast<std::size_t>(steps));
    for (int32_t t = 0; t < steps; ++t) {
        column.temps.push_back(file.GetDUTTemp(j, t, c));
        column.steps.push_back(file.GetCalPoints(j, t, c));
        if (column.steps.back().empty())
            fail(errc::ftl_cal_error_no_caldata);
    }
    return column;
}

// Brings every point's level to its step's slice temperature, along the
// slope of the level over temperature at the point's power.
void correctDrift(Column& column, const Splines& splines)
{
    // Level as a function of power for each step. It lets the steps be compared at equal power
    // although their points were measured at different powers.
    const std::size_t steps = column.steps.size();
    std::vector<segment_table> levelOfPower;
    levelOfPower.reserve(steps);
    for (const std::vector<xml_level_point>& step : column.steps) {
        std::vector<fit_point> points;
        points.reserve(step.size());
        for (const xml_level_point& p : step)
            points.push_back(fit_point{p.power, p.level, 0.0});
        levelOfPower.push_back(splines.levelSpline(points));
    }
    // Every slope is taken before any level changes.
    std::vector<std::vector<double>> slopes(steps);
    std::vector<fit_point> overTemperature(steps);
    for (std::size_t i = 0; i < steps; ++i) {
        for (const xml_level_point& p : column.steps[i]) {
            // For the power of this one point, the level is read from the curve of each step. That
            // gives level over temperature at constant power, and its slope at the step's own
            // temperature tells how far the level moves per kelvin.
            for (std::size_t t = 0; t < steps; ++t)
                overTemperature[t] = fit_point{column.temps[t], eval_segments(levelOfPower[t], p.power).y, 0.0};
            slopes[i].push_back(eval_segments_slope(splines.temperatureSpline(overTemperature), column.temps[i]));
        }
    }
    for (std::size_t i = 0; i < steps; ++i) {
        std::vector<xml_level_point>& step = column.steps[i];
        for (std::size_t p = 0; p < step.size(); ++p) {
            // A slope of 0.002 V/K and a point taken 0.5 K above the slice temperature lower the
            // level by 0.001 V. A point without a temperature of its own (NaN) keeps its level;
            // without the test NaN would spread into the curves fitted later.
            if (!std::isnan(step[p].temp))
                step[p].level -= (step[p].temp - column.temps[i]) * slopes[i][p];
        }
    }
}

// Power over level of one step, from its points.
segment_table powerOverLevel(const std::vector<xml_level_point>& step, const Splines& splines)
{
    std::vector<fit_point> points;
    points.reserve(step.size());
    for (const xml_level_point& p : step)
        points.push_back(fit_point{p.level, p.power, p.unc});
    return splines.levelSpline(points);
}

// A reference unit's response at the reference temperature: power over
// level, its inverse and the points both were made from.
struct ReferenceCurve {
    segment_table power;
    segment_table level;
    std::vector<reference_point> points;
};

// Takes the column by value because the drift correction changes it. The curves of the steps are
// read at one common list of levels, and for each of these levels a spline over temperature gives
// the power at tref. The points so found are fitted twice, as power over level and as level over
// power.
ReferenceCurve referenceCurve(Column column, double tref, const Splines& splines)
{
    correctDrift(column, splines);
    const std::size_t steps = column.steps.size();
    // The base step is the last one not warmer than tref, or the first step if tref lies below
    // them all: temperatures 273, 298, 323 with tref 298 give index 1, tref 260 gives 0. The
    // search needs the step temperatures in ascending order.
    const auto above = std::upper_bound(column.temps.begin(), column.temps.end(), tref);
    const std::size_t base = above == column.temps.begin() ? 0 : static_cast<std::size_t>(above - column.temps.begin()) - 1;
    std::vector<double> levels;
    for (const xml_level_point& p : column.steps[base])
        levels.push_back(p.level);

    // Indexed by step, then by level. Each step's curve is fitted once here and not again for each
    // level.
    std::vector<std::vector<segment_value>> atLevels(steps);
    for (std::size_t t = 0; t < steps; ++t) {
        const segment_table curve = powerOverLevel(column.steps[t], splines);
        for (double v : levels)
            atLevels[t].push_back(eval_segments(curve, v));
    }
    ReferenceCurve r;
    std::vector<fit_point> overTemperature(steps);
    for (std::size_t q = 0; q < levels.size(); ++q) {
        for (std::size_t t = 0; t < steps; ++t)
            overTemperature[t] = fit_point{column.temps[t], atLevels[t][q].y, atLevels[t][q].sigma};
        const segment_value atReference = eval_segments(splines.temperatureSpline(overTemperature), tref);
        r.points.push_back(reference_point{atReference.y, levels[q], atReference.sigma});
    }
    std::vector<fit_point> powerPoints;
    std::vector<fit_point> levelPoints;
    for (const reference_point& p : r.points) {
        powerPoints.push_back(fit_point{p.level, p.power, p.unc});
        levelPoints.push_back(fit_point{p.power, p.level, p.unc});
    }
    // The second table approximates the inverse of the first. FactorColumn takes its starting
    // value from it and then solves the first one.
    r.power = splines.levelSpline(powerPoints);
    r.level = splines.levelSpline(levelPoints);
    return r;
}

// The inputs of the file that the steps below need.
struct FileSummary {
    int32_t freqSlices = 0;
    int32_t tempSlices = 0;
    int32_t channels = 0;
    double tref = 0.0;
    double fref = 0.0;
    std::vector<double> frequencies;
    std::vector<double> temperatures;
    std::vector<double> levels;
};

FileSummary summarize(const xml_freq_temp_level_file& file)
{
    FileSummary s;
    s.freqSlices = file.GetFreqSliceCount();
    // The counts of the first slice stand for all; a file without slices has none.
    s.tempSlices = s.freqSlices > 0 ? file.GetTempSliceCount(0) : 0;
    s.channels = s.tempSlices > 0 ? file.GetChannelCount(0, 0) : 0;
    s.tref = file.GetRefTemp();
    s.fref = file.GetRefFreq();
    s.frequencies = file.GetCalFreqs();
    s.temperatures = file.GetCalTemps();
    s.levels = file.GetCalLevels();
    return s;
}

void logSummary(OperationLog& log, const xml_freq_temp_level_file& file, const FileSummary& s)
{
    log << "Operation: Frequency-Temperature-Level Precalibration\r\n"
           "*****************************************************\r\n\r\n"
           "Frequency-Temperature-Level Measurement Data File\r\n"
           "=================================================\r\n\r\n"
           "Sensor Name:          "
        << file.GetSensorName() << "\r\nStock Number:         " << file.GetStockNumber()
        << "\r\nSerial Number:        " << file.GetSerialNumber() << "\r\nSerial Number (Int.): "
        << file.GetSerialNumberInternal() << "\r\n\r\nCalibration Date:     " << file.GetCalDate()
        << "\r\nCalibration Lab:      " << file.GetCalLab() << "\r\nCalibration Engineer: " << file.GetCalEng()
        << "\r\n\r\nTemperature: " << file.GetTemperature() << "\r\nHumidity:    " << file.GetHumidity()
        << "\r\n\r\nFrequency Slice Count:    " << s.freqSlices << "\r\nTemperature Slice Count:  " << s.tempSlices
        << "\r\nChannel Count:            " << s.channels << "\r\nReference Temperature:    " << s.tref
        << " K\r\nReference Frequency:      " << s.fref << " Hz\r\nCalibration Frequencies:  "
        << s.frequencies.size() << "\r\nCalibration Temperatures: " << s.temperatures.size()
        << "\r\nCalibration Levels:       " << s.levels.size() << "\r\n\r\n";
    log.flush();
}

// Fills the heading of the LIN file; the units stay empty until the reference curves exist.
lin_response_content linContent(const xml_freq_temp_level_file& file, double fref)
{
    lin_response_content c;
    c.devices = file.GetDeviceList();
    c.sensorName = file.GetSensorName();
    c.stockNumber = file.GetStockNumber();
    c.serialNumber = file.GetSerialNumber();
    c.date = file.GetCalDate();
    c.lab = file.GetCalLab();
    c.engineer = file.GetCalEng();
    c.temperature = file.GetTemperature();
    c.humidity = file.GetHumidity();
    c.testFrequency = fref;
    return c;
}

// The temperature factors of one frequency and one channel of the file.
class FactorColumn {
public:
    // Keeps references to its arguments, which must outlive the object.
    FactorColumn(CTavendra& set, const FileSummary& summary, const std::vector<ReferenceCurve>& references,
                 const sensor_data_t& s, const Splines& splines)
        : m_set(set), m_summary(summary), m_references(references), m_record(s), m_splines(splines)
    {
    }

    // For each calibration level, the column yields the power at each calibration temperature. The
    // factor is the level the reference curve needs for that same power, divided by the
    // calibration level. It corrects the drift of its own column first, as referenceCurve does, so
    // both sides are compared at slice temperatures.
    void compute(const xml_freq_temp_level_file& file, int32_t j, int32_t c)
    {
        Column column = readColumn(file, j, m_summary.tempSlices, c);
        correctDrift(column, m_splines);
        const double median = medianOfLastPowers(column);
        const std::vector<std::vector<segment_value>> atLevels = powersAtCalibrationLevels(column);

        const sensor_data_calibration_t& cal = m_record.calibration;
        // Integer division maps channels to paths: with a divisor of 3, channels 0 to 2 belong to
        // path 0 and channel 4 to path 1. With pseudochannels there is one reference curve per
        // path, otherwise one per channel, matching the count of units in calibrateTemperature.
        const std::size_t path = static_cast<std::size_t>(c / channels_per_path_divisor(m_record));
        const std::size_t unit = cal.pseudochannels ? path : static_cast<std::size_t>(c);
        // Looked up where they are needed: a list too short is 105 then.
        const auto fullScale = [&] {
            if (path >= m_record.hardware.fullscale.size())
                fail(errc::table_error);
            return m_record.hardware.fullscale[path];
        };
        const auto reference = [&]() -> const ReferenceCurve& {
            if (unit >= m_references.size())
                fail(errc::table_error);
            return m_references[unit];
        };

        const std::vector<double>& levels = m_summary.levels;
        const std::vector<double>& temps = m_summary.temperatures;
        std::vector<fit_point> overTemperature(column.steps.size());
        for (std::size_t v = 0; v < levels.size(); ++v) {
            // The buffer is reused from level to level; its size stays the number of steps and
            // each entry is overwritten here.
            for (std::size_t t = 0; t < column.steps.size(); ++t)
                overTemperature[t] = fit_point{column.temps[t], atLevels[t][v].y, atLevels[t][v].sigma};
            const segment_table curve = m_splines.temperatureSpline(overTemperature);
            double previous = 0.0;
            for (std::size_t k = 0; k < temps.size(); ++k) {
                const segment_value pw = eval_segments(curve, temps[k]);
                // At a fixed level the power is expected to rise with temperature. A step that
                // falls or stays equal is noted if both powers are at or below the median: with a
                // median of 0.1, going from 0.020 to 0.019 warns, going from 0.2 to 0.19 does not.
                // The factor is computed all the same.
                if (k > 0 && previous <= median && pw.y <= median && pw.y <= previous)
                    warnMonotonicity(j, c, levels[v], temps[k]);
                previous = pw.y;
                const int32_t vi = static_cast<int32_t>(v);
                const int32_t ki = static_cast<int32_t>(k);
                CTavendra::ValuePair factor;
                if (pw.y > fullScale()) {
                    // Above full scale the factor of the next lower level is taken over. The
                    // levels run upwards in the outer loop, so that factor is already stored, and
                    // several levels above full scale pass the same one along. The first level has
                    // none below it and fails.
                    if (v == 0)
                        fail(errc::ftl_cal_error_level_undef);
                    factor = m_set.GetTempCF(j, ki, c, vi - 1);
                } else {
                    const ReferenceCurve& r = reference();
                    // The level spline supplies a close starting value, and the inversion then
                    // solves the power curve itself, so that the result agrees with that curve and
                    // not with a separate fit.
                    const double start = eval_segments(r.level, pw.y).y;
                    const double level = invert_segments(r.power, pw.y, start);
                    // Tested before the division by the level.
                    if (levels[v] == 0.0)
                        fail(errc::ftl_cal_error_level_0);
                    // If the reference curve needs 0.51 V for a power that this cell gives at 0.50
                    // V, the factor is 1.02.
                    factor = CTavendra::ValuePair(level / levels[v], pw.sigma);
                }
                m_set.SetTempCF(j, ki, c, vi, factor);
            }
        }
    }

private:
    // The middle of the powers at the steps' last points. With an even number the upper of the two
    // middle values is taken: 1, 2, 3, 4 gives index 2 and so 3. It needs at least one step.
    double medianOfLastPowers(const Column& column) const
    {
        std::vector<double> last;
        for (const std::vector<xml_level_point>& step : column.steps)
            last.push_back(step.back().power);
        std::stable_sort(last.begin(), last.end());
        return last[last.size() / 2];
    }

    // Power of every step at every calibration level; above a step's last
    // level along the line through its last two points.
    std::vector<std::vector<segment_value>> powersAtCalibrationLevels(const Column& column) const
    {
        std::vector<std::vector<segment_value>> at(column.steps.size());
        for (std::size_t t = 0; t < column.steps.size(); ++t) {
            const std::vector<xml_level_point>& step = column.steps[t];
            const segment_table curve = powerOverLevel(step, m_splines);
            // The line through the last two points needs a step with at least two of them, with
            // different levels.
            const xml_level_point& last = step[step.size() - 1];
            const xml_level_point& before = step[step.size() - 2];
            for (double level : m_summary.levels) {
                // A straight line takes over here, so the cubic is not evaluated beyond its last
                // point. Points of power 10 at 1 V and 14 at 2 V give 18 at 3 V. The uncertainty
                // of the last point is carried along unchanged.
                if (level > last.level) {
                    const double slope = (last.power - before.power) / (last.level - before.level);
                    at[t].push_back(segment_value{last.power + slope * (level - last.level), last.unc});
                } else {
                    at[t].push_back(eval_segments(curve, level));
                }
            }
        }
        return at;
    }

    void warnMonotonicity(int32_t j, int32_t c, double level, double temperature) const
    {
        std::ostringstream line;
        // The classic locale keeps the decimal point and leaves out digit grouping, whatever the
        // global locale is.
        line.imbue(std::locale::classic());
        line << "Monotonicity Violation: f = " << m_summary.frequencies[static_cast<std::size_t>(j)] / 1e9
             << " GHz, channel = " << c << ", U = " << level << " V, T = " << temperature << " K\n";
        // Notes collect in the module state and do not stop the calculation; they last until a
        // later call clears them.
        moduleState().warnings << line.str();
    }

    CTavendra& m_set;
    const FileSummary& m_summary;
    const std::vector<ReferenceCurve>& m_references;
    const sensor_data_t& m_record;
    const Splines& m_splines;
};

// Steps that need the temperature calibration: axes, reference curves,
// the LIN file, the factors.
void calibrateTemperature(CTavendra& set, const xml_freq_temp_level_file& file, const FileSummary& summary,
                          int32_t referenceIndex, const sensor_data_t& s, const char* linPath, const char* path)
{
    const sensor_data_calibration_t& cal = s.calibration;
    const Splines splines{cubic_kind_from_name(cal.voltinterp, false), cubic_kind_from_name(cal.tempinterp, true),
                          path};
    // Number of reference curves: one per path with pseudochannels, otherwise one per channel of
    // the record.
    const int32_t units = cal.pseudochannels ? s.hardware.paths : cal.channels;
    // The divisor is asked for when there is a unit or a channel to map; without either, 1 stands
    // in and is not used for a lookup.
    const int32_t perPath = units > 0 || summary.channels > 0 ? channels_per_path_divisor(s) : 1;
    const channel_entries map{cal.pseudochannels, perPath};

    lin_response_content lin;
    // Checked before the set is changed: texts that the LIN file cannot hold, or a record without
    // units, end the operation while the old temperature table is still in place.
    if (linPath) {
        lin = linContent(file, summary.fref);
        if (!lin_response_texts_writable(lin) || units <= 0)
            fail(errc::xml_error, linPath);
    }

    // Read, changed and written back as a whole, so the other numbers in it are kept.
    MiscNum m = set.GetMiscNum();
    m.t_ref = static_cast<float>(summary.tref);
    m.f_ref = static_cast<float>(summary.fref);
    set.SetMiscNum(m);

    const int32_t F = static_cast<int32_t>(summary.frequencies.size());
    const int32_t K = static_cast<int32_t>(summary.temperatures.size());
    const int32_t M = static_cast<int32_t>(summary.levels.size());
    // The table gets its size before the axes and factors are stored by index. F, K and M come
    // from the calibration lists; K may differ from the number of measured temperature steps,
    // because the factors are read from splines over temperature.
    set.SetTempCalPointNumber(F, K, M);
    for (int32_t i = 0; i < F; ++i)
        set.SetTempFreq(i, summary.frequencies[static_cast<std::size_t>(i)]);
    for (int32_t i = 0; i < K; ++i)
        set.SetTempTemp(i, summary.temperatures[static_cast<std::size_t>(i)]);
    for (int32_t i = 0; i < M; ++i)
        set.SetTempLevel(i, summary.levels[static_cast<std::size_t>(i)]);

    // One curve per unit, made from the slice at the reference frequency. channelOf gives the file
    // channel that stands for the unit.
    std::vector<ReferenceCurve> references;
    for (int32_t i = 0; i < units; ++i)
        references.push_back(
            referenceCurve(readColumn(file, referenceIndex, summary.tempSlices, map.channelOf(i)), summary.tref, splines));

    if (linPath) {
        for (const ReferenceCurve& r : references)
            lin.units.push_back(r.points);
        // Written as soon as the reference curves are known, ahead of the factors, so an error in
        // a later factor does not remove the file.
        CTavendraUtil::WriteFile(linPath, lin_response_text(lin, linPath));
    }

    FactorColumn factors(set, summary, references, s, splines);
    // j counts table frequencies and file slices alike, which holds because the caller has
    // compared the two counts.
    for (int32_t j = 0; j < F; ++j) {
        for (int32_t c = 0; c < summary.channels; ++c)
            factors.compute(file, j, c);
    }
    // Comes after the factors, so the new calibration information is not entered when one of them
    // fails.
    copy_xml_calibration_info(file, set);
}

} // namespace

int32_t reference_frequency_index(const std::vector<double>& frequencies, double fref, const char* path)
{
    // Boost's float_distance reports a domain error for NaN and infinity. Testing fref and the
    // whole list beforehand turns such input into an xml_error that names the file.
    if (!std::isfinite(fref))
        fail(errc::xml_error, path);
    for (double f : frequencies) {
        if (!std::isfinite(f))
            fail(errc::xml_error, path);
    }
    for (std::size_t r = 0; r < frequencies.size(); ++r) {
        if (boost::math::float_distance(frequencies[r], fref) <= 10.0)
            return static_cast<int32_t>(r);
    }
    fail(errc::xml_error, path);
}

} // namespace ferrolyn

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_precalibrate_buf(const char* path, const char* linPath)
{
    using namespace ferrolyn;
    // A call that could warn: its notes replace those of an earlier one.
    beginWarningCall();
    if (!path)
        return makeFerrolynError(errc::argument_error);
    return guardedExport([&] {
        locale_restorer classicLocale;
        OperationLog log("logfile_precalibrate.txt");
        require_xml_library(log);
        ModuleState& state = moduleState();
        // A reference and not a copy: the steps below change the working set directly. The checks
        // on the file therefore come first.
        CTavendra& set = state.workingSet;

        const xml_freq_temp_level_file file(path);
        const FileSummary summary = summarize(file);
        const int32_t referenceIndex = reference_frequency_index(summary.frequencies, summary.fref, path);
        // Logged ahead of the two checks below, so a file refused by them still leaves its
        // description and counts in the log.
        logSummary(log, file, summary);
        // The frequency list and the slices are addressed with the same index later, so their
        // counts have to agree.
        if (summary.frequencies.size() != static_cast<std::size_t>(summary.freqSlices))
            fail(errc::xml_error, path);
        // Splines over temperature are fitted through one point per step. Fewer than four steps
        // are refused here, with the error code a failed fit would give, and this holds even if
        // the record asks for no temperature calibration.
        if (summary.tempSlices < 4)
            fail(errc::interpolator_input_error, path);

        const CSensorDB db = working_set_sensor_db(set);
        // Refers into db, which must stay alive until the calibration is done.
        const sensor_data_t& s = db.GetSensorData();
        log_database_and_set(log, db, set);
        if (!state.flags.suppressUnmatchedError)
            check_xml_identity_match(file);

        if (s.calibration.tempcal) {
            calibrateTemperature(set, file, summary, referenceIndex, s, linPath, path);
        } else {
            // A sensor without temperature calibration gets an empty table, so factors from an
            // earlier run do not remain. linPath is not used in this branch and no LIN file is
            // made.
            set.SetTempCalPointNumber(0, 0, 0);
            setCalibrationInfo(set, &ferrolyn_kinds::kTemp, "not applicable");
        }

        log << "Calibration Data Set After Precalibration\r\n=========================================\r\n\r\n"
            << set << "\r\n";
        log.flush();
        log.close();
        return kSuccess;
    });
}
