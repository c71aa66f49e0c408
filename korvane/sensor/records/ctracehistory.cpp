/*
 * Keeps a list of recent traces and the traces derived from it. Adding a trace updates the two
 * averages at once from their previous values and empties the four envelope caches; the getters
 * refill a cache through rebuild when its size no longer fits the stored traces. An empty cache
 * therefore marks an outdated one, and code that changes the list must empty or replace all four.
 */
#include "sensor/records/ctracehistory.h"

void CTraceHistory::addTrace(const CTraceData& trace)
{
    CTraceData dropped;
    bool hasDropped = false;
    if (!m_traces.isEmpty() && m_traces.size() >= m_capacity) {
        dropped = m_traces.takeFirst();
        hasDropped = true;
    }

    bool restart = false;
    // An empty list counts as 0 points, so a first trace with points also starts the averages
    // afresh, as does a change of length.
    if (trace.size() != getPointCount()) {
        clear();
        restart = true;
    }

    m_traces.append(trace);
    m_maxHold.clear();
    m_minHold.clear();
    m_peakHold.clear();
    m_peakMinimum.clear();

    // Counted after the append. When a trace was dropped, one left and one came, so n is also the
    // number of traces behind the old mean.
    const double n = m_traces.size();
    if (restart) {
        m_expAverage = trace;
        m_runningMean = trace;
        return;
    }
    // Updated in place: no temporary traces of the full length.
    m_expAverage.scaleAndAdd(expWeight, trace, 1.0 - expWeight);
    // A mean of 5 over 4 traces that drops a 2 and gains a 6 becomes 5 + (6 - 2) / 4 = 6. While
    // the list still grows, a mean of 4 over 3 traces and a new 8 give 4 * 3/4 + 8 * 1/4 = 5.
    if (hasDropped && !dropped.isEmpty())
        m_runningMean.addScaledDifference(trace, dropped, 1.0 / n);
    else
        m_runningMean.scaleAndAdd((n - 1.0) / n, trace, 1.0 / n);
}

const CTraceData& CTraceHistory::getTrace(int age) const
{
    static const CTraceData empty;
    if (age < 0 || age >= m_traces.size())
        return empty;
    return m_traces.at(m_traces.size() - 1 - age);
}

int CTraceHistory::getPointCount() const
{
    return m_traces.isEmpty() ? 0 : m_traces.first().size();
}

template <typename Combine>
void CTraceHistory::rebuild(CTraceData& target, Combine combine) const
{
    if (target.size() == getPointCount())
        return;
    if (m_traces.isEmpty()) {
        target.clear();
        return;
    }
    // Goes from the newest trace to the oldest, so on equal magnitudes the newer sign stays: -3
    // now and 3 earlier give -3.
    target = m_traces.last();
    for (int i = m_traces.size() - 2; i >= 0; --i)
        combine(target, m_traces.at(i));
}

const CTraceData& CTraceHistory::getMaxHold()
{
    rebuild(m_maxHold, [](CTraceData& t, const CTraceData& o) { t.maxWith(o); });
    return m_maxHold;
}

const CTraceData& CTraceHistory::getMinHold()
{
    rebuild(m_minHold, [](CTraceData& t, const CTraceData& o) { t.minWith(o); });
    return m_minHold;
}

// The caller gets the cache itself, so values changed through the reference stay until addTrace,
// clear or keepNewest replaces them.
CTraceData& CTraceHistory::getPeakHold(bool plainMaxMin)
{
    if (plainMaxMin)
        rebuild(m_peakHold, [](CTraceData& t, const CTraceData& o) { t.maxWith(o); });
    else
        rebuild(m_peakHold, [](CTraceData& t, const CTraceData& o) { t.absMaxWith(o); });
    return m_peakHold;
}

CTraceData& CTraceHistory::getPeakMinimum(bool plainMaxMin)
{
    if (plainMaxMin)
        rebuild(m_peakMinimum, [](CTraceData& t, const CTraceData& o) { t.minWith(o); });
    else
        rebuild(m_peakMinimum, [](CTraceData& t, const CTraceData& o) { t.absMinWith(o); });
    return m_peakMinimum;
}

void CTraceHistory::clear()
{
    m_traces.clear();
    m_maxHold.clear();
    m_minHold.clear();
    m_peakHold.clear();
    m_peakMinimum.clear();
    m_runningMean.clear();
    m_expAverage.clear();
}

void CTraceHistory::keepNewest()
{
    if (m_traces.isEmpty()) {
        clear();
        return;
    }
    // Must be a copy, because clearing the list would destroy the trace a reference points to.
    const CTraceData newest = m_traces.last();
    m_traces.clear();
    m_traces.append(newest);
    m_maxHold = newest;
    m_minHold = newest;
    m_peakHold = newest;
    m_peakMinimum = newest;
    m_runningMean = newest;
    m_expAverage = newest;
}
