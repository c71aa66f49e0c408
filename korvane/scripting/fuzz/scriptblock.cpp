// A binary block an instrument sent to a script: any length is answered
// without a crash, and every accepted value reads back from its text.
#include "scripting/cscriptextension.h"

#include <QByteArray>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const QByteArray block(reinterpret_cast<const char*>(data), int(size));
    QString text;
    const bool ok = CScriptExtension::formatDoubleBlock(block, &text);
    if (ok != (size % 8 == 0))
        __builtin_trap();
    if (!ok)
        return 0;
    const QStringList parts = text.isEmpty() ? QStringList() : text.split(QLatin1Char(','));
    if (parts.size() != int(size / 8))
        __builtin_trap();
    for (int i = 0; i < parts.size(); ++i) {
        uint64_t bits = 0;
        for (int b = 0; b < 8; ++b)
            bits = (bits << 8) | data[size_t(i) * 8 + size_t(b)];
        double value;
        std::memcpy(&value, &bits, sizeof value);
        // Rounding may carry the largest values past the double range.
        if (!std::isfinite(value) || std::fabs(value) > 1.79e308)
            continue;
        // Three decimals: at most half a unit in the fourth digit; subnormals
        // carry fewer digits of their own.
        const QByteArray scientific = parts.at(i).toLatin1();
        if (std::fabs(std::strtod(scientific.constData(), nullptr) - value) > 5.1e-4 * std::fabs(value) + 1e-307)
            __builtin_trap();
        const QByteArray general = CScriptExtension::formatNumber(value).toLatin1();
        if (std::fabs(std::strtod(general.constData(), nullptr) - value) > 5.1e-6 * std::fabs(value) + 1e-307)
            __builtin_trap();
    }
    return 0;
}
