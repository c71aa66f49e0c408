/*
 * Turns the four S-parameter lists into plots with matching axes. setSParaData takes the frequency
 * range, has the two static scale functions choose one level axis for each pair of plots (S12 with
 * S21, S11 with S22), and then hands each plot its range and values. Both scale functions rest on
 * the same search for the largest and smallest level and differ in how they round the axis. The
 * marker needs no data path here, because the constructor wires the plots directly to each other.
 */
#include "management/sparaviewerdlg.h"

#include <algorithm>
#include <cmath>

namespace {

// Levels in dB of the largest and the smallest finite magnitude of both
// lists; a zero value counts as -240 dB.
bool levelExtremes(const SParaViewerDlg::ComplexList& a, const SParaViewerDlg::ComplexList& b, double* top,
                   double* bottom)
{
    bool any = false;
    double high = 0, low = 0;
    for (const SParaViewerDlg::ComplexList* list : {&a, &b}) {
        for (const std::complex<double>& v : *list) {
            const double m = std::abs(v);
            if (!std::isfinite(m))
                continue;
            // The first finite magnitude seeds both extremes; starting from the initial 0 would
            // hold the minimum at 0 for good.
            high = any ? std::max(high, m) : m;
            low = any ? std::min(low, m) : m;
            any = true;
        }
    }
    if (!any)
        return false;
    *top = 20.0 * std::log10(high + 1e-12);
    *bottom = 20.0 * std::log10(low + 1e-12);
    return std::isfinite(*top) && std::isfinite(*bottom);
}

void applyScale(QtWidgetSParamTrace* plot, const SParaViewerDlg::Scale& s)
{
    plot->setYMax(s.top);
    plot->setYMin(s.bottom);
    plot->setDbPerDiv(s.perDiv);
}

ToolWindowProfile sParaViewerProfile()
{
    ToolWindowProfile p;
    p.context = "SParaViewerDlg";
    p.name = QT_TRANSLATE_NOOP("SParaViewerDlg", "S-Parameter View");
    p.menuEntry = false;
    p.toolbarEntry = true;
    p.measurement = true;
    return p;
}

} // namespace

SParaViewerDlg::SParaViewerDlg(QWidget* parent, Qt::WindowFlags f)
    : ToolWindow(parent, f, sParaViewerProfile())
{
    setupUi(this);
    if (parent)
        resize(parent->size());
    w_s11->setTraceName(tr("s11"), 1);
    w_s12->setTraceName(tr("s12"), 1);
    w_s21->setTraceName(tr("s21"), 1);
    w_s22->setTraceName(tr("s22"), 1);
    // Each plot drives the other three, which makes 12 connections; a plot is not connected to
    // itself.
    QtWidgetSParamTrace* const plots[] = {w_s11, w_s12, w_s21, w_s22};
    for (QtWidgetSParamTrace* from : plots)
        for (QtWidgetSParamTrace* to : plots)
            if (from != to)
                connect(from, &QtWidgetSParamTrace::mkrPos, to, &QtWidgetSParamTrace::setMkrPos);
}

SParaViewerDlg::~SParaViewerDlg() = default;

void SParaViewerDlg::setHeadline(const QString& text)
{
    l_headline->setText(text);
}

bool SParaViewerDlg::transmissionScale(const ComplexList& a, const ComplexList& b, Scale* scale)
{
    double top = 0, bottom = 0;
    if (!scale || !levelExtremes(a, b, &top, &bottom))
        return false;
    const double span = std::fabs(top - bottom);
    // Nearly flat curves get a 2 dB window in ten divisions. Levels from -10.6 to -10.1 give
    // trunc(-9.6) = -9 as top and -11 as bottom; trunc rounds negative values up, towards zero.
    if (span < 1.0) {
        scale->top = std::trunc(top + 0.5);
        scale->bottom = scale->top - 2.0;
        scale->perDiv = 0.2;
    } else if (span < 10.0) {
        // Ten divisions of 2 dB: a highest level of -10.1 gives trunc(-5.1) = -5, so the axis runs
        // from -5 to -25.
        scale->top = std::trunc(top + 5.0);
        scale->bottom = scale->top - 20.0;
        scale->perDiv = 2.0;
    } else {
        // A wide span gets a fixed axis of five divisions that does not depend on the levels
        // found.
        scale->top = 0.0;
        scale->bottom = -50.0;
        scale->perDiv = 10.0;
    }
    return true;
}

bool SParaViewerDlg::reflectionScale(const ComplexList& a, const ComplexList& b, Scale* scale)
{
    double top = 0, bottom = 0;
    if (!scale || !levelExtremes(a, b, &top, &bottom))
        return false;
    if (std::fabs(top - bottom) < 10.0) {
        scale->top = std::trunc(top + 5.0);
        scale->bottom = scale->top - 20.0;
        scale->perDiv = 2.0;
    } else {
        // Rounds the highest level up to a multiple of 10: -18 gives ceil(8.2) = 9, so 90 - 100 =
        // -10, and the axis ends at -60. A level of exactly -10 stays -10.
        scale->top = std::ceil((top + 100.0) / 10.0) * 10.0 - 100.0;
        scale->bottom = scale->top - 50.0;
        scale->perDiv = 5.0;
    }
    return true;
}

void SParaViewerDlg::setSParaData(const QVector<double>& freqs, const ComplexList& s11, const ComplexList& s12,
                                  const ComplexList& s21, const ComplexList& s22)
{
    if (freqs.isEmpty() || s11.isEmpty() || s12.isEmpty() || s21.isEmpty() || s22.isEmpty())
        return;
    double first = 0, last = 0;
    bool any = false;
    for (double f : freqs) {
        if (!std::isfinite(f))
            continue;
        // Taking the minimum and maximum means the frequencies need not be sorted.
        first = any ? std::min(first, f) : f;
        last = any ? std::max(last, f) : f;
        any = true;
    }
    Scale scale;
    if (transmissionScale(s12, s21, &scale)) {
        applyScale(w_s12, scale);
        applyScale(w_s21, scale);
    }
    if (reflectionScale(s11, s22, &scale)) {
        applyScale(w_s11, scale);
        applyScale(w_s22, scale);
    }
    const struct {
        QtWidgetSParamTrace* plot;
        const ComplexList* values;
    } traces[] = {{w_s11, &s11}, {w_s12, &s12}, {w_s21, &s21}, {w_s22, &s22}};
    for (const auto& t : traces) {
        // Without a finite frequency the plots keep their range but still receive the values.
        if (any)
            t.plot->setFrequencyRange(first, last);
        t.plot->setTraceData(freqs, *t.values, 1);
    }
}
