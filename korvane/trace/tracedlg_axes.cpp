// The trace window's time base, trigger position and level axis, and what
// the plot and the thread report back into the controls: shared with the
// OTA trace window.
#include "trace/tracedlg.h"

#include "trace/tracewindowlogic.h"

using Logic = TraceWindowLogic<TraceDlg>;

void TraceDlg::gui_xdiv_changed_faster()
{
    Logic::gui_xdiv_changed_faster(*this);
}

void TraceDlg::gui_xdiv_changed_slower()
{
    Logic::gui_xdiv_changed_slower(*this);
}

void TraceDlg::gui_xdiv_changed_numeric(double dVal)
{
    Logic::gui_xdiv_changed_numeric(*this, dVal);
}

void TraceDlg::slotXRangeChanged(double dRange)
{
    Logic::slotXRangeChanged(*this, dRange);
}

void TraceDlg::gui_xtrig_changed_left()
{
    Logic::gui_xtrig_changed_left(*this);
}

void TraceDlg::gui_xtrig_changed_right()
{
    Logic::gui_xtrig_changed_right(*this);
}

void TraceDlg::gui_ref_changed_down()
{
    Logic::gui_ref_changed_down(*this);
}

void TraceDlg::gui_ref_changed_up()
{
    Logic::gui_ref_changed_up(*this);
}

void TraceDlg::gui_ref_changed_numeric(double dVal)
{
    Logic::gui_ref_changed_numeric(*this, dVal);
}

void TraceDlg::gui_ydiv_changed_down()
{
    Logic::gui_ydiv_changed_down(*this);
}

void TraceDlg::gui_ydiv_changed_up()
{
    Logic::gui_ydiv_changed_up(*this);
}

void TraceDlg::gui_ydiv_changed_numeric(double dVal)
{
    Logic::gui_ydiv_changed_numeric(*this, dVal);
}

void TraceDlg::gui_yreset()
{
    Logic::gui_yreset(*this);
}

void TraceDlg::slotTrigLevChanged(double dTLevel)
{
    Logic::slotTrigLevChanged(*this, dTLevel);
}

void TraceDlg::slotTriggerTimeChanged(double dTime)
{
    Logic::slotTriggerTimeChanged(*this, dTime);
}

void TraceDlg::slotXChanged(double dTStart, double dTStop)
{
    Logic::slotXChanged(*this, dTStart, dTStop);
}

void TraceDlg::slotYMaxChanged(double dYRef)
{
    Logic::slotYMaxChanged(*this, dYRef);
}

void TraceDlg::slotYRangeChanged(double dRange)
{
    Logic::slotYRangeChanged(*this, dRange);
}

void TraceDlg::slotScalingModeChanged(bool bLinear, double dYMax, double dYRange)
{
    Logic::slotScalingModeChanged(*this, bLinear, dYMax, dYRange);
}

void TraceDlg::meas_trigger_changed(double dLevel, double dMin, double dMax)
{
    Logic::meas_trigger_changed(*this, dLevel, dMin, dMax);
}
