// Replies of the measurement modes: "FETCH:ALL?" powers, statistics value
// lists and timeslot values, on arbitrary bytes and slot counts.
#include "sensor/device/cdevicevisa.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte serves twice. For 0x85, which is 133, the slot count is 133 % 20 = 13 and the
    // set top bit asks for the auxiliary form.
    const int slotCount = data[0] % 20;
    const bool aux = (data[0] & 0x80) != 0;
    const QString reply = QString::fromLatin1(reinterpret_cast<const char*>(data + 1), int(size - 1));
    double p1 = 0, p2 = 0, p3 = 0;
    CDeviceVisa::parseOtaPowers(reply, &p1, &p2, &p3);
    int count = 0;
    const QList<double> values = CDeviceVisa::parseStatisticsValues(reply, 4096, &count);
    // The count reported may be larger than the list, as values past the limit of 4096 are not
    // kept, but it may not be smaller.
    if (values.size() > 4096 || values.size() > count)
        __builtin_trap();
    QList<double> averages, peaks;
    int received = 0;
    if (CDeviceVisa::parseTimeslotValues(reply, slotCount, aux, &averages, &peaks, &received)
        && (averages.size() != slotCount || peaks.size() != slotCount))
        __builtin_trap();
    return 0;
}
