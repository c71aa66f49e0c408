// The trace window while it measures: start and stop, the thread's
// notifications, the results into the plot and the data sinks, the
// auto-adjust, zeroing and re-arming.
#include "trace/tracedlg.h"

#include "displays/cwidgettrace.h"
#include "foundation/tracer.h"
#include "trace/cmeastrace.h"
#include "windowbase/zeroled.h"

#include <cmath>
#include <memory>

namespace {

// The data-sink channels, in the order they are announced.
enum Channel {
    // The order is a rule for two places: the names in channel() are listed in it, and
    // meas_hasdata() reaches the marker channels by arithmetic. The dP and dT of each delta marker
    // therefore have to stay next to each other, from D1 to D4.
    GatePav,
    GatePpk,
    MkrRef,
    MkrD1dP,
    MkrD1dT,
    MkrD2dP,
    MkrD2dT,
    MkrD3dP,
    MkrD3dT,
    MkrD4dP,
    MkrD4dT,
    RiseTime,
    RisingEdge,
    FallTime,
    FallingEdge,
    PulseWidth,
    PeriodTime,
    PulsePtop,
    PulsePpk,
    // Stays last, as it sizes the name table and ends the announcing loop. An enumerator added
    // without its name would still compile and leave an empty string at the end of the table.
    ChannelCount
};

const QString& channel(int c)
{
    // Built on the first call and kept until the program ends, so the returned references stay
    // valid and no strings are built for each result.
    static const QString names[ChannelCount] = {
        QStringLiteral("Trace:Gate Pav:W"),     QStringLiteral("Trace:Gate Ppk:W"),
        QStringLiteral("Trace:Mkr Ref P:W"),    QStringLiteral("Trace:Mkr D1 dP:1"),
        QStringLiteral("Trace:Mkr D1 dT:s"),    QStringLiteral("Trace:Mkr D2 dP:1"),
        QStringLiteral("Trace:Mkr D2 dT:s"),    QStringLiteral("Trace:Mkr D3 dP:1"),
        QStringLiteral("Trace:Mkr D3 dT:s"),    QStringLiteral("Trace:Mkr D4 dP:1"),
        QStringLiteral("Trace:Mkr D4 dT:s"),    QStringLiteral("Trace:Rise Time:s"),
        QStringLiteral("Trace:Rising Edge:s"),  QStringLiteral("Trace:Fall Time:s"),
        QStringLiteral("Trace:Falling Edge:s"), QStringLiteral("Trace:Pulse Width:s"),
        QStringLiteral("Trace:Period Time:s"),  QStringLiteral("Trace:Pulse Ptop:dBm"),
        QStringLiteral("Trace:Pulse Ppk:dBm"),
    };
    return names[c];
}

} // namespace

void TraceDlg::req_datasink_channels()
{
    for (int c = 0; c < ChannelCount; ++c)
        emit datasink_configure(channel(c));
}

void TraceDlg::start()
{
    if (measThread->isRunning())
        return;
    // The settings are brought up to date before the thread starts, so that the first measurement
    // uses what the controls show.
    gui_settings_changed();
    // A timeout of zero or less means that none is pending, and the device keeps the one it has.
    if (pendingMeasTimeout > 0)
        device.SetDefaultMeasTimeout(pendingMeasTimeout);
    measThread->startMeasurement();
    pb_zero->setEnabled(true);
}

void TraceDlg::stop()
{
    if (!measThread->isRunning())
        return;
    // This only asks the thread to stop, and it may still be running when the call returns.
    // meas_finished() does the rest of the clean-up in the window.
    measThread->requestMeasurementStop();
    pb_zero->setEnabled(false);
}

void TraceDlg::wait_for_stop_and_terminate(int iMSec)
{
    waitForThreadEnd(measThread, iMSec, this, tr("Trace measurement was forced to terminate."));
}

void TraceDlg::meas_started()
{
    pb_autoset->setEnabled(true);
    emit send_message(tr("Trace measurement started."));
    emit datasink_init();
    emit started();
    plot->setRunning(true);
    plot->update();
}

void TraceDlg::meas_finished()
{
    pb_autoset->setEnabled(false);
    plot->setRunning(false);
    // The waiting display is taken back here as well, since a measurement may be stopped while it
    // still waits for a trigger.
    plot->setTriggerWait(false, QDateTime::currentDateTime());
    plot->update();
    emit send_message(tr("Trace measurement stopped."));
    emit stopped();
}

void TraceDlg::meas_no_trigger(QDateTime cLastArmed)
{
    plot->setTriggerWait(true, cLastArmed);
}

void TraceDlg::meas_erase_data_widget()
{
    plot->ClearAll();
    plot->update();
    emit send_message(QStringLiteral("Settings changed."));
}

void TraceDlg::meas_error()
{
    QString text;
    // Takes the thread's text for this error; an empty one means that there is nothing to add to
    // the log.
    measThread->takeMeasurementError(&text);
    emit send_message(tr("Measurement error. See log for details."));
    // Most failures have been logged by the device; the thread adds text
    // only for those it detects itself.
    if (!text.isEmpty())
        Tracer::traceError(text);
    emit showLog();
}

void TraceDlg::publish(const QString& name, double value, double measTime)
{
    emit datasink_send_data(name, value, measTime);
}

// Takes one result from the thread and passes it on in two steps: first everything the plot needs,
// then the values for the data sinks. The gate and marker readings are computed by the plot, so
// they can be asked for only after addTrace().
void TraceDlg::meas_hasdata()
{
    // Three arrays of 8192 values: on the heap.
    auto result = std::make_unique<CTraceResult>();
    CTracePulseData pulse;
    CSQMStatus status;
    double measTime = 0;
    // The result is fetched from the thread and not carried by the notification, so there may be
    // none to take; then the plot and the sinks keep what they have.
    if (!measThread->takeResult(result.get(), &pulse, &status, &measTime)) {
        emit send_message(tr("Measurement error. See log for details."));
        Tracer::traceError(tr("Cannot read data from measurement thread."));
        return;
    }
    // An overloaded result is neither drawn nor published. The trace before it stays in the plot
    // under the warning until a usable result arrives.
    if (result->overload) {
        plot->setMessage(tr("! Level Overrange !"));
        emit send_message(tr("Level overrange. Reduce power immediately!"));
        overrangeShown = true;
        return;
    }
    plot->setLevelFloor(dOffset + result->displayFloor);
    plot->addTrace(result->points, result->values0, result->values1, result->values2);
    plot->setAcquisitionTime(result->durationMs, showAcqTime);
    plot->setPulseResults(pulse);
    plot->setPulseSettings(autoPulse);
    plot->setSqmInfo(status);
    // The flag limits the clearing to the overrange warning, so that other plot messages are not
    // wiped by each result.
    if (overrangeShown) {
        plot->setMessage(QString());
        overrangeShown = false;
    }
    plot->update();

    double average = 0;
    double peak = 0;
    if (plot->getGateResults(&average, &peak)) {
        publish(channel(GatePav), average, measTime);
        publish(channel(GatePpk), peak, measTime);
    }

    bool refValid = false;
    double refLevel = 0;
    bool valid[4] = {};
    double ratio[4] = {};
    double dt[4] = {};
    if (plot->getMarkerResults(&refValid, &refLevel, valid, ratio, dt)) {
        if (refValid)
            publish(channel(MkrRef), refLevel, measTime);
        for (int i = 0; i < 4; ++i) {
            if (!valid[i])
                continue;
            // Each delta marker has two channels in a row: for i = 2 the offset is 4, which leads
            // from D1 to the dP and dT of D3. Invalid markers are skipped, and their channels get
            // no value for this measurement.
            publish(channel(MkrD1dP + 2 * i), ratio[i], measTime);
            publish(channel(MkrD1dT + 2 * i), dt[i], measTime);
        }
    }

    if (pulse.pulseValid) {
        const struct {
            Channel c;
            double value;
        } times[] = {{RiseTime, pulse.riseDuration},     {FallTime, pulse.fallDuration},
                     {PulseWidth, pulse.pulseDuration},  {PeriodTime, pulse.pulsePeriod},
                     {RisingEdge, pulse.riseOccurrence}, {FallingEdge, pulse.fallOccurrence}};
        for (const auto& t : times) {
            // A time the analysis could not find is NaN. It is left out singly, so a pulse with a
            // rise but no fall still delivers its rise.
            if (!std::isnan(t.value))
                publish(channel(t.c), t.value, measTime);
        }
        const struct {
            Channel c;
            double watt;
        } powers[] = {{PulsePtop, pulse.pulseTop}, {PulsePpk, pulse.powerMax}};
        for (const auto& p : powers) {
            // The powers arrive in watts and these channels are in dBm: 0.001 W gives -30 + 30 = 0
            // dBm. Zero and negative powers have no logarithm to publish.
            if (!std::isnan(p.watt) && p.watt > 0)
                publish(channel(p.c), 10 * std::log10(p.watt) + 30, measTime);
        }
    }
}

void TraceDlg::gui_autoset()
{
    if (!measThread->isRunning())
        return;
    // The adjusting runs in the measurement thread, which answers through autoset_finished() or
    // autoset_failed(); both remove the message set here.
    measThread->requestAutoAdjust();
    plot->ClearAll();
    plot->setMessage(tr("Auto Adjusting..."));
}

void TraceDlg::autoset_finished(double dLower, double dUpper, double dTrigger, double dTraceTime, bool bNoStableRate,
                                double dDropout)
{
    // The controls are changed as one group with ready down. The step of the time base below
    // raises it again through applyTraceTime().
    ready = false;
    trigPosFraction = 0;
    le_trigpos->setVal(0.0);
    le_trigofs->setVal(0.0);
    le_triglev->setVal(dTrigger);
    tb_trgslope_rise->setChecked(true);
    tb_trgslope_fall->setChecked(false);
    cb_trgsrc->setCurrentIndex(0);
    // Without a stable rate the first trigger mode is chosen and the dropout is zero; with one,
    // the second mode and the dropout that was found.
    cb_trgmode->setCurrentIndex(bNoStableRate ? 0 : 1);
    le_hystheresis->setVal(0.5);
    le_holdoff->setVal(0.0);
    le_dropout->setVal(bNoStableRate ? 0.0 : dDropout);
    cb_averaging->setCurrentIndex(3);
    le_xdiv->setVal(dTraceTime / 10);
    // The time found is stretched by one step, so the signal gets some room: 1 µs/div becomes 2
    // µs/div. This call also applies the settings made so far.
    gui_xdiv_changed_slower();
    // The trigger one division from the left edge.
    le_trigpos->setVal(le_xdiv->doubleValue());
    if (plot->isLinearMode()) {
        // The levels found are in dBm. They go to milliwatts, then to watts, then by the offset
        // factor: 10 dBm is 10 mW or 0.01 W, and with 10 dB of offset 0.1 W. The range is the
        // difference of the two powers, not of the two levels.
        const double f = std::pow(10.0, dOffset / 10);
        const double upper = std::pow(10.0, dUpper / 10);
        const double lower = std::pow(10.0, dLower / 10);
        slotScalingModeChanged(true, upper / 1000 * f, (upper - lower) / 1000 * f);
    } else {
        // The offset shifts both levels alike, so it belongs to the upper level but cancels out of
        // the range.
        slotScalingModeChanged(false, dUpper + dOffset, dUpper - dLower);
    }
    plot->setMessage(QString());
}

// The controls keep their values from before the attempt; only the reason is logged and the
// message removed.
void TraceDlg::autoset_failed()
{
    QString text;
    measThread->takeMeasurementError(&text);
    Tracer::traceError(text);
    plot->setMessage(QString());
}

void TraceDlg::gui_zero()
{
    // Zeroing is done by the measurement thread, so a request makes sense only while it runs. The
    // zero_ slots below show its progress on the lamp.
    if (measThread->isRunning())
        measThread->requestZero();
}

void TraceDlg::zero_begin()
{
    zeroLed->show(ZeroLed::kBlue);
    l_zero->setEnabled(true);
}

void TraceDlg::zero_complete()
{
    zeroLed->show(ZeroLed::kGreen);
}

void TraceDlg::zero_error()
{
    zeroLed->showError();
}

void TraceDlg::gui_trigger()
{
    // The plot is emptied before the request, so a trace that appears afterwards belongs to the
    // new trigger.
    plot->ClearAll();
    measThread->requestTrigger();
}
