#include "sensor/records/ctracedata.h"

#include <cmath>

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
    if (m_value2 > m_value1)
        m_value1 = m_value2;
    if (m_value0 > m_value1)
        m_value1 = m_value0;
}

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

void CTraceData::scaleAndAdd(double keep, const CTraceData& other, double take)
{
    const float k = float(keep);
    const float t = float(take);
    const int n = size();
    const int common = qMin(n, other.size());
    CTracePoint* p = m_points.data();
    const CTracePoint* q = other.m_points.constData();
    for (int i = 0; i < common; ++i) {
        const float a0 = p[i].m_value0 * k;
        const float a1 = p[i].m_value1 * k;
        const float a2 = p[i].m_value2 * k;
        const float b0 = q[i].m_value0 * t;
        const float b1 = q[i].m_value1 * t;
        const float b2 = q[i].m_value2 * t;
        p[i].m_value0 = a0 + b0;
        p[i].m_value1 = a1 + b1;
        p[i].m_value2 = a2 + b2;
    }
    for (int i = common; i < n; ++i) {
        p[i].m_value0 *= k;
        p[i].m_value1 *= k;
        p[i].m_value2 *= k;
    }
}

void CTraceData::addScaledDifference(const CTraceData& other, const CTraceData& subtracted, double factor)
{
    const float f = float(factor);
    const int n = qMin(size(), other.size());
    const int differences = qMin(n, subtracted.size());
    CTracePoint* p = m_points.data();
    const CTracePoint* q = other.m_points.constData();
    const CTracePoint* r = subtracted.m_points.constData();
    for (int i = 0; i < differences; ++i) {
        const float d0 = q[i].m_value0 - r[i].m_value0;
        const float d1 = q[i].m_value1 - r[i].m_value1;
        const float d2 = q[i].m_value2 - r[i].m_value2;
        const float s0 = d0 * f;
        const float s1 = d1 * f;
        const float s2 = d2 * f;
        p[i].m_value0 += s0;
        p[i].m_value1 += s1;
        p[i].m_value2 += s2;
    }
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
