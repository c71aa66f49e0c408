// The "spara" information record as the corrections panel reads it: flags,
// device number and the sensor's S-parameter device names.
#include "mainwindow/cdlgcorrections.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 2 * size_t(CDlgCorrections::maxRecordLength))
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    CDlgCorrections::SParaRecord record;
    QString error;
    if (CDlgCorrections::parseSParaRecord(text, record, &error)) {
        if (record.devices.isEmpty() || record.devices.size() > CDlgCorrections::maxDevices)
            __builtin_trap();
        for (const QString& entry : record.devices)
            CDlgCorrections::deviceNumber(entry);
    } else if (error.isEmpty()) {
        __builtin_trap();
    }
    return 0;
}
