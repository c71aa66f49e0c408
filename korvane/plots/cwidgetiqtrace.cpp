/*
 * Plots a block of complex samples against time in one of eleven views, with a cursor, two
 * brackets and an optional pane of marker lanes. The data setters store the samples and raise
 * change flags; the next paint pass reduces them to at most BinCapacity bins, draws the grids, and
 * then renders the curves into an image kept per pane. Grids come before curves because drawing a
 * grid sets the pane's dNormTop, on which each conversion between value and pixel row depends. The
 * pass also writes the pane geometry that the mouse handlers and readouts use afterwards, so they
 * work on the layout painted last. Cursor, brackets and drag readout are painted over the kept
 * images, so that moving them needs no new curve.
 */
#include "plots/cwidgetiqtrace.h"

#include "foundation/ccolorrepository.h"
#include "foundation/colorslots.h"
#include "plots/iqplotsupport.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QMetaType>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace iqplot;

namespace {

constexpr double kPiIq = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPiIq;

// Truncated to a 64-bit integer, held inside its range.
qint64 truncated64(double v)
{
    // The limit lies below 2^63 (about 9.22e18), so the cast is defined for infinities and huge
    // products too.
    constexpr double kLimit = 4.6e18;
    // NaN has to leave first: it compares false with everything, so the min below would hand back
    // the limit rather than a neutral value.
    if (std::isnan(v))
        return 0;
    return qint64(std::max(-kLimit, std::min(kLimit, v)));
}

bool finiteSample(const complex& s) { return std::isfinite(s.real()) && std::isfinite(s.imag()); }

// The decibel scale of views 3, 4 and 10: 0 dB at the top, 10 divisions of
// 10 dB. A level that is not positive lies at the bottom.
double decibelPosition(double v)
{
    // A magnitude of 0.1 gives -20 dB and so position 0.8; 1.0 and above end at the top. Zero,
    // negative and NaN input fail the comparison and take -100 dB, which keeps log10 away from
    // them.
    double level = v > 0 ? 20.0 * std::log10(v) : -100.0;
    if (std::isnan(level))
        level = -100.0;
    level = std::max(-100.0, std::min(0.0, level));
    return (level + 100.0) / 100.0;
}

// Index of the first sample of bin b when n samples are reduced to
// min(n, 1024) bins: the smallest u with trunc(u * 1024 / n) >= b.
int firstSampleOfBin(int b, int n)
{
    // Below the capacity bin and sample index are the same. Callers also pass b + 1 to get the end
    // of bin b, and for the last bin that yields n.
    if (n < CWidgetIQTrace::BinCapacity)
        return b;
    // The added BinCapacity - 1 turns the integer division into a rounding up. With n = 1500, bin
    // 1 starts at (1500 + 1023) / 1024 = 2 and bin 2 at (3000 + 1023) / 1024 = 3, so bin 0 takes
    // two samples and bin 1 one. The product is formed in 64 bits because b * n outgrows an int at
    // a few million samples.
    return int((qint64(b) * n + CWidgetIQTrace::BinCapacity - 1) / CWidgetIQTrace::BinCapacity);
}

// Places the bins on the time axis. Passes from left to right start at t0 and add dt, passes from
// right to left start at tLast and subtract it.
struct BinTiming {
    int count;      // bins in use
    double t0;      // x of the first bin
    double tLast;   // x of the last bin
    double dt;      // x step between bins
};

BinTiming binTiming(int n, qint64 firstSample, double rate)
{
    // The rate is a divisor, so callers check it before they come here. Sample number 1 lies at x
    // = 0, hence the - 1. With 2048 samples at rate 1000 from number 1, t0 is 0, tLast is 2.047
    // and dt is 2.047 / 1023, which spreads the 1024 bins evenly from the first sample to the
    // last.
    BinTiming t;
    t.count = std::min(n, int(CWidgetIQTrace::BinCapacity));
    t.t0 = (double(firstSample) - 1) / rate;
    t.tLast = t.t0 + double(n - 1) / rate;
    t.dt = n < CWidgetIQTrace::BinCapacity ? 1.0 / rate : double(n - 1) / rate / (CWidgetIQTrace::BinCapacity - 1);
    return t;
}

// The curves and the marker lanes are closed polygons of two chains whose
// x never decreases, joined at both ends: filled by the odd-even rule they
// cover, column by column, the span between the chains. They are filled as
// one quadrilateral per stretch between neighbouring x values of either
// chain; the shared edges are vertical, so no pixel is filled twice. One
// polygon of two thousand steep edges takes the paint engine about a hundred
// times longer.
void fillBetweenChains(QPainter& painter, const std::vector<QPoint>& a, const std::vector<QPoint>& b)
{
    // A chain of fewer than two points spans no width, and the loop below reads a[ia + 1] and b[ib
    // + 1] without a further check.
    if (a.size() < 2 || b.size() < 2)
        return;
    // Linear interpolation on the segment from p to q. It divides by the segment's width, so it
    // may be used only on segments that reach beyond the current x.
    const auto valueAt = [](const QPoint& p, const QPoint& q, int x) {
        return p.y() + double(q.y() - p.y()) * (x - p.x()) / (q.x() - p.x());
    };
    size_t ia = 0, ib = 0;
    // Only the x range that both chains cover is filled.
    int x = std::max(a.front().x(), b.front().x());
    const int end = std::min(a.back().x(), b.back().x());
    while (x < end) {
        // Moves on to the segment that reaches beyond x, passing over vertical runs of points with
        // equal x. The bound ia + 2 keeps a[ia + 1] valid.
        while (ia + 2 < a.size() && a[ia + 1].x() <= x)
            ++ia;
        while (ib + 2 < b.size() && b[ib + 1].x() <= x)
            ++ib;
        // The stretch ends at the nearer of the two segment ends. For chains with points at x 0,
        // 10 and 0, 4, 10 the pieces are 0 to 4 and 4 to 10.
        const int next = std::min(a[ia + 1].x(), b[ib + 1].x());
        // Past this test both right ends lie beyond x, so valueAt has a positive divisor. It also
        // ends the loop should a chain fail to advance, which would otherwise repeat the same x
        // for ever.
        if (next <= x)
            break;
        const QPointF quad[4] = {QPointF(x, valueAt(a[ia], a[ia + 1], x)),
                                 QPointF(next, valueAt(a[ia], a[ia + 1], next)),
                                 QPointF(next, valueAt(b[ib], b[ib + 1], next)),
                                 QPointF(x, valueAt(b[ib], b[ib + 1], x))};
        painter.drawPolygon(quad, 4, Qt::OddEvenFill);
        x = next;
    }
}

// The outline of a closed polygon, drawn (nearly) opaque on a layer that
// then takes the colour's alpha: where the chains run over each other (a
// band collapsed to a line) the outline is not blended twice.
void strokeClosedPolygon(QPainter& painter, const std::vector<QPoint>& points, const QColor& colour, int penWidth,
                         const QRect& area)
{
    if (points.empty())
        return;
    // The bounding box of the points sets the size of the layer, so a flat curve needs a low image
    // instead of one as large as the whole pane.
    int left = points[0].x(), right = left, top = points[0].y(), bottom = top;
    for (const QPoint& p : points) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    // Room for the pen's width around the outermost points. The cut with the area keeps the layer
    // small even when points lie far outside it.
    const int margin = penWidth + 2;
    const QRect bounds = QRect(QPoint(left - margin, top - margin), QPoint(right + margin, bottom + margin)) & area;
    if (bounds.isEmpty())
        return;
    QImage layer(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull())
        return;
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        // The points keep their own coordinates; the shift maps the corner of the bounds to the
        // layer's origin.
        lp.translate(-bounds.topLeft());
        // One step short of opaque: the paint engine's blending path draws
        // the many short spans of steep lines far faster than its solid path.
        QColor nearlyOpaque = colour;
        nearlyOpaque.setAlpha(254);
        lp.setPen(linePen(nearlyOpaque, penWidth));
        std::vector<QLine> lines;
        lines.reserve(points.size());
        // The modulo joins the last point to the first and so closes the outline.
        for (size_t i = 0; i < points.size(); ++i)
            lines.emplace_back(points[i], points[(i + 1) % points.size()]);
        lp.drawLines(lines.data(), int(lines.size()));
        // The fill below covers the layer in its own coordinates, so the shift has to go first.
        lp.resetTransform();
        // DestinationIn scales what is already on the layer by the alpha of the fill. With a
        // colour alpha of 150, the 254 of the lines becomes about 254 * 150 / 255 = 149, equal
        // wherever lines cross.
        lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        lp.fillRect(layer.rect(), QColor(0, 0, 0, colour.alpha()));
    }
    painter.drawImage(bounds.topLeft(), layer);
}

// A closed polygon of two chains, filled and outlined in the colour (with
// its alpha). The polygon runs along chain a and back along chain b.
void drawChainPolygon(QPainter& painter, const std::vector<QPoint>& polygon, const std::vector<QPoint>& a,
                      const std::vector<QPoint>& b, const QColor& colour, int penWidth, const QRect& area)
{
    // The fill consists of many adjoining quadrilaterals, so it needs a painter without a pen, or
    // each inner edge would show. The outline follows on its own layer. The painter is left
    // without pen and brush, and callers set a pen again before they draw dots.
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    fillBetweenChains(painter, a, b);
    painter.setBrush(Qt::NoBrush);
    strokeClosedPolygon(painter, polygon, colour, penWidth, area);
}

} // namespace

// ---- pane geometry ----

int CIQPane::topPixel() const
{
    int top = rounded(dTop * innerHeight()) + iOriginY + iTopMargin;
    // Panes below the first move up one pixel and so overlap the bottom line of the pane above.
    // With an inner height of 400 and two equal panes at origin 0, the first spans 0 to 200 and
    // the second starts at 199. yOfValue does not take this shift.
    if (std::fabs(dTop) > 1e-12)
        --top;
    return top;
}

int CIQPane::bottomPixel() const { return topPixel() + rounded(dHeight * innerHeight()); }

bool CIQPane::contains(int x, int y) const
{
    // All four edges count as inside. drawDragReadout takes the first pane that matches, so the
    // upper pane wins a row that two panes share.
    return x >= plotLeft() && x <= plotRight() && y >= topPixel() && y <= bottomPixel();
}

int CIQPane::pixelOfX(double x) const
{
    // Written as a negated comparison so that a NaN axis limit is turned away together with an
    // empty or reversed axis.
    const double span = dXStop - dXStart;
    if (!(span > 0))
        return 0;
    // With a plot width of 1000 and an axis from 0 to 2, x = 0.5 lies 250 pixels right of
    // plotLeft(). Positions off the axis are not held back and land outside the plot.
    return truncated(plotWidth() * (x - dXStart) / span) + plotLeft();
}

double CIQPane::xAtPixel(int px) const
{
    const double span = dXStop - dXStart;
    // A plot of zero width would divide by zero below. The 0 returned here is a plain fallback and
    // need not lie on the axis.
    if (!(span > 0) || plotWidth() == 0)
        return 0;
    // The way back from pixelOfX, used by the mouse handlers. The result is finer or coarser than
    // a sample; they pass it through snap where a sample position is wanted.
    return dXStart + double(px - iOriginX - iLeftMargin) * span / plotWidth();
}

int CIQPane::yOfValue(double v) const
{
    // Without a scale (top position 0) every value lies on the bottom edge.
    const double fromTop = dNormTop != 0 ? (dNormTop - v) / dNormTop : 1.0;
    // The top value lies 10 pixels below the pane's start, and the 0.5 rounds to the nearest row.
    // With dNormTop 1 and a data height of 200, v = 0.75 lies 50 rows further down. valueAtY and
    // setCursorPosition undo the same 10 and 0.5, so a change here has to be made there too.
    // Values above dNormTop are not clamped.
    return truncated(dataHeight() * fromTop + 0.5) + rounded(dTop * innerHeight()) + iOriginY + iTopMargin + 10;
}

// ---- construction and data ----

CWidgetIQTrace::CWidgetIQTrace(QWidget* parent, Qt::WindowFlags flags)
    : CWidgetBase(parent, flags)
{
    // Lets complex travel as a signal argument through queued connections, as mouseCsrData carries
    // one.
    qRegisterMetaType<complex>("complex");
    iMarginTop = 0;
    iMarginBottom = 1;
    iMarginLeft = 1;
    iMarginRight = 2;
    // Move events have to arrive without a pressed button as well, so that the pointer can change
    // shape over the cursor and bracket lines.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    m_dBracket1 = 0;
    m_dBracket2 = 0;
    m_bCursor = false;
    // With no samples held yet this stores the position, emits mouseZoomSet and stops before any
    // sample lookup. The view mode set next builds the first pane list.
    setCursorPosition(0);
    setViewMode(0);
    clear(true);

    // The menu is a child of the widget, which deletes it; the defaulted destructor has nothing to
    // do for it.
    m_pContextMenu = new QMenu(this);
    connect(m_pContextMenu->addAction(tr("Center Cursor")), &QAction::triggered, this,
            &CWidgetIQTrace::slotCenterCursor);
    m_pContextMenu->addSeparator();
    connect(m_pContextMenu->addAction(tr("Center Bracket 1")), &QAction::triggered, this,
            &CWidgetIQTrace::slotCenterBr1);
    connect(m_pContextMenu->addAction(tr("Center Bracket 2")), &QAction::triggered, this,
            &CWidgetIQTrace::slotCenterBr2);
}

CWidgetIQTrace::~CWidgetIQTrace() = default;

void CWidgetIQTrace::setIQData(const QVector<complex>& iq, const QVector<char>& markers)
{
    // Qt containers share their data until one side writes, so taking over a large block is cheap.
    // The marker list may be shorter than the sample list; samples beyond its end count for no
    // marker.
    m_lstSamples = iq;
    m_lstMarkers = markers;
    // The readout shows no unit from here until setViewMode sets one for the view.
    m_sUnitText.clear();
    // Two flags, because they end at different times: this one falls when the bins are rebuilt,
    // m_bContentChanged at the end of a paint event. The scale is not fitted to the new block
    // here.
    m_bDataChanged = true;
    m_bContentChanged = true;
    update();
}

void CWidgetIQTrace::setRealData(const QList<double>& values)
{
    // Real values become samples with Q = 0, so bins and curves need no second path. View 9 plots
    // just this real part.
    QVector<complex> samples;
    samples.reserve(values.size());
    for (double v : values)
        samples.append(complex(v, 0.0));
    m_lstSamples = samples;
    m_lstMarkers.clear();
    m_sUnitText.clear();
    m_bDataChanged = true;
    m_bContentChanged = true;
    // Fits the scale to the samples stored above, so it must come after them. It has no effect
    // while automatic scaling is off.
    autoScale();
    update();
}

void CWidgetIQTrace::clear(bool bUpdate)
{
    m_lstSamples.clear();
    m_lstMarkers.clear();
    m_vecPoints.clear();
    // The bins are emptied here because a paint pass without samples does not call rebuildBins, so
    // nothing else would reset the old count and extremes.
    m_iBinCount = 0;
    m_aBins.fill(CIQBin());
    m_bDataChanged = true;
    m_bContentChanged = true;
    // Without bUpdate the scale and the picture on screen stay as they are until a later call or
    // paint.
    if (bUpdate) {
        autoScale();
        update();
    }
}

// ---- settings ----

void CWidgetIQTrace::setViewMode(int mode)
{
    // Indexed by the view mode, 0 to 10. The bytes of entry 1 are the degree sign in UTF-8, which
    // is why the text goes through fromUtf8.
    static const char* const units[] = {"", "\xC2\xB0", "Hz", "dB", "dB", "W", "W", "V", "V", "V", "dB"};
    m_iViewMode = mode;
    m_sUnitText = mode >= 0 && mode <= 10 ? QString::fromUtf8(units[mode]) : QString();
    // View 10 keeps means in its bins, every other view extremes: bins built
    // for the other kind are rebuilt before they are drawn.
    if ((mode == 10) != m_bBinsForMeans) {
        m_bDataChanged = true;
        m_bContentChanged = true;
    }
    // The panes are made anew, and the images kept for the former view go with the old list. A
    // reference to a pane does not survive this call, and the new panes get their pixel geometry
    // in the next paint pass.
    m_lstPanes.clear();
    // The marker pane takes the lower third. View 0 with markers thus has three panes of one third
    // each, starting at 0, 1/3 and 2/3.
    const double h = m_bMarkerPane ? 2.0 / 3.0 : 1.0;
    CIQPane pane;
    if (mode == 0) {
        pane.dHeight = h / 2;
        pane.dTop = 0;
        m_lstPanes.append(pane);
        pane.dTop = h / 2;
        m_lstPanes.append(pane);
    } else {
        pane.dHeight = h;
        pane.dTop = 0;
        m_lstPanes.append(pane);
    }
    // The marker pane has to be the last in the list: the paint pass finds it with last() and the
    // sample views with the index 0 or 1.
    if (m_bMarkerPane) {
        pane.dHeight = 1 - h;
        pane.dTop = h;
        m_lstPanes.append(pane);
    }
    // Which scale is fitted depends on the mode, so this follows the assignment of m_iViewMode.
    autoScale();
}

void CWidgetIQTrace::setMarkerPaneVisible(bool visible)
{
    m_bMarkerPane = visible;
    // The heights of all panes depend on the marker pane, so the whole list is built again through
    // the current mode.
    setViewMode(m_iViewMode);
}

void CWidgetIQTrace::setAutoScale(bool on)
{
    m_bAutoScale = on;
    // Switching it off keeps the scale last found, since autoScale then returns at once.
    autoScale();
}

void CWidgetIQTrace::setFullScale(double fullScale)
{
    // The curves divide by the full scale, so zero, negative, infinite and NaN values are dropped
    // and the former value stays.
    if (std::isfinite(fullScale) && fullScale > 0)
        m_dFullScale = fullScale;
}

// This setter and those below it just store a value. They do not ask for a repaint, so callers
// follow them with something that does.
void CWidgetIQTrace::setSampleRate(double rate) { m_dSampleRate = rate; }
void CWidgetIQTrace::setFrequencyRange(double halfSpan) { m_dFreqRange = halfSpan; }
void CWidgetIQTrace::setFirstSampleNumber(qint64 number) { m_llFirstSample = number; }
void CWidgetIQTrace::setTimeStart(double x) { m_dTimeStart = x; }
void CWidgetIQTrace::setTimeStop(double x) { m_dTimeStop = x; }
void CWidgetIQTrace::setCaption(const QString& caption) { m_sCaption = caption; }
void CWidgetIQTrace::setAxisTitleVisible(bool visible) { m_bAxisTitle = visible; }
void CWidgetIQTrace::setMarkerPaneBracketsVisible(bool visible) { m_bMarkerPaneBrackets = visible; }
void CWidgetIQTrace::setBracketsVisible(bool visible) { m_bBrackets = visible; }
void CWidgetIQTrace::setCursorVisible(bool visible) { m_bCursor = visible; }
void CWidgetIQTrace::setTimeDivInSeconds(bool seconds) { m_bTimeDivLabel = seconds; }
void CWidgetIQTrace::setAnnotationLinesVisible(bool visible) { m_bAnnotationLines = visible; }
void CWidgetIQTrace::setDragReadoutExtended(bool extended) { m_bDragReadoutExtended = extended; }

// ---- bins and scale ----

void CWidgetIQTrace::rebuildBins()
{
    const int n = m_lstSamples.size();
    // Blocks of three samples or fewer leave the bins and the change flag as they are. For
    // unchanged data the call costs nothing, so each paint pass may make it.
    if (!m_bDataChanged || n <= 3)
        return;
    // Holds the number of samples, not of bins in use: for 5000 samples it is 5000. binTiming caps
    // it at the capacity, while setCursorPosition and the division label need the full count.
    m_iBinCount = n;
    m_aBins.fill(CIQBin());
    clearUpperVectorState();
    const bool means = m_iViewMode == 10;
    const complex* samples = m_lstSamples.constData();
    const char* markers = m_lstMarkers.constData();
    const int markerCount = m_lstMarkers.size();
    const int binsUsed = std::min(n, int(BinCapacity));
    // The previous angle lives across bin borders, so the step from the last sample of one bin to
    // the first of the next is counted as well.
    double previousAngle = 0;
    bool havePrevious = false;

    for (int b = 0; b < binsUsed; ++b) {
        CIQBin& bin = m_aBins[b];
        // The end of one bin is the start of the next, so each sample falls into exactly one bin.
        const int end = firstSampleOfBin(b + 1, n);
        for (int u = firstSampleOfBin(b, n); u < end; ++u) {
            if (u < markerCount) {
                const quint8 m = quint8(markers[u]);
                // Two masks tell whether a marker is set in some, all or none of a bin's samples:
                // the first collects bits seen set, the second bits seen clear. Markers 0x1 and
                // 0x3 give 0x3 and 0xE, so bit 0 is set throughout, bit 1 is mixed, and bits 2 and
                // 3 are clear throughout. drawMarkerLanes draws its two traces from them.
                bin.ucMarkersSet |= m;
                bin.ucMarkersClear |= quint8(m ^ 0x0F);
            }
            // Counts every sample of the bin, while iValueCount below counts finite ones. The
            // marker lanes go by the first, the curves by the second.
            ++bin.iCount;
            const double I = samples[u].real();
            const double Q = samples[u].imag();
            // Non-finite samples count for the markers only.
            if (!std::isfinite(I) || !std::isfinite(Q))
                continue;
            // w is the number of finite samples before this one: zero marks the first, which seeds
            // the fields, and otherwise it is the weight of the running mean.
            const int w = bin.iValueCount++;
            if (means) {
                if (w == 0) {
                    bin.dMinI = bin.dMaxI = I;
                    bin.dMinQ = bin.dMaxQ = Q;
                } else {
                    bin.dMaxI = (w * bin.dMaxI + I) / (w + 1);
                    bin.dMaxQ = (w * bin.dMaxQ + Q) / (w + 1);
                }
                continue;
            }
            const double c = std::sqrt(I * I + Q * Q);
            // Close to the origin the angle is mere noise, so it counts as 0. The lower bound also
            // covers a sample of exactly zero.
            const double phi = c > 1e-6 ? std::atan2(Q, I) : 0.0;
            const double a = phi < 0 ? phi + kTwoPi : phi;
            // The difference of two angles between 0 and 2 pi is brought into -pi to pi, the
            // shorter way round. From 350 to 10 degrees the plain difference is -340, and the
            // added turn makes it 20. The first finite sample of the block has no predecessor and
            // gets 0.
            double step = havePrevious ? a - previousAngle : 0.0;
            if (step > kPiIq)
                step -= kTwoPi;
            if (step < -kPiIq)
                step += kTwoPi;
            previousAngle = a;
            havePrevious = true;
            if (w == 0) {
                bin.dMinI = bin.dMaxI = I;
                bin.dMinQ = bin.dMaxQ = Q;
                bin.dMinMag = bin.dMaxMag = bin.dAvgMag = c;
                bin.dPhaseLow = bin.dPhaseHigh = phi;
                bin.dStepMin = bin.dStepMax = step;
                continue;
            }
            bin.dMinI = std::min(bin.dMinI, I);
            bin.dMaxI = std::max(bin.dMaxI, I);
            bin.dMinQ = std::min(bin.dMinQ, Q);
            bin.dMaxQ = std::max(bin.dMaxQ, Q);
            bin.dMinMag = std::min(bin.dMinMag, c);
            bin.dMaxMag = std::max(bin.dMaxMag, c);
            bin.dAvgMag = (w * bin.dAvgMag + c) / (w + 1);
            bin.dStepMin = std::min(bin.dStepMin, step);
            bin.dStepMax = std::max(bin.dStepMax, step);
            // High and low go by distance from zero, not by sign. Phases of 1, -3 and 2 leave -3
            // as high and 1 as low, so the high phase may be the numerically smaller one.
            if (std::fabs(phi) > std::fabs(bin.dPhaseHigh))
                bin.dPhaseHigh = phi;
            if (std::fabs(phi) < std::fabs(bin.dPhaseLow))
                bin.dPhaseLow = phi;
        }
    }
    // With one sample per bin the curves and lanes also get a dot for each sample.
    m_bSingleSamples = n < BinCapacity;
    m_bDataChanged = false;
    m_bBinsForMeans = means;
    // A cache size of zero makes cacheOutdated report each pane as outdated, whatever
    // m_bContentChanged says, so no curve of the former bins is shown again.
    for (CIQPane& pane : m_lstPanes) {
        pane.iCacheHeight = 0;
        pane.iCacheWidth = 0;
    }
}

void CWidgetIQTrace::autoScale()
{
    if (!m_bAutoScale)
        return;
    clearUpperVectorState();
    // View 9 fits both ends of the scale to the real parts. Further down, views 5 to 8 fit a top
    // above zero, and the other views keep the scale they have.
    if (m_iViewMode == 9) {
        // Samples without a finite value are left out; none at all scale as
        // an empty block does.
        double lo = 0, hi = 0;
        bool any = false;
        for (const complex& s : qAsConst(m_lstSamples)) {
            const double v = s.real();
            if (!std::isfinite(v))
                continue;
            if (!any) {
                lo = hi = v;
                any = true;
            } else {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        // A constant signal has no span to fit. A constant 4 is shown on 2 to 4 and a constant -4
        // on -4 to 8.
        if (nearlyEqual(lo, hi)) {
            if (hi > 0) {
                lo = hi * 0.5;
            } else {
                lo = hi;
                hi = -2 * hi;
            }
        }
        double step = roundUpToStep125(hi - lo);
        if (!(step > 0))
            step = 1;
        // The top is the largest value rounded up to a tenth of the step, so that the ten
        // divisions fall on round numbers.
        double top = std::ceil(hi / (step / 10)) * (step / 10);
        // Rounding the top up can push the lower end past the smallest value. With step 1, lo =
        // -0.95 and hi = 0.04, the top becomes 0.1 and the bottom -0.9, so -0.95 would be cut off.
        // The factor 1.1 then forces the next larger step.
        if (top - step > lo) {
            step = roundUpToStep125(step * 1.1);
            top = std::ceil(hi / (step / 10)) * (step / 10);
        }
        // Values near the limits of a double give no usable scale.
        if (!std::isfinite(top) || !std::isfinite(top - step) || !(step > 0))
            return;
        // Reached only with a finite, positive span, so drawRealCurve may divide by the difference
        // of the two. On the early return above, the former scale stays whole.
        m_dFullScale = top;
        m_dScaleMin = top - step;
        m_iVertDivisions = 10;
        return;
    }
    const bool volts = m_iViewMode == 7 || m_iViewMode == 8;
    const bool watts = m_iViewMode == 5 || m_iViewMode == 6;
    if (!volts && !watts)
        return;
    // Starting from 1 means that weak signals do not shrink the scale: the top comes out at 1.1 or
    // more. Samples whose power is not finite are left out.
    double p = 1.0;
    for (const complex& s : qAsConst(m_lstSamples)) {
        const double power = s.real() * s.real() + s.imag() * s.imag();
        if (std::isfinite(power))
            p = std::max(p, power);
    }
    // Rounds up to tenths and leaves up to a tenth or so of headroom. A peak power of 4 gives
    // ceil(2 * 10 + 1) * 0.1 = 2.1 in volts and ceil(4 * 10 + 1) * 0.1 = 4.1 in watts.
    const double a = volts ? std::trunc(std::ceil(std::sqrt(p) * 10 + 1)) * 0.1 : std::trunc(std::ceil(p * 10 + 1)) * 0.1;
    if (!std::isfinite(a))
        return;
    const double mantissa = a / std::pow(10.0, std::trunc(std::log10(a)));
    const double fraction = mantissa - std::trunc(mantissa);
    if (!std::isfinite(fraction))
        return;
    m_dScaleMin = 0;
    // The first decimal of the mantissa adds divisions, so the count lies between 10 and 20. A top
    // of 1.1 has the fraction 0.1 and gets 11 divisions of 0.1 each.
    m_iVertDivisions = 10 + int(std::trunc(fraction * 10 + 0.5));
    // For watts the root is stored, because the grid, the curve and valueAtY square the full scale
    // again.
    m_dFullScale = volts ? a : std::sqrt(a);
}

double CWidgetIQTrace::valueAtY(int y, int kind, int paneIndex) const
{
    if (paneIndex < 0 || paneIndex >= m_lstPanes.size())
        return 0;
    const CIQPane& pane = m_lstPanes.at(paneIndex);
    // A pane without a scale, one too low for a data area or one not painted
    // yet has no values.
    const double dataHeight = pane.dataHeight();
    if (!(dataHeight > 0) || pane.dNormTop == 0)
        return 0;
    // The reverse of yOfValue: r is the position in the pane, 0 at the bottom and 1 at the top of
    // the scale. The 0.5 takes back the rounding to a row.
    const double r = pane.dNormTop
                     - (y - rounded(pane.dTop * pane.innerHeight()) - pane.iOriginY - pane.iTopMargin - 10 - 0.5)
                           / dataHeight;
    // Turns the position into the view's quantity, and has to match the position functions of the
    // curves. At r = 0.8 the decibel scale reads -20, just where decibelPosition places a
    // magnitude of 0.1. Phase comes out in radians.
    switch (kind) {
    case ScaleIQ: return 2 * r - 1;
    case ScaleMarker: return 4 * r;
    case ScaleDecibel: return (r - 1) * 100;
    case ScalePhase: return (2 * r - 1) * kPiIq;
    case ScaleLinear:
        // The watt views are linear in power, so the top is the square of the full scale. With a
        // full scale of 2, r = 0.5 reads 2 W there and 1 V in the volt views.
        return m_iViewMode == 5 || m_iViewMode == 6 ? r * m_dFullScale * m_dFullScale : r * m_dFullScale;
    case ScaleFrequency: return (2 * r - 1) * (m_dFreqRange > 0 ? m_dFreqRange : m_dSampleRate);
    case ScaleReal: return m_dScaleMin + r * (m_dFullScale - m_dScaleMin);
    default: return r;
    }
}

void CWidgetIQTrace::collectLines(QList<double>& positions, QList<QColor>& colours, QList<double>& directions,
                                  bool withCursor, bool withBrackets) const
{
    // The three lists run in parallel: entry i of each describes one line. They are emptied first,
    // so callers may reuse theirs.
    positions.clear();
    colours.clear();
    directions.clear();
    if (withCursor && m_dTimeStart <= m_dCursor && m_dCursor <= m_dTimeStop) {
        positions << m_dCursor;
        colours << screenColour(ColorSlot::TriggerSymbol);
        directions << 0.0;
    }
    if (!withBrackets)
        return;
    const double brackets[2] = {m_dBracket1, m_dBracket2};
    for (int i = 0; i < 2; ++i) {
        const double b = brackets[i];
        // A bracket outside the visible time is left out, and through the negation so is one that
        // is NaN.
        if (!(m_dTimeStart <= b && b <= m_dTimeStop))
            continue;
        const double other = brackets[1 - i];
        positions << b;
        colours << screenColour(ColorSlot::PrimaryMarker);
        // The direction points to the other bracket, so the ticks open towards the enclosed span.
        // Brackets at the same place get 0 and no ticks.
        directions << (nearlyEqual(b, other) ? 0.0 : other > b ? 1.0 : -1.0);
    }
}

CWidgetIQTrace::ScaleKind CWidgetIQTrace::scaleKindOfView(int viewMode)
{
    // Connects the grid, the drag readout and the view. An unknown mode has no scale, and its drag
    // readout shows zero values.
    switch (viewMode) {
    case 0: return ScaleIQ;
    case 1: return ScalePhase;
    case 2: return ScaleFrequency;
    case 3:
    case 4:
    case 10: return ScaleDecibel;
    case 5:
    case 6:
    case 7:
    case 8: return ScaleLinear;
    case 9: return ScaleReal;
    default: return ScaleNone;
    }
}

// ---- cursor and brackets ----

double CWidgetIQTrace::snap(double x) const
{
    // A position off any axis stays as it is, so it finds no sample.
    const double scaled = m_dSampleRate * x + 0.5;
    if (!std::isfinite(scaled))
        return x;
    // Adding 0.5 and truncating picks the nearest sample for positions from zero up: at rate 1000,
    // x = 0.0126 gives 13.1, then 13, then 0.013. The rate is a divisor, so callers make sure
    // beforehand that it is not zero.
    return double(truncated64(scaled)) / m_dSampleRate;
}

void CWidgetIQTrace::setCursorPosition(double x)
{
    // The position is stored as given, without snapping, and mouseZoomSet goes out even if no
    // sample lies there. mouseCsrData follows only when the lookup below finds one.
    m_dCursor = x;
    update();
    emit mouseZoomSet(x);

    const int n = m_lstSamples.size();
    // The lookup needs m_iBinCount, which a paint pass fills, so it gives no sample for a block
    // that has not been painted.
    if (n == 0 || m_iBinCount < 1 || m_dTimeStop - m_dTimeStart <= 0 || !(std::fabs(m_dSampleRate) > 1e-12))
        return;
    const double t = snap(x);
    const double t0 = (double(m_llFirstSample) - 1) / m_dSampleRate;
    const double step = m_iBinCount < BinCapacity ? 1.0 / m_dSampleRate
                                                  : double(m_iBinCount - 1) / m_dSampleRate / BinCapacity;
    // Counts steps from the first sample, in samples below the capacity and in 1024ths of the
    // block's length from there on. With 2048 samples at rate 1000 from number 1, t = 1.0 lies
    // about 500.24 steps in and gives 500.
    const double index = std::trunc((t - t0) / step + 0.5);
    // Outside the held samples (NaN included): no sample under the cursor.
    // The mapping below never lowers the index, so this check comes first
    // and keeps the product in range.
    if (!(index >= 0 && index < double(n)))
        return;
    qint64 k = qint64(index);
    // Scales the step count back to a sample: 2048 * 500 / 1024 = 1000 in the example above. 64
    // bits keep the product from overflowing.
    if (m_iBinCount > BinCapacity)
        k = qint64(m_iBinCount) * k / BinCapacity;
    if (k < 0 || k >= n)
        return;

    const complex sample = m_lstSamples.at(int(k));
    // Stays 0 for the first sample, one near the origin, or one that is not finite or follows such
    // a sample.
    double frequency = 0;
    if (k > 0 && std::abs(sample) > 1e-6 && !m_lstPanes.isEmpty() && finiteSample(sample)
        && finiteSample(m_lstSamples.at(int(k - 1)))) {
        const complex previous = m_lstSamples.at(int(k - 1));
        double phi = std::atan2(sample.imag(), sample.real());
        if (phi < 0)
            phi += kTwoPi;
        // phi lies between 0 and 2 pi and the previous angle between -pi and pi, so taking off one
        // turn is enough. From 170 to -170 degrees, which counts as 190, the difference is 20.
        double d = phi - std::atan2(previous.imag(), previous.real());
        if (d > kPiIq)
            d -= kTwoPi;
        if (d < -kPiIq)
            d += kTwoPi;
        const double g = frequencyFactor();
        // The phase step as a position on the frequency scale, clamped like the curve. A quarter
        // turn at rate 1000 without a set range gives (0.5 * 0.5 + 1) * 0.5 = 0.625, which reads
        // (2 * 0.625 - 1) * 1000 = 250 Hz.
        const double v = std::max(0.0, std::min(1.0, (d * g / kPiIq + 1) * 0.5));
        const CIQPane& pane = m_lstPanes.first();
        const double dataHeight = pane.dataHeight();
        if (dataHeight > 0 && pane.dNormTop != 0) {
            // The value takes the way through its pixel row and back, so it agrees with what a
            // drag reads at that height. Its resolution is therefore one row, and it needs the
            // geometry and dNormTop of the last paint.
            const int y = pane.yOfValue(v);
            const double r = pane.dNormTop
                             - (y - rounded(pane.dTop * pane.innerHeight()) - pane.iOriginY - pane.iTopMargin - 10
                                - 0.5)
                                   / dataHeight;
            frequency = (2 * r - 1) * (m_dFreqRange > 0 ? m_dFreqRange : m_dSampleRate);
        }
    }
    // The sample number, held inside the 64-bit range.
    const qint64 number = m_llFirstSample > std::numeric_limits<qint64>::max() - k ? std::numeric_limits<qint64>::max()
                                                                                   : m_llFirstSample + k;
    emit mouseCsrData(number, sample, frequency);
}

void CWidgetIQTrace::slotCenterCursor() { setCursorPosition(m_dTimeStart + (m_dTimeStop - m_dTimeStart) * 0.5); }

void CWidgetIQTrace::slotCenterBr1()
{
    const double middle = m_dTimeStart + (m_dTimeStop - m_dTimeStart) * 0.5;
    // A bracket already in the middle neither repaints nor emits, so receivers of bracketChanged
    // see real changes.
    if (nearlyEqual(m_dBracket1, middle))
        return;
    m_dBracket1 = middle;
    update();
    emit bracketChanged();
}

void CWidgetIQTrace::slotCenterBr2()
{
    const double middle = m_dTimeStart + (m_dTimeStop - m_dTimeStart) * 0.5;
    if (nearlyEqual(m_dBracket2, middle))
        return;
    m_dBracket2 = middle;
    update();
    emit bracketChanged();
}

// ---- events ----

bool CWidgetIQTrace::event(QEvent* e)
{
    if (e->type() == QEvent::StyleChange) {
        // The kept images hold the colours they were drawn with, so a change of style has to
        // render them again.
        m_bContentChanged = true;
        update();
    }
    return CWidgetBase::event(e);
}

void CWidgetIQTrace::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setClipRect(event->rect());
    drawContents(event, &painter, nullptr);
    // Cleared after the whole pass, because each pane asks the flag in turn. paintTo leaves it
    // set, so drawing to another device does not use up a change the screen has yet to show.
    m_bContentChanged = false;
}

void CWidgetIQTrace::paintTo(QPainter* painter, const QRect& target)
{
    if (!painter)
        return;
    // The pass changes clip, font, pen and hints of a painter that belongs to the caller. It also
    // writes the target's geometry into the panes, where it stays until the next pass.
    painter->save();
    drawContents(nullptr, painter, &target);
    painter->restore();
}

bool CWidgetIQTrace::near(const CIQPane& pane, int px, double position) const
{
    // A line can be grabbed from up to 4 pixels to either side. The difference is taken in 64 bits
    // because a position far off the axis can map to a very large pixel value.
    return std::abs(qint64(px) - pane.pixelOfX(position)) < 5;
}

void CWidgetIQTrace::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        CWidgetBase::mousePressEvent(event);
        return;
    }
    // Without a time axis there is nothing to grab or measure.
    if (m_lstPanes.isEmpty() || !(m_dSampleRate > 0))
        return;
    // All panes share one time axis, so the first pane serves for hits in any of them.
    const CIQPane& pane = m_lstPanes.first();
    const int px = event->pos().x();
    // The order settles overlaps: the cursor wins over the brackets, and bracket 1 over bracket 2.
    // A press that hits no line starts a measurement.
    if (m_bCursor && near(pane, px, m_dCursor)) {
        m_bDragCursor = true;
    } else if (m_bBrackets && near(pane, px, m_dBracket1)) {
        m_bDragBracket1 = true;
    } else if (m_bBrackets && near(pane, px, m_dBracket2)) {
        m_bDragBracket2 = true;
    } else {
        m_dDragStartValue = pane.xAtPixel(px);
        m_iDragStartX = m_iDragX = px;
        m_iDragStartY = m_iDragY = event->pos().y();
        m_bMeasuring = true;
    }
}

void CWidgetIQTrace::mouseMoveEvent(QMouseEvent* event)
{
    if (m_lstPanes.isEmpty() || !(m_dSampleRate > 0))
        return;
    const CIQPane& pane = m_lstPanes.first();
    const int px = event->pos().x();
    const double v = snap(pane.xAtPixel(px));
    if (m_bCursor && m_bDragCursor) {
        // While dragging only the stored position changes. The signals wait for the release, which
        // passes the final position to setCursorPosition.
        m_dCursor = v;
        update();
    } else if (m_bBrackets && (m_bDragBracket1 || m_bDragBracket2)) {
        (m_bDragBracket1 ? m_dBracket1 : m_dBracket2) = v;
        update();
    } else if ((m_bCursor && near(pane, px, m_dCursor))
               || (m_bBrackets && (near(pane, px, m_dBracket1) || near(pane, px, m_dBracket2)))) {
        setCursor(Qt::SplitHCursor);
    } else {
        setCursor(Qt::ArrowCursor);
        if (m_bMeasuring) {
            m_iDragX = px;
            // The current end is snapped to a sample, the start is the plain position under the
            // press.
            m_dDragDelta = v - m_dDragStartValue;
            m_iDragY = event->pos().y();
            update();
        }
    }
}

void CWidgetIQTrace::mouseReleaseEvent(QMouseEvent* event)
{
    if (!(m_dSampleRate > 1e-12) || m_lstPanes.isEmpty())
        return;
    if (m_bDragCursor) {
        setCursorPosition(m_dCursor);
    } else if (m_bDragBracket1 || m_bDragBracket2) {
        emit bracketChanged();
    } else if (m_bMeasuring) {
        const double dx = double(m_iDragStartX) - event->pos().x();
        const double dy = double(m_iDragStartY) - event->pos().y();
        // A release on the very pixel of the press is a click, not a measurement, and puts the
        // cursor on the nearest sample.
        if (std::trunc(std::sqrt(dx * dx + dy * dy)) == 0)
            setCursorPosition(snap(m_lstPanes.first().xAtPixel(event->pos().x())));
    } else {
        update();
    }
    // The flags are cleared last since the branches above decide by them.
    m_bDragCursor = false;
    m_bDragBracket1 = false;
    m_bDragBracket2 = false;
    m_bMeasuring = false;
}

void CWidgetIQTrace::wheelEvent(QWheelEvent* event)
{
    // Only the vertical wheel zooms; a sideways push (tilted wheel, touch
    // pad) is no zoom out.
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        event->ignore();
        return;
    }
    if (delta > 0)
        emit zoom_in();
    else
        emit zoom_out();
    event->accept();
}

void CWidgetIQTrace::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu's entries move the cursor and brackets to the middle, and it opens only while the
    // cursor is shown.
    if (m_bCursor)
        m_pContextMenu->popup(event->globalPos());
}

// ---- paint pass ----

void CWidgetIQTrace::drawContents(QPaintEvent* event, QPainter* painter, const QRect* target)
{
    // Common to screen and foreign painters: with a target the panes are laid out in that
    // rectangle, without one in the whole widget.
    const QRect area = target ? *target : QRect(0, 0, width(), height());
    for (CIQPane& pane : m_lstPanes) {
        pane.iWidgetHeight = area.height();
        pane.iWidgetWidth = area.width();
        pane.iOriginX = area.x();
        pane.iOriginY = area.y();
        pane.iTopMargin = iMarginTop;
        pane.iBottomMargin = iMarginBottom;
        pane.iRightMargin = iMarginRight;
        // The additional 20 pixels hold the rotated title that drawAxisTitle places left of the
        // plot.
        pane.iLeftMargin = iMarginLeft + (m_bAxisTitle ? 20 : 0);
        pane.dXStart = m_dTimeStart;
        pane.dXStop = m_dTimeStop;
        pane.pPainter = painter;
    }
    if (event)
        painter->setClipRect(event->rect());
    else
        painter->setClipping(false);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    painter->setFont(fontSmall);
    painter->fillRect(area, screenColour(ColorSlot::PanelBackground));

    // The bins first: the division label counts the samples of this block.
    if (!m_lstSamples.isEmpty())
        rebuildBins();
    const int panes = m_lstPanes.size();
    const bool twoPanes = panes >= 2;
    // Each grid has to be drawn before its curve, because it sets dNormTop; with dNormTop at 0
    // yOfValue puts all values on the bottom edge.
    switch (m_iViewMode) {
    case 0:
        if (twoPanes) {
            drawPaneGrid(m_lstPanes[0], ScaleIQ);
            drawPaneGrid(m_lstPanes[1], ScaleIQ);
        }
        break;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10: drawPaneGrid(m_lstPanes[0], scaleKindOfView(m_iViewMode)); break;
    default: break;
    }
    if (m_bMarkerPane)
        drawPaneGrid(m_lstPanes.last(), ScaleMarker);

    if (!m_lstSamples.isEmpty()) {
        switch (m_iViewMode) {
        case 0:
            if (twoPanes) {
                drawIQCurve(m_lstPanes[0], 0);
                drawIQCurve(m_lstPanes[1], 1);
            }
            break;
        case 1: drawPhaseCurve(m_lstPanes[0]); break;
        case 2: drawFrequencyCurve(m_lstPanes[0]); break;
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8: drawMagnitudeCurve(m_lstPanes[0], m_iViewMode); break;
        case 9: drawRealCurve(m_lstPanes[0]); break;
        case 10: drawIQDecibelCurves(m_lstPanes[0]); break;
        default: break;
        }
        if (m_bMarkerPane)
            drawMarkerPane(m_lstPanes.last());
    }
    // Comes after all panes, since its line and boxes may cross from one pane into another.
    drawDragReadout(painter);
    // The painter lives only for this pass.
    for (CIQPane& pane : m_lstPanes)
        pane.pPainter = nullptr;
}

void CWidgetIQTrace::drawPaneGrid(CIQPane& pane, ScaleKind kind)
{
    QPainter* p = pane.pPainter;
    if (!p)
        return;
    QFont font = p->font();
    font.setWeight(QFont::Normal);
    p->setFont(font);
    const QFontMetrics fm = p->fontMetrics();
    const int th = fm.height() + 2;

    // Positions run from 0 at the bottom to 1 at the top; labels[i] belongs to positions[i]. There
    // may be fewer labels than positions, which the drawing loop checks.
    QVector<double> positions;
    QStringList labels;
    const bool markerPane = kind == ScaleMarker;
    switch (kind) {
    case ScaleIQ:
        // The uneven positions are those of -0.707 and 0.707 on a scale from -1 to 1: (1 - 0.707)
        // / 2 is about 0.1465, and its mirror image is 0.8535.
        positions = {0, 0.1465, 0.5, 0.8535, 1};
        labels = QStringList{"-1.0", "-0.7", "0", "0.7", "1.0"};
        break;
    case ScaleMarker:
        positions = {0, 0.25, 0.5, 0.75, 1};
        // Four labels for five lines: each lane is named at its lower border, and the topmost line
        // has no name.
        labels = QStringList{"M4", "M3", "M2", "M1"};
        break;
    case ScaleDecibel:
        for (int i = 0; i <= 10; ++i) {
            positions << i * 0.1;
            labels << formatSiValue(-(10 - i) * 10.0, QStringLiteral("dB"), 0, true);
        }
        break;
    case ScalePhase:
        positions = {0, 0.25, 0.5, 0.75, 1};
        labels = QStringList{"-Pi", "-Pi/2", "0", "Pi/2", "Pi"};
        break;
    case ScaleLinear: {
        // The count comes from the scale fit and is held between 1 and 1000, so the loop stays
        // short and the division by n defined.
        const int n = std::max(1, std::min(1000, int(m_iVertDivisions)));
        const bool power = m_iViewMode == 5 || m_iViewMode == 6;
        const double s = power ? m_dFullScale * m_dFullScale : m_dFullScale;
        // Without a usable top there are no positions, so dNormTop becomes 0 and the pane counts
        // as having no scale.
        if (!(s > 0) || !std::isfinite(s))
            break;
        double v = 0;
        for (int i = 0; i <= n; ++i) {
            positions << v / s;
            labels << formatSiValue(v, QString(), 1, true);
            v += s / n;
        }
        break;
    }
    case ScaleFrequency: {
        // Without a range the curve and the readout span the sample rate;
        // the labels follow them.
        const double span = m_dFreqRange > 0 ? m_dFreqRange : m_dSampleRate;
        QStringList positive;
        for (int k = 1; k <= 5; ++k)
            positive << formatSiValue(k * span / 5, QString(), 3, true);
        for (int i = 0; i <= 10; ++i) {
            positions << i * 0.1;
            if (i < 5)
                labels << QLatin1Char('-') + positive.at(4 - i);
            else if (i == 5)
                labels << QStringLiteral("0");
            else
                labels << positive.at(i - 6);
        }
        break;
    }
    case ScaleReal: {
        if (m_iViewMode != 9)
            break;
        const int n = std::max(1, std::min(1000, int(m_iVertDivisions)));
        double v = 0;
        for (int i = 0; i <= n; ++i) {
            positions << v;
            labels << formatSiValue(m_dScaleMin + i * (m_dFullScale - m_dScaleMin) / n, QString(), 1, true);
            v += 1.0 / n;
        }
        break;
    }
    default: break;
    }
    // Sets the scale of the pane for yOfValue and valueAtY. Zero stands for a pane without a
    // scale.
    pane.dNormTop = positions.isEmpty() ? 0 : *std::max_element(positions.cbegin(), positions.cend());

    const QColor grid = screenColour(ColorSlot::GridLines);
    const QColor faint = translucent(grid, 100);
    const int left = pane.plotLeft();
    const int right = pane.plotRight();
    const int top = pane.topPixel();
    const int bottom = pane.bottomPixel();
    const int paneHeight = rounded(pane.dHeight * pane.innerHeight());

    p->setPen(linePen(grid, 1));
    p->drawLine(left - 1, top, right + 1, top);
    p->drawLine(left - 1, bottom, right + 1, bottom);
    p->drawLine(left - 1, top, left - 1, bottom);
    p->drawLine(right + 1, top, right + 1, bottom);

    const QColor background = screenColour(ColorSlot::PanelBackground);
    for (int i = 0; i < positions.size(); ++i) {
        const int y = pane.yOfValue(positions[i]);
        if (!markerPane) {
            p->setPen(linePen(faint, 1));
            p->drawLine(right, y, left, y);
        }
        // Panes of 100 pixels or less keep their lines but drop the labels, which would run into
        // each other.
        if (i < labels.size() && paneHeight > 100 && !labels[i].isEmpty()) {
            p->setPen(linePen(grid, 1));
            const int w = fm.horizontalAdvance(labels[i]);
            if (markerPane) {
                p->drawText(QRect(left + 5, y + 5 - th, w, th), Qt::AlignLeft | Qt::AlignVCenter, labels[i]);
            } else {
                // Clears the grid line behind the text to keep it readable.
                p->fillRect(QRect(left + 5, y - th / 2, w + 4, th), background);
                p->drawText(QRect(left + 7, y - th / 2, w, th), Qt::AlignLeft | Qt::AlignVCenter, labels[i]);
            }
        }
    }

    if (!m_sCaption.isEmpty() && !positions.isEmpty()) {
        const int y = pane.yOfValue(positions.last());
        const int lastLabelWidth = labels.isEmpty() ? 0 : fm.horizontalAdvance(labels.last());
        // The two extra letters widen the box measured for the caption; they are not drawn.
        QRect box = fm.boundingRect(tr("Q%1Q").arg(m_sCaption));
        box.moveTopLeft(QPoint(left + lastLabelWidth + 10, y - th / 2));
        p->fillRect(box, background);
        p->setPen(linePen(grid, 1));
        p->drawText(box, Qt::AlignCenter, m_sCaption);
    }

    p->setPen(linePen(faint, 1));
    for (int k = 0; k <= 10; ++k) {
        const int x = rounded(left + k * double(pane.plotWidth()) / 10);
        p->drawLine(x, bottom, x, top);
    }

    if (!markerPane) {
        // In samples the figure is a tenth of the block by integer division, so 2048 samples read
        // 204/div.
        const QString perDivision = m_bTimeDivLabel
                                        ? formatSiValue((m_dTimeStop - m_dTimeStart) * 0.1, QStringLiteral("s"), 3, true)
                                        : QString::number(m_iBinCount / 10);
        const QString text = QStringLiteral("%1/div").arg(perDivision);
        const int w = fm.horizontalAdvance(text);
        p->fillRect(QRect(right - w - 7, top + 4, w + 4, th), background);
        p->setPen(linePen(grid, 1));
        p->drawText(QRect(right - w - 5, top + 4, w, th), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
}

void CWidgetIQTrace::drawPaneOverlay(CIQPane& pane)
{
    QPainter* p = pane.pPainter;
    if (!p || (!m_bCursor && !m_bBrackets) || !(m_dTimeStop - m_dTimeStart > 0))
        return;
    QList<double> positions;
    QList<QColor> colours;
    QList<double> directions;
    collectLines(positions, colours, directions, m_bCursor, m_bBrackets);
    // The lines stop a twentieth short of the scale at both ends. They are drawn over the kept
    // curve image in each pass, so moving them leaves that image valid.
    const int yTop = pane.yOfValue(0.95);
    const int yBottom = pane.yOfValue(0.05);
    for (int i = 0; i < positions.size(); ++i) {
        const int x = pane.pixelOfX(positions[i]);
        p->setPen(linePen(colours[i], 2));
        p->drawLine(x, yTop, x, yBottom);
        if (directions[i] != 0) {
            const int tick = directions[i] > 0 ? 3 : -3;
            p->drawLine(x, yTop, x + tick, yTop);
            p->drawLine(x, yBottom, x + tick, yBottom);
        }
    }
}

void CWidgetIQTrace::drawDragReadout(QPainter* p)
{
    if (!m_bMeasuring || m_iDragStartX <= 0 || m_iDragStartY <= 0)
        return;
    const double dragX = double(m_iDragX) - m_iDragStartX;
    const double dragY = double(m_iDragY) - m_iDragStartY;
    // Below 11 pixels a drag shows nothing, so that a slightly shaky click does not flash a
    // readout.
    if (std::trunc(std::sqrt(dragX * dragX + dragY * dragY)) < 11)
        return;

    const QColor colour = screenColour(ColorSlot::SecondaryMarker);
    p->setPen(linePen(colour, 1));
    p->setRenderHint(QPainter::Antialiasing, true);
    p->drawLine(m_iDragStartX, m_iDragStartY, m_iDragX, m_iDragY);
    p->setPen(linePen(colour, 3));
    p->drawPoint(m_iDragStartX, m_iDragStartY);
    p->drawPoint(m_iDragX, m_iDragY);
    p->setPen(linePen(colour, 1));
    p->setRenderHint(QPainter::TextAntialiasing, true);

    const QFontMetrics fm = p->fontMetrics();
    // The sample texts give the boxes a minimum size, so they do not jump with each digit.
    QRect d = fm.boundingRect(QStringLiteral("QQQQ.QQQ QQ"));
    QRect a = fm.boundingRect(QStringLiteral("QQQ.QQQQ QQ"));
    QRect b = a;
    const QString headLine = QStringLiteral("%1: ").arg(QChar(0x0394))
                             + formatSiValue(std::fabs(m_dDragDelta), QStringLiteral("s"), 3, true);
    d.setHeight(d.height() * 2);

    double vStart = 0, vEnd = 0;
    const int kind = scaleKindOfView(m_iViewMode);
    int paneIndex = -1;
    // The pane in which the drag began sets the scale for both ends, even if the pointer has moved
    // into another one. A start outside all panes leaves both values at 0.
    for (int i = 0; i < m_lstPanes.size(); ++i) {
        if (m_lstPanes[i].contains(m_iDragStartX, m_iDragStartY)) {
            paneIndex = i;
            break;
        }
    }
    if (kind != ScaleNone && paneIndex >= 0) {
        vStart = valueAtY(m_iDragStartY, kind, paneIndex);
        vEnd = valueAtY(m_iDragY, kind, paneIndex);
    }
    // valueAtY gives radians, while the unit of view 1 is the degree.
    if (m_iViewMode == 1) {
        vStart *= 180 / kPiIq;
        vEnd *= 180 / kPiIq;
    }
    const bool decibels = m_iViewMode == 3 || m_iViewMode == 4 || m_iViewMode == 10;
    if (m_bDragReadoutExtended && decibels)
        d.setWidth(d.width() + 10);

    QString t0 = formatSiValue(vStart, m_sUnitText, 3, true);
    QString t1 = formatSiValue(vEnd, m_sUnitText, 3, true);
    QString td = formatSiValue(std::fabs(vEnd - vStart), m_sUnitText, 3, true);
    if (!m_sCaption.isEmpty()) {
        const QString prefix = QStringLiteral("%1 = ").arg(m_sCaption);
        t0.prepend(prefix);
        t1.prepend(prefix);
        td.prepend(prefix);
    }
    d.setWidth(std::max({d.width(), fm.horizontalAdvance(td) + 15, fm.horizontalAdvance(headLine) + 15}));
    a.setWidth(fm.horizontalAdvance(t0) + 15);
    b.setWidth(fm.horizontalAdvance(t1) + 15);

    const int x0 = m_iDragStartX, y0 = m_iDragStartY, x1 = m_iDragX, y1 = m_iDragY;
    const double mx = (double(x0) + x1) / 2;
    const double my = (double(y0) + y1) / 2;
    const double dy = std::fabs(double(y1) - y0);
    // The small addend keeps a vertical drag from dividing by zero.
    const double slope = dy / (std::fabs(double(x1) - x0) + 0.001);
    // How far the box must rise to clear a sloping line: at least half its height, at most the
    // height of the drag.
    const double lift = std::max(d.height() * 0.5, std::min(dy, d.width() * slope));
    // Rows grow downwards, so the max keeps the box from rising beyond the place just above the
    // upper end. A level drag at row 200 with a box 30 high gives 200 - 2 - 15 = 183 from both
    // terms, so the box sits just above the line.
    d.moveCenter(QPoint(rounded(mx), rounded(std::max(std::min(y0, y1) - 2 - d.height() * 0.5, my - lift - 2))));
    a.moveCenter(QPoint(x0, truncated(y0 + 0.5 - a.height())));
    b.moveCenter(QPoint(x1, truncated(y1 + 0.5 - b.height())));
    if (m_bDragReadoutExtended) {
        // Captures the box by reference, so the second test sees it where the first may have moved
        // it.
        const auto overlaps = [&d](const QRect& r) {
            return std::abs(r.center().x() - d.center().x()) < d.width()
                   && std::abs(r.center().y() - d.center().y()) < d.height();
        };
        if (overlaps(a))
            d.translate(0, d.height());
        if (overlaps(b))
            d.translate(0, d.height());
    }
    // The values at the two ends appear only if the drag leaves room for them beside the middle
    // box.
    const bool longDrag = std::fabs(mx - x0) > d.width() || std::fabs(my - y0) > d.height();
    const bool ends = m_bDragReadoutExtended && longDrag;

    const QColor box = withAlpha(screenColour(ColorSlot::PanelBackground), 180);
    p->fillRect(d, box);
    if (ends) {
        p->fillRect(a, box);
        p->fillRect(b, box);
    }
    QFont font = p->font();
    font.setWeight(QFont::Bold);
    p->setFont(font);
    p->drawText(d, Qt::AlignCenter, headLine + QLatin1Char('\n') + td);
    if (ends) {
        p->drawText(a, Qt::AlignCenter, t0);
        p->drawText(b, Qt::AlignCenter, t1);
    }
    font.setWeight(QFont::Normal);
    p->setFont(font);
}

// ---- curves ----

double CWidgetIQTrace::frequencyFactor() const
{
    // Scales a phase step so that the edge of the frequency range lies at pi. At rate 1000 and
    // range 250 the factor is 2: an eighth of a turn gives 0.5, position 0.75 and thus 125 Hz.
    // Without a range it is 0.5, as the axis then spans the full rate to both sides.
    return m_dSampleRate > 0 && m_dFreqRange > 0 ? 0.5 * m_dSampleRate / m_dFreqRange : 0.5;
}

QString CWidgetIQTrace::axisTitleOfView(int viewMode) const
{
    switch (viewMode) {
    case 1: return tr("Phase");
    case 2: return tr("Frequency");
    case 5:
    case 6: return tr("Magnitude W");
    case 7:
    case 8: return tr("Magnitude V");
    case 9: return tr("Voltage");
    default: return QString();
    }
}

void CWidgetIQTrace::drawIQCurve(CIQPane& pane, int component)
{
    const double lo = m_dScaleMin;
    const double range = m_dFullScale - m_dScaleMin;
    // With a lower end of 0 and a full scale of 1, the values -1, 0 and 1 lie at 0, 0.5 and 1,
    // which fits the labels of ScaleIQ.
    const auto position = [lo, range](double v) { return (v - lo) * 0.5 / range + 0.5; };
    CurveBand band;
    if (component == 0) {
        band = {ColorSlot::PeakTrace, [position](const CIQBin& b) { return position(b.dMaxI); },
                [position](const CIQBin& b) { return position(b.dMinI); }};
    } else {
        band = {ColorSlot::RandomTrace, [position](const CIQBin& b) { return position(b.dMaxQ); },
                [position](const CIQBin& b) { return position(b.dMinQ); }};
    }
    drawCurves(pane, {band}, 1, component == 0 ? tr("I") : tr("Q"), false);
}

void CWidgetIQTrace::drawPhaseCurve(CIQPane& pane)
{
    // The upper chain takes the phase farthest from zero, which may lie below the other one. That
    // is harmless, since the fill covers the span between the chains whichever is on top.
    const auto position = [](double v) { return (v / kPiIq + 1) * 0.5; };
    drawCurves(pane,
               {{ColorSlot::Trace6, [position](const CIQBin& b) { return position(b.dPhaseHigh); },
                 [position](const CIQBin& b) { return position(b.dPhaseLow); }}},
               1, axisTitleOfView(1), true);
}

void CWidgetIQTrace::drawFrequencyCurve(CIQPane& pane)
{
    const double k = frequencyFactor();
    const auto position = [k](double v) { return std::max(0.0, std::min(1.0, (v * k / kPiIq + 1) * 0.5)); };
    drawCurves(pane,
               {{ColorSlot::Trace7, [position](const CIQBin& b) { return position(b.dStepMax); },
                 [position](const CIQBin& b) { return position(b.dStepMin); }}},
               1, axisTitleOfView(2), false);
}

void CWidgetIQTrace::drawMagnitudeCurve(CIQPane& pane, int viewMode)
{
    // Odd views show the band from smallest to largest magnitude, even ones the mean, for which
    // both chains are the same and the band shrinks to a line.
    const bool envelope = viewMode == 3 || viewMode == 5 || viewMode == 7;
    const double fs = m_dFullScale;
    std::function<double(double)> position;
    if (viewMode == 3 || viewMode == 4)
        position = decibelPosition;
    else if (viewMode == 5 || viewMode == 6)
        position = [fs](double v) { return v * v / (fs * fs); };
    else
        position = [fs](double v) { return v / fs; };
    CurveBand band{ColorSlot::Trace4, nullptr, nullptr};
    if (envelope) {
        band.upper = [position](const CIQBin& b) { return position(b.dMaxMag); };
        band.lower = [position](const CIQBin& b) { return position(b.dMinMag); };
    } else {
        band.upper = [position](const CIQBin& b) { return position(b.dAvgMag); };
        band.lower = band.upper;
    }
    drawCurves(pane, {band}, viewMode == 4 ? 2 : 1, axisTitleOfView(viewMode), false);
}

void CWidgetIQTrace::drawIQDecibelCurves(CIQPane& pane)
{
    // In view 10 rebuildBins keeps means in the dMax fields. A negative mean has no decibel value
    // and lies on the bottom edge.
    const BinPosition meanI = [](const CIQBin& b) { return decibelPosition(b.dMaxI); };
    const BinPosition meanQ = [](const CIQBin& b) { return decibelPosition(b.dMaxQ); };
    drawCurves(pane, {{ColorSlot::RandomTrace, meanI, meanI}, {ColorSlot::PeakTrace, meanQ, meanQ}}, 1, QString(),
               false);
}

void CWidgetIQTrace::drawRealCurve(CIQPane& pane)
{
    const double lo = m_dScaleMin;
    const double range = m_dFullScale - m_dScaleMin;
    // Maps the fitted range directly, its lower end to 0 and the full scale to 1, unlike the I/Q
    // views, which centre their scale.
    const auto position = [lo, range](double v) { return (v - lo) / range; };
    drawCurves(pane,
               {{ColorSlot::Trace4, [position](const CIQBin& b) { return position(b.dMaxI); },
                 [position](const CIQBin& b) { return position(b.dMinI); }}},
               1, axisTitleOfView(9), false);
}

void CWidgetIQTrace::buildBandPolygon(const CIQPane& pane, const BinPosition& upper, const BinPosition& lower)
{
    m_vecPoints.clear();
    const BinTiming timing = binTiming(m_iBinCount, m_llFirstSample, m_dSampleRate);
    double t = timing.t0;
    for (int i = 0; i < timing.count; ++i) {
        // Bins without a finite value give no point in either pass, so both halves have the same
        // length, and drawCurves can split the list in the middle. t moves on all the same, so
        // later bins keep their place and the curve bridges the gap.
        if (m_aBins[i].iValueCount != 0)
            m_vecPoints.emplace_back(pane.pixelOfX(t), pane.yOfValue(upper(m_aBins[i])));
        t += timing.dt;
    }
    t = timing.tLast;
    for (int i = timing.count - 1; i >= 0; --i) {
        if (m_aBins[i].iValueCount != 0)
            m_vecPoints.emplace_back(pane.pixelOfX(t), pane.yOfValue(lower(m_aBins[i])));
        t -= timing.dt;
    }
}

void CWidgetIQTrace::drawCurves(CIQPane& pane, const QVector<CurveBand>& bands, int penWidth, const QString& title,
                                bool dimUnderLabels)
{
    m_vecPoints.clear();
    // A time axis without a positive rate has no place for the samples.
    if (!pane.pPainter || !(m_dSampleRate > 1e-12))
        return;
    const int imageHeight = pane.innerHeight();
    // Asking also records the new size, so it must happen once per pane and pass. The same pane
    // asked again would look up to date.
    if (cacheOutdated(pane)) {
        QImage image = newPaneImage(pane);
        if (!image.isNull()) {
            QPainter ip(&image);
            // The points are in the coordinates of the paint area.
            ip.translate(-pane.iOriginX, -pane.iOriginY);
            for (const CurveBand& band : bands) {
                buildBandPolygon(pane, band.upper, band.lower);
                const QColor colour = withAlpha(screenColour(band.colourSlot), 150);
                // Upper pass, and the lower pass turned to run left to right.
                const size_t half = m_vecPoints.size() / 2;
                const std::vector<QPoint> upper(m_vecPoints.begin(), m_vecPoints.begin() + half);
                // The lower pass was stored from right to left, so reading from the end gives bin
                // 0 first, as fillBetweenChains requires.
                const std::vector<QPoint> lower(m_vecPoints.rbegin(), m_vecPoints.rbegin() + half);
                drawChainPolygon(ip, m_vecPoints, upper, lower, colour, penWidth,
                                 QRect(pane.iOriginX, pane.iOriginY, image.width(), image.height()));
                if (m_bSingleSamples) {
                    ip.setPen(linePen(colour.lighter(150), 3));
                    // The first half of the list is the upper trace, so each sample gets one dot.
                    ip.drawPoints(m_vecPoints.data(), int(m_vecPoints.size() / 2));
                }
            }
            if (dimUnderLabels) {
                // The curve fades where the scale labels and the division
                // label lie.
                ip.resetTransform();
                // Scales the alpha already there by 192 / 255, about three quarters, and leaves
                // empty pixels empty.
                ip.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                const QColor dim(0, 0, 0, 192);
                ip.fillRect(QRect(0, 0, 60, image.height()), dim);
                ip.fillRect(QRect(pane.iWidgetWidth - 100, pane.topPixel() - pane.iOriginY, 100, 25), dim);
            }
        }
        // A pane without area stores an empty pixmap, which the drawing below skips.
        pane.pixCache = image.isNull() ? QPixmap() : QPixmap::fromImage(std::move(image));
    }
    if (m_bAxisTitle && !title.isEmpty())
        drawAxisTitle(pane, title, screenColour(bands.first().colourSlot));
    if (!pane.pixCache.isNull())
        pane.pPainter->drawPixmap(QRect(pane.iOriginX, pane.iOriginY, pane.iWidgetWidth, imageHeight), pane.pixCache);
    drawPaneOverlay(pane);
}

void CWidgetIQTrace::drawMarkerLanes(QPainter& painter, const CIQPane& pane, const QColor& laneColour)
{
    const BinTiming timing = binTiming(m_iBinCount, m_llFirstSample, m_dSampleRate);
    const QRect area(pane.iOriginX, pane.iOriginY, pane.iWidgetWidth, pane.innerHeight());
    for (int k = 0; k < 4; ++k) {
        m_vecPoints.clear();
        std::vector<QPoint>& lane = m_vecPoints;
        // Bit k belongs to lane k, counted from the top: bit 0 has its low level at 0.81 and its
        // high level at 0.935, inside the quarter labelled M1.
        const int mask = 1 << k;
        const double base = (3 - k) * 0.25 + 0.06;
        const auto level = [&](bool high) { return pane.yOfValue(base + (high ? 0.125 : 0.0)); };
        // Upper trace: high where some sample of the bin has the bit set.
        bool state = false;
        double t = timing.t0;
        for (int i = 0; i < timing.count; ++i) {
            const CIQBin& bin = m_aBins[i];
            if (bin.iCount != 0) {
                const bool now = (bin.ucMarkersSet & mask) != 0;
                const int x = pane.pixelOfX(t);
                // A change of level gets a point at the old level first, so that the edge is
                // vertical instead of slanting from the previous bin.
                if (now != state && i != 0)
                    lane.emplace_back(x, level(state));
                lane.emplace_back(x, level(now));
                state = now;
            }
            t += timing.dt;
        }
        // After the loop t is one step beyond the last bin, so the last level gets a width of its
        // own.
        if (!lane.empty())
            lane.emplace_back(pane.pixelOfX(t), lane.back().y());
        // Marks where the upper trace ends in the shared list; the two chains are cut apart there
        // further down.
        const size_t upperEnd = lane.size();
        // Lower trace, right to left: high where every sample has it set.
        state = false;
        t = timing.tLast;
        int previousX = pane.pixelOfX(t);
        for (int i = timing.count - 1; i >= 1; --i) {
            const CIQBin& bin = m_aBins[i];
            if (bin.iCount != 0) {
                const bool now = (bin.ucMarkersClear & mask) == 0;
                const int x = pane.pixelOfX(t);
                // Running leftwards, the edge belongs at the bin to the right, whose x was kept in
                // previousX. The upper trace puts its edges at the same x, so both traces step
                // together where the marker does not change within a bin.
                if (now != state && i != timing.count - 1)
                    lane.emplace_back(previousX, level(now));
                lane.emplace_back(x, level(now));
                state = now;
                previousX = x;
            }
            t -= timing.dt;
        }
        if (!lane.empty())
            lane.emplace_back(pane.pixelOfX(t), lane.back().y());

        // The polygon as two chains from left to right: the upper trace, and
        // the lower trace turned round and closed by the upper trace's end.
        const std::vector<QPoint> upper(lane.begin(), lane.begin() + upperEnd);
        // Reads from the end and stops short of the upper trace's points, which leaves the lower
        // trace from left to right.
        std::vector<QPoint> lower(lane.rbegin(), lane.rend() - upperEnd);
        if (!upper.empty())
            lower.push_back(upper.back());
        drawChainPolygon(painter, lane, upper, lower, laneColour, 1, area);

        // One dot per sample at its level, along the upper trace.
        if (m_bSingleSamples) {
            painter.setPen(linePen(laneColour.lighter(150), 3));
            for (size_t i = 0; i + 1 < lane.size(); ++i) {
                // x falls for the first time where the lower trace begins, and there the dots end.
                // Of several points with the same x the last carries the new level, so it alone
                // gets the dot.
                if (lane[i + 1].x() < lane[i].x())
                    break;
                if (lane[i + 1].x() != lane[i].x())
                    painter.drawPoint(lane[i]);
            }
        }
    }
}

bool CWidgetIQTrace::cacheOutdated(CIQPane& pane)
{
    // More than a query: it stores the size and counts the rendering, so a caller that gets true
    // has to make the image anew. A size of zero is how rebuildBins asks for this.
    if (pane.iCacheHeight == 0 || pane.iCacheWidth == 0 || pane.iCacheHeight != pane.iWidgetHeight
        || pane.iCacheWidth != pane.iWidgetWidth) {
        pane.iCacheHeight = pane.iWidgetHeight;
        pane.iCacheWidth = pane.iWidgetWidth;
        ++m_iCurveRenders;
        return true;
    }
    if (m_bContentChanged)
        ++m_iCurveRenders;
    return m_bContentChanged;
}

QImage CWidgetIQTrace::newPaneImage(const CIQPane& pane)
{
    QImage image;
    if (pane.iWidgetWidth > 0 && pane.innerHeight() > 0)
        image = QImage(pane.iWidgetWidth, pane.innerHeight(), QImage::Format_ARGB32_Premultiplied);
    // A fresh QImage has undefined contents, so it is cleared before the translucent curves are
    // blended in. Without area it stays null, and callers test for that.
    if (!image.isNull())
        image.fill(Qt::transparent);
    return image;
}

void CWidgetIQTrace::drawAxisTitle(CIQPane& pane, const QString& title, const QColor& colour)
{
    QPainter* p = pane.pPainter;
    p->save();
    p->setPen(linePen(colour, 1));
    QFont font = p->font();
    font.setWeight(QFont::Bold);
    font.setStretch(120);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    p->setFont(font);
    // After the turn by -90 degrees x runs up the screen and y to the right. The text box
    // therefore starts at -bottom, is as long as the pane is high, and lies in the 20 pixels left
    // of the plot.
    p->rotate(-90);
    const int top = pane.topPixel();
    const int bottom = pane.bottomPixel();
    p->drawText(QRect(-bottom, pane.plotLeft() - 20, bottom - top, 20), Qt::AlignCenter, title);
    p->restore();
}

void CWidgetIQTrace::drawMarkerPane(CIQPane& pane)
{
    QPainter* p = pane.pPainter;
    if (!p || !(m_dSampleRate > 1e-12))
        return;
    const QColor laneColour = withAlpha(screenColour(ColorSlot::AverageTrace), 150);
    if (m_bAxisTitle)
        drawAxisTitle(pane, tr("Marker"), screenColour(ColorSlot::AverageTrace));
    p->setPen(linePen(screenColour(ColorSlot::GridLines), 1, Qt::DotLine));
    for (int k = 0; k < 4; ++k) {
        // Dotted base line at the low level of each lane; the 0.06 has to match the base in
        // drawMarkerLanes.
        const int y = pane.yOfValue((3 - k) * 0.25 + 0.06);
        p->drawLine(pane.plotLeft(), y, pane.plotRight(), y);
    }
    // The lanes change with the data and the pane size only; like the
    // curves they are kept as an image, so that cursor moves stay cheap
    // however busy the markers are.
    if (cacheOutdated(pane)) {
        QImage image = newPaneImage(pane);
        if (!image.isNull()) {
            QPainter ip(&image);
            ip.translate(-pane.iOriginX, -pane.iOriginY);
            drawMarkerLanes(ip, pane, laneColour);
        }
        pane.pixCache = image.isNull() ? QPixmap() : QPixmap::fromImage(std::move(image));
    }
    if (!pane.pixCache.isNull())
        p->drawPixmap(QRect(pane.iOriginX, pane.iOriginY, pane.iWidgetWidth, pane.innerHeight()), pane.pixCache);

    // The brackets have a switch of their own here, separate from the one for the curve panes.
    if ((!m_bCursor && !m_bMarkerPaneBrackets) || !(m_dTimeStop - m_dTimeStart > 0))
        return;
    QList<double> positions;
    QList<QColor> colours;
    QList<double> directions;
    collectLines(positions, colours, directions, m_bCursor, m_bMarkerPaneBrackets);
    for (int i = 0; i < positions.size(); ++i) {
        const int x = pane.pixelOfX(positions[i]);
        p->setPen(linePen(colours[i], 2));
        for (int k = 0; k < 4; ++k) {
            // The line is broken up per lane: from 0.045 to 0.205 of a quarter's start it reaches
            // a little beyond the trace levels 0.06 and 0.185 and leaves the space between lanes
            // free.
            const int y1 = pane.yOfValue((3 - k) * 0.25 + 0.205);
            const int y2 = pane.yOfValue((3 - k) * 0.25 + 0.045);
            p->drawLine(x, y1 - 2, x, y2 - 2);
            if (directions[i] != 0) {
                const int tick = directions[i] > 0 ? 3 : -3;
                p->drawLine(x, y1, x + tick, y1);
                p->drawLine(x, y2, x + tick, y2);
            }
        }
    }
}
