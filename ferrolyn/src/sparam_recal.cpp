/*
 * Loads S-parameters from a measurement file into the working calibration set and provides the
 * exported call that does so with optional overrides. A source is opened and parsed first, as a
 * text table or else as S2P with an optional uncertainty file, and only then is the set changed,
 * so a file that cannot be read leaves it as it was. The two loaders fill one device each; the
 * exported call logs the set before and after and applies mnemonic, correction default and power
 * limits last. The date given to S2P data comes from a clock shared by the whole process, which
 * tests can replace.
 */
#include "sparam_recal.h"

#include "ferrolyn/ferrolyn.h"

#include "error_texts.h"
#include "export_guard.h"
#include "generate.h"
#include "locale_guard.h"
#include "logfile.h"
#include "measurement_kinds.h"
#include "module_state.h"
#include "sparam_kinds.h"

#include <tavendra/ctavendra.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <locale>
#include <sstream>
#include <tuple>
#include <utility>

namespace ferrolyn {

namespace {

constexpr int32_t kSParaValuesPerRow = 13;

// One clock for the process, created on first use. An empty function stands for the system clock.
DateClock& dateClock()
{
    static DateClock clock;
    return clock;
}

// Device 0 as the target of a load: present, the default device, flags 0.
void prepareDeviceZero(CTavendra& set)
{
    // Only a set without devices gets a new one; a set that has some keeps its count, and device 0
    // is overwritten by the load that follows.
    if (set.GetSParaDeviceNumber() == 0)
        set.SetSParaDeviceNumber(1);
    set.SetSParaDefaultDevice(0);
    set.SetSParaDeviceFlags(0, 0);
}

// Values a set cannot hold are refused with the file before the set is
// touched: numbers that are not finite (301), beyond single precision (214).
void check_s_para_table(const CSParaMeasDataFile& file)
{
    // Reads 13 columns of every row, so callers must first make sure that the rows are that wide.
    const int32_t n = file.GetRowCount();
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t c = 0; c < kSParaValuesPerRow; ++c) {
            const double v = file.GetValue(i, c);
            // This test comes first because a NaN compares false with any limit and would pass the
            // next one, while an infinity would be reported there with the wrong code.
            if (!std::isfinite(v))
                fail(errc::mdf_parse_error, file.GetPath());
            if (std::fabs(v) > double(std::numeric_limits<float>::max()))
                fail(errc::tvd_double2float_error, file.GetPath());
        }
    }
}

const char* const kTextFileTitle = "Operation: S-Parameter Recalibration\r\n"
                                   "************************************\r\n\r\n"
                                   "S-Parameter Measurement Data File\r\n"
                                   "=================================\r\n\r\n";

} // namespace

void check_power_limit(double watts)
{
    // The largest float is about 3.4e38, so 1e39 is refused. The exported call passes floats, of
    // which only an infinity can exceed it.
    if (std::fabs(watts) > double(std::numeric_limits<float>::max()))
        fail(errc::tvd_double2float_error);
}

void load_s_para_device_from_mdf(CTavendra& set, int32_t d, const CSParaMeasDataFile& file)
{
    const mdf_data_t& data = file.GetData();
    // Columns past a row's values would be read from the rows after it.
    if (data.data_points.value_or(0) > 0
        && data.values_per_point.value_or(0) < static_cast<uint32_t>(kSParaValuesPerRow))
        fail(errc::table_error);
    // Done here too, since a caller may bring a file that did not come through open_s_para_source;
    // nothing in the set has been changed yet.
    check_s_para_table(file);
    const int32_t n = file.GetRowCount();
    set.SetSParaFreqNumber(d, n);
    for (int32_t i = 0; i < n; ++i) {
        set.SetSParaFreq(d, i, file.GetValue(i, 0));
        for (int32_t k = 0; k < 4; ++k) {
            // Column 0 is the frequency and each parameter takes three columns: k = 0 reads 1 to
            // 3, k = 3 reads 10 to 12, the last of the 13.
            const int32_t c = 1 + 3 * k;
            set.SetSParaValue(d, i, kSParaKinds[k],
                              {file.GetValue(i, c), file.GetValue(i, c + 1), file.GetValue(i, c + 2)});
        }
    }
    set.SetSPDMnemonic(d, data.name);
    setCalibrationInfo(set, &ferrolyn_kinds::kSPar, data.calibration_date, data.calibration_lab,
                       data.calibration_engineer);
}

void load_s_para_device_from_s2p(CTavendra& set, int32_t d, const CS2PDataFile* data, const CS2PDataFile* unc)
{
    if (!data)
        return;
    const int32_t n = data->GetRowCount();
    // k counts the leading negative frequencies to keep. If the device holds -2, -1, 0, 5 and the
    // file starts at 0, k becomes 2 and the file's rows go to index 2 onwards; if the file itself
    // starts below zero, k stays 0 and everything is replaced.
    int32_t k = 0;
    if (n > 0 && !(data->GetFrequency(0) < 0.0)) {
        const int32_t existing = set.GetSParaFreqNumber(d);
        while (k < existing && set.GetSParaFreq(d, k) < 0.0)
            ++k;
    }
    // Added in 64 bits, because n + k could overflow int32_t before it was compared.
    if (static_cast<int64_t>(n) + k > std::numeric_limits<int32_t>::max())
        fail(errc::memory_error);
    // The first k entries are not written again below, so this relies on the resize keeping them.
    set.SetSParaFreqNumber(d, n + k);
    for (int32_t i = 0; i < n; ++i) {
        const double f = data->GetFrequency(i);
        set.SetSParaFreq(d, k + i, f);
        Transform2RI::Triple values[4];
        for (int32_t s = 0; s < 4; ++s)
            values[s] = data->GetSParameter(i, kSParaKinds[s]);
        // Looked up by frequency and not by row, so the two files need not share a frequency grid.
        // The results land in the third element of each triple, in the order of kSParaKinds.
        if (unc)
            unc->GetUncertainties(f, std::get<2>(values[0]), std::get<2>(values[1]), std::get<2>(values[2]),
                                  std::get<2>(values[3]));
        for (int32_t s = 0; s < 4; ++s)
            set.SetSParaValue(d, k + i, kSParaKinds[s], values[s]);
    }
}

void open_s_para_source(s_para_source& source, const char* sparFile, const char* uncFile)
{
    try {
        // When this throws, text stays empty, which is how the code below knows to try S2P.
        construct_in_place(source.text, sparFile);
    } catch (const MdfValueError&) {
        // Passed on whatever code it carries, so that it never leads to the S2P reader.
        throw;
    } catch (const FerrolynDLLError& e) {
        if (e.code != errc::mdf_parse_error)
            throw;
    }
    if (source.text) {
        // Before the caller prepares the set for it; a table of short rows
        // is the device loader's to refuse.
        if (source.text->GetData().values_per_point.value_or(0) >= static_cast<uint32_t>(kSParaValuesPerRow))
            check_s_para_table(*source.text);
        return;
    }
    source.s2p.emplace('S', sparFile);
    if (uncFile)
        source.uncertainty.emplace('U', uncFile);
}

std::string renormalisation_note(const CS2PDataFile& file, const char* path)
{
    std::ostringstream note;
    // Keeps the impedance written with a decimal point and no digit grouping, whatever the global
    // locale is.
    note.imbue(std::locale::classic());
    note << "S-parameters of " << path << " renormalised from the reference impedance of "
         << file.GetData().s2p_option_line.impedance << " Ohm to 50 Ohm.\n";
    return note.str();
}

void log_s2p_source(OperationLog& log, const s_para_source& source)
{
    if (source.s2p) {
        log << "Network Analyzer Data File\r\n==========================\r\n\r\n" << *source.s2p << "\r\n";
        log.flush();
    }
    if (source.uncertainty) {
        log << "Network Analyzer Uncertainty Data File\r\n======================================\r\n\r\n"
            << *source.uncertainty << "\r\n";
        log.flush();
    }
}

void log_original_set(OperationLog& log, const CTavendra& set)
{
    log << "Original Calibration Data Set\r\n=============================\r\n\r\n" << set << "\r\n";
    log.flush();
}

void log_s_para_result(OperationLog& log, const CTavendra& set)
{
    log << "Calibration Data Set After S-Parameter Recalibration\r\n"
           "====================================================\r\n\r\n"
        << set << "\r\n";
    log.flush();
}

std::string s_para_calibration_date()
{
    const DateClock& clock = dateClock();
    const std::time_t now = clock ? clock() : std::time(nullptr);
    std::tm local{};
    // UTC stands in when the local time cannot be worked out.
    if (!localtime_r(&now, &local))
        gmtime_r(&now, &local);
    char text[32];
    // tm_year counts from 1900 and tm_mon from 0: 124, 2, 5 gives "2024-03-05".
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return text;
}

void set_s_para_user_calibration_info(CTavendra& set, const char* lab, const char* engineer)
{
    // Only null selects the defaults; an empty string is passed on as given.
    setCalibrationInfo(set, &ferrolyn_kinds::kSPar, s_para_calibration_date(), lab ? lab : "user lab",
                       engineer ? engineer : "user");
}

DateClock setSParaDateClockForTesting(DateClock clock)
{
    return std::exchange(dateClock(), std::move(clock));
}

} // namespace ferrolyn

// Any pointer may be null. Without sparFile no data is loaded, and uncFile, calLab and calEng have
// no effect. A text file brings its own mnemonic, date, lab and engineer, so those arguments count
// for S2P data only.
extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_recal_s_para_buf(const char* sparFile, const char* uncFile,
                                                                      const char* calLab, const char* calEng,
                                                                      const float* pMin, const float* pMax,
                                                                      const int32_t* corrDef, const char* mnemonic)
{
    using namespace ferrolyn;
    // A call that could warn: its notes replace those of an earlier one.
    beginWarningCall();
    return guardedExport([&] {
        // Both limits are tested before the log is opened or the set is fetched, so a refused
        // limit changes nothing.
        if (pMin)
            check_power_limit(*pMin);
        if (pMax)
            check_power_limit(*pMax);
        // Declared before the log and the source, so it is destroyed after both.
        locale_restorer classicLocale;
        OperationLog log("logfile_recal_s_para.txt");
        CTavendra& set = workingSet();

        s_para_source source;
        if (sparFile) {
            ModuleState& state = moduleState();
            open_s_para_source(source, sparFile, uncFile);
            if (source.text) {
                log << kTextFileTitle << *source.text << "\r\n";
                log.flush();
            } else {
                log_s2p_source(log, source);
                // s2p is filled here: open_s_para_source either set text, set s2p or threw.
                if (source.s2p->Renormalised()) {
                    const std::string note = renormalisation_note(*source.s2p, sparFile);
                    state.warnings << note;
                    log << note << "\r\n";
                    log.flush();
                }
            }
        }
        // Written after the source has been read and before the first setter runs, also when there
        // is no file.
        log_original_set(log, set);

        if (source.s2p) {
            // Must precede the load, which writes to device 0 and does not create it.
            prepareDeviceZero(set);
            load_s_para_device_from_s2p(set, 0, &*source.s2p, source.uncertainty ? &*source.uncertainty : nullptr);
            set_s_para_user_calibration_info(set, calLab, calEng);
            set.SetSPDMnemonic(0, mnemonic ? mnemonic : "not available");
        } else if (source.text) {
            prepareDeviceZero(set);
            load_s_para_device_from_mdf(set, 0, *source.text);
        } else if (mnemonic && set.GetSParaDeviceNumber() > 0) {
            // Without a file the mnemonic renames an existing device 0; a set with no devices is
            // left without one.
            set.SetSPDMnemonic(0, mnemonic);
        }
        // The overrides follow the load, so they apply to the device as loaded; null keeps what
        // the set has.
        if (corrDef)
            set.SetSParaCorrDef(*corrDef);
        if (pMin)
            set.SetSParaMinPower(0, *pMin);
        if (pMax)
            set.SetSParaMaxPower(0, *pMax);

        log_s_para_result(log, set);
        log.close();
        return kSuccess;
    });
}
