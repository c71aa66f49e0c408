// The factor report and the two report exports.
#include "factor_report.h"

#include "ferrolyn/ferrolyn.h"

#include "error_texts.h"
#include "export_guard.h"
#include "locale_guard.h"
#include "low_level_sensitivity.h"
#include "module_state.h"
#include "numerics_lin.h"
#include "sensor_record.h"

#include <tavendra/ctavendra.h>
#include <tavendra/ctavendrautil.h>

#include <cstdio>
#include <vector>

namespace ferrolyn {

namespace {

const char* const kEol = "\r\n";

// "%6.2f" of a large factor ratio can run to hundreds of digits.
void appendFormatted(std::string& text, const char* format, double value)
{
    // The first call only measures, so no fixed buffer can be too small. A result of 0 or less
    // leaves the text as it was.
    const int n = std::snprintf(nullptr, 0, format, value);
    if (n <= 0)
        return;
    const std::size_t at = text.size();
    // snprintf also writes a closing NUL, so the string grows by one character more than the
    // number has and is cut back afterwards. For "102.35" n is 6: the string grows by 7 and keeps
    // 6.
    text.resize(at + static_cast<std::size_t>(n) + 1);
    std::snprintf(&text[at], static_cast<std::size_t>(n) + 1, format, value);
    text.resize(at + static_cast<std::size_t>(n));
}

} // namespace

std::string factor_report_text(const CTavendra& set, const sensor_data_t& s)
{
    // snprintf takes the decimal separator from the current C locale, so the guard must stand
    // before the first number is formatted and last until the final one.
    locale_restorer classicLocale;
    const sensor_data_calibration_t& cal = s.calibration;
    const int32_t n = cal.pseudochannels ? s.hardware.paths : cal.channels;
    // A path's column shows its own first channel, as the recalibrations
    // read and write it.
    const channel_entries map{cal.pseudochannels,
                              cal.pseudochannels && cal.channels > 0 ? channels_per_path_divisor(s) : 1};
    const int32_t frequencies = set.GetAbsoFreqNumber();
    // The reference factors serve the frequency lines only; a set without
    // absolute frequencies has none to give and needs none.
    std::vector<double> reference;
    if (frequencies > 0) {
        for (int32_t i = 0; i < n; ++i)
            reference.push_back(abso_cf_at_frequency(set, map.channelOf(i), cal.fref));
    }

    std::string text;
    text += "CalibrationFactors =\r\n"
            "//   f        calf 1  calf 2  calf 3\r\n"
            "//   --       ------  ------  ------\r\n"
            "//   Hz         %       %       %\r\n";
    for (int32_t b = 0; b < frequencies; ++b) {
        appendFormatted(text, "%.6e", set.GetAbsoFreq(b));
        for (int32_t i = 0; i < n; ++i) {
            text += "  ";
            // The reference factor over the factor at this frequency, in percent: 2.0 against 1.6
            // prints 125.00, and equal factors print 100.00.
            appendFormatted(text, "%6.2f",
                            reference[static_cast<std::size_t>(i)] * 100.0 / set.GetAbsoCF(b, 0, map.channelOf(i)).first);
        }
        text += kEol;
    }
    text += "\r\n"
            "LowLevelSensitivity =\r\n"
            "// sensit. 1   sensit. 2   sensit. 3\r\n"
            "// ---------   ---------   ---------\r\n"
            "//   V / W       V / W       V / W\r\n";
    // Here b counts columns, not frequencies: the block is a single line with one value per
    // channel or path.
    for (int32_t b = 0; b < n; ++b) {
        text += ' ';
        appendFormatted(text, "%11.4e", low_level_sensitivity(set, s, map.channelOf(b)));
    }
    text += kEol;
    return text;
}

void write_factor_report(const char* path, const CTavendra& set, const sensor_data_t& s)
{
    // The text is complete before the file is touched, so a failing calculation leaves an existing
    // file alone.
    CTavendraUtil::WriteFile(path, factor_report_text(set, s));
}

} // namespace ferrolyn

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_visualize_buf(const char* reportPath,
                                                                   const char* factorReportPath)
{
    using namespace ferrolyn;
    return guardedExport([&] {
        locale_restorer classicLocale;
        const CTavendra& set = workingSet();
        // Each null path skips its report; with both null the call succeeds and writes nothing.
        if (reportPath)
            CTavendraUtil::WriteFile(reportPath, set.Visualize());
        if (factorReportPath) {
            // The sensor record is looked up only when the factor report is wanted. If that fails,
            // the first report has already been written.
            const CSensorDB db = working_set_sensor_db(set);
            write_factor_report(factorReportPath, set, db.GetSensorData());
        }
        return kSuccess;
    });
}

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_visualize(const char* path, const char* reportPath,
                                                               const char* factorReportPath)
{
    using namespace ferrolyn;
    if (!path)
        return makeFerrolynError(errc::argument_error);
    int32_t usedV3 = 0;
    // A failed load is returned as it is and neither report is written.
    const FerrolynDLLError loaded = FerrolynDLL_load_buf(path, &usedV3);
    if (loaded.code != errc::no_error)
        return loaded;
    return FerrolynDLL_visualize_buf(reportPath, factorReportPath);
}
