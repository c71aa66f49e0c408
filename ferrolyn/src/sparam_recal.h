// Loading S-parameter devices of a data set from a text measurement data
// file or from S2P files, shared by the S-parameter recalibration, the
// combined calibration and the Lua module.
#ifndef FERROLYN_SPARAM_RECAL_H
#define FERROLYN_SPARAM_RECAL_H

#include "measdatafile.h"
#include "s2p_file.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

class CTavendra;

namespace ferrolyn {

class OperationLog;

// Device d from the text file's value table (13 values per row: frequency,
// then S11, S12, S21, S22 as re, im, unc); its name becomes the mnemonic, its
// calibration date, lab and engineer those of kind "s-par". The device's
// frequency list is replaced. 105 for a device the set lacks or rows of
// fewer than 13 values.
void load_s_para_device_from_mdf(CTavendra& set, int32_t d, const CSParaMeasDataFile& file);

// Device d from the S2P rows (data null: nothing happens). Leading negative
// frequencies of the device stay in front when the file starts at a
// frequency that is not negative. With unc, the uncertainties are looked up
// there at each row's frequency; without, they are 0.
void load_s_para_device_from_s2p(CTavendra& set, int32_t d, const CS2PDataFile* data, const CS2PDataFile* unc);

// 214 for a power limit that no stored set holds: infinite or beyond
// single precision. Before the working set is touched.
void check_power_limit(double watts);

// The S-parameter source of a call: the text file when it parses, otherwise
// the S2P file (kind 'S') with its optional uncertainty file (kind 'U').
struct s_para_source {
    std::optional<CSParaMeasDataFile> text;
    std::optional<CS2PDataFile> s2p;
    std::optional<CS2PDataFile> uncertainty;
};

// Fills source from sparFile: a text-loader 301 selects the S2P reader, any
// other failure is thrown. uncFile (may be null) is read on the S2P road only.
void open_s_para_source(s_para_source& source, const char* sparFile, const char* uncFile);

// The line that says a file's S-parameters were renormalised to 50 ohm.
std::string renormalisation_note(const CS2PDataFile& file, const char* path);

// The log blocks of the S2P road: the data file and, when read, the
// uncertainty file, as JSON text.
void log_s2p_source(OperationLog& log, const s_para_source& source);

// The log blocks around an S-parameter load: the set before and after it.
void log_original_set(OperationLog& log, const CTavendra& set);
void log_s_para_result(OperationLog& log, const CTavendra& set);

// Today's local date as "YYYY-MM-DD", from the replaceable clock.
std::string s_para_calibration_date();

// Calibration information of kind "s-par" for data from a network analyzer:
// today's date, lab (else "user lab"), engineer (else "user").
void set_s_para_user_calibration_info(CTavendra& set, const char* lab, const char* engineer);

using DateClock = std::function<std::time_t()>;

// Replaces the clock that dates S-parameter loads (an empty function
// restores the system clock) and returns the one installed before.
DateClock setSParaDateClockForTesting(DateClock clock);

} // namespace ferrolyn

#endif
