/*
 * Holds the time base arithmetic and a set of static functions that carry out a window's slots on
 * its controls, plot, device and measuring thread. A control or plot signal reaches a slot of the
 * window, which can pass itself in as w; the function reads the edits, updates trigPosFraction and
 * in most cases ends in w.gui_settings_changed(). The template keeps no state of its own: the
 * ready flag in the window marks the time while several controls change together. Trigger levels
 * carry the offset in the edit and go to the plot without it. The trigger position is kept as a
 * fraction of the trace, so it follows the time base.
 */
#ifndef KVN_TRACE_TRACEWINDOWLOGIC_H
#define KVN_TRACE_TRACEWINDOWLOGIC_H

// What the trace window and the OTA trace window do alike: the time base in
// 1-2-5 steps, the trigger position by divisions, the level axis, and what
// the plot and the thread report back into the controls. W is the window
// class: it has the trace settings panel's controls under their form names,
// the plot, the device, the ready flag, the trace points and the trigger
// position fraction, and befriends this template.

#include "displays/cwidgettrace.h"
#include "foundation/qtnumericedit.h"
#include "foundation/settingsvalues.h"
#include "foundation/tracer.h"
#include "foundation/uiprompter.h"
#include "windowbase/printoutpage.h"
#include "windowbase/debugoptions.h"
#include "windowbase/zeroled.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLocale>
#include <QPixmap>
#include <QObject>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QSignalBlocker>

#include <cmath>
#include <cstdint>

namespace tracetimebase {

// Whole nanoseconds, for comparing trace times the edits have rounded.
inline int64_t nanoseconds(double seconds)
{
    const double ns = std::round(seconds * 1e9);
    // Converting a double outside the int64_t range is undefined, so large values are cut off
    // first. 9e18 lies just below the largest int64_t. NaN ends up at INT64_MAX, because its
    // comparison with 0 is false.
    if (!std::isfinite(ns) || std::fabs(ns) > 9e18)
        return ns < 0 ? INT64_MIN : INT64_MAX;
    return int64_t(ns);
}

// Time per division in a unit of 1 ms, 1 µs or 1 ns, as an integer count.
struct UnitCount {
    double unit;
    double count;
};

// Rounding removes the residue of the division, so the step functions can compare the count
// exactly. It also snaps odd values: 1.5 µs counts as 2 in units of 1 µs.
inline UnitCount inUnit(double x, double unit)
{
    return {unit, std::round(x / unit)};
}

// The next 1-2-5 step down; 1 becomes 500 of the next smaller unit.
inline double fasterStep(UnitCount u)
{
    const double k = u.count;
    // 1 µs becomes 500 ns. With 1 ns there is no smaller unit, so the value stays at 1 ns.
    if (k == 1)
        return u.unit > 1e-9 ? 500 * u.unit / 1000 : u.unit;
    // Searched upwards, and the first limit that is not below the count wins. A count of 7 passes
    // 2 and 5, stops at 10 and gives 5; a count of exactly 5 gives 2.
    const struct {
        double upTo;
        double to;
    } steps[] = {{2, 1}, {5, 2}, {10, 5}, {20, 10}, {50, 20}, {100, 50}, {200, 100}, {500, 200}, {1000, 500}};
    for (const auto& s : steps) {
        if (k >= 2 && k <= s.upTo)
            return s.to * u.unit;
    }
    // Reached by counts below 1 or above 1000, which are returned without a step.
    return k * u.unit;
}

// The next 1-2-5 step up; 500 or more becomes 1 of the next larger unit.
inline double slowerStep(UnitCount u)
{
    const double k = u.count;
    // 500 µs becomes 1 ms. Counts above 500 land there too, even one of 1000 or more.
    if (k >= 500)
        return u.unit * 1000;
    // Searched downwards, so the largest lower bound that fits wins: a count of 7 fails 200 to 10,
    // fits 5 and gives 10.
    const struct {
        double from;
        double to;
    } steps[] = {{200, 500}, {100, 200}, {50, 100}, {20, 50}, {10, 20}, {5, 10}, {2, 5}, {1, 2}};
    for (const auto& s : steps) {
        if (k >= s.from)
            return s.to * u.unit;
    }
    // A count below 1 fits no row and comes back unchanged.
    return k * u.unit;
}

// b rounded to the nearest integer when it lies within 1e-10 of it.
inline bool nearInteger(double b, double* n)
{
    const double r = std::round(b);
    if (std::fabs(b - r) < 1e-10) {
        *n = r;
        return true;
    }
    return false;
}

// Ten divisions as the trace time. Ten times the shortest division can miss
// the shortest trace time by a rounding step (1e-6 s gives
// 9.999999999999999e-06 s); within a relative 1e-9 a limit is taken as it is.
inline double traceTimeOfDivision(double xdiv, double minimum, double maximum)
{
    const double t = 10 * xdiv;
    // The limit itself is returned, not the product, so a later comparison with the limit holds
    // exactly. The tolerance grows with the limit: for 1e-5 s it is 1e-14 s.
    if (std::fabs(t - minimum) <= 1e-9 * std::fabs(minimum))
        return minimum;
    if (std::fabs(t - maximum) <= 1e-9 * std::fabs(maximum))
        return maximum;
    return t;
}

} // namespace tracetimebase

// Every function is static and takes the window first. Calls made through w. reach the window's
// own slot, so a window can do more there than the shared step does.
template <class W>
struct TraceWindowLogic {
    // Brings the trigger position into line with a new trace time, which must not be zero. setEdit
    // is false when the time came from the edit itself.
    static void applyTraceTime(W& w, double traceTime, bool setEdit)
    {
        // While the flag is down gui_xdiv_changed_numeric() returns at once, so changes made here
        // do not start another round. It is up again before the settings are passed on.
        w.ready = false;
        w.le_trigpos->setMinimum(-1);
        w.le_trigpos->setMaximum(-w.device.getMinTraceOffset(w.trcPoints, traceTime));
        // The limits come first, because the edit has to judge the new position by the range of
        // the new trace time.
        w.le_trigpos->setVal(traceTime * w.trigPosFraction);
        // Read back from the edit, which may have limited or rounded the position; the fraction
        // then matches what is shown. 0.4 of a 10 ms trace is 4 ms, but if the maximum were 3 ms
        // the fraction would become 0.3.
        w.trigPosFraction = w.le_trigpos->doubleValue() / traceTime;
        if (setEdit) {
            // Keeps the edit from reporting this value as if it had been typed.
            const QSignalBlocker block(w.le_xdiv);
            w.le_xdiv->setVal(traceTime / 10);
        }
        w.ready = true;
        w.gui_settings_changed();
    }

    // One step down in the 1-2-5 series, starting from the value in the edit. 5 ms per division
    // becomes 2 ms, a trace of 20 ms.
    static void gui_xdiv_changed_faster(W& w)
    {
        const double x = w.le_xdiv->doubleValue();
        double traceTime = 10 * x;
        const double minimum = w.device.getMinTraceTime();
        const int64_t t = tracetimebase::nanoseconds(traceTime);
        const int64_t tMin = tracetimebase::nanoseconds(minimum);
        // The edit holds rounded values, so equality is tested on whole nanoseconds. A time
        // already at the limit returns here with nothing applied.
        if (t == tMin) {
            emit w.send_message(QStringLiteral("Lower limit reached."));
            return;
        }
        if (t < tMin) {
            emit w.send_message(QStringLiteral("Below limit. Correcting..."));
            traceTime = minimum;
        } else {
            // Picks the largest unit that still gives a count of at least 1, down to 1 ns. 50 µs
            // counts as 50 in units of 1 µs and becomes 20 µs.
            const double unit = traceTime >= 0.01 ? 1e-3 : (x >= 1e-6 ? 1e-6 : 1e-9);
            traceTime = 10 * tracetimebase::fasterStep(tracetimebase::inUnit(x, unit));
        }
        applyTraceTime(w, traceTime, true);
    }

    static void gui_xdiv_changed_slower(W& w)
    {
        const double x = w.le_xdiv->doubleValue();
        // A trace of one second is the longest this button steps to; from there on only the
        // message appears.
        if (10 * x >= 1) {
            emit w.send_message(W::tr("Limit reached."));
            return;
        }
        // 200 ns is below 1 µs, so it counts as 200 in units of 1 ns and becomes 500 ns; the next
        // press gives 1 µs.
        const double unit = x >= 1e-3 ? 1e-3 : (x >= 1e-6 ? 1e-6 : 1e-9);
        applyTraceTime(w, 10 * tracetimebase::slowerStep(tracetimebase::inUnit(x, unit)), true);
    }

    static void gui_xdiv_changed_numeric(W& w, double dVal)
    {
        // Values the window sets itself while it changes several controls are
        // applied by that change.
        if (!w.ready)
            return;
        applyTraceTime(w, 10 * dVal, false);
    }

    static void slotXRangeChanged(W& w, double dRange)
    {
    {
            // The inner scope ends the blocking before applyTraceTime() runs. That call then
            // starts from the edit's value, not from dRange, so the trace time fits what the edit
            // accepted.
            const QSignalBlocker block(w.le_xdiv);
            w.le_xdiv->setVal(dRange);
        }
        applyTraceTime(w, 10 * w.le_xdiv->doubleValue(), false);
    }

    // c is a shift, the negative of the position in the edit. The fraction comes from the value
    // the edit kept, so a limited position is stored as limited.
    static void setTriggerPosition(W& w, double c)
    {
        const double x = w.le_xdiv->doubleValue();
        w.ready = false;
        w.le_trigpos->setVal(-c);
        w.ready = true;
        w.trigPosFraction = w.le_trigpos->doubleValue() / (10 * x);
        w.gui_settings_changed();
    }

    // Moves to the next lower division line. At 4.6 divisions b is -3.6, floor gives -4 and the
    // edit receives 4 divisions.
    static void gui_xtrig_changed_left(W& w)
    {
        const double x = w.le_xdiv->doubleValue();
        const double position = 10 * x * w.trigPosFraction;
        const double b = 1 - position / x;
        double n = 0;
        // A quotient that misses a whole number by a rounding error is taken as whole; otherwise
        // floor could return the line the trigger is already on.
        double c = tracetimebase::nearInteger(b, &n) ? n * x : std::floor(b) * x;
        // One second is the most the position edit accepts on this side, its minimum being -1.
        if (c > 1) {
            c = 1;
            emit w.send_message(QStringLiteral("Limit reached. Value corrected."));
        }
        setTriggerPosition(w, c);
    }

    // Moves to the next higher division line. At 4.6 divisions b is -5.6, ceil gives -5 and the
    // position becomes 5 divisions.
    static void gui_xtrig_changed_right(W& w)
    {
        const double x = w.le_xdiv->doubleValue();
        const double position = 10 * x * w.trigPosFraction;
        const double b = -position / x - 1;
        double n = 0;
        double c = tracetimebase::nearInteger(b, &n) ? n * x : std::ceil(b) * x;
        const double limit = w.device.getMinTraceOffset(w.trcPoints, 10 * x);
        // The smallest shift the device allows for this trace time. Its negative is the maximum
        // that applyTraceTime() gives the edit.
        if (c < limit) {
            c = limit;
            emit w.send_message(QStringLiteral("Limit reached. Value corrected."));
        }
        setTriggerPosition(w, c);
    }

    // The plot works out the next reference level and the edit takes it. The edit's valueUpdated
    // leads to gui_ref_changed_numeric(), which hands a level back to the plot.
    static void gui_ref_changed_down(W& w)
    {
        w.le_refpos->setVal(w.plot->refLevelDown());
    }

    static void gui_ref_changed_up(W& w)
    {
        w.le_refpos->setVal(w.plot->refLevelUp());
    }

    static void gui_ref_changed_numeric(W& w, double dVal)
    {
        w.plot->setRefLevel(dVal);
    }

    // Works on the plot alone; its yrange_changed signal brings the result to slotYRangeChanged(),
    // which fills the edit.
    static void gui_ydiv_changed_down(W& w)
    {
        w.plot->decreaseYDiv();
    }

    static void gui_ydiv_changed_up(W& w)
    {
        w.plot->increaseYDiv();
    }

    static void gui_ydiv_changed_numeric(W& w, double dVal)
    {
        w.plot->setYDiv(dVal);
    }

    static void gui_yreset(W& w)
    {
        w.plot->resetYScale();
    }

    static void slotTrigLevChanged(W& w, double dTLevel)
    {
        w.le_triglev->setVal(dTLevel);
        w.gui_settings_changed();
    }

    static void slotTriggerTimeChanged(W& w, double dTime)
    {
        w.le_trigpos->setVal(-dTime);
        // Taken from the edit after setVal(), so the fraction describes the position the edit
        // accepted and not the one dragged to.
        w.trigPosFraction = w.le_trigpos->doubleValue() / (10 * w.le_xdiv->doubleValue());
        w.gui_settings_changed();
    }

    // Takes over both ends of a visible range at once. From 0 to 5 ms the time per division
    // becomes 0.5 ms and the trigger sits at fraction 0, the left edge.
    static void slotXChanged(W& w, double dTStart, double dTStop)
    {
        w.ready = false;
        const double span = std::trunc((dTStop - dTStart) * 1e9 + 0.5);
        const double start = std::trunc(dTStart * 1e9);
        // Nothing has been changed yet at this point, so raising the flag is all there is to undo.
        // Without that, later typed time bases would be ignored.
        if (!std::isfinite(span) || !std::isfinite(start) || span <= 0) {
            w.ready = true;
            return;
        }
        const double traceTime = span * 1e-9;
    {
            const QSignalBlocker block(w.le_xdiv);
            w.le_xdiv->setVal(traceTime / 10);
        }
        // The maximum follows the new trace time and must be set before the position, or the edit
        // would measure the position against the old range.
        w.le_trigpos->setMaximum(-w.device.getMinTraceOffset(w.trcPoints, traceTime));
        const double c = start * 1e-9;
        w.trigPosFraction = -c / traceTime;
        w.le_trigpos->setVal(-c);
        w.ready = true;
        w.gui_settings_changed();
    }

    static void slotYMaxChanged(W& w, double dYRef)
    {
        // Cuts the way from the edit back to gui_ref_changed_numeric() while the plot's level is
        // entered. disconnect() and connect() must name the same signal and slot, or the edit
        // would lose its effect or act twice.
        QObject::disconnect(w.le_refpos, &QtNumericEdit::valueUpdated, &w, &W::gui_ref_changed_numeric);
        w.le_refpos->setVal(dYRef);
        w.plot->setRefLevel(w.le_refpos->doubleValue());
        QObject::connect(w.le_refpos, &QtNumericEdit::valueUpdated, &w, &W::gui_ref_changed_numeric);
    }

    static void slotYRangeChanged(W& w, double dRange)
    {
        w.le_ydiv->setVal(dRange / 10);
        // The plot may answer setYDiv() with either signal, and both would lead back into these
        // slots. They are joined again right after the call.
        QObject::disconnect(w.plot, &CWidgetTrace::ymax_changed, &w, &W::slotYMaxChanged);
        QObject::disconnect(w.plot, &CWidgetTrace::yrange_changed, &w, &W::slotYRangeChanged);
        // The edit can limit or round the division, so its value goes back to the plot to keep
        // axis and edit equal.
        w.plot->setYDiv(w.le_ydiv->doubleValue());
        QObject::connect(w.plot, &CWidgetTrace::ymax_changed, &w, &W::slotYMaxChanged);
        QObject::connect(w.plot, &CWidgetTrace::yrange_changed, &w, &W::slotYRangeChanged);
    }

    // Gives both level edits new units, limits and values when the plot changes between watts and
    // decibels. The ready flag is down meanwhile, and the settings go out once at the end.
    static void slotScalingModeChanged(W& w, bool bLinear, double dYMax, double dYRange)
    {
        w.ready = false;
        if (bLinear) {
            // An offset in dB is a factor on power: 20 dB gives 100, so the reference may run from
            // 1e-6 W to 1e9 W. In decibels the same offset is simply added to both limits.
            const double f = std::pow(10.0, w.dOffset / 10);
            w.le_refpos->setup(1e-8 * f, 1e7 * f, dYMax, 3, QStringLiteral("W"), true);
            w.le_ydiv->setup(1e-9, 1e6, dYRange / 10, 3, QStringLiteral("W"), true);
        } else {
            w.le_refpos->setupDecibel(w.dOffset - 200, w.dOffset + 200, dYMax, 2);
            w.le_refpos->setUnit(QStringLiteral("dBm"));
            w.le_ydiv->setupDecibel(0.001, 20, dYRange / 10, 2);
        }
        w.ready = true;
        w.gui_settings_changed();
    }

    // The three levels include the offset. The edit takes them as they are, the plot without it:
    // at 10 dB offset a level of -20 dBm goes to the plot as -30 dBm.
    static void meas_trigger_changed(W& w, double dLevel, double dMin, double dMax)
    {
        Tracer::traceInfo(QStringLiteral("New trigger level [%1 dBm ... %2 dBm] is %3 dBm")
                              .arg(dMin, 0, 'f', 2)
                              .arg(dMax, 0, 'f', 2)
                              .arg(dLevel, 0, 'f', 2));
        setPlotTriggerLevels(w, dMin - w.dOffset, dMax - w.dOffset, dLevel - w.dOffset);
        w.ready = false;
        w.le_triglev->setVal(dMin, dMax, dLevel);
        w.ready = true;
    }
    // The numeric edits' ranges, values and units.
    static void setupEdits(W& w)
    {
        // Starting ranges, valid until a sensor is known; takeSensorLimits() and
        // updateTriggerLevelLimits() then replace those of the time base, holdoff, dropout,
        // trigger level and position.
        w.le_refpos->setupDecibel(-200, 200, 0, 2);
        w.le_refpos->setUnit(QStringLiteral("dBm"));
        w.le_refpos->setDecimals(3);
        w.le_ydiv->setupDecibel(0.001, 20, 10, 2);
        w.le_ydiv->setDecimals(3);
        w.le_xdiv->setupSeconds(5e-9, 0.03, 0.001, 3);
        // Another sensor's limits only show a clamped time base and level;
        // back on a sensor that allows them, the chosen ones return.
        w.le_xdiv->setKeepsChosenValue(true);
        w.le_holdoff->setupSeconds(0, 0.1, 0, 3);
        w.le_dropout->setupSeconds(0, 0.1, 0, 3);
        w.le_hystheresis->setupDecibel(0, 10, 0.1, 2);
        w.le_triglev->setupDecibel(-300, 300, -10, 2);
        w.le_triglev->setUnit(QStringLiteral("dBm"));
        w.le_triglev->setKeepsChosenValue(true);
        w.le_trigpos->setupSeconds(-1, 1, 0.005, 3);
        w.le_trigpos->setStep(0.001);
        w.le_trigofs->setupSeconds(-0.005, 1, 0, 3);
    }

    // The controls both panels have, to the window's slots.
    static void connectControls(W& w)
    {
        QObject::connect(w.pb_zero, &QToolButton::clicked, &w, &W::gui_zero);
        QObject::connect(w.pb_faster, &QToolButton::clicked, &w, &W::gui_xdiv_changed_faster);
        QObject::connect(w.pb_slower, &QToolButton::clicked, &w, &W::gui_xdiv_changed_slower);
        QObject::connect(w.pb_RefLevDown, &QToolButton::clicked, &w, &W::gui_ref_changed_down);
        QObject::connect(w.pb_RefLevUp, &QToolButton::clicked, &w, &W::gui_ref_changed_up);
        QObject::connect(w.le_refpos, &QtNumericEdit::valueUpdated, &w, &W::gui_ref_changed_numeric);
        QObject::connect(w.pb_YDivDown, &QToolButton::clicked, &w, &W::gui_ydiv_changed_down);
        QObject::connect(w.pb_YDivUp, &QToolButton::clicked, &w, &W::gui_ydiv_changed_up);
        QObject::connect(w.le_ydiv, &QtNumericEdit::valueUpdated, &w, &W::gui_ydiv_changed_numeric);
        QObject::connect(w.le_xdiv, &QtNumericEdit::valueUpdated, &w, &W::gui_xdiv_changed_numeric);
        QObject::connect(w.pb_left, &QToolButton::clicked, &w, &W::gui_xtrig_changed_left);
        QObject::connect(w.pb_right, &QToolButton::clicked, &w, &W::gui_xtrig_changed_right);
        QObject::connect(w.pb_yreset, &QPushButton::clicked, &w, &W::gui_yreset);
        QObject::connect(w.pb_autoset, &QToolButton::clicked, &w, &W::gui_autoset);
        QObject::connect(w.pb_mkrmeas, &QPushButton::clicked, &w, &W::gui_mkrsettings);
        QObject::connect(w.pb_trig, &QToolButton::clicked, &w, &W::gui_trigger);
        QObject::connect(w.tb_trgslope_rise, &QPushButton::clicked, &w, &W::gui_trg_rise);
        QObject::connect(w.tb_trgslope_fall, &QPushButton::clicked, &w, &W::gui_trg_fall);
        // currentIndexChanged can be overloaded in Qt, so QOverload names the int version.
        QObject::connect(w.cb_trgsrc, QOverload<int>::of(&QComboBox::currentIndexChanged), &w, &W::gui_trgsrc_set);
        QObject::connect(w.cb_enmmeas, &QCheckBox::stateChanged, &w, &W::gui_settings_changed);
        for (QComboBox* box : {w.cb_trgout, w.cb_trgmode, w.cb_averaging})
            QObject::connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), &w, &W::gui_settings_changed);
        for (QtNumericEdit* edit : {w.le_trigpos, w.le_trigofs, w.le_holdoff, w.le_dropout, w.le_triglev, w.le_hystheresis})
            QObject::connect(edit, &QtNumericEdit::valueUpdated, &w, &W::gui_settings_changed);
        QObject::connect(w.plot, &CWidgetTrace::trigger_level_changed, &w, &W::slotTrigLevChanged);
        QObject::connect(w.plot, &CWidgetTrace::trigger_time_changed, &w, &W::slotTriggerTimeChanged);
        QObject::connect(w.plot, &CWidgetTrace::scaling_mode_changed, &w, &W::slotScalingModeChanged);
        QObject::connect(w.plot, &CWidgetTrace::ymax_changed, &w, &W::slotYMaxChanged);
        QObject::connect(w.plot, &CWidgetTrace::yrange_changed, &w, &W::slotYRangeChanged);
        QObject::connect(w.plot, &CWidgetTrace::xrange_changed, &w, &W::slotXRangeChanged);
        QObject::connect(w.plot, &CWidgetTrace::time_changed, &w, &W::slotXChanged);
    }

    // The plot's trigger level limits and level (dBm without offset), with
    // its drag signal held back.
    static void setPlotTriggerLevels(W& w, double minimum, double maximum, double level)
    {
        const QSignalBlocker block(w.plot);
        // Both limits go in ahead of the level, so the plot has the new range when the level
        // arrives.
        w.plot->setTriggerLevelMin(minimum);
        w.plot->setTriggerLevelMax(maximum);
        w.plot->setTriggerLevel(level);
    }

    // Shifts the trigger level edit by the change in offset. Going from 0 dB to 10 dB with limits
    // of -30 and 20 dBm and a level of -10 dBm gives -20, 30 and 0 dBm.
    static void setOffset(W& w, double dOfs)
    {
        w.ready = false;
        QString limitText;
        dOfs = w.offsetWithinLimits(dOfs, &limitText);
        if (!limitText.isEmpty())
            emit w.send_message(limitText);
        const double d = dOfs - w.dOffset;
        // All three values are read before the first is written, because a new limit could already
        // change the value in the edit.
        const double minimum = w.le_triglev->minimum() + d;
        const double maximum = w.le_triglev->maximum() + d;
        const double value = w.le_triglev->doubleValue() + d;
        w.le_triglev->setMinimum(minimum);
        w.le_triglev->setMaximum(maximum);
        w.le_triglev->setVal(value);
        // Subtracting the new offset gives the levels at the sensor again, which the change of
        // offset does not move unless the edit limits the value.
        setPlotTriggerLevels(w, minimum - dOfs, maximum - dOfs, w.le_triglev->doubleValue() - dOfs);
        w.plot->setOffset(dOfs);
        w.dOffset = dOfs;
        w.ready = true;
        w.gui_settings_changed();
    }

    // What is stored is the frequency after limiting to the current sensor's range, not the one
    // passed in.
    static void setFreqGHz(W& w, double dFreqHz)
    {
        QString limitText;
        w.dFreq = w.frequencyWithinLimits(dFreqHz, w.device.getMinFreq(), w.device.getMaxFreq(), &limitText);
        if (!limitText.isEmpty())
            emit w.send_message(limitText);
        w.gui_settings_changed();
    }

    static void setMTimo(W& w, int iTimo)
    {
        // The worker reads the time-out while it runs; a new one waits for the next start.
        w.pendingMeasTimeout = iTimo / 1000.0;
        if (!w.measThread->isRunning())
            w.device.SetDefaultMeasTimeout(w.pendingMeasTimeout);
    }

    // Trigger level limits (dBm without offset) into the plot and the edit.
    static void updateTriggerLevelLimits(W& w)
    {
        const double minimum = w.device.getMinTriggerLevel();
        const double maximum = w.device.getMaxTriggerLevel();
        {
            const QSignalBlocker block(w.plot);
            w.plot->setTriggerLevelMin(minimum);
            w.plot->setTriggerLevelMax(maximum);
        }
        w.le_triglev->setMinimum(minimum + w.dOffset);
        w.le_triglev->setMaximum(maximum + w.dOffset);
    }

    // The new sensor's limits into the time base and trigger edits; the
    // ready flag is cleared meanwhile.
    static void takeSensorLimits(W& w)
    {
        w.ready = false;
        w.le_holdoff->setMinimum(0);
        w.le_holdoff->setMaximum(1);
        w.le_dropout->setMinimum(0);
        w.le_dropout->setMaximum(1);
        updateTriggerLevelLimits(w);
        // Trace times of the device become times per division. This has to precede the reading
        // below, since new limits can change the value the edit shows.
        w.le_xdiv->setMaximum(w.device.getMaxTraceTime() / 10);
        w.le_xdiv->setMinimum(w.device.getMinTraceTime() / 10);
        const double traceTime = 10 * w.le_xdiv->doubleValue();
        w.le_trigpos->setMinimum(-1);
        w.le_trigpos->setMaximum(-w.device.getMinTraceOffset(w.trcPoints, traceTime));
        // The position in seconds is what survives a change of sensor here; the fraction is worked
        // out anew from it and the possibly changed trace time.
        w.trigPosFraction = w.le_trigpos->doubleValue() / traceTime;
    }

    // Settings and time-out are handed over before the thread starts. A start while it is running
    // does nothing, so a second press is harmless to the measurement.
    static void start(W& w)
    {
        if (w.measThread->isRunning())
            return;
        w.gui_settings_changed();
        if (w.pendingMeasTimeout > 0)
            w.device.SetDefaultMeasTimeout(w.pendingMeasTimeout);
        w.measThread->startMeasurement();
        w.pb_zero->setEnabled(true);
    }

    static void stop(W& w)
    {
        if (!w.measThread->isRunning())
            return;
        // This only asks the thread to stop. The plot and the auto-adjust button change later, in
        // meas_finished().
        w.measThread->requestMeasurementStop();
        w.pb_zero->setEnabled(false);
    }

    // datasink_init goes out ahead of started, so receivers connected directly can prepare their
    // sinks before they learn of the run.
    static void meas_started(W& w, const QString& text)
    {
        w.pb_autoset->setEnabled(true);
        emit w.send_message(text);
        emit w.datasink_init();
        emit w.started();
        w.plot->setRunning(true);
        w.plot->update();
    }

    static void meas_finished(W& w, const QString& text)
    {
        w.pb_autoset->setEnabled(false);
        w.plot->setRunning(false);
        // Ends a waiting-for-trigger display that would otherwise outlive the run.
        w.plot->setTriggerWait(false, QDateTime::currentDateTime());
        w.plot->update();
        emit w.send_message(text);
        emit w.stopped();
    }

    static void meas_erase_data_widget(W& w)
    {
        w.plot->ClearAll();
        w.plot->update();
        emit w.send_message(QStringLiteral("Settings changed."));
    }

    static void meas_error(W& w)
    {
        QString text;
        w.measThread->takeMeasurementError(&text);
        emit w.send_message(W::tr("Measurement error. See log for details."));
        // Most failures have been logged by the device; the thread adds text
        // only for those it detects itself.
        if (!text.isEmpty())
            Tracer::traceError(text);
        emit w.showLog();
    }

    // An overloaded result: the banner, and nothing shown or published.
    static void showOverrange(W& w)
    {
        w.plot->setMessage(W::tr("! Level Overrange !"));
        emit w.send_message(W::tr("Level overrange. Reduce power immediately!"));
        w.overrangeShown = true;
    }

    // Called for good results; the flag limits the clearing to a banner set by showOverrange(), so
    // other messages stay.
    static void clearOverrange(W& w)
    {
        if (w.overrangeShown) {
            w.plot->setMessage(QString());
            w.overrangeShown = false;
        }
    }

    // The reference marker on the first channel, each valid delta marker's
    // level ratio and time difference on the next two.
    static void publishMarkers(W& w, const QString* channels, double measTime)
    {
        bool refValid = false;
        double refLevel = 0;
        bool valid[4] = {};
        double ratio[4] = {};
        double dt[4] = {};
        if (!w.plot->getMarkerResults(&refValid, &refLevel, valid, ratio, dt))
            return;
        if (refValid)
            emit w.datasink_send_data(channels[0], refLevel, measTime);
        for (int i = 0; i < 4; ++i) {
            // A gap keeps its places: with marker 0 invalid, marker 1 still goes to channels 3 and
            // 4.
            if (!valid[i])
                continue;
            emit w.datasink_send_data(channels[1 + 2 * i], ratio[i], measTime);
            emit w.datasink_send_data(channels[2 + 2 * i], dt[i], measTime);
        }
    }

    // The thread carries out the request on its own. The text stays in the plot until one of the
    // two autoset slots below clears it.
    static void gui_autoset(W& w)
    {
        if (!w.measThread->isRunning())
            return;
        w.measThread->requestAutoAdjust();
        w.plot->ClearAll();
        w.plot->setMessage(W::tr("Auto Adjusting..."));
    }

    // Enters the found settings into the controls with the ready flag down, then runs the ordinary
    // slots so that their rounding and limits apply here as well.
    static void autoset_finished(W& w, double dLower, double dUpper, double dTrigger, double dTraceTime,
                                 bool bNoStableRate, double dDropout)
    {
        w.ready = false;
        w.trigPosFraction = 0;
        w.le_trigpos->setVal(0.0);
        w.le_trigofs->setVal(0.0);
        w.le_triglev->setVal(dTrigger);
        w.tb_trgslope_rise->setChecked(true);
        w.tb_trgslope_fall->setChecked(false);
        w.cb_trgsrc->setCurrentIndex(0);
        // Without a stable rate the first mode entry is chosen and the dropout below is set to 0;
        // otherwise the second entry and the found dropout are used.
        w.cb_trgmode->setCurrentIndex(bNoStableRate ? 0 : 1);
        w.le_hystheresis->setVal(0.5);
        w.le_holdoff->setVal(0.0);
        w.le_dropout->setVal(bNoStableRate ? 0.0 : dDropout);
        w.cb_averaging->setCurrentIndex(3);
        w.le_xdiv->setVal(dTraceTime / 10);
        // Goes one step up from the found time, to a value of the 1-2-5 series: 120 µs is 12 µs
        // per division and becomes 20 µs, so the found span fits into the trace.
        w.gui_xdiv_changed_slower();
        // The trigger one division from the left edge.
        w.le_trigpos->setVal(w.le_xdiv->doubleValue());
        if (w.plot->isLinearMode()) {
            // The levels arrive in dBm without offset. 10 dBm is 10 mW, divided by 1000 gives 0.01
            // W, and f then applies the offset. The range is a difference of powers and has to be
            // scaled by f too.
            const double f = std::pow(10.0, w.dOffset / 10);
            const double upper = std::pow(10.0, dUpper / 10);
            const double lower = std::pow(10.0, dLower / 10);
            w.slotScalingModeChanged(true, upper / 1000 * f, (upper - lower) / 1000 * f);
        } else {
            w.slotScalingModeChanged(false, dUpper + w.dOffset, dUpper - dLower);
        }
        w.plot->setMessage(QString());
    }

    static void autoset_failed(W& w)
    {
        QString text;
        w.measThread->takeMeasurementError(&text);
        Tracer::traceError(text);
        w.plot->setMessage(QString());
    }

    // A zeroing request makes sense to a running thread only; start() and stop() switch the button
    // to match.
    static void gui_zero(W& w)
    {
        if (w.measThread->isRunning())
            w.measThread->requestZero();
    }

    static void zero_begin(W& w)
    {
        w.zeroLed->show(ZeroLed::kBlue);
        w.l_zero->setEnabled(true);
    }

    static void gui_trigger(W& w)
    {
        w.plot->ClearAll();
        w.measThread->requestTrigger();
    }

    // Both buttons are set explicitly, so a click on the one already down cannot leave the pair
    // without a slope.
    static void gui_trg_rise(W& w)
    {
        w.tb_trgslope_rise->setChecked(true);
        w.tb_trgslope_fall->setChecked(false);
        w.gui_settings_changed();
    }

    static void gui_trg_fall(W& w)
    {
        w.tb_trgslope_fall->setChecked(true);
        w.tb_trgslope_rise->setChecked(false);
        w.gui_settings_changed();
    }
    // The debug options both windows know under their prefix: "meastime",
    // "thick", "noinfo" and "cmd". The parsed options, for the window's own.
    static QList<DebugOption> applyDebugOptions(W& w, QStringList& sOptions, const QString& prefix)
    {
        // Everything is set back first, so an option missing from the new list counts as off
        // rather than keeping its earlier state.
        w.extraCommands.clear();
        w.showAcqTime = false;
        bool thick = false;
        bool noInfo = false;
        const QList<DebugOption> options = parseDebugOptions(sOptions);
        for (const DebugOption& option : options) {
            // A value that is not a decimal number converts to 0 and therefore switches the option
            // off.
            const bool on = option.value.simplified().toInt(nullptr, 10) != 0;
            if (debugOptionNames(option, prefix, "meastime"))
                w.showAcqTime = on;
            if (debugOptionNames(option, prefix, "thick"))
                thick = on;
            if (debugOptionNames(option, prefix, "noinfo"))
                noInfo = on;
        }
        w.extraCommands = debugOptionCommands(options, prefix + QStringLiteral("cmd"));
        w.plot->bThickTraces = thick;
        w.plot->bStatusHidden = noInfo;
        return options;
    }

    static bool debugOptionNames(const DebugOption& option, const QString& prefix, const char* name)
    {
        // A key matches if it contains prefix and name anywhere, in upper or lower case, so longer
        // keys match as well.
        return option.key.contains(prefix + QLatin1String(name), Qt::CaseInsensitive);
    }

    // The trigger and time base keys of the window's group, in their order.
    static void writeTraceKeys(W& w, QSettings* s)
    {
        s->setValue(QStringLiteral("trc.index.trgsource"), w.cb_trgsrc->currentIndex());
        s->setValue(QStringLiteral("trc.index.trgmode"), w.cb_trgmode->currentIndex());
        s->setValue(QStringLiteral("trc.index.trgslp"), w.tb_trgslope_rise->isChecked() ? 0 : 1);
        s->setValue(QStringLiteral("trc.val.holdoff"), w.le_holdoff->doubleValue());
        s->setValue(QStringLiteral("trc.step.holdoff"), w.le_holdoff->step());
        s->setValue(QStringLiteral("trc.val.droupot"), w.le_dropout->doubleValue());
        s->setValue(QStringLiteral("trc.step.droupot"), w.le_dropout->step());
        s->setValue(QStringLiteral("trc.val.triglev"), w.le_triglev->doubleValue());
        s->setValue(QStringLiteral("trc.step.triglev"), w.le_triglev->step());
        s->setValue(QStringLiteral("trc.val.hysteresis"), w.le_hystheresis->doubleValue());
        s->setValue(QStringLiteral("trc.step.hysteresis"), w.le_hystheresis->step());
        s->setValue(QStringLiteral("trc.index.avg"), w.cb_averaging->currentIndex());
        s->setValue(QStringLiteral("trc.val.xdiv"), w.le_xdiv->doubleValue());
        s->setValue(QStringLiteral("trc.val.xofs"), w.le_trigofs->doubleValue());
        // Stored as a percentage of the trace: fraction 0.2 is written as 20. readTraceKeys()
        // divides by 100 again.
        s->setValue(QStringLiteral("trc.val.xofspercent"), w.trigPosFraction * 100);
    }

    // Those keys back into the controls; the trigger position last, from
    // its stored fraction of the trace.
    static void readTraceKeys(W& w, QSettings* s)
    {
        w.cb_trgsrc->setCurrentIndex(settingsInt(s, QStringLiteral("trc.index.trgsource"), 0));
        w.cb_trgmode->setCurrentIndex(settingsInt(s, QStringLiteral("trc.index.trgmode"), 0));
        // 0 is the rising edge, as written by writeTraceKeys(), and also the default for a missing
        // key.
        const bool rising = settingsInt(s, QStringLiteral("trc.index.trgslp"), 0) == 0;
        w.tb_trgslope_rise->setChecked(rising);
        w.tb_trgslope_fall->setChecked(!rising);
        w.le_holdoff->setVal(settingsDouble(s, QStringLiteral("trc.val.holdoff"), 0));
        w.le_holdoff->setStep(settingsDouble(s, QStringLiteral("trc.step.holdoff"), 0.1));
        w.le_dropout->setVal(settingsDouble(s, QStringLiteral("trc.val.droupot"), 0));
        w.le_dropout->setStep(settingsDouble(s, QStringLiteral("trc.step.droupot"), 0.1));
        w.le_triglev->setVal(settingsDouble(s, QStringLiteral("trc.val.triglev"), -10));
        w.le_triglev->setStep(settingsDouble(s, QStringLiteral("trc.step.triglev"), 1));
        w.le_hystheresis->setVal(settingsDouble(s, QStringLiteral("trc.val.hysteresis"), 0.1));
        w.le_hystheresis->setStep(settingsDouble(s, QStringLiteral("trc.step.hysteresis"), 0.1));
        w.cb_averaging->setCurrentIndex(settingsInt(s, QStringLiteral("trc.index.avg"), 6));
        w.le_xdiv->setVal(settingsDouble(s, QStringLiteral("trc.val.xdiv"), 1e-5));
        w.le_trigofs->setVal(settingsDouble(s, QStringLiteral("trc.val.xofs"), 0));
        const double fraction = settingsDouble(s, QStringLiteral("trc.val.xofspercent"), 50) / 100;
        // Needs the time base set above. With the defaults, 1e-5 s per division and 50 %, the
        // position is 5e-5 s, the middle of the trace.
        w.le_trigpos->setVal(w.le_xdiv->doubleValue() * fraction * 10);
        // Taken back from the edits, so a position they limited does not leave a fraction that
        // disagrees with the display.
        w.trigPosFraction = w.le_trigpos->doubleValue() / (10 * w.le_xdiv->doubleValue());
    }
    // The printout of both trace windows: the title and the trigger source
    // text are theirs.
    static void paintPrintout(W& w, PrintoutPage& page, const QPixmap& view, const QString& title, const QString& sourceText)
    {
        page.title(title, W::tr("V&K Korvane"));
        page.next(2);
        page.left(QStringLiteral("Filter"));
        page.right(QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
        page.next();
        page.row(QStringLiteral("Averaging:"), w.cb_averaging->currentText());
        page.right(w.device.getSensorName() + QLatin1Char(' ') + w.device.getSerialNumber());
        page.next();
        QString build;
        // A failed query and an empty answer are treated alike, so the firmware field is never
        // blank.
        if (!w.device.device_read_info(QStringLiteral("SW Build"), &build) || build.isEmpty())
            build = QStringLiteral("N/A");
        page.right(QStringLiteral("FW %1").arg(build));
        page.next();
        page.left(QStringLiteral("Trigger"));
        page.next();
        page.row(QStringLiteral("Mode:"), QStringLiteral("%1").arg(w.cb_trgmode->currentText()));
        page.next();
        page.row(QStringLiteral("Source:"), sourceText);
        page.next();
        page.row(QStringLiteral("Slope:"),
                 w.tb_trgslope_rise->isChecked() ? QStringLiteral("Rising Edge") : QStringLiteral("Falling Edge"));
        page.next();
        page.row(QStringLiteral("Level:"), QStringLiteral("%1 dBm").arg(w.le_triglev->doubleValue(), 0, 'g'));
        page.next();
        page.row(QStringLiteral("Hysteresis:"), QStringLiteral("%1 dB").arg(w.le_hystheresis->doubleValue(), 0, 'g'));
        page.next();
        // The edits hold seconds, so the factor 1e6 gives microseconds: 0.0005 prints as 500 us.
        page.row(QStringLiteral("Holdoff:"), QStringLiteral("%1 us").arg(w.le_holdoff->doubleValue() * 1e6, 0, 'g'));
        page.next();
        page.row(QStringLiteral("Dropout:"), QStringLiteral("%1 us").arg(w.le_dropout->doubleValue() * 1e6, 0, 'g'));
        // Lines 14 and 15 stay empty; the picture starts at line 16.
        page.next(3);
        page.pictureAndEmblem(view);
    }

    static void savedata(W& w, const QString& sListSep)
    {
        const QString name =
            UiPrompter::current().saveFileName(&w, W::tr("Save data as"), QStringLiteral("/home/"), QStringLiteral("*.csv"));
        // An empty name means the dialog was cancelled; nothing is announced or written.
        if (name.isEmpty())
            return;
        const QString text = W::tr("Saving trace data...");
        emit w.send_message(text);
        Tracer::traceInfo(text);
        // The message above goes out before the attempt, so a failure shows up afterwards as an
        // error in the log.
        if (!w.plot->saveData(name, sListSep))
            Tracer::traceError(W::tr("Failed."));
    }
};

#endif
