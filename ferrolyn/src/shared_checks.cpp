/*
 * Compares the working set with a measurement file, or looks at one of its properties, and fails
 * on a mismatch or a forbidden state. The copying function differs: it writes to the set it is
 * given, which need not be the working set.
 */
#include "shared_checks.h"

#include "error_texts.h"
#include "measdatafile.h"
#include "measurement_kinds.h"
#include "module_state.h"
#include "xml_meas_data_file.h"

#include <string>

namespace ferrolyn {

void check_identity_match(const CMeasDataFile& file)
{
    const CTavendra& set = workingSet();
    const mdf_data_t& d = file.GetData();
    if (set.GetSensorName() != d.name || set.GetStockNumber() != d.stock_number
        || set.GetSerialNumber() != d.serial_number || set.GetSerialNumberInternal() != d.serial_number_internal)
        fail(errc::unmatched_error, file.GetPath());
}

void check_xml_identity_match(const xml_meas_data_file& file)
{
    const CTavendra& set = workingSet();
    if (set.GetSensorName() != file.GetSensorName() || set.GetStockNumber() != file.GetStockNumber()
        || set.GetSerialNumber() != file.GetSerialNumber()
        || set.GetSerialNumberInternal() != file.GetSerialNumberInternal())
        fail(errc::unmatched_error, file.GetFileName());
}

void copy_xml_calibration_info(const xml_meas_data_file& file, CTavendra& set)
{
    // The file's type is translated once, so date, lab and engineer land under the same kind.
    const CMeasurement* kind = tavendraKind(file.GetMeasurementType());
    set.SetCalDate(kind, file.GetCalDate());
    set.SetCalLab(kind, file.GetCalLab());
    set.SetCalEng(kind, file.GetCalEng());
}

void check_not_sanitized()
{
    std::string value;
    try {
        value = workingSet().GetPropertyValue("sanitized");
    } catch (const FerrolynDLLError& e) {
        // A set without the property counts as not sanitized; any other error goes on to the
        // caller.
        if (e.code == errc::property_not_found_error)
            return;
        throw;
    }
    if (value == "true")
        fail(errc::tvd_sanitized_error);
}

} // namespace ferrolyn
