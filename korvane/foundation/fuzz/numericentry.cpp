// Text typed into a numeric field: parsing must never crash, it reads all of
// a text or refuses it, and every value it accepts must format to a text
// that parses again.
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
    double read = 0;
    const bool parsed = QtNumericEdit::parseNumber(text, format, v);
    if (parsed != (QtNumericEdit::readNumber(text, format, read) == QtNumericEdit::Reading::Number))
        abort();
    if (!parsed)
        return 0;
    if (!std::isfinite(v) || read != v)
        abort();
    // Nothing after what was read is dropped: one more letter is refused.
    double more = 0;
    if (QtNumericEdit::parseNumber(text + QLatin1Char('x'), format, more))
        abort();
    for (bool focus : {false, true}) {
        const QString shown = QtNumericEdit::formatNumber(v, format, focus);
        double again = 0;
        if (!QtNumericEdit::parseNumber(shown, format, again) || !std::isfinite(again))
            abort();
    }
    return 0;
}
