// The trace window while it measures: start and stop, the thread's
// notifications, the results into the plot and the data sinks, the
// auto-adjust, zeroing and re-arming.
#include "trace/tracedlg.h"

#include "displays/cwidgettrace.h"
#include "foundation/tracer.h"
#include "trace/cmeastrace.h"
#include "trace/tracewindowlogic.h"
#include "windowbase/zeroled.h"

#include <cmath>
#include <memory>

using Logic = TraceWindowLogic<TraceDlg>;

namespace {

// The data-sink channels, in the order they are announced.
enum Channel {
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
    ChannelCount
};

const QString& channel(int c)
{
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
    Logic::start(*this);
}

void TraceDlg::stop()
{
    Logic::stop(*this);
}

void TraceDlg::wait_for_stop_and_terminate(int iMSec)
{
    waitForThreadEnd(measThread, iMSec, this, tr("Trace measurement was forced to terminate."));
}

void TraceDlg::meas_started()
{
    Logic::meas_started(*this, tr("Trace measurement started."));
}

void TraceDlg::meas_finished()
{
    Logic::meas_finished(*this, tr("Trace measurement stopped."));
}

void TraceDlg::meas_no_trigger(QDateTime cLastArmed)
{
    plot->setTriggerWait(true, cLastArmed);
}

void TraceDlg::meas_erase_data_widget()
{
    Logic::meas_erase_data_widget(*this);
}

void TraceDlg::meas_error()
{
    Logic::meas_error(*this);
}

void TraceDlg::publish(const QString& name, double value, double measTime)
{
    emit datasink_send_data(name, value, measTime);
}

void TraceDlg::meas_hasdata()
{
    // Three arrays of 8192 values: on the heap.
    auto result = std::make_unique<CTraceResult>();
    CTracePulseData pulse;
    CSQMStatus status;
    double measTime = 0;
    if (!measThread->takeResult(result.get(), &pulse, &status, &measTime)) {
        emit send_message(tr("Measurement error. See log for details."));
        Tracer::traceError(tr("Cannot read data from measurement thread."));
        return;
    }
    if (result->overload) {
        Logic::showOverrange(*this);
        return;
    }
    plot->setLevelFloor(dOffset + result->displayFloor);
    plot->addTrace(result->points, result->values0, result->values1, result->values2);
    plot->setAcquisitionTime(result->durationMs, showAcqTime);
    plot->setPulseResults(pulse);
    plot->setPulseSettings(autoPulse);
    plot->setSqmInfo(status);
    Logic::clearOverrange(*this);
    plot->update();

    double average = 0;
    double peak = 0;
    if (plot->getGateResults(&average, &peak)) {
        publish(channel(GatePav), average, measTime);
        publish(channel(GatePpk), peak, measTime);
    }

    Logic::publishMarkers(*this, &channel(MkrRef), measTime);

    if (pulse.pulseValid) {
        const struct {
            Channel c;
            double value;
        } times[] = {{RiseTime, pulse.riseDuration},     {FallTime, pulse.fallDuration},
                     {PulseWidth, pulse.pulseDuration},  {PeriodTime, pulse.pulsePeriod},
                     {RisingEdge, pulse.riseOccurrence}, {FallingEdge, pulse.fallOccurrence}};
        for (const auto& t : times) {
            if (!std::isnan(t.value))
                publish(channel(t.c), t.value, measTime);
        }
        const struct {
            Channel c;
            double watt;
        } powers[] = {{PulsePtop, pulse.pulseTop}, {PulsePpk, pulse.powerMax}};
        for (const auto& p : powers) {
            if (!std::isnan(p.watt) && p.watt > 0)
                publish(channel(p.c), 10 * std::log10(p.watt) + 30, measTime);
        }
    }
}

void TraceDlg::gui_autoset()
{
    Logic::gui_autoset(*this);
}

void TraceDlg::autoset_finished(double dLower, double dUpper, double dTrigger, double dTraceTime, bool bNoStableRate,
                                double dDropout)
{
    Logic::autoset_finished(*this, dLower, dUpper, dTrigger, dTraceTime, bNoStableRate, dDropout);
}

void TraceDlg::autoset_failed()
{
    Logic::autoset_failed(*this);
}

void TraceDlg::gui_zero()
{
    Logic::gui_zero(*this);
}

void TraceDlg::zero_begin()
{
    Logic::zero_begin(*this);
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
    Logic::gui_trigger(*this);
}
