// What sensors report to the device, as the device reads it: firmware
// version strings, the S-parameter device list, the sensor information text,
// ACLR values, the sensor status and extra command texts. The first input
// byte picks the reader, the rest is the text.
#include "sensor/device/cdevicevisa.h"

#include "foundation/tracer.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

// Reaches the information-text readers shared by both sensor generations.
struct InfoProbe : CDeviceWmxZ {
    using CDeviceWmxZ::infoNumber;
    using CDeviceWmxZ::parseInfoItem;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Tracer tracer;
    if (size < 1 || size > 65536)
        return 0;
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data + 1), int(size - 1));
    switch (data[0] % 6) {
    case 0: {
        double version = 0;
        QString error;
        CDeviceVisa::parseFirmwareVersion(text, &version, &error);
        break;
    }
    case 1:
        CDeviceVisa::parseSParaDeviceList(text);
        break;
    case 2: {
        double value = 0;
        QString item;
        InfoProbe::infoNumber(text, QStringLiteral("MinPower"), &value);
        InfoProbe::parseInfoItem(text, QStringLiteral("SW Build"), &item);
        break;
    }
    case 3: {
        QVector<double> values;
        QString error;
        if (CDeviceVisa::parseAclrValues(text, &values, &error) && values.size() != 5)
            __builtin_trap();
        break;
    }
    case 4: {
        bool overload = false;
        QString status;
        CDeviceVisa::parseSensorStatus(text, &overload, &status);
        break;
    }
    default:
        for (const QString& c : CDeviceVisa::splitExtraCommands(text)) {
            if (c.isEmpty() || c.contains(QLatin1Char(';')))
                __builtin_trap();
        }
        break;
    }
    tracer.takeTraceEntries();
    return 0;
}
