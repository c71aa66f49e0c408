/*
 * Moves the program options between a record in memory and a QSettings group. Reading and writing
 * list the same keys one by one, so an option added to one function must be added to the other as
 * well, or it is lost between sessions. Both work on the record they are given; programSettings()
 * merely supplies the shared one.
 */
#include "prgsettings.h"

#include <QSettings>

#include <algorithm>

PrgSettings &programSettings()
{
    // Built on the first call and returned by reference, so a change made through one caller is
    // seen by the others.
    static PrgSettings settings;
    return settings;
}

namespace {

bool readFlag(QSettings& s, const char* key)
{
    // Text that is no number converts to 0 and so reads as off; 2 or -1 read as on and are written
    // back as 1.
    return s.value(QLatin1String(key), 0).toInt() != 0;
}

int readInt(QSettings& s, const char* key, int fallback)
{
    // The fallback stands in for a missing key alone. A key that holds text which is no number
    // gives 0.
    return s.value(QLatin1String(key), fallback).toInt();
}

} // namespace

void readPrgSettings(QSettings& s, PrgSettings& p)
{
    s.beginGroup(QStringLiteral("SpecialFn"));
    p.enableSensorTimo = readFlag(s, "enable.sensor.timo");
    p.setSensorTimo = readInt(s, "set.sensor.timo", 15000);
    p.enableMeasTimo = readFlag(s, "enable.meas.timo");
    p.setMeasTimo = readInt(s, "set.meas.timo", 10000);
    p.disableTraceTransparency = readFlag(s, "disable.trace.transparency");
    p.enableTraceURate = readFlag(s, "enable.trace.urate");
    p.setTraceURate = std::clamp(readInt(s, "set.trace.urate", 100), 0, 1000);
    p.enableTracePoints = readFlag(s, "enable.trace.points");
    // A stored 5000 becomes 2000 and a stored 20 becomes 100. Unreadable text gives 0 first and so
    // ends at 100, not at the default 500.
    p.setTracePoints = std::clamp(readInt(s, "set.trace.points", 500), 100, 2000);
    p.setOptions = s.value(QStringLiteral("set.options"), QString()).toString();
    p.enableCtcNoInvert = readFlag(s, "enable.ctc.noinvert");
    p.enableCtcCustomSize = readFlag(s, "enable.ctc.customsize");
    p.setCtcWidth = readInt(s, "set.ctc.width", 800);
    p.setCtcHeight = readInt(s, "set.ctc.height", 600);
    p.disableLcd = readFlag(s, "disable.lcd");
    p.disableAntiAliasing = readFlag(s, "disable.antialiasing");
    p.setListSep = s.value(QStringLiteral("set.listsep"), QStringLiteral(";")).toString();
    p.setTracePConv = readInt(s, "set.trace.pconv", 0);
    // Must match beginGroup(), or the caller's next keys would land under this group.
    s.endGroup();
}

// Values are written as they stand, without the ranges used for reading. A record that was never
// read is stored as zeros, and these then hide the defaults: the sensor timeout comes back as 0,
// not 15000.
void writePrgSettings(QSettings& s, const PrgSettings& p)
{
    s.beginGroup(QStringLiteral("SpecialFn"));
    s.setValue(QStringLiteral("enable.sensor.timo"), p.enableSensorTimo ? 1 : 0);
    s.setValue(QStringLiteral("set.sensor.timo"), p.setSensorTimo);
    s.setValue(QStringLiteral("enable.meas.timo"), p.enableMeasTimo ? 1 : 0);
    s.setValue(QStringLiteral("set.meas.timo"), p.setMeasTimo);
    s.setValue(QStringLiteral("disable.trace.transparency"), p.disableTraceTransparency ? 1 : 0);
    s.setValue(QStringLiteral("enable.trace.urate"), p.enableTraceURate ? 1 : 0);
    s.setValue(QStringLiteral("set.trace.urate"), p.setTraceURate);
    s.setValue(QStringLiteral("enable.trace.points"), p.enableTracePoints ? 1 : 0);
    s.setValue(QStringLiteral("set.trace.points"), p.setTracePoints);
    s.setValue(QStringLiteral("set.options"), p.setOptions);
    s.setValue(QStringLiteral("enable.ctc.noinvert"), p.enableCtcNoInvert ? 1 : 0);
    s.setValue(QStringLiteral("enable.ctc.customsize"), p.enableCtcCustomSize ? 1 : 0);
    s.setValue(QStringLiteral("set.ctc.width"), p.setCtcWidth);
    s.setValue(QStringLiteral("set.ctc.height"), p.setCtcHeight);
    s.setValue(QStringLiteral("disable.lcd"), p.disableLcd ? 1 : 0);
    s.setValue(QStringLiteral("disable.antialiasing"), p.disableAntiAliasing ? 1 : 0);
    s.setValue(QStringLiteral("set.listsep"), p.setListSep);
    s.setValue(QStringLiteral("set.trace.pconv"), p.setTracePConv);
    s.endGroup();
}
