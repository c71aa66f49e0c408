#ifndef KVN_DISPLAYS_TRACEVIEWSETTINGS_H
#define KVN_DISPLAYS_TRACEVIEWSETTINGS_H

#include "displays/cdlgmarkers.h"

#include <QString>

class QSettings;

// What the trace plot stores, apart from the plot: its readings, scales,
// lines, traces and markers, in the groups "<prefix>TraceReadings",
// "<prefix>TraceView" and "<prefix>TraceMarkers". A window keeps one from
// the start, so that it writes what it read whether or not its plot was
// ever made. The defaults are those an empty store gives.
struct TraceViewSettings {
    bool statusHidden = false;
    bool readingsRight = false;
    bool linear = false;
    double linTop = 0.1;
    double linBottom = 0;
    double logTop = 20;
    double logBottom = -80;
    double levelLine1 = 0;
    double levelLine2 = 0;
    double timeLine1 = 0;
    double timeLine2 = 0;
    bool traceEnables[3] = {true, false, false};
    bool levelLinesOn = false;
    bool timeLinesOn = false;
    // Only the stored fields; the found positions are the plot's own.
    CDlgMarkers::CMarkerSettings markers;

    void read(QSettings* settings, const QString& prefix);
    void write(QSettings* settings, const QString& prefix) const;
};

#endif
