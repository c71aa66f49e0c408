/*
 * Does the arithmetic on traces, from single points up to whole point arrays. Operations on two
 * traces run over their common length and leave this trace's point count as it is; they differ in
 * what happens to the points beyond it. The operators build a new trace from a shared copy, while
 * the two in-place averages hand the raw floats of their point arrays to the vector helpers and
 * finish the uncovered points one by one. Doubles are narrowed to float on the way in.
 */
#include "sensor/records/ctracedata.h"

#include <cmath>
#include <cstring>

namespace {

// The in-place averages treat a point's three values alike, so they run
// over the trace's floats four at a time as one vector: a loop over points
// left a vector lane idle at every step. Each vector is loaded before it is
// stored, so a trace may also be combined with itself.
typedef float FourFloats __attribute__((vector_size(16)));
// The helpers walk a point array as one flat run of 3 * count floats, so padding inside a point
// would shift every later value. The order of the three values within a point does not matter to
// them.
static_assert(sizeof(CTracePoint) == 3 * sizeof(float), "a point is three packed floats");

// The index counts floats, not objects of type T: loadAt<FourFloats>(a, 4) reads floats 4 to 7.
// Copying with memcpy lets a vector start at a float that is not aligned to 16 bytes.
template <typename T>
T loadAt(const void* floats, std::size_t i)
{
    T v;
    std::memcpy(&v, static_cast<const char*>(floats) + i * sizeof(float), sizeof v);
    return v;
}

template <typename T>
void storeAt(void* floats, std::size_t i, const T& v)
{
    std::memcpy(static_cast<char*>(floats) + i * sizeof(float), &v, sizeof v);
}

// a = a * keep + b * take over `count` floats.
void scaleAndAddFloats(void* a, const void* b, std::size_t count, float keep, float take)
{
    std::size_t i = 0;
    // Written as i + 4 <= count because count is unsigned: count - 4 would wrap for fewer than
    // four floats. Two points make 6 floats, so one vector takes 0 to 3 and the loop below takes 4
    // and 5.
    for (; i + 4 <= count; i += 4) {
        const FourFloats kept = loadAt<FourFloats>(a, i) * keep;
        const FourFloats taken = loadAt<FourFloats>(b, i) * take;
        storeAt(a, i, FourFloats(kept + taken));
    }
    for (; i < count; ++i) {
        const float kept = loadAt<float>(a, i) * keep;
        const float taken = loadAt<float>(b, i) * take;
        storeAt(a, i, kept + taken);
    }
}

// a = a + (b - c) * factor over `count` floats.
void addScaledDifferenceFloats(void* a, const void* b, const void* c, std::size_t count, float factor)
{
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        // The difference is formed before it is scaled: a = 10, b = 6, c = 2 and factor 0.25 give
        // 10 + 4 * 0.25 = 11.
        const FourFloats scaled = (loadAt<FourFloats>(b, i) - loadAt<FourFloats>(c, i)) * factor;
        storeAt(a, i, FourFloats(loadAt<FourFloats>(a, i) + scaled));
    }
    for (; i < count; ++i) {
        const float scaled = (loadAt<float>(b, i) - loadAt<float>(c, i)) * factor;
        storeAt(a, i, loadAt<float>(a, i) + scaled);
    }
}

} // namespace

double CTracePoint::value(int index) const
{
    switch (index) {
    case 1:
        return m_value1;
    case 2:
        return m_value2;
    default:
        return m_value0;
    }
}

void CTracePoint::setValue(int index, double v)
{
    switch (index) {
    case 0:
        m_value0 = float(v);
        break;
    case 1:
        m_value1 = float(v);
        break;
    case 2:
        m_value2 = float(v);
        break;
    default:
        break;
    }
}

void CTracePoint::maxWith(const CTracePoint& o)
{
    // A comparison with NaN is false, so a NaN in o is passed over and a NaN already held here
    // stays. The other three combining methods behave alike.
    if (o.m_value0 > m_value0)
        m_value0 = o.m_value0;
    if (o.m_value1 > m_value1)
        m_value1 = o.m_value1;
    if (o.m_value2 > m_value2)
        m_value2 = o.m_value2;
}

void CTracePoint::minWith(const CTracePoint& o)
{
    if (o.m_value0 < m_value0)
        m_value0 = o.m_value0;
    if (o.m_value1 < m_value1)
        m_value1 = o.m_value1;
    if (o.m_value2 < m_value2)
        m_value2 = o.m_value2;
}

void CTracePoint::absMaxWith(const CTracePoint& o)
{
    // Only the comparison uses magnitudes; the value is taken with its sign, so 2 combined with -3
    // becomes -3.
    if (std::fabs(o.m_value0) > std::fabs(m_value0))
        m_value0 = o.m_value0;
    if (std::fabs(o.m_value1) > std::fabs(m_value1))
        m_value1 = o.m_value1;
    if (std::fabs(o.m_value2) > std::fabs(m_value2))
        m_value2 = o.m_value2;
}

void CTracePoint::absMinWith(const CTracePoint& o)
{
    if (std::fabs(o.m_value0) < std::fabs(m_value0))
        m_value0 = o.m_value0;
    if (std::fabs(o.m_value1) < std::fabs(m_value1))
        m_value1 = o.m_value1;
    if (std::fabs(o.m_value2) < std::fabs(m_value2))
        m_value2 = o.m_value2;
}

void CTracePoint::raiseValue1ToMax()
{
    // The second test sees the result of the first: values 0, 1, 2 of 5, 3, 4 raise value 1 to 4
    // and then to 5. Values 0 and 2 do not change.
    if (m_value2 > m_value1)
        m_value1 = m_value2;
    if (m_value0 > m_value1)
        m_value1 = m_value0;
}

// Each array that is given must hold at least count values, as the loop reads that many from it.
CTraceData::CTraceData(int count, const double* first, const double* second, const double* third)
{
    if (count < 1 || count > maxPoints || first == nullptr)
        return;
    m_points.resize(count);
    CTracePoint* p = m_points.data();
    for (int i = 0; i < count; ++i) {
        p[i].m_value0 = float(first[i]);
        p[i].m_value1 = float(second != nullptr ? second[i] : first[i]);
        p[i].m_value2 = float(third != nullptr ? third[i] : first[i]);
    }
}

void CTraceData::toArrays(int count, double* first, double* second, double* third) const
{
    if (count < 1 || count > maxPoints)
        return;
    // Never read past the trace, whatever the caller asks for.
    const int n = qMin(count, m_points.size());
    // Array entries beyond the trace's size are not written: with 60 points and a count of 100,
    // entries 60 to 99 keep what the caller had there.
    for (int i = 0; i < n; ++i) {
        const CTracePoint& p = m_points.at(i);
        if (first != nullptr)
            first[i] = p.m_value0;
        if (second != nullptr)
            second[i] = p.m_value1;
        if (third != nullptr)
            third[i] = p.m_value2;
    }
}

CTraceData CTraceData::operator*(double factor) const
{
    const float f = float(factor);
    CTraceData result(*this);
    // The copy still shares its points with this trace; the loop over the non-const vector
    // detaches it before the first write, so this trace keeps its values.
    for (CTracePoint& p : result.m_points) {
        p.m_value0 *= f;
        p.m_value1 *= f;
        p.m_value2 *= f;
    }
    return result;
}

CTraceData CTraceData::operator+(const CTraceData& other) const
{
    CTraceData result(*this);
    const int n = qMin(size(), other.size());
    for (int i = 0; i < n; ++i) {
        CTracePoint& p = result.m_points[i];
        const CTracePoint& q = other.m_points.at(i);
        p.m_value0 += q.m_value0;
        p.m_value1 += q.m_value1;
        p.m_value2 += q.m_value2;
    }
    return result;
}

CTraceData CTraceData::operator-(const CTraceData& other) const
{
    CTraceData result(*this);
    const int n = qMin(size(), other.size());
    for (int i = 0; i < n; ++i) {
        CTracePoint& p = result.m_points[i];
        const CTracePoint& q = other.m_points.at(i);
        p.m_value0 -= q.m_value0;
        p.m_value1 -= q.m_value1;
        p.m_value2 -= q.m_value2;
    }
    return result;
}

// Points beyond the end of other are still multiplied by keep, as if other were zero there: with
// keep 0.5 an uncovered 8 becomes 4. That equals scaling the whole trace with operator* and then
// adding the shorter one.
void CTraceData::scaleAndAdd(double keep, const CTraceData& other, double take)
{
    const float k = float(keep);
    const float t = float(take);
    const int n = size();
    const int common = qMin(n, other.size());
    // data() detaches this trace before the other pointer is taken, so when other is this same
    // trace both pointers lead to the new array.
    CTracePoint* p = m_points.data();
    const CTracePoint* q = other.m_points.constData();
    scaleAndAddFloats(p, q, 3 * std::size_t(common), k, t);
    for (int i = common; i < n; ++i) {
        p[i].m_value0 *= k;
        p[i].m_value1 *= k;
        p[i].m_value2 *= k;
    }
}

// Points beyond the end of other do not change at all, unlike in scaleAndAdd. With 10 points here,
// 8 in other and 5 in subtracted, points 0 to 4 take the difference, 5 to 7 take other alone and 8
// and 9 stay.
void CTraceData::addScaledDifference(const CTraceData& other, const CTraceData& subtracted, double factor)
{
    const float f = float(factor);
    const int n = qMin(size(), other.size());
    const int differences = qMin(n, subtracted.size());
    CTracePoint* p = m_points.data();
    const CTracePoint* q = other.m_points.constData();
    const CTracePoint* r = subtracted.m_points.constData();
    addScaledDifferenceFloats(p, q, r, 3 * std::size_t(differences), f);
    // Beyond the subtracted trace the difference is the other trace itself.
    for (int i = differences; i < n; ++i) {
        const float s0 = q[i].m_value0 * f;
        const float s1 = q[i].m_value1 * f;
        const float s2 = q[i].m_value2 * f;
        p[i].m_value0 += s0;
        p[i].m_value1 += s1;
        p[i].m_value2 += s2;
    }
}

void CTraceData::maxWith(const CTraceData& other)
{
    const int n = qMin(size(), other.size());
    for (int i = 0; i < n; ++i)
        m_points[i].maxWith(other.m_points.at(i));
}

void CTraceData::minWith(const CTraceData& other)
{
    const int n = qMin(size(), other.size());
    for (int i = 0; i < n; ++i)
        m_points[i].minWith(other.m_points.at(i));
}

void CTraceData::absMaxWith(const CTraceData& other)
{
    const int n = qMin(size(), other.size());
    for (int i = 0; i < n; ++i)
        m_points[i].absMaxWith(other.m_points.at(i));
}

void CTraceData::absMinWith(const CTraceData& other)
{
    const int n = qMin(size(), other.size());
    for (int i = 0; i < n; ++i)
        m_points[i].absMinWith(other.m_points.at(i));
}

int CTraceData::indexOfMax(int valueIndex, double* maxValue) const
{
    if (m_points.isEmpty())
        return -1;
    int best = 0;
    // Starting from the first point instead of zero makes traces of purely negative values work.
    // The strict comparison below keeps the earliest of equal values: 3, 7, 7 gives index 1.
    double bestValue = m_points.at(0).value(valueIndex);
    for (int i = 1; i < m_points.size(); ++i) {
        const double v = m_points.at(i).value(valueIndex);
        if (v > bestValue) {
            bestValue = v;
            best = i;
        }
    }
    if (maxValue != nullptr)
        *maxValue = bestValue;
    return best;
}
