// The trace window's time base, trigger position and level axis, and what
// the plot and the thread report back into the controls.
#include "trace/tracedlg.h"

#include "displays/cwidgettrace.h"
#include "foundation/tracer.h"

#include <QSignalBlocker>

#include <cmath>
#include <cstdint>

namespace {

// Whole nanoseconds, for comparing trace times the edits have rounded.
int64_t nanoseconds(double seconds)
{
    // Rounding gives edits that differ only by floating-point noise the same count, so
    // 9.999999999999999e-06 s and 1e-05 s both become 10000.
    const double ns = std::round(seconds * 1e9);
    // The range is checked before the cast, because converting a double that int64_t cannot hold
    // is undefined. Values too large go to the end of the range on their side, and NaN goes to
    // INT64_MAX since it does not compare below zero.
    if (!std::isfinite(ns) || std::fabs(ns) > 9e18)
        return ns < 0 ? INT64_MIN : INT64_MAX;
    return int64_t(ns);
}

// Time per division in a unit of 1 ms, 1 µs or 1 ns, as an integer count.
struct UnitCount {
    double unit;
    double count;
};

// The count is rounded so that the step tables can compare it with whole numbers; 2e-6 s in units
// of 1 µs gives 2 whatever the division leaves behind.
UnitCount inUnit(double x, double unit)
{
    return {unit, std::round(x / unit)};
}

// The next 1-2-5 step down; 1 becomes 500 of the next smaller unit.
double fasterStep(UnitCount u)
{
    const double k = u.count;
    // One unit steps to half of itself, written in the next smaller unit: 1 µs gives 500 ns. At 1
    // ns there is no smaller unit and the value stays.
    if (k == 1)
        return u.unit > 1e-9 ? 500 * u.unit / 1000 : u.unit;
    const struct {
        double upTo;
        double to;
    } steps[] = {{2, 1}, {5, 2}, {10, 5}, {20, 10}, {50, 20}, {100, 50}, {200, 100}, {500, 200}, {1000, 500}};
    // The table ascends, so the first row that fits holds the nearest lower step. A count of 3
    // misses the row up to 2, takes the row up to 5 and gives 2; a count of exactly 5 gives 2 as
    // well.
    for (const auto& s : steps) {
        if (k >= 2 && k <= s.upTo)
            return s.to * u.unit;
    }
    // Counts outside the table, such as 0 or more than 1000, come back unchanged apart from the
    // rounding.
    return k * u.unit;
}

// The next 1-2-5 step up; 500 or more becomes 1 of the next larger unit.
double slowerStep(UnitCount u)
{
    const double k = u.count;
    if (k >= 500)
        return u.unit * 1000;
    const struct {
        double from;
        double to;
    } steps[] = {{200, 500}, {100, 200}, {50, 100}, {20, 50}, {10, 20}, {5, 10}, {2, 5}, {1, 2}};
    // This table descends, so the first row reached from above is the right one: a count of 3
    // passes the rows down to 5, stops at the row from 2 and gives 5.
    for (const auto& s : steps) {
        if (k >= s.from)
            return s.to * u.unit;
    }
    return k * u.unit;
}

// b rounded to the nearest integer when it lies within 1e-10 of it.
bool nearInteger(double b, double* n)
{
    const double r = std::round(b);
    // Without this tolerance, a quotient such as 2.9999999999999996 would be floored to 2, and a
    // press would move the trigger by two divisions instead of one.
    if (std::fabs(b - r) < 1e-10) {
        *n = r;
        return true;
    }
    return false;
}

} // namespace

// The common end of the time base changes. The trigger keeps its share of the trace: at a fraction
// of 0.2, going from 10 µs to 20 µs moves the position from 2 µs to 4 µs. While ready is down,
// gui_xdiv_changed_numeric() ignores what the edits report, and the one gui_settings_changed() at
// the end applies everything together.
void TraceDlg::applyTraceTime(double traceTime, bool setEdit)
{
    ready = false;
    le_trigpos->setMinimum(-1);
    // The latest position depends on the trace time, so the new limit has to be in place before
    // the position is set.
    le_trigpos->setMaximum(-device.getMinTraceOffset(trcPoints, traceTime));
    le_trigpos->setVal(traceTime * trigPosFraction);
    // The fraction is taken back from the edit, so that it matches the position the edit kept
    // after its limits and rounding.
    trigPosFraction = le_trigpos->doubleValue() / traceTime;
    // setEdit is false when the division came from the edit itself or has already been put there.
    // Otherwise the blocked signals keep the new value from coming back as a numeric edit.
    if (setEdit) {
        const QSignalBlocker block(le_xdiv);
        le_xdiv->setVal(traceTime / 10);
    }
    ready = true;
    gui_settings_changed();
}

void TraceDlg::gui_xdiv_changed_faster()
{
    const double x = le_xdiv->doubleValue();
    double traceTime = 10 * x;
    const double minimum = device.getMinTraceTime();
    const int64_t t = nanoseconds(traceTime);
    const int64_t tMin = nanoseconds(minimum);
    if (t == tMin) {
        emit send_message(QStringLiteral("Lower limit reached."));
        return;
    }
    if (t < tMin) {
        emit send_message(QStringLiteral("Below limit. Correcting..."));
        traceTime = minimum;
    } else {
        // The unit is the largest one that fits the division: 10 ms of trace is 1 ms/div and
        // counts as 1 ms, which then steps to 500 µs; 200 ns/div counts as 200 ns.
        const double unit = traceTime >= 0.01 ? 1e-3 : (x >= 1e-6 ? 1e-6 : 1e-9);
        traceTime = 10 * fasterStep(inUnit(x, unit));
    }
    applyTraceTime(traceTime, true);
}

void TraceDlg::gui_xdiv_changed_slower()
{
    const double x = le_xdiv->doubleValue();
    // Ten divisions of 100 ms make 1 s, the longest trace time from which no further step is
    // taken.
    if (10 * x >= 1) {
        emit send_message(tr("Limit reached."));
        return;
    }
    const double unit = x >= 1e-3 ? 1e-3 : (x >= 1e-6 ? 1e-6 : 1e-9);
    applyTraceTime(10 * slowerStep(inUnit(x, unit)), true);
}

void TraceDlg::gui_xdiv_changed_numeric(double dVal)
{
    // Values the window sets itself while it changes several controls are
    // applied by that change.
    if (!ready)
        return;
    applyTraceTime(10 * dVal, false);
}

// The plot reports time per division. The trace time is computed from the edit after the value is
// set, so it follows what the edit shows rather than the raw number from the plot.
void TraceDlg::slotXRangeChanged(double dRange)
{
    {
        const QSignalBlocker block(le_xdiv);
        le_xdiv->setVal(dRange);
    }
    applyTraceTime(10 * le_xdiv->doubleValue(), false);
}

// c is the start of the trace relative to the trigger, so the trigger position is its negative: a
// start of -2 µs puts the trigger 2 µs into the trace. The fraction is renewed from the edit,
// because the next change of the time base places the trigger by it.
void TraceDlg::setTriggerPosition(double c)
{
    const double x = le_xdiv->doubleValue();
    ready = false;
    le_trigpos->setVal(-c);
    ready = true;
    trigPosFraction = le_trigpos->doubleValue() / (10 * x);
    gui_settings_changed();
}

void TraceDlg::gui_xtrig_changed_left()
{
    const double x = le_xdiv->doubleValue();
    const double w = 10 * x * trigPosFraction;
    const double b = 1 - w / x;
    double n = 0;
    // The trigger moves to the next division line on the left. At 1 µs/div, a position of 2.5 µs
    // gives b = -1.5, floored to -2, so the position becomes 2 µs; from exactly 2 µs b is -1 and
    // the position becomes 1 µs.
    double c = nearInteger(b, &n) ? n * x : std::floor(b) * x;
    // A start of 1 s after the trigger is the same bound as the minimum of -1 that
    // applyTraceTime() gives the position edit.
    if (c > 1) {
        c = 1;
        emit send_message(QStringLiteral("Limit reached. Value corrected."));
    }
    setTriggerPosition(c);
}

void TraceDlg::gui_xtrig_changed_right()
{
    const double x = le_xdiv->doubleValue();
    const double w = 10 * x * trigPosFraction;
    const double b = -w / x - 1;
    double n = 0;
    // The mirror of the step to the left: at 1 µs/div, a position of 2.5 µs gives b = -3.5, raised
    // to -3, so the position becomes 3 µs.
    double c = nearInteger(b, &n) ? n * x : std::ceil(b) * x;
    // The earliest start comes from the device and depends on the point count and the trace time,
    // so it is asked for on each press.
    const double limit = device.getMinTraceOffset(trcPoints, 10 * x);
    if (c < limit) {
        c = limit;
        emit send_message(QStringLiteral("Limit reached. Value corrected."));
    }
    setTriggerPosition(c);
}

void TraceDlg::gui_ref_changed_down()
{
    le_refpos->setVal(plot->refLevelDown());
}

void TraceDlg::gui_ref_changed_up()
{
    le_refpos->setVal(plot->refLevelUp());
}

void TraceDlg::gui_ref_changed_numeric(double dVal)
{
    plot->setRefLevel(dVal);
}

void TraceDlg::gui_ydiv_changed_down()
{
    plot->decreaseYDiv();
}

void TraceDlg::gui_ydiv_changed_up()
{
    plot->increaseYDiv();
}

void TraceDlg::gui_ydiv_changed_numeric(double dVal)
{
    plot->setYDiv(dVal);
}

void TraceDlg::gui_yreset()
{
    plot->resetYScale();
}

void TraceDlg::slotTrigLevChanged(double dTLevel)
{
    le_triglev->setVal(dTLevel);
    gui_settings_changed();
}

void TraceDlg::slotTriggerTimeChanged(double dTime)
{
    le_trigpos->setVal(-dTime);
    trigPosFraction = le_trigpos->doubleValue() / (10 * le_xdiv->doubleValue());
    gui_settings_changed();
}

void TraceDlg::slotXChanged(double dTStart, double dTStop)
{
    ready = false;
    // The span is rounded to whole nanoseconds, so a division read back into the edit carries no
    // noise from the subtraction; a span of 10 µs gives 1 µs/div.
    const double span = std::trunc((dTStop - dTStart) * 1e9 + 0.5);
    const double start = std::trunc(dTStart * 1e9);
    // An empty, reversed or non-finite range leaves the edits alone. ready has to be raised again
    // on this way out, or later numeric edits of the division would be ignored.
    if (!std::isfinite(span) || !std::isfinite(start) || span <= 0) {
        ready = true;
        return;
    }
    const double traceTime = span * 1e-9;
    {
        const QSignalBlocker block(le_xdiv);
        le_xdiv->setVal(traceTime / 10);
    }
    le_trigpos->setMaximum(-device.getMinTraceOffset(trcPoints, traceTime));
    const double c = start * 1e-9;
    trigPosFraction = -c / traceTime;
    le_trigpos->setVal(-c);
    ready = true;
    gui_settings_changed();
}

void TraceDlg::slotYMaxChanged(double dYRef)
{
    // The edit's signal is taken off while the value is set, so gui_ref_changed_numeric() does not
    // run for a change the plot itself reported. The plot is then given the edit's value, which
    // may be rounded or limited.
    disconnect(le_refpos, &QtNumericEdit::valueUpdated, this, &TraceDlg::gui_ref_changed_numeric);
    le_refpos->setVal(dYRef);
    plot->setRefLevel(le_refpos->doubleValue());
    connect(le_refpos, &QtNumericEdit::valueUpdated, this, &TraceDlg::gui_ref_changed_numeric);
}

void TraceDlg::slotYRangeChanged(double dRange)
{
    le_ydiv->setVal(dRange / 10);
    // setYDiv() changes the very range the plot reports on, so both reports are disconnected
    // around it to keep this slot from being entered again.
    disconnect(plot, &CWidgetTrace::ymax_changed, this, &TraceDlg::slotYMaxChanged);
    disconnect(plot, &CWidgetTrace::yrange_changed, this, &TraceDlg::slotYRangeChanged);
    plot->setYDiv(le_ydiv->doubleValue());
    connect(plot, &CWidgetTrace::ymax_changed, this, &TraceDlg::slotYMaxChanged);
    connect(plot, &CWidgetTrace::yrange_changed, this, &TraceDlg::slotYRangeChanged);
}

void TraceDlg::slotScalingModeChanged(bool bLinear, double dYMax, double dYRange)
{
    ready = false;
    if (bLinear) {
        // An offset in dB is a factor in watts: 10 dB multiplies both limits by 10. Without an
        // offset, the limits of 1e-8 W and 1e7 W are -50 dBm and 100 dBm.
        const double f = std::pow(10.0, dOffset / 10);
        le_refpos->setup(1e-8 * f, 1e7 * f, dYMax, 3, QStringLiteral("W"), true);
        le_ydiv->setup(1e-9, 1e6, dYRange / 10, 3, QStringLiteral("W"), true);
    } else {
        le_refpos->setupDecibel(dOffset - 200, dOffset + 200, dYMax, 2);
        le_refpos->setUnit(QStringLiteral("dBm"));
        le_ydiv->setupDecibel(0.001, 20, dYRange / 10, 2);
    }
    ready = true;
    gui_settings_changed();
}

void TraceDlg::meas_trigger_changed(double dLevel, double dMin, double dMax)
{
    Tracer::traceInfo(QStringLiteral("New trigger level [%1 dBm ... %2 dBm] is %3 dBm")
                          .arg(dMin, 0, 'f', 2)
                          .arg(dMax, 0, 'f', 2)
                          .arg(dLevel, 0, 'f', 2));
    // The levels arrive with the offset included, and the plot is given them without it: with 20
    // dB of offset, a level of -10 dBm goes to the plot as -30 dBm. The edit below shows the level
    // with the offset.
    setPlotTriggerLevels(dMin - dOffset, dMax - dOffset, dLevel - dOffset);
    ready = false;
    le_triglev->setVal(dMin, dMax, dLevel);
    ready = true;
}
