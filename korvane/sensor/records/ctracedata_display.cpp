// Display conversion and level searches of a trace.
#include "sensor/records/ctracedata.h"

#include <cmath>

namespace {

// NaN is not a gap, because its comparison is false; it passes through the conversion as NaN.
// Neither NaN nor infinity may fill a gap, however.
bool isGap(double v) { return std::fabs(v) <= 1e-12; }

// A value that can stand in for a gap.
bool fillsGaps(double v) { return std::fabs(v) > 1e-12 && std::isfinite(v); }

// Watts to dBm: 1 W gives 30 and 0.001 W gives 0. The argument must be above zero for a finite
// result, so callers replace or take the magnitude of other values first.
double dbmOf(double watts) { return 10.0 * std::log10(watts) + 30.0; }

} // namespace

CTracePoint CTraceData::pointAt(int i) const
{
    if (i < 0 || i >= m_points.size())
        return CTracePoint();
    return m_points.at(i);
}

CTraceData CTraceData::toDbmDisplay(double floorDbm, bool keepPeak, int conversion) const
{
    CTraceData out(*this);
    const int n = m_points.size();
    if (n == 0)
        return out;
    // data() detaches the copy, so src keeps showing the original watts while dst fills with dBm.
    // The gap search below depends on reading unconverted values.
    CTracePoint* dst = out.m_points.data();
    const CTracePoint* src = m_points.constData();
    for (int k = 0; k < 3; ++k) {
        bool allZero = true;
        for (int i = 0; i < n && allZero; ++i)
            allZero = src[i].value(k) == 0;
        if (allZero)
            continue;
        if (conversion != 0) {
            // The floor as a power: -60 dBm gives 1e-9 W. Zero and negative values fall under it
            // and so do not reach the logarithm.
            const double threshold = std::pow(10.0, (floorDbm - 30.0) / 10.0);
            for (int i = 0; i < n; ++i) {
                const double v = src[i].value(k);
                dst[i].setValue(k, v <= threshold ? floorDbm : dbmOf(v));
            }
            continue;
        }
        // From the end, so that each gap sees the nearest later fill value.
        bool haveLater = false;
        double later = 0;
        int lastUnfilled = -1;
        // For 0, 1e-3, 0, 1e-6, 0 W this pass writes 0, 0, -30, -30 dBm to points 0 to 3 and
        // leaves lastUnfilled at 4; the step below then gives point 4 the -30 of point 3.
        for (int i = n - 1; i >= 0; --i) {
            const double v = src[i].value(k);
            if (!isGap(v)) {
                dst[i].setValue(k, dbmOf(std::fabs(v)));
                if (fillsGaps(v)) {
                    later = std::fabs(v);
                    haveLater = true;
                }
            } else if (haveLater) {
                dst[i].setValue(k, dbmOf(later));
            } else if (lastUnfilled < 0) {
                lastUnfilled = i;
            }
        }
        // Gaps after the last fill value take the nearest earlier one.
        if (lastUnfilled >= 0) {
            int j = lastUnfilled;
            // Ends at -1 when the column has no fill value, and its gaps then get the floor.
            while (j >= 0 && !fillsGaps(src[j].value(k)))
                --j;
            const double fill = j >= 0 ? dbmOf(std::fabs(src[j].value(k))) : floorDbm;
            for (int i = lastUnfilled; i > j; --i) {
                // Values between j and lastUnfilled that are NaN or infinite were converted above
                // and must not be overwritten.
                if (isGap(src[i].value(k)))
                    dst[i].setValue(k, fill);
            }
        }
    }
    // Has to wait until all three columns are converted, since it compares them with each other.
    if (!keepPeak) {
        for (int i = 0; i < n; ++i)
            dst[i].raiseValue1ToMax();
    }
    return out;
}

int CTraceData::findCrossingBackward(int valueIndex, double level, int start, double* position) const
{
    const int n = m_points.size();
    const double L = level;
    for (int i = qMin(start, n - 1); i >= 1; --i) {
        const double a = m_points.at(i - 1).value(valueIndex);
        const double b = m_points.at(i).value(valueIndex);
        // A level equal to b counts here, one equal to a counts for the next pair, where that
        // point is b. Equal neighbours cannot match, so the division is never by zero. With -40 at
        // point 4, -20 at point 5 and level -25, the position is 5 - 5 / 20 = 4.75 and the result
        // 5.
        if ((L > a && L <= b) || (L < a && L >= b)) {
            if (position)
                *position = i - (b - L) / (b - a);
            return i;
        }
    }
    return -1;
}

int CTraceData::findCrossingForward(int valueIndex, double level, int start, double* position) const
{
    const int n = m_points.size();
    const double L = level;
    for (int i = qMax(start, 0); i <= n - 2; ++i) {
        const double a = m_points.at(i).value(valueIndex);
        const double b = m_points.at(i + 1).value(valueIndex);
        // Mirrors the backward search: a level equal to the nearer point a counts. With -20 at
        // point 5, -40 at point 6 and level -25, the position is 5.25 and the result 5.
        if ((L <= a && L > b) || (L >= a && L < b)) {
            if (position)
                *position = i + (a - L) / (a - b);
            return i;
        }
    }
    return -1;
}
