#pragma once

#include <QString>

class QSettings;

// Program options of the group "SpecialFn". One record per program, read with
// every settings or project file and edited by the configuration dialog.
// Until the first read everything is off, zero or empty.
struct PrgSettings
{
    bool enableSensorTimo = false;        // "enable.sensor.timo"
    int setSensorTimo = 0;                // "set.sensor.timo", ms
    bool enableMeasTimo = false;          // "enable.meas.timo"
    int setMeasTimo = 0;                  // "set.meas.timo", ms
    bool disableTraceTransparency = false; // "disable.trace.transparency"
    bool enableTraceURate = false;        // "enable.trace.urate"
    int setTraceURate = 0;                // "set.trace.urate", ms
    bool enableTracePoints = false;       // "enable.trace.points"
    int setTracePoints = 0;               // "set.trace.points"
    QString setOptions;                   // "set.options"
    bool enableCtcNoInvert = false;       // "enable.ctc.noinvert"
    bool enableCtcCustomSize = false;     // "enable.ctc.customsize"
    int setCtcWidth = 0;                  // "set.ctc.width", pixels
    int setCtcHeight = 0;                 // "set.ctc.height", pixels
    bool disableLcd = false;              // "disable.lcd"
    bool disableAntiAliasing = false;     // "disable.antialiasing"
    QString setListSep;                   // "set.listsep"
    int setTracePConv = 0;                // "set.trace.pconv"
};

// The program's record. Tests reset it by assigning PrgSettings{}.
PrgSettings &programSettings();

// Reads the group "SpecialFn" of an open settings file: missing keys take
// their defaults, flags count when their integer is not 0, and the trace
// point count and update time are held to their ranges.
void readPrgSettings(QSettings& settings, PrgSettings& record);
// Writes the group "SpecialFn", flags as the integers 0 and 1.
void writePrgSettings(QSettings& settings, const PrgSettings& record);
