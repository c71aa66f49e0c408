/*
 * Reads settings values that may be missing or malformed, falling back to the caller's default.
 * The numeric readers share storedNumber, which takes every number as a double and accepts null
 * settings; the text reader asks QSettings directly and needs a non-null pointer.
 */
#include "foundation/settingsvalues.h"

#include <QSettings>
#include <QVariant>

#include <cmath>
#include <limits>

namespace {

// The stored number, or false when the key is missing or holds no finite number.
bool storedNumber(const QSettings* settings, const QString& key, double* value)
{
    if (!settings || !settings->contains(key))
        return false;
    bool ok = false;
    const double v = settings->value(key).toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

} // namespace

int settingsInt(const QSettings* settings, const QString& key, int defaultValue)
{
    double v = 0;
    if (!storedNumber(settings, key, &v))
        return defaultValue;
    // Truncated before the range test: 2147483647.5 becomes 2147483647 and is kept, while
    // 2147483648 gives the default.
    v = std::trunc(v);
    if (v < double(std::numeric_limits<int>::min()) || v > double(std::numeric_limits<int>::max()))
        return defaultValue;
    return int(v);
}

double settingsDouble(const QSettings* settings, const QString& key, double defaultValue)
{
    double v = 0;
    return storedNumber(settings, key, &v) ? v : defaultValue;
}

bool settingsFlag(const QSettings* settings, const QString& key, bool defaultValue)
{
    double v = 0;
    return storedNumber(settings, key, &v) ? v != 0 : defaultValue;
}

QString settingsText(const QSettings* settings, const QString& key, const QString& defaultValue)
{
    // QSettings splits an unquoted INI value at its commas, so a,b arrives as a list and leaves as
    // "a, b".
    const QVariant v = settings->value(key, defaultValue);
    if (v.type() == QVariant::StringList)
        return v.toStringList().join(QStringLiteral(", "));
    return v.toString();
}
