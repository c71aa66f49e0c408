/*
 * Turns I/Q blocks into averaged FFT levels in dB and draws them either as a mean trace with up to
 * four reference traces or as a scrolling waterfall. setIQData appends one spectrum per call to
 * m_history, while setSpectrum fills m_current directly. Both raise m_stale, and the next paint
 * rebuilds the mean trace or the image from the history and lowers the flag again. Both views
 * share that one flag, so a change of view has to raise it too. paintEvent computes one Layout and
 * hands it to the drawing methods, which take their geometry from it. The window table and the
 * stored spectra belong to the current FFT length, so a new length empties the history.
 */
#include "plots/qtwidgetspectrumex.h"

#include "foundation/colorslots.h"
#include "foundation/tracer.h"
#include "plots/plotsupport.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPolygon>
#include <QRegion>
#include <QResizeEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Colour stops from the bottom of the level range (stop 0) to the reference
// level (stop 4), per colour map.
constexpr int kSpectrumStops[4][5][3] = {
    {{0, 0, 64}, {0, 0, 144}, {192, 0, 0}, {208, 80, 0}, {255, 255, 0}},
    {{240, 240, 240}, {160, 160, 160}, {96, 96, 96}, {32, 32, 32}, {16, 16, 16}},
    {{0, 0, 0}, {16, 64, 16}, {21, 96, 21}, {32, 128, 32}, {48, 192, 48}},
    {{0, 0, 0}, {160, 160, 240}, {112, 112, 192}, {48, 48, 96}, {16, 16, 64}},
};

// Smallest power of two not below n, and 1 for n of 1 or less. The shift would overflow for n
// above 2^30; setFftLength clamps to 8192 first.
int nextPowerOfTwo(int n)
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

} // namespace

// Plot rectangle and derived sizes of one paint.
struct QtWidgetSpectrumEx::Layout {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    // Width of the data area. In the waterfall view it is 30 pixels less than right - left, which
    // leaves room for the colour bar.
    int W = 0;
    int H = 0;
    // Pixel column of frequency 0, the middle of the data area rather than of the widget.
    int centreX = 0;
    // Line height of the small font; the spectrum view reserves it above and below the plot while
    // the legend is visible.
    int th = 0;
    // Half the sample rate: the frequency axis runs from -span to +span.
    double span = 0;
};

QtWidgetSpectrumEx::QtWidgetSpectrumEx(QWidget* parent, Qt::WindowFlags flags)
    : CWidgetBase(parent, flags)
{
    // The window table must hold exactly m_fftLength coefficients, because setIQData applies it to
    // blocks of that length. setFftLength keeps the two in step later on.
    m_window.resize(size_t(m_fftLength));
    CFFT::WindowCoefficients(m_window.data(), m_fftLength, CFFT::BlackmanHarris4);
    update();
    // Move events then arrive without a pressed button too; mouseMoveEvent repaints only during a
    // press.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    iMarginTop = 6;
    iMarginBottom = 6;
    iMarginLeft = 6;
    iMarginRight = 6;
    clear();
    // The colour table has to be filled before the first waterfall paint, which indexes it without
    // a size check.
    selectColourMap(0);

    m_colourMenu = new QMenu(this);
    const struct {
        const char* text;
        void (QtWidgetSpectrumEx::*slot)();
    } maps[] = {{QT_TR_NOOP("Rainbow"), &QtWidgetSpectrumEx::col_rainbow},
                {QT_TR_NOOP("Black/White"), &QtWidgetSpectrumEx::col_blackwhite},
                {QT_TR_NOOP("Green"), &QtWidgetSpectrumEx::col_green},
                {QT_TR_NOOP("Noise (Blue)"), &QtWidgetSpectrumEx::col_noise}};
    // The entries are in the order of the map numbers 0 to 3 that the slots pass to
    // selectColourMap.
    for (const auto& m : maps) {
        QAction* action = m_colourMenu->addAction(tr(m.text));
        connect(action, &QAction::triggered, this, m.slot);
    }
}

QtWidgetSpectrumEx::~QtWidgetSpectrumEx() = default;

// Drops the reference traces as well as the measured data, so callers that reach this through
// setFftLength or setWaterfallDepth must set their references again. The settings and the message
// stay.
void QtWidgetSpectrumEx::clear()
{
    m_current.clear();
    m_history.clear();
    for (QVector<double>& r : m_references)
        r.clear();
    m_stale = true;
    update();
}

// Tabulates the map so that entry k is the colour k % of the level range below the reference
// level: entry 0 is the top, entry 100 the bottom. The waterfall image holds finished colours, so
// it has to be rebuilt.
void QtWidgetSpectrumEx::selectColourMap(int map)
{
    m_colourMap = map;
    m_colourTable.clear();
    for (int k = 0; k < ColourSteps; ++k)
        m_colourTable.append(colourOfPercentage(map, -k));
    m_stale = true;
    update();
}

void QtWidgetSpectrumEx::col_rainbow() { selectColourMap(0); }
void QtWidgetSpectrumEx::col_blackwhite() { selectColourMap(1); }
void QtWidgetSpectrumEx::col_green() { selectColourMap(2); }
void QtWidgetSpectrumEx::col_noise() { selectColourMap(3); }

// Interpolates linearly between the five stops of the map. An unknown map falls back to 0 and the
// percentage is clamped to -100..0. For example -50 gives t = 2, exactly stop 2, and -10 gives t =
// 3.6, which is 40 % of stop 3 plus 60 % of stop 4; in map 0 red becomes 0.4 * 208 + 0.6 * 255,
// cut to 236.
QRgb QtWidgetSpectrumEx::colourOfPercentage(int map, int percentage)
{
    if (map < 1 || map > 3)
        map = 0;
    const int c = qBound(-100, percentage, 0);
    const double t = (1.0 - c / -100.0) * 4.0;
    const int f = int(t);
    const double frac = t - f;
    // At 0 % t is 4 and there is no stop above it, so the upper stop is held at 4.
    const int g = f + 1 < 5 ? f + 1 : f;
    int rgb[3];
    for (int i = 0; i < 3; ++i)
        rgb[i] = int((1.0 - frac) * kSpectrumStops[map][f][i] + frac * kSpectrumStops[map][g][i]);
    return qRgba(rgb[0], rgb[1], rgb[2], 255);
}

// Makes one spectrum out of the whole block: the data is cut into windowed pieces of the FFT
// length, and the bin magnitudes (not powers) are averaged before the conversion to dB. An
// oversized block or a failed transform returns before the history is touched, so earlier spectra
// stay as they were.
void QtWidgetSpectrumEx::setIQData(QVector<complex> data)
{
    const qint64 L = data.size();
    if (L > MaxIQSamples) {
        Tracer::traceDebug(tr("Data block length exceeds max. permissible length in FFT view (4 MSa)."));
        return;
    }
    const int N = m_fftLength;
    std::vector<double> acc(static_cast<size_t>(N), 0.0);
    std::vector<complex> block(static_cast<size_t>(N));
    std::vector<complex> spectrum(static_cast<size_t>(N));
    int blocks = 0;
    // Reads each complex value as two adjacent doubles, real part first.
    const double* bins = reinterpret_cast<const double*>(spectrum.data());
    // Pieces overlap by half. With N = 256 and 1024 samples s runs 0, 128, ... 768, which makes 7
    // pieces. Samples after the last full piece are not used.
    for (qint64 s = 0; s + N <= L; s += N / 2) {
        // Works on a copy because the window is applied in place and the next piece reads half of
        // the same samples again.
        std::copy(data.constBegin() + s, data.constBegin() + s + N, block.begin());
        if (!CFFT::Window(block.data(), N, m_window.data())) {
            Tracer::traceError(tr("CFFT::Window() failed."));
            return;
        }
        if (!CFFT::ForwardShifted(block.data(), spectrum.data(), unsigned(N))) {
            Tracer::traceError(tr("CFFT::ForwardShifted() failed."));
            return;
        }
        for (int k = 0; k < N; ++k) {
            const double re = bins[2 * k];
            const double im = bins[2 * k + 1];
            // Dividing by N makes the magnitude independent of the FFT length.
            acc[size_t(k)] += std::sqrt(re * re + im * im) / N;
        }
        ++blocks;
    }
    // Fewer than N samples give no piece at all. The sums then stay 0, and a spectrum at the -320
    // dB floor is still appended.
    if (blocks > 0) {
        for (double& a : acc)
            a /= blocks;
    }
    QVector<double> levels(N);
    // The small offset keeps log10 away from 0: an empty bin becomes -320 dB instead of minus
    // infinity.
    for (int k = 0; k < N; ++k)
        levels[k] = 20.0 * std::log10(acc[size_t(k)] + 1e-16);
    while (m_history.size() > m_depth)
        m_history.removeFirst();
    m_history.append(levels);
    m_stale = true;
    update();
}

// The levels last only while the history is empty: otherwise the next spectrum view paint replaces
// them with the mean of the history. The waterfall does not show them, as it reads the history
// alone.
void QtWidgetSpectrumEx::setSpectrum(QVector<double> levels)
{
    m_current = std::move(levels);
    m_stale = true;
    update();
}

// Converts to dB on entry, with zero magnitudes at -640 dB. References are drawn straight from
// this store, so m_stale need not be raised. An empty list removes the trace from plot and legend.
void QtWidgetSpectrumEx::setReferenceTrace(const QVector<double>& magnitudes, int n)
{
    if (n < 1 || n > 4)
        return;
    QVector<double>& r = m_references[n - 1];
    r.resize(magnitudes.size());
    for (int i = 0; i < magnitudes.size(); ++i)
        r[i] = 20.0 * std::log10(std::fabs(magnitudes[i]) + 1e-32);
    update();
}

QVector<double> QtWidgetSpectrumEx::referenceTrace(int n) const
{
    return n >= 1 && n <= 4 ? m_references[n - 1] : QVector<double>();
}

// Clamps to 16..8192 and then rounds up to a power of two, so 300 becomes 512. An unchanged length
// returns early and keeps the history.
void QtWidgetSpectrumEx::setFftLength(int n)
{
    const int length = nextPowerOfTwo(qBound(16, n, 8192));
    if (length == m_fftLength)
        return;
    // Stored spectra have the old number of bins and could not be averaged or drawn together with
    // new ones.
    clear();
    m_fftLength = length;
    m_window.assign(size_t(length), 0.0);
    CFFT::WindowCoefficients(m_window.data(), length, CFFT::BlackmanHarris4);
    m_stale = true;
    update();
}

// Values outside 50..2000 are ignored. An accepted one empties the plot, even if it equals the
// present depth.
void QtWidgetSpectrumEx::setWaterfallDepth(int n)
{
    if (n < 50 || n > 2000)
        return;
    m_depth = n;
    clear();
}

// Raises m_stale because the other view may already have lowered the shared flag for its own data.
// Any value other than WaterfallView is drawn as the spectrum view.
void QtWidgetSpectrumEx::setDisplayMode(int mode)
{
    m_displayMode = mode;
    m_stale = true;
    update();
}

void QtWidgetSpectrumEx::setSampleRate(double hz)
{
    if (std::isfinite(hz) && hz > 0)
        m_sampleRate = hz;
}

void QtWidgetSpectrumEx::setReferenceLevel(double dB)
{
    if (std::isfinite(dB))
        m_referenceLevel = dB;
}

// The range must stay positive, since it is the divisor for the pixels per dB and for the colour
// index.
void QtWidgetSpectrumEx::setLevelRange(double dB)
{
    if (std::isfinite(dB) && dB > 0)
        m_levelRange = dB;
}

// Stored unchecked; drawSpectrumTraces decides whether the band can be drawn, and 0 hides it.
void QtWidgetSpectrumEx::setBandwidthMarker(double halfWidthHz) { m_bandwidthHalfWidth = halfWidthHz; }

void QtWidgetSpectrumEx::setLegendVisible(bool on) { m_legendVisible = on; }

void QtWidgetSpectrumEx::setMouseReadoutEnabled(bool on) { m_mouseReadout = on; }

void QtWidgetSpectrumEx::setMessage(const QString& text)
{
    m_message = text;
    update();
}

void QtWidgetSpectrumEx::setInfoLines(const QStringList& lines) { m_infoLines = lines; }

// Keeps infinities and NaN out of the conversion to pixel coordinates in drawTrace.
double QtWidgetSpectrumEx::drawableLevel(double level) const
{
    return std::isfinite(level) ? level : m_referenceLevel - m_levelRange;
}

// Averages dB values bin by bin. Each level is clamped first so that an outlier cannot drag the
// mean far off the axis: with reference 0 and range 100, levels of -320 and -20 average to (-101 -
// 20) / 2 = -60.5 instead of -170. Leaves m_stale to the caller.
void QtWidgetSpectrumEx::rebuildAveragedTrace()
{
    if (m_history.isEmpty())
        return;
    const int N = m_fftLength;
    const double low = m_referenceLevel - (m_levelRange + 1);
    const double high = m_referenceLevel + 1;
    const double count = m_history.size();
    m_current.fill(0.0, N);
    double* out = m_current.data();
    for (const QVector<double>& s : m_history) {
        const int n = std::min(N, s.size());
        const double* v = s.constData();
        for (int i = 0; i < n; ++i) {
            // NaN compares false: it lands at the bottom.
            const double clamped = v[i] > low ? std::min(high, v[i]) : low;
            out[i] += clamped / count;
        }
    }
}

// Renders the history into m_image, with each column interpolated between two neighbouring bins.
// Rows without a spectrum keep the bottom colour, and spectra beyond the picture's height are left
// out.
void QtWidgetSpectrumEx::rebuildWaterfallImage(int w, int h)
{
    // A width or height of 0 or less gives a null image, and the return below then comes before w
    // is used as a vector size.
    m_image = QImage(qMax(0, w), qMax(0, h), QImage::Format_RGB32);
    if (m_image.isNull())
        return;
    const QRgb fill = m_colourTable.value(100);
    m_image.fill(fill);
    if (m_history.isEmpty())
        return;
    const int N = m_fftLength;
    // Column to fractional bin, once for all rows; a picture narrower than
    // two columns shows bin 0.
    std::vector<int> i0(static_cast<size_t>(w));
    std::vector<int> i1(static_cast<size_t>(w));
    std::vector<double> frac(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) {
        // Spreads bins 0 to N - 1 over the full width. With N = 256 and w = 511 column 101 falls
        // at 50.5, halfway between bins 50 and 51, and the last column is exactly bin N - 1.
        const double pos = w > 1 ? double(x) * (N - 1) / (w - 1) : 0.0;
        i0[size_t(x)] = int(pos);
        frac[size_t(x)] = pos - std::floor(pos);
        i1[size_t(x)] = i0[size_t(x)] < N - 1 ? i0[size_t(x)] + 1 : N - 1;
    }
    const double ref = m_referenceLevel;
    const double range = m_levelRange;
    // Whole-dB limits, matching the truncated levels below. Reference 0 and range 100 give -101
    // and 1.
    const double low = std::trunc(ref - (range + 1));
    const double high = std::trunc(ref + 1);
    const QRgb* table = m_colourTable.constData();
    // Colour of a whole-dB level already held to [low, high].
    auto colourOf = [&](double level) {
        // Level to colour table index: with reference 0 and range 50, -30 dB gives -60 and so
        // entry 60. The test keeps the index inside the table; results outside -99..0 take the
        // fill colour.
        const double idx = std::trunc((level - ref) * 100.0 / range);
        return idx >= -99 && idx <= 0 ? table[-int(idx)] : fill;
    };
    // Levels are whole dB after truncation: for any usual range one colour
    // per dB, looked up instead of computed per pixel.
    std::vector<QRgb> colourPerDb;
    // The limit bounds the table's memory; for wider ranges the table stays empty and the pixel
    // loop calls colourOf directly. The usual -101..1 needs 103 entries.
    if (high - low < 65536) {
        colourPerDb.resize(static_cast<size_t>(high - low) + 1);
        for (size_t i = 0; i < colourPerDb.size(); ++i)
            colourPerDb[i] = colourOf(low + double(i));
    }
    const int rows = std::min(h, m_history.size());
    for (int r = 0; r < rows; ++r) {
        // Counts back from the end of the list, where the newest spectrum is.
        const QVector<double>& s = m_history.at(m_history.size() - 1 - r);
        if (s.size() < N)
            continue;
        const double* v = s.constData();
        // Format_RGB32 stores one 32-bit value per pixel, which is what makes this cast valid.
        QRgb* line = reinterpret_cast<QRgb*>(m_image.scanLine(r));
        for (int x = 0; x < w; ++x) {
            const double f = frac[size_t(x)];
            double level = std::trunc(v[i1[size_t(x)]] * f + (1.0 - f) * v[i0[size_t(x)]]);
            // Compared in doubles (NaN at the bottom), so no level is ever
            // converted out of the int range.
            if (!(level >= low))
                level = low;
            if (level > high)
                level = high;
            line[x] = colourPerDb.empty() ? colourOf(level) : colourPerDb[size_t(level - low)];
        }
    }
}

// Paints in layers: background, data, scale, "No Data", mouse readout, message, info lines. The
// data is clipped to the plot rectangle, while the later layers need the wider clip because the
// legend and the info lines may lie outside it.
void QtWidgetSpectrumEx::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setFont(fontSmall);
    Layout l;
    l.th = QFontMetrics(fontSmall).height();
    l.right = width();
    l.bottom = height();
    if (m_legendVisible) {
        l.left += iMarginLeft;
        l.right -= iMarginRight;
        l.top += iMarginTop;
        l.bottom -= iMarginBottom;
        if (m_displayMode != WaterfallView) {
            l.top += l.th;
            l.bottom -= l.th;
        }
    }
    const QRegion clip = event ? QRegion(event->rect()) : QRegion(rect());
    painter.setClipRegion(clip);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.fillRect(rect(), slotColor(ColorSlot::PanelBackground));

    l.W = l.right - l.left;
    if (m_displayMode == WaterfallView)
        l.W -= 30;
    l.H = l.bottom - l.top;
    l.centreX = l.left + l.W / 2;
    l.span = m_sampleRate / 2;

    // One pixel more each way, so that points exactly on the right or bottom edge still show.
    painter.setClipRect(QRect(l.left, l.top, l.W + 1, l.H + 1), Qt::IntersectClip);
    if (m_displayMode == WaterfallView)
        drawWaterfallImage(painter, l);
    else
        drawSpectrumTraces(painter, l);
    painter.setClipRegion(clip);
    QFont font = painter.font();
    font.setWeight(QFont::Normal);
    painter.setFont(font);
    if (m_displayMode == WaterfallView)
        drawWaterfallScale(painter, l);
    else
        drawSpectrumScale(painter, l);

    // A reference trace alone counts as data and suppresses the "No Data" text, in the waterfall
    // view as well.
    bool anyReference = false;
    for (const QVector<double>& r : m_references)
        anyReference = anyReference || !r.isEmpty();
    const bool noData = m_displayMode == WaterfallView ? m_history.isEmpty() : m_current.isEmpty();
    if (!anyReference && noData) {
        // The font is put back after the message so that later layers do not depend on what
        // drawMessage sets.
        QFont kept = painter.font();
        drawMessage(&painter, tr("No Data"), l.left, l.right, l.top, l.bottom, slotColor(ColorSlot::CursorLine));
        painter.setFont(kept);
    }
    drawMouseReadout(painter, l);
    if (!m_message.isEmpty()) {
        QFont kept = painter.font();
        drawMessage(&painter, m_message, l.left, l.right, l.top, l.bottom, slotColor(ColorSlot::CursorLine));
        painter.setFont(kept);
    }
    drawInfoLines(painter);
}

// Stretches the trace over the full width whatever its number of bins, so references of another
// length still line up. Bin n / 2 falls on the centre column. With H = 400 and a range of 100 dB,
// a level 25 dB below the reference lies 100 pixels below the top.
void QtWidgetSpectrumEx::drawTrace(QPainter& painter, const Layout& l, const QVector<double>& levels) const
{
    const int n = levels.size();
    if (n == 0)
        return;
    const double pxPerBin = double(l.W) / n;
    const double pxPerDb = l.H / m_levelRange;
    QPolygon points(n);
    for (int k = 0; k < n; ++k) {
        const int x = l.centreX + plotsupport::truncated((k - n / 2) * pxPerBin);
        const int y = l.top + plotsupport::rounded((m_referenceLevel - drawableLevel(levels[k])) * pxPerDb);
        points.setPoint(k, x, y);
    }
    painter.drawPolyline(points);
}

void QtWidgetSpectrumEx::drawSpectrumTraces(QPainter& painter, const Layout& l)
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    const double hw = m_bandwidthHalfWidth;
    // A half width beyond the axis, or one that is practically 0, draws no band. The span test
    // guards the division below.
    if (std::isfinite(hw) && std::fabs(hw) > 1e-12 && hw <= l.span && std::fabs(l.span) > 1e-12) {
        // Half width in pixels: 100 kHz on a 500 kHz span and 800 pixels gives 80 on either side
        // of the centre. A negative value swaps the corners, which normalized() puts right.
        const double b = hw / l.span * l.W * 0.5;
        painter.fillRect(QRectF(QPointF(l.centreX - b, l.top), QPointF(l.centreX + b, l.top + l.H)).normalized(),
                         slotColor(ColorSlot::MarkedBackground));
    }
    for (int i = 0; i < 4; ++i) {
        if (m_references[i].isEmpty())
            continue;
        painter.setPen(plotsupport::pen(slotColor(plotsupport::kRefSlots[i])));
        drawTrace(painter, l, m_references[i]);
    }
    // Rebuilt here rather than in the setters, so several data blocks between two paints cost one
    // averaging pass.
    if (m_stale) {
        rebuildAveragedTrace();
        m_stale = false;
    }
    painter.setPen(plotsupport::pen(slotColor(ColorSlot::AverageTrace)));
    drawTrace(painter, l, m_current);
}

// Draws legend, grid and labels over the traces. Names and colours of the legend are appended in
// pairs, so a skipped empty reference leaves both lists in step.
void QtWidgetSpectrumEx::drawSpectrumScale(QPainter& painter, const Layout& l)
{
    const QFontMetrics fm(fontSmall);
    if (m_legendVisible) {
        QStringList names{tr("Current")};
        QList<QColor> colours{slotColor(ColorSlot::AverageTrace)};
        for (int i = 0; i < 4; ++i) {
            if (m_references[i].isEmpty())
                continue;
            names << tr("REF %1").arg(i + 1);
            colours << slotColor(plotsupport::kRefSlots[i]);
        }
        drawLegend(&painter, names, colours, l.top - l.th, l.th, l.right);
    }

    const QColor gridColour = translucent(slotColor(ColorSlot::GridLines), 100);
    const QColor textColour = slotColor(ColorSlot::GridLines);
    const double dbPerDiv = m_levelRange / m_divisions;
    const double pxPerDb = l.H / m_levelRange;
    painter.setPen(plotsupport::pen(gridColour));
    for (int k = 0; k <= m_divisions; ++k) {
        const double level = m_referenceLevel - m_levelRange + k * dbPerDiv;
        // The lowest line would fall on l.bottom itself and is pulled up by one pixel.
        const int y = std::min(l.top + plotsupport::rounded((m_referenceLevel - level) * pxPerDb), l.bottom - 1);
        painter.drawLine(l.left, y, l.right, y);
    }
    for (int k = 0; k <= 20; ++k) {
        const int x = std::min(l.left + plotsupport::truncated(double(k) * l.W / 20), l.right - 1);
        if (k == 10) {
            painter.setPen(plotsupport::pen(gridColour, 3));
            painter.drawLine(x, l.bottom - 1, x, l.top + 1);
            painter.setPen(plotsupport::pen(gridColour));
        } else {
            painter.drawLine(x, l.bottom, x, l.top);
        }
    }

    // Rounded half up without an integer conversion: the range may be any size.
    const QString scale = tr("%1 dB/div").arg(QString::number(std::floor(dbPerDiv + 0.5), 'f', 0));
    const QSize scaleSize = fm.size(Qt::TextSingleLine, scale);
    const QRect scaleRect(l.left + 5, l.top - scaleSize.height() / 2 + 10, scaleSize.width(), scaleSize.height());
    painter.fillRect(scaleRect, slotColor(ColorSlot::PanelBackground));
    painter.setPen(plotsupport::pen(textColour));
    painter.drawText(scaleRect, Qt::AlignCenter, scale);

    // Labels appear only if a tenth of the width holds the longest expected text; otherwise they
    // would run into each other.
    if (l.W / 10 > fm.horizontalAdvance(QStringLiteral("-XXX.XX XXX"))) {
        for (int k = 0; k < 10; ++k) {
            // Each label sits in the middle of its tenth of the axis. For k = 5 the frequency is
            // 0.1 * span and x is 55 % of the width, which is the same point.
            const double f = -0.9 * l.span + k * l.span / 5;
            const double x = l.left + l.W / 20.0 + k * l.W / 10.0;
            const QString text = formatSiValue(f, QStringLiteral("Hz"), 3, true);
            const QSize size = fm.size(Qt::TextSingleLine, text);
            const QRect r(plotsupport::truncated(x) - size.width() / 2, l.bottom - size.height() - 5, size.width(),
                          size.height());
            painter.fillRect(r, slotColor(ColorSlot::PanelBackground));
            painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text);
        }
    }
}

void QtWidgetSpectrumEx::drawWaterfallImage(QPainter& painter, const Layout& l)
{
    // The size is compared as well as the flag, because hiding the legend, for instance, changes
    // the plot area without raising m_stale.
    if (m_stale || m_image.size() != QSize(qMax(0, l.W), qMax(0, l.H))) {
        rebuildWaterfallImage(l.W, l.H);
        m_stale = false;
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (!m_image.isNull())
        painter.drawImage(QPoint(l.left, l.top), m_image);
}

void QtWidgetSpectrumEx::drawWaterfallScale(QPainter& painter, const Layout& l)
{
    const QColor grid = slotColor(ColorSlot::GridLines);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(plotsupport::pen(grid));
    painter.drawRect(QRect(l.left, l.top, l.W, l.H - 1));
    for (int k = 1; k <= 19; ++k) {
        const double x = l.left + double(k) * l.W / 20;
        painter.setPen(k == 10 ? plotsupport::pen(grid, 2) : plotsupport::pen(grid, 1, Qt::DotLine));
        painter.drawLine(QLineF(x, l.bottom - 1, x, l.top));
    }
    painter.setPen(plotsupport::pen(slotColor(ColorSlot::PanelBackground), 3));
    painter.drawLine(l.right - 28, l.top, l.right - 28, l.bottom);
    const double cell = l.H / 11.0;
    // Colour bar from the reference level at the top down to the bottom of the range, in steps of
    // 10 %.
    for (int i = 0; i < 11; ++i)
        painter.fillRect(QRectF(l.right - 28, l.top + i * cell, 28, cell),
                         QColor::fromRgb(colourOfPercentage(m_colourMap, -10 * i)));
    const int lineHeight = painter.fontMetrics().height();
    const QRect labels(l.left + 5, l.top + 5, l.W - 10, lineHeight);
    painter.setPen(plotsupport::pen(grid));
    painter.drawText(labels, Qt::AlignLeft | Qt::AlignVCenter, formatSiValue(-l.span, QStringLiteral("Hz"), 3, true));
    painter.drawText(labels, Qt::AlignRight | Qt::AlignVCenter, formatSiValue(l.span, QStringLiteral("Hz"), 3, true));
}

// Shows the frequency under the pointer while the left button is held inside the plot. The box
// opens towards the middle of the plot, right of the pointer in the left half and below it in the
// upper half, which keeps it away from the near edge.
void QtWidgetSpectrumEx::drawMouseReadout(QPainter& painter, const Layout& l) const
{
    if (!m_mouseDown || !m_mouseReadout)
        return;
    if (m_mouseX < l.left || m_mouseX > l.right || m_mouseY < l.top || m_mouseY > l.bottom)
        return;
    const QFontMetrics fm(fontSmall);
    const QSize text = fm.size(Qt::TextSingleLine, QStringLiteral(" -QQQ.QQQ XXX"));
    const int hb = int(1.5 * text.height());
    const int wb = text.width();
    const int midY = l.top + l.H / 2;
    const int midX = l.left + l.W / 2;
    const int dy = m_mouseY < midY ? hb : -hb;
    const QRect box(m_mouseX < midX ? m_mouseX + hb : m_mouseX - hb - wb, m_mouseY < midY ? m_mouseY : m_mouseY - hb,
                    wb, hb);
    const bool antialiasing = painter.testRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(slotColor(ColorSlot::AppBackgroundText));
    painter.setPen(plotsupport::pen(slotColor(ColorSlot::TriggerSymbol)));
    painter.drawRect(box);
    painter.setRenderHint(QPainter::Antialiasing, antialiasing);
    painter.drawLine(m_mouseX, m_mouseY, m_mouseX < midX ? m_mouseX + hb : m_mouseX - hb, m_mouseY + dy);
    // Maps the data area to -span..+span: a quarter of the way across gives 0.25 * 2 - 1 = -0.5,
    // half the span below the centre. A width of 0 yields -span instead of a division by zero.
    const double f = (l.W != 0 ? double(m_mouseX - l.left) / l.W * 2 - 1 : -1) * l.span;
    painter.setPen(plotsupport::pen(slotColor(ColorSlot::AppText)));
    painter.drawText(box, Qt::AlignCenter, formatSiValue(f, QStringLiteral("Hz"), 3, true));
}

// Splits each line at "|" into key and value; a line without "|" has an empty value, and further
// fields are dropped.
void QtWidgetSpectrumEx::drawInfoLines(QPainter& painter) const
{
    if (m_infoLines.isEmpty())
        return;
    QStringList keys;
    QStringList values;
    int maxLen = 0;
    for (const QString& line : m_infoLines) {
        keys << line.section(QLatin1Char('|'), 0, 0).trimmed();
        values << line.section(QLatin1Char('|'), 1, 1).trimmed();
        // Longest key plus value in characters. Multiplied by the width of a "Q", it estimates the
        // width of the shaded box without measuring each text.
        maxLen = std::max(maxLen, keys.last().size() + values.last().size());
    }
    const QSize q = QFontMetrics(fontSmall).size(Qt::TextSingleLine, QStringLiteral("Q"));
    const int y0 = iMarginTop + 30;
    const int x0 = iMarginLeft;
    QColor shade = slotColor(ColorSlot::PanelBackground);
    shade.setAlpha(150);
    const bool antialiasing = painter.testRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(shade);
    painter.setPen(plotsupport::pen(shade));
    // Text is placed by its baseline, so the box starts one text height above y0.
    painter.drawRect(QRect(x0, y0 - q.height(), q.width() * maxLen + 20, 20 * keys.size()));
    painter.setRenderHint(QPainter::Antialiasing, antialiasing);
    painter.setPen(plotsupport::pen(slotColor(ColorSlot::AppText)));
    for (int i = 0; i < keys.size(); ++i) {
        painter.drawText(QPoint(x0, y0 + 20 * i), keys[i]);
        painter.drawText(QPoint(x0 + 50, y0 + 20 * i), values[i]);
    }
}

// Pressing another button clears m_mouseDown, so it also ends a readout that the left button had
// started.
void QtWidgetSpectrumEx::mousePressEvent(QMouseEvent* event)
{
    m_mouseDown = event->button() == Qt::LeftButton;
    m_mouseX = event->pos().x();
    m_mouseY = event->pos().y();
    update();
}

void QtWidgetSpectrumEx::mouseMoveEvent(QMouseEvent* event)
{
    m_mouseX = event->pos().x();
    m_mouseY = event->pos().y();
    if (m_mouseDown)
        update();
}

void QtWidgetSpectrumEx::mouseReleaseEvent(QMouseEvent* event)
{
    Q_UNUSED(event);
    m_mouseDown = false;
    update();
}

// An ignored wheel event goes on to the parent widget, so a surrounding scroll area can still
// scroll.
void QtWidgetSpectrumEx::wheelEvent(QWheelEvent* event) { event->ignore(); }

// The colour maps affect the waterfall alone, so the spectrum view shows no menu.
void QtWidgetSpectrumEx::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_displayMode == WaterfallView)
        m_colourMenu->popup(event->globalPos());
}

void QtWidgetSpectrumEx::resizeEvent(QResizeEvent* event)
{
    if (m_displayMode == WaterfallView)
        m_stale = true;
    CWidgetBase::resizeEvent(event);
}
