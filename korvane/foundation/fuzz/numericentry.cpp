// Text typed into a numeric field: parsing must never crash, and every value
// it accepts must format to a text that parses again.
#include "foundation/qtnumericedit.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    static const char* const units[] = {"Hz", "s", "%", "dB", "", "m", "rpm", "W"};
    const uint8_t opts = data[0];
    QtNumericEdit::Format format;
    format.unit = QLatin1String(units[opts & 7]);
    format.exponentFormat = opts & 8;
    format.prefixesEnabled = opts & 16;
    format.upperCasePrefixes = opts & 32;
    format.decimals = (opts >> 6) * 4;   // 0, 4, 8, 12
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), int(size - 1));

    double v = 0;
    if (!QtNumericEdit::parseNumber(text, format, v))
        return 0;
    if (!std::isfinite(v))
        abort();
    for (bool focus : {false, true}) {
        const QString shown = QtNumericEdit::formatNumber(v, format, focus);
        double again = 0;
        if (!QtNumericEdit::parseNumber(shown, format, again) || !std::isfinite(again))
            abort();
    }
    return 0;
}
