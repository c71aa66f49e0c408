#ifndef KVN_DISPLAYS_TESTS_TRACETESTSUPPORT_H
#define KVN_DISPLAYS_TESTS_TRACETESTSUPPORT_H

// A trace view set up as the trace window sets it up after one acquisition
// of the built-in simulated sensor: a 22 us pulse 10 us after the start of
// a 50 us window, pulse analysis on, time gate over the pulse top, the
// reference marker on the peak and two delta markers.

#include "displays/cwidgettrace.h"
#include "foundation/tracer.h"
#include "sensor/device/cdevicevisa.h"
#include "sensor/records/ctraceresult.h"
#include "sensor/records/ctracesettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

inline std::unique_ptr<CTraceResult> measureSimulatedPulse(CTraceSettings* used = nullptr)
{
    Tracer tracer;
    tracer.setTraceMask(Tracer::Error);
    CDeviceWmxZ::setTimeScaleForTesting(1000);
    CTraceSettings s;
    s.frequency = 1e9;
    s.traceTime = 5e-5;
    s.points = 1000;
    s.traceOffset = -1e-5;
    s.triggerLevel = -20;
    s.pulseAnalysis = true;
    CDeviceVisa device;
    auto result = std::make_unique<CTraceResult>();
    EXPECT_TRUE(device.SetupSqmTrace(s, nullptr));
    CPrecisionTimer timer;
    std::atomic<bool> stop{false}, changed{false};
    EXPECT_EQ(device.MeasureSqmTrace(*result, &stop, &changed, timer, nullptr), 0);
    CDeviceWmxZ::resetForTesting();
    if (used)
        *used = s;
    EXPECT_EQ(result->points, 1000);
    EXPECT_TRUE(result->pulseValid);
    return result;
}

inline void showSimulatedPulse(CWidgetTrace& view, const CTraceResult& r, const CTraceSettings& s)
{
    view.bSimulation = true;
    view.setXRange(s.traceTime / 10);
    view.setTimeStart(s.traceOffset);
    view.setTriggerTime(0);
    view.setTriggerLevel(s.triggerLevel);
    view.setLevelFloor(r.displayFloor);
    view.setAcquisitionTime(r.durationMs, true);
    view.setTimeLines(3e-6, 18e-6);
    view.setCursorsEnabled(false, true);
    view.setMarkersEnabled(true);
    CDlgMarkers::CMarkerSettings m;
    m.refEnabled = true;
    m.refAutoPeak = true;
    m.deltaEnabled[0] = true;
    m.deltaMode[0] = 2;
    m.deltaLevel[0] = -3;
    m.deltaEnabled[1] = true;
    m.deltaMode[1] = 0;
    m.deltaTime[1] = 1e-5;
    view.MkrSettingsChanged(m);
    CAutoPulseSettings p;
    p.pw = p.rise = p.rpos = p.fall = p.fpos = p.max = p.top = p.base = p.midref = true;
    view.setPulseSettings(p);
    view.setPulseReadingsShown(true);
    view.setPulseResults(CTracePulseData::fromResult(r));
    view.addTrace(r.points, r.values0, r.values1, r.values2);
}

#endif
