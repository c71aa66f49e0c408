// The trace windows while they measure: the worker's notifications, the
// results into the plot and the data sinks, the auto-adjust and re-arming.
#include "trace/tracewindowbase.h"

#include "displays/cwidgettrace.h"
#include "foundation/qtnumericedit.h"
#include "foundation/tracer.h"
#include "trace/ctracemeasbase.h"

#include <QComboBox>
#include <QPushButton>
#include <QToolButton>

#include <cmath>
#include <limits>
#include <memory>

void TraceWindowBase::req_datasink_channels()
{
    for (const QString& name : channelNames)
        emit datasink_configure(name);
}

// Auto-adjust works on a running measurement, so its button is enabled here and disabled again in
// runFinished().
void TraceWindowBase::runStarted()
{
    c.autoset->setEnabled(true);
    plot->setRunning(true);
    plot->update();
}

void TraceWindowBase::runFinished()
{
    c.autoset->setEnabled(false);
    plot->setRunning(false);
    // A run can end while meas_no_trigger() still has the waiting display on, so it is taken down
    // here.
    plot->setTriggerWait(false, QDateTime::currentDateTime());
    plot->update();
}

void TraceWindowBase::meas_no_trigger(QDateTime cLastArmed)
{
    plot->setTriggerWait(true, cLastArmed);
}

void TraceWindowBase::meas_erase_data_widget()
{
    plot->ClearAll();
    plot->update();
    emit send_message(QStringLiteral("Settings changed."));
}

// Fetches one result and sends it through in a fixed order: a failed fetch or an overload ends
// early, and only a usable result reaches the plot, the extras and the data sinks.
void TraceWindowBase::drain()
{
    // Three arrays of 8192 values: on the heap.
    auto result = std::make_unique<CTraceResult>();
    double measTime = 0;
    if (!takeResult(result.get(), &measTime)) {
        emit send_message(say("Measurement error. See log for details."));
        Tracer::traceError(say("Cannot read data from measurement thread."));
        return;
    }
    // Values of an overloaded result are neither drawn nor published; the previous trace stays
    // under the banner.
    if (result->overload) {
        showOverrange();
        return;
    }
    // The result's floor does not contain the offset, so it is added to match the displayed
    // levels.
    plot->setLevelFloor(dOffset + result->displayFloor);
    plot->addTrace(result->points, result->values0, result->values1, result->values2);
    plot->setAcquisitionTime(result->durationMs, showAcqTime);
    showResultExtras();
    clearOverrange();
    plot->update();
    publishResult(measTime);
}

void TraceWindowBase::showOverrange()
{
    plot->setMessage(say("! Level Overrange !"));
    emit send_message(say("Level overrange. Reduce power immediately!"));
    overrangeShown = true;
}

void TraceWindowBase::clearOverrange()
{
    // The flag keeps this from wiping a message that showOverrange() did not set, such as the
    // auto-adjust text.
    if (overrangeShown) {
        plot->setMessage(QString());
        overrangeShown = false;
    }
}

// Uses nine channels in a row from markerChannel: the reference level first, then a ratio and a
// time difference for each of four markers. Marker i = 3 goes to offsets 7 and 8.
void TraceWindowBase::publishMarkers(double measTime)
{
    bool refValid = false;
    double refLevel = 0;
    bool valid[4] = {};
    double ratio[4] = {};
    double dt[4] = {};
    if (!plot->getMarkerResults(&refValid, &refLevel, valid, ratio, dt))
        return;
    if (refValid)
        emit datasink_send_data(channel(traceProfile.markerChannel), refLevel, measTime);
    // An invalid marker is skipped but its two channels stay reserved, so the others do not move
    // up.
    for (int i = 0; i < 4; ++i) {
        if (!valid[i])
            continue;
        emit datasink_send_data(channel(traceProfile.markerChannel + 1 + 2 * i), ratio[i], measTime);
        emit datasink_send_data(channel(traceProfile.markerChannel + 2 + 2 * i), dt[i], measTime);
    }
}

// The message set here stays until autoset_finished() or autoset_failed() clears it, or until an
// overrange banner takes its place.
void TraceWindowBase::gui_autoset()
{
    if (!isRunning())
        return;
    traceWorker()->requestAutoAdjust();
    plot->ClearAll();
    plot->setMessage(say("Auto Adjusting..."));
}

// Writes the found settings into the state, then lets the ordinary slots round the time base and
// scale the axis. The edit is held while those slots run, and applyTraceTime() takes one of its
// own, so edits have to nest.
void TraceWindowBase::autoset_finished(double dLower, double dUpper, double dTrigger, double dTraceTime,
                                       bool bNoStableRate, double dDropout)
{
    const auto edit = binding.edit();
    TraceState& st = m_state;
    st.trigDelay = 0;
    st.trigLevel = dTrigger;
    sensorTrigLevel = std::numeric_limits<double>::quiet_NaN();
    st.rising = true;
    st.source = 0;
    st.mode = bNoStableRate ? 0 : 1;
    st.hysteresis = 0.5;
    st.holdoff = 0;
    st.dropout = bNoStableRate ? 0.0 : dDropout;
    st.averaging = 3;
    // Zero during the time base step, so that no position from the earlier trace is measured
    // against the new limits.
    st.trigPosFraction = 0;
    st.timeDiv = dTraceTime / 10;
    // Rounds the found time up to the 1-2-5 series and applies it: 30 µs is 3 µs per division,
    // which becomes 5 µs. A time already on the series also moves one step up.
    gui_xdiv_changed_slower();
    // The trigger one division from the left edge.
    const double x = shownTimeDiv();
    // One of ten divisions, so the fraction is 0.1 unless the limits hold the position elsewhere.
    st.trigPosFraction = shownPosition(x) / (10 * x);
    if (plot->isLinearMode()) {
        const double f = std::pow(10.0, dOffset / 10);
        // dBm to milliwatts, then divided by 1000 to watts below. With no offset, 20 dBm and 0 dBm
        // give a top of 0.1 W and a range of 0.099 W.
        const double upper = std::pow(10.0, dUpper / 10);
        const double lower = std::pow(10.0, dLower / 10);
        slotScalingModeChanged(true, upper / 1000 * f, (upper - lower) / 1000 * f);
    } else {
        // The offset belongs to the top level only; in the difference of two levels it cancels
        // out.
        slotScalingModeChanged(false, dUpper + dOffset, dUpper - dLower);
    }
    plot->setMessage(QString());
}

void TraceWindowBase::autoset_failed()
{
    QString text;
    traceWorker()->takeMeasurementError(&text);
    // The procedure's own failures are logged as they come; no empty line.
    if (!text.isEmpty())
        Tracer::traceError(text);
    // Takes down the message gui_autoset() put up, whether or not there was an error text.
    plot->setMessage(QString());
}

// Clears the old traces first, so what appears next comes from after the request.
void TraceWindowBase::gui_trigger()
{
    plot->ClearAll();
    traceWorker()->requestTrigger();
}
