#ifndef KVN_DATASINK_CLOGINTERVALSTAT_H
#define KVN_DATASINK_CLOGINTERVALSTAT_H

#include <QtGlobal>

// Minimum, maximum and mean of one channel's values over one step of the
// data log file.
struct CLogIntervalStat {
    double average = 0;
    double maximum = 0;
    double minimum = 0;
    qint32 count = 0; // 0: no value yet; the next one sets maximum and minimum

    void add(double v)
    {
        if (v > maximum || count == 0)
            maximum = v;
        if (v < minimum || count == 0)
            minimum = v;
        average = (average * count + v) / (count + 1);
        // A step never sees 2^31 values (at most 600 s); the count stays put
        // rather than wrap should a caller feed that many.
        if (count < 0x7fffffff)
            ++count;
    }
    void clear() { *this = CLogIntervalStat(); }
};

#endif
