// Changing the identity of the working set in place.
#include "ferrolyn/ferrolyn.h"

#include "export_guard.h"
#include "locale_guard.h"
#include "logfile.h"
#include "measurement_kinds.h"
#include "module_state.h"

#include <string>

namespace {

const char* const kModifiedMarker = "(modified)";

// The marker is appended to whatever is there: "Lab" becomes "Lab (modified)", an empty text
// becomes the bare marker, and marking twice appends it twice.
std::string withMarker(std::string text)
{
    if (!text.empty())
        text += ' ';
    return text + kModifiedMarker;
}

} // namespace

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_patch_buf(const char* sensorName, const char* stockNumber,
                                                               const char* serialNumber, int32_t markModified)
{
    return ferrolyn::guardedSetterExport([&] {
        ferrolyn::locale_restorer classicLocale;
        CTavendra& workingSet = ferrolyn::workingSet();
        // Patched on a copy: a refused text leaves every field as it was.
        CTavendra set(workingSet);
        ferrolyn::OperationLog log("logfile_patch.txt");
        log << "Operation: Patch Name, Stock Number, and/or Serial Number\r\n"
               "*********************************************************\r\n\r\n"
               "Original Calibration Data Set:\r\n==============================\r\n\r\n"
            << set << "\r\n";
        // Flushed before the first change, so the original set is in the log even when a text is
        // refused below.
        log.flush();

        // A null argument keeps the field as it is; an empty string is not null and is handed on
        // as the new value.
        if (sensorName)
            set.SetSensorName(sensorName);
        if (stockNumber)
            set.SetStockNumber(stockNumber);
        if (serialNumber)
            set.SetSerialNumber(serialNumber);
        if (markModified) {
            // Lab and engineer of each visited measurement kind get the marker, built from the
            // values the copy holds now.
            ferrolyn::forEachMeasurementKind([&](const CMeasurement* kind) {
                const CMeasurement* k = ferrolyn::tavendraKind(kind);
                std::string lab = withMarker(set.GetCalLab(k));
                std::string eng = withMarker(set.GetCalEng(k));
                set.SetCalLab(k, lab);
                set.SetCalEng(k, eng);
            });
        }

        // The commit point: an exception from a setter above leaves before this line, with the
        // working set still unchanged.
        workingSet = set;
        log << "Patched Calibration Data Set:\r\n=============================\r\n\r\n" << set << "\r\n";
        log.flush();
        log.close();
        return ferrolyn::kSuccess;
    });
}
