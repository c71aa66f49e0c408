#ifndef KVN_SENSOR_CAUTOPULSESETTINGS_H
#define KVN_SENSOR_CAUTOPULSESETTINGS_H

// The trace window's pulse-analysis record: what the sensor's analysis uses
// (reference levels, algorithm, high resolution) and which of its results
// are shown. The window owns it; the trace plot gets a copy with every
// result. The order of the fields is part of the record.
struct CAutoPulseSettings {
    double lo = 10;        // low reference level, %
    double mid = 50;       // mid reference level, %
    double hi = 90;        // high reference level, %
    bool volt = false;     // the levels relate to voltage, else to power
    int algo = 0;          // 0 histogram, 1 integration, 2 peak
    bool highres = false;  // prefer high-resolution analysis
    // Result enables.
    bool duty = false;
    bool pw = false;
    bool period = false;
    bool rise = false;
    bool rpos = false;
    bool rover = false;
    bool fall = false;
    bool fpos = false;
    bool funder = false;
    bool aver = false;
    bool min = false;
    bool max = false;
    bool top = false;
    bool base = false;
    bool loref = false;
    bool midref = false;
    bool hiref = false;
};

#endif
