#ifndef KVN_SENSOR_CTRACEDATA_H
#define KVN_SENSOR_CTRACEDATA_H

#include <QVector>

// One point of a trace: three values (average and two auxiliary values in
// the trace mode). Declared in the order value 0, value 2, value 1.
class CTracePoint
{
public:
    CTracePoint() = default;
    CTracePoint(float v0, float v1, float v2)
        : m_value0(v0)
        , m_value2(v2)
        , m_value1(v1)
    {
    }

    // Index 1 and 2 give those values, any other index value 0.
    double value(int index) const;
    // Indexes other than 0, 1 and 2 change nothing.
    void setValue(int index, double v);
    void set0(double v) { m_value0 = float(v); }
    void set1(double v) { m_value1 = float(v); }
    void set2(double v) { m_value2 = float(v); }

    void maxWith(const CTracePoint& other);
    void minWith(const CTracePoint& other);
    // Takes the other value where its magnitude is larger (smaller); on
    // equal magnitude the own value stays.
    void absMaxWith(const CTracePoint& other);
    void absMinWith(const CTracePoint& other);
    // Value 1 becomes the largest of the three values.
    void raiseValue1ToMax();

    bool operator==(const CTracePoint& o) const
    {
        return m_value0 == o.m_value0 && m_value1 == o.m_value1 && m_value2 == o.m_value2;
    }
    bool operator!=(const CTracePoint& o) const { return !(*this == o); }

private:
    friend class CTraceData;
    float m_value0 = 0.0f;
    float m_value2 = 0.0f;
    float m_value1 = 0.0f;
};
Q_DECLARE_TYPEINFO(CTracePoint, Q_PRIMITIVE_TYPE);

// One trace: an implicitly shared vector of points (copies are cheap, a
// write detaches).
class CTraceData
{
public:
    static const int maxPoints = 10000;

    CTraceData() = default;
    // count 1..maxPoints with a first array gives that many points; a
    // missing second or third array repeats the first. Anything else gives
    // an empty trace.
    CTraceData(int count, const double* first, const double* second = nullptr,
               const double* third = nullptr);

    // Writes values 0, 1, 2 of the first count points (1..maxPoints, at most
    // the trace's size) into the given arrays; a null array is skipped.
    void toArrays(int count, double* first, double* second, double* third) const;

    int size() const { return m_points.size(); }
    bool isEmpty() const { return m_points.isEmpty(); }
    const CTracePoint& at(int i) const { return m_points.at(i); }
    CTracePoint& operator[](int i) { return m_points[i]; }
    const QVector<CTracePoint>& points() const { return m_points; }
    void append(const CTracePoint& p) { m_points.append(p); }
    void clear() { m_points.clear(); }

    // Results have the left operand's point count; points beyond the right
    // operand's length keep the left operand's values.
    CTraceData operator*(double factor) const;
    CTraceData operator+(const CTraceData& other) const;
    CTraceData operator-(const CTraceData& other) const;

    // In place and with the same float arithmetic as the operators, so the
    // results match to the bit without temporary traces:
    // *this = *this * keep + other * take
    void scaleAndAdd(double keep, const CTraceData& other, double take);
    // *this = *this + (other - subtracted) * factor
    void addScaledDifference(const CTraceData& other, const CTraceData& subtracted, double factor);

    // Point-wise over the common length.
    void maxWith(const CTraceData& other);
    void minWith(const CTraceData& other);
    void absMaxWith(const CTraceData& other);
    void absMinWith(const CTraceData& other);

    // Index of the first point with the largest value of that index, which
    // goes to *maxValue; -1 (nothing written) for an empty trace.
    int indexOfMax(int valueIndex, double* maxValue) const;

    // A copy of point i; three zeros for an index outside the trace.
    CTracePoint pointAt(int i) const;

    // A copy in dBm for display, each value index on its own. A value index
    // that is 0 in every point stays as it is. Conversion 0: magnitudes
    // above 1e-12 W are converted, smaller ones take the first later such
    // point, else the nearest earlier one, else the floor. Any other
    // conversion: values at or below the floor's power give the floor.
    // Values that are no number stay so. Unless keepPeak is set, value 1
    // is then raised to the largest of the point's three values.
    CTraceData toDbmDisplay(double floorDbm, bool keepPeak, int conversion = 0) const;

    // Where value valueIndex crosses the level, searched from the point
    // start towards earlier (later) points: the index i of the later
    // (earlier) point of the crossing pair, with the crossing as a
    // fractional point index in *position; -1 when no pair crosses.
    int findCrossingBackward(int valueIndex, double level, int start, double* position) const;
    int findCrossingForward(int valueIndex, double level, int start, double* position) const;

    bool operator==(const CTraceData& o) const { return m_points == o.m_points; }
    bool operator!=(const CTraceData& o) const { return m_points != o.m_points; }
    // True when both share one point array (a copy not yet written to).
    bool isSharedWith(const CTraceData& o) const { return m_points.constData() == o.m_points.constData(); }

private:
    QVector<CTracePoint> m_points;
};

#endif
