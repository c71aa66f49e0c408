// The property text parser and the whole-table check on arbitrary bytes, and the data file decoding in
// front of it.

#include "foundation/tracer.h"
#include "sensor/records/csensorpropdb.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Tracer tracer;
    static bool debugOn = [] {
        tracer.setTraceMask(0x1F);
        return true;
    }();
    (void)debugOn;

    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    CSensorPropDb::parseText(QString::fromLocal8Bit(bytes));
    CSensorPropTable table;
    QString reason;
    if (CSensorPropDb::checkText(QString::fromLocal8Bit(bytes), &table, &reason) != reason.isEmpty())
        __builtin_trap(); // a refusal always has its reason
    // Enciphered data file: any length, any key.
    if (size >= 4) {
        const QByteArray key = bytes.left(4);
        CSensorPropDb::parseText(QString::fromLocal8Bit(CSensorPropDb::decodeData(bytes.mid(4), key)));
    }
    tracer.takeTraceEntries();
    return 0;
}
