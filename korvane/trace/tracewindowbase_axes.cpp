// The trace windows' time base, trigger position and level axis, and what
// the plot and the worker report back into the controls.
#include "trace/tracewindowbase.h"

#include "displays/cwidgettrace.h"
#include "foundation/qtnumericedit.h"
#include "foundation/tracer.h"
#include "trace/tracetimebase.h"

#include <QComboBox>
#include <QPushButton>

#include <cmath>
#include <cstdint>
#include <limits>

// Both callers that follow the plot or an edit pass false, so m_state.timeDiv keeps its value
// there; the step buttons pass true. The upper position limit depends on the trace time and has to
// be renewed with it.
void TraceWindowBase::applyTraceTime(double traceTime, bool setChoice)
{
    const auto edit = binding.edit();
    limits.trigPos = {-1, -device.getMinTraceOffset(trcPoints, traceTime)};
    if (setChoice)
        m_state.timeDiv = traceTime / 10;
    // Must come after the limits and the time base are written, because it works out the wanted
    // and the used position from both.
    sayTriggerPositionHeld();
    gui_settings_changed();
}

// Takes the shown time per division one 1-2-5 step down. At 20 µs the unit is 1 µs and the count
// 20, so the step gives 10 µs and a trace time of 100 µs.
void TraceWindowBase::gui_xdiv_changed_faster()
{
    const double x = shownTimeDiv();
    double traceTime = 10 * x;
    const double minimum = device.getMinTraceTime();
    const int64_t t = tracetimebase::nanoseconds(traceTime);
    const int64_t tMin = tracetimebase::nanoseconds(minimum);
    // Compared as whole nanoseconds, because ten times a division can miss the shortest trace time
    // by a rounding error and the limit would then not be recognised.
    if (t == tMin) {
        emit send_message(QStringLiteral("Lower limit reached."));
        return;
    }
    if (t < tMin) {
        emit send_message(QStringLiteral("Below limit. Correcting..."));
        traceTime = minimum;
    } else {
        // The unit decides what the count means: at 1 ms per division it is 1 ms and the count 1,
        // which fasterStep() turns into 500 µs.
        const double unit = traceTime >= 0.01 ? 1e-3 : (x >= 1e-6 ? 1e-6 : 1e-9);
        traceTime = 10 * tracetimebase::fasterStep(tracetimebase::inUnit(x, unit));
    }
    applyTraceTime(traceTime, true);
}

void TraceWindowBase::gui_xdiv_changed_slower()
{
    const double x = shownTimeDiv();
    // Ten divisions of 100 ms make one second, the longest trace this button reaches. From 50 ms
    // the step still goes to 100 ms; the next press ends here with nothing changed.
    if (10 * x >= 1) {
        emit send_message(say("Limit reached."));
        return;
    }
    const double unit = x >= 1e-3 ? 1e-3 : (x >= 1e-6 ? 1e-6 : 1e-9);
    applyTraceTime(10 * tracetimebase::slowerStep(tracetimebase::inUnit(x, unit)), true);
}

// dVal is the time per division, so ten of them make the trace time.
void TraceWindowBase::gui_xdiv_changed_numeric(double dVal)
{
    applyTraceTime(10 * dVal, false);
}

void TraceWindowBase::slotXRangeChanged(double dRange)
{
    // The plot following the time base shown echoes it: no new choice.
    if (!QtNumericEdit::isEqual(dRange, shownTimeDiv()))
        m_state.timeDiv = dRange;
    applyTraceTime(10 * shownTimeDiv(), false);
}

// The shift has the opposite sign of the trigger position. What is stored is a fraction of the
// trace, so the trigger keeps its place when the time base changes: at 1 ms per division a shift
// of -2 ms is position 2 ms and fraction 0.2, if the limits allow it.
void TraceWindowBase::setTriggerPosition(double shift)
{
    const auto edit = binding.edit();
    m_state.trigPosFraction = shownPosition(-shift) / (10 * shownTimeDiv());
    gui_settings_changed();
}

// Moves the trigger to the next division line at a smaller position. At 2.3 divisions b is -1.3,
// floor gives -2 and the position becomes 2 divisions; at exactly 2 it becomes 1.
void TraceWindowBase::gui_xtrig_changed_left()
{
    const double x = shownTimeDiv();
    const double position = 10 * x * m_state.trigPosFraction;
    const double b = 1 - position / x;
    double n = 0;
    // Without the integer test a position a rounding error above 2 divisions would give a b just
    // below -1, floor would make it -2, and the press would move nothing.
    double shift = tracetimebase::nearInteger(b, &n) ? n * x : std::floor(b) * x;
    // One second of shift corresponds to the lower position limit of -1 that applyTraceTime()
    // sets.
    if (shift > 1) {
        shift = 1;
        emit send_message(QStringLiteral("Limit reached. Value corrected."));
    }
    setTriggerPosition(shift);
}

// Mirror of the left step: at 2.3 divisions b is -3.3, ceil gives -3 and the position becomes 3
// divisions.
void TraceWindowBase::gui_xtrig_changed_right()
{
    const double x = shownTimeDiv();
    const double position = 10 * x * m_state.trigPosFraction;
    const double b = -position / x - 1;
    double n = 0;
    double shift = tracetimebase::nearInteger(b, &n) ? n * x : std::ceil(b) * x;
    // The same offset, with its sign changed, is the upper position limit in applyTraceTime(), so
    // button and limit agree for the shown trace time.
    const double limit = device.getMinTraceOffset(trcPoints, 10 * x);
    if (shift < limit) {
        shift = limit;
        emit send_message(QStringLiteral("Limit reached. Value corrected."));
    }
    setTriggerPosition(shift);
}

void TraceWindowBase::gui_ref_changed_down()
{
    c.refLevel->setVal(plot->refLevelDown());
}

void TraceWindowBase::gui_ref_changed_up()
{
    c.refLevel->setVal(plot->refLevelUp());
}

void TraceWindowBase::gui_ref_changed_numeric(double dVal)
{
    plot->setRefLevel(dVal);
}

// The level edit is not set here; slotYRangeChanged() brings the new range into it when the plot
// reports one.
void TraceWindowBase::gui_ydiv_changed_down()
{
    plot->decreaseYDiv();
}

void TraceWindowBase::gui_ydiv_changed_up()
{
    plot->increaseYDiv();
}

void TraceWindowBase::gui_ydiv_changed_numeric(double dVal)
{
    plot->setYDiv(dVal);
}

void TraceWindowBase::gui_yreset()
{
    plot->resetYScale();
}

void TraceWindowBase::slotTrigLevChanged(double dTLevel)
{
    const auto edit = binding.edit();
    // The user dragged the plot's trigger level: a choice of the user's.
    m_state.trigLevel = dTLevel;
    // NaN drops the level the sensor reported in meas_trigger_changed(), so that it does not stand
    // in for the new choice.
    sensorTrigLevel = std::numeric_limits<double>::quiet_NaN();
    gui_settings_changed();
}

// The plot counts time from the trigger, hence the changed sign before the position is limited and
// stored as a fraction of the trace.
void TraceWindowBase::slotTriggerTimeChanged(double dTime)
{
    const auto edit = binding.edit();
    m_state.trigPosFraction = shownPosition(-dTime) / (10 * shownTimeDiv());
    gui_settings_changed();
}

// Takes time base and trigger position from one visible range. A range from -2 ms to 8 ms gives a
// span of 10 ms, 1 ms per division and the fraction 0.2.
void TraceWindowBase::slotXChanged(double dTStart, double dTStop)
{
    const auto edit = binding.edit();
    // Whole nanoseconds keep tiny floating-point differences out of the settings; the added 0.5
    // rounds a positive span to the nearest one.
    const double span = std::trunc((dTStop - dTStart) * 1e9 + 0.5);
    const double start = std::trunc(dTStart * 1e9);
    // An empty, reversed or non-finite range leaves the settings as they are. It also keeps the
    // division by traceTime below from meeting zero.
    if (!std::isfinite(span) || !std::isfinite(start) || span <= 0)
        return;
    const double traceTime = span * 1e-9;
    m_state.timeDiv = traceTime / 10;
    limits.trigPos.hi = -device.getMinTraceOffset(trcPoints, traceTime);
    const double shift = start * 1e-9;
    m_state.trigPosFraction = -shift / traceTime;
    gui_settings_changed();
}

void TraceWindowBase::slotYMaxChanged(double dYRef)
{
    // The edit's signal is taken off while its value is set, so the plot's own report does not
    // come back as a typed level. connect() below has to restore exactly this connection.
    disconnect(c.refLevel, &QtNumericEdit::valueUpdated, this, &TraceWindowBase::gui_ref_changed_numeric);
    c.refLevel->setVal(dYRef);
    // The plot gets the value the edit holds, not dYRef, so both show the same level even where
    // the edit rounds or limits it.
    plot->setRefLevel(c.refLevel->doubleValue());
    connect(c.refLevel, &QtNumericEdit::valueUpdated, this, &TraceWindowBase::gui_ref_changed_numeric);
}

void TraceWindowBase::slotYRangeChanged(double dRange)
{
    // The level axis has ten divisions, so the plot's whole range is divided by ten.
    c.levelDiv->setVal(dRange / 10);
    // setYDiv() below can make the plot report its axis again; with both signals off that report
    // cannot re-enter this slot.
    disconnect(plot, &CWidgetTrace::ymax_changed, this, &TraceWindowBase::slotYMaxChanged);
    disconnect(plot, &CWidgetTrace::yrange_changed, this, &TraceWindowBase::slotYRangeChanged);
    plot->setYDiv(c.levelDiv->doubleValue());
    connect(plot, &CWidgetTrace::ymax_changed, this, &TraceWindowBase::slotYMaxChanged);
    connect(plot, &CWidgetTrace::yrange_changed, this, &TraceWindowBase::slotYRangeChanged);
}

void TraceWindowBase::slotScalingModeChanged(bool bLinear, double dYMax, double dYRange)
{
    if (bLinear) {
        // The offset in dB as a power factor: 10 dB gives 10, and the reference range of 1e-8 W to
        // 1e7 W becomes 1e-7 W to 1e8 W. The level per division gets fixed limits.
        const double f = std::pow(10.0, dOffset / 10);
        c.refLevel->setup(1e-8 * f, 1e7 * f, dYMax, 3, QStringLiteral("W"), true);
        c.levelDiv->setup(1e-9, 1e6, dYRange / 10, 3, QStringLiteral("W"), true);
    } else {
        c.refLevel->setupDecibel(dOffset - 200, dOffset + 200, dYMax, 2);
        c.refLevel->setUnit(QStringLiteral("dBm"));
        c.levelDiv->setupDecibel(0.001, 20, dYRange / 10, 2);
    }
    gui_settings_changed();
}

void TraceWindowBase::meas_trigger_changed(double dLevel, double dMin, double dMax)
{
    const auto edit = binding.edit();
    Tracer::traceInfo(QStringLiteral("New trigger level [%1 dBm ... %2 dBm] is %3 dBm")
                          .arg(dMin, 0, 'f', 2)
                          .arg(dMax, 0, 'f', 2)
                          .arg(dLevel, 0, 'f', 2));
    // What the sensor made of the level is its limit, not the user's
    // choice; it shows and is sent until the next choice or change of limits.
    limits.trigLevel = {dMin, dMax};
    sensorTrigLevel = dLevel;
}

// Moves the user's trigger level and both its limits by the change in offset. Going from 0 dB to
// 10 dB turns a level of -10 dBm into 0 dBm, so the level at the sensor stays the same.
void TraceWindowBase::setOffset(double dOfs)
{
    const auto edit = binding.edit();
    QString limitText;
    dOfs = offsetWithinLimits(dOfs, &limitText);
    if (!limitText.isEmpty())
        emit send_message(limitText);
    // The trigger level is chosen with the offset: the choice and its limits
    // move with it.
    const double d = dOfs - dOffset;
    // d has to be taken from the old dOffset, which is why the member is overwritten only after
    // these shifts.
    m_state.trigLevel += d;
    limits.trigLevel.lo += d;
    limits.trigLevel.hi += d;
    sensorTrigLevel = std::numeric_limits<double>::quiet_NaN();
    dOffset = dOfs;
    gui_settings_changed();
}

void TraceWindowBase::setFreqGHz(double dFreqHz)
{
    // NaN would replace a usable frequency and then be sent on as a setting, so the last one
    // stays.
    if (std::isnan(dFreqHz))
        return;
    // The choice stays as given: each sensor, chosen now or later, gets it
    // inside its own range.
    dFreq = dFreqHz;
    gui_settings_changed();
}


// Compares the position the user's fraction asks for with the one in use. The stored fraction is
// not changed, so it can take effect again under wider limits.
void TraceWindowBase::sayTriggerPositionHeld()
{
    const double wanted = 10 * shownTimeDiv() * m_state.trigPosFraction;
    const double used = shownPosition(wanted);
    // A difference up to 1e-12 s is rounding and not worth a message. The call below is made in
    // the unlimited case too, with an empty text.
    const bool limited = std::isfinite(wanted) && std::fabs(used - wanted) > 1e-12;
    QtNumericEdit::Format seconds;
    seconds.unit = QStringLiteral("s");
    seconds.decimals = 3;
    sayLimited(QStringLiteral("trigger position"), limited,
               limited ? tr("the trigger position at %1 % of the trace is outside the sensor's limits; %2 is used, "
                            "the setting is kept.")
                             .arg(QString::number(m_state.trigPosFraction * 100, 'g', 4),
                                  QtNumericEdit::formatNumber(used, seconds, false).trimmed())
                       : QString());
}

void TraceWindowBase::gui_trg_rise()
{
    const auto edit = binding.edit();
    m_state.rising = true;
    gui_settings_changed();
}

void TraceWindowBase::gui_trg_fall()
{
    const auto edit = binding.edit();
    m_state.rising = false;
    gui_settings_changed();
}
