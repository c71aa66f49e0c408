// What a sensor reports, as the sensor window turns it into pages: the
// extended information text, the self-test report and the numbers of the
// information page. The first input byte picks the reader, the rest is the
// text.
#include "mainwindow/sensordlg.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data + 1), int(size - 1));
    switch (data[0] % 3) {
    case 0:
        SensorDlg::buildInfoTable(text);
        break;
    case 1:
        SensorDlg::buildSelfTestPage(text);
        break;
    default: {
        const double value = SensorDlg::parseNumber(text);
        SensorDlg::formatPower(value);
        SensorDlg::formatFrequency(value);
        break;
    }
    }
    return 0;
}
