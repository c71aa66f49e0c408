#ifndef KVN_SENSOR_CTRACEHISTORY_H
#define KVN_SENSOR_CTRACEHISTORY_H

#include "sensor/records/ctracedata.h"

#include <QList>

// The most recent traces of equal length with their derived traces. Max
// hold, min hold, peak hold and peak minimum are caches rebuilt on demand;
// the running mean and the exponential average follow each new trace.
class CTraceHistory
{
public:
    static const int defaultCapacity = 256;

    void addTrace(const CTraceData& trace);

    // 0 = newest; an age out of range gives one shared empty trace.
    const CTraceData& getTrace(int age) const;
    int count() const { return m_traces.size(); }
    // Points of the stored traces; 0 when empty.
    int getPointCount() const;

    int getCapacity() const { return m_capacity; }
    void setCapacity(int capacity) { m_capacity = capacity; }

    const CTraceData& getMaxHold();
    const CTraceData& getMinHold();
    // Envelopes by magnitude (absMaxWith / absMinWith), or plain maximum and
    // minimum when plainMaxMin is set. The trace view post-processes them.
    CTraceData& getPeakHold(bool plainMaxMin);
    CTraceData& getPeakMinimum(bool plainMaxMin);

    const CTraceData& getRunningMean() const { return m_runningMean; }
    const CTraceData& getExpAverage() const { return m_expAverage; }

    void clear();
    // Keeps only the newest trace; every derived trace becomes a copy of it.
    void keepNewest();

    // Weight of the previous exponential average.
    static constexpr double expWeight = 32.0 / 33.0;

private:
    template <typename Combine>
    void rebuild(CTraceData& target, Combine combine) const;

    qint32 m_capacity = defaultCapacity;
    QList<CTraceData> m_traces; // oldest first
    CTraceData m_maxHold;
    CTraceData m_minHold;
    CTraceData m_peakHold;
    CTraceData m_peakMinimum;
    CTraceData m_runningMean;
    CTraceData m_expAverage;
};

#endif
