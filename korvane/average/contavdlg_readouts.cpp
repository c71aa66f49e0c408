// The continuous-average window's display rules: the numeric readout by
// unit and mode, the warning sound, the scales of bar and trend, and the
// panes of the splitter.
#include "average/contavdlg.h"

#include "average/cmeascontav.h"
#include "displays/cwidgetbar.h"
#include "displays/cwidgetnumeric.h"
#include "displays/cwidgettrend.h"
#include "foundation/tracer.h"

#include <QCoreApplication>
#include <QMdiSubWindow>

#include <cmath>

double ContAvDlg::ratioOf(double value, double divisor)
{
    return divisor == 0 ? 9999.99 : value / divisor;
}

void ContAvDlg::updateDisplay()
{
    playWarningOnRisingEdge(overload, &soundLatched);

    numeric->setSqmInfo(sqmStatus);
    numeric->setWarning(overload);
    const bool aux = device.isContAvAuxSupported();
    numeric->setPeakVisible(aux);
    // The peak without the level offset is at least 0.5 mW.
    const bool peakValid = peak / std::pow(10.0, dOffset / 10.0) >= 0.0005;
    auto peakLineVisible = [&] {
        numeric->setPeakVisible(peakValid);
        bar->setPeakVisible(peakValid);
    };

    const int u = m_state.unit;
    const bool logUnit = u == 1 || u == 2 || (u == 6 && !relativeMode);
    if (logUnit && !relativeMode) {
        numeric->setValueLog(average, u);
        if (aux) {
            peakLineVisible();
            numeric->setPeakLineLog(peak, ratioOf(peak, average), u);
        }
    } else if (logUnit) {
        numeric->setPeakVisible(peakValid);
        numeric->setValueRelDb(relAverage, refAverage, u);
        numeric->setRefLineLog(refPeak, relPeak, u);
    } else if (u == 0 && !relativeMode) {
        numeric->setValueWatt(average);
        if (aux) {
            peakLineVisible();
            numeric->setPeakLineWatt(peak, average);
        }
    } else if (u == 0) {
        numeric->setValueRelWatt(refAverage, relAverage);
        if (aux) {
            peakLineVisible();
            numeric->setRefLineWatt(refPeak, relPeak);
        }
    } else if (u == 5 && !relativeMode) {
        const double v = voltsAcross50Ohm(average);
        numeric->setValueVolt(v);
        if (aux) {
            peakLineVisible();
            numeric->setPeakLineVolt(voltsAcross50Ohm(peak), v);
        }
    } else if (u == 5 || u == 6) {
        // Relative voltages are the square roots of the power ratios.
        numeric->setValueRelVolt(voltsAcross50Ohm(refAverage), std::sqrt(std::fabs(relAverage)));
        if (aux) {
            peakLineVisible();
            numeric->setRefLineVolt(voltsAcross50Ohm(refPeak), std::sqrt(std::fabs(relPeak)));
        }
    }
    numeric->setAveraging(averageCount);
    numeric->setAperture(aperture);
    numeric->update();
}

void ContAvDlg::gui_save_refpos()
{
    refAverage = average;
    refPeak = peak;
    referenceSaved = true;
    updateDisplay();
}

void ContAvDlg::gui_set_rel_abs()
{
    relativeMode = pb_rel->isChecked();
    if (relativeMode) {
        if (!referenceSaved)
            gui_save_refpos();
        bar->setScaleMin(-10);
        bar->setScaleMax(10);
        bar->setScaleDiv(2);
        bar->setShowOverRange(false);
        bar->setRelative(true);
        trend->setYMin(-10);
        trend->setYMax(10);
        trend->setGridStep(2);
        trend->setRelative(true);
        trend->Clear();
    } else {
        // While the worker runs it owns the device; its limits came with range_changed.
        if (measThread->isRunning())
            meas_range_changed(runningRangeMin, runningRangeMax);
        else
            meas_range_changed(device.getMinPower(), device.getMaxPower());
        bar->setScaleDiv(10);
        bar->setShowOverRange(true);
        bar->setRelative(false);
        trend->setGridStep(10);
        trend->setRelative(false);
        trend->Clear();
    }
    bar->update();
    trend->update();
    updateDisplay();
}

void ContAvDlg::meas_range_changed(double rangeMin, double rangeMax)
{
    // The sensor's own range; the readings carry the level offset, so do
    // the scales, whichever way the range came.
    if (std::isfinite(rangeMin) && std::isfinite(rangeMax)) {
        sensorRangeMin = rangeMin;
        sensorRangeMax = rangeMax;
        rangeOffset = dOffset;
    }
    rangeMin += dOffset;
    rangeMax += dOffset;
    saySensorNote(QStringLiteral("power range"),
                  getName()
                      + tr(" using new power range [%1 dBm ... %2 dBm]")
                            .arg(QString::number(rangeMin), QString::number(rangeMax)));
    if (relativeMode)
        return;
    // Limits that are not numbers leave the scales as they were.
    if (!std::isfinite(rangeMin) || !std::isfinite(rangeMax))
        return;
    double lo = -10 * std::ceil(-rangeMin / 10);
    if (std::fmod(std::trunc(rangeMin), 10.0) == 0)
        lo -= 10;
    const double hi = 10 * std::ceil(rangeMax / 10);
    trend->setYMin(lo);
    trend->setYMax(hi);
    bar->setScaleMin(lo);
    bar->setScaleMax(hi);
    bar->setRangeMax(rangeMax);
    numeric->setRangeMin(std::pow(10.0, (rangeMin - 30) / 10));
    trend->update();
    bar->update();
    numeric->update();
}

void ContAvDlg::setPaneVisible(QWidget* pane, int index, bool on)
{
    pane->setVisible(on);
    // A splitter never shown has no heights to mend; the settings' heights
    // reach it when it is. Nor are events let through then: the form may be
    // made in the middle of the program's start.
    if (!sp_main->isVisible())
        return;
    QCoreApplication::processEvents();
    if (!on)
        return;
    QList<int> sizes = sp_main->sizes();
    const int minimum = pane->minimumHeight();
    if (sizes.size() < 3 || sizes.at(index) >= minimum)
        return;
    const int noted = sizes.at(index);
    sizes[index] = minimum;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        sub->resize(sub->width(), sub->height() + minimum - noted);
        QCoreApplication::processEvents();
        sp_main->setSizes(sizes);
    }
}

void ContAvDlg::gui_trendSetVisible(bool on)
{
    setPaneVisible(w_xtrend, 2, on);
}

void ContAvDlg::gui_barSetVisible(bool on)
{
    setPaneVisible(w_xbar, 1, on);
}
