// The trace windows' time base, trigger position and level axis, and what
// the plot and the worker report back into the controls.
#include "trace/tracewindowbase.h"

#include "displays/cwidgettrace.h"
#include "foundation/qtnumericedit.h"
#include "foundation/tracer.h"
#include "trace/tracetimebase.h"

#include <QComboBox>
#include <QPushButton>
#include <QSignalBlocker>

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

void TraceWindowBase::applyTraceTime(double traceTime, bool setEdit)
{
    ready = false;
    c.trigPos->setMinimum(-1);
    c.trigPos->setMaximum(-device.getMinTraceOffset(trcPoints, traceTime));
    showTriggerPosition(traceTime);
    if (setEdit) {
        const QSignalBlocker block(c.timeDiv);
        c.timeDiv->setVal(traceTime / 10);
    }
    ready = true;
    gui_settings_changed();
}

void TraceWindowBase::gui_xdiv_changed_faster()
{
    const double x = c.timeDiv->doubleValue();
    double traceTime = 10 * x;
    const double minimum = device.getMinTraceTime();
    const int64_t t = tracetimebase::nanoseconds(traceTime);
    const int64_t tMin = tracetimebase::nanoseconds(minimum);
    if (t == tMin) {
        emit send_message(QStringLiteral("Lower limit reached."));
        return;
    }
    if (t < tMin) {
        emit send_message(QStringLiteral("Below limit. Correcting..."));
        traceTime = minimum;
    } else {
        const double unit = traceTime >= 0.01 ? 1e-3 : (x >= 1e-6 ? 1e-6 : 1e-9);
        traceTime = 10 * tracetimebase::fasterStep(tracetimebase::inUnit(x, unit));
    }
    applyTraceTime(traceTime, true);
}

void TraceWindowBase::gui_xdiv_changed_slower()
{
    const double x = c.timeDiv->doubleValue();
    if (10 * x >= 1) {
        emit send_message(say("Limit reached."));
        return;
    }
    const double unit = x >= 1e-3 ? 1e-3 : (x >= 1e-6 ? 1e-6 : 1e-9);
    applyTraceTime(10 * tracetimebase::slowerStep(tracetimebase::inUnit(x, unit)), true);
}

void TraceWindowBase::gui_xdiv_changed_numeric(double dVal)
{
    // Values the window sets itself while it changes several controls are
    // applied by that change.
    if (!ready)
        return;
    applyTraceTime(10 * dVal, false);
}

void TraceWindowBase::slotXRangeChanged(double dRange)
{
    {
        const QSignalBlocker block(c.timeDiv);
        // The plot following the time base shown echoes it: no new choice.
        std::optional<QtNumericEdit::ChoiceKept> echo;
        if (QtNumericEdit::isEqual(dRange, c.timeDiv->doubleValue()))
            echo.emplace(c.timeDiv);
        c.timeDiv->setVal(dRange);
    }
    applyTraceTime(10 * c.timeDiv->doubleValue(), false);
}

void TraceWindowBase::setTriggerPosition(double shift)
{
    const double x = c.timeDiv->doubleValue();
    ready = false;
    c.trigPos->setVal(-shift);
    ready = true;
    m_state.trigPosFraction = c.trigPos->doubleValue() / (10 * x);
    gui_settings_changed();
}

void TraceWindowBase::gui_xtrig_changed_left()
{
    const double x = c.timeDiv->doubleValue();
    const double position = 10 * x * m_state.trigPosFraction;
    const double b = 1 - position / x;
    double n = 0;
    double shift = tracetimebase::nearInteger(b, &n) ? n * x : std::floor(b) * x;
    if (shift > 1) {
        shift = 1;
        emit send_message(QStringLiteral("Limit reached. Value corrected."));
    }
    setTriggerPosition(shift);
}

void TraceWindowBase::gui_xtrig_changed_right()
{
    const double x = c.timeDiv->doubleValue();
    const double position = 10 * x * m_state.trigPosFraction;
    const double b = -position / x - 1;
    double n = 0;
    double shift = tracetimebase::nearInteger(b, &n) ? n * x : std::ceil(b) * x;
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
    c.trigLevel->setVal(dTLevel);
    gui_settings_changed();
}

void TraceWindowBase::slotTriggerTimeChanged(double dTime)
{
    c.trigPos->setVal(-dTime);
    m_state.trigPosFraction = c.trigPos->doubleValue() / (10 * c.timeDiv->doubleValue());
    gui_settings_changed();
}

void TraceWindowBase::slotXChanged(double dTStart, double dTStop)
{
    ready = false;
    const double span = std::trunc((dTStop - dTStart) * 1e9 + 0.5);
    const double start = std::trunc(dTStart * 1e9);
    if (!std::isfinite(span) || !std::isfinite(start) || span <= 0) {
        ready = true;
        return;
    }
    const double traceTime = span * 1e-9;
    {
        const QSignalBlocker block(c.timeDiv);
        c.timeDiv->setVal(traceTime / 10);
    }
    c.trigPos->setMaximum(-device.getMinTraceOffset(trcPoints, traceTime));
    const double shift = start * 1e-9;
    m_state.trigPosFraction = -shift / traceTime;
    c.trigPos->setVal(-shift);
    ready = true;
    gui_settings_changed();
}

void TraceWindowBase::slotYMaxChanged(double dYRef)
{
    disconnect(c.refLevel, &QtNumericEdit::valueUpdated, this, &TraceWindowBase::gui_ref_changed_numeric);
    c.refLevel->setVal(dYRef);
    plot->setRefLevel(c.refLevel->doubleValue());
    connect(c.refLevel, &QtNumericEdit::valueUpdated, this, &TraceWindowBase::gui_ref_changed_numeric);
}

void TraceWindowBase::slotYRangeChanged(double dRange)
{
    c.levelDiv->setVal(dRange / 10);
    disconnect(plot, &CWidgetTrace::ymax_changed, this, &TraceWindowBase::slotYMaxChanged);
    disconnect(plot, &CWidgetTrace::yrange_changed, this, &TraceWindowBase::slotYRangeChanged);
    plot->setYDiv(c.levelDiv->doubleValue());
    connect(plot, &CWidgetTrace::ymax_changed, this, &TraceWindowBase::slotYMaxChanged);
    connect(plot, &CWidgetTrace::yrange_changed, this, &TraceWindowBase::slotYRangeChanged);
}

void TraceWindowBase::slotScalingModeChanged(bool bLinear, double dYMax, double dYRange)
{
    ready = false;
    if (bLinear) {
        const double f = std::pow(10.0, dOffset / 10);
        c.refLevel->setup(1e-8 * f, 1e7 * f, dYMax, 3, QStringLiteral("W"), true);
        c.levelDiv->setup(1e-9, 1e6, dYRange / 10, 3, QStringLiteral("W"), true);
    } else {
        c.refLevel->setupDecibel(dOffset - 200, dOffset + 200, dYMax, 2);
        c.refLevel->setUnit(QStringLiteral("dBm"));
        c.levelDiv->setupDecibel(0.001, 20, dYRange / 10, 2);
    }
    ready = true;
    gui_settings_changed();
}

void TraceWindowBase::meas_trigger_changed(double dLevel, double dMin, double dMax)
{
    Tracer::traceInfo(QStringLiteral("New trigger level [%1 dBm ... %2 dBm] is %3 dBm")
                          .arg(dMin, 0, 'f', 2)
                          .arg(dMax, 0, 'f', 2)
                          .arg(dLevel, 0, 'f', 2));
    setPlotTriggerLevels(dMin - dOffset, dMax - dOffset, dLevel - dOffset);
    ready = false;
    {
        // What the sensor made of the level is its limit, not the user's choice.
        const QtNumericEdit::ChoiceKept keep(c.trigLevel);
        c.trigLevel->setVal(dMin, dMax, dLevel);
    }
    ready = true;
}

void TraceWindowBase::setPlotTriggerLevels(double minimum, double maximum, double level)
{
    const QSignalBlocker block(plot);
    plot->setTriggerLevelMin(minimum);
    plot->setTriggerLevelMax(maximum);
    plot->setTriggerLevel(level);
}

void TraceWindowBase::setOffset(double dOfs)
{
    QString limitText;
    dOfs = offsetWithinLimits(dOfs, &limitText);
    if (!limitText.isEmpty())
        emit send_message(limitText);
    if (hasForm()) {
        moveLevelsByOffset(dOfs);
        return;
    }
    // The choice moves with the offset; the form shows both when made.
    m_state.trigLevel += dOfs - dOffset;
    dOffset = dOfs;
}

void TraceWindowBase::moveLevelsByOffset(double dOfs)
{
    ready = false;
    const double d = dOfs - dOffset;
    const double minimum = c.trigLevel->minimum() + d;
    const double maximum = c.trigLevel->maximum() + d;
    // The choice moves with the offset; the limits hold what is shown.
    const double value = c.trigLevel->chosenValue() + d;
    c.trigLevel->setMinimum(minimum);
    c.trigLevel->setMaximum(maximum);
    c.trigLevel->setVal(value);
    setPlotTriggerLevels(minimum - dOfs, maximum - dOfs, c.trigLevel->doubleValue() - dOfs);
    plot->setOffset(dOfs);
    dOffset = dOfs;
    ready = true;
    gui_settings_changed();
}

void TraceWindowBase::showOffset()
{
    const double minimum = c.trigLevel->minimum() + dOffset;
    const double maximum = c.trigLevel->maximum() + dOffset;
    c.trigLevel->setMinimum(minimum);
    c.trigLevel->setMaximum(maximum);
    c.trigLevel->setVal(m_state.trigLevel);
    setPlotTriggerLevels(minimum - dOffset, maximum - dOffset, c.trigLevel->doubleValue() - dOffset);
    plot->setOffset(dOffset);
}

void TraceWindowBase::setFreqGHz(double dFreqHz)
{
    if (std::isnan(dFreqHz))
        return;
    // The choice stays as given: each sensor, chosen now or later, gets it
    // inside its own range.
    dFreq = dFreqHz;
    sensorFrequency();
    gui_settings_changed();
}

bool TraceWindowBase::setSensor(QString sType, QString sSerial, QString sHost)
{
    if (!PlotWindow::setSensor(sType, sSerial, sHost))
        return false;
    sensorFrequency();
    return true;
}

double TraceWindowBase::sensorFrequency()
{
    // One set: a running worker refreshes the limits meanwhile.
    const SensorLimits range = device.limits();
    return frequencyForSensor(range.minFreq, range.maxFreq);
}

void TraceWindowBase::updateTriggerLevelLimits()
{
    const double minimum = device.getMinTriggerLevel();
    const double maximum = device.getMaxTriggerLevel();
    {
        const QSignalBlocker block(plot);
        plot->setTriggerLevelMin(minimum);
        plot->setTriggerLevelMax(maximum);
    }
    c.trigLevel->setMinimum(minimum + dOffset);
    c.trigLevel->setMaximum(maximum + dOffset);
}

void TraceWindowBase::takeSensorLimits()
{
    ready = false;
    c.holdoff->setMinimum(0);
    c.holdoff->setMaximum(1);
    c.dropout->setMinimum(0);
    c.dropout->setMaximum(1);
    updateTriggerLevelLimits();
    c.timeDiv->setMaximum(device.getMaxTraceTime() / 10);
    c.timeDiv->setMinimum(device.getMinTraceTime() / 10);
    const double traceTime = 10 * c.timeDiv->doubleValue();
    c.trigPos->setMinimum(-1);
    c.trigPos->setMaximum(-device.getMinTraceOffset(trcPoints, traceTime));
    showTriggerPosition(traceTime);
}

void TraceWindowBase::showTriggerPosition(double traceTime)
{
    const double wanted = traceTime * m_state.trigPosFraction;
    const bool wasReady = std::exchange(ready, false);
    c.trigPos->setVal(wanted);
    ready = wasReady;
    const bool limited = std::isfinite(wanted) && std::fabs(c.trigPos->doubleValue() - wanted) > 1e-12;
    sayLimited(QStringLiteral("trigger position"), limited,
               limited ? tr("the trigger position at %1 % of the trace is outside the sensor's limits; %2 is used, "
                            "the setting is kept.")
                             .arg(QString::number(m_state.trigPosFraction * 100, 'g', 4),
                                  c.trigPos->formatValue(c.trigPos->doubleValue()).trimmed())
                       : QString());
}

void TraceWindowBase::gui_trigpos_changed()
{
    // What the window sets from the kept fraction is no new choice.
    if (!ready)
        return;
    m_state.trigPosFraction = c.trigPos->doubleValue() / (10 * c.timeDiv->doubleValue());
    gui_settings_changed();
}

void TraceWindowBase::gui_trg_rise()
{
    c.rise->setChecked(true);
    c.fall->setChecked(false);
    gui_settings_changed();
}

void TraceWindowBase::gui_trg_fall()
{
    c.fall->setChecked(true);
    c.rise->setChecked(false);
    gui_settings_changed();
}
